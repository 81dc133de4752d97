// What the batch forms need to know of folders: what a path names, the
// entries of a folder, and making the folders of an output tree.
#ifndef FLTHOST_FOLDER_TREE_H
#define FLTHOST_FOLDER_TREE_H

#include <string>
#include <vector>

enum class PathKind { Missing, File, Folder, Other };

// What `path` names, through symbolic links: a regular file, a folder,
// something else (a device, a FIFO), or nothing that can be reached.
PathKind KindOfPath(const std::string& path);

struct FolderEntry {
    std::string name;
    PathKind kind = PathKind::Missing; // of what the entry leads to
    bool link = false;                 // a symbolic link (on Windows any reparse point)
    bool hidden = false; // a name beginning with a dot (on Windows also the hidden attribute)
};

// The entries of the folder `path`, "." and ".." left out, sorted by name
// (byte by byte) so that a walk's order is the same on every run. False
// with `reason` set when the folder cannot be read.
bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries, std::string& reason);

// Makes the folder `path` and every missing folder above it, as mkdir -p
// does; a folder that is already there is fine. False with `reason` naming
// the cause.
bool MakeFolders(const std::string& path, std::string& reason);

// The folder that holds `path`, empty when it names none ("a/b" gives "a",
// "/a" gives "/").
std::string ParentFolder(const std::string& path);

// `folder` and `name` joined by a single /.
std::string JoinPath(const std::string& folder, const std::string& name);

#endif
