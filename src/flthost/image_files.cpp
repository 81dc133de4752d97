/*
 * Tells image formats apart by name or first bytes, sends reading to the PNG or netpbm reader, and
 * writes pictures as PNG, PAM or PPM a row at a time. Writing runs BeginRows, then WriteRow once
 * per row, then EndRows, all sharing one RowStream that holds the layout, the palette, a
 * conversion buffer and the row count; WriteImage is that sequence for a picture in memory. PNG
 * rows go on to the PNG functions, while PAM and PPM rows are converted and written here.
 * PngRowsCanFit and PngChunksFit compare what a PNG declares with the bytes present, without
 * decoding it.
 */
#include "flthost/image_files.h"

#include "flthost/host_failure.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

// A namespace-scope const is internal to its file by default; the extern declaration in the header
// is what lets other files link to this one.
const char* const kNoPngSupport = "PNG support not built in";

namespace {

std::string Lower(const std::string& text) {
    std::string lower;
    for (char c : text) {
        // tolower is undefined for negative values other than EOF, so a char above 127 must pass
        // through unsigned char first.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// fwrite may only buffer the bytes, so an error can still show up later, when the file is flushed
// or closed.
bool WriteAll(std::FILE* file, const void* bytes, std::size_t length, std::string& reason) {
    if (length != 0 && std::fwrite(bytes, 1, length, file) != length) {
        reason = "cannot write: " + LastSystemError();
        return false;
    }
    return true;
}

// Converts a row of the layout's form to 3 (RGB) or 4 (RGBA) bytes per pixel.
// Each pixel is stored as 4 bytes, the next pixel overwriting the fourth when
// it has 3: `out` has a byte to spare after the row.
void RowToRgb(const RowStream& stream, const std::uint8_t* p, bool withAlpha, std::uint8_t* out) {
    const std::size_t width = static_cast<std::size_t>(stream.layout.width);
    const std::size_t channels = withAlpha ? 4 : 3;
    switch (stream.layout.form) {
    case PixelForm::Indexed:
        for (std::size_t x = 0; x < width; ++x, out += channels) {
            // The table has 256 entries, so no index byte can run past it. The copy relies on
            // PaletteEntry holding red, green, blue and alpha in that order in memory.
            std::memcpy(out, &stream.colours[p[x]], 4);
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
    case PixelForm::Raw: // never a picture's form
        return;
    }
}

// The bytes of the rows a PNG header declares, as its compressed data holds
// them: a filter byte and the packed samples of each row of each pass (one,
// or the seven of Adam7); UINT64_MAX when they are more.
std::uint64_t PngRowBytes(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                          bool interlaced) {
    // Where each pass starts and how far it steps, across and down.
    static const std::uint32_t kPasses[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8},
                                                {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2},
                                                {0, 1, 1, 2}};
    static const std::uint32_t kWhole[1][4] = {{0, 1, 0, 1}};
    // Colour types 2 (RGB), 4 (grey and alpha) and 6 (RGBA); grey and palette
    // have one sample.
    const std::uint64_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    // A depth of zero or less counts as 1 bit, so the estimate never drops to nothing.
    const std::uint64_t bits = channels * static_cast<std::uint64_t>(bitDepth > 0 ? bitDepth : 1);
    const auto* passes = interlaced ? kPasses : kWhole;
    const int count = interlaced ? 7 : 1;
    std::uint64_t total = 0;
    for (int pass = 0; pass < count; ++pass) {
        const std::uint32_t* p = passes[pass];
        // An empty pass has no rows and so no filter bytes. Skipping it also keeps the
        // subtractions below from wrapping and `rows` from being a zero divisor.
        if (width <= p[0] || height <= p[2]) {
            continue;
        }
        // Rounds up to count the columns the pass touches: with width 10, the first Adam7 pass
        // takes columns 0 and 8, and (10 - 0 + 8 - 1) / 8 = 2.
        const std::uint64_t columns = (width - p[0] + p[1] - 1) / p[1];
        const std::uint64_t rows = (height - p[2] + p[3] - 1) / p[3];
        // Below 2^32 columns of at most 64 bits: a row fits in 64 bits.
        const std::uint64_t row = 1 + (columns * bits + 7) / 8;
        // Tested by division before the sum is made, since rows * row could itself wrap around.
        if (row > (UINT64_MAX - total) / rows) {
            return UINT64_MAX;
        }
        total += rows * row;
    }
    return total;
}

} // namespace

bool PngRowsCanFit(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                   bool interlaced, std::uint64_t left, std::string& reason) {
    // Deflate makes at most 1,032 bytes of each byte it is given (a run of
    // 258 bytes in two bits).
    constexpr std::uint64_t kDeflateRatio = 1032;
    // Dividing the total avoids the overflow that multiplying `left` could cause. A 100x100 RGB
    // picture of 8 bits needs 100 * 301 = 30100 bytes, and 30100 / 1032 = 29, so 30 bytes left
    // pass and 29 do not.
    if (PngRowBytes(width, height, bitDepth, colorType, interlaced) / kDeflateRatio < left) {
        return true;
    }
    reason = "cut short: the header declares " + std::to_string(width) + "x" +
             std::to_string(height) + " pixels, more than the " + std::to_string(left) +
             " bytes after it can hold";
    return false;
}

bool PngChunksFit(InputSource& input, std::string& reason) {
    const std::int64_t start = InputPosition(input);
    const std::int64_t size = InputSize(input);
    if (start < 0 || size < start) {
        return true;
    }
    // From here on offsets count from the signature, not from the start of the input; `start` is
    // added back for each read.
    const std::uint64_t end = static_cast<std::uint64_t>(size - start);
    // Each chunk: its length (4 bytes), its type (4), its data, its check
    // sum (4). One that lacks the 8 bytes of its header allocates nothing.
    std::uint64_t at = 8;
    bool fits = true;
    // at <= end comes before the subtraction, which would wrap around if it were negative.
    while (fits && !input.failed && at <= end && end - at >= 8) {
        std::uint8_t header[8];
        if (ReadInputAt(input, start + static_cast<std::int64_t>(at), header, sizeof header) !=
            sizeof header) {
            // A short read only ends the walk; if the input failed, the check after the seek
            // reports it.
            break;
        }
        const std::uint64_t length = (static_cast<std::uint64_t>(header[0]) << 24) |
                                     (static_cast<std::uint64_t>(header[1]) << 16) |
                                     (static_cast<std::uint64_t>(header[2]) << 8) | header[3];
        const std::uint64_t after = end - at - 8;
        // The 4 bytes of the check sum must fit too. For a chunk at byte 8 of a 30-byte PNG,
        // `after` is 14, so a length of 10 fits and 11 is refused.
        if (length + 4 > after) {
            reason = "cut short: a chunk at byte " + std::to_string(at) + " declares " +
                     std::to_string(length) + " bytes, more than the " + std::to_string(after) +
                     " bytes after its header";
            fits = false;
        } else if (std::memcmp(header + 4, "IEND", 4) == 0) {
            // IEND has passed the length check by now; bytes that follow it are not looked at.
            break;
        }
        at += 12 + length;
    }
    // The seek is tried even after a refusal, but its failure must not replace the reason already
    // given for a bad chunk.
    if (!SeekInput(input, start) && fits) {
        reason = input.failed ? input.error : "cannot seek in the file";
        return false;
    }
    if (fits && input.failed) {
        reason = input.error;
        return false;
    }
    return fits;
}

ImageFormat FormatOfName(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a directory: "out.d/image" has no extension. Both
    // kinds of slash count on every platform.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return ImageFormat::Unknown;
    }
    return FormatOfWord(path.substr(dot + 1));
}

ImageFormat FormatOfWord(const std::string& word) {
    const std::string extension = Lower(word);
    // The spellings come from ExtensionOf, so a new format needs an entry in this list as well as
    // a case there.
    for (ImageFormat format : {ImageFormat::Png, ImageFormat::Pam, ImageFormat::Ppm,
                               ImageFormat::Pgm, ImageFormat::Pbm, ImageFormat::Xpm}) {
        if (extension == ExtensionOf(format)) {
            return format;
        }
    }
    return ImageFormat::Unknown;
}

const char* ExtensionOf(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Pam:
        return "pam";
    case ImageFormat::Ppm:
        return "ppm";
    case ImageFormat::Pgm:
        return "pgm";
    case ImageFormat::Pbm:
        return "pbm";
    case ImageFormat::Xpm:
        return "xpm";
    case ImageFormat::Unknown:
        break;
    }
    return "";
}

ImageFormat SniffImage(InputSource& input, std::string& reason) {
    unsigned char magic[8] = {};
    const std::size_t got = ReadInputBytes(input, magic, sizeof magic);
    // Checked before the byte count, so that a read error is not reported as an empty file.
    if (input.failed) {
        reason = input.error;
        return ImageFormat::Unknown;
    }
    if (!SeekInput(input, 0)) {
        reason = "cannot seek in the file";
        return ImageFormat::Unknown;
    }
    if (got == 0) {
        reason = kEmptyFile;
        return ImageFormat::Unknown;
    }
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (got == sizeof magic && std::memcmp(magic, kPngSignature, sizeof magic) == 0) {
        return ImageFormat::Png;
    }
    if (got >= 2 && magic[0] == 'P') {
        // P4 to P7 all come back as Pam because one reader, ReadNetpbm, takes them all; the result
        // does not say which kind the file is.
        if (magic[1] >= '4' && magic[1] <= '7') {
            return ImageFormat::Pam;
        }
        if (magic[1] >= '1' && magic[1] <= '3') {
            reason = "plain (text) PBM, PGM and PPM files are not supported";
            return ImageFormat::Unknown;
        }
    }
    reason = "not a PNG, PAM, PPM, PGM or PBM file";
    return ImageFormat::Unknown;
}

bool ReadImage(InputSource& input, Picture& picture, std::string& reason) {
    switch (SniffImage(input, reason)) {
    case ImageFormat::Png:
        return ReadPng(input, picture, reason);
    case ImageFormat::Pam:
        return ReadNetpbm(input, picture, reason);
    default:
        // SniffImage has already set `reason` for whatever ends here.
        return false;
    }
}

bool ReadImage(std::FILE* file, Picture& picture, std::string& reason) {
    InputSource input;
    InputFromFile(file, input);
    return ReadImage(input, picture, reason);
}

RowStream::~RowStream() {
    // Frees the PNG state also when writing stops halfway, as when WriteImage returns early.
    // FreePngRows must accept a stream that has none, since BeginRows calls it on new streams too.
    FreePngRows(*this);
}

bool BeginRows(RowStream& stream, std::FILE* file, ImageFormat format, const Picture& layout,
               std::string& reason) {
    FreePngRows(stream);
    stream.file = file;
    stream.format = format;
    // Copied field by field to leave the pixels out: WriteImage passes a full picture as the
    // layout.
    stream.layout.width = layout.width;
    stream.layout.height = layout.height;
    stream.layout.form = layout.form;
    stream.layout.palette = layout.palette;
    stream.layout.hasAlpha = layout.hasAlpha;
    stream.layout.bilevel = layout.bilevel;
    stream.rowsWritten = 0;
    FullPalette(layout, stream.colours);
    if (file == nullptr && format == ImageFormat::Unknown) {
        return true; // rows counted and dropped
    }
    // A PNG stream without a file is let through, and BeginPngRows decides what to do with it.
    if (file == nullptr && format != ImageFormat::Png) {
        reason = "no file to write";
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(layout.width);
    switch (format) {
    case ImageFormat::Png:
        return BeginPngRows(stream, reason);
    case ImageFormat::Pam:
    case ImageFormat::Ppm: {
        const bool alpha = format == ImageFormat::Pam && layout.hasAlpha;
        try {
            // The extra byte takes the fourth byte RowToRgb stores for the last pixel: two RGB
            // pixels write bytes 0 to 3 and 3 to 6, which needs 2 * 3 + 1 = 7. Sizing comes before
            // the header, so running out of memory writes nothing.
            stream.row.resize(width * (alpha ? 4 : 3) + 1);
        } catch (const std::bad_alloc&) {
            reason = "out of memory";
            return false;
        }
        const std::string size = std::to_string(layout.width);
        const std::string header =
            format == ImageFormat::Ppm
                ? "P6\n" + size + " " + std::to_string(layout.height) + "\n255\n"
                : "P7\nWIDTH " + size + "\nHEIGHT " + std::to_string(layout.height) + "\nDEPTH " +
                      (alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " +
                      (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
        return WriteAll(file, header.data(), header.size(), reason);
    }
    default:
        reason = "cannot write this format";
        return false;
    }
}

bool WriteRow(RowStream& stream, const std::uint8_t* row, std::string& reason) {
    if (stream.rowsWritten >= stream.layout.height) {
        reason = "more rows than the image has";
        return false;
    }
    // Counted before the write, so a row that fails to be written still counts.
    ++stream.rowsWritten;
    if (stream.format == ImageFormat::Png) {
        return WritePngRow(stream, row, reason);
    }
    if (stream.format == ImageFormat::Unknown) {
        return true;
    }
    // Must be worked out as in BeginRows, which sized the row buffer and wrote the header's depth
    // by the same rule.
    const bool alpha = stream.format == ImageFormat::Pam && stream.layout.hasAlpha;
    const std::size_t width = static_cast<std::size_t>(stream.layout.width);
    const std::size_t rowBytes = width * (alpha ? 4 : 3);
    if ((stream.layout.form == PixelForm::Rgb && !alpha) ||
        (stream.layout.form == PixelForm::Rgba && alpha)) {
        // The row's bytes are the raster's as they stand.
        return WriteAll(stream.file, row, rowBytes, reason);
    }
    // Reached by indexed rows, by RGBA rows that lose their alpha, and by RGB rows that gain an
    // opaque one.
    RowToRgb(stream, row, alpha, stream.row.data());
    return WriteAll(stream.file, stream.row.data(), rowBytes, reason);
}

bool EndRows(RowStream& stream, std::string& reason) {
    if (stream.rowsWritten != stream.layout.height) {
        reason = "the image ended after " + std::to_string(stream.rowsWritten) + " of " +
                 std::to_string(stream.layout.height) + " rows";
        return false;
    }
    // PAM and PPM have no trailer, so a full row count is enough; a PNG is finished only after
    // that count is right.
    return stream.format != ImageFormat::Png || EndPngRows(stream, reason);
}

bool WriteImage(std::FILE* file, ImageFormat format, const Picture& picture, std::string& reason) {
    RowStream stream;
    if (!BeginRows(stream, file, format, picture, reason)) {
        return false;
    }
    for (std::int32_t y = 0; y < picture.height; ++y) {
        if (!WriteRow(stream, PictureRow(picture, y), reason)) {
            return false;
        }
    }
    return EndRows(stream, reason);
}

bool WritePng(std::FILE* file, const Picture& picture, std::string& reason) {
    return WriteImage(file, ImageFormat::Png, picture, reason);
}
