#include "flthost/interrupt_cleanup.h"

#include "flthost/command_line.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

namespace {

// The threads that may be writing an output at once: the main thread and a
// batch's workers.
constexpr int kCleanupSlots = 1 + kMostJobs;

std::atomic<int> g_slotsTaken{0};

// The calling thread's slot, taken at its first output and kept for the
// thread's life; -1 past the last slot (that thread's outputs are then not
// remembered, as a name too long for a slot is not).
int SlotOfThisThread() {
    thread_local int slot = -1;
    if (slot < 0) {
        const int taken = g_slotsTaken.fetch_add(1);
        if (taken < kCleanupSlots) {
            slot = taken;
        } else {
            g_slotsTaken.store(kCleanupSlots);
        }
    }
    return slot;
}

} // namespace

#ifdef _WIN32

namespace {

// Windows calls the console's control handlers on a thread of their own,
// while the program goes on: a lock keeps the names whole while either side
// uses them. Each thread that writes outputs has a slot of its own (a batch
// writes several at once). The names are kept in UTF-16 for DeleteFileW,
// converted when set. An output was created to allow its removal while it
// is open; the system removes it once the process has ended and closed it.
CRITICAL_SECTION g_lock;
wchar_t g_paths[kCleanupSlots][4096];
bool g_havePath[kCleanupSlots] = {};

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
        // system's own handler would end it: the program's other threads may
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
    const int slot = SlotOfThisThread();
    if (slot < 0) {
        return;
    }
    EnsureLock();
    EnterCriticalSection(&g_lock);
    g_havePath[slot] = false;
    wchar_t* const wide = g_paths[slot];
    const int room = static_cast<int>(sizeof g_paths[0] / sizeof g_paths[0][0]);
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    if (length > 0 && length < static_cast<std::size_t>(room)) {
        const int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path,
                                                static_cast<int>(length), wide, room - 1);
        if (written > 0) {
            wide[written] = L'\0';
            g_havePath[slot] = true;
        }
    }
    LeaveCriticalSection(&g_lock);
}

void RemoveInterruptedOutput() {
    EnsureLock();
    EnterCriticalSection(&g_lock);
    for (int slot = 0; slot < kCleanupSlots; ++slot) {
        if (g_havePath[slot]) {
            DeleteFileW(g_paths[slot]);
            g_havePath[slot] = false;
        }
    }
    LeaveCriticalSection(&g_lock);
}

#else

namespace {

// The places a signal handler can find the paths, one per thread that
// writes outputs: a slot's path is written only outside the handler, with
// its flag cleared while it changes, and read by the handler only when the
// flag is set. The flags are lock-free atomics, which a handler may use
// whichever thread it interrupts.
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the flags");
char g_paths[kCleanupSlots][4096];
std::atomic<int> g_havePath[kCleanupSlots];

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
    const int slot = SlotOfThisThread();
    if (slot < 0) {
        return;
    }
    g_havePath[slot].store(0);
    if (path == nullptr || std::strlen(path) >= sizeof g_paths[slot]) {
        return;
    }
    std::memcpy(g_paths[slot], path, std::strlen(path) + 1);
    g_havePath[slot].store(1);
}

void RemoveInterruptedOutput() {
    // Only unlink, which a signal handler may call.
    for (int slot = 0; slot < kCleanupSlots; ++slot) {
        if (g_havePath[slot].exchange(0) != 0) {
            unlink(g_paths[slot]);
        }
    }
}

#endif
