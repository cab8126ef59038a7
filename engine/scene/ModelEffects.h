// Model effect scripts: effect files whose numbered records create or
// reconfigure the controllers of an entity, and the special parts (sub-meshes
// named "stream...", "stream_static...", "flash...", "weapon_helper",
// "weapon_rump") that get controllers configured from their names.
// Controllers come from the controller factory of the entity's scene; one
// that already exists for a type is reused and only reconfigured.
//
// Effect files are outside input. Records carry no length, so the loader
// stops at the first record id it does not know and at the first read that
// fails; what earlier records applied stays, and the stop is logged.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/core/EngineString.h"

namespace VokD3D {

class CEffectParamterParser;
class EffectReader;
class Entity;
class ILightMapController;
class SceneManager;

// Installs the loader and the special-part builder into the scene, whose
// entities call them.
void InstallModelEffects(SceneManager& scene);

bool LoadEffectScript(const String& file, Entity* entity, SceneManager* scene, bool flag);

// Records 311 and 1 (particle effects).
bool AddParticleEffect(CEffectParamterParser* parser, Entity* entity);
bool ReuseParticleEffect(CEffectParamterParser* parser, Entity* entity);

bool AddDefaultAfterImage(Entity* entity);
bool AddDefaultRump(Entity* entity);
// pieces: the lower-cased sub-mesh name split at ".", at least two. Each
// answers true when it created the controller.
bool ApplyStreamPart(const std::vector<String>& pieces, Entity* entity, int entry);
bool ApplyWavePart(const std::vector<String>& pieces, Entity* entity);
bool ApplyFlashPart(const std::vector<String>& pieces, Entity* entity);

// The texture frames a light map keeps.
constexpr int kMaxLightMapNames = 256;

// The values of a light-map record (model scripts' record 306, effect
// entities' light-map parts), read whole before any is applied.
struct LightMapRecord {
    float first = 0.0f, second = 0.0f;
    int32_t third = 0;
    float groupA[5] = {0, 0, 0, 0, 0};
    float groupB[4] = {0, 0, 0, 0};
    std::vector<std::array<float, 5>> lights;
    std::vector<std::string> names;
    int32_t a = 0, b = 0, last = 0;
    bool flag = false;
    float rest[4] = {0, 0, 0, 0};
};
// withLeadingInts: the two dropped ints that open the script record.
// False when the record could not be read or asks for too many lights or
// names.
bool ReadLightMapRecord(EffectReader& in, LightMapRecord& out, bool withLeadingInts);
void ApplyLightMapRecord(ILightMapController& c, const LightMapRecord& r);

}  // namespace VokD3D
