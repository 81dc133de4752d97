// The messages a host sends to FilterEntry, and the capability flags the
// filter reports for FLTMSG_CAPS.
#ifndef XPMFLT_ENTRY_FILTER_MESSAGES_H
#define XPMFLT_ENTRY_FILTER_MESSAGES_H

#include <cstdint>

enum : std::int32_t {
    FLTMSG_LOAD = 1,    // deliver the rows of the current clip of an import
    FLTMSG_SAVE = 2,    // export the current clip
    FLTMSG_INFO = 3,    // describe the image of an import
    FLTMSG_ENDLOAD = 6, // end an import and free what it holds
    FLTMSG_ENDSAVE = 7, // end an export and free what it holds
    FLTMSG_CAPS = 8,    // OR the filter's capability flags into AppSettings2
};

// What this filter can do, as reported in AppSettings2 for FLTMSG_CAPS.
constexpr std::int32_t XPMFLT_CAPABILITIES = 0x801923f;

#endif
