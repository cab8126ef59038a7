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
    // Ids 7, 9, 19 and 20 are names the lookup knows with no controller
    // behind them; effect definitions may still carry them.
    CONTROLLER_NAMED_PARTICLE = 7,
    CONTROLLER_CAMERA = 8,
    CONTROLLER_AUTO_TRANSPARENT = 9,
    CONTROLLER_AFTER_IMAGE = 10,
    CONTROLLER_RUMP = 11,
    // The animation-effect controller has an id like the others but never
    // sits in a host's table: the scene manager or the skeleton animation
    // controller that made it runs and deletes it. The controllers of its
    // parts do sit in the tables of the nodes they drive.
    CONTROLLER_ANIMATION_EFFECT = 12,
    CONTROLLER_PARTICLE = 13,
    CONTROLLER_SHADOW = 14,
    CONTROLLER_MOTION = 15,
    CONTROLLER_WEAPON_EFFECT = 16,
    CONTROLLER_POINT_LIGHT = 17,
    CONTROLLER_FUR = 18,
    CONTROLLER_OUTLINE = 19,
    CONTROLLER_CUSTOM = 20,
    CONTROLLER_VERTEX_ANIMATION = 21,
    // The video texture controller has no lookup name: no effect definition
    // can ask for it, only the display makes it.
    CONTROLLER_VIDEO_TEXTURE = 22,
    CONTROLLER_MODEL_OUTLINE = 23,
};

// Slots of a host: ids 1..23 are valid; slot 0 stays empty.
constexpr unsigned kControllerSlots = 24;
inline bool IsControllerSlot(unsigned type) { return type >= 1 && type < kControllerSlots; }

// The type id of a controller name as effect definitions write it: exact and
// case-sensitive. 0 for null, "", "Unknown" and any name not listed. The
// rump answers to "Weapon_Rump" only; no name gives the video texture.
unsigned GetControllerTypeByName(const char* name);
// The name GetControllerTypeByName accepts for the id; null for 0, 22 and
// ids of 24 or more.
const char* GetControllerLookupName(unsigned type);

class IController {
public:
    IController() = default;
    IController(const IController&) = delete;
    IController& operator=(const IController&) = delete;
    virtual ~IController() = default;

    // A copy of this controller bound to owner, for an object being copied.
    // Null means the controller is not carried over: the base default, and
    // the answer of kinds that copy when owner is null or allocation fails.
    virtual IController* Clone(IObject* owner) {
        (void)owner;
        return nullptr;
    }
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
    // Drops what the controller has built up (key frames, lists).
    virtual void Clear() {}
    // Back to the start of the controller's timeline; an animation-driven
    // controller is reset when its animation wraps.
    virtual void Reset() {}
    // Kinds with visible companions (lights, extra entities, trails) show or
    // hide them here, so callers switch controllers only through this.
    virtual void Enable(bool on) { m_enabled = on; }
    virtual const char* GetName() const { return "Unknown"; }

    void SetRemove(bool on) { m_remove = on; }
    bool IsEnabled() const { return m_enabled; }
    bool IsRemoved() const { return m_remove; }
    IObject* GetControlObject() const { return m_object; }
    // Playback speed handed down by an animation-effect controller to the
    // controllers of its parts; 1 until one does.
    float GetSpeedFactor() const { return m_speedFactor; }
    void SetSpeedFactor(float factor) { m_speedFactor = factor; }

    // Held by every host that keeps the controller beyond the first; a
    // host's release takes one away and destroys the controller at 0 or less.
    int32_t m_refCount = 0;

protected:
    IObject* m_object = nullptr;
    bool m_enabled = true;
    bool m_remove = false;
    float m_speedFactor = 1.0f;
};

}  // namespace VokD3D
