#include "import/color_table.h"
#include "import/header_scan.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

// Scans a file and reads its colour table, as the first description does.
std::int32_t ParseTable(TestHost& host, const std::string& text) {
    host.SetInput(text);
    std::int32_t result = ScanHeader(&host.clip);
    return result != 0 ? result : ParseColorTable(&host.clip);
}

std::string ColorSection(const std::string& values, const std::vector<std::string>& lines) {
    std::string text = "\"" + values + "\",\n";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text + "\"pixels\"\n";
}

// Comments anywhere, over several lines and holding quotes, are passed
// over and do not count.
TEST(ColorTable, CommentsAreSkippedAndNotCounted) {
    TestHost host;
    ASSERT_EQ(ParseTable(host, ColorSection("1 1 2 1", {"/* one */", "  \"a c red\",", " /* two",
                                                        "\"x c green\" */ \"b c blue\","})),
              0);
    XPMIMPORTDATA* record = RecordOf(host);
    EXPECT_EQ(record->nEntries, 2);
    EXPECT_EQ(FindColor(record, "a")->nIndex, 0);
    EXPECT_EQ(FindColor(record, "b")->nIndex, 1);
    EXPECT_EQ(record->bHasNone, 0);
    EndImport(&host.clip);
}

TEST(ColorTable, FailuresOfTheColourSection) {
    struct Case {
        const char* name;
        std::string text;
        std::int32_t result;
    };
    for (const Case& c : {
             Case{"rejected string", ColorSection("1 1 2 1", {"\"a c red\",", "\"b s sym\","}),
                  FLTERR_READ},
             Case{"hex value cut by its line end",
                  ColorSection("1 1 2 1", {"\"a c red\",", "\"b c #12", "\"3456\","}), FLTERR_READ},
             // Too few strings after the rejected one: the missing strings
             // decide, as they do without a rejected one.
             Case{"rejected string, then too few",
                  ColorSection("1 1 4 1", {"\"a c red\",", "\"b s sym\","}), FLTERR_FORMAT},
         }) {
        TestHost host;
        EXPECT_EQ(ParseTable(host, c.text), c.result) << c.name;
        XPMIMPORTDATA* record = RecordOf(host);
        // The entries before the failure stay until the import ends.
        EXPECT_EQ(record->nEntries, 1) << c.name;
        EndImport(&host.clip);
    }
}

// ParseColorTable on its own, on records a whole import would not reach it
// with.
TEST(ColorTable, RecordsTheScanWouldRefuse) {
    {
        TestHost host;
        ASSERT_EQ(ParseTable(host, ColorSection("1 1 0 1", {})), 0);
        EXPECT_EQ(RecordOf(host)->nEntries, 0);
        EndImport(&host.clip);
    }
    {
        // Input that ends after two of three colour lines: fewer strings
        // than announced.
        TestHost host;
        const std::string whole =
            ColorSection("1 1 3 1", {"\"a c red\",", "\"b c red\",", "\"d c red\","});
        host.SetInput(whole.substr(0, OffsetAfter(whole, "\"b c red\",\n")));
        ASSERT_EQ(ScanHeader(&host.clip), 0);
        EXPECT_EQ(ParseColorTable(&host.clip), FLTERR_FORMAT);
        EXPECT_EQ(RecordOf(host)->nEntries, 2);
        EndImport(&host.clip);
    }
    {
        // A negative count reads no line.
        TestHost host;
        host.SetInput(ColorSection("1 1 1 1", {"\"a c red\","}));
        ASSERT_EQ(ScanHeader(&host.clip), 0);
        RecordOf(host)->nColors = -1;
        const std::size_t readsBefore = host.reads.size();
        EXPECT_EQ(ParseColorTable(&host.clip), FLTERR_READ);
        EXPECT_EQ(host.reads.size(), readsBefore + 1); // only the reader's first block
        EXPECT_EQ(RecordOf(host)->nEntries, 0);
        EndImport(&host.clip);
    }
}

TEST(ColorTable, FirstDefinitionOfACodeWins) {
    TestHost host;
    ASSERT_EQ(ParseTable(host, ColorSection("1 1 2 1", {"\"c c red\",", "\"c c blue\","})), 0);
    XPMIMPORTDATA* record = RecordOf(host);
    const XPMCOLOR* found = FindColor(record, "c");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->nIndex, 0);
    EXPECT_EQ(found->byRed, 255);
    std::vector<tagRGBTRIPLE> palette(2);
    host.clip.SetRGBPalette(palette.data());
    EXPECT_EQ(FillPalette(&host.clip), 0);
    host.clip.SetRGBPalette(nullptr);
    EXPECT_EQ(palette[0].rgbtRed, 255);
    EXPECT_EQ(palette[0].rgbtBlue, 0);
    EXPECT_EQ(palette[1].rgbtRed, 0);
    EXPECT_EQ(palette[1].rgbtBlue, 255);
    EndImport(&host.clip);
}

TEST(ColorTable, NoneFillsABlackSlot) {
    TestHost host;
    ASSERT_EQ(ParseTable(host, ColorSection("1 1 3 1", {"\"a c #102030\",", "\"b c None\",",
                                                        "\"d c #405060\","})),
              0);
    XPMIMPORTDATA* record = RecordOf(host);
    EXPECT_EQ(record->bHasNone, 1);
    EXPECT_EQ(FindColor(record, "b")->bNone, 1);
    EXPECT_EQ(FindColor(record, "a")->bNone, 0);
    std::vector<tagRGBTRIPLE> palette(3, tagRGBTRIPLE{9, 9, 9});
    host.clip.SetRGBPalette(palette.data());
    EXPECT_EQ(FillPalette(&host.clip), 0);
    host.clip.SetRGBPalette(nullptr);
    EXPECT_EQ(palette[0].rgbtRed, 0x10);
    EXPECT_EQ(palette[0].rgbtGreen, 0x20);
    EXPECT_EQ(palette[0].rgbtBlue, 0x30);
    EXPECT_EQ(palette[1].rgbtRed, 0);
    EXPECT_EQ(palette[1].rgbtGreen, 0);
    EXPECT_EQ(palette[1].rgbtBlue, 0);
    EXPECT_EQ(palette[2].rgbtBlue, 0x60);
    EndImport(&host.clip);
}

TEST(ColorTable, FillPaletteRefusesAnIndexOutsideTheColours) {
    TestHost host;
    ASSERT_EQ(ParseTable(host, ColorSection("1 1 2 1", {"\"a c red\",", "\"b c blue\","})), 0);
    RecordOf(host)->nColors = 1;
    tagRGBTRIPLE palette[1] = {};
    host.clip.SetRGBPalette(palette);
    EXPECT_EQ(FillPalette(&host.clip), FLTERR_READ);
    host.clip.SetRGBPalette(nullptr);
    EndImport(&host.clip);
}

TEST(ColorTable, RepeatedAndMissingLookups) {
    TestHost host;
    ASSERT_EQ(ParseTable(host, ColorSection("1 1 3 2", {"\"a  c red\",", "\"ab c blue\",",
                                                        "\"b  c green\","})),
              0);
    XPMIMPORTDATA* record = RecordOf(host);
    XPMCOLOR* ab = FindColor(record, "ab");
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->nIndex, 1);
    EXPECT_EQ(FindColor(record, "ab"), ab);
    EXPECT_EQ(FindColor(record, "zz"), nullptr);
    EXPECT_EQ(FindColor(record, "ab"), ab);
    // Whole codes only: neither "a" nor "a b" is "a ".
    EXPECT_EQ(FindColor(record, "a"), nullptr);
    EXPECT_EQ(FindColor(record, "a b"), nullptr);
    EXPECT_EQ(FindColor(record, "a ")->nIndex, 0);
    EndImport(&host.clip);
}

// Entries whose codes are not of the file's length (as a colour line whose
// code holds a NUL gives) are found apart from the others, and only by
// their whole code.
TEST(ColorTable, CodesOfAnotherLengthAreApart) {
    TestHost host;
    ASSERT_EQ(ParseTable(host, ColorSection("1 1 0 1", {})), 0);
    XPMIMPORTDATA* record = RecordOf(host);
    for (const char* code : {"a", "ab", "", "abc", "ab"}) {
        XPMCOLORSPEC parsed = {};
        std::strcpy(parsed.szCode, code);
        ASSERT_EQ(AddColor(record, &parsed), 1);
    }
    ASSERT_TRUE(BuildCodeIndex(&record->CodeIndex, record->pEntries, record->nEntries, 1, 1));
    EXPECT_EQ(FindColor(record, "a")->nIndex, 0);
    EXPECT_EQ(FindColor(record, "ab")->nIndex, 1);
    EXPECT_EQ(FindColor(record, "")->nIndex, 2);
    EXPECT_EQ(FindColor(record, "abc")->nIndex, 3);
    EXPECT_EQ(FindColor(record, "b"), nullptr);
    EXPECT_EQ(FindColor(record, "abd"), nullptr);
    EndImport(&host.clip);
}

// The palette index of the first of `codes` equal to `code`, or -1.
std::int32_t FirstDefinition(const std::vector<std::string>& codes, const std::string& code) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == code) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// Whatever index serves a code length, FindColor gives the first colour line
// of a code: for codes that are defined (twice, some of them), for codes
// that are not, and for codes of other lengths. Codes counted up through an alphabet, as
// writers make them, get the positional table at three characters and more;
// random codes of any byte get the slots; random codes of a few bytes either.
TEST(ColorTable, IndexAnswersAsTheChains) {
    std::mt19937 random(7);
    const std::string narrow = " .#abcXYZ019/*\x80\xff";
    std::string wide; // every byte a code may hold: all but NUL, the quote and line ends
    for (int c = 1; c < 256; ++c) {
        if (c != '\n' && c != '\r' && c != '"') {
            wide += static_cast<char>(c);
        }
    }
    enum Codes { COUNTED, RANDOM_NARROW, RANDOM_WIDE };
    for (Codes kind : {COUNTED, RANDOM_NARROW, RANDOM_WIDE}) {
        const std::string& alphabet = kind == RANDOM_WIDE ? wide : narrow;
        for (std::int32_t chars : {0, 1, 2, 3, 4, 7, 8, 9, 11}) {
            const std::int32_t colors = chars == 0 ? 3 : 300;
            std::vector<std::string> codes;
            auto randomCode = [&](std::int32_t length, const std::string& bytes) {
                std::string code;
                for (std::int32_t i = 0; i < length; ++i) {
                    code += bytes[random() % bytes.size()];
                }
                return code;
            };
            auto countedCode = [&](std::uint32_t number) {
                std::string code;
                for (std::int32_t i = 0; i < chars; ++i) {
                    code += narrow[number % narrow.size()];
                    number /= static_cast<std::uint32_t>(narrow.size());
                }
                return code;
            };
            std::vector<std::string> lines;
            for (std::int32_t i = 0; i < colors; ++i) {
                if (i > 0 && random() % 4 == 0) {
                    codes.push_back(codes[random() % codes.size()]);
                } else {
                    codes.push_back(kind == COUNTED ? countedCode(static_cast<std::uint32_t>(i))
                                                    : randomCode(chars, alphabet));
                }
                lines.push_back("\"" + codes.back() + " c #" + std::to_string(100000 + i) + "\",");
            }
            TestHost host;
            ASSERT_EQ(ParseTable(host, ColorSection("1 1 " + std::to_string(colors) + " " +
                                                        std::to_string(chars),
                                                    lines)),
                      0)
                << chars;
            XPMIMPORTDATA* record = RecordOf(host);
            if (chars >= 3 && kind != RANDOM_NARROW) {
                EXPECT_EQ(record->CodeIndex.nKind == XPMINDEX_PLACED, kind == COUNTED)
                    << kind << " " << chars;
            }
            std::vector<std::string> probes = codes;
            for (int i = 0; i < 200; ++i) {
                probes.push_back(randomCode(chars, narrow));
                probes.push_back(randomCode(chars, wide));
                probes.push_back(randomCode(static_cast<std::int32_t>(random() % 12), alphabet));
            }
            for (const std::string& probe : probes) {
                const XPMCOLOR* found = FindColor(record, probe.c_str());
                EXPECT_EQ(found != nullptr ? found->nIndex : -1, FirstDefinition(codes, probe))
                    << kind << " " << chars << " '" << probe << "'";
            }
            EndImport(&host.clip);
        }
    }
}

// The entries come in one array, with room for the section's colours, and
// the index is made after them. Whichever of these allocations fails, the
// table reports FLTERR_MEMORY, keeps the entries it had, and frees
// everything with the record.
TEST(ColorTable, EveryAllocationOfTheTableFailing) {
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) {
        lines.push_back("\"" + std::string(1, static_cast<char>('A' + i)) + " c red\",");
    }
    const std::string text = ColorSection("1 1 20 1", lines);
    const std::int64_t live = LiveBlocks();
    // A clip wide enough that the line reader's block is allocated.
    auto wide = [](TestHost& host) {
        host.clip.SetWidth(4096);
        host.clip.SetBitsPerPixel(24);
    };
    int allocations = 0;
    {
        TestHost host;
        host.SetInput(text);
        wide(host);
        ASSERT_EQ(ScanHeader(&host.clip), 0);
        FailAllocation(0);
        ASSERT_EQ(ParseColorTable(&host.clip), 0);
        allocations = AllocationCount();
        EndImport(&host.clip);
    }
    std::vector<std::int32_t> kept;
    for (int n = 1; n <= allocations; ++n) {
        TestHost host;
        host.SetInput(text);
        wide(host);
        ASSERT_EQ(ScanHeader(&host.clip), 0);
        FailAllocation(n);
        // The line reader's own failure leaves the section unread.
        EXPECT_EQ(ParseColorTable(&host.clip), n == 1 ? FLTERR_READ : FLTERR_MEMORY) << n;
        FailAllocation(0);
        kept.push_back(RecordOf(host)->nEntries);
        EndImport(&host.clip);
        EXPECT_EQ(LiveBlocks(), live) << n;
    }
    // The line reader's buffer, the entries, then the index.
    EXPECT_EQ(kept, (std::vector<std::int32_t>{0, 0, 20}));
}

} // namespace
