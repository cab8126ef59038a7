// A particle effect placed in the scene. It owns its emitter and shows the
// particles either as camera-facing quads written every frame into a
// generated mesh-less entity (billboards), or as one clone of a model entity
// per live particle. Those entities belong to the scene manager; the
// particle entity only refers to them and removes them when it goes. It
// draws nothing itself.
#pragma once
#include <memory>
#include <vector>

#include "engine/scene/Entity.h"
#include "engine/scene/ParticleDefinition.h"
#include "engine/scene/ParticleEmitter.h"

namespace VokD3D {

class CEffectParamterParser;

enum EParticleDisplay { PARTICLE_DISPLAY_NONE = 0, PARTICLE_DISPLAY_BILLBOARDS = 1, PARTICLE_DISPLAY_CLONES = 2 };

class ParticleEntity : public Entity {
public:
    // Where hidden display entities wait.
    static constexpr float kParkedY = 9999.0f;

    ParticleEntity(SceneManager* scene, const String& name, int spaceId, int cutType, int creationGroup);
    ~ParticleEntity() override;

    // Builds the effect from an effect file (every definition in it; the
    // last one read stays). A name that is empty or a prefix of "NULL" does
    // nothing.
    bool CreateParticles(const char* file, const char* modelPath);
    // Reads one definition at the parser's cursor and builds the effect. A
    // null model path shows billboards; an empty one or one starting with
    // "0" too; any other names the model to clone. False when the definition
    // could not be read whole (nothing of it is built).
    bool CreateFromParser(CEffectParamterParser* parser, const char* modelPath);
    // Builds the effect from a definition already read; effectName names
    // the display entities it makes.
    void CreateFromDefinition(const ParticleDefinition& def, const char* modelPath, const char* effectName);

    void Reset();
    void Stop();
    void SetStartPos(const Vector3& p);
    void SetEndPos(const Vector3& v);
    // Null without a scene, an emitter or a model entity.
    ParticleEntity* Clone();

    // ---- render object ----------------------------------------------------------
    void GetRenderOperation(RenderOperation* out) override {
        if (out) *out = RenderOperation();
    }
    void MarkDelete(bool on) override;
    // The frame step; runs no controllers.
    void PreUpdate(float dt) override;

    // ---- state ------------------------------------------------------------------
    ParticleEmitter* GetEmitter() const { return m_emitter.get(); }
    int GetDisplayMode() const { return m_mode; }
    Entity* GetModelEntity() const { return m_model.Get(); }
    int GetCloneCount() const { return static_cast<int>(m_clones.size()); }
    Entity* GetClone(int i) const {
        return i >= 0 && i < GetCloneCount() ? m_clones[static_cast<size_t>(i)].Get() : nullptr;
    }
    const String& GetCreationName() const { return m_creationName; }
    bool IsActive() const { return m_active; }
    bool IsDone() const { return m_done; }
    int GetTriangles() const { return m_triangles; }
    int GetParticlesUpdated() const { return m_particlesUpdated; }
    int GetMaterialFrame() const { return m_frame; }
    const Vector3& GetEndPoint() const { return m_endPoint; }
    const Vector3& GetStartPoint() const { return m_startPoint; }
    const Vector3& GetRelativeEnd() const { return m_relativeEnd; }
    const Quaternion& GetEndOrientation() const { return m_endOrientation; }
    bool HasEndPointFlag() const { return m_endPointFlag; }
    float GetBillboardWidth() const { return m_billboardWidth; }
    float GetBillboardHeight() const { return m_billboardHeight; }

    void SetBillboardSize(float width, float height) {
        m_billboardWidth = width;
        m_billboardHeight = height;
    }
    void SetCornerOffsets(const Vector3& a, const Vector3& b) {
        m_cornerA = a;
        m_cornerB = b;
    }
    void SetBoxMode(int mode) { m_boxMode = mode < 0 ? 0 : (mode > 2 ? 2 : mode); }
    void SetFrameLoopLimit(int limit) { m_loopLimit = limit; }
    void SetPathSpeed(float speed);
    void SetTimeScale(float scale) { m_timeScale = scale; }
    void SetReportWhenDone(bool on) { m_reportWhenDone = on; }
    void SetRemoveRequest(bool on) { m_removeRequest = on; }
    void SetEndPointFlag(bool on) { m_endPointFlag = on; }

private:
    void BuildBillboardEntity(int slots);
    void SetUpTemplate(Entity* model);
    void DropDisplay();
    void ApplyMaterialWords(const ParticleDefinition& def);
    void UpdateMaterialFrame();
    void WriteBillboards();
    void PlaceClones();
    void ParkClones();
    String EffectName() const { return m_effectName; }

    String m_creationName;
    String m_effectName;
    int32_t m_mode = PARTICLE_DISPLAY_NONE;
    EntityRef<> m_model;
    std::vector<EntityRef<>> m_clones;
    std::unique_ptr<ParticleEmitter> m_emitter;
    float m_billboardWidth = 0.2f, m_billboardHeight = 0.2f;
    int32_t m_frame = 0;
    int32_t m_loopLimit = -1;
    int32_t m_loopsDone = 0;
    bool m_active = false;
    bool m_endPointFlag = false;
    int32_t m_triangles = 0;
    int32_t m_particlesUpdated = 0;
    Vector3 m_cornerA{0, 0, 0}, m_cornerB{0, 0, 0};
    Quaternion m_endOrientation{0, 0, 0, 1};
    bool m_orientClones = false;
    bool m_pitchTowardEnd = false;
    int32_t m_boxMode = 0;
    Vector3 m_startPoint{0, 0, 0};
    Vector3 m_relativeEnd{0, 0, 0};
    Vector3 m_endPoint{0, 0, 0};
    float m_pathSpeed = 0.0f;
    float m_timeScale = 1.0f;
    bool m_reportWhenDone = false;
    bool m_done = false;
    bool m_removeRequest = false;
    bool m_follow = false;
    bool m_cameraMissingLogged = false;
};

}  // namespace VokD3D
