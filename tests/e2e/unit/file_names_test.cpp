// flthost's file functions with names in other scripts than Latin, one of
// them outside the Basic Multilingual Plane (a UTF-16 surrogate pair on
// Windows). The files are checked through std::filesystem, which takes the
// names as UTF-8 on its own.
#include "flthost/host_platform.h"
#include "flthost/input_source.h"
#include "flthost/interrupt_cleanup.h"
#include "flthost/output_file.h"

#include "flthost_test_util.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {
    "Привет мир",       // Cyrillic
    "日本語の画像",     // CJK
    "\xF0\x9F\x98\x80", // an emoji, U+1F600
    "Ελληνικά-ü",       // Greek and a Latin-1 letter
};

bool ExistsUtf8(const std::string& path) {
    return fs::exists(fs::u8path(path));
}

TEST(FileNames, OpenMoveAndRemoveKeepTheExactName) {
    ScratchFolder folder;
    // The folder's own name is ASCII, so its narrow path is good UTF-8.
    const std::string base = folder.Path("");
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string first = base + name + ".xpm";
        const std::string second = base + name + " 2.xpm";
        ASSERT_TRUE(WriteWholeFile(first, "first")) << std::strerror(errno);
        ASSERT_TRUE(WriteWholeFile(second, "second")) << std::strerror(errno);
        EXPECT_TRUE(ExistsUtf8(first));
        EXPECT_EQ(ReadWholeFile(first), "first");

        // Over an existing file, as a finished output replaces an old one.
        std::string reason;
        ASSERT_TRUE(MoveFileOver(first, second, reason)) << reason;
        EXPECT_FALSE(ExistsUtf8(first));
        EXPECT_EQ(ReadWholeFile(second), "first");

        // The folder holds the name itself, not a stand-in for it.
        std::vector<std::string> listed;
        for (const auto& entry : fs::directory_iterator(fs::u8path(base))) {
            listed.push_back(entry.path().filename().u8string());
        }
        EXPECT_EQ(listed, std::vector<std::string>{std::string(name) + " 2.xpm"});

        EXPECT_TRUE(RemoveFile(second));
        EXPECT_FALSE(ExistsUtf8(second));
        errno = 0;
        EXPECT_FALSE(RemoveFile(second));
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(OpenStdioFile(first, "rb"), nullptr);
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(FileNames, ADirectoryIsToldApartFromAFile) {
    ScratchFolder folder;
    const std::string base = folder.Path("");
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const std::string directory = base + name;
        const std::string file = base + name + ".xpm";
        ASSERT_TRUE(fs::create_directory(fs::u8path(directory)));
        ASSERT_TRUE(WriteWholeFile(file, "file"));
        EXPECT_TRUE(IsDirectoryPath(directory));
        EXPECT_FALSE(IsDirectoryPath(file));
        EXPECT_FALSE(IsDirectoryPath(base + name + " missing"));

        // Opened as an input, the directory is named for what it is.
        InputHolder input;
        std::string reason;
        EXPECT_FALSE(OpenInputSource(directory, input.source, reason));
        EXPECT_EQ(reason, "is a directory");
        reason.clear();
        EXPECT_FALSE(OpenInputSource(base + name + " missing", input.source, reason));
        EXPECT_EQ(reason, "cannot open: No such file or directory");
    }
}

TEST(FileNames, AnInterruptRemovesTheOpenOutput) {
    ScratchFolder folder;
    const std::string base = folder.Path("");
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        // An existing output, which is replaced through a temporary file
        // (a new name may be written with no name at all until committed).
        const std::string path = base + name + ".png";
        ASSERT_TRUE(WriteWholeFile(path, "old"));
        OutputFile output;
        std::string reason;
        ASSERT_TRUE(output.Open(path, reason)) << reason;
        ASSERT_FALSE(output.TemporaryPath().empty());
        ASSERT_EQ(std::fputs("half", output.File()) >= 0, true);
        // As the handler does while the output is still being written: the
        // file goes, so the conversion can no longer put it in place.
        RemoveInterruptedOutput();
        EXPECT_FALSE(output.Commit(reason));
        EXPECT_EQ(ReadWholeFile(path), "old");
        EXPECT_FALSE(ExistsUtf8(output.TemporaryPath()));
        ASSERT_TRUE(RemoveFile(path));
        EXPECT_TRUE(fs::is_empty(fs::u8path(base)));
    }
    // A path that cannot be made says why, in the C library's words.
    OutputFile nowhere;
    std::string reason;
    EXPECT_FALSE(nowhere.Open(base + "missing/out.png", reason));
    EXPECT_EQ(reason, "cannot create: No such file or directory");
}

} // namespace
