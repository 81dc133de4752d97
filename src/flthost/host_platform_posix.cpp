#include "flthost/host_failure.h"
#include "flthost/host_platform.h"
#include "hostkit/kit_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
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

// The folder part of `path`: "." for a bare name, "/" for a name in the
// root.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `folder` lies in /proc, whose links (/proc/self/fd/1, which
// /dev/stdout leads to) stand for open descriptors, not for names: what they
// lead to is written through them, never replaced by name.
bool InProcessFileSystem(const std::string& folder) {
#ifdef __linux__
    constexpr long kProcSuperMagic = 0x9fa0;
    struct statfs status;
    return statfs(folder.c_str(), &status) == 0 &&
           static_cast<long>(status.f_type) == kProcSuperMagic;
#else
    (void)folder;
    return false;
#endif
}

// Follows the symbolic links from `path` to the name they end at, which need
// not exist (a dangling link). A link that lies in /proc is not followed and
// sets `descriptor`. The kernel's own limit of 40 links bounds the walk; a
// longer chain has already failed stat() with ELOOP.
std::string LastLinkTarget(const std::string& path, bool& descriptor) {
    constexpr int kMaxLinks = 40;
    descriptor = false;
    std::string current = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        const std::string folder = FolderOf(current);
        if (InProcessFileSystem(folder)) {
            descriptor = true;
            break;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), &target[0], target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            break;
        }
        target.resize(static_cast<std::size_t>(length));
        current = target[0] == '/' ? target : folder + "/" + target;
    }
    return current;
}

} // namespace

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

namespace {

// Wraps a descriptor open for writing in a stream; closes it on failure.
std::FILE* StreamOfDescriptor(int descriptor) {
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

} // namespace

std::FILE* CreateOutputFile(const std::string& path) {
    return StreamOfDescriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

namespace {

// The name under /proc that leads to an open descriptor.
std::string DescriptorLink(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

} // namespace

std::FILE* CreateUnnamedFile(const std::string& path) {
#ifdef O_TMPFILE
    const std::size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    // The file is named through its link under /proc, which must be there.
    struct stat status;
    if (stat(DescriptorLink(descriptor).c_str(), &status) != 0) {
        close(descriptor);
        return nullptr;
    }
    return StreamOfDescriptor(descriptor);
#else
    (void)path;
    errno = ENOTSUP;
    return nullptr;
#endif
}

bool NameUnnamedFile(std::FILE* file, const std::string& path) {
    return linkat(AT_FDCWD, DescriptorLink(fileno(file)).c_str(), AT_FDCWD, path.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

bool JudgeOutputPath(const std::string& path, OutputTarget& target, std::string& reason) {
    target = OutputTarget();
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            reason = "cannot write: " + LastSystemError();
            return false;
        }
        // A new name, or a link to one: the link's target is created.
        bool descriptor = false;
        target.path = LastLinkTarget(path, descriptor);
        return true;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = "is a directory";
        return false;
    }
    bool descriptor = false;
    const std::string last = S_ISREG(status.st_mode) ? LastLinkTarget(path, descriptor) : path;
    if (!S_ISREG(status.st_mode) || descriptor) {
        target.kind = OutputKind::InPlace;
        target.file = OpenInPlace(path);
        if (target.file == nullptr) {
            reason = "cannot write: " + LastSystemError();
            return false;
        }
        return true;
    }
    // As opening the file for writing would judge it, with the effective
    // user's rights: root may write a read-only file.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        reason = "cannot write: " + LastSystemError();
        return false;
    }
    target.path = last;
    target.exists = true;
    return true;
}

std::FILE* OpenInPlace(const std::string& path) {
    return StreamOfDescriptor(open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
}

bool IsDirectoryPath(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason) {
    // A file that is replaced keeps its permission bits.
    struct stat old;
    if (stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Owner first: a change of owner clears the set-user-ID bits.
        struct stat fresh;
        if (stat(from.c_str(), &fresh) == 0 &&
            (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
            chown(from.c_str(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away: the new one stays this user's.
        }
        chmod(from.c_str(), old.st_mode & 07777);
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        reason = "cannot rename the finished file into place: " + LastSystemError();
        return false;
    }
    return true;
}

bool IsSameFile(std::FILE* input, const std::string& outputPath) {
    struct stat in;
    if (fstat(fileno(input), &in) != 0 || !S_ISREG(in.st_mode)) {
        return false;
    }
    struct stat out;
    const int got = outputPath == "-" ? fstat(STDOUT_FILENO, &out) : stat(outputPath.c_str(), &out);
    return got == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

unsigned long CurrentProcessId() {
    return static_cast<unsigned long>(getpid());
}
