// Image rows as both exports read them: the colour of each pixel of a 1, 8 or
// 24-bit row, the registration of a row's colours, and the pixel-row lines of
// the XPM text.
#ifndef XPMFLT_EXPORT_EXPORT_ROWS_H
#define XPMFLT_EXPORT_EXPORT_ROWS_H

#include "export/export_record.h"
#include "host/filter_host.h"

#include <cstdint>

namespace xpmflt {

// How the pixels of an image row turn into colours.
struct EXPORTROWFORMAT {
    std::int32_t nBitsPerPixel;   // 1, 8 or 24
    const std::uint8_t* pPalette; // 8 bits: blue, green and red of each entry
    std::int32_t nPaletteColors;  // 8 bits: entries in pPalette
};

// Fetches row `row` (counted from the bottom) of `width` pixels from the host
// with pfnGetLines. 0, or when the host refuses FLTERR_CANCEL if it had set
// that, else FLTERR_MEMORY.
std::int32_t FetchHostRow(FLTCLIPDATA* clip, std::uint8_t* buffer, std::int32_t row,
                          std::int32_t width);

// A zeroed buffer of `bytes` bytes, or null when it cannot be allocated (also
// for a negative size).
std::uint8_t* AllocateBuffer(std::int32_t bytes);

// A zeroed buffer for image rows of `bytes` bytes, with room after them for
// the pixel reading to take 4 bytes at a time: RegisterRowColors and
// WriteRowLine read their rows from such a buffer. Null as AllocateBuffer.
std::uint8_t* AllocateImageRow(std::int32_t bytes);

// Registers the two colours of a 1-bit image, black and then white; its
// rows need not be read for that. 0 or FLTERR_MEMORY.
std::int32_t RegisterBlackAndWhite(XPMEXPORTDATA* record);

// Registers the colour of every pixel of the row whose mask byte is not 0
// (every pixel when there is no mask) and sets *transparent when some mask
// byte is 0. 0; FLTERR_MEMORY; or FLTERR_UNSUPPORTED for a depth other than 1,
// 8 and 24, or an 8-bit row with an index outside the palette (any pixel,
// masked or not).
std::int32_t RegisterRowColors(XPMEXPORTDATA* record, const EXPORTROWFORMAT& format,
                               const std::uint8_t* row, const std::uint8_t* mask,
                               std::int32_t width, bool* transparent);

// Builds the pixel-row line of one image row in `line`, which holds
// `lineCapacity` bytes: a double quote, the code of each pixel (the "None"
// code, 4 bytes of which nCharsPerPixel count, where the mask byte is 0), a
// double quote, a comma and a line feed, and writes it. Codes are stored 4
// bytes at a time, so the line needs width × nCharsPerPixel + 4 bytes (1 to 4
// characters a code). The codes are those that AssignExportCodes gives, which
// runs first when the colours have none (for 1 and 8 bits, the codes of the
// pixel values are then taken once). 0; the error of AssignExportCodes;
// FLTERR_UNSUPPORTED for a line too small, a colour that has no code or a
// row the registration would refuse; or the error of a refused write.
std::int32_t WriteRowLine(XPMEXPORTDATA* record, FLTCLIPDATA* clip, const EXPORTROWFORMAT& format,
                          const std::uint8_t* row, const std::uint8_t* mask, std::int32_t width,
                          const char* noneCode, char* line, std::int32_t lineCapacity);

} // namespace xpmflt

#endif
