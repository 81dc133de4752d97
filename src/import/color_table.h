// The colour table of an import: the colour section read into entries, the
// lookup of a pixel code, and the host palette.
#ifndef XPMFLT_IMPORT_COLOR_TABLE_H
#define XPMFLT_IMPORT_COLOR_TABLE_H

#include "import/color_line.h"
#include "import/import_record.h"

namespace xpmflt {

// Reads the nColors colour strings from the colour offset into the clip's
// record, records where the pixel rows begin, right after the last of them,
// then builds the code index. 0, FLTERR_FORMAT (the data ended before
// nColors strings), FLTERR_READ (a string was rejected, or the host did not
// set or tell the position asked for) or FLTERR_MEMORY.
std::int32_t ParseColorTable(FLTCLIPDATA* clip);

// Appends an entry for `parsed`, with the next palette index. The code index
// is built after the last one. 1, or 0 when the entry cannot be allocated.
std::int32_t AddColor(XPMIMPORTDATA* record, const XPMCOLORSPEC* parsed);

// The entry of a NUL-terminated code through the code index: the first one
// added with that code, or null (also before the index is built).
XPMCOLOR* FindColor(XPMIMPORTDATA* record, const char* code);

// Writes every entry's colour into the clip's palette at its index. 0, or
// FLTERR_READ for an entry whose index lies outside nColors.
std::int32_t FillPalette(FLTCLIPDATA* clip);

// Frees the entries of the clip's record and its code index.
void FreeColorHash(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
