// Cameras of the display: binding the game's camera records to views, the
// adjustment that reports a camera's distance and angles to the runtime, and
// the setters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/BoundingBox.h"
#include "engine/scene/Camera.h"
#include "engine/controllers/kinds/CameraController.h"
#include "game/display/D3DScense.h"
#include "tests/game/display/DisplayFixture.h"

using namespace VokD3D;
using voktest::DisplayFixture;
using voktest::GameTables;

namespace {

// Turns the radians of atan2 into degrees for the expected camera angles, so pi / 2 gives 90. It
// works in double to keep its own rounding well below the tolerances of the comparisons.
double Degrees(double radians) { return radians * 180.0 / 3.14159265358979323846; }

}  // namespace

// The configuration file lies in the project folder, which is not the
// current folder of the test: its [Camera] keys still reach the controller.
TEST_F(DisplayFixture, TheCameraControllerReadsTheProjectsSettings) {
    CD3DScense& d = Configure("[Video]\nbloom = 0\n[Camera]\nTerrainMode = 1\nObjectMode = 1\nPerAngle = 0.25\n");
    ASSERT_TRUE(d.CreateView());
    // Guards the test itself: if both folders were the same, a settings file looked up through the
    // current folder would be found too, and the test would prove nothing. The slash is added
    // because the project path ends with one.
    ASSERT_NE(vokplat::CurrentDirectory() + "/", std::string(d.m_szPrjPath));
    d.ModifyCamera(0, 0);
    ASSERT_NE(scene()->GetCamera(0), nullptr);
    // The cast gives null both when there is no controller and when it is of another kind, so one
    // check covers both.
    auto* follow = dynamic_cast<CameraController*>(scene()->GetCamera(0)->GetHostController(CONTROLLER_CAMERA));
    ASSERT_NE(follow, nullptr) << "the engine's own factory makes the camera controller";
    EXPECT_FLOAT_EQ(follow->GetPerAngle(), 0.25f);
    EXPECT_EQ(follow->GetTerrainMode(), 1);
    EXPECT_EQ(follow->GetObjectMode(), 1);
}

TEST_F(DisplayFixture, ModifyCameraBindsARecordToAView) {
    // The first argument is the view's kind: views 0 and 2 can take a camera, view 1 cannot. View
    // 2 covers the right half of an 800-wide window, from x 400 with width 400.
    tables.views = {GameTables::View(2, 0, 0, 0, 0, 0), GameTables::View(1, 0, 0, 0, 0, 0),
                    GameTables::View(2, 3, 400, 0, 400, 0)};
    CD3DScense& d = Viewed();
    // A view of another kind takes no camera.
    d.ModifyCamera(1, 0);
    // A camera of -1 means that none is bound. The refused call must not create the camera either,
    // so the scene is checked too.
    EXPECT_EQ(d.m_psViewRect[1].camera, -1);
    EXPECT_EQ(scene()->GetCamera(0), nullptr);
    // Out of the tables: nothing.
    d.ModifyCamera(3, 0);
    // With two camera records, 0 and 1, index 2 is the first one past the end. View 3 is likewise
    // one past the three views.
    d.ModifyCamera(0, 2);
    EXPECT_EQ(scene()->GetCamera(2), nullptr);

    d.ModifyCamera(0, 0);
    Camera* eye = scene()->GetCamera(0);
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->GetMode(), Camera::MODE_PERSPECTIVE);
    EXPECT_EQ(eye->GetSpaceId(), 0);
    EXPECT_EQ(eye->GetViewportIndex(), 0);
    EXPECT_FLOAT_EQ(eye->GetAspect(), 800.0f / 600.0f);
    EXPECT_FLOAT_EQ(eye->GetFovy(), 45.0f);
    EXPECT_FLOAT_EQ(eye->GetZNear(), 0.5f);
    EXPECT_FLOAT_EQ(eye->GetZFar(), 100.0f);
    EXPECT_EQ(eye->GetPosition(), Vector3(0, 10, -20));
    EXPECT_EQ(eye->GetTarget(), Vector3(0, 0, 0));
    EXPECT_TRUE(eye->IsSoundListener()) << "the first perspective camera listens";
    ASSERT_EQ(controllers->journal.With("8 bind").size(), 1u);
    EXPECT_NE(controllers->journal.With("8 bind")[0].find(d.m_szIniPath), std::string::npos)
        << "bound with the configuration path";
    const std::vector<std::string> cameraCalls = controllers->journal.With("8 ");
    // The size check protects the two indexed reads that follow. The controller must know the
    // project folder before bind reads the configuration.
    ASSERT_GE(cameraCalls.size(), 3u);
    EXPECT_EQ(cameraCalls[1], std::string("8 folder ") + d.m_szPrjPath) << "the project folder comes before the file";
    EXPECT_EQ(cameraCalls[2].rfind("8 bind", 0), 0u);
    EXPECT_NE(eye->GetHostController(CONTROLLER_CAMERA), nullptr);
    ASSERT_NE(scene()->GetViewport(0), nullptr);
    EXPECT_EQ(d.m_psViewRect[0].camera, 0);

    // The same camera again on another view: made once, bound anew.
    eye->SetPosition(1, 2, 3);
    d.ModifyCamera(2, 0);
    EXPECT_EQ(scene()->GetCamera(0), eye);
    EXPECT_EQ(eye->GetPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(eye->GetViewportIndex(), 2);
    EXPECT_EQ(controllers->journal.With("8 bind").size(), 1u);
    Viewport* half = scene()->GetViewport(2);
    ASSERT_NE(half, nullptr);
    EXPECT_TRUE(half->IsPartOfWindow());
    EXPECT_FLOAT_EQ(half->GetX(), 400.0f);
    EXPECT_FLOAT_EQ(half->GetWidth(), 400.0f);
    // In the sorted list view 2 stands at index 0, not at its table index, so binding has to
    // update that record as well.
    EXPECT_EQ(d.SortedViewRects()[0].camera, 0) << "the sorted record of view 2";

    // An orthographic record: a two-dimensional camera of space 1, no
    // controller, and the listener stays.
    d.ModifyCamera(0, 1);
    Camera* flat = scene()->GetCamera(1);
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(flat->IsTwoDimensional());
    EXPECT_EQ(flat->GetSpaceId(), 1);
    EXPECT_EQ(flat->GetHostController(CONTROLLER_CAMERA), nullptr);
    EXPECT_TRUE(eye->IsSoundListener());
    EXPECT_FALSE(flat->IsSoundListener());
}

TEST_F(DisplayFixture, ServerCamerasHaveNoController) {
    // A server still gets the camera itself; what it goes without is the controller and the sound
    // listener.
    CD3DScense& d = Viewed("[Video]\n", 2);
    d.ModifyCamera(0, 0);
    ASSERT_NE(scene()->GetCamera(0), nullptr);
    EXPECT_EQ(scene()->GetCamera(0)->GetHostController(CONTROLLER_CAMERA), nullptr);
    EXPECT_FALSE(scene()->GetCamera(0)->IsSoundListener());
}

TEST_F(DisplayFixture, ARendererWithoutHeightTakesTheWindowsAspect) {
    CD3DScense& d = Viewed();
    // A height of 0 cannot serve as a divisor, so the aspect comes from the window instead: 1000 /
    // 500 = 2. The values are changed after the view exists and before the camera is bound, which
    // is when the aspect is worked out.
    tables.renderer.height = 0;
    d.m_nWidth = 1000;
    d.m_nHeight = 500;
    d.ModifyCamera(0, 0);
    ASSERT_NE(scene()->GetCamera(0), nullptr);
    EXPECT_FLOAT_EQ(d.GetViewAspect(), 2.0f);
    EXPECT_TRUE(std::isfinite(scene()->GetCamera(0)->GetAspect()));
}

TEST_F(DisplayFixture, AdjustmentReportsDistanceAndAngles) {
    // Seen from the camera at (0, 5, 0), these targets lie along both directions of x and z, on a
    // diagonal, at an oblique angle above, and straight below.
    const struct {
        float tx, ty, tz;
    } targets[] = {{10, 5, 0}, {-10, 5, 0}, {0, 5, 10}, {0, 5, -10}, {10, 0, 10}, {-3, 9, 4}, {0, -5, 0}};
    for (const auto& t : targets) {
        // The record is replaced before the display is started, so that each pass binds a camera
        // looking at the new target.
        tables.cameras[0] = GameTables::Perspective(0, 5, 0, t.tx, t.ty, t.tz);
        CD3DScense& d = Viewed();
        d.ModifyCamera(0, 0);
        Camera* c = scene()->GetCamera(0);
        ASSERT_NE(c, nullptr);
        float distance = -1, xz = -1, y = -1;
        // This call stores where to report and arms the adjustment; the numbers arrive later, in
        // AdjustCamera. The three variables must therefore still exist at that point.
        ASSERT_TRUE(d.SetCameraAdjustParam(0, 30.0f, 2, distance, xz, y));
        EXPECT_FLOAT_EQ(c->GetMaxLength(), 30.0f);
        EXPECT_EQ(c->GetLengthMode(), 2);
        d.AdjustCamera(true);
        const double vx = 0.0 - t.tx, vz = 0.0 - t.tz;
        const bool overhead = vx == 0.0 && vz == 0.0;
        if (overhead) {
            EXPECT_FLOAT_EQ(xz, -1.0f) << "straight above the target the old angle stays";
        } else {
            // The angle runs from 0 to 360. Target (10, 5, 0) gives atan2(0, 10) = 0, (-10, 5, 0)
            // gives 180, and (0, 5, 10) gives -90, which becomes 270.
            double want = std::fmod(Degrees(std::atan2(vz, -vx)) + 360.0, 360.0);
            // A result a hair below 360 is the same direction as 0, but it would fail a comparison
            // by difference.
            if (want > 359.999) want = 0.0;
            EXPECT_NEAR(xz, want, 1e-3) << t.tx << " " << t.tz;
        }
        const Vector3 dir = Vector3(t.tx, t.ty, t.tz) - Vector3(0, 5, 0);
        // The angle is positive when the camera looks down. Target (10, 0, 10) gives atan2(5,
        // 14.14), about 19.5 degrees, and the target straight below gives 90.
        const double wantY = Degrees(std::atan2(-dir.y, std::hypot(dir.x, dir.z)));
        EXPECT_NEAR(y, wantY, 1e-2) << t.tx << " " << t.ty << " " << t.tz;
        EXPECT_FLOAT_EQ(distance, dir.Length());
        // Calling with true makes the adjustment a single one: it is disarmed once it has
        // reported.
        EXPECT_FALSE(d.IsCameraAdjustArmed());
    }
}

TEST_F(DisplayFixture, AdjustmentRunsOnlyWhenArmedAndOnTheFirstPerspectiveCamera) {
    CD3DScense& d = Viewed();
    d.ModifyCamera(0, 1);  // two-dimensional camera in slot 1
    d.AdjustCamera(true);
    EXPECT_TRUE(controllers->journal.With("8 pre").empty());
    float distance = -1, xz = -1, y = -1;
    EXPECT_FALSE(d.SetCameraAdjustParam(0, 30.0f, 0, distance, xz, y)) << "no camera 0 yet";
    // Arming works through any camera that exists, even a flat one. What is reported is a separate
    // matter: it comes from the first perspective camera, as the distance of camera 0 shows
    // further down.
    ASSERT_TRUE(d.SetCameraAdjustParam(1, 30.0f, 0, distance, xz, y));
    d.AdjustCamera(false);
    EXPECT_EQ(distance, -1.0f) << "no perspective camera: nothing reported";
    EXPECT_TRUE(d.IsCameraAdjustArmed()) << "once = false keeps it armed";
    d.ModifyCamera(0, 0);
    d.AdjustCamera(false);
    EXPECT_FLOAT_EQ(distance, scene()->GetCamera(0)->GetLength());
    // Of the three AdjustCamera calls, the first was not armed and the second found no perspective
    // camera, so the controller's step ran once.
    EXPECT_EQ(controllers->journal.With("8 pre").size(), 1u);
}

TEST_F(DisplayFixture, CameraSetters) {
    CD3DScense& d = Viewed();
    EXPECT_EQ(d.GetCameraD(0), 0.0f) << "a missing camera";
    EXPECT_EQ(d.GetCameraD(99), 0.0f);
    EXPECT_FALSE(d.CameraTranslate(0, 1, 2, 3));
    EXPECT_FALSE(d.CameraMove(0, 1, 2, 3));
    EXPECT_FALSE(d.CameraSoundBond(5));
    d.ModifyCamera(0, 0);
    Camera* c = scene()->GetCamera(0);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(d.GetCameraD(0), Vector3(0, 10, -20).Length());

    ASSERT_TRUE(d.CameraTranslate(0, 4, 5, 6));
    EXPECT_EQ(c->GetPosition(), Vector3(4, 5, 6));
    ASSERT_TRUE(d.CameraMove(0, 1, 2, 3));
    // The second and third arguments change places: y grows by 3 and z by 2, so (4, 5, 6) moved by
    // 1, 2, 3 becomes (5, 8, 8).
    EXPECT_EQ(c->GetPosition(), Vector3(5, 8, 8)) << "moved by (1, 3, 2)";
    ASSERT_TRUE(d.CameraTarget(0, 5, 8, 0));
    EXPECT_EQ(c->GetTarget(), Vector3(5, 8, 0));
    ASSERT_TRUE(d.CameraAjustFov(0, 60.0f, 2.0f));
    EXPECT_FLOAT_EQ(c->GetFovy(), 60.0f);
    EXPECT_FLOAT_EQ(c->GetAspect(), 2.0f);
    // The far distance comes first and the near one second.
    ASSERT_TRUE(d.CameraAjustRange(0, 500.0f, 1.0f));
    EXPECT_FLOAT_EQ(c->GetZFar(), 500.0f);
    EXPECT_FLOAT_EQ(c->GetZNear(), 1.0f);
    ASSERT_TRUE(d.CameraRotate(0, 0, 90, 0));
    EXPECT_EQ(d.GetCameraYAngle(), 0.0f);
    d.ModifyCamera(0, 1);
    // Binding a flat camera never makes it the listener by itself, but an explicit request does,
    // and it takes the role away from camera 0.
    ASSERT_TRUE(d.CameraSoundBond(1));
    EXPECT_TRUE(scene()->GetCamera(1)->IsSoundListener());
    EXPECT_FALSE(c->IsSoundListener()) << "one listener at a time";
}
