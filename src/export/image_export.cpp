#include "export/image_export.h"

#include "export/export_colors.h"
#include "export/export_record.h"
#include "export/export_rows.h"
#include "export/xpm_preamble.h"
#include "export/xpm_text_lines.h"
#include "platform/checked_arith.h"
#include "platform/heap.h"

#include <cstring>

namespace xpmflt {

// The clip's palette is read as 3 bytes an entry.
static_assert(sizeof(tagRGBTRIPLE) == 3, "palette entries are blue, green and red bytes");

namespace {

// One export: where its rows come from, its colours, and the buffers of its
// two passes, freed together whatever happened.
struct EXPORTWRITER {
    FLTCLIPDATA* pClip;
    const EXPORTBUFFEREDIMAGE* pBuffered; // null: the clip's rows are the image
    XPMEXPORTDATA* pColors;               // the colour registry, for this export only
    EXPORTROWFORMAT ExportRowFormat;      // how the image rows' pixels turn into colours
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::int32_t nImageRowBytes;     // bytes of a buffered image row
    std::uint8_t* pClipRow;          // the clip's row: the image's, or its mask's
    std::uint8_t* pImageBlock;       // rows of the temporary file, a block at a time
    EXPORTROWREADER ExportRowReader; // where the pass is in the temporary file
    char* pLine;                     // a pixel-row line
    std::int32_t nLineBytes;         // capacity of pLine
    bool bTransparent;               // some mask byte is 0: the file has "None"
    char szNoneCode[16];             // the code of "None", nCharsPerPixel characters
};

// Checks the sizes that the buffers are sized from and allocates the rows.
// A negative size, or a width whose row, or whose line at one character a
// pixel, does not fit in 32 bits, cannot be exported: the values line would
// carry a negative size. A mask has one byte a pixel and covers the buffered
// image pixel for pixel, or it cannot be merged with it: the rows read from
// the file have the image's size. 0 or a host error number.
std::int32_t StartRows(EXPORTWRITER* writer) {
    FLTCLIPDATA* clip = writer->pClip;
    const EXPORTBUFFEREDIMAGE* buffered = writer->pBuffered;
    const std::int32_t width = clip->GetWidth();
    const std::int32_t height = clip->GetHeight();
    const std::int32_t clipBits = clip->GetBitsPerPixel();
    if (buffered != nullptr) {
        if (clipBits != 8 || width != buffered->nWidth || height != buffered->nHeight) {
            return FLTERR_UNSUPPORTED;
        }
        writer->ExportRowFormat = {buffered->nBitsPerPixel, buffered->pPalette,
                                   buffered->nPaletteColors};
    } else {
        writer->ExportRowFormat = {clipBits,
                                   reinterpret_cast<const std::uint8_t*>(clip->GetRGBPalette()),
                                   clip->GetClrUsed()};
    }
    std::int32_t clipRowBytes = 0;
    std::int32_t imageRowBytes = 0;
    std::int32_t lineBytes = 0;
    if (width < 0 || height < 0 || !CheckedRowBytes(clipBits, width, &clipRowBytes) ||
        !CheckedRowBytes(writer->ExportRowFormat.nBitsPerPixel, width, &imageRowBytes) ||
        !CheckedMulAdd(width, 1, 10, &lineBytes)) {
        return FLTERR_UNSUPPORTED;
    }
    const std::int32_t bits = writer->ExportRowFormat.nBitsPerPixel;
    if (bits != 1 && bits != 8 && bits != 24) {
        return FLTERR_UNSUPPORTED;
    }
    writer->nWidth = width;
    writer->nHeight = height;
    writer->nImageRowBytes = imageRowBytes;
    writer->pClipRow = AllocateImageRow(clipRowBytes);
    if (writer->pClipRow == nullptr) {
        return FLTERR_MEMORY;
    }
    if (buffered != nullptr) {
        // A block of rows: at most EXPORT_FILE_BLOCK_BYTES, or one row.
        writer->pImageBlock = AllocateImageRow(static_cast<std::int32_t>(
            std::int64_t{RowsPerFileBlock(imageRowBytes)} * imageRowBytes));
        if (writer->pImageBlock == nullptr) {
            return FLTERR_MEMORY;
        }
    }
    return 0;
}

// Starts a pass over the rows at the top row.
void StartPass(EXPORTWRITER* writer) {
    if (writer->pBuffered != nullptr) {
        writer->ExportRowReader =
            StartBufferedRows(writer->pBuffered, writer->pImageBlock, writer->nImageRowBytes);
    }
}

// Row `i` of a pass, counted from the top: the image row, and the mask row
// or null. The clip's row is fetched first, then the buffered image's is read.
// 0; the error of the fetch; or FLTERR_IO when the temporary file ends early.
std::int32_t NextRow(EXPORTWRITER* writer, std::int32_t i, const std::uint8_t** image,
                     const std::uint8_t** mask) {
    const std::int32_t error =
        FetchHostRow(writer->pClip, writer->pClipRow, writer->nHeight - 1 - i, writer->nWidth);
    if (error != 0) {
        return error;
    }
    if (writer->pBuffered == nullptr) {
        *image = writer->pClipRow;
        *mask = nullptr;
        return 0;
    }
    *image = NextBufferedRow(writer->pBuffered, &writer->ExportRowReader);
    *mask = writer->pClipRow;
    return *image != nullptr ? 0 : FLTERR_IO;
}

// The first pass: registers the colours of the pixels that the mask keeps.
// A 1-bit image's are black and white, and its rows need not be read; with
// a mask it is taken to have transparent pixels.
std::int32_t RegisterColors(EXPORTWRITER* writer) {
    if (writer->ExportRowFormat.nBitsPerPixel == 1) {
        writer->bTransparent = writer->pBuffered != nullptr;
        return RegisterBlackAndWhite(writer->pColors);
    }
    StartPass(writer);
    for (std::int32_t i = 0; i < writer->nHeight; ++i) {
        const std::uint8_t* image = nullptr;
        const std::uint8_t* mask = nullptr;
        std::int32_t error = NextRow(writer, i, &image, &mask);
        if (error == 0) {
            error = RegisterRowColors(writer->pColors, writer->ExportRowFormat, image, mask,
                                      writer->nWidth, &writer->bTransparent);
        }
        if (error != 0) {
            return error;
        }
    }
    return 0;
}

std::int32_t WriteNoneLine(FLTCLIPDATA* clip, const char* noneCode, std::int32_t chars) {
    char line[16 + 16];
    line[0] = '"';
    std::memcpy(line + 1, noneCode, static_cast<std::size_t>(chars));
    std::memcpy(line + 1 + chars, " c None\",\n", 10);
    return WriteOutput(clip, line, chars + 11);
}

// The lines before the pixels: the preamble, the values and the colours,
// "None" last. The codes' length follows from the colours, "None" counted.
std::int32_t WriteHeaderLines(EXPORTWRITER* writer) {
    XPMEXPORTDATA* colors = writer->pColors;
    if (writer->bTransparent) {
        ++colors->nColors;
    }
    colors->nCharsPerPixel = CharsPerPixel(colors->nColors);
    // "None" has the code of the last digit repeated, which no colour gets.
    std::memset(writer->szNoneCode, PixelCodeAlphabet[91],
                static_cast<std::size_t>(colors->nCharsPerPixel));
    if (!CheckedMulAdd(writer->nWidth, colors->nCharsPerPixel, 10, &writer->nLineBytes)) {
        return FLTERR_UNSUPPORTED;
    }
    std::int32_t error = WriteXpmPreamble(writer->pClip);
    if (error == 0) {
        error = WriteValuesLine(writer->pClip, writer->nWidth, writer->nHeight, colors);
    }
    if (error == 0) {
        error = WriteColorLines(colors, writer->pClip);
    }
    if (error == 0 && writer->bTransparent) {
        error = WriteNoneLine(writer->pClip, writer->szNoneCode, colors->nCharsPerPixel);
    }
    return error;
}

// The second pass: the pixel-row lines, masked pixels with the code of
// "None".
std::int32_t WriteRowLines(EXPORTWRITER* writer) {
    writer->pLine = reinterpret_cast<char*>(AllocateBuffer(writer->nLineBytes));
    if (writer->pLine == nullptr) {
        return FLTERR_MEMORY;
    }
    const char* noneCode = writer->pBuffered != nullptr ? writer->szNoneCode : nullptr;
    StartPass(writer);
    for (std::int32_t i = 0; i < writer->nHeight; ++i) {
        const std::uint8_t* image = nullptr;
        const std::uint8_t* mask = nullptr;
        std::int32_t error = NextRow(writer, i, &image, &mask);
        if (error == 0) {
            error = WriteRowLine(writer->pColors, writer->pClip, writer->ExportRowFormat, image,
                                 mask, writer->nWidth, noneCode, writer->pLine, writer->nLineBytes);
        }
        if (error != 0) {
            return error;
        }
    }
    return 0;
}

std::int32_t WriteXpmFile(EXPORTWRITER* writer) {
    std::int32_t error = StartRows(writer);
    if (error != 0) {
        return error;
    }
    // The registry is too large for the stack.
    writer->pColors = HeapNew<XPMEXPORTDATA>();
    if (writer->pColors == nullptr) {
        return FLTERR_MEMORY;
    }
    error = RegisterColors(writer);
    if (error == 0) {
        error = WriteHeaderLines(writer);
    }
    if (error == 0) {
        error = WriteRowLines(writer);
    }
    return error != 0 ? error : WriteClosingLine(writer->pClip);
}

} // namespace

std::int32_t ExportImage(FLTCLIPDATA* clip, const EXPORTBUFFEREDIMAGE* buffered) {
    EXPORTWRITER writer = {};
    writer.pClip = clip;
    writer.pBuffered = buffered;
    const std::int32_t result = WriteXpmFile(&writer);
    HeapFree(writer.pLine);
    HeapFree(writer.pImageBlock);
    HeapFree(writer.pClipRow);
    if (writer.pColors != nullptr) {
        FreeExportColors(writer.pColors);
        HeapFree(writer.pColors);
    }
    return result;
}

} // namespace xpmflt
