#include "import/header_scan.h"

#include "import/color_table.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace xpmflt;

namespace {

// The scan, then the colour section, which tells where the pixel rows begin.
std::int32_t ScanAndReadColours(TestHost& host) {
    const std::int32_t result = ScanHeader(&host.clip);
    return result != 0 ? result : ParseColorTable(&host.clip);
}

TEST(HeaderScan, UsualFile) {
    TestHost host;
    const std::string text = Fixture("basic_16x8.xpm");
    host.SetInput(text);
    ASSERT_EQ(ScanHeader(&host.clip), 0);
    const XPMIMPORTDATA* record = RecordOf(host);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->nWidth, 16);
    EXPECT_EQ(record->nHeight, 8);
    EXPECT_EQ(record->nColors, 2);
    EXPECT_EQ(record->nCharsPerPixel, 1);
    // Each section begins right after the closing quote of the string before.
    EXPECT_EQ(record->nColorOffset, OffsetAfter(text, "\"16 8 2 1\""));
    EXPECT_EQ(record->nEntries, 0);
    ASSERT_EQ(ParseColorTable(&host.clip), 0);
    EXPECT_EQ(record->nPixelOffset, OffsetAfter(text, "\"# c #000000\""));
    EndImport(&host.clip);
}

// Whatever stands between the colour strings is passed over: comments of
// any length (also holding a quote), blank lines, indentation, several
// strings on one line. The rows begin right after the second colour string.
TEST(HeaderScan, PixelOffsetFollowsTheColourStrings) {
    for (const char* between : {"/* a comment */\n", "\n", "   \t\n", " /* indented */\n",
                                "/* over\n\"x c green\",\n lines */\n", "/* a \" quote */", ", "}) {
        TestHost host;
        const std::string text = std::string("/* XPM */\n\"2 1 2 1\",\n\"a c red\",") + between +
                                 "\"b c blue\",\n\"ab\"\n};\n";
        host.SetInput(text);
        ASSERT_EQ(ScanAndReadColours(host), 0) << between;
        EXPECT_EQ(RecordOf(host)->nColorOffset, OffsetAfter(text, "\"2 1 2 1\"")) << between;
        EXPECT_EQ(RecordOf(host)->nPixelOffset, OffsetAfter(text, "\"b c blue\"")) << between;
        EndImport(&host.clip);
    }
}

struct ValuesCase {
    const char* valuesLine;
    std::int32_t result;
    std::int32_t width = 0, height = 0, colors = 0, chars = 0;
};

TEST(HeaderScan, ValuesLines) {
    const std::int32_t F = FLTERR_FORMAT;
    for (const ValuesCase& c : {
             ValuesCase{"\"16 8 0 1\",", 0, 16, 8, 0, 1},
             ValuesCase{"\"   16    8  0   1\",", 0, 16, 8, 0, 1},
             ValuesCase{"\"16\t8\t0\t1\",", F},
             ValuesCase{"\"16 8 0\",", F},               // two spaces in all
             ValuesCase{"\"16 8 0 \",", 0, 16, 8, 0, 0}, // nothing after the last space
             ValuesCase{"\"16 8 0 1 3 4 XPMEXT\",", 0, 16, 8, 0, 1},
             ValuesCase{"\"+16 8 0 -0\",", 0, 16, 8, 0, 0},
             ValuesCase{"\"16 8 0 11\",", 0, 16, 8, 0, 11},
             ValuesCase{"\"16 8 0 12\",", F},
             ValuesCase{"\"16 8 0 -1\",", F},
             ValuesCase{"\"-1 8 0 1\",", F},
             ValuesCase{"\"16 -8 0 1\",", F},
             ValuesCase{"\"4294967312 8 0 1\",", F},
             ValuesCase{"\"16 8 99999999999 1\",", F},
             ValuesCase{"\"2147483647 1 0 0\",", F}, // 24 × width overflows
             ValuesCase{"\"89478485 1 0 0\",", 0, 89478485, 1, 0, 0},
             ValuesCase{"\"89478486 1 0 0\",", F},
             ValuesCase{"\"0 0 0 0\",", 0, 0, 0, 0, 0},
             ValuesCase{"\"    \",", F},
             ValuesCase{"\"16 8 0 1 ", 0, 16, 8, 0, 1}, // no closing quote needed
         }) {
        TestHost host;
        host.SetInput(std::string("/* XPM */\nstatic char *x[] = {\n") + c.valuesLine + "\n};\n");
        EXPECT_EQ(ScanHeader(&host.clip), c.result) << c.valuesLine;
        const XPMIMPORTDATA* record = RecordOf(host);
        if (c.result == 0) {
            ASSERT_NE(record, nullptr) << c.valuesLine;
            EXPECT_EQ(record->nWidth, c.width) << c.valuesLine;
            EXPECT_EQ(record->nHeight, c.height) << c.valuesLine;
            EXPECT_EQ(record->nColors, c.colors) << c.valuesLine;
            EXPECT_EQ(record->nCharsPerPixel, c.chars) << c.valuesLine;
            // No colours: both sections start right after the values line.
            ASSERT_EQ(ParseColorTable(&host.clip), 0) << c.valuesLine;
            EXPECT_EQ(record->nColorOffset, record->nPixelOffset);
        } else {
            // A values line that is refused attaches nothing.
            EXPECT_EQ(record, nullptr) << c.valuesLine;
        }
        EndImport(&host.clip);
    }
}

// No string at all, or strings only inside comments.
TEST(HeaderScan, RefusesFilesWithoutAValuesString) {
    for (const char* text :
         {"", "/* XPM */\n", "static char *x[] = {\n};\n", "/* \"1 1 0 1\" */\n",
          "/* XPM */\n/* never closed\n\"1 1 0 1\",\n", "/* XPM *\n\"1 1 0 1\"\n"}) {
        TestHost host;
        host.SetInput(text);
        EXPECT_EQ(ScanHeader(&host.clip), FLTERR_FORMAT) << text;
        EXPECT_EQ(RecordOf(host), nullptr) << text;
    }
}

// The values string may stand anywhere: indented, on the declaration's line,
// without a line end after it.
TEST(HeaderScan, ValuesStringAnywhere) {
    for (const char* text : {" \"1 1 0 1\",\n", "static char *x[] = {\"1 1 0 1\",\n",
                             "/* XPM */ \"1 1 0 1\"", "\r\t\"1 1 0 1\"\r"}) {
        TestHost host;
        host.SetInput(text);
        ASSERT_EQ(ScanHeader(&host.clip), 0) << text;
        EXPECT_EQ(RecordOf(host)->nWidth, 1) << text;
        EXPECT_EQ(RecordOf(host)->nColorOffset, OffsetAfter(text, "0 1\"")) << text;
        EndImport(&host.clip);
    }
}

// The record stays attached, without the pixel rows' offset, when the
// colour strings run out; a colour string inside a comment does not count; a
// negative count never matches.
TEST(HeaderScan, TooFewColourStringsKeepTheRecord) {
    for (const char* text : {"\"1 1 3 1\",\n\"a c red\",\n\"b c red\",\n",
                             "\"1 1 2 1\",\n\"a c red\",\n/* \"b c red\", */\n",
                             "\"1 1 2 1\",\n\"a c red\",\n/* \"b c red\",\n",
                             "\"1 1 -1 1\",\n\"a c red\",\n\"a\"\n};\n"}) {
        TestHost host;
        host.SetInput(text);
        EXPECT_EQ(ScanAndReadColours(host), FLTERR_FORMAT) << text;
        const XPMIMPORTDATA* record = RecordOf(host);
        ASSERT_NE(record, nullptr) << text;
        EXPECT_EQ(record->nPixelOffset, 0);
        EndImport(&host.clip);
    }
}

// A comment longer than the scan's buffer is passed over whole, and so is
// the rest of a colour string longer than the buffer.
TEST(HeaderScan, LongCommentsAndStringsArePassedOver) {
    TestHost host;
    const std::string comment = "/*" + std::string(1500, '*') + "\"*/\n";
    const std::string color = "\"a c red s " + std::string(1500, 'n') + "\"";
    const std::string text = "\"1 1 1 1\",\n" + comment + color + ",\n\"a\"\n";
    host.SetInput(text);
    ASSERT_EQ(ScanAndReadColours(host), 0);
    EXPECT_EQ(RecordOf(host)->nPixelOffset, OffsetAfter(text, color));
    EndImport(&host.clip);
}

TEST(HeaderScan, RecordThatCannotBeAllocated) {
    // The scan reads through a small block inside its reader, whatever the
    // clip's size: the record is its only allocation.
    for (const std::int32_t width : {0, 4096}) {
        TestHost host;
        host.SetInput(Fixture("basic_16x8.xpm"));
        host.clip.SetWidth(width);
        host.clip.SetBitsPerPixel(24);
        FailAllocation(1);
        EXPECT_EQ(ScanHeader(&host.clip), FLTERR_MEMORY) << width;
        FailAllocation(0);
        EXPECT_EQ(RecordOf(host), nullptr) << width;
    }
}

} // namespace
