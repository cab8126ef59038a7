// The shadow controller without a display: file names, the projection and
// its terrain decal against a walk of the relief written here, silhouette
// edges against a brute-force count, the bake against an independent ray
// cast (Moller-Trumbore in Eigen), the fill and blur on hand-made
// neighbourhoods, and bad input that must not overrun a table.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/ShadowController.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::PartRecipe;

namespace {

// The tests build a small scene, attach a shadow controller to an entity, run one update where
// geometry is needed, and read the result back through the controller's getters. Mode 4 lays a
// textured decal on the terrain and mode 5 makes a volume from lit triangles and extruded
// silhouette edges. The mode is set before the entity is bound, because binding creates the
// companion entity that fits it. A bake needs a projection, so it follows an update that left the
// controller ready. Expected values come from separate helpers here or from sums done by hand, so
// a mistake in the controller is not repeated in the check.
const Color4 kGrey(0.4f, 0.4f, 0.4f, 0.3f);

// A closed box, every face wound outwards.
PartRecipe BoxPart(const std::string& name, Vector3 lo, Vector3 hi) {
    PartRecipe r;
    r.name = name;
    // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z, so vertex 5 (binary 101) is
    // (hi.x, lo.y, hi.z). The face table relies on this numbering.
    for (int i = 0; i < 8; ++i)
        r.vertices.push_back(Vector3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
    // Face {0, 2, 1} crosses +y with +x and gives -z, which is outwards at lo.z. The lit test
    // depends on this winding, and swapping lo and hi on a single axis would turn every face
    // inwards.
    r.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
               {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return r;
}

// The entity is built on a raw pointer to the mesh. Members are destroyed in reverse order, so the
// mesh has to stay declared first to outlive the entity.
struct Model {
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<Entity> entity;
};

// The bounding box is computed here with the entity where it was created. A test that moves the
// entity and then checks where the shadow lies calls UpdateBoundingBox again.
Model MakeModel(SceneManager* scene, const std::vector<PartRecipe>& parts, const char* name = "crate.tms") {
    Model m;
    m.mesh = voktest::BuildMesh({"plain"}, parts, name);
    m.entity = std::make_unique<Entity>(scene, name, m.mesh.get(), 0, 0, 1, 0, true);
    m.entity->SetObjectSet(E_OBJ_SET(1));
    m.entity->UpdateBoundingBox();
    return m;
}

// Declare the fixture before any Model in a test: locals die in reverse order, so the entity goes
// while its scene still exists. By default the terrain has 32 cells of size 1 each way, centred on
// the origin.
struct Fixture {
    SceneManager scene{nullptr};
    FlatTerrain* terrain = nullptr;
    explicit Fixture(int cells = 32, float cell = 1.0f) {
        InstallControllers(scene);
        terrain = new FlatTerrain(&scene, "ground", cells, cell);
        scene.SetTerrain(terrain);
    }
    // This body runs before the scene member is destroyed, so the terrain is already detached when
    // the scene's own destructor starts.
    ~Fixture() { scene.SetTerrain(nullptr); }
    // SetMode has to precede SetControlObject, which creates the companion entity for the current
    // mode. The check confirms that the entity now reports this controller as its host for
    // shadows; the returned pointer is for reading only and no test deletes it.
    ShadowController* Attach(Entity* e, int mode) {
        auto* c = new ShadowController;
        c->SetMode(mode);
        c->SetControlObject(e, nullptr);
        EXPECT_EQ(e->GetHostController(CONTROLLER_SHADOW), c);
        return c;
    }
};

TEST(ShadowFiles, NamesFollowTheModelAndStayUnderTheResourceFolder) {
    // An empty name means that no file may be used: the model has no extension to replace, its
    // path is absolute, or its ".." steps leave the start folder. "a/../../hero.tms" goes down one
    // level and up two, so it ends outside although it does not begin with "..".
    struct Case {
        const char* model;
        const char* image;
        const char* script;
    } cases[] = {
        {"hero.tms", "hero.bmp", "hero.CCE"},
        {"models\\a.b\\hero", "models\\a.bmp", "models\\a.CCE"},  // the last "." lies in a folder name
        {"hero", "", ""},
        {"/abs/hero.tms", "", ""},
        {"..\\up\\hero.tms", "", ""},
        {"a/../../hero.tms", "", ""},
    };
    SceneManager scene(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Entity* e = scene.CreateEntity(c.model, 0, E_OBJ_SET(1), 0);
        ASSERT_NE(e, nullptr);
        auto* shadow = new ShadowController;
        shadow->SetControlObject(e, nullptr);
        // The entity is bound first, because the names are derived from its model name.
        shadow->MakeShadowFileNames();
        EXPECT_EQ(shadow->GetImageFileName(), c.image);
        EXPECT_EQ(shadow->GetCompanionFileName(), c.script);
        shadow->SetUpFromScript("other.CCE");  // the names follow the model, not the argument
        EXPECT_EQ(shadow->GetImageFileName(), c.image);
        shadow->LoadShadowTexture();  // nothing to load without a resource manager
    }
}

TEST(ShadowController, BindsACompanionOfTheModeAndTheFactoryMakesIt) {
    Fixture f;
    Entity* e = f.scene.CreateEntity("crate.tms", 3, E_OBJ_SET(1), 0);
    IController* made = CreateController(&f.scene, CONTROLLER_SHADOW);
    ASSERT_NE(dynamic_cast<ShadowController*>(made), nullptr);
    EXPECT_STREQ(made->GetName(), "Shadow");
    auto* projected = static_cast<ShadowController*>(made);
    // The factory returns an unbound controller, so mode and entity are set here in the same order
    // as in Attach. The companion then has a name, a material and one texture coordinate set, and
    // it takes over the entity's space, 3.
    projected->SetMode(4);
    projected->SetControlObject(e, nullptr);
    Entity* s = projected->GetShadowEntity();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetNameRef(), "Shadow");
    EXPECT_EQ(s->GetSpaceId(), 3);
    ASSERT_EQ(s->GetMaterialCount(), 1);
    EXPECT_EQ(s->GetMaterialAt(0)->type, 8);
    EXPECT_EQ(s->GetMaterialAt(0)->cullMode, 0);
    EXPECT_EQ(s->GetMaterialAt(0)->state11, 0);
    EXPECT_EQ(s->GetOwnGeometry().texCoordSetCount, 1);
    EXPECT_FLOAT_EQ(projected->GetShadowAlpha(), 0.5f);  // the terrain's

    Entity* v = f.scene.CreateEntity("volume.tms", 0, E_OBJ_SET(1), 0);
    // A volume is never textured, so its companion has neither a material nor texture coordinates.
    auto* volume = f.Attach(v, 5);
    EXPECT_EQ(volume->GetShadowEntity()->GetMaterialCount(), 0);
    EXPECT_EQ(volume->GetShadowEntity()->GetOwnGeometry().texCoordSetCount, 0);
    volume->Enable(false);
    EXPECT_FALSE(volume->IsEnabled());
}

// ---- projection and decal ----------------------------------------------------------------

using GroundTri = std::array<std::array<float, 3>, 3>;

// The decal is compared vertex by vertex in the order the controller writes it, so the expected
// list must visit cells row by row and split each cell into triangles in the same sequence.
TEST(ShadowProjection, DecalCoversTheCellsUnderTheSquareAsTheReliefSplitsThem) {
    const int cells = 16;
    Fixture f(cells, 1.0f);
    // A grid of 16 cells has 17 vertices each way, 289 in all.
    std::vector<int16_t> relief(size_t(cells + 1) * (cells + 1));
    // The heights repeat 0, 2, 4, 1, 3 along the array. As 17 is no multiple of 5, each row starts
    // at another point of the pattern, so a mix-up of rows and columns shows in the heights.
    for (size_t i = 0; i < relief.size(); ++i) relief[i] = int16_t((i * 7) % 5);
    std::vector<uint8_t> flags(relief.size(), 0);
    for (size_t i = 0; i < flags.size(); i += 3) flags[i] = 0x40;
    f.terrain->Data().SetRelief(relief, 0.25f);
    f.terrain->Data().SetSplitFlags(flags, true);
    f.scene.AddShadowLight(Vector3(0, 1, 0), kGrey, true);
    // The box is deliberately not centred on its own origin: its middle is at x = -0.1 and z =
    // 0.3. The centre checks below therefore tell the middle of the box from the position of the
    // entity.
    Model m = MakeModel(&f.scene, {BoxPart("body", Vector3(-1.3f, 0, -0.8f), Vector3(1.1f, 2, 1.4f))});
    m.entity->Translate(2.35f, 5.0f, -1.65f);
    m.entity->UpdateBoundingBox();
    ShadowController* c = f.Attach(m.entity.get(), 4);
    c->PreUpdate(0.0f);
    ASSERT_TRUE(c->IsReady());
    const float R = c->GetHalfSize();
    const Vector3 centre = c->GetCentre();
    EXPECT_NEAR(centre.x, 2.35f - 0.1f, 1e-4f);
    EXPECT_NEAR(centre.z, -1.65f + 0.3f, 1e-4f);
    EXPECT_GT(R, 1.0f);

    // Every cell whose square meets the decal square, from the relief's own
    // vertices and split flags.
    std::vector<GroundTri> expected;
    // Takes a vertex of the relief and lifts it by 0.01, the height at which the decal floats
    // above the ground.
    auto corner = [&](int column, int row) {
        Vector3 p;
        EXPECT_TRUE(f.terrain->Data().GetVertexPosition(column, row, p));
        return std::array<float, 3>{p.x, p.y + 0.01f, p.z};
    };
    for (int row = -cells / 2; row < cells / 2; ++row)
        for (int column = -cells / 2; column < cells / 2; ++column) {
            // A cell is left out when its right edge is at or before the square's left edge, or
            // its left edge is beyond the square's right one. With centre 2.25 and, say, R = 1.5
            // the square runs from 0.75 to 3.75, which keeps columns 0 to 3. The next line does
            // the same along z.
            if (float(column + 1) <= centre.x - R || float(column) > centre.x + R) continue;
            if (float(row + 1) <= centre.z - R || float(row) > centre.z + R) continue;
            const auto c00 = corner(column, row), c01 = corner(column + 1, row);
            const auto c10 = corner(column, row + 1), c11 = corner(column + 1, row + 1);
            // The diagonal runs from c10 to c01 for a flagged cell and from c00 to c11 otherwise.
            // On a rough relief the wrong diagonal would make the decal cut through the ground or
            // float above it. All four triangles are wound to face upwards.
            if (f.terrain->Data().IsPickDiagonal(column, row)) {
                expected.push_back({c00, c10, c01});
                expected.push_back({c10, c11, c01});
            } else {
                expected.push_back({c00, c10, c11});
                expected.push_back({c00, c11, c01});
            }
        }
    const GeometryRecord& g = c->GetShadowEntity()->GetOwnGeometry();
    ASSERT_EQ(g.vertexCount, expected.size() * 3);
    EXPECT_EQ(c->GetDecalTriangleCount(), int(expected.size()));
    // Maps the square to the texture: centre - R gives 0, the centre 0.5 and centre + R gives 1.
    // Cells are kept whole, so vertices outside the square get coordinates outside 0 to 1.
    const float k = 0.5f / R;
    for (size_t t = 0; t < expected.size(); ++t)
        for (int v = 0; v < 3; ++v) {
            const float* p = g.positions + (t * 3 + v) * 3;
            for (int a = 0; a < 3; ++a) ASSERT_NEAR(p[a], expected[t][v][a], 1e-5f) << t << " " << v << " " << a;
            const float* uv = g.texCoords[0] + (t * 3 + v) * 2;
            EXPECT_NEAR(uv[0], k * (p[0] - centre.x) + 0.5f, 1e-5f);
            EXPECT_NEAR(uv[1], k * (p[2] - centre.z) + 0.5f, 1e-5f);
        }

    // Unmoved and not queued: not recomputed.
    c->GetShadowEntity()->GetOwnGeometry().positions[0] = 1234.0f;
    c->PreUpdate(0.0f);
    EXPECT_EQ(c->GetShadowEntity()->GetOwnGeometry().positions[0], 1234.0f);
    // Moving the entity is enough to trigger a rebuild; the bounding box is not refreshed here.
    m.entity->Translate(2.0f, 5.0f, -1.0f);
    c->PreUpdate(0.0f);
    EXPECT_NE(c->GetShadowEntity()->GetOwnGeometry().positions[0], 1234.0f);
}

TEST(ShadowProjection, NoLightNoTerrainOrNoSquareHidesTheDecal) {
    {
        Fixture f;
        Model m = MakeModel(&f.scene, {BoxPart("body", Vector3(-1, 0, -1), Vector3(1, 2, 1))});
        m.entity->Translate(0, 3, 0);
        ShadowController* c = f.Attach(m.entity.get(), 4);
        c->PreUpdate(0.0f);  // no shadow light
        EXPECT_FALSE(c->IsReady());
        EXPECT_FALSE(c->GetShadowEntity()->IsVisible());
    }
    {
        // Beside the terrain: nothing below reaches it.
        Fixture f(8, 1.0f);
        // The grid covers -4 to 4 on both axes, so a box at 100, 100 has no cell below it. The
        // controller must then be not ready and leave no vertices behind.
        f.scene.AddShadowLight(Vector3(0, 1, 0), kGrey, true);
        Model m = MakeModel(&f.scene, {BoxPart("body", Vector3(-1, 0, -1), Vector3(1, 2, 1))});
        m.entity->Translate(100, 3, 100);
        m.entity->UpdateBoundingBox();
        ShadowController* c = f.Attach(m.entity.get(), 4);
        c->PreUpdate(0.0f);
        EXPECT_FALSE(c->IsReady());
        EXPECT_EQ(c->GetShadowEntity()->GetOwnGeometry().vertexCount, 0);
    }
    {
        // A huge box over a small grid: the square is clipped to the grid.
        Fixture f(8, 1.0f);
        f.scene.AddShadowLight(Vector3(0, 1, 0), kGrey, true);
        // The extreme height puts the size calculation under strain. However large the square
        // becomes, the decal must stop at the 64 cells of the grid, with two triangles each.
        Model m = MakeModel(&f.scene, {BoxPart("body", Vector3(-3.5f, 0, -3.5f), Vector3(3.5f, 1e6f, 3.5f))});
        m.entity->Translate(0, 1, 0);
        m.entity->UpdateBoundingBox();
        ShadowController* c = f.Attach(m.entity.get(), 4);
        c->PreUpdate(0.0f);
        ASSERT_TRUE(c->IsReady());
        EXPECT_EQ(c->GetDecalTriangleCount(), 8 * 8 * 2);
    }
}

TEST(ShadowProjection, ModelsOfManyPartsAreProjectedWhole) {
    Fixture f(64, 1.0f);
    f.scene.AddShadowLight(Vector3(0, 1, 0), kGrey, true);
    std::vector<PartRecipe> parts;
    // Part i covers x from i - 12.5 to i - 12, so the row runs from -12.5 to 12 and its middle is
    // -0.25. If the last part were left out, the middle would be -0.75 and the check would fail.
    for (int i = 0; i < 25; ++i)
        parts.push_back(BoxPart("p" + std::to_string(i), Vector3(float(i) - 12.5f, 0, 0), Vector3(float(i) - 12, 1, 1)));
    Model m = MakeModel(&f.scene, parts);
    m.entity->Translate(0, 2, 0);
    m.entity->UpdateBoundingBox();
    ShadowController* c = f.Attach(m.entity.get(), 4);
    c->PreUpdate(0.0f);
    ASSERT_TRUE(c->IsReady());
    EXPECT_NEAR(c->GetCentre().x, -0.25f, 1e-3f);
    EXPECT_GT(c->GetHalfSize(), 12.0f * 0.7f);
}

// ---- silhouette edges --------------------------------------------------------------------

using Edge = std::pair<std::array<float, 3>, std::array<float, 3>>;

// Puts the smaller end point first, so that a to b and b to a give the same key. Neighbouring
// triangles run along their common edge in opposite directions.
Edge Undirected(const Vector3& a, const Vector3& b) {
    std::array<float, 3> p{a.x, a.y, a.z}, q{b.x, b.y, b.z};
    return p < q ? Edge{p, q} : Edge{q, p};
}

// Edges of exactly one lit triangle.
std::multiset<Edge> BruteSilhouette(const PartRecipe& r, const Vector3& L) {
    std::map<Edge, int> lit;
    for (const auto& face : r.faces) {
        const Vector3 a = r.vertices[face[0]], b = r.vertices[face[1]], c = r.vertices[face[2]];
        // A triangle seen edge-on counts as lit. For the box under light (0, 1, 0) that makes 10
        // lit triangles, the top and all four sides, and leaves the four bottom edges as the
        // silhouette.
        if ((b - a).CrossProduct(c - a).DotProduct(L) < 0.0f) continue;
        ++lit[Undirected(a, b)], ++lit[Undirected(b, c)], ++lit[Undirected(c, a)];
    }
    std::multiset<Edge> out;
    for (const auto& [edge, count] : lit)
        if (count == 1) out.insert(edge);
    return out;
}

TEST(ShadowVolume, SilhouetteOfClosedAndOpenMeshesMatchesABruteForceCount) {
    PartRecipe box = BoxPart("box", Vector3(-1, 0, -1), Vector3(1, 2, 1));
    // An open strip of four triangles folded like a roof.
    PartRecipe roof;
    roof.name = "roof";
    roof.vertices = {Vector3(0, 0, 0), Vector3(0, 1, 1), Vector3(0, 0, 2), Vector3(2, 0, 0), Vector3(2, 1, 1),
                     Vector3(2, 0, 2)};
    // Lit from above, all four triangles count and the six border edges remain. Lit from below,
    // none does, so edges and vertices must both be zero.
    roof.faces = {{0, 1, 3}, {1, 4, 3}, {1, 2, 4}, {2, 5, 4}};
    const Vector3 lights[] = {Vector3(0, 1, 0), Vector3(0.3f, 0.8f, -0.2f), Vector3(1, 0.2f, 0.1f),
                              Vector3(0, -1, 0)};
    for (const PartRecipe* recipe : {&box, &roof})
        for (const Vector3& raw : lights) {
            SCOPED_TRACE(recipe->name + " " + std::to_string(raw.x) + "," + std::to_string(raw.y));
            Fixture f;
            Vector3 L = raw;
            L.Normalize();
            f.scene.AddShadowLight(L, kGrey, true);
            Model m = MakeModel(&f.scene, {*recipe});
            ShadowController* c = f.Attach(m.entity.get(), 5);
            c->PreUpdate(0.0f);
            // A multiset ignores the order in which edges are found but still notices an edge that
            // is reported twice.
            std::multiset<Edge> got;
            for (size_t i = 0; i < c->GetEdgeCount(); ++i) got.insert(Undirected(c->GetEdges()[i].a, c->GetEdges()[i].b));
            const std::multiset<Edge> expected = BruteSilhouette(*recipe, L);
            EXPECT_EQ(got, expected);
            int litCount = 0;
            for (const auto& face : recipe->faces) {
                const Vector3 a = recipe->vertices[face[0]], b = recipe->vertices[face[1]],
                              cc = recipe->vertices[face[2]];
                if ((b - a).CrossProduct(cc - a).DotProduct(L) >= 0.0f) ++litCount;
            }
            const GeometryRecord& g = c->GetShadowEntity()->GetOwnGeometry();
            // The volume holds the lit triangles first, three vertices each, then six vertices for
            // the side at each silhouette edge. The box under (0, 1, 0) gives 3 * 10 + 6 * 4 = 54.
            ASSERT_EQ(g.vertexCount, size_t(3 * litCount) + 6 * expected.size());
            // Every side's second corner lies far along the light's way.
            const size_t sides = size_t(3 * litCount);
            for (size_t i = 0; i < expected.size(); ++i) {
                // Skips the lit triangles and the sides before this one, at three floats per
                // vertex. L points towards the light, so the extruded corner is found by
                // subtracting it.
                const float* a = g.positions + (sides + i * 6) * 3;
                const float* a2 = a + 3;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(a2[k], a[k] - ShadowController::kExtrusion * (&L.x)[k], 0.05f);
            }
        }
}

TEST(ShadowVolume, EdgeToggleCancelsOnlyExactlyEqualEdges) {
    // The arguments are the list, the index to search from, the count, the capacity and the two
    // end points. A match is removed and anything else is appended, so an edge seen twice
    // vanishes.
    std::vector<ShadowController::SEdge> list(4);
    size_t count = 0;
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    ShadowController::ToggleSilhouetteEdge(list.data(), 0, count, 4, a, b);
    ShadowController::ToggleSilhouetteEdge(list.data(), 0, count, 4, b, c);
    EXPECT_EQ(count, 2u);
    ShadowController::ToggleSilhouetteEdge(list.data(), 0, count, 4, b, a);  // shared: gone
    EXPECT_EQ(count, 1u);
    // This is the next float after 1. A comparison with a tolerance would take this edge for b to
    // c and remove it, leaving a count of 0.
    const Vector3 nearlyB(std::nextafter(1.0f, 2.0f), 0, 0);
    ShadowController::ToggleSilhouetteEdge(list.data(), 0, count, 4, nearlyB, c);  // one bit apart: kept
    EXPECT_EQ(count, 2u);
    ShadowController::ToggleSilhouetteEdge(list.data(), 1, count, 4, b, c);  // searched from 1 only
    EXPECT_EQ(count, 3u);
    // This takes the fourth and last slot, so the following call finds the list full and must
    // leave the count at 4.
    ShadowController::ToggleSilhouetteEdge(list.data(), 0, count, 4, a, c);
    ShadowController::ToggleSilhouetteEdge(list.data(), 0, count, 4, Vector3(5, 5, 5), c);  // full: dropped
    EXPECT_EQ(count, 4u);
}

TEST(ShadowVolume, ManyLightsAndLargeMeshesStayWithinTheTables) {
    Fixture f;
    for (int i = 0; i < 6; ++i) f.scene.AddShadowLight(Vector3(float(i) - 2.5f, 1.0f, float(i % 3)), kGrey, true);
    f.scene.AddShadowLight(Vector3(0, 30, 0), kGrey, false);
    // A field of 4,000 separate upward triangles: every edge is a silhouette.
    PartRecipe field;
    field.name = "field";
    // Triangles stand one unit apart and are half a unit wide, so no two share a vertex. Each lit
    // one asks for 3 vertices of its own and 18 for its sides; the 8,000 in both parts would need
    // 168,000 for a single light.
    for (int i = 0; i < 4000; ++i) {
        const float x = float(i % 64), z = float(i / 64);
        const int v = int(field.vertices.size());
        field.vertices.push_back(Vector3(x, 0, z));
        field.vertices.push_back(Vector3(x, 0, z + 0.5f));
        field.vertices.push_back(Vector3(x + 0.5f, 0, z));
        field.faces.push_back({v, v + 1, v + 2});
    }
    Model m = MakeModel(&f.scene, {field, field});
    ShadowController* c = f.Attach(m.entity.get(), 5);
    c->PreUpdate(0.0f);
    EXPECT_LE(c->GetShadowEntity()->GetOwnGeometry().vertexCount, ShadowController::kVolumeVertices);
    // The lower bound shows that the volume was really filled up to its limit. Without it, an
    // empty volume would pass as well.
    EXPECT_GT(c->GetShadowEntity()->GetOwnGeometry().vertexCount, ShadowController::kVolumeVertices - 30);
    EXPECT_LE(c->GetEdgeCount(), size_t(ShadowController::kEdges));
}

// ---- the bake ----------------------------------------------------------------------------

using V3 = Eigen::Vector3d;

// Two-sided Moller-Trumbore: the ray meets the triangle ahead of its origin.
bool RayMeetsTriangle(const V3& o, const V3& d, const V3& a, const V3& b, const V3& c, double& edgeMargin) {
    // Solves o + t * d = a + u * e1 + v * e2. The sign of det is not looked at, which makes the
    // test two-sided; a ray parallel to the plane returns early and leaves edgeMargin as the
    // caller set it.
    const V3 e1 = b - a, e2 = c - a, p = d.cross(e2);
    const double det = e1.dot(p);
    if (std::abs(det) < 1e-12) return false;
    const V3 s = o - a;
    const double u = s.dot(p) / det;
    const V3 q = s.cross(e1);
    const double v = d.dot(q) / det, t = e2.dot(q) / det;
    // The smallest distance of u, v and 1 - u - v from zero tells how near the hit is to an edge:
    // 1/3 at the centroid, 0 on an edge. It is also set for a miss, since a near miss is just as
    // uncertain as a near hit.
    edgeMargin = std::min({std::abs(u), std::abs(v), std::abs(1 - u - v)});
    return u >= 0 && v >= 0 && u + v <= 1 && t > 0;
}

TEST(ShadowBake, ShadowedPixelsAreThoseWhoseRayMeetsTheModel) {
    const PartRecipe box = BoxPart("crate", Vector3(-0.9f, 0, -0.6f), Vector3(0.7f, 1.2f, 0.8f));
    const Vector3 position(0.37f, 1.3f, -0.21f);
    for (Vector3 light : {Vector3(0, 1, 0), Vector3(0.35f, 1.0f, -0.2f)}) {
        SCOPED_TRACE(light.x);
        light.Normalize();
        Fixture f(32, 1.0f);
        f.scene.AddShadowLight(light, kGrey, true);
        Model m = MakeModel(&f.scene, {box});
        m.entity->Translate(position.x, position.y, position.z);
        m.entity->UpdateBoundingBox();
        ShadowController* c = f.Attach(m.entity.get(), 4);
        c->PreUpdate(0.0f);
        ASSERT_TRUE(c->IsReady());
        // The image is cleared after the projection and before the bake, so every pixel class read
        // below comes from this bake.
        c->ClearShadowImage();
        c->BakeShadowImage();
        const Vector3 centre = c->GetCentre();
        const double R = c->GetHalfSize();
        int shadowed = 0, compared = 0;
        for (int row = 0; row < 64; ++row)
            for (int column = 0; column < 64; ++column) {
                const int cls = c->GetPixelClasses()[row * 64 + column];
                ASSERT_NE(cls, ShadowController::PIXEL_UNDECIDED) << "the decal covers the whole square";
                // The pixel centre on the flat ground, 0.01 above it.
                const V3 o(centre.x + ((column + 0.5) / 64.0 - 0.5) * 2 * R, 0.01,
                           centre.z + ((row + 0.5) / 64.0 - 0.5) * 2 * R);
                const V3 d(light.x, light.y, light.z);
                // The ray goes from the ground towards the light, so meeting any face means
                // shadow. The loop does not stop at the first hit, because the margin has to cover
                // all twelve faces.
                bool hit = false;
                double margin = 1.0;
                for (const auto& face : box.faces) {
                    auto w = [&](int i) {
                        const Vector3 p = box.vertices[face[i]] + position;
                        return V3(p.x, p.y, p.z);
                    };
                    // Under the vertical light the box's sides are parallel to the ray and set no
                    // margin, so the starting value of 1.0 keeps them from excluding the pixel.
                    double mg = 1.0;
                    if (RayMeetsTriangle(o, d, w(0), w(1), w(2), mg)) hit = true;
                    margin = std::min(margin, mg);
                }
                if (margin < 1e-4) continue;  // grazes an edge: either answer is right
                ++compared;
                shadowed += hit;
                EXPECT_EQ(cls, hit ? ShadowController::PIXEL_SHADOW : ShadowController::PIXEL_LIT)
                    << row << "," << column;
                EXPECT_FLOAT_EQ(c->GetImage()[row * 64 + column].a, hit ? c->GetShadowAlpha() : 0.0f);
            }
        // Of 4,096 pixels fewer than 96 may be skipped, and more than 200 must be found on either
        // side. This keeps the comparison from passing on an image that is all lit or all shadow.
        EXPECT_GT(compared, 4000);
        EXPECT_GT(shadowed, 200);
        EXPECT_LT(shadowed, compared - 200);
    }
}

TEST(ShadowBake, FillTakesTheMeanOfDecidedNeighboursAndBlurWorksInPlace) {
    SceneManager scene(nullptr);
    ShadowController c;
    auto at = [&](int row, int column) { return row * 64 + column; };
    // Class 1 is shadow and 2 is lit, both decided; 0 is undecided. A new controller starts with
    // every pixel undecided and an alpha of 0.
    int32_t* cls = c.GetPixelClasses();
    Color4* img = c.GetImage();
    cls[at(6, 5)] = 1, img[at(6, 5)].a = 0.4f;
    cls[at(5, 6)] = 2, img[at(5, 6)].a = 0.0f;
    cls[at(4, 4)] = 1, img[at(4, 4)].a = 0.4f;
    cls[at(1, 1)] = 1, img[at(1, 1)].a = 0.5f;
    c.FillOutsidePixels();
    // The three decided neighbours hold 0.4, 0.0 and 0.4. The lit one counts with its zero, which
    // gives 0.8 / 3.
    EXPECT_NEAR(img[at(5, 5)].a, 0.8f / 3.0f, 1e-6f);
    EXPECT_NEAR(img[at(0, 0)].a, 0.5f, 1e-6f) << "neighbours outside the image do not count";
    // A filled pixel keeps class 0, so it does not count as a decided neighbour for the pixels
    // after it.
    EXPECT_EQ(cls[at(5, 5)], 0);
    EXPECT_EQ(img[at(30, 30)].a, 0.0f) << "no decided neighbour";

    ShadowController b;
    int32_t* bc = b.GetPixelClasses();
    Color4* bi = b.GetImage();
    for (int i = 0; i < 64 * 64; ++i) bc[i] = 2;
    bc[at(10, 10)] = 1, bi[at(10, 10)].a = 1.0f;
    bc[at(0, 0)] = 1, bi[at(0, 0)].a = 1.0f;
    bc[at(40, 40)] = 0, bi[at(40, 40)].a = 0.7f;
    b.BlurShadowImage();
    EXPECT_NEAR(bi[at(9, 9)].a, 0.05f, 1e-6f);
    EXPECT_NEAR(bi[at(9, 10)].a, 0.1f + 0.1f * 0.05f, 1e-6f) << "the left neighbour is already blurred";
    // Neighbours above and to the left fall back on the pixel itself: 0.4 for its own weight, 0.2
    // for the two straight neighbours and 0.05 for the diagonal one make 0.65.
    EXPECT_NEAR(bi[at(0, 0)].a, 0.05f + 0.4f + 0.2f, 1e-6f) << "indices clamped into the image";
    EXPECT_FLOAT_EQ(bi[at(40, 40)].a, 0.7f) << "undecided pixels stay";
}

TEST(ShadowBake, PointInTriangleAllowsTheEdgeTolerance) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), vertical(1, 1, 0), down(1, -1, 0);
    struct Case {
        Vector3 p;
        bool inside;
    } cases[] = {{Vector3(0.25f, 0.25f, 0), true},  {Vector3(0.5f, 0.5f, 0), true},
                 {Vector3(0.5f, 0.50005f, 0), true}, {Vector3(0.5f, 0.51f, 0), false},
                 {Vector3(-0.01f, 0.5f, 0), false},  {Vector3(0.5f, -0.01f, 0), false},
                 {Vector3(2, 2, 0), false}};
    // The point (0.5, 0.50005) is just over the slanted edge but within the tolerance, while 0.51
    // is clearly beyond it.
    for (const Case& k : cases)
        EXPECT_EQ(ShadowController::IsInsideTriangle2D(a, b, c, k.p), k.inside) << k.p.x << "," << k.p.y;
    // An edge with equal x (a, c here) is tested on x.
    EXPECT_TRUE(ShadowController::IsInsideTriangle2D(a, b, c, Vector3(0.00005f, 0.5f, 0)));
    EXPECT_FALSE(ShadowController::IsInsideTriangle2D(a, b, c, Vector3(-0.001f, 0.5f, 0)));
    // Here the edge with equal x is on the right, at x = 1, so the comparison on x has to work the
    // other way round than for the edge from a to c.
    EXPECT_FALSE(ShadowController::IsInsideTriangle2D(a, vertical, down, Vector3(1.5f, 0, 0)));
    EXPECT_TRUE(ShadowController::IsInsideTriangle2D(a, vertical, down, Vector3(0.9f, 0, 0)));
}

TEST(ShadowBake, WithoutAProjectionOrAlphaNothingIsBakedOrRescaled) {
    Fixture f;
    Model m = MakeModel(&f.scene, {BoxPart("body", Vector3(-1, 0, -1), Vector3(1, 2, 1))});
    ShadowController* c = f.Attach(m.entity.get(), 4);
    // No update has run, so there is no projection to bake from.
    EXPECT_FALSE(c->RebuildShadowImage()) << "not ready";
    EXPECT_FALSE(c->UpdateAlpha(0.3f));
    c->SetShadowAlpha(0.0f);
    EXPECT_FALSE(c->UpdateAlpha(0.3f)) << "nothing to rescale from";
}

TEST(ShadowFiles, DeletingRemovesTheImageAndTheScriptOnlyWhenTheShadowIsAllItHolds) {
    voktest::TempDir dir;
    // Writes each word as four bytes, lowest first: 313 is 0x139 and becomes 39 01 00 00.
    auto script = [](std::vector<int32_t> words) {
        std::string bytes;
        for (int32_t w : words)
            for (int k = 0; k < 4; ++k) bytes.push_back(char((uint32_t(w) >> (8 * k)) & 0xFF));
        return bytes;
    };
    struct Case {
        const char* model;
        // The script may go only if 313 is its sole entry. Another entry beside it, or a different
        // one alone, must keep the file.
        std::vector<int32_t> words;
        bool scriptGoes;
    } cases[] = {
        {"only.tms", {1, 0, 313, 0}, true},
        {"more.tms", {2, 0, 313, 0, 309, 0}, false},
        {"other.tms", {1, 0, 305, 0}, false},
    };
    voktest::StockResourceManager resources;
    // The resource root is the temporary folder, so the deletions below act on files that this
    // test wrote.
    resources.SetResourceRoot(dir.path().c_str());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        Fixture f;
        f.scene.SetResourceManager(&resources);
        const std::string stem = std::string(k.model).substr(0, std::string(k.model).find('.'));
        dir.write(stem + ".bmp", "image");
        dir.write(stem + ".CCE", script(k.words));
        Entity* e = f.scene.CreateEntity(k.model, 0, E_OBJ_SET(1), 0);
        ShadowController* c = f.Attach(e, 4);
        c->MakeShadowFileNames();
        c->DeleteShadowFiles();
        EXPECT_FALSE(std::filesystem::exists(dir.file(stem + ".bmp")));
        EXPECT_EQ(std::filesystem::exists(dir.file(stem + ".CCE")), !k.scriptGoes);
        EXPECT_FALSE(c->IsEnabled());
        // Deleting also switches the controller off and strips the companion's material, so no
        // shadow is left to draw.
        EXPECT_EQ(c->GetShadowEntity()->GetMaterialCount(), 0);
        c->DeleteShadowFiles();  // already gone: no error
    }
}

}  // namespace
