// The read-only terrain's render object: draws a CoreTerrain (a CMP file) as
// the cells the frame hands in, lit with the terrain's first environment
// state, its two layer textures composed by the driver from the terrain's
// texture lists (each spanning the whole terrain once); answers the segment
// pick with the terrain's own split diagonals.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/scene/TerrainSeam.h"
#include "engine/terrain/render/TerrainTile.h"

namespace VokD3D {

class CoreTerrain;
class Resource;

// The scene's view of read-only terrain data.
class ClayDataAdapter : public ITerrainData {
public:
    explicit ClayDataAdapter(CoreTerrain* data) : m_data(data) {}
    bool GetTerrainY(float x, float z, float& y) override;
    bool GetTerrainK(float x, float z, float& k) override;
    bool GetTerrainNormal(float x, float z, Vector3& n) override;
    // Read-only terrain always leaves its border cells out.
    bool IsInTerrain(float x, float z, bool shrink) override;
    STerrainGrid GetGrid() const override;
    bool HasEnvironment() const override;
    int GetEnvironmentStateCount() const override;
    bool GetEnvironmentStateInfo(int i, SEnvironmentState* out) override;
    // Read-only: false.
    bool SetEnvironmentStateInfo(int i, SEnvironmentState* in) override;
    bool IsVertexSplit(int row, int column) const override;
    bool IsClaySplit() const override { return true; }
    short* GetVertexGrads() override;
    float GetShadowAlpha() const override { return 0.5f; }
    bool GetVertexPosition(int column, int row, Vector3& position) const override;
    void GetHeightRange(float& low, float& high) const override;
    bool IsPickDiagonal(int column, int row) const override;
    TerrainGridView GetHeightGrid() const override;

private:
    CoreTerrain* m_data;
};

class CClayTerrain : public ITerrain {
public:
    static constexpr int kTileLimit = 30000;
    static constexpr int kSlotBytes = 512;

    // The data is handed over with one reference of its pool, which the
    // object gives back when it goes.
    CClayTerrain(SceneManager* scene, CoreTerrain* data, const String& name, int spaceId = 0);
    ~CClayTerrain() override;

    // Materials and layer textures, cell marks, tiles. False for data
    // without a grid, a cell size or height scale not positive and finite,
    // or arrays that cannot be had.
    bool Create() override;
    bool CreateTiles(int limit);
    void Render(RenderOperation* op) override;
    // The far plane stays the camera's.
    void UpdateFog(float) override {}
    bool GetFrustumCorners(Vector3 (&points)[6], bool& fourOnly) override;
    void GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) override;
    void WorldToGrid(float x, float z, int& column, int& row) override;
    ITerrainData* GetData() override { return &m_adapter; }
    using ITerrain::PickSegment;
    bool PickSegment(const Vector3& a, const Vector3& b, Vector3& hit) override;

    bool TakesCells() const override { return true; }
    void BeginCells() override;
    int AddCell(int column, int row, float* maxHeight, float distance) override;
    float GetViewDistance() const override { return static_cast<float>(m_viewDistance); }

    // ---- the flag grid (side n, coordinates -n/2..n/2) ----------------------
    // Only with the third layer, which no terrain switches on: without a
    // grid nothing is stored.
    void SetFlag(int i, int j, unsigned char value);
    bool InitFlags();
    // Makes the flag grid for side n (tests; the third layer would).
    bool AllocateFlags(int n);
    const std::vector<uint8_t>& Flags() const { return m_flags; }
    int FlagSide() const { return m_flagSide; }

    // ---- read back --------------------------------------------------------------
    const Material& GetLayerMaterial(int i) const { return m_materials[i == 0 ? 0 : 1]; }
    Material& LayerMaterial(int i) { return m_materials[i == 0 ? 0 : 1]; }
    TerrainTile* GetTile(int i) const { return i >= 0 && i < 3 ? m_tiles[i].get() : nullptr; }
    int GetViewDistanceSetting() const { return m_viewDistance; }
    int GetLodDistance(int which) const { return m_lodDistance[which == 0 ? 0 : 1]; }
    CoreTerrain* Data() const { return m_data; }
    // Data made for this object alone (outside the pool), deleted with it.
    void OwnData(std::unique_ptr<CoreTerrain> data);
    // Cell capacity of each tile that Create makes.
    void SetTileLimit(int limit) { m_tileLimit = limit; }

private:
    void SetupMaterials();
    void ComposeLayer(int i, const std::string& base);
    // A new run of shared corners in every tile.
    void StartRun();
    void EmitCell(TerrainTile& tile, int cx, int cz, float* maxHeight, const uint16_t (&local)[4],
                  const bool (&fresh)[4]);
    static std::string LowerCase(std::string s);

    SceneManager* m_scene;
    std::unique_ptr<CoreTerrain> m_ownedData;
    CoreTerrain* m_data;
    ClayDataAdapter m_adapter;
    Material m_materials[2];
    bool m_materialsBuilt = false;
    Resource* m_layerTextures[2] = {};
    unsigned long m_layerSize[2][2] = {};
    std::unique_ptr<TerrainTile> m_tiles[3];
    uint8_t m_thirdLayer = 0;
    std::vector<uint8_t> m_flags;
    int m_flagSide = 0;
    int m_width = 0, m_height = 0, m_halfWidth = 0, m_halfHeight = 0;
    float m_cellSize = 0, m_heightScale = 0;
    int m_viewDistance = 500;
    int m_lodDistance[2] = {400, 320};
    int m_tileLimit = 0;
    std::vector<uint8_t> m_cellMarks;
    // Each grid corner's number in the run that last wrote it: a corner
    // shared by the cells of one run is written once, where six
    // unshared vertices per cell made the rasteriser transform every
    // corner up to six times.
    struct SCornerSlot {
        uint32_t run = 0;
        uint16_t local = 0;
    };
    std::vector<SCornerSlot> m_cornerSlots;
    uint32_t m_run = 0;
    uint32_t m_runVertices = 0;
    bool m_runOpen = false;
    bool m_runSecond = false;
    // Each cell's block of kBlockCells x kBlockCells in the order taken;
    // the frame's cells come nearest first, in rings round the eye, and
    // are drawn block by block, so that the rasteriser meets the
    // triangles of one screen area together.
    static constexpr int kBlockShift = 4;
    std::vector<uint32_t> m_cellBlocks;
    bool m_cellsOrdered = false;
};

}  // namespace VokD3D
