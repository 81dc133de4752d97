// The colour registry of an export, in three steps: colours are registered
// (RegisterExportColor), given their codes (AssignExportCodes), and written
// as the colour lines (WriteColorLines). A step that needs the one before
// takes it itself, and registering a colour after the codes drops them, so
// that no order of the calls fails for the order alone.
#ifndef XPMFLT_EXPORT_EXPORT_COLORS_H
#define XPMFLT_EXPORT_EXPORT_COLORS_H

#include "export/export_record.h"
#include "host/filter_host.h"

#include <cstdint>

namespace xpmflt {

// The 92 characters of pixel codes, digit 0 first. Neither the double quote
// nor the backslash is among them.
extern const char PixelCodeAlphabet[93];

// A colour as one 24-bit value: red in bits 16-23, green 8-15, blue 0-7.
inline std::uint32_t PackColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
}

// Colour number `number` of the registry, in registration order.
inline std::uint32_t ExportColorValue(const EXPORTCOLORINDEX& index, std::uint32_t number) {
    return index.apBlocks[number / EXPORT_COLOR_BLOCK_SIZE]
        ->anColors[number % EXPORT_COLOR_BLOCK_SIZE];
}

// The cell of a colour, and the colour's place in its cell's leaf.
inline std::uint32_t ExportColorCell(std::uint32_t color) {
    constexpr std::uint32_t high = 8 - EXPORT_CELL_BITS;
    constexpr std::uint32_t highMask = (1u << high) - 1;
    return (color >> (16 + EXPORT_CELL_BITS)) << (2 * high) |
           ((color >> (8 + EXPORT_CELL_BITS)) & highMask) << high |
           ((color >> EXPORT_CELL_BITS) & highMask);
}
inline std::uint32_t ExportColorPlace(std::uint32_t color) {
    // The low bits of the three components, red highest: the multiplication
    // lays copies of the masked bits 6 and 12 places higher, and bits 12-17
    // of the product then hold red, green and blue side by side (no two
    // copies overlap, so nothing carries).
    static_assert(EXPORT_CELL_BITS == 2, "the place is gathered for 2 bits a component");
    return (((color & 0x030303u) * 0x1041u) >> 12) & (EXPORT_CELL_COLORS - 1);
}

// The leaf entry of a colour (see EXPORTCOLORLEAF): its code, 0 for a
// colour without one, in an index whose cell table exists (a coded index
// that has no table of few colours' codes).
inline std::uint32_t FindIndexedColorEntry(const EXPORTCOLORINDEX& index, std::uint32_t color) {
    const EXPORTCOLORLEAF* leaf = index.apCells[ExportColorCell(color)];
    return leaf != nullptr ? leaf->anEntries[ExportColorPlace(color)] : 0;
}

// Whether a colour is registered, by the bits of an index (anSeen).
inline bool IsColorSeen(const std::uint64_t* seen, std::uint32_t color) {
    return (seen[color >> 6] >> (color & 63)) & 1;
}

// Whether a colour is registered.
inline bool IsExportColorRegistered(const EXPORTCOLORINDEX& index, std::uint32_t color) {
    return index.anSeen != nullptr && IsColorSeen(index.anSeen, color);
}

// The key of a colour in the table of the codes of few colours, and the slot
// of a key.
inline std::uint32_t ExportHashKey(std::uint32_t color) {
    return color | EXPORT_HASH_MARK;
}
inline std::uint32_t ExportHashSlot(std::uint32_t key, std::uint32_t multiplier) {
    return (key * multiplier) >> (32 - EXPORT_HASH_BITS);
}

// The code of a colour from the table of an index that has one (see
// EXPORT_HASH_BITS), 0 for a colour without one.
inline std::uint32_t FindHashedColorCode(const EXPORTHASHSLOT* slots, std::uint32_t multiplier,
                                         std::uint32_t color) {
    const std::uint32_t key = ExportHashKey(color);
    const EXPORTHASHSLOT& slot = slots[ExportHashSlot(key, multiplier)];
    return slot.nKey == key ? slot.nCode : 0;
}

// The 4 code bytes of a registered colour (nCharsPerPixel of them count),
// once AssignExportCodes has given the codes; 0 for a colour without one.
inline std::uint32_t FindExportColorCode(const EXPORTCOLORINDEX& index, std::uint32_t color) {
    if (!index.bCoded) {
        return 0;
    }
    if (index.pHashSlots != nullptr) {
        return FindHashedColorCode(index.pHashSlots, index.nHashMultiplier, color);
    }
    return index.apCells != nullptr ? FindIndexedColorEntry(index, color) : 0;
}

// Allocates the index's bits of registered colours if it has none. False
// when it cannot.
bool ReserveExportColorBits(EXPORTCOLORINDEX* index);

// The bucket of a colour: red × green × blue, low 12 bits.
inline std::int32_t ExportColorBucket(std::uint32_t color) {
    const std::uint32_t product = (color >> 16) * ((color >> 8) & 0xFF) * (color & 0xFF);
    return static_cast<std::int32_t>(product & (EXPORT_COLOR_BUCKETS - 1));
}

// Registers a 24-bit colour that is not registered as the next number, and
// drops the codes that AssignExportCodes gave. 0, or FLTERR_MEMORY with the
// colours as they were.
std::int32_t RegisterNewExportColor(XPMEXPORTDATA* record, std::uint32_t color);

// The same for any colour: nothing for a registered one.
inline std::int32_t RegisterExportColor(XPMEXPORTDATA* record, std::uint32_t color) {
    return IsExportColorRegistered(record->ColorIndex, color)
               ? 0
               : RegisterNewExportColor(record, color);
}

// Characters per pixel code for `count` colours: 1 up to 92, 2 up to 92², and
// so on.
std::int32_t CharsPerPixel(std::int32_t count);

// Gives every registered colour its code, unless it has the codes of
// nCharsPerPixel characters: in bucket order and within a bucket in
// registration order, stored in the table of EXPORT_HASH_BITS for an image
// of at most EXPORT_HASH_MAX_COLORS colours when a multiplier serves, else
// in the colour's leaf entry (the cell table made then). Codes have 1 to 4
// characters, which 92^4 colours need; another length, or one whose
// 92^nCharsPerPixel codes do not cover the nColors of the file (at least
// the registered colours), is refused with FLTERR_UNSUPPORTED. 0; or
// FLTERR_MEMORY when the tables that put the colours in that order, or the
// table of few colours' codes, cannot be allocated (then the colours have
// no codes).
std::int32_t AssignExportCodes(XPMEXPORTDATA* record);

// Writes one colour line per registered colour, in the order of their codes,
// after AssignExportCodes when the colours have none. 0; its error, before
// anything is written; or the error of a refused write.
std::int32_t WriteColorLines(XPMEXPORTDATA* record, FLTCLIPDATA* clip);

// Frees every registered colour and the index, and leaves the registry empty.
void FreeExportColors(XPMEXPORTDATA* record);

} // namespace xpmflt

#endif
