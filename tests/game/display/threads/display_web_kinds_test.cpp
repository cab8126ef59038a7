// Web mode by kind of object: what creation made is registered by the
// record's kind (sounds, effects, panels, single and multi-part models),
// placeholders by kind and camera, effects replaced when their files come,
// and animations whose skeleton or animation files are still missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/SoundObject.h"
#include "tests/game/display/SceneFixture.h"

using namespace VokD3D;

namespace {

// Gives the text recipe of a single triangle whose material lists no textures, so a model made
// from it has no texture file to wait for. It serves both as the model that is there from the
// start and as the npc model some rows write later.
std::string TrianglePlainRecipe() {
    return R"({"form": "TMS_0001", "materials": [{"name": "m", "textures": []}],
      "submeshes": [{"name": "body", "material": 0, "parent": -1, "flags": 1,
        "vertices": [{"pos": [0, 0, 0]}, {"pos": [1, 0, 0]}, {"pos": [0, 1, 0]}],
        "faces": [[0, 1, 2]]}]})";
}

// Entity numbers past the object fixture's.
enum WebKindEntity : uint32_t {
    // Counting on from the object fixture's last number keeps its definitions usable. The
    // enumerators are indices into `entities`, so a new one goes before the closing count and
    // needs its own definition in the constructor.
    kKindPlain = voktest::kEntityCount,  // models\plain.tms, there
    kKindNpc,                            // data\npc\a.tms, not there yet
    kKindNpcOrtho,                       // data\npc\b.tms in the orthographic space
    kKindNpcPanel,                       // ui\npc\face.bmp, a panel in the orthographic space
    kKindLateEffect,                     // effects\late.cce, not there yet
    kKindLateSound,                      // sound\late.wav, not there yet
    kKindFallback,                       // models\plain.tms playing animation 2 by default
    kKindDefaultGone,                    // models\plain.tms playing animation 4 by default
    kKindEntityCount,
};

// Holds what every row works on. A row runs between StartWeb and Finish on a display of its own,
// while the directory and the tables last for the whole test. The members are public because the
// row lambdas reach them through a WebKinds reference.
class WebKinds : public voktest::SceneFixture {
public:
    using ObjectFixture::Instance;
    using DisplayFixture::dir;
    using SceneFixture::SkeletonOf;

    // Writes the files that are there in all rows: the plain model and the orthographic
    // placeholder. This happens once per test and not once per row, so Finish must leave these two
    // in place.
    WebKinds() {
        EXPECT_TRUE(voktest::MakeMesh(dir.file("models/plain.tms"), TrianglePlainRecipe()));
        dir.write("ui/npc.cce", "");
        // The table is enlarged before the assignments by index below. Its new size is the closing
        // enumerator, which makes kKindDefaultGone the last valid number.
        entities.resize(kKindEntityCount);
        entities[kKindPlain] = voktest::Definition(0, "", "models\\plain.tms");
        // The folder `npc` in this path is what the replacement rule in StartWeb matches;
        // `models\plain.tms` has no such folder and so is not covered by the rule.
        entities[kKindNpc] = voktest::Definition(0, "", "data\\npc\\a.tms");
        entities[kKindNpcOrtho] = voktest::Definition(1, "", "data\\npc\\b.tms");
        entities[kKindNpcPanel] = voktest::Definition(1, "ui\\npc\\face.bmp", "");
        // An effect's own file stands in the last argument, where a model's would. The rows look
        // for `effects\late.cce` in the queues and never for the `fx\` given before it.
        entities[kKindLateEffect] = voktest::Definition(0, "fx\\", "effects\\late.cce");
        entities[kKindLateSound] = voktest::Definition(0, "sound\\late.wav", "");
        entities[kKindFallback] = voktest::Definition(0, "", "models\\plain.tms");
        entities[kKindFallback].defaultAnimation = 2;
        entities[kKindDefaultGone] = voktest::Definition(0, "", "models\\plain.tms");
        // Animation 4 needs `gone.csf`, which no row has at its start, so merely showing this
        // object already leaves an animation waiting.
        entities[kKindDefaultGone].defaultAnimation = 4;
        // Animation 5: the skeleton is there, the animation file is not.
        animations.push_back(voktest::AnimationRecord("hero.csf", "gone.caf", 1.0f));
    }

    // The display in web mode with one replacement rule for the npc folder.
    CD3DScense& StartWeb() {
        // One rule is declared, and its keys carry the suffix 1. A path with the folder `npc` gets
        // `ui\npc.cce` under an orthographic camera and `models\plain.tms` under a perspective
        // one. Both files exist, so a placeholder itself need not wait for its main file.
        dir.write("game/client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() +
                                         "\n[Web]\nRepEntityNum = 1\nCompareDir1 = npc\n"
                                         "RepFileForOrtho1 = ui\\npc.cce\nRepFileForPerspective1 = models\\plain.tms\n");
        // The assignment below builds the new display before it would let go of an older one, so
        // what the fixture still holds is dropped first.
        Drop();
        display = std::make_unique<CD3DScense>();
        // The driver creator, the ini file and the memory tables are handed over before Init,
        // which starts the display with them.
        display->SetMultiMediaDriverCreator(&DisplayFixture::MakeDriver);
        EXPECT_TRUE(display->SetIniFile(dir.file("game/client.ini").c_str()));
        display->SetMem(static_cast<ENetType>(0), &tables.renderer);
        char path[260];
        // Init gets the directory with a closing slash. snprintf cuts a path of more than 259
        // characters instead of writing past the buffer.
        snprintf(path, sizeof path, "%s/", dir.path().c_str());
        // The view, space, animation, camera and entity tables go in as a 16-bit count and a
        // pointer to the first element. They have to be complete by now: an entry added later is
        // not counted and may move the vector's storage.
        display->Init(window(), path, static_cast<uint16_t>(tables.views.size()), tables.views.data(),
                      static_cast<uint16_t>(tables.spaces.size()), tables.spaces.data(),
                      static_cast<uint16_t>(animations.size()), animations.data(),
                      static_cast<uint16_t>(tables.cameras.size()), tables.cameras.data(),
                      static_cast<uint16_t>(entities.size()), entities.data(), fontCount, fonts.data(), 10000, 0,
                      nullptr, 0, nullptr, true, false);
        EXPECT_TRUE(display->CreateView());
        if (SceneManager* s = display->GetSceneManager()) {
            // A new recording factory for each start means a new journal, so the requests a row
            // counts begin at zero and hold nothing of the row before.
            controllers = std::make_unique<voktest::RecordingControllerFactory>(*s);
            s->Seams().SetTerrainFactory(&flat);
        }
        // Space 1 shows through the orthographic camera.
        display->ModifyCamera(0, 1);
        display->ModifyCamera(0, 0);
        return *display;
    }

    // Asks the display for the record of one object, through a new instance with a single display
    // slot. The number must be in the slot before the display is asked, because it selects the
    // definition. The result starts as null and the callers check it before use.
    SEntityInstance* Shown(uint32_t number) {
        instances.push_back(Instance(1, {EDT_DISPLAY}));
        instances.back()->Slot(0)->ndData = number;
        SEntityInstance* o = nullptr;
        display->GetEntityInstance(o, instances.back().get(), 0);
        return o;
    }

    // Reports every queued file but `keep` as failed (the models' scripts
    // are nowhere) and lets the display rebuild until nothing is ready.
    void SettleAllBut(const std::string& keep) {
        // A rebuild can queue files that were not known before, such as the scripts of a model
        // that has just replaced its placeholder. The queues are therefore read afresh in each
        // round. Three rounds is a fixed bound; nothing here checks that the queues have come to
        // rest.
        for (int round = 0; round < 3; ++round) {
            // The names are copied out first, because reporting a file changes the queues and
            // would disturb a loop running over them. Entries already marked as failed are passed
            // over, so no file is reported twice as failed.
            std::vector<std::string> names;
            for (const auto* q : {&display->InstanceFileQueue(), &display->SceneFileQueue()})
                for (const SResFileEntry& e : *q)
                    if (!WebTextFailed(e.text)) names.push_back(WebResName(e.text));
            // An empty `keep` equals no file name, so everything fails; with `gone.csf` that one
            // file stays pending while the model around it is finished.
            for (const std::string& n : names)
                if (n != keep) display->EraseResFiletByNameForWeb(n.c_str(), false);
            // Reporting files only settles their state. This call is what rebuilds the objects
            // whose files are all decided.
            display->CreateEntInstanceForWeb();
        }
    }

    // A display object of `number` made complete: its missing scripts failed.
    SEntityInstance* Complete(uint32_t number) {
        // Every file queued at this moment fails, also those of other objects. A row that wants
        // something to go on waiting has to ask for it after this call, or use Shown and
        // SettleAllBut with a name to keep.
        SEntityInstance* o = Shown(number);
        SettleAllBut("");
        return o;
    }

    // Picks the animation requests out of the journal, oldest first, as a new list on each call.
    // An entry names the skeleton, the lead-in or a dash, and the animation with its speed:
    // `hero.csf - 0 0 walk.caf 3` is animation 2 without a lead-in.
    std::vector<std::string> Requests() const { return controllers->journal.With("5 animation"); }

    // Looks through the instance queue and the scene queue alike. The failed mark is not
    // considered, so an entry that has failed but is still in a queue counts as queued.
    bool Queued(const std::string& name) const {
        for (const auto* q : {&display->InstanceFileQueue(), &display->SceneFileQueue()})
            for (const SResFileEntry& e : *q)
                if (WebResName(e.text) == name) return true;
        return false;
    }

    // Undoes a row in the order the pieces depend on each other: the records go while the display
    // is still there to destroy them, then the display, then the files the rows may have written.
    void Finish() {
        for (auto& i : instances) display->AutoDestroyEntityInstance(i.get(), 0);
        instances.clear();
        Drop();
        // Without this the next row would find the npc model present and get no placeholder.
        // Removing a path that does not exist is no error, so it does not matter which of these
        // files the row really made.
        std::filesystem::remove_all(dir.path() + "/data");
        std::filesystem::remove(dir.file("effects/late.cce"));
        std::filesystem::remove(dir.file("gone.csf"));
        std::filesystem::remove(dir.file("models/plain.tsk"));
        std::filesystem::remove(dir.file("models/plain.tan"));
    }

    // The display is given raw pointers to these instances. Holding each by unique_ptr keeps its
    // address fixed when the vector grows.
    std::vector<std::unique_ptr<SInstance>> instances;
};

struct SKindCase {
    const char* name;
    std::function<void(WebKinds&, CD3DScense&)> run;
};

// Runs each row on a freshly started display and clears up after it. The reference passed to a row
// is good only until Finish, which drops the display.
void RunKindCases(WebKinds& t, const std::vector<SKindCase>& cases) {
    for (const SKindCase& c : cases) {
        SCOPED_TRACE(c.name);
        CD3DScense& d = t.StartWeb();
        // A failed ASSERT inside a row returns from its lambda alone, so Finish still runs and the
        // following rows start from a clean directory.
        c.run(t, d);
        t.Finish();
    }
}

}  // namespace

// Calls the dispatcher directly with an object and a record made by hand. The kind in the record
// and the type of the object are chosen separately, which lets the last rows pair a sound record
// with a model and the reverse.
TEST_F(WebKinds, TheDispatcherRegistersByKind) {
    struct SRow {
        const char* name;
        E_ENTITY_CREATE_TYPE kind;
        const char* image;  // the definition's first file
        enum { kSound, kEffect, kEntity } object;
        // Tells whether the call gets the part names and definitions. For a record of kind
        // ECT_NONE this decides between registration and 0.
        bool values;
        int result;
        // Names the one reference of the record that must hold the object afterwards; with kNone,
        // none of the three may.
        enum { kNone, kSoundSlot, kEffectSlot, kEntitySlot } slot;
    };
    // The first panel row spells its extension `.OCE` in capitals, so the choice between effect
    // form and entity form must not depend on case.
    const SRow rows[] = {
        {"a complete sound goes to the sound form", ECT_SOUND, "", SRow::kSound, false, 1, SRow::kSoundSlot},
        {"a 3-D sound as well", ECT_SOUND3D, "", SRow::kSound, false, 1, SRow::kSoundSlot},
        {"an effect to the effect form", ECT_EFFECT, "", SRow::kEffect, false, 1, SRow::kEffectSlot},
        {"a panel of an .oce image to the effect form", ECT_PANEL, "ui\\A.OCE", SRow::kEffect, false, 1,
         SRow::kEffectSlot},
        {"a panel of another image to the entity form", ECT_PANEL, "ui\\back.bmp", SRow::kEntity, false, 1,
         SRow::kEntitySlot},
        {"a model to the entity form", ECT_ENTITY, "", SRow::kEntity, false, 1, SRow::kEntitySlot},
        {"a multi-part object with its values to the multi-part form", ECT_NONE, "", SRow::kEntity, true, 1,
         SRow::kEntitySlot},
        {"a multi-part object without values: 0", ECT_NONE, "", SRow::kEntity, false, 0, SRow::kNone},
        {"a terrain: 0", ECT_TERRAIN, "", SRow::kEntity, false, 0, SRow::kNone},
        {"a sound record handed a model: 0", ECT_SOUND, "", SRow::kEntity, false, 0, SRow::kNone},
        {"a model record handed a sound: 0", ECT_ENTITY, "", SRow::kSound, false, 0, SRow::kNone},
    };
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.name);
        CD3DScense& d = StartWeb();
        SceneManager* s = d.GetSceneManager();
        SEntity definition = voktest::Definition(0, r.image, "models\\plain.tms");
        SEntity* definitions[1] = {&definition};
        const char* values[1] = {"body"};
        SEntityInstance record;
        // The dispatcher goes by the record's kind, and for a panel also by the image in the
        // definition, so both fields are filled before the call.
        record.nType = r.kind;
        record.psEntity = &definition;
        TNode* object = nullptr;
        if (r.object == SRow::kSound) {
            object = s->CreateSoundObject("s", "sound\\hit.wav", false, 0);
        } else if (r.object == SRow::kEffect) {
            EffEntity* effect = s->CreateEffEntity("effects\\x.cce", 0, static_cast<E_OBJ_SET>(7), 0);
            ASSERT_NE(effect, nullptr);
            effect->Create(0, "effects\\x.cce", "", 0);
            // An effect whose files are all there.
            effect->m_webPending = effect->m_webScriptPending = false;
            object = effect;
        } else {
            Entity* e = s->CreateEntity("m", "models\\plain.tms", 0, static_cast<E_OBJ_SET>(7), 0, true);
            ASSERT_NE(e, nullptr);
            // The model's scripts are nowhere, so it would count as still waiting. Emptying its
            // file list and clearing both flags gives the dispatcher an object with nothing left
            // to fetch.
            e->ClearResFiles();
            e->m_webPending = e->m_webScriptPending = false;
            object = e;
        }
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(d.IsCreateEntitySucForWeb(object, &record, r.values ? values : nullptr,
                                            r.values ? definitions : nullptr),
                  r.result);
        // Comparing two truth values checks both directions: the expected reference must hold the
        // object and the other two must not. For a model record handed a sound, all three
        // comparisons with the object have to be false.
        EXPECT_EQ(record.pcSoundObject.Get() == object, r.slot == SRow::kSoundSlot);
        EXPECT_EQ(record.pcEffEntity.Get() == object, r.slot == SRow::kEffectSlot);
        EXPECT_EQ(record.pcEntity.Get() == object, r.slot == SRow::kEntitySlot);
        // Position 0 being empty means the waiting list has no entry at all: a complete object is
        // not listed, and neither is a refused one.
        EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
        // A missing object or a missing record gives 0, whatever the other argument holds.
        EXPECT_EQ(d.IsCreateEntitySucForWeb(nullptr, &record, nullptr, nullptr), 0);
        EXPECT_EQ(d.IsCreateEntitySucForWeb(object, nullptr, nullptr, nullptr), 0);
        // The record and its definition are locals of this turn of the loop, so the display is
        // dropped while both still exist.
        Finish();
    }
}

// Shows objects whose files are missing and checks what stands in for them. The camera of the
// object's space chooses between the rule's two files.
TEST_F(WebKinds, PlaceholdersByKindAndCamera) {
    RunKindCases(
        *this,
        {
            {"a panel image in the npc folder stands as a panel of the rule's orthographic file",
             [](WebKinds& t, CD3DScense&) {
                 // The folder that matches lies in the middle of the image path `ui\npc\face.bmp`,
                 // so the rule covers images as well as models.
                 SEntityInstance* o = t.Shown(kKindNpcPanel);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 Entity* shown = o->pcEntity.Get();
                 EXPECT_TRUE(shown->m_webPlaceholder);
                 EXPECT_TRUE(shown->IsRender());
                 EXPECT_EQ(std::string(shown->GetNameRef().c_str()), "ui\\npc.cce");
             }},
            {"an npc model seen through the orthographic camera stands as a panel",
             [](WebKinds& t, CD3DScense&) {
                 SEntityInstance* o = t.Shown(kKindNpcOrtho);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 EXPECT_TRUE(o->pcEntity.Get()->m_webPlaceholder);
                 EXPECT_EQ(std::string(o->pcEntity.Get()->GetNameRef().c_str()), "ui\\npc.cce");
             }},
            {"a multi-part npc object stands as the perspective file in every part",
             [](WebKinds& t, CD3DScense& d) {
                 // This owner is not kept in `instances`, so Finish does not know it. The row has
                 // to destroy object 3 itself before the owner goes out of scope.
                 auto owner = t.Instance(1);
                 uint32_t numbers[2] = {kKindNpc, kKindNpc};
                 // The values are taken as pointers to writable characters, which string literals
                 // cannot supply, hence the local arrays.
                 char head[] = "head", body[] = "body";
                 char* values[2] = {head, body};
                 // Key 3 is the caller's choice and finds the record again below; 2 is the length
                 // of both arrays.
                 d.AutoCreateEntityInstance(owner.get(), 3, 2, numbers, values);
                 SEntityInstance* r = FindByKey(owner->displayObjects, 3);
                 ASSERT_TRUE(r && r->pcEntity.Get());
                 Entity* shown = r->pcEntity.Get();
                 EXPECT_TRUE(shown->m_webPlaceholder);
                 EXPECT_TRUE(shown->IsRender());
                 // In the multi-part form the name is the perspective file with a 0 added,
                 // `models\plain.tms0`, while a panel keeps the plain file name.
                 EXPECT_EQ(std::string(shown->GetNameRef().c_str()), "models\\plain.tms0");
                 EXPECT_EQ(r->nPartNum, 2);
                 EXPECT_EQ(r->nType, ECT_NONE) << "a placeholder is no finished model";
                 EXPECT_NE(d.GetDownloadEntityByEntInsForWeb(r), nullptr);
                 d.AutoDestroyEntityInstance(owner.get(), 3);
             }},
            {"a multi-part npc object in the orthographic space stands as a panel",
             [](WebKinds& t, CD3DScense& d) {
                 auto owner = t.Instance(1);
                 uint32_t numbers[1] = {kKindNpcOrtho};
                 char body[] = "body";
                 char* values[1] = {body};
                 d.AutoCreateEntityInstance(owner.get(), 3, 1, numbers, values);
                 SEntityInstance* r = FindByKey(owner->displayObjects, 3);
                 ASSERT_TRUE(r && r->pcEntity.Get());
                 EXPECT_TRUE(r->pcEntity.Get()->m_webPlaceholder);
                 EXPECT_EQ(std::string(r->pcEntity.Get()->GetNameRef().c_str()), "ui\\npc.cce");
                 d.AutoDestroyEntityInstance(owner.get(), 3);
             }},
            {"a multi-part placeholder is replaced by the model once its files came",
             [](WebKinds& t, CD3DScense& d) {
                 auto owner = t.Instance(1);
                 uint32_t numbers[1] = {kKindNpc};
                 char body[] = "body";
                 char* values[1] = {body};
                 d.AutoCreateEntityInstance(owner.get(), 3, 1, numbers, values);
                 SEntityInstance* r = FindByKey(owner->displayObjects, 3);
                 ASSERT_TRUE(r && r->pcEntity.Get());
                 // The model is written to disk before its arrival is reported, because the
                 // rebuild that follows loads it from there.
                 std::filesystem::create_directories(t.dir.path() + "/data/npc");
                 ASSERT_TRUE(voktest::MakeMesh(t.dir.file("data/npc/a.tms"), TrianglePlainRecipe()));
                 d.EraseResFiletByNameForWeb("data\\npc\\a.tms", true);
                 // The first rebuild puts the real model in place. Its own scripts are then
                 // reported as failed, without which it would stay pending.
                 t.SettleAllBut("");
                 ASSERT_NE(r->pcEntity.Get(), nullptr);
                 EXPECT_FALSE(r->pcEntity.Get()->m_webPlaceholder);
                 // The record `r` is still the same one; only the object in it was exchanged. Its
                 // kind has moved from ECT_NONE to that of a finished model.
                 EXPECT_EQ(r->nType, ECT_ENTITY);
                 EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
                 d.AutoDestroyEntityInstance(owner.get(), 3);
             }},
        });
}

TEST_F(WebKinds, EffectsAndSoundsWaitWithoutPlaceholder) {
    RunKindCases(
        *this,
        {
            {"an effect whose file the server does not have is given up, logged, and waits no more",
             [](WebKinds& t, CD3DScense& d) {
                 // The capture starts before the object is made, so that nothing logged during
                 // creation or rebuilding is missed.
                 voktest::LogCapture log(t.dir);
                 SEntityInstance* o = t.Shown(kKindLateEffect);
                 ASSERT_NE(o, nullptr);
                 ASSERT_NE(d.GetDownloadEntityByEntInsForWeb(o), nullptr);
                 t.SettleAllBut("");
                 EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr) << "nothing waits";
                 EXPECT_TRUE(d.IsFailByNameForWeb("effects\\late.cce"));
                 // Both outcomes are accepted: the effect may be gone or still there. If it is
                 // there, it must not be waiting any more.
                 if (EffEntity* left = o->pcEffEntity.Get()) {
                     EXPECT_FALSE(left->m_webPending);
                     EXPECT_FALSE(left->m_webScriptPending);
                 }
                 EXPECT_TRUE(log.contains("web object given up: its file [effects\\late.cce]")) << log.text();
                 // A model whose optional scripts the server lacks is
                 // finished without a word about them.
                 SEntityInstance* model = t.Complete(kKindPlain);
                 ASSERT_TRUE(model && model->pcEntity.Get());
                 EXPECT_FALSE(model->pcEntity.Get()->m_webPending);
                 EXPECT_TRUE(model->pcEntity.Get()->IsRender());
                 // The difference from the effect above is that a model's scripts are optional:
                 // their failure must not bring the model's name into the log.
                 EXPECT_EQ(log.text().find("models\\plain"), std::string::npos) << log.text();
             }},
            {"an effect whose file is missing waits as itself and is rebuilt when it comes",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Shown(kKindLateEffect);
                 ASSERT_NE(o, nullptr);
                 EffEntity* waiting = o->pcEffEntity.Get();
                 ASSERT_NE(waiting, nullptr);
                 EXPECT_EQ(o->pcEntity.Get(), nullptr) << "effects get no placeholder";
                 EXPECT_TRUE(t.Queued("effects\\late.cce"));
                 ASSERT_NE(d.GetDownloadEntityByEntInsForWeb(o), nullptr);
                 t.dir.write("effects/late.cce", "");
                 d.EraseResFiletByNameForWeb("effects\\late.cce", true);
                 t.SettleAllBut("");
                 EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
                 // The effect is fetched again from the record, since the rebuild may have put
                 // another object in the place of `waiting`.
                 EffEntity* made = o->pcEffEntity.Get();
                 ASSERT_NE(made, nullptr);
                 EXPECT_FALSE(made->m_webPending);
                 EXPECT_TRUE(made->IsRender());
                 // The new effect must point back to its record just as one made at once would.
                 EXPECT_EQ(made->GetUserData(), o);
             }},
            {"a replaced effect takes the old one's place, which goes",
             [](WebKinds&, CD3DScense& d) {
                 SceneManager* s = d.GetSceneManager();
                 EffEntity* old = s->CreateEffEntity("effects\\x.cce", 0, static_cast<E_OBJ_SET>(7), 0);
                 EffEntity* fresh = s->CreateEffEntity("effects\\x.cce", 0, static_cast<E_OBJ_SET>(7), 0);
                 ASSERT_TRUE(old && fresh);
                 // The old effect gets a position of its own so that its passing on to the new one
                 // can be seen.
                 old->Translate(Vector3(1, 2, 3));
                 SEntityInstance record;
                 record.nType = ECT_EFFECT;
                 record.nSpace = 0;
                 EXPECT_FALSE(d.UpdateEffForWeb(nullptr, &record));
                 // With an empty record there is nothing to replace, so the call merely registers
                 // the effect.
                 EXPECT_TRUE(d.UpdateEffForWeb(old, &record));
                 EXPECT_EQ(record.pcEffEntity.Get(), old);
                 // A reference of this type reads as null once its entity is destroyed, so the
                 // removal can be tested without touching the freed object through `old`.
                 const EntityRef<EffEntity> oldRef(old);
                 EXPECT_TRUE(d.UpdateEffForWeb(fresh, &record));
                 EXPECT_EQ(record.pcEffEntity.Get(), fresh);
                 EXPECT_EQ(oldRef.Get(), nullptr) << "the old effect is removed at once";
                 EXPECT_EQ(fresh->GetTranslate(), Vector3(1, 2, 3));
                 EXPECT_EQ(fresh->GetUserData(), &record);
                 // The record is a local that ends before the scene does, so the effect must not
                 // keep pointing to it.
                 fresh->SetUserData(nullptr);
             }},
            {"a waiting sound's file list is emptied before it is made again",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Shown(kKindLateSound);
                 ASSERT_TRUE(o && o->pcSoundObject.Get());
                 // The sound object already stands in its slot although its file is missing; what
                 // it waits for is kept in its own file list.
                 EXPECT_FALSE(o->pcSoundObject.Get()->GetResFiles().empty());
                 d.CleanEntityResListForWeb(o);
                 // Only the list is emptied. The sound object itself stays in the record.
                 EXPECT_TRUE(o->pcSoundObject.Get()->GetResFiles().empty());
             }},
        });
}

// Animations are named by number: 2 is `hero.csf` with `walk.caf`, 3 the same skeleton with
// `run.caf`, 4 `gone.csf` with `walk.caf`, and 5 `hero.csf` with `gone.caf`. Animation returns
// true only when the request itself plays; a fallback playing in its place still gives false.
TEST_F(WebKinds, AnimationsWaitForTheirFiles) {
    RunKindCases(
        *this,
        {
            {"an animation whose files are there plays at once",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 ASSERT_FALSE(o->pcEntity.Get()->m_webPending);
                 // The second argument is the lead-in, here 1 for `lead.caf`; a 0 there means none
                 // and shows as a dash in the journal. The fifth argument is the animation.
                 EXPECT_TRUE(d.Animation(o, 1, 1.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
                 ASSERT_EQ(t.Requests().size(), 1u);
                 EXPECT_NE(t.Requests()[0].find("hero.csf lead.caf"), std::string::npos) << t.Requests()[0];
                 EXPECT_NE(t.Requests()[0].find("walk.caf"), std::string::npos);
                 EXPECT_EQ(o->ndAnimationID, 2);
                 EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
             }},
            {"a missing skeleton is queued, listed with the animation, and nothing plays",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 EXPECT_FALSE(d.Animation(o, 0, 0.0f, 0.0f, 4, 1.0f, -1, 0, 0, 0));
                 EXPECT_TRUE(t.Queued("gone.csf"));
                 SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
                 ASSERT_NE(e, nullptr);
                 EXPECT_EQ(e->nAnimation, 4);
                 // Index 1 of the entry's states and lists belongs to the skeleton and animation
                 // files. Only the missing `gone.csf` is in it, because `walk.caf` is there.
                 EXPECT_EQ(e->nState[1], kListPending);
                 ASSERT_EQ(e->list[1].size(), 1u);
                 EXPECT_EQ(WebResName(e->list[1][0]), "gone.csf");
                 EXPECT_EQ(o->ndAnimationID, 4);
                 EXPECT_TRUE(t.Requests().empty());
                 EXPECT_EQ(t.SkeletonOf(o), nullptr) << "no fallback: the controller goes";
             }},
            {"meanwhile the owner's default animation plays; the request plays when the skeleton comes",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get() && o->psInstance);
                 // Animation 2 has all its files, so it can fill in while the skeleton of
                 // animation 4 is awaited.
                 o->psInstance->nDefAnimationID = 2;
                 EXPECT_FALSE(d.Animation(o, 0, 0.0f, 0.0f, 4, 1.0f, -1, 0, 0, 0));
                 ASSERT_EQ(t.Requests().size(), 1u);
                 // Animations 2 and 4 both use `walk.caf`, so the file name alone would not tell
                 // them apart. The skeleton and the speed do: the fallback runs at 3, the request
                 // later at 1.
                 EXPECT_NE(t.Requests()[0].find("hero.csf - 0 0 walk.caf 3 "), std::string::npos)
                     << t.Requests()[0];
                 EXPECT_NE(t.SkeletonOf(o), nullptr);
                 EXPECT_EQ(o->ndAnimationID, 4) << "the request is remembered, not the fallback";
                 voktest::MakeBoneFile(t.dir, "gone.csf",
                                       "csf 1100\ni32 1\nbone root 0 0 0  0 0 0 1  0 0 0  0 0 0 1  -1 0\n");
                 d.EraseResFiletByNameForWeb("gone.csf", true);
                 SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
                 ASSERT_NE(e, nullptr);
                 // Reporting the arrival only makes the list ready. The remembered animation
                 // starts with the next rebuild, below.
                 EXPECT_EQ(e->nState[1], kListReady);
                 d.CreateEntInstanceForWeb();
                 EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
                 // Animation 4 plays (its speed factor is 1) on the skeleton
                 // of its own file, which replaces the fallback's.
                 ASSERT_EQ(t.Requests().size(), 2u);
                 EXPECT_NE(t.Requests()[1].find("gone.csf - 0 0 walk.caf 1 -1"), std::string::npos)
                     << t.Requests()[1];
             }},
            {"a request naming another skeleton file loads it in place of the one the controller has",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 // A first animation gives the object a controller with `hero.csf`, so the next
                 // request is one for a different skeleton and not for a first one.
                 ASSERT_TRUE(d.Animation(o, 0, 0.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
                 ASSERT_NE(t.SkeletonOf(o), nullptr);
                 // Missing: queued, and the action does not play on hero.csf.
                 EXPECT_FALSE(d.Animation(o, 0, 0.0f, 0.0f, 4, 1.0f, -1, 0, 0, 0));
                 EXPECT_TRUE(t.Queued("gone.csf"));
                 SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
                 ASSERT_NE(e, nullptr);
                 ASSERT_EQ(e->list[1].size(), 1u);
                 EXPECT_EQ(WebResName(e->list[1][0]), "gone.csf");
                 ASSERT_EQ(t.Requests().size(), 1u) << "nothing more played";
                 // There: the next request plays on it at once.
                 voktest::MakeBoneFile(t.dir, "gone.csf",
                                       "csf 1100\ni32 1\nbone root 0 0 0  0 0 0 1  0 0 0  0 0 0 1  -1 0\n");
                 d.EraseResFiletByNameForWeb("gone.csf", true);
                 // The waiting animation 4 is started by this rebuild, without being asked for
                 // again, and makes the second request.
                 d.CreateEntInstanceForWeb();
                 ASSERT_EQ(t.Requests().size(), 2u);
                 EXPECT_NE(t.Requests()[1].find("gone.csf - 0 0 walk.caf"), std::string::npos) << t.Requests()[1];
                 // The same file again, written otherwise, loads nothing new.
                 EXPECT_TRUE(d.Animation(o, 0, 0.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
                 ASSERT_EQ(t.Requests().size(), 3u);
                 EXPECT_NE(t.Requests()[2].find("hero.csf - 0 0 walk.caf"), std::string::npos) << t.Requests()[2];
             }},
            {"a missing animation file is queued while the controller keeps playing",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 ASSERT_TRUE(d.Animation(o, 0, 0.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
                 o->psInstance->nDefAnimationID = 3;
                 // The lead-in 1 is there and only animation 5 is missing, so one file is queued
                 // and `lead.caf` is not. The request as a whole is put off, and the default set
                 // above plays.
                 EXPECT_FALSE(d.Animation(o, 1, 1.0f, 0.0f, 5, 1.0f, -1, 0, 0, 0));
                 EXPECT_TRUE(t.Queued("gone.caf"));
                 EXPECT_FALSE(t.Queued("lead.caf"));
                 SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
                 ASSERT_NE(e, nullptr);
                 EXPECT_EQ(e->nAnimation, 5);
                 ASSERT_EQ(t.Requests().size(), 2u);
                 EXPECT_NE(t.Requests()[1].find("run.caf"), std::string::npos) << "the fallback: " << t.Requests()[1];
             }},
            {"a default animation whose skeleton is missing plays once it comes",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Shown(kKindDefaultGone);
                 // Complete would have failed `gone.csf` along with the scripts and ended the
                 // wait. Keeping that name finishes the model and leaves its animation pending.
                 t.SettleAllBut("gone.csf");
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 // The wait for an animation is separate from that for the model: the entity is
                 // finished while an entry for its object is still listed.
                 EXPECT_FALSE(o->pcEntity.Get()->m_webPending);
                 EXPECT_EQ(o->ndAnimationID, 4) << "still to be played";
                 SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
                 ASSERT_NE(e, nullptr);
                 EXPECT_EQ(e->nAnimation, 4);
                 EXPECT_TRUE(t.Requests().empty());
                 voktest::MakeBoneFile(t.dir, "gone.csf",
                                       "csf 1100\ni32 1\nbone root 0 0 0  0 0 0 1  0 0 0  0 0 0 1  -1 0\n");
                 d.EraseResFiletByNameForWeb("gone.csf", true);
                 d.CreateEntInstanceForWeb();
                 EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
                 ASSERT_EQ(t.Requests().size(), 1u);
                 EXPECT_NE(t.Requests()[0].find("gone.csf - 0 0 walk.caf"), std::string::npos) << t.Requests()[0];
             }},
            {"animation-effect files the entity lists under the skeletons' tag are registered",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 EXPECT_FALSE(d.AddAniEffToResLisForWeb(o)) << "nothing listed";
                 EXPECT_FALSE(d.AddAniEffToResLisForWeb(nullptr));
                 // The tag decides whether a file counts. Files under `[list1]` are the model's,
                 // and those under `[list2]` land in list index 1 of the waiting entry.
                 o->pcEntity.Get()->AddResFile("fx\\spark.png", "[list1]");
                 EXPECT_FALSE(d.AddAniEffToResLisForWeb(o)) << "a model file is no animation effect's";
                 o->pcEntity.Get()->AddResFile("fx\\swing.aef", "[list2]");
                 // The entry takes its animation number from the record, so the number is set
                 // before the files are registered.
                 o->ndAnimationID = 2;
                 EXPECT_TRUE(d.AddAniEffToResLisForWeb(o));
                 EXPECT_TRUE(t.Queued("fx\\swing.aef"));
                 EXPECT_FALSE(t.Queued("fx\\spark.png"));
                 SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
                 ASSERT_NE(e, nullptr);
                 EXPECT_EQ(e->nAnimation, 2);
                 EXPECT_EQ(e->nState[1], kListPending);
                 d.EraseResFiletByNameForWeb("fx\\swing.aef", false);
                 // The entity still lists the file, but its failure is remembered, so nothing is
                 // registered again and the object cannot wait forever.
                 EXPECT_FALSE(d.AddAniEffToResLisForWeb(o)) << "a failed file waits no more";
             }},
            {"a skeleton that failed to download: the entry goes, the object shows",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 EXPECT_FALSE(d.Animation(o, 0, 0.0f, 0.0f, 4, 1.0f, -1, 0, 0, 0));
                 d.EraseResFiletByNameForWeb("gone.csf", false);
                 // The failure report alone removes the entry; no rebuild is needed for it here.
                 EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
                 EXPECT_TRUE(o->pcEntity.Get()->IsRender());
                 EXPECT_TRUE(d.IsFailByNameForWeb("gone.csf"));
             }},
            {"the animation asked of a placeholder plays on the model that replaces it",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Shown(kKindNpc);
                 ASSERT_TRUE(o && o->pcEntity.Get() && o->pcEntity.Get()->m_webPlaceholder);
                 // The placeholder's model has no skeleton and animation files beside it in this
                 // row, so nothing plays yet. The number 3 is kept in the record for the real
                 // model.
                 EXPECT_FALSE(d.Animation(o, 0, 0.0f, 0.0f, 3, 1.0f, -1, 0, 0, 0));
                 EXPECT_TRUE(t.Requests().empty());
                 std::filesystem::create_directories(t.dir.path() + "/data/npc");
                 ASSERT_TRUE(voktest::MakeMesh(t.dir.file("data/npc/a.tms"), TrianglePlainRecipe()));
                 d.EraseResFiletByNameForWeb("data\\npc\\a.tms", true);
                 t.SettleAllBut("");
                 ASSERT_NE(o->pcEntity.Get(), nullptr);
                 EXPECT_FALSE(o->pcEntity.Get()->m_webPlaceholder);
                 ASSERT_FALSE(t.Requests().empty());
                 // Animation 3 was asked for only once, while the placeholder stood. That
                 // `run.caf` plays now shows that the rebuild takes it over from the record.
                 EXPECT_NE(t.Requests().back().find("hero.csf - 0 0 run.caf"), std::string::npos)
                     << t.Requests().back();
                 EXPECT_NE(t.SkeletonOf(o), nullptr);
                 EXPECT_EQ(o->ndAnimationID, 3);
             }},
            {"a placeholder plays the skeleton and animation named after its model",
             [](WebKinds& t, CD3DScense& d) {
                 const std::string track =
                     "track 0 3\nkey 0 0 0 0 0 0 0 1\nkey 0.5 1 0 0 0 0 0 1\nkey 1 2 0 0 0 0 0 1\n";
                 // The names follow the placeholder's model `models/plain`, not the missing
                 // `data\npc\a.tms`: `.tsk` for the skeleton and `.tan` for the animation. Both
                 // are written before the object is shown.
                 voktest::MakeBoneFile(t.dir, "models/plain.tsk",
                                       "csf 1100\ni32 1\nbone root 0 0 0  0 0 0 1  0 0 0  0 0 0 1  -1 0\n");
                 voktest::MakeBoneFile(t.dir, "models/plain.tan", "caf 1100\nf32 1\ni32 1\n" + track);
                 SEntityInstance* o = t.Shown(kKindNpc);
                 ASSERT_TRUE(o && o->pcEntity.Get() && o->pcEntity.Get()->m_webPlaceholder);
                 EXPECT_FALSE(d.Animation(o, 0, 0.0f, 0.0f, 3, 1.0f, -1, 0, 0, 0));
                 ASSERT_EQ(t.Requests().size(), 1u);
                 EXPECT_NE(t.Requests()[0].find("plain.tsk - 0 0"), std::string::npos) << t.Requests()[0];
                 EXPECT_NE(t.Requests()[0].find("plain.tan 1 -1"), std::string::npos) << t.Requests()[0];
                 EXPECT_TRUE(d.AnimationToDefEntityForWeb(o));
                 EXPECT_FALSE(d.AnimationToDefEntityForWeb(nullptr));
             }},
            {"without those files a placeholder plays nothing",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Shown(kKindNpc);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 // The call gives false when the two files are absent, and leaves the placeholder
                 // without a controller.
                 EXPECT_FALSE(d.AnimationToDefEntityForWeb(o));
                 EXPECT_TRUE(t.Requests().empty());
                 EXPECT_EQ(t.SkeletonOf(o), nullptr);
             }},
            {"the fallback needs its files there and a controller",
             [](WebKinds& t, CD3DScense& d) {
                 SEntityInstance* o = t.Complete(kKindPlain);
                 ASSERT_TRUE(o && o->pcEntity.Get());
                 // All files of animation 2 are there, so the missing controller is the sole
                 // reason for the refusal; finishing a model does not make one.
                 EXPECT_FALSE(d.AnimationDefForWeb(o, 0, 0.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0)) << "no controller";
                 ASSERT_TRUE(d.Animation(o, 0, 0.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0));
                 // The count is taken after the controller's first animation, so the three
                 // refusals below can be shown to have added no request.
                 const size_t made = t.Requests().size();
                 EXPECT_FALSE(d.AnimationDefForWeb(o, 0, 0.0f, 0.0f, 5, 1.0f, -1, 0, 0, 0)) << "animation missing";
                 // A lead-in has to be there just like the main animation: 5 is refused in this
                 // position although animation 2 could play.
                 EXPECT_FALSE(d.AnimationDefForWeb(o, 5, 0.0f, 0.0f, 2, 1.0f, -1, 0, 0, 0)) << "lead-in missing";
                 EXPECT_FALSE(d.AnimationDefForWeb(o, 0, 0.0f, 0.0f, 99, 1.0f, -1, 0, 0, 0)) << "past the table";
                 EXPECT_EQ(t.Requests().size(), made);
                 EXPECT_FALSE(t.Queued("gone.caf")) << "the fallback registers nothing";
                 // With a controller and both files at hand the fallback plays, which adds exactly
                 // one request.
                 EXPECT_TRUE(d.AnimationDefForWeb(o, 0, 0.0f, 0.0f, 3, 1.0f, -1, 0, 0, 0));
                 EXPECT_EQ(t.Requests().size(), made + 1);
             }},
        });
}
