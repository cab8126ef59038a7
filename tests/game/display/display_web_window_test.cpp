// Web mode end to end, drawn into a real window (Xvfb in CI): a model whose
// file is still on the server shows as its placeholder; a host playing the
// runtime's download step fetches the names the display hands out from a
// local nginx while the frames go on, reports them back, and the next ticks
// put the model in the placeholder's place; a multi-part object of the same
// model stands as a multi-part placeholder where it was moved, and is
// replaced there too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "game/data/Instance.h"
#include "game/data/ResData.h"
#include "game/data/web/AsyncGetHttpFile.h"
#include "game/data/web/FileCheck.h"
#include "game/display/D3DScense.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/HttpServers.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/game/display/EyeFixture.h"

using namespace VokD3D;

namespace {

constexpr int kWebWidth = 160;
constexpr int kWebHeight = 120;

// A 2 x 2 wall at the origin in one flat colour.
std::string WallRecipe(int r, int g, int b) {
    const std::string c = "[" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", 255]";
    return R"({"form": "TMS_0001",
      "materials": [{"name": "m", "two_sided": 1, "ambient": )" +
           c + R"(, "diffuse": )" + c + R"(}],
      "submeshes": [{"name": "wall", "material": 0, "parent": -1, "flags": 1,
        "vertices": [{"pos": [-1, -1, 0]}, {"pos": [1, -1, 0]}, {"pos": [-1, 1, 0]}, {"pos": [1, 1, 0]}],
        "faces": [[0, 1, 2], [1, 3, 2]]}]})";
}

struct WebWindow {
    vokplat::GameWindow* window = nullptr;
    WebWindow() {
        vokplat::GameWindowOptions options;
        options.width = kWebWidth;
        options.height = kWebHeight;
        window = vokplat::CreateGameWindow("web mode test", options);
    }
    ~WebWindow() {
        if (window) vokplat::DestroyGameWindow(window);
    }
};

struct SRgb {
    int r, g, b;
};
SRgb PixelAt(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * kWebWidth + x) * 4];
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(DisplayWebWindow, APlaceholderStandsUntilTheModelIsDownloadedAndReplacesIt) {
    VOK_NEED_DISPLAY();
    voktest::NginxServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WebWindow w;
    ASSERT_NE(w.window, nullptr) << vokplat::LastWindowError();
    voktest::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/models");
    ASSERT_TRUE(voktest::MakeMesh(dir.file("models/stand.tms"), WallRecipe(255, 0, 0)));
    std::filesystem::create_directories(server.docroot() + "/data/npc");
    ASSERT_TRUE(voktest::MakeMesh(server.docroot() + "/data/npc/wall.tms", WallRecipe(0, 255, 0)));
    dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() +
                                "\n[Web]\nRepEntityNum = 1\nCompareDir1 = npc\nRepFileForOrtho1 = ui\\none.cce\n"
                                "RepFileForPerspective1 = models\\stand.tms\n");

    CResData game;
    game.m_renderer.width = kWebWidth;
    game.m_renderer.height = kWebHeight;
    game.m_renderer.value5 = 32;
    SDIView view;
    view.kind = 2;
    view.value = 1;
    game.m_views.push_back(view);
    game.m_spaces.resize(1);
    game.m_spaces[0].value0 = 0;
    game.m_spaces[0].value1 = 0;
    SCamera eye = voktest::PerspectiveEye(0.0f, -10.0f);
    game.m_cameras.push_back(eye);
    game.m_entities.resize(2);
    game.m_entities[1].objGroup = 7;
    snprintf(game.m_entities[1].file2, sizeof game.m_entities[1].file2, "%s", "data\\npc\\wall.tms");

    auto display = std::make_unique<CD3DScense>();
    CD3DScense& d = *display;
    ASSERT_TRUE(d.SetIniFile(dir.file("client.ini").c_str()));
    d.SetMem(static_cast<ENetType>(0), &game.m_renderer);
    char path[260];
    snprintf(path, sizeof path, "%s/", dir.path().c_str());
    d.Init(w.window, path, 1, game.m_views.data(), 1, game.m_spaces.data(), 0, nullptr, 1,
           game.m_cameras.data(), 2, game.m_entities.data(), 0, nullptr,
           static_cast<uint16_t>(SSceneData::kSceneEntityBase), 0, nullptr, 0, nullptr, true, false);
    ASSERT_TRUE(d.CreateView());
    d.ToggleRendering(true);
    d.SetBackgroundColor(0x00FF0000);  // blue
    // Full ambient light: a wall shows its material colour.
    d.SetAmbientColor(0x00FFFFFF);
    d.ModifyCamera(0, 0);

    SEntityInstance* o = nullptr;
    d.GetEntityInstance(o, nullptr, 1);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->pcEntity.Get(), nullptr);
    EXPECT_TRUE(o->pcEntity.Get()->m_webPlaceholder);
    // Two parts of the same model, moved aside while it waits.
    std::unique_ptr<SInstance> owner = MakeInstanceRecord(true, 1);
    uint32_t slotTypes[1] = {EDT_INT};
    owner->pndType = slotTypes;
    uint32_t numbers[2] = {1, 1};
    char left[] = "wall", right[] = "wall";
    char* parts[2] = {left, right};
    d.AutoCreateEntityInstance(owner.get(), 5, 2, numbers, parts);
    SEntityInstance* multi = FindByKey(owner->displayObjects, 5);
    ASSERT_NE(multi, nullptr);
    ASSERT_NE(multi->pcEntity.Get(), nullptr);
    EXPECT_TRUE(multi->pcEntity.Get()->m_webPlaceholder);
    EXPECT_TRUE(d.Translate(multi, 3.0f, 0.0f, 0.0f, "", 0));
    auto frame = [&] {
        std::vector<uint8_t> px;
        EXPECT_EQ(d.Render(), 0);
        EXPECT_TRUE(vokplat::ReadBackBuffer(kWebWidth, kWebHeight, px));
        return px;
    };
    int x = 0, y = 0;
    frame();
    ASSERT_TRUE(d.GetSceneManager()->WorldToScreen(0.0f, 0.0f, 0.0f, x, y));
    ASSERT_TRUE(x > 0 && x < kWebWidth && y > 0 && y < kWebHeight) << x << "," << y;
    int mx = 0, my = 0;
    ASSERT_TRUE(d.GetSceneManager()->WorldToScreen(3.0f, 0.0f, 0.0f, mx, my));
    ASSERT_TRUE(mx > 0 && mx < kWebWidth && my > 0 && my < kWebHeight && std::abs(mx - x) > 8) << mx << "," << my;
    const std::vector<uint8_t> first = frame();
    for (const SRgb before : {PixelAt(first, x, y), PixelAt(first, mx, my)}) {
        EXPECT_GT(before.r, before.g + 64) << before.r << " " << before.g << " " << before.b;
        EXPECT_GT(before.r, before.b + 64) << before.r << " " << before.g << " " << before.b;
    }

    // The runtime's download step: every name handed out is fetched while
    // the frames go on, and reported; each tick rebuilds what is complete.
    CAsyncGetHttpFile down;
    voktest::RecordingSink sink;
    down.m_szBaseDir = dir.path();
    int fetched = 0;
    for (int tick = 0; tick < 40 && d.GetDownloadEntityForWeb(0); ++tick) {
        while (char* name = d.GetResFileFromListForWeb()) {
            const std::string file = name;
            std::string url = "/";
            for (char c : file) url += c == '\\' ? '/' : c;
            std::string crc;
            const std::string served = server.docroot() + url;
            // The server's sampled checksum comes with its file list; a
            // file it has not gets none and fails.
            down.m_szCrc = std::filesystem::exists(served) && SampledFileCrc(served, crc) ? crc : "1";
            down.m_szFileName = file;
            down.m_bResume = false;
            down.SetUrl(server.url(url).c_str());
            SDownloadRecord end{-1, -1, nullptr};
            if (down.PrepareDownload(&sink, 25) && down.StartDownload()) {
                while (!sink.WaitForEnd(10, &end)) d.Render();
            }
            d.EraseResFiletByNameForWeb(file.c_str(), end.kind == DOWNLOAD_END && end.value >= 0);
            fetched += end.kind == DOWNLOAD_END && end.value >= 0;
        }
        d.CreateEntInstanceForWeb();
        d.Render();
    }
    EXPECT_GE(fetched, 1);
    EXPECT_EQ(d.GetDownloadEntityForWeb(0), nullptr);
    ASSERT_NE(o->pcEntity.Get(), nullptr);
    EXPECT_FALSE(o->pcEntity.Get()->m_webPlaceholder);
    int x2 = 0, y2 = 0;
    ASSERT_TRUE(d.GetSceneManager()->WorldToScreen(0.0f, 0.0f, 0.0f, x2, y2));
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);
    ASSERT_NE(multi->pcEntity.Get(), nullptr);
    EXPECT_FALSE(multi->pcEntity.Get()->m_webPlaceholder);
    ASSERT_TRUE(d.GetSceneManager()->WorldToScreen(3.0f, 0.0f, 0.0f, x2, y2));
    EXPECT_EQ(x2, mx);
    EXPECT_EQ(y2, my);
    const std::vector<uint8_t> last = frame();
    for (const SRgb after : {PixelAt(last, x, y), PixelAt(last, mx, my)}) {
        EXPECT_GT(after.g, after.r + 64) << after.r << " " << after.g << " " << after.b;
        EXPECT_GT(after.g, after.b + 64) << after.r << " " << after.g << " " << after.b;
    }
    d.AutoDestroyEntityInstance(owner.get(), 5);
    down.Stop();
    display.reset();
}
