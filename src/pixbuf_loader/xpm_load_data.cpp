#include "pixbuf_loader/xpm_load_data.h"

#include "pixbuf_loader/xpm_import.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kOpening[] = "/* XPM */\nstatic const char* xpm[] = {\n";
constexpr char kClosing[] = "};\n";

// How many strings the array holds: the values line, then as many colour
// lines and rows as it announces. 0 when its first string is no values line.
std::size_t CountStrings(const char* values) {
    int width = -1;
    int height = -1;
    int colors = -1;
    int chars = -1;
    if (values == nullptr ||
        std::sscanf(values, "%d %d %d %d", &width, &height, &colors, &chars) != 4 || width < 0 ||
        height < 0 || colors < 0 || chars < 0) {
        return 0;
    }
    // Both are at most INT_MAX: the sum fits a 64-bit size.
    return 1 + static_cast<std::size_t>(colors) + static_cast<std::size_t>(height);
}

// The bytes string `text` takes between its quotes, with a backslash before
// each quote and backslash in it, as C source writes them.
std::size_t QuotedLength(const char* text) {
    std::size_t length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        length += *p == '"' || *p == '\\' ? 2 : 1;
    }
    return length;
}

char* AppendQuoted(char* out, const char* text) {
    *out++ = '"';
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') {
            *out++ = '\\';
        }
        *out++ = *p;
    }
    *out++ = '"';
    *out++ = ',';
    *out++ = '\n';
    return out;
}

} // namespace

GdkPixbuf* LoadXpmData(const char** data) {
    if (data == nullptr) {
        return nullptr;
    }
    const std::size_t strings = CountStrings(data[0]);
    if (strings == 0) {
        return nullptr;
    }
    // The array's strings are the caller's program data, as many as its
    // values line says; the text they make must stay within 32-bit offsets.
    std::size_t size = sizeof kOpening - 1 + sizeof kClosing - 1;
    for (std::size_t i = 0; i < strings; ++i) {
        if (data[i] == nullptr) {
            return nullptr;
        }
        size += QuotedLength(data[i]) + 4; // two quotes, a comma, a newline
        if (size > static_cast<std::size_t>(INT32_MAX)) {
            return nullptr;
        }
    }
    char* text = static_cast<char*>(g_try_malloc(size));
    if (text == nullptr) {
        return nullptr;
    }
    char* out = text;
    std::memcpy(out, kOpening, sizeof kOpening - 1);
    out += sizeof kOpening - 1;
    for (std::size_t i = 0; i < strings; ++i) {
        out = AppendQuoted(out, data[i]);
    }
    std::memcpy(out, kClosing, sizeof kClosing - 1);

    const XpmSource source{nullptr, reinterpret_cast<const std::uint8_t*>(text), size};
    GdkPixbuf* pixbuf = nullptr;
    ImportXpm(source, nullptr, &pixbuf, nullptr);
    g_free(text);
    return pixbuf;
}
