/*
 * Checks the reading of XPM colour lines from the bottom up: the X11 name table, the conversion of
 * two hex digits, the lookup of one name, and then whole lines. The line tests are tables of
 * LineCase rows that ExpectLine runs through ParseColorLine, comparing the result code and, for
 * accepted lines, the code characters, the colour and the transparency flag. Each case starts from
 * a zeroed XPMCOLORSPEC, so no test depends on another or on the order they run in.
 */
#include "import/color_spec.h"
#include "import/x11_color_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(X11ColorTable, HoldsTheClassicDatabaseInFileOrder) {
    ASSERT_EQ(X11ColorCount, 752);
    auto expectRow = [](std::int32_t i, const char* name, int r, int g, int b) {
        EXPECT_STREQ(X11ColorTable[i].szName, name) << i;
        EXPECT_EQ(X11ColorTable[i].byRed, r) << name;
        EXPECT_EQ(X11ColorTable[i].byGreen, g) << name;
        EXPECT_EQ(X11ColorTable[i].byBlue, b) << name;
    };
    expectRow(0, "snow", 255, 250, 250);
    // The last row is checked along with the count and the first row, so a row lost in one place
    // and added in another still shows up as a shift.
    expectRow(X11ColorCount - 1, "LightGreen", 144, 238, 144);
    std::int32_t gray46 = -1;
    // The scan is exact in case, and the position it finds anchors the four rows below: gray and
    // grey spellings alternate, and each pair shares one value. The values are percentages of 255
    // rounded to the nearest: 46% is 117.3, so 117, and 47% is 119.85, so 120.
    for (std::int32_t i = 0; i < X11ColorCount; ++i) {
        EXPECT_STRNE(X11ColorTable[i].szName, "DebianRed");
        if (std::strcmp(X11ColorTable[i].szName, "gray46") == 0) {
            gray46 = i;
        }
    }
    // Must stop the test here, as an index of -1 would make the next checks read before the table.
    ASSERT_GE(gray46, 0);
    expectRow(gray46, "gray46", 117, 117, 117);
    expectRow(gray46 + 1, "grey46", 117, 117, 117);
    expectRow(gray46 + 2, "gray47", 120, 120, 120);
    expectRow(gray46 + 3, "grey47", 120, 120, 120);
}

TEST(ColorSpec, HexPairToByte) {
    std::uint8_t value = 0;
    EXPECT_EQ(HexPairToByte(&value, 'F', 'f'), 1);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(HexPairToByte(&value, '0', '9'), 1);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(HexPairToByte(&value, 'a', 'B'), 1);
    EXPECT_EQ(value, 0xAB);
    // A bad digit in either position fails the pair, and so do the bytes that end a value early: a
    // quote, a blank or NUL. The last text is split in two literals because "\00" would be read as
    // one octal escape, leaving no '0' in second place.
    for (const char* bad : {"0g", "g0", "0\"", " 0",
                            "\0"
                            "0"}) {
        EXPECT_EQ(HexPairToByte(&value, bad[0], bad[1]), 0) << bad;
    }
}

TEST(ColorSpec, LookupColorNameIgnoresCaseAndKeepsTableOrder) {
    struct Case {
        const char* name;
        int found, r = 0, g = 0, b = 0;
    };
    // The lookup takes the name as it stands: "light blue" matches with its inner blank, but
    // "lightblue " with a trailing one does not. "None" is no colour here; it is the line parse
    // that turns it into bNone.
    for (const Case& c :
         {Case{"red", 1, 255, 0, 0}, Case{"Red", 1, 255, 0, 0}, Case{"LIGHTBLUE", 1, 173, 216, 230},
          Case{"light blue", 1, 173, 216, 230}, Case{"gray100", 1, 255, 255, 255},
          Case{"Gray40", 1, 102, 102, 102}, Case{"lightblue ", 0}, Case{"", 0},
          Case{"DebianRed", 0}, Case{"None", 0}}) {
        XPMCOLORSPEC parsed = {};
        // A mark that no expected colour in the list has as its red, so a failed lookup that
        // writes to the result is noticed.
        parsed.byRed = 1;
        EXPECT_EQ(LookupColorName(c.name, &parsed), c.found) << c.name;
        if (c.found != 0) {
            EXPECT_EQ(parsed.byRed, c.r) << c.name;
            EXPECT_EQ(parsed.byGreen, c.g) << c.name;
            EXPECT_EQ(parsed.byBlue, c.b) << c.name;
        } else {
            EXPECT_EQ(parsed.byRed, 1) << c.name; // nothing changed
        }
    }
}

// One line and its expected outcome; chars is how many characters after the opening quote form the
// code. The defaults let a rejected line leave out the rest.
struct LineCase {
    const char* line;
    std::int32_t chars;
    std::int32_t accepted;
    const char* code = "";
    int r = 0, g = 0, b = 0, none = 0;
};

// Each line is parsed from a copy, as the parse may rewrite it.
void ExpectLine(const LineCase& c) {
    std::string copy = c.line;
    XPMCOLORSPEC parsed = {};
    EXPECT_EQ(ParseColorLine(&copy[0], c.chars, &parsed), c.accepted) << c.line;
    // For a rejected line only the return value counts; what the parse left in the result is not
    // checked.
    if (c.accepted == 0) {
        return;
    }
    EXPECT_STREQ(parsed.szCode, c.code) << c.line;
    EXPECT_EQ(parsed.byRed, c.r) << c.line;
    EXPECT_EQ(parsed.byGreen, c.g) << c.line;
    EXPECT_EQ(parsed.byBlue, c.b) << c.line;
    EXPECT_EQ(parsed.bNone, c.none) << c.line;
}

TEST(ColorSpec, HexadecimalColours) {
    for (const LineCase& c : {
             // Three, six, nine or twelve digits are accepted, split evenly over red, green and
             // blue. One digit per channel is doubled, so #1a9 gives 0x11, 0xAA, 0x99; of longer
             // channels the first two digits count, so #123456789 splits into 123, 456, 789 and
             // gives 0x12, 0x45, 0x78. Any other count rejects the whole line.
             LineCase{"\"a c #FF0000\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a c #ff0000\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a c %ff0000\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a c #FFF\",\n", 1, 1, "a", 255, 255, 255, 0},
             LineCase{"\"a c #1a9\",\n", 1, 1, "a", 0x11, 0xAA, 0x99, 0},
             LineCase{"\"a c #FFFF00000000\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a c #A527A527A527\",\n", 1, 1, "a", 165, 165, 165, 0},
             LineCase{"\"a c #123456789\",\n", 1, 1, "a", 0x12, 0x45, 0x78, 0},
             LineCase{"\"a c #00FF00 m white\",\n", 1, 1, "a", 0, 255, 0, 0},
             LineCase{"\"a c #FFFF\",\n", 1, 0},
             LineCase{"\"a c #12345\",\n", 1, 0},
             LineCase{"\"a c #1234567\",\n", 1, 0},
             LineCase{"\"a c #\",\n", 1, 0},
             LineCase{"\"a c #GG0000\",\n", 1, 0},
             LineCase{"\"a c #FFFFFFFFFFFFF\",\n", 1, 0},
         }) {
        ExpectLine(c);
    }
}

TEST(ColorSpec, NamesAndNone) {
    for (const LineCase& c : {
             // Unlike a malformed hex value, an unknown or empty name keeps the line and gives
             // black. Runs of blanks and tabs inside a name count as one blank, and None must be
             // the whole value: "Nonesuch" is just an unknown name, so bNone stays 0.
             LineCase{"\"a c red\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a c Red\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a c LightBlue\",\n", 1, 1, "a", 173, 216, 230, 0},
             LineCase{"\"a c light blue\",\n", 1, 1, "a", 173, 216, 230, 0},
             LineCase{"\"a c light  \t blue\",\n", 1, 1, "a", 173, 216, 230, 0},
             LineCase{"\"a c Gray40\",\n", 1, 1, "a", 102, 102, 102, 0},
             LineCase{"\"a c no such colour\",\n", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a c None\",\n", 1, 1, "a", 0, 0, 0, 1},
             LineCase{"\"a c none\",\n", 1, 1, "a", 0, 0, 0, 1},
             LineCase{"\"a c NONE\",\n", 1, 1, "a", 0, 0, 0, 1},
             LineCase{"\"a c None s None\",\n", 1, 1, "a", 0, 0, 0, 1},
             LineCase{"\"a s mask c None\",\n", 1, 1, "a", 0, 0, 0, 1},
             LineCase{"\"a c Nonesuch\",\n", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a c \",\n", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a c\",\n", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a c red\n", 1, 1, "a", 255, 0, 0, 0},   // no closing quote
             LineCase{"\"a c red\r\n", 1, 1, "a", 255, 0, 0, 0}, // nor with CR LF
         }) {
        ExpectLine(c);
    }
}

// The first of c, g, g4 and m that the line holds gives the colour, wherever
// it stands; s ends a value but never gives one.
TEST(ColorSpec, KeysAreWords) {
    for (const LineCase& c : {
             // Rank beats position: with m, g4 and g present, g wins and gives 128. A key word
             // can't be a value, so "c m" leaves c empty and gives black. The code is cut by count
             // before keys are sought: with three characters, "a c blue" has the code "a c" and no
             // key left, so it fails. Eleven code characters are the most accepted, and a negative
             // count is refused.
             LineCase{"\"a c red m white\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a\tc red\tm white\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a m white c red\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a m white g4 #C0C0C0 g #808080\",\n", 1, 1, "a", 128, 128, 128, 0},
             LineCase{"\"a g4 #C0C0C0\",\n", 1, 1, "a", 192, 192, 192, 0},
             LineCase{"\"a m black s background\",\n", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a m white\",\n", 1, 1, "a", 255, 255, 255, 0},
             LineCase{"\"a c red c blue\",\n", 1, 1, "a", 255, 0, 0, 0},
             // One key and one word are the common line; a key as the word,
             // or a further key after it, leaves it to the general rules.
             LineCase{"\"a c #FF0000 \t \",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a g red c blue\",\n", 1, 1, "a", 0, 0, 255, 0},
             LineCase{"\"a c m\",\n", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a m c red\",\n", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a s symbol\",\n", 1, 0},
             LineCase{"\"a x red\",\n", 1, 0},
             LineCase{"\"a C red\",\n", 1, 0},
             LineCase{"\"a cc red\",\n", 1, 0},
             LineCase{"\"a\",\n", 1, 0},
             // The code may hold blanks and quotes; a key straight after it
             // is still a word of its own.
             LineCase{"\"  c #000000\",\n", 1, 1, " ", 0, 0, 0, 0},
             LineCase{"\"a c red\",\n", 2, 1, "a ", 255, 0, 0, 0},
             LineCase{"\"\"\" c blue\",\n", 2, 1, "\"\"", 0, 0, 255, 0},
             LineCase{"\"abc c blue\",\n", 3, 1, "abc", 0, 0, 255, 0},
             LineCase{"\"ab c blue\",\n", 3, 1, "ab ", 0, 0, 255, 0},
             LineCase{"\"a c blue\",\n", 3, 0}, // the code takes the key
             LineCase{"\"a", 3, 0},             // the line ends inside the code
             LineCase{"\" c red\",\n", 0, 1, "", 255, 0, 0, 0},
             LineCase{" \"a c red\",\n", 1, 0}, // no quote in column 1
             LineCase{"\"abcdefghijkl c red\",\n", 12, 0},
             LineCase{"\"abcdefghijk c red\",\n", 11, 1, "abcdefghijk", 255, 0, 0, 0},
             LineCase{"\"a c red\",\n", -1, 0},
         }) {
        ExpectLine(c);
    }
}

} // namespace
