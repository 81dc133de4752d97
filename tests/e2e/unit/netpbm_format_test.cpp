/*
 * Exercises the Netpbm reader and writer on small byte strings and large generated rasters. Files
 * reach the decoder by two paths, ReadImage for a whole Picture and OpenNetpbmRaster followed by
 * ReadRasterRow for single rows, and the picture read whole serves as the reference for the rows.
 * Pictures of different forms are compared through RgbaPixels, so the expected values do not
 * depend on how the pixels are stored. Written files are read back and compared with literal bytes
 * or with a raster rebuilt from the picture. The last test covers only the choice of a format from
 * a file name.
 */
#include "flthost/image_files.h"

#include "flthost_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// One input and what ReadImage must make of it. The form and the two flags are checked apart from
// the pixels, because the expansion to RGBA no longer shows whether a picture was indexed or had
// alpha.
struct ReadCase {
    const char* name;
    std::string bytes;
    PixelForm form;
    bool bilevel;
    bool hasAlpha;
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint8_t> rgba; // every pixel, 4 bytes each
};

// Takes ints so that values above 127 need no cast at the call. Each is appended as one char, so a
// zero byte is kept and does not end the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        bytes += static_cast<char>(v);
    }
    return bytes;
}

TEST(Netpbm, ReadsEveryKind) {
    // Samples are scaled to 0..255: 7 of maxval 15 gives 7 * 255 / 15 = 119, and the 16-bit
    // 0x8000, high byte first, gives 128. In a PBM 0xa0 is 1010 0000, so its three pixels are
    // black, white, black, while in a PGM of maxval 1 a 1 is white. The grayscale_alpha case has
    // no TUPLTYPE line, so the depth of 2 alone has to tell that there is alpha.
    const ReadCase cases[] = {
        {"ppm with a header comment",
         "P6\n# made by hand\n2 1\n255\n" + Bytes({1, 2, 3, 4, 5, 6}),
         PixelForm::Rgb,
         false,
         false,
         2,
         1,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"16-bit ppm scaled to 8 bits",
         "P6 1 1 65535\n" + Bytes({0xff, 0xff, 0x80, 0x00, 0, 0}),
         PixelForm::Rgb,
         false,
         false,
         1,
         1,
         {255, 128, 0, 255}},
        {"pgm of maxval 15",
         "P5\n2 1\n15\n" + Bytes({15, 7}),
         PixelForm::Rgb,
         false,
         false,
         2,
         1,
         {255, 255, 255, 255, 119, 119, 119, 255}},
        {"pgm of maxval 1 is black and white",
         "P5 2 1 1\n" + Bytes({0, 1}),
         PixelForm::Indexed,
         true,
         false,
         2,
         1,
         {0, 0, 0, 255, 255, 255, 255, 255}},
        {"pbm: 1 is black, most significant bit first",
         "P4\n3 1\n" + Bytes({0xa0}),
         PixelForm::Indexed,
         true,
         false,
         3,
         1,
         {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"pam rgb_alpha",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
             Bytes({9, 8, 7, 6}),
         PixelForm::Rgba,
         false,
         true,
         1,
         1,
         {9, 8, 7, 6}},
        {"pam grayscale_alpha",
         "P7\n# comment\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nENDHDR\n" +
             Bytes({40, 0, 50, 255}),
         PixelForm::Rgba,
         false,
         true,
         1,
         2,
         {40, 40, 40, 0, 50, 50, 50, 255}},
        {"pam blackandwhite_alpha keeps two levels",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n" +
             Bytes({1, 0, 0, 1}),
         PixelForm::Indexed,
         true,
         true,
         2,
         1,
         {255, 255, 255, 0, 0, 0, 0, 255}},
    };
    ScratchFolder folder;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = OpenBytes(folder, "in", c.bytes);
        // A null file must stop the test here, since fclose below may not be given one.
        ASSERT_NE(file, nullptr);
        Picture picture;
        std::string reason;
        // EXPECT and not ASSERT, which would return from the test before the file is closed.
        EXPECT_TRUE(ReadImage(file, picture, reason)) << reason;
        std::fclose(file);
        EXPECT_EQ(picture.form, c.form);
        EXPECT_EQ(picture.bilevel, c.bilevel);
        EXPECT_EQ(picture.hasAlpha, c.hasAlpha);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(RgbaPixels(picture), c.rgba);
    }
}

TEST(Netpbm, RefusesBrokenFiles) {
    // The exact message is part of each case, so the order of the checks matters too: "P6\n1
    // 1\n255" also lacks its pixels, but the missing white space after the maxval is reported. A
    // width of 0 is read as a number and refused for having no pixels, while 99999999999 is beyond
    // 32 bits and counts as no valid width.
    const std::pair<std::string, const char*> cases[] = {
        {"P6\n2 1\n255\n" + Bytes({1, 2, 3, 4, 5}),
         "cut short: the header declares 2x1 pixels, the file holds 5 bytes of pixels"},
        {"P5\n1 1\n100\n" + Bytes({101}), "a sample exceeds the maxval"},
        {"P5\n1 1\n0\n" + Bytes({0}), "the maxval is not between 1 and 65535"},
        {"P5\n1 1\n70000\n" + Bytes({0}), "the maxval is not between 1 and 65535"},
        {"P6\n0 1\n255\n", "the image has no pixels"},
        {"P6\n99999999999 1\n255\n", "the header has no valid width and height"},
        {"P6\n1 1\n255", "the header does not end in white space"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", "the PAM header has no ENDHDR line"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nENDHDR\n",
         "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL"},
        {"P7\nWIDTH 1x\nENDHDR\n", "the PAM header has a bad WIDTH value"},
        {"P7\nCOLOUR 1\nENDHDR\n", "the PAM header has an unknown line \"COLOUR\""},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n" + Bytes({0, 0, 0, 0, 0}),
         "only 1 to 4 channels are supported"},
        {"P3\n1 1\n255\n0 0 0\n", "plain (text) PBM, PGM and PPM files are not supported"},
        {"GIF89a", "not a PNG, PAM, PPM, PGM or PBM file"},
        {"", "empty file"},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        std::FILE* file = OpenBytes(folder, "in", c.first);
        ASSERT_NE(file, nullptr);
        Picture picture;
        std::string reason;
        EXPECT_FALSE(ReadImage(file, picture, reason));
        std::fclose(file);
        EXPECT_EQ(reason, c.second);
    }
}

// A header's width and height are checked against the bytes the file holds
// before any row is sized: a few bytes that declare gigabytes are refused at
// once, with nothing allocated for them, from a file and from memory (as
// standard input is held) alike.
TEST(Netpbm, RefusesSizesTheFileCannotHold) {
    const std::string pixels(100, '\0');
    // The sizes are picked to upset narrow arithmetic. Four bytes for each of 2147483647 pixels
    // make 8589934588, which in a signed 32-bit count wraps to -4 and would seem to fit in the 100
    // bytes. A P4 row packs eight pixels to a byte, so 800 pixels take exactly the 100 bytes there
    // are.
    const std::pair<std::string, const char*> cases[] = {
        {"P6\n2147483647 1\n255\n" + pixels,
         "cut short: the header declares 2147483647x1 pixels, the file holds 100 bytes of pixels"},
        {"P6\n100000000 1\n255\n" + pixels,
         "cut short: the header declares 100000000x1 pixels, the file holds 100 bytes of pixels"},
        {"P7\nWIDTH 2147483647\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
             pixels,
         "cut short: the header declares 2147483647x1 pixels, the file holds 100 bytes of pixels"},
        {"P5\n2147483647 1\n65535\n" + pixels,
         "cut short: the header declares 2147483647x1 pixels, the file holds 100 bytes of pixels"},
        {"P4\n2147483647 1\n" + pixels,
         "cut short: the header declares 2147483647x1 pixels, the file holds 100 bytes of pixels"},
        // Rows of 800 pixels fit, but not 2,147,483,647 of them.
        {"P4\n800 2147483647\n" + pixels, "cut short: the header declares 800x2147483647 pixels, "
                                          "the file holds 100 bytes of pixels"},
        {"P6\n1 1\n255\n",
         "cut short: the header declares 1x1 pixels, the file holds 0 bytes of pixels"},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        for (const bool inMemory : {false, true}) {
            InputHolder input;
            // Stays null in the memory run, which has no stream to close at the end.
            std::FILE* file = nullptr;
            if (inMemory) {
                input.source.memory.assign(c.first.begin(), c.first.end());
            } else {
                file = OpenBytes(folder, "in", c.first);
                ASSERT_NE(file, nullptr);
                InputFromFile(file, input.source);
            }
            NetpbmRaster raster;
            std::string reason;
            EXPECT_FALSE(OpenNetpbmRaster(input.source, raster, reason));
            EXPECT_EQ(reason, c.second);
            // Capacity and not size: a buffer that was sized and then emptied again would still
            // show here.
            EXPECT_EQ(raster.raw.capacity() + raster.row.capacity(), 0u);
            // Opening the raster has read from the source, so it goes back to the start for
            // ReadImage to find the header.
            ASSERT_TRUE(SeekInput(input.source, 0));
            Picture picture;
            EXPECT_FALSE(ReadImage(input.source, picture, reason));
            EXPECT_EQ(reason, c.second);
            EXPECT_EQ(picture.pixels.capacity(), 0u);
            if (file != nullptr) {
                std::fclose(file);
            }
        }
    }
}

// An indexed picture with a transparent colour, as an import of an XPM file
// with "None" gives it.
Picture IndexedWithAlpha() {
    Picture picture;
    // EXPECT, because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_TRUE(AllocatePicture(picture, 3, 2, PixelForm::Indexed));
    // One byte for each pixel, 3 * 2 in all. The second row is the first one mirrored, so rows or
    // columns written in the wrong order show up.
    picture.pixels = {0, 1, 2, 2, 1, 0};
    picture.palette = {{255, 0, 0, 255}, {0, 0, 0, 0}, {1, 2, 3, 255}};
    // The writer goes by this flag: with it a PAM gets four channels, without it three.
    picture.hasAlpha = true;
    return picture;
}

// Returns the bytes WriteImage puts out for the picture, by way of a file in a scratch folder of
// its own. The folder has to live until the file has been read back.
std::string Write(ImageFormat format, const Picture& picture) {
    ScratchFolder folder;
    std::FILE* file = std::fopen(folder.Path("out").c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::string reason;
    EXPECT_TRUE(WriteImage(file, format, picture, reason)) << reason;
    // Closing comes before reading back, since bytes still held in the stream's buffer reach the
    // file only then.
    std::fclose(file);
    return ReadWholeFile(folder.Path("out"));
}

TEST(Netpbm, WritesPamWithAlphaAndPpmWithout) {
    const Picture picture = IndexedWithAlpha();
    EXPECT_EQ(Write(ImageFormat::Pam, picture),
              "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                  Bytes({255, 0, 0, 255, 0, 0, 0, 0, 1,   2, 3, 255,
                         1,   2, 3, 255, 0, 0, 0, 0, 255, 0, 0, 255}));
    // A PPM has no place for alpha: the transparent pixels go out in their palette colour, here 0,
    // 0, 0.
    EXPECT_EQ(Write(ImageFormat::Ppm, picture),
              "P6\n3 2\n255\n" + Bytes({255, 0, 0, 0, 0, 0, 1, 2, 3, 1, 2, 3, 0, 0, 0, 255, 0, 0}));

    // The same picture with no transparency left, neither in the flag nor in the palette entry,
    // must give a PAM of three channels: 3 bytes for each of the 6 pixels.
    Picture opaque = picture;
    opaque.hasAlpha = false;
    opaque.palette[1].byAlpha = 255;
    const std::string header = "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    const std::string pam = Write(ImageFormat::Pam, opaque);
    EXPECT_EQ(pam.substr(0, header.size()), header);
    EXPECT_EQ(pam.size(), header.size() + 3 * 6);
}

// The raster a PAM (with alpha) or PPM of the picture must hold.
std::string ExpectedRaster(const Picture& picture, bool withAlpha) {
    const std::vector<std::uint8_t> rgba = RgbaPixels(picture);
    std::string raster;
    // RgbaPixels gives four bytes to a pixel whatever the form, so the step is 4 even when only
    // the first three are kept.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        raster.append(reinterpret_cast<const char*>(&rgba[i]), withAlpha ? 4 : 3);
    }
    return raster;
}

TEST(Netpbm, LargeRastersGoOutWhole) {
    // Rasters of several blocks, and rows longer than a block, from each
    // form that is converted on the way out.
    struct Case {
        const char* name;
        std::int32_t width, height;
        PixelForm form;
    } const cases[] = {
        {"indexed, many rows", 1000, 700, PixelForm::Indexed},
        {"indexed, rows longer than a block", 400000, 2, PixelForm::Indexed},
        {"rgba without its alpha", 700, 600, PixelForm::Rgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        ASSERT_TRUE(AllocatePicture(picture, c.width, c.height, c.form));
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            // A fixed pattern, the same on every run. The byte is taken from bits 13 to 20 of the
            // product, which repeat only after 2097152 steps, more than any raster here has bytes,
            // so a block lost, doubled or moved changes the result.
            picture.pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        }
        if (c.form == PixelForm::Indexed) {
            // Indices from 200 on lie beyond the palette and show black.
            for (int i = 0; i < 200; ++i) {
                // The three channels differ in most entries, so swapped ones show. The blue wraps
                // past 255: entry 37 gives 259, stored as 3.
                picture.palette.push_back({static_cast<std::uint8_t>(i),
                                           static_cast<std::uint8_t>(255 - i),
                                           static_cast<std::uint8_t>(i * 7), 255});
            }
        }
        const std::string header =
            "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
        const std::string ppm = Write(ImageFormat::Ppm, picture);
        // Dividing by the bytes per pixel turns the buffer size into a pixel count: 700x600 RGBA
        // holds 1680000 bytes, which go out as 1260000.
        EXPECT_EQ(ppm.size(),
                  header.size() + 3 * picture.pixels.size() / BytesPerPixel(picture.form));
        // Compared with == inside EXPECT_TRUE, since a failing EXPECT_EQ would print two strings
        // of over a million bytes each.
        EXPECT_TRUE(ppm == header + ExpectedRaster(picture, false));
    }
}

// A raster's rows are read many at a time into one buffer: whatever order
// they are asked in, each is the row of the file read whole, from a file
// and from memory, for rows served as the file holds them and for rows
// converted. The rasters here are several buffers' worth.
TEST(Netpbm, ARasterServesEveryRowInAnyOrder) {
    // rowBytes is the length of a row in the file, such as 5000 grey samples of two bytes each,
    // and need not be that of the decoded row.
    const struct {
        const char* name;
        std::string header;
        std::int32_t width, height;
        std::size_t rowBytes;
    } cases[] = {
        {"8-bit RGB", "P6\n3000 40\n255\n", 3000, 40, 9000},
        {"8-bit RGBA",
         "P7\nWIDTH 2500\nHEIGHT 30\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 2500, 30,
         10000},
        {"16-bit grey", "P5\n5000 30\n65535\n", 5000, 30, 10000},
        {"one row wider than the buffer", "P6\n50000 3\n255\n", 50000, 3, 150000},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        std::string bytes = c.header;
        for (std::size_t i = 0; i < c.rowBytes * static_cast<std::size_t>(c.height); ++i) {
            bytes += static_cast<char>((i * 2654435761u) >> 11);
        }
        WriteWholeFile(folder.Path("in"), bytes);
        Picture whole;
        std::string reason;
        std::FILE* file = std::fopen(folder.Path("in").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(ReadImage(file, whole, reason)) << reason;
        std::fclose(file);
        // The length of a row as the Picture holds it, which is also how ReadRasterRow must serve
        // it.
        const std::size_t layoutBytes =
            static_cast<std::size_t>(c.width) * BytesPerPixel(whole.form);
        std::vector<std::int32_t> order;
        for (std::int32_t y = 0; y < c.height; ++y) {
            order.push_back(y); // down the picture
        }
        for (std::int32_t y = c.height - 1; y >= 0; --y) {
            order.push_back(y); // up it
        }
        // 17 shares no factor with the heights 40, 30 and 3, so each row comes up once: 0, 17, 34,
        // 11 and so on for 40 rows. Where two passes join, the same row is asked for twice
        // running.
        for (std::int32_t i = 0; i < c.height; ++i) {
            order.push_back(i * 17 % c.height); // here and there
        }
        // A file opened by name, one handed over as a stream, and memory.
        for (const std::string from : {"a file", "a stream", "memory"}) {
            SCOPED_TRACE(std::string(c.name) + " from " + from);
            InputHolder input;
            // Closes the stream even when an ASSERT leaves the test early, and does nothing while
            // null. Declared before the raster, it outlives the raster that reads from it.
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(nullptr, std::fclose);
            // from is a std::string, so these comparisons are of text and not of pointers.
            if (from == "memory") {
                input.source.memory.assign(bytes.begin(), bytes.end());
            } else if (from == "a stream") {
                stream.reset(std::fopen(folder.Path("in").c_str(), "rb"));
                ASSERT_NE(stream, nullptr);
                InputFromFile(stream.get(), input.source);
            } else {
                ASSERT_TRUE(OpenInputSource(folder.Path("in"), input.source, reason)) << reason;
            }
            NetpbmRaster raster;
            ASSERT_TRUE(OpenNetpbmRaster(input.source, raster, reason)) << reason;
            for (const std::int32_t y : order) {
                const std::uint8_t* row = ReadRasterRow(raster, y, reason);
                ASSERT_NE(row, nullptr) << "row " << y << ": " << reason;
                ASSERT_TRUE(std::equal(row, row + layoutBytes, PictureRow(whole, y)))
                    << "row " << y;
            }
        }
    }
}

// A file that loses rows after it was opened: the rows before the first
// one missing are still served, that one and those after it fail, whichever
// way the reader comes to them.
TEST(Netpbm, ARasterCutShortOnceOpenServesTheRowsBeforeTheCut) {
    const std::string header = "P6\n3000 40\n255\n";
    std::string bytes = header;
    for (std::size_t i = 0; i < 9000 * 40; ++i) {
        // 251 does not divide the 9000 bytes of a row, so rows start on different values, row 1 on
        // 215, and one row cannot pass for another.
        bytes += static_cast<char>(i % 251);
    }
    // Rows 0 to 24 whole and half of row 25.
    const std::string cut = bytes.substr(0, header.size() + 9000 * 25 + 4500);
    ScratchFolder folder;
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "from a file");
        WriteWholeFile(folder.Path("in"), bytes);
        InputHolder input;
        std::string reason;
        if (inMemory) {
            input.source.memory.assign(bytes.begin(), bytes.end());
        } else {
            ASSERT_TRUE(OpenInputSource(folder.Path("in"), input.source, reason)) << reason;
        }
        NetpbmRaster raster;
        // The raster is opened while the input is still whole. After the cut the check of the
        // header against the bytes held would refuse it, and no row could be asked for.
        ASSERT_TRUE(OpenNetpbmRaster(input.source, raster, reason)) << reason;
        if (inMemory) {
            input.source.memory.assign(cut.begin(), cut.end());
        } else {
            WriteWholeFile(folder.Path("in"), cut);
        }
        // Goes past the cut and comes back: 24 and 10 must still be served after the failures at
        // 25, 39 and 26, and the half row 25 must fail a second time.
        for (const std::int32_t y : {0, 24, 25, 39, 26, 24, 10, 25}) {
            // Emptied so that the message checked below comes from this call and not from an
            // earlier row.
            reason.clear();
            const std::uint8_t* row = ReadRasterRow(raster, y, reason);
            if (y < 25) {
                ASSERT_NE(row, nullptr) << "row " << y << ": " << reason;
                // Rows of 8-bit RGB are served as the file holds them, so they can be compared
                // with the bytes of the uncut file directly.
                EXPECT_EQ(
                    std::memcmp(row, bytes.data() + header.size() + 9000 * std::size_t(y), 9000), 0)
                    << "row " << y;
            } else {
                EXPECT_EQ(row, nullptr) << "row " << y;
                EXPECT_EQ(reason, "the file ends early") << "row " << y;
            }
        }
    }
}

TEST(Netpbm, PamRoundTrip) {
    const Picture picture = IndexedWithAlpha();
    ScratchFolder folder;
    std::FILE* file = OpenBytes(folder, "in.pam", Write(ImageFormat::Pam, picture));
    ASSERT_NE(file, nullptr);
    Picture back;
    std::string reason;
    ASSERT_TRUE(ReadImage(file, back, reason)) << reason;
    std::fclose(file);
    // The indexed picture went out as RGB_ALPHA and does not come back indexed, so only the
    // colours are compared.
    EXPECT_EQ(RgbaPixels(back), RgbaPixels(picture));
}

// Only an ending after a dot in the last part of the path counts, in either case of letters: the
// dot of "dir.png/file" belongs to the folder, and "png" has no dot at all.
TEST(ImageFiles, FormatOfName) {
    EXPECT_EQ(FormatOfName("a.png"), ImageFormat::Png);
    EXPECT_EQ(FormatOfName("dir.x/A.PAM"), ImageFormat::Pam);
    EXPECT_EQ(FormatOfName("a.Ppm"), ImageFormat::Ppm);
    EXPECT_EQ(FormatOfName("a.pgm"), ImageFormat::Pgm);
    EXPECT_EQ(FormatOfName("a.xpm"), ImageFormat::Xpm);
    EXPECT_EQ(FormatOfName("dir.png/file"), ImageFormat::Unknown);
    EXPECT_EQ(FormatOfName("png"), ImageFormat::Unknown);
}

} // namespace
