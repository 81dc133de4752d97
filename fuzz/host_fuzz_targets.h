// The fuzz targets of what the hosts read before the module sees anything:
// flthost's PAM, PPM, PGM and PBM reader, its PNG reader, and the GdkPixbuf
// loader fed through its module table. As plain functions, so that the
// fuzzers and the test suite's replay of fuzz/regressions run the same code.
// Each returns null when every rule was kept, else the rule it broke; a
// crash, a leak, an access outside a buffer or an allocation beyond the
// fuzzer's limit shows up through the sanitizers and the fuzzer instead.
#ifndef XPMFLT_FUZZ_HOST_FUZZ_TARGETS_H
#define XPMFLT_FUZZ_HOST_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

// flthost's netpbm reader. The first byte is the host's choices, the rest is
// the file:
//   bit 0     the file is an open file (else bytes in memory, as standard
//             input is held)
//   bits 1-2  the depth the export plan is made for: chosen, 1, 8 or 24
//   bit 3     the export goes on through the module
//   bits 4-7  the order in which the raster's rows are read a row at a time
// The whole picture and the raster read a row at a time must agree, and
// neither may hold more than a few bytes for each byte of the file.
const char* FuzzNetpbmInput(const std::uint8_t* data, std::size_t size);
constexpr std::size_t FUZZ_NETPBM_HEADER = 1;

// flthost's PNG reader through its libpng wrapper. The first byte is the
// host's choices, the rest is the file:
//   bit 0     the chunks' check sums are left as they are (else each is
//             made right, so that a changed chunk is read rather than
//             refused at its check sum)
//   bit 1     the file is an open file (else bytes in memory)
//   bits 2-3  the depth the export plan is made for: chosen, 1, 8 or 24
//   bit 4     the chunk the file ends in (the first whose length runs past
//             the end) claims more: by bits 5-6 one byte more than the
//             file holds, 64 MiB, 1 GiB or 2^31 - 1 bytes
// A file with a chunk that runs past its end, before IEND, must be refused
// as cut short. Returns null where flthost has no PNG reader.
const char* FuzzPngInput(const std::uint8_t* data, std::size_t size);
constexpr std::size_t FUZZ_PNG_HEADER = 1;

// The GdkPixbuf loader, loaded from `loaderPath` (with the module it runs
// named by `modulePath`) and driven through the table its fill_vtable fills.
// The first 4 bytes are the choices; then come the save options, "key=value"
// lines up to a NUL byte; the rest is the XPM file:
//   0      bits 0-1: the size callback keeps the size, halves it, asks for
//          0 x 0 (no pixels) or is not given; bit 2: no prepared and updated
//          callbacks; bit 3: save through save (a file) instead of
//          save_to_callback; bit 4: the save callback refuses its nth call
//   1      the largest piece: 2^(byte mod 13) bytes
//   2      the seed of the pieces' sizes
//   3      which call of the save callback refuses
// The file goes in through begin_load, load_increment in pieces of random
// sizes, and stop_load; the image loaded (or, when none is, a small one
// made of the input's bytes) goes out again with the options. Returns null
// when the loader is not there; `loaderPath` null skips the target.
const char* FuzzPixbufLoaderInput(const char* loaderPath, const char* modulePath,
                                  const std::uint8_t* data, std::size_t size);
constexpr std::size_t FUZZ_PIXBUF_LOADER_HEADER = 4;

#endif
