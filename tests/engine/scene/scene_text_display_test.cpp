// Scene text on the real driver in a game window (Xvfb in CI): the texts
// the scene lays out land in the frame where the pen put them, in their
// markup's colours, a line apart; and the glyph page the text entities
// point at outlives the texts retired.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/VokFont.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/TrueTypeFont.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kTextWidth = 200;
constexpr int kTextHeight = 80;
constexpr int kSize = 16;
// A full cell of ink in GBK.
constexpr const char* kBlock = "\xA1\xF6";

class SceneTextDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        ASSERT_TRUE(voktest::MakeImages(dir.path()));
        std::filesystem::create_directories(dir.path() + "/ui");
        std::filesystem::rename(dir.file("opaque.png"), dir.file("ui/def_text.png"));
        vokplat::GameWindowOptions options;
        options.width = kTextWidth;
        options.height = kTextHeight;
        window = vokplat::CreateGameWindow("scene text test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        driver = std::make_unique<CMultiMediaDriverIrr>(kTextWidth, kTextHeight);
        ASSERT_TRUE(driver->Initialize(window));
        driver->SetViewPort(0, 0, kTextWidth, kTextHeight);
        driver->ClearColor(0, 0, 0, 1);
        resources.SetResourceRoot(dir.path().c_str());
        resources.SetMultiMediaDriver(driver.get());
        scene = std::make_unique<SceneManager>(nullptr);
        scene->SetDriver(driver.get());
        scene->SetResourceManager(&resources);
        scene->SetDisplaySettings(kTextWidth, kTextHeight, 32, false);
        scene->AddFont(0, "SimHei", kSize, 0, 0);
        ASSERT_NE(scene->GetVokFont(0), nullptr);
    }
    void TearDown() override {
        scene.reset();
        resources.UnloadAllResources(RESPOOL_FONT, true);
        resources.UnloadAllResources(RESPOOL_TEXTURE, true);
        resources.UnloadAllResources(RESPOOL_MESH, true);
        driver.reset();
        if (window) vokplat::DestroyGameWindow(window);
    }

    // One display frame: the texts handed in, the orthographic pass's text
    // upkeep (which draws them), the frame read back, ResetText.
    std::vector<uint8_t> Frame(std::vector<STextInfo> texts) {
        std::vector<uint8_t> px;
        for (STextInfo& t : texts) scene->RenderText(&t);
        EXPECT_TRUE(driver->BeginScene());
        scene->UpdateTexts();
        EXPECT_TRUE(vokplat::ReadBackBuffer(kTextWidth, kTextHeight, px));
        driver->EndScene();
        driver->EndDrawText();
        scene->ResetText();
        return px;
    }

    static STextInfo Text(const std::string& text, long left, long top) {
        STextInfo t;
        t.SetText(text.c_str());
        t.rect.left = left;
        t.rect.top = top;
        t.rect.right = kTextWidth;
        t.rect.bottom = kTextHeight;
        return t;
    }

    // The glyph's offset below the pen, as the glyph cache places it.
    int Baseline() {
        auto* font = static_cast<CIrrTTFont*>(scene->GetVokFont(0)->GetHandle());
        int x = 0, y = 0;
        font->Char2Texture(kBlock, x, y);
        return kSize - font->CurrentGlyph().top + 1;
    }

    static const uint8_t* Pixel(const std::vector<uint8_t>& px, int x, int y) {
        return &px[(static_cast<size_t>(y) * kTextWidth + static_cast<size_t>(x)) * 4];
    }

    voktest::TempDir dir;
    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    voktest::StockResourceManager resources;
    std::unique_ptr<SceneManager> scene;
};

}  // namespace

TEST_F(SceneTextDisplayTest, ColouredLinesLandWhereThePenPutThem) {
    const int o = Baseline();
    const std::string text = std::string("\\cFF0000;") + kBlock + kBlock + "\n\\c00FF00;" + kBlock;
    const auto px = Frame({Text(text, 20, 10)});
    // Inside each block: red, red on the first line, green one line (16
    // pixels) down; black between and around.
    const int in = 6;
    const struct {
        int x, y;
        bool red, green;
    } probes[] = {
        {20 + in, 10 + o + in, true, false},
        {20 + kSize + in, 10 + o + in, true, false},
        {20 + in, 10 + kSize + o + in, false, true},
        {20 + 2 * kSize + in + 4, 10 + o + in, false, false},
        {20 + in, 10 + 2 * kSize + o + in, false, false},
    };
    for (const auto& p : probes) {
        const uint8_t* c = Pixel(px, p.x, p.y);
        EXPECT_EQ(c[0] > 200, p.red) << p.x << "," << p.y << " red " << int(c[0]);
        EXPECT_EQ(c[1] > 200, p.green) << p.x << "," << p.y << " green " << int(c[1]);
        EXPECT_LT(c[2], 40) << p.x << "," << p.y;
    }
    // The text entity points at the font's glyph page.
    STextInfo* r = scene->GetFirstActiveText();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->entity->GetMaterial()->textureHandles[0], driver->GetFontTexture());
}

TEST_F(SceneTextDisplayTest, RetiringATextLeavesTheGlyphPageToTheFont) {
    const int o = Baseline();
    const std::string red = std::string("\\cFF0000;") + kBlock;
    Frame({Text(red, 20, 10)});
    void* page = driver->GetFontTexture();
    Frame({});  // not handed in: retired at this pass
    EXPECT_EQ(scene->GetActiveTextCount(), 0);
    EXPECT_EQ(driver->GetFontTexture(), page);
    // The page still draws: a new text with the same glyph shows.
    const auto px = Frame({Text(red, 60, 30)});
    EXPECT_GT(Pixel(px, 60 + 6, 30 + o + 6)[0], 200);
}
