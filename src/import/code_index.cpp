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

XPMCODEPIXEL PixelOf(const XPMCOLOR* color) {
    XPMCODEPIXEL pixel = {};
    pixel.byBlue = color->byBlue;
    pixel.byGreen = color->byGreen;
    pixel.byRed = color->byRed;
    pixel.nFlags = static_cast<std::uint8_t>(XPMCODE_USED | (color->bNone != 0 ? XPMCODE_NONE : 0));
    pixel.nIndex = color->nIndex;
    return pixel;
}

bool AllocateSlots(XPMIMPORTDATA* record, std::int64_t colors) {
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
    record->pCodeSlots = HeapNew<XPMCODESLOT>(static_cast<std::size_t>(slots));
    if (record->pCodeSlots == nullptr) {
        return false;
    }
    record->nSlotMask = static_cast<std::uint32_t>(slots - 1);
    record->nSlotShift = 64 - bits;
    return true;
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
    if (chars == 1 || chars == 2) {
        record->pDirectCodes = HeapNew<XPMCODEPIXEL>(chars == 1 ? 256 : 65536);
        record->nDirectChars = chars;
        return record->pDirectCodes != nullptr;
    }
    return AllocateSlots(record, colors);
}

} // namespace

bool CreateCodeIndex(XPMIMPORTDATA* record) {
    FreeCodeIndex(record);
    if (!AllocateCodeIndex(record)) {
        FreeCodeIndex(record);
        return false;
    }
    // Entries added before the index existed; each chain is in file order,
    // and equal codes share a chain, so first definitions stay first.
    for (XPMCOLOR* head : record->apColorHash) {
        for (XPMCOLOR* color = head; color != nullptr; color = color->pNext) {
            IndexColor(record, color);
        }
    }
    return true;
}

void IndexColor(XPMIMPORTDATA* record, XPMCOLOR* color) {
    if (record->apColorByIndex == nullptr) {
        return;
    }
    if (color->nIndex < 0 || color->nIndex >= record->nIndexCapacity ||
        (record->pCodeSlots != nullptr &&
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
            if (pixel.nFlags == 0) {
                pixel = PixelOf(color);
                record->apColorByIndex[color->nIndex] = color;
            }
        }
        return;
    }
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    PackCode(color->szCode, length, &low, &high);
    std::uint32_t slot = HomeSlotOf(record, low, high);
    for (;;) {
        XPMCODESLOT& candidate = record->pCodeSlots[slot];
        if (candidate.pixel.nFlags == 0) {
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
    const XPMCODEPIXEL* pixel = nullptr;
    if (record->pDirectCodes != nullptr) {
        if (length != record->nDirectChars) {
            return nullptr;
        }
        pixel = &record->pDirectCodes[DirectCodeKey(code, length)];
    } else if (record->pCodeSlots != nullptr && length <= XPM_MAX_CODE_CHARS) {
        std::uint64_t low = 0;
        std::uint32_t high = 0;
        PackCode(code, length, &low, &high);
        const XPMCODESLOT* slot = FindCodeSlot(record, low, high);
        pixel = slot != nullptr ? &slot->pixel : nullptr;
    } else {
        return nullptr;
    }
    *answered = true;
    return pixel != nullptr && pixel->nFlags != 0 ? record->apColorByIndex[pixel->nIndex] : nullptr;
}

void FreeCodeIndex(XPMIMPORTDATA* record) {
    HeapFree(record->pDirectCodes);
    HeapFree(record->pCodeSlots);
    HeapFree(record->apColorByIndex);
    record->pDirectCodes = nullptr;
    record->pCodeSlots = nullptr;
    record->apColorByIndex = nullptr;
    record->nDirectChars = 0;
    record->nSlotMask = 0;
    record->nSlotShift = 0;
    record->nSlotsUsed = 0;
    record->nIndexCapacity = 0;
}
