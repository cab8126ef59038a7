// The particle simulation: spawn counts from the rate and the accumulator,
// life and death, interpolation along the key blocks, motion against the
// integration it stands for, the travelling box and the clone.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/scene/ParticleEmitter.h"
#include "engine/scene/SceneManager.h"
#include "platform/Random.h"

using namespace VokD3D;

namespace {

// Adds up the alive flags over every slot, so dead slots between live ones do no harm. The sum is
// a count only as long as the flag is 0 or 1.
int Alive(const ParticleEmitter& e) {
    int n = 0;
    for (int i = 0; i < e.GetParticleCount(); ++i) n += e.GetParticle(i)->alive;
    return n;
}

// Sets just the values these tests vary; size and the colour's other channels keep the block's
// defaults. The duration is a fraction of the particle's lifetime, the span from this block to the
// next one.
ParticleParamBlock Block(float alpha, float duration, Vector3 acceleration = {0, 0, 0}, float factor = 0.0f) {
    ParticleParamBlock b;
    b.colour[3] = alpha;
    b.duration = duration;
    b.acceleration = acceleration;
    b.velocityFactor = factor;
    return b;
}

// Reseeds before each test, so the random draws do not depend on which tests ran earlier. Each
// test also gets a scene of its own, because gtest builds a new fixture object every time.
struct EmitterTest : ::testing::Test {
    void SetUp() override { vokplat::SeedRand(7); }
    SceneManager scene{nullptr};
};

}  // namespace

TEST_F(EmitterTest, SpawnCountsFollowTheRateAndTheFreeSlots) {
    struct Case {
        float rate, dt;
        int steps, slots;
        // One interval is already primed before the first step, so with rate and time above zero
        // the count is 1 + rate * dt * steps, capped by the slots: 1 + 4 * 1 * 1 = 5, or 3 when
        // there are only three slots. The primed interval is not paid out without a rate or
        // without time.
        int expected;  // alive after the steps (nothing dies: long lives)
    } cases[] = {
        {4, 1.0f, 1, 10, 5},      // 0.25 primed + 1 s: five intervals
        {4, 1.0f, 1, 3, 3},       // one per dead slot at most
        {4, 0.25f, 4, 20, 5},     // the same second in quarter steps
        {8, 0.125f, 16, 40, 17},  // primed one + 2 s at 8 per second
        {2, 0.0f, 5, 10, 0},      // no time, no particle
        {0, 1.0f, 3, 10, 0},      // no rate
    };
    for (const Case& c : cases) {
        ParticleEmitter e(&scene);
        e.SetParticleCount(c.slots);
        e.m_rate = c.rate;
        // Far longer than any case runs, so the number alive equals the number spawned.
        e.m_lifetime = 1e6f;
        e.Reset();
        for (int s = 0; s < c.steps; ++s) e.Update(c.dt);
        EXPECT_EQ(Alive(e), c.expected) << c.rate << " " << c.dt << " " << c.steps;
        // Slots fill in order.
        for (int i = 0; i < c.expected; ++i) EXPECT_TRUE(e.GetParticle(i)->alive);
    }
}

TEST_F(EmitterTest, SlotsBoundsAndSceneLessEmitters) {
    ParticleEmitter e(&scene);
    e.SetParticleCount(3);
    EXPECT_EQ(e.GetParticle(-1), nullptr);
    EXPECT_EQ(e.GetParticle(3), nullptr);
    EXPECT_NE(e.GetParticle(2), nullptr);
    // The count is clamped to the range 0 to kMaxParticles, so an oversized request is cut down
    // and a negative one leaves no slots.
    e.SetParticleCount(ParticleEmitter::kMaxParticles + 100);
    EXPECT_EQ(e.GetParticleCount(), ParticleEmitter::kMaxParticles);
    e.SetParticleCount(-5);
    EXPECT_EQ(e.GetParticleCount(), 0);

    // Without a scene the emitter does nothing: the update returns 0 and the count reads 0 even
    // though ten slots were requested.
    ParticleEmitter orphan(nullptr);
    orphan.SetParticleCount(10);
    orphan.m_rate = 10;
    orphan.Reset();
    EXPECT_EQ(orphan.Update(1.0f), 0);
    EXPECT_EQ(orphan.GetParticleCount(), 0);
}

TEST_F(EmitterTest, LifeEndsAtTheLifetimeAndAZeroLifetimeEndsAtOnce) {
    ParticleEmitter e(&scene);
    e.SetParticleCount(50);
    // A step of 0.01 s at this rate is about 10 intervals plus the primed one, so only some of the
    // 50 slots fill and the loop has to skip dead ones.
    e.m_rate = 1000;
    e.m_lifetime = 2.0f;
    e.Reset();
    e.Update(0.01f);
    ASSERT_GT(Alive(e), 0);
    for (int i = 0; i < e.GetParticleCount(); ++i) {
        const Particle* p = e.GetParticle(i);
        if (p->alive) EXPECT_LE(p->age, 2.0f);
    }
    // Stop emitting: within one lifetime every particle is gone.
    e.m_stopped = true;
    // 201 steps of 0.01 s make 2.01 s, one step more than the lifetime of 2, so even a particle of
    // age zero has time to die.
    for (int s = 0; s < 201; ++s) e.Update(0.01f);
    EXPECT_EQ(Alive(e), 0);

    ParticleEmitter zero(&scene);
    zero.SetParticleCount(5);
    zero.m_rate = 100;
    zero.m_lifetime = 0.0f;
    // Colour, size and motion are all switched on so that a zero lifetime meets each of these
    // paths.
    zero.m_flags = PARTICLE_COLOUR | PARTICLE_SIZE | PARTICLE_MOTION;
    zero.Reset();
    for (int s = 0; s < 3; ++s) {
        zero.Update(0.5f);
        EXPECT_EQ(Alive(zero), 0);
    }
    // Position along the life is age over lifetime, which would be 0 / 0 here. A NaN would stay in
    // the slot after death, so dead particles are checked as well.
    for (int i = 0; i < zero.GetParticleCount(); ++i) EXPECT_FALSE(std::isnan(zero.GetParticle(i)->colour[3]));
}

TEST_F(EmitterTest, ColourFollowsTheBlocksAlongTheLife) {
    // Start span 0.25 to key 0 (alpha 0.5), key 0 span 0.25 to key 1
    // (alpha 0), key 1 span 0.25 to the end block (alpha 1). Beyond 0.75 the
    // particle holds the end block.
    struct Case {
        std::vector<ParticleParamBlock> keys;
        float startSpan;
        // Expected alpha at life fraction f. In the keyed case f = 0.375 lies halfway between key
        // 0 and key 1, giving 0.5 - 2 * 0.125 = 0.25.
        float (*alpha)(float f);
    } cases[] = {
        {{}, 1.0f, [](float f) { return 1.0f - f; }},
        {{}, 0.5f, [](float f) { return f < 0.5f ? 1.0f - 2 * f : 0.0f; }},
        {{Block(0.5f, 0.25f), Block(0.0f, 0.25f)},
         0.25f,
         [](float f) {
             if (f <= 0.25f) return 1.0f - 2 * f;
             if (f <= 0.5f) return 0.5f - 2 * (f - 0.25f);
             return 0.0f;  // key 1 (alpha 0) to the end block (alpha 0), then held
         }},
    };
    for (const auto& c : cases) {
        ParticleEmitter e(&scene);
        e.SetParticleCount(200);
        // In one 0.01 s step this is 1000 intervals, more than enough to fill all 200 slots at
        // once.
        e.m_rate = 1e5f;
        e.m_lifetime = 1.0f;
        e.m_flags = PARTICLE_COLOUR;
        e.SetStartBlock(Block(1.0f, c.startSpan));
        // No block follows the end block, so its span is zero.
        e.SetEndBlock(Block(0.0f, 0.0f));
        e.SetKeyCount(static_cast<int>(c.keys.size()));
        // The key count is set first because the keys are addressed by index within it.
        for (size_t k = 0; k < c.keys.size(); ++k) e.SetKey(static_cast<int>(k), c.keys[k]);
        e.Reset();
        e.Update(0.01f);
        int checked = 0;
        for (int i = 0; i < e.GetParticleCount(); ++i) {
            const Particle* p = e.GetParticle(i);
            if (!p->alive) continue;
            ++checked;
            EXPECT_NEAR(p->colour[3], c.alpha(p->age / e.m_lifetime), 1e-4f) << "f " << p->age;
        }
        // Dead particles are skipped above, so without this count an emitter that spawned nothing
        // would pass.
        EXPECT_GT(checked, 150);
    }
}

TEST_F(EmitterTest, ALifePastEveryKeyHoldsTheEndBlock) {
    ParticleEmitter e(&scene);
    e.SetParticleCount(300);
    e.m_rate = 1e5f;
    e.m_lifetime = 1.0f;
    e.m_flags = PARTICLE_COLOUR | PARTICLE_SIZE;
    // The start span of 0.2 and the key's 0.2 use up the first 0.4 of the life; from there on the
    // end block applies.
    e.SetStartBlock(Block(1.0f, 0.2f));
    ParticleParamBlock key = Block(0.6f, 0.2f);
    key.size = Vector3(3, 3, 3);
    ParticleParamBlock end = Block(0.25f, 0.0f);
    end.size = Vector3(5, 6, 7);
    e.SetEndBlock(end);
    e.SetKeyCount(1);
    e.SetKey(0, key);
    e.Reset();
    e.Update(0.01f);
    int late = 0;
    for (int i = 0; i < e.GetParticleCount(); ++i) {
        const Particle* p = e.GetParticle(i);
        // 0.45 keeps clear of the boundary at 0.4. Past it the values are held rather than
        // blended, which is why they can be compared exactly.
        if (!p->alive || p->age < 0.45f) continue;
        ++late;
        EXPECT_FLOAT_EQ(p->colour[3], 0.25f);
        EXPECT_EQ(p->size, Vector3(5, 6, 7));
    }
    // More than a third of the particles must be this old after a single step of 0.01, so the test
    // relies on starting ages being spread over the lifetime instead of beginning at zero.
    EXPECT_GT(late, 100);
}

TEST_F(EmitterTest, MotionMatchesTheIntegrationOfItsRates) {
    const Vector3 v0(1, 2, -1);
    const Vector3 a(0, -9.8f, 0.5f);
    // A power of two, so the step is exact in floating point and 128 of them make exactly 2
    // seconds.
    const float dt = 1.0f / 64;
    const int n = 128;
    struct Case {
        float factor;
    } cases[] = {{0.0f}, {-0.5f}, {0.25f}};
    for (const Case& c : cases) {
        ParticleEmitter e(&scene);
        // With a single slot and an endless life, the particle in slot 0 is the same one
        // throughout; later intervals find no free slot.
        e.SetParticleCount(1);
        e.m_rate = 1.0f;
        e.m_lifetime = 1e6f;
        e.m_flags = PARTICLE_MOTION;
        e.m_initialVelocity = v0;
        // Equal rates at both ends: the random blend factor cannot matter.
        e.SetStartBlock(Block(1, 1, a, c.factor));
        e.SetEndBlock(Block(1, 0, a, c.factor));
        e.Reset();
        e.Update(dt);  // spawns and takes the first step
        // Starts at 1 because the spawning update already moved the particle: 1 + 127 updates
        // match the 128 steps of the reference loop.
        for (int s = 1; s < n; ++s) e.Update(dt);
        const Particle* p = e.GetParticle(0);
        ASSERT_TRUE(p->alive);
        // The scheme: v += a dt; v += v c dt; x += v dt.
        Vector3 v = v0, x(0, 0, 0);
        for (int s = 0; s < n; ++s) {
            // The order matters: the factor acts on the velocity already accelerated, and the
            // position uses the velocity after both changes. Another order would drift away from
            // the emitter.
            v += a * dt;
            v += v * (c.factor * dt);
            x += v * dt;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p->velocity[k], v[k], 1e-3f * (1 + std::fabs(v[k])));
            EXPECT_NEAR(p->offset[k], x[k], 1e-3f * (1 + std::fabs(x[k])));
        }
        if (c.factor == 0.0f) {
            // Against the closed form: v = v0 + a t, x = v0 t + a t^2 / 2,
            // within the step's first-order error a t dt / 2.
            const float t = n * dt;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(p->velocity[k], v0[k] + a[k] * t, 1e-4f);
                // Stepping sums to a dt^2 n(n + 1) / 2, which differs from a t^2 / 2 by exactly a
                // t dt / 2. For y that is 9.8 * 2 / 128, about 0.153.
                EXPECT_NEAR(p->offset[k], v0[k] * t + a[k] * t * t / 2, std::fabs(a[k]) * t * dt / 2 + 1e-4f);
            }
        } else {
            // Pure braking or growth without acceleration: v0 e^(c t).
            ParticleEmitter b(&scene);
            b.SetParticleCount(1);
            b.m_rate = 1.0f;
            b.m_lifetime = 1e6f;
            b.m_flags = PARTICLE_MOTION;
            b.m_initialVelocity = v0;
            b.SetStartBlock(Block(1, 1, {0, 0, 0}, c.factor));
            b.SetEndBlock(Block(1, 0, {0, 0, 0}, c.factor));
            b.Reset();
            for (int s = 0; s < n; ++s) b.Update(dt);
            // The steps multiply the velocity by (1 + c dt)^n, which only approximates the
            // exponential: for c = -0.5 it is about 0.366 against 0.368, well inside the one
            // percent allowed.
            const float g = std::exp(c.factor * n * dt);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.GetParticle(0)->velocity[k], v0[k] * g, 0.01f * std::fabs(v0[k]));
        }
    }
}

TEST_F(EmitterTest, ConeZeroKeepsTheVelocityTurnedByTheTransformUnlessFollowing) {
    Matrix4 m = Matrix4::IDENTITY;
    Matrix3 turn;
    turn.FromAxisAngle(Vector3(0, 1, 0), Math::HALF_PI);
    m = turn;
    m.setTrans(Vector3(10, 20, 30));
    for (bool follow : {false, true}) {
        ParticleEmitter e(&scene);
        e.SetParticleCount(4);
        // 0.035 s at 100 per second is 3.5 intervals, 4.5 with the primed one, so all four slots
        // fill in one update.
        e.m_rate = 100;
        e.m_lifetime = 1e6f;
        e.m_flags = PARTICLE_MOTION;
        e.m_initialVelocity = Vector3(1, 0, 0);
        e.m_follow = follow;
        e.SetTransform(m);
        e.Reset();
        e.Update(0.035f);
        ASSERT_EQ(Alive(e), 4);
        // The emitter's rotation is applied to the velocity at spawn only when it does not follow;
        // the origin takes the translation in both cases.
        const Vector3 expected = follow ? Vector3(1, 0, 0) : turn * Vector3(1, 0, 0);
        for (int i = 0; i < 4; ++i) {
            const Particle* p = e.GetParticle(i);
            EXPECT_EQ(p->origin, Vector3(10, 20, 30));
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->velocity[k], expected[k], 1e-5f);
        }
    }
}

TEST_F(EmitterTest, ZeroStepTouchesNoParticle) {
    ParticleEmitter e(&scene);
    e.SetParticleCount(8);
    e.m_rate = 100;
    e.m_lifetime = 10;
    e.m_flags = PARTICLE_MOTION | PARTICLE_SPIN;
    e.m_initialVelocity = Vector3(0, 1, 0);
    e.m_spinSpeed = 90;
    e.Reset();
    // Five intervals plus the primed one leave some of the eight slots dead, so both live and dead
    // particles are compared.
    e.Update(0.05f);
    std::vector<Particle> before;
    // Copies the particles by value, since the pointers refer to slots that the next update could
    // change.
    for (int i = 0; i < 8; ++i) before.push_back(*e.GetParticle(i));
    // Returns 0 although particles are alive, so the result is a live count only for a step that
    // takes time.
    EXPECT_EQ(e.Update(0.0f), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(e.GetParticle(i)->offset, before[i].offset);
        EXPECT_EQ(e.GetParticle(i)->age, before[i].age);
        EXPECT_EQ(e.GetParticle(i)->alive, before[i].alive);
    }
}

TEST_F(EmitterTest, TheBoxTravelsAndTheEndOfThePathOrOfTheEmissionTimeStopsEmission) {
    ParticleEmitter e(&scene);
    e.SetParticleCount(64);
    e.m_rate = 4;
    e.m_lifetime = 1e6f;
    e.SetLastBox(Vector3(0, 0, 0), Vector3(0, 0, 0));
    // The path runs from the last box to this one, here 10 units along x, so both must be set
    // before the length and direction are read.
    e.SetBox(Vector3(10, 0, 0), Vector3(10, 0, 0));
    EXPECT_FLOAT_EQ(e.GetPathLength(), 10);
    EXPECT_EQ(e.GetPathDirection(), Vector3(1, 0, 0));
    e.m_pathSpeed = 4;
    e.Reset();
    e.Update(1.0f);
    EXPECT_FLOAT_EQ(e.GetCurrentBoxMin().x, 4);
    EXPECT_FALSE(e.m_stopped);
    e.Update(1.0f);
    // Taken after two seconds, before the step that passes the end. The later comparison therefore
    // also shows that the stopping step itself emits nothing. With 64 slots, a lack of room cannot
    // be the reason.
    const int alive = Alive(e);
    e.Update(1.0f);  // travelled 12 of 10: stopped, box at the end
    EXPECT_TRUE(e.m_stopped);
    EXPECT_FLOAT_EQ(e.GetCurrentBoxMin().x, 10);
    e.Update(1.0f);
    EXPECT_EQ(Alive(e), alive);  // no new ones; the live ones go on
    EXPECT_EQ(e.Update(1.0f), alive);

    ParticleEmitter timed(&scene);
    timed.SetParticleCount(64);
    timed.m_rate = 4;
    timed.m_lifetime = 1e6f;
    timed.m_emissionTime = 1.5f;
    timed.Reset();
    timed.Update(1.0f);
    EXPECT_FALSE(timed.m_stopped);
    timed.Update(1.0f);
    EXPECT_TRUE(timed.m_stopped);
    // The second step would reach 2.0, but the elapsed time is held at the emission time.
    EXPECT_FLOAT_EQ(timed.m_elapsed, 1.5f);
}

TEST_F(EmitterTest, CloneCopiesParametersButNotKeysNorUnrotatedOffsets) {
    ParticleEmitter e(&scene);
    e.SetParticleCount(7);
    e.m_rate = 3;
    e.m_lifetime = 2;
    e.m_flags = 5;
    // Length 5 and deliberately not normalised: the clone holds the unit vector, so its z is 4 / 5
    // = 0.8.
    e.m_emissionDirection = Vector3(0, 3, 4);
    // Set here so that the false found on the clone shows the flag is not carried over.
    e.m_unrotatedOffsets = true;
    e.m_follow = true;
    e.SetKeyCount(2);
    e.SetEndBlock(Block(0.5f, 0));
    e.SetLastBox(Vector3(0, 0, 0), Vector3(2, 2, 2));
    e.SetBox(Vector3(4, 1, 1), Vector3(6, 1, 1));
    // The caller owns the clone, so it goes straight into a unique_ptr. It arrives without keys,
    // and code that needs them has to set them again.
    std::unique_ptr<ParticleEmitter> c(e.Clone());
    EXPECT_EQ(c->GetParticleCount(), 7);
    EXPECT_EQ(c->GetKeyCount(), 0);
    EXPECT_FALSE(c->m_unrotatedOffsets);
    EXPECT_TRUE(c->m_follow);
    EXPECT_EQ(c->m_flags, 5u);
    EXPECT_FLOAT_EQ(c->GetEndBlock().colour[3], 0.5f);
    EXPECT_NEAR(c->m_emissionDirection.z, 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(c->GetPathLength(), e.GetPathLength());
}
