// Picking and route tests on their own: a picker over a small scene's
// searcher and terrain, with candidate lists and a pick ray of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/ScenePicker.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;
using voktest::PickScene;

TEST(ScenePickerAlone, CandidateListsHoldAtMostTheCapacity) {
    PickScene s;
    ScenePicker picker(s.scene, s.scene.GetSearcher());
    ScenePicker::PickList& list = picker.GetPickList(ScenePicker::PICK_LIST_ENTITY);
    // No index yet: the list is left as it was.
    list.push_back(SSearchNode{});
    picker.AddEntitiesForPick(1, list, Vector3(-10, 0, 0), Vector3(10, 0, 0), Vector3());
    EXPECT_EQ(list.size(), 1u);
    list.clear();

    s.MakeTerrain(256, 8.0f);
    // One more box than the list holds, each a candidate of its own, on one
    // line the segment runs along.
    std::vector<voktest::PartRecipe> parts;
    for (size_t i = 0; i <= ScenePicker::kPickCapacity; ++i) {
        const float x = -900.0f + float(i) * 0.4f;
        parts.push_back(voktest::Box("b" + std::to_string(i), Vector3(x, 0, -0.1f), Vector3(x + 0.2f, 1, 0.1f)));
    }
    s.AddModel("row", 1, parts);
    picker.AddEntitiesForPick(1, list, Vector3(-1000, 0.5f, 0), Vector3(1000, 0.5f, 0), Vector3());
    EXPECT_EQ(list.size(), ScenePicker::kPickCapacity);
    EXPECT_EQ(list.capacity(), ScenePicker::kPickCapacity) << "reserved once, never grown";
    EXPECT_FALSE(s.scene.GetSearcher().IsSearching()) << "the dropped rest of the search is finished";
    for (const SSearchNode& n : list) {
        ASSERT_NE(n.object, nullptr);
        EXPECT_EQ(n.treeNode, nullptr);
        EXPECT_EQ(n.prev, nullptr);
        EXPECT_EQ(n.next, nullptr);
    }
    EXPECT_TRUE(s.scene.GetPickList(SceneManager::PICK_LIST_ENTITY).empty()) << "the scene's lists are its own";

    // Every list has the same cap; an index outside the lists is list 0.
    EXPECT_EQ(&picker.GetPickList(-1), &picker.GetPickList(ScenePicker::PICK_LIST_FRAME));
    EXPECT_EQ(&picker.GetPickList(ScenePicker::kPickLists), &picker.GetPickList(ScenePicker::PICK_LIST_FRAME));
    ScenePicker::PickList& shot = picker.GetPickList(ScenePicker::PICK_LIST_SHOT);
    picker.AddEntitiesForPick(1, shot, Vector3(1000, 0.5f, 0), Vector3(-1000, 0.5f, 0), Vector3());
    EXPECT_EQ(shot.size(), ScenePicker::kPickCapacity);
    picker.ClearPickLists();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(shot.empty());
}

TEST(ScenePickerAlone, TheRayFollowsTheScenesCursorAndCamera) {
    PickScene s;
    ScenePicker picker(s.scene, s.scene.GetSearcher());
    EXPECT_EQ(picker.GetPickDirection(), Vector3(0, 0, -1));
    EXPECT_FALSE(picker.UpdatePickRay(nullptr));
    Camera* camera = s.MakeCamera(0, Vector3(0, 10, 0), Vector3(0, 0, -10));
    s.scene.SetCursorPoint(POINT{400, 300});
    ASSERT_TRUE(picker.UpdatePickRay(camera));
    EXPECT_EQ(picker.GetPickEye(), camera->GetPosition());
    EXPECT_EQ(picker.GetPickTarget(), camera->GetTarget());
    EXPECT_EQ(picker.GetPickEnd(),
              picker.GetPickOrigin() + picker.GetPickDirection() * (camera->GetZFar() - camera->GetZNear()));
    EXPECT_EQ(s.scene.GetPickEye(), Vector3()) << "the scene's ray is its own";

    // The ground plane through the camera's ray: y is exactly 0.
    Vector3 point;
    ASSERT_TRUE(picker.PickHorizontalPlane(0, 400, 300, point));
    EXPECT_EQ(point.y, 0.0f);
    EXPECT_LT(point.z, 0.0f);
    EXPECT_FALSE(picker.PickHorizontalPlane(5, 400, 300, point)) << "no camera 5";
    // Without an editable terrain there is nothing to hit.
    EXPECT_FALSE(picker.PickTerrain(0, 400, 300, point));
    s.MakeTerrain(64, 1.0f);
    EXPECT_TRUE(picker.PickTerrain(0, 400, 300, point));
}

TEST(ScenePickerAlone, RouteTestsWithoutAnIndexSeeNothingInTheWay) {
    PickScene s;
    ScenePicker picker(s.scene, s.scene.GetSearcher());
    float y = 0, tx = 5, tz = 5, ty = 0, nx = 0, ny = 0, nz = 0;
    Entity* entity = reinterpret_cast<Entity*>(&s);
    EXPECT_FALSE(picker.GetEntityY(0, 0, y, 0, entity, 1, 100, 6));
    EXPECT_EQ(entity, nullptr);
    EXPECT_FLOAT_EQ(y, -999.9f);
    Entity* blocker = reinterpret_cast<Entity*>(&s);
    EXPECT_TRUE(picker.WalkToTarget(0, 0, 5, 5, 0, 0, blocker));
    EXPECT_EQ(blocker, nullptr);
    EXPECT_EQ(picker.WalkRoute(true, 0, 0, 0, tx, tz, 2, 1, 0.5f, 1, true), 0);
    EXPECT_TRUE(picker.FlyRoute(false, 0, 0, 0, 0, tx, ty, tz, nx, ny, nz, true));
    EXPECT_EQ(tx, 5.0f);
    EXPECT_EQ(tz, 5.0f);

    // With an index, a wall across the walk blocks it and pulls the target
    // back in front of the wall.
    s.MakeTerrain(64, 1.0f);
    s.AddModel("wall", 1, {voktest::WallAtX("w", 3, 4, 5)});
    tx = 6, tz = 0;
    EXPECT_EQ(picker.WalkRoute(false, 0, 0, 0, tx, tz, 1, 0, 0.5f, 1, true), 1);
    EXPECT_LT(tx, 3.0f);
    EXPECT_GT(tx, 0.0f);
    EXPECT_FALSE(picker.WalkToTarget(0, 0, 6, 0, 0, 0, blocker));
    EXPECT_NE(blocker, nullptr);
}
