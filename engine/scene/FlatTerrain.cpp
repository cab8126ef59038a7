/*
 * Answers height, slope, normal and pick queries over a square grid and draws it as a ground in
 * two shades. FlatTerrainData keeps the grid, the optional heights and the split flags; without
 * heights its queries describe a level plane at 0, and with them they go through a grid view made
 * for the call. FlatTerrain owns one data object and adds drawing, bounds, picking and the
 * camera's ground outline. Heights and flags are stored from the lowest corner, while vertex
 * positions and bounds count from the centre; VertexIndex converts. The mesh is built at the first
 * Render that has a driver.
 */
#include "engine/scene/FlatTerrain.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TerrainRayPick.h"
#include "engine/terrain/TerrainQuery.h"

namespace VokD3D {

// With 256 cells of size 8 the origin is -1024 on x and z, and the far edge lies at +1024.
FlatTerrainData::FlatTerrainData(int cells, float cellSize) {
    m_grid.width = m_grid.height = cells;
    m_grid.cellX = m_grid.cellY = m_grid.cellZ = cellSize;
    // Centred on the origin: the origin is the grid's lowest corner.
    m_grid.originX = m_grid.originZ = -0.5f * cells * cellSize;
    m_grid.value = 1.0f;  // the height scale
}

// Both edges count as inside. With shrink the border, counted in cells, comes off each side: 4
// cells of size 8 move the limits inward by 32 units.
bool FlatTerrainData::IsInTerrain(float x, float z, bool shrink) {
    const float border = shrink ? m_grid.border * m_grid.cellX : 0.0f;
    const float lo = m_grid.originX + border, hiX = m_grid.originX + m_grid.width * m_grid.cellX - border;
    const float loZ = m_grid.originZ + border, hiZ = m_grid.originZ + m_grid.height * m_grid.cellZ - border;
    return x >= lo && x <= hiX && z >= loZ && z <= hiZ;
}

namespace {
// Flags enter the view only when they are honoured and present; otherwise it gets null. The view
// is made anew for each query, so a later SetRelief or SetSplitFlags cannot leave it with an old
// pointer.
TerrainGridView ReliefView(const STerrainGrid& g, const std::vector<int16_t>& heights, float scale,
                           const std::vector<uint8_t>& flags, bool honoured) {
    return TerrainGridView::Of(g.width, g.height, g.cellX, g.cellZ, scale, heights.data(),
                               honoured && !flags.empty() ? flags.data() : nullptr);
}
}  // namespace

// On the flat path y is written only for a point inside, so a caller must test the result first.
// GetTerrainK and GetTerrainNormal follow the same pattern.
bool FlatTerrainData::GetTerrainY(float x, float z, float& y) {
    if (!m_heights.empty())
        return TerrainHeightAt(ReliefView(m_grid, m_heights, m_heightScale, m_splitFlags, m_splitHonoured), x, z, y);
    if (!IsInTerrain(x, z, false)) return false;
    y = 0.0f;
    return true;
}

bool FlatTerrainData::GetTerrainK(float x, float z, float& k) {
    if (!m_heights.empty())
        return TerrainSlopeAt(ReliefView(m_grid, m_heights, m_heightScale, m_splitFlags, m_splitHonoured), x, z, k);
    if (!IsInTerrain(x, z, false)) return false;
    k = 0.0f;
    return true;
}

bool FlatTerrainData::GetTerrainNormal(float x, float z, Vector3& n) {
    if (!m_heights.empty())
        return TerrainNormalAt(ReliefView(m_grid, m_heights, m_heightScale, m_splitFlags, m_splitHonoured), x, z, n);
    if (!IsInTerrain(x, z, false)) return false;
    n = Vector3(0, 1, 0);
    return true;
}

// There is one more vertex than cells on each side: 256 x 256 cells need 257 x 257 = 66,049
// heights. A list of another size is dropped and the terrain becomes flat, but the scale is stored
// even then.
void FlatTerrainData::SetRelief(std::vector<int16_t> heights, float scale) {
    const size_t vertices = size_t(m_grid.width + 1) * size_t(m_grid.height + 1);
    if (!heights.empty() && heights.size() != vertices) heights.clear();
    m_heights = std::move(heights);
    m_heightScale = scale;
    // What GetTerrainParam reports as the height scale.
    m_grid.value = scale;
    m_low = m_high = 0.0f;
    if (m_heights.empty()) return;
    const auto [lo, hi] = std::minmax_element(m_heights.begin(), m_heights.end());
    // A negative scale swaps the ends, so both products are compared: heights -10 to 20 at scale
    // -0.5 give 5 and -10, stored as low -10 and high 5.
    m_low = std::min(*lo * scale, *hi * scale);
    m_high = std::max(*lo * scale, *hi * scale);
}

// Hands out the live storage, so relief heights written through it reach the next query, while the
// height range is worked out only in SetRelief. A SetRelief call can leave an earlier pointer
// dangling.
short* FlatTerrainData::GetVertexGrads() {
    if (!m_heights.empty()) return m_heights.data();
    if (m_flatGrads.empty()) m_flatGrads.assign(size_t(m_grid.width + 1) * size_t(m_grid.height + 1), 0);
    return m_flatGrads.data();
}

// Rows and columns are vertex numbers, hence the inclusive upper limits. SetSplitFlags keeps
// either a full array or an empty one, so after these tests the index is in range.
bool FlatTerrainData::IsVertexSplit(int row, int column) const {
    if (!m_splitHonoured || m_splitFlags.empty() || row < 0 || column < 0 || row > m_grid.height ||
        column > m_grid.width)
        return false;
    return (m_splitFlags[size_t(row) * size_t(m_grid.width + 1) + size_t(column)] & 0x40) != 0;
}

void FlatTerrainData::SetSplitFlags(std::vector<uint8_t> flags, bool honoured) {
    const size_t vertices = size_t(m_grid.width + 1) * size_t(m_grid.height + 1);
    if (flags.size() != vertices) flags.clear();
    m_splitFlags = std::move(flags);
    m_splitHonoured = honoured;
}

// Shifts centre-based numbers into the row-major array. On a 256-cell grid (0, 0) becomes column
// 128, row 128 and index 128 * 257 + 128 = 33,024; -128 and 128 are the outermost vertices.
bool FlatTerrainData::VertexIndex(int column, int row, size_t& index) const {
    const int c = column + m_grid.width / 2, r = row + m_grid.height / 2;
    if (c < 0 || c > m_grid.width || r < 0 || r > m_grid.height) return false;
    index = size_t(r) * size_t(m_grid.width + 1) + size_t(c);
    return true;
}

bool FlatTerrainData::GetVertexPosition(int column, int row, Vector3& position) const {
    size_t i = 0;
    if (!VertexIndex(column, row, i)) return false;
    const float y = m_heights.empty() ? 0.0f : m_heights[i] * m_heightScale;
    position = Vector3(column * m_grid.cellX, y, row * m_grid.cellZ);
    return true;
}

void FlatTerrainData::GetHeightRange(float& low, float& high) const {
    low = m_low;
    high = m_high;
}

// Reads the same flags as IsVertexSplit, but addressed from the centre. The order of the tests
// matters: VertexIndex must have filled i before the flag is read.
bool FlatTerrainData::IsPickDiagonal(int column, int row) const {
    size_t i = 0;
    return m_splitHonoured && !m_splitFlags.empty() && VertexIndex(column, row, i) && (m_splitFlags[i] & 0x40);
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

void FlatTerrain::BuildGround() {
    const STerrainGrid g = m_data.GetGrid();
    // At most 16,384 vertices: a larger grid is drawn in cells of several.
    int cells = g.width, step = 1;
    while (cells / step > 64) step *= 2;
    // For 256 cells step ends at 4, as 256 / 4 = 64, so a quad spans four cells a side and 64 x 64
    // quads of four vertices fit the 16-bit indices.
    const float size = g.cellX * float(step);
    for (int row = 0; row * step < g.height; ++row)
        for (int column = 0; column * step < g.width; ++column) {
            const float x0 = g.originX + float(column) * size, z0 = g.originZ + float(row) * size;
            const uint32_t colour = ((row + column) & 1) ? 0xFF3C7A3Cu : 0xFF5FA85Fu;
            // Quads share no vertices because neighbours differ in colour; base is the number of
            // vertices stored so far, at three floats each.
            const auto base = static_cast<uint16_t>(m_positions.size() / 3);
            for (const auto& c : {std::pair{0, 0}, {0, 1}, {1, 1}, {1, 0}}) {
                // The corner's vertex of the relief, counted from the centre.
                const int vc = (column + c.first) * step - g.width / 2, vr = (row + c.second) * step - g.height / 2;
                // The preset height 0 stays for a corner past the last vertex, which occurs when
                // step does not divide the width.
                Vector3 p(x0 + c.first * size, 0.0f, z0 + c.second * size), n(0, 1, 0);
                Vector3 vertex;
                if (m_data.GetVertexPosition(vc, vr, vertex)) p.y = vertex.y;
                m_data.GetTerrainNormal(p.x, p.z, n);
                m_positions.insert(m_positions.end(), {p.x, p.y, p.z});
                m_normals.insert(m_normals.end(), {n.x, n.y, n.z});
                m_colours.push_back(colour);
            }
            m_indices.insert(m_indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                               uint16_t(base + 3)});
        }
}

// The render count goes up even when nothing is drawn. The operation receives pointers into this
// terrain's own vectors, so they must not be used after the terrain is gone.
void FlatTerrain::Render(RenderOperation* scratch) {
    ++m_renders;
    IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr;
    if (!driver || !scratch) return;
    if (m_positions.empty()) BuildGround();
    RenderOperation& op = *scratch;
    op.primitiveType = RENDER_TRIANGLE_LIST;
    op.vertexFormat = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_COLOUR;
    op.vertexCount = static_cast<uint32_t>(m_positions.size() / 3);
    op.positions = m_positions.data();
    op.normals = m_normals.data();
    op.colours = m_colours.data();
    op.indexed = 1;
    op.indexCount = static_cast<uint32_t>(m_indices.size());
    op.indices = m_indices.data();
    Material ground;
    ground.cullMode = 1;
    ground.ambient = Color4(0.6f, 0.6f, 0.6f, 1);
    Matrix4 world = Matrix4::IDENTITY;
    driver->Render(op, &ground, &world.m[0][0]);
}

void FlatTerrain::GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) {
    const STerrainGrid g = m_data.GetGrid();
    lowColumn = -g.width / 2;
    lowRow = -g.height / 2;
    highColumn = g.width / 2;
    highRow = g.height / 2;
}

// Floor keeps negative positions in the right cell: x = -1 with cells of 8 gives -0.125 and column
// -1, where a plain cast would give 0. The clamp holds outside points to the limits GetBounds
// reports.
void FlatTerrain::WorldToGrid(float x, float z, int& column, int& row) {
    const STerrainGrid g = m_data.GetGrid();
    column = static_cast<int>(std::floor(x / g.cellX));
    row = static_cast<int>(std::floor(z / g.cellZ));
    column = std::clamp(column, -g.width / 2, g.width / 2);
    row = std::clamp(row, -g.height / 2, g.height / 2);
}

// The ray starts at b and runs towards a. The negated comparison also rejects NaN, and a zero
// length is refused before the division. The cell found is not passed on.
bool FlatTerrain::PickSegment(const Vector3& a, const Vector3& b, Vector3& hit) {
    const Vector3 d = a - b;
    const float length = d.Length();
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    int column = 0, row = 0;
    return PickTerrainGrid(*this, m_data, b, d / length, length, column, row, hit) != TERRAIN_RAY_MISS;
}

// Sorts by x, then z, and walks forwards for one side of the outline and backwards for the other.
// In x and z, (0,0), (0,2), (1,1), (2,0), (2,2) give (0,0), (2,0), (2,2), (0,2). Fewer than three
// points come back merely flattened and sorted.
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
    // A cross product of zero or less drops the previous point, which removes points lying on a
    // straight edge.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    // The limit t keeps the walk back from popping points of the first chain.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
        hull[k++] = p[i - 1];
    }
    // The walk back ends on the starting point, which is already stored first.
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
    // An outline A, B, C, D becomes A, B, C, D, D, D, with fourOnly set.
    for (int i = 0; i < 6; ++i) points[i] = hull[std::min<size_t>(i, hull.size() - 1)];
    fourOnly = hull.size() <= 4;
    return true;
}

ITerrain* FlatTerrainFactory::CreateTerrain(SceneManager* scene, ETerrainKind, const String& name,
                                            const String& fileName, unsigned long) {
    for (const String& m : missing)
        if (m == fileName) return nullptr;
    // Null therefore means either a listed file name or a failed allocation of the terrain object.
    return new (std::nothrow) FlatTerrain(scene, name, m_cells, m_cellSize);
}

}  // namespace VokD3D
