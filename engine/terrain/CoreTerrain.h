// The read-only terrain scenes use when they are not edited, read from CMP
// files by the clay-terrain pool: a height grid with two texture lists for
// composing layer textures, a per-vertex texture index, layer weights, flag
// layers (bit 0x40 of flag layer 1 splits a cell along its other diagonal),
// step-1 lighting normals and the terrain's environment states.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/io/Serializer.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/terrain/EnvironmentState.h"
#include "engine/terrain/TerrainQuery.h"

namespace VokD3D {

class ByteCursor;

// One texture list of a CMP file: sources and parameters the clay terrain
// hands to the driver's texture composition.
struct CmpTextureList {
    static constexpr int kMaxEntries = 512;
    // The CMP's folder, a backslash and the stored name; empty for an entry
    // without a name (or one whose name would leave the folder).
    std::vector<std::string> names;
    std::vector<std::pair<uint16_t, uint16_t>> first, second;
    float values[2] = {0, 0};
    int Count() const { return static_cast<int>(names.size()); }
};

class CoreTerrain : public Resource, public CSerializer {
public:
    static constexpr int kMaxSide = 4096;
    static constexpr int kMaxEnvironmentStates = 19;

    CoreTerrain(ResourceManager* manager, const char* folder, const char* name);
    ~CoreTerrain() override;

    // The disk load: only names ending in "cmp" are read; others stay
    // unloaded and answer true.
    bool MarkLoaded() override;
    // With a package the terrain is read from it (the entry named as the
    // pool names it), else from disk.
    bool Load(CPack* pack, int argument) override;
    void Unload() override;

    // Reads the CMP file named by path (under the resource folder). False,
    // with nothing kept, for a missing, wrong, inconsistent or short file.
    virtual bool ReadTerrainFile(const char* path);
    // The same over bytes in memory; texture names take the folder part of
    // path.
    bool ReadFromMemory(const uint8_t* data, size_t size, const char* path);

    // ---- ground queries (Part of both terrain kinds) ----------------------
    bool GetTerrainY(float x, float z, float& y) const;
    bool GetTerrainNormal(float x, float z, Vector3& normal) const;
    bool GetTerrainK(float x, float z, float& angle) const;
    // Whether (x, z) lies in the extent without the border cells.
    bool IsInTerrain(float x, float z) const;
    void WorldToCell(float u, float v, int& col, int& row) const;
    TerrainGridView View() const;

    bool GetEnvironmentStateInfo(int index, SEnvironmentState* state) const;
    int GetEnvironmentStateCount() const { return static_cast<int>(m_environmentStates.size()); }

    // Writes the terrain as a TER file with a power-of-two grid and one
    // material of the given texture (under the resource folder). False when
    // nothing was written.
    bool TranTerData(const char* fileName, const char* textureName);

    // Lighting normals at step 1 (the outer vertices face up).
    void BuildNormals();
    Vector3 GetNormal(int col, int row) const;

    // The list-1 entry of a vertex, -1 when its index names no entry.
    int GetVertexTexture(int col, int row) const;

    bool HasGrid() const { return !m_heights.empty(); }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    size_t VertexCount() const { return static_cast<size_t>(m_nWidth + 1) * static_cast<size_t>(m_nHeight + 1); }
    size_t Vertex(int col, int row) const {
        return static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(m_nWidth + 1);
    }

    std::array<CmpTextureList, 2> m_lists;
    float m_fCellSizeX = 0, m_fCellSizeZ = 0;
    float m_fVerticalUnit = 0;
    int32_t m_nWidth = 0, m_nHeight = 0;
    float m_fCarriedScale = 0;
    float m_fHeightScale = 0;
    float m_fOriginX = 0, m_fOriginZ = 0;
    int32_t m_nBorder = 0;
    float m_fTextureNormal = 0;
    int32_t m_nHeader[3] = {0, 0, 64};
    int32_t m_nVersion = 0;
    std::vector<int16_t> m_heights;
    float m_fMaxHeight = 0, m_fMinHeight = 0;
    std::vector<uint16_t> m_vertexTextures;
    std::array<std::vector<uint16_t>, 2> m_weights;
    std::array<std::vector<uint8_t>, 3> m_flags;
    std::vector<float> m_normals;
    uint8_t m_bEnvironmentStates = 0;
    std::vector<SEnvironmentState> m_environmentStates;

private:
    // Reads the file opened through the serializer, then closes it.
    bool ReadOpened(const char* path);
    bool ReadStream(ByteCursor& in, const std::string& folder);
    bool ReadSparseList(ByteCursor& in, std::vector<uint8_t>* bytes, std::vector<uint16_t>* words);
    void FreeData();
};

// Bytes the 9-bit texture layer of n vertices takes: n + 1 + n / 8.
size_t NineBitLayerBytes(size_t vertices);
// Decodes n 9-bit codes packed most significant bit first (code k in bits
// 9k to 9k+8); src holds at least NineBitLayerBytes(n) bytes.
void DecodeNineBit(const uint8_t* src, size_t n, uint16_t* out);

}  // namespace VokD3D
