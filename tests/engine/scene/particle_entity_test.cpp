// Particle entities: building from effect files, billboards written for the
// camera of their space (what the frame draws), model clones per live
// particle, the end of an effect, material frames, and the ownership of the
// display entities, which belong to the scene manager.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/foundation/math/Math.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "platform/Random.h"
#include "tests/engine/scene/EffectRecipes.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::B;
using voktest::I;
using voktest::P;
using voktest::R;
using voktest::Reals;

namespace {

// Holds the values the tests vary; Definition writes the remaining ones as constants. The defaults
// describe four particles released at 8 per second and drawn as billboards 2 wide and 1 high.
struct Def {
    int count = 4;
    double emission = 0;
    int report = 0;
    // The clone test sets this to 0 and also passes a model; the billboard tests keep 4.
    int flags = 4;
    double lifetime = 100, rate = 8;
    double width = 2, height = 1;
    int textures = 0;
    // With a limit of 1 and three textures the frames wrap to 0 once and then stay on the last.
    int loopLimit = -1;
    // Comes back through GetCutDistance when positive, as 30 does; -5 comes back as 20.
    double cut = 30;
    int lighting = 1, fog = 11, fill = 1;
};

// One definition in the file's reading order.
std::string Definition(const Def& d) {
    std::string v = I(d.count) + ", " + R(d.emission) + ", " + I(d.report) + ", " + I(d.flags) + ", " + R(d.lifetime) +
                    ", " + R(d.rate) + ", " + R(0);
    v += ", " + Reals(3, 0) + ", " + R(d.width) + ", " + R(d.height) + ", " + Reals(6, 0);
    v += ", " + I(0) + ", " + Reals(6, 0) + ", " + I(0) + ", " + I(0) + ", " + I(0) + ", " + I(0);
    v += ", " + R(0) + ", " + I(0) + ", " + Reals(3, 0) + ", " + R(0);
    // start block: size, colour (0.5 grey, alpha 1), factor, acceleration, duration
    v += ", " + Reals(3, 1) + ", " + Reals(3, 0.5) + ", " + R(1) + ", " + Reals(4, 0) + ", " + R(1);
    // Repeats the start block without the duration. With equal values at both places the billboard
    // test can expect the same grey and the same 2 by 1 size from particles of different ages.
    v += ", " + Reals(3, 1) + ", " + Reals(3, 0.5) + ", " + R(1) + ", " + Reals(4, 0);
    // The count goes in before the paths, so the loop has to write exactly that many: 3 gives
    // t0.tga, t1.tga and t2.tga.
    v += ", " + I(0) + ", " + I(d.textures);
    for (int t = 0; t < d.textures; ++t) v += ", " + P("t" + std::to_string(t) + ".tga");
    v += ", " + I(d.loopLimit) + ", " + Reals(16, 0.25) + ", " + R(d.cut) + ", " + I(d.lighting) + ", " + I(d.fog) +
         ", " + I(d.fill);
    return v;
}

// The particle file form: count, then per definition an int, the unused
// head (int, two paths, int, three reals, two ints) and the definition.
std::string ParticleFile(const std::vector<Def>& defs) {
    std::string v = I(static_cast<int>(defs.size()));
    for (const Def& d : defs)
        v += ", " + I(0) + ", " + I(0) + ", " + P("x") + ", " + P("y") + ", " + I(0) + ", " + Reals(3, 0) + ", " +
             I(0) + ", " + I(0) + ", " + Definition(d);
    // One more int closes the list after the last definition. The text has to end with the closing
    // brace, because DefinitionEdgeCases cuts that last character off to add another key.
    return "{\"values\": [" + v + ", " + I(0) + "]}";
}

// Gives each test a fresh directory as resource root and a scene with one camera in space 0, the
// space whose list the tests expect to be empty after removals.
struct ParticleFixture : ::testing::Test {
    void SetUp() override {
        // A fixed seed makes the random draws repeat from run to run.
        vokplat::SeedRand(3);
        resources.SetResourceRoot(dir.path().c_str());
        std::filesystem::create_directories(dir.path() + "/fx");
        scene.SetResourceManager(&resources);
        camera = scene.CreateCamera(0, "c");
        camera->SetSpaceId(0);
    }
    // Writes under the fx directory with a forward slash but returns the name with a backslash,
    // relative to the resource root, as CreateParticles takes it. A failed build is reported and
    // the name still returned.
    std::string Write(const std::string& name, const std::vector<Def>& defs) {
        EXPECT_TRUE(voktest::MakeEffect(dir.file("fx/" + name), ParticleFile(defs)));
        return "fx\\" + name;
    }
    // The scene owns the returned entity, so tests remove it through the scene and do not delete
    // it. A null model gives billboards, a mesh path gives clones. A failed CreateParticles is
    // reported, but the entity still comes back, possibly without an emitter.
    ParticleEntity* Make(const std::string& file, const char* model = nullptr) {
        ParticleEntity* p = scene.CreateParticleEntity("p", 0, 3, 0);
        EXPECT_TRUE(p->CreateParticles(file.c_str(), model));
        return p;
    }
    // Adds up the alive flags over the whole particle pool. It needs an emitter, which an entity
    // lacks after a failed CreateParticles.
    int Alive(ParticleEntity* p) {
        int n = 0;
        for (int i = 0; i < p->GetEmitter()->GetParticleCount(); ++i) n += p->GetEmitter()->GetParticle(i)->alive;
        return n;
    }

    // Members are destroyed in reverse order, so the scene goes first, while the resource manager
    // it points to and the directory still exist.
    voktest::TempDir dir;
    voktest::StockResourceManager resources;
    SceneManager scene{nullptr};
    Camera* camera = nullptr;
};

}  // namespace

TEST_F(ParticleFixture, BillboardsFaceTheCameraWithTheParticleColour) {
    ParticleEntity* p = Make(Write("b.cce", {Def{}}));
    ASSERT_EQ(p->GetDisplayMode(), PARTICLE_DISPLAY_BILLBOARDS);
    Entity* board = p->GetModelEntity();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetTranslate().y, ParticleEntity::kParkedY);
    EXPECT_FLOAT_EQ(p->GetCutDistance(), 30);
    RenderOperation own;
    // Starts at 7 so that the 0 below proves the call wrote the field and did not just leave it
    // alone.
    own.vertexCount = 7;
    p->GetRenderOperation(&own);
    EXPECT_EQ(own.vertexCount, 0u);  // the particle entity itself draws nothing

    p->Reset();
    p->PreUpdate(0.25f);  // 0.125 primed + 0.25 s at 8 per second: 3 particles
    const int live = Alive(p);
    ASSERT_EQ(live, 3);
    RenderOperation op;
    board->GetRenderOperation(&op);
    // Each live particle is two separate triangles, so three particles give 18 vertices and 6
    // triangles.
    ASSERT_EQ(op.vertexCount, 6u * live);
    EXPECT_EQ(p->GetTriangles(), 2 * live);
    // The update with live particles has moved the board from its parked height to the origin.
    EXPECT_EQ(board->GetTranslate(), Vector3(0, 0, 0));
    const Vector3 d = camera->GetDirection();
    const uint32_t grey = Color4(0.5f, 0.5f, 0.5f, 1).GetAsARGB();
    for (int q = 0; q < live; ++q) {
        // Positions are packed three floats to a vertex and six vertices to a quad: corner 2 of
        // quad 1 starts at float (6 + 2) * 3 = 24.
        auto at = [&](int k) { return Vector3(op.positions + (q * 6 + k) * 3); };
        // Corner 0 is top-left, 2 top-right, 4 bottom-right.
        EXPECT_NEAR((at(2) - at(0)).Length(), 2.0f, 1e-4f);
        EXPECT_NEAR((at(4) - at(2)).Length(), 1.0f, 1e-4f);
        // Two edges at right angles to the view direction put the whole quad parallel to the image
        // plane.
        EXPECT_NEAR((at(2) - at(0)).DotProduct(d), 0.0f, 1e-4f);
        EXPECT_NEAR((at(4) - at(2)).DotProduct(d), 0.0f, 1e-4f);
        // The triangles are corners 0, 1, 2 and 3, 4, 5; they share the diagonal, so 1 equals 3
        // and 2 equals 5.
        EXPECT_EQ(at(1), at(3));
        EXPECT_EQ(at(2), at(5));
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(op.colours[q * 6 + k], grey);
            // A dot product of -1 between unit vectors means the normal points straight back at
            // the camera.
            EXPECT_NEAR(Vector3(op.normals + (q * 6 + k) * 3).DotProduct(d), -1.0f, 1e-5f);
        }
    }
    scene.Reset();
}

TEST_F(ParticleFixture, DefinitionEdgeCases) {
    Def none;
    none.count = 0;
    Def cut;
    cut.cut = -5;
    ParticleEntity* empty = Make(Write("e.cce", {none}));
    empty->Reset();
    empty->PreUpdate(0.5f);
    // With no particles to show, half a second of updates leaves the board parked.
    EXPECT_EQ(empty->GetModelEntity()->GetTranslate().y, ParticleEntity::kParkedY);
    EXPECT_EQ(Make(Write("c.cce", {cut}))->GetCutDistance(), 20.0f);

    ParticleEntity* p = scene.CreateParticleEntity("p", 0, 3, 0);
    // These names are refused without an emitter being built, and the entity can be tried again
    // with another name.
    for (const char* name : {"nul", "", "NULL", "N"}) EXPECT_FALSE(p->CreateParticles(name, nullptr)) << name;
    EXPECT_EQ(p->GetEmitter(), nullptr);
    EXPECT_FALSE(p->CreateParticles("fx\\missing.cce", nullptr));

    // A file cut inside its definition builds nothing and logs.
    voktest::TempDir logDir;
    voktest::LogCapture log(logDir);
    std::string recipe = ParticleFile({Def{}});
    // Turns the closing brace into a comma, one more key and a new brace, so the recipe stays well
    // formed while the effect built from it is cut short.
    recipe = recipe.substr(0, recipe.size() - 1) + ", \"truncate\": 120}";
    ASSERT_TRUE(voktest::MakeEffect(dir.file("fx/t.cce"), recipe));
    EXPECT_FALSE(p->CreateParticles("fx\\t.cce", nullptr));
    EXPECT_EQ(p->GetEmitter(), nullptr);
    EXPECT_TRUE(log.contains("t.cce")) << log.text();
    scene.Reset();
}

TEST_F(ParticleFixture, WithoutACameraForItsSpaceItSkipsAndLogsOnce) {
    ParticleEntity* p = Make(Write("b.cce", {Def{}}));
    // The camera moves away after the entity is built, so the updates below have to look for it
    // themselves and find none in space 0.
    camera->SetSpaceId(5);
    voktest::TempDir logDir;
    voktest::LogCapture log(logDir);
    p->Reset();
    p->PreUpdate(0.25f);
    // A second update would log a second time if the message were repeated per frame.
    p->PreUpdate(0.25f);
    RenderOperation op;
    p->GetModelEntity()->GetRenderOperation(&op);
    EXPECT_EQ(op.vertexCount, 0u);
    const std::string text = log.text();
    EXPECT_NE(text.find("no camera"), std::string::npos);
    // Equal first and last positions mean a single occurrence; the check above rules out that both
    // are npos.
    EXPECT_EQ(text.find("no camera"), text.rfind("no camera"));
    scene.Reset();
}

TEST_F(ParticleFixture, TheEffectEndsReportsAndRemovesItselfOnRequest) {
    Def d;
    d.emission = 0.5;
    d.lifetime = 0.5;
    d.report = 1;
    ParticleEntity* p = Make(Write("end.cce", {d}));
    p->Reset();
    // Emission and lifetime of half a second each fit well inside the 3 seconds of 30 steps. The
    // bound makes an effect that never ends fail the test and not hang it.
    for (int i = 0; i < 30 && p->IsActive(); ++i) p->PreUpdate(0.1f);
    EXPECT_FALSE(p->IsActive());
    EXPECT_TRUE(p->IsDone());
    Entity* board = p->GetModelEntity();
    p->SetRemoveRequest(true);
    // The request is acted on in the next update, which marks the entity and its board. Both can
    // still be read until FinalProcess frees them, so the checks come before it.
    p->PreUpdate(0.1f);
    EXPECT_TRUE(p->IsDeleted());
    EXPECT_TRUE(board->IsDeleted());
    scene.FinalProcess();
    EXPECT_TRUE(scene.GetSpaceList(0).empty());

    // Stop parks the display at once.
    ParticleEntity* q = Make(Write("q.cce", {Def{}}));
    q->Reset();
    q->PreUpdate(0.5f);
    // No update follows, so the parked height checked below comes from Stop itself.
    q->Stop();
    EXPECT_FALSE(q->IsActive());
    EXPECT_EQ(q->GetModelEntity()->GetTranslate().y, ParticleEntity::kParkedY);
    scene.Reset();
}

TEST_F(ParticleFixture, MaterialFramesLoopUpToTheLimitThenHoldTheLast) {
    Def d;
    d.textures = 3;
    d.loopLimit = 1;
    // The textures are not there: reported, and the frames go on.
    ParticleEntity* p = Make(Write("f.cce", {d}));
    ASSERT_EQ(p->GetMaterialCount(), 3);
    EXPECT_EQ(p->GetMaterialAt(0)->type, 10);
    EXPECT_EQ(p->GetMaterialAt(0)->depthWrite, 0);  // fog code 11: tens digit 1
    EXPECT_EQ(p->GetMaterialAt(0)->fog, 0);
    EXPECT_EQ(p->GetMaterialAt(0)->lighting, 0);
    p->Reset();
    std::vector<int> frames;
    for (int i = 0; i < 8; ++i) {
        // One update moves the frame on by one, however short its time step.
        p->PreUpdate(0.01f);
        frames.push_back(p->GetMaterialFrame());
    }
    // From frame 0 the updates give 1 and 2, wrap to 0 once, give 1 and 2 again, and then hold 2
    // because the limit of 1 is used up.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 0, 1, 2, 2, 2, 2}));
    scene.Reset();
}

TEST_F(ParticleFixture, ClonesFollowTheLiveParticlesAndTheTemplateWaitsAway) {
    std::filesystem::create_directories(dir.path() + "/m");
    ASSERT_TRUE(voktest::MakeMesh(dir.file("m/spark.tms"),
                                  "{\"form\": \"TMS_0001\", \"materials\": [{\"name\": \"m\"}], \"submeshes\": "
                                  "[{\"name\": \"a\", \"flags\": 1, \"vertices\": [{\"pos\": [0, 0, 0]}, {\"pos\": "
                                  "[1, 0, 0]}, {\"pos\": [0, 0, 1]}], \"faces\": [[0, 1, 2]]}]}"));
    Def d;
    d.count = 6;
    d.rate = 4;
    d.flags = 0;
    ParticleEntity* p = Make(Write("m.cce", {d}), "m\\spark.tms");
    ASSERT_EQ(p->GetDisplayMode(), PARTICLE_DISPLAY_CLONES);
    Entity* model = p->GetModelEntity();
    ASSERT_NE(model, nullptr);
    // The template doubles as clone 0, so three live particles need two further entities.
    EXPECT_EQ(p->GetClone(0), model);
    EXPECT_EQ(model->GetTranslate().y, ParticleEntity::kParkedY);
    p->Translate(Vector3(5, 0, 0));
    p->Reset();
    p->PreUpdate(0.5f);  // 0.25 + 0.5 at 4 per second: 3 particles
    ASSERT_EQ(Alive(p), 3);
    // The clones follow the live particles, three here, and not the pool size of 6.
    EXPECT_EQ(p->GetCloneCount(), 3);
    for (int i = 0; i < 3; ++i) {
        Entity* c = p->GetClone(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetTranslate(), Vector3(5, 0, 0));  // origin + zero offset
    }
    // Clones made for the particles are ordinary scene entities: one taken
    // away by someone else is made again, never used after it went.
    scene.RemoveEntityNow(p->GetClone(2));
    // The slot reads null at once, so the entity never hands out a pointer to the freed clone.
    EXPECT_EQ(p->GetClone(2), nullptr);
    // This step is worth 0.04 of a particle, so three stay alive and slot 2 has to be filled
    // again.
    p->PreUpdate(0.01f);
    EXPECT_NE(p->GetClone(2), nullptr);

    // Removing the particle entity takes its template and clones along.
    std::vector<Entity*> shown;
    // The pointers are collected first because the check after the removal reads the clones
    // themselves. RemoveEntity marks them, and they stay readable until FinalProcess.
    for (int i = 0; i < p->GetCloneCount(); ++i) shown.push_back(p->GetClone(i));
    scene.RemoveEntity(p);
    for (Entity* c : shown) EXPECT_TRUE(c->IsDeleted());
    scene.FinalProcess();
    EXPECT_TRUE(scene.GetSpaceList(0).empty());
}

TEST_F(ParticleFixture, EitherOrderOfDeletionFreesEachEntityOnce) {
    for (bool boardFirst : {true, false}) {
        ParticleEntity* p = Make(Write("o.cce", {Def{}}));
        Entity* board = p->GetModelEntity();
        if (boardFirst) {
            // Frees the board at once; from here on the local pointer must not be used, and the
            // particle entity already answers null.
            scene.RemoveEntityNow(board);
            EXPECT_EQ(p->GetModelEntity(), nullptr);
            p->Reset();
            p->PreUpdate(0.1f);  // nothing to draw into: skipped
            scene.RemoveEntityNow(p);
        } else {
            // The particle entity is freed at once but its board is just marked, which is why the
            // board can be read on the next line and needs FinalProcess to go.
            scene.RemoveEntityNow(p);
            EXPECT_TRUE(board->IsDeleted());
            scene.FinalProcess();
        }
        EXPECT_TRUE(scene.GetSpaceList(0).empty());
    }
    // And a scene reset with both still there.
    Make(Write("o.cce", {Def{}}));
    scene.Reset();
}

TEST_F(ParticleFixture, CloneCopiesTheEffectWithoutKeys) {
    Def d;
    d.textures = 2;
    scene.SetWebMode(true);
    ParticleEntity* p = Make(Write("k.cce", {d}));
    // A count other than zero on the source makes the 0 on the copy meaningful.
    p->GetEmitter()->SetKeyCount(2);
    ParticleEntity* c = p->Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetDisplayMode(), PARTICLE_DISPLAY_BILLBOARDS);
    // Each entity writes into its own board; a shared one would be overwritten and removed twice.
    EXPECT_NE(c->GetModelEntity(), p->GetModelEntity());
    EXPECT_EQ(c->GetEmitter()->GetParticleCount(), p->GetEmitter()->GetParticleCount());
    EXPECT_EQ(c->GetEmitter()->GetKeyCount(), 0);
    EXPECT_EQ(c->GetMaterialCount(), 2);
    EXPECT_FLOAT_EQ(c->GetBillboardWidth(), 2);
    c->Reset();
    // The copy starts like a fresh effect: 0.125 + 0.25 seconds at 8 per second makes 3 particles.
    c->PreUpdate(0.25f);
    EXPECT_EQ(Alive(c), 3);
    scene.Reset();
}
