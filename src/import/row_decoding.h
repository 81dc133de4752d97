// Turning one XPM pixel row into a row of the clip's form.
#ifndef XPMFLT_IMPORT_ROW_DECODING_H
#define XPMFLT_IMPORT_ROW_DECODING_H

#include "import/import_record.h"

namespace xpmflt {

// The form of the rows a clip receives.
enum RowForm {
    ROWFORM_INDEX, // one byte per pixel: the low 8 bits of the colour's index
    ROWFORM_MASK,  // one byte per pixel: 0 for "None", else 255
    ROWFORM_COLOR, // three bytes per pixel: blue, green, red
};

// Colour rows at 24 bits; otherwise the mask on clip 2, else indices.
RowForm RowFormOf(std::int32_t bitsPerPixel, std::int32_t clipNo);

inline std::int32_t BytesPerPixelOf(RowForm form) {
    return form == ROWFORM_COLOR ? 3 : 1;
}

// Decodes the nWidth codes of a row from the `available` code characters at
// `codes`, which hold no NUL (the text of a row after its opening quote),
// into `row`, which holds `rowCapacity` bytes: at least nWidth pixels of
// `form`. Codes run short where the text ends. 0, or FLTERR_READ for a code
// the colour table lacks or a row too small.
std::int32_t DecodeRowCodes(XPMIMPORTDATA* record, RowForm form, const char* codes,
                            std::int64_t available, std::uint8_t* row, std::int32_t rowCapacity);

} // namespace xpmflt

#endif
