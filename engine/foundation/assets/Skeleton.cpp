/*
 * Poses a tree of bones from weighted animation samples. In each frame the caller clears the
 * state, blends samples into the bones' stages, locks them into the relative pose, possibly
 * repeats that for samples of lower priority, and then calculates absolute and skinning state from
 * the roots down. The absolute fields double as the blending stage, so all blending must be locked
 * before that calculation overwrites them. Bones point into the core skeleton, which goes back to
 * the owner on destruction.
 */
#include "engine/foundation/assets/Skeleton.h"

#include <new>

#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

// ---- Bone -----------------------------------------------------------------------

bool Bone::Create(CoreBone* coreBone) {
    if (!coreBone) return false;
    m_pCoreBone = coreBone;
    m_fAccumulatedWeight = 0.0f;
    m_fStageWeight = 0.0f;
    return true;
}

void Bone::BlendState(float weight, const Vector3& translation, const Quaternion& rotation) {
    // A zero stage weight marks an empty stage, so leftover absolute values are replaced, not
    // mixed in. This also keeps the division below from becoming 0 / 0.
    if (m_fStageWeight == 0.0f) {
        m_absTranslation = translation;
        m_absRotation = rotation;
        m_fStageWeight = weight;
        return;
    }
    // Running weighted mean: weights 0.25 then 0.75 give f = 0.75, so the stage moves three
    // quarters of the way to the second sample and its weight becomes 1.
    float f = weight / (weight + m_fStageWeight);
    m_absTranslation += (translation - m_absTranslation) * f;
    m_absRotation.Blend(f, rotation);
    m_fStageWeight += weight;
}

void Bone::LockState() {
    // Caps the stage at the weight still free. With 0.7 accumulated, a stage of 1.0 is cut to 0.3
    // and f below is 0.3; with 1.0 accumulated nothing is left and the pose stays as it is.
    if (m_fStageWeight > 1.0f - m_fAccumulatedWeight) m_fStageWeight = 1.0f - m_fAccumulatedWeight;
    if (m_fStageWeight > 0.0f) {
        // The first stage is taken whole, whatever its weight, because there is no earlier pose to
        // mix it with.
        if (m_fAccumulatedWeight == 0.0f) {
            m_translation = m_absTranslation;
            m_rotation = m_absRotation;
            m_fAccumulatedWeight = m_fStageWeight;
        } else {
            float f = m_fStageWeight / (m_fStageWeight + m_fAccumulatedWeight);
            m_translation += (m_absTranslation - m_translation) * f;
            m_rotation.Blend(f, m_absRotation);
            m_fAccumulatedWeight += m_fStageWeight;
        }
    }
    m_fStageWeight = 0.0f;
}

void Bone::CalculateOwnState() {
    if (!m_pCoreBone) return;
    // No animation reached the bone this frame: it shows its rest pose.
    if (m_fAccumulatedWeight == 0.0f) {
        m_translation = m_pCoreBone->m_translation;
        m_rotation = m_pCoreBone->m_rotation;
    }
    Bone* parent =
        m_pCoreBone->m_nParentId == -1 || !m_pSkeleton ? nullptr : m_pSkeleton->GetBone(m_pCoreBone->m_nParentId);
    if (!parent) {
        m_absTranslation = m_translation;
        m_absRotation = m_rotation;
    } else {
        // The parent's absolute rotation must be applied before its translation is added,
        // otherwise the parent's position would be rotated too.
        m_absTranslation = m_translation;
        m_absTranslation *= parent->m_absRotation;
        m_absTranslation += parent->m_absTranslation;
        m_absRotation = m_rotation;
        m_absRotation *= parent->m_absRotation;
    }
    // Carries the core bone's bone-space transform through the absolute pose. The matrix takes
    // just the rotation; the translation stays in m_boneSpaceTranslation.
    m_boneSpaceTranslation = m_pCoreBone->m_boneSpaceTranslation;
    m_boneSpaceTranslation *= m_absRotation;
    m_boneSpaceTranslation += m_absTranslation;
    m_boneSpaceRotation = m_pCoreBone->m_boneSpaceRotation;
    m_boneSpaceRotation *= m_absRotation;
    m_transformMatrix = m_boneSpaceRotation;
}

void Bone::CalculateState() {
    if (!m_pSkeleton) {
        CalculateOwnState();
        return;
    }
    // Iterative pre-order walk: deep bone chains must not exhaust the stack.
    const size_t n = m_pSkeleton->GetBones().size();
    // Marked when a child is pushed, so a child listed twice, or a loop in the child ids, cannot
    // queue it again and the walk ends.
    std::vector<char> done(n, 0);
    std::vector<Bone*> stack{this};
    while (!stack.empty()) {
        Bone* bone = stack.back();
        stack.pop_back();
        bone->CalculateOwnState();
        if (!bone->m_pCoreBone) continue;
        const TArray<int>& children = bone->m_pCoreBone->m_childIds;
        // Pushed in reverse so that the first child is popped first.
        for (int i = children.Count() - 1; i >= 0; --i) {
            int id = children[i];
            Bone* child = m_pSkeleton->GetBone(id);
            if (!child || done[static_cast<size_t>(id)]) continue;
            done[static_cast<size_t>(id)] = 1;
            stack.push_back(child);
        }
    }
}

// ---- Skeleton -------------------------------------------------------------------

Skeleton::Skeleton(ResourceManager* owner, const String& name, CoreSkeleton* core) : m_pOwner(owner), m_strName(name) {
    m_bPending = 0;
    Create(core);
}

Skeleton::~Skeleton() {
    // Bones go first because they hold pointers into the core skeleton released next.
    DestroyBones();
    if (m_pOwner && m_pCoreSkeleton) {
        m_pOwner->UnloadSkeleton(m_pCoreSkeleton, true);
    }
    m_pCoreSkeleton = nullptr;
    m_nameList.clear();
    m_strName.clear();
}

void Skeleton::DestroyBones() {
    for (Bone* bone : m_bones) {
        if (!bone) continue;
        bone->Destroy();
        delete bone;
    }
    m_bones.clear();
}

bool Skeleton::Create(CoreSkeleton* core) {
    if (!core) return false;
    m_pCoreSkeleton = core;
    m_bones.reserve(core->GetBones().size());
    // Bone i is built from core bone i. Parent ids, child ids and track bone ids all index this
    // list, so the order must be kept.
    for (CoreBone* coreBone : core->GetBones()) {
        Bone* bone = new (std::nothrow) Bone;
        if (!bone) return false;
        if (!bone->Create(coreBone)) {
            delete bone;
            return false;
        }
        bone->SetSkeleton(this);
        m_bones.push_back(bone);
    }
    return true;
}

Bone* Skeleton::GetBone(int index) const {
    if (index < 0 || index >= static_cast<int>(m_bones.size())) return nullptr;
    return m_bones[static_cast<size_t>(index)];
}

void Skeleton::ClearState() {
    for (Bone* bone : m_bones)
        if (bone) bone->ClearState();
}

void Skeleton::LockState() {
    for (Bone* bone : m_bones)
        if (bone) bone->LockState();
}

void Skeleton::CalculateState() {
    if (!m_pCoreSkeleton) return;
    for (int root : m_pCoreSkeleton->GetRootIds())
        if (Bone* bone = GetBone(root)) bone->CalculateState();
}

bool Skeleton::HasName(const char* text) const { return NameListHasName(m_nameList, text); }

namespace {

// Lower-cased, without everything up to and including the first "[null]".
std::string NameKey(const char* text) {
    String s(text);
    s.toLowerCase();
    size_t at = s.find("[null]");
    // Skips the six characters of the marker: "Hero[NULL]Run" becomes "run". Lower-casing comes
    // first so that the marker is found in either case.
    if (at != std::string::npos) s.erase(0, at + 6);
    return s;
}

}  // namespace

bool NameListHasName(const std::vector<String>& names, const char* text) {
    if (!text || !*text) return true;
    std::string key = NameKey(text);
    for (const String& entry : names)
        if (NameKey(entry.c_str()) == key) return true;
    return false;
}

}  // namespace VokD3D
