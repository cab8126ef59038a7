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

namespace VokD3D {

namespace {

// Object groups that can be picked when the searcher has no index: those
// whose default pick method tests the parts.
bool GroupPickable(int group) { return DefaultPickMethod(group) != 0; }

// Clips the ground segment (x0, z0)-(x1, z1) to the rectangle: false when it
// does not meet it.
bool ClipToRect(float& x0, float& z0, float& x1, float& z1, float left, float bottom, float right, float top) {
    const float dx = x1 - x0, dz = z1 - z0;
    float t0 = 0.0f, t1 = 1.0f;
    const float p[4] = {-dx, dx, -dz, dz};
    const float q[4] = {x0 - left, right - x0, z0 - bottom, top - z0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f) return false;
            continue;
        }
        const float t = q[i] / p[i];
        if (p[i] < 0.0f) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    const float sx = x0, sz = z0;
    x0 = sx + t0 * dx;
    z0 = sz + t0 * dz;
    x1 = sx + t1 * dx;
    z1 = sz + t1 * dz;
    return true;
}

}  // namespace

ScenePicker::ScenePicker(const SceneManager& scene, CSearcher& searcher) : m_scene(scene), m_searcher(searcher) {
    for (PickList& list : m_pickLists) list.reserve(kPickCapacity);
}

// ---- terrain ----------------------------------------------------------------------

bool ScenePicker::PickTerrain(Vector3 origin, Vector3 direction, int& column, int& row, Vector3& hit) {
    ITerrain* terrain = m_scene.GetTerrain();
    ITerrainData* data = m_scene.GetTerrainData();
    if (!terrain || !data) return false;
    const STerrainGrid g = data->GetGrid();
    int lowColumn = 0, lowRow = 0, highColumn = 0, highRow = 0;
    terrain->GetBounds(lowColumn, lowRow, highColumn, highRow);
    if (highColumn <= lowColumn || highRow <= lowRow) return false;
    const float left = float(int(lowColumn * g.cellX)), right = float(int(highColumn * g.cellX));
    const float bottom = float(int(lowRow * g.cellZ)), top = float(int(highRow * g.cellZ));

    // Where the ray reaches the lowest (going down) or highest (going up)
    // ground height; a level ray runs across the whole rectangle.
    float low = 0.0f, high = 0.0f;
    data->GetHeightRange(low, high);
    Vector3 end;
    const float endHeight = direction.y < 0.0f ? low : high;
    const float t = direction.y != 0.0f ? (endHeight - origin.y) / direction.y : 0.0f;
    if (direction.y != 0.0f && std::isfinite(t)) {
        end = origin + direction * t;
    } else {
        const float ground = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        if (ground == 0.0f) return false;
        const float reach = std::fabs(origin.x) + std::fabs(origin.z) + (right - left) + (top - bottom);
        end = origin + direction * (reach / ground);
    }
    float x0 = origin.x, z0 = origin.z, x1 = end.x, z1 = end.z;
    if ((x0 < left && x1 < left) || (x0 > right && x1 > right) || (z0 < bottom && z1 < bottom) ||
        (z0 > top && z1 > top))
        return false;
    if (!ClipToRect(x0, z0, x1, z1, left, bottom, right, top)) return false;

    // Walk the cells the ground segment crosses, in order from the start.
    int c = 0, r = 0;
    terrain->WorldToGrid(x0, z0, c, r);
    c = std::clamp(c, lowColumn, highColumn - 1);
    r = std::clamp(r, lowRow, highRow - 1);
    const float dx = x1 - x0, dz = z1 - z0;
    const int stepC = dx > 0 ? 1 : (dx < 0 ? -1 : 0), stepR = dz > 0 ? 1 : (dz < 0 ? -1 : 0);
    const float inf = std::numeric_limits<float>::infinity();
    const float deltaC = stepC ? g.cellX / std::fabs(dx) : inf, deltaR = stepR ? g.cellZ / std::fabs(dz) : inf;
    float nextC = stepC > 0 ? ((c + 1) * g.cellX - x0) / dx : (stepC < 0 ? (c * g.cellX - x0) / dx : inf);
    float nextR = stepR > 0 ? ((r + 1) * g.cellZ - z0) / dz : (stepR < 0 ? (r * g.cellZ - z0) / dz : inf);
    const int spanC = std::abs(int(std::floor(x1 / g.cellX)) - c), spanR = std::abs(int(std::floor(z1 / g.cellZ)) - r);
    const int maxCells = spanC + spanR + 2;
    for (int n = 0; n < maxCells; ++n) {
        if (c < lowColumn || c >= highColumn || r < lowRow || r >= highRow) return false;
        Vector3 A, B, C, D;
        if (!data->GetVertexPosition(c, r, A) || !data->GetVertexPosition(c + 1, r, B) ||
            !data->GetVertexPosition(c + 1, r + 1, C) || !data->GetVertexPosition(c, r + 1, D))
            return false;
        const Vector3* tris[2][3];
        if (data->IsPickDiagonal(c, r)) {
            tris[0][0] = &A, tris[0][1] = &D, tris[0][2] = &B;
            tris[1][0] = &C, tris[1][1] = &B, tris[1][2] = &D;
        } else {
            tris[0][0] = &B, tris[0][1] = &A, tris[0][2] = &C;
            tris[1][0] = &D, tris[1][1] = &C, tris[1][2] = &A;
        }
        // Both triangles of the cell: the nearer hit is the one the ray
        // meets first (a valley cell can be hit twice from above).
        bool found = false;
        float best = 0.0f;
        Vector3 point;
        for (auto& tri : tris) {
            Vector3 p;
            float distance = 0.0f;
            if (PickTriangle(origin, direction, *tri[0], *tri[1], *tri[2], p, -1.0f, distance) &&
                (!found || distance < best)) {
                found = true;
                best = distance;
                point = p;
            }
        }
        if (found) {
            column = c;
            row = r;
            hit = point;
            return data->IsInTerrain(point.x, point.z, true);
        }
        if (nextC < nextR) {
            c += stepC;
            nextC += deltaC;
        } else {
            if (!stepR) break;
            r += stepR;
            nextR += deltaR;
        }
    }
    return false;
}

bool ScenePicker::PickTerrain(int camera, int x, int y, Vector3& hit) {
    Camera* cam = m_scene.GetCamera(camera);
    if (!m_scene.GetTerrain() || !m_scene.GetTerrainData() || !cam) return false;
    Vector3 origin, direction;
    if (!CameraPickRay(cam, x, y, origin, direction)) return false;
    int column = 0, row = 0;
    return PickTerrain(origin, direction, column, row, hit);
}

void ScenePicker::MoveTerrainCursor(int camera, int x, int y) {
    Camera* cam = m_scene.GetCamera(camera);
    if (!m_scene.GetTerrain() || !m_scene.GetTerrainData() || !cam) return;
    Vector3 origin, direction, hit;
    if (!CameraPickRay(cam, x, y, origin, direction)) return;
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
    direction.Normalize();
    if (direction.y == 0.0f) return false;
    // A cursor above the horizon meets the plane only behind the eye.
    const float t = -origin.y / direction.y;
    if (!(t >= 0.0f)) return false;
    // On the plane by construction: the computed y of origin + t x
    // direction is rarely exactly 0 and would fail most picks.
    point = origin + direction * t;
    point.y = 0.0f;
    return true;
}

bool ScenePicker::CameraPickRay(Camera* camera, int x, int y, Vector3& origin, Vector3& direction) {
    Viewport* viewport = camera ? m_scene.GetViewport(camera->GetViewportIndex()) : nullptr;
    IMultiMediaDriver* driver = m_scene.GetDriver();
    if (!viewport || !driver) return false;
    float o[3] = {0, 0, 0}, d[3] = {0, 0, 0};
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
    if (!CameraPickRay(camera, cursor.x, cursor.y, origin, direction)) return false;
    m_pickOrigin = origin;
    m_pickDirection = direction;
    m_pickEnd = origin + direction * (camera->GetZFar() - camera->GetZNear());
    m_pickEye = camera->GetPosition();
    m_pickTarget = camera->GetTarget();
    return true;
}

// ---- candidates ---------------------------------------------------------------------

void ScenePicker::AddEntitiesForPick(E_SEARCH_METHOD method, PickList& list, Vector3 start, Vector3 end, Vector3) {
    if (!m_searcher.IsInitialized()) return;
    list.clear();
    if (list.capacity() < kPickCapacity) list.reserve(kPickCapacity);
    for (RenderObject* o = m_searcher.FindFirst(method, end.x, end.z, start.x, start.z); o; o = m_searcher.FindNext()) {
        if (list.size() >= kPickCapacity) break;  // full: the rest of the search is dropped
        SSearchNode copy;
        if (const SSearchNode* record = o->GetSearchNode()) copy = *record;
        copy.object = o;
        copy.treeNode = nullptr;
        copy.prev = copy.next = nullptr;
        list.push_back(copy);
    }
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
}

// ---- the shot -------------------------------------------------------------------------

bool ScenePicker::GetShootlikeActionInfor(unsigned short, Vector3 from, Vector3& target, Entity** entity,
                                          String* partName) {
    Vector3 d = target - from;
    const float length = d.Length();
    Vector3 unit = d;
    unit.Normalize();
    const Vector3 shotEnd = from + unit * (1.1f * length);
    if (partName) partName->clear();
    PickList& list = m_pickLists[PICK_LIST_SHOT];
    AddEntitiesForPick(1, list, shotEnd, from, Vector3());

    Entity* hitEntity = nullptr;
    Vector3 entityHit;
    const bool entityFound = Pick(from, shotEnd, entityHit, &hitEntity, partName, list, 1);
    float limit = 0.0f;
    if (entityFound) {
        limit = 1.1f * (entityHit - from).Length();
        hitEntity = hitEntity->GetRoot();
    }
    int column = 0, row = 0;
    Vector3 terrainHit;
    const bool terrainFound = PickTerrain(from, unit, column, row, terrainHit);

    auto setEntity = [&](Entity* e) {
        if (entity) *entity = e;
    };
    if (terrainFound && entityFound && limit <= (terrainHit - from).Length()) {
        target = entityHit;
        setEntity(hitEntity);
        return true;
    }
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
    target = Vector3(0, 0, 0);
    return false;
}

// ---- entities -----------------------------------------------------------------------------

bool ScenePicker::Pick(Vector3 from, Vector3 to, Vector3& hit, Entity** entity, String* partName,
                       const PickList& candidates, int place) {
    const float limit = (to - from).SquaredLength();
    bool found = false;
    float best = 0.0f;
    size_t i = 0;
    for (; i < candidates.size(); ++i) {
        RenderObject* o = candidates[i].object;
        if (!o || (o->GetKind() != RO_KIND_ENTITY && o->GetKind() != RO_KIND_SUB_ENTITY)) continue;
        Vector3 point;
        String name;
        if (!o->PickSegment(from.x, from.y, from.z, to.x, to.y, to.z, point, &name, place)) continue;
        m_pickRefPoint = point;
        const float distance = (point - from).SquaredLength();
        Entity* owner = EntityOf(o);
        if (distance >= limit || !owner) continue;
        if (found && !(distance < best)) continue;
        found = true;
        best = distance;
        hit = point;
        if (entity) *entity = owner;
        if (partName) *partName = name;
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
        if (!screen || !viewport) return nullptr;
        float bestDepth = 1e10f;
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
            if (cursor.x < left || cursor.x >= right || cursor.y < top || cursor.y >= bottom) continue;
            if (!(depth < bestDepth)) continue;
            if (e->GetPickMode() == 2) {
                const float tx = float(e->m_panelOrigin[0] + cursor.x - left);
                const float ty = float(e->m_panelOrigin[1] + cursor.y - top);
                if (e->CheckHollow(tx, ty)) continue;
            } else if (e->GetPickMode() != 1) {
                continue;
            }
            result = e;
            hit = Vector3(float(cursor.x - left), float(cursor.y - top), e->GetTranslate().z);
            if (partName) *partName = e->GetMesh() ? String(e->GetMesh()->GetName()) : String("Unknown");
            bestDepth = depth;
        }
        if (!result) return nullptr;
        distanceSq = (hit - m_pickOrigin).SquaredLength();
    } else {
        const float limit = (m_pickEnd - m_pickOrigin).SquaredLength();
        if (m_searcher.IsInitialized()) {
            if (!Pick(m_pickOrigin, m_pickEnd, hit, &result, partName, m_pickLists[PICK_LIST_ENTITY], 1))
                return nullptr;
        } else {
            float best = 1e10f;
            for (Entity* e : space) {
                if (!e || !e->IsVisible() || !GroupPickable(e->GetObjectSet())) continue;
                Vector3 boxHit;
                if (!e->GetBox().Pick(m_pickOrigin, m_pickDirection, boxHit, -1.0f)) continue;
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
