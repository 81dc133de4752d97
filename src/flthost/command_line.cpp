/*
 * Turns flthost's arguments into a filled Options record or one error text, and supplies the help
 * text, the version text and the output names of a batch. ParseCommandLine first reads every
 * argument, looking options up in a table and passing their values to ApplyOption, and collects
 * the remaining words as operands. Only then does it check the options against the command, since
 * options may stand before or after it. ParsedOptions carries which options were given from the
 * first step to the second. The batch code relies on the result: an empty outDir, for example,
 * means that no output folder was asked for.
 */
#include "flthost/command_line.h"

#include <limits>
#include <vector>

namespace {

// A decimal number of 0 to 2^31 - 1, with nothing else around it.
bool ParseCount(const std::string& text, std::int32_t& value) {
    // The length limit comes before the loop so that the sum cannot overflow: ten digits give at
    // most 9,999,999,999, which fits 64 bits but not 32. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::int64_t number = 0;
    for (char c : text) {
        // Signs, blanks and points are refused here too, so "-1", "+1" and "1.0" all fail.
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    // 2147483647 passes and 2147483648 fails. `value` is written only after this test, so a
    // refused text leaves the caller's number as it was.
    if (number > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

// Splits `text` at every `separator`.
std::vector<std::string> Split(const std::string& text, char separator) {
    // Starts with one empty part, so the result has one part more than there are separators. Empty
    // parts are kept: "1,,3" gives "1", "" and "3", and an empty text gives a single empty part.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Reads LEFT,TOP,RIGHT,BOTTOM. Nothing here compares the rectangle with an image, because no file
// has been opened yet.
bool ParseCrop(const std::string& text, tagRECT& rect) {
    const std::vector<std::string> parts = Split(text, ',');
    std::int32_t values[4] = {};
    // Together with ParseCount refusing an empty part, this catches both a missing number and a
    // stray comma: "1,2,3," has four parts, but the last is empty.
    if (parts.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!ParseCount(parts[static_cast<std::size_t>(i)], values[i])) {
            return false;
        }
    }
    rect.left = values[0];
    rect.top = values[1];
    rect.right = values[2];
    rect.bottom = values[3];
    // Equal edges are allowed because they are inclusive: "5,5,5,5" is one pixel and "0,0,9,9" is
    // ten by ten. `rect` is already written at this point, so it holds the refused edges when the
    // order is wrong.
    return rect.left <= rect.right && rect.top <= rect.bottom;
}

// The side of an output: PNG, PAM and PPM hold at most 2^31 - 1 pixels a
// side (PNG's own bound; flthost's pictures count in 32 bits).
constexpr std::int32_t kLargestSide = std::numeric_limits<std::int32_t>::max();

// Whether `text` is decimal digits alone.
bool AllDigits(const std::string& text) {
    // The empty test is needed because find_first_not_of finds nothing in an empty text either. It
    // makes "x5" and "5x" malformed sizes.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// TooLarge is kept apart from Malformed so that ApplyOption can name the bound instead of
// explaining the syntax to someone who wrote it correctly.
enum class SizeParse { Ok, Malformed, TooLarge };

// Splits at the first x of either case, so in "10x20x30" the height text is "20x30", which the
// digit test refuses. The two numbers are meaningful only when the result is Ok; width may already
// be written when the height fails.
SizeParse ParseSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return SizeParse::Malformed;
    }
    const std::string widthText = text.substr(0, x);
    const std::string heightText = text.substr(x + 1);
    if (!AllDigits(widthText) || !AllDigits(heightText)) {
        return SizeParse::Malformed;
    }
    if (!ParseCount(widthText, width) || !ParseCount(heightText, height)) {
        // Digits alone that do not fit: a size past the formats' bound.
        return SizeParse::TooLarge;
    }
    // Zero passes ParseCount, so it is excluded here: "0x5" is Malformed, and "3000000000x5" has
    // already left as TooLarge.
    return width >= 1 && height >= 1 ? SizeParse::Ok : SizeParse::Malformed;
}

} // namespace

#ifndef FLTHOST_VERSION
// Used when the build defines no version. A definition given by the build must be a string, since
// VersionText appends it to one.
#define FLTHOST_VERSION "unknown"
#endif

std::string VersionText() {
    return std::string("flthost ") + FLTHOST_VERSION + "\n";
}

// Both separators count on every platform, so "a\b.xpm" gives "b.xpm" on Linux as well. A path
// that ends in a separator gives an empty name.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the input's folders: "pics/icon.png" exported to "out" becomes "out/icon.xpm". Inputs of
// the same name from different folders therefore get the same path, and ListBatchItems refuses the
// second. Files found by walking a folder go through TreeOutputPath instead, which keeps their
// folders.
std::string BatchOutputPath(const std::string& outDir, const std::string& input,
                            ImageFormat format) {
    std::string name = FileNameOf(input);
    const std::size_t dot = name.find_last_of('.');
    // Only the last extension goes, so "a.tar.xpm" keeps "a.tar". A dot at the very start is part
    // of the name: ".xpm" stays whole rather than leaving an empty name.
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    std::string path = outDir;
    // A separator is added only where one is missing, and none to an empty folder, which would
    // otherwise turn a relative name into a path from the root.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += '/';
    }
    return path + name + "." + ExtensionOf(format);
}

// Returns a string literal, which the caller must not free. The options, their ranges and the
// formats are written out by hand, so a change to kOptions, kMostJobs or the checks in
// ParseCommandLine needs the same change here.
const char* HelpText() {
    return "usage: flthost import [OPTIONS] IN.xpm OUT.png|OUT.pam|OUT.ppm\n"
           "       flthost import [OPTIONS] --out-dir DIR --format png|pam|ppm [-r] IN...\n"
           "       flthost export [OPTIONS] IN.png|IN.pam|IN.ppm|IN.pgm|IN.pbm OUT.xpm\n"
           "       flthost export [OPTIONS] --out-dir DIR [-r] IN...\n"
           "       flthost check [OPTIONS] [-r] IN.xpm...\n"
           "       flthost info [OPTIONS] IN.xpm...\n"
           "       flthost --help | --version\n"
           "\n"
           "Converts XPM images through the xpmflt filter module, loaded and driven\n"
           "as a host graphics application drives it.\n"
           "\n"
           "Commands:\n"
           "  import    decode an XPM file; the output's extension (or --format) picks\n"
           "            the format: png (RGB, RGBA or palette), pam (RGB, or RGB_ALPHA\n"
           "            when a colour of the XPM is None) or ppm (RGB, transparency\n"
           "            dropped)\n"
           "  export    encode a PNG, PAM, PPM, PGM or PBM image as XPM; pixels with\n"
           "            alpha below 128 become the colour None\n"
           "  check     read every row of each XPM file through the module as import\n"
           "            does, writing nothing; prints FILE: ok, or the message import\n"
           "            would give\n"
           "  info      print what the module reports about each XPM file: width,\n"
           "            height, bits per pixel, colours used (palette images only) and\n"
           "            number of clips\n"
           "\n"
           "An input of - reads standard input; an output of - writes standard output\n"
           "(import then needs --format).\n"
           "\n"
           "Options:\n"
           "  --out-dir DIR\n"
           "            convert every input to DIR/NAME.EXT, NAME being the input's file\n"
           "            name without its extension; a file that fails is reported and\n"
           "            the others go on; DIR must exist unless -r is given\n"
           "  -r, --recursive\n"
           "            walk the folders among the inputs: each file of the command's\n"
           "            input kind (by extension: .xpm for import and check; .png,\n"
           "            .pam, .ppm, .pgm, .pbm for export) goes to DIR at its path\n"
           "            inside the folder given; DIR and its folders are made as\n"
           "            needed; hidden files and folders are passed over unless named,\n"
           "            links to folders are not followed\n"
           "  --by-content\n"
           "            with -r: take the files of a walked folder by their first bytes\n"
           "            instead of their extension\n"
           "  -j, --jobs N\n"
           "            convert or check N files at once (1 to 64; the default is the\n"
           "            number of processors available); outputs, messages and exit\n"
           "            status are those of -j 1, messages in the order of the inputs\n"
           "  --format png|pam|ppm|xpm\n"
           "            the output's format: import png, pam or ppm, export xpm; an\n"
           "            output whose extension names another format is refused\n"
           "  --crop LEFT,TOP,RIGHT,BOTTOM\n"
           "            import: only this rectangle of the image; the edges are\n"
           "            inclusive and counted from 0 at the top left corner\n"
           "  --size WIDTHxHEIGHT\n"
           "            import: the whole image stretched or shrunk to this size\n"
           "            (nearest neighbour)\n"
           "  --bits 1|8|24\n"
           "            export: the depth of the image handed to the module; without\n"
           "            it a palette PNG goes as 8 bits, a black-and-white image as 1\n"
           "            bit and anything else as 24 bits; fails when the image does\n"
           "            not fit (1 bit: black and white only; 8 bits: 256 colours)\n"
           "  --module PATH\n"
           "            load this filter module instead of the one installed beside\n"
           "            flthost\n"
           "  -q, --quiet\n"
           "            no progress bar (it is shown only for large images, and only\n"
           "            when stderr is a terminal), no summary line after a batch,\n"
           "            and check prints only the files that fail\n"
           "  -h, --help\n"
           "            show this text\n"
           "  --version\n"
           "            show flthost's version\n"
           "\n"
           "A batch of two or more files ends with a summary on stderr, such as\n"
           "\"12 converted, 0 failed\".\n"
           "A failed conversion leaves no new or changed file behind, but standard\n"
           "output, a device or a FIFO, written in place, may hold part of an image.\n"
           "Exit status: 0 on success, 1 when the module or a file fails (with several\n"
           "inputs: when any of them failed), 2 for a usage error.\n"
           "\n"
           "See flthost(1).\n";
}

namespace {

// The options, each by its short and long names (null where it has none).
enum class OptionId {
    // A new option needs a value here, a row in kOptions and a case in ApplyOption. Without the
    // case it would be accepted and have no effect.
    Help,
    Version,
    Quiet,
    Recursive,
    ByContent,
    Jobs,
    Crop,
    Size,
    Bits,
    Module,
    Format,
    OutDir
};

struct OptionEntry {
    // Must be a dash and one character, because ParseCommandLine looks up just the first two
    // characters of a short option.
    const char* shortName;
    const char* longName;
    OptionId id;
    // Also decides whether an attached value is an error: "--quiet=1" is refused because this is
    // false for it.
    bool takesValue;
    // Must not be null where takesValue is true, since the message for a missing value builds a
    // string from it.
    const char* named; // how a missing value names the option
};

constexpr OptionEntry kOptions[] = {
    {"-h", "--help", OptionId::Help, false, nullptr},
    {nullptr, "--version", OptionId::Version, false, nullptr},
    {"-q", "--quiet", OptionId::Quiet, false, nullptr},
    {"-r", "--recursive", OptionId::Recursive, false, nullptr},
    {nullptr, "--by-content", OptionId::ByContent, false, nullptr},
    {"-j", "--jobs", OptionId::Jobs, true, "-j"},
    {nullptr, "--crop", OptionId::Crop, true, "--crop"},
    {nullptr, "--size", OptionId::Size, true, "--size"},
    {nullptr, "--bits", OptionId::Bits, true, "--bits"},
    {nullptr, "--module", OptionId::Module, true, "--module"},
    {nullptr, "--format", OptionId::Format, true, "--format"},
    {nullptr, "--out-dir", OptionId::OutDir, true, "--out-dir"},
};

// Names must match in full, so a shortened "--rec" is not found. The pointer leads into the
// constant table and stays valid; null means that there is no such option.
const OptionEntry* FindOption(const std::string& name) {
    for (const OptionEntry& option : kOptions) {
        if ((option.shortName != nullptr && name == option.shortName) ||
            (option.longName != nullptr && name == option.longName)) {
            return &option;
        }
    }
    return nullptr;
}

// What the options say, before the command and the names are checked
// against them.
struct ParsedOptions {
    bool help = false;
    bool version = false;
    // These flags record that an option was given, which the values in Options cannot show: a
    // later --size overwrites the area a --crop has set, and the clash is found only because both
    // flags remain.
    bool haveCrop = false;
    bool haveSize = false;
    bool haveBits = false;
    bool haveFormat = false;
    bool haveOutDir = false;
    // Kept as text until the command is known, because import and export accept different formats.
    std::string formatWord;
};

// Takes the value of one option into `options`; false with `error` set when
// it does not fit the option.
bool ApplyOption(OptionId id, const std::string& value, Options& options, ParsedOptions& parsed,
                 std::string& error) {
    // Options without a value arrive with an empty one, which their cases ignore. An option given
    // twice keeps its last value.
    switch (id) {
    case OptionId::Help:
        parsed.help = true;
        return true;
    case OptionId::Version:
        parsed.version = true;
        return true;
    case OptionId::Quiet:
        options.quiet = true;
        return true;
    case OptionId::Recursive:
        options.recursive = true;
        return true;
    case OptionId::ByContent:
        options.byContent = true;
        return true;
    case OptionId::Jobs: {
        std::int32_t jobs = 0;
        // ParseCount stands first, so a text that is no number and a number out of range share one
        // message.
        if (!ParseCount(value, jobs) || jobs < 1 || jobs > kMostJobs) {
            error = "-j needs a number from 1 to " + std::to_string(kMostJobs) + ", not " + value;
            return false;
        }
        options.jobs = jobs;
        return true;
    }
    case OptionId::Module:
        options.modulePath = value;
        return true;
    case OptionId::Format:
        parsed.formatWord = value;
        parsed.haveFormat = true;
        return true;
    case OptionId::OutDir:
        // Reached by "--out-dir=" or an empty argument. An empty outDir has to be refused, since
        // ListBatchItems takes it to mean that no folder was given.
        if (value.empty()) {
            error = "--out-dir needs a folder";
            return false;
        }
        options.outDir = value;
        parsed.haveOutDir = true;
        return true;
    case OptionId::Crop:
        if (!ParseCrop(value, options.request.crop)) {
            error = "--crop needs LEFT,TOP,RIGHT,BOTTOM with LEFT <= RIGHT and TOP <= BOTTOM, "
                    "not " +
                    value;
            return false;
        }
        options.request.area = ImportRequest::Area::Crop;
        parsed.haveCrop = true;
        return true;
    case OptionId::Size: {
        const SizeParse size = ParseSize(value, options.request.width, options.request.height);
        if (size == SizeParse::TooLarge) {
            error = "--size " + value + " is too large: PNG, PAM and PPM hold at most " +
                    std::to_string(kLargestSide) + " pixels a side";
            return false;
        }
        if (size != SizeParse::Ok) {
            error = "--size needs WIDTHxHEIGHT of at least 1x1, not " + value;
            return false;
        }
        options.request.area = ImportRequest::Area::Size;
        parsed.haveSize = true;
        return true;
    }
    case OptionId::Bits:
        if (value != "1" && value != "8" && value != "24") {
            error = "--bits needs 1, 8 or 24, not " + value;
            return false;
        }
        // The result can be ignored: the test above leaves only three texts, and each of them
        // parses.
        ParseCount(value, options.bits);
        parsed.haveBits = true;
        return true;
    }
    return true;
}

} // namespace

// `argv` must begin after the program's name, since the first operand is taken as the command. On
// false, `error` holds the message and `options` may be partly filled, so it should not be used.
bool ParseCommandLine(int argc, const char* const* argv, Options& options, std::string& error) {
    // Clears whatever the caller's record held, so the checks below see defaults for every option
    // not given.
    options = Options();
    std::vector<std::string> operands;
    ParsedOptions parsed;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" is shorter than two characters and so counts as an operand, which lets it
        // name a standard stream. After "--" everything is an operand, so a file called "-r" can
        // be named.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A long option's value follows "=" or is the next argument; a short
        // option's is the rest of its argument ("-j4") or the next argument.
        const bool isLong = argument[1] == '-';
        const std::size_t equals = argument.find('=');
        // With no "=" in the argument, `equals` is npos and substr takes all of it. Only the first
        // "=" splits, so "--module=a=b" gives the value "a=b".
        const std::string name = isLong ? argument.substr(0, equals) : argument.substr(0, 2);
        const bool attached = isLong ? equals != std::string::npos : argument.size() > 2;
        const OptionEntry* option = FindOption(name);
        // Short options cannot be joined: "-rq" is looked up as "-r" with "q" attached, and -r
        // takes no value, so the argument is refused.
        if (option == nullptr || (!option->takesValue && attached)) {
            error = "unknown option " + argument.substr(0, equals);
            return false;
        }
        std::string value;
        if (attached) {
            value = isLong ? argument.substr(equals + 1) : argument.substr(2);
        } else if (option->takesValue) {
            if (i + 1 >= argc) {
                error = std::string(option->named) + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, even with a leading dash, and the
            // increment keeps the loop from reading it again as an option or operand.
            value = argv[++i];
        }
        if (!ApplyOption(option->id, value, options, parsed, error)) {
            return false;
        }
    }
    const bool help = parsed.help;
    const bool version = parsed.version;
    const bool haveCrop = parsed.haveCrop;
    const bool haveSize = parsed.haveSize;
    const bool haveBits = parsed.haveBits;
    const bool haveFormat = parsed.haveFormat;
    const bool haveOutDir = parsed.haveOutDir;
    const std::string& formatWord = parsed.formatWord;
    // Help and version come before the command checks, so they work without a command; help wins
    // when both are given. A malformed option anywhere has already failed in the loop, even next
    // to --help.
    if (help) {
        options.command = Command::Help;
        return true;
    }
    if (version) {
        options.command = Command::Version;
        return true;
    }
    if (operands.empty()) {
        error = "no command given";
        return false;
    }
    const std::string command = operands[0];
    if (command == "import") {
        options.command = Command::Import;
    } else if (command == "export") {
        options.command = Command::Export;
    } else if (command == "info") {
        options.command = Command::Info;
    } else if (command == "check") {
        options.command = Command::Check;
    } else {
        error = "unknown command " + command;
        return false;
    }
    if (haveCrop && haveSize) {
        error = "--crop and --size cannot be combined";
        return false;
    }
    // At most one of the two flags is set by now, so the message names the option that was really
    // given.
    if ((haveCrop || haveSize) && options.command != Command::Import) {
        error = std::string(haveCrop ? "--crop" : "--size") + " applies to import only";
        return false;
    }
    if (haveBits && options.command != Command::Export) {
        error = "--bits applies to export only";
        return false;
    }
    if (options.recursive && options.command == Command::Info) {
        error = "-r applies to import, export and check only";
        return false;
    }
    // Since -r is refused for info just above, --by-content cannot be used with info at all.
    if (options.byContent && !options.recursive) {
        error = "--by-content chooses the files of a walked folder: it needs -r";
        return false;
    }
    // These two commands write no image, so they return before the checks on outputs. Their outDir
    // stays empty, which makes ListBatchItems leave each item's output empty.
    if (options.command == Command::Info || options.command == Command::Check) {
        if (haveFormat || haveOutDir) {
            error = std::string(haveFormat ? "--format" : "--out-dir") +
                    " applies to import and export only";
            return false;
        }
        if (operands.size() < 2) {
            error = command + " needs an input file";
            return false;
        }
        // Operand 0 is the command, so the inputs begin at 1. "-" is allowed among them here,
        // unlike with --out-dir.
        options.inputs.assign(operands.begin() + 1, operands.end());
        return true;
    }
    const bool importing = options.command == Command::Import;
    if (haveFormat) {
        options.outputFormat = FormatOfWord(formatWord);
        const bool fits = importing ? options.outputFormat == ImageFormat::Png ||
                                          options.outputFormat == ImageFormat::Pam ||
                                          options.outputFormat == ImageFormat::Ppm
                                    : options.outputFormat == ImageFormat::Xpm;
        // Tested before the forms with a folder and with a single output part ways, so both can
        // rely on a format that suits the command.
        if (!fits) {
            error = std::string("--format needs ") + (importing ? "png, pam or ppm" : "xpm") +
                    " for " + command + ", not " + formatWord;
            return false;
        }
    }
    if (haveOutDir) {
        if (operands.size() < 2) {
            error = command + " needs at least one input file";
            return false;
        }
        // A batch has no output name whose extension could choose between the three formats.
        // Export needs no such check, as XPM is its only format.
        if (importing && !haveFormat) {
            error = "import with --out-dir needs --format png, pam or ppm";
            return false;
        }
        options.inputs.assign(operands.begin() + 1, operands.end());
        for (const std::string& input : options.inputs) {
            if (input == "-") {
                error = "standard input (-) has no name to convert into --out-dir";
                return false;
            }
        }
        options.outputFormat = importing ? options.outputFormat : ImageFormat::Xpm;
        return true;
    }
    // Only import and export without --out-dir get this far; check has returned and may use -r
    // alone.
    if (options.recursive) {
        error = "-r needs --out-dir: each file found has an output of its own";
        return false;
    }
    // Too many names get their own message, pointing to --out-dir. The command is one of the
    // operands, so "import a.xpm b.xpm c.png" has four and the message says 3.
    if (operands.size() > 3) {
        error = command + " takes one input and one output file, not " +
                std::to_string(operands.size() - 1) + " names (--out-dir converts several)";
        return false;
    }
    if (operands.size() != 3) {
        error = command + " needs an input and an output file";
        return false;
    }
    options.inputs.assign(1, operands[1]);
    options.output = operands[2];
    if (haveFormat) {
        // An output whose extension names a format must be of that format:
        // a PNG named .pam would mislead whoever opens it.
        const ImageFormat named =
            options.output == "-" ? ImageFormat::Unknown : FormatOfName(options.output);
        // A name that tells no format is accepted, so --format also serves outputs with an unusual
        // extension or none.
        if (named != ImageFormat::Unknown && named != options.outputFormat) {
            std::string upper = ExtensionOf(named);
            for (char& c : upper) {
                // Works for lower-case ASCII letters only, which the extension must consist of:
                // 'p' is 112, and 112 - 97 + 65 is 80, 'P'.
                c = static_cast<char>(c - 'a' + 'A');
            }
            error = options.output + " names " + upper + ", --format says " +
                    ExtensionOf(options.outputFormat);
            return false;
        }
        // Returns before the extension checks below, which would refuse an output whose name tells
        // no format.
        return true;
    }
    if (options.output == "-") {
        if (importing) {
            error = "import to standard output (-) needs --format png, pam or ppm";
            return false;
        }
        options.outputFormat = ImageFormat::Xpm;
        return true;
    }
    // Without --format the extension alone decides, so from here on a name that tells no suitable
    // format is an error.
    options.outputFormat = FormatOfName(options.output);
    if (importing && options.outputFormat != ImageFormat::Png &&
        options.outputFormat != ImageFormat::Pam && options.outputFormat != ImageFormat::Ppm) {
        error = "the output of import must end in .png, .pam or .ppm: " + options.output;
        return false;
    }
    if (!importing && options.outputFormat != ImageFormat::Xpm) {
        error = "the output of export must end in .xpm: " + options.output;
        return false;
    }
    return true;
}
