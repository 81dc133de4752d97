// The export side of flthost: the choice of depth, and the rows and clips a
// stand-in module is given.
#include "flthost/export_transfer.h"

#include "flthost_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Takes pixels row by row from the top: one byte each when Indexed, three for Rgb, four for Rgba.
// The list replaces the allocated buffer, so its length decides the buffer's size, and a caller
// may pass an empty list and fill the pixels in later. hasAlpha is set for any Rgba picture, and
// for a palette with an entry whose alpha is not 255, used or not. Checks here are EXPECT because
// ASSERT cannot be used in a function that returns a value.
Picture MakePicture(std::int32_t width, std::int32_t height, PixelForm form,
                    std::vector<std::uint8_t> pixels, std::vector<PaletteEntry> palette = {}) {
    Picture picture;
    EXPECT_TRUE(AllocatePicture(picture, width, height, form));
    picture.pixels.assign(pixels.begin(), pixels.end());
    picture.palette = std::move(palette);
    picture.hasAlpha = form == PixelForm::Rgba;
    for (const PaletteEntry& entry : picture.palette) {
        picture.hasAlpha = picture.hasAlpha || entry.byAlpha != 255;
    }
    return picture;
}

TEST(PlanExport, DepthAndMask) {
    Picture bilevel =
        MakePicture(2, 1, PixelForm::Indexed, {0, 1}, {{0, 0, 0, 255}, {255, 255, 255, 255}});
    // MakePicture does not set this flag. The rgb picture below has the same two colours without
    // it, and is planned at 24 bits until 1 bit is forced.
    bilevel.bilevel = true;
    // The pixels use entries 0 and 1. Entry 1 with its alpha of 127 is what calls for the mask;
    // entry 2 is fully transparent but appears in no pixel.
    const Picture palette = MakePicture(2, 1, PixelForm::Indexed, {0, 1},
                                        {{1, 2, 3, 255}, {4, 5, 6, 127}, {7, 8, 9, 0}});
    // hasAlpha is true here because of entry 1, yet both pixels are entry 0. The expected plan has
    // no mask, so the choice must follow the colours in use and not the flag.
    const Picture unusedTransparent =
        MakePicture(2, 1, PixelForm::Indexed, {0, 0}, {{1, 2, 3, 255}, {4, 5, 6, 0}});
    const Picture rgb = MakePicture(2, 1, PixelForm::Rgb, {0, 0, 0, 255, 255, 255});
    const Picture rgbaOpaque = MakePicture(1, 1, PixelForm::Rgba, {1, 2, 3, 128});
    const Picture rgbaClear = MakePicture(2, 1, PixelForm::Rgba, {1, 2, 3, 127, 9, 9, 9, 255});
    const Picture grey = MakePicture(2, 1, PixelForm::Rgb, {0, 0, 0, 128, 128, 128});
    const struct {
        const char* name;
        const Picture& picture;
        std::int32_t forced;
        std::int32_t bits;
        bool masked;
        // Direct colour at 8 bits: each pixel's index, numbered once.
        std::vector<std::uint8_t> indices;
    } cases[] = {
        {"black and white source", bilevel, 0, 1, false, {}},
        {"palette source", palette, 0, 8, true, {}},
        {"a transparent colour nobody uses", unusedTransparent, 0, 8, false, {}},
        {"direct colour", rgb, 0, 24, false, {}},
        {"alpha 128 is opaque", rgbaOpaque, 0, 24, false, {}},
        {"alpha 127 is transparent", rgbaClear, 0, 24, true, {}},
        {"black and white rgb forced to 1 bit", rgb, 1, 1, false, {}},
        {"palette forced to 24 bits", palette, 24, 24, true, {}},
        {"rgb forced to 8 bits", rgb, 8, 8, false, {0, 1}},
        {"grey forced to 8 bits", grey, 8, 8, false, {0, 1}},
        {"bilevel forced to 8 bits", bilevel, 8, 8, false, {}},
        {"rgba forced to 8 bits", rgbaClear, 8, 8, true, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportPlan plan;
        std::string reason;
        ASSERT_TRUE(PlanExport(c.picture, c.forced, plan, reason)) << reason;
        EXPECT_EQ(plan.bits, c.bits);
        EXPECT_EQ(plan.masked, c.masked);
        // An index plane is expected only where direct colour is brought down to 8 bits, as an
        // Indexed picture already holds its indices. In "rgba forced to 8 bits" both pixels get 0:
        // the first is transparent and takes no number, so the opaque 9,9,9 after it is the first
        // colour. The mask is what tells the two apart.
        EXPECT_EQ(std::vector<std::uint8_t>(plan.indices.begin(), plan.indices.end()), c.indices);
        EXPECT_EQ(plan.kit.bIndexPlane, !c.indices.empty());
    }
}

TEST(PlanExport, ImagesThatDoNotFit) {
    const Picture grey = MakePicture(2, 1, PixelForm::Rgb, {0, 0, 0, 128, 128, 128});
    std::vector<std::uint8_t> many;
    // Makes 257 different colours, one more than 8 bits can number. Red wraps at 256 while green
    // steps up: 255 gives 255,0,7 and 256 gives 0,1,7.
    for (int i = 0; i < 257; ++i) {
        many.insert(many.end(),
                    {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 256), 7});
    }
    const Picture rich = MakePicture(257, 1, PixelForm::Rgb, many);
    const Picture palette = MakePicture(1, 1, PixelForm::Indexed, {0}, {{10, 20, 30, 255}});
    ExportPlan plan;
    std::string reason;
    EXPECT_FALSE(PlanExport(grey, 1, plan, reason));
    EXPECT_EQ(reason, "the image is not black and white (pixel 1,0 is #808080), so it does not "
                      "fit 1 bit");
    EXPECT_FALSE(PlanExport(palette, 1, plan, reason));
    // The palette's single colour 10,20,30 is named in hexadecimal, #0a141e. A palette source is
    // reported by the colour it uses, a direct one by the first pixel that does not fit.
    EXPECT_EQ(reason,
              "the image is not black and white (it uses #0a141e), so it does not fit 1 bit");
    EXPECT_FALSE(PlanExport(rich, 8, plan, reason));
    EXPECT_EQ(reason, "the image has more than 256 colours, too many for 8 bits");
    // PlanExport resets the plan before it starts, so a refused picture leaves an empty plan and
    // nothing of an earlier one.
    EXPECT_TRUE(plan.indices.empty());

    // 256 colours fit, and transparent pixels do not count.
    Picture justEnough = MakePicture(257, 1, PixelForm::Rgba, {});
    // The same 257 colours, but pixel 100 is transparent, which leaves 256 to number. Pixels
    // before it keep their own position as index, and those after it move down by one: 101 gets
    // 100 and 256 gets 255.
    for (int i = 0; i < 257; ++i) {
        justEnough.pixels.insert(justEnough.pixels.end(),
                                 {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 256),
                                  7, static_cast<std::uint8_t>(i == 100 ? 0 : 255)});
    }
    ASSERT_TRUE(PlanExport(justEnough, 8, plan, reason)) << reason;
    EXPECT_EQ(plan.palette.size(), 256u);
    EXPECT_TRUE(plan.masked);
    ASSERT_EQ(plan.indices.size(), 257u);
    EXPECT_EQ(plan.indices[99], 99);
    EXPECT_EQ(plan.indices[100], 0); // transparent
    EXPECT_EQ(plan.indices[101], 100);
    EXPECT_EQ(plan.indices[256], 255);
}

// A stand-in module: on every SAVE it records the clip and fetches every row
// at the clip's depth, then writes a line naming the clip.
struct SavedClip {
    // Kept to compare addresses between saves, not to be read through later: the values that
    // matter are copied into the fields below while the SAVE is running.
    FLTCLIPDATA* clip;
    std::int32_t clipNo, clips, bits, colours;
    std::vector<tagRGBTRIPLE> palette;
    std::vector<std::vector<std::uint8_t>> rows; // top row first
};

struct FakeExport {
    std::vector<std::int32_t> messages;
    std::vector<SavedClip> saves;
    std::int32_t saveError = 0; // when not 0, every SAVE fails with it
    bool write = true;
    std::vector<std::string> moreWrites; // written after each clip's line
};

// The entry point receives a message and a clip and no pointer of the test's own, so it finds its
// FakeExport here. The fixture sets it for the length of a test; calling the entry outside of one
// would dereference null.
FakeExport* g_export = nullptr;

// Follows the module's convention for results: 1 for success, 0 for failure with the error number
// set on the clip first. Messages other than SAVE are noted and answered with success.
std::int32_t FLTAPI FakeExportEntry(std::int32_t message, FLTCLIPDATA* clip) {
    FakeExport& fake = *g_export;
    fake.messages.push_back(message);
    if (message != FLTMSG_SAVE) {
        return 1;
    }
    // Fails before anything is recorded, so `saves` gains no entry while `messages` still shows
    // that the SAVE arrived.
    if (fake.saveError != 0) {
        clip->SetErrorNo(fake.saveError);
        return 0;
    }
    SavedClip saved{clip,
                    clip->GetClipNo(),
                    clip->GetNoOfClips(),
                    clip->GetBitsPerPixel(),
                    clip->GetClrUsed(),
                    {},
                    {}};
    // The entries are copied, as many as the clip says are used. Without a palette the recorded
    // one stays empty.
    if (clip->GetRGBPalette() != nullptr) {
        saved.palette.assign(clip->GetRGBPalette(), clip->GetRGBPalette() + clip->GetClrUsed());
    }
    const std::int32_t w = clip->GetWidth();
    const std::int32_t h = clip->GetHeight();
    for (std::int32_t i = 0; i < h; ++i) {
        // Rows are packed to whole bytes with no further padding: 10 pixels at 1 bit take (10 + 7)
        // / 8 = 2 bytes, 3 pixels at 24 bits take (72 + 7) / 8 = 9.
        std::vector<std::uint8_t> row(static_cast<std::size_t>((w * saved.bits + 7) / 8));
        if (clip->GetHookSet()->pfnGetLines(row.data(), 0, h - 1 - i, w, 1, clip) == 0) {
            clip->SetErrorNo(FLTERR_MEMORY);
            return 0;
        }
        saved.rows.push_back(row);
    }
    // Recorded once all the rows have arrived, so a SAVE that fails on a row leaves no half-filled
    // entry.
    fake.saves.push_back(saved);
    if (fake.write) {
        const std::string line = "clip " + std::to_string(saved.clipNo) + "\n";
        if (clip->GetHookSet()->pfnWrite(clip, line.data(), static_cast<std::int32_t>(line.size()),
                                         0) == 0) {
            clip->SetErrorNo(FLTERR_IO);
            return 0;
        }
        // Each piece is a write call of its own, which lets a test decide how the output is cut
        // up. The first refused write ends the SAVE with an I/O error.
        for (const std::string& more : fake.moreWrites) {
            if (clip->GetHookSet()->pfnWrite(clip, more.data(),
                                             static_cast<std::int32_t>(more.size()), 0) == 0) {
                clip->SetErrorNo(FLTERR_IO);
                return 0;
            }
        }
    }
    return 1;
}

// Gives each test a FakeExport and a scratch folder of its own. The global pointer is cleared in
// TearDown, while `fake` still exists, so it does not outlive what it points to.
class ExportTransfer : public ::testing::Test {
  protected:
    void SetUp() override { g_export = &fake; }
    void TearDown() override { g_export = nullptr; }

    // Plans the picture first and then exports it at the planned depth into out.xpm. The result is
    // that of the export alone; a picture that cannot be planned is recorded as a test failure
    // here.
    bool Export(const Picture& picture, std::int32_t forcedBits, Failure& failure,
                const char* mode = "wb") {
        ExportPlan plan;
        std::string reason;
        EXPECT_TRUE(PlanExport(picture, forcedBits, plan, reason)) << reason;
        // Mode "rb" needs a file that exists, so an empty one is put there first. The stream then
        // opens but takes no writes, which is how Failures gets an output that cannot be written.
        if (std::string(mode) != "wb") {
            WriteWholeFile(folder.Path("out.xpm"), "");
        }
        std::FILE* output = std::fopen(folder.Path("out.xpm").c_str(), mode);
        EXPECT_NE(output, nullptr);
        const bool ok =
            ExportXpm(FakeExportEntry, picture, plan, output, "in.png", "out.xpm", false, failure);
        // Closing flushes the stream, so a test can read out.xpm as soon as this returns.
        std::fclose(output);
        return ok;
    }

    FakeExport fake;
    ScratchFolder folder;
};

TEST_F(ExportTransfer, PaletteImageWithTransparencyGoesAsTwoClipsOfOneObject) {
    // Entry 1 is the transparent one. The image clip keeps the picture's own indices, with 1 among
    // them, and the mask clip has 0 wherever index 1 stands and 255 elsewhere: row 0,1,2 gives
    // 255,0,255.
    const Picture picture = MakePicture(3, 2, PixelForm::Indexed, {0, 1, 2, 2, 0, 1},
                                        {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}});
    Failure failure;
    ASSERT_TRUE(Export(picture, 0, failure)) << FormatFailure(failure);
    EXPECT_EQ(fake.messages,
              (std::vector<std::int32_t>{FLTMSG_CAPS, FLTMSG_SAVE, FLTMSG_SAVE, FLTMSG_ENDSAVE}));
    ASSERT_EQ(fake.saves.size(), 2u);
    const SavedClip& image = fake.saves[0];
    const SavedClip& mask = fake.saves[1];
    // Both saves see the same FLTCLIPDATA, renumbered between them. Anything wanted from the first
    // clip therefore has to be copied before its SAVE returns.
    EXPECT_EQ(image.clip, mask.clip);
    EXPECT_EQ(image.clipNo, 1);
    EXPECT_EQ(image.clips, 2);
    EXPECT_EQ(image.bits, 8);
    EXPECT_EQ(image.colours, 3);
    ASSERT_EQ(image.palette.size(), 3u);
    EXPECT_EQ(image.palette[0].rgbtRed, 255);
    EXPECT_EQ(image.palette[2].rgbtBlue, 255);
    EXPECT_EQ(image.rows, (std::vector<std::vector<std::uint8_t>>{{0, 1, 2}, {2, 0, 1}}));
    EXPECT_EQ(mask.clipNo, 2);
    EXPECT_EQ(mask.bits, 8);
    EXPECT_EQ(mask.rows, (std::vector<std::vector<std::uint8_t>>{{255, 0, 255}, {255, 255, 0}}));
    EXPECT_EQ(ReadWholeFile(folder.Path("out.xpm")), "clip 1\nclip 2\n");
}

TEST_F(ExportTransfer, RowFormsAtEveryDepth) {
    // 10 pixels: white at 0, 3, 8 and 9; 1-bit rows pack them least
    // significant bit first.
    std::vector<std::uint8_t> pixels;
    for (int x = 0; x < 10; ++x) {
        const std::uint8_t v = (x == 0 || x == 3 || x >= 8) ? 255 : 0;
        pixels.insert(pixels.end(), {v, v, v});
    }
    const Picture bw = MakePicture(10, 1, PixelForm::Rgb, pixels);
    Failure failure;
    ASSERT_TRUE(Export(bw, 1, failure)) << FormatFailure(failure);
    ASSERT_EQ(fake.saves.size(), 1u);
    EXPECT_EQ(fake.saves[0].bits, 1);
    EXPECT_EQ(fake.saves[0].clips, 1);
    // Pixels 0 and 3 set bits 0 and 3 of the first byte, 1 + 8 = 0x09; pixels 8 and 9 set bits 0
    // and 1 of the second, 1 + 2 = 0x03.
    EXPECT_EQ(fake.saves[0].rows[0], (std::vector<std::uint8_t>{0x09, 0x03}));

    // Saves pile up across exports, so without this saves[0] would still be the 1-bit clip.
    fake.saves.clear();
    const Picture rgb = MakePicture(2, 1, PixelForm::Rgb, {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(Export(rgb, 0, failure)) << FormatFailure(failure);
    EXPECT_EQ(fake.saves[0].bits, 24);
    EXPECT_EQ(fake.saves[0].colours, 0);
    EXPECT_EQ(fake.saves[0].rows[0], (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));

    // 8 bits from direct colour: a palette in order of first appearance.
    fake.saves.clear();
    const Picture three = MakePicture(4, 1, PixelForm::Rgb, {9, 9, 9, 1, 1, 1, 9, 9, 9, 5, 5, 5});
    ASSERT_TRUE(Export(three, 8, failure)) << FormatFailure(failure);
    EXPECT_EQ(fake.saves[0].colours, 3);
    // 9,9,9 appears first and becomes 0, 1,1,1 becomes 1, the repeated 9,9,9 is 0 again, and 5,5,5
    // becomes 2.
    EXPECT_EQ(fake.saves[0].rows[0], (std::vector<std::uint8_t>{0, 1, 0, 2}));
    EXPECT_EQ(fake.saves[0].palette[2].rgbtGreen, 5);
}

// The rows of a clip as the module must see them, pixel by pixel.
std::vector<std::vector<std::uint8_t>> ExpectedRows(const Picture& picture, std::int32_t bits,
                                                    bool mask) {
    // Built from PixelAt alone, so that it shares no row conversion with the export it is compared
    // with. Callers pass 1 or 24 bits for an image and 8 bits with `mask` set; image rows of
    // palette indices are not covered.
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        // The row starts out all zero, which is already black. At 1 bit only white pixels need to
        // set anything.
        std::vector<std::uint8_t> row(static_cast<std::size_t>((picture.width * bits + 7) / 8));
        for (std::int32_t x = 0; x < picture.width; ++x) {
            const PaletteEntry pixel = PixelAt(picture, x, y);
            const std::size_t at = static_cast<std::size_t>(x);
            if (mask) {
                row[at] = pixel.byAlpha < kOpaqueAlpha ? 0 : 255;
            } else if (bits == 24) {
                row[3 * at] = pixel.byBlue;
                row[3 * at + 1] = pixel.byGreen;
                row[3 * at + 2] = pixel.byRed;
            } else if (pixel.byRed == 255 && pixel.byGreen == 255 && pixel.byBlue == 255) {
                // A pixel's alpha plays no part in the image rows. A transparent 1,2,3 is simply
                // not white, so its bit stays 0, and the mask clip alone says that it is not
                // shown.
                row[at / 8] = static_cast<std::uint8_t>(row[at / 8] | (1u << (at % 8)));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(ExportTransfer, RowsOfEveryFormMatchTheirPixels) {
    // Index 4 lies beyond the palette and shows black; alpha 127 is
    // transparent, 128 opaque. Every opaque colour is black or white, so
    // that the pictures fit 1 bit too.
    const Picture indexed =
        MakePicture(5, 2, PixelForm::Indexed, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0},
                    {{255, 255, 255, 255}, {0, 0, 0, 255}, {10, 20, 30, 0}, {40, 50, 60, 127}});
    // The alphas are 128, 255, 127 in the top row and 0, 255, 0 below it, so the mask rows are
    // 255,255,0 and 0,255,0.
    const Picture rgba =
        MakePicture(3, 2, PixelForm::Rgba, {255, 255, 255, 128, 0,   0,   0,   255, 1, 2, 3, 127,
                                            0,   0,   0,   0,   255, 255, 255, 255, 7, 8, 9, 0});
    const Picture rgb = MakePicture(3, 1, PixelForm::Rgb, {255, 255, 255, 0, 0, 0, 255, 255, 255});
    const struct {
        const char* name;
        const Picture& picture;
        std::int32_t bits;
    } cases[] = {
        {"indexed at 24 bits", indexed, 24},
        {"indexed at 1 bit", indexed, 1},
        {"rgba at 24 bits", rgba, 24},
        {"rgba at 1 bit", rgba, 1},
        {"rgb at 1 bit", rgb, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.saves.clear();
        Failure failure;
        ASSERT_TRUE(Export(c.picture, c.bits, failure)) << FormatFailure(failure);
        // hasAlpha can stand for "has a mask" here because both pictures that set it also use a
        // transparent pixel. It would not hold for a transparent palette entry that no pixel uses,
        // as DepthAndMask shows.
        const bool masked = c.picture.hasAlpha;
        ASSERT_EQ(fake.saves.size(), masked ? 2u : 1u);
        EXPECT_EQ(fake.saves[0].rows, ExpectedRows(c.picture, c.bits, false));
        if (masked) {
            // The mask is expected at 8 bits whatever the depth of the image clip, so even a 1-bit
            // image is followed by a mask of one byte a pixel.
            EXPECT_EQ(fake.saves[1].rows, ExpectedRows(c.picture, 8, true));
        }
    }
}

TEST_F(ExportTransfer, RgbRowsOfEveryWidthGoAsBlueGreenRed) {
    // RGB rows are turned around several pixels at a time: every width up to
    // a few steps, and the pixels left over after them, each byte its own.
    for (std::int32_t width = 1; width <= 41; width += width < 17 ? 1 : 12) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::vector<std::uint8_t> pixels;
        for (std::int32_t i = 0; i < 3 * width * 2; ++i) {
            // 37 is odd, so the byte values repeat only after 256 steps. The largest picture has 3
            // * 41 * 2 = 246 bytes, so no two bytes of a picture are equal and a swapped or
            // shifted one shows.
            pixels.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        }
        const Picture picture = MakePicture(width, 2, PixelForm::Rgb, pixels);
        fake.saves.clear();
        Failure failure;
        ASSERT_TRUE(Export(picture, 24, failure)) << FormatFailure(failure);
        ASSERT_EQ(fake.saves.size(), 1u);
        EXPECT_EQ(fake.saves[0].rows, ExpectedRows(picture, 24, false));
    }
}

TEST_F(ExportTransfer, OutputArrivesWholeAndInOrder) {
    // Many short lines, one piece larger than any buffer, and short ones
    // after it: more than fits in memory between two writes to the file.
    std::string expected = "clip 1\n";
    for (int i = 0; i < 30000; ++i) {
        fake.moreWrites.push_back("\"line " + std::to_string(i) + " of the colour table\",\n");
    }
    // 3 MiB in a single write, between the many small ones. The output comes out in order only if
    // what was held back is written before this piece.
    fake.moreWrites.push_back(std::string(3u << 20, 'x'));
    fake.moreWrites.push_back("");
    for (int i = 0; i < 100000; ++i) {
        fake.moreWrites.push_back("\"row " + std::to_string(i) + "\",\n");
    }
    for (const std::string& more : fake.moreWrites) {
        expected += more;
    }
    const Picture picture = MakePicture(1, 1, PixelForm::Rgb, {1, 2, 3});
    Failure failure;
    ASSERT_TRUE(Export(picture, 0, failure)) << FormatFailure(failure);
    const std::string written = ReadWholeFile(folder.Path("out.xpm"));
    EXPECT_EQ(written.size(), expected.size());
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of text; the
    // size check before it gives the first hint.
    EXPECT_TRUE(written == expected);
}

TEST_F(ExportTransfer, ARasterReadAsTheModuleAsksGivesThePicturesRows) {
    // A file's raster is read a row at a time when the module asks for it;
    // the module must see what it sees of the same file read whole.
    const struct {
        const char* name;
        // The pieces with zero bytes carry the `s` suffix, which keeps their full length. As plain
        // literals they would end at the first \x00 when turned into a string.
        std::string bytes;
        std::int32_t bits;
    } cases[] = {
        {"8-bit RGB",
         std::string("P6\n3 2\n255\n") + "\x01\x02\x03\xff\xff\xff\x00\x00\x00"s +
             "\x04\x05\x06\x01\x02\x03\x07\x08\x09",
         0},
        {"8-bit RGB at 8 bits",
         std::string("P6\n3 2\n255\n") + "\x01\x02\x03\xff\xff\xff\x00\x00\x00"s +
             "\x04\x05\x06\x01\x02\x03\x07\x08\x09",
         8},
        {"RGBA with a transparent pixel",
         std::string("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
             "\x01\x02\x03\xff\x04\x05\x06\x00\x07\x08\x09\xff\x01\x02\x03\x80"s,
         0},
        {"RGBA at 8 bits",
         std::string("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
             "\x01\x02\x03\xff\x04\x05\x06\x00\x07\x08\x09\xff\x01\x02\x03\x80"s,
         8},
        {"16-bit grey", std::string("P5\n2 2\n65535\n") + "\x00\x00\xff\xff\x80\x00\x12\x34"s, 0},
        {"PBM", std::string("P4\n9 2\n") + "\xa5\x80\x0f\x00"s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.saves.clear();
        Picture picture;
        std::string reason;
        std::FILE* file = OpenBytes(folder, "in", c.bytes);
        ASSERT_TRUE(ReadImage(file, picture, reason)) << reason;
        std::fclose(file);
        Failure failure;
        ASSERT_TRUE(Export(picture, c.bits, failure)) << FormatFailure(failure);
        // Copied because the second export fills fake.saves again. The `clip` pointers in the copy
        // belong to the finished export and are not compared below.
        const std::vector<SavedClip> held = fake.saves;
        // Read now, since the second export opens the same out.xpm with "wb" and so empties it.
        const std::string heldOutput = ReadWholeFile(folder.Path("out.xpm"));

        fake.saves.clear();
        InputHolder input;
        ASSERT_TRUE(OpenInputSource(folder.Path("in"), input.source, reason)) << reason;
        NetpbmRaster raster;
        ASSERT_TRUE(OpenNetpbmRaster(input.source, raster, reason)) << reason;
        ExportSource source;
        // The layout gives size and form, the raster gives the rows. Both are plain pointers into
        // `raster`, which must stay in place until the export is done.
        source.picture = &raster.layout;
        source.raster = &raster;
        ExportPlan plan;
        // Planning and exporting each go through this source: ExportXpm takes over just the depth
        // and plans anew. At 8 bits the colours are numbered both times, so the raster must bear
        // being read more than once.
        ASSERT_TRUE(PlanExport(source, c.bits, plan, reason)) << reason;
        std::FILE* output = std::fopen(folder.Path("out.xpm").c_str(), "wb");
        ASSERT_TRUE(
            ExportXpm(FakeExportEntry, source, plan, output, "in", "out.xpm", false, failure))
            << FormatFailure(failure);
        std::fclose(output);
        ASSERT_EQ(fake.saves.size(), held.size());
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(fake.saves[i].bits, held[i].bits);
            EXPECT_EQ(fake.saves[i].clips, held[i].clips);
            EXPECT_EQ(fake.saves[i].colours, held[i].colours);
            EXPECT_EQ(fake.saves[i].rows, held[i].rows);
        }
        EXPECT_EQ(ReadWholeFile(folder.Path("out.xpm")), heldOutput);
    }
}

TEST_F(ExportTransfer, ARasterCutShortFailsWhereTheModuleReachesTheEnd) {
    // A file cut short is refused when it is opened, before the module is
    // asked for anything.
    const std::string rows = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
    // 2x3 pixels of 3 bytes need 18 bytes, and the 12 given here fill just the first two rows.
    WriteWholeFile(folder.Path("in.ppm"), "P6\n2 3\n255\n" + rows);
    InputHolder input;
    NetpbmRaster raster;
    std::string reason;
    ASSERT_TRUE(OpenInputSource(folder.Path("in.ppm"), input.source, reason)) << reason;
    EXPECT_FALSE(OpenNetpbmRaster(input.source, raster, reason));
    EXPECT_EQ(reason,
              "cut short: the header declares 2x3 pixels, the file holds 12 bytes of pixels");
    // One that loses its last row once open (held in memory here, as
    // standard input is): nothing reads the rows before the module, so the
    // missing row shows when it asks for it, and the failure is the file's,
    // not the module's.
    const std::string whole = "P6\n2 3\n255\n" + rows + "\x0d\x0e\x0f\x10\x11\x12";
    CloseInputSource(input.source);
    input.source.memory.assign(whole.begin(), whole.end());
    ASSERT_TRUE(OpenNetpbmRaster(input.source, raster, reason)) << reason;
    // Drops the last 6 bytes, which are the third row of two pixels. The raster was opened on the
    // whole data, so the check made on opening has already passed.
    input.source.memory.resize(whole.size() - 6);
    ExportSource source;
    source.picture = &raster.layout;
    source.raster = &raster;
    ExportPlan plan;
    // Succeeds although a row is missing: with no forced depth an RGB raster goes at 24 bits,
    // which needs no look at its colours.
    ASSERT_TRUE(PlanExport(source, 0, plan, reason)) << reason;
    std::FILE* output = std::fopen(folder.Path("out.xpm").c_str(), "wb");
    Failure failure;
    EXPECT_FALSE(
        ExportXpm(FakeExportEntry, source, plan, output, "in.ppm", "out.xpm", false, failure));
    std::fclose(output);
    EXPECT_EQ(FormatFailure(failure), "flthost: in.ppm: the file ends early");
    // 8 bits numbers the colours first, and meets the end there.
    EXPECT_FALSE(PlanExport(source, 8, plan, reason));
    EXPECT_EQ(reason, "the file ends early");
}

TEST_F(ExportTransfer, Failures) {
    const Picture picture = MakePicture(2, 1, PixelForm::Rgb, {1, 2, 3, 4, 5, 6});
    Failure failure;
    fake.saveError = FLTERR_UNSUPPORTED;
    EXPECT_FALSE(Export(picture, 0, failure));
    EXPECT_EQ(FormatFailure(failure), "flthost: in.png: not supported by the module (error 26491)");
    // ENDSAVE must follow a failed SAVE as well, so that a module gets its chance to clean up.
    EXPECT_EQ(fake.messages.back(), FLTMSG_ENDSAVE);

    fake.saveError = 0;
    fake.write = false;
    // Starts from an empty Failure, so that what is checked next cannot come from the export
    // before.
    failure = Failure();
    EXPECT_FALSE(Export(picture, 0, failure));
    // The module answers success to every message here. An export that wrote no byte still has to
    // count as failed.
    EXPECT_EQ(FormatFailure(failure), "flthost: in.png: the module wrote nothing");

    // An output that cannot be written: the failure names the output file.
    fake.write = true;
    failure = Failure();
    // The output is a single short line, and the stream refuses it because it was opened for
    // reading.
    EXPECT_FALSE(Export(picture, 0, failure, "rb"));
    EXPECT_EQ(failure.file, "out.xpm");
    EXPECT_EQ(failure.error, FLTERR_IO);
    // rfind with position 0 tests for a prefix. What follows "cannot write: " is left open and
    // shown if the check fails.
    EXPECT_EQ(failure.message.rfind("cannot write: ", 0), 0u) << failure.message;

    // The same when the module's output is too large to be held back: the
    // module sees its write refused.
    fake.moreWrites.assign(5, std::string(1u << 19, 'x'));
    // Emptied so that the last message checked below comes from this export; the earlier ones
    // ended with ENDSAVE too.
    fake.messages.clear();
    failure = Failure();
    EXPECT_FALSE(Export(picture, 0, failure, "rb"));
    EXPECT_EQ(failure.file, "out.xpm");
    EXPECT_EQ(failure.error, FLTERR_IO);
    EXPECT_EQ(failure.message.rfind("cannot write: ", 0), 0u) << failure.message;
    EXPECT_EQ(fake.messages.back(), FLTMSG_ENDSAVE);
}

} // namespace
