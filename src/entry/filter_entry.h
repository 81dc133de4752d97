// The module's two exports with the host contract as the filter uses it.
// FilterEntry is declared for hosts in the public header; DllMain is the
// module's own, declared here only.
#ifndef XPMFLT_ENTRY_FILTER_ENTRY_H
#define XPMFLT_ENTRY_FILTER_ENTRY_H

#include "host/filter_host.h"
#include "xpmflt/xpmflt.h"

/* The loader's notifications: 1 for process and thread attach and detach
 * (reasons 0 to 3), 0 for anything else. Export ordinal 1. */
extern "C" XPMFLT_EXPORT std::int32_t FLTAPI DllMain(void* instance, std::uint32_t reason,
                                                     void* reserved);

#endif
