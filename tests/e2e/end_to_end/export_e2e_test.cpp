// flthost export, run as a program with the built module: every XPM it
// writes is imported again and read by the independent readers.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The header promises four bytes a pixel, so the picture must hold width x height x 4 bytes. They
// are appended by iterator, which keeps zero bytes.
std::string Pam(const Rgba& picture) {
    std::string pam = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                      std::to_string(picture.height) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.append(picture.pixels.begin(), picture.pixels.end());
    return pam;
}

// Takes three of every four bytes and drops the alpha. It suits opaque pictures only, since a
// transparent pixel would come back opaque.
std::string Ppm(const Rgba& picture) {
    std::string ppm =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        ppm.append(picture.pixels.begin() + static_cast<long>(i),
                   picture.pixels.begin() + static_cast<long>(i) + 3);
    }
    return ppm;
}

// Builds the picture row by row from the top. The function must return exactly four bytes, R, G, B
// and alpha; nothing checks this, and a shorter result would shift all later pixels.
Rgba Generate(int width, int height, const std::function<std::vector<std::uint8_t>(int, int)>& at) {
    Rgba picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::vector<std::uint8_t> p = at(x, y);
            picture.pixels.insert(picture.pixels.end(), p.begin(), p.end());
        }
    }
    return picture;
}

// What an XPM can hold of a picture: alpha below 128 is transparent, the
// rest opaque.
Rgba Thresholded(Rgba picture) {
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        // An alpha of 127 clears the pixel and 128 makes it opaque. The colour is zeroed too,
        // because a transparent pixel is read back as 0,0,0,0 whatever colour it had.
        if (picture.pixels[i + 3] < 128) {
            std::fill(picture.pixels.begin() + static_cast<long>(i),
                      picture.pixels.begin() + static_cast<long>(i) + 4, 0);
        } else {
            picture.pixels[i + 3] = 255;
        }
    }
    return picture;
}

// The values line of an XPM the module wrote: the fourth line.
std::string ValuesLine(const std::string& xpm) {
    std::size_t start = 0;
    // Each round steps past one newline, so start ends on the fourth line. In a shorter text npos
    // + 1 wraps to 0 and the search starts over, giving a line that should not match.
    for (int line = 0; line < 3; ++line) {
        start = xpm.find('\n', start) + 1;
    }
    return xpm.substr(start, xpm.find('\n', start) - start);
}

// A case gets its input in one of two ways: a null expected means that sample is imported to make
// it, otherwise inputBytes are written as they are. The picture behind expected is not copied here
// and must outlive the case.
struct ExportCase {
    const char* name;
    std::string inputName;  // written into the test's folder
    std::string inputBytes; // its content; empty: made by importing `sample`
    const char* sample;     // an XPM to import into inputName first
    std::vector<std::string> options;
    const Rgba* expected;   // what the XPM must show; null: the imported sample
    // Width, height, colours and characters per pixel, with the quotes and comma of the file: "32
    // 32 7 1", is a 32x32 image of 7 colours. Left empty, the line is not checked.
    std::string valuesLine; // of the XPM written
};

// Makes the input, exports it, then reads the XPM back through flthost and through two other
// readers, comparing all of them with one expected picture. A failed ASSERT leaves only this
// function, so the caller's remaining cases still run.
void CheckExport(const ExportCase& c) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string input = folder.Path(c.inputName);
    Rgba expected;
    if (c.expected == nullptr) {
        const RunResult imported = Flthost({"import", SamplePath(c.sample), input});
        ASSERT_EQ(imported.status, 0) << imported.err;
        // The expected picture is what the first import produced, so these cases prove that export
        // loses nothing of its input, not that the sample was read correctly.
        expected = ReadRgba(input);
    } else {
        expected = *c.expected;
        WriteWholeFile(input, c.inputBytes);
    }
    std::vector<std::string> arguments = {"export"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(input);
    arguments.push_back(folder.Path("out.xpm"));
    const RunResult exported = Flthost(arguments);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    const std::string xpm = ReadWholeFile(folder.Path("out.xpm"));
    if (!c.valuesLine.empty()) {
        EXPECT_EQ(ValuesLine(xpm), c.valuesLine);
    }

    // Read back as PAM because it keeps the alpha; a PPM would lose the mask and with it the
    // comparison of transparent pixels.
    const RunResult imported = Flthost({"import", folder.Path("out.xpm"), folder.Path("back.pam")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Rgba back = ReadRgba(folder.Path("back.pam"));
    EXPECT_EQ(back, expected) << FirstDifference(back, expected);
    for (const std::string reader : {"libxpm", "gdkpixbuf"}) {
        // An absent reader fails the test instead of passing unnoticed, and the other one is still
        // tried.
        if (!PeerBuilt(reader)) {
            ADD_FAILURE() << reader << " is not built in: install its Debian package";
            continue;
        }
        Rgba peer;
        std::string message;
        EXPECT_TRUE(PeerRead(reader, folder.Path("out.xpm"), peer, message)) << reader << message;
        EXPECT_EQ(peer, expected) << reader << ": " << FirstDifference(peer, expected);
    }
}

TEST(Export, ReadBackGivesTheSamePixels) {
    // A gradient of 9600 colours (3 characters per pixel), another of 93 (2),
    // an alpha ramp, and black-and-white images.
    const Rgba rich = Generate(120, 80, [](int x, int y) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(x * 2),
                                         static_cast<std::uint8_t>(y * 3),
                                         static_cast<std::uint8_t>(x + y), 255};
    });
    // The colour depends on x alone, as y * 0 is 0, so both rows repeat the same 93 colours.
    const Rgba ninetyThree = Generate(93, 2, [](int x, int y) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(x), 7,
                                         static_cast<std::uint8_t>(y * 0), 255};
    });
    // Alpha runs through 0 to 255, once each. Rows 0 to 7 stay below 128 and become transparent;
    // row 8 starts at 8 x 16 = 128 and is opaque.
    const Rgba ramp = Generate(16, 16, [](int x, int y) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(x * 16), 50,
                                         static_cast<std::uint8_t>(y * 16),
                                         static_cast<std::uint8_t>(y * 16 + x)};
    });
    // One pattern feeds the RGB, PGM and PBM inputs, so all three can be checked against the same
    // picture.
    const auto level = [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; };
    const Rgba checks = Generate(13, 5, [&](int x, int y) {
        const std::uint8_t v = level(x, y) ? 255 : 0;
        return std::vector<std::uint8_t>{v, v, v, 255};
    });
    std::string pgm = "P5\n13 5\n1\n";
    std::string pbm = "P4\n13 5\n";
    for (int y = 0; y < 5; ++y) {
        unsigned bits = 0;
        for (int x = 0; x < 13; ++x) {
            pgm += static_cast<char>(level(x, y) ? 1 : 0);
            bits = (bits << 1) | (level(x, y) ? 0u : 1u); // PBM: 1 is black
        }
        // PBM rows fill whole bytes: 13 pixels and 3 padding bits make 16, written as two bytes
        // with the leftmost pixels first.
        bits <<= 3;
        pbm += static_cast<char>(bits >> 8);
        pbm += static_cast<char>(bits & 0xff);
    }

    const Rgba clearedRamp = Thresholded(ramp);
    // Forcing the sample to 24 or 8 bits must change neither its pixels nor its 7 colours. The
    // ramp leaves its values line empty and is judged by pixels alone.
    const ExportCase cases[] = {
        {"palette PNG with a mask", "sample.png", "", "sample.xpm", {}, nullptr, "\"32 32 7 1\","},
        {"palette PNG forced to 24 bits",
         "sample.png",
         "",
         "sample.xpm",
         {"--bits", "24"},
         nullptr,
         "\"32 32 7 1\","},
        {"RGBA PAM", "sample.pam", "", "sample.xpm", {}, nullptr, "\"32 32 7 1\","},
        {"RGBA PAM forced to 8 bits",
         "sample.pam",
         "",
         "sample.xpm",
         {"--bits", "8"},
         nullptr,
         "\"32 32 7 1\","},
        {"more colours than a palette",
         "spectrum.pam",
         "",
         "spectrum.xpm",
         {},
         nullptr,
         "\"30 12 341 2\","},
        {"a PPM of 9600 colours", "rich.ppm", Ppm(rich), nullptr, {}, &rich, "\"120 80 9600 3\","},
        {"93 colours",
         "ninety-three.ppm",
         Ppm(ninetyThree),
         nullptr,
         {},
         &ninetyThree,
         "\"93 2 93 2\","},
        {"an alpha ramp", "ramp.pam", Pam(ramp), nullptr, {}, &clearedRamp, ""},
        {"a PGM of maxval 1 goes as 1 bit",
         "checks.pgm",
         pgm,
         nullptr,
         {},
         &checks,
         "\"13 5 2 1\","},
        {"a PBM", "checks.pbm", pbm, nullptr, {}, &checks, "\"13 5 2 1\","},
        {"black and white RGB forced to 1 bit",
         "checks.pam",
         Pam(checks),
         nullptr,
         {"--bits", "1"},
         &checks,
         "\"13 5 2 1\","},
    };
    for (const ExportCase& c : cases) {
        CheckExport(c);
    }
}

TEST(Export, OneBitAndMaskTogether) {
    // A 1-bit image with a transparent pixel: the module always adds the
    // None colour to a masked 1-bit image.
    Rgba picture = Generate(3, 2, [](int x, int y) {
        const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
        return std::vector<std::uint8_t>{v, v, v,
                                         static_cast<std::uint8_t>(x == 2 && y == 1 ? 0 : 255)};
    });
    const Rgba expected = Thresholded(picture);
    CheckExport({"masked 1 bit",
                 "bw.pam",
                 Pam(picture),
                 nullptr,
                 {"--bits", "1"},
                 &expected,
                 "\"3 2 3 1\","});
}

} // namespace
