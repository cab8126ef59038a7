// Attachment of entities under entities and their parts, the 2-D attach
// list, combined models and panels built through the resource manager, and
// the shadow operations through the controller seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/RecordingController.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;

namespace {

// Drives a SceneManager through attaching, detaching and removing entities, then through combined
// models, panels, flames, bare clones and shadows, checking return values and the lists in which
// each entity ends up. The attachment tests need neither driver nor files; Carrier gives them an
// entity with named parts. The tests that load files use FileScene, which joins a temporary
// directory, a recording driver and a resource manager to one scene. CountIn returns the number of
// entries rather than mere presence, because some lists record repeats and others must hold an
// entity once. Every test has its own scene, but the steps inside a test build on each other.
int CountIn(const std::list<Entity*>& list, Entity* e) {
    return static_cast<int>(std::count(list.begin(), list.end(), e));
}
// The space lists are std::list and the 2-D attach list is a std::vector, so both need a count.
int CountIn(const std::vector<Entity*>& list, Entity* e) {
    return static_cast<int>(std::count(list.begin(), list.end(), e));
}

// A parent with two named parts, "hand" under "body", built from a mesh the
// test owns (the entity's reference on it is never given back to a manager).
struct Carrier {
    // The last 0 of "hand" is its parent index and points at "body", the first part; the false
    // before it leaves out vertex colours.
    std::unique_ptr<Mesh> mesh =
        voktest::BuildMesh({"m"}, {{"body", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}},
                                   {"hand", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, false, 0}});
    Entity* entity = nullptr;
    Carrier(SceneManager& scene, const char* name = "carrier") {
        entity = new Entity(&scene, name, mesh.get(), 0, 0, 7, 7, true);
        // The entity is made directly and not by CreateEntity, so it is entered in the list of
        // space 0 by hand. The accessor returns a const list, hence the cast.
        const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(entity);
    }
};

}  // namespace

// Takes one child through a chain of attachments, successful and refused. Each check relies on the
// parent left by the step before it.
TEST(Attachment, RecordsEveryCallMovesChildrenAndRefusesWhatCannotHold) {
    SceneManager scene(nullptr);
    Carrier parent(scene), other(scene, "other");
    Entity* child = scene.CreateEntity("child", 0, 7, 0);
    // Child and carrier start at different places, so that taking over the carrier's frame shows:
    // (5, 0, 0) must become (1, 2, 3).
    child->Translate(5, 0, 0);
    parent.entity->Translate(1, 2, 3);

    ASSERT_TRUE(scene.Attach(parent.entity, child, "hand", 3, false));
    // With a part name given, the parent is the sub-entity of that name and not the carrier
    // itself, while GetRoot still leads up to the carrier.
    EXPECT_EQ(child->GetParent(), parent.entity->FindSubEntity("hand"));
    EXPECT_EQ(CountIn(scene.GetSpaceList(0), child), 0) << "an attached entity leaves its space list";
    EXPECT_EQ(child->m_attachMode, 3);
    EXPECT_EQ(child->GetTranslate(), Vector3(1, 2, 3)) << "the child takes the target's frame";
    EXPECT_TRUE(child->IsLockScale());
    EXPECT_EQ(child->GetRoot(), parent.entity);

    // The same attachment again: true, nothing moves, but both lists record it.
    ASSERT_TRUE(scene.Attach(parent.entity, child, "hand", 3, false));
    EXPECT_EQ(CountIn(parent.entity->GetAttachedEntities(), child), 2);
    EXPECT_EQ(CountIn(child->GetAttachParents(), parent.entity), 2);

    // A part the other entity does not have: refused, the child stays.
    EXPECT_FALSE(scene.Attach(other.entity, child, "tail", 0, false));
    EXPECT_EQ(child->GetParent(), parent.entity->FindSubEntity("hand"));

    // Moving to another carrier detaches first (back into the space list),
    // then takes it out again.
    ASSERT_TRUE(scene.Attach(other.entity, child, "", 0, false));
    // An empty part name hangs the child on the entity itself, so the parent here is the carrier
    // and not one of its parts.
    EXPECT_EQ(child->GetParent(), other.entity);
    EXPECT_EQ(CountIn(scene.GetSpaceList(0), child), 0);

    // Cycles: an entity under itself, or a carrier under what it carries.
    EXPECT_FALSE(scene.Attach(child, child, "", 0, false));
    // At this point the other carrier holds the child, so hanging that carrier under the child
    // would close a loop.
    EXPECT_FALSE(scene.Attach(child, other.entity, "", 0, false));
    EXPECT_EQ(other.entity->GetParent(), nullptr);

    // A part name longer than its buffer is cut, not copied past it.
    const std::string longName(600, 'x');
    EXPECT_FALSE(scene.Attach(parent.entity, child, longName.c_str(), 0, false));
    // The name is recorded although the call was refused: of the 600 characters 259 remain.
    EXPECT_EQ(child->GetAttachPartName().size(), 259u);

    // A web placeholder is only recorded.
    parent.entity->m_webPlaceholder = true;
    EXPECT_FALSE(scene.Attach(parent.entity, child, "", 0, false));
    // The refusal leaves the earlier attachment in force, so the child still hangs under the other
    // carrier.
    EXPECT_EQ(child->GetParent(), other.entity);
    parent.entity->m_webPlaceholder = false;

    ASSERT_TRUE(scene.Detach(child));
    // Detaching puts the child back in its space list exactly once. The refused second detach and
    // the MarkAttach call below must not add another entry.
    EXPECT_EQ(CountIn(scene.GetSpaceList(0), child), 1);
    EXPECT_FALSE(scene.Detach(child)) << "a free entity has nothing to leave";
    EXPECT_EQ(CountIn(scene.GetSpaceList(0), child), 1);
    scene.MarkAttach(child, false);
    EXPECT_EQ(CountIn(scene.GetSpaceList(0), child), 1);
    EXPECT_FALSE(scene.Attach(nullptr, child, "", 0, false));

    // Deleting the child takes it off the parents' lists: nothing dangles.
    scene.RemoveEntityNow(child);
    // The repeated attach left two entries here, and both must go. From this point the child is
    // only compared as an address, since the entity behind it has been deleted.
    EXPECT_EQ(CountIn(parent.entity->GetAttachedEntities(), child), 0);
    EXPECT_EQ(CountIn(other.entity->GetAttachedEntities(), child), 0);
}

// Follows the 2-D attach list through a repeated attach, a change of carrier, a detach and the
// removal of everything on it.
TEST(Attachment, TwoDimensionalAttachListHoldsEachEntityOnceAndDeletesOnce) {
    SceneManager scene(nullptr);
    Camera* panelCamera = scene.CreateCamera(0, "2d");
    panelCamera->SetMode(Camera::MODE_2D);
    panelCamera->SetSpaceId(1);
    // The current camera is two-dimensional and shows space 1, the space in which all entities of
    // this test are created.
    scene.SetCurrentCamera(panelCamera);
    Entity* panel = scene.CreateEntity("panel", 1, 7, 0);
    Entity* icon = scene.CreateEntity("icon", 1, 7, 0);
    Entity* badge = scene.CreateEntity("badge", 1, 7, 0);

    ASSERT_TRUE(scene.Attach(panel, icon, "", 0, false));
    ASSERT_TRUE(scene.Attach(panel, icon, "", 0, false));
    Entity* dummy = scene.CreateEntity("dummy", 1, 7, 0);
    ASSERT_TRUE(scene.Attach(dummy, icon, "", 0, false));
    // Three attachments under two carriers still make one entry; a second one would get the icon
    // deleted twice by RemoveAll2DAttachlist.
    EXPECT_EQ(CountIn(scene.Get2DAttachList(), icon), 1);

    // Detaching takes it off the list: it is in its space list again and
    // must not be queued or deleted a second time from there.
    ASSERT_TRUE(scene.Detach(icon));
    EXPECT_EQ(CountIn(scene.Get2DAttachList(), icon), 0);
    ASSERT_TRUE(scene.Attach(panel, icon, "", 0, false));
    ASSERT_TRUE(scene.Attach(icon, badge, "", 0, false));
    // The list keeps the order of attachment: the icon first, then the badge that hangs under it.
    EXPECT_EQ(scene.Get2DAttachList(), (std::vector<Entity*>{icon, badge}));

    // The icon goes with its badge below it: the badge leaves the list from
    // its destructor, so it is not deleted again (ASan would say so).
    scene.RemoveAll2DAttachlist();
    EXPECT_TRUE(scene.Get2DAttachList().empty());
    // The panel was not on the list and survives, so it can be asked whether it let go of the
    // deleted icon. The icon and badge pointers are dead here.
    EXPECT_EQ(panel->GetFirstChild(), nullptr);
    EXPECT_TRUE(panel->GetAttachedEntities().empty());
}

// Removal works in two stages: RemoveEntity marks the carrier and what it carries, and
// FinalProcess deletes them.
TEST(Attachment, RemovingACarrierDeletesWhatHangsBelowIt) {
    SceneManager scene(nullptr);
    Entity* carrier = scene.CreateEntity("carrier", 0, 7, 0);
    Entity* sword = scene.CreateEntity("sword", 0, 7, 0);
    ASSERT_TRUE(scene.Attach(carrier, sword, "", 0, false));
    scene.RemoveEntity(carrier);
    // The sword is only marked so far, so it may still be read; after FinalProcess it may not.
    EXPECT_TRUE(sword->IsDeleted());
    // An attached entity is in no space list, so the marked sword is held in a list of its own
    // until the deletion.
    EXPECT_EQ(scene.GetMarkedAttached(), (std::vector<Entity*>{sword}));
    scene.FinalProcess();
    EXPECT_TRUE(scene.GetSpaceList(0).empty());
    EXPECT_TRUE(scene.GetMarkedAttached().empty());
}

TEST(Attachment, RaisesTheCarriersSkeletonRefresh) {
    // Declared before the scene and so destroyed after it: the scene can still give up its
    // controllers while the factory and its journal exist.
    voktest::RecordingControllerFactory factory;
    SceneManager scene(nullptr);
    scene.Seams().SetControllerFactory(&factory);
    Entity* carrier = scene.CreateEntity("carrier", 0, 7, 0);
    Entity* child = scene.CreateEntity("child", 0, 7, 0);
    carrier->SetController(CreateController(&scene, CONTROLLER_SKELETON_ANIMATION));
    ASSERT_TRUE(scene.Attach(carrier, child, "", 0, false));
    // One attachment must ask the carrier's skeleton controller for exactly one refresh.
    EXPECT_EQ(factory.journal.Count("5 refresh 1"), 1);
}

// ---- combined models -------------------------------------------------------------------------

namespace {

// A scene that can load files from a temporary directory. The scene is the last member and so the
// first to be destroyed, while the resources, driver and directory it uses still exist.
struct FileScene {
    voktest::TempDir dir;
    voktest::RecordingDriver driver;
    voktest::StockResourceManager resources;
    SceneManager scene{nullptr};
    FileScene() {
        resources.SetResourceRoot(dir.path().c_str());
        scene.SetResourceManager(&resources);
        scene.SetDriver(&driver);
        resources.SetDriver(&driver);
    }
    // A mesh file of triangles named after the parts, each part one triangle.
    void Mesh(const std::string& file, const std::vector<std::string>& parts, int parentOfSecond = -1) {
        std::string recipe = R"({"form": "TMS_0001", "materials": [{"name": "m", "textures": []}], "submeshes": [)";
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) recipe += ",";
            // Only the second part gets the given parent; the others get -1. Parts {"body_a",
            // "body_b"} with parent 0 put body_b under body_a. All parts share the same triangle,
            // so they differ in name and parent alone.
            recipe +=
                R"({"name": ")" + parts[i] + R"(", "material": 0, "parent": )" +
                std::to_string(i == 1 ? parentOfSecond : -1) +
                R"(, "vertices": [{"pos": [0, 0, 0]}, {"pos": [1, 0, 0]}, {"pos": [0, 1, 0]}], "faces": [[0, 1, 2]]})";
        }
        recipe += "]}";
        // A failed ASSERT returns from this helper only, and the calling test runs on without the
        // file.
        ASSERT_TRUE(voktest::MakeMesh(dir.file(file), recipe));
    }
};

}  // namespace

// Builds one entity from two mesh files. List i names the parts of mesh i, with ^ between names,
// and a part that its list does not cover makes the whole model fail.
TEST(CombinedModels, ComponentsCoverTheirNamedPartsAndMismatchesAreRefused) {
    FileScene f;
    f.Mesh("body.tms", {"body_a", "body_b"}, 0);
    f.Mesh("arms.tms", {"arm_l", "arm_r", "arm_extra"});
    const char* meshes[2] = {"body.tms", "arms.tms"};
    // The first list names both body parts in full, while the single entry "arm" covers all three
    // parts of the second file.
    const char* lists[2] = {"body_a^body_b", "arm"};
    Entity* e = f.scene.CreateEntity("hero", 2, meshes, lists, 0, 1, 0, false);
    ASSERT_NE(e, nullptr);
    // Two body parts and three arm parts make five sub-entities. There are also five materials,
    // one for each part, although each file defines just one.
    EXPECT_EQ(e->GetSubEntityCount(), 5);
    EXPECT_EQ(e->GetMaterialCount(), 5);
    EXPECT_EQ(e->FindSubEntity("body_b")->GetParent(), e->FindSubEntity("body_a")) << "re-linked by parent index";
    EXPECT_EQ(e->GetComponentPartLists(), (std::vector<String>{"body_a^body_b", "arm"}));
    EXPECT_EQ(CountIn(f.scene.GetSpaceList(0), e), 1);
    f.scene.RemoveEntityNow(e);
    // Every component mesh reference went back with the entity.
    Resource* body = f.resources.GetMesh("body.tms");
    // Either the manager has dropped the mesh or it keeps it with no references left; both show
    // that the entity returned its own.
    EXPECT_TRUE(!body || body->GetRefCount() == 0);

    // The first component's list does not name "body_b": refused, logged.
    voktest::LogCapture log(f.dir);
    // "leg" matches no part, which leaves body_b of the file uncovered.
    const char* wrong[2] = {"body_a^leg", "arm"};
    EXPECT_EQ(f.scene.CreateEntity("hero", 2, meshes, wrong, 0, 1, 0, false), nullptr);
    // The text is compared with the engine's own message, so a change of that message has to be
    // repeated here.
    EXPECT_TRUE(log.contains("组合模型与脚本不匹配"));

    // Either a zero count or a missing array is refused.
    EXPECT_EQ(f.scene.CreateEntity("hero", 0, meshes, lists, 0, 1, 0, false), nullptr);
    EXPECT_EQ(f.scene.CreateEntity("hero", 2, meshes, nullptr, 0, 1, 0, false), nullptr);
    EXPECT_EQ(f.scene.CreateEntity("hero", 2, nullptr, lists, 0, 1, 0, false), nullptr);

    // A missing component is skipped (logged); nothing at all: null.
    const char* missing[2] = {"nothere.tms", "arms.tms"};
    Entity* partial = f.scene.CreateEntity("hero", 2, missing, lists, 0, 1, 0, false);
    ASSERT_NE(partial, nullptr);
    // Only the three arm parts remain. The second mesh is still matched with the second list, so
    // skipping a component does not shift the pairs.
    EXPECT_EQ(partial->GetSubEntityCount(), 3);
    EXPECT_TRUE(log.contains("无法创建Mesh资源:nothere.tms"));
    const char* none[1] = {"nothere.tms"};
    // With its only component missing the model would have no parts, so null comes back and not an
    // empty entity.
    EXPECT_EQ(f.scene.CreateEntity("hero", 1, none, lists, 0, 1, 0, false), nullptr);
}

// ---- panels -------------------------------------------------------------------------------

TEST(Panels, WholeImageQuadsAndDistinctMeshes) {
    FileScene f;
    f.dir.write("ui.png", "x");
    // The file holds just the letter x, so the image size used below is the one registered with
    // the driver here.
    f.driver.AddTexture(f.dir.file("ui.png"), 256, 128);
    // A source rectangle of four zeros stands for the whole image.
    Entity* a = f.scene.CreatePanelEntity("a", "ui.png", 1, 0, 0, 0, 0, nullptr, false);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsPanel());
    const AxisAlignedBox& box = a->GetMesh()->GetSubMesh(0)->m_box;
    // The quad is centred on its origin, so its box reaches half the image size: 256 / 2 = 128
    // across and 128 / 2 = 64 up.
    EXPECT_FLOAT_EQ(box.GetMax().x, 128);
    EXPECT_FLOAT_EQ(box.GetMax().y, 64);
    EXPECT_EQ(a->GetPickMode(), 2);
    EXPECT_EQ(a->m_srcRect[2], 256);
    EXPECT_EQ(a->m_srcRect[3], 128);
    const Material* m = a->GetSubEntity(0)->GetMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lighting, 1);
    EXPECT_EQ(m->state10, 1);
    EXPECT_EQ(m->state11, 0);
    EXPECT_NE(m->textures[0], nullptr);
    const float* uv = a->GetMesh()->GetSubMesh(0)->m_geometry.texCoords[0];
    // The first corner is the right top one and the fourth the left bottom one, so uv[0] is the
    // right edge and uv[7] the bottom edge of the image.
    EXPECT_FLOAT_EQ(uv[0], 1.0f);
    EXPECT_FLOAT_EQ(uv[7], 1.0f);

    Entity* b = f.scene.CreatePanelEntity("b", "ui.png", 1, 10, 20, 74, 52, nullptr, false);
    ASSERT_NE(b, nullptr);
    // Both panels show the same image but need quads of different size, so each must have a mesh
    // under its own name.
    EXPECT_NE(String(a->GetMesh()->GetName()), String(b->GetMesh()->GetName()));
    // The rectangle runs from 10 to 74, which is 64 pixels wide, and half of that is 32.
    EXPECT_FLOAT_EQ(b->GetMesh()->GetSubMesh(0)->m_box.GetMax().x, 32);

    voktest::LogCapture log(f.dir);
    // From here on the driver refuses textures that were not registered with it, so gone.png
    // counts as missing.
    f.driver.unknownTexturesLoad = false;
    EXPECT_EQ(f.scene.CreatePanelEntity("c", "gone.png", 1, 0, 0, 0, 0, nullptr, false), nullptr);
    EXPECT_TRUE(log.contains("找不到texture资源文件:gone.png"));
    // In web mode a missing texture no longer gives null: the panel is created and marked as
    // pending.
    f.scene.SetWebMode(true);
    Entity* pending = f.scene.CreatePanelEntity("d", "gone.png", 1, 0, 0, 0, 0, nullptr, false);
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->m_webPending);
    EXPECT_EQ(pending->GetResFiles(), (std::vector<String>{"[list1]d"}));

    Entity* square = f.scene.CreatePanelEntityFromCCE("sign.cce", 1, 7, 0, 2, false);
    ASSERT_NE(square, nullptr);
    // The mesh name joins the file name and the panel value with a tilde, so value 2 gives
    // "sign.cce~2".
    EXPECT_EQ(String(square->GetMesh()->GetName()), "sign.cce~2");
    EXPECT_EQ(square->m_panelValue, 2);
    EXPECT_EQ(square->GetScriptNames().back(), "sign.cce");
    EXPECT_TRUE(f.scene.GetWaitingList().empty()) << "panels are never registered for searching";
}

// A flame quad standing on the x axis, facing +y, the whole texture over it,
// in its space's list; refused for no count, no texture name or a taken
// mesh name.
TEST(Panels, FireEntitiesStandOnTheirBaseAndTakeTheWholeTexture) {
    FileScene f;
    const String texture = "fire.png";
    Entity* flame = f.scene.CreateFireEntity("flame", &texture, 1, 4, 6, 1, nullptr);
    ASSERT_NE(flame, nullptr);
    EXPECT_EQ(CountIn(f.scene.GetSpaceList(1), flame), 1);
    Mesh* mesh = flame->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(String(mesh->GetName()), "fire.png");
    const SubMesh* sm = mesh->GetSubMesh(0);
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->m_geometry.vertexCount, 4u);
    EXPECT_EQ(sm->m_nFaceCount, 2u);
    // Width 4 is spread evenly about the origin, from -2 to 2, while height 6 starts at the base,
    // from 0 to 6.
    EXPECT_FLOAT_EQ(sm->m_box.GetMin().x, -2);
    EXPECT_FLOAT_EQ(sm->m_box.GetMax().x, 2);
    EXPECT_FLOAT_EQ(sm->m_box.GetMin().y, 0);
    EXPECT_FLOAT_EQ(sm->m_box.GetMax().y, 6);
    EXPECT_FLOAT_EQ(sm->m_box.GetMax().z, 0);
    // Each minimum starts at 1 and each maximum at 0, so the corners alone have to bring them to
    // the full range checked below.
    float uMin = 1, uMax = 0, vMin = 1, vMax = 0;
    for (int v = 0; v < 4; ++v) {
        // Normals take three floats per vertex, so 3 * v + 1 is the y component.
        EXPECT_FLOAT_EQ(sm->m_geometry.normals[3 * v + 1], 1.0f) << v;
        uMin = std::min(uMin, sm->m_geometry.texCoords[0][2 * v]);
        uMax = std::max(uMax, sm->m_geometry.texCoords[0][2 * v]);
        vMin = std::min(vMin, sm->m_geometry.texCoords[0][2 * v + 1]);
        vMax = std::max(vMax, sm->m_geometry.texCoords[0][2 * v + 1]);
    }
    EXPECT_EQ(std::vector<float>({uMin, uMax, vMin, vMax}), std::vector<float>({0, 1, 0, 1}));
    EXPECT_EQ(mesh->GetMaterial(sm->m_nMaterial)->m_textureNames, std::vector<String>{"fire.png"});

    const String empty;
    // The mesh is named after the texture, so a second flame with the same texture is refused even
    // under another entity name.
    EXPECT_EQ(f.scene.CreateFireEntity("again", &texture, 1, 4, 6, 1, nullptr), nullptr) << "the mesh name is taken";
    const String other = "other.png";
    // Uses a texture not seen before, so that the zero count is the only possible reason for the
    // refusal.
    EXPECT_EQ(f.scene.CreateFireEntity("none", &other, 0, 4, 6, 1, nullptr), nullptr);
    EXPECT_EQ(f.scene.CreateFireEntity("none", &empty, 1, 4, 6, 1, nullptr), nullptr);
    EXPECT_EQ(f.scene.CreateFireEntity("none", nullptr, 1, 4, 6, 1, nullptr), nullptr);
    // Only the first flame is listed; the refused calls left nothing behind in the space.
    EXPECT_EQ(f.scene.GetSpaceList(1).size(), 1u);
}

// The bare clone is nobody's but its caller's: no mesh, in no list.
TEST(EntityCreation, TheBareCloneIsInNoList) {
    FileScene f;
    Entity* source = f.scene.CreateEntity("src", 0, 1, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(f.scene.CloneEntity(nullptr, nullptr), nullptr);
    // Taken before the clone is made, so that the later comparison shows whether cloning
    // registered anything for searching.
    const size_t waiting = f.scene.GetWaitingList().size();
    Entity* bare = f.scene.CloneEntity(source, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetName(), "CloneEntity");
    EXPECT_EQ(bare->GetMesh(), nullptr);
    EXPECT_EQ(bare->GetSpaceId(), 0);
    for (int space = 0; space < 10; ++space) EXPECT_EQ(CountIn(f.scene.GetSpaceList(space), bare), 0) << space;
    EXPECT_EQ(f.scene.GetWaitingList().size(), waiting);
    // The clone is in no list of the scene, so the test has to delete it itself.
    delete bare;
}

// ---- shadows ---------------------------------------------------------------------------------

TEST(Shadows, ThroughTheShadowController) {
    SceneManager scene(nullptr);
    Entity* e = scene.CreateEntity("npc.body.tms", 0, 7, 0);
    EXPECT_FALSE(scene.SetShadow(nullptr));
    EXPECT_TRUE(scene.SetShadow(e)) << "no factory: answered as an allocation failure";
    // No controller was made by the call above, so there is no shadow whose alpha could change.
    EXPECT_FALSE(scene.UpdataShadowAlpha(e, 0.5f));
    {
        // This factory is destroyed at the end of the block, before the scene. The entity is
        // therefore removed inside the block, while its controller and the journal can still be
        // used.
        voktest::RecordingControllerFactory factory(scene);
        ASSERT_TRUE(scene.SetShadow(e));
        ASSERT_TRUE(scene.SetShadow(e));
        EXPECT_EQ(factory.made.size(), 1u) << "the second call reuses the controller";
        // The first call sets the mode and the script and then rebuilds; the second only rebuilds.
        // The script name replaces just the last extension, so "npc.body.tms" becomes
        // "npc.body.CCE".
        EXPECT_EQ(factory.journal.With("14 shadow"),
                  (std::vector<std::string>{"14 shadow mode 4", "14 shadow script npc.body.CCE", "14 shadow rebuild",
                                            "14 shadow rebuild"}));
        EXPECT_NE(e->GetHostController(CONTROLLER_SHADOW), nullptr);
        EXPECT_TRUE(e->GetHostController(CONTROLLER_SHADOW)->IsEnabled());
        EXPECT_TRUE(scene.UpdataShadowAlpha(e, 0.25f));
        EXPECT_TRUE(scene.DeleteShadowTexture(e));
        EXPECT_EQ(factory.journal.Count("14 shadow delete files"), 1);
        scene.RemoveEntityNow(e);
        // Removing the entity must take its shadow controller along, and exactly once.
        EXPECT_EQ(factory.journal.Count("14 destroy"), 1);
    }
}

TEST(Panels, SourceRectanglesClampToTheImage) {
    FileScene f;
    f.dir.write("ui.png", "x");
    f.driver.AddTexture(f.dir.file("ui.png"), 256, 128);
    Entity* a = f.scene.CreatePanelEntity("a", "ui.png", 1, 0, 0, 0, 0, nullptr, false);
    ASSERT_NE(a, nullptr);
    // The left edge of -5 is raised to 0, and 9999 is cut to the image's 256 and 128, so the quad
    // equals that of the whole image.
    a->SetSrcRect(-5, 0, 9999, 9999);
    EXPECT_EQ(a->m_requestedSrcRect[2], 9999) << "asked for, kept as asked";
    const SubMesh* quad = a->GetMesh()->GetSubMesh(0);
    EXPECT_FLOAT_EQ(quad->m_box.GetMax().x, 128);
    EXPECT_FLOAT_EQ(quad->m_box.GetMin().y, -64);
    const float* uv = quad->m_geometry.texCoords[0];
    EXPECT_FLOAT_EQ(uv[0], 1.0f);
    EXPECT_FLOAT_EQ(uv[1], 0.0f);
    EXPECT_FLOAT_EQ(uv[6], 0.0f);
    EXPECT_FLOAT_EQ(uv[7], 1.0f);
    // The origin follows the clamped left edge, not the -5 that was asked for.
    EXPECT_EQ(a->m_panelOrigin[0], 0);
    EXPECT_FLOAT_EQ(a->GetOrigBox().GetMax().x, 128);

    // Flip-book frames: right 0 takes the whole width; an index past the
    // quad's coordinate sets is refused.
    RECT frames[8] = {{10, 0, 0, 64}};
    a->SetViewRectVertexAnimate(5, frames);
    EXPECT_FLOAT_EQ(quad->m_box.GetMax().x, 128) << "refused: nothing changed";
    a->SetViewRectVertexAnimate(0, frames);
    EXPECT_EQ(a->m_srcRect[2], 256);
    // The frame runs from 10 to the full width of 256, so it is 246 wide. Measured from -128, its
    // right edge lies at 118.
    EXPECT_FLOAT_EQ(quad->m_geometry.positions[0], 256 - 10 - 128);
    // The frame is 64 high, and its upper edge lies at half of that.
    EXPECT_FLOAT_EQ(quad->m_geometry.positions[1], 32);

    // Clipped to a view rectangle by a part of scale 0: nothing is visible,
    // nothing divides by zero.
    Camera* flat = f.scene.CreateCamera(0, "2d");
    flat->SetMode(Camera::MODE_2D);
    flat->SetPosition(Vector3(0, 0, 0));
    flat->SetViewportIndex(0);
    f.scene.CreateViewport(0, 0, 0, 800, 600, 0);
    a->SetViewRect(0, 0, 400, 300);
    a->Translate(200, 300, 5);
    RenderQueue queue;
    // The unscaled panel lies at least partly inside the view rectangle and is queued, which shows
    // that the 0 further down comes from the scale.
    EXPECT_EQ(a->AddToRenderQueueClipped(&queue, flat, 1), 1);
    a->Scale(0, 0, 1);
    // Without this the object queued by the first pass would still be counted at the end.
    queue.Clear();
    EXPECT_EQ(a->AddToRenderQueueClipped(&queue, flat, 0), 0);
    EXPECT_EQ(queue.GetObjectCount(), 0);
}
