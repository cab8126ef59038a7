// Narrow interfaces of the controller kinds the scene graph creates,
// configures or calls. Each is an IController; the scene reaches one with
// ControllerCast<Kind> on what the factory made. Kinds the scene only holds
// and runs need nothing beyond IController. A later kind the scene must
// configure gets its interface here, with only the members the scene calls.
#pragma once
#include "engine/controllers/IController.h"
#include <cstdint>
#include <string>

#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Camera;
class CEffectParamterParser;
class Entity;
class Mesh;
class ResourceManager;
class Skeleton;
class SkeletonAnimation;
class SkeletonAnimationMixer;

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

// Type 5: skeleton animation. The scene raises its refresh flag after an
// attach; the display layer asks it for actions and reads back what plays.
class ISkeletonAnimationController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_SKELETON_ANIMATION; }
    virtual void SetRefresh(bool on) = 0;
    // Both ids of the next request's effect files; false (and both 0) when
    // either is out of range.
    virtual bool SetCurrentEffect(int32_t leadInId, int32_t mainId) = 0;
    // Queues the lead-in (may be null) and the main action. The controller
    // keeps what it takes (Keeps) and gives it back to the scene when it is
    // replaced; a set hold flag afterwards means nothing was started.
    virtual void SetAnimation(Skeleton* skeleton, SkeletonAnimation* leadIn, float leadInSpeed, float transition,
                              SkeletonAnimation* main, float mainSpeed, int32_t loopCount, int32_t startFrame) = 0;
    virtual bool IsHeld() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual float GetSpeed() const = 0;
    virtual int32_t GetLoopCount() const = 0;
    // Whether the skeleton or animation is one the controller holds.
    virtual bool Keeps(const void* object) const = 0;
    // The skeleton the controller poses; null before the first request.
    virtual Skeleton* GetSkeleton() const = 0;
    // The playing animation's current frame and frame count; false with
    // nothing playing or no frames.
    virtual bool GetFrameData(int32_t& current, int32_t& total) const = 0;
    // The display's change of the playing action in place: the speed and
    // loop count first, then the playing animation's loop limit, then the
    // current effects' timing. False at the first of those that finds
    // nothing to change (nothing playing, no current effects).
    virtual bool AdjustPlaying(float speed, int32_t loopCount) = 0;
    // Seconds since the start of the effect range holding the current time
    // (the current time without ranges), and seconds left to the stop time
    // or the end of the animation; both -1 with nothing playing.
    virtual float GetRemaindTime() const = 0;
    virtual float GetElapsedTime() const = 0;
    // The playing and queued animations give their files back to the
    // resource manager; nothing plays on until the next request.
    virtual void UnloadSkeletonAnimation() = 0;
};

// Type 4: light map; configured by the entity's effect methods.
class ILightMapController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_LIGHT_MAP; }
    virtual void SetLightCount(int count) = 0;
    virtual void SetLight(int index, float a, float b, float c, float d, float e) = 0;
    virtual void SetLightName(int index, const char* name) = 0;
    // What the effect files write beside the lights, in file order.
    virtual void SetSettings(float first, float second, int32_t third) = 0;
    // index 1..10.
    virtual void SetEnvironmentValue(int index, float value) = 0;
    virtual void SetNameCount(int32_t count) = 0;
    virtual void SetRemaining(int32_t a, int32_t b, bool flag, const float values[4], int32_t c) = 0;
    // The names of the lights that have one (the effect entity lists them).
    virtual int GetNameCount() const = 0;
    virtual const char* GetLightName(int index) const = 0;
};

// Type 18: fur; configured by the entity's effect methods.
class IFurController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_FUR; }
    virtual void SetColor(const Color4& colour) = 0;
};

// Type 8: moves a camera; the only controller a camera's own pre-update runs.
class ICameraController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_CAMERA; }
    // Where the settings file named at binding is found; relative names
    // resolve under it and absolute ones must lie inside it.
    virtual void SetWorkingFolder(const std::string& folder) = 0;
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

    // What the skeleton animation controller asks of the three it owns. An
    // effect file may cut an action into ranges, each with a link to the
    // range that plays once when the action is asked to finish there. The
    // defaults describe a controller without ranges.
    virtual bool HasRanges() const { return false; }
    // The range containing the time: its end and its link.
    virtual bool GetRangeAt(float time, float& end, int& link) const {
        (void)time;
        (void)end;
        (void)link;
        return false;
    }
    virtual bool GetRange(int index, float& start, float& end) const {
        (void)index;
        (void)start;
        (void)end;
        return false;
    }
    // The start of the range containing the time, or -1 when none does.
    virtual float GetRangeStart(float time) const {
        (void)time;
        return -1.0f;
    }
    // The length the mixer plays the action in when it has ranges.
    virtual float GetRangeDuration() const { return 0.0f; }
    virtual float GetReferenceTime() const { return 0.0f; }
    // Lets go of the effect objects it created for the action.
    virtual void ClearCreated() {}
    // The mixer of the action whose effects it fires (not owned).
    virtual void SetMixer(SkeletonAnimationMixer* mixer) { (void)mixer; }
};

// ---- kinds the model effect scripts create and configure ----------------------

// Type 1: material values of the controlled object.
class IMaterialController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_MATERIAL; }
    virtual void SetType(int type) = 0;
    virtual void SetAmbient(const Color4& c) = 0;
    virtual void SetDiffuse(const Color4& c) = 0;
    virtual void SetSpecular(const Color4& c) = 0;
    virtual void SetEmissive(const Color4& c) = 0;
    virtual void SetShininess(float power) = 0;
    // 0, 1 or 2.
    virtual void SetFogEnable(int mode) = 0;
};

// Type 2: a wave through the vertices.
class IWaveController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_WAVE; }
    virtual void SetParam(float period, float height, float wavelength) = 0;
};

// Type 3: texture animation; made with its entry count (the factory's
// argument). Entry word 0 is a sub-entity index, words 1..7 are values.
class ITextureAnimationController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_TEXTURE_ANIMATION; }
    virtual int GetEntryCount() const = 0;
    // Ignored for an entry outside the count or a word outside 1..7.
    virtual void SetEntryPart(int entry, int32_t subEntity) = 0;
    virtual void SetEntryWord(int entry, int word, float value) = 0;
    virtual void SetEntry(int a, float b, float c, int d) = 0;
};

// Type 6: the flip-book of a panel or model: frames of textures with three
// key groups of values. A move of its entity restarts it (when asked, or when
// it is not playing) and makes it take the node's position as its new
// reference at its next update.
class IFlashController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_FLASH; }
    virtual bool IsPlaying() const = 0;
    virtual void RestartAtNextUpdate() = 0;
    virtual void ReanchorAtNextUpdate() = 0;
    virtual void SetResourceManager(ResourceManager* manager) = 0;
    // -1 after construction.
    virtual void SetStartValue(int32_t value) = 0;
    virtual void SetSecondValue(int32_t value) = 0;
    virtual void SetHeaderValues(int32_t second, int32_t third) = 0;
    // Extra texture layers, at most 2.
    virtual void SetLayers(int32_t count) = 0;
    virtual void SetFrameTimes(float time) = 0;
    virtual void SetFrameCount(int32_t count) = 0;
    // 24 after construction.
    virtual void SetFrameRate(int32_t rate) = 0;
    virtual void AddFrame(const char* texture) = 0;
    virtual void AddLayer1Frame(const char* texture) = 0;
    virtual void AddLayer2Frame(const char* texture) = 0;
    virtual void UnloadFrames() = 0;
    virtual void AddValue8(int32_t v) = 0;
    virtual void AddValue9(float v) = 0;
    virtual void AddIndexedValue(int list, int32_t v) = 0;
    virtual void SetCurrentFrame(const int32_t values[4]) = 0;
    // The three key groups' flags (first, second, third).
    virtual void GetFrameIterator(int flag) = 0;
    virtual void GetFrameIterator3(int flag) = 0;
    virtual void GetFrameIterator2(int flag) = 0;
    // n 1..7: AddValue (1), AddValue2 .. AddValue7.
    virtual void AddValueN(int n, float v) = 0;
    // n 1..4 names AddIntValue .. AddIntValue4.
    virtual void AddIntValueN(int n, int32_t v) = 0;
    // Frame file names and the two extra layers' texture names, for listing.
    virtual int GetFrameNameCount() const = 0;
    virtual const char* GetFrameName(int i) const = 0;
    virtual int GetLayerFrameCount(int layer) const = 0;
    virtual const char* GetLayerFrameName(int layer, int i) const = 0;
};

// Type 17: a scene light that lives for a while.
class IPointLightController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_POINT_LIGHT; }
    virtual void SetParam(const Vector3& position, const Color4& ambient, const Color4& diffuse, const Color4& specular,
                          float range, float attenuation0, float attenuation1, float attenuation2, float lifetime,
                          float last) = 0;
};

// Type 10: the trail of a weapon.
class IAfterImageController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_AFTER_IMAGE; }
    virtual void SetParam(float first, int savedFrames, const float values[8]) = 0;
};

// Type 11.
class IRumpController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_RUMP; }
    virtual void SetParam(bool hasMaterial, int frameCount) = 0;
    // Follows a new skeletal action of the same entity.
    virtual void UpdateAnimation() {}
    // Copies an entity that now hangs on the model onto the trail's
    // copies, at the named part; Detach lets those copies go again.
    virtual void Attach(Entity* entity, const char* partName, unsigned char mode) {
        (void)entity;
        (void)partName;
        (void)mode;
    }
    virtual void Detach(Entity* entity) { (void)entity; }
};

// Type 15: turns a part about an axis.
class IMotionController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_MOTION; }
    virtual void SetParam(float degreesPerSecond, float x, float y, float z, const char* keyName) = 0;
};

// Type 16.
class IWeaponEffController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_WEAPON_EFFECT; }
    virtual void SetParam(int value, const char* first, const char* second, float a, float b, float c) = 0;
};

// Type 21: keyframes of whole meshes, added in time order. With release set
// the frame brings a mesh reference of its own, which the controller gives
// back to the mesh's resource manager when it goes; the first frame (the
// entity's own mesh) comes without one.
class IVertexAnimationController : public IController {
public:
    unsigned GetType() const override { return CONTROLLER_VERTEX_ANIMATION; }
    virtual void SetSettings(int32_t a, float b, float c) = 0;
    virtual void AddFrame(Mesh* mesh, float time, bool release) = 0;
    virtual int GetFrameCount() const = 0;
    // The key meshes in time order (for listing their files); null past the
    // count.
    virtual Mesh* GetFrameMesh(int index) const = 0;
};

// Type 13: the particle entities of an entity, at most 25. Reading its
// records (311 and 1 of an effect file) creates them in the entity's scene.
class IParticleController : public IController {
public:
    static constexpr int kMaxParticleEntities = 25;
    unsigned GetType() const override { return CONTROLLER_PARTICLE; }
    // Reads record 311 at the parser's cursor; false when it could not be
    // read whole (what was read before stays).
    virtual bool CreateByName(CEffectParamterParser* parser, IObject* entity) = 0;
    // Reads record 1 and creates its particle entity in slot GetParticleCount().
    virtual bool CreateFromEntity(CEffectParamterParser* parser, IObject* entity, int group) = 0;
    virtual int GetParticleCount() const = 0;
    virtual void SetParticleCount(int count) = 0;
};

template <class Kind>
Kind* ControllerCast(IController* controller) {
    return dynamic_cast<Kind*>(controller);
}

}  // namespace VokD3D
