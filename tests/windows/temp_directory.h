// A temporary directory of a test's own, made the one that GetTempPathW
// returns, so that the test sees only the temporary files it makes.
#ifndef XPMFLT_TESTS_WINDOWS_TEMP_DIRECTORY_H
#define XPMFLT_TESTS_WINDOWS_TEMP_DIRECTORY_H

#include "scratch_temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

// The names of the files in a directory.
inline std::set<std::wstring> FilesIn(const std::wstring& directory) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.insert(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

inline bool IsTempFileName(const std::wstring& name) {
    return name.size() > 7 && name.compare(0, 3, L"tmp") == 0 &&
           name.compare(name.size() - 4, 4, L".tmp") == 0;
}

inline std::string Narrow(const std::set<std::wstring>& names) {
    std::string text;
    for (const std::wstring& name : names) {
        text += std::string(name.begin(), name.end()) + " ";
    }
    return text;
}

// A directory of the test's own, made the one GetTempPathW returns. The child
// process of a death test runs the test again from its start; it inherits
// the environment and takes over its parent's directory.
class TempDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t inherited[MAX_PATH];
        DWORD inheritedLength = GetEnvironmentVariableW(kOwnerVariable, inherited, MAX_PATH);
        if (inheritedLength > 0 && inheritedLength < MAX_PATH) {
            directory.assign(inherited, inheritedLength);
        } else {
            scratch = std::make_unique<ScratchTempFolder>();
            directory = std::filesystem::path(scratch->Root()).wstring() + L"\\";
            ASSERT_TRUE(SetEnvironmentVariableW(kOwnerVariable, directory.c_str()));
        }
        wchar_t now[MAX_PATH + 1];
        ASSERT_EQ(std::wstring(now, GetTempPathW(MAX_PATH + 1, now)), directory);
    }

    void TearDown() override {
        if (scratch != nullptr) {
            SetEnvironmentVariableW(kOwnerVariable, nullptr);
            scratch.reset();
        }
    }

    static constexpr const wchar_t* kOwnerVariable = L"XPMFLT_TEST_TEMP_DIRECTORY";
    std::wstring directory;                     // ends with a backslash
    std::unique_ptr<ScratchTempFolder> scratch; // in the process that made it only
};

#endif
