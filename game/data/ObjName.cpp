/*
 * Keeps the names of one kind of object in a table addressed by index, and loads, searches,
 * changes and saves it. The pooled form lays the names one after another in a single buffer, each
 * behind a text prefix that spells its index, so a rename or delete in the middle rebuilds what
 * follows; the text form gives each name its own string. The constructor settles kind, capacity
 * and file path, and a kind missing from kKinds leaves capacity 0, which the reading, writing and
 * editing methods refuse. Edits other than appends mark the look-up map stale, and CmpObjName
 * rebuilds it when next asked.
 */
#include "game/data/ObjName.h"

#include <string_view>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "engine/foundation/core/Log.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"
#include "platform/WholeFile.h"

namespace VokD3D {

namespace {

// Marks an index in m_offsets that has no name. Zero cannot serve for this, because the text form
// stores 0 there for a name that is present.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Covers the nine characters of kTag and its NUL, the same 10 bytes that WriteObjInfo puts out.
constexpr size_t kTagBytes = 10;
constexpr size_t kIdBytes = 16;
// A name's length is kept in 16 bits.
constexpr size_t kMaxNameLength = 0xFFFF;

// The capacity bounds the index and sizes the arrays of a table. A null message makes a full table
// refuse without a message box.
struct KindRow {
    EElementID kind;
    const char* extension;
    uint16_t capacity;
    const char* message;
};

// The extensions go into the file path exactly as spelt here, so changing a letter makes a table
// look for another file.
const KindRow kKinds[] = {
    {EID_CLASS, ".class", 500, "ClASS对象的数目太大！"},
    {EID_VARIABLE, ".Variable", 30000, "变量对象的数目太大！"},
    {EID_SUBSTANCE, ".substance", 500, "类别对象的数目太大！"},
    {EID_ATTRIB, ".attrib", 8000, "属性对象的数目太大！"},
    {EID_KEYSET, ".keyset", 200, "KEYSET对象的数目太大！"},
    {EID_CONDITION, ".condition", 8000, "条件对象的数目太大！"},
    {EID_STORY, ".story", 8000, "故事对象的数目太大！"},
    {EID_EXPRESS, ".express", 60000, "表达式对象的数目太大！"},
    {EID_FONT, ".font", 64, "FONT对象的数目太大！"},
    {EID_VIEW, ".view", 8, "VIEW式对象的数目太大！"},
    {EID_ANIMATION, ".animation", 5000, "ANIMATION对象的数目太大！"},
    {EID_SPACE, ".space", 8, "SPACE对象的数目太大！"},
    {EID_VISION, ".vision", 5000, "VISION对象的数目太大！"},
    {EID_LIGHT, ".light", 8, "LIGHT对象的数目太大！"},
    {EID_CAMERA, ".camara", 8, "CAMERA对象的数目太大！"},
    {EID_GATE, ".gate", 8, nullptr},
    {EID_UI, ".ui", 64, "UI对象的数目太大！"},
    {EID_CURSOR, ".cursor", 64, "CURSOR对象的数目太大！"},
};

// Index 12 gives CR, LF and [12], 6 bytes. The length grows with the digits, so an entry moved to
// another index can change size. A 10-digit index needs 14 characters, which fits the buffer.
std::string Prefix(uint32_t index) {
    char buf[24];
    snprintf(buf, sizeof buf, "\r\n[%u]", index);
    return buf;
}

}  // namespace

// Null gives the same pair as an empty name, 0 and 0. Different names can share a pair, since the
// sum ignores the order of the bytes: "ab" and "ba" both give length 2 and sum 195.
SNameCode StrCode(const char* text) {
    SNameCode code;
    if (!text) return code;
    size_t n = std::strlen(text);
    code.length = uint16_t(n);
    uint16_t sum = 0;
    // The casts widen each byte with its sign before it is added: bytes 0x41 and 0xFF add 65 and
    // 65535, which wraps to 64 in 16 bits.
    for (size_t i = 0; i < n; ++i) sum = uint16_t(sum + uint16_t(int16_t(int8_t(text[i]))));
    code.sum = sum;
    return code;
}

// Callers may pass null for a value they do not need. For an unlisted kind the outputs are left
// untouched, so they must hold sensible values beforehand.
bool CObjName::KindInfo(EElementID kind, const char** extension, uint16_t* capacity, const char** message) {
    for (const KindRow& row : kKinds) {
        if (row.kind != kind) continue;
        if (extension) *extension = row.extension;
        if (capacity) *capacity = row.capacity;
        if (message) *message = row.message;
        return true;
    }
    return false;
}

// Only sets up paths and storage; the file is not opened until ReadLastObjInfo. The arrays get
// their full capacity here and are not resized later, so the other methods may write at any index
// below m_nCapacity.
CObjName::CObjName(const char* name, const uint8_t* id, EElementID kind, const char* dataPath, const char* folderName,
                   bool pooled, bool disabled)
    : m_kind(kind), m_bDisabled(disabled), m_bPooled(pooled) {
    // The name is copied as its 16 bytes, no further.
    if (name) std::memcpy(m_name, name, strnlen(name, sizeof m_name));
    // When not null, the id must point at 16 readable bytes; unlike the name, it is not searched
    // for an end.
    if (id) std::memcpy(m_id, id, sizeof m_id);
    const char* extension = nullptr;
    if (!KindInfo(kind, &extension, &m_nCapacity, &m_message)) {
        m_nCapacity = 0;
        return;
    }
    std::string path = dataPath ? dataPath : "";
    // The folder is split off before the dot is looked for, so a dot in a folder name is not taken
    // for an extension: D:\g.1\main keeps the file name main. Both kinds of slash count, and the
    // folder part keeps its closing one.
    size_t cut = path.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
    size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.erase(dot);
    // A path longer than 259 characters is cut to fit the field, which always ends in NUL.
    snprintf(m_szPath, sizeof m_szPath, "%s%s\\%s%s", folder.c_str(), folderName ? folderName : "", file.c_str(),
             extension);
    if (m_bPooled) {
        // For a capacity of 60000 this is 7,680,000 bytes. The limit applies to the pool as a
        // whole, so long names can fill it before the count reaches the capacity.
        m_nPoolBytes = size_t(m_nCapacity) * kPoolBytesPerName;
        m_pool.reset(new char[m_nPoolBytes]);
        m_entries.assign(m_nCapacity, 0);
    } else {
        m_texts.assign(m_nCapacity, std::string());
    }
    // Each index starts without a name, in the text form too, where this mark and not the empty
    // string tells that nothing is set.
    m_offsets.assign(m_nCapacity, kNone);
    m_lengths.assign(m_nCapacity, 0);
    m_sums.assign(m_nCapacity, 0);
}

// Leaves a table of `start` nameless indices, so that the next append lands at index `start`. The
// caller must keep `start` within the capacity, since m_nCount bounds access to the arrays.
void CObjName::Empty(uint32_t start) {
    Unindexed();
    m_nStart = uint16_t(start);
    m_nCount = start;
    m_nPoolUsed = 0;
    std::fill(m_offsets.begin(), m_offsets.end(), kNone);
    std::fill(m_entries.begin(), m_entries.end(), 0);
    for (std::string& t : m_texts) t.clear();
}

// Cuts or extends the table to `value` indices and makes that the start index. The caller's count
// takes the value as passed, even for a table without a valid kind, while the table itself stops
// at its capacity.
void CObjName::SetObjInfo(uint32_t& count, uint32_t value) {
    count = value;
    if (!IsValidKind()) return;
    value = std::min<uint32_t>(value, m_nCapacity);
    Unindexed();
    // Names past the new count go, with their pool bytes; new indices below
    // it hold no name until one is set.
    if (value < m_nCount && m_bPooled && m_offsets[value] != kNone) m_nPoolUsed = m_entries[value];
    for (uint32_t i = value; i < m_nCount; ++i) {
        m_offsets[i] = kNone;
        if (!m_bPooled) m_texts[i].clear();
    }
    for (uint32_t i = m_nCount; i < value; ++i) {
        m_offsets[i] = kNone;
        if (m_bPooled) m_entries[i] = 0;
        m_lengths[i] = m_sums[i] = 0;
    }
    // From here on CmpObjName finds only names at or above this index; the names kept below it can
    // still be fetched by index.
    m_nStart = uint16_t(value);
    m_nCount = value;
}

// Replaces the path built by the constructor. Null gives an empty path, which WriteObjInfo
// refuses.
void CObjName::SetNameFile(const char* path) { snprintf(m_szPath, sizeof m_szPath, "%s", path ? path : ""); }

// An index outside the table gives the pair 0, 0, which is also the pair of an empty name.
SNameCode CObjName::GetCode(uint32_t index) const {
    SNameCode code;
    if (index < m_nCount && index < m_lengths.size()) {
        code.length = m_lengths[index];
        code.sum = m_sums[index];
    }
    return code;
}

// Reads the pooled form only. The table is emptied first, then filled while the file is checked,
// and m_nCount is raised last, so a name from the file becomes visible only after the whole file
// has passed.
bool CObjName::ReadLastObjInfo(uint32_t& count, uint32_t start) {
    if (!m_bPooled || !IsValidKind()) return false;
    if (start > m_nCapacity) return false;
    Empty(start);
    count = start;

    std::FILE* f = std::fopen(vokplat::ResolveCaseInsensitive(m_szPath).c_str(), "rb");
    if (!f) return true;
    // The largest well-formed file: header, capacity offsets, pool size and a
    // full pool; bytes past it are never looked at.
    const long limit = long(kTagBytes + kIdBytes + 4 + 4 * size_t(m_nCapacity) + 4 + m_nPoolBytes);
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::rewind(f);
    // A length of -1 from a failed seek becomes an empty buffer here and is turned into a refusal
    // through `failed` below.
    std::string data(size_t(std::clamp(length, 0L, limit)), '\0');
    size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
    bool failed = std::ferror(f) != 0 || length < 0;
    std::fclose(f);
    data.resize(got);

    // The check loop stores entries and offsets as it goes, so a refusal has to empty the table
    // again as well as report the reason.
    auto refuse = [&](const char* why) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "object-name file %s is refused: %s", m_szPath,
                        why);
        Empty(start);
        count = start;
        return false;
    };
    if (failed) return refuse("it cannot be read");
    ByteCursor in(data.data(), data.size());
    uint32_t fileCount = 0;
    if (!in.Skip(kTagBytes + kIdBytes) || !in.ReadU32(fileCount)) return refuse("its header is cut short");
    count = fileCount;
    // WriteObjInfo puts neither offsets nor pool behind the header when the start index is not
    // below the count, so there is nothing more to read.
    if (start >= fileCount) return true;
    if (fileCount > m_nCapacity) return refuse("its count exceeds the kind's capacity");
    // Tested once for the whole block, because the reads in the loop below are not checked one by
    // one.
    if (!in.Holds(fileCount, 4)) return refuse("its offsets are cut short");
    std::vector<uint32_t> offsets(fileCount);
    for (uint32_t& o : offsets) in.ReadU32(o);
    uint32_t poolSize = 0;
    if (!in.ReadU32(poolSize)) return refuse("its pool size is missing");
    if (poolSize > m_nPoolBytes) return refuse("its pool exceeds the kind's pool");
    if (poolSize > in.Remaining()) return refuse("its pool is cut short");
    const char* pool = reinterpret_cast<const char*>(in.Here());

    // Names must lie in the pool one after the other, each behind its own
    // prefix and ended by a NUL: later changes cut and rebuild the pool there.
    uint32_t at = 0;
    // `at` is where the next prefix must begin. For the names "ab" and "c" the first prefix takes
    // 5 bytes, so the offset must be 5; the NUL lies at 7 and `at` becomes 8. The second offset
    // must then be 13, and `at` ends at 15, which must equal the pool size.
    for (uint32_t i = 0; i < fileCount; ++i) {
        std::string prefix = Prefix(i);
        if (offsets[i] != at + prefix.size() || offsets[i] > poolSize ||
            std::memcmp(pool + at, prefix.data(), std::min<size_t>(prefix.size(), poolSize - at)) != 0)
            return refuse("an offset does not point behind its name's prefix");
        // The search is bounded by the pool, and only after it succeeds may StrCode run over the
        // name, since that looks for the NUL without a limit.
        const void* end = std::memchr(pool + offsets[i], 0, poolSize - offsets[i]);
        if (!end) return refuse("a name runs past the pool");
        size_t length = size_t(static_cast<const char*>(end) - (pool + offsets[i]));
        if (length > kMaxNameLength) return refuse("a name is too long");
        m_entries[i] = at;
        m_offsets[i] = offsets[i];
        SNameCode code = StrCode(pool + offsets[i]);
        m_lengths[i] = code.length;
        m_sums[i] = code.sum;
        at = offsets[i] + uint32_t(length) + 1;
    }
    // The end of the last name becomes m_nPoolUsed, the place where the next append writes, so the
    // two must agree.
    if (at != poolSize) return refuse("its pool holds bytes behind the last name");
    std::memcpy(m_pool.get(), pool, poolSize);
    m_nPoolUsed = poolSize;
    m_nCount = fileCount;
    return true;
}

// Writes whichever form the table holds. The text form is output only for this class, as
// ReadLastObjInfo refuses a table that is not pooled.
bool CObjName::WriteObjInfo() {
    if (!IsValidKind() || !m_szPath[0]) return false;
    ByteWriter out;
    out.Bytes(kTag, std::strlen(kTag) + 1);
    out.Bytes(m_id, sizeof m_id);
    out.U32(m_nCount);
    // With no index at or above the start index, the header alone makes the file; ReadLastObjInfo
    // relies on the same rule.
    if (m_nStart < m_nCount) {
        if (m_bPooled) {
            for (uint32_t i = 0; i < m_nCount; ++i) out.U32(m_offsets[i] == kNone ? 0 : m_offsets[i]);
            out.U32(m_nPoolUsed);
            out.Bytes(m_pool.get(), m_nPoolUsed);
        } else {
            for (uint32_t i = 0; i < m_nCount; ++i) {
                // The text form has no NUL between names; the prefix of the next index is what
                // separates them.
                const std::string entry = Prefix(i) + m_texts[i];
                out.Bytes(entry.data(), entry.size());
            }
        }
    }
    std::string path = vokplat::ResolveCaseInsensitive(m_szPath);
    std::string error;
    bool ok = vokplat::WriteFileWhole(
        path, std::string_view(reinterpret_cast<const char*>(out.Data().data()), out.Size()), &error);
    if (!ok)
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "object-name file %s cannot be written: %s",
                        m_szPath, error.c_str());
    return ok;
}

// Writes prefix, name and NUL at the end of the pool and records them under index m_nCount. It
// does not raise m_nCount or set the code pair, and it does not check the capacity; the callers
// see to these.
bool CObjName::AppendPooled(const char* name, size_t length) {
    std::string prefix = Prefix(m_nCount);
    size_t entry = prefix.size() + length;
    // The extra byte is the NUL. The sum is formed in size_t, so a long name cannot wrap it past
    // the test, and a refused name leaves the pool as it was.
    if (size_t(m_nPoolUsed) + entry + 1 > m_nPoolBytes) return false;
    std::memcpy(m_pool.get() + m_nPoolUsed, prefix.data(), prefix.size());
    std::memcpy(m_pool.get() + m_nPoolUsed + prefix.size(), name, length);
    m_pool[m_nPoolUsed + entry] = 0;
    m_entries[m_nCount] = m_nPoolUsed;
    m_offsets[m_nCount] = m_nPoolUsed + uint32_t(prefix.size());
    m_nPoolUsed += uint32_t(entry + 1);
    return true;
}

// Stores the text first and raises m_nCount only when that has worked, so a refused name leaves
// the count unchanged. Duplicates are accepted; CmpObjName returns the first.
bool CObjName::AddObjName(const char* name) {
    if (!IsValidKind() || !name) return false;
    if (m_nCount >= m_nCapacity) {
        if (m_message) vokplat::ShowMessageBox(kMessageCaption, m_message);
        return false;
    }
    size_t length = std::strlen(name);
    if (length > kMaxNameLength) return false;
    if (m_bPooled) {
        if (!AppendPooled(name, length)) return false;
    } else {
        m_texts[m_nCount].assign(name, length);
        // Any value but kNone marks the name as present; the text form uses the offset for nothing
        // else.
        m_offsets[m_nCount] = 0;
    }
    SNameCode code = StrCode(name);
    m_lengths[m_nCount] = code.length;
    m_sums[m_nCount] = code.sum;
    ++m_nCount;
    // Has to follow the raised count, because GetObjName gives null for an index that is not below
    // it.
    Indexed(m_nCount - 1);
    return true;
}

// An appended index is the highest so far, so pushing it at the back keeps its list in rising
// order, as the binary search in CmpObjName needs. A stale map is left alone, since it will be
// rebuilt whole.
void CObjName::Indexed(uint32_t index) {
    if (m_indexStale) return;
    const char* name = GetObjName(index);
    if (name) m_index[name].push_back(index);
}

// Walks the indices upwards so that each list comes out sorted. Indices without a name are left
// out.
void CObjName::RebuildIndex() const {
    m_index.clear();
    for (uint32_t i = 0; i < m_nCount; ++i) {
        const char* name = GetObjName(i);
        if (name) m_index[name].push_back(i);
    }
    m_indexStale = false;
}

// A disabled table finds nothing, although its names can still be fetched by index. The call is
// const but may rebuild the mutable map, so concurrent look-ups on one table need a lock.
bool CObjName::CmpObjName(const char* name, uint32_t& index) const {
    index = m_nCount;
    if (m_bDisabled || !name || !IsValidKind()) return false;
    if (m_indexStale) RebuildIndex();
    auto it = m_index.find(name);
    if (it == m_index.end()) return false;
    // A name held by indices 2 and 7 with a start index of 5 gives 7; if only index 2 held it, the
    // answer would be none.
    auto at = std::lower_bound(it->second.begin(), it->second.end(), uint32_t(m_nStart));
    if (at == it->second.end() || *at >= m_nCount) return false;
    index = *at;
    return true;
}

// The pointer leads into the pool or into the stored string, so a later rename or delete can
// change or invalidate it. Copy the name if it must outlive an edit.
const char* CObjName::GetObjName(uint32_t index) const {
    if (index >= m_nCount || m_offsets[index] == kNone) return nullptr;
    return m_bPooled ? m_pool.get() + m_offsets[index] : m_texts[index].c_str();
}

// In pooled form a new length moves the later entries, so the pool is cut at this entry and filled
// again with the new name and the old ones behind it. In text form only this index changes.
bool CObjName::ModifyObjName(uint32_t index, const char* name) {
    if (!IsValidKind() || !name || index >= m_nCount) return false;
    size_t length = std::strlen(name);
    if (length > kMaxNameLength) return false;
    uint32_t found = 0;
    // Finding the name at this same index is no conflict, so an entry may be given the name it
    // already has.
    if (CmpObjName(name, found) && found != index) return false;
    Unindexed();
    if (m_bPooled) {
        // Everything from this entry on is rebuilt; keep it to put back when
        // the rebuilt tail does not fit.
        uint32_t cut = m_entries[index];
        std::vector<char> tail(m_pool.get() + cut, m_pool.get() + m_nPoolUsed);
        std::vector<std::string> later;
        // The later names are copied out first, because the rebuild writes over the pool bytes
        // they lie in.
        for (uint32_t i = index + 1; i < m_nCount; ++i) {
            const char* n = GetObjName(i);
            later.emplace_back(n ? n : "");
        }
        const uint32_t oldCount = m_nCount, oldUsed = m_nPoolUsed;
        const std::vector<uint32_t> oldOffsets(m_offsets.begin() + index, m_offsets.begin() + oldCount);
        const std::vector<uint32_t> oldEntries(m_entries.begin() + index, m_entries.begin() + oldCount);
        const std::vector<uint16_t> oldLengths(m_lengths.begin() + index, m_lengths.begin() + oldCount);
        const std::vector<uint16_t> oldSums(m_sums.begin() + index, m_sums.begin() + oldCount);

        // With the count wound back, AppendPooled writes the new name at `index` and each
        // AddObjName below takes the next index in turn.
        m_nPoolUsed = cut;
        m_nCount = index;
        bool ok = AppendPooled(name, length);
        if (ok) {
            SNameCode code = StrCode(name);
            m_lengths[index] = code.length;
            m_sums[index] = code.sum;
            m_nCount = index + 1;
            for (const std::string& n : later) {
                // The capacity cannot stop this, as the count only climbs back to its former
                // value, so no message box appears; only the pool can run out. The map is stale by
                // now, so AddObjName does not touch it.
                if (!AddObjName(n.c_str())) {
                    ok = false;
                    break;
                }
            }
        }
        // Puts back bytes, offsets, entries and code pairs together; they describe the same layout
        // and would contradict each other if one were left out.
        if (!ok) {
            std::memcpy(m_pool.get() + cut, tail.data(), tail.size());
            m_nPoolUsed = oldUsed;
            m_nCount = oldCount;
            std::copy(oldOffsets.begin(), oldOffsets.end(), m_offsets.begin() + index);
            std::copy(oldEntries.begin(), oldEntries.end(), m_entries.begin() + index);
            std::copy(oldLengths.begin(), oldLengths.end(), m_lengths.begin() + index);
            std::copy(oldSums.begin(), oldSums.end(), m_sums.begin() + index);
            return false;
        }
        return true;
    }
    m_texts[index].assign(name, length);
    m_offsets[index] = 0;
    SNameCode code = StrCode(name);
    m_lengths[index] = code.length;
    m_sums[index] = code.sum;
    return true;
}

// The pooled form rebuilds the entries behind the removed one, since each prefix spells an index
// that is now one lower. The text form shifts its strings and arrays.
bool CObjName::DeleteObjName(uint32_t index) {
    if (!IsValidKind() || index >= m_nCount) return false;
    Unindexed();
    if (m_bPooled) {
        struct Later {
            bool present;
            std::string name;
        };
        std::vector<Later> later;
        // The flag keeps a nameless index apart from one holding an empty name, as both are copied
        // as an empty string.
        for (uint32_t i = index + 1; i < m_nCount; ++i) {
            const char* n = GetObjName(i);
            later.push_back({n != nullptr, n ? n : ""});
        }
        // Names without pool bytes (below a start index that the file did not
        // reach) come before every pooled one, whose pool then starts at 0.
        uint32_t cut = m_offsets[index] == kNone ? 0 : m_entries[index];
        // Names only move down, and a smaller index never takes more room,
        // so the later names always fit again.
        m_nPoolUsed = std::min(m_nPoolUsed, cut);
        m_nCount = index;
        for (const Later& n : later) {
            if (n.present) {
                AppendPooled(n.name.c_str(), n.name.size());
            } else {
                m_offsets[m_nCount] = kNone;
                m_entries[m_nCount] = 0;
            }
            SNameCode code = StrCode(n.name.c_str());
            m_lengths[m_nCount] = code.length;
            m_sums[m_nCount] = code.sum;
            ++m_nCount;
        }
        // The count is now one lower, so this is the slot the last entry has left.
        m_offsets[m_nCount] = kNone;
        return true;
    }
    for (uint32_t i = index; i + 1 < m_nCount; ++i) {
        m_texts[i] = std::move(m_texts[i + 1]);
        m_offsets[i] = m_offsets[i + 1];
        m_lengths[i] = m_lengths[i + 1];
        m_sums[i] = m_sums[i + 1];
    }
    --m_nCount;
    m_texts[m_nCount].clear();
    m_offsets[m_nCount] = kNone;
    return true;
}

// Deletes from the end, so no call has later names to move. It goes down to index 0, also below
// the start index, which itself stays as it was.
bool CObjName::ResetObjName() {
    while (m_nCount > 0)
        if (!DeleteObjName(m_nCount - 1)) return false;
    return true;
}

}  // namespace VokD3D
