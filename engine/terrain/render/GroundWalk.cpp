/*
 * Finds the ground points that outline a camera's view, and the place where a segment first
 * strikes a height grid. The two functions are independent, keep no state and answer through their
 * reference arguments. The pick steps from b towards a, one cell at a time, and tries both
 * triangles of a cell before it moves on, so the first cell with a hit settles the answer.
 */
#include "engine/terrain/render/GroundWalk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/foundation/math/Polygon.h"
#include "engine/scene/Camera.h"

namespace VokD3D {

bool GroundFootprint(Camera* camera, Vector3 (&points)[6], bool& fourOnly) {
    if (!camera) return false;
    const Vector3* c = camera->GetWorldCorners();
    const float eyeY = camera->GetPosition().y, targetY = camera->GetTarget().y;
    fourOnly = false;
    // A level view uses four points; the spare slots repeat c[2] so that all six hold a value.
    if (targetY == eyeY) {
        const Vector3 p[6] = {c[4], c[5], c[3], c[2], c[2], c[2]};
        std::copy(p, p + 6, points);
        fourOnly = true;
    } else if (targetY < eyeY) {
        const Vector3 p[6] = {c[4], c[5], c[1], c[3], c[2], c[0]};
        std::copy(p, p + 6, points);
    } else {
        const Vector3 p[6] = {c[6], c[7], c[3], c[1], c[0], c[2]};
        std::copy(p, p + 6, points);
    }
    // The sign gives the turn of the path c[0], c[4], c[1] on the ground plane; a negative one
    // replaces the choice made above.
    if ((c[4].z - c[0].z) * (c[1].x - c[4].x) - (c[1].z - c[4].z) * (c[4].x - c[0].x) < 0) {
        const Vector3 p[6] = {c[0], c[1], c[3], c[2], c[2], c[2]};
        std::copy(p, p + 6, points);
        fourOnly = true;
    }
    for (Vector3& p : points) p.y = 0.0f;
    return true;
}

bool PickGridSegment(const TerrainGridView& g, const Vector3& a, const Vector3& b, Vector3& hit) {
    const Vector3 d = a - b;
    const float len = d.Length();
    const float unit = g.cellSizeX;
    // Written as negations so that NaN fails too; a zero length must leave before the division
    // below.
    if (!g.Usable() || !(len > 0.0f) || !std::isfinite(len) || !(unit > 0.0f)) return false;
    const int halfW = g.width >> 1, halfH = g.height >> 1;
    const Vector3 dir = d / len;
    // Clamped before the cast, because converting a float outside the range of int is undefined.
    auto cellOf = [unit](float v) {
        const float c = std::floor(v / unit);
        return c < -1e9f ? -1000000000 : c > 1e9f ? 1000000000 : static_cast<int>(c);
    };
    int col = cellOf(b.x), row = cellOf(b.z);
    const int endCol = cellOf(a.x), endRow = cellOf(a.z);
    const float dx = a.x - b.x, dz = a.z - b.z;
    const int stepX = dx > 0 ? 1 : dx < 0 ? -1 : 0, stepZ = dz > 0 ? 1 : dz < 0 ? -1 : 0;
    const float inf = std::numeric_limits<float>::infinity();
    // Where along the segment (0 at b, 1 at a) the next cell border lies.
    float nextX = stepX ? ((stepX > 0 ? (col + 1) * unit : col * unit) - b.x) / dx : inf;
    float nextZ = stepZ ? ((stepZ > 0 ? (row + 1) * unit : row * unit) - b.z) / dz : inf;
    // With unit 10, b.x = 12 and a.x = 42, the first border lies at (20 - 12) / 30 = 0.27 and the
    // others follow 0.33 apart.
    const float deltaX = stepX ? unit / std::fabs(dx) : inf, deltaZ = stepZ ? unit / std::fabs(dz) : inf;
    // Each step crosses one border, so ends 3 columns and 2 rows apart mean 6 cells.
    const long long cells =
        std::llabs(static_cast<long long>(endCol) - col) + std::llabs(static_cast<long long>(endRow) - row) + 1;
    const size_t stride = static_cast<size_t>(g.width) + 1;
    // If b lies outside the grid the walk ends at once, even where the segment would enter it
    // later.
    for (long long n = 0; n < cells; ++n) {
        // With an odd side the cells past the last whole one are no cells.
        if (col < -halfW || col > halfW - 1 || row < -halfH || row > halfH - 1 || col + halfW + 1 > g.width ||
            row + halfH + 1 > g.height)
            return false;
        auto corner = [&](int c, int r) {
            const size_t v = static_cast<size_t>(c + halfW) + static_cast<size_t>(r + halfH) * stride;
            return Vector3(c * unit, g.heights[v] * g.heightScale, r * unit);
        };
        const Vector3 c0 = corner(col, row), c1 = corner(col + 1, row), c2 = corner(col + 1, row + 1),
                      c3 = corner(col, row + 1);
        const size_t own = static_cast<size_t>(col + halfW) + static_cast<size_t>(row + halfH) * stride;
        // Unsplit, the triangles share the edge c0 to c2; split, they share c1 to c3.
        const bool split = g.splitFlags && (g.splitFlags[own] & 0x40);
        Vector3 h1, h2;
        float t1 = inf, t2 = inf;
        const bool hit1 =
            split ? PickTriangle(b, dir, c0, c3, c1, h1, len, t1) : PickTriangle(b, dir, c1, c0, c2, h1, len, t1);
        const bool hit2 =
            split ? PickTriangle(b, dir, c2, c1, c3, h2, len, t2) : PickTriangle(b, dir, c3, c2, c0, h2, len, t2);
        if (hit1 || hit2) {
            hit = hit1 && (!hit2 || t1 <= t2) ? h1 : h2;
            return true;
        }
        if (col == endCol && row == endRow) return false;
        if (nextX < nextZ) {
            col += stepX;
            nextX += deltaX;
        } else {
            row += stepZ;
            nextZ += deltaZ;
        }
    }
    return false;
}

}  // namespace VokD3D
