#include "flthost/host_failure.h"
#include "flthost/host_platform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where the installed module lies relative to the folder of the installed
// flthost (the install rules give the way); the build tree has it in ../lib.
#ifndef FLTHOST_TO_MODULE
#define FLTHOST_TO_MODULE "../lib/libxpmflt.so"
#endif
constexpr const char* kBuildTreeModule = "../lib/libxpmflt.so";

// The module installed with flthost, relative to the real path of the running
// program; when there is none but the build tree's is there, that one. A
// failure to load then names the installed path.
std::string DefaultModulePath() {
    char* real = realpath("/proc/self/exe", nullptr);
    if (real == nullptr) {
        return "libxpmflt.so";
    }
    std::string folder = real;
    std::free(real);
    const std::size_t slash = folder.find_last_of('/');
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    const std::string installed = folder + FLTHOST_TO_MODULE;
    const std::string buildTree = folder + kBuildTreeModule;
    if (access(installed.c_str(), F_OK) != 0 && access(buildTree.c_str(), F_OK) == 0) {
        return buildTree;
    }
    return installed;
}

} // namespace

bool LoadFilterModule(const std::string& path, FilterModule& module, std::string& reason) {
    module.path = path.empty() ? DefaultModulePath() : path;
    // A bare file name means the file here, not a search of the library path.
    const std::string opened =
        module.path.find('/') == std::string::npos ? "./" + module.path : module.path;
    module.handle = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        const char* error = dlerror();
        reason = std::string("cannot load the module: ") + (error != nullptr ? error : "unknown");
        return false;
    }
    void* symbol = dlsym(module.handle, "FilterEntry");
    if (symbol == nullptr) {
        reason = "the module has no FilterEntry";
        UnloadFilterModule(module);
        return false;
    }
    module.filterEntry = reinterpret_cast<FILTERENTRYPROC>(symbol);
    return true;
}

void UnloadFilterModule(FilterModule& module) {
    if (module.handle != nullptr) {
        dlclose(module.handle);
    }
    module.handle = nullptr;
    module.filterEntry = nullptr;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

std::FILE* OpenStdioFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool RemoveFile(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

std::FILE* CreateOutputFile(const std::string& path) {
    return std::fopen(path.c_str(), "wb");
}

bool IsDirectoryPath(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason) {
    // A file that is replaced keeps its permission bits.
    struct stat old;
    if (stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        chmod(from.c_str(), old.st_mode & 07777);
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        reason = "cannot rename the finished file into place: " + LastSystemError();
        return false;
    }
    return true;
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(getpid());
}
