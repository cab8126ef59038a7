// Narrow interfaces of the controller kinds the scene graph creates,
// configures or calls. Each is an IController; the scene reaches one with
// ControllerCast<Kind> on what the factory made. Kinds the scene only holds
// and runs need nothing beyond IController. A later kind the scene must
// configure gets its interface here, with only the members the scene calls.
#pragma once
#include "engine/controllers/IController.h"
#include "engine/foundation/math/Color4.h"

namespace VokD3D {

class Camera;

// Type 14: the stencil shadow of an entity.
class IShadowController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_SHADOW; }
    // 4 = projected onto the terrain, 5 = the default.
    virtual void SetMode(int mode) = 0;
    virtual void MakeShadowFileNames() = 0;
    virtual void LoadShadowTexture() = 0;
    virtual void RebuildShadow() = 0;
    virtual bool UpdateAlpha(float alpha) = 0;
    virtual void DeleteShadowFiles() = 0;
    // Reads the shadow parameters from the model script of that name (the
    // entity's name up to its last "." plus "CCE").
    virtual void SetUpFromScript(const char* script) = 0;
    // The four values of the entity's shadow effect method.
    virtual void SetParameters(float a, float b, float c, float d) = 0;
    // Draws the companion shadow entity with the controlled node's world
    // transform.
    virtual void RenderShadow() = 0;
};

// Type 23: the outline pass of a model.
class IModelOutLine : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_MODEL_OUTLINE; }
    virtual void SetColor(const Color4& colour) = 0;
    virtual void CollectNodes(float dt, Camera* camera) = 0;
    virtual void Render() = 0;
};

// Type 5: skeleton animation; the scene only raises its refresh flag after
// an attach.
class ISkeletonAnimationController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_SKELETON_ANIMATION; }
    virtual void SetRefresh(bool on) = 0;
};

// Type 4: light map; configured by the entity's effect methods.
class ILightMapController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_LIGHT_MAP; }
    virtual void SetLightCount(int count) = 0;
    virtual void SetLight(int index, float a, float b, float c, float d, float e) = 0;
    virtual void SetLightName(int index, const char* name) = 0;
};

// Type 18: fur; configured by the entity's effect methods.
class IFurController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_FUR; }
    virtual void SetColor(const Color4& colour) = 0;
};

// Type 6: the flip-book of a panel or model. A move of its entity restarts
// it (when asked, or when it is not playing) and makes it take the node's
// position as its new reference at its next update.
class IFlashController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_FLASH; }
    virtual bool IsPlaying() const = 0;
    virtual void RestartAtNextUpdate() = 0;
    virtual void ReanchorAtNextUpdate() = 0;
};

// Type 8: moves a camera; the only controller a camera's own pre-update runs.
class ICameraController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_CAMERA; }
};

// Animation-effect controller: kept in the scene manager's own list, never in
// a host slot. After SetControlObject (node, effect file) IsLoaded tells
// whether the effect data loaded.
class IAnimationEffController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_ANIMATION_EFFECT; }
    virtual bool IsLoaded() const = 0;
    // Stores mode, speed (negative becomes 0) and time.
    virtual void SetSpeed(float speed, float time, int mode) = 0;
};

template <class Kind>
Kind* ControllerCast(IController* controller) {
    return dynamic_cast<Kind*>(controller);
}

}  // namespace VokD3D
