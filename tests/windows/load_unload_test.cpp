// A host that loads the module for every file: xpmflt.dll loaded and freed
// thousands of times, with a message each time, must give back all it takes,
// thread-local storage slots above all (a process has 1,088 of them, and
// loses them all at the first leak per load long before 2,000 loads).
#include "xpmflt/xpmflt.h"

#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 2000;
// What the process's private memory may grow by over all the cycles: the
// loader's and the C runtime's own bookkeeping, but no block per load.
constexpr SIZE_T kMaxGrowthBytes = 384 * 1024;

std::wstring ModulePath() {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    path.erase(path.find_last_of(L"\\/") + 1);
    return path + L"xpmflt.dll";
}

// The process's private bytes: its committed memory that no other process
// shares. Windows reports it as both PrivateUsage and PagefileUsage; Wine
// fills in only the second.
SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
        return 0;
    }
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

// One load, FLTMSG_CAPS, one unload, as a host that loads the module per file
// does it. Fails the test on the first thing that goes wrong.
void Cycle(const std::wstring& path, int cycle) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr) << "load " << cycle << ": error " << GetLastError();
    FILTERENTRYPROC entry = reinterpret_cast<FILTERENTRYPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "FilterEntry")));
    ASSERT_NE(entry, nullptr) << "load " << cycle;
    FLTCLIPDATA clip;
    EXPECT_EQ(entry(FLTMSG_CAPS, &clip), 1) << "load " << cycle;
    EXPECT_EQ(clip.GetAppSettings2(), XPMFLT_CAPABILITIES) << "load " << cycle;
    ASSERT_TRUE(FreeLibrary(module)) << "load " << cycle;
    // The module really went: otherwise the loop would prove nothing.
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "load " << cycle;
}

TEST(LoadUnload, TwoThousandLoadsKeepThreadSlotsAndMemory) {
    const std::wstring path = ModulePath();
    for (int i = 0; i < kWarmUpCycles; ++i) {
        ASSERT_NO_FATAL_FAILURE(Cycle(path, i));
    }
    const DWORD firstFreeSlot = TlsAlloc();
    ASSERT_NE(firstFreeSlot, TLS_OUT_OF_INDEXES);
    TlsFree(firstFreeSlot);
    const SIZE_T before = PrivateBytes();
    ASSERT_GT(before, 0u);

    for (int i = 0; i < kCycles; ++i) {
        ASSERT_NO_FATAL_FAILURE(Cycle(path, kWarmUpCycles + i));
        if (::testing::Test::HasFailure()) {
            return;
        }
    }

    const SIZE_T after = PrivateBytes();
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    TlsFree(slot);
    // Slots go lowest first: a slot kept by any load would push this one up.
    EXPECT_EQ(slot, firstFreeSlot);
    EXPECT_LE(after, before + kMaxGrowthBytes)
        << "private bytes grew from " << before << " to " << after;
}

} // namespace
