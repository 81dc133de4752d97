/*
 * Loads the filter module through the kit and unloads it again, keeping the tried path in the
 * module even when loading fails.
 */
#include "flthost/host_platform.h"

bool LoadFilterModule(const std::string& path, FilterModule& module, std::string& reason) {
    module.path = path.empty() ? DefaultModulePath() : path;
    char text[512];
    if (!hostkit::KitLoadModule(module.path.c_str(), false, &module.kit, text, sizeof text)) {
        reason = text;
        return false;
    }
    return true;
}

void UnloadFilterModule(FilterModule& module) {
    hostkit::KitUnloadModule(&module.kit);
}
