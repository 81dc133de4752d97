#include "import/color_table.h"

#include "import/code_index.h"
#include "import/header_scan.h"
#include "import/line_reader.h"
#include "import/string_reader.h"
#include "platform/heap.h"

#include <cstring>

std::int32_t ColorBucketOf(const char* code) {
    const std::int32_t c0 = static_cast<signed char>(code[0]);
    const std::int32_t c1 = c0 == 0 ? 0 : static_cast<signed char>(code[1]);
    return ((c0 + 1) * (c1 + 1)) & (XPM_COLOR_BUCKETS - 1);
}

std::int32_t ParseColorTable(FLTCLIPDATA* clip) {
    XPMIMPORTDATA* record = ImportRecordOf(clip);
    if (record == nullptr) {
        return FLTERR_FORMAT;
    }
    CLineReader reader(clip, record->nColorOffset, 0);
    if (reader.bSeekFailed != 0) {
        return FLTERR_READ;
    }
    std::int32_t count = 0;
    char line[XPM_SCAN_LINE];
    while (count < record->nColors) {
        // Most strings are read where they lie in the block; the others are
        // copied into `line` for the general parse.
        const char* text = nullptr;
        std::int32_t length = 0;
        if (NextXpmString(&reader, line, XPM_SCAN_LINE, &text, &length) != 0) {
            break;
        }
        XPMCOLORSPEC parsed = {};
        if (ParsePlainColorLine(text, length, record->nCharsPerPixel, &parsed) == 0) {
            if (text != line) {
                std::memcpy(line, text, static_cast<std::size_t>(length));
            }
            line[length] = '\0';
            parsed = XPMCOLORSPEC{};
            if (ParseColorLine(line, record->nCharsPerPixel, &parsed) == 0) {
                break;
            }
        }
        if (AddColor(record, &parsed) == 0) {
            return FLTERR_MEMORY;
        }
        ++count;
        if (parsed.bNone != 0) {
            record->bHasNone = 1;
        }
    }
    if (count != record->nColors) {
        return FLTERR_READ;
    }
    // The index is made once the entries are all there, in one pass that
    // fetches its slots ahead.
    if (record->nColors > 0 && !CreateCodeIndex(record)) {
        return FLTERR_MEMORY;
    }
    record->bColorsParsed = 1;
    return 0;
}

namespace {

// Entries per block: growing with the entries there are, so that a small
// table takes little and a large one few allocations, and no more than the
// colour lines still to come.
constexpr std::int32_t MIN_BLOCK_ENTRIES = 16;
constexpr std::int32_t MAX_BLOCK_ENTRIES = 16384;

std::int32_t NextBlockCapacity(const XPMIMPORTDATA* record) {
    std::int32_t capacity = record->nEntries;
    capacity = capacity < MIN_BLOCK_ENTRIES ? MIN_BLOCK_ENTRIES : capacity;
    capacity = capacity > MAX_BLOCK_ENTRIES ? MAX_BLOCK_ENTRIES : capacity;
    const std::int64_t remaining = static_cast<std::int64_t>(record->nColors) - record->nEntries;
    if (remaining > 0 && remaining < capacity) {
        capacity = static_cast<std::int32_t>(remaining);
    }
    return capacity;
}

// A zeroed entry from the last block, or from a new one; null when a block
// cannot be allocated.
XPMCOLOR* NewColorEntry(XPMIMPORTDATA* record) {
    XPMCOLORBLOCK* block = record->pLastBlock;
    if (block == nullptr || block->nUsed >= block->nCapacity) {
        const std::int32_t capacity = NextBlockCapacity(record);
        const std::size_t bytes =
            sizeof(XPMCOLORBLOCK) + static_cast<std::size_t>(capacity) * sizeof(XPMCOLOR);
        block = static_cast<XPMCOLORBLOCK*>(HeapAllocZeroed(1, bytes));
        if (block == nullptr) {
            return nullptr;
        }
        block->nCapacity = capacity;
        if (record->pLastBlock != nullptr) {
            record->pLastBlock->pNextBlock = block;
        } else {
            record->pFirstBlock = block;
        }
        record->pLastBlock = block;
    }
    return &EntriesOf(block)[block->nUsed++];
}

} // namespace

std::int32_t AddColor(XPMIMPORTDATA* record, const XPMCOLORSPEC* parsed) {
    const std::int32_t bucket = ColorBucketOf(parsed->szCode);
    XPMCOLOR* color = NewColorEntry(record);
    if (color == nullptr) {
        return 0;
    }
    color->byRed = parsed->byRed;
    color->byGreen = parsed->byGreen;
    color->byBlue = parsed->byBlue;
    color->bNone = static_cast<std::uint8_t>(parsed->bNone);
    color->nIndex = record->nEntries;
    std::memcpy(color->szCode, parsed->szCode, sizeof color->szCode);
    color->szCode[XPM_MAX_CODE_CHARS] = '\0';

    // Appended at the end of its chain, which stays in file order; the tail
    // pointer saves the walk.
    if (record->apColorHash[bucket] == nullptr) {
        record->apColorHash[bucket] = color;
    } else {
        XPMCOLOR* tail = record->apColorTail[bucket];
        if (tail == nullptr) {
            tail = record->apColorHash[bucket];
        }
        while (tail->pNext != nullptr) {
            tail = tail->pNext;
        }
        tail->pNext = color;
    }
    record->apColorTail[bucket] = color;
    IndexColor(record, color);
    ++record->nEntries;
    return 1;
}

XPMCOLOR* FindColor(XPMIMPORTDATA* record, const char* code) {
    if (record->pLastHit != nullptr && std::strcmp(record->pLastHit->szCode, code) == 0) {
        return record->pLastHit;
    }
    bool answered = false;
    XPMCOLOR* found =
        FindIndexedColor(record, code, static_cast<std::int32_t>(std::strlen(code)), &answered);
    if (!answered) {
        found = record->apColorHash[ColorBucketOf(code)];
        while (found != nullptr && std::strcmp(found->szCode, code) != 0) {
            found = found->pNext;
        }
    }
    if (found != nullptr) {
        record->pLastHit = found;
    }
    return found;
}

std::int32_t FillPalette(FLTCLIPDATA* clip) {
    XPMIMPORTDATA* record = ImportRecordOf(clip);
    tagRGBTRIPLE* palette = clip->GetRGBPalette();
    if (record == nullptr) {
        return 0;
    }
    for (XPMCOLOR* head : record->apColorHash) {
        for (XPMCOLOR* color = head; color != nullptr; color = color->pNext) {
            if (color->nIndex < 0 || color->nIndex >= record->nColors || palette == nullptr) {
                return FLTERR_READ;
            }
            tagRGBTRIPLE& slot = palette[color->nIndex];
            slot.rgbtRed = color->byRed;
            slot.rgbtGreen = color->byGreen;
            slot.rgbtBlue = color->byBlue;
        }
    }
    return 0;
}

void FreeColorHash(FLTCLIPDATA* clip) {
    XPMIMPORTDATA* record = ImportRecordOf(clip);
    if (record == nullptr) {
        return;
    }
    // The entries live in blocks; the chains only link them.
    XPMCOLORBLOCK* block = record->pFirstBlock;
    while (block != nullptr) {
        XPMCOLORBLOCK* next = block->pNextBlock;
        HeapFree(block);
        block = next;
    }
    record->pFirstBlock = nullptr;
    record->pLastBlock = nullptr;
    for (std::int32_t bucket = 0; bucket < XPM_COLOR_BUCKETS; ++bucket) {
        record->apColorHash[bucket] = nullptr;
        record->apColorTail[bucket] = nullptr;
    }
    record->pLastHit = nullptr;
    record->nEntries = 0;
    FreeCodeIndex(record);
}
