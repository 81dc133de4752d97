// The messages a host sends to a filter module's FilterEntry, and the type of
// that function as a host finds it in the module.
#ifndef FLTFRAME_FILTER_MESSAGES_H
#define FLTFRAME_FILTER_MESSAGES_H

#include <cstdint>

#include "fltframe/fltframe.h"

enum : std::int32_t {
    FLTMSG_LOAD = 1,    // deliver the rows of the current clip of an import
    FLTMSG_SAVE = 2,    // export the current clip
    FLTMSG_INFO = 3,    // describe the image of an import
    FLTMSG_ENDLOAD = 6, // end an import and free what it holds
    FLTMSG_ENDSAVE = 7, // end an export and free what it holds
    FLTMSG_CAPS = 8,    // OR the filter's capability flags into AppSettings2
};

// FilterEntry as a host calls it: 1 on success; 0 on failure, with the host
// error number stored in the clip (GetErrorNo).
typedef std::int32_t(FLTAPI* FILTERENTRYPROC)(std::int32_t message, FLTCLIPDATA* clip);

#endif
