// What both terrain render objects answer the same way from their grid: the
// ground footprint of a camera's view and the walk of a segment over the
// grid's triangles.
#pragma once
#include "engine/foundation/math/Vector3.h"
#include "engine/terrain/TerrainQuery.h"

namespace VokD3D {

class Camera;

// Four to six ground points of the camera's frustum (y = 0); false without a
// camera.
bool GroundFootprint(Camera* camera, Vector3 (&points)[6], bool& fourOnly);

// The first point where the segment from a to b meets the grid's triangles,
// walked cell by cell from b. A cell whose vertex carries bit 0x40 of the
// view's split flags is cut along its other diagonal, as the height queries
// cut it. False when the walk leaves the grid or passes a without a hit; a
// segment of no length meets nothing.
bool PickGridSegment(const TerrainGridView& g, const Vector3& a, const Vector3& b, Vector3& hit);

}  // namespace VokD3D
