/*
 * Replaces files so that a reader of the path finds either the old contents or the complete new
 * ones. A writer goes through Open, Write and Commit: the bytes collect in a temporary file beside
 * the target, which Commit renames over it. The first error sticks until the next Open, turns
 * further writes away and makes Commit remove the temporary file instead. Synced commits and moves
 * flush the data before the rename and the folder after it.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vokplat {

namespace {

std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

std::string Reason(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// A rename is durable only once the folder that holds the new name is on
// disk too.
bool SyncFolder(const std::string& folder, std::string* error) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = Reason("cannot open the folder", folder, errno);
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok && error) *error = Reason("cannot sync the folder", folder, err);
    return ok;
}

}  // namespace

// Keeps only the first error. It reads errno itself, so nothing that may change errno can come
// between the failed call and this one.
bool WholeFileWriter::Fail(const char* what) {
    if (m_error.empty()) m_error = Reason(what, m_temp.empty() ? m_path : m_temp, errno);
    return false;
}

bool WholeFileWriter::Open(const std::string& path, unsigned newFileMode) {
    // Reusing a writer drops a write not yet committed, along with its temporary file.
    Abandon();
    m_error.clear();
    m_path = path;
    if (path.empty() || path.back() == '/') {
        m_error = "no file name to write: \"" + path + "\"";
        return false;
    }
    // One temporary name per target: a write cut short by a crash leaves one
    // stale file, which the next write of the target reuses. A link planted
    // there is not followed.
    m_temp = path + kTempSuffix;
    int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail("cannot create the temporary file");
        m_temp.clear();  // not ours to remove
        return false;
    }
    m_fd = fd;
    struct stat st {};
    // An existing target passes its permission bits on; newFileMode serves only when stat fails.
    // They are set with fchmod because the umask would trim a mode given to open.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(newFileMode);
    if (::fchmod(fd, mode) != 0) return Fail("cannot set the mode of");
    return true;
}

bool WholeFileWriter::Write(const void* data, size_t size) {
    if (m_fd < 0) {
        if (m_error.empty()) m_error = "write to a file that is not open: " + m_path;
        return false;
    }
    if (!m_error.empty()) return false;
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("cannot write");
        }
        // write may take fewer bytes than asked, so the loop carries on from where it stopped.
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool WholeFileWriter::Commit(Durability durability) {
    const bool sync = durability == Durability::Synced;
    if (m_fd < 0) {
        if (m_error.empty()) m_error = "commit of a file that is not open: " + m_path;
        return false;
    }
    bool ok = m_error.empty();
    if (ok && sync && ::fsync(m_fd) != 0) ok = Fail("cannot sync");
    // Closes even after an earlier error. A failed close counts too, as some file systems report
    // lost writes only here.
    if (::close(m_fd) != 0 && ok) ok = Fail("cannot close");
    m_fd = -1;
    if (ok && ::rename(m_temp.c_str(), m_path.c_str()) != 0) ok = Fail("cannot rename into place");
    if (!ok) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    m_temp.clear();
    std::string error;
    // The rename has already happened: false from here means the new contents are in place but may
    // not survive a crash.
    if (sync && !SyncFolder(FolderOf(m_path), &error)) {
        m_error = error;
        return false;
    }
    return true;
}

void WholeFileWriter::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The name is set only while the temporary file is still to be removed, so after a commit this
    // does nothing.
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool WriteFileWhole(const std::string& path, std::string_view bytes, std::string* error, unsigned newFileMode) {
    WholeFileWriter w;
    bool ok = w.Open(path, newFileMode) && w.Write(bytes) && w.Commit();
    if (!ok && error) *error = w.Error();
    return ok;
}

bool MoveFileWhole(const std::string& from, const std::string& to, std::string* error) {
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = Reason("cannot open", from, errno);
        return false;
    }
    // The contents reach the disk before the name moves, so a crash cannot leave the new name on
    // unwritten data.
    bool ok = ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok) {
        if (error) *error = Reason("cannot sync", from, err);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (error) *error = Reason("cannot move into place", to, errno);
        return false;
    }
    return SyncFolder(FolderOf(to), error);
}

bool SyncFileSystemOf(const std::string& path, std::string* error) {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + " to sync its file system: " + std::strerror(errno);
        return false;
    }
    const bool ok = ::syncfs(fd) == 0;
    if (!ok && error) *error = "cannot sync the file system of " + path + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

// Gives -1 for a null stream, a failed fstat or anything but a regular file, such as a pipe. Bytes
// still in the stream's own buffer are not counted.
long long OpenFileSize(std::FILE* file) {
    struct stat st {};
    if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace vokplat
