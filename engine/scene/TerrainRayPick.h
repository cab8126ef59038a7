// A ray against the triangles of a terrain's grid, walked cell by cell from
// its origin: the scene's terrain pick and the terrains' segment picks share
// it, so a terrain answers a segment exactly as the cursor pick sees it.
#pragma once
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class ITerrain;
class ITerrainData;

enum ETerrainRayHit {
    TERRAIN_RAY_MISS = 0,
    TERRAIN_RAY_HIT = 1,
    // A hit in the border cells that editable terrains keep round the
    // playable ground.
    TERRAIN_RAY_BORDER = 2,
};

// The first point where the ray from origin meets the terrain's surface
// (seen from above), with the cell it lies in. A limit above 0 ends the ray
// that far along a unit direction; 0 lets it run across the grid. The
// outputs are written on a hit (also a border hit) and left alone
// otherwise.
ETerrainRayHit PickTerrainGrid(ITerrain& terrain, ITerrainData& data, Vector3 origin, Vector3 direction, float limit,
                               int& column, int& row, Vector3& hit);

}  // namespace VokD3D
