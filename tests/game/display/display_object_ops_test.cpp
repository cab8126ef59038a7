// Operations on one display object: moves in orthographic and perspective
// views, pending objects, sounds moved and played through them, scaling,
// aiming, attaching, lights, media, texts, values; and the textures, parts
// and resource lists of a display object's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "engine/controllers/ControllerKinds.h"
#include "engine/controllers/IController.h"
#include "engine/scene/SceneSeams.h"
#include "engine/foundation/assets/CoreSound.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/SoundObject.h"
#include "tests/game/display/ObjectFixture.h"

using namespace VokD3D;

namespace {

// The fixture adds nothing of its own to ObjectFixture. The tests change definitions such as
// entities or fontCount before Start, then call Start for a display and Own for an object by its
// definition number. They act through the display and read the result from the entity, the sound
// object or the controller journal, because a return value alone often does not tell what
// happened.
class ObjectOps : public voktest::ObjectFixture {};

TEST_F(ObjectOps, APendingObjectOnlyRecordsItsOperations) {
    CD3DScense& d = Start();
    SEntityInstance pending, other;
    pending.nLoadState = kLoadQueued;
    auto request = std::make_unique<SCreateEntityAction>();
    // The instance gets only a bare pointer. The request stays owned by the test's unique_ptr, so
    // it can be read after each call.
    pending.psCreateAction = request.get();
    // True here means recorded, not moved: there is no entity yet, and the values wait in the
    // request until one can take them.
    EXPECT_TRUE(d.Translate(&pending, 1, 2, 3, "hand", 2));
    EXPECT_TRUE(request->bTranslate);
    EXPECT_EQ(request->translate[2], 3.0f);
    EXPECT_EQ(request->nTranslateMode, 2);
    EXPECT_STREQ(request->szPartName, "hand");
    EXPECT_TRUE(d.Rotate(&pending, 10, 20, 30, ""));
    EXPECT_STREQ(request->szPartName, "hand") << "an empty part name keeps the last";
    EXPECT_EQ(request->rotate[1], 20.0f);
    EXPECT_TRUE(d.Scale(&pending, 2, 2, 2, nullptr));
    // Translate stored mode 2 above. It is 0 after a Rotate and a Scale, so the mode does not
    // survive these later operations, unlike the part name.
    EXPECT_EQ(request->nTranslateMode, 0);
    // The flags add up: one request carries a move, a turn and a scaling side by side.
    EXPECT_TRUE(request->bScale && request->bRotate);
    EXPECT_TRUE(d.AddPointLight(&pending, 1, 2, 3, 0xFF, 0xFF00, 0xFF0000, 1, 2, 3, 4, 5));
    EXPECT_TRUE(request->bPointLight);
    // The five floats after the three colours go to lightValues in order, so index 4 holds the
    // last argument, 5.
    EXPECT_EQ(request->lightValues[4], 5.0f);
    // Attach differs from the calls above: it records its request but still answers false, so a
    // caller must not read false as "nothing kept".
    EXPECT_FALSE(d.Attach(&other, &pending, "hand", 1, false)) << "attach waits for the object";
    EXPECT_TRUE(request->bAttach);
    EXPECT_EQ(request->psAttachFirst, &other);
    EXPECT_TRUE(scene()->GetSpaceList(0).empty()) << "no entity exists yet";
    // Waiting without a request, or not made: refused.
    pending.psCreateAction = nullptr;
    // The load state is still queued here. Without a request there is nowhere to record the move,
    // so the call must fail instead of writing through a null pointer.
    EXPECT_FALSE(d.Translate(&pending, 1, 2, 3, nullptr, 0));
    EXPECT_FALSE(d.Translate(&other, 1, 2, 3, nullptr, 0));
    EXPECT_FALSE(d.Translate(nullptr, 1, 2, 3, nullptr, 0));
}

TEST_F(ObjectOps, MovesFollowTheViewThatShowsTheSpace) {
    // Three different offsets, so that axes mixed up in the subtraction would show in the result.
    entities[voktest::kModel].offset[0] = 1.0f;
    entities[voktest::kModel].offset[1] = 2.0f;
    entities[voktest::kModel].offset[2] = 3.0f;
    CD3DScense& d = Start();
    SEntityInstance* model = Own(voktest::kModel);
    ASSERT_NE(model, nullptr);
    Entity* e = model->pcEntity.Get();
    // No camera bound to the view yet: it counts as perspective, and the
    // definition's offset is taken off.
    EXPECT_TRUE(d.Translate(model, 5, 6, 7, nullptr, 0));
    // Each axis loses its own offset: 5 - 1, 6 - 2 and 7 - 3 all give 4.
    EXPECT_EQ(e->GetTranslate(), Vector3(4, 4, 4));
    d.ModifyCamera(0, 0);
    EXPECT_TRUE(d.Translate(model, 6, 6, 6, nullptr, 0));
    // The target is absolute, not added to the last position: 6 - 1, 6 - 2, 6 - 3 gives (5, 4, 3)
    // whatever the first move left behind.
    EXPECT_EQ(e->GetTranslate(), Vector3(5, 4, 3));
    // A space without a view: true, nothing moves.
    SEntityInstance* unseen = Own(voktest::kUnseen);
    ASSERT_NE(unseen, nullptr);
    EXPECT_TRUE(d.Translate(unseen, 9, 9, 9, nullptr, 0));
    EXPECT_EQ(unseen->pcEntity.Get()->GetTranslate(), Vector3(0, 0, 0));
    EXPECT_TRUE(d.Rotate(unseen, 9, 9, 9, nullptr));
    EXPECT_TRUE(d.Scale(unseen, 9, 9, 9, nullptr));
    // The node keeps scale 1 although Scale returned true. For a space without a view, success
    // does not mean that anything changed.
    EXPECT_EQ(unseen->pcEntity.Get()->GetScale(), Vector3(1, 1, 1));
}

TEST_F(ObjectOps, AnOrthographicViewMovesFromItsTopAndScalesTwoDimensionalObjectsBy35) {
    CD3DScense& d = Start();
    d.ModifyCamera(0, 1);  // the orthographic camera shows view 0 (600 high)
    SEntityInstance* panel = Own(voktest::kPanel);
    ASSERT_NE(panel, nullptr);
    Entity* e = panel->pcEntity.Get();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->m_2DMark);
    EXPECT_TRUE(d.Translate(panel, 30, 100, 5, nullptr, 0));
    // Only y is turned over, measured from the top of the view: 600 - 100 = 500. The values for x
    // and z pass unchanged.
    EXPECT_EQ(e->GetTranslate(), Vector3(30, 500, 5));
    // The entity also keeps the converted position, with y as 500 and not the 100 that was asked
    // for.
    EXPECT_EQ(e->m_2DPosition, Vector3(30, 500, 5));
    // The space's own camera (its second value) decides the node's scale.
    const struct {
        // Camera 1 is the orthographic one, so a scale of 2 becomes 2 * 35 = 70 on the node. With
        // 0, -1 and 7 the node is left alone.
        int32_t camera;
        Vector3 node;
    } cases[] = {{1, Vector3(70, 70, 70)}, {0, Vector3(1, 1, 1)}, {-1, Vector3(1, 1, 1)}, {7, Vector3(1, 1, 1)}};
    for (const auto& c : cases) {
        // Back to 1 before each case, or the 70 from the first case would still stand in those
        // where Scale must not touch the node.
        e->Scale(1.0f, 1.0f, 1.0f);
        // The table is changed while the display runs, and the next Scale call already follows the
        // new value.
        tables.spaces[1].value1 = c.camera;
        EXPECT_TRUE(d.Scale(panel, 2, 2, 2, nullptr));
        EXPECT_EQ(e->GetScale(), c.node) << "camera " << c.camera;
        // The size asked for is remembered in every case, also when the node itself is not scaled.
        EXPECT_EQ(e->m_2DSize, Vector3(2, 2, 2));
    }
    // A 2-D object keeps its angles instead of turning.
    EXPECT_TRUE(d.Rotate(panel, 0, 0, 90, nullptr));
    EXPECT_EQ(e->m_2DRotation, Vector3(0, 0, 90));
}

TEST_F(ObjectOps, SoundsAreMovedPlayedAndStoppedThroughTheObject) {
    CD3DScense& d = Start();
    SEntityInstance* positional = Own(voktest::kSound3D);
    ASSERT_NE(positional, nullptr);
    EXPECT_FALSE(d.Translate(positional, 1, 2, 3, nullptr, 0)) << "moved, but there is no effect beside it";
    ASSERT_NE(positional->pcSoundObject.Get()->GetSound(), nullptr);
    // The sound did take the new position even though Translate returned false.
    EXPECT_EQ(positional->pcSoundObject.Get()->GetSound()->m_position[2], 3.0f);
    SEntityInstance* sound = Own(voktest::kSound);
    ASSERT_NE(sound, nullptr);
    SoundObject* s = sound->pcSoundObject.Get();
    // For a sound the scale numbers are commands: x = 1 plays and y is the loop count. The result
    // is false although the sound obeys.
    EXPECT_FALSE(d.Scale(sound, 1, 80, 0, nullptr));
    EXPECT_EQ(s->GetLoopCount(), 80) << "played 80 times";
    // x = 0 stops the sound. The 80 in y is then ignored, and the loop count falls to 0.
    EXPECT_FALSE(d.Scale(sound, 0, 80, 0, nullptr));
    EXPECT_EQ(s->GetLoopCount(), 0) << "stopped";
}

TEST_F(ObjectOps, ValuesAimsAndAttachments) {
    CD3DScense& d = Start();
    d.ModifyCamera(0, 0);
    SEntityInstance* a = Own(voktest::kModel);
    SEntityInstance* b = Own(10000);
    ASSERT_TRUE(a && b);
    const struct {
        int flag;
        // The unused placeholder
        float value;
    } values[] = {{EVF_WIDTH, 2}, {EVF_DEPTH, 4}, {EVF_HEIGHT, 3}, {7, 0}};
    for (const auto& v : values)
        EXPECT_NEAR(d.GetValue(a, static_cast<E_ENTITY_VALUE_FLAG>(v.flag)), v.value, 1e-4f) << v.flag;
    // A missing object gives -1, which a caller can tell from the 0 given for an unknown flag.
    EXPECT_EQ(d.GetValue(nullptr, EVF_WIDTH), -1.0f);

    EXPECT_TRUE(d.Target(a, 1, 2, 3));
    EXPECT_EQ(a->pcEntity.Get()->GetTargetPoint()[1], 2.0f);
    EXPECT_TRUE(d.Target(a, b));
    ASSERT_TRUE(a->pcEntity.Get()->m_aimObject);
    // m_aimObject points to a holder that in turn points to the target entity. The holder outlives
    // the target, so its content can be cleared without leaving a dangling pointer in the aiming
    // entity.
    EXPECT_EQ(*a->pcEntity.Get()->m_aimObject, b->pcEntity.Get());
    EXPECT_TRUE(d.Attach(a, b, nullptr, 0, false));
    EXPECT_EQ(b->pcEntity.Get()->GetParent(), a->pcEntity.Get());
    EXPECT_TRUE(d.Detach(b));
    // The aim object is seen gone once its entity is deleted.
    EXPECT_TRUE(d.DestroyEntityInstance(b));
    // The check needs this frame first: the entity is gone, and the holder cleared, only after
    // Render.
    d.Render();
    EXPECT_EQ(*a->pcEntity.Get()->m_aimObject, nullptr);
    // The record b can still be passed after its destruction but holds no entity, so aiming and
    // attaching are refused.
    EXPECT_FALSE(d.Target(a, b));
    EXPECT_FALSE(d.Attach(a, b, nullptr, 0, false));
}

TEST_F(ObjectOps, LooksOnTheClientOnly) {
    CD3DScense& d = Start();
    SEntityInstance* a = Own(voktest::kModel);
    ASSERT_NE(a, nullptr);
    SEntityInstance empty;
    EXPECT_TRUE(d.SetColor(a, 0x0000FF, nullptr, false));
    // An instance that holds nothing is refused on a client. The same call on a server below
    // returns true.
    EXPECT_FALSE(d.SetColor(&empty, 0x0000FF, nullptr, false));
    EXPECT_TRUE(d.Transparency(a, 50, nullptr));
    EXPECT_FALSE(d.Transparency(nullptr, 50, nullptr));
    EXPECT_FALSE(d.AdjustAnimation(a, 0, 1.0f, 1, 0)) << "no animation table";
    // From here on the test uses the fixture's display and fetches the model again, instead of
    // going on with d and a from before the restart.
    Start(1);  // a server
    SEntityInstance* model = Own(voktest::kModel);
    ASSERT_NE(model, nullptr) << "servers make models";
    EXPECT_EQ(Own(voktest::kSound), nullptr) << "but no sounds";
    // A server reports success without needing anything to act on: an empty instance, and even a
    // null object with animation 99, give true.
    EXPECT_TRUE(display->SetColor(&empty, 0, nullptr, false));
    EXPECT_TRUE(display->Transparency(&empty, 50, nullptr));
    EXPECT_TRUE(display->AdjustAnimation(nullptr, 99, 1.0f, 1, 0));
}

TEST_F(ObjectOps, LightsAndMediaComeFromTheControllerFactory) {
    CD3DScense& d = Start();
    SEntityInstance* a = Own(voktest::kModel);
    ASSERT_NE(a, nullptr);
    Entity* e = a->pcEntity.Get();
    // The position 9, 9, 9 is passed on purpose, to show in the journal that it is not used.
    EXPECT_TRUE(d.AddPointLight(a, 9, 9, 9, 0xFF, 0x00FF00, 0, 1, 2, 3, 40, 50));
    ASSERT_NE(e->GetHostController(CONTROLLER_POINT_LIGHT), nullptr);
    // The position parameter is always (2, 2, 2); w4 is the range, w5 the
    // lifetime.
    EXPECT_EQ(controllers->journal.Count("17 point light 2 1 40 50"), 1);
    EXPECT_TRUE(d.AddPointLight(a, 9, 9, 9, 0xFF, 0, 0, 1, 2, 3, 40, 50));
    EXPECT_EQ(controllers->journal.With("17 point light").size(), 2u) << "the same controller again";
    controllers->failing.insert(CONTROLLER_POINT_LIGHT);
    // A second object is needed: the first already has its light controller and would not have to
    // ask the failing factory.
    SEntityInstance* b = Own(10000);
    EXPECT_FALSE(d.AddPointLight(b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)) << "no controller to be had";

    // Media: mode 1 makes the first video controller, mode 0 removes it.
    d.PlayMedia(nullptr, 3, 0, e);
    // Mode 3 acts on an existing controller only and does not make one.
    EXPECT_EQ(e->GetHostController(CONTROLLER_VIDEO_TEXTURE), nullptr);
    char file[] = "movie.mpg";
    d.PlayMedia(file, 1, 0, e);
    ASSERT_NE(e->GetHostController(CONTROLLER_VIDEO_TEXTURE), nullptr);
    d.PlayMedia(file, 3, 0, e);
    // Mode 3 disables the controller but leaves it on the entity, while mode 0 below takes it
    // away.
    EXPECT_FALSE(e->GetHostController(CONTROLLER_VIDEO_TEXTURE)->IsEnabled());
    d.PlayMedia(nullptr, 0, 0, e);
    EXPECT_EQ(e->GetHostController(CONTROLLER_VIDEO_TEXTURE), nullptr);
    // Nothing is checked after this call; it must merely survive a null entity. The null text
    // further down is the same kind of test.
    d.PlayMedia(file, 1, 0, nullptr);
}

TEST_F(ObjectOps, TextsNeedAFontOfTheGameAndOfTheScene) {
    // Font 36 equals the count and falls outside the game's fonts. Fonts 33 and 32 lie below it
    // and still add no text, so passing the count is not enough.
    fontCount = 36;
    CD3DScense& d = Start();
    for (uint16_t font : {uint16_t(36), uint16_t(33), uint16_t(32)}) {
        STextInfo text;
        snprintf(text.text, sizeof text.text, "%s", "hello");
        text.fontId = font;
        d.RenderText(&text);
        EXPECT_EQ(scene()->GetActiveTextCount(), 0) << "font " << font;
    }
    d.RenderText(nullptr);
}

TEST(ObjectOpsAlone, ScreenshotNamesCarryTheUtcDateAndTime) {
    struct tm utc = {};
    // tm_year counts from 1900 and tm_mon from 0, so 109 and 6 mean July 2009 and print as 09 and
    // 07.
    utc.tm_year = 109;
    utc.tm_mon = 6;
    utc.tm_mday = 5;
    utc.tm_hour = 8;
    utc.tm_min = 3;
    utc.tm_sec = 9;
    char name[300];
    CD3DScense::ScreenShotName(name, sizeof name, "shot", utc);
    // Six fields of two digits each, padded with zeros: 09 07 05 08 03 09. A null prefix, tried
    // next, leaves just the digits.
    EXPECT_STREQ(name, "shot090705080309.jpg");
    CD3DScense::ScreenShotName(name, sizeof name, nullptr, utc);
    EXPECT_STREQ(name, "090705080309.jpg");
}

TEST_F(ObjectOps, AModelWithoutControllersListsItsPartTexturesWithinTheCapacity) {
    CD3DScense& d = Start();
    SEntityInstance* a = Own(voktest::kModel);
    ASSERT_NE(a, nullptr);
    char names[4][260] = {};
    // The count goes in and out: names are added behind those already counted, so the caller must
    // set it before the call.
    int count = 0;
    d.GetEntityTextureRes(a, names, count, 4);
    Mesh* mesh = a->pcEntity.Get()->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(count, 1);
    const String stored = mesh->GetMaterial(0)->m_textureNames.at(0);
    // The listed name is the material's stored name after CheckResFile, not the stored name
    // itself.
    EXPECT_EQ(std::string(names[0]), a->pcEntity.Get()->CheckResFile(stored.c_str())) << stored;
    EXPECT_NE(std::string(names[0]).find("skin.png"), std::string::npos);
    d.GetEntityTextureRes(a, names, count, 1);
    EXPECT_EQ(count, 1) << "full";
    // The array has only four rows, so a start at 5 must write nothing and leave the count as it
    // was.
    count = 5;
    d.GetEntityTextureRes(a, names, count, 4);
    EXPECT_EQ(count, 5) << "a count past the capacity adds nothing";
    count = 0;
    d.GetEntityTextureRes(nullptr, names, count, 4);
    EXPECT_EQ(count, 0);

    // Eight bytes hold seven characters and the terminator, hence the comparison with the first
    // seven letters of the part's name.
    char part[8];
    d.GetComponentString(a, part, sizeof part, 1);
    EXPECT_EQ(std::string(part), mesh->GetSubMeshNameByID(1).substr(0, 7));
    EXPECT_EQ(d.GetComponentID(voktest::kModel, "body"), uint32_t(mesh->GetSubMeshIDByName("body")));
    // A number past the table, number 0 and a null name all answer 0 instead of reading outside
    // the table.
    EXPECT_EQ(d.GetComponentID(voktest::kEntityCount, "body"), 0u);
    EXPECT_EQ(d.GetComponentID(0, "body"), 0u);
    EXPECT_EQ(d.GetComponentID(voktest::kModel, nullptr), 0u);
    d.SetSuperString("a^b");
    d.SetSuperString(nullptr);
}

TEST_F(ObjectOps, LightMapNamesAreListedAfterThePartTextures) {
    CD3DScense& d = Start();
    SEntityInstance* a = Own(voktest::kModel);
    ASSERT_NE(a, nullptr);
    Entity* e = a->pcEntity.Get();
    auto* lightMap = CreateControllerAs<ILightMapController>(scene(), CONTROLLER_LIGHT_MAP);
    ASSERT_NE(lightMap, nullptr);
    lightMap->SetControlObject(e, nullptr);
    ASSERT_TRUE(e->SetController(lightMap));
    lightMap->SetNameCount(2);
    lightMap->SetLightName(0, "ui\\back.bmp");
    // The empty second name must be skipped, so two light map names add just one entry to the
    // list.
    lightMap->SetLightName(1, "");
    char names[4][260] = {};
    int count = 0;
    d.GetEntityTextureRes(a, names, count, 4);
    ASSERT_EQ(count, 2) << "the part's texture and the light map's named file";
    EXPECT_STREQ(names[1], "ui\\back.bmp");
    count = 0;
    // This call leaves out the part's own texture, so the light map's name moves from row 1 to row
    // 0.
    d.GerEffeTextureRes(a, names, count, 4);
    ASSERT_EQ(count, 1) << "no effect: the light map's name only";
    EXPECT_STREQ(names[0], "ui\\back.bmp");
    count = 0;
    d.GerEffeTextureRes(a, names, count, 0);
    EXPECT_EQ(count, 0);
}

TEST_F(ObjectOps, WebModeRemembersEightTextureReplacementsPerObject) {
    CD3DScense& d = Start();
    SEntityInstance* a = Own(voktest::kModel);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(d.ModifyTexture(a, "body", 0, 0, 0, 1, 1, "models\\skin.png", 0)) << "outside web mode";
    // Outside web mode the replacement is made at once and no record is kept for a later try.
    EXPECT_EQ(a->psMdyTexture[0], nullptr);
    d.m_bWeb = true;
    a->pcEntity.Get()->m_webPending = true;  // still downloading
    voktest::TempDir logDir;
    // Declared after the directory it writes to, so the capture is destroyed first.
    voktest::LogCapture log(logDir);
    // Each index is different, so the eight calls need eight records and fill the array exactly.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_FALSE(d.ModifyTexture(a, i == 0 ? "" : "body", 0, 0, 0, 1, 1, "x.png", i)) << "kept, waiting: " << i;
    for (SMdyTextureData* t : a->psMdyTexture) EXPECT_NE(t, nullptr);
    EXPECT_STREQ(a->psMdyTexture[0]->szResName, "x.png");
    // An empty part name with the same index is the same replacement.
    EXPECT_FALSE(d.ModifyTexture(a, "", 0, 0, 0, 1, 1, "y.png", 0));
    EXPECT_STREQ(a->psMdyTexture[0]->szResName, "y.png");
    EXPECT_FALSE(log.contains("数量过多"));
    // Part "head" with index 0 is a ninth pair. No slot is left, so it is logged as too many and
    // not kept.
    EXPECT_FALSE(d.ModifyTexture(a, "head", 0, 0, 0, 1, 1, "z.png", 0));
    EXPECT_TRUE(log.contains("数量过多"));
    // Once complete, a replacement needs no record any more.
    a->pcEntity.Get()->m_webPending = false;
    // The record made for "body" with index 3 is found although the case differs.
    EXPECT_TRUE(d.ModifyTexture(a, "BODY", 0, 0, 0, 1, 1, "x.png", 3));
    EXPECT_EQ(a->psMdyTexture[3], nullptr);
    // Eight records less the finished one: it went back to the pool and was not just unlinked from
    // the object.
    EXPECT_EQ(d.TexturePool().UsedCount(), 7);
    d.m_bWeb = false;
}

// The scene operations the display only passes on: each reaches the scene
// manager with the object's entity, and none acts without an object.
TEST_F(ObjectOps, SearchSetsVisibilityAreaAndShadowsPassToTheScene) {
    VokD3D::CD3DScense& d = Start();
    VokD3D::SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    VokD3D::Entity* e = o->pcEntity.Get();
    ASSERT_NE(e, nullptr);
    const VokD3D::Vector3 from(0, 0, 0);

    EXPECT_TRUE(d.SetSearchSet(o, 5, true));
    EXPECT_EQ(e->GetObjectSet(), 5);
    EXPECT_FALSE(d.SetSearchSet(o, 5, true)) << "already in that set";
    // Shown in the game: back to the set its definition names.
    EXPECT_TRUE(d.ShowInGame(o, false));
    EXPECT_EQ(e->GetObjectSet(), entities[voktest::kModel].objGroup);
    const VokD3D::AxisAlignedBox& box = e->GetBox();
    const VokD3D::Vector3 size = box.GetMax() - box.GetMin();
    // Seen from the origin, the value is the longest edge of the entity's box, not an area.
    EXPECT_FLOAT_EQ(d.CalcProjArea(o, from), std::max({size.x, size.y, size.z}));
    EXPECT_TRUE(d.DeleteShadowTexture(o));
    // No editable terrain in this scene: no piece of it is written.
    char piece[] = "piece.ter";
    EXPECT_FALSE(d.SetInterceptTerrainData(piece, 0, 0, 2));

    EXPECT_FALSE(d.SetSearchSet(nullptr, 5, true));
    EXPECT_FALSE(d.ShowInGame(nullptr, true));
    EXPECT_EQ(d.CalcProjArea(nullptr, from), 0.0f);
    EXPECT_FALSE(d.DeleteShadowTexture(nullptr));
    d.UnloadSkeletonAnimation(nullptr);
}

}  // namespace
