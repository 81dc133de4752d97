// Where an import's XPM text comes from: bytes in memory, an open file (its
// position at the start being offset 0), or the host's own read and seek
// functions. The kit serves the module's pfnSeek and pfnRead from it.
#ifndef XPMFLT_HOSTKIT_KIT_SOURCE_H
#define XPMFLT_HOSTKIT_KIT_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace hostkit {

// The host's input functions, with pfnRead's and pfnSeek's meaning: read up
// to `size` bytes and return how many came (0 at the end); move by `offset`
// from the start (origin 0) or the current position (1) and return the new
// position, or -1.
typedef std::int32_t (*KITREADFN)(void* context, void* buffer, std::int32_t size);
typedef std::int32_t (*KITSEEKFN)(void* context, std::int32_t offset, std::int32_t origin);

enum class SourceKind { Memory, File, Callbacks };

struct KITSOURCE {
    SourceKind kind = SourceKind::Memory;
    const std::uint8_t* pBytes = nullptr; // Memory
    std::size_t nSize = 0;
    std::size_t nPosition = 0;
    std::FILE* pFile = nullptr;  // File
    long nFileBase = 0;          // the file position that is offset 0
    KITREADFN pfnRead = nullptr; // Callbacks
    KITSEEKFN pfnSeek = nullptr;
    void* pContext = nullptr;
    // A read that failed (not the end of the input): the C library's error
    // number of a file, or -1 when the host's function said so.
    bool bFailed = false;
    int nSystemError = 0;
    // The bytes from offset 0 to the end of the input, as SourceCheck found
    // them; SIZE_MAX for the host's functions, which do not tell it.
    std::size_t nInputSize = SIZE_MAX;
};

void SourceFromMemory(KITSOURCE* source, const void* bytes, std::size_t size);
void SourceFromFile(KITSOURCE* source, std::FILE* file);
void SourceFromCallbacks(KITSOURCE* source, KITREADFN read, KITSEEKFN seek, void* context);

// 0 when the module can address the whole input (2 GiB at most from offset
// 0) and the source is at offset 0; else FLTERR_UNSUPPORTED for a larger
// input or FLTERR_IO for a file that cannot seek (nSystemError says why).
std::int32_t SourceCheck(KITSOURCE* source);

// pfnSeek and pfnRead on the source. A failed seek leaves the position where
// it was, and the result tells it.
std::int32_t SourceSeek(KITSOURCE* source, std::int32_t offset, std::int32_t origin);
std::int32_t SourceRead(KITSOURCE* source, void* buffer, std::int32_t size);

} // namespace hostkit

#endif
