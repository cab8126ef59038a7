// A scene object's live skeleton: one bone per core bone, posed every frame
// by the animation mixer and read by skinning.
#pragma once
#include <vector>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class ResourceManager;
class Skeleton;

class Bone {
public:
    Bone() = default;
    virtual ~Bone() = default;
    Bone(const Bone&) = delete;
    Bone& operator=(const Bone&) = delete;

    // Binds the bone to its core bone; false for null.
    bool Create(CoreBone* coreBone);
    void Destroy() { m_pCoreBone = nullptr; }
    void SetSkeleton(Skeleton* skeleton) { m_pSkeleton = skeleton; }

    void ClearState() { m_fAccumulatedWeight = m_fStageWeight = 0.0f; }
    // Blends one animation's sample into the current stage.
    void BlendState(float weight, const Vector3& translation, const Quaternion& rotation);
    // Locks the stage into the relative pose; later stages only fill the
    // weight earlier ones left below 1.
    void LockState();
    // Absolute and skinning state of this bone and, after it, of every bone
    // below it (parents before children).
    void CalculateState();
    // This bone alone, its parent's absolute state already computed.
    void CalculateOwnState();

    CoreBone* GetCoreBone() const { return m_pCoreBone; }
    Skeleton* GetSkeleton() const { return m_pSkeleton; }

    CoreBone* m_pCoreBone = nullptr;
    Skeleton* m_pSkeleton = nullptr;
    float m_fAccumulatedWeight = 0.0f;
    float m_fStageWeight = 0.0f;
    Vector3 m_translation;
    Quaternion m_rotation{0, 0, 0, 1};
    // The stage while blending; the absolute state after CalculateState.
    Vector3 m_absTranslation;
    Quaternion m_absRotation{0, 0, 0, 1};
    Vector3 m_boneSpaceTranslation;
    Quaternion m_boneSpaceRotation{0, 0, 0, 1};
    Matrix3 m_transformMatrix = Matrix3::IDENTITY;
};

class Skeleton {
public:
    // With a null core (a web-mode skeleton whose file has not arrived) it
    // has no bones.
    Skeleton(ResourceManager* owner, const String& name, CoreSkeleton* core);
    virtual ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    bool Create(CoreSkeleton* core);
    const std::vector<Bone*>& GetBones() const { return m_bones; }
    Bone* GetBone(int index) const;
    CoreSkeleton* GetCoreSkeleton() const { return m_pCoreSkeleton; }
    ResourceManager* GetOwner() const { return m_pOwner; }
    const String& GetName() const { return m_strName; }

    void ClearState();
    void LockState();
    void CalculateState();

    // Whether the text names a resource entry this skeleton waits for.
    bool HasName(const char* text) const;
    void AddName(const String& entry) { m_nameList.push_back(entry); }
    const std::vector<String>& GetNameList() const { return m_nameList; }

    ResourceManager* m_pOwner;
    CoreSkeleton* m_pCoreSkeleton = nullptr;
    std::vector<Bone*> m_bones;
    String m_strName;
    std::vector<String> m_nameList;
    unsigned char m_bPending = 0;

private:
    void DestroyBones();
};

// The name-list rule of skeletons and animation instances: an empty text
// matches; otherwise both sides are lower-cased and lose everything up to
// and including their first "[null]" before they are compared.
bool NameListHasName(const std::vector<String>& names, const char* text);

}  // namespace VokD3D
