#include "import/row_reading.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

// A 10 × 8 image whose pixel (x, y) has colour y × 10 + x at 2 characters
// per pixel: an 8-bit image for 80 colours, a 24-bit one when `colors` is
// larger (the colours beyond 80 are not used). Colour i is #(i)(i+1)(i+2),
// and colour 0 is "None" when `withNone` is set. With `endAfter` the data ends
// right after that row.
std::string TenByEight(int colors, bool withNone = false, int endAfter = -1) {
    const int lastRow = endAfter >= 0 ? endAfter : 7;
    std::vector<std::string> lines;
    for (int i = 0; i < colors; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%c%c c #%02X%02X%02X", 'A' + i / 26, 'a' + i % 26,
                      i & 255, (i + 1) & 255, (i + 2) & 255);
        lines.push_back(line);
    }
    if (withNone) {
        lines[0] = "Aa c None";
    }
    std::vector<std::string> rows;
    for (int y = 0; y <= lastRow; ++y) {
        std::string row;
        for (int x = 0; x < 10; ++x) {
            const int i = y * 10 + x;
            row += static_cast<char>('A' + i / 26);
            row += static_cast<char>('a' + i % 26);
        }
        rows.push_back(row);
    }
    std::string text = MakeXpm("10 8 " + std::to_string(colors) + " 2", lines, rows);
    if (endAfter >= 0) {
        text.resize(text.size() - std::string("};\n").size());
    }
    return text;
}

std::string ReplaceRow(std::string text, int y, const std::string& row) {
    std::string original;
    for (int x = 0; x < 10; ++x) {
        const int i = y * 10 + x;
        original += static_cast<char>('A' + i / 26);
        original += static_cast<char>('a' + i % 26);
    }
    text.replace(text.find("\"" + original + "\""), original.size() + 2, "\"" + row + "\"");
    return text;
}

void Crop(TestHost& host, const std::string& text, tagRECT rect, std::int32_t clipNo = 1) {
    host.SetInput(text);
    host.clip.SetClipNo(clipNo);
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    host.clip.SetClipRect(rect);
}

const tagRECT Middle = {2, 3, 5, 6};

TEST(CroppedRows, RectangleAtEightBits) {
    const std::int64_t live = LiveBlocks();
    TestHost host;
    // Rows 0 to 2 are read without decoding: an unknown code there is never
    // looked up. Row 7 is read (the data must hold it) but not decoded.
    std::string text = ReplaceRow(TenByEight(80), 1, "zzzzzzzzzzzzzzzzzzzz");
    text = ReplaceRow(text, 7, "zz");
    Crop(host, text, Middle);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    const std::vector<const PutLinesCall*> rows = host.RowCalls();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(host.putLines[0].isStart);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rows[k]->row, 3 - k);
        EXPECT_EQ(rows[k]->width, 4);
        EXPECT_EQ(rows[k]->byteCount, 4);
        EXPECT_EQ(rows[k]->percent, k * 25);
        const int y = 3 + k;
        EXPECT_EQ(rows[k]->bytes,
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(y * 10 + 2),
                                             static_cast<std::uint8_t>(y * 10 + 3),
                                             static_cast<std::uint8_t>(y * 10 + 4),
                                             static_cast<std::uint8_t>(y * 10 + 5)}));
        // Every call points into the one row buffer.
        EXPECT_EQ(rows[k]->data, rows[0]->data);
    }
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
}

TEST(CroppedRows, RectangleAtTwentyFourBits) {
    TestHost host;
    Crop(host, TenByEight(300), Middle);
    EXPECT_EQ(host.clip.GetBitsPerPixel(), 24);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    const std::vector<const PutLinesCall*> rows = host.RowCalls();
    ASSERT_EQ(rows.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rows[k]->width, 4);
        EXPECT_EQ(rows[k]->byteCount, 12);
        std::vector<std::uint8_t> expected;
        for (int x = 2; x <= 5; ++x) {
            const int i = (3 + k) * 10 + x;
            expected.push_back(static_cast<std::uint8_t>(i + 2));
            expected.push_back(static_cast<std::uint8_t>(i + 1));
            expected.push_back(static_cast<std::uint8_t>(i));
        }
        EXPECT_EQ(rows[k]->bytes, expected);
    }
    host.Send(FLTMSG_ENDLOAD);
}

TEST(CroppedRows, RectangleOnTheMaskClip) {
    TestHost host;
    // Colour 0 is "None" and stands at (0, 0) only; put it inside the
    // rectangle too.
    std::string text = ReplaceRow(TenByEight(80, true), 4, "BoBpAaBrBsBtBuBvBwBx");
    Crop(host, text, Middle, 2);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(
        DeliveredRows(host),
        (Rows{
            {255, 255, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}));
    host.Send(FLTMSG_ENDLOAD);
}

// The row after the rectangle is read before the delivery ends; a rectangle
// that reaches the last row reads nothing after it.
TEST(CroppedRows, WhereTheDataMayEnd) {
    struct Case {
        tagRECT rect;
        int endAfter;
        std::int32_t result;
    };
    for (const Case& c : {Case{Middle, 6, 0}, Case{Middle, 7, 1}, Case{{2, 3, 5, 7}, 7, 1}}) {
        TestHost host;
        Crop(host, TenByEight(80, false, c.endAfter), c.rect);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), c.result) << c.endAfter;
        // Every row of the rectangle went out either way.
        EXPECT_EQ(host.RowCalls().size(), static_cast<std::size_t>(c.rect.bottom - 2));
        if (c.result == 0) {
            EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_READ);
        }
        host.Send(FLTMSG_ENDLOAD);
    }
}

TEST(CroppedRows, UnknownCodesCountOnlyInsideTheRectangleRows) {
    struct Case {
        int row;
        int column;
        std::int32_t result;
        std::size_t delivered;
    };
    for (const Case& c : {Case{4, 9, 0, 1}, Case{1, 3, 1, 4}, Case{4, 0, 0, 1}}) {
        TestHost host;
        std::string row;
        for (int x = 0; x < 10; ++x) {
            const int i = c.row * 10 + x;
            row += x == c.column ? std::string("zz")
                                 : std::string{static_cast<char>('A' + i / 26),
                                               static_cast<char>('a' + i % 26)};
        }
        Crop(host, ReplaceRow(TenByEight(80), c.row, row), Middle);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), c.result) << c.row << "," << c.column;
        EXPECT_EQ(host.RowCalls().size(), c.delivered) << c.row << "," << c.column;
        host.Send(FLTMSG_ENDLOAD);
    }
}

TEST(CroppedRows, CommentsAreNotRows) {
    TestHost host;
    std::string text = TenByEight(80);
    // One comment among the skipped rows, one inside the rectangle.
    text.insert(text.find("\"AkAl"), "/* among the skipped rows */\n");
    text.insert(text.find("\"BoBp"), "/* inside */\n");
    Crop(host, text, Middle);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    const Rows rows = DeliveredRows(host);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], 32);
    EXPECT_EQ(rows[3][0], 62);
    host.Send(FLTMSG_ENDLOAD);
}

// A rectangle reaching outside the image is refused after the description
// and before the start call.
TEST(CroppedRows, RectanglesOutsideTheImage) {
    for (const tagRECT& rect :
         {tagRECT{-1, 3, 5, 6}, tagRECT{2, -1, 5, 6}, tagRECT{2, 3, 10, 6}, tagRECT{2, 3, 5, 8},
          tagRECT{0, 0, INT32_MAX, 7}, tagRECT{INT32_MIN, 0, 9, 7}, tagRECT{2, 3, 5, INT32_MAX}}) {
        const std::int64_t live = LiveBlocks();
        TestHost host;
        Crop(host, TenByEight(80), rect);
        const std::size_t reads = host.reads.size();
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 0) << rect.left << " " << rect.right;
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
        EXPECT_TRUE(host.putLines.empty());
        EXPECT_EQ(host.reads.size(), reads);
        // The description was refreshed all the same.
        EXPECT_EQ(host.clip.GetWidth(), 10);
        EXPECT_IMPORT_ENDS_CLEAN(host, live);
    }
}

TEST(CroppedRows, HostRefusals) {
    {
        TestHost host;
        Crop(host, TenByEight(80), Middle);
        host.Refuse(Hook::PutLines, 1);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 1);
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_IO);
        EXPECT_TRUE(host.RowCalls().empty());
        host.Send(FLTMSG_ENDLOAD);
    }
    {
        TestHost host;
        Crop(host, TenByEight(80), Middle);
        host.Refuse(Hook::PutLines, 3, FLTERR_CANCEL);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 0);
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_CANCEL);
        EXPECT_EQ(host.RowCalls().size(), 2u);
        host.Send(FLTMSG_ENDLOAD);
    }
}

TEST(CroppedRows, EveryAllocationFailure) {
    int allocations = 0;
    {
        TestHost host;
        Crop(host, TenByEight(300), Middle);
        FailAllocation(0);
        ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
        allocations = AllocationCount();
        host.Send(FLTMSG_ENDLOAD);
    }
    for (int n = 1; n <= allocations; ++n) {
        const std::int64_t live = LiveBlocks();
        TestHost host;
        Crop(host, TenByEight(300), Middle);
        FailAllocation(n);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 0) << n;
        FailAllocation(0);
        EXPECT_TRUE(host.clip.GetErrorNo() == FLTERR_MEMORY ||
                    host.clip.GetErrorNo() == FLTERR_READ)
            << n;
        EXPECT_TRUE(host.RowCalls().empty());
        EXPECT_IMPORT_ENDS_CLEAN(host, live);
    }
}

// The rectangle picks the reader: cropped unless it is empty or the whole
// image (as the clip's size stood when the message came).
TEST(CroppedRows, Dispatch) {
    struct Case {
        tagRECT rect;
        std::int32_t presetWidth;
        std::size_t rowCalls;
        std::int32_t width;
    };
    for (const Case& c : {Case{{0, 0, 9, 7}, 10, 8, 10}, Case{{0, 0, 9, 7}, 0, 8, 10},
                          Case{{0, 0, 9, 6}, 10, 7, 10}, Case{{1, 0, 9, 7}, 10, 8, 9}}) {
        TestHost host;
        host.SetInput(TenByEight(80));
        host.clip.SetWidth(c.presetWidth);
        host.clip.SetHeight(8);
        host.clip.SetClipRect(c.rect);
        ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
        EXPECT_EQ(host.RowCalls().size(), c.rowCalls);
        EXPECT_EQ(host.RowCalls()[0]->width, c.width);
        host.Send(FLTMSG_ENDLOAD);
    }
}

} // namespace
