/* A host that links the module's import library instead of loading the
 * module by its path: the program starts only when the system's loader finds
 * xpmflt.dll and in it the FilterEntry that the import library names. Built
 * with MinGW against libxpmflt.dll.a (main) and with lld-link, without a C
 * runtime, against xpmflt.lib (start, with LINK_WITHOUT_C_RUNTIME). The exit
 * status is 0 when FilterEntry is bound. */
#include "xpmflt/xpmflt.h"

static int Check(void) {
    FILTERENTRYPROC entry = FilterEntry;
    return entry != 0 ? 0 : 1;
}

#ifdef LINK_WITHOUT_C_RUNTIME
int __stdcall start(void* unused) {
    (void)unused;
    return Check();
}
#else
int main(void) {
    return Check();
}
#endif
