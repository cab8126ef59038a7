// Route tests: the surfaces of solid objects under a point, and whether a
// walker or a flyer may move in a straight line over the terrain and past
// the scene's objects.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/foundation/math/Math.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/ScenePickHelpers.h"
#include "engine/scene/ScenePicker.h"

namespace VokD3D {

namespace {

// Starting height for the surface searches below. GetEntityY only takes a surface higher than
// this, so one at -999.9 or lower counts as none.
constexpr float kNoSurface = -999.9f;
constexpr int kRouteMethod = 6;
// Slopes at or past a right angle have no usable tangent.
constexpr float kSteepestSlope = Math::HALF_PI - 0.001f;

float Horizontal(float x1, float z1, float x2, float z2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (z2 - z1) * (z2 - z1));
}

}  // namespace

// ---- surfaces of objects ---------------------------------------------------------

bool ScenePicker::GetEntityY(float x, float z, float& y, float, Entity*& entity, int place, float top, int method) {
    // The outputs are reset before the first early return, so y reads -999.9 and entity null
    // whenever this answers false. HighestEntityY also needs that starting y.
    y = kNoSurface;
    entity = nullptr;
    if (!m_searcher.IsInitialized()) return false;
    // Asked at every step of every walker, mostly of scenes with nothing
    // to stand on: the search's own work, ending the one before, is all
    // that is left to do.
    if (!m_searcher.HoldsAnyOf(method)) {
        if (m_searcher.IsSearching()) m_searcher.FinishFind();
        return false;
    }
    return HighestEntityY(x, z, y, entity, place, top, method);
}

// Goes through the search's visible objects at (x, z) and keeps the highest surface. y serves as
// both output and running best, so the caller must set it to kNoSurface first: heights 2, 5 and 3
// leave 5.
bool ScenePicker::HighestEntityY(float x, float z, float& y, Entity*& entity, int place, float top, int method) {
    bool taken = false;
    for (RenderObject* o = m_searcher.FindFirst(method, x, z); o; o = m_searcher.FindNext()) {
        if (!o->IsVisible()) continue;
        float height = 0.0f;
        // Of two equal heights the first found stays, since only a strictly greater one replaces
        // it.
        if (!o->GetHeight(x, z, height, top, place) || !(height > y)) continue;
        y = height;
        entity = EntityOf(o);
        taken = true;
    }
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
    return taken;
}

// Unlike GetEntityY this takes the surface nearest to reference, not the highest: with reference
// 3, heights 1 and 4 give 4, being 1 away instead of 2. Without an initialized searcher y stays as
// the caller left it; with no surface found it becomes -999.9.
bool ScenePicker::GetEntityNormal(float x, float z, float& y, float reference, Vector3& normal, Entity*& entity,
                                  float top) {
    entity = nullptr;
    if (!m_searcher.IsInitialized()) return false;
    y = kNoSurface;
    bool taken = false;
    for (RenderObject* o = m_searcher.FindFirst(kRouteMethod, x, z); o; o = m_searcher.FindNext()) {
        if (!o->IsVisible()) continue;
        float height = 0.0f;
        Vector3 n;
        if (!o->GetHeightNormal(x, z, height, n, top)) continue;
        if (!(std::fabs(height - reference) < std::fabs(y - reference))) continue;
        y = height;
        normal = n;
        entity = EntityOf(o);
        taken = true;
    }
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
    return taken;
}

// Turns the normal from GetEntityNormal into a slope in radians, 0 being level. On false angle is
// not written.
bool ScenePicker::GetEntityK(float x, float z, float& y, float& angle, float reference, Entity*& entity, float top) {
    Vector3 normal;
    if (!GetEntityNormal(x, z, y, reference, normal, entity, top)) return false;
    angle = normal.CalcAngle(Vector3(0, 1, 0));
    // A normal pointing down is folded back, so the facing of the surface does not matter: 170
    // degrees becomes 10.
    if (angle > Math::HALF_PI) angle = std::fabs(Math::PI_VOK - angle);
    return true;
}

// ---- walking -------------------------------------------------------------------------

bool ScenePicker::WalkToTarget(float x1, float z1, float x2, float z2, float y, float angle, Entity*& blocker) {
    blocker = nullptr;
    if (!m_searcher.IsInitialized()) return true;
    bool free = true;
    for (RenderObject* o = m_searcher.FindFirst(kRouteMethod, x1, z1, x2, z2); o; o = m_searcher.FindNext()) {
        if (!o->IsVisible()) continue;
        if (o->OverlapsHeight(y + 0.1f, 1.7f) && o->IsSegmentBlocked(x1, z1, x2, z2, y, 0.6f, 1.2f, angle)) {
            blocker = EntityOf(o);
            free = false;
            break;
        }
    }
    // Leaving the loop by break can leave the search open, so it is ended here before anyone
    // starts another.
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
    return free;
}

// Advances a probe along the straight line in fixed steps. Each probe finds the ground height,
// checks rise and slope against the previous one, then tests the piece between the two against the
// gathered objects.
int ScenePicker::WalkRoute(bool threeProbes, float x, float y, float z, float& targetX, float& targetZ, float height,
                           float width, float radius, float maxSlope, bool adjust) {
    if (!m_searcher.IsInitialized()) return 0;
    Vector3 dir(targetX - x, 0.0f, targetZ - z);
    const float length = dir.Length();
    if (length == 0.0f) return 0;
    dir /= length;
    // The walk is tested half a radius past the target. With length 10, radius 1 and the 0.39
    // step, reach is 10.5 and the last probe tested is the 26th, at 10.14.
    const float reach = length + radius / 2.0f;

    // Gathered once; each probe then tests only these.
    std::vector<RenderObject*> blockers;
    for (RenderObject* o = m_searcher.FindFirst(kRouteMethod, x, z, x + dir.x * reach, z + dir.z * reach); o;
         o = m_searcher.FindNext())
        if (o->IsVisible()) blockers.push_back(o);
    // This search has to end before the loop below, where GetEntityY and GetEntityK run searches
    // of their own on the same searcher.
    if (m_searcher.IsSearching()) m_searcher.FinishFind();

    const float step = std::min(threeProbes ? 0.51f : 0.39f, reach);
    const float slopeLimit = std::min(maxSlope, kSteepestSlope);
    // The largest height change one step may make at the steepest slope: 45 degrees over a 0.39
    // step gives 0.39.
    const float maxRise = std::tan(slopeLimit) * step;
    Vector3 probe(x + dir.x * step, y, z + dir.z * step);
    if (Horizontal(x, z, probe.x, probe.z) > reach)
        probe = Vector3(x + dir.x * (reach - 0.0001f), y, z + dir.z * (reach - 0.0001f));
    // prevX, prevZ and prevH hold the last accepted probe, at first the walker itself. best is a
    // squared distance from the start.
    float prevX = x, prevZ = z, prevH = y, best = 99999.0f;
    int n = 1;
    // Puts the target 0.51 radius behind the last accepted probe, whatever adjust says, and passes
    // the answer through. It captures by reference, so it sees prevX and prevZ as the loop moves
    // them.
    auto pullBack = [&](int answer) {
        targetX = prevX - dir.x * radius * 0.51f;
        targetZ = prevZ - dir.z * radius * 0.51f;
        return answer;
    };
    while (Horizontal(x, z, probe.x, probe.z) < reach) {
        if (!m_scene.IsInTerrain(probe.x, probe.z)) return pullBack(-1);
        float terrainY = 0.0f;
        if (!m_scene.GetTerrainY(probe.x, probe.z, terrainY)) return pullBack(1);
        // The top given to the surface queries follows the last accepted height, so it climbs and
        // falls with the walker instead of staying at the starting y.
        const float top = prevH + (threeProbes ? maxRise : height);
        float entityY = 0.0f;
        Entity* standing = nullptr;
        bool onEntity = false;
        if (GetEntityY(probe.x, probe.z, entityY, top, standing, 1, top, kRouteMethod)) {
            // An object's surface below the terrain is ignored and the terrain carries the walker.
            // Standing on an object of set 14 ends the walk with -1.
            if (entityY >= terrainY) {
                if (standing && standing->GetObjectSet() == 14) return pullBack(-1);
                onEntity = true;
            }
        } else if (m_scene.GetTerrain() && m_scene.GetTerrain()->GetBaseLayerFlag()) {
            return pullBack(-1);
        }
        const float h = onEntity ? entityY : terrainY;
        // Drops count like climbs: with maxRise 0.39, going from 2.0 down to 1.5 is blocked.
        if (std::fabs(h - prevH) > maxRise) return pullBack(1);
        float slope = 0.0f, surface = 0.0f;
        Entity* under = nullptr;
        // The rise test compares only two heights; this reads the slope of the surface at the
        // probe itself, so a steep spot is refused even where the heights nearly agree.
        const bool sloped = onEntity
                                ? GetEntityK(probe.x, probe.z, surface, slope, threeProbes ? prevH : top, under, top)
                                : m_scene.GetTerrainK(probe.x, probe.z, slope);
        if (!sloped || slope > slopeLimit) return pullBack(1);

        bool blocked = false;
        // Keeps the hit nearest to the start among all objects and segments of this step. With
        // adjust the target stops short of it by radius times pull: a hit 5 along the way with
        // radius 1 gives 4.49 for a pull of 0.51 and 3.99 for 1.01.
        auto counted = [&](const Vector3& hit, float pull) {
            blocked = true;
            const float d = (hit.x - x) * (hit.x - x) + (hit.z - z) * (hit.z - z);
            if (d < best) {
                best = d;
                if (adjust) {
                    targetX = hit.x - dir.x * radius * pull;
                    targetZ = hit.z - dir.z * radius * pull;
                }
            }
        };
        for (RenderObject* o : blockers) {
            Vector3 hit, normal;
            if (!threeProbes) {
                // The single probe runs at half the given height above the ground at both ends. A
                // hit further than height above or below the previous ground does not count.
                if (o->IntersectSegment(prevX, prevH + height / 2, prevZ, probe.x, h + height / 2, probe.z, hit,
                                        normal) &&
                    std::fabs(hit.y - prevH) <= height)
                    counted(hit, 0.51f);
                continue;
            }
            Vector3 d(probe.x - prevX, h - prevH, probe.z - prevZ);
            d.Normalize();
            // The cross product with the up axis is horizontal and square to the move, so half
            // points sideways. The side segments swap sides on the way and cross in the middle,
            // covering the width with two tests.
            const Vector3 half = d.CrossProduct(Vector3(0, 1, 0)) * (width / 2);
            const Vector3 from(prevX, prevH, prevZ), to(probe.x, h, probe.z);
            const Vector3 centreLift(0, height, 0), sideLift(0, 0.31f * height, 0);
            const Vector3 segments[3][2] = {{from + centreLift, to + centreLift},
                                            {from + half + sideLift, to - half + sideLift},
                                            {from - half + sideLift, to + half + sideLift}};
            for (const auto& s : segments)
                if (o->IntersectSegment(s[0].x, s[0].y, s[0].z, s[1].x, s[1].y, s[1].z, hit, normal) &&
                    std::fabs(hit.y - prevH) <= height)
                    counted(hit, 1.01f);
        }
        // Answered only after the whole list is tested, so the nearest hit has won. Without adjust
        // the target is left as given.
        if (blocked) return 1;

        ++n;
        prevX = probe.x;
        prevZ = probe.z;
        prevH = h;
        // Each probe is computed from the start, not added to the last one, so rounding does not
        // build up over a long walk.
        probe = Vector3(x + dir.x * (n * step), y, z + dir.z * (n * step));
    }
    return 0;
}

// ---- flying ----------------------------------------------------------------------------

bool ScenePicker::FlyRoute(bool threeSegments, float sideHeight, float x, float y, float z, float& tx, float& ty,
                           float& tz, float& nx, float& ny, float& nz, bool adjust) {
    if (!m_searcher.IsInitialized()) return true;
    // Both ends are copied up front because tx, ty and tz may be overwritten by a hit below.
    const Vector3 from(x, y, z), to(tx, ty, tz);
    Vector3 d = to - from;
    d.Normalize();
    // Horizontal and square to the flight: flying along +x gives (0, 0, 1). The two side segments
    // start one unit to either side and cross to the other.
    Vector3 side(-d.z, 0.0f, d.x);
    side.Normalize();
    const Vector3 lift(0, sideHeight, 0), halfLift(0, sideHeight / 2, 0);
    const Vector3 segments[3][2] = {
        {from, to}, {from + side + lift, to - side + lift}, {from - side + halfLift, to + side + halfLift}};
    const int count = threeSegments ? 3 : 1;
    bool free = true;
    for (RenderObject* o = m_searcher.FindFirst(kRouteMethod, x, z, tx, tz); o && free; o = m_searcher.FindNext()) {
        if (!o->IsVisible()) continue;
        for (int i = 0; i < count; ++i) {
            Vector3 hit, normal;
            const Vector3& a = segments[i][0];
            const Vector3& b = segments[i][1];
            if (!o->IntersectSegment(a.x, a.y, a.z, b.x, b.y, b.z, hit, normal)) continue;
            // The first hit in search order ends the test, and its point and normal are what
            // adjust hands back.
            if (adjust) {
                tx = hit.x, ty = hit.y, tz = hit.z;
                nx = normal.x, ny = normal.y, nz = normal.z;
            }
            free = false;
            break;
        }
    }
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
    return free;
}

}  // namespace VokD3D
