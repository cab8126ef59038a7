#include "engine/controllers/IController.h"

#include <cstring>

namespace VokD3D {

namespace {

struct SLookupName {
    const char* name;
    unsigned type;
};

// In the order effect definitions are matched against; a name appears once,
// so the order only matters for reading.
constexpr SLookupName kLookupNames[] = {
    {"Material", CONTROLLER_MATERIAL},
    {"Wave", CONTROLLER_WAVE},
    {"TextureAnimation", CONTROLLER_TEXTURE_ANIMATION},
    {"LightMap", CONTROLLER_LIGHT_MAP},
    {"Skeleton", CONTROLLER_SKELETON_ANIMATION},
    {"Flash", CONTROLLER_FLASH},
    {"Particle", CONTROLLER_NAMED_PARTICLE},
    {"Camera", CONTROLLER_CAMERA},
    {"AutoTransparent", CONTROLLER_AUTO_TRANSPARENT},
    {"AfterImage", CONTROLLER_AFTER_IMAGE},
    {"Weapon_Rump", CONTROLLER_RUMP},
    {"AnimationEff", CONTROLLER_ANIMATION_EFFECT},
    {"ParticleEff", CONTROLLER_PARTICLE},
    {"Shadow", CONTROLLER_SHADOW},
    {"Motion", CONTROLLER_MOTION},
    {"WeaponEff", CONTROLLER_WEAPON_EFFECT},
    {"PointLight", CONTROLLER_POINT_LIGHT},
    {"Fur", CONTROLLER_FUR},
    {"OutLine", CONTROLLER_OUTLINE},
    {"VertexAnimation", CONTROLLER_VERTEX_ANIMATION},
    {"Custom", CONTROLLER_CUSTOM},
    {"ModelOutLine", CONTROLLER_MODEL_OUTLINE},
};

}  // namespace

unsigned GetControllerTypeByName(const char* name) {
    // Whole-text byte equality: a double-byte character can only match
    // itself, so no lead byte is taken for an ASCII one.
    if (!name || !*name) return CONTROLLER_NONE;
    for (const SLookupName& entry : kLookupNames)
        if (std::strcmp(name, entry.name) == 0) return entry.type;
    return CONTROLLER_NONE;
}

const char* GetControllerLookupName(unsigned type) {
    for (const SLookupName& entry : kLookupNames)
        if (entry.type == type) return entry.name;
    return nullptr;
}

}  // namespace VokD3D
