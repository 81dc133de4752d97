#include "platform/block_arena.h"

#include "platform/heap.h"

namespace xpmflt {

namespace {

// Blocks lie at multiples of this from the start of their chunk, so they
// are aligned as well as the chunk, which the heap aligns.
constexpr std::size_t BLOCK_ALIGNMENT = 16;

std::size_t ChunkBytes(std::uint32_t chunk) {
    std::size_t bytes = ARENA_FIRST_CHUNK_BYTES;
    for (std::uint32_t n = 0; n < chunk && bytes < ARENA_LARGEST_CHUNK_BYTES; ++n) {
        bytes *= 2;
    }
    return bytes;
}

} // namespace

void* ArenaAllocZeroed(BLOCKARENA* arena, std::size_t bytes) {
    if (bytes > ARENA_FIRST_CHUNK_BYTES) {
        return nullptr;
    }
    bytes = (bytes + BLOCK_ALIGNMENT - 1) & ~(BLOCK_ALIGNMENT - 1);
    if (bytes > arena->nFreeBytes) {
        // The rest of the newest chunk is left unused; it was never touched,
        // so it costs no memory.
        if (arena->nChunks == ARENA_CHUNKS) {
            return nullptr;
        }
        const std::size_t chunkBytes = ChunkBytes(arena->nChunks);
        std::uint8_t* chunk = HeapNew<std::uint8_t>(chunkBytes);
        if (chunk == nullptr) {
            return nullptr;
        }
        arena->apChunks[arena->nChunks++] = chunk;
        arena->pFree = chunk;
        arena->nFreeBytes = chunkBytes;
    }
    void* block = arena->pFree;
    arena->pFree += bytes;
    arena->nFreeBytes -= bytes;
    return block;
}

void FreeArena(BLOCKARENA* arena) {
    for (std::uint32_t chunk = 0; chunk < arena->nChunks; ++chunk) {
        HeapFree(arena->apChunks[chunk]);
    }
    *arena = BLOCKARENA{};
}

} // namespace xpmflt
