#include "flthost/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>

void AdviseLargePages(void* block, std::size_t bytes) {
    constexpr std::uintptr_t largePage = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t end = (begin + bytes) & ~(largePage - 1);
    if (end > first) {
        // Refused advice leaves the block as it was, in small pages.
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

#else

void AdviseLargePages(void* /*block*/, std::size_t /*bytes*/) {}

#endif
