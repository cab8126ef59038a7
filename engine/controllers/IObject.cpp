/*
 * Keeps one controller per type slot and passes the per-frame calls on to it. PreUpdate and
 * PostUpdate share one loop, told apart at compile time. The loop, SetController,
 * ReleaseController and the destructor all give controllers up through ReleaseControllerReference,
 * the one place here that lowers the count and deletes.
 */
#include "engine/controllers/IObject.h"

namespace VokD3D {

void ReleaseControllerReference(IController* controller) {
    if (!controller) return;
    if (--controller->m_refCount <= 0) delete controller;
}

IObject::~IObject() {
    for (unsigned k = 0; k < kControllerSlots; ++k) ReleaseController(k);
}

template <bool Pre>
void IObject::RunControllers(float dt) {
    for (unsigned k = 0; k < kControllerSlots; ++k) {
        IController* c = m_controllers[k];
        if (!c) continue;
        // Tested before the enabled flag, so a disabled controller marked for removal still goes.
        if (c->IsRemoved()) {
            // Clear the slot before the release: a destructor that looks at
            // its host must not find itself there.
            m_controllers[k] = nullptr;
            ReleaseControllerReference(c);
            continue;
        }
        if (!c->IsEnabled()) continue;
        if (Pre) c->PreUpdate(dt);
        else c->PostUpdate(dt);
    }
}

void IObject::PreUpdate(float dt) { RunControllers<true>(dt); }
void IObject::PostUpdate(float dt) { RunControllers<false>(dt); }

bool IObject::SetController(IController* controller) {
    if (!controller) return false;
    unsigned type = controller->GetType();
    if (!IsControllerSlot(type)) return false;
    IController* old = m_controllers[type];
    m_controllers[type] = controller;
    // Setting the controller already in the slot again must not release it, or the slot would
    // dangle.
    if (old && old != controller) ReleaseControllerReference(old);
    return true;
}

void IObject::ReleaseController(unsigned type) {
    if (type >= kControllerSlots) return;
    IController* c = m_controllers[type];
    m_controllers[type] = nullptr;
    ReleaseControllerReference(c);
}

}  // namespace VokD3D
