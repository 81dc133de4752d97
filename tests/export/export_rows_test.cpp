#include "export/export_rows.h"

#include "export_test_util.h"
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// A picture's rows as the exports read them, with the 0xRRGGBB colour of
// every pixel (the reference's view of them) and a mask byte per pixel.
struct Picture {
    EXPORTROWFORMAT format;
    std::vector<std::uint8_t> palette; // 8 bits: blue, green, red
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<std::vector<std::uint32_t>> colors;
    std::vector<std::vector<std::uint8_t>> masks; // empty: no mask
};

// Colour `n` of a picture of `count` colours.
std::uint32_t ColourOf(const std::vector<std::uint32_t>& set, std::uint32_t n) {
    return set[n % set.size()];
}

// Rows of `width` pixels whose colours come from `set` in runs, new colours
// falling at every place of a group of four; with `masked`, every third
// pixel transparent.
Picture MakePicture(std::int32_t bits, const std::vector<std::uint32_t>& set, std::int32_t width,
                    std::int32_t height, bool masked) {
    Picture picture;
    picture.format.nBitsPerPixel = bits;
    if (bits == 8) {
        for (std::uint32_t color : set) {
            picture.palette.insert(picture.palette.end(), {static_cast<std::uint8_t>(color),
                                                           static_cast<std::uint8_t>(color >> 8),
                                                           static_cast<std::uint8_t>(color >> 16)});
        }
        picture.format.pPalette = picture.palette.data();
        picture.format.nPaletteColors = static_cast<std::int32_t>(set.size());
    }
    std::uint32_t state = 99;
    for (std::int32_t y = 0; y < height; ++y) {
        std::vector<std::uint32_t> indexes;
        for (std::int32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            indexes.push_back(x % 5 == 0 ? (state >> 8) % static_cast<std::uint32_t>(set.size())
                                         : (x + y * width) / 3 % set.size());
        }
        std::vector<std::uint8_t> row;
        std::vector<std::uint32_t> colors;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t n = indexes[static_cast<std::size_t>(x)];
            const std::uint32_t color =
                bits == 1 ? (n % 2 != 0 ? 0xFFFFFFu : 0u) : ColourOf(set, n);
            colors.push_back(color);
            if (bits == 8) {
                row.push_back(static_cast<std::uint8_t>(n));
            }
        }
        if (bits == 24) {
            row = Row24(colors);
        } else if (bits == 1) {
            row.assign(static_cast<std::size_t>((width + 7) / 8), 0);
            for (std::int32_t x = 0; x < width; ++x) {
                if (colors[static_cast<std::size_t>(x)] != 0) {
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(1 << (x % 8));
                }
            }
        }
        row.resize(row.size() + 4); // the slack that image rows have
        picture.rows.push_back(row);
        picture.colors.push_back(colors);
        if (masked) {
            std::vector<std::uint8_t> mask;
            for (std::int32_t x = 0; x < width; ++x) {
                mask.push_back(x % 3 == 1 ? 0 : 255);
            }
            picture.masks.push_back(mask);
        }
    }
    return picture;
}

struct RowCase {
    const char* name;
    std::int32_t bits;
    std::vector<std::uint32_t> set;
    std::int32_t width;
    bool masked;
};

// The grouped registration of few colours, the one of many (past 256 while a
// row is read), 8-bit rows by their values, 1-bit rows, and masked rows; the
// table of few colours' codes, the leaves, and colours that share a slot
// under every multiplier.
std::vector<RowCase> RowCases() {
    return {
        {"24 bits, 200 colours", 24, DistinctColours(200), 37, false},
        {"24 bits, 200 colours, masked", 24, DistinctColours(200), 37, true},
        {"24 bits, 3 colours, width 5", 24, DistinctColours(3), 5, false},
        {"24 bits, 2,000 colours", 24, DistinctColours(2000), 61, false},
        {"24 bits, 2,000 colours, masked", 24, DistinctColours(2000), 61, true},
        {"24 bits, colours sharing a slot", 24, ColoursSharingASlot(), 29, false},
        {"8 bits, 200 colours", 8, DistinctColours(200), 37, false},
        {"8 bits, 200 colours, masked", 8, DistinctColours(200), 37, true},
        {"1 bit", 1, DistinctColours(2), 19, false},
        {"1 bit, masked", 1, DistinctColours(2), 19, true},
    };
}

// The reference registration: the colours of the unmasked pixels, each once,
// in the order they first appear.
std::vector<std::uint32_t> FirstAppearances(const Picture& picture) {
    std::vector<std::uint32_t> colors;
    for (std::size_t y = 0; y < picture.colors.size(); ++y) {
        for (std::size_t x = 0; x < picture.colors[y].size(); ++x) {
            const bool shown = picture.masks.empty() || picture.masks[y][x] != 0;
            const std::uint32_t color = picture.colors[y][x];
            if (shown && std::find(colors.begin(), colors.end(), color) == colors.end()) {
                colors.push_back(color);
            }
        }
    }
    return colors;
}

std::vector<std::uint32_t> RegisteredColours(const XPMEXPORTDATA& record) {
    std::vector<std::uint32_t> colors;
    for (std::uint32_t n = 0; n < record.ColorIndex.nUsed; ++n) {
        colors.push_back(ExportColorValue(record.ColorIndex, n));
    }
    return colors;
}

// Registers the colours of every row of the case's picture; false at the
// first row refused.
bool RegisterPicture(XPMEXPORTDATA* record, const Picture& picture, const RowCase& c,
                     bool* transparent) {
    for (std::size_t y = 0; y < picture.rows.size(); ++y) {
        if (RegisterRowColors(record, picture.format, picture.rows[y].data(),
                              c.masked ? picture.masks[y].data() : nullptr, c.width,
                              transparent) != 0) {
            return false;
        }
    }
    return true;
}

// Every way of registering a row's colours registers those of the
// reference, in its order, and tells of transparent pixels.
TEST(ExportRows, EveryRegistrationGivesTheReferencesColours) {
    for (const RowCase& c : RowCases()) {
        const Picture picture = MakePicture(c.bits, c.set, c.width, 40, c.masked);
        Record record = NewRecord();
        bool transparent = false;
        ASSERT_TRUE(RegisterPicture(record.get(), picture, c, &transparent)) << c.name;
        const std::vector<std::uint32_t> expected = FirstAppearances(picture);
        EXPECT_EQ(RegisteredColours(*record), expected) << c.name;
        EXPECT_EQ(record->nColors, static_cast<std::int32_t>(expected.size())) << c.name;
        EXPECT_EQ(transparent, c.masked) << c.name;
    }
}

// Every way of writing a row gives each pixel the code of its colour by the
// rule of the codes (bucket by bucket, in registration order within one),
// and transparent pixels the "None" code.
TEST(ExportRows, EveryRowWriterGivesTheReferencesCodes) {
    for (const RowCase& c : RowCases()) {
        const Picture picture = MakePicture(c.bits, c.set, c.width, 40, c.masked);
        Record record = NewRecord();
        bool transparent = false;
        ASSERT_TRUE(RegisterPicture(record.get(), picture, c, &transparent)) << c.name;
        std::vector<std::uint32_t> ordered = RegisteredColours(*record);
        std::stable_sort(ordered.begin(), ordered.end(), [](std::uint32_t a, std::uint32_t b) {
            return ExportColorBucket(a) < ExportColorBucket(b);
        });
        record->nColors += transparent ? 1 : 0;
        record->nCharsPerPixel = CharsPerPixel(record->nColors);
        const std::int32_t chars = record->nCharsPerPixel;
        const std::string none(static_cast<std::size_t>(chars), '`');
        char noneCode[4] = {'`', '`', '`', '`'};
        std::vector<char> line(static_cast<std::size_t>(c.width * chars + 4));
        for (std::size_t y = 0; y < picture.rows.size(); ++y) {
            std::string expected = "\"";
            for (std::size_t x = 0; x < picture.colors[y].size(); ++x) {
                if (c.masked && picture.masks[y][x] == 0) {
                    expected += none;
                    continue;
                }
                const auto at = std::find(ordered.begin(), ordered.end(), picture.colors[y][x]);
                expected += CodeOf(at - ordered.begin(), chars);
            }
            expected += "\",\n";
            TestHost host;
            ASSERT_EQ(WriteRowLine(record.get(), &host.clip, picture.format, picture.rows[y].data(),
                                   c.masked ? picture.masks[y].data() : nullptr, c.width, noneCode,
                                   line.data(), static_cast<std::int32_t>(line.size())),
                      0)
                << c.name;
            ASSERT_EQ(host.Output(), expected) << c.name << " row " << y;
        }
    }
}

} // namespace
