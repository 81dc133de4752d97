/*
 * Lets GdkPixbuf decode the same XPM text as the other decoders and checks its pixels against the
 * expected picture. XpmArrayStrings cuts the text into the string array that GdkPixbufDecode
 * passes on, GdkPixbufCompare checks the result, and GdkPixbufRelease drops it. The opaque handle
 * is a GdkPixbuf pointer under another type, so it is cast back and never accessed as a struct.
 */
#include "peer_gdkpixbuf.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// Pairs up the quotes in order: a text holding "ab", "c" gives the strings ab and c. A quote
// without a partner ends the scan. Backslash escapes are not recognised, so the strings themselves
// must contain no quote. Changing or destroying storage invalidates the pointers.
std::vector<const char*> XpmArrayStrings(const std::string& text, std::string& storage) {
    storage = text;
    std::vector<const char*> strings;
    std::size_t at = storage.find('"');
    while (at != std::string::npos) {
        const std::size_t end = storage.find('"', at + 1);
        if (end == std::string::npos) {
            break;
        }
        storage[end] = '\0';
        strings.push_back(storage.c_str() + at + 1);
        at = storage.find('"', end + 1);
    }
    return strings;
}

// The handle is the pixbuf itself.
struct GdkPixbufDecoded {};

GdkPixbufDecoded* GdkPixbufDecode(const char** strings) {
    return reinterpret_cast<GdkPixbufDecoded*>(gdk_pixbuf_new_from_xpm_data(strings));
}

void GdkPixbufRelease(GdkPixbufDecoded* decoded) {
    if (decoded != nullptr) {
        g_object_unref(reinterpret_cast<GdkPixbuf*>(decoded));
    }
}

std::string GdkPixbufCompare(const GdkPixbufDecoded& decoded, std::int32_t width,
                             std::int32_t height, const std::vector<std::uint32_t>& palette,
                             const std::vector<std::uint32_t>& indices) {
    const GdkPixbuf* pixbuf = reinterpret_cast<const GdkPixbuf*>(&decoded);
    if (gdk_pixbuf_get_width(pixbuf) != width || gdk_pixbuf_get_height(pixbuf) != height) {
        return "GdkPixbuf read another size";
    }
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x);
            const std::uint32_t rgb = palette[indices[i]];
            // Rows may be padded, so they are stepped by the rowstride; the channel count skips an
            // alpha byte if there is one.
            const guint8* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
            if (p[0] != (rgb >> 16) || p[1] != ((rgb >> 8) & 0xff) || p[2] != (rgb & 0xff)) {
                return "GdkPixbuf read pixel " + std::to_string(i) + " differently";
            }
        }
    }
    return std::string();
}
