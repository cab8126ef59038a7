// Model effect scripts and special parts: which controllers the records
// make or reconfigure and with what values, reuse on a second run, the stops
// at unknown ids and cut records, the bounds on counts and entries, and the
// particle records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/ParticleController.h"
#include "engine/scene/ParticleEmitter.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/Random.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/engine/scene/EffectRecipes.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/RecordingController.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::B;
using voktest::BuildMesh;
using voktest::I;
using voktest::P;
using voktest::R;
using voktest::Reals;
using voktest::Triangle;

namespace {

// The fields arrive as one joined text and go between the brackets as they are, so an empty text
// makes a record without fields, as 313 uses below.
std::string Rec(int id, const std::string& fields) {
    return "{\"id\": " + std::to_string(id) + ", \"fields\": [" + fields + "]}";
}
// A negative count leaves the "count" key out of the recipe; the records are then joined with
// commas, the first without one in front.
std::string Script(const std::vector<std::string>& records, int count = -1) {
    std::string out = "{";
    if (count >= 0) out += "\"count\": " + std::to_string(count) + ", ";
    out += "\"records\": [";
    for (size_t i = 0; i < records.size(); ++i) out += (i ? ", " : "") + records[i];
    return out + "]}";
}

// This record shows up in the journal as "2 wave 2 -0.5 4". Most scripts end with it as a probe:
// it is applied correctly only if the record before it was read to exactly its last field.
const std::string kWave = Rec(303, R(2) + ", " + R(-0.5) + ", " + R(4));
// The 2 is the number of texture names and must match the two that follow. After them come 16
// reals, the shininess 8 and the fog value under test.
std::string MaterialRecord(double fog) {
    return Rec(305, I(7) + ", " + I(0) + ", " + I(2) + ", " + P("a.tga") + ", " + P("b.tga") + ", " + Reals(16, 0.5) +
                        ", " + R(8) + ", " + R(fog));
}

// One particle definition in file order (see the particle entity): count
// slots, no keys, no textures.
std::string Definition(int count) {
    // The fields carry no names, so the reader tells them apart by position and kind. One field
    // too many, too few or of another width shifts all that follow, also the records after this
    // one. The count comes first and reappears as the emitter's particle count.
    std::string v = I(count) + ", " + R(0) + ", " + I(0) + ", " + I(15) + ", " + R(1.5) + ", " + R(6) + ", " + R(0);
    v += ", " + Reals(3, 0) + ", " + R(0.3) + ", " + R(0.4) + ", " + Reals(6, 0);
    v += ", " + I(0) + ", " + Reals(6, 0) + ", " + I(0) + ", " + I(0) + ", " + I(0) + ", " + I(0);
    v += ", " + R(0) + ", " + I(0) + ", " + Reals(3, 0) + ", " + R(0);
    v += ", " + Reals(12, 1) + ", " + Reals(11, 0.5) + ", " + I(0) + ", " + I(0) + ", " + I(-1) + ", " + Reals(16, 1) +
         ", " + R(30) + ", " + I(1) + ", " + I(11) + ", " + I(1);
    return v;
}

// The order of the members matters. The scene is declared last and so destroyed first, while the
// factory, the resource manager and the temporary folder it was pointed at still exist. Each test
// gets a new fixture and with it an empty journal.
struct ScriptFixture : ::testing::Test {
    void SetUp() override {
        InstallModelEffects(scene);
        scene.Seams().SetControllerFactory(&factory);
        resources.SetResourceRoot(dir.path().c_str());
        std::filesystem::create_directories(dir.path() + "/fx");
        scene.SetResourceManager(&resources);
    }
    // Writes fx/NAME and answers its resource name.
    std::string Write(const std::string& name, const std::string& recipe) {
        // The disk path uses a slash and the answered name a backslash; both meet because SetUp
        // makes the temporary folder the resource root. EXPECT is used since a fatal assertion
        // cannot stand in a function that returns a value.
        EXPECT_TRUE(voktest::MakeEffect(dir.file("fx/" + name), recipe));
        return "fx\\" + name;
    }
    // Made without the scene's creator, so it is in no space list and the caller's pointer is its
    // single owner.
    std::unique_ptr<Entity> Plain(const char* name = "plain") {
        return std::make_unique<Entity>(&scene, name, nullptr, 0, 0, 1, 1, true);
    }
    // Journal entries begin with the controller's type number, so "2" counts waves made and "1"
    // materials made.
    int Made(const std::string& type) { return factory.journal.Count(type + " create 0"); }

    voktest::TempDir dir;
    voktest::StockResourceManager resources;
    voktest::RecordingControllerFactory factory;
    SceneManager scene{nullptr};
};

}  // namespace

// Each script is loaded twice on one entity. One creation entry but two entries for each setting
// show that the second run found the controller and set its values again instead of making
// another.
TEST_F(ScriptFixture, RecordsCreateOnceAndReconfigureOnTheSecondRun) {
    struct Case {
        // The fog value is turned into a mode: 0 gives 2, 1 gives 0, and the 0.5 in between gives
        // 1.
        double fog;
        const char* fogEntry;
    } cases[] = {{0.0, "1 fog 2"}, {1.0, "1 fog 0"}, {0.5, "1 fog 1"}};
    for (const Case& c : cases) {
        // The counts below are for one case, so the entries of the case before must go first.
        factory.journal.entries.clear();
        const std::string file = Write("wm.cce", Script({kWave, MaterialRecord(c.fog)}));
        auto e = Plain();
        ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
        ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
        EXPECT_EQ(Made("2"), 1);
        EXPECT_EQ(Made("1"), 1);
        EXPECT_EQ(factory.journal.Count("2 wave 2 -0.5 4"), 2);
        EXPECT_EQ(factory.journal.Count("1 material type 7"), 2);
        EXPECT_EQ(factory.journal.Count("1 shininess 8"), 2);
        EXPECT_EQ(factory.journal.Count(c.fogEntry), 2) << c.fog;
        EXPECT_NE(e->GetHostController(CONTROLLER_WAVE), nullptr);
        EXPECT_NE(e->GetHostController(CONTROLLER_MATERIAL), nullptr);
    }
}

TEST_F(ScriptFixture, AnUnknownIdOrACutRecordStopsTheRestAndKeepsWhatWasApplied) {
    // The second recipe spells out the raw stream: a 2 for two records, then 0 and 303 with three
    // reals, then 0 and 305 with just the type 7. The wave is complete and the material breaks off
    // after its first field.
    struct Case {
        std::string recipe;
        const char* logged;
    } cases[] = {
        // 314 is not a record: its bytes would be taken as ids.
        {Script({kWave, Rec(314, Reals(3, 1)), MaterialRecord(0)}), "unknown record id"},
        // The file ends inside the material record.
        {"{\"values\": [" + I(2) + ", " + I(0) + ", " + I(303) + ", " + Reals(3, 1) + ", " + I(0) + ", " + I(305) +
             ", " + I(7) + "]}",
         "cut short"},
        // A text count far past the file.
        {Script({kWave, Rec(305, I(7) + ", " + I(0) + ", " + I(1) + ", [\"path_len\", 99999, \"abc\"]")}), "cut short"},
    };
    for (const Case& c : cases) {
        factory.journal.entries.clear();
        // A new log folder for each case, so that a message from an earlier case cannot satisfy
        // this one.
        voktest::TempDir logDir;
        voktest::LogCapture log(logDir);
        const std::string file = Write("stop.cce", c.recipe);
        auto e = Plain();
        // Records are applied as they are read and not taken back: the load fails, yet the wave
        // stays. The material is absent even where its type was already read, so a cut record
        // makes no controller.
        EXPECT_FALSE(LoadEffectScript(file, e.get(), &scene, true));
        EXPECT_NE(e->GetHostController(CONTROLLER_WAVE), nullptr);
        EXPECT_EQ(e->GetHostController(CONTROLLER_MATERIAL), nullptr);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

TEST_F(ScriptFixture, LightMapKeepsItsFramesWhateverTheKeyCountAndTheStreamGoesOn) {
    // The number of light keys and the number of frame names vary independently. The value of
    // entry 5 is 1 in the cases without keys and 0.5 in those with keys, whatever the number of
    // names.
    struct Case {
        int lights, names;
        const char* env5;
        int kept;
        int nameLength;  // 0: short names
    } cases[] = {
        {2, 5, "4 env 5 0.5", 5, 0},     {0, 1, "4 env 5 1", 1, 0},
        {3, 3, "4 env 5 0.5", 3, 0},     {0, 2, "4 env 5 1", 2, 0},  // frames and no middle key
        {1, 300, "4 env 5 0.5", 256, 0},                             // the table's 256, the rest read past
        {0, 2, "4 env 5 1", 2, 300},                                 // names longer than a fixed field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lights << " keys, " << c.names << " names");
        factory.journal.entries.clear();
        std::string fields =
            I(0) + ", " + I(0) + ", " + R(1) + ", " + Reals(10, 0.5) + ", " + I(3) + ", " + I(c.lights);
        // Five reals for each key, all equal to the key's index. The number of names comes
        // straight after the last key, so a reader that took a wrong number of keys would read a
        // real as that count.
        for (int i = 0; i < c.lights; ++i) fields += ", " + Reals(5, i);
        fields += ", " + I(c.names);
        for (int i = 0; i < c.names; ++i)
            fields += ", " + P(std::string(size_t(c.nameLength), 'x') + "light" + std::to_string(i) + ".tga");
        // These fields lie behind the names. The "rest" entry checked below comes out right only
        // if the names were all read past, including the 44 of 300 that do not fit the table.
        fields += ", " + I(1) + ", " + I(2) + ", " + I(5) + ", " + Reals(4, 0.25) + ", " + I(9);
        const std::string file = Write("lm.cce", Script({Rec(306, fields), kWave}));
        auto e = Plain();
        ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
        auto* lm = dynamic_cast<voktest::RecordingLightMap*>(e->GetHostController(CONTROLLER_LIGHT_MAP));
        ASSERT_NE(lm, nullptr);  // placed by its own binding
        // With 300 names 256 are kept, so the last one looked for is light255.tga. With the 300
        // x's in front, the last name is 310 characters long.
        EXPECT_EQ(lm->nameCount, c.kept);
        // The last frame kept arrives whole (the reader puts the effect
        // file's folder before a name with an extension).
        const std::string last = std::string(size_t(c.nameLength), 'x') + "light" + std::to_string(c.kept - 1) + ".tga";
        // The space at the end keeps frame 2 from also matching an entry for frame 25.
        const std::string head = "4 light name " + std::to_string(c.kept - 1) + " ";
        // The folder the reader adds sits between the index and the name, so an entry is matched
        // by its beginning and its end. The size is compared before the subtraction, which would
        // otherwise wrap around for an entry shorter than the name and make compare throw.
        int found = 0;
        for (const std::string& entry : factory.journal.entries)
            found += entry.rfind(head, 0) == 0 && entry.size() >= last.size() &&
                     entry.compare(entry.size() - last.size(), last.size(), last) == 0;
        EXPECT_EQ(found, 1);
        EXPECT_EQ(factory.journal.Count(c.env5), 1);
        EXPECT_EQ(factory.journal.Count("4 rest 1 2 1 0.25 0.25 9"), 1);
        EXPECT_NE(e->GetHostController(CONTROLLER_WAVE), nullptr);
    }
}

TEST_F(ScriptFixture, ShadowOnlyWhenNoneAndEffectRecordsOnlyWithEffectsOn) {
    // Record 313 has no fields, 307 and 308 have some, and the wave at the end shows whether
    // skipped records are still read past.
    const std::string file = Write("sh.cce", Script({Rec(313, ""), Rec(307, R(1) + ", " + I(4) + ", " + Reals(8, 0.5)),
                                                     Rec(308, I(1) + ", " + I(7)), kWave}));
    for (int setting : {0, 1}) {
        factory.journal.entries.clear();
        // The setting must be in place before the script is loaded, because it decides during the
        // load which records take effect.
        scene.SetEffectSetting(setting);
        auto e = Plain();
        ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
        ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
        EXPECT_EQ(Made("14"), 1);
        // One entry after two runs: a shadow that is already there is left as it is, unlike the
        // wave, which is set again on each run.
        EXPECT_EQ(factory.journal.Count("14 shadow mode 4"), 1);
        EXPECT_EQ(factory.journal.Count("14 shadow load"), 1);
        EXPECT_NE(e->GetHostController(CONTROLLER_SHADOW), nullptr);
        EXPECT_EQ(Made("10"), setting);
        EXPECT_EQ(Made("11"), setting);
        // Multiplying by the setting covers both passes: 0 entries with effects off, 2 with them
        // on, one for each run. The controller itself is made once.
        EXPECT_EQ(factory.journal.Count("11 rump 1 7"), 2 * setting);
        EXPECT_EQ(factory.journal.Count("2 wave 2 -0.5 4"), 2);
    }
}

TEST_F(ScriptFixture, ParticleRecordOnAnEntityWithParticlesIsReadAndDropped) {
    scene.CreateCamera(0, "c")->SetSpaceId(0);
    // The 2 announces two pairs of a text and a definition. Their different slot counts, 4 and 3,
    // show that each particle entity got its own definition in the right order.
    const std::string set =
        Rec(311, I(2) + ", " + P("NULL") + ", " + Definition(4) + ", " + P("") + ", " + Definition(3));
    const std::string file = Write("pt.cce", Script({set, kWave}));
    auto e = Plain();
    ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
    auto* pc = dynamic_cast<ParticleController*>(e->GetHostController(CONTROLLER_PARTICLE));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->GetParticleCount(), 2);
    ASSERT_NE(pc->GetParticleEntity(0), nullptr);
    EXPECT_EQ(pc->GetParticleEntity(0)->GetEmitter()->GetParticleCount(), 4);
    EXPECT_EQ(pc->GetParticleEntity(1)->GetEmitter()->GetParticleCount(), 3);
    EXPECT_EQ(pc->GetParticleEntity(0)->GetDisplayMode(), PARTICLE_DISPLAY_BILLBOARDS);
    EXPECT_TRUE(pc->GetParticleEntity(0)->IsActive());
    // Taken before the second run, so that particle entities made by mistake would show in the
    // space list.
    const size_t entities = scene.GetSpaceList(0).size();

    // Again: the record is read past, nothing new, and the wave after it is
    // read from its own id.
    factory.journal.entries.clear();
    // The load still succeeds although its first record has no effect, and the existing controller
    // keeps its two particles.
    ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
    EXPECT_EQ(Made("13"), 0);
    EXPECT_EQ(scene.GetSpaceList(0).size(), entities);
    EXPECT_EQ(factory.journal.Count("2 wave 2 -0.5 4"), 1);

    // Record 1 adds one particle entity per record to the same controller.
    const std::string one = Rec(1, P("null") + ", " + P("NULL") + ", " + I(0) + ", " + Reals(3, 0) + ", " + I(0) +
                                       ", " + I(0) + ", " + Definition(5));
    // Here the controller exists as well, but record 1 appends to it: the count goes from 2 to 3
    // and the new entity is at index 2.
    ASSERT_TRUE(LoadEffectScript(Write("one.cce", Script({one, kWave})), e.get(), &scene, true));
    EXPECT_EQ(pc->GetParticleCount(), 3);
    ASSERT_NE(pc->GetParticleEntity(2), nullptr);
    EXPECT_EQ(pc->GetParticleEntity(2)->GetEmitter()->GetParticleCount(), 5);

    // The controller goes with its entity and takes its particles along.
    ParticleEntity* first = pc->GetParticleEntity(0);
    // The pointer may still be read after this, because the particle entity is just marked as
    // deleted; FinalProcess frees it.
    e.reset();
    EXPECT_TRUE(first->IsDeleted());
    scene.FinalProcess();
}

TEST_F(ScriptFixture, FlashRecordFillsFramesAndLists) {
    // The values are chosen to show conversions: "1,2,30" has three pieces and "4,,5" two that
    // count, the reals 2.9, -1.9 and 6.6 are to lose their fractions, and the byte 7 stands for
    // true.
    std::string entry = I(3) + ", " + R(0.5) + ", " + P("NULL") + ", " + P("NULL") + ", " + P("1,2,30") + ", " +
                        P("4,,5") + ", " + Reals(4, 2.9) + ", " + B(1) + ", " + Reals(3, 0.25) + ", " + R(-1.9) + ", " +
                        R(0.75) + ", " + B(0) + ", " + Reals(3, 0.125) + ", " + B(7) + ", " + Reals(3, 6.6);
    // The 2 before the entries is their number. The same entry is used twice, so most counts below
    // are twice what one entry gives.
    const std::string file =
        Write("fl.cce", Script({Rec(316, I(5) + ", " + I(6) + ", " + I(1) + ", " + I(8) + ", " + R(0.1) + ", " + I(2) +
                                             ", " + entry + ", " + entry)}));
    auto e = Plain();
    ASSERT_TRUE(LoadEffectScript(file, e.get(), &scene, true));
    auto& j = factory.journal;
    EXPECT_EQ(j.Count("6 start 5"), 1);
    EXPECT_EQ(j.Count("6 header 6 8"), 1);
    EXPECT_EQ(j.Count("6 layers 1"), 1);
    // Three numbers from "1,2,30" in each of two entries make six.
    EXPECT_EQ(j.With("6 indexed 0").size(), 6u);
    EXPECT_EQ(j.Count("6 indexed 0 30"), 2);
    EXPECT_EQ(j.With("6 indexed 1").size(), 4u);  // the empty piece adds nothing
    // 2.9 is cut to 2 and not rounded to 3.
    EXPECT_EQ(j.Count("6 current 2 2"), 2);
    EXPECT_EQ(j.Count("6 int1 -1"), 2);  // truncated towards zero
    // The byte 7 arrives as 1: a value other than zero counts as set.
    EXPECT_EQ(j.Count("6 flag3 1"), 2);
    EXPECT_EQ(j.Count("6 int4 6"), 2);
    // The binding is made once for the record and not once for each entry.
    EXPECT_EQ(j.Count("6 bind " + file), 1);
}

// A frame is taken over only if it has as many parts as the entity's mesh and as many vertices in
// each of them. Frames that do not fit are logged and dropped while the rest of the record goes
// on.
TEST_F(ScriptFixture, VertexAnimationFramesMustMatchTheEntityMesh) {
    std::filesystem::create_directories(dir.path() + "/m");
    // The vertices lie in a row on the x axis and the one face uses the first three, so a part
    // needs at least three. The parts differ just in the number of vertices, which is what the
    // comparison looks at.
    auto part = [](const char* name, int vertices) {
        std::string v;
        for (int i = 0; i < vertices; ++i)
            v += std::string(i ? ", " : "") + "{\"pos\": [" + std::to_string(i) + ", 0, 0]}";
        return std::string("{\"name\": \"") + name + "\", \"flags\": 1, \"vertices\": [" + v +
               "], \"faces\": [[0, 1, 2]]}";
    };
    auto mesh = [&](const std::vector<std::string>& parts) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + parts[i];
        return "{\"form\": \"TMS_0001\", \"materials\": [{\"name\": \"m\"}], \"submeshes\": [" + s + "]}";
    };
    // The base has 3 and 4 vertices in two parts. "good" matches, "three" has one part too many,
    // and "short" has the right number of parts but 3 vertices instead of 4 in the second.
    ASSERT_TRUE(voktest::MakeMesh(dir.file("m/base.tms"), mesh({part("a", 3), part("b", 4)})));
    ASSERT_TRUE(voktest::MakeMesh(dir.file("m/good.tms"), mesh({part("a", 3), part("b", 4)})));
    ASSERT_TRUE(voktest::MakeMesh(dir.file("m/three.tms"), mesh({part("a", 3), part("b", 4), part("c", 3)})));
    ASSERT_TRUE(voktest::MakeMesh(dir.file("m/short.tms"), mesh({part("a", 3), part("b", 3)})));
    // The 4 is the number of frames, each a mesh name and a real. The names start with a backslash
    // and are found in m, not in the fx folder of the effect file. The last one does not exist.
    const std::string file = Write(
        "va.cce", Script({Rec(312, I(1) + ", " + R(2) + ", " + R(3) + ", " + I(4) + ", " + P("\\m\\good.tms") + ", " +
                                       R(0.5) + ", " + P("\\m\\three.tms") + ", " + R(1) + ", " + P("\\m\\short.tms") +
                                       ", " + R(1.5) + ", " + P("\\m\\none.tms") + ", " + R(2))}));
    voktest::TempDir logDir;
    voktest::LogCapture log(logDir);
    auto* base = static_cast<Mesh*>(resources.LoadMesh("m\\base.tms", 0));
    ASSERT_NE(base, nullptr);
    {
        // The entity lives in its own block, so that it and its controller are gone before the
        // check that the good frame was given back.
        Entity e(&scene, "m\\base.tms", base, 0, 0, 1, 1, true);
        ASSERT_TRUE(LoadEffectScript(file, &e, &scene, true));
        auto* va = dynamic_cast<voktest::RecordingVertexAnimation*>(e.GetHostController(CONTROLLER_VERTEX_ANIMATION));
        ASSERT_NE(va, nullptr);
        ASSERT_EQ(va->meshes.size(), 2u);  // its own mesh and the good frame
        EXPECT_EQ(va->meshes[0], base);
        // The index in the message is the frame's position in the record, from zero: good is 0,
        // three is 1 and short is 2.
        EXPECT_TRUE(log.contains("vertex number not match with first frame[1]"));
        EXPECT_TRUE(log.contains("vertex number not match with first frame[2]"));
        EXPECT_TRUE(log.contains("none.tms"));
        // The mismatched meshes went back at once.
        EXPECT_EQ(resources.GetMesh("m\\three.tms"), nullptr);
    }
    // The good frame was held by the controller and is unloaded together with it when the entity
    // is destroyed at the end of the block.
    EXPECT_EQ(resources.GetMesh("m\\good.tms"), nullptr);
}

// A part's name carries its parameters, split at the dots. For the stream parts the expected
// numbers fit a decimal point after the first digit, scaled by 100 in the entry words: "5" gives
// 500, "25" is 2.5 and gives 250, "050" is 0.50 and gives 50. A missing second number gives 0.
TEST_F(ScriptFixture, StreamWaveAndFlashPartsReadTheirNames) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    // For stream_static the numbers are hundredths and the second is negated: 10, 20, 30, 40 give
    // 0.1, -0.2 and 0.3. With three numbers the last value is 5 instead, and with two the first is
    // 5 as well. For flash the first frame is the material's own texture, and the others get their
    // index before the extension.
    struct Case {
        std::vector<std::string> parts;
        std::vector<std::string> entries;  // expected journal entries
        bool billboard;
    } cases[] = {
        {{"stream.5.25", "x"},
         {"3 create 1", "3 entry 0 part 0", "3 entry 0 word 3 500", "3 entry 0 word 4 250"},
         false},
        {{"stream.5.billboard"}, {"3 entry 0 word 3 500", "3 entry 0 word 4 0"}, true},
        {{"stream.050.5.7.8.250.9"}, {"3 entry 0 word 3 50", "3 entry 0 word 4 500", "3 set entry 7 8 2.5 9"}, false},
        {{"stream.1", "stream.2"}, {"3 create 2", "3 entry 0 word 3 100", "3 entry 1 word 3 200"}, false},
        {{"stream_static.10.20"}, {"2 wave 5 -0.2 5"}, false},
        {{"stream_static.10.20.30"}, {"2 wave 0.1 -0.2 5"}, false},
        {{"stream_static.10.20.30.40"}, {"2 wave 0.1 -0.2 0.3"}, false},
        {{"flash.3"}, {"6 frame fx\\a.tga", "6 frame fx\\a1.tga", "6 frame fx\\a2.tga"}, false},
        {{"flash.2.fire.12"}, {"6 frame fx\\a.tga", "6 frame fx\\a1.tga", "6 frame rate 12"}, true},
    };
    for (const Case& k : cases) {
        factory.journal.entries.clear();
        // Two stream parts in one mesh share one controller with two entries, which is why the
        // fourth case expects "3 create 2" and the entries 0 and 1.
        std::vector<voktest::PartRecipe> parts;
        for (const auto& name : k.parts) parts.push_back(Triangle(name, a, b, c));
        auto mesh = BuildMesh({"m"}, parts);
        // The texture name must be set before the special parts are built, since the names of the
        // flash frames are derived from it.
        mesh->GetMaterial(0)->m_textureNames = {"fx\\a.tga"};
        scene.SetWebMode(true);  // the frame textures are not there: listed
        Entity e(&scene, "parts", mesh.get(), 0, 0, 1, 1, true);
        e.BuildSpecialParts();
        for (const auto& entry : k.entries) EXPECT_EQ(factory.journal.Count(entry), 1) << k.parts[0] << ": " << entry;
        EXPECT_EQ(e.IsBillBoard(), k.billboard) << k.parts[0];
        // Switched back for the next case; the setting belongs to the scene, which all cases
        // share.
        scene.SetWebMode(false);
    }
}

TEST_F(ScriptFixture, SpecialPartsStayInBounds) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    auto mesh = BuildMesh({"m"}, {Triangle("stream.1", a, b, c)});
    // Two characters leave no room for an extension, so the frame number has to go to the end of
    // the name: ab1, ab2.
    mesh->GetMaterial(0)->m_textureNames = {"ab"};
    Entity e(&scene, "parts", mesh.get(), 0, 0, 1, 1, true);
    // A reused one-entry controller: entry 3 is not written.
    ASSERT_TRUE(ApplyStreamPart({"stream", "1"}, &e, 0));
    factory.journal.entries.clear();
    // The controller was made with one entry for part 0. The call for part 3 finds it, sees that
    // the index lies beyond it, and answers false without touching an entry.
    EXPECT_FALSE(ApplyStreamPart({"stream", "9"}, &e, 3));
    EXPECT_TRUE(factory.journal.With("3 entry").empty());
    // A name shorter than an extension, and a frame count far too large.
    ASSERT_TRUE(ApplyFlashPart({"flash", "3"}, &e));
    EXPECT_EQ(factory.journal.Count("6 frame ab1"), 1);
    EXPECT_EQ(factory.journal.Count("6 frame ab2"), 1);
    factory.journal.entries.clear();
    // The number does not fit an int. The call answers false but still lists frames up to the
    // limit: "ab" and ab1 to ab255, 256 in all. The frames of the call before are unloaded first,
    // as the controller is reused.
    EXPECT_FALSE(ApplyFlashPart({"flash", "99999999999"}, &e));
    EXPECT_EQ(factory.journal.Count("6 unload frames"), 1);
    EXPECT_EQ(factory.journal.With("6 frame ab").size(), 256u);
    // Defaults of the weapon parts; a second after-image is refused.
    EXPECT_TRUE(AddDefaultAfterImage(&e));
    EXPECT_FALSE(AddDefaultAfterImage(&e));
    EXPECT_EQ(factory.journal.Count("10 after image 1.2 6 0.8 1"), 1);
    // False does not mean the same for both parts. The second after-image leaves no entry, whereas
    // the second rump makes nothing new but sets its values again, hence two entries below.
    EXPECT_TRUE(AddDefaultRump(&e));
    EXPECT_FALSE(AddDefaultRump(&e));
    EXPECT_EQ(factory.journal.Count("11 rump 1 5"), 2);
}

namespace {

// Whether a live particle of p started at the point (emitted there).
bool EmittedAt(ParticleEntity* p, const Vector3& at) {
    // The comparison uses the point where a particle started and not where it is now, so movement
    // after the emission does not matter. Slots that are not alive are passed over.
    ParticleEmitter* emitter = p->GetEmitter();
    for (int i = 0; i < emitter->GetParticleCount(); ++i) {
        const Particle* q = emitter->GetParticle(i);
        if (q->alive && (q->origin - at).Length() < 1e-4f) return true;
    }
    return false;
}

// Compares all sixteen elements of the world matrices, so a difference in rotation shows as well
// as one in position. The tolerance allows for rounding along different chains of products.
bool SameWorld(TNode* a, TNode* b) {
    const Matrix4 &x = a->GetTransform(), &y = b->GetTransform();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::abs(x[r][c] - y[r][c]) > 1e-4f) return false;
    return true;
}

// The second text names the part to hang the particles on. The cases below show that "NULL" and a
// name the model lacks both lead to the entity itself.
std::string Entry(const std::string& part) {
    return Rec(1, P("null") + ", " + P(part) + ", " + I(0) + ", " + Reals(3, 0) + ", " + I(0) + ", " + I(0) + ", " +
                      Definition(6));
}

}  // namespace

// The particle entities hang below their entity or the part a record names,
// in its frame, and follow it frame by frame: where they are and where the
// particles they emit start.
TEST_F(ScriptFixture, ParticleEffectsFollowTheirEntityOrPartOverFrames) {
    // Emission and start ages are drawn at random: a fixed seed keeps this
    // test from depending on what the tests before it drew.
    vokplat::SeedRand(5);
    scene.CreateCamera(0, "c")->SetSpaceId(0);
    auto mesh = BuildMesh(
        {"m"}, {Triangle("body", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}), Triangle("hand", {0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    struct Case {
        const char* what;
        std::string record;
        const char* parent;  // the part it hangs below; null for the entity
    };
    const Case cases[] = {
        {"a list of effects",
         Rec(311, I(2) + ", " + P("NULL") + ", " + Definition(6) + ", " + P("") + ", " + Definition(6)), nullptr},
        {"one effect on a named part", Entry("hand"), "hand"},
        {"one effect naming no part", Entry("NULL"), nullptr},
        {"one effect on a part the model lacks", Entry("tail"), nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The owner is moved and turned before the script is loaded. At the origin without
        // rotation, particles placed in the wrong frame would look right.
        auto e = std::make_unique<Entity>(&scene, "owner", mesh.get(), 0, 0, 1, 1, false);
        e->Translate(2, 0, 3);
        e->Rotate(Vector3(0, 1, 0), 0.5f);
        e->AxisTranslate(Vector3(0, 0.5f, 0));
        SubEntity* hand = e->FindSubEntity("hand");
        ASSERT_NE(hand, nullptr);
        hand->AxisTranslate(Vector3(0, 2, 1));  // the last part: reaches no sibling
        ASSERT_TRUE(LoadEffectScript(Write("follow" + std::to_string(n++) + ".cce", Script({c.record})), e.get(),
                                     &scene, true));
        auto* pc = dynamic_cast<ParticleController*>(e->GetHostController(CONTROLLER_PARTICLE));
        ASSERT_NE(pc, nullptr);
        ASSERT_GE(pc->GetParticleCount(), 1);
        // The cast on one branch is needed: SubEntity* and Entity* have no common type of their
        // own, but both convert to TNode*.
        TNode* frame = c.parent ? static_cast<TNode*>(hand) : e.get();
        for (int i = 0; i < pc->GetParticleCount(); ++i) {
            ParticleEntity* p = pc->GetParticleEntity(i);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetParent(), frame);
            const auto& space = scene.GetSpaceList(0);
            EXPECT_EQ(std::find(space.begin(), space.end(), p), space.end()) << "its parent holds it";
            EXPECT_TRUE(SameWorld(p, frame));
        }
        // The owner moves and turns in each step, so a position left over from the step before
        // would fail the comparison.
        for (int step = 1; step <= 3; ++step) {
            e->Translate(2.0f + step, 0.25f * step, 3.0f - step);
            e->Rotate(Vector3(0, 1, 0), 0.25f);
            for (int i = 0; i < pc->GetParticleCount(); ++i) {
                ParticleEntity* p = pc->GetParticleEntity(i);
                // The particle entity is updated by hand after its owner has moved. The 0.5 lets
                // it emit, and the new particles must start at the frame's present position, for
                // "hand" the part's and not the entity's.
                p->PreUpdate(0.5f);
                EXPECT_TRUE(SameWorld(p, frame)) << "step " << step;
                EXPECT_TRUE(EmittedAt(p, frame->GetTransform().getTrans())) << "step " << step;
            }
        }
    }
    // The owners were destroyed at the end of each case and their particle entities marked; this
    // frees them while the shared mesh still exists.
    scene.FinalProcess();
}

TEST_F(ScriptFixture, AListOfThirtyEffectsMakesTwentyFive) {
    scene.CreateCamera(0, "c")->SetSpaceId(0);
    std::string fields = I(30);
    // All 30 definitions are in the file, so the five beyond the limit of 25 must be read and
    // dropped for the wave behind them to be found.
    for (int i = 0; i < 30; ++i) fields += ", " + P("NULL") + ", " + Definition(1);
    auto e = Plain();
    ASSERT_TRUE(LoadEffectScript(Write("thirty.cce", Script({Rec(311, fields), kWave})), e.get(), &scene, true));
    auto* pc = dynamic_cast<ParticleController*>(e->GetHostController(CONTROLLER_PARTICLE));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->GetParticleCount(), 25);
    for (int i = 0; i < 25; ++i) EXPECT_NE(pc->GetParticleEntity(i), nullptr) << i;
    EXPECT_EQ(factory.journal.Count("2 wave 2 -0.5 4"), 1) << "the record was read to its end";
    // A further record 1 finds the controller full.
    ASSERT_TRUE(LoadEffectScript(Write("more.cce", Script({Entry("NULL"), kWave})), e.get(), &scene, true));
    // The record is read past and not refused: the load succeeds and the count stays at 25.
    EXPECT_EQ(pc->GetParticleCount(), 25);
    e.reset();
    // An entity of a space the scene keeps no list for: no particle entity
    // is made, the slots stay empty and the count is still the record's.
    auto lost = std::make_unique<Entity>(&scene, "lost", nullptr, 11, 0, 1, 1, true);
    ASSERT_TRUE(LoadEffectScript(Write("lost.cce", Script({Rec(311, fields)})), lost.get(), &scene, true));
    auto* empty = dynamic_cast<ParticleController*>(lost->GetHostController(CONTROLLER_PARTICLE));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetParticleCount(), 25);
    // The count can be larger than the number of particle entities, so code that walks the slots
    // has to expect null in them.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(empty->GetParticleEntity(i), nullptr) << i;
    lost.reset();
    scene.FinalProcess();
}

// A particle entity hanging on its entity goes with whichever goes first:
// the entity (removed through the scene) or the controller.
TEST_F(ScriptFixture, ParticleEntitiesGoWithTheEntityOrWithTheController) {
    scene.CreateCamera(0, "c")->SetSpaceId(0);
    const std::string file = Write(
        "pair.cce",
        Script({Rec(311, I(2) + ", " + P("NULL") + ", " + Definition(3) + ", " + P("NULL") + ", " + Definition(3))}));
    // Both orders of destruction are tried, because the particle entities are tied to the entity
    // as their parent and to the controller that lists them. They must be deleted once, whichever
    // goes first.
    for (bool ownerFirst : {true, false}) {
        SCOPED_TRACE(ownerFirst ? "the entity first" : "the controller first");
        Entity* e = scene.CreateEntity("owner", 0, 1, 0);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(LoadEffectScript(file, e, &scene, true));
        auto* pc = dynamic_cast<ParticleController*>(e->GetHostController(CONTROLLER_PARTICLE));
        ASSERT_NE(pc, nullptr);
        // These references become empty when their entity is deleted, so they can be asked after
        // FinalProcess, when plain pointers would dangle.
        EntityRef<ParticleEntity> a(pc->GetParticleEntity(0)), b(pc->GetParticleEntity(1));
        ASSERT_TRUE(a && b);
        EntityRef<> owner(e);
        if (ownerFirst) {
            scene.RemoveEntity(e);
            // The particle entities are marked along with their parent at once, but they exist
            // until FinalProcess, so Get still answers them here.
            EXPECT_TRUE(a.Get()->IsDeleted());
        } else {
            // This just flags the controller; the host drops it in its next PreUpdate. The
            // particle entities are then taken off the entity, so that it keeps no pointers to
            // children about to be deleted.
            pc->SetRemove(true);
            e->PreUpdate(0.0f);  // the host lets go of it
            EXPECT_EQ(e->GetHostController(CONTROLLER_PARTICLE), nullptr);
            EXPECT_NE(a.Get()->GetParent(), e);
            EXPECT_NE(b.Get()->GetParent(), e);
        }
        scene.FinalProcess();
        EXPECT_FALSE(a) << "deleted";
        EXPECT_FALSE(b) << "deleted";
        // The owner is gone in the first pass, whereas in the second it outlives its controller.
        EXPECT_EQ(bool(owner), !ownerFirst);
        if (Entity* left = owner.Get()) {
            // Moving the entity passes the change on to its children, so a particle entity still
            // attached after its deletion would be touched here.
            left->Translate(1, 2, 3);  // nothing below it any more
            scene.RemoveEntity(left);
            scene.FinalProcess();
        }
    }
}
