#include "flthost/folder_tree.h"

#include "flthost/host_failure.h"
#include "flthost/host_platform.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

std::string JoinPath(const std::string& folder, const std::string& name) {
    // A separator after an empty folder would turn a relative name into one in the root.
    if (folder.empty()) {
        return name;
    }
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

std::string ParentFolder(const std::string& path) {
    std::size_t end = path.size();
    // One character is kept, so "/" stays whole; "a/b/" is cut to length 3, the search below finds
    // the separator at 1 and the result is "a".
    while (end > 1 && (path[end - 1] == '/' || path[end - 1] == '\\')) {
        --end; // trailing separators
    }
    const std::size_t slash = path.find_last_of("/\\", end - 1);
    if (slash == std::string::npos) {
        return "";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

namespace {

void SortByName(std::vector<FolderEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
}

} // namespace

#ifdef _WIN32

namespace {

std::wstring WideOf(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    // The first call has no buffer and only measures; a failure gives 0 and so an empty string.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                            length);
    }
    return wide;
}

std::string Utf8Of(const wchar_t* text) {
    // With -1 for the size the length counts the terminating null: "abc" gives 4 and the string
    // holds 3. A length of 1 is empty text, 0 a failure.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return std::string();
    }
    std::string narrow(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

PathKind KindOfAttributes(DWORD attributes) {
    // This value has every bit set, so it must be ruled out before the directory bit is tested.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

} // namespace

PathKind KindOfPath(const std::string& path) {
    return KindOfAttributes(GetFileAttributesW(WideOf(path).c_str()));
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& reason) {
    entries.clear();
    WIN32_FIND_DATAW found;
    // The search matches names, so without the "*" it would find the folder itself and not its
    // entries.
    HANDLE search = FindFirstFileW(WideOf(JoinPath(path, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        reason = "cannot read the folder: " + SystemErrorText(GetLastError());
        return false;
    }
    // The opening call has already filled in the first entry, so the body runs before the next one
    // is asked for.
    do {
        const std::string name = Utf8Of(found.cFileName);
        if (name.empty() || name == "." || name == "..") {
            continue;
        }
        FolderEntry entry;
        entry.name = name;
        entry.kind = KindOfAttributes(found.dwFileAttributes);
        entry.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.hidden = name[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        entries.push_back(entry);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    SortByName(entries);
    return true;
}

bool MakeFolders(const std::string& path, std::string& reason) {
    // An empty path is what a bare name has for a parent: nothing to make.
    if (path.empty() || KindOfPath(path) == PathKind::Folder) {
        return true;
    }
    const std::string parent = ParentFolder(path);
    // A drive ("C:") or a root is there or not; it is never made.
    if (!parent.empty() && parent != path && !(parent.size() == 2 && parent[1] == ':') &&
        !MakeFolders(parent, reason)) {
        return false;
    }
    // A folder that appeared since the check above counts as made; a file of that name does not.
    if (CreateDirectoryW(WideOf(path).c_str(), nullptr) ||
        (GetLastError() == ERROR_ALREADY_EXISTS && KindOfPath(path) == PathKind::Folder)) {
        return true;
    }
    reason = "cannot create the folder " + path + ": " + SystemErrorText(GetLastError());
    return false;
}

#else

namespace {

PathKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return PathKind::File;
    }
    return S_ISDIR(mode) ? PathKind::Folder : PathKind::Other;
}

} // namespace

PathKind KindOfPath(const std::string& path) {
    struct stat status;
    // stat follows links, so a link whose target is gone counts as missing.
    return stat(path.c_str(), &status) == 0 ? KindOfMode(status.st_mode) : PathKind::Missing;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& reason) {
    entries.clear();
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        reason = "cannot read the folder: " + LastSystemError();
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    while (const dirent* item = readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        FolderEntry entry;
        entry.name = name;
        entry.hidden = name[0] == '.';
        // The entry's type as the folder gives it spares a look at each
        // file; a link, or a system that does not give it, is looked at.
        if (item->d_type == DT_REG) {
            entry.kind = PathKind::File;
        } else if (item->d_type == DT_DIR) {
            entry.kind = PathKind::Folder;
        } else {
            const std::string full = JoinPath(path, name);
            struct stat status;
            // An entry that cannot be looked at stays in the list, with its kind left at Missing.
            if (lstat(full.c_str(), &status) == 0) {
                entry.link = S_ISLNK(status.st_mode);
                entry.kind = entry.link ? KindOfPath(full) : KindOfMode(status.st_mode);
            }
        }
        entries.push_back(entry);
        // The look at a dangling link leaves errno set, which at the end of the folder would pass
        // for a read error.
        errno = 0;
    }
    // Kept aside because closedir may change errno, then put back for the message.
    const int error = errno;
    closedir(folder);
    if (error != 0) {
        errno = error;
        reason = "cannot read the folder: " + LastSystemError();
        // The entries read before the error stay in the vector, unsorted.
        return false;
    }
    SortByName(entries);
    return true;
}

bool MakeFolders(const std::string& path, std::string& reason) {
    if (path.empty() || KindOfPath(path) == PathKind::Folder) {
        return true;
    }
    const std::string parent = ParentFolder(path);
    // For "a/b/c" with only "a" there, the calls reach "a", then make "a/b" and last "a/b/c". The
    // parent of "/" is "/" itself, so the comparison ends the recursion there.
    if (!parent.empty() && parent != path && !MakeFolders(parent, reason)) {
        return false;
    }
    // Another worker may make the same folder at the same moment.
    if (mkdir(path.c_str(), 0777) == 0 ||
        (errno == EEXIST && KindOfPath(path) == PathKind::Folder)) {
        return true;
    }
    reason = "cannot create the folder " + path + ": " + LastSystemError();
    return false;
}

#endif
