#include "import/row_decoding.h"

#include "import/code_index.h"
#include "import/color_table.h"

#include <cstring>

namespace {

// Slot tables from this size on (about the first-level cache) are fetched
// ahead.
constexpr std::uint32_t SLOTS_WORTH_PREFETCHING = 32768;

template <RowForm FORM>
inline void PutPixel(std::uint8_t* row, std::int32_t x, const XPMCOLOR* color) {
    if (FORM == ROWFORM_COLOR) {
        std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 3;
        pixel[0] = color->byBlue;
        pixel[1] = color->byGreen;
        pixel[2] = color->byRed;
    } else if (FORM == ROWFORM_MASK) {
        row[x] = color->bNone != 0 ? 0 : 255;
    } else {
        row[x] = static_cast<std::uint8_t>(color->nIndex);
    }
}

// The same from the pixel values the code index keeps.
template <RowForm FORM>
inline void PutIndexedPixel(std::uint8_t* row, std::int32_t x, const XPMCODEPIXEL& code) {
    if (FORM == ROWFORM_COLOR) {
        std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 3;
        pixel[0] = code.byBlue;
        pixel[1] = code.byGreen;
        pixel[2] = code.byRed;
    } else if (FORM == ROWFORM_MASK) {
        row[x] = (code.nFlags & XPMCODE_NONE) != 0 ? 0 : 255;
    } else {
        row[x] = static_cast<std::uint8_t>(code.nIndex);
    }
}

void PutPixelAs(RowForm form, std::uint8_t* row, std::int32_t x, const XPMCOLOR* color) {
    switch (form) {
    case ROWFORM_COLOR:
        PutPixel<ROWFORM_COLOR>(row, x, color);
        break;
    case ROWFORM_MASK:
        PutPixel<ROWFORM_MASK>(row, x, color);
        break;
    default:
        PutPixel<ROWFORM_INDEX>(row, x, color);
        break;
    }
}

// Codes of one or two characters: a table load and a store per pixel.
// Returns how many pixels were decoded before a code the table lacks (count
// when none); `*last` is the last pixel's table entry.
template <int CHARS, RowForm FORM>
std::int32_t DecodeDirect(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                          std::uint8_t* row, const XPMCODEPIXEL** last) {
    const XPMCODEPIXEL* table = record->pDirectCodes;
    for (std::int32_t x = 0; x < count; ++x) {
        const XPMCODEPIXEL& code =
            table[DirectCodeKey(codes + static_cast<std::size_t>(x) * CHARS, CHARS)];
        if (code.nFlags == 0) {
            return x;
        }
        PutIndexedPixel<FORM>(row, x, code);
        *last = &code;
    }
    return count;
}

// Longer codes: one probe of the slot table per pixel. The slot of the
// code a few pixels ahead is fetched early, so that a table larger than the
// caches costs little more than a small one.
template <int CHARS, RowForm FORM>
std::int32_t DecodeSlotted(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                           std::uint8_t* row, const XPMCODEPIXEL** last) {
    constexpr std::int32_t AHEAD = 24;
    const bool prefetch = record->nSlotMask >= SLOTS_WORTH_PREFETCHING;
    for (std::int32_t x = 0; x < count; ++x) {
        if (prefetch && x + AHEAD < count) {
            std::uint64_t aheadLow = 0;
            std::uint32_t aheadHigh = 0;
            PackCodeOf<CHARS>(codes + static_cast<std::size_t>(x + AHEAD) * CHARS, &aheadLow,
                              &aheadHigh);
            __builtin_prefetch(&record->pCodeSlots[HomeSlotOf(record, aheadLow, aheadHigh)]);
        }
        std::uint64_t low = 0;
        std::uint32_t high = 0;
        PackCodeOf<CHARS>(codes + static_cast<std::size_t>(x) * CHARS, &low, &high);
        const XPMCODESLOT* slot = FindCodeSlot(record, low, high);
        if (slot == nullptr) {
            return x;
        }
        *last = &slot->pixel;
        PutIndexedPixel<FORM>(row, x, slot->pixel);
    }
    return count;
}

template <int CHARS, RowForm FORM>
std::int32_t DecodeIndexedAs(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                             std::uint8_t* row, const XPMCODEPIXEL** last) {
    if constexpr (CHARS <= 2) {
        return DecodeDirect<CHARS, FORM>(record, codes, count, row, last);
    } else {
        return DecodeSlotted<CHARS, FORM>(record, codes, count, row, last);
    }
}

template <int CHARS>
std::int32_t DecodeIndexedCodes(XPMIMPORTDATA* record, RowForm form, const char* codes,
                                std::int32_t count, std::uint8_t* row) {
    const XPMCODEPIXEL* last = nullptr;
    std::int32_t done = 0;
    switch (form) {
    case ROWFORM_COLOR:
        done = DecodeIndexedAs<CHARS, ROWFORM_COLOR>(record, codes, count, row, &last);
        break;
    case ROWFORM_MASK:
        done = DecodeIndexedAs<CHARS, ROWFORM_MASK>(record, codes, count, row, &last);
        break;
    default:
        done = DecodeIndexedAs<CHARS, ROWFORM_INDEX>(record, codes, count, row, &last);
        break;
    }
    // What FindColor would have left: the entry of the last pixel found.
    if (last != nullptr) {
        record->pLastHit = record->apColorByIndex[last->nIndex];
    }
    return done;
}

// Decodes `count` whole codes of the record's length through the index.
// Returns how many were decoded, or -1 when the index cannot serve them.
std::int32_t DecodeWholeCodes(XPMIMPORTDATA* record, RowForm form, const char* codes,
                              std::int32_t count, std::uint8_t* row) {
    const std::int32_t chars = record->nCharsPerPixel;
    if (record->pDirectCodes != nullptr) {
        if (chars != record->nDirectChars) {
            return -1;
        }
        return chars == 1 ? DecodeIndexedCodes<1>(record, form, codes, count, row)
                          : DecodeIndexedCodes<2>(record, form, codes, count, row);
    }
    if (record->pCodeSlots == nullptr) {
        return -1;
    }
    switch (chars) {
    case 3:
        return DecodeIndexedCodes<3>(record, form, codes, count, row);
    case 4:
        return DecodeIndexedCodes<4>(record, form, codes, count, row);
    case 5:
        return DecodeIndexedCodes<5>(record, form, codes, count, row);
    case 6:
        return DecodeIndexedCodes<6>(record, form, codes, count, row);
    case 7:
        return DecodeIndexedCodes<7>(record, form, codes, count, row);
    case 8:
        return DecodeIndexedCodes<8>(record, form, codes, count, row);
    case 9:
        return DecodeIndexedCodes<9>(record, form, codes, count, row);
    case 10:
        return DecodeIndexedCodes<10>(record, form, codes, count, row);
    case 11:
        return DecodeIndexedCodes<11>(record, form, codes, count, row);
    default:
        return -1;
    }
}

} // namespace

RowForm RowFormOf(std::int32_t bitsPerPixel, std::int32_t clipNo) {
    if (bitsPerPixel == 24) {
        return ROWFORM_COLOR;
    }
    return clipNo == 2 ? ROWFORM_MASK : ROWFORM_INDEX;
}

std::int32_t DecodeRow(XPMIMPORTDATA* record, FLTCLIPDATA* clip, const char* line,
                       std::uint8_t* row) {
    return DecodeRowAs(record, RowFormOf(clip->GetBitsPerPixel(), clip->GetClipNo()), line, row);
}

std::int32_t DecodeRowAs(XPMIMPORTDATA* record, RowForm form, const char* line, std::uint8_t* row) {
    const std::int32_t width = record->nWidth;
    const std::int32_t chars = record->nCharsPerPixel;
    // The codes are the text after character 0, up to its first NUL.
    const std::size_t text = std::strlen(line);
    const std::int64_t available = text > 1 ? static_cast<std::int64_t>(text) - 1 : 0;
    const char* const codes = line + 1;

    if (chars == 0) {
        // Every code is empty, so every pixel is the same.
        const XPMCOLOR* color = FindColor(record, "");
        if (color == nullptr && width > 0) {
            return FLTERR_READ;
        }
        for (std::int32_t x = 0; x < width; ++x) {
            PutPixelAs(form, row, x, color);
        }
        return 0;
    }
    if (chars < 0 || chars > XPM_MAX_CODE_CHARS) {
        return FLTERR_READ;
    }

    // Whole codes through the index; whatever is left (codes that the end of
    // the text cuts short or leaves empty, or every code when there is no
    // index) through FindColor.
    std::int32_t x = 0;
    const std::int64_t whole64 = available / chars;
    const std::int32_t whole = whole64 < width ? static_cast<std::int32_t>(whole64) : width;
    std::int32_t done = whole > 0 ? DecodeWholeCodes(record, form, codes, whole, row) : 0;
    if (done >= 0) {
        if (done < whole) {
            return FLTERR_READ;
        }
        x = whole;
    }
    for (; x < width; ++x) {
        char code[XPM_MAX_CODE_CHARS + 1];
        const std::int64_t start = static_cast<std::int64_t>(x) * chars;
        std::int64_t length = available - start;
        length = length < 0 ? 0 : (length > chars ? chars : length);
        std::memcpy(code, codes + (length > 0 ? start : 0), static_cast<std::size_t>(length));
        code[length] = '\0';
        const XPMCOLOR* color = FindColor(record, code);
        if (color == nullptr) {
            return FLTERR_READ;
        }
        PutPixelAs(form, row, x, color);
    }
    return 0;
}
