/*
 * Keeps a level per scene node and uses it to reorder the transparent pass. CNodeLevelTable maps
 * nodes to levels and owns a reference to each node it lists. CLevelOrderedPass reads it from the
 * library's render hooks: a node above level 0 is queued and its regular draw masked out, then the
 * queues are drawn for real when the transparent pass ends. Override material state is saved
 * before a masked draw and restored right after it, so the node hooks must come in pairs. Stale
 * table entries are pruned once the frame is done.
 */
#include "engine/foundation/driver_irr/internal/NodeLevels.h"

#include <algorithm>

#include <ICameraSceneNode.h>
#include <ISceneManager.h>
#include <ISceneNode.h>
#include <IVideoDriver.h>

namespace VokD3D {

using namespace irr;

CNodeLevelTable::~CNodeLevelTable() { Clear(); }

void CNodeLevelTable::SetLevel(scene::ISceneNode* node, int level) {
    if (!node) return;
    auto it = m_levels.find(node);
    // Level 0 is stored as the absence of an entry, which is what GetLevel reports for unknown
    // nodes.
    if (level == 0) {
        if (it != m_levels.end()) {
            m_levels.erase(it);
            // May delete the node, so its entry is already gone by now.
            node->drop();
        }
        return;
    }
    if (it != m_levels.end()) {
        it->second = level;
        return;
    }
    node->grab();
    m_levels.emplace(node, level);
}

int CNodeLevelTable::GetLevel(const scene::ISceneNode* node) const {
    auto it = m_levels.find(node);
    return it == m_levels.end() ? 0 : it->second;
}

void CNodeLevelTable::Forget(scene::ISceneNode* node) { SetLevel(node, 0); }

void CNodeLevelTable::Prune() {
    for (auto it = m_levels.begin(); it != m_levels.end();) {
        // Only the table's own reference is left, so the node is in no scene.
        if (it->first->getReferenceCount() == 1) {
            const scene::ISceneNode* node = it->first;
            it = m_levels.erase(it);
            node->drop();
        } else {
            ++it;
        }
    }
}

void CNodeLevelTable::Clear() {
    for (auto& entry : m_levels) entry.first->drop();
    m_levels.clear();
}

CLevelOrderedPass::CLevelOrderedPass(scene::ISceneManager* sceneManager, CNodeLevelTable* levels)
    : m_sceneManager(sceneManager), m_levels(levels) {}

// With a light manager installed the library hands over its light list
// unsorted and uncapped; do what it does without one.
void CLevelOrderedPass::OnPreRender(core::array<scene::ISceneNode*>& lightList) {
    if (!m_sceneManager) return;
    // Without an active camera, distances are measured from the origin.
    core::vector3df eye(0, 0, 0);
    if (scene::ICameraSceneNode* camera = m_sceneManager->getActiveCamera()) eye = camera->getAbsolutePosition();
    std::vector<std::pair<f64, scene::ISceneNode*>> sorted;
    sorted.reserve(lightList.size());
    for (u32 i = 0; i < lightList.size(); ++i)
        sorted.emplace_back(lightList[i]->getAbsolutePosition().getDistanceFromSQ(eye), lightList[i]);
    // Stable, so lights at equal distance keep their order and do not swap places between frames.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With 12 lights and a driver limit of 8, the 8 nearest stay and the list shrinks to match.
    u32 keep = static_cast<u32>(sorted.size());
    if (video::IVideoDriver* driver = m_sceneManager->getVideoDriver())
        keep = std::min(keep, driver->getMaximalDynamicLightAmount());
    lightList.set_used(keep);
    for (u32 i = 0; i < keep; ++i) lightList[i] = sorted[i].second;
}

void CLevelOrderedPass::OnPostRender() {
    // Done after the passes, when the queues are empty: they hold bare pointers and rely on the
    // table's references.
    if (m_levels) m_levels->Prune();
}

void CLevelOrderedPass::OnRenderPassPreRender(scene::E_SCENE_NODE_RENDER_PASS renderPass) {
    m_pass = renderPass;
    m_deferred[0].clear();
    m_deferred[1].clear();
}

void CLevelOrderedPass::OnNodePreRender(scene::ISceneNode* node) {
    // In other passes a node draws normally, whatever its level.
    if (m_pass != scene::ESNRP_TRANSPARENT || !m_levels || !m_sceneManager) return;
    const int level = m_levels->GetLevel(node);
    if (level <= 0) return;
    // Appended in the library's drawing order, so each queue stays sorted far to near.
    m_deferred[level >= 2 ? 1 : 0].push_back(node);
    // The library draws the node now whatever we do; with every colour
    // channel and the depth write masked off the draw leaves no trace, and
    // the node is drawn for real in its sweep after the pass.
    video::IVideoDriver* driver = m_sceneManager->getVideoDriver();
    if (!driver) return;
    video::SOverrideMaterial& o = driver->getOverrideMaterial();
    m_savedEnabled = o.Enabled;
    m_savedFlags = o.EnableFlags;
    m_savedPasses = o.EnablePasses;
    m_savedColourMask = o.Material.ColorMask;
    m_savedZWrite = o.Material.ZWriteEnable;
    o.Material.ColorMask = video::ECP_NONE;
    o.Material.ZWriteEnable = false;
    // Added to the flags already set, so an override someone else installed stays in force.
    o.EnableFlags |= video::EMF_COLOR_MASK | video::EMF_ZWRITE_ENABLE;
    o.Enabled = true;
    m_masking = true;
}

void CLevelOrderedPass::OnNodePostRender(scene::ISceneNode*) {
    // Nodes that were not masked leave the override material untouched; the saved values would be
    // stale for them.
    if (!m_masking) return;
    m_masking = false;
    if (!m_sceneManager) return;
    video::IVideoDriver* driver = m_sceneManager->getVideoDriver();
    if (!driver) return;
    video::SOverrideMaterial& o = driver->getOverrideMaterial();
    o.Enabled = m_savedEnabled;
    o.EnableFlags = m_savedFlags;
    o.EnablePasses = m_savedPasses;
    o.Material.ColorMask = m_savedColourMask;
    o.Material.ZWriteEnable = m_savedZWrite;
}

void CLevelOrderedPass::OnRenderPassPostRender(scene::E_SCENE_NODE_RENDER_PASS renderPass) {
    if (renderPass == scene::ESNRP_TRANSPARENT) {
        // Still inside the transparent pass: the nodes draw their
        // transparent parts.
        for (auto& sweep : m_deferred) {
            // For sorted nodes A (level 2), B (0), C (1) and D (2), B shows during the pass, then
            // C, then A and D. Calling render() directly bypasses the node hooks, so nothing is
            // masked or queued again.
            for (scene::ISceneNode* node : sweep) node->render();
            sweep.clear();
        }
    }
    // Node hooks that arrive outside a pass now queue nothing.
    m_pass = scene::ESNRP_NONE;
}

}  // namespace VokD3D
