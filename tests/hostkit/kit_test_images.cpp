/*
 * Builds test pictures from small grids of codes, so that one grid yields both the XPM text an
 * import reads and the RGBA bytes it should deliver. The picture functions hand their colours and
 * rows to MakeImage, which fills a TestImage. ImportThrough sends a text through the kit and lets
 * the caller set up the rows on the way. AreaPixels derives the expected pixels of a crop or a
 * stretch from the RGBA bytes, and CompareRgba tells where a result departs from them.
 */
#include "kit_test_images.h"

#include <cstdio>
#include <map>

using namespace hostkit;

namespace {

// An XPM text of `rows` whose codes of `chars` characters name colours
// "#rrggbb" or "None" in `colours`.
TestImage MakeImage(const std::string& name, std::int32_t chars,
                    const std::vector<std::pair<std::string, std::string>>& colours,
                    const std::vector<std::string>& rows) {
    // There must be at least one row, and the first sets the width: "rgb r" at one character a
    // code gives 5 pixels. The other rows need the same length for the RGBA bytes to match width ×
    // height.
    TestImage image;
    image.name = name;
    image.height = static_cast<std::int32_t>(rows.size());
    image.width = static_cast<std::int32_t>(rows[0].size()) / chars;
    // None counts as an entry here: 254 colours and None are still indexed, one entry more is not.
    image.indexed = colours.size() <= 255;
    char line[64];
    std::snprintf(line, sizeof line, "\"%d %d %d %d\",\n", image.width, image.height,
                  static_cast<int>(colours.size()), chars);
    image.text = "/* XPM */\nstatic char *" + name + "[] = {\n" + line;
    std::map<std::string, std::uint32_t> values; // code to 0xAARRGGBB
    for (const auto& [code, value] : colours) {
        image.text += "\"" + code + " c " + value + "\",\n";
        if (value == "None") {
            values[code] = 0;
            image.hasMask = true;
        } else {
            // "#ff0000" loses its # and is read in base 16, then gets full alpha: 0xffff0000. None
            // stays 0 and so has alpha 0.
            values[code] =
                0xff000000u | static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16));
        }
    }
    for (std::size_t y = 0; y < rows.size(); ++y) {
        image.text += "\"" + rows[y] + (y + 1 < rows.size() ? "\",\n" : "\"\n");
        for (std::size_t x = 0; x < rows[y].size(); x += static_cast<std::size_t>(chars)) {
            // at() throws for a code that the colours do not define, so a mistyped grid gives no
            // wrong pixel.
            const std::uint32_t value =
                values.at(rows[y].substr(x, static_cast<std::size_t>(chars)));
            image.rgba.push_back(static_cast<std::uint8_t>(value >> 16));
            image.rgba.push_back(static_cast<std::uint8_t>(value >> 8));
            image.rgba.push_back(static_cast<std::uint8_t>(value));
            image.rgba.push_back(static_cast<std::uint8_t>(value >> 24));
        }
    }
    image.text += "};\n";
    return image;
}

} // namespace

TestImage PaletteImage() {
    return MakeImage("palette", 1,
                     {{" ", "None"}, {"r", "#ff0000"}, {"g", "#00ff00"}, {"b", "#0000ff"}},
                     {"rgb r", " rgbg", "bb rr", "gg  b"});
}

TestImage ManyColoursImage() {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::vector<std::pair<std::string, std::string>> colours = {{"..", "None"}};
    std::vector<std::string> rows(15);
    for (int i = 0; i < 300; ++i) {
        // Pixel 0 takes the code of None; the others count in base 26, so 1 is "ab" and 27 is
        // "bb". No pair of letters can equal "..".
        std::string code = i == 0 ? ".." : std::string{alphabet[i / 26], alphabet[i % 26]};
        if (i != 0) {
            char value[8];
            // Seven characters and the end byte fill the 8 bytes exactly. Neighbours that share i
            // / 2 still differ, as their red is 37 apart.
            std::snprintf(value, sizeof value, "#%02x%02x%02x", (i * 37) & 0xff, (i * 11) & 0xff,
                          i / 2);
            colours.push_back({code, value});
        }
        // Pixel i of the grid: None in the first, then colour by colour.
        rows[static_cast<std::size_t>(i / 20)] += code;
    }
    return MakeImage("many", 2, colours, rows);
}

TestImage OpaqueImage() {
    return MakeImage("opaque", 1, {{"#", "#000000"}, {".", "#ffffff"}, {"o", "#808080"}},
                     {"#.#.#.o", ".#.#.o.", "oo##..#"});
}

TestImage BilevelImage() {
    return MakeImage("bilevel", 1, {{"#", "#000000"}, {".", "#ffffff"}, {" ", "None"}},
                     {"#. .##", " ..#. ", "##..  "});
}

TestImage TallImage() {
    std::vector<std::string> rows;
    for (int y = 0; y < 300; ++y) {
        rows.push_back(y % 3 == 0 ? "r g" : (y % 3 == 1 ? "gr " : " rr"));
    }
    return MakeImage("tall", 1, {{" ", "None"}, {"r", "#ff0000"}, {"g", "#00ff00"}}, rows);
}

std::int32_t ImportThrough(const std::string& text, const KITAREA* area, FILTERENTRYPROC entry,
                           const std::function<void(const KITIMPORT&, KITROWS&)>& setUp,
                           KITIMPORT* import) {
    KITSOURCE source;
    SourceFromMemory(&source, text.data(), text.size());
    KITIMPORTJOB job;
    job.pfnEntry = entry;
    job.pSource = &source;
    job.area = area != nullptr ? *area : KITAREA();
    // A lambda without captures turns into the plain function pointer the job takes, so setUp
    // travels through the context pointer. It returns nothing, hence the fixed 0.
    job.pfnPlace = [](void* context, KITIMPORT* planned, KITROWS* rows) -> std::int32_t {
        (*static_cast<const std::function<void(const KITIMPORT&, KITROWS&)>*>(context))(*planned,
                                                                                        *rows);
        return 0;
    };
    job.pContext = const_cast<std::function<void(const KITIMPORT&, KITROWS&)>*>(&setUp);
    return KitImport(import, &job);
}

std::vector<std::uint8_t> AreaPixels(const TestImage& image, const KITAREA& area,
                                     std::int32_t* width, std::int32_t* height) {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t w = image.width;
    std::int32_t h = image.height;
    bool stretch = false;
    if (area.area == KitArea::Crop) {
        left = area.rcCrop.left;
        top = area.rcCrop.top;
        // The right and bottom edges belong to the rectangle, so left 1 and right 3 give a width
        // of 3. It has to lie inside the image.
        w = area.rcCrop.right - left + 1;
        h = area.rcCrop.bottom - top + 1;
    } else if (area.area == KitArea::Size) {
        w = area.nWidth;
        h = area.nHeight;
        stretch = true;
    }
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // Stretching 5 pixels to 10 maps x = 9 to 45 / 10 = 4, the last source pixel; rounding
            // down keeps the index inside. The product is taken in 64 bits so that large sizes do
            // not overflow.
            const std::int64_t sx = stretch ? std::int64_t{x} * image.width / w : left + x;
            const std::int64_t sy = stretch ? std::int64_t{y} * image.height / h : top + y;
            const std::uint8_t* p =
                image.rgba.data() + 4 * (static_cast<std::size_t>(sy) * image.width + sx);
            pixels.insert(pixels.end(), p, p + 4);
        }
    }
    *width = w;
    *height = h;
    return pixels;
}

std::string CompareRgba(const std::vector<std::uint8_t>& expected,
                        const std::vector<std::uint8_t>& actual, std::int32_t width) {
    if (expected.size() != actual.size()) {
        return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
    }
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        const bool opaque = expected[i + 3] != 0;
        const bool same =
            expected[i + 3] == actual[i + 3] &&
            (!opaque || (expected[i] == actual[i] && expected[i + 1] == actual[i + 1] &&
                         expected[i + 2] == actual[i + 2]));
        if (!same) {
            // Byte 28 is in pixel 7, which at width 5 is reported as "2,1".
            const std::size_t pixel = i / 4;
            return "pixel " + std::to_string(pixel % static_cast<std::size_t>(width)) + "," +
                   std::to_string(pixel / static_cast<std::size_t>(width));
        }
    }
    return std::string();
}
