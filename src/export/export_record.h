// The export record: the colour registry that every export builds for the
// file it writes, and lets go of when the file is written.
#ifndef XPMFLT_EXPORT_EXPORT_RECORD_H
#define XPMFLT_EXPORT_EXPORT_RECORD_H

#include "platform/block_arena.h"

#include <cstdint>

namespace xpmflt {

// Buckets of the code order: a colour's bucket is red × green × blue, low 12
// bits. Codes go to the colours bucket by bucket, and within a bucket in
// registration order.
constexpr std::int32_t EXPORT_COLOR_BUCKETS = 4096;

// Registered colours are numbered in registration order and kept in blocks
// as 24-bit values (red in bits 16-23, green 8-15, blue 0-7): colour i is
// anColors[i % EXPORT_COLOR_BLOCK_SIZE] of block i / EXPORT_COLOR_BLOCK_SIZE.
constexpr std::uint32_t EXPORT_COLOR_BLOCK_SIZE = 4096;
struct EXPORTCOLORBLOCK {
    std::uint32_t anColors[EXPORT_COLOR_BLOCK_SIZE];
};

// The index splits the colour cube into cells of EXPORT_CELL_SIDE³
// neighbouring colours. Once AssignExportCodes has given the codes, a cell
// that holds a registered colour has a leaf with the codes of its colours.
constexpr std::uint32_t EXPORT_CELL_BITS = 2; // per component
constexpr std::uint32_t EXPORT_CELL_SIDE = 1u << EXPORT_CELL_BITS;
constexpr std::uint32_t EXPORT_CELL_COLORS = EXPORT_CELL_SIDE * EXPORT_CELL_SIDE * EXPORT_CELL_SIDE;
constexpr std::uint32_t EXPORT_CELLS = (1u << 24) / EXPORT_CELL_COLORS;

// An entry is 0 for a colour that is not registered, else the 4 bytes of
// its code (nCharsPerPixel of them count), which are never all zero.
// Registration does not touch the leaves: the bits of the registered colours
// tell it which colours are new.
struct EXPORTCOLORLEAF {
    std::uint32_t anEntries[EXPORT_CELL_COLORS];
};

// Leaves are allocated in blocks.
constexpr std::uint32_t EXPORT_LEAF_BLOCK_SIZE = 256;
struct EXPORTLEAFBLOCK {
    EXPORTCOLORLEAF aLeaves[EXPORT_LEAF_BLOCK_SIZE];
};

// A direct table of the codes of the registered colours on their 24-bit
// value, made of the leaves of the cells that hold colours, so that finding
// a code costs two steps however many colours there are, and neighbouring
// pixels, whose colours differ a little, mostly meet the same leaf. Memory
// grows with the cells in use. The counts of the buckets decide the order of
// the codes.
// Beside it, one bit for each of the 2^24 colours, set for a registered
// colour: the registration of an image's pixels asks only whether a colour
// is new, and the bit answers that straight from the colour's value.
constexpr std::uint32_t EXPORT_SEEN_WORDS = (1u << 24) / 64;

// A slot of the table of few colours' codes (see EXPORT_HASH_BITS): the key
// and the code of a colour side by side, so that one cache line serves both.
struct EXPORTHASHSLOT {
    std::uint32_t nKey;  // colour | EXPORT_HASH_MARK, or 0 for an empty slot
    std::uint32_t nCode; // the 4 code bytes, nCharsPerPixel of them count
};

struct EXPORTCOLORINDEX {
    EXPORTCOLORLEAF** apCells;      // EXPORT_CELLS leaves, null for an empty cell; or null
                                    // until codes go to the leaves
    std::uint64_t* anSeen;          // EXPORT_SEEN_WORDS words, bit c % 64 of word c / 64; or
                                    // null
    EXPORTLEAFBLOCK** apLeafBlocks; // nLeafBlockSlots pointers, the blocks in order
    std::uint32_t nLeafBlockSlots;
    std::uint32_t nLeaves;       // leaves in use
    EXPORTCOLORBLOCK** apBlocks; // nBlockSlots pointers, the blocks in order
    std::uint32_t nBlockSlots;
    std::uint32_t nUsed; // colours registered
    bool bCoded;         // the colours have their codes, of nCodedChars characters
    BLOCKARENA Blocks;   // where the blocks of colours and of leaves lie
    // With few colours, the codes also stand in a table that takes a pixel
    // to its code in one step: see EXPORT_HASH_BITS.
    EXPORTHASHSLOT* pHashSlots; // EXPORT_HASH_SLOTS slots, or null
    std::uint32_t nHashMultiplier;
    std::int32_t nCodedChars;
    std::uint32_t* pOrdered; // the nUsed colours in the order of their codes, until written
};

// The table of the codes of an image of at most EXPORT_HASH_MAX_COLORS
// colours: colour c has the key c | EXPORT_HASH_MARK, which is never 0 and
// which a pixel's 4 bytes give with one operation whatever their fourth; it
// stands in slot (key × nHashMultiplier) >> (32 - EXPORT_HASH_BITS) with its
// code, and every other slot is 0. The multiplier is one of a few tried in turn, the first that
// gives every colour a slot of its own (with 256 colours in 65,536 slots a
// multiplier fails about two times in five, all of them about once in two
// thousand images: those find their codes in the leaves). The export of 200
// colours runs 39 % fewer instructions than through the leaves.
constexpr std::uint32_t EXPORT_HASH_MAX_COLORS = 256;
constexpr std::uint32_t EXPORT_HASH_BITS = 16;
constexpr std::uint32_t EXPORT_HASH_SLOTS = 1u << EXPORT_HASH_BITS;
constexpr std::uint32_t EXPORT_HASH_MARK = 0xFF000000u;
constexpr std::uint32_t EXPORT_HASH_MULTIPLIERS[] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du,
                                                     0x27D4EB2Fu, 0x165667B1u, 0xFD7046C5u,
                                                     0xB55A4F09u, 0x8DA6B343u};

struct XPMEXPORTDATA {
    std::int32_t nColors;        // colours of the file: registry entries (+1 for "None")
    std::int32_t nCharsPerPixel; // characters per pixel code

    // 1 and 8 bits: the pixel values (palette indices, or the two bit values)
    // whose colour the registration has met, and the code of each value's
    // colour once the rows have taken the codes (bValueCodes), 0 for none.
    std::uint8_t abValueSeen[256];
    std::uint32_t anValueCodes[256];

    EXPORTCOLORINDEX ColorIndex;                        // the registered colours by value
    std::uint32_t anBucketColors[EXPORT_COLOR_BUCKETS]; // registered colours of each bucket
    bool bValueCodes; // anValueCodes holds the codes of the values
};

} // namespace xpmflt

#endif
