// The images of the kit's tests: XPM texts made from a grid of pixel codes,
// with the RGBA pixels each one holds, and the areas an import may ask for.
#ifndef XPMFLT_TESTS_HOSTKIT_KIT_TEST_IMAGES_H
#define XPMFLT_TESTS_HOSTKIT_KIT_TEST_IMAGES_H

#include "hostkit/kit_import.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An image as the tests know it: its XPM text and its pixels, RGBA, top row
// first; a transparent pixel has alpha 0 (its colour does not count).
struct TestImage {
    std::string name;
    std::string text;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool hasMask = false;
    bool indexed = false; // 255 colours or fewer: the module delivers palette indices
};

// 5 × 4, red, green, blue and None, one character a code.
TestImage PaletteImage();
// 20 × 15, 299 colours and None, two characters a code: delivered at 24 bits.
TestImage ManyColoursImage();
// 7 × 3 without None, black and white and one grey.
TestImage OpaqueImage();
// 6 × 3, black, white and None.
TestImage BilevelImage();
// 3 × 300, red, green and None: taller than the rows the kit counts inline.
TestImage TallImage();

// One import of `text` through `entry` in the kit's one call, for `area`
// (null: the whole image), its rows set up by `setUp` once the delivered
// size is known. The error; `import` keeps what the import learnt.
std::int32_t
ImportThrough(const std::string& text, const hostkit::KITAREA* area, FILTERENTRYPROC entry,
              const std::function<void(const hostkit::KITIMPORT&, hostkit::KITROWS&)>& setUp,
              hostkit::KITIMPORT* import);

// The pixels that `area` of the image shows: the rectangle, or the image
// stretched nearest-neighbour to the size.
std::vector<std::uint8_t> AreaPixels(const TestImage& image, const hostkit::KITAREA& area,
                                     std::int32_t* width, std::int32_t* height);

// Where the pixels of two RGBA images first differ (colours only where the
// expected pixel is opaque), or an empty text when they do not.
std::string CompareRgba(const std::vector<std::uint8_t>& expected,
                        const std::vector<std::uint8_t>& actual, std::int32_t width);

#endif
