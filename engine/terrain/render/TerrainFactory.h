// The terrain factory the engine installs into its scene: editable terrains
// from TER data of the terrain pool, read-only terrains from CMP data of the
// clay-terrain pool, and new editable terrains.
#pragma once
#include "engine/scene/TerrainSeam.h"

namespace VokD3D {

class SceneManager;

class EditableTerrainFactory : public ITerrainFactory {
public:
    // The editable kind over the terrain pool's data of fileName, the
    // read-only kind over the clay-terrain pool's.
    ITerrain* CreateTerrain(SceneManager* scene, ETerrainKind kind, const String& name, const String& fileName,
                            unsigned long flags) override;
    ITerrain* CreateNewTerrain(SceneManager* scene, const String& name, const STerrainNewValues& values) override;
};

// Makes the scene's terrains through the factory above (stateless, shared).
void InstallTerrains(SceneManager& scene);

}  // namespace VokD3D
