// The scene's view of editable terrain data: every answer comes from the
// data's own queries, so what the scene asks is what the tiles draw.
#pragma once
#include "engine/scene/TerrainSeam.h"

namespace VokD3D {

class CTerrainData;

class TerrainDataAdapter : public ITerrainData {
public:
    explicit TerrainDataAdapter(CTerrainData* data) : m_data(data) {}
    CTerrainData* Data() const { return m_data; }

    bool GetTerrainY(float x, float z, float& y) override;
    bool GetTerrainK(float x, float z, float& k) override;
    bool GetTerrainNormal(float x, float z, Vector3& n) override;
    bool IsInTerrain(float x, float z, bool shrink) override;
    STerrainGrid GetGrid() const override;
    bool HasEnvironment() const override;
    int GetEnvironmentStateCount() const override;
    bool GetEnvironmentStateInfo(int i, SEnvironmentState* out) override;
    bool SetEnvironmentStateInfo(int i, SEnvironmentState* in) override;
    bool IsVertexSplit(int row, int column) const override;
    // The editable terrain never splits a cell along its other diagonal:
    // neither its queries nor its tiles do.
    bool IsClaySplit() const override { return false; }
    short* GetVertexGrads() override;
    float GetShadowAlpha() const override;
    bool GetVertexPosition(int column, int row, Vector3& position) const override;
    void GetHeightRange(float& low, float& high) const override;
    bool IsPickDiagonal(int, int) const override { return false; }
    void ReloadMaterialTextures() override;
    TerrainGridView GetHeightGrid() const override;

private:
    CTerrainData* m_data;
};

}  // namespace VokD3D
