// The module as a host loads it at run time: a shared library (a DLL on
// Windows) found by its path, driven through its FilterEntry. The loading
// that every host of the project does, with its words for a module that does
// not load.
#ifndef XPMFLT_HOSTKIT_KIT_MODULE_H
#define XPMFLT_HOSTKIT_KIT_MODULE_H

#include "fltframe/filter_messages.h"

#include <cstddef>

namespace hostkit {

struct KITMODULE {
    void* pHandle = nullptr;
    FILTERENTRYPROC pfnEntry = nullptr;
};

// Loads the module at `path` and finds FilterEntry in it by name. A bare
// file name means the file in the current folder, not a search of the
// library path. On Windows `path` is UTF-8, and the module is loaded by its
// full path with the DLLs it needs found beside it. `keepMapped`: the
// module's code stays mapped after KitUnloadModule, for a host that loads it
// again and again (on Windows it is pinned until the process ends). False on
// failure, with the reason in `reason` of `size` bytes ("cannot load the
// module: ..."), NUL-terminated. On Windows a module built for the other
// processor is named so: "is a 64-bit module; this NAME is 32-bit" or the
// reverse, NAME the running program's file name without its folder and
// ".exe".
bool KitLoadModule(const char* path, bool keepMapped, KITMODULE* module, char* reason,
                   std::size_t size);

// Releases what KitLoadModule loaded; harmless on a module that is not
// loaded.
void KitUnloadModule(KITMODULE* module);

#ifdef _WIN32
// The system's words for the Windows error number `error`, in UTF-8 and
// without the full stop and line end that end them ("error N" when it has
// none), NUL-terminated in `text` of `size` bytes. Allocates nothing of the
// kit's. The words of a module that does not load, and of a Windows host's
// own failures.
void KitSystemErrorText(unsigned long error, char* text, std::size_t size);
#endif

} // namespace hostkit

#endif
