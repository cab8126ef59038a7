// The controller seam: what the scene graph needs of the entity controllers.
// A controller is a reference-counted piece of per-frame behaviour that sits
// in one slot of a controller host (IObject) by its type id. The scene only
// knows this interface, the narrow interfaces of the kinds it configures or
// calls (ControllerKinds.h) and a factory (ControllerFactory.h); the
// controllers themselves are built above the scene and install the factory.
#pragma once
#include <cstdint>

namespace VokD3D {

class IObject;

// Type ids, also the slot index in a host's table.
enum EControllerType : unsigned {
    CONTROLLER_NONE = 0,
    CONTROLLER_MATERIAL = 1,
    CONTROLLER_WAVE = 2,
    CONTROLLER_TEXTURE_ANIMATION = 3,
    CONTROLLER_LIGHT_MAP = 4,
    CONTROLLER_SKELETON_ANIMATION = 5,
    CONTROLLER_FLASH = 6,
    CONTROLLER_CAMERA = 8,
    CONTROLLER_AFTER_IMAGE = 10,
    CONTROLLER_RUMP = 11,
    CONTROLLER_PARTICLE = 13,
    CONTROLLER_SHADOW = 14,
    CONTROLLER_MOTION = 15,
    CONTROLLER_WEAPON_EFFECT = 16,
    CONTROLLER_POINT_LIGHT = 17,
    CONTROLLER_FUR = 18,
    CONTROLLER_VERTEX_ANIMATION = 21,
    CONTROLLER_MODEL_OUTLINE = 23,
    // The animation-effect controller never sits in a host's table: the scene
    // manager keeps it in its own list. Its id is outside the slot range.
    CONTROLLER_ANIMATION_EFFECT = 100,
};

// Slots of a host: ids 1..23 are valid; slot 0 stays empty.
constexpr unsigned kControllerSlots = 24;
inline bool IsControllerSlot(unsigned type) { return type >= 1 && type < kControllerSlots; }

class IController {
public:
    IController() = default;
    IController(const IController&) = delete;
    IController& operator=(const IController&) = delete;
    virtual ~IController() = default;

    // Binds the controller to the host it drives (an entity, a sub-entity or
    // a camera). Some kinds then put themselves into the host's table; text
    // is an effect file name where the kind needs one.
    virtual void SetControlObject(IObject* object, const char* text) {
        (void)text;
        m_object = object;
    }
    virtual unsigned GetType() const = 0;
    virtual void PreUpdate(float dt) { (void)dt; }
    virtual void PostUpdate(float dt) { (void)dt; }

    void Enable(bool on) { m_enabled = on; }
    void SetRemove(bool on) { m_remove = on; }
    bool IsEnabled() const { return m_enabled; }
    bool IsRemoved() const { return m_remove; }
    IObject* GetControlObject() const { return m_object; }

    // Held by every host that keeps the controller beyond the first; a
    // host's release takes one away and destroys the controller at 0 or less.
    int32_t m_refCount = 0;

protected:
    IObject* m_object = nullptr;
    bool m_enabled = true;
    bool m_remove = false;
};

}  // namespace VokD3D
