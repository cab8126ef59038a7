// The asset package of a game: one ZIP file whose "assets\res\" entries are
// extracted one at a time into a buffer the pack owns. The ZIP reading is the
// foundation's package reader, which bounds every entry by the buffer.
#pragma once
#include <cstdint>
#include <memory>

namespace VokD3D {

class CPack;

class CAssetPack {
public:
    // Entries are taken into the buffer up to this size: the data-file codec
    // refuses larger files anyway.
    static constexpr int kMaxEntrySize = 10000000;
    static constexpr const char* kEntryFolder = "assets\\res\\";

    CAssetPack();
    ~CAssetPack();
    CAssetPack(const CAssetPack&) = delete;
    CAssetPack& operator=(const CAssetPack&) = delete;

    // Opens the package with a buffer of `capacity` bytes and returns its
    // entry count; -1 for an empty path or a package that cannot be opened.
    // While open, later calls return the stored count whatever path they
    // give: the first package stays the current one until Close.
    int Open(const char* path, int capacity);
    // Extracts "assets\res\" + name (any letter case, "\" or "/") into the
    // buffer and returns its size. -1 for an empty name or a closed pack;
    // 0 when the entry is missing or cannot be extracted. An entry larger
    // than the buffer grows it once, up to kMaxEntrySize.
    int Extract(const char* name);
    void Close();

    bool IsOpen() const { return m_bOpen; }
    const char* GetPath() const { return m_szPath; }
    int GetEntryCount() const { return m_nEntryCount; }
    // The last extracted entry.
    const unsigned char* GetBuffer() const;
    int GetSize() const { return m_nSize; }
    int GetCapacity() const;

    // The entry name Extract looks for, before letter case and slashes are
    // folded: "assets\res\" + name, without a doubled "\".
    static void EntryName(const char* name, char* out, int outSize);

private:
    bool OpenArchive(int capacity);

    std::unique_ptr<CPack> m_pack;
    char m_szPath[260] = {};
    int m_nSize = 0;
    bool m_bOpen = false;
    int m_nEntryCount = 0;
};

}  // namespace VokD3D
