/*
 * Answers the scene's terrain questions from one CTerrainData, partly by calling its queries and
 * partly by reading its fields. Nothing is cached here, so an edit to the data shows in the next
 * answer. The data pointer is used without a null test and must stay valid as long as the adapter
 * is asked.
 */
#include "engine/terrain/render/TerrainDataAdapter.h"

#include "engine/foundation/assets/Texture.h"
#include "engine/terrain/TerrainData.h"

namespace VokD3D {

bool TerrainDataAdapter::GetTerrainY(float x, float z, float& y) { return m_data->GetTerrainY(x, z, y); }
bool TerrainDataAdapter::GetTerrainK(float x, float z, float& k) { return m_data->GetTerrainK(x, z, k); }
bool TerrainDataAdapter::GetTerrainNormal(float x, float z, Vector3& n) { return m_data->GetTerrainNormal(x, z, n); }
bool TerrainDataAdapter::IsInTerrain(float x, float z, bool shrink) { return m_data->IsInTerrain(x, z, shrink); }

STerrainGrid TerrainDataAdapter::GetGrid() const {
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

bool TerrainDataAdapter::HasEnvironment() const { return m_data->GetEnvironmentStateCount() > 0; }
int TerrainDataAdapter::GetEnvironmentStateCount() const { return m_data->GetEnvironmentStateCount(); }
bool TerrainDataAdapter::GetEnvironmentStateInfo(int i, SEnvironmentState* out) {
    return m_data->GetEnvironmentStateInfo(i, out);
}
bool TerrainDataAdapter::SetEnvironmentStateInfo(int i, SEnvironmentState* in) {
    return m_data->SetEnvironmentStateInfo(i, in);
}

// Rows up to h and columns up to w are accepted, both limits included. A flag array shorter than
// the vertex count answers false instead of being read past its end.
bool TerrainDataAdapter::IsVertexSplit(int row, int column) const {
    const int w = m_data->m_nWidth, h = m_data->m_nHeight;
    if (row < 0 || column < 0 || row > h || column > w || m_data->m_vertexFlags.size() < m_data->VertexCount())
        return false;
    return (m_data->m_vertexFlags[m_data->Vertex(column, row)] & 0x40) != 0;
}

// Hands out the height array itself, not a copy: writes through it change the terrain, and the
// pointer dies when m_heights reallocates.
short* TerrainDataAdapter::GetVertexGrads() { return m_data->m_heights.empty() ? nullptr : m_data->m_heights.data(); }
float TerrainDataAdapter::GetShadowAlpha() const { return m_data->m_fMaterialFactor; }

// Column and row count from the middle of the grid, unlike in IsVertexSplit. With a width of 64,
// column -32 becomes c = 0 and 32 becomes c = 64, both accepted, while 33 is refused. The height
// is looked up by the shifted numbers, x and z come from the unshifted ones. On false, position is
// left untouched.
bool TerrainDataAdapter::GetVertexPosition(int column, int row, Vector3& position) const {
    const int w = m_data->m_nWidth, h = m_data->m_nHeight;
    const int c = column + (w >> 1), r = row + (h >> 1);
    if (!m_data->HasGrid() || c < 0 || r < 0 || c > w || r > h) return false;
    position = Vector3(column * m_data->m_fCellSizeX, m_data->WorldHeight(c, r), row * m_data->m_fCellSizeZ);
    return true;
}

void TerrainDataAdapter::GetHeightRange(float& low, float& high) const {
    low = m_data->m_fMinHeight;
    high = m_data->m_fMaxHeight;
}

void TerrainDataAdapter::ReloadMaterialTextures() {
    // Materials hold copies of their textures' handles, so the copies are taken again here. A slot
    // without a texture keeps the handle it had.
    for (Material& m : m_data->m_materials)
        for (int s = 0; s < 3; ++s)
            if (m.textures[s]) m.textureHandles[s] = m.textures[s]->GetHandle();
}

TerrainGridView TerrainDataAdapter::GetHeightGrid() const { return m_data->View(); }

}  // namespace VokD3D
