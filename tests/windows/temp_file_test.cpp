// The temporary file of the masked export under Windows: GetTempFileNameW
// names it in the GetTempPathW directory, no one else may open it, and it is
// gone once it is closed, or once its process is gone.
#include "platform/temp_file.h"
#include "temp_directory.h"

using namespace xpmflt;

namespace {

TEST_F(TempDirectory, TempFileIsNamedInTheTempPathUnsharedAndGoneWhenClosed) {
    TEMPFILENAME name;
    std::FILE* file = CreateTempFile(&name);
    ASSERT_NE(file, nullptr);
    std::set<std::wstring> during = FilesIn(directory);
    ASSERT_EQ(during.size(), 1u);
    const std::wstring created = *during.begin();
    EXPECT_TRUE(IsTempFileName(created)) << Narrow(during);
    EXPECT_EQ(std::wstring(name.szPath), directory + created);

    // No other handle may open it while the export holds it.
    HANDLE other = CreateFileW((directory + created).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) {
        CloseHandle(other);
    }

    CloseTempFile(file, &name);
    EXPECT_TRUE(FilesIn(directory).empty()) << Narrow(FilesIn(directory));
}

TEST_F(TempDirectory, TempFileOfAProcessThatDiesIsGoneToo) {
    // The child process (a copy of this program) inherits TMP.
    EXPECT_EXIT(
        {
            TEMPFILENAME name;
            std::FILE* file = CreateTempFile(&name);
            std::fputs("rows", file);
            TerminateProcess(GetCurrentProcess(), file != nullptr ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_TRUE(FilesIn(directory).empty()) << Narrow(FilesIn(directory));
}

} // namespace
