// An export through the module, run by the host kit in one job: the kit
// plans the depth and checks that the picture fits it, flthost then gives
// the module, and the kit serves the picture's rows to the module and writes
// what it produces to the output.
#ifndef FLTHOST_EXPORT_TRANSFER_H
#define FLTHOST_EXPORT_TRANSFER_H

#include "fltframe/filter_messages.h"
#include "flthost/host_failure.h"
#include "flthost/image_files.h"
#include "flthost/picture.h"
#include "hostkit/kit_export.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// The largest index plane held for an 8-bit export, in bytes (pixels):
// larger pictures are numbered again row by row as the module asks.
constexpr std::size_t kMaxIndexPlaneBytes = std::size_t{64} << 20;

// Pixels with alpha below this are transparent in the exported XPM.
constexpr std::uint8_t kOpaqueAlpha = hostkit::KIT_OPAQUE_FROM;

// The image an export hands to the module: a picture held whole, or the
// raster of a PAM, PPM, PGM or PBM file read a row at a time where the module
// asks for it, so that no picture is held.
struct ExportSource {
    const Picture* picture = nullptr; // the layout; its pixels too unless `raster`
    NetpbmRaster* raster = nullptr;
};

// The module of an export, asked for only once the kit has found the picture
// fit for the depth of its plan. `indices` holds every pixel's palette index
// when the plan numbered them into flthost's index plane (8 bits from direct
// colour), and is empty otherwise. True with `entry` set; false with
// `failure` set to what is to be reported, or without a message to end the
// export there.
using ExportModule =
    std::function<bool(const hostkit::KITEXPORTPLAN& plan, const PixelBuffer& indices,
                       FILTERENTRYPROC& entry, Failure& failure)>;

// Exports the picture at `forcedBits` (0: 1 bit for a black and white
// picture, 8 for another indexed one, else 24) through the module `module`
// gives, writing the XPM to `output`. A picture that does not fit the depth
// fails before `module` is asked. That failure and those of the module name
// `inputName`, failures to write `outputName`.
bool ExportXpm(ExportSource& source, std::int32_t forcedBits, const ExportModule& module,
               std::FILE* output, const std::string& inputName, const std::string& outputName,
               bool showProgress, Failure& failure);

#endif
