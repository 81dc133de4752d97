/*
 * Collects output bytes and delivers them to one of four targets, chosen by one of the setup
 * functions, which must run first. Small writes are copied inline by SinkWrite; whatever does not
 * fit comes to SinkWriteOnward, which grows a memory block, refuses for a fixed one, or empties
 * the gathering block into the file or callback. A failure sets bFailed, which the later writes
 * and flushes check first. File and callback sinks need a final SinkFlush, since release drops
 * what is still gathered.
 */
#include "hostkit/kit_sink.h"

#include "hostkit/kit_heap.h"

#include <cerrno>
#include <cstring>

namespace hostkit {

namespace {

// Passes `size` bytes to the file or the host's function.
bool PassOn(KITSINK* sink, const void* bytes, std::size_t size) {
    // An unbuffered sink has a null block, so its flush arrives here with no bytes; the host's
    // function is not called for that.
    if (size == 0) {
        return true;
    }
    if (sink->kind == SinkKind::File) {
        if (std::fwrite(bytes, 1, size, sink->pFile) != size) {
            sink->nSystemError = errno;
            sink->bFailed = true;
        }
    } else if (sink->pfnWrite(sink->pContext, bytes, size) == 0) {
        sink->bFailed = true;
    }
    return !sink->bFailed;
}

// Makes room for `more` bytes in a memory sink: the block doubles, so that a
// text of n bytes is copied fewer than 2n times in all.
bool Grow(KITSINK* sink, std::size_t more) {
    if (more <= sink->nCapacity - sink->nUsed) {
        return true;
    }
    // Keeps the total needed within half of SIZE_MAX, so the doubling below cannot wrap to 0 and
    // loop forever.
    if (more > SIZE_MAX / 2 - sink->nUsed) {
        return false;
    }
    std::size_t capacity = sink->nCapacity < 4096 ? 4096 : sink->nCapacity;
    // With 4000 of 4096 bytes used and 5000 more to come, 8192 leaves only 4192 free, so the
    // capacity becomes 16384.
    while (capacity - sink->nUsed < more) {
        capacity *= 2;
    }
    std::uint8_t* bytes = static_cast<std::uint8_t*>(KitAllocZeroed(capacity, 1));
    // The old block is still in place here, so a failed growth loses no text.
    if (bytes == nullptr) {
        return false;
    }
    if (sink->nUsed != 0) {
        std::memcpy(bytes, sink->pBytes, sink->nUsed);
    }
    KitFree(sink->pBytes);
    sink->pBytes = bytes;
    sink->nCapacity = capacity;
    return true;
}

bool BlockSink(KITSINK* sink, std::size_t blockBytes) {
    if (blockBytes == 0) {
        return true;
    }
    sink->nCapacity = blockBytes;
    sink->pBytes = static_cast<std::uint8_t*>(KitAllocZeroed(sink->nCapacity, 1));
    if (sink->pBytes == nullptr) {
        // Capacity must match the null block, or SinkWrite would see room and copy to a null
        // pointer.
        sink->nCapacity = 0;
        return false;
    }
    return true;
}

} // namespace

// Like the other setup functions, this overwrites the sink without freeing, so a block it still
// owns must be released first.
void SinkToMemory(KITSINK* sink) {
    *sink = KITSINK();
    sink->kind = SinkKind::Memory;
}

void SinkToBuffer(KITSINK* sink, void* bytes, std::size_t capacity) {
    *sink = KITSINK();
    sink->kind = SinkKind::Buffer;
    sink->pBytes = static_cast<std::uint8_t*>(bytes);
    // A null block counts as having no room, so the first non-empty write fails.
    sink->nCapacity = bytes != nullptr ? capacity : 0;
}

bool SinkToFile(KITSINK* sink, std::FILE* file, std::size_t blockBytes) {
    *sink = KITSINK();
    sink->kind = SinkKind::File;
    sink->pFile = file;
    return BlockSink(sink, blockBytes);
}

bool SinkToCallback(KITSINK* sink, KITWRITEFN write, void* context, std::size_t blockBytes) {
    *sink = KITSINK();
    sink->kind = SinkKind::Callback;
    sink->pfnWrite = write;
    sink->pContext = context;
    return BlockSink(sink, blockBytes);
}

bool SinkWriteOnward(KITSINK* sink, const void* bytes, std::size_t size) {
    if (sink->bFailed) {
        return false;
    }
    if (sink->kind == SinkKind::Memory || sink->kind == SinkKind::Buffer) {
        const bool fits = sink->kind == SinkKind::Memory ? Grow(sink, size)
                                                         : size <= sink->nCapacity - sink->nUsed;
        // A refused write copies nothing; the text never ends in part of one.
        if (!fits) {
            sink->bFailed = true;
            return false;
        }
        if (size != 0) {
            std::memcpy(sink->pBytes + sink->nUsed, bytes, size);
        }
        sink->nUsed += size;
        sink->nWritten += static_cast<std::int64_t>(size);
        return true;
    }
    // Flushing first keeps the bytes in order. With 4000 of 4096 used, a write of 200 empties the
    // block and then starts it anew.
    if (size > sink->nCapacity - sink->nUsed && !SinkFlush(sink)) {
        return false;
    }
    if (size >= sink->nCapacity) {
        // As large as the block: straight through.
        if (!PassOn(sink, bytes, size)) {
            return false;
        }
    } else if (size != 0) {
        std::memcpy(sink->pBytes + sink->nUsed, bytes, size);
        sink->nUsed += size;
    }
    sink->nWritten += static_cast<std::int64_t>(size);
    return true;
}

bool SinkFlush(KITSINK* sink) {
    if (sink->bFailed) {
        return false;
    }
    if (sink->kind == SinkKind::Memory || sink->kind == SinkKind::Buffer) {
        return true;
    }
    const std::size_t size = sink->nUsed;
    // Emptied before the outcome is known: after a failure these bytes are not offered again.
    sink->nUsed = 0;
    return PassOn(sink, sink->pBytes, size);
}

std::uint8_t* SinkTakeBytes(KITSINK* sink, std::size_t* size) {
    if (sink->kind == SinkKind::Buffer) {
        *size = 0;
        return nullptr; // the host's block is not the kit's to hand over
    }
    std::uint8_t* bytes = sink->pBytes;
    *size = sink->nUsed;
    sink->pBytes = nullptr;
    sink->nUsed = 0;
    sink->nCapacity = 0;
    return bytes;
}

// The file stays open, and bFailed, nSystemError and nWritten can still be read afterwards.
void SinkRelease(KITSINK* sink) {
    if (sink->kind != SinkKind::Buffer) {
        KitFree(sink->pBytes);
    }
    sink->pBytes = nullptr;
    sink->nUsed = 0;
    sink->nCapacity = 0;
}

} // namespace hostkit
