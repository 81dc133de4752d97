#include "export/image_buffering.h"

#include "export_test_util.h"
#include "failing_heap.h"
#include "scratch_temp_folder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace xpmflt;

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

std::int32_t ErrorOf(TestHost& host, std::int32_t sent) {
    return sent != 0 ? 0 : host.clip.GetErrorNo();
}

// The whole masked export through FilterEntry, ending it too; the error of
// the second pass, or of the first when it failed.
std::int32_t ExportMasked(TestHost& host, std::int32_t width, std::int32_t bits, const Rows& image,
                          const Rows& mask, const std::vector<tagRGBTRIPLE>& palette = {}) {
    std::int32_t first =
        ErrorOf(host, SendMaskedExport(host, width, bits, image, palette, {}, false));
    if (first != 0) {
        host.Send(FLTMSG_ENDSAVE);
        return first;
    }
    host.clip.SetClipNo(2);
    host.SetImage(width, 8, mask);
    std::int32_t second = ErrorOf(host, host.Send(FLTMSG_SAVE));
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    return second;
}

const EXPORTBUFFEREDIMAGE* BufferedImageOf(TestHost& host) {
    return static_cast<const EXPORTBUFFEREDIMAGE*>(host.clip.GetInternalFilterData());
}

// What the temporary file of a buffered image holds, from its start.
std::vector<std::uint8_t> TempFileBytes(const EXPORTBUFFEREDIMAGE* buffered) {
    std::vector<std::uint8_t> bytes;
    long end = std::ftell(buffered->pTempFile);
    std::rewind(buffered->pTempFile);
    int c;
    while ((c = std::fgetc(buffered->pTempFile)) != EOF) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    std::fseek(buffered->pTempFile, end, SEEK_SET);
    return bytes;
}

// The worked examples, byte for byte, each line in one pfnWrite.
TEST(MaskedExport, WritesTheExpectedFiles) {
    struct Case {
        const char* name;
        std::int32_t width, bits;
        Rows image, mask;
        std::string expected; // after the preamble
    } cases[] = {
        {"24-bit, green transparent",
         2,
         24,
         {Row24({0xFF0000, 0x00FF00})},
         {{255, 0}},
         "\"2 1 2 1\",\n\"  c #ff0000\",\n\"` c None\",\n\" `\",\n};"},
        {"24-bit, all opaque",
         2,
         24,
         {Row24({0xFF0000, 0x00FF00})},
         {{255, 255}},
         "\"2 1 2 1\",\n\"  c #ff0000\",\n\". c #00ff00\",\n\" .\",\n};"},
        // Image rows and mask rows pair up from the top down.
        {"24-bit, two rows",
         2,
         24,
         {Row24({0xFF0000, 0x00FF00}), Row24({0x0000FF, 0xFF0000})},
         {{0, 255}, {255, 1}},
         "\"2 2 4 1\",\n\"  c #00ff00\",\n\". c #0000ff\",\n\"+ c #ff0000\",\n\"` c "
         "None\",\n\"` \",\n\".+\",\n};"},
        {"1-bit, first pixel transparent",
         2,
         1,
         {{0x02}},
         {{0, 255}},
         "\"2 1 3 1\",\n\"  c #000000\",\n\". c #ffffff\",\n\"` c None\",\n\"`.\",\n};"},
        {"1-bit, all opaque",
         2,
         1,
         {{0x01}},
         {{255, 255}},
         "\"2 1 3 1\",\n\"  c #000000\",\n\". c #ffffff\",\n\"` c None\",\n\". \",\n};"},
        {"no rows", 3, 24, {}, {}, "\"3 0 0 1\",\n};"},
    };
    for (const Case& c : cases) {
        TestHost host;
        EXPECT_EQ(ExportMasked(host, c.width, c.bits, c.image, c.mask), 0) << c.name;
        EXPECT_EQ(host.Output(), kPreamble + c.expected) << c.name;
        EXPECT_EQ(host.writes, SplitLines(kPreamble + c.expected)) << c.name;
    }
}

// 92 opaque colours and "None" make 93: two characters, "None" two
// backquotes.
TEST(MaskedExport, NoneCountsAmongTheColours) {
    std::vector<std::uint32_t> colors;
    std::vector<std::uint8_t> mask;
    std::string row = "\"";
    for (std::uint32_t n = 0; n < 93; ++n) {
        colors.push_back(n << 8); // bucket 0
        mask.push_back(n < 92 ? 255 : 0);
        row += n < 92 ? CodeOf(n, 2) : "``";
    }
    TestHost host;
    ASSERT_EQ(ExportMasked(host, 93, 24, {Row24(colors)}, {mask}), 0);
    std::vector<std::string> lines = SplitLines(host.Output());
    ASSERT_EQ(lines.size(), 3u + 1 + 93 + 1 + 1);
    EXPECT_EQ(lines[3], "\"93 1 93 2\",\n");
    EXPECT_EQ(lines[4 + 91], "\" ` c #005b00\",\n");
    EXPECT_EQ(lines[4 + 92], "\"`` c None\",\n");
    EXPECT_EQ(lines[4 + 93], row + "\",\n");
}

// The colours of an 8-bit image come from the palette of the image clip,
// whatever palette the mask clip has.
TEST(MaskedExport, EightBitColoursComeFromTheImageClipsPalette) {
    TestHost host;
    ASSERT_EQ(SendMaskedExport(host, 3, 8, {{2, 0, 1}},
                               {Triple(0x0000FF), Triple(0x00FF00), Triple(0xFF0000)}, {}, false),
              1);
    host.clip.SetClipNo(2);
    host.SetImage(3, 8, {{255, 0, 255}}, {Triple(0x123456), Triple(0x654321), Triple(0x111111)});
    ASSERT_EQ(host.Send(FLTMSG_SAVE), 1);
    EXPECT_EQ(host.Output(), kPreamble + "\"3 1 3 1\",\n\"  c #ff0000\",\n\". c #00ff00\",\n\"` c "
                                         "None\",\n\" `.\",\n};");
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
}

// The first pass writes nothing to the output; the file holds the rows top
// row first, exactly as delivered.
TEST(MaskedExport, FirstPassKeepsTheRowsPaletteAndDepth) {
    {
        TestHost host;
        std::vector<tagRGBTRIPLE> palette = {Triple(0x010203), Triple(0x0A0D1A), Triple(0xFFFFFF)};
        ASSERT_EQ(SendMaskedExport(host, 3, 8, {{0, 1, 2}, {10, 13, 26}}, palette, {}, false), 1);
        const EXPORTBUFFEREDIMAGE* buffered = BufferedImageOf(host);
        ASSERT_NE(buffered, nullptr);
        EXPECT_TRUE(host.writes.empty());
        EXPECT_EQ(TempFileBytes(buffered), (std::vector<std::uint8_t>{0, 1, 2, 10, 13, 26}));
        ASSERT_EQ(buffered->nPaletteColors, 3);
        EXPECT_EQ(std::vector<std::uint8_t>(buffered->pPalette, buffered->pPalette + 9),
                  (std::vector<std::uint8_t>{3, 2, 1, 0x1A, 0x0D, 0x0A, 255, 255, 255}));
        EXPECT_EQ(buffered->nBitsPerPixel, 8);
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    }
    {
        TestHost host;
        Rows rows = {Row24({0x0A0D1A, 0x1A0A0D, 0x0D1A0A}), Row24({1, 2, 3})};
        ASSERT_EQ(SendMaskedExport(host, 3, 24, rows, {}, {}, false), 1);
        const EXPORTBUFFEREDIMAGE* buffered = BufferedImageOf(host);
        std::vector<std::uint8_t> expected = rows[0];
        expected.insert(expected.end(), rows[1].begin(), rows[1].end());
        EXPECT_EQ(TempFileBytes(buffered), expected);
        EXPECT_EQ(buffered->pPalette, nullptr);
        EXPECT_EQ(buffered->nBitsPerPixel, 24);
        // Line feeds, carriage returns and end-of-file bytes read back as
        // written.
        host.clip.SetClipNo(2);
        host.SetImage(3, 8, {{255, 255, 255}, {255, 255, 255}});
        ASSERT_EQ(host.Send(FLTMSG_SAVE), 1);
        DecodedXpm xpm = DecodeXpm(host.Output());
        ASSERT_TRUE(xpm.valid);
        EXPECT_EQ(xpm.rows[0], (std::vector<std::string>{"#0a0d1a", "#1a0a0d", "#0d1a0a"}));
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    }
}

TEST(MaskedExport, SecondPassWithoutAFirstIsRefused) {
    TestHost host;
    host.clip.SetNoOfClips(2);
    host.clip.SetClipNo(2);
    host.SetImage(2, 8, {{255, 255}});
    EXPECT_EQ(host.Send(FLTMSG_SAVE), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_TRUE(host.rowsFetched.empty());
}

// A first pass that fails keeps no file: the second pass is refused, and the
// temporary directory is left empty.
TEST(MaskedExport, FailedFirstPassLeavesNoFile) {
    ScratchTempFolder scratch;
    ASSERT_TRUE(scratch.IsTheTempFolder());
    TestHost host;
    host.Refuse(Hook::GetLines, 2);
    EXPECT_EQ(SendMaskedExport(host, 2, 24, {Row24({1, 2}), Row24({3, 4})}, {}, {}, false), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_MEMORY);
    ASSERT_NE(BufferedImageOf(host), nullptr);
    EXPECT_EQ(BufferedImageOf(host)->pTempFile, nullptr);
    EXPECT_EQ(scratch.Files().size(), 0u);
    host.clip.SetClipNo(2);
    host.SetImage(2, 8, {{255, 255}, {255, 255}});
    EXPECT_EQ(host.Send(FLTMSG_SAVE), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
}

// The file lives in the temporary directory while the export needs it (on
// Windows it can be seen there; elsewhere it has no name) and is gone when
// the export ends.
TEST(MaskedExport, TemporaryFileIsGoneAtTheEnd) {
    ScratchTempFolder scratch;
    ASSERT_TRUE(scratch.IsTheTempFolder());
    TestHost host;
    ASSERT_EQ(SendMaskedExport(host, 2, 24, {Row24({1, 2})}, {}, {}, false), 1);
#ifdef _WIN32
    EXPECT_EQ(scratch.Files().size(), 1u);
#else
    EXPECT_EQ(scratch.Files().size(), 0u);
#endif
    host.clip.SetClipNo(2);
    host.SetImage(2, 8, {{255, 0}});
    ASSERT_EQ(host.Send(FLTMSG_SAVE), 1);
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    EXPECT_EQ(scratch.Files().size(), 0u);
    EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr);
}

TEST(MaskedExport, RefusedCallbacksEndTheSecondPass) {
    const Rows image = {Row24({0xFF0000, 0x00FF00})};
    for (int n = 1; n <= 8; ++n) {
        for (std::int32_t preset : {0, static_cast<std::int32_t>(FLTERR_CANCEL)}) {
            TestHost host;
            host.Refuse(Hook::Write, n, preset);
            EXPECT_EQ(ExportMasked(host, 2, 24, image, {{255, 0}}),
                      preset != 0 ? FLTERR_CANCEL : FLTERR_IO)
                << n;
            EXPECT_EQ(host.writes.size(), static_cast<std::size_t>(n - 1)) << n;
        }
    }
    // Fetch 1 is the image row of the first pass, 2 the mask row of the
    // registration, 3 the mask row of the row lines.
    const std::size_t writesBefore[] = {0, 0, 6};
    // A refused fetch is FLTERR_MEMORY, or FLTERR_CANCEL when the host had
    // set it, in either pass.
    for (int n = 1; n <= 3; ++n) {
        for (std::int32_t preset : {0, static_cast<std::int32_t>(FLTERR_CANCEL)}) {
            TestHost host;
            host.Refuse(Hook::GetLines, n, preset);
            EXPECT_EQ(ExportMasked(host, 2, 24, image, {{255, 0}}),
                      preset != 0 ? FLTERR_CANCEL : FLTERR_MEMORY)
                << n;
            EXPECT_EQ(host.writes.size(), writesBefore[n - 1]) << n;
        }
    }
}

// Refusals that the mask or the image earn come before anything is written.
TEST(MaskedExport, UnusableClipsAreRefusedBeforeAnythingIsWritten) {
    std::vector<tagRGBTRIPLE> two = {Triple(0x112233), Triple(0x445566)};
    struct Case {
        const char* name;
        std::int32_t imageBits;
        Rows image;
        std::vector<tagRGBTRIPLE> palette;
        std::int32_t maskBits;
        Rows mask;
    } cases[] = {
        {"1-bit mask", 24, {Row24({1, 2})}, {}, 1, {{0xFF}}},
        {"24-bit mask", 24, {Row24({1, 2})}, {}, 24, {Row24({0xFFFFFF, 0})}},
        {"8-bit image without palette", 8, {{0, 0}}, {}, 8, {{255, 255}}},
        {"index beyond the palette", 8, {{0, 2}}, two, 8, {{255, 255}}},
        {"index beyond the palette, transparent", 8, {{0, 2}}, two, 8, {{255, 0}}},
        {"4-bit image", 4, {{0x12}}, {}, 8, {{255, 255}}},
    };
    for (const Case& c : cases) {
        ScratchTempFolder scratch;
        TestHost host;
        ASSERT_EQ(SendMaskedExport(host, 2, c.imageBits, c.image, c.palette, {}, false), 1)
            << c.name;
        host.clip.SetClipNo(2);
        host.SetImage(2, c.maskBits, c.mask);
        host.rowsFetched.clear();
        EXPECT_EQ(host.Send(FLTMSG_SAVE), 0) << c.name;
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED) << c.name;
        EXPECT_TRUE(host.writes.empty()) << c.name;
        if (c.maskBits != 8) {
            EXPECT_TRUE(host.rowsFetched.empty()) << c.name;
        }
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
        EXPECT_EQ(scratch.Files().size(), 0u) << c.name;
    }
}

// A mask must cover the buffered image exactly; one of another size is
// refused before a row is fetched or anything is written.
TEST(MaskedExport, MaskOfAnotherSizeIsRefused) {
    const Rows image = {Row24({0xFF0000, 0x00FF00})};
    struct Case {
        std::int32_t width;
        Rows mask;
    } cases[] = {
        {4, {{255, 255, 255, 255}}}, // wider
        {1, {{255}}},                // narrower
        {2, {{255, 255}, {255, 0}}}, // taller
        {2, {}},                     // shorter
    };
    for (const Case& c : cases) {
        ScratchTempFolder scratch;
        TestHost host;
        ASSERT_EQ(SendMaskedExport(host, 2, 24, image, {}, {}, false), 1);
        host.clip.SetClipNo(2);
        host.SetImage(c.width, 8, c.mask);
        host.rowsFetched.clear();
        EXPECT_EQ(host.Send(FLTMSG_SAVE), 0) << c.width << " x " << c.mask.size();
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED) << c.width << " x " << c.mask.size();
        EXPECT_TRUE(host.writes.empty()) << c.width << " x " << c.mask.size();
        EXPECT_TRUE(host.rowsFetched.empty()) << c.width << " x " << c.mask.size();
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
        EXPECT_EQ(scratch.Files().size(), 0u);
    }
}

// An image of negative height is refused by the first pass, before a file is
// made, and by a second pass whose mask claims it.
TEST(MaskedExport, NegativeHeightIsRefused) {
    ScratchTempFolder scratch;
    TestHost host;
    host.clip.SetNoOfClips(2);
    host.clip.SetClipNo(1);
    host.SetImage(2, 24, {Row24({1, 2})});
    host.clip.SetHeight(-3);
    EXPECT_EQ(host.Send(FLTMSG_SAVE), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
    EXPECT_TRUE(host.rowsFetched.empty());
    EXPECT_EQ(scratch.Files().size(), 0u);
    host.clip.SetClipNo(2);
    host.SetImage(2, 8, {{255, 255}});
    host.clip.SetHeight(-3);
    EXPECT_EQ(host.Send(FLTMSG_SAVE), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
}

// The temporary file is written and read a block of rows at a time: rows of
// 120,000 bytes make blocks of two rows, so that five rows take three blocks,
// the last one short. Every row reads back in its place, with few colours
// (codes from the table of slots) and with many (codes from the leaves).
TEST(MaskedExport, RowsOfSeveralFileBlocksReadBackInOrder) {
    const std::int32_t width = 40000, height = 5;
    ASSERT_EQ(RowsPerFileBlock(width * 3), 2);
    for (std::uint32_t count : {3u, 300u}) {
        const std::vector<std::uint32_t> palette = DistinctColours(count);
        std::vector<std::vector<std::uint32_t>> colors(height);
        Rows image, mask;
        for (std::int32_t y = 0; y < height; ++y) {
            std::vector<std::uint8_t> maskRow;
            for (std::int32_t x = 0; x < width; ++x) {
                colors[y].push_back(palette[static_cast<std::size_t>(x * 7 + y) % count]);
                maskRow.push_back((x + y) % 5 == 0 ? 0 : 255);
            }
            image.push_back(Row24(colors[y]));
            mask.push_back(maskRow);
        }
        TestHost host;
        ASSERT_EQ(ExportMasked(host, width, 24, image, mask), 0) << count;
        DecodedXpm xpm = DecodeXpm(host.Output());
        ASSERT_TRUE(xpm.valid) << count;
        EXPECT_EQ(xpm.colors, static_cast<int>(count) + 1) << count;
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                ASSERT_EQ(xpm.rows[y][x], (x + y) % 5 == 0 ? "None" : Hex(colors[y][x]))
                    << count << " " << x << "," << y;
            }
        }
    }
}

// A temporary file that lost rows after the first pass ends the second with
// FLTERR_IO instead of rows made up from whatever the buffer held; the
// colours are counted before anything is written, so nothing is.
TEST(MaskedExport, ShortTemporaryFileIsAnError) {
    const Rows image = {Row24({0xFF0000, 0x00FF00}), Row24({0x0000FF, 0xFFFFFF})};
    for (long keep : {0L, 6L, 9L}) {
        ScratchTempFolder scratch;
        TestHost host;
        ASSERT_EQ(SendMaskedExport(host, 2, 24, image, {}, {}, false), 1);
        std::FILE* file = BufferedImageOf(host)->pTempFile;
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fflush(file), 0);
#ifdef _WIN32
        ASSERT_EQ(_chsize(_fileno(file), keep), 0);
#else
        ASSERT_EQ(ftruncate(fileno(file), keep), 0);
#endif
        host.clip.SetClipNo(2);
        host.SetImage(2, 8, {{255, 255}, {255, 0}});
        EXPECT_EQ(host.Send(FLTMSG_SAVE), 0) << keep;
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_IO) << keep;
        EXPECT_TRUE(host.writes.empty()) << keep;
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
        EXPECT_EQ(scratch.Files().size(), 0u) << keep;
    }
}

TEST(MaskedExport, OverflowingSizesAreRefused) {
    ScratchTempFolder scratch;
    {
        // The first pass refuses before it makes a file.
        TestHost host;
        EXPECT_EQ(SendMaskedExport(host, 89478486, 24, {{0}}, {}, {}, false), 0);
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
        EXPECT_TRUE(host.rowsFetched.empty());
        EXPECT_EQ(scratch.Files().size(), 0u);
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    }
    {
        TestHost host;
        ASSERT_EQ(SendMaskedExport(host, 2, 24, {Row24({1, 2})}, {}, {}, false), 1);
        host.clip.SetClipNo(2);
        host.SetImage(268435456, 8, {{255, 255}});
        EXPECT_EQ(host.Send(FLTMSG_SAVE), 0);
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
        EXPECT_TRUE(host.writes.empty());
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    }
}

// A first pass on a clip that holds a buffered image already replaces it: the old
// palette and file are freed, and the file written is that of the new image.
TEST(MaskedExport, RepeatedFirstPassReplacesTheBufferedImage) {
    ScratchTempFolder scratch;
    std::int64_t live = LiveBlocks();
    const Rows mask = {{255, 0}, {255, 255}};
    const Rows image = {Row24({0x102030, 0x405060}), Row24({0x708090, 0xA0B0C0})};
    std::string once;
    {
        TestHost host;
        ASSERT_EQ(ExportMasked(host, 2, 24, image, mask), 0);
        once = host.Output();
    }
    TestHost host;
    ASSERT_EQ(SendMaskedExport(host, 2, 8, {{0, 1}, {1, 0}}, {Triple(1), Triple(2)}, {}, false), 1);
    ASSERT_EQ(ExportMasked(host, 2, 24, image, mask), 0);
    EXPECT_EQ(host.Output(), once);
    EXPECT_EQ(LiveBlocks(), live);
    EXPECT_EQ(scratch.Files().size(), 0u);
}

// A second pass run twice writes the same file twice: the colours of the
// first run are not counted again.
TEST(MaskedExport, RepeatedSecondPassWritesTheSameFile) {
    TestHost host;
    ASSERT_EQ(SendMaskedExport(host, 2, 24, {Row24({0xFF0000, 0x00FF00})}, {}, {{255, 0}}), 1);
    std::string first = host.Output();
    host.writes.clear();
    ASSERT_EQ(host.Send(FLTMSG_SAVE), 1);
    EXPECT_EQ(host.Output(), first);
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
}

// Whichever allocation fails, its message reports FLTERR_MEMORY, and once
// the export has ended nothing stays allocated and no file is left.
TEST(MaskedExport, EveryFailedAllocationIsReportedAndFreed) {
    ScratchTempFolder scratch;
    Rows image, mask;
    for (std::uint32_t y = 0; y < 10; ++y) {
        std::vector<std::uint32_t> colors;
        for (std::uint32_t x = 0; x < 10; ++x) {
            colors.push_back(y * 10 + x);
        }
        image.push_back(Row24(colors));
        mask.push_back(std::vector<std::uint8_t>(10, static_cast<std::uint8_t>(y % 2 * 255)));
    }
    std::int64_t live = LiveBlocks();
    int total = 0;
    {
        TestHost host;
        FailAllocation(0);
        ASSERT_EQ(ExportMasked(host, 10, 24, image, mask), 0);
        total = AllocationCount();
    }
    ASSERT_GT(total, 8);
    for (int n = 1; n <= total; ++n) {
        TestHost host;
        FailAllocation(n);
        EXPECT_EQ(ExportMasked(host, 10, 24, image, mask), FLTERR_MEMORY) << n;
        FailAllocation(0);
        EXPECT_EQ(LiveBlocks(), live) << n;
        EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr) << n;
        EXPECT_EQ(scratch.Files().size(), 0u) << n;
    }
}

} // namespace
