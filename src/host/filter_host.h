// The host contract as the filter uses it: the framework's clip object and
// callback table, and the error rule that every failed callback follows.
#ifndef XPMFLT_HOST_FILTER_HOST_H
#define XPMFLT_HOST_FILTER_HOST_H

#include "fltframe/fltframe.h"

namespace xpmflt {

// The error to report after the host refused a pfnWrite or pfnPutLines call:
// the host marks a user cancel by setting FLTERR_CANCEL before it refuses.
inline std::int32_t RefusedCallbackError(const FLTCLIPDATA* clip) {
    return clip->GetErrorNo() == FLTERR_CANCEL ? FLTERR_CANCEL : FLTERR_IO;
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
