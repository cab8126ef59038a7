// A resource package: one ZIP archive whose entry names are indexed when it
// opens, extracted one entry at a time into a buffer of fixed size that the
// package owns, and read with a cursor.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/Base.h"
#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/PackArchiveIo.h"

namespace VokD3D {

class CPack : public IBase {
public:
    // Entries are numbered with 16-bit indices; this one means "no entry".
    static constexpr uint16_t kNoEntry = 0xFFFF;
    // Bytes asked of the archive per read while extracting.
    static constexpr int kBlockSize = 65536;

    CPack();
    ~CPack() override;
    CPack(const CPack&) = delete;
    CPack& operator=(const CPack&) = delete;

    // Opens prefix + folder + fileName. 1: opened and its names mapped;
    // 0: no entry or cannot be opened (logged); -1: empty folder or file name.
    // The buffer holds `capacity` bytes; an entry must be smaller than
    // `limit` (never above the capacity) to be extracted.
    int Open(const char* folder, const char* fileName, int capacity, int limit, const char* prefix);
    // Bytes extracted into the buffer (cursor 0); 0 for an empty name or an
    // entry the archive cannot open; -1 when there is no such entry or the
    // extraction fails (too large, damaged, CRC mismatch).
    int Extract(const char* name);
    int ClosePack();

    // Buffer reads, little-endian; each fails (false, cursor unchanged) when
    // fewer bytes remain than it needs.
    bool ReadBytes(void* dst, int n);
    bool ReadShorts(void* dst, int n);
    bool ReadFloat(float* dst);
    bool ReadInt(int* dst);
    // int32 length, then that many bytes; refuses a negative length or one
    // past the remaining bytes.
    bool ReadString(std::string& dst);

    bool IsOpen() const { return m_archive != nullptr; }
    const char* GetPath() const { return m_szPath; }
    const char* GetFolder() const { return m_szFolder; }
    int GetEntryCount() const { return static_cast<int>(m_positions.size()); }
    int GetCapacity() const { return m_nCapacity; }
    int GetLimit() const { return m_nLimit; }
    const unsigned char* GetData() const { return m_pBuffer; }
    int GetDataSize() const { return m_nSize; }
    int GetCursor() const { return static_cast<int>(m_cursor.Position()); }
    int GetRemaining() const { return static_cast<int>(m_cursor.Remaining()); }
    // The cursor the reads above move, over the extracted entry.
    ByteCursor& Cursor() { return m_cursor; }
    // Index of a normalised name, kNoEntry when absent.
    uint16_t FindEntry(const std::string& normalisedName) const;

    // Lower-cases the single-byte letters (double-byte characters stay) and
    // turns "\" into "/".
    static std::string NormaliseName(const char* name);

private:
    char m_szPath[260] = {};
    char m_szFolder[260] = {};
    unsigned char* m_pBuffer = nullptr;
    int m_nSize = 0;
    ByteCursor m_cursor;
    int m_nCapacity = 0;
    int m_nLimit = 0;
    std::unordered_map<std::string, uint16_t> m_names;
    // Where each entry's header lies, so extraction jumps straight to it,
    // and what its directory record says, read once when the package opens.
    struct EntryPos {
        uint64_t directoryOffset;
        uint64_t number;
        uint64_t compressedSize;
        uint64_t size;
        uint32_t crc;
        uint16_t method;
        uint16_t flags;
    };
    std::vector<EntryPos> m_positions;
    void* m_archive = nullptr;        // minizip reader while open
    PackArchiveOpened m_archiveFile;  // the file under it

    // Deflated entries no larger than the limit are read whole and inflated
    // in one call (ExtractWhole); the others stream through minizip.
    const char* ExtractWhole(uint64_t compressedSize, uint64_t size, uint32_t crc, int& total);
    const char* ExtractStreamed(uint64_t size, int& total);
    std::vector<unsigned char> m_packed;  // the stored bytes of the entry
    void* m_inflater = nullptr;           // a z_stream kept from entry to entry
};

}  // namespace VokD3D
