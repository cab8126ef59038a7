// The terrain seam of the scene graph: the environment states the scene
// applies (the terrain data's own type), what the scene asks of terrain data
// and of a terrain render object, and the factory through which terrains are
// made. The terrain subsystem implements these and installs its factory into
// each scene manager (SceneSeams); until then the flat test terrain
// (FlatTerrain.h) serves the demo and the tests, and with no factory
// installed the terrain creators answer null and the frame takes its
// unculled path.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/RenderObject.h"
#include "engine/terrain/EnvironmentState.h"
#include "engine/terrain/TerrainQuery.h"

namespace VokD3D {

class SceneManager;
struct RenderOperation;

// The size and placement of a terrain's grid.
struct STerrainGrid {
    int32_t width = 0, height = 0;  // cells
    int32_t border = 0;             // cells on each side (editable terrain)
    float cellX = 1, cellY = 1, cellZ = 1;
    float value = 0;  // the further float GetTerrainParam reports
    float originX = 0, originZ = 0;
};

// What the scene graph asks of terrain data, editable or read-only.
class ITerrainData {
public:
    virtual ~ITerrainData() = default;
    virtual bool GetTerrainY(float x, float z, float& y) = 0;
    virtual bool GetTerrainK(float x, float z, float& k) = 0;
    virtual bool GetTerrainNormal(float x, float z, Vector3& n) = 0;
    // shrink leaves out the border cells (editable data only).
    virtual bool IsInTerrain(float x, float z, bool shrink) = 0;
    virtual STerrainGrid GetGrid() const = 0;
    virtual bool HasEnvironment() const = 0;
    virtual int GetEnvironmentStateCount() const = 0;
    virtual bool GetEnvironmentStateInfo(int i, SEnvironmentState* out) = 0;
    virtual bool SetEnvironmentStateInfo(int i, SEnvironmentState* in) = 0;
    // Bit 0x40 of the vertex flag at row x (width + 1) + column; false
    // outside the grid.
    virtual bool IsVertexSplit(int row, int column) const = 0;
    // The editable data's clay-split switch (read-only data: always on).
    virtual bool IsClaySplit() const = 0;
    virtual short* GetVertexGrads() = 0;
    virtual float GetShadowAlpha() const = 0;

    // ---- what terrain picking reads ------------------------------------------
    // The world position of grid vertex (column, row), counted in cells from
    // the grid centre (the columns of ITerrain::GetBounds): (column x cell
    // width, height x height scale, row x cell depth). False outside the
    // height grid.
    virtual bool GetVertexPosition(int column, int row, Vector3& position) const {
        (void)column, (void)row, (void)position;
        return false;
    }
    // The lowest and the highest ground height.
    virtual void GetHeightRange(float& low, float& high) const { low = high = 0.0f; }
    // Whether picking splits the cell starting at vertex (column, row) along
    // its other diagonal: the data's diagonal option is on and the vertex
    // carries bit 0x40.
    virtual bool IsPickDiagonal(int column, int row) const {
        (void)column, (void)row;
        return false;
    }
    // After a device reset: every material takes its textures' current
    // driver handles again.
    virtual void ReloadMaterialTextures() {}
    // The height grid itself (heights, sizes, split flags), for callers that
    // walk it; an unusable view when the data has none.
    virtual TerrainGridView GetHeightGrid() const { return {}; }
};

// A terrain render object (kind 3), editable or read-only.
class ITerrain : public RenderObject {
public:
    ITerrain() { m_kind = RO_KIND_TERRAIN; }
    // Builds the terrain's tiles; false: the scene deletes it.
    virtual bool Create() = 0;
    // Draws the terrain; the caller clears the scratch record first.
    virtual void Render(RenderOperation* scratch) = 0;
    virtual void UpdateFog(float end) = 0;
    // Four to six points of the view frustum of the camera of this terrain's
    // space on the ground; their x and z are the convex ground polygon of the
    // frame's culling search. False, nothing written, without that camera.
    virtual bool GetFrustumCorners(Vector3 (&points)[6], bool& fourOnly) = 0;
    virtual void GetBounds(int& lowColumn, int& lowRow, int& highColumn, int& highRow) = 0;
    virtual void WorldToGrid(float x, float z, int& column, int& row) = 0;
    virtual ITerrainData* GetData() = 0;
    // 1 when layer 0's texture came from a ".tga" file (route tests).
    virtual int GetBaseLayerFlag() const { return 0; }
    virtual void SetCursorCell(int column, int row) {
        (void)column;
        (void)row;
    }

    // ---- cells handed in by the frame ------------------------------------------
    // Whether the frame hands this terrain its visible cells (AddCell); a
    // terrain that draws itself whole answers false.
    virtual bool TakesCells() const { return false; }
    // Start of a frame's cells: the tiles and the cell marks are emptied.
    virtual void BeginCells() {}
    // One cell (column, row counted from the grid centre): 1 taken, 0 outside
    // the grid, -1 the tiles are full (the caller stops), -2 already handed in
    // this frame. maxHeight, when given, grows to the cell's highest corner.
    virtual int AddCell(int column, int row, float* maxHeight, float distance) {
        (void)column, (void)row, (void)maxHeight, (void)distance;
        return 0;
    }
    // How far from the eye cells are handed in.
    virtual float GetViewDistance() const { return 0.0f; }
    // The first point where the segment from a to b meets the ground, searched
    // from b towards a (the camera controller keeps its view out of the ground
    // with it); false when it meets none or the terrain cannot answer.
    using RenderObject::PickSegment;
    virtual bool PickSegment(const Vector3& a, const Vector3& b, Vector3& hit) {
        (void)a, (void)b, (void)hit;
        return false;
    }

    // The scene owns its terrains and replaces them at will; holders outside
    // it keep a TerrainRef, which reads null once the terrain is deleted.
    ~ITerrain() override {
        if (m_lifeToken) *m_lifeToken = nullptr;
    }
    const std::shared_ptr<ITerrain*>& GetLifeToken() {
        if (!m_lifeToken) m_lifeToken = std::make_shared<ITerrain*>(this);
        return m_lifeToken;
    }

private:
    std::shared_ptr<ITerrain*> m_lifeToken;
};

// A checked reference to a terrain the scene manager owns.
class TerrainRef {
public:
    TerrainRef() = default;
    explicit TerrainRef(ITerrain* terrain) : m_token(terrain ? terrain->GetLifeToken() : nullptr) {}
    ITerrain* Get() const { return m_token ? *m_token : nullptr; }
    void Reset() { m_token.reset(); }

private:
    std::shared_ptr<ITerrain*> m_token;
};

enum ETerrainKind { TERRAIN_EDITABLE = 0, TERRAIN_CLAY = 1 };

// What a new editable terrain is made of.
struct STerrainNewValues {
    String textureName;
    int width = 64, height = 64;  // cells
    int withHills = 0, hillAmount = 0, hillSize = 0;
    int heightSteps = 256;
    float cellSize = 1.0f;
    float heightRange = 64.0f;
};

class ITerrainFactory {
public:
    virtual ~ITerrainFactory() = default;
    // A terrain of the kind over the data of fileName, not yet Create()d;
    // null when the data does not load.
    virtual ITerrain* CreateTerrain(SceneManager* scene, ETerrainKind kind, const String& name, const String& fileName,
                                    unsigned long flags) = 0;
    // A new editable terrain made from the values, not yet Create()d; null
    // when the values are refused or the factory makes none.
    virtual ITerrain* CreateNewTerrain(SceneManager* scene, const String& name, const STerrainNewValues& values) {
        (void)scene, (void)name, (void)values;
        return nullptr;
    }
};

}  // namespace VokD3D
