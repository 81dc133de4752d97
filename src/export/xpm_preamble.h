// The first three lines of every exported XPM file.
#ifndef XPMFLT_EXPORT_XPM_PREAMBLE_H
#define XPMFLT_EXPORT_XPM_PREAMBLE_H

#include "host/filter_host.h"

namespace xpmflt {

// Writes the XPM comment, the array declaration and the comment naming the
// values, one pfnWrite each. 0, or the error of the refused write; the lines
// after a refused one are not written.
std::int32_t WriteXpmPreamble(FLTCLIPDATA* clip);

} // namespace xpmflt

#endif
