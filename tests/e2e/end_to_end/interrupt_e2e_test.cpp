// An interrupt or a termination request in the middle of a conversion: flthost
// removes its temporary outputs and ends by the signal; new outputs, written
// as files without a name, leave nothing whatever ends the process.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// How many files of the folder have a name ending in ".tmp".
int TemporaryFiles(const ScratchFolder& folder) {
    int count = 0;
    for (const std::string& name : folder.Files()) {
        count += name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 ? 1 : 0;
    }
    return count;
}

TEST(Interrupt, RemovesTheTemporaryOutputs) {
    // One file, and a batch writing three at once: each of its workers has
    // a temporary output open when the signal comes. The outputs exist
    // already, so that each is written under a temporary name (a new name
    // may be written as a file without any, which has nothing to remove)
    // and must be left as it was.
    const struct {
        int signal;
        int files;
    } cases[] = {{SIGINT, 1}, {SIGTERM, 1}, {SIGINT, 3}, {SIGTERM, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", " + std::to_string(c.files) +
                     " file(s)");
        ScratchFolder folder, inputs;
        std::vector<std::string> arguments = {FLTHOST_PROGRAM, "import", "--module",
                                              STALLING_MODULE};
        std::vector<std::string> outputs;
        if (c.files == 1) {
            arguments.push_back(FixturePath("tiny.xpm"));
            arguments.push_back(folder.Path("out.png"));
            outputs.push_back("out.png");
        } else {
            arguments.insert(arguments.end(),
                             {"-j", "3", "--out-dir", folder.Path(""), "--format", "png"});
            for (int i = 0; i < c.files; ++i) {
                const std::string input = inputs.Path("in" + std::to_string(i) + ".xpm");
                WriteWholeFile(input, ReadWholeFile(FixturePath("tiny.xpm")));
                arguments.push_back(input);
                outputs.push_back("in" + std::to_string(i) + ".png");
            }
        }
        for (const std::string& output : outputs) {
            WriteWholeFile(folder.Path(output), "old");
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(&argument[0]);
        }
        argv.push_back(nullptr);
        // The stalling module starts the rows and waits, with the temporary
        // output open.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execv(FLTHOST_PROGRAM, argv.data());
            _exit(127);
        }
        bool started = false;
        for (int i = 0; i < 1000 && !started; ++i) {
            started = TemporaryFiles(folder) == c.files;
            if (!started) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(started);
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        EXPECT_EQ(folder.Files(), outputs);
        for (const std::string& output : outputs) {
            EXPECT_EQ(ReadWholeFile(folder.Path(output)), "old") << output;
        }
    }
}

// How many descriptors of process `pid` lead to files without a name in
// `folder` (a file made with O_TMPFILE shows as "FOLDER/#INODE (deleted)").
int UnnamedFilesOpen(pid_t pid, const std::string& folder) {
    int count = 0;
    std::error_code error;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (auto it = std::filesystem::directory_iterator(fds, error);
         it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string target = std::filesystem::read_symlink(it->path(), error).string();
        count +=
            target.rfind(folder + "/#", 0) == 0 && target.find("(deleted)") != std::string::npos
                ? 1
                : 0;
    }
    return count;
}

// New outputs are written as files without a name: a process ended even by
// SIGKILL, which no program can catch, leaves nothing in the folder.
TEST(Interrupt, NewOutputsLeaveNothingEvenWhenKilled) {
    ScratchFolder folder, inputs;
    const std::string root = folder.Path("o");
    std::filesystem::create_directory(root);
    const int probe = open(root.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) {
        GTEST_SKIP() << "the scratch folder's file system makes no files without a name";
    }
    close(probe);
    std::vector<std::string> arguments = {
        FLTHOST_PROGRAM, "import", "--module", STALLING_MODULE, "-j", "2", "--out-dir", root,
        "--format",      "png"};
    for (int i = 0; i < 2; ++i) {
        const std::string input = inputs.Path("in" + std::to_string(i) + ".xpm");
        WriteWholeFile(input, ReadWholeFile(FixturePath("tiny.xpm")));
        arguments.push_back(input);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execv(FLTHOST_PROGRAM, argv.data());
        _exit(127);
    }
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
        started = UnnamedFilesOpen(child, root) == 2;
        if (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(started);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::is_empty(root));
}

} // namespace
