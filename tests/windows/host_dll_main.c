/* A host that is itself a DLL: it defines its own DllMain, with the system's
 * types, and includes the module's public header, which must leave that name
 * to it. The build compiles this file and links nothing from it; it fails to
 * compile when the header declares a DllMain of its own. On Linux the types
 * stand in for the system's, which differ from the module's entry point just
 * as they do on Windows. */
#include "fltframe/fltframe_c.h"
#include "xpmflt/xpmflt.h"

#ifdef _WIN32
#include <windows.h>
#else
typedef int BOOL;
typedef unsigned long DWORD;
typedef void* HINSTANCE;
typedef void* LPVOID;
#define WINAPI
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

/* The host's notifications: it keeps nothing per thread. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    return reason <= 3 ? 1 : 0;
}

/* The host calls the module through the header's declaration. */
int32_t HostCapabilities(FLTCLIPDATA* clip);

int32_t HostCapabilities(FLTCLIPDATA* clip) {
    FILTERENTRYPROC entry = FilterEntry;
    return entry(FLTMSG_CAPS, clip) == 1 && (FltGetAppSettings2(clip) & XPMFLT_CAPABILITIES) != 0;
}
