// The camera record the window tests look through: a 45-degree perspective
// eye from 0.5 to its far plane, standing at (0, y, z) and aiming at the
// origin unless the test turns it.
#pragma once
#include "game/data/ResRecords.h"

namespace voktest {

inline VokD3D::SCamera PerspectiveEye(float y, float z, float farPlane = 100.0f) {
    VokD3D::SCamera eye;
    eye.kind = 184;
    eye.farPlane = farPlane;
    eye.nearPlane = 0.5f;
    eye.fov = 45.0f;
    eye.position[1] = y;
    eye.position[2] = z;
    return eye;
}

}  // namespace voktest
