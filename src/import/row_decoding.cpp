#include "import/row_decoding.h"

#include "import/code_index.h"
#include "import/color_table.h"

#include <cstddef>
#include <cstring>

namespace xpmflt {

namespace {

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

// The colour bytes of a code, blue first, then the flags.
inline const std::uint8_t* ColorBytesOf(const XPMCODECOLOR& color) {
    static_assert(sizeof(XPMCODECOLOR) == 4 && offsetof(XPMCODECOLOR, byBlue) == 0 &&
                      offsetof(XPMCODECOLOR, nFlags) == 3,
                  "blue, green, red and flags lie in this order");
    return reinterpret_cast<const std::uint8_t*>(&color);
}

// The straight decoding loops are unrolled where the compiler takes the hint:
// their bodies are a few instructions, and so would be the loop's own.
#if defined(__clang__)
#define XPMFLT_UNROLL_DECODE _Pragma("clang loop unroll_count(4)")
#elif defined(__GNUC__)
#define XPMFLT_UNROLL_DECODE _Pragma("GCC unroll 4")
#else
#define XPMFLT_UNROLL_DECODE
#endif

// The decoding loops of each code length stay out of line: inlined into
// DecodeRowCodes, the loop for 3 characters was measured at 9 % more
// instructions.
#if defined(__GNUC__) || defined(__clang__)
#define XPMFLT_NOINLINE __attribute__((noinline))
#else
#define XPMFLT_NOINLINE
#endif

// Pixel x of a row of `count` pixels in FORM. In colour rows every pixel but
// the last is stored with one 4-byte copy, whose fourth byte the next pixel
// overwrites, so nothing is written past the row.
template <RowForm FORM>
inline void StorePixel(std::uint8_t* row, std::int32_t x, std::int32_t count,
                       const XPMCODECOLOR& color, std::int32_t index) {
    const std::uint8_t* bgrf = ColorBytesOf(color);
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

// How many characters a code of the lookup has: CHARS, or for CHARS -1 the
// length of the index's codes.
template <int CHARS, typename LOOKUP> std::size_t CodeStride(const LOOKUP& lookup) {
    if constexpr (CHARS >= 0) {
        return static_cast<std::size_t>(CHARS);
    } else {
        return static_cast<std::size_t>(lookup.nChars);
    }
}

// How many of `count` codes of CHARS characters the lookup finds before the
// first it lacks.
template <int CHARS, typename LOOKUP>
std::int32_t CodesFound(const LOOKUP& lookup, const char* codes, std::int32_t count) {
    const std::size_t stride = CodeStride<CHARS>(lookup);
    std::int32_t x = 0;
    std::uint32_t at = 0;
    while (x < count && lookup.Find(codes + static_cast<std::size_t>(x) * stride, &at)) {
        ++x;
    }
    return x;
}

// The decoding loop of every kind of index: `count` whole codes of CHARS
// characters (the index's length for CHARS -1) through a lookup of the index, into a row of `count`
// pixels in FORM. Returns how many pixels were decoded before a code the index lacks (count when
// none).
template <int CHARS, RowForm FORM, typename LOOKUP>
std::int32_t DecodeCodes(const LOOKUP& lookup, const char* codes, std::int32_t count,
                         std::uint8_t* row) {
    if constexpr (LOOKUP::EVERY_CODE_PLACED && LOOKUP::INDEX_TELLS_ABSENT &&
                  FORM == ROWFORM_INDEX) {
        // Rows of indices: the index of a place tells also whether a code
        // has it (-1 when none does), so each pixel reads one value.
        std::int32_t indexes = 0;
        XPMFLT_UNROLL_DECODE
        for (std::int32_t x = 0; x < count; ++x) {
            const std::int32_t index =
                lookup.Index(lookup.PlaceOf(codes + static_cast<std::size_t>(x) * CHARS));
            indexes |= index;
            row[x] = static_cast<std::uint8_t>(index);
        }
        if (indexes >= 0) {
            return count;
        }
        return CodesFound<CHARS>(lookup, codes, count);
    } else if constexpr (LOOKUP::EVERY_CODE_PLACED) {
        // Every code has a place, so the row is decoded straight through and
        // the flags of its places tell afterwards whether a code was missing;
        // only then is the row looked at again for the first one.
        std::uint32_t found = XPMCODE_USED;
        auto decode = [&](std::int32_t x, std::int32_t pixels) {
            const std::uint32_t at = lookup.PlaceOf(codes + static_cast<std::size_t>(x) * CHARS);
            const XPMCODECOLOR& color = lookup.Color(at);
            found &= color.nFlags;
            StorePixel<FORM>(row, x, pixels, color, FORM == ROWFORM_INDEX ? lookup.Index(at) : 0);
        };
        // Every pixel but the last in a loop that needs not tell which is
        // last: a 4-byte store of a colour pixel always has room.
        const std::int32_t last = count - 1;
        XPMFLT_UNROLL_DECODE
        for (std::int32_t x = 0; x < last; ++x) {
            decode(x, count);
        }
        if (count > 0) {
            decode(last, count);
        }
        if (found != 0) {
            return count;
        }
        return CodesFound<CHARS>(lookup, codes, count);
    }
    const std::size_t stride = CodeStride<CHARS>(lookup);
    for (std::int32_t x = 0; x < count; ++x) {
        std::uint32_t at = 0;
        if (!lookup.Find(codes + static_cast<std::size_t>(x) * stride, &at)) {
            return x;
        }
        StorePixel<FORM>(row, x, count, lookup.Color(at),
                         FORM == ROWFORM_INDEX ? lookup.Index(at) : 0);
    }
    return count;
}

template <int CHARS, typename LOOKUP>
std::int32_t DecodeCodesAs(const XPMCODEINDEX& index, RowForm form, const char* codes,
                           std::int32_t count, std::uint8_t* row) {
    const LOOKUP lookup(index);
    switch (form) {
    case ROWFORM_COLOR:
        return DecodeCodes<CHARS, ROWFORM_COLOR>(lookup, codes, count, row);
    case ROWFORM_MASK:
        return DecodeCodes<CHARS, ROWFORM_MASK>(lookup, codes, count, row);
    default:
        return DecodeCodes<CHARS, ROWFORM_INDEX>(lookup, codes, count, row);
    }
}

// The lookup of the index's kind for codes of CHARS characters.
template <int CHARS>
XPMFLT_NOINLINE std::int32_t DecodeCodesOfLength(const XPMCODEINDEX& index, RowForm form,
                                                 const char* codes, std::int32_t count,
                                                 std::uint8_t* row) {
    switch (index.nKind) {
    case XPMINDEX_DIRECT:
        if constexpr (CHARS <= 2) {
            return DecodeCodesAs<CHARS, DirectLookup<CHARS>>(index, form, codes, count, row);
        }
        break;
    case XPMINDEX_ROWS:
        if constexpr (CHARS == 2) {
            return DecodeCodesAs<CHARS, RowsLookup<CHARS>>(index, form, codes, count, row);
        }
        break;
    case XPMINDEX_PLACED:
        if constexpr (CHARS >= 2) {
            return DecodeCodesAs<CHARS, PlacedLookup<CHARS>>(index, form, codes, count, row);
        }
        break;
    default:
        break;
    }
    return 0;
}

// Decodes `count` whole codes of the index's length. Returns how many were
// decoded before a code the index lacks.
std::int32_t DecodeWholeCodes(const XPMCODEINDEX& index, RowForm form, const char* codes,
                              std::int32_t count, std::uint8_t* row) {
    if (index.nKind == XPMINDEX_NONE) {
        return 0;
    }
    if (index.nKind == XPMINDEX_SLOTS) {
        return DecodeCodesAs<-1, SlotLookup>(index, form, codes, count, row);
    }
    switch (index.nChars) {
    case 0:
        return DecodeCodesOfLength<0>(index, form, codes, count, row);
    case 1:
        return DecodeCodesOfLength<1>(index, form, codes, count, row);
    case 2:
        return DecodeCodesOfLength<2>(index, form, codes, count, row);
    case 3:
        return DecodeCodesOfLength<3>(index, form, codes, count, row);
    case 4:
        return DecodeCodesOfLength<4>(index, form, codes, count, row);
    case 5:
        return DecodeCodesOfLength<5>(index, form, codes, count, row);
    case 6:
        return DecodeCodesOfLength<6>(index, form, codes, count, row);
    case 7:
        return DecodeCodesOfLength<7>(index, form, codes, count, row);
    case 8:
        return DecodeCodesOfLength<8>(index, form, codes, count, row);
    case 9:
        return DecodeCodesOfLength<9>(index, form, codes, count, row);
    case 10:
        return DecodeCodesOfLength<10>(index, form, codes, count, row);
    case 11:
        return DecodeCodesOfLength<11>(index, form, codes, count, row);
    default:
        return 0;
    }
}

} // namespace

RowForm RowFormOf(std::int32_t bitsPerPixel, std::int32_t clipNo) {
    if (bitsPerPixel == 24) {
        return ROWFORM_COLOR;
    }
    return clipNo == 2 ? ROWFORM_MASK : ROWFORM_INDEX;
}

std::int32_t DecodeRowCodes(XPMIMPORTDATA* record, RowForm form, const char* codes,
                            std::int64_t available, std::uint8_t* row, std::int32_t rowCapacity) {
    const std::int32_t width = record->nWidth;
    const std::int32_t chars = record->nCharsPerPixel;
    if (chars < 0 || chars > XPM_MAX_CODE_CHARS) {
        return FLTERR_READ;
    }
    // Every pixel of the row is written, so the row must hold them all.
    if (width < 0 || static_cast<std::int64_t>(width) * BytesPerPixelOf(form) > rowCapacity) {
        return FLTERR_READ;
    }

    // Whole codes through the index: every code when they have no
    // characters; else those that the text holds whole. Whatever is left,
    // codes that the end of the text cuts short or leaves empty, through
    // FindColor.
    const std::int64_t whole64 = chars == 0 ? width : available / chars;
    const std::int32_t whole = whole64 < width ? static_cast<std::int32_t>(whole64) : width;
    const std::int32_t done =
        whole > 0 ? DecodeWholeCodes(record->CodeIndex, form, codes, whole, row) : 0;
    if (done < whole) {
        return FLTERR_READ;
    }
    for (std::int32_t x = whole; x < width; ++x) {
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

} // namespace xpmflt
