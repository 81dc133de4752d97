#include "import/row_pass.h"
#include "import/row_reading.h"

namespace xpmflt {

std::int32_t ReadResampledRows(FLTCLIPDATA* clip) {
    const tagRECT rect = clip->GetClipRect();
    // Only the rectangle's size matters. It may be any size the host likes,
    // so it is taken in 64 bits and refused when it does not fit.
    const std::int64_t destWidth = static_cast<std::int64_t>(rect.right) - rect.left + 1;
    const std::int64_t destHeight = static_cast<std::int64_t>(rect.bottom) - rect.top + 1;
    // Without the host's resample function nothing can be stretched.
    auto canResample = [clip](const XPMIMPORTDATA&) -> std::int32_t {
        return clip->GetResampleFn() != nullptr ? 0 : FLTERR_UNSUPPORTED;
    };
    return RunRowPass(clip, canResample, [=](ROWPASS* pass) -> std::int32_t {
        const XPMIMPORTDATA* record = pass->pRecord;
        if (destWidth < 1 || destWidth > INT32_MAX || destHeight < 1 || destHeight > INT32_MAX) {
            return FLTERR_MEMORY;
        }
        const std::int32_t width = static_cast<std::int32_t>(destWidth);
        const std::int32_t height = static_cast<std::int32_t>(destHeight);

        // The host decides which source row each destination row shows: it
        // stretches the list of source row numbers to the destination height.
        std::int32_t* sourceRows =
            static_cast<std::int32_t*>(AllocatePassBlock(pass, record->nHeight, 4));
        std::int32_t* destRows = static_cast<std::int32_t*>(AllocatePassBlock(pass, height, 4));
        if (sourceRows == nullptr || destRows == nullptr) {
            return FLTERR_MEMORY;
        }
        for (std::int32_t i = 0; i < record->nHeight; ++i) {
            sourceRows[i] = i;
        }
        clip->GetResampleFn()(reinterpret_cast<std::uint8_t*>(sourceRows),
                              reinterpret_cast<std::uint8_t*>(destRows), record->nHeight, height,
                              32);
        FreePassBlock(pass, sourceRows);

        if (!AllocateLineBuffer(pass)) {
            return FLTERR_MEMORY;
        }
        std::int32_t sourceBytes = 0;
        std::int32_t destBytes = 0;
        std::uint8_t* sourceRow = AllocateRowBuffer(pass, record->nWidth, &sourceBytes);
        std::uint8_t* destRow =
            sourceRow != nullptr ? AllocateRowBuffer(pass, width, &destBytes) : nullptr;
        if (destRow == nullptr) {
            return FLTERR_MEMORY;
        }

        // Each source row named is read, decoded and stretched once; a
        // destination row that repeats the previous one is handed over again
        // as it is. Rows are never read twice: an entry below the one before
        // takes the next row, and none beyond the image's rows is taken.
        std::int32_t consumed = 0;
        std::int32_t previous = 0;
        bool haveRow = false;
        for (std::int32_t d = 0; d < height; ++d) {
            const std::int32_t wanted = destRows[d];
            if (!haveRow || wanted != previous) {
                for (;;) {
                    if (consumed >= record->nHeight || ReadRowLine(pass) != 0) {
                        return FLTERR_READ;
                    }
                    if (consumed++ >= wanted) {
                        break;
                    }
                }
                if (DecodePassRow(pass, sourceRow, sourceBytes) != 0) {
                    return FLTERR_READ;
                }
                clip->GetResampleFn()(sourceRow, destRow, record->nWidth, width,
                                      static_cast<std::int16_t>(pass->nBitsPerPixel));
                previous = wanted;
                haveRow = true;
            }
            if (std::int32_t error =
                    PutRow(*pass, destRow, height - 1 - d, width, destBytes, d, height)) {
                return error;
            }
        }
        return 0;
    });
}

} // namespace xpmflt
