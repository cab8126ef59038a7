// The model outline: where each part's outline is drawn (pushed away from
// the eye, enlarged, offset by the scene) while the parts themselves, their
// later siblings and the mesh's own colours stay as they were; which parts
// are outlined; the colour; the controller made by effect method 6.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/ModelOutLine.h"
#include "engine/scene/Camera.h"
#include "tests/engine/controllers/kinds/KindScene.h"

using namespace VokD3D;
using voktest::KindScene;
using voktest::PartRecipe;

namespace {

// The smallest part a test can draw: one triangle in the plane z = 0 with unit legs along x and y.
// With colours false its mesh has no colour array, so GetRenderOperation reports null for it,
// which the colour test relies on.
PartRecipe Tri(const std::string& name, bool colours) {
    PartRecipe r;
    r.name = name;
    r.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    r.faces = {{0, 1, 2}};
    r.colours = colours;
    return r;
}

// Copies the logged floats as they lie, so the record's world must match the size and row order of
// Matrix4's m; getTrans and getScale then read the placement back.
Matrix4 WorldOf(const voktest::DrawnRecord& d) {
    Matrix4 m;
    std::memcpy(&m.m[0][0], d.world, sizeof d.world);
    return m;
}

struct OutlineFixture : ::testing::Test {
    void SetUp() override {
        k.scene.SetDriver(&k.driver);
        InstallControllers(k.scene);
        camera = k.scene.CreateCamera(0, "c");
        camera->SetSpaceId(0);
    }
    // Goes through effect method 6 rather than building the controller by hand. The cast gives
    // null for an empty slot as well as for another type in it, so callers assert on the result
    // before using it.
    ModelOutLine* Outline(Entity* e) {
        e->SetEffectMethod(6, 0.1f, 0.2f, 0.3f, 0.4f, 0, nullptr);
        return dynamic_cast<ModelOutLine*>(e->GetController(CONTROLLER_MODEL_OUTLINE, false));
    }
    // Keeps the log's order, and the placement test depends on that: drawn[0] is the first part's
    // outline, drawn[2] the last one's. Draws pile up over a whole test, so ClearLog has to come
    // before a Render whose draws are counted afresh.
    std::vector<voktest::DrawnRecord> Outlines() const {
        std::vector<voktest::DrawnRecord> out;
        for (const auto& d : k.driver.draws)
            if (d.op == "SetIrrLKRender") out.push_back(d);
        return out;
    }
    KindScene k;
    Camera* camera = nullptr;
};

TEST_F(OutlineFixture, PlacementPushesAwayFromTheEyeAndLeavesTheNodesAsTheyWere) {
    struct Case {
        const char* what;
        Vector3 at, scale, eye, offset;
        Vector3 wantAt, wantScale;
    };
    // The push is a fixed 0.8 along the line from the eye, whatever the distance: (3, 0, 4) lies 5
    // away and moves by 0.8 * (0.6, 0, 0.8) = (0.48, 0, 0.64), then the offset lifts y to 1. The
    // scale is multiplied by 1.08, 1.08 and 1.05, so 2 becomes 2.16, 2.16 and 2.1.
    const Case cases[] = {
        {"straight ahead", {0, 0, 10}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 10.8f}, {1.08f, 1.08f, 1.05f}},
        {"aslant, scaled, with the scene's offset",
         {3, 0, 4},
         {2, 2, 2},
         {0, 0, 0},
         {0, 1, 0},
         {3.48f, 1, 4.64f},
         {2.16f, 2.16f, 2.1f}},
        {"at the eye: no push, only the offset",
         {5, 5, 5},
         {1, 1, 1},
         {5, 5, 5},
         {0, 0.5f, 0},
         {5, 5.5f, 5},
         {1.08f, 1.08f, 1.05f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        k.driver.ClearLog();
        k.scene.SetModelOutLienColor(Color4(1, 0, 0, 1), c.offset);
        Entity* e = k.Add({Tri("body", true), Tri("sword", false), Tri("shield", false)});
        e->Translate(c.at);
        e->Scale(c.scale);
        // The last part stands apart: a move of the first part that reached
        // its later siblings would carry it along.
        SubEntity* last = e->GetSubEntity(2);
        last->Translate(Vector3(-7, 1, 2));
        // Whole matrices, taken before the outline exists: comparing them afterwards also catches
        // a transform left stale when translation and scale were put back.
        const Matrix4 before0 = e->GetSubEntity(0)->GetTransform(), before2 = last->GetTransform();
        ModelOutLine* outline = Outline(e);
        ASSERT_NE(outline, nullptr);
        // The eye is taken over while collecting, so the camera must stand in place before
        // CollectNodes.
        camera->SetPosition(c.eye);
        outline->CollectNodes(0, camera);
        outline->Render();
        const auto drawn = Outlines();
        ASSERT_EQ(drawn.size(), 3u);
        const Matrix4 world = WorldOf(drawn[0]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(world.getTrans()[i], c.wantAt[i], 1e-5f);
            EXPECT_NEAR(world.getScale()[i], c.wantScale[i], 1e-5f);
        }
        EXPECT_EQ(e->GetSubEntity(0)->GetTranslate(), c.at);
        EXPECT_EQ(e->GetSubEntity(0)->GetScale(), c.scale);
        EXPECT_EQ(e->GetSubEntity(1)->GetTranslate(), c.at);
        EXPECT_EQ(last->GetTranslate(), Vector3(-7, 1, 2));
        EXPECT_EQ(e->GetSubEntity(0)->GetTransform(), before0);
        EXPECT_EQ(last->GetTransform(), before2);
        // The last part's outline is placed from its own translation.
        const Vector3 lastAt = WorldOf(drawn[2]).getTrans();
        // In the first case the part lies sqrt(54), about 7.35, from the eye, so it is pushed by
        // 0.109 times its own position, to about (-7.76, 1.11, 2.22). Inheriting the first part's
        // push would give other numbers.
        const Vector3 want = ModelOutLine::OutlineTranslation(Vector3(-7, 1, 2), c.eye, c.offset);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(lastAt[i], want[i], 1e-5f);
    }
}

TEST_F(OutlineFixture, TheOutlineColourGoesIntoACopyNeverIntoTheMesh) {
    k.scene.SetModelOutLienColor(Color4(0, 1, 0, 0.5f), Vector3::ZERO);
    Entity* e = k.Add({Tri("body", true), Tri("sword", false)});
    e->Translate(0, 0, 5);
    ModelOutLine* outline = Outline(e);
    ASSERT_NE(outline, nullptr);
    outline->CollectNodes(0, camera);
    outline->Render();
    // Packed by the same function the colour goes through elsewhere, so the rounding of the 0.5
    // alpha need not be spelled out here.
    const uint32_t green = Color4(0, 1, 0, 0.5f).GetAsARGB();
    const auto drawn = Outlines();
    ASSERT_EQ(drawn.size(), 2u);
    // Both parts must come out green, although the sword has no colours: its outline brings three
    // of its own and sets the vertex format flag for them.
    for (const auto& d : drawn) {
        ASSERT_EQ(d.colours.size(), 3u);
        for (uint32_t c : d.colours) EXPECT_EQ(c, green);
        EXPECT_TRUE(d.vertexFormat & VERTEX_COLOUR);
    }
    // The ordinary pass still finds the mesh's own colours, and a part
    // without colours still has none.
    RenderOperation op;
    e->GetSubEntity(0)->GetRenderOperation(&op);
    ASSERT_NE(op.colours, nullptr);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(op.colours[v], 0xFF808080u);
    RenderOperation bare;
    e->GetSubEntity(1)->GetRenderOperation(&bare);
    EXPECT_EQ(bare.colours, nullptr);
}

TEST_F(OutlineFixture, PartsNamedLightAreLeftOutAndAModelWithoutPartsIsOutlinedWhole) {
    k.scene.SetModelOutLienColor(Color4(1, 1, 1, 1), Vector3::ZERO);
    Entity* e = k.Add({Tri("body", false), Tri("lightA", false), Tri("sword", false), Tri("Light", false)});
    ModelOutLine* outline = Outline(e);
    ASSERT_NE(outline, nullptr);
    outline->CollectNodes(0, camera);
    const auto nodes = outline->GetNodes();
    // Case-sensitive: "Light" is outlined.
    ASSERT_EQ(nodes.size(), 3u);
    // Leaving out lightA closes the gap, so from there on a node's index no longer equals its
    // part's index.
    EXPECT_EQ(nodes[0], e->GetSubEntity(0));
    EXPECT_EQ(nodes[1], e->GetSubEntity(2));
    EXPECT_EQ(nodes[2], e->GetSubEntity(3));

    // No mesh and no parts: the only thing to outline is the entity's own geometry, where nine
    // floats make the three vertices. The entity is a local, so it ends before the fixture's scene
    // does.
    auto whole = std::make_unique<Entity>(&k.scene, "whole", nullptr, 0, 0, 1, 0, false);
    GeometryRecord& g = whole->GetOwnGeometry();
    g.vertexCount = 3;
    g.positions = new float[9]{0, 0, 0, 1, 0, 0, 0, 1, 0};
    ModelOutLine* own = Outline(whole.get());
    ASSERT_NE(own, nullptr);
    own->CollectNodes(0, camera);
    ASSERT_EQ(own->GetNodes().size(), 1u);
    EXPECT_EQ(own->GetNodes()[0], whole.get());
    k.driver.ClearLog();
    own->Render();
    ASSERT_EQ(Outlines().size(), 1u);
    EXPECT_EQ(Outlines()[0].vertexCount, 3u);
}

TEST_F(OutlineFixture, ColourBindingAndWhenNothingIsCollected) {
    k.scene.SetModelOutLienColor(Color4(0.25f, 0.5f, 0.75f, 1), Vector3::ZERO);
    Entity* e = k.Add({Tri("body", false)});
    ModelOutLine* outline = Outline(e);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(e->GetHostController(CONTROLLER_MODEL_OUTLINE), outline);
    EXPECT_EQ(e->GetOutlineMode(), 6);
    // Being enabled is not what lets an outline draw: the other tests collect and render without
    // calling Enable. The switch that CollectNodes obeys is SetActive.
    EXPECT_FALSE(outline->IsEnabled());
    // Bound: the scene's colour whatever the arguments.
    outline->SetColor(Color4(1, 0, 0, 1));
    EXPECT_EQ(outline->GetColor().GetAsARGB(), Color4(0.25f, 0.5f, 0.75f, 1).GetAsARGB());
    ModelOutLine unbound;
    unbound.SetColor(Color4(1, 0, 0, 1));
    EXPECT_EQ(unbound.GetColor().GetAsARGB(), 0xFFFF0000u);
    EXPECT_STREQ(unbound.GetName(), "ModelOutLine");
    EXPECT_EQ(unbound.GetType(), 23u);
    EXPECT_EQ(unbound.Clone(nullptr), nullptr);

    // Without a camera, or inactive, the list stays as it was.
    outline->CollectNodes(0, camera);
    ASSERT_EQ(outline->GetNodes().size(), 1u);
    // A copy, so that moving the camera below can tell the two apart: had the inactive collection
    // run, GetEye would return (1, 2, 3).
    const Vector3 eye = outline->GetEye();
    camera->SetPosition(Vector3(1, 2, 3));
    outline->SetActive(false);
    outline->CollectNodes(0, camera);
    EXPECT_EQ(outline->GetNodes().size(), 1u);
    EXPECT_EQ(outline->GetEye(), eye) << "the eye of the last collection";
    outline->SetActive(true);
    outline->CollectNodes(0, nullptr);
    EXPECT_EQ(outline->GetNodes().size(), 1u);
    // A model whose parts went draws nothing stale.
    e->ReleaseResources();
    // The list holds plain pointers to parts, so it has to be emptied when the parts go, with no
    // new collection in between.
    EXPECT_TRUE(outline->GetNodes().empty());
    k.driver.ClearLog();
    outline->Render();
    EXPECT_TRUE(Outlines().empty());
}

}  // namespace
