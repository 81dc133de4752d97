/*
 * Loads whole images through the host messages and compares what the host received with the rows
 * that the text should give. A test sets the text on a TestHost and sends FLTMSG_LOAD, in places
 * after FLTMSG_INFO. The host records the calls in putLines, and RowCalls and DeliveredRows give
 * back the rows without the start call. Clip number 2 asks for the transparency mask instead of
 * colours. A load may be repeated while the import is open; FLTMSG_ENDLOAD or
 * EXPECT_IMPORT_ENDS_CLEAN closes it. The last two tests leave this path: one calls DecodeRow
 * directly, the other fails allocations in the full, cropped and resampled readers.
 */
#include "import/row_decoding.h"
#include "import/row_reading.h"

#include "import_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace xpmflt;

namespace {

using namespace std::string_literals;
using Rows = std::vector<std::vector<std::uint8_t>>;

// At 8 bits a pixel is the index of its colour line, so '.' is 0 and '#' is 1, and "..##" becomes
// 0 0 1 1. The three rows differ, so rows delivered in another order show up.
const std::string FourByThree =
    MakeXpm("4 3 2 1", {". c #FFFFFF", "# c #000000"}, {"..##", ".#.#", "####"});

TEST(FullRows, DeliversEveryRowFromTheTop) {
    // Noted before the host and the import exist, so that the check at the end can tell whether
    // the import left blocks behind.
    const std::int64_t live = LiveBlocks();
    TestHost host;
    host.SetInput(FourByThree);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    // One start call and three rows. The assertion also guards the loop below, which indexes two
    // arrays of three values by the number of rows.
    ASSERT_EQ(host.putLines.size(), 4u);
    // The start call precedes the rows and carries zeros in its row, size and percent fields;
    // apart from isStart, only the host pointer is set.
    const PutLinesCall& start = host.putLines[0];
    EXPECT_TRUE(start.isStart);
    EXPECT_EQ(start.row, 0);
    EXPECT_EQ(start.reserved, 0);
    EXPECT_EQ(start.rowCount, 0);
    EXPECT_EQ(start.width, 0);
    EXPECT_EQ(start.byteCount, 0);
    EXPECT_EQ(start.percent, 0);
    EXPECT_EQ(start.fm, &host);
    const std::vector<const PutLinesCall*> rows = host.RowCalls();
    // Rows go out from the top of the image, but their numbers count from the bottom: in an image
    // 3 high the first row delivered is 3 - 1 - 0 = 2.
    const std::int32_t numbers[] = {2, 1, 0};
    // The share of rows finished before this one, rounded to the nearest whole number: 0/3 gives
    // 0, 1/3 gives 33 and 2/3 gives 67, not 66. The last row therefore does not report 100.
    const std::int32_t percents[] = {0, 33, 67};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->row, numbers[i]);
        EXPECT_EQ(rows[i]->reserved, 0);
        EXPECT_EQ(rows[i]->rowCount, 1);
        EXPECT_EQ(rows[i]->width, 4);
        EXPECT_EQ(rows[i]->byteCount, 4);
        EXPECT_EQ(rows[i]->percent, percents[i]);
        EXPECT_EQ(rows[i]->fm, &host);
    }
    EXPECT_EQ(DeliveredRows(host), (Rows{{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}}));
    EXPECT_IMPORT_ENDS_CLEAN(host, live);
}

TEST(FullRows, ColourRowsAtTwentyFourBits) {
    TestHost host;
    host.SetInput(Fixture("many_colors.xpm"));
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    const std::vector<const PutLinesCall*> rows = host.RowCalls();
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0]->row, 14);
    EXPECT_EQ(rows[0]->width, 20);
    // Three bytes a pixel: 20 × 3 = 60.
    EXPECT_EQ(rows[0]->byteCount, 60);
    // Pixel (x, y) has colour (y × 20 + x) mod 300, written as
    // #(i mod 256)(7i mod 256)(13i mod 256): blue, green, red in the row.
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 20; ++x) {
            // For example, pixel (3, 2) has i = 43, so its bytes are 13 × 43 mod 256 = 47, 7 × 43
            // mod 256 = 45, and 43. The image has 15 × 20 = 300 pixels, so i runs from 0 to 299
            // and no colour number is used twice.
            const int i = (y * 20 + x) % 300;
            const std::uint8_t* pixel = &rows[y]->bytes[x * 3];
            EXPECT_EQ(pixel[0], (i * 13) % 256) << x << "," << y;
            EXPECT_EQ(pixel[1], (i * 7) % 256) << x << "," << y;
            EXPECT_EQ(pixel[2], i % 256) << x << "," << y;
        }
    }
    host.Send(FLTMSG_ENDLOAD);
}

// Loads both clips of one image in a single import. In the mask a transparent pixel is 0 and any
// other is 255; in the colour clip the same transparent pixels keep their palette index, here 0,
// so the zeros of both results stand in the same places.
TEST(FullRows, MaskAndIndexOfTransparentPixels) {
    TestHost host;
    host.SetInput(Fixture("transparent.xpm"));
    host.clip.SetClipNo(2);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    const Rows mask = {{0, 0, 255, 255, 0, 0},
                       {0, 255, 255, 255, 255, 0},
                       {0, 255, 255, 255, 255, 0},
                       {0, 0, 255, 255, 0, 0}};
    EXPECT_EQ(DeliveredRows(host), mask);
    // The calls of a second load are added to the same list, so the mask rows must go before the
    // colour rows are compared. The import stays open between the two loads.
    host.putLines.clear();
    host.clip.SetClipNo(1);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(
        DeliveredRows(host),
        (Rows{{0, 0, 1, 1, 0, 0}, {0, 1, 2, 2, 1, 0}, {0, 1, 2, 2, 1, 0}, {0, 0, 1, 1, 0, 0}}));
    host.Send(FLTMSG_ENDLOAD);
}

TEST(FullRows, FixturesDecode) {
    struct Case {
        const char* fixture;
        Rows rows;
    };
    // The first row of color_forms.xpm uses its 14 colours in palette order. ColourForms relies on
    // this when it reads position i of that row as colour i.
    const std::vector<std::uint8_t> forward = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    const std::vector<std::uint8_t> backward = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    for (const Case& c : {
             Case{"comments.xpm",
                  {{0, 1, 2, 0, 1}, {1, 2, 0, 1, 2}, {2, 0, 1, 2, 0}, {0, 1, 2, 0, 1}}},
             Case{"crlf.xpm", {{0, 1, 0}, {1, 0, 1}}},
             Case{"extensions.xpm", {{0, 1, 1, 0}, {1, 0, 0, 1}}},
             Case{"color_forms.xpm", {forward, backward}},
         }) {
        TestHost host;
        host.SetInput(Fixture(c.fixture));
        ASSERT_EQ(host.Send(FLTMSG_LOAD), 1) << c.fixture;
        EXPECT_EQ(DeliveredRows(host), c.rows) << c.fixture;
        host.Send(FLTMSG_ENDLOAD);
    }
}

TEST(FullRows, ColourForms) {
    TestHost host;
    host.SetInput(Fixture("color_forms.xpm"));
    // The description alone fills the palette and the number of clips, so both can be checked
    // before a row is loaded.
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.clip.GetNoOfClips(), 2); // "NONE" is transparent
    const std::uint8_t expected[14][3] = {
        {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 0, 255}, {128, 128, 128},
        {173, 216, 230}, {173, 216, 230}, {102, 102, 102}, {0, 0, 0},     {255, 0, 0},
        {192, 192, 192}, {0, 0, 0},       {0, 0, 128},     {0, 0, 0}};
    const tagRGBTRIPLE* palette = host.clip.GetRGBPalette();
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(palette[i].rgbtRed, expected[i][0]) << i;
        EXPECT_EQ(palette[i].rgbtGreen, expected[i][1]) << i;
        EXPECT_EQ(palette[i].rgbtBlue, expected[i][2]) << i;
    }
    host.clip.SetClipNo(2);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    const std::vector<std::uint8_t> top = DeliveredRows(host)[0];
    for (int i = 0; i < 14; ++i) {
        // Colours 8, 11 and 13 are all black in the palette, but the mask marks colour 8 alone as
        // transparent. Transparency therefore comes from the colour line and cannot be told from a
        // black palette entry.
        EXPECT_EQ(top[i], i == 8 ? 0 : 255) << i;
    }
    host.Send(FLTMSG_ENDLOAD);
}

TEST(FullRows, CodesWithBlanksAtThreeCharacters) {
    TestHost host;
    host.SetInput(Fixture("three_chars.xpm"));
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(DeliveredRows(host),
              (Rows{{0, 1, 1, 0, 4, 0}, {2, 3, 2, 3, 0, 1}, {4, 4, 4, 4, 4, 4}}));
    host.Send(FLTMSG_ENDLOAD);
}

// Rows that end the delivery with FLTERR_READ, and how many rows went out
// before them.
TEST(FullRows, RowsThatCannotBeDecoded) {
    struct Case {
        const char* name;
        std::string text;
        // Counts rows without the start call. A row that fails is not handed over in part: "az"
        // stops at its second pixel, and the count stays at the two rows before it.
        std::size_t delivered;
    };
    const std::vector<std::string> colors = {"a c red", "b c blue"};
    // The texts that hold a NUL carry the s suffix, because a plain literal turned into a string
    // would end at the NUL. In "a\0b" one of the two codes is left; in "aaa\0ab" the code "aa" is
    // complete and the second is cut to "a".
    for (const Case& c : {
             Case{"unknown code in row 3 of 5",
                  MakeXpm("2 5 2 1", colors, {"ab", "ba", "az", "ab", "ab"}), 2},
             Case{"row string shorter than the width", MakeXpm("3 2 2 1", colors, {"ab", "ab"}), 0},
             Case{"row string cut short by its line end",
                  "\"2 2 2 1\",\n\"a c red\",\n\"b c blue\",\n\"ab\",\n\"a\nb\"\n", 1},
             Case{"the last row only inside a comment",
                  "\"2 2 2 1\",\n\"a c red\",\n\"b c blue\",\n\"ab\",\n/* \"ab\" */\n", 1},
             Case{"a comment never closed among the rows",
                  "\"2 2 2 1\",\n\"a c red\",\n\"b c blue\",\n\"ab\",\n/* \n\"ab\"\n", 1},
             Case{"data ends before the last row",
                  "\"2 3 2 1\",\n\"a c red\",\n\"b c blue\",\n\"ab\",\n\"ab\",\n", 2},
             Case{"a NUL ends the line's text",
                  "\"2 2 2 1\",\n\"a c red\",\n\"b c blue\",\n\"a\0b\",\n\"ab\",\n"s, 0},
             Case{"a code cut short by the end of the text",
                  "\"2 1 2 2\",\n\"aa c red\",\n\"ab c blue\",\n\"aaa\0ab\",\n"s, 0},
             Case{"the truncated fixture", Fixture("truncated.xpm"), 2},
             Case{"the unknown-code fixture", Fixture("unknown_code.xpm"), 1},
         }) {
        const std::int64_t live = LiveBlocks();
        TestHost host;
        host.SetInput(c.text);
        // These failures look alike to the host: the message returns 0 and the clip's error number
        // is FLTERR_READ, whether a code is unknown, a row is short or the data ends.
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 0) << c.name;
        EXPECT_EQ(host.clip.GetErrorNo(), FLTERR_READ) << c.name;
        EXPECT_EQ(host.RowCalls().size(), c.delivered) << c.name;
        EXPECT_IMPORT_ENDS_CLEAN(host, live);
    }
}

TEST(FullRows, CommentsBetweenRowsAreSkipped) {
    TestHost host;
    // The image is two rows high, so a comment taken for a row would displace a real one. The text
    // stops after the second row string, without a closing brace: nothing is needed after the last
    // row.
    host.SetInput(
        "\"2 2 2 1\",\n\"a c red\",\n\"b c blue\",\n/* one */\n\"ab\",\n/* two */\n\"ba\"\n");
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(DeliveredRows(host), (Rows{{0, 1}, {1, 0}}));
    host.Send(FLTMSG_ENDLOAD);
}

// A row string longer than the line buffer is the row's codes and a rest
// that is passed over, up to the string's end.
TEST(FullRows, OverlongRowStringKeepsItsFirstCodes) {
    TestHost host;
    // Line buffer: 1 × 2 + 100 bytes.
    const std::string longRow = "\"ab" + std::string(300, 'x') + "xba\",\n";
    // No colour has the code x, so decoding beyond the two pixels of the width, or taking the rest
    // of the string for the second row, would meet an unknown code and fail the load.
    host.SetInput("\"2 2 2 1\",\n\"a c red\",\n\"b c blue\",\n" + longRow + "\"ba\"\n");
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(DeliveredRows(host), (Rows{{0, 1}, {1, 0}}));
    host.Send(FLTMSG_ENDLOAD);
}

TEST(FullRows, HostRefusals) {
    struct Case {
        // Counted from 1 with the start call included, so 1 refuses the start call and 3 refuses
        // the second row.
        int refusedCall;
        // The error number the host leaves with its refusal. A value such as FLTERR_CANCEL is
        // kept; with 0 the import reports FLTERR_IO instead.
        std::int32_t preset;
        // A refused start call still returns 1, with no row sent, while a refused row returns 0.
        // The return value alone does not reveal the first kind; the error number does.
        std::int32_t result;
        std::int32_t error;
        // The refused row is recorded as well: refusing call 3 gives two row calls, the accepted
        // one and the refused one.
        std::size_t rowCalls;
    };
    for (const Case& c :
         {Case{1, 0, 1, FLTERR_IO, 0}, Case{1, FLTERR_CANCEL, 1, FLTERR_CANCEL, 0},
          Case{3, 0, 0, FLTERR_IO, 2}, Case{3, FLTERR_CANCEL, 0, FLTERR_CANCEL, 2}}) {
        const std::int64_t live = LiveBlocks();
        TestHost host;
        host.SetInput(FourByThree);
        host.Refuse(Hook::PutLines, c.refusedCall, c.preset);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), c.result) << c.refusedCall;
        EXPECT_EQ(host.clip.GetErrorNo(), c.error) << c.refusedCall;
        EXPECT_EQ(host.RowCalls().size(), c.rowCalls) << c.refusedCall;
        EXPECT_IMPORT_ENDS_CLEAN(host, live);
    }
}

// With codes of length 0 both colour lines define the same empty code, and the first definition
// wins, so each pixel gets index 0. The text of a row has no influence: "" and "anything" give
// equal rows.
TEST(FullRows, NoCharactersPerPixelGiveTheFirstColour) {
    TestHost host;
    host.SetInput("\"3 2 2 0\",\n\" c #010203\",\n\" c #040506\",\n\"\",\n\"anything\",\n");
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(DeliveredRows(host), (Rows{{0, 0, 0}, {0, 0, 0}}));
    host.Send(FLTMSG_ENDLOAD);
}

TEST(FullRows, NoRows) {
    TestHost host;
    host.SetInput("\"3 0 1 1\",\n\"a c red\",\n");
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    // The start call is made even for an image of height 0, and the load succeeds although the
    // data ends with the colour lines.
    EXPECT_EQ(host.putLines.size(), 1u);
    host.Send(FLTMSG_ENDLOAD);
}

TEST(FullRows, RepeatedDeliveriesAreEqual) {
    TestHost host;
    host.SetInput(Fixture("basic_16x8.xpm"));
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    const Rows first = DeliveredRows(host);
    host.putLines.clear();
    // The second load must find the first row again, although the first load has read the data
    // through to its end.
    ASSERT_EQ(host.Send(FLTMSG_LOAD), 1);
    EXPECT_EQ(DeliveredRows(host), first);
    // Guards the comparison above, which two empty deliveries would also pass.
    EXPECT_EQ(first.size(), 8u);
    host.Send(FLTMSG_ENDLOAD);
}

// Empty rectangles and the whole image go to the full reader.
TEST(FullRows, RectanglesThatMeanTheWholeImage) {
    struct Case {
        tagRECT rect;
        std::int32_t settings;
    };
    // Corners are inclusive, so {0, 0, 3, 2} covers all of a 4 × 3 image. Equal left and right, or
    // equal top and bottom, count as empty and not as one column or row. Emptiness is decided
    // before the bounds, as left = 5 lies outside the image, and it also overrides
    // FLTAPP_RESAMPLE.
    for (const Case& c : {Case{{0, 0, 0, 0}, 0}, Case{{5, 0, 5, 2}, 0},
                          Case{{0, 1, 3, 1}, FLTAPP_RESAMPLE}, Case{{0, 0, 3, 2}, 0}}) {
        TestHost host;
        host.SetInput(FourByThree);
        // The rectangle is compared with the clip's size as it stands when the message arrives,
        // and no FLTMSG_INFO has filled in that size here.
        host.clip.SetWidth(4);
        host.clip.SetHeight(3);
        host.clip.SetClipRect(c.rect);
        host.clip.SetAppSettings(c.settings);
        ASSERT_EQ(host.Send(FLTMSG_LOAD), 1) << c.rect.left << " " << c.rect.right;
        EXPECT_EQ(host.RowCalls().size(), 3u);
        EXPECT_EQ(host.RowCalls()[0]->width, 4);
        host.Send(FLTMSG_ENDLOAD);
    }
}

// Random images of every code length, duplicate codes included: the rows
// hold, for each pixel, the first colour line of its code.
TEST(FullRows, RandomImagesDecodeToTheirFirstDefinitions) {
    // The seed is fixed and the numbers are used with % alone, so each run builds the same images
    // and a failure can be repeated.
    std::mt19937 random(11);
    // Codes of a few bytes mostly get the positional table; codes of any
    // byte (but NUL, the quote and line ends) the slots.
    const std::string narrow = " .#abcXYZ019%&/*\x80\xff";
    // Leaves 252 byte values. The other four cannot stand in a code: the quote closes the string,
    // a line end cuts it and a NUL ends the text.
    std::string wide;
    for (int c = 1; c < 256; ++c) {
        if (c != '\n' && c != '\r' && c != '"') {
            wide += static_cast<char>(c);
        }
    }
    const std::string* const codeSets[] = {&narrow, &wide};
    // Both sets contain '/' and '*', so a code or two neighbouring codes can spell the start or
    // end of a comment. Inside a string these bytes must remain pixel data.
    for (const std::string* codeBytes : codeSets) {
        const std::string& alphabet = *codeBytes;
        for (std::int32_t chars = 1; chars <= 11; ++chars) {
            // 70,000 colours: tables larger than the caches, fetched ahead.
            for (std::int32_t colors : {2, 40, 300, 70000}) {
                std::vector<std::string> codes;
                std::vector<std::string> lines;
                std::vector<int> firstIndex;
                std::map<std::string, int> firstOfCode;
                // At this size narrow codes of 3 and 4 characters get the positional table and
                // those of 11 the slots, so the three lengths kept cover both kinds of index.
                if (colors == 70000 && chars != 3 && chars != 4 && chars != 11) {
                    continue;
                }
                for (int i = 0; i < colors; ++i) {
                    std::string code;
                    // About one line in five repeats an earlier code on purpose. Others repeat by
                    // chance: with one character from the narrow set, 300 lines share at most 18
                    // codes.
                    if (i > 1 && random() % 5 == 0) {
                        code = codes[random() % codes.size()];
                    } else {
                        for (int k = 0; k < chars; ++k) {
                            code += alphabet[random() % alphabet.size()];
                        }
                    }
                    const int first = firstOfCode.emplace(code, i).first->second;
                    codes.push_back(code);
                    firstIndex.push_back(first);
                    char hex[16];
                    // The factor is odd, so no two colour numbers here share a 24-bit value, and a
                    // pixel taken from the wrong line is noticed even when the code was repeated.
                    std::snprintf(hex, sizeof hex, "#%06X", (i * 4099) & 0xFFFFFF);
                    lines.push_back(code + (random() % 2 ? " c " : "\tc ") + hex);
                }
                // A width of 17 gives rows of 17 or 51 bytes. Neither is a multiple of four, so
                // padding at the end of a row would break the comparison.
                const int width = colors < 70000 ? 17 : 100;
                const int height = 5;
                std::vector<std::string> rows;
                Rows expected;
                for (int y = 0; y < height; ++y) {
                    std::string row;
                    std::vector<std::uint8_t> bytes;
                    for (int x = 0; x < width; ++x) {
                        // Runs of one code now and then, for the last-hit path.
                        const int i =
                            x > 0 && random() % 3 == 0 ? -1 : static_cast<int>(random() % colors);
                        const int pick = i < 0 ? static_cast<int>(random() % colors) : i;
                        row += codes[pick];
                        // The row is written with the code of the line picked, which may be a
                        // repeat, but the expected pixel belongs to the first line with that code.
                        const int color = firstIndex[pick];
                        if (colors <= 255) {
                            bytes.push_back(static_cast<std::uint8_t>(color));
                        } else {
                            // The value from the colour line, stored low byte first, which is
                            // blue, green, red. Colour 20 is 20 × 4099 = 81980, written #01403C,
                            // and gives the bytes 3C 40 01. The casts drop what lies above 24
                            // bits, as the mask does in the colour line.
                            const unsigned value = static_cast<unsigned>(color) * 4099u;
                            bytes.push_back(static_cast<std::uint8_t>(value));
                            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
                            bytes.push_back(static_cast<std::uint8_t>(value >> 16));
                        }
                    }
                    rows.push_back(row);
                    expected.push_back(bytes);
                }
                const std::string values = std::to_string(width) + " " + std::to_string(height) +
                                           " " + std::to_string(colors) + " " +
                                           std::to_string(chars);
                TestHost host;
                host.SetInput(MakeXpm(values, lines, rows));
                ASSERT_EQ(host.Send(FLTMSG_LOAD), 1) << chars << " " << colors;
                if (colors == 70000) {
                    // Slots this many are fetched ahead; codes of few bytes take the
                    // positional table instead.
                    EXPECT_EQ(RecordOf(host)->CodeIndex.nKind == XPMINDEX_PLACED,
                              codeBytes == &narrow && chars <= 4)
                        << chars;
                }
                EXPECT_EQ(DeliveredRows(host), expected) << chars << " " << colors;
                host.Send(FLTMSG_ENDLOAD);
            }
        }
    }
}

// FLTMSG_INFO fills the record once; the test then changes the clip's depth and number by hand.
// DecodeRow goes by the clip's values at the time of the call, so one record serves colour, mask
// and index rows. The text is passed with its opening quote.
TEST(FullRows, DecodeRowOnItsOwn) {
    TestHost host;
    host.SetInput(MakeXpm("3 1 3 1", {"a c #010203", "b c None", "c c #070809"}, {"abc"}));
    host.clip.SetClipNo(1);
    ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
    XPMIMPORTDATA* record = RecordOf(host);
    std::uint8_t row[9] = {};
    host.clip.SetBitsPerPixel(24);
    // The codes stand in reverse palette order, so the result cannot be mistaken for a plain
    // count. Colour b is "None" and becomes three zero bytes at 24 bits.
    ASSERT_EQ(DecodeRow(record, &host.clip, "\"cba\"", row, sizeof row), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 9),
              (std::vector<std::uint8_t>{9, 8, 7, 0, 0, 0, 3, 2, 1}));
    host.clip.SetBitsPerPixel(8);
    host.clip.SetClipNo(2);
    ASSERT_EQ(DecodeRow(record, &host.clip, "\"cba\"", row, sizeof row), 0);
    // Just the first three bytes belong to this row; the rest of the buffer still holds the 24-bit
    // result.
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 3), (std::vector<std::uint8_t>{255, 0, 255}));
    host.clip.SetClipNo(1);
    ASSERT_EQ(DecodeRow(record, &host.clip, "\"cba\"", row, sizeof row), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 3), (std::vector<std::uint8_t>{2, 1, 0}));
    // Two codes where the width asks for three, and then no text at all: both are refused.
    EXPECT_EQ(DecodeRow(record, &host.clip, "\"ca", row, sizeof row), FLTERR_READ);
    EXPECT_EQ(DecodeRow(record, &host.clip, "", row, sizeof row), FLTERR_READ);
    // A row buffer too small for the row is refused before a pixel is written.
    row[0] = 77;
    EXPECT_EQ(DecodeRow(record, &host.clip, "\"cba\"", row, 2), FLTERR_READ);
    // Writing the first pixel would have stored index 2 here.
    EXPECT_EQ(row[0], 77);
    host.Send(FLTMSG_ENDLOAD);
}

// Rows too wide for the pass's own room take their line and row buffers from
// the heap: every one of those allocations may fail, in each of the three
// readers, and the import still ends with nothing left allocated.
TEST(RowPass, EveryAllocationFailureOfWideRows) {
    // The line buffer holds the codes of a row and 100 bytes more, here 2100 × 1 + 100 = 2200.
    const std::string wide = MakeXpm("2100 2 2 1", {". c #FFFFFF", "# c #000000"},
                                     {std::string(2100, '.'), std::string(2100, '#')});
    struct Reader {
        const char* name;
        tagRECT rect;
        std::int32_t settings;
    };
    for (const Reader& reader :
         {Reader{"full", {0, 0, 0, 0}, 0}, Reader{"cropped", {1, 0, 2000, 1}, 0},
          Reader{"resampled", {0, 0, 99, 1}, FLTAPP_RESAMPLE}}) {
        // Describes the image first, so the allocations of FLTMSG_INFO are over before counting
        // starts and the sweep covers those of the load. The lambda returns nothing because
        // ASSERT_EQ requires a void function.
        auto prepare = [&](TestHost& host) {
            host.SetInput(wide);
            ASSERT_EQ(host.Send(FLTMSG_INFO), 1);
            host.clip.SetClipRect(reader.rect);
            host.clip.SetAppSettings(reader.settings);
            host.UseResample();
        };
        int allocations = 0;
        {
            TestHost host;
            prepare(host);
            // Zero fails nothing and starts the count again, so AllocationCount gives the number
            // of allocations in one successful load, which is the range of n below.
            FailAllocation(0);
            ASSERT_EQ(host.Send(FLTMSG_LOAD), 1) << reader.name;
            allocations = AllocationCount();
            host.Send(FLTMSG_ENDLOAD);
        }
        // The describing of the clip, the reader's block, the line buffer and
        // the row buffers.
        EXPECT_GE(allocations, 4) << reader.name;
        for (int n = 1; n <= allocations; ++n) {
            const std::int64_t live = LiveBlocks();
            TestHost host;
            prepare(host);
            FailAllocation(n);
            EXPECT_EQ(host.Send(FLTMSG_LOAD), 0) << reader.name << " " << n;
            // Failures are switched off before the checks, so that ending the import is not
            // disturbed.
            FailAllocation(0);
            // The code depends on which allocation failed: one inside the line reader may appear
            // as FLTERR_READ and not FLTERR_MEMORY. Hence any error number is accepted.
            EXPECT_NE(host.clip.GetErrorNo(), 0) << reader.name << " " << n;
            // The buffers are obtained before the first row goes out, so a failed allocation never
            // leaves the host with part of an image.
            EXPECT_TRUE(host.RowCalls().empty()) << reader.name << " " << n;
            EXPECT_IMPORT_ENDS_CLEAN(host, live);
        }
    }
}

} // namespace
