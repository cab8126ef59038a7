// The editable terrain's material operations, overlays and brush editing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"

namespace VokD3D {

namespace {
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr int32_t kOutlineMaterial = 9;
// Brush origins and sizes beyond this lie far outside any grid; keeping
// them here keeps the index arithmetic in range.
constexpr int kFarCell = 1 << 20;

// Sums are formed in 64 bits and narrowed only here, so a raise past the top sticks at 32767
// instead of wrapping to a deep negative: 32760 + 20 gives 32767.
int16_t Saturate(long long v) {
    return static_cast<int16_t>(
        std::clamp<long long>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Whole height steps of a world amount, truncated toward zero; false when
// the amount or the scale cannot give any.
bool StepsOf(float amount, float scale, long long& steps) {
    // steps is left unwritten on this path, so callers have to test the result before using it.
    if (!std::isfinite(amount) || !std::isfinite(scale) || scale == 0.0f) return false;
    // An amount of -0.5 at a scale of 0.2 is -2.5 steps and becomes -2. An amount smaller than one
    // step gives 0, which still counts as success.
    const double d = std::trunc(double(amount) / double(scale));
    if (!std::isfinite(d)) return false;
    // A million steps is far more than the whole int16 span, so the clamp never changes a
    // saturated height. It only keeps the cast to an integer in range.
    steps = static_cast<long long>(std::clamp(d, -1e6, 1e6));
    return true;
}

// Names too long for the field are cut to fit and still end in a zero byte. The source arrives as
// a std::string, so a caller passing a raw pointer into the same table has its text copied before
// the field is overwritten.
void CopyName(char (&to)[CTerrainData::kNameSize], const std::string& from) {
    std::snprintf(to, sizeof to, "%s", from.c_str());
}
}  // namespace

// ---- materials -----------------------------------------------------------------------

void CTerrain::UnloadMaterial(int index) {
    // Each material has two loaded resources and three texture places that may point at them.
    // Places that refer to a resource are nulled before it is given back, so the material never
    // keeps a pointer to a released texture.
    Material& m = m_data->m_materials[index];
    for (int s = 0; s < 2; ++s) {
        if (!m_loaded[index][s]) continue;
        for (int k = 0; k < 3; ++k)
            if (m.textures[k] == m_loaded[index][s]) m.textures[k] = nullptr, m.textureHandles[k] = nullptr;
        GiveBack(m_loaded[index][s]);
    }
}

// Tile i draws with material i, and the tile holds only a pointer. Run this after a tile is
// created or dropped; indices without a tile are skipped.
void CTerrain::RepointTiles() {
    for (int i = 0; i < kMaxTiles; ++i)
        if (m_tiles[i]) m_tiles[i]->SetMaterial(&m_data->m_materials[i]);
}

// Appends one material and its tile at the next free index. Cells are not touched, so the new
// material shows only once a brush writes its index into them.
void CTerrain::AddMaterials(const char* textureName) {
    if (!m_scene || !m_scene->GetDriver() || !textureName) return;
    const int a = m_data->m_nMaterialCount;
    if (a >= kMaxTiles) {
        PLog(0)->Output(kSinks, LOG_3D, "terrain %s holds %d materials already: %s is not added", GetName().c_str(), a,
                        textureName);
        return;
    }
    // The tile is allocated before the name table or the count changes, so running out of memory
    // leaves the terrain as it was.
    auto tile = std::make_unique<CTerrainTile>(2);
    if (!tile->Allocate(m_tileLimit > 0 ? m_tileLimit : kTileLimit)) {
        PLog(0)->Output(kSinks, LOG_3D, "terrain %s: no memory for the tile of material %d", GetName().c_str(), a);
        return;
    }
    CopyName(m_data->m_szTextureNames[a], textureName);
    m_data->m_nMaterialCount = static_cast<uint16_t>(a + 1);
    Material& m = m_data->m_materials[a];
    // The record is reset before SetMaterialTexture runs, as a later reset would wipe the texture
    // places. The colours that follow touch other fields and may come after.
    m = Material();
    SetMaterialTexture(a, m_data->m_szTextureNames[a]);
    m.ambient = Color4{0.5f, 0.5f, 0.5f, 1.0f};
    m.diffuse = Color4{1, 1, 1, 1};
    m.specular = m.emissive = Color4{0, 0, 0, 0};
    m.power = 1.0f;
    m.fillMode = m_scene->SceneSettings().wireframe;
    m_data->m_fTextureScales[a] = 4.0f;
    m_tiles[a] = std::move(tile);
    RepointTiles();
}

// Removes a material by sliding the later ones down one index, then renumbers the cells to match.
// With 4 materials and index 2, record 3 moves to 2, cells using 3 now say 2, cells using 2 fall
// to 1, and the count becomes 3.
void CTerrain::DelMaterials(int index) {
    const int count = std::min<int>(m_data->m_nMaterialCount, kMaxTiles);
    // Material 0 cannot be deleted, because its cells would have no lower material to fall back
    // to.
    if (index <= 0 || index >= count) return;
    UnloadMaterial(index);
    for (int i = index; i + 1 < count; ++i) {
        std::memcpy(m_data->m_szTextureNames[i], m_data->m_szTextureNames[i + 1], CTerrainData::kNameSize);
        m_data->m_materials[i] = m_data->m_materials[i + 1];
        m_data->m_fTextureScales[i] = m_data->m_fTextureScales[i + 1];
        // The loaded references travel with their record, so a later UnloadMaterial still finds
        // the textures that the moved material points at.
        m_loaded[i][0] = m_loaded[i + 1][0], m_loaded[i][1] = m_loaded[i + 1][1];
    }
    const int last = count - 1;
    // After the slide the last index duplicates the one before it. Clearing its references here
    // keeps one texture from being given back twice.
    m_loaded[last][0] = m_loaded[last][1] = nullptr;
    m_data->m_materials[last] = Material();
    m_data->m_szTextureNames[last][0] = '\0';
    m_tiles[last].reset();
    RepointTiles();
    const size_t cells = m_data->CellCount();
    CTerrainData& d = *m_data;
    // Both inset layers are indexed by the same cell number as the material layer, so they are
    // written only when they cover every cell.
    const bool insets = d.m_tileTextures.size() >= cells && d.m_tileScales.size() >= cells;
    for (size_t c = 0; c < std::min(cells, d.m_cellMaterials.size()); ++c) {
        uint8_t& b = d.m_cellMaterials[c];
        const int material = b & 15;
        if (material < index) continue;
        // The former cells of index take the material below without its
        // insets; cells above only move down an index and keep theirs.
        if (material == index && insets) d.m_tileTextures[c] = 0, d.m_tileScales[c] = 0;
        // The low four bits hold the material and are at least 1 here, since index is at least 1.
        // Subtracting one therefore never borrows from the high four bits, which stay as they
        // were.
        b = static_cast<uint8_t>(b - 1);
    }
    d.m_nMaterialCount = static_cast<uint16_t>(count - 1);
}

// Retextures whichever material m_currentMaterial selects, not index 0 in particular. The cells
// keep their index, so all ground using it changes its look at once.
void CTerrain::ChangeBaseMaterials(const char* textureName) {
    const int i = m_currentMaterial;
    if (i < 0 || i >= std::min<int>(m_data->m_nMaterialCount, kMaxTiles) || !textureName) return;
    // The name is copied first because the caller's pointer may depend on something that
    // UnloadMaterial releases.
    const std::string name = textureName;
    UnloadMaterial(i);
    CopyName(m_data->m_szTextureNames[i], name);
    SetMaterialTexture(i, m_data->m_szTextureNames[i]);
}

// Exchanges two materials in the layer order: a takes the second name, b takes the first, and the
// cells trade indices. If the names passed are those of a and b, the ground keeps its textures
// while their order is reversed. Index 0 takes no part.
void CTerrain::SetTexGradation(const char* first, const char* second, int a, int b) {
    const int count = std::min<int>(m_data->m_nMaterialCount, kMaxTiles);
    if (a <= 0 || a >= count || b <= 0 || b >= count || !first || !second) return;
    // The names may be the materials' own.
    const std::string firstName = first, secondName = second;
    CopyName(m_data->m_szTextureNames[a], secondName);
    CopyName(m_data->m_szTextureNames[b], firstName);
    SetMaterialTexture(a, m_data->m_szTextureNames[a]);
    SetMaterialTexture(b, m_data->m_szTextureNames[b]);
    // With equal indices there is nothing to trade between cells; the one material ends up with
    // the first name, which was copied last.
    if (a == b) return;
    // One pass: a cell that became b is not turned back into a.
    for (uint8_t& cell : m_data->m_cellMaterials) {
        // Only the low four bits are exchanged. With a = 1 and b = 2, a cell of 0x31 becomes 0x32
        // and one of 0x32 becomes 0x31.
        const int material = cell & 15;
        if (material == a) cell = static_cast<uint8_t>((cell & 0xF0) | b);
        else if (material == b) cell = static_cast<uint8_t>((cell & 0xF0) | a);
    }
}

void CTerrain::ChangeWireframe() {
    if (!m_scene) return;
    // The whole array is updated, including records beyond the material count. AddMaterials reads
    // the setting again for the record it resets.
    for (Material& m : m_data->m_materials) m.fillMode = m_scene->SceneSettings().wireframe;
}

// ---- overlays -------------------------------------------------------------------------

float CTerrain::ClampedHeight(int column, int row) const {
    // Vertices run from 0 to m_width inclusive, one more than there are cells, so the upper limit
    // is the size itself and not the size less one.
    column = std::clamp(column, 0, m_width);
    row = std::clamp(row, 0, m_height);
    return m_data->WorldHeight(column, row);
}

void CTerrain::RenderBrushOutline() {
    IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr;
    if (!driver || m_brush.width < 1 || m_brush.height < 1 || !HeightsUsable()) return;
    // Brush positions count from the middle of the grid and may be negative. Adding the half size
    // gives array indices: with m_halfWidth 32, a brush x of -4 is column 28.
    const int bx = std::clamp(m_brush.x, -kFarCell, kFarCell), bz = std::clamp(m_brush.z, -kFarCell, kFarCell);
    const int bw = std::min(m_brush.width, kFarCell), bh = std::min(m_brush.height, kFarCell);
    const int cx = m_halfWidth + bx, cz = m_halfHeight + bz;
    // Corners past the grid take the height of the nearest grid vertex.
    const float h00 = ClampedHeight(cx, cz) + 0.01f, h01 = ClampedHeight(cx, cz + bh) + 0.01f,
                h10 = ClampedHeight(cx + bw, cz) + 0.01f, h11 = ClampedHeight(cx + bw, cz + bh) + 0.01f;
    const float x0 = bx * m_unit, z0 = bz * m_unit, x1 = x0 + bw * m_unit, z1 = z0 + bh * m_unit;
    // Eight points form four separate edges, so each corner appears twice. Only the corners sample
    // the ground; across a hill or a dip an edge runs straight between them.
    const float points[24] = {x0, h00, z0, x0, h01, z1, x0, h01, z1, x1, h11, z1,
                              x1, h11, z1, x1, h10, z0, x1, h10, z0, x0, h00, z0};
    // The operation stores a pointer to its positions, so the points go into a member that
    // outlives this call rather than staying in the local array.
    std::copy(points, points + 24, m_outline);
    m_outlineOp = RenderOperation();
    m_outlineOp.primitiveType = RENDER_LINE_LIST;
    m_outlineOp.vertexFormat = 1;
    m_outlineOp.vertexCount = 8;
    m_outlineOp.positions = m_outline;
    // The driver draws an unindexed record as triangles: the lines go in
    // as an index list.
    static uint16_t kLineIndices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    m_outlineOp.indices = kLineIndices;
    m_outlineOp.indexCount = 8;
    m_outlineOp.indexed = 1;
    Material lines;
    lines.type = kOutlineMaterial;
    driver->SetMaterial(lines);
    driver->RenderPrimitive(m_outlineOp);
}

void CTerrain::RenderSelection() {
    IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr;
    if (!driver || m_selection.size() != m_data->VertexCount() || m_cellMarks.empty() || !HeightsUsable()) return;
    TerrainTileArrays& a = m_selectionTile.Arrays();
    // The triangles are rebuilt from the selection on every call, so there is no cached geometry
    // to invalidate when heights or marks change.
    a.Clear();
    auto selected = [&](int c, int r) { return m_selection[m_data->Vertex(c, r)] != 0; };
    // The orientation is saved because m_cell is reset for each cell, and EmitCellTriangles works
    // from the fields in m_cell.
    const int orientation = m_cell.orientation;
    for (int j = 0; j < m_height; ++j)
        for (int i = 0; i < m_width; ++i) {
            // Both possible triangles contain vertex (i, j), so a cell without it cannot
            // contribute. Cells not marked in m_cellMarks are left out too.
            if (!m_cellMarks[size_t(j) * size_t(m_width) + size_t(i)] || !selected(i, j)) continue;
            // Each bit stands for one half of the cell, set when all three of its corners are
            // selected. With (i, j), (i, j + 1) and (i + 1, j + 1) selected but not (i + 1, j),
            // only 0x01 is set and one triangle is drawn.
            int flags = 0;
            if (selected(i, j + 1) && selected(i + 1, j + 1)) flags |= 0x01;
            if (selected(i + 1, j + 1) && selected(i + 1, j)) flags |= 0x10;
            if (!flags || !a.HasRoom()) continue;
            m_cell = SCellFields();
            m_cell.orientation = orientation;
            m_cell.h00 = m_data->WorldHeight(i, j);
            m_cell.h01 = m_data->WorldHeight(i, j + 1);
            m_cell.h10 = m_data->WorldHeight(i + 1, j);
            m_cell.h11 = m_data->WorldHeight(i + 1, j + 1);
            EmitCellTriangles(m_selectionTile, i - m_halfWidth, j - m_halfHeight, flags, 1);
        }
    if (a.VertexCount() == 0) return;
    RenderOperation op;
    m_selectionTile.GetRenderOperation(&op);
    driver->SetMaterial(m_selectionMaterial);
    driver->RenderPrimitive(op);
}

// ---- brush editing ---------------------------------------------------------------------

bool CTerrain::HeightsUsable() const {
    // The editing methods index the height array without further checks, so they rely on this test
    // that it holds exactly one value per grid vertex.
    return m_data->HasGrid() && m_data->m_heights.size() == m_data->VertexCount() && m_width > 0 && m_height > 0;
}

// Heights as they stood at the newest undo snapshot. Tools that compute from this base can run
// repeatedly during a stroke without adding up: from a base of 100, a change of 5 and then one of
// 8 gives 105 and then 108.
const int16_t* CTerrain::StrokeBase() const {
    const int count = m_data->GetUndoCount();
    const STerrainUndo* last = count > 0 ? m_data->GetUndoSlot(count - 1) : nullptr;
    // A snapshot of another grid (or none) says nothing about this one.
    if (last && last->heights.size() == m_data->m_heights.size()) return last->heights.data();
    return m_data->m_heights.data();
}

// Calls f for each brush vertex inside the grid. A brush of w cells touches w + 1 vertices, hence
// the inclusive loops. With m_halfWidth 32, a brush at -34 and 4 wide starts at column -2 and
// visits columns 0, 1 and 2.
template <class F>
void CTerrain::ForBrushVertices(F&& f) const {
    const long long c0 = static_cast<long long>(m_halfWidth) + std::clamp(m_brush.x, -kFarCell, kFarCell);
    const long long r0 = static_cast<long long>(m_halfHeight) + std::clamp(m_brush.z, -kFarCell, kFarCell);
    const long long w = std::min(m_brush.width, kFarCell), h = std::min(m_brush.height, kFarCell);
    const long long cFrom = std::max(c0, 0LL), cTo = std::min<long long>(c0 + w, m_width);
    const long long rFrom = std::max(r0, 0LL), rTo = std::min<long long>(r0 + h, m_height);
    // A size of zero is allowed and still covers one line of vertices; only negative sizes are
    // turned away.
    if (m_brush.width < 0 || m_brush.height < 0) return;
    for (long long r = rFrom; r <= rTo; ++r)
        for (long long c = cFrom; c <= cTo; ++c) f(static_cast<int>(c), static_cast<int>(r));
}

// Calls f with the index of each brush cell inside the grid. Here w means w cells, so the end is
// c0 + w - 1, and a size of zero visits nothing. With m_halfWidth 32, a brush at 0 and 2 wide
// covers layer columns 33 and 34.
template <class F>
void CTerrain::ForBrushCells(F&& f) const {
    // Cells of the bordered layers; the border itself is never written.
    const long long c0 = static_cast<long long>(m_halfWidth) + std::clamp(m_brush.x, -kFarCell, kFarCell) + 1;
    const long long r0 = static_cast<long long>(m_halfHeight) + std::clamp(m_brush.z, -kFarCell, kFarCell) + 1;
    const long long w = std::min(m_brush.width, kFarCell), h = std::min(m_brush.height, kFarCell);
    const long long cFrom = std::max(c0, 1LL), cTo = std::min<long long>(c0 + w - 1, m_width);
    const long long rFrom = std::max(r0, 1LL), rTo = std::min<long long>(r0 + h - 1, m_height);
    // Callers write to any of the three cell layers without checking, so every one of them has to
    // cover the grid before f runs.
    const size_t cells = m_data->CellCount();
    if (m_data->m_cellMaterials.size() < cells || m_data->m_tileTextures.size() < cells ||
        m_data->m_tileScales.size() < cells)
        return;
    // Columns outer, rows inner.
    for (long long c = cFrom; c <= cTo; ++c)
        for (long long r = rFrom; r <= rTo; ++r) f(m_data->Cell(static_cast<int>(c), static_cast<int>(r)));
}

// UpdateHeightRange gets centred brush coordinates here, unlike the zero-based indices used on the
// height array. Call it after the heights are written.
void CTerrain::RefreshBrushRange() {
    const int bx = std::clamp(m_brush.x, -kFarCell, kFarCell), bz = std::clamp(m_brush.z, -kFarCell, kFarCell);
    // Every edited vertex, the far row and column included.
    m_data->UpdateHeightRange(bx, bz, std::min(m_brush.width, kFarCell) + 1, std::min(m_brush.height, kFarCell) + 1);
}

void CTerrain::UpDown(float amount) {
    long long d = 0;
    if (!HeightsUsable() || !StepsOf(amount, m_heightScale, d)) return;
    // Without a matching snapshot the base is the live array, and repeated calls do add up. Each
    // vertex reads only its own value, so no copy is needed.
    const int16_t* base = StrokeBase();
    int16_t* heights = m_data->m_heights.data();
    ForBrushVertices([&](int c, int r) {
        const size_t v = m_data->Vertex(c, r);
        heights[v] = Saturate(base[v] + d);
    });
    RefreshBrushRange();
}

// Replaces each brush vertex by the mean of its four direct neighbours, leaving out its own
// height, then takes off lowering in stored height steps rather than world units.
void CTerrain::Smooth(int lowering) {
    if (!HeightsUsable()) return;
    // The new heights come from the snapshot (or, without one, from the
    // heights before this pass): read a copy when they are the same array.
    const int16_t* base = StrokeBase();
    std::vector<int16_t> copy;
    if (base == m_data->m_heights.data()) {
        copy = m_data->m_heights;
        base = copy.data();
    }
    int16_t* heights = m_data->m_heights.data();
    ForBrushVertices([&](int c, int r) {
        // The outermost ring of vertices lacks a neighbour on at least one side, so it keeps its
        // height.
        if (c < 1 || c > m_width - 1 || r < 1 || r > m_height - 1) return;
        const long long sum = static_cast<long long>(base[m_data->Vertex(c, r + 1)]) + base[m_data->Vertex(c, r - 1)] +
                              base[m_data->Vertex(c - 1, r)] + base[m_data->Vertex(c + 1, r)];
        // Division truncates toward zero: neighbours 10, 11, 12 and 14 sum to 47 and give 11, and
        // a lowering of 1 makes it 10.
        heights[m_data->Vertex(c, r)] = Saturate(sum / 4 - lowering);
    });
    RefreshBrushRange();
}

void CTerrain::Zero() {
    if (!HeightsUsable()) return;
    ForBrushVertices([&](int c, int r) { m_data->m_heights[m_data->Vertex(c, r)] = 0; });
    RefreshBrushRange();
}

void CTerrain::Random(float amplitude) {
    if (!HeightsUsable() || !std::isfinite(amplitude)) return;
    // The amplitude is cut to a whole number of stored steps, with no division by m_heightScale.
    // The clamp keeps the cast to int in range.
    const int amount = static_cast<int>(std::clamp(amplitude, -1e6f, 1e6f));
    const int bx = std::clamp(m_brush.x, -kFarCell, kFarCell), bz = std::clamp(m_brush.z, -kFarCell, kFarCell);
    // RandomHills is given zero-based grid indices, while the refresh that follows works from the
    // centred brush position.
    m_data->RandomHills(m_halfWidth + bx, m_halfHeight + bz, std::min(m_brush.width, kFarCell),
                        std::min(m_brush.height, kFarCell), amount, 4, 4);
    RefreshBrushRange();
}

// Moves the selected vertices by amount, or sets them all to it when add is false. The amount is
// in stored height steps, and only a selection value of exactly 1 counts here.
void CTerrain::ReachUpDown(float amount, bool add) {
    if (!HeightsUsable() || m_selection.size() != m_data->m_heights.size() || !std::isfinite(amount)) return;
    // The fraction is dropped after the addition, not before: 2.7 added to 10 gives 12, while
    // added to -10 it gives -7.
    const double steps = std::clamp(double(amount), -1e6, 1e6);
    for (size_t v = 0; v < m_selection.size(); ++v)
        if (m_selection[v] == 1)
            m_data->m_heights[v] =
                Saturate(static_cast<long long>(std::trunc(add ? m_data->m_heights[v] + steps : steps)));
}

void CTerrain::VertexSel(unsigned char value) {
    if (!HeightsUsable()) return;
    // A selection sized for another grid is meaningless here, so it is replaced by an empty one
    // before the brush writes into it.
    if (m_selection.size() != m_data->VertexCount()) m_selection.assign(m_data->VertexCount(), 0);
    // The four corners of each brush cell: the brush's vertices.
    if (m_brush.width < 1 || m_brush.height < 1) return;
    ForBrushVertices([&](int c, int r) { m_selection[m_data->Vertex(c, r)] = value; });
}

// Fills the selection with the given value, so 0 deselects and 1 selects everything. An array that
// was never sized stays empty.
void CTerrain::VertexSelClear(unsigned char value) { std::fill(m_selection.begin(), m_selection.end(), value); }

void CTerrain::InvVertexSel() {
    if (!HeightsUsable()) return;
    // Having no usable selection counts as nothing selected, whose inverse is every vertex.
    if (m_selection.size() != m_data->VertexCount()) {
        m_selection.assign(m_data->VertexCount(), 1);
        return;
    }
    // The subtraction swaps 0 and 1, so it depends on those being the values stored.
    for (uint8_t& b : m_selection) b = static_cast<uint8_t>(1 - b);
}

// Turns the selection into hidden vertices: each selected one is flagged and then deselected, so
// later selection edits do not move what was just hidden.
void CTerrain::HideVertexSel() {
    if (m_selection.size() != m_data->VertexCount() || m_data->m_vertexFlags.size() < m_selection.size()) return;
    for (size_t v = 0; v < m_selection.size(); ++v)
        if (m_selection[v]) m_selection[v] = 0, m_data->m_vertexFlags[v] = 1;
}

void CTerrain::ShowAllVertex() { std::fill(m_data->m_vertexFlags.begin(), m_data->m_vertexFlags.end(), 0); }

// Unlike UpDown, this starts from the current heights and not from the snapshot, so every call
// adds to the one before.
void CTerrain::UpDownVertexSel(float amount) {
    long long d = 0;
    if (!HeightsUsable() || m_selection.size() != m_data->m_heights.size() || !StepsOf(amount, m_heightScale, d))
        return;
    // The bounds start inside out, so the first selected vertex sets all four, and highC still at
    // -1 afterwards means none was found.
    int lowC = m_width + 1, lowR = m_height + 1, highC = -1, highR = -1;
    for (int r = 0; r <= m_height; ++r)
        for (int c = 0; c <= m_width; ++c) {
            const size_t v = m_data->Vertex(c, r);
            if (!m_selection[v]) continue;
            m_data->m_heights[v] = Saturate(m_data->m_heights[v] + d);
            lowC = std::min(lowC, c), highC = std::max(highC, c);
            lowR = std::min(lowR, r), highR = std::max(highR, r);
        }
    if (highC < 0) return;  // nothing selected, nothing changed
    // Converts the touched box back to centred coordinates. With m_halfWidth 32, columns 30 to 33
    // become a start of -2 and a count of 4.
    m_data->UpdateHeightRange(lowC - m_halfWidth, lowR - m_halfHeight, highC - lowC + 1, highR - lowR + 1);
}

// The whole byte is replaced, the high four bits along with the material index in the low four, so
// the caller has to supply both.
void CTerrain::BltBround(unsigned char cellByte) {
    ForBrushCells([&](size_t cell) { m_data->m_cellMaterials[cell] = cellByte; });
}

void CTerrain::TileTexScale(unsigned short tileTexture, unsigned char tileScale) {
    ForBrushCells([&](size_t cell) {
        m_data->m_tileTextures[cell] = tileTexture;
        m_data->m_tileScales[cell] = tileScale;
    });
}

// Each visited cell overwrites the outputs, so a larger brush reports its cell of highest column
// and row. If the brush covers no cell, the arguments keep what the caller put in them.
void CTerrain::GetTileInfo(unsigned short& tileTexture, unsigned char& tileScale, unsigned char& cellByte) {
    ForBrushCells([&](size_t cell) {
        tileTexture = m_data->m_tileTextures[cell];
        tileScale = m_data->m_tileScales[cell];
        cellByte = m_data->m_cellMaterials[cell];
    });
}

}  // namespace VokD3D
