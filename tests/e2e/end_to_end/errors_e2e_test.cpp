// flthost's failures, run as a program: exit status, the one-line message,
// and no output file left behind.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// One folder serves the whole table: the bad inputs are made once, then each case runs the program
// and checks that the folder still lists exactly those inputs. A case that leaves a file behind
// therefore fails itself and the cases after it.
TEST(Errors, StatusMessageAndNoOutput) {
    ScratchFolder folder;
    WriteWholeFile(folder.Path("broken.xpm"), "this is not an image\n");
    // An empty file that exists, so the cases using it get past opening and fail on the content,
    // unlike the case with a missing input.
    WriteWholeFile(folder.Path("empty"), "");
    // The tiny fixture cut after its first pixel row, and cut inside its
    // second; with an unknown code in its second row, and its last row short.
    const std::string tiny = ReadWholeFile(FixturePath("tiny.xpm"));
    // What is kept ends just before the comment that follows the first pixel row, so one row of
    // three is left and the message names row 2, counting from 1.
    WriteWholeFile(folder.Path("truncated.xpm"), tiny.substr(0, tiny.find("/* a comment")));
    // A pixel's code is two characters here. The 4 characters kept are the quote, the two spaces
    // of the first pixel and one dot, so the file ends halfway through the second pixel's code.
    WriteWholeFile(folder.Path("cut-in-row.xpm"), tiny.substr(0, tiny.find("\"  ....") + 4));
    std::string unknownCode = tiny;
    // The offset of 3 skips the quote and the first pixel's two spaces, so XX takes the place of
    // the second pixel's whole code. The row keeps its length, which leaves the unknown code as
    // its one defect.
    unknownCode.replace(unknownCode.find("\"  ....") + 3, 2, "XX");
    WriteWholeFile(folder.Path("unknown-code.xpm"), unknownCode);
    std::string shortRow = tiny;
    // The last row goes from 8 characters to 6, three pixels instead of four, while the rest of
    // the file stays whole. If the fixture lost this text, find would give npos and replace would
    // throw.
    shortRow.replace(shortRow.find("zzzz#a.."), 8, "zzzz#a");
    WriteWholeFile(folder.Path("short-row.xpm"), shortRow);
    // Two pixels, #010203 and #040506, the first of which the 1-bit case expects in its message.
    // The text has no zero byte, so the plain literal is not cut short.
    WriteWholeFile(folder.Path("colour.ppm"), "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06");
    // The output of the case that must keep an old file. It exists before any case runs, so it
    // belongs in the expected listing too.
    WriteWholeFile(folder.Path("keep.png"), "the old file");
    // Compared for equality with the folder's listing after each run, so the order counts: the
    // names are in alphabetical order. A new input file has to be added here as well, or every
    // case fails.
    const std::vector<std::string> files = {"broken.xpm",    "colour.ppm",      "cut-in-row.xpm",
                                            "empty",         "keep.png",        "short-row.xpm",
                                            "truncated.xpm", "unknown-code.xpm"};
    // The output paths are shared by the cases and are not in the list above, so a file left at
    // one of them shows up as a difference.
    const std::string out = folder.Path("out.png");
    const std::string xpmOut = folder.Path("out.xpm");
    // This path is never written. The message about it ends in the system's own text for a file
    // that does not exist.
    const std::string missing = folder.Path("missing.xpm");
    const std::string damaged = ": not an XPM file, or its header or colours are damaged";

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        // In this table 1 stands for a file or module that cannot be used and 2 for a fault in the
        // command line. A crop outside the image counts as the second, though it takes the image's
        // size to tell: crop edges are inclusive, so the right edge 4 of 0,0,4,2 misses the
        // columns 0 to 3 of a 4x3 image.
        int status;
        std::string message; // the first line of stderr
    } cases[] = {
        {"not an XPM file",
         {"import", folder.Path("broken.xpm"), out},
         1,
         "flthost: " + folder.Path("broken.xpm") + damaged + " (error 26486)"},
        {"rows missing",
         {"import", folder.Path("truncated.xpm"), out},
         1,
         "flthost: " + folder.Path("truncated.xpm") +
             ": the file ends at row 2 of 3 (error 26483)"},
        {"rows missing, to PPM as the rows come",
         {"import", folder.Path("truncated.xpm"), folder.Path("out.ppm")},
         1,
         "flthost: " + folder.Path("truncated.xpm") +
             ": the file ends at row 2 of 3 (error 26483)"},
        {"cut inside a row",
         {"import", folder.Path("cut-in-row.xpm"), out},
         1,
         "flthost: " + folder.Path("cut-in-row.xpm") +
             ": the file ends at row 2 of 3 (error 26483)"},
        {"a code that no colour defines",
         {"import", folder.Path("unknown-code.xpm"), out},
         1,
         "flthost: " + folder.Path("unknown-code.xpm") + ": row 2 of 3 is damaged (error 26483)"},
        {"a row too short",
         {"import", folder.Path("short-row.xpm"), out},
         1,
         "flthost: " + folder.Path("short-row.xpm") + ": row 3 of 3 is damaged (error 26483)"},
        {"rows missing, with a crop the module makes",
         {"import", "--crop", "0,0,2,2", folder.Path("truncated.xpm"), out},
         1,
         "flthost: " + folder.Path("truncated.xpm") +
             ": damaged or truncated XPM data (error 26483)"},
        {"rows missing, with a crop one column wide",
         {"import", "--crop", "1,0,1,2", folder.Path("truncated.xpm"), out},
         1,
         "flthost: " + folder.Path("truncated.xpm") +
             ": the file ends at row 2 of 3 (error 26483)"},
        {"an empty file to import",
         {"import", folder.Path("empty"), out},
         1,
         "flthost: " + folder.Path("empty") + ": empty file"},
        {"an empty file to describe",
         {"info", folder.Path("empty")},
         1,
         "flthost: " + folder.Path("empty") + ": empty file"},
        {"an empty file to export",
         {"export", folder.Path("empty"), xpmOut},
         1,
         "flthost: " + folder.Path("empty") + ": empty file"},
        {"no such input",
         {"import", missing, out},
         1,
         "flthost: " + missing + ": cannot open: No such file or directory"},
        {"info on a broken file",
         {"info", folder.Path("broken.xpm")},
         1,
         "flthost: " + folder.Path("broken.xpm") + damaged + " (error 26486)"},
        {"export of an XPM",
         {"export", FixturePath("tiny.xpm"), xpmOut},
         1,
         "flthost: " + FixturePath("tiny.xpm") + ": not a PNG, PAM, PPM, PGM or PBM file"},
        {"colour forced to 1 bit",
         {"export", "--bits", "1", folder.Path("colour.ppm"), xpmOut},
         1,
         "flthost: " + folder.Path("colour.ppm") +
             ": the image is not black and white (pixel 0,0 is #010203), so it does not fit 1 bit"},
        {"no output folder",
         {"import", FixturePath("tiny.xpm"), folder.Path("no/out.png")},
         1,
         "flthost: " + folder.Path("no/out.png") + ": cannot create: No such file or directory"},
        {"no module",
         {"import", "--module", folder.Path("none.so"), FixturePath("tiny.xpm"), out},
         1,
         "flthost: " + folder.Path("none.so") +
             ": cannot load the module: " + folder.Path("none.so") +
             ": cannot open shared object file: No such file or directory"},
        {"a crop outside the image",
         {"import", "--crop", "0,0,4,2", FixturePath("tiny.xpm"), out},
         2,
         "flthost: " + FixturePath("tiny.xpm") +
             ": the crop rectangle 0,0,4,2 does not lie inside the 4x3 image"},
        {"a failure keeps the old output",
         {"import", folder.Path("broken.xpm"), folder.Path("keep.png")},
         1,
         "flthost: " + folder.Path("broken.xpm") + damaged + " (error 26486)"},
        {"no command", {}, 2, "flthost: no command given"},
        {"a bad option",
         {"import", "--bits", "8", FixturePath("tiny.xpm"), out},
         2,
         "flthost: --bits applies to export only"},
        {"too many names to import",
         {"import", FixturePath("tiny.xpm"), out, folder.Path("other.png")},
         2,
         "flthost: import takes one input and one output file, not 3 names (--out-dir converts "
         "several)"},
        {"too many names to export",
         {"export", folder.Path("colour.ppm"), xpmOut, xpmOut, xpmOut},
         2,
         "flthost: export takes one input and one output file, not 4 names (--out-dir converts "
         "several)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Flthost(c.arguments);
        EXPECT_EQ(run.status, c.status);
        // The comparison stops at the first newline, because a usage error may print a second line
        // that points to the help. With nothing on stderr this gives an empty string, which
        // matches no case.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
        EXPECT_EQ(run.out, "");
        // The complete listing is compared rather than the output's name alone, so a partial
        // output or a leftover under a temporary name is caught too.
        EXPECT_EQ(folder.Files(), files);
    }
    // The listing above shows names only. This is what tells an untouched keep.png from one that
    // was replaced or emptied by the failed import.
    EXPECT_EQ(ReadWholeFile(folder.Path("keep.png")), "the old file");
}

// /dev/null ends at once, which makes it an input of zero bytes. The import states its format with
// an option, since the output name "-" has no extension.
TEST(Errors, EmptyStandardInput) {
    // The lists spell out their type because a range-for over a braced list has to deduce one
    // element type, which it can't do from bare inner braces.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"import", "--format", "pam", "-", "-"},
          std::vector<std::string>{"export", "-", "-"}, std::vector<std::string>{"info", "-"}}) {
        SCOPED_TRACE(arguments[0]);
        const RunResult run = FlthostPiped("/dev/null", arguments);
        EXPECT_EQ(run.status, 1);
        // The whole of stderr is compared, so nothing may follow the one line. The message says
        // "standard input" where a file's path would stand.
        EXPECT_EQ(run.err, "flthost: standard input: empty file\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(Errors, DirectoriesAndFilesCutInTheirHeaderOrColours) {
    ScratchFolder folder;
    const std::string tiny = ReadWholeFile(FixturePath("tiny.xpm"));
    const std::string damaged = ": not an XPM file, or its header or colours are damaged";
    // The cuts are prefixes of the fixture. The first stops after "4 ", so the height is gone; the
    // second keeps the values line with its newline and nothing after it; the third ends right
    // after the first " c ", before the colour's value.
    const struct {
        const char* name;
        std::string text; // the input file's bytes; empty: the folder itself
        std::vector<std::string> command;
        std::string message;
    } cases[] = {
        {"a directory to import", "", {"import"}, ": is a directory"},
        {"a directory to describe", "", {"info"}, ": is a directory"},
        {"a directory to export", "", {"export"}, ": is a directory"},
        {"cut in the values line", tiny.substr(0, tiny.find("4 3") + 2), {"info"}, damaged},
        {"cut after the values line",
         tiny.substr(0, tiny.find("\n", tiny.find("4 3")) + 1),
         {"info"},
         damaged},
        {"cut in the colour section", tiny.substr(0, tiny.find(" c ") + 3), {"import"}, damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text selects the folder's own path as the input. Otherwise cut.xpm is written
        // afresh for the case and stays in the folder, so this test checks the outputs by name and
        // not by a listing.
        const std::string input = c.text.empty() ? folder.Path("") : folder.Path("cut.xpm");
        if (!c.text.empty()) {
            WriteWholeFile(input, c.text);
        }
        std::vector<std::string> arguments = c.command;
        arguments.push_back(input);
        // info takes an input and no output; import and export need a second name, or they would
        // fail on the command line before reading the input.
        if (c.command[0] != "info") {
            arguments.push_back(folder.Path(c.command[0] == "import" ? "out.png" : "out.xpm"));
        }
        const RunResult run = Flthost(arguments);
        EXPECT_EQ(run.status, 1);
        const std::string line = run.err.substr(0, run.err.find('\n'));
        // The error number is cut off before comparing, so this test holds the wording but not the
        // number. A line without " (error" is compared whole, since find then gives npos.
        EXPECT_EQ(line.substr(0, line.find(" (error")), "flthost: " + input + c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(FileExists(folder.Path("out.png")) || FileExists(folder.Path("out.xpm")));
    }
}

// Headers that declare far more pixels than the file holds are refused as
// cut short, from a file and from a pipe, before anything is sized for them.
TEST(Errors, SizesTheDataCannotHold) {
    ScratchFolder folder;
    // 100 zero bytes follow each PNM or PAM header below, hence the "100 bytes of pixels" in the
    // messages. The smallest of those claims, 100000000 grey pixels, would need 100,000,000 bytes.
    const std::string pixels(100, '\0');
    // A PNG whose header declares 1,000,000 x 1,000,000 RGBA pixels, and then
    // 38 bytes: an IDAT chunk of 400 zeros compressed, and IEND.
    const std::string png(
        "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x0f\x42\x40\x00\x0f\x42\x40\x08\x06\x00"
        "\x00\x00\x5c\x6d\x38\x7d\x00\x00\x00\x0eIDAT\x78\x9c\x63\x60\x18\x05\x83\x09\x00"
        "\x00\x01\x90\x00\x01\xd3\xbb\x10\xfe\x00\x00\x00\x00IEND\xae\x42\x60\x82",
        71);
    // The PNG's explicit length of 71 keeps its zero bytes: 8 of signature, 25 of IHDR chunk and
    // the 38 named in the message. The sPLT case reuses the first 16 bytes, up to the name IHDR,
    // and adds 13 of header data, 4 of checksum and the 8-byte chunk header. That chunk thus
    // starts at byte 8 + 25 = 33, and the 48 zeros come after its header.
    const struct {
        const char* name;
        std::string bytes;
        std::string message; // after "flthost: NAME: "
    } cases[] = {
        {"in.ppm", "P6\n2147483647 1\n255\n" + pixels,
         "cut short: the header declares 2147483647x1 pixels, the file holds 100 bytes of pixels"},
        {"in.ppm", "P6\n100000000 1\n255\n" + pixels,
         "cut short: the header declares 100000000x1 pixels, the file holds 100 bytes of pixels"},
        {"in.pam",
         "P7\nWIDTH 2147483647\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
             pixels,
         "cut short: the header declares 2147483647x1 pixels, the file holds 100 bytes of pixels"},
        {"in.pgm", "P5\n100000000 1\n255\n" + pixels,
         "cut short: the header declares 100000000x1 pixels, the file holds 100 bytes of pixels"},
        {"in.pbm", "P4\n2147483647 1\n" + pixels,
         "cut short: the header declares 2147483647x1 pixels, the file holds 100 bytes of pixels"},
        {"in.png", png,
         "cut short: the header declares 1000000x1000000 pixels, more than the 38 bytes after it "
         "can hold"},
        // A 1 x 1 IHDR, then an sPLT chunk whose length says 1,187,577,868
        // bytes, with 48 after it: refused before libpng sizes its buffer.
        {"in.png",
         png.substr(0, 16) +
             std::string("\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00"
                         "\x90\x77\x53\xde\x46\xc9\x00\x0csPLT",
                         25) +
             std::string(48, '\0'),
         "cut short: a chunk at byte 33 declares 1187577868 bytes, more than the 48 bytes after "
         "its header"},
    };
    const std::string out = folder.Path("out.xpm");
    // An XPM with a mask held whole until its mask comes: its declared size
    // is refused before the picture is sized.
    const std::string xpm =
        "/* XPM */\nstatic char*a[]={\n\"30000 30000 2 1\",\n\"a c #000\",\n\"b "
        "c None\",\n\"ab\"};\n";
    // The size comes from the string itself, so the text above can change without a number to
    // correct here. It declares 900,000,000 pixels of one character each and holds a single row of
    // two.
    const std::string xpmMessage =
        "cut short: the header declares 30000x30000 pixels, more than its " +
        std::to_string(xpm.size()) + " bytes can hold";
    WriteWholeFile(folder.Path("in.xpm"), xpm);
    const RunResult imported = Flthost({"import", folder.Path("in.xpm"), folder.Path("out.pam")});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err, "flthost: " + folder.Path("in.xpm") + ": " + xpmMessage + "\n");
    // The same bytes again on standard input, where no file name is known: the refusal has to be
    // the same but for the name in front.
    const RunResult importedPiped =
        FlthostPiped(folder.Path("in.xpm"), {"import", "-", folder.Path("out.pam")});
    EXPECT_EQ(importedPiped.status, 1);
    EXPECT_EQ(importedPiped.err, "flthost: standard input: " + xpmMessage + "\n");
    EXPECT_FALSE(FileExists(folder.Path("out.pam")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string input = folder.Path(c.name);
        // Some names occur twice in the table; the later case replaces the earlier one's file.
        WriteWholeFile(input, c.bytes);
        const RunResult run = Flthost({"export", input, out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "flthost: " + input + ": " + c.message + "\n");
        const RunResult piped = FlthostPiped(input, {"export", "-", out});
        EXPECT_EQ(piped.status, 1);
        EXPECT_EQ(piped.err, "flthost: standard input: " + c.message + "\n");
        // Checked once after both runs, so it covers the export from the file and the one from
        // standard input.
        EXPECT_FALSE(FileExists(out));
    }
}

TEST(Errors, AReplacedOutputKeepsItsPermissionBits) {
    ScratchFolder folder;
    // The modes are 0600 and 0744. Neither is the 0644 that a new file gets under the common umask
    // 022, so an output made with default permissions would be noticed. Both let the owner write,
    // which the second round needs to overwrite the file left by the first.
    for (const std::filesystem::perms mode :
         {std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
          std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
              std::filesystem::perms::others_read}) {
        const std::string output = folder.Path("out.ppm");
        WriteWholeFile(output, "old");
        // Set after the file is written, so the umask has no part in the mode under test.
        std::filesystem::permissions(output, mode);
        const RunResult run = Flthost({"import", FixturePath("tiny.xpm"), output});
        ASSERT_EQ(run.status, 0) << run.err;
        // Without this, a run that left the old file alone would pass the permission check below.
        EXPECT_NE(ReadWholeFile(output), "old");
        EXPECT_EQ(std::filesystem::status(output).permissions(), mode);
    }
}

TEST(Errors, UsageErrorsPointToHelp) {
    // Nothing here creates only-one.xpm: the message has to be about the missing second name, not
    // about a file that can't be opened.
    const RunResult run = Flthost({"import", "only-one.xpm"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "flthost: import needs an input and an output file\n"
                       "Try 'flthost --help' for more information.\n");
}

TEST(Help, DescribesEveryCommandAndOption) {
    const RunResult run = Flthost({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The words are looked for anywhere in the text, so the layout of the help is free to change.
    // A new option is covered once its name is added to this list.
    for (const char* word : {"import", "export", "info", "--crop", "--size", "--bits", "--module",
                             "--quiet", "--help", "Exit status"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

} // namespace
