// The XPM filter module: its exports and what it reports for FLTMSG_CAPS.
// A host normally loads the module at run time and finds FilterEntry by name
// (see fltframe/filter_messages.h for FILTERENTRYPROC); a host that links the
// module directly calls the declarations below.
#ifndef XPMFLT_XPMFLT_H
#define XPMFLT_XPMFLT_H

#include <cstdint>

#include "fltframe/filter_messages.h"
#include "fltframe/fltframe.h"

#ifdef _WIN32
#define XPMFLT_EXPORT
#else
#define XPMFLT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Carries out one host message on the clip. 1 on success; 0 on failure, with
// the host error number stored in the clip.
XPMFLT_EXPORT std::int32_t FLTAPI FilterEntry(std::int32_t message, FLTCLIPDATA* clip);

// The loader's notifications: 1 for process and thread attach and detach
// (reasons 0 to 3), 0 for anything else.
XPMFLT_EXPORT std::int32_t FLTAPI DllMain(void* instance, std::uint32_t reason, void* reserved);
}

// What this filter can do, as it reports in AppSettings2 for FLTMSG_CAPS.
constexpr std::int32_t XPMFLT_CAPABILITIES = 0x801923f;

#endif
