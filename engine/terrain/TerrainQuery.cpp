#include "engine/terrain/TerrainQuery.h"

#include <algorithm>

#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/math/Quaternion.h"

namespace VokD3D {

namespace {

// The triangle under (u, v) in cell coordinates, corners with world heights,
// in the order whose plane the vertical ray meets from below.
struct CellTriangle {
    Vector3 p[3];
};

bool FindTriangle(const TerrainGridView& g, float u, float v, int& col, int& row, CellTriangle& tri) {
    const int halfW = g.width >> 1, halfH = g.height >> 1;
    // Written so that NaN fails too.
    if (!(u >= -halfW && u <= halfW && v >= -halfH && v <= halfH)) return false;
    TerrainWorldToCell(g, u, v, col, row);
    if (col < -halfW || col > halfW || row < -halfH || row > halfH) return false;
    const int c = col + halfW, r = row + halfH;
    // With an odd side the last column or row of cells lies past the
    // clamped range; a cell whose far corner is not in the grid is no cell.
    if (c + 1 > g.width || r + 1 > g.height) return false;
    auto h = [&](int dc, int dr) {
        return g.heights[static_cast<size_t>(c + dc) + static_cast<size_t>(r + dr) * static_cast<size_t>(g.width + 1)] *
               g.heightScale;
    };
    const float fc = static_cast<float>(col), fr = static_cast<float>(row);
    const Vector3 p0(fc, h(0, 0), fr), p1(fc + 1, h(1, 0), fr), p2(fc + 1, h(1, 1), fr + 1), p3(fc, h(0, 1), fr + 1);
    const float fx = u - fc, fz = v - fr;
    bool second =
        g.splitFlags &&
        (g.splitFlags[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(g.width + 1)] & 0x40) != 0;
    if (second) {
        if (fx + fz > 1) tri = {{p2, p3, p1}};
        else tri = {{p0, p1, p3}};
    } else {
        if (fz <= fx) tri = {{p1, p2, p0}};
        else tri = {{p3, p0, p2}};
    }
    return true;
}

}  // namespace

void TerrainWorldToCell(const TerrainGridView& g, float u, float v, int& col, int& row) {
    const int halfW = g.width >> 1, halfH = g.height >> 1;
    auto cell = [](float t, int half) {
        // In double: just inside a cell on the negative side, t - 1 in float
        // rounds onto the next integer down (-0.99999994f - 1 is -2.0f) and
        // names a cell that does not hold the point.
        int c = t >= 0 ? static_cast<int>(t) : static_cast<int>(static_cast<double>(t) - 1.0);
        if (t >= half) c = half - 1;
        if (t <= -half) c = -half;
        return c;
    };
    // Beyond the int range the clamps decide; keep the conversion defined.
    auto bounded = [](float t, int half) {
        if (t != t) return 0.0f;
        return std::clamp(t, -static_cast<float>(half) - 2, static_cast<float>(half) + 2);
    };
    col = cell(bounded(u, halfW), halfW);
    row = cell(bounded(v, halfH), halfH);
}

bool TerrainHeightAt(const TerrainGridView& g, float x, float z, float& y) {
    if (!g.Usable()) return false;
    int col, row;
    CellTriangle t;
    const float u = x / g.cellSizeX, v = z / g.cellSizeZ;
    if (!FindTriangle(g, u, v, col, row, t)) return false;
    Vector3 hit;
    if (!PickTriangle(Vector3(u, -999.0f, v), Vector3(0, 1, 0), t.p[0], t.p[1], t.p[2], hit, 0)) return false;
    y = hit.y;
    return true;
}

bool TerrainNormalAt(const TerrainGridView& g, float x, float z, Vector3& normal) {
    if (!g.Usable()) return false;
    int col, row;
    CellTriangle t;
    if (!FindTriangle(g, x / g.cellSizeX, z / g.cellSizeZ, col, row, t)) return false;
    const int halfW = g.width >> 1, halfH = g.height >> 1;
    if (!(col > -halfW && col < halfW && row > -halfH && row < halfH)) return false;
    Vector3 w[3];
    for (int i = 0; i < 3; ++i) w[i] = Vector3(t.p[i].x * g.cellSizeX, t.p[i].y, t.p[i].z * g.cellSizeZ);
    CalcNormal(w, normal);
    // The corner order is the one the upward ray meets, whose normal faces
    // down; the ground's normal is the other side.
    normal = -normal;
    return true;
}

bool TerrainSlopeAt(const TerrainGridView& g, float x, float z, float& angle) {
    angle = Math::HALF_PI;
    Vector3 n;
    if (!TerrainNormalAt(g, x, z, n)) return false;
    angle = n.CalcAngle(Vector3::UNIT_Y);
    if (angle > Math::HALF_PI) angle = std::abs(Math::PI_VOK - angle);
    return true;
}

bool TerrainExtentContains(const TerrainGridView& g, int border, float x, float z) {
    const float b = static_cast<float>(border);
    const float ex = g.cellSizeX * (g.width - 2 * b) * 0.5f, ez = g.cellSizeZ * (g.height - 2 * b) * 0.5f;
    return -ex <= x && x <= ex && -ez <= z && z <= ez;
}

void TerrainCellNormals(const TerrainGridView& g, int col, int row, Vector3& first, Vector3& second, int step) {
    const int c1 = std::min(col + step, g.width), r1 = std::min(row + step, g.height);
    auto x = [&](int c) { return (c - g.width * 0.5f) * g.cellSizeX; };
    auto z = [&](int r) { return (r - g.height * 0.5f) * g.cellSizeZ; };
    auto h = [&](int c, int r) {
        return g.heights[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(g.width + 1)] *
               g.heightScale;
    };
    const float x0 = x(col), x1 = x(c1), z0 = z(row), z1 = z(r1);
    Vector3 a[3] = {Vector3(x0, h(col, r1), z1), Vector3(x1, h(c1, r1), z1), Vector3(x0, h(col, row), z0)};
    CalcNormal(a, first);
    Vector3 b[3] = {Vector3(x1, h(c1, row), z0), Vector3(x0, h(col, row), z0), Vector3(x1, h(c1, r1), z1)};
    CalcNormal(b, second);
}

Vector3 BendTerrainNormal(const Vector3& normal, float factor) {
    if (factor == 0.0f || normal.y == 0.0f || normal.y == 1.0f) return normal;
    float angle = (1.0f + factor) * normal.CalcAngle(Vector3::UNIT_Y);
    angle = std::clamp(angle, -Math::HALF_PI, Math::HALF_PI);
    Vector3 axis(normal.z, 0.0f, -normal.x);
    // A normal pointing straight down has no axis to bend about.
    if (axis.SquaredLength() <= 1e-12f) return normal;
    axis.Normalize();
    Quaternion q;
    q.FromAngleAxis(angle, axis);
    return q * Vector3::UNIT_Y;
}

}  // namespace VokD3D
