#include "flthost/interrupt_cleanup.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define FLTHOST_UNLINK _unlink
#else
#include <unistd.h>
#define FLTHOST_UNLINK unlink
#endif

namespace {

// The one place a signal handler can find the path: written only outside
// the handler, with `g_havePath` cleared while it changes, and read by the
// handler only when it is set.
char g_path[4096];
volatile std::sig_atomic_t g_havePath = 0;

extern "C" void RemoveOutputAndExit(int signal) {
    if (g_havePath != 0) {
        FLTHOST_UNLINK(g_path);
    }
    // The default action ends the process with the signal's own status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InstallInterruptCleanup() {
    std::signal(SIGINT, RemoveOutputAndExit);
    std::signal(SIGTERM, RemoveOutputAndExit);
#ifdef SIGHUP
    std::signal(SIGHUP, RemoveOutputAndExit);
#endif
}

void SetInterruptCleanupPath(const char* path) {
    g_havePath = 0;
    if (path == nullptr || std::strlen(path) >= sizeof g_path) {
        return;
    }
    std::memcpy(g_path, path, std::strlen(path) + 1);
    g_havePath = 1;
}
