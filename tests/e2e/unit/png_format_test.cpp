/*
 * Checks PNG input and output through ReadImage and WriteImage, in one of three builds chosen by
 * the preprocessor. With libpng, fixtures are also written by calling the library directly, so the
 * reader meets files that WriteImage did not make. With WIC, the tests that need libpng drop out
 * and the rest run on round trips and on files put together byte by byte. Without PNG support, a
 * single test checks that reading and writing are refused. Most tests write into a ScratchFolder,
 * read the file back and compare form, pixels, alpha or the start of the failure text.
 */
#include "flthost/image_files.h"

#include "flthost_test_util.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#if defined(FLTHOST_HAVE_PNG) && !defined(FLTHOST_PNG_WIC)
#include <png.h>
#include <zlib.h>
#endif

namespace {

#ifdef FLTHOST_HAVE_PNG

// The bytes of a file as an input held in memory. Copied by hand: g++ 16
// warns (-Wnonnull) on the library's copy of a string into an empty vector.
std::vector<std::uint8_t> BytesOf(const std::string& bytes) {
    std::vector<std::uint8_t> memory(bytes.size());
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(memory.data(), bytes.data(), bytes.size());
    }
    return memory;
}

#ifndef FLTHOST_PNG_WIC
// A PNG file made with libpng directly, from packed rows as PNG holds them.
struct PngFixture {
    std::uint32_t width;
    std::uint32_t height;
    int colorType;
    int bitDepth;
    int interlace;
    // One packed row per picture line, also for an interlaced file: libpng splits them into passes
    // itself. Samples of 16 bits stand high byte first.
    std::vector<std::vector<std::uint8_t>> rows;
    // The default lets a fixture leave the value out; 0 cannot mean "none" because it is a real
    // level, black.
    int transparentGrey = -1; // a tRNS grey value, or -1
};

// Sets the header, the optional tRNS and the rows, then lets png_write_png write the file in one
// call. The identity transform means the row bytes are taken as already packed. The ASSERT leaves
// only this function, so a caller goes on to its own read and fails there.
void MakePng(const std::string& path, const PngFixture& fixture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                 fixture.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (fixture.transparentGrey >= 0) {
        // For a grey image libpng takes the transparent level from the gray field alone; the
        // colour fields stay zero.
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(fixture.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    std::vector<png_bytep> rows;
    // libpng wants writable row pointers and the fixture is const, hence the copies. It stores
    // only the pointers, so both the copies and the pointer list must live until png_write_png
    // returns.
    std::vector<std::vector<std::uint8_t>> copies = fixture.rows;
    for (auto& row : copies) {
        rows.push_back(row.data());
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered bytes; the callers open the same path again straight
    // afterwards.
    std::fclose(file);
}

#endif

// Opens the file, reads it and closes it whether or not the read worked. ASSERT needs a function
// that returns void, so a file that does not open is recorded with EXPECT here.
bool ReadPicture(const std::string& path, Picture& picture, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    const bool ok = ReadImage(file, picture, reason);
    std::fclose(file);
    return ok;
}

// Writes the picture as PNG by way of WriteImage. A failed write is recorded with its reason, but
// the calling test carries on.
void WritePicture(const std::string& path, const Picture& picture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string reason;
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
        // The expected pixels as four bytes each, row by row, whatever form the picture itself is
        // held in.
        std::vector<std::uint8_t> rgba;
    };
    // Expected values follow from the packed bytes. 0x40 starts with bits 0, 1, 0: black, white,
    // black. 0x80 starts with 1, 0, and tRNS 0 makes the second pixel clear. Of the 16-bit
    // samples, 0x8000 becomes 128 and 0x0001 becomes 0. In 0xf3 the 4-bit levels 15 and 3 are
    // multiplied by 17 to 255 and 51, and tRNS 3 gives the second pixel alpha 0.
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
        std::string bytes = ReadWholeFile(folder.Path("in.png"));
        // 1,000,000 is 0x000f4240, here twice in big-endian order. The length is given because the
        // string holds zero bytes.
        const std::string huge("\x00\x0f\x42\x40\x00\x0f\x42\x40", 8);
        // Width and height start at byte 16: 8 of signature, 4 of chunk length and 4 of chunk type
        // come before them.
        bytes.replace(16, 8, huge);
        // The check sum covers the type and the 13 data bytes, 17 in all from byte 12, and is
        // stored right behind them at byte 29. It is made anew so that the declared size is the
        // only thing wrong with the header.
        const std::uint32_t crc =
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&bytes[12]), 17));
        for (int i = 0; i < 4; ++i) {
            // The highest byte goes first: the shifts are 24, 16, 8 and 0.
            bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        }
        WriteWholeFile(folder.Path("huge.png"), bytes);
        Picture picture;
        std::string reason;
        EXPECT_FALSE(ReadPicture(folder.Path("huge.png"), picture, reason));
        // A match searched for at position 0 only is a test for a prefix; the number after it
        // depends on the file's size.
        EXPECT_EQ(reason.rfind(
                      "cut short: the header declares 1000000x1000000 pixels, more than the ", 0),
                  0u)
            << reason;
        // Capacity rather than size, as room that was reserved but never filled would show here
        // too.
        EXPECT_EQ(picture.pixels.capacity(), 0u);

        // 3,000 x 2,000 of black and white, a few kilobytes that hold 6 MB of
        // pixels: far beyond the room the picture starts with.
        PngFixture large{3000, 2000, PNG_COLOR_TYPE_GRAY, 1, interlace, {}};
        // 3,000 pixels of one bit take 375 bytes a row.
        large.rows.assign(2000, std::vector<std::uint8_t>(375, 0xff));
        large.rows[1999][374] = 0xfe; // the last pixel black
        MakePng(folder.Path("large.png"), large);
        ASSERT_TRUE(ReadPicture(folder.Path("large.png"), picture, reason)) << reason;
        EXPECT_LT(ReadWholeFile(folder.Path("large.png")).size(), std::size_t{64} << 10);
        EXPECT_EQ(picture.pixels.size(), std::size_t{3000} * 2000);
        // Whatever growing took place on the way, no spare room may be left at the end.
        EXPECT_EQ(picture.pixels.capacity(), picture.pixels.size());
        // Index 1 is white, one byte a pixel, so 5,999,999 of them are expected and the last pixel
        // is 0.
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
    // Signature 8, IHDR 25, IDAT 26 and IEND 12 bytes make 71, of which 38 follow the header. The
    // length is passed because the literal has zero bytes in it. Spelling the file out keeps the
    // test free of libpng, so it runs in both builds.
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
    picture.pixels = {0, 1, 2, 2, 1, 2, 2, 0, 0, 1};
    // Entry 1 is the transparent one; the indices above use all three entries.
    picture.palette = {{255, 0, 0, 255}, {0, 0, 0, 0}, {1, 2, 3, 255}};
    picture.hasAlpha = true;
    ScratchFolder folder;
    WritePicture(folder.Path("p.png"), picture);
    Picture back;
    std::string reason;
    ASSERT_TRUE(ReadPicture(folder.Path("p.png"), back, reason)) << reason;
    EXPECT_EQ(back.form, PixelForm::Indexed);
    EXPECT_EQ(back.pixels, picture.pixels);
    // An ASSERT, since the next line indexes into the palette.
    ASSERT_EQ(back.palette.size(), 3u);
    EXPECT_EQ(back.palette[1].byAlpha, 0);
    EXPECT_TRUE(back.hasAlpha);
    EXPECT_EQ(RgbaPixels(back), RgbaPixels(picture));

    // Without alpha the palette PNG has no tRNS, so it reads back opaque.
    picture.hasAlpha = false;
    WritePicture(folder.Path("q.png"), picture);
    // The picture still has alpha from the first read, so this also shows that a read replaces the
    // old state.
    ASSERT_TRUE(ReadPicture(folder.Path("q.png"), back, reason)) << reason;
    EXPECT_FALSE(back.hasAlpha);
    EXPECT_EQ(back.palette[1].byAlpha, 255);
}

TEST(Png, DirectRoundTrip) {
    for (PixelForm form : {PixelForm::Rgb, PixelForm::Rgba}) {
        Picture picture;
        ASSERT_TRUE(AllocatePicture(picture, 3, 2, form));
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            // The values wrap at 256 (byte 7 is 264, stored as 8) but do not repeat within so few
            // bytes, so swapped channels or rows would show.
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
    // One indexed and one direct picture, so that both kinds of pixel data are read from memory.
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
    for (const Picture* picture : {&palette, &direct}) {
        WritePicture(folder.Path("m.png"), *picture);
        const std::string bytes = ReadWholeFile(folder.Path("m.png"));
        Picture fromFile, fromMemory;
        std::string reason;
        ASSERT_TRUE(ReadPicture(folder.Path("m.png"), fromFile, reason)) << reason;
        InputSource input;
        input.memory = BytesOf(bytes);
        ASSERT_TRUE(ReadImage(input, fromMemory, reason)) << reason;
        EXPECT_EQ(fromMemory.form, picture->form);
        EXPECT_EQ(fromMemory.width, picture->width);
        EXPECT_EQ(fromMemory.pixels, fromFile.pixels);
        EXPECT_EQ(RgbaPixels(fromMemory), RgbaPixels(*picture));

        InputSource cut;
        // Half of the file ends inside a chunk, so the failure names that chunk rather than a
        // decoder's error.
        cut.memory = BytesOf(bytes.substr(0, bytes.size() / 2));
        EXPECT_FALSE(ReadImage(cut, fromMemory, reason));
        EXPECT_EQ(reason.rfind("cut short: a chunk at byte ", 0), 0u) << reason;
    }
}

TEST(Png, DamagedFile) {
    Picture picture;
    ASSERT_TRUE(AllocatePicture(picture, 40, 40, PixelForm::Rgb));
    // A single colour is enough: this test looks at the failure text and not at pixels.
    std::fill(picture.pixels.begin(), picture.pixels.end(), std::uint8_t{0x5a});
    ScratchFolder folder;
    WritePicture(folder.Path("whole.png"), picture);
    const std::string whole = ReadWholeFile(folder.Path("whole.png"));
    WriteWholeFile(folder.Path("cut.png"), whole.substr(0, whole.size() / 2));
    Picture back;
    std::string reason;
    EXPECT_FALSE(ReadPicture(folder.Path("cut.png"), back, reason));
    EXPECT_EQ(reason.rfind("cut short: a chunk at byte ", 0), 0u) << reason;

    // A file whose chunks all fit but whose data is wrong is damaged.
    std::string scrambled = whole;
    // Four bytes of type and two of zlib header come before the byte that is changed. Chunk
    // lengths stay right, so the walk over the chunks passes and the decoder is the one to fail.
    scrambled[scrambled.find("IDAT") + 6] ^= 0x55;
    WriteWholeFile(folder.Path("scrambled.png"), scrambled);
    EXPECT_FALSE(ReadPicture(folder.Path("scrambled.png"), back, reason));
    EXPECT_EQ(reason.rfind("damaged PNG: ", 0), 0u) << reason;
}

// The check sum of a chunk: CRC-32 of its type and data.
std::uint32_t ChunkCrc(const std::string& typeAndData) {
    // Starts with all bits set and inverts at the end, as PNG's CRC-32 requires. For "IEND" with
    // no data the result is 0xae426082, the last four bytes of the file spelled out above.
    std::uint32_t crc = 0xffffffffu;
    // Unsigned, so that a byte above 0x7f is not sign-extended into the upper bits of the sum.
    for (unsigned char byte : typeAndData) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The mask is all ones when the low bit is set and zero otherwise, so the polynomial
            // is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores its numbers highest byte first: 1,000,000 becomes 00 0f 42 40.
std::string BigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length counts the data alone, while the check sum covers type and data. An empty chunk such
// as IEND is therefore 12 bytes long.
std::string Chunk(const std::string& type, const std::string& data) {
    return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           BigEndian(ChunkCrc(type + data));
}

// Both readers walk the chunks before a decoder sees them: a chunk whose
// length field says more than the file holds is refused before anything is
// sized by it, from a file and from memory alike; chunks that are all there,
// however large, are read, and bytes after IEND are never looked at.
TEST(Png, RefusesAChunkLongerThanTheRestOfTheFile) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // 2 x 1 RGB: red, blue.
    const std::string header =
        Chunk("IHDR", std::string("\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00\x00\x00", 13));
    const std::string rows =
        Chunk("IDAT", std::string("\x78\xda\x63\xf8\xcf\x00\x04\xff\x01\x07\x00\x01\xff", 13));
    const std::string end = Chunk("IEND", "");
    // 8 bytes of signature and 25 of IHDR: the next chunk starts at byte 33, the position named in
    // the messages below.
    const std::string start = signature + header;
    struct Case {
        const char* name;
        std::string png;
        const char* reason; // null: read as red, blue
    };
    // The bytes "after its header" are those behind the chunk's 8 bytes of length and type. A
    // chunk needs its data and 4 bytes of check sum, so 13 declared over 13 left is refused. With
    // the 25-byte IDAT in place the next chunk starts at byte 58, and the 13 bytes left there are
    // the "a" and the 12 of IEND.
    const Case cases[] = {
        {"an sPLT of 1,187,577,868 bytes over 48",
         start + BigEndian(1187577868u) + "sPLT" + std::string(48, '\0'),
         "cut short: a chunk at byte 33 declares 1187577868 bytes, more than the 48 bytes after "
         "its header"},
        {"the largest length PNG allows, over nothing", start + BigEndian(0x7fffffffu) + "zTXt",
         "cut short: a chunk at byte 33 declares 2147483647 bytes, more than the 0 bytes after its "
         "header"},
        {"a chunk whose check sum is missing", start + rows.substr(0, rows.size() - 4),
         "cut short: a chunk at byte 33 declares 13 bytes, more than the 13 bytes after its "
         "header"},
        {"a chunk past the end after the rows",
         start + rows + BigEndian(1000000u) + "tEXt" + "a" + end,
         "cut short: a chunk at byte 58 declares 1000000 bytes, more than the 13 bytes after its "
         "header"},
        {"large chunks that are all there",
         start + Chunk("sPLT", std::string("p\0\x08", 3) + std::string(300000, 'x')) +
             Chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(300000, 'y')) + rows +
             end,
         nullptr},
        {"a huge length after IEND", start + rows + end + BigEndian(0x7fffffffu) + "junk", nullptr},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways in must give the same text, down to the byte positions.
        for (const bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "memory");
            Picture picture;
            std::string reason;
            bool read = false;
            if (fromFile) {
                std::FILE* file = OpenBytes(folder, "in.png", c.png);
                ASSERT_NE(file, nullptr);
                read = ReadImage(file, picture, reason);
                std::fclose(file);
            } else {
                InputSource input;
                input.memory = BytesOf(c.png);
                read = ReadImage(input, picture, reason);
            }
            if (c.reason != nullptr) {
                EXPECT_FALSE(read);
                EXPECT_EQ(reason, c.reason);
                EXPECT_EQ(picture.pixels.capacity(), 0u);
            } else {
                ASSERT_TRUE(read) << reason;
                EXPECT_EQ(RgbaPixels(picture),
                          (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
            }
        }
    }
}

#else

TEST(Png, NotBuiltIn) {
    ScratchFolder folder;
    // A real signature followed by junk: the answer must come from the missing support and not
    // from the content.
    std::FILE* file = OpenBytes(folder, "in.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    ASSERT_NE(file, nullptr);
    Picture picture;
    std::string reason;
    EXPECT_FALSE(PngSupported());
    EXPECT_FALSE(ReadImage(file, picture, reason));
    EXPECT_EQ(reason, "PNG support not built in");
    std::fclose(file);
    // Cleared so that the text left by the read cannot satisfy the check after the write.
    reason.clear();
    // The null file shows that the refusal does not depend on having one to write to.
    EXPECT_FALSE(WritePng(nullptr, picture, reason));
    EXPECT_EQ(reason, "PNG support not built in");
}

#endif

} // namespace
