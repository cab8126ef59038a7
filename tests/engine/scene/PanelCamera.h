// The cameras of the scene's display tests.
#pragma once
#include "engine/scene/BoundingBox.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TerrainSeam.h"

namespace voktest {

// The two-dimensional camera, set up as the demo sets its own: slot and
// viewport 1 over the whole window, space 1, eye at the origin looking down
// -z, depths 0.3 to 60. Null when the scene refuses the viewport or the camera.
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

// The perspective eye of space 0 over the flat test terrain (which the
// terrain factory the caller installed in the scene makes): viewport 0 over
// the whole window, eye at
// (0, 0, 10) looking at the origin. Null when the scene refuses the
// viewport, the camera or the terrain.
inline VokD3D::Camera* EyeOverFlatGround(VokD3D::SceneManager& scene, int width, int height,
                                         VokD3D::Viewport*& viewport) {
    using namespace VokD3D;
    viewport = scene.CreateViewport(0, 0, 0, width, height, 0);
    Camera* camera = scene.CreateCamera(0, "eye");
    if (!viewport || !camera) return nullptr;
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetAspect(float(width) / float(height));
    camera->SetPosition(Vector3(0, 0, 10));
    camera->LookAt(Vector3(0, 0, 0));
    ITerrain* terrain = scene.CreateTerrain("ground", "flat", 0);
    if (!terrain) return nullptr;
    terrain->SetSpaceId(0);
    return camera;
}

}  // namespace voktest
