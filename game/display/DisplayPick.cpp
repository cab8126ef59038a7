// Picking and the scene queries of the display: which display object lies
// under the mouse in which view and where the mouse meets the scene, the
// ground and blocker heights, normals and slopes under a point, the shot
// test, and the fly step of jumps and flights.
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

// Marks "nothing hit" in all three coordinates at once, so a test of x alone can be enough to tell
// an unset point.
const Vector3 kNoPointTriple(kNoPoint, kNoPoint, kNoPoint);

// The ground's object group in GetSpecialInfo.
constexpr int kGroundKind = 21;
// The object group of blockers a flight cannot land on.
constexpr E_OBJ_SET kNoLandingGroup = 14;
// The search method of the route tests.
constexpr int kRouteSearch = 6;
// Game camera records of this kind are perspective cameras.
constexpr uint32_t kPerspectiveCameraKind = 184;

// Exact comparison works because the mark is assigned and copied as it is, never computed.
bool IsNoPoint(float v) { return v == kNoPoint; }

// Part names come from models: copied into the record's field, cut to fit.
void CopyName(char (&out)[260], const String& name) { snprintf(out, sizeof out, "%s", name.c_str()); }

// The record's view test of the per-frame pick: a shown camera, enabled,
// a camera view (kind 2), the point inside the rectangle with its edges.
bool PointInView(const SViewRect& r, int x, int y) {
    // As the edges count as inside, two views that share an edge both match there: with x2 = 400
    // on the left and x1 = 400 on the right, x = 400 lies in both.
    return r.camera != -1 && r.enabled == 1 && r.kind == 2 && r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2;
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// ---- the per-frame pick ---------------------------------------------------------------------

void CD3DScense::ProcessPick(POINT mouse) {
    // The record is cleared before the guard below, so a call that returns early leaves no result
    // of the previous frame behind.
    m_sPick.vPoint = kNoPointTriple;
    m_sPick.vScenePoint = kNoPointTriple;
    m_sPick.szName[0] = '\0';
    m_sPick.nView = 0;
    m_sPick.psEntityIns = nullptr;
    SceneManager* scene = m_pSceneManager;
    if (!ClientMode() || !scene || !m_psViewRect || !m_psViewRectSorted || !m_pvViewPick || m_nViewNum == 0 ||
        !m_bDeviceReady)
        return;
    for (int i = 0; i < m_nViewNum; ++i) m_pvViewPick[i] = kNoPointTriple;
    // A frame that meets nothing answers no scene point, not the last
    // frame's.
    scene->SetScenePos(kNoPoint, kNoPoint, kNoPoint);
    // Scene and driver both get the cursor in window coordinates. pickEntityInView swaps the
    // scene's cursor for a view-relative one for a moment and then puts this one back.
    scene->SetCursorPoint(mouse);
    if (m_pDriver) m_pDriver->SetCursorPoint(mouse);
    // The last view in sorted order is the answer when no view under the mouse yields an object.
    // The guard above has already ruled out a view count of zero, so the index is valid.
    m_sPick.nView = m_psViewRectSorted[m_nViewNum - 1].index;
    // The first view in sorted order that hits an object supplies the point, object and view.
    // Later views under the mouse are still picked, as each needs its own entry in m_pvViewPick.
    bool taken = false;
    for (int i = 0; i < m_nViewNum; ++i) {
        const SViewRect& r = m_psViewRectSorted[i];
        if (!PointInView(r, mouse.x, mouse.y)) continue;
        Vector3 point = kNoPointTriple;
        SEntityInstance* o = pickEntityInView(r.index, mouse.x, mouse.y, point);
        if (o && !taken) {
            m_sPick.vPoint = point;
            m_sPick.psEntityIns = o;
            m_sPick.nView = r.index;
            taken = true;
        }
        // Stored under the view's own index, not its sorted position, and before pickScene, which
        // reads this entry to compare the object with the ground.
        if (r.index < m_nViewNum) m_pvViewPick[r.index] = point;
        pickScene(r.index, mouse.x, mouse.y);
    }
}

// Picks the object under a window point in one view. The view indexes the unsorted m_psViewRect,
// and the point stays at no point unless an object is hit. Hit or miss, the pick also writes the
// scene's scene point, so a caller that must not disturb it has to save it first.
SEntityInstance* CD3DScense::pickEntityInView(int view, int x, int y, Vector3& point) {
    SceneManager* scene = m_pSceneManager;
    point = kNoPointTriple;
    if (!scene || !m_psViewRect || view < 0 || view >= m_nViewNum) return nullptr;
    const SViewRect& r = m_psViewRect[view];
    if (r.camera < 0 || r.camera >= m_nCameraNum) return nullptr;
    Camera* camera = scene->GetCamera(r.camera);
    if (!camera) return nullptr;
    if (!camera->IsTwoDimensional()) {
        // The ray is this view's own: the frame's is that of the last camera
        // it drew, through the whole window. The scene's pick gathers its
        // candidates along it unless the frame's were gathered along the
        // same ray.
        const POINT window = scene->GetCursorPoint();
        // The ray needs the cursor relative to the view's corner: window point (500, 300) in a
        // view starting at (400, 100) becomes (100, 200).
        scene->SetCursorPoint(POINT{x - r.x1, y - r.y1});
        const bool ray = scene->UpdatePickRay(camera);
        // Restored before the result is tested, so a failed ray also leaves the window cursor in
        // place.
        scene->SetCursorPoint(window);
        if (!ray) return nullptr;
    }
    Vector3 hit;
    float distance = 0.0f;
    String name;
    Entity* entity = scene->PickEntity(r.camera, hit, distance, &name, true);
    if (!entity) {
        // A miss clears the scene point, so a ground hit found next by pickScene is accepted
        // without a distance comparison.
        scene->SetScenePos(kNoPoint, kNoPoint, kNoPoint);
        return nullptr;
    }
    point = hit;
    CopyName(m_sPick.szName, name);
    // The entity hit is the scene point until a nearer ground hit of the
    // view replaces it.
    scene->SetScenePos(hit.x, hit.y, hit.z);
    // The cast relies on the user data of a pickable entity being its display record.
    return static_cast<SEntityInstance*>(entity->GetUserData());
}

// Adds the ground to a view's pick and keeps whichever of object and ground is nearer to the
// camera. It needs the view's entry in m_pvViewPick filled first. False means the view or its
// camera cannot be used; a ray that misses the ground still returns true, with the object's point
// as the answer.
bool CD3DScense::pickScene(int view, int x, int y) {
    SceneManager* scene = m_pSceneManager;
    if (!scene || !m_psViewRect || !m_pvViewPick || view < 0 || view >= m_nViewNum) return false;
    const SViewRect& r = m_psViewRect[view];
    if (r.camera < 0 || r.camera >= m_nCameraNum || !m_psCamera) return false;
    if (m_psCamera[r.camera].kind != kPerspectiveCameraKind) return false;
    Camera* camera = scene->GetCamera(r.camera);
    Vector3 hit;
    if (!camera || !scene->PickTerrain(r.camera, x - r.x1, y - r.y1, hit)) {
        m_sPick.vScenePoint = m_pvViewPick[view];
        return true;
    }
    const Vector3 c = camera->GetPosition();
    // Squared distances order the same way as real ones and spare the roots. With the ground 10
    // away and the object 8 away, 64 is not above 100, so the object's point stays.
    const float toHit = (hit - c).SquaredLength();
    const Vector3& entityPoint = m_pvViewPick[view];
    // A point of no point is far beyond every hit.
    const bool entityNone = IsNoPoint(entityPoint.x);
    m_sPick.vScenePoint = entityNone || (entityPoint - c).SquaredLength() > toHit ? hit : entityPoint;
    float sx = 0, sy = 0, sz = 0;
    scene->GetScenePos(sx, sy, sz);
    // The scene keeps a point of its own beside the record, so the same nearest-wins rule is
    // applied to it separately.
    if (IsNoPoint(sx) || (Vector3(sx, sy, sz) - c).SquaredLength() > toHit) scene->SetScenePos(hit.x, hit.y, hit.z);
    return true;
}

void CD3DScense::AdjustPickView() {
    // One positive value is enough to count as a kept rectangle; with neither positive there is
    // nothing to apply again.
    if ((m_pickTerrainRect[0] > 0 || m_pickTerrainRect[1] > 0) && IsReady())
        SetPickTerrainRect(1, m_pickTerrainRect[0], m_pickTerrainRect[1]);
}

// Answers from the view stored by the last ProcessPick; the rectangle and point passed in are not
// used.
bool CD3DScense::IsMouseView(bool& inView, uint32_t view, RECT, POINT) {
    inView = view == static_cast<uint32_t>(m_sPick.nView);
    return inView;
}

// Succeeds even when the mouse is over no view, since ProcessPick falls back to the last sorted
// view.
bool CD3DScense::MouseView(uint32_t& view, POINT) {
    view = static_cast<uint32_t>(m_sPick.nView);
    return true;
}

// The coordinates are written even when the result is false, and then hold the no-point mark, so
// the result must be checked before they are used.
bool CD3DScense::MouseSceneXYZ(float& x, float& y, float& z, POINT) {
    if (!m_pSceneManager) return false;
    m_pSceneManager->GetScenePos(x, y, z);
    return !IsNoPoint(x) && !IsNoPoint(y) && !IsNoPoint(z);
}

// Picks at an arbitrary window point between frames. True does not mean a hit: x, y and z keep the
// caller's values when nothing is met.
bool CD3DScense::GetSceneXYZ(float& x, float& y, float& z, int sx, int sy) {
    SceneManager* scene = m_pSceneManager;
    if (!scene || !m_psViewRect || !m_psViewRectSorted) return true;
    // One saved cursor serves both scene and driver, because ProcessPick gives them the same
    // point.
    const POINT kept = scene->GetCursorPoint();
    const POINT at{sx, sy};
    scene->SetCursorPoint(at);
    if (m_pDriver) m_pDriver->SetCursorPoint(at);
    for (int i = 0; i < m_nViewNum; ++i) {
        const SViewRect& r = m_psViewRectSorted[i];
        if (!PointInView(r, sx, sy) || r.index >= m_nViewNum) continue;
        const int camera = m_psViewRect[r.index].camera;
        if (camera < 0 || camera >= m_nCameraNum) continue;
        Camera* c = scene->GetCamera(camera);
        // Two-dimensional views are skipped, as the answer wanted is a point in the scene.
        if (!c || c->IsTwoDimensional()) continue;
        Vector3 point;
        // pickEntityInView keeps the frame's scene point as it found it.
        float px = 0, py = 0, pz = 0;
        scene->GetScenePos(px, py, pz);
        pickEntityInView(r.index, sx, sy, point);
        scene->SetScenePos(px, py, pz);
        if (!IsNoPoint(point.x)) x = point.x, y = point.y, z = point.z;
    }
    scene->SetCursorPoint(kept);
    if (m_pDriver) m_pDriver->SetCursorPoint(kept);
    return true;
}

// Outside client mode this reports success without touching p; a failed projection gives (0, 0)
// and false.
bool CD3DScense::WorldToScreen(float x, float y, float z, POINT& p) {
    if (!ClientMode()) return true;
    int sx = 0, sy = 0;
    if (m_pSceneManager && m_pSceneManager->WorldToScreen(x, y, z, sx, sy)) {
        p = POINT{sx, sy};
        return true;
    }
    p = POINT{0, 0};
    return false;
}

// ---- ground queries ----------------------------------------------------------------------------

bool CD3DScense::GetTerrainY(float x, float z, float& y) {
    // A true result also proves that the scene manager exists. The scene queries below rely on
    // this and use the pointer without a check of their own.
    return m_pSceneManager && m_pSceneManager->GetTerrainY(x, z, y);
}

float CD3DScense::GetTerrainW() { return m_pSceneManager ? m_pSceneManager->GetTerrainW() : 0.0f; }

float CD3DScense::GetTerrainH() { return m_pSceneManager ? m_pSceneManager->GetTerrainH() : 0.0f; }

bool CD3DScense::GetTerrainNormal(float x, float z, Vector3& n) {
    return m_pSceneManager && m_pSceneManager->GetTerrainNormal(x, z, n);
}

bool CD3DScense::GetTerrainK(float x, float z, float& k) {
    return m_pSceneManager && m_pSceneManager->GetTerrainK(x, z, k);
}

// Gives the height to stand on: the blocker's if it is at least as high as the ground, otherwise
// the ground's. With ground at 10, a blocker at 12 gives 12 and the entity; one at 8 gives 10 and
// no entity.
bool CD3DScense::GetSceneY(float x, float z, float& y, Entity*& entity, float top) {
    entity = nullptr;
    float t = 0.0f;
    if (!GetTerrainY(x, z, t)) {
        y = 0.0f;
        return false;
    }
    float b = 0.0f;
    Entity* blocker = nullptr;
    const bool found = m_pSceneManager->GetEntityY(x, z, b, top, blocker, 1, top, kRouteSearch);
    if (found && b >= t) {
        y = b;
        entity = blocker;
        return true;
    }
    ITerrain* terrain = m_pSceneManager->GetTerrain();
    // With this flag set, ground without a blocker does not count as a surface. A blocker found
    // below the ground skips this test, and the ground's height is used.
    if (!found && terrain && terrain->GetBaseLayerFlag() == 1) {
        y = 0.0f;
        return false;
    }
    y = t;
    return true;
}

// Chooses between blocker and ground as GetSceneY does. A blocker's normal is passed on unchanged,
// while a ground normal of (0.1, 0.9, 0.3) comes out as (-0.3, 0.9, -0.1).
bool CD3DScense::GetSceneNormal(float x, float z, Vector3* n, Entity*& entity, float top) {
    entity = nullptr;
    float t = 0.0f;
    if (!n || !GetTerrainY(x, z, t)) return false;
    float h = 0.0f;
    Vector3 normal;
    Entity* blocker = nullptr;
    if (m_pSceneManager->GetEntityNormal(x, z, h, top, normal, blocker, top) && h >= t) {
        *n = normal;
        entity = blocker;
        return true;
    }
    Vector3 ground;
    if (!GetTerrainNormal(x, z, ground)) return false;
    // The movement code reads the ground's normal in this order.
    *n = Vector3(-ground.z, ground.y, -ground.x);
    return true;
}

bool CD3DScense::GetSceneK(float x, float z, float& k, Entity*& entity, float top) {
    entity = nullptr;
    float t = 0.0f;
    if (!GetTerrainY(x, z, t)) return false;
    float h = 0.0f, slope = 0.0f;
    Entity* blocker = nullptr;
    // A blocker lower than the ground is buried at this point, so its slope is ignored and the
    // ground's is used.
    if (m_pSceneManager->GetEntityK(x, z, h, slope, top, blocker, top) && h >= t) {
        k = slope;
        entity = blocker;
        return true;
    }
    return GetTerrainK(x, z, k);
}

bool CD3DScense::GetSceneNextK(float x, float z, float& y, float& k, Entity*& entity, float, float reference, float,
                               float, float range) {
    entity = nullptr;
    float t = 0.0f;
    if (!GetTerrainY(x, z, t)) return false;
    float h = 0.0f, slope = 0.0f;
    Entity* blocker = nullptr;
    // The blocker must also lie within range of the reference height. With reference 10, range 2
    // and ground 9, a blocker at 11.5 is taken, while one at 13 is passed over and the ground
    // answers.
    if (m_pSceneManager->GetEntityK(x, z, h, slope, reference, blocker, range) && h >= t &&
        std::fabs(h - reference) <= range) {
        y = h;
        k = slope;
        entity = blocker;
        return true;
    }
    if (!GetTerrainK(x, z, k)) return false;
    y = t;
    return true;
}

// Reports what lies under a point: kind is -1 without ground, kGroundKind for the ground,
// otherwise the blocker's object group.
bool CD3DScense::GetSpecialInfo(float x, float y, float z, float& terrainY, float& height, int& kind) {
    kind = -1;
    if (!GetTerrainY(x, z, terrainY)) return false;
    Entity* blocker = nullptr;
    const float top = y + m_fAdjustH;
    const bool found = m_pSceneManager->GetEntityY(x, z, height, y, blocker, 1, top, 7);
    // Here a tie goes to the ground, unlike in GetSceneY: a blocker at 5 on ground at 5 reports
    // kGroundKind.
    if (!found || terrainY >= height || !blocker) {
        height = terrainY;
        kind = kGroundKind;
    } else {
        kind = blocker->GetObjectSet();
    }
    return true;
}

// The blockers first: most points have no water over them, and only water
// needs the ground's height, to tell whether it lies above the ground.
bool CD3DScense::WaterAt(float x, float y, float z, float& ground, float& surface) {
    if (!m_pSceneManager) return false;
    Entity* blocker = nullptr;
    float height = 0.0f;
    // The same query as in GetSpecialInfo, so both judge the same blocker. The outputs are written
    // only on success.
    if (!m_pSceneManager->GetEntityY(x, z, height, y, blocker, 1, y + m_fAdjustH, 7) || !blocker ||
        blocker->GetObjectSet() != kWaterGroup)
        return false;
    float terrainY = 0.0f;
    if (!GetTerrainY(x, z, terrainY) || terrainY >= height) return false;
    ground = terrainY;
    surface = height;
    return true;
}

bool CD3DScense::GetShootlikeActionInfor(uint16_t view, float x, float y, float z, float dx, float dy, float dz,
                                         SPickInfo& info) {
    info.szName[0] = '\0';
    info.vPoint = kNoPointTriple;
    info.vScenePoint = kNoPointTriple;
    info.nView = 0;
    info.psEntityIns = nullptr;
    if (!m_pSceneManager) return false;
    // Goes in as the given target and is read back as the point of the hit, so it must be a local
    // that the scene can change.
    Vector3 target(dx, dy, dz);
    Entity* entity = nullptr;
    String name;
    if (!m_pSceneManager->GetShootlikeActionInfor(view, Vector3(x, y, z), target, &entity, &name)) return false;
    info.vPoint = target;
    CopyName(info.szName, name);
    info.psEntityIns = entity ? static_cast<SEntityInstance*>(entity->GetUserData()) : nullptr;
    return true;
}

bool CD3DScense::WalkToTarget(float x1, float z1, float x2, float z2, float y, float angle, Entity*& blocker) {
    // Cleared first, so the caller sees no old blocker even when there is no scene.
    blocker = nullptr;
    return m_pSceneManager && m_pSceneManager->WalkToTarget(x1, z1, x2, z2, y, angle, blocker);
}

// ---- the fly step --------------------------------------------------------------------------------

int CD3DScense::FlyToTarget(float base, float height, float fx, float fy, float fz, float& tx, float& ty, float& tz,
                            float& nx, float& ny, float& nz, float headroom, float, float, bool stopAtBlockers) {
    // The result is 0 when the step cannot be judged, 1 when the way is free and 2 when something
    // is met. On 2 the target is set back to the start, except for blockers when stopAtBlockers is
    // false: then it is left as it was and the caller decides.
    SceneManager* scene = m_pSceneManager;
    if (!scene) return 0;
    int w = 0, h = 0;
    float unit = 0, cellX = 0, scale = 0, cellZ = 0;
    if (!scene->GetTerrainParam(w, h, unit, cellX, scale, cellZ)) return 0;
    // The ground is centred on the origin, so half its extent bounds both sides. For w = 101 and
    // cellX = 2.5, 101 >> 1 is 50 and halfW is 125, which allows tx from -125 to 125.
    const int halfW = static_cast<int>(static_cast<float>(w >> 1) * cellX);
    const int halfD = static_cast<int>(static_cast<float>(h >> 1) * cellZ);
    // Written as negated range tests so that a tx or tz that is not a number fails too; the finite
    // check below does not list these two.
    if (!(tx >= -halfW && tx <= halfW) || !(tz >= -halfD && tz <= halfD)) return 0;
    if (!scene->GetCollision()) return 1;
    if (!Finite(base) || !Finite(height) || !Finite(fx) || !Finite(fy) || !Finite(fz) || !Finite(ty) ||
        !Finite(headroom)) {
        PLog(0)->Output(5, LOG_ERROR, "fly step with a value that is not a number: from (%g, %g, %g) to (%g, %g, %g)",
                        double(fx), double(fy), double(fz), double(tx), double(ty), double(tz));
        return 0;
    }
    const Vector3 from(fx, fy, fz);
    Vector3 dir = Vector3(tx, ty, tz) - from;
    const float step = dir.Length();
    // A step that goes nowhere casts no ray: nothing can be in its way.
    if (!(step > 0.0f)) return 1;
    dir = dir / step;
    // Writes the start back through the reference parameters, so anything that needs the target
    // must copy it beforehand or run before this call.
    auto stay = [&] { tx = fx, ty = fy, tz = fz; };
    // A normal without a vertical part is not reported; nx, ny and nz then keep the caller's
    // values.
    auto takeNormal = [&](const Vector3& n) {
        if (n.y != 0.0f) nx = n.x, ny = n.y, nz = n.z;
    };

    float g = 0.0f;
    if (!GetTerrainY(tx, tz, g)) return 0;
    if (!scene->IsInTerrain(tx, tz)) {
        stay();
        return 2;
    }
    int column = 0, row = 0;
    Vector3 ground;
    // A ground hit counts only if it comes before the target: for a step of 10, a hit at 7 stops
    // the flight and one at 12 does not.
    if (scene->PickTerrain(from, dir, column, row, ground) && (from - ground).Length() < step) {
        stay();
        return 2;
    }
    float b = 0.0f;
    Entity* blocker = nullptr;
    // The limit is measured from the start height fy, not from the target's.
    const bool found = scene->GetEntityY(tx, tz, b, fy + headroom, blocker, 1, fy + headroom, kRouteSearch);
    ITerrain* terrain = scene->GetTerrain();
    if (!found && terrain && terrain->GetBaseLayerFlag() == 1) {
        stay();
        return 2;
    }
    // Only a blocker above the ground matters; one at or below it leaves the ground as the landing
    // place.
    if (found && b > g && blocker && blocker->GetObjectSet() == kNoLandingGroup) {
        if (stopAtBlockers) stay();
        return 2;
    }

    // The walk is finished before any height query opens a search of its
    // own: the searcher keeps one walk at a time.
    CSearcher& searcher = scene->GetSearcher();
    if (!searcher.IsInitialized()) return 1;
    const Vector3 to(tx, ty, tz);
    Vector3 p, n;
    bool hit = false;
    // One hit settles the question, so p and n belong to the first visible object in search order
    // that meets the segment.
    for (RenderObject* o = searcher.FindFirst(kRouteSearch, fx, fz, tx, tz); o; o = searcher.FindNext()) {
        if (!o->IsVisible()) continue;
        if (o->IntersectSegment(from.x, from.y, from.z, to.x, to.y, to.z, p, n)) {
            hit = true;
            break;
        }
    }
    // Leaving the loop by break keeps the walk open, and the height query further down would start
    // another.
    if (searcher.IsSearching()) searcher.FinishFind();
    if (!hit) return 1;
    if (!stopAtBlockers) return 2;
    // On a level or falling step the flight holds its position and hands back the surface's
    // normal.
    if (ty <= fy) {
        stay();
        takeNormal(n);
        return 2;
    }
    // On a rising step the height is probed m_fPerFlyStep beyond the hit, to see how high the
    // obstacle is there. With p.x = 3, a step of 0.5 and dir.x = 0.8, qx is 3.4.
    const float qx = p.x + m_fPerFlyStep * dir.x, qz = p.z + m_fPerFlyStep * dir.z;
    float q = 0.0f;
    Entity* beyond = nullptr;
    const bool over = scene->GetEntityY(qx, qz, q, fy + height, beyond, 1, 999.0f, kRouteSearch);
    stay();
    // The flight stays put either way; the normal is withheld if base plus height clears the
    // obstacle. With base 5 and height 4, a top at 8 is cleared, while one at 10 reports the
    // normal.
    if (over && base + height > q) return 2;
    takeNormal(n);
    return 2;
}

// ---- pick methods of display objects ------------------------------------------------------------------

bool CD3DScense::Set2DPickMethod(SEntityInstance* o, uint32_t method) {
    // A null object and one whose entity is not set both end as a null pointer here, so one test
    // covers them.
    Entity* e = o ? o->pcEntity.Get() : nullptr;
    if (!m_pSceneManager || !e) return false;
    e->SetPickMode(static_cast<int>(method));
    return true;
}

bool CD3DScense::Set3DPickMethod(SEntityInstance* o, uint32_t method) {
    Entity* e = o ? o->pcEntity.Get() : nullptr;
    if (!m_pSceneManager || !e) return false;
    // Sets the entity's pick method, a separate setting from the pick mode that Set2DPickMethod
    // changes.
    e->SetPickMethod(static_cast<int>(method));
    return true;
}

}  // namespace VokD3D
