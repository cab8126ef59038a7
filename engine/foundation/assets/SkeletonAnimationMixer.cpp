/*
 * Plays skeletal animations on one skeleton by mixing one-shot actions with looping cycles.
 * UpdateAnimations advances weights and times, deletes what has finished and derives a common loop
 * duration; UpdateSkeleton then samples the tracks at those times and poses the bones, so it
 * belongs after the update. Actions are locked in first and cycles fill the weight they leave.
 * Synchronised cycles share the mixer's time, scaled to their own lengths, while asynchronous ones
 * and actions keep their own clocks. The mixer owns the actions and cycles in its lists; the slots
 * merely point at cycles that are not fading out.
 */
#include "engine/foundation/assets/SkeletonAnimationMixer.h"

#include <climits>
#include <cmath>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/assets/Skeleton.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// The integer part of a float; out-of-range values saturate and a NaN gives
// 0, so a huge running time or a tiny loop length cannot overflow.
int IntegerPart(float v) {
    // NaN is the one value that differs from itself. The bounds are compared as 2^31 because
    // INT_MAX has no exact float form, and converting a float outside the int range is undefined
    // behaviour.
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// ---- SkeletonAnimation ----------------------------------------------------------

SkeletonAnimation::SkeletonAnimation(ResourceManager* owner, const String& name, CoreSkeletonAnimation* core)
    : m_pOwner(owner), m_pCoreAnimation(core), m_strName(name) {}

SkeletonAnimation::~SkeletonAnimation() {
    // Runs the base version, which hands the core animation back to the owner. The cycle and
    // action versions just drop the pointer, so an object whose own Destroy ran earlier unloads
    // nothing here.
    SkeletonAnimation::Destroy();
    m_nameList.clear();
    m_strName.clear();
}

bool SkeletonAnimation::Create(CoreSkeletonAnimation* /*core*/) { return false; }

void SkeletonAnimation::Destroy() {
    if (m_pOwner && m_pCoreAnimation) {
        m_pOwner->UnloadSkeletonAnimation(m_pCoreAnimation, true);
    }
    m_pCoreAnimation = nullptr;
}

bool SkeletonAnimation::HasName(const char* text) const { return NameListHasName(m_nameList, text); }

// ---- SkeletonAnimationCycle -----------------------------------------------------

SkeletonAnimationCycle::SkeletonAnimationCycle(ResourceManager* owner, const String& name, CoreSkeletonAnimation* core)
    : SkeletonAnimation(owner, name, core) {
    m_nType = TYPE_CYCLE;
    m_nState = STATE_SYNC;
}

bool SkeletonAnimationCycle::Create(CoreSkeletonAnimation* core) {
    if (!core) return false;
    m_pCoreAnimation = core;
    m_fDuration = core->GetDuration();
    // Starting from weight 0 lets the first blend fade the cycle in rather than make it jump.
    m_fWeight = 0.0f;
    m_fDelay = 0.0f;
    m_fTargetWeight = 0.0f;
    return true;
}

void SkeletonAnimationCycle::Destroy() {
    m_pCoreAnimation = nullptr;
    m_fDuration = 0.0f;
}

// Moves the weight towards its target and returns false once a target of 0 is reached, which tells
// the mixer to delete the cycle.
bool SkeletonAnimationCycle::Update(float dt) {
    bool alive = true;
    // Also covers a delay of 0, so the division below never sees a zero divisor.
    if (dt >= m_fDelay) {
        m_fWeight = m_fTargetWeight;
        m_fDelay = 0.0f;
        if (m_fTargetWeight == 0.0f) alive = false;
    } else {
        // Taking the fraction of the remaining delay gives a straight ramp. From 0 to 1 over 0.4 s
        // with steps of 0.1 s, f is 1/4 and then 1/3, and the weight goes 0.25, 0.5.
        float f = dt / m_fDelay;
        m_fWeight = (1.0f - f) * m_fWeight + f * m_fTargetWeight;
        m_fDelay -= dt;
    }
    // Synchronised cycles skip this, as the mixer derives their sample time from its own.
    if (m_nState == STATE_ASYNC) {
        m_fTime += dt * m_fTimeFactor;
        if (m_fTime >= m_fDuration && m_fDuration > 0.0f) m_fTime = std::fmod(m_fTime, m_fDuration);
    }
    return alive;
}

// ---- SkeletonAnimationAction ----------------------------------------------------

SkeletonAnimationAction::SkeletonAnimationAction(ResourceManager* owner, const String& name,
                                                 CoreSkeletonAnimation* core)
    : SkeletonAnimation(owner, name, core) {
    m_nType = TYPE_PLAIN;
    m_nState = STATE_FADE_IN;
    if (core) m_fDuration = core->GetDuration();
}

bool SkeletonAnimationAction::Create(CoreSkeletonAnimation* core) {
    if (!core) return false;
    m_pCoreAnimation = core;
    m_fDuration = core->GetDuration();
    return true;
}

void SkeletonAnimationAction::Destroy() {
    m_pCoreAnimation = nullptr;
    m_fDuration = 0.0f;
}

// Runs the fade-in, playing and fade-out states and returns false when the action is over. The
// checks follow one another without else, so one long step can pass through several states.
bool SkeletonAnimationAction::Update(float dt) {
    m_fTime += m_fTimeFactor * dt;
    if (m_nState == STATE_FADE_IN) {
        // A zero fade-in time goes straight to full weight, without a division by zero.
        if (m_fTime < m_fDelayIn) {
            m_fWeight = m_fTime / m_fDelayIn;
        } else {
            m_nState = STATE_PLAYING;
            m_fWeight = 1.0f;
        }
    }
    // With a duration of 2 and a fade-out of 0.5, fading starts at 1.5, and at 1.75 the weight is
    // 0.25 / 0.5 = 0.5. With no fade-out this state is entered at the end itself, so the action
    // finishes without dividing.
    if (m_nState == STATE_PLAYING && m_fDuration - m_fDelayOut <= m_fTime) m_nState = STATE_FADE_OUT;
    if (m_nState == STATE_FADE_OUT) {
        if (m_fDuration > m_fTime) {
            m_fWeight = (m_fDuration - m_fTime) / m_fDelayOut;
        } else {
            m_fWeight = 0.0f;
            return false;
        }
    }
    return true;
}

// ---- SkeletonAnimationMixer -----------------------------------------------------

SkeletonAnimationMixer::SkeletonAnimationMixer() = default;

SkeletonAnimationMixer::~SkeletonAnimationMixer() { Clear(); }

bool SkeletonAnimationMixer::Create(Skeleton* skeleton, std::vector<SkeletonAnimation*>* animations) {
    if (!skeleton || !animations) return false;
    m_pSkeleton = skeleton;
    // The list is kept by pointer, so it must outlive its use here. Slots are sized once, one per
    // animation, with the same index as the id.
    m_pAnimations = animations;
    m_slots.assign(animations->size(), nullptr);
    m_fTime = m_fTotalTime = m_fDuration = 0.0f;
    m_nStartFrame = m_nStartValue = 0;
    return true;
}

// Changes the weight of a running cycle, or starts one if the slot is empty and the weight is not
// zero. An id outside the slots is ignored.
void SkeletonAnimationMixer::SetCycleWeight(int id, float weight, float delay) {
    if (id < 0 || id >= static_cast<int>(m_slots.size())) return;
    SkeletonAnimationCycle*& slot = m_slots[static_cast<size_t>(id)];
    if (slot) {
        if (slot->m_nType != SkeletonAnimation::TYPE_CYCLE) return;
        // Copied out first because slot is a reference and may be cleared on the next line. With
        // the slot empty, a later non-zero weight starts a fresh cycle while the old one is still
        // fading.
        SkeletonAnimationCycle* cycle = slot;
        // The cycle stays in the cycle list and fades out from there.
        if (weight == 0.0f) slot = nullptr;
        cycle->Blend(weight, delay);
        return;
    }
    // The list is checked as well as the slots, since it may have changed size after Create.
    if (weight == 0.0f || !m_pAnimations || static_cast<size_t>(id) >= m_pAnimations->size()) return;
    SkeletonAnimation* animation = (*m_pAnimations)[static_cast<size_t>(id)];
    CoreSkeletonAnimation* core = animation ? animation->GetCoreAnimation() : nullptr;
    if (!core) return;
    SkeletonAnimationCycle* cycle = new (std::nothrow) SkeletonAnimationCycle();
    if (!cycle) return;
    if (!cycle->Create(core)) {
        delete cycle;
        return;
    }
    slot = cycle;
    m_cycles.push_back(cycle);
    cycle->Blend(weight, delay);
}

bool SkeletonAnimationMixer::AddAction(SkeletonAnimationAction* action) {
    if (!action) return false;
    // The mixer owns the action from here on and deletes it when it finishes or on Clear.
    m_actions.push_back(action);
    return true;
}

// Returns 0 while playing and -1 when playback stops. An early -1 leaves actions and cycles
// untouched for that call. The total time is read here but not advanced.
int SkeletonAnimationMixer::UpdateAnimations(float dt) {
    if (m_nLoopLimit != -1 && m_nLoopCount >= m_nLoopLimit) return -1;
    // The flag was set by the previous call, so the update that noticed the end time still played
    // in full.
    if (m_bEnd) {
        m_bEnd = 0;
        return -1;
    }
    // This is the duration computed at the end of the previous call. It is 0 on the first call and
    // while no synchronised cycle has weight, which holds the time at 0.
    if (m_fDuration == 0.0f) {
        m_fTime = 0.0f;
    } else {
        m_bRestart = 0;
        if (m_fEndTime > 0.0f && m_fEndTime <= m_fTime) m_bEnd = 1;
        float loopLength = m_fForcedDuration > 0.0f ? m_fForcedDuration : m_fDuration;
        // A total time of 7.5 with a loop length of 2 gives 3 finished loops and a time of 1.5.
        int loops = IntegerPart(m_fTotalTime / loopLength);
        m_fTime = std::fmod(m_fTotalTime, loopLength);
        if (loops > m_nLoopCount) {
            m_nLoopCount = loops;
            if (loops == m_nLoopLimit) {
                // Holds the end of the last loop instead of wrapping to its start: with length 2,
                // limit 3 and total time 6.1, the time becomes 2, not 0.1. The next call then
                // returns -1 at the top.
                m_fTime = loopLength;
            } else if (m_nLoopLimit == -1) {
                // Without a loop limit, a stop request waits for the end of the current loop and
                // is used up there.
                if (m_bStop) {
                    m_bStop = 0;
                    return -1;
                }
            } else if (m_nLoopLimit < loops) {
                // A long step jumped past the limit, so there is no final pose to hold.
                return -1;
            }
        }
    }

    // erase returns the next element, so the iterator moves forward only when the action stays.
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        SkeletonAnimationAction* action = *it;
        if (action->Update(dt)) {
            ++it;
            continue;
        }
        action->Destroy();
        delete action;
        it = m_actions.erase(it);
    }

    float weightSum = 0.0f, durationSum = 0.0f;
    for (auto it = m_cycles.begin(); it != m_cycles.end();) {
        SkeletonAnimationCycle* cycle = *it;
        if (!cycle->Update(dt)) {
            // Its slot was cleared when the fade-out began; make sure no slot
            // keeps the pointer.
            for (SkeletonAnimationCycle*& slot : m_slots)
                if (slot == cycle) slot = nullptr;
            cycle->Destroy();
            delete cycle;
            it = m_cycles.erase(it);
            continue;
        }
        if (cycle->m_nState == SkeletonAnimation::STATE_SYNC) {
            weightSum += cycle->m_fWeight;
            durationSum += cycle->m_fWeight * cycle->m_fDuration;
        }
        ++it;
    }
    // Mean duration weighted by cycle weight: 0.25 of a 1 s cycle and 0.75 of a 2 s cycle give
    // 1.75 s. Asynchronous cycles do not count, and no weight at all gives 0.
    m_fDuration = weightSum > 0.0f ? durationSum / weightSum : 0.0f;
    return 0;
}

int SkeletonAnimationMixer::UpdateSkeleton() {
    if (!m_pSkeleton) return -1;
    m_pSkeleton->ClearState();
    const std::vector<Bone*>& bones = m_pSkeleton->GetBones();
    const int boneCount = static_cast<int>(bones.size());
    if (boneCount == 0) return -1;

    Vector3 translation;
    Quaternion rotation;
    for (SkeletonAnimationAction* action : m_actions) {
        CoreSkeletonAnimation* core = action->GetCoreAnimation();
        if (!core) continue;
        for (CoreTrack* track : core->GetTracks()) {
            int id = track->GetBoneId();
            if (id < 0 || id >= boneCount) {
                PLog(0)->Output(kLogSinks, LOG_3D,
                                "SkeletonAnimationMixer::UpdateSkeleton() ERROR: actions m_coreBoneId");
                continue;
            }
            Bone* bone = bones[static_cast<size_t>(id)];
            if (!bone) {
                PLog(0)->Output(kLogSinks, LOG_3D, "SkeletonAnimationMixer::UpdateSkeleton() ERROR: pBone");
                continue;
            }
            track->GetState(action->m_fTime, translation, rotation);
            bone->BlendState(action->m_fWeight, translation, rotation);
        }
    }
    // Locking here gives actions priority: the cycles blended below share just the weight that the
    // actions left on each bone.
    m_pSkeleton->LockState();

    for (SkeletonAnimationCycle* cycle : m_cycles) {
        CoreSkeletonAnimation* core = cycle->GetCoreAnimation();
        if (!core) continue;
        float time;
        // Maps the common time to the same phase of each cycle so that they stay in step. At time
        // 0.7 of a 1.75 s mix, a 2 s cycle is sampled at 0.8 and a 1 s cycle at 0.4.
        if (cycle->m_nState == SkeletonAnimation::STATE_SYNC)
            time = m_fDuration == 0.0f ? 0.0f : core->GetDuration() * m_fTime / m_fDuration;
        else time = cycle->m_fTime;
        for (CoreTrack* track : core->GetTracks()) {
            int id = track->GetBoneId();
            if (id < 0 || id >= boneCount) return -1;
            Bone* bone = bones[static_cast<size_t>(id)];
            if (!bone) {
                PLog(0)->Output(kLogSinks, LOG_3D, "SkeletonAnimationMixer::UpdateSkeleton() ERROR: pBone");
                continue;
            }
            track->GetState(time, translation, rotation);
            bone->BlendState(cycle->m_fWeight, translation, rotation);
        }
    }
    // The cycles' stage must be locked before CalculateState, which overwrites the fields that
    // hold it.
    m_pSkeleton->LockState();
    m_pSkeleton->CalculateState();
    return 0;
}

// Gives the track used for frame conversion, or null when slot 0 is empty, as it is once its cycle
// has begun to fade out.
const CoreTrack* SkeletonAnimationMixer::FirstTrackOfSlot0() const {
    if (m_slots.empty() || !m_slots[0]) return nullptr;
    const CoreSkeletonAnimation* core = m_slots[0]->GetCoreAnimation();
    if (!core || core->GetTracks().empty()) return nullptr;
    return core->GetTracks().front();
}

float SkeletonAnimationMixer::FrameToTime(int frame) const {
    const CoreTrack* track = FirstTrackOfSlot0();
    if (!track || track->GetKeyframeCount() < 2 || m_fDuration == 0.0f) return 0.0f;
    // Treats keyframes as evenly spaced, so n of them span n - 1 intervals: with 31 keyframes over
    // 2 s, frame 15 is at 1 s. Fewer than two would leave no interval to divide by.
    return static_cast<float>(frame) / static_cast<float>(track->GetKeyframeCount() - 1) * m_fDuration;
}

int SkeletonAnimationMixer::TimeToFrame(float time) const {
    const CoreTrack* track = FirstTrackOfSlot0();
    if (!track || track->GetKeyframeCount() < 2 || m_fDuration == 0.0f) return 0;
    // The inverse of FrameToTime, truncated: 1.05 s in that example is 15.75, so frame 15. The
    // result is not limited to the track's keyframes.
    return IntegerPart(time / m_fDuration * static_cast<float>(track->GetKeyframeCount() - 1));
}

void SkeletonAnimationMixer::Clear() {
    for (SkeletonAnimationAction* action : m_actions) {
        action->Destroy();
        delete action;
    }
    m_actions.clear();
    for (SkeletonAnimationCycle* cycle : m_cycles) {
        cycle->Destroy();
        delete cycle;
    }
    m_cycles.clear();
    // With no slots left, SetCycleWeight ignores every id until Create sizes them again. The
    // skeleton pointer, loop counters and stop flags keep their values.
    m_slots.clear();
    m_fTime = m_fTotalTime = m_fDuration = 0.0f;
    m_nStartFrame = m_nStartValue = 0;
}

}  // namespace VokD3D
