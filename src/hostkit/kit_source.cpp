/*
 * Serves reads and seeks over three kinds of input through one KITSOURCE, whose kind picks the
 * branch in each call. A SourceFrom function resets the struct and stores borrowed pointers, which
 * nothing here frees or closes. SourceCheck comes next: it rewinds memory and callbacks to offset
 * 0, and for a file records the base that SourceSeek subtracts from every position. Seeks and
 * reads then share one position, kept in nPosition for memory and by the stream or the host
 * otherwise.
 */
#include "hostkit/kit_source.h"

#include "fltframe/fltframe_types.h"

#include <cerrno>
#include <cstring>

namespace hostkit {

void SourceFromMemory(KITSOURCE* source, const void* bytes, std::size_t size) {
    *source = KITSOURCE();
    source->kind = SourceKind::Memory;
    source->pBytes = static_cast<const std::uint8_t*>(bytes);
    // Null bytes count as an empty input whatever size says, so reads never reach the null
    // pointer.
    source->nSize = bytes != nullptr ? size : 0;
}

void SourceFromFile(KITSOURCE* source, std::FILE* file) {
    *source = KITSOURCE();
    source->kind = SourceKind::File;
    source->pFile = file;
}

void SourceFromCallbacks(KITSOURCE* source, KITREADFN read, KITSEEKFN seek, void* context) {
    *source = KITSOURCE();
    source->kind = SourceKind::Callbacks;
    source->pfnRead = read;
    source->pfnSeek = seek;
    source->pContext = context;
}

std::int32_t SourceCheck(KITSOURCE* source) {
    switch (source->kind) {
    case SourceKind::Memory:
        source->nPosition = 0;
        source->nInputSize = source->nSize;
        return source->nSize > static_cast<std::size_t>(INT32_MAX) ? FLTERR_UNSUPPORTED : 0;
    case SourceKind::File: {
        std::FILE* file = source->pFile;
        // The stream may start partway in: at position 100 of an 1100-byte file the base is 100
        // and nInputSize becomes 1000.
        source->nFileBase = std::ftell(file);
        if (source->nFileBase < 0 || std::fseek(file, 0, SEEK_END) != 0) {
            source->nSystemError = errno;
            return FLTERR_IO;
        }
        const long end = std::ftell(file);
        if (std::fseek(file, source->nFileBase, SEEK_SET) != 0) {
            source->nSystemError = errno;
            return FLTERR_IO;
        }
        if (end < source->nFileBase || end - source->nFileBase > INT32_MAX) {
            return FLTERR_UNSUPPORTED;
        }
        source->nInputSize = static_cast<std::size_t>(end - source->nFileBase);
        return 0;
    }
    case SourceKind::Callbacks:
        // The null tests come first, so the rewind calls only a function that is there. nInputSize
        // keeps SIZE_MAX.
        return source->pfnRead == nullptr || source->pfnSeek == nullptr ||
                       source->pfnSeek(source->pContext, 0, 0) != 0
                   ? FLTERR_IO
                   : 0;
    }
    return FLTERR_IO;
}

std::int32_t SourceSeek(KITSOURCE* source, std::int32_t offset, std::int32_t origin) {
    if (origin != 0 && origin != 1) {
        return -1;
    }
    switch (source->kind) {
    case SourceKind::Memory: {
        // Every position up to INT32_MAX is allowed, past the end too: reads
        // there deliver nothing.
        const std::int64_t from = origin == 0 ? 0 : static_cast<std::int64_t>(source->nPosition);
        // Added in 64 bits, since a position near INT32_MAX plus an offset would overflow 32. From
        // position 10, an offset of -20 gives -10, so the position stays and 10 is returned.
        const std::int64_t target = from + offset;
        if (target >= 0 && target <= INT32_MAX) {
            source->nPosition = static_cast<std::size_t>(target);
        }
        return static_cast<std::int32_t>(source->nPosition);
    }
    case SourceKind::File: {
        std::FILE* file = source->pFile;
        const long current = std::ftell(file) - source->nFileBase;
        const std::int64_t target = (origin == 0 ? 0 : std::int64_t{current}) + offset;
        if (current >= 0 && target >= 0 && target <= INT32_MAX) {
            std::fseek(file, source->nFileBase + static_cast<long>(target), SEEK_SET);
        }
        // Asked of the stream again rather than taken from target, so the result is where the file
        // really stands, moved or not.
        const long position = std::ftell(file) - source->nFileBase;
        return position < 0 || position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
    }
    case SourceKind::Callbacks:
        return source->pfnSeek(source->pContext, offset, origin);
    }
    return -1;
}

std::int32_t SourceRead(KITSOURCE* source, void* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    switch (source->kind) {
    case SourceKind::Memory: {
        // A seek may have gone past the end; the comparison keeps the unsigned subtraction from
        // wrapping to a huge count.
        const std::size_t left =
            source->nPosition < source->nSize ? source->nSize - source->nPosition : 0;
        const std::size_t count =
            left < static_cast<std::size_t>(size) ? left : static_cast<std::size_t>(size);
        if (count != 0) {
            std::memcpy(buffer, source->pBytes + source->nPosition, count);
        }
        source->nPosition += count;
        return static_cast<std::int32_t>(count);
    }
    case SourceKind::File: {
        std::FILE* file = source->pFile;
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), file);
        // A short count alone may just be the end of the file. Only the first failure's errno is
        // kept, and bFailed stays set though the stream's own flag is cleared.
        if (got < static_cast<std::size_t>(size) && std::ferror(file) != 0) {
            if (!source->bFailed) {
                source->bFailed = true;
                source->nSystemError = errno;
            }
            std::clearerr(file);
        }
        return static_cast<std::int32_t>(got);
    }
    case SourceKind::Callbacks: {
        const std::int32_t got = source->pfnRead(source->pContext, buffer, size);
        // A count outside 0 to size cannot be a valid result, so it is recorded as a failure and
        // the caller sees 0 bytes, as at the end; bFailed tells the two apart.
        if (got < 0 || got > size) {
            source->bFailed = true;
            source->nSystemError = -1;
            return 0;
        }
        return got;
    }
    }
    return 0;
}

} // namespace hostkit
