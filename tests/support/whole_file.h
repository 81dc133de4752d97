// The bytes of a whole file, read or written, for the tests and benchmarks
// of every part. Paths are UTF-8 on every system: on Windows the file is
// opened by its UTF-16 name, as flthost opens its files.
#ifndef XPMFLT_TESTS_SUPPORT_WHOLE_FILE_H
#define XPMFLT_TESTS_SUPPORT_WHOLE_FILE_H

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <filesystem>
#endif

// The file at the UTF-8 `path`, opened in `mode` ("rb" or "wb").
inline std::FILE* OpenWholeFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(std::filesystem::u8path(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// The file's bytes; empty when it cannot be opened.
inline std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = OpenWholeFile(path, "rb")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

// Writes `bytes` as the whole file, replacing what it held; false when the
// file cannot be opened or not all of it is written.
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = OpenWholeFile(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

#endif
