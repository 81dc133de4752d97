#include "export/masked_export.h"

#include "export/export_colors.h"
#include "export/export_record.h"
#include "export/export_rows.h"
#include "export/image_buffering.h"
#include "export/xpm_preamble.h"
#include "export/xpm_text_lines.h"
#include "platform/checked_arith.h"
#include "platform/heap.h"

#include <cstring>

namespace xpmflt {

namespace {

// The buffers of one pass; freed together whatever happened.
struct MASKEDBUFFERS {
    std::uint8_t* pMaskRow;
    std::uint8_t* pImageBlock; // rows of the temporary file, a block at a time
    char* pLine;
};

// The image rows of the temporary file, read a block of rows at a time.
struct IMAGEROWREADER {
    std::uint8_t* pBlock;
    std::int32_t nRowBytes;
    std::int32_t nBlockRows; // rows a block holds
    std::int32_t nRowsRead;  // rows of the current block that the file delivered
    std::int32_t nNext;      // the next row of the block to hand out
    bool bShort;             // the file ended within the current block
};

IMAGEROWREADER StartImageRows(XPMEXPORTDATA* record, std::uint8_t* block, std::int32_t rowBytes) {
    std::rewind(record->pTempFile);
    return IMAGEROWREADER{block, rowBytes, RowsPerFileBlock(rowBytes), 0, 0, false};
}

// The next image row from the temporary file, or null (FLTERR_IO) when the
// file ends before the row does: the first pass wrote every row whole.
const std::uint8_t* NextImageRow(XPMEXPORTDATA* record, IMAGEROWREADER* reader) {
    if (reader->nNext == reader->nRowsRead) {
        if (reader->bShort) {
            return nullptr;
        }
        // A block holds at most EXPORT_FILE_BLOCK_BYTES, or one row.
        const std::size_t wanted = static_cast<std::size_t>(reader->nBlockRows) *
                                   static_cast<std::size_t>(reader->nRowBytes);
        const std::size_t got = std::fread(reader->pBlock, 1, wanted, record->pTempFile);
        reader->bShort = got < wanted;
        reader->nRowsRead = reader->nRowBytes > 0
                                ? static_cast<std::int32_t>(got / reader->nRowBytes)
                                : reader->nBlockRows;
        reader->nNext = 0;
        if (reader->nRowsRead == 0) {
            return nullptr;
        }
    }
    return reader->pBlock + static_cast<std::size_t>(reader->nNext++) * reader->nRowBytes;
}

std::int32_t RegisterMaskedColors(XPMEXPORTDATA* record, FLTCLIPDATA* clip,
                                  const EXPORTROWFORMAT& format, const MASKEDBUFFERS& buffers,
                                  std::int32_t imageBytes, bool* transparent) {
    IMAGEROWREADER reader = StartImageRows(record, buffers.pImageBlock, imageBytes);
    const std::int32_t width = clip->GetWidth();
    const std::int32_t height = clip->GetHeight();
    switch (format.nBitsPerPixel) {
    case 1: {
        // A 1-bit image is taken to have transparent pixels; its rows need
        // not be read.
        *transparent = true;
        return RegisterBlackAndWhite(record);
    }
    case 8:
    case 24:
        for (std::int32_t i = 0; i < height; ++i) {
            std::int32_t error = FetchHostRow(clip, buffers.pMaskRow, height - 1 - i, width);
            if (error != 0) {
                return error;
            }
            const std::uint8_t* imageRow = NextImageRow(record, &reader);
            if (imageRow == nullptr) {
                return FLTERR_IO;
            }
            error =
                RegisterRowColors(record, format, imageRow, buffers.pMaskRow, width, transparent);
            if (error != 0) {
                return error;
            }
        }
        return 0;
    default:
        return FLTERR_UNSUPPORTED;
    }
}

std::int32_t WriteNoneLine(FLTCLIPDATA* clip, const char* noneCode, std::int32_t chars) {
    char line[16 + 16];
    line[0] = '"';
    std::memcpy(line + 1, noneCode, static_cast<std::size_t>(chars));
    std::memcpy(line + 1 + chars, " c None\",\n", 10);
    return WriteOutput(clip, line, chars + 11);
}

std::int32_t WriteMaskedImage(XPMEXPORTDATA* record, FLTCLIPDATA* clip, MASKEDBUFFERS* buffers) {
    if (record == nullptr || record->pTempFile == nullptr) {
        return FLTERR_UNSUPPORTED;
    }
    // Mask rows hold one byte a pixel.
    if (clip->GetBitsPerPixel() != 8) {
        return FLTERR_UNSUPPORTED;
    }
    const std::int32_t width = clip->GetWidth();
    const std::int32_t height = clip->GetHeight();
    // The mask covers the buffered image pixel for pixel, or it cannot be
    // merged with it: the rows read from the file have the image's size.
    if (width != record->nWidth || height != record->nHeight) {
        return FLTERR_UNSUPPORTED;
    }
    // The buffers are sized from the width, as in the single-image export.
    std::int32_t maskBytes = 0;
    std::int32_t imageBytes = 0;
    if (width < 0 || height < 0 || !CheckedRowBytes(8, width, &maskBytes) ||
        !CheckedRowBytes(record->nBitsPerPixel, width, &imageBytes)) {
        return FLTERR_UNSUPPORTED;
    }
    // The colours of an earlier second pass are not this file's.
    FreeExportColors(record);

    buffers->pMaskRow = AllocateBuffer(maskBytes);
    // A block of rows: at most EXPORT_FILE_BLOCK_BYTES, or one row.
    buffers->pImageBlock = AllocateImageRow(
        static_cast<std::int32_t>(std::int64_t{RowsPerFileBlock(imageBytes)} * imageBytes));
    if (buffers->pMaskRow == nullptr || buffers->pImageBlock == nullptr) {
        return FLTERR_MEMORY;
    }
    const EXPORTROWFORMAT format = {record->nBitsPerPixel, record->pPalette,
                                    record->nPaletteColors};
    bool transparent = false;
    std::int32_t error =
        RegisterMaskedColors(record, clip, format, *buffers, imageBytes, &transparent);
    if (error != 0) {
        return error;
    }
    if (transparent) {
        ++record->nColors;
    }
    record->nCharsPerPixel = CharsPerPixel(record->nColors);
    // "None" has the code of the last digit repeated, which no colour gets.
    char noneCode[16] = {};
    std::memset(noneCode, PixelCodeAlphabet[91], static_cast<std::size_t>(record->nCharsPerPixel));
    std::int32_t lineBytes = 0;
    if (!CheckedMulAdd(width, record->nCharsPerPixel, 10, &lineBytes)) {
        return FLTERR_UNSUPPORTED;
    }

    error = WriteXpmPreamble(clip);
    if (error == 0) {
        error = WriteValuesLine(clip, width, height, record);
    }
    if (error == 0) {
        error = WriteColorLines(record, clip);
    }
    if (error == 0 && transparent) {
        error = WriteNoneLine(clip, noneCode, record->nCharsPerPixel);
    }
    if (error != 0) {
        return error;
    }

    buffers->pLine = reinterpret_cast<char*>(AllocateBuffer(lineBytes));
    if (buffers->pLine == nullptr) {
        return FLTERR_MEMORY;
    }
    IMAGEROWREADER reader = StartImageRows(record, buffers->pImageBlock, imageBytes);
    for (std::int32_t i = 0; i < height; ++i) {
        error = FetchHostRow(clip, buffers->pMaskRow, height - 1 - i, width);
        if (error != 0) {
            return error;
        }
        const std::uint8_t* imageRow = NextImageRow(record, &reader);
        if (imageRow == nullptr) {
            return FLTERR_IO;
        }
        error = WriteRowLine(record, clip, format, imageRow, buffers->pMaskRow, width, noneCode,
                             buffers->pLine, lineBytes);
        if (error != 0) {
            return error;
        }
    }
    return WriteClosingLine(clip);
}

} // namespace

std::int32_t ExportMaskedImage(FLTCLIPDATA* clip) {
    MASKEDBUFFERS buffers = {};
    std::int32_t result = WriteMaskedImage(
        static_cast<XPMEXPORTDATA*>(clip->GetInternalFilterData()), clip, &buffers);
    HeapFree(buffers.pLine);
    HeapFree(buffers.pImageBlock);
    HeapFree(buffers.pMaskRow);
    return result;
}

} // namespace xpmflt
