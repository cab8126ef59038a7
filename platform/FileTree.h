// File and folder operations for trees that hold files from outside
// (downloads, unpacked packages): every path is taken as relative to a root
// and stays under it, and no symbolic link is ever followed, so a planted
// link cannot redirect a write or a deletion elsewhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vokplat {

struct FileFacts {
    uint64_t size = 0;
    bool isDirectory = false;
    bool readOnly = false;                                  // no write permission for the owner
    int64_t modifiedMs = 0, accessedMs = 0, changedMs = 0;  // since the epoch
};

// Facts of a file or folder; false when it does not exist.
bool StatPath(const std::string& path, FileFacts& facts);

// Like ResolveUnderRoot, but also refuses when any existing component below
// the root (the last one included) is a symbolic link, and when `relative`
// is empty or names the root itself.
bool ResolveNoLinks(const std::string& root, const std::string& relative, std::string& out);

// One entry of a listed folder.
struct FolderEntry {
    std::string name;
    bool isDirectory = false;
};

// The entries of the folder `relativeFolder` (empty: the root itself) under
// `root`, folders first, each group in byte order of its names. No link is
// followed: the folder must be reached without one, and entries that are
// links (to anything) are left out, so nothing listed leads out of the root.
// False when the folder cannot be reached so or read.
bool ListFolderUnder(const std::string& root, const std::string& relativeFolder, std::vector<FolderEntry>& out);

// Creates the folders of `relativeFolder` under `root` (existing ones are no
// error). Refuses escapes and links; false when a component exists as a file.
bool CreateFoldersUnder(const std::string& root, const std::string& relativeFolder);

// Removes one file (or a link, itself) under the root. False when it is
// missing, a folder, or outside the root.
bool RemoveFileUnder(const std::string& root, const std::string& relative);

// Removes a folder and everything in it without following links (a link is
// removed, never what it points to). An empty `relative` removes the root
// folder itself. Refuses an empty root, the file-system root, a root that is
// a link or not a folder. True when nothing of it is left.
bool RemoveTreeUnder(const std::string& root, const std::string& relative);

// Gives a file the owner's write permission again (the "normal attributes"
// of files that were unpacked read-only).
bool MakeWritable(const std::string& path);

}  // namespace vokplat
