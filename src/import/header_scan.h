// Finding the XPM values line and the colour section that follows it.
#ifndef XPMFLT_IMPORT_HEADER_SCAN_H
#define XPMFLT_IMPORT_HEADER_SCAN_H

#include "host/filter_host.h"

namespace xpmflt {

// The values string and the colour strings are read into buffers of this
// many bytes: the opening quote, at most 1022 bytes of text and a NUL. The
// rest of a longer string is passed over.
constexpr std::int32_t XPM_SCAN_LINE = 1024;

// Reads the input from offset 0, parses its first string, the values
// (width, height, colours, characters per pixel), attaches a new import
// record to the clip and records the offset of the colour section, which
// begins right after it (ParseColorTable reads that section and records
// where the pixel rows begin). 0, FLTERR_FORMAT (no values string, or values
// the import cannot handle), FLTERR_READ (the host did not set or tell the
// position asked for) or FLTERR_MEMORY.
std::int32_t ScanHeader(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
