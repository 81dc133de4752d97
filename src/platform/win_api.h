// The few Windows functions the filter calls. Windows builds use the system's
// own; elsewhere the declarations below stand in, with the same behaviour.
#ifndef XPMFLT_PLATFORM_WIN_API_H
#define XPMFLT_PLATFORM_WIN_API_H

#include "fltframe/fltframe.h"

#ifdef _WIN32
#include <windows.h>
#else
// number × numerator / denominator through a 64-bit intermediate, rounded to
// the nearest integer with halves away from zero. -1 when the denominator is
// 0 or the result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

// Non-zero when the rectangle has no area: right <= left or bottom <= top, or
// no rectangle at all.
int IsRectEmpty(const tagRECT* rect);
#endif

#endif
