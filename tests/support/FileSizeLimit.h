// A full disk for the writers' tests.
#pragma once

namespace voktest {

// While alive, a file the process writes cannot grow past `bytes` (a write
// beyond fails with EFBIG instead of the signal), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long m_oldCur = 0, m_oldMax = 0;
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace voktest
