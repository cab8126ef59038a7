// A flat terrain at height 0 over a square grid centred on the origin: the
// stand-in the demo and the tests use until the terrain subsystem installs
// its own factory. Its frustum polygon is the outline of the camera's eight
// frustum corners seen from above (projected on y = 0), which holds the
// ground footprint of everything inside the viewing volume.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/scene/TerrainSeam.h"

namespace VokD3D {

class FlatTerrainData : public ITerrainData {
public:
    FlatTerrainData(int cells, float cellSize);
    bool GetTerrainY(float x, float z, float& y) override;
    bool GetTerrainK(float x, float z, float& k) override;
    bool GetTerrainNormal(float x, float z, Vector3& n) override;
    bool IsInTerrain(float x, float z, bool shrink) override;
    STerrainGrid GetGrid() const override { return m_grid; }
    bool HasEnvironment() const override { return !m_states.empty(); }
    int GetEnvironmentStateCount() const override { return static_cast<int>(m_states.size()); }
    bool GetEnvironmentStateInfo(int i, SEnvironmentState* out) override;
    bool SetEnvironmentStateInfo(int i, SEnvironmentState* in) override;
    // Grid indices from the lowest corner: the flags of SetSplitFlags, when
    // honoured.
    bool IsVertexSplit(int row, int column) const override;
    bool IsClaySplit() const override { return m_splitHonoured; }
    // The relief's heights, row by row from the lowest corner; zeros while
    // the terrain is flat. The height scale is the grid's value.
    short* GetVertexGrads() override;
    float GetShadowAlpha() const override { return 0.5f; }
    bool GetVertexPosition(int column, int row, Vector3& position) const override;
    void GetHeightRange(float& low, float& high) const override;
    bool IsPickDiagonal(int column, int row) const override;
    void ReloadMaterialTextures() override { ++m_textureReloads; }
    int GetTextureReloads() const { return m_textureReloads; }

    // Environment presets for tests.
    std::vector<SEnvironmentState> m_states;

    // Optional relief: one height per vertex, (cells + 1) x (cells + 1) in
    // rows from the lowest corner, times the scale; vertex (c + cells / 2,
    // r + cells / 2) stands at (c, r) cells from the centre, as on the real
    // terrains. Empty heights: flat at 0. The queries then answer from the
    // triangulated relief.
    void SetRelief(std::vector<int16_t> heights, float scale);
    // Per-vertex flags (bit 0x40 splits the cell along its other diagonal)
    // and the switch that honours them.
    void SetSplitFlags(std::vector<uint8_t> flags, bool honoured);
    void SetBorder(int cells) { m_grid.border = cells; }

private:
    bool VertexIndex(int column, int row, size_t& index) const;

    STerrainGrid m_grid;
    std::vector<int16_t> m_heights;
    std::vector<int16_t> m_flatGrads;
    float m_heightScale = 1.0f;
    std::vector<uint8_t> m_splitFlags;
    bool m_splitHonoured = false;
    float m_low = 0.0f, m_high = 0.0f;
    int m_textureReloads = 0;
};

class FlatTerrain : public ITerrain {
public:
    FlatTerrain(SceneManager* scene, const String& name, int cells, float cellSize);
    bool Create() override { return true; }
    void Render(RenderOperation* scratch) override;
    void UpdateFog(float end) override { m_fogEnd = end; }
    bool GetFrustumCorners(Vector3 (&points)[6], bool& fourOnly) override;
    void GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) override;
    void WorldToGrid(float x, float z, int& column, int& row) override;
    ITerrainData* GetData() override { return &m_data; }
    FlatTerrainData& Data() { return m_data; }
    float GetFogEnd() const { return m_fogEnd; }
    int GetRenderCount() const { return m_renders; }
    int GetBaseLayerFlag() const override { return m_baseLayerFlag; }
    void SetBaseLayerFlag(int flag) { m_baseLayerFlag = flag; }
    void SetCursorCell(int column, int row) override {
        m_cursor[0] = column;
        m_cursor[1] = row;
    }
    // Over the relief and its split flags, as the scene's terrain pick sees
    // them; a hit in the border counts.
    using ITerrain::PickSegment;
    bool PickSegment(const Vector3& a, const Vector3& b, Vector3& hit) override;
    void GetCursorCell(int& column, int& row) const {
        column = m_cursor[0];
        row = m_cursor[1];
    }

private:
    // The ground drawn: one quad per cell (of several on a large grid) in two
    // shades over the relief, built on first use: a relief set later is
    // picked but not drawn.
    void BuildGround();

    SceneManager* m_scene;
    std::vector<float> m_positions, m_normals;
    std::vector<uint32_t> m_colours;
    std::vector<uint16_t> m_indices;
    FlatTerrainData m_data;
    float m_fogEnd = 0.0f;
    int m_renders = 0;
    int m_baseLayerFlag = 0;
    int m_cursor[2] = {0, 0};
};

// Makes flat terrains for any file name: size and cell from the factory.
class FlatTerrainFactory : public ITerrainFactory {
public:
    explicit FlatTerrainFactory(int cells = 256, float cellSize = 8.0f) : m_cells(cells), m_cellSize(cellSize) {}
    ITerrain* CreateTerrain(SceneManager* scene, ETerrainKind kind, const String& name, const String& fileName,
                            unsigned long flags) override;
    // File names for which the data "does not load".
    std::vector<String> missing;

private:
    int m_cells;
    float m_cellSize;
};

// The convex outline (counter-clockwise, at most 8 points) of points seen
// from above; y of the results is 0.
std::vector<Vector3> GroundHull(const Vector3* points, int count);

}  // namespace VokD3D
