// The demo's swung sword and its action effects: a skeleton animation swings
// the sword (it follows its skeleton's middle bone, as a weapon follows the
// hand that holds it), and the swing's effect file fires an after-image
// trail, an orange flash of light and a spark burst from the tip at set
// frames of the action. Beside it a crate circles with a trail of fading
// copies behind it (a rump).
#pragma once

namespace VokD3D {
class AfterImageController;
class Entity;
class RumpController;
class SceneManager;
class SkeletonAnimationController;
}  // namespace VokD3D

struct SwordSwing {
    VokD3D::Entity* sword = nullptr;
    VokD3D::Entity* crate = nullptr;
    // Held by the sword and the crate.
    VokD3D::SkeletonAnimationController* animator = nullptr;
    VokD3D::AfterImageController* trail = nullptr;
    VokD3D::RumpController* rump = nullptr;
    // Most trail triangles and lights seen in one frame.
    int trailTriangles = 0;
    int rumpCopiesShown = 0;
    // Parts of the swing's effect file the sword's action fires (0 when the
    // file did not load).
    int EffectParts() const;

    // False when a model, its animation or a controller could not be made.
    // Without moving, the sword stands and the crate stays (nothing fires).
    bool Build(VokD3D::SceneManager* scene, bool moving);
    // Turns the sword with its bone and moves the crate to its place at
    // scene time t (seconds); call before the frame's pass, which runs the
    // controllers.
    void Update(float t);

private:
    bool m_moving = false;
};
