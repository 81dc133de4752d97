// One XPM image read for glycin: the input's bytes, taken whole from the
// stream glycin hands over, decoded by the module's FilterEntry through the
// host kit's one import, its rows written straight into a memory file that
// glycin maps.
#ifndef GLYCIN_LOADER_XPM_DECODING_H
#define GLYCIN_LOADER_XPM_DECODING_H

#include "hostkit/kit_import.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>

// Why a step failed, as glycin's error names tell its clients.
enum class DecodingFault { None, Loading, OutOfMemory, Limits };

// The limits glycin gives, 0 for none: the widest and tallest image, which
// the loader refuses before it sizes anything, and the seconds a reading
// may take.
struct DecodingLimits {
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
    unsigned timeoutSeconds = 0;
};

// The frame as glycin takes it: rows top first, `stride` bytes apart in the
// memory file `fd` (the caller's to close), red, green, blue and, when the
// image has transparent pixels, alpha (0 or 255).
struct DecodedFrame {
    int fd = -1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    bool hasAlpha = false;
};

struct XpmDecoding {
    std::uint8_t* bytes = nullptr; // the input, until it is decoded
    std::size_t size = 0;
    DecodedFrame frame;     // the decoded frame, until glycin takes it
    bool delivered = false; // the one frame went out
};

// The bytes of an input over this are refused: the module addresses its
// input with 32-bit offsets.
constexpr std::size_t kMaxInputBytes = 0x7fffffff;

// Reads `fd` to its end (at most kMaxInputBytes) and decodes the image
// through the kit's one import: the description, the declared size against
// the input, `limits`, and the rows into a new memory file, which
// decoding.frame then holds. On failure sets `message` (g_free it) to
// flthost's words and returns the fault.
DecodingFault DecodeXpm(int fd, const DecodingLimits& limits, XpmDecoding& decoding,
                        gchar** message);

// Hands the decoded frame over (its file is then the caller's to close).
DecodingFault TakeFrame(XpmDecoding& decoding, DecodedFrame& frame);

// Frees what the decoding holds; harmless twice.
void EndXpmDecoding(XpmDecoding& decoding);

#endif
