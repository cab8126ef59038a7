/*
 * Drives an entity's skeletal animation through a mixer that is built anew for each animation
 * played. SetAnimation queues a request and decides how the playing animation gives way; Step then
 * moves the mixer on each update, poses and skins the entity, and calls UpdateWhenStop once the
 * mixer reports an end. TakeQueued and StartMixer bring in the next animation, a lead-in before
 * its main action. The mixer is shared with the effect controllers and reads the animations, so a
 * change of animation detaches the effects first, then deletes the mixer, and only then releases
 * the animation.
 */
#include "engine/controllers/kinds/SkeletonAnimationController.h"

#include <new>
#include <string>
#include <utility>

#include "engine/controllers/kinds/AnimationEffController.h"
#include "engine/controllers/kinds/AnimationEffectFile.h"
#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// An animation whose core is missing counts as 0 seconds long.
float DurationOf(const SkeletonAnimation* animation) {
    const CoreSkeletonAnimation* core = animation ? animation->GetCoreAnimation() : nullptr;
    return core ? core->GetDuration() : 0.0f;
}

// The file an animation plays: its core's name, or its own name while the
// file has not arrived.
std::string FileOf(const SkeletonAnimation* animation) {
    const CoreSkeletonAnimation* core = animation->GetCoreAnimation();
    return core && core->GetName() ? std::string(core->GetName()) : std::string(animation->m_strName.c_str());
}

bool Pending(const Skeleton* s) { return s && s->m_bPending; }
bool Pending(const SkeletonAnimation* a) { return a && a->m_bPending; }

}  // namespace

SkeletonAnimationController::SkeletonAnimationController(IControllerFactory* factory) : m_factory(factory) {
    m_currentEffects = CreateControllerAs<IAnimationEffController>(factory, CONTROLLER_ANIMATION_EFFECT);
    m_leadInEffects = CreateControllerAs<IAnimationEffController>(factory, CONTROLLER_ANIMATION_EFFECT);
    m_mainEffects = CreateControllerAs<IAnimationEffController>(factory, CONTROLLER_ANIMATION_EFFECT);
}

SkeletonAnimationController::~SkeletonAnimationController() {
    // The mixer reads the animations and the skeleton: it goes first.
    delete m_mixer;
    m_mixer = nullptr;
    if (m_scene) {
        m_scene->RemoveSkeleton(m_skeleton);
        m_scene->RemoveSkeletonAnimation(m_playing);
        m_scene->RemoveSkeletonAnimation(m_queuedLeadIn);
        m_scene->RemoveSkeletonAnimation(m_queuedMain);
    }
    // The controller owns these three. m_previousEffects only ever points at one of them and must
    // not be deleted as well.
    delete m_currentEffects;
    delete m_leadInEffects;
    delete m_mainEffects;
}

// The copy shares only the factory and is attached to the new owner. Skeleton, animations, queue
// and speeds are not carried over, so it plays nothing until it gets a request of its own.
IController* SkeletonAnimationController::Clone(IObject* owner) {
    if (!owner) return nullptr;
    auto* copy = new (std::nothrow) SkeletonAnimationController(m_factory);
    if (!copy) return nullptr;
    copy->SetControlObject(owner, nullptr);
    return copy;
}

void SkeletonAnimationController::SetControlObject(IObject* node, const char* file) {
    IController::SetControlObject(node, file);
    // A node that is not an Entity leaves m_entity null, and SetAnimation and Step then do nothing
    // with the mixer.
    m_entity = dynamic_cast<Entity*>(node);
    m_springParts = false;
    if (!m_entity) return;
    m_scene = m_entity->GetSceneManager();
    for (SubEntity* part : m_entity->GetParts()) {
        const SubMesh* sm = part ? part->GetSubMesh() : nullptr;
        if (sm && sm->m_geometry.springCount > 0) m_springParts = true;
    }
}

bool SkeletonAnimationController::SetCurrentEffect(int32_t leadInId, int32_t mainId) {
    if (leadInId > kMaxEffectId || mainId > kMaxEffectId) {
        m_leadInEffectId = m_mainEffectId = 0;
        return false;
    }
    m_leadInEffectId = leadInId;
    m_mainEffectId = mainId;
    return true;
}

void SkeletonAnimationController::ReleaseAnimation(SkeletonAnimation*& animation) {
    // The slot is emptied before the comparison. Otherwise the animation would be found in its own
    // slot and never be removed.
    SkeletonAnimation* gone = std::exchange(animation, nullptr);
    // A request may queue the very animation that plays or stays queued.
    if (!gone || gone == m_playing || gone == m_queuedLeadIn || gone == m_queuedMain) return;
    if (m_scene) m_scene->RemoveSkeletonAnimation(gone);
}

// Used where the playing animation must not finish. The mixer goes before the animation it reads,
// and the effects let go of the mixer before it is deleted.
void SkeletonAnimationController::CutPlaying() {
    if (m_currentEffects) m_currentEffects->SetMixer(nullptr);
    delete m_mixer;
    m_mixer = nullptr;
    m_animations.clear();
    ReleaseAnimation(m_playing);
    if (m_currentEffects) m_currentEffects->ClearCreated();
}

// The lead-in goes first and plays once from frame 0; the main action stays queued behind it with
// its own loop count, start frame and speed. The caller must have released m_playing, since it is
// overwritten here.
bool SkeletonAnimationController::TakeQueued() {
    IAnimationEffController** slot;
    if (m_queuedLeadIn) {
        m_playing = std::exchange(m_queuedLeadIn, nullptr);
        m_loopCount = 1;
        m_startFrame = 0;
        m_speed = m_leadInSpeed;
        slot = &m_leadInEffects;
    } else if (m_queuedMain) {
        m_playing = std::exchange(m_queuedMain, nullptr);
        m_loopCount = m_mainLoopCount;
        m_startFrame = m_mainStartFrame;
        m_speed = m_mainSpeed;
        slot = &m_mainEffects;
    } else {
        return false;
    }
    // The three effect controllers only change roles.
    m_previousEffects = m_currentEffects;
    // The effects prepared for the queued action become the current ones, and the old current
    // controller takes their slot, where the next request can set it up again.
    std::swap(m_currentEffects, *slot);
    return true;
}

// Needs m_playing, m_loopCount and m_startFrame as TakeQueued left them. On failure m_mixer stays
// null, and the methods that need a mixer return early.
bool SkeletonAnimationController::StartMixer() {
    // The effects read the mixer's time: they never keep a deleted one.
    for (IAnimationEffController* e : {m_currentEffects, m_leadInEffects, m_mainEffects})
        if (e) e->SetMixer(nullptr);
    delete m_mixer;
    m_mixer = nullptr;
    m_animations.assign(1, m_playing);
    auto* mixer = new (std::nothrow) SkeletonAnimationMixer;
    if (!mixer) return false;
    if (!mixer->Create(m_skeleton, &m_animations)) {
        // Without a skeleton there is nothing to pose.
        delete mixer;
        PLog(0)->Output(kLogSinks, LOG_3D, "SkeletonAnimationController: no skeleton for animation %s",
                        m_playing ? m_playing->m_strName.c_str() : "");
        return false;
    }
    m_mixer = mixer;
    m_hold = false;
    // When the effects define ranges, their duration replaces the animation's own length.
    // SetAnimation lifts this again when the animation has to finish.
    if (m_currentEffects && m_currentEffects->HasRanges())
        m_mixer->m_fForcedDuration = m_currentEffects->GetRangeDuration();
    m_mixer->SetLoopLimit(m_loopCount);
    m_mixer->m_nStartFrame = m_startFrame;
    m_mixer->SetCycleWeight(0, 1.0f, 0.0f);
    if (m_currentEffects) m_currentEffects->SetMixer(m_mixer);
    return true;
}

// Only a speed of exactly 0 holds. The refresh flag lets Step produce one pose before it stands
// still; without it the new animation would not show.
void SkeletonAnimationController::HoldOnZeroSpeed() {
    if (m_speed != 0.0f) return;
    const SkeletonAnimation* named = m_queuedLeadIn ? m_queuedLeadIn : m_queuedMain ? m_queuedMain : m_playing;
    if (named) PLog(0)->Output(kLogSinks, LOG_3D, "动作路径[%s]播放速度为:0", named->m_strName.c_str());
    m_hold = true;
    m_refreshOnce = true;
}

void SkeletonAnimationController::SetAnimation(Skeleton* skeleton, SkeletonAnimation* leadIn, float leadInSpeed,
                                               float transition, SkeletonAnimation* main, float mainSpeed,
                                               int32_t loopCount, int32_t startFrame) {
    if (!m_entity || !main) {
        m_hold = true;
        return;
    }
    if (transition < 0.0f && transition != -1.0f) {
        // A negative time would give a negative speed.
        PLog(0)->Output(kLogSinks, LOG_3D, "SkeletonAnimationController: transition %g taken as -1", transition);
        transition = -1.0f;
    }
    // Compares files and not pointers, because two animation objects may play the same file. Such
    // a repeat is turned away before anything is stored, so the queue stays as it was.
    if (!leadIn && m_playing && transition == -1.0f && FileOf(main) == FileOf(m_playing) &&
        mainSpeed == m_mainSpeed && loopCount == m_mainLoopCount) {
        m_hold = true;
        return;
    }
    // In web mode files may still be on their way. The request is refused before it touches the
    // stored state, and has to be made again later.
    if (m_scene && m_scene->IsWebMode() && (Pending(skeleton) || Pending(main) || Pending(leadIn))) {
        m_hold = true;
        return;
    }

    // A request without a skeleton keeps the present one, which may have come from BindSkeleton.
    if (skeleton) m_skeleton = skeleton;
    m_leadInSpeed = leadInSpeed;
    m_mainSpeed = mainSpeed;
    m_mainLoopCount = loopCount;
    m_mainStartFrame = startFrame;
    // The new animations are stored before the old ones are released, so ReleaseAnimation sees one
    // that is queued again and keeps it.
    SkeletonAnimation* oldLeadIn = std::exchange(m_queuedLeadIn, leadIn);
    SkeletonAnimation* oldMain = std::exchange(m_queuedMain, main);
    ReleaseAnimation(oldLeadIn);
    ReleaseAnimation(oldMain);
    // Has to run before TakeQueued, which swaps the prepared effects in. It sets up only the
    // lead-in and main slots, so the effects of the playing animation carry on.
    CreateEffController(leadIn, leadInSpeed, transition, main, mainSpeed, loopCount);

    if (m_playing) {
        if (transition == 0.0f) {
            CutPlaying();
        } else if (transition == -1.0f) {
            if (!m_mixer) {
            } else if (m_hold) {
                // A held animation is not advanced by Step and would never reach its end, so it is
                // cut instead of being asked to stop.
                CutPlaying();
                m_hold = false;
            } else if (m_currentEffects && m_currentEffects->HasRanges()) {
                float end = 0.0f;
                int link = -1;
                // The link is kept for UpdateWhenStop, which plays the linked range before it
                // serves the queue.
                if (m_currentEffects->GetRangeAt(m_mixer->m_fTime, end, link)) m_pendingLink = link;
                m_mixer->m_fForcedDuration = -1.0f;
                // At time 1.2 in a range ending at 2.0 the animation plays on to 2.0. If no range
                // holds the current time, end is still 0 and the animation is cut.
                if (end > m_mixer->m_fTime) {
                    m_mixer->m_fEndTime = end;
                    m_mixer->m_bStop = 1;
                } else {
                    CutPlaying();
                }
            } else {
                m_mixer->m_bStop = 1;
            }
        } else {
            // Divides the whole duration, not the rest of it: 3 seconds with a transition of 0.5
            // give a speed of 6. This speed lasts until TakeQueued sets that of the next
            // animation.
            m_speed = DurationOf(m_playing) / transition;
            if (!m_mixer) {
            } else if (m_hold) {
                CutPlaying();
            } else {
                m_mixer->m_bStop = 1;
            }
        }
    }

    bool took = false;
    if (!m_playing) {
        if (m_currentEffects) m_currentEffects->ClearCreated();
        took = TakeQueued();
    }
    // Without a mixer there is nothing to hold or to step. If the old animation is still
    // finishing, took is false and its mixer carries on.
    if (took && !StartMixer()) return;
    // After the new mixer, which starts unheld: a speed of 0 holds the pose.
    HoldOnZeroSpeed();
    // An animation left to finish its range or cycle plays on from where it
    // is: restarting its clock would send it back to its start frame.
    const bool finishing = !took && m_playing && transition == -1.0f;
    Step(0.0f, !finishing);
}

void SkeletonAnimationController::UpdateWhenStop() {
    if (!m_mixer) return;
    float start = 0.0f, end = 0.0f;
    // A link of 0 or below counts as none. The link is cleared once used, so the next end falls
    // through to the queue.
    if (m_pendingLink > 0 && m_mixer->m_bStop && m_currentEffects && m_currentEffects->HasRanges() &&
        m_currentEffects->GetRange(m_pendingLink, start, end)) {
        m_mixer->m_fTime = start;
        m_mixer->m_bRestart = 1;
        m_mixer->m_fEndTime = end;
        m_mixer->SetLoopLimit(1);
        m_pendingLink = -1;
        m_mixer->m_bStop = 0;
        return;
    }
    // Removes the stop time of a finished range, which GetElapsedTime would otherwise go on
    // counting towards.
    m_mixer->m_fEndTime = -1.0f;
    // With nothing queued the mixer and the animation stay in place. One more pose is asked for
    // and then held.
    if (!m_queuedLeadIn && !m_queuedMain) {
        m_refreshOnce = true;
        m_hold = true;
        return;
    }
    // The mixer holds the playing animation: it goes before the animation.
    if (m_currentEffects) m_currentEffects->SetMixer(nullptr);
    delete m_mixer;
    m_mixer = nullptr;
    m_animations.clear();
    ReleaseAnimation(m_playing);
    if (m_currentEffects) m_currentEffects->ClearCreated();
    // One of the two queue slots is filled at this point, so this call always takes something.
    TakeQueued();
    if (!StartMixer()) return;
    HoldOnZeroSpeed();
    // Step may find the new animation ended as well and come back here. Each such round uses up a
    // queued animation, so the nesting stops at the latest when both slots are empty.
    Step(0.0f, true);
}

void SkeletonAnimationController::SetAnimationTime(float time, float speed, int32_t loopCount) {
    m_speed = speed;
    HoldOnZeroSpeed();
    if (!m_mixer) return;
    m_mixer->SetLoopLimit(loopCount);
    m_mixer->SetCycleWeight(0, 1.0f, 0.0f);
    // Where there is an effect controller its reference time replaces the time passed in. Step
    // multiplies the value by m_speed.
    Step(m_currentEffects ? m_currentEffects->GetReferenceTime() : time, false);
}

// Speed and loop count are stored before the checks, so they change even when the answer is false.
// m_mainSpeed and m_mainLoopCount stay as requested, and SetAnimation goes on comparing with
// those.
bool SkeletonAnimationController::AdjustPlaying(float speed, int32_t loopCount) {
    m_speed = speed;
    m_loopCount = loopCount;
    if (!m_mixer || !m_playing) return false;
    m_mixer->SetLoopLimit(loopCount);
    if (!m_currentEffects) return false;
    m_currentEffects->SetSpeed(speed, m_mixer->m_fDuration, loopCount);
    return true;
}

float SkeletonAnimationController::GetRemaindTime() const {
    if (!m_mixer || !m_playing) return -1.0f;
    const float now = m_mixer->m_fTime;
    if (!m_currentEffects || !m_currentEffects->HasRanges()) return now;
    return now - m_currentEffects->GetRangeStart(now);
}

float SkeletonAnimationController::GetElapsedTime() const {
    if (!m_mixer || !m_playing) return -1.0f;
    // An animation told to finish its range stops at the range's end: 3 seconds long, at time 1.2
    // with a stop time of 2.0, it has 0.8 left and not 1.8.
    const float stop = m_mixer->m_fEndTime > 0.0f ? m_mixer->m_fEndTime : DurationOf(m_playing);
    return stop - m_mixer->m_fTime;
}

void SkeletonAnimationController::UnloadSkeletonAnimation() {
    // The mixer's cycles point at the cores being given back.
    if (m_mixer) m_mixer->Clear();
    for (SkeletonAnimation* a : {m_playing, m_queuedLeadIn, m_queuedMain})
        if (a) a->Destroy();
}

void SkeletonAnimationController::PreUpdate(float dt) { Step(dt, false); }

void SkeletonAnimationController::CreateEffController(SkeletonAnimation* leadIn, float leadInSpeed, float transition,
                                                      SkeletonAnimation* main, float mainSpeed, int32_t loopCount) {
    (void)transition;
    // An effect setting of 0 leaves the effect controllers as they are.
    if (!m_entity || !m_scene || m_scene->GetEffectSetting() == 0) return;
    auto prepare = [this](IAnimationEffController* target, SkeletonAnimation* animation, int32_t id, float speed,
                          int32_t loops) {
        auto* effects = dynamic_cast<AnimationEffController*>(target);
        const CoreSkeletonAnimation* core = animation ? animation->GetCoreAnimation() : nullptr;
        if (!effects || !core || !core->GetName()) return;
        std::string path = core->GetName();
        // Drops the last four characters, the dot and a three-letter extension: "walk.abc" becomes
        // "walk". A name shorter than five characters is left whole, so the path never becomes
        // empty this way.
        if (path.size() >= 5) path.resize(path.size() - 4);
        char name[kEffectFileNameSize];
        if (!MakeEffectFileName(name, path.c_str(), id)) {
            PLog(0)->Output(kLogSinks, LOG_3D, "effect file name of %s with id %d does not fit", core->GetName(), id);
            return;
        }
        effects->Setup(name, core->GetDuration(), speed, loops, m_entity);
        effects->Reset();
    };
    // The single loop matches the loop count of 1 that TakeQueued gives a lead-in.
    prepare(m_leadInEffects, leadIn, m_leadInEffectId, leadInSpeed, 1);
    prepare(m_mainEffects, main, m_mainEffectId, mainSpeed, loopCount);
}

void SkeletonAnimationController::GetEffeTextureResFile(char (*rows)[260], int& count, int capacity) const {
    for (IAnimationEffController* e : {m_currentEffects, m_leadInEffects, m_mainEffects})
        if (auto* effects = dynamic_cast<AnimationEffController*>(e)) effects->AppendResFiles(rows, count, capacity);
}

String SkeletonAnimationController::GetSkeletonFile() const {
    const CoreSkeleton* core = m_skeleton ? m_skeleton->GetCoreSkeleton() : nullptr;
    return core && core->GetName() ? String(core->GetName()) : String();
}

String SkeletonAnimationController::GetPlayingFile() const {
    const CoreSkeletonAnimation* core = m_playing ? m_playing->GetCoreAnimation() : nullptr;
    return core && core->GetName() ? String(core->GetName()) : String();
}

// Sets the mixer's total time from the scene clock, then advances it by dt at the current speed. A
// restart makes the present moment the new start, so the elapsed time is 0.
void SkeletonAnimationController::Step(float dt, bool restart) {
    // For a fully transparent entity nothing is posed or skinned. Elapsed time is measured from
    // the stored start, so time spent hidden still counts later.
    if (!m_entity || !m_scene || m_entity->GetTransparency() == 0.0f) return;
    // Elapsed time in whole milliseconds first: a float of the clock loses
    // the milliseconds after some hours. Only the controller's own restarts
    // move the start: the host hands a dt of 0 to two frames within one
    // millisecond.
    const int32_t now = m_scene->GetSceneClock();
    float elapsed = 0.0f;
    if (restart) {
        m_entity->m_animationStart = now;
    } else {
        // Subtracting as unsigned keeps the difference right when the clock wraps: from 2147483647
        // to -2147483647 it gives 2 ms, where a signed subtraction would overflow.
        const auto ms = static_cast<int32_t>(static_cast<uint32_t>(now) -
                                             static_cast<uint32_t>(m_entity->m_animationStart));
        elapsed = static_cast<float>(ms) / 1000.0f;
    }
    if (!m_mixer) return;
    // At speed 2, 1500 ms after the start, the total is the start frame's time plus 3 seconds.
    m_mixer->SetTotalTime(m_mixer->FrameToTime(m_startFrame) + m_speed * elapsed);

    // A hold does not apply while the mixer is stopping, so an animation asked to finish can still
    // reach its end and let the queue move on.
    if (m_hold && !m_mixer->m_bStop) {
        if (m_refreshOnce) {
            m_mixer->UpdateAnimations(m_mixer->m_fDuration);
            m_mixer->UpdateSkeleton();
            updatePhysique();
            m_refreshOnce = false;
        }
        return;
    }
    // An end reported by UpdateAnimations skips UpdateSkeleton. In both cases UpdateWhenStop
    // chooses what follows, and may already step the next animation within this call.
    if (m_mixer->UpdateAnimations(m_speed * dt) == -1 || m_mixer->UpdateSkeleton() != 0) {
        UpdateWhenStop();
        return;
    }
    updatePhysique();
    // Comes after the skinning, because the springs swing after the new pose. They get the scaled
    // time and so keep pace with the animation.
    if (m_springParts) updateSpring(m_speed * dt);
    m_hold = false;
    // The effects get the unscaled dt, as they were given the speed separately in Setup or
    // SetSpeed.
    if (m_currentEffects) m_currentEffects->PreUpdate(dt);
}

}  // namespace VokD3D

namespace VokD3D {

// Null is refused first, since it would otherwise match any empty slot.
bool SkeletonAnimationController::Keeps(const void* object) const {
    return object && (object == m_skeleton || object == m_playing || object == m_queuedLeadIn || object == m_queuedMain);
}

// The total is the keyframe count of the first track alone. On false neither output is written,
// and without a mixer the current frame is 0.
bool SkeletonAnimationController::GetFrameData(int32_t& current, int32_t& total) const {
    const CoreSkeletonAnimation* core = m_playing ? m_playing->GetCoreAnimation() : nullptr;
    if (!core || core->GetTracks().empty() || !core->GetTracks().front()) return false;
    total = core->GetTracks().front()->GetKeyframeCount();
    current = m_mixer ? m_mixer->TimeToFrame(m_mixer->m_fTime) : 0;
    return true;
}

}  // namespace VokD3D
