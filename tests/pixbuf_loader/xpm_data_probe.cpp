// Runs gdk_pixbuf_new_from_xpm_data in a process of its own, with whichever
// loader the environment's loaders cache names: the array's strings come
// from a file, each ended by a NUL, and the pixels go to another file as
// text ("rrggbbaa" for each pixel, a blank between them, " /" between rows),
// or "refused". The array has no null after its last string: the page after
// it cannot be read, so that a loader that looks past the strings the
// values string announces fails at once.
#include "whole_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xpm_data_probe STRINGS OUTPUT\n");
        return 2;
    }
    // The strings, each ended by its NUL; a last one without it ends at the
    // NUL that follows every std::string's bytes. No strings, no array.
    const std::string file = ReadWholeFile(argv[1]);
    if (file.empty()) {
        return 2;
    }
    const char* const bytes = file.c_str();
    const std::size_t size = file.size();
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += std::string(bytes + at).size() + 1) {
        ++count;
    }
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (count * sizeof(const char*) + page - 1) / page + 1;
    void* mapped =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED ||
        mprotect(static_cast<char*>(mapped) + (pages - 1) * page, page, PROT_NONE) != 0) {
        return 2;
    }
    const char** strings =
        reinterpret_cast<const char**>(static_cast<char*>(mapped) + (pages - 1) * page) - count;
    std::size_t i = 0;
    for (std::size_t at = 0; at < size; at += std::string(bytes + at).size() + 1) {
        strings[i++] = bytes + at;
    }
    // Deprecated from GdkPixbuf 2.43.2 on, and still what programs call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_xpm_data(strings);
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string text = "refused";
    if (pixbuf != nullptr) {
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
        text.clear();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guint8* p = pixels + y * stride + x * channels;
                char colour[16];
                std::snprintf(colour, sizeof colour, "%s%02x%02x%02x%02x", text.empty() ? "" : " ",
                              p[0], p[1], p[2], channels == 4 ? p[3] : 255);
                text += colour;
            }
            text += y + 1 < height ? " /" : "";
        }
        g_object_unref(pixbuf);
    }
    munmap(mapped, pages * page);
    return WriteWholeFile(argv[2], text) ? 0 : 1;
}
