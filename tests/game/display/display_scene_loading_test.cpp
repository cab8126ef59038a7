// The level's scene: the terrain first, placements by kind, groups, hostile
// records refused, frames while loading, a second load, resizing the
// array, and the sound track of a definition.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>

#include "engine/foundation/math/Quaternion.h"
#include "tests/game/display/SceneFixture.h"

using namespace VokD3D;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Scene entity numbers of the fixture (base 10000).
enum : uint32_t {
    // The number minus 10000 is the index into sceneEntities: 10000 reads entry 0 and 10004 reads
    // entry 4. The order has to match the push_back calls in the SceneLoading constructor, which
    // fill entries 1 to 4; a definition inserted between them shifts the later numbers.
    kSceneBox = 10000,
    kSceneTerrain = 10001,
    kSceneSecondTerrain = 10002,
    kSceneCtl = 10003,
    kSceneBadSpace = 10004,
};

// The defaults put the record at the origin, unturned and at unit scale. The animation fields keep
// whatever SSceneData starts with, so a test that needs them sets them on the returned record.
SSceneData Record(uint32_t entity, uint8_t placement, uint8_t group, Vector3 position = Vector3(0, 0, 0),
                  Vector3 rotation = Vector3(0, 0, 0), Vector3 scale = Vector3(1, 1, 1)) {
    SSceneData d;
    d.entity = entity;
    d.placement = placement;
    d.objGroup = group;
    const float p[3] = {position.x, position.y, position.z}, r[3] = {rotation.x, rotation.y, rotation.z},
                s[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 3; ++i) d.position[i] = p[i], d.rotation[i] = r[i], d.scale[i] = s[i];
    return d;
}

class SceneLoading : public voktest::SceneFixture {
protected:
    // The constructor runs before the test body, so the definitions are complete by the time a
    // test calls Start().
    SceneLoading() {
        sceneEntities.push_back(voktest::Definition(0, "", "terrain\\a.ter"));
        sceneEntities.push_back(voktest::Definition(0, "", "terrain\\b.TER"));
        sceneEntities.push_back(voktest::Definition(0, "", "models\\door.ctl"));
        sceneEntities.push_back(voktest::Definition(7, "", "models\\box.tms"));
    }
    // j is the index of the record in sceneData, not an entity number. Call this again after a
    // resize instead of keeping the reference, because the array behind it may have moved.
    SEntityInstance& Scene(size_t j) { return display->m_psSceneEntityIns[j]; }
    size_t Terrains() const {
        size_t n = 0;
        for (SEntityInstance* r = ListHead(display->OwnList()); r; r = r->psNext) n += r->pcTerrain.Get() != nullptr;
        return n;
    }
};

// The point p of the model in the world, as Eigen composes the record's
// placement: translation, then the turns about x, y and z in that order of
// the product, then the scale.
Eigen::Vector3f Placed(const SSceneData& d, const Eigen::Vector3f& p) {
    const float k = static_cast<float>(M_PI) / 180.0f;
    // The rightmost factor acts on the point first: rotation (10, 20, 30) turns by 30 degrees
    // about z, then by 20 about y, then by 10 about x. Swapping factors gives another orientation
    // as soon as two angles are not zero.
    const Eigen::Quaternionf q = Eigen::AngleAxisf(d.rotation[0] * k, Eigen::Vector3f::UnitX()) *
                                 Eigen::AngleAxisf(d.rotation[1] * k, Eigen::Vector3f::UnitY()) *
                                 Eigen::AngleAxisf(d.rotation[2] * k, Eigen::Vector3f::UnitZ());
    const Eigen::Vector3f s(d.scale[0], d.scale[1], d.scale[2]);
    // For position (7, 0, 0), 45 degrees about z and scale 0.5, the point (1, 0, 0) shrinks to
    // (0.5, 0, 0), turns to (0.354, 0.354, 0) and lands at (7.354, 0.354, 0).
    return Eigen::Vector3f(d.position[0], d.position[1], d.position[2]) + q * p.cwiseProduct(s);
}

TEST_F(SceneLoading, RecordsByKindGroupAndTable) {
    // Records 0, 3 and 5 cover kinds 1, 5 and 12 and must produce entities; 1, 2 and 4 name things
    // that produce none. The box is named twice, with groups 3 and 15, so that the order of the
    // writes to its definition shows.
    sceneData = {
        Record(kSceneBox, 1, 3, Vector3(1, 2, 3), Vector3(10, 20, 30), Vector3(2, 3, 4)),
        Record(0, 1, 3),
        Record(kSceneCtl, 1, 3),
        Record(voktest::kModel, 5, 14, Vector3(-4, 5, 6), Vector3(0, 90, 0), Vector3(1, 1, 1)),
        Record(kSceneTerrain, 1, 3),
        Record(kSceneBox, 12, 15, Vector3(7, 0, 0), Vector3(0, 0, 45), Vector3(0.5f, 0.5f, 0.5f)),
    };
    CD3DScense& d = Start();
    d.StartLoadScene(0, 0, 0, 0, true);
    EXPECT_EQ(Terrains(), 1u) << "two terrain definitions make one";
    // Staying empty is not a refusal: records 1, 2 and 4 are skipped without being counted.
    EXPECT_EQ(d.SceneRecordsRefused(), 0u);
    for (size_t j : {0u, 3u, 5u}) {
        SCOPED_TRACE(j);
        Entity* e = Scene(j).pcEntity.Get();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Scene(j).psInstance, nullptr);
        // The display points into the vector itself, so sceneData must not reallocate while
        // records refer to it.
        EXPECT_EQ(Scene(j).psSceneData, &sceneData[j]);
        // Placed points are compared instead of quaternions, because q and -q are the same turn.
        // The first two points test the x and y axes, and (1, 2, 3) brings in z.
        for (const Eigen::Vector3f p : {Eigen::Vector3f(1, 0, 0), Eigen::Vector3f(0, 1, 0), Eigen::Vector3f(1, 2, 3)}) {
            const Vector3 scaled(p.x() * e->GetScale().x, p.y() * e->GetScale().y, p.z() * e->GetScale().z);
            const Vector3 world = e->GetTranslate() + e->GetRotate() * scaled;
            const Eigen::Vector3f want = Placed(sceneData[j], p);
            EXPECT_NEAR(world.x, want.x(), 1e-4f);
            EXPECT_NEAR(world.y, want.y(), 1e-4f);
            EXPECT_NEAR(world.z, want.z(), 1e-4f);
        }
    }
    // Entity 0, a ".ctl" and a terrain record stay empty.
    for (size_t j : {1u, 2u, 4u}) EXPECT_FALSE(Scene(j).HoldsAny()) << j;
    // Groups: 3 reset to 1, 14 and 15 kept; the copy byte holds the record's.
    EXPECT_EQ(sceneEntities[0].objGroupCopy, 15);
    EXPECT_EQ(sceneEntities[0].objGroup, 15) << "the last record of the box set it";
    EXPECT_EQ(entities[voktest::kModel].objGroup, 14);
    // Shrinking a vector keeps its storage, so the display's pointers into it stay good. The
    // display has its own record count, which has to be lowered by hand.
    sceneData.resize(1);
    d.m_nSceneDataNum = 1;
    d.StartLoadScene(0, 0, 0, 0, true);
    EXPECT_EQ(sceneEntities[0].objGroupCopy, 3);
    EXPECT_EQ(sceneEntities[0].objGroup, 1);
    // With false as the last argument group 3 is kept; the load before it, with true, turned the
    // same group into 1.
    d.StartLoadScene(0, 0, 0, 0, false);
    EXPECT_EQ(sceneEntities[0].objGroup, 3);
}

TEST_F(SceneLoading, BackgroundAndSpaceEntitiesFollowTheirFormulas) {
    sceneEntities[0].position[1] = 10.0f;
    sceneData = {Record(kSceneBox, 9, 1, Vector3(0, 7, 0), Vector3(0, 0, 0), Vector3(5, 1, 1)),
                 Record(kSceneBox, 11, 1, Vector3(3, 4, 5), Vector3(0, 0, 0), Vector3(2, 2, 2))};
    CD3DScense& d = Start();
    d.StartLoadScene(0, 0, 0, 0, false);
    Entity* back = Scene(0).pcEntity.Get();
    ASSERT_NE(back, nullptr);
    // The box is 2 wide: width x 2 / 2.
    EXPECT_FLOAT_EQ(back->m_sizing[0], 5.0f);
    // The height is the record's y position, 7. The record's x scale of 5 went into the width, so
    // the entity's own scale stays 1.
    EXPECT_FLOAT_EQ(back->m_sizing[1], 7.0f);
    EXPECT_EQ(back->GetScale(), Vector3(1, 1, 1));
    Entity* space = Scene(1).pcEntity.Get();
    ASSERT_NE(space, nullptr);
    // 10 from the definition plus 4 from the record gives 14. The record's x and z, 3 and 5, do
    // not move the entity; they become the two sizing values below.
    EXPECT_EQ(space->GetTranslate(), Vector3(0, 14, 0)) << "the definition's place raised by the record's y";
    EXPECT_FLOAT_EQ(space->m_sizing[0], 3.0f);
    EXPECT_FLOAT_EQ(space->m_sizing[1], 5.0f);
    EXPECT_EQ(space->GetScale(), Vector3(2, 2, 2));
}

TEST_F(SceneLoading, HostileRecordsAreRefusedAndTheOthersLoad) {
    sceneData = {
        Record(kSceneBox, 1, 1),
        Record(50000, 1, 1),
        Record(voktest::kEntityCount, 1, 1),
        Record(kSceneBadSpace, 1, 1),
        Record(kSceneBox, 1, 1, Vector3(kNaN, 0, 0)),
        Record(kSceneBox, 1, 1, Vector3(0, 0, 0), Vector3(0, kInf, 0)),
        Record(kSceneBox, 1, 1, Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, -kInf)),
        Record(kSceneBox, 1, 1, Vector3(1, 1, 1)),
    };
    // The position, turn and scale of record 7 are finite, so the animation speed alone is the
    // reason for its refusal.
    sceneData[7].animationSpeed = kNaN;
    // A good record after seven bad ones shows that a refusal skips one record and does not end
    // the load.
    sceneData.push_back(Record(kSceneBox, 1, 1, Vector3(2, 2, 2)));
    CD3DScense& d = Start();
    voktest::LogCapture log(dir);
    d.StartLoadScene(0, 0, 0, 0, false);
    EXPECT_EQ(d.SceneRecordsRefused(), 7u);
    EXPECT_TRUE(log.contains("scene record 1 refused")) << log.text();
    EXPECT_TRUE(log.contains("scene record 6 refused"));
    EXPECT_NE(Scene(0).pcEntity.Get(), nullptr);
    EXPECT_NE(Scene(8).pcEntity.Get(), nullptr);
    for (size_t j = 1; j < 8; ++j) EXPECT_FALSE(Scene(j).HoldsAny()) << j;
}

TEST_F(SceneLoading, OnAServerOnlyKinds1And12) {
    sceneData = {Record(kSceneBox, 1, 1), Record(kSceneBox, 5, 1), Record(kSceneBox, 12, 1), Record(kSceneBox, 9, 1)};
    // The argument 1 starts the display as a server. On a client, kinds 5 and 9 do make entities,
    // as the tests above show.
    CD3DScense& d = Start(1);
    d.StartLoadScene(0, 0, 0, 0, false);
    EXPECT_NE(Scene(0).pcEntity.Get(), nullptr);
    EXPECT_FALSE(Scene(1).HoldsAny());
    EXPECT_NE(Scene(2).pcEntity.Get(), nullptr);
    EXPECT_FALSE(Scene(3).HoldsAny());
}

TEST_F(SceneLoading, SceneAnimationsStartWithTheRecords) {
    sceneData = {Record(kSceneBox, 1, 1), Record(kSceneBox, 1, 1), Record(0, 1, 1)};
    for (SSceneData& r : sceneData) {
        snprintf(r.animationFile, sizeof r.animationFile, "walk.caf");
        snprintf(r.skeletonFile, sizeof r.skeletonFile, "hero.csf");
        r.animationSpeed = 0.5f;
        r.animationEffect = 2;
    }
    // This has to come after the loop, which would otherwise write the skeleton name again.
    sceneData[1].skeletonFile[0] = '\0';
    CD3DScense& d = Start();
    d.StartLoadScene(0, 0, 0, 0, false);
    EXPECT_EQ(d.SceneAnimationCounter(), 1u) << "one record without skeleton, one without object";
    EXPECT_NE(SkeletonOf(&Scene(0)), nullptr);
    EXPECT_EQ(SkeletonOf(&Scene(1)), nullptr);
}

// A clock that moves on by `step` ms each time it is read.
struct SteppingClock {
    uint32_t now = 0, step = 0;
    // A static function with a void pointer fits the callback and context pair that SetLoadClock
    // takes. The step is added before the value is returned, so the first read already gives one
    // step.
    static uint32_t Read(void* self) {
        auto* c = static_cast<SteppingClock*>(self);
        return c->now += c->step;
    }
};

TEST_F(SceneLoading, AFrameEvery200MsOfLoading) {
    sceneData.assign(12, Record(kSceneBox, 1, 1));
    CD3DScense& d = Start();
    // The clock is read once after each record and once more after each
    // frame: a step of 201 ms draws after every record; 101 ms after every
    // second (202 > 200, then the fresh note is one step later); 100 ms
    // only passes 200 on the third read.
    const struct {
        // A step of 0 is a clock that stands still and draws no frame. At 100 ms the second read
        // is exactly 200 past the note and draws nothing, so 12 records give 12 / 3 = 4 frames.
        uint32_t step, frames;
    } cases[] = {{0, 0}, {201, 12}, {101, 6}, {100, 4}, {250, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        SteppingClock clock;
        clock.step = c.step;
        d.SetLoadClock(&SteppingClock::Read, &clock);
        d.StartLoadScene(0, 0, 0, 0, false);
        // The same display serves all the cases, so the exact numbers also show that the count
        // restarts with each load.
        EXPECT_EQ(d.LoadFramesDrawn(), c.frames);
    }
    // The last clock was local to the loop body and is gone; without this the display would keep a
    // pointer to it.
    d.SetLoadClock(nullptr, nullptr);
}

TEST_F(SceneLoading, ASecondLoadGivesTheFirstOnesObjectsBack) {
    sceneData.assign(3, Record(kSceneBox, 1, 1));
    CD3DScense& d = Start();
    d.StartLoadScene(0, 0, 0, 0, false);
    EXPECT_EQ(scene()->GetSpaceList(0).size(), 3u);
    d.StartLoadScene(0, 0, 0, 0, false);
    // Released entities leave the space list when deletions are processed, so the count is taken
    // after this call.
    d.ProcessDeletion();
    EXPECT_EQ(scene()->GetSpaceList(0).size(), 3u) << "not six";
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(Scene(j).pcEntity.Get()->GetUserData(), &Scene(j));
}

TEST_F(SceneLoading, ResizingKeepsWhatNamesTheRecordsTrue) {
    sceneData.assign(4, Record(kSceneBox, 1, 1));
    CD3DScense& d = Start();
    d.StartLoadScene(0, 0, 0, 0, false);
    Entity* kept = Scene(1).pcEntity.Get();
    // The pick is set by hand to a record that survives the shrinking, to see that it follows the
    // record if the array moves.
    d.m_sPick.psEntityIns = &Scene(1);
    d.ModifySceneEntityInsSize(2);
    d.ProcessDeletion();
    EXPECT_EQ(d.m_nSceneDataNum, 2);
    EXPECT_EQ(scene()->GetSpaceList(0).size(), 2u) << "the dropped records' entities are gone";
    EXPECT_EQ(Scene(1).pcEntity.Get(), kept);
    EXPECT_EQ(kept->GetUserData(), &Scene(1));
    EXPECT_EQ(d.m_sPick.psEntityIns, &Scene(1));
    d.ModifySceneEntityInsSize(5);
    EXPECT_EQ(Scene(1).pcEntity.Get(), kept);
    EXPECT_FALSE(Scene(4).HoldsAny());
    // A load after growing past the scene data reads only the data there are.
    d.StartLoadScene(0, 0, 0, 0, false);
    // While a record waits for the loader thread the size stays.
    auto request = new SCreateEntityAction;
    // The record and its request point at each other. Moving the record now would leave the
    // request with an old address while the loader thread may be using it, so the resize to 1 is
    // refused and the count stays 5.
    Scene(0).psCreateAction = request;
    request->psEntityIns = &Scene(0);
    d.ModifySceneEntityInsSize(1);
    EXPECT_EQ(d.m_nSceneDataNum, 5);
    EXPECT_EQ(request->psEntityIns, &Scene(0));
}

TEST_F(SceneLoading, SoundTracks) {
    CD3DScense& d = Start();
    const struct {
        uint32_t number;
        bool set;
    } cases[] = {{0, false}, {voktest::kSound, true}, {voktest::kEntityCount, false}, {kSceneBox, true},
                 {kSceneBadSpace + 1, false}, {9999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(d.SetSoundEntityTrackID(c.number, 6), c.set);
    }
    // The track number is stored in the definition's cutType, in the game's own table or the
    // scene's, depending on the number given.
    EXPECT_EQ(entities[voktest::kSound].cutType, 6);
    EXPECT_EQ(sceneEntities[0].cutType, 6);
}

}  // namespace
