#include "game/data/AssetPack.h"

namespace VokD3D {

CAssetPack::CAssetPack() = default;

CAssetPack::~CAssetPack() { Close(); }

void CAssetPack::Close() {
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nBufferSize = 0;
    m_archive = nullptr;
    m_szPath[0] = 0;
    m_bOpen = false;
    m_nEntryCount = 0;
}

}  // namespace VokD3D
