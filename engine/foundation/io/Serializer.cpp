/*
 * Moves typed values between memory and a disk file or package entry. Open for reading loads the
 * file into m_fileBytes and walks it with m_fileCursor, OpenFromPack borrows the package's own
 * cursor, and only Open for writing keeps a FILE. The reads ask Reader() for the cursor and so
 * work alike on both sources, while the writes end in WriteBytes, which needs m_pFile. Both
 * opening calls close first, so a failed one leaves nothing open.
 */
#include "engine/foundation/io/Serializer.h"

#include <climits>
#include <cstring>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteWriter.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/io/ResourcePaths.h"

namespace VokD3D {

namespace {
constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr size_t kReadChunk = 65536;
}  // namespace

CSerializer::~CSerializer() { Close(); }

bool CSerializer::Open(const char* path, bool read) {
    Close();
    if (!path || !*path) return false;
    const char* folder = GetParentFolder(path);
    // Set before the file is opened, so it changes even when that fails; a longer folder is cut to
    // 259 bytes.
    snprintf(m_szOpenFolder, sizeof m_szOpenFolder, "%s", folder ? folder : "");
    FILE* file = fopen(path, read ? "rb" : "wb");
    if (!file) return false;
    if (!read) {
        m_pFile = file;
        return true;
    }
    // Read whole, in chunks: a stream whose size cannot be asked reads the
    // same way, and the reads below never touch the file again.
    std::vector<uint8_t> bytes;
    const char* fault = nullptr;
    for (;;) {
        const size_t at = bytes.size();
        if (at >= kMaxReadFileBytes) {
            fault = "it holds more bytes than a resource file may";
            break;
        }
        // The buffer grows by a full chunk, then shrinks to what arrived: a file of 70000 bytes
        // gives 65536, then 4464, and the short second read ends the loop.
        bytes.resize(at + kReadChunk);
        const size_t got = fread(bytes.data() + at, 1, kReadChunk, file);
        bytes.resize(at + got);
        if (got < kReadChunk) {
            if (ferror(file)) fault = "it cannot be read";
            break;
        }
    }
    fclose(file);
    if (fault) {
        PLog(0)->Output(kLogSinks, LOG_3D, "%s is not read: %s", path, fault);
        return false;
    }
    m_fileBytes = std::move(bytes);
    // The cursor points into m_fileBytes, so it is made after the move, and the vector must stay
    // unchanged while reads go on.
    m_fileCursor = ByteCursor(m_fileBytes.data(), m_fileBytes.size());
    m_bFileRead = true;
    return true;
}

bool CSerializer::OpenFromPack(CPack* pack, const char* name) {
    Close();
    // A result of zero is refused too, so an empty entry leaves the serializer closed.
    if (!pack || pack->Extract(name) <= 0) return false;
    m_pPack = pack;
    return true;
}

void CSerializer::Close() {
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
    // The package belongs to the caller; only the pointer is dropped.
    m_pPack = nullptr;
    m_bFileRead = false;
    m_fileBytes.clear();
    m_fileBytes.shrink_to_fit();
    m_fileCursor = ByteCursor();
}

ByteCursor* CSerializer::Reader() {
    if (m_bFileRead) return &m_fileCursor;
    if (m_pPack && !m_pFile) return &m_pPack->Cursor();
    return nullptr;
}

const ByteCursor* CSerializer::Reader() const { return const_cast<CSerializer*>(this)->Reader(); }

const uint8_t* CSerializer::Data() const {
    const ByteCursor* c = Reader();
    return c ? c->Data() : nullptr;
}

size_t CSerializer::DataSize() const {
    const ByteCursor* c = Reader();
    return c ? c->Size() : 0;
}

size_t CSerializer::RemainingBytes() const {
    const ByteCursor* c = Reader();
    return c ? c->Remaining() : 0;
}

bool CSerializer::ReadBytes(void* dst, int n) {
    ByteCursor* c = Reader();
    // The sign is checked before the cast, which would turn -1 into a huge size; a null dst passes
    // only when n is 0.
    return c && n >= 0 && (n == 0 || dst) && c->ReadBytes(dst, static_cast<size_t>(n));
}

bool CSerializer::ReadShorts(void* dst, int n) {
    ByteCursor* c = Reader();
    return c && n >= 0 && (n == 0 || dst) && c->ReadU16s(dst, static_cast<size_t>(n));
}

bool CSerializer::ReadInt(int* dst) {
    ByteCursor* c = Reader();
    int32_t v = 0;
    // v takes the value first, so *dst is untouched on failure.
    if (!c || !dst || !c->ReadI32(v)) return false;
    *dst = v;
    return true;
}

bool CSerializer::ReadFloat(float* dst) {
    ByteCursor* c = Reader();
    return c && dst && c->ReadF32(*dst);
}

bool CSerializer::ReadString(std::string& dst) {
    ByteCursor* c = Reader();
    return c && c->ReadString(dst, static_cast<size_t>(INT32_MAX));
}

bool CSerializer::WriteBytes(const void* src, int n) {
    if (!m_pFile || n < 0 || (n > 0 && !src)) return false;
    return fwrite(src, 1, static_cast<size_t>(n), m_pFile) == static_cast<size_t>(n);
}

bool CSerializer::WriteShorts(const void* src, int n) {
    if (!m_pFile || n < 0 || (n > 0 && !src)) return false;
    const unsigned char* p = static_cast<const unsigned char*>(src);
    ByteWriter bytes;
    bytes.Reserve(2 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        uint16_t v;  // the values may lie off their alignment
        memcpy(&v, p + 2 * i, 2);
        bytes.U16(v);
    }
    return WriteBytes(bytes.Data().data(), 2 * n);
}

bool CSerializer::WriteInt(int value) {
    uint8_t b[4];
    ByteWriter(b, sizeof b).I32(value);
    return WriteBytes(b, 4);
}

bool CSerializer::WriteFloat(float value) {
    int bits;
    // The bits are copied, not converted: 1.0f goes out as the integer 0x3F800000, where a cast
    // would write 1.
    memcpy(&bits, &value, 4);
    return WriteInt(bits);
}

bool CSerializer::WriteString(const std::string& value) {
    // The limit keeps the four length bytes and the text together within an int.
    if (value.size() > static_cast<size_t>(INT_MAX - 4)) return false;
    return WriteInt(static_cast<int>(value.size())) && WriteBytes(value.data(), static_cast<int>(value.size()));
}

bool CSerializer::Flush() { return m_pFile && fflush(m_pFile) == 0; }

}  // namespace VokD3D
