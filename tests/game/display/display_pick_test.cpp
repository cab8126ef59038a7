// The display's picks and scene queries: which display object lies under the
// mouse in which view, where the mouse meets the scene, the ground and
// blocker queries the movement code uses, and the fly step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "platform/Random.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/engine/scene/PickScene.h"
#include "tests/game/display/DisplayFixture.h"

using namespace VokD3D;
using voktest::GameTables;
using voktest::PartRecipe;

namespace {

// Tests what the display answers about the scene: the object and point under the mouse, ground
// heights, slopes and normals, water, walks, shots and flights. A test fills the view and camera
// tables, calls Start() or Viewed(), adds models through AddModel(), which ties each entity to a
// record, and then asks the display. ProcessPick() stores its result in m_sPick, which the mouse
// queries are compared with. Expected values are worked out by hand in case tables, or by brute
// force over random scenes in the last tests. A point whose three coordinates are kNone is one
// that was not set.
constexpr float kNone = 4294967296.0f;

// A flat terrain whose ground normal is the one given, to see how the
// display hands it on.
class PickNormalData : public FlatTerrainData {
public:
    using FlatTerrainData::FlatTerrainData;
    // Gives the same normal for any point, on the terrain or off it. The slope below does check
    // the point, so off the terrain it answers false and leaves k as the caller set it.
    bool GetTerrainNormal(float, float, Vector3& n) override {
        n = normal;
        return true;
    }
    bool GetTerrainK(float x, float z, float& k) override {
        if (!IsInTerrain(x, z, false)) return false;
        k = slope;
        return true;
    }
    Vector3 normal{0, 1, 0};
    float slope = 0.0f;
};

class PickNormalTerrain : public FlatTerrain {
public:
    PickNormalTerrain(SceneManager* scene) : FlatTerrain(scene, "normal", 16, 4.0f) {}
    // The display reaches the heights, normal and slope through this method, so returning the
    // member here is what puts the test's own values in place of those of the base class.
    ITerrainData* GetData() override { return &data; }
    // The same 16 cells of 4 units as the base is given. The ground is 64 units wide and centred,
    // reaching from -32 to 32 on both axes.
    PickNormalData data{16, 4.0f};
};

// Fixture for picks. Start() may be called repeatedly in one test, and each call sets up a display
// from the tables as they stand then. Views and cameras must therefore be in the tables before it,
// and models have to be added after it.
class PickDisplay : public voktest::DisplayFixture {
protected:
    // Views as given, each bound to the camera record of the same place in
    // `bind` (-1: none); a flat terrain of 16 x 16 four-unit cells unless
    // told otherwise.
    CD3DScense& Start(std::vector<SDIView> views, std::vector<int> bind, bool terrain = true) {
        tables.views = std::move(views);
        CD3DScense& d = Viewed();
        for (size_t i = 0; i < bind.size(); ++i)
            if (bind[i] >= 0) d.ModifyCamera(static_cast<uint32_t>(i), static_cast<uint32_t>(bind[i]));
        // EXPECT is used since ASSERT returns without a value and so cannot stand in a function
        // that returns a reference.
        if (terrain) EXPECT_NE(d.CreateTerrain("ground", "flat.ter", 0), nullptr);
        return d;
    }

    // A model of the parts in space 0, shown by the record (null: none).
    Entity* AddModel(const std::vector<PartRecipe>& parts, SEntityInstance* record, int group = 1) {
        // The fixture owns the mesh and the entity gets a plain pointer to it. Holding the meshes
        // by unique_ptr keeps their addresses fixed when the vector grows.
        meshes.push_back(voktest::BuildMesh({"m"}, parts, "pick.tms"));
        Entity* e = scene()->CreateEntity("model", 0u, group, 0);
        std::string names;
        // Part names are handed over as one text joined by '^': parts "a" and "b" become "a^b".
        for (const PartRecipe& p : parts) names += (names.empty() ? "" : "^") + p.name;
        e->AddMeshParts(meshes.back().get(), names.c_str(), group);
        // The bounds are computed before the entity goes into the searcher, which finds objects by
        // where they are. An entity made before the searcher is initialised is not added here, so
        // tests that set it up themselves do so ahead of AddModel().
        e->UpdateBoundingBox();
        if (scene()->GetSearcher().IsInitialized()) scene()->GetSearcher().AddObject(e);
        // This is the link the picks follow from a hit entity to a display record. A null record
        // makes an entity that can be hit but has no display object.
        display->SetEntityIns(e, record);
        return e;
    }

    // A wall facing the default camera across the whole of its view.
    Entity* AddScreen(SEntityInstance* record, float z = 0.0f) {
        return AddModel({voktest::Quad("screen", Vector3(-200, -200, z), Vector3(200, -200, z), Vector3(200, 200, z),
                                       Vector3(-200, 200, z))},
                        record);
    }

    // Members of this class are destroyed before the base fixture, so Drop() is called here, while
    // the meshes and records still exist.
    ~PickDisplay() override {
        Drop();
        meshes.clear();
    }

    std::vector<std::unique_ptr<Mesh>> meshes;
    // Records that no display made or lists. Most tests merely compare their addresses to see
    // which model was hit.
    SEntityInstance records[4];
};

// A closed box whose faces are wound one way only, as models are: the pick
// of the models' own test meets each face once.
PartRecipe PickOneSidedBox(const std::string& name, Vector3 lo, Vector3 hi, bool flip) {
    PartRecipe r;
    r.name = name;
    // Corners 0 to 3 run round the bottom and 4 to 7 round the top in the same order, so corner k
    // + 4 lies straight above corner k. The face table below depends on this numbering.
    const Vector3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                          {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (const auto& f : faces) {
        // Each face gets four vertices of its own, 24 in all, so base is 0, 4, 8 and so on. The
        // two triangles share the diagonal from the face's first to its third corner.
        const int base = static_cast<int>(r.vertices.size());
        for (int k = 0; k < 4; ++k) r.vertices.push_back(p[f[k]]);
        // Swapping the last two indices turns the winding round and makes the box face the other
        // way.
        if (flip) {
            r.faces.push_back({base, base + 2, base + 1});
            r.faces.push_back({base, base + 3, base + 2});
        } else {
            r.faces.push_back({base, base + 1, base + 2});
            r.faces.push_back({base, base + 2, base + 3});
        }
    }
    return r;
}

// Exact comparison is right here because the marker is stored, not computed, and 4294967296 is a
// power of two that a float holds exactly. One coordinate that differs is enough for the point to
// count as set.
bool IsNone(const Vector3& v) { return v.x == kNone && v.y == kNone && v.z == kNone; }

}  // namespace

TEST_F(PickDisplay, ViewOrderAndRectanglesDecideThePick) {
    // The rows fix the rules for views. Both edges belong to the rectangle: 290 and 310 are
    // inside, 289 and 311 are not. A zero rectangle contains (400, 300), and zero left and right
    // with 290 to 310 limits the height alone. When no view yields a record, nView falls back to
    // the view of the lowest order.
    struct Case {
        const char* what;
        std::vector<SDIView> views;
        std::vector<int> bind;
        bool recordOnModel;
        POINT mouse;
        int view;               // m_sPick.nView
        bool picked;            // psEntityIns is the model's record
        // Pick points are kept per view, apart from the winner. With two overlapping views both
        // points are set though one view is reported, and they are also set when the entity hit
        // has no record.
        std::vector<bool> set;  // which views' pick points are set
    } cases[] = {
        {"two overlapping views: the higher order wins",
         {GameTables::View(2, 1, 0, 0, 0, 0), GameTables::View(2, 5, 0, 0, 0, 0)},
         {0, 2},
         true,
         {400, 300},
         1,
         true,
         {true, true}},
        {"outside every view: the lowest order's index",
         {GameTables::View(2, 5, 0, 0, 100, 100), GameTables::View(2, 1, 200, 200, 300, 300)},
         {0, 2},
         true,
         {150, 150},
         1,
         false,
         {false, false}},
        {"above the top edge", {GameTables::View(2, 0, 0, 290, 0, 310)}, {0}, true, {400, 289}, 0, false, {false}},
        {"on the top edge", {GameTables::View(2, 0, 0, 290, 0, 310)}, {0}, true, {400, 290}, 0, true, {true}},
        {"on the bottom edge", {GameTables::View(2, 0, 0, 290, 0, 310)}, {0}, true, {400, 310}, 0, true, {true}},
        {"below the bottom edge", {GameTables::View(2, 0, 0, 290, 0, 310)}, {0}, true, {400, 311}, 0, false, {false}},
        {"a view without a camera", {GameTables::View(2, 0, 0, 0, 0, 0)}, {-1}, true, {400, 300}, 0, false, {false}},
        {"a hit entity without a display object",
         {GameTables::View(2, 1, 0, 0, 0, 0), GameTables::View(2, 5, 0, 0, 0, 0)},
         {0, 2},
         false,
         {400, 300},
         0,
         false,
         {true, true}},
    };
    // Adds a camera before Start() reads the table, for the rows that bind a view to another
    // record than 0.
    tables.cameras.push_back(GameTables::Perspective(0.0f, 10.0f, -20.0f, 0.0f, 0.0f, 0.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CD3DScense& d = Start(c.views, c.bind, false);
        AddScreen(c.recordOnModel ? &records[0] : nullptr);
        d.ProcessPick(c.mouse);
        EXPECT_EQ(d.m_sPick.nView, c.view);
        EXPECT_EQ(d.m_sPick.psEntityIns, c.picked ? &records[0] : nullptr);
        // The reported point follows the record and not the hit: in the last row the wall is hit
        // in both views, yet vPoint stays unset because no record belongs to it.
        EXPECT_EQ(IsNone(d.m_sPick.vPoint), !c.picked);
        if (c.picked) EXPECT_NEAR(d.m_sPick.vPoint.z, 0.0f, 1e-3f);
        for (size_t v = 0; v < c.set.size(); ++v) EXPECT_EQ(!IsNone(d.ViewPickPoints()[v]), c.set[v]) << "view " << v;
        uint32_t view = 99;
        // MouseView() has to agree with the pick, including the fallback: at (150, 150), outside
        // both rectangles, it answers true and names view 1, whose order is lower. The start value
        // 99 shows that the index was written.
        EXPECT_TRUE(d.MouseView(view, c.mouse));
        EXPECT_EQ(view, static_cast<uint32_t>(c.view));
        bool in = false;
        EXPECT_EQ(d.IsMouseView(in, static_cast<uint32_t>(c.view), RECT{}, c.mouse), true);
        EXPECT_TRUE(in);
        meshes.clear();
    }
}

TEST_F(PickDisplay, TheScenePointIsTheNearerOfEntityAndGroundAndNoneWithoutHits) {
    // Camera 0 looks from (0, 10, -20) at the origin: the middle of the view
    // meets the ground at the origin.
    struct Case {
        const char* what;
        bool terrain;
        float screenAt;  // the wall's z; NaN: no wall
        bool answers;
        float expectedZ;
    } cases[] = {
        {"nothing hit", false, std::numeric_limits<float>::quiet_NaN(), false, 0},
        {"ground only", true, std::numeric_limits<float>::quiet_NaN(), true, 0.0f},
        {"a wall in front of the ground point", true, -5.0f, true, -5.0f},
        {"a wall behind the ground point", true, 5.0f, true, 0.0f},
        {"a wall without ground", false, 5.0f, true, 5.0f},
    };
    // The middle ray falls 10 while it runs 20 forward, so its height is y = -z / 2. It meets a
    // wall at z -5 at height 2.5, ahead of the ground point at z 0. A wall at z 5 would be met at
    // height -2.5, after the ground, so the ground wins there; without terrain that wall is the
    // answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0}, c.terrain);
        // NaN marks a row without a wall. It has to be tested with isnan, since NaN compares
        // unequal even to itself.
        if (!std::isnan(c.screenAt)) AddScreen(&records[1], c.screenAt);
        // A scene point left from before must not survive a frame that
        // meets nothing.
        scene()->SetScenePos(1, 2, 3);
        d.ProcessPick(POINT{400, 300});
        float x = 0, y = 0, z = 0;
        EXPECT_EQ(d.MouseSceneXYZ(x, y, z, POINT{400, 300}), c.answers);
        if (c.answers) {
            EXPECT_NEAR(z, c.expectedZ, 0.05f);
            EXPECT_NEAR(d.m_sPick.vScenePoint.z, c.expectedZ, 0.05f);
        } else {
            EXPECT_TRUE(IsNone(d.m_sPick.vScenePoint));
        }
        meshes.clear();
    }
}

TEST_F(PickDisplay, GroundQueriesCombineTheTerrainAndBlockers) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0});
    // A floor 3 above the ground over x, z in 0..4; a floor below it over
    // x, z in 8..12.
    Entity* above = AddModel({voktest::Floor("top", 0, 4, 0, 4, 3.0f)}, &records[0], 4);
    AddModel({voktest::Floor("under", 8, 12, 8, 12, -2.0f)}, &records[1], 4);
    // A blocker counts when it lies above the ground. Then kind is the group its model was added
    // with, 4 here, and height is its surface. Otherwise kind is 21 and height equals the ground,
    // 0. The ground value itself is the terrain's in both cases.
    struct Case {
        const char* what;
        float x, z;
        float y;
        Entity* entity;
        int kind;
    } cases[] = {
        {"a blocker 3 above the ground", 2, 2, 3.0f, above, 4},
        {"a blocker under the ground", 10, 10, 0.0f, nullptr, 21},
        {"bare ground", -10, -10, 0.0f, nullptr, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float y = -1;
        // A marker that must be overwritten: for bare ground the query has to write null, not
        // leave the argument alone.
        Entity* e = reinterpret_cast<Entity*>(1);
        EXPECT_TRUE(d.GetSceneY(c.x, c.z, y, e, 10.0f));
        EXPECT_FLOAT_EQ(y, c.y);
        EXPECT_EQ(e, c.entity);
        float ground = -1, height = -1;
        int kind = 0;
        EXPECT_TRUE(d.GetSpecialInfo(c.x, 2.0f, c.z, ground, height, kind));
        EXPECT_EQ(kind, c.kind);
        EXPECT_FLOAT_EQ(ground, 0.0f);
        EXPECT_FLOAT_EQ(height, c.y);
    }
    // Off the terrain nothing answers.
    float y = 5;
    Entity* e = nullptr;
    EXPECT_FALSE(d.GetSceneY(500, 500, y, e, 10.0f));
    // The failed query still writes: y was 5 and becomes 0. The special-info query likewise sets
    // kind to -1. Callers cannot count on their old values surviving.
    EXPECT_EQ(y, 0.0f);
    int kind = 0;
    float ground = 0, height = 0;
    EXPECT_FALSE(d.GetSpecialInfo(500, 0, 500, ground, height, kind));
    EXPECT_EQ(kind, -1);
}

// The movement's water test looks for blockers before the ground; its
// answer must be the one the special-info query gives, water or not, and
// over water the same ground and surface.
TEST_F(PickDisplay, TheWaterTestAnswersAsTheSpecialInfo) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0});
    // Water is recognised by the group of its model, so the deck of group 4 has the same height as
    // the pool but is no water. The buried and the cloud models have the right group and fail by
    // height: one is under the ground, the other too far above the points asked about.
    constexpr int kWater = IVokDisplay::kWaterGroup;
    AddModel({voktest::Floor("pool", 0, 4, 0, 4, 1.5f)}, &records[0], kWater);
    AddModel({voktest::Floor("buried", 8, 12, 8, 12, -2.0f)}, &records[1], kWater);
    AddModel({voktest::Floor("deck", 16, 20, 16, 20, 1.5f)}, &records[2], 4);
    AddModel({voktest::Floor("cloud", -20, -16, -20, -16, 30.0f)}, &records[3], kWater);
    struct Case {
        const char* what;
        float x, z;
        bool water;
    } cases[] = {
        {"water above the ground", 2, 2, true},
        {"water under the ground", 10, 10, false},
        {"a floor of another group above the ground", 18, 18, false},
        {"water far above the point", -18, -18, false},
        {"bare ground", -10, 10, false},
        {"off the terrain", 500, 500, false},
    };
    for (const Case& c : cases) {
        for (float y : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::string(c.what) + " at height " + std::to_string(y));
            float ground = -1, surface = -1;
            int kind = 0;
            d.GetSpecialInfo(c.x, y, c.z, ground, surface, kind);
            // The marker -7 is no height in this scene, so any write shows. Here a negative answer
            // leaves both values alone, unlike GetSpecialInfo(), which is allowed to fill its own.
            float wGround = -7, wSurface = -7;
            const bool water = d.WaterAt(c.x, y, c.z, wGround, wSurface);
            EXPECT_EQ(water, c.water);
            EXPECT_EQ(water, kind == kWater);
            float bGround = -7, bSurface = -7;
            // The qualified name skips virtual dispatch and runs the interface's version. Both
            // versions must give the same answer and the same heights, so a change to one needs a
            // matching change to the other.
            EXPECT_EQ(d.IVokDisplay::WaterAt(c.x, y, c.z, bGround, bSurface), water) << "the interface's own answer";
            if (water) {
                EXPECT_EQ(wGround, ground);
                EXPECT_EQ(wSurface, surface);
                EXPECT_EQ(bGround, ground);
                EXPECT_EQ(bSurface, surface);
            } else {
                EXPECT_EQ(wGround, -7.0f) << "no answer is written where there is no water";
                EXPECT_EQ(wSurface, -7.0f);
            }
        }
    }
}

TEST_F(PickDisplay, TheGroundNormalIsHandedOnInTheMovementsOrder) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0}, false);
    auto* terrain = new PickNormalTerrain(scene());
    // Three different positive components make any exchange or change of sign visible. The display
    // hands on (-z, y, -x), so (1, 2, 3) arrives as (-3, 2, -1).
    terrain->data.normal = Vector3(1, 2, 3);
    scene()->SetTerrain(terrain);
    Vector3 n;
    Entity* e = nullptr;
    ASSERT_TRUE(d.GetSceneNormal(1, 1, &n, e, 10.0f));
    EXPECT_EQ(n, Vector3(-3, 2, -1));
    EXPECT_EQ(e, nullptr);
    EXPECT_FALSE(d.GetSceneNormal(1, 1, nullptr, e, 10.0f)) << "no place for the answer";
}

// Slopes under a point: a blocker's when its surface is above the ground,
// else the ground's (a ground slope of its own shows which one answered).
TEST_F(PickDisplay, SlopeQueriesTakeTheBlockerAboveTheGroundElseTheGround) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0}, false);
    auto* terrain = new PickNormalTerrain(scene());
    terrain->data.slope = 0.25f;
    scene()->SetTerrain(terrain);
    // The area matches the terrain, -32 to 32 on both axes. It must be set up before the models
    // below, because AddModel() skips a searcher that is not initialised.
    if (!scene()->GetSearcher().IsInitialized()) scene()->GetSearcher().Initialize(-32, -32, 64, 64);
    // Over x, z in 0..4 two floors, at 1 and at 3; over 8..12 a ramp rising
    // 45 degrees along x from 1 to 5; over 16..20 a floor under the ground.
    Entity* low = AddModel({voktest::Floor("low", 0, 4, 0, 4, 1.0f)}, nullptr, 4);
    Entity* high = AddModel({voktest::Floor("high", 0, 4, 0, 4, 3.0f)}, nullptr, 4);
    Entity* ramp = AddModel({voktest::Quad("ramp", Vector3(8, 1, 8), Vector3(12, 5, 8), Vector3(12, 5, 12),
                                           Vector3(8, 1, 12))},
                            nullptr, 4);
    AddModel({voktest::Floor("under", 16, 20, 16, 20, -2.0f)}, nullptr, 4);
    // Slopes are angles in radians. The ramp climbs from 1 to 5 over x 8 to 12, 4 up over 4 along,
    // so its angle is atan(1), a quarter of pi.
    const float quarter = 0.78539816f;
    // The top is a ceiling for the search. Over the two floors a top of 10 gives the one at 3, a
    // top of 2 the one at 1, and a top of 0.5 neither, so the ground answers with its own 0.25 and
    // no entity.
    struct Case {
        const char* what;
        float x, z, top;
        bool answers;
        float k;
        Entity* entity;
    } slopes[] = {
        {"the highest floor below the top", 2, 2, 10, true, 0.0f, high},
        {"a top between the floors: the lower", 2, 2, 2, true, 0.0f, low},
        {"a top under both floors: the ground", 2, 2, 0.5f, true, 0.25f, nullptr},
        {"the ramp", 10, 10, 10, true, quarter, ramp},
        {"a floor under the ground", 18, 18, 10, true, 0.25f, nullptr},
        {"bare ground", -10, -10, 10, true, 0.25f, nullptr},
        {"off the terrain", 500, 500, 10, false, -1.0f, nullptr},
    };
    for (const Case& c : slopes) {
        SCOPED_TRACE(c.what);
        // Off the terrain the query answers false and k keeps this -1, which the last row expects.
        float k = -1.0f;
        Entity* e = reinterpret_cast<Entity*>(1);
        EXPECT_EQ(d.GetSceneK(c.x, c.z, k, e, c.top), c.answers);
        EXPECT_NEAR(k, c.k, 1e-4f);
        EXPECT_EQ(e, c.entity);
    }
    // The next surface: the blocker nearest the reference height, when it
    // is above the ground and within the range of it; else the ground, its
    // height and slope.
    struct NextCase {
        const char* what;
        float x, z, reference, range;
        bool answers;
        float y, k;
        Entity* entity;
    } next[] = {
        {"near the upper floor", 2, 2, 2.9f, 10, true, 3.0f, 0.0f, high},
        {"near the lower floor", 2, 2, 1.2f, 10, true, 1.0f, 0.0f, low},
        {"beyond the range: the ground", 2, 2, -3.0f, 3.5f, true, 0.0f, 0.25f, nullptr},
        {"on the edge of the range", 2, 2, -1.0f, 2.0f, true, 1.0f, 0.0f, low},
        {"the ramp at its middle", 10, 10, 3.0f, 10, true, 3.0f, quarter, ramp},
        {"a floor under the ground", 18, 18, -2.0f, 10, true, 0.0f, 0.25f, nullptr},
        {"off the terrain", 500, 500, 0.0f, 10, false, -1.0f, -1.0f, nullptr},
    };
    for (const NextCase& c : next) {
        SCOPED_TRACE(c.what);
        float y = -1.0f, k = -1.0f;
        Entity* e = reinterpret_cast<Entity*>(1);
        EXPECT_EQ(d.GetSceneNextK(c.x, c.z, y, k, e, 0, c.reference, 0, 0, c.range), c.answers);
        EXPECT_NEAR(y, c.y, 1e-4f);
        EXPECT_NEAR(k, c.k, 1e-4f);
        EXPECT_EQ(e, c.entity);
    }
}

// A walk is blocked by an object across its line at the walker's height;
// the blocker is named, and a free walk names none.
TEST_F(PickDisplay, AWalkIsBlockedByAnObjectAcrossItsLineAtTheWalkersHeight) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0});
    if (!scene()->GetSearcher().IsInitialized()) scene()->GetSearcher().Initialize(-32, -32, 64, 64);
    // A wall across x = 5 from z -3 to 3, from the ground to 2 high; a beam
    // across x = -5 from 3 to 4 high.
    Entity* wall = AddModel({voktest::Box("wall", Vector3(4.8f, 0, -3), Vector3(5.2f, 2, 3))}, nullptr, 1);
    AddModel({voktest::Box("beam", Vector3(-5.2f, 3, -3), Vector3(-4.8f, 4, 3))}, nullptr, 1);
    // The walker has a height of its own. Standing at 2.5 it clears the wall, which ends at 2, yet
    // strikes the beam that starts at 3; standing at 0 it passes beneath the beam. A row that is
    // not free and names no blocker is the beam's.
    struct Case {
        const char* what;
        float x1, z1, x2, z2, y;
        bool free;
        Entity* blocker;
    } cases[] = {
        {"across the wall", 0, 0, 10, 0, 0, false, wall},
        {"back across the wall", 10, 1, 0, 1, 0, false, wall},
        {"short of the wall", 0, 0, 4, 0, 0, true, nullptr},
        {"past the wall's end", 0, 5, 10, 5, 0, true, nullptr},
        {"over the wall", 0, 0, 10, 0, 2.5f, true, nullptr},
        {"under the beam", 0, 0, -10, 0, 0, true, nullptr},
        {"into the beam", 0, 0, -10, 0, 2.5f, false, nullptr},
        {"along the wall", 4, -2, 4, 2, 0, true, nullptr},
    };
    Entity* beam = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A free walk has to clear this marker to null, so a caller may test the pointer after
        // either answer.
        Entity* blocker = reinterpret_cast<Entity*>(1);
        EXPECT_EQ(d.WalkToTarget(c.x1, c.z1, c.x2, c.z2, c.y, 0.0f, blocker), c.free);
        if (c.free) {
            EXPECT_EQ(blocker, nullptr);
        } else if (c.blocker) {
            EXPECT_EQ(blocker, c.blocker);
        } else {
            // The beam's entity was not kept when it was added, so this row accepts any blocker
            // but the wall and remembers it. The check after the loop makes sure that the row was
            // really reached.
            ASSERT_NE(blocker, nullptr);
            EXPECT_NE(blocker, wall);
            beam = blocker;
        }
    }
    EXPECT_NE(beam, nullptr);
}

// The shot: the nearer of the first object and the ground along the line
// from the origin through the given point (10% past it), the hit's display
// object and part name; nothing hit leaves the record empty.
TEST_F(PickDisplay, AShotNamesTheNearerOfObjectAndGround) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0});
    if (!scene()->GetSearcher().IsInitialized()) scene()->GetSearcher().Initialize(-32, -32, 64, 64);
    AddModel({PickOneSidedBox("crate", Vector3(-1, 0, 4), Vector3(1, 2, 6), false)}, &records[3], 1);
    AddModel({PickOneSidedBox("rock", Vector3(-1, 0, -6), Vector3(1, 2, -4), false)}, nullptr, 1);
    // The extra tenth decides the second row: through z 3.7 the line ends at 4.07 and just reaches
    // the crate at 4. The fourth falls from 1 to -1 and meets the ground halfway, at z 1, before
    // the crate. In the fifth the ground lies at z 2, twice as far as the given point, and is
    // still reported, so the tenth does not limit the ground.
    struct Case {
        const char* what;
        Vector3 from, through;
        bool answers;
        Vector3 point;  // no point: kNone
        SEntityInstance* record;
        const char* name;
    } cases[] = {
        {"straight at the crate", {0, 1, 0}, {0, 1, 10}, true, {0, 1, 4}, &records[3], "crate"},
        {"the crate just past the point", {0, 1, 0}, {0, 1, 3.7f}, true, {0, 1, 4}, &records[3], "crate"},
        {"an object without a display object", {0, 1, 0}, {0, 1, -10}, true, {0, 1, -4}, nullptr, "rock"},
        {"down to the ground before the crate", {0, 1, 0}, {0, -1, 2}, true, {0, 0, 1}, nullptr, ""},
        {"the ground beyond the point", {20, 1, 0}, {20, 0.5f, 1}, true, {20, 0, 2}, nullptr, ""},
        {"up into the sky", {0, 1, 0}, {0, 11, 0.5f}, false, {kNone, kNone, kNone}, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is filled with stale values first. The call must replace the view, the record
        // and the name even when nothing is hit; otherwise an old target would seem to have been
        // shot.
        SPickInfo info;
        info.nView = 5;
        info.psEntityIns = &records[0];
        snprintf(info.szName, sizeof info.szName, "%s", "old");
        EXPECT_EQ(d.GetShootlikeActionInfor(0, c.from.x, c.from.y, c.from.z, c.through.x, c.through.y, c.through.z,
                                            info),
                  c.answers);
        EXPECT_EQ(info.nView, 0);
        EXPECT_EQ(info.psEntityIns, c.record);
        EXPECT_STREQ(info.szName, c.name);
        EXPECT_TRUE(IsNone(info.vScenePoint));
        EXPECT_NEAR(info.vPoint.x, c.point.x, 1e-3f);
        EXPECT_NEAR(info.vPoint.y, c.point.y, 1e-3f);
        EXPECT_NEAR(info.vPoint.z, c.point.z, 1e-3f);
    }
}

// The answers are 0 for refused, 1 for free and 2 for blocked. The terrain reaches 32 from its
// middle, so x 40 and z -33 are refused. The blocked step goes from height 1 to -1 and so crosses
// the ground at 0 halfway.
TEST_F(PickDisplay, FlyStepAnswers) {
    struct Case {
        const char* what;
        bool collision;
        Vector3 from, to;
        int answer;
        bool setBack;
    } cases[] = {
        {"collision off", false, {0, 5, 0}, {1, 4, 0}, 1, false},
        {"beyond half the width", true, {0, 5, 0}, {40, 5, 0}, 0, false},
        {"beyond half the depth", true, {0, 5, 0}, {0, 5, -33}, 0, false},
        {"down into the ground", true, {0, 1, 0}, {2, -1, 0}, 2, true},
        {"free in the air", true, {0, 5, 0}, {2, 5, 0}, 1, false},
        {"a step of length 0", true, {1, 5, 1}, {1, 5, 1}, 1, false},
        {"a position that is not a number", true, {std::nanf(""), 5, 0}, {1, 5, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0});
        // Set after Start() for every row, as each row works with the scene of its own display.
        scene()->SetCollision(c.collision);
        float tx = c.to.x, ty = c.to.y, tz = c.to.z, nx = 7, ny = 8, nz = 9;
        EXPECT_EQ(d.FlyToTarget(c.from.y, 2, c.from.x, c.from.y, c.from.z, tx, ty, tz, nx, ny, nz, 1, 0, 0, true),
                  c.answer);
        // The target is passed by reference and doubles as output: an answer of 2 puts the start
        // position into it, while 0 and 1 leave it as given. The three values nx, ny, nz keep 7,
        // 8, 9 in all rows, even the blocked one.
        const Vector3 end = c.setBack ? c.from : c.to;
        EXPECT_FLOAT_EQ(tx, end.x);
        EXPECT_FLOAT_EQ(ty, end.y);
        EXPECT_FLOAT_EQ(tz, end.z);
        EXPECT_EQ(Vector3(nx, ny, nz), Vector3(7, 8, 9));
    }
}

TEST_F(PickDisplay, WorldToScreenAndBackNameTheModel) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0});
    AddModel({PickOneSidedBox("box", Vector3(-1, 0, -1), Vector3(1, 2, 1), false)}, &records[2], 1);
    POINT p{-5, -5};
    // Projects the middle of the box and picks at that pixel. The ray from (0, 10, -20) to (0, 1,
    // 0) passes z -1 at height 1.45, below the top at 2, so it enters through the front face. The
    // tolerance of 0.05 allows for the screen point being whole pixels.
    ASSERT_TRUE(d.WorldToScreen(0, 1, 0, p));
    d.ProcessPick(p);
    EXPECT_EQ(d.m_sPick.psEntityIns, &records[2]);
    EXPECT_STREQ(d.m_sPick.szName, "box");
    EXPECT_NEAR(d.m_sPick.vPoint.z, -1.0f, 0.05f) << d.m_sPick.vPoint.x << " " << d.m_sPick.vPoint.y;
    float x = 0, y = 0, z = 0;
    EXPECT_TRUE(d.GetSceneXYZ(x, y, z, p.x, p.y));
    EXPECT_NEAR(z, -1.0f, 0.05f) << "the box's face towards the camera";
    // Behind the camera: no screen point.
    EXPECT_FALSE(d.WorldToScreen(0, 10, -40, p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST_F(PickDisplay, ServerModesAndMissingViewsPickNothing) {
    tables.views = {GameTables::View(2, 0, 0, 0, 0, 0)};
    CD3DScense& server = Viewed("[Video]\nbloom = 0\n", 2);
    // A stale view index that ProcessPick() has to reset to 0 even though it looks for nothing in
    // this mode.
    server.m_sPick.nView = 3;
    server.ProcessPick(POINT{1, 1});
    EXPECT_EQ(server.m_sPick.nView, 0);
    EXPECT_TRUE(IsNone(server.m_sPick.vScenePoint));
    POINT p{5, 5};
    // True does not mean that a point was computed here: p keeps its 5, so in this mode the answer
    // alone says nothing about the output.
    EXPECT_TRUE(server.WorldToScreen(0, 0, 0, p)) << "a server answers without work";
    EXPECT_EQ(p.x, 5);
}

TEST_F(PickDisplay, PickMethodsNeedAnEntity) {
    CD3DScense& d = Start({GameTables::View(2, 0, 0, 0, 0, 0)}, {0});
    SEntityInstance empty;
    EXPECT_FALSE(d.Set2DPickMethod(nullptr, 1));
    EXPECT_FALSE(d.Set3DPickMethod(&empty, 1));
    Entity* e = AddModel({voktest::Box("box", Vector3(-1, 0, -1), Vector3(1, 2, 1))}, &records[0]);
    // AddModel() sets just the entity's side of the link. These methods start from the record and
    // need its reference to the entity; the empty record is refused for lack of one.
    records[0].pcEntity = EntityRef<Entity>(e);
    EXPECT_TRUE(d.Set2DPickMethod(&records[0], 2));
    EXPECT_TRUE(d.Set3DPickMethod(&records[0], 3));
    // The two settings are separate: the 2D call changes the pick mode and the 3D call the pick
    // method, and neither overwrites the other.
    EXPECT_EQ(e->GetPickMode(), 2);
    EXPECT_EQ(e->GetPickMethod(), 3);
    // The reference is dropped while the entity still exists, before the fixture takes the scene
    // down.
    records[0].pcEntity = EntityRef<Entity>();
}

namespace {

// The ground's height by brute force: every triangle of every cell, the
// point tested against each in the ground plane.
bool PickBruteGround(const TerrainGridView& g, float x, float z, float& y) {
    // The grid is centred on the origin and has one more vertex than cells in each direction,
    // hence the row length of width + 1. With 16 cells of 2 units, vertex 0 lies at (0 - 8) * 2 =
    // -16 and vertex 16 at 16.
    const int hw = g.width >> 1, hh = g.height >> 1;
    auto vertex = [&](int c, int r) {
        return Vector3((c - hw) * g.cellSizeX, g.heights[c + r * (g.width + 1)] * g.heightScale,
                       (r - hh) * g.cellSizeZ);
    };
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c) {
            // The bit 0x40 of a cell's flags chooses the diagonal. Clear, the cell is split from
            // p00 to p11; set, it is split from p10 to p01. On uneven ground the choice changes
            // the height inside the cell, so it must match the terrain's own.
            const bool other = g.splitFlags && (g.splitFlags[c + r * (g.width + 1)] & 0x40);
            const Vector3 p00 = vertex(c, r), p10 = vertex(c + 1, r), p01 = vertex(c, r + 1),
                          p11 = vertex(c + 1, r + 1);
            const Vector3 tris[2][3] = {{p00, other ? p10 : p11, p01}, {other ? p01 : p00, p10, p11}};
            for (const auto& t : tris) {
                // Twice the signed area of the triangle seen from above. Dividing by it makes u
                // and v the weights of the second and third corner, whichever way the triangle is
                // wound.
                const float d = (t[1].x - t[0].x) * (t[2].z - t[0].z) - (t[2].x - t[0].x) * (t[1].z - t[0].z);
                const float u = ((x - t[0].x) * (t[2].z - t[0].z) - (t[2].x - t[0].x) * (z - t[0].z)) / d;
                const float v = ((t[1].x - t[0].x) * (z - t[0].z) - (x - t[0].x) * (t[1].z - t[0].z)) / d;
                // The small slack keeps a point on a shared edge from falling between two
                // triangles. Either of them gives nearly the same height there, so the first match
                // may answer.
                if (u < -1e-5f || v < -1e-5f || u + v > 1 + 1e-5f) continue;
                y = t[0].y + u * (t[1].y - t[0].y) + v * (t[2].y - t[0].y);
                return true;
            }
        }
    // Outside the grid no triangle matches and y is left unwritten; callers have to check the
    // answer first.
    return false;
}

struct PickFloor {
    float x0, x1, z0, z1, y;
};

}  // namespace

TEST_F(PickDisplay, SceneHeightsAgreeWithBruteForceOverBothTerrainKinds) {
    ASSERT_TRUE(voktest::MakeTerrain(dir.file("relief.cmp"), R"({"kind": "CMP", "width": 16, "height": 16,
        "cell_size": 2.0, "height_scale": 0.05, "flags_seed": 5,
        "heights": {"kind": "random", "seed": 9, "low": -40, "high": 60}})"));
    dir.write("game/client.ini", "");
    for (bool clay : {false, true}) {
        SCOPED_TRACE(clay ? "read-only terrain" : "editable terrain");
        tables.views = {GameTables::View(2, 0, 0, 0, 0, 0)};
        CD3DScense& d = Viewed("[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
        InstallTerrains(*scene());
        char texture[] = "ground.bmp";
        if (clay) ASSERT_NE(d.CreateClayTerrain("clay", "relief.cmp", 0), nullptr);
        // The editable terrain draws its hills from this generator, so the seed must be set right
        // before the terrain is made for the relief to repeat.
        vokplat::GlobalRandom().Seed(29);
        if (!clay) ASSERT_NE(d.CreateTerrain(texture, 16, 16, 1, 6, 3, 256, 2.0f, 16.0f, 0), nullptr);
        ITerrainData* data = clay ? scene()->GetClayTerrain()->GetData() : scene()->GetTerrainData();
        ASSERT_NE(data, nullptr);
        const TerrainGridView grid = data->GetHeightGrid();
        ASSERT_TRUE(grid.Usable());
        if (!scene()->GetSearcher().IsInitialized()) scene()->GetSearcher().Initialize(-16, -16, 32, 32);
        // The mouse in the middle of the view meets this ground on the line
        // from the camera to its target.
        d.ModifyCamera(0, 0);
        d.ProcessPick(POINT{400, 300});
        float sx = 0, sy = 0, sz = 0;
        ASSERT_TRUE(d.MouseSceneXYZ(sx, sy, sz, POINT{400, 300}));
        float under = 0;
        ASSERT_TRUE(PickBruteGround(grid, sx, sz, under));
        EXPECT_NEAR(sy, under, 1e-3f);
        EXPECT_NEAR(sx, 0.0f, 1e-3f);
        // The point must also lie on the line of sight. The camera looks from (0, 10, -20) at the
        // origin, so along that line the height is always -z / 2. Together with the brute-force
        // height this pins the point down without knowing the relief in advance.
        EXPECT_NEAR(sy, -sz / 2.0f, 1e-3f);
        std::mt19937 rng(clay ? 3 : 4);
        std::uniform_real_distribution<float> at(-15.0f, 15.0f), up(0.0f, 6.0f), size(2.0f, 8.0f);
        std::vector<PickFloor> floors;
        std::vector<Entity*> entities;
        for (int i = 0; i < 12; ++i) {
            // Values in a braced list are evaluated from left to right, so the random draws come
            // in a fixed order and the floors are the same in each run. The far edges are filled
            // in afterwards from the near ones.
            PickFloor f{at(rng), 0, at(rng), 0, up(rng)};
            f.x1 = f.x0 + size(rng);
            f.z1 = f.z0 + size(rng);
            floors.push_back(f);
            entities.push_back(AddModel({voktest::Floor("floor", f.x0, f.x1, f.z0, f.z1, f.y)}, nullptr, 4));
        }
        int blocked = 0, bare = 0;
        for (int i = 0; i < 400; ++i) {
            const float x = at(rng), z = at(rng), top = up(rng) + 2.0f;
            float ground = 0;
            ASSERT_TRUE(PickBruteGround(grid, x, z, ground));
            // Finds the highest floor over the point that is not above the given top. The floor
            // must also reach the ground or lie above it to be the expected answer; a floor buried
            // in a hill loses to the terrain.
            float best = -1e9f;
            Entity* bestEntity = nullptr;
            for (size_t k = 0; k < floors.size(); ++k) {
                const PickFloor& f = floors[k];
                if (x < f.x0 || x > f.x1 || z < f.z0 || z > f.z1 || f.y > top || f.y <= best) continue;
                best = f.y;
                bestEntity = entities[k];
            }
            const bool onFloor = bestEntity && best >= ground;
            float y = 0;
            Entity* e = nullptr;
            ASSERT_TRUE(d.GetSceneY(x, z, y, e, top)) << x << ", " << z;
            EXPECT_NEAR(y, onFloor ? best : ground, 1e-3f) << x << ", " << z << " top " << top;
            EXPECT_EQ(e, onFloor ? bestEntity : nullptr) << x << ", " << z << " top " << top;
            // The plain terrain height is asked at the same point, and floors must not change it.
            float terrainY = 0;
            ASSERT_TRUE(d.GetTerrainY(x, z, terrainY));
            EXPECT_NEAR(terrainY, ground, 1e-3f);
            (onFloor ? blocked : bare)++;
        }
        // Guards the test itself: if nearly all points were bare, or nearly all on floors, one of
        // the two rules would go unchecked while the loop still passed.
        EXPECT_GT(blocked, 10) << "bare " << bare;
        EXPECT_GT(bare, 10) << "blocked " << blocked;
        meshes.clear();
        Drop();
    }
}

namespace {

struct PickBox {
    Vector3 lo, hi;
};

// Whether the segment meets the box (slabs); grown by `grow` on each side.
bool PickSegmentMeetsBox(const Vector3& a, const Vector3& b, const PickBox& box, float grow) {
    // The part of the segment still inside all slabs so far, as fractions of its length. Each axis
    // narrows it: going from 0 to 10 through a slab of 4 to 6 leaves 0.4 to 0.6. Once the start
    // passes the end, the segment misses the box.
    float t0 = 0.0f, t1 = 1.0f;
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const float lo[3] = {box.lo.x - grow, box.lo.y - grow, box.lo.z - grow};
    const float hi[3] = {box.hi.x + grow, box.hi.y + grow, box.hi.z + grow};
    for (int k = 0; k < 3; ++k) {
        const float d = to[k] - from[k];
        // With no movement along this axis the division would fail, so the position alone decides.
        // This also lets the function test a single point, by passing it as both ends.
        if (std::fabs(d) < 1e-9f) {
            if (from[k] < lo[k] || from[k] > hi[k]) return false;
            continue;
        }
        float u = (lo[k] - from[k]) / d, v = (hi[k] - from[k]) / d;
        // When the segment runs towards smaller values it meets the high side first, so the two
        // fractions are put in order before they narrow the range.
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

// Flights over random relief past random boxes: set back when the segment
// goes into the ground or meets a box, free otherwise; cases within a hair
// of a surface are left out.
TEST_F(PickDisplay, FlightsAgreeWithASegmentTestOverReliefAndBoxes) {
    tables.views = {GameTables::View(2, 0, 0, 0, 0, 0)};
    CD3DScense& d = Viewed("[Video]\nbloom = 0\n");
    InstallTerrains(*scene());
    char texture[] = "ground.bmp";
    // The hills draw from the process's generator: the same relief each run.
    vokplat::GlobalRandom().Seed(23);
    ASSERT_NE(d.CreateTerrain(texture, 16, 16, 1, 6, 3, 256, 2.0f, 16.0f, 0), nullptr);
    const TerrainGridView grid = scene()->GetTerrainData()->GetHeightGrid();
    if (!scene()->GetSearcher().IsInitialized()) scene()->GetSearcher().Initialize(-16, -16, 32, 32);
    std::mt19937 rng(17);
    // Starts lie within 13 of the middle and steps move at most 3 per axis, so targets stay within
    // 16, the edge of the ground. The lift of at least 0.3 puts each start clear of the relief.
    std::uniform_real_distribution<float> at(-13.0f, 13.0f), unit(-1.0f, 1.0f), side(1.0f, 3.0f), lift(0.3f, 4.0f);
    std::vector<PickBox> boxes;
    for (int i = 0; i < 10; ++i) {
        const float x = at(rng), z = at(rng);
        float g = 0;
        ASSERT_TRUE(PickBruteGround(grid, x, z, g));
        // The box begins 0.5 below the ground at its corner, so that it stands in the relief there
        // instead of floating above it.
        PickBox b{Vector3(x, g - 0.5f, z), Vector3(x + side(rng), g + side(rng), z + side(rng))};
        boxes.push_back(b);
        AddModel({voktest::Box("crate", b.lo, b.hi)}, nullptr, 1);
    }
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 600; ++i) {
        const float x = at(rng), z = at(rng);
        float g = 0;
        ASSERT_TRUE(PickBruteGround(grid, x, z, g));
        const Vector3 from(x, g + lift(rng), z);
        const Vector3 step(unit(rng) * 3, unit(rng) * 3, unit(rng) * 3);
        const Vector3 to = from + step;
        float targetGround = 0;
        if (!PickBruteGround(grid, to.x, to.z, targetGround)) continue;
        // Into the ground anywhere along the step, judged by samples.
        float clearance = 1e9f;
        bool startsInside = false;
        // Takes 201 samples from start to target and keeps the smallest height above the ground. A
        // negative clearance means that the path dips into the relief somewhere, even if both ends
        // are above it.
        for (int k = 0; k <= 200; ++k) {
            const Vector3 p = from + step * (k / 200.0f);
            float h = 0;
            if (!PickBruteGround(grid, p.x, p.z, h)) continue;
            clearance = std::min(clearance, p.y - h);
        }
        // A segment from the start to itself tests whether the start lies in a box, grown by 0.05.
        // Such flights are skipped, as this test is about paths that enter a box from outside.
        for (const PickBox& b : boxes) startsInside |= PickSegmentMeetsBox(from, from, b, 0.05f);
        if (std::fabs(clearance) < 0.05f || startsInside) continue;
        bool inBox = false, unsure = false;
        // Each box is tested slightly larger and slightly smaller. If the two disagree, the path
        // passes within about 0.02 of a surface, where rounding could decide either way, and the
        // flight is left out.
        for (const PickBox& b : boxes) {
            const bool grown = PickSegmentMeetsBox(from, to, b, 0.02f),
                       shrunk = PickSegmentMeetsBox(from, to, b, -0.02f);
            inBox |= shrunk;
            unsure |= grown != shrunk;
        }
        if (unsure) continue;
        const bool blocked = clearance < 0.0f || inBox;
        float tx = to.x, ty = to.y, tz = to.z, nx = 0, ny = 0, nz = 0;
        const int answer =
            d.FlyToTarget(from.y, 2.0f, from.x, from.y, from.z, tx, ty, tz, nx, ny, nz, 1.0f, 0, 0, true);
        // The answer 0 is a failure too: targets off the grid were skipped above, so each flight
        // left must be either free or blocked.
        ASSERT_EQ(answer, blocked ? 2 : 1) << "from " << from.x << ", " << from.y << ", " << from.z << " to " << to.x
                                           << ", " << to.y << ", " << to.z << " clearance " << clearance;
        const Vector3 end = blocked ? from : to;
        EXPECT_EQ(Vector3(tx, ty, tz), end);
        ++counts[answer];
    }
    // The counters are indexed by the answer. They make sure that enough flights of both kinds
    // remain after the doubtful ones were skipped.
    EXPECT_GT(counts[1], 50);
    EXPECT_GT(counts[2], 50);
}
