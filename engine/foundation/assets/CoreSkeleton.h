// The shared skeleton resource: the bone hierarchy of a skeleton file ("CSF"
// or "TSK_0001") with each bone's rest pose. Scene objects pose their own
// live copy of it (Skeleton.h).
#pragma once
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/io/Serializer.h"
#include "engine/foundation/core/TArray.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class CoreSkeleton;

struct CoreBone {
    String m_strName;
    int m_nParentId = -1;    // -1 for a root
    TArray<int> m_childIds;  // in file order
    Vector3 m_translation;   // rest pose relative to the parent
    Quaternion m_rotation{0, 0, 0, 1};
    Vector3 m_absTranslation;  // computed after loading
    Quaternion m_absRotation{0, 0, 0, 1};
    Vector3 m_boneSpaceTranslation;
    Quaternion m_boneSpaceRotation{0, 0, 0, 1};
    CoreSkeleton* m_pCoreSkeleton = nullptr;

    // This bone's absolute state from its parent's (already computed).
    void CalculateOwnState();
};

class CoreSkeleton : public Resource, public CSerializer {
public:
    CoreSkeleton(ResourceManager* manager, const char* folder, const char* name);
    ~CoreSkeleton() override;

    // Reads the file of the resource's name from the package, or from disk
    // under the resource root. True at once when already loaded.
    bool Load(CPack* pack, int argument) override;
    // Live skeletons keep pointing at the bones, so the data stay until the
    // resource is deleted.
    void Unload() override {}

    CoreBone* GetBone(int id) const;
    const std::vector<CoreBone*>& GetBones() const { return m_bones; }
    const TArray<int>& GetRootIds() const { return m_rootIds; }
    const String& GetFileName() const { return m_strFileName; }
    // Appends the bone (taking it over); its id is the former bone count.
    int AddBone(CoreBone* bone);
    // Absolute rest states, roots in order, each bone before its children.
    void CalculateState();
    void DestroyBones();

private:
    bool Read();
    // Ids must form a forest whose child lists agree with the parent ids;
    // anything else would send the state calculation round in circles or
    // past the bone array.
    bool CheckHierarchy();

    std::vector<CoreBone*> m_bones;
    TArray<int> m_rootIds;
    String m_strFileName;
};

// How the skeleton pool of a resource manager makes its resources.
SResourceKind CoreSkeletonResourceKind();

}  // namespace VokD3D
