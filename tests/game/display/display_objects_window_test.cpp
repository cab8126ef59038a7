// Display objects drawn through the Irrlicht driver into a real window (Xvfb
// in CI): a panel moved in an orthographic view lands where the game's
// coordinates (from the view's top) say, and a model at the screen point of
// its position less its definition's offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint32_t kBlue = 0x00FF0000;  // a game colour: blue in the third byte

struct Window {
    vokplat::GameWindow* window = nullptr;
    Window() {
        vokplat::GameWindowOptions options;
        options.width = kWidth;
        options.height = kHeight;
        window = vokplat::CreateGameWindow("display objects test", options);
    }
    ~Window() {
        if (window) vokplat::DestroyGameWindow(window);
    }
};

uint32_t Rgb(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// One view of the whole window showing camera 0, spaces 0 and 1 both shown
// by that view, and the entity table the test fills.
CResData Game(const SCamera& camera) {
    CResData game;
    game.m_renderer.width = kWidth;
    game.m_renderer.height = kHeight;
    game.m_renderer.value5 = 32;
    SDIView view;
    view.kind = 2;
    view.value = 1;
    game.m_views.push_back(view);
    game.m_spaces.resize(2);
    for (SSpace& s : game.m_spaces) s.value0 = 0, s.value1 = -1;
    game.m_cameras.push_back(camera);
    game.m_entities.resize(2);
    return game;
}

class ObjectWindow : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        ASSERT_TRUE(voktest::MakeImages(dir.path()));
        dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
    }
    // Starts the game, binds camera 0 to the view and makes entity 1.
    CD3DScense* Start(CResData& game) {
        if (!host.Start(w.window, dir.file("client.ini").c_str(), static_cast<ENetType>(0), game, "")) return nullptr;
        auto* d = dynamic_cast<CD3DScense*>(host.Display());
        if (!d) return nullptr;
        d->ToggleRendering(true);
        d->SetBackgroundColor(kBlue);
        host.BondView(0, 0);
        return d;
    }
    std::vector<uint8_t> Frame() {
        std::vector<uint8_t> px;
        EXPECT_EQ(host.Frame(), 0);
        EXPECT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, px));
        return px;
    }
    void TearDown() override { host.Stop(); }

    voktest::TempDir dir;
    Window w;
    DisplayHost host;
};

TEST_F(ObjectWindow, APanelInAnOrthographicViewLandsAtTheGamesPoint) {
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    SCamera flat;
    flat.kind = 183;
    flat.farPlane = 60.0f;
    flat.nearPlane = 0.3f;
    flat.fov = 45.0f;
    flat.target[2] = -1.0f;
    flat.value = 1;  // the space the camera shows
    CResData game = Game(flat);
    SEntity& panel = game.m_entities[1];
    panel.spaceIndex = 1;
    panel.objGroup = 7;
    snprintf(panel.file1, sizeof panel.file1, "%s", "opaque.png");
    CD3DScense* d = Start(game);
    ASSERT_NE(d, nullptr);
    SEntityInstance* o = nullptr;
    ASSERT_TRUE(d->GetEntityInstance(o, nullptr, 1));
    ASSERT_NE(o->pcEntity.Get(), nullptr);
    // The 8 x 8 quadrant picture centred 40 from the left and 30 down from
    // the view's top: red above left, green above right, blue below left,
    // white below right of that point.
    ASSERT_TRUE(d->Translate(o, 40, 30, 5, nullptr, 0));
    const auto px = Frame();
    const struct {
        int x, y;
        uint32_t rgb;
    } probes[] = {{38, 28, 0xFF0000}, {42, 28, 0x00FF00}, {38, 32, 0x0000FF}, {42, 32, 0xFFFFFF},
                  {40, 20, 0x0000FF}, {40, 90, 0x0000FF}};
    for (const auto& p : probes) EXPECT_EQ(Rgb(px, p.x, p.y), p.rgb) << p.x << "," << p.y;
}

TEST_F(ObjectWindow, AModelStandsAtTheScreenPointOfItsPositionLessItsOffset) {
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    std::filesystem::create_directories(dir.path() + "/models");
    ASSERT_TRUE(voktest::MakeMesh(dir.file("models/wall.tms"), R"({"form": "TMS_0001",
      "materials": [{"name": "m", "two_sided": 1, "ambient": [255, 255, 255, 255], "diffuse": [255, 255, 255, 255]}],
      "submeshes": [{"name": "wall", "material": 0, "parent": -1, "flags": 1,
        "vertices": [{"pos": [0, 0, 0]}, {"pos": [2, 0, 0]}, {"pos": [0, 2, 0]}, {"pos": [2, 2, 0]}],
        "faces": [[0, 1, 2], [1, 3, 2]]}]})"));
    SCamera eye;
    eye.kind = 184;
    eye.farPlane = 100.0f;
    eye.nearPlane = 0.5f;
    eye.fov = 45.0f;
    eye.position[2] = -10.0f;
    CResData game = Game(eye);
    SEntity& wall = game.m_entities[1];
    wall.objGroup = 7;
    wall.offset[0] = 3.0f;
    snprintf(wall.file2, sizeof wall.file2, "%s", "models\\wall.tms");
    CD3DScense* d = Start(game);
    ASSERT_NE(d, nullptr);
    SEntityInstance* o = nullptr;
    ASSERT_TRUE(d->GetEntityInstance(o, nullptr, 1));
    ASSERT_TRUE(d->Translate(o, 1, -1, 0, nullptr, 0));
    const auto px = Frame();
    // The wall spans (-2..0, -1..1) at z 0; where it would be without the
    // offset the background shows.
    struct {
        int x = 0, y = 0;
    } inside, outside;
    ASSERT_TRUE(d->GetSceneManager()->WorldToScreen(-1.0f, 0.0f, 0.0f, inside.x, inside.y));
    ASSERT_TRUE(d->GetSceneManager()->WorldToScreen(2.0f, 0.0f, 0.0f, outside.x, outside.y));
    ASSERT_TRUE(inside.x > 0 && inside.x < kWidth && inside.y > 0 && inside.y < kHeight);
    ASSERT_TRUE(outside.x > 0 && outside.x < kWidth && outside.y > 0 && outside.y < kHeight);
    EXPECT_NE(Rgb(px, inside.x, inside.y), 0x0000FFu) << inside.x << "," << inside.y;
    EXPECT_EQ(Rgb(px, outside.x, outside.y), 0x0000FFu) << outside.x << "," << outside.y;
}

}  // namespace
