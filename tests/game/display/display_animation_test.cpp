// Skeletal actions of display objects through the entity's skeleton
// controller: what a request hands the controller, when it makes nothing,
// the mismatch, the scene's animations, frames read back, and what the
// display gives back to the scene.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "tests/game/display/SceneFixture.h"

using namespace VokD3D;

namespace {

// These tests send action requests to the display and read back what reached the skeleton
// controller. In most of them a recording controller writes each call to a shared journal as a
// line of text. The usual path is a display object from Own, a call to Animation or ActAnimation,
// then the journal lines, the counters and the scene's lists of animations and skeletons. The
// tests that need real frames call UseEngineControllers before the first request, because the
// controller is made during a request and not together with the object.
class DisplayAnimation : public voktest::SceneFixture {
protected:
    // Picks the play requests out of the journal. Tests take the size before and after a call, so
    // a difference of 0 means the display answered without asking the controller for anything.
    std::vector<std::string> Requests() const { return controllers->journal.With("5 animation"); }
};

// Splits on whitespace, with runs of blanks counting as one separator. The field numbers used by
// the caller hold only while no recorded name contains a blank.
std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
}

TEST_F(DisplayAnimation, ActAnimationHandsEachArgumentToItsPlace) {
    // The null instance makes the key the definition's own id, so no instance slot has to be
    // prepared.
    CD3DScense& d = Start();
    // lead-in 1, lead-in effect 11, lead-in speed 0.5, transition -1, main 2,
    // main effect 12, speed 2, loops 3, start frame 7.
    ASSERT_TRUE(d.ActAnimation(nullptr, voktest::kModel, 1, 11, 0.5f, -1.0f, 2, 12, 2.0f, 3, 7));
    // Both effect ids travel in one call of their own, lead-in effect first, and do not appear in
    // the animation line.
    ASSERT_EQ(controllers->journal.With("5 effect").size(), 1u);
    EXPECT_EQ(controllers->journal.With("5 effect")[0], "5 effect 11 12");
    ASSERT_EQ(Requests().size(), 1u);
    // "5 animation <skeleton> <lead-in> <lead-in speed> <transition> <main>
    // <speed> <loops> <start frame>"
    const std::vector<std::string> f = Fields(Requests()[0]);
    // Ten fields are the two words "5" and "animation" plus eight values, so the skeleton is field
    // 2 and the start frame field 9. This must be an ASSERT, because the loop below indexes the
    // vector without checking.
    ASSERT_EQ(f.size(), 10u) << Requests()[0];
    // Both speeds are multiplied by the factor of their own action: 0.5 x 2 gives 1 for the
    // lead-in and 2 x 3 gives 6 for the main action. Transition, loops and start frame pass
    // through unchanged.
    const struct {
        const char* argument;
        size_t field;
        const char* expected;
    } rows[] = {
        {"first id: the lead-in's file", 3, "lead.caf"},
        {"third (0.5) x lead-in factor 2: lead-in speed", 4, "1"},
        {"fourth (-1): transition", 5, "-1"},
        {"fifth id: the main action's file and its skeleton", 6, "walk.caf"},
        {"fifth id: the skeleton of the main action", 2, "hero.csf"},
        {"seventh (2) x main factor 3: speed", 7, "6"},
        {"eighth (3): loops", 8, "3"},
        {"ninth (7): start frame", 9, "7"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.argument);
        EXPECT_NE(f[r.field].find(r.expected), std::string::npos) << f[r.field];
    }
    // A lead-in and its main action count as one request.
    EXPECT_EQ(d.AnimationCounter(), 1u);
}

TEST_F(DisplayAnimation, RequestsThatMakeNothing) {
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    // The first request brings the controller into being, so it has to run before SkeletonOf can
    // return one. The lambda uses EXPECT because the ASSERT macros return without a value and
    // cannot stand in a function that returns a pointer.
    auto* c = [&] {
        EXPECT_TRUE(d.Animation(o, 0, 1.0f, -1.0f, 2, 1.0f, -1, 0, 0, 0));
        return SkeletonOf<voktest::RecordingSkeletonAnimation>(o);
    }();
    ASSERT_NE(c, nullptr);
    size_t made = Requests().size();

    // The controller plays speed 3 (1 x the factor 3), which is not the
    // requested 1: the same request plays again.
    EXPECT_TRUE(d.Animation(o, 0, 1.0f, -1.0f, 2, 1.0f, -1, 0, 0, 0));
    EXPECT_EQ(Requests().size(), made + 1);
    // Each row is judged against action 2 playing at speed 1 with endless loops (-1). A request is
    // dropped when action, speed and loops agree, the transition is -1 and there is no separate
    // lead-in. A change in one of them, as in the last four rows, makes a new request.
    const struct {
        const char* what;
        uint32_t from;
        float transition;
        uint32_t to;
        int loops;
        bool makes;
    } again[] = {
        {"the playing action, no lead-in", 0, -1.0f, 2, -1, false},
        {"the playing action as its own lead-in", 2, -1.0f, 2, -1, false},
        {"cut at once", 0, 0.0f, 2, -1, true},
        {"other loops", 0, -1.0f, 2, 2, true},
        {"with a lead-in", 1, -1.0f, 2, -1, true},
        {"another action", 0, -1.0f, 3, -1, true},
    };
    for (const auto& r : again) {
        SCOPED_TRACE(r.what);
        // The state is set back for each row, since an earlier row may have started something
        // else. Speed has to be forced to 1: after a real request the controller holds 3, and even
        // the matching rows would then play again.
        c->speed = 1.0f;
        c->loops = -1;
        o->ndAnimationID = 2;
        // The scene's list is measured as well, because a dropped request must not leave behind an
        // animation that was loaded before the decision.
        const size_t before = Requests().size(), kept = scene()->GetSkeletonAnimations().size();
        EXPECT_TRUE(d.Animation(o, r.from, 1.0f, r.transition, r.to, 1.0f, r.loops, 0, 0, 0));
        EXPECT_EQ(Requests().size(), before + (r.makes ? 1 : 0));
        if (!r.makes) EXPECT_EQ(scene()->GetSkeletonAnimations().size(), kept) << "the request made nothing";
    }
    made = Requests().size();

    // Five is the number of actions, so 4 is the last valid index. The second row has a valid main
    // action 1 and still fails, which shows that the lead-in index is checked too.
    const struct {
        const char* what;
        uint32_t from, to;
    } refused[] = {{"to-index = count", 0, 5}, {"from-index = count", 5, 1}, {"both past", 70000, 70000}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(d.Animation(o, r.from, 1.0f, 0.0f, r.to, 1.0f, -1, 0, 0, 0));
    }
    EXPECT_EQ(Requests().size(), made);
    EXPECT_FALSE(d.Animation(nullptr, 0, 1.0f, 0.0f, 1, 1.0f, -1, 0, 0, 0));
    // This object is marked as made but is given no entity, so the load state alone must not let a
    // request through.
    SEntityInstance empty;
    empty.nLoadState = kLoadMade;
    EXPECT_FALSE(d.Animation(&empty, 0, 1.0f, 0.0f, 1, 1.0f, -1, 0, 0, 0));

    // ActAnimation with both ids 0 resolves nothing and makes nothing.
    auto instance = Instance(2, {EDT_DISPLAY, EDT_DISPLAY});
    instance->Slot(0)->ndData = voktest::kModel;
    // The answer is true although nothing happens. Slot 0 names a valid model, so the count of 0
    // below shows that the ids are looked at before the object is resolved.
    EXPECT_TRUE(d.ActAnimation(instance.get(), 0, 0, 0, 1.0f, 0.0f, 0, 0, 1.0f, -1, 0));
    EXPECT_EQ(instance->displayObjects.count, 0u);
}

TEST_F(DisplayAnimation, AQueuedObjectKeepsTheRequestForLater) {
    CD3DScense& d = Start();
    SEntityInstance queued;
    queued.nLoadState = kLoadQueued;
    auto request = std::make_unique<SCreateEntityAction>();
    // The object holds a plain pointer to a request that the test owns, so the stored values can
    // be read after the call.
    queued.psCreateAction = request.get();
    // False here means "not played yet", not "lost": the arguments are parked in the create
    // request. The three values are stored as lead-in speed 0.5, transition 0.25 and main speed 2,
    // and animationCount takes the loops, 4.
    EXPECT_FALSE(d.Animation(&queued, 1, 0.5f, 0.25f, 2, 2.0f, 4, 0, 0, 0));
    EXPECT_TRUE(request->bAnimation);
    EXPECT_EQ(request->animation, 1u);
    EXPECT_EQ(request->animation2, 2u);
    EXPECT_EQ(request->animationCount, 4);
    EXPECT_EQ(request->animationValues[0], 0.5f);
    EXPECT_EQ(request->animationValues[1], 0.25f);
    EXPECT_EQ(request->animationValues[2], 2.0f);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DisplayAnimation, AMismatchIsLoggedAndTheControllerRemoved) {
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    // The hook has to be in place before the request, since the request is what creates the
    // controller. The cast leaves controllers of other kinds alone.
    controllers->onCreate = [](IController* c, voktest::RecordingState*) {
        if (auto* s = dynamic_cast<voktest::RecordingSkeletonAnimation*>(c)) s->hold = true;
    };
    voktest::LogCapture log(dir);
    EXPECT_FALSE(d.Animation(o, 0, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
    EXPECT_TRUE(log.contains("模型[models\\box.tms]动作[walk.caf]与骨骼[hero.csf]不匹配")) << log.text();
    // A mismatch undoes the whole request: the controller is destroyed once and detached from the
    // object, and the counter stays at 0 because a refused request is not counted.
    EXPECT_EQ(SkeletonOf(o), nullptr);
    EXPECT_EQ(controllers->journal.Count("5 destroy"), 1);
    EXPECT_EQ(d.AnimationCounter(), 0u);
    // What the refused request made went back to the scene.
    EXPECT_TRUE(scene()->GetSkeletonAnimations().empty());
    EXPECT_TRUE(scene()->GetSkeletons().empty());
}

TEST_F(DisplayAnimation, SceneAnimationsAndFrames) {
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    char walk[] = "walk.caf", hero[] = "hero.csf", none[] = "";
    int current = -1, total = -1;
    // Reading frames must not have the side effect of creating a controller, so the pointer is
    // checked again right after.
    EXPECT_FALSE(d.GetSkeletonAnimationData(o, current, total)) << "no controller, and none is made";
    EXPECT_EQ(SkeletonOf(o), nullptr);
    EXPECT_FALSE(d.SetSceneAnimation(o, walk, none, 1.0f, 3)) << "an empty skeleton";
    EXPECT_FALSE(d.SetSceneAnimation(o, none, hero, 1.0f, 3)) << "an empty animation";
    EXPECT_FALSE(d.SetSceneAnimation(nullptr, walk, hero, 1.0f, 3));
    EXPECT_EQ(SkeletonOf(o), nullptr);
    // A scene animation names its files directly and has no entry in the action table. Speed 0.5
    // therefore arrives unscaled, the lead-in is "-" and the loops are -1. The last argument, 3,
    // is the main effect, which gives "5 effect 0 3".
    ASSERT_TRUE(d.SetSceneAnimation(o, walk, hero, 0.5f, 3));
    EXPECT_EQ(controllers->journal.With("5 effect"), std::vector<std::string>{"5 effect 0 3"});
    EXPECT_EQ(Requests(), std::vector<std::string>{"5 animation hero.csf - 0 0 walk.caf 0.5 -1 0"});
    EXPECT_EQ(d.SceneAnimationCounter(), 1u);
    EXPECT_EQ(d.AnimationCounter(), 0u);
    auto* c = SkeletonOf<voktest::RecordingSkeletonAnimation>(o);
    ASSERT_NE(c, nullptr);
    // Having a controller is not enough: until it reports frames the call still fails. The two
    // fields set below stand in for a playing action.
    EXPECT_FALSE(d.GetSkeletonAnimationData(o, current, total)) << "no frames";
    c->frameCurrent = 4;
    c->frameTotal = 9;
    EXPECT_TRUE(d.GetSkeletonAnimationData(o, current, total));
    EXPECT_EQ(current, 4);
    EXPECT_EQ(total, 9);
}

TEST_F(DisplayAnimation, OnAServerEveryRequestSucceedsAndNothingPlays) {
    CD3DScense& d = Start(1);
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(d.Animation(o, 0, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
    // Neither the null object nor action 99 would be accepted on a client, so the server's answer
    // has to come before the checks of the arguments.
    EXPECT_TRUE(d.Animation(nullptr, 0, 1.0f, 0.0f, 99, 1.0f, -1, 0, 0, 0));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DisplayAnimation, TheEngineControllerPlaysAndReplacedActionsGoBack) {
    CD3DScense& d = Start();
    // The switch must come before the first request, otherwise the object would already hold a
    // recording controller.
    UseEngineControllers();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(d.Animation(o, 0, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
    ASSERT_NE(SkeletonOf(o), nullptr);
    EXPECT_TRUE(SkeletonOf(o)->IsPlaying());
    int current = -1, total = -1;
    EXPECT_TRUE(d.GetSkeletonAnimationData(o, current, total));
    EXPECT_EQ(total, 3);
    EXPECT_EQ(current, 0);
    // Alternating actions, cut at once and queued behind the playing one:
    // each request makes a new animation, and the scene keeps only what
    // plays or waits, however many requests came.
    for (int i = 0; i < 2000; ++i) {
        // The main action alternates 3, 2, 3, 2, starting while 2 plays, so no request repeats the
        // one before it and gets dropped. Two out of three requests have lead-in 1, and every
        // fourth is queued with -1 instead of cut with 0.
        const uint32_t to = i % 2 ? 2 : 3;
        ASSERT_TRUE(d.Animation(o, i % 3 ? 1 : 0, 1.0f, i % 4 ? 0.0f : -1.0f, to, 1.0f, -1, 0, 0, 0)) << i;
    }
    EXPECT_LE(scene()->GetSkeletonAnimations().size(), 3u);
    EXPECT_EQ(scene()->GetSkeletons().size(), 1u);
    // One request before the loop plus 2000 in it. The counter grows with every request while the
    // scene's list stays at three or fewer.
    EXPECT_EQ(d.AnimationCounter(), 2001u);
    EXPECT_TRUE(d.AutoDestroyEntityInstance(nullptr, voktest::kModel));
    // The lists are checked after the display's deletion pass has run, because destroying the
    // object and giving back what it used are separate steps here.
    display->ProcessDeletion();
    EXPECT_TRUE(scene()->GetSkeletonAnimations().empty());
    EXPECT_TRUE(scene()->GetSkeletons().empty());
}

// The display's frames move the scene clock the skeletal actions play by:
// with nothing else moving it, an action advances frame by frame as the
// frames go (the entity's update is the one the scene runs for each entity
// it draws), and stands while a host holds the clock.
TEST_F(DisplayAnimation, FramesMoveTheClockASkeletalActionPlaysBy) {
    CD3DScense& d = Start();
    UseEngineControllers();
    EXPECT_EQ(scene()->GetSceneClock(), int32_t(now)) << "the clock starts with the view";
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    Entity* e = o->pcEntity.Get();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(d.Animation(o, 0, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
    auto frame = [&] {
        int current = -1, total = -1;
        EXPECT_TRUE(d.GetSkeletonAnimationData(o, current, total));
        return current;
    };
    std::vector<int> seen;
    // The order inside the loop matters: Render copies the time to the scene clock, PreUpdate
    // moves the action to that clock, and then the frame is read. The time is advanced last, so
    // the passes see offsets 0, 200, 400 and 600.
    for (int i = 0; i < 4; ++i) {
        d.Render();
        EXPECT_EQ(scene()->GetSceneClock(), int32_t(now));
        e->PreUpdate(0.0f);
        seen.push_back(frame());
        now += 200;
    }
    EXPECT_EQ(seen.front(), 0) << "the action starts at its first frame, not where the first frame's clock is";
    EXPECT_NE(seen[1], seen[0]) << "the action moved with the next frame";
    // The action loops endlessly and may return to an earlier frame, so the test asks for
    // different frames and not for rising ones.
    std::set<int> distinct(seen.begin(), seen.end());
    EXPECT_GE(distinct.size(), 2u);

    d.SetHostSceneClock(true);
    // Clock and frame are noted after the host takes over. The time then moves by 200 as before,
    // but neither value may follow it.
    const int32_t held = scene()->GetSceneClock();
    const int before = frame();
    now += 200;
    d.Render();
    e->PreUpdate(0.0f);
    EXPECT_EQ(scene()->GetSceneClock(), held);
    EXPECT_EQ(frame(), before);
}

// Unloading a display object's action reaches its skeleton controller.
TEST_F(DisplayAnimation, UnloadingReachesTheSkeletonController) {
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    // Without a controller, unloading does nothing and does not create one. The same call after a
    // request reaches the controller exactly once.
    d.UnloadSkeletonAnimation(o);
    EXPECT_TRUE(controllers->journal.With("5 unload").empty()) << "no controller yet";
    ASSERT_TRUE(d.Animation(o, 0, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
    d.UnloadSkeletonAnimation(o);
    EXPECT_EQ(controllers->journal.With("5 unload").size(), 1u);
}

}  // namespace
