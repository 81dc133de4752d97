// Finding the XPM values line and the colour section that follows it.
#ifndef XPMFLT_IMPORT_HEADER_SCAN_H
#define XPMFLT_IMPORT_HEADER_SCAN_H

#include "host/filter_host.h"
#include "import/header_values.h"

namespace xpmflt {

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
