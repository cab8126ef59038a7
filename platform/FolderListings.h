// Listings of folders kept across many lookups of names in them. A name from
// Windows-authored data that is not there in its own spelling is looked for
// ignoring case, which reads its whole folder: one extraction of a package
// with tens of thousands of files in one folder would read that folder once
// per file. An extraction keeps one listing per folder instead and tells it
// about every entry it makes.
#pragma once
#include <string>
#include <unordered_map>

namespace vokplat {

class FolderListings {
public:
    // The first entry of `dir` (in the folder's own order) whose name equals
    // `name` ignoring the case of single-byte letters; the folder is read the
    // first time it is asked about.
    bool Find(const std::string& dir, const std::string& name, std::string& found);
    // An entry made in `dir` since its listing was read.
    void Added(const std::string& dir, const std::string& name);
    // Forgets every listing (after folders were made outside its view).
    void Clear() { m_folders.clear(); }

private:
    // Per folder: lower-case name -> the entry's name.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_folders;
};

// ResolveUnderRoot and ResolveNoLinks looking names up through `listings`
// (null: the folders themselves).
bool ResolveUnderRoot(const std::string& root, const std::string& relative, std::string& out,
                      FolderListings* listings);
bool ResolveNoLinks(const std::string& root, const std::string& relative, std::string& out,
                    FolderListings* listings);

}  // namespace vokplat
