#ifdef _WIN32
#include "platform/temp_file.h"

#include <windows.h>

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
    std::FILE* file = _wfopen(name->szPath, L"w+b");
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
    std::fclose(file);
    if (name->szPath[0] != L'\0') {
        DeleteFileW(name->szPath);
        name->szPath[0] = L'\0';
    }
}
#endif
