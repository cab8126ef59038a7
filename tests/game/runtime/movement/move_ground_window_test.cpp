// The movement over real ground: a display started in a window (Xvfb in CI)
// over a read-only terrain file of known slope with a ridge, a wall standing
// on it, and the movement asking the display's own ground, route and flight
// queries. Beside it an integration written here from the rules alone: each
// tick the step is min(speed x scale x ms / 1000, rest) and the height is
// the ground's, taken from the file's stored heights; a jump follows its arc
// and the fall after it y0 + v0 t - 4.9 t^2.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/GameWindow.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/game/runtime/movement/MoveFixture.h"
#include "tests/support/MeshFixtures.h"

using namespace VokD3D;
using voktest::MoveWorld;

namespace {

constexpr int kGroundCells = 32;     // cells of one unit, centred on the origin
constexpr int kGroundRise = 4;       // stored units per column: the slope
constexpr int kGroundRidgeCol = 20;  // the ridge's column: x = 4
constexpr int kGroundRidge = 20;     // stored units on top of the slope there
constexpr float kWallX0 = 8.0f, kWallX1 = 9.0f;

// Stored heights: the same along every row, so that the ground's height is
// the linear interpolation between the columns whatever z is.
std::vector<int> GroundStored() {
    std::vector<int> h;
    for (int r = 0; r <= kGroundCells; ++r)
        for (int c = 0; c <= kGroundCells; ++c)
            h.push_back(kGroundRise * (c - kGroundCells / 2) + (c == kGroundRidgeCol ? kGroundRidge : 0));
    return h;
}

double GroundAt(const std::vector<int>& stored, double scale, double x) {
    const double fc = x + kGroundCells / 2;
    const int c = static_cast<int>(std::floor(fc));
    const double u = fc - c;
    return scale * ((1 - u) * stored[static_cast<size_t>(c)] + u * stored[static_cast<size_t>(c + 1)]);
}

// A wall one unit thick and six wide, from one below its origin to three
// above, its faces wound as drawn faces are: clockwise seen from outside.
const char* kGroundWallMesh = R"({"form": "TMS_0001",
  "materials": [{"name": "m", "ambient": [200, 200, 200, 255], "diffuse": [200, 200, 200, 255]}],
  "submeshes": [{"name": "wall", "material": 0, "parent": -1, "flags": 1,
    "vertices": [{"pos": [-0.5, -1, -3]}, {"pos": [0.5, -1, -3]}, {"pos": [0.5, -1, 3]}, {"pos": [-0.5, -1, 3]},
                 {"pos": [-0.5, 3, -3]}, {"pos": [0.5, 3, -3]}, {"pos": [0.5, 3, 3]}, {"pos": [-0.5, 3, 3]}],
    "faces": [[0, 1, 2], [0, 2, 3], [4, 6, 5], [4, 7, 6], [0, 5, 1], [0, 4, 5],
              [3, 6, 7], [3, 2, 6], [0, 7, 4], [0, 3, 7], [1, 6, 2], [1, 5, 6]]}]})";

struct GroundWindowHandle {
    vokplat::GameWindow* window = nullptr;
    GroundWindowHandle() {
        vokplat::GameWindowOptions options;
        options.width = 64;
        options.height = 48;
        window = vokplat::CreateGameWindow("movement ground test", options);
    }
    ~GroundWindowHandle() {
        if (window) vokplat::DestroyGameWindow(window);
    }
};

class MoveOverGround : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
        std::filesystem::create_directories(dir.path() + "/models");
        ASSERT_TRUE(voktest::MakeMesh(dir.file("models/wall.tms"), kGroundWallMesh));
        std::string values;
        for (int v : stored) values += (values.empty() ? "" : ", ") + std::to_string(v);
        ASSERT_TRUE(voktest::MakeTerrain(dir.file("slope.cmp"),
                                         R"({"kind": "CMP", "width": 32, "height": 32, "cell_size": 1.0,
            "vertical_unit": 1.0, "height_scale": 0.025, "heights": {"kind": "list", "values": [)" +
                                             values + "]}}"));
        dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
        game.m_renderer.width = 64;
        game.m_renderer.height = 48;
        game.m_renderer.value5 = 32;
        SDIView view;
        view.kind = 2;
        view.value = 1;
        game.m_views.push_back(view);
        game.m_spaces.resize(1);
        game.m_spaces[0].value0 = 0, game.m_spaces[0].value1 = -1;
        SCamera eye;
        eye.kind = 184;
        eye.farPlane = 100.0f;
        eye.nearPlane = 0.5f;
        eye.fov = 45.0f;
        eye.position[1] = 10.0f;
        eye.position[2] = -20.0f;
        game.m_cameras.push_back(eye);
        game.m_entities.resize(2);
        game.m_entities[1].objGroup = 1;  // a solid object the route tests see
        snprintf(game.m_entities[1].file2, sizeof game.m_entities[1].file2, "%s", "models\\wall.tms");
        ASSERT_TRUE(host.Start(w.window, dir.file("client.ini").c_str(), static_cast<ENetType>(0), game, ""));
        display = dynamic_cast<CD3DScense*>(host.Display());
        ASSERT_NE(display, nullptr);
        ASSERT_NE(display->CreateClayTerrain("slope", "slope.cmp", 0), nullptr);
        display->ToggleRendering(true);
        host.BondView(0, 0);
        scale = display->GetSceneManager()->GetClayTerrain()->GetData()->GetHeightGrid().heightScale;
        ASSERT_FLOAT_EQ(scale, 0.025f);
        SEntityInstance* wall = nullptr;
        ASSERT_TRUE(display->GetEntityInstance(wall, nullptr, 1));
        ASSERT_TRUE(display->Translate(wall, (kWallX0 + kWallX1) / 2, float(Ground(8.5)), 0.0f, nullptr, 0));
        // Objects join the route tests' index at the next frame.
        ASSERT_EQ(host.Frame(), 0);
        world.display = display;
    }
    void TearDown() override { host.Stop(); }
    double Ground(double x) const { return GroundAt(stored, scale, x); }

    voktest::TempDir dir;
    GroundWindowHandle w;
    DisplayHost host;
    CResData game;
    CD3DScense* display = nullptr;
    std::vector<int> stored = GroundStored();
    double scale = 0;
    MoveWorld world;
};

TEST_F(MoveOverGround, AWalkerFollowsTheTerrainFileAndStopsOutsideTheWall) {
    constexpr float kZ = 0.3f;
    SInstance* p = world.Add(0, float(Ground(0)), kZ);
    motion::SetF(p, EUA_SPEED, 3.5f, false);
    p->motion.fSpeedScale = 1.25f;
    ASSERT_TRUE(world.move.SetSceneTarget(p, 12, float(Ground(12)), kZ, MOVETYPE_DIRECTION, -2, 0));
    // The route test stops the walk before the wall.
    const double stop = MoveWorld::F(p, EUA_TARGET_X);
    ASSERT_LT(stop, kWallX0);
    ASSERT_GT(stop, kWallX0 - 1.0f);
    EXPECT_NEAR(MoveWorld::F(p, EUA_TARGET_Z), kZ, 1e-5);

    static const uint32_t kFrames[] = {16, 40, 33, 7, 100, 27};
    double x = 0;
    for (int tick = 0; tick < 200; ++tick) {
        world.frameMs = kFrames[tick % 6];
        // Within 0.01 of its target a walker has arrived.
        if (stop - x > 0.01) x += std::fmin(3.5 * 1.25 * world.frameMs / 1000.0, stop - x);
        world.move.MoveTarget(p);
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_X), x, 1e-4) << tick;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_Y), Ground(x), 1e-4) << tick;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_Z), kZ, 1e-5) << tick;
    }
    EXPECT_LE(stop - MoveWorld::F(p, EUA_POS_X), 0.01f);
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_TO_STAND);
}

TEST_F(MoveOverGround, AJumpOverTheRidgeFollowsItsArcThenFallsToTheGround) {
    constexpr float kZ = -0.6f;
    SInstance* p = world.Add(6, float(Ground(6)), kZ);
    const double start = Ground(6);
    ASSERT_TRUE(world.move.SetSceneTarget(p, 0, float(Ground(2)), kZ, MOVETYPE_JUMP, 180, 4));
    // 5 units a second in frames of 40 ms: 0.2 a tick over the jump's 4.
    for (int k = 1; k <= 20; ++k) {
        world.move.MoveTarget(p);
        const double d = k * 0.2 / 4.0;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_X), 6 - k * 0.2, 1e-4) << k;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_Y), start + 8 * d * (1 - d), 1e-4) << k;
        ASSERT_GT(MoveWorld::F(p, EUA_POS_Y), Ground(6 - k * 0.2)) << k;
    }
    // The arc ends at its start height above lower ground; the fall starts
    // at the walking speed, downward, and ends on the ground.
    const double v0 = -5.0, ground = Ground(2);
    int landed = 0;
    for (int k = 1; k <= 10 && !landed; ++k) {
        world.move.MoveTarget(p);
        const double t = k * 0.04, fall = start + v0 * t - 4.9 * t * t;
        ASSERT_NEAR(MoveWorld::F(p, EUA_POS_X), 2.0, 1e-4) << k;
        if (fall > ground) {
            ASSERT_NEAR(MoveWorld::F(p, EUA_POS_Y), fall, 1e-4) << k;
        } else {
            ASSERT_NEAR(MoveWorld::F(p, EUA_POS_Y), ground, 1e-4) << k;
            landed = k;
        }
    }
    EXPECT_GT(landed, 1) << "at least one step in the air";
    EXPECT_EQ(MoveWorld::I(p, EUA_ACTION), ACT_END_FLY);
}

}  // namespace
