// GdkPixbuf's XPM loader as a peer. It reads the XPM text as the C array it
// is: one string per quoted line, which gdk_pixbuf_new_from_xpm_data decodes
// into an RGB or RGBA pixbuf. GLib's headers stay inside the .cpp.
#ifndef XPMFLT_BENCH_PEER_GDKPIXBUF_H
#define XPMFLT_BENCH_PEER_GDKPIXBUF_H

#include <cstdint>
#include <string>
#include <vector>

// The strings of the C array in `text`: each quoted run, without its quotes.
// The pointers point into `storage`, a copy of the text with the closing
// quotes replaced by NULs.
std::vector<const char*> XpmArrayStrings(const std::string& text, std::string& storage);

// The decoded pixbuf, freed with GdkPixbufRelease.
struct GdkPixbufDecoded;

// Decodes the array with gdk_pixbuf_new_from_xpm_data; null when the loader
// refuses it.
GdkPixbufDecoded* GdkPixbufDecode(const char** strings);
void GdkPixbufRelease(GdkPixbufDecoded* decoded);

// Compares the pixels with the expected colours (0xRRGGBB through `palette`
// and `indices`): an empty string when they agree, else what differs.
std::string GdkPixbufCompare(const GdkPixbufDecoded& decoded, std::int32_t width,
                             std::int32_t height, const std::vector<std::uint32_t>& palette,
                             const std::vector<std::uint32_t>& indices);

#endif
