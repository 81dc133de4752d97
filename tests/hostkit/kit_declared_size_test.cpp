#include "hostkit/kit_declared_size.h"
#include "hostkit/kit_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace hostkit;

namespace {

// An XPM of the given values string and rows, after a header and two colours.
std::string Xpm(const std::string& values, const std::string& rows) {
    return "/* XPM */\n/* a \"quoted\" comment */\nstatic char * a[] = {\n\"" + values +
           "\",\n\"aa c #000000\",\n\"bb c None\",\n" + rows + "};\n";
}

} // namespace

// Whether the data can hold the rows its values string declares: at least a
// quote and width x characters per pixel bytes for each row after the values
// string; a file of 0 characters per pixel a quote a row and at most 1,024
// pixels a byte.
TEST(KitDeclaredSize, RowsMustFitInTheBytesAfterTheValues) {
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
        // The values string gives another size than the description: its
        // characters per pixel are not trusted, 1 is assumed.
        {"values of another size", Xpm("9 9 2 9", rows4x2), 4, 2, true},
        {"0 characters per pixel, small", Xpm("4 2 2 0", rows4x2), 4, 2, true},
        {"0 characters per pixel, wide", Xpm("100000 2 2 0", rows4x2), 100000, 2, false},
        // A real icon of one colour: 32 x 32 pixels, 32 empty rows.
        {"0 characters per pixel, empty rows",
         Xpm("32 32 2 0",
             [] {
                 std::string rows;
                 for (int i = 0; i < 32; ++i) {
                     rows += "\"\",\n";
                 }
                 return rows;
             }()),
         32, 32, true},
        {"0 characters per pixel, rows missing", Xpm("32 100 2 0", "\"\",\n"), 32, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KITSOURCE source;
        SourceFromMemory(&source, c.text.data(), c.text.size());
        ASSERT_EQ(SourceCheck(&source), 0);
        EXPECT_EQ(KitInputHoldsRows(&source, source.nInputSize, c.width, c.height), c.holds);
    }
}

TEST(KitDeclaredSize, CutShortIsToldWithTheSizes) {
    char text[160];
    KitCutShortText(30000, 20000, 81, text, sizeof text);
    EXPECT_STREQ(
        text, "cut short: the header declares 30000x20000 pixels, more than its 81 bytes can hold");
    char small[8];
    KitCutShortText(30000, 20000, 81, small, sizeof small);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}
