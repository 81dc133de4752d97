#include "export/image_buffering.h"

#include "export/export_rows.h"
#include "platform/checked_arith.h"
#include "platform/heap.h"

#include <cstring>

namespace xpmflt {

namespace {

// The palette copy: GetClrUsed entries of blue, green and red. A clip that
// reports colours but has no palette gets none.
std::int32_t CopyPalette(EXPORTBUFFEREDIMAGE* image, const FLTCLIPDATA* clip) {
    const std::int32_t count = clip->GetClrUsed();
    const tagRGBTRIPLE* palette = clip->GetRGBPalette();
    if (count == 0 || palette == nullptr) {
        return 0;
    }
    std::int32_t bytes = 0;
    if (!CheckedMulAdd(count, 3, 0, &bytes)) {
        return FLTERR_UNSUPPORTED;
    }
    std::uint8_t* copy = AllocateBuffer(bytes);
    if (copy == nullptr) {
        return FLTERR_MEMORY;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        copy[3 * i] = palette[i].rgbtBlue;
        copy[3 * i + 1] = palette[i].rgbtGreen;
        copy[3 * i + 2] = palette[i].rgbtRed;
    }
    image->pPalette = copy;
    image->nPaletteColors = count;
    return 0;
}

std::int32_t CopyRows(FLTCLIPDATA* clip, std::FILE* file, std::int32_t rowBytes) {
    // Rows are gathered in a block and the block is written whole. A block
    // holds at most EXPORT_FILE_BLOCK_BYTES, or one row: its size fits.
    const std::int32_t height = clip->GetHeight();
    const std::int32_t blockRows = RowsPerFileBlock(rowBytes);
    std::uint8_t* block =
        AllocateBuffer(static_cast<std::int32_t>(std::int64_t{blockRows} * rowBytes));
    if (block == nullptr) {
        return FLTERR_MEMORY;
    }
    const std::int32_t width = clip->GetWidth();
    std::int32_t error = 0;
    std::int32_t gathered = 0;
    for (std::int32_t i = 0; i < height && error == 0; ++i) {
        error = FetchHostRow(clip, block + static_cast<std::size_t>(gathered) * rowBytes,
                             height - 1 - i, width);
        if (error == 0 && (++gathered == blockRows || i + 1 == height)) {
            const std::size_t bytes = static_cast<std::size_t>(gathered) * rowBytes;
            if (std::fwrite(block, 1, bytes, file) != bytes) {
                error = FLTERR_IO;
            }
            gathered = 0;
        }
    }
    HeapFree(block);
    // Buffered rows that cannot reach the file are lost as surely as rows
    // that fwrite refused.
    if (error == 0 && std::fflush(file) != 0) {
        error = FLTERR_IO;
    }
    return error;
}

} // namespace

void ReleaseBufferedImage(EXPORTBUFFEREDIMAGE* image) {
    CloseTempFile(image->pTempFile, &image->TempFileName);
    image->pTempFile = nullptr;
    HeapFree(image->pPalette);
    image->pPalette = nullptr;
    image->nPaletteColors = 0;
}

std::int32_t BufferImageClip(FLTCLIPDATA* clip) {
    EXPORTBUFFEREDIMAGE* image = static_cast<EXPORTBUFFEREDIMAGE*>(clip->GetInternalFilterData());
    if (image == nullptr) {
        image = HeapNew<EXPORTBUFFEREDIMAGE>();
        if (image == nullptr) {
            return FLTERR_MEMORY;
        }
        clip->SetInternalFilterData(image);
    }
    // A repeated first pass starts the image afresh.
    ReleaseBufferedImage(image);

    // A negative size, or a row that does not fit in 32 bits, cannot be
    // buffered.
    std::int32_t rowBytes = 0;
    if (clip->GetWidth() < 0 || clip->GetHeight() < 0 ||
        !CheckedRowBytes(clip->GetBitsPerPixel(), clip->GetWidth(), &rowBytes)) {
        return FLTERR_UNSUPPORTED;
    }
    std::FILE* file = CreateTempFile(&image->TempFileName);
    if (file == nullptr) {
        return FLTERR_IO;
    }
    std::int32_t error = CopyPalette(image, clip);
    if (error == 0) {
        error = CopyRows(clip, file, rowBytes);
    }
    if (error != 0) {
        CloseTempFile(file, &image->TempFileName);
        return error;
    }
    image->pTempFile = file;
    image->nBitsPerPixel = clip->GetBitsPerPixel();
    image->nWidth = clip->GetWidth();
    image->nHeight = clip->GetHeight();
    return 0;
}

EXPORTROWREADER StartBufferedRows(const EXPORTBUFFEREDIMAGE* image, std::uint8_t* block,
                                  std::int32_t rowBytes) {
    std::rewind(image->pTempFile);
    return EXPORTROWREADER{block, rowBytes, RowsPerFileBlock(rowBytes), 0, 0, false};
}

const std::uint8_t* NextBufferedRow(const EXPORTBUFFEREDIMAGE* image, EXPORTROWREADER* reader) {
    if (reader->nNext == reader->nRowsRead) {
        if (reader->bShort) {
            return nullptr;
        }
        // A block holds at most EXPORT_FILE_BLOCK_BYTES, or one row.
        const std::size_t wanted = static_cast<std::size_t>(reader->nBlockRows) *
                                   static_cast<std::size_t>(reader->nRowBytes);
        const std::size_t got = std::fread(reader->pBlock, 1, wanted, image->pTempFile);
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

} // namespace xpmflt
