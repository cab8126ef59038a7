#include "apps/vokdemo/FollowCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/controllers/kinds/CameraController.h"
#include "engine/root/Engine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"

using namespace VokD3D;

namespace vokdemo {

namespace {

// Where the orbit meets the hill and the crate (the orbit's angle from +z
// towards +x): the first frames see neither.
constexpr float kHillAngle = 1.5707964f;
constexpr float kCrateAngle = 3.5f;
constexpr float kHillHeight = 5.0f;
constexpr float kCrateHeight = 4.0f;
// The pick search the display makes when its object mode is not 0, as the
// demo's is: it finds groups 10, 12, 17 and 18.
constexpr int kSearchMethod = 2;
constexpr E_OBJ_SET kTallGroup = 12;

// One raised vertex of the flat terrain's relief, at the grid vertex nearest
// to the point on the orbit's ring a little outside the eye.
void RaiseHill(ITerrain* ground) {
    auto* flat = dynamic_cast<FlatTerrain*>(ground);
    if (!flat) return;
    const STerrainGrid g = flat->Data().GetGrid();
    std::vector<int16_t> heights(size_t(g.width + 1) * size_t(g.height + 1), 0);
    const float x = 8.0f * std::sin(kHillAngle), z = 8.0f * std::cos(kHillAngle);
    const int column = int(std::lround(x / g.cellX)) + g.width / 2, row = int(std::lround(z / g.cellZ)) + g.height / 2;
    if (column < 0 || column > g.width || row < 0 || row > g.height) return;
    constexpr float kScale = 0.01f;
    heights[size_t(row) * size_t(g.width + 1) + size_t(column)] = int16_t(kHillHeight / kScale);
    flat->Data().SetRelief(std::move(heights), kScale);
}

}  // namespace

bool AddFollowCamera(CEngine& engine, Camera& camera) {
    SceneManager* scene = engine.GetSceneManager();
    if (!scene) return false;
    RaiseHill(scene->GetTerrain());

    Entity* tall = scene->CreateEntity("tall crate", "models\\crate.tms", 0, kTallGroup, 0, false);
    if (!tall) return false;
    const AxisAlignedBox& box = tall->GetOrigBox();
    const float height = std::max(box.GetMax().y - box.GetMin().y, 0.01f);
    const float scale = kCrateHeight / height;
    tall->Scale(scale * 0.3f, scale, scale * 0.3f);
    const float x = 4.0f * std::sin(kCrateAngle), z = 4.0f * std::cos(kCrateAngle);
    float ground = 0.0f;
    scene->GetTerrainY(x, z, ground);
    tall->Translate(x, ground - box.GetMin().y * scale, z);
    tall->UpdateBoundingBox();

    auto* controller = CreateControllerAs<CameraController>(scene, CONTROLLER_CAMERA);
    if (!controller) return false;
    controller->SetWorkingFolder(engine.m_szPrjPath);
    controller->SetControlObject(&camera, "camera.ini");
    if (!camera.SetController(controller)) {
        delete controller;
        return false;
    }
    return true;
}

void FollowCamera(CEngine& engine, Camera& camera, const Vector3& eye, const Vector3& target, float dt) {
    SceneManager* scene = engine.GetSceneManager();
    const Vector3 away = eye - target;
    const float reach = away.Length();
    if (!scene || !(reach > 0.0f)) return;
    camera.SetMaxLength(reach, 1);
    float length = camera.GetLength();
    if (!(length > 0.0f) || length > reach) length = reach;
    camera.SetPosition(target + away * (length / reach));
    camera.LookAt(target);
    // The whole reach of the eye: the controller may drift out to it.
    scene->AddEntitiesForPick(kSearchMethod, scene->GetPickList(SceneManager::PICK_LIST_FRAME), eye, target, target);
    camera.PreUpdate(dt);
}

}  // namespace vokdemo
