// Object-name tables: the names of one kind of object of the authoring
// language (classes, attributes, expressions, stories, ...) by index, found
// through a code pair of length and byte sum, read from and written to the
// kind's object-name file.
//
// File (little-endian):
//   tag    10 bytes "VOK.1.011" and NUL (not compared on reading)
//   id     16 bytes, the game data id (not compared)
//   count  u32
//   when the start index is below the count:
//     pooled form: count u32 offsets, u32 pool size, the pool bytes; each
//                  name is stored as "\r\n[index]", the name and a NUL, and
//                  its offset points at the name behind that prefix
//     text form:   for each index "\r\n[index]" and the name, no NUL
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace VokD3D {

enum EElementID : int32_t {
    EID_CLASS = 1,
    EID_VARIABLE = 3,
    EID_SUBSTANCE = 4,
    EID_ATTRIB = 5,
    EID_KEYSET = 6,
    EID_CONDITION = 8,
    EID_STORY = 13,
    EID_EXPRESS = 15,
    EID_FONT = 18,
    EID_VIEW = 19,
    EID_ANIMATION = 20,
    EID_SPACE = 21,
    EID_VISION = 23,
    EID_LIGHT = 30,
    EID_CAMERA = 36,
    EID_GATE = 39,
    EID_UI = 40,
    EID_CURSOR = 44,
};

// Length and 16-bit sum of the bytes taken as signed values (both wrap).
struct SNameCode {
    uint16_t length = 0;
    uint16_t sum = 0;
};
SNameCode StrCode(const char* text);

class CObjName {
public:
    // Every pooled name takes at most this many bytes of the pool on average.
    static constexpr uint32_t kPoolBytesPerName = 128;
    static constexpr const char* kTag = "VOK.1.011";
    static constexpr const char* kMessageCaption = "对象名字管理";

    // The file lies in `folderName` beside the data path, named like it with
    // the kind's extension: ("D:\g\main.ugr", "Temp") gives D:\g\Temp\main.attrib
    // for attributes. A kind without an extension and capacity makes a table
    // that refuses everything.
    CObjName(const char* name, const uint8_t* id, EElementID kind, const char* dataPath, const char* folderName,
             bool pooled, bool disabled);
    CObjName(const CObjName&) = delete;
    CObjName& operator=(const CObjName&) = delete;

    // Reads the file; a missing file is an empty table (true). `count` gets
    // the file's count. A file whose count, offsets, pool or names do not
    // hold together is refused: false, and the table stays empty.
    bool ReadLastObjInfo(uint32_t& count, uint32_t start);
    // Writes the table through a temporary file renamed into place; false
    // when the file cannot be created or written (the old one stays).
    bool WriteObjInfo();

    // Appends a name at index count. A full table shows the kind's message
    // and refuses; a full pool refuses silently.
    bool AddObjName(const char* name);
    // First index from the start index whose name equals `name`
    // (case-sensitive); `index` = count when there is none.
    bool CmpObjName(const char* name, uint32_t& index) const;
    const char* GetObjName(uint32_t index) const;
    // Renames an entry; false for an index past the count, a name that some
    // other index holds, or a name that does not fit (the table unchanged).
    bool ModifyObjName(uint32_t index, const char* name);
    // Removes an entry; the later ones move down one index.
    bool DeleteObjName(uint32_t index);
    bool ResetObjName();
    void SetObjInfo(uint32_t& count, uint32_t value);
    void SetNameFile(const char* path);

    bool IsValidKind() const { return m_nCapacity != 0; }
    EElementID GetKind() const { return m_kind; }
    uint32_t GetCount() const { return m_nCount; }
    uint16_t GetStart() const { return m_nStart; }
    uint16_t GetCapacity() const { return m_nCapacity; }
    const char* GetFilePath() const { return m_szPath; }
    uint32_t GetPoolUsed() const { return m_nPoolUsed; }
    SNameCode GetCode(uint32_t index) const;

    // Extension, capacity and message of a kind; false for other kinds.
    static bool KindInfo(EElementID kind, const char** extension, uint16_t* capacity, const char** message);

private:
    bool AppendPooled(const char* name, size_t length);
    void Empty(uint32_t start);
    // The look-up index follows appends; any other change rebuilds it on
    // the next look-up.
    void Indexed(uint32_t index);
    void Unindexed() { m_indexStale = true; }
    void RebuildIndex() const;

    EElementID m_kind;
    uint16_t m_nStart = 0;
    uint32_t m_nCount = 0;
    uint8_t m_name[16] = {};
    uint8_t m_id[16] = {};
    uint16_t m_nCapacity = 0;
    const char* m_message = nullptr;
    char m_szPath[260] = {};
    bool m_bDisabled;
    bool m_bPooled;
    // Pooled form: capacity x 128 bytes, left as the system gives them. No
    // byte past the used part is ever read, and clearing a large kind's
    // pool (attributes: 1 MB) cost more than reading its whole file.
    std::unique_ptr<char[]> m_pool;
    size_t m_nPoolBytes = 0;
    std::vector<uint32_t> m_offsets;   // pooled form: where each name starts
    std::vector<uint32_t> m_entries;   // pooled form: where each prefix starts
    std::vector<std::string> m_texts;  // text form: own copies of the names
    std::vector<uint16_t> m_lengths;
    std::vector<uint16_t> m_sums;
    uint32_t m_nPoolUsed = 0;
    // Name to its indices in rising order: finds the first index at or after
    // the start index without scanning the table. The scan over the code
    // pairs gives the same answer; this is only faster.
    mutable std::unordered_map<std::string, std::vector<uint32_t>> m_index;
    mutable bool m_indexStale = false;
};

}  // namespace VokD3D
