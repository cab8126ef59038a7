// The scene manager's frame: the perspective pass of one camera (terrain and
// lights, culling through the searcher, detail levels, fading, the
// parents-first frame list, the buckets, stencil shadows and outlines), the
// orthographic and split-screen passes, and the light table with its eight
// hardware slots.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

// The entity whose update, shadow and outline apply to a found object.
Entity* NodeOf(RenderObject* object) {
    // The kind decides the cast, so a new entity kind has to be added here or SearchPass skips its
    // objects. A part answers with its owner, which is why one entity can turn up several times in
    // a pass.
    switch (object->GetKind()) {
    case RO_KIND_ENTITY:
    case RO_KIND_EFF_ENTITY:
    case RO_KIND_PARTICLE_ENTITY: return static_cast<Entity*>(object);
    case RO_KIND_SUB_ENTITY: return static_cast<SubEntity*>(object)->GetOwner();
    default: return nullptr;
    }
}

// A node is not its own ancestor: the walk starts at its parent.
bool IsAncestor(const INode* ancestor, const INode* node) {
    for (const INode* n = node->GetParent(); n; n = n->GetParent())
        if (n == ancestor) return true;
    return false;
}

// Points into the matrix itself, so the matrix has to outlive the driver call; callers therefore
// use named local copies.
float* Floats(Matrix4& m) { return &m.m[0][0]; }

}  // namespace

// ---- the perspective pass ------------------------------------------------------------------------

void SceneManager::RenderPerspectiveScene(Camera* camera, Viewport* viewport, bool, float elapsed) {
    if (!camera) return;
    // Set even when rendering is off, as code outside the pass reads the current camera too.
    m_currentCamera = camera;
    if (!m_rendering) return;
    // Comes before the view matrix is read below.
    camera->UpdateView();
    if (m_searcher.IsInitialized()) AddEntitiesForSearching();
    if (m_driver) {
        if (viewport)
            m_driver->SetViewPort(viewport->GetX(), viewport->GetY(), viewport->GetWidth(), viewport->GetHeight());
        bool fullScreen = false, flag = false;
        unsigned long bits = 0;
        // Refreshes the window size on each pass; the other results are dropped.
        m_driver->GetDisplayMode(m_driver->GetCurrentWindow(), &m_windowWidth, &m_windowHeight, &fullScreen, &bits,
                                 &flag);
        // The orthographic pass disables state 5, so it is switched on again here.
        m_driver->Enable(5);
        m_driver->Enable(2);
        Matrix4 view = camera->GetViewMatrix(), identity = Matrix4::IDENTITY,
                projection = camera->GetProjectionMatrix();
        // Slot 2 takes the view, 1 the projection and 0 the world matrix, which starts as identity
        // and is replaced for each object drawn.
        m_driver->SetMatrix(2, Floats(view));
        m_driver->SetMatrix(0, Floats(identity));
        m_driver->SetMatrix(1, Floats(projection));
    }
    if (m_terrain) TerrainSteps(m_terrain, camera, elapsed);
    if (m_clayTerrain) TerrainSteps(m_clayTerrain, camera, elapsed);
    // The terrain steps leave their objects in the queue. They are drawn and counted by now, and
    // would be drawn a second time if they stayed.
    m_queue.Clear();
    // The pick ray needs the camera's viewport: without one there is none
    // (the eye and target copies are still taken).
    if (!viewport || !UpdatePickRay(camera)) {
        m_picker.SetPickEye(camera->GetPosition(), camera->GetTarget());
    }
    // Without a client the terrain has been drawn, but no further objects follow.
    if (!m_client) return;
    // Without a searcher the whole entity list of the camera's space is walked instead, with no
    // frame list and no shadow or outline lists filled.
    if (m_searcher.IsInitialized()) SearchPass(camera, elapsed);
    else GetRenderQueueByCamera(elapsed);
    // Shadows and outlines come between the two opaque buckets, so they are drawn over bucket 9
    // and before bucket 8. The transparent buckets follow in the fixed order 2, 5, 6, 7, 10.
    RenderGroupSortNode(m_queue.GetOpaque(9));
    DrawShadowsAndOutlines(camera);
    RenderGroupSortNode(m_queue.GetOpaque(8));
    for (int bucket : {2, 5, 6, 7, 10}) RenderGroupSortNode(m_queue.GetTransparent(bucket));
    AddQueueTotals();
}

// Does what has to precede the terrain, then draws it. UpdateTerrain takes the footprint
// SearchPass later searches with. With both terrains present the whole sequence runs once for each
// of them.
void SceneManager::TerrainSteps(ITerrain* terrain, Camera* camera, float elapsed) {
    UpdateTerrain();
    UpdateLights();
    UpdateBackgroundObj(camera);
    UpdateSpaceObj(camera);
    RenderObjectsBeforeTerrain(elapsed);
    // Drawing the objects before the terrain leaves the last one's world matrix in slot 0, which
    // would move the terrain.
    Matrix4 identity = Matrix4::IDENTITY;
    if (m_driver) m_driver->SetMatrix(0, Floats(identity));
    if (terrain->TakesCells()) HandInTerrainCells(terrain, camera);
    m_scratch = RenderOperation();
    terrain->Render(&m_scratch);
}

namespace {

// The ground box of a polygon.
struct SHullBox {
    float lx, hx, lz, hz;
};

// Reads hull[0], so the polygon needs at least one point.
SHullBox BoxOf(const std::vector<Vector3>& hull) {
    SHullBox b{hull[0].x, hull[0].x, hull[0].z, hull[0].z};
    for (const Vector3& p : hull) {
        b.lx = std::min(b.lx, p.x), b.hx = std::max(b.hx, p.x);
        b.lz = std::min(b.lz, p.z), b.hz = std::max(b.hz, p.z);
    }
    return b;
}

// Whether the square [x0, x1] x [z0, z1] meets the convex polygon (counter-
// clockwise, as GroundHull gives it) whose box is given: no separating axis
// among the square's two and the polygon's edges.
bool SquareMeetsPolygon(float x0, float z0, float x1, float z1, const std::vector<Vector3>& hull, const SHullBox& box) {
    // The box test covers the square's two axes. Touching counts as meeting.
    if (box.hx < x0 || box.lx > x1 || box.hz < z0 || box.lz > z1) return false;
    // Fewer than three points enclose no area, so the box test alone decides.
    if (hull.size() < 3) return true;
    const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1};
    for (size_t i = 0; i < hull.size(); ++i) {
        const Vector3& p = hull[i];
        const Vector3& q = hull[(i + 1) % hull.size()];
        // Outside of this edge: all four corners to its right.
        bool allOutside = true;
        // The sign of a cross product gives the side. For the edge from (0, 0) to (10, 0) in x and
        // z, a corner at z = -1 gives 10 * -1 = -10 and lies outside; one on the edge gives 0 and
        // does not.
        for (int k = 0; k < 4 && allOutside; ++k)
            allOutside = (q.x - p.x) * (zs[k] - p.z) - (q.z - p.z) * (xs[k] - p.x) < 0.0f;
        if (allOutside) return false;
    }
    return true;
}

// Orders the visits by distance, keeping the order they came in among equal
// distances: a least-significant-digit radix sort over the distance's bits,
// which for distances that are squares (never negative) rise with the value.
template <class Visit>
void SortByDistance(std::vector<Visit>& visits, std::vector<Visit>& scratch) {
    // Three rounds at shifts 0, 11 and 22 cover the 32 bits, the last with 10 bits left. The
    // visits must not be empty, as front() is read below.
    constexpr int kBits = 11, kDigits = 1 << kBits;
    scratch.resize(visits.size());
    uint32_t counts[kDigits];
    for (int shift = 0; shift < 32; shift += kBits) {
        std::fill(std::begin(counts), std::end(counts), 0u);
        auto digit = [shift](const Visit& v) { return (std::bit_cast<uint32_t>(v.distance) >> shift) & (kDigits - 1); };
        for (const Visit& v : visits) ++counts[digit(v)];
        // A digit every visit shares moves nothing.
        if (counts[digit(visits.front())] == visits.size()) continue;
        uint32_t sum = 0;
        // Turns the counts into start positions: 2, 0, 3 become 0, 2, 2.
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = sum, sum += n;
        }
        // Walking forward keeps visits with the same digit in order, on which both the later
        // rounds and the order of ties depend.
        for (const Visit& v : visits) scratch[counts[digit(v)]++] = v;
        visits.swap(scratch);
    }
}

}  // namespace

// Collects the grid cells that lie within view distance and meet the frustum's ground polygon,
// sorts them by the distance of their centres, and offers them to the terrain until it takes no
// more.
void SceneManager::HandInTerrainCells(ITerrain* terrain, Camera* camera) {
    // Called ahead of the early returns, so the terrain is told of a new round even when no cell
    // follows.
    terrain->BeginCells();
    ITerrainData* data = terrain->GetData();
    if (!data || !camera) return;
    const STerrainGrid g = data->GetGrid();
    // The x size serves for both directions, so cells are treated as square. The test is written
    // to refuse NaN along with zero and negative sizes, since positions are divided by it.
    const float unit = g.cellX;
    if (!(unit > 0.0f) || !std::isfinite(unit)) return;
    int lowC = 0, lowR = 0, highC = 0, highR = 0;
    terrain->GetBounds(lowC, lowR, highC, highR);
    if (highC <= lowC || highR <= lowR) return;
    const Vector3 eye = camera->GetPosition();
    const float reach = terrain->GetViewDistance();
    Vector3 points[6];
    bool four = true;
    std::vector<Vector3> hull;
    // Without frustum corners the polygon stays empty and the view distance alone limits the
    // cells.
    if (terrain->GetFrustumCorners(points, four)) hull = GroundHull(points, four ? 4 : 6);
    // The cells that can meet both the polygon and the view distance.
    float x0 = eye.x - reach, x1 = eye.x + reach, z0 = eye.z - reach, z1 = eye.z + reach;
    const SHullBox box = hull.empty() ? SHullBox{} : BoxOf(hull);
    if (!hull.empty()) {
        x0 = std::max(x0, box.lx), x1 = std::min(x1, box.hx);
        z0 = std::max(z0, box.lz), z1 = std::min(z1, box.hz);
    }
    if (x0 > x1 || z0 > z1) return;
    // Limited while still a float, as converting a float outside the int range is undefined. With
    // a unit of 10, 57 gives cell 5, and -3 gives -1, which is raised to the lowest cell.
    auto cellFloor = [unit](float v, int lo, int hi) {
        const float c = std::floor(v / unit);
        return c < float(lo) ? lo : c > float(hi) ? hi : static_cast<int>(c);
    };
    // The high bounds are exclusive, so the last cell is one below them.
    const int c0 = cellFloor(x0, lowC, highC - 1), c1 = cellFloor(x1, lowC, highC - 1);
    const int r0 = cellFloor(z0, lowR, highR - 1), r1 = cellFloor(z1, lowR, highR - 1);
    m_cellWalk.clear();
    const float reachSq = reach * reach;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const float cx0 = c * unit, cz0 = r * unit, cx1 = cx0 + unit, cz1 = cz0 + unit;
            // The nearest point of the cell to the eye, seen from above.
            const float nx = std::clamp(eye.x, cx0, cx1) - eye.x, nz = std::clamp(eye.z, cz0, cz1) - eye.z;
            // Two distances are used: the nearest point decides on reach, the centre on order.
            // With a unit of 10 and the eye at (3, 3), cell column 1, row 0 has its nearest point
            // 7 away (49), so a reach of 8 (64) keeps it, and is sorted by 12 * 12 + 2 * 2 = 148.
            const float d = nx * nx + nz * nz;
            if (d > reachSq) continue;
            if (!hull.empty() && !SquareMeetsPolygon(cx0, cz0, cx1, cz1, hull, box)) continue;
            const float mx = cx0 + 0.5f * unit - eye.x, mz = cz0 + 0.5f * unit - eye.z;
            m_cellWalk.push_back({mx * mx + mz * mz, c, r});
        }
    // Nearest first, ties by row and then column: the walk above came row
    // by row and column by column, so a stable order by distance is that.
    if (!m_cellWalk.empty()) SortByDistance(m_cellWalk, m_cellWalkScratch);
    for (const SCellVisit& v : m_cellWalk) {
        float top = -1e30f;
        // The walk carries squared distances; the terrain gets the plain one.
        const int taken = terrain->AddCell(v.column, v.row, &top, std::sqrt(v.distance));
        // -1 ends the walk. As the nearest cells came first, the ones left out are the farthest.
        if (taken == -1) break;
        if (taken == 1) ++m_drawnCells;
    }
}

// Finds the visible objects through the searcher, sets their detail level and fading, links them
// into the frame list, and then updates and queues them from that list. Entities that need a
// shadow or an outline are noted for DrawShadowsAndOutlines.
void SceneManager::SearchPass(Camera* camera, float elapsed) {
    // Changed entities are brought up to date in the searcher before it is searched.
    for (Entity* e : m_updateList) {
        m_searcher.UpdateObject(e);
        e->AddBoundingBoxes(&m_queue, camera, m_showBoxes);
    }
    m_updateList.clear();
    // Sets the fade flags that Fade reads further down, so it has to come first. It also runs
    // searches of its own on the same searcher, which must be over before the walk below starts.
    if (m_frameSettings.objectMode == 2) UpdateTransparency();
    m_frameCount = 0;
    m_frameHead = m_frameTail = -1;
    m_frameWithParent = 0;
    m_frameDropped = 0;
    m_shadowList.clear();
    m_outlineList.clear();
    // A new stamp makes the marks entities carry from earlier passes stale, with no need to reset
    // them.
    ++m_passStamp;
    if (m_frameRecords.size() != kFrameRecords) m_frameRecords.resize(kFrameRecords);

    const Vector3 eye = camera->GetPosition(), target = camera->GetTarget();
    const unsigned char corners = m_frustumFour ? 4 : 6;
    // FindNext takes no argument: the walk's state is in the searcher, so starting another search
    // inside this loop would break it.
    for (RenderObject* o = m_searcher.FindFirst(0, corners, m_frustumXs, m_frustumZs); o; o = m_searcher.FindNext()) {
        Entity* node = NodeOf(o);
        if (!node) continue;
        ++m_visited;
        // A kept object has its visibility decided elsewhere, so it is skipped when already
        // hidden; for others it is set below.
        if (o->GetObjectSet() < 1 || !o->IsRender() || (o->IsKeep() && !o->IsVisible())) continue;
        if (!camera->IsVisible(o->GetBox())) continue;
        const Vector3 centre = o->GetBox().GetCenter();
        const float d = (eye - centre).Length(), f = (target - centre).Length();
        // This is the distance to the camera's target, not to its eye. The limit for shadows and
        // outlines below is measured by it.
        node->m_cameraDistance = f;
        int level = 0;
        // Level 3 hides an object, level 0 shows it. For cut type 2 with a cut distance of 50, an
        // eye distance of 60 hides it, and so does an eye distance of 5 with the target 4 away.
        if (node->GetCutType() == 2) {
            if (d > node->GetCutDistance() || (d < 6.0f && f > 3.0f)) level = 3;
        } else if (node->GetCutType() == 1) {
            // The allowed distance grows with the projected area: an area of 2 lets the target be
            // up to 26 away. Closer than 3 to the eye hides the object too.
            if (f > 13.0f * CalcProjArea(o, eye) || d < 3.0f) level = 3;
        }
        if (!o->IsKeep()) o->SetVisibleState(level < 3, false);
        if (!o->IsVisible()) continue;
        o->SetDetailLevel(level);
        Fade(node, o);
        InsertFrameRecord(node, o);
    }

    const SFrameSettings& s = m_frameSettings;
    // A modulus of zero would divide by zero; 1 lets every frame through instead.
    const int modulus = s.renderControlValues[0] == 0 ? 1 : s.renderControlValues[0];
    // With a modulus of 3 just the frame counters 0, 3, 6 and so on pass. A throttled pass still
    // searches, fades and picks, but updates and queues nothing from the list.
    const bool throttled = s.renderControl && (s.displayWord >= s.renderControlValues[1] ||
                                               s.frameCounter % unsigned(std::abs(modulus)) != 0);
    if (!throttled) {
        // List order puts parents ahead of their children, so a parent is updated before the nodes
        // below it.
        for (int i = m_frameHead; i >= 0; i = m_frameRecords[i].next) {
            FrameRecord& r = m_frameRecords[i];
            // An entity found part by part is updated, shadowed and outlined
            // once per pass, not once per visible part.
            const bool first = r.node->m_frameStamp != m_passStamp;
            r.node->m_frameStamp = m_passStamp;
            if (first) r.node->PreUpdate(elapsed);
            r.object->AddToRenderQueue(&m_queue, camera, false);
            // Tested after PreUpdate, so an entity marked deleted by then gets no shadow or
            // outline.
            if (!first || r.node->IsDeleted() || r.node->m_cameraDistance >= 30.0f) continue;
            if (s.shadow == 2 && r.node->GetShadowMode() == 5 && r.node->GetController(CONTROLLER_SHADOW, false))
                m_shadowList.push_back(r.node);
            if (r.node->GetOutlineMode() == 6 && r.node->GetController(CONTROLLER_MODEL_OUTLINE, false))
                m_outlineList.push_back(r.node);
        }
    }
    // The candidates of the entity under the cursor, along this pass's ray.
    AddEntitiesForPick(1, m_picker.GetPickList(PICK_LIST_ENTITY), m_picker.GetPickOrigin(), m_picker.GetPickEnd(),
                       m_picker.GetPickOrigin());
}

// Moves the transparency one step of 0.1 per pass: down while the entity blocks the view, back up
// once it no longer does.
void SceneManager::Fade(Entity* node, RenderObject* object) {
    // Once per entity and pass: a model found part by part would otherwise
    // fade by 0.1 for every visible part.
    if (node->m_fadeStamp == m_passStamp) return;
    node->m_fadeStamp = m_passStamp;
    const float alpha = object->GetTransparency();
    // Without a material nothing changes, yet the stamp is already spent, so the first visible
    // part found decides for the entity in this pass.
    if (node->m_fadeFlag) {
        Material* m = object->GetMaterial();
        if (!m) return;
        // The id takes precedence; the type counts when the id is -1. The listed types are not
        // faded down.
        const int type = m->id != -1 ? m->id : m->type;
        const bool blends = type == 7 || type == 9 || type == 10 || type == 11 || type == 13;
        // The test precedes the step: 0.55 still goes to 0.45, and 0.45 stays.
        if (!blends && alpha > 0.5f) node->SetFadeAlpha(alpha - 0.1f);
    } else if (alpha < 0.99f) {
        node->SetFadeAlpha(alpha + 0.1f);
    }
}

// Links an object into the frame list by index. It goes to the end unless a node below it is
// already listed: with A and C in the list, C's parent P gives A, P, C.
void SceneManager::InsertFrameRecord(Entity* node, RenderObject* object) {
    if (m_frameCount >= kFrameRecords) {
        // The ring would wrap onto records still linked in this pass.
        if (m_frameDropped++ == 0)
            PLog(0)->Output(5, LOG_SCENE, "frame list full: more than %d visible objects, the rest not drawn",
                            kFrameRecords);
        // SearchPass resets the drop count, so the message appears once per pass at most.
        return;
    }
    const int index = m_frameCount++;
    FrameRecord& r = m_frameRecords[index];
    r.node = node;
    r.object = object;
    r.next = -1;
    // Parents first: before the first record whose node hangs below this
    // one. Only a record under some other node can be such a record.
    int before = -1, previous = -1;
    if (m_frameWithParent > 0)
        for (int i = m_frameHead; i >= 0; previous = i, i = m_frameRecords[i].next)
            if (IsAncestor(node, m_frameRecords[i].node)) {
                before = i;
                break;
            }
    // Counted after the search, as this record cannot be its own descendant. While no listed node
    // has a parent, the search is skipped altogether.
    if (node->GetParent()) ++m_frameWithParent;
    if (before < 0) {
        if (m_frameTail >= 0) m_frameRecords[m_frameTail].next = index;
        else m_frameHead = index;
        m_frameTail = index;
        return;
    }
    // Spliced in ahead of an existing record, so the tail stays the same and just the link from
    // before it, or the head, changes.
    r.next = before;
    if (previous >= 0) m_frameRecords[previous].next = index;
    else m_frameHead = index;
}

// Gives the objects in list order as the last SearchPass left them, including those of a throttled
// pass, which were listed but not queued.
std::vector<RenderObject*> SceneManager::GetFrameObjects() const {
    std::vector<RenderObject*> out;
    for (int i = m_frameHead; i >= 0; i = m_frameRecords[i].next) out.push_back(m_frameRecords[i].object);
    return out;
}

void SceneManager::DrawShadowsAndOutlines(Camera* camera) {
    // If the driver refuses the stencil pass, the shadows are left out but the outlines are still
    // drawn.
    if (!m_shadowList.empty() && m_driver && m_driver->BeginStencilShadow(true)) {
        std::vector<IShadowController*> shadows;
        for (Entity* e : m_shadowList)
            if (auto* s = ControllerCast<IShadowController>(e->GetController(CONTROLLER_SHADOW, false)))
                shadows.push_back(s);
        // The order is fixed by the driver state: the controllers update inside the stencil pass,
        // then the same shadows are rendered twice, once after each EndStencilShadow call, and the
        // render side is set last.
        for (IShadowController* s : shadows) s->PreUpdate(0.0f);
        m_driver->EndStencilShadow(true);
        for (IShadowController* s : shadows) s->RenderShadow();
        m_driver->EndStencilShadow(false);
        for (IShadowController* s : shadows) s->RenderShadow();
        m_driver->SetRenderSide(true);
    }
    for (Entity* e : m_outlineList)
        if (auto* outline = ControllerCast<IModelOutLine>(e->GetController(CONTROLLER_MODEL_OUTLINE, false))) {
            outline->CollectNodes(0.0f, camera);
            outline->Render();
        }
}

// Adds up what the queue holds, so it has to run after the queue is filled and before the next
// Clear.
void SceneManager::AddQueueTotals() {
    m_drawnObjects += static_cast<uint32_t>(m_queue.GetObjectCount());
    m_drawnTriangles += static_cast<uint32_t>(m_queue.GetTriangleCount());
}

// Writes six values to each array in either case, so the caller needs room for six. With fourOnly
// set, the last two do not belong to the current polygon.
void SceneManager::GetFrustumPolygon(float* xs, float* zs, bool& fourOnly) const {
    std::copy(m_frustumXs, m_frustumXs + 6, xs);
    std::copy(m_frustumZs, m_frustumZs + 6, zs);
    fourOnly = m_frustumFour;
}

void SceneManager::UpdateTerrain() {
    // A scene standing only on the read-only ground takes its footprint from
    // that: a footprint never taken culls almost everything.
    ITerrain* ground = m_terrain ? m_terrain : m_clayTerrain;
    // On this and the next return the previous footprint stays in force.
    if (!ground || !ground->GetData() || !m_searcher.IsInitialized()) return;
    Vector3 points[6];
    bool four = true;
    if (!ground->GetFrustumCorners(points, four)) return;
    const int n = four ? 4 : 6;
    // The height is dropped, as the searcher works on the ground plan.
    for (int i = 0; i < n; ++i) {
        m_frustumXs[i] = points[i].x;
        m_frustumZs[i] = points[i].z;
    }
    m_frustumFour = four;
}

// Flags the entities that block the line from the pick eye to the pick target; Fade then acts on
// the flags.
void SceneManager::UpdateTransparency() {
    if (!m_searcher.IsInitialized()) return;
    // What blocked last pass and is off the segment now is not found by the
    // searches below: without this it would stay faded for good.
    for (Entity* e : m_fadedNodes) e->m_fadeFlag = false;
    m_fadedNodes.clear();
    const Vector3 eye = m_picker.GetPickEye(), target = m_picker.GetPickTarget();
    // Clearing and setting take two separate walks. In one walk, a part that is not hit would
    // clear the flag another part of the same entity had just set.
    for (RenderObject* o = m_searcher.FindFirst(4, eye.x, eye.z, target.x, target.z); o; o = m_searcher.FindNext())
        if (Entity* node = o->GetKind() == RO_KIND_ENTITY || o->GetKind() == RO_KIND_SUB_ENTITY ? NodeOf(o) : nullptr)
            node->m_fadeFlag = false;
    for (RenderObject* o = m_searcher.FindFirst(4, eye.x, eye.z, target.x, target.z); o; o = m_searcher.FindNext()) {
        if (o->GetKind() != RO_KIND_ENTITY && o->GetKind() != RO_KIND_SUB_ENTITY) continue;
        Vector3 hit;
        // The search covers the ground plan alone; this tests the real segment with its heights.
        if (o->PickSegment(eye.x, eye.y, eye.z, target.x, target.y, target.z, hit, nullptr, 0))
            if (Entity* node = NodeOf(o)) {
                // The flag test keeps an entity with several hit parts from being listed twice.
                if (!node->m_fadeFlag) m_fadedNodes.push_back(node);
                node->m_fadeFlag = true;
            }
    }
}

// Keeps background objects centred on the eye in x and z, so they do not come nearer as the camera
// moves.
void SceneManager::UpdateBackgroundObj(Camera* camera) {
    if (!m_searcher.IsInitialized()) return;
    const Vector3 eye = camera->GetPosition();
    for (RenderObject* o = m_searcher.SFindFirst(7, 20); o; o = m_searcher.SFindNext()) {
        // A part gets factor 1 and no head offset instead of its owner's values.
        Entity* e = o->GetKind() == RO_KIND_SUB_ENTITY ? nullptr : NodeOf(o);
        const float factor = e ? e->GetLodFactor() : 1.0f;
        o->Scale(factor);
        // With the eye at y = 10 and a head offset of 2 the object is placed at y = 11.
        o->Translate(eye.x, eye.y + (e ? e->GetHeadOffset() : 0.0f) - 1.0f, eye.z);
    }
}

void SceneManager::UpdateSpaceObj(Camera*) {
    if (!m_searcher.IsInitialized()) return;
    for (RenderObject* o = m_searcher.SFindFirst(7, 21); o; o = m_searcher.SFindNext()) {
    }
}

// Fills the queue with the objects that go behind the terrain and draws them at once, opaque
// buckets before transparent ones, between two switches of the driver's state.
void SceneManager::RenderObjectsBeforeTerrain(float elapsed) {
    m_queue.Clear();
    if (m_searcher.IsInitialized())
        for (RenderObject* o = m_searcher.SFindFirst(1, 5); o; o = m_searcher.SFindNext()) {
            o->PreUpdate(elapsed);
            o->UpdateVisibility(m_currentCamera, 1);
            o->AddToRenderQueue(&m_queue, m_currentCamera, false);
        }
    if (m_driver) m_driver->SetRenderStateBeforeTerrain(true);
    RenderGroupSortNode(m_queue.GetOpaque(0));
    RenderGroupSortNode(m_queue.GetOpaque(1));
    RenderGroupSortNode(m_queue.GetTransparent(0));
    RenderGroupSortNode(m_queue.GetTransparent(1));
    if (m_driver) m_driver->SetRenderStateBeforeTerrain(false);
    // Counted here because the pass clears the queue before collecting its other objects.
    AddQueueTotals();
}

// Queues the entities of the current camera's space without the searcher. Both the orthographic
// pass and a perspective pass without a searcher use it.
void SceneManager::GetRenderQueueByCamera(float elapsed) {
    Camera* camera = m_currentCamera;
    if (!camera) return;
    const int space = camera->GetSpaceId();
    if (space >= 0 && space < kSpaces)
        for (Entity* e : m_spaces[space]) {
            if (e->IsDeleted()) continue;  // waits for its deletion
            e->PreUpdate(elapsed);
            e->AddBoundingBoxes(&m_queue, camera, m_showBoxes);
            e->AddToRenderQueueClipped(&m_queue, camera, 1);
        }
    // These are queued whatever the camera's space, even one out of range, and are not updated
    // here.
    for (Entity* e : m_attachments.TwoDAttached()) {
        if (e->IsDeleted()) continue;
        e->AddBoundingBoxes(&m_queue, camera, m_showBoxes);
        e->AddToRenderQueueClipped(&m_queue, camera, 1);
    }
}

// Draws one bucket's list in its linked order. Start and end are sent to the driver even for an
// empty list.
void SceneManager::RenderGroupSortNode(SortNode* first) {
    if (!m_driver) return;
    m_driver->StartRender();
    for (SortNode* n = first; n; n = n->next) {
        RenderObject* o = n->object;
        if (!o) continue;
        Matrix4 world = o->GetWorldTransform();
        // The turn towards the camera goes into the local copy, so the object's own transform is
        // unchanged.
        if (o->IsBillBoard() && m_currentCamera) {
            Matrix4 turn;
            m_currentCamera->GetBillboardRotation(&turn);
            world = world * turn;
        }
        m_driver->SetMatrix(0, Floats(world));
        m_currentMaterial = o->GetMaterial();
        // The handles are fetched anew right before drawing, and a stage without a texture gets
        // null instead of an old handle.
        if (Material* m = m_currentMaterial)
            for (int k = 0; k < 3; ++k) m->textureHandles[k] = m->textures[k] ? m->textures[k]->GetHandle() : nullptr;
        // Reset so nothing of the previous object's operation carries over into this one.
        m_scratch = RenderOperation();
        o->GetRenderOperation(&m_scratch);
        m_driver->Render(m_scratch, m_currentMaterial, Floats(world));
    }
    m_driver->EndRender();
}

// Null is ignored; registering the same entity twice lists it twice.
void SceneManager::RegisterAddtion(Entity* entity) {
    if (entity) m_waiting.push_back(entity);
}

// ---- the orthographic and split-screen passes ------------------------------------------------------

bool SceneManager::Render2DSplitScreen(Camera* camera, Viewport* viewport, bool, float elapsed) {
    if (!camera) return false;
    if (viewport && m_driver)
        m_driver->SetViewPort(viewport->GetX(), viewport->GetY(), viewport->GetWidth(), viewport->GetHeight());
    // The camera passed in just has to exist: the ones drawn are the two-dimensional cameras of
    // m_cameras, each with its own viewport.
    for (Camera* c : m_cameras)
        if (c && c->IsTwoDimensional()) RenderOrthodoxyScene(c, GetViewport(c->GetViewportIndex()), false, elapsed);
    return true;
}

void SceneManager::RenderOrthodoxyScene(Camera* camera, Viewport* viewport, bool, float elapsed) {
    if (!camera) return;
    m_currentCamera = camera;
    if (!m_client) return;
    // The texts handed in since the last pass are laid out (and their glyphs
    // drawn) here; those not handed in are retired.
    UpdateTexts();
    // Tested after the texts, so these are kept up to date even for a camera without a viewport.
    if (!viewport) return;
    camera->UpdateView();
    m_queue.Clear();
    GetRenderQueueByCamera(elapsed);
    if (m_driver) {
        const Vector3& eye = camera->GetPosition();
        const Vector3& target = camera->GetTarget();
        m_driver->LookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, 0, 1, 0);
        // In the usual left, right, bottom, top order this puts y = 0 at the top edge and lets y
        // grow downwards, so 800 x 600 has its origin at the top left.
        m_driver->Ortho(0, viewport->GetWidth(), viewport->GetHeight(), 0, camera->GetZNear(), camera->GetZFar());
        m_driver->Disable(5);
        m_driver->StartRender();
        // Bucket 10 is drawn first and bucket 6 over it; this pass draws no other buckets.
        RenderGroupSortNode(m_queue.GetOpaque(10));
        RenderGroupSortNode(m_queue.GetOpaque(6));
        m_driver->EndRender();
    }
    AddQueueTotals();
    // Sets the ambient light from the environment state again once the pass is over.
    SetAmbientLight(m_lighting.GetEnvironmentState().ambient);
}

void SceneManager::SetAmbientLight(Color4 colour) {
    if (m_driver) m_driver->AmbientLight(colour.r, colour.g, colour.b, colour.a);
}

}  // namespace VokD3D
