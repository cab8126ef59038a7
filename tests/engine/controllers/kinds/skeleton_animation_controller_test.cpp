// The skeleton animation controller: how a request lets the playing
// animation give way, the queue, and the clock it plays by.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "engine/controllers/IObject.h"
#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "tests/engine/controllers/kinds/SkinnedFixtures.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::LogCapture;
using voktest::OneVertexOnBone0;
using voktest::SkinnedScene;
using voktest::TempDir;

namespace {

// A controller in slot 5 of a one-part skinned entity, the clock at start.
struct Played {
    // The clock is set before the entity and the controller exist, so whatever they read from it
    // starts at the given value. Played keeps only raw pointers to both and deletes neither.
    explicit Played(int32_t start = 1000) {
        s.scene.SetSceneClock(start);
        entity = s.AddEntity({OneVertexOnBone0()});
        ctl = new SkeletonAnimationController;
        ctl->SetControlObject(entity, nullptr);
        EXPECT_TRUE(entity->SetController(ctl));
    }
    // Moves the clock on by ms and runs the entity's controllers.
    void Frame(int32_t ms) {
        // The clock and the dt passed to PreUpdate move by the same step, so Frame(250) means 250
        // ms on the clock and dt 0.25. The clock moves first, so that the controllers read the new
        // time during the update.
        s.scene.AdvanceSceneClock(ms);
        entity->PreUpdate(static_cast<float>(ms) / 1000.0f);
    }
    void Play(SkeletonAnimation* a, float speed = 1.0f, int loops = -1) {
        // Without a lead-in and with transition 0 the request cuts straight to the animation, so a
        // test can count frames from this call.
        ctl->SetAnimation(s.skeleton.get(), nullptr, 1.0f, 0.0f, a, speed, loops, 0);
    }
    // The tests read this as progress: a ramp carries bone 0 from x = 0 to x = 10 over its length,
    // so 0.4 s into a 1 s ramp x is 4.
    float BoneX() const { return s.skeleton->GetBone(0)->m_absTranslation.x; }
    // Needs a mixer, so call it only after an animation has started.
    float Total() const { return ctl->GetMixer()->GetTotalTime(); }

    SkinnedScene s;
    Entity* entity;
    SkeletonAnimationController* ctl;
};

TEST(SkeletonAnimationController, IdentityAndCopies) {
    ControllerFactory factory;
    std::unique_ptr<IController> made(factory.Create(CONTROLLER_SKELETON_ANIMATION, 0));
    auto* kind = ControllerCast<ISkeletonAnimationController>(made.get());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->GetType(), 5u);
    EXPECT_STREQ(kind->GetName(), "Skeleton");
    // A copy needs an entity to belong to, so cloning for none gives null.
    EXPECT_EQ(made->Clone(nullptr), nullptr);

    Played p;
    std::unique_ptr<IController> copy(p.ctl->Clone(p.entity));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<SkeletonAnimationController*>(copy.get())->GetEntity(), p.entity);
    // Nothing of the playing state is copied.
    p.Play(p.s.Ramp(1.0f));
    // Taken while the original plays, unlike the first copy, so a copied playing state would show
    // up here.
    std::unique_ptr<IController> second(p.ctl->Clone(p.entity));
    EXPECT_EQ(static_cast<SkeletonAnimationController*>(second.get())->GetPlaying(), nullptr);
}

TEST(SkeletonAnimationController, EffectIds) {
    struct Case {
        int32_t leadIn, main;
        bool ok;
        int32_t storedLeadIn, storedMain;
    } cases[] = {
        {3, 4, true, 3, 4}, {99, 0, true, 99, 0}, {100, 1, false, 0, 0}, {1, 100, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.leadIn << "," << c.main);
        SkeletonAnimationController ctl;
        // Nonzero ids go in first, so the refused rows show that a bad pair clears both ids to 0
        // instead of leaving 7 and 8. One id of 100 is enough to refuse the pair; 99 still passes.
        ctl.SetCurrentEffect(7, 8);
        EXPECT_EQ(ctl.SetCurrentEffect(c.leadIn, c.main), c.ok);
        EXPECT_EQ(ctl.GetLeadInEffectId(), c.storedLeadIn);
        EXPECT_EQ(ctl.GetMainEffectId(), c.storedMain);
    }
}

TEST(SkeletonAnimationController, Transitions) {
    TempDir dir;
    struct Case {
        const char* what;
        // 0 cuts at once, -1 lets the cycle end at its own speed, and a positive value is the time
        // in seconds that the cycle gets.
        float transition;
        bool leadIn;
        float mainSpeed;
        bool sameFile;
        // Expected after the request, with a 1 s animation playing 0.25 s.
        bool stillPlaying;  // the old animation plays on
        bool hold;
        // The 0.4 of the 2.5 s row is the whole 1 s length divided by 2.5. The 0.75 s still left
        // would have given 0.3.
        float speed;       // of what plays
        bool finishing;    // the mixer ends at the cycle's end
        bool logsZeroSpeed;
    } cases[] = {
        {"same request only holds", -1, false, 1.0f, true, true, true, 1.0f, false, false},
        {"cut with a lead-in", 0, true, 1.0f, false, false, false, 2.0f, false, false},
        {"cut to the main", 0, false, 1.5f, false, false, false, 1.5f, false, false},
        {"finish the cycle", -1, false, 1.0f, false, true, false, 1.0f, true, false},
        {"finish within 2.5 s", 2.5f, false, 1.0f, false, true, false, 0.4f, true, false},
        {"negative time taken as finishing", -0.5f, false, 1.0f, false, true, false, 1.0f, true, false},
        {"speed 0 logs and holds", 0, false, 0.0f, false, false, true, 0.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(dir);
        Played p;
        SkeletonAnimation* first = p.s.Ramp(1.0f, "idle.caf");
        p.Play(first);
        p.Frame(250);
        SkeletonAnimation* lead = c.leadIn ? p.s.Ramp(1.0f, "draw.caf") : nullptr;
        // With sameFile the request names the file that is already playing, which must hold the
        // old animation and queue no change.
        SkeletonAnimation* main = p.s.Ramp(1.0f, c.sameFile ? "idle.caf" : "run.caf");
        // The lead-in speed of 2 counts only in the row that has a lead-in. The other rows pass
        // null there and must not take that speed over.
        p.ctl->SetAnimation(p.s.skeleton.get(), lead, 2.0f, c.transition, main, c.mainSpeed, -1, 0);
        EXPECT_EQ(p.ctl->GetPlaying() == first, c.stillPlaying);
        EXPECT_EQ(p.ctl->IsHeld(), c.hold);
        EXPECT_FLOAT_EQ(p.ctl->GetSpeed(), c.speed);
        ASSERT_NE(p.ctl->GetMixer(), nullptr);
        // m_bStop is the mixer's mark that it ends with the current cycle, so it is set just in
        // the rows that let the old animation finish.
        EXPECT_EQ(p.ctl->GetMixer()->m_bStop != 0, c.finishing);
        if (c.leadIn) {
            EXPECT_EQ(p.ctl->GetPlaying(), lead);
            EXPECT_EQ(p.ctl->GetLoopCount(), 1);
            EXPECT_EQ(p.ctl->GetQueuedMain(), main);
        }
        // The text says that the playing speed is 0. Comparing with the flag also checks that the
        // other rows do not log it.
        EXPECT_EQ(log.contains("播放速度为:0"), c.logsZeroSpeed);
        // Only the -0.5 row expects this message, since -1 is itself the value for finishing the
        // cycle.
        EXPECT_EQ(log.contains("taken as -1"), c.transition < 0 && c.transition != -1);
    }
}

TEST(SkeletonAnimationController, LeadInThenMainThenHeldOnTheLastPose) {
    Played p;
    SkeletonAnimation* lead = p.s.Ramp(1.0f, "draw.caf");
    SkeletonAnimation* main = p.s.Ramp(0.5f, "swing.caf");
    p.ctl->SetAnimation(p.s.skeleton.get(), lead, 2.0f, 0.0f, main, 1.0f, 1, 0);
    ASSERT_EQ(p.ctl->GetPlaying(), lead);
    p.Frame(250);  // half of the lead-in at speed 2
    EXPECT_NEAR(p.BoneX(), 5.0f, 1e-4f);
    // At speed 2 the lead-in lasts 0.5 s, and 250 + 300 ms pass that. The switch still waits for
    // the next frame, so the lead-in stays current here.
    p.Frame(300);  // past its end: the last pose
    EXPECT_EQ(p.ctl->GetPlaying(), lead);
    p.Frame(10);  // the end is reported: the main action starts at 0
    EXPECT_EQ(p.ctl->GetPlaying(), main);
    EXPECT_EQ(p.ctl->GetQueuedMain(), nullptr);
    EXPECT_NEAR(p.BoneX(), 0.0f, 1e-4f);
    p.Frame(250);
    EXPECT_NEAR(p.BoneX(), 5.0f, 1e-4f);
    EXPECT_FALSE(p.ctl->IsHeld());
    // The same two frames as for the lead-in: 250 + 300 ms pass the 0.5 s length, and the short
    // frame after it reports the end.
    p.Frame(300);
    p.Frame(10);
    // One loop and an empty queue: the last pose stays.
    EXPECT_EQ(p.ctl->GetPlaying(), main);
    EXPECT_TRUE(p.ctl->IsHeld());
    EXPECT_NEAR(p.BoneX(), 10.0f, 1e-4f);
}

TEST(SkeletonAnimationController, TimesReadByTheDisplay) {
    Played p;
    // -1 stands for "nothing plays" in both getters. Once something plays, GetElapsedTime counts
    // down and GetRemaindTime counts up.
    EXPECT_EQ(p.ctl->GetElapsedTime(), -1.0f);
    EXPECT_EQ(p.ctl->GetRemaindTime(), -1.0f);
    p.Play(p.s.Ramp(1.0f));
    p.Frame(250);
    // No stop time: the duration minus the current time.
    EXPECT_NEAR(p.ctl->GetElapsedTime(), 0.75f, 1e-4f);
    // No effect ranges: the current time.
    EXPECT_NEAR(p.ctl->GetRemaindTime(), 0.25f, 1e-4f);
    // A stop time takes the place of the duration: 0.5 - 0.25 leaves 0.25.
    p.ctl->GetMixer()->m_fEndTime = 0.5f;
    EXPECT_NEAR(p.ctl->GetElapsedTime(), 0.25f, 1e-4f);
}

TEST(SkeletonAnimationController, AdjustingInPlaceStopsAtTheFirstMissingStep) {
    // Made without a factory: no effect controllers.
    Played p;
    EXPECT_FALSE(p.ctl->AdjustPlaying(0.5f, 3)) << "nothing plays";
    // The false result does not mean that nothing changed: speed and loop count are stored before
    // the step that is missing.
    EXPECT_EQ(p.ctl->GetSpeed(), 0.5f);
    EXPECT_EQ(p.ctl->GetLoopCount(), 3);
    p.Play(p.s.Ramp(1.0f));
    EXPECT_FALSE(p.ctl->AdjustPlaying(2.0f, 4)) << "no current effects";
    // With an animation playing, the loop count also reaches the mixer before the call fails for
    // want of effects.
    EXPECT_EQ(p.ctl->GetMixer()->GetLoopLimit(), 4);
    EXPECT_EQ(p.ctl->GetSpeed(), 2.0f);
}

TEST(SkeletonAnimationController, FramesWithinOneMillisecondDoNotRestart) {
    Played p;
    p.Play(p.s.Ramp(1.0f));
    p.Frame(400);
    EXPECT_NEAR(p.BoneX(), 4.0f, 1e-4f);
    // The host's dt is 0 for a second frame in the same millisecond.
    p.Frame(0);
    // A restart would put the total back to 0 and the bone back to x = 0.
    EXPECT_NEAR(p.Total(), 0.4f, 1e-6f);
    EXPECT_NEAR(p.BoneX(), 4.0f, 1e-4f);
    p.Frame(100);
    EXPECT_NEAR(p.BoneX(), 5.0f, 1e-4f);
}

TEST(SkeletonAnimationController, ElapsedTimeKeepsItsMillisecondsLate) {
    struct Case {
        const char* what;
        // In milliseconds. A float near 36000000 moves in steps of 4, near 1728000000 in steps of
        // 128, so times kept as floats would lose a 17 ms frame. The last start lies 5 below the
        // largest int32_t, so the first frame of 16 ms crosses the wrap.
        int32_t start;
    } cases[] = {
        {"after ten hours", 36000000},
        {"after twenty days", 1728000000},
        {"across the counter's wrap", INT32_MAX - 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Played p(c.start);
        p.Play(p.s.Ramp(1.0f));
        p.Frame(16);
        EXPECT_NEAR(p.Total(), 0.016f, 1e-6f);
        p.Frame(17);
        EXPECT_NEAR(p.Total(), 0.033f, 1e-6f);
    }
}

TEST(SkeletonAnimationController, NothingPlaysWithoutEntityOrWhileInvisible) {
    SkinnedScene s;
    SkeletonAnimationController unbound;
    unbound.SetAnimation(s.skeleton.get(), nullptr, 1, 0, s.Ramp(1.0f), 1, -1, 0);
    EXPECT_TRUE(unbound.IsHeld());
    EXPECT_EQ(unbound.GetPlaying(), nullptr);

    Played p;
    p.Play(p.s.Ramp(1.0f));
    p.Frame(200);
    // The qualified name calls RenderObject's own version, past any override in Entity.
    p.entity->RenderObject::SetTransparency(0.0f);
    p.Frame(200);
    // The invisible frame of 200 ms is not counted, so both values stay where the visible one left
    // them.
    EXPECT_NEAR(p.Total(), 0.2f, 1e-6f);
    EXPECT_NEAR(p.BoneX(), 2.0f, 1e-4f);
}

TEST(SkeletonAnimationController, WebModeWaitsForDownloads) {
    Played p;
    p.s.scene.SetWebMode(true);
    SkeletonAnimation* pending = p.s.Ramp(1.0f);
    pending->m_bPending = 1;
    p.Play(pending);
    EXPECT_TRUE(p.ctl->IsHeld());
    EXPECT_EQ(p.ctl->GetPlaying(), nullptr);
    // A pending animation is not queued either, so the controller keeps no request that it could
    // start later by itself.
    EXPECT_EQ(p.ctl->GetQueuedMain(), nullptr);
}

TEST(SkeletonAnimationController, UnloadForgetsTheCoresTheMixerRead) {
    Played p;
    SkeletonAnimation* a = p.s.Ramp(1.0f);
    p.Play(a);
    p.Frame(100);
    // The object behind a outlives this call and is still asked for its core; only the core is
    // given up.
    p.ctl->UnloadSkeletonAnimation();
    EXPECT_EQ(a->GetCoreAnimation(), nullptr);
    // The mixer no longer samples the given-back animation.
    p.Frame(100);
    EXPECT_TRUE(p.ctl->GetMixer() == nullptr || p.ctl->GetMixer()->GetCycles().empty());
}

TEST(SkeletonAnimationController, AttachRefreshPosesAHeldAnimationOnce) {
    Played p;
    p.Play(p.s.Ramp(1.0f), 0.0f);  // speed 0: held
    ASSERT_TRUE(p.ctl->IsHeld());
    // A held controller's ordinary frame leaves no refresh pending, so the flag seen below comes
    // from SetRefresh alone.
    p.Frame(10);
    EXPECT_FALSE(p.ctl->IsRefreshPending());
    p.ctl->SetRefresh(true);
    EXPECT_TRUE(p.ctl->IsRefreshPending());
    p.Frame(10);
    EXPECT_FALSE(p.ctl->IsRefreshPending());
    // The refresh uses up one frame and does not release the hold.
    EXPECT_TRUE(p.ctl->IsHeld());
}

}  // namespace
