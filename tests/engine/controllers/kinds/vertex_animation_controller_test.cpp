// The vertex animation controller: key pairs and blend factors over time,
// loops, pauses, extrapolation past the last key, colours, and which key
// meshes it gives back.
#include <gtest/gtest.h>

#include <memory>

#include "engine/controllers/kinds/VertexAnimationController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "tests/engine/controllers/kinds/KindScene.h"

using namespace VokD3D;
using voktest::KindScene;
using voktest::PartRecipe;

namespace {

// One vertex at x, with the colour given.
PartRecipe Point(float x, uint32_t colour) {
    PartRecipe r;
    r.name = "point";
    r.vertices = {{x, 0, 0}};
    r.colours = true;
    (void)colour;
    return r;
}

// An entity with one vertex whose key positions are 10 apart, so the vertex's x shows both the key
// pair and the blend factor: 15 means half-way between keys 1 and 2. The meshes built for the
// later keys stay owned by the scene, which must outlive the controller's use of them.
struct Morph {
    // Key meshes with the vertex at x = 10 k, key k at times[k]; key 0 is
    // the entity's own mesh.
    Morph(std::initializer_list<float> times, int loops, float pause, float period) {
        e = s.Add({Point(0, 0)});
        c = new VertexAnimationController;
        c->SetControlObject(e, nullptr);
        c->SetSettings(loops, pause, period);
        int k = 0;
        for (float t : times) {
            Mesh* mesh = e->GetMesh();
            if (k > 0) {
                s.meshes.push_back(voktest::BuildMesh({"m0"}, {Point(10.0f * k, 0)}));
                // The raw pointer stays valid when the list grows, because the list holds owning
                // pointers and the meshes themselves do not move.
                mesh = s.meshes.back().get();
            }
            // False means that no reference is handed over, so the controller must not release
            // this mesh.
            c->AddFrame(mesh, t, false);
            ++k;
        }
        EXPECT_TRUE(e->SetController(c));
    }
    float X() { return e->GetSubEntity(0)->GetVertexBuffer()[0]; }
    void Run(float dt) { e->PreUpdate(dt); }

    KindScene s;
    Entity* e;
    VertexAnimationController* c;
};

// The time runs modulo the period, and the factor is its position between the two surrounding
// keys. Three steps of 0.75 reach 2.25, which wraps at period 2 to 0.25 and counts one loop. With
// keys at 0 and 1 only, time 1.5 keeps that pair and gives factor 1.5, so x goes past the last key
// to 15. A period of 0 holds the time at the start.
TEST(VertexAnimationController, BlendsTheKeysAroundTheTime) {
    struct Case {
        const char* what;
        std::initializer_list<float> times;
        float period, dt;
        int steps;
        float from, to, blend, x;
        int loops;
    } cases[] = {
        {"half-way between the first two", {0, 1, 2}, 2, 0.5f, 1, 0, 1, 0.5f, 5, 0},
        {"half-way between the last two", {0, 1, 2}, 2, 0.5f, 3, 1, 2, 0.5f, 15, 0},
        {"a wrap past the period", {0, 1, 2}, 2, 0.75f, 3, 0, 1, 0.25f, 2.5f, 1},
        {"past the last key extrapolates", {0, 1}, 2, 0.5f, 3, 0, 1, 1.5f, 15, 0},
        {"period 0 stays at the first pair", {0, 1, 2}, 0, 0.5f, 3, 0, 1, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Morph m(k.times, -1, 0, k.period);
        for (int i = 0; i < k.steps; ++i) m.Run(k.dt);
        EXPECT_EQ(m.c->GetFromTime(), k.from);
        EXPECT_EQ(m.c->GetToTime(), k.to);
        EXPECT_NEAR(m.c->GetBlend(), k.blend, 1e-5f);
        EXPECT_NEAR(m.X(), k.x, 1e-4f);
        EXPECT_EQ(m.c->GetLoopsDone(), k.loops);
    }
}

// The loop count is the number of repeats after the first pass, so 2 loops at period 2 play 6 s.
// The 3 s pause then lasts until 9.0, where playing starts again from time 0; half a second later
// x is 5. With count 0 the pause begins after the first pass.
TEST(VertexAnimationController, LoopsThenPausesThenStartsAgain) {
    struct Case {
        const char* what;
        int loops;
        float pause;
        float at;  // seconds run in steps of 0.25
        bool paused;
        float x;
    } cases[] = {
        {"two loops play three passes", 2, 3, 5.75f, false, 17.5f},
        {"then it pauses on the first frame", 2, 3, 6.0f, true, 0},
        {"and stays paused", 2, 3, 8.75f, true, 0},
        {"until the pause is over", 2, 3, 9.0f, false, 0},
        {"and plays again", 2, 3, 9.5f, false, 5},
        {"loop count 0 pauses at the first period", 0, 1, 2.0f, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Morph m({0, 1, 2}, k.loops, k.pause, 2);
        // The step of 0.25 is exact in binary, so the summed time meets the limits at 6.0 and 9.0
        // exactly. Adding 0.5 rounds the step count to the nearest whole number: 5.75 s gives 23
        // steps.
        for (int i = 0; i < static_cast<int>(k.at / 0.25f + 0.5f); ++i) m.Run(0.25f);
        EXPECT_EQ(m.c->IsPaused(), k.paused);
        EXPECT_NEAR(m.X(), k.x, 1e-4f);
    }
}

TEST(VertexAnimationController, ColoursUnpackAndBlend) {
    // The bytes are alpha, red, green, blue from the top: 0x40 is 64 / 255 = 0.251 for blue, and
    // 0x80 is 128 / 255 = 0.502 for alpha.
    const Color4 c = VertexAnimationController::UnpackColour(0x80FF0040u);
    EXPECT_NEAR(c.r, 1.0f, 5e-4f);
    EXPECT_NEAR(c.g, 0.0f, 5e-4f);
    EXPECT_NEAR(c.b, 0.251f, 5e-4f);
    EXPECT_NEAR(c.a, 0.502f, 5e-4f);
    struct Case {
        uint32_t from, to;
        float t;
        uint32_t want;
    } cases[] = {{0xFF000000u, 0xFFFFFFFFu, 1.0f, 0xFFFFFFFFu},
                 {0x00FF00FFu, 0xFF00FF00u, 0.0f, 0x00FF00FFu},
                 {0xFF0000FFu, 0xFFFF0000u, 1.0f, 0xFFFF0000u}};
    // At factor 0 or 1 the result must equal the key colour bit for bit. Unpacking and packing may
    // therefore not lose a unit, also where one channel rises while another falls.
    for (const Case& k : cases)
        EXPECT_EQ(VertexAnimationController::BlendColour(k.from, k.to, k.t), k.want) << std::hex << k.from;

    // Through the parts' colour buffers: both keys carry colours.
    KindScene s;
    Entity* e = s.Add({Point(0, 0)});
    e->GetMesh()->GetSubMesh(0)->m_geometry.colours[0] = 0xFF000000u;
    s.meshes.push_back(voktest::BuildMesh({"m0"}, {Point(10, 0)}));
    s.meshes.back()->GetSubMesh(0)->m_geometry.colours[0] = 0xFFFFFFFFu;
    auto* c2 = new VertexAnimationController;
    c2->SetControlObject(e, nullptr);
    c2->SetSettings(-1, 0, 2);
    c2->AddFrame(e->GetMesh(), 0, false);
    c2->AddFrame(s.meshes.back().get(), 1, false);
    ASSERT_TRUE(e->SetController(c2));
    // One second is exactly the time of the second key, so the factor is 1 and the part's colour
    // must be that key's without rounding.
    e->PreUpdate(1.0f);
    EXPECT_EQ(e->GetSubEntity(0)->GetColorBuffer()[0], 0xFFFFFFFFu);
}

TEST(VertexAnimationController, ReleasesExactlyTheMeshesThatCameWithAReference) {
    KindScene s;
    ResourceManager& rm = s.resources;
    Mesh* own = static_cast<Mesh*>(rm.CreateMesh("own.tms"));
    Mesh* early = static_cast<Mesh*>(rm.CreateMesh("early.tms"));
    Mesh* twin = static_cast<Mesh*>(rm.CreateMesh("twin.tms"));
    ASSERT_TRUE(own && early && twin);
    {
        // The inner scope makes the destructor run before the last check. After Clear it has
        // nothing left to give back, and the entity's own mesh must survive both.
        VertexAnimationController c;
        c.AddFrame(own, 0.0f, false);
        // A key time below 0 comes first in time order; it is still a loaded
        // key mesh and the entity's own mesh is still not.
        c.AddFrame(early, -1.0f, true);
        // A time already taken: the frame is refused and its mesh given back.
        c.AddFrame(twin, 0.0f, true);
        EXPECT_EQ(c.GetFrameCount(), 2);
        EXPECT_EQ(rm.GetMesh("twin.tms"), nullptr);
        // Listed in time order, nothing past the count.
        EXPECT_EQ(c.GetFrameMesh(0), early);
        EXPECT_EQ(c.GetFrameMesh(1), own);
        EXPECT_EQ(c.GetFrameMesh(2), nullptr);
        EXPECT_EQ(c.GetFrameMesh(-1), nullptr);
        c.Clear();
        EXPECT_EQ(c.GetFrameCount(), 0);
        EXPECT_NE(rm.GetMesh("own.tms"), nullptr);
        EXPECT_EQ(rm.GetMesh("early.tms"), nullptr);
    }
    EXPECT_NE(rm.GetMesh("own.tms"), nullptr);
}

// A blend needs two keys. With one, the vertex keeps its position and the factor stays 0.
TEST(VertexAnimationController, FewerThanTwoKeysLeaveTheEntity) {
    Morph m({0}, -1, 0, 2);
    m.Run(0.5f);
    EXPECT_EQ(m.X(), 0.0f);
    EXPECT_EQ(m.c->GetBlend(), 0.0f);
}

}  // namespace
