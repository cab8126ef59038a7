/*
 * Finds scene objects by where they stand on the ground plane, with one quadtree of x/z rectangles
 * per object group. Initialize has to run first to give the trees their roots; AddObject then
 * files a record for an entity or for its parts, which UpdateObject and DeleteObject move or drop.
 * A search puts its shape into shared members, gathers the hits of the chosen groups into one list
 * and hands them out through FindNext. While that list is open, adding, moving and deleting are
 * refused, so a caller that stops early must call FinishFind.
 */
#include "engine/scene/Searcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/core/Log.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

// A node's records as one array beside its list, last element the list's
// head: a search tests the rectangles in place instead of following the
// list through records scattered over the heap, which cost a cache miss per
// record on a point search.
// Kept as separate arrays so that the point test runs over whole runs of
// rectangles without a branch per comparison.
struct PackedRecords {
    // Parallel arrays: index i means the same record in all five, so whatever adds or removes an
    // element has to do it in every one.
    std::vector<float> x, z, width, depth;
    std::vector<SSearchNode*> record;
    size_t size() const { return record.size(); }
    void push(const SSearchNode* r, SSearchNode* link) {
        x.push_back(r->x);
        z.push_back(r->z);
        width.push_back(r->width);
        depth.push_back(r->depth);
        record.push_back(link);
    }
    void set(size_t i, const SSearchNode* r) {
        x[i] = r->x;
        z[i] = r->z;
        width[i] = r->width;
        depth[i] = r->depth;
    }
    // Shifts the later elements down instead of swapping in the last one, because the array has to
    // stay the exact reverse of the node's list.
    void erase(size_t i) {
        const auto at = std::ptrdiff_t(i);
        x.erase(x.begin() + at);
        z.erase(z.begin() + at);
        width.erase(width.begin() + at);
        depth.erase(depth.begin() + at);
        record.erase(record.begin() + at);
    }
};

// One cell of a quadtree. Its rectangle is not stored: Insert and Collect work it out by halving
// the tree's area on the way down, so that area must not change while nodes exist.
struct SearchTreeNode {
    SearchTreeNode* parent = nullptr;
    // The slot this node fills in its parent's children, so that Remove can clear it without a
    // search.
    int index = 0;
    SearchTreeNode* children[4] = {nullptr, nullptr, nullptr, nullptr};
    SSearchNode* head = nullptr;
    SSearchNode* tail = nullptr;
    // Counts the node's own records, not those of its children, so an empty node may still carry a
    // filled subtree.
    int count = 0;
    int tree = 0;  // the group whose tree holds the node
    PackedRecords packed;
};

// The root stays null until Initialize. The count covers all nodes of the tree and lets Collect
// leave an empty tree at once.
struct CSearcher::Tree {
    SearchTreeNode* root = nullptr;
    float area[4] = {-5, -5, 10, 10};
    int count = 0;
    bool initialised = false;
    bool walking = false;
};

namespace {

// Method rows: the listed groups, then -1 slots, then three slots of group 0.
constexpr int kMethodRows[CSearcher::kMethods][16] = {
    {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 17, 18, 19, 20, 16, -1},
    {1, 2, 8, 4, 12, 13, 18, 19, 10, -1},
    {18, 17, 10, 12, -1},
    {1, 18, 17, 10, 12, -1},
    {1, -1},
    {4, 19, -1},
    {1, 4, 12, 13, 14, 10, 15, 16, -1},
    {1, 4, 12, 13, 14, 10, -1},
    {2, 8, 12, 13, -1},
    {9, -1},
    {10, -1},
    {11, -1},
    {1, 10, -1},
    {12, 13, 14, -1},
};

// Each row's groups (its group-0 slots included) as a mask of group bits.
static_assert(CSearcher::kTrees <= 32, "a group's bit must fit the mask");
// Every mask starts with bit 0 because CollectMethod searches group 0 whatever the row says. The
// row {10, -1} gives 1 | 1 << 10 = 0x401.
constexpr std::array<uint32_t, CSearcher::kMethods> MethodGroupMasks() {
    std::array<uint32_t, CSearcher::kMethods> masks{};
    for (int m = 0; m < CSearcher::kMethods; ++m) {
        masks[size_t(m)] = 1u;
        for (int g : kMethodRows[m]) {
            if (g < 0) break;
            masks[size_t(m)] |= 1u << g;
        }
    }
    return masks;
}

// Group table of selection searches: group 1..20 by deal type 0..7.
const int kDealTable[21][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},    // group 0: never selected
    {2, 4, 9, 12, 0, 0, 15, 0},  // 1
    {1, 4, 8, 0, 0, 0, 0, 17},   // 2
    {1, 4, 0, 0, 0, 0, 0, 18},   // 3
    {3, 4, 9, 0, 0, 14, 15, 0},  // 4
    {1, 4, 0, 0, 13, 0, 0, 0},   // 5
    {1, 4, 0, 0, 0, 0, 0, 0},    // 6
    {1, 4, 0, 0, 0, 0, 0, 17},   // 7
    {1, 4, 9, 0, 0, 0, 0, 0},    // 8
    {1, 5, 0, 0, 0, 0, 0, 20},   // 9
    {1, 5, 0, 0, 0, 0, 0, 0},    // 10
    {1, 5, 0, 0, 0, 0, 0, 21},   // 11
    {3, 4, 9, 0, 0, 0, 15, 17},  // 12
    {3, 4, 9, 0, 0, 0, 15, 17},  // 13
    {3, 4, 9, 0, 0, 0, 15, 17},  // 14
    {3, 4, 0, 12, 0, 0, 0, 17},  // 15
    {3, 4, 9, 12, 0, 0, 0, 17},  // 16
    {3, 4, 9, 0, 0, 14, 0, 17},  // 17
    {1, 4, 0, 0, 0, 0, 0, 17},   // 18
    {0, 0, 0, 0, 0, 0, 0, 0},    // 19
    {0, 0, 0, 0, 0, 0, 0, 0},    // 20
};

// Bit 0 of i picks the upper half in x and bit 1 the upper half in z. For the cell {0, 0, 100,
// 100}, i = 2 gives {0, 50, 50, 50}.
void Quadrant(const float cell[4], int i, float out[4]) {
    const float w = cell[2] * 0.5f, d = cell[3] * 0.5f;
    out[0] = cell[0] + ((i & 1) ? w : 0.0f);
    out[1] = cell[1] + ((i & 2) ? d : 0.0f);
    out[2] = w;
    out[3] = d;
}

// Edges count as inside, so a record that ends exactly on a cell's border still goes down into
// that cell.
bool Fits(const float cell[4], const SSearchNode& r) {
    return cell[0] <= r.x && cell[1] <= r.z && cell[0] + cell[2] >= r.x + r.width && cell[1] + cell[3] >= r.z + r.depth;
}

// Frees children first, then the records, then the node. With forgetObjects set it reads through
// each record's object, so those objects must still be alive; a link is cleared only if it still
// names this very record.
void FreeSubtree(SearchTreeNode* n, bool forgetObjects) {
    if (!n) return;
    for (SearchTreeNode* c : n->children) FreeSubtree(c, forgetObjects);
    for (SSearchNode* r = n->head; r;) {
        SSearchNode* next = r->next;
        if (forgetObjects && r->object && r->object->GetSearchNode() == r) r->object->SetSearchNode(nullptr);
        delete r;
        r = next;
    }
    delete n;
}

// Open on all four sides: a point exactly on an edge is outside. The vector code in Collect has to
// keep the same comparisons.
bool StrictlyInside(float px, float pz, float x, float z, float w, float d) {
    return px > x && px < x + w && pz > z && pz < z + d;
}

const char* NameOf(RenderObject* o) { return o ? o->GetNameRef().c_str() : ""; }

}  // namespace

// Worked out at compile time, so the masks are ready before any static constructor could ask for
// them.
constinit const std::array<uint32_t, CSearcher::kMethods> CSearcher::s_methodGroups = MethodGroupMasks();

CSearcher::CSearcher() : m_trees(new Tree[kTrees]) {}

CSearcher::~CSearcher() {
    Reset();
    for (int g = 0; g < kTrees; ++g) FreeSubtree(m_trees[g].root, true);
    delete[] m_trees;
}

// Can be called again, but that frees every record and clears the objects' links, so everything
// must be added anew. All trees get the same area, and an open search is dropped.
void CSearcher::Initialize(float x, float z, float width, float depth) {
    m_found.clear();
    m_searching = false;
    m_area[0] = x;
    m_area[1] = z;
    m_area[2] = width;
    m_area[3] = depth;
    for (int g = 0; g < kTrees; ++g) {
        Tree& t = m_trees[g];
        FreeSubtree(t.root, true);
        t.root = new SearchTreeNode;
        t.root->tree = g;
        t.area[0] = x;
        t.area[1] = z;
        t.area[2] = width;
        t.area[3] = depth;
        t.count = 0;
        t.initialised = true;
        t.walking = false;
    }
    m_filled = 0;
    m_initialised = true;
}

void CSearcher::GetArea(float& x, float& z, float& width, float& depth) const {
    x = m_area[0];
    z = m_area[1];
    width = m_area[2];
    depth = m_area[3];
}

// Afterwards the trees have no roots: Insert answers 4 and searches return null until Initialize
// runs again.
void CSearcher::Reset() {
    m_found.clear();
    m_cursor = 0;
    m_searching = false;
    if (!m_initialised) return;
    for (int g = 0; g < kTrees; ++g) {
        Tree& t = m_trees[g];
        // Objects that survive the reset (entities of spaces the release
        // keeps) must not keep a link to a freed record.
        FreeSubtree(t.root, true);
        t.root = nullptr;
        t.count = 0;
        t.initialised = false;
        t.walking = false;
    }
    m_filled = 0;
    m_initialised = false;
}

// Links an unfiled record into the smallest cell that holds it whole. In an area of 0..100 on both
// axes, a 5 by 5 record at (10, 10) fits the 50 and 25 wide cells but crosses the line at 12.5, so
// it stays in the 25 wide one. Returns 0 when linked, 3 while the tree is being walked and 4
// without a tree; on failure the caller still owns the record. The group is not checked here.
int CSearcher::Insert(int group, SSearchNode* r) {
    Tree& t = m_trees[group];
    if (!t.initialised || !t.root) return 4;
    if (t.walking) return 3;
    SearchTreeNode* node = t.root;
    float cell[4] = {t.area[0], t.area[1], t.area[2], t.area[3]};
    // A record small enough for a sixteenth level stays at the deepest one,
    // so small objects on a wide terrain are still indexed.
    for (int level = 0; level + 1 < kLevels; ++level) {
        int chosen = -1;
        float child[4];
        for (int q = 0; q < 4 && chosen < 0; ++q) {
            Quadrant(cell, q, child);
            if (Fits(child, *r)) chosen = q;
        }
        // The record crosses a middle line or lies outside the area. In the second case it stays
        // at the root, where Collect still tests it.
        if (chosen < 0) break;
        if (!node->children[chosen]) {
            auto* n = new SearchTreeNode;
            n->parent = node;
            n->index = chosen;
            n->tree = group;
            node->children[chosen] = n;
        }
        node = node->children[chosen];
        std::copy(child, child + 4, cell);
    }
    // A set treeNode marks the record as filed; Remove and UpdateRecord both go by it.
    r->treeNode = node;
    node->packed.push(r, r);
    r->prev = nullptr;
    r->next = node->head;
    if (node->head) node->head->prev = r;
    else node->tail = r;
    node->head = r;
    ++node->count;
    ++t.count;
    // Keeps one bit per group that holds records; Remove clears it when the group's count falls to
    // zero.
    m_filled |= 1u << group;
    return 0;
}

// Takes the record out of its node but does not free it, so the caller can file it again or delete
// it. Returns 4 for null or an unfiled record and 3 while the tree is being walked.
int CSearcher::Remove(SSearchNode* r) {
    SearchTreeNode* node = r ? r->treeNode : nullptr;
    if (!node) return 4;
    Tree& t = m_trees[node->tree];
    if (!t.initialised) return 4;
    if (t.walking) return 3;
    for (size_t i = node->packed.size(); i-- > 0;)
        if (node->packed.record[i] == r) {
            node->packed.erase(i);
            break;
        }
    if (r->prev) r->prev->next = r->next;
    else node->head = r->next;
    if (r->next) r->next->prev = r->prev;
    else node->tail = r->prev;
    --node->count;
    --t.count;
    if (t.count == 0) m_filled &= ~(1u << node->tree);
    r->treeNode = nullptr;
    // Frees the nodes this left empty, climbing until one still has records or children. The root
    // has no parent and so survives. Taking out the one record of a tree that sat three levels
    // down frees three nodes.
    while (node->parent && node->count == 0 && !node->children[0] && !node->children[1] && !node->children[2] &&
           !node->children[3]) {
        SearchTreeNode* parent = node->parent;
        parent->children[node->index] = nullptr;
        delete node;
        node = parent;
    }
    return 0;
}

// The new record belongs to no tree yet and the object does not know of it; IndexObject sets that
// link once Insert has succeeded.
SSearchNode* CSearcher::CreateSearchNode(RenderObject* object) {
    if (!object) return nullptr;
    auto* r = new (std::nothrow) SSearchNode;
    if (!r) return nullptr;
    r->object = object;
    UpdateRecord(r);
    return r;
}

void CSearcher::UpdateRecord(SSearchNode* r) {
    const AxisAlignedBox& box = r->object->GetBox();
    const Vector3 mn = box.GetMin(), mx = box.GetMax();
    r->x = mn.x;
    r->z = mn.z;
    // The point test is strict, so a rectangle without width could not be hit. A wall from x = 3
    // to 3.05 is therefore filed as 3 to 3.2, growing from its lower corner.
    r->width = std::max(std::fabs(mx.x - mn.x), 0.2f);
    r->depth = std::max(std::fabs(mx.z - mn.z), 0.2f);
    // A linked record (one a failed move left in place) is searched with
    // the rectangle it now holds, as the list alone would have it.
    if (SearchTreeNode* node = r->treeNode)
        for (size_t i = 0; i < node->packed.size(); ++i)
            if (node->packed.record[i] == r) node->packed.set(i, r);
}

// Says how a group is indexed: 0 files the entity itself, 1 files each of its parts, 2 files
// nothing. Group 15, for one, gives 2, and AddObject then reports success without a record.
int CSearcher::IndexKind(int group) {
    switch (group) {
    case 1:
    case 4:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19: return 1;
    case 0:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 20: return 0;
    default: return 2;
    }
}

// Creates and files one record. The object's link is set last, so an object whose insertion failed
// is left without one; partOf only serves the log text.
bool CSearcher::IndexObject(RenderObject* object, int group, const char* partOf) {
    if (!IsObjectGroup(group)) return false;
    SSearchNode* r = CreateSearchNode(object);
    if (!r) return false;
    const int result = Insert(group, r);
    if (result != 0) {
        if (partOf)
            PLog(0)->Output(5, LOG_3D, "ERROR !!! <CSearcher::AddObject SubEntity %s of %s> return %d", NameOf(object),
                            partOf, result);
        else PLog(0)->Output(5, LOG_3D, "ERROR !!! <CSearcher::AddObject Entity %s> return %d", NameOf(object), result);
        delete r;
        return false;
    }
    object->SetSearchNode(r);
    return true;
}

// For groups filed by part the entity gets no record of its own, so calling this again later picks
// up parts added since. A part that fails is logged and does not change the result.
bool CSearcher::AddObject(Entity* entity) {
    if (m_searching || !entity || entity->GetSearchNode()) return false;
    const int group = entity->GetObjectSet();
    if (group < 0 || group > 21) {
        PLog(0)->Output(5, LOG_3D, ">>>>>>>>>>>>>>Invalid group %s , the flag is [%d]", entity->GetNameRef().c_str(),
                        group);
        return false;
    }
    switch (IndexKind(group)) {
    case 0: return IndexObject(entity, group, nullptr);
    case 1:
        for (SubEntity* part : entity->GetParts()) {
            if (!part || part->GetSearchNode()) continue;
            // Such a part moves to group 7 before it is filed, which among the method rows only
            // the first one lists. The qualified call runs the base class's setter even if
            // SubEntity overrides it.
            if (part->GetNameRef().find(".uc") != std::string::npos) part->RenderObject::SetObjectSet(7);
            IndexObject(part, part->GetObjectSet(), entity->GetNameRef().c_str());
        }
        return true;
    default: return true;
    }
}

// Refreshes the bounding box before anything moves, because the records take their rectangles from
// it. Works for both ways of indexing, as an object without a record counts as moved.
bool CSearcher::UpdateObject(Entity* entity) {
    if (m_searching || !entity) return false;
    entity->UpdateBoundingBox();
    entity->m_queuedForUpdate = false;
    auto move = [&](RenderObject* object, const char* partOf) {
        SSearchNode* r = object->GetSearchNode();
        if (!r) return true;
        UpdateRecord(r);
        int result = Remove(r);
        // Goes by the object's present group, so a record can change trees here if the group was
        // altered since it was filed.
        if (result == 0) result = IsObjectGroup(object->GetObjectSet()) ? Insert(object->GetObjectSet(), r) : 4;
        if (result != 0) {
            if (partOf)
                PLog(0)->Output(5, LOG_3D, "ERROR !!! < CSearcher::UpdateObject SubEntity %s of %s> return %d",
                                NameOf(object), partOf, result);
            else
                PLog(0)->Output(5, LOG_3D, "ERROR !!! < CSearcher::UpdateObject Entity %s> return %d", NameOf(object),
                                result);
            // No tree node means Remove worked and Insert did not: no tree owns the record now, so
            // it is freed here. A record that Remove refused is still filed and must be kept.
            if (!r->treeNode) {
                object->SetSearchNode(nullptr);
                delete r;
            }
            return false;
        }
        return true;
    };
    bool ok = move(entity, nullptr);
    // The call to move stands left of the &&, so one failure does not keep the remaining parts
    // from being moved.
    for (SubEntity* part : entity->GetParts())
        if (part) ok = move(part, entity->GetNameRef().c_str()) && ok;
    return ok;
}

// Drops the parts' records first, then the entity's own. The result speaks for the entity's own
// record, and having none counts as success.
bool CSearcher::DeleteObject(Entity* entity) {
    if (!entity) return true;
    if (m_searching) return false;
    bool hadParts = false;
    for (SubEntity* part : entity->GetParts()) {
        SSearchNode* r = part ? part->GetSearchNode() : nullptr;
        if (!r) continue;
        hadParts = true;
        const int result = Remove(r);
        if (result != 0)
            PLog(0)->Output(5, LOG_3D, "ERROR !!! <CSearcher::DeleteObject SubEntity %s 0x%x> return %d", NameOf(part),
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(r)), result);
        else delete r;
        part->SetSearchNode(nullptr);
    }
    SSearchNode* r = entity->GetSearchNode();
    if (!r) return true;
    (void)hadParts;
    const int result = Remove(r);
    if (result != 0) {
        PLog(0)->Output(5, LOG_3D, "ERROR !!! <CSearcher::DeleteObject Entity %s 0x%x> return %d",
                        entity->GetNameRef().c_str(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(r)), result);
        return false;
    }
    delete r;
    entity->SetSearchNode(nullptr);
    return true;
}

// Takes over the record and frees it on success. On false it is untouched, and its tree still
// holds it if it was filed.
bool CSearcher::DeleteNode(SSearchNode* node) {
    if (!node || m_searching) return false;
    if (Remove(node) != 0) return false;
    if (node->object && node->object->GetSearchNode() == node) node->object->SetSearchNode(nullptr);
    delete node;
    return true;
}

// The order matters: AddObject refuses an entity that still has a record, and it reads the group
// just set to choose the tree and the way of indexing.
bool CSearcher::ChangeObject(Entity* entity, E_OBJ_SET group) {
    if (m_searching || !entity || group == entity->GetObjectSet()) return false;
    DeleteObject(entity);
    entity->SetObjectSet(group);
    return AddObject(entity);
}

E_RO_DEAL_FUNC CSearcher::GetCutType(E_OBJ_SET group) { return group == 3 ? 2 : (group == 6 ? 1 : 0); }

// Counts records, not entities: in a group filed by part, an entity with five filed parts adds
// five.
int CSearcher::GetSetSize(int group) const {
    if (!IsObjectGroup(group)) return 0;
    return m_trees[group].count;
}

void CSearcher::CollectMethod(E_SEARCH_METHOD method) {
    // A moving instance asks for the ground and the water every step, and
    // most scenes hold nothing in most of a row's groups.
    if (!HoldsAnyOf(method)) return;
    for (int g : kMethodRows[method]) {
        if (g < 0) break;
        Collect(g);
    }
    // Group 0 is gathered three times, so a matching object of that group comes back three times
    // in one search.
    for (int i = 0; i < 3; ++i) Collect(0);
}

// Gives the groups in the order CollectMethod visits them, the repeated zeros included: the row
// {4, 19, -1} becomes {4, 19, 0, 0, 0}. An unknown method gives an empty list.
std::vector<int> CSearcher::MethodGroups(E_SEARCH_METHOD method) {
    std::vector<int> out;
    if (method < 0 || method >= kMethods) return out;
    for (int g : kMethodRows[method]) {
        if (g < 0) break;
        out.push_back(g);
    }
    out.insert(out.end(), {0, 0, 0});
    return out;
}

// Example from the table: group 1 with type 2 holds 9, so it is selected for func 9 and no other.
bool CSearcher::SelectsGroup(int group, E_RO_DEAL_TYPE type, E_RO_DEAL_FUNC func) {
    if (group < 1 || group > 20 || type < 0 || type > 7) return false;
    return kDealTable[group][type] == func;
}

// ---- tests ------------------------------------------------------------------------

int CSearcher::SegmentTest(float x, float z, float w, float d, float x1, float z1, float x2, float z2) {
    // Separating axes of a segment and a closed rectangle: the two ground
    // axes, then the segment's normal. Touching a corner or an edge counts,
    // so a cell is never skipped while a record inside it meets the segment.
    const float right = x + w, far = z + d;
    if (std::max(x1, x2) < x || std::min(x1, x2) > right || std::max(z1, z2) < z || std::min(z1, z2) > far) return 2;
    // In double the float differences and their products are exact for
    // coordinates of like size, so a corner on the line gives exactly 0.
    const double dx = double(x2) - x1, dz = double(z2) - z1;
    // The segment's line misses the rectangle only if all four corners lie strictly on one side.
    // For the square 0..10 and the segment (0, 25) to (25, 0) the bounds overlap, but the corners
    // give -625, -375, -375 and -125, so it is a miss. A segment without length gives 0 for every
    // corner and acts as a point test with closed edges.
    int above = 0, below = 0;
    for (const auto& [px, pz] : {std::pair{x, z}, std::pair{right, z}, std::pair{x, far}, std::pair{right, far}}) {
        const double side = dx * (double(pz) - z1) - dz * (double(px) - x1);
        above += side > 0.0;
        below += side < 0.0;
    }
    return above == 4 || below == 4 ? 2 : 0;
}

// Returns 0 when the polygon covers the rectangle, 1 when they partly overlap and 2 when they
// miss. The corners must go round a convex shape, in either direction. With no corners the answer
// is 2.
int CSearcher::PolygonTest(float x, float z, float w, float d, int n, const float* xs, const float* zs) {
    for (int i = 0; i < n; ++i)
        if (xs[i] >= x && xs[i] <= x + w && zs[i] >= z && zs[i] <= z + d) return 1;
    // A point is inside when it lies on the same side of every edge. For the square 0..10, (5, 5)
    // gives 50 four times, while (15, 5) gives 50 and then -50 and is rejected. A point on an edge
    // counts as outside.
    auto inside = [&](float px, float pz) {
        int sign = 0;
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const float cross = (xs[i] - px) * (zs[j] - pz) - (zs[i] - pz) * (xs[j] - px);
            if (cross == 0.0f) return false;
            const int s = cross > 0 ? 1 : -1;
            if (sign == 0) sign = s;
            else if (s != sign) return false;
        }
        return n > 0;
    };
    const int cornersIn = inside(x, z) + inside(x + w, z) + inside(x, z + d) + inside(x + w, z + d);
    if (cornersIn == 4) return 0;
    if (cornersIn > 0) return 1;
    // Reached when neither shape has a corner inside the other, as with a thin strip laid across
    // the rectangle. An edge running through cuts two of the four sides, so testing both x sides
    // and the lower z side is enough to notice it.
    for (int i = 0; i + 1 < n; ++i) {
        const float ax = xs[i], az = zs[i], bx = xs[i + 1], bz = zs[i + 1];
        if (ax != bx) {
            for (float side : {x, x + w}) {
                if ((side > ax && side > bx) || (side < ax && side < bx)) continue;
                const float pz = az + (bz - az) * (side - ax) / (bx - ax);
                if (pz > z && pz < z + d) return 1;
            }
        }
        if (az != bz) {
            if (!((z > az && z > bz) || (z < az && z < bz))) {
                const float px = ax + (bx - ax) * (z - az) / (bz - az);
                if (px > x && px < x + w) return 1;
            }
        }
    }
    return 2;
}

// Answers 2 when the cell and its subtree can be skipped. A point on the line between two cells
// enters neither, which loses nothing, since it cannot be strictly inside a record of either.
int CSearcher::ClassifyCell(float x, float z, float w, float d) const {
    switch (m_test) {
    case TEST_POINT: return StrictlyInside(m_point[0], m_point[1], x, z, w, d) ? 0 : 2;
    case TEST_SEGMENT: return SegmentTest(x, z, w, d, m_segment[0], m_segment[1], m_segment[2], m_segment[3]);
    default: return PolygonTest(x, z, w, d, m_corners, m_xs, m_zs);
    }
}

// For a polygon both full cover and partial overlap count as a hit, and a segment hits by mere
// touch.
bool CSearcher::RecordPasses(float x, float z, float w, float d) const {
    switch (m_test) {
    case TEST_POINT: return StrictlyInside(m_point[0], m_point[1], x, z, w, d);
    case TEST_SEGMENT: return SegmentTest(x, z, w, d, m_segment[0], m_segment[1], m_segment[2], m_segment[3]) == 0;
    default: return PolygonTest(x, z, w, d, m_corners, m_xs, m_zs) != 2;
    }
}

namespace {
using SearchI4 = int32_t __attribute__((vector_size(16)));
// Bit k set where lane k of a comparison's result is all ones.
inline int HitMask(SearchI4 in) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(in)));
#else
    // Each lane is 0 or -1, so masking lane k with 1 << k leaves just bit k.
    return (in[0] & 1) | (in[1] & 2) | (in[2] & 4) | (in[3] & 8);
#endif
}
}  // namespace

void CSearcher::Collect(int group) {
    Tree& t = m_trees[group];
    // An empty tree has nothing to find: most method rows name groups a
    // scene leaves empty.
    if (!t.initialised || !t.root || t.count == 0) return;
    // Depth first, children in quadrant order before the node's own records;
    // a child outside the query is skipped with its subtree.
    struct Frame {
        SearchTreeNode* node;
        int classification;
        float cell[4];
    };
    // Only a polygon can cover a whole cell: a cell holding the point, or
    // touched by the segment, is still tested below, so a point or segment
    // search walks one path (or a thin band) of the tree instead of every
    // subtree under the first cell it enters. A record lies inside its
    // node's cell, so a skipped cell holds no record that would pass.
    const bool inherit = m_test == TEST_POLYGON;
    // The lambda receives itself as an argument because it has no name to call itself by. The
    // depth of the recursion is bounded by the levels Insert can create.
    auto walk = [&](auto&& self, const Frame& f) -> void {
        for (int q = 0; q < 4; ++q) {
            SearchTreeNode* child = f.node->children[q];
            if (!child) continue;
            Frame c{child, 0, {}};
            Quadrant(f.cell, q, c.cell);
            // A cell inside the polygon has all its children inside too, so they take over the 0
            // without a test. Their records are still tested one by one.
            c.classification =
                inherit && f.classification == 0 ? 0 : ClassifyCell(c.cell[0], c.cell[1], c.cell[2], c.cell[3]);
            if (c.classification == 2) continue;
            self(self, c);
        }
        const PackedRecords& r = f.node->packed;
        const size_t n = r.size();
        if (m_test == TEST_POINT) {
            // The same comparisons as StrictlyInside, four rectangles at a
            // time, then the hits in list order (last first).
            using F4 = float __attribute__((vector_size(16)));
            using I4 = SearchI4;
            const float px = m_point[0], pz = m_point[1];
            const F4 vx = {px, px, px, px}, vz = {pz, pz, pz, pz};
            const float *xs = r.x.data(), *zs = r.z.data(), *ws = r.width.data(), *ds = r.depth.data();
            size_t end = n;
            // Works from the back, so the leftovers are at the front: with ten records it takes
            // 6..9, then 2..5, and the plain loop below does 1 and 0.
            for (; end >= 4; end -= 4) {
                const size_t b = end - 4;
                F4 x, z, w, d;
                // Copied because the arrays are only aligned for float, while reading through a
                // vector pointer would demand 16 bytes.
                std::memcpy(&x, xs + b, sizeof x);
                std::memcpy(&z, zs + b, sizeof z);
                std::memcpy(&w, ws + b, sizeof w);
                std::memcpy(&d, ds + b, sizeof d);
                const I4 in = (vx > x) & (vx < x + w) & (vz > z) & (vz < z + d);
                // Most groups of four hold no hit: one sign mask says so.
                const int hits = HitMask(in);
                if (!hits) continue;
                // Highest lane first keeps the newest record of the node in front. With hits 1010
                // in binary, record b + 3 is added and then b + 1.
                for (int k = 3; k >= 0; --k)
                    if (hits >> k & 1) m_found.push_back(r.record[b + size_t(k)]->object);
            }
            for (size_t i = end; i-- > 0;)
                if (StrictlyInside(px, pz, xs[i], zs[i], ws[i], ds[i])) m_found.push_back(r.record[i]->object);
        } else {
            for (size_t i = n; i-- > 0;)
                if (RecordPasses(r.x[i], r.z[i], r.width[i], r.depth[i])) m_found.push_back(r.record[i]->object);
        }
    };
    // The root is entered without a test of its cell, since records outside the area are kept
    // there.
    walk(walk, Frame{t.root, 1, {t.area[0], t.area[1], t.area[2], t.area[3]}});
}

// An empty result leaves the searcher unlocked, so a caller that gets null has nothing to finish.
RenderObject* CSearcher::Start() {
    m_cursor = 0;
    m_searching = !m_found.empty();
    return FindNext();
}

// The call after the last hit closes the search, so looping until null is enough to allow changes
// again.
RenderObject* CSearcher::FindNext() {
    if (!m_searching) return nullptr;
    if (m_cursor < m_found.size()) return m_found[m_cursor++];
    FinishFind();
    return nullptr;
}

void CSearcher::FinishFind() {
    m_found.clear();
    m_cursor = 0;
    m_searching = false;
}

// Starting a search drops an earlier one that is still open, so two searches cannot be interleaved
// on one searcher.
RenderObject* CSearcher::FindFirst(E_SEARCH_METHOD method, float x, float z) {
    FinishFind();
    if (!m_initialised) return nullptr;
    m_test = TEST_POINT;
    m_point[0] = x;
    m_point[1] = z;
    CollectMethod(method);
    return Start();
}

RenderObject* CSearcher::FindFirst(E_SEARCH_METHOD method, float x1, float z1, float x2, float z2) {
    FinishFind();
    if (!m_initialised) return nullptr;
    m_test = TEST_SEGMENT;
    m_segment[0] = x1;
    m_segment[1] = z1;
    m_segment[2] = x2;
    m_segment[3] = z2;
    CollectMethod(method);
    return Start();
}

RenderObject* CSearcher::FindFirst(E_SEARCH_METHOD method, unsigned char n, const float* xs, const float* zs) {
    FinishFind();
    if (!m_initialised || !xs || !zs) return nullptr;
    m_test = TEST_POLYGON;
    // Corners beyond kMaxCorners are cut off, and the shape searched is then the polygon of the
    // first ones.
    m_corners = std::min<int>(n, kMaxCorners);
    std::copy(xs, xs + m_corners, m_xs);
    std::copy(zs, zs + m_corners, m_zs);
    CollectMethod(method);
    return Start();
}

// Searches with the whole area as a four-cornered polygon, so it yields each record of the
// selected groups that overlaps the area, once. Group 0 is left out, unlike in FindFirst.
RenderObject* CSearcher::SFindFirst(E_RO_DEAL_TYPE type, E_RO_DEAL_FUNC func) {
    FinishFind();
    if (!m_initialised) return nullptr;
    m_test = TEST_POLYGON;
    m_corners = 4;
    const float x = m_area[0], z = m_area[1], w = m_area[2], d = m_area[3];
    const float xs[4] = {x, x + w, x + w, x}, zs[4] = {z, z, z + d, z + d};
    std::copy(xs, xs + 4, m_xs);
    std::copy(zs, zs + 4, m_zs);
    for (int g = 1; g <= 20; ++g)
        if (SelectsGroup(g, type, func)) Collect(g);
    return Start();
}

}  // namespace VokD3D
