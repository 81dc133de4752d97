// The forms of pixel rows that the kit and its hosts hold: one byte a pixel
// of palette indices; red, green, blue; red, green, blue, alpha (straight);
// or the rows as the module hands them over, unconverted: palette indices at
// 8 bits, blue, green, red at 24, and the mask's bytes (0 transparent, 255
// opaque). And the colour a palette index stands for.
#ifndef XPMFLT_HOSTKIT_KIT_FORM_H
#define XPMFLT_HOSTKIT_KIT_FORM_H

#include <cstddef>
#include <cstdint>

namespace hostkit {

enum class KitForm { Indexed, Rgb, Rgba, Raw };

// A colour of a palette: red, green, blue and alpha (255 opaque, 0
// transparent), the four bytes of a pixel of the Rgba form, so that an index
// turns into its pixel with one copy.
struct KITCOLOUR {
    std::uint8_t byRed;
    std::uint8_t byGreen;
    std::uint8_t byBlue;
    std::uint8_t byAlpha;
};
static_assert(sizeof(KITCOLOUR) == 4, "a palette colour is the four bytes of an RGBA pixel");

// The bytes of a pixel in `form`; in the raw form those of `bits`.
std::size_t BytesPerPixel(KitForm form, std::int32_t bits = 24);

} // namespace hostkit

#endif
