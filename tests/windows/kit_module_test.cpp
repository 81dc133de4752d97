// The host kit's loading of the module on Windows: xpmflt.dll beside the test
// program, named by a UTF-8 path, loaded, driven and unloaded; pinned when it
// is to stay mapped; refused in the kit's words, with nothing left allocated.
#include "failing_heap.h"
#include "hostkit/kit_module.h"
#include "xpmflt/xpmflt.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The folder of the running program, with its last backslash.
std::wstring ProgramFolder() {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    path.erase(path.find_last_of(L"\\/") + 1);
    return path;
}

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], size,
                        nullptr, nullptr);
    return narrow;
}

TEST(KitModule, LoadsTheModuleByItsPathAndUnloadsIt) {
    const std::wstring path = ProgramFolder() + L"xpmflt.dll";
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    hostkit::KITMODULE module;
    char reason[256] = "";
    ASSERT_TRUE(hostkit::KitLoadModule(Utf8(path).c_str(), false, &module, reason, sizeof reason))
        << reason;
    EXPECT_EQ(module.pHandle, GetModuleHandleW(path.c_str()));
    ASSERT_NE(module.pfnEntry, nullptr);
    FLTCLIPDATA clip;
    EXPECT_EQ(module.pfnEntry(FLTMSG_CAPS, &clip), 1);
    EXPECT_EQ(clip.GetAppSettings2(), XPMFLT_CAPABILITIES);
    hostkit::KitUnloadModule(&module);
    EXPECT_EQ(module.pHandle, nullptr);
    EXPECT_EQ(module.pfnEntry, nullptr);
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    hostkit::KitUnloadModule(&module); // harmless once unloaded
}

TEST(KitModule, AModuleKeptMappedStaysLoadedAfterItsUnloading) {
    const std::wstring path = ProgramFolder() + L"xpmflt.dll";
    // In a child process (a copy of this program), which the pinned module
    // cannot outlive: this process's other tests see it unloaded.
    EXPECT_EXIT(
        {
            hostkit::KITMODULE module;
            char reason[256];
            const bool loaded =
                hostkit::KitLoadModule(Utf8(path).c_str(), true, &module, reason, sizeof reason);
            hostkit::KitUnloadModule(&module);
            TerminateProcess(GetCurrentProcess(), !loaded                                     ? 8
                                                  : GetModuleHandleW(path.c_str()) != nullptr ? 7
                                                                                              : 9);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST(KitModule, WhatDoesNotLoadIsRefusedInTheKitsWords) {
    const std::string folder = Utf8(ProgramFolder());
    // A path that the loader refuses gets its words after the kit's; one
    // without FilterEntry, the kit's alone.
    const std::string loader = "cannot load the module: ";
    const struct {
        std::string path;
        bool loaded;
    } cases[] = {
        {folder + "no such module.dll", false}, {"no such module.dll", false},   {"", false},
        {"\xff\xfe not UTF-8.dll", false},      {folder + "fltframe.dll", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::int64_t live = xpmflt::LiveBlocks();
        hostkit::KITMODULE module;
        char reason[256] = "";
        EXPECT_FALSE(hostkit::KitLoadModule(c.path.c_str(), false, &module, reason, sizeof reason));
        if (c.loaded) {
            EXPECT_STREQ(reason, "the module has no FilterEntry");
        } else {
            EXPECT_EQ(std::string(reason).rfind(loader, 0), 0u) << reason;
            EXPECT_GT(std::strlen(reason), loader.size()) << reason;
        }
        EXPECT_EQ(module.pHandle, nullptr);
        EXPECT_EQ(module.pfnEntry, nullptr);
        EXPECT_EQ(xpmflt::LiveBlocks(), live);
    }
}

TEST(KitModule, EveryAllocationOfALoadMayFail) {
    const std::string path = Utf8(ProgramFolder()) + "no such module.dll";
    int n = 1;
    for (; n < 10; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        const std::int64_t live = xpmflt::LiveBlocks();
        hostkit::KITMODULE module;
        char reason[256] = "";
        xpmflt::FailAllocation(n);
        EXPECT_FALSE(hostkit::KitLoadModule(path.c_str(), false, &module, reason, sizeof reason));
        const bool reached = xpmflt::AllocationCount() >= n;
        xpmflt::FailAllocation(0);
        EXPECT_EQ(xpmflt::LiveBlocks(), live);
        if (!reached) {
            // Past the last allocation: the loader's own words.
            EXPECT_EQ(std::string(reason).rfind("cannot load the module: ", 0), 0u) << reason;
            EXPECT_STRNE(reason, "cannot load the module: out of memory");
            break;
        }
        EXPECT_STREQ(reason, "cannot load the module: out of memory");
    }
    EXPECT_GT(n, 1);
    EXPECT_LT(n, 10);
}

} // namespace
