// A scratch folder that is the system's temporary folder while it lives, so
// that a test sees in it the temporary files that the code under test makes
// and leaves. The variables that name that folder (TMPDIR; on Windows TMP
// and TEMP, which GetTempPathW reads) point at it, and get their old values
// back, or go again, before the folder goes.
#ifndef XPMFLT_TESTS_SUPPORT_SCRATCH_TEMP_FOLDER_H
#define XPMFLT_TESTS_SUPPORT_SCRATCH_TEMP_FOLDER_H

#include "scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

class ScratchTempFolder : public ScratchFolder {
  public:
    ScratchTempFolder() {
        for (Variable& variable : m_variables) {
            variable.PointAt(Root());
        }
    }
    ~ScratchTempFolder() {
        for (Variable& variable : m_variables) {
            variable.Restore();
        }
    }

    // Whether the system's temporary folder is this one now (compared by
    // name: Windows gives it with a separator at its end).
    bool IsTheTempFolder() const {
        std::error_code error;
        const std::filesystem::path now = std::filesystem::temp_directory_path(error);
        return !error && (now / "").lexically_normal() ==
                             (std::filesystem::path(Root()) / "").lexically_normal();
    }

  private:
#ifdef _WIN32
    struct Variable {
        explicit Variable(const wchar_t* variableName) : name(variableName) {}
        const wchar_t* name;
        bool had = false;
        std::wstring old;

        void PointAt(const std::string& folder) {
            const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
            had = size > 0;
            if (had) {
                old.resize(size);
                old.resize(GetEnvironmentVariableW(name, &old[0], size));
            }
            SetEnvironmentVariableW(name, std::filesystem::path(folder).wstring().c_str());
        }
        void Restore() { SetEnvironmentVariableW(name, had ? old.c_str() : nullptr); }
    };
    Variable m_variables[2] = {Variable(L"TMP"), Variable(L"TEMP")};
#else
    struct Variable {
        explicit Variable(const char* variableName) : name(variableName) {}
        const char* name;
        bool had = false;
        std::string old;

        void PointAt(const std::string& folder) {
            const char* value = std::getenv(name);
            had = value != nullptr;
            old = had ? value : "";
            setenv(name, folder.c_str(), 1);
        }
        void Restore() {
            if (had) {
                setenv(name, old.c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    };
    Variable m_variables[1] = {Variable("TMPDIR")};
#endif
};

#endif
