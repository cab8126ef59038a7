// Display objects drawn through the Irrlicht driver into a real window (Xvfb
// in CI): a panel moved in an orthographic view lands where the game's
// coordinates (from the view's top) say, and a model at the screen point of
// its position less its definition's offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/Platform.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/SkeletonFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/game/display/EyeFixture.h"

using namespace VokD3D;

namespace {

constexpr int kObjectsWidth = 160;
constexpr int kObjectsHeight = 120;
constexpr uint32_t kObjectsBlue = 0x00FF0000;  // a game colour: blue in the third byte

struct ObjectsWindow {
    vokplat::GameWindow* window = nullptr;
    ObjectsWindow() {
        vokplat::GameWindowOptions options;
        options.width = kObjectsWidth;
        options.height = kObjectsHeight;
        window = vokplat::CreateGameWindow("display objects test", options);
    }
    ~ObjectsWindow() {
        if (window) vokplat::DestroyGameWindow(window);
    }
};

uint32_t Rgb(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * kObjectsWidth + x) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// One view of the whole window showing camera 0, spaces 0 and 1 both shown
// by that view, and the entity table the test fills.
CResData Game(const SCamera& camera) {
    CResData game;
    game.m_renderer.width = kObjectsWidth;
    game.m_renderer.height = kObjectsHeight;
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
        d->SetBackgroundColor(kObjectsBlue);
        host.BondView(0, 0);
        return d;
    }
    std::vector<uint8_t> Frame() {
        std::vector<uint8_t> px;
        EXPECT_EQ(host.Frame(), 0);
        EXPECT_TRUE(vokplat::ReadBackBuffer(kObjectsWidth, kObjectsHeight, px));
        return px;
    }
    void TearDown() override { host.Stop(); }

    voktest::TempDir dir;
    ObjectsWindow w;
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
    SCamera eye = voktest::PerspectiveEye(0.0f, -10.0f);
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
    ASSERT_TRUE(inside.x > 0 && inside.x < kObjectsWidth && inside.y > 0 && inside.y < kObjectsHeight);
    ASSERT_TRUE(outside.x > 0 && outside.x < kObjectsWidth && outside.y > 0 && outside.y < kObjectsHeight);
    EXPECT_NE(Rgb(px, inside.x, inside.y), 0x0000FFu) << inside.x << "," << inside.y;
    EXPECT_EQ(Rgb(px, outside.x, outside.y), 0x0000FFu) << outside.x << "," << outside.y;
}

// A skinned model with a skeletal action, drawn by the real scene: the
// display's frames alone move the clock the action plays by and run the
// update of the model they draw, so its frame advances with each frame and
// the bone carries the drawn wall along.
TEST_F(ObjectWindow, ASkeletalActionAdvancesUnderFramesAlone) {
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    std::filesystem::create_directories(dir.path() + "/models");
    // Every vertex hangs on bone 0 alone.
    ASSERT_TRUE(voktest::MakeMesh(dir.file("models/skin.tms"), R"({"form": "TMS_0001",
      "materials": [{"name": "m", "two_sided": 1, "ambient": [255, 255, 255, 255], "diffuse": [255, 255, 255, 255]}],
      "submeshes": [{"name": "wall", "material": 0, "parent": -1, "flags": 1,
        "vertices": [{"pos": [-1, -1, 0], "influences": [[0, 1.0]]}, {"pos": [1, -1, 0], "influences": [[0, 1.0]]},
                     {"pos": [-1, 1, 0], "influences": [[0, 1.0]]}, {"pos": [1, 1, 0], "influences": [[0, 1.0]]}],
        "faces": [[0, 1, 2], [1, 3, 2]]}]})"));
    voktest::MakeBoneFile(dir, "skin.csf", "csf 1100\ni32 1\nbone root 0 0 0  0 0 0 1  0 0 0  0 0 0 1  -1 0\n");
    // The root walks 4 units along x over 2 seconds in 9 keys.
    std::string track = "caf 1100\nf32 2\ni32 1\ntrack 0 9\n";
    for (int k = 0; k < 9; ++k)
        track += "key " + std::to_string(k * 0.25f) + " " + std::to_string(k * 0.5f) + " 0 0 0 0 0 1\n";
    voktest::MakeBoneFile(dir, "walk.caf", track);
    SCamera eye = voktest::PerspectiveEye(0.0f, -10.0f);
    CResData game = Game(eye);
    SAnimation none, walk;
    snprintf(walk.skeletonFile, sizeof walk.skeletonFile, "%s", "skin.csf");
    snprintf(walk.animationFile, sizeof walk.animationFile, "%s", "walk.caf");
    walk.speed = 1.0f;
    game.m_animations = {none, walk};
    SEntity& model = game.m_entities[1];
    model.objGroup = 7;
    snprintf(model.file2, sizeof model.file2, "%s", "models\\skin.tms");
    uint32_t now = 5000;
    vokplat::SetTickSource([&now] { return now; });
    struct Restore {
        ~Restore() { vokplat::SetTickSource(nullptr); }
    } restore;
    CD3DScense* d = Start(game);
    ASSERT_NE(d, nullptr);
    SEntityInstance* o = nullptr;
    ASSERT_TRUE(d->GetEntityInstance(o, nullptr, 1));
    ASSERT_TRUE(d->Animation(o, 0, 1.0f, 0.0f, 1, 1.0f, -1, 0, 0, 0));
    std::vector<int> frames;
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 5; ++i) {
        pictures.push_back(Frame());
        int current = -1, total = -1;
        EXPECT_TRUE(d->GetSkeletonAnimationData(o, current, total));
        EXPECT_EQ(total, 9);
        frames.push_back(current);
        now += 250;
    }
    EXPECT_EQ(frames.front(), 0) << "the action starts at its first frame";
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i], frames[i - 1]) << "frame " << i;
    // Where the wall stood at the start the background shows once the bone
    // has carried it away.
    int x = 0, y = 0;
    ASSERT_TRUE(d->GetSceneManager()->WorldToScreen(0.0f, 0.0f, 0.0f, x, y));
    ASSERT_TRUE(x > 0 && x < kObjectsWidth && y > 0 && y < kObjectsHeight);
    EXPECT_NE(Rgb(pictures.front(), x, y), 0x0000FFu) << "the wall at the start";
    EXPECT_EQ(Rgb(pictures.back(), x, y), 0x0000FFu) << "the wall carried off by its bone";
}

}  // namespace
