// The light-map controller: what the effect records set, the colour keys and
// frames over a cycle, the pulse and the turn, which ground and object
// triangles receive the patch (against brute-force scans of every cell and
// every neighbour's mesh), and the companion's life.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <filesystem>
#include <set>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/LightMapController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/math/Plane.h"
#include "engine/scene/ModelEffects.h"
#include "tests/engine/scene/PickScene.h"
#include "engine/foundation/assets/Texture.h"
#include "tests/engine/scene/EffectRecipes.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::PickScene;

namespace {

// Binds a LightMapController to a crate on a generated terrain and checks what reaches its
// companion entity: colours, frames, scale, turn and triangles. PreUpdate drives the whole chain;
// the projection tests go round it by setting centre and radius, calling BeginGeometry and one
// build method, and comparing the vertices with a separate scan. Settings, colour and frame
// helpers are tested on plain values without a scene. The last tests bind from files and count
// texture references. A bound controller sits in its entity's slot, which ends it, so the tests
// keep raw pointers.
void ExpectColour(const Color4& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 1e-5f);
    EXPECT_NEAR(c.g, g, 1e-5f);
    EXPECT_NEAR(c.b, b, 1e-5f);
    EXPECT_NEAR(c.a, a, 1e-5f);
}

// The duration d is a fraction of the cycle, not seconds: 0.5 is half of it.
SLightMapKey Key(float r, float g, float b, float a, float d) { return SLightMapKey{Color4(r, g, b, a), d}; }

// A crate on a terrain with a light map bound to it (no file: defaults).
struct Lit {
    // The terrain comes before the binding. The controller is never deleted here, because
    // SetControlObject puts it in the crate's slot.
    explicit Lit(int cells = 16, float cell = 1.0f) {
        s.MakeTerrain(cells, cell);
        crate = s.AddModel("crate", 1, {voktest::Box("box", Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f))});
        ctl = new LightMapController;
        ctl->SetControlObject(crate, nullptr);
    }
    Entity* Map() const { return ctl->GetLightMapEntity(); }
    // Needs a companion: Map() is null when binding failed, and this follows it unchecked.
    int Vertices() const { return Map()->GetOwnGeometry().vertexCount; }
    PickScene s;
    Entity* crate;
    LightMapController* ctl;
};

TEST(LightMapController, IdentityAndBinding) {
    ControllerFactory factory;
    std::unique_ptr<IController> made(factory.Create(CONTROLLER_LIGHT_MAP, 0));
    auto* kind = ControllerCast<ILightMapController>(made.get());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->GetType(), 4u);
    EXPECT_STREQ(kind->GetName(), "LightMap");
    EXPECT_EQ(made->Clone(nullptr), nullptr);  // unbound: nothing to copy

    Lit l;
    EXPECT_EQ(l.crate->GetHostController(CONTROLLER_LIGHT_MAP), l.ctl);  // took its slot
    Entity* map = l.Map();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetName(), "LightMap");
    EXPECT_EQ(map->GetObjectSet(), 20);
    ASSERT_EQ(map->GetMaterialCount(), 1);
    const Material& m = *map->GetMaterialAt(0);
    EXPECT_EQ(m.type, 10);
    EXPECT_EQ(m.fog, 1);
    EXPECT_EQ(m.cullMode, 0);
    EXPECT_EQ(m.state11, 0);
    const GeometryRecord& g = map->GetOwnGeometry();
    ASSERT_NE(g.colours, nullptr);
    EXPECT_EQ(g.colours[0], Color4(0.8f, 0.8f, 0.8f, 0.8f).GetAsARGB());
    // 6143 is the last of 2,048 * 3 = 6,144 vertices, so colours and normals are filled for the
    // whole buffer at binding, before any triangle exists.
    EXPECT_EQ(g.colours[6143], g.colours[0]);
    EXPECT_EQ(g.normals[6143 * 3 + 1], 1.0f);
    EXPECT_EQ(g.texCoordSizes[0], 2);
    EXPECT_EQ(l.ctl->GetRadius(), 1.0f);

    // Enabling works through the companion: it is hidden and shown along with the controller's own
    // flag.
    l.ctl->Enable(false);
    EXPECT_FALSE(map->IsVisible());
    EXPECT_FALSE(l.ctl->IsEnabled());
    l.ctl->Enable(true);
    EXPECT_TRUE(map->IsVisible());
}

TEST(LightMapController, RecordFieldsLandWhereTheyBelong) {
    LightMapRecord r;
    r.first = 4.0f;   // cycle
    r.second = 2.5f;  // base radius
    r.third = 12;     // frame rate
    // The first group carries a fifth value, the key's duration; the last key has a colour only.
    const float first[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.25f}, last[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    std::copy(first, first + 5, r.groupA);
    std::copy(last, last + 4, r.groupB);
    r.a = 7;  // material type
    r.b = 3;  // method
    r.flag = false;
    // In order: the turn per update, the upper and lower limits of the scale, and the scale's
    // step.
    const float rest[4] = {2.0f, 1.5f, 0.25f, 0.05f};
    std::copy(rest, rest + 4, r.rest);
    r.last = 2;  // pulse type
    r.names = {"a.tga", "b.tga"};

    struct Case {
        int keys;
        float firstDuration;  // a record without middle keys lasts the cycle
    } cases[] = {{0, 1.0f}, {2, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // With no middle key the record's own duration of 0.25 is replaced by 1, so the first
        // colour runs to the last over the whole cycle; with two keys it is kept.
        r.lights.assign(size_t(c.keys), {0.5f, 0.5f, 0.5f, 0.5f, 0.3f});
        // Not bound to any entity: a record can be applied before there is a companion.
        LightMapController ctl;
        ApplyLightMapRecord(ctl, r);
        EXPECT_EQ(ctl.GetCycle(), 4.0f);
        EXPECT_EQ(ctl.GetBaseRadius(), 2.5f);
        EXPECT_EQ(ctl.GetFrameRate(), 12);
        ExpectColour(ctl.GetFirstKey().colour, 0.1f, 0.2f, 0.3f, 0.4f);
        EXPECT_EQ(ctl.GetFirstKey().duration, c.firstDuration);
        ExpectColour(ctl.GetLastKey().colour, 0.9f, 0.8f, 0.7f, 0.6f);
        ASSERT_EQ(ctl.GetMiddleKeys().size(), size_t(c.keys));
        if (c.keys) {
            EXPECT_EQ(ctl.GetMiddleKeys()[1].duration, 0.3f);
        }
        // The frames stay whatever the key count.
        ASSERT_EQ(ctl.GetNameCount(), 2);
        EXPECT_STREQ(ctl.GetLightName(1), "b.tga");
        EXPECT_EQ(ctl.GetMaterialType(), 7);
        EXPECT_EQ(ctl.GetMethod(), 3);
        EXPECT_EQ(ctl.GetPulseType(), 2);
    }

    // A cycle of no length would restart at every update: the default, and
    // a line in the log.
    for (float cycle : {0.0f, -2.0f}) {
        voktest::TempDir dir;
        // Has to exist before SetSettings is called, or the line would not be captured.
        voktest::LogCapture log(dir);
        LightMapController ctl;
        ctl.SetSettings(cycle, 1.0f, 10);
        EXPECT_EQ(ctl.GetCycle(), 5.0f);
        EXPECT_TRUE(log.contains("cycle duration"));
    }
    // Indices outside the tables are ignored.
    LightMapController ctl;
    // A count of 2 makes 0 and 1 the valid indices, so both calls below fall outside the table.
    ctl.SetLightCount(2);
    ctl.SetLight(2, 1, 1, 1, 1, 1);
    ctl.SetLight(-1, 1, 1, 1, 1, 1);
    ctl.SetLightName(256, "x");
    ctl.SetLightName(0, nullptr);
    ctl.SetNameCount(1000);
    // The count is held to the 256 names the table has, and the read past the end below gives an
    // empty string rather than null.
    EXPECT_EQ(ctl.GetNameCount(), 256);
    EXPECT_STREQ(ctl.GetLightName(300), "");
}

TEST(LightMapColour, KeysOverTheCycle) {
    const SLightMapKey first = Key(0, 0, 0, 0, 0.5f), last = Key(1, 0.5f, 0.25f, 1, 1.0f);
    const std::vector<SLightMapKey> none;
    // Durations add up. With a first key of 0.2 the spans end at 0.2, 0.5 and 0.8. At 0.35 the
    // colour is (0.35 - 0.2) / 0.3 = half way from key 0 to key 1, and at 0.65 half way from key 1
    // to the last. At 0.9 no span is left and the colour is white.
    const std::vector<SLightMapKey> two = {Key(1, 0, 0, 1, 0.3f), Key(0, 1, 0, 1, 0.3f)};
    const SLightMapKey shortFirst = Key(0, 0, 0, 0, 0.2f);
    struct Case {
        const char* what;
        SLightMapKey first;
        const std::vector<SLightMapKey>* middle;
        float a;
        std::array<float, 4> colour;
    } cases[] = {
        {"start", first, &none, 0.0f, {0, 0, 0, 0}},
        {"half the cycle reaches the last key", first, &none, 0.5f, {1, 0.5f, 0.25f, 1}},
        {"and goes on along the line", first, &none, 1.0f, {2, 1, 0.5f, 2}},
        {"a record without keys lasts the cycle", Key(0, 0, 0, 0, 1.0f), &none, 1.0f, {1, 0.5f, 0.25f, 1}},
        {"first to key 0", shortFirst, &two, 0.1f, {0.5f, 0, 0, 0.5f}},
        {"key 0 to key 1", shortFirst, &two, 0.35f, {0.5f, 0.5f, 0, 1}},
        {"key 1 to the last", shortFirst, &two, 0.65f, {0.5f, 0.75f, 0.125f, 1}},
        {"past every key: white", shortFirst, &two, 0.9f, {1, 1, 1, 1}},
        {"a key of no duration is reached at once", Key(0, 0, 0, 0, 0.0f), &none, 0.0f, {1, 0.5f, 0.25f, 1}},
    };
    // Without middle keys the position is not held at 1: a = 1 over a duration of 0.5 gives 2, so
    // the colour runs to twice the last key, starting from zero. A duration of 0 must give the
    // last key and not 0 / 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectColour(LightMapColourAt(c.first, *c.middle, last, c.a), c.colour[0], c.colour[1], c.colour[2],
                     c.colour[3]);
    }
    // Beyond 0..1 the packing saturates.
    EXPECT_EQ(Color4(2, 1, 0.5f, 2).GetAsARGB(), 0xFFFFFF7Fu);
    // Negative parts pack as 0, as parts above 1 pack as FF. In the line before, 0.5 * 255 = 127.5
    // is cut to 0x7F.
    EXPECT_EQ(Color4(-1, 0, 0, -0.5f).GetAsARGB(), 0x00000000u);
}

TEST(LightMapColour, FrameIndexNeverNegative) {
    struct Case {
        int rate;
        float time;
        int frames, index;
    } cases[] = {
        {10, 0.25f, 3, 2}, {10, 0.35f, 4, 3}, {-10, 0.25f, 3, 1}, {-10, 0.35f, 4, 1},
        {24, 0.0f, 5, 0},  {10, 1e30f, 3, 1}, {10, 0.25f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " fps at " << c.time);
        // Rate times time is cut towards zero, then wrapped into the range. For -10 and 0.25, -2.5
        // becomes -2, and with three frames -2 + 3 = 1. No frames gives 0, which avoids a division
        // by zero.
        const int index = LightMapFrameIndex(c.rate, c.time, c.frames);
        EXPECT_GE(index, 0);
        if (c.frames > 0) {
            EXPECT_LT(index, c.frames);
        }
        // For 1e30 only the range is checked, since the product is far beyond any exact frame
        // number.
        if (c.time < 1e6f) {
            EXPECT_EQ(index, c.index);
        }
    }
}

TEST(LightMapController, CycleRestartsWithoutRebuilding) {
    Lit l;
    l.ctl->SetSettings(1.0f, 1.0f, 10);
    // The four values are a turn of 5 per update, scale limits of 1 and 0.5, and a scale step of
    // 0.1. Method 3 both turns and pulses, so one update has to show in both.
    l.ctl->SetRemaining(10, 3, true, std::array<float, 4>{5, 1, 0.5f, 0.1f}.data(), 0);
    l.ctl->PreUpdate(0.5f);
    const int built = l.Vertices();
    EXPECT_GT(built, 0);
    // Clockwise turns count downwards.
    EXPECT_EQ(l.ctl->GetAngle(), -5.0f);
    EXPECT_EQ(l.ctl->GetScale(), 0.9f);
    l.ctl->PreUpdate(0.6f);  // a = 1.1
    // 0.5 + 0.6 passes the cycle of 1. The time goes back to 0, not to the 0.1 left over, and
    // angle and scale start again too.
    EXPECT_EQ(l.ctl->GetTime(), 0.0f);
    EXPECT_EQ(l.ctl->GetAngle(), 0.0f);
    EXPECT_EQ(l.ctl->GetScale(), 1.0f);
    // The update that restarts the cycle leaves the earlier patch in place, so the light does not
    // vanish for a frame.
    EXPECT_EQ(l.Vertices(), built);  // nothing rebuilt this update
    EXPECT_EQ(l.ctl->GetCentre(), Vector3(0, 0, 0));
}

TEST(LightMapController, CloneKeepsTheLookNotTheKeys) {
    Lit l;
    l.ctl->SetSettings(2.0f, 3.0f, 7);
    l.ctl->SetEnvironmentValue(1, 0.25f);
    l.ctl->SetLightCount(2);
    l.ctl->SetNameCount(2);
    l.ctl->SetLightName(0, "a.tga");
    l.ctl->SetLightName(1, "b.tga");
    l.ctl->SetRemaining(12, 2, false, std::array<float, 4>{3, 2, 1, 0.5f}.data(), 1);
    Entity* other = l.s.AddModel("other", 1, {voktest::Box("box", Vector3(0, 0, 0), Vector3(1, 1, 1))});
    // Binding to other also puts the copy in that entity's slot. The pointer therefore has to be
    // given up further down, or the copy would be freed twice.
    std::unique_ptr<IController> copy(l.ctl->Clone(other));
    auto* c = dynamic_cast<LightMapController*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetEntity(), other);
    EXPECT_EQ(c->GetBaseRadius(), 3.0f);
    EXPECT_EQ(c->GetFrameRate(), 7);
    EXPECT_EQ(c->GetNameCount(), 2);
    EXPECT_STREQ(c->GetLightName(1), "b.tga");
    EXPECT_EQ(c->GetMaterialType(), 12);
    EXPECT_EQ(c->GetMethod(), 2);
    EXPECT_EQ(c->GetPulseType(), 1);
    // Method 2, pulse type 1: the minimum scale times the base radius.
    EXPECT_EQ(c->GetRadius(), 3.0f);
    // Cycle and keys are the defaults again, although the source had a cycle of 2 and two middle
    // keys.
    EXPECT_EQ(c->GetCycle(), 5.0f);
    EXPECT_EQ(c->GetFirstKey().duration, 0.5f);
    EXPECT_EQ(c->GetFirstKey().colour.r, 0.8f);
    EXPECT_TRUE(c->GetMiddleKeys().empty());
    // It sits in the other entity's slot: the slot's release is its end.
    copy.release();
    EXPECT_EQ(other->GetHostController(CONTROLLER_LIGHT_MAP), c);
}

TEST(LightMapController, PlainTextureDefaults) {
    PickScene s;
    s.MakeTerrain(16, 1);
    Entity* crate = s.AddModel("crate", 1, {voktest::Box("box", Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f))});
    auto* ctl = new LightMapController;
    // A name that is no effect file is taken as the single frame's texture, with a smaller base
    // radius of 0.6.
    ctl->SetControlObject(crate, "glow.tga");
    EXPECT_EQ(ctl->GetNameCount(), 1);
    EXPECT_STREQ(ctl->GetLightName(0), "glow.tga");
    EXPECT_EQ(ctl->GetBaseRadius(), 0.6f);
    EXPECT_EQ(ctl->GetRadius(), 0.6f);
    // The steps add up to 4.5 seconds, short of the default cycle of 5, so no restart hides a
    // change of colour. Both default end keys have the same colour, which keeps it constant.
    for (float dt : {0.0f, 1.0f, 1.5f, 2.0f}) {
        ctl->PreUpdate(dt);
        ExpectColour(ctl->GetColour(), 0.8f, 0.8f, 0.8f, 0.8f);
    }
}

TEST(LightMapController, PulseTypesAndTurns) {
    struct Case {
        const char* what;
        int method, pulse;
        bool clockwise;
        // The limit is tested before the step, so a scale may pass it once. The shrinking saw goes
        // 1, 0.75, 0.5, 0.25; 0.25 is below the limit of 0.5, so the next update starts from 1 and
        // gives 0.75. Ping-pong goes back to the limit it passed and turns round: 0.5 + 0.25 =
        // 0.75, up to 1.25, then 1 - 0.25 = 0.75.
        std::vector<float> scales;  // after each update
        float angleStep;
    } cases[] = {
        {"shrinking saw", 2, 0, true, {0.75f, 0.5f, 0.25f, 0.75f, 0.5f}, 0},
        {"growing saw", 2, 1, true, {1.25f, 0.75f, 1.0f, 1.25f, 0.75f}, 0},
        {"ping-pong", 3, 2, true, {0.75f, 0.5f, 0.25f, 0.75f, 1.0f, 1.25f, 0.75f}, -2},
        {"unknown pulse", 3, 9, false, {1, 1, 1}, 2},
        {"turning only", 1, 0, false, {1, 1}, 2},
        {"static", 0, 0, true, {1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lit l;
        l.ctl->SetRemaining(10, c.method, c.clockwise, std::array<float, 4>{2, 1, 0.5f, 0.25f}.data(), c.pulse);
        l.ctl->SetSettings(5.0f, 2.0f, 10);
        // Only x is scaled, which shows which methods take the entity's size into the radius.
        l.crate->Scale(3, 1, 1);
        for (size_t i = 0; i < c.scales.size(); ++i) {
            // A static light leaves the radius alone, so it is compared with its value from before
            // the call.
            const float before = l.ctl->GetRadius();
            // The build methods are called directly, so each pass is exactly one step of scale and
            // angle, with no cycle time involved.
            switch (c.method) {
            case 0: l.ctl->BuildStaticLight(); break;
            case 1: l.ctl->BuildRotatingLight(); break;
            case 2: l.ctl->BuildPulsingLight(); break;
            case 3: l.ctl->BuildRotatingPulsingLight(); break;
            }
            EXPECT_FLOAT_EQ(l.ctl->GetScale(), c.scales[i]) << i;
            EXPECT_FLOAT_EQ(l.ctl->GetAngle(), c.angleStep * float(i + 1)) << i;
            const float s = c.scales[i];
            // With a base radius of 2 and an x scale of 3, a scale of 0.75 gives 0.75 * 2 * 3 =
            // 4.5 for method 2 but 0.75 * 2 = 1.5 for method 3, which ignores the entity's scale.
            // Method 1 uses 1 - s, so at a scale of 1 its radius is 0.
            const float radius = c.method == 0   ? before
                                 : c.method == 1 ? (1.0f - s) * 2.0f * 3.0f
                                 : c.method == 2 ? s * 2.0f * 3.0f
                                                 : s * 2.0f;
            EXPECT_FLOAT_EQ(l.ctl->GetRadius(), radius) << i;
        }
        const Material* m = l.Map()->GetMaterial();
        // The texture turns through its matrix, so that is on for the turning methods only.
        EXPECT_EQ(m->textureMatrixOn, c.method == 1 || c.method == 3 ? 1 : 0);
    }
}

TEST(LightMapController, RadiusOfNothingBuildsNothing) {
    // Method 1 with the default scales and an x scale above 1: radius 0.
    Lit l;
    l.ctl->SetRemaining(10, 1, true, std::array<float, 4>{1, 1, 0.5f, 0.01f}.data(), 0);
    l.crate->Scale(2, 2, 2);
    l.ctl->PreUpdate(0.1f);  // builds with the base radius first
    l.ctl->SetCentre(Vector3(0, 0, 0));
    // Begins a new patch over the one the update built, so the counts below belong to the turning
    // build alone.
    l.ctl->BeginGeometry();
    // The radius becomes (1 - 1) * 1 * 2 = 0. Texture coordinates divide by twice the radius, so
    // no triangle may be projected with it.
    l.ctl->BuildRotatingLight();
    EXPECT_EQ(l.ctl->GetRadius(), 0.0f);
    EXPECT_EQ(l.Vertices(), 0);
    EXPECT_EQ(l.ctl->GetTriangleCount(), 0);
}

// ---- which triangles receive the patch -----------------------------------------------

struct Tri {
    // Whole thousandths make positions comparable and sortable, where floats from two different
    // calculations may differ in their last bits.
    std::array<int, 9> p;  // positions in thousandths
    bool operator<(const Tri& o) const { return p < o.p; }
    bool operator==(const Tri& o) const { return p == o.p; }
};

// The vertices keep their order in the key: the same triangle begun at another corner is a
// different Tri. Expected triangles must therefore list their corners as the controller does.
Tri Key3(const Vector3 (&v)[3]) {
    Tri t;
    for (int k = 0; k < 3; ++k) {
        t.p[k * 3] = int(std::lround(v[k].x * 1000));
        t.p[k * 3 + 1] = int(std::lround(v[k].y * 1000));
        t.p[k * 3 + 2] = int(std::lround(v[k].z * 1000));
    }
    return t;
}

// A multiset keeps duplicates, so a triangle added twice fails the comparison. The cast is there
// because GetOwnGeometry is not const.
std::multiset<Tri> Built(const Entity* map) {
    const GeometryRecord& g = const_cast<Entity*>(map)->GetOwnGeometry();
    std::multiset<Tri> out;
    for (int i = 0; i + 2 < g.vertexCount; i += 3) {
        Vector3 v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = Vector3(g.positions[(i + k) * 3], g.positions[(i + k) * 3 + 1], g.positions[(i + k) * 3 + 2]);
        out.insert(Key3(v));
    }
    return out;
}

// The rules a triangle passes, written out on their own.
bool Receives(const Vector3 (&p)[3], const Vector3& centre, float radius) {
    // The corner order matters: a triangle wound the other way has a normal pointing down, more
    // than 90 degrees from up, and is refused by the slope rule.
    Vector3 n = (p[1] - p[0]).CrossProduct(p[2] - p[0]);
    n.Normalize();
    // Rounding can leave n.y slightly above 1, where acos gives NaN and the comparison would let
    // the triangle through; the clamp prevents that.
    if (std::acos(std::clamp(n.y, -1.0f, 1.0f)) > 80.0f * 3.14159265f / 180.0f) return false;
    int below[2] = {0, 0}, above[2] = {0, 0};
    for (const Vector3& q : p) {
        // The centre maps to 0.5 and the patch's diameter to the range 0 to 1. The limits lie half
        // a diagonal of that square, 0.7071, from the middle, so a patch turned by any angle stays
        // inside. With radius 1 the band ends at x = 1.414.
        const float u = (q.x - centre.x) / (2 * radius) + 0.5f, v = (q.z - centre.z) / (2 * radius) + 0.5f;
        below[0] += u < 0.5f - 0.70710678f;
        above[0] += u > 0.5f + 0.70710678f;
        below[1] += v < 0.5f - 0.70710678f;
        above[1] += v > 0.5f + 0.70710678f;
    }
    // A triangle is dropped only when all three corners lie beyond the same side. One that spans
    // the patch with every corner outside is kept.
    if (below[0] == 3 || above[0] == 3 || below[1] == 3 || above[1] == 3) return false;
    // Measures from the centre to the triangle's plane, not to the triangle: with radius 1, flat
    // ground 1.9 above is lit and 2.1 above is not.
    return std::fabs(n.DotProduct(p[0] - centre)) < 2 * radius;
}

TEST(LightMapProjection, SingleTriangleRules) {
    Lit l;
    l.ctl->SetCentre(Vector3(0, 0, 0));
    l.ctl->SetRadius(1.0f);
    // Three points on the plane y = x * tan(degrees), kept close to the centre so that only the
    // slope rule can refuse them.
    auto slope = [](float degrees) {
        const float t = std::tan(degrees * 3.14159265f / 180.0f);
        return std::array<Vector3, 3>{Vector3(-0.2f, -0.2f * t, 0), Vector3(0.2f, 0.2f * t, 0.3f),
                                      Vector3(0.2f, 0.2f * t, -0.3f)};
    };
    struct Case {
        const char* what;
        std::array<Vector3, 3> p;
        int added;
    } cases[] = {
        {"flat under the centre", {Vector3(-1, 0, -1), Vector3(-1, 0, 1), Vector3(1, 0, 1)}, 3},
        {"79 degrees", slope(79), 3},
        {"81 degrees", slope(81), 0},
        {"a wall", {Vector3(0.2f, 0, -1), Vector3(0.2f, 1, -1), Vector3(0.2f, 1, 1)}, 0},
        {"inside the band edge", {Vector3(1.3f, 0, 0), Vector3(1.4f, 0, 0.1f), Vector3(1.4f, 0, -0.1f)}, 3},
        {"beyond the band, plane through the centre", {Vector3(3, 0, 0), Vector3(4, 0, 1), Vector3(4, 0, -1)}, 0},
        {"beyond in z", {Vector3(0, 0, -3), Vector3(1, 0, -4), Vector3(-1, 0, -4)}, 0},
        {"plane too high", {Vector3(-1, 2.1f, -1), Vector3(-1, 2.1f, 1), Vector3(1, 2.1f, 1)}, 0},
        {"plane high but within reach", {Vector3(-1, 1.9f, -1), Vector3(-1, 1.9f, 1), Vector3(1, 1.9f, 1)}, 3},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector3 p[3] = {c.p[0], c.p[1], c.p[2]};
        // The test's own rule is checked against the same table, because the scans further down
        // rely on it.
        EXPECT_EQ(Receives(p, Vector3(0, 0, 0), 1.0f), c.added == 3);
        // Returns the number of vertices written, 3 or 0, so index moves on only after an accepted
        // triangle.
        const int added = l.ctl->AddTerrainTriangle(p, index);
        EXPECT_EQ(added, c.added);
        index += added;
    }
    // Texture coordinates from the offset to the centre over the diameter.
    const float* uv = l.Map()->GetOwnGeometry().texCoords[0];
    // The first triangle's corner (-1, 0, -1) gives -1 / 2 + 0.5 = 0 in both directions, and its
    // third corner (1, 0, 1) gives 1.
    EXPECT_FLOAT_EQ(uv[0], 0.0f);
    EXPECT_FLOAT_EQ(uv[1], 0.0f);
    EXPECT_FLOAT_EQ(uv[4], 1.0f);
    EXPECT_FLOAT_EQ(uv[5], 1.0f);

    // An object's triangle is lifted off its surface along the normal.
    const Vector3 top[3] = {Vector3(-1, 1, -1), Vector3(-1, 1, 1), Vector3(1, 1, 1)};
    ASSERT_EQ(l.ctl->AddObjectTriangle(top, index), 3);
    const float* pos = l.Map()->GetOwnGeometry().positions + index * 3;
    // The lift is 0.001, which keeps the patch from fighting with the surface for depth.
    EXPECT_NEAR(pos[1], 1.001f, 1e-6f);

    // At most 2,048 triangles.
    int total = l.ctl->GetTriangleCount();
    // The index is kept below 6,000, inside the buffer, so it is the triangle count and not the
    // write position that reaches the limit.
    for (int i = total; i < 2100; ++i) {
        const Vector3 p[3] = {Vector3(-1, 0, -1), Vector3(-1, 0, 1), Vector3(1, 0, 1)};
        total += l.ctl->AddTerrainTriangle(p, (i % 2000) * 3) / 3;
    }
    EXPECT_EQ(l.ctl->GetTriangleCount(), 2048);
}

TEST(LightMapProjection, GroundMatchesAScanOfEveryCell) {
    const int cells = 24;
    const float cell = 1.5f, scale = 0.05f;
    for (int seed : {1, 2, 3}) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << (split ? " split" : ""));
            Lit l(cells, cell);
            std::mt19937 rng(seed);
            // Mostly gentle ground with a few cliffs steeper than 80 degrees.
            std::uniform_int_distribution<int> h(-20, 20), cliff(0, 9), flag(0, 1);
            // One height in ten is 400 * 0.05 = 20 above zero. Over a cell of 1.5 that rises at
            // about 86 degrees, past the 80 allowed, while the others stay within 1 of zero.
            l.s.SetRelief(cells, scale, [&](int, int) { return cliff(rng) == 0 ? 400 : h(rng); });
            std::vector<uint8_t> flags(size_t((cells + 1) * (cells + 1)));
            // Bit 0x40 marks a cell whose diagonal runs the other way; it counts only when
            // splitting is switched on.
            for (auto& f : flags) f = flag(rng) ? 0x40 : 0;
            l.s.terrain->Data().SetSplitFlags(flags, split);
            std::uniform_real_distribution<float> at(-14, 14);
            // The grid reaches 12 * 1.5 = 18 from its middle. A centre within 14 plus a band of
            // 2.6 * 1.414 = 3.68 ends at 17.68, so the patch never runs off the ground.
            const Vector3 centre(at(rng), 0.3f, at(rng));
            const float radius = 2.6f;
            l.ctl->SetCentre(centre);
            l.ctl->SetRadius(radius);
            l.ctl->BeginGeometry();
            l.ctl->BuildStaticLight();

            std::multiset<Tri> expected;
            const short* g = l.s.scene.GetVertexGrads();
            // Rows run along z and columns along x, centred on the origin: row 0, column 12 is x =
            // 0, z = -18. The 0.01 is the lift the controller gives ground triangles.
            auto corner = [&](int row, int column) {
                return Vector3(float(column - cells / 2) * cell, g[row * (cells + 1) + column] * scale + 0.01f,
                               float(row - cells / 2) * cell);
            };
            for (int row = 0; row < cells; ++row)
                for (int column = 0; column < cells; ++column) {
                    const Vector3 c00 = corner(row, column), c01 = corner(row, column + 1);
                    const Vector3 c10 = corner(row + 1, column), c11 = corner(row + 1, column + 1);
                    const bool other = split && (flags[size_t(row * (cells + 1) + column)] & 0x40);
                    // The usual diagonal joins c00 and c11, the other one c10 and c01. The corner
                    // order follows the controller's, since the keys depend on it.
                    const Vector3 a[3] = {c00, c10, other ? c01 : c11};
                    const Vector3 b[3] = {other ? c10 : c00, c11, c01};
                    for (const auto* t : {&a, &b})
                        if (Receives(*t, centre, radius)) expected.insert(Key3(*t));
                }
            // Two empty sets would be equal as well, so the scan has to find something.
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(Built(l.Map()), expected);
            EXPECT_EQ(l.ctl->GetTriangleCount(), int(expected.size()));
        }
    }
}

TEST(LightMapProjection, FarCentresAndHugeRadiiStayWithinTheGrid) {
    struct Case {
        Vector3 centre;
        float radius;
        bool some;
    } cases[] = {
        {Vector3(1e9f, 0, 1e9f), 1.0f, false}, {Vector3(-1e30f, 0, 0), 1.0f, false},
        {Vector3(0, 0, 0), 1e30f, true},       {Vector3(std::nanf(""), 0, 0), 1.0f, false},
        {Vector3(0, 0, 0), 1e6f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.centre.x << " r " << c.radius);
        Lit l(64, 1.0f);
        // Such centres do not fit an int, and converting an out-of-range float or NaN to one is
        // undefined in C++. The search has to be held to the grid before it reads any height.
        l.ctl->SetCentre(c.centre);
        l.ctl->SetRadius(c.radius);
        l.ctl->BeginGeometry();
        l.ctl->BuildStaticLight();
        if (c.some) {
            // The grid has 64 * 64 * 2 = 8,192 flat triangles, all within reach, so the buffer's
            // limit ends the scan.
            EXPECT_EQ(l.ctl->GetTriangleCount(), 2048);  // the grid's first 2,048
        } else {
            EXPECT_LE(l.ctl->GetTriangleCount(), 2048);
        }
        if (!c.some && c.radius < 2) {
            EXPECT_EQ(l.Vertices(), 0);
        }
    }
}

TEST(LightMapProjection, ObjectsMatchABruteForceTransformOfTheNeighbours) {
    Lit l(32, 1.0f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-4, 4), size(0.3f, 1.2f), tall(0.2f, 2.5f);
    struct Placed {
        Entity* e;
        Vector3 lo, hi, t, s;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < 14; ++i) {
        const Vector3 lo(-size(rng), 0, -size(rng)), hi(size(rng), tall(rng), size(rng));
        Placed p{l.s.AddModel("n" + std::to_string(i), 1, {voktest::Box("box", lo, hi)}), lo, hi,
                 Vector3(at(rng), 0, at(rng)), Vector3(size(rng) + 0.5f, size(rng) + 0.5f, size(rng) + 0.5f)};
        p.e->Scale(p.s.x, p.s.y, p.s.z);
        p.e->Translate(p.t);
        // No scene update runs here, so the box and the searcher's entry are refreshed by hand.
        // Otherwise the neighbours would be looked up at their old places.
        p.e->UpdateBoundingBox();
        l.s.scene.GetSearcher().UpdateObject(p.e);
        placed.push_back(p);
    }
    // The controlled crate is found part by part: its own parts are not
    // left out.
    placed.push_back(Placed{l.crate, Vector3(), Vector3(), Vector3(0, 0, 0), Vector3(1, 1, 1)});
    l.ctl->SetCentre(Vector3(0.3f, 0.0f, -0.2f));
    l.ctl->BeginGeometry();
    // Called alone, so the patch holds object triangles only and no ground has to be expected.
    l.ctl->ProjectOntoObjects();
    const float radius = l.ctl->GetRadius();
    EXPECT_EQ(radius, 1.0f);

    // Every neighbour whose ground box meets the search square, each face
    // moved by scale then translation, as the test placed it.
    const float reach = radius * (std::sqrt(2.0f) + 0.5f);
    std::multiset<Tri> expected;
    for (const Placed& p : placed) {
        // The search square lies round the origin, where the crate stands, with a reach of 1.914.
        // The patch centre is up to 0.3 off, and 0.3 + 1.414 = 1.714 still lies inside, so no lit
        // box is skipped.
        const AxisAlignedBox& box = p.e->GetBox();
        if (box.GetMax().x < -reach || box.GetMin().x > reach || box.GetMax().z < -reach || box.GetMin().z > reach)
            continue;
        // The parts' own meshes (a model built part by part has no whole
        // mesh of its own).
        for (SubEntity* part : p.e->GetParts()) {
            const SubMesh* sm = part->GetSubMesh();
            for (int f = 0; f < sm->m_nFaceCount; ++f) {
                Vector3 v[3];
                for (int k = 0; k < 3; ++k) {
                    const float* q = sm->m_geometry.positions + sm->m_pFaces[f * 3 + k] * 3;
                    v[k] = Vector3(q[0] * p.s.x + p.t.x, q[1] * p.s.y + p.t.y, q[2] * p.s.z + p.t.z);
                }
                // The rules are applied to the surface itself; only an accepted triangle is then
                // lifted by 0.001 along its normal.
                if (!Receives(v, l.ctl->GetCentre(), radius)) continue;
                Vector3 n = (v[1] - v[0]).CrossProduct(v[2] - v[0]);
                n.Normalize();
                for (Vector3& q : v) q = q + n * 0.001f;
                expected.insert(Key3(v));
            }
        }
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Built(l.Map()), expected);
}

// ---- the update as a whole ------------------------------------------------------------

TEST(LightMapController, PatchFollowsTheEntityOnTheGroundAndNeighbours) {
    Lit l(32, 1.0f);
    Entity* table =
        l.s.AddModel("table", 1, {voktest::Box("top", Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 0.8f, 0.5f))});
    // The table then covers x from 5.3 to 6.3. With the crate at 5 and radius 1 the band reaches
    // 6.41, so the patch falls on the table as well as on the ground.
    table->Translate(Vector3(5.8f, 0, 0));
    l.s.scene.GetSearcher().UpdateObject(table);
    l.crate->Translate(Vector3(5, 0, 0));
    l.s.scene.GetSearcher().UpdateObject(l.crate);
    l.ctl->PreUpdate(0.1f);
    EXPECT_EQ(l.ctl->GetCentre().x, 5.0f);
    bool onGround = false, onTable = false;
    const GeometryRecord& g = l.Map()->GetOwnGeometry();
    for (int i = 0; i < g.vertexCount; ++i) {
        // The heights tell the surfaces apart: ground at 0 plus a lift of 0.01, table top at 0.8
        // plus 0.001. The crate's own top, at 1, matches neither.
        onGround |= std::fabs(g.positions[i * 3 + 1] - 0.01f) < 1e-4f;
        onTable |= std::fabs(g.positions[i * 3 + 1] - 0.801f) < 1e-4f && g.positions[i * 3] > 5.3f;
    }
    EXPECT_TRUE(onGround);
    EXPECT_TRUE(onTable);
    EXPECT_FALSE(l.Map()->GetBox().IsNull());
    EXPECT_EQ(g.colours[0], l.ctl->GetColour().GetAsARGB());

    // No ground under the centre: the update ends with the boxes emptied.
    l.crate->Translate(Vector3(500, 0, 0));
    // 500 is far outside a ground of 32 cells, so there is no height to build on, and the empty
    // box keeps the old patch from counting as present.
    l.ctl->PreUpdate(0.1f);
    EXPECT_TRUE(l.Map()->GetOrigBox().IsNull());
}

TEST(LightMapController, CompanionAndControllerGoInEitherOrder) {
    {
        Lit l;
        l.ctl->PreUpdate(0.1f);
        // Takes the companion away behind the controller's back. The next update has to notice,
        // and the release after it must not remove the companion a second time.
        l.s.scene.RemoveEntityNow(l.Map());
        l.ctl->PreUpdate(0.1f);  // sees it gone
        l.crate->ReleaseController(CONTROLLER_LIGHT_MAP);
    }
    {
        Lit l;
        Entity* map = l.Map();
        l.crate->ReleaseController(CONTROLLER_LIGHT_MAP);
        // The companion is only marked at this point; the object is still there to be asked, since
        // FinalProcess has not run.
        EXPECT_TRUE(map->IsDeleted());
    }
    {
        // The scene goes with both still there.
        Lit l;
        l.ctl->PreUpdate(0.1f);
    }
}

}  // namespace

// ---- binding from files ---------------------------------------------------------------

namespace {

std::string Rec(int id, const std::string& fields) {
    return "{\"id\": " + std::to_string(id) + ", \"fields\": [" + fields + "]}";
}

// A record 306 with its two leading values, no middle key and two frames.
std::string LightMapScript(int id) {
    using voktest::I;
    using voktest::P;
    using voktest::R;
    using voktest::Reals;
    // After the two leading values come the cycle, five reals for the first key with its duration,
    // four for the last key, the base radius, the frame rate, the middle key count and the frame
    // count with its names. Material type, method, direction, four scale and turn values and the
    // pulse type end the record.
    const std::string fields = I(0) + ", " + I(0) + ", " + R(2.0) + ", " + Reals(5, 0.5) + ", " + Reals(4, 1.0) + ", " +
                               R(3.0) + ", " + I(4) + ", " + I(0) + ", " + I(2) + ", " + P("quad.png") + ", " +
                               P("quad.tga") + ", " + I(10) + ", " + I(0) + ", " + I(1) + ", " + Reals(4, 0.5) + ", " +
                               I(0);
    // The id is a parameter, so the same fields can also be written as a record of another type,
    // which the controller has to ignore.
    return "{\"records\": [" + Rec(id, fields) + "]}";
}

struct FileScene {
    FileScene() {
        resources.SetResourceRoot(dir.path().c_str());
        std::filesystem::create_directories(dir.path() + "/fx");
        EXPECT_TRUE(voktest::MakeImages(dir.path() + "/fx"));
        s.scene.SetResourceManager(&resources);
        resources.SetMultiMediaDriver(&s.driver);
        s.MakeTerrain(16, 1);
        crate = s.AddModel("crate", 1, {voktest::Box("box", Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f))});
    }
    // Writes the file with a forward slash on disk but returns the name with a backslash, the form
    // in which the tests give resource names to the engine.
    std::string Write(const std::string& name, const std::string& recipe) {
        EXPECT_TRUE(voktest::MakeEffect(dir.file("fx/" + name), recipe));
        return "fx\\" + name;
    }
    // The order matters. Reset lets the scene give back its textures while the driver still
    // exists. The driver is then unhooked because s, which holds it, is destroyed before resources
    // and would leave a dangling pointer there.
    ~FileScene() {
        s.scene.Reset();
        resources.SetMultiMediaDriver(nullptr);
    }
    voktest::TempDir dir;
    voktest::StockResourceManager resources;
    PickScene s;
    Entity* crate;
};

}  // namespace

TEST(LightMapController, BindsFromAnEffectFileWithItsFrames) {
    FileScene f;
    // The upper-case ending shows that an effect file is recognised whatever the case of its
    // extension.
    const std::string file = f.Write("Glow.CCE", LightMapScript(306));
    auto* ctl = new LightMapController;
    ctl->SetControlObject(f.crate, file.c_str());
    ASSERT_NE(ctl->GetLightMapEntity(), nullptr);
    EXPECT_EQ(ctl->GetCycle(), 2.0f);
    EXPECT_EQ(ctl->GetBaseRadius(), 3.0f);
    EXPECT_EQ(ctl->GetFrameRate(), 4);
    // The record's own duration gives way to the whole cycle.
    EXPECT_EQ(ctl->GetFirstKey().duration, 1.0f);  // no middle key
    ASSERT_EQ(ctl->GetNameCount(), 2);
    ASSERT_NE(ctl->GetFrame(0), nullptr);
    ASSERT_NE(ctl->GetFrame(1), nullptr);
    Material* m = ctl->GetLightMapEntity()->GetMaterialAt(0);
    EXPECT_EQ(m->textures[0], ctl->GetFrame(0));
    // Four frames a second: the second frame a quarter of a second in.
    ctl->PreUpdate(0.3f);
    // 0.3 * 4 = 1.2, which is frame 1. The next update brings the time to 0.55, and 2.2 wraps to
    // frame 0 of two.
    EXPECT_EQ(ctl->GetFrameIndex(), 1);
    EXPECT_EQ(m->textures[0], ctl->GetFrame(1));
    ctl->PreUpdate(0.25f);
    EXPECT_EQ(m->textures[0], ctl->GetFrame(0));
    // Controller, then companion: every frame reference is given back (a
    // reference of the test's own keeps the frame to look at).
    const std::string name = ctl->GetLightName(0);
    // Loading the same name again returns the same texture with one more reference, which keeps it
    // alive after the controller has gone.
    Texture* first = static_cast<Texture*>(f.resources.LoadTexture(name.c_str(), 0));
    ASSERT_EQ(first, ctl->GetFrame(0));
    f.crate->ReleaseController(CONTROLLER_LIGHT_MAP);
    // The companion's material may hold the frame too, so the count is read only once the
    // companion has really been removed.
    f.s.scene.FinalProcess();
    EXPECT_EQ(first->m_nRefCount, 0);  // the test's is the only user left
    f.resources.UnloadTexture(first, true);

    // Another record type: defaults, the companion still built.
    auto* other = new LightMapController;
    // Binding again to the same crate after its slot was emptied. A record of type 303 adds no
    // frames and leaves the cycle at its default.
    other->SetControlObject(f.crate, f.Write("other.cce", LightMapScript(303)).c_str());
    EXPECT_NE(other->GetLightMapEntity(), nullptr);
    EXPECT_EQ(other->GetNameCount(), 0);
    EXPECT_EQ(other->GetCycle(), 5.0f);
}

TEST(LightMapController, EffectFileMissing) {
    for (bool web : {false, true}) {
        SCOPED_TRACE(web ? "web mode" : "local");
        FileScene f;
        f.s.scene.SetWebMode(web);
        auto* ctl = new LightMapController;
        ctl->SetControlObject(f.crate, "fx\\absent.cce");
        EXPECT_EQ(ctl->GetLightMapEntity(), nullptr);
        // Only web mode puts the missing file on the entity's list and marks the entity as
        // waiting; locally the failure leaves nothing behind on it.
        EXPECT_EQ(f.crate->GetResFiles().size(), web ? 1u : 0u);
        for (const String& e : f.crate->GetResFiles()) EXPECT_EQ(e, "[list1]fx\\absent.cce");
        EXPECT_EQ(f.crate->m_webPending, web);
        ctl->PreUpdate(0.1f);  // nothing to build
        // Deleted by hand, whereas the bound controllers of the other tests end with the crate's
        // slot.
        delete ctl;
    }
}

TEST(LightMapController, BoundAgainKeepsOneCompanionAndItsFrames) {
    FileScene f;
    const std::string file = f.Write("glow.cce", LightMapScript(306));
    auto* ctl = new LightMapController;
    ctl->SetControlObject(f.crate, file.c_str());
    Entity* first = ctl->GetLightMapEntity();
    // Watches the second frame because it is the one that falls outside the count when that is
    // lowered to 1 below.
    const std::string name = ctl->GetLightName(1);
    Texture* frame = static_cast<Texture*>(f.resources.LoadTexture(name.c_str(), 0));
    ASSERT_EQ(frame, ctl->GetFrame(1));
    ctl->SetControlObject(f.crate, file.c_str());
    // The first companion is marked but not yet freed, so the new one cannot have been given the
    // same address.
    EXPECT_NE(ctl->GetLightMapEntity(), first);
    EXPECT_TRUE(first->IsDeleted());
    // A record lowering the count leaves nothing loaded behind.
    ctl->SetNameCount(1);
    f.crate->ReleaseController(CONTROLLER_LIGHT_MAP);
    f.s.scene.FinalProcess();
    // The frame was loaded by two bindings and then dropped from the count. Any reference not
    // given back on the way would show here as a number above 0.
    EXPECT_EQ(frame->m_nRefCount, 0);  // the test's is the only user left
    f.resources.UnloadTexture(frame, true);
}

TEST(LightMapController, EntityEffectMethodsSwitchIt) {
    PickScene s;
    s.MakeTerrain(16, 1);
    // Here the entity makes the controller itself through SetEffectMethod, so the scene needs the
    // controllers installed first.
    InstallControllers(s.scene);
    Entity* crate = s.AddModel("crate", 1, {voktest::Box("box", Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 1, 0.5f))});
    crate->SetEffectMethod(4, 0, 0, 0, 0, 0, "glow.tga");
    auto* ctl = dynamic_cast<LightMapController*>(crate->GetHostController(CONTROLLER_LIGHT_MAP));
    ASSERT_NE(ctl, nullptr);
    ASSERT_NE(ctl->GetLightMapEntity(), nullptr);
    EXPECT_STREQ(ctl->GetLightName(0), "glow.tga");
    // No update has run in this test: switching the effect on builds the patch by itself.
    EXPECT_GT(ctl->GetTriangleCount(), 0);  // built at once
    // Method 0 switches the light off but keeps the controller in its slot, so switching on again
    // finds it there.
    crate->SetEffectMethod(0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_FALSE(ctl->IsEnabled());
    EXPECT_FALSE(ctl->GetLightMapEntity()->IsVisible());
    // Switched on again: the same controller.
    crate->SetEffectMethod(4, 0, 0, 0, 0, 0, "other.tga");
    EXPECT_EQ(crate->GetHostController(CONTROLLER_LIGHT_MAP), ctl);
    EXPECT_TRUE(ctl->IsEnabled());
    EXPECT_TRUE(ctl->GetLightMapEntity()->IsVisible());
    // The new texture name is not taken over: a controller that already exists is enabled, not
    // bound again.
    EXPECT_STREQ(ctl->GetLightName(0), "glow.tga");
}
