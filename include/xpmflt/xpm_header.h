// The header of an XPM file as the module reads it, for a host that must
// know what an input declares before it sizes anything for it: the four
// values, and whether the bytes of an input can hold the rows they declare.
// This is the module's own code (the library xpmflt_header, which the
// module's import is built on), so that a host never reads XPM text by rules
// of its own. C++; nothing here allocates.
#ifndef XPMFLT_XPM_HEADER_H
#define XPMFLT_XPM_HEADER_H

#include "fltframe/fltframe.h"

#include <cstddef>
#include <cstdint>

namespace xpmflt {

// The four numbers of the values string, in their order.
struct XPMVALUES {
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::int32_t nColors;
    std::int32_t nCharsPerPixel;
};

// The most pixels a byte of an input without codes (0 characters per pixel)
// may stand for, about deflate's best ratio, as PNG inputs are bounded.
constexpr std::uint64_t XPM_CODELESS_PIXELS_PER_BYTE = 1024;

// Reads the text of a values string, the `length` bytes after its opening
// quote up to its end (the closing quote, the end of its line or of the data,
// not included), as the import reads it. True for values an import goes on
// from: a size, colours and characters per pixel that it can carry, none
// negative. `*values` holds what was read either way (zeros where nothing
// was).
bool ReadXpmValues(const char* text, std::size_t length, XPMVALUES* values);

// Whether the input of `clip`, of `inputSize` bytes, can hold the rows of a
// `width` × `height` image as its values string declares them: the bytes
// from the one that ends the values string (its closing quote, or its line
// end) hold, for every row, at least width × characters-per-pixel bytes of
// codes and a quote. Rows without codes (0
// characters per pixel) need their quote each, and the image at most
// XPM_CODELESS_PIXELS_PER_BYTE pixels for each byte. A values string that
// gives another width or height, or none, is taken at 1 character per pixel.
// The values string is found as the import finds it, reading from offset 0
// through the clip's pfnSeek and pfnRead; the position is left where the
// reading stopped and the clip's error number as it was.
bool XpmInputHoldsRows(FLTCLIPDATA* clip, std::uint64_t inputSize, std::int32_t width,
                       std::int32_t height);

} // namespace xpmflt

#endif
