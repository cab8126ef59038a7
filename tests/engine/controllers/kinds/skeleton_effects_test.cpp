// The skeleton animation controller with its three effect controllers: the
// effect files it prepares for each request, the ranges that let an action
// finish at a segment boundary, and the files it lists for the display.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/controllers/kinds/AnimationEffController.h"
#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "tests/engine/controllers/kinds/SkinnedFixtures.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::OneVertexOnBone0;
using voktest::SkinnedScene;
using voktest::TempDir;

namespace {

// A controller made by the engine's factory, with its effect controllers,
// over a scene whose files lie under a temporary root.
struct WithEffects {
    WithEffects() {
        resources.SetResourceRoot(dir.path().c_str());
        s.scene.SetResourceManager(&resources);
        s.scene.SetSceneClock(1000);
        entity = s.AddEntity({OneVertexOnBone0()});
        ctl = static_cast<SkeletonAnimationController*>(factory.Create(CONTROLLER_SKELETON_ANIMATION, 0));
        ctl->SetControlObject(entity, nullptr);
        EXPECT_TRUE(entity->SetController(ctl));
    }
    ~WithEffects() {
        s.entities.clear();
        resources.Release();
    }
    void Frame(int32_t ms) {
        s.scene.AdvanceSceneClock(ms);
        entity->PreUpdate(static_cast<float>(ms) / 1000.0f);
    }
    const char* CurrentName() const { return ctl->GetCurrentEffects()->GetName(); }
    void Ece(const std::string& file, const std::string& parts) {
        EXPECT_TRUE(voktest::MakeEffect(dir.file(file), "{\"ece\": {\"parts\": [" + parts + "]}}"));
    }

    TempDir dir;
    voktest::StockResourceManager resources;
    ControllerFactory factory;
    SkinnedScene s;
    Entity* entity;
    SkeletonAnimationController* ctl;
};

TEST(SkeletonEffects, EffectFileOfEachRequest) {
    struct Case {
        const char* animation;
        int32_t id;
        int effectSetting;
        const char* name;
    } cases[] = {
        {"x\\am\\bswing.caf", 12, 1, "x\\common\\swing_ID12.ECE"},
        {"x\\am\\bswing.caf", 7, 1, "x\\am\\bswing_ID7.ECE"},
        {"x\\am\\bswing.caf", 0, 1, "x\\am\\bswing.ECE"},
        // Four characters or fewer keep them all.
        {"walk", 0, 1, "walk.ECE"},
        {"a.bc", 3, 1, "a.bc_ID3.ECE"},
        {"run.caf", 0, 1, "run.ECE"},
        // Effects switched off: nothing is prepared.
        {"run.caf", 0, 0, "AnimationEff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.animation);
        WithEffects w;
        w.s.scene.SetEffectSetting(c.effectSetting);
        ASSERT_NE(w.ctl->GetCurrentEffects(), nullptr);
        ASSERT_TRUE(w.ctl->SetCurrentEffect(0, c.id));
        w.ctl->SetAnimation(w.s.skeleton.get(), nullptr, 1.0f, 0.0f, w.s.Ramp(1.0f, c.animation), 1.0f, -1, 0);
        EXPECT_STREQ(w.CurrentName(), c.name);
    }
}

TEST(SkeletonEffects, LeadInAndMainEachGetTheirFile) {
    WithEffects w;
    w.Ece("draw.ECE", R"({"kind": 2, "start": 2})");
    w.Ece("cut_ID5.ECE", R"({"kind": 2, "start": 2}, {"kind": 2, "start": 3})");
    ASSERT_TRUE(w.ctl->SetCurrentEffect(0, 5));
    w.ctl->SetAnimation(w.s.skeleton.get(), w.s.Ramp(1.0f, "draw.caf"), 2.0f, 0.0f, w.s.Ramp(0.5f, "cut.caf"), 1.5f, 3,
                        0);
    auto* current = dynamic_cast<AnimationEffController*>(w.ctl->GetCurrentEffects());
    auto* main = dynamic_cast<AnimationEffController*>(w.ctl->GetMainEffects());
    ASSERT_NE(current, nullptr);
    ASSERT_NE(main, nullptr);
    // The lead-in plays once with its speed; the main action waits with its
    // own file, speed and loop count.
    EXPECT_STREQ(current->GetName(), "draw.ECE");
    EXPECT_TRUE(current->IsLoaded());
    EXPECT_EQ(current->GetLoopCount(), 1);
    EXPECT_FLOAT_EQ(current->GetSpeed(), 2.0f);
    EXPECT_STREQ(main->GetName(), "cut_ID5.ECE");
    EXPECT_EQ(main->GetPartCount(), 2);
    EXPECT_EQ(main->GetLoopCount(), 3);
    EXPECT_FLOAT_EQ(main->GetDuration(), 0.5f);

    char rows[4][260];
    memset(rows, 0, sizeof rows);
    int count = 1;
    w.ctl->GetEffeTextureResFile(rows, count, 2);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(rows[1], "draw.ECE");
    EXPECT_EQ(rows[2][0], 0);
    count = 0;
    w.ctl->GetEffeTextureResFile(rows, count, 4);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(rows[1], "cut_ID5.ECE");
}

// Asked to finish inside a range whose link is 2, the action plays to the
// range's end, then range 2 once, then the queued action.
TEST(SkeletonEffects, FinishingInsideALinkedRange) {
    WithEffects w;
    w.Ece("act.ECE", R"({"kind": 3, "rate": 24, "ranges": [[0, -1], [24, 2], [48, 0]], "reference": 0,
                         "cycle": 72, "last": 72})");
    SkeletonAnimation* act = w.s.Ramp(3.0f, "act.caf");
    SkeletonAnimation* next = w.s.Ramp(1.0f, "next.caf");
    w.ctl->SetAnimation(w.s.skeleton.get(), nullptr, 1.0f, 0.0f, act, 1.0f, -1, 0);
    ASSERT_TRUE(w.ctl->GetCurrentEffects()->HasRanges());
    EXPECT_FLOAT_EQ(w.ctl->GetMixer()->m_fForcedDuration, 3.0f);
    w.Frame(1500);
    EXPECT_NEAR(w.ctl->GetRemaindTime(), 0.5f, 1e-3f);
    w.ctl->SetAnimation(w.s.skeleton.get(), nullptr, 1.0f, -1.0f, next, 1.0f, -1, 0);
    EXPECT_EQ(w.ctl->GetPlaying(), act);
    EXPECT_EQ(w.ctl->GetPendingRangeLink(), 2);
    EXPECT_NEAR(w.ctl->GetMixer()->m_fEndTime, 1.9583333f, 1e-5f);
    // To the end of range 1 (the mixer reports its stop time one frame
    // after it passed it).
    for (int i = 0; i < 10 && w.ctl->GetPendingRangeLink() == 2; ++i) {
        w.Frame(100);
        if (w.ctl->GetPendingRangeLink() == 2) EXPECT_LT(w.ctl->GetMixer()->m_fTime, 2.2f);
    }
    ASSERT_EQ(w.ctl->GetPlaying(), act);
    EXPECT_EQ(w.ctl->GetPendingRangeLink(), -1);
    EXPECT_NEAR(w.ctl->GetMixer()->m_fEndTime, 3.0f, 1e-5f);
    EXPECT_GE(w.ctl->GetMixer()->m_fTime, 2.0f);
    // Range 2 plays once, then the queued action starts.
    for (int i = 0; i < 12 && w.ctl->GetPlaying() == act; ++i) w.Frame(100);
    EXPECT_EQ(w.ctl->GetPlaying(), next);
}

}  // namespace
