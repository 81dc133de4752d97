/*
 * Drives the filter through its host messages and checks both what an export writes and whether
 * that text reads back as the same picture. The dispatch tests compare the exact output and watch
 * the internal filter data, which holds the state between the two saves of a masked export until
 * the save is ended. The round-trip tests export a generated image, hand the text to a second host
 * through Import, and compare colours and mask pixel by pixel. A masked export needs the colour
 * clip saved first and the mask clip second; an import needs FLTMSG_INFO, then the loads, then
 * FLTMSG_ENDLOAD.
 */
#include "export_test_util.h"

#include <gtest/gtest.h>

#include <map>

using namespace xpmflt;

namespace {

using Rows = std::vector<std::vector<std::uint8_t>>;

// One row, red then green. Both colours fall in bucket 0, so their codes follow first appearance:
// blank for red, "." for green.
const Rows kImage = {Row24({0xFF0000, 0x00FF00})};

TEST(ExportDispatch, OneClipExportsAtOnceAndKeepsNothing) {
    // Counts other than 2 take the direct path, so 0 and 3 must give the same file as 1.
    for (std::int32_t clips : {0, 1, 3}) {
        TestHost host;
        host.clip.SetNoOfClips(clips);
        host.clip.SetClipNo(1);
        host.SetImage(2, 24, kImage);
        EXPECT_EQ(host.Send(FLTMSG_SAVE), 1) << clips;
        EXPECT_EQ(host.Output(),
                  kPreamble + "\"2 1 2 1\",\n\"  c #ff0000\",\n\". c #00ff00\",\n\" .\",\n};")
            << clips;
        EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr) << clips;
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1) << clips;
        EXPECT_EQ(host.clip.GetErrorNo(), 0) << clips;
    }
}

// Of two clips, clip 1 only fills the temporary file; any other clip number
// writes the file.
TEST(ExportDispatch, TwoClipsBufferClipOneAndWriteWithTheOther) {
    for (std::int32_t maskClip : {2, 0, 5, -1}) {
        TestHost host;
        ASSERT_EQ(SendMaskedExport(host, 2, 24, kImage, {}, {}, false), 1);
        EXPECT_TRUE(host.writes.empty());
        EXPECT_NE(host.clip.GetInternalFilterData(), nullptr);
        host.clip.SetClipNo(maskClip);
        // Mask byte 255 keeps the red pixel and 0 makes the green one transparent. Green then
        // appears nowhere in the file, so the header's 2 colours are red and None, and the row is
        // a blank followed by "`".
        host.SetImage(2, 8, {{255, 0}});
        EXPECT_EQ(host.Send(FLTMSG_SAVE), 1) << maskClip;
        EXPECT_EQ(host.Output(), kPreamble + "\"2 1 2 1\",\n\"  c #ff0000\",\n\"` c None\",\n\" "
                                             "`\",\n};")
            << maskClip;
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
        EXPECT_EQ(host.clip.GetInternalFilterData(), nullptr);
        // A second end of save finds the filter data already null and must still succeed without
        // setting an error.
        EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
        EXPECT_EQ(host.clip.GetErrorNo(), 0);
    }
}

// An exported file, imported again.
struct Imported {
    std::int32_t width = 0, height = 0, clips = 0;
    std::vector<std::vector<std::uint32_t>> colors; // top row first
    std::vector<std::vector<std::uint8_t>> mask;    // top row first, when two clips
};

// The rows of one delivery, top row first, by their row numbers.
Rows DeliveredRows(const TestHost& host, std::int32_t height) {
    Rows rows(static_cast<std::size_t>(height));
    for (const PutLinesCall* call : host.RowCalls()) {
        if (call->row >= 0 && call->row < height) {
            // Row 0 is the bottom one: at height 20 it lands at index 19. A row that was not
            // delivered stays empty, which the size checks in Import rely on.
            rows[static_cast<std::size_t>(height - 1 - call->row)] = call->bytes;
        }
    }
    return rows;
}

Imported Import(const std::string& text) {
    Imported result;
    TestHost host;
    host.SetInput(text);
    host.clip.SetClipNo(1);
    EXPECT_EQ(host.Send(FLTMSG_INFO), 1);
    EXPECT_EQ(host.Send(FLTMSG_LOAD), 1);
    result.width = host.clip.GetWidth();
    result.height = host.clip.GetHeight();
    result.clips = host.clip.GetNoOfClips();
    const std::int32_t bits = host.clip.GetBitsPerPixel();
    const tagRGBTRIPLE* palette = host.clip.GetRGBPalette();
    // Palette and entry count are read before FLTMSG_ENDLOAD, while the load is still open.
    const std::int32_t entries = host.clip.GetClrUsed();
    for (const std::vector<std::uint8_t>& row : DeliveredRows(host, result.height)) {
        std::vector<std::uint32_t> colors;
        for (std::int32_t x = 0; x < result.width; ++x) {
            std::uint8_t blue = 0, green = 0, red = 0;
            // Pixels are stored blue, green, red, so x = 22 needs 69 bytes. A short row or an
            // index outside the palette leaves the pixel black instead of reading past the end.
            if (bits == 24 && row.size() >= 3 * static_cast<std::size_t>(x + 1)) {
                blue = row[3 * x], green = row[3 * x + 1], red = row[3 * x + 2];
            } else if (bits == 8 && palette != nullptr &&
                       static_cast<std::size_t>(x) < row.size() && row[x] < entries) {
                blue = palette[row[x]].rgbtBlue;
                green = palette[row[x]].rgbtGreen;
                red = palette[row[x]].rgbtRed;
            }
            colors.push_back(static_cast<std::uint32_t>(red) << 16 | green << 8 | blue);
        }
        result.colors.push_back(colors);
    }
    if (result.clips == 2) {
        // The colour rows are dropped first, so that the rows gathered after the second load are
        // those of the mask.
        host.putLines.clear();
        host.clip.SetClipNo(2);
        EXPECT_EQ(host.Send(FLTMSG_LOAD), 1);
        result.mask = DeliveredRows(host, result.height);
    }
    EXPECT_EQ(host.Send(FLTMSG_ENDLOAD), 1);
    return result;
}

// A picture of `count` colours, some of them repeated, as 0xRRGGBB values.
std::vector<std::vector<std::uint32_t>> Picture(std::int32_t width, std::int32_t height,
                                                std::uint32_t count) {
    std::vector<std::vector<std::uint32_t>> picture(static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t n = static_cast<std::uint32_t>(y * width + x) % count;
            // The multiplier is odd, so different n below 2^24 give different colours, and the
            // picture has exactly `count` of them once it has that many pixels.
            picture[y].push_back((n * 2654435761u) & 0xFFFFFF);
        }
    }
    return picture;
}

TEST(ExportRoundTrip, PlainImagesComeBackPixelForPixel) {
    // 150 colours come back as palette indexes, 400 as 24-bit pixels.
    for (std::uint32_t count : {150u, 400u}) {
        // 23 x 20 is 460 pixels, enough to show all 400 colours and repeat 60. Both counts exceed
        // 92, so both files use two-character codes.
        std::vector<std::vector<std::uint32_t>> picture = Picture(23, 20, count);
        Rows rows;
        for (const std::vector<std::uint32_t>& row : picture) {
            rows.push_back(Row24(row));
        }
        TestHost host;
        host.SetImage(23, 24, rows);
        ASSERT_EQ(host.Send(FLTMSG_SAVE), 1);
        Imported back = Import(host.Output());
        EXPECT_EQ(back.width, 23);
        EXPECT_EQ(back.height, 20);
        EXPECT_EQ(back.clips, 1);
        EXPECT_EQ(back.colors, picture) << count;
    }
}

// An 8-bit image with a mask: the opaque pixels keep their colours, and the
// mask comes back as 0 for transparent and 255 for opaque.
TEST(ExportRoundTrip, MaskedImagesKeepColoursAndTransparency) {
    std::vector<tagRGBTRIPLE> palette;
    for (std::uint32_t i = 0; i < 40; ++i) {
        // From i = 30 the blue part passes 255 (7 * 30 + 48 = 258) and carries into green; the 40
        // values still differ because the whole number keeps rising.
        palette.push_back(Triple(i * 0x030507 + 0x102030));
    }
    Rows image, mask, opacity;
    for (std::uint8_t y = 0; y < 9; ++y) {
        std::vector<std::uint8_t> indexes, bytes, expected;
        for (std::uint8_t x = 0; x < 11; ++x) {
            indexes.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 40));
            // The nonzero bytes run from 1 to 201, so even a mask value of 1 must come back as
            // fully opaque.
            bytes.push_back((x + y) % 4 == 0 ? 0 : static_cast<std::uint8_t>(x * 20 + 1));
            expected.push_back(bytes.back() == 0 ? 0 : 255);
        }
        image.push_back(indexes);
        mask.push_back(bytes);
        opacity.push_back(expected);
    }
    TestHost host;
    ASSERT_EQ(SendMaskedExport(host, 11, 8, image, palette, mask), 1);
    EXPECT_EQ(host.Send(FLTMSG_ENDSAVE), 1);
    Imported back = Import(host.Output());
    ASSERT_EQ(back.clips, 2);
    EXPECT_EQ(back.mask, opacity);
    ASSERT_EQ(back.colors.size(), image.size());
    for (std::size_t y = 0; y < image.size(); ++y) {
        for (std::size_t x = 0; x < image[y].size(); ++x) {
            // A transparent pixel is written as None and its colour is lost, so there is nothing
            // to compare for it.
            if (opacity[y][x] != 0) {
                const tagRGBTRIPLE& entry = palette[image[y][x]];
                EXPECT_EQ(back.colors[y][x], static_cast<std::uint32_t>(entry.rgbtRed) << 16 |
                                                 entry.rgbtGreen << 8 | entry.rgbtBlue)
                    << x << "," << y;
            }
        }
    }
}

} // namespace
