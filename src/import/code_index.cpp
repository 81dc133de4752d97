#include "import/code_index.h"

#include "platform/heap.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace xpmflt {

namespace {

// At least this many slots, and never fuller than half, so that probes stay
// short and always meet a free slot.
constexpr std::uint32_t MIN_SLOTS = 64;
// Small tables get more room still: a lookup then rarely needs a second
// probe, and the table still fits the first-level cache.
constexpr std::int32_t ROOMY_COLORS = 4096;
// A positional table is used when it has no more than this many positions
// per colour (or PLACE_SMALL_SIZE positions, for few colours); sparser codes
// go to the slots.
constexpr std::int64_t PLACES_PER_COLOR = 4;
constexpr std::int64_t PLACE_SMALL_SIZE = 4096;
// Images of this many pixels and more take the direct table for codes of two
// characters, whatever their colours.
constexpr std::int64_t DIRECT_TABLE_PIXELS = 65536;
// Codes of two characters that use this few bytes at one of their places
// take a row of the direct table for each (2 KB a row): writers count one
// character fastest, so an icon of up to a few hundred colours uses three or
// four at the other.
constexpr std::int32_t ROWS_MOST = 8;

XPMCODECOLOR CodeColorOf(const XPMCOLOR& color) {
    const auto flags =
        static_cast<std::uint8_t>(XPMCODE_USED | (color.bNone != 0 ? XPMCODE_NONE : 0));
    return XPMCODECOLOR{color.byBlue, color.byGreen, color.byRed, flags};
}

std::int32_t CodeLengthOf(const XPMCOLOR& color) {
    return static_cast<std::int32_t>(std::strlen(color.szCode));
}

// Whether an entry's code has `chars` characters (0 to 11), without counting
// them: entries hold zeros after their code's NUL.
bool HasCodeLength(const XPMCOLOR& color, std::int32_t chars) {
    return color.szCode[chars] == '\0' && (chars == 0 || color.szCode[chars - 1] != '\0');
}

// A slot count for `codes` codes: a power of two, at least twice as many
// (eight times for few), so that the table stays at most half full.
bool ShapeSlots(std::int64_t codes, XPMSLOTSHAPE* shape, std::size_t* count) {
    const std::int64_t wanted = codes * (codes <= ROOMY_COLORS ? 8 : 2);
    std::uint64_t slots = MIN_SLOTS;
    std::int32_t bits = 6;
    while (slots < static_cast<std::uint64_t>(wanted)) {
        slots <<= 1;
        ++bits;
    }
    if (slots > (std::uint64_t{1} << 31) || slots > SIZE_MAX / sizeof(XPMCODESLOT)) {
        return false;
    }
    shape->nMask = static_cast<std::uint32_t>(slots - 1);
    shape->nShift = 64 - bits;
    *count = static_cast<std::size_t>(slots);
    return true;
}

// Inserts a packed code unless it is there already. The table was shaped
// for every code inserted, so it is at most half full.
void InsertCodeSlot(XPMCODESLOT* slots, XPMSLOTSHAPE shape, std::uint32_t* used,
                    const XPMCOLOR& color, std::int32_t length) {
    assert(*used < (shape.nMask + 1) / 2);
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    PackCode(color.szCode, length, &low, &high);
    for (std::uint32_t slot = HomeSlotOf(shape, low, high);; slot = (slot + 1) & shape.nMask) {
        XPMCODESLOT& candidate = slots[slot];
        if (candidate.pixel.color.nFlags == 0) {
            candidate.nKeyLow = low;
            candidate.nKeyHigh = high;
            candidate.pixel = XPMCODEPIXEL{CodeColorOf(color), color.nIndex};
            ++*used;
            return;
        }
        if (candidate.nKeyLow == low && candidate.nKeyHigh == high) {
            return;
        }
    }
}

// A set of byte values, as bits.
struct BYTESET {
    std::uint64_t anBits[4];
};

// The bytes that the codes of `chars` characters use at each of their
// places.
void MarkPlaceBytes(const XPMCOLOR* entries, std::int32_t count, std::int32_t chars,
                    BYTESET* used) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (HasCodeLength(entries[i], chars)) {
            for (std::int32_t place = 0; place < chars; ++place) {
                const std::uint8_t byte = static_cast<std::uint8_t>(entries[i].szCode[place]);
                used[place].anBits[byte >> 6] |= std::uint64_t{1} << (byte & 63);
            }
        }
    }
}

std::int32_t CountOf(const BYTESET& set) {
    std::int32_t count = 0;
    for (const std::uint64_t bits : set.anBits) {
        count += __builtin_popcountll(bits);
    }
    return count;
}

// Calls visit(byte, ordinal) for the bytes of the set in byte order, the
// ordinals counting from 0.
template <typename VISIT> void ForEachByte(const BYTESET& set, VISIT visit) {
    std::int32_t ordinal = 0;
    for (std::int32_t word = 0; word < 4; ++word) {
        for (std::uint64_t bits = set.anBits[word]; bits != 0; bits &= bits - 1) {
            visit(word * 64 + __builtin_ctzll(bits), ordinal++);
        }
    }
}

// Numbers the bytes that the codes of the index's length use at each place,
// the last place counting fastest, and allocates a position for every
// combination of them, unless that takes more room than the colours
// warrant. False only when it cannot allocate; the kind stays unset when
// the codes are too sparse.
bool TryPlaceTable(XPMCODEINDEX* index, const XPMCOLOR* entries, std::int32_t count) {
    const std::int32_t chars = index->nChars;
    assert(chars >= 2 && chars <= XPM_MAX_CODE_CHARS);
    // The bytes used at each place, as bits: the table is sized before
    // anything is allocated, and only the used bytes are numbered.
    BYTESET used[XPM_MAX_CODE_CHARS] = {};
    MarkPlaceBytes(entries, count, chars, used);
    std::int64_t limit = static_cast<std::int64_t>(count) * PLACES_PER_COLOR;
    limit = limit < PLACE_SMALL_SIZE ? PLACE_SMALL_SIZE : limit;
    limit = limit > PLACE_MAX_SIZE ? PLACE_MAX_SIZE : limit;
    // What one digit of each place weighs: the product of the digit counts
    // of the places after it.
    std::int64_t digitWeight[XPM_MAX_CODE_CHARS] = {};
    std::int64_t size = 1;
    for (std::int32_t place = chars - 1; place >= 0; --place) {
        digitWeight[place] = size;
        const std::int64_t digits = CountOf(used[place]);
        size *= digits > 0 ? digits : 1;
        if (size > limit) {
            return true;
        }
    }
    std::uint32_t* weights = HeapNew<std::uint32_t>(static_cast<std::size_t>(chars) * 256);
    if (weights == nullptr) {
        return false;
    }
    index->pPlaceWeights = weights;
    for (std::int32_t place = 0; place < chars; ++place) {
        std::uint32_t* weightsOfPlace = weights + place * 256;
        for (std::int32_t byte = 0; byte < 256; ++byte) {
            weightsOfPlace[byte] = PLACE_ABSENT;
        }
        ForEachByte(used[place], [&](std::int32_t byte, std::int32_t digit) {
            weightsOfPlace[byte] = static_cast<std::uint32_t>(digit * digitWeight[place]);
        });
    }
    index->pPlaceColors = HeapNew<XPMCODECOLOR>(static_cast<std::size_t>(size));
    index->anPlaceIndex = HeapNew<std::int32_t>(static_cast<std::size_t>(size));
    if (index->pPlaceColors == nullptr || index->anPlaceIndex == nullptr) {
        return false;
    }
    index->nPlaceSize = static_cast<std::uint32_t>(size);
    index->nKind = XPMINDEX_PLACED;
    return true;
}

// The rows of the direct table that the bytes of two-character codes use at
// the place where they are fewer, when they are at most ROWS_MOST: the kind
// stays unset otherwise. False only when it cannot allocate.
bool TryRowTable(XPMCODEINDEX* index, const XPMCOLOR* entries, std::int32_t count) {
    BYTESET used[2] = {};
    MarkPlaceBytes(entries, count, 2, used);
    const std::int32_t rowPlace = CountOf(used[1]) <= CountOf(used[0]) ? 1 : 0;
    const std::int32_t rows = CountOf(used[rowPlace]);
    if (rows > ROWS_MOST) {
        return true;
    }
    index->anRowStart = HeapNew<std::uint32_t>(256);
    index->pDirect = HeapNew<XPMCODEPIXEL>(static_cast<std::size_t>(rows + 1) * 256);
    if (index->anRowStart == nullptr || index->pDirect == nullptr) {
        return false;
    }
    // Row 0 is the empty one.
    ForEachByte(used[rowPlace], [index](std::int32_t byte, std::int32_t row) {
        index->anRowStart[byte] = static_cast<std::uint32_t>(row + 1) * 256;
    });
    index->nRowPlace = rowPlace;
    index->nKind = XPMINDEX_ROWS;
    return true;
}

// Allocates the main table: its kind follows from the code length, the
// image's size and how the codes use the bytes at each place. Codes of up to
// one character take a direct table of 256 entries. The direct table of
// two-character codes has 65,536 (512 KB to clear), which only many colours
// or a large image repay; a small image, such as an icon, takes only the
// rows of it for the bytes that its codes use at one place, when they are
// few, or else a table made for its own colours.
bool AllocateMainTable(XPMCODEINDEX* index, const XPMCOLOR* entries, std::int32_t count,
                       std::int64_t pixels) {
    const std::int32_t chars = index->nChars;
    if (chars <= 1 || (chars == 2 && (count > ROOMY_COLORS || pixels >= DIRECT_TABLE_PIXELS))) {
        index->pDirect = HeapNew<XPMCODEPIXEL>(chars == 2 ? 65536 : 256);
        index->nKind = XPMINDEX_DIRECT;
        if (index->pDirect == nullptr) {
            return false;
        }
        if (chars <= 1) {
            // The 256 entries that no code takes keep the index -1; the
            // large table of two characters is left as the allocation
            // cleared it, so that its untouched pages cost nothing.
            for (std::int32_t i = 0; i < 256; ++i) {
                index->pDirect[i].nIndex = -1;
            }
        }
        return true;
    }
    if (chars == 2) {
        if (!TryRowTable(index, entries, count)) {
            return false;
        }
        if (index->nKind == XPMINDEX_ROWS) {
            return true;
        }
    }
    if (!TryPlaceTable(index, entries, count)) {
        return false;
    }
    if (index->nKind == XPMINDEX_PLACED) {
        return true;
    }
    std::size_t slots = 0;
    if (!ShapeSlots(count, &index->Shape, &slots)) {
        return false;
    }
    index->pSlots = HeapNew<XPMCODESLOT>(slots);
    index->nKind = XPMINDEX_SLOTS;
    return index->pSlots != nullptr;
}

// The entry of a code of the index's length in a direct or row table.
std::uint32_t PixelEntryOf(const XPMCODEINDEX& index, const char* code) {
    if (index.nKind == XPMINDEX_ROWS) {
        return RowEntryOf(index.anRowStart, index.nRowPlace, code);
    }
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    PackCode(code, index.nChars, &low, &high);
    return static_cast<std::uint32_t>(low);
}

// Enters the codes of the index's length into the main table, first
// definitions first.
void FillMainTable(XPMCODEINDEX* index, const XPMCOLOR* entries, std::int32_t count) {
    const std::int32_t chars = index->nChars;
    switch (index->nKind) {
    case XPMINDEX_DIRECT:
    case XPMINDEX_ROWS:
        assert(chars <= 2);
        for (std::int32_t i = 0; i < count; ++i) {
            const XPMCOLOR& color = entries[i];
            if (HasCodeLength(color, chars)) {
                XPMCODEPIXEL& pixel = index->pDirect[PixelEntryOf(*index, color.szCode)];
                if (pixel.color.nFlags == 0) {
                    pixel = XPMCODEPIXEL{CodeColorOf(color), color.nIndex};
                }
            }
        }
        break;
    case XPMINDEX_PLACED:
        for (std::int32_t i = 0; i < count; ++i) {
            const XPMCOLOR& color = entries[i];
            if (!HasCodeLength(color, chars)) {
                continue;
            }
            std::uint32_t key = 0;
            for (std::int32_t place = 0; place < chars; ++place) {
                key += index->pPlaceWeights[place * 256 +
                                            static_cast<std::uint8_t>(color.szCode[place])];
            }
            // Every byte of every code of this length has its digit.
            assert(key < index->nPlaceSize);
            if (index->pPlaceColors[key].nFlags == 0) {
                index->pPlaceColors[key] = CodeColorOf(color);
                index->anPlaceIndex[key] = color.nIndex;
            }
        }
        break;
    default: {
        std::uint32_t used = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            if (HasCodeLength(entries[i], chars)) {
                InsertCodeSlot(index->pSlots, index->Shape, &used, entries[i], chars);
            }
        }
        break;
    }
    }
}

// Codes of other lengths, when there are any, in slots of their own.
bool FillOtherSlots(XPMCODEINDEX* index, const XPMCOLOR* entries, std::int32_t count) {
    std::int32_t others = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        others += HasCodeLength(entries[i], index->nChars) ? 0 : 1;
    }
    if (others == 0) {
        return true;
    }
    std::size_t slots = 0;
    if (!ShapeSlots(others, &index->OtherShape, &slots)) {
        return false;
    }
    index->pOtherSlots = HeapNew<XPMCODESLOT>(slots);
    if (index->pOtherSlots == nullptr) {
        return false;
    }
    std::uint32_t used = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!HasCodeLength(entries[i], index->nChars)) {
            InsertCodeSlot(index->pOtherSlots, index->OtherShape, &used, entries[i],
                           CodeLengthOf(entries[i]));
        }
    }
    return true;
}

} // namespace

bool BuildCodeIndex(XPMCODEINDEX* index, const XPMCOLOR* entries, std::int32_t count,
                    std::int32_t chars, std::int64_t pixels) {
    FreeCodeIndex(index);
    if (count <= 0 || chars < 0 || chars > XPM_MAX_CODE_CHARS) {
        // Nothing to index (no colour line has codes of such a length):
        // nothing is found.
        return true;
    }
    index->nChars = chars;
    if (!AllocateMainTable(index, entries, count, pixels) ||
        !FillOtherSlots(index, entries, count)) {
        FreeCodeIndex(index);
        return false;
    }
    FillMainTable(index, entries, count);
    return true;
}

std::int32_t FindCodeIndex(const XPMCODEINDEX& index, const char* code, std::int32_t length) {
    if (index.nKind == XPMINDEX_NONE || length < 0 || length > XPM_MAX_CODE_CHARS) {
        return -1;
    }
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    PackCode(code, length, &low, &high);
    if (length != index.nChars) {
        if (index.pOtherSlots == nullptr) {
            return -1;
        }
        const std::int64_t slot = FindCodeSlot(index.pOtherSlots, index.OtherShape, low, high);
        return slot >= 0 ? index.pOtherSlots[slot].pixel.nIndex : -1;
    }
    switch (index.nKind) {
    case XPMINDEX_DIRECT:
    case XPMINDEX_ROWS: {
        const XPMCODEPIXEL& pixel = index.pDirect[PixelEntryOf(index, code)];
        return pixel.color.nFlags != 0 ? pixel.nIndex : -1;
    }
    case XPMINDEX_PLACED: {
        std::uint32_t key = 0;
        for (std::int32_t place = 0; place < length; ++place) {
            key += index.pPlaceWeights[place * 256 + static_cast<std::uint8_t>(code[place])];
        }
        return key < index.nPlaceSize && index.pPlaceColors[key].nFlags != 0
                   ? index.anPlaceIndex[key]
                   : -1;
    }
    default: {
        const std::int64_t slot = FindCodeSlot(index.pSlots, index.Shape, low, high);
        return slot >= 0 ? index.pSlots[slot].pixel.nIndex : -1;
    }
    }
}

void FreeCodeIndex(XPMCODEINDEX* index) {
    HeapFree(index->pDirect);
    HeapFree(index->anRowStart);
    HeapFree(index->pPlaceWeights);
    HeapFree(index->pPlaceColors);
    HeapFree(index->anPlaceIndex);
    HeapFree(index->pSlots);
    HeapFree(index->pOtherSlots);
    *index = XPMCODEINDEX{};
}

} // namespace xpmflt
