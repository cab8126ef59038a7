/*
 * Turns a ray into a segment on the ground plane, clips it to the terrain's grid rectangle and
 * steps through the cells it crosses until one yields a hit. The ground segment only chooses the
 * cells to test; the hit point comes from testing the untouched ray against the two triangles of
 * the cell. Heights and vertices come from the terrain data, while the bounds and the first cell
 * come from the terrain object.
 */
#include "engine/scene/TerrainRayPick.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/foundation/math/Polygon.h"
#include "engine/scene/TerrainSeam.h"

namespace VokD3D {

namespace {

// Clips the ground segment (x0, z0)-(x1, z1) to the rectangle: false when it
// does not meet it.
bool ClipToRect(float& x0, float& z0, float& x1, float& z1, float left, float bottom, float right, float top) {
    const float dx = x1 - x0, dz = z1 - z0;
    float t0 = 0.0f, t1 = 1.0f;
    const float p[4] = {-dx, dx, -dz, dz};
    const float q[4] = {x0 - left, right - x0, z0 - bottom, top - z0};
    // Each side bounds t: a negative p means entering and raises t0, a positive one means leaving
    // and lowers t1. For x from -5 to 15 and a rectangle from 0 to 10, dx is 20, so t0 is 5 / 20 =
    // 0.25 and t1 is 15 / 20 = 0.75.
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side there is no crossing to divide for; a negative q lies wholly
        // outside.
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f) return false;
            continue;
        }
        const float t = q[i] / p[i];
        if (p[i] < 0.0f) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    // Both ends are computed from the old start, which the next lines overwrite.
    const float sx = x0, sz = z0;
    x0 = sx + t0 * dx;
    z0 = sz + t0 * dz;
    x1 = sx + t1 * dx;
    z1 = sz + t1 * dz;
    return true;
}

}  // namespace

ETerrainRayHit PickTerrainGrid(ITerrain& terrain, ITerrainData& data, Vector3 origin, Vector3 direction, float limit,
                               int& column, int& row, Vector3& hit) {
    const STerrainGrid g = data.GetGrid();
    int lowColumn = 0, lowRow = 0, highColumn = 0, highRow = 0;
    terrain.GetBounds(lowColumn, lowRow, highColumn, highRow);
    if (highColumn <= lowColumn || highRow <= lowRow) return TERRAIN_RAY_MISS;
    const float left = float(int(lowColumn * g.cellX)), right = float(int(highColumn * g.cellX));
    const float bottom = float(int(lowRow * g.cellZ)), top = float(int(highRow * g.cellZ));

    // Where the ray reaches the lowest (going down) or highest (going up)
    // ground height; a level ray runs across the whole rectangle.
    float low = 0.0f, high = 0.0f;
    data.GetHeightRange(low, high);
    Vector3 end;
    const float endHeight = direction.y < 0.0f ? low : high;
    // From y 100 with direction y -0.5 down to a low of 20, t is -80 / -0.5 = 160. A nearly level
    // ray can overflow to infinity and then counts as level.
    const float t = direction.y != 0.0f ? (endHeight - origin.y) / direction.y : 0.0f;
    if (direction.y != 0.0f && std::isfinite(t)) {
        end = origin + direction * t;
    } else {
        const float ground = std::sqrt(direction.x * direction.x + direction.z * direction.z);
        if (ground == 0.0f) return TERRAIN_RAY_MISS;
        const float reach = std::fabs(origin.x) + std::fabs(origin.z) + (right - left) + (top - bottom);
        end = origin + direction * (reach / ground);
    }
    // A segment walks only the cells under itself: a level one would
    // otherwise cross the whole grid.
    if (limit > 0.0f && !(direction.y != 0.0f && std::isfinite(t) && t >= 0.0f && t <= limit))
        end = origin + direction * limit;
    float x0 = origin.x, z0 = origin.z, x1 = end.x, z1 = end.z;
    if ((x0 < left && x1 < left) || (x0 > right && x1 > right) || (z0 < bottom && z1 < bottom) ||
        (z0 > top && z1 > top))
        return TERRAIN_RAY_MISS;
    if (!ClipToRect(x0, z0, x1, z1, left, bottom, right, top)) return TERRAIN_RAY_MISS;

    // Walk the cells the ground segment crosses, in order from the start.
    int c = 0, r = 0;
    terrain.WorldToGrid(x0, z0, c, r);
    // A start on the right or top edge can fall in a column or row that begins no cell.
    c = std::clamp(c, lowColumn, highColumn - 1);
    r = std::clamp(r, lowRow, highRow - 1);
    const float dx = x1 - x0, dz = z1 - z0;
    const int stepC = dx > 0 ? 1 : (dx < 0 ? -1 : 0), stepR = dz > 0 ? 1 : (dz < 0 ? -1 : 0);
    const float inf = std::numeric_limits<float>::infinity();
    // Deltas and next crossings are fractions of the ground segment. With cells 2 wide and dx 8, a
    // column lasts 0.25; from x0 = 3 in column 1 the first crossing is at (4 - 3) / 8 = 0.125.
    const float deltaC = stepC ? g.cellX / std::fabs(dx) : inf, deltaR = stepR ? g.cellZ / std::fabs(dz) : inf;
    float nextC = stepC > 0 ? ((c + 1) * g.cellX - x0) / dx : (stepC < 0 ? (c * g.cellX - x0) / dx : inf);
    float nextR = stepR > 0 ? ((r + 1) * g.cellZ - z0) / dz : (stepR < 0 ? (r * g.cellZ - z0) / dz : inf);
    const int spanC = std::abs(int(std::floor(x1 / g.cellX)) - c), spanR = std::abs(int(std::floor(z1 / g.cellZ)) - r);
    const int maxCells = spanC + spanR + 2;
    for (int n = 0; n < maxCells; ++n) {
        if (c < lowColumn || c >= highColumn || r < lowRow || r >= highRow) return TERRAIN_RAY_MISS;
        Vector3 A, B, C, D;
        if (!data.GetVertexPosition(c, r, A) || !data.GetVertexPosition(c + 1, r, B) ||
            !data.GetVertexPosition(c + 1, r + 1, C) || !data.GetVertexPosition(c, r + 1, D))
            return TERRAIN_RAY_MISS;
        const Vector3* tris[2][3];
        // The first split shares edge B-D, the second A-C; the triangles wind alike, their normals
        // pointing up on level ground.
        if (data.IsPickDiagonal(c, r)) {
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
            if (PickTriangle(origin, direction, *tri[0], *tri[1], *tri[2], p, limit > 0.0f ? limit : -1.0f, distance) &&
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
            if (data.IsInTerrain(point.x, point.z, true)) return TERRAIN_RAY_HIT;
            return data.IsInTerrain(point.x, point.z, false) ? TERRAIN_RAY_BORDER : TERRAIN_RAY_MISS;
        }
        // Steps over the nearer cell edge, a tie going to the row. For a vertical ray both are
        // infinite, and the break ends the walk after one cell.
        if (nextC < nextR) {
            c += stepC;
            nextC += deltaC;
        } else {
            if (!stepR) break;
            r += stepR;
            nextR += deltaR;
        }
    }
    return TERRAIN_RAY_MISS;
}

}  // namespace VokD3D
