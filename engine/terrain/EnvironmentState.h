// A terrain's stored lighting presets: ambient light, fog, scene lights and
// the colours of the terrain's layer materials. Every terrain file carries 1
// to 19 of them; the scene applies one, or a blend of two.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/math/Color4.h"

namespace VokD3D {

class ByteCursor;
class ByteWriter;

// One light of a preset: 29 floats on file and in memory.
struct EnvironmentLight {
    // w = 0: a directional light and x, y, z its direction; otherwise a point
    // light at x, y, z.
    float position[4] = {0, 0, 0, 0};
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float further[5] = {0, 0, 0, 0, 0};  // carried along, never applied
    // Point lights only (a directional light keeps zeros here).
    float spotDirection[3] = {0, 0, 0};
    float range = 0;
    float furtherPoint = 0;            // carried along
    float attenuation[3] = {0, 0, 0};  // constant, linear, quadratic

    static constexpr int kFloatCount = 29;
    bool IsDirectional() const { return position[3] == 0.0f; }
    // The 29 floats in file order, for copying and blending.
    void ToFloats(float out[kFloatCount]) const;
    void FromFloats(const float in[kFloatCount]);
    bool operator==(const EnvironmentLight& other) const;
};

struct SEnvironmentState {
    Color4 ambient{0, 0, 0, 0};
    // At most 255 lights (the file counts them in one byte). A copy owns its
    // own lights.
    std::vector<EnvironmentLight> lights;
    int32_t fogMode = 0;
    Color4 fogColour{1, 1, 1, 1};  // also the scene's clear colour
    float fogDensity = 0.1f;
    float fogStart = 10.0f;
    float fogEnd = 20.0f;  // also the far distance of the terrain render objects
    // The terrain layer materials take these.
    Color4 materialAmbient{0, 0, 1, 1};
    Color4 materialDiffuse{0, 0, 1, 1};
    Color4 materialSpecular{0, 0, 0, 0};
    Color4 materialEmissive{0, 0, 0, 0};
    float materialShininess = 0;
    float lastValue = 1.0f;  // carried along, never applied

    static constexpr size_t kMaxLights = 255;
    uint8_t LightCount() const { return static_cast<uint8_t>(lights.size()); }
    bool operator==(const SEnvironmentState& other) const;
};

// The preset a new terrain gets: a blue ambient, one white-ish directional
// light, linear fog from 50 to 100.
SEnvironmentState NewTerrainEnvironmentState();

// Every float of a and b mixed as a + t (b - a): ambient, fog colour,
// density, start and end, the material colours and shininess, the last
// value, and the lights field by field when both have the same non-zero
// count (else a's lights). The fog mode is a's.
SEnvironmentState BlendEnvironmentStates(const SEnvironmentState& a, const SEnvironmentState& b, float t);

// The file form (TER, and CMP from version 6). Without the material part
// (CMP versions 3 to 5) the reader stops after the fog density and leaves the
// material fields as they were. False when the data ends early; the state is
// then unchanged.
bool ReadEnvironmentState(ByteCursor& in, SEnvironmentState& state, bool withMaterial);
void WriteEnvironmentState(ByteWriter& out, const SEnvironmentState& state);

// Bytes one light takes in the file: 84 directional, 116 point.
size_t EnvironmentLightFileSize(const EnvironmentLight& light);

}  // namespace VokD3D
