/*
 * Fills a resource manager with the asset kinds first and the terrain kinds after them.
 */
#include "engine/root/EngineResources.h"

#include "engine/foundation/assets/AssetKinds.h"
#include "engine/terrain/TerrainData.h"

namespace VokD3D {

void RegisterEngineResourceKinds(ResourceManager& manager) {
    RegisterAssetResourceKinds(manager);
    RegisterTerrainResourceKinds(manager);
}

}  // namespace VokD3D
