// The fur controller: the cards of one box, the vertex budget over many
// parts, the rebuild on any change of translation, scale or own rotation,
// the colour, the texture (loaded, reported, listed; names of any length)
// and the companion's life with the controller.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/FurController.h"
#include "tests/engine/controllers/kinds/KindScene.h"
#include "tests/support/ResourceFixtures.h"

using namespace VokD3D;
using voktest::KindScene;
using voktest::PartRecipe;

namespace {

// Checks the card writer on bare arrays first, then whole controllers bound to entities in a
// KindScene. A test binds with SetControlObject, takes the companion from GetFurEntity and drives
// it with PreUpdate, because the companion has no vertices until the first update. The entity's
// controller slot holds the controller, and the companion's end is looked for only after the
// scene's FinalProcess. The parts are two triangles, not closed boxes: their four vertices include
// both lo and hi, which is enough to fix the bounding box the cards are built from.
PartRecipe Cube(const std::string& name, Vector3 lo, Vector3 hi) {
    PartRecipe r;
    r.name = name;
    r.vertices = {lo, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, hi};
    r.faces = {{0, 1, 2}, {1, 3, 2}};
    return r;
}

struct FurFixture : ::testing::Test {
    void SetUp() override { InstallControllers(k.scene); }
    // Returns a raw pointer that no test deletes: binding puts the controller in the entity's
    // CONTROLLER_FUR slot.
    FurController* Fur(Entity* e, const char* texture) {
        auto* fur = new FurController;
        fur->SetControlObject(e, texture);
        return fur;
    }
    KindScene k;
};

TEST(FurCards, TheCardsOfABox) {
    // Three planes of five cards with six vertices each make the 90 vertices: three floats of
    // position and two of texture coordinate apiece.
    std::vector<float> p(90 * 3), uv(90 * 2);
    std::vector<uint32_t> colours(90);
    FurController::WriteBoxCards(AxisAlignedBox(Vector3(0, 0, 0), Vector3(2, 4, 6)), p.data(), uv.data(),
                                 colours.data(), 0x33FFFFFFu);
    // Cards lie plane after plane in the arrays. Plane 2, card 4, vertex 1 is vertex (2 * 5 + 4) *
    // 6 + 1 = 85, so its position starts at float 255.
    auto at = [&](int plane, int card, int vertex) {
        const int v = (plane * 5 + card) * 6 + vertex;
        return Vector3(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]);
    };
    // Cards step by a fifth of the plane's length L. Here L is the box diagonal from (2, 0, 6) to
    // (2, 4, 0), sqrt(52), about 7.21, so one step is about 1.44 and card 1 starts at (2, 0.8,
    // 4.8).
    const float d = std::sqrt(52.0f) * 0.2f;  // plane 2: L = |c0 - c6|
    struct Case {
        int plane, card, corner;
        Vector3 want;
    };
    // Corners 0 and 1 move forward along L while 2 and 3 move back from its far end. In plane 1
    // the step is 4 / 5 = 0.8: card 1 has corner 0 at 0.8 + 0.05 = 0.85 and corner 2 at 4 - 0.8 +
    // 0.05 = 3.25.
    const Case cases[] = {
        // Plane 1: L = 4, raised by 0.05.
        {0, 0, 0, {0, 0.05f, 0}},
        {0, 1, 0, {0, 0.85f, 0}},
        {0, 1, 2, {0, 3.25f, 6}},
        {0, 4, 3, {2, 4 - 3.2f + 0.05f, 6}},
        // Card 0 lies on the box corners: c4, c5, c7, c6.
        {1, 0, 0, {2, 0, 6}},
        {1, 0, 1, {0, 0, 6}},
        {1, 0, 2, {2, 4, 6}},
        {1, 0, 3, {0, 4, 6}},
        {1, 1, 0, Vector3(2, 0, 6) + Vector3(0, 4, -6) * (1 / std::sqrt(52.0f)) * d},
        // Plane 3: L = 2.
        {2, 4, 1, {0.4f, 4, 0}},
        {2, 2, 3, {2 - 0.8f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "plane " << c.plane + 1 << " card " << c.card << " corner " << c.corner);
        const Vector3 got = at(c.plane, c.card, c.corner);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-5f);
    }
    // Each card: corners 0, 1, 2, 3, 2, 1 and their coordinates.
    const float wantUv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
    for (int card = 0; card < 15; ++card)
        for (int v = 0; v < 6; ++v) {
            EXPECT_EQ(uv[(card * 6 + v) * 2], wantUv[v][0]);
            EXPECT_EQ(uv[(card * 6 + v) * 2 + 1], wantUv[v][1]);
        }
    // The second triangle of a card reuses corners 2 and 1, so these vertices must be exact copies
    // or the card would split along its diagonal.
    EXPECT_EQ(at(0, 3, 4), at(0, 3, 2));
    EXPECT_EQ(at(0, 3, 5), at(0, 3, 1));
    for (uint32_t c : colours) EXPECT_EQ(c, 0x33FFFFFFu);

    // A flat box spreads its cards over nothing rather than dividing by zero.
    FurController::WriteBoxCards(AxisAlignedBox(Vector3(1, 1, 1), Vector3(1, 1, 1)), p.data(), uv.data(),
                                 colours.data(), 0);
    for (float f : p) EXPECT_TRUE(std::isfinite(f));
}

TEST_F(FurFixture, TheCompanionItsMaterialAndItsBudget) {
    struct Case {
        int parts;
        int want;
    };
    // Each part takes 90 vertices: 66 parts give 5940 and 67 give 6030. Seventy would need 6300,
    // so the parts after the 67th get no cards.
    for (const Case& c : {Case{1, 90}, Case{66, 5940}, Case{67, 6030}, Case{70, 6030}}) {
        SCOPED_TRACE(c.parts);
        std::vector<PartRecipe> parts;
        for (int i = 0; i < c.parts; ++i) parts.push_back(Cube("p" + std::to_string(i), {0, 0, 0}, {1, 1, 1}));
        Entity* e = k.Add(parts);
        FurController* fur = Fur(e, "fur.tga");
        EXPECT_EQ(e->GetHostController(CONTROLLER_FUR), fur);
        Entity* coat = fur->GetFurEntity();
        ASSERT_NE(coat, nullptr);
        EXPECT_EQ(coat->GetName(), "Fur");
        EXPECT_EQ(coat->GetObjectSet(), 3);
        // Binding makes the coat but writes no cards; they come with the update below.
        EXPECT_EQ(coat->GetOwnGeometry().vertexCount, 0);
        fur->PreUpdate(0);
        EXPECT_EQ(coat->GetOwnGeometry().vertexCount, c.want);
    }
    // Looks at the coat of the last case, the entity with 70 parts, whose budget is used up.
    Entity* coat = dynamic_cast<FurController*>(k.entities.back()->GetHostController(CONTROLLER_FUR))->GetFurEntity();
    const Material* m = coat->GetMaterialAt(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(coat->GetMaterialCount(), 1);
    EXPECT_EQ(m->type, 8);
    EXPECT_EQ(m->lighting, 1);
    EXPECT_EQ(m->fog, 1);
    EXPECT_EQ(m->depthTest, 0);
    EXPECT_EQ(m->depthWrite, 1);
    EXPECT_EQ(m->cullMode, 1);
    const GeometryRecord& g = coat->GetOwnGeometry();
    EXPECT_EQ(g.texCoordSetCount, 1);
    EXPECT_EQ(g.texCoordSizes[0], 2u);
    EXPECT_TRUE(g.hasColours);
    // Reads the last slot the budget allows, so the default colour, white with alpha 0.2
    // (0x33FFFFFF), has to fill the buffer to its end.
    EXPECT_EQ(g.colours[FurController::kMaxVertices - 1], Color4(1, 1, 1, 0.2f).GetAsARGB());
}

TEST_F(FurFixture, AnyChangeRebuildsTheCardsAndTheColourComesWithIt) {
    Entity* e = k.Add({Cube("box", {0, 0, 0}, {2, 4, 6})});
    FurController* fur = Fur(e, "fur.tga");
    Entity* coat = fur->GetFurEntity();
    ASSERT_NE(coat, nullptr);
    // Held by reference across the updates below. That works because a rebuild rewrites the same
    // coat's record; binding again would replace the coat.
    GeometryRecord& g = coat->GetOwnGeometry();
    fur->PreUpdate(0);
    ASSERT_EQ(g.vertexCount, 90);
    // The y of the first vertex: the bottom of the box, 0, plus the 0.05 by which plane 1 is
    // raised.
    EXPECT_NEAR(g.positions[1], 0.05f, 1e-6f);
    // Unchanged: the cards stay (a mark in them survives).
    g.positions[0] = 999.0f;
    fur->PreUpdate(0);
    EXPECT_EQ(g.positions[0], 999.0f);

    struct Change {
        const char* what;
        void (*apply)(Entity*);
    };
    // Each change leaves the sum of the three components as it was: 1 - 1 + 0 = 0, 2 + 0 + 1 = 3
    // as for the scale 1, 1, 1, and 10 - 10 + 0 = 0. A comparison of sums would miss all three.
    const Change changes[] = {
        {"a diagonal move", [](Entity* x) { x->Translate(x->GetTranslate() + Vector3(1, -1, 0)); }},
        {"a scale that keeps the sum", [](Entity* x) { x->Scale(2.0f, 0.0f, 1.0f); }},
        {"a turn about two axes that cancel", [](Entity* x) { x->RotateOwn(10.0f, -10.0f, 0.0f); }},
    };
    uint32_t colour = 0;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Red goes 0.1, 0.2, 0.3, so a colour left from the round before cannot pass for the new
        // one.
        const Color4 next(0.1f * float(++colour), 0.5f, 0.5f, 0.5f);
        fur->SetColor(next);
        g.positions[0] = 999.0f;
        c.apply(e);
        fur->PreUpdate(0);
        EXPECT_NE(g.positions[0], 999.0f) << "rebuilt";
        // Corner 0 of the first card lies at the box's lowest x, so this ties the rebuilt cards to
        // the part's box after the change.
        EXPECT_EQ(g.positions[0], e->GetSubEntity(0)->GetBox().GetMin().x);
        EXPECT_EQ(g.colours[0], next.GetAsARGB());
        // Vertex 89 is the last of the 15 cards: the colour reaches the whole coat.
        EXPECT_EQ(g.colours[89], next.GetAsARGB());
    }
    // The coat's box is the entity's.
    EXPECT_EQ(coat->GetBox().GetMin(), e->GetBox().GetMin());
    EXPECT_EQ(coat->GetBox().GetMax(), e->GetBox().GetMax());
}

TEST_F(FurFixture, TexturesLoadOrAreReportedOrListed) {
    k.Image("fur.tga");
    Entity* e = k.Add({Cube("box", {0, 0, 0}, {1, 1, 1})});
    FurController* loaded = Fur(e, "fur.tga");
    const Material* m = loaded->GetFurEntity()->GetMaterialAt(0);
    ASSERT_NE(m->textures[0], nullptr);
    EXPECT_EQ(m->textureHandles[0], k.HandleOf("fur.tga"));

    {
        voktest::TempDir logDir;
        voktest::LogCapture log(logDir);
        Entity* plain = k.Add({Cube("box", {0, 0, 0}, {1, 1, 1})});
        // A null name selects the default one. The scene has no such image, so the material's slot
        // stays empty and the log names the file.
        FurController* fur = Fur(plain, nullptr);
        EXPECT_EQ(fur->GetTextureName(), FurController::kDefaultTexture);
        EXPECT_EQ(fur->GetFurEntity()->GetMaterialAt(0)->textures[0], nullptr);
        EXPECT_TRUE(log.contains("res\\fur.tga"));
    }
    // Web mode lists the name, whole, however long, and marks the entity.
    k.scene.SetWebMode(true);
    // 304 characters in all, long enough to show a name cut to a fixed-size buffer.
    const std::string longName = std::string(300, 'f') + ".tga";
    Entity* web = k.Add({Cube("box", {0, 0, 0}, {1, 1, 1})});
    FurController* fur = Fur(web, longName.c_str());
    EXPECT_EQ(fur->GetTextureName(), longName);
    EXPECT_TRUE(web->HasResFile(("[list1]" + longName).c_str()));
    EXPECT_TRUE(web->m_webPending);
    // A name reaching out of the resource root does not load.
    Entity* out = k.Add({Cube("box", {0, 0, 0}, {1, 1, 1})});
    EXPECT_EQ(Fur(out, "..\\..\\fur.tga")->GetFurEntity()->GetMaterialAt(0)->textures[0], nullptr);
    k.scene.SetWebMode(false);
}

TEST_F(FurFixture, EnableShowsTheCoatAndTheControllerTakesItAlong) {
    Entity* e = k.Add({Cube("box", {0, 0, 0}, {1, 1, 1})});
    // Effect method 1 makes it, colours it and switches it.
    e->SetEffectMethod(1, 1, 0, 0, 0.5f, 1, "fur.tga");
    auto* fur = dynamic_cast<FurController*>(e->GetController(CONTROLLER_FUR, false));
    ASSERT_NE(fur, nullptr);
    EXPECT_EQ(fur->GetColor().GetAsARGB(), Color4(1, 0, 0, 0.5f).GetAsARGB());
    // A reference that turns false once the entity has gone, so it can still be asked after the
    // coat's removal, when a raw pointer would dangle.
    EntityRef<> coat(fur->GetFurEntity());
    ASSERT_TRUE(coat);
    // After the method number come red, green, blue, alpha and the switch: a 0 there disables the
    // controller and hides its coat, and a 1 shows it again in the new colour.
    e->SetEffectMethod(1, 0, 0, 0, 0, 0, nullptr);
    EXPECT_FALSE(fur->IsEnabled());
    EXPECT_FALSE(coat.Get()->IsVisible());
    e->SetEffectMethod(1, 0, 1, 0, 1, 1, nullptr);
    EXPECT_TRUE(fur->IsEnabled());
    EXPECT_TRUE(coat.Get()->IsVisible());
    EXPECT_EQ(fur->GetColor().GetAsARGB(), Color4(0, 1, 0, 1).GetAsARGB());
    // Bound again: the first coat goes, one stays.
    fur->SetControlObject(e, "fur.tga");
    // The replaced coat is looked for only after this call, which completes removals.
    k.scene.FinalProcess();
    EXPECT_FALSE(coat);
    EntityRef<> second(fur->GetFurEntity());
    ASSERT_TRUE(second);
    // Removal takes three steps: the mark here, the entity's update that acts on it, and
    // FinalProcess for the coat. The test does not touch fur after the mark.
    fur->SetRemove(true);
    e->PreUpdate(0);
    k.scene.FinalProcess();
    EXPECT_FALSE(second);
}

}  // namespace
