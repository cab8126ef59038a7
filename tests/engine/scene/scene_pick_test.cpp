// Picking in the scene: rays against the terrain's triangles (checked
// against every triangle), the ground plane, the cursor's pick ray,
// candidate gathering, the shot test, and the entity under the cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/foundation/math/Polygon.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;
using voktest::PickScene;

namespace {

// The nearest hit of the ray over every triangle of the terrain, split as
// picking splits each cell.
struct BruteHit {
    bool found = false;
    int column = 0, row = 0;
    Vector3 point;
};

BruteHit BruteForce(SceneManager& scene, const Vector3& origin, const Vector3& direction) {
    BruteHit best;
    float bestDistance = 0.0f;
    ITerrainData* data = scene.GetTerrainData();
    int lc, lr, hc, hr;
    scene.GetTerrain()->GetBounds(lc, lr, hc, hr);
    for (int r = lr; r < hr; ++r)
        for (int c = lc; c < hc; ++c) {
            Vector3 A, B, C, D;
            data->GetVertexPosition(c, r, A);
            data->GetVertexPosition(c + 1, r, B);
            data->GetVertexPosition(c + 1, r + 1, C);
            data->GetVertexPosition(c, r + 1, D);
            const bool other = data->IsPickDiagonal(c, r);
            const Vector3 tris[2][3] = {{other ? A : B, other ? D : A, other ? B : C},
                                        {other ? C : D, other ? B : C, other ? D : A}};
            for (const auto& t : tris) {
                Vector3 p;
                float d = 0;
                if (PickTriangle(origin, direction, t[0], t[1], t[2], p, -1.0f, d) &&
                    (!best.found || d < bestDistance)) {
                    best = {true, c, r, p};
                    bestDistance = d;
                }
            }
        }
    return best;
}

}  // namespace

TEST(TerrainPick, AgreesWithEveryTriangleOverRandomReliefAndRays) {
    for (bool diagonal : {false, true}) {
        PickScene s;
        const int cells = 16;
        const float cell = 2.0f;
        s.MakeTerrain(cells, cell);
        std::mt19937 rng(diagonal ? 7 : 3);
        std::uniform_int_distribution<int> h(-40, 60), flag(0, 1);
        s.SetRelief(cells, 0.1f, [&](int, int) { return h(rng); });
        std::vector<uint8_t> flags((cells + 1) * (cells + 1));
        for (auto& f : flags) f = flag(rng) ? 0x40 : 0;
        s.terrain->Data().SetSplitFlags(flags, diagonal);

        std::uniform_real_distribution<float> across(-20, 20), above(8, 40), aim(-30, 30);
        int hits = 0, misses = 0;
        for (int i = 0; i < 1500; ++i) {
            const Vector3 origin(across(rng), above(rng), across(rng));
            const Vector3 dir = Vector3(aim(rng), 0, aim(rng)) - origin;
            int column = -999, row = -999;
            Vector3 hit(1e9f, 1e9f, 1e9f);
            s.scene.PickTerrain(origin, dir, column, row, hit);
            const BruteHit expected = BruteForce(s.scene, origin, dir);
            ASSERT_EQ(column != -999, expected.found) << "ray " << i;
            if (!expected.found) {
                ++misses;
                continue;
            }
            ++hits;
            EXPECT_NEAR(hit.x, expected.point.x, 1e-3f) << "ray " << i;
            EXPECT_NEAR(hit.y, expected.point.y, 1e-3f) << "ray " << i;
            EXPECT_NEAR(hit.z, expected.point.z, 1e-3f) << "ray " << i;
            // The cell holds the hit (a hit on a shared edge may name either).
            EXPECT_GE(hit.x, column * cell - 1e-3f);
            EXPECT_LE(hit.x, (column + 1) * cell + 1e-3f);
            EXPECT_GE(hit.z, row * cell - 1e-3f);
            EXPECT_LE(hit.z, (row + 1) * cell + 1e-3f);
        }
        EXPECT_GT(hits, 500);
        EXPECT_GT(misses, 20);
    }
}

TEST(TerrainPick, BorderBesideAndDiagonalCases) {
    PickScene s;
    s.MakeTerrain(8, 1.0f);
    s.terrain->Data().SetBorder(1);
    // Cell (0, 0): B and D high, A and C low. Split A-C: 10 (x - z); split
    // B-D: 10 (x + z) below the diagonal.
    s.SetRelief(8, 1.0f, [](int c, int r) { return (c == 1 && r == 0) || (c == 0 && r == 1) ? 10 : 0; });
    std::vector<uint8_t> flags(81, 0);
    flags[4 * 9 + 4] = 0x40;  // vertex (0, 0) from the centre
    struct Case {
        const char* what;
        bool honoured;
        Vector3 origin, direction;
        bool answer;
        bool written;
        int column, row;
        float y;
    } cases[] = {
        {"flag set, option off: A-C", false, {0.6f, 50, 0.2f}, {0, -1, 0}, true, true, 0, 0, 4.0f},
        {"flag set, option on: B-D", true, {0.6f, 50, 0.2f}, {0, -1, 0}, true, true, 0, 0, 8.0f},
        {"border cell: written, false", false, {-3.5f, 5, 2.5f}, {0, -1, 0}, false, true, -4, 2, 0.0f},
        {"beside the rectangle", false, {6, 5, -10}, {0.1f, -1, 1}, false, false, 0, 0, 0.0f},
        {"level ray across: meets the rise before (0, 1)", false, {-6, 0.5f, 0.2f}, {1, 0, 0}, true, true, -1, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.terrain->Data().SetSplitFlags(flags, c.honoured);
        int column = 77, row = 77;
        Vector3 hit(5, 5, 5);
        EXPECT_EQ(s.scene.PickTerrain(c.origin, c.direction, column, row, hit), c.answer);
        if (!c.written) {
            EXPECT_EQ(column, 77);
            EXPECT_EQ(hit, Vector3(5, 5, 5));
            continue;
        }
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
        EXPECT_NEAR(hit.y, c.y, 1e-4f);
    }
}

TEST(TerrainPick, CameraFormsAndTheCursorCell) {
    PickScene s;
    // Without terrain or camera: false, nothing moves.
    Vector3 hit(1, 2, 3);
    EXPECT_FALSE(s.scene.PickTerrain(0, 400, 300, hit));
    s.MakeTerrain(64, 1.0f);
    EXPECT_FALSE(s.scene.PickTerrain(0, 400, 300, hit));
    s.MakeCamera(0, Vector3(3.5f, 20, 5.5f), Vector3(3.5f, 0, 5.5f + 1e-3f));
    ASSERT_TRUE(s.scene.PickTerrain(0, 400, 300, hit));
    EXPECT_NEAR(hit.x, 3.5f, 0.05f);
    EXPECT_NEAR(hit.z, 5.5f, 0.05f);
    EXPECT_NEAR(hit.y, 0.0f, 1e-4f);
    const voktest::DriverCall* ray = s.driver.Last("PickRay");
    ASSERT_NE(ray, nullptr);
    EXPECT_EQ(ray->args[2], 800);
    EXPECT_EQ(ray->args[3], 600);

    s.scene.MoveTerrainCursor(0, 400, 300);
    int column = 0, row = 0;
    s.terrain->GetCursorCell(column, row);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 5);
    s.scene.MoveTerrainCursor(5, 400, 300);  // no camera 5: nothing
    s.terrain->GetCursorCell(column, row);
    EXPECT_EQ(column, 3);
}

TEST(GroundPlanePick, PlaneHitAndLevelRay) {
    PickScene s;
    Vector3 point(9, 9, 9);
    EXPECT_FALSE(s.scene.PickHorizontalPlane(0, 400, 300, point));
    s.MakeCamera(0, Vector3(0, 10, 10), Vector3(0, 0, 0));
    ASSERT_TRUE(s.scene.PickHorizontalPlane(0, 400, 300, point));
    EXPECT_NEAR(point.x, 0.0f, 1e-3f);
    EXPECT_NEAR(point.z, 0.0f, 1e-3f);
    EXPECT_EQ(point.y, 0.0f);
    // A camera looking level: the centre ray never meets the plane.
    s.MakeCamera(1, Vector3(0, 5, 0), Vector3(0, 5, -10));
    point = Vector3(9, 9, 9);
    EXPECT_FALSE(s.scene.PickHorizontalPlane(1, 400, 300, point));
    EXPECT_EQ(point, Vector3(9, 9, 9));
}

TEST(GroundPlanePick, RayMeetingThePlaneOnlyBehindTheEyeMisses) {
    PickScene s;
    struct Case {
        Vector3 eye, target;
        int x, y;
    } cases[] = {
        {{0, 5, 0}, {0, 8, -10}, 400, 300},   // looking up: the centre ray
        {{0, 5, 0}, {0, 5, -10}, 400, 0},     // level: the top edge is above the horizon
        {{3, -4, 2}, {3, -8, -10}, 400, 300}, // below the plane, looking further down
    };
    int index = 0;
    for (const auto& k : cases) {
        s.MakeCamera(index, k.eye, k.target);
        Vector3 point(9, 9, 9);
        EXPECT_FALSE(s.scene.PickHorizontalPlane(index++, k.x, k.y, point)) << k.eye.y << " " << k.y;
        EXPECT_EQ(point, Vector3(9, 9, 9));
    }
    // Below the plane looking up still meets it in front.
    s.MakeCamera(index, Vector3(0, -5, 0), Vector3(0, 5, -10));
    Vector3 point;
    ASSERT_TRUE(s.scene.PickHorizontalPlane(index, 400, 300, point));
    EXPECT_NEAR(point.z, -5.0f, 1e-2f);
}

TEST(PickRay, SceneCursorRayReachesTheDepthOfTheView) {
    PickScene s;
    Camera* c = s.MakeCamera(2, Vector3(1, 2, 3), Vector3(1, 2, -7));
    c->SetZNear(0.5f);
    c->SetZFar(100.5f);
    s.scene.SetCursorPoint(POINT{400, 300});
    s.scene.SetPickSceneCursor(7, 0, 0);  // no camera 7
    EXPECT_EQ(s.scene.GetPickOrigin(), Vector3());
    s.scene.SetPickSceneCursor(2, 0, 0);
    EXPECT_NEAR(s.scene.GetPickOrigin().x, 1, 1e-4f);
    EXPECT_NEAR(s.scene.GetPickOrigin().z, 3, 1e-4f);
    const Vector3 expectedEnd = s.scene.GetPickOrigin() + s.scene.GetPickDirection() * 100.0f;
    EXPECT_NEAR((s.scene.GetPickEnd() - expectedEnd).Length(), 0.0f, 1e-3f);
    EXPECT_EQ(s.scene.GetPickEye(), c->GetPosition());
    EXPECT_EQ(s.scene.GetPickTarget(), c->GetTarget());
}

TEST(PickCandidates, GatheringStopsAtCapacityAndEndsTheSearch) {
    PickScene s;
    s.MakeTerrain(256, 8.0f);
    // 5,000 small boxes on one line.
    std::vector<voktest::PartRecipe> parts;
    for (int i = 0; i < 5000; ++i) {
        const float x = -900.0f + i * 0.36f;
        parts.push_back(voktest::Box("b" + std::to_string(i), Vector3(x, 0, -0.1f), Vector3(x + 0.2f, 1, 0.1f)));
    }
    s.AddModel("row", 1, parts);
    SceneManager::PickList& list = s.scene.GetPickList(SceneManager::PICK_LIST_SHOT);
    s.scene.AddEntitiesForPick(1, list, Vector3(-1000, 0.5f, 0), Vector3(1000, 0.5f, 0), Vector3());
    EXPECT_EQ(list.size(), SceneManager::kPickCapacity);
    EXPECT_FALSE(s.scene.GetSearcher().IsSearching());
    for (const SSearchNode& n : list) {
        ASSERT_NE(n.object, nullptr);
        EXPECT_EQ(n.treeNode, nullptr);
        EXPECT_EQ(n.x, n.object->GetSearchNode()->x);
    }
    // A short segment gathers only what it crosses, into a list emptied first.
    s.scene.AddEntitiesForPick(1, list, Vector3(-900, 0.5f, 0), Vector3(-899, 0.5f, 0), Vector3());
    EXPECT_GE(list.size(), 2u);
    EXPECT_LE(list.size(), 4u);
}

TEST(EntityPick, NearestOrFirstAndTheReferencePoint) {
    PickScene s;
    // Three box-picked entities on the x axis: squared distances 9, 4, 6.
    auto boxed = [&](const char* name, float nearX, int group) {
        Entity* e = s.scene.CreateEntity(name, 0u, group, 0);
        const AxisAlignedBox box(nearX, -1, -1, nearX + 0.5f, 1, 1);
        e->SetOrigBox(box);
        e->SetBox(box);
        e->SetPickMethod(1);
        return e;
    };
    Entity* a = boxed("a", 3.0f, 7);
    Entity* b = boxed("b", 2.0f, 7);
    Entity* c = boxed("c", std::sqrt(6.0f), 7);
    SceneManager::PickList list;
    for (Entity* e : {a, b, c}) {
        SSearchNode n;
        n.object = e;
        list.push_back(n);
    }
    struct Case {
        int place;
        Entity* expected;
        float x;
    } cases[] = {{1, b, 2.0f}, {0, a, 3.0f}, {2, a, 3.0f}};
    for (const Case& k : cases) {
        Vector3 hit;
        Entity* found = nullptr;
        String part;
        ASSERT_TRUE(s.scene.Pick(Vector3(0, 0, 0), Vector3(10, 0, 0), hit, &found, &part, list, k.place));
        EXPECT_EQ(found, k.expected) << "place " << k.place;
        EXPECT_NEAR(hit.x, k.x, 1e-5f);
        EXPECT_EQ(part, k.expected->GetNameRef());
    }
    // Beyond `to`: not accepted, yet the reference point moves.
    Vector3 hit(7, 7, 7);
    Entity* found = nullptr;
    EXPECT_FALSE(s.scene.Pick(Vector3(0, 0, 0), Vector3(1, 0, 0), hit, &found, nullptr, list, 1));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(hit, Vector3(7, 7, 7));
    EXPECT_NEAR(s.scene.GetPickRefPoint().x, std::sqrt(6.0f), 1e-5f);  // the last one tried
    EXPECT_FALSE(s.scene.Pick(Vector3(0, 0, 0), Vector3(1, 0, 0), hit, &found, nullptr, SceneManager::PickList{}, 1));

    // A first hit of group 2 keeps its result while later candidates of
    // other groups only move the reference point.
    Entity* ground = boxed("g2", 1.0f, 2);
    Entity* far = boxed("far", 20.0f, 7);
    SceneManager::PickList second;
    for (Entity* e : {ground, far, b}) {
        SSearchNode n;
        n.object = e;
        second.push_back(n);
    }
    ASSERT_TRUE(s.scene.Pick(Vector3(0, 0, 0), Vector3(10, 0, 0), hit, &found, nullptr, second, 0));
    EXPECT_EQ(found, ground);
    EXPECT_NEAR(hit.x, 1.0f, 1e-5f);
    EXPECT_NEAR(s.scene.GetPickRefPoint().x, 2.0f, 1e-5f);  // "far" lay beyond; b within
}

TEST(EntityPick, UnderTheCursorWithAndWithoutTheSearcher) {
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "searcher" : "space list");
        PickScene s;
        if (indexed) s.scene.GetSearcher().Initialize(-100, -100, 200, 200);
        s.MakeCamera(0, Vector3(0, 1, 10), Vector3(0, 1, 0));
        Entity* front = s.AddModel("front", 1, {voktest::Box("body", Vector3(-1, 0, 2), Vector3(1, 2, 3))});
        Entity* back = s.AddModel("back", 1, {voktest::Box("torso", Vector3(-1, 0, -3), Vector3(1, 2, -2))});
        (void)back;
        s.scene.SetCursorPoint(POINT{400, 300});
        s.scene.SetPickSceneCursor(0, 0, 0);
        if (indexed)
            s.scene.AddEntitiesForPick(1, s.scene.GetPickList(SceneManager::PICK_LIST_ENTITY), s.scene.GetPickEnd(),
                                       s.scene.GetPickOrigin(), Vector3());
        Vector3 hit;
        float distanceSq = 0;
        String part;
        EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), front);
        EXPECT_EQ(part, "body");
        EXPECT_NEAR(hit.z, 2.0f, 1e-3f);  // a part keeps its farthest face hit
        EXPECT_NEAR(distanceSq, (hit - s.scene.GetPickOrigin()).SquaredLength(), 1e-3f);
        EXPECT_EQ(s.scene.PickEntity(4, hit, distanceSq, &part, false), nullptr);

        // Hung under another entity: the top of the chain is answered.
        Entity* holder = s.scene.CreateEntity("holder", 0u, 7, 0);
        const_cast<std::list<Entity*>&>(s.scene.GetSpaceList(0)).remove(front);
        holder->AttachChild(front);
        if (!indexed) {
            // Without the index the space list is walked: the holder's chain
            // is not in it, the back model is hit instead.
            EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), back);
            continue;
        }
        EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), holder);
        // Waiting for deletion: nothing.
        s.scene.RemoveEntity(holder);
        EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), nullptr);
    }
}

// No caller gathers candidates: the frame does along its ray, and a ray
// aimed since gathers its own.
TEST(EntityPick, TheScenesOwnPickThroughTheIndexHits) {
    PickScene s;
    s.MakeTerrain(64, 1.0f);
    s.scene.ToggleRendering(true);
    Camera* camera = s.MakeCamera(0, Vector3(0, 1, 10), Vector3(0, 1, 0));
    Entity* front = s.AddModel("front", 1, {voktest::Box("body", Vector3(-1, 0, 2), Vector3(1, 2, 3))});
    Entity* back = s.AddModel("back", 1, {voktest::Box("torso", Vector3(-1, 0, -3), Vector3(1, 2, -2))});
    s.scene.SetCursorPoint(POINT{400, 300});
    s.scene.RenderPerspectiveScene(camera, s.scene.GetViewport(0), false, 0.0f);
    EXPECT_FALSE(s.scene.GetPickList(SceneManager::PICK_LIST_ENTITY).empty());
    Vector3 hit;
    float distanceSq = 0;
    String part;
    EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), front);
    EXPECT_EQ(part, "body");

    // Aimed beside both models, then back at them.
    s.scene.SetCursorPoint(POINT{20, 20});
    s.scene.SetPickSceneCursor(0, 0, 0);
    EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), nullptr);
    s.scene.SetCursorPoint(POINT{400, 300});
    s.scene.SetPickSceneCursor(0, 0, 0);
    EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), front);

    // The frame's candidates outlive it; a model deleted before the next
    // pick leaves them with its parts, and the one behind is hit.
    s.scene.RenderPerspectiveScene(camera, s.scene.GetViewport(0), false, 0.0f);
    s.scene.RemoveEntityNow(front);
    EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), back);
    EXPECT_EQ(part, "torso");
}

TEST(EntityPick, HitOutsideTheTerrainIsNoHit) {
    PickScene s;
    s.scene.GetSearcher().Initialize(-50, -50, 100, 100);
    s.MakeTerrain(4, 1.0f);  // -2..2
    s.MakeCamera(0, Vector3(0, 1, 10), Vector3(0, 1, 0));
    s.AddModel("far", 1, {voktest::Box("body", Vector3(-1, 0, 5), Vector3(1, 2, 6))});
    s.scene.SetCursorPoint(POINT{400, 300});
    s.scene.SetPickSceneCursor(0, 0, 0);
    s.scene.AddEntitiesForPick(1, s.scene.GetPickList(SceneManager::PICK_LIST_ENTITY), s.scene.GetPickEnd(),
                               s.scene.GetPickOrigin(), Vector3());
    Vector3 hit;
    float distanceSq = 0;
    String part = "stale";
    EXPECT_EQ(s.scene.PickEntity(0, hit, distanceSq, &part, false), nullptr);
    EXPECT_TRUE(part.empty());
}

TEST(EntityPick, PanelsOnATwoDimensionalCamera) {
    PickScene s;
    Camera* c = s.scene.CreateCamera(3, "panels");
    c->SetMode(Camera::MODE_2D);
    c->SetSpaceId(1);
    c->SetViewportIndex(3);
    c->SetPosition(0, 0, -100);
    c->LookAt(0, 0, 0);
    c->SetZNear(0.1f);
    c->SetZFar(1000);
    s.scene.SetCursorPoint(POINT{50, 560});
    Vector3 hit;
    float distanceSq = 0;
    String part;
    // No viewport: nothing, and no division by its size.
    EXPECT_EQ(s.scene.PickEntity(3, hit, distanceSq, &part, true), nullptr);
    s.scene.CreateViewport(3, 0, 0, 800, 600, 0);

    auto panel = [&](const char* name, float z, int mode) {
        Entity* e = s.scene.CreateEntity(name, 1u, 7, 0);
        e->Translate(Vector3(0, 0, z));
        const AxisAlignedBox box(0, 0, z, 100, 100, z);
        e->SetOrigBox(box);
        e->SetBox(box);
        e->SetPickMode(mode);
        return e;
    };
    Entity* behind = panel("behind", 20, 1);
    Entity* front = panel("front", 10, 1);
    Entity* off = panel("off", 5, 0);  // not pickable
    (void)behind;
    (void)off;
    EXPECT_EQ(s.scene.PickEntity(3, hit, distanceSq, &part, false), nullptr);  // screen flag clear
    EXPECT_EQ(s.scene.PickEntity(3, hit, distanceSq, &part, true), front);
    EXPECT_EQ(hit, Vector3(50, 60, 10));
    EXPECT_EQ(part, "Unknown");
    // Outside both rectangles (right and bottom edges are outside).
    s.scene.SetCursorPoint(POINT{100, 560});
    EXPECT_EQ(s.scene.PickEntity(3, hit, distanceSq, &part, true), nullptr);

    // A pick-terrain rectangle scales the screen rectangles; a zero-size
    // viewport is not divided by.
    s.scene.SetPickTerrainRect(3, 400, 300);
    s.scene.SetCursorPoint(POINT{25, 280});
    EXPECT_EQ(s.scene.PickEntity(3, hit, distanceSq, &part, true), front);
    s.scene.SetPickTerrainRect(3, 0, 0);
    EXPECT_EQ(s.scene.PickEntity(3, hit, distanceSq, &part, true), nullptr);
}

TEST(ShotTest, EntityBeforeAHillWinsOnlyWhenTheHillIsFarEnough) {
    // A wall at x = 5 and a hill whose face rises at hillX: the entity wins
    // when the hill is at least 1.1 times as far.
    struct Case {
        float hillX;
        bool entityWins;
    } cases[] = {{5.7f, true}, {5.42f, false}, {3.0f, false}, {40.0f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hillX);
        PickScene s;
        s.MakeTerrain(128, 0.1f);
        s.SetRelief(128, 1.0f, [&](int c, int) { return c * 0.1f >= k.hillX ? 100 : 0; });
        Entity* wall = s.AddModel("wall", 1, {voktest::WallAtX("face", 5.0f, 1.0f, 3.0f)});
        Vector3 target(10, 1, 0);
        Entity* entity = nullptr;
        String part;
        ASSERT_TRUE(s.scene.GetShootlikeActionInfor(0, Vector3(0, 1, 0), target, &entity, &part));
        if (k.entityWins) {
            EXPECT_EQ(entity, wall);
            EXPECT_NEAR(target.x, 5.0f, 1e-4f);
            EXPECT_EQ(part, "face");
        } else {
            EXPECT_EQ(entity, nullptr);
            // The cliff rises over the cell before hillX.
            EXPECT_GT(target.x, k.hillX - 0.11f);
            EXPECT_LT(target.x, k.hillX);
        }
    }
    // Neither: cleared and false.
    PickScene s;
    Vector3 target(10, 1, 0);
    Entity* entity = reinterpret_cast<Entity*>(&s);
    EXPECT_FALSE(s.scene.GetShootlikeActionInfor(0, Vector3(0, 1, 0), target, &entity, nullptr));
    EXPECT_EQ(entity, nullptr);
    EXPECT_EQ(target, Vector3(0, 0, 0));
}
