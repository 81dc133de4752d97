// flthost's batch forms (--out-dir, several inputs to info) and its pipes
// (- for standard input and output), run as a program with the built module.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An XPM without transparency, so that flthost streams its rows: `colours`
// colours of two-character codes, pixel (x, y) of colour (x + 3y) mod colours.
std::string PlainXpm(int width, int height, int colours) {
    // These 62 characters give each colour index below 3844 (62 × 62) its own code, so no two
    // entries of the colour table share one.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const auto code = [&](int i) {
        // The low digit in base 62 comes first and the high digit second: colour 0 is "aa", colour
        // 62 is "ab", and colour 299 is "Ze" (299 = 4 × 62 + 51).
        return std::string(1, alphabet[static_cast<std::size_t>(i) % alphabet.size()]) +
               alphabet[static_cast<std::size_t>(i) / alphabet.size()];
    };
    std::string text = "/* XPM */\nstatic char *plain[] = {\n\"" + std::to_string(width) + " " +
                       std::to_string(height) + " " + std::to_string(colours) + " 2\",\n";
    // The colour values repeat after 256 entries, since red, green and blue all come back to their
    // start: entries 1 and 257 are both #0107fe. A table of 300 entries therefore holds 256
    // different colours, though every entry has its own code.
    for (int i = 0; i < colours; ++i) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", i % 256, (i * 7) % 256,
                      255 - i % 256);
        text += "\"" + code(i) + " c " + colour + "\",\n";
    }
    for (int y = 0; y < height; ++y) {
        text += "\"";
        for (int x = 0; x < width; ++x) {
            text += code((x + 3 * y) % colours);
        }
        // Rows are separated by commas, and the last one has none because the closing brace of the
        // array follows it.
        text += y + 1 < height ? "\",\n" : "\"\n";
    }
    return text + "};\n";
}

// Inputs for the batch commands: good ones of each kind and bad ones.
struct Inputs {
    // The paths below are built from this folder, so it is declared first and is ready when the
    // constructor body runs.
    ScratchFolder folder;
    std::string palette, direct, masked, broken, missing, directory;
    Inputs() {
        palette = folder.Path("palette.xpm");
        WriteWholeFile(palette, PlainXpm(9, 5, 6)); // 8 bits, no mask
        direct = folder.Path("direct.xpm");
        // The picture has 28 pixels, and x + 3y reaches at most 6 + 9 = 15, so just 16 of the 300
        // colours occur in it. The 24 bits expected of it thus follow from the length of the
        // table, not from the colours in use.
        WriteWholeFile(direct, PlainXpm(7, 4, 300)); // 24 bits, no mask
        masked = SamplePath("sample.xpm");           // 8 bits with a mask
        broken = folder.Path("broken.xpm");
        WriteWholeFile(broken, "not an image\n");
        // This file is deliberately not written, so that opening it fails.
        missing = folder.Path("missing.xpm");
        directory = folder.Path("");
    }
};

// The bad inputs stand between good ones, so the counts come out right only if the command goes on
// after each failure. One failure is enough for status 1, and the messages keep the order of the
// inputs.
TEST(Batch, ImportConvertsEveryFileAndReportsTheFailingOnes) {
    Inputs in;
    // The list holds C strings. Taking each as a std::string by value is what lets the expected
    // names be joined with +.
    for (const std::string format : {"png", "pam", "ppm"}) {
        SCOPED_TRACE(format);
        // A new folder for each format, so that the list of files below shows what this one run
        // wrote.
        ScratchFolder out;
        const RunResult run = Flthost({"import", "--out-dir", out.Path(""), "--format", format,
                                       in.palette, in.broken, in.direct, in.missing, in.masked});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "flthost: " + in.broken +
                               ": not an XPM file, or its header or colours are damaged (error "
                               "26486)\n"
                               "flthost: " +
                               in.missing +
                               ": cannot open: No such file or directory\n"
                               "3 converted, 2 failed (listed above)\n");
        // The expected names are in alphabetical order, while the command got palette before
        // direct.
        EXPECT_EQ(out.Files(), (std::vector<std::string>{"direct." + format, "palette." + format,
                                                         "sample." + format}));
        // Each output is the single-file form's, byte for byte.
        ScratchFolder single;
        for (const std::string& input : {in.palette, in.direct, in.masked}) {
            // The output name is the input's last path component with its extension replaced:
            // ".../palette.xpm" gives "palette.xpm", then "palette.png". The single-file run gets
            // no --format, just this name.
            const std::string name = input.substr(input.find_last_of('/') + 1);
            const std::string base = name.substr(0, name.find('.')) + "." + format;
            ASSERT_EQ(Flthost({"import", input, single.Path(base)}).status, 0);
            EXPECT_EQ(ReadWholeFile(out.Path(base)), ReadWholeFile(single.Path(base))) << base;
        }
    }
}

// The good inputs are made by importing first, so the export reads a PAM and a PNG that flthost
// itself wrote. The damaged file is the middle one of the three, so badge.xpm appears only if the
// export continues after it.
TEST(Batch, ExportWritesNameDotXpmAndGoesOnAfterAFailure) {
    Inputs in;
    ScratchFolder pictures;
    ASSERT_EQ(Flthost({"import", in.direct, pictures.Path("direct.pam")}).status, 0);
    ASSERT_EQ(Flthost({"import", in.masked, pictures.Path("badge.png")}).status, 0);
    // A 2x2 P6 raster with a maximum of 255 needs 2 × 2 × 3 = 12 bytes. "short" supplies 5, the
    // number that the message below reports.
    WriteWholeFile(pictures.Path("bad.ppm"), "P6\n2 2\n255\nshort");
    ScratchFolder out;
    const RunResult run = Flthost({"export", "--out-dir", out.Path(""), pictures.Path("direct.pam"),
                                   pictures.Path("bad.ppm"), pictures.Path("badge.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flthost: " + pictures.Path("bad.ppm") +
                           ": cut short: the header declares 2x2 pixels, the file holds 5 bytes of "
                           "pixels\n"
                           "2 converted, 1 failed (listed above)\n");
    EXPECT_EQ(out.Files(), (std::vector<std::string>{"badge.xpm", "direct.xpm"}));
    ScratchFolder single;
    ASSERT_EQ(Flthost({"export", pictures.Path("direct.pam"), single.Path("direct.xpm")}).status,
              0);
    EXPECT_EQ(ReadWholeFile(out.Path("direct.xpm")), ReadWholeFile(single.Path("direct.xpm")));
    // And back: the export of the PAM, read from its raster a row at a time,
    // holds the XPM's pixels.
    EXPECT_EQ(ReadRgba(pictures.Path("direct.pam")),
              ReadRgba((Flthost({"import", out.Path("direct.xpm"), single.Path("back.pam")}),
                        single.Path("back.pam"))));
}

TEST(Batch, AllGoodIsStatusZeroAndTwoInputsOfOneNameAreCaught) {
    Inputs in;
    ScratchFolder out;
    RunResult run =
        Flthost({"import", "--out-dir", out.Path(""), "--format=pam", in.palette, in.direct});
    EXPECT_EQ(run.status, 0) << run.err;
    // Without a failure the summary ends after the counts; "(listed above)" is expected only when
    // messages precede it.
    EXPECT_EQ(run.err, "2 converted, 0 failed\n");
    // palette.xpm twice: the second would overwrite the first one's output.
    run = Flthost({"import", "--out-dir", out.Path(""), "--format=ppm", in.palette, in.palette});
    // The earlier run left palette.pam in this folder but no palette.ppm, so the clash comes from
    // the two inputs of this command and not from an existing file. The first of them still
    // converts.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flthost: " + in.palette +
                           ": another input of this command has the same output, " +
                           out.Path("palette.ppm") + "\n1 converted, 1 failed (listed above)\n");
}

// Descriptions go to standard output and the failure to standard error. The blank line separates
// one description from the next, and the broken file between them leaves no gap. The palette
// image's first row alone is 9 pixels wide and so uses all 6 colours; the 24-bit image has no line
// for colours used.
TEST(Batch, InfoDescribesEachFile) {
    Inputs in;
    const RunResult run = Flthost({"info", in.palette, in.broken, in.direct});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "flthost: " + in.broken +
                           ": not an XPM file, or its header or colours are damaged (error "
                           "26486)\n");
    EXPECT_EQ(run.out, "file: " + in.palette +
                           "\nwidth: 9\nheight: 5\nbits per pixel: 8\ncolours used: 6\n"
                           "clips: 1\n"
                           "\nfile: " +
                           in.direct +
                           "\nwidth: 7\nheight: 4\nbits per pixel: 24\n"
                           "clips: 1\n");
}

TEST(Streaming, CropAndSizeOfAnImageWithoutMask) {
    // Without a mask the rows go to the file as the module delivers them;
    // a rectangle and a size still give the right part of the image.
    Inputs in;
    ScratchFolder out;
    for (const std::string& input : {in.palette, in.direct}) {
        SCOPED_TRACE(input);
        // The full import is the reference: each expected picture is computed from it by Cut or
        // Stretch, so the test compares the options with a plain import of the same file.
        ASSERT_EQ(Flthost({"import", input, out.Path("whole.pam")}).status, 0);
        const Rgba whole = ReadRgba(out.Path("whole.pam"));
        // The crops are inclusive on all sides: 1,1,5,3 is 5x3 pixels, and 2,0,2,3 is one column
        // that ends on the last row of the 7x4 image. The sizes enlarge both directions (13x9),
        // shrink the width while enlarging the height (1x7), and shrink both (3x1).
        const struct {
            std::vector<std::string> options;
            Rgba expected;
        } cases[] = {
            {{"--crop", "1,1,5,3"}, Cut(whole, 1, 1, 5, 3)},
            {{"--crop", "2,0,2,3"}, Cut(whole, 2, 0, 2, 3)},
            {{"--size", "13x9"}, Stretch(whole, 13, 9)},
            {{"--size", "1x7"}, Stretch(whole, 1, 7)},
            {{"--size", "3x1"}, Stretch(whole, 3, 1)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.options[0] + " " + c.options[1]);
            std::vector<std::string> arguments = {"import"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.push_back(input);
            arguments.push_back(out.Path("part.pam"));
            const RunResult run = Flthost(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
            const Rgba part = ReadRgba(out.Path("part.pam"));
            EXPECT_EQ(part, c.expected) << FirstDifference(part, c.expected);
        }
    }
}

TEST(Pipes, StandardInputAndOutputGiveTheFilesBytes) {
    Inputs in;
    ScratchFolder out;
    // The reference files come from the forms with named files and must exist before the cases
    // run. badge.xpm is exported from badge.pam, so that import has to come first.
    ASSERT_EQ(Flthost({"import", in.palette, out.Path("palette.png")}).status, 0);
    ASSERT_EQ(Flthost({"import", in.masked, out.Path("badge.pam")}).status, 0);
    ASSERT_EQ(Flthost({"import", in.direct, out.Path("direct.ppm")}).status, 0);
    ASSERT_EQ(Flthost({"export", out.Path("badge.pam"), out.Path("badge.xpm")}).status, 0);
    const struct {
        const char* name;
        std::string input; // piped to standard input when not empty
        std::vector<std::string> arguments;
        std::string expected; // the file whose bytes standard output must hold
    } cases[] = {
        {"import from a pipe to standard output",
         in.palette,
         {"import", "--format", "png", "-", "-"},
         out.Path("palette.png")},
        {"import of a masked image to standard output",
         "",
         {"import", "--format", "pam", in.masked, "-"},
         out.Path("badge.pam")},
        {"import of 24-bit pixels from a pipe",
         in.direct,
         {"import", "--format=ppm", "-", "-"},
         out.Path("direct.ppm")},
        {"export from a pipe to standard output",
         out.Path("badge.pam"),
         {"export", "-", "-"},
         out.Path("badge.xpm")},
        {"a pipe named as a file",
         in.palette,
         {"import", "--format", "png", "/dev/stdin", "-"},
         out.Path("palette.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = FlthostPiped(c.input, c.arguments);
        EXPECT_EQ(run.status, 0);
        // Standard output carries the image here, and standard error must stay empty as well.
        EXPECT_EQ(run.err, "");
        // Comparing inside EXPECT_TRUE keeps a failure from printing the binary contents of both
        // sides; the size is shown instead.
        EXPECT_TRUE(run.out == ReadWholeFile(c.expected)) << run.out.size() << " bytes";
    }
    // From a pipe to a file, and info on a pipe.
    const RunResult toFile = FlthostPiped(in.masked, {"import", "-", out.Path("piped.pam")});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(ReadWholeFile(out.Path("piped.pam")), ReadWholeFile(out.Path("badge.pam")));
    const RunResult info = FlthostPiped(in.palette, {"info", "-"});
    EXPECT_EQ(info.status, 0) << info.err;
    // The text is cut before "bits per pixel", so just the name and the dimensions are compared.
    // The description names the input "-", as it was given, whereas the error message below says
    // "standard input".
    EXPECT_EQ(info.out.substr(0, info.out.find("bits")), "file: -\nwidth: 9\nheight: 5\n");
    // A failure on standard input names it.
    const RunResult broken = FlthostPiped(in.broken, {"info", "-"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.err, "flthost: standard input: not an XPM file, or its header or colours "
                          "are damaged (error 26486)\n");
}

TEST(Version, PrintsTheProjectVersion) {
    // The option is tried alone and after a command. With import there is no input file, so the
    // version has to be printed before missing arguments could count as an error.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"import", "--version"}}) {
        const RunResult run = Flthost(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("flthost ") + FLTHOST_EXPECTED_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
