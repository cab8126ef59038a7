/*
 * Simulates a fixed pool of particles that are born in a box, which may itself travel from the
 * last box to the target box. Parameters, boxes and transform are set first; Reset then empties
 * the pool and primes the emission clock, and Update does the rest. Each Update moves the box,
 * spends the time saved up on births in dead slots, and ages, blends and moves the live particles.
 * Segment picks the two blocks a particle blends between from the fraction of its life that has
 * passed.
 */
#include "engine/scene/ParticleEmitter.h"

#include <algorithm>

#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"

namespace VokD3D {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

// A duration below 0 has no meaning in a definition; it counts as 0.
float Span(float duration) { return duration > 0.0f ? duration : 0.0f; }

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return Vector3(Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t));
}

Vector3 Centre(const Vector3 box[2]) { return box[0].MidPoint(box[1]); }

}  // namespace

// Expects acceleration first and size near the end, which is not the block order of an effect
// file.
void ParticleParamBlock::Set(const float v[12]) {
    acceleration = Vector3(v[0], v[1], v[2]);
    velocityFactor = v[3];
    for (int i = 0; i < 4; ++i) colour[i] = v[4 + i];
    size = Vector3(v[8], v[9], v[10]);
    duration = v[11];
}

ParticleEmitter::ParticleEmitter(SceneManager* scene) : m_scene(scene) {}

// Replaces the whole pool, so live particles are lost and pointers from GetParticle no longer
// hold. Without a scene the pool stays empty and nothing can be born.
void ParticleEmitter::SetParticleCount(int count) {
    m_particles.clear();
    if (!m_scene || count <= 0) return;
    m_particles.assign(static_cast<size_t>(std::min(count, kMaxParticles)), Particle{});
}

void ParticleEmitter::SetKeyCount(int count) {
    m_keys.assign(static_cast<size_t>(std::clamp(count, 0, kMaxKeys)), ParticleParamBlock{});
}

void ParticleEmitter::SetKey(int i, const ParticleParamBlock& block) {
    if (i >= 0 && i < GetKeyCount()) m_keys[static_cast<size_t>(i)] = block;
}

void ParticleEmitter::SetLastBox(const Vector3& a, const Vector3& b) {
    m_lastBox[0] = a;
    m_lastBox[1] = b;
}

// Only this setter aims the path again, so the last box has to be set before it.
void ParticleEmitter::SetBox(const Vector3& a, const Vector3& b) {
    m_box[0] = a;
    m_box[1] = b;
    AimPath();
}

// The length is taken first because Normalize changes d in place. Centres at (0,0,0) and (0,0,10)
// give a length of 10; a length of 0 makes Update keep the box at the last box.
void ParticleEmitter::AimPath() {
    Vector3 d = Centre(m_box) - Centre(m_lastBox);
    m_pathLength = d.Length();
    m_pathDirection = d.Normalize();
}

void ParticleEmitter::Reset() {
    for (Particle& p : m_particles) p.alive = false;
    m_elapsed = 0.0f;
    m_stopped = false;
    m_travelled = 0.0f;
    // One full interval is credited in advance, so the first step with a positive dt can spawn at
    // once. This reads the rate, which therefore has to be set before Reset.
    m_accumulator = m_rate > 0.0f ? 1.0f / m_rate : 0.0f;
}

Particle* ParticleEmitter::GetParticle(int i) {
    return i >= 0 && i < GetParticleCount() ? &m_particles[static_cast<size_t>(i)] : nullptr;
}

const Particle* ParticleEmitter::GetParticle(int i) const {
    return i >= 0 && i < GetParticleCount() ? &m_particles[static_cast<size_t>(i)] : nullptr;
}

// Relies on m_current, which Update sets before it calls this.
void ParticleEmitter::Spawn(Particle& p) {
    p = Particle{};
    Vector3 offset(Math::Random(m_current[0].x, m_current[1].x), Math::Random(m_current[0].y, m_current[1].y),
                   Math::Random(m_current[0].z, m_current[1].z));
    if (!m_unrotatedOffsets) {
        p.spawnAngles = m_spawnAngles;
        offset = m_spawnRotation * offset;
    }
    p.offset = offset;
    p.previousOffset = offset;
    if (m_flags & PARTICLE_MOTION) {
        Vector3 velocity = m_initialVelocity;
        // The axis is the initial velocity scaled per component by a random
        // factor and is used as it comes: effects were tuned with it so.
        const Vector3 axis(m_initialVelocity.x * Math::Random(-1.0f, 1.0f),
                           m_initialVelocity.y * Math::Random(-1.0f, 1.0f),
                           m_initialVelocity.z * Math::Random(-1.0f, 1.0f));
        Matrix3 turn;
        turn.FromAxisAngle(axis, Math::Random(m_coneAngle * 3.1415927f / 180.0f));
        velocity *= turn;
        p.velocity = velocity;
    }
    if (m_flags & PARTICLE_COLOUR)
        for (int i = 0; i < 4; ++i) p.colour[i] = m_start.colour[i];
    if (m_flags & PARTICLE_SIZE) p.size = m_start.size;
    p.origin = m_transform.getTrans();
    // A particle that does not follow gets its offset and velocity turned by the emitter's
    // rotation once, at birth, so later turns of the emitter leave it alone. A following one keeps
    // them unturned.
    if (!m_follow) {
        Matrix3 rotation;
        m_transform.extract3x3Matrix(rotation);
        p.offset = rotation * p.offset;
        p.previousOffset = p.offset;
        p.velocity = rotation * p.velocity;
    }
    // Comes after the turn above so that it sees the final velocity; a zero velocity has no
    // direction to face.
    if (m_orientToVelocity && !p.velocity.IsZero()) p.orientation = Vector3(0, 0, 1).GetRotationTo(p.velocity);
    p.spin = 0.0f;
    // A random starting age spreads the deaths out and lets a particle begin partway through its
    // blocks: with lifetime 4 and age 3 it starts at f = 0.75 and has 1 left.
    p.age = Math::Random(0.0f, m_lifetime);
    p.alive = true;
}

// Durations are fractions of the lifetime, laid end to end. With a start span of 0.2 and keys of
// 0.3 and 0.4, f = 0.35 lies halfway through the first key, giving first key to second key at
// factor 0.5; f = 0.95 is past 0.9 and holds the end block.
void ParticleEmitter::Segment(float f, const ParticleParamBlock*& from, const ParticleParamBlock*& to,
                              float& factor) const {
    const float startSpan = Span(m_start.duration);
    if (m_keys.empty() || f <= startSpan) {
        from = &m_start;
        to = m_keys.empty() ? &m_end : &m_keys.front();
        // Without keys a life beyond the start span holds the end block.
        factor = startSpan > 0.0f ? std::min(f / startSpan, 1.0f) : 1.0f;
        return;
    }
    float t = startSpan;
    for (size_t j = 0; j < m_keys.size(); ++j) {
        const float span = Span(m_keys[j].duration);
        if (t + span >= f) {
            from = &m_keys[j];
            to = j + 1 < m_keys.size() ? &m_keys[j + 1] : &m_end;
            factor = span > 0.0f ? (f - t) / span : 1.0f;
            return;
        }
        t += span;
    }
    // Past every key: the particle holds the last segment's end block.
    from = &m_keys.back();
    to = &m_end;
    factor = 1.0f;
}

// Returns how many particles were stepped, including those that died in this step.
int ParticleEmitter::Update(float dt) {
    m_accumulator += dt;
    if (m_pathLength > 0.0f) {
        m_travelled += dt * m_pathSpeed;
        // With length 10, speed 5 and dt 0.5 the first step gives e = 0.25. Arrival ends emission,
        // but living particles play on.
        float e = m_travelled / m_pathLength;
        if (e >= 1.0f) {
            e = 1.0f;
            m_stopped = true;
        }
        for (int c = 0; c < 2; ++c) m_current[c] = m_lastBox[c] + (m_box[c] - m_lastBox[c]) * e;
    } else {
        m_current[0] = m_lastBox[0];
        m_current[1] = m_lastBox[1];
    }
    // An emission time of 0 or less sets no time limit.
    if (m_emissionTime > 0.0f && !m_stopped) {
        m_elapsed += dt;
        if (m_elapsed > m_emissionTime) {
            m_stopped = true;
            m_elapsed = m_emissionTime;
        }
    }
    // The box and the clocks above are already up to date here; a step of no length leaves only
    // the particles untouched.
    if (dt > -kEpsilon && dt < kEpsilon) return 0;

    const float interval = m_rate > 0.0f ? 1.0f / m_rate : 0.0f;
    int touched = 0;
    for (Particle& p : m_particles) {
        // Each dead slot takes at most one birth per step and pays one interval; the rest carries
        // over. At rate 10, 0.35 saved up fills three free slots and leaves about 0.05.
        if (!p.alive && m_rate > 0.0f && !m_stopped && m_accumulator >= interval) {
            m_accumulator -= interval;
            Spawn(p);
        }
        // A particle just born goes on through this same step, so it gets its first blend and move
        // at once.
        if (!p.alive) continue;
        ++touched;
        p.age += dt;
        // A lifetime of 0 or less ends the particle at once (no division).
        const float f = m_lifetime > 0.0f ? p.age / m_lifetime : 2.0f;
        if (f > 1.0f) {
            p.alive = false;
            continue;
        }
        const ParticleParamBlock* from;
        const ParticleParamBlock* to;
        float factor;
        Segment(f, from, to, factor);
        if (m_flags & PARTICLE_SPIN) {
            p.spin += dt * m_spinSpeed;
            if (p.spin > 360.0f) p.spin -= 360.0f;
        }
        if (m_flags & PARTICLE_SIZE) p.size = Lerp(from->size, to->size, factor);
        if (m_flags & PARTICLE_COLOUR)
            for (int i = 0; i < 4; ++i) p.colour[i] = Lerp(from->colour[i], to->colour[i], factor);
        if (m_flags & PARTICLE_MOTION) {
            // Motion alone uses this randomised factor, drawn anew for each particle and step.
            // Lerp does not clamp: at factor 1 a draw of 0.75 gives k = 1.1, which goes beyond the
            // second block.
            const float k = factor * (0.8f + 0.40000004f * Math::UnitRandom());
            p.velocity += Lerp(from->acceleration, to->acceleration, k) * dt;
            // Acts on the velocity already accelerated above. A factor of -0.5 with dt 0.1 scales
            // it by 0.95, so negative values brake.
            p.velocity += p.velocity * (dt * Lerp(from->velocityFactor, to->velocityFactor, k));
            p.previousOffset = p.offset;
            p.offset += p.velocity * dt;
            if (m_follow) p.origin = m_transform.getTrans();
        }
    }
    return touched;
}

// The caller owns the result. Its pool has the same size but starts with fresh slots; living
// particles are not carried over.
ParticleEmitter* ParticleEmitter::Clone() const {
    auto* c = new ParticleEmitter(m_scene);
    c->SetParticleCount(GetParticleCount());
    c->m_start = m_start;
    c->m_end = m_end;
    c->m_flags = m_flags;
    c->m_emissionTime = m_emissionTime;
    c->SetLastBox(m_lastBox[0], m_lastBox[1]);
    c->SetBox(m_box[0], m_box[1]);
    c->m_lifetime = m_lifetime;
    c->m_initialVelocity = m_initialVelocity;
    c->m_coneAngle = m_coneAngle;
    c->m_rate = m_rate;
    c->m_pathSpeed = m_pathSpeed;
    c->m_emissionDirection = m_emissionDirection;
    c->m_emissionDirection.Normalize();
    c->m_spinSpeed = m_spinSpeed;
    c->m_follow = m_follow;
    c->m_orientToVelocity = m_orientToVelocity;
    return c;
}

}  // namespace VokD3D
