#include "pixbuf_loader/filter_module.h"

#include "pixbuf_loader/loader_errors.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifndef XPMFLT_LOADER_TO_MODULE
#define XPMFLT_LOADER_TO_MODULE "libxpmflt.so"
#endif

namespace {

// The folder of the file this function's code was loaded from, with a
// trailing slash; empty when the dynamic linker cannot tell.
gchar* LoaderFolder() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&LoaderFolder), &info) == 0 || info.dli_fname == nullptr) {
        return g_strdup("");
    }
    gchar* folder = g_path_get_dirname(info.dli_fname);
    gchar* withSlash = g_strconcat(folder, "/", nullptr);
    g_free(folder);
    return withSlash;
}

// The path of the module to load; g_free it.
gchar* ModulePath() {
    const char* named = std::getenv(kFilterModuleVariable);
    if (named != nullptr && named[0] != '\0') {
        return g_strdup(named);
    }
    // The installed module, unless there is none and one lies beside the
    // loader (the build tree); a failure then names the installed path.
    gchar* folder = LoaderFolder();
    gchar* installed = g_strconcat(folder, XPMFLT_LOADER_TO_MODULE, nullptr);
    gchar* beside = g_strconcat(folder, "libxpmflt.so", nullptr);
    g_free(folder);
    const bool useBeside = access(installed, F_OK) != 0 && access(beside, F_OK) == 0;
    g_free(useBeside ? installed : beside);
    return useBeside ? beside : installed;
}

} // namespace

bool OpenFilterModule(hostkit::KITMODULE& module, GError** error) {
    gchar* path = ModulePath();
    // Each load and save opens the module: it stays mapped between them, so
    // that only the first maps it. A bare file name means the file here.
    char reason[512];
    const bool ok = hostkit::KitLoadModule(path, true, &module, reason, sizeof reason);
    g_free(path);
    if (!ok) {
        SetLoaderError(error, GDK_PIXBUF_ERROR_FAILED, reason);
    }
    return ok;
}
