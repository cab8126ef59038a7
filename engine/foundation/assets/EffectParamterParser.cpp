/*
 * Loads one effect-parameter file, or the effect section inside a mesh file, into a fixed buffer
 * and hands its values out one at a time. Load works out the file's folder, fills the buffer from
 * a package or through ReadDisk, and sends mesh names on to ReadEmbedded, which finds the section
 * by the offset in the mesh header. The Read methods share one cursor, which Load leaves alone, so
 * a reader wanting the first record calls Rewind. Refuse logs a reason and returns false, which
 * lets callers return its result directly.
 */
#include "engine/foundation/assets/EffectParamterParser.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/Pack.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// The match may sit anywhere in the name, and only in all-lower or all-upper case: "x.Tms" is read
// as a plain effect file.
bool IsMeshFileName(const char* name) { return strstr(name, ".tms") || strstr(name, ".TMS"); }

}  // namespace

CEffectParamterParser::CEffectParamterParser(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name) {
    m_szFilePath[0] = 0;
    m_szPathFolder[0] = 0;
    memset(m_data, 0, sizeof m_data);
}

CEffectParamterParser::~CEffectParamterParser() {
    if (m_bLoaded) Unload();
}

bool CEffectParamterParser::Refuse(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PLog(0)->Output(kLogSinks, LOG_3D, "effect file %s: %s", m_szName, text);
    return false;
}

bool CEffectParamterParser::Load(CPack* pack, int) {
    if (m_bLoaded) return true;
    const char* p = m_szName;
    if (!*p) return false;
    // The copy holds at most 259 characters, so the folder cut from it below, with its terminator,
    // fits its own 260-byte array.
    snprintf(m_szFilePath, sizeof m_szFilePath, "%s", p);
    const char* back = strrchr(m_szFilePath, '\\');
    if (back) {
        // The separator is kept: "model\fx\a.cce" gives n = 9 and the folder "model\fx\". ReadPath
        // relies on that when it puts a bare file name straight behind it.
        size_t n = static_cast<size_t>(back - m_szFilePath) + 1;
        memcpy(m_szPathFolder, m_szFilePath, n);
        m_szPathFolder[n] = 0;
    } else {
        snprintf(m_szPathFolder, sizeof m_szPathFolder, "\\");
    }
    memset(m_data, 0, sizeof m_data);
    m_nDataSize = 0;
    m_bReadRefusalLogged = false;
    const bool embedded = IsMeshFileName(p);

    bool ok;
    if (pack) {
        int n = pack->Extract(p);
        if (n <= 0) return false;
        // A mesh file in a package carries its effects in the same section
        // as on disk; the rest of the mesh is no effect data.
        if (embedded) {
            ByteCursor in(pack->GetData(), static_cast<size_t>(n));
            ok = ReadEmbedded(in);
        } else {
            // A longer entry is cut at the buffer's 20480 bytes; a shorter one leaves the zeros
            // written above behind it.
            m_nDataSize = n < kDataSize ? n : kDataSize;
            memcpy(m_data, pack->GetData(), static_cast<size_t>(m_nDataSize));
            ok = true;
        }
    } else {
        ok = ReadDisk(embedded);
    }
    if (!ok) {
        memset(m_data, 0, sizeof m_data);
        m_nDataSize = 0;
        return false;
    }
    m_nSize = m_nDataSize;
    return MarkLoaded();
}

bool CEffectParamterParser::ReadDisk(bool embedded) {
    std::string path;
    if (!ResolveDiskPath(m_szFilePath, path)) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    if (!embedded) {
        // A short or empty file is accepted here and reads as zeros, whereas an empty package
        // entry fails the load.
        m_nDataSize = static_cast<int>(fread(m_data, 1, sizeof m_data, f));
        ok = true;
    } else {
        long size = -1;
        if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
        if (size >= 0 && fseek(f, 0, SEEK_SET) == 0) {
            // The size is checked before the vector is made, so an oversized file costs no
            // allocation.
            if (size > kMaxMeshFileBytes) {
                Refuse("the mesh file holds %ld bytes, more than a mesh may (%ld)", size, kMaxMeshFileBytes);
            } else {
                std::vector<uint8_t> bytes(static_cast<size_t>(size));
                if (fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
                    ByteCursor in(bytes.data(), bytes.size());
                    ok = ReadEmbedded(in);
                }
            }
        }
    }
    fclose(f);
    return ok;
}

bool CEffectParamterParser::ReadEmbedded(ByteCursor& in) {
    char head[8];
    if (!in.ReadBytes(head, 8) || memcmp(head, "TMS_0002", 8) != 0) return Refuse("not a TMS_0002 mesh file");
    int32_t v;
    if (!in.ReadI32(v)) return Refuse("the header ends before the effect offset");
    // The offset counts from four bytes into the file: 100 leads to byte 104. The sum is made in
    // 64 bits so that a value near the int32 limit cannot wrap.
    int64_t start = static_cast<int64_t>(v) + 4;
    if (start < 0 || !in.Seek(static_cast<size_t>(start)))
        return Refuse("effect offset %d lies outside the file of %zu bytes", v, in.Size());
    // The tags are tried in this order, each on the next four bytes: a
    // matching tag with no body moves on past its length.
    static const char* const kTags[3] = {"CCE_", "VCE_", "OCE_"};
    for (const char* tag : kTags) {
        char got[4];
        if (!in.ReadBytes(got, 4)) break;
        // A mismatch has used up its four bytes all the same, so VCE_ is looked for in the second
        // slot and OCE_ in the third.
        if (memcmp(got, tag, 4) != 0) continue;
        int32_t length;
        if (!in.ReadI32(length)) break;
        // For example CCE_ with length 0, then VCE_ with length 300: the first tag is passed over
        // with its length and the second supplies 300 bytes.
        if (length <= 0) continue;
        size_t n = static_cast<size_t>(length);
        // The length is only a claim, so it is cut to the buffer and then to what the file still
        // holds: 30000 with 25000 bytes left copies 20480.
        if (n > static_cast<size_t>(kDataSize)) n = kDataSize;
        if (n > in.Remaining()) n = in.Remaining();
        in.ReadBytes(m_data, n);
        m_nDataSize = static_cast<int>(n);
        return true;
    }
    return Refuse("no CCE_, VCE_ or OCE_ effect section");
}

bool CEffectParamterParser::CanRead(int n) {
    // The limit is the buffer, not the bytes loaded. Subtracting the cursor instead of adding n
    // avoids overflow: at cursor 20478 two bytes remain, so a read of 4 is refused.
    if (m_nCursor >= 0 && n >= 0 && n <= kDataSize - m_nCursor) return true;
    if (!m_bReadRefusalLogged) {
        m_bReadRefusalLogged = true;
        Refuse("a read of %d bytes at %d passes the end of the %d-byte buffer", n, m_nCursor, kDataSize);
    }
    return false;
}

bool CEffectParamterParser::ReadInt(int32_t* out) {
    if (!CanRead(4)) {
        if (out) *out = 0;
        return false;
    }
    // The value is put together byte by byte, lowest first, whatever the host's byte order: 01 02
    // 00 00 gives 513. A null out still moves the cursor, which skips the value.
    const uint8_t* p = m_data + m_nCursor;
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    if (out) *out = static_cast<int32_t>(v);
    m_nCursor += 4;
    return true;
}

bool CEffectParamterParser::ReadReal(double* out) {
    if (!CanRead(8)) {
        if (out) *out = 0.0;
        return false;
    }
    uint64_t bits = 0;
    // Going from the last byte down leaves byte 0 lowest; the bit pattern is then copied into the
    // double unchanged.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | m_data[m_nCursor + i];
    if (out) memcpy(out, &bits, 8);
    m_nCursor += 8;
    return true;
}

bool CEffectParamterParser::ReadByte(uint8_t* out) {
    if (!CanRead(1)) {
        if (out) *out = 0;
        return false;
    }
    if (out) *out = m_data[m_nCursor];
    m_nCursor += 1;
    return true;
}

bool CEffectParamterParser::ReadPath(char* out, size_t size) {
    if (out && size) out[0] = 0;
    if (!out || !size) return false;
    if (!CanRead(4)) return false;
    // The count is peeked at rather than taken with ReadInt, so that each refusal below leaves the
    // cursor in front of it.
    const uint8_t* p = m_data + m_nCursor;
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    // With the cursor at 20000 the longest text accepted is 476 bytes, after the four of its
    // count.
    if (n < 0 || n > kDataSize - m_nCursor - 4) {
        // Refuse returns false, so this also sets the flag that silences later refusals.
        if (!m_bReadRefusalLogged)
            m_bReadRefusalLogged = !Refuse("a text of %d bytes at %d does not fit the buffer", n, m_nCursor);
        return false;
    }
    // The text ends at its first zero byte, as it would for any C reader.
    const char* text = reinterpret_cast<const char*>(p + 4);
    std::string read(text, strnlen(text, static_cast<size_t>(n)));
    std::string prefix;
    if (!read.empty() && read[0] == '\\') {
        // The pool's folder ends in a separator and the text starts with
        // one: they meet in a single backslash.
        prefix = m_szFolder;
        if (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/')) prefix.pop_back();
    } else if (read.find('.') != std::string::npos) {
        // In "model\fx\a.cce" the text "b.tga" becomes "model\fx\b.tga".
        prefix = m_szPathFolder;
    }
    if (prefix.size() + read.size() >= size) {
        if (!m_bReadRefusalLogged)
            m_bReadRefusalLogged = !Refuse("a text of %zu bytes at %d does not fit a buffer of %zu",
                                           prefix.size() + read.size(), m_nCursor, size);
        return false;
    }
    memcpy(out, prefix.data(), prefix.size());
    memcpy(out + prefix.size(), read.data(), read.size());
    out[prefix.size() + read.size()] = 0;
    // The whole counted length is passed over, even when the text ended earlier at a zero byte.
    m_nCursor += 4 + n;
    return true;
}

namespace {

Resource* CreateParser(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs&) {
    return new (std::nothrow) CEffectParamterParser(manager, folder, name);
}

}  // namespace

SResourceKind EffectParamterParserResourceKind() {
    SResourceKind kind;
    kind.create = CreateParser;
    return kind;
}

}  // namespace VokD3D
