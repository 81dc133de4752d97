#include "import/row_reading.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

// A 6 × 4 image at 1 character per pixel: row y holds colours y × 6 to
// y × 6 + 5 (codes a to x), so every pixel's index tells where it came from.
std::string SixByFour() {
    std::vector<std::string> colors;
    for (int i = 0; i < 24; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%c c #%02X0000", 'a' + i, i);
        colors.push_back(line);
    }
    return MakeXpm("6 4 24 1", colors, {"abcdef", "ghijkl", "mnopqr", "stuvwx"});
}

void Resample(TestHost& host, const std::string& text, tagRECT rect,
              std::int32_t settings = FLTAPP_RESAMPLE) {
    host.SetInput(text);
    host.clip.SetClipNo(1);
    host.clip.SetClipRect(rect);
    host.clip.SetAppSettings(settings);
    host.UseResample();
}

std::vector<std::int32_t> TableSource(const ResampleCall& call) {
    std::vector<std::int32_t> values(call.source.size() / 4);
    std::memcpy(values.data(), call.source.data(), call.source.size());
    return values;
}

// Rows that the table skips are read but not decoded; rows after the last
// one named are not read at all.
TEST(ResampledRows, ShrinksThroughTheHostsRowTable) {
    const std::int64_t live = LiveBlocks();
    TestHost host;
    std::string text = SixByFour();
    text.replace(text.find("\"ghijkl\""), 8, "\"??????\""); // never decoded
    text.resize(text.find("\"stuvwx\""));                   // never read
    Resample(host, text, {0, 0, 2, 1});
    host.rowTable = {0, 2};
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    ASSERT_EQ(host.resamples.size(), 3u);
    EXPECT_EQ(host.resamples[0].bits, 32);
    EXPECT_EQ(host.resamples[0].sourceCount, 4);
    EXPECT_EQ(host.resamples[0].destinationCount, 2);
    EXPECT_EQ(TableSource(host.resamples[0]), (std::vector<std::int32_t>{0, 1, 2, 3}));
    for (int i : {1, 2}) {
        EXPECT_EQ(host.resamples[i].bits, 8);
        EXPECT_EQ(host.resamples[i].sourceCount, 6);
        EXPECT_EQ(host.resamples[i].destinationCount, 3);
    }
    EXPECT_EQ(host.resamples[1].source, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(host.resamples[2].source, (std::vector<std::uint8_t>{12, 13, 14, 15, 16, 17}));
    const std::vector<const PutLinesCall*> rows = host.RowCalls();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->row, 1);
    EXPECT_EQ(rows[1]->row, 0);
    EXPECT_EQ(rows[0]->percent, 0);
    EXPECT_EQ(rows[1]->percent, 50);
    for (const PutLinesCall* row : rows) {
        EXPECT_EQ(row->width, 3);
        EXPECT_EQ(row->byteCount, 3);
    }
    EXPECT_EQ(DeliveredRows(host), (Rows{{0, 2, 4}, {12, 14, 16}}));
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
}

// A destination row that repeats the previous source row is handed over
// again without reading, decoding or stretching.
TEST(ResampledRows, StretchesRepeatedRowsOnce) {
    TestHost host;
    Resample(host, MakeXpm("2 2 2 1", {"a c #000001", "b c #000002"}, {"ab", "ba"}), {0, 0, 3, 3});
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(host.resamples.size(), 3u);
    const std::vector<const PutLinesCall*> rows = host.RowCalls();
    ASSERT_EQ(rows.size(), 4u);
    const std::int32_t percents[] = {0, 25, 50, 75};
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(rows[d]->row, 3 - d);
        EXPECT_EQ(rows[d]->percent, percents[d]);
    }
    EXPECT_EQ(DeliveredRows(host), (Rows{{0, 0, 1, 1}, {0, 0, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 0}}));
    host.Send(FLTMSG_ENDLOAD);
}

TEST(ResampledRows, OnlyTheRectanglesSizeMatters) {
    TestHost moved;
    Resample(moved, SixByFour(), {10, 20, 12, 21});
    ASSERT_EQ(moved.Send(FLTMSG_LOAD), 1);
    TestHost atOrigin;
    Resample(atOrigin, SixByFour(), {0, 0, 2, 1});
    ASSERT_EQ(atOrigin.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(DeliveredRows(moved), DeliveredRows(atOrigin));
    EXPECT_EQ(DeliveredRows(moved).size(), 2u);
    moved.Send(FLTMSG_ENDLOAD);
    atOrigin.Send(FLTMSG_ENDLOAD);
}

// Bit 0x40 resamples even a rectangle equal to the image.
TEST(ResampledRows, KeepClipNumberBitWithTheWholeImage) {
    TestHost host;
    Resample(host, SixByFour(), {0, 0, 5, 3}, FLTAPP_KEEPCLIPNO);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    ASSERT_EQ(host.resamples.size(), 5u);
    EXPECT_EQ(host.resamples[0].sourceCount, host.resamples[0].destinationCount);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(host.resamples[i].sourceCount, 6);
        EXPECT_EQ(host.resamples[i].destinationCount, 6);
    }
    ASSERT_EQ(host.RowCalls().size(), 4u);
    EXPECT_EQ(DeliveredRows(host)[3], (std::vector<std::uint8_t>{18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(host.clip.GetClipNo(), 1);
    host.Send(FLTMSG_ENDLOAD);
}

TEST(ResampledRows, ColourAndMaskRows) {
    {
        TestHost host;
        Resample(host, Fixture("many_colors.xpm"), {0, 0, 9, 2});
        ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
        EXPECT_EQ(host.clip.GetBitsPerPixel(), 24);
        ASSERT_EQ(host.resamples.size(), 4u);
        EXPECT_EQ(host.resamples[1].bits, 24);
        EXPECT_EQ(host.resamples[1].source.size(), 60u);
        ASSERT_EQ(host.RowCalls().size(), 3u);
        EXPECT_EQ(host.RowCalls()[0]->byteCount, 30);
        // Destination pixel 1 of the first row is source pixel 2: colour 2.
        EXPECT_EQ(host.RowCalls()[0]->bytes[3], 26);
        EXPECT_EQ(host.RowCalls()[0]->bytes[4], 14);
        EXPECT_EQ(host.RowCalls()[0]->bytes[5], 2);
        host.Send(FLTMSG_ENDLOAD);
    }
    {
        TestHost host;
        Resample(host, Fixture("transparent.xpm"), {0, 0, 2, 1});
        host.clip.SetClipNo(2);
        ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
        // Rows 0 and 2, pixels 0, 2 and 4 of each.
        EXPECT_EQ(DeliveredRows(host), (Rows{{0, 255, 0}, {0, 255, 255}}));
        host.Send(FLTMSG_ENDLOAD);
    }
}

// Row tables that do not keep to the rules: nothing is read twice and no
// entry indexes anything.
TEST(ResampledRows, UnrulyRowTables) {
    struct Case {
        std::vector<std::int32_t> table;
        std::int32_t result;
        Rows rows; // first pixel of each delivered row
    };
    for (const Case& c : {
             Case{{0, 4, 5}, 0, {{0}}},            // beyond the last row
             Case{{-7, 1, 1}, 1, {{0}, {6}, {6}}}, // below the first: the next row
             Case{{2, 1, 0}, 0, {{12}, {18}}},     // decreasing: the next row, then none is left
             Case{{3, 0, 3}, 0, {{18}}},           // after the last row there is none
             Case{{INT32_MIN, INT32_MAX}, 0, {{0}}},
         }) {
        TestHost host;
        Resample(host, SixByFour(), {0, 0, 0, static_cast<std::int32_t>(c.table.size()) - 1});
        // Destination width 1 (one column) is empty for dispatch; make it 2.
        host.clip.SetClipRect({0, 0, 1, static_cast<std::int32_t>(c.table.size()) - 1});
        host.rowTable = c.table;
        EXPECT_EQ(host.Send(FLTMSG_LOAD), c.result) << c.table[0] << "," << c.table[1];
        Rows firstPixels;
        for (const std::vector<std::uint8_t>& row : DeliveredRows(host)) {
            firstPixels.push_back({row[0]});
        }
        EXPECT_EQ(firstPixels, c.rows) << c.table[0] << "," << c.table[1];
        if (c.result == 0) {
            EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_READ);
        }
        host.Send(FLTMSG_ENDLOAD);
    }
}

// A first entry of -1 matches no row decoded before, so the first row is
// decoded for it, not the empty buffer handed over.
TEST(ResampledRows, FirstEntryBelowTheFirstRow) {
    TestHost host;
    Resample(host, SixByFour(), {0, 0, 1, 1});
    host.rowTable = {-1, 0};
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(DeliveredRows(host), (Rows{{0, 3}, {6, 9}}));
    EXPECT_EQ(host.resamples.size(), 3u);
    host.Send(FLTMSG_ENDLOAD);
}

TEST(ResampledRows, RefusalsBeforeTheStartCall) {
    // No resample function: nothing can be stretched.
    TestHost host;
    host.SetInput(SixByFour());
    host.clip.SetClipRect({0, 0, 2, 1});
    host.clip.SetAppSettings(FLTAPP_RESAMPLE);
    EXPECT_EQ(host.Send(FLTMSG_LOAD), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
    EXPECT_TRUE(host.putLines.empty());
    host.Send(FLTMSG_ENDLOAD);
}

// A rectangle whose size does not fit in 32 bits.
TEST(ResampledRows, SizesBeyondThirtyTwoBits) {
    for (const tagRECT& rect :
         {tagRECT{-2, 0, INT32_MAX, 1}, tagRECT{0, INT32_MIN, 1, INT32_MAX}}) {
        const std::int64_t live = LiveBlocks();
        TestHost host;
        Resample(host, SixByFour(), rect);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 0);
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_MEMORY);
        EXPECT_TRUE(host.RowCalls().empty());
        EXPECT_TRUE(host.resamples.empty());
        EXPECT_IMPORT_ENDS_CLEAN(host, live);
    }
}

TEST(ResampledRows, HostRefusesARow) {
    TestHost host;
    Resample(host, SixByFour(), {0, 0, 2, 3});
    host.Refuse(Hook::PutLines, 3);
    EXPECT_EQ(host.Send(FLTMSG_LOAD), 0);
    EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_IO);
    EXPECT_EQ(host.RowCalls().size(), 2u);
    host.Send(FLTMSG_ENDLOAD);
}

TEST(ResampledRows, EveryAllocationFailure) {
    int allocations = 0;
    {
        TestHost host;
        Resample(host, SixByFour(), {0, 0, 2, 1});
        ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
        FailAllocation(0);
        ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
        allocations = AllocationCount();
        host.Send(FLTMSG_ENDLOAD);
    }
    for (int n = 1; n <= allocations; ++n) {
        const std::int64_t live = LiveBlocks();
        TestHost host;
        Resample(host, SixByFour(), {0, 0, 2, 1});
        ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
        FailAllocation(n);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 0) << n;
        FailAllocation(0);
        EXPECT_TRUE(host.RowCalls().empty()) << n;
        EXPECT_IMPORT_ENDS_CLEAN(host, live);
    }
}

} // namespace
