// Where an export's XPM text goes: a block of memory that grows as the text
// comes, an open file, or the host's own write function. Output for a file or
// the host's function gathers in a block first, so that they see few large
// writes instead of one per line.
#ifndef XPMFLT_HOSTKIT_KIT_SINK_H
#define XPMFLT_HOSTKIT_KIT_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace hostkit {

// The host's output function: takes `size` bytes; 1 when it wrote them, 0
// when it refused.
typedef std::int32_t (*KITWRITEFN)(void* context, const void* bytes, std::size_t size);

enum class SinkKind { Memory, File, Callback };

struct KITSINK {
    SinkKind kind = SinkKind::Memory;
    std::FILE* pFile = nullptr;    // File
    KITWRITEFN pfnWrite = nullptr; // Callback
    void* pContext = nullptr;
    // Memory: the text so far; File and Callback: the bytes not yet passed on.
    std::uint8_t* pBytes = nullptr;
    std::size_t nUsed = 0;
    std::size_t nCapacity = 0;
    std::int64_t nWritten = 0; // every byte taken
    bool bFailed = false;      // a write failed; the sink takes nothing more
    int nSystemError = 0;      // the C library's error number of a failed file write
};

// A memory sink holds nothing until the first write.
void SinkToMemory(KITSINK* sink);
// File and callback sinks gather `blockBytes` before they pass the output
// on (0: every write goes straight on); false when the block cannot be
// allocated.
bool SinkToFile(KITSINK* sink, std::FILE* file, std::size_t blockBytes);
bool SinkToCallback(KITSINK* sink, KITWRITEFN write, void* context, std::size_t blockBytes);

// Takes `size` bytes; false when the sink failed, now or before.
bool SinkWrite(KITSINK* sink, const void* bytes, std::size_t size);
// Passes on what a file or callback sink holds; true for a memory sink.
bool SinkFlush(KITSINK* sink);

// A memory sink's text, handed over: the caller frees it with HeapFree. The
// sink is empty after. Null when nothing was written.
std::uint8_t* SinkTakeBytes(KITSINK* sink, std::size_t* size);

// Frees what the sink holds (without passing it on).
void SinkRelease(KITSINK* sink);

} // namespace hostkit

#endif
