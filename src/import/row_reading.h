// Delivering the pixel rows of an import to the host.
#ifndef XPMFLT_IMPORT_ROW_READING_H
#define XPMFLT_IMPORT_ROW_READING_H

#include "host/filter_host.h"

// FLTMSG_LOAD: hands the rows of the current clip to pfnPutLines, whole,
// cropped or resampled as the clip rectangle and AppSettings ask.
std::int32_t LoadRows(FLTCLIPDATA* clip);

#endif
