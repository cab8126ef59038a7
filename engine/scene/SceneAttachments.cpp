#include "engine/scene/SceneAttachments.h"

#include <algorithm>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

// ---- attachment ----------------------------------------------------------------------------

bool SceneAttachments::Attach(Entity* parent, Entity* child, const char* partName, unsigned char mode, bool resetScale,
                              const Camera* camera) {
    if (!parent || !child || parent->IsDeleted() || child->IsDeleted()) return false;
    // A child that is the parent, or holds it in its subtree, would close a
    // cycle of nodes: propagation and destruction would never end.
    if (parent == child || parent->IsSelfOrAncestor(child)) return false;
    child->m_attachMode = mode;
    child->SetAttachPartName(partName ? partName : "");
    parent->RecordAttach(child);
    if (parent->m_webPlaceholder || child->m_webPlaceholder) return false;

    TNode* target = parent;
    if (partName && *partName) {
        target = parent->FindSubEntity(child->GetAttachPartName());
        if (!target) return false;
    }
    if (child->GetParent() == target) return true;
    Detach(child);
    child->LockScale(true);
    if (child->GetKind() == RO_KIND_EFF_ENTITY) child->BindEffectPartsTo(target);
    target->AttachChild(child);
    MarkAttach(child, true);
    if (camera && child->GetSpaceId() == camera->GetSpaceId() && camera->IsTwoDimensional() &&
        std::find(m_attach2D.begin(), m_attach2D.end(), child) == m_attach2D.end())
        m_attach2D.push_back(child);

    const Quaternion none(0, 0, 0, 1);
    child->AxisRotateAbs(none);
    child->RotateAbs(none);
    child->AxisRotate(target->GetOrignAxisRotate());
    child->AxisTranslate(target->GetOrignAxisTranslate());
    child->AxisScale(target->GetOrignAxisScale());
    child->Scale(target->GetScale());
    child->Rotate(target->GetRotate());
    child->Translate(target->GetTranslate());
    if (resetScale) child->ResetEffectScale();
    if (auto* animation =
            ControllerCast<ISkeletonAnimationController>(parent->GetController(CONTROLLER_SKELETON_ANIMATION, false)))
        animation->SetRefresh(true);
    parent->RegisterUpdate();
    return true;
}

bool SceneAttachments::Detach(Entity* child) {
    if (!child || child->IsDeleted() || !child->Unlink()) return false;
    MarkAttach(child, false);
    const Quaternion none(0, 0, 0, 1);
    child->AxisRotateAbs(none);
    child->AxisTranslate(Vector3(0, 0, 0));
    child->RotateAbs(none);
    return true;
}

void SceneAttachments::MarkAttach(Entity* e, bool attached) {
    if (!e || e->GetSpaceId() < 0 || e->GetSpaceId() >= m_spaceCount) return;
    std::list<Entity*>& space = m_spaces[e->GetSpaceId()];
    if (attached) {
        auto it = std::find(space.begin(), space.end(), e);
        if (it != space.end()) space.erase(it);
        e->RegisterUpdate();
        return;
    }
    // A free entity is no longer carried by a panel: left on the 2-D attach
    // list it would be queued twice and deleted twice.
    m_attach2D.erase(std::remove(m_attach2D.begin(), m_attach2D.end(), e), m_attach2D.end());
    if (std::find(space.begin(), space.end(), e) != space.end()) return;
    space.push_back(e);
    m_markedAttached.erase(std::remove(m_markedAttached.begin(), m_markedAttached.end(), e), m_markedAttached.end());
}

void SceneAttachments::RemoveAll2DAttachlist() {
    // One at a time: deleting an entity deletes what hangs below it, and
    // those leave this list from their destructors.
    while (!m_attach2D.empty()) {
        Entity* e = m_attach2D.back();
        m_attach2D.pop_back();
        delete e;
    }
}

}  // namespace VokD3D
