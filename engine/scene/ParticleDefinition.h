// One particle effect as an effect file defines it: the emitter's
// parameters, its key blocks, the drawing parameters of the particle entity
// and its material words. Reading is separate from building so that a
// record that must be skipped is still read to its end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/math/Color4.h"
#include "engine/scene/ParticleEmitter.h"

namespace VokD3D {

class EffectReader;

struct ParticleDefinition {
    static constexpr int kMaxTextures = 256;

    int32_t particleCount = 0;
    float emissionTime = 0.0f;
    bool reportWhenDone = false;
    uint32_t flags = 0;
    float lifetime = 0.0f;
    float rate = 0.0f;
    float coneAngle = 0.0f;
    Vector3 initialVelocity{0, 0, 0};
    float billboardWidth = 0.2f, billboardHeight = 0.2f;
    Vector3 cornerA{0, 0, 0}, cornerB{0, 0, 0};
    int32_t boxMode = 0;
    Vector3 startPoint{0, 0, 0}, endPoint{0, 0, 0};
    bool endPointFlag = false;
    bool pitchTowardEnd = false;
    bool orientClones = false;
    bool follow = false;
    float pathSpeed = 0.0f;
    bool unrotatedOffsets = false;
    Vector3 emissionDirection{0, 0, 0};
    float spinSpeed = 0.0f;
    ParticleParamBlock startBlock;
    ParticleParamBlock endBlock;
    std::vector<ParticleParamBlock> keys;
    std::vector<std::string> textures;
    int32_t frameLoopLimit = -1;
    Color4 colours[4];  // ambient, diffuse, (unused), emissive
    float cutDistance = 20.0f;
    int32_t lighting = 0;
    int32_t fogCode = 0;
    int32_t fillCode = 0;
};

// Reads one definition at the reader's cursor. False (the reader failed)
// when the stream ends or holds more than it may (a key or texture count
// beyond the limits): the definition is then partial and must not be built.
bool ReadParticleDefinition(EffectReader& in, ParticleDefinition& out);

// Fills an emitter's parameters from a definition (slots, rates, blocks,
// keys, path speed, flags).
void ApplyToEmitter(const ParticleDefinition& def, ParticleEmitter& emitter);

}  // namespace VokD3D
