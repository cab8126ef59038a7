// The resource base and the reference-counted pools of the resource manager,
// exercised with small resource types of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "engine/root/Engine.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/io/Serializer.h"
#include "engine/terrain/TerrainData.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::LogCapture;
using voktest::MakeZip;
using voktest::StockResourceManager;
using voktest::TempDir;

namespace {

// What the test resources did, in order: "load name", "unload name",
// "delete name".
std::vector<std::string> g_journal;
// Names whose Load fails.
std::set<std::string> g_failing;

// A resource that reads "int32 length + bytes" from its package entry, or
// from its file under the resource root.
class TestResource : public Resource, public CSerializer {
public:
    TestResource(ResourceManager* m, const char* folder, const char* name, const SResourceArgs& args)
        : Resource(m, folder, name), args(args) {}
    // The name can still be read here because the Resource base is destroyed only after this body
    // has run.
    ~TestResource() override { g_journal.push_back(std::string("delete ") + m_szName); }

    // Writes to the journal and counts the call before anything can fail, so failed loads are
    // recorded too. Handle, size and loaded flag are set only on the way to success.
    bool Load(CPack* pack, int argument) override {
        g_journal.push_back(std::string("load ") + m_szName);
        lastPack = pack;
        lastArgument = argument;
        ++loads;
        // Leaves before a handle exists and before MarkLoaded, so the manager sees a resource that
        // is still unloaded.
        if (g_failing.count(m_szName)) return false;
        if (readsData) {
            std::string path;
            // The object is both the reader and the resource being read, hence *this twice. The
            // pack may be null, in which case the data comes from disk.
            bool opened = OpenResourceFile(*this, *this, pack, m_szName);
            if (!opened || !ReadString(content)) return false;
            Close();
        }
        // A device object per load, as textures and fonts get.
        m_pHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(++s_nextHandle));
        driverAtLoad = m_pManager ? m_pManager->GetDriver() : nullptr;
        m_nSize = static_cast<int>(content.size());
        // Comes last because it turns the loaded flag on and stamps the load time; its result is
        // the result of the load.
        return MarkLoaded();
    }
    // The handle is cleared here because the base Unload leaves it in place. The base call then
    // resets the loaded flag, the size and the reference count.
    void Unload() override {
        g_journal.push_back(std::string("unload ") + m_szName);
        m_pHandle = nullptr;
        content.clear();
        Resource::Unload();
    }

    static inline unsigned s_nextHandle = 0;
    // Off by default, so tests about counting and sharing can use names that have no file behind
    // them. A test that checks contents turns it on, and the fixture constructor turns it off
    // again for the next one.
    static inline bool readsData = false;
    SResourceArgs args;
    CPack* lastPack = nullptr;
    // Stays -1 until Load runs, and the tests pass arguments from 0 up, so the start value cannot
    // be mistaken for a real argument.
    int lastArgument = -1;
    int loads = 0;
    std::string content;
    IMultiMediaDriver* driverAtLoad = nullptr;
};

Resource* MakeTest(ResourceManager* m, const char* folder, const char* name, const SResourceArgs& args) {
    return new TestResource(m, folder, name, args);
}

// The cast is unchecked, so it is valid only for resources that MakeTest created.
TestResource* T(Resource* r) { return static_cast<TestResource*>(r); }

// Every pool makes test resources.
class ResourceManagerTest : public ::testing::Test {
protected:
    // The journal, the failing names and readsData are globals that outlive a test, so they are
    // reset here before each one. After that, each pool gets MakeTest as its factory.
    ResourceManagerTest() {
        g_journal.clear();
        g_failing.clear();
        TestResource::readsData = false;
        for (int i = 0; i < RESPOOL_COUNT; ++i) {
            SResourceKind kind;
            kind.create = MakeTest;
            manager.SetResourceKind(static_cast<EResourcePool>(i), kind);
        }
    }

    size_t Count(const std::string& event) const {
        size_t n = 0;
        // The comparison yields a bool that adds 0 or 1, so only exact matches of event and name
        // count.
        for (const auto& e : g_journal) n += e == event;
        return n;
    }

    // Destroyed after the test body, so the deletions it causes are journalled too late for that
    // test to count. The next fixture clears them away.
    StockResourceManager manager;
};

// ---- the resource base ----------------------------------------------------------

TEST(ResourceTest, ConstructionAndUnload) {
    // A null manager is allowed, which lets the base be tested without a pool.
    TestResource r(nullptr, "Folder", "Name", SResourceArgs{});
    EXPECT_STREQ("Name", r.GetName());
    EXPECT_STREQ("Folder", r.GetFolder());
    EXPECT_FALSE(r.IsLoaded());
    EXPECT_EQ(0, r.GetRefCount());
    EXPECT_EQ(nullptr, r.GetHandle());
    EXPECT_TRUE(r.Resource::MarkLoaded());
    EXPECT_TRUE(r.IsLoaded());
    EXPECT_GT(r.GetLoadTime(), 1500000000);
    r.m_nSize = 10;
    r.m_nRefCount = 3;
    int handle;
    r.m_pHandle = &handle;
    // The qualified call skips the override in TestResource, which would clear the handle and hide
    // that the base keeps it.
    r.Resource::Unload();
    EXPECT_FALSE(r.IsLoaded());
    EXPECT_EQ(0, r.GetSize());
    EXPECT_EQ(0, r.GetRefCount());
    EXPECT_STREQ("Name", r.GetName()) << "name, folder and handle stay";
    EXPECT_STREQ("Folder", r.GetFolder());
    EXPECT_EQ(&handle, r.GetHandle());

    TestResource empty(nullptr, nullptr, "", SResourceArgs{});
    EXPECT_STREQ("", empty.GetName());
    EXPECT_STREQ("", empty.GetFolder());
    std::string longName(400, 'x');
    TestResource cut(nullptr, "", longName.c_str(), SResourceArgs{});
    // The base cuts 400 characters to 255 without complaint. The manager refuses such names
    // instead, as NamesLongerThanAResourceNameAreRefused shows.
    EXPECT_EQ(255u, strlen(cut.GetName()));
}

// A name is matched to the disk without regard to case, and the answer carries the spelling found
// there: models\hero.cmh gives Models/Hero.CMH under the root.
TEST(ResourceTest, DiskPathsStayUnderTheResourceRoot) {
    TempDir dir;
    dir.write("Models/Hero.CMH", "x");
    StockResourceManager manager;
    manager.SetResourceRoot(dir.path().c_str());
    TestResource r(&manager, "", "models\\hero.cmh", SResourceArgs{});
    std::string path;
    EXPECT_TRUE(r.ResolveDiskPath("models\\hero.cmh", path));
    EXPECT_EQ(dir.path() + "/Models/Hero.CMH", path);
    EXPECT_TRUE(r.ResolveDiskPath("\\Models\\HERO.cmh", path)) << "a leading separator means the root";
    EXPECT_EQ(dir.path() + "/Models/Hero.CMH", path);

    LogCapture log(dir);
    // Three ways out of the root: climbing at once, climbing after entering a folder (one level
    // down, two up), and an absolute path with a drive letter.
    for (const char* bad : {"..\\secret.txt", "models\\..\\..\\x", "C:\\Windows\\x.dll"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(r.ResolveDiskPath(bad, path));
    }
    EXPECT_TRUE(log.contains("is refused"));

    // The name itself contains no climb, but the link leads out of the root. A check of the text
    // alone would accept it, so the resolved target has to be tested.
    std::filesystem::create_symlink("/etc", dir.file("escape"));
    EXPECT_FALSE(r.ResolveDiskPath("escape\\passwd", path));
}

// ---- reference counts, sharing and release ---------------------------------------

TEST_F(ResourceManagerTest, LoadingANameTwiceSharesOneResource) {
    // The count holds the users beyond the first: 0 after one load, 1 after two. Two releases are
    // therefore needed before the resource unloads.
    Resource* a = manager.LoadMesh("Models\\Hero.CMH", 7);
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("models\\hero.cmh", a->GetName());
    EXPECT_EQ(7, T(a)->lastArgument);
    EXPECT_EQ(0, a->GetRefCount());
    // A load that finds the resource in use does not load it again, so the argument 0 has no
    // effect and the load counter stays at 1.
    EXPECT_EQ(a, manager.LoadMesh("models\\hero.cmh", 0));
    EXPECT_EQ(1, a->GetRefCount());
    EXPECT_EQ(1, T(a)->loads);
    // Looking a resource up adds no user; otherwise the release below would not bring the count
    // from 1 to 0.
    EXPECT_EQ(a, manager.GetMesh("MODELS\\HERO.CMH"));

    EXPECT_TRUE(manager.UnloadMesh("models\\hero.cmh", false));
    EXPECT_EQ(0, a->GetRefCount());
    EXPECT_TRUE(a->IsLoaded());
    // The count is already 0, so this is the last user's release and it unloads. Passing false
    // keeps the object in the pool for a later load.
    EXPECT_TRUE(manager.UnloadMesh("models\\hero.cmh", false));
    EXPECT_FALSE(a->IsLoaded());
    EXPECT_EQ(a, manager.GetMesh("models\\hero.cmh")) << "kept unloaded under its name";
    EXPECT_EQ(1u, Count("unload models\\hero.cmh"));
    EXPECT_EQ(0u, Count("delete models\\hero.cmh"));
}

TEST_F(ResourceManagerTest, AReleasedResourceLoadsAgainBeforeItIsHandedOut) {
    Resource* a = manager.LoadTexture("t.png", 3);
    ASSERT_TRUE(manager.UnloadTexture("t.png", false));
    ASSERT_FALSE(a->IsLoaded());

    Resource* again = manager.LoadTexture("T.png", 5);
    ASSERT_EQ(a, again) << "the same object comes back";
    EXPECT_TRUE(again->IsLoaded());
    // The reload passes on the new argument, 5, and not the 3 of the first load.
    EXPECT_EQ(5, T(again)->lastArgument);
    EXPECT_EQ(0, again->GetRefCount()) << "it has one user again, not two";
    // With true, the last release also deletes the object, so a and again must not be used after
    // this line.
    EXPECT_TRUE(manager.UnloadTexture("t.png", true));
    EXPECT_EQ(nullptr, manager.GetTexture("t.png"));
    EXPECT_EQ(1u, Count("delete t.png"));
}

TEST_F(ResourceManagerTest, AReleasedResourceThatNoLongerLoadsLeavesThePool) {
    ASSERT_NE(nullptr, manager.LoadTexture("gone.png", 0));
    ASSERT_TRUE(manager.UnloadTexture("gone.png", false));
    // The name loaded once and fails from here on, so the pool has to cope with an object it
    // already holds.
    g_failing.insert("gone.png");
    EXPECT_EQ(nullptr, manager.LoadTexture("gone.png", 0));
    EXPECT_EQ(nullptr, manager.GetTexture("gone.png"));
    // The failed reload deletes the kept object instead of leaving an unloaded entry, so pointers
    // from the first load are dead by now.
    EXPECT_EQ(1u, Count("delete gone.png"));
}

TEST_F(ResourceManagerTest, AResourceStillInUseIsSharedAsItIs) {
    // Unloading the whole pool without deleting leaves users holding their
    // resources; a further load only adds a user.
    Resource* a = manager.LoadTexture("a.png", 0);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, manager.LoadTexture("a.png", 0));
    // Resource::Unload sets the count to 0, yet 1 is expected below, so the pool has to preserve
    // the count around the unload.
    manager.UnloadAllTextures(false);
    EXPECT_FALSE(a->IsLoaded());
    EXPECT_EQ(1, a->GetRefCount()) << "counts survive the unload";
    // A count above 0 means others still hold the resource, so it is shared although it is
    // unloaded. With a count of 0, as in AReleasedResourceLoadsAgainBeforeItIsHandedOut, the same
    // call would load it again.
    EXPECT_EQ(a, manager.LoadTexture("a.png", 0));
    EXPECT_EQ(2, a->GetRefCount());
    EXPECT_EQ(1, T(a)->loads);
}

TEST_F(ResourceManagerTest, AFailedLoadLeavesNothingBehind) {
    // The object is created and registered before its Load can fail, so a failure must both take
    // it out of the pool and delete it, once.
    g_failing.insert("bad.skel");
    EXPECT_EQ(nullptr, manager.LoadSkeleton("bad.skel"));
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_SKELETON).Count());
    EXPECT_EQ(1u, Count("delete bad.skel"));
    EXPECT_EQ(nullptr, manager.LoadSkeleton(""));
    EXPECT_EQ(nullptr, manager.LoadSkeleton(nullptr));
}

TEST_F(ResourceManagerTest, ReleaseByObjectAndUnknownNames) {
    Resource* a = manager.LoadSkeletonAnimation("walk.ani");
    Resource* b = manager.LoadSkeleton("walk.ani");  // same name, another pool
    ASSERT_NE(a, b);
    // Release by pointer checks that the object belongs to this pool. The equal name must not be
    // enough, or the skeleton would be released through the wrong pool.
    EXPECT_FALSE(manager.UnloadSkeletonAnimation(b, true)) << "not this pool's object";
    EXPECT_FALSE(manager.UnloadSkeletonAnimation("run.ani", true));
    // The cast selects the overload that takes a resource, since a bare nullptr would convert to a
    // name pointer just as well.
    EXPECT_FALSE(manager.UnloadSkeletonAnimation(static_cast<Resource*>(nullptr), true));
    EXPECT_TRUE(manager.UnloadSkeletonAnimation(a, true));
    EXPECT_EQ(nullptr, manager.GetSkeletonAnimation("walk.ani"));
    EXPECT_TRUE(manager.UnloadSkeleton(b, false));
    EXPECT_FALSE(b->IsLoaded());
}

TEST_F(ResourceManagerTest, UnloadAllWithDeletionEmptiesThePool) {
    ASSERT_NE(nullptr, manager.LoadDynamicLib("a.so"));
    Resource* b = manager.LoadDynamicLib("b.so");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(b, manager.LoadDynamicLib("b.so"));
    // b.so has two users at this point and is deleted all the same: emptying a pool with deletion
    // ignores the counts, and any pointer still held becomes invalid.
    manager.UnloadAllDynamicLibs(true);
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_DYNAMICLIB).Count());
    EXPECT_EQ(1u, Count("unload a.so"));
    EXPECT_EQ(1u, Count("delete b.so"));
}

TEST_F(ResourceManagerTest, EveryFontLoadMakesANewFont) {
    // The second load uses the same face name but another size, weight and flags. Sharing by name
    // would hand back the first font with the wrong look, so each load gets a generated name.
    Resource* f1 = manager.LoadFont("F", 12, 400, 1);
    Resource* f2 = manager.LoadFont("F", 14, 700, 0);
    ASSERT_NE(nullptr, f1);
    ASSERT_NE(nullptr, f2);
    ASSERT_NE(f1, f2);
    std::string n1 = f1->GetName(), n2 = f2->GetName();
    // Finding the prefix at position 0 means the name starts with it. The rest is a running
    // number, and only the step of 1 between two fonts is checked, not where counting starts.
    ASSERT_EQ(0u, n1.rfind("f~", 0));
    EXPECT_EQ(std::stoi(n1.substr(2)) + 1, std::stoi(n2.substr(2)));
    EXPECT_EQ(12u, T(f1)->args.size);
    EXPECT_EQ(400u, T(f1)->args.weight);
    EXPECT_EQ(1u, T(f1)->args.flags);
    EXPECT_EQ(700u, T(f2)->args.weight);
    // The generated name is the key for later lookups and for release; the plain face name would
    // not tell the two fonts apart.
    EXPECT_EQ(f2->GetHandle(), manager.GetFontHandle(n2.c_str()));
    EXPECT_TRUE(manager.UnloadFont(n1.c_str(), true));
    EXPECT_EQ(nullptr, manager.GetFontHandle(n1.c_str()));
}

// The flag and the value travel in the creation arguments, so they are already in place when Load
// runs, and Load itself gets 0.
TEST_F(ResourceManagerTest, SoundsTakeTheirFlagAndValueBeforeLoading) {
    Resource* s = manager.LoadSound("Hit.WAV", true, 42);
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(T(s)->args.flag);
    EXPECT_EQ(42, T(s)->args.value);
    EXPECT_EQ(0, T(s)->lastArgument);
    EXPECT_EQ(s->GetHandle(), manager.GetSoundHandle("hit.wav"));
    manager.UnloadAudioDeviceDenpendResources(true);
    EXPECT_EQ(nullptr, manager.GetSoundHandle("hit.wav"));
    // The pool was just emptied, so there is nothing to reload, and that counts as success.
    EXPECT_TRUE(manager.ReloadAudioDeviceDenpendResources());
}

TEST_F(ResourceManagerTest, AddTextureRegistersADeviceTextureWithoutLoading) {
    // The two ints only lend their addresses as handles that are distinct and not null.
    int device1, device2;
    Resource* t = manager.AddTexture("Shadow", &device1);
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(t->IsLoaded());
    EXPECT_EQ(0, T(t)->loads);
    EXPECT_EQ(&device1, manager.GetTextureHandle("shadow"));
    // Adding a known name again only adds a user: the count goes from 0 to 1, and the second
    // handle is not taken over.
    EXPECT_EQ(t, manager.AddTexture("SHADOW", &device2));
    EXPECT_EQ(1, t->GetRefCount());
    EXPECT_EQ(&device1, t->GetHandle()) << "an existing texture keeps its own handle";
}

TEST_F(ResourceManagerTest, CreateMeshMakesAnEmptyUnloadedMesh) {
    Resource* m = manager.CreateMesh("Panel0");
    ASSERT_NE(nullptr, m);
    EXPECT_FALSE(m->IsLoaded());
    EXPECT_EQ(0, T(m)->loads);
    // A second creation under the same name, in any case, shares the first mesh and raises its
    // count, as loading does.
    EXPECT_EQ(m, manager.CreateMesh("panel0"));
    EXPECT_EQ(1, m->GetRefCount());
    EXPECT_EQ(nullptr, manager.CreateMesh(""));
}

TEST_F(ResourceManagerTest, SearchPathsPrefixTheKeyAndReleaseFindsIt) {
    // The search path becomes part of the key: Tex and A.png give tex\a.png. Lookup and release
    // have to build the key in the same way, or the short name would miss the loaded texture.
    manager.AddTextureSearchPath("Tex");
    Resource* t = manager.LoadTexture("A.png", 0);
    ASSERT_NE(nullptr, t);
    EXPECT_STREQ("tex\\a.png", t->GetName());
    EXPECT_EQ(t->GetHandle(), manager.GetTextureHandle("a.png"));
    EXPECT_TRUE(manager.UnloadTexture("a.png", true)) << "a name releases what the same name loaded";
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_TEXTURE).Count());

    // The handle of "Terrain" is asked without the search path.
    int device;
    manager.AddTexture("Terrain", &device);
    EXPECT_EQ(&device, manager.GetTextureHandle("Terrain"));

    manager.AddDynamicLibSearchPath();
    Resource* lib = manager.LoadDynamicLib("Plugin.so");
    EXPECT_STREQ(".\\plugin.so", lib->GetName());
}

TEST_F(ResourceManagerTest, NamesLongerThanAResourceNameAreRefused) {
    // 300 characters exceed the 255 that a resource can store. A shortened name would no longer
    // match its key, and two long names could end up the same.
    std::string name(300, 'n');
    EXPECT_EQ(nullptr, manager.LoadMesh(name.c_str(), 0));
    EXPECT_EQ(nullptr, manager.CreateMesh(name));
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_MESH).Count());
}

TEST_F(ResourceManagerTest, APoolWithoutAResourceTypeLoadsNothing) {
    // A default SResourceKind has no create function, so both loading and creating must return
    // null instead of calling it.
    manager.SetResourceKind(RESPOOL_MESH, SResourceKind{});
    EXPECT_EQ(nullptr, manager.LoadMesh("a.cmh", 0));
    EXPECT_EQ(nullptr, manager.CreateMesh("a"));
}

// ---- device reset ------------------------------------------------------------

TEST_F(ResourceManagerTest, TexturesAndFontsReloadAfterADeviceReset) {
    // The addresses of two locals serve as driver pointers. The test resources store and compare
    // them but never call through them.
    int firstDevice, secondDevice;
    auto* driver1 = reinterpret_cast<IMultiMediaDriver*>(&firstDevice);
    auto* driver2 = reinterpret_cast<IMultiMediaDriver*>(&secondDevice);
    manager.SetDriver(driver1);
    Resource* a = manager.LoadTexture("a.png", 1);
    Resource* b = manager.LoadTexture("b.png", 0);
    // Gives b a second user, so that its count of 1 can be followed through the unload and the
    // reload.
    EXPECT_EQ(b, manager.LoadTexture("b.png", 0));
    Resource* font = manager.LoadFont("SimHei", 12, 400, 0);
    Resource* mesh = manager.LoadMesh("m.cmh", 0);
    void* oldHandle = a->GetHandle();

    // Without deletion, the textures and fonts stay registered with their counts and lose only
    // their device objects. That is what makes the reload below possible.
    manager.UnloadVideoDeviceDenpendResources(false);
    for (Resource* r : {a, b, font}) {
        EXPECT_FALSE(r->IsLoaded());
        EXPECT_EQ(nullptr, r->GetHandle());
    }
    EXPECT_EQ(1, b->GetRefCount());
    EXPECT_TRUE(mesh->IsLoaded()) << "meshes do not depend on the device";

    manager.SetDriver(driver2);  // the device comes back as a new one
    // Drops the earlier loads and unloads, so the journal size below covers the reload alone: a, b
    // and the font make 3, and a reloaded mesh would make 4.
    g_journal.clear();
    EXPECT_TRUE(manager.ReloadVideoDeviceDenpendResources());
    for (Resource* r : {a, b, font}) {
        EXPECT_TRUE(r->IsLoaded());
        EXPECT_NE(nullptr, r->GetHandle());
        EXPECT_EQ(driver2, T(r)->driverAtLoad);
        // The reload passes 0 to each resource, even to a, which was first loaded with 1.
        EXPECT_EQ(0, T(r)->lastArgument);
    }
    EXPECT_NE(oldHandle, a->GetHandle());
    EXPECT_EQ(1, b->GetRefCount());
    EXPECT_EQ(3u, g_journal.size()) << "only textures and fonts load again";
    EXPECT_EQ(a->GetHandle(), manager.GetTextureHandle("a.png"));

    // With deletion, both device pools end up empty, while the mesh pool keeps its entry.
    manager.UnloadVideoDeviceDenpendResources(true);
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_TEXTURE).Count());
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_FONT).Count());
    EXPECT_EQ(1u, manager.GetPool(RESPOOL_MESH).Count());
}

// ---- super strings, reset and release -----------------------------------------

TEST_F(ResourceManagerTest, SuperStrings) {
    EXPECT_FALSE(manager.IsSuperString("anything"));
    // A lone separator yields two empty pieces, and both are dropped. This matters because an
    // empty prefix matches any name, as the end of this test shows.
    manager.SetSuperString("^");
    EXPECT_TRUE(manager.GetSuperStrings().empty());
    manager.SetSuperString("");
    EXPECT_TRUE(manager.GetSuperStrings().empty());
    manager.SetSuperString("body^Head");
    struct {
        const char* name;
        // Names match by prefix and without regard to case: HEAD_01 starts with head, whereas
        // xhead only contains it.
        bool is;
    } cases[] = {{"HEAD_01", true}, {"Body", true}, {"bodyarmour", true}, {"hand", false}, {"xhead", false}};
    for (const auto& c : cases) EXPECT_EQ(c.is, manager.IsSuperString(c.name)) << c.name;
    // Unlike SetSuperString, this call does not filter out empty text.
    manager.AddSuperString("");
    EXPECT_TRUE(manager.IsSuperString("hand")) << "an empty prefix matches every name";
}

TEST_F(ResourceManagerTest, ResetKeepsOnlyDynamicLibraries) {
    manager.SetSuperString("a");
    // Puts one entry under the same name into each pool, so afterwards each pool can be checked
    // for whether it was emptied.
    for (int i = 0; i < RESPOOL_COUNT; ++i) manager.LoadResource(static_cast<EResourcePool>(i), "x.dat", 0);
    ASSERT_NE(nullptr, manager.LoadFont("f", 1, 1, 1));
    EXPECT_EQ(0, manager.Reset());
    EXPECT_TRUE(manager.GetSuperStrings().empty());
    for (int i = 0; i < RESPOOL_COUNT; ++i)
        EXPECT_EQ(i == RESPOOL_DYNAMICLIB ? 1u : 0u, manager.GetPool(static_cast<EResourcePool>(i)).Count())
            << ResourcePoolName(static_cast<EResourcePool>(i));
    // Release also clears the dynamic libraries that Reset spared. Together the two calls delete
    // x.dat once per pool.
    manager.Release();
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_DYNAMICLIB).Count());
    EXPECT_EQ(static_cast<size_t>(RESPOOL_COUNT), Count("delete x.dat"));
}

TEST_F(ResourceManagerTest, DestructionDeletesEveryResource) {
    {
        // The inner scope ends the manager's life before the counts are read. Resource a still has
        // two users and b was never loaded; both must be deleted exactly once.
        StockResourceManager local;
        SResourceKind kind;
        kind.create = MakeTest;
        local.SetResourceKind(RESPOOL_MESH, kind);
        Resource* a = local.LoadMesh("a", 0);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(a, local.LoadMesh("a", 0));
        EXPECT_NE(nullptr, local.CreateMesh("b"));
    }
    EXPECT_EQ(1u, Count("delete a"));
    EXPECT_EQ(1u, Count("delete b"));
}

// ---- CreatePlane ------------------------------------------------------------

// The description's texts live only during the call.
SPlaneDesc g_plane;
std::string g_planeMaterial, g_planeSubMesh;
int g_planesBuilt = 0;

// The image is smaller than the texture that holds it, so a plane that mixed up the two sizes
// would get wrong corners or wrong texture coordinates.
bool TestImageSize(const Resource*, unsigned& iw, unsigned& ih, unsigned& tw, unsigned& th) {
    iw = 100;
    ih = 50;
    tw = 128;
    th = 64;
    return true;
}

bool TestBuildPlane(Resource*, const SPlaneDesc& plane) {
    g_plane = plane;
    // The two texts are copied into strings because the pointers kept in g_plane are no longer
    // valid once the call returns. The tests must read the strings, not those pointers.
    g_planeMaterial = plane.materialName;
    g_planeSubMesh = plane.subMeshName;
    ++g_planesBuilt;
    return true;
}

class CreatePlaneTest : public ResourceManagerTest {
protected:
    // Runs after the base constructor, so these two kinds replace the plain ones set there, while
    // the other pools keep theirs.
    CreatePlaneTest() {
        g_planesBuilt = 0;
        SResourceKind texture;
        texture.create = MakeTest;
        texture.imageSize = TestImageSize;
        manager.SetResourceKind(RESPOOL_TEXTURE, texture);
        SResourceKind mesh;
        mesh.create = MakeTest;
        mesh.buildPlane = TestBuildPlane;
        manager.SetResourceKind(RESPOOL_MESH, mesh);
    }
};

TEST_F(CreatePlaneTest, BuildsATexturedQuadTheSizeOfTheImage) {
    // CreatePlane takes the texture of that name, asks its kind for the image size and has the
    // mesh kind build the quad, which is stored in the mesh pool under the same lower-cased name.
    Resource* plane = manager.CreatePlane("UI\\Logo.png");
    ASSERT_NE(nullptr, plane);
    EXPECT_TRUE(plane->IsLoaded());
    EXPECT_EQ(0, T(plane)->loads) << "built, not read";
    EXPECT_STREQ("ui\\logo.png", plane->GetName());
    ASSERT_EQ(1, g_planesBuilt);
    // The material name keeps the caller's spelling, although the mesh key is lower-cased.
    EXPECT_EQ("UI\\Logo.png", g_planeMaterial);
    EXPECT_EQ("plane", g_planeSubMesh);
    EXPECT_EQ(1, g_plane.textureCount);
    EXPECT_EQ(0, g_plane.subMeshMaterial);
    EXPECT_TRUE(g_plane.strip);
    EXPECT_EQ(2, g_plane.texCoordComponents);
    const float diffuse[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(diffuse[i], g_plane.diffuse[i]);
        EXPECT_FLOAT_EQ(diffuse[i], g_plane.ambient[i]);
        EXPECT_FLOAT_EQ(0.0f, g_plane.specular[i]);
        EXPECT_FLOAT_EQ(0.0f, g_plane.emissive[i]);
    }
    // Half of 100 x 50 on each side of the origin gives x = 50 or -50 and y = 25 or -25. The order
    // is top right, top left, bottom right, bottom left, which a strip needs to form two triangles
    // that fill the quad.
    const float positions[4][3] = {{50, 25, 0}, {-50, 25, 0}, {50, -25, 0}, {-50, -25, 0}};
    // The image fills only part of the texture, so both edges lie at 100/128 = 50/64 = 0.78125
    // instead of 1. The top edge has v = 0, so v grows downwards while y grows upwards.
    const float u = 100.0f / 128.0f, v = 50.0f / 64.0f;
    const float uvs[4][2] = {{u, 0}, {0, 0}, {u, v}, {0, v}};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(positions[i][k], g_plane.positions[i][k]) << i << "," << k;
        EXPECT_FLOAT_EQ(1.0f, g_plane.normals[i][2]);
        EXPECT_FLOAT_EQ(uvs[i][0], g_plane.texCoords[i][0]);
        EXPECT_FLOAT_EQ(uvs[i][1], g_plane.texCoords[i][1]);
    }
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_TEXTURE).Count()) << "the texture taken for its size is let go";
}

TEST_F(CreatePlaneTest, AnExistingPlaneIsSharedAndItsTextureNotHeld) {
    // Its count is 0 with this one user. Any reference that CreatePlane failed to give back would
    // show as 1 or more at the end.
    Resource* held = manager.LoadTexture("logo.png", 0);  // a user of its own
    Resource* plane = manager.CreatePlane("logo.png");
    EXPECT_EQ(plane, manager.CreatePlane("LOGO.png"));
    EXPECT_EQ(1, plane->GetRefCount());
    EXPECT_EQ(1, g_planesBuilt);
    EXPECT_EQ(0, held->GetRefCount()) << "neither call keeps a reference on the texture";
}

TEST_F(CreatePlaneTest, NoTextureNoPlane) {
    g_failing.insert("missing.png");
    // Without a texture there is no size to build from, so no mesh entry may remain either.
    EXPECT_EQ(nullptr, manager.CreatePlane("missing.png"));
    EXPECT_EQ(nullptr, manager.CreatePlane(""));
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_MESH).Count());
}

TEST_F(CreatePlaneTest, AMeshTypeThatCannotBuildPlanesLeavesNoEmptyMesh) {
    // This kind can create meshes but has no buildPlane. The mesh is dropped again when it cannot
    // be filled, and the texture taken for its size is released as well.
    SResourceKind mesh;
    mesh.create = MakeTest;
    manager.SetResourceKind(RESPOOL_MESH, mesh);
    EXPECT_EQ(nullptr, manager.CreatePlane("logo.png"));
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_MESH).Count());
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_TEXTURE).Count());
}

// ---- paths ----------------------------------------------------------------

TEST(ResourcePathTest, ParentFolderAndFileName) {
    struct {
        const char* path;
        const char* parent;
        const char* file;
    } cases[] = {
        {"a\\b\\c.x", "a\\b", "c.x"}, {"a/b\\c.x", "a/b", "c.x"}, {"a\\b/c.x", "a\\b", "b/c.x"},
        {"c.x", "", "c.x"},           {"\\c.x", "", "c.x"},
    };
    // The two functions cut at different places when separators are mixed. For a\b/c.x the parent
    // ends at the last separator of either sort, giving a\b, while the file name starts after the
    // last backslash, giving b/c.x.
    for (const auto& c : cases) {
        EXPECT_STREQ(c.parent, GetParentFolder(c.path)) << c.path;
        EXPECT_STREQ(c.file, GetFileName(c.path)) << c.path;
    }
    EXPECT_EQ(nullptr, GetParentFolder(""));
    EXPECT_EQ(nullptr, GetFileName(nullptr));
}

TEST(ResourcePathTest, FindResFileClimbsTheCommonFolders) {
    TempDir dir;
    const std::string root = dir.path();
    // Candidates for a\b\c\x.cmh, nearest first.
    EXPECT_STREQ("\\common\\x.cmh", FindResFile("a\\b\\c\\x.cmh", root.c_str())) << "none opens: the last";
    // The files are added from the farthest candidate to the nearest, so each new one must take
    // over from the one before: \common, then a\common, then a\b\common.
    dir.write("common/x.cmh", "root");
    EXPECT_STREQ("\\common\\x.cmh", FindResFile("a\\b\\c\\x.cmh", root.c_str()));
    dir.write("A/Common/X.CMH", "a");
    // The disk spells it A/Common/X.CMH, but the answer is the candidate as it was built from the
    // request. Only the search ignores case.
    EXPECT_STREQ("a\\common\\x.cmh", FindResFile("a\\b\\c\\x.cmh", root.c_str()));
    dir.write("a/b/common/x.cmh", "ab");
    EXPECT_STREQ("a\\b\\common\\x.cmh", FindResFile("a\\b\\c\\x.cmh", root.c_str()));
    // The file's own folder is not a candidate.
    dir.write("a/b/c/common/x.cmh", "abc");
    EXPECT_STREQ("a\\b\\common\\x.cmh", FindResFile("a\\b\\c\\x.cmh", root.c_str()));

    EXPECT_STREQ("x.cmh", FindResFile("x.cmh", root.c_str())) << "no folder: the path itself";
    // With one folder in the path, \common\y.cmh is the sole candidate, and it is returned
    // although no such file exists. A result therefore does not prove that the file is there.
    EXPECT_STREQ("\\common\\y.cmh", FindResFile("c\\y.cmh", root.c_str()));
    EXPECT_EQ(nullptr, FindResFile("", root.c_str()));

    // A folder of that name is no file; paths never leave the root.
    std::filesystem::create_directories(root + "/q/common/z.cmh");
    // q\common\z.cmh exists as a folder and is skipped, so the search falls through to its last
    // candidate.
    EXPECT_STREQ("\\common\\z.cmh", FindResFile("q\\r\\z.cmh", root.c_str()));
    std::filesystem::create_directories(root + "/inner");
    // The file above this root does exist, written as common/x.cmh earlier in the test, so a
    // search that left the root would find it and answer with the other path.
    EXPECT_STREQ("\\common\\x.cmh", FindResFile("..\\s\\x.cmh", (root + "/inner").c_str()))
        << "the candidate ..\\common\\x.cmh above the root is not opened";
}

TEST(ResourcePathTest, LoadTexturesChecksTheFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/Game/Common");
    StockResourceManager manager;
    manager.SetResourceRoot(dir.path().c_str());
    voktest::MessageBoxCapture boxes;
    // The folder is matched without regard to case: game\common finds Game/Common.
    EXPECT_TRUE(manager.LoadTextures("game\\common"));
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_TEXTURE).Count()) << "it loads nothing";
    EXPECT_FALSE(manager.LoadTextures("game\\absent"));
    EXPECT_FALSE(manager.LoadTextures("..\\.."));
    // Each of the two refused folders raised one message box, and the successful call raised none.
    ASSERT_EQ(2u, boxes.boxes.size());
    EXPECT_EQ("FindFirstFile() Failed", boxes.boxes[0].text);
    EXPECT_EQ("Message", boxes.boxes[0].caption);
}

// ---- packages in the client form ------------------------------------------------

class ClientFormTest : public ResourceManagerTest {
protected:
    ClientFormTest() {
        // Sizes of the mesh, texture, animation, skeleton, effect and
        // terrain packages.
        const int sizes[6] = {1000, 2000, 3000, 4000, 5000, 6000};
        for (int i = 0; i < 6; ++i) engine.m_nPoolSize[i] = sizes[i];
        // The trailing slash is needed because the package name is appended directly to the
        // prefix.
        prefix = dir.path() + "/";
    }
    // A failed ASSERT in a helper leaves only the helper, so the calling test would carry on
    // without its package and fail further down.
    void MakePackage(const std::vector<voktest::ZipEntry>& entries) {
        ASSERT_TRUE(MakeZip(dir.file("resource.zip"), entries));
    }
    // A manager on the engine, every pool making test resources.
    std::unique_ptr<ResourceManager> Make() {
        // Built on the fixture's engine, from which Initialize takes the buffer sizes and in which
        // it sets the client flag. The tests hold the result in a local, so it is gone before the
        // engine is destroyed.
        auto m = std::make_unique<StockResourceManager>(&engine);
        SResourceKind kind;
        kind.create = MakeTest;
        for (int i = 0; i < RESPOOL_COUNT; ++i) m->SetResourceKind(static_cast<EResourcePool>(i), kind);
        m->SetResourceRoot(dir.path().c_str());
        return m;
    }

    TempDir dir;
    CEngine engine;
    std::string prefix;
};

TEST_F(ClientFormTest, SevenPoolsOpenTheProjectPackageWithTheirOwnBuffers) {
    MakePackage({{"a.bin", "a"}});
    auto m = Make();
    LogCapture log(dir);
    EXPECT_EQ(0, m->Initialize(prefix.c_str(), true));
    EXPECT_TRUE(engine.m_bClient);
    EXPECT_TRUE(log.contains("Client Resource Manager Working..."));
    // Six sizes serve seven pools, since the two terrain pools share 6000. A pool missing from
    // this table must have no package at all.
    std::map<EResourcePool, int> expected = {
        {RESPOOL_MESH, 1000},        {RESPOOL_TEXTURE, 2000},      {RESPOOL_SKELETON_ANIMATION, 3000},
        {RESPOOL_SKELETON, 4000},    {RESPOOL_EFFECT_PARAM, 5000}, {RESPOOL_TERRAIN, 6000},
        {RESPOOL_CLAY_TERRAIN, 6000}};
    std::set<CPack*> distinct;
    for (int i = 0; i < RESPOOL_COUNT; ++i) {
        auto pool = static_cast<EResourcePool>(i);
        CPack* pack = m->GetPool(pool).GetPack();
        SCOPED_TRACE(ResourcePoolName(pool));
        if (!expected.count(pool)) {
            EXPECT_EQ(nullptr, pack);
            continue;
        }
        ASSERT_NE(nullptr, pack);
        distinct.insert(pack);
        EXPECT_EQ(expected[pool], pack->GetCapacity());
        EXPECT_EQ(expected[pool], pack->GetLimit());
        EXPECT_EQ(prefix + "resource.zip", pack->GetPath());
    }
    // The pools open the same archive but must not share a CPack, because each one has its own
    // buffer of its own size.
    EXPECT_EQ(7u, distinct.size());
    EXPECT_TRUE(m->GetResPackExist());

    // Initialising again opens them afresh without leaking the old ones.
    EXPECT_EQ(0, m->Initialize(nullptr, true));
    EXPECT_TRUE(m->GetResPackExist());
    EXPECT_STREQ(prefix.c_str(), m->GetProjectPrefix()) << "an empty prefix keeps the old one";
}

TEST_F(ClientFormTest, PoolsWithAPackageReadItsEntriesOthersReadFiles) {
    TestResource::readsData = true;
    // LenString puts a 4-byte length in front of the text, so 996 bytes of text make an entry of
    // exactly 1000. An entry has to be smaller than the buffer, not merely equal to it.
    MakePackage({{"Models\\Hero.CMH", voktest::LenString("from package")},
                 {"big.cmh", voktest::LenString(voktest::Pattern(996))}});
    // The same name exists in both places with different text, so the content that was read tells
    // which source was used.
    dir.write("models/hero.cmh", voktest::LenString("from disk"));
    dir.write("sounds/hero.wav", voktest::LenString("sound on disk"));
    auto m = Make();
    ASSERT_EQ(0, m->Initialize(prefix.c_str(), true));

    Resource* mesh = m->LoadMesh("models\\hero.cmh", 0);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ("from package", T(mesh)->content);
    EXPECT_EQ(m->GetPool(RESPOOL_MESH).GetPack(), T(mesh)->lastPack);
    EXPECT_EQ(nullptr, m->LoadMesh("big.cmh", 0)) << "1,000 bytes do not fit a mesh buffer of 1,000";
    // Sounds have no package even in the client form, so this read goes to the file on disk.
    Resource* sound = m->LoadSound("Sounds\\Hero.wav", false, 0);
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ("sound on disk", T(sound)->content);

    // The server form reads everything from files.
    auto server = Make();
    // Passing false selects the server form. It clears the engine's client flag and opens no
    // package, so the mesh that came from the package above now comes from disk.
    ASSERT_EQ(0, server->Initialize(prefix.c_str(), false));
    EXPECT_FALSE(engine.m_bClient);
    EXPECT_FALSE(server->GetResPackExist());
    Resource* diskMesh = server->LoadMesh("Models\\Hero.cmh", 0);
    ASSERT_NE(nullptr, diskMesh);
    EXPECT_EQ("from disk", T(diskMesh)->content);
    EXPECT_EQ(nullptr, server->LoadMesh("..\\outside.cmh", 0));
}

TEST_F(ClientFormTest, NamesInTheirOwnCaseFindThePackageUnderAFolderWithCapitalsAndTheExactFileOnDisk) {
    // A project whose folder has capitals (a checkout under /tmp/Run.X1/),
    // its resources named by absolute path as the scene names its text
    // texture: the package entry is found under the project's folder.
    TestResource::readsData = true;
    const std::string project = dir.path() + "/Run.X1/Data/";
    std::filesystem::create_directories(project);
    ASSERT_TRUE(MakeZip(project + "resource.zip", {{"ui\\Def_Text.png", voktest::LenString("packaged")}}));
    auto m = Make();
    ASSERT_EQ(0, m->Initialize(project.c_str(), true));
    ASSERT_NE(nullptr, m->GetPool(RESPOOL_TEXTURE).GetPack());
    // The absolute path includes the capitals of Run.X1/Data. The project folder has to be
    // recognised and removed before ui/def_text.png can match the entry, whatever the case of
    // either.
    Resource* texture = m->LoadTexture((project + "ui/def_text.png").c_str(), 0);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ("packaged", T(texture)->content);
    EXPECT_EQ(texture, m->LoadTexture((project + "UI/DEF_TEXT.PNG").c_str(), 0)) << "one key for any case";

    // On disk the name as asked is opened: of two files differing only in
    // case, the one named, not the lower-cased key's.
    dir.write("snd/Hero.wav", voktest::LenString("capital"));
    // Needs a file system that tells case apart; otherwise this write would replace the file
    // above.
    dir.write("snd/hero.wav", voktest::LenString("lower"));
    Resource* capital = m->LoadSound("Snd\\Hero.wav", false, 0);
    ASSERT_NE(nullptr, capital);
    EXPECT_EQ("capital", T(capital)->content);
    EXPECT_STREQ("snd\\hero.wav", capital->GetName()) << "the key stays lower-cased";
    // The name as asked is kept beside the key. The key decides what is shared, and the source
    // name decides which file is opened.
    EXPECT_STREQ("Snd\\Hero.wav", capital->GetSourceName());
}

TEST_F(ClientFormTest, GbkNamesLoadFromDiskAndFromThePackageAlikeForEveryTrailByte) {
    // The second byte of a double-byte character may look like a capital
    // (0x41..0x5A) or a backslash (0x5C): it is part of the character, so it
    // is neither lower-cased nor taken for a separator, on either side.
    TestResource::readsData = true;
    std::vector<voktest::ZipEntry> entries;
    std::vector<std::string> names;
    // Covers the 190 trail bytes that GBK allows, 0x40 to 0xFE without 0x7F.
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        std::string name = std::string("d\\\x81") + static_cast<char>(trail) + "X.bin";
        names.push_back(name);
        // The trail value is part of the content, so a wrong match is caught. If 0x41 were
        // lower-cased to 0x61, the entry for 65 would come back as packaged 97.
        entries.push_back({name, voktest::LenString("packaged " + std::to_string(trail))});
        std::string disk = std::string("d/\x81") + static_cast<char>(trail) + "X.bin";
        dir.write(disk, voktest::LenString("on disk " + std::to_string(trail)));
    }
    MakePackage(entries);
    auto m = Make();
    ASSERT_EQ(0, m->Initialize(prefix.c_str(), true));
    ASSERT_NE(nullptr, m->GetPool(RESPOOL_MESH).GetPack());
    for (size_t i = 0; i < names.size(); ++i) {
        // The trail is at index 3, after d, the backslash and the lead byte. The cast to unsigned
        // char keeps values above 0x7F from turning negative.
        const int trail = static_cast<unsigned char>(names[i][3]);
        SCOPED_TRACE(trail);
        // Asked in another case: single-byte letters fold, the trail does not.
        std::string asked = names[i];
        asked[0] = 'D';
        Resource* packaged = m->LoadMesh(asked.c_str(), 0);
        ASSERT_NE(nullptr, packaged);
        EXPECT_EQ("packaged " + std::to_string(trail), T(packaged)->content);
        // Sounds read from files, so the same name is tried against the disk copy right after the
        // package copy.
        Resource* disk = m->LoadSound(asked.c_str(), false, 0);
        ASSERT_NE(nullptr, disk);
        EXPECT_EQ("on disk " + std::to_string(trail), T(disk)->content);
    }
}

TEST_F(ClientFormTest, TheFolderSearchLooksOnDiskNotInThePackage) {
    // The package holds the nearer common copy, the disk only the farther
    // one: FindResFile answers with what the folder holds.
    MakePackage({{"a\\b\\common\\x.cmh", "packaged"}});
    dir.write("a/common/x.cmh", "on disk");
    auto m = Make();
    ASSERT_EQ(0, m->Initialize(prefix.c_str(), true));
    ASSERT_NE(nullptr, m->GetPool(RESPOOL_MESH).GetPack());
    EXPECT_STREQ("a\\common\\x.cmh", FindResFile("a\\b\\c\\x.cmh", dir.path().c_str()));
    // Extract returns the 8 bytes of the entry, which proves that the nearer copy is in the
    // package and was passed over by the folder search.
    EXPECT_EQ(static_cast<int>(strlen("packaged")), m->GetPool(RESPOOL_MESH).GetPack()->Extract("A\\B\\Common\\X.cmh"));
}

TEST_F(ClientFormTest, AMissingOrEmptyPackageLeavesThePoolsOnFiles) {
    auto m = Make();
    LogCapture log(dir);
    // A package that cannot be opened is logged but is no error: Initialize still returns 0 and
    // the pools read files.
    EXPECT_EQ(0, m->Initialize(prefix.c_str(), true));
    EXPECT_TRUE(log.contains("Can not open pack " + prefix + "resource.zip"));
    for (int i = 0; i < RESPOOL_COUNT; ++i) EXPECT_EQ(nullptr, m->GetPool(static_cast<EResourcePool>(i)).GetPack());
    EXPECT_FALSE(m->GetResPackExist());

    // An archive without entries counts as no package, so none of the pools keeps it.
    MakePackage({});
    EXPECT_EQ(0, m->Initialize(prefix.c_str(), true));
    EXPECT_FALSE(m->GetResPackExist());
}

TEST_F(ClientFormTest, TheEngineInitialisesItsManagerFromTheIni) {
    MakePackage({{"a.bin", "a"}});
    dir.write("engine.ini", "[Video]\nMaxMeshSize=1\n");
    snprintf(engine.m_szIniPath, sizeof engine.m_szIniPath, "%s", dir.file("engine.ini").c_str());
    // The ini path and the prefix are set before Initialize, which needs the first for the sizes
    // and the second to find the package.
    engine.SetProjectPrefix(prefix.c_str());
    ASSERT_EQ(0, engine.Initialize(true));
    ResourceManager* m = engine.GetResourceManager();
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(engine.m_bClient);
    ASSERT_NE(nullptr, m->GetPool(RESPOOL_MESH).GetPack());
    // Sizes in the ini count in units of 1024 bytes, so 1 becomes 1024. The texture size is not in
    // this ini and comes out as 2000 x 1024.
    EXPECT_EQ(1024, m->GetPool(RESPOOL_MESH).GetPack()->GetCapacity());
    EXPECT_EQ(2000 * 1024, m->GetPool(RESPOOL_TEXTURE).GetPack()->GetCapacity());
}

// ---- terrain data in its pools ----------------------------------------------------

class TerrainPoolTest : public ::testing::Test {
protected:
    // Sets no test kinds, so the terrain pools use the types that StockResourceManager brings
    // along.
    TerrainPoolTest() { manager.SetResourceRoot(dir.path().c_str()); }
    TempDir dir;
    StockResourceManager manager;
};

TEST_F(TerrainPoolTest, TheEmptyTerrainLoadsInMemoryAndIsShared) {
    // The folder is empty at this point, so a name that is nothing but the extension must load
    // without any file.
    CTerrainData* t = LoadTerrain(manager, ".ter");
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(t->IsLoaded());
    EXPECT_EQ(t, LoadTerrain(manager, ".TER"));
    EXPECT_EQ(1, t->GetRefCount());
    manager.UnloadAllTerrains(true);
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_TERRAIN).Count());
}

TEST_F(TerrainPoolTest, TerrainNamesAndSources) {
    LogCapture log(dir);
    EXPECT_EQ(nullptr, LoadTerrain(manager, "map.cmp")) << "not a TER name";
    EXPECT_EQ(nullptr, LoadTerrain(manager, "missing.ter"));
    // The name has the right extension but the content does not, so the refusal has to come from
    // reading the file.
    dir.write("notter.ter", "XYZ");
    EXPECT_EQ(nullptr, LoadTerrain(manager, "notter.ter"));
    EXPECT_TRUE(log.contains("is not a TER file"));

    // Clay terrain reads only CMP names; others stay unloaded but answer.
    CoreTerrain* other = LoadClayTerrain(manager, "map.ter");
    ASSERT_NE(nullptr, other);
    EXPECT_FALSE(other->IsLoaded());
    EXPECT_EQ(nullptr, LoadClayTerrain(manager, "missing.cmp"));

    // Built directly and not through the manager, so it never enters the pool. The count below
    // stays at 1 for map.ter, since missing.cmp was removed when its load failed.
    CoreTerrain clay(&manager, "", "map.cmp");
    CPack pack;
    EXPECT_FALSE(clay.Load(&pack, 0)) << "a package without the terrain";
    EXPECT_EQ(1u, manager.GetPool(RESPOOL_CLAY_TERRAIN).Count());
}

}  // namespace
