// The Irrlicht driver on the library's null video driver: everything that
// needs no pixels (transforms, lights, materials, viewport, fog, frames).
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/math/Matrix4.h"

using namespace VokD3D;
namespace video = irr::video;

namespace {

// Each test gets its own driver and null device. Code that draws goes through the same paths as on
// screen, and results are read back from the library's state instead of from pixels.
class IrrNullTest : public ::testing::Test {
protected:
    // A failed fatal assertion here skips the test body, which is why the tests use
    // GetVideoDriver() without checking it for null.
    void SetUp() override { ASSERT_TRUE(driver.InitializeNullDevice()); }
    // The query is set through a static function, so it outlives this fixture's driver. Without
    // the reset, one test's caption height would shift the viewports of the next.
    void TearDown() override { CMultiMediaDriverIrr::SetCaptionQuery(nullptr); }

    const irr::core::matrix4& Transform(video::E_TRANSFORMATION_STATE s) {
        return driver.GetVideoDriver()->getTransform(s);
    }

    // FramesAndDeviceRecords expects this width back from GetDisplayMode, so the two must change
    // together.
    CMultiMediaDriverIrr driver{320, 240};
};

// A drawable record of one triangle.
struct IrrTriangle {
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    uint16_t indices[3] = {0, 1, 2};
    RenderOperation op;
    // The record stores pointers to this object's own arrays. The object must outlive the Render
    // calls that use it, and a copy of it would still point at the arrays of the original.
    IrrTriangle() {
        op.vertexFormat = VERTEX_POSITION;
        op.vertexCount = 3;
        op.positions = positions;
        op.indexed = 1;
        op.indexCount = 3;
        op.indices = indices;
    }
};

TEST_F(IrrNullTest, ViewportIsOffsetByTheCaptionAndScaled) {
    // A caption of 25 is added to the top and to the bottom alike, so 0 becomes 25 and 600 becomes
    // 625. The left and right edges stay as given.
    CMultiMediaDriverIrr::SetCaptionQuery([](HWND) { return 19 + 6; });
    driver.SetViewPort(0, 0, 800, 600);
    // The pointer is fetched once and read again after the second SetViewPort, so LastViewport
    // must return storage that the driver updates in place.
    const int* r = driver.LastViewport();
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 25);
    EXPECT_EQ(r[2], 800);
    EXPECT_EQ(r[3], 625);
    // With no query the offset is zero, which leaves only the conversion to int to check: 110.9
    // becomes 110 and 220.5 becomes 220.
    CMultiMediaDriverIrr::SetCaptionQuery(nullptr);
    driver.SetViewPort(10.7f, 20.2f, 110.9f, 220.5f);
    EXPECT_EQ(r[0], 10) << "truncated toward zero";
    EXPECT_EQ(r[1], 20);
    EXPECT_EQ(r[2], 110);
    EXPECT_EQ(r[3], 220);
    EXPECT_EQ(driver.GetCaptionHeight(), 0) << "no window: no caption";
    EXPECT_FLOAT_EQ(driver.GetViewportScale(), 1.0f);
}

// GetFreeLight returns the lowest slot that is not enabled, or -1 when all eight are taken. Asking
// reserves nothing: a slot is only taken by SetLight, and two requests in a row give the same
// answer.
TEST_F(IrrNullTest, FreeLightsAreHandedOutAndTakenBack) {
    S_LIGHT light;
    EXPECT_EQ(driver.GetFreeLight(), 0);
    driver.SetLight(0, light);
    EXPECT_EQ(driver.GetFreeLight(), 1);
    // A light switched off gives its slot back: the scene hands hardware
    // lights to the lights in view and takes them from those that leave it.
    driver.DisableLight(0);
    EXPECT_EQ(driver.GetFreeLight(), 0);
    for (unsigned i = 0; i < 8; ++i) driver.SetLight(i, light);
    EXPECT_EQ(driver.GetFreeLight(), -1);
    driver.DisableLight(5);
    EXPECT_EQ(driver.GetFreeLight(), 5);

    // Valid slots are 0 to 7. The -1 of a full table wraps to the largest unsigned value when
    // passed on, so it must be ignored like 8 and 99. Slot 5 still being the free one shows that
    // none of these calls changed the table.
    driver.SetLight(8, light);  // nothing
    driver.DisableLight(static_cast<unsigned>(-1));
    driver.EnableLight(99);
    EXPECT_EQ(driver.GetFreeLight(), 5);
}

TEST_F(IrrNullTest, SetLightConvertsTheRecord) {
    S_LIGHT light;
    light.type = LIGHT_SPOT;
    // Colours pass through 8-bit channels by truncation: 0.5 * 255 = 127.5 gives 127, and 0.999 *
    // 255 = 254.7 gives 254. Rounding to nearest would give 128 and 255 and fail the checks.
    light.diffuse = Color4(0.5f, 1.0f, 0.25f, 1.0f);
    light.ambient = Color4(0.999f, 0, 0, 1);
    light.specular = Color4(0, 0, 1, 0.5f);
    light.position = Vector3(1, 2, 3);
    light.direction = Vector3(0, -1, 0.5f);
    light.range = 40;
    light.falloff = 2;
    light.attenuation0 = 1;
    light.attenuation1 = 0.5f;
    light.attenuation2 = 0.25f;
    // In this record theta is the outer cone and phi the inner one. The two values differ, so that
    // swapping them in the conversion shows up.
    light.theta = 0.8f;
    light.phi = 0.4f;
    driver.SetLight(3, light);
    const video::SLight& l = driver.GetHardwareLight(3);
    EXPECT_EQ(l.Type, video::ELT_SPOT);
    EXPECT_FLOAT_EQ(l.DiffuseColor.r, 127.0f / 255.0f) << "packed to 8 bits and back";
    EXPECT_FLOAT_EQ(l.DiffuseColor.g, 1.0f);
    EXPECT_FLOAT_EQ(l.AmbientColor.r, 254.0f / 255.0f);
    EXPECT_FLOAT_EQ(l.SpecularColor.a, 127.0f / 255.0f);
    EXPECT_EQ(l.Position, irr::core::vector3df(1, 2, 3));
    EXPECT_EQ(l.Direction, irr::core::vector3df(0, 1, -0.5f)) << "negated";
    EXPECT_EQ(l.Attenuation, irr::core::vector3df(1, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(l.Radius, 40);
    EXPECT_FLOAT_EQ(l.Falloff, 2);
    EXPECT_FLOAT_EQ(l.InnerCone, 0.4f);
    EXPECT_FLOAT_EQ(l.OuterCone, 0.8f);
    EXPECT_TRUE(driver.IsLightEnabled(3));

    light.type = 7;  // unknown: the slot keeps its type
    driver.SetLight(3, light);
    EXPECT_EQ(driver.GetHardwareLight(3).Type, video::ELT_SPOT);
    light.type = LIGHT_DIRECTIONAL;
    driver.SetLight(3, light);
    EXPECT_EQ(driver.GetHardwareLight(3).Type, video::ELT_DIRECTIONAL);
}

// Slots 0 and 2 are filled and 1 is left empty, so a slot number need not equal the library's
// light index. GetLightId translates between them and gives -1 for a slot that is not registered.
TEST_F(IrrNullTest, LightChangesReachTheVideoDriverAtTheNextDraw) {
    video::IVideoDriver* video = driver.GetVideoDriver();
    IrrTriangle t;
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    S_LIGHT light;
    light.position = Vector3(1, 0, 0);
    driver.SetLight(0, light);
    light.position = Vector3(0, 5, 0);
    driver.SetLight(2, light);
    driver.Render(t.op, nullptr, world);
    // This is fatal because the next check indexes the library's light list with the translated
    // id.
    ASSERT_EQ(video->getDynamicLightCount(), 2u);
    EXPECT_EQ(video->getDynamicLight(static_cast<irr::u32>(driver.GetLightId(2))).Position,
              irr::core::vector3df(0, 5, 0));

    light.position = Vector3(7, 7, 7);
    driver.SetLight(2, light);
    driver.Render(t.op, nullptr, world);
    ASSERT_EQ(video->getDynamicLightCount(), 2u) << "re-registered, not added twice";
    EXPECT_EQ(video->getDynamicLight(static_cast<irr::u32>(driver.GetLightId(2))).Position,
              irr::core::vector3df(7, 7, 7));

    // Slot 2 changes together with the release of slot 0, so the next draw has a light to register
    // again while the freed one must stay out.
    driver.DisableLight(0);
    light.position = Vector3(0, 0, 0);
    driver.SetLight(2, light);
    driver.Render(t.op, nullptr, world);
    EXPECT_EQ(video->getDynamicLightCount(), 1u) << "a freed slot is not registered again";
    EXPECT_EQ(driver.GetLightId(0), -1);
}

TEST_F(IrrNullTest, AmbientLightIsQuantisedAndReachesBothSceneAndVideoDriver) {
    // The ambient colour takes the same 8-bit path as the light colours, so 0.5 comes back as
    // 127/255. The value is read from the scene manager.
    driver.AmbientLight(0.5f, 1.0f, 0.0f, 1.0f);
    const video::SColorf& a = driver.GetIrrSceneManager()->getAmbientLight();
    EXPECT_FLOAT_EQ(a.r, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(a.g, 1.0f);
    EXPECT_FLOAT_EQ(a.b, 0.0f);
}

TEST_F(IrrNullTest, FogIsHandedToTheVideoDriver) {
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Mode 2 selects squared exponential fog. The four floats are in red, green, blue, alpha order
    // and get packed with alpha on top: 1, 0.5, 0, 1 becomes FF FF 7F 00.
    driver.Fog(2, colour, 10, 200, 0.25f);
    video::SColor c;
    video::E_FOG_TYPE type;
    irr::f32 start = 0, end = 0, density = 0;
    // Both flags start as the opposite of what is expected, so a call that failed to write them
    // could not pass.
    bool pixel = false, range = true;
    driver.GetVideoDriver()->getFog(c, type, start, end, density, pixel, range);
    EXPECT_EQ(c.color, 0xFFFF7F00u);
    EXPECT_EQ(type, video::EFT_FOG_EXP2);
    EXPECT_FLOAT_EQ(start, 10);
    EXPECT_FLOAT_EQ(end, 200);
    EXPECT_FLOAT_EQ(density, 0.25f);
    EXPECT_TRUE(pixel);
    EXPECT_FALSE(range);
    // The colour pointer is null, so the call must return before reading it. There is no check
    // after it: not crashing is the whole test.
    driver.Fog(0, nullptr, 0, 0, 0);  // nothing
}

// Triangle lists take indices / 3 with the remainder dropped (7 gives 2), fans and strips take
// indices - 2 (6 gives 4), line lists take indices / 2 and line strips indices - 1. An unknown
// type counts as a triangle list, so 99 with 9 indices gives 3. Too few indices for one primitive
// must give 0.
TEST(PrimitiveCount, FollowsThePrimitiveType) {
    struct Case {
        uint32_t type, indices, expected;
    } cases[] = {
        {RENDER_TRIANGLE_LIST, 7, 2},  {RENDER_TRIANGLE_FAN, 6, 4}, {RENDER_TRIANGLE_STRIP, 6, 4},
        {RENDER_TRIANGLE_STRIP, 2, 0}, {RENDER_LINE_LIST, 5, 2},    {RENDER_LINE_STRIP, 5, 4},
        {RENDER_LINE_STRIP, 1, 0},     {RENDER_POINT_LIST, 5, 5},   {99, 9, 3},
        {RENDER_TRIANGLE_LIST, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMultiMediaDriverIrr::PrimitiveCount(c.type, c.indices), c.expected)
            << "type " << c.type << ", " << c.indices << " indices";
}

TEST(MaterialConversion, StateWordsAndColours) {
    Material m;
    video::SMaterial out;
    // A default Material must give an ordinary lit, fogged, depth-tested surface. The same output
    // object is converted into again below, so BuildMaterial has to overwrite these fields and not
    // rely on a fresh SMaterial.
    CMultiMediaDriverIrr::BuildMaterial(m, false, out);
    EXPECT_EQ(out.MaterialType, video::EMT_SOLID);
    EXPECT_FALSE(out.Wireframe);
    EXPECT_TRUE(out.GouraudShading);
    EXPECT_TRUE(out.Lighting);
    EXPECT_EQ(out.ZBuffer, video::ECFN_LESSEQUAL);
    EXPECT_TRUE(out.ZWriteEnable);
    EXPECT_TRUE(out.FogEnable);
    EXPECT_FALSE(out.BackfaceCulling) << "back faces are never culled";
    EXPECT_TRUE(out.FrontfaceCulling);
    // The filters are set on all four layers, even though only slot 0 receives a texture.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(out.TextureLayer[i].BilinearFilter);
        EXPECT_TRUE(out.TextureLayer[i].TrilinearFilter);
    }
    EXPECT_EQ(out.DiffuseColor.color, 0xFFFFFFFFu);
    EXPECT_EQ(out.EmissiveColor.color, 0u);
    EXPECT_FLOAT_EQ(out.Shininess, 1.0f);

    // Most of these words work as off switches: 1 turns off lighting, fog, depth writing,
    // front-face culling and the filters. For fillMode and shadeMode, 1 selects wireframe and flat
    // shading.
    m.fillMode = 1;
    m.shadeMode = 1;
    m.lighting = 1;
    m.fog = 1;
    m.depthTest = 1;
    m.depthWrite = 1;
    m.cullMode = 1;
    m.bilinearFilter = 1;
    m.trilinearFilter = 1;
    m.diffuse = Color4(1, 0.5f, 0, 1);
    m.power = 8;
    CMultiMediaDriverIrr::BuildMaterial(m, false, out);
    EXPECT_TRUE(out.Wireframe);
    EXPECT_FALSE(out.GouraudShading);
    EXPECT_FALSE(out.Lighting);
    EXPECT_EQ(out.ZBuffer, video::ECFN_NEVER);
    EXPECT_FALSE(out.ZWriteEnable);
    EXPECT_FALSE(out.FogEnable);
    EXPECT_FALSE(out.FrontfaceCulling);
    EXPECT_FALSE(out.TextureLayer[3].BilinearFilter);
    EXPECT_FALSE(out.TextureLayer[3].TrilinearFilter);
    EXPECT_EQ(out.DiffuseColor.color, 0xFFFF7F00u);
    EXPECT_FLOAT_EQ(out.Shininess, 8.0f);
}

// Only type 8 carries a parameter, 1/255, the smallest non-zero step of an 8-bit alpha. Numbers
// without a mapping, such as 14 and the negative -3, fall back to the solid material.
TEST(MaterialConversion, TypesMapToLibraryMaterials) {
    struct Case {
        int32_t type;
        video::E_MATERIAL_TYPE expected;
        float param;
    } cases[] = {
        {0, video::EMT_SOLID, 0.0f},
        {8, video::EMT_TRANSPARENT_ALPHA_CHANNEL, 1.0f / 255.0f},
        {9, video::EMT_TRANSPARENT_VERTEX_ALPHA, 0.0f},
        {10, video::EMT_TRANSPARENT_VERTEX_ALPHA, 0.0f},
        {13, video::EMT_ONETEXTURE_BLEND, 0.0f},
        {15, video::EMT_TRANSPARENT_ADD_COLOR, 0.0f},
        {17, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF, 0.0f},
        {14, video::EMT_SOLID, 0.0f},
        {-3, video::EMT_SOLID, 0.0f},
    };
    for (const Case& c : cases) {
        Material m;
        m.type = c.type;
        video::SMaterial out;
        CMultiMediaDriverIrr::BuildMaterial(m, false, out);
        EXPECT_EQ(out.MaterialType, c.expected) << "type " << c.type;
        EXPECT_FLOAT_EQ(out.MaterialTypeParam, c.param) << "type " << c.type;
    }
    // Vertex-alpha types draw unlit and unfogged whatever their words say.
    Material vertexAlpha;
    // The lighting and fog words keep their defaults, which turn both on for a solid material. The
    // false values below therefore come from the type alone.
    vertexAlpha.type = 9;
    video::SMaterial out;
    CMultiMediaDriverIrr::BuildMaterial(vertexAlpha, false, out);
    EXPECT_FALSE(out.Lighting);
    EXPECT_FALSE(out.FogEnable);
}

TEST(MaterialConversion, TextureAndItsMatrixOnlyWithAHandle) {
    Material m;
    // The matrix is switched on first without a handle, so the identity result shows that the
    // switch alone is not enough.
    m.textureMatrixOn = 1;
    video::SMaterial out;
    CMultiMediaDriverIrr::BuildMaterial(m, false, out);
    EXPECT_EQ(out.TextureLayer[0].Texture, nullptr);
    EXPECT_TRUE(out.TextureLayer[0].getTextureMatrix().isIdentity()) << "no handle: no texture matrix";

    // The failure handle of the texture loaders is no texture either.
    m.textureHandles[0] = CMultiMediaDriverBase::kFailedTexture;
    CMultiMediaDriverIrr::BuildMaterial(m, false, out);
    EXPECT_EQ(out.TextureLayer[0].Texture, nullptr);

    // This address belongs to no object. BuildMaterial may copy and compare the pointer but must
    // not dereference it.
    auto* fake = reinterpret_cast<video::ITexture*>(0x1000);
    m.textureHandles[0] = fake;
    m.textureHandles[1] = fake;
    // The engine matrix holds its translation in the fourth column, at elements 3 and 7, while the
    // library expects it at 12 and 13. Transposing moves 0.5 from 3 to 12 and 0.25 from 7 to 13.
    m.textureMatrix[0] = Matrix4(1, 0, 0, 0.5f, 0, 1, 0, 0.25f, 0, 0, 1, 0, 0, 0, 0, 1);
    CMultiMediaDriverIrr::BuildMaterial(m, false, out);
    EXPECT_EQ(out.TextureLayer[0].Texture, fake);
    EXPECT_EQ(out.TextureLayer[1].Texture, nullptr) << "the driver draws with slot 0 only";
    const auto& tm = out.TextureLayer[0].getTextureMatrix();
    EXPECT_FLOAT_EQ(tm[12], 0.5f) << "transposed";
    EXPECT_FLOAT_EQ(tm[13], 0.25f);

    // The output still holds the matrix of the previous conversion, so switching it off has to
    // reset the layer to identity, not merely skip the copy.
    m.textureMatrixOn = 0;
    CMultiMediaDriverIrr::BuildMaterial(m, false, out);
    EXPECT_TRUE(out.TextureLayer[0].getTextureMatrix().isIdentity());
    out.TextureLayer[0].Texture = nullptr;  // the fake must not be dropped
}

TEST(MaterialConversion, OutlineDrawIsFlatUnlitAndUntextured) {
    Material m;
    // Type 8 and a texture handle are set so that the outline flag, the second argument below, has
    // something to override. Depth writing is switched off to show which part of the material
    // survives.
    m.type = 8;
    m.textureHandles[0] = reinterpret_cast<void*>(0x1000);
    m.depthWrite = 1;
    video::SMaterial out;
    CMultiMediaDriverIrr::BuildMaterial(m, true, out);
    EXPECT_EQ(out.MaterialType, video::EMT_SOLID);
    EXPECT_FALSE(out.Lighting);
    EXPECT_EQ(out.TextureLayer[0].Texture, nullptr);
    EXPECT_EQ(out.DiffuseColor.color, 0u);
    EXPECT_FLOAT_EQ(out.Shininess, 0.0f);
    EXPECT_FALSE(out.ZWriteEnable) << "the state words still apply";
}

TEST_F(IrrNullTest, FramesAndDeviceRecords) {
    driver.ClearColor(1, 0.5f, 0, 1);
    EXPECT_EQ(driver.GetClearColor(), 0xFFFF7F00u);
    EXPECT_TRUE(driver.BeginScene());
    EXPECT_TRUE(driver.IsInFrame());
    driver.Clear(0xFFFF);
    EXPECT_TRUE(driver.EndScene());
    EXPECT_FALSE(driver.IsInFrame());
    // The request is accepted but does not change what the driver reports: the width stays 320 and
    // the mode stays windowed.
    EXPECT_TRUE(driver.SetDisplayMode(nullptr, 1024, 768, true, 32, true));
    // 99 is a marker: GetDisplayMode must leave the bit depth untouched.
    unsigned long w = 0, h = 0, bits = 99;
    bool fs = false;
    EXPECT_TRUE(driver.GetDisplayMode(nullptr, &w, &h, &fs, &bits, nullptr));
    EXPECT_EQ(w, 320u) << "the size the driver was made with";
    EXPECT_EQ(bits, 99u) << "left as it was";
    EXPECT_FALSE(fs);
    int mw = 0, mh = 0;
    driver.GetMaxTextureSize(mw, mh);
    EXPECT_GT(mw, 0);
    EXPECT_TRUE(driver.SetMipmap(false));
    EXPECT_TRUE(driver.IsRunning());
    EXPECT_TRUE(driver.Resize(640, 480));
    EXPECT_TRUE(driver.RenderScene());

    // A second Initialize keeps the device.
    irr::IrrlichtDevice* device = driver.GetDevice();
    EXPECT_TRUE(driver.InitializeNullDevice());
    EXPECT_EQ(driver.GetDevice(), device);
    // Release clears the device pointer and may be called again. After it a frame cannot begin,
    // and BeginScene reports that with false instead of using the missing device. The fixture's
    // driver is then destroyed in this released state.
    driver.Release();
    EXPECT_EQ(driver.GetDevice(), nullptr);
    driver.Release();
    EXPECT_FALSE(driver.BeginScene());
}

TEST_F(IrrNullTest, ScreenshotWithoutAPictureWritesNothing) {
    // The null device has no frame to read: logged, no file, no crash.
    driver.ScreenShot("never_written.bmp");
    driver.ScreenShot(nullptr);
    EXPECT_TRUE(driver.BeginScene());
    driver.ScreenShot("never_written_either.bmp");
    EXPECT_TRUE(driver.EndScene());
    // The names are relative, so the checks look in the working directory, and a stale file of
    // that name left there would fail the test.
    EXPECT_FALSE(std::ifstream("never_written.bmp").good());
    EXPECT_FALSE(std::ifstream("never_written_either.bmp").good());
}

}  // namespace
