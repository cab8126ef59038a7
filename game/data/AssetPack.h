// The asset package of a game: "assets\res\" entries of one ZIP file.
#pragma once

namespace VokD3D {

class CAssetPack {
public:
    CAssetPack();
    ~CAssetPack();
    CAssetPack(const CAssetPack&) = delete;
    CAssetPack& operator=(const CAssetPack&) = delete;

    void Close();
    bool IsOpen() const { return m_bOpen; }
    const char* GetPath() const { return m_szPath; }
    int GetEntryCount() const { return m_nEntryCount; }

private:
    void* m_archive = nullptr;  // the ZIP reader, present while open
    char m_szPath[260] = {};
    unsigned char* m_pBuffer = nullptr;
    int m_nBufferSize = 0;
    bool m_bOpen = false;
    int m_nEntryCount = 0;
};

}  // namespace VokD3D
