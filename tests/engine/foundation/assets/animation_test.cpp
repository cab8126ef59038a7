// Animation files, tracks, keyframe order and sampling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/SkeletonFixtures.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::ExpectQuat;
using voktest::ExpectVec;
using voktest::LogCapture;
using voktest::MakeBoneFile;
using voktest::StockResourceManager;
using voktest::TempDir;

namespace {

const float kPi = 3.14159265f;

// Track of bone 4 with keyframes at 0.0, 0.5 and 1.0 stored out of order,
// translations x = 0, 10, 30 and rotations 0, 90 and 180 degrees about z.
const char* kThreeKeys =
    "track 4 3\n"
    "key 1.0  30 0 0  0 0 1 0\n"
    "key 0.0  0 0 0   0 0 0 1\n"
    "key 0.5  10 0 0  0 0 0.70710678 0.70710678\n";

// A quaternion holds half the angle, so degrees * pi / 180 is halved to pi / 360. For 90 degrees
// sine and cosine are both 0.7071, the numbers of the key at 0.5 above.
Quaternion AboutZ(float degrees) {
    float half = degrees * kPi / 360.0f;
    return Quaternion(0, 0, std::sin(half), std::cos(half));
}

class AnimationFileTest : public ::testing::Test {
protected:
    // Runs after both members are made. The root lets the tests load files by their bare names
    // from the temporary directory.
    AnimationFileTest() { manager.SetResourceRoot(dir.path().c_str()); }

    // Writes the described file and loads it through the manager. A refused file gives null, which
    // the cast passes on unchanged.
    CoreSkeletonAnimation* Load(const std::string& name, const std::string& description) {
        MakeBoneFile(dir, name, description);
        return static_cast<CoreSkeletonAnimation*>(manager.LoadSkeletonAnimation(name.c_str()));
    }

    // The directory is declared before the manager, so the files are still there while the manager
    // is taken down.
    TempDir dir;
    StockResourceManager manager;
};

// ---- reading ----------------------------------------------------------------------

TEST_F(AnimationFileTest, ReadsEveryHeaderForm) {
    // Two numbered caf headers and the bare tan one have to give the same content. The upper-case
    // extension of the first file has to be accepted as well.
    const struct {
        const char* header;
        const char* file;
    } forms[] = {{"caf 1100", "a.CAF"}, {"caf 3", "b.caf"}, {"tan", "c.tan"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.header);
        // The header is followed by the duration, the track count and then the tracks. The second
        // track has one key, which makes 3 + 1 = 4 keyframes in all.
        CoreSkeletonAnimation* anim = Load(form.file, std::string(form.header) + "\nf32 1.5\ni32 2\n" + kThreeKeys +
                                                          "track 0 1\nkey 0 1 2 3 0 0 0 1\n");
        ASSERT_NE(nullptr, anim);
        EXPECT_TRUE(anim->IsLoaded());
        EXPECT_FLOAT_EQ(1.5f, anim->GetDuration());
        ASSERT_EQ(2u, anim->GetTracks().size());
        // Tracks keep the order of the file and are not sorted by bone: bone 4 comes before bone
        // 0.
        const CoreTrack* first = anim->GetTracks()[0];
        EXPECT_EQ(4, first->GetBoneId());
        EXPECT_EQ(3, first->GetKeyframeCount());
        EXPECT_EQ(0, anim->GetTracks()[1]->GetBoneId());
        EXPECT_EQ(1, anim->GetTracks()[1]->GetKeyframeCount());
        EXPECT_STREQ(anim->GetName(), anim->GetFileName().c_str());
        // Every keyframe and track came from the animation's pools.
        EXPECT_EQ(4, anim->KeyframePool().UsedCount());
        // Two tracks were read, so two records are out of this pool, as the four keyframes are out
        // of the other.
        EXPECT_EQ(2, anim->TrackPool().UsedCount());
        EXPECT_STREQ("CoreKeyframe", anim->KeyframePool().Name());
        EXPECT_STREQ("CoreTrackPool", anim->TrackPool().Name());
    }
}

TEST_F(AnimationFileTest, KeyframesEndUpInTimeOrder) {
    CoreSkeletonAnimation* anim =
        Load("order.caf", std::string("caf 1100\nf32 1\ni32 1\ntrack 0 5\n") +
                              "key 1.0 1 0 0 0 0 0 1\nkey 0.0 2 0 0 0 0 0 1\nkey 0.5 3 0 0 0 0 0 1\n"
                              "key 0.5 4 0 0 0 0 0 1\nkey 0.0 5 0 0 0 0 0 1\n");
    ASSERT_NE(nullptr, anim);
    const CoreTrack* track = anim->GetTracks()[0];
    std::vector<std::pair<float, float>> seen;
    // The x of each translation is the key's place in the file, so the pairs show both the time
    // order and where the ties went.
    for (const CoreKeyframe* k = track->GetFirstKeyframe(); k; k = k->m_pNext)
        seen.push_back({k->m_fTime, k->m_translation.x});
    // Equal times keep their file order.
    std::vector<std::pair<float, float>> expected = {{0.0f, 2}, {0.0f, 5}, {0.5f, 3}, {0.5f, 4}, {1.0f, 1}};
    // File places 2 and 5 share the time 0, and 3 and 4 share 0.5. In both pairs the one read
    // first must stay in front.
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(track->GetLastKeyframe()->m_fTime, 1.0f);
    // The chain has to be right backwards too: nothing before the first key, and the neighbour of
    // the last must point back at it.
    EXPECT_EQ(nullptr, track->GetFirstKeyframe()->m_pPrev);
    EXPECT_EQ(track->GetLastKeyframe()->m_pPrev->m_pNext, track->GetLastKeyframe());
}

TEST_F(AnimationFileTest, FailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::string body;
        const char* logged;
    } cases[] = {
        {"wrong header", "raw CAX\ni32 1100\nf32 1\ni32 1\ntrack 0 1\nkey 0 0 0 0 0 0 0 1\n",
         "Animation文件格式不对: "},
        {"wrong tan", "raw TAN_0002\nf32 1\ni32 1\ntrack 0 1\nkey 0 0 0 0 0 0 0 1\n", "Animation文件格式不对: "},
        {"zero duration", "caf 1100\nf32 0\ni32 1\ntrack 0 1\nkey 0 0 0 0 0 0 0 1\n", "no valid duration"},
        {"negative duration", "caf 1100\nf32 -1\ni32 1\ntrack 0 1\nkey 0 0 0 0 0 0 0 1\n", "no valid duration"},
        {"nan duration", "caf 1100\nf32 nan\ni32 1\ntrack 0 1\nkey 0 0 0 0 0 0 0 1\n", "no valid duration"},
        {"infinite duration", "caf 1100\nf32 inf\ni32 1\ntrack 0 1\nkey 0 0 0 0 0 0 0 1\n", "no valid duration"},
        {"no tracks", "caf 1100\nf32 1\ni32 0\n", "no valid track count"},
        {"huge track count", "caf 1100\nf32 1\ni32 0x7fffffff\ntrack 0 1\nkey 0 0 0 0 0 0 0 1\n", "cannot fit"},
        {"negative bone in second track",
         std::string("caf 1100\nf32 1\ni32 2\n") + kThreeKeys + "track -1 1\nkey 0 0 0 0 0 0 0 1\n",
         "track 1 has no valid bone id"},
        {"no keyframes", "caf 1100\nf32 1\ni32 2\ntrack 0 0\n" + std::string(kThreeKeys),
         "track 0 has no valid keyframe count"},
        {"huge keyframe count", "caf 1100\nf32 1\ni32 1\ntrack 0 0x40000000\nkey 0 0 0 0 0 0 0 1\n",
         "track 0 has keyframes past the end"},
        {"nan time", "caf 1100\nf32 1\ni32 1\ntrack 0 2\nkey 0 0 0 0 0 0 0 1\nkey nan 0 0 0 0 0 0 1\n",
         "track 0 has a keyframe time that is no number"},
        {"cut in a keyframe",
         std::string("caf 1100\nf32 1\ni32 2\n") + kThreeKeys +
             "track 1 2\nkey 0 0 0 0 0 0 0 1\nkey 1 0 0 0 0 0 0 1\ncut 4\n",
         "track 1 has keyframes past the end"},
    };
    // Several cases fail late: a bad second track or a cut keyframe comes after a whole track was
    // read, and that track has to be undone too. The huge counts have to be refused against the
    // little data that the file holds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(dir);
        // The index of the case makes a file name of its own, so finding that name in the log ties
        // the message to this case.
        std::string file = "hostile_" + std::to_string(&c - cases) + ".caf";
        EXPECT_EQ(nullptr, Load(file, c.body));
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(log.contains(file)) << log.text();
    }
    // After all the refusals the manager must hold no animation, not even an unloaded entry.
    EXPECT_EQ(0u, manager.GetPool(RESPOOL_SKELETON_ANIMATION).Count());
}

// The keyframes and tracks of a failed read go back to the pools.
TEST_F(AnimationFileTest, FailedReadReturnsRecordsToThePools) {
    MakeBoneFile(dir, "bad.caf",
                 std::string("caf 1100\nf32 1\ni32 2\n") + kThreeKeys + "track -4 1\nkey 0 0 0 0 0 0 0 1\n");
    LogCapture log(dir);
    // Made directly and not through the manager, so that the object and its pools can still be
    // looked at after the failure.
    CoreSkeletonAnimation anim(&manager, "", "bad.caf");
    // The first track is read in full with its three keyframes before the bone id -4 stops the
    // load, so there are records to give back.
    EXPECT_FALSE(anim.Load(nullptr, 0));
    EXPECT_EQ(0, anim.KeyframePool().UsedCount());
    EXPECT_EQ(0, anim.TrackPool().UsedCount());
    // The pool did grow by one block for the first track. With all records returned, the free
    // count is the full size of that block.
    EXPECT_EQ(CoreSkeletonAnimation::kKeyframesPerBlock, anim.KeyframePool().FreeCount());
    EXPECT_TRUE(anim.GetTracks().empty());
}

TEST_F(AnimationFileTest, ExhaustedKeyframePoolFailsTheLoad) {
    MakeBoneFile(dir, "many.tan",
                 std::string("tan\nf32 1\ni32 1\ntrack 0 3\n") +
                     "key 0 0 0 0 0 0 0 1\nkey 1 0 0 0 0 0 0 1\nkey 2 0 0 0 0 0 0 1\n");
    LogCapture log(dir);
    voktest::MessageBoxCapture boxes;
    // The report hook is global, not part of the animation. The last line of the test takes it out
    // again, so that later tests do not run with it.
    SetPoolLimitReport(ShowPoolLimitInMessageBox);  // as the engine root does
    CoreSkeletonAnimation anim(&manager, "", "many.tan");
    // Set up again before Load with less room than the three keyframes of the file, so the load
    // runs into the limit.
    anim.KeyframePool().Init(2, 1, "CoreKeyframe");
    EXPECT_FALSE(anim.Load(nullptr, 0));
    EXPECT_TRUE(log.contains("CoreTrack many.tan pCoreKeyframe new error"));
    // Running out is reported once, with the pool's name as the caption, even though the load has
    // to back out afterwards.
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("CoreKeyframe", boxes.boxes[0].caption);
    EXPECT_EQ("内存扩展超过预定上限！", boxes.boxes[0].text);
    // The keyframes handed out before the limit was hit go back as well, and so does the track
    // they were meant for.
    EXPECT_EQ(0, anim.KeyframePool().UsedCount());
    EXPECT_EQ(0, anim.TrackPool().UsedCount());
    SetPoolLimitReport(nullptr);
}

// Every prefix of a good file is refused cleanly.
TEST_F(AnimationFileTest, EveryTruncationIsRefused) {
    std::string whole = MakeBoneFile(
        dir, "whole.caf", std::string("caf 1100\nf32 1\ni32 2\n") + kThreeKeys + "track 1 1\nkey 0 0 0 0 0 0 0 1\n");
    LogCapture log(dir);
    // The lengths run from the empty file to one byte short of the whole, so the cut falls at each
    // possible place: in the header, in a count and in a key.
    for (size_t n = 0; n < whole.size(); ++n) {
        dir.write("cut.caf", whole.substr(0, n));
        Resource* r = manager.LoadSkeletonAnimation("cut.caf");
        EXPECT_EQ(nullptr, r) << n;
        // All rounds use one file name. Should a prefix load after all, it is unloaded, so that
        // the next round does not meet a resource of that name.
        if (r) manager.UnloadSkeletonAnimation(r, true);
    }
}

TEST_F(AnimationFileTest, ExtensionAndPackage) {
    std::string bytes = MakeBoneFile(dir, "run.tan", std::string("tan\nf32 2\ni32 1\n") + kThreeKeys);
    // The content is the same as in run.tan, so the refusal comes from the extension alone.
    EXPECT_EQ(nullptr, Load("run.txt", std::string("tan\nf32 2\ni32 1\n") + kThreeKeys));
    std::filesystem::create_directories(dir.file("res"));
    // The entry is stored as Anim\Run.TAN and asked for in lower case below, so the lookup in the
    // package has to ignore case.
    ASSERT_TRUE(voktest::MakeZip(dir.file("res/resource.zip"), {{"Anim\\Run.TAN", bytes, true}}));
    CPack pack;
    ASSERT_EQ(1, pack.Open("res/", "resource.zip", 1 << 16, 1 << 16, (dir.path() + "/").c_str()));
    CoreSkeletonAnimation anim(&manager, "", "anim\\run.tan");
    ASSERT_TRUE(anim.Load(&pack, 0));
    EXPECT_FLOAT_EQ(2.0f, anim.GetDuration());
    EXPECT_EQ(3, anim.GetTracks()[0]->GetKeyframeCount());
    // Loading a second time succeeds without reading again on top of the first: the track count
    // stays at 1 and does not become 2.
    EXPECT_TRUE(anim.Load(&pack, 0));
    EXPECT_EQ(1u, anim.GetTracks().size());
    CoreSkeletonAnimation missing(&manager, "", "anim\\walk.tan");
    EXPECT_FALSE(missing.Load(&pack, 0));
}

// ---- sampling -----------------------------------------------------------------------

class SamplingTest : public AnimationFileTest {
protected:
    void SetUp() override {
        // Three tracks for three situations: several keys, exactly two with a turn of 180 degrees
        // between them, and a single key away from time 0.
        anim = Load("three.caf", std::string("caf 1100\nf32 1\ni32 3\n") + kThreeKeys +
                                     "track 1 2\nkey 0 0 0 0 0 0 0 1\nkey 1 8 0 0 0 0 1 0\n"
                                     "track 2 1\nkey 0.3 7 7 7 0 1 0 0\n");
        ASSERT_NE(nullptr, anim);
    }
    // Takes the index of the track in the file, not its bone id: index 0 is bone 4. The results go
    // into the two members below.
    void Sample(int track, float t) { anim->GetTracks()[static_cast<size_t>(track)]->GetState(t, position, rotation); }

    CoreSkeletonAnimation* anim = nullptr;
    Vector3 position;
    Quaternion rotation;
};

TEST_F(SamplingTest, BetweenAndAtKeyframes) {
    const struct {
        float t;
        float x;
        float degrees;
    } cases[] = {
        {0.0f, 0, 0},     {0.25f, 5, 45},  {0.5f, 10, 90},  {0.6f, 14, 108},  // the last interval interpolates too
        {0.75f, 20, 135}, {1.0f, 30, 180}, {2.0f, 30, 180},                   // after the last keyframe the last holds
        {-1.0f, 0, 0},                                                        // before the first the first holds
    };
    // At 0.6 the key at 0.5 lies 0.1 / 0.5 = 0.2 of the interval back, so x is 10 + 0.2 * 20 = 14
    // and the angle 90 + 0.2 * 90 = 108 degrees.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        Sample(0, c.t);
        ExpectVec(Vector3(c.x, 0, 0), position, 1e-4f);
        ExpectQuat(AboutZ(c.degrees), rotation);
    }
}

TEST_F(SamplingTest, TwoKeyframesAndOne) {
    // Halfway through the one interval: x is half of 8, the angle half of 180 degrees.
    Sample(1, 0.5f);
    ExpectVec(Vector3(4, 0, 0), position);
    ExpectQuat(AboutZ(90), rotation);
    Sample(1, 0.0f);
    ExpectVec(Vector3(0, 0, 0), position);
    Sample(1, 1.0f);
    ExpectVec(Vector3(8, 0, 0), position);
    // A single key has no interval to blend in, so it must answer for times before, at and after
    // its own 0.3.
    for (float t : {-5.0f, 0.0f, 0.3f, 9.0f}) {
        Sample(2, t);
        ExpectVec(Vector3(7, 7, 7), position);
        ExpectQuat(Quaternion(0, 1, 0, 0), rotation);
    }
}

// Rotations take the shorter arc even when the stored signs differ.
TEST(TrackTest, RotationTakesTheShorterArc) {
    CoreKeyframe a, b;
    a.m_fTime = 0;
    a.m_rotation = AboutZ(10);
    b.m_fTime = 1;
    b.m_rotation = -AboutZ(30);  // the same rotation as +30 degrees
    CoreTrack track;
    // Added later key first, so the blend also depends on the track putting them in order.
    track.AddKeyframe(&b);
    track.AddKeyframe(&a);
    Vector3 t;
    Quaternion q;
    track.GetState(0.5f, t, q);
    // Halfway from 10 to 30 degrees is 20. Without turning the sign of one end first, the blend
    // would go the long way round and miss it.
    ExpectQuat(AboutZ(20), q);
}

TEST(TrackTest, BareTrackOperations) {
    CoreTrack track;
    EXPECT_EQ(-1, track.GetBoneId());
    // A negative id is refused, although -1 is what a track without a bone reports.
    EXPECT_FALSE(track.SetBoneId(-2));
    EXPECT_TRUE(track.SetBoneId(3));
    EXPECT_EQ(3, track.GetBoneId());
    // No keyframes: the outputs stay as they were.
    Vector3 t(1, 2, 3);
    Quaternion q(0, 0, 0, 1);
    // An empty track answers true and writes nothing, so the caller has to fill the outputs
    // beforehand.
    EXPECT_TRUE(track.GetState(0.5f, t, q));
    ExpectVec(Vector3(1, 2, 3), t);
    CoreKeyframe k1, k2;
    k1.m_fTime = k2.m_fTime = 0.5f;
    EXPECT_EQ(0, CoreTrack::CompareKeyframes(&k1, &k2));
    EXPECT_EQ(0, CoreTrack::CompareKeyframes(&k1, &k1));
    // Null compares as equal and is not read. With 0 for a tie, -1 for earlier and 1 for later,
    // the result has the form a sort expects.
    EXPECT_EQ(0, CoreTrack::CompareKeyframes(nullptr, &k1));
    k2.m_fTime = 1;
    EXPECT_EQ(-1, CoreTrack::CompareKeyframes(&k1, &k2));
    EXPECT_EQ(1, CoreTrack::CompareKeyframes(&k2, &k1));
    // Two keyframes at one time: the sample there is defined, not 0/0.
    CoreKeyframe same1, same2;
    same1.m_translation = Vector3(1, 0, 0);
    same2.m_translation = Vector3(2, 0, 0);
    track.AddKeyframe(&same1);
    track.AddKeyframe(&same2);
    // Both keys keep the time they were made with, so the interval has length 0. The factor then
    // counts as 0 and the lower key, the one added first, answers with x = 1.
    track.GetState(0.0f, t, q);
    ExpectVec(Vector3(1, 0, 0), t);
    EXPECT_EQ(2, track.GetKeyframeCount());
}

// The answer a sample must give, found the plain way: walk the chain to the
// first keyframe whose interval holds the time, else the nearer end.
void WalkSample(const CoreTrack& track, float time, Vector3& t, Quaternion& q) {
    // Needs at least one keyframe, because the loop reads first->m_pNext without a check.
    const CoreKeyframe* first = track.GetFirstKeyframe();
    const CoreKeyframe* upper = nullptr;
    // Both ends belong to the interval, so a time that falls on a key is answered by the interval
    // before it: 0.5 among 0, 0.5 and 1 is found in the first one, with factor 1. The fast search
    // has to choose the same way.
    for (const CoreKeyframe* k = first; k->m_pNext; k = k->m_pNext)
        if (k->m_fTime <= time && time <= k->m_pNext->m_fTime) {
            upper = k->m_pNext;
            break;
        }
    if (!upper) {
        // Reached by a single key, by times outside the range and by a time that is no number.
        // Comparisons with the latter are false, so it gets the last keyframe.
        const CoreKeyframe* end = time < first->m_fTime ? first : track.GetLastKeyframe();
        t = end->m_translation;
        q = end->m_rotation;
        return;
    }
    const CoreKeyframe* lower = upper->m_pPrev;
    float span = upper->m_fTime - lower->m_fTime;
    // The test is written as span > 0 so that a span of zero and one that is no number both give
    // 0.
    float f = span > 0.0f ? (time - lower->m_fTime) / span : 0.0f;
    t = lower->m_translation + (upper->m_translation - lower->m_translation) * f;
    q = lower->m_rotation;
    q.Blend(f, upper->m_rotation);
}

// Turns the order round, while ties stay 0 and so keep the order in which they were added.
int LaterFirst(const CoreKeyframe* a, const CoreKeyframe* b) { return -CoreTrack::CompareKeyframes(a, b); }

// Sampling finds keyframes faster than a walk but must answer bit for bit
// as the walk does, whatever order the keyframes came in and whatever times
// they hold.
TEST(TrackTest, SamplesMatchTheWalkBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> times;  // in the order they are added
        CoreTrack::KeyframeCompare compare;
    } cases[] = {
        {"in order", {0, 0.25f, 0.5f, 0.75f, 1}, nullptr},
        {"reversed", {1, 0.75f, 0.5f, 0.25f, 0}, nullptr},
        {"shuffled with ties", {0.5f, 0, 1, 0.5f, 0.25f, 0.5f, 1, 0}, nullptr},
        {"one keyframe", {0.3f}, nullptr},
        {"all at one time", {0.4f, 0.4f, 0.4f}, nullptr},
        {"negative and infinite", {-2, inf, -inf, 0}, nullptr},
        {"a time that is no number", {0, 0.5f, nan, 1}, nullptr},
        {"a comparator putting later first", {0, 0.5f, 0.25f, 1}, LaterFirst},
    };
    std::vector<float> at = {-inf, -3, -1e-30f, 0, 1e-7f, 0.25f, 0.3f, 0.4f, 0.5f, 0.99f, 1, 2, inf, nan};
    // Adds 201 times from -0.5 to 1.5 in steps of 0.01, which cover the gaps between the special
    // values and go past both ends of the usual range.
    for (int i = 0; i <= 200; ++i) at.push_back(-0.5f + 2.0f * static_cast<float>(i) / 200.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized once and not grown later, because the track links these very objects and a move
        // would leave it with dead pointers. Being declared first, they also outlive the track.
        std::vector<CoreKeyframe> keys(c.times.size());
        CoreTrack track;
        // The comparator has to be in place before the first key goes in, since keys are put in
        // order as they are added.
        if (c.compare) track.m_pCompare = c.compare;
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i].m_fTime = c.times[i];
            // Position and rotation both come from the index, so choosing another key with the
            // same time shows up as a difference.
            keys[i].m_translation = Vector3(static_cast<float>(i), 1.0f - static_cast<float>(i), 0.5f);
            keys[i].m_rotation = AboutZ(37.0f * static_cast<float>(i));
            track.AddKeyframe(&keys[i]);
        }
        for (float time : at) {
            Vector3 t1, t2;
            Quaternion q1, q2;
            track.GetState(time, t1, q1);
            WalkSample(track, time, t2, q2);
            // Compared as bytes because infinite key times can make the blend no number, which is
            // unequal to itself under ==. It also tells 0 from -0.
            EXPECT_EQ(0, std::memcmp(&t1, &t2, sizeof t1)) << "translation at " << time;
            EXPECT_EQ(0, std::memcmp(&q1, &q2, sizeof q1)) << "rotation at " << time;
        }
    }
}

// A track emptied and filled again samples its new keyframes only.
TEST(TrackTest, RefilledTrackSamplesItsNewKeyframes) {
    // The old keys sit at times 0, 1 and 2 with x = 100, so any of them left over would pull a
    // sample far off.
    CoreKeyframe old[3], fresh[2];
    CoreTrack track;
    for (int i = 0; i < 3; ++i) {
        old[i].m_fTime = static_cast<float>(i);
        old[i].m_translation = Vector3(100, 0, 0);
        track.AddKeyframe(&old[i]);
    }
    // The track hands its keyframes to the callback and is empty afterwards. These live on the
    // stack, so the callback has nothing to free.
    track.TakeKeyframes([](CoreKeyframe*) {});
    fresh[0].m_fTime = 0;
    fresh[1].m_fTime = 1;
    fresh[1].m_translation = Vector3(4, 0, 0);
    // Again the later key goes in first, so the refilled track has to order them anew.
    track.AddKeyframe(&fresh[1]);
    track.AddKeyframe(&fresh[0]);
    Vector3 t;
    Quaternion q;
    track.GetState(0.5f, t, q);
    ExpectVec(Vector3(2, 0, 0), t);
    // Time 1.5 lies past the last new key and must hold its x = 4. A remembered old key at time 2
    // would make an interval here and blend towards 100.
    track.GetState(1.5f, t, q);
    ExpectVec(Vector3(4, 0, 0), t);
}

}  // namespace
