// Web mode: objects whose files are missing registered in the download
// queues and entries, placeholders by the [Web] rules, reports of
// downloaded and failed files, and the rebuilt object put in the place of
// what stood in for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/SoundObject.h"
#include "tests/game/display/ObjectFixture.h"

using namespace VokD3D;

namespace {

// A model without textures: complete as soon as its file is there.
std::string PlainMeshRecipe() {
    // The recipe holds one triangle in one submesh. Its empty texture list leaves no image to
    // queue, though a model built from it still names scripts, which the rebuild cases have to
    // report as well.
    return R"({"form": "TMS_0001", "materials": [{"name": "m", "textures": []}],
      "submeshes": [{"name": "body", "material": 0, "parent": -1, "flags": 1,
        "vertices": [{"pos": [0, 0, 0]}, {"pos": [1, 0, 0]}, {"pos": [0, 1, 0]}],
        "faces": [[0, 1, 2]]}]})";
}

// Entity numbers past the object fixture's.
enum WebEntity : uint32_t {
    // These numbers are used directly as indexes into entities, so they carry on from kEntityCount
    // without a gap. kWebEntityCount must stay last because the constructor sizes the table with
    // it. A new number goes in front of it and needs a definition there too.
    kNpc = voktest::kEntityCount,  // data\npc\a.tms, not there yet
    kData,                         // Data\A.TMS, not there yet
    kClimbing,                     // a model named outside the data folder
    kNpcOrtho,                     // data\npc\b.tms in the orthographic space
    kLateSound,                    // sound\late.wav, not there yet
    kWebEntityCount,
};

class DisplayWeb : public voktest::ObjectFixture {
public:
    using ObjectFixture::Instance;
    using DisplayFixture::dir;

    // Only models/plain.tms is written to disk here. The files named by the definitions below are
    // left missing, which is what makes their objects wait. The check is an EXPECT because gtest
    // does not allow ASSERT macros in a constructor.
    DisplayWeb() {
        EXPECT_TRUE(voktest::MakeMesh(dir.file("models/plain.tms"), PlainMeshRecipe()));
        // Resizing keeps the definitions already in the table, so the object fixture's own
        // numbers, such as kModel, still work.
        entities.resize(kWebEntityCount);
        // The first argument is the space: 0 is seen through a perspective camera, 1 through the
        // orthographic one. The image or sound file comes second and the model file third.
        entities[kNpc] = voktest::Definition(0, "", "data\\npc\\a.tms");
        // The capitals matter: the hand-out case expects this name back as data\a.tms, and the
        // file is later created on disk as Data/A.TMS.
        entities[kData] = voktest::Definition(0, "", "Data\\A.TMS");
        entities[kClimbing] = voktest::Definition(0, "", "..\\outside.tms");
        entities[kNpcOrtho] = voktest::Definition(1, "", "data\\npc\\b.tms");
        entities[kLateSound] = voktest::Definition(0, "sound\\late.wav", "");
    }

    // The display in web mode with one replacement rule for the npc folder.
    CD3DScense& StartWeb() {
        dir.write("game/client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() +
                                         "\n[Web]\nRepEntityNum = 1\nCompareDir1 = npc\n"
                                         "RepFileForOrtho1 = ui\\npc.cce\nRepFileForPerspective1 = models\\plain.tms\n");
        // Assigning to a unique_ptr builds the new object before the old one is deleted, so Drop
        // comes first.
        Drop();
        display = std::make_unique<CD3DScense>();
        display->SetMultiMediaDriverCreator(&DisplayFixture::MakeDriver);
        // The ini file is set before Init and CreateView, so the [Web] rules are known before a
        // case asks for its first object.
        EXPECT_TRUE(display->SetIniFile(dir.file("game/client.ini").c_str()));
        display->SetMem(static_cast<ENetType>(0), &tables.renderer);
        char path[260];
        snprintf(path, sizeof path, "%s/", dir.path().c_str());
        // The tables go in as 16-bit counts with pointers. The constructor has already appended
        // the web definitions, so their numbers are within the count given here.
        display->Init(window(), path, static_cast<uint16_t>(tables.views.size()), tables.views.data(),
                      static_cast<uint16_t>(tables.spaces.size()), tables.spaces.data(), 0, nullptr,
                      static_cast<uint16_t>(tables.cameras.size()), tables.cameras.data(),
                      static_cast<uint16_t>(entities.size()), entities.data(), fontCount, fonts.data(), 10000, 0,
                      nullptr, 0, nullptr, true, false);
        // StartWeb returns a reference, so it cannot use the ASSERT macros, which return without a
        // value. A failed CreateView is only recorded and the function goes on, hence the null
        // check on the scene manager that follows.
        EXPECT_TRUE(display->CreateView());
        if (SceneManager* s = display->GetSceneManager()) {
            controllers = std::make_unique<voktest::RecordingControllerFactory>(*s);
            s->Seams().SetTerrainFactory(&flat);
        }
        // Space 1 shows through the orthographic camera.
        display->ModifyCamera(0, 1);
        display->ModifyCamera(0, 0);
        return *display;
    }

    // The display object of slot `slot` of a new instance showing `number`.
    SEntityInstance* Shown(uint32_t number) {
        // Each call makes a separate instance. Two calls with the same number therefore give two
        // records that wait for the same file, as the first case below needs.
        instances.push_back(Instance(1, {EDT_DISPLAY}));
        instances.back()->Slot(0)->ndData = number;
        SEntityInstance* o = nullptr;
        // The record comes back through o. It starts as null, so a call that fills in nothing is
        // seen by the caller, and the cases check for that before they use the record.
        display->GetEntityInstance(o, instances.back().get(), 0);
        return o;
    }

    // The loops call this by hand after each case, and gtest calls it once more when the test
    // ends. By then instances is empty, so the second call does not touch the display that Drop
    // has released.
    void TearDown() override {
        for (auto& i : instances) display->AutoDestroyEntityInstance(i.get(), 0);
    }

    // Owned by the fixture and not by the cases, so TearDown can hand each instance to the display
    // before it is freed. This holds even when a case stops halfway at a failed ASSERT.
    std::vector<std::unique_ptr<SInstance>> instances;
};

// A failed ASSERT inside run returns from that lambda only, so the loop still cleans up and goes
// on with the next case.
struct SWebCase {
    const char* name;
    // The lambdas capture nothing, so the fixture comes in as an argument. They use it from
    // outside the class, which is why its members are public.
    std::function<void(DisplayWeb&, CD3DScense&)> run;
};

// Reports every queued file but `keep` as failed: the model scripts the
// fixture's models name are nowhere, as on a server that has none.
void FailAllBut(CD3DScense& d, const std::string& keep) {
    // The names are copied out first because each report can take entries out of the very queues
    // being read. The comparison with keep is exact, so keep has to be spelled the way WebResName
    // gives a name, without the list tag.
    std::vector<std::string> names;
    for (const auto* q : {&d.InstanceFileQueue(), &d.SceneFileQueue()})
        for (const SResFileEntry& e : *q) names.push_back(WebResName(e.text));
    for (const std::string& n : names)
        if (n != keep) d.EraseResFiletByNameForWeb(n.c_str(), false);
}

// Counting follows the next pointers from entry 0. Asking by index would not work, since index 1
// answers null even while entries exist.
size_t Entries(CD3DScense& d) {
    size_t n = 0;
    for (SDownloadEntity* e = d.GetDownloadEntityForWeb(0); e; e = e->next) ++n;
    return n;
}

}  // namespace

// These cases stop at the point where files are asked for: what gets queued, what stands in
// meanwhile and what is handed out. No file arrives here, and only the second case reports one, as
// failed.
TEST_F(DisplayWeb, RegisteringWaitingObjects) {
    const SWebCase cases[] = {
        {"two objects needing one texture: one queue entry, two download entries",
         [](DisplayWeb& t, CD3DScense& d) {
             SEntityInstance* a = t.Shown(voktest::kModel);
             SEntityInstance* b = t.Shown(voktest::kModel);
             ASSERT_TRUE(a && b);
             // The queue is kept by file and the entries by object. Both models need skin.png, so
             // it is queued once, yet each record has an entry of its own through which it can be
             // completed later.
             ASSERT_EQ(d.InstanceFileQueue().size(), 1u);
             EXPECT_NE(d.InstanceFileQueue()[0].text.find("skin.png"), std::string::npos);
             EXPECT_EQ(Entries(d), 2u);
             EXPECT_NE(d.GetDownloadEntityByEntInsForWeb(a), nullptr);
             EXPECT_NE(d.GetDownloadEntityByEntInsForWeb(b), nullptr);
         }},
        {"a failed file is dropped from a new object's list, which completes at once",
         [](DisplayWeb& t, CD3DScense& d) {
             t.Shown(voktest::kModel);
             // The name is copied before the report, which may remove the queue entry it was read
             // from.
             const std::string name = WebResName(d.InstanceFileQueue()[0].text);
             d.EraseResFiletByNameForWeb(name.c_str(), false);
             EXPECT_TRUE(d.IsFailByNameForWeb(name.c_str()));
             // This object needs the same texture after its failure is known. The texture is left
             // out of its list, nothing else is missing, and so no entry is made and the entity is
             // not pending.
             SEntityInstance* later = t.Shown(voktest::kModel);
             ASSERT_NE(later, nullptr);
             EXPECT_EQ(d.GetDownloadEntityByEntInsForWeb(later), nullptr);
             ASSERT_NE(later->pcEntity.Get(), nullptr);
             EXPECT_FALSE(later->pcEntity.Get()->m_webPending);
         }},
        {"an npc model with a perspective camera stands as the rule's perspective file",
         [](DisplayWeb& t, CD3DScense&) {
             SEntityInstance* o = t.Shown(kNpc);
             ASSERT_NE(o, nullptr);
             Entity* shown = o->pcEntity.Get();
             ASSERT_NE(shown, nullptr);
             EXPECT_TRUE(shown->m_webPlaceholder);
             EXPECT_TRUE(shown->IsRender());
             EXPECT_EQ(shown->GetUserData(), o);
         }},
        {"the rules choose by camera kind, first match, case aside",
         [](DisplayWeb&, CD3DScense& d) {
             std::string out;
             // The second argument stands for the camera: 184 picks the perspective file and 183
             // the orthographic one. The capitals in the name do not prevent the match.
             EXPECT_TRUE(d.GetReplaceEntityFile("DATA\\NPC\\A.TMS", 184, out));
             EXPECT_EQ(out, "models\\plain.tms");
             EXPECT_TRUE(d.GetReplaceEntityFile("data\\npc\\a.tms", 183, out));
             EXPECT_EQ(out, "ui\\npc.cce");
             // The folder pc is not npc, so no rule applies. A null name is answered with false as
             // well.
             EXPECT_FALSE(d.GetReplaceEntityFile("data\\pc\\a.tms", 184, out));
             EXPECT_FALSE(d.GetReplaceEntityFile(nullptr, 184, out));
         }},
        {"a panel whose image is a .cce file gets no placeholder",
         [](DisplayWeb&, CD3DScense& d) {
             // The image lies in an npc folder and space 1 is orthographic, so the rule alone
             // would offer ui\npc.cce. The call still returns null and leaves the record without
             // an entity.
             SEntity panel = voktest::Definition(1, "ui\\npc\\x.cce", "");
             SEntityInstance record;
             record.nType = ECT_PANEL;
             record.psEntity = &panel;
             record.nSpace = 1;
             EXPECT_EQ(d.CreateDefEntityForWeb(&record), nullptr);
             EXPECT_EQ(record.pcEntity.Get(), nullptr);
         }},
        {"[list1]Data\\A.TMS is handed out as data\\a.tms, then the next waiting one",
         [](DisplayWeb& t, CD3DScense& d) {
             t.Shown(kData);
             t.Shown(voktest::kModel);
             // Handing a file out strips the list tag and lowers the case. The entry stays in the
             // queue with state 1, so the next call passes over it and gives skin.png. With both
             // handed out, the third call answers null.
             char* first = d.GetResFileFromListForWeb();
             ASSERT_NE(first, nullptr);
             EXPECT_STREQ(first, "data\\a.tms");
             EXPECT_EQ(d.InstanceFileQueue()[0].state, 1);
             char* second = d.GetResFileFromListForWeb();
             ASSERT_NE(second, nullptr);
             EXPECT_NE(std::string(second).find("skin.png"), std::string::npos);
             EXPECT_EQ(d.GetResFileFromListForWeb(), nullptr);
         }},
        {"index 1 answers null while entries exist",
         [](DisplayWeb& t, CD3DScense& d) {
             t.Shown(kData);
             EXPECT_NE(d.GetDownloadEntityForWeb(0), nullptr);
             EXPECT_EQ(d.GetDownloadEntityForWeb(1), nullptr);
         }},
        {"names that climb never reach the queues",
         [](DisplayWeb& t, CD3DScense& d) {
             t.Shown(kClimbing);
             // The queue is searched for climbing names and not required to be empty. The null
             // answer below then shows that nothing at all is waiting to be fetched.
             for (const SResFileEntry& e : d.InstanceFileQueue())
                 EXPECT_EQ(e.text.find(".."), std::string::npos) << e.text;
             EXPECT_EQ(d.GetResFileFromListForWeb(), nullptr);
         }},
    };
    for (const SWebCase& c : cases) {
        SCOPED_TRACE(c.name);
        CD3DScense& d = StartWeb();
        c.run(*this, d);
        // Destroying the display objects needs the display, so this has to come before Drop.
        TearDown();
        instances.clear();
        Drop();
        // What a case had "downloaded" is not there for the next one.
        std::filesystem::remove_all(dir.path() + "/Data");
        // Where file names are case-sensitive, Data and data are two folders and both must go.
        // Where they are not, the second call finds nothing, which remove_all accepts.
        std::filesystem::remove_all(dir.path() + "/data");
    }
}

// This works on entries built by hand, without StartWeb. List 0 holds model files, list 1 skeleton
// files and list 2 texture files. Each row reports the last open file of one list and looks at the
// state that the list is left in.
TEST_F(DisplayWeb, ReportsMoveTheListsOfAnEntry) {
    struct SRow {
        const char* name;
        int list;  // 0, 1, 2
        bool secondArrivesFirst;  // a second file of the list arrives before
        bool downloaded;
        int32_t stateAfter;  // after report and check
    };
    // A model list ends ready even if its only file failed. A skeleton or texture list needs at
    // least one arrival: a lone failure sends it back to idle, while one arrival followed by a
    // failure still ends ready.
    const SRow rows[] = {
        {"the last model file arrives: ready", 0, false, true, kListReady},
        {"the only model file fails: still ready, made without it", 0, false, false, kListReady},
        {"the last skeleton file arrives: ready", 1, false, true, kListReady},
        {"the only skeleton file fails: back to idle", 1, false, false, kListIdle},
        {"one skeleton file arrived, the other fails: ready", 1, true, false, kListReady},
        {"the only texture file fails: back to idle", 2, false, false, kListIdle},
        {"the last texture file arrives: ready", 2, true, true, kListReady},
    };
    // Indexed by the list number, which counts from 0 while the tags count from 1: list 0 carries
    // [list1].
    static const char* const kTags[3] = {"[list1]", "[list2]", "[list3]"};
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.name);
        SDownloadEntity e;
        e.list[r.list].push_back(std::string(kTags[r.list]) + "data\\f.bin");
        // Only this list is filled and set pending, so whether the entry is complete depends on it
        // alone.
        e.nState[r.list] = kListPending;
        if (r.secondArrivesFirst) {
            e.list[r.list].push_back(std::string(kTags[r.list]) + "data\\g.bin");
            // With g.bin in and f.bin still open, the entry must not count as complete. Otherwise
            // an object would be rebuilt before its last file is there.
            WebUpdateEntryLists(&e, "data\\g.bin", true);
            EXPECT_FALSE(WebEntryComplete(&e)) << "f.bin still waits";
        }
        // The report comes in capitals and without the tag, while the list holds the tagged name
        // in lower case. They have to match all the same.
        WebUpdateEntryLists(&e, "DATA\\F.BIN", r.downloaded);
        EXPECT_TRUE(WebEntryComplete(&e));
        EXPECT_EQ(e.nState[r.list], r.stateAfter);
        // A second report of the same file changes nothing.
        const SDownloadEntity copy = e;
        WebUpdateEntryLists(&e, "data\\f.bin", r.downloaded);
        EXPECT_EQ(e.list[r.list], copy.list[r.list]);
    }
}

// The cases follow one path: Shown registers the object, the file is put on disk,
// EraseResFiletByNameForWeb reports it, and CreateEntInstanceForWeb is the tick that rebuilds. A
// model needs two rounds, because its scripts are known only after its own file has been read.
// Those are reported next, and a second tick finishes the object.
TEST_F(DisplayWeb, FilesArriveAndTheObjectIsRebuilt) {
    const SWebCase cases[] = {
        {"the last file makes the entry ready; the next tick rebuilds and deletes it",
         [](DisplayWeb& t, CD3DScense& d) {
             SEntityInstance* o = t.Shown(kData);
             ASSERT_NE(o, nullptr);
             SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
             ASSERT_NE(e, nullptr);
             std::filesystem::create_directories(t.dir.path() + "/Data");
             // The file is made after Shown, or the object would have nothing to wait for, and
             // before the report, because the tick then reads it. Its name has the capitals of the
             // definition.
             ASSERT_TRUE(voktest::MakeMesh(t.dir.file("Data/A.TMS"), PlainMeshRecipe()));
             d.EraseResFiletByNameForWeb("data\\a.tms", true);
             EXPECT_EQ(e->nState[0], kListReady);
             // The report empties the queue at once, but the entry stays until a tick has used it.
             EXPECT_TRUE(d.InstanceFileQueue().empty());
             d.CreateEntInstanceForWeb();
             // The model names its scripts now; the server has none.
             ASSERT_EQ(d.GetDownloadEntityForWeb(0), e);
             EXPECT_EQ(e->nState[0], kListPending);
             FailAllBut(d, "");
             // All the scripts failed, yet the model list ends ready, so the object is made
             // without them.
             EXPECT_EQ(e->nState[0], kListReady);
             d.CreateEntInstanceForWeb();
             // The entry is gone after this tick, so e must not be used from here on.
             EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
             ASSERT_NE(o->pcEntity.Get(), nullptr);
             EXPECT_FALSE(o->pcEntity.Get()->m_webPending);
             EXPECT_TRUE(o->pcEntity.Get()->IsRender());
         }},
        {"a file reported twice is erased once",
         [](DisplayWeb& t, CD3DScense& d) {
             t.Shown(kData);
             // The second object keeps skin.png in the queue. A repeated report that removed some
             // other entry would show up as a smaller count.
             t.Shown(voktest::kModel);
             const size_t before = d.InstanceFileQueue().size();

             d.EraseResFiletByNameForWeb("data\\a.tms", true);
             const size_t left = d.InstanceFileQueue().size();
             d.EraseResFiletByNameForWeb("data\\a.tms", true);
             EXPECT_EQ(d.InstanceFileQueue().size(), left);
             EXPECT_EQ(left, before - 1);
         }},
        {"a placeholder hanging on a parent is replaced at the same point",
         [](DisplayWeb& t, CD3DScense& d) {
             SEntityInstance* holder = nullptr;
             // Without an instance the last argument is an entity number, where Shown passes a
             // slot.
             ASSERT_TRUE(d.GetEntityInstance(holder, nullptr, voktest::kUnseen));
             SEntityInstance* o = t.Shown(kNpc);
             ASSERT_TRUE(holder && o && o->pcEntity.Get());
             // Recorded: a placeholder hangs on nothing until it is replaced.
             d.GetSceneManager()->Attach(holder->pcEntity.Get(), o->pcEntity.Get(), "body", 0, false);
             std::filesystem::create_directories(t.dir.path() + "/data/npc");
             ASSERT_TRUE(voktest::MakeMesh(t.dir.file("data/npc/a.tms"), PlainMeshRecipe()));
             d.EraseResFiletByNameForWeb("data\\npc\\a.tms", true);
             d.CreateEntInstanceForWeb();
             FailAllBut(d, "");
             d.CreateEntInstanceForWeb();
             // Read from the record again, because the swap has put another entity there. The new
             // one must have the holder as its only parent and hang on the same part.
             Entity* made = o->pcEntity.Get();
             ASSERT_NE(made, nullptr);
             EXPECT_FALSE(made->m_webPlaceholder);
             const auto& parents = made->GetAttachParents();
             ASSERT_EQ(parents.size(), 1u);
             EXPECT_EQ(parents[0], holder->pcEntity.Get());
             EXPECT_EQ(made->GetAttachPartName(), "body");
         }},
        {"an entity replaced while playing animation 7 leaves the request at 7",
         [](DisplayWeb& t, CD3DScense& d) {
             SEntityInstance* o = t.Shown(kNpc);
             ASSERT_TRUE(o && o->pcEntity.Get());
             o->pcEntity.Get()->m_webAnimation = 7;
             std::filesystem::create_directories(t.dir.path() + "/data/npc");
             ASSERT_TRUE(voktest::MakeMesh(t.dir.file("data/npc/a.tms"), PlainMeshRecipe()));
             d.EraseResFiletByNameForWeb("data\\npc\\a.tms", true);
             d.CreateEntInstanceForWeb();
             FailAllBut(d, "");
             d.CreateEntInstanceForWeb();
             EXPECT_EQ(o->ndAnimationID, 7);
         }},
        {"an animation asked of a placeholder is kept for the model that replaces it",
         [](DisplayWeb& t, CD3DScense& d) {
             SEntityInstance* o = t.Shown(kNpc);
             ASSERT_TRUE(o && o->pcEntity.Get());
             // Animation answers false because there is nothing to play yet, but it still writes
             // the number into the record, where the finished model can find it.
             EXPECT_FALSE(d.Animation(o, 0, 1.0f, 0.0f, 7, 1.0f, -1, 0, 0, 0));
             EXPECT_EQ(o->ndAnimationID, 7);
             // This name does not match the npc rule, so the second request goes to a waiting
             // object that no rule replaces. It is stored in the same way.
             SEntityInstance* waiting = t.Shown(kData);
             ASSERT_TRUE(waiting && waiting->pcEntity.Get());
             EXPECT_FALSE(d.Animation(waiting, 0, 1.0f, 0.0f, 5, 1.0f, -1, 0, 0, 0));
             EXPECT_EQ(waiting->ndAnimationID, 5);
             std::filesystem::create_directories(t.dir.path() + "/data/npc");
             ASSERT_TRUE(voktest::MakeMesh(t.dir.file("data/npc/a.tms"), PlainMeshRecipe()));
             d.EraseResFiletByNameForWeb("data\\npc\\a.tms", true);
             d.CreateEntInstanceForWeb();
             // Leaving data\a.tms unreported keeps the second object waiting while the first one
             // is replaced.
             FailAllBut(d, "data\\a.tms");
             d.CreateEntInstanceForWeb();
             EXPECT_FALSE(o->pcEntity.Get()->m_webPlaceholder);
             EXPECT_EQ(o->ndAnimationID, 7);
         }},
        {"a sound whose file arrives is made again in place of the waiting one",
         [](DisplayWeb& t, CD3DScense& d) {
             SEntityInstance* o = t.Shown(kLateSound);
             ASSERT_TRUE(o && o->pcSoundObject.Get());
             // A missing sound still gets a sound object, one that says it is waiting, so the
             // record is not empty in the meantime.
             EXPECT_TRUE(o->pcSoundObject.Get()->IsWaiting());
             ASSERT_NE(d.GetDownloadEntityByEntInsForWeb(o), nullptr);
             t.dir.write("sound/late.wav", "RIFF");
             d.EraseResFiletByNameForWeb("sound\\late.wav", true);
             // One tick is enough here: unlike a model, the sound names no further files.
             d.CreateEntInstanceForWeb();
             EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
             ASSERT_NE(o->pcSoundObject.Get(), nullptr);
             EXPECT_FALSE(o->pcSoundObject.Get()->IsWaiting());
             // The loop removes only the Data and data folders. If this file stayed, kLateSound
             // would no longer have to wait in a later case.
             std::filesystem::remove(t.dir.file("sound/late.wav"));
         }},
        {"a looping sound that is replaced keeps looping",
         [](DisplayWeb& t, CD3DScense& d) {
             SceneManager* s = d.GetSceneManager();
             SoundObject* old = s->CreateSoundObject("old", "sound\\hit.wav", false, 0);
             SoundObject* fresh = s->CreateSoundObject("new", "sound\\hit.wav", false, 0);
             ASSERT_TRUE(old && fresh);
             old->Play(-1, false, false);
             SEntityInstance record;
             record.nType = ECT_SOUND;
             record.pcSoundObject = SoundObjectRef(old);
             // The call puts fresh into the record and passes on the loop count of -1 that old was
             // started with.
             EXPECT_TRUE(d.UpdateSoundForWeb(fresh, &record));
             EXPECT_EQ(record.pcSoundObject.Get(), fresh);
             EXPECT_EQ(fresh->GetLoopCount(), -1);
             s->RemoveSoundObject(fresh);
             (void)t;
         }},
        {"an object the scene removes leaves its entry naming nothing",
         [](DisplayWeb& t, CD3DScense& d) {
             SEntityInstance* o = t.Shown(kData);
             ASSERT_TRUE(o && o->pcEntity.Get());
             SDownloadEntity* e = d.GetDownloadEntityByEntInsForWeb(o);
             ASSERT_NE(e, nullptr);
             d.GetSceneManager()->RemoveEntity(o->pcEntity.Get());
             d.Render();
             ASSERT_EQ(d.GetDownloadEntityForWeb(0), e);
             EXPECT_EQ(e->psEntityIns, nullptr);
             // The entry no longer names a record, so the tick builds nothing and just deletes it.
             d.CreateEntInstanceForWeb();
             EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
             // The scene has already removed this object, so the instance is dropped here and
             // TearDown does not ask the display to destroy it again.
             t.instances.clear();
         }},
        {"a multi-part object that waits is linked to its instance",
         [](DisplayWeb& t, CD3DScense& d) {
             // This instance is not in t.instances, so TearDown does not know it and the case
             // destroys key 3 itself at the end.
             auto owner = t.Instance(1);
             uint32_t numbers[1] = {kData};
             char part[] = "body";
             char* values[1] = {part};
             d.AutoCreateEntityInstance(owner.get(), 3, 1, numbers, values);
             SEntityInstance* r = FindByKey(owner->displayObjects, 3);
             ASSERT_NE(r, nullptr);
             EXPECT_NE(d.GetDownloadEntityByEntInsForWeb(r), nullptr);
             ASSERT_NE(r->psCombination, nullptr);
             EXPECT_EQ(r->psCombination->nPartNum, 1);
             d.AutoDestroyEntityInstance(owner.get(), 3);
         }},
    };
    for (const SWebCase& c : cases) {
        SCOPED_TRACE(c.name);
        CD3DScense& d = StartWeb();
        c.run(*this, d);
        TearDown();
        instances.clear();
        Drop();
        // What a case had "downloaded" is not there for the next one.
        std::filesystem::remove_all(dir.path() + "/Data");
        std::filesystem::remove_all(dir.path() + "/data");
    }
}
