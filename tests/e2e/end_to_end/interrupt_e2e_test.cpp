// An interrupt or a termination request in the middle of a conversion: flthost
// removes its temporary output and ends by the signal.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
                WriteFile(input, ReadFile(FixturePath("tiny.xpm")));
                arguments.push_back(input);
                outputs.push_back("in" + std::to_string(i) + ".png");
            }
        }
        for (const std::string& output : outputs) {
            WriteFile(folder.Path(output), "old");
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
            EXPECT_EQ(ReadFile(folder.Path(output)), "old") << output;
        }
    }
}

} // namespace
