#include "engine/terrain/TerrainData.h"

#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"

namespace VokD3D {

namespace {
constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
}

std::string LowerExtension(const char* name) {
    const char* dot = name ? strrchr(name, '.') : nullptr;
    std::string ext = dot ? dot + 1 : "";
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return ext;
}

// ---- CTerrainData ---------------------------------------------------------

CTerrainData::CTerrainData(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name) {}

CTerrainData::~CTerrainData() { Unload(); }

bool CTerrainData::Load(CPack* pack, int) {
    if (m_bLoaded) return true;
    if (LowerExtension(m_szName) != "ter") return false;
    if (strcmp(m_szName, ".ter") == 0) return MarkLoaded();
    if (!OpenResourceFile(*this, *this, pack, m_szName)) return false;
    bool ok = ReadData();
    Close();
    return ok;
}

void CTerrainData::Unload() {
    Close();
    Resource::Unload();
}

bool CTerrainData::ReadData() {
    char tag[4];
    if (!ReadBytes(tag, 4) || memcmp(tag, "TER", 4) != 0) {
        PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s is not a TER file", m_szName);
        return false;
    }
    PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s: TER grids cannot be read by this build", m_szName);
    return false;
}

// ---- CoreTerrain ----------------------------------------------------------

CoreTerrain::CoreTerrain(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name) {}

CoreTerrain::~CoreTerrain() { Unload(); }

bool CoreTerrain::MarkLoaded() {
    if (m_bLoaded) return true;
    if (LowerExtension(m_szName) != "cmp") return true;
    if (!ReadTerrainFile(m_szName)) return false;
    return Resource::MarkLoaded();
}

bool CoreTerrain::Load(CPack* pack, int) {
    if (pack) return false;
    return MarkLoaded();
}

void CoreTerrain::Unload() {
    Close();
    Resource::Unload();
}

bool CoreTerrain::ReadTerrainFile(const char* name) {
    std::string path;
    if (!ResolveDiskPath(name, path) || !Open(path.c_str(), true)) return false;
    Close();
    PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain %s: CMP grids cannot be read by this build", name);
    return false;
}

namespace {
template <class T>
Resource* MakeTerrain(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs&) {
    return new (std::nothrow) T(manager, folder, name);
}
}  // namespace

void RegisterTerrainResourceKinds(ResourceManager& manager) {
    SResourceKind terrain;
    terrain.create = MakeTerrain<CTerrainData>;
    manager.SetResourceKind(RESPOOL_TERRAIN, terrain);
    SResourceKind clay;
    clay.create = MakeTerrain<CoreTerrain>;
    manager.SetResourceKind(RESPOOL_CLAY_TERRAIN, clay);
}

CTerrainData* LoadTerrain(ResourceManager& manager, const char* name) {
    Resource* r = manager.LoadResource(RESPOOL_TERRAIN, name, 0);
    CTerrainData* data = dynamic_cast<CTerrainData*>(r);
    if (r && !data)
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "terrain pool holds %s of another type", r->m_szName);
    return data;
}

CoreTerrain* LoadClayTerrain(ResourceManager& manager, const char* name) {
    Resource* r = manager.LoadResource(RESPOOL_CLAY_TERRAIN, name, 0);
    CoreTerrain* data = dynamic_cast<CoreTerrain*>(r);
    if (r && !data)
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "clay terrain pool holds %s of another type",
                        r->m_szName);
    return data;
}

}  // namespace VokD3D
