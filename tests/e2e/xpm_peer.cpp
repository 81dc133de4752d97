// xpm_peer: decodes an XPM file with an independent reader and writes what
// it read as a PAM of RGB_ALPHA, so that the end-to-end tests can compare
// flthost with it.
//
//   xpm_peer libxpm IN.xpm OUT.pam       libXpm; colour names from rgb.txt
//   xpm_peer gdkpixbuf IN.xpm OUT.pam    GdkPixbuf's XPM loader
//
// Exit status 0 on success, 1 when the reader refuses the file, 2 when the
// reader is not built in or the arguments are wrong.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef XPM_PEER_LIBXPM
#include <X11/xpm.h>
#endif
#ifdef XPM_PEER_GDKPIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace {

// The members stand in the order of a PAM RGB_ALPHA tuple, and the brace initialisers below depend
// on that order.
struct Rgba {
    unsigned char r, g, b, a;
};

// Expects width * height pixels, row by row from the top; the count is not compared with the
// header. It is maybe_unused because a build with neither reader has no caller for it.
[[maybe_unused]] bool WritePam(const char* path, unsigned width, unsigned height,
                               const std::vector<Rgba>& pixels) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 width, height);
    for (const Rgba& p : pixels) {
        std::fputc(p.r, file);
        std::fputc(p.g, file);
        std::fputc(p.b, file);
        std::fputc(p.a, file);
    }
    // fclose writes out what is still buffered, so its failure counts as a failed write.
    return std::fclose(file) == 0;
}

#ifdef XPM_PEER_LIBXPM

// Colour names as X looks them up: case and blanks do not matter.
std::string NameKey(const std::string& name) {
    // "Light Sky Blue" and "LightSkyBlue" both become "lightskyblue". The table's names and the
    // looked-up ones must both pass through here, or they would not meet.
    std::string key;
    for (char c : name) {
        if (c != ' ') {
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return key;
}

// Takes the first of the two files that opens. If neither does, the map is empty and ParseColour
// knows only None and the # forms.
std::map<std::string, Rgba> LoadRgbTxt() {
    std::map<std::string, Rgba> names;
    const char* paths[] = {"/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt"};
    for (const char* path : paths) {
        std::FILE* file = std::fopen(path, "r");
        if (file == nullptr) {
            continue;
        }
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            int r = 0, g = 0, b = 0, used = 0;
            // %n stores how far the scan got, past the blanks before the name, and is not counted
            // in the result, so three numbers make 3. For "255 250 250 snow", `used` is 12, the
            // offset of the "s". Lines starting with "!" are comments.
            if (line[0] == '!' || std::sscanf(line, "%d %d %d %n", &r, &g, &b, &used) < 3) {
                continue;
            }
            std::string name = line + used;
            // fgets keeps the newline; left in place it would become part of the key and no lookup
            // would match.
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
                name.pop_back();
            }
            // emplace keeps the first entry for a key, so when a spaced and a joined spelling
            // reduce to the same key, the later line is ignored.
            names.emplace(NameKey(name),
                          Rgba{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                               static_cast<unsigned char>(b), 255});
        }
        std::fclose(file);
        break;
    }
    return names;
}

// "#rgb", "#rrggbb" and "#rrrrggggbbbb", a name, or None.
bool ParseColour(const std::string& value, const std::map<std::string, Rgba>& names, Rgba& out) {
    // Only these two spellings mean transparent here; any other goes on to the name lookup.
    if (value == "None" || value == "none") {
        out = Rgba{0, 0, 0, 0};
        return true;
    }
    if (!value.empty() && value[0] == '#') {
        const std::string hex = value.substr(1);
        // Hex digits per channel: 3, 6, 9 or 12 in total give 1, 2, 3 or 4, and other lengths are
        // refused. "#f80" has one each, so 15 * 17 = 255, 8 * 17 = 136 and 0. With three, abc
        // shifted right by 4 gives ab; with four, 1234 shifted by 8 gives 12.
        const std::size_t digits = hex.size() / 3;
        if (hex.size() % 3 != 0 || digits == 0 || digits > 4) {
            return false;
        }
        unsigned char channel[3];
        for (int c = 0; c < 3; ++c) {
            const std::string part = hex.substr(static_cast<std::size_t>(c) * digits, digits);
            char* end = nullptr;
            const unsigned long v = std::strtoul(part.c_str(), &end, 16);
            // strtoul stops at the first character that is no hex digit, so anything left over
            // refuses the colour.
            if (*end != '\0') {
                return false;
            }
            // The most significant byte of the value that X makes of any
            // number of digits: one digit is repeated (f is ff), two are the
            // byte, three and four give their top eight bits.
            channel[c] = static_cast<unsigned char>(digits == 1   ? v * 17
                                                    : digits == 2 ? v
                                                                  : v >> (4 * (digits - 2)));
        }
        out = Rgba{channel[0], channel[1], channel[2], 255};
        return true;
    }
    const auto found = names.find(NameKey(value));
    if (found == names.end()) {
        return false;
    }
    out = found->second;
    return true;
}

int ReadWithLibXpm(const char* in, const char* out) {
    XpmImage image;
    // The cast is there because libXpm declares the file name as a plain char pointer.
    if (XpmReadFileToXpmImage(const_cast<char*>(in), &image, nullptr) != XpmSuccess) {
        std::fprintf(stderr, "xpm_peer: libXpm refuses %s\n", in);
        return 1;
    }
    const std::map<std::string, Rgba> names = LoadRgbTxt();
    // Colours are resolved once per table entry; the pixels are indices into this table.
    std::vector<Rgba> colours(image.ncolors);
    for (unsigned i = 0; i < image.ncolors; ++i) {
        const XpmColor& colour = image.colorTable[i];
        // The colour entry is preferred, then grey, four-level grey and mono. The first one
        // present is final: if ParseColour does not know it, the next is not tried. All four can
        // be missing, which leaves a null.
        const char* value = colour.c_color != nullptr    ? colour.c_color
                            : colour.g_color != nullptr  ? colour.g_color
                            : colour.g4_color != nullptr ? colour.g4_color
                                                         : colour.m_color;
        // An unknown colour refuses the whole file, so that flthost is never compared with an
        // invented one.
        if (value == nullptr || !ParseColour(value, names, colours[i])) {
            std::fprintf(stderr, "xpm_peer: colour %u of %s unknown: %s\n", i, in,
                         value != nullptr ? value : "(none)");
            // From the successful read onwards, each way out has to free the image.
            XpmFreeXpmImage(&image);
            return 1;
        }
    }
    std::vector<Rgba> pixels;
    for (unsigned i = 0; i < image.width * image.height; ++i) {
        pixels.push_back(colours[image.data[i]]);
    }
    const bool ok = WritePam(out, image.width, image.height, pixels);
    XpmFreeXpmImage(&image);
    return ok ? 0 : 1;
}

#endif

#ifdef XPM_PEER_GDKPIXBUF

int ReadWithGdkPixbuf(const char* in, const char* out) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(in, &error);
    if (pixbuf == nullptr) {
        std::fprintf(stderr, "xpm_peer: GdkPixbuf refuses %s: %s\n", in,
                     error != nullptr ? error->message : "unknown");
        // The error belongs to the caller and is freed once its message has been printed.
        if (error != nullptr) {
            g_error_free(error);
        }
        return 1;
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<Rgba> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows may be padded, so a row starts at a multiple of the stride and not of width *
            // channels. With stride 12 and 3 channels, the pixel at x = 1, y = 2 starts at 2 * 12
            // + 3 = 27.
            const guchar* p = data + y * stride + x * channels;
            // A pixbuf without a fourth channel has no alpha, so its pixels are written as opaque.
            pixels.push_back(
                Rgba{p[0], p[1], p[2], channels == 4 ? p[3] : static_cast<guchar>(255)});
        }
    }
    // `data` points into the pixbuf, so it may be released only after the last pixel is copied.
    g_object_unref(pixbuf);
    return WritePam(out, static_cast<unsigned>(width), static_cast<unsigned>(height), pixels) ? 0
                                                                                              : 1;
}

#endif

} // namespace

int main(int argc, char** argv) {
    // The program name plus exactly three arguments.
    if (argc != 4) {
        std::fprintf(stderr, "usage: xpm_peer libxpm|gdkpixbuf IN.xpm OUT.pam\n");
        return 2;
    }
    const std::string reader = argv[1];
#ifdef XPM_PEER_LIBXPM
    if (reader == "libxpm") {
        return ReadWithLibXpm(argv[2], argv[3]);
    }
#endif
#ifdef XPM_PEER_GDKPIXBUF
    if (reader == "gdkpixbuf") {
        return ReadWithGdkPixbuf(argv[2], argv[3]);
    }
#endif
    // A reader left out of the build and a misspelled name both end here, with the same message
    // and status.
    std::fprintf(stderr, "xpm_peer: %s is not built in\n", reader.c_str());
    return 2;
}
