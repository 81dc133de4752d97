#include "flthost/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)
constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

// Whether the mapping that holds `address` is advised for large pages, from
// its flags in /proc/self/smaps; false too when the system shows no flags.
bool Advised(std::uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (line.rfind("VmFlags:", 0) == 0) {
            if (inside) {
                return line.find(" hg") != std::string::npos;
            }
        } else if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= address && address < end;
        }
    }
    return false;
}

// The whole large pages inside a block are advised, and nothing around them.
// Checked on a mapping of its own, so that no earlier advice to the heap
// shows through.
TEST(LargePages, OnlyTheWholeLargePagesOfABlockAreAdvised) {
    const std::size_t mapped = 8 * kLargePage;
    void* mapping =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    const std::uintptr_t base =
        (reinterpret_cast<std::uintptr_t>(mapping) + kLargePage - 1) & ~(kLargePage - 1);
    auto at = [](std::uintptr_t address) { return reinterpret_cast<void*>(address); };

    // No whole large page: nothing is advised.
    AdviseLargePages(at(base + 4096), kLargePage);
    EXPECT_FALSE(Advised(base + 4096));
    EXPECT_FALSE(Advised(base + kLargePage));
    // From inside the first large page to just inside the fourth: the second
    // and the third.
    AdviseLargePages(at(base + 3 * 4096), 3 * kLargePage + 4096);
    EXPECT_FALSE(Advised(base + kLargePage - 1));
    EXPECT_TRUE(Advised(base + kLargePage));
    EXPECT_TRUE(Advised(base + 3 * kLargePage - 1));
    EXPECT_FALSE(Advised(base + 3 * kLargePage));
    // A block that is exactly one large page.
    AdviseLargePages(at(base + 4 * kLargePage), kLargePage);
    EXPECT_FALSE(Advised(base + 4 * kLargePage - 1));
    EXPECT_TRUE(Advised(base + 4 * kLargePage));
    EXPECT_TRUE(Advised(base + 5 * kLargePage - 1));
    EXPECT_FALSE(Advised(base + 5 * kLargePage));
    munmap(mapping, mapped);
}
#endif

} // namespace
