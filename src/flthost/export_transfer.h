// An export through the module, run by the host kit: flthost serves the
// picture's rows and the kit writes what the module produces to the output.
#ifndef FLTHOST_EXPORT_TRANSFER_H
#define FLTHOST_EXPORT_TRANSFER_H

#include "fltframe/filter_messages.h"
#include "flthost/host_failure.h"
#include "flthost/image_files.h"
#include "flthost/picture.h"
#include "hostkit/kit_export.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// How the picture goes to the module: the host kit's plan, and what it
// chose.
struct ExportPlan {
    std::int32_t bits = 24;            // depth of the image clip: 1, 8 or 24
    bool masked = false;               // a second clip, the mask, follows
    std::vector<tagRGBTRIPLE> palette; // 8 bits: the clip's palette
    hostkit::KITEXPORTPLAN kit;
    // 8 bits asked of RGB or RGBA: every pixel's palette index, a byte each,
    // numbered once while planning (empty when the picture is too large).
    PixelBuffer indices;
};

// The largest index plane held for an 8-bit export, in bytes (pixels):
// larger pictures are numbered again row by row as the module asks.
constexpr std::size_t kMaxIndexPlaneBytes = std::size_t{64} << 20;

// Pixels with alpha below this are transparent in the exported XPM.
constexpr std::uint8_t kOpaqueAlpha = 128;

// The image an export hands to the module: a picture held whole, or the
// raster of a PAM, PPM, PGM or PBM file read a row at a time where the module
// asks for it, so that no picture is held.
struct ExportSource {
    const Picture* picture = nullptr; // the layout; its pixels too unless `raster`
    NetpbmRaster* raster = nullptr;
};

// Chooses the clip depth (or takes `forcedBits`, when it is not 0) and checks
// that the picture fits it. On failure `reason` says why.
bool PlanExport(ExportSource& source, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason);
bool PlanExport(const Picture& picture, std::int32_t forcedBits, ExportPlan& plan,
                std::string& reason);

// Exports the picture through the module, writing the XPM to `output`.
// Failures of the module name `inputName`, failures to write `outputName`.
bool ExportXpm(FILTERENTRYPROC filterEntry, ExportSource& source, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure);
bool ExportXpm(FILTERENTRYPROC filterEntry, const Picture& picture, const ExportPlan& plan,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure);

#endif
