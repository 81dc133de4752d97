// Delivering the pixel rows of an import to the host.
#ifndef XPMFLT_IMPORT_ROW_READING_H
#define XPMFLT_IMPORT_ROW_READING_H

#include "host/filter_host.h"

namespace xpmflt {

// FLTMSG_LOAD: hands the rows of the current clip to pfnPutLines, whole,
// cropped or resampled as the clip rectangle and AppSettings ask.
std::int32_t LoadRows(FLTCLIPDATA* clip);

// The three readers LoadRows chooses from. Each describes the clip afresh,
// reads the pixel rows from their offset and returns 0 or a host error.
// Every row of the image at full width.
std::int32_t ReadFullRows(FLTCLIPDATA* clip);
// The rows and columns inside the clip rectangle.
std::int32_t ReadCroppedRows(FLTCLIPDATA* clip);
// The image stretched to the clip rectangle's size by the host's resample
// function.
std::int32_t ReadResampledRows(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
