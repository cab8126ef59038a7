// The read-only terrain's render object: the cells it draws are the ground
// its queries answer, its segment pick, its materials and layer textures,
// and the flag grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/io/Pack.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/ClayTerrain.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/engine/terrain/render/TerrainTriangles.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Read-only terrain data of w x h cells with random heights and, when
// splitEvery > 0, a random share of cells cut along the other diagonal.
std::unique_ptr<CoreTerrain> ClayData(int w, int h, float cell, float scale, uint32_t seed, int splitEvery,
                                      int border = 0) {
    // Nothing is read from disk: the fields are filled by hand. The sides are set before
    // VertexCount() is asked, since the arrays take their length from it. The lowest and highest
    // height are not set here, so a test that needs them computes them itself.
    auto d = std::make_unique<CoreTerrain>(nullptr, "", "maps/clay.cmp");
    d->m_nWidth = w, d->m_nHeight = h;
    d->m_fCellSizeX = d->m_fCellSizeZ = cell;
    d->m_fHeightScale = scale;
    d->m_nBorder = border;
    const size_t n = d->VertexCount();
    d->m_heights.assign(n, 0);
    d->m_flags[0].assign(n, 0);
    // A fixed seed repeats the same ground on each run. The standard leaves the distributions'
    // results to the library, so tests should not count on a particular height.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> height(-40, 40), pick(0, 99);
    for (size_t i = 0; i < n; ++i) {
        d->m_heights[i] = static_cast<int16_t>(height(rng));
        // The share is about one in splitEvery: with 3, the 34 multiples of 3 from 0 to 99 set the
        // bit. With 0 nothing is drawn from the generator here, so the same seed also gives other
        // heights.
        if (splitEvery > 0 && pick(rng) % splitEvery == 0) d->m_flags[0][i] = 0x40;
    }
    // The normals are derived from the heights, so this has to come after the loop that fills
    // them.
    d->BuildNormals();
    return d;
}

// The tile's triangles as drawn: every run's indices over its vertices.
std::vector<std::array<Vector3, 3>> TileTriangles(const TerrainTile& tile) {
    // The checks are EXPECT and not ASSERT because a GoogleTest ASSERT can only be used in a
    // function that returns void.
    voktest::TerrainTriangles out;
    for (int run = 0; run < tile.RunCount(); ++run) {
        RenderOperation op;
        EXPECT_TRUE(tile.GetRunOperation(run, &op));
        EXPECT_LE(op.vertexCount, TerrainTile::kRunVertices);
        // Indices count from the start of their own run, not of the whole tile, so each has to
        // stay below that run's vertex count.
        for (uint32_t k = 0; k < op.indexCount; ++k) EXPECT_LT(op.indices[k], op.vertexCount) << run << ":" << k;
        voktest::AppendIndexedTriangles(op.positions, op.indices, op.indexCount, out);
    }
    return out;
}

// The height of the triangles over (x, z); the count of triangles found.
int HeightOfTriangles(const std::vector<std::array<Vector3, 3>>& triangles, float x, float z, float expected) {
    // Works on the ground plan: the weights l1, l2 and l3 say how near (x, z) lies to each corner,
    // add up to 1, and are all non-negative inside the triangle. The same weights then mix the
    // corner heights.
    int found = 0;
    for (const auto& tri : triangles) {
        const Vector3 &a = tri[0], &b = tri[1], &c = tri[2];
        // This is twice the signed area in the x-z plane, and dividing by it makes the winding
        // irrelevant. For corners (0,0), (1,0) and (0,1) it is 1, and the point (0.25, 0.25) gets
        // the weights 0.5, 0.25 and 0.25.
        const float den = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        const float l1 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / den;
        const float l2 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / den;
        const float l3 = 1 - l1 - l2;
        // The small tolerance takes in points lying on an edge, so a point on a shared edge can be
        // found in two triangles. Callers therefore ask for at least one, not exactly one.
        if (l1 < -1e-4f || l2 < -1e-4f || l3 < -1e-4f) continue;
        ++found;
        EXPECT_NEAR(l1 * a.y + l2 * b.y + l3 * c.y, expected, 1e-3f) << x << "," << z;
    }
    return found;
}

// The terrain works on d through a pointer, so d has to outlive the result. The limit has to cover
// the cells added below: 1000 is enough for 16 x 12 of them, while the large test passes its own.
std::unique_ptr<CClayTerrain> DrawnClay(CoreTerrain& d, int limit = 1000) {
    auto t = std::make_unique<CClayTerrain>(nullptr, &d, "clay");
    t->SetTileLimit(limit);
    EXPECT_TRUE(t->Create());
    t->BeginCells();
    // Cell (0, 0) starts at the centre, so cells run from -half to half - 1. An odd side is halved
    // downwards: 17 columns give -8 to 7, and the last column is not drawn.
    const int hw = d.m_nWidth >> 1, hh = d.m_nHeight >> 1;
    for (int z = -hh; z < hh; ++z)
        for (int x = -hw; x < hw; ++x) EXPECT_EQ(t->AddCell(x, z, nullptr, 0), 1) << x << "," << z;
    return t;
}

}  // namespace

TEST(ClayDrawnIsQueried, TrianglesGiveTheQueriedHeightsSplitCellsIncluded) {
    // One even and one odd width, since the odd one loses a column to the halving and both must
    // still line up with the queried ground.
    for (int side : {16, 17}) {
        SCOPED_TRACE(side);
        auto d = ClayData(side, 12, 2.0f, 0.5f, 7u + side, 3);
        auto t = DrawnClay(*d);
        const auto triangles = TileTriangles(*t->GetTile(0));
        // Both widths give 16 drawn columns, 12 rows and two triangles a cell, 384 in all.
        ASSERT_EQ(triangles.size(), size_t(side >> 1) * 2 * 12 * 2);
        EXPECT_EQ(t->GetTile(1)->Arrays().VertexCount(), 0) << "no second layer without its texture";
        std::mt19937 rng(3);
        // The drawn ground reaches 8 cells of size 2 to each side, 16 units. The hundredth taken
        // off keeps the samples inside it, as 11.99 does for the 12 rows.
        const float hw = float(side >> 1) * 2.0f - 0.01f;
        std::uniform_real_distribution<float> ux(-hw, hw), uz(-11.99f, 11.99f);
        for (int n = 0; n < 600; ++n) {
            const float x = ux(rng), z = uz(rng);
            float queried = 0;
            ASSERT_TRUE(d->GetTerrainY(x, z, queried)) << x << "," << z;
            EXPECT_GE(HeightOfTriangles(triangles, x, z, queried), 1) << x << "," << z;
        }
        // The layer coordinates span the terrain once.
        const TerrainTileArrays& a = t->GetTile(0)->Arrays();
        for (int v = 0; v < a.VertexCount(); ++v) {
            const float* p = a.Positions() + v * 3;
            // Dividing x by the cell size and adding half the columns gives the column number,
            // which is then divided by the full side. For 17 columns the drawn part therefore ends
            // at 16 / 17 and not at 1.
            EXPECT_NEAR(a.TexCoords(0)[v * 2], (p[0] / 2.0f + (side >> 1)) / side, 1e-6f);
            EXPECT_NEAR(a.TexCoords(0)[v * 2 + 1], (p[2] / 2.0f + 6) / 12.0f, 1e-6f);
        }
    }
}

// A frame with more corners than one run numbers is drawn in several runs;
// their triangles are each cell's own two, in the order the cells came,
// and a corner is written once per run however many cells share it.
TEST(ClayDrawnIsQueried, ManyCellsAreDrawnInRunsOfSharedCorners) {
    // The grid has 321 x 241 = 77361 corners, more than the 65536 a 16-bit index can tell apart,
    // so one run cannot hold them.
    constexpr int kW = 320, kH = 240;
    constexpr float kCellSize = 2.0f, kScale = 0.5f;
    auto d = ClayData(kW, kH, kCellSize, kScale, 21, 4);
    auto t = DrawnClay(*d, kW * kH);
    const TerrainTile& tile = *t->GetTile(0);
    EXPECT_GE(tile.RunCount(), 2);
    EXPECT_EQ(tile.CellCount(), kW * kH);
    // A run repeats the corners it shares with the run before it, and the bound allows four rows
    // of corners for each run. Without sharing there would be 4 * 76800 = 307200 vertices, far
    // above it.
    EXPECT_LT(t->GetTile(0)->Arrays().VertexCount(), (kW + 1) * (kH + 1) + 4 * tile.RunCount() * (kW + 1));
    const auto drawn = TileTriangles(tile);
    ASSERT_EQ(drawn.size(), size_t(kW) * kH * 2);
    const TerrainGridView g = d->View();
    // Gives the expected position straight from the height data, without going through the drawn
    // arrays. Column 0 lies at (0 - 160) * 2 = -320.
    auto corner = [&](int c, int r) {
        return Vector3(float(c - kW / 2) * kCellSize, float(d->m_heights[d->Vertex(c, r)]) * kScale,
                       float(r - kH / 2) * kCellSize);
    };
    size_t n = 0, mismatches = 0;
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            // The corners go round the cell: 0 at (c, r), 1 at (c + 1, r), 2 at (c + 1, r + 1) and
            // 3 at (c, r + 1). Unsplit cells are cut from 0 to 2, split ones from 1 to 3. The
            // tables also fix the corner order of each triangle.
            const Vector3 p[4] = {corner(c, r), corner(c + 1, r), corner(c + 1, r + 1), corner(c, r + 1)};
            const bool split = (g.splitFlags[d->Vertex(c, r)] & 0x40) != 0;
            static constexpr int kFirst[2][3] = {{0, 3, 2}, {0, 2, 1}}, kSplit[2][3] = {{0, 3, 1}, {1, 3, 2}};
            for (const auto& tri : split ? kSplit : kFirst) {
                // Mismatches are counted and checked once after the loops, so a fault does not
                // print a message for each of the 460800 corners.
                for (int k = 0; k < 3; ++k)
                    if ((drawn[n][size_t(k)] - p[tri[k]]).Length() > 1e-4f) ++mismatches;
                ++n;
            }
        }
    EXPECT_EQ(mismatches, 0u);
    // The next frame starts over and draws the same.
    t->BeginCells();
    // Starting a frame drops the runs as well as the cells; the first cell added afterwards opens
    // a new run.
    EXPECT_EQ(t->GetTile(0)->RunCount(), 0);
    EXPECT_EQ(t->AddCell(0, 0, nullptr, 0), 1);
    EXPECT_EQ(t->GetTile(0)->RunCount(), 1);
    EXPECT_EQ(t->GetTile(0)->Arrays().VertexCount(), 4);
    EXPECT_EQ(t->AddCell(1, 0, nullptr, 0), 1);
    EXPECT_EQ(t->GetTile(0)->Arrays().VertexCount(), 6) << "two corners are shared with the first cell";
    // The same cell was taken two lines above, and within one frame a second request is turned
    // down with -2 instead of being drawn twice.
    EXPECT_EQ(t->AddCell(1, 0, nullptr, 0), -2);
}

// Cells are drawn block by block: each run's cells ordered by key, equal
// keys in the order taken, no cell crossing into another run.
TEST(ClayTileOrder, RunsAreOrderedByKeyStably) {
    struct Case {
        const char* name;
        std::vector<int> runBreaks;  // cells before which a run starts
        std::vector<uint32_t> keys;
        std::vector<int> expected;  // cells in drawn order
    };
    // With breaks at 0 and 3 and the keys 1 0 1 0 2 0, the first run sorts cells 0 to 2 into 1, 0,
    // 2 and the second sorts cells 3 to 5 into 3, 5, 4. In the limit case the key 9 counts as 2,
    // so cell 0 ties with cell 2 and stays ahead of it.
    const Case cases[] = {
        {"equal keys keep their order", {0}, {2, 2, 2, 2}, {0, 1, 2, 3}},
        {"reversed", {0}, {2, 1, 0}, {2, 1, 0}},
        {"interleaved blocks", {0}, {1, 0, 1, 0, 2, 0}, {1, 3, 5, 0, 2, 4}},
        {"runs stay apart", {0, 3}, {1, 0, 1, 0, 2, 0}, {1, 0, 2, 3, 5, 4}},
        {"keys past the limit count as the last", {0}, {9, 0, 2}, {1, 0, 2}},
        {"one cell", {0}, {1}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainTile tile(nullptr, 1, 0);
        ASSERT_TRUE(tile.Allocate(16));
        // Cell n's indices are 6n .. 6n+5 within its run, told apart by value.
        for (int n = 0; n < int(c.keys.size()); ++n) {
            // Each case lists 0 among its breaks, so a run is open before the first cell is added.
            if (std::find(c.runBreaks.begin(), c.runBreaks.end(), n) != c.runBreaks.end()) tile.BeginRun();
            uint16_t indices[6];
            for (int k = 0; k < 6; ++k) indices[k] = uint16_t(n * 6 + k);
            tile.AddCell(indices);
        }
        tile.Arrays().Grow(6);
        // The limit of 3 allows the keys 0 to 2. Ordering comes after all cells are in, as it
        // needs one key for each of them.
        tile.OrderCells(c.keys.data(), 3);
        std::vector<int> drawn;
        for (int run = 0; run < tile.RunCount(); ++run) {
            RenderOperation op;
            ASSERT_TRUE(tile.GetRunOperation(run, &op));
            ASSERT_EQ(op.indexCount % 6, 0u);
            for (uint32_t i = 0; i < op.indexCount; i += 6) {
                // A cell's six indices have to move as one block and keep their inner order. Cell
                // 5 holds 30 to 35, so dividing the first index by 6 gives the cell back.
                for (int k = 1; k < 6; ++k) EXPECT_EQ(op.indices[i + k], op.indices[i] + k);
                drawn.push_back(op.indices[i] / 6);
            }
        }
        EXPECT_EQ(drawn, c.expected);
    }
}

TEST(ClayDrawnIsQueried, PickSegmentIsTheNearestHitOfAllTriangles) {
    auto d = ClayData(16, 16, 2.0f, 0.5f, 11, 2);
    auto t = DrawnClay(*d);
    const auto triangles = TileTriangles(*t->GetTile(0));
    std::mt19937 rng(5);
    // The ends stay within the ground's 16 units to each side. Heights reach at most 40 * 0.5 = 20
    // up or down, so ends at up to 25 can lie above all ground or below it, and the segments cross
    // from both sides.
    std::uniform_real_distribution<float> u(-15.5f, 15.5f), y(-25.0f, 25.0f);
    int hits = 0;
    for (int n = 0; n < 400; ++n) {
        const Vector3 a(u(rng), y(rng), u(rng)), b(u(rng), y(rng), u(rng));
        // The reference ray starts at b and runs towards a, so PickSegment(a, b) is expected to
        // return the hit nearest its second point. The segment's length is the limit, which leaves
        // out ground beyond a.
        const Vector3 dir = (a - b) / (a - b).Length();
        Vector3 nearest;
        const bool expected = voktest::NearestTriangleHit(triangles, b, dir, (a - b).Length(), nearest);
        Vector3 hit;
        const bool got = t->PickSegment(a, b, hit);
        ASSERT_EQ(got, expected) << n;
        if (got) {
            ++hits;
            EXPECT_NEAR((hit - nearest).Length(), 0.0f, 1e-3f) << n;
        }
    }
    // Guards against a test that passes because hardly any segment meets the ground.
    EXPECT_GT(hits, 50);
}

TEST(ClayTerrain, PickExamples) {
    // A split cell picks its own diagonal: corners (0,0) and (1,1) of cell
    // (0, 0) high, so the two diagonals differ at the cell's centre.
    auto d = ClayData(4, 4, 1.0f, 1.0f, 1, 0);
    std::fill(d->m_heights.begin(), d->m_heights.end(), int16_t(0));
    // With 4 x 4 cells, vertex (2, 2) lies at the world's origin and (3, 3) at (1, 1). These two
    // are the ends of the diagonal that the split flag replaces.
    d->m_heights[d->Vertex(2, 2)] = 4;
    d->m_heights[d->Vertex(3, 3)] = 4;
    d->m_flags[0][d->Vertex(2, 2)] = 0x40;
    CClayTerrain t(nullptr, d.get(), "clay");
    ASSERT_TRUE(t.Create());
    Vector3 hit;
    // No cell has been added to a frame here, so the pick has to work from the terrain's data and
    // not from what was last drawn. In the split triangle the height is 4 * (1 - 0.4 - 0.4) = 0.8.
    ASSERT_TRUE(t.PickSegment(Vector3(0.4f, -10, 0.4f), Vector3(0.4f, 10, 0.4f), hit));
    float y = 0;
    ASSERT_TRUE(d->GetTerrainY(0.4f, 0.4f, y));
    EXPECT_NEAR(hit.y, y, 1e-3f);
    EXPECT_NEAR(y, 0.8f, 1e-3f) << "the split cell's triangle (0,0) (1,0) (0,1), not 4 on the first diagonal";

    // A hit only inside the border cells is no hit.
    auto bordered = ClayData(8, 8, 1.0f, 0.0f + 1.0f, 2, 0, 1);
    std::fill(bordered->m_heights.begin(), bordered->m_heights.end(), int16_t(0));
    CClayTerrain b(nullptr, bordered.get(), "clay");
    ASSERT_TRUE(b.Create());
    // Eight cells of size 1 reach from -4 to 4, so x = -3.5 lies in the outermost column, which a
    // border of 1 takes away. x = -2.5 is in the next column and can be hit.
    EXPECT_FALSE(b.PickSegment(Vector3(-3.5f, -1, 0.5f), Vector3(-3.5f, 1, 0.5f), hit)) << "border column";
    EXPECT_TRUE(b.PickSegment(Vector3(-2.5f, -1, 0.5f), Vector3(-2.5f, 1, 0.5f), hit));
}

TEST(ClayTerrain, FlagGrid) {
    auto d = ClayData(4, 4, 1.0f, 1.0f, 1, 0);
    CClayTerrain t(nullptr, d.get(), "clay");
    EXPECT_TRUE(t.Flags().empty()) << "no third layer, no flag grid";
    // Without a grid the call has to return quietly, since a terrain may have no flags allocated.
    t.SetFlag(0, 0, 1);  // nothing to write into
    ASSERT_TRUE(t.AllocateFlags(8));
    ASSERT_TRUE(t.InitFlags());
    for (uint8_t f : t.Flags()) ASSERT_EQ(f, 0);
    ASSERT_EQ(t.Flags().size(), 81u);
    // The grid has 9 x 9 corners, with i and j from -4 to 4, stored row by row at (j + 4) * 9 + (i
    // + 4). So (4, -4) is 8, (-4, -3) is 9 and (4, 4) is 80, while a 5 on either axis is outside
    // and changes nothing.
    struct Case {
        int i, j;
        int index;  // -1: nothing changes
    } cases[] = {{5, 0, -1}, {0, 5, -1}, {-5, 0, -1}, {0, -5, -1}, {-4, -4, 0}, {4, -4, 8}, {-4, -3, 9}, {4, 4, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << "," << c.j);
        // Clears what the previous case set; otherwise its flag would still be found in the loop
        // below.
        ASSERT_TRUE(t.InitFlags());
        t.SetFlag(c.i, c.j, 1);
        for (size_t k = 0; k < t.Flags().size(); ++k) EXPECT_EQ(t.Flags()[k], int(k) == c.index ? 1 : 0) << k;
    }
}

TEST(ClayTerrain, FileNames) {
    EXPECT_EQ(TerrainFileName("a\\b/hill.cmp"), "hill.cmp");
    EXPECT_EQ(TerrainFileName("hill.cmp"), "hill.cmp") << "no separator: the path is its own name";
    // 0xB1 and 0x5C form one double-byte character whose second byte equals a backslash. A search
    // byte by byte would cut there and return ".cmp".
    EXPECT_EQ(TerrainFileName("dir/\xB1\x5C.cmp"), "\xB1\x5C.cmp") << "a trail byte 0x5C is no separator";
    EXPECT_EQ(TerrainFileName(""), "");
}

TEST(ClayTerrain, MaterialsWithoutStatesAreWhiteAndBuiltWithDrawingOff) {
    voktest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (int v : {1, 2})
        files.emplace_back(dir.file("v" + std::to_string(v) + ".cmp"),
                           R"({"kind": "CMP", "version": )" + std::to_string(v) + "}");
    ASSERT_TRUE(voktest::MakeTerrains(files, dir.file("v")));
    voktest::RecordingDriver driver;
    SceneManager scene(nullptr);
    scene.SetDriver(&driver);
    // The terrain is created while drawing is off. The materials still have to be built then,
    // because Create() is not called again when drawing is switched on.
    scene.SceneSettings().terrainShown = false;
    for (int v : {1, 2}) {
        SCOPED_TRACE(v);
        CoreTerrain data(nullptr, dir.path().c_str(), ("v" + std::to_string(v) + ".cmp").c_str());
        ASSERT_TRUE(data.Load(nullptr, 0));
        CClayTerrain t(&scene, &data, "clay");
        ASSERT_TRUE(t.Create());
        for (int i = 0; i < 2; ++i) {
            const Material& m = t.GetLayerMaterial(i);
            EXPECT_EQ(m.type, i == 0 ? 0 : 8);
            for (const Color4& c : {m.ambient, m.diffuse, m.specular}) EXPECT_EQ(c, (Color4{1, 1, 1, 1}));
            EXPECT_EQ(m.emissive, (Color4{0, 0, 0, 0}));
            EXPECT_FLOAT_EQ(m.power, 1.0f);
            // The addresses are compared, not the values: the tile has to refer to the terrain's
            // own material, so that a later change to it reaches the draw.
            EXPECT_EQ(t.GetTile(i)->GetMaterial(), &t.GetLayerMaterial(i));
        }
        // Drawing switched on later draws those materials.
        scene.SceneSettings().terrainShown = true;
        t.BeginCells();
        ASSERT_EQ(t.AddCell(0, 0, nullptr, 0), 1);
        RenderOperation op;
        // Emptied just before Render(), so the count below holds this one draw. One cell makes one
        // run, and the second layer adds no draw of its own.
        driver.ClearLog();
        t.Render(&op);
        EXPECT_EQ(driver.CountOf("RenderPrimitive"), 1);
        ASSERT_FALSE(driver.draws.empty());
        EXPECT_EQ(driver.draws.back().material.type, 0);
        scene.SceneSettings().terrainShown = false;
    }
    scene.SetDriver(nullptr);
}

TEST(ClayTerrain, LayerCompositionIsNamedUnderTheTextureFolder) {
    voktest::TempDir dir;
    std::filesystem::create_directories(dir.file("maps"));
    ASSERT_TRUE(voktest::MakeTerrains(
        {{dir.file("maps/hill.cmp"), R"({"kind": "CMP", "lists": [{"names": ["a.dds"]}, {"names": ["b.dds", ""],
            "pairs": [[3, 4, 0, 0], [5, 6, 0, 0]], "floats": [2, 3]}]})"}},
        dir.file("c")));
    voktest::RecordingDriver driver;
    SceneManager scene(nullptr);
    scene.SetDriver(&driver);
    scene.SceneSettings().texturePrefix = "tex/";
    CoreTerrain hill(nullptr, dir.path().c_str(), "maps/hill.cmp");
    ASSERT_TRUE(hill.Load(nullptr, 0));
    {
        CClayTerrain t(&scene, &hill, "clay");
        ASSERT_TRUE(t.Create());
        // One composition is asked for each of the two lists. Last() sees the second, whose name
        // keeps the file's own name, drops its folder and extension, and ends in the list's
        // number.
        ASSERT_EQ(driver.CountOf("CreateTextureFromFiles"), 2);
        const voktest::DriverCall* call = driver.Last("CreateTextureFromFiles");
        ASSERT_FALSE(call->texts.empty());
        EXPECT_EQ(call->texts.back(), "tex/hill.1");
        // count, the two floats, header values 3 and 2, the list, 0, 0.
        const std::vector<double> expected = {2, 2, 3, double(hill.m_nHeader[2]), double(hill.m_nHeader[1]), 1, 0, 0};
        EXPECT_EQ(call->args, expected);
        // The driver composes nothing: untextured, and no second layer drawn.
        EXPECT_EQ(t.GetLayerMaterial(1).textures[0], nullptr);
    }
    driver.ClearLog();
    // A name that outgrows its 512-byte slot (the file's names cannot, with
    // the folders the resource names allow; the slot must hold anyway).
    auto longNames = ClayData(4, 4, 1.0f, 1.0f, 1, 0);
    // 600 characters cannot fit the 512-byte slot. The pair set on the next line gives the entry
    // its matching data, so that the name's length is the one thing wrong with it.
    longNames->m_lists[0].names = {std::string(600, 'n')};
    longNames->m_lists[0].first = {{0, 0}};
    {
        CClayTerrain t(&scene, longNames.get(), "clay");
        ASSERT_TRUE(t.Create());
        EXPECT_EQ(driver.CountOf("CreateTextureFromFiles"), 0) << "a path longer than its slot is refused";
    }
    scene.SetDriver(nullptr);
}

TEST(ClayTerrain, FogChangesNothing) {
    SceneManager scene(nullptr);
    Camera* camera = scene.CreateCamera(0, "camera");
    camera->SetSpaceId(0);
    const float far = camera->GetZFar();
    auto d = ClayData(4, 4, 1.0f, 1.0f, 1, 0);
    CClayTerrain t(&scene, d.get(), "clay");
    ASSERT_TRUE(t.Create());
    // The fog ends range from close by to very far, so neither a shorter nor a longer distance may
    // move the camera's far plane. The view distance setting reports that same plane as a whole
    // number.
    for (float end : {100.0f, 800.0f, 1e6f}) {
        t.UpdateFog(end);
        EXPECT_EQ(camera->GetZFar(), far);
    }
    EXPECT_EQ(t.GetViewDistanceSetting(), static_cast<int>(far));
}

TEST(ClayTerrain, TheFactoryMakesTheClayKindFromItsPoolAndGivesBackOnlyItsOwn) {
    voktest::TempDir dir;
    ASSERT_TRUE(voktest::MakeTerrain(dir.file("c.cmp"), R"({"kind": "CMP", "width": 8, "height": 8,
        "heights": {"kind": "plane", "base": 0, "dc": 1, "dr": 0}})"));
    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.path().c_str());
    // Declared after the resource manager, so it is destroyed first. The terrain the scene still
    // holds at the end can then give its data back while the manager exists.
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    InstallTerrains(scene);
    ITerrain* terrain = scene.CreateClayTerrain("clay", "c.cmp", 0);
    ASSERT_NE(terrain, nullptr);
    // The same name gives the same loaded data with one more reference, which this test has to
    // give back itself.
    CoreTerrain* again = LoadClayTerrain(resources, "c.cmp");  // a second holder
    ASSERT_NE(again, nullptr);
    float y = 0;
    EXPECT_TRUE(scene.GetTerrainY(1.0f, 0.5f, y));
    // Makes the scene drop its terrain and, with it, that terrain's reference. The data must stay
    // loaded, since the second reference is still out.
    scene.SetClayTerrain(nullptr);
    EXPECT_TRUE(again->IsLoaded()) << "the other holder's reference stays";
    resources.UnloadResource(RESPOOL_CLAY_TERRAIN, again, true);
    // The scene deletes the terrain it holds when it goes.
    ASSERT_NE(scene.CreateClayTerrain("clay", "c.cmp", 0), nullptr);
}

// ---- the scene's ground pick over read-only terrain ---------------------------------------------

// A scene whose only ground is read-only terrain with a border and split
// cells.
TEST(ClayScenePick, TheGroundPickHitsTheDrawnTrianglesAndNotTheBorder) {
    voktest::RecordingDriver driver{800, 600};
    SceneManager scene(nullptr);
    scene.SetDriver(&driver);
    auto owned = ClayData(16, 16, 2.0f, 0.1f, 9, 3, 1);
    CoreTerrain& data = *owned;
    // As the reader keeps them: the ray walks down to the lowest ground.
    const auto [low, high] = std::minmax_element(data.m_heights.begin(), data.m_heights.end());
    // ClayData() leaves both limits unset, and the pick would stop its walk at the wrong height.
    // With a scale of 0.1 the ground lies between -4 and 4 at the most.
    data.m_fMinHeight = *low * data.m_fHeightScale;
    data.m_fMaxHeight = *high * data.m_fHeightScale;
    // The terrain is allocated bare because the scene takes it over and deletes it. It in turn
    // takes over the data; moving the pointer does not move the object, so the reference named
    // data stays valid.
    auto* clay = new CClayTerrain(&scene, &data, "clay");
    clay->OwnData(std::move(owned));
    scene.SetClayTerrain(clay);
    ASSERT_TRUE(clay->Create());
    ASSERT_EQ(scene.GetTerrain(), nullptr);
    int split = 0;
    for (uint8_t f : data.m_flags[0]) split += (f & 0x40) != 0;
    ASSERT_GT(split, 20) << "the diagonals must be tested";

    // Every triangle as the terrain draws it, split cells included.
    ASSERT_TRUE(clay->CreateTiles(1000));
    // The whole ground, border cells included, is added, so the reference triangles also cover the
    // hits that must be written but answered with false.
    clay->BeginCells();
    for (int z = -8; z < 8; ++z)
        for (int x = -8; x < 8; ++x) ASSERT_EQ(clay->AddCell(x, z, nullptr, 0), 1);
    const auto triangles = TileTriangles(*clay->GetTile(0));
    ASSERT_EQ(triangles.size(), 16u * 16u * 2u);

    std::mt19937 rng(17);
    // Rays start above the highest ground, 4 units, and up to 20 units out, while the ground ends
    // at 16. Aiming up to 18 units out lets some of them pass beside it, which supplies the
    // misses.
    std::uniform_real_distribution<float> across(-20, 20), above(8, 40), aim(-18, 18);
    int inside = 0, border = 0, misses = 0;
    for (int i = 0; i < 600; ++i) {
        const Vector3 origin(across(rng), above(rng), across(rng));
        Vector3 dir = Vector3(aim(rng), 0, aim(rng)) - origin;
        dir.Normalize();
        Vector3 nearest;
        // The negative limit leaves the ray's length unbounded.
        const bool expected = voktest::NearestTriangleHit(triangles, origin, dir, -1.0f, nearest);
        // Values no cell can have. PickTerrain() changes them when the ray meets ground, even in
        // the border, so the column tells a hit apart from the returned answer.
        int column = -999, row = -999;
        Vector3 hit(1e9f, 1e9f, 1e9f);
        const bool answered = scene.PickTerrain(origin, dir, column, row, hit);
        ASSERT_EQ(column != -999, expected) << "ray " << i;
        if (!expected) {
            ++misses;
            continue;
        }
        EXPECT_NEAR((hit - nearest).Length(), 0.0f, 1e-3f) << "ray " << i;
        // A hit in the border cells is written but answers false.
        const bool playable = data.IsInTerrain(hit.x, hit.z);
        EXPECT_EQ(answered, playable) << "ray " << i;
        (playable ? inside : border)++;
    }
    // The three counts make sure that each outcome came up often enough to be tested at all.
    EXPECT_GT(inside, 300) << border << " " << misses;
    EXPECT_GT(border, 20) << inside << " " << misses;
    EXPECT_GT(misses, 20) << inside << " " << border;

    // The camera form: straight down onto a point of the ground.
    scene.CreateViewport(0, 0, 0, 800, 600, 0);
    Camera* camera = scene.CreateCamera(0, "camera");
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetAspect(800.0f / 600.0f);
    camera->SetPosition(Vector3(3.5f, 30, 5.5f));
    // The target is moved by a thousandth along z because a view exactly along the up axis leaves
    // the camera's sideways direction undefined.
    camera->LookAt(Vector3(3.5f, 0, 5.5f + 1e-3f));
    camera->UpdateView();
    Vector3 hit;
    // (400, 300) is the middle of the 800 x 600 viewport, so the ray follows the line of sight and
    // lands near (3.5, 5.5). The height is then compared at the point actually hit, which may be
    // slightly off that.
    ASSERT_TRUE(scene.PickTerrain(0, 400, 300, hit));
    float ground = 0;
    ASSERT_TRUE(scene.GetTerrainY(hit.x, hit.z, ground));
    EXPECT_NEAR(hit.y, ground, 1e-3f);
    EXPECT_NEAR(hit.x, 3.5f, 0.05f);
    EXPECT_NEAR(hit.z, 5.5f, 0.05f);
}

// ---- a packaged game's read-only terrain ---------------------------------------------------------

namespace {

// The engine's side of a client manager: room for a megabyte in each
// package.
struct ClayPackageHost : IResourceHost {
    void SetClientForm(bool) override {}
    int PackagePoolSize(int) const override { return 1 << 20; }
};

// The usual ZIP checksum, worked out bit by bit from the low end without a table. Empty input
// gives 0, because the starting value is inverted again at the end.
uint32_t ClayZipCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    // Taken as unsigned because a plain char may be negative from 0x80 up, and its sign bits would
    // then spill into the upper part of the checksum.
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A package of one stored entry, written here: the terrain tests keep to
// one child process each.
std::string ClayOneEntryZip(const std::string& name, const std::string& data) {
    using voktest::Le16;
    using voktest::Le32;
    // The entry is stored without compression, so this one size serves as both the packed and the
    // unpacked size.
    const uint32_t crc = ClayZipCrc(data), size = static_cast<uint32_t>(data.size());
    // These fields stand in the same order in the local header and in the central directory, so
    // they are built once. The date 0x21 is month 1, day 1 of the format's first year, since a
    // month or day of 0 would not be a valid date.
    const std::string common = Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x21) + Le32(crc) + Le32(size) +
                               Le32(size) + Le16(static_cast<uint16_t>(name.size())) + Le16(0);
    const std::string local = Le32(0x04034b50) + common + name + data;
    // The last number before the name is the offset of the local header. It is 0 because the
    // single entry starts the file.
    const std::string central =
        Le32(0x02014b50) + Le16(20) + common + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(0) + name;
    // The end record holds the entry count twice, then the directory's size and where it starts,
    // which is right behind the local part. For a 16-character name the directory starts at 30 +
    // 16 + the data's size.
    return local + central + Le32(0x06054b50) + Le16(0) + Le16(0) + Le16(1) + Le16(1) +
           Le32(static_cast<uint32_t>(central.size())) + Le32(static_cast<uint32_t>(local.size())) + Le16(0);
}

}  // namespace

TEST(ClayTerrainPackage, APackagedGameLoadsItsClayTerrainFromThePackage) {
    voktest::TempDir dir;
    // The demo's read-only terrain, taken from the demo's package, in a
    // package of its own.
    std::string bytes;
    {
        CPack demo;
        ASSERT_EQ(demo.Open((voktest::SourcePath("demo/data") + "/").c_str(), "resource.zip", 1 << 20, 1 << 20, ""), 1);
        ASSERT_GT(demo.Extract("terrain\\demo.cmp"), 0);
        // Copied by its size, since the data may contain zero bytes, and copied here because the
        // package that owns the buffer ends with this block.
        bytes.assign(reinterpret_cast<const char*>(demo.GetData()), size_t(demo.GetDataSize()));
    }
    ASSERT_GT(bytes.size(), 100u);
    dir.write("resource.zip", ClayOneEntryZip("terrain/demo.cmp", bytes));

    // Declared before the manager that is given its address, so it also outlives it.
    ClayPackageHost host;
    voktest::StockResourceManager resources(&host);
    resources.SetResourceRoot(dir.path().c_str());
    ASSERT_EQ(resources.Initialize((dir.path() + "/").c_str(), true), 0);
    // Confirms that the pool reads from the package. Without one the terrain would be looked for
    // on disk, and the test would prove something else.
    ASSERT_NE(resources.GetPool(RESPOOL_CLAY_TERRAIN).GetPack(), nullptr);
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    InstallTerrains(scene);
    voktest::LogCapture log(dir);

    auto* clay = dynamic_cast<CClayTerrain*>(scene.CreateClayTerrain("clay", "terrain\\demo.cmp", 0));
    ASSERT_NE(clay, nullptr);
    const CoreTerrain& packed = *clay->Data();
    EXPECT_TRUE(packed.IsLoaded());
    // The same terrain as read from its file, its texture names beside it
    // in the package.
    CoreTerrain disk(nullptr, "", "demo.cmp");
    // The path given here supplies the folder for the texture names, so they come out as they do
    // for the packaged terrain and can be compared one by one.
    ASSERT_TRUE(disk.ReadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "terrain\\demo.cmp"));
    EXPECT_EQ(packed.m_nWidth, disk.m_nWidth);
    EXPECT_EQ(packed.m_nHeight, disk.m_nHeight);
    EXPECT_EQ(packed.m_heights, disk.m_heights);
    ASSERT_EQ(packed.m_lists[0].Count(), disk.m_lists[0].Count());
    for (int i = 0; i < disk.m_lists[0].Count(); ++i) EXPECT_EQ(packed.m_lists[0].names[i], disk.m_lists[0].names[i]);
    float y = 0, expected = 0;
    ASSERT_TRUE(disk.GetTerrainY(1.5f, -2.5f, expected));
    ASSERT_TRUE(scene.GetTerrainY(1.5f, -2.5f, y));
    // Compared exactly, without a tolerance: both terrains hold the same data and go through the
    // same calculation.
    EXPECT_EQ(y, expected);

    // A terrain the package lacks is not made, and says why.
    EXPECT_EQ(scene.CreateClayTerrain("other", "terrain\\absent.cmp", 0), nullptr);
    EXPECT_TRUE(log.contains("absent.cmp is not in the resource package"));
}
