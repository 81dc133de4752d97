/*
 * Opens a shared library with dlopen and looks up its FilterEntry; a failed load leaves the
 * KITMODULE empty, so only a successful one needs KitUnloadModule.
 */
#include "hostkit/kit_module.h"

#include "hostkit/kit_heap.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace hostkit {

bool KitLoadModule(const char* path, bool keepMapped, KITMODULE* module, char* reason,
                   std::size_t size) {
    *module = KITMODULE();
    const bool bare = std::strchr(path, '/') == nullptr;
    const std::size_t length = std::strlen(path);
    // Three more bytes hold "./" and the NUL: "a.so" needs 4 + 3 = 7.
    char* opened = static_cast<char*>(KitAllocZeroed(length + 3, 1));
    if (opened == nullptr) {
        std::snprintf(reason, size, "cannot load the module: out of memory");
        return false;
    }
    // dlopen searches the library path only for names without a slash, so "a.so" becomes "./a.so".
    std::snprintf(opened, length + 3, "%s%s", bare ? "./" : "", path);
    // RTLD_NOW makes unresolved functions fail here, not at their first call.
    int flags = RTLD_NOW | RTLD_LOCAL;
    if (keepMapped) {
        flags |= RTLD_NODELETE;
    }
    module->pHandle = dlopen(opened, flags);
    KitFree(opened);
    if (module->pHandle == nullptr) {
        const char* error = dlerror();
        std::snprintf(reason, size, "cannot load the module: %s",
                      error != nullptr ? error : "unknown");
        return false;
    }
    void* symbol = dlsym(module->pHandle, "FilterEntry");
    if (symbol == nullptr) {
        std::snprintf(reason, size, "the module has no FilterEntry");
        KitUnloadModule(module);
        return false;
    }
    module->pfnEntry = reinterpret_cast<FILTERENTRYPROC>(symbol);
    return true;
}

void KitUnloadModule(KITMODULE* module) {
    // The reset below makes a second unload skip dlclose.
    if (module->pHandle != nullptr) {
        dlclose(module->pHandle);
    }
    *module = KITMODULE();
}

} // namespace hostkit
