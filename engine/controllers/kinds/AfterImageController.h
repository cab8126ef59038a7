// The fading trail of a swung weapon: each update records the blade as three
// points between the weapon's parts "weapon_helper" and "weapon1_helper",
// keeps the last few records and writes a ribbon of coloured triangles
// through them into a companion entity ("AfterImageEntity"), whose alpha
// falls from the newest record to the oldest. The companion belongs to the
// scene manager; the controller holds it by reference and removes it when
// it goes.
#pragma once
#include <cstdint>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Entity.h"

namespace VokD3D {

class SceneManager;
class SubEntity;

class AfterImageController : public IAfterImageController {
public:
    static constexpr int kMinSaved = 2;
    static constexpr int kMaxSaved = 10;
    // Four triangles between each pair of records.
    static constexpr int kVertices = 120;

    AfterImageController() = default;
    ~AfterImageController() override;

    IController* Clone(IObject* owner) override;
    // Binds the weapon; with a file name reads the "AfterImage" section of
    // that parameter file; makes the companion entity.
    void SetControlObject(IObject* object, const char* file) override;
    void PreUpdate(float dt) override;
    void Reset() override { m_recorded = 0; }
    // Either way the trail hides until the next update builds it.
    void Enable(bool on) override;
    const char* GetName() const override { return "AfterImage"; }

    // values: start alpha, end alpha, the three row factors, red, green,
    // blue. The saved-frame count (2..10) is taken only while there is no
    // companion, whose buffers are sized for it.
    void SetParam(float width, int savedFrames, const float values[8]) override;
    void CopyTo(IAfterImageController& other) const;

    Entity* GetTrailEntity() const { return m_trail.Get(); }
    int GetSavedFrames() const { return m_saved; }
    int GetRecorded() const { return m_recorded; }
    float GetAlphaStep() const { return m_alphaStep; }
    float GetStartAlpha() const { return m_startAlpha; }
    float GetEndAlpha() const { return m_endAlpha; }
    float GetWidth() const { return m_width; }
    const float* GetRowFactors() const { return m_rows; }
    int GetTriangleCount() const { return m_triangles; }
    const Vector3& GetBlade() const { return m_blade; }

private:
    bool ReadParams(const char* file);
    void SetParamValues(float width, int savedFrames, const float values[8]);
    void EmptyTrail(Entity& trail);

    float m_width = 1.0f;
    int32_t m_saved = 5;
    float m_colour[3] = {1.0f, 1.0f, 1.0f};
    float m_startAlpha = 1.0f;
    float m_endAlpha = 5.0f;
    float m_rows[3] = {0.0f, 0.5f, 0.0f};
    int32_t m_triangles = 0;
    int32_t m_recorded = 0;
    float m_alphaStep = 0.0f;
    Vector3 m_blade{0, 0, 0};
    Matrix4 m_firstMatrix = Matrix4::IDENTITY;
    Matrix4 m_secondMatrix = Matrix4::IDENTITY;
    // Record 0 is the newest: three points (first marker, middle, second
    // marker) and their normals.
    Vector3 m_points[kMaxSaved][3];
    Vector3 m_normals[kMaxSaved][3];
    bool m_histories = false;
    EntityRef<> m_entity;
    SubEntity* m_first = nullptr;
    SubEntity* m_second = nullptr;
    EntityRef<> m_trail;
    SceneManager* m_scene = nullptr;
};

}  // namespace VokD3D
