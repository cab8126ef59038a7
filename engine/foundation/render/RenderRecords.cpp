/*
 * Sets up and copies the record that describes how a surface is shaded, sharing its textures by
 * plain pointer.
 */
#include "engine/foundation/render/RenderRecords.h"

#include <cstring>

namespace VokD3D {

Material::Material() {
    // Not numbers on purpose: nothing may read them before the flag is set.
    std::memset(static_cast<void*>(textureMatrix), 0xFF, sizeof(textureMatrix));
}

Material& Material::operator=(const Material& other) {
    if (this == &other) return *this;
    // The defaulted copy constructor also takes over id and state12, so Material b(a) and a later
    // b = a do not give the same result.
    type = other.type;
    ambient = other.ambient;
    diffuse = other.diffuse;
    emissive = other.emissive;
    specular = other.specular;
    power = other.power;
    mixColour = other.mixColour;
    fillMode = other.fillMode;
    shadeMode = other.shadeMode;
    lighting = other.lighting;
    fog = other.fog;
    depthTest = other.depthTest;
    depthWrite = other.depthWrite;
    cullMode = other.cullMode;
    bilinearFilter = other.bilinearFilter;
    trilinearFilter = other.trilinearFilter;
    state10 = other.state10;
    state11 = other.state11;
    textureMatrixOn = other.textureMatrixOn;
    for (int i = 0; i < 3; ++i) {
        // Whatever the target pointed at before is overwritten without a release, so its owner
        // must have let go of it first.
        textures[i] = other.textures[i];
        textureHandles[i] = other.textureHandles[i];
        textureMatrix[i] = other.textureMatrix[i];
    }
    return *this;
}

}  // namespace VokD3D
