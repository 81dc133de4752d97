// An export through the module: flthost serves the picture's rows through
// pfnGetLines and writes what the module produces straight to the output.
#ifndef FLTHOST_EXPORT_TRANSFER_H
#define FLTHOST_EXPORT_TRANSFER_H

#include "fltframe/filter_messages.h"
#include "flthost/host_failure.h"
#include "flthost/image_files.h"
#include "flthost/picture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A small open-addressing table from colours to palette indices, for
// numbering the colours of a picture with at most 256 of them.
struct ColourNumbering {
    static constexpr std::size_t kSlots = 1024; // a power of two, over 4 x 256
    std::uint32_t keys[kSlots] = {};            // colour + 1; 0 for an empty slot
    std::uint8_t values[kSlots] = {};
    std::size_t count = 0;

    // The index of the colour, numbering it when it is new; -1 when it is the
    // 257th colour.
    int IndexOf(std::uint32_t colour);
    // The index of a colour numbered before, or -1.
    int Find(std::uint32_t colour) const;
    // The slot that holds `key` (colour + 1), or the empty one where it goes;
    // the table is at most a quarter full, so there always is one.
    std::size_t SlotOf(std::uint32_t key) const;
};

// How the picture goes to the module.
struct ExportPlan {
    std::int32_t bits = 24;            // depth of the image clip: 1, 8 or 24
    bool masked = false;               // a second clip, the mask, follows
    std::vector<tagRGBTRIPLE> palette; // 8 bits: the clip's palette
    // 8 bits from a picture that is not indexed: the palette index of each
    // colour. Unused when the picture's own indices serve.
    bool numbered = false;
    ColourNumbering numbering;
};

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
