// The following camera's controller: drift out, pull in against the relief
// and against objects, smoothing by the camera's length mode, its settings
// file and the views that have no direction.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/CameraController.h"
#include "engine/controllers/kinds/Controllers.h"
#include "tests/engine/scene/PickScene.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// The tests ask this before they count cuts: a NaN corner makes the comparisons in
// SegmentCutsTriangle come out false, so a camera at NaN would pass as one that cuts nothing.
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Two-sided: does the segment p-q meet the triangle abc anywhere?
bool SegmentCutsTriangle(const Vector3& p, const Vector3& q, const Vector3& a, const Vector3& b, const Vector3& c) {
    // Solves p + t*d = a + u*e1 + v*e2, the Möller-Trumbore method. With a (0,0,0), b (1,0,0), c
    // (0,1,0) and a segment from (0.25,0.25,1) to (0.25,0.25,-1), det is 2, u and v are 0.25 and t
    // is 0.5: a cut halfway along.
    const Vector3 d = q - p, e1 = b - a, e2 = c - a;
    const Vector3 h = d.CrossProduct(e2);
    const float det = e1.DotProduct(h);
    // The determinant is near zero when the segment runs parallel to the triangle or the triangle
    // has no area. Dividing by it would be meaningless, so a segment lying in the triangle's plane
    // counts as no cut.
    if (std::fabs(det) < 1e-12f) return false;
    const float f = 1.0f / det;
    const Vector3 s = p - a;
    const float u = f * s.DotProduct(h);
    if (u < 0.0f || u > 1.0f) return false;
    const Vector3 qv = s.CrossProduct(e1);
    const float v = f * d.DotProduct(qv);
    // u and v are the shares of the two edges from a. The bounds themselves are accepted, so a hit
    // on an edge or a corner is a cut.
    if (v < 0.0f || u + v > 1.0f) return false;
    const float t = f * e2.DotProduct(qv);
    // t runs from 0 at p to 1 at q. Without this bound the endless line through both points would
    // be tested instead of the segment.
    return t >= 0.0f && t <= 1.0f;
}

// The order of the corners does not matter here, because the cut test is two-sided.
struct Triangle {
    Vector3 a, b, c;
};

// Every triangle of the terrain's grid, split as its flags say.
std::vector<Triangle> GridTriangles(FlatTerrain& terrain) {
    std::vector<Triangle> out;
    int lc = 0, lr = 0, hc = 0, hr = 0;
    terrain.GetBounds(lc, lr, hc, hr);
    FlatTerrainData& data = terrain.Data();
    // The bounds are those of the vertices. A cell takes vertices c and c + 1, r and r + 1, so the
    // loops stop one short of the high bounds.
    for (int r = lr; r < hr; ++r)
        for (int c = lc; c < hc; ++c) {
            Vector3 A, B, C, D;
            data.GetVertexPosition(c, r, A);
            data.GetVertexPosition(c + 1, r, B);
            data.GetVertexPosition(c + 1, r + 1, C);
            data.GetVertexPosition(c, r + 1, D);
            // With the flag the two triangles share the edge B-D, without it A-C. On uneven ground
            // the two splits give different surfaces, so a wrong choice here would test against
            // ground that is not there.
            if (data.IsPickDiagonal(c, r)) {
                out.push_back({A, D, B});
                out.push_back({C, B, D});
            } else {
                out.push_back({B, A, C});
                out.push_back({D, C, A});
            }
        }
    return out;
}

// The four edges of the camera's near plane, from its own world corners.
std::vector<std::pair<Vector3, Vector3>> NearEdges(Camera& camera) {
    // The near corners are entries 4 to 7. They are stored so that 1 and 2 lie opposite each
    // other, hence the walk 0, 1, 3, 2; going 0, 1, 2, 3 would test diagonals instead of edges.
    const Vector3* w = camera.GetWorldCorners() + 4;
    return {{w[0], w[1]}, {w[1], w[3]}, {w[3], w[2]}, {w[2], w[0]}};
}

// Counts edges and not crossings: an edge is done with its first triangle, so the result lies
// between 0 and 4.
int CutEdges(Camera& camera, const std::vector<Triangle>& triangles) {
    int cuts = 0;
    for (const auto& [p, q] : NearEdges(camera))
        for (const Triangle& t : triangles)
            if (SegmentCutsTriangle(p, q, t.a, t.b, t.c)) {
                ++cuts;
                break;
            }
    return cuts;
}

// A scene with camera 0 run by a camera controller in its slot.
struct CameraScene : voktest::PickScene {
    Camera* camera = nullptr;
    CameraController* controller = nullptr;

    CameraScene(Vector3 eye, Vector3 target, float maxLength, int lengthMode) {
        camera = MakeCamera(0, eye, target);
        camera->SetZNear(0.3f);
        camera->SetMaxLength(maxLength, lengthMode);
        // Two links are needed: SetControlObject gives the controller its camera, with null for no
        // settings file, and SetController puts it where the camera's PreUpdate runs it. Binding
        // also clears the aim, so nothing moves before the first LookAt.
        controller = new CameraController;
        controller->SetControlObject(camera, nullptr);
        camera->SetController(controller);
        // A mode of 0 turns a correction on. Both start at 1, which leaves drift and smoothing
        // alone until a test asks for terrain or objects.
        controller->SetResetMode(1, 1);
    }
    // The display's frame: aim, gather the candidates, run the camera.
    void Frame(Vector3 eye, Vector3 target) {
        // The position is set before the aim, so that the view runs from the new eye to the
        // target. PreUpdate comes last because the controller works on an aimed camera.
        camera->SetPosition(eye);
        camera->LookAt(target);
        camera->PreUpdate(1.0f / 60.0f);
    }
    // Replaces the frame's list instead of adding to it, and an empty vector clears it. Frame does
    // not call this, so a test sets its candidates itself, once for many frames if they stay the
    // same.
    void Candidates(const std::vector<Entity*>& entities) {
        SceneManager::PickList& list = scene.GetPickList(SceneManager::PICK_LIST_FRAME);
        list.clear();
        for (Entity* e : entities) {
            SSearchNode node;
            node.object = e;
            list.push_back(node);
        }
    }
    float Distance() const { return (camera->GetPosition() - camera->GetTarget()).Length(); }
};

// ---- the examples of drift, pull-in and smoothing ---------------------------------

TEST(CameraController, DriftsPullsInAndSmoothsByMode) {
    // terrainMode and objectMode switch the corrections, lengthMode chooses the smoothing. The
    // expected distance is that after a single frame.
    struct Case {
        const char* what;
        float maxLength, length;
        int terrainMode, objectMode, lengthMode;
        bool wall;       // a wall across the line of sight, 2 from the target
        float expected;  // eye to target after the frame
    };
    // The drift step here is 0.3: from 3.0 the eye goes to 3.3, while from 4.8 it would reach 5.1,
    // beyond the maximum of 5, and so stays. In the wall rows the eye starts at z 3, behind the
    // wall at z 2.
    const Case cases[] = {
        {"drifts out by one step", 5.0f, 3.0f, 1, 1, 1, false, 3.3f},
        {"stays within a step of the maximum", 5.0f, 4.8f, 1, 1, 1, false, 4.8f},
        {"without corrections only drifts and smooths", 5.0f, 3.0f, 1, 1, 1, true, 3.3f},
        // The eye stops on the wall: its near plane lies in front of it.
        {"pulls in to the wall", 5.0f, 3.0f, 1, 0, 1, true, 2.0f},
        {"mode 0 keeps the farther stored eye", 5.0f, 3.0f, 1, 0, 0, true, 3.0f},
        {"mode 2 keeps the stored distance when drifting", 5.0f, 3.0f, 1, 1, 2, false, 3.0f},
        {"mode 2 pulls in", 5.0f, 3.0f, 1, 0, 2, true, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector3 target(0, 1, 0), eye(0, 1, c.length);
        CameraScene s(eye, target, c.maxLength, c.lengthMode);
        s.controller->SetResetMode(c.terrainMode, c.objectMode);
        std::vector<Entity*> walls;
        if (c.wall)
            walls.push_back(s.AddModel(
                "wall", 12,
                {voktest::Quad("w", Vector3(-3, -2, 2), Vector3(3, -2, 2), Vector3(3, 4, 2), Vector3(-3, 4, 2))}));
        s.Candidates(walls);
        s.Frame(eye, target);
        EXPECT_TRUE(s.controller->IsStarted());
        // On the line of sight, at the distance expected.
        EXPECT_NEAR(s.Distance(), c.expected, 0.02f);
        // The distance alone would also fit an eye that slid sideways. x and y unchanged show that
        // it moved along the line of sight, which here is the z axis.
        EXPECT_NEAR(s.camera->GetPosition().x, 0.0f, 1e-4f);
        EXPECT_NEAR(s.camera->GetPosition().y, 1.0f, 1e-4f);
    }
}

TEST(CameraController, WaitsForTheCameraToBeAimed) {
    CameraScene s(Vector3(0, 1, 3), Vector3(0, 1, 0), 5.0f, 1);
    // Binding cleared the aim: nothing moves.
    EXPECT_FALSE(s.camera->IsTargetFollow());
    // PreUpdate is called directly, because Frame would aim the camera first.
    s.camera->PreUpdate(0.1f);
    EXPECT_FALSE(s.controller->IsStarted());
    EXPECT_EQ(s.camera->GetPosition(), Vector3(0, 1, 3));
    s.Frame(Vector3(0, 1, 3), Vector3(0, 1, 0));
    EXPECT_TRUE(s.controller->IsStarted());
    EXPECT_NEAR(s.Distance(), 3.3f, 1e-4f);
    // Rebinding stops it; the next aim takes a fresh stored eye.
    s.controller->SetControlObject(s.camera, nullptr);
    // Binding the same camera again clears its aim too, so this frame finds nothing to follow.
    s.camera->PreUpdate(0.1f);
    EXPECT_FALSE(s.controller->IsStarted());
}

TEST(CameraController, CloneCarriesTheSettings) {
    CameraScene s(Vector3(0, 1, 3), Vector3(0, 1, 0), 5.0f, 1);
    // The setter takes degrees and the getter gives radians, which is why the copy is compared
    // with 45 times kDegree.
    s.controller->SetMaxPitchAngle(45.0f);
    s.controller->SetMinDistance(2.5f);
    s.controller->SetPerAngle(0.25f);
    s.controller->SetResetMode(0, 3);
    Camera* other = s.scene.CreateCamera(1, "other");
    // The clone is a new object that the caller has to delete, so the unique_ptr holds it. It has
    // to be bound to the camera passed in and not to that of its source.
    std::unique_ptr<IController> copy(s.controller->Clone(other));
    auto* c = dynamic_cast<CameraController*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->GetMaxPitchAngle(), 45.0f * CameraController::kDegree);
    EXPECT_FLOAT_EQ(c->GetMinDistance(), 2.5f);
    EXPECT_FLOAT_EQ(c->GetPerAngle(), 0.25f);
    EXPECT_EQ(c->GetTerrainMode(), 0);
    EXPECT_EQ(c->GetObjectMode(), 3);
    EXPECT_EQ(c->GetCamera(), other);
    // A clone needs a camera at both ends: null comes back for a null target and also for a source
    // that was never bound.
    EXPECT_EQ(s.controller->Clone(nullptr), nullptr);
    CameraController unbound;
    EXPECT_EQ(unbound.Clone(other), nullptr);
}

// ---- the settings file ---------------------------------------------------------------

TEST(CameraController, SettingsFileReadWholeOrNotAtAll) {
    voktest::TempDir dir;
    // The working folder; files beside it exist but lie outside.
    const std::filesystem::path folder = std::filesystem::path(dir.path()) / "work";
    // Writes go into the work folder, while the two files before it are put outside. Those hold
    // TerrainMode=3, a value no row expects, so a read that left the folder would show.
    auto Write = [&](const std::string& name, const std::string& text) { dir.write("work/" + name, text); };
    dir.write("camera.ini", "[Camera]\nTerrainMode=3\n");
    dir.write("outside.ini", "[Camera]\nTerrainMode=3\n");
    Write("camera.ini", "[Camera]\nMaxPitchAngle=30\nPerAngle=0.75\nObjectMode=2\nMinDistance=1.5\n");
    Write("sub/inner.ini", "[Camera]\nTerrainMode=4\n");
    // The good TerrainMode=0 stands before the bad value. If settings were taken over line by
    // line, the mode would change from 7 to 0 before the error was met.
    Write("nan.ini", "[Camera]\nTerrainMode=0\nPerAngle=nan\n");
    // 1e39 is beyond the largest float, about 3.4e38, and so is no finite setting, although the
    // text is a proper number.
    Write("inf.ini", "[Camera]\nMaxPitchAngle=1e39\n");
    Write("huge.ini", "[Camera]\nMinDistance=-inf\n");
    const std::string inside = (folder / "camera.ini").string();
    const std::string outside = dir.file("outside.ini");
    // The numbers of a row count only when read is true. A backslash has to work as a folder
    // separator, and sub/../../camera.ini climbs out to the file beside the work folder, so it is
    // refused.
    struct Case {
        std::string name;
        bool read;
        int terrainMode, objectMode;
        float perAngle, minDistance, maxPitchDegrees;
    };
    // Before each case: modes 7, 7, per angle 0.1, min distance 9, pitch 10.
    const Case cases[] = {
        {"camera.ini", true, 0, 2, 0.75f, 1.5f, 30.0f},  // a key not given takes its default
        {inside, true, 0, 2, 0.75f, 1.5f, 30.0f},        // a full path inside the folder
        {"sub\\inner.ini", true, 4, 0, 0.5f, 0.0f, 60.0f},
        {"missing.ini", false, 0, 0, 0, 0, 0},
        {"nan.ini", false, 0, 0, 0, 0, 0},
        {"inf.ini", false, 0, 0, 0, 0, 0},
        {"huge.ini", false, 0, 0, 0, 0, 0},
        {"../camera.ini", false, 0, 0, 0, 0, 0},
        {"sub/../../camera.ini", false, 0, 0, 0, 0, 0},
        {outside, false, 0, 0, 0, 0, 0},
    };
    Camera camera(nullptr, "c");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraController controller;
        // The folder has to be set before SetControlObject, which reads the file. The odd settings
        // in between differ from both the defaults and the files, so a value left alone can be
        // told from one that was read.
        controller.SetWorkingFolder(folder.string());
        controller.SetResetMode(7, 7);
        controller.SetPerAngle(0.1f);
        controller.SetMinDistance(9.0f);
        controller.SetMaxPitchAngle(10.0f);
        controller.SetControlObject(&camera, c.name.c_str());
        if (!c.read) {
            // All five settings must still be those from before, which shows that a refused file
            // changes nothing at all.
            EXPECT_EQ(controller.GetTerrainMode(), 7);
            EXPECT_EQ(controller.GetObjectMode(), 7);
            EXPECT_FLOAT_EQ(controller.GetPerAngle(), 0.1f);
            EXPECT_FLOAT_EQ(controller.GetMinDistance(), 9.0f);
            EXPECT_FLOAT_EQ(controller.GetMaxPitchAngle(), 10.0f * CameraController::kDegree);
            continue;
        }
        EXPECT_EQ(controller.GetTerrainMode(), c.terrainMode);
        EXPECT_EQ(controller.GetObjectMode(), c.objectMode);
        EXPECT_FLOAT_EQ(controller.GetPerAngle(), c.perAngle);
        EXPECT_FLOAT_EQ(controller.GetMinDistance(), c.minDistance);
        EXPECT_FLOAT_EQ(controller.GetMaxPitchAngle(), c.maxPitchDegrees * CameraController::kDegree);
    }
}

// ---- against the relief and against objects, by brute force -----------------------------

TEST(CameraController, NearPlaneStaysOutOfTheRelief) {
    CameraScene s(Vector3(0, 6, 8), Vector3(0, 0, 0), 14.0f, 1);
    FlatTerrain* terrain = s.MakeTerrain(32, 1.0f);
    // Hills and valleys with cells split both ways.
    s.SetRelief(32, 0.05f, [](int c, int r) {
        // The value lies between -90 and 90 and is scaled by 0.05, so the ground stays within 4.5
        // above or below zero.
        return static_cast<int>(60.0 * std::sin(c * 0.45) * std::cos(r * 0.35) + 30.0 * std::sin((c + r) * 0.9));
    });
    // 32 cells a side have 33 vertices a side, with one flag byte for each vertex. The remainder
    // runs 0, 4, 3, 2, 1, so two in five get the 0x40 split flag, in a pattern that shifts from
    // row to row.
    std::vector<uint8_t> flags(33 * 33);
    for (size_t i = 0; i < flags.size(); ++i) flags[i] = (i * 7919 % 5) < 2 ? 0x40 : 0;
    terrain->Data().SetSplitFlags(flags, true);
    // Taken after the relief and the flags are set, because the triangles are copies and do not
    // follow later changes.
    const std::vector<Triangle> triangles = GridTriangles(*terrain);
    s.controller->SetResetMode(0, 1);

    // These counts keep the test from passing for nothing: an orbit that never met a hill, or a
    // controller that always fell back to its stored eye, would cut no triangle either.
    int pulledIn = 0, kept = 0;
    for (int frame = 0; frame < 600; ++frame) {
        SCOPED_TRACE(frame);
        // The target walks over the ground; the eye keeps the camera's length
        // in an orbiting, dipping direction, as a following camera does.
        const float t = frame * 0.05f;
        Vector3 target(6.0f * std::sin(t * 0.7f), 0, 6.0f * std::cos(t * 0.5f));
        float ground = 0.0f;
        terrain->Data().GetTerrainY(target.x, target.z, ground);
        target.y = ground + 1.0f;
        const Vector3 way(std::sin(t), 0.15f + 0.3f * std::sin(t * 1.3f), std::cos(t));
        // The length is that of the camera after the last frame, not the maximum, so drift and
        // pull-in go on from where they stood. Dividing by way.Length() leaves way as a pure
        // direction.
        const Vector3 eye = target + way * (s.Distance() / way.Length());
        // Both values are read before the frame, since running it can change them.
        const Vector3 stored = s.controller->GetStoredEye();
        const int keptBefore = s.controller->GetKeptEyes();
        s.Frame(eye, target);
        ASSERT_TRUE(Finite(s.camera->GetPosition()));
        // A higher count means that the controller gave up on this view and went back to the
        // stored eye. That eye belongs to an earlier target, so its near plane is not checked
        // against the hills.
        if (s.controller->GetKeptEyes() != keptBefore) {
            ++kept;
            EXPECT_EQ(s.camera->GetPosition(), stored);
            continue;
        }
        // The eye starts 10 from the target and first has to drift out towards 14. The early
        // frames are left out, as they are short without any hill.
        if (frame > 20 && s.Distance() < 13.9f) ++pulledIn;
        EXPECT_EQ(CutEdges(*s.camera, triangles), 0);
    }
    // The orbit does meet the hills.
    EXPECT_GT(pulledIn, 50);
    EXPECT_LT(kept, 60);
}

TEST(CameraController, NearPlaneStaysOutOfAWall) {
    CameraScene s(Vector3(0, 1, 6), Vector3(0, 1, 0), 6.0f, 1);
    const voktest::PartRecipe wall =
        voktest::Quad("w", Vector3(2, -1, -4), Vector3(2, -1, 4), Vector3(2, 5, 4), Vector3(2, 5, -4));
    Entity* entity = s.AddModel("wall", 12, {wall});
    s.Candidates({entity});
    std::vector<Triangle> triangles;
    // The faces hold indices into the vertices, so the triangles tested are the very ones the
    // model is built from.
    for (const auto& f : wall.faces)
        triangles.push_back({wall.vertices[f[0]], wall.vertices[f[1]], wall.vertices[f[2]]});
    s.controller->SetResetMode(1, 0);

    int behind = 0;
    for (int frame = 0; frame < 400; ++frame) {
        SCOPED_TRACE(frame);
        // 400 frames of 0.03 make 12 radians, nearly two turns, so the eye passes behind the wall
        // and out again more than once.
        const float a = frame * 0.03f;
        const Vector3 target(0, 1, 0);
        const Vector3 way(std::sin(a), 0.2f * std::sin(a * 2.1f), std::cos(a));
        const Vector3 stored = s.controller->GetStoredEye();
        const int keptBefore = s.controller->GetKeptEyes();
        s.Frame(target + way * (s.Distance() / way.Length()), target);
        ASSERT_TRUE(Finite(s.camera->GetPosition()));
        if (s.controller->GetKeptEyes() != keptBefore) {
            EXPECT_EQ(s.camera->GetPosition(), stored);
            continue;
        }
        // With way.x above 0.5 an eye at the full length of 6 would stand at least 2.9 along x,
        // past the wall at 2. A shorter distance there is a real pull-in.
        if (way.x > 0.5f && s.Distance() < 5.9f) ++behind;
        EXPECT_EQ(CutEdges(*s.camera, triangles), 0);
    }
    EXPECT_GT(behind, 20);
}

// ---- views without a direction -------------------------------------------------------------

TEST(CameraController, ViewsWithoutADirectionStayFinite) {
    struct Case {
        const char* what;
        Vector3 eye, target;
        int lengthMode;
    };
    const Case cases[] = {
        {"straight down", Vector3(0, 10, 0), Vector3(0, 0, 0), 1},
        {"straight up", Vector3(0, -10, 0), Vector3(0, 0, 0), 1},
        {"straight down, mode 0", Vector3(0, 10, 0), Vector3(0, 0, 0), 0},
        {"straight down, mode 2", Vector3(0, 10, 0), Vector3(0, 0, 0), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraScene s(c.eye, c.target, 20.0f, c.lengthMode);
        FlatTerrain* terrain = s.MakeTerrain(16, 1.0f);
        // The remainder is 0 to 6, so the heights go from 0 to 3 in uneven steps, without a flat
        // spot under the camera being certain.
        s.SetRelief(16, 0.1f, [](int col, int row) { return (col * col + row * row) % 7 * 5; });
        s.controller->SetResetMode(0, 0);
        Entity* box = s.AddModel("box", 12, {voktest::Box("b", Vector3(-1, 0, -1), Vector3(1, 3, 1))});
        s.Candidates({box});
        // The second frame starts from the stored eye of the first, so a NaN that was merely
        // stored would come out here. The box stands around the line of sight, which makes the
        // object correction work as well.
        s.Frame(c.eye, c.target);
        s.Frame(c.eye, c.target);
        EXPECT_TRUE(Finite(s.camera->GetPosition()));
        EXPECT_TRUE(Finite(s.camera->GetDirection()));
        EXPECT_TRUE(Finite(s.controller->GetStoredEye()));
        (void)terrain;
    }
}

TEST(CameraController, ATopViewStillSeesTheGround) {
    CameraScene s(Vector3(0.5f, 5, 0.5f), Vector3(0.5f, 0, 0.5f), 20.0f, 1);
    s.MakeTerrain(16, 1.0f);
    // A slope rising 0.1 per unit of x.
    s.SetRelief(16, 0.01f, [](int col, int) { return col * 10; });
    struct Case {
        float eyeHeight;
        bool cuts;  // the near plane, 0.3 below the eye, meets the slope
    };
    for (const Case& c : {Case{0.35f, true}, Case{5.0f, false}, Case{0.1f, false}}) {
        SCOPED_TRACE(c.eyeHeight);
        const Vector3 eye(0.5f, c.eyeHeight, 0.5f);
        // The check is asked directly, without running a frame. The near plane lies at 0.05, 4.7
        // and -0.2: the first meets the slope, the second is far above it, and the third is wholly
        // below the surface and cuts nothing.
        EXPECT_EQ(s.controller->IsRectifyTerrain(eye, Vector3(0.5f, -5, 0.5f)), c.cuts);
        // The same heights mirrored, with an eye below zero that looks straight up. Its near plane
        // is then at -0.05, -4.7 and 0.2.
        EXPECT_EQ(s.controller->IsRectifyTerrain(Vector3(0.5f, -c.eyeHeight, 0.5f), Vector3(0.5f, 5, 0.5f)), false);
    }
}

TEST(CameraController, AnEyeOnItsTargetKeepsTheStoredEye) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // No drift: the maximum is below one step.
        CameraScene s(Vector3(0, 2, 3), Vector3(0, 2, 0), 0.2f, mode);
        s.MakeTerrain(16, 1.0f);
        s.controller->SetResetMode(0, 0);
        // This frame gives the controller a stored eye to go back to.
        s.Frame(Vector3(0, 2, 3), Vector3(0, 2, 0));
        const Vector3 stored = s.controller->GetStoredEye();
        // The game puts the eye onto a moved target.
        s.Frame(Vector3(1, 2, 1), Vector3(1, 2, 1));
        EXPECT_TRUE(Finite(s.camera->GetPosition()));
        EXPECT_TRUE(Finite(s.controller->GetStoredEye()));
        // With eye and target at one point there is no direction to place the eye along. The
        // camera therefore returns to the stored eye, in all three length modes, although the
        // target has moved.
        EXPECT_EQ(s.camera->GetPosition(), stored);
    }
}

TEST(CameraController, AVeryLongViewEndsTheFrame) {
    // Beyond 2^23 a pull-in step no longer changes the distance; a wall in
    // the plane of the line of sight cuts every near plane along it.
    CameraScene s(Vector3(0, 5, 3), Vector3(0, 5, 0), 1e30f, 1);
    // At 1e8 neighbouring floats are 8 apart. A near distance of 40 is large enough to keep the
    // near plane apart from the eye.
    s.camera->SetZNear(40.0f);
    Entity* wall = s.AddModel("wall", 12,
                              {voktest::Quad("w", Vector3(0, -1e3f, -3e8f), Vector3(0, -1e3f, 3e8f),
                                             Vector3(0, 1e3f, 3e8f), Vector3(0, 1e3f, -3e8f))});
    s.controller->SetResetMode(1, 0);
    // Run before the wall becomes a candidate, so that a good stored eye exists.
    s.Frame(Vector3(0, 5, 3), Vector3(0, 5, 0));
    s.Candidates({wall});
    const Vector3 stored = s.controller->GetStoredEye();
    const int keptBefore = s.controller->GetKeptEyes();
    s.Frame(Vector3(0, 5, 1e8f), Vector3(0, 5, 0));
    // That the test gets here at all shows that the pull-in ended. It has to end as one kept eye,
    // with the camera back at the stored position.
    EXPECT_EQ(s.controller->GetKeptEyes(), keptBefore + 1);
    EXPECT_EQ(s.camera->GetPosition(), stored);
}

// ---- the angle operations ------------------------------------------------------------------

TEST(CameraController, AngleOperationsTurnTowardsTheStoredView) {
    // The eye is about 4.2 from the target, beyond the maximum of 1, so the frame does not drift
    // it further.
    CameraScene s(Vector3(-3, 3, 0), Vector3(0, 0, 0), 1.0f, 1);
    s.Frame(Vector3(-3, 3, 0), Vector3(0, 0, 0));  // stored: pitch 45 degrees, heading 0
    const Vector3 target(0, 0, 0);
    const Vector3 up(0, 1, 0);
    // CalcAngle gives 0 to pi without a side, so the sign of z chooses the half. For 5.5 the eye
    // has a negative z and lies 0.783 from the -x axis, and 6.283 - 0.783 gives 5.5 again.
    auto heading = [](const Vector3& v) {
        float a = Vector3(v.x, 0, v.z).CalcAngle(Vector3(-1, 0, 0));
        return v.z < 0 ? 6.2831855f - a : a;
    };
    struct Case {
        const char* what;
        bool pitch;
        Vector3 eye;
        bool hold;
        float maxPitchDegrees;
        float start, goal;  // angles in radians
    };
    const float r = 4.0f;
    // The goals come from the stored view, 0.785 for 45 degrees, unless the maximum is lower, as
    // in the row with 30 degrees and 0.524. From 5.5 to heading 0 the short way leads up through a
    // full turn, 0.78 instead of 5.5.
    const Case cases[] = {
        {"pitch from above", true, Vector3(-r * std::sin(0.2f), r * std::cos(0.2f), 0), false, 60, 0.2f, 0.7853982f},
        {"pitch from the side", true, Vector3(-r, 0, 0), false, 60, 1.5707964f, 0.7853982f},
        {"pitch at most the maximum", true, Vector3(-r, 0, 0), false, 30, 1.5707964f, 0.5235988f},
        {"pitch held", true, Vector3(-r, 0, 0), true, 60, 1.5707964f, 1.5707964f},
        {"heading the short way round", false, Vector3(-r * std::cos(5.5f), 2, r * std::sin(5.5f)), false, 60, 5.5f,
         0.0f},
        {"heading held", false, Vector3(-r * std::cos(2.0f), 2, r * std::sin(2.0f)), true, 60, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.controller->SetMaxPitchAngle(c.maxPitchDegrees);
        Vector3 eye = c.eye;
        // The target is the origin, so the eye is its own offset. A pitch turn has to keep the
        // full distance, a heading turn the distance in the ground plane.
        const float radius = c.pitch ? eye.Length() : std::sqrt(eye.x * eye.x + eye.z * eye.z);
        float last = c.start;
        for (int call = 0; call < 40; ++call) {
            // The two calls take their flags in opposite order: hold comes first for the pitch and
            // last for the heading.
            if (c.pitch) s.controller->AdjustPitchAngle(eye, target, 0.2f, c.hold, false);
            else s.controller->ToXAngle(eye, target, 0.2f, false, c.hold);
            const float now = c.pitch ? eye.CalcAngle(up) : heading(eye);
            // At most per angle (0.5) x step (0.2) a call, never past the goal.
            float moved = std::fabs(now - last);
            // A heading that passes the full turn jumps from about 6.28 to 0. A step from 6.25 to
            // 0.05 looks like 6.2, and taking it from the full turn gives the true 0.08.
            if (moved > 3.2f) moved = 6.2831855f - moved;
            EXPECT_LE(moved, 0.1f + 1e-4f);
            last = now;
            EXPECT_NEAR(c.pitch ? eye.Length() : std::sqrt(eye.x * eye.x + eye.z * eye.z), radius, 1e-3f);
        }
        // A heading may come to rest just below a full turn, which is as near to the goal 0 as one
        // just above it, so the gap is wrapped in the same way. The widest turn, 1.05, takes 11
        // calls of 0.1, so 40 are enough.
        float gap = std::fabs(last - c.goal);
        if (gap > 3.2f) gap = 6.2831855f - gap;
        EXPECT_LT(gap, 1e-3f);
    }
}

}  // namespace
