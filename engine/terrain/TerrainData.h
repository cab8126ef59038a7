// The two terrain data resources as the resource manager keeps them: the
// editable terrain (TER files) and the read-only clay terrain (CMP files).
// Their grids, queries and file bodies belong to the terrain subsystem; here
// is what the pools need to construct, load, unload and delete them.
#pragma once
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/io/Serializer.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

class CTerrainData : public Resource, public CSerializer {
public:
    CTerrainData(ResourceManager* manager, const char* folder, const char* name);
    ~CTerrainData() override;

    // Loaded already: true. A name whose extension is not "ter": false. The
    // name ".ter" alone is an empty terrain to be filled in memory. Otherwise
    // the package entry of the name, or the disk file, is read.
    bool Load(CPack* pack, int argument) override;
    void Unload() override;

    // Reads a TER stream from the open source.
    virtual bool ReadData();
};

class CoreTerrain : public Resource, public CSerializer {
public:
    CoreTerrain(ResourceManager* manager, const char* folder, const char* name);
    ~CoreTerrain() override;

    // The disk load: only names ending in "cmp" are read; others stay
    // unloaded and answer true.
    bool MarkLoaded() override;
    // Clay terrain is never packaged: false with a package.
    bool Load(CPack* pack, int argument) override;
    void Unload() override;

    virtual bool ReadTerrainFile(const char* path);
};

// The extension after the name's last ".", lower-cased ("" without one).
std::string LowerExtension(const char* name);

// The two terrain kinds registered into a manager's pools.
void RegisterTerrainResourceKinds(ResourceManager& manager);
// The terrain of that name from its pool (loaded on first use); null when it
// does not load or the pool holds another type under the name.
CTerrainData* LoadTerrain(ResourceManager& manager, const char* name);
CoreTerrain* LoadClayTerrain(ResourceManager& manager, const char* name);

}  // namespace VokD3D
