// A coloured, textured patch of light laid on the ground and on the objects
// around an entity. It owns a companion entity ("LightMap") whose geometry
// it rebuilds every update around the controlled entity: the terrain cells
// under a square about the entity, then the triangles of the entities and
// parts the searcher finds in a wider square. Over a cycle the colour runs
// through its keys and the texture through its frames; the patch may turn
// and pulse.
//
// What the effect loaders hand over through ILightMapController:
//   SetSettings (cycle duration, base radius, frame rate)
//   SetEnvironmentValue 1..5 = first key red, green, blue, alpha, duration;
//                       6..9 = last key red, green, blue, alpha; 10 unused
//   SetLightCount / SetLight = the middle keys (colour, share of the cycle)
//   SetNameCount / SetLightName = the texture frames' file names
//   SetRemaining (material type, method, clockwise, {rotation step, maximum
//                 scale, minimum scale, scale step}, pulse type)
#pragma once
#include <array>
#include <string>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Entity.h"

namespace VokD3D {

class RenderObject;
class SceneManager;
class SubEntity;
class Texture;

struct SLightMapKey {
    Color4 colour{1, 1, 1, 1};
    // The share of the cycle (0..1) the key's segment lasts.
    float duration = 0.0f;
};

// The colour at share a (0..1) of the cycle. Without middle keys the
// first key runs to the last over the first key's duration and goes on
// along the same line; a key of no duration is reached at once; past the
// sum of the durations the colour is white. Channels may leave 0..1: the
// packing clamps.
Color4 LightMapColourAt(const SLightMapKey& first, const std::vector<SLightMapKey>& middle, const SLightMapKey& last,
                        float a);

// The texture frame shown at time seconds into the cycle: never negative,
// also for a negative frame rate.
int LightMapFrameIndex(int frameRate, float time, int frameCount);

class LightMapController : public ILightMapController {
public:
    static constexpr int kMaxTextures = 256;
    static constexpr int kMaxTriangles = 2048;
    static constexpr int kVertices = 6144;
    static constexpr float kDefaultCycle = 5.0f;

    explicit LightMapController(int variant = 0) : m_variant(variant) {}
    ~LightMapController() override;

    unsigned GetType() const override { return CONTROLLER_LIGHT_MAP + unsigned(m_variant); }
    const char* GetName() const override { return "LightMap"; }
    IController* Clone(IObject* owner) override;
    // Reads the parameters (a ".cce" effect file's light-map record, or one
    // plain texture), builds the companion entity and takes the entity's
    // slot.
    void SetControlObject(IObject* object, const char* file) override;
    void PreUpdate(float dt) override;
    void Reset() override;
    // Shows or hides the companion.
    void Enable(bool on) override;

    // ---- ILightMapController ----------------------------------------------------
    void SetLightCount(int count) override;
    void SetLight(int index, float r, float g, float b, float a, float duration) override;
    void SetLightName(int index, const char* name) override;
    void SetSettings(float cycle, float baseRadius, int32_t frameRate) override;
    void SetEnvironmentValue(int index, float value) override;
    void SetNameCount(int32_t count) override;
    void SetRemaining(int32_t materialType, int32_t method, bool clockwise, const float values[4],
                      int32_t pulseType) override;
    int GetNameCount() const override { return m_textureCount; }
    const char* GetLightName(int index) const override;

    // Copies the look (radius, colour, frames, method and its steps) but not
    // the cycle duration nor the keys.
    void CopyTo(LightMapController& other) const;
    // Gives back the frames, the companion and the keys.
    void ReleaseLightMap();
    void SetFrameTexture(Texture* texture);

    // ---- the projection, run by PreUpdate -----------------------------------------
    void BuildStaticLight() { BuildGround(0); }
    void BuildRotatingLight() { BuildGround(1); }
    void BuildPulsingLight() { BuildGround(2); }
    void BuildRotatingPulsingLight() { BuildGround(3); }
    void ProjectOntoObjects();
    // Vertices added from index on: 3, or 0 for a triangle left out.
    int AddTerrainTriangle(const Vector3 (&triangle)[3], int index) { return AddTriangle(triangle, index, false); }
    int AddObjectTriangle(const Vector3 (&triangle)[3], int index) { return AddTriangle(triangle, index, true); }
    void ProjectOntoEntity(Entity* entity);
    void ProjectOntoSubEntity(SubEntity* part);

    // ---- state --------------------------------------------------------------------
    Entity* GetEntity() const { return m_entity; }
    Entity* GetLightMapEntity() const { return m_lightMap.Get(); }
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }
    float GetBaseRadius() const { return m_baseRadius; }
    const Color4& GetColour() const { return m_colour; }
    float GetCycle() const { return m_cycle; }
    float GetTime() const { return m_time; }
    float GetScale() const { return m_scale; }
    void SetScale(float scale) { m_scale = scale; }
    float GetAngle() const { return m_angle; }
    bool IsGrowing() const { return m_growing != 0; }
    int GetMethod() const { return m_method; }
    int GetPulseType() const { return m_pulseType; }
    int GetFrameRate() const { return m_frameRate; }
    int GetFrameIndex() const { return m_frame; }
    int GetMaterialType() const { return m_materialType; }
    int GetTriangleCount() const { return m_triangles; }
    const Vector3& GetCentre() const { return m_centre; }
    void SetCentre(const Vector3& centre) { m_centre = centre; }
    const SLightMapKey& GetFirstKey() const { return m_first; }
    const SLightMapKey& GetLastKey() const { return m_last; }
    const std::vector<SLightMapKey>& GetMiddleKeys() const { return m_keys; }
    Texture* GetFrame(int index) const {
        return index >= 0 && index < kMaxTextures ? m_textures[size_t(index)] : nullptr;
    }
    // Starts a rebuild by hand (what PreUpdate does before the method).
    void BeginGeometry();
    void EndGeometry();

private:
    // False when the file did not load.
    bool ReadEffectFile(const char* file);
    void LoadFrames();
    // Gives back the loaded frames and the companion.
    void ReleaseCompanion();
    void BuildGround(int method);
    void WalkGround();
    int AddTriangle(const Vector3 (&triangle)[3], int index, bool lift);
    void ProjectTriangles(const GeometryRecord& g, const uint16_t* faces, int faceCount, const Matrix4& world);
    int VertexCount() const;
    void SetVertexCount(int count);

    int m_variant;
    float m_radius = 1.0f;
    float m_baseRadius = 1.0f;
    Color4 m_colour{0.8f, 0.8f, 0.8f, 0.8f};
    float m_cycle = kDefaultCycle;
    Entity* m_entity = nullptr;
    EntityRef<> m_lightMap;
    SceneManager* m_scene = nullptr;
    int m_spaceId = 0;
    Vector3 m_centre;
    int m_triangles = 0;
    uint8_t m_growing = 0;
    float m_scale = 1.0f;
    float m_angle = 0.0f;
    uint8_t m_clockwise = 1;
    float m_rotationStep = 1.0f;
    float m_maxScale = 1.0f;
    float m_minScale = 0.5f;
    float m_scaleStep = 0.01f;
    int m_pulseType = 0;
    int m_method = 0;
    int m_frame = 0;
    int m_frameRate = 10;
    int m_textureCount = 0;
    std::array<Texture*, kMaxTextures> m_textures{};
    std::array<std::string, kMaxTextures> m_names;
    float m_time = 0.0f;
    int m_materialType = 10;
    SLightMapKey m_first{Color4(0.8f, 0.8f, 0.8f, 0.0f), 0.5f};
    SLightMapKey m_last{Color4(0.8f, 0.8f, 0.8f, 0.0f), 1.0f};
    std::vector<SLightMapKey> m_keys;
    // The boxes the rebuild grows; both of the companion's take it.
    AxisAlignedBox m_box;
};

}  // namespace VokD3D
