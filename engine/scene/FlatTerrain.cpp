#include "engine/scene/FlatTerrain.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

FlatTerrainData::FlatTerrainData(int cells, float cellSize) {
    m_grid.width = m_grid.height = cells;
    m_grid.cellX = m_grid.cellY = m_grid.cellZ = cellSize;
    // Centred on the origin: the origin is the grid's lowest corner.
    m_grid.originX = m_grid.originZ = -0.5f * cells * cellSize;
}

bool FlatTerrainData::IsInTerrain(float x, float z, bool shrink) {
    const float border = shrink ? m_grid.border * m_grid.cellX : 0.0f;
    const float lo = m_grid.originX + border, hiX = m_grid.originX + m_grid.width * m_grid.cellX - border;
    const float loZ = m_grid.originZ + border, hiZ = m_grid.originZ + m_grid.height * m_grid.cellZ - border;
    return x >= lo && x <= hiX && z >= loZ && z <= hiZ;
}

bool FlatTerrainData::GetTerrainY(float x, float z, float& y) {
    if (!IsInTerrain(x, z, false)) return false;
    y = 0.0f;
    return true;
}

bool FlatTerrainData::GetTerrainK(float x, float z, float& k) {
    if (!IsInTerrain(x, z, false)) return false;
    k = 0.0f;
    return true;
}

bool FlatTerrainData::GetTerrainNormal(float x, float z, Vector3& n) {
    if (!IsInTerrain(x, z, false)) return false;
    n = Vector3(0, 1, 0);
    return true;
}

bool FlatTerrainData::GetEnvironmentStateInfo(int i, SEnvironmentState* out) {
    if (i < 0 || i >= GetEnvironmentStateCount() || !out) return false;
    *out = m_states[i];
    return true;
}

bool FlatTerrainData::SetEnvironmentStateInfo(int i, SEnvironmentState* in) {
    if (i < 0 || i >= GetEnvironmentStateCount() || !in) return false;
    m_states[i] = *in;
    return true;
}

FlatTerrain::FlatTerrain(SceneManager* scene, const String& name, int cells, float cellSize)
    : m_scene(scene), m_data(cells, cellSize) {
    SetName(name);
}

void FlatTerrain::Render(RenderOperation*) { ++m_renders; }

void FlatTerrain::GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) {
    const STerrainGrid g = m_data.GetGrid();
    lowColumn = -g.width / 2;
    lowRow = -g.height / 2;
    highColumn = g.width / 2;
    highRow = g.height / 2;
}

void FlatTerrain::WorldToGrid(float x, float z, int& column, int& row) {
    const STerrainGrid g = m_data.GetGrid();
    column = static_cast<int>(std::floor(x / g.cellX));
    row = static_cast<int>(std::floor(z / g.cellZ));
    column = std::clamp(column, -g.width / 2, g.width / 2);
    row = std::clamp(row, -g.height / 2, g.height / 2);
}

std::vector<Vector3> GroundHull(const Vector3* points, int count) {
    std::vector<Vector3> p(points, points + count);
    for (auto& v : p) v.y = 0.0f;
    std::sort(p.begin(), p.end(),
              [](const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
    if (p.size() < 3) return p;
    auto cross = [](const Vector3& o, const Vector3& a, const Vector3& b) {
        return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
    };
    std::vector<Vector3> hull(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
        hull[k++] = p[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

bool FlatTerrain::GetFrustumCorners(Vector3 (&points)[6], bool& fourOnly) {
    Camera* camera = m_scene ? m_scene->GetCameraFromSpaceID(GetSpaceId()) : nullptr;
    if (!camera) return false;
    std::vector<Vector3> hull = GroundHull(camera->GetWorldCorners(), 8);
    if (hull.empty()) return false;
    // A frustum seen from above outlines at most six points; keep six and
    // repeat the last to fill.
    if (hull.size() > 6) hull.resize(6);
    for (int i = 0; i < 6; ++i) points[i] = hull[std::min<size_t>(i, hull.size() - 1)];
    fourOnly = hull.size() <= 4;
    return true;
}

ITerrain* FlatTerrainFactory::CreateTerrain(SceneManager* scene, ETerrainKind, const String& name,
                                            const String& fileName, unsigned long) {
    for (const String& m : missing)
        if (m == fileName) return nullptr;
    return new (std::nothrow) FlatTerrain(scene, name, m_cells, m_cellSize);
}

}  // namespace VokD3D
