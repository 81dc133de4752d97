/*
 * Exercises PNG reading and writing through real files in a scratch folder. One group of tests
 * builds files with libpng itself through MakePng, so the reader meets data that WriteImage did
 * not produce; the round-trip tests write with WriteImage and read the result back. ReadPicture
 * and WritePicture open and close the file around each call, and RgbaPixels gives a common form
 * for comparing pictures stored differently. The libpng fixtures drop out when FLTHOST_PNG_WIC is
 * defined, and without FLTHOST_HAVE_PNG one test remains, which expects reading and writing to be
 * refused.
 */
#include "flthost/image_files.h"

#include "flthost_test_util.h"

#include <algorithm>
#include <gtest/gtest.h>

#if defined(FLTHOST_HAVE_PNG) && !defined(FLTHOST_PNG_WIC)
#include <png.h>
#include <zlib.h>
#endif

namespace {

#ifdef FLTHOST_HAVE_PNG

#ifndef FLTHOST_PNG_WIC
// A PNG file made with libpng directly, from packed rows as PNG holds them.
struct PngFixture {
    std::uint32_t width;
    std::uint32_t height;
    int colorType;
    int bitDepth;
    int interlace;
    // One entry per image row, top to bottom, so there must be `height` of them. Each must hold
    // width * channels * bitDepth bits rounded up to whole bytes, because libpng takes that many
    // through a bare pointer and cannot see a vector's length.
    std::vector<std::vector<std::uint8_t>> rows;
    int transparentGrey = -1; // a tRNS grey value, or -1
};

// Writes the fixture with its samples unchanged. The ASSERT leaves this function alone, not the
// test that called it.
void MakePng(const std::string& path, const PngFixture& fixture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                 fixture.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A level of 0 is a real transparent grey, which is why -1 and not 0 stands for "no tRNS".
    if (fixture.transparentGrey >= 0) {
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(fixture.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    std::vector<png_bytep> rows;
    // libpng wants pointers to writable bytes and the fixture is const, so the rows are copied.
    // png_set_rows keeps only the pointers: both `copies` and `rows` have to live until
    // png_write_png has returned.
    std::vector<std::vector<std::uint8_t>> copies = fixture.rows;
    for (auto& row : copies) {
        rows.push_back(row.data());
    }
    png_set_rows(png, info, rows.data());
    // Writes header, rows and end in one call, running the Adam7 passes itself when the fixture is
    // interlaced. The identity transform leaves packed samples as they are.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

#endif

bool ReadPicture(const std::string& path, Picture& picture, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    // The result is held until the file is closed, so the handle is released whether the read
    // succeeds or fails.
    const bool ok = ReadImage(file, picture, reason);
    std::fclose(file);
    return ok;
}

void WritePicture(const std::string& path, const Picture& picture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string reason;
    // EXPECT and not ASSERT, so that a failed write still reaches fclose. The close also flushes
    // the buffered bytes, which callers rely on when they read the same path straight afterwards.
    EXPECT_TRUE(WriteImage(file, ImageFormat::Png, picture, reason)) << reason;
    std::fclose(file);
}

#ifndef FLTHOST_PNG_WIC
TEST(Png, ReadsWhatOtherWritersMake) {
    struct Case {
        const char* name;
        PngFixture fixture;
        PixelForm form;
        bool bilevel;
        bool hasAlpha;
        // Expected pixels as red, green, blue, alpha, row by row, whatever form the picture is
        // stored in.
        std::vector<std::uint8_t> rgba;
    };
    // The packed rows work out by hand. 0x40 is 010 in its top three bits: black, white, black.
    // 0x80 gives 1 then 0, and level 0 is the transparent one. The 16-bit samples ffff, 8000 and
    // 0001 become 255, 128 and 0. 0xf3 holds the 4-bit greys 15 and 3, which times 17 are 255 and
    // 51; the 51 matches tRNS and gets alpha 0 while keeping its grey.
    const Case cases[] = {
        {"1-bit grey is black and white",
         {3, 1, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, {{0x40}}},
         PixelForm::Indexed,
         true,
         false,
         {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"1-bit grey with a transparent level",
         {2, 1, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, {{0x80}}, 0},
         PixelForm::Indexed,
         true,
         true,
         {255, 255, 255, 255, 0, 0, 0, 0}},
        {"16-bit rgb is scaled",
         {1, 1, PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, {{0xff, 0xff, 0x80, 0x00, 0, 1}}},
         PixelForm::Rgb,
         false,
         false,
         {255, 128, 0, 255}},
        {"4-bit grey with alpha from tRNS",
         {2, 1, PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE, {{0xf3}}, 3},
         PixelForm::Rgba,
         false,
         true,
         {255, 255, 255, 255, 51, 51, 51, 0}},
        {"grey and alpha",
         {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, {{7, 100}}},
         PixelForm::Rgba,
         false,
         true,
         {7, 7, 7, 100}},
        {"interlaced rgb",
         {2,
          2,
          PNG_COLOR_TYPE_RGB,
          8,
          PNG_INTERLACE_ADAM7,
          {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
         PixelForm::Rgb,
         false,
         false,
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the picture and reason below are made afresh to
        // carry nothing over from the case before.
        MakePng(folder.Path("in.png"), c.fixture);
        Picture picture;
        std::string reason;
        ASSERT_TRUE(ReadPicture(folder.Path("in.png"), picture, reason)) << reason;
        EXPECT_EQ(picture.form, c.form);
        EXPECT_EQ(picture.bilevel, c.bilevel);
        EXPECT_EQ(picture.hasAlpha, c.hasAlpha);
        EXPECT_EQ(RgbaPixels(picture), c.rgba);
    }
}

// The header's size is checked against what the rest of the file can hold
// at deflate's best before anything is sized for it; a file that holds its
// rows, however well compressed, is read, the picture growing with them.
TEST(Png, RefusesSizesTheDataCannotHoldAndReadsTheRowsThatCome) {
    ScratchFolder folder;
    for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        SCOPED_TRACE(interlace);
        // A small file whose header is made to declare 1,000,000 x 1,000,000.
        MakePng(folder.Path("in.png"),
                {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, interlace, {{1, 2, 3, 4}}});
        std::string bytes = ReadFile(folder.Path("in.png"));
        // The length is given because the first byte is zero, where a plain C string would end.
        // 1,000,000 is 0x000f4240, stored high byte first, once for width and once for height.
        const std::string huge("\x00\x0f\x42\x40\x00\x0f\x42\x40", 8);
        // The signature takes bytes 0 to 7, the IHDR length 8 to 11 and its type 12 to 15, so
        // width and height start at 16.
        bytes.replace(16, 8, huge);
        // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12. It
        // has to match the new size, or the file could be refused for a bad checksum before its
        // size is looked at.
        const std::uint32_t crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&bytes[12]), 17));
        for (int i = 0; i < 4; ++i) {
            // The checksum follows the data at 12 + 17 = 29, high byte first: i = 0 stores bits 24
            // to 31, i = 3 the lowest eight.
            bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        }
        WriteFile(folder.Path("huge.png"), bytes);
        Picture picture;
        std::string reason;
        EXPECT_FALSE(ReadPicture(folder.Path("huge.png"), picture, reason));
        // rfind with position 0 can only match at the start, so this tests a prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(reason.rfind(
                      "cut short: the header declares 1000000x1000000 pixels, more than the ", 0),
                  0u)
            << reason;
        // Capacity, not size, since a reservation made for the declared size would show here even
        // with no pixel stored.
        EXPECT_EQ(picture.pixels.capacity(), 0u);

        // 3,000 x 2,000 of black and white, a few kilobytes that hold 6 MB of
        // pixels: far beyond the room the picture starts with.
        PngFixture large{3000, 2000, PNG_COLOR_TYPE_GRAY, 1, interlace, {}};
        // 3,000 pixels of one bit fill exactly 375 bytes, so no row has padding bits.
        large.rows.assign(2000, std::vector<std::uint8_t>(375, 0xff));
        // 0xfe clears the lowest bit of byte 374, which is column 374 * 8 + 7 = 2999, the last of
        // the row.
        large.rows[1999][374] = 0xfe; // the last pixel black
        MakePng(folder.Path("large.png"), large);
        ASSERT_TRUE(ReadPicture(folder.Path("large.png"), picture, reason)) << reason;
        EXPECT_LT(ReadFile(folder.Path("large.png")).size(), std::size_t{64} << 10);
        EXPECT_EQ(picture.pixels.size(), std::size_t{3000} * 2000);
        // However the storage grew during the read, no spare room may be left at the end.
        EXPECT_EQ(picture.pixels.capacity(), picture.pixels.size());
        // Unpacked to one byte per pixel, white is index 1 and black index 0, so all but one of
        // the 6,000,000 are 1. The position of the single 0 is checked next.
        EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), 1),
                  std::ptrdiff_t{3000} * 2000 - 1);
        EXPECT_EQ(picture.pixels.back(), 0);
    }
}

#endif

// Both readers refuse a header whose rows cannot be in the file before they
// size the picture: 1,000,000 x 1,000,000 RGBA pixels over 38 bytes (an IDAT
// chunk of 400 zeros compressed, and IEND).
TEST(Png, RefusesAHugeHeaderOverAFewBytes) {
    // Spelled out as bytes, so it needs no libpng and also runs with FLTHOST_PNG_WIC. The explicit
    // 71 keeps the embedded zeros: 8 for the signature, 25 for IHDR, 26 for IDAT and 12 for IEND.
    const std::string png(
        "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x0f\x42\x40\x00\x0f\x42\x40\x08\x06\x00"
        "\x00\x00\x5c\x6d\x38\x7d\x00\x00\x00\x0eIDAT\x78\x9c\x63\x60\x18\x05\x83\x09\x00"
        "\x00\x01\x90\x00\x01\xd3\xbb\x10\xfe\x00\x00\x00\x00IEND\xae\x42\x60\x82",
        71);
    ScratchFolder folder;
    std::FILE* file = OpenBytes(folder, "in.png", png);
    ASSERT_NE(file, nullptr);
    Picture picture;
    std::string reason;
    EXPECT_FALSE(ReadImage(file, picture, reason));
    std::fclose(file);
    EXPECT_EQ(
        reason.rfind("cut short: the header declares 1000000x1000000 pixels, more than the ", 0),
        0u)
        << reason;
    EXPECT_EQ(picture.pixels.capacity(), 0u);
}

TEST(Png, PaletteRoundTripKeepsIndicesAndAlpha) {
    Picture picture;
    ASSERT_TRUE(AllocatePicture(picture, 5, 2, PixelForm::Indexed));
    // One index per pixel, 5 * 2 = 10 of them, each below the palette's three entries.
    picture.pixels = {0, 1, 2, 2, 1, 2, 2, 0, 0, 1};
    picture.palette = {{255, 0, 0, 255}, {0, 0, 0, 0}, {1, 2, 3, 255}};
    picture.hasAlpha = true;
    ScratchFolder folder;
    WritePicture(folder.Path("p.png"), picture);
    Picture back;
    std::string reason;
    ASSERT_TRUE(ReadPicture(folder.Path("p.png"), back, reason)) << reason;
    EXPECT_EQ(back.form, PixelForm::Indexed);
    EXPECT_EQ(back.pixels, picture.pixels);
    // ASSERT, because entry 1 is read next and must exist.
    ASSERT_EQ(back.palette.size(), 3u);
    EXPECT_EQ(back.palette[1].alpha, 0);
    EXPECT_TRUE(back.hasAlpha);
    EXPECT_EQ(RgbaPixels(back), RgbaPixels(picture));

    // Without alpha the palette PNG has no tRNS, so it reads back opaque.
    picture.hasAlpha = false;
    WritePicture(folder.Path("q.png"), picture);
    ASSERT_TRUE(ReadPicture(folder.Path("q.png"), back, reason)) << reason;
    EXPECT_FALSE(back.hasAlpha);
    // The source palette still has alpha 0 in entry 1; it is the hasAlpha flag that decides
    // whether alpha is written. `back` held a transparent picture before this read, so the read
    // must also replace the old flag.
    EXPECT_EQ(back.palette[1].alpha, 255);
}

TEST(Png, DirectRoundTrip) {
    for (PixelForm form : {PixelForm::Rgb, PixelForm::Rgba}) {
        Picture picture;
        ASSERT_TRUE(AllocatePicture(picture, 3, 2, form));
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            // The values run 5, 42, 79 and wrap at 256. As 37 is odd, they do not repeat within
            // 256 bytes, so in these 18 or 24 bytes a swapped channel, pixel or row shows up.
            picture.pixels[i] = static_cast<std::uint8_t>(i * 37 + 5);
        }
        picture.hasAlpha = form == PixelForm::Rgba;
        ScratchFolder folder;
        WritePicture(folder.Path("d.png"), picture);
        Picture back;
        std::string reason;
        ASSERT_TRUE(ReadPicture(folder.Path("d.png"), back, reason)) << reason;
        EXPECT_EQ(back.form, form);
        EXPECT_EQ(back.pixels, picture.pixels);
    }
}

// Standard input is held in memory: a PNG read from there is the PNG read
// from its file, and a damaged one fails as a damaged file does.
TEST(Png, ReadsFromMemoryAsFromAFile) {
    Picture palette;
    ASSERT_TRUE(AllocatePicture(palette, 9, 3, PixelForm::Indexed));
    for (std::size_t i = 0; i < palette.pixels.size(); ++i) {
        palette.pixels[i] = static_cast<std::uint8_t>(i % 3);
    }
    palette.palette = {{255, 0, 0, 255}, {0, 0, 0, 0}, {1, 2, 3, 255}};
    palette.hasAlpha = true;
    Picture direct;
    ASSERT_TRUE(AllocatePicture(direct, 7, 5, PixelForm::Rgb));
    for (std::size_t i = 0; i < direct.pixels.size(); ++i) {
        direct.pixels[i] = static_cast<std::uint8_t>(i * 53 + 11);
    }
    ScratchFolder folder;
    // Both the indexed and the direct form go through memory.
    for (const Picture* picture : {&palette, &direct}) {
        WritePicture(folder.Path("m.png"), *picture);
        const std::string bytes = ReadFile(folder.Path("m.png"));
        Picture fromFile, fromMemory;
        std::string reason;
        ASSERT_TRUE(ReadPicture(folder.Path("m.png"), fromFile, reason)) << reason;
        InputSource input;
        input.memory.assign(bytes.begin(), bytes.end());
        ASSERT_TRUE(ReadImage(input, fromMemory, reason)) << reason;
        EXPECT_EQ(fromMemory.form, picture->form);
        EXPECT_EQ(fromMemory.width, picture->width);
        EXPECT_EQ(fromMemory.pixels, fromFile.pixels);
        EXPECT_EQ(RgbaPixels(fromMemory), RgbaPixels(*picture));

        InputSource cut;
        // Half the bytes lack at least the closing IEND chunk.
        cut.memory.assign(bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
        EXPECT_FALSE(ReadImage(cut, fromMemory, reason));
        EXPECT_EQ(reason.rfind("damaged PNG: ", 0), 0u) << reason;
    }
}

TEST(Png, DamagedFile) {
    Picture picture;
    ASSERT_TRUE(AllocatePicture(picture, 40, 40, PixelForm::Rgb));
    std::fill(picture.pixels.begin(), picture.pixels.end(), std::uint8_t{0x5a});
    ScratchFolder folder;
    WritePicture(folder.Path("whole.png"), picture);
    const std::string whole = ReadFile(folder.Path("whole.png"));
    // The same cut as in the memory test, this time read through a file.
    WriteFile(folder.Path("cut.png"), whole.substr(0, whole.size() / 2));
    Picture back;
    std::string reason;
    EXPECT_FALSE(ReadPicture(folder.Path("cut.png"), back, reason));
    EXPECT_EQ(reason.rfind("damaged PNG: ", 0), 0u) << reason;
}

#else

TEST(Png, NotBuiltIn) {
    ScratchFolder folder;
    // The signature alone must identify the format: what follows it is no PNG chunk, yet the
    // answer has to be about missing support.
    std::FILE* file = OpenBytes(folder, "in.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    ASSERT_NE(file, nullptr);
    Picture picture;
    std::string reason;
    EXPECT_FALSE(PngSupported());
    EXPECT_FALSE(ReadImage(file, picture, reason));
    EXPECT_EQ(reason, "PNG support not built in");
    std::fclose(file);
    // Cleared so that the text left by ReadImage cannot satisfy the check on WritePng.
    reason.clear();
    // The null file shows that this build refuses before it needs one.
    EXPECT_FALSE(WritePng(nullptr, picture, reason));
    EXPECT_EQ(reason, "PNG support not built in");
}

#endif

} // namespace
