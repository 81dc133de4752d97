#include "export/export_colors.h"

#include "platform/heap.h"

#include <cstring>

const char PixelCodeAlphabet[93] =
    " .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ`";

namespace {

constexpr std::uint32_t FIRST_INDEX_CAPACITY = 64;
constexpr std::int32_t ALPHABET_SIZE = 92;

void PlaceInIndex(EXPORTCOLORINDEX* index, std::uint32_t key, EXPORTCOLOR* color) {
    const std::uint32_t mask = index->nCapacity - 1;
    std::uint32_t slot = (key * 0x9E3779B1u) >> index->nShift;
    while (index->pSlots[slot].nKey != 0) {
        slot = (slot + 1) & mask;
    }
    index->pSlots[slot].nKey = key;
    index->pSlots[slot].pColor = color;
}

// Makes room for one more colour, keeping the index at most half full.
bool ReserveIndexSlot(EXPORTCOLORINDEX* index) {
    if (index->pSlots != nullptr && (index->nUsed + 1) * 2 <= index->nCapacity) {
        return true;
    }
    std::uint32_t capacity = index->pSlots == nullptr ? FIRST_INDEX_CAPACITY : index->nCapacity * 2;
    EXPORTCOLORSLOT* slots = HeapNew<EXPORTCOLORSLOT>(capacity);
    if (slots == nullptr) {
        return false;
    }
    std::uint32_t shift = 32;
    for (std::uint32_t size = capacity; size > 1; size >>= 1) {
        --shift;
    }
    EXPORTCOLORINDEX grown = {slots, capacity, shift, index->nUsed};
    for (std::uint32_t i = 0; index->pSlots != nullptr && i < index->nCapacity; ++i) {
        if (index->pSlots[i].nKey != 0) {
            PlaceInIndex(&grown, index->pSlots[i].nKey, index->pSlots[i].pColor);
        }
    }
    HeapFree(index->pSlots);
    *index = grown;
    return true;
}

} // namespace

std::int32_t AddNewExportColor(XPMEXPORTDATA* record, std::uint32_t color) {
    EXPORTCOLOR* node = HeapNew<EXPORTCOLOR>();
    if (node == nullptr) {
        return FLTERR_MEMORY;
    }
    if (!ReserveIndexSlot(&record->ColorIndex)) {
        HeapFree(node);
        return FLTERR_MEMORY;
    }
    node->byRed = static_cast<std::uint8_t>(color >> 16);
    node->byGreen = static_cast<std::uint8_t>(color >> 8);
    node->byBlue = static_cast<std::uint8_t>(color);

    const std::int32_t bucket = ExportColorBucket(color);
    if (record->apColors[bucket] == nullptr) {
        record->apColors[bucket] = node;
    } else {
        record->apColorTails[bucket]->pNext = node;
    }
    record->apColorTails[bucket] = node;
    PlaceInIndex(&record->ColorIndex, color + 1, node);
    ++record->ColorIndex.nUsed;

    record->pLastColor = node;
    ++record->nColors;
    return 0;
}

std::int32_t CharsPerPixel(std::int32_t count) {
    // The limit grows in 64 bits: past 92^4 it would not fit in 32.
    std::int32_t chars = 1;
    for (std::int64_t limit = ALPHABET_SIZE; count > limit; limit *= ALPHABET_SIZE) {
        ++chars;
    }
    return chars;
}

std::int32_t WriteColorLines(XPMEXPORTDATA* record, FLTCLIPDATA* clip) {
    static const char hex[] = "0123456789abcdef";
    const std::int32_t chars = record->nCharsPerPixel;
    // The digits of the running index n, most significant first.
    std::int32_t digits[15] = {};
    char line[15 + 16];

    for (std::int32_t bucket = 0; bucket < EXPORT_COLOR_BUCKETS; ++bucket) {
        for (EXPORTCOLOR* color = record->apColors[bucket]; color != nullptr;
             color = color->pNext) {
            char* out = line;
            *out++ = '"';
            for (std::int32_t k = 0; k < chars; ++k) {
                color->szCode[k] = PixelCodeAlphabet[digits[k]];
                *out++ = color->szCode[k];
            }
            std::memcpy(out, " c #", 4);
            out += 4;
            const std::uint8_t components[3] = {color->byRed, color->byGreen, color->byBlue};
            for (std::uint8_t component : components) {
                *out++ = hex[component >> 4];
                *out++ = hex[component & 0xF];
            }
            std::memcpy(out, "\",\n", 3);
            out += 3;
            std::int32_t error = WriteOutput(clip, line, static_cast<std::int32_t>(out - line));
            if (error != 0) {
                return error;
            }
            // n + 1, digit by digit from the least significant.
            for (std::int32_t k = chars - 1; k >= 0 && ++digits[k] == ALPHABET_SIZE; --k) {
                digits[k] = 0;
            }
        }
    }
    return 0;
}

void FreeExportColors(XPMEXPORTDATA* record) {
    for (std::int32_t bucket = 0; bucket < EXPORT_COLOR_BUCKETS; ++bucket) {
        EXPORTCOLOR* color = record->apColors[bucket];
        while (color != nullptr) {
            EXPORTCOLOR* next = color->pNext;
            HeapFree(color);
            color = next;
        }
        record->apColors[bucket] = nullptr;
        record->apColorTails[bucket] = nullptr;
    }
    HeapFree(record->ColorIndex.pSlots);
    record->ColorIndex = EXPORTCOLORINDEX{};
    record->pLastColor = nullptr;
    record->nColors = 0;
}
