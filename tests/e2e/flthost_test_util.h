// Helpers of flthost's tests: a scratch folder and whole-file I/O.
#ifndef FLTHOST_TESTS_FLTHOST_TEST_UTIL_H
#define FLTHOST_TESTS_FLTHOST_TEST_UTIL_H

#include "flthost/picture.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// files when the object goes.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The path of `name` inside the folder.
    std::string Path(const std::string& name) const;
    // The names of the files in the folder, sorted.
    std::vector<std::string> Files() const;

  private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Opens a file of `bytes` for reading (closed by the caller).
std::FILE* OpenBytes(const ScratchFolder& folder, const std::string& name,
                     const std::string& bytes);

// Every pixel of a picture as RGBA, top row first, 4 bytes a pixel.
std::vector<std::uint8_t> RgbaPixels(const Picture& picture);

#endif
