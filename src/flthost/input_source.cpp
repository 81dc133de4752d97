/*
 * Gives the readers one set of read, seek and size calls over two kinds of input, told apart by
 * whether `file` is null. OpenInputSource makes the choice: a regular file stays open and is read
 * through stdio, while other input is drained by ReadWhole into `memory`, where `position` plays
 * the part of the file position. A failed stream read sets `failed` and `error` in the source, so
 * after a short count callers look there to tell an error from the end. CloseInputSource puts the
 * source back to its default state, which reads as an empty input.
 */
#include "flthost/input_source.h"

#include "flthost/host_failure.h"
#include "flthost/host_platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Reads the rest of `file` into `memory`.
bool ReadWhole(std::FILE* file, std::vector<std::uint8_t>& memory, std::string& reason) {
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    for (;;) {
        const std::size_t used = memory.size();
        // Grows by a full block before the read and shrinks to what arrived after it, so `memory`
        // holds only bytes that were read: 70000 bytes take one full block of 65536 and a second
        // that is cut to 4464.
        memory.resize(used + kBlock);
        const std::size_t got = std::fread(memory.data() + used, 1, kBlock, file);
        memory.resize(used + got);
        // fread comes up short only at the end or on an error, and ferror tells which; input of an
        // exact multiple of the block size takes one more read, of zero bytes.
        if (got < kBlock) {
            if (std::ferror(file) != 0) {
                reason = "cannot read: " + LastSystemError();
                return false;
            }
            return true;
        }
    }
}

// Asked of the open stream, since some systems let fopen open a directory for reading and fail
// only at the first read.
bool IsDirectory(std::FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR;
}

bool IsRegularFile(std::FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG;
}

} // namespace

bool OpenInputSource(const std::string& path, InputSource& source, std::string& reason) {
    // Drops whatever the source held, so that no old bytes, position or error carry over into the
    // new input.
    CloseInputSource(source);
    std::FILE* file = nullptr;
    if (path == kStandardStream) {
#ifdef _WIN32
        // In text mode the C runtime would turn CR LF into LF and take Ctrl-Z for the end, which
        // corrupts binary rasters.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        file = stdin;
    } else {
        file = OpenStdioFile(path, "rb");
        if (file == nullptr) {
            bool directory = errno == EISDIR;
#ifdef _WIN32
            // Windows opens no directory as a file, and says only that access
            // is denied.
            directory = directory || (errno == EACCES && IsDirectoryPath(path));
#endif
            reason =
                directory ? std::string("is a directory") : "cannot open: " + LastSystemError();
            return false;
        }
        if (IsDirectory(file)) {
            std::fclose(file);
            reason = "is a directory";
            return false;
        }
        if (IsRegularFile(file)) {
            source.file = file;
            source.ownsFile = true;
            source.regularFile = true;
            // The rows of a raster are read twice over, a row at a time: a
            // buffer larger than the default of a few kilobytes saves most of
            // the system calls, and one that stays in the processor's cache
            // (64 KB, against 256 KB measured 10 % slower) keeps the copy
            // out of the kernel cheap.
            constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
            // Without the memory for it the stream keeps its default buffer, so the failure is not
            // reported. setvbuf has to come before the first read, and the buffer must live as
            // long as the stream does.
            source.buffer.reset(new (std::nothrow) char[kBufferBytes]);
            if (source.buffer != nullptr) {
                std::setvbuf(file, source.buffer.get(), _IOFBF, kBufferBytes);
            }
            return true;
        }
    }
    // Standard input, a pipe or a device: it cannot seek, so it is read whole.
    const bool ok = ReadWhole(file, source.memory, reason);
    if (file != stdin) {
        std::fclose(file);
    }
    return ok;
}

void InputFromFile(std::FILE* file, InputSource& source) {
    CloseInputSource(source);
    source.file = file;
}

void CloseInputSource(InputSource& source) {
    if (source.file != nullptr && source.ownsFile) {
        std::fclose(source.file);
    }
    // Comes after fclose because it frees `buffer`, which the stream may use until it is closed.
    source = InputSource();
}

std::size_t ReadInputBytes(InputSource& source, void* buffer, std::size_t size) {
    if (source.file == nullptr) {
        // A seek may have left `position` past the end, where the plain subtraction would wrap
        // round: 10 bytes with the position at 12 leave 0.
        const std::size_t left =
            source.position < source.memory.size() ? source.memory.size() - source.position : 0;
        const std::size_t count = size < left ? size : left;
        if (count != 0) {
            std::memcpy(buffer, source.memory.data() + source.position, count);
        }
        source.position += count;
        return count;
    }
    const std::size_t got = std::fread(buffer, 1, size, source.file);
    if (got < size && std::ferror(source.file) != 0) {
        source.failed = true;
        source.error = "cannot read: " + LastSystemError();
        // Clears the stream's error so that a later read is judged by its own result; `failed`
        // stays set in the source.
        std::clearerr(source.file);
    }
    return got;
}

std::size_t ReadInputAt(InputSource& source, std::int64_t offset, void* buffer, std::size_t size) {
#ifndef _WIN32
    if (source.file != nullptr && source.regularFile) {
        const int descriptor = fileno(source.file);
        std::size_t got = 0;
        while (got < size && offset >= 0) {
            // pread may deliver less than asked, so the loop goes on from `got` until the request
            // is filled, the file ends or a real error comes; a call interrupted by a signal is
            // simply repeated.
            const ssize_t count = pread(descriptor, static_cast<char*>(buffer) + got, size - got,
                                        static_cast<off_t>(offset) + static_cast<off_t>(got));
            if (count > 0) {
                got += static_cast<std::size_t>(count);
            } else if (count == 0) {
                break; // the end of the file
            } else if (errno != EINTR) {
                source.failed = true;
                source.error = "cannot read: " + LastSystemError();
                break;
            }
        }
        return got;
    }
#endif
    // A refused seek gives 0 bytes without setting `failed`, so to the caller it looks like the
    // end of the input.
    if (!SeekInput(source, offset)) {
        return 0;
    }
    return ReadInputBytes(source, buffer, size);
}

int ReadInputByte(InputSource& source) {
    if (source.file == nullptr) {
        return source.position < source.memory.size() ? source.memory[source.position++] : EOF;
    }
    const int c = std::getc(source.file);
    if (c == EOF && std::ferror(source.file) != 0) {
        source.failed = true;
        source.error = "cannot read: " + LastSystemError();
        std::clearerr(source.file);
    }
    return c;
}

bool SeekInput(InputSource& source, std::int64_t offset) {
    if (source.file == nullptr) {
        // As in a file, a position past the end is allowed and reads nothing.
        if (offset < 0 || static_cast<std::uint64_t>(offset) > SIZE_MAX) {
            return false;
        }
        source.position = static_cast<std::size_t>(offset);
        return true;
    }
    // fseek takes a long, which has 32 bits on Windows: a larger offset is refused there rather
    // than cut to a wrong position.
    if (offset < 0 || offset > std::numeric_limits<long>::max()) {
        return false;
    }
    return std::fseek(source.file, static_cast<long>(offset), SEEK_SET) == 0;
}

std::int64_t InputPosition(InputSource& source) {
    if (source.file == nullptr) {
        return static_cast<std::int64_t>(source.position);
    }
    return std::ftell(source.file);
}

std::int64_t InputSize(InputSource& source) {
    if (source.file == nullptr) {
        return static_cast<std::int64_t>(source.memory.size());
    }
    // Measures by going to the end and back to `here`, so a reader can ask in the middle of its
    // work and carry on; if the way back fails, the result is -1 even though the size was found.
    const long here = std::ftell(source.file);
    if (here < 0 || std::fseek(source.file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(source.file);
    if (std::fseek(source.file, here, SEEK_SET) != 0) {
        return -1;
    }
    return size;
}
