/*
 * Turns environment states into bytes and back, compares them, blends two of them and supplies the
 * values a new terrain starts with. A light passes through one flat array of floats, made by
 * ToFloats and undone by FromFloats, so reading, writing, comparing and blending share a single
 * field order. Reading and writing split that array after the first 21 floats, and the light's
 * fourth position float decides whether the rest is on file. The reader and the writer must keep
 * the same sequence of fields.
 */
#include "engine/terrain/EnvironmentState.h"

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"

namespace VokD3D {

namespace {

// The floats of one light that every light stores, and those only a point
// light stores.
constexpr int kCommonFloats = 21;

// Stops at the first float that cannot be read, leaving the earlier ones already stored in out, so
// callers read into local arrays and copy only after success.
bool ReadFloats(ByteCursor& in, float* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!in.ReadF32(out[i])) return false;
    return true;
}

bool ReadColour(ByteCursor& in, Color4& c) {
    float v[4];
    if (!ReadFloats(in, v, 4)) return false;
    c = Color4(v[0], v[1], v[2], v[3]);
    return true;
}

void WriteColour(ByteWriter& out, const Color4& c) {
    out.F32(c.r);
    out.F32(c.g);
    out.F32(c.b);
    out.F32(c.a);
}

Color4 Mix(const Color4& a, const Color4& b, float t) {
    Color4 c = a;
    c.Blend(t, b);
    return c;
}

// With a = 50, b = 100 and t = 0.25 this gives 62.5. t is not clamped, so a value outside 0 to 1
// goes beyond a or b.
float Mix(float a, float b, float t) { return a + t * (b - a); }

}  // namespace

// The order is part of the file format. Position comes first, so element 3 is its w, and the 21
// floats up to the end of further precede the 8 that only a point light stores. A field moved here
// must move in FromFloats too.
void EnvironmentLight::ToFloats(float out[kFloatCount]) const {
    float* p = out;
    for (float v : position) *p++ = v;
    for (float v : ambient) *p++ = v;
    for (float v : diffuse) *p++ = v;
    for (float v : specular) *p++ = v;
    for (float v : further) *p++ = v;
    for (float v : spotDirection) *p++ = v;
    *p++ = range;
    *p++ = furtherPoint;
    for (float v : attenuation) *p++ = v;
}

void EnvironmentLight::FromFloats(const float in[kFloatCount]) {
    const float* p = in;
    for (float& v : position) v = *p++;
    for (float& v : ambient) v = *p++;
    for (float& v : diffuse) v = *p++;
    for (float& v : specular) v = *p++;
    for (float& v : further) v = *p++;
    for (float& v : spotDirection) v = *p++;
    range = *p++;
    furtherPoint = *p++;
    for (float& v : attenuation) v = *p++;
}

// An exact comparison with no tolerance: 0 and -0 count as equal, and a light holding a NaN
// differs even from itself.
bool EnvironmentLight::operator==(const EnvironmentLight& other) const {
    float a[kFloatCount], b[kFloatCount];
    ToFloats(a);
    other.ToFloats(b);
    for (int i = 0; i < kFloatCount; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool SEnvironmentState::operator==(const SEnvironmentState& o) const {
    return ambient == o.ambient && lights == o.lights && fogMode == o.fogMode && fogColour == o.fogColour &&
           fogDensity == o.fogDensity && fogStart == o.fogStart && fogEnd == o.fogEnd &&
           materialAmbient == o.materialAmbient && materialDiffuse == o.materialDiffuse &&
           materialSpecular == o.materialSpecular && materialEmissive == o.materialEmissive &&
           materialShininess == o.materialShininess && lastValue == o.lastValue;
}

SEnvironmentState NewTerrainEnvironmentState() {
    SEnvironmentState s;
    s.ambient = Color4(0.05f, 0.01f, 0.7f, 1.0f);
    EnvironmentLight light;
    light.position[0] = light.position[1] = light.position[2] = 1.0f;
    const float ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f}, diffuse[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        light.ambient[i] = ambient[i];
        light.diffuse[i] = diffuse[i];
        light.specular[i] = ambient[i];
    }
    // The fourth position float is left at 0, which makes this light directional.
    light.further[0] = 0.2f;
    light.spotDirection[1] = -1.0f;
    s.lights.push_back(light);
    s.fogMode = 1;
    s.fogColour = Color4(1, 1, 1, 1);
    s.fogStart = 50.0f;
    s.fogEnd = 100.0f;
    s.fogDensity = 0.1f;
    s.materialAmbient = Color4(0.2f, 0.2f, 0.3f, 1.0f);
    s.materialDiffuse = Color4(0.1f, 0.8f, 0.6f, 1.0f);
    s.materialSpecular = Color4(0, 0, 0, 1);
    s.materialEmissive = Color4(0, 0, 0, 1);
    s.materialShininess = 0;
    s.lastValue = 1.0f;
    return s;
}

SEnvironmentState BlendEnvironmentStates(const SEnvironmentState& a, const SEnvironmentState& b, float t) {
    SEnvironmentState r = a;
    r.ambient = Mix(a.ambient, b.ambient, t);
    r.fogColour = Mix(a.fogColour, b.fogColour, t);
    r.fogDensity = Mix(a.fogDensity, b.fogDensity, t);
    r.fogStart = Mix(a.fogStart, b.fogStart, t);
    r.fogEnd = Mix(a.fogEnd, b.fogEnd, t);
    r.materialAmbient = Mix(a.materialAmbient, b.materialAmbient, t);
    r.materialDiffuse = Mix(a.materialDiffuse, b.materialDiffuse, t);
    r.materialSpecular = Mix(a.materialSpecular, b.materialSpecular, t);
    r.materialEmissive = Mix(a.materialEmissive, b.materialEmissive, t);
    r.materialShininess = Mix(a.materialShininess, b.materialShininess, t);
    r.lastValue = Mix(a.lastValue, b.lastValue, t);
    // Lights are paired by index. With unequal counts there is no partner for some of them, so r
    // keeps the lights it copied from a.
    if (!a.lights.empty() && a.lights.size() == b.lights.size()) {
        for (size_t i = 0; i < a.lights.size(); ++i) {
            float fa[EnvironmentLight::kFloatCount], fb[EnvironmentLight::kFloatCount];
            a.lights[i].ToFloats(fa);
            b.lights[i].ToFloats(fb);
            // The w of the position is mixed like the rest: a directional light (0) and a point
            // light (1) at t = 0.5 give w = 0.5, which counts as a point light.
            for (int k = 0; k < EnvironmentLight::kFloatCount; ++k) fa[k] = Mix(fa[k], fb[k], t);
            r.lights[i].FromFloats(fa);
        }
    }
    return r;
}

// The choice between 21 and 29 floats must match the one made in ReadEnvironmentState and
// WriteEnvironmentState.
size_t EnvironmentLightFileSize(const EnvironmentLight& light) {
    return 4 * (light.IsDirectional() ? kCommonFloats : EnvironmentLight::kFloatCount);
}

bool ReadEnvironmentState(ByteCursor& in, SEnvironmentState& state, bool withMaterial) {
    // All reading goes into a copy, so a failure halfway leaves the caller's state alone, and
    // material fields that are not read keep their values.
    SEnvironmentState s = state;
    uint8_t count = 0;
    if (!ReadColour(in, s.ambient) || !in.ReadU8(count)) return false;
    // Each light takes at least 84 bytes: refuse a count the data cannot hold
    // before making room for it.
    if (!in.Holds(count, 4 * kCommonFloats)) return false;
    s.lights.assign(count, EnvironmentLight());
    for (EnvironmentLight& light : s.lights) {
        // Zeroed for each light, so the last 8 floats of a directional light are 0 and not
        // leftovers.
        float v[EnvironmentLight::kFloatCount] = {};
        if (!ReadFloats(in, v, kCommonFloats)) return false;
        // v[3] is the position's w, already read among the common floats; any value but zero means
        // 8 more floats follow.
        if (v[3] != 0.0f && !ReadFloats(in, v + kCommonFloats, EnvironmentLight::kFloatCount - kCommonFloats))
            return false;
        light.FromFloats(v);
    }
    if (!in.ReadI32(s.fogMode) || !ReadColour(in, s.fogColour) || !in.ReadF32(s.fogStart) || !in.ReadF32(s.fogEnd) ||
        !in.ReadF32(s.fogDensity))
        return false;
    if (withMaterial) {
        if (!ReadColour(in, s.materialAmbient) || !ReadColour(in, s.materialDiffuse) ||
            !ReadColour(in, s.materialSpecular) || !ReadColour(in, s.materialEmissive) ||
            !in.ReadF32(s.materialShininess) || !in.ReadF32(s.lastValue))
            return false;
    }
    state = std::move(s);
    return true;
}

void WriteEnvironmentState(ByteWriter& out, const SEnvironmentState& state) {
    WriteColour(out, state.ambient);
    // Capped before the cast to one byte: 300 lights would otherwise be counted as 44 while 300
    // followed, and the reader would lose its place.
    size_t count =
        state.lights.size() < SEnvironmentState::kMaxLights ? state.lights.size() : SEnvironmentState::kMaxLights;
    out.U8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        float v[EnvironmentLight::kFloatCount];
        state.lights[i].ToFloats(v);
        out.F32s(v, state.lights[i].IsDirectional() ? kCommonFloats : EnvironmentLight::kFloatCount);
    }
    out.I32(state.fogMode);
    WriteColour(out, state.fogColour);
    out.F32(state.fogStart);
    out.F32(state.fogEnd);
    out.F32(state.fogDensity);
    // The material part is written every time, so these bytes must be read back with withMaterial
    // set.
    WriteColour(out, state.materialAmbient);
    WriteColour(out, state.materialDiffuse);
    WriteColour(out, state.materialSpecular);
    WriteColour(out, state.materialEmissive);
    out.F32(state.materialShininess);
    out.F32(state.lastValue);
}

}  // namespace VokD3D
