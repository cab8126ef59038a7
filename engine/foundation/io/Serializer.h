// Reader and writer of file data for the resources that read a format of
// their own: the same calls read a disk file or the entry a package has just
// extracted. Values are little-endian as they lie in the file. Reads go
// through a ByteCursor: over the package's extracted entry, or over the bytes
// of a disk file, which Open reads whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"

namespace VokD3D {

class CPack;

class CSerializer {
public:
    CSerializer() = default;
    ~CSerializer();
    CSerializer(const CSerializer&) = delete;
    CSerializer& operator=(const CSerializer&) = delete;

    // Opens the file "rb" (read: its bytes are read whole, at most
    // kMaxReadFileBytes) or "wb" (write); the folder becomes the path's folder.
    // Whatever was open before is closed.
    bool Open(const char* path, bool read);
    static constexpr size_t kMaxReadFileBytes = size_t{1} << 30;
    // Extracts the entry; when it holds bytes the serializer reads from the
    // package from now on.
    bool OpenFromPack(CPack* pack, const char* name);
    // Closes the file and forgets the package.
    void Close();

    // Each read is all or nothing: on failure nothing is consumed.
    bool ReadBytes(void* dst, int n);
    bool ReadShorts(void* dst, int n);
    bool ReadFloat(float* dst);
    bool ReadInt(int* dst);
    // int32 length, then that many bytes; refuses a negative length or one
    // past the end of the data.
    bool ReadString(std::string& dst);

    // Only to a file opened for writing.
    bool WriteBytes(const void* src, int n);
    bool WriteShorts(const void* src, int n);
    bool WriteInt(int value);
    bool WriteFloat(float value);
    bool WriteString(const std::string& value);
    // Hands what was written to the system; false when nothing is open for
    // writing or the flush fails.
    bool Flush();

    const char* GetOpenFolder() const { return m_szOpenFolder; }
    CPack* GetPack() const { return m_pPack; }
    bool IsFileOpen() const { return m_bFileRead || m_pFile != nullptr; }
    // What is open for reading: all of its bytes, and those not yet read
    // (empty when nothing is open for reading). Counts read from the data
    // are checked against RemainingBytes before anything is made for them.
    const uint8_t* Data() const;
    size_t DataSize() const;
    size_t RemainingBytes() const;

private:
    // The cursor the reads move: the file's or the package's; null when
    // nothing is open for reading.
    ByteCursor* Reader();
    const ByteCursor* Reader() const;

    char m_szOpenFolder[260] = {};  // folder of the path last opened
    CPack* m_pPack = nullptr;
    FILE* m_pFile = nullptr;  // a file open for writing
    bool m_bFileRead = false;
    std::vector<uint8_t> m_fileBytes;
    ByteCursor m_fileCursor;
};

}  // namespace VokD3D
