#include "engine/scene/TerrainSeam.h"

#include <new>

namespace VokD3D {

namespace {
ITerrainFactory* g_terrainFactory = nullptr;
}

ITerrainFactory* SetTerrainFactory(ITerrainFactory* factory) {
    ITerrainFactory* old = g_terrainFactory;
    g_terrainFactory = factory;
    return old;
}

ITerrainFactory* GetTerrainFactory() { return g_terrainFactory; }

void EnvironmentLight::Lerp(float t, const EnvironmentLight& other) {
    for (int i = 0; i < kFloats; ++i) v[i] += t * (other.v[i] - v[i]);
}

SEnvironmentState& SEnvironmentState::operator=(const SEnvironmentState& other) {
    if (this == &other) return *this;
    for (int i = 0; i < 4; ++i) ambient[i] = other.ambient[i];
    if (lightCount != other.lightCount || (!lights && other.lightCount)) {
        delete[] lights;
        lights = nullptr;
        lightCount = 0;
        if (other.lightCount) {
            lights = new (std::nothrow) EnvironmentLight[other.lightCount];
            if (lights) lightCount = other.lightCount;
        }
    }
    for (int i = 0; i < lightCount; ++i) lights[i] = other.lights[i];
    fogMode = other.fogMode;
    for (int i = 0; i < 4; ++i) fogColour[i] = other.fogColour[i];
    fogDensity = other.fogDensity;
    fogStart = other.fogStart;
    fogEnd = other.fogEnd;
    for (int i = 0; i < kExtraFloats; ++i) extra[i] = other.extra[i];
    return *this;
}

SEnvironmentState::~SEnvironmentState() {
    delete[] lights;
    lights = nullptr;
}

void SEnvironmentState::Lerp(float t, const SEnvironmentState& other) {
    auto mix = [t](float& a, float b) { a += t * (b - a); };
    for (int i = 0; i < 4; ++i) mix(ambient[i], other.ambient[i]);
    if (lightCount == other.lightCount && lightCount && lights && other.lights)
        for (int i = 0; i < lightCount; ++i) lights[i].Lerp(t, other.lights[i]);
    for (int i = 0; i < 4; ++i) mix(fogColour[i], other.fogColour[i]);
    mix(fogDensity, other.fogDensity);
    mix(fogStart, other.fogStart);
    mix(fogEnd, other.fogEnd);
    for (int i = 0; i < kExtraFloats; ++i) mix(extra[i], other.extra[i]);
}

}  // namespace VokD3D
