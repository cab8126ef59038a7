/*
 * Creates terrain render objects over their data, with two kinds of ownership. CreateTerrain loads
 * the data through the scene's resource manager and unloads it again if the render object cannot
 * be allocated; CreateNewTerrain generates data that passes to the render object. Both return null
 * on failure.
 */
#include "engine/terrain/render/TerrainFactory.h"

#include <memory>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/ClayTerrain.h"
#include "engine/terrain/render/Terrain.h"

namespace VokD3D {

ITerrain* EditableTerrainFactory::CreateTerrain(SceneManager* scene, ETerrainKind kind, const String& name,
                                                const String& fileName, unsigned long) {
    if (!scene || !scene->GetResourceManager()) return nullptr;
    if (kind == TERRAIN_CLAY) {
        CoreTerrain* data = LoadClayTerrain(*scene->GetResourceManager(), fileName.c_str());
        if (!data) return nullptr;
        auto* terrain = new (std::nothrow) CClayTerrain(scene, data, name);
        if (!terrain) scene->GetResourceManager()->UnloadResource(RESPOOL_CLAY_TERRAIN, data, true);
        return terrain;
    }
    // Every kind other than TERRAIN_CLAY ends up here.
    CTerrainData* data = LoadTerrain(*scene->GetResourceManager(), fileName.c_str());
    if (!data) return nullptr;
    auto* terrain = new (std::nothrow) CTerrain(scene, data, name);
    // With no render object to hold the loaded data, it has to go back to the pool it came from.
    if (!terrain) scene->GetResourceManager()->UnloadResource(RESPOOL_TERRAIN, data, true);
    return terrain;
}

ITerrain* EditableTerrainFactory::CreateNewTerrain(SceneManager* scene, const String& name,
                                                   const STerrainNewValues& v) {
    if (!scene) return nullptr;
    // Outside the pool: each new terrain is data of its own, which its
    // render object owns.
    auto data = std::make_unique<CTerrainData>(scene->GetResourceManager(), "", ".ter");
    if (!data->NewData(v.textureName.c_str(), v.width, v.height, v.withHills, v.hillAmount, v.hillSize, v.heightSteps,
                       v.cellSize, v.heightRange))
        return nullptr;
    auto* terrain = new (std::nothrow) CTerrain(scene, data.get(), name);
    // Ownership moves only once the terrain exists; after a failed allocation the unique_ptr still
    // holds the data and frees it on return.
    if (terrain) terrain->OwnData(std::move(data));
    return terrain;
}

void InstallTerrains(SceneManager& scene) {
    // Static because the scene is given only its address, which must outlive this call.
    static EditableTerrainFactory factory;
    scene.Seams().SetTerrainFactory(&factory);
}

}  // namespace VokD3D
