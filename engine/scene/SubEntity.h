// One drawable part of an entity: one sub-mesh placed as a child node of the
// entity, with its material, per-instance buffers (deformed positions and
// normals, vertex colours, spring state), a progressive level of detail, up
// to three detail-level sub-meshes and the triangle queries of picking and
// the route tests.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/controllers/IObject.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/BoundingBox.h"
#include "engine/scene/RenderObject.h"

namespace VokD3D {

class Entity;
class SceneManager;
class SubMesh;
struct SVertexInfluence;

// Per-vertex spring state: current and previous position and a vector the
// spring simulation owns.
struct SPhysicalProperty {
    Vector3 position;
    Vector3 previous;
    Vector3 extra;
};

// The default pick method of an object group (pick method 5).
int DefaultPickMethod(int group);

class SubEntity : public RenderObject, public IObject {
public:
    SubEntity(Entity* owner, SubMesh* subMesh);
    ~SubEntity() override;

    int GetVertexCount() const;
    const float* GetMeshVertices() const;
    const float* GetMeshNormals() const;
    SVertexInfluence** GetVertexInfluences() const;
    float* GetVertexBuffer();
    float* GetNormalBuffer();
    uint32_t* GetColorBuffer();
    SPhysicalProperty* GetPhysicalProperties();
    void SetLevelSubMeshes(SubMesh* const* subMeshes, int n);

    SubMesh* GetSubMesh() const { return m_subMesh; }
    Entity* GetOwner() const { return m_owner; }
    void SetMaterial(Material* material) { m_material = material; }
    int GetDetailLevel() const { return m_detailLevel; }
    float GetLodFactor() const { return m_lodFactor; }
    int GetLodIndexCount() const { return m_lodIndexCount; }
    int GetLodVertexCount() const { return m_lodVertexCount; }
    const uint16_t* GetLodIndices() const { return m_lodIndices.empty() ? nullptr : m_lodIndices.data(); }
    // The line box drawn around the part while boxes are shown; made on
    // first use, since most parts are never boxed.
    BoundingBox& GetBoundingBoxObject();

    // The sub-mesh name (the node name may differ).
    const String& GetSubMeshName() const;

    void TransformNormal() override;
    bool PickSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit, String* partName,
                     int pickDetail) override;
    void SetLodFactor(float factor) override;
    Material* GetMaterial() override { return m_material; }
    void GetRenderOperation(RenderOperation* out) override;
    int AddToRenderQueue(RenderQueue* queue, Camera* camera, bool frustumTest) override;
    float GetCameraDistanceSq(Camera* camera) override;
    void RegisterUpdate() override;
    IController* GetController(unsigned type, bool askChildren) override;
    int GetFaceCount() override;
    RenderObject* FindByName(const char* name) override;
    void RemoveFromSearch() override;
    int GetKindCode() override { return m_kindCode; }
    bool GetHeight(float x, float z, float& height, float top, int pickDetail) override;
    bool GetHeightNormal(float x, float z, float& height, Vector3& normal, float top) override;
    bool GetHeightSlope(float x, float z, float& height, float& angle) override;
    bool IsSegmentBlocked(float x1, float z1, float x2, float z2, float y, float low, float high, float angle) override;
    bool IntersectSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit,
                          Vector3& normal) override;
    bool OverlapsHeight(float y, float height) override;
    void SetTransparency(float alpha) override;
    void SetColor(float r, float g, float b, float a) override;
    void MarkDelete(bool on) override;
    void SetObjectSet(E_OBJ_SET group) override;
    void SetPickMode(int mode) override;
    void SetPickMethod(int method) override;
    void SetDeformedGeometry(bool on) override;
    // Runs the controller pre-update loop (both bases answer with this).
    void PreUpdate(float dt) override { IObject::PreUpdate(dt); }
    void SetDetailLevel(int level) override;

private:
    // The positions picking and the height queries read.
    const float* SourcePositions() const;
    void EnsureVertexSized(std::vector<float>& buffer, int components);

    Material* m_material = nullptr;
    SubMesh* m_subMesh;
    SubMesh* m_levels[kDetailLevels] = {nullptr, nullptr, nullptr};
    int32_t m_detailLevel = 0;
    Entity* m_owner;
    // Kept apart from the owner: a part is destroyed while its owner is
    // already being torn down and may no longer be asked.
    SceneManager* m_scene = nullptr;
    int32_t m_kindCode = 0;
    // Per-instance buffers sized for the current sub-mesh; a switch of
    // detail level to one with more vertices grows them before anyone
    // writes or the driver reads.
    std::vector<float> m_positions;
    std::vector<float> m_normals;
    std::vector<SPhysicalProperty> m_springs;
    int32_t m_lodVertexCount = 0;
    uint16_t m_lodIndexCount = 0;
    std::vector<uint16_t> m_lodIndices;
    float m_lodFactor = 1.0f;
    std::vector<uint32_t> m_colours;
    std::unique_ptr<BoundingBox> m_boundingBox;
};

}  // namespace VokD3D
