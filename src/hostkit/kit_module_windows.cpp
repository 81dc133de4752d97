#include "hostkit/kit_module.h"

#include "hostkit/kit_heap.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace hostkit {

namespace {

// UTF-8 to UTF-16, NUL-terminated, in a block of the kit's heap; null when
// out of memory. Text that does not convert (not UTF-8, or longer than an int
// counts) becomes empty, which no file name is: loading it then fails with
// the system's error instead of loading another file.
wchar_t* Widen(const char* text) {
    const std::size_t size = std::strlen(text);
    const int length = size == 0 || size > static_cast<std::size_t>(INT_MAX)
                           ? 0
                           : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text,
                                                 static_cast<int>(size), nullptr, 0);
    wchar_t* wide = KitNew<wchar_t>(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    if (wide != nullptr && length > 0) {
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(size), wide,
                            length);
    }
    return wide;
}

// UTF-16 to UTF-8, NUL-terminated, in a block of the kit's heap; null when
// out of memory, empty when the text does not convert.
char* Narrow(const wchar_t* text, int length) {
    const int size =
        length <= 0 ? 0
                    : WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    char* narrow = KitNew<char>(static_cast<std::size_t>(size > 0 ? size : 0) + 1);
    if (narrow != nullptr && size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, narrow, size, nullptr, nullptr);
    }
    return narrow;
}

// `path` as a full path, so that the loader finds the module's own DLLs
// beside it; `path` itself when it has none (an empty one). Takes `path`;
// null when out of memory.
wchar_t* FullPath(wchar_t* path) {
    const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    wchar_t* full = KitNew<wchar_t>(size);
    const DWORD length = full == nullptr ? 0 : GetFullPathNameW(path, size, full, nullptr);
    if (length == 0 || length >= size) {
        KitFree(full);
        if (full == nullptr) {
            KitFree(path);
            return nullptr;
        }
        return path;
    }
    KitFree(path);
    return full;
}

// The bits of the processor that a DLL or program is built for, from the
// machine field of its PE header: 32 for x86, 64 for x64, 0 when the file
// cannot be read, is no PE file or is built for another processor.
int ImageBits(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // The DOS header: "MZ", and at byte 60 the offset of "PE\0\0", which the
    // two bytes of the machine follow.
    unsigned char dos[64];
    unsigned char pe[6];
    DWORD got = 0;
    int bits = 0;
    if (ReadFile(file, dos, sizeof dos, &got, nullptr) && got == sizeof dos && dos[0] == 'M' &&
        dos[1] == 'Z') {
        const LONG offset = static_cast<LONG>(
            static_cast<DWORD>(dos[60]) | static_cast<DWORD>(dos[61]) << 8 |
            static_cast<DWORD>(dos[62]) << 16 | static_cast<DWORD>(dos[63] & 0x7f) << 24);
        if (SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            ReadFile(file, pe, sizeof pe, &got, nullptr) && got == sizeof pe && pe[0] == 'P' &&
            pe[1] == 'E' && pe[2] == 0 && pe[3] == 0) {
            const unsigned machine = pe[4] | static_cast<unsigned>(pe[5]) << 8;
            bits = machine == IMAGE_FILE_MACHINE_I386    ? 32
                   : machine == IMAGE_FILE_MACHINE_AMD64 ? 64
                                                         : 0;
        }
    }
    CloseHandle(file);
    return bits;
}

// This program's bits: a process loads only DLLs of its own processor.
constexpr int kProgramBits = static_cast<int>(sizeof(void*) * 8);

// The running program's file name without its folder and its ".exe", in
// UTF-8 ("flthost"); null when out of memory, empty when it is not known.
char* ProgramName() {
    DWORD size = MAX_PATH;
    for (;;) {
        wchar_t* buffer = KitNew<wchar_t>(size);
        if (buffer == nullptr) {
            return nullptr;
        }
        const DWORD length = GetModuleFileNameW(nullptr, buffer, size);
        if (length < size) {
            DWORD start = length;
            while (start > 0 && buffer[start - 1] != L'\\' && buffer[start - 1] != L'/') {
                --start;
            }
            DWORD end = length;
            if (end - start > 4 && buffer[end - 4] == L'.' && (buffer[end - 3] | 0x20) == L'e' &&
                (buffer[end - 2] | 0x20) == L'x' && (buffer[end - 1] | 0x20) == L'e') {
                end -= 4;
            }
            char* name = Narrow(buffer + start, static_cast<int>(end - start));
            KitFree(buffer);
            return name;
        }
        KitFree(buffer);
        if (size > 32768) {
            return Narrow(L"", 0);
        }
        size *= 2;
    }
}

// The system's words for `error` after "cannot load the module: ".
void LoadErrorText(DWORD error, char* reason, std::size_t size) {
    char words[400];
    KitSystemErrorText(error, words, sizeof words);
    std::snprintf(reason, size, "cannot load the module: %s", words);
}

// Why the module at `path` did not load with `error`. A module of the other
// processor is the likeliest mix-up of a 32-bit and a 64-bit build; the
// loader's own words for it name no processor.
void LoadFailure(const wchar_t* path, DWORD error, char* reason, std::size_t size) {
    const int bits = ImageBits(path);
    if (bits == 0 || bits == kProgramBits) {
        LoadErrorText(error, reason, size);
        return;
    }
    char* program = ProgramName();
    if (program == nullptr) {
        std::snprintf(reason, size, "cannot load the module: out of memory");
        return;
    }
    std::snprintf(reason, size, "is a %d-bit module; this %s is %d-bit", bits,
                  program[0] != '\0' ? program : "program", kProgramBits);
    KitFree(program);
}

} // namespace

bool KitLoadModule(const char* path, bool keepMapped, KITMODULE* module, char* reason,
                   std::size_t size) {
    *module = KITMODULE();
    wchar_t* wide = Widen(path);
    if (wide != nullptr) {
        wide = FullPath(wide);
    }
    if (wide == nullptr) {
        std::snprintf(reason, size, "cannot load the module: out of memory");
        return false;
    }
    HMODULE handle = LoadLibraryExW(wide, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr) {
        const DWORD error = GetLastError();
        LoadFailure(wide, error, reason, size);
        KitFree(wide);
        return false;
    }
    KitFree(wide);
    module->pHandle = handle;
    if (keepMapped) {
        // Pinned: FreeLibrary no longer unloads it, as long as the process
        // lives.
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(handle), &pinned);
    }
    FARPROC symbol = GetProcAddress(handle, "FilterEntry");
    if (symbol == nullptr) {
        std::snprintf(reason, size, "the module has no FilterEntry");
        KitUnloadModule(module);
        return false;
    }
    module->pfnEntry = reinterpret_cast<FILTERENTRYPROC>(reinterpret_cast<void (*)(void)>(symbol));
    return true;
}

void KitUnloadModule(KITMODULE* module) {
    if (module->pHandle != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module->pHandle));
    }
    *module = KITMODULE();
}

void KitSystemErrorText(unsigned long error, char* text, std::size_t size) {
    if (size == 0) {
        return;
    }
    wchar_t* words = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    // Words that do not fit the text, or do not convert, are told by number.
    int written = 0;
    if (length > 0 && words != nullptr && length <= static_cast<DWORD>(INT_MAX) &&
        size <= static_cast<std::size_t>(INT_MAX)) {
        written = WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), text,
                                      static_cast<int>(size) - 1, nullptr, nullptr);
    }
    if (words != nullptr) {
        LocalFree(words);
    }
    if (written <= 0) {
        std::snprintf(text, size, "error %lu", error);
        return;
    }
    std::size_t end = static_cast<std::size_t>(written);
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == '.' ||
                       text[end - 1] == ' ')) {
        --end;
    }
    text[end] = '\0';
}

} // namespace hostkit
