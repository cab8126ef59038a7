// The simulation record of a particle effect: a fixed pool of particle
// slots, the emission parameters, a moving box in which particles appear and
// a chain of parameter blocks along which each particle's acceleration,
// braking, colour and size change over its life. It draws nothing; the
// particle entity feeds it the entity's transform every frame and draws its
// particles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class SceneManager;

// One key of a particle's life.
struct ParticleParamBlock {
    Vector3 acceleration{0, 0, 0};  // added to the velocity per second
    float velocityFactor = 0.0f;    // the velocity grows by velocity x factor per second
    float colour[4] = {1, 1, 1, 1};
    Vector3 size{1, 1, 1};
    // Share of the particle's life (0..1) that the segment starting here lasts.
    float duration = 0.0f;

    void Set(const float values[12]);
};

struct Particle {
    Vector3 origin{0, 0, 0};  // drawn at origin + offset
    Vector3 offset{0, 0, 0};
    Vector3 previousOffset{0, 0, 0};
    Vector3 velocity{0, 0, 0};
    Vector3 spawnAngles{0, 0, 0};
    Quaternion orientation{0, 0, 0, 1};
    // New records read as the default block (white, size 1): billboards read
    // the colour and clones the size even when the emitter animates neither.
    float colour[4] = {1, 1, 1, 1};
    Vector3 size{1, 1, 1};
    float spin = 0.0f;  // degrees
    float unused = 0.0f;
    float age = 0.0f;  // seconds
    bool alive = false;
};

enum EParticleFlags : uint32_t {
    PARTICLE_MOTION = 1,
    PARTICLE_SIZE = 2,
    PARTICLE_COLOUR = 4,
    PARTICLE_SPIN = 8,
};

class ParticleEmitter {
public:
    // A definition from a file asks for its own slot count: beyond this it is
    // cut (the billboard geometry holds 6 vertices per slot in 16-bit counts).
    static constexpr int kMaxParticles = 4096;
    static constexpr int kMaxKeys = 256;

    explicit ParticleEmitter(SceneManager* scene);
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // Slots exist only when the emitter belongs to a scene; every slot dead.
    void SetParticleCount(int count);
    int GetParticleCount() const { return static_cast<int>(m_particles.size()); }
    void SetKeyCount(int count);
    int GetKeyCount() const { return static_cast<int>(m_keys.size()); }
    void SetKey(int i, const ParticleParamBlock& block);
    void SetStartBlock(const ParticleParamBlock& block) { m_start = block; }
    void SetEndBlock(const ParticleParamBlock& block) { m_end = block; }
    const ParticleParamBlock& GetStartBlock() const { return m_start; }
    const ParticleParamBlock& GetEndBlock() const { return m_end; }
    const ParticleParamBlock* GetKey(int i) const {
        return i >= 0 && i < GetKeyCount() ? &m_keys[static_cast<size_t>(i)] : nullptr;
    }

    void SetLastBox(const Vector3& a, const Vector3& b);
    // Also aims the path from the last box's centre to this box's centre.
    void SetBox(const Vector3& a, const Vector3& b);
    void SetTransform(const Matrix4& m) { m_transform = m; }
    void SetSpawn(const Vector3& angles, const Quaternion& rotation) {
        m_spawnAngles = angles;
        m_spawnRotation = rotation;
    }

    // Every slot dead, emission restarted, the first particle due at the
    // first update.
    void Reset();
    Particle* GetParticle(int i);
    const Particle* GetParticle(int i) const;
    // The simulation step; the number of slots spawned or updated in it.
    int Update(float dt);
    // Same parameters without the keys and the unrotated-offsets flag: a
    // clone interpolates straight from the start block to the end block.
    ParticleEmitter* Clone() const;

    // ---- parameters ---------------------------------------------------------------
    uint32_t m_flags = 0;
    float m_lifetime = 0.0f;
    float m_emissionTime = 0.0f;  // 0 or less: unlimited
    float m_elapsed = 0.0f;
    bool m_stopped = false;
    Vector3 m_initialVelocity{0, 0, 0};
    float m_coneAngle = 0.0f;  // degrees
    float m_rate = 0.0f;       // particles per second
    float m_pathSpeed = 0.0f;
    float m_accumulator = 0.0f;
    Vector3 m_endPoint{0, 0, 0};
    Vector3 m_emissionDirection{0, 0, 0};
    float m_spinSpeed = 0.0f;  // degrees per second
    bool m_unrotatedOffsets = false;
    bool m_follow = false;
    bool m_orientToVelocity = false;
    int32_t m_displayMode = 0;

    const Vector3& GetLastBoxMin() const { return m_lastBox[0]; }
    const Vector3& GetLastBoxMax() const { return m_lastBox[1]; }
    const Vector3& GetBoxMin() const { return m_box[0]; }
    const Vector3& GetBoxMax() const { return m_box[1]; }
    const Vector3& GetCurrentBoxMin() const { return m_current[0]; }
    const Vector3& GetCurrentBoxMax() const { return m_current[1]; }
    const Vector3& GetPathDirection() const { return m_pathDirection; }
    float GetPathLength() const { return m_pathLength; }
    float GetTravelled() const { return m_travelled; }
    SceneManager* GetSceneManager() const { return m_scene; }

private:
    void Spawn(Particle& p);
    // Picks the two blocks around life fraction f and the factor between.
    void Segment(float f, const ParticleParamBlock*& from, const ParticleParamBlock*& to, float& factor) const;
    void AimPath();

    ParticleParamBlock m_start;
    ParticleParamBlock m_end;
    std::vector<ParticleParamBlock> m_keys;
    Vector3 m_lastBox[2] = {{0, 0, 0}, {0, 0, 0}};
    Vector3 m_box[2] = {{0, 0, 0}, {0, 0, 0}};
    Vector3 m_pathDirection{0, 0, 0};
    float m_pathLength = 0.0f;
    float m_travelled = 0.0f;
    Vector3 m_current[2] = {{0, 0, 0}, {0, 0, 0}};
    std::vector<Particle> m_particles;
    Matrix4 m_transform = Matrix4::IDENTITY;
    SceneManager* m_scene;
    Vector3 m_spawnAngles{0, 0, 0};
    Quaternion m_spawnRotation{0, 0, 0, 1};
};

}  // namespace VokD3D
