// Particles through the scene's own frame pass and the Irrlicht driver into a
// real window (Xvfb in CI): the pass steps the particle entity, and its
// camera-facing quads show the particle's colour blended over what lies
// behind, at the pixel the particle's position projects to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/engine/scene/PanelCamera.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kParticleWidth = 160;
constexpr int kParticleHeight = 120;

// One large red particle at half alpha that neither moves nor changes.
ParticleDefinition HalfRed(int lighting) {
    ParticleDefinition d;
    d.particleCount = 1;
    d.flags = PARTICLE_COLOUR;
    d.lifetime = 100.0f;
    d.rate = 50.0f;
    d.billboardWidth = d.billboardHeight = 1.5f;
    for (ParticleParamBlock* b : {&d.startBlock, &d.endBlock}) {
        b->colour[0] = 1.0f;
        b->colour[1] = 0.0f;
        b->colour[2] = 0.0f;
        b->colour[3] = 0.5f;
    }
    d.startBlock.duration = 1.0f;
    d.lighting = lighting;
    d.fogCode = 1;   // fog ignored, depth writes off
    d.fillCode = 2;  // solid
    return d;
}

struct Pixel {
    int r, g, b;
};

}  // namespace

// Lighting code 1 keeps the particle material; 0 makes it alpha-channel
// transparent. Either way the quad is the particle's colour over the
// background (blue), not white and not opaque.
TEST(ParticleDisplay, QuadsShowTheParticleColourBlendedOverTheBackground) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("particle test", kParticleWidth, kParticleHeight, error)) << error;
    IMultiMediaDriver* driver = w.driver;
    driver->ClearColor(0, 0, 1, 1);
    FlatTerrainFactory flat(64, 8.0f);

    for (int lighting : {1, 0}) {
        SCOPED_TRACE(lighting);
        std::vector<uint8_t> px;
        int sx = -1, sy = -1, drawnAfter = 0;
        {
            SceneManager scene(nullptr);
            scene.Seams().SetTerrainFactory(&flat);
            scene.SetDriver(driver);
            scene.ToggleRendering(true);
            Viewport* viewport = nullptr;
            Camera* camera = voktest::EyeOverFlatGround(scene, kParticleWidth, kParticleHeight, viewport);
            ASSERT_NE(camera, nullptr);
            ParticleEntity* p = scene.CreateParticleEntity("fx", 0, 3, 0);
            ASSERT_NE(p, nullptr);
            p->CreateFromDefinition(HalfRed(lighting), nullptr, "fx");
            const Vector3 at(-2.0f, 1.5f, 0.0f);
            p->Translate(at);
            p->Reset();
            // The first pass spawns and writes the quad; the next finds it.
            for (int frame = 0; frame < 3; ++frame) {
                ASSERT_TRUE(driver->BeginScene());
                scene.RenderPerspectiveScene(camera, viewport, false, 0.05f);
                if (frame == 2) EXPECT_TRUE(vokplat::ReadBackBuffer(kParticleWidth, kParticleHeight, px));
                EXPECT_TRUE(driver->EndScene());
            }
            drawnAfter = p->GetTriangles();
            EXPECT_TRUE(scene.WorldToScreen(at.x, at.y, at.z, sx, sy));
            scene.Reset();
        }
        EXPECT_EQ(drawnAfter, 2) << "one live particle, one quad";
        ASSERT_EQ(px.size(), size_t(kParticleWidth) * kParticleHeight * 4);
        ASSERT_GT(sx, 2);
        ASSERT_LT(sx, kParticleWidth - 2);
        ASSERT_GT(sy, 2);
        ASSERT_LT(sy, kParticleHeight - 2);
        EXPECT_LT(sx, kParticleWidth / 2) << "left of the centre";
        EXPECT_LT(sy, kParticleHeight / 2) << "above the centre";
        auto at = [&](int x, int y) {
            const uint8_t* q = &px[(static_cast<size_t>(y) * kParticleWidth + x) * 4];
            return Pixel{q[0], q[1], q[2]};
        };
        const Pixel c = at(sx, sy);
        // Half red over blue: about (128, 0, 127).
        EXPECT_NEAR(c.r, 128, 24) << c.r << "," << c.g << "," << c.b;
        EXPECT_LT(c.g, 24) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(c.b, 127, 24) << c.r << "," << c.g << "," << c.b;
        // Away from the quad the background stays.
        const Pixel far = at(kParticleWidth - 1 - sx, sy);
        EXPECT_TRUE(far.r < 24 && far.g < 24 && far.b > 230) << far.r << "," << far.g << "," << far.b;
    }
}
