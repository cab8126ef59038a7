// Facts of one file and its sampled checksum: the CRC-32 (as in ZIP and
// zlib) of the first byte of every 4-byte group. The resource server and the
// update lists carry the same value, printed as upper-case hexadecimal
// without leading zeros, so both sides must compute it exactly like this.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace VokD3D {

class CFileCheck {
public:
    CFileCheck() = default;

    // Looks the file up (its name matched without regard to case). Found:
    // the path becomes the given folder part plus the name as stored, the
    // facts are taken and the position restarts. Not found (or a folder):
    // false, nothing changes.
    bool Stat(const char* path);

    // Continues the checksum up to `limit` bytes (rounded up to a multiple
    // of 4; 0 or past the end: the whole file). Every caller of this system
    // uses limit 0 on a fresh object after Stat.
    uint32_t ComputeCrc(uint64_t limit, bool restart, const std::atomic<int>* cancel = nullptr,
                        std::atomic<uint32_t>* progress = nullptr);

    // True when the last ComputeCrc could not read the whole file: its value
    // is then no checksum at all (an empty file's value 0xFFFFFFFF is one).
    bool Failed() const { return !m_szError.empty(); }

    const std::string& GetPath() const { return m_szPath; }
    const std::string& GetError() const { return m_szError; }
    uint64_t GetSize() const { return m_nSize; }
    uint64_t GetPosition() const { return m_nPos; }
    bool IsReadOnly() const { return m_bReadOnly; }
    int64_t GetModifiedMs() const { return m_nModifiedMs; }

    // The text form: "%X" of the value.
    static std::string ToText(uint32_t crc);

private:
    std::string m_szPath;
    std::string m_szError;
    uint64_t m_nSize = 0;
    bool m_bReadOnly = false;
    int64_t m_nModifiedMs = 0, m_nAccessedMs = 0, m_nChangedMs = 0;
    uint32_t m_nCrc = 0xFFFFFFFFu;
    uint64_t m_nPos = 0;
};

// The sampled checksum of a whole file as text; false (and a reason) when
// the file cannot be found or read.
bool SampledFileCrc(const std::string& path, std::string& text, std::string* error = nullptr);

}  // namespace VokD3D
