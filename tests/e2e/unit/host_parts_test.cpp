// The small parts of flthost: the progress bar, the output file and the
// kinds of output it writes, and the failure messages.
#include "fltframe/fltframe_types.h"
#include "flthost/host_failure.h"
#include "flthost/host_platform.h"
#include "flthost/output_file.h"
#include "flthost/progress.h"
#include "hostkit/kit_errors.h"

#include "flthost_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

TEST(Progress, DrawsOnlyWhenEnabledAndChanged) {
    ScratchFolder folder;
    std::FILE* stream = std::fopen(folder.Path("err").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    ProgressBar silent;
    StartProgress(silent, stream, false, "importing");
    ShowProgress(silent, 50);
    EndProgress(silent);
    ProgressBar bar;
    StartProgress(bar, stream, true, "importing");
    ShowProgress(bar, 50);
    ShowProgress(bar, 50);
    ShowProgress(bar, 150);
    EndProgress(bar);
    std::fclose(stream);
    const std::string text = ReadWholeFile(folder.Path("err"));
    const std::string half = "\rimporting [###############...............]  50%";
    const std::string full = "\rimporting [##############################] 100%";
    ASSERT_EQ(text.substr(0, half.size() + full.size()), half + full);
    const std::string clear = text.substr(half.size() + full.size());
    EXPECT_EQ(clear, "\r" + std::string(62, ' ') + "\r");
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
    ScratchFolder folder;
    const std::string path = folder.Path("out.png");
    WriteWholeFile(path, "old");
    std::string reason;
    {
        OutputFile output;
        ASSERT_TRUE(output.Open(path, reason)) << reason;
        std::fputs("half", output.File());
        EXPECT_EQ(folder.Files().size(), 2u);
        // Destroyed without a commit: the old file stays as it was.
    }
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ReadWholeFile(path), "old");

    OutputFile output;
    ASSERT_TRUE(output.Open(path, reason)) << reason;
    std::fputs("new", output.File());
    ASSERT_TRUE(output.Commit(reason)) << reason;
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ReadWholeFile(path), "new");

    OutputFile nowhere;
    EXPECT_FALSE(nowhere.Open(folder.Path("missing/out.png"), reason));
    EXPECT_EQ(reason.rfind("cannot create: ", 0), 0u) << reason;
}

// The temporary name beside the output is never one that is already there:
// a file left by a crash is passed over, and so is a link planted at the
// name, whose target is not written.
TEST(OutputFile, TemporaryNameTakenIsPassedOver) {
    ScratchFolder folder;
    const std::string path = folder.Path("out.ppm");
    const std::string first = path + ".flthost-" + std::to_string(CurrentProcessId()) + ".tmp";
    WriteWholeFile(path, "old"); // replaced through a temporary name
    WriteWholeFile(folder.Path("victim"), "victim");
#ifdef _WIN32
    WriteWholeFile(first, "left");
#else
    std::filesystem::create_symlink(folder.Path("victim"), first);
#endif
    OutputFile output;
    std::string reason;
    ASSERT_TRUE(output.Open(path, reason)) << reason;
    EXPECT_NE(output.TemporaryPath(), first);
    ASSERT_GE(std::fputs("new", output.File()), 0);
    ASSERT_TRUE(output.Commit(reason)) << reason;
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(ReadWholeFile(folder.Path("victim")), "victim");
    EXPECT_EQ(folder.Files().size(), 3u); // out.ppm, the victim, the name that was taken
}

// A name that was free when the output was opened and is taken by the time
// it is complete: the finished output replaces what took it, as it replaces
// an existing file, and no temporary name is left.
TEST(OutputFile, ANameTakenMeanwhileIsReplaced) {
    ScratchFolder folder;
    const std::string path = folder.Path("out.ppm");
    OutputFile output;
    std::string reason;
    ASSERT_TRUE(output.Open(path, reason)) << reason;
    ASSERT_GE(std::fputs("new", output.File()), 0);
    WriteWholeFile(path, "taken");
    ASSERT_TRUE(output.Commit(reason)) << reason;
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.ppm"});
}

// What the output path names decides how it is written: a file by a
// temporary one renamed over it, a new name by a file without a name where
// the system makes one, a device where it is; a directory and a read-only
// file are refused at the opening, before anything is written.
TEST(OutputFile, KindsOfOutputOnThisSystem) {
    ScratchFolder folder;
    WriteWholeFile(folder.Path("old.ppm"), "old");
    WriteWholeFile(folder.Path("read-only.ppm"), "old");
    std::filesystem::permissions(folder.Path("read-only.ppm"),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
    std::filesystem::create_directory(folder.Path("folder.ppm"));
#ifdef _WIN32
    const std::string device = "NUL";
    const bool mayWriteReadOnly = false;
#else
    const std::string device = "/dev/null";
    const bool mayWriteReadOnly = geteuid() == 0; // as `>` lets root
#endif
    const struct {
        const char* name;
        std::string path;
        bool opens;
        std::string reason;
        bool guarded; // in place only when complete: a temporary name or none
    } cases[] = {
        {"a new name", folder.Path("new.ppm"), true, "", true},
        {"a regular file", folder.Path("old.ppm"), true, "", true},
        {"a read-only file", folder.Path("read-only.ppm"), mayWriteReadOnly,
         "cannot write: Permission denied", true},
        {"a device", device, true, "", false},
        {"a directory", folder.Path("folder.ppm"), false, "is a directory", false},
    };
#ifdef __linux__
    // Where the scratch folder's file system makes files without a name.
    const int probe = open(folder.Path("").c_str(), O_TMPFILE | O_WRONLY, 0600);
    const bool newNamesUnnamed = probe >= 0;
    if (probe >= 0) {
        close(probe);
    }
#else
    const bool newNamesUnnamed = false;
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile output;
        std::string reason;
        ASSERT_EQ(output.Open(c.path, reason), c.opens) << reason;
        if (!c.opens) {
            EXPECT_EQ(reason, c.reason);
            continue;
        }
        const bool newName = c.name == std::string("a new name");
        const bool unnamed = newNamesUnnamed && newName;
        EXPECT_EQ(output.Unnamed(), unnamed);
        EXPECT_EQ(!output.TemporaryPath().empty(), c.guarded && !unnamed);
        ASSERT_GE(std::fputs("new", output.File()), 0);
        if (c.guarded) {
            // The name holds what it held, nothing or the old file, until
            // the commit.
            EXPECT_EQ(FileExists(c.path), !newName);
            EXPECT_EQ(ReadWholeFile(c.path), newName ? "" : "old");
        }
        ASSERT_TRUE(output.Commit(reason)) << reason;
        if (c.guarded) {
            EXPECT_EQ(ReadWholeFile(c.path), "new");
        }
    }
    // Whatever was refused is as it was, and no temporary file is left.
    EXPECT_EQ(folder.Files(),
              (std::vector<std::string>{"folder.ppm", "new.ppm", "old.ppm", "read-only.ppm"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path("folder.ppm")));
    if (!mayWriteReadOnly) {
        EXPECT_EQ(ReadWholeFile(folder.Path("read-only.ppm")), "old");
    }
    // Windows removes no read-only file, the scratch folder's cleaning included.
    std::filesystem::permissions(folder.Path("read-only.ppm"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST(Failure, OneLineWithTheErrorNumber) {
    Failure failure;
    failure.file = "broken.xpm";
    failure.error = FLTERR_FORMAT;
    failure.message = hostkit::KitErrorMeaning(failure.error, true);
    EXPECT_EQ(
        FormatFailure(failure),
        "flthost: broken.xpm: not an XPM file, or its header or colours are damaged (error 26486)");
    failure.error = 0;
    failure.message = "cannot open: No such file or directory";
    EXPECT_EQ(FormatFailure(failure),
              "flthost: broken.xpm: cannot open: No such file or directory");

    EXPECT_STREQ(hostkit::KitErrorMeaning(FLTERR_READ, true), "damaged or truncated XPM data");
    EXPECT_STREQ(hostkit::KitErrorMeaning(FLTERR_MEMORY, false), "out of memory");
    EXPECT_STREQ(hostkit::KitErrorMeaning(FLTERR_UNSUPPORTED, false),
                 "not supported by the module");
    EXPECT_STREQ(hostkit::KitErrorMeaning(FLTERR_CANCEL, true), "cancelled");
    EXPECT_STREQ(hostkit::KitErrorMeaning(12345, true), "the module failed");
}

} // namespace
