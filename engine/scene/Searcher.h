// The scene's spatial index: one quadtree over the ground plane (x and z)
// for each object group, 21 in all, answering iterator searches for the
// objects of the groups a search method names that touch a point, a segment
// or a convex polygon, or all objects of the groups a group-table selection
// names. An entity is indexed as a whole or part by part, by its group.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scene/SceneTypes.h"

namespace VokD3D {

class Entity;
class RenderObject;
struct SearchTreeNode;

// The search record of one render object.
struct SSearchNode {
    RenderObject* object = nullptr;
    float x = 0, z = 0;          // lower corner of the ground rectangle
    float width = 0, depth = 0;  // at least 0.2 each
    SearchTreeNode* treeNode = nullptr;
    SSearchNode* prev = nullptr;
    SSearchNode* next = nullptr;
};

using E_SEARCH_METHOD = int32_t;

class CSearcher {
public:
    static constexpr int kTrees = kObjectGroupCount;
    static constexpr int kLevels = 16;
    static constexpr int kMethods = 14;
    static constexpr int kMaxCorners = 8;

    CSearcher();
    ~CSearcher();
    CSearcher(const CSearcher&) = delete;
    CSearcher& operator=(const CSearcher&) = delete;

    void Initialize(float x, float z, float width, float depth);
    bool IsInitialized() const { return m_initialised; }
    void GetArea(float& x, float& z, float& width, float& depth) const;
    // Frees every record; every object that held one forgets it first.
    void Reset();

    bool AddObject(Entity* entity);
    bool UpdateObject(Entity* entity);
    bool DeleteObject(Entity* entity);
    bool DeleteNode(SSearchNode* node);
    bool ChangeObject(Entity* entity, E_OBJ_SET group);
    SSearchNode* CreateSearchNode(RenderObject* object);

    RenderObject* FindFirst(E_SEARCH_METHOD method, float x, float z);
    RenderObject* FindFirst(E_SEARCH_METHOD method, float x1, float z1, float x2, float z2);
    RenderObject* FindFirst(E_SEARCH_METHOD method, unsigned char n, const float* xs, const float* zs);
    RenderObject* FindNext();
    RenderObject* SFindFirst(E_RO_DEAL_TYPE type, E_RO_DEAL_FUNC func);
    RenderObject* SFindNext() { return FindNext(); }
    void FinishFind();
    bool IsSearching() const { return m_searching; }
    // Whether any group of the method's row holds a record: a search by it
    // finds nothing when none does.
    bool HoldsAnyOf(E_SEARCH_METHOD method) const {
        return method >= 0 && method < kMethods && (s_methodGroups[size_t(method)] & m_filled) != 0;
    }

    static E_RO_DEAL_FUNC GetCutType(E_OBJ_SET group);
    int GetSetSize(int group) const;
    // How an entity of the group is indexed: 0 whole, 1 by parts, 2 not.
    static int IndexKind(int group);
    // The groups a method walks, in slot order (with its three group-0
    // slots); empty for an unknown method.
    static std::vector<int> MethodGroups(E_SEARCH_METHOD method);
    static bool SelectsGroup(int group, E_RO_DEAL_TYPE type, E_RO_DEAL_FUNC func);

    // The tests of a rectangle against the current query, public for the
    // tests: 0 touching/inside, 1 partial, 2 outside.
    static int SegmentTest(float x, float z, float w, float d, float x1, float z1, float x2, float z2);
    static int PolygonTest(float x, float z, float w, float d, int n, const float* xs, const float* zs);

private:
    struct Tree;
    enum { TEST_POINT = 0, TEST_SEGMENT = 1, TEST_POLYGON = 2 };

    // 0 done, 3 walking, 4 not initialised.
    int Insert(int group, SSearchNode* record);
    int Remove(SSearchNode* record);
    void Collect(int group);
    // The trees of a method row, in slot order, without building the row.
    void CollectMethod(E_SEARCH_METHOD method);
    int ClassifyCell(float x, float z, float w, float d) const;
    bool RecordPasses(float x, float z, float w, float d) const;
    RenderObject* Start();
    void UpdateRecord(SSearchNode* record);
    bool IndexObject(RenderObject* object, int group, const char* partOf);

    // Each method row's groups, its group-0 slots included, as group bits.
    static const std::array<uint32_t, kMethods> s_methodGroups;

    Tree* m_trees;
    // Bit g is set while group g's tree holds a record.
    uint32_t m_filled = 0;
    bool m_searching = false;
    bool m_initialised = false;
    float m_area[4] = {-5, -5, 10, 10};
    int m_test = TEST_POINT;
    float m_point[2] = {0, 0};
    float m_segment[4] = {0, 0, 0, 0};
    int m_corners = 0;
    float m_xs[kMaxCorners] = {}, m_zs[kMaxCorners] = {};
    // The objects the search in progress found, handed out in order; the
    // storage is kept between searches so a search allocates nothing once
    // warm.
    std::vector<RenderObject*> m_found;
    size_t m_cursor = 0;
};

}  // namespace VokD3D
