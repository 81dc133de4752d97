/*
 * Checks command-line parsing, from raw argument lists to filled Options or to the exact text of
 * an error. The tests hand their arguments to Parse, which forwards them to ParseCommandLine;
 * accepted lines are compared field by field, refused ones by their whole message. Larger sets of
 * cases sit in tables, so a new spelling or rule is covered by adding a row. One test leaves
 * parsing aside and checks how BatchOutputPath names the outputs of a batch.
 */
#include "flthost/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The list starts at the command itself, with no program name before it, and no null pointer ends
// it: the parser has to go by the count. An empty list is passed as a count of 0.
bool Parse(std::vector<const char*> arguments, Options& options, std::string& error) {
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

// Options stand before, between and after the two file names here, and a value comes both as the
// next argument (--crop) and after "=" (--module). The capital OUT.PNG also pins that the output's
// extension is matched without regard to case.
TEST(CommandLine, ImportWithOptionsAnywhere) {
    Options options;
    std::string error;
    ASSERT_TRUE(
        Parse({"import", "--crop", "1,2,30,40", "in.xpm", "-q", "OUT.PNG", "--module=lib/x.so"},
              options, error))
        << error;
    EXPECT_EQ(options.command, Command::Import);
    EXPECT_EQ(options.inputs, std::vector<std::string>{"in.xpm"});
    EXPECT_EQ(options.output, "OUT.PNG");
    EXPECT_EQ(options.outputFormat, ImageFormat::Png);
    EXPECT_EQ(options.modulePath, "lib/x.so");
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.request.area, ImportRequest::Area::Crop);
    EXPECT_EQ(options.request.crop.left, 1);
    EXPECT_EQ(options.request.crop.top, 2);
    EXPECT_EQ(options.request.crop.right, 30);
    EXPECT_EQ(options.request.crop.bottom, 40);
}

// One Options object serves all the parses of this test, so each call has to start from fresh
// values. Were the inputs kept from one call to the next, the info check below would find the
// earlier file names before a.xpm.
TEST(CommandLine, SizeBitsInfoAndHelp) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"import", "--size=7x5", "a.xpm", "b.pam"}, options, error)) << error;
    EXPECT_EQ(options.request.area, ImportRequest::Area::Size);
    EXPECT_EQ(options.request.width, 7);
    EXPECT_EQ(options.request.height, 5);
    // The largest side the output formats hold.
    ASSERT_TRUE(Parse({"import", "--size", "2147483647X1", "a.xpm", "b.png"}, options, error))
        << error;
    // The capital X in 2147483647X1 separates the sides just as x does. One pixel more,
    // 2147483648, is refused in UsageErrors, so the two tests together fix the limit from both
    // sides.
    EXPECT_EQ(options.request.width, 2147483647);

    ASSERT_TRUE(Parse({"export", "--bits", "8", "a.pgm", "b.xpm"}, options, error)) << error;
    EXPECT_EQ(options.command, Command::Export);
    EXPECT_EQ(options.bits, 8);

    ASSERT_TRUE(Parse({"info", "a.xpm"}, options, error)) << error;
    EXPECT_EQ(options.command, Command::Info);
    EXPECT_EQ(options.inputs, std::vector<std::string>{"a.xpm"});

    // --help wins over everything else, even a broken command line.
    ASSERT_TRUE(Parse({"import", "--help"}, options, error)) << error;
    EXPECT_EQ(options.command, Command::Help);

    // After "--" a name that starts with a dash is a file.
    ASSERT_TRUE(Parse({"info", "--", "-odd.xpm"}, options, error)) << error;
    EXPECT_EQ(options.inputs, std::vector<std::string>{"-odd.xpm"});
}

TEST(CommandLine, BatchAndPipeForms) {
    // One row is one accepted command line with the fields it must produce. Export rows expect Xpm
    // although they name no format, while info, check and --version leave the format Unknown.
    const struct {
        std::vector<const char*> arguments;
        Command command;
        std::vector<std::string> inputs;
        std::string output, outDir;
        ImageFormat format;
    } cases[] = {
        {{"import", "--out-dir", "d", "--format", "PAM", "a.xpm", "b.xpm"},
         Command::Import,
         {"a.xpm", "b.xpm"},
         "",
         "d",
         ImageFormat::Pam},
        {{"export", "--out-dir=d", "a.png", "b.ppm", "c.pbm"},
         Command::Export,
         {"a.png", "b.ppm", "c.pbm"},
         "",
         "d",
         ImageFormat::Xpm},
        {{"info", "a.xpm", "b.xpm", "-"},
         Command::Info,
         {"a.xpm", "b.xpm", "-"},
         "",
         "",
         ImageFormat::Unknown},
        {{"import", "--format=ppm", "-", "-"}, Command::Import, {"-"}, "-", "", ImageFormat::Ppm},
        {{"import", "-", "out.png"}, Command::Import, {"-"}, "out.png", "", ImageFormat::Png},
        // --format names the format whatever the output's name.
        {{"import", "--format", "pam", "a.xpm", "out.img"},
         Command::Import,
         {"a.xpm"},
         "out.img",
         "",
         ImageFormat::Pam},
        {{"export", "-", "-"}, Command::Export, {"-"}, "-", "", ImageFormat::Xpm},
        {{"--version"}, Command::Version, {}, "", "", ImageFormat::Unknown},
        {{"check", "-r", "-j", "3", "icons", "a.xpm"},
         Command::Check,
         {"icons", "a.xpm"},
         "",
         "",
         ImageFormat::Unknown},
    };
    for (const auto& c : cases) {
        // The modulo keeps the trace inside the list: a row with a single argument, such as
        // {"--version"}, has 1 % 1 = 0 and shows that argument twice, where index 1 would lie past
        // the end.
        SCOPED_TRACE(c.arguments[0] + std::string(" ") + c.arguments[1 % c.arguments.size()]);
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(c.arguments, options, error)) << error;
        EXPECT_EQ(options.command, c.command);
        EXPECT_EQ(options.inputs, c.inputs);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.outDir, c.outDir);
        EXPECT_EQ(options.outputFormat, c.format);
    }
}

TEST(CommandLine, JobsInEveryForm) {
    // The first row spells out its pair type because the bare braces of the rows after it give the
    // compiler nothing to deduce an element type from. A job count of 0 stands for no -j at all;
    // it cannot be asked for, since UsageErrors has "-j 0" refused.
    for (const auto& [arguments, jobs] :
         {std::pair<std::vector<const char*>, int>{{"check", "a.xpm"}, 0},
          {{"check", "-j", "4", "a.xpm"}, 4},
          {{"check", "-j7", "a.xpm"}, 7},
          {{"check", "--jobs", "64", "a.xpm"}, 64},
          {{"check", "--jobs=1", "a.xpm"}, 1}}) {
        Options options;
        std::string error;
        ASSERT_TRUE(Parse(arguments, options, error)) << error;
        // arguments[1] exists in all the rows, as the shortest holds the command and one file.
        EXPECT_EQ(options.jobs, jobs) << arguments[1];
        EXPECT_EQ(options.inputs, std::vector<std::string>{"a.xpm"});
    }
}

TEST(CommandLine, BatchOutputIsTheInputsNameWithoutItsExtension) {
    // The rows pin how a name is cut. Folders go at either kind of slash, and a dot inside a
    // folder name does not count. Only the last extension is replaced, so app.tar.xpm becomes
    // app.tar.pam, while the leading dot of .hidden starts a name and not an extension. A slash
    // already at the end of the output folder is not doubled.
    const struct {
        const char *dir, *input;
        ImageFormat format;
        const char* output;
    } cases[] = {
        {"out", "icons/app.xpm", ImageFormat::Png, "out/app.png"},
        {"out/", "app.tar.xpm", ImageFormat::Pam, "out/app.tar.pam"},
        {"/tmp/o", "noext", ImageFormat::Xpm, "/tmp/o/noext.xpm"},
        {"o", "a.dir/.hidden", ImageFormat::Ppm, "o/.hidden.ppm"},
        {"o", "C:\\icons\\win.xpm", ImageFormat::Png, "o/win.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BatchOutputPath(c.dir, c.input, c.format), c.output) << c.input;
    }
}

TEST(CommandLine, UsageErrors) {
    struct Case {
        std::vector<const char*> arguments;
        const char* error;
    };
    // The messages are compared word for word, so a change of wording in the parser has to be made
    // here too. An option that needs a value takes the next argument whatever it looks like:
    // --jobs followed by a.png complains about a.png, and "-1,0,4,9" is refused as a crop, not as
    // an unknown option. A short option takes the rest of its own argument, "=" included, so -j=2
    // is reported as "=2". Errors of --jobs are worded with -j.
    const Case cases[] = {
        {{}, "no command given"},
        {{"convert", "a.xpm", "b.png"}, "unknown command convert"},
        {{"import", "a.xpm"}, "import needs an input and an output file"},
        {{"info"}, "info needs an input file"},
        {{"import", "a.xpm", "b.gif"},
         "the output of import must end in .png, .pam or .ppm: b.gif"},
        {{"export", "a.png", "b.png"}, "the output of export must end in .xpm: b.png"},
        {{"import", "--frobnicate", "a.xpm", "b.png"}, "unknown option --frobnicate"},
        // A flag takes no value, attached or after "=".
        {{"import", "-qx", "a.xpm", "b.png"}, "unknown option -qx"},
        {{"import", "--quiet=yes", "a.xpm", "b.png"}, "unknown option --quiet"},
        {{"import", "-crop=1,1,2,2", "a.xpm", "b.png"}, "unknown option -crop"},
        {{"import", "--cropped=1,1,2,2", "a.xpm", "b.png"}, "unknown option --cropped"},
        {{"export", "--jobs", "a.png", "b.xpm", "--jobs"},
         "-j needs a number from 1 to 64, not a.png"},
        {{"export", "a.png", "b.xpm", "--jobs"}, "-j needs a value"},
        {{"export", "-j=2", "a.png", "b.xpm"}, "-j needs a number from 1 to 64, not =2"},
        {{"import", "a.xpm", "b.png", "--crop"}, "--crop needs a value"},
        {{"import", "--crop", "1,2,3", "a.xpm", "b.png"},
         "--crop needs LEFT,TOP,RIGHT,BOTTOM with LEFT <= RIGHT and TOP <= BOTTOM, not 1,2,3"},
        {{"import", "--crop", "5,0,4,9", "a.xpm", "b.png"},
         "--crop needs LEFT,TOP,RIGHT,BOTTOM with LEFT <= RIGHT and TOP <= BOTTOM, not 5,0,4,9"},
        {{"import", "--crop", "-1,0,4,9", "a.xpm", "b.png"},
         "--crop needs LEFT,TOP,RIGHT,BOTTOM with LEFT <= RIGHT and TOP <= BOTTOM, not -1,0,4,9"},
        {{"import", "--size", "0x5", "a.xpm", "b.png"},
         "--size needs WIDTHxHEIGHT of at least 1x1, not 0x5"},
        {{"import", "--size", "5x99999999999", "a.xpm", "b.png"},
         "--size 5x99999999999 is too large: PNG, PAM and PPM hold at most 2147483647 pixels a "
         "side"},
        {{"import", "--size", "2147483648x1", "a.xpm", "b.png"},
         "--size 2147483648x1 is too large: PNG, PAM and PPM hold at most 2147483647 pixels a "
         "side"},
        {{"import", "--size", "5x-3", "a.xpm", "b.png"},
         "--size needs WIDTHxHEIGHT of at least 1x1, not 5x-3"},
        {{"export", "--bits", "4", "a.png", "b.xpm"}, "--bits needs 1, 8 or 24, not 4"},
        {{"import", "--crop", "0,0,1,1", "--size", "2x2", "a.xpm", "b.png"},
         "--crop and --size cannot be combined"},
        {{"export", "--size", "2x2", "a.png", "b.xpm"}, "--size applies to import only"},
        {{"import", "--out-dir", "d", "a.xpm"},
         "import with --out-dir needs --format png, pam or ppm"},
        {{"import", "--out-dir", "d", "--format", "png"}, "import needs at least one input file"},
        {{"import", "--out-dir", "d", "--format", "png", "a.xpm", "-"},
         "standard input (-) has no name to convert into --out-dir"},
        {{"import", "a.xpm", "-"}, "import to standard output (-) needs --format png, pam or ppm"},
        {{"import", "--format", "gif", "a.xpm", "-"},
         "--format needs png, pam or ppm for import, "
         "not gif"},
        {{"export", "--format", "png", "a.png", "-"}, "--format needs xpm for export, not png"},
        {{"info", "--format", "png", "a.xpm"}, "--format applies to import and export only"},
        {{"info", "--out-dir", "d", "a.xpm"}, "--out-dir applies to import and export only"},
        {{"import", "--out-dir=", "--format", "png", "a.xpm"}, "--out-dir needs a folder"},
        {{"import", "--bits", "8", "a.xpm", "b.png"}, "--bits applies to export only"},
        {{"import", "--format", "png", "x.xpm", "out.pam"}, "out.pam names PAM, --format says png"},
        {{"import", "--format=ppm", "x.xpm", "d/OUT.PNG"},
         "d/OUT.PNG names PNG, --format says ppm"},
        {{"export", "--format", "xpm", "a.png", "b.png"}, "b.png names PNG, --format says xpm"},
        {{"import", "-r", "a.xpm", "b.png"},
         "-r needs --out-dir: each file found has an output of its own"},
        {{"info", "-r", "icons"}, "-r applies to import, export and check only"},
        {{"check", "--by-content", "icons"},
         "--by-content chooses the files of a walked folder: it needs -r"},
        {{"check", "--format", "png", "a.xpm"}, "--format applies to import and export only"},
        {{"check", "--size", "2x2", "a.xpm"}, "--size applies to import only"},
        {{"check"}, "check needs an input file"},
        {{"check", "-j", "0", "a.xpm"}, "-j needs a number from 1 to 64, not 0"},
        {{"check", "-j65", "a.xpm"}, "-j needs a number from 1 to 64, not 65"},
        {{"check", "--jobs=x", "a.xpm"}, "-j needs a number from 1 to 64, not x"},
        {{"check", "a.xpm", "-j"}, "-j needs a value"},
    };
    // Options and error are made anew for each row, so no message can be left over from the row
    // before. The expected text is also the label of a failing row, which shows what should have
    // been refused.
    for (const Case& c : cases) {
        Options options;
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, options, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
