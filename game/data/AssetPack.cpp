#include "game/data/AssetPack.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/io/Pack.h"

namespace VokD3D {

CAssetPack::CAssetPack() = default;

CAssetPack::~CAssetPack() { Close(); }

void CAssetPack::EntryName(const char* name, char* out, int outSize) {
    if (!out || outSize <= 0) return;
    // A name that starts with a separator already brings its own.
    bool leading = name && (name[0] == '\\' || name[0] == '/');
    snprintf(out, size_t(outSize), "%s%s", leading ? "assets\\res" : kEntryFolder, name ? name : "");
}

bool CAssetPack::OpenArchive(int capacity) {
    // The reader wants the folder and the file name apart.
    std::string path = m_szPath;
    size_t cut = path.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? "./" : path.substr(0, cut + 1);
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
    if (file.empty()) return false;
    auto pack = std::make_unique<CPack>();
    // The reader refuses entries at or above its limit; one byte more lets an
    // entry fill the whole buffer.
    if (pack->Open(folder.c_str(), file.c_str(), capacity + 1, capacity + 1, "") != 1) return false;
    m_pack = std::move(pack);
    return true;
}

int CAssetPack::Open(const char* path, int capacity) {
    if (!path || !*path) return -1;
    if (m_bOpen) return m_nEntryCount;
    if (std::strlen(path) >= sizeof m_szPath || capacity < 0 || capacity > kMaxEntrySize) return -1;
    snprintf(m_szPath, sizeof m_szPath, "%s", path);
    if (!OpenArchive(capacity)) {
        m_szPath[0] = 0;
        return -1;
    }
    m_nEntryCount = m_pack->GetEntryCount();
    m_nSize = 0;
    m_bOpen = true;
    return m_nEntryCount;
}

int CAssetPack::Extract(const char* name) {
    if (!name || !*name || !m_bOpen || !m_pack) return -1;
    m_nSize = 0;
    char entry[520];
    EntryName(name, entry, sizeof entry);
    if (std::strlen(entry) >= sizeof entry - 1) return 0;
    int got = m_pack->Extract(entry);
    if (got < 0 && m_pack->GetCapacity() <= kMaxEntrySize &&
        m_pack->FindEntry(CPack::NormaliseName(entry)) != CPack::kNoEntry) {
        // Large rule files must stay readable from packages: give the reader
        // the codec's whole size once and try again.
        auto small = std::move(m_pack);
        if (small->GetCapacity() < kMaxEntrySize + 1 && OpenArchive(kMaxEntrySize)) {
            got = m_pack->Extract(entry);
        } else {
            m_pack = std::move(small);
        }
    }
    if (got <= 0) return 0;
    m_nSize = got;
    return got;
}

void CAssetPack::Close() {
    m_pack.reset();
    m_szPath[0] = 0;
    m_nSize = 0;
    m_bOpen = false;
    m_nEntryCount = 0;
}

const unsigned char* CAssetPack::GetBuffer() const { return m_pack ? m_pack->GetData() : nullptr; }

int CAssetPack::GetCapacity() const { return m_pack ? m_pack->GetCapacity() - 1 : 0; }

}  // namespace VokD3D
