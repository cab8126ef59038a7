// Picks through the Irrlicht driver in a real window (Xvfb in CI): the
// per-frame pick at the screen point of each of 50 crates standing on an
// editable relief names that crate's display object, and over bare ground
// the scene point lies within one cell of the ground point the cursor was
// put on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/GameWindow.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/game/display/EyeFixture.h"

using namespace VokD3D;

namespace {

constexpr int kPickWidth = 320;
constexpr int kPickHeight = 240;
constexpr int kPickCells = 32;
constexpr float kPickCell = 2.0f;
constexpr int kPickCrates = 50;

struct PickWindowHandle {
    vokplat::GameWindow* window = nullptr;
    PickWindowHandle() {
        vokplat::GameWindowOptions options;
        options.width = kPickWidth;
        options.height = kPickHeight;
        window = vokplat::CreateGameWindow("pick test", options);
    }
    ~PickWindowHandle() {
        if (window) vokplat::DestroyGameWindow(window);
    }
};

// Vertex heights of the relief in stored units: gentle waves, so that no
// hill hides the ground behind it from the camera.
std::vector<int> PickReliefHeights() {
    std::vector<int> h;
    for (int r = 0; r <= kPickCells; ++r)
        for (int c = 0; c <= kPickCells; ++c)
            h.push_back(static_cast<int>(std::lround(8 * std::sin(c * 0.7) + 6 * std::cos(r * 0.45 + c * 0.2))));
    return h;
}

// The ground height at (x, z) from the stored heights alone: the cell's two
// triangles split along the diagonal from its first corner to the far one.
float PickReliefAt(const std::vector<int>& h, float scale, float x, float z) {
    const float fx = x / kPickCell + kPickCells / 2, fz = z / kPickCell + kPickCells / 2;
    const int c = static_cast<int>(std::floor(fx)), r = static_cast<int>(std::floor(fz));
    const float u = fx - c, v = fz - r;
    auto at = [&](int cc, int rr) { return h[static_cast<size_t>(rr * (kPickCells + 1) + cc)] * scale; };
    const float h00 = at(c, r), h10 = at(c + 1, r), h01 = at(c, r + 1), h11 = at(c + 1, r + 1);
    // Below the diagonal (u >= v) the triangle (00, 10, 11), above it (00, 11, 01).
    return u >= v ? h00 + u * (h10 - h00) + v * (h11 - h10) : h00 + v * (h01 - h00) + u * (h11 - h01);
}

CResData PickGame() {
    CResData game;
    game.m_renderer.width = kPickWidth;
    game.m_renderer.height = kPickHeight;
    game.m_renderer.value5 = 32;
    SDIView view;
    view.kind = 2;
    view.value = 1;
    game.m_views.push_back(view);
    game.m_spaces.resize(2);
    for (SSpace& s : game.m_spaces) s.value0 = 0, s.value1 = -1;
    SCamera eye = voktest::PerspectiveEye(34.0f, -30.0f, 300.0f);
    game.m_cameras.push_back(eye);
    game.m_entities.resize(kPickCrates + 1);
    for (int i = 1; i <= kPickCrates; ++i) {
        SEntity& crate = game.m_entities[static_cast<size_t>(i)];
        crate.objGroup = 1;  // solid objects: the pick's search finds them
        snprintf(crate.file2, sizeof crate.file2, "%s", "models\\crate.tms");
    }
    return game;
}

// A unit crate standing on its origin, its faces wound as drawn faces are:
// clockwise seen from outside.
const char* kPickCrateMesh = R"({"form": "TMS_0001",
  "materials": [{"name": "m", "ambient": [255, 200, 120, 255], "diffuse": [255, 200, 120, 255]}],
  "submeshes": [{"name": "crate", "material": 0, "parent": -1, "flags": 1,
    "vertices": [{"pos": [-0.5, 0, -0.5]}, {"pos": [0.5, 0, -0.5]}, {"pos": [0.5, 0, 0.5]}, {"pos": [-0.5, 0, 0.5]},
                 {"pos": [-0.5, 1, -0.5]}, {"pos": [0.5, 1, -0.5]}, {"pos": [0.5, 1, 0.5]}, {"pos": [-0.5, 1, 0.5]}],
    "faces": [[0, 1, 2], [0, 2, 3], [4, 6, 5], [4, 7, 6], [0, 5, 1], [0, 4, 5],
              [3, 6, 7], [3, 2, 6], [0, 7, 4], [0, 3, 7], [1, 6, 2], [1, 5, 6]]}]})";

class PickWindow : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        std::filesystem::create_directories(dir.path() + "/models");
        ASSERT_TRUE(voktest::MakeMesh(dir.file("models/crate.tms"), kPickCrateMesh));
        std::string values;
        for (int v : heights) values += (values.empty() ? "" : ", ") + std::to_string(v);
        ASSERT_TRUE(voktest::MakeTerrain(dir.file("relief.ter"),
                                         R"({"kind": "TER", "width": 32, "height": 32, "cell_size": 2.0,
            "vertical_unit": 1.0, "height_scale": 0.05, "heights": {"kind": "list", "values": [)" +
                                             values + "]}}"));
        dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
    }
    void TearDown() override { host.Stop(); }

    voktest::TempDir dir;
    PickWindowHandle w;
    DisplayHost host;
    std::vector<int> heights = PickReliefHeights();
};

TEST_F(PickWindow, ThePickAtEachCratesScreenPointNamesItAndBareGroundLiesUnderTheCursor) {
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    CResData game = PickGame();
    ASSERT_TRUE(host.Start(w.window, dir.file("client.ini").c_str(), static_cast<ENetType>(0), game, ""));
    auto* d = dynamic_cast<CD3DScense*>(host.Display());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->CreateTerrain("relief", "relief.ter", 0), nullptr);
    d->ToggleRendering(true);
    host.BondView(0, 0);
    ITerrainData* data = d->GetSceneManager()->GetTerrainData();
    ASSERT_NE(data, nullptr);
    const float scale = data->GetHeightGrid().heightScale;
    ASSERT_GT(scale, 0.0f);

    // Ten columns of five crates, each standing on the ground under its
    // middle.
    struct Crate {
        SEntityInstance* o = nullptr;
        float x = 0, y = 0, z = 0;
    };
    std::vector<Crate> crates;
    for (int i = 0; i < kPickCrates; ++i) {
        Crate c;
        c.x = -18.0f + 4.0f * static_cast<float>(i % 10);
        c.z = -8.0f + 4.0f * static_cast<float>(i / 10);
        c.y = PickReliefAt(heights, scale, c.x, c.z);
        ASSERT_TRUE(d->GetEntityInstance(c.o, nullptr, static_cast<uint32_t>(i + 1)));
        ASSERT_NE(c.o->pcEntity.Get(), nullptr);
        ASSERT_TRUE(d->Translate(c.o, c.x, c.y, c.z, nullptr, 0));
        crates.push_back(c);
    }
    ASSERT_EQ(host.Frame(), 0);

    for (size_t i = 0; i < crates.size(); ++i) {
        const Crate& c = crates[i];
        POINT p{-1, -1};
        ASSERT_TRUE(d->WorldToScreen(c.x, c.y + 0.5f, c.z, p)) << "crate " << i;
        ASSERT_TRUE(p.x >= 0 && p.x < kPickWidth && p.y >= 0 && p.y < kPickHeight) << p.x << "," << p.y;
        d->ProcessPick(p);
        EXPECT_EQ(d->m_sPick.psEntityIns, c.o) << "crate " << i << " at " << p.x << "," << p.y;
        EXPECT_EQ(d->m_sPick.nView, 0);
        EXPECT_LT(std::hypot(d->m_sPick.vPoint.x - c.x, d->m_sPick.vPoint.z - c.z), 0.75f) << "crate " << i;
    }

    // Ground points away from the crates: the cursor put on each, the scene
    // point found again within a cell, on the ground there.
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> across(-24.0f, 24.0f), deep(-14.0f, 14.0f);
    int tested = 0;
    for (int i = 0; i < 200 && tested < 60; ++i) {
        const float x = across(rng), z = deep(rng);
        bool nearCrate = false;
        for (const Crate& c : crates) nearCrate |= std::fabs(c.x - x) < 1.5f && std::fabs(c.z - z) < 2.5f;
        if (nearCrate) continue;
        const float y = PickReliefAt(heights, scale, x, z);
        POINT p{-1, -1};
        if (!d->WorldToScreen(x, y, z, p) || p.x < 0 || p.x >= kPickWidth || p.y < 0 || p.y >= kPickHeight) continue;
        d->ProcessPick(p);
        // A crate between the camera and the point takes the pick: its face
        // is the scene point then, which the crate test has seen.
        if (d->m_sPick.psEntityIns) continue;
        const Vector3& s = d->m_sPick.vScenePoint;
        ASSERT_LT(std::hypot(s.x - x, s.z - z), kPickCell)
            << x << ", " << z << " at " << p.x << ", " << p.y << " found " << s.x << ", " << s.z;
        EXPECT_NEAR(s.y, PickReliefAt(heights, scale, s.x, s.z), 0.02f) << s.x << ", " << s.z;
        float mx = 0, my = 0, mz = 0;
        EXPECT_TRUE(d->MouseSceneXYZ(mx, my, mz, p));
        EXPECT_EQ(Vector3(mx, my, mz), s);
        ++tested;
    }
    EXPECT_GE(tested, 40);
}

}  // namespace
