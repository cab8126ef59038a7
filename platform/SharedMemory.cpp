#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vokplat {

namespace {

// The object name POSIX wants: one leading "/", nothing else of the kind.
bool ObjectName(const char* name, std::string& out) {
    if (!name || !*name) return false;
    out = name[0] == '/' ? name : std::string("/") + name;
    if (out.size() < 2 || out.size() > 255 || out.find('/', 1) != std::string::npos) return false;
    return true;
}

int MapWhole(int fd, size_t size, SharedBlock& out) {
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return errno ? errno : EINVAL;
    out.view = view;
    out.size = size;
    out.fd = fd;
    return 0;
}

}  // namespace

int CreateSharedBlock(const char* name, size_t size, SharedBlock& out) {
    CloseSharedBlock(out);
    std::string object;
    if (!ObjectName(name, object) || size == 0) return EINVAL;
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool stale = false;
    if (fd < 0 && errno == EEXIST) {
        stale = true;
        // A block left by an earlier run of ours is reused; one of another
        // user is not.
        fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0) return errno;
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
            close(fd);
            return EACCES;
        }
        fchmod(fd, 0600);
    }
    if (fd < 0) return errno;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int e = errno;
        close(fd);
        return e;
    }
    int e = MapWhole(fd, size, out);
    if (e != 0) {
        close(fd);
        return e;
    }
    // A new object is zero from its sizing on, and another process may
    // open it from that moment and write its first words (a debugger
    // arming its stop): only a stale block's old bytes are cleared.
    if (stale) memset(out.view, 0, size);
    return 0;
}

int OpenSharedBlock(const char* name, size_t minSize, SharedBlock& out) {
    CloseSharedBlock(out);
    std::string object;
    if (!ObjectName(name, object)) return EINVAL;
    int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return errno;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return e;
    }
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        return EACCES;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) < minSize || st.st_size == 0) {
        close(fd);
        return EINVAL;
    }
    int e = MapWhole(fd, static_cast<size_t>(st.st_size), out);
    if (e != 0) close(fd);
    return e;
}

void CloseSharedBlock(SharedBlock& block) {
    if (block.view) munmap(block.view, block.size);
    if (block.fd >= 0) close(block.fd);
    block = SharedBlock{};
}

void RemoveSharedBlockName(const char* name) {
    std::string object;
    if (ObjectName(name, object)) shm_unlink(object.c_str());
}

}  // namespace vokplat
