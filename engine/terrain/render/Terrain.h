// The editable terrain's render object. Terrain holds what every terrain
// render object of the editable data shares: the grid, the drawing unit, the
// tiles and the cell marks of the frame, the view and detail distances, the
// fog's far plane, the ground footprint of the view and the segment pick.
// CTerrain draws the data as one tile per material, each holding the cells
// where that material shows, faded out at material borders through one
// shared transition image.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/TerrainSeam.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/TerrainDataAdapter.h"
#include "engine/terrain/render/TerrainTile.h"

namespace VokD3D {

class CTerrainData;
class Resource;
class SceneManager;

class Terrain : public ITerrain {
public:
    static constexpr int kMaxTiles = 8;
    static constexpr int kTileLimit = 30000;

    // The data is handed over with one reference of its pool, which the
    // object gives back when it goes.
    Terrain(SceneManager* scene, CTerrainData* data, const String& name, int spaceId);
    ~Terrain() override;

    // Textures, cell marks, tiles. False for data without a grid, a unit or
    // height scale that is not positive and finite, or arrays that cannot
    // be had.
    bool Create() override;
    virtual bool CreateTiles(int limit);
    virtual void SetupTextures() {}

    void UpdateFog(float end) override;
    int GetUnit() const { return static_cast<int>(m_unit); }
    void SetUnit(int unit) { m_unit = static_cast<float>(unit); }
    float GetUnitSize() const { return m_unit; }
    float GetHeightScale() const { return m_heightScale; }
    // The data's cell size and height scale again, after an editor changed
    // them: drawn and edited heights follow the queried ones.
    void RefreshScales() {
        m_unit = m_data ? m_data->m_fCellSizeX : m_unit;
        m_heightScale = m_data ? m_data->m_fHeightScale : m_heightScale;
    }
    int GetViewDistanceSetting() const { return m_viewDistance; }
    int GetLodDistance(int which) const { return m_lodDistance[which == 0 ? 0 : 1]; }
    float GetFarPlane() const { return m_farPlane; }
    float GetViewDistance() const override { return m_farPlane; }

    void WorldToGrid(float x, float z, int& column, int& row) override;
    void GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) override;
    bool GetFrustumCorners(Vector3 (&points)[6], bool& fourOnly) override;
    using ITerrain::PickSegment;
    bool PickSegment(const Vector3& a, const Vector3& b, Vector3& hit) override;
    ITerrainData* GetData() override { return &m_adapter; }
    CTerrainData* TerrainData() const { return m_data; }
    // Data made for this object alone (outside the pool), deleted with it.
    void OwnData(std::unique_ptr<CTerrainData> data);
    // The cell capacity of each tile that Create makes (30000 by default).
    void SetTileLimit(int limit) { m_tileLimit = limit; }

    bool TakesCells() const override { return true; }
    void BeginCells() override;
    CTerrainTile* GetTile(int i) const { return i >= 0 && i < kMaxTiles ? m_tiles[i].get() : nullptr; }
    int GetTileLimit() const { return m_tileLimit; }

protected:
    // The cell's mark for this frame; false (and marked) when it was clear.
    bool MarkCell(int cx, int cz);

    SceneManager* m_scene;
    std::unique_ptr<CTerrainData> m_ownedData;
    CTerrainData* m_data;
    TerrainDataAdapter m_adapter;
    int m_width = 0, m_height = 0;
    int m_halfWidth = 0, m_halfHeight = 0;
    float m_unit = 0.0f;
    float m_heightScale = 0.0f;
    int m_viewDistance = 500;
    int m_lodDistance[2] = {400, 320};
    float m_farPlane = 500.0f;
    int m_tileLimit = 0;
    std::vector<uint8_t> m_cellMarks;
    std::unique_ptr<CTerrainTile> m_tiles[kMaxTiles];
};

class CTerrain : public Terrain {
public:
    CTerrain(SceneManager* scene, CTerrainData* data, const String& name, int spaceId = 0);
    ~CTerrain() override;

    bool CreateTiles(int limit) override;
    void SetupTextures() override;
    // With the LOD switch on and the LOD setting (the scene's detail factor)
    // between 0 and 1, a block of 2 x 2 cells (even column and row from the
    // grid's corner) whose centre lies farther from the eye than that share
    // of the camera's far plane is drawn as one cell of twice the
    // size, when its cells and their neighbours share one material without
    // turn or inset, none of its vertices is hidden and the texture repeats
    // across it. A nearer cell that borders such a block takes the block
    // edge's straight height at the edge's midpoint, so no crack opens.
    void BeginCells() override;
    int AddCell(int column, int row, float* maxHeight, float distance) override;
    void Render(RenderOperation* op) override;
    int GetBaseLayerFlag() const override { return m_firstMaterial; }
    // Loads the textures of material index: the transition image and the
    // layer's own texture above 0, the base texture at 0.
    void SetMaterialTexture(int index, const char* name);

    // ---- cell emission ----------------------------------------------------
    // The transition code of the bordered cell (column, row) of the layers
    // for material; also keeps the cell's orientation and inset.
    int GetTransitionCode(const uint8_t* materials, const uint16_t* tileTextures, int column, int row, int stride,
                          int material);
    // Appends the flagged triangles (0x01: P00, P01, P11; 0x10: P00, P11,
    // P10) of the cell at (x, z) from the centre to the tile.
    void EmitCellTriangles(CTerrainTile& tile, int x, int z, int flags, int span);
    // The coordinates of P00, P10, P11 and P01 for one triangle and set.
    void ComputeCellUV(int span, int triangle, int set, int coordinateSets);

    // Read back by the tests: the fields of the cell last emitted.
    struct SCellFields {
        int code = 0, orientation = 0, insetMode = 0;
        float insetAmount = 0.0f;
        int insetDivisor = 10;
        float step = 1.0f, originX = 0.0f, originZ = 0.0f;
        float h00 = 0, h01 = 0, h10 = 0, h11 = 0;
        float uv[4][2] = {};  // P00, P10, P11, P01
    };
    SCellFields& Fields() { return m_cell; }
    float GetLodDistanceSetting() const { return m_lodSetting; }
    bool IsLodOn() const { return m_lodOn; }
    bool GetLodTerrain() const { return m_lodOn; }
    void SetLodTerrain(bool on) { m_lodOn = on; }

    // ---- materials --------------------------------------------------------
    // A new material of the texture, drawn over the others; refused when
    // eight exist (a cell keeps its material in four bits).
    void AddMaterials(const char* textureName);
    // Material index goes; its cells take material index - 1 and lose their
    // insets, the materials above move down one.
    void DelMaterials(int index);
    // The current material takes the texture.
    void ChangeBaseMaterials(const char* textureName);
    // Material a takes the second texture, b the first, and their cells
    // swap; 0 < a, b < count.
    void SetTexGradation(const char* first, const char* second, int a, int b);
    void ChangeWireframe();
    // The brush outline and the selection overlay are drawn with the tiles.
    void SetIsRSL(bool on) { m_overlay = on; }
    bool IsRSL() const { return m_overlay; }
    int GetMaterialsId() const { return m_currentMaterial; }
    void SetMaterialsId(int index) { m_currentMaterial = index; }

    // ---- the brush (cells from the grid centre) -----------------------------
    struct SBrush {
        int x = 0, z = 0, width = 1, height = 1;
    };
    SBrush& Brush() { return m_brush; }
    // The scene's terrain cursor moves the brush's origin.
    void SetCursorCell(int column, int row) override { m_brush.x = column, m_brush.z = row; }
    void RenderBrushOutline();
    void RenderSelection();
    // The outline's eight points of the last drawing (x, y, z each).
    const float* OutlinePoints() const { return m_outline; }
    CTerrainTile& SelectionTile() { return m_selectionTile; }
    const Material& SelectionMaterial() const { return m_selectionMaterial; }

    // ---- brush editing ------------------------------------------------------
    // Heights from the latest undo snapshot (the current heights without a
    // fitting one): the brush's vertices become snapshot + amount (world
    // units), saturated at the 16-bit limits.
    void UpDown(float amount);
    // Each inner brush vertex becomes the mean of its four snapshot
    // neighbours less lowering.
    void Smooth(int lowering);
    void Zero();
    void Random(float amplitude);
    // Selected vertices (byte 1) take amount steps, or gain them with add.
    void ReachUpDown(float amount, bool add);
    void VertexSel(unsigned char value);
    void VertexSelClear(unsigned char value);
    void InvVertexSel();
    void HideVertexSel();
    void ShowAllVertex();
    void UpDownVertexSel(float amount);
    void BltBround(unsigned char cellByte);
    void TileTexScale(unsigned short tileTexture, unsigned char tileScale);
    void GetTileInfo(unsigned short& tileTexture, unsigned char& tileScale, unsigned char& cellByte);
    const std::vector<uint8_t>& Selection() const { return m_selection; }

    // Whether the block with lowest cell (column, row) from the grid's
    // corner is drawn coarse this frame (see BeginCells).
    bool IsCoarseBlock(int column, int row);

private:
    // span 2: the coarse block whose lowest cell is (x, z).
    void EmitCell(int x, int z, float* maxHeight, int span = 1);
    bool BlockQualifies(int bx, int bz);
    // A full-detail cell's corner heights (P00, P10, P11, P01) with the
    // midpoints of coarse neighbours' edges moved onto those edges.
    void StitchHeights(int cx, int cz, float (&h)[4]);
    // The scale of material i as used for texturing: below 0.001 (or not a
    // number) it counts as 1, said once in the log.
    float TextureScale(int material);
    void GiveBack(Resource*& texture);

    // Gives back what material index loaded and forgets it.
    void UnloadMaterial(int index);
    // Points every tile at its material record again.
    void RepointTiles();
    // The world height of a vertex clamped into the grid.
    float ClampedHeight(int column, int row) const;
    // The snapshot heights strokes start from.
    const int16_t* StrokeBase() const;
    // Calls f(column, row) for each brush vertex inside the grid.
    template <class F>
    void ForBrushVertices(F&& f) const;
    // Calls f(bordered cell index) for each brush cell inside the grid.
    template <class F>
    void ForBrushCells(F&& f) const;
    bool HeightsUsable() const;
    void RefreshBrushRange();

    float m_lodSetting = 0.0f;
    bool m_lodOn = false;
    // This frame: whether blocks may be coarse, the eye on the ground plane,
    // the distance coarse blocks start at and each block's state (0 not yet known, 1 full detail, 2 coarse).
    bool m_lodFrame = false;
    float m_eyeX = 0.0f, m_eyeZ = 0.0f, m_coarseFrom = 0.0f;
    std::vector<uint8_t> m_blockStates;
    bool m_overlay = false;
    int m_currentMaterial = 0;
    SBrush m_brush;
    std::vector<uint8_t> m_selection;
    float m_outline[24] = {};
    RenderOperation m_outlineOp;
    int m_firstMaterial = 0;
    SCellFields m_cell;
    CTerrainTile m_selectionTile{1};
    Material m_selectionMaterial;
    Resource* m_selectionTexture = nullptr;
    // What this object loaded into each material's two slots.
    Resource* m_loaded[kMaxTiles][2] = {};
    bool m_scaleWarned = false;
};

}  // namespace VokD3D
