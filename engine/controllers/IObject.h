// The controller host: 24 slots indexed by controller type id and the loops
// that run them before and after an object's update. Entities, sub-entities
// and cameras are hosts.
#pragma once
#include "engine/controllers/IController.h"

namespace VokD3D {

class IObject {
public:
    IObject() = default;
    IObject(const IObject&) = delete;
    IObject& operator=(const IObject&) = delete;
    // Releases every controller (reference count minus 1, destroyed at 0 or
    // less), whatever its removal flag.
    virtual ~IObject();

    // Runs every enabled controller in ascending type id; one marked for
    // removal is released instead and its slot cleared.
    virtual void PreUpdate(float dt);
    virtual void PostUpdate(float dt);
    virtual void SetSoundListener(bool on) { (void)on; }

    // Puts the controller into the slot of its type. Refused (false, the
    // caller keeps the controller) for a null controller or a type outside
    // 1..23. A different controller already in the slot is released first,
    // so a replaced controller is not lost. The host takes no extra
    // reference: a controller with count 0 is destroyed by its release.
    bool SetController(IController* controller);
    // The controller in slot type; null outside 1..23.
    IController* GetHostController(unsigned type) const {
        return IsControllerSlot(type) ? m_controllers[type] : nullptr;
    }
    // Releases the controller of slot type and clears the slot.
    void ReleaseController(unsigned type);

protected:
    IController* m_controllers[kControllerSlots] = {};

private:
    template <bool Pre>
    void RunControllers(float dt);
};

// Takes one reference away; destroys the controller at 0 or less.
void ReleaseControllerReference(IController* controller);

}  // namespace VokD3D
