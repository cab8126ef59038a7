// What the scene manager's picking and route tests share: the entity an
// indexed object stands for.
#pragma once
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

// The entity an object found by the searcher stands for: the object itself
// for an entity kind, the owner of a part; null for anything else (terrain,
// boxes), which is no entity.
inline Entity* EntityOf(RenderObject* o) {
    if (!o) return nullptr;
    switch (o->GetKind()) {
    case RO_KIND_ENTITY:
    case RO_KIND_EFF_ENTITY:
    case RO_KIND_PARTICLE_ENTITY: return static_cast<Entity*>(o);
    case RO_KIND_SUB_ENTITY: return static_cast<SubEntity*>(o)->GetOwner();
    default: return nullptr;
    }
}

}  // namespace VokD3D
