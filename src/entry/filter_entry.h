// The module's two exports.
#ifndef XPMFLT_ENTRY_FILTER_ENTRY_H
#define XPMFLT_ENTRY_FILTER_ENTRY_H

#include "entry/filter_messages.h"
#include "host/filter_host.h"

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

// The type a host uses for the FilterEntry it finds in the module.
typedef std::int32_t(FLTAPI* FILTERENTRYPROC)(std::int32_t message, FLTCLIPDATA* clip);

#endif
