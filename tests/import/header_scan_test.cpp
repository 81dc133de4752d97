#include "import/header_scan.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    EXPECT_EQ(record->nColorOffset, OffsetAfter(text, "\"16 8 2 1\",\n"));
    EXPECT_EQ(record->nPixelOffset, OffsetAfter(text, "\"# c #000000\",\n"));
    EXPECT_EQ(record->nEntries, 0);
    EXPECT_EQ(record->pLastHit, nullptr);
    EXPECT_EQ(record->bColorsParsed, 0);
    EndImport(&host.clip);
}

// Comment lines between the colour lines are not counted; any other line is,
// so an empty or indented line there is taken as the second colour line.
TEST(HeaderScan, PixelOffsetCountsNonCommentLines) {
    struct Case {
        const char* between;
        bool countsAsColorLine;
    };
    for (const Case& c :
         {Case{"/* a comment */\n", false}, Case{"\n", true}, Case{" /* indented */\n", true}}) {
        TestHost host;
        const std::string head = std::string("/* XPM */\n\"2 1 2 1\",\n\"a c red\",\n") + c.between;
        const std::string text = head + "\"b c blue\",\n\"ab\"\n};\n";
        host.SetInput(text);
        ASSERT_EQ(ScanHeader(&host.clip), 0) << c.between;
        const std::int32_t expected = c.countsAsColorLine ? static_cast<std::int32_t>(head.size())
                                                          : OffsetAfter(text, "\"b c blue\",\n");
        EXPECT_EQ(RecordOf(host)->nPixelOffset, expected) << c.between;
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
            EXPECT_EQ(record->nColorOffset, record->nPixelOffset);
        } else {
            // A values line that is refused attaches nothing.
            EXPECT_EQ(record, nullptr) << c.valuesLine;
        }
        EndImport(&host.clip);
    }
}

TEST(HeaderScan, RefusesFilesWithoutAReadableValuesLine) {
    for (const char* text : {"", "/* XPM */\n", "/* XPM */\n \"1 1 0 1\",\n",
                             "static char *x[] = {\n\t\"1 1 0 1\"\n", "\"1 1 0 1\""}) {
        TestHost host;
        host.SetInput(text);
        EXPECT_EQ(ScanHeader(&host.clip), FLTERR_FORMAT) << text;
        EXPECT_EQ(RecordOf(host), nullptr) << text;
    }
}

// The record stays attached, with both offsets 0, when the colour lines run
// out; a negative count never matches.
TEST(HeaderScan, TooFewColourLinesKeepTheRecord) {
    for (const char* text : {"\"1 1 3 1\",\n\"a c red\",\n\"b c red\",\n",
                             "\"1 1 2 1\",\n\"a c red\",\n\"b c red\"", // no final line feed
                             "\"1 1 -1 1\",\n\"a c red\",\n\"a\"\n};\n"}) {
        TestHost host;
        host.SetInput(text);
        EXPECT_EQ(ScanHeader(&host.clip), FLTERR_FORMAT) << text;
        const XPMIMPORTDATA* record = RecordOf(host);
        ASSERT_NE(record, nullptr) << text;
        EXPECT_EQ(record->nColorOffset, 0);
        EXPECT_EQ(record->nPixelOffset, 0);
        EndImport(&host.clip);
    }
}

TEST(HeaderScan, LongCommentPiecesCountAsLines) {
    TestHost host;
    // Only the comment's first piece begins with "/*"; its second piece is
    // the one colour line, so the pixels start after the comment.
    const std::string comment = "/*" + std::string(1500, '*') + "*/\n";
    const std::string text = "\"1 1 1 1\",\n" + comment + "\"a c red\",\n\"a\"\n";
    host.SetInput(text);
    ASSERT_EQ(ScanHeader(&host.clip), 0);
    EXPECT_EQ(RecordOf(host)->nPixelOffset, OffsetAfter(text, comment));
    EndImport(&host.clip);
}

TEST(HeaderScan, RecordThatCannotBeAllocated) {
    TestHost host;
    host.SetInput(Fixture("basic_16x8.xpm"));
    FailAllocation(2); // the reader's buffer, then the record
    EXPECT_EQ(ScanHeader(&host.clip), FLTERR_MEMORY);
    FailAllocation(0);
    EXPECT_EQ(RecordOf(host), nullptr);
}

} // namespace
