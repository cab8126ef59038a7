/*
 * Finds what a screen position or a line segment meets: a terrain cell, a point on the plane y =
 * 0, or an entity and its part. Camera picks get their ray from CameraPickRay; UpdatePickRay keeps
 * one for the cursor in members that PickEntity reads, so it has to run first. With a searcher
 * index, AddEntitiesForPick gathers candidates into a list and Pick tests them one by one; the
 * shot test does the same on its own list and then weighs the result against the terrain. The
 * lists keep object pointers between calls, so ForgetEntity must run before an entity goes.
 */
#include "engine/scene/ScenePicker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/ScenePickHelpers.h"
#include "engine/scene/SubEntity.h"
#include "engine/scene/TerrainRayPick.h"

namespace VokD3D {

namespace {

// Object groups that can be picked when the searcher has no index: those
// whose default pick method tests the parts.
bool GroupPickable(int group) { return DefaultPickMethod(group) != 0; }

}  // namespace

// The lists take their room at their first fill: most scenes never pick
// through some of them, and a scene made and dropped should not pay for it.
ScenePicker::ScenePicker(const SceneManager& scene, CSearcher& searcher) : m_scene(scene), m_searcher(searcher) {}

// ---- terrain ----------------------------------------------------------------------

ITerrain* ScenePicker::GroundTerrain() const {
    // The ground under the cursor is the editable terrain when the scene has
    // one, else the read-only one: the ground queries read them the same way.
    if (ITerrain* terrain = m_scene.GetTerrain()) return terrain->GetData() ? terrain : nullptr;
    // Reached only when the scene has no editable terrain. An editable one without data gives null
    // above and does not fall through to this one.
    ITerrain* clay = m_scene.GetClayTerrain();
    return clay && clay->GetData() ? clay : nullptr;
}

bool ScenePicker::PickTerrain(Vector3 origin, Vector3 direction, int& column, int& row, Vector3& hit) {
    ITerrain* terrain = GroundTerrain();
    if (!terrain) return false;
    // Only TERRAIN_RAY_HIT counts as a hit; every other result of the grid test is reported as a
    // miss.
    return PickTerrainGrid(*terrain, *terrain->GetData(), origin, direction, 0.0f, column, row, hit) ==
           TERRAIN_RAY_HIT;
}

// Same test for a screen position: the camera turns it into a ray, and the cell found is dropped
// because the caller wants only the point.
bool ScenePicker::PickTerrain(int camera, int x, int y, Vector3& hit) {
    Camera* cam = m_scene.GetCamera(camera);
    if (!GroundTerrain() || !cam) return false;
    Vector3 origin, direction;
    if (!CameraPickRay(cam, x, y, origin, direction)) return false;
    int column = 0, row = 0;
    return PickTerrain(origin, direction, column, row, hit);
}

void ScenePicker::MoveTerrainCursor(int camera, int x, int y) {
    Camera* cam = m_scene.GetCamera(camera);
    // The cursor cell belongs to the editable terrain, so a scene with only the read-only one
    // stops here, although PickTerrain could hit it.
    if (!m_scene.GetTerrain() || !m_scene.GetTerrainData() || !cam) return;
    Vector3 origin, direction, hit;
    if (!CameraPickRay(cam, x, y, origin, direction)) return;
    // These starting values are what the cursor receives when the ray misses, since the result of
    // the pick is not looked at.
    int column = 0, row = 0;
    PickTerrain(origin, direction, column, row, hit);
    // As picked, also when the hit lies in the border cells; a miss leaves
    // the cell indices as they were.
    m_scene.GetTerrain()->SetCursorCell(column, row);
}

bool ScenePicker::PickHorizontalPlane(int camera, int x, int y, Vector3& point) {
    Camera* cam = m_scene.GetCamera(camera);
    if (!cam) return false;
    Vector3 origin, direction;
    if (!CameraPickRay(cam, x, y, origin, direction)) return false;
    // Unit length makes t below the distance from the origin to the plane.
    direction.Normalize();
    // A level ray runs parallel to the plane, and the division below would have a zero divisor.
    if (direction.y == 0.0f) return false;
    // A cursor above the horizon meets the plane only behind the eye.
    const float t = -origin.y / direction.y;
    // An origin at height 10 with direction.y = -0.5 gives t = 20. Written as a negation so that a
    // NaN is refused too.
    if (!(t >= 0.0f)) return false;
    // On the plane by construction: the computed y of origin + t x
    // direction is rarely exactly 0 and would fail most picks.
    point = origin + direction * t;
    point.y = 0.0f;
    return true;
}

// The ray comes from the driver, given the viewport's size and the camera's two matrices. Without
// a camera, viewport or driver it returns false and leaves origin and direction alone.
bool ScenePicker::CameraPickRay(Camera* camera, int x, int y, Vector3& origin, Vector3& direction) {
    Viewport* viewport = camera ? m_scene.GetViewport(camera->GetViewportIndex()) : nullptr;
    IMultiMediaDriver* driver = m_scene.GetDriver();
    if (!viewport || !driver) return false;
    float o[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    // Local copies, because the driver takes each matrix as a pointer to its first element.
    Matrix4 projection = camera->GetProjectionMatrix();
    Matrix4 view = camera->GetViewMatrix();
    driver->PickRay(x, y, int(viewport->GetWidth()), int(viewport->GetHeight()), o, d, &projection[0][0], &view[0][0]);
    origin = Vector3(o[0], o[1], o[2]);
    direction = Vector3(d[0], d[1], d[2]);
    return true;
}

bool ScenePicker::UpdatePickRay(Camera* camera) {
    Vector3 origin, direction;
    const POINT cursor = m_scene.GetCursorPoint();
    // A null camera also ends here, before the lines below use it. On failure the members keep the
    // previous ray.
    if (!CameraPickRay(camera, cursor.x, cursor.y, origin, direction)) return false;
    m_pickOrigin = origin;
    m_pickDirection = direction;
    // The segment covers the depth range: with near 1 and far 1001 it ends 1000 times the
    // direction away from the origin.
    m_pickEnd = origin + direction * (camera->GetZFar() - camera->GetZNear());
    m_pickEye = camera->GetPosition();
    m_pickTarget = camera->GetTarget();
    return true;
}

// ---- candidates ---------------------------------------------------------------------

void ScenePicker::AddEntitiesForPick(E_SEARCH_METHOD method, PickList& list, Vector3 start, Vector3 end, Vector3) {
    // Without an index the list keeps its contents and the remembered segment does not change.
    if (!m_searcher.IsInitialized()) return;
    // Only the entity list remembers its segment; PickEntity compares it with the current ray to
    // decide whether the list can be used again.
    if (&list == &m_pickLists[PICK_LIST_ENTITY]) {
        m_entityListGathered = true;
        m_entityListStart = start;
        m_entityListEnd = end;
    }
    list.clear();
    // Clearing a vector keeps its room, so the reservation is made once and later gathers do not
    // reallocate.
    if (list.capacity() < kPickCapacity) list.reserve(kPickCapacity);
    for (RenderObject* o = m_searcher.FindFirst(method, end.x, end.z, start.x, start.z); o; o = m_searcher.FindNext()) {
        if (list.size() >= kPickCapacity) break;  // full: the rest of the search is dropped
        SSearchNode copy;
        if (const SSearchNode* record = o->GetSearchNode()) copy = *record;
        // The copy is no member of the searcher's tree or chain, so it names its object and drops
        // the links taken over from the record.
        copy.object = o;
        copy.treeNode = nullptr;
        copy.prev = copy.next = nullptr;
        list.push_back(copy);
    }
    // Leaving the loop at a full list can leave the search open; it is closed here before anyone
    // starts another.
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
}

// Removes the entity and everything below it, parts included, from all pick lists, so that a later
// Pick does not follow a pointer to something gone.
void ScenePicker::ForgetEntity(const Entity* entity) {
    if (!entity) return;
    for (PickList& list : m_pickLists) {
        // Every candidate is alive here: each leaves the lists before it
        // goes, so its parent links can be walked.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [entity](const SSearchNode& n) { return n.object && n.object->IsSelfOrAncestor(entity); }),
                   list.end());
    }
}

// ---- the shot -------------------------------------------------------------------------

bool ScenePicker::GetShootlikeActionInfor(unsigned short, Vector3 from, Vector3& target, Entity** entity,
                                          String* partName) {
    // On entry target is the point aimed at; on return it is the point hit.
    Vector3 d = target - from;
    const float length = d.Length();
    Vector3 unit = d;
    unit.Normalize();
    // Reaches a tenth past the aim, 110 for a target 100 away. Pick drops hits at or beyond the
    // end of its segment, so something standing exactly at the aim would otherwise be lost.
    const Vector3 shotEnd = from + unit * (1.1f * length);
    if (partName) partName->clear();
    PickList& list = m_pickLists[PICK_LIST_SHOT];
    AddEntitiesForPick(1, list, shotEnd, from, Vector3());

    Entity* hitEntity = nullptr;
    Vector3 entityHit;
    const bool entityFound = Pick(from, shotEnd, entityHit, &hitEntity, partName, list, 1);
    float limit = 0.0f;
    if (entityFound) {
        // The entity's distance is stretched by a tenth before it meets the terrain's: an entity
        // at 50 counts as 55, so terrain at 54 wins and terrain at 60 loses.
        limit = 1.1f * (entityHit - from).Length();
        // The caller gets the top of the hierarchy, not the entity that owns the part hit.
        hitEntity = hitEntity->GetRoot();
    }
    int column = 0, row = 0;
    Vector3 terrainHit;
    // Only the direction is passed, not shotEnd, so the reach of the segment does not bound this
    // test.
    const bool terrainFound = PickTerrain(from, unit, column, row, terrainHit);

    auto setEntity = [&](Entity* e) {
        if (entity) *entity = e;
    };
    if (terrainFound && entityFound && limit <= (terrainHit - from).Length()) {
        target = entityHit;
        setEntity(hitEntity);
        return true;
    }
    // Terrain wins here either alone or because it lies nearer than the stretched entity distance.
    if (terrainFound) {
        target = terrainHit;
        setEntity(nullptr);
        return true;
    }
    if (entityFound) {
        target = entityHit;
        setEntity(hitEntity);
        return true;
    }
    setEntity(nullptr);
    // A miss overwrites the caller's aim point as well, so it has to be kept elsewhere if it is
    // still needed.
    target = Vector3(0, 0, 0);
    return false;
}

// ---- entities -----------------------------------------------------------------------------

bool ScenePicker::Pick(Vector3 from, Vector3 to, Vector3& hit, Entity** entity, String* partName,
                       const PickList& candidates, int place) {
    // All distances here are squared, which keeps their order and saves the roots.
    const float limit = (to - from).SquaredLength();
    bool found = false;
    float best = 0.0f;
    // Declared outside the loop because the second loop goes on from where this one stopped.
    size_t i = 0;
    for (; i < candidates.size(); ++i) {
        RenderObject* o = candidates[i].object;
        // Effect and particle entities are passed over here, although EntityOf would accept them.
        if (!o || (o->GetKind() != RO_KIND_ENTITY && o->GetKind() != RO_KIND_SUB_ENTITY)) continue;
        Vector3 point;
        String name;
        if (!o->PickSegment(from.x, from.y, from.z, to.x, to.y, to.z, point, &name, place)) continue;
        // Set for each segment hit, before the distance tests, so afterwards it can hold a point
        // other than the one returned in hit.
        m_pickRefPoint = point;
        const float distance = (point - from).SquaredLength();
        Entity* owner = EntityOf(o);
        if (distance >= limit || !owner) continue;
        // On equal distances the earlier candidate stays.
        if (found && !(distance < best)) continue;
        found = true;
        best = distance;
        hit = point;
        if (entity) *entity = owner;
        if (partName) *partName = name;
        // Place 1 goes through the whole list for the nearest hit; any other place settles for the
        // first hit within the limit, in list order.
        if (place != 1) break;
    }
    // The first hit of a group-2 object: the others are still tried, each
    // hit now only moving the reference point, until one lies within the
    // limit.
    if (found && place != 1 && entity && *entity && (*entity)->GetObjectSet() == 2) {
        for (++i; i < candidates.size(); ++i) {
            RenderObject* o = candidates[i].object;
            if (!o || (o->GetKind() != RO_KIND_ENTITY && o->GetKind() != RO_KIND_SUB_ENTITY)) continue;
            if (o->GetObjectSet() == 2) continue;
            Vector3 point;
            String name;
            if (!o->PickSegment(from.x, from.y, from.z, to.x, to.y, to.z, point, &name, place)) continue;
            m_pickRefPoint = point;
            if ((point - from).SquaredLength() < limit) break;
        }
    }
    return found;
}

Entity* ScenePicker::PickEntity(int camera, Vector3& hit, float& distanceSq, String* partName, bool screen) {
    Camera* cam = m_scene.GetCamera(camera);
    if (!cam) return nullptr;
    const std::list<Entity*>& space = m_scene.GetSpaceList(cam->GetSpaceId());
    Viewport* viewport = m_scene.GetViewport(cam->GetViewportIndex());
    const POINT cursor = m_scene.GetCursorPoint();
    Entity* result = nullptr;

    if (cam->IsTwoDimensional()) {
        // A two-dimensional camera picks by screen rectangles only, so it needs the screen flag
        // and a viewport.
        if (!screen || !viewport) return nullptr;
        float bestDepth = 1e10f;
        // Makes depth positive in the viewing direction: a camera at z = -10 looking at z = 0 gets
        // sign 1, and an entity at z = 5 has depth 15.
        const float sign = cam->GetTarget().z - cam->GetPosition().z > 0.0f ? 1.0f : -1.0f;
        // The pick-terrain rectangle scales the screen rectangles unless the
        // viewport has no size to scale from.
        int rectWidth = -1, rectHeight = -1;
        m_scene.GetPickTerrainRect(rectWidth, rectHeight);
        const bool scaled =
            (rectWidth != -1 || rectHeight != -1) && viewport->GetWidth() != 0.0f && viewport->GetHeight() != 0.0f;
        for (Entity* e : space) {
            if (!e || !e->IsVisible() || e->GetPickMode() == 0) continue;
            const AxisAlignedBox& box = e->GetBox();
            if (box.IsNull()) continue;
            int left = int(viewport->GetX() + box.GetMin().x);
            // Box y grows upwards and screen y downwards: with a height of 600, a box from y = 500
            // to 580 covers rows 20 to 100.
            int top = int(viewport->GetHeight() - box.GetMax().y);
            int right = int(viewport->GetX() + box.GetMax().x);
            int bottom = int(viewport->GetHeight() - box.GetMin().y);
            if (scaled) {
                const float sx = float(rectWidth) / viewport->GetWidth();
                const float sy = float(rectHeight) / viewport->GetHeight();
                left = int(left * sx);
                right = int(right * sx);
                top = int(top * sy);
                bottom = int(bottom * sy);
            }
            const float depth = (e->GetTranslate().z - cam->GetPosition().z) * sign;
            if (!(depth > 0.0f) || !(cam->GetZNear() < depth) || !(depth < cam->GetZFar())) continue;
            // Right and bottom edges are excluded, so the pixel on a shared edge of two adjoining
            // panels belongs to one of them.
            if (cursor.x < left || cursor.x >= right || cursor.y < top || cursor.y >= bottom) continue;
            if (!(depth < bestDepth)) continue;
            if (e->GetPickMode() == 2) {
                // The cursor is moved into the panel's own coordinates, offset by its origin;
                // where CheckHollow answers true, the panel is passed over and one behind it can
                // still be picked.
                const float tx = float(e->m_panelOrigin[0] + cursor.x - left);
                const float ty = float(e->m_panelOrigin[1] + cursor.y - top);
                if (e->CheckHollow(tx, ty)) continue;
            } else if (e->GetPickMode() != 1) {
                continue;
            }
            result = e;
            // Not a world point: x and y are pixels from the panel's top left corner, and z is the
            // entity's own.
            hit = Vector3(float(cursor.x - left), float(cursor.y - top), e->GetTranslate().z);
            if (partName) *partName = e->GetMesh() ? String(e->GetMesh()->GetName()) : String("Unknown");
            bestDepth = depth;
        }
        if (!result) return nullptr;
        distanceSq = (hit - m_pickOrigin).SquaredLength();
    } else {
        const float limit = (m_pickEnd - m_pickOrigin).SquaredLength();
        if (m_searcher.IsInitialized()) {
            // Either way round: the frame gathers from the origin, callers
            // may gather from the end.
            const bool alongRay = m_entityListGathered &&
                                  ((m_entityListStart == m_pickOrigin && m_entityListEnd == m_pickEnd) ||
                                   (m_entityListStart == m_pickEnd && m_entityListEnd == m_pickOrigin));
            // A list gathered along this very ray is used again; otherwise a new gather replaces
            // it and its remembered segment.
            if (!alongRay)
                AddEntitiesForPick(1, m_pickLists[PICK_LIST_ENTITY], m_pickOrigin, m_pickEnd, m_pickOrigin);
            // The result is the owner of the part hit, not its root as in the shot test.
            if (!Pick(m_pickOrigin, m_pickEnd, hit, &result, partName, m_pickLists[PICK_LIST_ENTITY], 1))
                return nullptr;
        } else {
            float best = 1e10f;
            // Without an index every visible, pickable entity of the space is tried: its box
            // against the ray first, then each part against the segment, keeping the nearest hit.
            for (Entity* e : space) {
                if (!e || !e->IsVisible() || !GroupPickable(e->GetObjectSet())) continue;
                if (!e->GetBox().IsPicked(m_pickOrigin, m_pickDirection, -1.0f)) continue;
                for (SubEntity* part : e->GetParts()) {
                    if (!part) continue;
                    Vector3 point;
                    String name;
                    if (!part->PickSegment(m_pickOrigin.x, m_pickOrigin.y, m_pickOrigin.z, m_pickEnd.x, m_pickEnd.y,
                                           m_pickEnd.z, point, &name, 1))
                        continue;
                    const float d = (point - m_pickOrigin).SquaredLength();
                    if (d < limit && d < best && part->GetOwner()) {
                        result = part->GetOwner();
                        hit = point;
                        if (partName) *partName = name;
                        best = d;
                    }
                }
            }
            if (!result) return nullptr;
        }
        if (ITerrainData* data = m_scene.GetTerrainData()) {
            // When the scene has terrain data, a hit outside its area counts as no pick. The part
            // name is cleared again, but hit keeps the rejected point.
            if (!data->IsInTerrain(hit.x, hit.z, true)) {
                if (partName) partName->clear();
                return nullptr;
            }
        }
        distanceSq = (hit - m_pickOrigin).SquaredLength();
    }
    return result;
}

}  // namespace VokD3D
