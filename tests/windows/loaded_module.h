// The filter module as a host loads it: xpmflt.dll from the directory of the
// running test program, through the Windows loader.
#ifndef XPMFLT_TESTS_WINDOWS_LOADED_MODULE_H
#define XPMFLT_TESTS_WINDOWS_LOADED_MODULE_H

#include "entry/filter_entry.h"

#include <windows.h>

#include <string>

class LoadedModule {
  public:
    LoadedModule() {
        wchar_t program[MAX_PATH];
        DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring path(program, length);
        path.erase(path.find_last_of(L"\\/") + 1);
        path += L"xpmflt.dll";
        handle = LoadLibraryW(path.c_str());
    }
    ~LoadedModule() {
        if (handle != nullptr) {
            FreeLibrary(handle);
        }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // An export by name, or by ordinal with MAKEINTRESOURCEA.
    FARPROC Find(const char* nameOrOrdinal) const { return GetProcAddress(handle, nameOrOrdinal); }

    // True when the address lies in this module's image.
    bool Holds(FARPROC address) const {
        HMODULE owner = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<LPCWSTR>(address), &owner) != 0 &&
               owner == handle;
    }

    HMODULE handle = nullptr;
};

// GetProcAddress gives a generic function pointer; this is how a host turns
// it into the type it expects.
template <typename FUNCTION> FUNCTION AsFunction(FARPROC address) {
    return reinterpret_cast<FUNCTION>(reinterpret_cast<void (*)()>(address));
}

#endif
