/*
 * Sorts the terrain cells handed in during a frame into one vertex tile per material and draws the
 * tiles, the base opaque and the layers blended over it. SetupTextures comes before CreateTiles
 * because it can change the material count that the tiles are made for. In a frame BeginCells
 * decides whether distant cells may be merged into 2x2 blocks, AddCell takes the cells, and Render
 * submits what was filled. EmitCell hands heights, texture origin and transition code to the later
 * steps through the shared scratch record m_cell, so cells must be emitted one after another.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr const char* kTransitionImage = "res\\alpha.tga";
constexpr const char* kSelectionImage = "res\\Terrain_select.tga";
// Layers above the base blend the layer's colour through the transition
// image's alpha; the selection overlay uses the vertex-alpha type.
constexpr int32_t kLayerMaterial = 14;
constexpr int32_t kSelectionMaterial = 10;
// Scales beyond this would overflow the texture origin's arithmetic.
constexpr float kLargestScale = 1.0e6f;

// The transition image's entry of each code: (u, v) of P00, P10, P11, P01.
constexpr float kAtlas[15][4][2] = {
    {{0.0125f, 0.1f}, {0.1125f, 0.1f}, {0.1125f, 0.9f}, {0.0125f, 0.9f}},
    {{0.3875f, 0.1f}, {0.4875f, 0.1f}, {0.4875f, 0.9f}, {0.3875f, 0.9f}},
    {{0.4875f, 0.1f}, {0.4875f, 0.9f}, {0.3875f, 0.9f}, {0.3875f, 0.1f}},
    {{0.4875f, 0.9f}, {0.3875f, 0.9f}, {0.3875f, 0.1f}, {0.4875f, 0.1f}},
    {{0.3875f, 0.9f}, {0.3875f, 0.1f}, {0.4875f, 0.1f}, {0.4875f, 0.9f}},
    {{0.2375f, 0.1f}, {0.2375f, 0.9f}, {0.1375f, 0.9f}, {0.1375f, 0.1f}},
    {{0.2375f, 0.9f}, {0.1375f, 0.9f}, {0.1375f, 0.1f}, {0.2375f, 0.1f}},
    {{0.1375f, 0.9f}, {0.1375f, 0.1f}, {0.2375f, 0.1f}, {0.2375f, 0.9f}},
    {{0.1375f, 0.1f}, {0.2375f, 0.1f}, {0.2375f, 0.9f}, {0.1375f, 0.9f}},
    {{0.3625f, 0.9f}, {0.2625f, 0.9f}, {0.2625f, 0.1f}, {0.3625f, 0.1f}},
    {{0.2625f, 0.9f}, {0.2625f, 0.1f}, {0.3625f, 0.1f}, {0.3625f, 0.9f}},
    {{0.2625f, 0.1f}, {0.3625f, 0.1f}, {0.3625f, 0.9f}, {0.2625f, 0.9f}},
    {{0.3625f, 0.1f}, {0.3625f, 0.9f}, {0.2625f, 0.9f}, {0.2625f, 0.1f}},
    {{0.5125f, 0.1f}, {0.6125f, 0.1f}, {0.6125f, 0.9f}, {0.5125f, 0.9f}},
    {{0.6125f, 0.1f}, {0.6125f, 0.9f}, {0.5125f, 0.9f}, {0.5125f, 0.1f}},
};

// Transition code of the set of counting corner groups (bit 0 P00, 1 P10,
// 2 P01, 3 P11).
constexpr int kCodeOfGroups[16] = {
    0,   // none
    3,   // P00
    2,   // P10
    6,   // P10, P00
    4,   // P01
    7,   // P00, P01
    13,  // P10, P01
    9,   // P10, P00, P01
    1,   // P11
    14,  // P00, P11
    5,   // P11, P10
    12,  // P11, P10, P00
    8,   // P01, P11
    10,  // P00, P01, P11
    11,  // P01, P11, P10
    0,   // all four
};

// How a texture square lies on a cell. A runs u along x and v along z; L swaps the two axes; B is
// L with v reversed and C is A with v reversed. S1 and S2 run u along z and shear v, which follows
// z - x in S1 and x - z in S2.
enum ELayout { A, L, B, C, S1, S2 };

// Orientations 4 to 7 give the two triangles different layouts, which folds the picture along the
// P00-P11 diagonal. Only A with L and B with C are paired, because those agree at P00 and P11, so
// the shared edge shows no break. Values 10 to 15 fall back to A.
ELayout LayoutOf(int orientation, int triangle) {
    switch (orientation) {
    case 1: return L;
    case 2: return B;
    case 3: return C;
    case 4: return triangle == 0 ? L : A;
    case 5: return triangle == 0 ? A : L;
    case 6: return triangle == 0 ? C : B;
    case 7: return triangle == 0 ? B : C;
    case 8: return S1;
    case 9: return S2;
    default: return A;
    }
}

// One inset move: corner (0 P00, 1 P10, 2 P11, 3 P01), component (0 u,
// 1 v), sign.
struct SInsetMove {
    int8_t corner, component, sign;
};
// By orientation 0 to 7, for inset bit 1 and for inset bit 2.
constexpr SInsetMove kInset[8][2][4] = {
    {{{0, 0, 1}, {1, 0, -1}, {2, 0, -1}, {3, 0, 1}}, {{0, 1, 1}, {1, 1, 1}, {2, 1, -1}, {3, 1, -1}}},
    {{{0, 0, 1}, {1, 0, 1}, {2, 0, -1}, {3, 0, -1}}, {{0, 1, 1}, {1, 1, -1}, {2, 1, -1}, {3, 1, 1}}},
    {{{0, 0, 1}, {1, 0, 1}, {2, 0, -1}, {3, 0, -1}}, {{0, 1, -1}, {1, 1, 1}, {2, 1, 1}, {3, 1, -1}}},
    {{{0, 1, -1}, {1, 1, -1}, {2, 1, 1}, {3, 1, 1}}, {{0, 0, 1}, {1, 0, -1}, {2, 0, -1}, {3, 0, 1}}},
    {{{0, 0, 1}, {1, 1, 1}, {2, 1, -1}, {3, 0, -1}}, {{0, 1, 1}, {1, 0, -1}, {2, 0, -1}, {3, 1, 1}}},
    {{{0, 1, 1}, {1, 0, 1}, {2, 0, -1}, {3, 1, -1}}, {{0, 0, 1}, {1, 1, -1}, {2, 1, -1}, {3, 0, 1}}},
    {{{0, 0, 1}, {1, 0, 1}, {2, 1, 1}, {3, 1, 1}}, {{0, 1, -1}, {1, 1, 1}, {2, 0, -1}, {3, 0, 1}}},
    {{{0, 1, -1}, {1, 1, -1}, {2, 0, -1}, {3, 0, -1}}, {{0, 0, 1}, {1, 0, -1}, {2, 1, 1}, {3, 1, -1}}},
};

}  // namespace

CTerrain::CTerrain(SceneManager* scene, CTerrainData* data, const String& name, int spaceId)
    : Terrain(scene, data, name, spaceId) {
    // Without a scene the setting counts as 0, which keeps m_lodOn false and every cell at full
    // detail.
    m_lodSetting = scene ? scene->SceneSettings().lodDistance : 0.0f;
    m_lodOn = m_lodSetting > 0.0f;
    IMultiMediaDriver* driver = scene ? scene->GetDriver() : nullptr;
    ResourceManager* resources = scene ? scene->GetResourceManager() : nullptr;
    if (driver && resources) {
        m_selectionTexture = resources->LoadTexture(kSelectionImage, 0);
        if (m_selectionTexture) {
            m_selectionMaterial.textures[0] = static_cast<Texture*>(m_selectionTexture);
            m_selectionMaterial.textureHandles[0] = m_selectionTexture->GetHandle();
        } else {
            PLog(0)->Output(kSinks, LOG_3D, "找不到地形选择贴图:%s", kSelectionImage);
        }
        // Set even when the image was not found, so the selection tile has a material of the right
        // type either way.
        m_selectionMaterial.type = kSelectionMaterial;
        m_selectionTile.SetMaterial(&m_selectionMaterial);
        m_selectionTile.Allocate(kTileLimit);
    }
}

CTerrain::~CTerrain() {
    // The data keeps its layers (another render object may draw it later);
    // this object gives back what it loaded into the data's materials.
    for (int i = 0; i < kMaxTiles; ++i)
        for (int s = 0; s < 2; ++s)
            if (m_loaded[i][s]) {
                Material& m = m_data->m_materials[i];
                // A slot is cleared only while it still holds the texture loaded here, so one that
                // was replaced since is left alone. This comes before GiveBack, or the material,
                // which lives on in the data, would keep a pointer to an unloaded texture.
                for (int k = 0; k < 3; ++k)
                    if (m.textures[k] == m_loaded[i][s]) m.textures[k] = nullptr, m.textureHandles[k] = nullptr;
                GiveBack(m_loaded[i][s]);
            }
    GiveBack(m_selectionTexture);
}

// Takes the pointer by reference and nulls it, so giving back the same slot twice does nothing the
// second time.
void CTerrain::GiveBack(Resource*& texture) {
    if (!texture) return;
    if (ResourceManager* resources = texture->GetManager()) resources->UnloadTexture(texture, true);
    texture = nullptr;
}

// Replaces what this object loaded for one material. The base has its picture in slot 0; a layer
// has the transition image in slot 0 and its own picture in slot 1, the order in which
// ComputeCellUV fills the two coordinate sets. A failed load is logged and leaves the slot null.
void CTerrain::SetMaterialTexture(int index, const char* name) {
    if (index < 0 || index >= kMaxTiles || !m_scene) return;
    ResourceManager* resources = m_scene->GetResourceManager();
    if (!resources) return;
    Material& m = m_data->m_materials[index];
    for (int s = 0; s < 2; ++s) {
        if (m.textures[s] == m_loaded[index][s]) m.textures[s] = nullptr, m.textureHandles[s] = nullptr;
        GiveBack(m_loaded[index][s]);
    }
    // A null or empty name counts as a failed load. m_loaded is written along with the material,
    // because it is the record of what must be given back later.
    auto load = [&](int slot, const char* file) {
        Resource* t = file && *file ? resources->LoadTexture(file, 0) : nullptr;
        m_loaded[index][slot] = t;
        m.textures[slot] = static_cast<Texture*>(t);
        m.textureHandles[slot] = t ? t->GetHandle() : nullptr;
        return t != nullptr;
    };
    const String terrainName = GetName();
    if (index > 0) {
        if (!load(0, kTransitionImage))
            PLog(0)->Output(kSinks, LOG_3D, "地形[%s]找不到贴图:%s", terrainName.c_str(), kTransitionImage);
        if (!load(1, name))
            PLog(0)->Output(kSinks, LOG_3D, "地形[%s]找不到第%d层贴图:%s", terrainName.c_str(), index,
                            name ? name : "");
        m.type = kLayerMaterial;
        return;
    }
    if (!load(0, name))
        PLog(0)->Output(kSinks, LOG_3D, "地形[%s]找不到第0层贴图:%s", terrainName.c_str(), name ? name : "");
    // A base name with ".tga" anywhere in it makes EmitCell start at material 1, so the base tile
    // receives no cells.
    if (name && std::strstr(name, ".tga")) m_firstMaterial = 1;
    // The base is drawn opaque: the layers blend over it.
    m.type = 0;
}

void CTerrain::SetupTextures() {
    IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr;
    if (driver) {
        Material plain;
        driver->SetMaterial(plain);
    }
    // Data that was never loaded gets a single material with a default picture, so the loop below
    // has something to set up.
    if (m_data->m_bNotLoaded) {
        m_data->m_bNotLoaded = 0;
        m_data->m_nMaterialCount = 1;
        std::snprintf(m_data->m_szTextureNames[0], CTerrainData::kNameSize, "%s", "an_edit.jpg");
    }
    // Set before the driver check, so the brush has a size of one cell even when nothing can be
    // drawn.
    m_brush.width = m_brush.height = 1;
    if (!driver) return;
    const int count = std::min<int>(m_data->m_nMaterialCount, kMaxTiles);
    for (int i = 0; i < count; ++i) {
        SetMaterialTexture(i, m_data->m_szTextureNames[i]);
        m_data->m_materials[i].fillMode = m_scene->SceneSettings().wireframe;
    }
}

// Can be called again: a tile that exists is kept with the room it has, and only gaps are filled.
// On failure the tiles made so far stay, and the failed one is reset so that EmitCell and Render
// skip it.
bool CTerrain::CreateTiles(int limit) {
    m_tileLimit = limit;
    const int count = std::min<int>(m_data->m_nMaterialCount, kMaxTiles);
    for (int i = 0; i < count; ++i) {
        if (m_tiles[i]) continue;
        m_tiles[i] = std::make_unique<CTerrainTile>(i == 0 ? 1 : 2);
        if (!m_tiles[i]->Allocate(limit)) {
            PLog(0)->Output(kSinks, LOG_3D, "terrain %s: no memory for the tile of material %d", GetName().c_str(), i);
            m_tiles[i].reset();
            return false;
        }
        m_tiles[i]->SetMaterial(&m_data->m_materials[i]);
    }
    return true;
}

void CTerrain::BeginCells() {
    Terrain::BeginCells();
    // Cleared first, so each early return below leaves the frame at full detail.
    m_lodFrame = false;
    // The setting is the detail factor ("tLod"): 1 keeps every cell at full
    // detail.
    if (!m_lodOn || !(m_lodSetting > 0.0f && m_lodSetting < 1.0f) || !m_scene) return;
    const Camera* camera = m_scene->GetCameraFromSpaceID(GetSpaceId());
    if (!camera || !(camera->GetZFar() > 0.0f) || !std::isfinite(camera->GetZFar())) return;
    const Vector3 eye = camera->GetPosition();
    m_eyeX = eye.x, m_eyeZ = eye.z;
    // Blocks farther from the eye than this share of the far plane may be drawn coarse: a setting
    // of 0.5 with a far plane of 800 gives 400.
    m_coarseFrom = m_lodSetting * camera->GetZFar();
    const size_t blocks = size_t(m_width / 2 + 1) * size_t(m_height / 2 + 1);
    // The eye may have moved, so the answers of the last frame are dropped. One entry stands for a
    // 2x2 block, with the same row length that IsCoarseBlock uses for its index.
    m_blockStates.assign(blocks, 0);
    m_lodFrame = true;
}

// Answers for the block whose first cell is (column, row), which must both be even; blocks that do
// not fit in the grid are never coarse, so callers may ask about neighbours beyond the edge. The
// state is 0 for not asked yet, 1 for full detail and 2 for coarse. Keeping it for the frame makes
// AddCell and StitchHeights agree about a block, without which cracks would open.
bool CTerrain::IsCoarseBlock(int column, int row) {
    if (!m_lodFrame || column < 0 || row < 0 || (column | row) & 1 || column + 2 > m_width || row + 2 > m_height)
        return false;
    uint8_t& state = m_blockStates[size_t(row / 2) * size_t(m_width / 2 + 1) + size_t(column / 2)];
    if (!state) state = BlockQualifies(column, row) ? 2 : 1;
    return state == 2;
}

bool CTerrain::BlockQualifies(int bx, int bz) {
    // Measured from the eye to the block's middle vertex on the ground plane; height plays no
    // part.
    const float cxw = float(bx + 1 - m_halfWidth) * m_unit - m_eyeX, czw = float(bz + 1 - m_halfHeight) * m_unit - m_eyeZ;
    if (cxw * cxw + czw * czw <= m_coarseFrom * m_coarseFrom) return false;
    const CTerrainData& d = *m_data;
    const size_t cells = d.CellCount();
    // The per-cell arrays carry a border one cell wide, so grid cell c is stored at c + 1 and a
    // row has m_width + 2 entries. For bx = 4 the loop over columns 4 to 7 therefore covers grid
    // cells 3 to 6: the block's own 4 and 5 and one neighbour on each side.
    const int stride = m_width + 2;
    // The block's cells and their neighbours: one material, no turn.
    int material = 0;
    if (d.m_cellMaterials.size() >= cells) {
        const uint8_t* m = d.m_cellMaterials.data();
        const uint8_t first = m[size_t(bx) + size_t(bz) * size_t(stride)];
        if (first >> 4) return false;
        for (int dr = 0; dr < 4; ++dr)
            for (int dc = 0; dc < 4; ++dc)
                if (m[size_t(bx + dc) + size_t(bz + dr) * size_t(stride)] != first) return false;
        material = first & 15;
    }
    // An inset changes the texture coordinates of a single cell, which one large quad cannot
    // reproduce.
    if (d.m_tileTextures.size() >= cells)
        for (int dr = 1; dr <= 2; ++dr)
            for (int dc = 1; dc <= 2; ++dc)
                if (d.m_tileTextures[size_t(bx + dc) + size_t(bz + dr) * size_t(stride)] != 0) return false;
    if (d.m_vertexFlags.size() >= d.VertexCount())
        for (int r = 0; r <= 2; ++r)
            for (int c = 0; c <= 2; ++c)
                if (d.m_vertexFlags[d.Vertex(bx + c, bz + r)] & ~0x40) return false;
    // The texture must run on across the block rather than start again
    // inside it.
    if (material < std::min<int>(d.m_nMaterialCount, kMaxTiles)) {
        // With scale 4 the period is 4000 and the origins run 0, 1, 2, 3, 0, so a block at cell 2
        // continues from 2 to 3 and passes. With scale 3 cell 3 is back at 0, and the block at
        // cell 2 is refused.
        const int period = static_cast<int>(TextureScale(material) * 1000.0f);
        if (period <= 0) return false;
        auto origin = [period](int c) { return (c * 1000 % period) / 1000; };
        if (origin(bx + 1) != origin(bx) + 1 || origin(bz + 1) != origin(bz) + 1) return false;
    }
    return true;
}

// Closes the cracks between a full-detail cell and a coarse block beside it, whose edge runs
// straight past the vertex in its middle. For cell (4, 2) beside a coarse block at (2, 2), corner
// P01 is vertex (4, 3); with heights 2 at (4, 2) and 6 at (4, 4) it moves to 4. Two coarse blocks
// share their end vertices and need no such move.
void CTerrain::StitchHeights(int cx, int cz, float (&h)[4]) {
    if (!m_lodFrame) return;
    const CTerrainData& d = *m_data;
    const int bx = cx & ~1, bz = cz & ~1;
    // Corners: 0 P00, 1 P10, 2 P11, 3 P01. Each neighbour across an edge
    // that belongs to another block; the midpoint of the coarse edge is the
    // corner at the odd coordinate.
    if (!(cx & 1) && IsCoarseBlock(cx - 2, bz))
        h[cz == bz ? 3 : 0] = 0.5f * (d.WorldHeight(cx, bz) + d.WorldHeight(cx, bz + 2));
    if ((cx & 1) && IsCoarseBlock(cx + 1, bz))
        h[cz == bz ? 2 : 1] = 0.5f * (d.WorldHeight(cx + 1, bz) + d.WorldHeight(cx + 1, bz + 2));
    if (!(cz & 1) && IsCoarseBlock(bx, cz - 2))
        h[cx == bx ? 1 : 0] = 0.5f * (d.WorldHeight(bx, cz) + d.WorldHeight(bx + 2, cz));
    if ((cz & 1) && IsCoarseBlock(bx, cz + 1))
        h[cx == bx ? 2 : 3] = 0.5f * (d.WorldHeight(bx, cz + 1) + d.WorldHeight(bx + 2, cz + 1));
}

// Takes a cell counted from the grid's centre. Returns 1 when it is taken, even if hidden vertices
// leave nothing to draw, 0 when it is outside the grid or no marks exist, -1 when a tile is full
// and -2 when MarkCell refuses it. Room is checked before marking, so a cell turned away with -1
// can be offered again.
int CTerrain::AddCell(int x, int z, float* maxHeight, float) {
    if (x < -m_halfWidth || x >= m_halfWidth || z < -m_halfHeight || z >= m_halfHeight) return 0;
    if (m_cellMarks.empty()) return 0;
    // A cell may go into every tile: each must have room for it.
    for (auto& tile : m_tiles)
        if (tile && !tile->Arrays().HasRoom()) return -1;
    const int cx = x + m_halfWidth, cz = z + m_halfHeight;
    if (IsCoarseBlock(cx & ~1, cz & ~1)) {
        // The first of the block's cells handed in draws the block and
        // marks its four cells.
        const int bx = cx & ~1, bz = cz & ~1;
        if (!MarkCell(cx, cz)) return -2;
        for (int k = 0; k < 4; ++k) MarkCell(bx + (k & 1), bz + (k >> 1));
        EmitCell(bx - m_halfWidth, bz - m_halfHeight, maxHeight, 2);
        return 1;
    }
    if (!MarkCell(cx, cz)) return -2;
    EmitCell(x, z, maxHeight);
    return 1;
}

// NaN, infinite and too small scales count as 1. The lower limit keeps the period in EmitCell at 1
// or more, so its remainder never divides by zero; the upper one keeps it at 1e9, which fits an
// int. The warning flag is shared by the materials, so repeated calls do not fill the log.
float CTerrain::TextureScale(int material) {
    const float scale = m_data->m_fTextureScales[material];
    if (std::isfinite(scale) && scale >= 0.001f) return std::min(scale, kLargestScale);
    if (!m_scaleWarned) {
        m_scaleWarned = true;
        PLog(0)->Output(kSinks, LOG_3D, "terrain %s: texture scale %g of material %d counts as 1", GetName().c_str(),
                        double(scale), material);
    }
    return 1.0f;
}

// Adds the cell to the tile of each material that shows in it, including layers reaching in from
// the eight cells around it. A span of 2 draws a coarse block from the entries of its first cell
// alone, which is enough because BlockQualifies found the block and its surroundings uniform.
void CTerrain::EmitCell(int x, int z, float* maxHeight, int span) {
    const int cx = x + m_halfWidth, cz = z + m_halfHeight;
    const CTerrainData& d = *m_data;
    const bool flagsOk = d.m_vertexFlags.size() >= d.VertexCount();
    // Bit 0x40 is the split flag the other terrain kind reads, not a hidden
    // vertex.
    auto hidden = [&](int c, int r) { return flagsOk && (d.m_vertexFlags[d.Vertex(c, r)] & ~0x40) != 0; };
    const bool h00 = hidden(cx, cz), h01 = hidden(cx, cz + span), h10 = hidden(cx + span, cz),
               h11 = hidden(cx + span, cz + span);
    // Both triangles use P00 and P11, so hiding either of these drops the cell, while hiding only
    // P10 still leaves triangle 0x01.
    int flags = 0;
    if (!h00 && !h01 && !h11) flags |= 0x01;
    if (!h00 && !h11 && !h10) flags |= 0x10;
    if (!flags) return;

    const size_t cells = d.CellCount();
    // An array too short for the grid counts as absent: every cell is then material 0, without
    // turn, inset or reservation.
    const uint8_t* materials = d.m_cellMaterials.size() >= cells ? d.m_cellMaterials.data() : nullptr;
    const uint16_t* tileTextures = d.m_tileTextures.size() >= cells ? d.m_tileTextures.data() : nullptr;
    const uint8_t* tileScales = d.m_tileScales.size() >= cells ? d.m_tileScales.data() : nullptr;
    // The offset of 1 skips the border, so the neighbour lookups from -1 to +1 stay inside the
    // arrays for cells at the grid's edge too.
    const int stride = m_width + 2, bc = cx + 1, br = cz + 1;
    auto materialAt = [&](int dc, int dr) {
        return materials ? materials[size_t(bc + dc) + size_t(br + dr) * size_t(stride)] & 15 : 0;
    };
    auto scaleAt = [&](int dc, int dr) {
        return tileScales ? tileScales[size_t(bc + dc) + size_t(br + dr) * size_t(stride)] : uint8_t(0);
    };
    const int own = materialAt(0, 0);
    float heights[4] = {d.WorldHeight(cx, cz), d.WorldHeight(cx + span, cz), d.WorldHeight(cx + span, cz + span),
                        d.WorldHeight(cx, cz + span)};
    if (span == 1) StitchHeights(cx, cz, heights);
    const int count = std::min<int>(d.m_nMaterialCount, kMaxTiles);
    for (int i = m_firstMaterial; i < count; ++i) {
        CTerrainTile* tile = m_tiles[i].get();
        if (!tile) continue;
        if (i == 0) {
            if (own != 0) continue;
        } else {
            bool shows = false, reserved = false;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    if (materialAt(dc, dr) == i) shows = true;
                    const uint8_t s = scaleAt(dc, dr);
                    if ((dc || dr) && (s >> 4) != 0 && (s & 15) == i) reserved = true;
                }
            // A neighbour whose scale byte has a nonzero high half reserves the material in its
            // low half: 0x13 keeps material 3 from reaching into this cell. A cell that owns the
            // material draws it regardless.
            if (!shows || (reserved && own != i)) continue;
        }
        // Also stores the cell's orientation and inset in m_cell, so it must run before
        // EmitCellTriangles.
        m_cell.code = GetTransitionCode(materials, tileTextures, bc, br, stride, i);
        m_cell.h00 = heights[0];
        m_cell.h10 = heights[1];
        m_cell.h11 = heights[2];
        m_cell.h01 = heights[3];
        // Only raised, never reset, so the caller supplies the starting value; null is allowed.
        if (maxHeight) *maxHeight = std::max({*maxHeight, m_cell.h00, m_cell.h01, m_cell.h10, m_cell.h11});
        const float scale = TextureScale(i);
        m_cell.step = 1.0f / scale;
        // Thousandths let a fractional scale work in integers, and the remainder keeps texture
        // coordinates small across a wide grid. Scale 4 at cell 6 gives 6000 % 4000 = 2000, so the
        // origin is 2 and, with a step of 0.25, u starts at 0.5.
        const int period = static_cast<int>(scale * 1000.0f);
        m_cell.originX = static_cast<float>((cx * 1000 % period) / 1000);
        m_cell.originZ = static_cast<float>((cz * 1000 % period) / 1000);
        EmitCellTriangles(*tile, x, z, flags, span);
    }
}

// A corner counts when any of the four cells meeting there has the material. If only the left
// neighbour has it, P00 and P01 count, the set is 1 + 4 = 5 and the code is 7. A cell that has the
// material itself touches all four corners, giving set 15 and code 0.
int CTerrain::GetTransitionCode(const uint8_t* materials, const uint16_t* tileTextures, int column, int row, int stride,
                                int material) {
    auto at = [&](int dc, int dr) { return size_t(column + dc) + size_t(row + dr) * size_t(stride); };
    auto is = [&](int dc, int dr) { return materials ? (materials[at(dc, dr)] & 15) == material : material == 0; };
    int groups = 0;
    if (is(0, 0) || is(-1, 0) || is(0, -1) || is(-1, -1)) groups |= 1;  // P00
    if (is(0, 0) || is(0, -1) || is(1, -1) || is(1, 0)) groups |= 2;    // P10
    if (is(0, 0) || is(0, 1) || is(-1, 1) || is(-1, 0)) groups |= 4;    // P01
    if (is(0, 0) || is(1, 1) || is(0, 1) || is(1, 0)) groups |= 8;      // P11
    m_cell.orientation = materials ? materials[at(0, 0)] >> 4 : 0;
    // The low four bits choose the inset directions and the rest is the amount: 0x0141 is mode 1
    // with amount 20.
    const uint16_t inset = tileTextures ? tileTextures[at(0, 0)] : 0;
    m_cell.insetMode = inset & 15;
    m_cell.insetAmount = static_cast<float>(inset >> 4);
    return kCodeOfGroups[groups];
}

// Fills m_cell.uv for the four corners. With two coordinate sets the first is the transition
// image's entry, unaffected by the cell's turn, and the other is the layer's picture; a single set
// is the picture itself. It runs per triangle because the layout can differ between the two.
void CTerrain::ComputeCellUV(int span, int triangle, int set, int coordinateSets) {
    float(&uv)[4][2] = m_cell.uv;
    if (coordinateSets >= 2 && set == 0) {
        const int code = m_cell.code >= 0 && m_cell.code < 15 ? m_cell.code : 0;
        std::memcpy(uv, kAtlas[code], sizeof uv);
        return;
    }
    // W is the far v edge of one cell, used by the reversed layouts. It ignores span, which holds
    // because a coarse block has no turn and so takes layout A.
    const float D = m_cell.step, U = m_cell.originX * D, V = m_cell.originZ * D, W = (m_cell.originZ + 1) * D;
    const float E = span * D;
    auto put = [&uv](float a, float b, float c, float d, float e, float f, float g, float h) {
        uv[0][0] = a, uv[0][1] = b, uv[1][0] = c, uv[1][1] = d, uv[2][0] = e, uv[2][1] = f, uv[3][0] = g, uv[3][1] = h;
    };
    const int t = m_cell.orientation;
    switch (LayoutOf(t, triangle)) {
    case A: put(U, V, U + E, V, U + E, V + E, U, V + E); break;
    case L: put(U, V, U, V + E, U + E, V + E, U + E, V); break;
    case B: put(U, W, U, W - E, U + E, W - E, U + E, W); break;
    case C: put(U, W, U + E, W, U + E, W - E, U, W - E); break;
    case S1: put(U, V, U, V - E, U + E, V, U + E, V + E); break;
    case S2: put(U, V, U, V + E, U + E, V, U + E, V - E); break;
    }
    const int mode = m_cell.insetMode;
    if (mode < 1 || mode > 3 || t > 9) return;
    // The inset table ends at orientation 7; 8 and 9 borrow the row of 1, whose u also runs along
    // z.
    const int row = t == 8 || t == 9 ? 1 : t;
    // The divisor must not be zero. If the quotient is 0.05, mode 1 on an unturned cell narrows u
    // to U + 0.05 up to U + E - 0.05; mode 3 applies both directions.
    const float m = m_cell.insetAmount / static_cast<float>(m_cell.insetDivisor);
    for (int bit = 0; bit < 2; ++bit) {
        if (!(mode & (1 << bit))) continue;
        for (const SInsetMove& move : kInset[row][bit]) uv[move.corner][move.component] += move.sign * m;
    }
}

// Appends up to two triangles with three vertices of their own each, since the same corner may
// need different texture coordinates in each triangle. The one HasRoom check stands for both, up
// to six vertices.
void CTerrain::EmitCellTriangles(CTerrainTile& tile, int x, int z, int flags, int span) {
    TerrainTileArrays& a = tile.Arrays();
    if (!a.Positions() || !a.HasRoom()) return;
    const CTerrainData& d = *m_data;
    const int cx = x + m_halfWidth, cz = z + m_halfHeight;
    const float x0 = x * m_unit, z0 = z * m_unit, x1 = x0 + span * m_unit, z1 = z0 + span * m_unit;
    // Corners 0 P00, 1 P10, 2 P11, 3 P01 with their grid vertices, normals
    // (up without built normals) and world positions.
    const int cc[4] = {cx, cx + span, cx + span, cx}, cr[4] = {cz, cz, cz + span, cz + span};
    static constexpr float kUp[3] = {0.0f, 1.0f, 0.0f};
    const bool normalsOk = d.m_normals[0].size() >= d.VertexCount() * 3;
    const float* cn[4];
    for (int k = 0; k < 4; ++k) cn[k] = normalsOk ? &d.m_normals[0][d.Vertex(cc[k], cr[k]) * 3] : kUp;
    const float px[4] = {x0, x1, x1, x0}, pz[4] = {z0, z0, z1, z1};
    const float py[4] = {m_cell.h00, m_cell.h10, m_cell.h11, m_cell.h01};
    static constexpr int kTriangles[2][3] = {{0, 3, 2}, {0, 2, 1}};  // 0x01: P00 P01 P11; 0x10: P00 P11 P10
    const int sets = a.CoordinateSets();
    for (int t = 0; t < 2; ++t) {
        if (!(flags & (t == 0 ? 0x01 : 0x10))) continue;
        // Read anew for each triangle, because Grow moves the end of the arrays. Positions,
        // normals and coordinates are written past the current count first, and Grow then makes
        // them part of the tile.
        const size_t base = static_cast<size_t>(a.VertexCount());
        for (int k = 0; k < 3; ++k) {
            const int corner = kTriangles[t][k];
            float* p = a.Positions() + (base + k) * 3;
            p[0] = px[corner], p[1] = py[corner], p[2] = pz[corner];
            float* n = a.Normals() + (base + k) * 3;
            n[0] = cn[corner][0], n[1] = cn[corner][1], n[2] = cn[corner][2];
        }
        for (int s = 0; s < sets; ++s) {
            ComputeCellUV(span, t, s, sets);
            float* uv = a.TexCoords(s) + base * 2;
            for (int k = 0; k < 3; ++k) {
                const int corner = kTriangles[t][k];
                uv[2 * k] = m_cell.uv[corner][0];
                uv[2 * k + 1] = m_cell.uv[corner][1];
            }
        }
        a.Grow(3);
    }
}

// Draws in material order, so the opaque base is down before the layers blend over it, and the
// brush outline and selection come last. Empty tiles are skipped, and op is reset for each tile so
// that nothing carries over from the one before.
void CTerrain::Render(RenderOperation* op) {
    if (!m_scene || !op || !m_scene->SceneSettings().terrainShown) return;
    IMultiMediaDriver* driver = m_scene->GetDriver();
    if (!driver) return;
    for (auto& tile : m_tiles) {
        if (!tile || tile->Arrays().VertexCount() == 0 || !tile->GetMaterial()) continue;
        *op = RenderOperation();
        tile->GetRenderOperation(op);
        driver->SetMaterial(*tile->GetMaterial());
        driver->RenderPrimitive(*op);
    }
    if (m_overlay) {
        RenderBrushOutline();
        RenderSelection();
    }
}

}  // namespace VokD3D
