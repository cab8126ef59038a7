// The in-game UI drawn by the display into a real window (Xvfb in CI): an
// edit box whose prefix colours its text red shows red glyphs inside its
// rectangle only, and a list's cells land at their cell positions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "game/display/VokUI.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/game/display/UIFixture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using namespace voktest;

namespace {

constexpr int kUiWidth = 200;
constexpr int kUiHeight = 120;
constexpr int kSize = 16;
constexpr const char* kBlock = "\xA1\xF6";  // a filled square

// The display's text drawing as the object operations define it: the game's
// font made on first use, then the scene's text. Stands in until the
// display object draws texts itself.
class TextScense : public CD3DScense {
public:
    void RenderText(STextInfo* t) override {
        SceneManager* scene = GetSceneManager();
        if (!t || !scene || static_cast<int>(m_eNetType) != 0 || t->fontId >= m_nFontNum) return;
        if (!scene->GetVokFont(t->fontId)) {
            const SFont& f = m_psFont[t->fontId];
            scene->AddFont(static_cast<unsigned char>(t->fontId), f.name, f.height, 4, 0);
        }
        scene->RenderText(t);
    }
};

CResData Game() {
    CResData game;
    game.m_renderer.width = kUiWidth;
    game.m_renderer.height = kUiHeight;
    game.m_renderer.value5 = 32;
    SDIView view;
    view.kind = 2;
    view.value = 1;
    game.m_views.push_back(view);
    game.m_spaces.resize(2);
    SCamera flat;
    flat.kind = 183;
    flat.farPlane = 60.0f;
    flat.nearPlane = 0.3f;
    flat.fov = 45.0f;
    flat.target[2] = -1.0f;
    flat.value = 1;
    game.m_cameras.push_back(flat);
    SFont font;
    std::strcpy(font.name, "SimHei");
    font.height = kSize;
    game.m_fonts.push_back(font);
    return game;
}

const uint8_t* Pixel(const std::vector<uint8_t>& px, int x, int y) {
    return &px[(static_cast<size_t>(y) * kUiWidth + static_cast<size_t>(x)) * 4];
}

bool Red(const uint8_t* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }
bool Green(const uint8_t* c) { return c[1] > 200 && c[0] < 60 && c[2] < 60; }

}  // namespace

TEST(UIPixels, ABoxShowsItsColouredTextInsideItsRectangleAndListCellsAtTheirPlaces) {
    VOK_NEED_DISPLAY();
    TempDir dir;
    // Text entities wear the placeholder texture of the project folder (the
    // ini's), which the resource root must hold: here the file system's.
    ASSERT_TRUE(MakeImages(dir.path()));
    std::filesystem::create_directories(dir.path() + "/ui");
    std::filesystem::rename(dir.file("opaque.png"), dir.file("ui/def_text.png"));
    dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = /\n");
    vokplat::GameWindowOptions options;
    options.width = kUiWidth;
    options.height = kUiHeight;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("ui pixels", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    SetDisplayMaker([]() -> IVokDisplay* { return new TextScense; });
    CResData game = Game();
    // A box 96 wide: six blocks fit, the seventh would start on its right
    // edge. The list is placed by hand so its two rows lie apart.
    game.m_uiCtrls = {Control(kGuiEditNormal, 20, 20, 116, 40, 1, 40, 0, 1, "\\cFF0000;"),
                      Control(kGuiList, 20, 60, 180, 100, 1, 2, 0, 1, "\\c00FF00;")};
    std::vector<uint8_t> px;
    float cellX[2] = {}, cellY[2] = {};
    RecordingGuiPlatform platform;
    {
        DisplayHost host;
        ASSERT_TRUE(host.Start(window, dir.file("client.ini").c_str(), static_cast<ENetType>(0), game, ""));
        host.BondView(0, 0);
        CVokUI ui;
        ui.SetPlatform(&platform);
        ui.Init(nullptr, static_cast<uint16_t>(game.m_uiCtrls.size()), game.m_uiCtrls.data(),
                static_cast<uint16_t>(game.m_fonts.size()), game.m_fonts.data());
        ui.Display(0, true);
        ui.Display(1, true);
        std::string blocks;
        for (int i = 0; i < 10; ++i) blocks += kBlock;
        ASSERT_TRUE(ui.SetString(0, blocks.c_str(), 0, 0));
        CGUIList* list = ui.ListOf(1);
        list->m_fHeight = 72.0f;  // two rows 36 apart
        ui.AddListString(1, (std::string(kBlock) + "\x01").c_str());
        ui.AddListString(1, (std::string(kBlock) + "\x01").c_str());
        float z;
        list->GetCellPos(0, 0, cellX[0], cellY[0], z);
        list->GetCellPos(1, 0, cellX[1], cellY[1], z);
        for (int frame = 0; frame < 3; ++frame) {
            ui.RenderUI();
            ASSERT_EQ(host.Frame(), 0);
        }
        ASSERT_TRUE(vokplat::ReadBackBuffer(kUiWidth, kUiHeight, px));
        ui.DeleteAllObj();
        host.Stop();
    }
    SetDisplayMaker(nullptr);
    vokplat::DestroyGameWindow(window);

    int redInside = 0, redOutside = 0;
    for (int y = 0; y < kUiHeight; ++y)
        for (int x = 0; x < kUiWidth; ++x) {
            if (!Red(Pixel(px, x, y))) continue;
            const bool inside = x >= 20 && x < 116 && y >= 20 && y < 20 + kSize + 2 + 4;
            ++(inside ? redInside : redOutside);
        }
    EXPECT_GT(redInside, 6 * 25) << "six blocks of red ink";
    EXPECT_EQ(redOutside, 0);
    // Each cell's block sits at its cell position; nothing between the rows.
    ASSERT_EQ(cellY[1] - cellY[0], 36.0f);
    for (int i = 0; i < 2; ++i) {
        int green = 0;
        for (int y = static_cast<int>(cellY[i]); y < static_cast<int>(cellY[i]) + kSize + 4; ++y)
            for (int x = static_cast<int>(cellX[i]); x < static_cast<int>(cellX[i]) + kSize; ++x)
                green += Green(Pixel(px, x, y));
        EXPECT_GT(green, 25) << "cell " << i;
    }
    int between = 0;
    for (int y = static_cast<int>(cellY[0]) + kSize + 4; y < static_cast<int>(cellY[1]); ++y)
        for (int x = 0; x < kUiWidth; ++x) between += Green(Pixel(px, x, y));
    EXPECT_EQ(between, 0);
}
