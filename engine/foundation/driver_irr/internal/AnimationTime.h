// The settable last animation time of an animated-mesh node: the device-timer
// time in milliseconds from which the node's next animation step counts. The
// library records it at the node's first update and offers no setter; the
// node's own update is run once at that time instead (its frame is kept), so
// the library records it itself.
#pragma once
#include <cstdint>

namespace irr::scene {
class IAnimatedMeshSceneNode;
}

namespace VokD3D {

// False for a null node. The node's animators and children take one step at
// the given time as well.
bool SetLastAnimationTime(irr::scene::IAnimatedMeshSceneNode* node, uint32_t timeMs);

}  // namespace VokD3D
