// The two-dimensional camera of the scene tests, set up as the demo sets
// its own: slot and viewport 1 over the whole window, space 1, eye at the
// origin looking down -z, depths 0.3 to 60.
#pragma once
#include "engine/scene/BoundingBox.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"

namespace voktest {

// Null when the scene refuses the viewport or the camera.
inline VokD3D::Camera* PanelCamera(VokD3D::SceneManager& scene, int width, int height, VokD3D::Viewport*& viewport) {
    using namespace VokD3D;
    viewport = scene.CreateViewport(1, 0, 0, width, height, 0);
    Camera* camera = scene.CreateCamera(1, "panels");
    if (!viewport || !camera) return nullptr;
    camera->SetMode(Camera::MODE_2D);
    camera->SetSpaceId(1);
    camera->SetViewportIndex(1);
    camera->SetPosition(Vector3(0, 0, 0));
    camera->LookAt(Vector3(0, 0, -1));
    camera->SetZNear(0.3f);
    camera->SetZFar(60.0f);
    return camera;
}

}  // namespace voktest
