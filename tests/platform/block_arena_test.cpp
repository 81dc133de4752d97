#include "platform/block_arena.h"

#include "failing_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <fstream>
#include <sstream>
#include <string>
#endif

using namespace xpmflt;

namespace {

#if defined(__linux__)
// Whether the mapping that holds `address` is advised for large pages, from
// its flags in /proc/self/smaps.
bool AdvisedForLargePages(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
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
            inside = begin <= at && at < end;
        }
    }
    return false;
}
#endif

struct Block {
    std::uint8_t* start;
    std::size_t bytes;
};

bool AllZero(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// Blocks of mixed sizes, written through as they come: each is zeroed,
// aligned, and overlaps no other; the chunks grow by doubling to their
// largest size; and freeing the arena frees every chunk.
TEST(BlockArena, BlocksAreZeroedDisjointAndFreedTogether) {
    const std::int64_t live = LiveBlocks();
    BLOCKARENA arena{};
    std::vector<Block> blocks;
    const std::size_t sizes[] = {1, 100, 4096, 65536, 131072, ARENA_FIRST_CHUNK_BYTES};
    std::size_t total = 0;
    for (int round = 0; total < 3 * ARENA_LARGEST_CHUNK_BYTES; ++round) {
        const std::size_t bytes = sizes[round % 6];
        auto* start = static_cast<std::uint8_t*>(ArenaAllocZeroed(&arena, bytes));
        ASSERT_NE(start, nullptr) << round;
        // Every heap the module meets aligns to 8 bytes at least.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % 8, 0u) << round;
        ASSERT_TRUE(AllZero(start, bytes)) << round;
        std::memset(start, 0xA5, bytes);
        blocks.push_back({start, bytes});
        total += bytes;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        for (std::size_t j = i + 1; j < blocks.size(); ++j) {
            const bool apart = blocks[i].start + blocks[i].bytes <= blocks[j].start ||
                               blocks[j].start + blocks[j].bytes <= blocks[i].start;
            ASSERT_TRUE(apart) << i << " " << j;
        }
    }
    // 256 KB, 512 KB, ..., 16 MB, 16 MB, ...: far fewer chunks than blocks.
    EXPECT_GE(arena.nChunks, 8u);
    EXPECT_LE(arena.nChunks, 10u);
    EXPECT_EQ(LiveBlocks(), live + arena.nChunks);
#if defined(__linux__)
    // The chunks are paged as the host pages its heap: the module gives the
    // system no advice about them.
    for (std::uint32_t chunk = 0; chunk < arena.nChunks; ++chunk) {
        EXPECT_FALSE(AdvisedForLargePages(arena.apChunks[chunk])) << chunk;
    }
#endif
    FreeArena(&arena);
    EXPECT_EQ(arena.nChunks, 0u);
    EXPECT_EQ(arena.nFreeBytes, 0u);
    EXPECT_EQ(LiveBlocks(), live);
}

TEST(BlockArena, RefusesWhatItCannotHold) {
    const std::int64_t live = LiveBlocks();
    BLOCKARENA arena{};
    // Larger than a first chunk.
    EXPECT_EQ(ArenaAllocZeroed(&arena, ARENA_FIRST_CHUNK_BYTES + 1), nullptr);
    // A chunk that cannot be allocated; the arena is unchanged and works on.
    ASSERT_NE(ArenaAllocZeroed(&arena, 64), nullptr);
    FailAllocation(1);
    EXPECT_EQ(ArenaAllocZeroed(&arena, ARENA_FIRST_CHUNK_BYTES), nullptr);
    FailAllocation(0);
    EXPECT_EQ(arena.nChunks, 1u);
    EXPECT_NE(ArenaAllocZeroed(&arena, 64), nullptr);
    EXPECT_EQ(arena.nChunks, 1u);
    // Every chunk in use: the next one is refused without an allocation.
    FreeArena(&arena);
    arena.nChunks = ARENA_CHUNKS;
    FailAllocation(0);
    EXPECT_EQ(ArenaAllocZeroed(&arena, 64), nullptr);
    EXPECT_EQ(AllocationCount(), 0);
    arena.nChunks = 0;
    EXPECT_EQ(LiveBlocks(), live);
}

} // namespace
