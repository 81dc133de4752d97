// The export record: the colour registry that every export builds, and what
// the masked export keeps between its two passes.
#ifndef XPMFLT_EXPORT_EXPORT_RECORD_H
#define XPMFLT_EXPORT_EXPORT_RECORD_H

#include "platform/temp_file.h"

#include <cstdint>
#include <cstdio>

// Number of bucket chains of the registry.
constexpr std::int32_t EXPORT_COLOR_BUCKETS = 4096;

// One registered colour. Allocated zeroed; the record owns it through the
// chain of its bucket.
struct EXPORTCOLOR {
    EXPORTCOLOR* pNext; // next colour of the same bucket, in registration order
    std::uint8_t byRed;
    std::uint8_t byGreen;
    std::uint8_t byBlue;
    char szCode[16]; // the pixel code, NUL-terminated, set by WriteColorLines
};

// One slot of the colour index: nKey is the 24-bit colour plus 1, 0 for a
// free slot.
struct EXPORTCOLORSLOT {
    std::uint32_t nKey;
    EXPORTCOLOR* pColor;
};

// An open-addressing hash of the registered colours on their 24-bit value,
// so that finding a colour costs the same however many there are. The bucket
// chains alone decide the order of the codes; the index only finds nodes.
struct EXPORTCOLORINDEX {
    EXPORTCOLORSLOT* pSlots; // nCapacity slots, or null before the first colour
    std::uint32_t nCapacity; // a power of two
    std::uint32_t nShift;    // 32 - log2(nCapacity)
    std::uint32_t nUsed;     // occupied slots
};

struct XPMEXPORTDATA {
    EXPORTCOLOR* apColors[EXPORT_COLOR_BUCKETS]; // chain heads, null when empty
    EXPORTCOLOR* pLastColor;                     // last hit of AddExportColor
    std::int32_t nColors;        // colours of the file: registry entries (+1 for "None")
    std::int32_t nCharsPerPixel; // characters per pixel code
    std::uint8_t* pPalette;      // masked export: the image clip's palette, 3 bytes an entry
    std::int32_t nPaletteColors; // masked export: entries in pPalette
    std::int32_t nBitsPerPixel;  // masked export: depth of the buffered image
    std::FILE* pTempFile;        // masked export: the buffered image rows

    TEMPFILENAME TempFileName;                       // what closing pTempFile needs
    EXPORTCOLOR* apColorTails[EXPORT_COLOR_BUCKETS]; // last node of each chain
    EXPORTCOLORINDEX ColorIndex;                     // the registered colours by value
};

#endif
