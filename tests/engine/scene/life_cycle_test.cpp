// Entities in the scene: creators, registration for the searcher, deferred
// and immediate removal, the final processing and terrain creation through
// the seam.
#include <gtest/gtest.h>

#include <functional>

#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/scene/SceneMeshes.h"

using namespace VokD3D;

namespace {

// An entity that runs a hook while it is destroyed.
class HookedEntity : public Entity {
public:
    // The mesh is null here. The hook runs in this class's destructor body, so the Entity base is
    // still whole when the hook calls back into the scene.
    HookedEntity(SceneManager* scene, std::function<void()> hook)
        : Entity(scene, "hooked", nullptr, 0, 0, 7, 7, true), m_hook(std::move(hook)) {}
    ~HookedEntity() override {
        if (m_hook) m_hook();
    }

private:
    std::function<void()> m_hook;
};

}  // namespace

TEST(EntityLifeCycle, CreatorsRegistrationAndSpaces) {
    // The scene has no camera yet, which decides the first half: registration for the searcher is
    // settled while an entity is created.
    SceneManager scene(nullptr);
    // The second argument is the space. There is no list for space 10, so the creator answers null
    // instead of an entity without an owner.
    EXPECT_EQ(scene.CreateEntity("x", 10, 7, 0), nullptr);
    Entity* hidden = scene.CreateEntity("a", 2, 7, 0);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(scene.GetWaitingList().empty());  // no camera shows space 2
    EXPECT_EQ(hidden->GetObjectSet(), 7);
    EXPECT_FLOAT_EQ(hidden->GetOrigBox().GetMax().y, 25);
    EXPECT_FLOAT_EQ(hidden->GetHeadOffset(), 50);
    // The camera shows space 2 only after "a" was made. "a" is not queued afterwards, so the
    // waiting list holds "b" alone, while the space list holds both.
    scene.CreateCamera(0, "c")->SetSpaceId(2);
    Entity* shown = scene.CreateEntity("b", 2, 7, 0);
    EXPECT_EQ(scene.GetWaitingList(), (std::vector<Entity*>{shown}));
    EXPECT_EQ(scene.GetSpaceList(2).size(), 2u);

    // With the client off the cameras no longer decide: no camera shows space 3, yet the entity of
    // set 1 is queued and the one of set 7 is not.
    scene.SetClient(false);
    Entity* g7 = scene.CreateEntity("c", 3, 7, 0);
    Entity* g1 = scene.CreateEntity("d", 3, 1, 0);
    EXPECT_EQ(std::count(scene.GetWaitingList().begin(), scene.GetWaitingList().end(), g7), 0);
    EXPECT_EQ(std::count(scene.GetWaitingList().begin(), scene.GetWaitingList().end(), g1), 1);

    // Reset deletes the entities of every space (LSan would report the rest).
    scene.Reset();
    for (int s = 0; s < SceneManager::kSpaces; ++s) EXPECT_TRUE(scene.GetSpaceList(s).empty());
}

TEST(EntityLifeCycle, DeferredRemovalQueuesOnceAndTakesAttachedEntitiesAlong) {
    SceneManager scene(nullptr);
    Entity* parent = scene.CreateEntity("parent", 0, 7, 0);
    Entity* child = scene.CreateEntity("child", 0, 7, 0);
    // Attached below the parent: out of its space list, owned by the node.
    scene.RemoveEntityNow(nullptr);
    // The cast edits the scene's own list. Left in it, the child would be held both by the space
    // and by its parent, and two owners would delete it.
    const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).remove(child);
    parent->AttachChild(child);

    scene.RemoveEntity(parent);
    // The second call must leave the queue at one entry, since a pointer queued twice would be
    // deleted twice.
    scene.RemoveEntity(parent);
    EXPECT_EQ(scene.GetDeletionQueue(), (std::vector<Entity*>{parent}));
    EXPECT_TRUE(parent->IsDeleted());
    EXPECT_TRUE(child->IsDeleted());
    // The child is marked but not queued itself: its parent's deletion takes it along, and this
    // separate list keeps track of it until then.
    EXPECT_EQ(scene.GetMarkedAttached(), (std::vector<Entity*>{child}));
    EXPECT_EQ(scene.GetSpaceList(0).size(), 1u);  // stays until the final processing
    EXPECT_EQ(scene.CheckPickDelEntity(parent), nullptr);
    // This deletes both entities, so parent and child dangle from here on and the checks below
    // look at the scene's lists alone.
    scene.FinalProcess();
    EXPECT_TRUE(scene.GetSpaceList(0).empty());
    EXPECT_TRUE(scene.GetDeletionQueue().empty());
    EXPECT_TRUE(scene.GetMarkedAttached().empty());
}

TEST(EntityLifeCycle, RemovalsQueuedByDestructorsAreProcessedToo) {
    SceneManager scene(nullptr);
    Entity* other = scene.CreateEntity("other", 1, 7, 0);
    // The hook fires inside FinalProcess, while "hooked" is being deleted, and queues "other" at
    // that moment. A pass over just the entries present at the start would leave "other" behind.
    auto* hooked = new HookedEntity(&scene, [&] { scene.RemoveEntity(other); });
    // The constructor does not enter an entity into its space list; putting it there by hand gives
    // it to the scene like a created one.
    const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(hooked);
    scene.RemoveEntity(hooked);
    scene.FinalProcess();
    EXPECT_TRUE(scene.GetSpaceList(1).empty());  // "other" went in the same processing
    EXPECT_TRUE(scene.GetDeletionQueue().empty());
}

TEST(EntityLifeCycle, ImmediateRemovalFinishesAnOpenSearch) {
    // Declared before the scene and so destroyed after it: the scene holds a pointer to the
    // factory.
    FlatTerrainFactory factory(64, 4);
    SceneManager scene(nullptr);
    scene.Seams().SetTerrainFactory(&factory);
    Camera* camera = scene.CreateCamera(0, "c");
    camera->SetSpaceId(0);
    ASSERT_NE(scene.CreateTerrain("t", "ground.ter", 0), nullptr);
    EXPECT_TRUE(scene.GetSearcher().IsInitialized());
    Entity* a = scene.CreateEntity("a", 0, 7, 0);
    Entity* b = scene.CreateEntity("b", 0, 7, 0);
    a->Translate(10, 0, 10);
    b->Translate(12, 0, 12);
    // Creation leaves entities waiting; this call hands them to the searcher and gives them their
    // search nodes. They are moved first, so they are registered at 10 and 12, on both sides of
    // the point 11 searched below.
    EXPECT_EQ(scene.AddEntitiesForSearching(), 0);
    EXPECT_NE(a->GetSearchNode(), nullptr);
    ASSERT_NE(scene.GetSearcher().FindFirst(0, 11.0f, 11.0f), nullptr);
    scene.RemoveEntityNow(a);  // would leave a freed object in the open search
    EXPECT_FALSE(scene.GetSearcher().IsSearching());
    std::vector<RenderObject*> found;
    // A fresh search over the same point finds b alone, so the removal also took a out of the
    // searcher.
    for (RenderObject* o = scene.GetSearcher().FindFirst(0, 11.0f, 11.0f); o; o = scene.GetSearcher().FindNext())
        found.push_back(o);
    EXPECT_EQ(found, (std::vector<RenderObject*>{b}));
}

TEST(EntityLifeCycle, RegisterUpdateMarksQueuedOnlyWhenTaken) {
    SceneManager scene(nullptr);
    Entity* e = scene.CreateEntity("e", 4, 7, 0);
    // The refused call must leave the flag false. Were it set, the later call would take the
    // entity for queued and it would not get into the list.
    e->RegisterUpdate();
    EXPECT_FALSE(e->m_queuedForUpdate);  // no camera shows space 4
    EXPECT_TRUE(scene.GetUpdateList().empty());
    scene.CreateCamera(1, "c")->SetSpaceId(4);
    e->RegisterUpdate();
    EXPECT_TRUE(e->m_queuedForUpdate);
    e->RegisterUpdate();
    EXPECT_EQ(scene.GetUpdateList().size(), 1u);
}

TEST(EntityLifeCycle, SearchSetsAndShowInGame) {
    SceneManager scene(nullptr);
    Entity* e = scene.CreateEntity("e", 0, 14, 0);
    EXPECT_FALSE(scene.SetSearchSet(e, 14, true));
    EXPECT_FALSE(scene.ShowInGame(e, 10, false));
    EXPECT_TRUE(scene.ShowInGame(e, 1, true));
    EXPECT_EQ(e->GetObjectSet(), 1);
    Entity* g7 = scene.CreateEntity("g", 0, 7, 0);
    // True does not mean that the set changed: the entity of set 14 moved to 1 above, while this
    // one keeps its 7.
    EXPECT_TRUE(scene.ShowInGame(g7, 1, true));
    EXPECT_EQ(g7->GetObjectSet(), 7);
}

TEST(EntityLifeCycle, ClonesShareTheMesh) {
    SceneManager scene(nullptr);
    // Declared after the scene, so it is destroyed while the scene still holds both entities. That
    // is why they release their resources at the end of the test.
    auto mesh = voktest::BuildMesh({"m"}, {voktest::Triangle("p", {0, 0, 0}, {1, 0, 0}, {0, 0, 1})});
    auto* source = new Entity(&scene, "src", mesh.get(), 0, 0, 7, 7, true);
    const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(source);
    source->SetBillBoard(true);
    Entity* clone = scene.CloneEntity(source);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "NewEntity");
    EXPECT_EQ(clone->GetMesh(), mesh.get());
    EXPECT_EQ(mesh->GetRefCount(), 1);
    EXPECT_TRUE(clone->IsBillBoard());
    EXPECT_EQ(clone->GetSubEntityCount(), 1);
    EXPECT_EQ(scene.CloneEntity(nullptr), nullptr);
    // The meshes here belong to the test: the entities let go of them first.
    source->ReleaseResources();
    clone->ReleaseResources();
}

TEST(TerrainHookUp, CreationThroughTheSeamAndFailures) {
    SceneManager scene(nullptr);
    EXPECT_EQ(scene.CreateTerrain("t", "a.ter", 0), nullptr);  // no factory
    FlatTerrainFactory factory(32, 2);
    scene.Seams().SetTerrainFactory(&factory);
    ITerrain* first = scene.CreateTerrain("t", "a.ter", 0);
    ASSERT_NE(first, nullptr);
    ITerrain* second = scene.CreateTerrain("t", "b.ter", 0);  // the old one goes first (LSan)
    EXPECT_EQ(scene.GetTerrain(), second);
    factory.missing.push_back("gone.ter");
    EXPECT_EQ(scene.CreateTerrain("t", "gone.ter", 0), nullptr);
    EXPECT_EQ(scene.GetTerrain(), second);  // a file that does not load changes nothing
    float x, z, w, d;
    scene.GetSearcher().GetArea(x, z, w, d);
    // 64 is 32 * 2, from the factory's two arguments: the searcher still covers the second terrain
    // after the failed load.
    EXPECT_FLOAT_EQ(w, 64);
    ASSERT_NE(scene.CreateClayTerrain("c", "c.cmp", 0), nullptr);
    // One call drops both the terrain and the clay terrain.
    scene.DestroyTerrain();
    EXPECT_EQ(scene.GetTerrain(), nullptr);
    EXPECT_EQ(scene.GetClayTerrain(), nullptr);
}
