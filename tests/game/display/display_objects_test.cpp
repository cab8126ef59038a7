// Display objects of instances: resource kinds, the colour and keyword
// parsers, finding and making objects by (instance, key), removing them in
// every order the scene can, and the pools' records.
#include <gtest/gtest.h>

#include "engine/scene/EffEntity.h"
#include "engine/scene/SoundObject.h"
#include "tests/game/display/ObjectFixture.h"

using namespace VokD3D;
using voktest::Definition;

namespace {

// Checks the life of display records: how a definition decides the kind of engine object, how a
// record is found or made, and how it empties or disappears. The first three tests need no running
// scene; the others call the fixture's Start() first, then ask for a record by entity number or by
// an instance and a slot key. Records made by number are counted in OwnList(), those made for an
// instance in its displayObjects list. Removal has two stages: the scene queues entities and
// effects, and the next Render() works off the queue, so several tests look at the lists both
// before and after it.
class DisplayObjects : public voktest::ObjectFixture {};

// The table shows how the two names combine. A picture or sound in the first name decides the kind
// when the second is empty, but a picture beside a mesh gives ECT_NONE. With a folder or nothing
// in the first name, the second name's extension decides. Upper case counts the same. On a server
// the terrain and entity rows keep their kind and the rest become ECT_NONE.
TEST(DisplayResourceKinds, TheFileNamesDecideTheKind) {
    const struct {
        const char* file1;
        const char* file2;
        int client, server;
    } cases[] = {
        {"ui\\back.bmp", "", ECT_PANEL, ECT_NONE},
        {"ui\\back.bmp", "models\\box.msh", ECT_NONE, ECT_NONE},
        {"BGM.MP3", "", ECT_SOUND, ECT_NONE},
        {"a\\hit.wav", "", ECT_SOUND, ECT_NONE},
        {"fx\\", "x.cce", ECT_EFFECT, ECT_NONE},
        {"fx\\", "x.ter", ECT_TERRAIN, ECT_TERRAIN},
        {"fx\\", "x.wav", ECT_SOUND3D, ECT_NONE},
        {"fx\\", "x.msh", ECT_ENTITY, ECT_ENTITY},
        {"", "x.CMP", ECT_TERRAIN, ECT_TERRAIN},
        {"", "x.oce", ECT_EFFECT, ECT_NONE},
        {"", "x.ctl", ECT_EFFECT, ECT_NONE},
        {"", "", ECT_ENTITY, ECT_ENTITY},
    };
    CD3DScense display;
    for (const auto& c : cases) {
        const SEntity e = Definition(0, c.file1, c.file2);
        // The same display is switched between the two modes for each row, so the kind has to
        // follow m_eNetType at the time of the call and cannot be remembered from an earlier one.
        display.m_eNetType = static_cast<ENetType>(0);
        EXPECT_EQ(display.GetResourceType(&e), c.client) << c.file1 << " + " << c.file2;
        display.m_eNetType = static_cast<ENetType>(1);
        EXPECT_EQ(display.GetResourceType(&e), c.server) << c.file1 << " + " << c.file2 << " on a server";
    }
    // A name that fills its field without a terminator is read within it.
    SEntity full = Definition(0, "", "");
    // The filled field has neither a dot nor a backslash, so the answer is the same as for two
    // empty names, ECT_ENTITY.
    std::memset(full.file2, 'a', sizeof full.file2);
    EXPECT_EQ(display.GetResourceType(&full), ECT_ENTITY);
    EXPECT_EQ(display.GetResourceType(nullptr), ECT_NONE);
}

TEST(DisplayParsers, ColourTextsAndObjectKindKeywords) {
    // The text is red, green, blue in hex, while the value holds red in its lowest byte: "FF8000"
    // gives FF in the first byte, 80 in the second, 00 in the third, hence 0x000080FF. Of eight
    // digits the first six count, so "12345678" gives 0x00563412. Short, empty, null or non-hex
    // text gives 0xFFFFFFFF, which differs from the parsed colours here by its top byte.
    const struct {
        const char* text;
        uint32_t colour;
    } colours[] = {{"FF8000", 0x000080FFu}, {"ff8000", 0x000080FFu}, {"0000fF", 0x00FF0000u}, {"FF80", 0xFFFFFFFFu},
                   {"", 0xFFFFFFFFu},       {nullptr, 0xFFFFFFFFu},  {"GG0000", 0xFFFFFFFFu}, {"12345678", 0x00563412u}};
    for (const auto& c : colours)
        EXPECT_EQ(CD3DScense::GetColorFromStr(c.text), c.colour) << (c.text ? c.text : "(null)");
    // Two runs of keys share their values: 96 to 103 give key - 96, so 0 to 7, and 104 to 108 give
    // key - 104, so 0 to 4. The keys just outside, 95 and 109, give 0xFFFFFFFF.
    const struct {
        int32_t key;
        uint32_t value;
    } keys[] = {{96, 0}, {104, 0}, {97, 1},  {105, 1}, {98, 2},  {106, 2},          {99, 3},
                {107, 3}, {100, 4}, {108, 4}, {101, 5}, {102, 6}, {103, 7}, {95, 0xFFFFFFFFu}, {109, 0xFFFFFFFFu}};
    for (const auto& k : keys)
        EXPECT_EQ(CD3DScense::KeyToClayConst(static_cast<EKeyStr>(k.key)), k.value) << k.key;
}

TEST(DisplayPools, RecordsStartCleanAndTheCombinationRecordCopiesSixteenNames) {
    CD3DScense display;
    EXPECT_STREQ(display.CombinationPool().Name(), "组合模型内存池");
    EXPECT_STREQ(display.TexturePool().Name(), "更换贴图内存池");
    SMdyTextureData* t = display.TexturePool().Alloc();
    ASSERT_NE(t, nullptr);
    // These fields are dirtied first so that the defaults checked below must come from Clear() and
    // not from the state in which the pool handed the record out.
    t->fValue[0] = 7;
    t->ndIndex = 9;
    t->szComponent[0] = 'x';
    t->Clear();
    EXPECT_EQ(t->fValue[0], 0.0f);
    EXPECT_EQ(t->fValue[3], 1.0f);
    EXPECT_EQ(t->fValue[4], 1.0f);
    EXPECT_EQ(t->ndIndex, 1u);
    EXPECT_EQ(t->szComponent[0], '\0');
    display.TexturePool().Free(t);
    SCombinationData* c = display.CombinationPool().Alloc();
    ASSERT_NE(c, nullptr);
    c->Clear();
    // The division counts the array's entries, not its bytes. Sixteen is also the most definitions
    // AutoCreateEntityInstance accepts in the last test, where seventeen are refused.
    EXPECT_EQ(sizeof c->szComponent / sizeof c->szComponent[0], 16u);
    EXPECT_EQ(c->nPartNum, 0);
    display.CombinationPool().Free(c);
}

TEST_F(DisplayObjects, OwnObjectsAreFoundByEntityNumberAndMadeOnce) {
    CD3DScense& d = Start();
    SEntityInstance* model = Own(voktest::kModel);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nType, ECT_ENTITY);
    EXPECT_EQ(model->nLoadState, kLoadMade);
    EXPECT_EQ(model->nSpace, 0);
    EXPECT_EQ(model->psInstance, nullptr);
    EXPECT_EQ(model->ndAttrKey, uint32_t(voktest::kModel));
    Entity* e = model->pcEntity.Get();
    ASSERT_NE(e, nullptr);
    // The link runs both ways: the record refers to the entity, and the entity's user data names
    // the record. The removal tests below rely on this way back from an engine object to its
    // record.
    EXPECT_EQ(e->GetUserData(), model) << "the engine object points back";
    EXPECT_EQ(d.CreationCount(), 1u);
    EXPECT_EQ(Own(voktest::kModel), model) << "the same record again";
    EXPECT_EQ(d.CreationCount(), 1u) << "and no second engine object";
    EXPECT_EQ(scene()->GetSpaceList(0).size(), 1u);
    EXPECT_EQ(d.OwnList().count, 1u);

    // Numbers that name nothing make nothing.
    for (uint32_t n : {0u, uint32_t(voktest::kEntityCount), 9999u, 10001u, 70000u}) {
        // The address 0x1 is a marker that is compared and never dereferenced. It shows that a
        // failed lookup returns false without writing to the result, which a null start value
        // could not prove. The numbers include 0, the first one past the entity table, and the
        // neighbours of the scene base 10000.
        SEntityInstance* r = reinterpret_cast<SEntityInstance*>(0x1);
        EXPECT_FALSE(d.GetEntityInstance(r, nullptr, n)) << n;
        EXPECT_EQ(r, reinterpret_cast<SEntityInstance*>(0x1)) << "result untouched for " << n;
    }
    // The scene base names the first scene definition.
    SEntityInstance* sceneObject = Own(10000);
    ASSERT_NE(sceneObject, nullptr);
    EXPECT_EQ(sceneObject->psEntity, &sceneEntities[0]);
    EXPECT_EQ(d.OwnList().count, 2u);
    // A creation that fails leaves no record behind.
    EXPECT_EQ(Own(voktest::kMissing), nullptr);
    // The count is still the model and the scene object; the failed request added no third record.
    EXPECT_EQ(d.OwnList().count, 2u);
}

TEST_F(DisplayObjects, AnInstanceKeyNamesAnObjectOnlyThroughADisplaySlot) {
    CD3DScense& d = Start();
    // A key is the index of a slot. To name an object the slot must be of type EDT_DISPLAY and
    // hold a number other than 0, so of these four slots just 0 and 3 qualify.
    auto inst = Instance(4, {EDT_DISPLAY, EDT_INT, EDT_DISPLAY, EDT_DISPLAY});
    inst->Slot(0)->ndData = voktest::kModel;
    inst->Slot(1)->ndData = voktest::kModel;  // an int slot holding the same number
    inst->Slot(2)->ndData = 0;                // value 0: nothing
    inst->Slot(3)->ndData = voktest::kSound;
    SEntityInstance* r = nullptr;
    EXPECT_TRUE(d.GetEntityInstance(r, inst.get(), 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->psInstance, inst.get());
    EXPECT_EQ(r->ndAttrKey, 0u);
    SEntityInstance* again = nullptr;
    EXPECT_TRUE(d.GetEntityInstance(again, inst.get(), 0));
    EXPECT_EQ(again, r);
    // Each key fails for its own reason: 1 is an int slot although its number names a model, 2
    // holds 0, 4 is one past the last slot, and 5000 is far outside.
    for (uint32_t key : {1u, 2u, 4u, 5000u}) {
        SEntityInstance* none = nullptr;
        EXPECT_FALSE(d.GetEntityInstance(none, inst.get(), key)) << key;
    }
    EXPECT_TRUE(d.GetEntityInstance(r, inst.get(), 3));
    // Two records for keys 0 and 3; the failed lookups added none. Records of an instance stay out
    // of the display's own list, which is why that count remains 0.
    EXPECT_EQ(inst->displayObjects.count, 2u);
    EXPECT_EQ(d.OwnList().count, 0u);
    EXPECT_TRUE(d.AutoDestroyEntityInstance(inst.get(), 0));
    EXPECT_FALSE(d.AutoDestroyEntityInstance(inst.get(), 0)) << "a key no record has";
    EXPECT_TRUE(d.AutoDestroyEntityInstance(inst.get(), 3));
    EXPECT_EQ(inst->displayObjects.count, 0u);
    EXPECT_EQ(inst->displayObjects.head, nullptr);
}

TEST_F(DisplayObjects, EachKindMakesItsEngineObject) {
    CD3DScense& d = Start();
    SEntityInstance* sound = Own(voktest::kSound);
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(sound->pcSoundObject.Get(), nullptr);
    SEntityInstance* effect = Own(voktest::kEffect);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->pcEffEntity.Get(), nullptr);
    EXPECT_EQ(effect->pcEffEntity.Get()->GetUserData(), effect);
    SEntityInstance* panel = Own(voktest::kPanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(panel->pcEntity.Get(), nullptr);
    // Terrain names are built from the creation count at the moment of making, so it is read
    // before the first of the two. If it were 3, the clay terrain would be "Terrain3" and the next
    // one "Terrain4".
    const uint32_t before = d.CreationCount();
    SEntityInstance* clay = Own(voktest::kClay);
    ASSERT_NE(clay, nullptr);
    ASSERT_NE(clay->pcClayTerrain.Get(), nullptr);
    EXPECT_EQ(clay->pcTerrain.Get(), nullptr);
    EXPECT_EQ(clay->pcClayTerrain.Get()->GetName(), "Terrain" + std::to_string(before));
    SEntityInstance* ter = Own(voktest::kTerrain);
    ASSERT_NE(ter, nullptr);
    ASSERT_NE(ter->pcTerrain.Get(), nullptr);
    EXPECT_EQ(ter->pcTerrain.Get()->GetName(), "Terrain" + std::to_string(before + 1));
}

TEST_F(DisplayObjects, APanelTakesWholeNumbersAndASizelessRectangleIsNotApplied) {
    // The fractions tell truncation from rounding: 10.7 has to become 10 and 100.9 has to become
    // 100, where rounding would give 11 and 101. The height of 0 is what makes the rectangle
    // sizeless.
    entities[voktest::kPanel].offset[0] = 10.7f;
    entities[voktest::kPanel].offset[1] = 20.2f;
    entities[voktest::kPanel].panelWidth = 100.9f;
    entities[voktest::kPanel].panelHeight = 0.0f;
    Start();
    SEntityInstance* panel = Own(voktest::kPanel);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->pcEntity.Get(), nullptr);
    const int32_t* asked = panel->pcEntity.Get()->m_requestedSrcRect;
    EXPECT_EQ(asked[0], 0) << "no ChangeRect: the panel shows its whole image";
    EXPECT_EQ(asked[1], 0);
    // The whole numbers are written back into the definition itself, so anything that reads this
    // entry later sees 10, 20 and 100 too.
    const SEntity& e = entities[voktest::kPanel];
    EXPECT_EQ(e.offset[0], 10.0f);
    EXPECT_EQ(e.offset[1], 20.0f);
    EXPECT_EQ(e.panelWidth, 100.0f);
    EXPECT_EQ(e.panelHeight, 0.0f);
}

TEST_F(DisplayObjects, AFailedDefaultAnimationLeavesNothingBehind) {
    CD3DScense& d = Start();
    EXPECT_EQ(Own(voktest::kAnimated), nullptr);
    EXPECT_EQ(d.OwnList().count, 0u);
    // A removed entity can wait in the deletion queue, so the space list is inspected after the
    // queue has been worked off.
    scene()->FinalProcess();
    EXPECT_TRUE(scene()->GetSpaceList(0).empty()) << "the entity made before the failure is gone too";
}

TEST_F(DisplayObjects, DestroyRemovesEveryEngineObjectOfTheRecord) {
    CD3DScense& d = Start();
    SEntityInstance* r = Own(voktest::kModel);
    ASSERT_NE(r, nullptr);
    // The raw pointer is kept because the record's reference is empty after the destroy. It can
    // still be read below since the entity is then queued, and it is not used again after
    // Render().
    Entity* model = r->pcEntity.Get();
    // An effect and a sound beside the entity, pointing back at the record.
    EffEntity* effect = scene()->CreateEffEntity("fx", 0, 7, 0);
    SoundObject* sound = scene()->CreateSoundObject("s", "sound\\hit.wav", false, 0);
    ASSERT_TRUE(effect && sound);
    r->pcEffEntity = EntityRef<EffEntity>(effect);
    r->pcSoundObject = SoundObjectRef(sound);
    // Gives the effect its way back to the record. Without this the later check for null user data
    // would pass on an effect that never had any.
    d.SetEntityIns(effect, r);
    EXPECT_TRUE(d.DestroyEntityInstance(r));
    EXPECT_EQ(model->GetUserData(), nullptr);
    EXPECT_EQ(effect->GetUserData(), nullptr);
    EXPECT_TRUE(scene()->GetSoundObjects().empty()) << "the sound goes at once";
    EXPECT_EQ(scene()->GetDeletionQueue().size(), 2u) << "entity and effect are queued";
    EXPECT_FALSE(r->HoldsAny());
    EXPECT_FALSE(d.DestroyEntityInstance(r)) << "nothing left to remove";
    EXPECT_FALSE(d.DestroyEntityInstance(nullptr));
    d.Render();
    EXPECT_TRUE(scene()->GetDeletionQueue().empty());
    EXPECT_EQ(d.OwnList().count, 1u) << "an own record stays until its owner deletes it";
}

TEST_F(DisplayObjects, ASoundIsRemovedAtOnceAndLeavesTheNextFrameNothing) {
    CD3DScense& d = Start();
    auto inst = Instance(1, {EDT_DISPLAY});
    inst->Slot(0)->ndData = voktest::kSound;
    SEntityInstance* r = nullptr;
    ASSERT_TRUE(d.GetEntityInstance(r, inst.get(), 0));
    EXPECT_TRUE(d.DestroyEntityInstance(r));
    EXPECT_TRUE(scene()->GetSoundObjects().empty());
    EXPECT_TRUE(scene()->GetDeletionQueue().empty());
    // With nothing queued, this pass must not take the emptied record for one whose entity has
    // just been removed; the count below stays 1.
    d.ProcessDeletion();
    EXPECT_EQ(inst->displayObjects.count, 1u) << "the record stays with its owner";
    EXPECT_TRUE(d.AutoDestroyEntityInstance(inst.get(), 0));
}

TEST_F(DisplayObjects, AnEntityTheSceneRemovesLeavesItsOwnersListAtTheNextFrame) {
    CD3DScense& d = Start();
    auto inst = Instance(2, {EDT_DISPLAY, EDT_DISPLAY});
    inst->Slot(0)->ndData = voktest::kModel;
    inst->Slot(1)->ndData = voktest::kModel;
    SEntityInstance* a = nullptr;
    SEntityInstance* b = nullptr;
    ASSERT_TRUE(d.GetEntityInstance(a, inst.get(), 0));
    ASSERT_TRUE(d.GetEntityInstance(b, inst.get(), 1));
    // The record's sound goes with it.
    SoundObject* sound = scene()->CreateSoundObject("s", "sound\\hit.wav", false, 0);
    a->pcSoundObject = SoundObjectRef(sound);
    // The scene removes the entity without going through the display. The record therefore stays
    // listed until Render() handles the queue, finds the record through the entity and takes it
    // off its owner's list. Record b, made from the same definition, shows that no other record is
    // touched.
    scene()->RemoveEntity(a->pcEntity.Get());
    EXPECT_EQ(inst->displayObjects.count, 2u);
    d.Render();
    EXPECT_EQ(inst->displayObjects.count, 1u);
    EXPECT_EQ(ListHead(inst->displayObjects), b);
    EXPECT_TRUE(scene()->GetSoundObjects().empty());
    // An own record whose entity the scene removed stays, holding nothing.
    SEntityInstance* own = Own(voktest::kModel);
    ASSERT_NE(own, nullptr);
    // The same removal ends differently for a record of the display's own list: it is emptied but
    // kept, so the count stays 1.
    scene()->RemoveEntity(own->pcEntity.Get());
    d.Render();
    EXPECT_EQ(d.OwnList().count, 1u);
    EXPECT_EQ(own->pcEntity.Get(), nullptr);
    EXPECT_TRUE(d.AutoDestroyEntityInstance(inst.get(), 1));
}

TEST_F(DisplayObjects, ARecordWhoseEntityAndEffectTheSceneBothRemovesIsDeletedOnce) {
    CD3DScense& d = Start();
    auto inst = Instance(1, {EDT_DISPLAY});
    inst->Slot(0)->ndData = voktest::kModel;
    SEntityInstance* r = nullptr;
    ASSERT_TRUE(d.GetEntityInstance(r, inst.get(), 0));
    EffEntity* effect = scene()->CreateEffEntity("fx", 0, 7, 0);
    ASSERT_NE(effect, nullptr);
    r->pcEffEntity = EntityRef<EffEntity>(effect);
    // Now two queued objects name the same record. Handling the first deletes it, so the second
    // must no longer lead to it. After Render() the test looks at the list and not at r, which is
    // gone.
    d.SetEntityIns(effect, r);
    scene()->RemoveEntity(effect);
    scene()->RemoveEntity(r->pcEntity.Get());
    d.Render();
    EXPECT_EQ(inst->displayObjects.count, 0u);
    EXPECT_TRUE(scene()->GetDeletionQueue().empty());
}

TEST_F(DisplayObjects, TerrainsAreRemovedOnlyByTheirOwnRecordAndSeenGoneWhenReplaced) {
    CD3DScense& d = Start();
    SEntityInstance* ter = Own(voktest::kTerrain);
    SEntityInstance* clay = Own(voktest::kClay);
    ASSERT_TRUE(ter && clay);
    EXPECT_TRUE(d.DestroyEntityInstance(ter));
    EXPECT_EQ(scene()->GetTerrain(), nullptr);
    EXPECT_NE(scene()->GetClayTerrain(), nullptr) << "another record's terrain stays";
    EXPECT_EQ(clay->pcClayTerrain.Get(), scene()->GetClayTerrain());
    // The next terrain replaces the scene's: the old record sees it gone.
    ter = Own(voktest::kTerrain);
    ASSERT_NE(ter, nullptr);
    // This terrain belongs to no record and takes the place of the one ter referred to. The
    // reference in ter turns null, so destroying ter answers false and cannot take the newcomer
    // away by mistake.
    ITerrain* replaced = d.CreateTerrain("T", "terrain\\b.ter", 0);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(ter->pcTerrain.Get(), nullptr);
    EXPECT_FALSE(d.DestroyEntityInstance(ter));
    EXPECT_EQ(scene()->GetTerrain(), replaced) << "the replacing terrain is not the record's";
    // Only terrain records go with terrainOnly.
    ASSERT_NE(Own(voktest::kModel), nullptr);
    EXPECT_TRUE(d.AutoDestroyEntityNoneInstance(true));
    // Of three records the clay one is deleted with its terrain. The record in ter counts as no
    // terrain record here because its reference is already null.
    EXPECT_EQ(d.OwnList().count, 2u) << "the model and the terrain record that holds nothing stay";
    EXPECT_EQ(scene()->GetClayTerrain(), nullptr);
    EXPECT_TRUE(d.AutoDestroyEntityNoneInstance(false));
    EXPECT_EQ(d.OwnList().count, 0u);
}

TEST_F(DisplayObjects, ASceneResetLeavesRecordsHoldingNothing) {
    CD3DScense& d = Start();
    SEntityInstance* model = Own(voktest::kModel);
    SEntityInstance* sound = Own(voktest::kSound);
    SEntityInstance* ter = Own(voktest::kTerrain);
    ASSERT_TRUE(model && sound && ter);
    // The reset empties the scene while the records live on in the own list. Their references must
    // read as null afterwards, so a destroy finds nothing and the count below is still 3.
    d.Reset();
    for (SEntityInstance* r : {model, sound, ter}) {
        EXPECT_FALSE(r->HoldsAny());
        EXPECT_FALSE(d.DestroyEntityInstance(r));
    }
    d.Render();
    EXPECT_EQ(d.OwnList().count, 3u);
    // A record made after the reset is made anew.
    EXPECT_NE(Own(voktest::kSound3D), nullptr);
}

TEST_F(DisplayObjects, AutoCreateTakesUpToSixteenDefinitionsAndRefusesFolders) {
    CD3DScense& d = Start();
    auto inst = Instance(2);
    // Definitions that are folders alone give nothing to make, so the call is refused. Further
    // down a model followed by a folder succeeds, with one record whose nPartNum counts both
    // numbers.
    uint32_t folders[2] = {voktest::kFolders, voktest::kFolders};
    EXPECT_FALSE(d.AutoCreateEntityInstance(inst.get(), 0, 2, folders, nullptr));
    uint32_t numbers[17] = {};
    for (uint32_t& n : numbers) n = voktest::kModel;
    EXPECT_FALSE(d.AutoCreateEntityInstance(inst.get(), 0, 17, numbers, nullptr));
    EXPECT_FALSE(d.AutoCreateEntityInstance(nullptr, 0, 1, numbers, nullptr));
    uint32_t past[1] = {voktest::kEntityCount};
    EXPECT_FALSE(d.AutoCreateEntityInstance(inst.get(), 0, 1, past, nullptr));
    char body[] = "body";
    char* values[2] = {body, body};
    uint32_t two[2] = {voktest::kModel, voktest::kFolders};
    // The second argument is the key of the new record; the destroy at the end must name the same
    // 1.
    EXPECT_TRUE(d.AutoCreateEntityInstance(inst.get(), 1, 2, two, values));
    EXPECT_EQ(inst->displayObjects.count, 1u);
    SEntityInstance* r = ListHead(inst->displayObjects);
    EXPECT_EQ(r->nPartNum, 2);
    EXPECT_EQ(r->nType, ECT_ENTITY);
    EXPECT_TRUE(d.AutoDestroyEntityInstance(inst.get(), 1));
}

}  // namespace
