// The bytes of a whole file, read or written, for the tests of every part.
#ifndef XPMFLT_TESTS_SUPPORT_WHOLE_FILE_H
#define XPMFLT_TESTS_SUPPORT_WHOLE_FILE_H

#include <cstdio>
#include <string>

// The file's bytes; empty when it cannot be opened.
inline std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

// Writes `bytes` as the whole file, replacing what it held.
inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

#endif
