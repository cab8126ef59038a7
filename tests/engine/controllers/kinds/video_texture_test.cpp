// The video texture controller: its binding rules against a recording
// driver, and a frame on the real driver (Xvfb in CI) whose uploaded
// picture shows on a quad while a disabled controller uploads nothing.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/VideoTextureController.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Makes textures as handles of its own, counting what is made and deleted.
class TextureMakingDriver : public voktest::RecordingDriver {
public:
    // The base call comes first, so a refused creation is still recorded while made stays put.
    // made is raised before it picks the slot: the first texture is &handles[1], the fourth
    // &handles[0], and the fifth repeats the first. The addresses are mere distinct non-null
    // values and hold no picture.
    void* CreateTexture(unsigned int width, unsigned int height, unsigned int format) override {
        voktest::RecordingDriver::CreateTexture(width, height, format);
        if (failCreation) return nullptr;
        ++made;
        return &handles[made % 4];
    }
    // The comma keeps both steps under the if: a null handle is recorded but not counted, and the
    // caller's pointer is cleared, so deleting through the same variable again leaves deleted as
    // it was.
    void DeleteTexture(void** texture) override {
        voktest::RecordingDriver::DeleteTexture(texture);
        if (texture && *texture) ++deleted, *texture = nullptr;
    }
    bool failCreation = false;
    int made = 0, deleted = 0;
    int handles[4] = {};
};

// The material has to be there before the tests write to its texture slot 0, so the count is set
// here and not in each test.
Entity* TexturedEntity(SceneManager& scene, const char* name) {
    Entity* e = scene.CreateEntity(name, 0, E_OBJ_SET(7), 0);
    e->SetMaterialCount(1);
    return e;
}

TEST(VideoTexture, BindsOnlyWithEveryIngredientAndGivesTheMaterialBack) {
    SceneManager scene(nullptr);
    TextureMakingDriver driver;
    // One 32-bit word a pixel, 8 x 4, the same size that Initialization is given. It is declared
    // before the controllers, so it outlives them.
    std::vector<uint32_t> bitmap(8 * 4, 0xFF00FF00u);
    // Stands for a texture the material had before the binding. Its address is compared and its
    // value is not used.
    int oldHandle = 0;

    CVideoTextureController none(nullptr);
    EXPECT_FALSE(none.Initialization(bitmap.data(), 8, 4)) << "no driver";
    CVideoTextureController c(&driver);
    EXPECT_EQ(c.GetType(), unsigned(CONTROLLER_VIDEO_TEXTURE));
    // The name does not lead back to the type: looking it up gives 0, not
    // CONTROLLER_VIDEO_TEXTURE.
    EXPECT_EQ(GetControllerTypeByName(c.GetName()), 0u);
    // Each row spoils one ingredient: no bitmap, width 0, height 0. The first names the tuple type
    // and the braces after it take that type over.
    for (auto [bits, w, h] : {std::tuple{(void*)nullptr, 8, 4}, {(void*)bitmap.data(), 0, 4}, {(void*)bitmap.data(), 8, 0}})
        EXPECT_FALSE(c.Initialization(bits, w, h));
    Entity* e = TexturedEntity(scene, "screen");
    e->GetMaterialAt(0)->textureHandles[0] = &oldHandle;
    c.SetControlObject(e, nullptr);  // before Initialization: nothing
    EXPECT_EQ(c.GetTexture(), nullptr);
    EXPECT_EQ(e->GetMaterialAt(0)->textureHandles[0], &oldHandle);
    c.PreUpdate(0.1f);
    EXPECT_EQ(driver.CountOf("UpdateTexture"), 0);
    // Without a texture there is nothing to mark dirty, so the call is refused.
    EXPECT_FALSE(c.SetDirtyRegion(0, 0, 1, 1));

    ASSERT_TRUE(c.Initialization(bitmap.data(), 8, 4));
    c.SetControlObject(e, "ignored");
    ASSERT_NE(c.GetTexture(), nullptr);
    // Binding replaces the handle in slot 0 of the first material. The controller has to remember
    // &oldHandle at this point, because Release puts it back below.
    EXPECT_EQ(e->GetMaterialAt(0)->textureHandles[0], c.GetTexture());
    c.PreUpdate(0.1f);
    EXPECT_EQ(driver.CountOf("UpdateTexture"), 1);
    c.Enable(false);
    c.PreUpdate(0.1f);
    // The count is the total since the driver was made, so staying at 1 shows that the disabled
    // update added none.
    EXPECT_EQ(driver.CountOf("UpdateTexture"), 1) << "disabled: no upload";
    EXPECT_EQ(e->GetMaterialAt(0)->textureHandles[0], c.GetTexture()) << "the texture stays";
    const long rect[4] = {1, 2, 3, 4};
    EXPECT_TRUE(c.SetDirtyRegion(rect));
    // The rectangle can be read back as it was given: index 2 of {1, 2, 3, 4} is 3.
    EXPECT_EQ(c.GetDirtyRect()[2], 3);
    EXPECT_EQ(driver.CountOf("AddDirtyRectToTexture"), 1);

    // Release undoes the binding: the old handle returns to the material and the made texture is
    // deleted. The second call finds nothing bound, returns false and leaves the deletion count at
    // 1.
    EXPECT_TRUE(c.Release());
    EXPECT_EQ(e->GetMaterialAt(0)->textureHandles[0], &oldHandle);
    EXPECT_EQ(driver.deleted, 1);
    EXPECT_FALSE(c.Release()) << "the second time";
    EXPECT_EQ(driver.deleted, 1);

    // A material without a texture gets its nothing back, and the texture
    // made for it is deleted.
    Entity* bare = TexturedEntity(scene, "bare");
    CVideoTextureController d(&driver);
    ASSERT_TRUE(d.Initialization(bitmap.data(), 8, 4));
    d.SetControlObject(bare, nullptr);
    ASSERT_NE(d.GetTexture(), nullptr);
    EXPECT_TRUE(d.Release());
    EXPECT_EQ(bare->GetMaterialAt(0)->textureHandles[0], nullptr);
    EXPECT_EQ(driver.deleted, 2);

    // A failed creation leaves the material as it was.
    driver.failCreation = true;
    CVideoTextureController f(&driver);
    // Initialization succeeds although the driver now refuses textures. The failure shows after
    // SetControlObject, as a null GetTexture and an untouched material.
    ASSERT_TRUE(f.Initialization(bitmap.data(), 8, 4));
    e->GetMaterialAt(0)->textureHandles[0] = &oldHandle;
    f.SetControlObject(e, nullptr);
    EXPECT_EQ(f.GetTexture(), nullptr);
    EXPECT_EQ(e->GetMaterialAt(0)->textureHandles[0], &oldHandle);
    // Nothing was bound, so there is nothing to give back and the answer is false.
    EXPECT_FALSE(f.Release());
    // oldHandle was declared after scene and so goes away before it. The slot is cleared so that
    // the scene's teardown meets no pointer to a dead local.
    e->GetMaterialAt(0)->textureHandles[0] = nullptr;
}

constexpr int kVideoWidth = 120;
constexpr int kVideoHeight = 90;

TEST(VideoTextureDisplay, AnUploadedFrameShowsOnTheQuadAndADisabledOneIsNotUploaded) {
    VOK_NEED_DISPLAY();
    // Declared ahead of the resources and the scene, so that the window and its driver outlive
    // both when the test ends.
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("video test", kVideoWidth, kVideoHeight, error)) << error;
    // The high byte is alpha, then red, green and blue. This word is opaque red, which the
    // read-back gives as a large byte 0; the later 0xFF0000FF is blue and shows up in byte 2.
    std::vector<uint32_t> bitmap(16 * 16, 0xFFFF0000u);
    std::vector<uint8_t> red, still, blue;
    voktest::StockResourceManager resources;
    resources.SetMultiMediaDriver(w.driver);
    SceneManager scene(nullptr);
    scene.SetDriver(w.driver);
    scene.SetResourceManager(&resources);
    scene.ToggleRendering(true);
    Viewport* viewport = scene.CreateViewport(0, 0, 0, kVideoWidth, kVideoHeight, 0);
    Camera* camera = scene.CreateCamera(0, "eye");
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetAspect(float(kVideoWidth) / float(kVideoHeight));
    // The eye stands 10 units in front of the quad's plane at z = 0 and looks at its middle.
    camera->SetPosition(Vector3(0, 0, 10));
    camera->LookAt(Vector3(0, 0, 0));
    // A screen-filling quad of two triangles with its own geometry.
    Entity* panel = TexturedEntity(scene, "panel");
    Material* m = panel->GetMaterialAt(0);
    m->lighting = 1;
    m->cullMode = 1;
    m->fog = 1;
    GeometryRecord& g = panel->GetOwnGeometry();
    // A row is x, y, z, u, v. The v coordinate is 1 at the lower edge and 0 at the upper one.
    const float quad[6][5] = {{-8, -8, 0, 0, 1}, {8, -8, 0, 1, 1}, {8, 8, 0, 1, 0},
                              {-8, -8, 0, 0, 1}, {8, 8, 0, 1, 0},  {-8, 8, 0, 0, 0}};
    g.vertexCount = 6;
    // Six vertices take 6 * 3 = 18 position floats and 6 * 2 = 12 texture coordinates.
    g.positions = new float[18];
    g.texCoords[0] = new float[12];
    g.texCoordSetCount = 1;
    g.texCoordSizes[0] = 2;
    for (int v = 0; v < 6; ++v) {
        for (int k = 0; k < 3; ++k) g.positions[v * 3 + k] = quad[v][k];
        g.texCoords[0][v * 2] = quad[v][3];
        g.texCoords[0][v * 2 + 1] = quad[v][4];
    }
    // The vertices were written straight into the record, so the bounds are given by hand. The box
    // is two units deep although the quad is flat.
    AxisAlignedBox box(-8, -8, -1, 8, 8, 1);
    panel->SetOrigBox(box);
    panel->SetBox(box);
    panel->RegisterUpdate();

    // Made on the heap, unlike the controllers of the first test, because it is handed to the
    // panel through SetController. The test does not delete it.
    auto* video = new CVideoTextureController(w.driver);
    ASSERT_TRUE(video->Initialization(bitmap.data(), 16, 16));
    video->SetControlObject(panel, nullptr);
    ASSERT_TRUE(panel->SetController(video));
    ASSERT_NE(video->GetTexture(), nullptr);
    // An ASSERT inside the lambda leaves the lambda and not the test. Should BeginScene fail, px
    // stays empty and the size check further down stops the test for the first frame.
    auto frame = [&](std::vector<uint8_t>& px) {
        w.driver->ClearColor(0, 0, 0, 1);
        ASSERT_TRUE(w.driver->BeginScene());
        scene.RenderPerspectiveScene(camera, viewport, false, 0.0f);
        // The pixels are read before EndScene, while the frame just drawn is in the back buffer.
        EXPECT_TRUE(vokplat::ReadBackBuffer(kVideoWidth, kVideoHeight, px));
        EXPECT_TRUE(w.driver->EndScene());
    };
    frame(red);
    video->Enable(false);
    // The bitmap is changed in place with no second Initialization: the controller reads the same
    // memory at its next upload. The vector must therefore not be resized while the controller
    // uses it.
    std::fill(bitmap.begin(), bitmap.end(), 0xFF0000FFu);
    frame(still);
    video->Enable(true);
    frame(blue);
    EXPECT_TRUE(video->Release());
    EXPECT_FALSE(video->Release());
    scene.Reset();

    // Four bytes a pixel, row after row: pixel (60, 45) starts at (45 * 120 + 60) * 4 = 21840.
    auto at = [](const std::vector<uint8_t>& px, int x, int y) { return &px[(size_t(y) * kVideoWidth + x) * 4]; };
    ASSERT_EQ(red.size(), size_t(kVideoWidth) * kVideoHeight * 4);
    // The points are (60, 45), (30, 30) and (90, 60). The last two lie on opposite sides of the
    // quad's diagonal, so both triangles are looked at.
    for (auto [x, y] : {std::pair{kVideoWidth / 2, kVideoHeight / 2}, {kVideoWidth / 4, kVideoHeight / 3}, {kVideoWidth * 3 / 4, kVideoHeight * 2 / 3}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        const uint8_t* r = at(red, x, y);
        EXPECT_TRUE(r[0] > 200 && r[1] < 40 && r[2] < 40) << int(r[0]) << " " << int(r[1]) << " " << int(r[2]);
        const uint8_t* s = at(still, x, y);
        // The bitmap was already blue when this frame was drawn, so red here proves that the
        // upload was skipped while the texture stayed on the quad.
        EXPECT_TRUE(s[0] > 200 && s[2] < 40) << "disabled: the red frame stays";
        const uint8_t* b = at(blue, x, y);
        EXPECT_TRUE(b[2] > 200 && b[0] < 40) << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
    }
}

}  // namespace
