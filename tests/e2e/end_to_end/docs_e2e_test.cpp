// The user documentation against the program: the manual page lists the
// options that --help lists, every flthost message that README.md or the
// manual page quotes is one that flthost prints, and README.md's minimal host
// builds and converts as flthost does.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include <sys/wait.h>

namespace {

std::string SourcePath(const std::string& name) {
    return std::string(PROJECT_SOURCE) + "/" + name;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Roff text as the reader sees it: escaped minus signs as minus signs, font
// changes dropped.
std::string Unescape(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') {
            plain += '-';
            ++i;
        } else if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == 'f') {
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// The text of a font macro line (.B, .BI, .BR, .I, .IR, ...): its arguments,
// quoted ones whole, run together as the alternating macros print them, or
// with a space between them for .B and .I.
std::string RenderMacroLine(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string macro = line.substr(0, space);
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, inArgument = false;
    for (std::size_t i = space == std::string::npos ? line.size() : space; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (c == ' ' && !quoted) {
            if (inArgument) {
                arguments.push_back(current);
            }
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) {
        arguments.push_back(current);
    }
    const bool alternating = macro.size() == 3;
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() || alternating ? "" : " ") + argument;
    }
    return Unescape(text);
}

// The option lines of the manual page: the tag of every .TP in OPTIONS.
std::set<std::string> ManualOptions(const std::string& manual) {
    std::set<std::string> options;
    bool inOptions = false, tagNext = false;
    for (const std::string& line : Lines(manual)) {
        if (line.rfind(".SH", 0) == 0) {
            inOptions = line == ".SH OPTIONS";
        } else if (inOptions && line == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            options.insert(RenderMacroLine(line));
            tagNext = false;
        }
    }
    return options;
}

// The option lines of --help: those under "Options:" that begin with two
// spaces and a minus sign.
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> options;
    bool inOptions = false;
    for (const std::string& line : Lines(help)) {
        if (line == "Options:") {
            inOptions = true;
        } else if (inOptions && line.empty()) {
            inOptions = false;
        } else if (inOptions && line.rfind("  -", 0) == 0) {
            options.insert(line.substr(2));
        }
    }
    return options;
}

TEST(Docs, TheManualPageListsTheOptionsOfHelp) {
    const RunResult help = Flthost({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> fromHelp = HelpOptions(help.out);
    const std::set<std::string> fromManual =
        ManualOptions(ReadWholeFile(SourcePath("docs/flthost.1")));
    EXPECT_GE(fromHelp.size(), 9u); // every option, not a parse that found none
    EXPECT_EQ(fromManual, fromHelp);
    // The help sends the reader on to the manual, last.
    EXPECT_EQ(Lines(help.out).back(), "See flthost(1).");

    // The parsing itself: an alternating macro with quoted arguments.
    EXPECT_EQ(RenderMacroLine(".BI \\-\\-crop \" LEFT\" , TOP"), "--crop LEFT,TOP");
    EXPECT_EQ(RenderMacroLine(".BR \\-q \", \" \\-\\-quiet"), "-q, --quiet");
}

// A message with what varies taken out: the file it names (what comes before
// the first ": ") and every number.
std::string MessageShape(std::string message) {
    message = message.substr(std::string("flthost: ").size());
    const std::size_t colon = message.find(": ");
    if (colon != std::string::npos) {
        message = message.substr(colon + 2);
    }
    std::string shape;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(message[i])) != 0) {
            shape += 'N';
            while (i + 1 < message.size() &&
                   std::isdigit(static_cast<unsigned char>(message[i + 1])) != 0) {
                ++i;
            }
        } else {
            shape += message[i];
        }
    }
    return shape;
}

// The flthost messages a document quotes: its lines, blanks before them
// removed, that begin with "flthost: ".
std::vector<std::string> QuotedMessages(const std::string& text) {
    std::vector<std::string> messages;
    for (std::string line : Lines(text)) {
        line = Unescape(line.substr(line.find_first_not_of(" \t") == std::string::npos
                                        ? line.size()
                                        : line.find_first_not_of(" \t")));
        if (line.rfind("flthost: ", 0) == 0) {
            messages.push_back(line);
        }
    }
    return messages;
}

TEST(Docs, EveryQuotedMessageIsOneThatFlthostPrints) {
    // The failures the documents show, each made to happen.
    ScratchFolder folder;
    WriteWholeFile(folder.Path("broken.xpm"), "this is not an image\n");
    WriteWholeFile(folder.Path("empty.xpm"), "");
    const std::string tiny = ReadWholeFile(FixturePath("tiny.xpm"));
    WriteWholeFile(folder.Path("cut.xpm"), tiny.substr(0, tiny.find("/* a comment")));
    std::string damaged = tiny;
    damaged.replace(damaged.find("zzzz#a.."), 8, "zzzz#a");
    WriteWholeFile(folder.Path("damaged.xpm"), damaged);
    const std::string out = folder.Path("out.png");
    const std::vector<std::vector<std::string>> runs = {
        {"import", folder.Path("broken.xpm"), out},
        {"import", folder.Path("empty.xpm"), out},
        {"import", folder.Path("cut.xpm"), out},
        {"import", folder.Path("damaged.xpm"), out},
        {"import", folder.Path("missing.xpm"), out},
        {"import", folder.Path(""), out},
        {"import", FixturePath("tiny.xpm"), out, out},
        {"import", "--crop", "0,0,9,9", FixturePath("tiny.xpm"), out},
        {"import", "--out-dir", folder.Path(""), "--format", "pam", FixturePath("tiny.xpm"),
         FixturePath("tiny.xpm")},
        {"import", "--out-dir", folder.Path(""), "--format", "pam", folder.Path("")},
        {"import", "--out-dir", folder.Path("missing"), "--format", "pam", FixturePath("tiny.xpm"),
         FixturePath("tiny.xpm")},
        {"check", folder.Path("cut.xpm"), folder.Path("")},
    };
    std::set<std::string> printed;
    for (const std::vector<std::string>& arguments : runs) {
        for (const std::string& line : Lines(Flthost(arguments).err)) {
            if (line.rfind("flthost: ", 0) == 0) {
                printed.insert(MessageShape(line));
            }
        }
    }
    int quoted = 0;
    for (const char* document : {"README.md", "docs/flthost.1"}) {
        for (const std::string& message : QuotedMessages(ReadWholeFile(SourcePath(document)))) {
            ++quoted;
            EXPECT_EQ(printed.count(MessageShape(message)), 1u)
                << document << " quotes a message that flthost does not print: " << message;
        }
    }
    EXPECT_GE(quoted, 2); // the documents quote messages, and the search finds them
}

} // namespace

namespace {

// The exit status of a shell command, -1 when it did not exit.
int Execute(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The C code block of README.md: the lines between "```c" and "```".
std::string ReadmeHost(const std::string& readme) {
    std::string code;
    bool inCode = false;
    for (const std::string& line : Lines(readme)) {
        if (line == "```c") {
            inCode = true;
        } else if (inCode && line == "```") {
            break;
        } else if (inCode) {
            code += line + "\n";
        }
    }
    return code;
}

TEST(Docs, TheReadmesMinimalHostBuildsAndConvertsAsFlthostDoes) {
    if (XPMFLT_SANITIZED) {
        GTEST_SKIP() << "the framework is built with the sanitizers, the host would not be";
    }
    ScratchFolder folder;
    const std::string code = ReadmeHost(ReadWholeFile(SourcePath("README.md")));
    ASSERT_NE(code.find("int main("), std::string::npos) << "README.md shows no host";
    WriteWholeFile(folder.Path("minimal_host.c"), code);
    const std::string build =
        "cc -std=c99 -Wall -Wextra -Wpedantic -Werror -I" + Quote(SourcePath("include")) + " " +
        Quote(folder.Path("minimal_host.c")) + " -L" + Quote(FLTFRAME_LIBRARY_DIR) +
        " -lfltframe -ldl -Wl,-rpath," + Quote(FLTFRAME_LIBRARY_DIR) + " -o " +
        Quote(folder.Path("minimal_host"));
    ASSERT_EQ(Execute(build + " 2>" + Quote(folder.Path("build.log"))), 0)
        << ReadWholeFile(folder.Path("build.log"));
    for (const char* sample : {"sample.xpm", "spectrum.xpm"}) {
        SCOPED_TRACE(sample);
        ASSERT_EQ(Execute(Quote(folder.Path("minimal_host")) + " " + Quote(XPMFLT_MODULE_FILE) +
                          " " + Quote(SamplePath(sample)) + " >" + Quote(folder.Path("host.ppm"))),
                  0);
        ASSERT_EQ(Flthost({"import", SamplePath(sample), folder.Path("flthost.ppm")}).status, 0);
        EXPECT_EQ(ReadWholeFile(folder.Path("host.ppm")),
                  ReadWholeFile(folder.Path("flthost.ppm")));
    }
    // A file that is not XPM: the host reports the module's error.
    WriteWholeFile(folder.Path("broken.xpm"), "not an image\n");
    EXPECT_EQ(Execute(Quote(folder.Path("minimal_host")) + " " + Quote(XPMFLT_MODULE_FILE) + " " +
                      Quote(folder.Path("broken.xpm")) + " >/dev/null 2>" +
                      Quote(folder.Path("err"))),
              1);
    EXPECT_EQ(ReadWholeFile(folder.Path("err")),
              folder.Path("broken.xpm") + ": failed (error 26486)\n");
}

} // namespace
