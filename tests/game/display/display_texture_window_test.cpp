// A texture replaced through ActModifyTexture drawn by the Irrlicht driver
// into a real window (Xvfb in CI): the file argument is read as the image
// it is and the slot argument chooses the texture the model is drawn with;
// a game's highlight colour shows on the model and comes off again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/game/display/EyeFixture.h"

using namespace VokD3D;

namespace {

constexpr int kPaintWidth = 160;
constexpr int kPaintHeight = 120;

// An 8 x 8 24-bit BMP of one colour.
std::string PlainBmp(uint8_t r, uint8_t g, uint8_t b) {
    std::string s = "BM";
    auto put = [&s](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(54 + 8 * 8 * 3, 4), put(0, 4), put(54, 4);
    put(40, 4), put(8, 4), put(8, 4), put(1, 2), put(24, 2), put(0, 4), put(8 * 8 * 3, 4);
    put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    for (int i = 0; i < 64; ++i) s += static_cast<char>(b), s += static_cast<char>(g), s += static_cast<char>(r);
    return s;
}

class TextureWindow : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        vokplat::GameWindowOptions options;
        options.width = kPaintWidth;
        options.height = kPaintHeight;
        window = vokplat::CreateGameWindow("texture replacement test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
        std::filesystem::create_directories(dir.path() + "/models");
        // A wall facing the camera in the green of its own texture.
        ASSERT_TRUE(voktest::MakeMesh(dir.file("models/wall.tms"), R"({"form": "TMS_0001",
          "materials": [{"name": "m", "two_sided": 1, "ambient": [255, 255, 255, 255],
            "diffuse": [255, 255, 255, 255], "textures": ["plain.bmp"]}],
          "submeshes": [{"name": "wall", "material": 0, "parent": -1, "flags": 1,
            "vertices": [{"pos": [-2, -2, 0], "normal": [0, 0, -1], "uv": [[0, 1]]},
                         {"pos": [2, -2, 0], "normal": [0, 0, -1], "uv": [[1, 1]]},
                         {"pos": [-2, 2, 0], "normal": [0, 0, -1], "uv": [[0, 0]]},
                         {"pos": [2, 2, 0], "normal": [0, 0, -1], "uv": [[1, 0]]}],
            "faces": [[0, 1, 2], [1, 3, 2]]}]})"));
        dir.write("models/plain.bmp", PlainBmp(0, 200, 0));
        dir.write("models/paint.bmp", PlainBmp(220, 0, 0));
        dir.write("models/fake.bmp", "not an image at all");
    }
    void TearDown() override {
        host.Stop();
        if (window) vokplat::DestroyGameWindow(window);
    }
    CD3DScense* Start() {
        game.m_renderer.width = kPaintWidth;
        game.m_renderer.height = kPaintHeight;
        game.m_renderer.value5 = 32;
        SDIView view;
        view.kind = 2;
        view.value = 1;
        game.m_views.push_back(view);
        game.m_spaces.resize(1);
        game.m_spaces[0].value0 = 0;
        game.m_spaces[0].value1 = -1;
        SCamera eye = voktest::PerspectiveEye(0.0f, -10.0f);
        game.m_cameras.push_back(eye);
        game.m_entities.resize(2);
        game.m_entities[1].objGroup = 7;
        snprintf(game.m_entities[1].file2, sizeof game.m_entities[1].file2, "%s", "models\\wall.tms");
        if (!host.Start(window, dir.file("client.ini").c_str(), static_cast<ENetType>(0), game, "")) return nullptr;
        auto* d = dynamic_cast<CD3DScense*>(host.Display());
        if (!d) return nullptr;
        d->ToggleRendering(true);
        d->SetBackgroundColor(0x00FF0000);  // blue in the game's third byte
        host.BondView(0, 0);
        // Full ambient light: the texture's own colours reach the screen.
        d->GetSceneManager()->SetAmbientLight(Color4(1.0f, 1.0f, 1.0f, 1.0f));
        return d;
    }
    // r, g, b of the middle of the frame, where the wall is.
    std::vector<int> Middle() {
        std::vector<uint8_t> px;
        EXPECT_EQ(host.Frame(), 0);
        EXPECT_TRUE(vokplat::ReadBackBuffer(kPaintWidth, kPaintHeight, px));
        if (px.size() < static_cast<size_t>(kPaintWidth * kPaintHeight * 4)) return {0, 0, 0};
        const uint8_t* p = &px[(static_cast<size_t>(kPaintHeight / 2) * kPaintWidth + kPaintWidth / 2) * 4];
        return {p[0], p[1], p[2]};
    }

    voktest::TempDir dir;
    vokplat::GameWindow* window = nullptr;
    CResData game;
    DisplayHost host;
};

TEST_F(TextureWindow, TheReplacedImageShowsOnlyFromTheFirstSlot) {
    CD3DScense* d = Start();
    ASSERT_NE(d, nullptr);
    // In order, each on what the rows before left: (part, file, slot) and
    // the colour the wall is drawn in after it.
    const struct {
        const char* part;
        const char* file;
        int slot;
        bool red;
    } steps[] = {
        {"wall", "fake.bmp", 0, false},   // no image: the slot keeps its texture
        {"wall", "paint.bmp", 3, false},  // no such slot
        {"door", "paint.bmp", 0, false},  // no such part
        {"wall", "paint.bmp", 1, false},  // a slot the solid material does not draw
        {"wall", "paint.bmp", 0, true},
    };
    SEntityInstance* wall = nullptr;
    ASSERT_TRUE(d->GetEntityInstance(wall, nullptr, 1));
    const std::vector<int> before = Middle();
    ASSERT_GT(before[1], before[0] + 100) << "the wall's own green: " << before[0] << " " << before[1] << " " << before[2];
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.part) + " " + s.file + " " + std::to_string(s.slot));
        EXPECT_TRUE(d->ActModifyTexture(nullptr, 1, s.part, s.file, s.slot, 0, 0, 1, 1, 0));
        const std::vector<int> c = Middle();
        if (s.red) {
            EXPECT_GT(c[0], c[1] + 100) << c[0] << " " << c[1] << " " << c[2];
        } else {
            EXPECT_GT(c[1], c[0] + 100) << c[0] << " " << c[1] << " " << c[2];
        }
    }
}


// The highlight a game sets through ActSetColor colours the drawn model, on
// the whole model or on one named part, and a text that is no colour takes
// it off again; a part the model does not have changes nothing.
TEST_F(TextureWindow, TheHighlightColourShowsAndComesOff) {
    dir.write("models/plain.bmp", PlainBmp(255, 255, 255));  // white: the colour alone shows
    CD3DScense* d = Start();
    ASSERT_NE(d, nullptr);
    SEntityInstance* wall = nullptr;
    ASSERT_TRUE(d->GetEntityInstance(wall, nullptr, 1));
    const std::vector<int> white = {255, 255, 255};
    auto near = [](const std::vector<int>& a, const std::vector<int>& b) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > 24) return false;
        return true;
    };
    const std::vector<int> before = Middle();
    ASSERT_TRUE(near(before, white)) << before[0] << " " << before[1] << " " << before[2];
    // In order, each on what the rows before left.
    const struct {
        const char* part;
        const char* colour;
        std::vector<int> drawn;
    } rows[] = {{nullptr, "FF0000", {255, 0, 0}},  {"wall", "0000ff", {0, 0, 255}},
                {"door", "00FF00", {0, 0, 255}},   {"wall", "nocolour", {255, 255, 255}},
                {nullptr, "00ff00", {0, 255, 0}},  {nullptr, "", {255, 255, 255}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.part ? r.part : "(model)") + " " + r.colour);
        std::string colour = r.colour;
        EXPECT_TRUE(d->ActSetColor(nullptr, 1, r.part, colour.data()));
        const std::vector<int> c = Middle();
        EXPECT_TRUE(near(c, r.drawn)) << c[0] << " " << c[1] << " " << c[2];
    }
    // The highlight came off through the saved copy: the material is the
    // mesh's own again, not a white of the highlight's making.
    Entity* e = wall->pcEntity.Get();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetSavedMaterials().size(), 1u);
    EXPECT_EQ(e->GetMaterialAt(0)->emissive.r, e->GetSavedMaterials()[0].emissive.r);
    EXPECT_EQ(e->GetMaterialAt(0)->diffuse.g, e->GetSavedMaterials()[0].diffuse.g);
}

}  // namespace
