#include "export/export_colors.h"

#include "export_test_util.h"
#include "failing_heap.h"
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace xpmflt;

namespace {

std::int32_t Add(XPMEXPORTDATA* record, std::uint32_t color) {
    return RegisterExportColor(record, color);
}

// Whether the colour is registered.
bool Registered(const XPMEXPORTDATA* record, std::uint32_t color) {
    return IsExportColorRegistered(record->ColorIndex, color);
}

// The code that the rows get for a colour, once the colour lines are
// written; empty for a colour that has none.
std::string CodeFor(const XPMEXPORTDATA* record, std::uint32_t color) {
    const std::uint32_t code = FindExportColorCode(record->ColorIndex, color);
    return code != 0 ? std::string(reinterpret_cast<const char*>(&code),
                                   static_cast<std::size_t>(record->nCharsPerPixel))
                     : std::string();
}

// The colours in the order of their codes, worked out from the rule: bucket
// by bucket, and within a bucket in the order of first registration.
std::vector<std::uint32_t> CodeOrder(const std::vector<std::uint32_t>& firstRegistered) {
    std::vector<std::uint32_t> ordered = firstRegistered;
    std::stable_sort(ordered.begin(), ordered.end(), [](std::uint32_t a, std::uint32_t b) {
        return ExportColorBucket(a) < ExportColorBucket(b);
    });
    return ordered;
}

TEST(ExportColors, AlphabetHas92CharactersWithoutQuoteOrBackslash) {
    EXPECT_EQ(std::strlen(PixelCodeAlphabet), 92u);
    EXPECT_EQ(PixelCodeAlphabet[0], ' ');
    EXPECT_EQ(PixelCodeAlphabet[1], '.');
    EXPECT_EQ(PixelCodeAlphabet[91], '`');
    EXPECT_EQ(std::strchr(PixelCodeAlphabet, '"'), nullptr);
    EXPECT_EQ(std::strchr(PixelCodeAlphabet, '\\'), nullptr);
    EXPECT_EQ(std::string(PixelCodeAlphabet), kAlphabet);
}

TEST(ExportColors, BucketIsTheLow12BitsOfTheProduct) {
    EXPECT_EQ(ExportColorBucket(0xFF0000), 0);
    EXPECT_EQ(ExportColorBucket(0x00FF00), 0);
    EXPECT_EQ(ExportColorBucket(0xFFFFFF), 767);
    EXPECT_EQ(ExportColorBucket(0x010102), 2);
    EXPECT_EQ(ExportColorBucket(0x102030), (16 * 32 * 48) & 4095);
}

// Red, green, red, blue: three nodes in bucket 0 in order of first
// registration, coded blank, "." and "+".
TEST(ExportColors, RegistersEachColourOnceInOrderOfFirstAppearance) {
    Record record = NewRecord();
    for (std::uint32_t color : {0xFF0000u, 0x00FF00u, 0xFF0000u, 0x0000FFu}) {
        ASSERT_EQ(Add(record.get(), color), 0);
    }
    EXPECT_EQ(record->nColors, 3);

    TestHost host;
    record->nCharsPerPixel = CharsPerPixel(record->nColors);
    ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0);
    EXPECT_EQ(host.writes, (std::vector<std::string>{"\"  c #ff0000\",\n", "\". c #00ff00\",\n",
                                                     "\"+ c #0000ff\",\n"}));
    EXPECT_EQ(CodeFor(record.get(), 0x00FF00), ".");
    EXPECT_FALSE(Registered(record.get(), 0x00FF01));
    EXPECT_EQ(CodeFor(record.get(), 0x00FF01), "");
}

TEST(ExportColors, CharsPerPixelGrowsAtPowersOf92) {
    struct Case {
        std::int32_t count, chars;
    } cases[] = {{0, 1},        {1, 1},        {92, 1},        {93, 2},       {8464, 2},
                 {8465, 3},     {778688, 3},   {778689, 4},    {16777216, 4}, {16777217, 4},
                 {71639296, 4}, {71639297, 5}, {INT32_MAX, 5}, {-1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CharsPerPixel(c.count), c.chars) << c.count;
    }
}

// 8464 colours of bucket 0 take every 2-character code, from two blanks up
// to two backquotes, in order.
TEST(ExportColors, TwoCharacterCodesCountInBase92) {
    Record record = NewRecord();
    for (std::uint32_t n = 0; n < 8464; ++n) {
        ASSERT_EQ(Add(record.get(), n), 0); // red 0: bucket 0
    }
    record->nCharsPerPixel = CharsPerPixel(record->nColors);
    ASSERT_EQ(record->nCharsPerPixel, 2);
    TestHost host;
    ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0);
    ASSERT_EQ(host.writes.size(), 8464u);
    EXPECT_EQ(host.writes[0], "\"   c #000000\",\n");
    EXPECT_EQ(host.writes[1], "\" . c #000001\",\n");
    EXPECT_EQ(host.writes[92], "\".  c #00005c\",\n");
    EXPECT_EQ(host.writes[8463], "\"`` c #00210f\",\n");
    for (std::uint32_t n = 0; n < 8464; ++n) {
        ASSERT_EQ(CodeFor(record.get(), n), CodeOf(n, 2)) << n;
    }
}

TEST(ExportColors, CodesFollowBucketOrderNotRegistrationOrder) {
    Record record = NewRecord();
    for (std::uint32_t color : {0xFFFFFFu, 0x010102u, 0x000000u}) {
        ASSERT_EQ(Add(record.get(), color), 0);
    }
    record->nCharsPerPixel = 1;
    TestHost host;
    ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0);
    EXPECT_EQ(host.Output(), "\"  c #000000\",\n\". c #010102\",\n\"+ c #ffffff\",\n");
}

// The rows find the codes of an image of at most 256 colours in the table of
// slots, of more colours or of colours that no multiplier keeps apart in the
// leaves; both give each colour the code of its colour line, and nothing for
// a colour that is not registered.
TEST(ExportColors, RowsFindTheCodesInTheTableOrTheLeaves) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> colors;
        bool table;
    } cases[] = {
        {"256 colours", DistinctColours(256), true},
        {"257 colours", DistinctColours(257), false},
        {"colours that share a slot under every multiplier", ColoursSharingASlot(), false}};
    for (const Case& c : cases) {
        Record record = NewRecord();
        for (std::uint32_t color : c.colors) {
            ASSERT_EQ(Add(record.get(), color), 0) << c.name;
        }
        ASSERT_EQ(record->nColors, static_cast<std::int32_t>(c.colors.size())) << c.name;
        record->nCharsPerPixel = CharsPerPixel(record->nColors);
        TestHost host;
        ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0) << c.name;
        const EXPORTCOLORINDEX& index = record->ColorIndex;
        EXPECT_EQ(index.pHashSlots != nullptr, c.table) << c.name;
        const std::vector<std::uint32_t> ordered = CodeOrder(c.colors);
        for (std::size_t n = 0; n < ordered.size(); ++n) {
            const std::string code = CodeOf(static_cast<std::int64_t>(n), record->nCharsPerPixel);
            ASSERT_EQ(CodeFor(record.get(), ordered[n]), code) << c.name << " " << n;
            if (c.table) {
                std::uint32_t hashed =
                    FindHashedColorCode(index.pHashSlots, index.nHashMultiplier, ordered[n]);
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(&hashed), code.size()), code)
                    << c.name << " " << n;
            }
        }
        for (std::uint32_t color = 0; color < 0x1000000; color += 4099) {
            if (std::find(c.colors.begin(), c.colors.end(), color) == c.colors.end()) {
                ASSERT_EQ(CodeFor(record.get(), color), "") << c.name << " " << color;
                if (c.table) {
                    ASSERT_EQ(FindHashedColorCode(index.pHashSlots, index.nHashMultiplier, color),
                              0u)
                        << c.name << " " << color;
                }
            }
        }
    }
}

// The steps need not come in their order: a colour registered after the
// codes drops them, and the colour lines, or a row, given them again with
// the new colour among them; codes of another length are given anew.
TEST(ExportColors, EveryOrderOfTheStepsGivesTheCodesOfTheColoursThen) {
    const std::vector<std::uint32_t> first = DistinctColours(200);
    for (const bool table : {true, false}) {
        Record record = NewRecord();
        std::vector<std::uint32_t> colors = table ? first : DistinctColours(300);
        for (std::uint32_t color : colors) {
            ASSERT_EQ(Add(record.get(), color), 0);
        }
        record->nCharsPerPixel = 2;
        ASSERT_EQ(AssignExportCodes(record.get()), 0);
        ASSERT_EQ(CodeFor(record.get(), 0xABCDEF), "");
        ASSERT_EQ(Add(record.get(), 0xABCDEF), 0);
        colors.push_back(0xABCDEF);
        EXPECT_EQ(CodeFor(record.get(), 0xABCDEF), "");
        TestHost host;
        ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0);
        ASSERT_EQ(host.writes.size(), colors.size());
        std::vector<std::uint32_t> ordered = CodeOrder(colors);
        for (std::size_t n = 0; n < ordered.size(); ++n) {
            ASSERT_EQ(CodeFor(record.get(), ordered[n]),
                      CodeOf(static_cast<std::int64_t>(n), record->nCharsPerPixel))
                << table << " " << n;
        }
        // The lines again, after the codes, with codes of three characters.
        record->nCharsPerPixel = 3;
        TestHost again;
        ASSERT_EQ(WriteColorLines(record.get(), &again.clip), 0);
        ASSERT_EQ(again.writes.size(), colors.size());
        EXPECT_EQ(again.writes[0], "\"" + CodeOf(0, 3) + " c " + Hex(ordered[0]) + "\",\n");
        EXPECT_EQ(CodeFor(record.get(), ordered.back()),
                  CodeOf(static_cast<std::int64_t>(ordered.size() - 1), 3));
    }
}

TEST(ExportColors, EmptyRegistryWritesNothing) {
    Record record = NewRecord();
    record->nCharsPerPixel = 1;
    TestHost host;
    EXPECT_EQ(WriteColorLines(record.get(), &host.clip), 0);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_FALSE(Registered(record.get(), 0));
}

// The codes of nCharsPerPixel characters must count past every colour of
// the file ("None" included, which nColors counts); a length that cannot is
// refused before a line is written.
TEST(ExportColors, CodesTooShortForTheColoursAreRefused) {
    Record record = NewRecord();
    for (std::uint32_t n = 0; n < 92; ++n) {
        ASSERT_EQ(Add(record.get(), n), 0);
    }
    struct Case {
        std::int32_t colors, chars, result;
    } cases[] = {
        {92, 1, 0},                  // every 1-character code
        {93, 1, FLTERR_UNSUPPORTED}, // "None" would need a 93rd
        {93, 2, 0},
        {91, 1, FLTERR_UNSUPPORTED}, // fewer than are registered
        {92, 0, FLTERR_UNSUPPORTED},
        {92, 5, FLTERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        record->nColors = c.colors;
        record->nCharsPerPixel = c.chars;
        TestHost host;
        EXPECT_EQ(WriteColorLines(record.get(), &host.clip), c.result)
            << c.colors << " " << c.chars;
        EXPECT_EQ(host.writes.size(), c.result == 0 ? 92u : 0u) << c.colors << " " << c.chars;
    }
}

TEST(ExportColors, RefusedColourLineStopsTheLines) {
    for (std::int32_t preset : {0, static_cast<std::int32_t>(FLTERR_CANCEL)}) {
        Record record = NewRecord();
        for (std::uint32_t color : {1u, 2u, 3u}) {
            ASSERT_EQ(Add(record.get(), color), 0);
        }
        record->nCharsPerPixel = 1;
        TestHost host;
        host.Refuse(Hook::Write, 2, preset);
        EXPECT_EQ(WriteColorLines(record.get(), &host.clip),
                  preset == FLTERR_CANCEL ? FLTERR_CANCEL : FLTERR_IO);
        EXPECT_EQ(host.writes.size(), 1u);
    }
}

// Many colours, a third of them with a zero component (all in bucket 0), in
// a scattered order with repeats: each is found, each chain keeps the order
// of first registration, and the count is that of the distinct colours.
TEST(ExportColors, IndexFindsEveryColourOfALargeRegistry) {
    Record record = NewRecord();
    std::vector<std::uint32_t> distinct;
    std::vector<int> firstSeen(1 << 24, -1);
    std::uint32_t state = 12345;
    for (int i = 0; i < 400000; ++i) {
        state = state * 1664525u + 1013904223u;
        std::uint32_t color = (state >> 8) & 0xFFFFFF;
        if (i % 3 == 0) {
            color &= 0xFFFF00; // blue 0
        }
        if (i % 5 == 0 && !distinct.empty()) {
            color = distinct[(state >> 4) % distinct.size()]; // a repeat
        }
        ASSERT_EQ(Add(record.get(), color), 0);
        if (firstSeen[color] < 0) {
            firstSeen[color] = static_cast<int>(distinct.size());
            distinct.push_back(color);
        }
    }
    EXPECT_EQ(record->nColors, static_cast<std::int32_t>(distinct.size()));
    for (std::uint32_t color : distinct) {
        ASSERT_TRUE(Registered(record.get(), color)) << color;
    }

    // Codes are handed out bucket by bucket, in order of first registration
    // within a bucket; the rows find the code of each colour.
    record->nCharsPerPixel = CharsPerPixel(record->nColors);
    ASSERT_EQ(record->nCharsPerPixel, 3);
    TestHost host;
    ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0);
    const std::vector<std::uint32_t> ordered = CodeOrder(distinct);
    ASSERT_EQ(host.writes.size(), ordered.size());
    for (std::size_t n = 0; n < ordered.size(); ++n) {
        const std::string code = CodeOf(static_cast<std::int64_t>(n), 3);
        ASSERT_EQ(host.writes[n], "\"" + code + " c " + Hex(ordered[n]) + "\",\n") << n;
        ASSERT_EQ(CodeFor(record.get(), ordered[n]), code) << n;
    }
    int absent = 0;
    for (std::uint32_t color = 0; color < (1u << 24) && absent < 1000; color += 7) {
        if (firstSeen[color] < 0) {
            ASSERT_FALSE(Registered(record.get(), color)) << color;
            ++absent;
        }
    }
}

// Whichever allocation fails while a colour is added (the first colour; the
// first of block 32, whose table of blocks must grow while the second chunk
// of memory has room; the first of block 48, which needs a third chunk), the
// colours stay as they were, the same colour registers later, and nothing
// leaks. Registration makes no leaves: the colour lines make them.
TEST(ExportColors, FailedAllocationLeavesTheColoursAsTheyWere) {
    const std::int64_t live = LiveBlocks();
    static_assert(ARENA_FIRST_CHUNK_BYTES == 16 * sizeof(EXPORTCOLORBLOCK),
                  "the first chunk holds blocks 0 to 15, the second 16 to 47");
    for (std::uint32_t before :
         {0u, 32u * EXPORT_COLOR_BLOCK_SIZE, 48u * EXPORT_COLOR_BLOCK_SIZE}) {
        for (int failing = 1;; ++failing) {
            Record record = NewRecord();
            for (std::uint32_t n = 0; n < before; ++n) {
                ASSERT_EQ(Add(record.get(), n), 0);
            }
            const std::uint32_t added = 0xFFFFFF - before;
            std::uint32_t sameBucket = 0;
            for (std::uint32_t n = 0; n < before; ++n) {
                sameBucket += ExportColorBucket(n) == ExportColorBucket(added) ? 1 : 0;
            }
            FailAllocation(failing);
            std::int32_t result = Add(record.get(), added);
            const int made = AllocationCount();
            FailAllocation(0);
            if (failing > made) {
                EXPECT_EQ(result, 0);
                EXPECT_GT(failing, 1) << before; // at least one allocation was tried
                break;
            }
            EXPECT_EQ(result, FLTERR_MEMORY) << before << " " << failing;
            EXPECT_EQ(record->nColors, static_cast<std::int32_t>(before));
            EXPECT_FALSE(Registered(record.get(), added));
            EXPECT_EQ(record->anBucketColors[ExportColorBucket(added)], sameBucket);
            for (std::uint32_t n = 0; n < before; n += 97) {
                ASSERT_TRUE(Registered(record.get(), n));
            }
            ASSERT_EQ(Add(record.get(), added), 0);
            EXPECT_EQ(record->nColors, static_cast<std::int32_t>(before + 1));
            EXPECT_TRUE(Registered(record.get(), added));
        }
    }
    EXPECT_EQ(LiveBlocks(), live);
}

// A leaf, or a table the codes need, that cannot be had ends the colour
// lines with FLTERR_MEMORY before any is written; the lines then written
// whole by a later call give every colour its code.
TEST(ExportColors, FailedAllocationOfTheCodesWritesNoLine) {
    const std::int64_t live = LiveBlocks();
    for (std::uint32_t count : {3u, 300u, 70000u}) {
        for (int failing = 1;; ++failing) {
            Record record = NewRecord();
            const std::vector<std::uint32_t> colors = DistinctColours(count);
            for (std::uint32_t color : colors) {
                ASSERT_EQ(Add(record.get(), color), 0);
            }
            record->nCharsPerPixel = CharsPerPixel(record->nColors);
            TestHost host;
            FailAllocation(failing);
            const std::int32_t result = WriteColorLines(record.get(), &host.clip);
            const int made = AllocationCount();
            FailAllocation(0);
            if (failing > made) {
                EXPECT_EQ(result, 0) << count;
                break;
            }
            EXPECT_EQ(result, FLTERR_MEMORY) << count << " " << failing;
            EXPECT_TRUE(host.writes.empty()) << count << " " << failing;
            ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0) << count << " " << failing;
            ASSERT_EQ(host.writes.size(), colors.size());
            const std::vector<std::uint32_t> ordered = CodeOrder(colors);
            for (std::size_t n = 0; n < ordered.size(); n += 7) {
                ASSERT_EQ(CodeFor(record.get(), ordered[n]),
                          CodeOf(static_cast<std::int64_t>(n), record->nCharsPerPixel))
                    << count << " " << failing << " " << n;
            }
        }
    }
    EXPECT_EQ(LiveBlocks(), live);
}

TEST(ExportColors, FreeLeavesAnEmptyRegistry) {
    std::int64_t live = LiveBlocks();
    Record record = NewRecord();
    for (std::uint32_t n = 0; n < 1000; ++n) {
        ASSERT_EQ(Add(record.get(), n * 4099), 0);
    }
    FreeExportColors(record.get());
    EXPECT_EQ(LiveBlocks(), live + 1); // the record itself
    EXPECT_EQ(record->nColors, 0);
    EXPECT_FALSE(Registered(record.get(), 4099));
    ASSERT_EQ(Add(record.get(), 7), 0);
    EXPECT_EQ(record->nColors, 1);
    record->nCharsPerPixel = 1;
    TestHost host;
    ASSERT_EQ(WriteColorLines(record.get(), &host.clip), 0);
    EXPECT_EQ(host.Output(), "\"  c #000007\",\n");
}

} // namespace
