// PAM (P7), PPM (P6), PGM (P5) and PBM (P4) files, the binary forms.
#include "flthost/host_failure.h"
#include "flthost/image_files.h"

#include <algorithm>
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
int SkipSpaceAndComments(InputSource& input) {
    int c = ReadInputByte(input);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') {
                c = ReadInputByte(input);
            }
        } else if (IsSpace(c)) {
            c = ReadInputByte(input);
        } else {
            return c;
        }
    }
}

// A decimal number of at most 31 bits, starting with `c`. False when there
// are no digits or the number is too large.
bool ReadDecimal(InputSource& input, int c, std::int32_t& value, int& next) {
    if (c < '0' || c > '9') {
        return false;
    }
    std::int64_t number = 0;
    while (c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
        if (number > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        c = ReadInputByte(input);
    }
    value = static_cast<std::int32_t>(number);
    next = c;
    return true;
}

// A header number of P4 to P6, with the space and comments before it.
bool ReadHeaderNumber(InputSource& input, std::int32_t& value, int& next) {
    return ReadDecimal(input, SkipSpaceAndComments(input), value, next);
}

// The PAM header after "P7": keyword lines up to ENDHDR.
bool ReadPamHeader(InputSource& input, RasterHeader& header, std::string& reason) {
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    std::string line;
    for (;;) {
        line.clear();
        int c = ReadInputByte(input);
        while (c != EOF && c != '\n') {
            if (line.size() < 256) {
                line += static_cast<char>(c);
            }
            c = ReadInputByte(input);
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

bool ReadRasterHeader(InputSource& input, RasterHeader& header, std::string& reason) {
    const int p = ReadInputByte(input);
    const int kind = ReadInputByte(input);
    if (p != 'P' || kind < '4' || kind > '7') {
        reason = "not a PAM, PPM, PGM or PBM file";
        return false;
    }
    header.kind = static_cast<char>(kind);
    if (kind == '7') {
        const int c = ReadInputByte(input);
        if (c != '\n') {
            reason = "not a PAM file";
            return false;
        }
        if (!ReadPamHeader(input, header, reason)) {
            return false;
        }
    } else {
        int next = 0;
        if (!ReadHeaderNumber(input, header.width, next) ||
            !ReadHeaderNumber(input, header.height, next)) {
            reason = "the header has no valid width and height";
            return false;
        }
        if (kind == '4') {
            header.depth = 1;
            header.maxval = 1;
        } else {
            if (!ReadHeaderNumber(input, header.maxval, next)) {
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

// The rows of a raster read at once when the module asks for them: many
// rows of small pictures, for few reads, and few of large ones, so that the
// bytes are still in the processor's cache when the rows are served.
constexpr std::uint64_t kRawBytes = 128 * 1024;

// Scales a sample of 0..maxval to 0..255, rounding to the nearest.
std::uint8_t ScaleSample(std::uint32_t value, std::uint32_t maxval) {
    if (maxval == 255) {
        return static_cast<std::uint8_t>(value);
    }
    return static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
}

} // namespace

bool OpenNetpbmRaster(InputSource& input, NetpbmRaster& raster, std::string& reason) {
    RasterHeader& header = raster.header;
    header = RasterHeader();
    raster.input = &input;
    if (!ReadRasterHeader(input, header, reason)) {
        if (input.failed) {
            reason = input.error;
        }
        return false;
    }
    // Black-and-white sources keep their two levels as a two-entry palette
    // (four with transparency), so that they can go out as 1-bit clips.
    Picture& layout = raster.layout;
    const bool bilevel = header.maxval == 1 && header.depth <= 2;
    const bool hasAlpha = header.depth == 2 || header.depth == 4;
    layout.form = bilevel ? PixelForm::Indexed : (hasAlpha ? PixelForm::Rgba : PixelForm::Rgb);
    layout.width = header.width;
    layout.height = header.height;
    layout.hasAlpha = hasAlpha;
    layout.bilevel = bilevel;
    layout.pixels.clear();
    layout.palette.clear();
    if (bilevel) {
        layout.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
        if (hasAlpha) {
            layout.palette.push_back({0, 0, 0, 0});
            layout.palette.push_back({255, 255, 255, 0});
        }
    }
    // Row sizes: the width is below 2^31 and a row has at most 4 samples of
    // 2 bytes, so a row's bytes fit in 64 bits; the rows must be in the file,
    // and fit in memory one at a time.
    const std::uint64_t width = static_cast<std::uint64_t>(header.width);
    const std::uint64_t sampleBytes = header.maxval > 255 ? 2 : 1;
    const std::uint64_t rowBytes =
        header.kind == '4' ? (width + 7) / 8
                           : width * static_cast<std::uint64_t>(header.depth) * sampleBytes;
    raster.rasterStart = InputPosition(input);
    raster.nextRow = 0;
    raster.rowInBuffer = -1;
    const std::int64_t size = InputSize(input);
    if (raster.rasterStart < 0 || size < 0) {
        reason = "cannot seek in the file";
        return false;
    }
    // The width and height are only what the header claims: every row must
    // be in the file before anything is sized for one, or a header of a few
    // bytes could ask for gigabytes. A row buffer is then at most the file's
    // size, the converted row at most 8 times it (a PBM's bit a pixel
    // becomes a byte). The input's size is known: a file is read in place,
    // anything else is held in memory whole.
    const std::uint64_t held =
        size > raster.rasterStart ? static_cast<std::uint64_t>(size - raster.rasterStart) : 0;
    if (held / rowBytes < static_cast<std::uint64_t>(header.height)) {
        reason = "cut short: the header declares " + std::to_string(header.width) + "x" +
                 std::to_string(header.height) + " pixels, the file holds " + std::to_string(held) +
                 " bytes of pixels";
        return false;
    }
    if (rowBytes > std::numeric_limits<std::size_t>::max() / 2) {
        reason = "the image is too large for memory";
        return false;
    }
    raster.rowBytes = static_cast<std::size_t>(rowBytes);
    // The rows are read kRawBytes at a time (at least one), straight from
    // the file into `raw`: fewer reads, and none copied through the
    // stream's own buffer. At most the height's rows, so still within the
    // file's size.
    const std::uint64_t rows =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(header.height),
                                std::max<std::uint64_t>(1, kRawBytes / rowBytes));
    raster.rawFirst = 0;
    raster.rawRows = 0;
    try {
        raster.raw.resize(raster.rowBytes * static_cast<std::size_t>(rows));
        raster.row.resize(static_cast<std::size_t>(width) * BytesPerPixel(layout.form));
    } catch (const std::bad_alloc&) {
        reason = "the image is too large for memory";
        return false;
    }
    return true;
}

namespace {

// Converts the raw row `in` of the file to row `out` of the layout's form.
bool ConvertRasterRow(const NetpbmRaster& raster, const std::uint8_t* in, std::uint8_t* out,
                      std::string& reason) {
    const RasterHeader& header = raster.header;
    const std::size_t width = static_cast<std::size_t>(header.width);
    const std::uint32_t maxval = static_cast<std::uint32_t>(header.maxval);
    const std::size_t depth = static_cast<std::size_t>(header.depth);
    const bool bilevel = raster.layout.bilevel;
    const bool hasAlpha = raster.layout.hasAlpha;
    if (header.kind == '4') {
        // PBM: 1 is black, bits most significant first.
        for (std::size_t x = 0; x < width; ++x) {
            const int bit = (in[x / 8] >> (7 - x % 8)) & 1;
            out[x] = static_cast<std::uint8_t>(bit == 0 ? 1 : 0);
        }
        return true;
    }
    const std::size_t sampleBytes = header.maxval > 255 ? 2 : 1;
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t samples[4] = {};
        for (std::size_t c = 0; c < depth; ++c) {
            const std::size_t at = (x * depth + c) * sampleBytes;
            std::uint32_t value = in[at];
            if (sampleBytes == 2) {
                value = (value << 8) | in[at + 1];
            }
            if (value > maxval) {
                reason = "a sample exceeds the maxval";
                return false;
            }
            samples[c] = value;
        }
        if (bilevel) {
            out[x] = static_cast<std::uint8_t>(samples[0] + (hasAlpha && samples[1] == 0 ? 2 : 0));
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
    return true;
}

// Whether the file's rows are the layout's bytes as they stand: 8-bit RGB or
// RGBA samples, where no sample can exceed the maxval.
bool RowsAreBytes(const NetpbmRaster& raster) {
    return raster.header.maxval == 255 && (raster.header.depth == 3 || raster.header.depth == 4);
}

// The file's row y as it is there, from `raw`. When `raw` does not hold it,
// it is filled with the rows from y on, or, for a reader going up the
// picture, with those that end at y. A file that ends early gives the whole
// rows before its end; the first row it lacks fails.
const std::uint8_t* RawRow(NetpbmRaster& raster, std::int32_t y, std::string& reason) {
    if (y < raster.rawFirst || y - raster.rawFirst >= raster.rawRows) {
        const std::int32_t capacity =
            static_cast<std::int32_t>(raster.raw.size() / raster.rowBytes);
        std::int32_t first = y;
        if (y < raster.rawFirst && y + 1 > capacity) {
            first = y + 1 - capacity;
        } else if (y < raster.rawFirst) {
            first = 0;
        }
        const std::int32_t left = raster.header.height - first;
        const std::size_t wanted =
            static_cast<std::size_t>(left < capacity ? left : capacity) * raster.rowBytes;
        const std::int64_t offset =
            raster.rasterStart +
            static_cast<std::int64_t>(first) * static_cast<std::int64_t>(raster.rowBytes);
        raster.nextRow = -1; // the position is unknown after it
        const std::size_t got = ReadInputAt(*raster.input, offset, raster.raw.data(), wanted);
        raster.rawFirst = first;
        raster.rawRows = static_cast<std::int32_t>(got / raster.rowBytes);
        if (y - first >= raster.rawRows) {
            raster.rawRows = 0;
            reason = raster.input->failed ? raster.input->error : "the file ends early";
            return nullptr;
        }
    }
    return raster.raw.data() + static_cast<std::size_t>(y - raster.rawFirst) * raster.rowBytes;
}

// Reads row y into `out` (in the layout's form), seeking when the input is
// not already there.
bool ReadRowInto(NetpbmRaster& raster, std::int32_t y, std::uint8_t* out, std::string& reason) {
    InputSource& input = *raster.input;
    raster.rawRows = 0; // `raw` is used below
    if (y != raster.nextRow) {
        const std::int64_t offset =
            raster.rasterStart +
            static_cast<std::int64_t>(y) * static_cast<std::int64_t>(raster.rowBytes);
        if (!SeekInput(input, offset)) {
            reason = "cannot seek in the file";
            return false;
        }
    }
    raster.nextRow = -1; // until the row is read whole
    const bool direct = RowsAreBytes(raster);
    std::uint8_t* raw = direct ? out : raster.raw.data();
    if (ReadInputBytes(input, raw, raster.rowBytes) != raster.rowBytes) {
        reason = input.failed ? input.error : "the file ends early";
        return false;
    }
    raster.nextRow = y + 1;
    return direct || ConvertRasterRow(raster, raw, out, reason);
}

} // namespace

const std::uint8_t* ReadRasterRow(NetpbmRaster& raster, std::int32_t y, std::string& reason) {
    if (y < 0 || y >= raster.header.height) {
        reason = "no such row";
        return nullptr;
    }
    if (RowsAreBytes(raster)) {
        return RawRow(raster, y, reason); // the file's bytes are the layout's
    }
    if (y != raster.rowInBuffer) {
        raster.rowInBuffer = -1;
        const std::uint8_t* raw = RawRow(raster, y, reason);
        if (raw == nullptr || !ConvertRasterRow(raster, raw, raster.row.data(), reason)) {
            return nullptr;
        }
        raster.rowInBuffer = y;
    }
    return raster.row.data();
}

bool ReadNetpbm(InputSource& input, Picture& picture, std::string& reason) {
    NetpbmRaster raster;
    if (!OpenNetpbmRaster(input, raster, reason)) {
        return false;
    }
    const Picture& layout = raster.layout;
    if (!AllocatePicture(picture, layout.width, layout.height, layout.form)) {
        reason = "the image is too large for memory";
        return false;
    }
    picture.hasAlpha = layout.hasAlpha;
    picture.bilevel = layout.bilevel;
    picture.palette = layout.palette;
    for (std::int32_t y = 0; y < layout.height; ++y) {
        if (!ReadRowInto(raster, y, PictureRow(picture, y), reason)) {
            return false;
        }
    }
    return true;
}
