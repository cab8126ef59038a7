// Texture offsets and scales; the engine gives this type no arithmetic.
#pragma once

namespace VokD3D {

class Vector2 {
public:
    float x = 0.0f, y = 0.0f;
    Vector2() = default;
    Vector2(float fx, float fy) : x(fx), y(fy) {}
};

}  // namespace VokD3D
