// A level on every scene node of the library (0 unless set), kept in a side
// table, and the transparent pass it orders. The library's scene manager
// sorts its transparent nodes by distance and draws them far to near; with
// the level pass installed it draws that sorted list in three sweeps: the
// nodes of level 0, then level 1, then level 2 and above, each sweep in the
// sorted order. The pass is installed as the scene manager's light manager,
// the library's hook around each render pass and node; it also keeps the
// library's own light handling (nearest lights first, at most as many as the
// video driver has).
#pragma once
#include <unordered_map>
#include <vector>

// ILightManager.h relies on these being included first.
#include <ISceneManager.h>
#include <ISceneNode.h>
#include <ILightManager.h>

namespace VokD3D {

class CNodeLevelTable {
public:
    CNodeLevelTable() = default;
    ~CNodeLevelTable();
    CNodeLevelTable(const CNodeLevelTable&) = delete;
    CNodeLevelTable& operator=(const CNodeLevelTable&) = delete;

    // The table holds a reference to every node with a level above 0, so an
    // address is never reused while it has an entry.
    void SetLevel(irr::scene::ISceneNode* node, int level);
    int GetLevel(const irr::scene::ISceneNode* node) const;
    void Forget(irr::scene::ISceneNode* node);
    // Drops the entries of nodes that only the table still holds (removed
    // from their scene).
    void Prune();
    void Clear();
    size_t Size() const { return m_levels.size(); }

private:
    std::unordered_map<const irr::scene::ISceneNode*, int> m_levels;
};

class CLevelOrderedPass : public irr::scene::ILightManager {
public:
    CLevelOrderedPass(irr::scene::ISceneManager* sceneManager, CNodeLevelTable* levels);

    void OnPreRender(irr::core::array<irr::scene::ISceneNode*>& lightList) override;
    void OnPostRender() override;
    void OnRenderPassPreRender(irr::scene::E_SCENE_NODE_RENDER_PASS renderPass) override;
    void OnRenderPassPostRender(irr::scene::E_SCENE_NODE_RENDER_PASS renderPass) override;
    void OnNodePreRender(irr::scene::ISceneNode* node) override;
    void OnNodePostRender(irr::scene::ISceneNode* node) override;

    // The owner goes away first: the pass stops touching it.
    void Detach() {
        m_sceneManager = nullptr;
        m_levels = nullptr;
    }

private:
    irr::scene::ISceneManager* m_sceneManager;  // not held: it holds us
    CNodeLevelTable* m_levels;
    irr::scene::E_SCENE_NODE_RENDER_PASS m_pass = irr::scene::ESNRP_NONE;
    std::vector<irr::scene::ISceneNode*> m_deferred[2];  // level 1, level 2+
    bool m_masking = false;
    // The override material as the scene manager set it for the pass.
    bool m_savedEnabled = false;
    unsigned m_savedFlags = 0;
    unsigned short m_savedPasses = 0;
    unsigned char m_savedColourMask = 0;
    bool m_savedZWrite = true;
};

}  // namespace VokD3D
