// The export record: the colour registry that every export builds, and what
// the masked export keeps between its two passes.
#ifndef XPMFLT_EXPORT_EXPORT_RECORD_H
#define XPMFLT_EXPORT_EXPORT_RECORD_H

#include "platform/block_arena.h"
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

// Registered colours are allocated in blocks, numbered in registration
// order: colour i is aColors[i % EXPORT_COLOR_BLOCK_SIZE] of block
// i / EXPORT_COLOR_BLOCK_SIZE.
constexpr std::uint32_t EXPORT_COLOR_BLOCK_SIZE = 4096;
struct EXPORTCOLORBLOCK {
    EXPORTCOLOR aColors[EXPORT_COLOR_BLOCK_SIZE];
};

// The index splits the colour cube into cells of EXPORT_CELL_SIDE³
// neighbouring colours. A cell that holds a registered colour has a leaf
// with the numbers of its colours.
constexpr std::uint32_t EXPORT_CELL_BITS = 2; // per component
constexpr std::uint32_t EXPORT_CELL_SIDE = 1u << EXPORT_CELL_BITS;
constexpr std::uint32_t EXPORT_CELL_COLORS = EXPORT_CELL_SIDE * EXPORT_CELL_SIDE * EXPORT_CELL_SIDE;
constexpr std::uint32_t EXPORT_CELLS = (1u << 24) / EXPORT_CELL_COLORS;

struct EXPORTCOLORLEAF {
    std::uint32_t anNumbers[EXPORT_CELL_COLORS]; // colour number + 1, 0 for none
};

// Leaves are allocated in blocks.
constexpr std::uint32_t EXPORT_LEAF_BLOCK_SIZE = 256;
struct EXPORTLEAFBLOCK {
    EXPORTCOLORLEAF aLeaves[EXPORT_LEAF_BLOCK_SIZE];
};

// A direct table of the registered colours on their 24-bit value, made of
// the leaves of the cells that hold colours, so that finding a colour costs
// two steps however many there are, and neighbouring pixels, whose colours
// differ a little, mostly meet the same leaf. Memory grows with the cells
// in use. The bucket chains alone decide the order of the codes; the index
// only finds colours.
struct EXPORTCOLORINDEX {
    EXPORTCOLORLEAF** apCells;      // EXPORT_CELLS leaves, null for an empty cell; or null
    EXPORTLEAFBLOCK** apLeafBlocks; // nLeafBlockSlots pointers, the blocks in order
    std::uint32_t nLeafBlockSlots;
    std::uint32_t nLeaves;       // leaves in use
    EXPORTCOLORBLOCK** apBlocks; // nBlockSlots pointers, the blocks in order
    std::uint32_t nBlockSlots;
    std::uint32_t nUsed; // colours registered
    // The codes by colour number, 4 bytes each, as WriteColorLines gave
    // them: the rows find a code without touching its colour's node.
    std::uint32_t* anCodes;
    std::uint32_t nCodes; // colours in anCodes
    BLOCKARENA Blocks;    // where the blocks of colours and of leaves lie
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
    std::int32_t nWidth;         // masked export: size of the buffered image, which
    std::int32_t nHeight;        // the mask must match

    TEMPFILENAME TempFileName;                          // what closing pTempFile needs
    EXPORTCOLOR* apColorTails[EXPORT_COLOR_BUCKETS];    // last node of each chain
    std::uint32_t anBucketColors[EXPORT_COLOR_BUCKETS]; // nodes in each chain
    EXPORTCOLORINDEX ColorIndex;                        // the registered colours by value
};

#endif
