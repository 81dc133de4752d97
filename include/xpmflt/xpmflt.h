/* The XPM filter module as hosts call it: FilterEntry and what it reports
 * for FLTMSG_CAPS. Valid C and C++.
 *
 * A host normally loads the module at run time and finds FilterEntry by name
 * (fltframe/filter_messages.h tells how, and gives FILTERENTRYPROC); a host
 * that links the module directly calls the declaration below. The module's
 * other export, DllMain at ordinal 1, is for the system's loader alone and
 * is not declared here, so that a host that is itself a DLL can define its
 * own. */
#ifndef XPMFLT_XPMFLT_H
#define XPMFLT_XPMFLT_H

#include "fltframe/filter_messages.h"
#include "fltframe/fltframe_types.h"

/* The version of the module that this header describes. XPMFLT_VERSION is
 * one number to compare: major * 10000 + minor * 100 + patch. */
#define XPMFLT_VERSION_MAJOR 1
#define XPMFLT_VERSION_MINOR 2
#define XPMFLT_VERSION_PATCH 0
#define XPMFLT_VERSION_STRING "1.2.0"
#define XPMFLT_VERSION                                                                             \
    (XPMFLT_VERSION_MAJOR * 10000 + XPMFLT_VERSION_MINOR * 100 + XPMFLT_VERSION_PATCH)

#ifdef _WIN32
#define XPMFLT_EXPORT
#else
#define XPMFLT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Carries out one host message on the clip. 1 on success; 0 on failure, with
 * the host error number stored in the clip. Export ordinal 2, named
 * FilterEntry in the 32-bit and the 64-bit xpmflt.dll alike. */
XPMFLT_EXPORT int32_t FLTAPI FilterEntry(int32_t message, FLTCLIPDATA* clip);

#ifdef __cplusplus
}
#endif

/* What this filter can do, as it reports in AppSettings2 for FLTMSG_CAPS. */
FLTFRAME_CONSTANTS{XPMFLT_CAPABILITIES = 0x801923f};

#endif
