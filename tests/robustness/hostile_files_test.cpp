// Files made to break an XPM reader, and hosts that ask for the impossible:
// each gets a clean error, and ending the import frees everything.
#include "failing_heap.h"
#include "robustness_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

constexpr std::int32_t kNotSent = -1;

struct IMPORTOUTCOME {
    std::int32_t info; // error of FLTMSG_INFO, 0 for success, or kNotSent
    std::int32_t load; // error of FLTMSG_LOAD of clip 1, 0 for success, or kNotSent
    std::size_t rows;  // row calls of that FLTMSG_LOAD
};

// FLTMSG_INFO (unless `withInfo` is false), then FLTMSG_LOAD of clip 1 unless
// the description failed, then FLTMSG_ENDLOAD, which must leave nothing.
IMPORTOUTCOME Import(TestHost& host, const std::string& text, bool withInfo = true) {
    const std::int64_t live = LiveBlocks();
    IMPORTOUTCOME outcome = {kNotSent, kNotSent, 0};
    host.SetInput(text);
    host.clip.SetClipNo(1);
    if (withInfo) {
        outcome.info = ErrorOf(host, host.Send(FLTMSG_INFO));
    }
    if (outcome.info == 0 || outcome.info == kNotSent) {
        outcome.load = ErrorOf(host, host.Send(FLTMSG_LOAD));
        outcome.rows = host.RowCalls().size();
    }
    EXPECT_EQ(host.Send(FLTMSG_ENDLOAD), 1);
    EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr);
    EXPECT_EQ(host.clip.GetRGBPalette(), nullptr);
    EXPECT_EQ(LiveBlocks(), live);
    return outcome;
}

struct HOSTILE {
    const char* file;
    std::int32_t info;
    std::int32_t load;
    std::size_t rows;
};

// The committed fixtures. Sizes the import cannot carry are refused by the
// header scan: codes longer than 11 characters, negative values, numbers
// beyond 32 bits, widths whose line or row buffer would overflow 32 bits.
const HOSTILE kHostile[] = {
    {"chars_per_pixel_12.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"chars_per_pixel_1000.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"chars_per_pixel_2147483647.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"width_times_chars_overflow.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"width_times_24_overflow.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"number_beyond_32_bits.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"negative_width.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"negative_height.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"negative_colors.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"negative_chars_per_pixel.xpm", FLTERR_FORMAT, kNotSent, 0},
    // Five colours announced, two present, then the end.
    {"colors_beyond_lines.xpm", FLTERR_FORMAT, kNotSent, 0},
    // A comment that never ends runs to the end of the data, quoted text and
    // all: no values string comes.
    {"unclosed_comment_header.xpm", FLTERR_FORMAT, kNotSent, 0},
    // The second row stands only in a comment that runs to the end: one
    // row, then the end of the data.
    {"unclosed_comment_rows.xpm", 0, FLTERR_READ, 1},
    // A NUL ends a string's text where it stands.
    {"nul_in_values_line.xpm", FLTERR_FORMAT, kNotSent, 0},
    {"nul_in_color_line.xpm", FLTERR_READ, kNotSent, 0},
    {"nul_in_row.xpm", 0, FLTERR_READ, 1},
    // Rows of no pixels: every string of the rest is one, until the data
    // ends; the height does not make it loop.
    {"width_0_height_max.xpm", 0, FLTERR_READ, 3},
    {"empty.xpm", FLTERR_FORMAT, kNotSent, 0},
};

TEST(HostileFiles, EachGetsItsError) {
    for (const HOSTILE& hostile : kHostile) {
        SCOPED_TRACE(hostile.file);
        const std::string text = HostileFixture(hostile.file);
        ASSERT_TRUE(!text.empty() || std::string(hostile.file) == "empty.xpm");
        TestHost host;
        const IMPORTOUTCOME outcome = Import(host, text);
        EXPECT_EQ(outcome.info, hostile.info);
        EXPECT_EQ(outcome.load, hostile.load);
        EXPECT_EQ(outcome.rows, hostile.rows);

        // Without FLTMSG_INFO the delivery describes the image itself and
        // meets the same error.
        TestHost alone;
        const IMPORTOUTCOME loaded = Import(alone, text, false);
        EXPECT_EQ(loaded.load, hostile.info != 0 ? hostile.info : hostile.load);
        EXPECT_EQ(loaded.rows, hostile.rows);
    }
}

std::string LongColorLine(int colors) {
    std::string text = "/* XPM */\nstatic char *hostile[] = {\n\"2 1 " + std::to_string(colors) +
                       " 1\",\n\"a c #FF0000 " + std::string(100000, 'x') + "\",\n";
    if (colors == 2) {
        text += "\"b c blue\",\n";
    }
    return text + "\"ab\",\n};\n";
}

// A colour string of 100,000 characters: its first 1,022 characters are
// the colour, and the rest is passed over up to its closing quote.
TEST(HostileFiles, ColorStringOf100000Characters) {
    TestHost two;
    const IMPORTOUTCOME colors = Import(two, LongColorLine(2));
    EXPECT_EQ(colors.info, 0);
    EXPECT_EQ(colors.load, 0);
    EXPECT_EQ(colors.rows, 1u);

    // The row's second code is then the one the table lacks.
    TestHost one;
    const IMPORTOUTCOME rows = Import(one, LongColorLine(1));
    EXPECT_EQ(rows.info, 0);
    EXPECT_EQ(rows.load, FLTERR_READ);
    EXPECT_EQ(rows.rows, 0u);
}

// Every prefix of a small file with a mask. Cut before its last colour
// string opens, it has too few colours; cut inside that string, the string
// ends with the data and no row follows; cut before the last row's six
// codes, it has no last row; any longer prefix imports whole, the closing
// quote and line being unread.
TEST(HostileFiles, CutAtEveryByte) {
    const std::string text = ImportFixture("transparent.xpm");
    ASSERT_FALSE(text.empty());
    const std::size_t lastColor = text.find("\"g c green\"") + 1;
    const std::size_t pixels = text.find("\"  rr  \"");
    const std::size_t end = text.rfind("\"  rr  \"") + 7;
    ASSERT_NE(pixels, std::string::npos);
    for (std::size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE(length);
        TestHost host;
        const IMPORTOUTCOME outcome = Import(host, text.substr(0, length));
        if (length < lastColor) {
            EXPECT_EQ(outcome.info, FLTERR_FORMAT);
        } else if (length < pixels) {
            EXPECT_NE(outcome.load, 0);
            EXPECT_EQ(outcome.rows, 0u);
        } else if (length < end) {
            EXPECT_EQ(outcome.info, 0);
            EXPECT_EQ(outcome.load, FLTERR_READ);
        } else {
            EXPECT_EQ(outcome.info, 0);
            EXPECT_EQ(outcome.load, 0);
            EXPECT_EQ(outcome.rows, 4u);
        }
    }
}

// Carriage returns alone end lines too: the file reads as with line feeds.
TEST(HostileFiles, CarriageReturnLineEnds) {
    std::string text = ImportFixture("transparent.xpm");
    ASSERT_FALSE(text.empty());
    TestHost plain;
    ASSERT_EQ(Import(plain, text).load, 0);
    for (char& c : text) {
        c = c == '\n' ? '\r' : c;
    }
    TestHost host;
    const IMPORTOUTCOME outcome = Import(host, text);
    EXPECT_EQ(outcome.load, 0);
    ASSERT_EQ(host.RowCalls().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(host.RowCalls()[i]->bytes, plain.RowCalls()[i]->bytes);
    }
}

// A crop that reaches outside the 6 × 4 image is refused before anything is
// announced, on the image clip and on the mask clip.
TEST(HostileHosts, RectangleOutsideTheImage) {
    const tagRECT outside[] = {
        {-1, 1, 3, 2}, {1, -1, 3, 2}, {1, 1, 6, 2}, {1, 1, 3, 4}, {INT_MIN, 0, INT_MAX, 3},
    };
    const std::string text = ImportFixture("transparent.xpm");
    for (const tagRECT& rect : outside) {
        for (std::int32_t clipNo : {1, 2}) {
            SCOPED_TRACE(std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                         std::to_string(rect.right) + "," + std::to_string(rect.bottom) + " clip " +
                         std::to_string(clipNo));
            const std::int64_t live = LiveBlocks();
            TestHost host;
            host.SetInput(text);
            host.clip.SetClipNo(clipNo);
            host.clip.SetClipRect(rect);
            EXPECT_EQ(host.Send(FLTMSG_LOAD), 0);
            EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
            EXPECT_TRUE(host.putLines.empty());
            EXPECT_EQ(host.Send(FLTMSG_ENDLOAD), 1);
            EXPECT_EQ(LiveBlocks(), live);
        }
    }
}

// A host whose seek answers -1 (it cannot set the position), or another
// position than the one asked for, at any of the seeks of an INFO and a
// LOAD, of the image and of the mask: the message of that seek fails with
// FLTERR_READ, and no row of it is handed over.
TEST(HostileHosts, SeeksAnsweredWithAnotherPosition) {
    const std::string text = ImportFixture("transparent.xpm");
    TestHost counting;
    counting.SetInput(text);
    const std::int32_t messages[] = {FLTMSG_INFO, FLTMSG_LOAD, FLTMSG_LOAD};
    const std::int32_t clips[] = {1, 1, 2};
    std::vector<int> seeksBefore;
    for (int m = 0; m < 3; ++m) {
        seeksBefore.push_back(counting.CallCount(Hook::Seek));
        counting.clip.SetClipNo(clips[m]);
        ASSERT_EQ(counting.Send(messages[m]), 1);
    }
    seeksBefore.push_back(counting.CallCount(Hook::Seek));
    counting.Send(FLTMSG_ENDLOAD);
    ASSERT_GE(seeksBefore.back(), 5);

    for (bool refused : {true, false}) {
        for (int n = 1; n <= seeksBefore.back(); ++n) {
            SCOPED_TRACE(std::string(refused ? "refused" : "misplaced") + " seek " +
                         std::to_string(n));
            const std::int64_t live = LiveBlocks();
            TestHost host;
            host.SetInput(text);
            if (refused) {
                host.Refuse(Hook::Seek, n);
            } else {
                host.misplacedSeek = n;
            }
            for (int m = 0; m < 3; ++m) {
                host.clip.SetClipNo(clips[m]);
                const std::size_t rowsBefore = host.RowCalls().size();
                const std::int32_t error = ErrorOf(host, host.Send(messages[m]));
                const bool failing = n > seeksBefore[m] && n <= seeksBefore[m + 1];
                EXPECT_EQ(error, failing ? FLTERR_READ : 0) << "message " << m;
                if (failing) {
                    EXPECT_EQ(host.RowCalls().size(), rowsBefore);
                    break;
                }
            }
            EXPECT_EQ(host.Send(FLTMSG_ENDLOAD), 1);
            EXPECT_EQ(LiveBlocks(), live);
        }
    }
}

// A resampled size whose rows or row table would not fit in 32 bits.
TEST(HostileHosts, ResampledSizeBeyond32Bits) {
    const tagRECT huge[] = {
        {INT_MIN, 0, INT_MAX, 1},
        {0, INT_MIN, 1, INT_MAX},
        {0, 0, INT_MAX - 1, 1},
    };
    for (const tagRECT& rect : huge) {
        TestHost host;
        host.UseResample();
        host.clip.SetAppSettings(FLTAPP_RESAMPLE);
        host.clip.SetClipRect(rect);
        const IMPORTOUTCOME outcome = Import(host, ImportFixture("transparent.xpm"));
        EXPECT_EQ(outcome.info, 0);
        EXPECT_EQ(outcome.load, FLTERR_MEMORY);
        EXPECT_EQ(outcome.rows, 0u);
    }
}

// Row tables that name rows the file does not have. Beyond the last row, the
// rows run out; below the first, the first row is taken; going back, the
// next row is.
TEST(HostileHosts, ResampleRowsOutOfRange) {
    struct CASE {
        std::vector<std::int32_t> table;
        std::int32_t load;
        std::size_t rows;
    };
    const CASE cases[] = {
        {{0, 4}, FLTERR_READ, 1}, {{1, INT_MAX}, FLTERR_READ, 1}, {{3, 1}, FLTERR_READ, 1},
        {{-1, 1}, 0, 2},          {{INT_MIN, 3}, 0, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.table[0]) + ", " + std::to_string(c.table[1]));
        TestHost host;
        host.UseResample();
        host.rowTable = c.table;
        host.clip.SetAppSettings(FLTAPP_RESAMPLE);
        host.clip.SetClipRect(tagRECT{0, 0, 5, 1});
        const IMPORTOUTCOME outcome = Import(host, ImportFixture("transparent.xpm"));
        EXPECT_EQ(outcome.load, c.load);
        ASSERT_EQ(outcome.rows, c.rows);
        if (c.table[0] < 0) {
            // The first row of the file: "  rr  ".
            EXPECT_EQ(host.RowCalls()[0]->bytes, (std::vector<std::uint8_t>{0, 0, 1, 1, 0, 0}));
        }
    }
}

} // namespace

// A host that reports a negative width gets no export, whatever the depth:
// the buffers would be sized from it (a 1-bit row line of width −10 once
// got a buffer of 0 bytes).
TEST(HostileHosts, ExportOfNegativeWidth) {
    for (std::int32_t bits : {1, 8, 24}) {
        for (std::int32_t width : {-1, -7, -10, -14, INT_MIN}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
            const std::int64_t live = LiveBlocks();
            TestHost plain;
            plain.SetImage(width, bits, {{}, {}}, {{1, 2, 3}});
            plain.clip.SetNoOfClips(1);
            EXPECT_EQ(plain.Send(FLTMSG_SAVE), 0);
            EXPECT_EQ(plain.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
            EXPECT_TRUE(plain.rowsFetched.empty());
            EXPECT_EQ(plain.Send(FLTMSG_ENDSAVE), 1);

            TestHost masked;
            masked.SetImage(width, bits, {{}, {}}, {{1, 2, 3}});
            masked.clip.SetNoOfClips(2);
            masked.clip.SetClipNo(1);
            masked.Send(FLTMSG_SAVE);
            masked.clip.SetClipNo(2);
            masked.SetImage(width, 8, {{}, {}});
            EXPECT_EQ(masked.Send(FLTMSG_SAVE), 0);
            EXPECT_EQ(masked.clip.GetErrorNo(), FLTERR_UNSUPPORTED);
            EXPECT_TRUE(masked.writes.empty());
            EXPECT_EQ(masked.Send(FLTMSG_ENDSAVE), 1);
            EXPECT_EQ(LiveBlocks(), live);
        }
    }
}
