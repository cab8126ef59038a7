/*
 * Inspects, lists, creates and deletes files and folders, mostly beneath a root the caller names.
 * Functions given a root and a path below it first have ResolveNoLinks join the two and check the
 * components, and act only if that succeeds. RemoveTreeUnder then hands over to RemoveEntryAt,
 * which works down the tree through open folder descriptors instead of full paths. StatPath and
 * MakeWritable take a plain path and know no root. No state is kept between calls.
 */
#include "platform/FileTree.h"
#include "platform/FolderListings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/PathResolver.h"

namespace vokplat {

namespace {

// Whole milliseconds, the rest cut off: 5 s and 250900000 ns give 5250.
int64_t Ms(const struct timespec& t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

// The root without trailing slashes, so that its length tells where the first component below it
// starts. The loop stops at one character and so keeps "/" itself.
std::string NormalRoot(const std::string& root) {
    std::string base = NormalizeSlashes(root.empty() ? std::string(".") : root);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base.empty() ? std::string(".") : base;  // "." normalises to nothing
}

// Deep enough for any real package; a hostile tree deeper than this is left
// standing rather than exhausting descriptors.
constexpr int kMaxDepth = 128;

// Removes one entry, for a folder its contents first. An entry already gone counts as removed.
// Every level keeps its descriptor open until its contents are done, so the depth decides how many
// are open at once.
bool RemoveEntryAt(int dirFd, const char* name, int depth) {
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    if (depth >= kMaxDepth) return false;
    // O_NOFOLLOW makes the open fail if the name has become a link since fstatat looked.
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // Entries of a folder without write permission cannot be removed.
    if (!(st.st_mode & S_IWUSR)) fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    // The names are gathered before anything is deleted, because readdir need not give a complete
    // list while the folder changes.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    bool ok = true;
    // The call stands before "&& ok", so one failure does not spare the remaining entries.
    for (const auto& n : names) ok = RemoveEntryAt(dirfd(d), n.c_str(), depth + 1) && ok;
    closedir(d);
    if (unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    return ok;
}

}  // namespace

bool ListFolderUnder(const std::string& root, const std::string& relativeFolder, std::vector<FolderEntry>& out) {
    out.clear();
    if (!IsConfinedRelative(relativeFolder)) return false;
    std::string folder = NormalRoot(root);
    std::string norm = NormalizeSlashes(relativeFolder);
    while (!norm.empty() && norm.back() == '/') norm.pop_back();
    // ResolveNoLinks refuses an empty path, so for the root itself folder keeps the value from
    // NormalRoot.
    if (!norm.empty() && !ResolveNoLinks(root, norm, folder)) return false;
    // The root itself may be reached through a link (the program chose it),
    // but what lies under it may not.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (norm.empty() ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    while (struct dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        // An entry that vanished since readdir is left out and is no error.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode) || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
        out.push_back({n, S_ISDIR(st.st_mode)});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return a.name < b.name;
    });
    return true;
}

bool StatPath(const std::string& path, FileFacts& facts) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    facts.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    facts.isDirectory = S_ISDIR(st.st_mode);
    facts.readOnly = !(st.st_mode & S_IWUSR);
    facts.modifiedMs = Ms(st.st_mtim);
    facts.accessedMs = Ms(st.st_atim);
    facts.changedMs = Ms(st.st_ctim);
    return true;
}

bool ResolveNoLinks(const std::string& root, const std::string& relative, std::string& out) {
    return ResolveNoLinks(root, relative, out, nullptr);
}

bool ResolveNoLinks(const std::string& root, const std::string& relative, std::string& out,
                    FolderListings* listings) {
    out.clear();
    std::string norm = NormalizeSlashes(relative);
    while (!norm.empty() && norm.back() == '/') norm.pop_back();
    if (norm.empty()) return false;
    std::string resolved;
    if (!ResolveUnderRoot(root, norm, resolved, listings)) return false;
    std::string base = NormalRoot(root);
    if (resolved.size() <= base.size()) return false;
    // Every existing component below the root must be a real file or folder.
    size_t pos = base.size() + (base == "/" ? 0 : 1);
    // With root /srv/a and result /srv/a/b/c, pos starts at 7 and the prefixes checked are
    // /srv/a/b, then /srv/a/b/c.
    while (pos <= resolved.size()) {
        size_t slash = resolved.find('/', pos);
        if (slash == std::string::npos) slash = resolved.size();
        std::string prefix = resolved.substr(0, slash);
        struct stat st {};
        if (lstat(prefix.c_str(), &st) != 0) break;  // the rest does not exist yet
        if (S_ISLNK(st.st_mode)) return false;
        pos = slash + 1;
    }
    out = resolved;
    return true;
}

// The root must exist already: the first mkdir is for the component below it and fails without its
// parent.
bool CreateFoldersUnder(const std::string& root, const std::string& relativeFolder) {
    std::string path;
    if (!ResolveNoLinks(root, relativeFolder, path)) return false;
    std::string base = NormalRoot(root);
    size_t pos = base.size() + (base == "/" ? 0 : 1);
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0) {
            struct stat st {};
            // An existing folder is accepted. It is lstat and not stat, so that a link to a folder
            // is refused.
            if (errno != EEXIST || lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
        pos = slash + 1;
    }
    return true;
}

bool RemoveFileUnder(const std::string& root, const std::string& relative) {
    std::string path;
    if (!ResolveNoLinks(root, relative, path)) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

bool RemoveTreeUnder(const std::string& root, const std::string& relative) {
    if (root.empty()) return false;
    std::string target;
    // Also taken for a relative path that normalises to nothing, such as ".": the whole root goes.
    if (NormalizeSlashes(relative).empty()) {
        target = NormalRoot(root);
        if (target == "/" || target == "." || target == "..") return false;
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) return false;  // a link or a file is not a folder to empty
    } else {
        if (!ResolveNoLinks(root, relative, target)) return false;
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) return true;  // nothing to remove
        if (!S_ISDIR(st.st_mode)) return false;
    }
    size_t slash = target.rfind('/');
    // /srv/pkg splits into /srv and pkg, /pkg into / and pkg, a bare pkg into . and pkg.
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return false;
    bool ok = RemoveEntryAt(parentFd, name.c_str(), 0);
    close(parentFd);
    return ok;
}

bool MakeWritable(const std::string& path) {
    struct stat st {};
    // chmod follows links, so a link is refused first. The mask keeps the permission bits and
    // drops the file type: 0444 becomes 0644.
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

}  // namespace vokplat
