// The after-image and rump controllers: the trail's vertex counts and
// alphas, the rump copies' poses and opacities, their parameter files and
// the counts they refuse.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/controllers/kinds/AfterImageController.h"
#include "engine/controllers/kinds/RumpController.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "tests/engine/controllers/kinds/ActionScene.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/SkeletonFixtures.h"

using namespace VokD3D;
using voktest::ActionScene;

namespace {

// Exercises two controllers that draw traces of a moving sword: one builds a strip of vertices
// from recorded blade positions, the other places fading copies of the entity at its earlier
// poses. Both fixtures set the parameters first, then the control object, then hand the controller
// to the sword, because the trail or the copies are created from the count known when the control
// object is set. Frame moves the sword and updates the entity, which runs the controller and
// records one more pose. Nothing is visible until two poses are recorded, so a reset or a switch
// costs one empty frame.
struct Trail {
    explicit Trail(const char* file = nullptr) {
        sword = s.Sword();
        ctl = new AfterImageController;
        if (!file) {
            // Order of the values: newest alpha, end alpha, the alpha factors of the three rows
            // across the blade, then red, green and blue. With row factors 0, 1, 0 only the middle
            // row is opaque.
            const float v[8] = {1, 0, 0, 1, 0, 0.2f, 0.4f, 0.6f};
            ctl->SetParam(1.0f, 5, v);
        }
        ctl->SetControlObject(sword, file);
        EXPECT_TRUE(sword->SetController(ctl));
    }
    // The sword turned a little further each frame.
    void Frame() {
        sword->RotateOwn(0, 0, 10.0f * static_cast<float>(++frames));
        sword->PreUpdate(1.0f / 30);
    }
    int Vertices() const { return ctl->GetTrailEntity()->GetOwnGeometry().vertexCount; }
    // Alpha byte of vertex v.
    int Alpha(int v) const { return static_cast<int>(ctl->GetTrailEntity()->GetOwnGeometry().colours[v] >> 24); }

    ActionScene s;
    Entity* sword;
    AfterImageController* ctl;
    int frames = 0;
};

TEST(AfterImageController, Identity) {
    ControllerFactory factory;
    std::unique_ptr<IController> made(factory.Create(CONTROLLER_AFTER_IMAGE, 0));
    auto* kind = ControllerCast<IAfterImageController>(made.get());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->GetType(), 10u);
    EXPECT_STREQ(kind->GetName(), "AfterImage");
    // Without an entity to work on, no copy is made.
    EXPECT_EQ(made->Clone(nullptr), nullptr);
    auto* fresh = static_cast<AfterImageController*>(made.get());
    EXPECT_EQ(fresh->GetSavedFrames(), 5);
    EXPECT_FLOAT_EQ(fresh->GetEndAlpha(), 5.0f);
}

TEST(AfterImageController, TrailGrowsToItsSavedFrames) {
    Trail t;
    ASSERT_NE(t.ctl->GetTrailEntity(), nullptr);
    EXPECT_FALSE(t.ctl->GetTrailEntity()->IsVisible());
    // Two neighbouring records are joined by 12 vertices, so n records give 12 * (n - 1). The
    // first frame has one record and draws nothing, and five saved records level off at 4 * 12 =
    // 48.
    const int want[] = {0, 12, 24, 36, 48, 48, 48};
    for (int expected : want) {
        t.Frame();
        EXPECT_EQ(t.Vertices(), expected);
    }
    EXPECT_TRUE(t.ctl->GetTrailEntity()->IsVisible());
    EXPECT_NEAR(t.ctl->GetBlade().Length(), 2.0f, 1e-4f);
    // A reset during the swing: the next frame builds nothing.
    t.ctl->Reset();
    t.Frame();
    EXPECT_EQ(t.Vertices(), 0);
    t.Frame();
    EXPECT_EQ(t.Vertices(), 12);
    // Switching hides the trail until the next update.
    t.ctl->Enable(true);
    EXPECT_FALSE(t.ctl->GetTrailEntity()->IsVisible());
}

// Both ways start at 1 and end at 0 over five records but divide differently. Set values use the
// four gaps, 1 / 4 = 0.25, so record 4 has 1 - 4 * 0.25 = 0. File values use the count, 1 / 5 =
// 0.2, so record 4 keeps 0.2, or 51 of 255.
TEST(AfterImageController, AlphasFallOverTheRecords) {
    struct Case {
        const char* what;
        bool fromFile;
        float step;
        int newest, oldest;  // middle-row alpha bytes of records 0 and 4
    } cases[] = {
        {"values set: the fall ends at 0", false, 0.25f, 255, 0},
        {"values from a file: the oldest keeps one step", true, 0.2f, 255, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Trail> t;
        if (c.fromFile) {
            // The file does not exist yet, so this controller gets no trail entity. It is released
            // and replaced below, once the file is written.
            t = std::make_unique<Trail>("trail.ini");
        } else {
            t = std::make_unique<Trail>();
        }
        if (c.fromFile) {
            // Written after the scene exists: its root is the trail's.
            t->s.dir.write("trail.ini",
                           "[AfterImage]\nWidth=1\nNumSave=5\nAlpha1=1\nAlpha2=0\nHalpha1=0\nHalpha2=1\nHalpha3=0\n"
                           "ColorR=1\nColorG=1\nColorB=1\n");
            t->sword->ReleaseController(CONTROLLER_AFTER_IMAGE);
            t->ctl = new AfterImageController;
            t->ctl->SetControlObject(t->sword, "trail.ini");
            ASSERT_TRUE(t->sword->SetController(t->ctl));
        }
        ASSERT_NE(t->ctl->GetTrailEntity(), nullptr);
        EXPECT_FLOAT_EQ(t->ctl->GetAlphaStep(), c.step);
        for (int i = 0; i < 5; ++i) t->Frame();
        ASSERT_EQ(t->Vertices(), 48);
        // Vertex 1 is the middle of record f = 0; vertex 4 of the last pair
        // the middle of its record f + 1 = 4. The edges' factor 0 gives 0.
        // Packing truncates: 0.2 of 255 may come out one below.
        EXPECT_NEAR(t->Alpha(1), c.newest, 1);
        EXPECT_NEAR(t->Alpha(36 + 4), c.oldest, 1);
        EXPECT_EQ(t->Alpha(0), 0);
    }
}

// The saved count is clamped to 2..10. Two is the least that forms a pair, and the step's division
// by count - 1 then cannot hit 0.
TEST(AfterImageController, CountsAndTheKeptStep) {
    struct Case {
        int asked, kept;
    } cases[] = {{1, 2}, {2, 2}, {7, 7}, {10, 10}, {20, 10}, {-3, 2}};
    for (const Case& c : cases) {
        AfterImageController ctl;
        const float v[8] = {1, 0, 0, 1, 0, 1, 1, 1};
        ctl.SetParam(1, c.asked, v);
        EXPECT_EQ(ctl.GetSavedFrames(), c.kept) << c.asked;
    }
    // Once the trail exists a new count is not taken, and the step is that
    // of the kept count.
    Trail t;
    const float v[8] = {1, 0, 0, 1, 0, 1, 1, 1};
    // Asking for 3 would give a step of 1 / 2. The trail keeps 5 records, so the step stays 1 / 4.
    t.ctl->SetParam(1, 3, v);
    EXPECT_EQ(t.ctl->GetSavedFrames(), 5);
    EXPECT_FLOAT_EQ(t.ctl->GetAlphaStep(), 0.25f);
}

TEST(AfterImageController, AlphasBeyondOneStayInTheirByte) {
    Trail t;
    // The constructed end alpha of 5: the alphas grow past 1 with age.
    const float v[8] = {1, 5, 1, 1, 1, 0.5f, 0.5f, 0.5f};
    // The step is (1 - 5) / 4 = -1, so record 4 has alpha 5. Scaled to a byte that is 1275, which
    // must be limited to 255 and not spill into other bits. Red at 0.5 truncates from 127.5 to 127
    // and shows whether its byte is intact.
    t.ctl->SetParam(1, 5, v);
    for (int i = 0; i < 5; ++i) t.Frame();
    const uint32_t oldest = t.ctl->GetTrailEntity()->GetOwnGeometry().colours[36 + 4];
    EXPECT_EQ(oldest >> 24, 255u);
    EXPECT_EQ((oldest >> 16) & 0xFF, 127u);
}

// The weapon_helper marker decides whether a trail entity is made at all. With that marker alone
// the entity exists, but its blade is incomplete and no vertices are built. Two updates are run
// because a single one would draw nothing even with a complete blade.
TEST(AfterImageController, WithoutMarkersNoTrail) {
    ActionScene s;
    s.Mesh("stick.tms", {{"blade", {0, 0, 0}}});
    s.Mesh("half.tms", {{"weapon_helper", {0, 0, 0}}});
    Entity* stick = s.scene.CreateEntity("stick", "stick.tms", 0u, 1, 0, false);
    Entity* half = s.scene.CreateEntity("half", "half.tms", 0u, 1, 0, false);
    AfterImageController a, b;
    a.SetControlObject(stick, nullptr);
    EXPECT_EQ(a.GetTrailEntity(), nullptr);
    a.PreUpdate(0);
    b.SetControlObject(half, nullptr);
    ASSERT_NE(b.GetTrailEntity(), nullptr);
    b.PreUpdate(0);
    b.PreUpdate(0);
    EXPECT_EQ(b.GetTrailEntity()->GetOwnGeometry().vertexCount, 0);
    // A file that does not open: no trail entity.
    Trail t;
    AfterImageController c;
    c.SetControlObject(t.sword, "missing.ini");
    EXPECT_EQ(c.GetTrailEntity(), nullptr);
}

TEST(AfterImageController, CopiesAndTheWeaponGoingFirst) {
    Trail t;
    std::unique_ptr<IController> copy(t.ctl->Clone(t.s.Sword("other")));
    auto* c = dynamic_cast<AfterImageController*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->GetTrailEntity(), nullptr);
    EXPECT_FLOAT_EQ(c->GetAlphaStep(), t.ctl->GetAlphaStep());
    // The trail entity removed by the scene first, then the controller.
    t.s.scene.RemoveEntity(c->GetTrailEntity());
    t.s.scene.FinalProcess();
    c->PreUpdate(0);
    copy.reset();
    t.s.scene.FinalProcess();
}

// ---- rump -------------------------------------------------------------------------

struct Rump {
    explicit Rump(const char* file = nullptr, int frames = 5) {
        sword = s.Sword();
        ctl = new RumpController;
        // Must come before SetControlObject, which creates the copies from this count. A count in
        // the parameter file replaces it.
        ctl->SetParam(true, frames);
        ctl->SetControlObject(sword, file);
        EXPECT_TRUE(sword->SetController(ctl));
    }
    // Translate sets the position rather than adding to it, so x is also the recorded pose that
    // the copies are checked against.
    void Frame(float x) {
        sword->Translate(x, 0, 0);
        sword->PreUpdate(1.0f / 30);
    }
    ActionScene s;
    Entity* sword;
    RumpController* ctl;
};

TEST(RumpController, Identity) {
    ControllerFactory factory;
    std::unique_ptr<IController> made(factory.Create(CONTROLLER_RUMP, 0));
    auto* kind = ControllerCast<IRumpController>(made.get());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->GetType(), 11u);
    EXPECT_STREQ(kind->GetName(), "Rump");
    // The type is looked up by the name that also heads the parameter file section, which differs
    // from what GetName returns.
    EXPECT_EQ(GetControllerTypeByName("Weapon_Rump"), 11u);
}

// Copy 0 has a fixed opacity of 0.99. Copy i above 0 gets 1 - i / n for n recorded poses, so copy
// 1 has 0.5 after two frames and 0.8 after five. Copies 0 and 1 share the current pose and each
// later copy lies one frame further back, so after five frames copy 4 stands at x = 2 and the pose
// at x = 1 is not shown.
TEST(RumpController, CopiesFollowThePoses) {
    Rump r;
    ASSERT_EQ(r.ctl->GetTrailCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(r.ctl->GetTrailEntity(i)->IsVisible());
    r.Frame(1);
    EXPECT_FALSE(r.ctl->GetTrailEntity(0)->IsVisible());
    r.Frame(2);
    // Two copies at the current pose.
    EXPECT_FLOAT_EQ(r.ctl->GetTrailEntity(0)->GetTransparency(), 0.99f);
    EXPECT_FLOAT_EQ(r.ctl->GetTrailEntity(1)->GetTransparency(), 0.5f);
    EXPECT_FLOAT_EQ(r.ctl->GetTrailEntity(1)->GetTranslate().x, 2.0f);
    EXPECT_FALSE(r.ctl->GetTrailEntity(2)->IsVisible());
    r.Frame(3);
    r.Frame(4);
    r.Frame(5);
    const float want[5][2] = {{0.99f, 5}, {0.8f, 5}, {0.6f, 4}, {0.4f, 3}, {0.2f, 2}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Entity* copy = r.ctl->GetTrailEntity(i);
        EXPECT_TRUE(copy->IsVisible());
        EXPECT_NEAR(copy->GetTransparency(), want[i][0], 1e-6f);
        EXPECT_FLOAT_EQ(copy->GetTranslate().x, want[i][1]);
    }
    // Switched off, the copies hide; back on, they show once two poses are
    // recorded again.
    r.ctl->Enable(false);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(r.ctl->GetTrailEntity(i)->IsVisible());
    r.ctl->Enable(true);
    r.Frame(6);
    EXPECT_FALSE(r.ctl->GetTrailEntity(0)->IsVisible());
    r.Frame(7);
    EXPECT_TRUE(r.ctl->GetTrailEntity(0)->IsVisible());
}

// Counts from 1 to 16 are accepted. Others are not clamped as the after-image count is: they leave
// no copies at all and write a log line. HasMaterial turns on for 1 and off for 2, and stays on
// when the key is absent.
TEST(RumpController, ParameterFileAndRefusedCounts) {
    struct Case {
        const char* text;  // null: no file, the count set
        int setFrames;
        int copies;
        bool material;
        bool logged;
    } cases[] = {
        {"[Weapon_Rump]\nHasMaterial=1\nFrames=3\n", 5, 3, true, false},
        {"[Weapon_Rump]\nHasMaterial=2\nFrames=16\n", 5, 16, false, false},
        {"[Weapon_Rump]\nFrames=17\n", 5, 0, true, true},
        {"[Weapon_Rump]\nFrames=-2\n", 5, 0, true, true},
        {"[Weapon_Rump]\nFrames=0\n", 5, 0, true, true},
        {nullptr, 1000, 0, true, true},
        {nullptr, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : std::to_string(c.setFrames));
        ActionScene s;
        voktest::TempDir logDir;
        voktest::LogCapture log(logDir);
        Entity* sword = s.Sword();
        if (c.text) s.dir.write("rump.ini", c.text);
        RumpController ctl;
        ctl.SetParam(true, c.setFrames);
        ctl.SetControlObject(sword, c.text ? "rump.ini" : nullptr);
        EXPECT_EQ(ctl.GetTrailCount(), c.copies);
        EXPECT_EQ(ctl.HasMaterial(), c.material);
        EXPECT_EQ(log.contains("no trail"), c.logged);
        // With no copies, or just one, updating must still work. The second call reaches the point
        // where two poses are recorded and copies would be shown.
        ctl.PreUpdate(0);
        ctl.PreUpdate(0);
    }
}

// Attach gives each living copy its own attachment of the entity. Attaching the same entity again
// replaces the earlier set, so the count stays 5 instead of reaching 10, and it drops to 4 once a
// copy is gone.
TEST(RumpController, AttachCopiesReplaceEachOtherAndSkipMissingCopies) {
    Rump r;
    r.s.Mesh("gem.tms", {{"gem", {0, 0, 0}}});
    Entity* gem = r.s.scene.CreateEntity("gem", "gem.tms", 0u, 1, 0, false);
    ASSERT_NE(gem, nullptr);
    r.ctl->Attach(gem, "blade", 0);
    EXPECT_EQ(r.ctl->GetAttachCount(), 5);
    Entity* first = r.ctl->GetAttachEntity(0);
    r.ctl->Attach(gem, "blade", 0);
    EXPECT_EQ(r.ctl->GetAttachCount(), 5);
    EXPECT_NE(r.ctl->GetAttachEntity(0), first);
    // A copy the scene removed is passed over.
    r.s.scene.RemoveEntity(r.ctl->GetTrailEntity(2));
    r.s.scene.FinalProcess();
    r.ctl->Attach(gem, "blade", 0);
    EXPECT_EQ(r.ctl->GetAttachCount(), 4);
    r.ctl->Detach(gem);
    // Six frames are more than the five poses kept, so the loop over the copies also reaches index
    // 2, whose entity no longer exists.
    for (int i = 0; i < 6; ++i) r.Frame(static_cast<float>(i));
    std::unique_ptr<IController> copy(r.ctl->Clone(r.s.Sword("other")));
    ASSERT_NE(copy, nullptr);
    // The clone builds its copies from the frame count, not from the copies that are left, so it
    // has 5 again.
    EXPECT_EQ(static_cast<RumpController*>(copy.get())->GetTrailCount(), 5);
}

// The copies play the model's action: each gets a skeleton and an
// animation of its own from the model's files, and a second call replaces
// them.
TEST(RumpController, CopiesPlayTheModelsAction) {
    Rump r(nullptr, 3);
    // Nothing without a playing action.
    r.ctl->UpdateAnimation();
    EXPECT_EQ(r.ctl->GetTrailEntity(0)->GetHostController(CONTROLLER_SKELETON_ANIMATION), nullptr);
    voktest::MakeBoneFile(r.s.dir, "rig.csf", "csf 1100\ni32 1\n" + voktest::BoneLine("root", 0, 0, 0, -1, ""));
    voktest::MakeBoneFile(r.s.dir, "act.caf",
                          "caf 1100\nf32 1\ni32 1\ntrack 0 2\nkey 0 0 0 0 0 0 0 1\nkey 1 1 0 0 0 0 0 1\n");
    auto* model = CreateControllerAs<SkeletonAnimationController>(&r.s.scene, CONTROLLER_SKELETON_ANIMATION);
    ASSERT_NE(model, nullptr);
    model->SetControlObject(r.sword, nullptr);
    ASSERT_TRUE(r.sword->SetController(model));
    Skeleton* skeleton = r.s.scene.CreateSkeleton("rig", "rig.csf");
    SkeletonAnimation* act = r.s.scene.CreateSkeletonAnimation("act", "act.caf");
    ASSERT_NE(skeleton, nullptr);
    ASSERT_NE(act, nullptr);
    model->SetAnimation(skeleton, nullptr, 1.0f, 0.0f, act, 1.5f, 4, 0);
    ASSERT_EQ(model->GetPlaying(), act);
    // Counted after the model's own skeleton is created, so any growth comes from the copies. It
    // must be three after both rounds, not six after the second.
    const size_t skeletons = r.s.scene.GetSkeletons().size();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        r.ctl->UpdateAnimation();
        for (int i = 0; i < 3; ++i) {
            auto* copy = dynamic_cast<SkeletonAnimationController*>(
                r.ctl->GetTrailEntity(i)->GetHostController(CONTROLLER_SKELETON_ANIMATION));
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(copy->GetPlaying(), nullptr);
            // The copy plays an animation object of its own, loaded from the same file. Speed,
            // loop count and file are carried over from the model's controller, but the object is
            // not shared with it.
            EXPECT_NE(copy->GetPlaying(), act);
            EXPECT_EQ(copy->GetPlayingFile(), model->GetPlayingFile());
            EXPECT_FLOAT_EQ(copy->GetSpeed(), 1.5f);
            EXPECT_EQ(copy->GetLoopCount(), 4);
            EXPECT_EQ(copy->GetSkeleton()->GetName(), "Rump Skeleton");
        }
        // The replaced controllers took their skeletons with them.
        EXPECT_EQ(r.s.scene.GetSkeletons().size(), skeletons + 3);
    }
}

}  // namespace
