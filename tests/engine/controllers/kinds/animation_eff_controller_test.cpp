// The animation effect controller: the parts an effect file builds, the
// timeline that starts and stops them by frame, its ranges, copies, and the
// order in which its parts' objects and controllers may go.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/controllers/kinds/AfterImageController.h"
#include "engine/controllers/kinds/AnimationEffController.h"
#include "engine/controllers/kinds/LightMapController.h"
#include "engine/controllers/kinds/PointLightController.h"
#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/controllers/kinds/ActionScene.h"

using namespace VokD3D;
using voktest::ActionScene;

namespace {

// A mixer whose time the test sets: one track of 25 keys over 1 s, so 24
// frames a second.
struct Clock {
    // The skeleton has one bone, and the track for bone 0 holds the identity rotation in each key,
    // so the clip moves nothing. Only its timing matters to the tests.
    Clock() : coreSkeleton(nullptr, "", "c.csf"), core(nullptr, "", "swing.caf") {
        auto* bone = new CoreBone;
        bone->m_pCoreSkeleton = &coreSkeleton;
        coreSkeleton.AddBone(bone);
        coreSkeleton.CalculateState();
        skeleton = std::make_unique<Skeleton>(nullptr, "s", &coreSkeleton);
        core.SetDuration(1.0f);
        CoreTrack* track = core.NewTrack();
        track->SetBoneId(0);
        for (int i = 0; i <= 24; ++i) {
            CoreKeyframe* key = core.NewKeyframe();
            key->m_fTime = i / 24.0f;
            key->m_rotation = Quaternion(0, 0, 0, 1);
            track->AddKeyframe(key);
        }
        core.AddTrack(track);
        animation = std::make_unique<SkeletonAnimation>(nullptr, "swing.caf", &core);
        list.push_back(animation.get());
        EXPECT_TRUE(mixer.Create(skeleton.get(), &list));
        mixer.SetCycleWeight(0, 1.0f, 0.0f);
        // Nothing in Clock advances the mixer, so the duration is written by hand here, as At does
        // with the time.
        mixer.m_fDuration = 1.0f;
    }
    // Aims at the middle of a frame, so a rounding error in the float cannot tip the time into a
    // neighbour: frame 5 gives 5.5 / 24, about 0.229 s. Frames past 24 are allowed and lie beyond
    // the clip's 1 s.
    void At(int frame) { mixer.m_fTime = (static_cast<float>(frame) + 0.5f) / 24.0f; }

    // Members are destroyed in reverse order, so the mixer goes before the list, animation and
    // skeleton it was given pointers to. Keep it last.
    CoreSkeleton coreSkeleton;
    std::unique_ptr<Skeleton> skeleton;
    CoreSkeletonAnimation core;
    std::unique_ptr<SkeletonAnimation> animation;
    std::vector<SkeletonAnimation*> list;
    SkeletonAnimationMixer mixer;
};

// A sword with an after-image controller, an effect controller bound to it
// with the file, driven by the clock.
struct Fired {
    // The order matters. The after-image controller must sit on the sword before the file is
    // bound, because a part borrows the one it finds there, and the file must be written before
    // SetControlObject reads it.
    explicit Fired(const std::string& parts, bool afterImage = true) {
        sword = s.Sword();
        if (afterImage) {
            trail = new AfterImageController;
            trail->SetControlObject(sword, nullptr);
            EXPECT_TRUE(sword->SetController(trail));
        }
        s.Ece("fx.ECE", parts);
        eff = std::make_unique<AnimationEffController>();
        eff->SetControlObject(sword, "fx.ECE");
        eff->SetMixer(&clock.mixer);
    }
    // The frame comes from the mixer's time, not from the delta passed here, which stays 1/24 even
    // when a test jumps from frame 12 back to 2.
    void Frame(int f) {
        clock.At(f);
        eff->PreUpdate(1.0f / 24);
    }
    const AnimationEffController::Part& Part(int i) const { return *eff->GetPart(i); }

    ActionScene s;
    Clock clock;
    Entity* sword = nullptr;
    AfterImageController* trail = nullptr;
    // Declared last, so it is destroyed first, while the clock's mixer and the scene with the
    // sword still exist.
    std::unique_ptr<AnimationEffController> eff;
};

// Skips entities that are marked deleted but still in the list, so a removal counts at once,
// without waiting for FinalProcess.
int CountNamed(const SceneManager& scene, const char* name) {
    int n = 0;
    for (Entity* e : scene.GetSpaceList(0))
        if (e->GetNameRef() == name && !e->IsDeleted()) ++n;
    return n;
}

TEST(AnimationEffController, IdentityAndFactory) {
    ControllerFactory factory;
    std::unique_ptr<IController> made(factory.Create(CONTROLLER_ANIMATION_EFFECT, 0));
    auto* kind = ControllerCast<IAnimationEffController>(made.get());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->GetType(), 12u);
    EXPECT_STREQ(kind->GetName(), "AnimationEff");
    EXPECT_FALSE(kind->IsLoaded());
    // The controller was never bound to a file, so it is unloaded and its clone is null.
    EXPECT_EQ(made->Clone(nullptr), nullptr);
}

TEST(AnimationEffController, TimelineStartsAndStopsByFrame) {
    // Sound parts without a file: only their flags move.
    Fired f(R"({"kind": 2, "start": 0, "end": 10}, {"kind": 2, "start": 5, "end": 10},
              {"kind": 2, "start": 5, "end": 0}, {"kind": 2, "start": 12, "end": 20}, {"kind": 5})");
    ASSERT_TRUE(f.eff->IsLoaded());
    ASSERT_EQ(f.eff->GetPartCount(), 5);
    struct Step {
        int frame;  // -1: Reset
        // Each string holds one digit per part, in file order. The fifth part, of kind 5 with no
        // start or end, keeps 0 in both strings on each row.
        const char* started;
        const char* stopped;
    } steps[] = {
        {-2,
         "1000"
         "0",
         "0010"
         "0"},  // as built: start 0 counts as started, end 0 as stopped
        {4, "10000", "00100"},
        {5, "11100", "00100"},
        {10, "11100", "11100"},
        {12, "11110", "11100"},
        {2, "00000", "00000"},  // the time went back: everything may fire again
        {5, "01100", "00000"},
        {10, "01100", "11000"},  // the first part never starts again, but is marked
        {-1, "00000", "00000"},
        {30, "01110", "11010"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.frame);
        // The -2 row does neither, so it checks the flags just as binding left them.
        if (st.frame == -1) f.eff->Reset();
        else if (st.frame >= 0) f.Frame(st.frame);
        for (int i = 0; i < 5; ++i) {
            // The row for frame 30 follows a Reset and jumps over whole spans: the part from 12 to
            // 20 is started and stopped by the same update, while the part with end 0 starts and
            // is not stopped.
            EXPECT_EQ(f.Part(i).started, st.started[i] == '1') << "part " << i;
            EXPECT_EQ(f.Part(i).stopped, st.stopped[i] == '1') << "part " << i;
        }
    }
}

TEST(AnimationEffController, ControllerPartsFollowTheTimeline) {
    // The ten "after" values are the width, the saved frame count and then the eight numbers
    // SetParam takes as an array. The last one, 0.25, is the alpha step.
    Fired f(R"({"kind": 0, "name": "after", "start": 3, "end": 6, "after": [2, 4, 1, 0, 0, 1, 0, 1, 0.5, 0.25]})");
    ASSERT_EQ(f.eff->GetPartCount(), 1);
    // The part uses the controller already on the sword instead of making a second one.
    EXPECT_EQ(f.eff->PartController(0), f.trail);
    EXPECT_EQ(f.Part(0).controllerType, 10u);
    // Building switches the borrowed controller off.
    EXPECT_FALSE(f.trail->IsEnabled());
    f.Frame(2);
    EXPECT_FALSE(f.trail->IsEnabled());
    f.Frame(3);
    EXPECT_TRUE(f.trail->IsEnabled());
    // The part's values reach the trail when it starts; its buffers keep
    // the count they were made for.
    EXPECT_FLOAT_EQ(f.trail->GetWidth(), 2.0f);
    // The part asks for 4 frames, but the trail still reports the 5 it had.
    EXPECT_EQ(f.trail->GetSavedFrames(), 5);
    EXPECT_FLOAT_EQ(f.trail->GetAlphaStep(), 0.25f);
    f.Frame(6);
    EXPECT_FALSE(f.trail->IsEnabled());
    // Stopping a part that never started only marks it.
    f.eff->Reset();
    f.trail->Enable(true);
    // Reset cleared the started flag, so this stop sets the stopped flag and leaves the trail,
    // enabled by hand just above, as it is.
    f.eff->StopPart(0);
    EXPECT_TRUE(f.Part(0).stopped);
    EXPECT_TRUE(f.trail->IsEnabled());
    // The file has one part, so 7 and -1 are both outside the list. Such calls have to return
    // without touching a part.
    f.eff->StopPart(7);
    f.eff->StartPart(-1);
}

TEST(AnimationEffController, APartWithoutStartCountsAsStartedUntilReset) {
    Fired f(R"({"kind": 0, "name": "Axe", "start": 0, "end": 10, "after": [1, 5, 1, 0, 0, 1, 0, 1, 1, 1]})");
    // Binding switched the trail off, and a part with start 0 is already marked as started, so the
    // timeline will not switch it on. The test does it by hand to make the stop at frame 10
    // visible.
    f.trail->Enable(true);
    f.Frame(9);
    EXPECT_TRUE(f.trail->IsEnabled());
    f.Frame(10);
    EXPECT_FALSE(f.trail->IsEnabled());
    f.eff->Reset();
    f.trail->Enable(true);
    // The same frame now behaves differently: after Reset the part no longer counts as started, so
    // reaching its end only marks it and the trail stays on.
    f.Frame(10);
    EXPECT_TRUE(f.trail->IsEnabled());
    EXPECT_TRUE(f.Part(0).stopped);
}

TEST(AnimationEffController, RangesAndTheGapBetweenThem) {
    Fired f(
        R"({"kind": 3, "rate": 24, "ranges": [[0, 2], [24, 0], [48, -1]], "reference": 6, "cycle": 72, "last": 72})",
        false);
    ASSERT_TRUE(f.eff->HasRanges());
    // Frames become seconds by the rate: 72 / 24 = 3 s for the ranges, and 6 / 24 = 0.25 s for the
    // reference.
    EXPECT_FLOAT_EQ(f.eff->GetRangeDuration(), 3.0f);
    EXPECT_FLOAT_EQ(f.eff->GetReferenceTime(), 0.25f);
    struct Case {
        // The second number of a range is its link, returned by GetAnimationAt. A range ends one
        // frame before the next one starts, so the first runs from 0 to 23 / 24 = 0.9583333, and
        // the last runs to 72 / 24 = 3. The end belongs to the range, the start does not.
        float time;
        int link;
        float start, end;
    } cases[] = {
        {0.0f, -1, -1, -1},  // a range holds times above its start
        {0.5f, 2, 0, 0.9583333f}, {0.9583333f, 2, 0, 0.9583333f},
        {0.97f, -1, -1, -1},  // the gap
        {1.0f, -1, -1, -1},   // the next start itself
        {1.5f, 0, 1, 1.9583333f}, {2.5f, -1, 2, 3},
        {3.5f, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // A link of -1 is ambiguous: at 2.5 s it is the third range's own link, in a gap it means
        // no range. Only a start and end of -1 tell the gap.
        EXPECT_EQ(f.eff->GetAnimationAt(c.time), c.link);
        EXPECT_NEAR(f.eff->GetRangeStart(c.time), c.start, 1e-5f);
        EXPECT_NEAR(f.eff->GetRangeEnd(c.time), c.end, 1e-5f);
    }
    float start = 0, end = 0;
    EXPECT_TRUE(f.eff->GetRange(2, start, end));
    EXPECT_FLOAT_EQ(start, 2.0f);
    // Three ranges have indexes 0 to 2, so index 3 is refused.
    EXPECT_FALSE(f.eff->GetRange(3, start, end));
}

TEST(AnimationEffController, SpeedAndParticlesOfTheAction) {
    Fired f(R"({"kind": 1, "attach": "weapon_helper", "start": 2, "end": 8},
              {"kind": 1, "follow": 1, "offset": [1, 0, 0], "start": 2, "end": 8})");
    ASSERT_EQ(f.eff->GetPartCount(), 2);
    ParticleEntity* hung = f.Part(0).particle.Get();
    ParticleEntity* free = f.Part(1).particle.Get();
    ASSERT_NE(hung, nullptr);
    ASSERT_NE(free, nullptr);
    EXPECT_TRUE(f.Part(0).attached);
    EXPECT_EQ(hung->GetParent(), static_cast<INode*>(f.sword->FindSubEntity("weapon_helper")));
    EXPECT_FALSE(f.Part(1).attached);
    EXPECT_FALSE(free->IsActive());  // a one-shot action stops them at once
    // SetSpeed takes speed, duration and loop count in that order. A negative speed becomes 0.
    f.eff->SetSpeed(-2.0f, 1.0f, 3);
    EXPECT_EQ(f.eff->GetSpeed(), 0.0f);
    f.eff->SetSpeed(1.5f, 2.0f, 1);
    EXPECT_FLOAT_EQ(f.eff->GetDuration(), 2.0f);
    f.sword->Translate(10, 0, 0);
    // The target is (10, 0, 5) and the part's offset (1, 0, 0), so the emitter should start at x
    // 11 and z 5. The z shows that the target was used, since the sword's own move has no z.
    f.sword->SetTargetPoint(10, 0, 5);
    f.Frame(2);
    EXPECT_TRUE(free->IsActive());
    // A following emitter starts at the target plus the offset.
    EXPECT_FLOAT_EQ(free->GetTranslate().x, 11.0f);
    EXPECT_FLOAT_EQ(free->GetTranslate().z, 5.0f);
    f.Frame(8);
    EXPECT_FALSE(free->IsActive());
}

TEST(AnimationEffController, BindingAnotherFileRemovesTheFirstFilesParts) {
    Fired f(R"({"kind": 1, "start": 2}, {"kind": 306, "start": 1, "end": 5})", false);
    // Only one entity carries the file's name, although the light map part has an entity of its
    // own too.
    EXPECT_EQ(CountNamed(f.s.scene, "fx.ECE"), 1);
    EXPECT_NE(f.Part(1).lightMapEntity.Get(), nullptr);
    f.s.Ece("other.ECE", R"({"kind": 2, "start": 1})");
    // Binding again on the same controller clears the old parts first. The count below drops to 0
    // without a FinalProcess because CountNamed passes over entities marked deleted.
    f.eff->SetControlObject(f.sword, "other.ECE");
    EXPECT_EQ(CountNamed(f.s.scene, "fx.ECE"), 0);
    EXPECT_EQ(f.eff->GetPartCount(), 1);
    EXPECT_STREQ(f.eff->GetName(), "other.ECE");
    // A file that does not load leaves no parts and the controller unloaded.
    AnimationEffController fresh;
    fresh.Setup("missing.ECE", 1.0f, 1.0f, 1, f.sword);
    EXPECT_FALSE(fresh.IsLoaded());
    EXPECT_EQ(fresh.GetPartCount(), 0);
}

// Two effect controllers whose point-light parts take slot 17 in turn: the
// host releases the first light, and the first part sees that.
TEST(AnimationEffController, PointLightReplacedByAnotherEffectController) {
    Fired f(
        R"({"kind": 0, "name": "P", "start": 2, "end": 6, "light": [0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 1, 0, 0, 0, 0]})",
        false);
    IController* first = f.eff->PartController(0);
    ASSERT_NE(first, nullptr);
    // The sword had no point light, so the part made one and put it in the sword's slot, unlike an
    // after-image part that borrows.
    EXPECT_EQ(f.sword->GetHostController(CONTROLLER_POINT_LIGHT), first);
    AnimationEffController second;
    second.SetControlObject(f.sword, "fx.ECE");
    second.SetMixer(&f.clock.mixer);
    ASSERT_NE(second.PartController(0), nullptr);
    // The first part must report null here, not a pointer to the light that the host has released.
    EXPECT_EQ(f.eff->PartController(0), nullptr);
    // The first one runs its whole timeline without its light.
    for (int frame : {1, 2, 4, 6, 1, 3, 7}) f.Frame(frame);
    f.eff->StartPart(0);
    f.eff->StopPart(0);
    // Both controllers share one clock, now at frame 7, so this update takes the second one past
    // its start and its end.
    second.PreUpdate(0.0f);
    f.Frame(2);
    // The clock has gone back from 7 to 2. That clears the second controller's flags, and the same
    // update starts the part again at frame 2, so its light is wanted.
    second.PreUpdate(0.0f);
    auto* light = dynamic_cast<PointLightController*>(second.PartController(0));
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->IsWanted());
    // Destroying the first controller must not empty the slot, which now holds the second one's
    // light.
    f.eff.reset();
    EXPECT_EQ(f.sword->GetHostController(CONTROLLER_POINT_LIGHT), light);
}

// Entities removed before or after the controller that refers to them, and
// the controller's entity itself going first.
TEST(AnimationEffController, PartsAndEntitiesGoInEitherOrder) {
    const std::string parts =
        R"({"kind": 1, "attach": "weapon_helper", "start": 2, "end": 8}, {"kind": 1, "start": 2, "end": 8},
           {"kind": 306, "start": 1, "end": 5}, {"kind": 2, "sound": "none.wav", "start": 1},
           {"kind": 0, "name": "A", "start": 1, "end": 4, "after": [1, 5, 1, 0, 0, 1, 0, 1, 1, 1]},
           {"kind": 0, "name": "P", "start": 2, "end": 6, "light": [0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 1, 0, 0, 0, 0]})";
    enum Order { kPartsFirst, kSwordFirst, kControllerFirst, kAllAtOnce };
    for (Order order : {kPartsFirst, kSwordFirst, kControllerFirst, kAllAtOnce}) {
        SCOPED_TRACE(order);
        Fired f(parts);
        ASSERT_EQ(f.eff->GetPartCount(), 6);
        // At frame 3 the starts, 1 or 2, have passed and no end, 4 at the earliest, has been
        // reached, so the parts are running when the removals begin.
        f.Frame(3);
        switch (order) {
        case kPartsFirst:
            // Only the first three parts, two emitters and a light map, have entities. Each
            // reference is tested because a part fills just one of the two.
            for (int i = 0; i < 3; ++i) {
                if (Entity* e = f.Part(i).particle.Get()) f.s.scene.RemoveEntity(e);
                if (Entity* e = f.Part(i).lightMapEntity.Get()) f.s.scene.RemoveEntity(e);
            }
            f.s.scene.FinalProcess();
            break;
        case kSwordFirst:
            f.s.scene.RemoveEntity(f.sword);
            f.s.scene.FinalProcess();
            EXPECT_EQ(f.eff->GetEntity(), nullptr);
            break;
        case kControllerFirst:
            f.eff.reset();
            f.s.scene.FinalProcess();
            f.s.scene.RemoveEntity(f.sword);
            f.s.scene.FinalProcess();
            // The controller is gone, so the steps after the switch, which call through f.eff,
            // must be skipped.
            continue;
        case kAllAtOnce: f.s.scene.RemoveAllEntities(true); break;
        }
        // Runs over the ends, back to 1 for a fresh start, then past the ends again, with whatever
        // the chosen order has left.
        for (int frame : {4, 6, 8, 1, 2, 9}) f.Frame(frame);
        for (int i = 0; i < 6; ++i) {
            f.eff->StartPart(i);
            f.eff->StopPart(i);
        }
        // The entity may be null here, as after kSwordFirst. The copy is declared after f, so it
        // is destroyed before the scene it may refer to.
        std::unique_ptr<IController> copy(f.eff->Clone(f.eff->GetEntity()));
        // The parts go first and the controller after them, so its destructor runs with nothing
        // left to remove.
        f.eff->RemoveAll();
        f.s.scene.FinalProcess();
        f.eff.reset();
    }
}

TEST(AnimationEffController, CopiesTakeTheOwnersControllers) {
    Fired f(R"({"kind": 0, "name": "A", "start": 2, "end": 6, "after": [3, 4, 1, 0, 0, 1, 0, 1, 1, 1]},
              {"kind": 0, "name": "P", "start": 2, "end": 6, "light": [0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 10, 1, 0, 0, 0, 0]},
              {"kind": 1, "attach": "weapon_helper", "start": 2, "end": 8},
              {"kind": 3, "rate": 24, "ranges": [[0, -1], [24, 0]], "last": 40})");
    Entity* other = f.s.Sword("other");
    auto* otherTrail = new AfterImageController;
    otherTrail->SetControlObject(other, nullptr);
    ASSERT_TRUE(other->SetController(otherTrail));
    // Gives the source trail the same width, count and eight values as the first part's record.
    f.trail->SetParam(3, 4, std::array<float, 8>{1, 0, 0, 1, 0, 1, 1, 1}.data());
    std::unique_ptr<IController> made(f.eff->Clone(other));
    auto* copy = dynamic_cast<AnimationEffController*>(made.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetPartCount(), 4);
    // The clone looks up controllers on its new owner, so it takes the other sword's trail and not
    // the one its source uses.
    EXPECT_EQ(copy->PartController(0), otherTrail);
    EXPECT_FLOAT_EQ(otherTrail->GetWidth(), 3.0f);
    EXPECT_FALSE(otherTrail->IsEnabled());
    IController* light = copy->PartController(1);
    ASSERT_NE(light, nullptr);
    // The other sword had no point light, so the clone made one for it. Sharing the source's light
    // would tie two entities to one object.
    EXPECT_EQ(other->GetHostController(CONTROLLER_POINT_LIGHT), light);
    ParticleEntity* hung = copy->GetPart(2)->particle.Get();
    ASSERT_NE(hung, nullptr);
    EXPECT_NE(hung, f.Part(2).particle.Get());
    EXPECT_EQ(hung->GetParent(), static_cast<INode*>(other->FindSubEntity("weapon_helper")));
    EXPECT_EQ(copy->GetRangeCount(), 2);
    // Unloaded controllers are not copied.
    AnimationEffController empty;
    empty.SetControlObject(f.sword, nullptr);
    EXPECT_EQ(empty.Clone(other), nullptr);
}

TEST(AnimationEffController, WebModeListsWhatIsMissing) {
    ActionScene s;
    s.scene.SetWebMode(true);
    Entity* sword = s.Sword();
    ASSERT_NE(sword, nullptr);
    AnimationEffController eff;
    eff.SetControlObject(sword, "later.ECE");
    EXPECT_FALSE(eff.IsLoaded());
    // The missing file is noted on the entity, and either spelling of the name is accepted, with
    // or without the list prefix.
    EXPECT_TRUE(sword->HasResFile("[list2]later.ECE") || sword->HasResFile("later.ECE"));
    EXPECT_TRUE(sword->m_webPending);
}

}  // namespace

namespace {

// The scene's own effect controllers, made from a file for a node and held
// in its list until removed (or until the scene goes, after its entities).
TEST(AnimationEffController, TheScenesOwnList) {
    ActionScene s;
    Entity* sword = s.Sword();
    s.Ece("fx.ECE", R"({"kind": 1, "attach": "weapon_helper", "start": 2, "end": 8}, {"kind": 2, "start": 1})");
    // Here the duration comes before the speed, the reverse of SetSpeed: 2 is the duration and -1
    // the speed, which becomes 0.
    IController* made = s.scene.CreateAnimationEffController("fx.ECE", 2.0f, -1.0f, 3, sword);
    auto* eff = dynamic_cast<AnimationEffController*>(made);
    ASSERT_NE(eff, nullptr);
    EXPECT_EQ(eff->GetPartCount(), 2);
    EXPECT_EQ(eff->GetSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(eff->GetDuration(), 2.0f);
    EXPECT_EQ(eff->GetLoopCount(), 3);
    EXPECT_EQ(s.scene.CreateAnimationEffController("missing.ECE", 1.0f, 1.0f, 1, sword), nullptr);
    // The failed call above returned null and must not leave an entry behind.
    EXPECT_EQ(s.scene.GetAnimationEffControllers().size(), 1u);
    s.scene.RemoveAnimationEffController(made);
    EXPECT_TRUE(s.scene.GetAnimationEffControllers().empty());
    // One left for the scene's release, whose entities go first.
    ASSERT_NE(s.scene.CreateAnimationEffController("fx.ECE", 1.0f, 1.0f, 1, sword), nullptr);
}

}  // namespace
