// The filter module as the loader uses it: libxpmflt.so, loaded at run time by
// path and driven through its FilterEntry, as every host of the module does.
#ifndef PIXBUF_LOADER_FILTER_MODULE_H
#define PIXBUF_LOADER_FILTER_MODULE_H

#include "fltframe/filter_messages.h"

#include <glib.h>

// The environment variable that names another module than the installed one
// (the tests point it at the build tree's module).
constexpr const char* kFilterModuleVariable = "XPMFLT_MODULE";

struct FilterModule {
    void* handle;
    FILTERENTRYPROC filterEntry;
};

// Loads the module: the file that XPMFLT_MODULE names when it is set, else
// the one installed for this loader (XPMFLT_LOADER_TO_MODULE, relative to the
// folder the loader lies in), else libxpmflt.so beside the loader. On failure
// sets `error` to flthost's message for a module that does not load.
bool OpenFilterModule(FilterModule& module, GError** error);

// Releases what OpenFilterModule loaded; harmless on a module that is closed.
void CloseFilterModule(FilterModule& module);

#endif
