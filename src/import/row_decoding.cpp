#include "import/row_decoding.h"

#include "import/code_index.h"
#include "import/color_table.h"

#include <cstddef>
#include <cstring>

namespace {

// Slot tables from this size on (about the first-level cache) are fetched
// ahead.
constexpr std::uint32_t SLOTS_WORTH_PREFETCHING = 32768;
constexpr std::uint32_t SHORT_SLOTS_WORTH_PREFETCHING = 4 * SLOTS_WORTH_PREFETCHING;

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

// The same from the four bytes blue, green, red and flags that the code
// index keeps for a code, and its palette index. In colour rows every pixel
// but the last of the `count` is written with one 4-byte copy, whose fourth
// byte the next pixel overwrites.
template <RowForm FORM>
inline void PutCodePixel(std::uint8_t* row, std::int32_t x, std::int32_t count,
                         const std::uint8_t* bgrf, std::int32_t index) {
    if (FORM == ROWFORM_COLOR) {
        std::uint8_t* pixel = row + static_cast<std::size_t>(x) * 3;
        if (x + 1 < count) {
            std::memcpy(pixel, bgrf, 4);
        } else {
            pixel[0] = bgrf[0];
            pixel[1] = bgrf[1];
            pixel[2] = bgrf[2];
        }
    } else if (FORM == ROWFORM_MASK) {
        row[x] = (bgrf[3] & XPMCODE_NONE) != 0 ? 0 : 255;
    } else {
        row[x] = static_cast<std::uint8_t>(index);
    }
}

// The colour bytes of a code, blue first, then the flags.
inline const std::uint8_t* ColorBytesOf(const XPMCODECOLOR& color) {
    static_assert(sizeof(XPMCODECOLOR) == 4 && offsetof(XPMCODECOLOR, byBlue) == 0 &&
                      offsetof(XPMCODECOLOR, nFlags) == 3,
                  "blue, green, red and flags lie in this order");
    return reinterpret_cast<const std::uint8_t*>(&color);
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
// when none); `*last` is the palette index of the last pixel decoded.
template <int CHARS, RowForm FORM>
std::int32_t DecodeDirect(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                          std::uint8_t* row, std::int32_t* last) {
    const XPMCODEPIXEL* table = record->pDirectCodes;
    for (std::int32_t x = 0; x < count; ++x) {
        const XPMCODEPIXEL& code =
            table[DirectCodeKey(codes + static_cast<std::size_t>(x) * CHARS, CHARS)];
        if (code.color.nFlags == 0) {
            return x;
        }
        PutCodePixel<FORM>(row, x, count, ColorBytesOf(code.color), code.nIndex);
        *last = code.nIndex;
    }
    return count;
}

// Codes of three characters or more through the positional table: a few
// loads from the small weight table, one from the table itself and a store
// per pixel.
template <int CHARS, RowForm FORM>
std::int32_t DecodePlaced(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                          std::uint8_t* row, std::int32_t* last) {
    const std::uint32_t* weights = record->pPlaceWeights;
    const XPMCODECOLOR* colors = record->pPlaceColors;
    const std::uint32_t size = record->nPlaceSize;
    std::int32_t x = 0;
    for (; x < count; ++x) {
        const std::uint32_t key =
            PlaceKeyOf<CHARS>(weights, codes + static_cast<std::size_t>(x) * CHARS);
        if (key >= size || colors[key].nFlags == 0) {
            break;
        }
        PutCodePixel<FORM>(row, x, count, ColorBytesOf(colors[key]),
                           FORM == ROWFORM_INDEX ? record->anPlaceIndex[key] : 0);
    }
    if (x > 0) {
        const std::uint32_t lastKey =
            PlaceKeyOf<CHARS>(weights, codes + static_cast<std::size_t>(x - 1) * CHARS);
        *last = record->anPlaceIndex[lastKey];
    }
    return x;
}

// Codes of three or four characters: one probe of the 8-byte slots per
// pixel, the slot of the code a few pixels ahead fetched early, so that a
// table larger than the caches costs little more than a small one.
template <int CHARS, RowForm FORM>
std::int32_t DecodeShortSlotted(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                                std::uint8_t* row, std::int32_t* last) {
    constexpr std::int32_t AHEAD = 24;
    const bool prefetch = record->nSlotMask >= SHORT_SLOTS_WORTH_PREFETCHING;
    for (std::int32_t x = 0; x < count; ++x) {
        if (prefetch && x + AHEAD < count) {
            const std::uint32_t ahead =
                PackShortCodeOf<CHARS>(codes + static_cast<std::size_t>(x + AHEAD) * CHARS);
            __builtin_prefetch(&record->pShortSlots[HomeSlotOf(record, ahead, 0)]);
        }
        const std::uint32_t key =
            PackShortCodeOf<CHARS>(codes + static_cast<std::size_t>(x) * CHARS);
        const XPMSHORTSLOT* found = FindShortSlot(record, key);
        if (found == nullptr) {
            return x;
        }
        const std::int32_t index = ShortSlotIndexOf(record, found);
        PutCodePixel<FORM>(row, x, count, ColorBytesOf(found->color), index);
        *last = index;
    }
    return count;
}

// Longer codes: the same through the larger slots.
template <int CHARS, RowForm FORM>
std::int32_t DecodeSlotted(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                           std::uint8_t* row, std::int32_t* last) {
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
        PutCodePixel<FORM>(row, x, count, ColorBytesOf(slot->pixel.color), slot->pixel.nIndex);
        *last = slot->pixel.nIndex;
    }
    return count;
}

template <int CHARS, RowForm FORM>
std::int32_t DecodeIndexedAs(const XPMIMPORTDATA* record, const char* codes, std::int32_t count,
                             std::uint8_t* row, std::int32_t* last) {
    if constexpr (CHARS <= 2) {
        return DecodeDirect<CHARS, FORM>(record, codes, count, row, last);
    } else if (record->pPlaceColors != nullptr) {
        return DecodePlaced<CHARS, FORM>(record, codes, count, row, last);
    } else if constexpr (CHARS <= XPM_SHORT_CODE_CHARS) {
        return DecodeShortSlotted<CHARS, FORM>(record, codes, count, row, last);
    } else {
        return DecodeSlotted<CHARS, FORM>(record, codes, count, row, last);
    }
}

template <int CHARS>
std::int32_t DecodeIndexedCodes(XPMIMPORTDATA* record, RowForm form, const char* codes,
                                std::int32_t count, std::uint8_t* row) {
    std::int32_t last = -1;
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
    if (last >= 0) {
        record->pLastHit = record->apColorByIndex[last];
    }
    return done;
}

// Decodes `count` whole codes of the record's length through the index.
// Returns how many were decoded, or -1 when the index cannot serve them.
// Kept out of line: inlined into DecodeRowCodes, its loops were measured
// slower.
__attribute__((noinline)) std::int32_t DecodeWholeCodes(XPMIMPORTDATA* record, RowForm form,
                                                        const char* codes, std::int32_t count,
                                                        std::uint8_t* row) {
    const std::int32_t chars = record->nCharsPerPixel;
    if (record->pDirectCodes != nullptr) {
        if (chars != record->nDirectChars) {
            return -1;
        }
        return chars == 1 ? DecodeIndexedCodes<1>(record, form, codes, count, row)
                          : DecodeIndexedCodes<2>(record, form, codes, count, row);
    }
    // A positional table holds the codes of the record's own length.
    const bool placed = record->pPlaceColors != nullptr;
    if (placed || record->pShortSlots != nullptr) {
        switch (chars) {
        case 3:
            return DecodeIndexedCodes<3>(record, form, codes, count, row);
        case 4:
            return DecodeIndexedCodes<4>(record, form, codes, count, row);
        default:
            break;
        }
    }
    if (!placed && record->pCodeSlots == nullptr) {
        return -1;
    }
    switch (chars) {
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
    const std::size_t length = std::strlen(line);
    return DecodeRowText(record, form, line, static_cast<std::int32_t>(length), row);
}

std::int32_t DecodeRowText(XPMIMPORTDATA* record, RowForm form, const char* line,
                           std::int32_t lineLength, std::uint8_t* row) {
    // The codes are the text after character 0, up to its first NUL.
    const void* nul =
        lineLength > 0 ? std::memchr(line, '\0', static_cast<std::size_t>(lineLength)) : nullptr;
    const std::size_t text = nul != nullptr
                                 ? static_cast<std::size_t>(static_cast<const char*>(nul) - line)
                                 : static_cast<std::size_t>(lineLength > 0 ? lineLength : 0);
    const std::int64_t available = text > 1 ? static_cast<std::int64_t>(text) - 1 : 0;
    return DecodeRowCodes(record, form, line + 1, available, row);
}

std::int32_t DecodeRowCodes(XPMIMPORTDATA* record, RowForm form, const char* codes,
                            std::int64_t available, std::uint8_t* row) {
    const std::int32_t width = record->nWidth;
    const std::int32_t chars = record->nCharsPerPixel;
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
