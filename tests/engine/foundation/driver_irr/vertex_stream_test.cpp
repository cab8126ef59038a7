// The array draw over the library's stock call, on the null video driver
// (which counts what it is asked to draw).
#include <gtest/gtest.h>

#include <irrlicht.h>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/VertexStream.h"

using namespace VokD3D;
namespace video = irr::video;
namespace scene = irr::scene;

namespace {

// Small vertex arrays go to the stream drawer on Irrlicht's null device, where nothing is shown
// but primitives are still counted. The tests check three results: the path the drawer reports,
// the number of primitives in the frame, and the interleaved vertices it keeps from the last draw.
// Counted wraps a draw in a frame of its own, and Draw fills in the fixture's arrays so that a
// test names only what it varies.
class VertexStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner.InitializeNullDevice());
        video = owner.GetVideoDriver();
    }

    // Primitives the video driver counted in one frame around the draw.
    template <typename Draw>
    irr::u32 Counted(Draw draw) {
        video->beginScene(true, true, video::SColor(0));
        draw();
        video->endScene();
        // Read after endScene, which records the frame's total; beginScene starts the count again
        // from zero.
        return video->getPrimitiveCountDrawn(0);
    }

    EStreamDraw Draw(const float* uv, const uint32_t* colours, uint32_t count, const uint16_t* indices,
                     uint32_t primitives, int flag3D, uint32_t kind = VERTEX_KIND_STREAMS) {
        return drawer.drawVertexStreamList(video, positions, normals, uv, colours, count, indices, primitives, kind,
                                           scene::EPT_TRIANGLES, video::EIT_16BIT, flag3D);
    }

    // Owns the null device behind the video pointer, so it has to live as long as the tests draw.
    CMultiMediaDriverIrr owner{64, 64};
    // Shares its name with the namespace alias. Name lookup in front of :: ignores variables, so
    // video::SColor still finds the namespace.
    video::IVideoDriver* video = nullptr;
    CVertexStreamDrawer drawer;
    float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    uint32_t colours[4] = {0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Two triangles that share the edge between corners 1 and 2 and together cover the unit
    // square.
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
};

TEST_F(VertexStreamTest, ArraysAreInterleavedIntoLibraryVertices) {
    irr::u32 n = Counted([&] { EXPECT_EQ(Draw(uv, colours, 4, indices, 2, 1), EStreamDraw::Primitives); });
    EXPECT_EQ(n, 2u);
    const auto& v = drawer.LastVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[3].Pos, irr::core::vector3df(1, 1, 0));
    EXPECT_EQ(v[1].Normal, irr::core::vector3df(0, 0, 1));
    EXPECT_EQ(v[2].TCoords, irr::core::vector2df(0, 1));
    EXPECT_EQ(v[0].Color.color, 0x80FF0000u) << "0xAARRGGBB kept as it is";
}

TEST_F(VertexStreamTest, MissingColoursAreOpaqueWhiteAndMissingArraysZero) {
    // The colours and texture coordinates are left out here; the normals are left out in the
    // direct call below.
    Draw(nullptr, nullptr, 4, indices, 2, 1);
    for (const auto& v : drawer.LastVertices()) {
        EXPECT_EQ(v.Color.color, 0xFFFFFFFFu);
        EXPECT_EQ(v.TCoords, irr::core::vector2df(0, 0));
    }
    drawer.drawVertexStreamList(video, positions, nullptr, uv, colours, 4, indices, 2, VERTEX_KIND_STREAMS,
                                scene::EPT_TRIANGLES, video::EIT_16BIT, 1);
    EXPECT_EQ(drawer.LastVertices()[0].Normal, irr::core::vector3df(0, 0, 0));
}

TEST_F(VertexStreamTest, NoPrimitivesAfterOrthoDrawsOneQuad) {
    irr::u32 n = Counted([&] { EXPECT_EQ(Draw(uv, colours, 4, nullptr, 0, 0), EStreamDraw::QuadFallback); });
    EXPECT_EQ(n, 2u) << "one quad: two primitives";
    // Index list given but no primitives: the same quad.
    EXPECT_EQ(Draw(uv, colours, 4, indices, 0, 0), EStreamDraw::QuadFallback);
    // The quad needs texture coordinates and four corners.
    EXPECT_EQ(Draw(nullptr, colours, 4, nullptr, 0, 0), EStreamDraw::Nothing);
    // Three vertices cannot make a quad, so the draw is refused instead of reading a fourth.
    EXPECT_EQ(Draw(uv, colours, 3, nullptr, 0, 0), EStreamDraw::Nothing) << "never reads past three vertices";
}

TEST_F(VertexStreamTest, NoPrimitivesInPerspectiveDrawsUnindexedWhiteTriangles) {
    irr::u32 n = Counted([&] { EXPECT_EQ(Draw(uv, colours, 4, nullptr, 0, 1), EStreamDraw::TriangleFallback); });
    EXPECT_EQ(n, 1u) << "4 / 3 = 1 triangle";
    // The fixture's colours were passed in, yet this path replaces them with opaque white.
    for (const auto& v : drawer.LastVertices()) EXPECT_EQ(v.Color.color, 0xFFFFFFFFu);
    // 2 / 3 is 0 triangles: the path is still reported as the fallback although no primitive is
    // counted.
    n = Counted([&] { EXPECT_EQ(Draw(uv, colours, 2, nullptr, 0, 1), EStreamDraw::TriangleFallback); });
    EXPECT_EQ(n, 0u) << "too few vertices for a triangle";
}

TEST_F(VertexStreamTest, RefusedDraws) {
    irr::u32 n = Counted([&] {
        // The last argument replaces the default kind, and valid arrays do not help: any kind the
        // drawer cannot lay out is turned away.
        EXPECT_EQ(Draw(uv, colours, 4, indices, 2, 1, 0), EStreamDraw::Nothing) << "vertex records: layout unknown";
        EXPECT_EQ(Draw(uv, colours, 0, indices, 2, 1), EStreamDraw::Nothing);
        EXPECT_EQ(drawer.drawVertexStreamList(video, nullptr, normals, uv, colours, 4, indices, 2, VERTEX_KIND_STREAMS,
                                              scene::EPT_TRIANGLES, video::EIT_16BIT, 1),
                  EStreamDraw::Nothing);
        EXPECT_EQ(drawer.drawVertexStreamList(nullptr, positions, normals, uv, colours, 4, indices, 2,
                                              VERTEX_KIND_STREAMS, scene::EPT_TRIANGLES, video::EIT_16BIT, 1),
                  EStreamDraw::Nothing);
    });
    // The refusals share one frame, so a single zero shows that none of them reached the library.
    EXPECT_EQ(n, 0u);
}

}  // namespace
