/*
 * Draws a CoreTerrain's height grid as one or two textured layers and answers queries about that
 * grid through a data adapter. Create prepares the materials, the per-cell marks and the two
 * tiles, and has to succeed before cells can be added. For each pass BeginCells empties the tiles,
 * AddCell collects the visible cells, and Render sends them to the driver in runs. Within a run,
 * neighbouring cells share vertices through the corner slots, and both layers use the same
 * numbering. The flag grid at the end is separate storage that the drawing does not read.
 */
#include "engine/terrain/render/ClayTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/terrain/render/GroundWalk.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The base layer draws opaque; the second is laid over it.
constexpr int32_t kBaseMaterial = 0;
constexpr int32_t kOverMaterial = 8;
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

// ---- the data adapter ------------------------------------------------------------

bool ClayDataAdapter::GetTerrainY(float x, float z, float& y) { return m_data->GetTerrainY(x, z, y); }
bool ClayDataAdapter::GetTerrainK(float x, float z, float& k) { return m_data->GetTerrainK(x, z, k); }
bool ClayDataAdapter::GetTerrainNormal(float x, float z, Vector3& n) { return m_data->GetTerrainNormal(x, z, n); }
// The third argument plays no part in the answer.
bool ClayDataAdapter::IsInTerrain(float x, float z, bool) { return m_data->IsInTerrain(x, z); }

// The result is a copy of the values at the time of the call, so a caller that keeps it does not
// see later changes to the data.
STerrainGrid ClayDataAdapter::GetGrid() const {
    STerrainGrid g;
    g.width = m_data->m_nWidth;
    g.height = m_data->m_nHeight;
    g.border = m_data->m_nBorder;
    g.cellX = m_data->m_fCellSizeX;
    g.cellY = m_data->m_fHeightScale;
    g.cellZ = m_data->m_fCellSizeZ;
    g.value = m_data->m_fVerticalUnit;
    g.originX = m_data->m_fOriginX;
    g.originZ = m_data->m_fOriginZ;
    return g;
}

bool ClayDataAdapter::HasEnvironment() const { return m_data->GetEnvironmentStateCount() > 0; }
int ClayDataAdapter::GetEnvironmentStateCount() const { return m_data->GetEnvironmentStateCount(); }
bool ClayDataAdapter::GetEnvironmentStateInfo(int i, SEnvironmentState* out) {
    return m_data->GetEnvironmentStateInfo(i, out);
}
// Environment states can be read through this adapter but not changed: the call stores nothing and
// reports failure.
bool ClayDataAdapter::SetEnvironmentStateInfo(int, SEnvironmentState*) { return false; }

// Takes the row before the column, both zero-based and inclusive of the far edge. Data without
// split flags counts as not split.
bool ClayDataAdapter::IsVertexSplit(int row, int column) const {
    const TerrainGridView g = m_data->View();
    if (!g.splitFlags || row < 0 || column < 0 || row > g.height || column > g.width) return false;
    return (g.splitFlags[m_data->Vertex(column, row)] & 0x40) != 0;
}

// Hands out the live height array rather than a copy. The pointer holds only as long as the data
// does not resize that array.
short* ClayDataAdapter::GetVertexGrads() { return m_data->m_heights.empty() ? nullptr : m_data->m_heights.data(); }

// Takes centred coordinates, column first. On a grid 64 wide, columns -32 to 32 map to indices 0
// to 64; outside that the call fails and leaves position alone.
bool ClayDataAdapter::GetVertexPosition(int column, int row, Vector3& position) const {
    const int w = m_data->m_nWidth, h = m_data->m_nHeight;
    const int c = column + (w >> 1), r = row + (h >> 1);
    if (!m_data->HasGrid() || c < 0 || r < 0 || c > w || r > h) return false;
    position = Vector3(column * m_data->m_fCellSizeX, m_data->m_heights[m_data->Vertex(c, r)] * m_data->m_fHeightScale,
                       row * m_data->m_fCellSizeZ);
    return true;
}

void ClayDataAdapter::GetHeightRange(float& low, float& high) const {
    low = m_data->m_fMinHeight;
    high = m_data->m_fMaxHeight;
}

// Shifts centred coordinates to zero-based ones and also swaps their order, since IsVertexSplit
// wants the row first. On a 64 by 64 grid, column -32 and row 0 become row 32 and column 0.
bool ClayDataAdapter::IsPickDiagonal(int column, int row) const {
    return IsVertexSplit(row + (m_data->m_nHeight >> 1), column + (m_data->m_nWidth >> 1));
}

TerrainGridView ClayDataAdapter::GetHeightGrid() const { return m_data->View(); }

// ---- the render object -----------------------------------------------------------

CClayTerrain::CClayTerrain(SceneManager* scene, CoreTerrain* data, const String& name, int spaceId)
    : m_scene(scene), m_data(data), m_adapter(data) {
    m_kind = RO_KIND_TERRAIN;
    SetName(name);
    SetSpaceId(spaceId);
    // The sizes and scales are copied once, so the data must already be loaded when this object is
    // built. The data pointer has to be valid, while the scene may be null.
    m_width = data->m_nWidth;
    m_height = data->m_nHeight;
    m_halfWidth = m_width >> 1;
    m_halfHeight = m_height >> 1;
    m_cellSize = data->m_fCellSizeX;
    m_heightScale = data->m_fHeightScale;
    if (Camera* camera = scene ? scene->GetCameraFromSpaceID(spaceId) : nullptr) {
        const float far = camera->GetZFar();
        // The upper bound keeps the cast to int in range. A far plane that fails the test leaves
        // the default view distance in place.
        if (std::isfinite(far) && far > 0.0f && far < float(std::numeric_limits<int>::max()))
            m_viewDistance = static_cast<int>(far);
    }
    // Each distance is four fifths of the one before: a view distance of 1000 gives 800 and then
    // 640.
    m_lodDistance[0] = static_cast<int>(m_viewDistance * 0.8);
    m_lodDistance[1] = static_cast<int>(m_lodDistance[0] * 0.8);
}

CClayTerrain::~CClayTerrain() {
    // The tiles point at this object's materials, and those point at the layer textures, so the
    // tiles go before the textures are unloaded.
    for (auto& tile : m_tiles) tile.reset();
    for (Resource*& texture : m_layerTextures) {
        if (!texture) continue;
        if (ResourceManager* resources = texture->GetManager()) resources->UnloadTexture(texture, true);
        texture = nullptr;
    }
    // Only this object's reference of the data.
    if (m_ownedData) return;
    if (ResourceManager* manager = m_data ? m_data->GetManager() : nullptr)
        manager->UnloadResource(RESPOOL_CLAY_TERRAIN, m_data, true);
}

// Takes ownership only of the very object being drawn. Any other data passed in is destroyed with
// the parameter when the call returns.
void CClayTerrain::OwnData(std::unique_ptr<CoreTerrain> data) {
    if (data.get() == m_data) m_ownedData = std::move(data);
}

// Can be called again on the same object: materials, marks and existing tiles are kept, and only
// what is still lacking gets built.
bool CClayTerrain::Create() {
    if (!m_data->HasGrid() || m_width < 1 || m_height < 1) {
        PLog(0)->Output(kSinks, LOG_3D, "clay terrain %s has no grid to draw", GetName().c_str());
        return false;
    }
    if (!PositiveFinite(m_cellSize) || !PositiveFinite(m_heightScale)) {
        PLog(0)->Output(kSinks, LOG_3D, "clay terrain %s: cell size %g and height scale %g must be positive and finite",
                        GetName().c_str(), double(m_cellSize), double(m_heightScale));
        return false;
    }
    SetupMaterials();
    // Marks are per cell and corner slots per vertex, so a 64 by 64 grid needs 4096 marks and 4225
    // slots.
    if (m_cellMarks.empty() || m_cornerSlots.empty()) {
        try {
            m_cellMarks.assign(size_t(m_width) * size_t(m_height), 0);
            m_cornerSlots.assign((size_t(m_width) + 1) * (size_t(m_height) + 1), SCornerSlot());
        } catch (const std::bad_alloc&) {
            // Both arrays are emptied, even if only the second allocation failed. AddCell then
            // refuses cells, and the next Create tries again.
            m_cellMarks.clear();
            m_cornerSlots.clear();
            return false;
        }
    }
    return CreateTiles(m_tileLimit > 0 ? m_tileLimit : kTileLimit);
}

bool CClayTerrain::CreateTiles(int limit) {
    // The limit is remembered even if allocation fails below, so a later Create asks for the same
    // size.
    m_tileLimit = limit;
    for (int i = 0; i < 2; ++i) {
        if (!m_tiles[i]) {
            m_tiles[i] = std::make_unique<TerrainTile>(this, 1, 1);
            // The tile keeps a pointer into this object's own array, so the materials have to stay
            // in place for as long as the tile lives.
            m_tiles[i]->SetMaterial(&m_materials[i]);
        }
        if (!m_tiles[i]->Allocate(limit)) {
            PLog(0)->Output(kSinks, LOG_3D, "clay terrain %s: no memory for tile %d", GetName().c_str(), i);
            return false;
        }
    }
    return true;
}

void CClayTerrain::SetupMaterials() {
    // Built whether or not the terrain is shown: the tiles point at them
    // and drawing may be switched on later.
    if (!m_materialsBuilt) {
        // The colours are worked out once, but the texture part further down is tried on each call
        // until both layers have one. Textures missed while the terrain was hidden can thus be
        // made by a later call.
        m_materialsBuilt = true;
        m_materials[0].type = kBaseMaterial;
        m_materials[1].type = kOverMaterial;
        SEnvironmentState state;
        // Only environment state 0 supplies the material colours. Without it both layers fall back
        // to plain white with no glow.
        const bool lit = m_data->GetEnvironmentStateCount() > 0 && m_data->GetEnvironmentStateInfo(0, &state);
        for (Material& m : m_materials) {
            if (!lit) {
                m.ambient = m.diffuse = m.specular = Color4{1, 1, 1, 1};
                m.emissive = Color4{0, 0, 0, 0};
                m.power = 1.0f;
                continue;
            }
            m.ambient = state.materialAmbient;
            m.diffuse = state.materialDiffuse;
            m.specular = state.materialSpecular;
            m.emissive = state.materialEmissive;
            m.power = state.materialShininess;
            if (m_scene) m.fillMode = m_scene->SceneSettings().wireframe;
        }
    }
    if (!m_scene || !m_scene->SceneSettings().terrainShown || !m_scene->GetDriver()) return;
    if (m_materials[0].textures[0] && m_materials[1].textures[0]) return;
    std::string base = TerrainFileName(m_data->GetName());
    // The search runs on a lowercase copy of equal length, so the position found fits the original
    // spelling: hill.CMP is cut to hill, and its layers are named hill.0 and hill.1.
    const size_t cmp = LowerCase(base).find(".cmp");
    if (cmp != std::string::npos) base.resize(cmp);
    for (int i = 0; i < 2; ++i)
        if (m_data->m_lists[i].Count() > 0 && !m_materials[i].textures[0]) ComposeLayer(i, base);
}

// Changes only the letters A to Z and leaves other bytes alone, so the result does not depend on
// the locale and keeps the length that SetupMaterials relies on.
std::string CClayTerrain::LowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Has the driver compose the list's textures into one file, then loads that file through the
// resource manager. Any failure returns with the layer's texture still null, so AddCell leaves out
// the second layer.
void CClayTerrain::ComposeLayer(int i, const std::string& base) {
    const CmpTextureList& list = m_data->m_lists[i];
    const std::string own = base + "." + std::to_string(i);
    const std::string output = std::string(m_scene->SceneSettings().texturePrefix.c_str()) + own;
    // The composed file lands in the texture folder under the terrain's own
    // name, never beside it or above it.
    if (base.empty() || !vokplat::IsConfinedRelative(own) || own.find_first_of("/\\") != std::string::npos ||
        output.size() >= size_t(kSlotBytes)) {
        PLog(0)->Output(kSinks, LOG_3D, "clay terrain %s: no layer texture named %s", GetName().c_str(), own.c_str());
        return;
    }
    // All names lie in one block of equal, zero-filled slots, which the driver call below reads as
    // an array of 512-byte strings; kSlotBytes has to match that.
    std::vector<char> slots(size_t(list.Count()) * kSlotBytes, 0);
    std::vector<int> pairs(size_t(list.Count()) * 2, 0);
    for (int k = 0; k < list.Count(); ++k) {
        const std::string& name = list.names[size_t(k)];
        // A name as long as the slot is refused too, because the byte after the text must stay
        // zero to end the string.
        if (name.size() >= size_t(kSlotBytes)) {
            PLog(0)->Output(kSinks, LOG_3D, "clay terrain %s: texture path of %zu bytes in list %d is too long",
                            GetName().c_str(), name.size(), i);
            return;
        }
        char* slot = &slots[size_t(k) * kSlotBytes];
        // An empty name still takes up its slot, so the names after it keep their index and stay
        // in step with their pairs.
        if (name.empty()) slot[0] = ' ';
        else std::memcpy(slot, name.data(), name.size());
        // The pair list may be shorter than the name list; names without a pair keep 0 and 0.
        if (size_t(k) < list.first.size()) {
            pairs[size_t(k) * 2] = list.first[size_t(k)].first;
            pairs[size_t(k) * 2 + 1] = list.first[size_t(k)].second;
        }
    }
    IMultiMediaDriver* driver = m_scene->GetDriver();
    void* handle = driver->CreateTextureFromFiles(nullptr, reinterpret_cast<const char(*)[512]>(slots.data()),
                                                  static_cast<unsigned>(list.Count()), static_cast<int>(list.values[0]),
                                                  static_cast<int>(list.values[1]), pairs.data(), m_data->m_nHeader[2],
                                                  m_data->m_nHeader[1], i, 0, 0, output.c_str());
    if (!handle || handle == CMultiMediaDriverBase::kFailedTexture) return;
    // The handle from composing is dropped at once. The texture used for drawing comes from the
    // resource manager instead, so the destructor can unload it there.
    driver->DeleteTexture(&handle);
    ResourceManager* resources = m_scene->GetResourceManager();
    Resource* texture = resources ? resources->LoadTexture(output.c_str(), 0) : nullptr;
    if (!texture) return;
    // This entry is the reference the destructor gives back; the material below only borrows the
    // texture and its handle.
    m_layerTextures[i] = texture;
    m_materials[i].textures[0] = static_cast<Texture*>(texture);
    m_materials[i].textureHandles[0] = texture->GetHandle();
}

void CClayTerrain::Render(RenderOperation* op) {
    if (!m_scene || !op || !m_scene->SceneSettings().terrainShown) return;
    IMultiMediaDriver* driver = m_scene->GetDriver();
    if (!driver) return;
    // Sorting waits until the first Render after BeginCells, when all cells are in, and is done
    // once however often Render is called for them.
    if (!m_cellsOrdered) {
        m_cellsOrdered = true;
        // Rounds up so that a partly filled block at the edge still counts: if kBlockShift were 3,
        // a width of 20 would give (20 + 7) >> 3 = 3 blocks. AddCell has to compute the same
        // number across.
        const uint32_t across = uint32_t(m_width + (1 << kBlockShift) - 1) >> kBlockShift;
        const uint32_t down = uint32_t(m_height + (1 << kBlockShift) - 1) >> kBlockShift;
        // The block list has one entry per added cell. A tile whose count differs, such as a
        // second layer that was off for some of them, cannot be matched to it and keeps its order.
        for (auto& tile : m_tiles)
            if (tile && size_t(tile->CellCount()) == m_cellBlocks.size())
                tile->OrderCells(m_cellBlocks.data(), across * down);
    }
    // All runs of the base layer go out before the second layer, which has to be drawn over it.
    for (int i = 0; i < 2; ++i) {
        TerrainTile* tile = m_tiles[i].get();
        if (!tile || tile->Arrays().VertexCount() == 0) continue;
        for (int run = 0; run < tile->RunCount(); ++run) {
            *op = RenderOperation();
            if (!tile->GetRunOperation(run, op) || op->indexCount == 0) continue;
            driver->SetMaterial(*tile->GetMaterial());
            driver->RenderPrimitive(*op);
        }
    }
}

bool CClayTerrain::GetFrustumCorners(Vector3 (&points)[6], bool& fourOnly) {
    return GroundFootprint(m_scene ? m_scene->GetCameraFromSpaceID(GetSpaceId()) : nullptr, points, fourOnly);
}

// On a grid 64 wide this gives -32 and 32. As vertices both ends exist, but the last cell starts
// at 31, and AddCell refuses 32.
void CClayTerrain::GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) {
    lowColumn = -m_halfWidth;
    lowRow = -m_halfHeight;
    highColumn = m_halfWidth;
    highRow = m_halfHeight;
}

// One cell size serves both axes here, as it does in EmitCell. Create checks that it is positive,
// so the division relies on Create having succeeded.
void CClayTerrain::WorldToGrid(float x, float z, int& column, int& row) {
    m_data->WorldToCell(x / m_cellSize, z / m_cellSize, column, row);
}

bool CClayTerrain::PickSegment(const Vector3& a, const Vector3& b, Vector3& hit) {
    if (!PickGridSegment(m_data->View(), a, b, hit)) return false;
    // The point may already be written when this test rejects it, so hit means something only if
    // the result is true.
    return m_data->IsInTerrain(hit.x, hit.z);
}

void CClayTerrain::BeginCells() {
    for (auto& tile : m_tiles)
        if (tile) tile->ClearCells();
    // The cell marks need clearing, but the corner slots do not: the next run gets a new number,
    // which makes every old slot stale.
    std::fill(m_cellMarks.begin(), m_cellMarks.end(), 0);
    m_runOpen = false;
    m_cellBlocks.clear();
    m_cellsOrdered = false;
}

// Opens a new batch of vertices numbered from zero. Raising m_run invalidates all corner slots
// without touching them, which saves a pass over the grid for each run.
void CClayTerrain::StartRun() {
    // Run numbers only ever name the current run; after a wrap every
    // corner is forgotten at once.
    if (++m_run == 0) {
        std::fill(m_cornerSlots.begin(), m_cornerSlots.end(), SCornerSlot());
        // Zero is skipped, so a run in progress never has that number.
        m_run = 1;
    }
    m_runVertices = 0;
    m_runOpen = true;
    for (int i = 0; i < 2; ++i)
        if (m_tiles[i]) m_tiles[i]->BeginRun();
}

// Returns 1 when the cell was added, 0 when it is off the grid or the buffers are absent, -1 when
// a tile is full and -2 when the cell was already added since BeginCells.
int CClayTerrain::AddCell(int x, int z, float* maxHeight, float) {
    if (x < -m_halfWidth || x >= m_halfWidth || z < -m_halfHeight || z >= m_halfHeight) return 0;
    const int cx = x + m_halfWidth, cz = z + m_halfHeight;
    if (m_cellMarks.empty() || cx + 1 > m_width || cz + 1 > m_height) return 0;
    // The second layer is drawn only with its composed texture.
    const bool second = m_materials[1].textures[0] != nullptr;
    // Both layers must have room before anything is marked or written. A cell refused here stays
    // unmarked, and the two tiles never differ by half a cell.
    for (int i = 0; i < (second ? 2 : 1); ++i)
        if (!m_tiles[i] || !m_tiles[i]->HasCellRoom()) return -1;
    if (m_cornerSlots.empty()) return 0;
    uint8_t& mark = m_cellMarks[size_t(cz) * size_t(m_width) + size_t(cx)];
    if (mark) return -2;
    mark = 1;
    // Both layers number their corners alike: a layer switched on or off
    // mid-frame starts a run of its own.
    if (!m_runOpen || second != m_runSecond || m_runVertices + 4 > TerrainTile::kRunVertices) {
        // The limit is tested with four more vertices because all four corners may be new.
        // Starting the run early keeps a cell from being split across two runs.
        StartRun();
        m_runSecond = second;
    }
    const size_t stride = size_t(m_width) + 1;
    const size_t corner[4] = {size_t(cx) + size_t(cz) * stride, size_t(cx) + 1 + size_t(cz) * stride,
                              size_t(cx) + 1 + size_t(cz + 1) * stride, size_t(cx) + size_t(cz + 1) * stride};
    uint16_t local[4];
    bool fresh[4];
    // A corner already used in this run keeps its number; others take the next one. The first cell
    // gets 0, 1, 2, 3, and its neighbour at x + 1 reuses two of them and gets 1, 4, 5, 2.
    for (int k = 0; k < 4; ++k) {
        SCornerSlot& slot = m_cornerSlots[corner[k]];
        fresh[k] = slot.run != m_run;
        if (fresh[k]) {
            slot.run = m_run;
            slot.local = static_cast<uint16_t>(m_runVertices++);
        }
        local[k] = slot.local;
    }
    for (int i = 0; i < (second ? 2 : 1); ++i) EmitCell(*m_tiles[i], cx, cz, maxHeight, local, fresh);
    const uint32_t across = uint32_t(m_width + (1 << kBlockShift) - 1) >> kBlockShift;
    // One entry per accepted cell, pushed in the order the tiles receive their cells, because
    // Render pairs the two lists by position.
    m_cellBlocks.push_back((uint32_t(cz) >> kBlockShift) * across + (uint32_t(cx) >> kBlockShift));
    return 1;
}

// Writes one cell into one tile: a vertex for each corner marked fresh, and six indices for its
// two triangles. AddCell passes the same local and fresh arrays for both layers, so their
// numbering agrees.
void CClayTerrain::EmitCell(TerrainTile& tile, int cx, int cz, float* maxHeight, const uint16_t (&local)[4],
                            const bool (&fresh)[4]) {
    TerrainTileArrays& a = tile.Arrays();
    const TerrainGridView g = m_data->View();
    const size_t stride = size_t(m_width) + 1;
    const int x = cx - m_halfWidth, z = cz - m_halfHeight;
    // Corners 0 P00, 1 P10, 2 P11, 3 P01.
    const int cc[4] = {cx, cx + 1, cx + 1, cx}, cr[4] = {cz, cz, cz + 1, cz + 1};
    float py[4];
    for (int k = 0; k < 4; ++k) py[k] = g.heights[size_t(cc[k]) + size_t(cr[k]) * stride] * m_heightScale;
    // The value is only ever raised, so the caller sets a starting height and can pass the same
    // variable for many cells.
    if (maxHeight) *maxHeight = std::max({*maxHeight, py[0], py[1], py[2], py[3]});
    const float px[4] = {x * m_cellSize, (x + 1) * m_cellSize, (x + 1) * m_cellSize, x * m_cellSize};
    const float pz[4] = {z * m_cellSize, z * m_cellSize, (z + 1) * m_cellSize, (z + 1) * m_cellSize};
    // The flag is read from the vertex at the cell's low corner, so each cell has its own choice
    // of diagonal.
    const bool split = g.splitFlags && (g.splitFlags[size_t(cx) + size_t(cz) * stride] & 0x40);
    // Along (col, row)-(col+1, row+1), or the other diagonal when split; the
    // same turn as the editable terrain's triangles.
    static constexpr int kFirst[2][3] = {{0, 3, 2}, {0, 2, 1}};
    static constexpr int kSplit[2][3] = {{0, 3, 1}, {1, 3, 2}};
    const auto& triangles = split ? kSplit : kFirst;
    // Each corner's normal and coordinates once, for the six vertices that
    // share the four corners. Data whose normals were never built draws
    // facing up.
    static constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};
    const bool normalsOk = m_data->m_normals.size() >= 3 * m_data->VertexCount();
    const float* cn[4];
    float cu[4], cv[4];
    for (int k = 0; k < 4; ++k) {
        cn[k] = normalsOk ? &m_data->m_normals[3 * m_data->Vertex(cc[k], cr[k])] : kUp;
        // The coordinates stretch one texture over the whole grid: column 16 of 64 gives 0.25.
        cu[k] = static_cast<float>(cc[k]) / static_cast<float>(m_width);
        cv[k] = static_cast<float>(cr[k]) / static_cast<float>(m_height);
    }
    // Corners new to the run are written in corner order, which is the
    // order their run numbers were given in.
    size_t v = static_cast<size_t>(a.VertexCount());
    float* uv = a.TexCoords(0);
    int written = 0;
    for (int k = 0; k < 4; ++k) {
        // Shared corners were already written by an earlier cell of the same run, so only their
        // numbers are used below.
        if (!fresh[k]) continue;
        float* p = a.Positions() + v * 3;
        float* nn = a.Normals() + v * 3;
        p[0] = px[k], p[1] = py[k], p[2] = pz[k];
        nn[0] = cn[k][0], nn[1] = cn[k][1], nn[2] = cn[k][2];
        if (uv) uv[v * 2] = cu[k], uv[v * 2 + 1] = cv[k];
        ++v, ++written;
    }
    // The vertex count grows only after the writes, and by the new corners alone, so a cell
    // sharing two corners adds two.
    a.Grow(written);
    // The triangle tables name corners 0 to 3, and local turns those into run numbers. With
    // numbers 1, 4, 5, 2 and no split, the indices are 1, 2, 5 and 1, 5, 4.
    uint16_t indices[6];
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) indices[t * 3 + k] = local[triangles[t][k]];
    tile.AddCell(indices);
}

// ---- the flag grid ------------------------------------------------------------------

bool CClayTerrain::AllocateFlags(int n) {
    // The side has to be even so that the grid reaches equally far on both sides of zero. It
    // counts steps, so each line holds n + 1 flags.
    if (n < 2 || n % 2 || n > CoreTerrain::kMaxSide * 2) return false;
    m_flagSide = n;
    // Fresh flags read 0xFF until InitFlags sets them to 0, so the two states can be told apart.
    m_flags.assign(size_t(n + 1) * size_t(n + 1), 0xFF);
    return true;
}

// Coordinates are centred and inclusive at both ends; others are ignored. With a side of 4, (-2,
// -2) is entry 0, (1, 0) is 5 * 2 + 3 = 13 and (2, 2) is the last, 24.
void CClayTerrain::SetFlag(int i, int j, unsigned char value) {
    const int n = m_flagSide, h = n / 2;
    if (m_flags.empty() || i < -h || i > h || j < -h || j > h) return;
    m_flags[size_t(n + 1) * size_t(j + h) + size_t(h + i)] = value;
}

bool CClayTerrain::InitFlags() {
    // AllocateFlags has to come first. Without its array the user gets a message box and the call
    // fails.
    if (m_flags.empty()) {
        OS_MessageBoxCaption("提示", "创建地形标志数组内存不足");
        return false;
    }
    const int h = m_flagSide / 2;
    for (int j = -h; j <= h; ++j)
        for (int i = -h; i <= h; ++i) SetFlag(i, j, 0);
    return true;
}

}  // namespace VokD3D
