// What a generated entity hands the driver for its own geometry, and the
// height grid the flat test terrain answers for decals laid on it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

TEST(EntityOwnGeometry, EveryKindOfOwnGeometryIsIndexedInTurn) {
    // Plain positions (a shadow volume), positions with coordinates (a
    // decal) and coloured ones: the driver's unindexed fallback would draw
    // each in opaque white.
    struct Case {
        const char* name;
        bool texCoords, colours;
        // The decal's 7 vertices are the one count that is not a multiple of 3, which makes it the
        // case that tests the rounding of the index count.
        uint16_t vertices;
    } cases[] = {{"positions", false, false, 9}, {"decal", true, false, 7}, {"coloured", false, true, 6}};
    SceneManager scene(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = scene.CreateEntity(c.name, 0, E_OBJ_SET(20), 0);
        ASSERT_NE(e, nullptr);
        GeometryRecord& g = e->GetOwnGeometry();
        g.vertexCount = c.vertices;
        g.positions = new float[size_t(c.vertices) * 3]();
        if (c.texCoords) {
            // One set of two floats per vertex, so the array allocated below must hold vertices *
            // 2 values.
            g.texCoordSetCount = 1;
            g.texCoordSizes[0] = 2;
            g.texCoords[0] = new float[size_t(c.vertices) * 2]();
        }
        if (c.colours) {
            g.hasColours = 1;
            g.colours = new uint32_t[c.vertices]();
        }
        RenderOperation op;
        e->GetRenderOperation(&op);
        EXPECT_EQ(op.vertexCount, c.vertices);
        // An assertion rather than an expectation, because the loop below reads through this
        // pointer.
        ASSERT_NE(op.indices, nullptr);
        // Only whole triangles are indexed: 7 vertices give 7 - 7 % 3 = 6 indices and the last
        // vertex is left out, while 9 and 6 are kept whole.
        EXPECT_EQ(op.indexCount, uint32_t(c.vertices - c.vertices % 3));
        for (uint32_t i = 0; i < op.indexCount; ++i) EXPECT_EQ(op.indices[i], i);
        EXPECT_EQ(op.texCoordSetCount, c.texCoords ? 1 : 0);
        EXPECT_EQ(op.colours != nullptr, c.colours);
    }
    // Its own geometry is never filled in, so the operation must come back with no vertices and no
    // index array.
    Entity* empty = scene.CreateEntity("empty", 0, E_OBJ_SET(20), 0);
    RenderOperation op;
    empty->GetRenderOperation(&op);
    EXPECT_EQ(op.vertexCount, 0u);
    EXPECT_EQ(op.indices, nullptr);
}

TEST(FlatTerrainGrads, ZerosWhenFlatReliefOtherwiseSplitFlagsByGridIndex) {
    // A size of 4 means 5 vertices along each side, hence the 25 entries and the row stride of 5
    // used throughout.
    FlatTerrainData flat(4, 2.0f);
    const short* grads = flat.GetVertexGrads();
    ASSERT_NE(grads, nullptr);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(grads[i], 0) << i;
    EXPECT_FLOAT_EQ(flat.GetGrid().value, 1.0f);

    std::vector<int16_t> relief(25);
    // A ramp from -10 to 62 with no value repeated, so a shifted or transposed index shows up as a
    // wrong height.
    for (int i = 0; i < 25; ++i) relief[i] = int16_t(i * 3 - 10);
    flat.SetRelief(relief, 0.5f);
    grads = flat.GetVertexGrads();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(grads[i], relief[i]) << i;
    EXPECT_FLOAT_EQ(flat.GetGrid().value, 0.5f);
    // The grid entry (row, column) is the vertex (column - 2, row - 2) from
    // the centre.
    Vector3 p;
    // Column 1 + 2 = 3 and row -1 + 2 = 1 give entry 8, whose relief is 8 * 3 - 10 = 14, so the
    // height is 14 * 0.5 = 7.
    ASSERT_TRUE(flat.GetVertexPosition(1, -1, p));
    EXPECT_FLOAT_EQ(p.y, relief[1 * 5 + 3] * 0.5f);

    std::vector<uint8_t> flags(25, 0);
    // Entry 13 is row 2, column 3, which is (1, 0) counted from the centre.
    flags[2 * 5 + 3] = 0x40;
    flat.SetSplitFlags(flags, false);
    EXPECT_FALSE(flat.IsClaySplit());
    // With the second argument false, even the marked vertex reports no split.
    EXPECT_FALSE(flat.IsVertexSplit(2, 3));
    flat.SetSplitFlags(flags, true);
    EXPECT_TRUE(flat.IsClaySplit());
    EXPECT_TRUE(flat.IsVertexSplit(2, 3));
    // Row and column swapped land on the unmarked entry 17, so a transposed lookup would fail one
    // of these two checks.
    EXPECT_FALSE(flat.IsVertexSplit(3, 2));
    EXPECT_TRUE(flat.IsPickDiagonal(1, 0)) << "the same vertex, counted from the centre";
    for (auto [row, column] : {std::pair{-1, 0}, {0, -1}, {5, 0}, {0, 5}, {1000000, 1000000}})
        EXPECT_FALSE(flat.IsVertexSplit(row, column)) << row << "," << column;
}

}  // namespace
