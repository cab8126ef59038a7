// Plays skeletal animations on an entity: one animation plays, a lead-in
// action and a main action may wait behind it. A request decides how the
// playing one gives way (cut now, finish its range or cycle, or finish
// within a given time). Every pose is skinned into the parts' own buffers on
// the processor, and the parts' spring vertices swing after it.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Entity;
class SceneManager;
class Skeleton;
class SkeletonAnimation;
class SkeletonAnimationMixer;
class SubEntity;

class SkeletonAnimationController : public ISkeletonAnimationController {
public:
    // Requests carry at most this effect file number.
    static constexpr int32_t kMaxEffectId = 99;
    // Springs never integrate a longer step: after a stall a chain would
    // gain energy with every step and fly apart.
    static constexpr float kMaxSpringStep = 1.0f / 30.0f;
    // A stall longer than this many sub-steps is not simulated in full.
    static constexpr int kMaxSpringSteps = 30;

    // The three effect controllers of the actions come from the factory
    // (null where it makes none; the controller then plays without effects).
    explicit SkeletonAnimationController(IControllerFactory* factory = nullptr);
    ~SkeletonAnimationController() override;

    IController* Clone(IObject* owner) override;
    // The node is the entity; the file is not used.
    void SetControlObject(IObject* node, const char* file) override;
    void PreUpdate(float dt) override;
    const char* GetName() const override { return "Skeleton"; }
    // After an attach the scene asks for one pose although the animation
    // may be held.
    void SetRefresh(bool on) override {
        if (on) m_refreshOnce = true;
    }

    // Both ids of the next request's effect files; above 99 both become 0
    // and the answer is false.
    bool SetCurrentEffect(int32_t leadInId, int32_t mainId);
    // Queues the lead-in (may be null) and the main action and lets the
    // playing animation give way: transition 0 cuts it, -1 lets it finish
    // its range or cycle, t > 0 lets it finish within t seconds. The hold
    // flag set afterwards means the request did not start anything.
    void SetAnimation(Skeleton* skeleton, SkeletonAnimation* leadIn, float leadInSpeed, float transition,
                      SkeletonAnimation* main, float mainSpeed, int32_t loopCount, int32_t startFrame);
    // The playing animation ended: its linked range plays once, or the
    // queue is served, or the last pose is held.
    void UpdateWhenStop();
    void SetAnimationTime(float time, float speed, int32_t loopCount);
    // Time since the start of the effect range holding the current time
    // (the current time without ranges); -1 with nothing playing.
    float GetRemaindTime() const override;
    // Time left to the stop time or the end of the animation; -1 with
    // nothing playing.
    float GetElapsedTime() const override;
    // Lets the playing and queued animations give their files back.
    void UnloadSkeletonAnimation() override;
    Skeleton* GetSkeleton() const override { return m_skeleton; }
    // Skins from a skeleton posed by someone else (a weapon following its
    // bearer's bones); a later request's skeleton replaces it.
    void BindSkeleton(Skeleton* skeleton) { m_skeleton = skeleton; }
    void ForceUpdate() { m_refreshOnce = true; }
    // The display layer's change of a playing animation in place.
    bool AdjustPlaying(float speed, int32_t loopCount) override;
    // Prepares the lead-in and main effect controllers from the effect
    // files of the two animations and the stored effect ids; nothing while
    // the engine's effects are switched off.
    void CreateEffController(SkeletonAnimation* leadIn, float leadInSpeed, float transition, SkeletonAnimation* main,
                             float mainSpeed, int32_t loopCount);
    // Appends the effect files of the three effect controllers and the
    // files their parts use to rows of 260 bytes, from count on and never
    // past capacity; count grows.
    void GetEffeTextureResFile(char (*rows)[260], int& count, int capacity) const;
    // The files of the skeleton and of the playing animation, for copies
    // that play the same action; empty when there is none.
    String GetSkeletonFile() const;
    String GetPlayingFile() const;
    IAnimationEffController* GetCurrentEffects() const { return m_currentEffects; }
    IAnimationEffController* GetLeadInEffects() const { return m_leadInEffects; }
    IAnimationEffController* GetMainEffects() const { return m_mainEffects; }

    bool IsHeld() const { return m_hold; }
    bool IsRefreshPending() const { return m_refreshOnce; }
    bool HasSpringParts() const { return m_springParts; }
    Entity* GetEntity() const { return m_entity; }
    SkeletonAnimationMixer* GetMixer() const { return m_mixer; }
    SkeletonAnimation* GetPlaying() const { return m_playing; }
    SkeletonAnimation* GetQueuedLeadIn() const { return m_queuedLeadIn; }
    SkeletonAnimation* GetQueuedMain() const { return m_queuedMain; }
    float GetSpeed() const { return m_speed; }
    int32_t GetLoopCount() const { return m_loopCount; }
    int32_t GetStartFrame() const { return m_startFrame; }
    int32_t GetLeadInEffectId() const { return m_leadInEffectId; }
    int32_t GetMainEffectId() const { return m_mainEffectId; }
    int32_t GetPendingRangeLink() const { return m_pendingLink; }
    bool IsPlaying() const override { return m_playing != nullptr; }
    bool Keeps(const void* object) const override;
    bool GetFrameData(int32_t& current, int32_t& total) const override;

    // ---- skinning and springs ---------------------------------------------
    // Deforms every part from the posed skeleton and rebuilds the boxes.
    void updatePhysique();
    void updateSpring(float dt);
    // -1 without a skeleton; the vertex count written; 0 when the part has
    // no positions or influences, or follows a bone as a whole.
    int32_t calculateVertices(SubEntity* part, float* out);
    int32_t calculateNormals(SubEntity* part, float* out);
    // The strongest bone of the part's vertex nearest the point.
    int32_t GetHelperBoneID(SubEntity* part, const Vector3& point) const;
    int32_t calculateForce(SubEntity* part, float dt);
    int32_t calculateForceVertices(SubEntity* part, float dt);

private:
    void Step(float dt, bool restart);
    // Ends the playing animation at once.
    void CutPlaying();
    // Takes the queued lead-in, or else the queued main action, as the
    // playing animation; false with nothing queued.
    bool TakeQueued();
    // A new mixer over the playing animation; false when none could be made.
    bool StartMixer();
    void HoldOnZeroSpeed();
    void ReleaseAnimation(SkeletonAnimation*& animation);
    void BindBonePart(SubEntity* part);

    IControllerFactory* m_factory;
    std::vector<SkeletonAnimation*> m_animations;
    Entity* m_entity = nullptr;
    Skeleton* m_skeleton = nullptr;
    SkeletonAnimationMixer* m_mixer = nullptr;
    SceneManager* m_scene = nullptr;
    IAnimationEffController* m_currentEffects = nullptr;
    IAnimationEffController* m_leadInEffects = nullptr;
    IAnimationEffController* m_mainEffects = nullptr;
    IAnimationEffController* m_previousEffects = nullptr;
    int32_t m_leadInEffectId = 0;
    int32_t m_mainEffectId = 0;
    SkeletonAnimation* m_playing = nullptr;
    SkeletonAnimation* m_queuedLeadIn = nullptr;
    SkeletonAnimation* m_queuedMain = nullptr;
    float m_leadInSpeed = 1.0f;
    float m_mainSpeed = 1.0f;
    int32_t m_mainLoopCount = -1;
    int32_t m_mainStartFrame = 0;
    int32_t m_startFrame = 0;
    int32_t m_pendingLink = -1;
    float m_speed = 1.0f;
    int32_t m_loopCount = -1;
    bool m_refreshOnce = false;
    bool m_hold = false;
    bool m_springParts = false;
};

}  // namespace VokD3D
