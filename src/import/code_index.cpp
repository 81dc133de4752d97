#include "import/code_index.h"

#include "platform/heap.h"

#include <cstdint>
#include <cstring>

namespace {

// At least this many slots, and never fuller than half, so that probes stay
// short and always meet a free slot.
constexpr std::uint32_t MIN_SLOTS = 64;
// Small tables get more room still: a lookup then rarely needs a second
// probe, and the table still fits the first-level cache.
constexpr std::int32_t ROOMY_COLORS = 4096;
// While indexing the entries of a colour section, the slot of the entry this
// many places ahead is fetched early, so that a table larger than the caches
// is filled without waiting for one slot after another.
constexpr std::int32_t INDEX_AHEAD = 16;
// A positional table is used when it has no more than this many positions
// per colour (or PLACE_SMALL_SIZE positions, for few colours); sparser codes
// go to the slots.
constexpr std::int64_t PLACES_PER_COLOR = 4;
constexpr std::int64_t PLACE_SMALL_SIZE = 4096;

enum PlaceOutcome { PLACE_MADE, PLACE_TOO_SPARSE, PLACE_NO_MEMORY };

XPMCODECOLOR CodeColorOf(const XPMCOLOR* color) {
    const auto flags =
        static_cast<std::uint8_t>(XPMCODE_USED | (color->bNone != 0 ? XPMCODE_NONE : 0));
    return XPMCODECOLOR{color->byBlue, color->byGreen, color->byRed, flags};
}

XPMCODEPIXEL PixelOf(const XPMCOLOR* color) {
    return XPMCODEPIXEL{CodeColorOf(color), color->nIndex};
}

// Which index a code length gets.
bool UsesDirectCodes(std::int32_t chars) {
    return chars == 1 || chars == 2;
}
bool UsesShortSlots(std::int32_t chars) {
    return chars >= 0 && chars <= XPM_SHORT_CODE_CHARS && !UsesDirectCodes(chars);
}

bool AllocateSlots(XPMIMPORTDATA* record, std::int64_t colors, bool shortSlots) {
    const std::int64_t wanted = colors * (colors <= ROOMY_COLORS ? 8 : 2);
    std::uint64_t slots = MIN_SLOTS;
    std::int32_t bits = 6;
    while (slots < static_cast<std::uint64_t>(wanted)) {
        slots <<= 1;
        ++bits;
    }
    if (slots > (std::uint64_t{1} << 31) || slots > SIZE_MAX / sizeof(XPMCODESLOT)) {
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(slots);
    if (shortSlots) {
        record->pShortSlots = HeapNew<XPMSHORTSLOT>(count);
        record->anShortIndex =
            record->pShortSlots != nullptr ? HeapNew<std::int32_t>(count) : nullptr;
        if (record->anShortIndex == nullptr) {
            return false;
        }
    } else {
        record->pCodeSlots = HeapNew<XPMCODESLOT>(count);
        if (record->pCodeSlots == nullptr) {
            return false;
        }
    }
    record->nSlotMask = static_cast<std::uint32_t>(slots - 1);
    record->nSlotShift = 64 - bits;
    return true;
}

// Numbers the bytes that the entries' codes of the record's length use at
// each place, the last place counting fastest, and allocates a position for
// every combination of them, unless that takes more room than the colours
// warrant.
PlaceOutcome AllocatePlaceTable(XPMIMPORTDATA* record, std::int64_t colors) {
    const std::int32_t chars = record->nCharsPerPixel;
    std::uint32_t* weights = HeapNew<std::uint32_t>(static_cast<std::size_t>(chars) * 256);
    if (weights == nullptr) {
        return PLACE_NO_MEMORY;
    }
    for (XPMCOLORBLOCK* block = record->pFirstBlock; block != nullptr; block = block->pNextBlock) {
        const XPMCOLOR* entries = EntriesOf(block);
        for (std::int32_t i = 0; i < block->nUsed; ++i) {
            const char* code = entries[i].szCode;
            if (std::strlen(code) == static_cast<std::size_t>(chars)) {
                for (std::int32_t place = 0; place < chars; ++place) {
                    weights[place * 256 + static_cast<std::uint8_t>(code[place])] = 1;
                }
            }
        }
    }
    std::int64_t limit = colors * PLACES_PER_COLOR;
    limit = limit < PLACE_SMALL_SIZE ? PLACE_SMALL_SIZE : limit;
    limit = limit > PLACE_MAX_SIZE ? PLACE_MAX_SIZE : limit;
    std::int64_t size = 1;
    for (std::int32_t place = chars - 1; place >= 0; --place) {
        std::uint32_t* weightsOfPlace = weights + place * 256;
        std::int64_t digits = 0;
        for (std::int32_t byte = 0; byte < 256; ++byte) {
            weightsOfPlace[byte] = weightsOfPlace[byte] != 0
                                       ? static_cast<std::uint32_t>(digits++ * size)
                                       : PLACE_ABSENT;
        }
        size *= digits > 0 ? digits : 1;
        if (size > limit) {
            HeapFree(weights);
            return PLACE_TOO_SPARSE;
        }
    }
    record->pPlaceWeights = weights;
    record->pPlaceColors = HeapNew<XPMCODECOLOR>(static_cast<std::size_t>(size));
    record->anPlaceIndex = record->pPlaceColors != nullptr
                               ? HeapNew<std::int32_t>(static_cast<std::size_t>(size))
                               : nullptr;
    if (record->anPlaceIndex == nullptr) {
        return PLACE_NO_MEMORY;
    }
    record->nPlaceChars = chars;
    record->nPlaceSize = static_cast<std::uint32_t>(size);
    return PLACE_MADE;
}

bool AllocateCodeIndex(XPMIMPORTDATA* record) {
    std::int64_t colors = record->nColors > record->nEntries ? record->nColors : record->nEntries;
    if (colors < 1) {
        colors = 1;
    }
    if (static_cast<std::uint64_t>(colors) > SIZE_MAX / sizeof(XPMCOLOR*)) {
        return false;
    }
    record->apColorByIndex = HeapNew<XPMCOLOR*>(static_cast<std::size_t>(colors));
    if (record->apColorByIndex == nullptr) {
        return false;
    }
    record->nIndexCapacity = static_cast<std::int32_t>(colors);
    const std::int32_t chars = record->nCharsPerPixel;
    if (UsesDirectCodes(chars)) {
        record->pDirectCodes = HeapNew<XPMCODEPIXEL>(chars == 1 ? 256 : 65536);
        record->nDirectChars = chars;
        return record->pDirectCodes != nullptr;
    }
    const PlaceOutcome placed = AllocatePlaceTable(record, colors);
    if (placed != PLACE_TOO_SPARSE) {
        return placed == PLACE_MADE;
    }
    return AllocateSlots(record, colors, UsesShortSlots(chars));
}

// The home slot of an entry's code in the slot table in use, for fetching it
// early; the first slot for a code that table does not hold.
std::uint32_t HomeSlotOfEntry(const XPMIMPORTDATA* record, const XPMCOLOR* color) {
    const std::int32_t length = static_cast<std::int32_t>(std::strlen(color->szCode));
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    if (record->pShortSlots != nullptr && length > XPM_SHORT_CODE_CHARS) {
        return 0;
    }
    PackCode(color->szCode, length, &low, &high);
    return HomeSlotOf(record, low, high);
}

void Prefetch(const XPMIMPORTDATA* record, const XPMCOLOR* color) {
    const std::uint32_t slot = HomeSlotOfEntry(record, color);
    if (record->pShortSlots != nullptr) {
        __builtin_prefetch(&record->pShortSlots[slot], 1);
    } else if (record->pCodeSlots != nullptr) {
        __builtin_prefetch(&record->pCodeSlots[slot], 1);
    }
}

// Indexes every entry of the blocks in file order, each slot fetched a few
// entries before it is filled.
void IndexEntries(XPMIMPORTDATA* record) {
    const bool slotted = record->pShortSlots != nullptr || record->pCodeSlots != nullptr;
    XPMCOLORBLOCK* aheadBlock = record->pFirstBlock;
    std::int32_t aheadEntry = 0;
    // Moves the look-ahead to the next entry; false when there is none.
    auto advance = [&]() {
        while (aheadBlock != nullptr && aheadEntry >= aheadBlock->nUsed) {
            aheadBlock = aheadBlock->pNextBlock;
            aheadEntry = 0;
        }
        return aheadBlock != nullptr;
    };
    if (slotted) {
        for (std::int32_t i = 0; i < INDEX_AHEAD && advance(); ++i) {
            Prefetch(record, &EntriesOf(aheadBlock)[aheadEntry++]);
        }
    }
    for (XPMCOLORBLOCK* block = record->pFirstBlock; block != nullptr; block = block->pNextBlock) {
        XPMCOLOR* entries = EntriesOf(block);
        for (std::int32_t i = 0; i < block->nUsed; ++i) {
            if (slotted && advance()) {
                Prefetch(record, &EntriesOf(aheadBlock)[aheadEntry++]);
            }
            IndexColor(record, &entries[i]);
            if (record->apColorByIndex == nullptr) {
                return; // the index gave up: the chains answer
            }
        }
    }
}

// Inserts into the short slots unless the code is there already.
void IndexShortCode(XPMIMPORTDATA* record, XPMCOLOR* color, std::int32_t length) {
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    PackCode(color->szCode, length, &low, &high);
    const std::uint32_t key = static_cast<std::uint32_t>(low);
    std::uint32_t slot = HomeSlotOf(record, key, 0);
    for (;;) {
        XPMSHORTSLOT& candidate = record->pShortSlots[slot];
        if (candidate.color.nFlags == 0) {
            candidate.nKey = key;
            candidate.color = CodeColorOf(color);
            record->anShortIndex[slot] = color->nIndex;
            record->apColorByIndex[color->nIndex] = color;
            ++record->nSlotsUsed;
            return;
        }
        if (candidate.nKey == key) {
            return;
        }
        slot = (slot + 1) & record->nSlotMask;
    }
}

} // namespace

bool CreateCodeIndex(XPMIMPORTDATA* record) {
    FreeCodeIndex(record);
    if (!AllocateCodeIndex(record)) {
        FreeCodeIndex(record);
        return false;
    }
    // Entries added before the index existed, in file order, so that first
    // definitions stay first.
    IndexEntries(record);
    return true;
}

void IndexColor(XPMIMPORTDATA* record, XPMCOLOR* color) {
    if (record->apColorByIndex == nullptr) {
        return;
    }
    const bool slotted = record->pCodeSlots != nullptr || record->pShortSlots != nullptr;
    if (color->nIndex < 0 || color->nIndex >= record->nIndexCapacity ||
        (slotted &&
         static_cast<std::uint32_t>(record->nSlotsUsed) >= (record->nSlotMask + 1) / 2)) {
        // More colours than the index was made for: the chains answer alone.
        FreeCodeIndex(record);
        return;
    }
    const std::int32_t length = static_cast<std::int32_t>(std::strlen(color->szCode));
    if (record->pDirectCodes != nullptr) {
        // Codes of another length are found through the chains.
        if (length == record->nDirectChars) {
            XPMCODEPIXEL& pixel = record->pDirectCodes[DirectCodeKey(color->szCode, length)];
            if (pixel.color.nFlags == 0) {
                pixel = PixelOf(color);
                record->apColorByIndex[color->nIndex] = color;
            }
        }
        return;
    }
    if (record->pPlaceColors != nullptr) {
        // Codes of another length are found through the chains.
        if (length == record->nPlaceChars) {
            const std::uint32_t key = PlaceKey(record->pPlaceWeights, color->szCode, length);
            if (key >= record->nPlaceSize) {
                // A code with characters the table has no place for: the
                // chains answer alone.
                FreeCodeIndex(record);
                return;
            }
            if (record->pPlaceColors[key].nFlags == 0) {
                record->pPlaceColors[key] = CodeColorOf(color);
                record->anPlaceIndex[key] = color->nIndex;
                record->apColorByIndex[color->nIndex] = color;
            }
        }
        return;
    }
    if (record->pShortSlots != nullptr) {
        // Longer codes are found through the chains.
        if (length <= XPM_SHORT_CODE_CHARS) {
            IndexShortCode(record, color, length);
        }
        return;
    }
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    PackCode(color->szCode, length, &low, &high);
    std::uint32_t slot = HomeSlotOf(record, low, high);
    for (;;) {
        XPMCODESLOT& candidate = record->pCodeSlots[slot];
        if (candidate.pixel.color.nFlags == 0) {
            candidate.nKeyLow = low;
            candidate.nKeyHigh = high;
            candidate.pixel = PixelOf(color);
            record->apColorByIndex[color->nIndex] = color;
            ++record->nSlotsUsed;
            return;
        }
        if (candidate.nKeyLow == low && candidate.nKeyHigh == high) {
            return;
        }
        slot = (slot + 1) & record->nSlotMask;
    }
}

XPMCOLOR* FindIndexedColor(const XPMIMPORTDATA* record, const char* code, std::int32_t length,
                           bool* answered) {
    *answered = false;
    if (record->pDirectCodes != nullptr) {
        if (length != record->nDirectChars) {
            return nullptr;
        }
        const XPMCODEPIXEL& pixel = record->pDirectCodes[DirectCodeKey(code, length)];
        *answered = true;
        return pixel.color.nFlags != 0 ? record->apColorByIndex[pixel.nIndex] : nullptr;
    }
    if (record->pPlaceColors != nullptr) {
        if (length != record->nPlaceChars) {
            return nullptr;
        }
        const std::uint32_t key = PlaceKey(record->pPlaceWeights, code, length);
        *answered = true;
        return key < record->nPlaceSize && record->pPlaceColors[key].nFlags != 0
                   ? record->apColorByIndex[record->anPlaceIndex[key]]
                   : nullptr;
    }
    if (record->pShortSlots != nullptr) {
        if (length > XPM_SHORT_CODE_CHARS) {
            return nullptr;
        }
        std::uint64_t low = 0;
        std::uint32_t high = 0;
        PackCode(code, length, &low, &high);
        const XPMSHORTSLOT* slot = FindShortSlot(record, static_cast<std::uint32_t>(low));
        *answered = true;
        return slot != nullptr ? record->apColorByIndex[ShortSlotIndexOf(record, slot)] : nullptr;
    }
    if (record->pCodeSlots != nullptr && length <= XPM_MAX_CODE_CHARS) {
        std::uint64_t low = 0;
        std::uint32_t high = 0;
        PackCode(code, length, &low, &high);
        const XPMCODESLOT* slot = FindCodeSlot(record, low, high);
        *answered = true;
        return slot != nullptr ? record->apColorByIndex[slot->pixel.nIndex] : nullptr;
    }
    return nullptr;
}

void FreeCodeIndex(XPMIMPORTDATA* record) {
    HeapFree(record->pDirectCodes);
    HeapFree(record->pCodeSlots);
    HeapFree(record->pShortSlots);
    HeapFree(record->anShortIndex);
    HeapFree(record->apColorByIndex);
    HeapFree(record->pPlaceWeights);
    HeapFree(record->pPlaceColors);
    HeapFree(record->anPlaceIndex);
    record->pPlaceWeights = nullptr;
    record->pPlaceColors = nullptr;
    record->anPlaceIndex = nullptr;
    record->nPlaceChars = 0;
    record->nPlaceSize = 0;
    record->pDirectCodes = nullptr;
    record->pCodeSlots = nullptr;
    record->pShortSlots = nullptr;
    record->anShortIndex = nullptr;
    record->apColorByIndex = nullptr;
    record->nDirectChars = 0;
    record->nSlotMask = 0;
    record->nSlotShift = 0;
    record->nSlotsUsed = 0;
    record->nIndexCapacity = 0;
}
