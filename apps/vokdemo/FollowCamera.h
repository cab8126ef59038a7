// The demo's orbiting camera as a following camera: a hill on the ground and
// a tall crate that the orbit passes behind, and the camera controller that
// pulls the eye in while they stand between eye and target and lets it drift
// back out afterwards.
#pragma once
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {
class Camera;
class CEngine;
}  // namespace VokD3D

namespace vokdemo {

// Raises the hill on the flat test terrain (any other terrain keeps its own
// ground), stands the tall crate and puts a camera controller, set up from
// the demo's camera.ini, into the camera's slot. False when the crate or the
// controller could not be made.
bool AddFollowCamera(VokD3D::CEngine& engine, VokD3D::Camera& camera);

// One frame of the orbit: the camera looks at target from the side of eye,
// no farther than eye, at the length it had; the pick candidates round the
// view are gathered and the camera's pass runs its controller.
void FollowCamera(VokD3D::CEngine& engine, VokD3D::Camera& camera, const VokD3D::Vector3& eye,
                  const VokD3D::Vector3& target, float dt);

}  // namespace vokdemo
