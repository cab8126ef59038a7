#pragma once

namespace VokD3D {

class Color4 {
public:
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    Color4() = default;
    Color4(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}
};

}  // namespace VokD3D
