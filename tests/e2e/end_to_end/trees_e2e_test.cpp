// flthost's batches over folder trees (-r), several files at once (-j) and
// check, run as a program with the built module on small trees made here.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// `text` with every {in} and {out} replaced by the folders of a run.
std::string Fill(std::string text, const std::string& in, const std::string& out) {
    // {in} is replaced first and {out} second, over the text the first pass left, so an {out}
    // within the input folder's own path would be replaced as well.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", in},
                                     std::pair<std::string, std::string>{"{out}", out}}) {
        // The search goes on after the inserted value, so a value that holds its own key cannot
        // make the loop endless. With {in} as "/t", "{in}/a {in}/b" becomes "/t/a {in}/b", and the
        // next search starts at 2 and finds 5.
        for (std::size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// Every file below `folder`, by its path inside it, with its bytes.
std::map<std::string, std::string> TreeFiles(const std::string& folder) {
    // The map keeps the paths sorted byte by byte, whatever order the folder lists them in, so two
    // runs can be compared directly.
    std::map<std::string, std::string> files;
    std::error_code error;
    // With the error code passed in, a folder that is missing or cannot be read gives an empty map
    // instead of an exception. Links to folders are not entered, hidden files are listed like
    // others, and an empty folder leaves no trace in the result.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) {
            files[std::filesystem::relative(it->path(), folder).string()] =
                ReadWholeFile(it->path().string());
        }
    }
    return files;
}

// The names come out in the map's sorted order, so a list they are compared with must be sorted
// the same way: "apps/term.png" before "desktop.png".
std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.first);
    }
    return names;
}

// An XPM of 24-bit colour: pixel (x, y) of the colour x + y, of 1,200.
std::string LargeXpm(int width, int height) {
    const int colours = 1200;
    // Two characters for each colour, the low digit in base 60 first: 61 gives "11" and 1199 gives
    // "kC". As 1,200 is 60 times 20, no two colours share a code.
    const auto code = [](int i) {
        return std::string(1, static_cast<char>('0' + i % 60)) + static_cast<char>('0' + i / 60);
    };
    // The header's last number, 2, is the count of characters per pixel and must agree with the
    // length of what code() returns.
    std::string text = "/* XPM */\nstatic char *large[] = {\n\"" + std::to_string(width) + " " +
                       std::to_string(height) + " " + std::to_string(colours) + " 2\",\n";
    for (int i = 0; i < colours; ++i) {
        char colour[16];
        // The first two parts alone give i back, so no colour occurs twice. For 300 they are 2c
        // and 01, and 2100 % 256 = 52 makes the last one 34: "#2c0134".
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", i % 256, i / 256, (i * 7) % 256);
        text += "\"" + code(i) + " c " + colour + "\",\n";
    }
    for (int y = 0; y < height; ++y) {
        text += "\"";
        for (int x = 0; x < width; ++x) {
            // The remainder keeps the index within the colour table for any size. At 600x600 the
            // largest sum is 1198, so nothing wraps there.
            text += code((x + y) % colours);
        }
        // The last row closes without a comma, as it ends the array.
        text += y + 1 < height ? "\",\n" : "\"\n";
    }
    return text + "};\n";
}

// The input tree of every case:
//   fvwm/apps/term.xpm  fvwm/broken.xpm  fvwm/desktop.xpm  fvwm/readme.txt
//   fvwm/.hidden.xpm  fvwm/.thumbs/t.xpm  fvwm/icewm -> ../icewm
//   icewm/desktop.xpm  icewm/named.txt (XPM without the extension)
//   pictures/icon.png  pictures/icon.ppm  pictures/bad.pam  pictures/note.xpm
// and beside it many/f00.xpm ... many/f39.xpm, every seventh one broken, and
// slow/a.xpm, large enough to take a while, before slow/b0.xpm ... b7.xpm,
// each broken.
struct InputTree {
    ScratchFolder folder;
    std::string root;
    // Filled in rising order of the two-digit numbers, which is also the sorted order that
    // TreeFiles gives.
    std::vector<std::string> manyOutputs; // the PNG files of many/'s good files
    InputTree() {
        root = folder.Path("in");
        namespace fs = std::filesystem;
        // The first entries also make the root "in", which "in/../many" needs in order to resolve.
        // many and slow lie beside the root, so that a batch over the whole of {in} does not take
        // them in.
        for (const char* sub :
             {"fvwm/apps", "fvwm/.thumbs", "icewm", "pictures", "../many", "../slow"}) {
            fs::create_directories(root + "/" + sub);
        }
        const std::string tiny = ReadWholeFile(FixturePath("tiny.xpm"));
        const std::string broken = "not an image\n";
        WriteWholeFile(root + "/fvwm/apps/term.xpm", ReadWholeFile(SamplePath("sample.xpm")));
        WriteWholeFile(root + "/fvwm/broken.xpm", broken);
        WriteWholeFile(root + "/fvwm/desktop.xpm", tiny);
        WriteWholeFile(root + "/fvwm/readme.txt", "not an icon\n");
        WriteWholeFile(root + "/fvwm/.hidden.xpm", tiny);
        WriteWholeFile(root + "/fvwm/.thumbs/t.xpm", tiny);
        // The target is relative to the folder that holds the link, so it leads to in/icewm. A
        // batch over fvwm that followed it would show an extra icewm/desktop file among its
        // outputs.
        fs::create_directory_symlink("../icewm", root + "/fvwm/icewm");
        // The same name as fvwm/desktop.xpm: the cases about repeated names rest on this pair.
        WriteWholeFile(root + "/icewm/desktop.xpm", ReadWholeFile(SamplePath("spectrum.xpm")));
        WriteWholeFile(root + "/icewm/named.txt", tiny);
        WriteWholeFile(root + "/pictures/note.xpm", tiny);
        // The header asks for 2 x 2 x 3 = 12 bytes of pixels and "short" supplies 5, the number
        // that the expected message names.
        WriteWholeFile(root + "/pictures/bad.pam", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\n"
                                                   "TUPLTYPE RGB\nENDHDR\nshort");
        // Both pictures are called icon, so an export of this folder has to tell two outputs
        // apart. The checks are EXPECT because a constructor cannot return early, as ASSERT would
        // need.
        EXPECT_EQ(Flthost({"import", SamplePath("sample.xpm"), root + "/pictures/icon.png"}).status,
                  0);
        EXPECT_EQ(Flthost({"import", FixturePath("tiny.xpm"), root + "/pictures/icon.ppm"}).status,
                  0);
        WriteWholeFile(root + "/../slow/a.xpm", LargeXpm(600, 600));
        for (int i = 0; i < 8; ++i) {
            WriteWholeFile(root + "/../slow/b" + std::to_string(i) + ".xpm", broken);
        }
        for (int i = 0; i < 40; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%02d", i);
            // Broken are 3, 10, 17, 24, 31 and 38, which leaves 34 good files. ManyFailures() and
            // the totals in the cases count on this same rule.
            WriteWholeFile(root + "/../many/" + name + ".xpm", i % 7 == 3 ? broken : tiny);
            if (i % 7 != 3) {
                manyOutputs.push_back(name + std::string(".png"));
            }
        }
    }
};

// Put after a file's path to make one whole line of stderr. The line break at its end lets the
// expected messages be joined without more ado.
const char* const kBroken =
    ": not an XPM file, or its header or colours are damaged (error 26486)\n";

// The messages of the many/ folder: every seventh file fails, in order.
std::string ManyFailures() {
    std::string err;
    // Starts at 3 and steps by 7, which gives the six numbers where i % 7 is 3 in InputTree. {in}
    // stays in the text for Fill to replace, and the ".." stays too, since the path is expected as
    // the command line gave it.
    for (int i = 3; i < 40; i += 7) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%02d.xpm", i);
        err += std::string("flthost: {in}/../") + name + kBroken;
    }
    return err;
}

TEST(Trees, BatchesOfFoldersAndFilesGiveTheSameAtOneAndAtSeveralJobs) {
    // Built before the table, which takes manyOutputs from it. One tree serves every run, as the
    // outputs go to a folder made anew each time.
    InputTree tree;
    // Outputs are placed relative to the folder named on the command line: {in}/fvwm gives
    // apps/term.png, while {in} gives fvwm/apps/term.png. That is why desktop clashes when fvwm
    // and icewm are named separately, but not when their parent is. Files passed over count
    // neither as converted nor as failed.
    const struct {
        const char* name;
        std::vector<std::string> arguments; // {in}, {out} filled
        int status;
        std::string out, err;             // {in}, {out} filled
        // The whole list, not a selection: a file left over fails the case, and an empty list
        // means that nothing may be written.
        std::vector<std::string> outputs; // below {out}, sorted
    } cases[] = {
        {"a tree is mirrored; hidden files, other kinds and links to folders are passed over",
         {"import", "-r", "--out-dir", "{out}", "--format", "png", "{in}/fvwm"},
         1,
         "",
         std::string("flthost: {in}/fvwm/broken.xpm") + kBroken +
             "2 converted, 1 failed (listed above)\n",
         {"apps/term.png", "desktop.png"}},
        {"repeated names in two trees are refused as in a flat batch",
         {"import", "-r", "--out-dir", "{out}", "--format", "pam", "{in}/fvwm", "{in}/icewm"},
         1,
         "",
         std::string("flthost: {in}/fvwm/broken.xpm") + kBroken +
             "flthost: {in}/icewm/desktop.xpm: another input of this command has the same "
             "output, {out}/desktop.pam\n"
             "2 converted, 2 failed (listed above)\n",
         {"apps/term.pam", "desktop.pam"}},
        {"repeated names in one tree keep their folders",
         {"import", "-r", "--out-dir", "{out}", "--format", "pam", "{in}"},
         1,
         "",
         std::string("flthost: {in}/fvwm/broken.xpm") + kBroken +
             "4 converted, 1 failed (listed above)\n",
         {"fvwm/apps/term.pam", "fvwm/desktop.pam", "icewm/desktop.pam", "pictures/note.pam"}},
        {"a folder without -r is refused with a hint, the files go on",
         {"import", "--out-dir", "{out}", "--format", "ppm", "{in}/fvwm", "{in}/icewm/desktop.xpm"},
         1,
         "",
         "flthost: {in}/fvwm: is a directory (use -r to convert what it holds)\n"
         "1 converted, 1 failed (listed above)\n",
         {"desktop.ppm"}},
        {"an output folder that does not exist: one message before any work",
         {"import", "--out-dir", "{out}/missing", "--format", "png", "{in}/fvwm/desktop.xpm",
          "{in}/icewm/desktop.xpm", "{in}/fvwm/broken.xpm"},
         1,
         "",
         "flthost: {out}/missing: output folder does not exist\n",
         {}},
        {"with -r the output folder and those below it are made",
         {"import", "-r", "--out-dir", "{out}/new/deeper", "--format", "png", "{in}/icewm",
          "{in}/fvwm/apps"},
         0,
         "",
         "2 converted, 0 failed\n",
         {"new/deeper/desktop.png", "new/deeper/term.png"}},
        {"export takes the pictures of a tree; two of one name keep their extensions",
         {"export", "-r", "--out-dir", "{out}", "{in}/pictures"},
         1,
         "",
         "flthost: {in}/pictures/bad.pam: cut short: the header declares 2x2 pixels, the file "
         "holds 5 bytes of pixels\n"
         "2 converted, 1 failed (listed above)\n",
         {"icon.png.xpm", "icon.ppm.xpm"}},
        {"--by-content takes XPM files whatever their names",
         {"import", "-r", "--by-content", "--out-dir", "{out}", "--format", "pam", "{in}/icewm"},
         0,
         "",
         "2 converted, 0 failed\n",
         {"desktop.pam", "named.pam"}},
        {"a hidden file named on the command line is converted",
         {"import", "-r", "--out-dir", "{out}", "--format", "png", "{in}/fvwm/.hidden.xpm"},
         0,
         "",
         "1 converted, 0 failed\n",
         {".hidden.png"}},
        {"many files, failures among them, in the order of the inputs",
         {"import", "-r", "--out-dir", "{out}", "--format", "png", "{in}/../many"},
         1,
         "",
         ManyFailures() + "34 converted, 6 failed (listed above)\n",
         tree.manyOutputs},
        {"a slow file first: the messages of those after it wait for it",
         {"import", "-r", "--out-dir", "{out}", "--format", "png", "{in}/../slow"},
         1,
         "",
         std::string("flthost: {in}/../slow/b0.xpm") + kBroken + "flthost: {in}/../slow/b1.xpm" +
             kBroken + "flthost: {in}/../slow/b2.xpm" + kBroken + "flthost: {in}/../slow/b3.xpm" +
             kBroken + "flthost: {in}/../slow/b4.xpm" + kBroken + "flthost: {in}/../slow/b5.xpm" +
             kBroken + "flthost: {in}/../slow/b6.xpm" + kBroken + "flthost: {in}/../slow/b7.xpm" +
             kBroken + "1 converted, 8 failed (listed above)\n",
         {"a.png"}},
        {"check reads a tree and writes nothing",
         {"check", "-r", "{in}/fvwm"},
         1,
         "{in}/fvwm/apps/term.xpm: ok\n{in}/fvwm/desktop.xpm: ok\n",
         std::string("flthost: {in}/fvwm/broken.xpm") + kBroken + "2 ok, 1 failed (listed above)\n",
         {}},
        {"check -q prints the failures only",
         {"check", "-q", "-r", "{in}/fvwm", "{in}/../many"},
         1,
         "",
         std::string("flthost: {in}/fvwm/broken.xpm") + kBroken + ManyFailures(),
         {}},
        {"check of a folder without -r",
         {"check", "{in}/fvwm", "{in}/fvwm/desktop.xpm"},
         1,
         "{in}/fvwm/desktop.xpm: ok\n",
         "flthost: {in}/fvwm: is a directory (use -r to check what it holds)\n"
         "1 ok, 1 failed (listed above)\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> outputsAtOneJob;
        // One job must come first, as its files are what the run with four is compared with.
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            // A new folder for each run, so that files from the run with one job cannot stand in
            // for ones that the run with four failed to write.
            ScratchFolder out;
            const std::string outRoot = out.Path("o");
            // Made beforehand because a batch without -r refuses an output folder that does not
            // exist.
            std::filesystem::create_directory(outRoot);
            // The -j option goes before the command's name, which is the first of the case's own
            // arguments.
            std::vector<std::string> arguments = {"-j", jobs};
            for (const std::string& argument : c.arguments) {
                arguments.push_back(Fill(argument, tree.root, outRoot));
            }
            const RunResult run = Flthost(arguments);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.out, Fill(c.out, tree.root, outRoot));
            EXPECT_EQ(run.err, Fill(c.err, tree.root, outRoot));
            const std::map<std::string, std::string> outputs = TreeFiles(outRoot);
            EXPECT_EQ(Names(outputs), c.outputs);
            // The messages and status were held to the same text at both;
            // the files are held to one job's, byte for byte.
            if (jobs == std::string("1")) {
                outputsAtOneJob = outputs;
            } else {
                // Compared as a plain truth value, so a difference does not print the bytes of
                // whole pictures.
                EXPECT_TRUE(outputs == outputsAtOneJob);
            }
        }
    }
}

TEST(Trees, AMirroredFileIsTheSingleFilesConversion) {
    InputTree tree;
    ScratchFolder out;
    // The folder "o" is not made here: -r has to create it. Both inputs are folders named
    // directly, so their files land side by side in "o".
    ASSERT_EQ(Flthost({"import", "-r", "-j", "3", "--out-dir", out.Path("o"), "--format", "png",
                       tree.root + "/fvwm/apps", tree.root + "/icewm"})
                  .status,
              0);
    for (const auto& [output, input] :
         {std::pair<std::string, std::string>{"o/term.png", "/fvwm/apps/term.xpm"},
          std::pair<std::string, std::string>{"o/desktop.png", "/icewm/desktop.xpm"}}) {
        // single.png is written again for each pair. ASSERT stops the test if that fails, so the
        // picture of the pair before is never compared by mistake.
        ASSERT_EQ(Flthost({"import", tree.root + input, out.Path("single.png")}).status, 0);
        EXPECT_EQ(ReadWholeFile(out.Path(output)), ReadWholeFile(out.Path("single.png"))) << output;
    }
}

// Every error fixture: check says what import says, file by file, and
// writes nothing; a file that imports is "ok".
TEST(Check, SaysWhatImportSaysForEveryErrorFixture) {
    const std::string fixtures = std::string(PROJECT_SOURCE) + "/tests/fixtures";
    ScratchFolder scratch;
    const std::string place = scratch.Path("w");
    std::filesystem::create_directory(place);
    std::string expectedOut, expectedErr;
    int failed = 0, ok = 0;
    std::vector<std::string> files;
    for (const char* sub : {"hostile", "import"}) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fixtures + "/" + sub)) {
            if (entry.path().extension() == ".xpm") {
                names.push_back(entry.path().filename().string());
            }
        }
        // A folder is listed in no fixed order. Sorting within each folder, with hostile before
        // import, gives the order in which the batch at the end is expected to report.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            files.push_back(fixtures + "/" + sub + "/" + name);
        }
    }
    // Guards against a test that passes because it found next to no fixtures.
    ASSERT_GE(files.size(), 20u);
    for (const std::string& file : files) {
        const RunResult import = Flthost({"import", file, place + "/out.pam"});
        const RunResult check = Flthost({"check", file});
        SCOPED_TRACE(file);
        EXPECT_EQ(check.err, import.err);
        // check knows only 0 and 1 here, whatever status other than 0 import ends with.
        EXPECT_EQ(check.status, import.status == 0 ? 0 : 1);
        EXPECT_EQ(check.out, import.status == 0 ? file + ": ok\n" : "");
        if (import.status == 0) {
            expectedOut += file + ": ok\n";
            ++ok;
        } else {
            // Only the messages of failures are gathered, so a fixture that imports must add
            // nothing to the batch's stderr.
            expectedErr += import.err;
            ++failed;
        }
        // Does nothing if the import failed and left no file. Otherwise it clears the way for the
        // next fixture and for the check at the end that the folder is empty.
        std::filesystem::remove(place + "/out.pam");
    }
    EXPECT_GE(failed, 10);
    // The whole tree at once, several at a time: the same lines in order.
    const RunResult all =
        Flthost({"check", "-r", "-j", "4", fixtures + "/hostile", fixtures + "/import"});
    // Relies on at least one fixture having failed, which the check on the count above covers.
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, expectedOut);
    // The single runs' messages joined in order, then the one line of totals that the batch adds.
    EXPECT_EQ(all.err, expectedErr + std::to_string(ok) + " ok, " + std::to_string(failed) +
                           " failed (listed above)\n");
    // Each out.pam was removed in the loop, so whatever is still here was left beside an output by
    // an import.
    EXPECT_TRUE(std::filesystem::is_empty(place));
}

} // namespace
