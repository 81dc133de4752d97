// The export of an image that comes as one clip, without a mask.
#ifndef XPMFLT_EXPORT_IMAGE_EXPORT_H
#define XPMFLT_EXPORT_IMAGE_EXPORT_H

#include "host/filter_host.h"

namespace xpmflt {

// Writes the whole XPM file of the clip's 1, 8 or 24-bit image: the rows are
// fetched twice, once to collect the colours and once to write them. Attaches
// nothing to the clip. 0 or a host error number.
std::int32_t ExportImage(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
