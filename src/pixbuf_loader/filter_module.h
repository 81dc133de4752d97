// The filter module as the loader uses it: libxpmflt.so, loaded at run time by
// path and driven through its FilterEntry, as every host of the module does.
#ifndef PIXBUF_LOADER_FILTER_MODULE_H
#define PIXBUF_LOADER_FILTER_MODULE_H

#include "hostkit/kit_module.h"

#include <glib.h>

// The environment variable that names another module than the installed one
// (the tests point it at the build tree's module).
constexpr const char* kFilterModuleVariable = "XPMFLT_MODULE";

// Loads the module: the file that XPMFLT_MODULE names when it is set, else
// the one installed for this loader (XPMFLT_LOADER_TO_MODULE, relative to the
// folder the loader lies in), else libxpmflt.so beside the loader. On failure
// sets `error` to the kit's words for a module that does not load. The
// caller releases it with hostkit::KitUnloadModule.
bool OpenFilterModule(hostkit::KITMODULE& module, GError** error);

#endif
