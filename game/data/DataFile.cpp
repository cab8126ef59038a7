/*
 * Loads data files into one plain buffer that reads then walk, and gathers written data in that
 * same buffer until the close. The disk openers all end in ReadOpenResolved, while the memory form
 * copies its image in. Both put a coded image in a second buffer and let DeCode turn it into plain
 * bytes. Since reading and writing share the buffer and the position, one object serves one
 * direction at a time. Success of an open is judged by the size, which stays 0 on failure.
 */
#include "game/data/DataFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "game/data/Lzrw1.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

// These bytes stay unmasked, because the key for the rest is taken from them.
constexpr uint32_t kChecksumBytes = 4;
// A stream's items expand at most eightfold: a two-byte copy gives up to 16
// bytes, and control words only add to the input.
constexpr uint64_t kLzrw1MaxExpansion = 8;
constexpr size_t kReadChunk = 64 * 1024;

// XOR is its own inverse: the same pass masks and unmasks.
void Mask(uint8_t* data, uint32_t size, uint8_t key) {
    // The key wraps at 256: starting from 0xFE, offsets 4, 5 and 6 are XORed with 0xFE, 0xFF and
    // 0x00.
    for (uint32_t i = kChecksumBytes; i < size; ++i) data[i] ^= uint8_t(key + (i - kChecksumBytes));
}

// Data files were authored on Windows ("\" and any letter case).
std::string LocalPath(const char* path) { return vokplat::ResolveCaseInsensitive(path); }

}  // namespace

CVokDataFile::CVokDataFile() = default;

CVokDataFile::~CVokDataFile() = default;

bool CVokDataFile::Fit(Bytes& buffer, size_t n) {
    try {
        buffer.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32_t CVokDataFile::Checksum(const uint8_t* data, uint32_t length) {
    uint32_t sum = 0;
    // Sign extension makes a byte of 0x80 or more count as negative: 0xFF adds 0xFFFFFFFF, so the
    // bytes FF 02 sum to 1.
    for (uint32_t i = 0; i < length; ++i) sum += uint32_t(int32_t(int8_t(data[i])));
    return sum;
}

int CVokDataFile::ReadOpenUnconfined(const char* path, bool coded) {
    // The temporary string lives until the call returns, so the pointer into it stays valid
    // throughout.
    return ReadOpenResolved(path && *path ? LocalPath(path).c_str() : nullptr, coded);
}

int CVokDataFile::ReadOpenResolved(const char* path, bool coded) {
    m_nSize = 0;
    if (!path || !*path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    m_nPt = 0;
    Bytes& target = coded ? m_coded : m_plain;
    // Room for the whole file and its end at once: growing by the chunk
    // copied a large file's bytes over and over. The size is only a hint; a
    // file that grows meanwhile is still read on in chunks, up to the limit.
    const long long hint = vokplat::OpenFileSize(f);
    // The extra byte lets one fread see the end: a 100000-byte file asks for 100001, comes up
    // short and ends the loop without another pass. A failed Fit is ignored here, as the loop
    // grows the buffer itself.
    if (hint > 0 && uint64_t(hint) < kBufferSize && target.size() < size_t(hint) + 1) Fit(target, size_t(hint) + 1);
    // Read up to the limit itself, so a file of exactly kBufferSize bytes is
    // seen as too large rather than as complete.
    size_t got = 0;
    bool failed = false;
    while (got < kBufferSize) {
        const size_t room = target.size() > got ? target.size() - got : 0;
        const size_t want = std::min(std::max(kReadChunk, room), size_t(kBufferSize) - got);
        if (target.size() < got + want && !Fit(target, got + want)) {
            failed = true;
            break;
        }
        const size_t n = std::fread(target.data() + got, 1, want, f);
        got += n;
        // A short read is either the end or an error; ferror below tells which.
        if (n < want) break;
    }
    failed = failed || std::ferror(f) != 0;
    std::fclose(f);
    if (failed || got == 0 || got >= kBufferSize) return 0;
    m_nSize = uint32_t(got);
    // DeCode takes m_nSize as the coded length and leaves the plain length there, or 0 when it
    // refuses the image.
    if (coded) DeCode();
    return m_nSize != 0 ? 1 : 0;
}

int CVokDataFile::ReadOpenFromMemoryFile(const void* data, uint32_t length, bool coded) {
    m_nPt = 0;
    m_nSize = 0;
    if (!data || length == 0 || length >= kBufferSize) return 0;
    Bytes& target = coded ? m_coded : m_plain;
    if (target.size() < length && !Fit(target, length)) return 0;
    m_nSize = length;
    std::memcpy(target.data(), data, length);
    if (coded) DeCode();
    return m_nSize != 0 ? 1 : 0;
}

int CVokDataFile::ReadData(void* destination, uint32_t elementSize, uint32_t count) {
    if (count > uint32_t(INT_MAX)) return 0;
    // Multiplied in 64 bits: 65536 elements of 65536 bytes would wrap to 0 in 32 and pass the
    // range check.
    uint64_t n = uint64_t(elementSize) * count;
    // There are no partial reads: with 10 bytes loaded and the position at 8, asking for 4 gives 0
    // and the position stays at 8.
    if (uint64_t(m_nPt) + n > m_nSize) return 0;
    if (n) {
        if (!destination) return 0;
        std::memcpy(destination, m_plain.data() + m_nPt, size_t(n));
    }
    m_nPt += uint32_t(n);
    return int(count);
}

uint32_t CVokDataFile::GetBuf(void* destination) const {
    if (m_nSize == 0 || !destination) return 0;
    // The destination must have room for GetSize() bytes.
    std::memcpy(destination, m_plain.data(), m_nSize);
    return m_nSize;
}

char CVokDataFile::GetBufData(uint32_t index) const {
    if (index >= m_nSize) return 0;
    return char(m_plain[index]);
}

namespace {
bool Confine(const char* root, const char* name, std::string& out) {
    if (!name || !*name) return false;
    return vokplat::ResolveUnderRoot(root && *root ? root : ".", name, out);
}
}  // namespace

int CVokDataFile::ReadOpenUnder(const char* root, const char* name, bool coded) {
    std::string path;
    if (!Confine(root, name, path)) {
        m_nSize = 0;
        m_nPt = 0;
        return 0;
    }
    return ReadOpenUnconfined(path.c_str(), coded);
}

int CVokDataFile::WriteOpenUnder(const char* root, const char* name, bool coded) {
    std::string path;
    if (!Confine(root, name, path)) {
        m_out.Abandon();
        return 0;
    }
    return WriteOpenUnconfined(path.c_str(), coded);
}

int CVokDataFile::WriteOpenUnconfined(const char* path, bool coded) {
    m_bCodedWrite = coded;
    m_out.Abandon();
    if (!path || !*path) return 0;
    if (!m_out.Open(LocalPath(path))) {
        m_out.Abandon();
        return 0;
    }
    // Writing starts over the plain buffer from offset 0, so data loaded earlier is overwritten.
    m_nPt = 0;
    return 1;
}

int CVokDataFile::WriteData(const void* source, uint32_t length) {
    if (uint64_t(m_nPt) + length > kBufferSize || length > uint32_t(INT_MAX)) return 0;
    if (length) {
        if (!source) return 0;
        // The buffer's size is capacity only, and m_nPt is the length of the data. A 60-byte
        // buffer holding 50 bytes grows to 120 for 20 more.
        if (m_plain.size() < size_t(m_nPt) + length) {
            // Doubling keeps a writer of many small records linear.
            const size_t want = std::min(size_t(kBufferSize), std::max(size_t(m_nPt) + length, m_plain.size() * 2));
            if (!Fit(m_plain, want)) return 0;
        }
        std::memcpy(m_plain.data() + m_nPt, source, length);
    }
    m_nPt += length;
    return int(length);
}

int CVokDataFile::WriteClose() {
    if (!m_out.IsOpen()) return 0;
    const uint8_t* data = m_plain.data();
    bool ok = true;
    if (m_bCodedWrite) {
        m_nSize = EnCode();
        data = m_coded.data();
        ok = m_nSize != 0;
    } else {
        m_nSize = m_nPt;
    }
    // Commit runs only after a complete encode and write, so a failure at either step never
    // replaces the old file.
    ok = ok && m_out.Write(data, m_nSize) && m_out.Commit();
    m_out.Abandon();
    return ok ? 1 : 0;
}

// Takes the plain length from m_nPt and returns the whole image's length, checksum included, or 0
// on failure.
uint32_t CVokDataFile::EnCode() {
    uint32_t plain = m_nPt;
    uint32_t checksum = Checksum(m_plain.data(), plain);
    uint32_t streamLength = 0;
    const uint32_t room = Lzrw1CompressBound(plain);
    if (!Fit(m_coded, size_t(kChecksumBytes) + room)) return 0;
    if (!Lzrw1Compress(m_plain.data(), plain, m_coded.data() + kChecksumBytes, room, &streamLength)) return 0;
    uint32_t size = streamLength + kChecksumBytes;
    ByteWriter(m_coded.data(), kChecksumBytes).U32(checksum);
    // Masking comes last, over the finished stream; its key is the low byte of the sum just
    // stored.
    Mask(m_coded.data(), size, uint8_t(checksum));
    return size;
}

uint32_t CVokDataFile::DeCode() {
    uint32_t coded = m_nSize;
    // Cleared first, so that every early return below leaves the reader empty.
    m_nSize = 0;
    if (coded < kChecksumBytes + kLzrw1FlagBytes) return 0;
    uint32_t stored = ByteCursor::U32At(m_coded.data());
    Mask(m_coded.data(), coded, uint8_t(stored));
    const uint32_t stream = coded - kChecksumBytes;
    // Bounds the output by what the stream could expand to: a 1000-byte image has a 996-byte
    // stream and gets room for 7968 bytes, capped at kBufferSize.
    const uint32_t room = uint32_t(std::min<uint64_t>(kBufferSize, kLzrw1MaxExpansion * stream));
    if (m_plain.size() < room && !Fit(m_plain, room)) return 0;
    uint32_t plain = 0;
    if (!Lzrw1Decompress(m_coded.data() + kChecksumBytes, stream, m_plain.data(), room, &plain)) return 0;
    // The size is set only after the decoded bytes match the stored sum, so a damaged image hands
    // out nothing.
    if (Checksum(m_plain.data(), plain) != stored) return 0;
    m_nSize = plain;
    return m_nSize;
}

}  // namespace VokD3D
