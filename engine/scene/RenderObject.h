// RenderObject: how the scene manager, the frame, the searcher, picking and
// the route tests treat every drawable thing alike (entities, sub-entities,
// particle and effect entities, bounding boxes, terrain). It holds the
// per-object display state and a set of virtual operations whose defaults do
// nothing, answer false, null, 0 or store their argument; subclasses
// override what they support.
#pragma once
#include <cstdint>

#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Node.h"
#include "engine/scene/SceneTypes.h"

namespace VokD3D {

class Camera;
class IController;
class RenderQueue;
struct Material;
struct RenderOperation;
struct SSearchNode;

class RenderObject : public TNode {
public:
    RenderObject();
    ~RenderObject() override;

    // Segment pick from (x1, y1, z1) to (x2, y2, z2); the hit point and, when
    // asked, the name of the part hit.
    virtual bool PickSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit, String* partName,
                             int pickDetail);
    virtual void SetLodFactor(float factor) { (void)factor; }
    virtual Material* GetMaterial() { return nullptr; }
    virtual void GetRenderOperation(RenderOperation* out) { (void)out; }
    virtual int UpdateVisibility(Camera* camera, int flag);
    virtual int AddToRenderQueue(RenderQueue* queue, Camera* camera, bool frustumTest);
    virtual int AddToRenderQueueClipped(RenderQueue* queue, Camera* camera, int flag);
    // The world matrix after a rebuild.
    virtual const Matrix4& GetWorldTransform() { return GetTransform(); }
    virtual float GetCameraDistanceSq(Camera* camera) {
        (void)camera;
        return 0.0f;
    }
    virtual void RegisterUpdate() {}
    virtual IController* GetController(unsigned type, bool askChildren) {
        (void)type;
        (void)askChildren;
        return nullptr;
    }
    virtual int GetFaceCount() { return 0; }
    virtual void SetColor(float r, float g, float b, float a) { (void)r, (void)g, (void)b, (void)a; }
    virtual RenderObject* FindByName(const char* name) {
        (void)name;
        return nullptr;
    }
    virtual void RemoveFromSearch() {}
    virtual int GetKindCode() { return 2; }
    virtual bool GetHeight(float x, float z, float& height, float top, int pickDetail);
    virtual bool GetHeightNormal(float x, float z, float& height, Vector3& normal, float top);
    virtual bool GetHeightSlope(float x, float z, float& height, float& angle);
    virtual bool IsSegmentBlocked(float x1, float z1, float x2, float z2, float y, float low, float high, float angle);
    virtual bool IntersectSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit,
                                  Vector3& normal);
    virtual bool OverlapsHeight(float y, float height);
    virtual void SetTransparency(float alpha) { m_transparency = alpha; }
    virtual void SetVisibleState(bool visible, bool keep) {
        m_visible = visible;
        m_keep = keep;
    }
    virtual void SetRender(bool on) { m_render = on; }
    virtual void MarkDelete(bool on) { m_deleted = on; }
    virtual void SetObjectSet(E_OBJ_SET group) { m_objectGroup = group; }
    // These three store the value and pass it on to the first child and the
    // later siblings in the subclasses that have parts.
    virtual void SetPickMode(int mode) { m_pickMode = mode; }
    virtual void SetPickMethod(int method) { m_pickMethod = method; }
    virtual void SetDeformedGeometry(bool on) { m_deformed = on; }
    virtual void PreUpdate(float dt) { (void)dt; }
    virtual void SetDetailLevel(int level) { (void)level; }
    virtual void SetCutType(E_RO_DEAL_FUNC type) { m_cutType = type; }
    // Resource-file lookups of entities; empty when none.
    virtual String FindResFile(const char* path, const char* folder);
    virtual String CheckResFile(const char* name);

    bool IsDeleted() const { return m_deleted; }
    bool IsVisible() const { return m_visible; }
    bool IsRender() const { return m_render; }
    bool IsKeep() const { return m_keep; }
    float GetTransparency() const { return m_transparency; }
    bool IsDeformedGeometry() const { return m_deformed; }
    E_OBJ_SET GetObjectSet() const { return m_objectGroup; }
    int GetPickMode() const { return m_pickMode; }
    int GetPickMethod() const { return m_pickMethod; }
    int GetShadowMode() const { return m_shadowMode; }
    void SetShadowMode(int mode) { m_shadowMode = mode; }
    int GetOutlineMode() const { return m_outlineMode; }
    void SetOutlineMode(int mode) { m_outlineMode = mode; }
    E_RO_DEAL_FUNC GetCutType() const { return m_cutType; }
    float GetCutDistance() const { return m_cutDistance; }
    void SetCutDistance(float distance) { m_cutDistance = distance; }
    int32_t GetSpaceId() const { return m_spaceId; }
    void SetSpaceId(int32_t id) { m_spaceId = id; }
    int32_t GetKind() const { return m_kind; }
    SSearchNode* GetSearchNode() const { return m_searchNode; }
    void SetSearchNode(SSearchNode* node) { m_searchNode = node; }
    bool IsDrawing() const { return m_drawing; }
    const float* GetTargetPoint() const { return m_targetPoint; }
    void SetTargetPoint(float x, float y, float z) {
        m_targetPoint[0] = x;
        m_targetPoint[1] = y;
        m_targetPoint[2] = z;
    }

protected:
    RenderObject* FirstChildObject() const { return static_cast<RenderObject*>(FirstChildNode()); }
    RenderObject* NextSiblingObject() const { return static_cast<RenderObject*>(NextSiblingNode()); }
    // Passes a call on as the propagating setters walk: to the first child,
    // then (unless this is its parent's last child) to the next sibling.
    template <class F>
    void PassOn(F&& f) {
        if (RenderObject* c = FirstChildObject()) f(c);
        if (RenderObject* s = NextSiblingObject()) f(s);
    }

    bool m_deleted = false;
    bool m_visible = true;
    bool m_render = true;
    float m_transparency = 1.0f;
    bool m_deformed = false;
    float m_targetPoint[3] = {0, 0, 0};
    E_OBJ_SET m_objectGroup = 7;
    int32_t m_pickMode = 0;
    int32_t m_pickMethod = 5;   // 5: the object group's default
    int32_t m_shadowMode = 0;   // 5: on the frame's shadow list
    int32_t m_outlineMode = 0;  // 6: on the frame's outline list
    bool m_keep = false;
    SSearchNode* m_searchNode = nullptr;
    int32_t m_spaceId = -1;
    int32_t m_kind = RO_KIND_NONE;
    E_RO_DEAL_FUNC m_cutType = 0;
    float m_cutDistance = 0.0f;
    bool m_drawing = true;
};

}  // namespace VokD3D
