// The colour registry of an export: registering and finding colours, the
// pixel codes and the colour lines of the XPM text.
#ifndef XPMFLT_EXPORT_EXPORT_COLORS_H
#define XPMFLT_EXPORT_EXPORT_COLORS_H

#include "export/export_record.h"
#include "host/filter_host.h"

#include <cstdint>

// The 92 characters of pixel codes, digit 0 first. Neither the double quote
// nor the backslash is among them.
extern const char PixelCodeAlphabet[93];

// A colour as one 24-bit value: red in bits 16-23, green 8-15, blue 0-7.
inline std::uint32_t PackColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
}

inline std::uint32_t ColorOf(const EXPORTCOLOR* color) {
    return PackColor(color->byRed, color->byGreen, color->byBlue);
}

// The registered node of a 24-bit colour, or null. Allocates nothing and
// leaves the last-hit cache alone.
inline EXPORTCOLOR* FindExportColorValue(const XPMEXPORTDATA* record, std::uint32_t color) {
    const EXPORTCOLORINDEX& index = record->ColorIndex;
    if (index.pSlots == nullptr) {
        return nullptr;
    }
    const std::uint32_t key = color + 1;
    const std::uint32_t mask = index.nCapacity - 1;
    for (std::uint32_t slot = (key * 0x9E3779B1u) >> index.nShift;; slot = (slot + 1) & mask) {
        const EXPORTCOLORSLOT& entry = index.pSlots[slot];
        if (entry.nKey == key) {
            return entry.pColor;
        }
        if (entry.nKey == 0) {
            return nullptr;
        }
    }
}

inline EXPORTCOLOR* FindExportColor(const XPMEXPORTDATA* record, std::uint8_t red,
                                    std::uint8_t green, std::uint8_t blue) {
    return FindExportColorValue(record, PackColor(red, green, blue));
}

// Registers a colour that is not registered yet: behind the last node of its
// bucket chain, and in the index. 0, or FLTERR_MEMORY with the registry as it
// was.
std::int32_t AddNewExportColor(XPMEXPORTDATA* record, std::uint32_t color);

// Registers a 24-bit colour unless it is registered. A run of one colour
// costs one comparison with the last hit. 0, or FLTERR_MEMORY.
inline std::int32_t AddExportColorValue(XPMEXPORTDATA* record, std::uint32_t color) {
    if (record->pLastColor != nullptr && ColorOf(record->pLastColor) == color) {
        return 0;
    }
    if (EXPORTCOLOR* found = FindExportColorValue(record, color)) {
        // The last node of a chain does not become the last hit.
        if (found->pNext != nullptr) {
            record->pLastColor = found;
        }
        return 0;
    }
    return AddNewExportColor(record, color);
}

inline std::int32_t AddExportColor(XPMEXPORTDATA* record, std::uint8_t red, std::uint8_t green,
                                   std::uint8_t blue) {
    return AddExportColorValue(record, PackColor(red, green, blue));
}

// The bucket of a colour: red × green × blue, low 12 bits.
inline std::int32_t ExportColorBucket(std::uint32_t color) {
    const std::uint32_t product = (color >> 16) * ((color >> 8) & 0xFF) * (color & 0xFF);
    return static_cast<std::int32_t>(product & (EXPORT_COLOR_BUCKETS - 1));
}

// Characters per pixel code for `count` colours: 1 up to 92, 2 up to 92², and
// so on.
std::int32_t CharsPerPixel(std::int32_t count);

// Gives every registered colour its code, in bucket order and within a bucket
// in registration order, with nCharsPerPixel characters (1 to 15), and writes
// one colour line per colour. 0, or the error of a refused write.
std::int32_t WriteColorLines(XPMEXPORTDATA* record, FLTCLIPDATA* clip);

// Frees every registered colour and the index, and leaves the registry empty.
void FreeExportColors(XPMEXPORTDATA* record);

#endif
