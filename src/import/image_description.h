// Describing the image of an import to the host, and ending the import.
#ifndef XPMFLT_IMPORT_IMAGE_DESCRIPTION_H
#define XPMFLT_IMPORT_IMAGE_DESCRIPTION_H

#include "host/filter_host.h"

namespace xpmflt {

// FLTMSG_INFO: size, resolution, depth, palette, clips and clip reference of
// the current clip; builds the import record on first use. Clip 2 of an image
// with "None" is its 8-bit mask; any other clip number gets the image.
std::int32_t DescribeImage(FLTCLIPDATA* clip);

// The colours of the values string of the image the clip describes, once
// FLTMSG_INFO has described it and until FLTMSG_ENDLOAD; 0 otherwise. The
// description tells them only for a palette (255 or fewer); a host of the
// module's own library that reports the image's facts asks here instead of
// reading the values string itself.
std::int32_t DescribedColorCount(const FLTCLIPDATA* clip);

// FLTMSG_ENDLOAD: frees the import record, the palette and the clip reference
// block. Always 0.
std::int32_t EndImport(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
