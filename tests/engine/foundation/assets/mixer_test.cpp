// Animation instances and the mixer: cycles and their fades, the loop clock,
// actions, posing a skeleton and the frame conversions.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/SkeletonFixtures.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::ExpectVec;
using voktest::LogCapture;
using voktest::StockResourceManager;
using voktest::TempDir;

namespace {

// One key of a test track: a time in seconds and a position along x. AddAnimation turns it into
// the translation (x, 0, 0) with an identity rotation, so an expected pose comes down to a single
// number per bone.
struct Key {
    float time, x;
};
struct Track {
    int bone;
    std::vector<Key> keys;
};

// A skeleton of root bones at rest at the origin, and animations built in
// memory whose tracks move bones along x.
class MixerTest : public ::testing::Test {
protected:
    // Bones are added in order and AddBone must return the same index, because tracks and tests
    // address bones by it. The core skeleton's state is calculated before the skeleton is made
    // from it, so the rest pose is ready by then.
    explicit MixerTest(int bones = 30) : coreSkeleton(nullptr, "", "mixer.csf") {
        for (int i = 0; i < bones; ++i) {
            auto* b = new CoreBone;
            b->m_pCoreSkeleton = &coreSkeleton;
            EXPECT_EQ(i, coreSkeleton.AddBone(b));
        }
        coreSkeleton.CalculateState();
        skeleton = std::make_unique<Skeleton>(nullptr, "s", &coreSkeleton);
    }
    ~MixerTest() override {
        // The mixer is cleared first, because its cycles and actions were made from the animations
        // in the set. The instances go next, while the cores they point to still exist: members
        // are destroyed only after this body. A null entry in the set is harmless to delete.
        mixer.Clear();
        for (SkeletonAnimation* a : set) delete a;
    }

    // Adds an animation to the set; its id is its index.
    int AddAnimation(float duration, const std::vector<Track>& tracks) {
        auto core = std::make_unique<CoreSkeletonAnimation>(nullptr, "", "mem.caf");
        core->SetDuration(duration);
        for (const Track& t : tracks) {
            CoreTrack* track = core->NewTrack();
            track->m_nBoneId = t.bone;  // bad ids on purpose in some tests
            for (const Key& k : t.keys) {
                CoreKeyframe* key = core->NewKeyframe();
                key->m_fTime = k.time;
                key->m_translation = Vector3(k.x, 0, 0);
                key->m_rotation = Quaternion(0, 0, 0, 1);
                EXPECT_TRUE(track->AddKeyframe(key));
            }
            core->AddTrack(track);
        }
        set.push_back(new SkeletonAnimation(nullptr, "a", core.get()));
        cores.push_back(std::move(core));
        return static_cast<int>(set.size()) - 1;
    }

    // x runs 0 -> 10·duration over the animation on the given bone.
    int Ramp(float duration, int bone) { return AddAnimation(duration, {{bone, {{0, 0}, {duration, 10 * duration}}}}); }

    // A failed assertion leaves only this helper. The test goes on with an unbound mixer, and its
    // later checks will fail too.
    void Bind() { ASSERT_TRUE(mixer.Create(skeleton.get(), &set)); }
    float X(int bone) const { return skeleton->GetBone(bone)->m_absTranslation.x; }

    // The skeleton is made from coreSkeleton, so the latter is declared first and destroyed last.
    // The mixer comes at the end because it uses the skeleton and the set, and so it is destroyed
    // before them.
    CoreSkeleton coreSkeleton;
    std::unique_ptr<Skeleton> skeleton;
    std::vector<std::unique_ptr<CoreSkeletonAnimation>> cores;
    std::vector<SkeletonAnimation*> set;
    SkeletonAnimationMixer mixer;
};

// ---- set-up ---------------------------------------------------------------------------

TEST_F(MixerTest, CreateBindsOneEmptySlotPerAnimation) {
    EXPECT_EQ(-1, mixer.UpdateSkeleton());
    EXPECT_FALSE(mixer.Create(nullptr, &set));
    EXPECT_FALSE(mixer.Create(skeleton.get(), nullptr));
    Ramp(1, 0);
    Ramp(2, 1);
    // The clock is moved to 5 before binding so that the reset to 0 below can be seen.
    mixer.SetTotalTime(5);
    Bind();
    EXPECT_EQ(2u, mixer.GetSlots().size());
    EXPECT_EQ(nullptr, mixer.GetSlots()[0]);
    EXPECT_EQ(0.0f, mixer.GetTotalTime());
    EXPECT_EQ(-1.0f, mixer.m_fEndTime);
    EXPECT_EQ(-1, mixer.GetLoopLimit());
    // Ids outside the set are ignored.
    mixer.SetCycleWeight(-1, 1, 0);
    mixer.SetCycleWeight(2, 1, 0);
    EXPECT_TRUE(mixer.GetCycles().empty());
}

TEST_F(MixerTest, AnimationWithoutCoreStartsNoCycle) {
    // Neither an instance whose core is still null nor a null entry in the set may start a cycle,
    // although both ids are within range and binding accepts them.
    set.push_back(new SkeletonAnimation(nullptr, "pending", nullptr));
    set.push_back(nullptr);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    mixer.SetCycleWeight(1, 1, 0);
    EXPECT_TRUE(mixer.GetCycles().empty());
}

// ---- cycles -----------------------------------------------------------------------------

TEST_F(MixerTest, CycleFadesTowardsItsTarget) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1.0f, 0.5f);
    ASSERT_EQ(1u, mixer.GetCycles().size());
    SkeletonAnimationCycle* cycle = mixer.GetSlots()[0];
    ASSERT_NE(nullptr, cycle);
    EXPECT_EQ(SkeletonAnimation::TYPE_CYCLE, cycle->m_nType);
    EXPECT_EQ(SkeletonAnimation::STATE_SYNC, cycle->m_nState);
    EXPECT_FLOAT_EQ(1.0f, cycle->m_fDuration);
    // The weight moves evenly towards its target over the delay: 0.25 s of 0.5 s gives 0.5, and
    // another 0.25 s reaches 1.0 and uses up the delay.
    EXPECT_EQ(0, mixer.UpdateAnimations(0.25f));
    EXPECT_FLOAT_EQ(0.5f, cycle->m_fWeight);
    EXPECT_EQ(0, mixer.UpdateAnimations(0.25f));
    EXPECT_FLOAT_EQ(1.0f, cycle->m_fWeight);
    EXPECT_FLOAT_EQ(0.0f, cycle->m_fDelay);
    // Re-targeting the occupied slot keeps the same cycle.
    mixer.SetCycleWeight(0, 0.5f, 0.0f);
    EXPECT_EQ(cycle, mixer.GetSlots()[0]);
    ASSERT_EQ(0, mixer.UpdateAnimations(0.0f));
    EXPECT_FLOAT_EQ(0.5f, cycle->m_fWeight);
}

TEST_F(MixerTest, ZeroWeightEmptiesTheSlotAndTheCycleFadesOut) {
    Ramp(1, 0);
    Bind();
    // Fading out an empty slot must not create a cycle merely to remove it again.
    mixer.SetCycleWeight(0, 0.0f, 0.3f);
    EXPECT_TRUE(mixer.GetCycles().empty());
    mixer.SetCycleWeight(0, 1.0f, 0.0f);
    ASSERT_EQ(0, mixer.UpdateAnimations(0.0f));
    mixer.SetCycleWeight(0, 0.0f, 0.3f);
    // The slot is freed at once, while the cycle stays in the list until its fade is over. The
    // list can therefore hold more cycles than there are filled slots.
    EXPECT_EQ(nullptr, mixer.GetSlots()[0]);
    ASSERT_EQ(1u, mixer.GetCycles().size());
    // A new cycle of the same animation may start while the old one fades.
    mixer.SetCycleWeight(0, 1.0f, 0.0f);
    EXPECT_EQ(2u, mixer.GetCycles().size());
    SkeletonAnimationCycle* fading = mixer.GetCycles().front();
    ASSERT_EQ(0, mixer.UpdateAnimations(0.15f));
    // Half of the 0.3 s fade has passed, so half of the weight is left. The next step brings it to
    // zero and the update removes the cycle, after which this pointer must not be used.
    EXPECT_FLOAT_EQ(0.5f, fading->m_fWeight);
    EXPECT_EQ(2u, mixer.GetCycles().size());
    ASSERT_EQ(0, mixer.UpdateAnimations(0.15f));
    ASSERT_EQ(1u, mixer.GetCycles().size());
    EXPECT_EQ(mixer.GetSlots()[0], mixer.GetCycles().front());
}

TEST_F(MixerTest, SyncCyclesShareTheWeightedMeanDuration) {
    Ramp(1, 0);
    Ramp(2, 1);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    mixer.SetCycleWeight(1, 1, 0);
    // The common duration is worked out during an update, so one with no time passed is needed
    // before the clock is moved. Equal weights give (1 x 1 + 1 x 2) / 2 = 1.5.
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_FLOAT_EQ(1.5f, mixer.m_fDuration);
    mixer.SetTotalTime(0.75f);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_FLOAT_EQ(0.75f, mixer.m_fTime);
    // The common time is stretched to each animation's own length: 0.75 of 1.5 s is half way, so
    // the cycles are read at 0.5 s and 1.0 s. The tracks rise by 10 a second, which gives 5 and
    // 10.
    ASSERT_EQ(0, mixer.UpdateSkeleton());
    // Both at their midpoint: 0.5 s of 1 s and 1.0 s of 2 s.
    EXPECT_FLOAT_EQ(5.0f, X(0));
    EXPECT_FLOAT_EQ(10.0f, X(1));
    // Weights 3 and 1: (3·1 + 1·2) / 4.
    mixer.SetCycleWeight(0, 3, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_FLOAT_EQ(1.25f, mixer.m_fDuration);
}

TEST_F(MixerTest, AsyncCycleRunsOnItsOwnClock) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    SkeletonAnimationCycle* cycle = mixer.GetSlots()[0];
    cycle->SetAsync(true);
    cycle->m_fTimeFactor = 2.0f;
    // The cycle's own clock advances by the step times its factor: 0.25 x 2 = 0.5. The second step
    // adds 0.75 to make 1.25, which wraps at the duration of 1 to 0.25.
    ASSERT_EQ(0, mixer.UpdateAnimations(0.25f));
    EXPECT_FLOAT_EQ(0.5f, cycle->m_fTime);
    // Async cycles do not count towards the mixer's duration.
    EXPECT_EQ(0.0f, mixer.m_fDuration);
    ASSERT_EQ(0, mixer.UpdateAnimations(0.375f));
    EXPECT_FLOAT_EQ(0.25f, cycle->m_fTime);
    ASSERT_EQ(0, mixer.UpdateSkeleton());
    EXPECT_FLOAT_EQ(2.5f, X(0));
}

// ---- the loop clock --------------------------------------------------------------------

TEST_F(MixerTest, LoopLimitEndsTheAnimation) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    mixer.SetLoopLimit(2);
    // SetTotalTime places the clock directly, and the update with a step of 0 then divides it into
    // loops: 1.5 s over a loop of 1 s is one full loop and 0.5 s of the next.
    mixer.SetTotalTime(1.5f);
    EXPECT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_FLOAT_EQ(0.5f, mixer.m_fTime);
    EXPECT_EQ(1, mixer.m_nLoopCount);
    mixer.SetTotalTime(2.2f);
    // The update that reaches the limit still returns 0, and the time is held at the loop's end
    // instead of wrapping to 0.2. The caller can so show the final pose once before the following
    // updates return -1.
    EXPECT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_EQ(2, mixer.m_nLoopCount);
    EXPECT_FLOAT_EQ(1.0f, mixer.m_fTime);
    // The last pose is the end of the loop.
    ASSERT_EQ(0, mixer.UpdateSkeleton());
    EXPECT_FLOAT_EQ(10.0f, X(0));
    EXPECT_EQ(-1, mixer.UpdateAnimations(0));
    EXPECT_EQ(-1, mixer.UpdateAnimations(0));
}

TEST_F(MixerTest, SkippingPastTheLoopLimitEndsAtOnce) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    mixer.SetLoopLimit(2);
    mixer.SetTotalTime(3.5f);
    // 3.5 s means three full loops, already past the limit of 2. There is then no final pose at
    // the loop's end, and this very update returns -1.
    EXPECT_EQ(-1, mixer.UpdateAnimations(0));
    EXPECT_EQ(3, mixer.m_nLoopCount);
}

TEST_F(MixerTest, ForcedDurationIsTheLoopLength) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    // The forced length replaces the animation's own 1 s when loops are counted: 0.9 s holds two
    // loops of 0.4 s, with 0.1 s left over. With the 1 s length no loop would be complete.
    mixer.m_fForcedDuration = 0.4f;
    mixer.SetTotalTime(0.9f);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_EQ(2, mixer.m_nLoopCount);
    EXPECT_NEAR(0.1f, mixer.m_fTime, 1e-6f);
}

TEST_F(MixerTest, EndTimeEndsAtTheFollowingUpdate) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    mixer.SetTotalTime(0.9f);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    mixer.m_fEndTime = 0.8f;
    mixer.SetTotalTime(0.95f);
    // The update that finds the time past the end raises the flag but still returns 0, with the
    // time left at 0.95, so this pose can be shown. The next update returns -1 and clears the flag
    // again.
    EXPECT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_EQ(1, mixer.m_bEnd);
    EXPECT_FLOAT_EQ(0.95f, mixer.m_fTime);
    EXPECT_EQ(-1, mixer.UpdateAnimations(0));
    EXPECT_EQ(0, mixer.m_bEnd);
}

TEST_F(MixerTest, StopFlagEndsAnEndlessRunAtTheNextLoop) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    mixer.m_bStop = 1;
    mixer.SetTotalTime(0.5f);
    // At 0.5 s the first loop is still running, so the flag has no effect yet. At 1.2 s the loop
    // boundary has been crossed, and the update ends the run and clears the flag.
    EXPECT_EQ(0, mixer.UpdateAnimations(0));
    mixer.SetTotalTime(1.2f);
    EXPECT_EQ(-1, mixer.UpdateAnimations(0));
    EXPECT_EQ(0, mixer.m_bStop);
    // Without the flag an endless run keeps looping.
    mixer.SetTotalTime(5.5f);
    EXPECT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_EQ(5, mixer.m_nLoopCount);
}

TEST_F(MixerTest, HugeRunningTimeStaysDefined) {
    Ramp(1, 0);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    // 1e30 / 1e-30 is far above what a float can hold, and converting such a value to int is
    // undefined in C++. The loop count must stop at INT_MAX, and without a loop limit the run
    // still goes on.
    mixer.m_fForcedDuration = 1e-30f;
    mixer.SetTotalTime(1e30f);
    EXPECT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_EQ(INT_MAX, mixer.m_nLoopCount);
}

// ---- actions ------------------------------------------------------------------------------

TEST_F(MixerTest, ActionFadesInPlaysAndFadesOut) {
    int id = Ramp(1, 0);
    Bind();
    auto* action = new SkeletonAnimationAction();
    ASSERT_TRUE(action->Create(set[static_cast<size_t>(id)]->GetCoreAnimation()));
    action->m_fDelayIn = 0.2f;
    action->m_fDelayOut = 0.3f;
    ASSERT_TRUE(mixer.AddAction(action));
    EXPECT_FALSE(mixer.AddAction(nullptr));
    // The times add up to 0.1, 0.5 and 0.85 s. The first is half of the 0.2 s fade-in, the second
    // lies in the full stretch, and the third leaves 0.15 s of the 1 s animation, half of the 0.3
    // s fade-out.
    const struct {
        float dt, weight;
        int state;
    } steps[] = {{0.1f, 0.5f, 3}, {0.4f, 1.0f, 4}, {0.35f, 0.5f, 5}};
    for (const auto& s : steps) {
        ASSERT_EQ(0, mixer.UpdateAnimations(s.dt));
        ASSERT_EQ(1u, mixer.GetActions().size());
        EXPECT_NEAR(s.weight, action->m_fWeight, 1e-5f);
        EXPECT_EQ(s.state, action->m_nState);
    }
    // This brings the time to 1.05 s, past the animation's end. The update removes the action from
    // the list, so the pointer must not be used afterwards.
    ASSERT_EQ(0, mixer.UpdateAnimations(0.2f));
    EXPECT_TRUE(mixer.GetActions().empty());
}

TEST_F(MixerTest, ActionsComeFirstAndCyclesFillTheRest) {
    // A single key holds bones 0 and 1 at 4 throughout, while the ramp on bone 0 stands at 5 half
    // way. The two values differ, so the blend shows how much each one gave.
    int id = AddAnimation(1, {{0, {{0, 4}}}, {1, {{0, 4}}}});
    Ramp(1, 0);
    Ramp(1, 1);
    Bind();
    mixer.SetCycleWeight(1, 1, 0);
    mixer.SetCycleWeight(2, 1, 0);
    auto* action = new SkeletonAnimationAction(nullptr, "act", set[static_cast<size_t>(id)]->GetCoreAnimation());
    action->m_nState = SkeletonAnimation::STATE_PLAYING;
    action->m_fDelayOut = 0.5f;
    mixer.AddAction(action);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    mixer.SetTotalTime(0.5f);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    // The weight is written by hand after the update and just before the pose, so UpdateSkeleton
    // blends with exactly this value and not with one from a fade.
    action->m_fWeight = 1.0f;
    ASSERT_EQ(0, mixer.UpdateSkeleton());
    // A full action leaves the cycles nothing.
    EXPECT_FLOAT_EQ(4.0f, X(0));
    action->m_fWeight = 0.25f;
    ASSERT_EQ(0, mixer.UpdateSkeleton());
    // A quarter action: the cycle (at 5) fills the other three quarters.
    EXPECT_FLOAT_EQ(4.0f + (5.0f - 4.0f) * 0.75f, X(0));
    // Bones no animation reaches keep their rest pose.
    EXPECT_FLOAT_EQ(0.0f, X(7));
    EXPECT_FLOAT_EQ(0.0f, skeleton->GetBone(7)->m_fAccumulatedWeight);
}

// ---- posing with bad bone ids -----------------------------------------------------------

TEST_F(MixerTest, CycleTrackOutsideTheSkeletonStopsThePose) {
    // Bone 99 does not exist in a skeleton of 30 bones. The valid track comes first, so the test
    // can see how far the pose got before it stopped.
    AddAnimation(1, {{0, {{0, 3}}}, {99, {{0, 3}}}});
    Bind();
    mixer.SetCycleWeight(0, 0.5f, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    // A marker away from the rest pose. Had the skeleton been calculated after the failure, bone 5
    // would have gone back to 0.
    skeleton->GetBone(5)->m_absTranslation = Vector3(-7, -7, -7);
    EXPECT_EQ(-1, mixer.UpdateSkeleton());
    // Blended into the stage, never locked or calculated.
    Bone* bone = skeleton->GetBone(0);
    EXPECT_FLOAT_EQ(0.5f, bone->m_fStageWeight);
    EXPECT_FLOAT_EQ(0.0f, bone->m_fAccumulatedWeight);
    EXPECT_FLOAT_EQ(-7.0f, X(5));
}

TEST_F(MixerTest, ActionTrackOutsideTheSkeletonIsSkippedAndLogged) {
    TempDir dir;
    LogCapture log(dir);
    // Unlike a cycle, an action skips a bad bone id and carries on. The two bad tracks stand
    // before the good one, so bone 2 can reach 3 only if the loop continues past them.
    int id = AddAnimation(1, {{99, {{0, 3}}}, {-1, {{0, 3}}}, {2, {{0, 3}}}});
    Bind();
    auto* action = new SkeletonAnimationAction(nullptr, "act", set[static_cast<size_t>(id)]->GetCoreAnimation());
    action->m_fWeight = 1;
    mixer.AddAction(action);
    EXPECT_EQ(0, mixer.UpdateSkeleton());
    EXPECT_FLOAT_EQ(3.0f, X(2));
    std::string text = log.text();
    size_t first = text.find("SkeletonAnimationMixer::UpdateSkeleton() ERROR: actions m_coreBoneId");
    ASSERT_NE(std::string::npos, first);
    // The second search starts just behind the first hit, so it succeeds only if each of the two
    // bad tracks wrote its own message.
    EXPECT_NE(std::string::npos, text.find("actions m_coreBoneId", first + 1));
}

TEST(MixerSkeletonTest, SkeletonWithoutBonesIsNotPosed) {
    Skeleton empty(nullptr, "empty", nullptr);
    std::vector<SkeletonAnimation*> none;
    SkeletonAnimationMixer mixer;
    // Binding accepts a skeleton without bones and an empty set; the refusal comes only when a
    // pose is asked for.
    ASSERT_TRUE(mixer.Create(&empty, &none));
    EXPECT_EQ(-1, mixer.UpdateSkeleton());
}

// ---- frames -----------------------------------------------------------------------------------

TEST_F(MixerTest, FramesSpreadOverTheDuration) {
    std::vector<Key> keys;
    // Eleven keys, 0.2 s apart, make ten intervals over 2 s. Frame 5 is therefore at 5 x 2 / 10 =
    // 1.0 s, and frame 10 is the very end.
    for (int i = 0; i <= 10; ++i) keys.push_back({0.2f * static_cast<float>(i), static_cast<float>(i)});
    AddAnimation(2, {{0, keys}});
    Bind();
    // No cycle yet, then no duration yet: no meaningful answer.
    EXPECT_EQ(0.0f, mixer.FrameToTime(5));
    mixer.SetCycleWeight(0, 1, 0);
    EXPECT_EQ(0.0f, mixer.FrameToTime(5));
    EXPECT_EQ(0, mixer.TimeToFrame(1.0f));
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_FLOAT_EQ(1.0f, mixer.FrameToTime(5));
    EXPECT_FLOAT_EQ(2.0f, mixer.FrameToTime(10));
    // Going back to frames rounds down: 1.05 s is 5.25 intervals and gives 5, and 1.99 s is 9.95
    // and gives 9. A time too large for an int ends at INT_MAX.
    EXPECT_EQ(5, mixer.TimeToFrame(1.05f));
    EXPECT_EQ(9, mixer.TimeToFrame(1.99f));
    EXPECT_EQ(INT_MAX, mixer.TimeToFrame(1e30f));
}

// A single key has no interval to spread over the duration, so dividing by their number would be a
// division by zero. Both conversions answer 0 instead, even though the duration is known.
TEST_F(MixerTest, SingleKeyframeGivesFrameZero) {
    AddAnimation(2, {{0, {{0, 1}}}});
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    ASSERT_EQ(0, mixer.UpdateAnimations(0));
    EXPECT_FLOAT_EQ(2.0f, mixer.m_fDuration);
    EXPECT_EQ(0.0f, mixer.FrameToTime(3));
    EXPECT_EQ(0, mixer.TimeToFrame(1.5f));
}

// ---- clearing and ownership -----------------------------------------------------------------

TEST_F(MixerTest, ClearDeletesEverything) {
    int id = Ramp(1, 0);
    Ramp(2, 1);
    Bind();
    mixer.SetCycleWeight(0, 1, 0);
    mixer.SetCycleWeight(1, 1, 0.5f);
    mixer.AddAction(new SkeletonAnimationAction(nullptr, "a", set[static_cast<size_t>(id)]->GetCoreAnimation()));
    mixer.SetTotalTime(3);
    ASSERT_EQ(0, mixer.UpdateAnimations(0.1f));
    mixer.Clear();
    EXPECT_TRUE(mixer.GetCycles().empty());
    EXPECT_TRUE(mixer.GetActions().empty());
    EXPECT_TRUE(mixer.GetSlots().empty());
    EXPECT_EQ(0.0f, mixer.GetTotalTime());
    EXPECT_EQ(0.0f, mixer.m_fDuration);
    // Clearing removes the slots as well, so id 0 is now outside the set and is ignored. The mixer
    // has to be created again before it can start cycles.
    mixer.SetCycleWeight(0, 1, 0);
    EXPECT_TRUE(mixer.GetCycles().empty());
    // The instances of the set still hold their animations.
    EXPECT_NE(nullptr, set[0]->GetCoreAnimation());
}

TEST(AnimationInstanceTest, InstancesReleaseTheirCoreCyclesDoNot) {
    TempDir dir;
    StockResourceManager manager;
    manager.SetResourceRoot(dir.path().c_str());
    voktest::MakeBoneFile(dir, "walk.caf",
                          "caf 1100\nf32 1\ni32 1\ntrack 0 2\nkey 0 0 0 0 0 0 0 1\nkey 1 1 0 0 0 0 0 1\n");
    auto* core = static_cast<CoreSkeletonAnimation*>(manager.LoadSkeletonAnimation("walk.caf"));
    ASSERT_NE(nullptr, core);
    // The second load returns the same object and adds a reference. Each of the two instances
    // below releases one, so there must be a load for each of them.
    ASSERT_EQ(core, manager.LoadSkeletonAnimation("walk.caf"));
    auto* first = new SkeletonAnimation(&manager, "one", core);
    auto* second = new SkeletonAnimation(&manager, "two", core);
    // An instance that already holds a core refuses another, so it cannot lose the reference it
    // has to release.
    EXPECT_FALSE(first->Create(core));
    {
        CoreSkeleton coreSkeleton(nullptr, "", "x.csf");
        auto* bone = new CoreBone;
        bone->m_pCoreSkeleton = &coreSkeleton;
        coreSkeleton.AddBone(bone);
        Skeleton skeleton(nullptr, "s", &coreSkeleton);
        std::vector<SkeletonAnimation*> set{first};
        SkeletonAnimationMixer mixer;
        ASSERT_TRUE(mixer.Create(&skeleton, &set));
        mixer.SetCycleWeight(0, 1, 0);
        ASSERT_EQ(0, mixer.UpdateAnimations(0));
        EXPECT_EQ(0, mixer.UpdateSkeleton());
        mixer.Clear();
        // Clearing the mixer deletes its cycle but leaves the count at 1. A cycle that released
        // the core would take away a reference belonging to one of the instances.
        EXPECT_EQ(1, core->GetRefCount());
    }
    delete first;
    // At 0 the core is still in the pool, since the count leaves out the first user. The release
    // by the second instance removes it, and core must not be dereferenced after that.
    EXPECT_EQ(0, core->GetRefCount());
    EXPECT_EQ(core, manager.GetSkeletonAnimation("walk.caf"));
    second->Destroy();
    // Destroy also forgets the core, so the later delete does not release it a second time.
    EXPECT_EQ(nullptr, second->GetCoreAnimation());
    EXPECT_EQ(nullptr, manager.GetSkeletonAnimation("walk.caf"));
    delete second;

    SkeletonAnimationCycle cycle;
    EXPECT_FALSE(cycle.Create(nullptr));
    SkeletonAnimation named(nullptr, "n", nullptr);
    EXPECT_TRUE(named.HasName(""));
    named.AddName("[list2]anim\\walk.caf");
    // The comparison ignores case, and text in front of the tag does not prevent a match. The tag
    // itself belongs to the name, though: the path alone is not found.
    EXPECT_TRUE(named.HasName("x[NULL][LIST2]ANIM\\WALK.CAF"));
    EXPECT_FALSE(named.HasName("anim\\walk.caf"));
}

}  // namespace
