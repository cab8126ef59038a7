// Textures loaded through the texture resource and the Irrlicht driver in a
// real game window (Xvfb in CI), from disk and from a package, drawn as
// two-dimensional images and checked in the frame's pixels.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/foundation/assets/AssetKinds.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/ImageGate.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::StockResourceManager;

namespace {

// Small test images go through the resource manager and the Irrlicht driver, are drawn enlarged in
// a window and are checked by reading the frame back. The pictures are made once for the suite,
// while each test gets its own window, driver and manager. Most tests load a name, draw its handle
// with DrawCentred and pass the frame to ExpectQuadrants, which samples one pixel per quadrant and
// one outside the image. Others look at sharing of library textures, failing loads and the limit
// on decoding memory.
constexpr int kTextureWidth = 160;
constexpr int kTextureHeight = 120;
constexpr int kGrey = 127;  // the clear colour, 0.5 truncated

struct TextureRgb {
    int r, g, b;
};

class TextureDisplayTest : public ::testing::Test {
protected:
    // Runs once, so the image files are shared by the tests; the JPEG is added later because
    // writing it takes a live driver.
    static void SetUpTestSuite() {
        images = new voktest::TempDir;
        ASSERT_TRUE(voktest::MakeImages(images->path()));
    }
    static void TearDownTestSuite() {
        delete images;
        images = nullptr;
    }

    void SetUp() override {
        VOK_NEED_DISPLAY();
        vokplat::GameWindowOptions options;
        options.width = kTextureWidth;
        options.height = kTextureHeight;
        window = vokplat::CreateGameWindow("texture test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        driver = std::make_unique<CMultiMediaDriverIrr>(kTextureWidth, kTextureHeight);
        ASSERT_TRUE(driver->Initialize(window));
        driver->SetViewPort(0, 0, kTextureWidth, kTextureHeight);
        driver->ClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        // The manager needs its driver, root directory and resource kinds before the first load.
        // The driver is passed as a bare pointer and must outlive the manager.
        manager = std::make_unique<StockResourceManager>();
        manager->SetMultiMediaDriver(driver.get());
        manager->SetResourceRoot(images->path().c_str());
        InstallMediaResourceKinds(*manager);
        MakeJpeg();
    }
    // Reverse order of creation: the manager still uses the driver to let textures go, and the
    // driver still uses the window.
    void TearDown() override {
        manager.reset();
        driver.reset();
        if (window) vokplat::DestroyGameWindow(window);
    }

    // The opaque picture as JPEG, through the library's own writer.
    void MakeJpeg() {
        irr::video::IVideoDriver* video = driver->GetVideoDriver();
        irr::video::IImage* image = video->createImageFromFile(images->file("opaque.png").c_str());
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(video->writeImageToFile(image, images->file("opaque.jpg").c_str(), 100));
        // In Irrlicht the caller owns what a create call returns, so the image is dropped here.
        image->drop();
    }

    void UsePackage() {
        std::vector<voktest::ZipEntry> entries;
        for (const char* name : {"quad.png", "quad.tga", "quad.bmp", "opaque.jpg", "quad_dxt1.dds", "quad_dxt5.dds"})
            entries.push_back({std::string("pk\\") + name, voktest::ReadWholeFile(images->file(name)), true});
        ASSERT_TRUE(voktest::MakeZip(pack.file("resource.zip"), entries));
        auto* p = new CPack();
        ASSERT_EQ(p->Open((pack.path() + "/").c_str(), "resource.zip", 1 << 16, 1 << 16, ""), 1);
        manager->GetPool(RESPOOL_TEXTURE).SetPack(p);
    }

    // Draws the 8 x 8 texture four times enlarged, centred in the frame, and
    // returns the frame: the quadrants' centres are at (72, 52), (88, 52),
    // (72, 68) and (88, 68).
    std::vector<uint8_t> DrawCentred(void* handle, float alpha = 1.0f) {
        std::vector<uint8_t> px;
        EXPECT_TRUE(driver->BeginScene());
        // Eight texels at scale 4 give a 32-pixel square around (80, 60), covering x from 64 to 96
        // and y from 44 to 76. Each quadrant is 16 pixels wide, which puts the first centre at 64
        // + 8 = 72.
        EXPECT_TRUE(driver->Render2DEntity(handle, 80, 60, 0, 4, 4, 0, 0, 0, 8, 8, alpha));
        EXPECT_TRUE(vokplat::ReadBackBuffer(kTextureWidth, kTextureHeight, px));
        driver->EndScene();
        return px;
    }
    static TextureRgb At(const std::vector<uint8_t>& px, int x, int y) {
        // Rows are kTextureWidth pixels of four bytes; the fourth byte, alpha, is ignored.
        const uint8_t* p = &px[(static_cast<size_t>(y) * kTextureWidth + x) * 4];
        return TextureRgb{p[0], p[1], p[2]};
    }
    static void ExpectNear(TextureRgb got, TextureRgb want, int tolerance, const char* where) {
        EXPECT_NEAR(got.r, want.r, tolerance) << where;
        EXPECT_NEAR(got.g, want.g, tolerance) << where;
        EXPECT_NEAR(got.b, want.b, tolerance) << where;
    }
    // Three quadrants are the same for all the pictures. Only the bottom-right one varies: the
    // clear colour where the picture is transparent, otherwise a solid colour.
    void ExpectQuadrants(const std::vector<uint8_t>& px, TextureRgb corner, int tolerance = 8) {
        ExpectNear(At(px, 72, 52), {255, 0, 0}, tolerance, "top left");
        ExpectNear(At(px, 88, 52), {0, 255, 0}, tolerance, "top right");
        ExpectNear(At(px, 72, 68), {0, 0, 255}, tolerance, "bottom left");
        ExpectNear(At(px, 88, 68), corner, tolerance, "bottom right");
        // A point well clear of the square shows that the draw neither spilled over nor disturbed
        // the background.
        ExpectNear(At(px, 20, 20), {kGrey, kGrey, kGrey}, 2, "outside the image");
    }

    // One directory for the suite, made and deleted by the static set-up and tear-down; pack below
    // belongs to a single test.
    static voktest::TempDir* images;
    voktest::TempDir pack;
    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    std::unique_ptr<ResourceManager> manager;
};
voktest::TempDir* TextureDisplayTest::images = nullptr;

struct FormatCase {
    const char* name;
    bool transparentCorner;  // the bottom-right quadrant shows the background
    // The largest allowed difference per channel. JPEG gets 40 because its lossy coding shifts
    // saturated colours; the others get 8.
    int tolerance;
};
const FormatCase kFormats[] = {
    {"quad.png", true, 8},       {"quad.tga", true, 8},       {"quad.bmp", false, 8},     {"opaque.jpg", false, 40},
    {"quad_dxt1.dds", true, 8},  {"quad_dxt3.dds", true, 8},  {"quad_dxt5.dds", true, 8}, {"quad_argb.dds", true, 8},
    {"quad_565.dds", false, 8},  {"opaque.png", false, 8},    {"quad_rle.tga", false, 8}, {"quad_mapped.tga", false, 8},
    {"quad_pal8.bmp", false, 8}, {"quad_pal4.bmp", false, 8},
};

TEST_F(TextureDisplayTest, EveryFormatLoadsFromDiskAndDrawsItsPixels) {
    for (const FormatCase& f : kFormats) {
        // Puts the file name into any failure message from this round of the loop.
        SCOPED_TRACE(f.name);
        auto* texture = dynamic_cast<Texture*>(manager->LoadTexture(f.name, 0));
        ASSERT_NE(texture, nullptr);
        // Image and texture size must both be 8, so the picture was neither padded nor rescaled on
        // the way to the library.
        EXPECT_EQ(texture->GetImageWidth(), 8u);
        EXPECT_EQ(texture->GetTextureWidth(), 8u);
        auto px = DrawCentred(texture->GetHandle());
        ExpectQuadrants(px, f.transparentCorner ? TextureRgb{kGrey, kGrey, kGrey} : TextureRgb{255, 255, 255}, f.tolerance);
    }
    EXPECT_EQ(dynamic_cast<Texture*>(manager->GetTexture("quad.png"))->GetKind(), EMT_ENGINE_ALPHA_CHANNEL);
}

TEST_F(TextureDisplayTest, EveryFormatLoadsFromAPackage) {
    UsePackage();
    for (const char* name : {"quad.png", "quad.tga", "quad.bmp", "opaque.jpg", "quad_dxt1.dds", "quad_dxt5.dds"}) {
        SCOPED_TRACE(name);
        const std::string entry = std::string("pk\\") + name;
        auto* texture = dynamic_cast<Texture*>(manager->LoadTexture(entry.c_str(), 0));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetSource(), entry) << "from the package, not from disk";
        const bool opaque = std::string(name) == "quad.bmp" || std::string(name) == "opaque.jpg";
        auto px = DrawCentred(texture->GetHandle());
        ExpectQuadrants(px, opaque ? TextureRgb{255, 255, 255} : TextureRgb{kGrey, kGrey, kGrey},
                        std::string(name) == "opaque.jpg" ? 40 : 8);
    }
    // The TGA is given a different material kind from the PNG, yet both must draw the same pixels
    // as plain images.
    EXPECT_EQ(dynamic_cast<Texture*>(manager->GetTexture("pk\\quad.tga"))->GetKind(), EMT_ENGINE_ADD_COLOR);
}

TEST_F(TextureDisplayTest, AMissingDdsDrawsItsPngFallback) {
    auto* texture = dynamic_cast<Texture*>(manager->LoadTexture("QUAD.DDS", 0));
    ASSERT_NE(texture, nullptr);
    // The request was for an upper-case DDS name; the source shows which file really supplied the
    // picture.
    EXPECT_EQ(texture->GetSource(), "quad.png");
    ExpectQuadrants(DrawCentred(texture->GetHandle()), {kGrey, kGrey, kGrey});
}

TEST_F(TextureDisplayTest, TheColourKeyMakesMagentaTransparent) {
    auto* keyed = dynamic_cast<Texture*>(manager->LoadTexture("keyed.ck.bmp", 0));
    auto* plain = dynamic_cast<Texture*>(manager->LoadTexture("keyed.bmp", 0));
    ASSERT_TRUE(keyed && plain);
    // Only the name with the ck part has its magenta made transparent. The plain one has to keep
    // it, which is why its corner is expected as (255, 0, 255).
    EXPECT_TRUE(keyed->IsTransparent());
    ExpectQuadrants(DrawCentred(keyed->GetHandle()), {kGrey, kGrey, kGrey});
    ExpectQuadrants(DrawCentred(plain->GetHandle()), {255, 0, 255});
}

TEST_F(TextureDisplayTest, AlphaFadesTheImageIntoTheBackground) {
    auto* texture = dynamic_cast<Texture*>(manager->LoadTexture("quad.bmp", 0));
    ASSERT_NE(texture, nullptr);
    auto px = DrawCentred(texture->GetHandle(), 0.5f);
    // 127/255 of red over grey.
    ExpectNear(At(px, 72, 52), {191, 63, 63}, 6, "half-transparent red");
}

// Two resources that end in one file share the library's texture: letting
// one go must leave the other drawable.
TEST_F(TextureDisplayTest, ASharedLibraryTextureOutlivesOneOfItsResources) {
    irr::video::IVideoDriver* video = driver->GetVideoDriver();
    // The library may hold textures of its own, so the test compares against this starting count
    // and not against zero.
    const irr::u32 before = video->getTextureCount();
    auto* fallback = dynamic_cast<Texture*>(manager->LoadTexture("quad.dds", 0));
    auto* direct = dynamic_cast<Texture*>(manager->LoadTexture("quad.png", 0));
    ASSERT_TRUE(fallback && direct);
    // Equal handles show that both names ended in one library texture, and the count below rises
    // by one, not two.
    ASSERT_EQ(fallback->GetHandle(), direct->GetHandle());
    EXPECT_EQ(video->getTextureCount(), before + 1);
    // One of the two users goes, and the count must not move yet.
    EXPECT_TRUE(manager->UnloadTexture("quad.dds", true));
    EXPECT_EQ(video->getTextureCount(), before + 1);
    ExpectQuadrants(DrawCentred(direct->GetHandle()), {kGrey, kGrey, kGrey});
    // The last one lets it go.
    EXPECT_TRUE(manager->UnloadTexture("quad.png", true));
    EXPECT_EQ(video->getTextureCount(), before);
}

TEST_F(TextureDisplayTest, LoaderFailuresAnswerTheFailureHandle) {
    unsigned long w = 0, h = 0;
    E_MATERIAL_TYPE kind = EMT_ENGINE_SOLID;
    EXPECT_EQ(driver->CreateTextureFromFile(images->file("none.png").c_str(), w, h, kind, 0),
              CMultiMediaDriverBase::kFailedTexture);
    const char junk[] = "not an image";
    EXPECT_EQ(driver->CreateTextureFromMemoryFile("junk.png", junk, sizeof junk, w, h, kind, 0),
              CMultiMediaDriverBase::kFailedTexture);
    const std::string dds = voktest::ReadWholeFile(images->file("quad_dxt5.dds"));
    // A DDS header takes 128 bytes with its magic number, so 100 bytes end inside the header.
    EXPECT_EQ(driver->CreateTextureFromMemoryFile("cut.dds", dds.data(), 100, w, h, kind, 0),
              CMultiMediaDriverBase::kFailedTexture);
    // None of the failed loads may have written to the caller's kind.
    EXPECT_EQ(kind, EMT_ENGINE_SOLID);
    // The kind comes from the text after the file name's first dot.
    void* t = driver->CreateTextureFromFile(images->file("quad.png").c_str(), w, h, kind, 0);
    ASSERT_NE(t, CMultiMediaDriverBase::kFailedTexture);
    EXPECT_EQ(kind, EMT_ENGINE_ALPHA_CHANNEL);
    EXPECT_EQ(w, 8u);
    // Reset because the PNG load above changed it; otherwise the old value would carry into the
    // next check.
    kind = EMT_ENGINE_SOLID;
    EXPECT_NE(driver->CreateTextureFromFile(images->file("keyed.ck.bmp").c_str(), w, h, kind, 0),
              CMultiMediaDriverBase::kFailedTexture);
    EXPECT_EQ(kind, EMT_ENGINE_SOLID);
    driver->IrrDropTexture(t);
    // A null handle is answered with false and draws nothing.
    EXPECT_FALSE(driver->Render2DEntity(nullptr, 0, 0, 0, 1, 1, 0, 0, 0, 8, 8, 1));
}

}  // namespace

TEST_F(TextureDisplayTest, BombsAreRefusedWithinTheDecodeBudget) {
    // Through the driver's own loader: the header is read, nothing is
    // decoded, and the loader's accounting never passes its budget.
    const STextureBudget budget = GetTextureBudget();
    // Clears the recorded peak so that earlier decoding does not count in the checks below.
    ResetDecodePeak();
    std::string png = voktest::ReadWholeFile(images->file("quad.png"));
    // A PNG stores its width at bytes 16 to 19 and its height at 20 to 23, high byte first.
    // Setting only the third byte of each to 0x40 gives 0x00004000, which is 16384.
    for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = i == 2 ? 0x40 : 0;  // 16,384 x 16,384
    unsigned long w = 0, h = 0;
    E_MATERIAL_TYPE type = EMT_ENGINE_SOLID;
    EXPECT_EQ(CMultiMediaDriverBase::kFailedTexture,
              driver->CreateTextureFromMemoryFile("bomb.png", png.data(), static_cast<int>(png.size()), w, h, type, 0));
    EXPECT_EQ(DecodePeakBytes(), 0u) << "refused from its header before any decode";
    // A real texture is counted while it decodes and given back after.
    std::string quad = voktest::ReadWholeFile(images->file("quad.png"));
    void* handle =
        driver->CreateTextureFromMemoryFile("quad.png", quad.data(), static_cast<int>(quad.size()), w, h, type, 0);
    ASSERT_NE(CMultiMediaDriverBase::kFailedTexture, handle);
    // The loader's own estimate for the same bytes. It must cover at least the decoded 8 x 8
    // pixels at 4 bytes each, 256 bytes.
    const uint64_t need =
        DecodeBytes("quad.png", reinterpret_cast<const uint8_t*>(quad.data()), quad.size(), quad.size());
    EXPECT_GE(need, 8u * 8 * 4);
    // The peak equals this one texture's need only because it was reset above and the refused
    // image added nothing.
    EXPECT_EQ(DecodePeakBytes(), need);
    EXPECT_EQ(DecodeBytesInFlight(), 0u);
    // Bytes in flight beyond the budget refuse the texture.
    SetTextureBudget(0, need - 1);
    // The limit is now one byte short of what this very picture needs, so the same data that
    // loaded a moment ago is refused.
    EXPECT_EQ(
        CMultiMediaDriverBase::kFailedTexture,
        driver->CreateTextureFromMemoryFile("quad2.png", quad.data(), static_cast<int>(quad.size()), w, h, type, 0));
    // The budget outlives this test, so the values saved at the start are put back for whatever
    // loads next.
    SetTextureBudget(budget.maxPixels, budget.maxBytesInFlight);
    EXPECT_LE(DecodePeakBytes(), budget.maxBytesInFlight);
}
