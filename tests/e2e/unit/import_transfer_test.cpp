// The import side of flthost against a stand-in module that records what it
// is asked and delivers rows it was given, so that the host's part can be
// checked on its own, misbehaviour included.
#include "flthost/import_transfer.h"

#include "flthost_test_util.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks ImportXpm and DescribeXpm by having them talk to FakeFilterEntry, which answers filter
// messages from the FakeImport that g_fake points at. At INFO it reads the input and describes an
// image; at LOAD it describes the image again and pushes rows through the host's pfnPutLines hook.
// Part of FakeImport steers what is described and which misbehaviour occurs, the rest records what
// the host asked. The fixture's Import yields a held picture, while ImportStreamed offers the host
// a file to write rows to. g_fake must be set before an import starts, and records pile up over
// imports until a test clears them or swaps in a fresh FakeImport.
struct FakeImport {
    // The image the stand-in describes and delivers; rows top first, in the
    // clip's row form.
    std::int32_t width = 3;
    std::int32_t height = 2;
    std::int32_t bits = 8;
    std::int32_t clips = 1;
    // Handed over at 8 bits only, where its size becomes the colour count. Entries are in blue,
    // green, red order, so {0, 0, 255} is red.
    std::vector<tagRGBTRIPLE> palette;
    // Rows carry no padding and must hold (bits * width + 7) / 8 bytes, as DeliverFake passes that
    // count without looking at the vector's size: 3 bytes at 8 bits and width 3, 9 bytes at 24
    // bits.
    std::vector<std::vector<std::uint8_t>> imageRows;
    // One byte per pixel, 255 for opaque and 0 for transparent. Used when clip 2 is loaded as a
    // whole image, so it may stay empty while clips is 1.
    std::vector<std::vector<std::uint8_t>> maskRows;
    // Misbehaviour on request.
    std::int32_t infoError = 0;
    std::int32_t rowsToDeliver = INT_MAX;
    std::int32_t badRowNumber = -1; // when >= 0, the first row goes out with it
    std::int32_t loadBits = 0;      // when not 0, LOAD describes clip 1 at this depth
    // Changes the order alone: the rows keep their right numbers.
    bool bottomFirst = false;       // the rows go out bottom row first
    bool startTwice = false;        // the start call comes twice
    // What it saw.
    std::vector<std::int32_t> messages;
    std::vector<FLTCLIPDATA*> clipObjects;
    // This list and the two after it grow together, one entry per LOAD, so the same index in all
    // three belongs to the same call.
    std::vector<std::int32_t> loadClipNumbers;
    std::vector<tagRECT> loadRects;
    std::vector<std::int32_t> loadSettings;
    std::string input;
    // The palettes it handed over, owned by it as a filter owns them.
    std::vector<tagRGBTRIPLE> ownPalette;
};

// The filter entry takes a message and a clip but no context pointer, so its state has to be
// reached through a global. FakeFilterEntry dereferences it unchecked; it must point to a live
// object for the whole import.
FakeImport* g_fake = nullptr;

// Fills in the clip for INFO and again for LOAD. The clip number picks what is described: 2 is the
// mask, anything else the image.
void DescribeFake(FakeImport& fake, FLTCLIPDATA* clip, bool forLoad) {
    clip->SetWidth(fake.width);
    clip->SetHeight(fake.height);
    clip->SetNoOfClips(fake.clips);
    // The mask is 8-bit with a grey ramp for a palette, so that index 0 is black, 255 is white and
    // a mask byte equals its own brightness.
    if (clip->GetClipNo() == 2) {
        clip->SetBitsPerPixel(8);
        fake.ownPalette.resize(256);
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t v = static_cast<std::uint8_t>(i);
            fake.ownPalette[static_cast<std::size_t>(i)] = tagRGBTRIPLE{v, v, v};
        }
        clip->SetClrUsed(256);
        clip->SetRGBPalette(fake.ownPalette.data());
        return;
    }
    // A different depth at LOAD lets a test contradict what INFO said. The mask has returned
    // above, so this touches the image alone.
    const std::int32_t bits = forLoad && fake.loadBits != 0 ? fake.loadBits : fake.bits;
    clip->SetBitsPerPixel(bits);
    // The clip gets a pointer into ownPalette, not a copy. Describing the mask later overwrites
    // the same vector, so the host must have taken the image's colours before it loads clip 2.
    fake.ownPalette = fake.palette;
    // At 24 bits there are no indices to look up, so the clip shows no colours and a null palette.
    clip->SetClrUsed(bits == 8 ? static_cast<std::int32_t>(fake.palette.size()) : 0);
    clip->SetRGBPalette(bits == 8 && !fake.ownPalette.empty() ? fake.ownPalette.data() : nullptr);
}

// Sends one clip: a start call, then one pfnPutLines call per row. Returns 0 only when a row is
// refused; a refused start call ends the delivery with 1 and no error set, so the host must
// remember by itself why it refused.
std::int32_t DeliverFake(FakeImport& fake, FLTCLIPDATA* clip) {
    tag_HOOKSET* hooks = clip->GetHookSet();
    void* fm = clip->GetFMInternal();
    // The start call passes the clip itself in place of row data, with zeros for all the numbers.
    if (hooks->pfnPutLines(clip, 0, 0, 0, 0, 0, 0, fm) == 0) {
        return 1;
    }
    if (fake.startTwice && hooks->pfnPutLines(clip, 0, 0, 0, 0, 0, 0, fm) == 0) {
        return 1;
    }
    const bool mask = clip->GetClipNo() == 2;
    const std::int32_t bits = clip->GetBitsPerPixel();
    // Right and bottom are inclusive, which is why the sizes below add 1: {1, 0, 2, 1} is 2 by 2.
    // A rectangle one pixel wide, such as {1, 0, 1, 1}, has right equal to left and so counts as
    // none.
    const tagRECT rect = clip->GetClipRect();
    // A real rectangle gets rows of its size (all zero); none gets the image.
    const bool whole = rect.right <= rect.left || rect.bottom <= rect.top;
    const std::int32_t w = whole ? fake.width : rect.right - rect.left + 1;
    const std::int32_t h = whole ? fake.height : rect.bottom - rect.top + 1;
    // Rounded up to whole bytes with no padding to a larger unit: 24 bits by 3 pixels gives (72 +
    // 7) / 8 = 9.
    const std::int32_t bytes = (bits * w + 7) / 8;
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(bytes));
    for (std::int32_t n = 0; n < h && n < fake.rowsToDeliver; ++n) {
        // n counts the calls, i is the row's place from the top. They differ only when the rows go
        // out bottom first.
        const std::int32_t i = fake.bottomFirst ? h - 1 - n : n;
        std::vector<std::uint8_t>& row =
            !whole ? zeros : (mask ? fake.maskRows : fake.imageRows)[static_cast<std::size_t>(i)];
        // Row numbers count from the bottom, so with h = 2 the top row is number 1 and the last
        // one 0. Sent bottom first, the first row to arrive is therefore number 0.
        std::int32_t number = h - 1 - i;
        if (n == 0 && fake.badRowNumber >= 0) {
            number = fake.badRowNumber;
        }
        // A refusal here does set an error, unlike one at the start call. That is why the messages
        // expected for refused rows end in an error number and those for a failed start do not.
        if (hooks->pfnPutLines(row.data(), number, 0, 1, w, bytes, i * 100 / h, fm) == 0) {
            clip->SetErrorNo(FLTERR_IO);
            return 0;
        }
    }
    return 1;
}

// Notes the message and the clip pointer before acting on them, so the records also cover calls
// that then fail.
std::int32_t FLTAPI FakeFilterEntry(std::int32_t message, FLTCLIPDATA* clip) {
    FakeImport& fake = *g_fake;
    fake.messages.push_back(message);
    fake.clipObjects.push_back(clip);
    switch (message) {
    case FLTMSG_CAPS:
        // Adds its bits to those already there instead of replacing them;
        // DescribeReportsWhatTheModuleSays looks for them in nCapabilities.
        clip->SetAppSettings2(clip->GetAppSettings2() | 0x1234);
        return 1;
    case FLTMSG_INFO: {
        // Read the whole input the way the module does: seek, then blocks.
        tag_HOOKSET* hooks = clip->GetHookSet();
        hooks->pfnSeek(clip, 0, 0);
        // A small, odd size makes the host serve the input in pieces: the 29 bytes that Import
        // writes arrive as four blocks of 7 and one of 1, and the next read ends the loop.
        char block[7];
        std::int32_t got = 0;
        while ((got = hooks->pfnRead(clip, block, sizeof block)) > 0) {
            fake.input.append(block, static_cast<std::size_t>(got));
        }
        if (fake.infoError != 0) {
            clip->SetErrorNo(fake.infoError);
            return 0;
        }
        DescribeFake(fake, clip, false);
        return 1;
    }
    case FLTMSG_LOAD:
        fake.loadClipNumbers.push_back(clip->GetClipNo());
        fake.loadRects.push_back(clip->GetClipRect());
        fake.loadSettings.push_back(clip->GetAppSettings());
        // Described afresh because the clip object is shared: for clip 2 it still holds the
        // image's depth and palette at this point.
        DescribeFake(fake, clip, true);
        return DeliverFake(fake, clip);
    case FLTMSG_ENDLOAD:
        clip->SetRGBPalette(nullptr);
        return 1;
    default:
        return 1;
    }
}

// GoogleTest builds a new fixture for each test, so fake starts from its defaults and the folder
// is new each time.
class ImportTransfer : public ::testing::Test {
  protected:
    void SetUp() override {
        g_fake = &fake;
        // Colour 1 occurs at one pixel, the middle of the top row, and the mask is 0 at just that
        // pixel. The transparency can thus be kept in the palette without splitting a colour.
        fake.palette = {{0, 0, 255}, {0, 0, 0}, {30, 20, 10}}; // red, black, (10,20,30)
        fake.imageRows = {{0, 1, 2}, {2, 2, 0}};
        fake.maskRows = {{255, 0, 255}, {255, 255, 255}};
    }
    // fake dies with the fixture, so the global must not outlive it.
    void TearDown() override { g_fake = nullptr; }

    // Runs one import with no destination, so the result comes back as a held picture. Records are
    // not reset here: a second call in the same test appends to them.
    bool Import(const ImportRequest& request, Picture& picture, Failure& failure) {
        std::FILE* input = OpenBytes(folder, "in.xpm", "the XPM text, served as it is");
        EXPECT_NE(input, nullptr);
        const bool ok =
            ImportXpm(FakeFilterEntry, input, "in.xpm", request, false, picture, failure);
        std::fclose(input);
        return ok;
    }

    // Imports through a stream into a file in `format`; the file's bytes
    // land in `written`.
    bool ImportStreamed(const ImportRequest& request, ImageFormat format, Picture& picture,
                        bool& streamed, std::string& written, Failure& failure,
                        const char* mode = "wb") {
        std::FILE* input = OpenBytes(folder, "in.xpm", "the XPM text");
        const std::string outPath = folder.Path("out");
        // Creates the file first because a test may pass "rb" as the mode, which opens existing
        // files only and gives a stream that refuses writes.
        WriteWholeFile(outPath, "");
        std::FILE* output = std::fopen(outPath.c_str(), mode);
        EXPECT_NE(output, nullptr);
        InputSource source;
        InputFromFile(input, source);
        // Declared out here because the destination keeps a pointer to it and EndRows still needs
        // it after ImportXpm has returned.
        RowStream stream;
        ImportDestination destination;
        destination.stream = &stream;
        destination.file = output;
        destination.format = format;
        destination.outputName = "out";
        bool ok = ImportXpm(FakeFilterEntry, source, "in.xpm", request, false, &destination,
                            picture, failure);
        streamed = destination.streamed;
        std::string reason;
        // If the host streamed, the rows are already in the file and only the ending is missing.
        // Otherwise the picture was held and is written in one go.
        if (ok && streamed) {
            ok = EndRows(stream, reason);
        } else if (ok) {
            ok = WriteImage(output, format, picture, reason);
        }
        // reason is filled by EndRows or WriteImage, so a message set by a failed ImportXpm is
        // left as it is.
        if (!reason.empty()) {
            failure.message = reason;
        }
        // Closed before the file is read back, as bytes may still sit in the stream's buffer.
        std::fclose(output);
        std::fclose(input);
        written = ReadWholeFile(outPath);
        return ok;
    }

    FakeImport fake;
    ScratchFolder folder;
};

TEST_F(ImportTransfer, IndexedImageWithMaskOnOneClip) {
    fake.clips = 2;
    Picture picture;
    Failure failure;
    ASSERT_TRUE(Import(ImportRequest(), picture, failure)) << FormatFailure(failure);

    EXPECT_EQ(fake.messages, (std::vector<std::int32_t>{FLTMSG_CAPS, FLTMSG_INFO, FLTMSG_LOAD,
                                                        FLTMSG_LOAD, FLTMSG_ENDLOAD}));
    // The host must use a single clip object from the first message to the last, since a module
    // may keep state in it between calls.
    for (FLTCLIPDATA* clip : fake.clipObjects) {
        EXPECT_EQ(clip, fake.clipObjects.front());
    }
    EXPECT_EQ(fake.loadClipNumbers, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(fake.input, "the XPM text, served as it is");

    // The mask went into the palette: colour 1 is the transparent one.
    EXPECT_EQ(picture.form, PixelForm::Indexed);
    EXPECT_TRUE(picture.hasAlpha);
    EXPECT_EQ(picture.pixels, (PixelBuffer{0, 1, 2, 2, 2, 0}));
    EXPECT_EQ(RgbaPixels(picture),
              (std::vector<std::uint8_t>{255, 0,  0,  255, 0,  0,  0,  0,   10,  20, 30, 255,
                                         10,  20, 30, 255, 10, 20, 30, 255, 255, 0,  0,  255}));
}

TEST_F(ImportTransfer, ColourImageWithMaskBecomesRgba) {
    fake.bits = 24;
    fake.clips = 2;
    fake.imageRows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
    Picture picture;
    Failure failure;
    ASSERT_TRUE(Import(ImportRequest(), picture, failure)) << FormatFailure(failure);
    EXPECT_EQ(picture.form, PixelForm::Rgba);
    // Blue, green, red from the module; red, green, blue in the picture.
    EXPECT_EQ(picture.pixels, (PixelBuffer{3,  2,  1,  255, 6,  5,  4,  0,   9,  8,  7,  255,
                                           12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}));
}

// A crop reaches the module as it was given, and a size becomes a rectangle from 0,0 with
// inclusive ends plus the resample flag: 5 by 4 gives {0, 0, 4, 3}.
TEST_F(ImportTransfer, RectangleAndSettingsTheModuleSees) {
    const tagRECT none{0, 0, 0, 0};
    struct Case {
        const char* name;
        ImportRequest request;
        tagRECT rect;
        std::int32_t settings;
        std::int32_t width, height;
    };
    ImportRequest whole;
    ImportRequest crop;
    crop.area = ImportRequest::Area::Crop;
    crop.crop = tagRECT{1, 0, 2, 1};
    ImportRequest size;
    size.area = ImportRequest::Area::Size;
    size.width = 5;
    size.height = 4;
    const Case cases[] = {
        {"whole image", whole, none, 0, 3, 2},
        {"crop", crop, tagRECT{1, 0, 2, 1}, 0, 2, 2},
        {"size", size, tagRECT{0, 0, 4, 3}, FLTAPP_RESAMPLE, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one FakeImport, so without clearing, entry 0 would still be that of the
        // first case.
        fake.loadRects.clear();
        fake.loadSettings.clear();
        Picture picture;
        Failure failure;
        ASSERT_TRUE(Import(c.request, picture, failure)) << FormatFailure(failure);
        ASSERT_EQ(fake.loadRects.size(), 1u);
        EXPECT_EQ(fake.loadRects[0].left, c.rect.left);
        EXPECT_EQ(fake.loadRects[0].top, c.rect.top);
        EXPECT_EQ(fake.loadRects[0].right, c.rect.right);
        EXPECT_EQ(fake.loadRects[0].bottom, c.rect.bottom);
        EXPECT_EQ(fake.loadSettings[0], c.settings);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

TEST_F(ImportTransfer, OnePixelWideCropAndSizeAreDoneByTheHost) {
    // The module takes a rectangle one pixel wide or high for none at all and
    // delivers the whole image; flthost cuts or stretches it.
    fake.clips = 2;
    ImportRequest column;
    column.area = ImportRequest::Area::Crop;
    column.crop = tagRECT{1, 0, 1, 1};
    Picture picture;
    Failure failure;
    ASSERT_TRUE(Import(column, picture, failure)) << FormatFailure(failure);
    EXPECT_EQ(fake.loadRects[0].right, 0);
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 2);
    // Column 1 of the rows {0, 1, 2} and {2, 2, 0}. The mask has to be cut the same way, which the
    // check of colour 1's alpha below shows.
    EXPECT_EQ(picture.pixels, (PixelBuffer{1, 2}));
    EXPECT_EQ(picture.palette[1].byAlpha, 0);

    ImportRequest tall;
    tall.area = ImportRequest::Area::Size;
    tall.width = 1;
    tall.height = 5;
    ASSERT_TRUE(Import(tall, picture, failure)) << FormatFailure(failure);
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 5);
    // Row y shows source row y * 2 / 5, column 0.
    EXPECT_EQ(picture.pixels, (PixelBuffer{0, 0, 0, 2, 2}));

    ImportRequest wide;
    wide.area = ImportRequest::Area::Size;
    wide.width = 6;
    wide.height = 1;
    ASSERT_TRUE(Import(wide, picture, failure)) << FormatFailure(failure);
    // Column x shows source column x * 3 / 6, taken from the top row {0, 1, 2}.
    EXPECT_EQ(picture.pixels, (PixelBuffer{0, 0, 1, 1, 2, 2}));
}

TEST_F(ImportTransfer, IndicesBeyondThePaletteShowBlack) {
    fake.palette = {{0, 0, 255}};
    fake.imageRows = {{0, 5, 0}, {0, 0, 0}};
    Picture picture;
    Failure failure;
    ASSERT_TRUE(Import(ImportRequest(), picture, failure)) << FormatFailure(failure);
    // The host extends the one-colour palette up to the highest index used, 5, which makes 6
    // entries.
    ASSERT_EQ(picture.palette.size(), 6u);
    const PaletteEntry beyond = PixelAt(picture, 1, 0);
    EXPECT_EQ(beyond.byRed + beyond.byGreen + beyond.byBlue, 0);
}

TEST_F(ImportTransfer, AMaskThatSplitsAColourGivesRgba) {
    fake.clips = 2;
    // Colour 2 is masked out at the start of the second row but opaque elsewhere. A palette entry
    // has room for one alpha value, so the picture must leave the indexed form.
    fake.maskRows = {{255, 0, 255}, {0, 255, 255}}; // colour 2 both opaque and not
    Picture picture;
    Failure failure;
    ASSERT_TRUE(Import(ImportRequest(), picture, failure)) << FormatFailure(failure);
    EXPECT_EQ(picture.form, PixelForm::Rgba);
    EXPECT_EQ(RgbaPixels(picture),
              (std::vector<std::uint8_t>{255, 0,  0,  255, 0,  0,  0,  0,   10,  20, 30, 255,
                                         10,  20, 30, 0,   10, 20, 30, 255, 255, 0,  0,  255}));
}

// Writes each combination twice, once from a held picture and once as a stream, and wants the same
// bytes. The held file is the reference, so no expected bytes are spelled out here.
TEST_F(ImportTransfer, AnImageWithoutMaskStreamsTheSameFileAsAHeldPicture) {
    ImportRequest crop;
    crop.area = ImportRequest::Area::Crop;
    crop.crop = tagRECT{1, 0, 1, 1}; // one pixel wide: flthost cuts it
    ImportRequest shrink;
    shrink.area = ImportRequest::Area::Size;
    shrink.width = 1;
    shrink.height = 1; // flthost stretches: source rows pass unused
    ImportRequest stretch;
    stretch.area = ImportRequest::Area::Size;
    stretch.width = 4;
    stretch.height = 5; // the module resamples
    ImportRequest tall;
    tall.area = ImportRequest::Area::Size;
    tall.width = 1;
    tall.height = 5; // flthost repeats rows
    const struct {
        const char* name;
        const ImportRequest request;
    } requests[] = {{"whole", ImportRequest()},
                    {"one column", crop},
                    {"shrunk to a pixel", shrink},
                    {"resampled", stretch},
                    {"one column stretched", tall}};
    // 8 bits has to come first: the 24-bit pass replaces imageRows and nothing puts the indexed
    // rows back.
    for (const std::int32_t bits : {8, 24}) {
        fake.bits = bits;
        if (bits == 24) {
            fake.imageRows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
        }
        for (const auto& r : requests) {
            for (const ImageFormat format :
                 {ImageFormat::Png, ImageFormat::Pam, ImageFormat::Ppm}) {
                if (format == ImageFormat::Png && !PngSupported()) {
                    continue; // a build without PNG support
                }
                SCOPED_TRACE(std::string(r.name) + ", " + ExtensionOf(format) + ", " +
                             std::to_string(bits) + " bits");
                Picture held;
                Failure failure;
                ASSERT_TRUE(Import(r.request, held, failure)) << FormatFailure(failure);
                std::string reason;
                const std::string expected = folder.Path("expected");
                std::FILE* file = std::fopen(expected.c_str(), "wb");
                ASSERT_TRUE(WriteImage(file, format, held, reason)) << reason;
                std::fclose(file);

                Picture layout;
                bool streamed = false;
                std::string written;
                ASSERT_TRUE(ImportStreamed(r.request, format, layout, streamed, written, failure))
                    << FormatFailure(failure);
                EXPECT_TRUE(streamed);
                EXPECT_TRUE(layout.pixels.empty()); // no picture was held
                EXPECT_EQ(written, ReadWholeFile(expected));
            }
        }
    }
}

TEST_F(ImportTransfer, AnImageWithAMaskIsHeldUntilTheMaskArrives) {
    fake.clips = 2;
    Picture picture;
    // Starts as true so that the check below proves it was set to false.
    bool streamed = true;
    std::string written;
    Failure failure;
    ASSERT_TRUE(
        ImportStreamed(ImportRequest(), ImageFormat::Pam, picture, streamed, written, failure))
        << FormatFailure(failure);
    EXPECT_FALSE(streamed);
    // Six bytes for 3 by 2 pixels: the held picture is still indexed, and the alpha channel
    // appears when the PAM is written.
    EXPECT_EQ(picture.pixels.size(), 6u);
    EXPECT_NE(written.find("TUPLTYPE RGB_ALPHA"), std::string::npos);
}

TEST_F(ImportTransfer, StreamingFailures) {
    const struct {
        const char* name;
        void (*spoil)(FakeImport&);
        ImageFormat format;
        const char* mode; // of the output file
        std::string message;
    } cases[] = {
        {"the start call twice", [](FakeImport& f) { f.startTwice = true; }, ImageFormat::Pam, "wb",
         "flthost: in.xpm: the module started the image's rows twice"},
        {"rows bottom first", [](FakeImport& f) { f.bottomFirst = true; }, ImageFormat::Pam, "wb",
         "flthost: in.xpm: the module delivered row 0 out of order (error 26484)"},
        {"an index beyond the palette of a PNG",
         [](FakeImport& f) {
             // Three colours allow indices 0 to 2. The message names the output file, not the
             // input, because it is the PNG that cannot hold such a pixel.
             f.imageRows = {{0, 1, 2}, {0, 3, 0}};
         },
         ImageFormat::Png, "wb",
         "flthost: out: colour index 3 lies beyond the palette of 3 colours (error 26484)"},
        // The header fails at the start call: the stand-in sets no error then.
        {"an output that cannot be written", [](FakeImport&) {}, ImageFormat::Ppm, "rb",
         "flthost: out: cannot write: Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format == ImageFormat::Png && !PngSupported()) {
            continue; // a build without PNG support
        }
        FakeImport fresh;
        fresh.palette = fake.palette;
        fresh.imageRows = fake.imageRows;
        c.spoil(fresh);
        g_fake = &fresh;
        Picture picture;
        bool streamed = false;
        std::string written;
        Failure failure;
        EXPECT_FALSE(
            ImportStreamed(ImportRequest(), c.format, picture, streamed, written, failure, c.mode));
        EXPECT_EQ(FormatFailure(failure), c.message);
        EXPECT_EQ(fresh.messages.back(), FLTMSG_ENDLOAD);
        // fresh goes out of scope here, so the global has to point back at the fixture's object.
        g_fake = &fake;
    }
    // A PAM shows an index beyond the palette black, as a held picture does.
    fake.imageRows = {{0, 1, 2}, {0, 3, 0}};
    Picture picture;
    bool streamed = false;
    std::string written;
    Failure failure;
    ASSERT_TRUE(
        ImportStreamed(ImportRequest(), ImageFormat::Ppm, picture, streamed, written, failure))
        << FormatFailure(failure);
    // The last row is 9 bytes, three pixels of red, green, blue. Its first 6 are red for index 0
    // and black for index 3. The length is given because the literal contains zero bytes, at which
    // the string would otherwise end.
    EXPECT_EQ(written.substr(written.size() - 9, 6), std::string("\xff\0\0\0\0\0", 6));
}

TEST_F(ImportTransfer, Failures) {
    struct Case {
        const char* name;
        // Takes the request as well, because a case may be spoiled from either side: by the module
        // or by what the user asked for.
        void (*spoil)(FakeImport&, ImportRequest&);
        std::string message;
        bool usage;
    };
    const Case cases[] = {
        {"the module refuses the file",
         [](FakeImport& f, ImportRequest&) { f.infoError = FLTERR_FORMAT; },
         "flthost: in.xpm: not an XPM file, or its header or colours are damaged (error 26486)",
         false},
        {"too few rows", [](FakeImport& f, ImportRequest&) { f.rowsToDeliver = 1; },
         "flthost: in.xpm: the module delivered 1 of 2 rows", false},
        {"a row number outside the image",
         [](FakeImport& f, ImportRequest&) { f.badRowNumber = 7; },
         "flthost: in.xpm: the module delivered a row that does not fit the image (row 7, 3 "
         "pixels, 3 bytes) (error 26484)",
         false},
        {"another depth at LOAD than at INFO",
         [](FakeImport& f, ImportRequest&) { f.loadBits = 24; },
         "flthost: in.xpm: the module changed the image's depth between its description and "
         "its rows",
         false},
        {"no pixels", [](FakeImport& f, ImportRequest&) { f.width = 0; },
         "flthost: in.xpm: the image has no pixels", false},
        {"a 4-bit description", [](FakeImport& f, ImportRequest&) { f.bits = 4; },
         "flthost: in.xpm: the module describes the image at 4 bits per pixel", false},
        {"a crop outside the image",
         [](FakeImport&, ImportRequest& r) {
             r.area = ImportRequest::Area::Crop;
             // The image is 3 wide, so the right edge may be 2 at most. This is the one case where
             // the request is at fault and not the file or module, hence usage is true.
             r.crop = tagRECT{1, 1, 3, 1};
         },
         "flthost: in.xpm: the crop rectangle 1,1,3,1 does not lie inside the 3x2 image", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeImport fresh;
        fresh.palette = fake.palette;
        fresh.imageRows = fake.imageRows;
        fresh.maskRows = fake.maskRows;
        g_fake = &fresh;
        ImportRequest request;
        c.spoil(fresh, request);
        Picture picture;
        Failure failure;
        EXPECT_FALSE(Import(request, picture, failure));
        EXPECT_EQ(FormatFailure(failure), c.message);
        EXPECT_EQ(failure.usage, c.usage);
        // The import is ended whatever went wrong.
        ASSERT_FALSE(fresh.messages.empty());
        EXPECT_EQ(fresh.messages.back(), FLTMSG_ENDLOAD);
        g_fake = &fake;
    }
}

// A description needs no pixels: the messages go from INFO straight to ENDLOAD with no LOAD
// between, and the mask is known only from the clip count.
TEST_F(ImportTransfer, DescribeReportsWhatTheModuleSays) {
    fake.clips = 2;
    std::FILE* input = OpenBytes(folder, "in.xpm", "xpm");
    ASSERT_NE(input, nullptr);
    hostkit::KITIMAGEINFO description;
    Failure failure;
    ASSERT_TRUE(DescribeXpm(FakeFilterEntry, input, "in.xpm", description, failure));
    std::fclose(input);
    EXPECT_EQ(description.nWidth, 3);
    EXPECT_EQ(description.nHeight, 2);
    EXPECT_EQ(description.nBitsPerPixel, 8);
    EXPECT_EQ(description.nColorsUsed, 3);
    EXPECT_EQ(description.nClips, 2);
    EXPECT_EQ(description.nCapabilities, 0x1234);
    EXPECT_EQ(fake.messages, (std::vector<std::int32_t>{FLTMSG_CAPS, FLTMSG_INFO, FLTMSG_ENDLOAD}));
}

} // namespace
