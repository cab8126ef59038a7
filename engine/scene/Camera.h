// An eye with an orientation, a target, a perspective (or two-dimensional)
// projection and the six inward-facing planes of its viewing volume. The
// camera looks along orientation·(0, 0, -1) with orientation·(0, 1, 0) up;
// the view matrix is the inverse of the eye's frame. View and projection are
// rebuilt lazily.
#pragma once
#include <cstdint>

#include "engine/controllers/IObject.h"
#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Plane.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class SceneManager;

class Camera : public IObject {
public:
    enum { MODE_PERSPECTIVE = 0, MODE_2D = 1 };
    enum { PLANE_NEAR = 0, PLANE_FAR, PLANE_LEFT, PLANE_RIGHT, PLANE_TOP, PLANE_BOTTOM };
    // The projection's far plane; z far bounds only the culling volume.
    static constexpr float kProjectionFar = 3000.0f;

    Camera(SceneManager* scene, const String& name);
    ~Camera() override;

    // Runs only the camera controller (slot 8).
    void PreUpdate(float dt) override;
    void SetSoundListener(bool on) override { m_soundListener = on; }

    void SetPosition(float x, float y, float z) { SetPosition(Vector3(x, y, z)); }
    void SetPosition(const Vector3& eye);
    void LookAt(float x, float y, float z) { LookAt(Vector3(x, y, z)); }
    void LookAt(const Vector3& point);
    // Degrees; turns about the world axes, X first.
    void RotateAbs(float x, float y, float z);
    // A move given in the camera's own frame.
    void Move2(const Vector3& delta);
    void SetFovy(float degrees);
    void SetAspect(float aspect);
    void SetZNear(float value);
    void SetZFar(float value);
    void SetMaxLength(float length, int mode) {
        m_maxLength = length;
        m_lengthMode = mode;
    }
    float GetMaxLength() const { return m_maxLength; }
    int GetLengthMode() const { return m_lengthMode; }
    float GetLength() const { return m_length; }
    void SetUp(bool fixed, const Vector3& up) {
        m_fixedUp = fixed;
        m_up = up;
    }
    void SetMode(int mode) {
        if (mode != m_mode) m_projectionDirty = m_viewDirty = true;
        m_mode = mode;
    }
    int GetMode() const { return m_mode; }
    bool IsTwoDimensional() const { return m_mode == MODE_2D; }

    void UpdateView();
    void UpdateProjection();
    const Matrix4& GetViewMatrix() {
        UpdateView();
        return m_view;
    }
    const Matrix4& GetProjectionMatrix() {
        UpdateProjection();
        return m_projection;
    }
    Vector3 GetDirection() const { return m_orientation * Vector3(0, 0, -1); }

    bool IsVisible(const AxisAlignedBox& box);
    bool IsPointVisible(const Vector3& p, int* plane = nullptr);
    bool IsSphereVisible(float radius, const Vector3& centre, int* plane = nullptr);
    // The rotation about the vertical axis that turns a billboard to face the
    // camera, as a 4x4 matrix without translation.
    Matrix4* GetBillboardRotation(Matrix4* out) const;

    const String& GetName() const { return m_name; }
    SceneManager* GetSceneManager() const { return m_scene; }
    const Quaternion& GetOrientation() const { return m_orientation; }
    const Vector3& GetPosition() const { return m_eye; }
    const Vector3& GetTarget() const { return m_target; }
    float GetFovy() const { return m_fovy; }
    float GetAspect() const { return m_aspect; }
    float GetZNear() const { return m_zNear; }
    float GetZFar() const { return m_zFar; }
    const Vector3& GetUp() const { return m_up; }
    bool IsFixedUp() const { return m_fixedUp; }
    bool IsTargetFollow() const { return m_targetFollow; }
    void SetTargetFollow(bool on) { m_targetFollow = on; }
    bool IsSoundListener() const { return m_soundListener; }
    int32_t GetSpaceId() const { return m_spaceId; }
    void SetSpaceId(int32_t id) { m_spaceId = id; }
    int32_t GetViewportIndex() const { return m_viewportIndex; }
    void SetViewportIndex(int32_t index) { m_viewportIndex = index; }
    const Plane& GetPlane(int i) {
        UpdateView();
        return m_planes[i < 0 || i > 5 ? 0 : i];
    }
    // The eight world corners after UpdateView: far four, then near four.
    const Vector3* GetWorldCorners() {
        UpdateView();
        return m_worldCorners;
    }
    // The four corners of the near plane in the frame of the world corners
    // (x across the view, y up, z along it): (+x, -y), (-x, -y), (+x, +y),
    // (-x, +y).
    const Vector3* GetNearCorners() const { return m_localNear; }
    bool IsViewDirty() const { return m_viewDirty; }
    bool IsProjectionDirty() const { return m_projectionDirty; }

private:
    void UpdateCorners();
    void UpdateHalfAngles();
    void Aim(const Vector3& direction);
    void PlaceTargetAhead();

    int32_t m_lengthMode = 0;
    bool m_projectionDirty = true;
    bool m_viewDirty = true;
    int32_t m_spaceId = -1;
    int32_t m_viewportIndex = -1;
    Plane m_planes[6];
    Vector3 m_localFar[4];
    Vector3 m_localNear[4];
    Vector3 m_worldCorners[8];
    String m_name;
    SceneManager* m_scene;
    Quaternion m_orientation = Quaternion::IDENTITY;
    Vector3 m_eye{1, 1, 1};
    Vector3 m_target;
    float m_length = 0.0f;
    float m_maxLength = 10.0f;
    Matrix4 m_projection = Matrix4::ZERO;
    Matrix4 m_view = Matrix4::ZERO;
    float m_coefficients[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float m_fovy = 50.0f;
    float m_aspect = 1.3333334f;
    float m_zNear = 0.2f;
    float m_zFar = 200.0f;
    bool m_fixedUp = false;
    Vector3 m_up{0, 1, 0};
    int32_t m_mode = MODE_PERSPECTIVE;
    float m_halfV = 0.0f;
    float m_halfH = 0.0f;
    bool m_targetFollow = true;
    bool m_soundListener = false;
};

}  // namespace VokD3D
