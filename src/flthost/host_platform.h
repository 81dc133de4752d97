// The few things flthost needs from the operating system: loading the
// module, the module's default place, replacing a file, telling a terminal.
#ifndef FLTHOST_HOST_PLATFORM_H
#define FLTHOST_HOST_PLATFORM_H

#include "fltframe/filter_messages.h"

#include <cstdio>
#include <string>

struct FilterModule {
    void* handle = nullptr;
    FILTERENTRYPROC filterEntry = nullptr;
    std::string path; // as shown in messages
};

// Loads the module at `path`, or the one installed beside the program when
// `path` is empty, and finds FilterEntry in it by name. On failure `reason`
// says why and `module.path` names what was tried.
bool LoadFilterModule(const std::string& path, FilterModule& module, std::string& reason);
void UnloadFilterModule(FilterModule& module);

// Moves `from` over `to`, replacing `to` when it exists.
bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason);

bool IsTerminal(std::FILE* stream);

unsigned long CurrentProcessId();

#endif
