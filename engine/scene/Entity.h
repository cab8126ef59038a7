// The displayed model of the scene: one node that owns the parts built from
// a mesh resource (one SubEntity per sub-mesh), one render material per mesh
// material with a saved copy for restoring, the model scripts that dress it
// with controllers, and the resource files web mode still has to fetch. It
// is a render object and a controller host.
#pragma once
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "engine/controllers/IObject.h"
#include "engine/foundation/render/GeometryRecord.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/BoundingBox.h"
#include "engine/scene/RenderObject.h"
#include "engine/scene/SceneSeams.h"

namespace VokD3D {

class Entity;
class Mesh;
class MeshMaterial;
class SceneManager;
class SubEntity;
class SubMesh;

class Entity : public RenderObject, public IObject {
public:
    // mesh may be null (a model without parts). The entity takes one
    // reference on the mesh (the creator's load).
    Entity(SceneManager* scene, const String& name, Mesh* mesh, int spaceId, int cutType, int creationGroup,
           int objectGroup, bool classifyParts);
    ~Entity() override;

    // ---- building ---------------------------------------------------------------
    bool AddMeshParts(Mesh* mesh, const char* names, int group);
    void LoadModelScripts(bool apply);
    bool AddResFile(const char* name, const char* tag);
    bool HasResFile(const char* name) const;
    bool CopyResFiles(const Entity* other, const char* tag);
    bool ModifyTexture(const char* partNames, float du, float dv, float rotation, float su, float sv, const char* file,
                       int slot);
    void ReportMissingTexture(const char* texture) const;
    void ReleaseResources();
    SubEntity* GetSubEntity(int index) const;
    int GetSubEntityCount() const { return static_cast<int>(m_parts.size()); }
    void SetSelfIlluminated(bool on);

    // ---- named parts ------------------------------------------------------------
    void ClassifyPart(SubEntity* part);
    bool BuildSpecialParts();
    const std::vector<SubEntity*>& SelectParts(const char* names);
    SubEntity* FindSubEntity(const String& name) const;
    int FindPartIndex(const String& name) const;
    int CountPartsNamed(const String& name) const;

    // ---- render object ----------------------------------------------------------
    void TransformNormal() override;
    bool PickSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit, String* partName,
                     int pickDetail) override;
    void SetLodFactor(float factor) override;
    Material* GetMaterial() override { return m_materialCount > 0 ? &m_materials.front() : nullptr; }
    void GetRenderOperation(RenderOperation* out) override;
    float GetCameraDistanceSq(Camera* camera) override;
    IController* GetController(unsigned type, bool askChildren) override;
    // The own geometry carries no index list: no faces of its own.
    int GetFaceCount() override { return 0; }
    RenderObject* FindByName(const char* name) override;
    void RemoveFromSearch() override;
    bool GetHeight(float x, float z, float& height, float top, int pickDetail) override;
    bool GetHeightNormal(float x, float z, float& height, Vector3& normal, float top) override;
    bool GetHeightSlope(float x, float z, float& height, float& angle) override;
    bool IntersectSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit,
                          Vector3& normal) override;
    // Stores the group, passes it on as the propagating setters do (unless
    // the link mode is 1), then gives it to every part.
    void SetObjectSet(E_OBJ_SET group) override;
    // With parts: the box becomes the union of the parts' world boxes.
    void UpdateBoundingBox();
    void SetPickMode(int mode) override;
    void SetPickMethod(int method) override;
    void SetDeformedGeometry(bool on) override;
    void PreUpdate(float dt) override { IObject::PreUpdate(dt); }
    // Marks the entity and everything attached below it; the scene purges
    // it from its per-frame lists.
    void MarkDelete(bool on) override;
    // Queues a search update once; marked queued only when the scene took
    // it, so an entity no camera shows is re-indexed once one does.
    void RegisterUpdate() override;
    void SetSoundListener(bool on) override { m_soundListener = on; }
    void SetDetailLevel(int level) override;
    String FindResFile(const char* path, const char* folder) override;
    String CheckResFile(const char* name) override;

    // ---- state ------------------------------------------------------------------
    SceneManager* GetSceneManager() const { return m_scene; }
    Mesh* GetMesh() const { return m_mesh; }
    int GetMaterialCount() const { return static_cast<int>(m_materialCount); }
    Material* GetMaterialAt(int i) { return i >= 0 && i < m_materialCount ? &m_materials[i] : nullptr; }
    const std::vector<Material>& GetSavedMaterials() const { return m_saved; }
    const std::vector<SubEntity*>& GetParts() const { return m_parts; }
    const std::vector<String>& GetScriptNames() const { return m_scripts; }
    const std::vector<String>& GetSpecialPartNames() const { return m_specialParts; }
    const std::vector<String>& GetResFiles() const { return m_resFiles; }
    void ClearResFiles() { m_resFiles.clear(); }
    int GetCreationGroup() const { return m_creationGroup; }
    float GetLodFactor() const { return m_lodFactor; }
    int GetDetailLevel() const { return m_detailLevel; }
    bool IsSoundListener() const { return m_soundListener; }
    void SetClassificationOff(bool on) { m_classificationOff = on; }
    // Text entities keep their shared placeholder texture when released.
    void SetTextEntity(bool on) { m_textEntity = on; }
    bool IsTextEntity() const { return m_textEntity; }
    void SetHeadOffset(float offset) { m_headOffset = offset; }
    float GetHeadOffset() const { return m_headOffset; }
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }
    GeometryRecord& GetOwnGeometry() { return m_geometry; }
    // Whether the first part's slot-0 texture is transparent at texel
    // (x, y); false without a part, material or texture.
    bool CheckHollow(float x, float y) const;

    // ---- display state ------------------------------------------------------------
    // Colours, types and display modes change reversibly: the first change
    // takes a copy of the materials that a restore gives back.
    void SetMaterialColor(float x);
    void SetMaterialColor(float r, float g, float b);
    void SetMaterialType(int type);
    void SetDisplayMode(unsigned mode);
    void SetMixColor(uint8_t r, uint8_t g, uint8_t b, const char* parts);
    // A game's highlight: every material takes the colour (ambient, diffuse
    // and emissive, so it shows lit or not); a non-zero a takes it off again.
    void SetColor(float r, float g, float b, float a) override;
    // The same for material i alone, as a part's highlight; reset gives it
    // back from the saved copy.
    void SetMaterialColorAt(int i, float r, float g, float b, bool reset);
    // 0 clear, 1 fur, 2 material colour, 3 part boxes, 4 light map, 5 shadow,
    // 6 outline; controllers through the controller seam.
    void SetEffectMethod(unsigned method, float a, float b, float c, float d, float e, const char* text);
    void DoSetColor(float r, float g, float b, const char* part, bool flag);
    void DoSetTransparency(float alpha, const char* part);
    void SetViewRect(int left, int top, int right, int bottom);
    void SetSrcRect(int left, int top, int right, int bottom);
    // One rectangle per texture layer of a flip-book panel; an index outside
    // the first part's texture-coordinate sets is refused.
    void SetViewRectVertexAnimate(int index, const RECT* rects);
    bool CheckHollow(float x, float y);
    void SetVisible(bool visible, bool keep, const char* parts);
    void SetTransparency(float alpha) override;
    // The frame's fading: clamped to 0.01..0.99, visibility untouched.
    void SetFadeAlpha(float alpha);
    void SetRender(bool on) override;
    void DoTranslate(float x, float y, float z, const char* parts, uint8_t mode);
    int UpdateVisibility(Camera* camera, int cull) override;
    int AddToRenderQueue(RenderQueue* queue, Camera* camera, bool cull) override;
    int AddToRenderQueueClipped(RenderQueue* queue, Camera* camera, int cull) override;
    int AddBoundingBoxes(RenderQueue* queue, Camera* camera, bool show);
    int32_t GetDisplayMode() const { return m_displayMode; }
    // The pass stamp of the frame that last ran this entity's update, so an
    // entity indexed by parts is updated (and shadowed, outlined) once.
    uint32_t m_frameStamp = 0;
    uint32_t m_fadeStamp = 0;
    // The distance from the camera's target the frame measured last.
    float m_cameraDistance = 0.0f;

    // ---- attachment (written by the scene manager's Attach) -------------------
    // The root of the node chain this entity hangs in (itself when free).
    Entity* GetRoot();
    // The part of the parent this entity was last attached to, at most 259
    // bytes of what the caller gave.
    const String& GetAttachPartName() const { return m_attachPartName; }
    void SetAttachPartName(const char* name);
    int32_t m_attachMode = 0;
    // Every Attach call is recorded here (duplicates included) for the
    // display layer to repeat after a download. The lists never own: an
    // entity that goes takes itself off its counterparts' lists.
    const std::vector<Entity*>& GetAttachedEntities() const { return m_attachedEntities; }
    const std::vector<Entity*>& GetAttachParents() const { return m_attachParents; }
    void RecordAttach(Entity* child);
    // Effect entities bind their effect parts to the attach target and reset
    // their own scale; plain entities have nothing of the kind.
    virtual void BindEffectPartsTo(TNode* target) { (void)target; }
    virtual void ResetEffectScale() {}

    // ---- combined models and panels ------------------------------------------------
    // A combined model holds one reference on each component mesh its parts
    // point into, given back with the entity's resources.
    void HoldComponentMesh(Mesh* mesh);
    void SetComponents(unsigned count, const char** meshNames, const char** partLists);
    const std::vector<String>& GetComponentMeshNames() const { return m_componentMeshNames; }
    const std::vector<String>& GetComponentPartLists() const { return m_componentPartLists; }
    void AddScriptName(const String& name) { m_scripts.push_back(name); }
    // A mesh whose first sub-mesh is named "plane", with materials.
    bool IsPanel() const;
    int32_t m_panelValue = 0;
    // Panels: the texture pixels shown (left, top, right, bottom), as clamped
    // and as last asked for, the screen clip rectangle and the source origin.
    int32_t m_srcRect[4] = {0, 0, 0, 0};
    int32_t m_requestedSrcRect[4] = {0, 0, 0, 0};
    int32_t m_viewRect[4] = {0, 0, 0, 0};
    int32_t m_panelOrigin[2] = {0, 0};

    // ---- particle and effect entities ------------------------------------------
    // Objects that refer to an entity they do not own keep a copy of this
    // token: the destructor clears it, so a holder sees the entity gone.
    const std::shared_ptr<Entity*>& GetLifeToken();
    // Resizes the material array; new materials write no depth and have no
    // specular colour and power 0; dropped ones give their textures back.
    void SetMaterialCount(int count);
    // Material i becomes a copy of from, with one more reference on each of
    // its textures (the old textures of material i are given back).
    void CopyMaterialCounted(int i, const Material& from);
    // Keeps the materials as they are now for the display effects to go
    // back to; once (the first saved copy holds the originals).
    void SaveMaterials();

    // ---- what the display layer keeps on its entities -----------------------
    // The 2-D mark (an entity shown by an orthographic camera) with the 2-D
    // position, rotation and size the display's moves store, the two sizing
    // values of background and space entities, and the aim object (checked:
    // its token reads null once that entity is gone).
    bool m_2DMark = false;
    Vector3 m_2DPosition, m_2DRotation, m_2DSize{1, 1, 1};
    float m_sizing[2] = {0.0f, 0.0f};
    std::shared_ptr<Entity*> m_aimObject;

    bool m_removed = false;
    // Set by the final processing while it takes the entity off its lists.
    bool m_finalPending = false;
    bool m_webPending = false;
    bool m_webScriptPending = false;
    bool m_webTexturePending = false;
    bool m_webPlaceholder = false;
    int32_t m_webAnimation = 0;
    int32_t m_flashBound = 0;
    int32_t m_flashFile = 0;
    // The scene clock (ms) when the entity's animation last started; the
    // skeleton animation and flash controllers measure their time from it.
    int32_t m_animationStart = 0;
    bool m_shadowFlag = false;
    bool m_fadeFlag = false;
    bool m_queuedForUpdate = false;
    int32_t m_displayMode = 0;

private:
    // Fills a material from a mesh material (colours, culling, textures);
    // true when nothing went missing.
    bool FillMaterial(Material& material, const MeshMaterial& from);
    static void ApplyNameRules(Material& material, const SubMesh& subMesh, const String& materialName);
    SubEntity* MakePart(SubMesh* subMesh, SubMesh* const* levels, int levelCount);
    void ReleaseMaterialTextures(Material& material);
    void RestoreMaterials();
    // Rebuilds the panel quad's positions and every box from a w x h quad.
    void SetQuadPositions(float right, float top, float left, float bottom);

    bool m_classifyParts;
    bool m_classificationOff = false;
    GeometryRecord m_geometry;
    BoundingBox m_boxObject;
    void* m_userData = nullptr;
    Mesh* m_mesh = nullptr;
    // Parts point into these materials: a deque keeps every element where it
    // is while a combined model appends the materials of further meshes.
    std::deque<Material> m_materials;
    uint16_t m_materialCount = 0;
    std::vector<Material> m_saved;
    bool m_soundListener = false;
    std::vector<SubEntity*> m_parts;
    std::vector<SubEntity*> m_selection;
    SceneManager* m_scene;
    std::vector<String> m_specialParts;
    std::vector<String> m_scripts;
    float m_lodFactor = 1.0f;
    float m_headOffset = 0.0f;
    int32_t m_creationGroup;
    std::vector<String> m_resFiles;
    std::vector<String> m_savedResFiles;
    int32_t m_detailLevel = 0;
    bool m_textEntity = false;
    std::vector<Mesh*> m_componentMeshes;
    std::vector<String> m_componentMeshNames;
    std::vector<String> m_componentPartLists;
    String m_attachPartName;
    std::vector<Entity*> m_attachedEntities;
    std::vector<Entity*> m_attachParents;
    std::shared_ptr<Entity*> m_lifeToken;
};

// A reference to an entity that someone else owns (the scene manager): it
// answers null once the entity is deleted.
template <class T = Entity>
class EntityRef {
public:
    EntityRef() = default;
    explicit EntityRef(T* entity) : m_token(entity ? entity->GetLifeToken() : nullptr) {}
    T* Get() const { return m_token && *m_token ? static_cast<T*>(*m_token) : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() { m_token.reset(); }

private:
    std::shared_ptr<Entity*> m_token;
};

// A name from game data that may be opened under a resource folder: not
// empty, shorter than 260 bytes, relative (no leading separator, no drive)
// and without a ".." component.
bool IsConfinedResourceName(const String& name);

}  // namespace VokD3D
