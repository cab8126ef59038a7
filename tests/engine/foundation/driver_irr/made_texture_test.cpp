// Textures the engine makes and fills itself, on the Irrlicht driver in a
// real window (Xvfb in CI): filling and reading back, the file round trip
// with alpha, video-frame uploads with dirty rectangles, deletion, and the
// stencil buffer the device asks for.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/foundation/assets/AssetKinds.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "platform/GameWindow.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// The window and the driver are both given this size, so the two agree.
constexpr int kMadeWidth = 96;
constexpr int kMadeHeight = 64;

// Each test gets its own window and a driver initialised on it, so no texture or dirty region
// carries over from one test to the next.
class MadeTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        vokplat::GameWindowOptions options;
        options.width = kMadeWidth;
        options.height = kMadeHeight;
        window = vokplat::CreateGameWindow("made texture test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        driver = std::make_unique<CMultiMediaDriverIrr>(kMadeWidth, kMadeHeight);
        ASSERT_TRUE(driver->Initialize(window));
    }
    void TearDown() override {
        // The driver goes first because it was initialised on the window. TearDown also runs when
        // SetUp stopped early, so either may still be null here.
        driver.reset();
        if (window) vokplat::DestroyGameWindow(window);
    }

    // A pattern in which every texel differs and alpha runs through its range.
    static std::vector<Color4> Pattern(int w, int h) {
        // Each channel is a whole number of 255ths, so it survives 8-bit storage. Red is x * 4,
        // which stays within 1.0 only up to a width of 64 (63 * 4 = 252). Alpha wraps: at (63, 31)
        // it is 344 % 256 = 88.
        std::vector<Color4> p(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[size_t(y) * w + x] = Color4(float(x * 4) / 255.0f, float(y * 4) / 255.0f, float((x + y) % 256) / 255.0f,
                                              float((x * 3 + y * 5) % 256) / 255.0f);
        return p;
    }
    // The tolerance is below one 8-bit step (1/255, about 0.0039), so a channel off by a single
    // level counts as different. Mismatches are counted and reported once rather than texel by
    // texel.
    static void ExpectSame(const std::vector<Color4>& a, const std::vector<Color4>& b) {
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i].r - b[i].r) > 0.003f || std::fabs(a[i].g - b[i].g) > 0.003f ||
                std::fabs(a[i].b - b[i].b) > 0.003f || std::fabs(a[i].a - b[i].a) > 0.003f)
                ++differing;
        EXPECT_EQ(differing, 0);
    }

    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
};

TEST_F(MadeTextureTest, FillsReadsBackAndKeepsAlphaThroughTheFile) {
    void* id = driver->CreateTexture(64, 32, 0);
    ASSERT_NE(id, nullptr);
    unsigned long w = 0, h = 0;
    driver->GetTextureInfo(id, &w, &h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);
    const std::vector<Color4> pattern = Pattern(64, 32);
    // The fill works on a copy, so later comparisons use values the driver never had access to.
    std::vector<Color4> colours = pattern;
    ASSERT_TRUE(driver->FillLightMapTex(colours.data(), id));
    std::vector<Color4> back(pattern.size());
    ASSERT_TRUE(driver->GetLightMapTex(back.data(), id));
    ExpectSame(pattern, back);

    // Saved and loaded back as a texture resource: the alpha is still there.
    voktest::TempDir dir;
    // An empty name or a null texture must make the save fail, and the failed save must leave no
    // file behind.
    EXPECT_FALSE(driver->SaveTexturetoFile("", id));
    EXPECT_FALSE(driver->SaveTexturetoFile(dir.file("none.bmp").c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.bmp")));
    ASSERT_TRUE(driver->SaveTexturetoFile(dir.file("shadow.bmp").c_str(), id));
    EXPECT_FALSE(std::filesystem::exists(dir.file("shadow.bmp.tmp")));
    voktest::StockResourceManager manager;
    manager.SetMultiMediaDriver(driver.get());
    manager.SetResourceRoot(dir.path().c_str());
    auto* texture = static_cast<Texture*>(manager.LoadTexture("shadow.bmp", 0));
    ASSERT_NE(texture, nullptr);
    // White replaces the earlier read, so the comparison below can pass only if the reloaded
    // texture really fills the buffer.
    std::fill(back.begin(), back.end(), Color4(1, 1, 1, 1));
    ASSERT_TRUE(driver->GetLightMapTex(back.data(), texture->GetHandle()));
    ExpectSame(pattern, back);
    manager.UnloadTexture(texture, true);

    // Deletion takes the handle's address and nulls it, so the fill after it is refused for a null
    // handle.
    driver->DeleteTexture(&id);
    EXPECT_EQ(id, nullptr);
    EXPECT_FALSE(driver->FillLightMapTex(colours.data(), id));
}

TEST_F(MadeTextureTest, RefusesWhatItCannotMakeOrFill) {
    EXPECT_EQ(driver->CreateTexture(0, 16, 0), nullptr);
    EXPECT_EQ(driver->CreateTexture(16, 0, 0), nullptr);
    EXPECT_EQ(driver->CreateTexture(100000, 16, 0), nullptr);
    std::vector<Color4> colours(16);
    EXPECT_FALSE(driver->FillLightMapTex(colours.data(), nullptr));
    // The marker that a failed CreateTextureFromFile returns must be refused as a handle, just as
    // null is.
    EXPECT_FALSE(driver->GetLightMapTex(colours.data(), CMultiMediaDriverBase::kFailedTexture));
    uint32_t pixels[16] = {};
    EXPECT_FALSE(driver->UpdateTexture(pixels, nullptr));
    EXPECT_FALSE(driver->AddDirtyRectToTexture(nullptr, 0, 0, 1, 1));
    void* none = nullptr;
    driver->DeleteTexture(&none);  // harmless
    driver->DeleteTexture(nullptr);
}

TEST_F(MadeTextureTest, ColourFormFillsAndUploadsCopyTheDirtyRegionOnly) {
    // This overload takes a fill colour as ARGB: alpha FF, red 10, green 20, blue 30.
    void* id = driver->CreateTexture(8, 4, 0xFF102030ul, 0);
    ASSERT_NE(id, nullptr);
    std::vector<Color4> back(32);
    ASSERT_TRUE(driver->GetLightMapTex(back.data(), id));
    for (const Color4& c : back) EXPECT_EQ(c.GetAsARGB(), 0xFF102030u);

    std::vector<uint32_t> frame(32);
    // Every pixel carries its own index in the low bits, so a shifted or swapped row shows up.
    // With no dirty rectangle added, the upload must copy the whole bitmap.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000u | uint32_t(i);
    ASSERT_TRUE(driver->UpdateTexture(frame.data(), id));
    ASSERT_TRUE(driver->GetLightMapTex(back.data(), id));
    for (size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(back[i].GetAsARGB(), frame[i]) << i;

    // Only columns 2..3 of rows 1..2 change; a rectangle past the edge is
    // clipped, not copied from outside the bitmap.
    for (uint32_t& p : frame) p = 0xFFFFFFFFu;
    // The arguments are left, top, right and bottom, with right and bottom exclusive. The whole
    // frame is white by now, so copying too much would show outside the rectangle.
    ASSERT_TRUE(driver->AddDirtyRectToTexture(id, 2, 1, 4, 3));
    ASSERT_TRUE(driver->UpdateTexture(frame.data(), id));
    ASSERT_TRUE(driver->GetLightMapTex(back.data(), id));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            // Outside the rectangle the first upload must survive: (5, 1) is index 13 and still
            // reads 0xFF00000D.
            EXPECT_EQ(back[size_t(y) * 8 + x].GetAsARGB(), inside ? 0xFFFFFFFFu : 0xFF000000u | uint32_t(y * 8 + x))
                << x << "," << y;
        }
    // Clipped to the 8 x 4 texture, this rectangle covers all of it, so the pixels left out before
    // turn white too.
    ASSERT_TRUE(driver->AddDirtyRectToTexture(id, -50, -50, 500, 500));
    ASSERT_TRUE(driver->UpdateTexture(frame.data(), id));
    ASSERT_TRUE(driver->GetLightMapTex(back.data(), id));
    for (const Color4& c : back) EXPECT_EQ(c.GetAsARGB(), 0xFFFFFFFFu);
    driver->DeleteTexture(&id);
}

TEST_F(MadeTextureTest, TheDeviceHasAStencilBufferAndThePassNeedsAFrame) {
    EXPECT_EQ(driver->QueryFeature(EVDF_ENGINE_STENCIL_BUFFER), 1ul);
    EXPECT_FALSE(driver->BeginStencilShadow(true)) << "outside a frame";
    ASSERT_TRUE(driver->BeginScene());
    EXPECT_TRUE(driver->BeginStencilShadow(true));
    // These calls return nothing that is checked; the test relies on EndScene still succeeding
    // after them.
    driver->EndStencilShadow(true);
    driver->EndStencilShadow(false);
    driver->SetRenderSide(true);
    EXPECT_TRUE(driver->EndScene());
}

}  // namespace
