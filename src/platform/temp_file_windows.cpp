#ifdef _WIN32
#include "platform/temp_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace xpmflt {

namespace {

// Opens the file that GetTempFileNameW created, emptied, for binary reading
// and writing. The handle is not shared, and the system deletes the file when
// the handle is closed, so a host that dies in the middle of an export leaves
// nothing behind either.
std::FILE* OpenCreatedFile(const wchar_t* path) {
    HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "w+b");
    if (file == nullptr) {
        _close(descriptor); // closes the handle too
    }
    return file;
}

} // namespace

std::FILE* CreateTempFile(TEMPFILENAME* name) {
    name->szPath[0] = L'\0';
    wchar_t directory[260];
    DWORD length = GetTempPathW(260, directory);
    if (length == 0 || length >= 260) {
        return nullptr;
    }
    // GetTempFileNameW makes the name unique and creates the empty file.
    if (GetTempFileNameW(directory, L"tmp", 0, name->szPath) == 0) {
        name->szPath[0] = L'\0';
        return nullptr;
    }
    std::FILE* file = OpenCreatedFile(name->szPath);
    if (file == nullptr) {
        DeleteFileW(name->szPath);
        name->szPath[0] = L'\0';
    }
    return file;
}

void CloseTempFile(std::FILE* file, TEMPFILENAME* name) {
    if (file == nullptr) {
        return;
    }
    // Closing the last handle deletes the file. Deleting it by name after
    // that could remove another program's new file of the same name.
    std::fclose(file);
    name->szPath[0] = L'\0';
}

} // namespace xpmflt

#endif
