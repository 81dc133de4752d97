// The record of one import, attached to the clip from the first description
// to FLTMSG_ENDLOAD, and the colours it holds.
#ifndef XPMFLT_IMPORT_IMPORT_RECORD_H
#define XPMFLT_IMPORT_IMPORT_RECORD_H

#include "host/filter_host.h"

#include <cstdint>

// Longest pixel code the import handles; code fields hold it and a NUL.
constexpr std::int32_t XPM_MAX_CODE_CHARS = 11;
// Chains of the colour hash, keyed by the first two characters of a code.
constexpr std::int32_t XPM_COLOR_BUCKETS = 4096;

// One colour line of the file.
struct XPMCOLOR {
    XPMCOLOR* pNext; // next entry of the same bucket chain, in file order
    std::uint8_t byRed;
    std::uint8_t byGreen;
    std::uint8_t byBlue;
    std::uint8_t bNone; // 1 for the transparent colour "None"
    char szCode[XPM_MAX_CODE_CHARS + 1];
    std::int32_t nIndex; // palette index: the colour line's position, from 0
};

// The colour that the pixels of one code become, as every kind of code
// index keeps it: the bytes of a 24-bit row pixel, then the flags.
struct XPMCODECOLOR {
    std::uint8_t byBlue;
    std::uint8_t byGreen;
    std::uint8_t byRed;
    std::uint8_t nFlags; // XPMCODE_USED, and XPMCODE_NONE for "None"; 0 while unused
};
constexpr std::uint8_t XPMCODE_USED = 1;
constexpr std::uint8_t XPMCODE_NONE = 2;

// The colour and the palette index of a code.
struct XPMCODEPIXEL {
    XPMCODECOLOR color;
    std::int32_t nIndex; // the entry's palette index
};

// A slot of the open-addressing code index: the code's characters packed
// into 11 bytes (codes hold no NUL, so the zero padding keeps them apart).
struct XPMCODESLOT {
    std::uint64_t nKeyLow;  // characters 0 to 7
    std::uint32_t nKeyHigh; // characters 8 to 10
    XPMCODEPIXEL pixel;     // flags 0 while the slot is free
};

// Codes of up to this many characters are kept in 8-byte slots.
constexpr std::int32_t XPM_SHORT_CODE_CHARS = 4;

// A slot of the code index for codes of up to four characters: the packed
// code and the pixel's colour. The palette index is kept apart (anShortIndex),
// so that a large table stays small enough for the caches.
struct XPMSHORTSLOT {
    std::uint32_t nKey; // characters 0 to 3, zero-padded
    XPMCODECOLOR color; // flags 0 while the slot is free
};

// A block of colour entries, allocated whole: the entries follow the header.
// Blocks are kept in the order they were allocated, so their entries stand in
// file order.
struct XPMCOLORBLOCK {
    XPMCOLORBLOCK* pNextBlock; // the block allocated after this one
    std::int32_t nUsed;        // entries handed out
    std::int32_t nCapacity;    // entries the block holds
};
static_assert(sizeof(XPMCOLORBLOCK) % alignof(XPMCOLOR) == 0,
              "the entries follow the header without padding");

// The entries of a block.
inline XPMCOLOR* EntriesOf(XPMCOLORBLOCK* block) {
    return reinterpret_cast<XPMCOLOR*>(block + 1);
}

struct XPMIMPORTDATA {
    std::int32_t nWidth;
    std::int32_t nHeight;
    std::int32_t nColors;
    std::int32_t nCharsPerPixel;
    std::int32_t nColorOffset; // stream offset of the colour section
    std::int32_t nPixelOffset; // stream offset of the pixel rows
    XPMCOLOR* apColorHash[XPM_COLOR_BUCKETS];
    std::int32_t bColorsParsed;
    std::int32_t nEntries; // entries added so far: the next palette index
    std::int32_t bHasNone;
    XPMCOLOR* pLastHit; // the entry FindColor found last

    // The code index, which makes finding a colour cost the same however many
    // colours the file has. It holds the first entry of every code, so it
    // answers as the chains do. Made once by ParseColorTable; without it the
    // chains answer.
    XPMCOLOR* apColorTail[XPM_COLOR_BUCKETS]; // last entry of each chain
    std::int32_t nDirectChars;                // 1 or 2: codes of that length use pDirectCodes
    XPMCODEPIXEL* pDirectCodes;               // 256 or 65536 entries, by the code's bytes
    XPMCODESLOT* pCodeSlots;                  // codes of 5 characters or more: nSlotMask + 1 slots
    std::uint32_t nSlotMask;
    std::int32_t nSlotShift; // 64 - log2 of the slot count
    std::int32_t nSlotsUsed;
    XPMCOLOR** apColorByIndex;   // each indexed entry by its palette index
    std::int32_t nIndexCapacity; // entries apColorByIndex has room for
    XPMSHORTSLOT* pShortSlots;   // codes of up to 4 characters: nSlotMask + 1 slots
    std::int32_t* anShortIndex;  // the palette index of each of pShortSlots
    // Codes of three characters or more whose characters take few values at
    // each place: a table with a position for every combination of them.
    std::int32_t nPlaceChars;     // the code length it holds; 0 when there is none
    std::uint32_t* pPlaceWeights; // nPlaceChars × 256: what each byte adds at each place
    XPMCODECOLOR* pPlaceColors;   // nPlaceSize positions
    std::int32_t* anPlaceIndex;   // the palette index of each position
    std::uint32_t nPlaceSize;

    // Where the entries live: blocks from the first to the one still filling.
    XPMCOLORBLOCK* pFirstBlock;
    XPMCOLORBLOCK* pLastBlock;
};

// The clip's import record, or null.
inline XPMIMPORTDATA* ImportRecordOf(const FLTCLIPDATA* clip) {
    return static_cast<XPMIMPORTDATA*>(clip->GetInternalFilterData());
}

#endif
