/*
 * Indexes a ZIP archive through minizip once, then copies single entries out of it into one owned
 * buffer. Open clears the earlier state, sizes the buffer and walks the directory, recording each
 * entry's position and mapping its folded name to an index. Extract folds the requested name the
 * same way, jumps to the recorded position and fills the buffer either in one inflate call or in
 * blocks. Only a complete extraction sets the size and cursor that the Read methods consume, so a
 * successful Open and Extract must come before any read.
 */
#include "engine/foundation/io/Pack.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/PackArchiveIo.h"
#include "platform/PathResolver.h"
#include "platform/TextCodec.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

}  // namespace

CPack::CPack() = default;

CPack::~CPack() { ClosePack(); }

// Index keys and lookups must be folded alike or they never meet. The GBK-aware helpers are needed
// because the second byte of a double-byte character can equal an ASCII letter or a backslash.
// Null gives an empty string.
std::string CPack::NormaliseName(const char* name) {
    std::string s = name ? name : "";
    vokplat::GbkLowerInPlace(s);
    vokplat::GbkBackslashesToSlashesInPlace(s);
    return s;
}

int CPack::Open(const char* folder, const char* fileName, int capacity, int limit, const char* prefix) {
    if (!folder || !*folder || !fileName || !*fileName) return -1;
    ClosePack();

    // Keeps 0 <= limit <= capacity, which the extraction code relies on to stay inside the buffer:
    // capacity 100 with limit 200 gives limit 100, and a negative capacity gives 0 for both.
    m_nCapacity = std::max(capacity, 0);
    m_nLimit = std::clamp(limit, 0, m_nCapacity);
    m_pBuffer = new (std::nothrow) unsigned char[m_nCapacity > 0 ? m_nCapacity : 1];
    if (!m_pBuffer) {
        PLog(0)->Output(kLogSinks, LOG_3D, "pack buffer of %d bytes cannot be allocated", m_nCapacity);
        m_nCapacity = m_nLimit = 0;
        return 0;
    }
    snprintf(m_szFolder, sizeof m_szFolder, "%s", folder);
    snprintf(m_szPath, sizeof m_szPath, "%s%s%s", prefix ? prefix : "", folder, fileName);

    // Packages were authored on Windows: any letter case, "\" separators.
    std::string path = vokplat::ResolveCaseInsensitive(m_szPath);
    // Cleared so that the value logged below cannot be left over from an earlier call.
    errno = 0;
    zlib_filefunc64_def functions{};
    // The callbacks are tied to m_archiveFile, whose file ExtractWhole later reads directly, past
    // minizip.
    FillPackArchiveFunctions(&functions, &m_archiveFile);
    unzFile zip = unzOpen2_64(path.c_str(), &functions);
    if (!zip) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Can not open pack %s, %d", m_szPath, errno);
        return 0;
    }

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry == 0 || unzGoToFirstFile(zip) != UNZ_OK) {
        unzClose(zip);
        return 0;
    }
    m_archive = zip;

    char name[4096];
    int err = UNZ_OK;
    bool tooMany = false;
    // The index equals the entry's ordinal in the archive. The walk stops at 0xFFFF, which is
    // reserved for "no entry", so indices run from 0 to 65534. Reaching the end of the directory
    // also ends it, as a status other than UNZ_OK.
    for (uint64_t i = 0; err == UNZ_OK; ++i, err = unzGoToNextFile(zip)) {
        if (i >= kNoEntry) {
            tooMany = true;
            break;
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (info.size_filename >= sizeof name) {
            PLog(0)->Output(kLogSinks, LOG_3D, "pack %s: entry %llu has a name of %lu bytes and is skipped", m_szPath,
                            static_cast<unsigned long long>(i), static_cast<unsigned long>(info.size_filename));
            // minizip leaves a name that fills the buffer without a terminator, so it must not be
            // used as a string. The entry still gets a position below, which keeps later indices
            // in step, but no key.
            name[0] = 0;
        }
        unz64_file_pos pos{};
        unzGetFilePos64(zip, &pos);
        uint16_t index = static_cast<uint16_t>(m_positions.size());
        m_positions.push_back({pos.pos_in_zip_directory, pos.num_of_file, info.compressed_size, info.uncompressed_size,
                               static_cast<uint32_t>(info.crc), static_cast<uint16_t>(info.compression_method),
                               static_cast<uint16_t>(info.flag)});
        // Names that fold to the same key share one slot and the later entry wins: with "A.tga" at
        // 3 and "a.tga" at 7, both spellings find 7.
        if (name[0]) m_names[NormaliseName(name)] = index;
    }
    if (tooMany)
        PLog(0)->Output(kLogSinks, LOG_3D, "pack %s holds more than %d entries; the rest cannot be read", m_szPath,
                        static_cast<int>(kNoEntry));
    if (m_positions.empty()) {
        unzClose(zip);
        m_archive = nullptr;
        return 0;
    }
    return 1;
}

uint16_t CPack::FindEntry(const std::string& normalisedName) const {
    auto it = m_names.find(normalisedName);
    return it == m_names.end() ? kNoEntry : it->second;
}

int CPack::Extract(const char* name) {
    if (!name || !*name) return 0;
    // The previous entry is dropped before anything can fail, so a failed lookup or extraction
    // leaves no readable bytes. An empty name returned above and leaves the previous entry
    // readable.
    m_nSize = 0;
    m_cursor = ByteCursor();
    if (!m_archive || m_positions.empty()) return -1;

    std::string key = name;
    vokplat::GbkLowerInPlace(key);
    // The name was lower-cased above: the folder is compared the same way,
    // or a project under a folder with capitals would find nothing.
    const std::string folder = vokplat::GbkLower(m_szFolder);
    if (!folder.empty() && key.compare(0, folder.size(), folder) == 0) key.erase(0, folder.size());
    vokplat::GbkBackslashesToSlashesInPlace(key);
    uint16_t index = FindEntry(key);
    if (index == kNoEntry || index >= m_positions.size()) return -1;

    unzFile zip = static_cast<unzFile>(m_archive);
    const EntryPos& info = m_positions[index];
    unz64_file_pos pos{info.directoryOffset, info.number};
    if (unzGoToFilePos64(zip, &pos) != UNZ_OK) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Can not Extract %s", m_szPath);
        PLog(0)->Output(kLogSinks, LOG_3D, "entry %s: its directory record cannot be read", key.c_str());
        return -1;
    }
    // The comparison is strict: with a limit of 1000, 999 bytes pass and 1000 are refused. It also
    // keeps the size within an int.
    if (info.size >= static_cast<uint64_t>(m_nLimit)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "entry %s of %s holds %llu bytes, at or above the limit of %d", key.c_str(),
                        m_szPath, static_cast<unsigned long long>(info.size), m_nLimit);
        return -1;
    }
    // Deflated entries no larger than the limit are inflated whole; others
    // stream through minizip, which refuses methods it does not know.
    // Encrypted entries are refused.
    const bool whole =
        info.method == Z_DEFLATED && !(info.flags & 1) && info.compressedSize <= static_cast<uint64_t>(m_nLimit);
    // The last argument opens the entry raw, so minizip checks its header but does not inflate it.
    // UNZ_PARAMERROR here just takes an encrypted entry to the failure branch without opening it.
    int opened = (info.flags & 1) ? UNZ_PARAMERROR
                 : whole          ? unzOpenCurrentFile2(zip, nullptr, nullptr, 1)
                                  : unzOpenCurrentFile(zip);
    if (opened != UNZ_OK) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Can not Extract %s", m_szPath);
        PLog(0)->Output(kLogSinks, LOG_3D, "entry %s cannot be opened (encrypted or unknown method)", key.c_str());
        return 0;
    }

    int total = 0;
    const char* fault =
        whole ? ExtractWhole(info.compressedSize, info.size, info.crc, total) : ExtractStreamed(info.size, total);
    if (fault) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Can not Extract %s", m_szPath);
        PLog(0)->Output(kLogSinks, LOG_3D, "entry %s: %s", key.c_str(), fault);
        return -1;
    }
    m_nSize = total;
    m_cursor = ByteCursor(m_pBuffer, static_cast<size_t>(total));
    return total;
}

const char* CPack::ExtractStreamed(uint64_t size, int& total) {
    unzFile zip = static_cast<unzFile>(m_archive);
    // The header's size is only a claim: never write past the limit, which
    // never exceeds the buffer.
    total = 0;
    const char* fault = nullptr;
    while (!fault) {
        // Each request is cut to what the limit leaves: with a limit of 100000, the first asks for
        // 65536 and, if that is filled, the next for 34464.
        int want = std::min(kBlockSize, m_nLimit - total);
        if (want <= 0) {
            fault = "its data reach the limit";
            break;
        }
        int got = unzReadCurrentFile(zip, m_pBuffer + total, static_cast<unsigned>(want));
        if (got < 0) fault = "its data are damaged";
        else if (got == 0) break;
        else total += got;
    }
    if (!fault && total >= m_nLimit) fault = "its data reach the limit";
    if (!fault && static_cast<uint64_t>(total) != size) fault = "its data end early";
    // Closed on every path, fault or not. minizip reports a CRC mismatch only here, and an earlier
    // fault keeps its message.
    int closed = unzCloseCurrentFile(zip);
    if (!fault && closed == UNZ_CRCERROR) fault = "its CRC does not match";
    else if (!fault && closed != UNZ_OK) fault = "its data are damaged";
    return fault;
}

// minizip has checked the local header and says where the stored bytes
// begin; they are read in one piece and inflated in one call, which spares
// the per-block calls and the copies into zlib's window that streaming pays.
// Outcomes match the streamed path's: output stops at the claimed size (a
// stream that goes on is cut there, as minizip cuts it), then the CRC of
// what came out is checked.
const char* CPack::ExtractWhole(uint64_t compressedSize, uint64_t size, uint32_t crc, int& total) {
    unzFile zip = static_cast<unzFile>(m_archive);
    total = 0;
    // Asked before the close, since minizip knows this position only while the entry is open.
    const ZPOS64_T at = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);  // opened raw: nothing to check
    const size_t packed = static_cast<size_t>(compressedSize);
    // Grows only, and is reused between entries. Freeing first avoids holding the old and new
    // blocks together and copying stale bytes.
    if (m_packed.size() < packed) {
        m_packed.clear();
        m_packed.shrink_to_fit();
        m_packed.resize(packed);
    }
    if (!ReadPackArchiveAt(m_archiveFile.file, at, m_packed.data(), packed)) return "its data are damaged";

    auto* z = static_cast<z_stream*>(m_inflater);
    if (!z) {
        z = new (std::nothrow) z_stream{};
        if (!z) return "no room to inflate it";
        // Negative window bits select raw deflate, as ZIP entries carry no zlib header. The stream
        // is stored in m_inflater only once this succeeds, so ClosePack never ends an
        // uninitialised one.
        if (inflateInit2(z, -MAX_WBITS) != Z_OK) {
            delete z;
            return "no room to inflate it";
        }
        m_inflater = z;
    } else if (inflateReset(z) != Z_OK) {
        return "its data are damaged";
    }
    // size is below the limit, so the buffer holds it.
    z->next_in = m_packed.data();
    z->avail_in = static_cast<uInt>(packed);
    z->next_out = m_pBuffer;
    // The claimed size, not the limit, bounds the output.
    z->avail_out = static_cast<uInt>(size);
    const int result = inflate(z, Z_FINISH);
    const uint64_t out = size - z->avail_out;
    // With a claimed 1000 bytes, a stream that would give 1200 fills the output and passes on to
    // the CRC check. Input running out at 900 fails here, and a stream that properly ends at 900
    // fails at the size comparison below.
    if (result != Z_STREAM_END && !(z->avail_out == 0 && (result == Z_OK || result == Z_BUF_ERROR)))
        return result == Z_BUF_ERROR ? "its data end early" : "its data are damaged";
    if (out != size) return "its data end early";
    if (crc32_z(0, m_pBuffer, static_cast<z_size_t>(out)) != crc) return "its CRC does not match";
    total = static_cast<int>(out);
    return nullptr;
}

// Safe to repeat, as each resource is tested or nulled; Open and the destructor both rely on it.
// The cursor is reset because it points into the freed buffer.
int CPack::ClosePack() {
    if (m_archive) unzClose(static_cast<unzFile>(m_archive));
    m_archive = nullptr;
    m_names.clear();
    m_positions.clear();
    m_szPath[0] = 0;
    if (m_inflater) {
        inflateEnd(static_cast<z_stream*>(m_inflater));
        delete static_cast<z_stream*>(m_inflater);
        m_inflater = nullptr;
    }
    m_packed.clear();
    m_packed.shrink_to_fit();
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nSize = m_nCapacity = m_nLimit = 0;
    m_cursor = ByteCursor();
    return 0;
}

bool CPack::ReadBytes(void* dst, int n) { return n >= 0 && (n == 0 || dst) && m_cursor.ReadBytes(dst, n); }

// n counts 16-bit values, so success moves the cursor by 2 * n bytes.
bool CPack::ReadShorts(void* dst, int n) { return n >= 0 && (n == 0 || dst) && m_cursor.ReadU16s(dst, n); }

// A null dst is refused before the read, so the cursor stays put; on failure *dst is not written.
bool CPack::ReadInt(int* dst) {
    int32_t v = 0;
    if (!dst || !m_cursor.ReadI32(v)) return false;
    *dst = v;
    return true;
}

bool CPack::ReadFloat(float* dst) { return dst && m_cursor.ReadF32(*dst); }

// The maximum is the largest length the prefix can hold, so in effect only the remaining bytes
// bound the string.
bool CPack::ReadString(std::string& dst) { return m_cursor.ReadString(dst, static_cast<size_t>(INT32_MAX)); }

}  // namespace VokD3D
