/*
 * Keeps the vertex arrays of terrain batches and describes them to the driver in records that
 * point straight into them, so a record goes stale once its tile is reallocated or freed. For
 * indexed drawing the order is ClearCells, then BeginRun before each run's vertices, AddCell per
 * cell, optionally OrderCells, and GetRunOperation for each run. A run stores only where it
 * starts; it ends where the next one starts, or at the current counts.
 */
#include "engine/terrain/render/TerrainTile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/scene/SceneTypes.h"

namespace VokD3D {

namespace {
constexpr int kTileKind = RO_KIND_TERRAIN_TILE;

// An array of floats, null when the count is out of reach.
std::unique_ptr<float[]> FloatArray(size_t count) {
    // The limit is tested by division, so the byte size of the array cannot wrap around.
    if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(float) / 2) return nullptr;
    return std::unique_ptr<float[]>(new (std::nothrow) float[count]);
}
}  // namespace

TerrainTileArrays::TerrainTileArrays(int coordinateSets)
    : m_sets(coordinateSets < 0          ? 0
             : coordinateSets > kMaxSets ? kMaxSets
                                         : coordinateSets) {}

void TerrainTileArrays::Free() {
    m_positions.reset();
    m_normals.reset();
    for (auto& t : m_texCoords) t.reset();
    m_capacity = 0;
    m_vertexCount = 0;
}

bool TerrainTileArrays::Allocate(int capacity) {
    Free();
    // Six vertices per cell, and the vertex count of a full tile must still
    // be an int.
    if (capacity <= 0 || capacity > std::numeric_limits<int>::max() / kVerticesPerCell) return capacity == 0;
    const size_t vertices = size_t(capacity) * kVerticesPerCell;
    m_positions = FloatArray(vertices * 3);
    m_normals = FloatArray(vertices * 3);
    bool ok = m_positions && m_normals;
    // Stops at the first array that fails; Free then drops the others, so a tile has all its
    // arrays or none. The capacity is set last, which keeps HasRoom false after a failure.
    for (int s = 0; s < m_sets && ok; ++s) ok = (m_texCoords[s] = FloatArray(vertices * 2)) != nullptr;
    if (!ok) {
        Free();
        return false;
    }
    m_capacity = capacity;
    return true;
}

void TerrainTileArrays::Fill(RenderOperation& op) const {
    op.primitiveType = RENDER_TRIANGLE_LIST;
    op.vertexFormat = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD;
    op.vertexCount = static_cast<uint32_t>(m_vertexCount);
    op.positions = m_positions.get();
    op.normals = m_normals.get();
    op.texCoordSetCount = m_sets;
    for (int s = 0; s < m_sets; ++s) {
        op.texCoordSizes[s] = 2;
        op.texCoords[s] = m_texCoords[s].get();
    }
}

CTerrainTile::CTerrainTile(int coordinateSets) : m_arrays(coordinateSets) { m_kind = kTileKind; }

TerrainTile::TerrainTile(ITerrain* owner, int coordinateSets, int number)
    : m_owner(owner), m_number(number), m_arrays(coordinateSets) {
    m_kind = kTileKind;
}

// The runs and indices refer to the old vertices, so they go even when the new allocation fails.
bool TerrainTile::Allocate(int capacity) {
    m_indices.clear();
    m_runs.clear();
    m_cells = 0;
    return m_arrays.Allocate(capacity);
}

void TerrainTile::GetRenderOperation(RenderOperation* op) {
    if (!op) return;
    if (!m_runs.empty()) {
        GetRunOperation(0, op);
        return;
    }
    m_arrays.Fill(*op);
    if (m_arrays.CoordinateSets() == 2) op->texCoords[2] = op->texCoords[0];
}

void TerrainTile::ClearCells() {
    m_arrays.Clear();
    m_indices.clear();
    m_runs.clear();
    m_cells = 0;
}

void TerrainTile::BeginRun() {
    SRun run;
    run.firstVertex = static_cast<uint32_t>(m_arrays.VertexCount());
    run.firstIndex = static_cast<uint32_t>(m_indices.size());
    m_runs.push_back(run);
}

void TerrainTile::AddCell(const uint16_t (&indices)[6]) {
    // This implicit run starts at the current vertex count, so an owner that grows the arrays
    // before its first cell must call BeginRun itself.
    if (m_runs.empty()) BeginRun();
    m_indices.insert(m_indices.end(), indices, indices + 6);
    ++m_cells;
}

// A stable counting sort within each run. Keys 2, 0, 2 with a limit of 3 give the starts 0, 1, 1,
// 3: the first cell goes to place 1, the second to 0, the third to 2.
void TerrainTile::OrderCells(const uint32_t* keys, uint32_t keyLimit) {
    if (!keys || keyLimit == 0) return;
    m_keyStarts.assign(size_t(keyLimit) + 1, 0);
    for (size_t run = 0; run < m_runs.size(); ++run) {
        const size_t first = m_runs[run].firstIndex / 6;
        const size_t end = (run + 1 < m_runs.size() ? m_runs[run + 1].firstIndex : m_indices.size()) / 6;
        if (end - first < 2) continue;
        std::fill(m_keyStarts.begin(), m_keyStarts.end(), 0);
        // Keys at or above the limit share the last bucket, so they cannot index past m_keyStarts.
        // The keys are numbered across the whole tile, not per run.
        for (size_t c = first; c < end; ++c) ++m_keyStarts[std::min(keys[c], keyLimit - 1) + 1];
        for (uint32_t k = 0; k < keyLimit; ++k) m_keyStarts[k + 1] += m_keyStarts[k];
        m_ordered.resize((end - first) * 6);
        for (size_t c = first; c < end; ++c) {
            const size_t to = size_t(m_keyStarts[std::min(keys[c], keyLimit - 1)]++) * 6;
            std::copy_n(m_indices.begin() + ptrdiff_t(c * 6), 6, m_ordered.begin() + ptrdiff_t(to));
        }
        // The cells return to the same index range, so every run's firstIndex still holds.
        std::copy(m_ordered.begin(), m_ordered.end(), m_indices.begin() + ptrdiff_t(first * 6));
    }
}

bool TerrainTile::GetRunOperation(int run, RenderOperation* op) const {
    if (!op || run < 0 || run >= RunCount()) return false;
    const SRun& r = m_runs[size_t(run)];
    const bool last = run + 1 == RunCount();
    const uint32_t endVertex = last ? uint32_t(m_arrays.VertexCount()) : m_runs[size_t(run) + 1].firstVertex;
    const uint32_t endIndex = last ? uint32_t(m_indices.size()) : m_runs[size_t(run) + 1].firstIndex;
    m_arrays.Fill(*op);
    // Indices count from the run's first vertex, so the array pointers move along with it:
    // firstVertex 100 advances positions and normals by 300 floats and coordinates by 200.
    const size_t first = r.firstVertex;
    op->vertexCount = endVertex - r.firstVertex;
    if (op->positions) op->positions += 3 * first;
    if (op->normals) op->normals += 3 * first;
    for (int s = 0; s < m_arrays.CoordinateSets(); ++s)
        if (op->texCoords[s]) op->texCoords[s] += 2 * first;
    // Done after the shift, so the third set also begins at the run's first vertex.
    if (m_arrays.CoordinateSets() == 2) op->texCoords[2] = op->texCoords[0];
    op->indexed = 1;
    op->indexCount = endIndex - r.firstIndex;
    // The driver only reads the indices; the record's field is not const.
    op->indices = const_cast<uint16_t*>(m_indices.data()) + r.firstIndex;
    return true;
}

std::string TerrainFileName(const char* path) {
    if (!path || !*path) return {};
    const char* last = path;
    for (const char* p = path; *p; ++p) {
        // A backslash that is the second byte of a double-byte character
        // belongs to its name.
        if (static_cast<unsigned char>(*p) >= 0x81 && p[1]) {
            ++p;
            continue;
        }
        if (*p == '/' || *p == '\\') last = p + 1;
    }
    return last;
}

}  // namespace VokD3D
