/*
 * Wraps libXpm's parser and its in-memory writers behind opaque types. LibXpmParse yields a parse
 * that LibXpmCompare checks and LibXpmRelease frees; MakeLibXpmImage builds an image from an
 * indexed picture, which LibXpmWrite turns into text as often as wanted. The two kinds differ in
 * ownership: libXpm allocates what a parsed image points to, while a built image points into
 * vectors of its own struct.
 */
#include "peer_libxpm.h"

#include "bench_inputs.h"

#include <X11/xpm.h>

#include <cstdio>
#include <cstring>

struct LibXpmParsed {
    XpmImage image;
};

// Value initialisation zeroes the XpmImage before libXpm fills it. After a refusal only the
// wrapper is deleted; on success the caller owns the parse.
LibXpmParsed* LibXpmParse(char* buffer, int* status) {
    LibXpmParsed* parsed = new LibXpmParsed();
    *status = XpmCreateXpmImageFromBuffer(buffer, &parsed->image, nullptr);
    if (*status != XpmSuccess) {
        delete parsed;
        return nullptr;
    }
    return parsed;
}

void LibXpmRelease(LibXpmParsed* parsed) {
    if (parsed != nullptr) {
        // Frees the colour table and pixel data that libXpm allocated, which deleting the wrapper
        // alone would leak.
        XpmFreeXpmImage(&parsed->image);
        delete parsed;
    }
}

std::string LibXpmCompare(const LibXpmParsed& parsed, std::int32_t width, std::int32_t height,
                          const std::vector<std::uint32_t>& indices) {
    const XpmImage& image = parsed.image;
    if (image.width != static_cast<unsigned>(width) ||
        image.height != static_cast<unsigned>(height)) {
        return "libXpm read another size";
    }
    // Compares raw colour indices, not colours, so the expected indices must number the colours in
    // the order of the file's colour table. The list must not be longer than width × height, since
    // the size check covers the image and not the list.
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (image.data[i] != indices[i]) {
            return "libXpm read pixel " + std::to_string(i) + " differently";
        }
    }
    return std::string();
}

struct LibXpmImage {
    // Points into the vectors below, which must not be resized once the image is set up. They free
    // the memory themselves, so XpmFreeXpmImage must not be called on this image.
    XpmImage image;
    std::vector<XpmColor> colors;
    std::vector<std::string> codes;
    std::vector<std::string> values;
    std::vector<unsigned int> data;
};

void LibXpmImageDeleter::operator()(LibXpmImage* image) const {
    delete image;
}

std::unique_ptr<LibXpmImage, LibXpmImageDeleter> MakeLibXpmImage(const IndexedPicture& picture,
                                                                 std::int32_t width,
                                                                 std::int32_t height,
                                                                 std::int32_t charsPerPixel) {
    std::unique_ptr<LibXpmImage, LibXpmImageDeleter> result(new LibXpmImage());
    LibXpmImage& out = *result;
    const std::size_t count = picture.palette.size() + (picture.hasTransparent ? 1 : 0);
    // All three vectors get their final size before any address is taken; growing them later would
    // move the strings and leave the colour table with dangling pointers.
    out.codes.resize(count);
    out.values.resize(count);
    out.colors.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.codes[i] = PixelCode(static_cast<std::uint32_t>(i), charsPerPixel);
        if (i < picture.palette.size()) {
            // Room for the # sign, six hex digits and the terminating NUL: 0x00ff80 becomes
            // #00ff80.
            char value[8];
            std::snprintf(value, sizeof value, "#%06x", static_cast<unsigned>(picture.palette[i]));
            out.values[i] = value;
        } else {
            out.values[i] = "None";
        }
        XpmColor& color = out.colors[i];
        // Clears the remaining colour fields, so that of the values for the different visuals just
        // c_color is set.
        color = XpmColor{};
        color.string = &out.codes[i][0];
        color.c_color = &out.values[i][0];
    }
    out.data.assign(picture.indices.begin(), picture.indices.end());
    out.image.width = static_cast<unsigned>(width);
    out.image.height = static_cast<unsigned>(height);
    out.image.cpp = static_cast<unsigned>(charsPerPixel);
    out.image.ncolors = static_cast<unsigned>(count);
    out.image.colorTable = out.colors.data();
    out.image.data = out.data.data();
    return result;
}

// Adds up the length of the text before freeing it, so the result's memory is returned within the
// call. If libXpm delivers nothing, bytes stays 0 and the status tells why.
int LibXpmWrite(LibXpmImage& image, LibXpmWriter writer, std::size_t* bytes) {
    *bytes = 0;
    if (writer == LibXpmWriter::Buffer) {
        char* text = nullptr;
        const int status = XpmCreateBufferFromXpmImage(&text, &image.image, nullptr);
        if (text != nullptr) {
            *bytes = std::strlen(text);
            XpmFree(text);
        }
        return status;
    }
    char** strings = nullptr;
    const int status = XpmCreateDataFromXpmImage(&strings, &image.image, nullptr);
    if (strings != nullptr) {
        // The values line, the colour lines and the pixel rows.
        const std::size_t lines = 1 + std::size_t{image.image.ncolors} + image.image.height;
        // The array carries no end marker, so its length is computed: 92 colours and 4000 rows
        // make 4093 strings.
        for (std::size_t i = 0; i < lines; ++i) {
            *bytes += std::strlen(strings[i]);
        }
        // One call releases the pointer array and its strings together.
        XpmFree(strings);
    }
    return status;
}
