// Small value types shared by the scene graph's classes.
#pragma once
#include <cstdint>

namespace VokD3D {

// The object group of a scene object, 0..20: selects the searcher's tree,
// the render-queue bucket, the group's cut rule, the pick rules and the flag
// texts. Values outside 0..20 can arrive from game data; every table lookup
// bounds them.
using E_OBJ_SET = int32_t;
constexpr int kObjectGroupCount = 21;
inline bool IsObjectGroup(int group) { return group >= 0 && group < kObjectGroupCount; }

// Distance-culling rule of an object (the cut type).
using E_RO_DEAL_FUNC = int32_t;
// Which group-table column a selection search reads.
using E_RO_DEAL_TYPE = int32_t;

// Kind codes of render objects.
enum ERenderObjectKind : int32_t {
    RO_KIND_NONE = 0,
    RO_KIND_ENTITY = 1,
    RO_KIND_SUB_ENTITY = 2,
    RO_KIND_TERRAIN = 3,
    RO_KIND_TERRAIN_TILE = 4,
    RO_KIND_EFF_ENTITY = 5,
    RO_KIND_PARTICLE_ENTITY = 6,
    RO_KIND_BOUNDING_BOX = 7,
};

// Detail levels of sub-entities: 0 full to 2 coarsest.
constexpr int kDetailLevels = 3;
inline int ClampDetailLevel(int level) { return level < 0 ? 0 : (level >= kDetailLevels ? kDetailLevels - 1 : level); }

}  // namespace VokD3D
