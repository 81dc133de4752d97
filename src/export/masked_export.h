// The second pass of an export with a mask: the mask clip, merged with the
// image that the first pass buffered.
#ifndef XPMFLT_EXPORT_MASKED_EXPORT_H
#define XPMFLT_EXPORT_MASKED_EXPORT_H

#include "host/filter_host.h"

namespace xpmflt {

// Writes the whole XPM file from the buffered image and the clip's 8-bit mask
// rows: a pixel whose mask byte is 0 is written with the colour "None". The
// buffered image and the colours stay in the record until the export ends.
// 0 or a host error number.
std::int32_t ExportMaskedImage(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
