// The index from pixel codes to their first colour entry, beside the hash
// chains: a direct table for codes of one and two characters; for longer
// codes a positional table when their characters take few values at each
// place (as they do when a writer counts codes up through an alphabet),
// otherwise open addressing in 8-byte slots for codes of up to four
// characters and in larger slots for longer ones. Each code's pixel values
// are kept in the index itself, so that decoding a pixel reads one place.
#ifndef XPMFLT_IMPORT_CODE_INDEX_H
#define XPMFLT_IMPORT_CODE_INDEX_H

#include "import/import_record.h"

// Makes the record's index for its code length and colour count, and
// indexes the entries already there, in file order. False when it cannot be
// allocated.
bool CreateCodeIndex(XPMIMPORTDATA* record);

// Adds `color` to the index unless its code is there already (the first
// definition of a code is the one pixels use).
void IndexColor(XPMIMPORTDATA* record, XPMCOLOR* color);

// The entry of the code of `length` characters through the index. Sets
// `*answered` to false when the index cannot tell (there is none, or it does
// not hold codes of that length); the chains must answer then.
XPMCOLOR* FindIndexedColor(const XPMIMPORTDATA* record, const char* code, std::int32_t length,
                           bool* answered);

void FreeCodeIndex(XPMIMPORTDATA* record);

// --- The lookups themselves, inline for the row decoder.

// The direct-table position of a code of one or two characters.
inline std::uint32_t DirectCodeKey(const char* code, std::int32_t length) {
    std::uint32_t key = static_cast<std::uint8_t>(code[0]);
    if (length == 2) {
        key |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[1])) << 8;
    }
    return key;
}

// A code of at most 11 characters packed into two words, zero-padded:
// character k goes to bits 8k of the low word, from the ninth on to the high
// word.
inline void PackCode(const char* code, std::int32_t length, std::uint64_t* low,
                     std::uint32_t* high) {
    std::uint64_t lowWord = 0;
    std::uint32_t highWord = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint8_t c = static_cast<std::uint8_t>(code[i]);
        if (i < 8) {
            lowWord |= static_cast<std::uint64_t>(c) << (8 * i);
        } else {
            highWord |= static_cast<std::uint32_t>(c) << (8 * (i - 8));
        }
    }
    *low = lowWord;
    *high = highWord;
}

// The same for a length known when compiling: the compiler merges the
// shifts into a few loads.
template <int LENGTH>
inline void PackCodeOf(const char* code, std::uint64_t* low, std::uint32_t* high) {
    static_assert(LENGTH >= 0 && LENGTH <= XPM_MAX_CODE_CHARS, "codes are packed into 11 bytes");
    std::uint64_t lowWord = 0;
    std::uint32_t highWord = 0;
    for (int i = 0; i < LENGTH && i < 8; ++i) {
        lowWord |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(code[i])) << (8 * i);
    }
    for (int i = 8; i < LENGTH; ++i) {
        highWord |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[i])) << (8 * (i - 8));
    }
    *low = lowWord;
    *high = highWord;
}

// A code of at most four characters packed into one word, as PackCode packs
// the low word.
template <int LENGTH> inline std::uint32_t PackShortCodeOf(const char* code) {
    static_assert(LENGTH >= 0 && LENGTH <= XPM_SHORT_CODE_CHARS, "short codes fit in 4 bytes");
    std::uint32_t key = 0;
    for (int i = 0; i < LENGTH; ++i) {
        key |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[i])) << (8 * i);
    }
    return key;
}

// The positional table numbers each code by its characters: at every place
// the bytes the codes use there are digits, in byte order, and the places
// are the digits of one mixed-radix number. A byte that no code uses at a
// place weighs PLACE_ABSENT, which takes the sum past any position.
constexpr std::uint32_t PLACE_ABSENT = std::uint32_t{1} << 28;
constexpr std::uint32_t PLACE_MAX_SIZE = std::uint32_t{1} << 24;
static_assert(XPM_MAX_CODE_CHARS * static_cast<std::uint64_t>(PLACE_ABSENT) + PLACE_MAX_SIZE <=
                  UINT32_MAX,
              "a code's weights add up without wrapping");

// The position of a code of the table's length; nPlaceSize or more when no
// code of the table has those characters.
template <int LENGTH>
inline std::uint32_t PlaceKeyOf(const std::uint32_t* weights, const char* code) {
    std::uint32_t key = 0;
    for (int i = 0; i < LENGTH; ++i) {
        key += weights[i * 256 + static_cast<std::uint8_t>(code[i])];
    }
    return key;
}

inline std::uint32_t PlaceKey(const std::uint32_t* weights, const char* code, std::int32_t length) {
    std::uint32_t key = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        key += weights[i * 256 + static_cast<std::uint8_t>(code[i])];
    }
    return key;
}

inline std::uint32_t HomeSlotOf(const XPMIMPORTDATA* record, std::uint64_t low,
                                std::uint32_t high) {
    const std::uint64_t mixed =
        (low ^ static_cast<std::uint64_t>(high) * 0xC2B2AE3D27D4EB4FULL) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(mixed >> record->nSlotShift);
}

// The slot of a packed code, or null when the code has none.
inline const XPMCODESLOT* FindCodeSlot(const XPMIMPORTDATA* record, std::uint64_t low,
                                       std::uint32_t high) {
    std::uint32_t slot = HomeSlotOf(record, low, high);
    for (;;) {
        const XPMCODESLOT* candidate = &record->pCodeSlots[slot];
        if (candidate->pixel.color.nFlags == 0) {
            return nullptr;
        }
        if (candidate->nKeyLow == low && candidate->nKeyHigh == high) {
            return candidate;
        }
        slot = (slot + 1) & record->nSlotMask;
    }
}

// The short slot of a packed code, or null when the code has none.
inline const XPMSHORTSLOT* FindShortSlot(const XPMIMPORTDATA* record, std::uint32_t key) {
    std::uint32_t slot = HomeSlotOf(record, key, 0);
    for (;;) {
        const XPMSHORTSLOT* candidate = &record->pShortSlots[slot];
        if (candidate->color.nFlags == 0) {
            return nullptr;
        }
        if (candidate->nKey == key) {
            return candidate;
        }
        slot = (slot + 1) & record->nSlotMask;
    }
}

// The palette index of a short slot's code.
inline std::int32_t ShortSlotIndexOf(const XPMIMPORTDATA* record, const XPMSHORTSLOT* slot) {
    return record->anShortIndex[slot - record->pShortSlots];
}

#endif
