// The editable terrain: a grid of 16-bit heights with per-vertex flags,
// per-cell layers, up to eight materials, its environment states, four
// layers of lighting normals and an undo store. It is a resource of the
// terrain pool and lives in TER files.
//
// Grid: W cells along x, H along z. Vertex (col, row), col 0..W, row 0..H,
// is element col + row (W + 1) and lies at x = (col - W/2) cell size x,
// z = (row - H/2) cell size z (real halves: the grid is centred on the
// origin), y = height x height scale. Per-cell layers have (W + 2) (H + 2)
// elements with row stride W + 2.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/io/Serializer.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/terrain/EnvironmentState.h"
#include "engine/terrain/TerrainQuery.h"

namespace vokplat {
class Random15;
}

namespace VokD3D {

class ByteCursor;
class CoreTerrain;

// One undo snapshot: a copy of the four edit layers, sized by its own use.
struct STerrainUndo {
    std::vector<int16_t> heights;
    std::vector<uint8_t> cellMaterials;
    std::vector<uint16_t> tileTextures;
    std::vector<uint8_t> tileScales;
    size_t Bytes() const {
        return heights.size() * 2 + cellMaterials.size() + tileTextures.size() * 2 + tileScales.size();
    }
};

class CTerrainData : public Resource, public CSerializer {
public:
    static constexpr int kMaxMaterials = 8;
    static constexpr int kNameSize = 260;
    // Sides above this are refused on reading and creating: a hostile file
    // cannot make the normal layers (48 bytes per vertex) run away.
    static constexpr int kMaxSide = 4096;
    static constexpr int kUndoSlots = 1024;
    static constexpr int kMaxUndo = 1023;
    static constexpr int kMaxEnvironmentStates = 19;
    static constexpr int kNormalLayers = 4;  // steps 1, 2, 4, 8

    CTerrainData(ResourceManager* manager, const char* folder, const char* name);
    ~CTerrainData() override;

    // ---- resource ---------------------------------------------------------
    // Loaded already: true. A name whose extension is not "ter": false. The
    // name ".ter" alone is an empty terrain to be filled by NewData.
    // Otherwise the package entry of the name, or the file under the
    // resource folder, is read.
    bool Load(CPack* pack, int argument) override;
    // Frees every layer, the states and the undo store.
    void Unload() override;

    // ---- the TER file -----------------------------------------------------
    // Reads a TER stream from the open source (all of it). False, with
    // nothing kept, for a wrong tag, an inconsistent or truncated file.
    virtual bool ReadData();
    bool ReadFromMemory(const uint8_t* data, size_t size);
    // A new flat terrain (optionally with random hills) with one material
    // and one environment state. False for sides outside 1..kMaxSide or a
    // height-step count below 1.
    bool NewData(const char* textureName, int width, int height, int withHills, int hillAmount, int hillSize,
                 int heightSteps, float cellSize, float heightRange);
    // Writes the terrain to the save name (fileName, when given, becomes the
    // save name; the pool key never changes), confined under the resource
    // folder. The file is written beside the old one and renamed over it, so
    // a failed save leaves the old file whole. Data that was never loaded:
    // true without writing. False when nothing could be written.
    bool Save(const char* fileName, bool powerOfTwo);
    // The TER stream of the terrain, or (powerOfTwo, and W not a power of
    // two) of the grid enlarged to powers of two with the old grid centred.
    std::vector<uint8_t> SaveData(bool powerOfTwo) const;
    // Writes the square piece of size x size cells whose first vertex is
    // (firstCol, firstRow) as a TER file (fileName, or the save name). False
    // when the piece does not lie inside the grid or nothing was written.
    bool SetInterceptData(const char* fileName, int firstCol, int firstRow, int size);
    const std::string& GetSaveName() const { return m_saveName; }
    // Fills the terrain from read-only terrain: the grid enlarged to powers
    // of two around the old one, one material of the given texture, no cell
    // layers, the read-only terrain's states. Marks it loaded.
    bool ConvertFrom(const CoreTerrain& core, const char* textureName);

    // ---- normals, height range, hills -------------------------------------
    void BuildLighting();
    void CalcCellNormals(int col, int row, Vector3& first, Vector3& second, int step) const;
    void CalcVertexNormal(int col, int row, float threshold, int step);
    Vector3 BendNormal(const Vector3& normal) const;
    // The rectangle is relative to the grid centre: firstCol + (W >> 1) is
    // the grid column of its first vertex. The range only grows.
    void UpdateHeightRange(int firstCol, int firstRow, int cols, int rows);
    // Rectangle in grid indices.
    void RandomHills(int firstCol, int firstRow, int cols, int rows, int amount, int size, int spacing);
    // Centre relative to the grid centre; amount in world units.
    void RaiseHill(int centreCol, int centreRow, int sizeX, int sizeZ, float amount, int innerX, int innerZ);
    // Hills draw from this generator (the process-wide one when null).
    void SetRandom(vokplat::Random15* random) { m_pRandom = random; }

    // ---- ground queries (the editable terrain never splits a cell along
    // its other diagonal) -----------------------------------------------
    bool GetTerrainY(float x, float z, float& y) const;
    bool GetTerrainNormal(float x, float z, Vector3& normal) const;
    bool GetTerrainK(float x, float z, float& angle) const;
    // Whether (x, z) lies in the extent centred on the origin; with
    // withoutBorder the border cells on each side are left out.
    bool IsInTerrain(float x, float z, bool withoutBorder) const;
    void WorldToCell(float u, float v, int& col, int& row) const;
    TerrainGridView View() const;

    // ---- undo -------------------------------------------------------------
    // Index of the new snapshot, -1 without a grid.
    int AddUndo();
    // Ignored unless 0 <= index < snapshot count (and the snapshot fits the
    // grid).
    void RestoreUndo(int index);
    void FreeUndo();
    int GetUndoCount() const { return m_nUndoCount; }
    int GetUndoCurrent() const { return m_nUndoCurrent; }
    const STerrainUndo* GetUndoSlot(int slot) const;

    // ---- materials (index 0..7; others are ignored) ----------------------
    void GetMaterial(int index, uint32_t& ambient, uint32_t& diffuse, uint32_t& specular, uint32_t& emissive,
                     float& shininess, float& textureScale, float& textureNormal, float& materialFactor) const;
    void SetMaterialAmbient(int index, uint32_t packed);
    void SetMaterialDiffuse(int index, uint32_t packed);
    void SetMaterialSpecular(int index, uint32_t packed);
    void SetMaterialEmissive(int index, uint32_t packed);
    void SetMaterialShininess(int index, float value);
    void SetMaterialTextureScale(int index, float value);
    // Stores the factor and rebuilds the normal layers.
    void SetMaterialTextureNormal(float value);
    void SetMaterialFactor(float value) { m_fMaterialFactor = value; }
    // Material index of a cell (its low 4 bits), -1 outside the per-cell grid
    // or when it names no material in use.
    int GetCellMaterial(int col, int row) const;
    const char* GetTextureName(int index) const;

    // ---- environment states -----------------------------------------------
    bool GetEnvironmentStateInfo(int index, SEnvironmentState* state) const;
    bool SetEnvironmentStateInfo(int index, const SEnvironmentState* state);
    int GetEnvironmentStateCount() const { return static_cast<int>(m_environmentStates.size()); }
    // Appends a new terrain's preset while the count stays within 1..19.
    bool AddEnvironmentState();
    // Removes one state, the others keep their order.
    bool DeleteEnvironmentState(int index);

    // ---- grid -------------------------------------------------------------
    bool HasGrid() const { return !m_heights.empty(); }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    size_t VertexCount() const { return static_cast<size_t>(m_nWidth + 1) * static_cast<size_t>(m_nHeight + 1); }
    size_t CellCount() const { return static_cast<size_t>(m_nWidth + 2) * static_cast<size_t>(m_nHeight + 2); }
    int16_t GetGridHeight(int col, int row) const { return m_heights[Vertex(col, row)]; }
    size_t Vertex(int col, int row) const {
        return static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(m_nWidth + 1);
    }
    size_t Cell(int col, int row) const {
        return static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(m_nWidth + 2);
    }
    // World position of a grid vertex.
    float VertexX(int col) const { return (col - m_nWidth * 0.5f) * m_fCellSizeX; }
    float VertexZ(int row) const { return (row - m_nHeight * 0.5f) * m_fCellSizeZ; }
    float WorldHeight(int col, int row) const { return m_heights[Vertex(col, row)] * m_fHeightScale; }
    // The stored normal of a vertex at a layer (0..3 for steps 1, 2, 4, 8).
    Vector3 GetLayerNormal(int layer, int col, int row) const;

    // ---- fields -------------------------------------------------------------
    int32_t m_nHeader[3] = {0, 0, 64};  // header values 1..3, carried along
    uint16_t m_nMaterialCount = 2;
    char m_szTextureNames[kMaxMaterials][kNameSize] = {};
    Material m_materials[kMaxMaterials];
    float m_fTextureScales[kMaxMaterials] = {};
    float m_fCellSizeX = 0, m_fCellSizeZ = 0;
    float m_fVerticalUnit = 0;  // the file's height scale is in these units
    int32_t m_nWidth = 0, m_nHeight = 0;
    float m_fCarriedScale = 0;
    float m_fHeightScale = 0;  // world units per height step
    float m_fOriginX = 0, m_fOriginZ = 0;
    int32_t m_nBorder = 0;
    float m_fTextureNormal = 0;          // normal exaggeration
    float m_fMaterialFactor = 0.2f;      // the scene's shadow alpha
    std::vector<int16_t> m_heights;      // (W+1)(H+1)
    std::vector<uint8_t> m_vertexFlags;  // (W+1)(H+1)
    // Per-cell layers: (W+2)(H+2) used, with room for (W+20)(H+20) as the
    // render objects expect.
    std::vector<uint8_t> m_cellMaterials;
    std::vector<uint16_t> m_tileTextures;
    std::vector<uint8_t> m_tileScales;
    std::array<std::vector<float>, kNormalLayers> m_normals;  // 3 floats per vertex
    float m_fMaxHeight = 0, m_fMinHeight = 0;
    std::vector<SEnvironmentState> m_environmentStates;
    uint8_t m_bEnvironmentReady = 0;
    uint8_t m_bNotLoaded = 1;

private:
    // The grid a TER stream is written from: the terrain's own, the
    // power-of-two enlargement or a piece.
    struct OutputGrid {
        int width = 0, height = 0;
        float originX = 0, originZ = 0;
        const int16_t* heights = nullptr;
        const uint8_t* vertexFlags = nullptr;
        const uint8_t* cellMaterials = nullptr;
        const uint16_t* tileTextures = nullptr;
        const uint8_t* tileScales = nullptr;
    };
    // A grid made for one write.
    struct OwnedGrid {
        OwnedGrid(int w, int h, int16_t height, uint8_t flag);
        OutputGrid Grid(float cellX, float cellZ) const;
        int width, height;
        std::vector<int16_t> heights;
        std::vector<uint8_t> vertexFlags, cellMaterials;
        std::vector<uint16_t> tileTextures;
        std::vector<uint8_t> tileScales;
    };
    // Copies the block of cols x rows cells (its vertices and its cells with
    // one more on each far side) from (fromCol, fromRow) to (toCol, toRow).
    void CopyBlock(OwnedGrid& out, int fromCol, int fromRow, int toCol, int toRow, int cols, int rows) const;
    std::vector<uint8_t> WriteData(const OutputGrid& grid) const;
    OutputGrid OwnGrid() const;
    bool ReadStream(ByteCursor& in);
    void FreeData();
    void AllocateLayers(int width, int height);
    // One material of the texture, diffuse white, no emission, scale 4.
    void SetSingleMaterial(const char* textureName, const Color4& ambient, const Color4& specular);
    bool WriteFileConfined(const std::string& name, const std::vector<uint8_t>& bytes);
    bool IsMaterialIndex(int index) const { return index >= 0 && index < kMaxMaterials; }
    int NextRandom();
    // The smoothed normal of one vertex at a step from the cell normals the
    // provider gives (computed on the spot, or made once per pass).
    template <class CellNormals>
    void SmoothVertex(int col, int row, float threshold, int step, CellNormals&& cellNormals);

    std::string m_saveName;
    // The file's own height-scale value, written again while unchanged.
    float m_fFileHeightScale = 0;
    bool m_bFileHeightScale = false;
    std::vector<STerrainUndo> m_undo;  // kUndoSlots once used
    int m_nUndoCount = 0;
    int m_nUndoCurrent = 0;
    vokplat::Random15* m_pRandom = nullptr;
};

// The extension after the name's last ".", lower-cased ("" without one).
std::string LowerExtension(const char* name);

// Colours cross the material interface packed red in bits 0-7, green 8-15,
// blue 16-23, alpha 24-31, each channel x 255 truncated.
uint32_t PackTerrainColour(const Color4& c);
Color4 UnpackTerrainColour(uint32_t packed);

// The two terrain kinds registered into a manager's pools.
void RegisterTerrainResourceKinds(ResourceManager& manager);
// The terrain of that name from its pool (loaded on first use); null when it
// does not load or the pool holds another type under the name.
CTerrainData* LoadTerrain(ResourceManager& manager, const char* name);
CoreTerrain* LoadClayTerrain(ResourceManager& manager, const char* name);

}  // namespace VokD3D
