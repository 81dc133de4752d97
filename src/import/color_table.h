// The colour table of an import: the colour section read into entries, the
// lookup of a pixel code, and the host palette.
#ifndef XPMFLT_IMPORT_COLOR_TABLE_H
#define XPMFLT_IMPORT_COLOR_TABLE_H

#include "import/color_spec.h"
#include "import/import_record.h"

// The hash chain of a code: (c0 + 1) × (c1 + 1) of its first two characters
// as signed bytes (c1 is 0 for a one-character code), low 12 bits.
std::int32_t ColorBucketOf(const char* code);

// Reads the nColors colour strings from the colour offset into the clip's
// record. 0, FLTERR_READ (input ended, a string was rejected, or the host
// did not set the position asked for) or FLTERR_MEMORY.
std::int32_t ParseColorTable(FLTCLIPDATA* clip);

// Appends an entry for `parsed` to its chain, with the next palette index. 1,
// or 0 when the entry cannot be allocated.
std::int32_t AddColor(XPMIMPORTDATA* record, const XPMCOLORSPEC* parsed);

// The entry of a NUL-terminated code: the first one added with that code,
// or null. Keeps pLastHit on the entry found.
XPMCOLOR* FindColor(XPMIMPORTDATA* record, const char* code);

// Writes every entry's colour into the clip's palette at its index. 0, or
// FLTERR_READ for an entry whose index lies outside nColors.
std::int32_t FillPalette(FLTCLIPDATA* clip);

// Frees every entry of the clip's record, and the code index.
void FreeColorHash(FLTCLIPDATA* clip);

#endif
