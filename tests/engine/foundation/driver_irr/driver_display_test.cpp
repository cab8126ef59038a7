// The Irrlicht driver drawing into a real game window (under Xvfb in CI):
// draw records, then read the pixels back.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/math/Matrix4.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// The window, the viewport and the pixel reading use the same size, so a pixel can be found by
// plain arithmetic on these two numbers.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Channels are widened to int, so adding or comparing them cannot wrap at 255.
struct Rgb {
    int r, g, b;
};

// A record with its own arrays.
struct Record {
    // These vectors own the memory that the record points into, so the struct must outlive the
    // draw.
    std::vector<float> positions, normals, uv;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;
    RenderOperation op;

    // Fills the record anew from the vectors and must be called after the last change to them,
    // since a growing vector moves its memory. It also makes copies usable: a copied struct still
    // holds pointers into the original until it is built itself.
    RenderOperation& Build(uint32_t type) {
        op = RenderOperation();
        op.primitiveType = type;
        // Three floats make a vertex: the 12 floats of a quad give 4.
        op.vertexCount = static_cast<uint32_t>(positions.size() / 3);
        op.positions = positions.data();
        op.vertexFormat = VERTEX_POSITION;
        // An optional array gets its pointer and its format flag together, or neither, so the
        // format never promises data that is not there.
        if (!normals.empty()) {
            op.normals = normals.data();
            op.vertexFormat |= VERTEX_NORMAL;
        }
        if (!uv.empty()) {
            op.texCoordSetCount = 1;
            op.texCoordSizes[0] = 2;
            op.texCoords[0] = uv.data();
            op.vertexFormat |= VERTEX_TEXCOORD;
        }
        if (!colours.empty()) {
            op.colours = colours.data();
            op.vertexFormat |= VERTEX_COLOUR;
        }
        // Without indices the record stays marked as not indexed, which sends it down another
        // drawing path in the driver.
        if (!indices.empty()) {
            op.indexed = 1;
            op.indexCount = static_cast<uint32_t>(indices.size());
            op.indices = indices.data();
        }
        return op;
    }
};

// A drawable record of one triangle.
struct Triangle {
    // The smallest record that passes the driver's checks, from which tests spoil one thing at a
    // time. The record points into the struct's own arrays, so a copy would still refer to the
    // original's.
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    uint16_t indices[3] = {0, 1, 2};
    RenderOperation op;
    Triangle() {
        op.vertexFormat = VERTEX_POSITION;
        op.vertexCount = 3;
        op.positions = positions;
        op.indexed = 1;
        op.indexCount = 3;
        op.indices = indices;
    }
};

// Opens a window and starts a driver on it for each test, with a black clear colour and a camera
// set. Tests then draw between BeginScene and EndScene, read the pixels back and compare chosen
// points.
class DriverDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        VOK_NEED_DISPLAY();
        vokplat::GameWindowOptions options;
        options.width = kWidth;
        options.height = kHeight;
        window = vokplat::CreateGameWindow("driver test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        driver = new CMultiMediaDriverIrr(kWidth, kHeight);
        ASSERT_TRUE(driver->Initialize(window));
        // Viewport, clear colour and camera are set after Initialize, as they need a running video
        // driver.
        driver->SetViewPort(0, 0, kWidth, kHeight);
        driver->ClearColor(0, 0, 0, 1);
        SetCamera();
    }
    void TearDown() override {
        // The driver goes before the window, because it draws into it.
        delete driver;
        vokplat::DestroyGameWindow(window);
    }

    // Camera at the origin looking down -z (the engine's right-handed view).
    void SetCamera() {
        Matrix4 projection;
        projection.SetPerspectiveFov(60.0f, static_cast<float>(kWidth) / kHeight, 0.5f, 100.0f);
        // Kind 1 is the projection and kind 2 the view. The identity view leaves the camera at the
        // origin, so world depths can be read straight from the z values of the tests.
        driver->SetMatrix(1, &projection.m[0][0]);
        driver->SetMatrix(2, &Matrix4::IDENTITY.m[0][0]);
    }

    // A plain unlit, uncoloured-by-light material.
    static Material Unlit() {
        // The value 1 switches lighting, fog and culling off here. The tests that need one of them
        // use 2 or leave the default.
        Material m;
        m.lighting = 1;
        m.fog = 1;
        m.cullMode = 1;
        return m;
    }

    // Tests call this before EndScene, while the finished drawing is still in the back buffer;
    // after the buffers are exchanged its content is no longer certain.
    std::vector<uint8_t> Frame() {
        std::vector<uint8_t> px;
        EXPECT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, px));
        return px;
    }
    static Rgb At(const std::vector<uint8_t>& px, int x, int y) {
        // Four bytes to a pixel, rows from the top down: point 10,10 starts at (10 * 160 + 10) * 4
        // = 6440. The fourth byte is left unread.
        const uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
        return Rgb{p[0], p[1], p[2]};
    }

    // A quad facing the camera at depth z, as two triangles.
    static Record FacingQuad(float half, float z, uint32_t colour) {
        Record r;
        // Corners run from lower left counter-clockwise as seen from the camera, and the two
        // triangles share the diagonal from corner 0 to corner 2.
        r.positions = {-half, -half, z, half, -half, z, half, half, z, -half, half, z};
        r.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        r.colours = {colour, colour, colour, colour};
        r.indices = {0, 1, 2, 0, 2, 3};
        return r;
    }

    // Hands out the library's matrix by reference, not a copy, so a comparison belongs right after
    // the call it checks.
    const irr::core::matrix4& Transform(irr::video::E_TRANSFORMATION_STATE s) {
        return driver->GetVideoDriver()->getTransform(s);
    }

    vokplat::GameWindow* window = nullptr;
    CMultiMediaDriverIrr* driver = nullptr;
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(DriverDisplayTest, ClearColourFillsTheFrame) {
    // Has to be set before BeginScene, which is where the frame is cleared.
    driver->ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(driver->BeginScene());
    auto px = Frame();
    EXPECT_TRUE(driver->EndScene());
    Rgb c = At(px, 10, 10);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 255);
}

TEST_F(DriverDisplayTest, LitTriangleListIsBrighterFacingTheLight) {
    // The library's materials take their diffuse colour from the vertex
    // colours, so the red comes from there.
    Record quad = FacingQuad(1.0f, -3.0f, 0xFFFF0000);
    // Lighting is left at its default here, unlike in the unlit material, and fog and culling are
    // off so that only the light can change the result.
    Material lit;
    lit.cullMode = 1;
    lit.fog = 1;
    lit.ambient = Color4(0, 0, 0, 1);
    // With no ambient light, a face turned away from the directional light has nothing left to
    // brighten it.
    driver->AmbientLight(0, 0, 0, 1);

    auto drawWithLight = [&](float dz) {
        S_LIGHT light;
        light.type = LIGHT_DIRECTIONAL;
        light.diffuse = Color4(1, 1, 1, 1);
        light.direction = Vector3(0, 0, dz);
        // Both calls use slot 0, so the second replaces a light that has already been drawn with.
        // A driver that passed a light on only once would still show the bright face.
        driver->SetLight(0, light);
        EXPECT_TRUE(driver->BeginScene());
        driver->Render(quad.Build(RENDER_TRIANGLE_LIST), &lit, identity);
        auto px = Frame();
        driver->EndScene();
        return At(px, kWidth / 2, kHeight / 2);
    };
    // The light's direction points back towards the light: (0, 0, 1) lights
    // a face whose normal is (0, 0, 1); the opposite direction leaves it dark.
    Rgb facing = drawWithLight(1.0f);
    EXPECT_GT(facing.r, 200);
    EXPECT_LT(facing.g, 40);
    Rgb away = drawWithLight(-1.0f);
    EXPECT_LT(away.r, 40) << "a changed light must reach the video driver";
}

TEST_F(DriverDisplayTest, AmbientLightReachesRecords) {
    Record quad = FacingQuad(1.0f, -3.0f, 0xFFFFFFFF);
    Material lit;
    lit.cullMode = 1;
    lit.fog = 1;
    lit.ambient = Color4(1, 1, 1, 1);
    // With no diffuse part the colour can come from the ambient light alone: white ambient
    // material times green light gives green.
    lit.diffuse = Color4(0, 0, 0, 1);
    driver->AmbientLight(0, 1, 0, 1);
    ASSERT_TRUE(driver->BeginScene());
    driver->Render(quad.Build(RENDER_TRIANGLE_LIST), &lit, identity);
    auto px = Frame();
    driver->EndScene();
    Rgb c = At(px, kWidth / 2, kHeight / 2);
    EXPECT_GT(c.g, 200);
    EXPECT_LT(c.r, 40);
}

TEST_F(DriverDisplayTest, StripDrawsEveryTriangle) {
    // Four indices make two triangles of a strip: the whole quad. Taking the
    // count as indices / 3 would draw only the first.
    Record strip;
    // The corners go lower left, lower right, upper left, upper right, as a strip needs: triangles
    // 0 1 2 and 1 2 3 together cover the quad.
    strip.positions = {-1, -1, -3, 1, -1, -3, -1, 1, -3, 1, 1, -3};
    strip.colours = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    strip.indices = {0, 1, 2, 3};
    Material m = Unlit();
    ASSERT_TRUE(driver->BeginScene());
    driver->Render(strip.Build(RENDER_TRIANGLE_STRIP), &m, identity);
    auto px = Frame();
    driver->EndScene();
    // Points inside the first and inside the second triangle.
    const int cx = kWidth / 2, cy = kHeight / 2;
    // Pixel rows grow downwards, so adding to y goes lower in the picture.
    EXPECT_EQ(At(px, cx - 15, cy + 10).g, 255);  // lower left: first triangle
    EXPECT_EQ(At(px, cx + 15, cy - 10).g, 255);  // upper right: second triangle
}

TEST_F(DriverDisplayTest, LineListDrawsBothLines) {
    Record lines;
    lines.positions = {-1, 0.5f, -3, 1, 0.5f, -3, -1, -0.5f, -3, 1, -0.5f, -3};
    lines.colours = {0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00};
    // Four indices are two separate lines, one above and one below the centre.
    lines.indices = {0, 1, 2, 3};
    Material m = Unlit();
    ASSERT_TRUE(driver->BeginScene());
    driver->Render(lines.Build(RENDER_LINE_LIST), &m, identity);
    auto px = Frame();
    driver->EndScene();
    // Looks through a band of rows, because the exact row a thin line falls on is up to the
    // rasteriser.
    auto rowHasYellow = [&](int yFrom, int yTo) {
        for (int y = yFrom; y <= yTo; ++y)
            if (At(px, kWidth / 2, y).r > 200 && At(px, kWidth / 2, y).g > 200) return true;
        return false;
    };
    EXPECT_TRUE(rowHasYellow(0, kHeight / 2 - 5)) << "upper line";
    EXPECT_TRUE(rowHasYellow(kHeight / 2 + 5, kHeight - 1)) << "lower line";
    // Were the indices drawn as one connected line, the piece from vertex 1 to vertex 2 would run
    // through the centre and be found here.
    EXPECT_FALSE(rowHasYellow(kHeight / 2 - 2, kHeight / 2 + 2));
}

TEST_F(DriverDisplayTest, FogBlendsTowardsFogColourWithDistance) {
    Record nearQuad = FacingQuad(0.3f, -2.0f, 0xFFFFFFFF);
    // Large enough to fill the whole view at depth 20, so it can be seen beside the small near
    // quad.
    Record farQuad = FacingQuad(30.0f, -20.0f, 0xFFFFFFFF);
    Material fogged = Unlit();
    // The value 2 turns fog on for this material; the driver's fog setting alone does not reach a
    // material with 1.
    fogged.fog = 2;
    const float fogColour[4] = {1, 0, 0, 1};
    // Fog runs from depth 1 to 20. The near quad at 2 is 1/19 of the way in and stays almost
    // white; the far one at 20 is at the end and takes the full fog colour.
    driver->Fog(1, fogColour, 1.0f, 20.0f, 0.0f);
    ASSERT_TRUE(driver->BeginScene());
    driver->Render(farQuad.Build(RENDER_TRIANGLE_LIST), &fogged, identity);
    driver->Render(nearQuad.Build(RENDER_TRIANGLE_LIST), &fogged, identity);
    auto px = Frame();
    driver->EndScene();
    Rgb nearPx = At(px, kWidth / 2, kHeight / 2);
    // A point near the left edge, which the near quad does not reach.
    Rgb farPx = At(px, 5, kHeight / 2);
    EXPECT_GT(nearPx.g, 150) << "near surface mostly its own white";
    EXPECT_GT(farPx.r, 200);
    EXPECT_LT(farPx.g, 40) << "far surface at the fog end is the fog colour";
}

TEST_F(DriverDisplayTest, OrthographicQuadWithoutIndicesIsDrawnAsOneQuad) {
    // The two-dimensional pass: positions in pixels, no index list.
    Record quad;
    // Corners go row by row: two on one edge, then two on the opposite one. Taken as a plain
    // triangle list, four vertices would give one triangle only.
    quad.positions = {40, 30, 0, 120, 30, 0, 40, 90, 0, 120, 90, 0};
    quad.uv = {0, 0, 1, 0, 0, 1, 1, 1};
    quad.colours = {0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF};
    Material m = Unlit();
    m.depthTest = 1;
    ASSERT_TRUE(driver->BeginScene());
    // Ortho clears the 3-D flag, and that flag decides how a record without indices is drawn: as
    // one quad here, as triangles in perspective.
    driver->Ortho(0, kWidth, kHeight, 0, 0, 1);
    EXPECT_EQ(driver->Is3D(), 0);
    driver->Render(quad.Build(RENDER_TRIANGLE_LIST), &m, identity);
    auto px = Frame();
    driver->EndScene();
    // The middle of the quad, from 40 to 120 across and 30 to 90 up. The quad lies evenly about
    // the centre of the window, so this test does not tell which way y runs.
    Rgb inside = At(px, 80, 60);
    EXPECT_EQ(inside.r, 255);
    EXPECT_EQ(inside.g, 0);
    EXPECT_EQ(inside.b, 255);
    Rgb outside = At(px, 10, 10);
    EXPECT_EQ(outside.r, 0);
}

TEST_F(DriverDisplayTest, OrthographicIndexedQuadsLandAtTheirPixelsFromTheBottomLeft) {
    // The two-dimensional pass's view and projection: x from the left edge,
    // y from the bottom edge, in pixels; drawn as an indexed record, as the
    // scene's panels are. One quad left of the centre and low, one right and
    // high, at the depths the pass accepts.
    struct Case {
        float left, bottom, right, top, z;
        uint32_t colour;
    };
    const Case cases[] = {{10, 10, 50, 40, 5, 0xFFFF0000}, {100, 70, 150, 110, 40, 0xFF00FF00}};
    Material m = Unlit();
    ASSERT_TRUE(driver->BeginScene());
    driver->LookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
    // The quads' depths of 5 and 40 lie between the near and far values of 0.3 and 60.
    driver->Ortho(0, kWidth, kHeight, 0, 0.3f, 60.0f);
    // Keeps both records and their arrays until the end of the test, past the loop that draws
    // them.
    std::vector<Record> quads(2);
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        Record& q = quads[i];
        q.positions = {c.right, c.top, c.z, c.left, c.top, c.z, c.right, c.bottom, c.z, c.left, c.bottom, c.z};
        q.colours.assign(4, c.colour);
        q.indices = {0, 1, 2, 2, 1, 3};
        driver->Render(q.Build(RENDER_TRIANGLE_LIST), &m, identity);
    }
    auto px = Frame();
    driver->EndScene();
    for (const Case& c : cases) {
        const int x = static_cast<int>((c.left + c.right) / 2);
        // The first quad has its centre at 30,25 from the bottom left, which is pixel 30,95; the
        // second at 125,90 is pixel 125,30.
        const int y = kHeight - static_cast<int>((c.bottom + c.top) / 2);  // rows top down
        const Rgb inside = At(px, x, y);
        EXPECT_EQ(inside.r, (c.colour >> 16) & 0xFF) << x << "," << y;
        EXPECT_EQ(inside.g, (c.colour >> 8) & 0xFF) << x << "," << y;
        // The mirror images across the centre lines stay black.
        const Rgb mirrorX = At(px, kWidth - x, y), mirrorY = At(px, x, kHeight - y);
        EXPECT_EQ(mirrorX.r + mirrorX.g, 0) << kWidth - x << "," << y;
        EXPECT_EQ(mirrorY.r + mirrorY.g, 0) << x << "," << kHeight - y;
    }
}

TEST_F(DriverDisplayTest, UnindexedRecordInPerspectiveDrawsWhiteTriangles) {
    // No indices and the 3-D flag set: every three vertices a triangle, in
    // white whatever the colour array says.
    Record tri;
    // Four vertices give one whole triangle; the fourth is left over and must not upset the draw.
    tri.positions = {-1, -1, -3, 1, -1, -3, 0, 1, -3, 5, 5, -3};
    tri.uv = {0, 0, 1, 0, 0.5f, 1, 0, 0};
    // Blue has no red or green in it, so the white expected below cannot come from this array.
    tri.colours = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    Material m = Unlit();
    ASSERT_TRUE(driver->BeginScene());
    driver->Render(tri.Build(RENDER_TRIANGLE_LIST), &m, identity);
    auto px = Frame();
    driver->EndScene();
    Rgb c = At(px, kWidth / 2, kHeight / 2 + 5);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.b, 255);
}

TEST_F(DriverDisplayTest, NoColourArrayDrawsWhite) {
    Record quad = FacingQuad(1.0f, -3.0f, 0);
    // With the array empty, Build leaves out both the pointer and the colour flag, so the colour
    // passed to the helper is not used.
    quad.colours.clear();
    Material m = Unlit();
    ASSERT_TRUE(driver->BeginScene());
    driver->Render(quad.Build(RENDER_TRIANGLE_LIST), &m, identity);
    auto px = Frame();
    driver->EndScene();
    Rgb c = At(px, kWidth / 2, kHeight / 2);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.b, 255);
}

TEST_F(DriverDisplayTest, PolygonOffsetStaysOnAfterADraw) {
    Record quad = FacingQuad(1.0f, -3.0f, 0xFFFFFFFF);
    Material m = Unlit();
    ASSERT_TRUE(driver->BeginScene());
    driver->Render(quad.Build(RENDER_TRIANGLE_LIST), &m, identity);
    // Start values differ from the expected 0 and -1, so outputs that were never written would
    // fail the checks.
    float factor = 1, units = 0;
    EXPECT_TRUE(vokplat::FillPolygonOffsetEnabled(&factor, &units));
    EXPECT_EQ(factor, 0.0f);
    EXPECT_EQ(units, -1.0f);
    driver->EndScene();
}

TEST_F(DriverDisplayTest, ScreenshotHoldsTheFinishedFrame) {
    voktest::TempDir dir;
    Record quad = FacingQuad(1.0f, -3.0f, 0xFF00FF00);
    Material m = Unlit();
    // The two names have different endings, so two image formats are written and read back.
    const std::string inFrame = dir.file("in_frame.png");
    const std::string afterFrame = dir.file("after_frame.bmp");
    ASSERT_TRUE(driver->BeginScene());
    // Asked before the draw: the file still shows the whole frame.
    driver->ScreenShot(inFrame.c_str());
    driver->Render(quad.Build(RENDER_TRIANGLE_LIST), &m, identity);
    ASSERT_TRUE(driver->EndScene());
    // Asked with no frame open: the picture has to be that of the frame just finished.
    driver->ScreenShot(afterFrame.c_str());

    irr::video::IVideoDriver* video = driver->GetVideoDriver();
    for (const std::string& path : {inFrame, afterFrame}) {
        irr::video::IImage* image = video->createImageFromFile(path.c_str());
        ASSERT_NE(image, nullptr) << path;
        EXPECT_EQ(image->getDimension().Width, static_cast<irr::u32>(kWidth));
        irr::video::SColor centre = image->getPixel(kWidth / 2, kHeight / 2);
        // Lies outside the quad. Without it, a file filled with green would pass as well.
        irr::video::SColor corner = image->getPixel(2, 2);
        EXPECT_EQ(centre.getGreen(), 255u) << path;
        EXPECT_EQ(centre.getRed(), 0u) << path;
        EXPECT_EQ(corner.getGreen(), 0u) << path;
        // An image made by a create call belongs to the caller and is given back here.
        image->drop();
    }
}

TEST_F(DriverDisplayTest, CullingTakesFrontFacesUnlessSwitchedOff) {
    // Front faces (counter-clockwise as the library sees them) are culled by
    // default, back faces never; a record is visible from one side only.
    Record ccw = FacingQuad(1.0f, -3.0f, 0xFFFFFFFF);
    Record cw = ccw;
    // Swapping the last two corners of each triangle turns its winding round and leaves the
    // covered area the same.
    cw.indices = {0, 2, 1, 0, 3, 2};
    Material culled = Unlit();
    // The value 2 turns culling on, against the 1 of the unlit material.
    culled.cullMode = 2;
    auto centreAfter = [&](Record& r) {
        EXPECT_TRUE(driver->BeginScene());
        driver->Render(r.Build(RENDER_TRIANGLE_LIST), &culled, identity);
        auto px = Frame();
        driver->EndScene();
        return At(px, kWidth / 2, kHeight / 2).r;
    };
    const int a = centreAfter(ccw);
    const int b = centreAfter(cw);
    // The two results must differ: both visible would mean no culling, both missing a cull of
    // either side. Which of the two survives is left open.
    EXPECT_NE(a == 255, b == 255) << "exactly one winding survives culling";
}

// ---- transforms, checked on the OpenGL driver (the null driver keeps none) --

TEST_F(DriverDisplayTest, MatricesReachTheLibraryTransposedAndViewsFlipZ) {
    float m[16];
    // Sixteen different values, so that any element in the wrong place shows.
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i + 1);
    driver->SetMatrix(0, m);
    const auto& world = Transform(irr::video::ETS_WORLD);
    // Rows and columns change places: the engine's m[1], which is 2, must turn up as element 4 of
    // the library's matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(world[r * 4 + c], m[c * 4 + r]);

    driver->SetMatrix(2, m);
    const auto& view = Transform(irr::video::ETS_VIEW);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The third column changes its sign as well: element 2 of the view is -m[8] = -9. This
            // turns the engine's view down -z into the library's, which looks along +z.
            const float expected = c == 2 ? -m[c * 4 + r] : m[c * 4 + r];
            EXPECT_EQ(view[r * 4 + c], expected) << r << "," << c;
        }

    // Clears the 3-D flag first, so the next check can see that setting a projection raises it
    // again.
    driver->Ortho(0, 1, 1, 0, 0, 1);
    EXPECT_EQ(driver->Is3D(), 0);
    driver->SetMatrix(1, m);
    EXPECT_EQ(driver->Is3D(), 1);
    // Element 1 holds m[4], which is 5: the projection is transposed like the world, with no
    // change of sign here.
    EXPECT_EQ(Transform(irr::video::ETS_PROJECTION)[1], m[4]);
    driver->SetMatrix(7, nullptr);
    driver->SetMatrix(7, m);  // other kinds: nothing
}

TEST_F(DriverDisplayTest, OrthoBuildsTheLibraryProjectionAndClearsThe3DFlag) {
    float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Setting a projection raises the 3-D flag, so the zero checked below must come from Ortho.
    driver->SetMatrix(1, p);
    driver->Ortho(0, 800, 600, 0, 1, 101);
    EXPECT_EQ(driver->Is3D(), 0);
    const auto& o = Transform(irr::video::ETS_PROJECTION);
    // Points are row vectors, so the shifts stand in the last row. Across, 0 goes to -1 and 800 to
    // 1. In depth the factor 1 / (1 - 101) is -0.01: z = -1 gives 0.01 - 0.01 = 0 and z = -101
    // gives 1.01 - 0.01 = 1.
    const float expected[16] = {2.0f / 800,       0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, 1.0f / (1 - 101), 0, -1, -1,
                                1.0f / (1 - 101), 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(o[i], expected[i]) << i;
}

TEST_F(DriverDisplayTest, LookAtIsRightHandedInRowVectorLayout) {
    driver->LookAt(0, 0, 10, 0, 0, 0, 0, 1, 0);
    const auto& v = Transform(irr::video::ETS_VIEW);
    irr::core::vector3df p(0, 0, 0);
    v.transformVect(p);
    EXPECT_FLOAT_EQ(p.Z, -10.0f) << "the target lies 10 down -z";
    // One unit to the right of the eye, at the eye's own depth. In a left-handed view its X would
    // come out as -1.
    irr::core::vector3df right(1, 0, 10);
    v.transformVect(right);
    EXPECT_FLOAT_EQ(right.X, 1.0f);
}

TEST_F(DriverDisplayTest, RecordsThatFailTheChecksDrawNothingAndLeaveTheWorld) {
    // Scales by 2, while the matrix passed with each draw has 1 in that place. Element 0 therefore
    // tells which of the two is the current world.
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    float other[16] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    driver->SetMatrix(0, world);
    float uv[6] = {};
    std::vector<std::function<void(RenderOperation&)>> spoil = {
        [](RenderOperation& op) { op.vertexCount = 0; },
        [](RenderOperation& op) { op.vertexFormat = 0; },
        [&](RenderOperation& op) {
            op.texCoords[0] = uv;
            op.texCoordSizes[0] = 0;
        },
        [](RenderOperation& op) { op.texCoordSetCount = 1; },
        [](RenderOperation& op) { op.positions = nullptr; },
        [](RenderOperation& op) { op.indices[2] = 3; },  // past the last vertex
    };
    for (size_t i = 0; i < spoil.size(); ++i) {
        // A new triangle for each case, because a spoiler may write through the record into the
        // triangle's own indices.
        Triangle t;
        spoil[i](t.op);
        driver->Render(t.op, nullptr, other);
        // A refused record must be turned away before its world matrix is set, otherwise later
        // draws without a matrix of their own would use the wrong one.
        EXPECT_EQ(Transform(irr::video::ETS_WORLD)[0], 2.0f) << "case " << i;
        EXPECT_FALSE(driver->SetIrrLKRender(t.op, nullptr, other)) << "case " << i;
    }
    // A record as constructed, with nothing filled in, has to be refused in the same way.
    RenderOperation fresh;
    driver->Render(fresh, nullptr, other);
    EXPECT_EQ(Transform(irr::video::ETS_WORLD)[0], 2.0f);

    Triangle ok;
    EXPECT_TRUE(driver->SetIrrLKRender(ok.op, nullptr, other));
    // The good record shows that the checks do not refuse everything. Its shift of 5 stands at
    // index 3 in the engine's layout and arrives at 12 after the transposition.
    EXPECT_EQ(Transform(irr::video::ETS_WORLD)[12], 5.0f);
}

TEST_F(DriverDisplayTest, LibraryScenePassKeepsTheNearestLightsItCanShow) {
    irr::scene::ISceneManager* manager = driver->GetIrrSceneManager();
    // Stands at the origin, so a light's distance from the camera equals its z.
    manager->addCameraSceneNode(nullptr, irr::core::vector3df(0, 0, 0), irr::core::vector3df(0, 0, 100));
    // Ten lights, the farthest first.
    for (int i = 10; i >= 1; --i)
        manager->addLightSceneNode(nullptr, irr::core::vector3df(0, 0, static_cast<float>(i) * 10.0f));
    ASSERT_TRUE(driver->BeginScene());
    ASSERT_TRUE(driver->RenderScene());
    irr::video::IVideoDriver* video = driver->GetVideoDriver();
    // There are more lights than the video driver can take, so every slot must be in use.
    ASSERT_EQ(video->getDynamicLightCount(), video->getMaximalDynamicLightAmount());
    // With eight slots the lights at 10 to 80 stay and those at 90 and 100 are left out. They were
    // added first, so keeping lights in the order they came would fail here.
    for (irr::u32 i = 0; i < video->getDynamicLightCount(); ++i)
        EXPECT_LE(video->getDynamicLight(i).Position.Z, 80.0f) << "light " << i;
    driver->EndScene();
}

TEST_F(DriverDisplayTest, BringingLightsUpToDateKeepsTheWorldTransform) {
    float world[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
    driver->SetMatrix(0, world);
    S_LIGHT light;
    driver->SetLight(0, light);
    Triangle t;
    // The null matrix leaves the world as it was set before. A light waiting to be passed on is
    // handled during this draw, and whatever that does to the world must be undone by its end.
    driver->Render(t.op, nullptr, nullptr);  // no world of its own
    EXPECT_EQ(Transform(irr::video::ETS_WORLD)[0], 3.0f);
    // A valid id shows that the light was really created; without that, the check above would
    // prove nothing.
    EXPECT_GE(driver->GetLightId(0), 0);
}

}  // namespace
