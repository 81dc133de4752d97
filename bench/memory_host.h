// A host for the benchmarks that costs as little as a host can: the input is
// served from memory, the rows of an import go unconverted into a picture
// buffer allocated once beforehand, the rows of an export come from a picture
// in memory as they are, and the output bytes go into a buffer allocated once
// beforehand. The transfers run through the host kit, as every host's do.
#ifndef XPMFLT_BENCH_MEMORY_HOST_H
#define XPMFLT_BENCH_MEMORY_HOST_H

#include "fltframe/fltframe.h"
#include "hostkit/kit_form.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct Picture;

struct MemoryHost {
    // Import: the input bytes.
    const char* pInput = nullptr;
    std::int32_t nInputSize = 0;

    // Import: the rows handed over, stored bottom row first at row × bytes
    // per row: the image clip in `image`, the mask clip in `mask`.
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> mask;

    // Export: the picture whose rows pfnGetLines serves, and the palette of
    // its 8-bit form (at most 256 entries).
    const Picture* pPicture = nullptr;
    hostkit::KITCOLOUR palette[256] = {};
    std::int32_t nPaletteColors = 0;

    // Export: the output bytes.
    std::vector<char> output;
    std::size_t nOutputSize = 0;
};

// What one import delivered: the image clip's size and depth, the rows of
// each clip and the number of clips.
struct ImportResult {
    std::int32_t nError = 0; // 0, or the host error number of the failure
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::int32_t nBitsPerPixel = 0;
    std::int32_t nClips = 0;
    std::int32_t nImageRows = 0;
    std::int32_t nMaskRows = 0;
    double rowSeconds = 0;             // the time spent in FLTMSG_LOAD: the rows alone
    std::vector<tagRGBTRIPLE> palette; // copied only when asked for
};

// Makes room for imports of up to `imageBytes` of image rows and `maskBytes`
// of mask rows.
void ReserveImport(MemoryHost& host, const char* input, std::size_t inputSize,
                   std::size_t imageBytes, std::size_t maskBytes);

// One whole import, as a graphics application runs it: FLTMSG_INFO,
// FLTMSG_LOAD of the image clip and, for a file with transparency, of the
// mask clip, then FLTMSG_ENDLOAD. `rect` chooses the rows: empty for every
// row; with FLTAPP_RESAMPLE or FLTAPP_KEEPCLIPNO in `appSettings`, the image
// resampled to its size; else the rows and columns inside it.
ImportResult RunImport(MemoryHost& host, const tagRECT& rect, std::int32_t appSettings,
                       bool copyPalette = false);

// Makes room for `outputBytes` of XPM text from `picture`.
void ReserveExport(MemoryHost& host, const Picture& picture, std::size_t outputBytes);

// One whole export of the picture at 24 bits (at 8 bits when it has an 8-bit
// form): FLTMSG_SAVE of one clip, or of
// the image clip and then the mask clip when the picture has a mask, then
// FLTMSG_ENDSAVE. Returns 0 or the host error number of the failure.
std::int32_t RunExport(MemoryHost& host);

#endif
