#include "engine/foundation/assets/AssetKinds.h"

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/MediaResources.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

void RegisterAssetResourceKinds(ResourceManager& manager) {
    manager.SetResourceKind(RESPOOL_MESH, MeshResourceKind());
    manager.SetResourceKind(RESPOOL_EFFECT_PARAM, EffectParamterParserResourceKind());
    manager.SetResourceKind(RESPOOL_SKELETON, CoreSkeletonResourceKind());
    manager.SetResourceKind(RESPOOL_SKELETON_ANIMATION, CoreSkeletonAnimationResourceKind());
    for (EResourcePool pool : {RESPOOL_TEXTURE, RESPOOL_DYNAMICLIB, RESPOOL_SOUND, RESPOOL_FONT})
        manager.SetResourceKind(pool, MediaResourceKind(pool));
}

}  // namespace VokD3D
