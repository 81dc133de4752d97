// A host that loads the module for every file: xpmflt.dll loaded and freed
// ten thousand times, with a message each time, must give back all it takes,
// thread-local storage slots above all (a process has 1,088 of them, and
// loses them all at the first leak per load long before 2,000 loads), and
// memory: 9,000 loads measured give a block kept by every load of either
// build, 32-bit or 64-bit, no place to hide among the bookkeeping's steps.
//
// Memory is judged by stretches of loads, not by one difference: the
// loader's, the C runtime's and Wine's own bookkeeping grow in steps now and
// then (more of them while the machine is busy), whereas a block kept by
// every load shows in every stretch.
#include "xpmflt/xpmflt.h"

#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The first loads fill the loader's and the heap's tables; memory is measured
// over the loads after them.
constexpr int kWarmUpCycles = 1000;
constexpr int kMeasuredCycles = 9000;
constexpr int kStretch = 100; // loads between two measurements
// What the process's private memory may grow by in the middle stretch (the
// median of the ninety): less than a page per 100 loads, so 40 bytes kept by
// every load fail, and steps of bookkeeping in up to 44 stretches pass.
constexpr SIZE_T kMaxMedianGrowthBytes = 4096;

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

// The lowest free thread-local storage slot: slots go lowest first, so a
// slot kept by any load pushes it up.
DWORD FirstFreeSlot() {
    const DWORD slot = TlsAlloc();
    if (slot != TLS_OUT_OF_INDEXES) {
        TlsFree(slot);
    }
    return slot;
}

TEST(LoadUnload, TenThousandLoadsKeepThreadSlotsAndMemory) {
    const std::wstring path = ModulePath();
    const DWORD firstFreeSlot = FirstFreeSlot();
    ASSERT_NE(firstFreeSlot, TLS_OUT_OF_INDEXES);
    // The slots are checked after every stretch, warm-up included: a module
    // that keeps one per load fails here long before the process runs out.
    std::vector<SIZE_T> samples;
    for (int cycle = 0; cycle < kWarmUpCycles + kMeasuredCycles; ++cycle) {
        ASSERT_NO_FATAL_FAILURE(Cycle(path, cycle));
        if (::testing::Test::HasFailure()) {
            return;
        }
        if ((cycle + 1) % kStretch != 0) {
            continue;
        }
        ASSERT_EQ(FirstFreeSlot(), firstFreeSlot) << "after " << cycle + 1 << " loads";
        if (cycle + 1 >= kWarmUpCycles) {
            samples.push_back(PrivateBytes());
            ASSERT_GT(samples.back(), 0u);
        }
    }

    std::vector<SIZE_T> growth;
    std::string shown;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        growth.push_back(samples[i] > samples[i - 1] ? samples[i] - samples[i - 1] : 0);
        shown += " " + std::to_string(growth.back());
    }
    ASSERT_EQ(growth.size(), static_cast<std::size_t>(kMeasuredCycles / kStretch));
    std::vector<SIZE_T> sorted = growth;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const SIZE_T median = sorted[sorted.size() / 2];
    EXPECT_LT(median, kMaxMedianGrowthBytes)
        << "private bytes grew by" << shown << " in the stretches of " << kStretch
        << " loads after the first " << kWarmUpCycles << " (from " << samples.front() << " to "
        << samples.back() << ")";
}

} // namespace
