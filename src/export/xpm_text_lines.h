// The values line and the closing line of an exported XPM file.
#ifndef XPMFLT_EXPORT_XPM_TEXT_LINES_H
#define XPMFLT_EXPORT_XPM_TEXT_LINES_H

#include "export/export_record.h"
#include "host/filter_host.h"

namespace xpmflt {

// Writes "\"w h ncolors chars\",\n" from the width, the height and the
// record's nColors and nCharsPerPixel. 0, or the error of a refused write.
std::int32_t WriteValuesLine(FLTCLIPDATA* clip, std::int32_t width, std::int32_t height,
                             const XPMEXPORTDATA* record);

// Writes the closing "};", without a line feed.
std::int32_t WriteClosingLine(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
