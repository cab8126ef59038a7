/*
 * Holds one process-wide factory pointer, null until set; setting hands back the previous one and
 * deletes nothing.
 */
#include "engine/scene/TerrainSeam.h"

namespace VokD3D {

namespace {
ITerrainFactory* g_terrainFactory = nullptr;
}

ITerrainFactory* SetTerrainFactory(ITerrainFactory* factory) {
    ITerrainFactory* old = g_terrainFactory;
    g_terrainFactory = factory;
    return old;
}

ITerrainFactory* GetTerrainFactory() { return g_terrainFactory; }

}  // namespace VokD3D
