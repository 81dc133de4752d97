// PNG files through libpng.
#include "flthost/image_files.h"

#include "flthost/png_library.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// What a libpng error handler leaves for the code that set the jump.
struct PngErrors {
    char message[200];
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    PngErrors* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
    std::abort(); // png_longjmp does not return; its pointer does not say so
}

void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The largest buffer libpng may size for one chunk. The chunks read into
// memory are PLTE (768 bytes) and tRNS (256); the rows of IDAT stream
// through a buffer of their own.
constexpr png_alloc_size_t kChunkBytes = png_alloc_size_t{1} << 16;

// Makes room in the picture for rows 0 to rows - 1 of `rowBytes` each, with
// capacity for `reserve` bytes at least, and never for more than all
// `height` rows. False when memory runs out.
bool HoldRows(Picture& picture, std::size_t rows, std::size_t rowBytes, std::size_t reserve) {
    const std::size_t full = static_cast<std::size_t>(picture.height) * rowBytes;
    const std::size_t needed = rows * rowBytes;
    try {
        if (needed > picture.pixels.capacity()) {
            std::size_t capacity = picture.pixels.capacity() * 2;
            capacity = capacity > reserve ? capacity : reserve;
            capacity = capacity > needed ? capacity : needed;
            picture.pixels.reserve(capacity < full ? capacity : full);
        }
        picture.pixels.resize(needed);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Everything the reader changes after its jump point lives here, outside the
// frame that calls setjmp.
struct PngReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    InputSource* input = nullptr;
    std::int64_t start = -1; // the position of the signature
    Picture* picture = nullptr;
    std::string reason;
};

bool ReadPngImage(PngReading* reading) {
    png_structp png = reading->png;
    png_infop info = reading->info;
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (width > 0x7fffffffu || height > 0x7fffffffu) {
        reading->reason = "the image is too large";
        return false;
    }
    Picture& picture = *reading->picture;
    picture.palette.clear();
    picture.hasAlpha = false;
    picture.bilevel = false;
    PixelForm form = PixelForm::Rgb;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // A palette image keeps its indices and its palette.
        form = PixelForm::Indexed;
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (hasTrns) {
            png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        }
        for (int i = 0; i < count; ++i) {
            const std::uint8_t alpha = i < alphaCount ? alphas[i] : 255;
            picture.palette.push_back({colours[i].red, colours[i].green, colours[i].blue, alpha});
            picture.hasAlpha = picture.hasAlpha || alpha != 255;
        }
        if (bitDepth < 8) {
            png_set_packing(png);
        }
    } else if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth == 1) {
        // Black and white: a two-entry palette, index 1 white.
        form = PixelForm::Indexed;
        picture.bilevel = true;
        picture.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
        if (hasTrns) {
            png_color_16p transparent = nullptr;
            png_get_tRNS(png, info, nullptr, nullptr, &transparent);
            if (transparent != nullptr) {
                picture.palette[transparent->gray & 1].byAlpha = 0;
                picture.hasAlpha = true;
            }
        }
        png_set_packing(png);
    } else {
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        picture.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
        form = picture.hasAlpha ? PixelForm::Rgba : PixelForm::Rgb;
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<std::size_t>(width) * BytesPerPixel(form)) {
        reading->reason = "unexpected PNG layout";
        return false;
    }
    // The header's width and height are only claims. The rows they declare
    // must fit in what the rest of the file can hold at deflate's best, and
    // the picture grows as the rows arrive: it never runs ahead of the data
    // by more than the few rows of an interlaced image's first pass.
    // What follows the signature and the IHDR chunk (length, type, 13 bytes
    // of values, check sum), as the imaging component's reader counts it.
    const std::int64_t size = InputSize(*reading->input);
    const std::int64_t rows = reading->start + 8 + 25;
    const std::uint64_t left =
        reading->start >= 0 && size > rows ? static_cast<std::uint64_t>(size - rows) : 0;
    if (!PngRowsCanFit(width, height, bitDepth, colorType, interlace == PNG_INTERLACE_ADAM7, left,
                       reading->reason)) {
        return false;
    }
    picture.pixels.clear();
    picture.pixels.shrink_to_fit();
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    picture.form = form;
    if (rowBytes != 0 && static_cast<std::size_t>(height) > SIZE_MAX / rowBytes) {
        reading->reason = "the image is too large for memory";
        return false;
    }
    // Room at the start for the rows of a file that is compressed as most
    // are; rows beyond it double the room as they come.
    const std::size_t reserve = left < (SIZE_MAX - (std::size_t{1} << 16)) / 32
                                    ? (std::size_t{1} << 16) + 32 * left
                                    : SIZE_MAX;
    std::size_t rowsHeld = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::int32_t y = 0; y < picture.height; ++y) {
            if (static_cast<std::size_t>(y) == rowsHeld) {
                if (!HoldRows(picture, rowsHeld + 1, rowBytes, reserve)) {
                    reading->reason = "the image is too large for memory";
                    return false;
                }
                ++rowsHeld;
            }
            png_read_row(png, PictureRow(picture, y), nullptr);
        }
    }
    png_read_end(png, nullptr);
    if (form == PixelForm::Indexed) {
        // Indices beyond the palette show black, as in the XPM the module writes.
        std::size_t largest = 0;
        for (std::uint8_t index : picture.pixels) {
            largest = index > largest ? index : largest;
        }
        while (picture.palette.size() <= largest) {
            picture.palette.push_back({0, 0, 0, 255});
        }
    }
    return true;
}

// Reads the input for libpng.
void ReadFromInput(png_structp png, png_bytep data, png_size_t length) {
    InputSource* input = static_cast<InputSource*>(png_get_io_ptr(png));
    if (ReadInputBytes(*input, data, length) != length) {
        png_error(png, input->failed ? input->error.c_str() : "the file ends early");
    }
}

// Writes libpng's output to the stream's file.
void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
    std::FILE* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) {
        png_error(png, "cannot write the file");
    }
}

void FlushFile(png_structp /*png*/) {}

} // namespace

bool PngSupported() {
    return true;
}

bool ReadPng(InputSource& input, Picture& picture, std::string& reason) {
    if (!LoadPngLibrary(reason) || !PngChunksFit(input, reason)) {
        return false;
    }
    PngErrors errors{};
    PngReading reading;
    reading.input = &input;
    reading.start = InputPosition(input);
    reading.picture = &picture;
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
    if (reading.png == nullptr) {
        reason = "out of memory";
        return false;
    }
    reading.info = png_create_info_struct(reading.png);
    if (reading.info == nullptr) {
        png_destroy_read_struct(&reading.png, nullptr, nullptr);
        reason = "out of memory";
        return false;
    }
    png_set_read_fn(reading.png, &input, ReadFromInput);
    // Every chunk was checked to lie inside the file. libpng is also given
    // kChunkBytes as the bound of a chunk's buffer, and skips every chunk
    // the picture does not use (all but IHDR, PLTE, tRNS, IDAT and IEND)
    // without reading it into memory.
    png_set_chunk_malloc_max(reading.png, kChunkBytes);
    png_set_keep_unknown_chunks(reading.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    const bool ok = ReadPngImage(&reading);
    png_destroy_read_struct(&reading.png, &reading.info, nullptr);
    if (!ok) {
        reason = !reading.reason.empty() ? reading.reason
                                         : std::string("damaged PNG: ") + errors.message;
        // The rows that came before the failure go.
        picture = Picture();
    }
    return ok;
}

// The writer of a row stream; everything the writer changes after a jump
// point lives here, outside the frames that call setjmp.
struct PngRowWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngErrors errors{};
    std::size_t paletteSize = 0; // indexed: the indices the palette holds
};

namespace {

bool PngFailed(RowStream& stream, std::string& reason) {
    reason = std::string("cannot write the PNG: ") + stream.png->errors.message;
    FreePngRows(stream);
    return false;
}

// Writes the header. False when libpng failed (after its jump).
bool WritePngHeader(PngRowWriter* writer, const Picture& layout) {
    png_structp png = writer->png;
    png_infop info = writer->info;
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const png_uint_32 width = static_cast<png_uint_32>(layout.width);
    const png_uint_32 height = static_cast<png_uint_32>(layout.height);
    if (layout.form == PixelForm::Indexed) {
        const std::size_t count = layout.palette.size() < 256 ? layout.palette.size() : 256;
        const int bitDepth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
        png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color colours[256];
        png_byte alphas[256];
        int alphaCount = 0;
        for (std::size_t i = 0; i < count; ++i) {
            colours[i].red = layout.palette[i].byRed;
            colours[i].green = layout.palette[i].byGreen;
            colours[i].blue = layout.palette[i].byBlue;
            alphas[i] = layout.hasAlpha ? layout.palette[i].byAlpha : 255;
            if (alphas[i] != 255) {
                alphaCount = static_cast<int>(i) + 1;
            }
        }
        png_set_PLTE(png, info, colours, static_cast<int>(count));
        if (alphaCount > 0) {
            png_set_tRNS(png, info, alphas, alphaCount, nullptr);
        }
        png_write_info(png, info);
        if (bitDepth < 8) {
            png_set_packing(png);
        }
        writer->paletteSize = count;
    } else {
        png_set_IHDR(png, info, width, height, 8,
                     layout.form == PixelForm::Rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
    }
    return true;
}

bool WritePngRowData(PngRowWriter* writer, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(writer->png))) {
        return false;
    }
    png_write_row(writer->png, row);
    return true;
}

bool WritePngEnd(PngRowWriter* writer) {
    if (setjmp(png_jmpbuf(writer->png))) {
        return false;
    }
    png_write_end(writer->png, nullptr);
    return true;
}

} // namespace

bool BeginPngRows(RowStream& stream, std::string& reason) {
    FreePngRows(stream);
    if (!LoadPngLibrary(reason)) {
        return false;
    }
    if (stream.file == nullptr) {
        reason = "no file to write";
        return false;
    }
    stream.png = new (std::nothrow) PngRowWriter;
    if (stream.png == nullptr) {
        reason = "out of memory";
        return false;
    }
    PngRowWriter* writer = stream.png;
    writer->png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer->errors, OnPngError, OnPngWarning);
    writer->info = writer->png != nullptr ? png_create_info_struct(writer->png) : nullptr;
    if (writer->info == nullptr) {
        FreePngRows(stream);
        reason = "out of memory";
        return false;
    }
    png_set_write_fn(writer->png, stream.file, WriteToFile, FlushFile);
    if (!WritePngHeader(writer, stream.layout)) {
        return PngFailed(stream, reason);
    }
    return true;
}

bool WritePngRow(RowStream& stream, const std::uint8_t* row, std::string& reason) {
    if (stream.png == nullptr) {
        reason = "the PNG is not started";
        return false;
    }
    if (stream.layout.form == PixelForm::Indexed) {
        // A palette PNG holds only the indices its palette has.
        const std::size_t width = static_cast<std::size_t>(stream.layout.width);
        for (std::size_t x = 0; x < width; ++x) {
            if (row[x] >= stream.png->paletteSize) {
                reason = "colour index " + std::to_string(row[x]) + " lies beyond the palette of " +
                         std::to_string(stream.png->paletteSize) + " colours";
                FreePngRows(stream);
                return false;
            }
        }
    }
    return WritePngRowData(stream.png, row) || PngFailed(stream, reason);
}

bool EndPngRows(RowStream& stream, std::string& reason) {
    if (stream.png == nullptr) {
        reason = "the PNG is not started";
        return false;
    }
    if (!WritePngEnd(stream.png)) {
        return PngFailed(stream, reason);
    }
    FreePngRows(stream);
    return true;
}

void FreePngRows(RowStream& stream) {
    if (stream.png == nullptr) {
        return;
    }
    if (stream.png->png != nullptr) {
        png_destroy_write_struct(&stream.png->png, &stream.png->info);
    }
    delete stream.png;
    stream.png = nullptr;
}
