// The settable last animation time of an animated-mesh node.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include "engine/foundation/driver_irr/internal/AnimationTime.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"

using namespace VokD3D;
namespace scene = irr::scene;
namespace core = irr::core;

namespace {

// Runs on the null device, so no window is needed. The times handed to OnAnimate are made up by
// the tests, and the frame numbers follow from them alone.
class AnimationTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(driver.InitializeNullDevice());
        scene::ISceneManager* manager = driver.GetIrrSceneManager();
        // A mesh of 101 frames: one joint moving from frame 0 to frame 100.
        scene::ISkinnedMesh* mesh = manager->createSkinnedMesh();
        scene::SSkinMeshBuffer* buffer = mesh->addMeshBuffer();
        buffer->Vertices_Standard.push_back(irr::video::S3DVertex(0, 0, 0, 0, 1, 0, 0xFFFFFFFF, 0, 0));
        scene::ISkinnedMesh::SJoint* joint = mesh->addJoint();
        for (int frame : {0, 100}) {
            scene::ISkinnedMesh::SPositionKey* key = mesh->addPositionKey(joint);
            key->frame = static_cast<irr::f32>(frame);
            key->position = core::vector3df(static_cast<irr::f32>(frame), 0, 0);
        }
        mesh->finalize();
        node = manager->addAnimatedMeshSceneNode(mesh);
        // The node holds its own reference to the mesh; this gives up the one that came from
        // creating it.
        mesh->drop();
        ASSERT_NE(node, nullptr);
        node->setFrameLoop(0, 100);
        node->setLoopMode(true);
        // The speed is in frames per second, so a step of t milliseconds moves t * 24 / 1000
        // frames.
        node->setAnimationSpeed(24.0f);
    }

    CMultiMediaDriverIrr driver{64, 64};
    scene::IAnimatedMeshSceneNode* node = nullptr;
};

TEST_F(AnimationTimeTest, AFreshNodeCountsItsFirstStepFromTheSetTime) {
    // Set to 1000, the update at 1500 sees 500 ms: 500 * 24 / 1000 = 12 frames.
    ASSERT_TRUE(SetLastAnimationTime(node, 1000));
    EXPECT_FLOAT_EQ(node->getFrameNr(), 0.0f);
    node->OnAnimate(1500);
    EXPECT_NEAR(node->getFrameNr(), 12.0f, 1e-3f) << "half a second at 24 frames per second";
}

TEST_F(AnimationTimeTest, WithoutItTheFirstUpdateOnlyRecordsTheTime) {
    // A node with no earlier time has nothing to measure from, so even 1500 ms moves it by no
    // frame.
    node->OnAnimate(1500);
    EXPECT_FLOAT_EQ(node->getFrameNr(), 0.0f);
}

TEST_F(AnimationTimeTest, AnAnimatedNodeKeepsItsFrameAndCountsOnFromTheNewTime) {
    node->OnAnimate(1000);
    node->OnAnimate(1250);
    const irr::f32 frame = node->getFrameNr();
    // The first update records 1000; the second adds 250 ms, which is 6 frames.
    EXPECT_NEAR(frame, 6.0f, 1e-3f);
    // Moves the reference time without moving the frame. Otherwise the jump from 1250 to 5000
    // would count as 3750 ms, or 90 frames. The next update then adds only its own 500 ms, going
    // from 6 to 18.
    ASSERT_TRUE(SetLastAnimationTime(node, 5000));
    EXPECT_FLOAT_EQ(node->getFrameNr(), frame);
    node->OnAnimate(5500);
    EXPECT_NEAR(node->getFrameNr(), frame + 12.0f, 1e-3f);
}

TEST(AnimationTime, NullNode) { EXPECT_FALSE(SetLastAnimationTime(nullptr, 5)); }

}  // namespace
