// Blocks of memory that live and die together, carved in order from a few
// large chunks. A registry of a million entries then takes a few dozen
// allocations instead of hundreds.
#ifndef XPMFLT_PLATFORM_BLOCK_ARENA_H
#define XPMFLT_PLATFORM_BLOCK_ARENA_H

#include <cstddef>
#include <cstdint>

namespace xpmflt {

// Chunk n holds ARENA_FIRST_CHUNK_BYTES << n bytes, up to
// ARENA_LARGEST_CHUNK_BYTES; the arena has at most ARENA_CHUNKS chunks, about
// 950 MB in all.
constexpr std::size_t ARENA_FIRST_CHUNK_BYTES = std::size_t{256} << 10;
constexpr std::size_t ARENA_LARGEST_CHUNK_BYTES = std::size_t{16} << 20;
constexpr std::uint32_t ARENA_CHUNKS = 64;

// Created zeroed: an empty arena.
struct BLOCKARENA {
    std::uint8_t* apChunks[ARENA_CHUNKS]; // the chunks, oldest first
    std::uint32_t nChunks;
    std::uint8_t* pFree;    // the unused rest of the newest chunk
    std::size_t nFreeBytes; // bytes at pFree
};

// A zeroed block of `bytes` bytes (at most ARENA_FIRST_CHUNK_BYTES), aligned
// as the heap aligns its own blocks, that lives until FreeArena. Null when no
// chunk can be allocated for it.
void* ArenaAllocZeroed(BLOCKARENA* arena, std::size_t bytes);

// Frees every block and leaves the arena empty.
void FreeArena(BLOCKARENA* arena);

} // namespace xpmflt

#endif
