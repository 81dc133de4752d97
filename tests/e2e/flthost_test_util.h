// Helpers of flthost's tests, beside the scratch folder and whole-file I/O
// that every test shares.
#ifndef FLTHOST_TESTS_FLTHOST_TEST_UTIL_H
#define FLTHOST_TESTS_FLTHOST_TEST_UTIL_H

#include "flthost/picture.h"
#include "scratch_folder.h"
#include "whole_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

bool FileExists(const std::string& path);

// Opens a file of `bytes` for reading (closed by the caller).
std::FILE* OpenBytes(const ScratchFolder& folder, const std::string& name,
                     const std::string& bytes);

// Every pixel of a picture as RGBA, top row first, 4 bytes a pixel.
std::vector<std::uint8_t> RgbaPixels(const Picture& picture);

#endif
