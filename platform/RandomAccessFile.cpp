/*
 * Open settles the descriptor and the size once; ReadAt then changes no member and loops over
 * pread until the request is filled or the file ends.
 */
#include "platform/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace vokplat {

bool RandomAccessFile::Open(const std::string& path) {
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, and the caller is to see the reason fstat gave.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    // Set only after both checks, so a failed Open leaves the object closed.
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

void RandomAccessFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

int64_t RandomAccessFile::ReadAt(uint64_t offset, void* buffer, size_t n) const {
    if (m_fd < 0) return -1;
    // Such an offset would turn negative as off_t; it lies past the end of any file.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(m_fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

}  // namespace vokplat
