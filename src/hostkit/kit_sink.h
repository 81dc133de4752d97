// Where an export's XPM text goes: a block of memory that grows as the text
// comes, a block of the host's own of a fixed size, an open file, or the
// host's own write function. Output for a file or the host's function
// gathers in a block first, so that they see few large writes instead of one
// per line.
#ifndef XPMFLT_HOSTKIT_KIT_SINK_H
#define XPMFLT_HOSTKIT_KIT_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace hostkit {

// The host's output function: takes `size` bytes; 1 when it wrote them, 0
// when it refused.
typedef std::int32_t (*KITWRITEFN)(void* context, const void* bytes, std::size_t size);

enum class SinkKind { Memory, Buffer, File, Callback };

struct KITSINK {
    SinkKind kind = SinkKind::Memory;
    std::FILE* pFile = nullptr;    // File
    KITWRITEFN pfnWrite = nullptr; // Callback
    void* pContext = nullptr;
    // Memory and Buffer: the text so far; File and Callback: the bytes not
    // yet passed on. A Buffer sink's block is the host's.
    std::uint8_t* pBytes = nullptr;
    std::size_t nUsed = 0;
    std::size_t nCapacity = 0;
    std::int64_t nWritten = 0; // every byte taken
    bool bFailed = false;      // a write failed; the sink takes nothing more
    int nSystemError = 0;      // the C library's error number of a failed file write
};

// A memory sink holds nothing until the first write.
void SinkToMemory(KITSINK* sink);
// The text goes into the host's `capacity` bytes at `bytes`, which stay the
// host's; a write that does not fit fails the sink.
void SinkToBuffer(KITSINK* sink, void* bytes, std::size_t capacity);
// File and callback sinks gather `blockBytes` before they pass the output
// on (0: every write goes straight on); false when the block cannot be
// allocated.
bool SinkToFile(KITSINK* sink, std::FILE* file, std::size_t blockBytes);
bool SinkToCallback(KITSINK* sink, KITWRITEFN write, void* context, std::size_t blockBytes);

// What SinkWrite does when the bytes do not fit the room the block has
// left: the memory sink grows, the buffer fails, a file or callback sink
// passes its block on.
bool SinkWriteOnward(KITSINK* sink, const void* bytes, std::size_t size);

// Takes `size` bytes; false when the sink failed, now or before. Inline, as
// the module writes its text a line at a time: a line that fits what the
// block has left costs a copy and no call.
inline bool SinkWrite(KITSINK* sink, const void* bytes, std::size_t size) {
    if (size < sink->nCapacity - sink->nUsed && !sink->bFailed) {
        std::memcpy(sink->pBytes + sink->nUsed, bytes, size);
        sink->nUsed += size;
        sink->nWritten += static_cast<std::int64_t>(size);
        return true;
    }
    return SinkWriteOnward(sink, bytes, size);
}
// Passes on what a file or callback sink holds; true for a memory sink.
bool SinkFlush(KITSINK* sink);

// A memory sink's text, handed over: the caller frees it with KitFree. The
// sink is empty after. Null when nothing was written, and for a buffer
// sink, whose text is the nUsed bytes of the host's block.
std::uint8_t* SinkTakeBytes(KITSINK* sink, std::size_t* size);

// Frees what the sink holds (without passing it on); a buffer sink only
// lets go of the host's block.
void SinkRelease(KITSINK* sink);

} // namespace hostkit

#endif
