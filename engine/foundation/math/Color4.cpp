#include "engine/foundation/math/Color4.h"

namespace VokD3D {

namespace {

// ×255 truncated toward zero. Out-of-range channels saturate: wrapping the low
// 8 bits would turn an over-bright 1.5 into a dim 126, and converting a huge
// float to an integer is undefined.
uint32_t PackChannel(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return static_cast<uint32_t>(v * 255.0f) & 0xFFu;
}

float ClampChannel(float v) {
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

}  // namespace

void Color4::Clamp() {
    r = ClampChannel(r);
    g = ClampChannel(g);
    b = ClampChannel(b);
    a = ClampChannel(a);
}

uint32_t Color4::GetAsARGB() const {
    return PackChannel(a) << 24 | PackChannel(r) << 16 | PackChannel(g) << 8 | PackChannel(b);
}

}  // namespace VokD3D
