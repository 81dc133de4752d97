// A declared size against the data: whether an input can hold the rows of
// the image its header declares, before a host sizes anything for them.
#ifndef XPMFLT_HOSTKIT_KIT_DECLARED_SIZE_H
#define XPMFLT_HOSTKIT_KIT_DECLARED_SIZE_H

#include "hostkit/kit_source.h"

#include <cstddef>
#include <cstdint>

namespace hostkit {

// The most pixels a byte of an input without codes may stand for, about
// deflate's best ratio, as PNG inputs are bounded.
constexpr std::uint64_t KIT_CODELESS_PIXELS_PER_BYTE = 1024;

// Whether `inputSize` bytes of `source` can hold the rows of a width ×
// height image as the module reads them: every row is a string of its own
// after the values string, at least its opening quote and width ×
// characters-per-pixel bytes of codes. A file of 0 characters per pixel has
// rows without codes: there each row needs its quote, and the image at most
// KIT_CODELESS_PIXELS_PER_BYTE pixels for each byte, so that its size too is
// bounded by the data. The
// characters per pixel are read from the values string, and trusted only
// when it gives the same width and height. Reads the source from offset 0;
// the module seeks before each of its passes.
bool KitInputHoldsRows(KITSOURCE* source, std::size_t inputSize, std::int32_t width,
                       std::int32_t height);

// The words every host gives for such an input, NUL-terminated in `text`
// of `capacity` bytes: "cut short: the header declares WxH pixels, more than
// its N bytes can hold".
void KitCutShortText(std::int32_t width, std::int32_t height, std::size_t inputSize, char* text,
                     std::size_t capacity);

} // namespace hostkit

#endif
