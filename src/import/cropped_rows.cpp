#include "import/row_pass.h"
#include "import/row_reading.h"
#include "platform/checked_arith.h"

namespace xpmflt {

std::int32_t ReadCroppedRows(FLTCLIPDATA* clip) {
    const tagRECT rect = clip->GetClipRect();
    // Only a rectangle that lies inside the described image is delivered; it
    // is refused before anything is read or announced.
    auto insideImage = [&rect](const XPMIMPORTDATA& record) -> std::int32_t {
        const bool inside = rect.left >= 0 && rect.top >= 0 && rect.right >= rect.left &&
                            rect.bottom >= rect.top && rect.right < record.nWidth &&
                            rect.bottom < record.nHeight;
        return inside ? 0 : FLTERR_UNSUPPORTED;
    };
    return RunRowPass(clip, insideImage, [&rect](ROWPASS* pass) -> std::int32_t {
        const XPMIMPORTDATA* record = pass->pRecord;
        const std::int32_t cropWidth = rect.right - rect.left + 1;
        const std::int32_t cropHeight = rect.bottom - rect.top + 1;
        std::int32_t leftBits = 0;
        std::int32_t cropBytes = 0;
        if (!CheckedMulAdd(pass->nBitsPerPixel, rect.left, 0, &leftBits) ||
            !PassRowBytes(*pass, cropWidth, &cropBytes)) {
            return FLTERR_MEMORY;
        }
        const std::int32_t leftByte = leftBits / 8;
        if (!AllocateLineBuffer(pass)) {
            return FLTERR_MEMORY;
        }
        // Rows are decoded at full width; the host gets the part from the
        // rectangle's left edge.
        std::int32_t rowBytes = 0;
        std::uint8_t* row = AllocateRowBuffer(pass, record->nWidth, &rowBytes);
        if (row == nullptr) {
            return FLTERR_MEMORY;
        }
        // Rows above the rectangle are read but not decoded. The row after
        // the rectangle is read before the delivery ends, unless the
        // rectangle reaches the image's last row.
        std::int32_t fileRow = 0;
        std::int32_t delivered = 0;
        for (; fileRow < record->nHeight; ++fileRow) {
            if (ReadRowLine(pass) != 0) {
                return FLTERR_READ;
            }
            if (fileRow < rect.top) {
                continue;
            }
            if (fileRow > rect.bottom) {
                break;
            }
            if (DecodePassRow(pass, row, rowBytes) != 0) {
                return FLTERR_READ;
            }
            // Numbered from the bottom of the rectangle.
            if (std::int32_t error = PutRow(*pass, row + leftByte, cropHeight - 1 - delivered,
                                            cropWidth, cropBytes, delivered, cropHeight)) {
                return error;
            }
            ++delivered;
        }
        return 0;
    });
}

} // namespace xpmflt
