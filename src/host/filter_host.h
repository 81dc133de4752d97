// The host contract as the filter uses it: the framework's clip object and
// callback table, and the error rule that every failed callback follows.
#ifndef XPMFLT_HOST_FILTER_HOST_H
#define XPMFLT_HOST_FILTER_HOST_H

#include "fltframe/fltframe.h"

namespace xpmflt {

// The error to report after the host refused a callback: the host marks a
// user cancel by setting FLTERR_CANCEL before it refuses, and any other
// refusal is the callback's own failure, `otherwise`.
inline std::int32_t RefusalError(const FLTCLIPDATA* clip, std::int32_t otherwise) {
    return clip->GetErrorNo() == FLTERR_CANCEL ? FLTERR_CANCEL : otherwise;
}

// After a refused pfnWrite or pfnPutLines call: FLTERR_IO unless cancelled.
inline std::int32_t RefusedCallbackError(const FLTCLIPDATA* clip) {
    return RefusalError(clip, FLTERR_IO);
}

// After a refused pfnGetLines call: the host had no row to give, which it
// reports as FLTERR_MEMORY unless cancelled.
inline std::int32_t RefusedRowError(const FLTCLIPDATA* clip) {
    return RefusalError(clip, FLTERR_MEMORY);
}

// pfnWrite of a run of bytes; 0 when written, else the refusal's error.
inline std::int32_t WriteOutput(FLTCLIPDATA* clip, const void* bytes, std::int32_t length) {
    if (clip->GetHookSet()->pfnWrite(clip, bytes, length, 0) == 0) {
        return RefusedCallbackError(clip);
    }
    return 0;
}

} // namespace xpmflt

#endif
