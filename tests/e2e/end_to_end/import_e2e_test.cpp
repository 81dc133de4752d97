// flthost import and info, run as a program with the built module.
#include "e2e_util.h"

#include <gtest/gtest.h>

namespace {

const std::vector<std::uint8_t> kIndianRed = {205, 92, 92, 255}; // indian red
const std::vector<std::uint8_t> kGreen = {0, 255, 0, 255};
const std::vector<std::uint8_t> kGrey = {127, 127, 127, 255};
// A transparent pixel is zero in its colour bytes too, so comparing whole pictures needs no
// special case for it.
const std::vector<std::uint8_t> kClear = {0, 0, 0, 0};

// The fixture's pixels written out by hand, four to a row from the top, so the test doesn't lean
// on the program's own reading of the file.
Rgba TinyExpected() {
    Rgba tiny;
    tiny.width = 4;
    tiny.height = 3;
    for (const auto* p : {&kIndianRed, &kGreen, &kGrey, &kClear, &kClear, &kIndianRed, &kIndianRed,
                          &kGreen, &kGrey, &kGrey, &kGreen, &kIndianRed}) {
        tiny.pixels.insert(tiny.pixels.end(), p->begin(), p->end());
    }
    return tiny;
}

// Runs one import into the folder and reads the result back; the extension of name picks the
// format. A success must also leave stderr empty.
Rgba Import(const ScratchFolder& folder, const std::string& xpm, const std::string& name,
            std::vector<std::string> options = {}) {
    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(xpm);
    arguments.push_back(folder.Path(name));
    const RunResult run = Flthost(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // After a failed run there may be no file to read, so an empty picture is returned and the
    // caller's comparison fails as well.
    return run.status == 0 ? ReadRgba(folder.Path(name)) : Rgba();
}

TEST(Import, TinyFixtureGivesItsPixelsInEveryFormat) {
    ScratchFolder folder;
    const Rgba expected = TinyExpected();
    EXPECT_EQ(Import(folder, FixturePath("tiny.xpm"), "tiny.pam"), expected);
    EXPECT_EQ(Import(folder, FixturePath("tiny.xpm"), "tiny.png"), expected);
    // PAM with the mask is RGB_ALPHA; PPM drops the mask.
    EXPECT_NE(
        ReadWholeFile(folder.Path("tiny.pam")).find("DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
        std::string::npos);
    // Only alpha changes: the transparent pixels keep their colour of 0,0,0, so in the PPM they
    // are expected as opaque black.
    Rgba opaque = expected;
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) {
        opaque.pixels[i] = 255;
    }
    EXPECT_EQ(Import(folder, FixturePath("tiny.xpm"), "tiny.ppm"), opaque);
    // The three outputs and nothing else: a successful import must not leave a temporary file
    // either.
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"tiny.pam", "tiny.png", "tiny.ppm"}));
}

TEST(Import, SamplePixels) {
    ScratchFolder folder;
    // Imported as PNG because the end of the test looks at bytes 24 and 25 of the file. They
    // follow the 8-byte signature, the 8-byte chunk header and 4 bytes each of width and height,
    // and hold the bit depth and colour type.
    const Rgba sample = Import(folder, SamplePath("sample.xpm"), "sample.png");
    // These stop the test on a wrong size, since the offsets below assume rows of 32 pixels and
    // would reach outside an empty picture.
    ASSERT_EQ(sample.width, 32);
    ASSERT_EQ(sample.height, 32);
    const struct {
        int x, y;
        std::vector<std::uint8_t> rgba;
    } pixels[] = {
        {0, 0, kClear},                // transparent corner
        {31, 31, kClear},              // the other one
        {10, 10, {255, 215, 0, 255}},  // gold, by a name
        {8, 8, {255, 140, 0, 255}},    // DarkOrange
        {1, 11, {0, 0, 128, 255}},     // navy
        {16, 25, {34, 139, 34, 255}},  // #228b22
        {15, 2, {135, 206, 235, 255}}, // #87CEEB
        {20, 8, {255, 255, 255, 255}}, // white
    };
    for (const auto& p : pixels) {
        // Four bytes a pixel, row after row: pixel 10,10 starts at 4 x (10 x 32 + 10) = 1320.
        const auto at = sample.pixels.begin() + 4 * (p.y * 32 + p.x);
        EXPECT_EQ(std::vector<std::uint8_t>(at, at + 4), p.rgba) << p.x << "," << p.y;
    }
    // A palette image with a transparent colour makes a palette PNG.
    EXPECT_EQ(ReadWholeFile(folder.Path("sample.png")).substr(24, 2), std::string("\x04\x03", 2))
        << "4-bit palette";
}

TEST(Import, SamplesMatchIndependentReaders) {
    for (const std::string reader : {"libxpm", "gdkpixbuf"}) {
        if (!PeerBuilt(reader)) {
            ADD_FAILURE() << reader << " is not built in: install its Debian package";
            continue;
        }
        for (const std::string name : {"sample.xpm", "spectrum.xpm"}) {
            SCOPED_TRACE(reader + " " + name);
            ScratchFolder folder;
            Rgba peer;
            std::string message;
            // Without the other reader's picture there is nothing to compare with, so the test
            // ends here.
            ASSERT_TRUE(PeerRead(reader, SamplePath(name), peer, message)) << message;
            const Rgba ours = Import(folder, SamplePath(name), "out.pam");
            EXPECT_EQ(ours, peer) << FirstDifference(ours, peer);
        }
    }
}

TEST(Import, CropMatchesThePartOfTheWholeImage) {
    // Both edges are part of the crop: 4,3,20,27 gives 17 x 25 pixels and 7,7,7,7 a single one.
    // The table also has the whole image, its last corner, one column and one row.
    const struct {
        const char* sample;
        int left, top, right, bottom;
    } crops[] = {
        {"sample.xpm", 4, 3, 20, 27},   {"sample.xpm", 0, 0, 31, 31},
        {"sample.xpm", 30, 30, 31, 31}, {"sample.xpm", 5, 0, 5, 31},
        {"sample.xpm", 0, 9, 31, 9},    {"sample.xpm", 7, 7, 7, 7},
        {"spectrum.xpm", 1, 1, 6, 4},   {"spectrum.xpm", 25, 0, 29, 11},
    };
    for (const auto& c : crops) {
        const std::string rect = std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                                 std::to_string(c.right) + "," + std::to_string(c.bottom);
        SCOPED_TRACE(std::string(c.sample) + " --crop " + rect);
        ScratchFolder folder;
        // The crop is compared with a part of the program's own full import, so this test relies
        // on the others to show that the full import is right.
        const Rgba whole = Import(folder, SamplePath(c.sample), "whole.pam");
        const Rgba cut = Import(folder, SamplePath(c.sample), "cut.pam", {"--crop", rect});
        const Rgba expected = Cut(whole, c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(cut, expected) << FirstDifference(cut, expected);
    }
}

TEST(Import, SizeMatchesANearestNeighbourStretch) {
    // Covers enlarging, shrinking, the unchanged size, a stretch in one direction with a shrink in
    // the other, and results one pixel wide or high.
    const struct {
        const char* sample;
        int width, height;
    } sizes[] = {
        {"sample.xpm", 64, 64}, {"sample.xpm", 7, 5},     {"sample.xpm", 32, 32},
        {"sample.xpm", 1, 10},  {"sample.xpm", 45, 1},    {"sample.xpm", 100, 3},
        {"spectrum.xpm", 7, 5}, {"spectrum.xpm", 61, 37},
    };
    for (const auto& s : sizes) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        SCOPED_TRACE(std::string(s.sample) + " --size " + size);
        ScratchFolder folder;
        const Rgba whole = Import(folder, SamplePath(s.sample), "whole.pam");
        const Rgba sized = Import(folder, SamplePath(s.sample), "sized.png", {"--size", size});
        const Rgba expected = Stretch(whole, s.width, s.height);
        EXPECT_EQ(sized, expected) << FirstDifference(sized, expected);
    }
}

TEST(Info, DescribesTheSample) {
    const RunResult run = Flthost({"info", SamplePath("sample.xpm")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so a new line or a changed label in info has to be entered
    // here.
    EXPECT_EQ(run.out, "file: " + SamplePath("sample.xpm") +
                           "\nwidth: 32\nheight: 32\nbits per pixel: 8\ncolours used: 7\n"
                           "clips: 2 (image and transparency mask)\n");
    // The spectrum sample has 341 colours, more than the 256 an 8-bit palette can hold, hence the
    // 24 bits.
    const RunResult spectrum = Flthost({"info", SamplePath("spectrum.xpm")});
    EXPECT_EQ(spectrum.status, 0) << spectrum.err;
    EXPECT_NE(spectrum.out.find("bits per pixel: 24\nclips: 2"), std::string::npos) << spectrum.out;

    // Two clips whenever a colour is None, though no pixel uses it.
    ScratchFolder folder;
    const std::string unused = folder.Path("unused-none.xpm");
    // Two pixels, both red: the code of two... the None colour is defined but the row ".." never
    // uses it.
    WriteWholeFile(unused, "/* XPM */\nstatic char* x[] = {\n\"2 1 2 1\",\n\". c red\",\n"
                           "\"  c None\",\n\"..\"\n};\n");
    const RunResult none = Flthost({"info", unused});
    EXPECT_EQ(none.status, 0) << none.err;
    // The newlines at both ends make sure that the whole line matches, not a part of a longer one.
    EXPECT_NE(none.out.find("\nclips: 2 (image and transparency mask)\n"), std::string::npos)
        << none.out;
}

} // namespace
