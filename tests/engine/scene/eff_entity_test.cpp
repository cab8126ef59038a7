// Effect entities: parts read from their files (particles, light maps,
// flip-book panels reading their records at the shared cursor), start and
// stop on the effect's clock, reset, the bounds on counts and rows, and the
// parts' ownership by the scene manager.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/assets/CoreSound.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneManager.h"
#include "tests/engine/scene/EffectRecipes.h"
#include "tests/engine/scene/TextDriver.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/RecordingController.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::B;
using voktest::I;
using voktest::P;
using voktest::R;
using voktest::Reals;

namespace {

// A particle definition of 4 slots at 8 per second, living long.
std::string Definition() {
    std::string v = I(4) + ", " + R(0) + ", " + I(0) + ", " + I(0) + ", " + R(100) + ", " + R(8) + ", " + R(0);
    v += ", " + Reals(3, 0) + ", " + R(1) + ", " + R(1) + ", " + Reals(6, 0);
    v += ", " + I(0) + ", " + Reals(6, 0) + ", " + I(0) + ", " + I(0) + ", " + I(0) + ", " + I(0);
    v += ", " + R(0) + ", " + I(0) + ", " + Reals(3, 0) + ", " + R(0);
    v += ", " + Reals(12, 1) + ", " + Reals(11, 1) + ", " + I(0) + ", " + I(0) + ", " + I(-1) + ", " + Reals(16, 1) +
         ", " + R(20) + ", " + I(1) + ", " + I(1) + ", " + I(1);
    return v;
}

std::string ParticlePart(int start, int stop) {
    return I(1) + ", " + P("NULL") + ", " + P("") + ", " + I(0) + ", " + Reals(3, 0) + ", " + I(start) + ", " +
           I(stop) + ", " + Definition() + ", " + I(0);
}

std::string LightMapPart(int start, int stop, const std::vector<std::string>& names) {
    std::string v = I(306) + ", " + I(start) + ", " + I(stop) + ", " + R(1) + ", " + Reals(10, 0.5) + ", " + I(3) +
                    ", " + I(static_cast<int>(names.size())) + ", " + Reals(5 * static_cast<int>(names.size()), 1) +
                    ", " + I(static_cast<int>(names.size()));
    for (const auto& n : names) v += ", " + P(n);
    return v + ", " + I(1) + ", " + I(2) + ", " + I(1) + ", " + Reals(4, 0) + ", " + I(0) + ", " + I(0);
}

// The fields of a flip-book record with one frame, then its trailer.
std::string PanelFields(int start) {
    return I(start) + ", " + I(0) + ", " + I(0) + ", " + I(0) + ", " + R(0.1) + ", " + I(1) + ", " + I(1) + ", " +
           R(0.5) + ", " + P("NULL") + ", " + P("NULL") + ", " + P("1") + ", " + P("2") + ", " + Reals(4, 0) +
           ", [\"byte\", 1], " + Reals(5, 0) + ", [\"byte\", 0], " + Reals(3, 0) + ", [\"byte\", 0], " + Reals(3, 0) +
           ", " + I(0);
}

std::string SoundPart(const std::string& name, int start, int stop) {
    return I(2) + ", " + P(name) + ", " + I(start) + ", " + I(stop) + ", " + I(0);
}

std::string Effect(int count, int rate, const std::vector<std::string>& parts) {
    std::string v = I(count) + ", " + I(rate);
    for (const auto& p : parts) v += ", " + p;
    return "{\"values\": [" + v + "]}";
}

struct EffFixture : ::testing::Test {
    void SetUp() override {
        InstallModelEffects(scene);
        scene.Seams().SetControllerFactory(&factory);
        resources.SetResourceRoot(dir.path().c_str());
        std::filesystem::create_directories(dir.path() + "/fx");
        scene.SetResourceManager(&resources);
        scene.CreateCamera(0, "c")->SetSpaceId(0);
    }
    void TearDown() override { scene.Reset(); }
    std::string Write(const std::string& name, const std::string& recipe) {
        EXPECT_TRUE(voktest::MakeEffect(dir.file("fx/" + name), recipe));
        return "fx\\" + name;
    }
    EffEntity* Make(const std::string& file, bool expectWhole = true) {
        EffEntity* e = scene.CreateEffEntity("eff", 0, 3, 0);
        EXPECT_EQ(e->Create(0, file.c_str(), "x.y", 0), expectWhole);
        return e;
    }

    voktest::TempDir dir;
    voktest::StockResourceManager resources;
    voktest::RecordingControllerFactory factory;
    SceneManager scene{nullptr};
};

// The same with a driver that makes sounds, and one sound file beside the
// effect files (whose folder goes in front of the file names they hold).
struct EffSoundFixture : EffFixture {
    void SetUp() override {
        EffFixture::SetUp();
        dir.write("fx/Boom.wav", "RIFF");
        resources.SetMultiMediaDriver(&driver);
        scene.SetDriver(&driver);
    }
    void TearDown() override {
        EffFixture::TearDown();
        scene.RemoveAllSoundObjects();
        // The scene and the resources outlive this driver.
        scene.SetDriver(nullptr);
        resources.SetMultiMediaDriver(nullptr);
    }
    voktest::TextDriver driver;
};

}  // namespace

TEST_F(EffFixture, PartsStartAndStopOnTheEffectClock) {
    EffEntity* e = Make(Write("t.oce", Effect(3, 24, {ParticlePart(48, 96), ParticlePart(0, 0), ParticlePart(12, 0)})));
    ASSERT_EQ(e->GetPartCount(), 3);
    EXPECT_EQ(e->GetRate(), 24);
    EXPECT_FALSE(e->IsVisible());
    ParticleEntity* late = e->GetPart(0)->particle.Get();
    ParticleEntity* never = e->GetPart(1)->particle.Get();
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(e->GetPart(1)->started);  // start time 0: marked at once, never started
    EXPECT_TRUE(e->GetPart(1)->stopped);

    for (int i = 0; i < 3; ++i) e->PreUpdate(0.5f);  // 36 clock units
    EXPECT_FALSE(late->IsActive());
    EXPECT_TRUE(e->GetPart(2)->particle.Get()->IsActive());
    e->PreUpdate(0.5f);  // 48: two seconds
    EXPECT_TRUE(late->IsActive());
    EXPECT_FALSE(never->IsActive());
    for (int i = 0; i < 4; ++i) e->PreUpdate(0.5f);  // 96
    EXPECT_FALSE(late->IsActive());
    EXPECT_TRUE(e->GetPart(0)->stopped);
    EXPECT_TRUE(e->GetPart(2)->particle.Get()->IsActive());  // no stop time

    // Reset: every part stopped and started again at its time (not the part
    // with start time 0).
    e->Reset();
    EXPECT_FALSE(e->GetPart(2)->particle.Get()->IsActive());
    e->PreUpdate(0.5f);
    EXPECT_TRUE(e->GetPart(2)->particle.Get()->IsActive());
    EXPECT_FALSE(never->IsActive());
}

TEST_F(EffFixture, CountsAndKindsFromTheFileAreBounded) {
    voktest::TempDir logDir;
    voktest::LogCapture log(logDir);
    EXPECT_EQ(Make(Write("huge.oce", Effect(100000, 24, {ParticlePart(1, 2)})), false)->GetPartCount(), 0);
    EXPECT_EQ(Make(Write("neg.oce", Effect(-3, 24, {})))->GetPartCount(), 0);
    // A kind the reader does not know: its bytes cannot be told from the
    // next part's, so reading stops there; the parts before stay.
    EffEntity* e = Make(Write("kind.oce", Effect(3, 24, {ParticlePart(5, 0), I(77), ParticlePart(5, 0)})), false);
    EXPECT_EQ(e->GetPartCount(), 1);
    EXPECT_TRUE(log.contains("unknown kind 77"));
    // Cut inside the second part.
    std::string cut = Effect(2, 24, {ParticlePart(5, 0), ParticlePart(5, 0)});
    cut = cut.substr(0, cut.size() - 1) + ", \"truncate\": 700}";
    EXPECT_EQ(Make(Write("cut.oce", cut), false)->GetPartCount(), 1);
    EXPECT_FALSE(scene.CreateEffEntity("x", 10, 3, 0));
}

TEST_F(EffFixture, PanelsReadTheirRecordsAtTheSharedCursor) {
    // Part 0 is read by its panel's script from the start of the file; part
    // 1 where the effect stopped; the particle part after them must still be
    // read from its own kind.
    const std::string file = Write(
        "p.OCE", Effect(3, 24, {I(316) + ", " + PanelFields(7), I(316) + ", " + PanelFields(9), ParticlePart(24, 0)}));
    EffEntity* e = Make(file);
    ASSERT_EQ(e->GetPartCount(), 3);
    for (int i = 0; i < 2; ++i) {
        Entity* panel = e->GetPart(i)->mesh.Get();
        ASSERT_NE(panel, nullptr);
        EXPECT_NE(e->GetPart(i)->Controller(), nullptr);
        EXPECT_TRUE(panel->IsVisible());
        EXPECT_EQ(panel->m_panelValue, 0);
    }
    EXPECT_EQ(factory.journal.Count("6 start 7"), 1);
    EXPECT_EQ(factory.journal.Count("6 start 9"), 1);
    ASSERT_NE(e->GetPart(2)->particle.Get(), nullptr);
    EXPECT_EQ(e->GetPart(2)->particle.Get()->GetEmitter()->GetParticleCount(), 4);
    // Stop disables the parts' controllers; starting enables them.
    e->Stop();
    EXPECT_FALSE(e->GetPart(0)->Controller()->IsEnabled());
}

TEST_F(EffFixture, LightMapPartsAndTheirNamesWithinTheCallersRows) {
    EffEntity* e = Make(Write("l.oce", Effect(1, 24, {LightMapPart(1, 0, {"a.tga", "b.tga", "a.tga"})})));
    ASSERT_EQ(e->GetPartCount(), 1);
    Entity* lm = e->GetPart(0)->mesh.Get();
    ASSERT_NE(lm, nullptr);
    EXPECT_EQ(lm->GetName(), "LightMapEntity");
    ASSERT_NE(e->GetPart(0)->Controller(), nullptr);
    char rows[4][260];
    int count = 2;  // the caller's rows 0 and 1 are taken
    e->GetEffeTextureResFile(rows, count, 4);
    EXPECT_EQ(count, 4);  // a.tga once, b.tga
    count = 3;
    e->GetEffeTextureResFile(rows, count, 4);
    EXPECT_EQ(count, 4);  // one row left: one name, no more
}

TEST_F(EffFixture, PartsBelongToTheSceneInEitherOrderOfDeletion) {
    const std::string file = Write("o.oce", Effect(2, 24, {ParticlePart(1, 0), LightMapPart(1, 0, {"a.tga"})}));
    for (bool partsFirst : {true, false}) {
        EffEntity* e = Make(file);
        ParticleEntity* p = e->GetPart(0)->particle.Get();
        Entity* lm = e->GetPart(1)->mesh.Get();
        if (partsFirst) {
            scene.RemoveEntityNow(p);
            scene.RemoveEntityNow(lm);
            e->PreUpdate(1.0f);  // starts nothing that is gone
            EXPECT_EQ(e->GetPart(0)->Controller(), nullptr);
            scene.RemoveEntityNow(e);
            scene.FinalProcess();  // the particles' billboard entity, queued by its owner
        } else {
            // The effect goes first and its destructor queues its parts,
            // which the same final processing deletes.
            scene.RemoveEntity(e);
            scene.FinalProcess();
        }
        EXPECT_TRUE(scene.GetSpaceList(0).empty());
    }
}

TEST_F(EffFixture, AttachedEffectsCarryTheirPartsAndGoWithTheCarrier) {
    const std::string file = Write("a.oce", Effect(2, 24, {ParticlePart(1, 0), LightMapPart(1, 0, {"a.tga"})}));
    for (bool resetScene : {false, true}) {
        EffEntity* e = Make(file);
        Entity* hand = scene.CreateEntity("hand", 0, 7, 0);
        hand->Translate(Vector3(3, 4, 5));
        ASSERT_TRUE(scene.Attach(hand, e, nullptr, 0, true));
        for (int i = 0; i < 2; ++i) {
            Entity* n = e->GetPart(i)->Node();
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->GetParent(), e);
            EXPECT_EQ(n->GetTranslate(), Vector3(3, 4, 5));
        }
        e->PreUpdate(1.0f);  // starts the particles at the carrier
        EXPECT_EQ(e->GetPart(0)->particle.Get()->GetTranslate(), Vector3(3, 4, 5));
        if (resetScene) {
            scene.Reset();
            scene.CreateCamera(0, "c")->SetSpaceId(0);
        } else {
            scene.RemoveEntity(hand);
            scene.FinalProcess();
        }
        EXPECT_TRUE(scene.GetSpaceList(0).empty());
    }
}

TEST_F(EffSoundFixture, SoundPartsPlayAndStopOnTheEffectClock) {
    voktest::TempDir logDir;
    voktest::LogCapture log(logDir);
    const std::string file = Write("s.oce", Effect(4, 24,
                                                   {SoundPart("boom.wav", 24, 48), SoundPart("NULL", 24, 0),
                                                    SoundPart("gone.wav", 24, 0), SoundPart("null", 0, 0)}));
    EffEntity* e = scene.CreateEffEntity("eff", 0, 3, 0);
    e->Translate(Vector3(1, 2, 3));
    ASSERT_TRUE(e->Create(0, file.c_str(), "x.y", 0));
    ASSERT_EQ(e->GetPartCount(), 4);
    SoundObject* boom = e->GetPart(0)->sound.Get();
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(scene.GetSoundObjects().size(), 1u);
    // Placed where the effect stands.
    ASSERT_NE(driver.Last("SetSoundPosition"), nullptr);
    EXPECT_EQ(driver.Last("SetSoundPosition")->args, (std::vector<double>{1, 2, 3}));
    // "NULL" makes no sound; a missing file and "null" (which is looked
    // for) are logged and stay silent.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(e->GetPart(i)->sound.Get(), nullptr) << i;
    EXPECT_TRUE(log.contains("fx\\gone.wav"));
    EXPECT_TRUE(log.contains("null"));
    EXPECT_FALSE(log.contains("NULL"));

    driver.ClearLog();
    e->PreUpdate(0.5f);  // 12
    EXPECT_EQ(driver.CountOf("Play"), 0);
    e->PreUpdate(0.5f);  // 24: plays once
    ASSERT_EQ(driver.CountOf("Play"), 1);
    EXPECT_EQ(driver.Last("Play")->texts[0], dir.path() + "/fx/Boom.wav");
    EXPECT_EQ(driver.Last("Play")->args, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(boom->GetLoopCount(), 1);
    e->PreUpdate(0.5f);
    EXPECT_EQ(driver.CountOf("Play"), 1);
    EXPECT_EQ(driver.CountOf("Stop"), 0);
    e->PreUpdate(0.5f);  // 48: stops
    ASSERT_EQ(driver.CountOf("Stop"), 1);
    EXPECT_EQ(driver.Last("Stop")->handles[0], boom->GetSound()->GetHandle());
    EXPECT_EQ(boom->GetLoopCount(), 0);
    // Reset stops it and plays it again at its time.
    e->Reset();
    e->PreUpdate(1.0f);
    EXPECT_EQ(driver.CountOf("Play"), 2);
    e->Stop();
    EXPECT_EQ(boom->GetLoopCount(), 0);

    // Its name, as given, among the effect's resource names.
    char rows[4][260];
    int count = 0;
    e->GetEffeTextureResFile(rows, count, 4);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(rows[0], "fx\\boom.wav");

    // The effect removes its sound when it goes.
    scene.RemoveEntity(e);
    scene.FinalProcess();
    EXPECT_TRUE(scene.GetSoundObjects().empty());
}

TEST_F(EffSoundFixture, SoundsTheSceneRemovedFirstAreNotTouchedAgain) {
    const std::string file = Write("s.oce", Effect(1, 24, {SoundPart("boom.wav", 24, 48)}));
    EffEntity* e = Make(file);
    ASSERT_NE(e->GetPart(0)->sound.Get(), nullptr);
    scene.RemoveAllSoundObjects();
    EXPECT_EQ(e->GetPart(0)->sound.Get(), nullptr);
    driver.ClearLog();
    e->PreUpdate(2.0f);  // start and stop: nothing is left to play
    e->Stop();
    EXPECT_EQ(driver.CountOf("Play") + driver.CountOf("Stop"), 0);
    scene.RemoveEntity(e);
    scene.FinalProcess();
}

TEST_F(EffSoundFixture, WebModeSoundsWaitAndAnswerForTheirReadiness) {
    scene.SetWebMode(true);
    const std::string file = Write("w.oce", Effect(1, 24, {SoundPart("Later.wav", 24, 0)}));
    const std::string loaded = Write("l.oce", Effect(1, 24, {SoundPart("boom.wav", 24, 0)}));
    EffEntity* waiting = Make(file);
    SoundObject* later = waiting->GetPart(0)->sound.Get();
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->IsWaiting());
    // The missing file joins the effect's list, which now waits for it.
    EXPECT_EQ(waiting->GetResFiles(), (std::vector<String>{"[list1]fx\\later.wav"}));
    EXPECT_TRUE(waiting->m_webScriptPending);

    EffEntity* playing = Make(loaded);
    EffEntity* alsoWaiting = Make(file);
    // A counterpart whose sound has no driver sound yet: not ready, no marks.
    EXPECT_FALSE(waiting->IsReadyPlayForWeb(alsoWaiting));
    EXPECT_FALSE(waiting->GetPart(0)->started);
    // One that plays: ready, and this part neither starts nor stops.
    EXPECT_TRUE(waiting->IsReadyPlayForWeb(playing));
    EXPECT_TRUE(waiting->GetPart(0)->started);
    EXPECT_TRUE(waiting->GetPart(0)->stopped);
    driver.ClearLog();
    waiting->PreUpdate(2.0f);
    EXPECT_EQ(later->GetLoopCount(), 0);
    // Outside web mode every answer is yes and nothing is marked.
    scene.SetWebMode(false);
    EXPECT_TRUE(alsoWaiting->IsReadyPlayForWeb(waiting));
    EXPECT_FALSE(alsoWaiting->GetPart(0)->started);
}

TEST_F(EffFixture, PartNodesTakeTranslationScaleAndAnglesFromACounterpart) {
    const std::string two = Write("2.oce", Effect(2, 24, {ParticlePart(1, 0), LightMapPart(1, 0, {"a.tga"})}));
    const std::string three =
        Write("3.oce", Effect(3, 24, {ParticlePart(1, 0), LightMapPart(1, 0, {"a.tga"}), ParticlePart(1, 0)}));
    const std::string swapped = Write("x.oce", Effect(2, 24, {LightMapPart(1, 0, {"a.tga"}), ParticlePart(1, 0)}));
    EffEntity* mine = Make(three);
    EffEntity* theirs = Make(two);
    EffEntity* crossed = Make(swapped);
    EffEntity* empty = Make(Write("0.oce", Effect(0, 24, {})));
    auto node = [](EffEntity* e, int i) { return e->GetPart(i)->Node(); };

    mine->SetDoTranslate(1, 2, 3, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(node(mine, i)->GetTranslate(), Vector3(1, 2, 3)) << i;

    node(theirs, 0)->Scale(2, 3, 4);
    node(theirs, 1)->Scale(5, 6, 7);
    node(theirs, 0)->RotateOwn(10, 20, 30);
    node(theirs, 1)->RotateOwn(40, 50, 60);
    node(theirs, 0)->Translate(7, 8, 9);
    node(theirs, 1)->Translate(-7, -8, -9);
    mine->SetScaleForWeb(theirs);
    mine->SetRotateOwnForWeb(theirs);
    mine->SetDoTranslateForWeb(theirs, nullptr);
    struct Expect {
        int part;
        Vector3 scale;
        float angles[3];
        Vector3 at;
    };
    for (const Expect& x : {Expect{0, Vector3(2, 3, 4), {10, 20, 30}, Vector3(7, 8, 9)},
                            Expect{1, Vector3(5, 6, 7), {40, 50, 60}, Vector3(-7, -8, -9)},
                            // no counterpart: as it was
                            Expect{2, Vector3(1, 1, 1), {0, 0, 0}, Vector3(1, 2, 3)}}) {
        SCOPED_TRACE(x.part);
        Entity* n = node(mine, x.part);
        EXPECT_EQ(n->GetScale(), x.scale);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(n->GetOwnAngles()[k], x.angles[k]);
        EXPECT_EQ(n->GetTranslate(), x.at);
    }
    // Parts whose counterpart has the other slot filled, or an effect
    // without parts, change nothing.
    mine->SetScaleForWeb(crossed);
    mine->SetDoTranslateForWeb(empty, nullptr);
    mine->SetRotateOwnForWeb(nullptr);
    EXPECT_EQ(node(mine, 0)->GetScale(), Vector3(2, 3, 4));
    EXPECT_EQ(node(mine, 1)->GetTranslate(), Vector3(-7, -8, -9));
}
