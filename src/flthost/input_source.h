// An input file as flthost reads it: a seekable file read in place, or
// anything else (standard input, a pipe) read whole into memory first, since
// both the module and the raster readers seek. Either way the input's size
// is known before anything is read from it: the readers check the size a
// header declares against it before they size anything for that header, and
// the memory of a pipe grows only with the bytes that came.
#ifndef FLTHOST_INPUT_SOURCE_H
#define FLTHOST_INPUT_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The name that stands for standard input and standard output.
constexpr const char* kStandardStream = "-";

struct InputSource {
    std::FILE* file = nullptr; // null when the bytes are in memory
    bool ownsFile = false;
    std::unique_ptr<char[]> buffer; // the file's, larger than the default
    bool regularFile = false;       // `file` is a regular file opened by name
    std::vector<std::uint8_t> memory;
    std::size_t position = 0; // in memory
    bool failed = false;      // a read failed; `error` says why
    std::string error;
};

// Opens `path` ("-" for standard input). A directory, or a file that cannot
// be opened or read, fails with `reason` set.
bool OpenInputSource(const std::string& path, InputSource& source, std::string& reason);

// Reads from `file`, which stays the caller's (for readers handed a file).
void InputFromFile(std::FILE* file, InputSource& source);

void CloseInputSource(InputSource& source);

// Up to `size` bytes at the current position; fewer at the end or when a
// read fails (then `failed` is set).
std::size_t ReadInputBytes(InputSource& source, void* buffer, std::size_t size);

// Up to `size` bytes at `offset` from the start, as ReadInputBytes reads
// them; from a regular file opened by name, where the system reads a file at
// an offset (all but Windows), the bytes come straight from the file, not
// through the stream's buffer. The position that ReadInputBytes reads from
// is unknown after it.
std::size_t ReadInputAt(InputSource& source, std::int64_t offset, void* buffer, std::size_t size);

// The next byte, or EOF.
int ReadInputByte(InputSource& source);

// Moves to `offset` from the start; past the end, as a file allows, reads
// then give nothing. False, with the position unchanged, for a negative
// offset or when the file refuses.
bool SeekInput(InputSource& source, std::int64_t offset);

// The current position, or -1 when the file cannot tell it.
std::int64_t InputPosition(InputSource& source);

// The input's size in bytes, or -1 when the file cannot tell it.
std::int64_t InputSize(InputSource& source);

// Closes the source when it goes.
struct InputHolder {
    InputSource source;
    InputHolder() = default;
    InputHolder(const InputHolder&) = delete;
    InputHolder& operator=(const InputHolder&) = delete;
    ~InputHolder() { CloseInputSource(source); }
};

#endif
