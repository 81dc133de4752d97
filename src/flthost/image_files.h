// Reading and writing the image files on the far side of the module: PNG,
// PAM, PPM, PGM and PBM.
#ifndef FLTHOST_IMAGE_FILES_H
#define FLTHOST_IMAGE_FILES_H

#include "flthost/input_source.h"
#include "flthost/picture.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum class ImageFormat { Unknown, Png, Pam, Ppm, Pgm, Pbm, Xpm };

// The format that a file name's extension names (case does not matter).
ImageFormat FormatOfName(const std::string& path);

// The format a --format value names ("png", "pam", ...; case does not matter).
ImageFormat FormatOfWord(const std::string& word);

// The extension of a format, without the dot.
const char* ExtensionOf(ImageFormat format);

// Whether this flthost was built with PNG support.
bool PngSupported();

// What the first bytes of an input hold: Png, Pam (any of the binary netpbm
// forms P4 to P7), or Unknown with `reason` set. The input is left at its
// start.
ImageFormat SniffImage(InputSource& input, std::string& reason);

// Reads a PNG, PAM, PPM (P6), PGM (P5) or PBM (P4) picture from the start of
// `input`, telling the format from its first bytes. On failure `reason` says
// why, in a few words.
bool ReadImage(InputSource& input, Picture& picture, std::string& reason);
bool ReadImage(std::FILE* file, Picture& picture, std::string& reason);

// The raster of a PAM, PPM, PGM or PBM file, read a row at a time where the
// rows are wanted, so that no picture is held.
struct RasterHeader {
    char kind = 0; // '4' to '7'
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::int32_t maxval = 0;
};
struct NetpbmRaster {
    InputSource* input = nullptr;
    RasterHeader header;
    // The picture the raster makes, without pixels: its size, form, palette
    // and flags.
    Picture layout;
    std::int64_t rasterStart = 0; // the offset of the first row
    std::size_t rowBytes = 0;     // of a row in the file
    // Rows as the file holds them, read several at a time: rawRows rows
    // from rawFirst on.
    std::vector<std::uint8_t> raw;
    std::int32_t rawFirst = 0;
    std::int32_t rawRows = 0;
    PixelBuffer row; // the last row converted, in the layout's form
    std::int32_t rowInBuffer = -1;
    std::int32_t nextRow = 0; // the row the input's position is at
};

// Reads the header from the start of `input`, which must outlive the raster.
bool OpenNetpbmRaster(InputSource& input, NetpbmRaster& raster, std::string& reason);

// Row y (from the top) in the layout's form, or null with `reason` set.
const std::uint8_t* ReadRasterRow(NetpbmRaster& raster, std::int32_t y, std::string& reason);

// Writes a picture a row at a time, top row first, as PNG, PAM or PPM,
// holding no more than a row. PAM keeps the alpha channel of a picture that
// has one; PPM drops it.
struct PngRowWriter;
struct RowStream {
    std::FILE* file = nullptr;
    ImageFormat format = ImageFormat::Unknown;
    Picture layout;            // without pixels
    PaletteEntry colours[256]; // an indexed picture's, as FullPalette gives them
    PixelBuffer row;           // a row converted for the file
    std::int32_t rowsWritten = 0;
    PngRowWriter* png = nullptr;
    RowStream() = default;
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;
    ~RowStream();
};

// Starts the file for `layout` (its pixels are not used). A stream of no
// file and ImageFormat::Unknown takes the rows and keeps none: check reads
// an image through it.
bool BeginRows(RowStream& stream, std::FILE* file, ImageFormat format, const Picture& layout,
               std::string& reason);
// The next row, in the layout's form.
bool WriteRow(RowStream& stream, const std::uint8_t* row, std::string& reason);
// Ends the file once every row is written.
bool EndRows(RowStream& stream, std::string& reason);

// Writes the whole picture in `format` (Png, Pam or Ppm).
bool WriteImage(std::FILE* file, ImageFormat format, const Picture& picture, std::string& reason);

// The formats, one by one.
bool ReadNetpbm(InputSource& input, Picture& picture, std::string& reason);
bool ReadPng(InputSource& input, Picture& picture, std::string& reason);
bool WritePng(std::FILE* file, const Picture& picture, std::string& reason);

// The PNG side of a row stream (png_format.cpp).
bool BeginPngRows(RowStream& stream, std::string& reason);
bool WritePngRow(RowStream& stream, const std::uint8_t* row, std::string& reason);
bool EndPngRows(RowStream& stream, std::string& reason);
void FreePngRows(RowStream& stream);

// Whether the rows a PNG header declares can be in the `left` bytes of the
// file that follow it, at the best that deflate compresses; false with
// `reason` saying the file is cut short when they cannot. Both PNG readers
// ask before they size anything for the picture.
bool PngRowsCanFit(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                   bool interlaced, std::uint64_t left, std::string& reason);

// Whether every chunk of the PNG that starts at the input's position (its
// signature), up to IEND, lies inside the file: a chunk whose length says
// more than the bytes that remain is refused, with `reason` saying the file
// is cut short, before a decoder reads its header and sizes a buffer by it.
// The position is where it was after. Both PNG readers ask first; an input
// whose size is unknown passes.
bool PngChunksFit(InputSource& input, std::string& reason);

// The text of a PNG support failure when it is not built in.
extern const char* const kNoPngSupport;

#endif
