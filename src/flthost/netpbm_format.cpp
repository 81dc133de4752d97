// PAM (P7), PPM (P6), PGM (P5) and PBM (P4) files, the binary forms.
#include "flthost/host_failure.h"
#include "flthost/image_files.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and '#' comments of a PBM, PGM or PPM header.
int SkipSpaceAndComments(std::FILE* file) {
    int c = std::getc(file);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') {
                c = std::getc(file);
            }
        } else if (IsSpace(c)) {
            c = std::getc(file);
        } else {
            return c;
        }
    }
}

// A decimal number of at most 31 bits, starting with `c`. False when there
// are no digits or the number is too large.
bool ReadDecimal(std::FILE* file, int c, std::int32_t& value, int& next) {
    if (c < '0' || c > '9') {
        return false;
    }
    std::int64_t number = 0;
    while (c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
        if (number > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        c = std::getc(file);
    }
    value = static_cast<std::int32_t>(number);
    next = c;
    return true;
}

// A header number of P4 to P6, with the space and comments before it.
bool ReadHeaderNumber(std::FILE* file, std::int32_t& value, int& next) {
    return ReadDecimal(file, SkipSpaceAndComments(file), value, next);
}

struct RasterHeader {
    char kind = 0; // '4' to '7'
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::int32_t maxval = 0;
};

// The PAM header after "P7": keyword lines up to ENDHDR.
bool ReadPamHeader(std::FILE* file, RasterHeader& header, std::string& reason) {
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    std::string line;
    for (;;) {
        line.clear();
        int c = std::getc(file);
        while (c != EOF && c != '\n') {
            if (line.size() < 256) {
                line += static_cast<char>(c);
            }
            c = std::getc(file);
        }
        if (c == EOF) {
            reason = "the PAM header has no ENDHDR line";
            return false;
        }
        std::size_t start = 0;
        while (start < line.size() && IsSpace(static_cast<unsigned char>(line[start]))) {
            ++start;
        }
        if (start == line.size() || line[start] == '#') {
            continue;
        }
        std::size_t end = start;
        while (end < line.size() && !IsSpace(static_cast<unsigned char>(line[end]))) {
            ++end;
        }
        const std::string keyword = line.substr(start, end - start);
        if (keyword == "ENDHDR") {
            break;
        }
        if (keyword == "TUPLTYPE") {
            continue; // the depth alone decides how the samples are read
        }
        std::int32_t* field = nullptr;
        bool* seen = nullptr;
        if (keyword == "WIDTH") {
            field = &header.width;
            seen = &haveWidth;
        } else if (keyword == "HEIGHT") {
            field = &header.height;
            seen = &haveHeight;
        } else if (keyword == "DEPTH") {
            field = &header.depth;
            seen = &haveDepth;
        } else if (keyword == "MAXVAL") {
            field = &header.maxval;
            seen = &haveMaxval;
        } else {
            reason = "the PAM header has an unknown line \"" + keyword + "\"";
            return false;
        }
        std::size_t digit = end;
        while (digit < line.size() && IsSpace(static_cast<unsigned char>(line[digit]))) {
            ++digit;
        }
        std::int64_t number = 0;
        std::size_t i = digit;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            number = number * 10 + (line[i] - '0');
            if (number > std::numeric_limits<std::int32_t>::max()) {
                break;
            }
        }
        while (i < line.size() && IsSpace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        if (i == digit || i != line.size() || number > std::numeric_limits<std::int32_t>::max()) {
            reason = "the PAM header has a bad " + keyword + " value";
            return false;
        }
        *field = static_cast<std::int32_t>(number);
        *seen = true;
    }
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) {
        reason = "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
        return false;
    }
    return true;
}

bool ReadRasterHeader(std::FILE* file, RasterHeader& header, std::string& reason) {
    const int p = std::getc(file);
    const int kind = std::getc(file);
    if (p != 'P' || kind < '4' || kind > '7') {
        reason = "not a PAM, PPM, PGM or PBM file";
        return false;
    }
    header.kind = static_cast<char>(kind);
    if (kind == '7') {
        const int c = std::getc(file);
        if (c != '\n') {
            reason = "not a PAM file";
            return false;
        }
        if (!ReadPamHeader(file, header, reason)) {
            return false;
        }
    } else {
        int next = 0;
        if (!ReadHeaderNumber(file, header.width, next) ||
            !ReadHeaderNumber(file, header.height, next)) {
            reason = "the header has no valid width and height";
            return false;
        }
        if (kind == '4') {
            header.depth = 1;
            header.maxval = 1;
        } else {
            if (!ReadHeaderNumber(file, header.maxval, next)) {
                reason = "the header has no valid maxval";
                return false;
            }
            header.depth = kind == '6' ? 3 : 1;
        }
        // Exactly one white-space character separates the header from the raster.
        if (!IsSpace(next)) {
            reason = "the header does not end in white space";
            return false;
        }
    }
    if (header.width < 1 || header.height < 1) {
        reason = "the image has no pixels";
        return false;
    }
    if (header.maxval < 1 || header.maxval > 65535) {
        reason = "the maxval is not between 1 and 65535";
        return false;
    }
    if (header.depth < 1 || header.depth > 4) {
        reason = "only 1 to 4 channels are supported";
        return false;
    }
    return true;
}

// Scales a sample of 0..maxval to 0..255, rounding to the nearest.
std::uint8_t ScaleSample(std::uint32_t value, std::uint32_t maxval) {
    if (maxval == 255) {
        return static_cast<std::uint8_t>(value);
    }
    return static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
}

bool WriteAll(std::FILE* file, const void* bytes, std::size_t length, std::string& reason) {
    if (std::fwrite(bytes, 1, length, file) != length) {
        reason = "cannot write: " + LastSystemError();
        return false;
    }
    return true;
}

// Rows go to the file in blocks of about this many bytes.
constexpr std::size_t kWriteBlockBytes = std::size_t{1} << 20;

static_assert(sizeof(PaletteEntry) == 4, "a palette entry is red, green, blue, alpha");

// Converts picture row y to 3 (RGB) or 4 (RGBA) bytes per pixel. `colours`
// holds an indexed picture's 256 colours. Each pixel is stored as 4 bytes,
// the next pixel overwriting the fourth when it has 3: `out` has a byte to
// spare after the row.
void RowToRgb(const Picture& picture, const PaletteEntry* colours, std::int32_t y, bool withAlpha,
              std::uint8_t* out) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::uint8_t* p = PictureRow(picture, y);
    const std::size_t channels = withAlpha ? 4 : 3;
    switch (picture.form) {
    case PixelForm::Indexed:
        for (std::size_t x = 0; x < width; ++x, out += channels) {
            std::memcpy(out, &colours[p[x]], 4);
        }
        return;
    case PixelForm::Rgb:
        for (std::size_t x = 0; x < width; ++x, p += 3, out += channels) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            if (withAlpha) {
                out[3] = 255;
            }
        }
        return;
    case PixelForm::Rgba:
        for (std::size_t x = 0; x < width; ++x, p += 4, out += channels) {
            std::memcpy(out, p, 4);
        }
        return;
    }
}

bool WriteRaster(std::FILE* file, const Picture& picture, bool withAlpha, std::string& reason) {
    if ((picture.form == PixelForm::Rgb && !withAlpha) ||
        (picture.form == PixelForm::Rgba && withAlpha)) {
        // The picture's bytes are the raster as it stands.
        return WriteAll(file, picture.pixels.data(), picture.pixels.size(), reason);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * (withAlpha ? 4 : 3);
    const std::size_t blockRows = rowBytes >= kWriteBlockBytes ? 1 : kWriteBlockBytes / rowBytes;
    PixelBuffer block;
    try {
        block.resize(rowBytes * blockRows + 1);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    PaletteEntry colours[256];
    FullPalette(picture, colours);
    for (std::int32_t y = 0; y < picture.height;) {
        std::size_t rows = 0;
        for (; rows < blockRows && y < picture.height; ++rows, ++y) {
            RowToRgb(picture, colours, y, withAlpha, block.data() + rows * rowBytes);
        }
        if (!WriteAll(file, block.data(), rows * rowBytes, reason)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ReadNetpbm(std::FILE* file, Picture& picture, std::string& reason) {
    RasterHeader header;
    if (!ReadRasterHeader(file, header, reason)) {
        return false;
    }
    // Black-and-white sources keep their two levels as a two-entry palette
    // (four with transparency), so that they can go out as 1-bit clips.
    const bool bilevel = header.maxval == 1 && header.depth <= 2;
    const bool hasAlpha = header.depth == 2 || header.depth == 4;
    const PixelForm form =
        bilevel ? PixelForm::Indexed : (hasAlpha ? PixelForm::Rgba : PixelForm::Rgb);
    if (!AllocatePicture(picture, header.width, header.height, form)) {
        reason = "the image is too large for memory";
        return false;
    }
    picture.hasAlpha = hasAlpha;
    picture.bilevel = bilevel;
    picture.palette.clear();
    if (bilevel) {
        picture.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
        if (hasAlpha) {
            picture.palette.push_back({0, 0, 0, 0});
            picture.palette.push_back({255, 255, 255, 0});
        }
    }

    const std::uint32_t maxval = static_cast<std::uint32_t>(header.maxval);
    const std::size_t depth = static_cast<std::size_t>(header.depth);
    if (maxval == 255 && (depth == 3 || depth == 4)) {
        // 8-bit RGB or RGBA samples are the picture's own bytes: the raster
        // goes straight into it, and no sample can exceed the maxval.
        if (std::fread(picture.pixels.data(), 1, picture.pixels.size(), file) !=
            picture.pixels.size()) {
            reason = std::ferror(file) != 0 ? "cannot read the file" : "the file ends early";
            return false;
        }
        return true;
    }
    const std::size_t width = static_cast<std::size_t>(header.width);
    const std::size_t sampleBytes = header.maxval > 255 ? 2 : 1;
    const std::size_t rowBytes = header.kind == '4'
                                     ? (width + 7) / 8
                                     : width * static_cast<std::size_t>(header.depth) * sampleBytes;
    std::vector<std::uint8_t> row;
    try {
        row.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
        return false;
    }
    for (std::int32_t y = 0; y < header.height; ++y) {
        if (std::fread(row.data(), 1, rowBytes, file) != rowBytes) {
            reason = std::ferror(file) != 0 ? "cannot read the file" : "the file ends early";
            return false;
        }
        std::uint8_t* out = PictureRow(picture, y);
        if (header.kind == '4') {
            // PBM: 1 is black, bits most significant first.
            for (std::size_t x = 0; x < width; ++x) {
                const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
                out[x] = static_cast<std::uint8_t>(bit == 0 ? 1 : 0);
            }
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t samples[4] = {};
            for (std::size_t c = 0; c < depth; ++c) {
                const std::size_t at = (x * depth + c) * sampleBytes;
                std::uint32_t value = row[at];
                if (sampleBytes == 2) {
                    value = (value << 8) | row[at + 1];
                }
                if (value > maxval) {
                    reason = "a sample exceeds the maxval";
                    return false;
                }
                samples[c] = value;
            }
            if (bilevel) {
                out[x] =
                    static_cast<std::uint8_t>(samples[0] + (hasAlpha && samples[1] == 0 ? 2 : 0));
                continue;
            }
            const bool grey = depth <= 2;
            std::uint8_t* p = out + x * (hasAlpha ? 4 : 3);
            p[0] = ScaleSample(samples[0], maxval);
            p[1] = grey ? p[0] : ScaleSample(samples[1], maxval);
            p[2] = grey ? p[0] : ScaleSample(samples[2], maxval);
            if (hasAlpha) {
                p[3] = ScaleSample(samples[depth - 1], maxval);
            }
        }
    }
    return true;
}

bool WritePam(std::FILE* file, const Picture& picture, std::string& reason) {
    const bool alpha = picture.hasAlpha;
    const std::string header = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                               std::to_string(picture.height) + "\nDEPTH " + (alpha ? "4" : "3") +
                               "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") +
                               "\nENDHDR\n";
    return WriteAll(file, header.data(), header.size(), reason) &&
           WriteRaster(file, picture, alpha, reason);
}

bool WritePpm(std::FILE* file, const Picture& picture, std::string& reason) {
    const std::string header =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    return WriteAll(file, header.data(), header.size(), reason) &&
           WriteRaster(file, picture, false, reason);
}
