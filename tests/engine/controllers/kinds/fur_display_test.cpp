// Fur on the real driver in a window (Xvfb in CI): the cards of a furred
// model show the fur texture's colour in its box beside the model itself.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/FurController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Draws a blue triangle without fur, then with it, and compares the two read-back frames pixel by
// pixel. Blue comes from the model's vertex colours and yellow only from the fur texture, so a
// yellow pixel that was not blue before must belong to a card. The scene is set up by hand in
// order: window and resources, then camera and flat ground, then the entity. The first frame has
// to be drawn before the effect is switched on. These two sizes serve the window, the viewport and
// the read-back alike.
constexpr int kFurWidth = 160;
constexpr int kFurHeight = 120;

// An uncompressed 32-bit TGA of one colour, rows from the top.
std::string SolidTga(int size, uint8_t r, uint8_t g, uint8_t b) {
    // A TGA header is 18 bytes. Type 2 is uncompressed true colour, 32 the bits per pixel, and
    // 0x28 means eight alpha bits with the first row at the top.
    std::string out(18, '\0');
    out[2] = 2;
    // Only the low bytes of width and height are set, so size has to stay below 256.
    out[12] = char(size), out[14] = char(size);
    out[16] = 32;
    out[17] = 0x28;
    // TGA stores a pixel as blue, green, red, alpha.
    for (int i = 0; i < size * size; ++i) out += std::string{char(b), char(g), char(r), char(0xFF)};
    return out;
}

struct FurFrame {
    std::vector<uint8_t> rgba;
    // Four bytes a pixel, row after row: pixel (2, 1) starts at (160 + 2) * 4 = 648. Nothing
    // checks the range, so x and y must lie inside the window.
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * kFurWidth + size_t(x)) * 4]; }
    // The thresholds leave room for blending and filtering. No pixel counts as both colours, since
    // one needs blue below 80 and the other above 150.
    bool Yellow(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] > 150 && p[1] > 150 && p[2] < 80;
    }
    bool Blue(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[2] > 150 && p[0] < 80 && p[1] < 80;
    }
};

TEST(FurDisplay, TheCardsShowTheFurTextureBesideTheModel) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("fur test", kFurWidth, kFurHeight, error)) << error;
    voktest::TempDir dir;
    dir.write("fur.tga", SolidTga(8, 255, 255, 0));
    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.path().c_str());
    resources.SetMultiMediaDriver(w.driver);
    // A blue triangle standing in the x-y plane: its box is the rectangle
    // round it, whose corners the triangle leaves empty.
    voktest::PartRecipe part;
    part.name = "body";
    part.vertices = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    part.faces = {{0, 1, 2}};
    part.colours = true;
    std::unique_ptr<Mesh> mesh = voktest::BuildMesh({"m"}, {part}, "crate.tms");
    // Opaque blue in ARGB order, written over the colours BuildMesh gave the vertices.
    for (int v = 0; v < 3; ++v) mesh->GetSubMesh(0)->m_geometry.colours[v] = 0xFF0000FFu;

    FlatTerrainFactory flat{64, 1.0f};
    // Declared after the window, resources, mesh and terrain factory, so it is destroyed before
    // the things it uses.
    SceneManager scene{nullptr};
    InstallControllers(scene);
    scene.SetDriver(w.driver);
    scene.SetResourceManager(&resources);
    scene.ToggleRendering(true);
    Viewport* viewport = scene.CreateViewport(0, 0, 0, kFurWidth, kFurHeight, 0);
    Camera* camera = scene.CreateCamera(0, "eye");
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetAspect(float(kFurWidth) / float(kFurHeight));
    camera->SetPosition(Vector3(0, 1, 6));
    camera->LookAt(Vector3(0, 1, 0));
    scene.Seams().SetTerrainFactory(&flat);
    ASSERT_NE(scene.CreateTerrain("ground", "flat", 0), nullptr);
    w.driver->AmbientLight(1, 1, 1, 1);

    auto* crate = new Entity(&scene, "crate.tms", mesh.get(), 0, 0, 7, 7, true);
    crate->SetObjectSet(7);
    crate->GetMaterialAt(0)->lighting = 1;
    crate->GetMaterialAt(0)->cullMode = 1;
    crate->Translate(0, 0.5f, 0);
    // GetSpaceList hands out a const list; the cast lets the test put the entity into space 0
    // itself.
    const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(crate);
    scene.RegisterAddtion(crate);

    // The pixels are read while the scene is still open. EndScene stands first in the return, so
    // it runs even when the read failed.
    auto draw = [&](FurFrame& f) {
        w.driver->ClearColor(0, 0, 0, 1);
        if (!w.driver->BeginScene()) return false;
        scene.RenderPerspectiveScene(camera, viewport, false, 0.02f);
        scene.FinalProcess();
        const bool read = vokplat::ReadBackBuffer(kFurWidth, kFurHeight, f.rgba);
        return w.driver->EndScene() && read;
    };
    FurFrame bare, furred;
    ASSERT_TRUE(draw(bare));
    crate->SetEffectMethod(1, 1, 1, 1, 1, 1, "fur.tga");
    auto* fur = dynamic_cast<FurController*>(crate->GetController(CONTROLLER_FUR, false));
    ASSERT_NE(fur, nullptr);
    ASSERT_NE(fur->GetFurEntity()->GetMaterialAt(0)->textures[0], nullptr) << "the fur texture loads";
    // Each pass overwrites furred, so only the third frame is compared. The cards are written by
    // an update, hence more than one frame.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(draw(furred));
    EXPECT_EQ(fur->GetFurEntity()->GetOwnGeometry().vertexCount, 90);

    // The box on the screen.
    int sx[2], sy[2];
    // Opposite corners of the model's box: x from -1 to 1, and y from 0 to 2 raised by the 0.5 of
    // the translation.
    ASSERT_TRUE(scene.WorldToScreen(-1, 0.5f, 0, sx[0], sy[0]));
    ASSERT_TRUE(scene.WorldToScreen(1, 2.5f, 0, sx[1], sy[1]));
    const int x0 = std::min(sx[0], sx[1]), x1 = std::max(sx[0], sx[1]);
    int blue = 0, yellowBefore = 0, beside = 0;
    for (int y = 0; y < kFurHeight; ++y)
        for (int x = 0; x < kFurWidth; ++x) {
            blue += bare.Blue(x, y);
            yellowBefore += bare.Yellow(x, y);
            // Beside the model: where the bare frame showed no model.
            if (furred.Yellow(x, y) && !bare.Blue(x, y) && x >= x0 - 2 && x <= x1 + 2) ++beside;
        }
    EXPECT_GT(blue, 100) << "the model shows";
    // Without this a yellow background could pass for fur.
    EXPECT_EQ(yellowBefore, 0);
    EXPECT_GT(beside, 50) << "the cards show the fur's colour beside the model";
    scene.Reset();
}

}  // namespace
