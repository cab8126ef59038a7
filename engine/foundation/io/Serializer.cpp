#include "engine/foundation/io/Serializer.h"

#include <climits>
#include <cstring>
#include <vector>

#include "engine/foundation/io/Pack.h"
#include "engine/foundation/io/ResourcePaths.h"

namespace VokD3D {

namespace {
// A stream whose size cannot be asked still refuses absurd string lengths.
constexpr long kUnknownSizeStringCap = 1L << 24;
}  // namespace

CSerializer::~CSerializer() { Close(); }

bool CSerializer::Open(const char* path, bool read) {
    Close();
    m_pPack = nullptr;
    if (!path || !*path) return false;
    const char* folder = GetParentFolder(path);
    snprintf(m_szOpenFolder, sizeof m_szOpenFolder, "%s", folder ? folder : "");
    m_pFile = fopen(path, read ? "rb" : "wb");
    if (!m_pFile) return false;
    m_bWriting = !read;
    m_nFileSize = -1;
    if (read && fseek(m_pFile, 0, SEEK_END) == 0) {
        m_nFileSize = ftell(m_pFile);
        if (fseek(m_pFile, 0, SEEK_SET) != 0) m_nFileSize = -1;
    }
    return true;
}

bool CSerializer::OpenFromPack(CPack* pack, const char* name) {
    Close();
    m_pPack = nullptr;
    if (!pack || pack->Extract(name) <= 0) return false;
    m_pPack = pack;
    return true;
}

void CSerializer::Close() {
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
    m_bWriting = false;
    m_nFileSize = 0;
}

long CSerializer::FileRemaining() {
    if (m_nFileSize < 0) return LONG_MAX;
    long at = ftell(m_pFile);
    return at < 0 || at > m_nFileSize ? 0 : m_nFileSize - at;
}

bool CSerializer::FileRead(void* dst, long n) {
    if (n < 0 || m_bWriting) return false;
    if (n == 0) return true;
    if (!dst || n > FileRemaining()) return false;
    size_t got = fread(dst, 1, static_cast<size_t>(n), m_pFile);
    if (got == static_cast<size_t>(n)) return true;
    fseek(m_pFile, -static_cast<long>(got), SEEK_CUR);
    return false;
}

bool CSerializer::ReadBytes(void* dst, int n) {
    if (m_pFile) return FileRead(dst, n);
    if (m_pPack) return m_pPack->ReadBytes(dst, n);
    return false;
}

bool CSerializer::ReadShorts(void* dst, int n) {
    if (m_pFile) {
        if (n < 0 || !FileRead(dst, 2L * n)) return false;
        unsigned char* p = static_cast<unsigned char*>(dst);
        for (int i = 0; i < n; ++i) {
            uint16_t v = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
            memcpy(p + 2 * i, &v, 2);
        }
        return true;
    }
    if (m_pPack) return m_pPack->ReadShorts(dst, n);
    return false;
}

bool CSerializer::ReadInt(int* dst) {
    if (m_pFile) {
        unsigned char b[4];
        if (!dst || !FileRead(b, 4)) return false;
        *dst = static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    if (m_pPack) return m_pPack->ReadInt(dst);
    return false;
}

bool CSerializer::ReadFloat(float* dst) {
    if (m_pFile) {
        int bits = 0;
        if (!dst || !ReadInt(&bits)) return false;
        memcpy(dst, &bits, 4);
        return true;
    }
    if (m_pPack) return m_pPack->ReadFloat(dst);
    return false;
}

bool CSerializer::ReadString(std::string& dst) {
    if (m_pFile) {
        int len = 0;
        if (!ReadInt(&len)) return false;
        long cap = m_nFileSize < 0 ? kUnknownSizeStringCap : FileRemaining();
        std::vector<char> bytes(len >= 0 && len <= cap ? static_cast<size_t>(len) : 0);
        if (len < 0 || len > cap || !FileRead(bytes.data(), len)) {
            fseek(m_pFile, -4, SEEK_CUR);
            return false;
        }
        dst.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (m_pPack) return m_pPack->ReadString(dst);
    return false;
}

bool CSerializer::WriteBytes(const void* src, int n) {
    if (!m_pFile || !m_bWriting || n < 0 || (n > 0 && !src)) return false;
    return fwrite(src, 1, static_cast<size_t>(n), m_pFile) == static_cast<size_t>(n);
}

bool CSerializer::WriteShorts(const void* src, int n) {
    if (!m_pFile || !m_bWriting || n < 0 || (n > 0 && !src)) return false;
    const unsigned char* p = static_cast<const unsigned char*>(src);
    std::vector<unsigned char> bytes(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        uint16_t v;
        memcpy(&v, p + 2 * i, 2);
        bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    return WriteBytes(bytes.data(), 2 * n);
}

bool CSerializer::WriteInt(int value) {
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return WriteBytes(b, 4);
}

bool CSerializer::WriteFloat(float value) {
    int bits;
    memcpy(&bits, &value, 4);
    return WriteInt(bits);
}

bool CSerializer::WriteString(const std::string& value) {
    if (value.size() > static_cast<size_t>(INT_MAX - 4)) return false;
    return WriteInt(static_cast<int>(value.size())) && WriteBytes(value.data(), static_cast<int>(value.size()));
}

}  // namespace VokD3D
