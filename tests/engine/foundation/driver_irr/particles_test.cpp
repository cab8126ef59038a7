// Emission duration, restart and target size of particle systems, built on
// the library's public particle interfaces.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <algorithm>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/Particles.h"

using namespace VokD3D;
namespace scene = irr::scene;
namespace core = irr::core;
namespace video = irr::video;

namespace {

// Emits one particle per call and counts the calls.
class CountingEmitter : public CDurationEmitter {
public:
    // Has no inner emitter because it is the end of the chain: it overrides the emission itself
    // and delegates nothing.
    CountingEmitter() : CDurationEmitter(nullptr) {}
    irr::s32 emitt(irr::u32 now, irr::u32, scene::SParticle*& out) override {
        ++calls;
        m_particle.startTime = now;
        // Points at a member, so the particle belongs to the emitter and is overwritten by the
        // next call.
        out = &m_particle;
        return 1;
    }
    int calls = 0;

private:
    scene::SParticle m_particle{};
};

// Returns the same number each time, so a rate or lifetime picked from a range can be worked out
// by hand.
class FixedRandom : public irr::IRandomizer {
public:
    explicit FixedRandom(irr::s32 value) : m_value(value) {}
    void reset(irr::s32) override {}
    irr::s32 rand() const override { return m_value; }
    irr::f32 frand() const override { return 0.5f; }
    irr::s32 randMax() const override { return 0x7fffffff; }

private:
    irr::s32 m_value;
};

// Runs the wrapper over updates 500 ms apart; which updates emitted.
std::vector<bool> Updates(CDurationEmitter& e, int count) {
    std::vector<bool> emitted;
    scene::SParticle* out = nullptr;
    // Time starts at 1000 again on each use, which does no harm because the elapsed emission time
    // is built from the 500 ms step and not from the clock.
    for (int i = 0; i < count; ++i) emitted.push_back(e.emitt(1000 + 500 * i, 500, out) > 0);
    return emitted;
}

TEST(EmissionDuration, TwoSecondsAtHalfSecondUpdates) {
    auto* inner = new CountingEmitter;
    CDurationEmitter e(inner);
    // The wrapper took its own reference, so after this drop it is the sole owner. The raw pointer
    // stays usable for the call count while the wrapper lives.
    inner->drop();
    e.setEmissionDuration(2.0f);
    // Elapsed emission time after each update: 0.5 1.0 1.5 2.0 2.5 | ...
    // 2.0 is not below 2.0, so the update reaching 2.5 still emits and ends
    // the emission.
    EXPECT_EQ(Updates(e, 8), (std::vector<bool>{true, true, true, true, true, false, false, false}));
    EXPECT_FALSE(e.isEmitting());
    // The updates after the end add nothing, so the time stays at 2.5 and does not run on to 4.0.
    EXPECT_FLOAT_EQ(e.getElapsedEmissionTime(), 2.5f);

    e.restart();
    EXPECT_TRUE(e.isEmitting());
    EXPECT_FLOAT_EQ(e.getElapsedEmissionTime(), 0.0f);
    EXPECT_EQ(Updates(e, 6), (std::vector<bool>{true, true, true, true, true, false}));
    // Five calls before the restart and five after it: a stopped wrapper does not call its inner
    // emitter at all.
    EXPECT_EQ(inner->calls, 10);
}

TEST(EmissionDuration, ZeroOrNegativeNeverStops) {
    for (float duration : {0.0f, -1.0f, -5.0f}) {
        auto* inner = new CountingEmitter;
        CDurationEmitter e(inner);
        inner->drop();
        e.setEmissionDuration(duration);
        std::vector<bool> emitted = Updates(e, 50);
        EXPECT_EQ(std::count(emitted.begin(), emitted.end(), true), 50) << duration;
        // Without a limit the time is not even counted, so it stays at zero after 25 seconds of
        // updates.
        EXPECT_FLOAT_EQ(e.getElapsedEmissionTime(), 0.0f);
    }
    CDurationEmitter defaults(nullptr);
    EXPECT_FLOAT_EQ(defaults.getEmissionDuration(), -1.0f) << "unlimited after construction";
    scene::SParticle* out = nullptr;
    EXPECT_EQ(defaults.emitt(0, 10, out), 0) << "no real emitter: nothing";
}

// The restart fills the time accumulator with one interval, 1000 divided by the rate in whole
// milliseconds: 1000/10 = 100, 1000/15 = 66, 1000/3 = 333. Equal minimum and maximum leave no span
// for the remainder, and a rate of zero must not become a divisor.
TEST(BoxEmitter, RestartSetsOneEmissionInterval) {
    struct Case {
        irr::u32 minPps, maxPps;
        irr::s32 random;
        irr::u32 expected;
    } cases[] = {
        {10, 10, 7, 100},  // no span: the minimum
        {10, 20, 25, 66},  // 10 + 25 % 10 = 15 per second
        {3, 3, 0, 333},
        {0, 0, 0, 0},  // no rate: nothing to wait for
    };
    for (const Case& c : cases) {
        auto* random = new FixedRandom(c.random);
        CRestartableBoxEmitter e(random, core::aabbox3df(0, 0, 0, 1, 1, 1), core::vector3df(0, 1, 0), c.minPps,
                                 c.maxPps, video::SColor(255, 255, 0, 0), video::SColor(255, 255, 0, 0), 1000, 1000, 0,
                                 core::dimension2df(1, 1), core::dimension2df(1, 1));
        random->drop();
        e.restart();
        EXPECT_EQ(e.getTimeAccumulator(), c.expected) << c.minPps << ".." << c.maxPps;
    }
}

// At 10 particles per second one is due every 100 ms, and time that is too short for a particle is
// carried over to the next update.
TEST(BoxEmitter, EmitsAtItsRateInsideTheBoxAndRightAfterARestart) {
    auto* random = new FixedRandom(0);
    CRestartableBoxEmitter e(random, core::aabbox3df(-1, 0, 2, 1, 4, 6), core::vector3df(0, 0.1f, 0), 10, 10,
                             video::SColor(255, 10, 20, 30), video::SColor(255, 10, 20, 30), 500, 800, 0,
                             core::dimension2df(2, 3), core::dimension2df(2, 3));
    random->drop();
    scene::SParticle* out = nullptr;
    EXPECT_EQ(e.emitt(0, 50, out), 0) << "half an interval";
    // The 50 ms carried over plus 950 make 1000 ms, which is ten intervals.
    irr::s32 n = e.emitt(1000, 950, out);
    EXPECT_EQ(n, 10);
    ASSERT_NE(out, nullptr);
    for (irr::s32 i = 0; i < n; ++i) {
        EXPECT_TRUE(core::aabbox3df(-1, 0, 2, 1, 4, 6).isPointInside(out[i].pos));
        EXPECT_EQ(out[i].startTime, 1000u);
        // Lifetimes range from 500 to 800 ms. The random value 0 picks the shortest, so 1000 +
        // 500.
        EXPECT_EQ(out[i].endTime, 1500u);
        EXPECT_EQ(out[i].color.color, video::SColor(255, 10, 20, 30).color);
        EXPECT_EQ(out[i].size, core::dimension2df(2, 3));
    }
    e.restart();
    // The restart stored a full interval of 100 ms, so a step of 1 ms is already enough for one
    // particle.
    EXPECT_EQ(e.emitt(2000, 1, out), 1) << "a restart emits at the next update";
}

TEST(TargetScale, ParticlesGrowTowardsTheTargetAndItCanChange) {
    CTargetScaleAffector a(core::dimension2df(4, 2));
    EXPECT_EQ(a.getType(), scene::EPAT_SCALE);
    scene::SParticle p{};
    p.startTime = 1000;
    p.endTime = 2000;
    p.startSize = core::dimension2df(1, 1);
    // Halfway through its life the particle has its start size plus half the target: 1 + 4 * 0.5 =
    // 3 wide and 1 + 2 * 0.5 = 2 high. The target is added to the start size, it is not the final
    // size.
    a.affect(1500, &p, 1);
    EXPECT_FLOAT_EQ(p.size.Width, 3.0f);
    EXPECT_FLOAT_EQ(p.size.Height, 2.0f);
    a.setTargetSize(core::dimension2df(10, 0));
    // Computed afresh from the start size, so the earlier call leaves no trace: 1 + 10 * 1 = 11.
    a.affect(2000, &p, 1);
    EXPECT_FLOAT_EQ(p.size.Width, 11.0f);
    p.endTime = p.startTime;  // no life: full size, no division by zero
    a.affect(1000, &p, 1);
    EXPECT_FLOAT_EQ(p.size.Width, 11.0f);
}

// Uses the library's own particle nodes on a null device, which need no window.
class ParticleNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(driver.InitializeNullDevice());
        manager = driver.GetIrrSceneManager();
    }
    CMultiMediaDriverIrr driver{64, 64};
    scene::ISceneManager* manager = nullptr;
};

TEST_F(ParticleNodeTest, TheNodeStopsEmittingAfterItsDurationAndRestarts) {
    // False asks for a node without a default emitter, so the one attached below is the first.
    scene::IParticleSystemSceneNode* node = manager->addParticleSystemSceneNode(false);
    auto* box = new CRestartableBoxEmitter(driver.GetDevice()->getRandomizer(), core::aabbox3df(0, 0, 0, 1, 1, 1),
                                           core::vector3df(0, 0, 0), 10, 10, video::SColor(255, 255, 255, 255),
                                           video::SColor(255, 255, 255, 255), 100000, 100000, 0,
                                           core::dimension2df(1, 1), core::dimension2df(1, 1));
    // The node does not get the box itself but a duration wrapper around it, which is what its
    // getEmitter returns from now on.
    ASSERT_TRUE(AttachEmitter(node, box));
    box->drop();
    ASSERT_TRUE(SetEmissionDuration(node, 1.0f));
    auto* wrapper = dynamic_cast<CDurationEmitter*>(node->getEmitter());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->getInner(), box);
    // The wrapper reports the type of its inner emitter, so code that asks the node for its
    // emitter type sees a box.
    EXPECT_EQ(wrapper->getType(), scene::EPET_BOX);

    // The node is driven directly with made-up times, so the result does not depend on a clock or
    // on rendering.
    irr::u32 t = 10000;
    node->doParticleSystem(t);  // the node's first update only records the time
    // Ten steps of 250 ms cover 2.5 s, well past the limit of 1 s.
    for (int i = 0; i < 10; ++i) node->doParticleSystem(t += 250);
    EXPECT_FALSE(wrapper->isEmitting());
    const irr::f32 emittedSoFar = wrapper->getElapsedEmissionTime();
    EXPECT_GT(emittedSoFar, 1.0f);

    ASSERT_TRUE(RestartParticleSystem(node));
    EXPECT_TRUE(wrapper->isEmitting());
    // One interval at 10 per second, 1000/10, so the restart went through the wrapper to the box.
    EXPECT_EQ(box->getTimeAccumulator(), 100u) << "the real emitter restarted too";

    // A new emitter keeps the node's emission state.
    auto* second = new CRestartableBoxEmitter(nullptr, core::aabbox3df(), core::vector3df(), 1, 1, video::SColor(),
                                              video::SColor(), 1, 1, 0, core::dimension2df(), core::dimension2df());
    // Replaces only the inner emitter; the wrapper and its duration stay. The test no longer holds
    // a reference to the first box, so that pointer must not be used after this.
    AttachEmitter(node, second);
    second->drop();
    EXPECT_EQ(node->getEmitter(), wrapper);
    EXPECT_EQ(wrapper->getInner(), second);
    EXPECT_FLOAT_EQ(wrapper->getEmissionDuration(), 1.0f);
}

TEST_F(ParticleNodeTest, TheLibraryDefaultEmitterIsWrappedOnFirstUse) {
    // True makes the node create the library's own emitter, which knows nothing of durations.
    scene::IParticleSystemSceneNode* node = manager->addParticleSystemSceneNode(true);
    scene::IParticleEmitter* library = node->getEmitter();
    ASSERT_NE(library, nullptr);
    // Setting a duration wraps the existing emitter on the way, so callers need not attach
    // anything first.
    ASSERT_TRUE(SetEmissionDuration(node, 3.0f));
    auto* wrapper = dynamic_cast<CDurationEmitter*>(node->getEmitter());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->getInner(), library);
    // A second lookup has to recognise the wrapper already in place, otherwise each call would add
    // another layer around it.
    EXPECT_EQ(DurationEmitterOf(node), wrapper) << "wrapped once";
    EXPECT_TRUE(RestartParticleSystem(node)) << "the library's emitter has no restart; the state still resets";
}

// The library's scale affector reports the same type as ours, so the type value cannot tell them
// apart and the concrete class has to be checked. The gravity affector stands for the unrelated
// kinds that must be passed over.
TEST_F(ParticleNodeTest, TargetSizeReachesOurScaleAffectorsOnly) {
    scene::IParticleSystemSceneNode* node = manager->addParticleSystemSceneNode(false);
    auto* ours = new CTargetScaleAffector(core::dimension2df(1, 1));
    node->addAffector(ours);
    // The node holds the affector now, so it can still be read at the end of the test.
    ours->drop();
    scene::IParticleAffector* library = node->createScaleParticleAffector(core::dimension2df(5, 5));
    node->addAffector(library);
    library->drop();
    scene::IParticleAffector* gravity = node->createGravityAffector();
    node->addAffector(gravity);
    gravity->drop();
    EXPECT_TRUE(SetParticleTargetSize(node, 7, 8));
    EXPECT_EQ(ours->getTargetSize(), core::dimension2df(7, 8));
}

// Each operation checks the node first and reports failure, so callers may pass on a lookup that
// found nothing.
TEST(ParticleNodeOperations, NullNodes) {
    EXPECT_EQ(DurationEmitterOf(nullptr), nullptr);
    EXPECT_FALSE(AttachEmitter(nullptr, nullptr));
    EXPECT_FALSE(SetEmissionDuration(nullptr, 1));
    EXPECT_FALSE(RestartParticleSystem(nullptr));
    EXPECT_FALSE(SetParticleTargetSize(nullptr, 1, 1));
}

}  // namespace
