/*
 * Steps a mesh node once at the given time, reading its frame before and putting it back after.
 */
#include "engine/foundation/driver_irr/internal/AnimationTime.h"

#include <IAnimatedMeshSceneNode.h>

namespace VokD3D {

bool SetLastAnimationTime(irr::scene::IAnimatedMeshSceneNode* node, uint32_t timeMs) {
    if (!node) return false;
    const irr::f32 frame = node->getFrameNr();
    node->OnAnimate(timeMs);
    node->setCurrentFrame(frame);
    return true;
}

}  // namespace VokD3D
