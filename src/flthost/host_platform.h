// The few things flthost needs from the operating system: loading the
// module, the module's default place, the command line, opening, replacing
// and removing files, telling a terminal.
//
// Every text here is UTF-8, file names included. On Windows the functions
// turn names into UTF-16 for the wide system calls, so that a name outside
// the ANSI code page works; elsewhere names go to the system as they are.
#ifndef FLTHOST_HOST_PLATFORM_H
#define FLTHOST_HOST_PLATFORM_H

#include "fltframe/filter_messages.h"
#include "hostkit/kit_module.h"

#include <cstdio>
#include <string>
#include <vector>

// The module as the kit loaded it, and the path it was loaded from.
struct FilterModule {
    hostkit::KITMODULE kit;
    std::string path; // as shown in messages
};

// The module installed with flthost: on Windows xpmflt.dll beside the
// program; elsewhere the install rules' path from the program's real folder,
// or the build tree's module when only that one is there.
std::string DefaultModulePath();

// Loads the module at `path`, or the default one when `path` is empty, and
// finds FilterEntry in it by name. On failure `reason` says why and
// `module.path` names what was tried.
bool LoadFilterModule(const std::string& path, FilterModule& module, std::string& reason);
void UnloadFilterModule(FilterModule& module);

#ifdef _WIN32
// The system's words for a Windows error number, as the kit gives them.
std::string SystemErrorText(unsigned long error);
#endif

// The program's arguments after its name, in UTF-8. On Windows they come
// from the wide command line, not from `argv`, whose ANSI text has already
// lost every character outside the code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// std::fopen and std::remove for UTF-8 names; both leave errno set on failure.
std::FILE* OpenStdioFile(const std::string& path, const char* mode);
bool RemoveFile(const std::string& path);

// Creates `path` for writing in binary; fails with errno EEXIST when the
// name is taken, by a file or by a link (which is never followed), so that
// a name planted beside the output cannot redirect the write. On Windows
// the file may also be removed while it is open, as the interrupt cleanup
// does from its own thread; elsewhere any file may.
std::FILE* CreateOutputFile(const std::string& path);

// Creates a file that has no name yet in the folder of `path`, for writing
// in binary, where the system can make one and give it a name later
// (Linux's O_TMPFILE, named through /proc/self/fd); null otherwise, and the
// caller writes under a temporary name instead. Nothing shows in the folder
// until the file is named, and the file vanishes if the process ends first.
// A batch's outputs in one folder then change it once each, not twice.
std::FILE* CreateUnnamedFile(const std::string& path);

// Gives the file of CreateUnnamedFile the name `path`; fails with errno
// EEXIST when the name is taken, which is never replaced.
bool NameUnnamedFile(std::FILE* file, const std::string& path);

// What an output path names, judged as a shell's `>` judges it, before
// anything is converted.
enum class OutputKind {
    // A new name or a regular file, reached through symbolic links or not:
    // written beside the file and renamed over it.
    Replaced,
    // Anything else that may be written (a device, a FIFO, a socket, an open
    // descriptor such as /dev/stdout, NUL or CON): already open for writing.
    InPlace,
};

struct OutputTarget {
    OutputKind kind = OutputKind::Replaced;
    // Replaced: the name to replace, the last target of a chain of links
    // (which need not exist yet), so that the links stay links.
    std::string path;
    bool exists = false;       // Replaced: a regular file is there
    std::FILE* file = nullptr; // InPlace: the open stream, owned by the caller
};

// Judges `path`: a directory is refused ("is a directory"), and so is a file
// that this user may not open for writing ("cannot write: ..." in the C
// library's words); whatever is not a regular file is opened for writing
// where it is, as `>` opens it.
bool JudgeOutputPath(const std::string& path, OutputTarget& target, std::string& reason);

// Opens the existing file `path` for writing where it is and empties it, as
// `>` does; never creates one. Leaves errno set on failure.
std::FILE* OpenInPlace(const std::string& path);

// Whether `path` names a directory.
bool IsDirectoryPath(const std::string& path);

// Moves `from` over `to`, replacing `to` when it exists; a regular file
// that is replaced hands its permission bits (and, where this user may give
// them, its owner and group) to the one that takes its place.
bool MoveFileOver(const std::string& from, const std::string& to, std::string& reason);

// Whether `input`, an open regular file, is the file that the output path
// names (standard output for "-"), reached through any link: the same file
// by device and inode, or on Windows by volume and file index. False for an
// input that is not a regular file and for a name that is not there.
bool IsSameFile(std::FILE* input, const std::string& outputPath);

bool IsTerminal(std::FILE* stream);

unsigned long CurrentProcessId();

#endif
