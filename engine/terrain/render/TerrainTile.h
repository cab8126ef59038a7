// Drawable batches of terrain cells: the owner appends six vertices per cell
// at the vertex count every frame, and the tile hands its arrays to the
// driver without copying. CTerrainTile serves the editable terrain (one per
// material and one for its selection overlay), TerrainTile the read-only
// terrain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/RenderObject.h"

namespace VokD3D {

class ITerrain;

// The arrays of one batch; capacity is counted in cells of six vertices.
class TerrainTileArrays {
public:
    static constexpr int kMaxSets = 3;
    static constexpr int kVerticesPerCell = 6;

    explicit TerrainTileArrays(int coordinateSets);
    // Discards the contents. False (and no arrays) when the capacity is
    // negative or its arrays cannot be had.
    bool Allocate(int capacity);
    void Free();

    int CoordinateSets() const { return m_sets; }
    int Capacity() const { return m_capacity; }
    int VertexCount() const { return m_vertexCount; }
    // Room for one more cell.
    bool HasRoom() const { return m_vertexCount + kVerticesPerCell <= m_capacity * kVerticesPerCell; }
    void Clear() { m_vertexCount = 0; }
    // Raised by the owner after it has written vertices at the old count.
    void Grow(int vertices) { m_vertexCount += vertices; }
    float* Positions() { return m_positions.get(); }
    float* Normals() { return m_normals.get(); }
    float* TexCoords(int set) { return set >= 0 && set < m_sets ? m_texCoords[set].get() : nullptr; }
    const float* Positions() const { return m_positions.get(); }
    const float* Normals() const { return m_normals.get(); }
    const float* TexCoords(int set) const { return set >= 0 && set < m_sets ? m_texCoords[set].get() : nullptr; }
    // Kind 0, positions, normals and coordinates, every set of two floats.
    void Fill(RenderOperation& op) const;

private:
    int m_sets;
    int m_capacity = 0;
    int m_vertexCount = 0;
    std::unique_ptr<float[]> m_positions, m_normals;
    std::unique_ptr<float[]> m_texCoords[kMaxSets];
};

class CTerrainTile : public RenderObject {
public:
    explicit CTerrainTile(int coordinateSets);
    ~CTerrainTile() override = default;
    bool Allocate(int capacity) { return m_arrays.Allocate(capacity); }
    Material* GetMaterial() override { return m_material; }
    void SetMaterial(Material* material) { m_material = material; }
    void GetRenderOperation(RenderOperation* op) override {
        if (op) m_arrays.Fill(*op);
    }
    TerrainTileArrays& Arrays() { return m_arrays; }
    const TerrainTileArrays& Arrays() const { return m_arrays; }

private:
    TerrainTileArrays m_arrays;
    Material* m_material = nullptr;
};

// The read-only terrain's batch: with exactly two sets its render record
// also names the first set's array as the third.
//
// Its cells may also be drawn over shared corners: the owner writes each
// corner once per run and adds six indices per cell. A run holds at most
// kRunVertices vertices, so its indices, counted from its first vertex,
// fit 16 bits; a frame of many cells is several runs.
class TerrainTile : public RenderObject {
public:
    static constexpr uint32_t kRunVertices = 65535;

    TerrainTile(ITerrain* owner, int coordinateSets, int number);
    ~TerrainTile() override = default;
    // Capacity in cells.
    bool Allocate(int capacity);
    Material* GetMaterial() override { return m_material; }
    void SetMaterial(Material* material) { m_material = material; }
    // The whole arrays; with indexed runs, the first run.
    void GetRenderOperation(RenderOperation* op) override;
    TerrainTileArrays& Arrays() { return m_arrays; }
    const TerrainTileArrays& Arrays() const { return m_arrays; }
    ITerrain* GetOwner() const { return m_owner; }
    int GetNumber() const { return m_number; }

    // ---- cells over shared corners ----
    // Empties the arrays, the runs and the cell count.
    void ClearCells();
    // Room for one more cell of the capacity.
    bool HasCellRoom() const { return m_cells < m_arrays.Capacity(); }
    // Later vertices and indices form a new run.
    void BeginRun();
    // One cell's triangles by run-local corner numbers.
    void AddCell(const uint16_t (&indices)[6]);
    int CellCount() const { return m_cells; }
    // Reorders each run's cells by key (keys[c] < keyLimit for the tile's
    // c-th cell), keeping the order of equal keys; the runs keep their
    // vertices.
    void OrderCells(const uint32_t* keys, uint32_t keyLimit);
    int RunCount() const { return static_cast<int>(m_runs.size()); }
    // The record of one run: the arrays from its first vertex, its vertex
    // count and its indices. False for a run out of range.
    bool GetRunOperation(int run, RenderOperation* op) const;

private:
    struct SRun {
        uint32_t firstVertex = 0, firstIndex = 0;
    };
    Material* m_material = nullptr;
    ITerrain* m_owner;
    int m_number;
    TerrainTileArrays m_arrays;
    std::vector<uint16_t> m_indices;
    std::vector<SRun> m_runs;
    int m_cells = 0;
    std::vector<uint32_t> m_keyStarts;
    std::vector<uint16_t> m_ordered;
};

// The part of a path after its last '/' or '\' (the whole path without
// either); empty for a null or empty path.
std::string TerrainFileName(const char* path);

}  // namespace VokD3D
