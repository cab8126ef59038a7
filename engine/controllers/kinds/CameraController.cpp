#include "engine/controllers/kinds/CameraController.h"

#include <cmath>
#include <memory>
#include <new>

#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kAngleTolerance = 0.0001f;

// The side axis of the near plane's frame for a view along `forward`:
// up x forward, as the camera builds its own corners. Looking straight up or
// down leaves that without a direction; the camera's own side axis then
// holds the frame, and failing that any axis across the view does.
Vector3 SideAxis(const Vector3& forward, const Camera* camera) {
    constexpr float kParallel = 1e-10f;
    Vector3 side = Vector3(0, 1, 0).CrossProduct(forward);
    if (side.SquaredLength() <= kParallel && camera) {
        const Vector3 own = camera->GetOrientation() * Vector3(-1, 0, 0);
        side = own - forward * own.DotProduct(forward);
    }
    if (side.SquaredLength() <= kParallel) side = Vector3(0, 0, 1).CrossProduct(forward);
    if (side.SquaredLength() <= kParallel) side = Vector3(1, 0, 0).CrossProduct(forward);
    side.Normalize();
    return side;
}

}  // namespace

IController* CameraController::Clone(IObject* owner) {
    if (!m_scene || !owner || !dynamic_cast<Camera*>(owner)) return nullptr;
    auto* copy = new (std::nothrow) CameraController;
    if (!copy) return nullptr;
    copy->SetControlObject(owner, nullptr);
    copy->m_maxPitchAngle = m_maxPitchAngle;
    copy->m_minDistance = m_minDistance;
    copy->m_perAngle = m_perAngle;
    copy->m_terrainMode = m_terrainMode;
    copy->m_objectMode = m_objectMode;
    copy->m_workingFolder = m_workingFolder;
    return copy;
}

void CameraController::SetControlObject(IObject* object, const char* file) {
    IController::SetControlObject(object, file);
    m_camera = dynamic_cast<Camera*>(object);
    m_scene = m_camera ? m_camera->GetSceneManager() : nullptr;
    // Inactive until the camera is aimed again; that aim starts it afresh.
    if (m_camera) m_camera->SetTargetFollow(false);
    if (file && *file) LoadSettings(file);
}

bool CameraController::ResolveSettingsPath(const char* file, std::string& path) const {
    std::string folder =
        vokplat::NormalizeSlashes(m_workingFolder.empty() ? vokplat::CurrentDirectory() : m_workingFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string name = vokplat::NormalizeSlashes(file);
    // A full path is taken when it lies inside the working folder.
    if (!folder.empty() && name.size() > folder.size() + 1 && name.compare(0, folder.size(), folder) == 0 &&
        (name[folder.size()] == '/' || folder == "/"))
        name.erase(0, folder == "/" ? 1 : folder.size() + 1);
    if (name.empty() || !vokplat::IsConfinedRelative(name)) return false;
    return vokplat::ResolveUnderRoot(folder.empty() ? "." : folder, name, path);
}

void CameraController::LoadSettings(const char* file) {
    std::string path;
    if (!ResolveSettingsPath(file, path)) {
        PLog(0)->Output(LOGSINK_FILE, LOG_ERROR, "camera settings [%s] refused: not a file inside the working folder",
                        file);
        return;
    }
    // The table is large: on the heap, not the stack.
    auto table = std::make_unique<IniTable>();
    if (table->Load(path.c_str(), true) < 0) return;
    int terrainMode = 0, objectMode = 0;
    double perAngle = 0.5, minDistance = 0.0, maxPitch = 60.0;
    table->GetInt("Camera", "TerrainMode", &terrainMode, 0);
    table->GetInt("Camera", "ObjectMode", &objectMode, 0);
    table->GetFloat("Camera", "PerAngle", &perAngle, 0.5);
    table->GetFloat("Camera", "MinDistance", &minDistance, 0.0);
    table->GetFloat("Camera", "MaxPitchAngle", &maxPitch, 60.0);
    const float values[3] = {float(perAngle), float(minDistance), float(maxPitch) * kDegree};
    for (float v : values)
        if (!std::isfinite(v)) {
            PLog(0)->Output(LOGSINK_FILE, LOG_ERROR, "camera settings [%s] refused: a value is not a finite number",
                            path.c_str());
            return;
        }
    m_terrainMode = terrainMode;
    m_objectMode = objectMode;
    m_perAngle = values[0];
    m_minDistance = values[1];
    m_maxPitchAngle = values[2];
}

void CameraController::PreUpdate(float dt) {
    if (!m_camera) return;
    if (!m_camera->IsTargetFollow()) {
        m_started = false;
        return;
    }
    if (!m_started) {
        m_storedTarget = m_camera->GetTarget();
        m_storedEye = m_camera->GetPosition();
        m_started = true;
    }
    ResetCameraMode(dt, m_objectMode, m_terrainMode);
}

void CameraController::Apply(const Vector3& eye, const Vector3& target) {
    m_camera->SetPosition(eye);
    m_camera->LookAt(target);
}

void CameraController::ResetCameraMode(float dt, int objectMode, int terrainMode) {
    (void)dt;
    if (!m_camera) return;
    const Vector3 target = m_camera->GetTarget();
    const Vector3 direction = m_camera->GetDirection();
    const float length = m_camera->GetLength();
    Vector3 eye = m_camera->GetPosition();
    float distance = length;
    if (m_camera->GetMaxLength() > length + m_pullOutStep) {
        distance = length + m_pullOutStep;
        eye = target - direction * distance;
    }

    if (eye != m_storedEye) {
        bool clear = true;
        if (objectMode == 0) clear = PullIn(OBSTACLE_OBJECTS, eye, target, direction, distance);
        if (clear && terrainMode == 0) clear = PullIn(OBSTACLE_TERRAIN, eye, target, direction, distance);
        if (!clear) {
            ++m_keptEyes;
            eye = m_storedEye;
            distance = (eye - target).Length();
        }
    }

    const float stored = (m_storedEye - m_storedTarget).Length();
    switch (m_camera->GetLengthMode()) {
    case 0:
        // This mode never pulls in: a nearer eye waits for the view to clear.
        if (stored > distance + 0.01f) {
            Apply(m_storedEye, m_storedTarget);
            return;
        }
        break;
    case 2:
        // This mode never drifts out: the eye keeps its stored distance in
        // the new direction.
        if (stored < distance - 0.01f) {
            Vector3 away = eye - target;
            const float reach = away.Length();
            // An eye on the target has no direction: the stored eye stays.
            if (reach > 0.0f) m_storedEye = target + away * (stored / reach);
            m_storedTarget = target;
            Apply(m_storedEye, m_storedTarget);
            return;
        }
        break;
    default: break;
    }
    m_storedEye = eye;
    m_storedTarget = target;
    Apply(eye, target);
}

bool CameraController::PullIn(EObstacle what, Vector3& eye, const Vector3& target, const Vector3& direction,
                              float& distance) {
    Vector3 hit;
    const bool met = what == OBSTACLE_OBJECTS ? GetResetObjDistancePoint(eye, target, hit, 2)
                                              : GetResetTerDistancePoint(eye, target, hit);
    if (met) eye = hit;
    distance = (eye - target).Length();
    // An eye on the target has no direction to look along.
    if (!(distance > 0.0f)) return false;
    for (int step = 0; Cuts(what, eye, target); ++step) {
        if (step == kMaxPullInSteps) return false;
        distance -= m_pullInStep;
        if (!(distance > 0.0f)) return false;
        eye = target - direction * distance;
    }
    return true;
}

bool CameraController::Cuts(EObstacle what, const Vector3& eye, const Vector3& target) {
    return what == OBSTACLE_OBJECTS ? IsRectifyObject(eye, target) : IsRectifyTerrain(eye, target);
}

namespace {

// The near plane's corners of a camera at eye looking at target, in the
// frame the camera builds its own world corners in; false when the eye is
// on the target.
bool NearCorners(const Camera* camera, const Vector3& eye, const Vector3& target, Vector3 (&out)[4]) {
    Vector3 forward = target - eye;
    const float length = forward.Length();
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    forward = forward / length;
    const Vector3 side = SideAxis(forward, camera);
    Vector3 up = forward.CrossProduct(side);
    up.Normalize();
    const Vector3* local = camera->GetNearCorners();
    for (int i = 0; i < 4; ++i) out[i] = eye + side * local[i].x + up * local[i].y + forward * local[i].z;
    return true;
}

}  // namespace

bool CameraController::IsRectifyTerrain(const Vector3& eye, const Vector3& target) {
    Vector3 c[4];
    if (!m_camera || !NearCorners(m_camera, eye, target, c)) return false;
    // Each side edge is walked from its upper corner down, so the surface is
    // met from above.
    const int edges[4][2] = {{0, 1}, {1, 3}, {0, 2}, {3, 2}};
    Vector3 hit;
    for (const auto& e : edges)
        if (GetResetTerDistancePoint(c[e[0]], c[e[1]], hit)) return true;
    return false;
}

bool CameraController::IsRectifyObject(const Vector3& eye, const Vector3& target) {
    Vector3 c[4];
    if (!m_camera || !NearCorners(m_camera, eye, target, c)) return false;
    const int edges[4][2] = {{0, 1}, {3, 1}, {2, 0}, {3, 2}};
    Vector3 hit;
    for (const auto& e : edges)
        if (GetResetObjDistancePoint(c[e[0]], c[e[1]], hit, 0)) return true;
    return false;
}

bool CameraController::GetResetTerDistancePoint(const Vector3& from, const Vector3& to, Vector3& out) {
    if (!m_camera || !m_scene) return false;
    if (ITerrain* terrain = m_scene->GetTerrain()) return terrain->PickSegment(from, to, out);
    if (ITerrain* clay = m_scene->GetClayTerrain()) return clay->PickSegment(from, to, out);
    return false;
}

bool CameraController::GetResetObjDistancePoint(const Vector3& from, const Vector3& to, Vector3& out, int place) {
    if (!m_camera || !m_scene) return false;
    // The candidates the display gathered round this camera before it ran
    // the camera's pass.
    const SceneManager::PickList& candidates = m_scene->GetPickList(SceneManager::PICK_LIST_FRAME);
    return m_scene->Pick(from, to, out, nullptr, nullptr, candidates, place);
}

void CameraController::AdjustPitchAngle(Vector3& eye, const Vector3& target, float step, bool hold, bool busy) {
    if (hold || busy) return;
    const Vector3 up(0, 1, 0);
    const Vector3 offset = eye - target;
    const float radius = offset.Length();
    if (!(radius > 0.0f)) return;
    m_currentAngle = offset.CalcAngle(up);
    float wanted = (m_storedEye - m_storedTarget).CalcAngle(up);
    if (wanted > m_maxPitchAngle) wanted = m_maxPitchAngle;
    m_limitedAngle = wanted;
    const float gap = m_limitedAngle - m_currentAngle;
    if (std::fabs(gap) < kAngleTolerance) return;
    const float most = std::fabs(m_perAngle * step);
    const float angle = m_currentAngle + (gap > most ? most : (gap < -most ? -most : gap));
    // The heading stays; straight above the target it is taken along -x.
    Vector3 ground(offset.x, 0, offset.z);
    if (ground.SquaredLength() > 0.0f) ground.Normalize();
    else ground = Vector3(-1, 0, 0);
    eye = target + (ground * std::sin(angle) + up * std::cos(angle)) * radius;
}

void CameraController::ToXAngle(Vector3& eye, const Vector3& target, float step, bool hold, bool busy) {
    if (hold || busy) return;
    auto heading = [](const Vector3& v) {
        const Vector3 ground(v.x, 0, v.z);
        float a = ground.CalcAngle(Vector3(-1, 0, 0));
        if (v.z < 0.0f) a = kTwoPi - a;
        return a;
    };
    const Vector3 offset = eye - target;
    const float radius = std::sqrt(offset.x * offset.x + offset.z * offset.z);
    if (!(radius > 0.0f)) return;
    m_currentAngle = heading(offset);
    const float wanted = heading(m_storedEye - m_storedTarget);
    // The shorter way round.
    float gap = wanted - m_currentAngle;
    if (gap > kTwoPi / 2) gap -= kTwoPi;
    if (gap < -kTwoPi / 2) gap += kTwoPi;
    if (std::fabs(gap) < kAngleTolerance) return;
    const float most = std::fabs(m_perAngle * step);
    float angle = m_currentAngle + (gap > most ? most : (gap < -most ? -most : gap));
    if (angle < 0.0f) angle += kTwoPi;
    if (angle >= kTwoPi) angle -= kTwoPi;
    eye = Vector3(target.x - std::cos(angle) * radius, eye.y, target.z + std::sin(angle) * radius);
}

}  // namespace VokD3D
