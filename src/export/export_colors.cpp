#include "export/export_colors.h"

#include "platform/heap.h"

#include <cstring>

namespace xpmflt {

constexpr char PixelCodeAlphabet[93] =
    " .+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ`";

namespace {

constexpr std::int32_t ALPHABET_SIZE = 92;
static_assert(sizeof PixelCodeAlphabet == ALPHABET_SIZE + 1, "92 characters and a NUL");
constexpr std::uint32_t FIRST_BLOCK_SLOTS = 16;
static_assert(sizeof(EXPORTCOLORBLOCK) <= ARENA_FIRST_CHUNK_BYTES &&
                  sizeof(EXPORTLEAFBLOCK) <= ARENA_FIRST_CHUNK_BYTES,
              "blocks of colours and of leaves are carved from the arena");

// A pointer table of `*slots` entries that has room for entry `needed`,
// grown by doubling. False when it cannot grow.
template <typename T>
bool ReserveTableEntry(T*** table, std::uint32_t* slots, std::uint32_t needed) {
    if (needed < *slots) {
        return true;
    }
    const std::uint32_t count = *slots == 0 ? FIRST_BLOCK_SLOTS : *slots * 2;
    T** grown = HeapNew<T*>(count);
    if (grown == nullptr) {
        return false;
    }
    for (std::uint32_t i = 0; i < *slots; ++i) {
        grown[i] = (*table)[i];
    }
    HeapFree(*table);
    *table = grown;
    *slots = count;
    return true;
}

// Block `block` of a table of blocks, carved from the arena when it is not
// there yet. Null when the table cannot grow or the block cannot be had.
template <typename T>
T* ReserveBlock(T*** table, std::uint32_t* slots, std::uint32_t block, BLOCKARENA* arena) {
    if (!ReserveTableEntry(table, slots, block)) {
        return nullptr;
    }
    T*& entry = (*table)[block];
    if (entry == nullptr) {
        entry = static_cast<T*>(ArenaAllocZeroed(arena, sizeof(T)));
    }
    return entry;
}

// Makes sure that the index has its cell table. False when it cannot.
bool ReserveCellTable(EXPORTCOLORINDEX* index) {
    if (index->apCells == nullptr) {
        index->apCells = HeapNew<EXPORTCOLORLEAF*>(EXPORT_CELLS);
    }
    return index->apCells != nullptr;
}

// Makes sure that the colour's cell has a leaf, in an index that has its
// cell table.
bool ReserveLeaf(EXPORTCOLORINDEX* index, std::uint32_t color) {
    EXPORTCOLORLEAF*& cell = index->apCells[ExportColorCell(color)];
    if (cell != nullptr) {
        return true;
    }
    EXPORTLEAFBLOCK* block = ReserveBlock(&index->apLeafBlocks, &index->nLeafBlockSlots,
                                          index->nLeaves / EXPORT_LEAF_BLOCK_SIZE, &index->Blocks);
    if (block == nullptr) {
        return false;
    }
    cell = &block->aLeaves[index->nLeaves % EXPORT_LEAF_BLOCK_SIZE];
    ++index->nLeaves;
    return true;
}

// Makes sure that colour number nUsed has a place in a block.
bool ReserveNode(EXPORTCOLORINDEX* index) {
    return ReserveBlock(&index->apBlocks, &index->nBlockSlots,
                        index->nUsed / EXPORT_COLOR_BLOCK_SIZE, &index->Blocks) != nullptr;
}

// The two-character codes of 0 to 92² - 1, the most significant digit first:
// a longer code is two of them, or a digit and one of them.
constexpr std::uint32_t CODE_PAIRS = ALPHABET_SIZE * ALPHABET_SIZE;
struct CODEPAIRS {
    char acPairs[CODE_PAIRS][2];
};
constexpr CODEPAIRS MakeCodePairs() {
    CODEPAIRS pairs = {};
    for (std::uint32_t n = 0; n < CODE_PAIRS; ++n) {
        pairs.acPairs[n][0] = PixelCodeAlphabet[n / ALPHABET_SIZE];
        pairs.acPairs[n][1] = PixelCodeAlphabet[n % ALPHABET_SIZE];
    }
    return pairs;
}
constexpr CODEPAIRS EXPORT_CODE_PAIRS = MakeCodePairs();

// The code of colour number n (below 92^Chars) in 4 bytes: `Chars` digits
// (1 to 4), the most significant first, then zeros. The length known when
// compiling and the table of pairs save the photo's export 6.6 % of its
// instructions against a loop over the digits.
template <int Chars> std::uint32_t CodeOf(std::uint32_t n) {
    char code[4] = {};
    if constexpr (Chars == 1) {
        code[0] = PixelCodeAlphabet[n];
    } else if constexpr (Chars == 2) {
        std::memcpy(code, EXPORT_CODE_PAIRS.acPairs[n], 2);
    } else if constexpr (Chars == 3) {
        code[0] = PixelCodeAlphabet[n / CODE_PAIRS];
        std::memcpy(code + 1, EXPORT_CODE_PAIRS.acPairs[n % CODE_PAIRS], 2);
    } else {
        std::memcpy(code, EXPORT_CODE_PAIRS.acPairs[n / CODE_PAIRS], 2);
        std::memcpy(code + 2, EXPORT_CODE_PAIRS.acPairs[n % CODE_PAIRS], 2);
    }
    std::uint32_t packed = 0;
    std::memcpy(&packed, code, 4);
    return packed;
}

// Gives each of the `total` colours the code of its place n in the code
// order and puts the colour at place n of `ordered`; `next` holds the next
// place of each bucket. The code goes to the colour's leaf entry (the leaf
// made when the cell has none; the index has its cell table) when InLeaves,
// else to `codes` by colour number. False when a leaf cannot be had.
template <int Chars, bool InLeaves>
bool AssignCodes(EXPORTCOLORINDEX* index, std::uint32_t total, std::uint32_t* next,
                 std::uint32_t* ordered, std::uint32_t* codes) {
    for (std::uint32_t number = 0; number < total; ++number) {
        const std::uint32_t value = ExportColorValue(*index, number);
        const std::uint32_t n = next[ExportColorBucket(value)]++;
        // Codes are never all zero: the first character is not a NUL.
        const std::uint32_t code = CodeOf<Chars>(n);
        if constexpr (InLeaves) {
            EXPORTCOLORLEAF* const& leaf = index->apCells[ExportColorCell(value)];
            if (leaf == nullptr && !ReserveLeaf(index, value)) {
                return false;
            }
            leaf->anEntries[ExportColorPlace(value)] = code;
        } else {
            codes[number] = code;
        }
        ordered[n] = value;
    }
    return true;
}

template <bool InLeaves>
bool AssignCodesOfLength(EXPORTCOLORINDEX* index, std::int32_t chars, std::uint32_t total,
                         std::uint32_t* next, std::uint32_t* ordered, std::uint32_t* codes) {
    switch (chars) {
    case 1:
        return AssignCodes<1, InLeaves>(index, total, next, ordered, codes);
    case 2:
        return AssignCodes<2, InLeaves>(index, total, next, ordered, codes);
    case 3:
        return AssignCodes<3, InLeaves>(index, total, next, ordered, codes);
    default:
        return AssignCodes<4, InLeaves>(index, total, next, ordered, codes);
    }
}

// The first place of each bucket's colours in the code order, from the
// counts of the buckets.
void StartBuckets(const std::uint32_t* counts, std::uint32_t* next) {
    for (std::uint32_t bucket = 0, start = 0; bucket < EXPORT_COLOR_BUCKETS; ++bucket) {
        next[bucket] = start;
        start += counts[bucket];
    }
}

// The two lower-case hexadecimal digits of each byte value.
struct HEXPAIRS {
    char acDigits[256][2];
};
constexpr HEXPAIRS MakeHexPairs() {
    HEXPAIRS pairs = {};
    for (int value = 0; value < 256; ++value) {
        pairs.acDigits[value][0] = "0123456789abcdef"[value >> 4];
        pairs.acDigits[value][1] = "0123456789abcdef"[value & 15];
    }
    return pairs;
}
constexpr HEXPAIRS EXPORT_HEX_PAIRS = MakeHexPairs();

// Puts the codes of an index of at most EXPORT_HASH_MAX_COLORS colours,
// `codes` by colour number, in `table`, zeroed, of EXPORT_HASH_SLOTS entries,
// under the first multiplier that gives each colour a slot of its own, and
// gives the index the table. False, with the table freed, when no multiplier
// does.
bool HashColorCodes(EXPORTCOLORINDEX* index, EXPORTHASHSLOT* table, const std::uint32_t* codes) {
    for (std::uint32_t multiplier : EXPORT_HASH_MULTIPLIERS) {
        bool distinct = true;
        std::uint32_t placed = 0;
        for (; placed < index->nUsed && distinct; ++placed) {
            const std::uint32_t color = ExportColorValue(*index, placed);
            const std::uint32_t key = ExportHashKey(color);
            EXPORTHASHSLOT& slot = table[ExportHashSlot(key, multiplier)];
            distinct = slot.nKey == 0;
            slot = EXPORTHASHSLOT{key, codes[placed]};
        }
        if (distinct) {
            index->pHashSlots = table;
            index->nHashMultiplier = multiplier;
            return true;
        }
        // Clear the slots filled under this multiplier.
        for (std::uint32_t number = 0; number < placed; ++number) {
            table[ExportHashSlot(ExportHashKey(ExportColorValue(*index, number)), multiplier)] =
                EXPORTHASHSLOT{};
        }
    }
    HeapFree(table);
    return false;
}

// Forgets the codes of the colours, which a new colour changes: the leaves
// keep their entries until the codes are given again, which overwrites the
// entry of every colour.
void DropCodes(XPMEXPORTDATA* record) {
    EXPORTCOLORINDEX& index = record->ColorIndex;
    HeapFree(index.pHashSlots);
    index.pHashSlots = nullptr;
    HeapFree(index.pOrdered);
    index.pOrdered = nullptr;
    index.bCoded = false;
    record->bValueCodes = false;
}

} // namespace

bool ReserveExportColorBits(EXPORTCOLORINDEX* index) {
    if (index->anSeen == nullptr) {
        index->anSeen = HeapNew<std::uint64_t>(EXPORT_SEEN_WORDS);
    }
    return index->anSeen != nullptr;
}

std::int32_t RegisterNewExportColor(XPMEXPORTDATA* record, std::uint32_t color) {
    EXPORTCOLORINDEX* index = &record->ColorIndex;
    const std::uint32_t number = index->nUsed;
    // A block is made for the first number of its range; the leaves wait
    // for the codes.
    if (number % EXPORT_COLOR_BLOCK_SIZE == 0 || index->anSeen == nullptr) {
        if (!ReserveExportColorBits(index) || !ReserveNode(index)) {
            return FLTERR_MEMORY;
        }
    }
    if (index->bCoded) {
        DropCodes(record);
    }
    index->apBlocks[number / EXPORT_COLOR_BLOCK_SIZE]->anColors[number % EXPORT_COLOR_BLOCK_SIZE] =
        color;
    index->anSeen[color >> 6] |= std::uint64_t{1} << (color & 63);
    ++index->nUsed;
    ++record->anBucketColors[ExportColorBucket(color)];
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

std::int32_t AssignExportCodes(XPMEXPORTDATA* record) {
    const std::int32_t chars = record->nCharsPerPixel;
    EXPORTCOLORINDEX& index = record->ColorIndex;
    const std::uint32_t total = index.nUsed;
    if (chars < 1 || chars > 4) {
        return FLTERR_UNSUPPORTED;
    }
    // Colour n gets the code of n, so the codes must count past every colour
    // of the file, "None" (which nColors counts and which takes the highest
    // code) included.
    std::int64_t codeCount = 1;
    for (std::int32_t k = 0; k < chars; ++k) {
        codeCount *= ALPHABET_SIZE;
    }
    if (record->nColors < 0 || total > static_cast<std::uint32_t>(record->nColors) ||
        record->nColors > codeCount) {
        return FLTERR_UNSUPPORTED;
    }
    if (index.bCoded && index.nCodedChars == chars) {
        return 0;
    }
    DropCodes(record);
    if (total == 0) {
        index.nCodedChars = chars;
        index.bCoded = true;
        return 0;
    }

    // The colours in code order: colour n of the code order is the k-th of
    // its bucket in registration order, after every colour of the lower
    // buckets. The blocks hold the colours in registration order.
    std::uint32_t* ordered = HeapNew<std::uint32_t>(total);
    EXPORTHASHSLOT* hashed =
        total <= EXPORT_HASH_MAX_COLORS ? HeapNew<EXPORTHASHSLOT>(EXPORT_HASH_SLOTS) : nullptr;
    if (ordered == nullptr || (total <= EXPORT_HASH_MAX_COLORS && hashed == nullptr)) {
        HeapFree(ordered);
        HeapFree(hashed);
        return FLTERR_MEMORY;
    }
    std::uint32_t next[EXPORT_COLOR_BUCKETS];
    StartBuckets(record->anBucketColors, next);
    // Few colours take their codes by number first, for their table; the
    // leaves serve the others, and few colours that no multiplier parts.
    bool coded = false;
    if (hashed != nullptr) {
        std::uint32_t codes[EXPORT_HASH_MAX_COLORS];
        AssignCodesOfLength<false>(&index, chars, total, next, ordered, codes);
        coded = HashColorCodes(&index, hashed, codes);
        if (!coded) {
            StartBuckets(record->anBucketColors, next);
        }
    }
    if (!coded && (!ReserveCellTable(&index) ||
                   !AssignCodesOfLength<true>(&index, chars, total, next, ordered, nullptr))) {
        HeapFree(ordered);
        return FLTERR_MEMORY;
    }
    index.pOrdered = ordered;
    index.nCodedChars = chars;
    index.bCoded = true;
    return 0;
}

std::int32_t WriteColorLines(XPMEXPORTDATA* record, FLTCLIPDATA* clip) {
    // The order of the codes is kept only until the lines are written.
    if (record->ColorIndex.pOrdered == nullptr) {
        DropCodes(record);
    }
    std::int32_t error = AssignExportCodes(record);
    if (error != 0) {
        return error;
    }
    const std::int32_t chars = record->nCharsPerPixel;
    const std::uint32_t total = record->ColorIndex.nUsed;
    const std::uint32_t* const ordered = record->ColorIndex.pOrdered;
    // The lines, the code of n counted up digit by digit.
    char line[4 + 16];
    line[0] = '"';
    for (std::int32_t k = 0; k < chars; ++k) {
        line[1 + k] = PixelCodeAlphabet[0];
    }
    std::int32_t digits[4] = {};
    char* const text = line + 1 + chars;
    std::memcpy(text, " c #", 4);
    std::memcpy(text + 10, "\",\n", 3);
    for (std::uint32_t n = 0; n < total && error == 0; ++n) {
        const std::uint32_t value = ordered[n];
        std::memcpy(text + 4, EXPORT_HEX_PAIRS.acDigits[value >> 16], 2);
        std::memcpy(text + 6, EXPORT_HEX_PAIRS.acDigits[(value >> 8) & 0xFF], 2);
        std::memcpy(text + 8, EXPORT_HEX_PAIRS.acDigits[value & 0xFF], 2);
        error = WriteOutput(clip, line, chars + 14);
        for (std::int32_t k = chars - 1; k >= 0; --k) {
            if (++digits[k] < ALPHABET_SIZE) {
                line[1 + k] = PixelCodeAlphabet[digits[k]];
                break;
            }
            digits[k] = 0;
            line[1 + k] = PixelCodeAlphabet[0];
        }
    }
    HeapFree(record->ColorIndex.pOrdered);
    record->ColorIndex.pOrdered = nullptr;
    return error;
}

void FreeExportColors(XPMEXPORTDATA* record) {
    EXPORTCOLORINDEX* index = &record->ColorIndex;
    FreeArena(&index->Blocks);
    HeapFree(index->apBlocks);
    HeapFree(index->apLeafBlocks);
    HeapFree(index->apCells);
    HeapFree(index->anSeen);
    HeapFree(index->pHashSlots);
    HeapFree(index->pOrdered);
    *index = EXPORTCOLORINDEX{};
    for (std::uint32_t& count : record->anBucketColors) {
        count = 0;
    }
    for (std::uint8_t& seen : record->abValueSeen) {
        seen = 0;
    }
    record->nColors = 0;
    record->bValueCodes = false;
}

} // namespace xpmflt
