// An export through the module: flthost serves the picture's rows through
// pfnGetLines and writes what the module produces straight to the output.
#ifndef FLTHOST_EXPORT_TRANSFER_H
#define FLTHOST_EXPORT_TRANSFER_H

#include "fltframe/filter_messages.h"
#include "flthost/host_failure.h"
#include "flthost/picture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// How the picture goes to the module.
struct ExportPlan {
    std::int32_t bits = 24;            // depth of the image clip: 1, 8 or 24
    bool masked = false;               // a second clip, the mask, follows
    std::vector<tagRGBTRIPLE> palette; // 8 bits: the clip's palette
    // 8 bits from a picture that is not indexed: the palette index of every
    // pixel, top row first. Empty when the picture's own indices serve.
    std::vector<std::uint8_t> indices;
};

// Pixels with alpha below this are transparent in the exported XPM.
constexpr std::uint8_t kOpaqueAlpha = 128;

// Chooses the clip depth (or takes `forcedBits`, when it is not 0) and checks
// that the picture fits it. On failure `reason` says why.
bool PlanExport(const Picture& picture, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason);

// Exports the picture through the module, writing the XPM to `output`.
// Failures of the module name `inputName`, failures to write `outputName`.
bool ExportXpm(FILTERENTRYPROC filterEntry, const Picture& picture, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure);

#endif
