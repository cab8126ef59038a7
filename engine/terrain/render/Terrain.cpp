/*
 * Keeps the grid size, tiles and cell marks that the renderers of editable terrain build on. The
 * constructor copies the sizes and takes its distances from the camera; Create reads the sizes
 * again after SetupTextures, checks them and allocates marks and tiles. In each frame BeginCells
 * empties both, and MarkCell then lets a cell through once. Picking and the view's footprint are
 * handed to the shared grid functions.
 */
#include "engine/terrain/render/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/GroundWalk.h"

namespace VokD3D {

namespace {
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

Terrain::Terrain(SceneManager* scene, CTerrainData* data, const String& name, int spaceId)
    : m_scene(scene), m_data(data), m_adapter(data) {
    m_kind = RO_KIND_TERRAIN;
    SetName(name);
    SetSpaceId(spaceId);
    m_width = data->m_nWidth;
    m_height = data->m_nHeight;
    m_halfWidth = m_width >> 1;
    m_halfHeight = m_height >> 1;
    m_unit = data->m_fCellSizeX;
    m_heightScale = data->m_fHeightScale;
    // A far plane of 1000 gives a view distance of 1000 and detail distances of 800 and 640.
    // Without a camera, or with a far plane that does not fit an int, the default of 500 stays.
    if (Camera* camera = scene ? scene->GetCameraFromSpaceID(spaceId) : nullptr) {
        const float far = camera->GetZFar();
        if (std::isfinite(far) && far > 0.0f && far < float(std::numeric_limits<int>::max()))
            m_viewDistance = static_cast<int>(far);
    }
    m_lodDistance[0] = static_cast<int>(m_viewDistance * 0.8);
    m_lodDistance[1] = static_cast<int>(m_lodDistance[0] * 0.8);
    m_farPlane = static_cast<float>(m_viewDistance);
}

Terrain::~Terrain() {
    // The tiles were given addresses of materials inside the data, so they go before the data
    // does.
    for (auto& tile : m_tiles) tile.reset();
    // Only this object's reference: another terrain slot may still draw
    // other data of the pool, or this same data.
    if (m_ownedData) return;
    if (ResourceManager* manager = m_data ? m_data->GetManager() : nullptr)
        manager->UnloadResource(RESPOOL_TERRAIN, m_data, true);
}

void Terrain::OwnData(std::unique_ptr<CTerrainData> data) {
    // Only the data already in use is taken over; any other is deleted with the parameter.
    if (data.get() == m_data) m_ownedData = std::move(data);
}

bool Terrain::Create() {
    SetupTextures();
    // The data may have been made editable by SetupTextures.
    m_width = m_data->m_nWidth;
    m_height = m_data->m_nHeight;
    m_halfWidth = m_width >> 1;
    m_halfHeight = m_height >> 1;
    m_unit = m_data->m_fCellSizeX;
    m_heightScale = m_data->m_fHeightScale;
    if (!m_data->HasGrid() || m_width < 1 || m_height < 1) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "terrain %s has no grid to draw", GetName().c_str());
        return false;
    }
    if (!PositiveFinite(m_unit) || !PositiveFinite(m_heightScale)) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D,
                        "terrain %s: cell size %g and height scale %g must be positive and finite", GetName().c_str(),
                        double(m_unit), double(m_heightScale));
        return false;
    }
    // One byte for each cell; the sides are widened before multiplying, as their product may not
    // fit an int.
    if (m_cellMarks.empty()) {
        try {
            m_cellMarks.assign(size_t(m_width) * size_t(m_height), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return CreateTiles(m_tileLimit > 0 ? m_tileLimit : kTileLimit);
}

bool Terrain::CreateTiles(int limit) {
    m_tileLimit = limit;
    if (m_tiles[0]) return m_tiles[0]->Allocate(limit) && m_tiles[1]->Allocate(limit);
    for (int i = 0; i < 2; ++i) {
        m_tiles[i] = std::make_unique<CTerrainTile>(1);
        if (!m_tiles[i]->Allocate(limit)) return false;
        m_tiles[i]->SetMaterial(&m_data->m_materials[i]);
    }
    return true;
}

void Terrain::UpdateFog(float end) {
    // The view distance is the floor: with 500, an end of 800 gives 800 and a later 300 gives 500
    // again.
    m_farPlane = std::max(static_cast<float>(m_viewDistance), end);
    if (Camera* camera = m_scene ? m_scene->GetCameraFromSpaceID(GetSpaceId()) : nullptr) camera->SetZFar(m_farPlane);
}

void Terrain::WorldToGrid(float x, float z, int& column, int& row) {
    m_data->WorldToCell(x / m_unit, z / m_unit, column, row);
}

void Terrain::GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) {
    lowColumn = -m_halfWidth;
    lowRow = -m_halfHeight;
    highColumn = m_halfWidth;
    highRow = m_halfHeight;
}

bool Terrain::GetFrustumCorners(Vector3 (&points)[6], bool& fourOnly) {
    return GroundFootprint(m_scene ? m_scene->GetCameraFromSpaceID(GetSpaceId()) : nullptr, points, fourOnly);
}

bool Terrain::PickSegment(const Vector3& a, const Vector3& b, Vector3& hit) {
    // The editable terrain always cuts along the first diagonal.
    TerrainGridView g = m_data->View();
    g.splitFlags = nullptr;
    if (!PickGridSegment(g, a, b, hit)) return false;
    // A false answer here comes after hit has already been written.
    return m_data->IsInTerrain(hit.x, hit.z, false);
}

void Terrain::BeginCells() {
    for (auto& tile : m_tiles)
        if (tile) tile->Arrays().Clear();
    // Without this the marks of the last frame would turn its cells away.
    std::fill(m_cellMarks.begin(), m_cellMarks.end(), 0);
}

// Returns true the first time a cell comes in a frame and false after that. The indices count from
// the grid's corner and are not checked: in a grid 100 wide, cell (3, 2) is byte 203.
bool Terrain::MarkCell(int cx, int cz) {
    uint8_t& mark = m_cellMarks[size_t(cz) * size_t(m_width) + size_t(cx)];
    if (mark) return false;
    mark = 1;
    return true;
}

}  // namespace VokD3D
