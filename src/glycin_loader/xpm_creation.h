// One XPM written for glycin: the frame glycin hands over in a memory file,
// red, green, blue with or without alpha, exported by the module's
// FilterEntry through the host kit as flthost exports such pixels, the text
// into a new memory file for glycin to read.
#ifndef GLYCIN_LOADER_XPM_CREATION_H
#define GLYCIN_LOADER_XPM_CREATION_H

#include <glib.h>

#include <cstdint>

// The frame to write: its rows in `fd`, `stride` bytes apart, 3 (RGB) or
// 4 (RGBA) bytes a pixel.
struct CreationFrame {
    int fd = -1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    int channels = 0;
};

// Writes the frame as XPM into a new memory file, its descriptor in
// `textFd` (the caller's to close); false with `message` (g_free it) when
// the frame cannot be read or written.
bool CreateXpm(const CreationFrame& frame, int* textFd, gchar** message);

#endif
