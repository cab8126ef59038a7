#pragma once

namespace VokD3D {

class Vector3 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vector3() = default;
    Vector3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
};

}  // namespace VokD3D
