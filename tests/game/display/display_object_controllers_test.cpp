// Object operations that reach into the controllers of a display object's
// model: adjusting and timing the playing action, the rump trail following
// attachments, particle emitters moved, aimed and attached through their
// record, and the files of morph and particle controllers in the resource
// list.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/controllers/kinds/VideoTextureController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/ParticleController.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/scene/EffectRecipes.h"
#include "tests/game/display/SceneFixture.h"
#include "tests/support/MediaFixtures.h"

using namespace VokD3D;

namespace {

// Adds to the scene fixture what these tests share: putting a recording skeleton controller on a
// model, wrapping an emitter in a record, and making an emitter. The recording controllers write
// each call to a journal whose entries start with the number of the controller's kind, and the
// tests match on that prefix.
class ObjectControllers : public voktest::SceneFixture {
protected:
    // A skeleton controller of the recording factory in the model's slot.
    voktest::RecordingSkeletonAnimation* RecordingSkeletonOn(SEntityInstance* o) {
        auto* c = CreateControllerAs<ISkeletonAnimationController>(scene(), CONTROLLER_SKELETON_ANIMATION);
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a pointer. The failure is noted here, null is returned, and the callers assert on the
        // result.
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        // The controller is told its object first and is then handed to the entity.
        c->SetControlObject(o->pcEntity.Get(), nullptr);
        EXPECT_TRUE(o->pcEntity.Get()->SetController(c));
        // Gives null if the factory in use makes some other kind of controller, for instance after
        // UseEngineControllers.
        return dynamic_cast<voktest::RecordingSkeletonAnimation*>(c);
    }

    // A record that holds only the particle emitter (no definition makes
    // one; a host hangs it on).
    SEntityInstance EmitterRecord(ParticleEntity* p) {
        SEntityInstance r;
        // Marks the record as made although nothing was loaded for it. pcEntity is not set, so
        // operations on such a record have just the emitter to work on.
        r.nLoadState = kLoadMade;
        r.nSpace = 0;
        r.pcParticleEntity = EntityRef<ParticleEntity>(p);
        return r;
    }

    ParticleEntity* NewEmitter(const char* name) {
        return scene()->CreateParticleEntity(name, 0, static_cast<E_OBJ_SET>(3), 0);
    }
};

TEST_F(ObjectControllers, AdjustingThePlayingActionStopsAtTheFirstMissingStep) {
    enum Holder { kNone, kBare, kWithController };
    const struct {
        const char* name;
        int mode;  // run mode
        Holder holder;
        // The two server rows return true even with no object and with the number 99, so the run
        // mode is looked at before any argument. Of the numbers tried in mode 0, 5 is refused,
        // while 0 and 2 are accepted.
        uint32_t animation;
        bool playing, effects;
        bool result;
        bool reachesController;
    } rows[] = {
        {"on a server: true without work", 1, kWithController, 2, true, true, true, false},
        {"on a server, even without an object", 1, kNone, 99, false, false, true, false},
        {"no object", 0, kNone, 2, true, true, false, false},
        {"an animation number past the table", 0, kWithController, 5, true, true, false, false},
        {"a model without skeleton controller", 0, kBare, 2, true, true, false, false},
        {"nothing playing: speed and loops kept, then false", 0, kWithController, 2, false, true, false, true},
        {"no current effects: false after the loop limit", 0, kWithController, 2, true, false, false, true},
        {"all there", 0, kWithController, 2, true, true, true, true},
        {"the number only has to lie in the table", 0, kWithController, 0, true, true, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Start runs anew for each row. The journal count of 1 below relies on that, since entries
        // left over from an earlier row would be counted too.
        CD3DScense& d = Start(r.mode);
        SEntityInstance* o = r.holder == kNone ? nullptr : Own(voktest::kModel);
        voktest::RecordingSkeletonAnimation* c = nullptr;
        if (r.holder == kWithController) {
            ASSERT_NE(o, nullptr);
            c = RecordingSkeletonOn(o);
            ASSERT_NE(c, nullptr);
            c->playing = r.playing;
            c->effects = r.effects;
        }
        EXPECT_EQ(d.AdjustAnimation(o, r.animation, 0.5f, 4, 0), r.result);
        EXPECT_EQ(controllers->journal.Count("5 adjust 0.5 4"), r.reachesController ? 1 : 0);
        // Speed and loop count are stored even in rows whose result is false. A caller must not
        // read false as a sign that nothing was changed.
        if (c && r.reachesController) {
            EXPECT_EQ(c->GetSpeed(), 0.5f);
            EXPECT_EQ(c->GetLoopCount(), 4);
        }
    }
}

TEST_F(ObjectControllers, ActionBreaksInMillisecondsAndTheActFormLeavesItsOutput) {
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(d.GetVisionActionBreak(nullptr, true), -1);
    // -1 stands for a missing object or controller. It differs from the -1000 of a controller that
    // is there but has nothing playing, which is the controller's own -1 multiplied by 1000.
    EXPECT_EQ(d.GetVisionActionBreak(o, true), -1) << "no skeleton controller";
    voktest::RecordingSkeletonAnimation* c = RecordingSkeletonOn(o);
    ASSERT_NE(c, nullptr);
    const struct {
        const char* name;
        bool playing;
        float sinceRangeStart, toStop;
        bool flag;
        // Seconds are multiplied by 1000: 0.25 becomes 250 and 0.75 becomes 750. 1e12 seconds
        // would be 1e15 ms, far beyond an int, so the result is held at INT_MAX, and at INT_MIN
        // for the negative case. Converting such a float without the limit would be undefined.
        int expected;
    } rows[] = {
        {"since the range began", true, 0.25f, 0.75f, true, 250},
        {"to the stop", true, 0.25f, 0.75f, false, 750},
        {"nothing playing: the controller's -1 in milliseconds", false, 0, 0, true, -1000},
        {"a stop past an int's reach", true, 0, 1e12f, false, INT_MAX},
        {"and below it", true, -1e12f, 0, true, INT_MIN},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        c->playing = r.playing;
        c->sinceRangeStart = r.sinceRangeStart;
        c->toStop = r.toStop;
        EXPECT_EQ(d.GetVisionActionBreak(o, r.flag), r.expected);
        // The instance-addressed form only resolves the object.
        int out = 1234;
        // The call succeeds without touching `out`, so its caller must give the variable a value
        // beforehand.
        EXPECT_TRUE(d.ActGetVisionActionBreak(nullptr, voktest::kModel, r.flag, out));
        EXPECT_EQ(out, 1234);
    }
}

TEST_F(ObjectControllers, TheEngineControllerTakesTheAdjustmentAndTellsItsTimes) {
    CD3DScense& d = Start();
    // Switched before the object is made, so that the controllers it gets from here on are the
    // engine's and not the recording ones.
    UseEngineControllers();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    // No controller is put on by hand in this test. Starting the action is expected to leave a
    // playing one on the object, which is then fetched to check its state.
    ASSERT_TRUE(d.Animation(o, 0, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
    auto* c = SkeletonOf<SkeletonAnimationController>(o);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->IsPlaying());
    // The walk lasts one second and has just begun; its effects have no
    // ranges.
    EXPECT_EQ(d.GetVisionActionBreak(o, false), 1000);
    EXPECT_EQ(d.GetVisionActionBreak(o, true), 0);
    // Action 0 is playing, but number 3 is passed. The call still succeeds and changes the playing
    // action, because the number is checked against the table and not against what plays.
    EXPECT_TRUE(d.AdjustAnimation(o, 3, 0.5f, 2, 0));
    EXPECT_EQ(c->GetSpeed(), 0.5f);
    EXPECT_EQ(c->GetLoopCount(), 2);
}

TEST_F(ObjectControllers, ARumpTrailCopiesWhatIsAttachedAtAPartAndLetsItGo) {
    CD3DScense& d = Start();
    SEntityInstance* model = Own(voktest::kModel);
    SEntityInstance* other = Own(10000);
    ASSERT_TRUE(model && other);
    Entity* m = model->pcEntity.Get();
    Entity* hung = other->pcEntity.Get();
    auto* rump = CreateControllerAs<IRumpController>(scene(), CONTROLLER_RUMP);
    ASSERT_NE(rump, nullptr);
    rump->SetControlObject(m, nullptr);
    ASSERT_TRUE(m->SetController(rump));
    // The journal names the attached entity, so its name is copied once to build the entries
    // expected below.
    const std::string name = hung->GetNameRef().c_str();

    EXPECT_FALSE(d.Attach(model, other, "no such part", 1, false));
    EXPECT_TRUE(controllers->journal.With("11 rump attach").empty()) << "a refused attach reaches no trail";
    EXPECT_TRUE(d.Attach(model, other, "body", 1, false));
    // When a part is named, the parent is that part and not the model's entity. Detaching
    // therefore has to get from the part to the model in order to find the trail.
    ASSERT_NE(dynamic_cast<SubEntity*>(hung->GetParent()), nullptr);
    EXPECT_EQ(controllers->journal.Count("11 rump attach " + name + " body 1"), 1);
    EXPECT_TRUE(d.Detach(other));
    EXPECT_EQ(hung->GetParent(), nullptr);
    EXPECT_EQ(controllers->journal.Count("11 rump detach " + name), 1);
    EXPECT_FALSE(d.Detach(other)) << "hangs on nothing";
    // The refused second detach must not reach the trail either, so the count stays at one.
    EXPECT_EQ(controllers->journal.With("11 rump detach").size(), 1u);

    // Hung on the model itself, the model's trail lets it go too.
    EXPECT_TRUE(d.Attach(model, other, nullptr, 0, false));
    EXPECT_EQ(hung->GetParent(), m);
    EXPECT_TRUE(d.Detach(other));
    EXPECT_EQ(controllers->journal.With("11 rump detach").size(), 2u);
    // A model without a trail: the attach and detach alone.
    EXPECT_TRUE(d.Attach(other, model, nullptr, 0, false));
    EXPECT_TRUE(d.Detach(model));
    // In the round just run `other` is the carrier. It has no rump controller, so nothing is added
    // to the four entries that were already there.
    EXPECT_EQ(controllers->journal.With("11 rump").size(), 4u);
}

TEST_F(ObjectControllers, AnEmitterMovesByModeAndAimsFirst) {
    CD3DScense& d = Start();
    const struct {
        const char* name;
        bool running;
        uint8_t mode;
        bool restarted, runningAfter;
    } rows[] = {
        {"mode 0 starts an idle emitter", false, 0, true, true},
        {"mode 0 leaves a running one", true, 0, false, true},
        {"mode 1 restarts a running one", true, 1, true, true},
        {"mode 2 stops it", true, 2, false, false},
        {"mode 3 only moves it", false, 3, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ParticleEntity* p = NewEmitter("sparks");
        ASSERT_NE(p, nullptr);
        // With box mode 1 a restart puts the end point at the position plus
        // the end's offset: it shows whether the emitter was restarted.
        p->SetBoxMode(1);
        // Reset is what sets an emitter running. The rows that need an idle one leave it as it was
        // created.
        if (r.running) p->Reset();
        // Set after the Reset above, so the end point still reads (0, 0, 5) on a running emitter.
        // A restart in Translate gives (1, 2, 3) + (0, 0, 5) = (1, 2, 8), which also shows that
        // the move comes before the restart; the other order would use the old position.
        p->SetEndPos(Vector3(0, 0, 5));
        SEntityInstance rec = EmitterRecord(p);
        EXPECT_TRUE(d.Translate(&rec, 1, 2, 3, nullptr, r.mode));
        EXPECT_EQ(p->GetTranslate(), Vector3(1, 2, 3));
        EXPECT_EQ(p->IsActive(), r.runningAfter);
        EXPECT_EQ(p->GetEndPoint(), r.restarted ? Vector3(1, 2, 8) : Vector3(0, 0, 5));
        // Each row works on a new emitter, so the running state of one row cannot carry over into
        // the next.
        scene()->RemoveEntity(p);
    }

    // Aims: the emitter's end point, and the emitter before the model on
    // both sides.
    ParticleEntity* p = NewEmitter("aim");
    ASSERT_NE(p, nullptr);
    SEntityInstance* model = Own(voktest::kModel);
    ASSERT_NE(model, nullptr);
    // The record now holds a model and an emitter, which makes it visible which of the two an
    // operation picks.
    model->pcParticleEntity = EntityRef<ParticleEntity>(p);
    EXPECT_TRUE(d.Target(model, 7, 8, 9));
    EXPECT_EQ(p->GetEndPoint(), Vector3(7, 8, 9));
    EXPECT_EQ(model->pcEntity.Get()->GetTargetPoint()[0], 0.0f) << "the model keeps its aim point";
    SEntityInstance* other = Own(10000);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(d.Target(model, other));
    // m_aimObject may be unset, so it is asserted before the dereference on the next line.
    ASSERT_TRUE(p->m_aimObject);
    EXPECT_EQ(*p->m_aimObject, other->pcEntity.Get());
    // Now the record with both is the target. The entity aimed at is its emitter, so the
    // preference holds for the aimed side as well as for the aiming one.
    EXPECT_TRUE(d.Target(other, model));
    EXPECT_EQ(*other->pcEntity.Get()->m_aimObject, p);
    // The model, not the emitter, is what a move of a record with both
    // shows.
    EXPECT_TRUE(d.Translate(model, 4, 0, 0, nullptr, 1));
    EXPECT_EQ(p->GetTranslate(), Vector3(0, 0, 0));
}

TEST_F(ObjectControllers, AnAttachedEmitterStartsByModeAndGoesWithItsRecord) {
    CD3DScense& d = Start();
    SEntityInstance* model = Own(voktest::kModel);
    ASSERT_NE(model, nullptr);
    const struct {
        const char* name;
        uint8_t mode;
        bool runningAfter;
    } rows[] = {{"mode 0 starts it", 0, true}, {"mode 1 too", 1, true}, {"mode 2 leaves it idle", 2, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ParticleEntity* p = NewEmitter("hung");
        ASSERT_NE(p, nullptr);
        SEntityInstance rec = EmitterRecord(p);
        // Without a part name the emitter hangs on the model's entity itself, as the parent check
        // below shows. The mode decides just whether the emitter runs; it is attached in all three
        // rows.
        EXPECT_TRUE(d.Attach(model, &rec, nullptr, r.mode, false));
        EXPECT_EQ(p->GetParent(), model->pcEntity.Get());
        EXPECT_EQ(p->IsActive(), r.runningAfter);
        EXPECT_TRUE(d.Detach(&rec));
        EXPECT_EQ(p->GetParent(), nullptr);
        scene()->RemoveEntity(p);
    }
    // An emitter as the source hangs the other on itself.
    ParticleEntity* p = NewEmitter("carrier");
    ASSERT_NE(p, nullptr);
    SEntityInstance rec = EmitterRecord(p);
    // The roles are reversed here: the record with the emitter is the carrier, and the model's
    // entity becomes its child. It is detached again before the emitter is put into the model's
    // own record.
    EXPECT_TRUE(d.Attach(&rec, model, nullptr, 3, false));
    EXPECT_EQ(model->pcEntity.Get()->GetParent(), p);
    EXPECT_TRUE(d.Detach(model));

    // Destroying a record removes its emitter with its model.
    model->pcParticleEntity = EntityRef<ParticleEntity>(p);
    // A reference that reads as null once its entity is gone. The plain pointer `p` cannot tell
    // this and must not be used after the deletion.
    EntityRef<ParticleEntity> watch(p);
    EXPECT_TRUE(d.DestroyEntityInstance(model));
    // Removed entities are deleted in a separate step, which a test without a frame has to run
    // itself before it looks at the reference.
    d.ProcessDeletion();
    EXPECT_EQ(watch.Get(), nullptr);
}

// A particle definition of the effect files that shows billboards with one
// texture.
std::string OcTexturedParticle(const std::string& texture) {
    using voktest::I;
    using voktest::R;
    using voktest::Reals;
    // The fields have no names and are told apart by position alone, so the order of these pieces
    // must not change. The result has no brackets, because the caller joins two such lists into
    // one record.
    std::string v = I(2) + ", " + R(0) + ", " + I(0) + ", " + I(15) + ", " + R(1.5) + ", " + R(6) + ", " + R(0);
    v += ", " + Reals(3, 0) + ", " + R(0.3) + ", " + R(0.4) + ", " + Reals(6, 0);
    v += ", " + I(0) + ", " + Reals(6, 0) + ", " + I(0) + ", " + I(0) + ", " + I(0) + ", " + I(0);
    v += ", " + R(0) + ", " + I(0) + ", " + Reals(3, 0) + ", " + R(0);
    v += ", " + Reals(12, 1) + ", " + Reals(11, 0.5) + ", " + I(0) + ", " + I(1) + ", " + voktest::P(texture) + ", " +
         I(-1) + ", " + Reals(16, 1) + ", " + R(30) + ", " + I(1) + ", " + I(11) + ", " + I(1);
    return v;
}

TEST_F(ObjectControllers, MorphAndParticleFilesFollowThePartTexturesInTheList) {
    // A second key mesh of the same shape, naming its own texture.
    std::string key = voktest::BoxMeshRecipe();
    // The recipe is text in which a backslash is itself escaped. Each pair of backslashes in the
    // file name therefore takes four in this literal, and a shorter form would not be found.
    key.replace(key.find("models\\\\skin.png"), std::string("models\\\\skin.png").size(), "models\\\\key.png");
    ASSERT_TRUE(voktest::MakeMesh(dir.file("models/key.tms"), key));
    // The test compares names and not pixels, so a single byte is enough as the content of this
    // texture.
    dir.write("models/key.png", "x");
    std::filesystem::create_directories(dir.path() + "/fx");
    ASSERT_TRUE(voktest::MakeImages(dir.path() + "/fx"));
    // The emitter's texture is named from the effect file's folder.
    const std::string particles = "{\"records\": [{\"id\": 311, \"fields\": [" + voktest::I(2) + ", " +
                                  voktest::P("fx\\spark.cce") + ", " + OcTexturedParticle("quad.png") + ", " +
                                  voktest::P("NULL") + ", " + OcTexturedParticle("") + "]}]}";
    ASSERT_TRUE(voktest::MakeEffect(dir.file("fx/spark.cce"), particles));

    CD3DScense& d = Start();
    UseEngineControllers();
    d.ModifyCamera(0, 0);
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    Entity* e = o->pcEntity.Get();
    auto* morph = CreateControllerAs<IVertexAnimationController>(scene(), CONTROLLER_VERTEX_ANIMATION);
    ASSERT_NE(morph, nullptr);
    morph->SetControlObject(e, nullptr);
    ASSERT_TRUE(e->SetController(morph));
    // The model's own mesh is the first key, at time 0, and the mesh written above is the second,
    // at time 1. This order is the one in which the list names them.
    morph->AddFrame(e->GetMesh(), 0.0f, false);
    auto* keyMesh = dynamic_cast<Mesh*>(scene()->GetResourceManager()->LoadMesh("models\\key.tms", 0));
    ASSERT_NE(keyMesh, nullptr);
    morph->AddFrame(keyMesh, 1.0f, true);
    ASSERT_EQ(morph->GetFrameCount(), 2);
    ASSERT_TRUE(LoadEffectScript("fx\\spark.cce", e, scene(), true));
    auto* pc = dynamic_cast<ParticleController*>(e->GetHostController(CONTROLLER_PARTICLE));
    ASSERT_NE(pc, nullptr);
    ASSERT_EQ(pc->GetParticleCount(), 2);

    char names[16][260] = {};
    int count = 0;
    d.GetEntityTextureRes(o, names, count, 16);
    ParticleEntity* named = pc->GetParticleEntity(0);
    // The parts are joined by && so that each one guards the next: the material is not read before
    // the emitter and its material count have been checked.
    ASSERT_TRUE(named && named->GetMaterialCount() == 1 && named->GetMaterialAt(0)->textures[0]);
    const String skin = e->GetMesh()->GetMaterial(0)->m_textureNames.at(0);
    const String keySkin = keyMesh->GetMaterial(0)->m_textureNames.at(0);
    // Eight names in order: the model's skin, then two names for each key mesh, then effect file,
    // texture, effect file. The skin and the effect file both occur twice, so the list does not
    // drop duplicates. Each name goes through CheckResFile first, to have the form in which the
    // list gives it.
    std::vector<std::string> expected;
    for (const char* n : std::initializer_list<const char*>{skin.c_str(),                              // the model's part
                          e->GetMesh()->GetName(), skin.c_str(),     // the first key mesh
                          keyMesh->GetName(), keySkin.c_str(),       // the second
                          // Each emitter names the effect file it came from;
                          // the first has a texture, the second none.
                          "fx\\spark.cce", named->GetMaterialAt(0)->textures[0]->GetName(), "fx\\spark.cce"})
        expected.push_back(e->CheckResFile(n));
    // Asserted before the loop, because the loop runs to `count` and uses it as an index into
    // `expected`.
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(names[i], expected[static_cast<size_t>(i)]) << i;
    // Within the capacity.
    count = 0;
    // Eight names are available, but room is given for four. The list has to stop there and report
    // four, not the number it would have needed.
    d.GetEntityTextureRes(o, names, count, 4);
    EXPECT_EQ(count, 4);
}

// A driver whose media player hands over a 2 x 2 picture.
class OcMediaDriver : public voktest::SteeredDriver {
public:
    using SteeredDriver::SteeredDriver;
    // The base version runs first, so that the call is still recorded and CountOf sees it. Its
    // outputs are then replaced. The picture handed out is a member of the driver, so it is valid
    // as long as the driver lives and must not be freed by the receiver.
    void PlayMedia(char* file, int mode, double start, void*& media, long& width, long& height) override {
        SteeredDriver::PlayMedia(file, mode, start, media, width, height);
        media = picture;
        width = 2;
        height = 2;
    }
    // One 32-bit value per pixel, four for the 2 x 2 picture.
    uint32_t picture[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
};

// Has the plain function form that the fixture's makeDriver pointer takes. Whoever calls it owns
// the new driver.
VokD3D::IMultiMediaDriver* OcMakeMediaDriver(int width, int height) { return new OcMediaDriver(width, height); }

TEST_F(ObjectControllers, APlayedPictureGoesToTheVideoControllerOfModeOne) {
    // Has to be set before Start, which makes the driver; set later, the ordinary driver would
    // already be in use and would hand over no picture of this size.
    makeDriver = &OcMakeMediaDriver;
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    Entity* e = o->pcEntity.Get();
    char file[] = "movie.mpg";
    // Mode 2 does not create a controller. With nobody to receive the picture, the call ends
    // before it reaches the driver, as the count of 0 shows.
    d.PlayMedia(file, 2, 0, e);
    EXPECT_EQ(e->GetHostController(CONTROLLER_VIDEO_TEXTURE), nullptr) << "no controller, no picture";
    EXPECT_EQ(driver()->CountOf("PlayMedia"), 0);
    // Loading the model may already have created textures, so the check below is made against this
    // count and not against zero.
    const int texturesBefore = driver()->CountOf("CreateTexture");
    d.PlayMedia(file, 1, 0, e);
    auto* video = dynamic_cast<CVideoTextureController*>(e->GetHostController(CONTROLLER_VIDEO_TEXTURE));
    ASSERT_NE(video, nullptr) << "made over the driver, whatever the factory makes";
    EXPECT_TRUE(video->IsEnabled());
    EXPECT_EQ(driver()->CountOf("PlayMedia"), 1);
    // Bound to the model's material, it asks for a texture of the picture's
    // size.
    ASSERT_EQ(driver()->CountOf("CreateTexture"), texturesBefore + 1);
    const voktest::DriverCall* made = driver()->Last("CreateTexture");
    ASSERT_TRUE(made && made->args.size() >= 2);
    EXPECT_EQ(made->args[0], 2.0);
    EXPECT_EQ(made->args[1], 2.0);
    // Mode 3 disables the controller; the picture still reaches it.
    d.PlayMedia(file, 3, 0, e);
    // Disabled but still on the entity: the second PlayMedia call reaches the driver because there
    // is a controller to receive the picture, unlike in the mode 2 case above.
    EXPECT_FALSE(video->IsEnabled());
    EXPECT_EQ(driver()->CountOf("PlayMedia"), 2);
    // Mode 0 takes the controller off the entity. The `video` pointer may no longer be valid after
    // this and is not used again.
    d.PlayMedia(file, 0, 0, e);
    EXPECT_EQ(e->GetHostController(CONTROLLER_VIDEO_TEXTURE), nullptr);
}

TEST_F(ObjectControllers, TwoDimensionalRatesReachTheFlashOfTheModelOrWhatHangsOnIt) {
    CD3DScense& d = Start();
    SEntityInstance* model = Own(voktest::kModel);
    SEntityInstance* hung = Own(10000);
    ASSERT_TRUE(model && hung);
    EXPECT_FALSE(d.Effect2DRate(nullptr, 1, 1));
    // True means that the object was there, not that a rate was set. False is left for a null
    // object.
    EXPECT_TRUE(d.Effect2DRate(model, 1, 1)) << "no flash: nothing to set";
    EXPECT_TRUE(controllers->journal.With("6 ").empty());
    // The flash goes on the attached entity and not on the model, so the rates sent to the model
    // below have to be passed on to what hangs on it.
    ASSERT_TRUE(d.Attach(model, hung, nullptr, 0, false));
    auto* flash = CreateControllerAs<IFlashController>(scene(), CONTROLLER_FLASH);
    ASSERT_NE(flash, nullptr);
    ASSERT_TRUE(hung->pcEntity.Get()->SetController(flash));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float a, b;
        // The first value goes to the frame rate and the second to the other setting, each by
        // itself. -0.5 leaves its setting alone, so the sign is tested before truncation;
        // afterwards it would be 0, which is a valid value. 3e9 exceeds an int and is held at
        // 2147483647. A NaN skips its own setting, while the 2 beside it still arrives.
        std::vector<std::string> entries;
    } rows[] = {
        {"a rate", 30, -1, {"6 frame rate 30"}},
        {"a second value, truncated", -1, 5.9f, {"6 second 5"}},
        {"zero counts", 0, 0, {"6 frame rate 0", "6 second 0"}},
        {"negatives leave both", -0.5f, -0.5f, {}},
        {"values past an int are held at the largest", 1e20f, 3e9f,
         {"6 frame rate 2147483647", "6 second 2147483647"}},
        {"not a number leaves it", nan, 2, {"6 second 2"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Emptied for each row, since the whole journal is compared and not just the entries with
        // a certain prefix.
        controllers->journal.entries.clear();
        EXPECT_TRUE(d.Effect2DRate(model, r.a, r.b));
        EXPECT_EQ(controllers->journal.entries, r.entries);
    }
}

TEST_F(ObjectControllers, BothFlashLayersAreListedAfterItsFrames) {
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    Entity* e = o->pcEntity.Get();
    auto* flash = CreateControllerAs<IFlashController>(scene(), CONTROLLER_FLASH);
    ASSERT_NE(flash, nullptr);
    ASSERT_TRUE(e->SetController(flash));
    // One name for the frames and one for each layer, all different, so the list shows where every
    // entry came from and in which order.
    flash->AddFrame("ui\\back.bmp");
    flash->AddLayer1Frame("sound\\hit.wav");
    flash->AddLayer2Frame("effects\\x.cce");
    char names[8][260] = {};
    // Both listing methods have the same signature, so one loop can run them through a pointer to
    // member. They differ in one point: GetEntityTextureRes puts the texture of the model's part
    // first, while GerEffeTextureRes gives the flash's names alone.
    for (auto lister : {&CD3DScense::GetEntityTextureRes, &CD3DScense::GerEffeTextureRes}) {
        int count = 0;
        (d.*lister)(o, names, count, 8);
        // Takes just the first `count` names. The array is shared by both passes, and the second
        // lists three names after the first has written four, so an old entry may still stand
        // behind them.
        std::vector<std::string> listed(names, names + count);
        std::vector<std::string> expected;
        if (lister == &CD3DScense::GetEntityTextureRes)
            expected.push_back(e->CheckResFile(e->GetMesh()->GetMaterial(0)->m_textureNames.at(0).c_str()));
        for (const char* n : {"ui\\back.bmp", "sound\\hit.wav", "effects\\x.cce"})
            expected.push_back(e->CheckResFile(n));
        EXPECT_EQ(listed, expected);
    }
}

}  // namespace
