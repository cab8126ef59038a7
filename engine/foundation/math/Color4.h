// A floating-point colour, nominally 0..1 per channel.
#pragma once
#include <cstdint>

namespace VokD3D {

class Color4 {
public:
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    Color4() = default;
    constexpr Color4(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}

    bool operator==(const Color4& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4& o) const { return !(*this == o); }

    // In place: each channel moves t of the way to other's.
    Color4& Blend(float t, const Color4& other) {
        r += t * (other.r - r);
        g += t * (other.g - g);
        b += t * (other.b - b);
        a += t * (other.a - a);
        return *this;
    }
    // Each channel limited to 0..1; NaN stays NaN.
    void Clamp();
    // 0xAARRGGBB, each channel ×255 truncated. Channels outside 0..1 saturate
    // (and NaN packs as 0) rather than wrapping into a different colour.
    uint32_t GetAsARGB() const;
};

}  // namespace VokD3D
