// The controller seam: the name lookup effect definitions go through, and
// the base behaviours every kind inherits unless it replaces them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controllers/IController.h"
#include "engine/controllers/IObject.h"

using namespace VokD3D;

namespace {

TEST(ControllerTypeByName, LookupTable) {
    struct Case {
        const char* name;
        unsigned type;
    };
    const Case cases[] = {
        {"Material", 1},         {"Wave", 2},         {"TextureAnimation", 3}, {"LightMap", 4},
        {"Skeleton", 5},         {"Flash", 6},        {"Particle", 7},         {"Camera", 8},
        {"AutoTransparent", 9},  {"AfterImage", 10},  {"Weapon_Rump", 11},     {"AnimationEff", 12},
        {"ParticleEff", 13},     {"Shadow", 14},      {"Motion", 15},          {"WeaponEff", 16},
        {"PointLight", 17},      {"Fur", 18},         {"OutLine", 19},         {"Custom", 20},
        {"VertexAnimation", 21}, {"ModelOutLine", 23},
        // The rump's class name is not its lookup name.
        {"Rump", 0},
        // What the base GetName answers, and what a definition may leave empty.
        {"Unknown", 0}, {"", 0}, {nullptr, 0},
        // Exact and case-sensitive: no prefix, no suffix, no other case.
        {"particle", 0}, {"Particl", 0}, {"ParticleEffX", 0}, {"Outline", 0}, {"Skeleton ", 0},
        // A double-byte text whose trail byte is an ASCII letter of a name.
        {"\x81W\x81" "ave", 0}, {"Wave\x81", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(GetControllerTypeByName(c.name), c.type);
    }
}

TEST(ControllerTypeByName, EveryLookupNameRoundTrips) {
    // No name gives 22; every other id below 24 but 0 has one name that
    // leads back to it.
    for (unsigned type = 0; type < 26; ++type) {
        SCOPED_TRACE(type);
        const char* name = GetControllerLookupName(type);
        if (type == 0 || type == CONTROLLER_VIDEO_TEXTURE || type >= kControllerSlots) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(GetControllerTypeByName(name), type);
    }
}

// A kind that replaces nothing but its type.
class PlainController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_POINT_LIGHT; }
};

// A kind with a companion that follows the enabled flag, as the fur, light
// map, shadow and outline controllers keep theirs.
class CompanionController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_FUR; }
    void Enable(bool on) override {
        IController::Enable(on);
        companionShown = on;
        calls.push_back(on);
    }
    bool companionShown = true;
    std::vector<bool> calls;
};

TEST(ControllerBase, DefaultsOfAKindThatReplacesNothing) {
    PlainController c;
    IController& base = c;
    EXPECT_TRUE(base.IsEnabled());
    EXPECT_FALSE(base.IsRemoved());
    EXPECT_EQ(base.m_refCount, 0);
    EXPECT_FLOAT_EQ(base.GetSpeedFactor(), 1.0f);
    EXPECT_STREQ(base.GetName(), "Unknown");
    EXPECT_EQ(base.GetControlObject(), nullptr);

    // Not carried over to a copy, with or without an owner.
    IObject owner;
    EXPECT_EQ(base.Clone(&owner), nullptr);
    EXPECT_EQ(base.Clone(nullptr), nullptr);

    // Clear and Reset of the base touch nothing a host reads.
    base.SetControlObject(&owner, nullptr);
    base.SetSpeedFactor(0.5f);
    base.Clear();
    base.Reset();
    EXPECT_EQ(base.GetControlObject(), &owner);
    EXPECT_TRUE(base.IsEnabled());
    EXPECT_FLOAT_EQ(base.GetSpeedFactor(), 0.5f);

    base.Enable(false);
    EXPECT_FALSE(base.IsEnabled());
    base.SetRemove(true);
    EXPECT_TRUE(base.IsRemoved());
}

TEST(ControllerBase, EnableThroughTheInterfaceReachesTheKind) {
    // The host and the scene switch controllers through IController*; a
    // kind's companion must follow, or it stays drawn while switched off.
    auto* c = new CompanionController;
    IObject host;
    ASSERT_TRUE(host.SetController(c));
    IController* seen = host.GetHostController(CONTROLLER_FUR);
    ASSERT_EQ(seen, c);
    seen->Enable(false);
    EXPECT_FALSE(c->IsEnabled());
    EXPECT_FALSE(c->companionShown);
    seen->Enable(true);
    EXPECT_TRUE(c->companionShown);
    EXPECT_EQ(c->calls, (std::vector<bool>{false, true}));
}

// Counts its own destruction.
class CountedController : public IController {
public:
    CountedController(unsigned type, int* destroyed) : m_type(type), m_destroyed(destroyed) {}
    ~CountedController() override { ++*m_destroyed; }
    unsigned GetType() const override { return m_type; }

private:
    unsigned m_type;
    int* m_destroyed;
};

TEST(ControllerHost, ReplacedOccupantIsReleasedAndNewIdsHaveSlots) {
    int destroyed = 0;
    IObject host;
    // Ids that became names (7, 9, 19, 20), the video texture (22) and the
    // animation-effect id (12) are slots like any other.
    for (unsigned type : {7u, 9u, 12u, 19u, 20u, 22u}) {
        SCOPED_TRACE(type);
        auto* first = new CountedController(type, &destroyed);
        auto* second = new CountedController(type, &destroyed);
        const int before = destroyed;
        ASSERT_TRUE(host.SetController(first));
        ASSERT_TRUE(host.SetController(second));
        EXPECT_EQ(destroyed, before + 1);  // the first, released
        EXPECT_EQ(host.GetHostController(type), second);
        // Putting the occupant again keeps it.
        ASSERT_TRUE(host.SetController(second));
        EXPECT_EQ(destroyed, before + 1);
    }
    int refused = 0;
    CountedController outside(kControllerSlots, &refused);
    EXPECT_FALSE(host.SetController(&outside));
}

}  // namespace
