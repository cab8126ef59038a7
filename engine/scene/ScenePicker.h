// Picking and route tests: the cursor's pick ray, the candidate lists the
// searcher fills, the ray against the terrain's triangles and the ground
// plane, the shot test and the entity under the cursor, and the surfaces
// and obstacles a walker or flyer meets. The scene manager owns one and
// forwards to it; the scene lends its cameras, viewports, driver, cursor,
// entity lists and terrain (read only) and its searcher.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Searcher.h"

namespace VokD3D {

class Camera;
class Entity;
class ITerrain;
class SceneManager;

class ScenePicker {
public:
    // A pick candidate list: copies of search records, at most kPickCapacity.
    using PickList = std::vector<SSearchNode>;
    static constexpr size_t kPickCapacity = 4096;
    enum { PICK_LIST_FRAME = 0, PICK_LIST_ENTITY = 1, PICK_LIST_SHOT = 2, kPickLists = 3 };

    // Reads nothing from the scene until it is used.
    ScenePicker(const SceneManager& scene, CSearcher& searcher);
    ScenePicker(const ScenePicker&) = delete;
    ScenePicker& operator=(const ScenePicker&) = delete;

    // ---- rays -------------------------------------------------------------------
    // The ray against the ground's triangles: the editable terrain's, else
    // the read-only terrain's (cut along its split diagonals). A hit in the
    // border cells writes the outputs but answers false; a ray whose ground
    // path misses the terrain leaves them alone.
    bool PickTerrain(Vector3 origin, Vector3 direction, int& column, int& row, Vector3& hit);
    bool PickTerrain(int camera, int x, int y, Vector3& hit);
    void MoveTerrainCursor(int camera, int x, int y);
    bool PickHorizontalPlane(int camera, int x, int y, Vector3& point);
    // The pick ray of the scene's cursor point for the camera (origin,
    // direction, end, eye and target copies); false without the camera's
    // viewport or a driver.
    bool UpdatePickRay(Camera* camera);

    // ---- candidates and hits ---------------------------------------------------------
    // Gathers the objects the segment search finds into list, at most
    // kPickCapacity of them; the search is always finished.
    void AddEntitiesForPick(E_SEARCH_METHOD method, PickList& list, Vector3 start, Vector3 end, Vector3);
    // The shot test: an entity hit against a terrain hit.
    bool GetShootlikeActionInfor(unsigned short, Vector3 from, Vector3& target, Entity** entity, String* partName);
    // Which candidate the segment hits (place 1: the nearest; otherwise the
    // first, see the group-2 rule).
    bool Pick(Vector3 from, Vector3 to, Vector3& hit, Entity** entity, String* partName, const PickList& candidates,
              int place);
    // The entity (or part owner) under the cursor of camera n, as hit: the
    // caller takes its root. Null for none. Through the index it picks from
    // the PickEntity list, gathered along the current pick ray: the frame
    // gathers it along its own ray, and a ray aimed since (SetPickSceneCursor,
    // UpdatePickRay) gathers its own here.
    Entity* PickEntity(int camera, Vector3& hit, float& distanceSq, String* partName, bool screen);

    PickList& GetPickList(int which) { return m_pickLists[which < 0 || which >= kPickLists ? 0 : which]; }
    void ClearPickLists() {
        for (PickList& list : m_pickLists) list.clear();
        m_entityListGathered = false;
    }
    // Drops the candidates of an entity that is going: itself and every
    // object hanging under it (its parts, entities attached to it). The
    // lists outlive the frame that filled them.
    void ForgetEntity(const Entity* entity);
    const Vector3& GetPickOrigin() const { return m_pickOrigin; }
    const Vector3& GetPickDirection() const { return m_pickDirection; }
    const Vector3& GetPickEnd() const { return m_pickEnd; }
    const Vector3& GetPickEye() const { return m_pickEye; }
    const Vector3& GetPickTarget() const { return m_pickTarget; }
    void SetPickRay(const Vector3& origin, const Vector3& direction, const Vector3& end) {
        m_pickOrigin = origin;
        m_pickDirection = direction;
        m_pickEnd = end;
    }
    void SetPickEye(const Vector3& eye, const Vector3& target) {
        m_pickEye = eye;
        m_pickTarget = target;
    }
    const Vector3& GetPickRefPoint() const { return m_pickRefPoint; }

    // ---- route tests ---------------------------------------------------------------------
    bool GetEntityY(float x, float z, float& y, float, Entity*& entity, int place, float top, int method);
    bool GetEntityNormal(float x, float z, float& y, float reference, Vector3& normal, Entity*& entity, float top);
    bool GetEntityK(float x, float z, float& y, float& angle, float reference, Entity*& entity, float top);
    bool WalkToTarget(float x1, float z1, float x2, float z2, float y, float angle, Entity*& blocker);
    // The walk of both route tests: one probe (height = step height) or a
    // centre probe with two crossing side probes (height and width). 0 free,
    // 1 blocked, -1 leaves the walkable ground; on 1 and -1 the target is
    // pulled back. maxSlope in radians, clamped below pi/2.
    int WalkRoute(bool threeProbes, float x, float y, float z, float& targetX, float& targetZ, float height,
                  float width, float radius, float maxSlope, bool adjust);
    bool FlyRoute(bool threeSegments, float sideHeight, float x, float y, float z, float& tx, float& ty, float& tz,
                  float& nx, float& ny, float& nz, bool adjust);

private:
    // The terrain the ground picks walk, with its data; null without one.
    ITerrain* GroundTerrain() const;
    // The driver's pick ray of (x, y) in the camera's viewport; false
    // without the viewport or a driver.
    bool CameraPickRay(Camera* camera, int x, int y, Vector3& origin, Vector3& direction);
    // GetEntityY's search, once some group of the method holds a record.
    [[gnu::noinline]] bool HighestEntityY(float x, float z, float& y, Entity*& entity, int place, float top,
                                          int method);

    const SceneManager& m_scene;
    CSearcher& m_searcher;
    PickList m_pickLists[kPickLists];
    // The segment the PickEntity list was last gathered along: a pick along
    // another ray gathers its own first.
    bool m_entityListGathered = false;
    Vector3 m_entityListStart, m_entityListEnd;
    Vector3 m_pickOrigin, m_pickDirection{0, 0, -1}, m_pickEnd, m_pickEye, m_pickTarget;
    Vector3 m_pickRefPoint;
};

}  // namespace VokD3D
