/*
 * Reads one effect definition as plain values in a fixed sequence, so the order of the statements
 * is the format, and passes its simulation part on. ReadParticleDefinition fills a
 * ParticleDefinition and gives up when the reader fails or a count is over its limit.
 * ApplyToEmitter then copies the emission, motion and block values into an emitter, while
 * textures, colours and box corners stay in the definition.
 */
#include "engine/scene/ParticleDefinition.h"

#include "engine/scene/EffectReader.h"

namespace VokD3D {

namespace {

// A block in file order: size x, y, z; colour r, g, b; alpha; velocity
// factor; acceleration x, y, z; then the duration when it has one.
ParticleParamBlock ReadBlock(EffectReader& in, bool withDuration) {
    // Without withDuration nothing is read for the duration, so the block takes 11 values instead
    // of 12; the wrong choice would shift the fields after it.
    ParticleParamBlock b;
    b.size = in.Vec3();
    for (int i = 0; i < 4; ++i) b.colour[i] = in.Real();
    b.velocityFactor = in.Real();
    b.acceleration = in.Vec3();
    b.duration = withDuration ? in.Real() : 0.0f;
    return b;
}

}  // namespace

bool ReadParticleDefinition(EffectReader& in, ParticleDefinition& d) {
    d.particleCount = in.Int();
    d.emissionTime = in.Real();
    d.reportWhenDone = in.Int() != 0;
    d.flags = static_cast<uint32_t>(in.Int());
    d.lifetime = in.Real();
    d.rate = in.Real();
    d.coneAngle = in.Real();
    d.initialVelocity = in.Vec3();
    d.billboardWidth = in.Real();
    d.billboardHeight = in.Real();
    d.cornerB = in.Vec3();
    d.cornerA = in.Vec3();
    d.boxMode = in.Int();
    if (d.boxMode > 2) d.boxMode = 2;
    d.startPoint = in.Vec3();
    d.endPoint = in.Vec3();
    d.endPointFlag = in.Int() != 0;
    d.pitchTowardEnd = in.Int() == 1;
    d.orientClones = in.Int() == 1;
    d.follow = in.Int() == 1;
    d.pathSpeed = in.Real();
    d.unrotatedOffsets = in.Int() == 1;
    d.emissionDirection = in.Vec3();
    d.emissionDirection.Normalize();
    d.spinSpeed = in.Real();
    d.startBlock = ReadBlock(in, true);
    d.endBlock = ReadBlock(in, false);
    const int32_t keyCount = in.Int();
    if (!in.Ok()) return false;
    // Checked before a block is read. The reader is failed as well, because SkipParticleSet
    // ignores the return value and looks only at in.Ok().
    if (keyCount > ParticleEmitter::kMaxKeys) {
        in.Fail();
        return false;
    }
    // Without keys the start block must span the whole life: with duration 1, Segment gives factor
    // 0.5 at half the lifetime.
    if (keyCount < 1) d.startBlock.duration = 1.0f;
    d.keys.clear();
    for (int32_t k = 0; k < keyCount && in.Ok(); ++k) d.keys.push_back(ReadBlock(in, true));
    const int32_t textureCount = in.Int();
    if (!in.Ok()) return false;
    if (textureCount > ParticleDefinition::kMaxTextures) {
        in.Fail();
        return false;
    }
    d.textures.clear();
    for (int32_t t = 0; t < textureCount && in.Ok(); ++t) {
        char path[260];
        if (in.Path(path)) d.textures.emplace_back(path);
    }
    d.frameLoopLimit = in.Int();
    for (Color4& c : d.colours) c = in.Colour();
    d.cutDistance = in.Real();
    if (d.cutDistance <= 0.0f) d.cutDistance = 20.0f;
    d.lighting = in.Int();
    d.fogCode = in.Int();
    d.fillCode = in.Int();
    return in.Ok();
}

void ApplyToEmitter(const ParticleDefinition& d, ParticleEmitter& e) {
    e.SetParticleCount(d.particleCount);
    e.m_emissionTime = d.emissionTime;
    e.m_flags = d.flags;
    e.m_lifetime = d.lifetime;
    e.m_rate = d.rate;
    e.m_coneAngle = d.coneAngle;
    e.m_initialVelocity = d.initialVelocity;
    e.m_follow = d.follow;
    e.m_pathSpeed = d.pathSpeed;
    e.m_unrotatedOffsets = d.unrotatedOffsets;
    e.m_emissionDirection = d.emissionDirection;
    e.m_spinSpeed = d.spinSpeed;
    // Must come before the SetKey calls, which ignore an index beyond the current count.
    e.SetKeyCount(static_cast<int>(d.keys.size()));
    e.SetStartBlock(d.startBlock);
    e.SetEndBlock(d.endBlock);
    for (size_t k = 0; k < d.keys.size(); ++k) e.SetKey(static_cast<int>(k), d.keys[k]);
}

}  // namespace VokD3D
