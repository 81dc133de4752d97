// xpmflt-glycin-loader: reads XPM images for glycin. glycin starts it as
// `xpmflt-glycin-loader --dbus-fd N` with N one end of a socket, over which
// it serves the loader interface as a peer-to-peer D-Bus client.
#include "glycin_loader/loader_service.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The number after --dbus-fd (or in --dbus-fd=N); -1 when there is none.
int DbusFd(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--dbus-fd") == 0 && i + 1 < argc) {
            value = argv[i + 1];
        } else if (std::strncmp(argv[i], "--dbus-fd=", 10) == 0) {
            value = argv[i] + 10;
        }
        if (value != nullptr) {
            char* end = nullptr;
            const long fd = std::strtol(value, &end, 10);
            return end != value && *end == '\0' && fd >= 0 && fd <= 65535 ? static_cast<int>(fd)
                                                                          : -1;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const int fd = DbusFd(argc, argv);
    if (fd < 0) {
        std::fprintf(stderr,
                     "usage: %s --dbus-fd FD\n"
                     "Reads XPM images for glycin, which starts it.\n",
                     argc > 0 ? argv[0] : "xpmflt-glycin-loader");
        return 2;
    }
    return RunLoaderService(fd);
}
