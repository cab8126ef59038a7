// Animation playback: instances of shared animations, and the mixer that
// advances them, weighs them and poses a skeleton from them each frame.
// Times are seconds.
#pragma once
#include <list>
#include <vector>

#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/core/EngineString.h"

namespace VokD3D {

class ResourceManager;
class Skeleton;

class SkeletonAnimation {
public:
    enum EType { TYPE_PLAIN = 0, TYPE_CYCLE = 1 };
    enum EState { STATE_SYNC = 1, STATE_ASYNC = 2, STATE_FADE_IN = 3, STATE_PLAYING = 4, STATE_FADE_OUT = 5 };

    SkeletonAnimation(ResourceManager* owner, const String& name, CoreSkeletonAnimation* core);
    virtual ~SkeletonAnimation();
    SkeletonAnimation(const SkeletonAnimation&) = delete;
    SkeletonAnimation& operator=(const SkeletonAnimation&) = delete;

    // A plain instance cannot be bound later.
    virtual bool Create(CoreSkeletonAnimation* core);
    // Lets the owner's resource manager release the core animation.
    virtual void Destroy();

    bool HasName(const char* text) const;
    void AddName(const String& entry) { m_nameList.push_back(entry); }
    CoreSkeletonAnimation* GetCoreAnimation() const { return m_pCoreAnimation; }

    ResourceManager* m_pOwner;
    CoreSkeletonAnimation* m_pCoreAnimation;
    int m_nType = TYPE_PLAIN;
    int m_nState = 0;
    float m_fTime = 0.0f;
    float m_fTimeFactor = 1.0f;
    float m_fWeight = 0.0f;
    String m_strName;
    std::vector<String> m_nameList;
    unsigned char m_bPending = 0;
};

// A looping instance that fades towards a target weight. Sync cycles run on
// the mixer's clock; async ones on their own.
class SkeletonAnimationCycle : public SkeletonAnimation {
public:
    explicit SkeletonAnimationCycle(ResourceManager* owner = nullptr, const String& name = String(),
                                    CoreSkeletonAnimation* core = nullptr);

    bool Create(CoreSkeletonAnimation* core) override;
    // Forgets the core animation; a cycle never holds a reference to it.
    void Destroy() override;
    void Blend(float targetWeight, float delay) {
        m_fTargetWeight = targetWeight;
        m_fDelay = delay;
    }
    // Advances the fade (and an async cycle's clock); false once a fade to
    // weight 0 has completed.
    bool Update(float dt);
    void SetAsync(bool async) { m_nState = async ? STATE_ASYNC : STATE_SYNC; }

    float m_fDelay = 0.0f;  // seconds left to reach the target weight
    float m_fTargetWeight = 0.0f;
    float m_fDuration = 0.0f;
};

// A one-shot instance: fades in, plays, fades out and is removed.
class SkeletonAnimationAction : public SkeletonAnimation {
public:
    explicit SkeletonAnimationAction(ResourceManager* owner = nullptr, const String& name = String(),
                                     CoreSkeletonAnimation* core = nullptr);

    bool Create(CoreSkeletonAnimation* core) override;
    // Forgets the core animation without releasing it.
    void Destroy() override;
    // Advances the action; false once it has faded out.
    bool Update(float dt);

    float m_fDelayIn = 0.0f;
    float m_fDelayOut = 0.0f;
    float m_fSpare = 0.0f;  // part of the action record; nothing reads it
    float m_fDuration = 0.0f;
};

class SkeletonAnimationMixer {
public:
    SkeletonAnimationMixer();
    ~SkeletonAnimationMixer();
    SkeletonAnimationMixer(const SkeletonAnimationMixer&) = delete;
    SkeletonAnimationMixer& operator=(const SkeletonAnimationMixer&) = delete;

    // Binds the skeleton and the animation set (one slot per animation).
    bool Create(Skeleton* skeleton, std::vector<SkeletonAnimation*>* animations);
    // Starts, re-targets or fades out the cycle of an animation of the set.
    void SetCycleWeight(int id, float weight, float delay);
    // Takes over an action (the animation controller adds none itself).
    bool AddAction(SkeletonAnimationAction* action);
    // 0, or -1 once the animation has ended (loop limit, end time, stop flag).
    int UpdateAnimations(float dt);
    // Poses the skeleton from the actions and cycles. 0, or -1 without a
    // skeleton, without bones, or for a cycle track naming no bone.
    int UpdateSkeleton();
    // Frames of the first track of the cycle in slot 0 spread over the
    // mixer duration; 0 where that gives no meaning (no cycle, no track,
    // fewer than two keyframes, no duration).
    float FrameToTime(int frame) const;
    int TimeToFrame(float time) const;
    void Clear();

    // The controller's clock: the running time since the animation started
    // (UpdateAnimations derives the loop and the time inside it), and how
    // many loops it plays (-1 for endless).
    void SetTotalTime(float seconds) { m_fTotalTime = seconds; }
    float GetTotalTime() const { return m_fTotalTime; }
    void SetLoopLimit(int loops) { m_nLoopLimit = loops; }
    int GetLoopLimit() const { return m_nLoopLimit; }

    const std::vector<SkeletonAnimationCycle*>& GetSlots() const { return m_slots; }
    const std::list<SkeletonAnimationAction*>& GetActions() const { return m_actions; }
    const std::list<SkeletonAnimationCycle*>& GetCycles() const { return m_cycles; }
    Skeleton* GetSkeleton() const { return m_pSkeleton; }

    std::vector<SkeletonAnimationCycle*> m_slots;
    std::list<SkeletonAnimationAction*> m_actions;
    std::list<SkeletonAnimationCycle*> m_cycles;
    float m_fTime = 0.0f;             // the clock inside one loop
    float m_fTotalTime = 0.0f;        // the running time, set by the controller
    float m_fDuration = 0.0f;         // weighted mean duration of the sync cycles
    float m_fEndTime = -1.0f;         // > 0: reaching it ends the animation
    float m_fForcedDuration = -1.0f;  // > 0: the loop length instead of the duration
    int m_nStartFrame = 0;
    int m_nStartValue = 0;
    int m_nLoopCount = 0;
    int m_nLoopLimit = -1;         // -1 for endless
    unsigned char m_bStop = 0;     // endless run: end at the next completed loop
    unsigned char m_bRestart = 0;  // cleared by each update with a duration
    unsigned char m_bEnd = 0;      // the end time was reached
    Skeleton* m_pSkeleton = nullptr;
    std::vector<SkeletonAnimation*>* m_pAnimations = nullptr;

private:
    // The cycle in slot 0, its core and first track, when all exist.
    const CoreTrack* FirstTrackOfSlot0() const;
};

}  // namespace VokD3D
