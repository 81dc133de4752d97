#include "flthost/host_platform.h"

#include <windows.h>

#include <io.h>
#include <process.h>

#include <string>
#include <vector>

namespace {

std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    return std::wstring(wide.data());
}

std::string Narrow(const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::vector<char> narrow(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), length, nullptr, nullptr);
    return std::string(narrow.data());
}

std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length)
                                                         : L"error " + std::to_wstring(error);
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.' || message.back() == L' ')) {
        message.pop_back();
    }
    return Narrow(message);
}

// xpmflt.dll in the folder of the running program.
std::wstring DefaultModulePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return L"xpmflt.dll";
        }
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const std::size_t slash = path.find_last_of(L"\\/");
            path.resize(slash == std::wstring::npos ? 0 : slash + 1);
            return path + L"xpmflt.dll";
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

bool LoadFilterModule(const std::string& path, FilterModule& module, std::string& reason) {
    std::wstring widePath = path.empty() ? DefaultModulePath() : Widen(path);
    // The full path lets the loader find the module's own DLLs beside it.
    wchar_t full[MAX_PATH * 4];
    const DWORD fullLength = GetFullPathNameW(widePath.c_str(), MAX_PATH * 4, full, nullptr);
    if (fullLength > 0 && fullLength < MAX_PATH * 4) {
        widePath = full;
    }
    module.path = path.empty() ? Narrow(widePath) : path;
    HMODULE handle = LoadLibraryExW(widePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr) {
        reason = "cannot load the module: " + ErrorText(GetLastError());
        return false;
    }
    module.handle = handle;
    FARPROC symbol = GetProcAddress(handle, "FilterEntry");
    if (symbol == nullptr) {
        reason = "the module has no FilterEntry";
        UnloadFilterModule(module);
        return false;
    }
    module.filterEntry =
        reinterpret_cast<FILTERENTRYPROC>(reinterpret_cast<void (*)(void)>(symbol));
    return true;
}

void UnloadFilterModule(FilterModule& module) {
    if (module.handle != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module.handle));
    }
    module.handle = nullptr;
    module.filterEntry = nullptr;
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason) {
    if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        reason = "cannot rename the finished file into place: " + ErrorText(GetLastError());
        return false;
    }
    return true;
}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}
