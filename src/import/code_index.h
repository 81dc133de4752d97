// The index from pixel codes to the first colour line that defines them,
// built once the colour section has been read. Its kind follows from the code
// length, the codes themselves and the image's size:
// - codes of 0 or 1 character, and codes of 2 for many colours or a large
//   image: a direct table by the code's bytes;
// - other codes whose characters take few values at each place (as they do
//   when a writer counts codes up through an alphabet): a positional table
//   with a place for every combination of them;
// - codes of 2 characters of a small image whose bytes at one place are few:
//   a row of a direct table for each of those bytes;
// - other codes: open addressing in slots.
// Each code's pixel values are kept in the index itself, so that decoding a
// pixel reads one place, whatever the number of colours. Codes of another
// length than the file's (colour lines cut short) go to slots of their own.
#ifndef XPMFLT_IMPORT_CODE_INDEX_H
#define XPMFLT_IMPORT_CODE_INDEX_H

#include "import/color_entry.h"

#include <cstdint>
#include <cstring>

namespace xpmflt {

// The colour that the pixels of one code become: the bytes of a 24-bit row
// pixel, then the flags.
struct XPMCODECOLOR {
    std::uint8_t byBlue;
    std::uint8_t byGreen;
    std::uint8_t byRed;
    std::uint8_t nFlags; // XPMCODE_USED, and XPMCODE_NONE for "None"; 0 while unused
};
constexpr std::uint8_t XPMCODE_USED = 1;
constexpr std::uint8_t XPMCODE_NONE = 2;

// The colour and the palette index of a code.
struct XPMCODEPIXEL {
    XPMCODECOLOR color;
    std::int32_t nIndex; // the entry's palette index
};

// A slot for codes of up to 11 characters, packed into 11 bytes (codes hold
// no NUL, so the zero padding keeps codes of different lengths apart).
struct XPMCODESLOT {
    std::uint64_t nKeyLow;  // characters 0 to 7
    std::uint32_t nKeyHigh; // characters 8 to 10
    XPMCODEPIXEL pixel;     // flags 0 while the slot is free
};

// The size of an open-addressing table: nMask + 1 slots, a power of two, of
// which at most half are ever used, so that every probe meets a free slot.
struct XPMSLOTSHAPE {
    std::uint32_t nMask;
    std::int32_t nShift; // 64 - log2 of the slot count
};

enum XPMCODEINDEXKIND : std::int32_t {
    XPMINDEX_NONE = 0, // not built: no code is found
    XPMINDEX_DIRECT,   // 0 to 2 characters: pDirect
    XPMINDEX_PLACED,   // 2 or more, few bytes at each place: the positional table
    XPMINDEX_SLOTS,    // 2 to 11: pSlots
    XPMINDEX_ROWS,     // 2, few bytes at one place: a direct row for each, anRowStart
};

struct XPMCODEINDEX {
    XPMCODEINDEXKIND nKind;
    std::int32_t nChars; // the code length that the table of nKind holds

    // Direct: 256 entries for 0 or 1 characters, 65536 for 2, by the bytes.
    // The 256 entries hold the index -1 where no code is; the 65536, 0.
    // Rows: for codes of two characters, a row of 256 entries for each byte
    // that the codes use at the place with fewer of them (nRowPlace), by
    // the byte at the other place, and an empty row first.
    XPMCODEPIXEL* pDirect;
    // Rows: where the row of each byte at nRowPlace starts in pDirect, 0
    // (the empty row) for a byte that no code has there.
    std::uint32_t* anRowStart;
    std::int32_t nRowPlace; // 0 or 1

    // Positional: at every place the bytes the codes use there are digits,
    // in byte order, and the places are the digits of one mixed-radix
    // number, the last place counting fastest.
    std::uint32_t* pPlaceWeights; // nChars × 256: what each byte adds at each place
    XPMCODECOLOR* pPlaceColors;   // nPlaceSize positions; flags 0 where no code is
    std::int32_t* anPlaceIndex;   // the palette index of each position
    std::uint32_t nPlaceSize;

    XPMCODESLOT* pSlots;
    XPMSLOTSHAPE Shape; // of pSlots

    // Codes of another length than nChars: null when there are none.
    XPMCODESLOT* pOtherSlots;
    XPMSLOTSHAPE OtherShape;
};

// Builds the index of `count` entries (palette indexes 0 to count - 1, in
// file order) whose codes have `chars` characters, 0 to 11, but for colour
// lines cut short, for an image of `pixels` pixels. The first entry of a code
// is the one found. Replaces
// what the index held; without entries, or for another `chars`, it stays
// empty (XPMINDEX_NONE). False, with the index empty, when it cannot be
// allocated.
bool BuildCodeIndex(XPMCODEINDEX* index, const XPMCOLOR* entries, std::int32_t count,
                    std::int32_t chars, std::int64_t pixels);

// The palette index of the first entry whose code is the `length` characters
// (0 to 11) at `code`, or -1 when there is none.
std::int32_t FindCodeIndex(const XPMCODEINDEX& index, const char* code, std::int32_t length);

// Frees the tables and leaves the index empty.
void FreeCodeIndex(XPMCODEINDEX* index);

// --- Keys and probes, inline for the row decoder.

// A code of `length` characters, 0 to 11, packed into two words,
// zero-padded: character k goes to bits 8k of the low word, from the ninth
// on to the high word.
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

// The direct-table position of a code of up to two characters.
template <int LENGTH> inline std::uint32_t DirectKeyOf(const char* code) {
    static_assert(LENGTH >= 0 && LENGTH <= 2, "direct tables hold codes of up to 2 characters");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Character k at bits 8k is how the bytes lie in memory: one load.
    if constexpr (LENGTH == 2) {
        std::uint16_t pair;
        std::memcpy(&pair, code, 2);
        return pair;
    }
#endif
    std::uint32_t key = 0;
    for (int i = 0; i < LENGTH; ++i) {
        key |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(code[i])) << (8 * i);
    }
    return key;
}

// A byte that no code uses at a place weighs PLACE_ABSENT, which takes the
// sum past any position.
constexpr std::uint32_t PLACE_ABSENT = std::uint32_t{1} << 28;
constexpr std::uint32_t PLACE_MAX_SIZE = std::uint32_t{1} << 24;
static_assert(XPM_MAX_CODE_CHARS * static_cast<std::uint64_t>(PLACE_ABSENT) + PLACE_MAX_SIZE <=
                  UINT32_MAX,
              "a code's weights add up without wrapping");

// The position of a code of the positional table's length; nPlaceSize or
// more when no code of the table has those characters.
template <int LENGTH>
inline std::uint32_t PlaceKeyOf(const std::uint32_t* weights, const char* code) {
    std::uint32_t key = 0;
    for (int i = 0; i < LENGTH; ++i) {
        key += weights[i * 256 + static_cast<std::uint8_t>(code[i])];
    }
    return key;
}

inline std::uint32_t HomeSlotOf(XPMSLOTSHAPE shape, std::uint64_t low, std::uint32_t high) {
    const std::uint64_t mixed =
        (low ^ static_cast<std::uint64_t>(high) * 0xC2B2AE3D27D4EB4FULL) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(mixed >> shape.nShift);
}

// The slot of a packed code, or -1 when the code has none. The table is at
// most half full, so the probe ends.
inline std::int64_t FindCodeSlot(const XPMCODESLOT* slots, XPMSLOTSHAPE shape, std::uint64_t low,
                                 std::uint32_t high) {
    for (std::uint32_t slot = HomeSlotOf(shape, low, high);; slot = (slot + 1) & shape.nMask) {
        const XPMCODESLOT& candidate = slots[slot];
        if (candidate.pixel.color.nFlags == 0) {
            return -1;
        }
        if (candidate.nKeyLow == low && candidate.nKeyHigh == high) {
            return slot;
        }
    }
}

// --- The lookups that the row decoder runs its one loop over, one per kind
// of index, for codes of CHARS characters. Find gives the place of a code in
// the index; Color and Index read the place. The tables of a lookup with
// EVERY_CODE_PLACED have a place for every code, an unused one (flags 0) for
// a code they lack: PlaceOf gives it without a test, so that a row is
// decoded without a branch on each pixel (without it, the import of 1
// character a pixel runs 75 % more instructions). Where INDEX_TELLS_ABSENT
// is also set, the unused places hold the index -1, so that rows of palette
// indices read nothing but the index (30 % more without). A positional
// table is looked up with a test of its bound: its place waits for the sum
// of several weights, and its rows were measured faster that way.

// What the lookups of a table of XPMCODEPIXEL entries share: PLACES gives
// the entry of a code (PlaceOf), which every code has.
template <typename PLACES> struct PixelTableLookup {
    static constexpr bool EVERY_CODE_PLACED = true;
    const XPMCODEPIXEL* pTable;
    bool Find(const char* code, std::uint32_t* at) const {
        *at = static_cast<const PLACES*>(this)->PlaceOf(code);
        return pTable[*at].color.nFlags != 0;
    }
    const XPMCODECOLOR& Color(std::uint32_t at) const { return pTable[at].color; }
    std::int32_t Index(std::uint32_t at) const { return pTable[at].nIndex; }
};

template <int CHARS> struct DirectLookup : PixelTableLookup<DirectLookup<CHARS>> {
    static constexpr bool INDEX_TELLS_ABSENT = CHARS <= 1;
    explicit DirectLookup(const XPMCODEINDEX& index)
        : PixelTableLookup<DirectLookup<CHARS>>{index.pDirect} {}
    std::uint32_t PlaceOf(const char* code) const { return DirectKeyOf<CHARS>(code); }
};

// The entry of a code of two characters in a row table: the row of its
// byte at `rowPlace`, the entry of its other byte.
inline std::uint32_t RowEntryOf(const std::uint32_t* rowStart, std::int32_t rowPlace,
                                const char* code) {
    return rowStart[static_cast<std::uint8_t>(code[rowPlace])] +
           static_cast<std::uint8_t>(code[rowPlace ^ 1]);
}

// Codes of two characters through a row table. Every code has a place: a
// byte that no code has at the row place leads to the empty row.
template <int CHARS> struct RowsLookup : PixelTableLookup<RowsLookup<CHARS>> {
    static_assert(CHARS == 2, "row tables hold codes of 2 characters");
    static constexpr bool INDEX_TELLS_ABSENT = false;
    const std::uint32_t* pRowStart;
    std::int32_t nRowPlace;
    explicit RowsLookup(const XPMCODEINDEX& index)
        : PixelTableLookup<RowsLookup<CHARS>>{index.pDirect}, pRowStart(index.anRowStart),
          nRowPlace(index.nRowPlace) {}
    std::uint32_t PlaceOf(const char* code) const { return RowEntryOf(pRowStart, nRowPlace, code); }
};

template <int CHARS> struct PlacedLookup {
    static constexpr bool EVERY_CODE_PLACED = false;
    static constexpr bool INDEX_TELLS_ABSENT = false;
    const std::uint32_t* pWeights;
    const XPMCODECOLOR* pColors;
    const std::int32_t* pIndexes;
    std::uint32_t nSize;
    explicit PlacedLookup(const XPMCODEINDEX& index)
        : pWeights(index.pPlaceWeights), pColors(index.pPlaceColors), pIndexes(index.anPlaceIndex),
          nSize(index.nPlaceSize) {}
    bool Find(const char* code, std::uint32_t* at) const {
        *at = PlaceKeyOf<CHARS>(pWeights, code);
        return *at < nSize && pColors[*at].nFlags != 0;
    }
    const XPMCODECOLOR& Color(std::uint32_t at) const { return pColors[at]; }
    std::int32_t Index(std::uint32_t at) const { return pIndexes[at]; }
};

// Codes of the index's length, whatever it is, through the slots.
struct SlotLookup {
    static constexpr bool EVERY_CODE_PLACED = false;
    static constexpr bool INDEX_TELLS_ABSENT = false;
    const XPMCODESLOT* pSlots;
    XPMSLOTSHAPE Shape;
    std::int32_t nChars;
    explicit SlotLookup(const XPMCODEINDEX& index)
        : pSlots(index.pSlots), Shape(index.Shape), nChars(index.nChars) {}
    bool Find(const char* code, std::uint32_t* at) const {
        std::uint64_t low = 0;
        std::uint32_t high = 0;
        PackCode(code, nChars, &low, &high);
        const std::int64_t slot = FindCodeSlot(pSlots, Shape, low, high);
        *at = static_cast<std::uint32_t>(slot);
        return slot >= 0;
    }
    const XPMCODECOLOR& Color(std::uint32_t at) const { return pSlots[at].pixel.color; }
    std::int32_t Index(std::uint32_t at) const { return pSlots[at].pixel.nIndex; }
};

} // namespace xpmflt

#endif
