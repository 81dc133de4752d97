#include "import/header_values.h"

#include "import/header_scan.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace xpmflt;

namespace {

// An XPM of the given values string and rows, after a header and two colours.
std::string Xpm(const std::string& values, const std::string& rows) {
    return "/* XPM */\n/* a \"quoted\" comment */\nstatic char * a[] = {\n\"" + values +
           "\",\n\"aa c #000000\",\n\"bb c None\",\n" + rows + "};\n";
}

std::string EmptyRows(int count) {
    std::string rows;
    for (int i = 0; i < count; ++i) {
        rows += "\"\",\n";
    }
    return rows;
}

} // namespace

// The values a host reads are those the header scan reads: the same four
// numbers, and refused where the scan refuses them.
TEST(HeaderValues, AHostReadsTheValuesAsTheScanDoes) {
    const struct {
        const char* text;
        bool read;
        XPMVALUES values;
    } cases[] = {
        {"16 8 2 1", true, {16, 8, 2, 1}},
        {"  16   8  2 1 0 0 XPMEXT", true, {16, 8, 2, 1}},
        {"16 8 2 ", true, {16, 8, 2, 0}}, // the string's end stands for its quote
        {"4 x 3 1", true, {4, 0, 3, 1}},  // a word that is no number reads as 0
        {"4\t3\t2\t1", false, {4, 0, 0, 0}},
        {"4 3 2", false, {0, 0, 0, 0}}, // two blanks: no four numbers
        {"4 3 -2 1", false, {4, 3, -2, 1}},
        {"-4 3 2 1", false, {-4, 3, 2, 1}},
        {"4 3 2 12", false, {4, 3, 2, 12}},
        {"4 3 2 99999999999", false, {4, 3, 2, 0}},
        {"", false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        XPMVALUES values = {};
        EXPECT_EQ(ReadXpmValues(c.text, std::strlen(c.text), &values), c.read);
        EXPECT_EQ(values.nWidth, c.values.nWidth);
        EXPECT_EQ(values.nHeight, c.values.nHeight);
        EXPECT_EQ(values.nColors, c.values.nColors);
        EXPECT_EQ(values.nCharsPerPixel, c.values.nCharsPerPixel);

        // The scan attaches the same numbers, or refuses the file.
        TestHost host;
        host.SetInput("/* XPM */\n\"" + std::string(c.text) + "\",\n");
        const std::int32_t scanned = ScanHeader(&host.clip);
        const XPMIMPORTDATA* record = RecordOf(host);
        if (c.read) {
            ASSERT_EQ(scanned, 0);
            EXPECT_EQ(record->nWidth, c.values.nWidth);
            EXPECT_EQ(record->nHeight, c.values.nHeight);
            EXPECT_EQ(record->nColors, c.values.nColors);
            EXPECT_EQ(record->nCharsPerPixel, c.values.nCharsPerPixel);
        } else {
            EXPECT_EQ(scanned, FLTERR_FORMAT);
        }
        EndImport(&host.clip);
    }
}

// Whether the data can hold the rows its values string declares: at least a
// quote and width x characters per pixel bytes for each row after the values
// string; a file of 0 characters per pixel a quote a row and at most 1,024
// pixels a byte.
TEST(HeaderValues, RowsMustFitInTheBytesAfterTheValues) {
    const std::string rows4x2 = "\"aabbaabb\",\n\"bbaabbaa\"\n";
    const struct {
        const char* name;
        std::string text;
        std::int32_t width;
        std::int32_t height;
        bool holds;
    } cases[] = {
        {"as declared", Xpm("4 2 2 2", rows4x2), 4, 2, true},
        {"huge", Xpm("30000 30000 2 2", rows4x2), 30000, 30000, false},
        {"one row too many", Xpm("4 7 2 2", rows4x2), 4, 7, false},
        // 8 pixels at 1 byte would fit the 60-odd bytes after the values,
        // at 2 characters they do not.
        {"counted at its characters per pixel", Xpm("16 2 2 2", rows4x2), 16, 2, false},
        // The values string gives another size than the one asked about: its
        // characters per pixel are not trusted, 1 is assumed.
        {"values of another size", Xpm("9 9 2 9", rows4x2), 4, 2, true},
        {"0 characters per pixel, small", Xpm("4 2 2 0", rows4x2), 4, 2, true},
        {"0 characters per pixel, wide", Xpm("100000 2 2 0", rows4x2), 100000, 2, false},
        // A real icon of one colour: 32 x 32 pixels, 32 empty rows.
        {"0 characters per pixel, empty rows", Xpm("32 32 2 0", EmptyRows(32)), 32, 32, true},
        {"0 characters per pixel, rows missing", Xpm("32 100 2 0", EmptyRows(1)), 32, 100, false},
        // Counted from the values string's closing quote: 4 bytes hold a row
        // of 3 codes and its quote, 3 do not.
        {"one byte short", "\"3 1 1 1\"aa", 3, 1, false},
        {"exactly enough", "\"3 1 1 1\"aaa", 3, 1, true},
        // Where no quote closes it, from its line end.
        {"from the line end, short", "\"3 1 1 1\naa", 3, 1, false},
        {"from the line end", "\"3 1 1 1\naaa", 3, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.SetInput(c.text);
        host.clip.SetErrorNo(7);
        EXPECT_EQ(XpmInputHoldsRows(&host.clip, c.text.size(), c.width, c.height), c.holds);
        // The reading leaves the clip's error number as it was.
        EXPECT_EQ(host.clip.GetErrorNo(), 7);
    }
}
