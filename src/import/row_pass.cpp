#include "import/row_pass.h"

#include "import/string_reader.h"
#include "platform/checked_arith.h"
#include "platform/heap.h"
#include "platform/win_api.h"

#include <cstdint>
#include <cstring>

namespace xpmflt {

std::int32_t RowBlockSize(FLTCLIPDATA* clip, const XPMIMPORTDATA& record) {
    const std::int32_t standard = DefaultLineBlockSize(clip->GetWidth(), clip->GetBitsPerPixel());
    // The header scan has checked that nCharsPerPixel × nWidth + 100 fits.
    const std::int64_t rows =
        2 * (static_cast<std::int64_t>(record.nCharsPerPixel) * record.nWidth + 100);
    if (rows <= standard) {
        return standard;
    }
    return rows < LINE_READER_MAX_BLOCK ? static_cast<std::int32_t>(rows) : LINE_READER_MAX_BLOCK;
}

namespace {

// `bytes` zeroed bytes of the pass's room, 8-aligned, or null when they do
// not fit in what is left of it.
void* TakeSmall(ROWPASS* pass, std::int64_t bytes) {
    const std::int64_t start = (static_cast<std::int64_t>(pass->nSmallUsed) + 7) & ~std::int64_t{7};
    if (pass->pSmall == nullptr || bytes > ROWPASS_SMALL_BYTES - start) {
        return nullptr;
    }
    pass->nSmallUsed = static_cast<std::int32_t>(start + bytes);
    std::uint8_t* block = pass->pSmall + start;
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    return block;
}

bool IsSmall(const ROWPASS& pass, const void* block) {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto room = reinterpret_cast<std::uintptr_t>(pass.pSmall);
    return pass.pSmall != nullptr && at >= room && at - room < ROWPASS_SMALL_BYTES;
}

} // namespace

bool AllocateLineBuffer(ROWPASS* pass) {
    const XPMIMPORTDATA* record = pass->pRecord;
    std::int32_t size = 0;
    if (!CheckedMulAdd(record->nCharsPerPixel, record->nWidth, 100, &size) || size < 2) {
        return false;
    }
    pass->pLine = static_cast<char*>(TakeSmall(pass, size));
    if (pass->pLine == nullptr) {
        pass->pLine = HeapNew<char>(static_cast<std::size_t>(size));
    }
    pass->nLineSize = pass->pLine != nullptr ? size : 0;
    return pass->pLine != nullptr;
}

void* AllocatePassBlock(ROWPASS* pass, std::int64_t count, std::int64_t size) {
    if (count < 0 || size < 0 || (size != 0 && count > INT32_MAX / size)) {
        return nullptr;
    }
    if (void* block = TakeSmall(pass, count * size)) {
        return block;
    }
    for (void*& slot : pass->apBlocks) {
        if (slot == nullptr) {
            slot = HeapAllocZeroed(static_cast<std::size_t>(count), static_cast<std::size_t>(size));
            return slot;
        }
    }
    return nullptr;
}

void FreePassBlock(ROWPASS* pass, void* block) {
    if (IsSmall(*pass, block)) {
        return;
    }
    for (void*& slot : pass->apBlocks) {
        if (slot == block && block != nullptr) {
            HeapFree(block);
            slot = nullptr;
        }
    }
}

bool PassRowBytes(const ROWPASS& pass, std::int64_t pixels, std::int32_t* bytes) {
    if (pixels < INT32_MIN || pixels > INT32_MAX) {
        return false;
    }
    return CheckedRowBytes(pass.nBitsPerPixel, static_cast<std::int32_t>(pixels), bytes);
}

std::uint8_t* AllocateRowBuffer(ROWPASS* pass, std::int32_t pixels, std::int32_t* bytes) {
    if (pixels < 0 || !PassRowBytes(*pass, pixels, bytes)) {
        return nullptr;
    }
    // The decoder writes the form's bytes per pixel, which is what the host's
    // count gives at 8 and 24 bits.
    const std::int64_t formBytes = static_cast<std::int64_t>(pixels) * BytesPerPixelOf(pass->nForm);
    const std::int64_t size = formBytes > *bytes ? formBytes : *bytes;
    return static_cast<std::uint8_t*>(AllocatePassBlock(pass, size, 1));
}

std::int32_t ReadRowLine(ROWPASS* pass) {
    return NextXpmString(pass->pReader, pass->pLine, pass->nLineSize, &pass->pText,
                         &pass->nTextLength) != 0
               ? FLTERR_READ
               : 0;
}

std::int32_t DecodePassRow(ROWPASS* pass, std::uint8_t* row, std::int32_t rowCapacity) {
    // The row is the first nWidth × nCharsPerPixel bytes after the quote
    // (the header scan has checked that the product fits, with room to
    // spare); a string whose text ends sooner, at its end or at a NUL, is
    // damaged.
    const XPMIMPORTDATA* record = pass->pRecord;
    const std::int32_t codes = record->nWidth * record->nCharsPerPixel;
    if (pass->nTextLength - 1 < codes) {
        return FLTERR_READ;
    }
    // The string reader has cut the text at its first NUL already.
    return DecodeRowCodes(pass->pRecord, pass->nForm, pass->pText + 1, codes, row, rowCapacity) != 0
               ? FLTERR_READ
               : 0;
}

std::int32_t PutRow(const ROWPASS& pass, const void* data, std::int32_t rowNumber,
                    std::int32_t pixels, std::int32_t bytes, std::int32_t done,
                    std::int32_t total) {
    FLTCLIPDATA* clip = pass.pClip;
    const std::int32_t percent = MulDiv(done, 100, total);
    if (clip->GetHookSet()->pfnPutLines(const_cast<void*>(data), rowNumber, 0, 1, pixels, bytes,
                                        percent, pass.pFM) == 0) {
        return RefusedCallbackError(clip);
    }
    return 0;
}

bool AnnounceRows(FLTCLIPDATA* clip) {
    if (clip->GetHookSet()->pfnPutLines(clip, 0, 0, 0, 0, 0, 0, clip->GetFMInternal()) == 0) {
        clip->SetErrorNo(RefusedCallbackError(clip));
        return false;
    }
    return true;
}

void EndRowPass(ROWPASS* pass) {
    for (void*& slot : pass->apBlocks) {
        HeapFree(slot);
        slot = nullptr;
    }
    if (!IsSmall(*pass, pass->pLine)) {
        HeapFree(pass->pLine);
    }
    pass->pLine = nullptr;
    pass->nLineSize = 0;
}

} // namespace xpmflt
