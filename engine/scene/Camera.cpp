/*
 * Keeps a viewing frame and answers what lies inside it. Setters that move the eye or change the
 * lens store the value and mark the view, the projection or both as dirty; matrices, world corners
 * and planes wait until they are asked for. UpdateView then derives them, calling UpdateProjection
 * on the way because the side planes need its coefficients. Lens changes also refresh the local
 * corners at once, since UpdateView only carries those into the world.
 */
#include "engine/scene/Camera.h"

#include <cmath>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/scene/BoundingBox.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

namespace {
constexpr float kDeg = 0.017453292f;

Vector3 Normalised(Vector3 v) {
    v.Normalize();
    return v;
}

// The side axis of a frame looking along `forward`. Looking along the up
// vector leaves up x forward without a direction; the camera's present side
// then keeps its heading, and failing that any axis across `forward` does.
Vector3 SideAxis(const Vector3& up, const Vector3& forward, const Vector3& currentSide) {
    // For unit vectors the squared length is the squared sine of the angle between them, so this
    // limit treats axes within about 0.00001 radian as parallel.
    constexpr float kParallel = 1e-10f;
    Vector3 s = up.CrossProduct(forward);
    if (s.SquaredLength() > kParallel) return Normalised(s);
    s = currentSide - forward * currentSide.DotProduct(forward);
    if (s.SquaredLength() > kParallel) return Normalised(s);
    s = Vector3(0, 0, 1).CrossProduct(forward);
    if (s.SquaredLength() > kParallel) return Normalised(s);
    // Reached only with forward along z, where the x axis is certain to lie across it.
    return Normalised(Vector3(1, 0, 0).CrossProduct(forward));
}
}  // namespace

Camera::Camera(SceneManager* scene, const String& name) : m_name(name), m_scene(scene) {
    SetUp(false, Vector3(0, 1, 0));
    UpdateHalfAngles();
    UpdateCorners();
    for (int i = 0; i < 4; ++i) {
        m_worldCorners[i] = m_localFar[i];
        m_worldCorners[4 + i] = m_localNear[i];
    }
}

Camera::~Camera() = default;

void Camera::PreUpdate(float dt) {
    if (IController* c = m_controllers[CONTROLLER_CAMERA]) c->PreUpdate(dt);
}

void Camera::UpdateHalfAngles() {
    // Half of the default 50 degrees is 25; its tangent 0.466 times the aspect 1.333 gives 0.622,
    // a horizontal half angle of about 31.9 degrees. The aspect scales the tangent, not the angle.
    m_halfV = m_fovy * 0.5f * kDeg;
    m_halfH = std::atan(m_aspect * std::tan(m_halfV));
}

void Camera::UpdateCorners() {
    const float hx = std::tan(m_halfH), hy = std::tan(m_halfV);
    const float F = m_zFar, N = m_zNear;
    // With the default lens the far corners lie about 124.3 across and 93.3 up or down at depth
    // 200. Depth is positive here, unlike in the camera's own frame, which looks along -z.
    m_localFar[0] = Vector3(hx * F, -hy * F, F);
    m_localFar[1] = Vector3(-hx * F, -hy * F, F);
    m_localFar[2] = Vector3(hx * F, hy * F, F);
    m_localFar[3] = Vector3(-hx * F, hy * F, F);
    m_localNear[0] = Vector3(hx * N, -hy * N, N);
    m_localNear[1] = Vector3(-hx * N, -hy * N, N);
    m_localNear[2] = Vector3(hx * N, hy * N, N);
    m_localNear[3] = Vector3(-hx * N, hy * N, N);
}

void Camera::SetPosition(const Vector3& eye) {
    // An unchanged eye leaves the view clean and does not send the listener position again.
    if (eye == m_eye) return;
    m_eye = eye;
    m_viewDirty = true;
    if (m_soundListener && m_scene)
        if (IMultiMediaDriver* d = m_scene->GetMultiMediaDriver()) {
            d->SetListenerPos(eye.x, eye.y, eye.z);
            d->ApplyListenerChange();
        }
}

void Camera::Aim(const Vector3& v) {
    // A zero vector gives no direction, so the present orientation is kept.
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return;
    // The camera looks along its own -z, so its z axis points away from what it aims at.
    const Vector3 z = -Normalised(v);
    const Vector3 x = SideAxis(m_up, z, m_orientation * Vector3(1, 0, 0));
    const Vector3 y = Normalised(z.CrossProduct(x));
    m_orientation.FromAxes(x, y, z);
    m_viewDirty = true;
}

void Camera::LookAt(const Vector3& point) {
    m_targetFollow = true;
    m_target = point;
    const Vector3 v = point - m_eye;
    Aim(v);
    // The length is measured here only; later moves of the eye do not renew it.
    m_length = v.Length();
    m_viewDirty = true;
    if (m_soundListener && m_scene) m_scene->SetListenerPosition(point.x, point.y, point.z);
}

// Puts the target back on the line of sight after a turn or move, because UpdateView builds the
// world corners from the target. The distance is z far minus z near, 199.8 by default, whatever it
// was before.
void Camera::PlaceTargetAhead() { m_target = m_eye + GetDirection() * (m_zFar - m_zNear); }

void Camera::RotateAbs(float x, float y, float z) {
    Quaternion rx, ry, rz;
    rx.FromAngleAxis(x * kDeg, Vector3(1, 0, 0));
    ry.FromAngleAxis(y * kDeg, Vector3(0, 1, 0));
    rz.FromAngleAxis(z * kDeg, Vector3(0, 0, 1));
    // The turn is applied on top of the present orientation: two calls with y = 10 turn the camera
    // by 20 degrees. The eye stays where it is.
    m_orientation = rz * ry * rx * m_orientation;
    PlaceTargetAhead();
    m_viewDirty = true;
}

void Camera::Move2(const Vector3& delta) {
    // The orientation carries the move into the world, so (0, 0, -1) steps one unit along the view
    // direction.
    m_eye += m_orientation * delta;
    PlaceTargetAhead();
    m_viewDirty = true;
    if (m_soundListener && m_scene) m_scene->SetListenerPosition(m_target.x, m_target.y, m_target.z);
}

void Camera::SetFovy(float degrees) {
    if (degrees == m_fovy) return;
    m_fovy = degrees;
    UpdateHalfAngles();
    UpdateCorners();
    // The planes and world corners are built with the view; without this a
    // clean view would keep answering from the old volume.
    m_projectionDirty = m_viewDirty = true;
}

void Camera::SetAspect(float aspect) {
    if (aspect == m_aspect) return;
    m_aspect = aspect;
    UpdateHalfAngles();
    UpdateCorners();
    m_projectionDirty = m_viewDirty = true;
}

void Camera::SetZNear(float value) {
    if (value == m_zNear) return;
    m_zNear = value;
    UpdateCorners();
    m_projectionDirty = m_viewDirty = true;
}

void Camera::SetZFar(float value) {
    if (value == m_zFar) return;
    m_zFar = value;
    // In perspective mode the matrix uses kProjectionFar, so this value moves only the far corners
    // and the far plane; the two-dimensional matrix does use it.
    UpdateCorners();
    m_projectionDirty = m_viewDirty = true;
}

void Camera::UpdateProjection() {
    if (!m_projectionDirty) return;
    m_projectionDirty = false;
    const float N = m_zNear;
    float sx, sy;
    if (m_mode == MODE_PERSPECTIVE) {
        m_projection.SetPerspectiveFov(m_fovy, m_aspect, m_zNear, kProjectionFar);
        const float t = Math::Tan(m_fovy * 0.5f * kDeg);
        sy = t * N;
        sx = t * m_aspect * N;
    } else if (m_mode == MODE_2D) {
        const float v = m_fovy * 0.5f * kDeg;
        // This mode sizes the near rectangle by sines: by default sy is 0.423 * 0.2 = 0.0845,
        // which makes the vertical scale about 11.8.
        sy = std::sin(v) * N;
        sx = std::sin(m_aspect * v) * N;
        m_projection = Matrix4::ZERO;
        m_projection[0][0] = 1.0f / sx;
        m_projection[1][1] = 1.0f / sy;
        m_projection[2][2] = -1.0f / (m_zFar - N);
        m_projection[3][3] = 1.0f;
    } else {
        return;
    }
    // Dividing by the hypotenuse makes each pair a unit normal, split into a part along the side
    // or up axis and a part along the view. By default sx is 0.124 and N 0.2, so the left plane
    // gets about 0.849 and 0.528.
    const float lx = std::sqrt(sx * sx + N * N), ly = std::sqrt(sy * sy + N * N);
    m_coefficients[0] = N / lx;  // left
    m_coefficients[1] = sx / lx;
    m_coefficients[2] = -N / lx;  // right
    m_coefficients[3] = sx / lx;
    m_coefficients[4] = N / ly;  // bottom
    m_coefficients[5] = sy / ly;
    m_coefficients[6] = -N / ly;  // top
    m_coefficients[7] = sy / ly;
}

void Camera::UpdateView() {
    if (!m_viewDirty) return;
    m_viewDirty = false;
    Matrix3 r;
    m_orientation.ToRotationMatrix(r);
    const Vector3 right = r.GetColumn(0), up = r.GetColumn(1);
    m_view = Matrix4::IDENTITY;
    // The inverse of a rotation is its transpose, so the view's rows are the camera's axes; the
    // last column is the eye measured along those axes, negated.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m_view[i][j] = r[j][i];
    for (int i = 0; i < 3; ++i)
        m_view[i][3] = -(m_view[i][0] * m_eye.x + m_view[i][1] * m_eye.y + m_view[i][2] * m_eye.z);

    // The corners follow the direction to the target.
    const Vector3 d = Normalised(m_target - m_eye);
    // A frame looking along +z has its x axis on the camera's left, hence the negated right axis
    // as the side to fall back on.
    const Vector3 s = SideAxis(m_up, d, -right);
    const Vector3 u = Normalised(d.CrossProduct(s));
    Quaternion frame;
    frame.FromAxes(s, u, d);
    Matrix4 toWorld;
    toWorld.MakeTransform(m_eye, Vector3(1, 1, 1), frame);
    for (int i = 0; i < 4; ++i) {
        m_worldCorners[i] = toWorld * m_localFar[i];
        m_worldCorners[4 + i] = toWorld * m_localNear[i];
    }

    // Has to run before the side planes, which read the coefficients it writes.
    UpdateProjection();

    const Vector3 D = GetDirection();
    const float e = D.DotProduct(m_eye);
    auto side = [&](int index, const Vector3& axis, float a, float b) {
        m_planes[index].normal = axis * a + D * b;
        m_planes[index].d = -m_planes[index].normal.DotProduct(m_eye);
    };
    side(PLANE_LEFT, right, m_coefficients[0], m_coefficients[1]);
    side(PLANE_RIGHT, right, m_coefficients[2], m_coefficients[3]);
    side(PLANE_BOTTOM, up, m_coefficients[4], m_coefficients[5]);
    side(PLANE_TOP, up, m_coefficients[6], m_coefficients[7]);
    // Positive distances are inside. For an eye at the origin, a point 10 units ahead lies 9.8
    // inside the near plane and 190 inside the far one.
    m_planes[PLANE_FAR].normal = -D;
    m_planes[PLANE_FAR].d = m_zFar + e;
    m_planes[PLANE_NEAR].normal = D;
    m_planes[PLANE_NEAR].d = -(e + m_zNear);
}

bool Camera::IsVisible(const AxisAlignedBox& box) {
    if (box.IsNull()) return false;
    if (m_mode == MODE_2D) {
        // Two-dimensional boxes are tested by their lowest z and then against the viewport
        // rectangle, so x and y share the viewport's units. A box that just touches the
        // rectangle's edge counts as visible.
        const float m = box.GetMin().z;
        if (!(m_zNear <= m && m < m_zFar)) return false;
        const float depth = std::fabs(m - m_eye.z);
        if (!(m_zNear <= depth && depth <= m_zFar)) return false;
        Viewport* vp = m_scene ? m_scene->GetViewport(m_viewportIndex) : nullptr;
        if (!vp) return false;
        const Vector3 mn = box.GetMin(), mx = box.GetMax();
        if (mx.x < vp->GetX() || mn.x > vp->GetX() + vp->GetWidth()) return false;
        if (mx.y < vp->GetY() || mn.y > vp->GetY() + vp->GetHeight()) return false;
        return true;
    }
    UpdateView();
    const Vector3* corners = box.GetAllCorners();
    for (int i = 0; i < 6; ++i)
        if (m_planes[i].IsBoxNegative(corners)) return false;
    return true;
}

bool Camera::IsPointVisible(const Vector3& p, int* plane) {
    UpdateView();
    // Planes are tried in enum order, near first, and the first that fails is reported; the output
    // is left untouched when the point is visible.
    for (int i = 0; i < 6; ++i)
        if (m_planes[i].GetSide(p) == Plane::NEGATIVE_SIDE) {
            if (plane) *plane = i;
            return false;
        }
    return true;
}

bool Camera::IsSphereVisible(float radius, const Vector3& centre, int* plane) {
    UpdateView();
    // A sphere is out only when it lies wholly behind a plane: with radius 2, a centre 1.5 behind
    // still counts as visible.
    for (int i = 0; i < 6; ++i)
        if (m_planes[i].GetDistance(centre) < -radius) {
            if (plane) *plane = i;
            return false;
        }
    return true;
}

Matrix4* Camera::GetBillboardRotation(Matrix4* out) const {
    if (!out) return out;
    // The billboard's face (+z) turns against the view direction's ground
    // part. Looking straight down that part vanishes; the camera's up axis
    // then gives the heading the view had just before it became vertical.
    Vector3 d = m_target - m_eye;
    d.y = 0.0f;
    if (d.SquaredLength() < 1e-12f) {
        d = m_orientation * Vector3(0, 1, 0);
        d.y = 0.0f;
    }
    // Looking along -z gives 0, and looking along +x gives -90 degrees, which turns the face from
    // +z to -x, back at the camera.
    const float angle = d.SquaredLength() < 1e-12f ? 0.0f : std::atan2(-d.x, -d.z);
    Matrix3 rot;
    rot.FromAxisAngle(Vector3(0, 1, 0), angle);
    *out = Matrix4::IDENTITY;
    *out = rot;
    return out;
}

}  // namespace VokD3D
