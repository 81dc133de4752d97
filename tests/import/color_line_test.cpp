#include "import/color_line.h"
#include "import/x11_color_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace xpmflt;
using namespace std::string_literals;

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
    expectRow(X11ColorCount - 1, "LightGreen", 144, 238, 144);
    std::int32_t gray46 = -1;
    for (std::int32_t i = 0; i < X11ColorCount; ++i) {
        EXPECT_STRNE(X11ColorTable[i].szName, "DebianRed");
        if (std::strcmp(X11ColorTable[i].szName, "gray46") == 0) {
            gray46 = i;
        }
    }
    ASSERT_GE(gray46, 0);
    expectRow(gray46, "gray46", 117, 117, 117);
    expectRow(gray46 + 1, "grey46", 117, 117, 117);
    expectRow(gray46 + 2, "gray47", 120, 120, 120);
    expectRow(gray46 + 3, "grey47", 120, 120, 120);
}

TEST(ColorLine, HexPairToByte) {
    std::uint8_t value = 0;
    EXPECT_EQ(HexPairToByte(&value, 'F', 'f'), 1);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(HexPairToByte(&value, '0', '9'), 1);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(HexPairToByte(&value, 'a', 'B'), 1);
    EXPECT_EQ(value, 0xAB);
    for (const char* bad : {"0g", "g0", "0\"", " 0",
                            "\0"
                            "0"}) {
        EXPECT_EQ(HexPairToByte(&value, bad[0], bad[1]), 0) << bad;
    }
}

TEST(ColorLine, LookupColorNameIgnoresCaseAndKeepsTableOrder) {
    struct Case {
        const char* name;
        int found, r = 0, g = 0, b = 0;
    };
    for (const Case& c :
         {Case{"red", 1, 255, 0, 0}, Case{"Red", 1, 255, 0, 0}, Case{"LIGHTBLUE", 1, 173, 216, 230},
          Case{"light blue", 1, 173, 216, 230}, Case{"gray100", 1, 255, 255, 255},
          Case{"Gray40", 1, 102, 102, 102}, Case{"lightblue ", 0}, Case{"", 0},
          Case{"DebianRed", 0}, Case{"None", 0},
          // The longest name, a name as long that is none, and longer ones
          // that start with it: 28 bytes, all a slot holds of a name, and 40.
          Case{"LIGHT GOLDENROD YELLOW", 1, 250, 250, 210}, Case{"light goldenrod yellox", 0},
          Case{"light goldenrod yellow light", 0},
          Case{"lightgoldenrodyellowlightgoldenrodyellow", 0},
          // Only the letters fold: octal 322 is 'R' with the top bit set,
          // octal 20 is '0' with bit 5 clear.
          Case{"\322ed", 0}, Case{"gray1\020", 0}, Case{"red\377", 0}}) {
        XPMCOLORSPEC parsed = {};
        parsed.byRed = 1;
        EXPECT_EQ(LookupColorNameOf(c.name, std::strlen(c.name), &parsed), c.found) << c.name;
        if (c.found != 0) {
            EXPECT_EQ(parsed.byRed, c.r) << c.name;
            EXPECT_EQ(parsed.byGreen, c.g) << c.name;
            EXPECT_EQ(parsed.byBlue, c.b) << c.name;
        } else {
            EXPECT_EQ(parsed.byRed, 1) << c.name; // nothing changed
        }
    }
}

// A name given by its length is read no further: each text is copied to a
// buffer of exactly that many bytes, which a sanitizer checks.
TEST(ColorLine, LookupColorNameOfReadsOnlyItsLength) {
    struct Case {
        const char* text;
        std::size_t length;
        int found, r = 0, g = 0, b = 0;
    };
    for (const Case& c : {Case{"redx", 3, 1, 255, 0, 0}, Case{"redx", 4, 0},
                          Case{"white smoke", 5, 1, 255, 255, 255},
                          Case{"light goldenrod yellowish", 22, 1, 250, 250, 210},
                          Case{"light goldenrod yellowish", 23, 0}, Case{"red", 0, 0}}) {
        const std::vector<char> name(c.text, c.text + c.length);
        XPMCOLORSPEC parsed = {};
        EXPECT_EQ(LookupColorNameOf(name.data(), name.size(), &parsed), c.found)
            << c.text << " " << c.length;
        EXPECT_EQ(parsed.byRed, c.r) << c.text;
        EXPECT_EQ(parsed.byGreen, c.g) << c.text;
        EXPECT_EQ(parsed.byBlue, c.b) << c.text;
    }
}

// Every name of the table, in lower and in upper case, finds the colour of
// the first row with that name, as a walk through the table in order would;
// names one character off find nothing that such a walk would not find.
TEST(ColorLine, LookupColorNameFindsEveryNameAsTheTableOrderDecides) {
    auto folded = [](std::string text, bool upper) {
        for (char& c : text) {
            c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    auto firstRow = [&](const std::string& name) -> const X11COLORENTRY* {
        for (std::int32_t i = 0; i < X11ColorCount; ++i) {
            if (folded(X11ColorTable[i].szName, false) == folded(name, false)) {
                return &X11ColorTable[i];
            }
        }
        return nullptr;
    };
    // The name table stays at most half full, so that every probe ends; it
    // holds each lower-case name once, none longer than the longest.
    std::uint32_t used = 0;
    std::size_t longest = 0;
    for (const X11COLORNAMESLOT& slot : X11ColorNameSlots) {
        used += slot.nLength != 0 ? 1 : 0;
    }
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < X11ColorCount; ++i) {
        names.push_back(folded(X11ColorTable[i].szName, false));
        longest = std::max(longest, names.back().size());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(used,
              static_cast<std::uint32_t>(std::unique(names.begin(), names.end()) - names.begin()));
    EXPECT_LE(used, X11_COLOR_NAME_SLOTS / 2);
    EXPECT_EQ(longest, X11_COLOR_NAME_LONGEST);
    for (std::int32_t i = 0; i < X11ColorCount; ++i) {
        const std::string name = X11ColorTable[i].szName;
        for (const std::string& probe :
             {folded(name, false), folded(name, true), name + "x", name.substr(1)}) {
            const X11COLORENTRY* expected = firstRow(probe);
            XPMCOLORSPEC parsed = {};
            ASSERT_EQ(LookupColorNameOf(probe.data(), probe.size(), &parsed),
                      expected != nullptr ? 1 : 0)
                << probe;
            if (expected != nullptr) {
                EXPECT_EQ(parsed.byRed, expected->byRed) << probe;
                EXPECT_EQ(parsed.byGreen, expected->byGreen) << probe;
                EXPECT_EQ(parsed.byBlue, expected->byBlue) << probe;
            }
        }
    }
}

// Names one byte off a name of the table, or two at either end, whose probes
// pass that name's slot are no colour: every byte of the name, the first and
// the last included, tells the two apart.
TEST(ColorLine, LookupColorNameTellsApartTheNamesOfOneProbeRun) {
    auto homeSlot = [](const std::string& name) {
        return X11ColorNameHomeSlot(X11ColorNameHashOf(name.data(), name.size()));
    };
    std::set<std::string> names;
    for (const X11COLORNAMESLOT& slot : X11ColorNameSlots) {
        names.insert(slot.szFolded);
    }
    // Any byte but NUL may be in a name; the twins' bytes are their own lower
    // case, so that their hash is that of their bytes.
    std::string anyBytes;
    for (int c = 1; c < 256; ++c) {
        if (std::isupper(c) == 0) {
            anyBytes += static_cast<char>(c);
        }
    }
    const std::string nameBytes = " 0123456789abcdefghijklmnopqrstuvwxyz";
    std::int32_t firstOff = 0;
    std::int32_t lastOff = 0;
    for (std::uint32_t at = 0; at < X11_COLOR_NAME_SLOTS; ++at) {
        if (X11ColorNameSlots[at].nLength == 0) {
            continue;
        }
        // The probes that start in the run of used slots up to `at` pass it.
        std::uint32_t run = at;
        while (X11ColorNameSlots[(run - 1) % X11_COLOR_NAME_SLOTS].nLength != 0) {
            run = (run - 1) % X11_COLOR_NAME_SLOTS;
        }
        const std::string name = X11ColorNameSlots[at].szFolded;
        auto expectNone = [&](const std::string& twin) {
            if ((homeSlot(twin) - run) % X11_COLOR_NAME_SLOTS > (at - run) % X11_COLOR_NAME_SLOTS ||
                names.count(twin) != 0) {
                return;
            }
            firstOff += twin.front() != name.front() ? 1 : 0;
            lastOff += twin.back() != name.back() ? 1 : 0;
            XPMCOLORSPEC parsed = {};
            EXPECT_EQ(LookupColorNameOf(twin.data(), twin.size(), &parsed), 0)
                << name << " / " << twin;
        };
        std::string twin = name;
        for (std::size_t i = 0; i < name.size(); ++i, twin = name) {
            for (char c : anyBytes) {
                twin[i] = c;
                expectNone(twin);
            }
        }
        // Two bytes changed at either end, whose probes pass the slot more
        // often than those of one byte do.
        for (char c : nameBytes) {
            for (char d : nameBytes) {
                twin = name;
                twin[name.size() - 2] = c;
                twin[name.size() - 1] = d;
                expectNone(twin);
                twin = name;
                twin[0] = c;
                twin[1] = d;
                expectNone(twin);
            }
        }
    }
    EXPECT_GT(firstOff, 0);
    EXPECT_GT(lastOff, 0);
}

struct LineCase {
    const char* line;
    std::int32_t chars;
    std::int32_t accepted;
    const char* code = "";
    int r = 0, g = 0, b = 0, none = 0;
};

// Each line is parsed from exactly its bytes, without a NUL after them, so
// that reading past them is caught; what the parse leaves is zeroed.
void ExpectLine(const LineCase& c) {
    const std::vector<char> text(c.line, c.line + std::strlen(c.line));
    XPMCOLORSPEC parsed = {};
    parsed.byRed = 7;
    EXPECT_EQ(ParseColorLine(text.data(), static_cast<std::int32_t>(text.size()), c.chars, &parsed),
              c.accepted)
        << c.line;
    if (c.accepted == 0) {
        return;
    }
    EXPECT_STREQ(parsed.szCode, c.code) << c.line;
    EXPECT_EQ(parsed.byRed, c.r) << c.line;
    EXPECT_EQ(parsed.byGreen, c.g) << c.line;
    EXPECT_EQ(parsed.byBlue, c.b) << c.line;
    EXPECT_EQ(parsed.bNone, c.none) << c.line;
}

TEST(ColorLine, HexadecimalColours) {
    for (const LineCase& c : {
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

TEST(ColorLine, NamesAndNone) {
    for (const LineCase& c : {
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
TEST(ColorLine, KeysAreWords) {
    for (const LineCase& c : {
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

// Lines as the string reader hands them over: the text may end at its last
// code or value byte, or go on after the closing quote.
TEST(ColorLine, TextEndsWhereTheStringDoes) {
    for (const LineCase& c : {
             LineCase{"\"a c #FF8000", 1, 1, "a", 255, 128, 0, 0},
             LineCase{"\"ab\tc\t#00ff7f\"", 2, 1, "ab", 0, 255, 127, 0},
             LineCase{"\"abcc #010203  \" junk", 3, 1, "abc", 1, 2, 3, 0},
             LineCase{"\" \" c #0A0B0C\r\n", 2, 1, " \"", 10, 11, 12, 0},
             LineCase{"\"a c red\"green", 1, 1, "a", 255, 0, 0, 0},
             LineCase{"\"a g4 #fff\" junk", 1, 1, "a", 255, 255, 255, 0},
             LineCase{"\"ab c None", 2, 1, "ab", 0, 0, 0, 1},
             LineCase{"\"a m NONE\"", 1, 1, "a", 0, 0, 0, 1},
             LineCase{"\"a c light blue", 1, 1, "a", 173, 216, 230, 0},
             LineCase{"\"ab\tg\tLightBlue  ", 2, 1, "ab", 173, 216, 230, 0},
             LineCase{"\"a c m", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a c", 1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a c #12345", 1, 0},
             LineCase{"\"a", 2, 0},
             LineCase{"\"", 0, 0},
             LineCase{"/*a c #FF8000*/", 1, 0},
             // Six characters after "#" that are not all digits: the digits
             // before the first other byte decide.
             LineCase{"\"a c #abcxyz", 1, 1, "a", 0xAA, 0xBB, 0xCC, 0},
             LineCase{"\"a c #abcxyz\"", 1, 1, "a", 0xAA, 0xBB, 0xCC, 0},
             LineCase{"\"a c #FF800x\"", 1, 0},
             LineCase{"\"a c #FF8000x\"", 1, 1, "a", 255, 128, 0, 0},
             LineCase{"\"a c #FF80001\"", 1, 0},
             // Names of 16 bytes and more, whose second half the lookup
             // compares, at the end of the text and before its quote.
             LineCase{"\"a c MediumAquamarine", 1, 1, "a", 102, 205, 170, 0},
             LineCase{"\"a c LightGoldenrodYellow\"", 1, 1, "a", 250, 250, 210, 0},
             LineCase{"\"a c MediumSpringGreen", 1, 1, "a", 0, 250, 154, 0},
             LineCase{"\"a c lightgoldenrodyellowx", 1, 1, "a", 0, 0, 0, 0},
             // A value of many words is no name, however long; the digits of
             // a long "#" value are counted whole.
             LineCase{"\"a c light blue light blue light blue light blue light blue light blue\"",
                      1, 1, "a", 0, 0, 0, 0},
             LineCase{"\"a c "
                      "#FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"",
                      1, 0},
             LineCase{
                 "\"a c #FFF light blue light blue light blue light blue light blue light blue\"",
                 1, 1, "a", 255, 255, 255, 0},
         }) {
        ExpectLine(c);
    }
}

// A NUL ends the text like a quote: in the code the line is cut short, after
// it the words end.
TEST(ColorLine, NulEndsTheText) {
    struct NulCase {
        std::string text;
        std::int32_t chars;
        std::int32_t accepted;
        int r;
    };
    for (const NulCase& c : {
             NulCase{"\"a c red\0 m white"s, 1, 1, 255},
             NulCase{"\"a c #FF0000\0"s, 1, 1, 255},
             NulCase{"\"a\0 c red"s, 2, 0, 0},
             NulCase{"\"a \0c red"s, 1, 0, 0},
         }) {
        const std::vector<char> text(c.text.begin(), c.text.end());
        XPMCOLORSPEC parsed = {};
        ASSERT_EQ(
            ParseColorLine(text.data(), static_cast<std::int32_t>(text.size()), c.chars, &parsed),
            c.accepted)
            << c.text;
        EXPECT_EQ(parsed.byRed, c.r) << c.text;
    }
}

} // namespace
