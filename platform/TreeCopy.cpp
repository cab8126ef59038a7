#include "platform/TreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vokplat {

namespace {

// One open folder descriptor, closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::string Join(const std::string& rel, const char* name) { return rel.empty() ? name : rel + "/" + name; }

bool Fail(TreeCopyResult& r, int code, const std::string& what) {
    r.code = code;
    r.why = what;
    return false;
}

// The names of a folder, "." and ".." left out; the descriptor stays open.
bool ListNames(int dirFd, std::vector<std::string>& names) {
    int dup = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return false;
    DIR* d = fdopendir(dup);
    if (!d) {
        close(dup);
        return false;
    }
    // The duplicate shares the folder's read position with the descriptor
    // it came from, which an earlier listing may have left at the end.
    rewinddir(d);
    errno = 0;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    bool ok = errno == 0;
    closedir(d);
    return ok;
}

// The whole of one open file into another.
bool CopyBytes(int from, int to, off_t size) {
    off_t left = size;
    while (left > 0) {
        ssize_t n = copy_file_range(from, nullptr, to, nullptr, size_t(left), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) break;  // the file shrank while copied
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        // A file system pair the kernel cannot copy between: read and write.
        char buffer[1 << 16];
        for (;;) {
            ssize_t got = read(from, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            for (ssize_t done = 0; done < got;) {
                ssize_t put = write(to, buffer + done, size_t(got - done));
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) return false;
                done += put;
            }
        }
    }
    return true;
}

bool CopyFileAt(int srcDir, int dstDir, const char* name, const struct stat& st, const std::string& rel,
                TreeCopyResult& r) {
    Fd in(openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) return Fail(r, errno, "cannot read " + rel);
    struct stat there {};
    if (fstatat(dstDir, name, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        // What the destination holds goes first, so that a link there is
        // removed rather than written through.
        if (S_ISDIR(there.st_mode)) return Fail(r, EISDIR, "the destination holds a folder at " + rel);
        if (unlinkat(dstDir, name, 0) != 0) return Fail(r, errno, "cannot replace " + rel);
    }
    Fd out(openat(dstDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return Fail(r, errno, "cannot create " + rel);
    if (!CopyBytes(in.fd, out.fd, st.st_size)) return Fail(r, errno ? errno : EIO, "cannot copy " + rel);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(out.fd, st.st_mode & 07777) != 0 || futimens(out.fd, times) != 0)
        return Fail(r, errno, "cannot keep the attributes of " + rel);
    ++r.files;
    return true;
}

// Walks the folder open as `srcDir`; with `dstDir` below 0 it only checks
// (links, depth, kinds of entries), otherwise it copies into `dstDir`.
bool WalkAt(int srcDir, int dstDir, const std::string& rel, int depth, TreeCopyResult& r) {
    std::vector<std::string> names;
    if (!ListNames(srcDir, names)) return Fail(r, errno ? errno : EIO, "cannot list " + (rel.empty() ? "." : rel));
    for (const std::string& n : names) {
        const std::string path = Join(rel, n.c_str());
        struct stat st {};
        if (fstatat(srcDir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(r, errno, "cannot see " + path);
        if (S_ISLNK(st.st_mode)) return Fail(r, ELOOP, "symbolic link " + path);
        if (S_ISREG(st.st_mode)) {
            if (dstDir >= 0 && !CopyFileAt(srcDir, dstDir, n.c_str(), st, path, r)) return false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return Fail(r, ENOTSUP, "neither a file nor a folder: " + path);
        if (depth + 1 >= kMaxCopyDepth) return Fail(r, ELOOP, "folders deeper than the copy goes at " + path);
        Fd sub(openat(srcDir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.fd < 0) return Fail(r, errno, "cannot open " + path);
        if (dstDir < 0) {
            if (!WalkAt(sub.fd, -1, path, depth + 1, r)) return false;
            continue;
        }
        // Made writable by its owner while it is filled; its own bits at the end.
        if (mkdirat(dstDir, n.c_str(), 0700) != 0 && errno != EEXIST) return Fail(r, errno, "cannot make " + path);
        Fd made(openat(dstDir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (made.fd < 0) return Fail(r, errno == ELOOP ? ELOOP : ENOTDIR, "the destination holds no folder at " + path);
        struct stat mine {};
        if (fstat(made.fd, &mine) != 0) return Fail(r, errno, "cannot see the copy of " + path);
        if (!(mine.st_mode & S_IWUSR)) fchmod(made.fd, (mine.st_mode & 07777) | S_IRWXU);
        if (!WalkAt(sub.fd, made.fd, path, depth + 1, r)) return false;
        if (fchmod(made.fd, st.st_mode & 07777) != 0) return Fail(r, errno, "cannot keep the attributes of " + path);
        ++r.folders;
    }
    return true;
}

// The real location of an existing folder, ending without "/".
std::string Real(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return "";
    return buffer;
}

// The real location of a path whose last components may not exist yet.
std::string RealOrPlanned(const std::string& path) {
    std::string head = path.empty() ? "." : path;
    std::string tail;
    while (!head.empty()) {
        std::string real = Real(head);
        if (!real.empty()) return tail.empty() ? real : (real == "/" ? "" : real) + "/" + tail;
        if (head == "." || head == "/") return "";
        const size_t slash = head.find_last_of('/');
        const std::string last = slash == std::string::npos ? head : head.substr(slash + 1);
        if (last == "..") return "";  // cannot be placed without its parent
        if (!last.empty() && last != ".") tail = tail.empty() ? last : last + "/" + tail;
        // The parent: "." for a bare name, "/" for a name at the top.
        head.resize(slash == std::string::npos ? 0 : slash == 0 ? 1 : slash);
        if (head.empty()) head.push_back('.');
    }
    return "";
}

bool Inside(const std::string& inner, const std::string& outer) {
    if (outer == "/") return true;
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}

}  // namespace

bool FoldersOverlap(const std::string& a, const std::string& b) {
    const std::string x = RealOrPlanned(a), y = RealOrPlanned(b);
    // What cannot be placed is taken as overlapping: the copy is refused.
    if (x.empty() || y.empty()) return true;
    return Inside(x, y) || Inside(y, x);
}

TreeCopyResult CopyTreeContents(const std::string& source, const std::string& destination) {
    TreeCopyResult r;
    const std::string from = Real(source.empty() ? "." : source);
    const std::string to = Real(destination.empty() ? "." : destination);
    if (from.empty()) {
        Fail(r, ENOENT, "no source folder " + source);
        return r;
    }
    if (to.empty()) {
        Fail(r, ENOENT, "no destination folder " + destination);
        return r;
    }
    if (Inside(to, from)) {
        Fail(r, EINVAL, "the destination " + to + " lies inside the source " + from);
        return r;
    }
    if (Inside(from, to)) {
        Fail(r, EINVAL, "the source " + from + " lies inside the destination " + to);
        return r;
    }
    Fd src(open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (src.fd < 0) {
        Fail(r, errno, "cannot open the source " + from);
        return r;
    }
    Fd dst(open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dst.fd < 0) {
        Fail(r, errno, "cannot open the destination " + to);
        return r;
    }
    // The whole tree is checked before anything is written.
    if (!WalkAt(src.fd, -1, "", 0, r)) return r;
    WalkAt(src.fd, dst.fd, "", 0, r);
    return r;
}

}  // namespace vokplat
