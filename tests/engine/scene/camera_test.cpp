// Cameras: the values and rules of their operations, and view, projection
// and visibility against independent references (the textbook look-at in
// Eigen, and a point-in-frustum test in view space).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <random>

#include "engine/scene/BoundingBox.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/RecordingController.h"

using namespace VokD3D;

namespace {
// The tolerance is absolute and applies to each component, not to the distance between the points.
// A failure is reported at these lines, not at the caller's, so a loop that calls it needs its own
// trace to tell which case failed.
void ExpectVecNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}  // namespace

TEST(CameraBasics, DefaultsAndTheFirstUpdate) {
    Camera c(nullptr, "main");
    EXPECT_EQ(c.GetPosition(), Vector3(1, 1, 1));
    EXPECT_EQ(c.GetOrientation(), Quaternion::IDENTITY);
    EXPECT_FLOAT_EQ(c.GetFovy(), 50.0f);
    EXPECT_FLOAT_EQ(c.GetAspect(), 1.3333334f);
    EXPECT_FLOAT_EQ(c.GetZNear(), 0.2f);
    EXPECT_FLOAT_EQ(c.GetZFar(), 200.0f);
    EXPECT_FLOAT_EQ(c.GetMaxLength(), 10.0f);
    EXPECT_TRUE(c.IsTargetFollow());
    EXPECT_EQ(c.GetSpaceId(), -1);
    EXPECT_TRUE(c.IsViewDirty());
    // One UpdateView clears both dirty flags, so the planes read below belong to the current view
    // and volume.
    c.UpdateView();
    EXPECT_FALSE(c.IsViewDirty());
    EXPECT_FALSE(c.IsProjectionDirty());
    // Near plane: normal along the view direction (0, 0, -1), through z = 1 - 0.2.
    const Plane& near = c.GetPlane(Camera::PLANE_NEAR);
    ExpectVecNear(near.normal, Vector3(0, 0, -1));
    EXPECT_NEAR(near.GetDistance(Vector3(1, 1, 0.8f)), 0.0f, 1e-5f);
    EXPECT_NEAR(c.GetPlane(Camera::PLANE_FAR).GetDistance(Vector3(1, 1, 1 - 200.0f)), 0.0f, 1e-3f);
}

TEST(CameraBasics, ExamplesOfUse) {
    {
        Camera c(nullptr, "far");
        c.SetZFar(500);
        // The default near plane is 0.2, so the entry is 3000 / 2999.8, about 1.00007. Had the new
        // far value of 500 been used it would be 500 / 499.8, about 1.0004, far outside the float
        // comparison.
        const Matrix4& p = c.GetProjectionMatrix();
        // The projection keeps its far plane at 3000; only the volume moves.
        EXPECT_FLOAT_EQ(p[2][2], 3000.0f / (3000.0f - 0.2f));
        EXPECT_NEAR(c.GetPlane(Camera::PLANE_FAR).GetDistance(Vector3(1, 1, 1 - 500.0f)), 0.0f, 1e-2f);
    }
    {
        Camera c(nullptr, "fov");
        // Brings the projection up to date first, so that the flag read below can only come from
        // SetFovy. Setting 50, the default, changes nothing and must leave it clean; 60 must mark
        // it dirty.
        c.UpdateProjection();
        c.SetFovy(50);
        EXPECT_FALSE(c.IsProjectionDirty());
        c.SetFovy(60);
        EXPECT_TRUE(c.IsProjectionDirty());
    }
    {
        Camera c(nullptr, "look");
        // A turn away from the identity, so that a LookAt which reset the orientation would be
        // noticed. Looking at one's own position gives no direction: the orientation stays, yet
        // the length still becomes 0.
        c.RotateAbs(10, 20, 30);
        const Quaternion before = c.GetOrientation();
        c.LookAt(c.GetPosition());
        EXPECT_EQ(c.GetOrientation(), before);
        EXPECT_FLOAT_EQ(c.GetLength(), 0.0f);
    }
    {
        Camera c(nullptr, "turn");
        c.RotateAbs(0, 90, 0);
        ExpectVecNear(c.GetDirection(), Vector3(-1, 0, 0));
        // The target lies far minus near, 200 - 0.2 = 199.8, along the view from the eye at x = 1,
        // which puts it at x = -198.8.
        ExpectVecNear(c.GetTarget(), Vector3(1 - 199.8f, 1, 1), 1e-3f);
    }
    {
        Camera c(nullptr, "move");
        c.Move2(Vector3(0, 0, -5));
        ExpectVecNear(c.GetPosition(), Vector3(1, 1, -4));
    }
    {
        Camera c(nullptr, "behind");
        c.LookAt(1, 1, -10);
        // Starts at a value that is no plane index, so the check below passes only if the call
        // writes the plane that rejected the point.
        int plane = -1;
        EXPECT_FALSE(c.IsPointVisible(Vector3(1, 1, 5), &plane));
        EXPECT_EQ(plane, Camera::PLANE_NEAR);
        EXPECT_TRUE(c.IsPointVisible(Vector3(1, 1, -10)));
        // The near plane is at z = 0.8 and faces -z, so the centre at z = 5 lies 4.2 behind it. A
        // radius of 1 cannot reach across, while the radius of 10 below does.
        EXPECT_FALSE(c.IsSphereVisible(1.0f, Vector3(1, 1, 5), &plane));
        EXPECT_TRUE(c.IsSphereVisible(10.0f, Vector3(1, 1, 5)));
    }
    for (int mode : {Camera::MODE_PERSPECTIVE, Camera::MODE_2D}) {
        Camera c(nullptr, "null");
        c.SetMode(mode);
        EXPECT_FALSE(c.IsVisible(AxisAlignedBox()));
    }
}

TEST(CameraBasics, BillboardRotationStaysFiniteLookingStraightDown) {
    // In the first case the view has neither an x nor a z part, so a quotient d.z / d.x would be 0
    // / 0. In the last one only d.x is 0, a plain division by zero. Both must still give finite
    // entries.
    struct Case {
        Vector3 eye, target;
    } cases[] = {{{0, 10, 0}, {0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {-1, 0, 1}}, {{0, 0, 0}, {0, 0, 1}}};
    for (const auto& k : cases) {
        Camera c(nullptr, "b");
        c.SetPosition(k.eye);
        c.LookAt(k.target);
        Matrix4 m;
        c.GetBillboardRotation(&m);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(m[i][j]));
        // A rotation about y: the y axis is kept.
        EXPECT_NEAR(m[1][1], 1.0f, 1e-6f);
    }
    // Away from the degenerate case the angle is the one of atan(d.z / d.x):
    // looking along +x gives -90 degrees about y.
    Camera c(nullptr, "x");
    c.SetPosition(Vector3(0, 0, 0));
    c.LookAt(1, 0, 0);
    Matrix4 m;
    c.GetBillboardRotation(&m);
    EXPECT_NEAR(m[0][0], 0.0f, 1e-5f);
    // For a turn by a about y, m[0][0] is cos a and m[0][2] is sin a; at -90 degrees these are 0
    // and -1. The sign matters here, since +90 degrees would give the same m[0][0].
    EXPECT_NEAR(m[0][2], -1.0f, 1e-5f);
}

TEST(CameraBasics, BillboardFacesTheEyeForEveryViewDirection) {
    // The billboard's face is its local +z; after the turn it points back
    // along the ground part of the view direction.
    const Vector3 directions[] = {{0, 0, -1}, {0, 0, 1},     {1, 0, 0},    {-1, 0, 0},
                                  {-1, 0, 1}, {0.3f, 0, -2}, {-2, -1, -3}, {0.001f, -1, 0}};
    for (const Vector3& d : directions) {
        Camera c(nullptr, "b");
        c.SetPosition(Vector3(2, 3, 4));
        c.LookAt(Vector3(2, 3, 4) + d * 10.0f);
        Matrix4 m;
        c.GetBillboardRotation(&m);
        // The height is dropped before normalizing: for (-2, -1, -3) the expected facing is (2, 0,
        // 3) / sqrt(13), about (0.555, 0, 0.832).
        Vector3 away(-d.x, 0, -d.z);
        away.Normalize();
        // The third column of the matrix is the image of local +z, which is why it is read down
        // the rows.
        ExpectVecNear(Vector3(m[0][2], m[1][2], m[2][2]), away, 1e-3f);
    }
    // Straight down the face turns towards the foot of the screen, as it
    // did while the view was just short of vertical.
    Camera c(nullptr, "down");
    c.SetPosition(Vector3(0, 10, 0));
    c.LookAt(Vector3(0, 0, 0));
    Matrix4 m;
    c.GetBillboardRotation(&m);
    // With the view vertical, the camera's own up vector lies in the ground plane, so it still has
    // a heading when the view direction has none.
    Vector3 screenUp = c.GetOrientation() * Vector3(0, 1, 0);
    screenUp.y = 0;
    screenUp.Normalize();
    ExpectVecNear(Vector3(m[0][2], m[1][2], m[2][2]), -screenUp, 1e-4f);
}

TEST(CameraBasics, LookAtAlongTheUpVectorGivesAUnitDirectionAndAFrame) {
    struct Case {
        Vector3 eye, target;
        float yaw;  // turned first, so the heading before the look is not the default
    } cases[] = {{{0, 10, 0}, {0, 0, 0}, 0},
                 {{1, 1, 1}, {1, -4, 1}, 35},
                 {{0, 0, 0}, {0, 7, 0}, 0},
                 {{5, 2, -3}, {5, 9, -3}, -120}};
    for (const auto& k : cases) {
        Camera c(nullptr, "l");
        c.RotateAbs(0, k.yaw, 0);
        // The position must be set before LookAt, which takes its direction from the eye to the
        // target.
        c.SetPosition(k.eye);
        c.LookAt(k.target);
        Vector3 want = k.target - k.eye;
        want.Normalize();
        ExpectVecNear(c.GetDirection(), want);
        // The view is parallel to world up here, so their cross product is zero and cannot supply
        // the right axis. The checks ask for unit axes at right angles to the view, without fixing
        // the heading around it.
        const Vector3 right = c.GetOrientation() * Vector3(1, 0, 0), up = c.GetOrientation() * Vector3(0, 1, 0);
        EXPECT_NEAR(right.Length(), 1.0f, 1e-4f);
        EXPECT_NEAR(up.Length(), 1.0f, 1e-4f);
        EXPECT_NEAR(right.DotProduct(want), 0.0f, 1e-4f);
        EXPECT_NEAR(up.DotProduct(want), 0.0f, 1e-4f);
        // The volume follows: the target is seen, the eye's mirror is not.
        EXPECT_TRUE(c.IsPointVisible(k.target));
        EXPECT_FALSE(c.IsPointVisible(k.eye * 2.0f - k.target));
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::isfinite(c.GetWorldCorners()[i].x));
    }
}

TEST(CameraBasics, ProjectionSettersMoveTheVolumeAtTheNextQuery) {
    // A clean view before each change, so only the setter can make the
    // planes and corners current.
    struct Case {
        const char* name;
        void (*change)(Camera&);
        Vector3 point;  // seen only after the change (or only before it)
        bool seenAfter;
    } cases[] = {
        {"far out", [](Camera& c) { c.SetZFar(500); }, {1, 1, 1 - 400.0f}, true},
        {"far in", [](Camera& c) { c.SetZFar(50); }, {1, 1, 1 - 100.0f}, false},
        {"near out", [](Camera& c) { c.SetZNear(5); }, {1, 1, 1 - 2.0f}, false},
        {"narrow", [](Camera& c) { c.SetFovy(10); }, {1, 1 + 3.0f, 1 - 10.0f}, false},
        {"wide", [](Camera& c) { c.SetFovy(120); }, {1, 1 + 12.0f, 1 - 10.0f}, true},
        {"aspect", [](Camera& c) { c.SetAspect(0.5f); }, {1 + 5.0f, 1, 1 - 10.0f}, false},
    };
    // The points sit between the old and new limits. At depth 10 the half height is 10 * tan(25) =
    // 4.66 by default, 0.87 at a fovy of 10 and 17.3 at 120, so the offsets 3 and 12 change sides.
    // The half width falls from 6.2 to 2.3 at aspect 0.5, which drops the offset 5.
    for (const auto& k : cases) {
        Camera c(nullptr, k.name);
        // Looks straight along -z, so the four corners of each end share a single z and can be
        // compared with 1 - far and 1 - near.
        c.LookAt(1, 1, -10);
        c.UpdateView();
        // The opposite answer is required first; otherwise a point that is seen, or hidden, under
        // both settings would pass.
        EXPECT_EQ(c.IsPointVisible(k.point), !k.seenAfter) << k.name;
        k.change(c);
        EXPECT_EQ(c.IsPointVisible(k.point), k.seenAfter) << k.name;
        // Far corners on the far plane, near corners on the near plane.
        const Vector3* corners = c.GetWorldCorners();
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[i].z, 1 - c.GetZFar(), 1e-2f) << k.name;
            EXPECT_NEAR(corners[4 + i].z, 1 - c.GetZNear(), 1e-3f) << k.name;
        }
        EXPECT_NEAR(c.GetPlane(Camera::PLANE_FAR).GetDistance(Vector3(1, 1, 1 - c.GetZFar())), 0.0f, 1e-2f);
    }
}

TEST(CameraRegistry, SlotsSpacesAndRangeChecks) {
    SceneManager scene(nullptr);
    EXPECT_EQ(scene.CreateCamera(20, "x"), nullptr);
    EXPECT_EQ(scene.CreateCamera(-1, "x"), nullptr);
    EXPECT_EQ(scene.GetCamera(20), nullptr);
    EXPECT_EQ(scene.GetCamera(-3), nullptr);
    Camera* a = scene.CreateCamera(5, "a");
    Camera* b = scene.CreateCamera(2, "b");
    a->SetSpaceId(3);
    b->SetSpaceId(3);
    // Both cameras carry space id 3. The one in the lower slot, 2, is returned although slot 5 was
    // filled first.
    EXPECT_EQ(scene.GetCameraFromSpaceID(3), b);
    EXPECT_EQ(scene.GetCameraFromSpaceID(4), nullptr);
    // Creating in an occupied slot replaces its camera, so the old pointer a is not used from here
    // on.
    Camera* again = scene.CreateCamera(5, "a2");
    EXPECT_EQ(scene.GetCamera(5), again);
    EXPECT_EQ(again->GetName(), "a2");
    scene.RemoveAllCameras();
    EXPECT_EQ(scene.GetCamera(2), nullptr);
}

TEST(CameraControllerSlot, PreUpdateRunsOnlyTheCameraController) {
    // Declared before the camera and so destroyed after it, because the controllers the camera is
    // given hold this journal's address.
    voktest::ControllerJournal journal;
    Camera c(nullptr, "c");
    c.SetController(new voktest::RecordingCameraController(&journal, CONTROLLER_CAMERA));
    c.SetController(new voktest::RecordingController(&journal, 3));
    c.PreUpdate(0.5f);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"8 pre 0.5"}));
    c.PostUpdate(0.5f);
    // PreUpdate left one entry and PostUpdate adds two, so the restriction to the camera
    // controller holds for PreUpdate alone.
    EXPECT_EQ(journal.entries.size(), 3u);
}

namespace {

Eigen::Matrix4f LookAtTextbook(const Eigen::Vector3f& eye, const Eigen::Vector3f& target, const Eigen::Vector3f& up) {
    // gluLookAt's construction: f forward, s = f x up, u = s x f; rows s, u, -f.
    const Eigen::Vector3f f = (target - eye).normalized();
    const Eigen::Vector3f s = f.cross(up).normalized();
    // Needs no normalizing, as s and f are already perpendicular unit vectors. That relies on up
    // not being parallel to f and on eye and target being distinct, which the caller ensures by
    // skipping such rounds.
    const Eigen::Vector3f u = s.cross(f);
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.block<1, 3>(0, 0) = s.transpose();
    m.block<1, 3>(1, 0) = u.transpose();
    m.block<1, 3>(2, 0) = -f.transpose();
    // The last column moves the eye to the origin. With the eye at (0, 0, 5) looking at the
    // origin, f is (0, 0, -1) and m(2, 3) is -5, so points ahead have negative z.
    m(0, 3) = -s.dot(eye);
    m(1, 3) = -u.dot(eye);
    m(2, 3) = f.dot(eye);
    return m;
}

}  // namespace

TEST(CameraOracle, ViewMatchesTheTextbookLookAtAndProjectionTheDepthZeroToOneForm) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-50, 50);
    for (int round = 0; round < 100; ++round) {
        const Eigen::Vector3f eye(u(rng), u(rng), u(rng)), target(u(rng), u(rng), u(rng));
        if ((target - eye).norm() < 1.0f) continue;
        const Eigen::Vector3f dir = (target - eye).normalized();
        if (std::fabs(dir.y()) > 0.95f) continue;  // up nearly along the view
        Camera c(nullptr, "o");
        c.SetPosition(eye.x(), eye.y(), eye.z());
        c.LookAt(target.x(), target.y(), target.z());
        const Eigen::Matrix4f expected = LookAtTextbook(eye, target, Eigen::Vector3f::UnitY());
        const Matrix4& view = c.GetViewMatrix();
        // The tolerance grows with the entry, since the translation column can reach tens of units
        // while the rotation entries stay within 1: about 0.05 for an entry of 50, at most 0.002
        // for a rotation.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(view[i][j], expected(i, j), 1e-3f * (1 + std::fabs(expected(i, j))));
    }
    Camera c(nullptr, "p");
    c.SetFovy(60);
    c.SetAspect(2.0f);
    const Matrix4& p = c.GetProjectionMatrix();
    const float cot = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(p[0][0], cot / 2.0f, 1e-5f);
    EXPECT_NEAR(p[1][1], cot, 1e-5f);
    // +z forward with depth 0 at the near plane and 1 at 3000.
    auto depth = [&](float z) { return (p[2][2] * z + p[2][3]) / (p[3][2] * z + p[3][3]); };
    // The argument is a positive distance ahead, whereas the view matrix checked above puts points
    // ahead at negative z.
    EXPECT_NEAR(depth(0.2f), 0.0f, 1e-5f);
    EXPECT_NEAR(depth(3000.0f), 1.0f, 1e-5f);
}

TEST(CameraOracle, IsVisibleNeverHidesABoxThatMeetsTheVolumeAndHidesOneBehindAPlane) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-120, 120), size(0.5f, 30);
    Camera c(nullptr, "v");
    c.SetPosition(3, 10, 7);
    c.LookAt(40, -5, -60);
    c.UpdateView();
    const Matrix4 view = c.GetViewMatrix();
    // Half extents at depth 1 for the default fovy of 50 and aspect of 4:3: th is about 0.466 and
    // tw, which is simply aspect times th, about 0.622.
    const float th = std::tan(25.0f * 0.017453292f), tw = std::tan(std::atan(1.3333334f * th));
    auto inside = [&](const Vector3& p) {
        const Vector3 v = view * p;
        const float depth = -v.z;
        return depth >= 0.2f && depth <= 200.0f && std::fabs(v.x) <= depth * tw && std::fabs(v.y) <= depth * th;
    };
    int seenInside = 0, seenHidden = 0;
    for (int round = 0; round < 3000; ++round) {
        const Vector3 lo(u(rng), u(rng) / 4, u(rng)), ext(size(rng), size(rng), size(rng));
        const AxisAlignedBox box(lo, lo + ext);
        bool anyInside = false;
        // Walks a 5 x 5 x 5 lattice that includes the box's faces, with s as a three-digit number
        // in base 5: s = 37 gives the fractions 0.5, 0.5 and 0.25. A hit proves that box and
        // volume meet; a miss proves nothing, so no answer is demanded then.
        for (int s = 0; s < 125 && !anyInside; ++s) {
            const Vector3 p = lo + Vector3(ext.x * (s % 5) / 4, ext.y * (s / 5 % 5) / 4, ext.z * (s / 25) / 4);
            anyInside = inside(p);
        }
        const bool visible = c.IsVisible(box);
        if (anyInside) {
            ++seenInside;
            EXPECT_TRUE(visible) << round;
        }
        // All eight corners behind the eye's near plane: hidden.
        bool allBehind = true;
        // A box is convex, so when all its corners are behind the near plane the whole of it is.
        for (int k = 0; k < 8; ++k) allBehind &= -(view * box.GetAllCorners()[k]).z < 0.2f;
        if (allBehind) {
            ++seenHidden;
            EXPECT_FALSE(visible) << round;
        }
    }
    // Guards against an empty pass: if the random boxes seldom reached either case, the
    // expectations inside the loop would hardly run.
    EXPECT_GT(seenInside, 50);
    EXPECT_GT(seenHidden, 50);
}

TEST(CameraTwoDimensional, VisibleInsideItsViewportAndDepthRange) {
    SceneManager scene(nullptr);
    Camera* c = scene.CreateCamera(0, "ui");
    c->SetMode(Camera::MODE_2D);
    c->SetPosition(0, 0, 0);
    const AxisAlignedBox onScreen(10, 10, 1, 50, 50, 2);
    EXPECT_FALSE(c->IsVisible(onScreen));  // no viewport yet
    // The index may be set before its viewport exists; the box becomes visible once viewport 1 is
    // created, with no further call on the camera.
    c->SetViewportIndex(1);
    scene.CreateViewport(1, 0, 0, 800, 600, 0);
    EXPECT_TRUE(c->IsVisible(onScreen));
    EXPECT_FALSE(c->IsVisible(AxisAlignedBox(900, 10, 1, 950, 50, 2)));
    // This box runs from z = 0.1 to 2 and so crosses the near value of 0.2, yet it is hidden: in
    // 2D mode reaching into the depth range is not enough.
    EXPECT_FALSE(c->IsVisible(AxisAlignedBox(10, 10, 0.1f, 50, 50, 2)));   // in front of z near
    EXPECT_FALSE(c->IsVisible(AxisAlignedBox(10, 10, 250, 50, 50, 260)));  // past z far
}
