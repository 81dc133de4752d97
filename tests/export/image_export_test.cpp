#include "export/xpm_preamble.h"

#include "export_test_util.h"
#include "failing_heap.h"

#include <gtest/gtest.h>

using namespace xpmflt;

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

std::int32_t Export(TestHost& host, std::int32_t width, std::int32_t bits, const Rows& rows,
                    const std::vector<tagRGBTRIPLE>& palette = {}) {
    host.SetImage(width, bits, rows, palette);
    host.clip.SetNoOfClips(1);
    return host.Send(FLTMSG_SAVE) != 0 ? 0 : host.clip.GetErrorNo();
}

// A 256-entry palette of which the image uses entries 5, 7, 9 and 200; 5 and
// 9 are both white.
std::vector<tagRGBTRIPLE> SparsePalette() {
    std::vector<tagRGBTRIPLE> palette(256, Triple(0x336699));
    palette[5] = Triple(0xFFFFFF);
    palette[7] = Triple(0x010102);
    palette[9] = Triple(0xFFFFFF);
    palette[200] = Triple(0xFF0000);
    return palette;
}

TEST(XpmPreamble, ThreeLinesOf82Bytes) {
    TestHost host;
    EXPECT_EQ(WriteXpmPreamble(&host.clip), 0);
    EXPECT_EQ(host.writes, SplitLines(kPreamble));
    EXPECT_EQ(host.Output().size(), 82u);
}

TEST(XpmPreamble, RefusedLineEndsThePreamble) {
    for (std::int32_t preset : {0, static_cast<std::int32_t>(FLTERR_CANCEL)}) {
        TestHost host;
        host.Refuse(Hook::Write, 2, preset);
        EXPECT_EQ(WriteXpmPreamble(&host.clip), preset != 0 ? FLTERR_CANCEL : FLTERR_IO);
        EXPECT_EQ(host.writes, std::vector<std::string>{"/* XPM */\n"});
    }
}

// The worked examples, byte for byte, each line in one pfnWrite.
TEST(ImageExport, WritesTheExpectedFiles) {
    struct Case {
        const char* name;
        std::int32_t width, bits;
        Rows rows;
        std::vector<tagRGBTRIPLE> palette;
        std::string expected; // after the preamble
    } cases[] = {
        {"24-bit 2x2",
         2,
         24,
         {Row24({0xFF0000, 0x00FF00}), Row24({0x00FF00, 0x0000FF})},
         {},
         "\"2 2 3 1\",\n\"  c #ff0000\",\n\". c #00ff00\",\n\"+ c #0000ff\",\n\" "
         ".\",\n\".+\",\n};"},
        {"8-bit, 3 colours of 256 entries",
         3,
         8,
         {{5, 200, 7}, {9, 7, 200}},
         SparsePalette(),
         "\"3 2 3 1\",\n\"  c #ff0000\",\n\". c #010102\",\n\"+ c #ffffff\",\n\"+ .\",\n\"+. "
         "\",\n};"},
        // Least significant bit first; the palette is not consulted.
        {"1-bit",
         10,
         1,
         {{0x01, 0x02}, {0xFE, 0xFF}},
         {Triple(0xFF0000), Triple(0x00FF00)},
         "\"10 2 2 1\",\n\"  c #000000\",\n\". c #ffffff\",\n\".        .\",\n\" .........\",\n};"},
        {"24-bit, no rows", 4, 24, {}, {}, "\"4 0 0 1\",\n};"},
        {"8-bit, no rows", 4, 8, {}, {}, "\"4 0 0 1\",\n};"},
        {"24-bit, no columns", 0, 24, {{0}, {0}}, {}, "\"0 2 0 1\",\n\"\",\n\"\",\n};"},
    };
    for (const Case& c : cases) {
        TestHost host;
        EXPECT_EQ(Export(host, c.width, c.bits, c.rows, c.palette), 0) << c.name;
        EXPECT_EQ(host.Output(), kPreamble + c.expected) << c.name;
        EXPECT_EQ(host.writes, SplitLines(kPreamble + c.expected)) << c.name;
        EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr) << c.name;
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1) << c.name;
    }
}

// Rows are asked for top row first, twice, except for 1 bit (once).
TEST(ImageExport, FetchesRowsFromTheTopDown) {
    TestHost host;
    ASSERT_EQ(Export(host, 1, 24, {Row24({1}), Row24({2}), Row24({3})}), 0);
    EXPECT_EQ(host.rowsFetched, (std::vector<std::int32_t>{2, 1, 0, 2, 1, 0}));
    TestHost bits;
    ASSERT_EQ(Export(bits, 8, 1, {{0}, {1}}), 0);
    EXPECT_EQ(bits.rowsFetched, (std::vector<std::int32_t>{1, 0}));
}

// 93 colours in bucket 0 need 2 characters a pixel.
TEST(ImageExport, NinetyThreeColoursTakeTwoCharacters) {
    std::vector<std::uint32_t> colors;
    std::string expected = "\"93 1 93 2\",\n";
    std::string row = "\"";
    for (std::uint32_t n = 0; n < 93; ++n) {
        colors.push_back((n + 1) << 16); // green and blue 0: bucket 0
        expected += "\"" + CodeOf(n, 2) + " c " + Hex((n + 1) << 16) + "\",\n";
        row += CodeOf(n, 2);
    }
    expected += row + "\",\n};";
    TestHost host;
    ASSERT_EQ(Export(host, 93, 24, {Row24(colors)}), 0);
    EXPECT_EQ(host.Output(), kPreamble + expected);
    EXPECT_EQ(host.writes[4], "\"   c #010000\",\n");
    EXPECT_EQ(host.writes[4 + 92], "\".  c #5d0000\",\n");
}

// The rows of an image of at most 256 colours take their codes from the table
// of slots, of more colours, or of colours that no multiplier keeps apart,
// from the leaves: every pixel reads back as its own colour either way.
TEST(ImageExport, FewAndManyColoursReadBackPixelForPixel) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> colors;
    } cases[] = {{"256 colours", DistinctColours(256)},
                 {"257 colours", DistinctColours(257)},
                 {"colours that share a slot under every multiplier", ColoursSharingASlot()}};
    for (const auto& c : cases) {
        // Each row the colours shifted by one more place.
        const std::int32_t width = static_cast<std::int32_t>(c.colors.size());
        std::vector<std::vector<std::uint32_t>> colors(3);
        Rows rows;
        for (std::size_t y = 0; y < colors.size(); ++y) {
            for (std::size_t x = 0; x < c.colors.size(); ++x) {
                colors[y].push_back(c.colors[(x + y) % c.colors.size()]);
            }
            rows.push_back(Row24(colors[y]));
        }
        TestHost host;
        ASSERT_EQ(Export(host, width, 24, rows), 0) << c.name;
        DecodedXpm xpm = DecodeXpm(host.Output());
        ASSERT_TRUE(xpm.valid) << c.name;
        EXPECT_EQ(xpm.colors, width) << c.name;
        for (std::size_t y = 0; y < colors.size(); ++y) {
            for (std::size_t x = 0; x < c.colors.size(); ++x) {
                ASSERT_EQ(xpm.rows[y][x], Hex(colors[y][x])) << c.name << " " << x << "," << y;
            }
        }
    }
}

// Colours of one bucket are coded in the order in which the pixels first
// show them, the file byte for byte: new colours at every place of a group
// of four pixels and repeats within one, rows narrower than a group and rows
// of whole groups, at 1 and 2 characters from the table of few colours, and
// past 256 colours, where the rows are registered pixel by pixel and coded
// from the leaves.
TEST(ImageExport, ColoursOfOneBucketAreCodedInOrderOfFirstAppearance) {
    // Colour number k of a case: blue 0 puts every colour in bucket 0.
    const auto colorOf = [](std::uint32_t k) { return (k + 1) << 8; };
    // `rows` rows of `width` pixels, pixel i the colour number i × step / 4
    // modulo `colors`: runs, repeats and new colours at every place of a
    // group of four.
    const auto spread = [](std::uint32_t width, std::uint32_t rows, std::uint32_t colors,
                           std::uint32_t step) {
        std::vector<std::vector<std::uint32_t>> numbers(rows);
        for (std::uint32_t i = 0; i < width * rows; ++i) {
            numbers[i / width].push_back(i * step / 4 % colors);
        }
        return numbers;
    };
    const struct {
        const char* name;
        std::vector<std::vector<std::uint32_t>> numbers;
    } cases[] = {
        {"new colours at every place of a group",
         {{0, 1, 0, 2, 2, 3, 1, 4, 5}, {6, 6, 6, 6, 7, 0, 8, 0, 9}}},
        {"rows narrower than a group", {{0, 1, 0}, {2, 0, 1}, {3, 3, 4}}},
        {"rows of whole groups", {{0, 0, 0, 0, 1, 1, 1, 1}, {1, 2, 1, 2, 3, 3, 3, 3}}},
        {"200 colours, 2 characters", spread(51, 9, 200, 3)},
        {"300 colours", spread(97, 8, 300, 5)},
    };
    for (const auto& c : cases) {
        const std::uint32_t width = static_cast<std::uint32_t>(c.numbers[0].size());
        std::vector<std::uint32_t> order; // colour numbers in order of first appearance
        std::vector<std::int64_t> place(1000, -1);
        Rows rows;
        for (const std::vector<std::uint32_t>& line : c.numbers) {
            std::vector<std::uint32_t> colors;
            for (std::uint32_t k : line) {
                if (place[k] < 0) {
                    place[k] = static_cast<std::int64_t>(order.size());
                    order.push_back(k);
                }
                colors.push_back(colorOf(k));
            }
            rows.push_back(Row24(colors));
        }
        const int chars = order.size() > 92 ? 2 : 1;
        std::string expected = "\"" + std::to_string(width) + " " + std::to_string(rows.size()) +
                               " " + std::to_string(order.size()) + " " + std::to_string(chars) +
                               "\",\n";
        for (std::size_t n = 0; n < order.size(); ++n) {
            expected += "\"" + CodeOf(static_cast<std::int64_t>(n), chars) + " c " +
                        Hex(colorOf(order[n])) + "\",\n";
        }
        for (const std::vector<std::uint32_t>& line : c.numbers) {
            expected += "\"";
            for (std::uint32_t k : line) {
                expected += CodeOf(place[k], chars);
            }
            expected += "\",\n";
        }
        expected += "};";
        TestHost host;
        ASSERT_EQ(Export(host, static_cast<std::int32_t>(width), 24, rows), 0) << c.name;
        EXPECT_EQ(host.Output(), kPreamble + expected) << c.name;
    }
}

// Over 778688 distinct colours take 4 characters; every pixel reads back as
// its own colour.
TEST(ImageExport, ManyColoursReadBackPixelForPixel) {
    const std::int32_t width = 1000, height = 1000;
    Rows rows;
    std::vector<std::vector<std::uint32_t>> colors(height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // An odd multiplier keeps the numbers distinct modulo 2^24; every
            // fifth pixel repeats the one before it.
            std::uint32_t i = static_cast<std::uint32_t>(y * width + x);
            std::uint32_t n = i - (i % 5 == 4 ? 1 : 0);
            colors[y].push_back((n * 2654435761u) & 0xFFFFFF);
        }
        rows.push_back(Row24(colors[y]));
    }
    TestHost host;
    ASSERT_EQ(Export(host, width, 24, rows), 0);
    DecodedXpm xpm = DecodeXpm(host.Output());
    ASSERT_TRUE(xpm.valid);
    EXPECT_EQ(xpm.colors, width * height / 5 * 4);
    EXPECT_EQ(xpm.chars, 4);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            ASSERT_EQ(xpm.rows[y][x], Hex(colors[y][x])) << x << "," << y;
        }
    }
    EXPECT_EQ(host.writes.size(), static_cast<std::size_t>(5 + xpm.colors + height));
}

TEST(ImageExport, OtherDepthsAreRefusedBeforeAnythingIsWritten) {
    for (std::int32_t bits : {0, 4, 16, 32}) {
        TestHost host;
        EXPECT_EQ(Export(host, 2, bits, {{0, 0, 0, 0, 0, 0, 0, 0}}), FLTERR_UNSUPPORTED) << bits;
        EXPECT_TRUE(host.writes.empty()) << bits;
        EXPECT_TRUE(host.rowsFetched.empty()) << bits;
    }
}

// Every refused write ends the export with the write's error; a refused row
// is reported as FLTERR_MEMORY, or FLTERR_CANCEL when the host had set it.
TEST(ImageExport, RefusedCallbacksEndTheExport) {
    const Rows rows = {Row24({0xFF0000, 0x00FF00}), Row24({0x00FF00, 0x0000FF})};
    for (int n = 1; n <= 10; ++n) {
        for (std::int32_t preset : {0, static_cast<std::int32_t>(FLTERR_CANCEL)}) {
            TestHost host;
            host.Refuse(Hook::Write, n, preset);
            EXPECT_EQ(Export(host, 2, 24, rows), preset != 0 ? FLTERR_CANCEL : FLTERR_IO) << n;
            EXPECT_EQ(host.writes.size(), static_cast<std::size_t>(n - 1)) << n;
        }
    }
    // Rows 1 and 2 are fetched before anything is written, 3 and 4 after
    // the colour lines and before the row lines.
    const std::size_t writesBefore[] = {0, 0, 7, 8};
    for (int n = 1; n <= 4; ++n) {
        for (std::int32_t preset : {0, static_cast<std::int32_t>(FLTERR_CANCEL)}) {
            TestHost host;
            host.Refuse(Hook::GetLines, n, preset);
            EXPECT_EQ(Export(host, 2, 24, rows), preset != 0 ? FLTERR_CANCEL : FLTERR_MEMORY) << n;
            EXPECT_EQ(host.writes.size(), writesBefore[n - 1]) << n;
        }
    }
}

// Whichever allocation fails, the result is FLTERR_MEMORY and nothing stays
// allocated.
TEST(ImageExport, EveryFailedAllocationIsReportedAndFreed) {
    // More colours than a block of nodes and cells than a block of leaves
    // hold.
    Rows rows;
    for (std::uint32_t y = 0; y < 60; ++y) {
        std::vector<std::uint32_t> colors;
        for (std::uint32_t x = 0; x < 80; ++x) {
            colors.push_back(((y * 80 + x) * 2654435761u) & 0xFFFFFF);
        }
        rows.push_back(Row24(colors));
    }
    std::int64_t live = LiveBlocks();
    int total = 0;
    {
        TestHost host;
        FailAllocation(0);
        ASSERT_EQ(Export(host, 80, 24, rows), 0);
        total = AllocationCount();
    }
    ASSERT_GT(total, 8);
    for (int n = 1; n <= total; ++n) {
        TestHost host;
        FailAllocation(n);
        EXPECT_EQ(Export(host, 80, 24, rows), FLTERR_MEMORY) << n;
        FailAllocation(0);
        EXPECT_EQ(LiveBlocks(), live) << n;
    }
}

// An 8-bit pixel outside the palette, or an 8-bit image without one, is
// refused before anything is written.
TEST(ImageExport, PaletteIndexesMustNameEntries) {
    std::vector<tagRGBTRIPLE> three = {Triple(1), Triple(2), Triple(3)};
    struct Case {
        const char* name;
        std::vector<tagRGBTRIPLE> palette;
        Rows rows;
    } cases[] = {
        {"index at the size", three, {{0, 1}, {2, 3}}},
        {"index beyond", three, {{255, 0}, {0, 0}}},
        {"no palette", {}, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        TestHost host;
        EXPECT_EQ(Export(host, 2, 8, c.rows, c.palette), FLTERR_UNSUPPORTED) << c.name;
        EXPECT_TRUE(host.writes.empty()) << c.name;
    }
    TestHost host;
    EXPECT_EQ(Export(host, 2, 8, {{0, 1}, {2, 2}}, three), 0);
}

// A negative size is refused before a row is fetched or anything is written.
TEST(ImageExport, NegativeSizesAreRefused) {
    struct Case {
        std::int32_t width, height;
    } cases[] = {{-1, 1}, {4, -3}, {-4, -3}};
    for (const Case& c : cases) {
        TestHost host;
        host.SetImage(4, 24, {Row24({1, 2, 3, 4})});
        host.clip.SetWidth(c.width);
        host.clip.SetHeight(c.height);
        host.clip.SetNoOfClips(1);
        EXPECT_EQ(host.Send(FLTMSG_SAVE), 0) << c.width << " x " << c.height;
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED) << c.width << " x " << c.height;
        EXPECT_TRUE(host.writes.empty()) << c.width << " x " << c.height;
        EXPECT_TRUE(host.rowsFetched.empty()) << c.width << " x " << c.height;
    }
}

// Widths whose row or line size does not fit in 32 bits are refused before a
// row is fetched or anything is written.
TEST(ImageExport, OverflowingSizesAreRefused) {
    struct Case {
        std::int32_t width, bits;
    } cases[] = {
        {89478486, 24},     // 24 × w + 7
        {268435456, 8},     // 8 × w + 7
        {INT32_MAX - 8, 1}, // w + 7 fits, the line's w + 10 does not
        {INT32_MAX, 1},
    };
    for (const Case& c : cases) {
        TestHost host;
        EXPECT_EQ(Export(host, c.width, c.bits, {{0, 0, 0}}, {Triple(0)}), FLTERR_UNSUPPORTED)
            << c.width;
        EXPECT_TRUE(host.writes.empty()) << c.width;
        EXPECT_TRUE(host.rowsFetched.empty()) << c.width;
    }
}

} // namespace
