#include "flthost/host_platform.h"
#include "hostkit/kit_module.h"

#include <windows.h>

#include <shellapi.h>

#include <io.h>
#include <process.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// UTF-8 to UTF-16 and back. Text that does not convert (not UTF-8, or longer
// than an int counts) becomes empty, which no file name is: the call that
// gets it then fails with an error instead of touching another file.
std::wstring Widen(const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::wstring();
    }
    const int size = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], length);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::string();
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

// The C library's number for a system error, as its own file functions
// give it, so that a message names a failure the same way whichever call
// met it.
int ErrnoOf(DWORD error) {
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED) {
        return EACCES; // the sharing and locking violations among them
    }
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_LOCK_FAILED:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return EINVAL;
    }
}

} // namespace

// xpmflt.dll in the folder of the running program.
std::string DefaultModulePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return "xpmflt.dll";
        }
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const std::size_t slash = path.find_last_of(L"\\/");
            path.resize(slash == std::wstring::npos ? 0 : slash + 1);
            return Narrow(path + L"xpmflt.dll");
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string SystemErrorText(unsigned long error) {
    char text[512];
    hostkit::KitSystemErrorText(error, text, sizeof text);
    return text;
}

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

std::FILE* OpenStdioFile(const std::string& path, const char* mode) {
    const std::wstring widePath = Widen(path);
    const std::wstring wideMode = Widen(mode);
    if (widePath.empty() || wideMode.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(widePath.c_str(), wideMode.c_str());
}

bool RemoveFile(const std::string& path) {
    const std::wstring widePath = Widen(path);
    if (widePath.empty()) {
        errno = EINVAL;
        return false;
    }
    return _wremove(widePath.c_str()) == 0;
}

namespace {

// Wraps a handle open for writing in a stream; closes the handle on failure.
std::FILE* StreamOfHandle(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(descriptor);
        errno = error;
    }
    return file;
}

// A handle for writing `path`, created or opened as `disposition` says, or
// INVALID_HANDLE_VALUE with errno set. The C runtime's own opening shares no
// deletion: the file could not be removed until it is closed.
HANDLE OpenForWriting(const std::string& path, DWORD disposition) {
    const std::wstring widePath = Widen(path);
    if (widePath.empty()) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle =
        CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
    }
    return handle;
}

} // namespace

std::FILE* CreateOutputFile(const std::string& path) {
    const HANDLE handle = OpenForWriting(path, CREATE_NEW);
    return handle == INVALID_HANDLE_VALUE ? nullptr : StreamOfHandle(handle);
}

namespace {

// The full name of the file that `handle` has open, past every symbolic
// link, or empty.
std::wstring FinalPathOf(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int i = 0; i < 2; ++i) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (length == 0) {
            return std::wstring();
        }
        if (length < buffer.size()) {
            return std::wstring(buffer.data(), length);
        }
        buffer.resize(length + 1);
    }
    return std::wstring();
}

std::string CannotWrite(DWORD error) {
    return std::string("cannot write: ") + std::strerror(ErrnoOf(error));
}

} // namespace

std::FILE* CreateUnnamedFile(const std::string& /*path*/) {
    errno = ENOSYS; // Windows has no file without a name: a temporary name serves
    return nullptr;
}

bool NameUnnamedFile(std::FILE* /*file*/, const std::string& /*path*/) {
    errno = ENOSYS;
    return false;
}

bool JudgeOutputPath(const std::string& path, OutputTarget& target, std::string& reason) {
    target = OutputTarget();
    target.path = path;
    const std::wstring widePath = Widen(path);
    if (widePath.empty()) {
        reason = CannotWrite(ERROR_INVALID_NAME);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "is a directory";
        return false;
    }
    // A read-only file is refused, whoever runs this (Wine lets root open
    // one for writing, Windows lets nobody).
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        reason = CannotWrite(ERROR_ACCESS_DENIED);
        return false;
    }
    // Opening what is there for writing judges it as `>` would: a file that
    // this user may not write is refused. Nothing is changed yet.
    const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return true; // a new name: creating it says whether it can be made
        }
        reason = CannotWrite(error);
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        // NUL, CON, a pipe: written through this very handle, so that a pipe
        // that takes one writer is not opened twice.
        target.kind = OutputKind::InPlace;
        target.file = StreamOfHandle(handle);
        if (target.file == nullptr) {
            reason = "cannot write: " + std::string(std::strerror(errno));
            return false;
        }
        return true;
    }
    // A symbolic link: the file it leads to is the one replaced.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const std::string last = Narrow(FinalPathOf(handle));
        if (!last.empty()) {
            target.path = last;
        }
    }
    CloseHandle(handle);
    target.exists = true;
    return true;
}

std::FILE* OpenInPlace(const std::string& path) {
    const HANDLE handle = OpenForWriting(path, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK && SetEndOfFile(handle) == 0) {
        errno = ErrnoOf(GetLastError());
        CloseHandle(handle);
        return nullptr;
    }
    return StreamOfHandle(handle);
}

bool IsDirectoryPath(const std::string& path) {
    const std::wstring widePath = Widen(path);
    const DWORD attributes =
        widePath.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(widePath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason) {
    if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        reason = "cannot rename the finished file into place: " + SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

bool IsSameFile(std::FILE* input, const std::string& outputPath) {
    const HANDLE inHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
    BY_HANDLE_FILE_INFORMATION in;
    if (inHandle == INVALID_HANDLE_VALUE || GetFileType(inHandle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(inHandle, &in) == 0 ||
        (in.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    HANDLE outHandle = INVALID_HANDLE_VALUE;
    bool opened = false;
    if (outputPath == "-") {
        outHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    } else {
        const std::wstring widePath = Widen(outputPath);
        // No access asked: only the file's identity is read, past any link.
        outHandle = widePath.empty()
                        ? INVALID_HANDLE_VALUE
                        : CreateFileW(widePath.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        opened = outHandle != INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION out;
    const bool same = outHandle != nullptr && outHandle != INVALID_HANDLE_VALUE &&
                      GetFileType(outHandle) == FILE_TYPE_DISK &&
                      GetFileInformationByHandle(outHandle, &out) != 0 &&
                      out.dwVolumeSerialNumber == in.dwVolumeSerialNumber &&
                      out.nFileIndexHigh == in.nFileIndexHigh &&
                      out.nFileIndexLow == in.nFileIndexLow;
    if (opened) {
        CloseHandle(outHandle);
    }
    return same;
}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}
