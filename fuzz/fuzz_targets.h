// The two fuzz targets as plain functions, so that the fuzzers and the test
// suite's replay of fuzz/regressions run the same code. Each returns null
// when the module kept every rule, else the rule it broke. A crash, a leak
// or an access outside a buffer shows up through the sanitizers instead.
#ifndef XPMFLT_FUZZ_FUZZ_TARGETS_H
#define XPMFLT_FUZZ_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

// Import. The first 16 bytes are the host's choices, the rest is the file:
//   0      flags: 1 no FLTMSG_INFO, 2 AppSettings 0x40, 4 AppSettings 0x800,
//          8 load clip 2 even without a mask, 16 load clip 1 twice,
//          32 FLTMSG_INFO twice, 64 clip 2 first, 128 FLTMSG_ENDLOAD twice
//   1      bits 0-3: which rectangle sides count from the far edge of the
//          image (left, top, right, bottom); bits 4-5: the row table mode;
//          bit 6: the sides are scaled by 2^24
//   2-5    rectangle sides, signed
//   6      clip number of FLTMSG_INFO, (byte mod 5) - 1
//   7, 8   the hook that refuses (none, pfnSeek, pfnRead, pfnPutLines) and
//          which of its calls
//   9      bit 0: FLTERR_CANCEL is preset before the refusal
//   10-11  which allocation fails (0: none)
//   12     most bytes a pfnRead delivers (0: as many as asked)
//   13-15  width (16 bits) and depth index the host left in the clip
const char* FuzzImportInput(const std::uint8_t* data, std::size_t size);
constexpr std::size_t FUZZ_IMPORT_HEADER = 16;

// Export. The first 14 bytes are the image and the host's choices, the rest
// feeds the palette, the pixels and the mask, over and over:
//   0      depth index: 1, 8, 24, 1, 8, 24, 4, 32
//   1, 2   width and height: bits 0-6, times 64 when bit 7 is set
//   3      palette entries
//   4      bit 0: 256 entries; bit 1: no palette at all; bits 2-3: pixel
//          mode; bits 4-5: mask mode; bits 6-7: mask depth index 8, 8, 1, 24
//   5-7    colour count of the generated pixel modes
//   8      the clip sequence
//   9      bits 0-3: the hook that refuses (none, pfnWrite, pfnGetLines);
//          bits 4, 5 and 6: the host reports the width, the height, the
//          image palette's colour count negated
//   10     which call of that hook refuses
//   11     bit 0: FLTERR_CANCEL is preset before the refusal; bit 1: the
//          mask's size differs from the image's, by bits 2-4 and 5-7 less 3
//   12-13  which allocation fails (0: none)
const char* FuzzExportInput(const std::uint8_t* data, std::size_t size);
constexpr std::size_t FUZZ_EXPORT_HEADER = 14;

// The three-call API: the whole input is the XPM text for XpmfltReadRGBA.
// An image it reads must have alpha 0 or 255 only, and one small enough
// goes through XpmfltWriteRGBA (at 0, 24 or 8 bits, by the input's size)
// and reads back as the same pixels. A failure must leave the image empty.
const char* FuzzImageApiInput(const std::uint8_t* data, std::size_t size);

// Largest block the fuzzed module may allocate, the most pixels an import
// may decode and the most bytes an exported image may have: a run is about
// the module, not about the machine's memory and time. An exported image is
// also imported again, at several times the cost; its bound still leaves
// room for every size of pixel code up to three characters.
constexpr std::size_t FUZZ_MAX_BLOCK = std::size_t{64} << 20;
constexpr std::int64_t FUZZ_MAX_PIXELS = std::int64_t{1} << 20;
constexpr std::int64_t FUZZ_MAX_IMAGE_BYTES = std::int64_t{256} << 10;

#endif
