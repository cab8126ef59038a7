// A file opened for reading at any offset without a shared position: each
// read names its offset (pread), so a reader that jumps around a large file
// pays one system call per read and no seeks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vokplat {

class RandomAccessFile {
public:
    RandomAccessFile() = default;
    ~RandomAccessFile() { Close(); }
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;

    // Opens a regular file read-only; false (errno set) otherwise.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The size when the file was opened.
    uint64_t Size() const { return m_size; }
    // Up to n bytes at offset into buffer: the count read (short only at the
    // end of the file), or -1 on a read error.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t n) const;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

}  // namespace vokplat
