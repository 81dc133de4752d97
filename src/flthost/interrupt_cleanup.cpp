#include "flthost/interrupt_cleanup.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#ifdef _WIN32

namespace {

// Windows calls the console's control handlers on a thread of their own,
// while the program goes on: a lock keeps the name whole while either side
// uses it. The name is kept in UTF-16 for DeleteFileW, converted when it is
// set. The output was created to allow its removal while it is open; the
// system removes it once the process has ended and closed it.
CRITICAL_SECTION g_lock;
wchar_t g_path[4096];
bool g_havePath = false;

void EnsureLock() {
    static const bool initialised = [] {
        InitializeCriticalSection(&g_lock);
        return true;
    }();
    (void)initialised;
}

BOOL WINAPI RemoveOutputOnControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        RemoveInterruptedOutput();
        // Ended at once with the status of an interrupted program, as the
        // system's own handler would end it: the program's other thread may
        // hold the C runtime's locks, which an orderly exit would wait for.
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void InstallInterruptCleanup() {
    EnsureLock();
    SetConsoleCtrlHandler(RemoveOutputOnControl, TRUE);
}

void SetInterruptCleanupPath(const char* path) {
    EnsureLock();
    EnterCriticalSection(&g_lock);
    g_havePath = false;
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    if (length > 0 && length < sizeof g_path / sizeof g_path[0]) {
        const int wide =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, static_cast<int>(length),
                                g_path, static_cast<int>(sizeof g_path / sizeof g_path[0]) - 1);
        if (wide > 0) {
            g_path[wide] = L'\0';
            g_havePath = true;
        }
    }
    LeaveCriticalSection(&g_lock);
}

void RemoveInterruptedOutput() {
    EnsureLock();
    EnterCriticalSection(&g_lock);
    if (g_havePath) {
        DeleteFileW(g_path);
        g_havePath = false;
    }
    LeaveCriticalSection(&g_lock);
}

#else

namespace {

// The one place a signal handler can find the path: written only outside
// the handler, with `g_havePath` cleared while it changes, and read by the
// handler only when it is set.
char g_path[4096];
volatile std::sig_atomic_t g_havePath = 0;

extern "C" void RemoveOutputAndExit(int signal) {
    RemoveInterruptedOutput();
    // The default action ends the process with the signal's own status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InstallInterruptCleanup() {
    std::signal(SIGINT, RemoveOutputAndExit);
    std::signal(SIGTERM, RemoveOutputAndExit);
    std::signal(SIGHUP, RemoveOutputAndExit);
}

void SetInterruptCleanupPath(const char* path) {
    g_havePath = 0;
    if (path == nullptr || std::strlen(path) >= sizeof g_path) {
        return;
    }
    std::memcpy(g_path, path, std::strlen(path) + 1);
    g_havePath = 1;
}

void RemoveInterruptedOutput() {
    // Only unlink, which a signal handler may call.
    if (g_havePath != 0) {
        g_havePath = 0;
        unlink(g_path);
    }
}

#endif
