// The export messages.
#ifndef XPMFLT_EXPORT_EXPORT_DISPATCH_H
#define XPMFLT_EXPORT_EXPORT_DISPATCH_H

#include "host/filter_host.h"

namespace xpmflt {

// FLTMSG_SAVE: a one-clip image is written at once; of a two-clip image, clip
// 1 is buffered and the mask clip writes the file.
std::int32_t SaveClip(FLTCLIPDATA* clip);

// FLTMSG_ENDSAVE: closes and removes the temporary file and frees the image
// that clip 1 buffered. Always 0.
std::int32_t EndExport(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
