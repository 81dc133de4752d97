// An interrupt or a termination request in the middle of a conversion: flthost
// removes its temporary output and ends by the signal.
#include "e2e_util.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Whether the folder holds a file whose name ends in ".tmp".
bool HasTemporaryFile(const ScratchFolder& folder) {
    for (const std::string& name : folder.Files()) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            return true;
        }
    }
    return false;
}

TEST(Interrupt, RemovesTheTemporaryOutput) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchFolder folder;
        const std::string output = folder.Path("out.png");
        // The stalling module starts the rows and waits, with the temporary
        // output open.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl(FLTHOST_PROGRAM, FLTHOST_PROGRAM, "import", "--module", STALLING_MODULE,
                  FixturePath("tiny.xpm").c_str(), output.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool started = false;
        for (int i = 0; i < 1000 && !started; ++i) {
            started = HasTemporaryFile(folder);
            if (!started) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(started);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_EQ(folder.Files(), std::vector<std::string>{});
    }
}

} // namespace
