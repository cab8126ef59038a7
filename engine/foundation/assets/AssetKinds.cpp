/*
 * Connects the asset types to the resource manager's pools by giving each pool the kind its type
 * supplies. One function hands over complete kinds for eight pools; the other merges four media
 * kinds into what the pools already hold. Either is meant to run before resources of these kinds
 * are requested from the manager.
 */
#include "engine/foundation/assets/AssetKinds.h"

#include <utility>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/assets/CoreSound.h"
#include "engine/foundation/assets/DynamicLib.h"
#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/VokFont.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

void RegisterAssetResourceKinds(ResourceManager& manager) {
    manager.SetResourceKind(RESPOOL_MESH, MeshResourceKind());
    manager.SetResourceKind(RESPOOL_EFFECT_PARAM, EffectParamterParserResourceKind());
    manager.SetResourceKind(RESPOOL_SKELETON, CoreSkeletonResourceKind());
    manager.SetResourceKind(RESPOOL_SKELETON_ANIMATION, CoreSkeletonAnimationResourceKind());
    manager.SetResourceKind(RESPOOL_TEXTURE, TextureResourceKind());
    manager.SetResourceKind(RESPOOL_DYNAMICLIB, DynamicLibResourceKind());
    manager.SetResourceKind(RESPOOL_SOUND, CoreSoundResourceKind());
    manager.SetResourceKind(RESPOOL_FONT, VokFontResourceKind());
}

// Each pool's kind is copied, changed and stored back, so fields other than create and imageSize
// survive.
void InstallMediaResourceKinds(ResourceManager& manager) {
    const std::pair<EResourcePool, SResourceKind> kinds[] = {{RESPOOL_TEXTURE, TextureResourceKind()},
                                                             {RESPOOL_DYNAMICLIB, DynamicLibResourceKind()},
                                                             {RESPOOL_SOUND, CoreSoundResourceKind()},
                                                             {RESPOOL_FONT, VokFontResourceKind()}};
    for (const auto& [pool, kind] : kinds) {
        // A mesh kind or another type's seam may already sit in the pool;
        // only the entries of these types are replaced.
        SResourceKind current = manager.GetPool(pool).m_kind;
        current.create = kind.create;
        // A kind without an imageSize function keeps the one already in the pool, while create is
        // replaced without a test.
        if (kind.imageSize) current.imageSize = kind.imageSize;
        manager.SetResourceKind(pool, current);
    }
}

}  // namespace VokD3D
