// The shadow of an entity, drawn by a companion entity ("Shadow") that the
// controller creates in the scene and owns. Mode 4 projects the entity onto
// the terrain: the companion becomes a decal of the terrain triangles under
// the entity, textured with a 64 x 64 shadow image baked from the model and
// kept in a file beside it ("<model>.bmp"). Mode 5 extrudes the model's
// silhouette away from the scene's shadow lights into a volume, which the
// scene's stencil pass draws through RenderShadow. Mode 0 computes nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Entity.h"

namespace VokD3D {

class SceneManager;

class ShadowController : public IShadowController {
public:
    static constexpr int kImageSize = 64;
    static constexpr int kImagePixels = kImageSize * kImageSize;
    static constexpr int kDecalTriangles = 1024;
    static constexpr int kDecalVertices = 7168;
    static constexpr int kVolumeVertices = 10240;
    static constexpr int kEdges = 6144;
    // Far ends of the extruded silhouette.
    static constexpr float kExtrusion = 10000.0f;

    enum EPixelClass : int32_t { PIXEL_UNDECIDED = 0, PIXEL_SHADOW = 1, PIXEL_LIT = 2 };
    struct SEdge {
        Vector3 a, b;
    };

    ShadowController();
    ~ShadowController() override;

    void SetControlObject(IObject* object, const char* text) override;
    void PreUpdate(float dt) override;
    void Reset() override;
    void Enable(bool on) override;
    const char* GetName() const override { return "Shadow"; }

    void SetMode(int mode) override { m_mode = mode; }
    void MakeShadowFileNames() override;
    void LoadShadowTexture() override;
    void RebuildShadow() override { RebuildShadowImage(); }
    bool UpdateAlpha(float alpha) override;
    void DeleteShadowFiles() override;
    // The scene names the model's effect script; the names follow the model
    // as MakeShadowFileNames derives them.
    void SetUpFromScript(const char* script) override;
    void SetParameters(float a, float b, float c, float d) override;
    void RenderShadow() override;

    // ---- the shadow image ---------------------------------------------------------
    // Bakes, smooths, saves and loads the image; false without a projection
    // that reached the terrain or when the file could not be written.
    bool RebuildShadowImage();
    void ClearShadowImage();
    void BakeShadowImage();
    void FillOutsidePixels();
    void BlurShadowImage();
    bool RayHitsModel(Entity* entity, const Vector3& origin, const Vector3& direction, bool wholeEntity);
    bool RayHitsPart(SubEntity* part, const Vector3& origin, const Vector3& direction);
    static bool IsInsideTriangle2D(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p);

    // ---- the silhouette -------------------------------------------------------------
    // Removes the edge (p, q) or (q, p) found from start on (the last entry
    // moves into its place), else appends (p, q) when there is room.
    static void ToggleSilhouetteEdge(SEdge* list, size_t start, size_t& count, size_t capacity, const Vector3& p,
                                     const Vector3& q);

    // ---- state, for the scene and the tests -------------------------------------------
    int GetMode() const { return m_mode; }
    Entity* GetShadowEntity() const { return m_shadowEntity.Get(); }
    Entity* GetControlledEntity() const { return m_entity.Get(); }
    bool IsReady() const { return m_ready; }
    const Vector3& GetCentre() const { return m_centre; }
    float GetHalfSize() const { return m_halfSize; }
    int GetDecalTriangleCount() const { return m_decalTriangles; }
    size_t GetEdgeCount() const { return m_edgeCount; }
    const SEdge* GetEdges() const { return m_edges.data(); }
    float GetShadowAlpha() const { return m_shadowAlpha; }
    void SetShadowAlpha(float alpha) { m_shadowAlpha = alpha; }
    Color4* GetImage() { return m_image.data(); }
    int32_t* GetPixelClasses() { return m_classes.data(); }
    const std::string& GetImageFileName() const { return m_imageFile; }
    const std::string& GetCompanionFileName() const { return m_companionFile; }
    const float* GetEffectValues() const { return m_effect; }

private:
    SceneManager* Scene() const;
    bool Projection();
    void BuildTerrainDecal();
    int AddDecalTriangle(const Vector3 (&t)[3], int index);
    void BuildShadowVolume();
    void HideShadowEntity();
    bool SaveAndLoad();
    std::string ResolvedImagePath() const;

    EntityRef<> m_entity;
    EntityRef<> m_shadowEntity;
    float m_halfSize = 0.0f;
    Vector3 m_centre;
    float m_effect[4] = {0.0f, 0.0f, 0.0f, 0.2f};
    std::vector<Color4> m_image;
    float m_shadowAlpha = 0.2f;
    std::vector<int32_t> m_classes;
    int m_decalTriangles = 0;
    std::vector<SEdge> m_edges;
    size_t m_edgeCount = 0;
    std::string m_imageFile;
    std::string m_companionFile;
    int m_mode = 5;
    // Per sub-entity: its centre and eight corners, and which reached the
    // terrain; sized by the entity's parts.
    std::vector<Vector3> m_centres, m_corners;
    std::vector<uint8_t> m_centreHits, m_cornerHits;
    bool m_ready = false;
    AxisAlignedBox m_decalBox;
    // Where each edge of the part being walked sits in the edge list: the
    // toggle's search without walking the list (EdgeIndex.cpp).
    struct SEdgeIndex;
    static SEdgeIndex& SharedEdgeIndex();
    void ToggleIndexed(const Vector3& p, const Vector3& q);
    // The world transform of the last recomputation: an unmoved entity is
    // not recomputed.
    Matrix4 m_lastWorld;
    bool m_haveLastWorld = false;
};

}  // namespace VokD3D
