// Reader and writer of file data for the resources that read a format of
// their own: the same calls read a disk file or the entry a package has just
// extracted. Values are little-endian as they lie in the file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace VokD3D {

class CPack;

class CSerializer {
public:
    CSerializer() = default;
    ~CSerializer();
    CSerializer(const CSerializer&) = delete;
    CSerializer& operator=(const CSerializer&) = delete;

    // Opens the file "rb" (read) or "wb" (write); the folder becomes the
    // path's folder. Whatever was open before is closed.
    bool Open(const char* path, bool read);
    // Extracts the entry; when it holds bytes the serializer reads from the
    // package from now on.
    bool OpenFromPack(CPack* pack, const char* name);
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

    const char* GetOpenFolder() const { return m_szOpenFolder; }
    CPack* GetPack() const { return m_pPack; }
    bool IsFileOpen() const { return m_pFile != nullptr; }

protected:
    char m_szOpenFolder[260] = {};  // folder of the path last opened
    CPack* m_pPack = nullptr;
    FILE* m_pFile = nullptr;

private:
    // Bytes left in a file opened for reading.
    long FileRemaining();
    bool FileRead(void* dst, long n);

    bool m_bWriting = false;
    long m_nFileSize = 0;
};

}  // namespace VokD3D
