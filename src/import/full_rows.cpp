/*
 * Delivers the whole image to the host row by row, giving RunRowPass a check that refuses no image
 * and a body that decodes into one reused row buffer.
 */
#include "import/row_pass.h"
#include "import/row_reading.h"

namespace xpmflt {

std::int32_t ReadFullRows(FLTCLIPDATA* clip) {
    auto anyImage = [](const XPMIMPORTDATA&) -> std::int32_t { return 0; };
    return RunRowPass(clip, anyImage, [](ROWPASS* pass) -> std::int32_t {
        if (!AllocateLineBuffer(pass)) {
            return FLTERR_MEMORY;
        }
        const XPMIMPORTDATA* record = pass->pRecord;
        std::int32_t rowBytes = 0;
        std::uint8_t* row = AllocateRowBuffer(pass, record->nWidth, &rowBytes);
        if (row == nullptr) {
            return FLTERR_MEMORY;
        }
        // The file's first row is the top one: the host counts from the bottom.
        const std::int32_t height = pass->pClip->GetHeight();
        for (std::int32_t i = 0; i < record->nHeight; ++i) {
            // The order matters: when the read fails, || skips the decode.
            if (ReadRowLine(pass) != 0 || DecodePassRow(pass, row, rowBytes) != 0) {
                return FLTERR_READ;
            }
            // With a height of 3, file rows 0, 1 and 2 are numbered 2, 1 and 0; a nonzero result
            // ends the loop and is passed on unchanged.
            if (std::int32_t error = PutRow(*pass, row, height - 1 - i, record->nWidth, rowBytes, i,
                                            record->nHeight)) {
                return error;
            }
        }
        return 0;
    });
}

} // namespace xpmflt
