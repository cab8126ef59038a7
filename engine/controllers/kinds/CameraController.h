// Keeps a following camera out of the ground and out of objects. Once the
// camera has been aimed at a target it lets the eye drift out towards the
// camera's maximum length a step per frame, pulls it in along the line of
// sight while the near plane would cut the terrain or an object, and smooths
// the result by the camera's length mode.
#pragma once
#include <string>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Camera;
class SceneManager;

class CameraController : public ICameraController {
public:
    // Pull-in steps one frame may take: the view of a camera far out would
    // otherwise take thousands of picks, and beyond 2^23 units a step of 0.3
    // no longer changes a float distance at all.
    static constexpr int kMaxPullInSteps = 200;

    CameraController() = default;

    IController* Clone(IObject* owner) override;
    // The object is the camera. With a file, the [Camera] keys are read from
    // it: a name inside the working folder, relative or absolute; a file that
    // is refused, does not open or holds a value that is not finite leaves
    // the settings as they were.
    void SetControlObject(IObject* object, const char* file) override;
    void PreUpdate(float dt) override;
    const char* GetName() const override { return "Camera"; }

    // 0 corrects against the terrain (objects); any other value does not.
    void SetResetMode(int terrainMode, int objectMode) {
        m_terrainMode = terrainMode;
        m_objectMode = objectMode;
    }
    void SetPerAngle(float angle) { m_perAngle = angle; }
    void SetMaxPitchAngle(float degrees) { m_maxPitchAngle = degrees * kDegree; }
    void SetMinDistance(float distance) { m_minDistance = distance; }
    // Where relative settings names are found; empty: the current folder.
    void SetWorkingFolder(const std::string& folder) override { m_workingFolder = folder; }

    void ResetCameraMode(float dt, int objectMode, int terrainMode);
    // Whether a camera at eye looking at target would cut the terrain (an
    // object of the pick candidates) with the edges of its near plane.
    bool IsRectifyTerrain(const Vector3& eye, const Vector3& target);
    bool IsRectifyObject(const Vector3& eye, const Vector3& target);
    // The segment against the scene's terrain (else its clay terrain): the
    // hit nearest to `to`.
    bool GetResetTerDistancePoint(const Vector3& from, const Vector3& to, Vector3& out);
    // The segment against the scene's pick candidates, by pick place.
    bool GetResetObjDistancePoint(const Vector3& from, const Vector3& to, Vector3& out, int place);
    // Turn the eye about the target towards the stored view's pitch (the
    // angle against the up axis, at most the maximum pitch) or its heading
    // (the angle against -x in the ground plane, 0..2 pi), by at most
    // per angle x step; nothing while either flag is set or once the angles
    // agree.
    void AdjustPitchAngle(Vector3& eye, const Vector3& target, float step, bool hold, bool busy);
    void ToXAngle(Vector3& eye, const Vector3& target, float step, bool hold, bool busy);

    Camera* GetCamera() const { return m_camera; }
    SceneManager* GetSceneManager() const { return m_scene; }
    int GetTerrainMode() const { return m_terrainMode; }
    int GetObjectMode() const { return m_objectMode; }
    float GetPerAngle() const { return m_perAngle; }
    float GetMinDistance() const { return m_minDistance; }
    float GetMaxPitchAngle() const { return m_maxPitchAngle; }
    bool IsStarted() const { return m_started; }
    const Vector3& GetStoredEye() const { return m_storedEye; }
    const Vector3& GetStoredTarget() const { return m_storedTarget; }
    // Frames in which the pull-in gave up and the stored eye stayed.
    int GetKeptEyes() const { return m_keptEyes; }

    static constexpr float kDegree = 0.017453292f;

private:
    enum EObstacle { OBSTACLE_OBJECTS, OBSTACLE_TERRAIN };
    // The pick along the line of sight, then steps in until the near plane is
    // clear; false when the stored eye must stay this frame.
    bool PullIn(EObstacle what, Vector3& eye, const Vector3& target, const Vector3& direction, float& distance);
    bool Cuts(EObstacle what, const Vector3& eye, const Vector3& target);
    void LoadSettings(const char* file);
    bool ResolveSettingsPath(const char* file, std::string& path) const;
    void Apply(const Vector3& eye, const Vector3& target);

    SceneManager* m_scene = nullptr;
    Camera* m_camera = nullptr;
    int m_terrainMode = 1;
    int m_objectMode = 0;
    float m_perAngle = 0.5f;
    float m_minDistance = 0.0f;  // read, kept and copied; nothing uses it
    float m_currentAngle = 0.0f;
    float m_limitedAngle = 0.0f;
    float m_maxPitchAngle = 1.0471976f;
    bool m_started = false;
    float m_pullOutStep = 0.3f;
    float m_pullInStep = 0.3f;
    Vector3 m_storedEye;
    Vector3 m_storedTarget;
    std::string m_workingFolder;
    int m_keptEyes = 0;
};

}  // namespace VokD3D
