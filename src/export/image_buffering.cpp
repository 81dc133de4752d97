#include "export/image_buffering.h"

#include "export/export_rows.h"
#include "platform/checked_arith.h"
#include "platform/heap.h"

#include <cstring>

namespace xpmflt {

namespace {

// The palette copy: GetClrUsed entries of blue, green and red. A clip that
// reports colours but has no palette gets none.
std::int32_t CopyPalette(XPMEXPORTDATA* record, const FLTCLIPDATA* clip) {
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
    record->pPalette = copy;
    record->nPaletteColors = count;
    record->nBitsPerPixel = clip->GetBitsPerPixel();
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

void ReleaseBufferedImage(XPMEXPORTDATA* record) {
    CloseTempFile(record->pTempFile, &record->TempFileName);
    record->pTempFile = nullptr;
    HeapFree(record->pPalette);
    record->pPalette = nullptr;
    record->nPaletteColors = 0;
}

std::int32_t BufferImageClip(FLTCLIPDATA* clip) {
    XPMEXPORTDATA* record = static_cast<XPMEXPORTDATA*>(clip->GetInternalFilterData());
    if (record == nullptr) {
        record = HeapNew<XPMEXPORTDATA>();
        if (record == nullptr) {
            return FLTERR_MEMORY;
        }
        clip->SetInternalFilterData(record);
    }
    // A repeated first pass starts the image afresh.
    ReleaseBufferedImage(record);

    // A negative size, or a row that does not fit in 32 bits, cannot be
    // buffered.
    std::int32_t rowBytes = 0;
    if (clip->GetWidth() < 0 || clip->GetHeight() < 0 ||
        !CheckedRowBytes(clip->GetBitsPerPixel(), clip->GetWidth(), &rowBytes)) {
        return FLTERR_UNSUPPORTED;
    }
    std::FILE* file = CreateTempFile(&record->TempFileName);
    if (file == nullptr) {
        return FLTERR_IO;
    }
    std::int32_t error = CopyPalette(record, clip);
    if (error == 0) {
        error = CopyRows(clip, file, rowBytes);
    }
    if (error != 0) {
        CloseTempFile(file, &record->TempFileName);
        return error;
    }
    record->pTempFile = file;
    record->nBitsPerPixel = clip->GetBitsPerPixel();
    record->nWidth = clip->GetWidth();
    record->nHeight = clip->GetHeight();
    return 0;
}

} // namespace xpmflt
