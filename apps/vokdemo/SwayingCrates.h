// The demo's skinned models: a row of crates bent by a two-bone skeleton,
// swaying on the scene clock, one of them with a ribbon of spring vertices
// hanging from its back.
#pragma once
#include <vector>

namespace VokD3D {
class Entity;
class SceneManager;
}  // namespace VokD3D

struct SwayingCrates {
    std::vector<VokD3D::Entity*> crates;
    // Builds the row from the package; with sway the animation plays, else
    // the crates stand in their bind pose. False when a file did not load.
    bool Build(VokD3D::SceneManager* scene, bool sway);
    // The screen rectangle (left, top, right, bottom) the row's boxes cover
    // in the scene's first camera; false when none of it is in view.
    bool ScreenRect(VokD3D::SceneManager* scene, int rect[4]) const;
};
