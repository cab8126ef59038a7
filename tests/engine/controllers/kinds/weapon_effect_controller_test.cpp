// The weapon effect controller: which companions each mode builds, the band's
// quads round a box, the shell's materials and texture scroll, the
// companions following the weapon frame by frame, texture misses reported or
// listed, and binding again replacing the companions instead of leaving the
// first ones behind.
#include <gtest/gtest.h>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/controllers/kinds/WeaponEffController.h"
#include "tests/engine/controllers/kinds/KindScene.h"
#include "tests/support/ResourceFixtures.h"

using namespace VokD3D;
using voktest::KindScene;
using voktest::PartRecipe;

namespace {

// A blade of two parts whose box is (-1, -2, -1) - (1, 2, 1).
std::vector<PartRecipe> Blade() {
    // The grip covers y from -2 to 0 and the edge y from 0 to 2, so neither part alone gives the
    // box: code that looks at one part gets a wrong band.
    PartRecipe grip, edge;
    grip.name = "grip";
    grip.vertices = {{-1, -2, -1}, {1, -2, -1}, {0, 0, 1}};
    grip.faces = {{0, 1, 2}};
    edge.name = "edge";
    edge.vertices = {{-1, 0, -1}, {1, 2, 1}, {0, 2, 0}};
    edge.faces = {{0, 1, 2}};
    return {grip, edge};
}

// Compares the distance between the two points, not the single coordinates.
bool Near(const Vector3& a, const Vector3& b, float e = 1e-4f) { return (a - b).Length() < e; }

bool SameWorld(TNode* a, TNode* b) {
    const Matrix4 &x = a->GetTransform(), &y = b->GetTransform();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::abs(x[r][c] - y[r][c]) > 1e-4f) return false;
    return true;
}

struct WeaponFixture : ::testing::Test {
    // Runs before each test body, so the controller kinds are in the scene by the time Dress binds
    // one.
    void SetUp() override { InstallControllers(k.scene); }
    // SetParam has to come before SetControlObject, because the companions are built during the
    // binding from the mode and the texture names. The numbers turn up again below: 0.6 as the
    // shell's transparency, 0.25 and -0.5 as its scroll in u and v.
    WeaponEffController* Dress(Entity* e, int mode, const char* band = "band.tga", const char* shell = "shell.tga") {
        auto* c = new WeaponEffController;
        e->SetController(c);
        c->SetParam(mode, band, shell, 0.6f, 0.25f, -0.5f);
        c->SetControlObject(e, nullptr);
        return c;
    }
    KindScene k;
};

TEST(WeaponBand, TheQuadsRoundABox) {
    // Four quads of two triangles without shared vertices make 4 * 6 = 24 vertices, with three
    // position floats and two texture coordinates each.
    float p[24 * 3], uv[24 * 2];
    WeaponEffController::WriteBandQuads(AxisAlignedBox(Vector3(-1, -2, -1), Vector3(1, 2, 1)), p, uv);
    auto at = [&](int v) { return Vector3(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]); };
    // Quad 1: B, A, C, D, C, A.
    struct Case {
        int vertex;
        Vector3 want;
    };
    const Case cases[] = {{0, {-2, 3.6f, -2}},
                          {1, {2, -4.4f, 2}},
                          {2, {-2, 0.4f, -2}},
                          {3, {2, 0.4f, 2}},
                          {4, {-2, 0.4f, -2}},
                          {5, {2, -4.4f, 2}},
                          // Quad 3 from c2, c5, c6, c3: A = c2 + (c2 - c5) / 2 + O.
                          {13, {2, 3.6f, -2}}};
    // Vertex 1 is corner A: from c4 = (1, -2, 1) half the diagonal away from c1 = (-1, 2, -1)
    // leads to (2, -4, 2), and a tenth of c4 - c7 = (0, -4, 0) lowers it to (2, -4.4, 2). For
    // vertex 13 the same shift takes y from 4 to 3.6.
    for (const Case& c : cases) EXPECT_TRUE(Near(at(c.vertex), c.want)) << "vertex " << c.vertex;
    // The order is B, A, C, D, C, A, so entries 1 and 5 agree and so do 2 and 4. All four quads
    // repeat the pattern, hence the v % 6 below.
    const float wantUv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
    for (int v = 0; v < 24; ++v) {
        EXPECT_EQ(uv[v * 2], wantUv[v % 6][0]);
        EXPECT_EQ(uv[v * 2 + 1], wantUv[v % 6][1]);
    }
}

TEST_F(WeaponFixture, EachModeBuildsItsCompanions) {
    struct Case {
        int mode;
        bool shell, band;
    };
    const Case cases[] = {{0, false, false}, {1, true, false},  {2, false, true},
                          {3, true, true},   {4, false, false}, {-1, false, false}};
    // Modes 1 to 3 look like two flags, but 4 and -1 must build nothing. A bare bit test would
    // fail on -1, which has both bits set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Entity* weapon = k.Add(Blade());
        // Counted after the weapon was added and before the binding, so that the difference is the
        // companions alone.
        const size_t before = k.scene.GetSpaceList(0).size();
        WeaponEffController* ctl = Dress(weapon, c.mode);
        EXPECT_EQ(ctl->GetShell() != nullptr, c.shell);
        EXPECT_EQ(ctl->GetBand() != nullptr, c.band);
        // The bools count as 0 or 1: mode 3 has to add two entries, mode 0 none.
        EXPECT_EQ(k.scene.GetSpaceList(0).size(), before + c.shell + c.band);
        weapon->Translate(3, 0, 0);
        ctl->PreUpdate(0);  // moves nothing it does not have
        if (Entity* band = ctl->GetBand()) {
            EXPECT_EQ(band->GetName(), "FurEff");
            EXPECT_EQ(band->GetObjectSet(), 3);
            EXPECT_EQ(band->GetOwnGeometry().vertexCount, 24);
            const Material& m = *band->GetMaterialAt(0);
            EXPECT_EQ(band->GetMaterialCount(), 1);
            EXPECT_EQ(m.type, 8);
            EXPECT_EQ(m.lighting, 1);
            EXPECT_EQ(m.fog, 1);
            EXPECT_EQ(m.depthWrite, 1);
            EXPECT_EQ(m.cullMode, 1);
            // The colours reach past the 24 vertices in use: entry 299 must be filled as well,
            // with white at half alpha.
            EXPECT_EQ(band->GetOwnGeometry().colours[299], Color4(1, 1, 1, 0.5f).GetAsARGB());
        }
    }
}

TEST_F(WeaponFixture, TheShellIsAnEnlargedCopyWithNewMaterialsAndAScroll) {
    // The image has to exist before Dress binds, because the shell's materials are compared with
    // its handle below.
    k.Image("shell.tga");
    Entity* weapon = k.Add(Blade(), "blade.tga", 2);
    WeaponEffController* ctl = Dress(weapon, 1);
    Entity* shell = ctl->GetShell();
    ASSERT_NE(shell, nullptr);
    // The mesh is shared by both entities, while the materials are separate objects. The check on
    // the weapon's own texture further down depends on that separation.
    EXPECT_EQ(shell->GetMesh(), weapon->GetMesh());
    ASSERT_EQ(shell->GetMaterialCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const Material& m = *shell->GetMaterialAt(i);
        EXPECT_EQ(m.textureHandles[0], k.HandleOf("shell.tga"));
        EXPECT_EQ(m.textures[1], nullptr);
        EXPECT_EQ(m.ambient.GetAsARGB(), Color4(0.5f, 0.8f, 1, 1).GetAsARGB());
        EXPECT_EQ(m.diffuse.GetAsARGB(), Color4(0.5f, 0.8f, 1, 1).GetAsARGB());
        EXPECT_EQ(m.emissive.GetAsARGB(), 0xFFFFFFFFu);
        EXPECT_EQ(m.specular.GetAsARGB(), 0xFFFFFFFFu);
        EXPECT_EQ(m.power, 2.0f);
        // Type 8; the transparency after turns a part's material into its
        // blended form and keeps 8 beside it.
        EXPECT_EQ(m.id == -1 ? m.type : m.id, 8);
        // Material 0 is one that was turned: its type reads 10 and the 8 has moved to id. Where id
        // is still -1, the type itself has to be 8.
        if (i == 0) EXPECT_EQ(m.type, 10);
        EXPECT_EQ(m.fog, 1);
        EXPECT_EQ(m.cullMode, 0);
    }
    // The weapon's own materials are its own still.
    EXPECT_NE(weapon->GetMaterialAt(0)->textureHandles[0], k.HandleOf("shell.tga"));
    EXPECT_FLOAT_EQ(shell->GetTransparency(), 0.6f);
    // The weapon stands at scale 1 here, so the shell's scale is the bare enlargement, with a
    // different factor on each axis.
    EXPECT_EQ(shell->GetScale(), Vector3(1.2f, 1.1f, 1.5f));
    EXPECT_TRUE(shell->IsVisible());
    // The cast gives null both when the shell hosts no such controller and when it hosts one of
    // another class, so one check covers both.
    auto* scroll = dynamic_cast<TextureAnimationController*>(shell->GetHostController(CONTROLLER_TEXTURE_ANIMATION));
    ASSERT_NE(scroll, nullptr);
    ASSERT_EQ(scroll->GetEntryCount(), 1);
    EXPECT_EQ(scroll->GetEntry(0).translateU, 0.25f);
    EXPECT_EQ(scroll->GetEntry(0).translateV, -0.5f);
}

TEST_F(WeaponFixture, TheCompanionsFollowTheWeaponFrameByFrame) {
    Entity* weapon = k.Add(Blade());
    // Bound away from the origin: the band must not be moved twice.
    weapon->Translate(5, 1, -2);
    // The box has to catch up with the move before the binding, because the band's quads are made
    // from it at that moment.
    weapon->UpdateBoundingBox();
    // A copy, because the weapon goes on moving while the expected corner belongs to the box at
    // binding.
    const AxisAlignedBox bound = weapon->GetBox();
    WeaponEffController* ctl = Dress(weapon, 3);
    Entity* band = ctl->GetBand();
    Entity* shell = ctl->GetShell();
    ASSERT_TRUE(band && shell);
    ctl->PreUpdate(0);
    // Quad 1's corner A in the world, from the box at binding.
    const Vector3 c4(bound.GetMax().x, bound.GetMin().y, bound.GetMax().z);
    const Vector3 c1(bound.GetMin().x, bound.GetMax().y, bound.GetMin().z);
    const Vector3 c7 = bound.GetMax();
    // With the blade moved by (5, 1, -2), c4 is (6, -1, -1) and the corner comes to (7, -3.4, 0):
    // the (2, -4.4, 2) of the unmoved box plus the move.
    const Vector3 wantA = c4 + (c4 - c1) * 0.5f + (c4 - c7) * 0.1f;
    const float* p = band->GetOwnGeometry().positions;
    // Vertex 1 starts at p[3]. The band's transform already carries the weapon's move, so the
    // stored positions must be without it; world positions in the buffer would land 5 units too
    // far along x.
    EXPECT_TRUE(Near(band->GetTransform() * Vector3(p[3], p[4], p[5]), wantA));

    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        weapon->Translate(weapon->GetTranslate() + Vector3(1, 0.5f, 0));
        weapon->Rotate(Vector3(0, 1, 0), 0.3f);
        weapon->Scale(1.0f + 0.1f * float(step));
        // The companions catch up in PreUpdate, so it has to run after the weapon's three changes
        // and before the comparisons.
        ctl->PreUpdate(0);
        // The band takes over the whole transform of the weapon, the shell its position and an
        // enlarged scale. That is why the shell is compared piece by piece and not with SameWorld.
        EXPECT_TRUE(SameWorld(band, weapon));
        EXPECT_TRUE(Near(shell->GetTranslate(), weapon->GetTranslate()));
        const Vector3 s = weapon->GetScale();
        EXPECT_TRUE(Near(shell->GetScale(), Vector3(s.x * 1.2f, s.y * 1.1f, s.z * 1.5f)));
        for (int i = 0; i < 2; ++i) {
            SubEntity *from = weapon->GetSubEntity(i), *to = shell->GetSubEntity(i);
            EXPECT_TRUE(Near(to->GetTransform().getTrans(), from->GetTransform().getTrans()));
        }
        // The shell's box holds the weapon's.
        const Vector3 centre = weapon->GetBox().GetCenter(), lo = shell->GetBox().GetMin(),
                      hi = shell->GetBox().GetMax();
        // What is asked for is the centre of the weapon's box on all three axes, not its corners.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(centre[i] >= lo[i] && centre[i] <= hi[i]);
    }
}

TEST_F(WeaponFixture, TexturesLeftAtNullAreReportedOrListed) {
    {
        // The directory is declared before the capture, so the log inside it is closed before the
        // directory goes away.
        voktest::TempDir logDir;
        voktest::LogCapture log(logDir);
        auto* ctl = new WeaponEffController;
        Entity* weapon = k.Add(Blade());
        // Bound by hand and not through Dress, so that the stored name can be read before the
        // binding.
        weapon->SetController(ctl);
        ctl->SetParam(3, "NULL", "NULL", 0.5f, 0, 0);
        EXPECT_EQ(ctl->GetBandTextureName(), "NULL");
        ctl->SetControlObject(weapon, nullptr);
        EXPECT_TRUE(log.contains("NULL"));
        EXPECT_EQ(ctl->GetBand()->GetMaterialAt(0)->textures[0], nullptr);
        ASSERT_NE(ctl->GetShell(), nullptr) << "built without the texture";
    }
    k.scene.SetWebMode(true);
    Entity* weapon = k.Add(Blade());
    Dress(weapon, 3, "NULL", "NULL");
    // In web mode the texture name goes into the weapon's resource list in lower case, and the
    // weapon is marked as waiting.
    EXPECT_TRUE(weapon->HasResFile("[list1]null"));
    EXPECT_TRUE(weapon->m_webPending);
    k.scene.SetWebMode(false);
}

TEST_F(WeaponFixture, BindingAgainReplacesTheCompanions) {
    Entity* weapon = k.Add(Blade());
    WeaponEffController* ctl = Dress(weapon, 3);
    // References are used because the entities are expected to go away: they turn false then,
    // where raw pointers would dangle.
    EntityRef<> shell(ctl->GetShell()), band(ctl->GetBand());
    // This is the size of the whole space list, the weapon included. It must be the same after
    // binding again, and two less once the controller has gone.
    const size_t companions = k.scene.GetSpaceList(0).size();
    ctl->SetParam(3, "band.tga", "shell.tga", 0.5f, 0, 0);
    ctl->SetControlObject(weapon, nullptr);
    // The replaced companions are looked for after FinalProcess, which completes their removal.
    k.scene.FinalProcess();
    EXPECT_FALSE(shell);
    EXPECT_FALSE(band);
    EXPECT_EQ(k.scene.GetSpaceList(0).size(), companions);
    EntityRef<> second(ctl->GetBand());
    ASSERT_TRUE(second);
    // The controller takes its companions along when it goes.
    ctl->SetRemove(true);
    // The weapon's update acts on the remove mark, and FinalProcess then clears the companions
    // away. From here on ctl is not used any more.
    weapon->PreUpdate(0);
    k.scene.FinalProcess();
    EXPECT_FALSE(second);
    EXPECT_EQ(k.scene.GetSpaceList(0).size(), companions - 2);
}

}  // namespace
