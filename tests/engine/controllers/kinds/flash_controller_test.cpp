// The flip-book and key-frame controller of panels: frames by the scene
// clock, loop limits that end, key-frame lookup and paths, and the bounds
// on what records and files may ask.
#include <gtest/gtest.h>

#include <string>

#include "engine/controllers/kinds/FlashController.h"
#include "engine/foundation/assets/Texture.h"
#include "tests/engine/controllers/kinds/KindScene.h"
#include "tests/support/ResourceFixtures.h"

using namespace VokD3D;
using voktest::KindScene;

namespace {

// A panel with a flash controller in its slot; the scene clock starts at
// 1000 ms, where the first update starts the controller.
struct Panel {
    Panel() {
        e = s.Add({KindScene::Square()}, "base.tga");
        c = new FlashController;
        c->SetResourceManager(&s.resources);
        c->SetControlObject(e, nullptr);
        EXPECT_TRUE(e->SetController(c));
    }
    void FlipBook(int frames, int limit) {
        for (int i = 0; i < frames; ++i) {
            const std::string name = "f" + std::to_string(i) + ".tga";
            s.Image(name);
            c->AddFrame(name.c_str());
        }
        c->SetStartValue(limit);
    }
    void Start() { At(0); }
    // The scene clock at ms after the start, then one update.
    void At(int ms) {
        s.scene.SetSceneClock(1000 + ms);
        c->PreUpdate(0.0f);
    }
    void* Shown() { return e->GetSubEntity(0)->GetMaterial()->textureHandles[0]; }
    void* Frame(int i) { return c->GetFrameTexture(i)->GetHandle(); }

    KindScene s;
    Entity* e;
    FlashController* c;
};

// Key frames k with start time k, each with a layer-1 texture, period 3;
// the move runs at speed 1 over a length of 100 so the distance is d.
void KeyFrames(Panel& p, int frames, float period, int limit) {
    p.c->SetHeaderValues(3, 0);
    p.c->SetFrameTimes(period);
    p.c->SetStartValue(limit);
    for (int k = 0; k < frames; ++k) {
        const std::string name = "k" + std::to_string(k) + ".tga";
        p.s.Image(name);
        p.c->AddValue8(0);
        p.c->AddValue9(static_cast<float>(k));
        p.c->AddLayer1Frame(name.c_str());
        p.c->GetFrameIterator(0);
        p.c->AddValueN(1, 0.0f);
        p.c->AddValueN(2, 0.0f);
        p.c->AddValueN(3, 1.0f);
        p.c->AddIntValueN(1, 0);
        p.c->AddValueN(4, 100.0f);
        p.c->GetFrameIterator3(1);
        p.c->AddValueN(5, 1.0f);
        p.c->AddValueN(6, 2.0f + k);
        p.c->AddValueN(7, 0.0f);
        p.c->GetFrameIterator2(1);
        p.c->AddIntValueN(2, 0);
        p.c->AddIntValueN(3, 90 + k);
        p.c->AddIntValueN(4, 0);
    }
}

TEST(FlashController, FlipBookFramesFollowTheSceneClock) {
    struct Case {
        int ms;
        int next;  // frame chosen for the next update
    } cases[] = {{500, 4}, {1000, 0}, {1125, 3}, {41, 0}, {42, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ms);
        Panel p;
        p.FlipBook(8, -1);
        p.Start();
        p.At(k.ms);
        EXPECT_EQ(p.c->GetCurrentFrame(), k.next);
        // The frame chosen is shown by the following update.
        p.At(k.ms);
        EXPECT_EQ(p.Shown(), p.Frame(k.next));
        EXPECT_TRUE(p.c->IsPlaying());
    }
}

TEST(FlashController, LoopLimitsEndAfterTheirPasses) {
    struct Case {
        const char* what;
        int limit;
        int ms;
        bool playing;
        int shown;  // -1: the panel's own texture
        int loops;
    } cases[] = {
        {"limit 0 never changes the texture", 0, 2000, true, -1, 0}, {"one pass plays its frames", 1, 300, true, 7, 0},
        {"one pass ends on the last frame", 1, 334, false, 7, 1},    {"one pass stays ended", 1, 5000, false, 7, 1},
        {"two passes: the second still plays", 2, 400, true, 1, 1},  {"two passes end", 2, 667, false, 7, 2},
        {"endless keeps playing", -1, 100000, true, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Panel p;
        void* own = p.Shown();
        p.FlipBook(8, k.limit);
        p.Start();
        // Frames are chosen one update and shown the next.
        p.At(k.ms);
        p.At(k.ms);
        EXPECT_EQ(p.c->IsPlaying(), k.playing);
        EXPECT_EQ(p.Shown(), k.shown < 0 ? own : p.Frame(k.shown));
        EXPECT_EQ(p.c->GetLoopsDone(), k.loops);
    }
}

TEST(FlashController, KeyFramesFollowTheirStartTimesAndWrapByThePeriod) {
    struct Case {
        int ms;
        int key;
        float d;
    } cases[] = {{1500, 1, 0.5f}, {4500, 1, 0.5f}, {250, 0, 0.25f}, {2999, 2, 0.999f}, {3000, 2, 1.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ms);
        Panel p;
        KeyFrames(p, 3, 3.0f, -1);
        p.Start();
        p.At(k.ms);
        EXPECT_EQ(p.c->GetCurrentKeyFrame(), k.key);
        EXPECT_NEAR(p.c->GetMoveDistance(), k.d, 1e-4f);
        EXPECT_NEAR(p.e->GetTranslate().x, k.d, 1e-4f);
        EXPECT_EQ(p.Shown(), p.s.HandleOf(("k" + std::to_string(k.key) + ".tga").c_str()));
    }
}

TEST(FlashController, PathsClampOrWrapAtTheirLimits) {
    struct Case {
        const char* what;
        bool clamp;
        float base, limit, speed, d;
        float rotation, scale, distance;
    } cases[] = {
        {"rotation and scale wrap", false, 0, 90, 60, 2, 30, 0, 0},
        {"rotation and scale clamp", true, 0, 90, 60, 2, 90, 0, 0},
        {"far past the limit wraps in one step", false, 0, 90, 60, 1500.5f, 30, 0, 0},
        // Limits of 0 or less would wrap for ever: they hold at the limit.
        {"rotation limit 0", false, 0, 0, 60, 2, 0, 0, 0},
        {"rotation limit below 0", false, 0, -10, 60, 2, -10, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Panel p;
        p.c->GetFrameIterator2(k.clamp);
        p.c->AddIntValueN(2, static_cast<int32_t>(k.base));
        p.c->AddIntValueN(3, static_cast<int32_t>(k.limit));
        p.c->AddIntValueN(4, static_cast<int32_t>(k.speed));
        p.c->ApplyPath(0, k.d);
        EXPECT_NEAR(p.c->GetRotation(), k.rotation, 1e-3f);
    }

    struct ScaleCase {
        const char* what;
        bool clamp;
        float base, limit, speed, d, factor;
    } scales[] = {
        {"scale wraps to the base", false, 1, 2, 1, 1.5f, 1.5f},
        {"scale clamps", true, 1, 2, 1, 1.5f, 2.0f},
        {"scale at the limit stays", false, 1, 2, 1, 1.0f, 2.0f},
        {"a span of 0 holds at the limit", false, 2, 2, 1, 1.0f, 2.0f},
        {"a limit under the base holds at the limit", false, 3, 2, 1, 1.0f, 2.0f},
    };
    for (const ScaleCase& k : scales) {
        SCOPED_TRACE(k.what);
        Panel p;
        p.c->GetFrameIterator3(k.clamp);
        p.c->AddValueN(5, k.base);
        p.c->AddValueN(6, k.limit);
        p.c->AddValueN(7, k.speed);
        p.c->ApplyPath(0, k.d);
        EXPECT_NEAR(p.c->GetScaleFactor(), k.factor, 1e-4f);
        EXPECT_NEAR(p.e->GetScale().x, k.factor, 1e-4f);
    }

    struct MoveCase {
        const char* what;
        bool clamp;
        float length, speed, d, distance;
    } moves[] = {
        {"move wraps", false, 2, 1, 5, 1},
        {"move clamps", true, 2, 1, 5, 2},
        {"a negative length holds", false, -2, 1, 5, -2},
        {"length 0 keeps the distance", false, 0, 1, 5, 0},
    };
    for (const MoveCase& k : moves) {
        SCOPED_TRACE(k.what);
        Panel p;
        p.c->GetFrameIterator(k.clamp);
        p.c->AddValueN(3, k.speed);
        p.c->AddValueN(4, k.length);
        p.c->ApplyPath(0, k.d);
        EXPECT_NEAR(p.c->GetMoveDistance(), k.distance, 1e-4f);
    }
}

TEST(FlashController, AFiniteKeyFrameAnimationEndsInItsFinalPoseOnce) {
    Panel p;
    KeyFrames(p, 3, 3.0f, 2);
    p.Start();
    p.At(5900);
    EXPECT_TRUE(p.c->IsPlaying());
    p.At(6000);
    EXPECT_FALSE(p.c->IsPlaying());
    EXPECT_EQ(p.c->GetCurrentKeyFrame(), 2);
    // Key frame 2: move length 100 along x, rotation limit 92, scale limit 4.
    EXPECT_NEAR(p.e->GetTranslate().x, 100.0f, 1e-3f);
    EXPECT_NEAR(p.e->GetScale().x, 4.0f, 1e-4f);
    // Once: a pose set afterwards stays.
    p.e->Translate(7, 0, 0);
    p.At(6500);
    EXPECT_EQ(p.e->GetTranslate().x, 7.0f);
    // A restart plays again.
    p.c->RestartAtNextUpdate();
    p.At(6600);
    EXPECT_TRUE(p.c->IsPlaying());
}

TEST(FlashController, PeriodsOfZeroOrLessPlayNothing) {
    for (float period : {0.0f, -3.0f}) {
        SCOPED_TRACE(period);
        Panel p;
        void* own = p.Shown();
        KeyFrames(p, 3, period, -1);
        p.Start();
        p.At(1500);
        EXPECT_EQ(p.Shown(), own);
        EXPECT_EQ(p.e->GetTranslate().x, 0.0f);
    }
}

TEST(FlashController, KeyFramesBeyondTheirListsReadNothing) {
    // Three start times and textures, one value of each path list: key
    // frames 1 and 2 take 0 for what their lists lack.
    Panel p;
    p.c->SetHeaderValues(3, 0);
    p.c->SetFrameTimes(3.0f);
    p.c->SetFrameCount(50);
    for (int k = 0; k < 3; ++k) {
        const std::string name = "k" + std::to_string(k) + ".tga";
        p.s.Image(name);
        p.c->AddValue9(static_cast<float>(k));
        p.c->AddLayer1Frame(name.c_str());
    }
    p.c->AddValueN(3, 1.0f);
    p.c->AddValueN(4, 100.0f);
    p.c->AddIndexedValue(0, 1);
    p.Start();
    p.At(2500);
    EXPECT_EQ(p.c->GetCurrentKeyFrame(), 2);
    EXPECT_EQ(p.c->GetScaleFactor(), 0.0f);
    p.c->SetStartValue(1);
    p.At(3500);
    EXPECT_FALSE(p.c->IsPlaying());
}

TEST(FlashController, LayersAndFrameTables) {
    voktest::TempDir logDir;
    voktest::LogCapture log(logDir);
    Panel p;
    p.c->SetLayers(2);
    p.c->SetLayers(3);
    EXPECT_EQ(p.c->GetLayerCount(), 2);
    EXPECT_TRUE(log.contains("FlashController::SetLayers()"));
    // The second set covers every vertex of the first sub-mesh (a quad here)
    // and a second call replaces it without losing the first (ASan checks).
    SubMesh* sm = p.e->GetMesh()->GetSubMesh(0);
    EXPECT_EQ(sm->m_geometry.texCoordSetCount, 2);
    p.c->SetLayers(2);
    ASSERT_NE(sm->m_geometry.texCoords[1], nullptr);
    for (int i = 0; i < sm->m_geometry.vertexCount * 2; ++i) EXPECT_EQ(sm->m_geometry.texCoords[1][i], 0.0f);

    // Layer 2 takes names only with two layers; "NULL" takes no slot.
    p.s.Image("a.tga");
    EXPECT_FALSE(p.c->AddLayerFrame(0, "NULL"));
    EXPECT_TRUE(p.c->AddLayerFrame(0, "a.tga"));
    EXPECT_TRUE(p.c->AddLayerFrame(1, "a.tga"));
    p.c->SetLayers(1);
    EXPECT_FALSE(p.c->AddLayerFrame(1, "a.tga"));
    EXPECT_EQ(p.c->GetLayerFrameCount(0), 1);
    EXPECT_EQ(p.c->GetLayerFrameCount(1), 1);

    // 256 flip-book frames at most.
    p.s.Image("f.tga");
    int last = 0;
    for (int i = 0; i < 257; ++i) last = p.c->AddFlipFrame("f.tga");
    EXPECT_EQ(last, 256);
    EXPECT_EQ(p.c->GetFrameNameCount(), 256);
    p.c->UnloadFrames();
    EXPECT_EQ(p.c->GetFrameNameCount(), 0);
    EXPECT_EQ(p.s.resources.GetTexture("f.tga"), nullptr);
}

TEST(FlashController, ParameterFiles) {
    struct Case {
        const char* what;
        std::string text;
        int frames, limit, type, step;
    } cases[] = {
        {"all keys", "[Flash]\nFrames=2\nTimes=3\nType=0\nStep=4\nFrame0=a.tga\nFrame1=b.tga\n", 2, 3, 0, 4},
        {"without Times the limit is 0", "[Flash]\nFrames=1\nType=3\nFrame0=a.tga\n", 1, 0, 3, 0},
        {"a missing frame name takes no frame", "[Flash]\nFrames=2\nTimes=1\nFrame1=b.tga\n", 1, 1, 0, 0},
        // The count is far beyond the lines: the requests stop at 256.
        {"a huge frame count", "[Flash]\nFrames=2147483647\nTimes=-1\nFrame0=a.tga\n", 1, -1, 0, 0},
        {"a missing file keeps the defaults", "", 0, -1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Panel p;
        p.s.Image("a.tga");
        p.s.Image("b.tga");
        const std::string file = k.text.empty() ? "absent.ini" : p.s.Params("flash.ini", k.text);
        p.c->SetControlObject(p.e, file.c_str());
        EXPECT_EQ(p.c->GetFrameNameCount(), k.frames);
        EXPECT_EQ(p.c->GetLoopLimit(), k.limit);
        EXPECT_EQ(p.c->GetPlayType(), k.type);
        EXPECT_EQ(p.c->GetStep(), k.step);
    }
}

TEST(FlashController, CloneIsAnEndlessFlipBookOfTheSameFrames) {
    Panel p;
    p.FlipBook(3, 1);
    p.c->SetFrameRate(10);
    Entity* other = p.s.Add({KindScene::Square()}, "base.tga");
    std::unique_ptr<IController> copy(p.c->Clone(other));
    ASSERT_NE(copy, nullptr);
    auto* flash = static_cast<FlashController*>(copy.get());
    EXPECT_EQ(flash->GetFrameNameCount(), 3);
    EXPECT_STREQ(flash->GetFrameName(2), "f2.tga");
    EXPECT_EQ(flash->GetLoopLimit(), -1);
    EXPECT_EQ(flash->GetRate(), 24);
    FlashController bare;
    EXPECT_EQ(bare.Clone(other), nullptr);
    EXPECT_EQ(p.c->Clone(nullptr), nullptr);
}

}  // namespace
