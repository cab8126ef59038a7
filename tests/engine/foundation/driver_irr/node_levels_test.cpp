// Node levels and the transparent pass they order, on the library's own
// scene manager (null video driver).
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <string>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/NodeLevels.h"

using namespace VokD3D;
namespace scene = irr::scene;
namespace video = irr::video;
namespace core = irr::core;

namespace {

// A node that registers in a pass of our choosing and notes every draw that
// can leave a mark (the masked draws of the level pass leave none).
class ProbeNode : public scene::ISceneNode {
public:
    // Passing the root as parent attaches the node to the scene, which takes its own reference.
    // The creator still holds the first one and has to drop it.
    ProbeNode(scene::ISceneManager* manager, std::string name, float z, std::vector<std::string>* log,
              scene::E_SCENE_NODE_RENDER_PASS pass = scene::ESNRP_TRANSPARENT, bool* destroyed = nullptr)
        : ISceneNode(manager->getRootSceneNode(), manager, -1, core::vector3df(0, 0, z)),
          m_name(std::move(name)),
          m_log(log),
          m_pass(pass),
          m_destroyed(destroyed) {
        m_box.reset(-1, -1, -1);
        m_box.addInternalPoint(1, 1, 1);
        // With culling off the box and camera view cannot remove a node, so the log depends on
        // pass and order alone.
        setAutomaticCulling(scene::EAC_OFF);
    }
    ~ProbeNode() override {
        // The flag is written from the destructor, so it has to outlive the node.
        if (m_destroyed) *m_destroyed = true;
    }
    void OnRegisterSceneNode() override {
        if (IsVisible) SceneManager->registerNodeForRendering(this, m_pass);
        // The base call passes the registration on to child nodes.
        ISceneNode::OnRegisterSceneNode();
    }
    void render() override {
        const video::SOverrideMaterial& o = SceneManager->getVideoDriver()->getOverrideMaterial();
        // A draw counts as masked only if the override really applies both settings: no colour
        // channel written and no depth written. Such a draw leaves nothing on screen, so logging
        // it would show nodes in sweeps where they are not visible.
        const bool masked = o.Enabled && (o.EnableFlags & video::EMF_COLOR_MASK) && o.Material.ColorMask == 0 &&
                            (o.EnableFlags & video::EMF_ZWRITE_ENABLE) && !o.Material.ZWriteEnable;
        if (!masked) m_log->push_back(m_name);
        // Checked for masked draws as well, since a node must see its own pass in every sweep.
        EXPECT_EQ(SceneManager->getSceneNodeRenderPass(), m_pass) << m_name;
    }
    const core::aabbox3df& getBoundingBox() const override { return m_box; }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    scene::E_SCENE_NODE_RENDER_PASS m_pass;
    bool* m_destroyed;
    core::aabbox3df m_box;
};

class NodeLevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(driver.InitializeNullDevice());
        manager = driver.GetIrrSceneManager();
        // The camera sits at the origin and looks along +z, so a node's z is also its distance and
        // the sort order can be read straight from the Add calls.
        manager->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 100));
    }
    ProbeNode* Add(const char* name, float z, int level,
                   scene::E_SCENE_NODE_RENDER_PASS pass = scene::ESNRP_TRANSPARENT) {
        auto* node = new ProbeNode(manager, name, z, &log, pass);
        // The returned pointer stays good because the scene still holds the node.
        node->drop();  // the scene holds it
        driver.NodeLevels().SetLevel(node, level);
        return node;
    }

    // Members are destroyed in reverse order, so the log is gone before the driver and its scene.
    // The probe's destructor must therefore never touch the log.
    CMultiMediaDriverIrr driver{64, 64};
    scene::ISceneManager* manager = nullptr;
    std::vector<std::string> log;
};

TEST_F(NodeLevelTest, WithoutLevelsTheSortedOrderStands) {
    Add("A", 90, 0);
    Add("B", 50, 0);
    Add("C", 10, 0);
    driver.RenderScene();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"})) << "far to near";
}

// Sorted far to near the nodes are A, B, C. Sweep 0 takes B, sweep 1 takes C and sweep 2 takes A,
// so the farthest node is drawn last although distance alone would put it first.
TEST_F(NodeLevelTest, LevelsDrawInThreeSweeps) {
    Add("A", 90, 2);  // farthest
    Add("B", 50, 0);
    Add("C", 10, 1);  // nearest
    driver.RenderScene();
    EXPECT_EQ(log, (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(NodeLevelTest, EachSweepKeepsTheSortedOrderAndHighLevelsJoinTheLast) {
    // Level 5 is above the last sweep and must be drawn together with level 2, where its greater
    // distance puts it ahead of L2near.
    Add("L2far", 95, 5);
    Add("L1far", 80, 1);
    Add("L0far", 70, 0);
    Add("L2near", 20, 2);
    Add("L1near", 15, 1);
    Add("L0near", 5, 0);
    // Has a level but registers in the solid pass, which runs before the transparent one, so its
    // level has no effect.
    Add("solid", 1, 2, scene::ESNRP_SOLID);
    driver.RenderScene();
    EXPECT_EQ(log, (std::vector<std::string>{"solid", "L0far", "L0near", "L1far", "L1near", "L2far", "L2near"}))
        << "levels order only the transparent pass";
    // The log only grows, so it is emptied to count the second frame by itself. Seven entries mean
    // one visible draw per node.
    log.clear();
    driver.RenderScene();
    EXPECT_EQ(log.size(), 7u) << "the next frame draws the same, nothing left over";
}

// The level pass borrows the driver's one override material to mask draws. It has to put the
// caller's flags back, and the colour mask and depth write it changed, or later draws would go
// missing.
TEST_F(NodeLevelTest, OverrideMaterialOfTheCallerSurvivesThePass) {
    video::SOverrideMaterial& o = driver.GetVideoDriver()->getOverrideMaterial();
    o.EnableFlags = video::EMF_WIREFRAME;
    o.EnablePasses = scene::ESNRP_SOLID;
    o.Material.Wireframe = true;
    // Two different levels are used so that the pass has draws to mask.
    Add("A", 90, 2);
    Add("B", 50, 0);
    driver.RenderScene();
    EXPECT_EQ(o.EnableFlags, static_cast<irr::u32>(video::EMF_WIREFRAME));
    EXPECT_EQ(o.Material.ColorMask, video::ECP_ALL);
    EXPECT_TRUE(o.Material.ZWriteEnable);
}

TEST(NodeLevelTable, LevelsAreKeptAndNodesLeftBehindArePruned) {
    CMultiMediaDriverIrr driver(64, 64);
    ASSERT_TRUE(driver.InitializeNullDevice());
    scene::ISceneManager* manager = driver.GetIrrSceneManager();
    std::vector<std::string> log;
    bool destroyed = false;
    auto* node = new ProbeNode(manager, "N", 10, &log, scene::ESNRP_TRANSPARENT, &destroyed);
    node->drop();
    CNodeLevelTable& table = driver.NodeLevels();
    EXPECT_EQ(table.GetLevel(node), 0);
    table.SetLevel(node, 1);
    // A second call for the same node replaces its level, so the table still has one entry.
    table.SetLevel(node, 2);
    EXPECT_EQ(table.GetLevel(node), 2);
    EXPECT_EQ(table.Size(), 1u);

    // Removal drops the scene's reference, which leaves the table as the only holder.
    node->remove();
    EXPECT_FALSE(destroyed) << "the table still holds it, so its address cannot be reused";
    // The frame prunes the table only after drawing, and that frees the node; the pointer must not
    // be used from here on.
    driver.RenderScene();
    EXPECT_TRUE(destroyed) << "pruned after the scene pass";
    EXPECT_EQ(table.Size(), 0u);

    // Gets no destroyed flag: this node is still in the scene when the test ends, and the driver,
    // declared first, outlives the local flag.
    auto* other = new ProbeNode(manager, "M", 10, &log);
    other->drop();
    table.SetLevel(other, 1);
    table.SetLevel(other, 0);
    EXPECT_EQ(table.Size(), 0u) << "level 0 needs no entry";
    // A null node is ignored and reads back as level 0, the same answer as for a node without an
    // entry.
    table.SetLevel(nullptr, 3);
    EXPECT_EQ(table.GetLevel(nullptr), 0);
}

}  // namespace
