// What the fuzz targets of flthost's readers share: the input as flthost
// meets it, the rules every picture keeps, and an output that discards.
#ifndef XPMFLT_FUZZ_HOST_FUZZ_INPUT_H
#define XPMFLT_FUZZ_HOST_FUZZ_INPUT_H

#include "flthost/input_source.h"
#include "flthost/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Makes `input` read `bytes`: an open file over them (seekable, of a known
// size, as a file on disk), or a copy held in memory, as flthost holds
// standard input. The bytes must outlive the input.
void OpenFuzzInput(const std::uint8_t* bytes, std::size_t size, bool asFile, InputSource& input);

// The rules of a picture a reader returned: its pixels are its width times
// its height times its form's bytes, and an indexed picture's palette covers
// every index. Null when they hold, else the rule broken.
const char* CheckPicture(const Picture& picture);

// A file that takes whatever is written to it; null when none opens.
std::FILE* OpenDiscardingOutput();

#endif
