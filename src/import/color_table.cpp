#include "import/color_table.h"

#include "import/code_index.h"
#include "import/header_scan.h"
#include "import/line_reader.h"
#include "import/string_reader.h"
#include "platform/heap.h"

#include <cstring>

namespace xpmflt {

namespace {

// Passes over the colour strings left after a rejected one, so that a
// section that also lacks strings is told from one that only holds a bad
// one: FLTERR_FORMAT when fewer than `left` follow, else FLTERR_READ.
std::int32_t RejectedSectionError(CLineReader* reader, std::int32_t left) {
    for (; left > 0; --left) {
        if (SkipXpmString(reader) != 0) {
            return reader->bSeekFailed != 0 ? FLTERR_READ : FLTERR_FORMAT;
        }
    }
    return FLTERR_READ;
}

} // namespace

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
        // copied into `line`.
        const char* text = nullptr;
        std::int32_t length = 0;
        if (NextXpmString(&reader, line, XPM_SCAN_LINE, &text, &length) != 0) {
            // Fewer strings than the values announced, unless the reader
            // failed of its own (a refused seek, or no block).
            return reader.bSeekFailed != 0 || reader.pBuffer == nullptr ? FLTERR_READ
                                                                        : FLTERR_FORMAT;
        }
        XPMCOLORSPEC parsed;
        if (ParseColorLine(text, length, record->nCharsPerPixel, &parsed) == 0) {
            return RejectedSectionError(&reader, record->nColors - count - 1);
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
    // The pixel rows begin right after the last colour string.
    std::int32_t pixelOffset = 0;
    if (!NextLineOffset(reader, &pixelOffset)) {
        return FLTERR_READ;
    }
    record->nPixelOffset = pixelOffset;
    // The index is made once the entries are all there.
    if (!BuildCodeIndex(&record->CodeIndex, record->pEntries, record->nEntries,
                        record->nCharsPerPixel,
                        static_cast<std::int64_t>(record->nWidth) * record->nHeight)) {
        return FLTERR_MEMORY;
    }
    return 0;
}

namespace {

// The entries array starts with room for this many (or for nColors, when
// fewer) and grows fourfold, never past nColors while the section is read.
constexpr std::int32_t FIRST_ENTRIES = 65536;
constexpr std::int32_t ENTRY_GROWTH = 4;

// Room for one more entry; false when it cannot be allocated.
bool ReserveEntry(XPMIMPORTDATA* record) {
    if (record->nEntries < record->nEntryCapacity) {
        return true;
    }
    const std::int64_t colors = record->nColors;
    std::int64_t capacity = record->nEntryCapacity == 0
                                ? FIRST_ENTRIES
                                : static_cast<std::int64_t>(record->nEntryCapacity) * ENTRY_GROWTH;
    // The colour lines still to come need no more; an entry past them (as a
    // caller of AddColor of its own may add) gets room all the same.
    if (capacity > colors && colors > record->nEntries) {
        capacity = colors;
    }
    if (capacity > INT32_MAX) {
        capacity = INT32_MAX;
    }
    if (capacity <= record->nEntries) {
        return false;
    }
    XPMCOLOR* grown = HeapNew<XPMCOLOR>(static_cast<std::size_t>(capacity));
    if (grown == nullptr) {
        return false;
    }
    if (record->nEntries > 0) {
        std::memcpy(grown, record->pEntries,
                    static_cast<std::size_t>(record->nEntries) * sizeof(XPMCOLOR));
    }
    HeapFree(record->pEntries);
    record->pEntries = grown;
    record->nEntryCapacity = static_cast<std::int32_t>(capacity);
    return true;
}

} // namespace

std::int32_t AddColor(XPMIMPORTDATA* record, const XPMCOLORSPEC* parsed) {
    if (!ReserveEntry(record)) {
        return 0;
    }
    XPMCOLOR* color = &record->pEntries[record->nEntries];
    color->byRed = parsed->byRed;
    color->byGreen = parsed->byGreen;
    color->byBlue = parsed->byBlue;
    color->bNone = static_cast<std::uint8_t>(parsed->bNone);
    color->nIndex = record->nEntries;
    // The code and zeros after it, which the code index relies on to tell a
    // code's length: every byte from the first NUL on, and the last in any
    // case, is zero. The twelve bytes are taken as two words, and the bytes
    // from the first zero byte of the low word on are cleared in both.
    static_assert(sizeof parsed->szCode == 12 && sizeof color->szCode == 12,
                  "codes are kept in 12 bytes");
    std::uint64_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, parsed->szCode, 8);
    std::memcpy(&high, parsed->szCode + 8, 4);
    high &= 0x00FFFFFFu; // the twelfth byte is the NUL after 11 characters
    // The top bit of the first zero byte (borrows only reach bytes after it).
    const std::uint64_t zeros = (low - 0x0101010101010101ULL) & ~low & 0x8080808080808080ULL;
    if (zeros != 0) {
        low &= ((zeros & (0 - zeros)) >> 7) - 1;
        high = 0;
    } else {
        const std::uint32_t highZeros = (high - 0x01010101u) & ~high & 0x80808080u;
        high &= ((highZeros & (0 - highZeros)) >> 7) - 1;
    }
    std::memcpy(color->szCode, &low, 8);
    std::memcpy(color->szCode + 8, &high, 4);
    ++record->nEntries;
    return 1;
}

XPMCOLOR* FindColor(XPMIMPORTDATA* record, const char* code) {
    const std::size_t length = std::strlen(code);
    if (length > static_cast<std::size_t>(XPM_MAX_CODE_CHARS)) {
        return nullptr;
    }
    const std::int32_t index =
        FindCodeIndex(record->CodeIndex, code, static_cast<std::int32_t>(length));
    if (index < 0) {
        return nullptr;
    }
    return &record->pEntries[index];
}

std::int32_t FillPalette(FLTCLIPDATA* clip) {
    XPMIMPORTDATA* record = ImportRecordOf(clip);
    tagRGBTRIPLE* palette = clip->GetRGBPalette();
    if (record == nullptr) {
        return 0;
    }
    if (record->nEntries > 0 && palette == nullptr) {
        return FLTERR_READ;
    }
    for (std::int32_t i = 0; i < record->nEntries; ++i) {
        const XPMCOLOR& color = record->pEntries[i];
        if (static_cast<std::uint32_t>(color.nIndex) >=
            static_cast<std::uint32_t>(record->nColors)) {
            return FLTERR_READ;
        }
        tagRGBTRIPLE& slot = palette[color.nIndex];
        slot.rgbtRed = color.byRed;
        slot.rgbtGreen = color.byGreen;
        slot.rgbtBlue = color.byBlue;
    }
    return 0;
}

void FreeColorHash(FLTCLIPDATA* clip) {
    XPMIMPORTDATA* record = ImportRecordOf(clip);
    if (record == nullptr) {
        return;
    }
    FreeCodeIndex(&record->CodeIndex);
    HeapFree(record->pEntries);
    record->pEntries = nullptr;
    record->nEntryCapacity = 0;
    record->nEntries = 0;
}

} // namespace xpmflt
