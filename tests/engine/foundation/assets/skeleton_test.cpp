// Skeleton files, core bone states, live bone blending and posing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/assets/Skeleton.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/SkeletonFixtures.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::BoneLine;
using voktest::ExpectQuat;
using voktest::ExpectVec;
using voktest::LogCapture;
using voktest::MakeBoneFile;
using voktest::StockResourceManager;
using voktest::TempDir;

namespace {

// Sine and cosine of 45 degrees. A unit quaternion holds the half angle, so (0,0,kS,kS) is a 90
// degree turn about z. The bone text below writes the same value as 0.70710678.
const float kS = std::sqrt(0.5f);

// Root "root" at (1,0,0) turned 90 degrees about z; its child "arm" at
// (0,2,0) turned 90 degrees about x, with a bone-space offset (0,0,1); a
// second root "prop" at (0,0,5).
const char* kSmallSkeleton =
    "bone root 1 0 0  0 0 0.70710678 0.70710678  0 0 0  0 0 0 1  -1 1 1\n"
    "bone arm  0 2 0  0.70710678 0 0 0.70710678  0 0 1  0 0 0 1   0 0\n"
    "bone prop 0 0 5  0 0 0 1  0 0 0  0 0 0 1  -1 0\n";

// Googletest builds a new fixture object for each test, so files and loaded skeletons don't carry
// over from one test to the next, and the pool counts below reflect one test's own loads.
class SkeletonFileTest : public ::testing::Test {
protected:
    // Runs after both members are constructed. From here on, names given to the manager are
    // resolved against the temporary directory.
    SkeletonFileTest() { manager.SetResourceRoot(dir.path().c_str()); }

    // Turns the text description into a file under the root, then loads it by name. A null result
    // passes through static_cast unchanged, so a refused load can be compared with nullptr
    // directly.
    CoreSkeleton* Load(const std::string& name, const std::string& description) {
        MakeBoneFile(dir, name, description);
        return static_cast<CoreSkeleton*>(manager.LoadSkeleton(name.c_str()));
    }

    // Declared before the manager because members are destroyed in reverse order: the directory
    // still exists while the manager shuts down.
    TempDir dir;
    StockResourceManager manager;
};

// ---- reading ----------------------------------------------------------------------

TEST_F(SkeletonFileTest, ReadsEveryHeaderForm) {
    // The three forms share one body, so the same expectations must hold for each: a csf header
    // with two different numbers, and a tsk header without one. The file names differ because
    // loading a name that is already held returns the existing skeleton instead of reading again.
    const struct {
        const char* header;
        const char* file;
    } forms[] = {{"csf 1100", "a.CSF"}, {"csf 7", "b.csf"}, {"tsk", "c.tsk"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.header);
        CoreSkeleton* core = Load(form.file, std::string(form.header) + "\ni32 3\n" + kSmallSkeleton);
        ASSERT_NE(nullptr, core);
        EXPECT_TRUE(core->IsLoaded());
        ASSERT_EQ(3u, core->GetBones().size());
        EXPECT_EQ("root", core->GetBone(0)->m_strName);
        EXPECT_EQ("arm", core->GetBone(1)->m_strName);
        EXPECT_EQ(-1, core->GetBone(0)->m_nParentId);
        EXPECT_EQ(0, core->GetBone(1)->m_nParentId);
        // The root's line ends in "-1 1 1": parent -1, one child, child id 1. The child list and
        // the arm's own parent id 0 describe the same link from both ends.
        ASSERT_EQ(1, core->GetBone(0)->m_childIds.Count());
        EXPECT_EQ(1, core->GetBone(0)->m_childIds[0]);
        ExpectVec(Vector3(0, 0, 1), core->GetBone(1)->m_boneSpaceTranslation);
        EXPECT_EQ(core, core->GetBone(2)->m_pCoreSkeleton);
        // Both roots, in file order.
        ASSERT_EQ(2, core->GetRootIds().Count());
        EXPECT_EQ(0, core->GetRootIds()[0]);
        EXPECT_EQ(2, core->GetRootIds()[1]);
        // Three bones have ids 0 to 2. One past the end and -1, the parent id of a root, both give
        // null rather than an out-of-range access.
        EXPECT_EQ(nullptr, core->GetBone(3));
        EXPECT_EQ(nullptr, core->GetBone(-1));
        EXPECT_STREQ(core->GetName(), core->GetFileName().c_str());
    }
}

// A child's absolute translation is its own one turned by the inverse of the parent's absolute
// rotation, plus the parent's translation: (2,0,0) + (1,0,0) = (3,0,0). Core bones multiply parent
// by own rotation, while live bones use the opposite order. The y component shows which was used:
// +0.5 here, -0.5 in the live rest pose test.
TEST_F(SkeletonFileTest, RestStatesComposeParentThenOwnRotation) {
    CoreSkeleton* core = Load("small.csf", std::string("csf 1100\ni32 3\n") + kSmallSkeleton);
    ASSERT_NE(nullptr, core);
    const CoreBone* root = core->GetBone(0);
    const CoreBone* arm = core->GetBone(1);
    ExpectVec(Vector3(1, 0, 0), root->m_absTranslation);
    ExpectQuat(Quaternion(0, 0, kS, kS), root->m_absRotation);
    // (0,2,0) turned by the inverse of the root's rotation is (2,0,0).
    ExpectVec(Vector3(3, 0, 0), arm->m_absTranslation);
    // root · arm = (0,0,s,s)·(s,0,0,s).
    ExpectQuat(Quaternion(0.5f, 0.5f, 0.5f, 0.5f), arm->m_absRotation);
    ExpectVec(Vector3(0, 0, 5), core->GetBone(2)->m_absTranslation);
}

// The body is valid in each case, so only the name can cause a refusal. The extension must be
// present and known, and its case doesn't matter. The last name has no file behind it and also
// gives null.
TEST_F(SkeletonFileTest, ExtensionDecidesWhatIsRead) {
    std::string body = std::string("csf 1100\ni32 3\n") + kSmallSkeleton;
    EXPECT_EQ(nullptr, Load("body.txt", body));
    EXPECT_EQ(nullptr, Load("body", body));
    EXPECT_NE(nullptr, Load("Body.Csf", body));
    EXPECT_EQ(nullptr, manager.LoadSkeleton("missing.csf"));
}

TEST_F(SkeletonFileTest, WrongHeaderAndBoneCountAreLogged) {
    // Created before the loads so that their messages are captured.
    LogCapture log(dir);
    EXPECT_EQ(nullptr, Load("bad.csf", "raw CSX\ni32 1100\ni32 1\n" + BoneLine("a", 0, 0, 0, -1, "")));
    EXPECT_TRUE(log.contains("Skeleton文件格式不对: bad.csf"));
    EXPECT_EQ(nullptr, Load("bad2.tsk", "raw TSK_0002\ni32 1\n" + BoneLine("a", 0, 0, 0, -1, "")));
    EXPECT_TRUE(log.contains("Skeleton文件格式不对: bad2.tsk"));
    EXPECT_EQ(nullptr, Load("short.csf", "raw CSF"));
    EXPECT_TRUE(log.contains("Skeleton文件格式不对: short.csf"));
    // From here the header is good and the count is at fault. A count of zero and a file that ends
    // before the count are reported with the same message.
    EXPECT_EQ(nullptr, Load("zero.csf", "csf 1100\ni32 0\n"));
    EXPECT_TRUE(log.contains("Invalid Skeleton bone count,file: zero.csf"));
    EXPECT_EQ(nullptr, Load("nocount.csf", "csf 1100\n"));
    EXPECT_TRUE(log.contains("Invalid Skeleton bone count,file: nocount.csf"));
    // The refused loads must not leave half-built entries in the pool, where a later load by the
    // same name could find them.
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_SKELETON).Count());
}

// Files whose bones are damaged or do not form a tree: refused with a logged
// reason, nothing kept, no crash under the sanitizers.
TEST_F(SkeletonFileTest, HostileBonesAreRefused) {
    // The body follows a good header, and each case is built to reach one particular check. "1 1"
    // among two bones fails on the count, as a bone can have at most one child there; among three
    // bones it passes that and fails as a duplicate. In the parent cycle, bones 1 and 2 name each
    // other with matching child lists, so only the circle check can catch it. The 100-letter names
    // make the cut files long enough to get past the "cannot fit" check.
    struct Case {
        const char* name;
        std::string body;
        const char* logged;
    } cases[] = {
        {"child count -1", "i32 2\nbone a 0 0 0 0 0 0 1 0 0 0 0 0 0 1 -1 -1\n" + BoneLine("b", 0, 0, 0, 0, ""),
         "bone 0 has no valid child count"},
        {"negative child id", "i32 2\nbone a 0 0 0 0 0 0 1 0 0 0 0 0 0 1 -1 1 -3\n" + BoneLine("b", 0, 0, 0, 0, ""),
         "bone 0 has a bad child id"},
        {"child outside", "i32 2\n" + BoneLine("a", 0, 0, 0, -1, "2") + BoneLine("b", 0, 0, 0, 0, ""),
         "bone 0 names a child outside the skeleton"},
        {"too many children", "i32 2\n" + BoneLine("a", 0, 0, 0, -1, "1 1") + BoneLine("b", 0, 0, 0, 0, ""),
         "bone 0 lists more children than the skeleton has bones"},
        {"huge child count",
         "i32 2\nbone a 0 0 0 0 0 0 1 0 0 0 0 0 0 1 -1 0x7fffffff 1\n" + BoneLine("b", 0, 0, 0, 0, ""),
         "bone 0 lists more children than the skeleton has bones"},
        {"parent outside", "i32 2\n" + BoneLine("a", 0, 0, 0, -1, "") + BoneLine("b", 0, 0, 0, 7, ""),
         "bone 1 names parent 7"},
        {"parent below -1", "i32 1\n" + BoneLine("a", 0, 0, 0, -2, ""), "bone 0 names parent -2"},
        {"own parent", "i32 2\n" + BoneLine("a", 0, 0, 0, -1, "") + BoneLine("b", 0, 0, 0, 1, "1"),
         "bone 1 names parent 1"},
        {"parent cycle",
         "i32 3\n" + BoneLine("a", 0, 0, 0, -1, "") + BoneLine("b", 0, 0, 0, 2, "2") + BoneLine("c", 0, 0, 0, 1, "1"),
         "run in a circle"},
        {"child of another parent",
         "i32 3\n" + BoneLine("a", 0, 0, 0, -1, "1 2") + BoneLine("b", 0, 0, 0, 0, "") + BoneLine("c", 0, 0, 0, 1, ""),
         "bone 0 lists child 2 whose parent is 1"},
        {"child listed twice",
         "i32 3\n" + BoneLine("a", 0, 0, 0, -1, "1 1") + BoneLine("b", 0, 0, 0, 0, "") + BoneLine("c", 0, 0, 0, -1, ""),
         "bone 0 lists child 1 twice"},
        {"missing from parent", "i32 2\n" + BoneLine("a", 0, 0, 0, -1, "") + BoneLine("b", 0, 0, 0, 0, ""),
         "bone 1 is missing from the children of bone 0"},
        {"name too long", "i32 1\nbone " + std::string(256, 'n') + " 0 0 0 0 0 0 1 0 0 0 0 0 0 1 -1 0\n",
         "bone 0 has a name longer than 255 bytes"},
        {"name past end", "i32 1\ni32 5000\nraw abc\n", "bones cannot fit"},
        {"huge bone count", "i32 0x7fffffff\n" + BoneLine("a", 0, 0, 0, -1, ""), "bones cannot fit"},
        {"cut in floats",
         "i32 2\n" + BoneLine(std::string(100, 'n'), 0, 0, 0, -1, "") + BoneLine("b", 0, 0, 0, -1, "") + "cut 20\n",
         "bone 1 is cut short in its transforms"},
        {"cut in children",
         "i32 2\n" + BoneLine(std::string(100, 'n'), 0, 0, 0, -1, "1") + BoneLine("b", 0, 0, 0, 0, "0") + "cut 4\n",
         "bone 1 lists children past the end"},
    };
    // Must stay a reference: the file name below comes from the element's position in the array,
    // and the address of a copy would give a meaningless index.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that a message from an earlier one isn't mistaken for
        // this one's.
        LogCapture log(dir);
        std::string file = std::string("hostile_") + std::to_string(&c - cases) + ".csf";
        EXPECT_EQ(nullptr, Load(file, "csf 1100\n" + c.body));
        // The message must name the file as well as the reason. The captured text is printed on
        // failure to show which check answered instead.
        EXPECT_TRUE(log.contains("Skeleton file " + file)) << log.text();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_SKELETON).Count());
}

// Every prefix of a good file is refused cleanly.
TEST_F(SkeletonFileTest, EveryTruncationIsRefused) {
    // MakeBoneFile returns the bytes it wrote, which are then cut to length without building the
    // file again.
    std::string whole = MakeBoneFile(dir, "whole.csf", std::string("csf 1100\ni32 3\n") + kSmallSkeleton);
    // Guards the loop below: with an empty or tiny file it would pass while testing next to
    // nothing.
    ASSERT_GT(whole.size(), 100u);
    LogCapture log(dir);
    // Runs from the empty file to one byte short of the whole. The full length is left out because
    // that file is valid.
    for (size_t n = 0; n < whole.size(); ++n) {
        dir.write("cut.csf", whole.substr(0, n));
        Resource* r = manager.LoadSkeleton("cut.csf");
        EXPECT_EQ(nullptr, r) << n;
        // A prefix that loaded by mistake would stay held under "cut.csf", and later rounds would
        // get it back instead of reading their own bytes. Unloading keeps one failure from
        // spreading to the following lengths.
        if (r) manager.UnloadSkeleton(r, true);
    }
}

TEST_F(SkeletonFileTest, ReadsFromThePackage) {
    std::string bytes = MakeBoneFile(dir, "pk.csf", std::string("tsk\ni32 3\n") + kSmallSkeleton);
    std::filesystem::create_directories(dir.file("res"));
    // The entry's name differs in case from the name requested below, so the lookup in the package
    // has to ignore case. The extension matches the tsk header inside.
    ASSERT_TRUE(voktest::MakeZip(dir.file("res/resource.zip"), {{"Models\\Hero.TSK", bytes, true}}));
    CPack pack;
    ASSERT_EQ(1, pack.Open("res/", "resource.zip", 1 << 16, 1 << 16, (dir.path() + "/").c_str()));
    // Built directly instead of through LoadSkeleton, so that the test can pass in the package to
    // read from.
    CoreSkeleton core(&manager, "", "models\\hero.tsk");
    ASSERT_TRUE(core.Load(&pack, 0));
    EXPECT_EQ(3u, core.GetBones().size());
    // Loaded already: no second read.
    EXPECT_TRUE(core.Load(nullptr, 0));
    // Still three bones, not six: the repeated load returned true without appending to the list.
    EXPECT_EQ(3u, core.GetBones().size());
    CoreSkeleton missing(&manager, "", "models\\nobody.tsk");
    EXPECT_FALSE(missing.Load(&pack, 0));
}

// The file outside is a valid skeleton, so a null result can't come from its contents. Two ways
// out are tried: climbing with ".." and an absolute path.
TEST_F(SkeletonFileTest, NamesOutsideTheRootAreNotOpened) {
    TempDir outside;
    MakeBoneFile(outside, "secret.csf", std::string("csf 1100\ni32 3\n") + kSmallSkeleton);
    // Keeps only the last part of the other directory's path: "/tmp/x" becomes "../x/secret.csf".
    // This reaches the file only if both temporary directories have the same parent.
    std::string escape = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.csf";
    LogCapture log(dir);
    EXPECT_EQ(nullptr, manager.LoadSkeleton(escape.c_str()));
    EXPECT_EQ(nullptr, manager.LoadSkeleton((outside.path() + "/secret.csf").c_str()));
}

// ---- sharing with scene objects -----------------------------------------------------

TEST_F(SkeletonFileTest, LiveSkeletonsShareAndReleaseTheirCore) {
    MakeBoneFile(dir, "hero.csf", std::string("csf 1100\ni32 3\n") + kSmallSkeleton);
    auto* core = static_cast<CoreSkeleton*>(manager.LoadSkeleton("hero.csf"));
    ASSERT_NE(nullptr, core);
    // The name differs only in case and must find the same object. A second copy would break the
    // sharing tested below.
    auto* again = static_cast<CoreSkeleton*>(manager.LoadSkeleton("HERO.csf"));
    ASSERT_EQ(core, again);
    // The count is one less than the number of loads: two loads read as 1. Each load pays for one
    // of the two live skeletons below, so deleting the first brings it to 0 and deleting the
    // second removes the core from the pool.
    EXPECT_EQ(1, core->GetRefCount());
    auto* first = new Skeleton(&manager, "a", core);
    auto* second = new Skeleton(&manager, "b", core);
    EXPECT_EQ(3u, first->GetBones().size());
    EXPECT_EQ(first, first->GetBone(1)->GetSkeleton());
    EXPECT_EQ(core->GetBone(1), first->GetBone(1)->GetCoreBone());
    delete first;
    EXPECT_EQ(0, core->GetRefCount());
    // The other skeleton is gone, yet this one still computes the arm from the shared core.
    // Nothing was blended in, so the result is the rest position.
    second->CalculateState();
    ExpectVec(Vector3(3, 0, 0), second->GetBone(1)->m_absTranslation);
    // The last user releases the core, so neither core nor again may be used after this line.
    delete second;
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_SKELETON).Count());
}

// A skeleton may exist before its core does. The per-frame calls then run over an empty bone list,
// and Create reports false for a null core.
TEST(SkeletonTest, WithoutCoreThereAreNoBones) {
    Skeleton skeleton(nullptr, "pending", nullptr);
    EXPECT_TRUE(skeleton.GetBones().empty());
    EXPECT_EQ(nullptr, skeleton.GetBone(0));
    skeleton.ClearState();
    skeleton.LockState();
    skeleton.CalculateState();
    EXPECT_FALSE(skeleton.Create(nullptr));
}

TEST(SkeletonTest, HasNameComparesAfterTheNullMarker) {
    Skeleton skeleton(nullptr, "s", nullptr);
    // An empty or null name counts as present even before a name has been added.
    EXPECT_TRUE(skeleton.HasName(""));
    EXPECT_TRUE(skeleton.HasName(nullptr));
    EXPECT_FALSE(skeleton.HasName("[list2]models\\hero.csf"));
    skeleton.AddName("[list2]models\\hero.csf");
    EXPECT_TRUE(skeleton.HasName("[list2]models\\hero.csf"));
    EXPECT_TRUE(skeleton.HasName("[LIST2]MODELS\\HERO.CSF"));
    // The "[list2]" prefix is part of the name, so the bare path doesn't match.
    EXPECT_FALSE(skeleton.HasName("models\\hero.csf"));
    // Everything up to the first "[null]" drops on both sides.
    skeleton.AddName("abc[null][list2]x.csf");
    // Cut after the marker, this leaves "[list2]X.CSF", which equals the stored "[list2]x.csf"
    // when case is ignored. The last check leaves "x.csf" without the prefix and fails.
    EXPECT_TRUE(skeleton.HasName("anything[NULL][list2]X.CSF"));
    EXPECT_TRUE(skeleton.HasName("[null][list2]x.csf"));
    EXPECT_FALSE(skeleton.HasName("[null]x.csf"));
}

// ---- live bones -----------------------------------------------------------------------

// A core skeleton built in memory: the small skeleton of the file tests.
class LiveSkeletonTest : public ::testing::Test {
protected:
    // Bone ids follow the order of the AddBone calls: root 0, arm 1, prop 2. AddBone receives only
    // the parent id, so the root's child list is filled by hand. The core's rest state is
    // calculated before the live skeleton is made from it.
    LiveSkeletonTest() : core(nullptr, "", "mem.csf") {
        AddBone(-1, Vector3(1, 0, 0), Quaternion(0, 0, kS, kS), Vector3());
        AddBone(0, Vector3(0, 2, 0), Quaternion(kS, 0, 0, kS), Vector3(0, 0, 1));
        AddBone(-1, Vector3(0, 0, 5), Quaternion(0, 0, 0, 1), Vector3());
        core.GetBone(0)->m_childIds.Append(1);
        core.CalculateState();
        skeleton = std::make_unique<Skeleton>(nullptr, "live", &core);
    }

    // The bone is handed over to the core, and the fixture doesn't delete it.
    void AddBone(int parent, Vector3 t, Quaternion q, Vector3 boneSpace) {
        auto* b = new CoreBone;
        b->m_nParentId = parent;
        b->m_translation = t;
        b->m_rotation = q;
        b->m_boneSpaceTranslation = boneSpace;
        b->m_pCoreSkeleton = &core;
        core.AddBone(b);
    }

    // Must come before the skeleton, which points into it: the skeleton is destroyed first, while
    // the core still exists.
    CoreSkeleton core;
    std::unique_ptr<Skeleton> skeleton;
};

TEST_F(LiveSkeletonTest, RestPoseComposesOwnThenParentRotation) {
    skeleton->ClearState();
    skeleton->LockState();
    skeleton->CalculateState();
    Bone* root = skeleton->GetBone(0);
    Bone* arm = skeleton->GetBone(1);
    ExpectVec(Vector3(1, 0, 0), root->m_absTranslation);
    // The root has no bone-space offset, so its bone-space translation equals its absolute one.
    ExpectVec(Vector3(1, 0, 0), root->m_boneSpaceTranslation);
    ExpectQuat(Quaternion(0, 0, kS, kS), root->m_boneSpaceRotation);
    ExpectVec(Vector3(3, 0, 0), arm->m_absTranslation);
    // arm · root = (s,0,0,s)·(0,0,s,s), the other order from the core bone.
    ExpectQuat(Quaternion(0.5f, -0.5f, 0.5f, 0.5f), arm->m_absRotation);
    // (0,0,1) turned by the inverse of that rotation is (1,0,0).
    ExpectVec(Vector3(4, 0, 0), arm->m_boneSpaceTranslation);
    ExpectQuat(Quaternion(0.5f, -0.5f, 0.5f, 0.5f), arm->m_boneSpaceRotation);
    // The matrix applies the same turn as the rotation above. Its third column (1,0,0) is where
    // (0,0,1) ends up, which is the offset that moved the arm from x = 3 to x = 4.
    const float expected[3][3] = {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(expected[r][c], arm->m_transformMatrix.m[r][c], 1e-5f) << r << c;
    ExpectVec(Vector3(0, 0, 5), skeleton->GetBone(2)->m_absTranslation);
}

TEST_F(LiveSkeletonTest, BlendingAndLocking) {
    Bone* root = skeleton->GetBone(0);
    const Quaternion id(0, 0, 0, 1);
    skeleton->ClearState();
    // Two halves into an empty bone: the midpoint (factor 0.5 on the second).
    root->BlendState(0.5f, Vector3(0, 0, 0), id);
    // The factor is the new weight over the stage's sum, 0.5 / (0.5 + 0.5), so (0,0,0) and (2,4,0)
    // meet at (1,2,0).
    root->BlendState(0.5f, Vector3(2, 4, 0), id);
    EXPECT_FLOAT_EQ(1.0f, root->m_fStageWeight);
    ExpectVec(Vector3(1, 2, 0), root->m_absTranslation);
    skeleton->LockState();
    // Locking moves the stage's weight into the accumulated one and resets the stage, so that the
    // next blends start a new stage.
    EXPECT_FLOAT_EQ(1.0f, root->m_fAccumulatedWeight);
    EXPECT_FLOAT_EQ(0.0f, root->m_fStageWeight);
    // A full first stage leaves nothing for the next one.
    root->BlendState(1.0f, Vector3(9, 9, 9), id);
    skeleton->LockState();
    ExpectVec(Vector3(1, 2, 0), root->m_translation);

    // A quarter first, then a full stage fills the remaining three quarters.
    skeleton->ClearState();
    // Locks at weight 0.25. The following stage has weight 1 but gets only the remaining 0.75, so
    // x is 4 * 0.25 + 0 * 0.75 = 1 and the accumulated weight ends at exactly 1.
    root->BlendState(0.25f, Vector3(4, 0, 0), id);
    skeleton->LockState();
    root->BlendState(1.0f, Vector3(0, 0, 0), Quaternion(0, 0, 1, 0));
    skeleton->LockState();
    EXPECT_FLOAT_EQ(1.0f, root->m_fAccumulatedWeight);
    ExpectVec(Vector3(1, 0, 0), root->m_translation);
    // Blend(0.75) from the identity to a half turn about z: 135 degrees.
    ExpectQuat(Quaternion(0, 0, std::sin(0.375f * 3.14159265f), std::cos(0.375f * 3.14159265f)), root->m_rotation);

    // A bone no animation reached shows its rest pose after calculation.
    skeleton->CalculateState();
    Bone* arm = skeleton->GetBone(1);
    // The weight stays 0 although the pose is filled in: the rest pose is a fallback and doesn't
    // count as a blended contribution.
    EXPECT_FLOAT_EQ(0.0f, arm->m_fAccumulatedWeight);
    ExpectVec(Vector3(0, 2, 0), arm->m_translation);
    ExpectQuat(Quaternion(kS, 0, 0, kS), arm->m_rotation);
    // The root's blended pose carries the child: (0,2,0) turned by the
    // inverse of 135 degrees about z, plus (1,0,0).
    float a = -0.75f * 3.14159265f;
    // With a at -135 degrees this is about (2.414, -1.414, 0). The arm's own pose is at rest, so
    // the change comes from the root alone.
    ExpectVec(Vector3(1 - 2 * std::sin(a), 2 * std::cos(a), 0), arm->m_absTranslation);
}

TEST_F(LiveSkeletonTest, BoneCreateRefusesNull) {
    Bone bone;
    EXPECT_FALSE(bone.Create(nullptr));
    // A non-zero value planted so that the reset done by a successful Create is visible.
    bone.m_fStageWeight = 3;
    EXPECT_TRUE(bone.Create(core.GetBone(0)));
    EXPECT_EQ(0.0f, bone.m_fStageWeight);
}

// A very deep chain must not exhaust the stack in either calculation.
TEST(SkeletonDepthTest, DeepChainIsCalculated) {
    // Deep enough that one nested call per bone would overflow a typical thread stack.
    const int n = 200000;
    CoreSkeleton core(nullptr, "", "deep.csf");
    for (int i = 0; i < n; ++i) {
        auto* b = new CoreBone;
        // Bone 0 gets parent -1 and is the root; the others hang from the bone before them. The
        // last one lists no child.
        b->m_nParentId = i - 1;
        b->m_translation = Vector3(1, 0, 0);
        b->m_pCoreSkeleton = &core;
        if (i + 1 < n) b->m_childIds.Append(i + 1);
        core.AddBone(b);
    }
    core.CalculateState();
    // Each bone adds 1 along x. The partial sums are whole numbers below 2^24, which a float holds
    // exactly, so no rounding error builds up over the chain.
    EXPECT_FLOAT_EQ(static_cast<float>(n), core.GetBone(n - 1)->m_absTranslation.x);
    Skeleton skeleton(nullptr, "deep", &core);
    skeleton.ClearState();
    skeleton.CalculateState();
    EXPECT_FLOAT_EQ(static_cast<float>(n), skeleton.GetBone(n - 1)->m_absTranslation.x);
}

TEST(TArrayTest, GrowthAndReserve) {
    TArray<int> a;
    EXPECT_TRUE(a.IsFresh());
    // Capacity grows to twice the old value plus one when full, here on the first, second and
    // fourth append. The fifth still fits into 7.
    for (int i = 0; i < 5; ++i) a.Append(i);
    EXPECT_FALSE(a.IsFresh());
    EXPECT_EQ(5, a.Count());
    // 0 -> 1 -> 3 -> 7
    EXPECT_EQ(7, a.Capacity());
    // Reserve sets the count as well as the room: five elements are cut to two, and the first ones
    // keep their values.
    ASSERT_TRUE(a.Reserve(2));
    EXPECT_EQ(2, a.Count());
    EXPECT_EQ(1, a[1]);
    // The copy has its own storage: b[1] is still readable after a has been cleared.
    TArray<int> b = a;
    EXPECT_EQ(2, b.Count());
    a.Clear();
    EXPECT_TRUE(a.IsFresh());
    EXPECT_EQ(0, a.Count());
    EXPECT_EQ(1, b[1]);
}

}  // namespace
