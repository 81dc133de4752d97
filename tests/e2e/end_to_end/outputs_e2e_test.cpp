// Every kind of thing an output path may name, for import and export, written
// as a shell's `>` writes it: the bytes that arrive, what the path is
// afterwards, what else is left beside it, and flthost's exit status.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum class Kind {
    NewName,
    RegularFile,
    ReadOnlyFile, // another user's file of mode 0444, in a folder this user may write
    ClosedFolder, // a file that this user may write, in a folder where it may make none
    LinkToFile,
    DanglingLink,
    Fifo,       // with a reader
    Terminal,   // a character device that passes the bytes on
    NullDevice, // made with mknod: takes every byte
    FullDevice, // made with mknod: refuses every byte, "No space left on device"
    DevStdout,  // in a mount namespace with a /dev of its own
    Directory,
    TheInput,        // the input's own name (an input named as the output's format is)
    HardLinkToInput, // another name of the input's file
    SymbolicLinkToInput,
    StandardInputIsOutput, // input "-", standard input the output's file
};

struct Conversion {
    const char* command;
    std::vector<std::string> options;
    std::string extension;
    std::string good;   // an input that converts
    std::string broken; // an input that fails only once converting has begun
    std::string bytes;  // what the good one writes to standard output
};

// The user and group "nobody" and "nogroup", whom root hands files to and
// runs flthost as.
constexpr uid_t kNobody = 65534;

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// flthost as another user runs it: the build tree may lie in a folder that
// no other user may enter (a clone under a home folder or `mktemp -d` is
// 0700), so a copy of flthost, its module and the framework library goes to
// a folder any user may reach, made once. The command that runs it as
// `nobody` finds the library there first.
struct FlthostCopy {
    ScratchFolder folder;
    std::string program;
    std::string prefix; // runs the copy as nobody

    FlthostCopy() {
        const std::string bin = folder.Path("bin");
        const std::string lib = folder.Path("lib");
        const std::string fltframe = std::string(FLTFRAME_LIBRARY_DIR) + "/libfltframe.so.1";
        program = bin + "/flthost";
        const int copied =
            Shell("mkdir -p " + Quote(bin) + " " + Quote(lib) + " && cp " + Quote(FLTHOST_PROGRAM) +
                  " " + Quote(program) + " && cp " + Quote(XPMFLT_MODULE_FILE) + " " +
                  Quote(lib + "/libxpmflt.so") + " && cp " + Quote(fltframe) + " " + Quote(lib) +
                  " && chmod -R " + "a+rX " + Quote(folder.Path("")));
        EXPECT_EQ(copied, 0) << "copying flthost to " << folder.Path("");
        prefix = "setpriv --reuid=nobody --regid=nogroup --clear-groups env LD_LIBRARY_PATH=" +
                 Quote(lib) + " ";
    }
};

const FlthostCopy& CopyForOtherUsers() {
    static const FlthostCopy copy;
    return copy;
}

// "file 0640", "link to target.ppm", "fifo", "character device",
// "directory" or "nothing".
std::string Describe(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        return "nothing";
    }
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        return "link to " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    if (S_ISREG(status.st_mode)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("file ") + mode;
    }
    return S_ISFIFO(status.st_mode)  ? "fifo"
           : S_ISCHR(status.st_mode) ? "character device"
           : S_ISDIR(status.st_mode) ? "directory"
                                     : "something else";
}

// A pseudo-terminal in raw mode, so that bytes pass through it unchanged:
// a character device whose bytes can be read back. (A node made for it with
// mknod outside /dev/pts does not open: a terminal belongs to its devpts.)
struct Terminal {
    int master = -1;
    int slave = -1;
    ~Terminal() {
        if (slave >= 0) {
            close(slave);
        }
        if (master >= 0) {
            close(master);
        }
    }
    // The terminal side's path, or empty.
    std::string Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return "";
        }
        const std::string path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios mode;
        if (slave < 0 || tcgetattr(slave, &mode) != 0) {
            return "";
        }
        cfmakeraw(&mode);
        return tcsetattr(slave, TCSANOW, &mode) == 0 ? path : "";
    }
    // What has come through, `size` bytes at most, waiting up to 2 s for it.
    std::string Read(std::size_t size) const {
        std::string bytes;
        char buffer[4096];
        pollfd ready{master, POLLIN, 0};
        while (bytes.size() < size && poll(&ready, 1, 2000) > 0) {
            const ssize_t count = read(master, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }
};

struct Row {
    const char* name;
    Kind kind;
    int status;
    std::string message; // the first line of stderr, with PATH for the output
    // Describe() of the output path afterwards: "file NEW" for a new file's
    // mode, a link's target without its extension or a terminal's path.
    std::string after;
    std::vector<std::string> files; // what its folder holds afterwards
    // Refused before any work: the input is one that fails only once the
    // conversion has begun, and what was there stays as it was.
    bool refused = false;
};

// Runs one row for one conversion in a folder of its own.
void RunRow(const Row& row, const Conversion& conversion, const ScratchFolder& inputs) {
    ScratchFolder folder;
    ScratchFolder capture;
    const std::string extension = conversion.extension;
    std::string output = folder.Path("out" + extension);
    std::string arrived = output; // where the bytes are read back from
    const std::string old = "the old file";
    std::string input = inputs.Path(row.refused ? conversion.broken : conversion.good);
    const std::string inputBytes = ReadWholeFile(input);
    std::string prefix; // runs before flthost in the same shell
    std::string program = FLTHOST_PROGRAM;
    std::string standardInput = "/dev/null";
    Terminal terminal;
    std::string terminalPath;
    switch (row.kind) {
    case Kind::NewName:
        break;
    case Kind::RegularFile:
        WriteWholeFile(output, old);
        ASSERT_EQ(chmod(output.c_str(), 0640), 0);
        // Root replacing another user's file gives the new one to that user.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(output.c_str(), kNobody, kNobody), 0);
        }
        break;
    case Kind::ReadOnlyFile:
        WriteWholeFile(output, old);
        ASSERT_EQ(chmod(output.c_str(), 0444), 0);
        ASSERT_EQ(chmod(folder.Path("").c_str(), 0777), 0);
        if (geteuid() == 0) {
            // Root may write anything: the file is root's, the writer is not.
            prefix = CopyForOtherUsers().prefix;
            program = CopyForOtherUsers().program;
        }
        break;
    case Kind::ClosedFolder:
        WriteWholeFile(output, old);
        ASSERT_EQ(chmod(output.c_str(), 0666), 0);
        ASSERT_EQ(chmod(folder.Path("").c_str(), 0555), 0);
        if (geteuid() == 0) {
            prefix = CopyForOtherUsers().prefix;
            program = CopyForOtherUsers().program;
        }
        break;
    case Kind::LinkToFile:
        WriteWholeFile(folder.Path("target" + extension), old);
        [[fallthrough]];
    case Kind::DanglingLink:
        ASSERT_EQ(symlink(("target" + extension).c_str(), output.c_str()), 0);
        arrived = folder.Path("target" + extension);
        break;
    case Kind::Fifo:
        ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
        arrived = capture.Path("read");
        prefix = "timeout 20 cat " + Quote(output) + " >" + Quote(arrived) + " & ";
        break;
    case Kind::Terminal:
        // Through a link, as export writes only names ending in .xpm.
        terminalPath = terminal.Open();
        ASSERT_NE(terminalPath, "") << "a pseudo-terminal";
        ASSERT_EQ(symlink(terminalPath.c_str(), output.c_str()), 0);
        break;
    case Kind::NullDevice:
    case Kind::FullDevice:
        ASSERT_EQ(
            mknod(output.c_str(), S_IFCHR | 0666, makedev(1, row.kind == Kind::NullDevice ? 3 : 7)),
            0);
        break;
    case Kind::DevStdout:
        // /dev/stdout for import; export writes only names ending in .xpm,
        // so it goes through another link to the same descriptor.
        output = conversion.extension == ".xpm" ? "/dev/stdout.xpm" : "/dev/stdout";
        arrived = capture.Path("stdout");
        break;
    case Kind::Directory:
        ASSERT_EQ(mkdir(output.c_str(), 0755), 0);
        break;
    case Kind::TheInput:
        WriteWholeFile(output, inputBytes);
        ASSERT_EQ(chmod(output.c_str(), 0644), 0);
        input = output;
        break;
    case Kind::HardLinkToInput:
        input = folder.Path("in" + extension);
        WriteWholeFile(input, inputBytes);
        ASSERT_EQ(chmod(input.c_str(), 0644), 0);
        ASSERT_EQ(link(input.c_str(), output.c_str()), 0);
        break;
    case Kind::SymbolicLinkToInput:
        input = folder.Path("in" + extension);
        WriteWholeFile(input, inputBytes);
        ASSERT_EQ(chmod(input.c_str(), 0644), 0);
        ASSERT_EQ(symlink(("in" + extension).c_str(), output.c_str()), 0);
        break;
    case Kind::StandardInputIsOutput:
        WriteWholeFile(output, inputBytes);
        ASSERT_EQ(chmod(output.c_str(), 0644), 0);
        standardInput = output;
        input = output;
        break;
    }
    std::string flthost = Quote(program) + " " + conversion.command;
    for (const std::string& option : conversion.options) {
        flthost += " " + Quote(option);
    }
    flthost += " " + Quote(row.kind == Kind::StandardInputIsOutput ? "-" : input) + " " +
               Quote(output) + " <" + Quote(standardInput) + " 2>" + Quote(capture.Path("err"));
    int status = -1;
    std::string after;
    std::string expectedAfter = row.after;
    if (expectedAfter == "file NEW") {
        const mode_t mask = umask(0);
        umask(mask);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(0666 & ~mask));
        expectedAfter = std::string("file ") + mode;
    } else if (row.kind == Kind::LinkToFile || row.kind == Kind::DanglingLink ||
               row.kind == Kind::SymbolicLinkToInput) {
        expectedAfter += extension;
    } else if (row.kind == Kind::Terminal) {
        expectedAfter += terminalPath;
    }
    if (row.kind == Kind::DevStdout) {
        // A private mount namespace with a /dev of its own: a flthost that
        // replaced /dev/stdout would harm nothing outside it. Standard
        // output is a file, so that the link leads to a regular file.
        const std::string script = "mount -t tmpfs tmpfs /dev && mknod -m 666 /dev/null c 1 3 && "
                                   "ln -s /proc/self/fd/1 /dev/stdout && "
                                   "ln -s /proc/self/fd/1 /dev/stdout.xpm || exit 99; " +
                                   flthost + " >" + Quote(arrived) + "; status=$?; " +
                                   "printf 'link to %s' \"$(readlink " + output + ")\" >" +
                                   Quote(capture.Path("after")) + "; ls -A /dev >" +
                                   Quote(capture.Path("dev")) + "; exit $status";
        status = Shell("unshare -m --propagation private sh -c " + Quote(script));
        after = ReadWholeFile(capture.Path("after"));
        EXPECT_EQ(ReadWholeFile(capture.Path("dev")), "null\nstdout\nstdout.xpm\n");
    } else {
        // The reader of a FIFO ends once flthost has closed it.
        const std::string wait = row.kind == Kind::Fifo ? "; status=$?; wait; exit $status" : "";
        status = Shell(prefix + "timeout 60 " + flthost + wait);
        after = Describe(output);
    }

    // Open again, so that the scratch folder can be removed.
    ASSERT_EQ(chmod(folder.Path("").c_str(), 0755), 0);
    EXPECT_EQ(status, row.status);
    const std::string err = ReadWholeFile(capture.Path("err"));
    std::string message = row.message;
    if (message.find("PATH") != std::string::npos) {
        message.replace(message.find("PATH"), 4, output);
    }
    EXPECT_EQ(err.substr(0, err.find('\n')), message);
    EXPECT_EQ(after, expectedAfter);
    struct stat replaced;
    if (row.kind == Kind::RegularFile && geteuid() == 0 && stat(output.c_str(), &replaced) == 0) {
        EXPECT_EQ(replaced.st_uid, kNobody);
        EXPECT_EQ(replaced.st_gid, kNobody);
    }
    if (row.kind != Kind::DevStdout) {
        std::vector<std::string> files;
        for (const std::string& name : row.files) {
            files.push_back(name + extension);
        }
        EXPECT_EQ(folder.Files(), files);
    }
    switch (row.kind) {
    case Kind::Terminal:
        EXPECT_EQ(terminal.Read(conversion.bytes.size()), conversion.bytes);
        break;
    case Kind::NullDevice:
    case Kind::FullDevice:
    case Kind::Directory:
        break; // nothing to read back; the status and the message tell
    case Kind::ReadOnlyFile:
        EXPECT_EQ(ReadWholeFile(arrived), old);
        break;
    case Kind::TheInput:
    case Kind::HardLinkToInput:
    case Kind::SymbolicLinkToInput:
    case Kind::StandardInputIsOutput:
        EXPECT_EQ(ReadWholeFile(input), inputBytes);
        break;
    default:
        EXPECT_EQ(ReadWholeFile(arrived), conversion.bytes);
        break;
    }
}

// The two conversions, their inputs in a folder that any user may read.
std::vector<Conversion> Conversions(const ScratchFolder& inputs) {
    EXPECT_EQ(chmod(inputs.Path("").c_str(), 0755), 0);
    WriteWholeFile(inputs.Path("tiny.xpm"), ReadWholeFile(FixturePath("tiny.xpm")));
    WriteWholeFile(inputs.Path("broken.xpm"), "this is not an image\n");
    WriteWholeFile(inputs.Path("broken.ppm"), "P6\n2 2\n255\n\x01\x02\x03");
    Conversion import{"import", {"--format", "ppm"}, ".ppm", "tiny.xpm", "broken.xpm", ""};
    import.bytes = Flthost({"import", "--format", "ppm", inputs.Path("tiny.xpm"), "-"}).out;
    WriteWholeFile(inputs.Path("tiny.ppm"), import.bytes);
    Conversion exporting{"export", {}, ".xpm", "tiny.ppm", "broken.ppm", ""};
    exporting.bytes = Flthost({"export", inputs.Path("tiny.ppm"), "-"}).out;
    EXPECT_EQ(import.bytes.rfind("P6\n4 3\n", 0), 0u);
    EXPECT_EQ(exporting.bytes.rfind("/* XPM */", 0), 0u);
    for (const char* name : {"tiny.xpm", "broken.xpm", "broken.ppm", "tiny.ppm"}) {
        EXPECT_EQ(chmod(inputs.Path(name).c_str(), 0644), 0);
    }
    return {import, exporting};
}

void RunRows(const std::vector<Row>& rows) {
    ScratchFolder inputs;
    for (const Conversion& conversion : Conversions(inputs)) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(conversion.command) + ": " + row.name);
            RunRow(row, conversion, inputs);
        }
    }
}

TEST(Outputs, WrittenAsAShellWritesThem) {
    const std::string denied = "flthost: PATH: cannot write: Permission denied";
    RunRows({
        {"a new name", Kind::NewName, 0, "", "file NEW", {"out"}},
        {"a regular file keeps its mode", Kind::RegularFile, 0, "", "file 0640", {"out"}},
        {"a read-only file of another user",
         Kind::ReadOnlyFile,
         1,
         denied,
         "file 0444",
         {"out"},
         true},
        {"a file in a folder closed to this user is written in place",
         Kind::ClosedFolder,
         0,
         "",
         "file 0666",
         {"out"}},
        {"a link to a file stays a link",
         Kind::LinkToFile,
         0,
         "",
         "link to target",
         {"out", "target"}},
        {"a dangling link creates its target",
         Kind::DanglingLink,
         0,
         "",
         "link to target",
         {"out", "target"}},
        {"a FIFO with a reader", Kind::Fifo, 0, "", "fifo", {"out"}},
        {"a directory",
         Kind::Directory,
         1,
         "flthost: PATH: is a directory",
         "directory",
         {"out"},
         true},
        // The input is refused as the output before any work, however it is
        // named: the conversion would replace the bytes it reads.
        {"the input itself",
         Kind::TheInput,
         1,
         "flthost: PATH: is the input file",
         "file 0644",
         {"out"}},
        {"a hard link to the input",
         Kind::HardLinkToInput,
         1,
         "flthost: PATH: is the input file",
         "file 0644",
         {"in", "out"}},
        {"a symbolic link to the input",
         Kind::SymbolicLinkToInput,
         1,
         "flthost: PATH: is the input file",
         "link to in",
         {"in", "out"}},
        {"standard input's file",
         Kind::StandardInputIsOutput,
         1,
         "flthost: PATH: is the input file",
         "file 0644",
         {"out"}},
    });
}

// The progress bar of an import follows the output's rows: a small image
// made large shows one, with a mask (stretched as it is written) or without
// (resampled by the module), though the image itself is far too small for
// a bar.
TEST(Outputs, ProgressFollowsTheOutputsRows) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        const char* bar; // the bar's last state
    };
    const Case cases[] = {
        {"a mask, larger",
         SamplePath("sample.xpm"),
         {"--size", "2100x2000"},
         "writing [##############################] 100%"},
        {"no mask, larger",
         std::string(PROJECT_SOURCE) + "/tests/fixtures/import/basic_16x8.xpm",
         {"--size", "2000x2100"},
         "importing [##############################] 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal;
        const std::string path = terminal.Open();
        ASSERT_NE(path, "") << "a pseudo-terminal";
        ScratchFolder folder;
        std::string command = Quote(FLTHOST_PROGRAM) + " import";
        for (const std::string& option : c.options) {
            command += " " + Quote(option);
        }
        command += " " + Quote(c.input) + " " + Quote(folder.Path("out.png")) + " 2>" + Quote(path);
        EXPECT_EQ(Shell("timeout 60 " + command), 0);
        const std::string shown = terminal.Read(4096);
        EXPECT_NE(shown.find(std::string("\r") + c.bar), std::string::npos) << shown;
    }
}

TEST(Outputs, DevicesAndStandardOutputWrittenInPlace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mknod and a mount namespace of its own need root";
    }
    RunRows({
        {"a link to a terminal", Kind::Terminal, 0, "", "link to ", {"out"}},
        {"/dev/null made with mknod", Kind::NullDevice, 0, "", "character device", {"out"}},
        {"/dev/full made with mknod",
         Kind::FullDevice,
         1,
         "flthost: PATH: cannot write: No space left on device",
         "character device",
         {"out"}},
        {"/dev/stdout", Kind::DevStdout, 0, "", "link to /proc/self/fd/1", {}},
    });
}

} // namespace
