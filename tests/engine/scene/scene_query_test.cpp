// Scene queries: world points on the screen (against GLU's projection),
// the cut measure, a free spot in a rectangle (against a raster scan),
// screenshots confined to their folder and the cut tables.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <cmath>
#include <random>

#include "platform/Random.h"
#include "tests/engine/scene/PickScene.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::PickScene;

// A seeded stream of random points is projected twice, by WorldToScreen and by gluProject, and the
// two pixels are compared. The GLU matrices are built here from the camera's own field of view,
// aspect, near plane and view matrix, so a change in the engine's projection shows up as a
// difference. Points the camera reports as not visible must be refused.
TEST(WorldToScreen, AgreesWithGluProjectBecauseWIsNegativeInFront) {
    PickScene s;
    // A two-dimensional camera first: the first 3-D camera is the one used.
    s.scene.CreateCamera(0, "panels")->SetMode(Camera::MODE_2D);
    Camera* c = s.MakeCamera(1, Vector3(3, 8, 12), Vector3(-2, 1, -4));
    const double fovy = c->GetFovy(), aspect = c->GetAspect(), zn = c->GetZNear(), zf = Camera::kProjectionFar;
    // OpenGL's own perspective, looking along -z.
    const double f = 1.0 / std::tan(fovy * 3.14159265358979 / 360.0);
    // Column-major, as GLU expects: the -1 at index 11 is row 3, column 2, so GLU's w is the
    // negated view-space z and is positive in front of the eye, the opposite sign to the engine's
    // w checked below.
    const double proj[16] = {
        f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (zf + zn) / (zn - zf), -1, 0, 0, 2 * zf * zn / (zn - zf), 0};
    double model[16];
    const Matrix4& view = c->GetViewMatrix();
    // Matrix4 is indexed by row, then column. GLU wants columns one after another, so element
    // [r][k] goes to k * 4 + r; copying straight through would hand GLU the transposed view.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) model[k * 4 + r] = view[r][k];
    const GLint viewport[4] = {0, 0, 800, 600};
    const Matrix4 m = c->GetProjectionMatrix().concatenate(c->GetViewMatrix());

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-40, 40);
    int checked = 0;
    // Stops at 300 visible points; the 4000 draws bound the loop if few of them fall in view.
    for (int i = 0; i < 4000 && checked < 300; ++i) {
        const Vector3 p(u(rng), u(rng) / 4, u(rng));
        int sx = 0, sy = 0;
        if (!c->IsPointVisible(p)) {
            EXPECT_FALSE(s.scene.WorldToScreen(p.x, p.y, p.z, sx, sy));
            continue;
        }
        ++checked;
        // The engine's projection looks along +z: w is negative for every
        // point in front of the eye, which is what makes its mirrored
        // screen formula come out right.
        const float w = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
        ASSERT_LT(w, 0.0f);
        ASSERT_TRUE(s.scene.WorldToScreen(p.x, p.y, p.z, sx, sy));
        double wx, wy, wz;
        ASSERT_EQ(gluProject(p.x, p.y, p.z, model, proj, viewport, &wx, &wy, &wz), GL_TRUE);
        // The engine answers in whole pixels and GLU in fractions, so a difference of up to one
        // pixel is accepted whichever way the engine rounds.
        EXPECT_NEAR(sx, wx, 1.01) << i;
        // GLU counts window y from the bottom and the engine from the top, hence 600 - wy for the
        // 600-pixel window.
        EXPECT_NEAR(sy, 600 - wy, 1.01) << i;
    }
    // Without this floor the test would pass even if no point had ever been visible.
    EXPECT_GE(checked, 100);

    // The 7s are markers: a refused call has to leave the outputs as they were, which the last
    // check of the test relies on.
    int sx = 7, sy = 7;
    // Behind the eye.
    EXPECT_FALSE(s.scene.WorldToScreen(8, 15, 28, sx, sy));
    // No 3-D camera, or no driver to size the window.
    PickScene flat;
    flat.scene.CreateCamera(0, "panels")->SetMode(Camera::MODE_2D);
    EXPECT_FALSE(flat.scene.WorldToScreen(0, 0, 0, sx, sy));
    EXPECT_EQ(sx, 7);
}

// Covers the cut measure with no entity, a real box and a null box, then the bounds of the two cut
// tables and the scene position's round trip.
TEST(SceneQueries, CutMeasureAndCutTables) {
    PickScene s;
    EXPECT_EQ(s.scene.CalcProjArea(nullptr, Vector3()), 0.0f);
    Entity* e = s.scene.CreateEntity("e", 0u, 7, 0);
    const AxisAlignedBox box(1, 1, 1, 3, 6, 4);  // 2 x 5 x 3
    e->SetOrigBox(box);
    e->SetBox(box);
    // The result is a length, not an area: the side facing a viewer far out on x is 5 x 3, yet 5
    // is expected, not 15.
    EXPECT_FLOAT_EQ(s.scene.CalcProjArea(e, Vector3(100, 0, 0)), 5.0f);
    AxisAlignedBox empty;
    empty.SetNull();
    e->SetOrigBox(empty);
    e->SetBox(empty);
    EXPECT_EQ(s.scene.CalcProjArea(e, Vector3()), 0.0f);

    // 0 and 19 are the first and last valid indices. K and D get different values (119 and 219 at
    // index 19), so a mix-up of the two tables would show.
    for (int n : {0, 19}) {
        EXPECT_TRUE(s.scene.FillCutK(n, 100 + n));
        EXPECT_TRUE(s.scene.FillCutD(n, 200 + n));
        EXPECT_EQ(s.scene.GetCutK(n), 100 + n);
        EXPECT_EQ(s.scene.GetCutD(n), 200 + n);
    }
    // Just below, just above and far above the range; each must be refused by the return value.
    for (int n : {-1, 20, 1 << 30}) {
        EXPECT_FALSE(s.scene.FillCutK(n, 1));
        EXPECT_FALSE(s.scene.FillCutD(n, 1));
    }
    s.scene.SetScenePos(1, 2, 3);
    float x, y, z;
    s.scene.GetScenePos(x, y, z);
    EXPECT_EQ(Vector3(x, y, z), Vector3(1, 2, 3));
}

namespace {

// True if v is one of the ten points start + k * step with k from 0 to 9. With start 10 and step
// 3, 16 gives k = 2 and passes, while the far edge 40 gives k = 10 and fails. The small tolerance
// absorbs float error.
bool OnLattice(float v, float start, float step) {
    const float k = (v - start) / step;
    return std::fabs(k - std::round(k)) < 1e-3f && k > -0.5f && k < 9.5f;
}

// Puts a one-unit-high box with its low corner at (x, z) and size w by d into the scene's
// searcher. Callers initialize that searcher first.
Entity* Block(PickScene& s, float x, float z, float w, float d) {
    Entity* e = s.scene.CreateEntity("block", 0u, 7, 0);
    const AxisAlignedBox box(x, 0, z, x + w, 1, z + d);
    e->SetOrigBox(box);
    e->SetBox(box);
    s.scene.GetSearcher().AddObject(e);
    return e;
}

}  // namespace

TEST(EmptyPosition, FallbackLatticeAndTheLargestFreeStrip) {
    vokplat::SeedRand(11);
    PickScene none;  // no searcher
    float x = 0, z = 0;
    for (int i = 0; i < 20; ++i) {
        // The arguments are a corner and a size, not two corners: 30 by 40 gives lattice steps of
        // 3 and 4, a tenth of each side.
        none.scene.GetEmptyPosition(10, 20, 30, 40, x, z);
        EXPECT_TRUE(OnLattice(x, 10, 3)) << x;
        EXPECT_TRUE(OnLattice(z, 20, 4)) << z;
    }
    PickScene s;
    s.scene.GetSearcher().Initialize(-50, -50, 100, 100);
    s.scene.GetEmptyPosition(10, 20, 30, 40, x, z);  // nothing there
    EXPECT_TRUE(OnLattice(x, 10, 3));
    EXPECT_TRUE(OnLattice(z, 20, 4));
    Block(s, 4, 4, 2, 2);
    // The block covers 4..6 in both directions, leaving four strips of 4 x 10 along the sides, all
    // equally large. The expected answer is the middle of the one at low z: x = 10 / 2 = 5, z = 4
    // / 2 = 2.
    s.scene.GetEmptyPosition(0, 0, 10, 10, x, z);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(z, 2);
    EXPECT_FALSE(s.scene.GetSearcher().IsSearching());
}

// Each round scatters one to seven blocks over a 16 x 16 square, finds out by brute force whether
// any spot is free, and holds GetEmptyPosition to that: a free spot if there is one, a lattice
// point if not.
TEST(EmptyPosition, AnswerIsFreeWheneverARasterScanFindsRoom) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> pos(-2, 18), size(1, 9);
    int roomy = 0, covered = 0;
    for (int round = 0; round < 120; ++round) {
        PickScene s;
        s.scene.GetSearcher().Initialize(-50, -50, 100, 100);
        struct R {
            float x, z, w, d;
        };
        std::vector<R> blocks;
        const int n = 1 + round % 7;
        for (int i = 0; i < n; ++i) {
            const R r{pos(rng), pos(rng), size(rng), size(rng)};
            blocks.push_back(r);
            Block(s, r.x, r.z, r.w, r.d);
        }
        // The comma keeps both calls under the if. Every tenth round gets a block from -1 to 17,
        // which covers the whole square, so at least 12 of the 120 rounds have no room.
        if (round % 10 == 0) blocks.push_back({-1, -1, 18, 18}), Block(s, -1, -1, 18, 18);
        // Strict comparisons: a point on a block's edge counts as free, so an answer lying exactly
        // on a border is accepted.
        auto inside = [&](float px, float pz) {
            for (const R& r : blocks)
                if (px > r.x && px < r.x + r.w && pz > r.z && pz < r.z + r.d) return true;
            return false;
        };
        bool room = false;
        for (float px = 0.05f; px < 16 && !room; px += 0.1f)
            for (float pz = 0.05f; pz < 16 && !room; pz += 0.1f) room = !inside(px, pz);
        float x = 0, z = 0;
        s.scene.GetEmptyPosition(0, 0, 16, 16, x, z);
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 16.0f);
        EXPECT_GE(z, 0.0f);
        EXPECT_LE(z, 16.0f);
        if (room) {
            ++roomy;
            EXPECT_FALSE(inside(x, z)) << "round " << round << ": " << x << ", " << z;
        } else {
            ++covered;
            EXPECT_TRUE(OnLattice(x, 0, 1.6f) && OnLattice(z, 0, 1.6f)) << x << ", " << z;
        }
    }
    // Both branches must have run often enough; otherwise one of the two rules could go untested
    // unnoticed.
    EXPECT_GT(roomy, 50);
    EXPECT_GE(covered, 5);
}

TEST(ScreenShots, NamesStayInsideTheFolder) {
    voktest::TempDir dir;
    PickScene s;
    s.scene.SetScreenShotFolder(dir.path().c_str());
    s.scene.ScreenShot(nullptr);
    s.scene.ScreenShot("");
    // A null and an empty name both get the default name, and the number in it does not count
    // calls: it is 0 both times.
    ASSERT_EQ(s.driver.screenshots.size(), 2u);
    EXPECT_EQ(s.driver.screenshots[0], s.driver.screenshots[1]);
    EXPECT_EQ(s.driver.screenshots[0], dir.file("ScreenShot0.bmp"));

    // The limit applies to the name as given: 251 + 4 = 255 characters pass although the folder's
    // path comes on top.
    const std::string longest(251, 'a');
    struct Case {
        std::string name;
        bool written;
    } cases[] = {
        {"shot.png", true},
        {"sub/shot.jpg", true},
        {"../out.bmp", false},
        {"sub/../../out.bmp", false},
        {"/tmp/out.bmp", false},
        {"C:\\out.bmp", false},
        {longest + ".bmp", true},         // 255 characters
        {longest + "a.bmp", false},       // 256
        {std::string(4000, 'b'), false},  // a script's runaway string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        s.driver.screenshots.clear();
        s.scene.ScreenShot(c.name.c_str());
        // A refused name must never reach the driver, so the list stays empty rather than holding
        // a corrected path.
        ASSERT_EQ(s.driver.screenshots.size(), c.written ? 1u : 0u);
        if (c.written) EXPECT_EQ(s.driver.screenshots[0].rfind(dir.path(), 0), 0u);
    }
    // No driver: nothing.
    SceneManager bare(nullptr);
    // There is nothing to assert; the call only has to return with a null driver.
    bare.ScreenShot("x.bmp");
}
