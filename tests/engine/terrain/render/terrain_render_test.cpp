// The editable terrain's render object: tiles, cell emission and texturing,
// the segment pick, and what the scene's frame hands in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/io/Pack.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "engine/terrain/render/TerrainTile.h"
#include "tests/support/RecordingDriver.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/engine/terrain/render/TerrainTriangles.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// A flat terrain of w x h cells of the given size and height scale with
// `materials` materials, all cells material 0; no scene.
std::unique_ptr<CTerrainData> MakeData(int w, int h, float cell = 1.0f, int materials = 1, float heightScale = 0.25f) {
    auto d = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    EXPECT_TRUE(d->NewData("base.jpg", w, h, 0, 0, 0, 256, cell, heightScale * 256));
    d->m_nMaterialCount = static_cast<uint16_t>(materials);
    for (int i = 0; i < materials; ++i) d->m_fTextureScales[i] = 1.0f;
    return d;
}

// Material byte of the bordered cell of grid cell (cx, cz).
uint8_t& CellMaterial(CTerrainData& d, int cx, int cz) { return d.m_cellMaterials[d.Cell(cx + 1, cz + 1)]; }

struct Drawn {
    std::unique_ptr<CTerrainData> data;
    std::unique_ptr<CTerrain> terrain;
};

Drawn MakeTerrain(std::unique_ptr<CTerrainData> data, int limit = 64, SceneManager* scene = nullptr) {
    Drawn t;
    t.data = std::move(data);
    t.terrain = std::make_unique<CTerrain>(scene, t.data.get(), "t");
    t.terrain->SetTileLimit(limit);
    EXPECT_TRUE(t.terrain->Create());
    t.terrain->BeginCells();
    return t;
}

int Vertices(CTerrain& t, int tile) { return t.GetTile(tile) ? t.GetTile(tile)->Arrays().VertexCount() : -1; }

// ---- tiles ---------------------------------------------------------------------------------------

TEST(TerrainTile, FillsTheRenderRecordOfItsSets) {
    struct Case {
        int sets;
        bool clay;
        int filledArrays;
    } cases[] = {{1, false, 1}, {2, false, 2}, {2, true, 3}, {1, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sets << " sets, clay " << c.clay);
        CTerrainTile editable(c.sets);
        TerrainTile clay(nullptr, c.sets, 1);
        RenderObject& tile = c.clay ? static_cast<RenderObject&>(clay) : editable;
        TerrainTileArrays& a = c.clay ? clay.Arrays() : editable.Arrays();
        EXPECT_EQ(a.VertexCount(), 0);
        EXPECT_EQ(a.Positions(), nullptr);
        EXPECT_EQ(tile.GetKind(), RO_KIND_TERRAIN_TILE);
        ASSERT_TRUE(c.clay ? clay.Allocate(10) : editable.Allocate(10));
        a.Grow(6);
        RenderOperation op;
        tile.GetRenderOperation(&op);
        EXPECT_EQ(op.primitiveType, 0u);
        EXPECT_EQ(op.vertexFormat, 7u);
        EXPECT_EQ(op.vertexCount, 6u);
        EXPECT_EQ(op.texCoordSetCount, c.sets);
        int filled = 0;
        for (int s = 0; s < 4; ++s) filled += op.texCoords[s] != nullptr;
        EXPECT_EQ(filled, c.filledArrays);
        for (int s = 0; s < c.sets; ++s) EXPECT_EQ(op.texCoordSizes[s], 2u);
        if (c.filledArrays == 3) {
            EXPECT_EQ(op.texCoords[2], op.texCoords[0]);
        }
    }
}

TEST(TerrainTile, RefusesCapacitiesItCannotHold) {
    CTerrainTile tile(2);
    EXPECT_FALSE(tile.Allocate(-1));
    EXPECT_FALSE(tile.Allocate(std::numeric_limits<int>::max()));
    EXPECT_EQ(tile.Arrays().Capacity(), 0);
    EXPECT_FALSE(tile.Arrays().HasRoom());
}

TEST(TerrainTile, FileNameIsTheLastComponent) {
    EXPECT_EQ(TerrainFileName("maps\\forest/hill.ter"), "hill.ter");
    EXPECT_EQ(TerrainFileName("hill.ter"), "hill.ter");
    EXPECT_EQ(TerrainFileName(""), "");
    EXPECT_EQ(TerrainFileName(nullptr), "");
}

// ---- the render object's settings ------------------------------------------------------------------

TEST(TerrainObject, DistancesFogAndUnit) {
    Drawn t = MakeTerrain(MakeData(8, 8, 2.5f));
    EXPECT_EQ(t.terrain->GetViewDistanceSetting(), 500);
    EXPECT_EQ(t.terrain->GetLodDistance(0), 400);
    EXPECT_EQ(t.terrain->GetLodDistance(1), 320);
    EXPECT_EQ(t.terrain->GetUnit(), 2);
    t.terrain->UpdateFog(100);
    EXPECT_EQ(t.terrain->GetFarPlane(), 500);
    t.terrain->UpdateFog(800);
    EXPECT_EQ(t.terrain->GetFarPlane(), 800);
}

TEST(TerrainObject, RefusesUnitsAndScalesThatAreNotPositiveAndFinite) {
    const float bad[] = {0.0f, -1.0f, std::nanf(""), INFINITY};
    for (float v : bad)
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(testing::Message() << v << " as " << (which ? "height scale" : "unit"));
            auto d = MakeData(4, 4);
            (which ? d->m_fHeightScale : d->m_fCellSizeX) = v;
            CTerrain terrain(nullptr, d.get(), "t");
            terrain.SetTileLimit(4);
            EXPECT_FALSE(terrain.Create());
        }
}

// ---- cell emission ---------------------------------------------------------------------------------

TEST(TerrainCells, AddCellAnswers) {
    Drawn t = MakeTerrain(MakeData(8, 8), 2);
    EXPECT_EQ(t.terrain->AddCell(4, 0, nullptr, 0), 0);   // x = halfW
    EXPECT_EQ(t.terrain->AddCell(0, -5, nullptr, 0), 0);  // z below -halfH
    EXPECT_EQ(t.terrain->AddCell(-4, -4, nullptr, 0), 1);
    EXPECT_EQ(t.terrain->AddCell(-4, -4, nullptr, 0), -2);
    EXPECT_EQ(t.terrain->AddCell(3, 3, nullptr, 0), 1);
    EXPECT_EQ(t.terrain->AddCell(0, 0, nullptr, 0), -1);  // two cells fill the tiles
    t.terrain->BeginCells();
    EXPECT_EQ(Vertices(*t.terrain, 0), 0);
    EXPECT_EQ(t.terrain->AddCell(-4, -4, nullptr, 0), 1);
}

// Cells of a material above 0 never enter tile 0: the tile written must be
// the one whose room is tested.
TEST(TerrainCells, AFullLayerTileStopsTheCells) {
    auto d = MakeData(8, 8, 1.0f, 2);
    for (int cz = 0; cz < 8; ++cz)
        for (int cx = 0; cx < 8; ++cx) CellMaterial(*d, cx, cz) = 1;
    Drawn t = MakeTerrain(std::move(d), 3);
    int taken = 0;
    for (int z = -4; z < 4; ++z)
        for (int x = -4; x < 4; ++x)
            if (t.terrain->AddCell(x, z, nullptr, 0) == 1) ++taken;
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(Vertices(*t.terrain, 1), 18);
    EXPECT_EQ(Vertices(*t.terrain, 0), 0);
}

struct EmissionCase {
    const char* name;
    int ownMaterial;
    int neighbourDx, neighbourDz, neighbourMaterial;  // 0, 0: none
    int tile;
    int expectedVertices;
    int expectedCode;  // -1: not looked at
};

TEST(TerrainCells, WhichTilesTakeACellAndItsCode) {
    const EmissionCase cases[] = {
        {"+x+z neighbour of material 2 in tile 2", 0, 1, 1, 2, 2, 6, 1},
        {"+x+z neighbour of material 2 in tile 0", 0, 1, 1, 2, 0, 6, -1},
        {"+x+z neighbour: tile 1 takes nothing", 0, 1, 1, 2, 1, 0, -1},
        {"-x neighbour of 1: groups P00 and P01", 0, -1, 0, 1, 1, 6, 7},
        {"-z neighbour of 3: groups P00 and P10", 0, 0, -1, 3, 3, 6, 6},
        {"own material 3 all round: full entry", 3, 0, 0, 0, 3, 6, 0},
        {"own material 3: not in tile 0", 3, 0, 0, 0, 0, 0, -1},
    };
    for (const EmissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = MakeData(8, 8, 1.0f, 4);
        for (int cz = 0; cz < 8; ++cz)
            for (int cx = 0; cx < 8; ++cx) CellMaterial(*d, cx, cz) = static_cast<uint8_t>(c.ownMaterial);
        if (c.neighbourDx || c.neighbourDz)
            CellMaterial(*d, 4 + c.neighbourDx, 4 + c.neighbourDz) = c.neighbourMaterial;
        Drawn t = MakeTerrain(std::move(d));
        // The last material the cell enters leaves its code behind; emit
        // into the one tile looked at by hiding the rest.
        ASSERT_EQ(t.terrain->AddCell(0, 0, nullptr, 0), 1);
        EXPECT_EQ(Vertices(*t.terrain, c.tile), c.expectedVertices);
        if (c.expectedCode >= 0) {
            int code = t.terrain->GetTransitionCode(t.data->m_cellMaterials.data(), t.data->m_tileTextures.data(), 5, 5,
                                                    10, c.tile);
            EXPECT_EQ(code, c.expectedCode);
        }
    }
}

TEST(TerrainCells, TransitionCodesOfEveryGroupSet) {
    // Groups by bit: 0 P00 (neighbour -x-z), 1 P10 (+x-z), 2 P01 (-x+z),
    // 3 P11 (+x+z): a diagonal neighbour counts in its one group.
    const int codes[16] = {0, 3, 2, 6, 4, 7, 13, 9, 1, 14, 5, 12, 8, 10, 11, 0};
    const int dx[4] = {-1, 1, -1, 1}, dz[4] = {-1, -1, 1, 1};
    for (int set = 0; set < 16; ++set) {
        SCOPED_TRACE(set);
        std::vector<uint8_t> m(16, 0);
        for (int g = 0; g < 4; ++g)
            if (set & (1 << g)) m[(1 + dx[g]) + (1 + dz[g]) * 4] = 5;
        Drawn t = MakeTerrain(MakeData(2, 2));
        EXPECT_EQ(t.terrain->GetTransitionCode(m.data(), nullptr, 1, 1, 4, 5), codes[set]);
    }
}

TEST(TerrainCells, ReservedNeighboursKeepALayerToItsOwnCells) {
    auto d = MakeData(8, 8, 1.0f, 3);
    CellMaterial(*d, 5, 4) = 2;
    Drawn t = MakeTerrain(std::move(d));
    t.data->m_tileScales[t.data->Cell(4, 5)] = 0x12;  // neighbour -x of cell (4, 4): reserves material 2
    ASSERT_EQ(t.terrain->AddCell(0, 0, nullptr, 0), 1);
    EXPECT_EQ(Vertices(*t.terrain, 2), 0);
    t.data->m_tileScales[t.data->Cell(4, 5)] = 0x02;  // high nibble clear: no reservation
    t.terrain->BeginCells();
    ASSERT_EQ(t.terrain->AddCell(0, 0, nullptr, 0), 1);
    EXPECT_EQ(Vertices(*t.terrain, 2), 6);
}

TEST(TerrainCells, HiddenVerticesDropTheirTriangles) {
    struct Case {
        int dc, dr;  // hidden vertex relative to the cell's low corner
        int vertices;
    } cases[] = {{1, 0, 3}, {0, 1, 3}, {0, 0, 0}, {1, 1, 0}, {2, 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dc << "," << c.dr);
        auto d = MakeData(8, 8);
        d->m_vertexFlags[d->Vertex(4 + c.dc, 4 + c.dr)] = 1;
        Drawn t = MakeTerrain(std::move(d));
        t.terrain->AddCell(0, 0, nullptr, 0);
        EXPECT_EQ(Vertices(*t.terrain, 0), c.vertices);
    }
    // With P10 hidden the one triangle is P00, P01, P11.
    auto d = MakeData(8, 8);
    d->m_vertexFlags[d->Vertex(5, 4)] = 1;
    Drawn t = MakeTerrain(std::move(d));
    t.terrain->AddCell(0, 0, nullptr, 0);
    const float* p = t.terrain->GetTile(0)->Arrays().Positions();
    const float expected[9] = {0, 0, 0, 0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(p[i], expected[i]) << i;
}

TEST(TerrainCells, TgaBaseTakesNoCells) {
    voktest::RecordingDriver driver;
    voktest::StockResourceManager resources;
    SceneManager scene(nullptr);
    scene.SetDriver(&driver);
    scene.SetResourceManager(&resources);
    auto d = MakeData(8, 8, 1.0f, 2);
    std::snprintf(d->m_szTextureNames[0], 260, "ground.tga");
    CellMaterial(*d, 4, 5) = 1;
    Drawn t = MakeTerrain(std::move(d), 16, &scene);
    EXPECT_EQ(t.terrain->GetBaseLayerFlag(), 1);
    ASSERT_EQ(t.terrain->AddCell(0, 0, nullptr, 0), 1);
    EXPECT_EQ(Vertices(*t.terrain, 0), 0);
    EXPECT_EQ(Vertices(*t.terrain, 1), 6);
    // The layer draws with the transition type, the base opaque.
    EXPECT_EQ(t.data->m_materials[1].type, 14);
    EXPECT_EQ(t.data->m_materials[0].type, 0);
}

// ---- texture coordinates ---------------------------------------------------------------------------

TEST(TerrainTexturing, TextureOriginRepeatsEveryScaleCells) {
    struct Case {
        float scale;
        int column;
        float u;
    } cases[] = {{4, 0, 0},
                 {4, 4, 0},
                 {4, 8, 0},
                 {4, 5, 0.25f},
                 {4, 7, 0.75f},
                 {2, 3, 0.5f},
                 // scale 0 would divide by zero: it counts as 1.
                 {0, 3, 0},
                 {0.0005f, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " column " << c.column);
        auto d = MakeData(16, 16);
        d->m_fTextureScales[0] = c.scale;
        Drawn t = MakeTerrain(std::move(d));
        ASSERT_EQ(t.terrain->AddCell(c.column - 8, 0, nullptr, 0), 1);
        // The first vertex is P00.
        const float* uv = t.terrain->GetTile(0)->Arrays().TexCoords(0);
        EXPECT_FLOAT_EQ(uv[0], c.u);
        EXPECT_TRUE(std::isfinite(uv[2]) && std::isfinite(uv[3]));
    }
}

TEST(TerrainTexturing, OrientationSixWithBothInsetsMovesEachCoordinateByHalf) {
    Drawn t = MakeTerrain(MakeData(4, 4));
    CTerrain::SCellFields& f = t.terrain->Fields();
    f.code = 0;
    f.step = 1.0f, f.originX = 0, f.originZ = 0;
    std::vector<uint8_t> m(36, 0x60);  // orientation 6, material 0
    std::vector<uint16_t> tiles(36, 0x0053);
    t.terrain->GetTransitionCode(m.data(), tiles.data(), 2, 2, 6, 0);
    EXPECT_EQ(f.orientation, 6);
    EXPECT_EQ(f.insetMode, 3);
    EXPECT_FLOAT_EQ(f.insetAmount, 5);
    // First triangle: layout C = (U, W), (U+E, W), (U+E, W-E), (U, W-E) with
    // U = 0, W = 1, E = 1; bit 1: P00.u, P10.u, P11.v, P01.v +m; bit 2:
    // P00.v -m, P10.v +m, P11.u -m, P01.u +m.
    t.terrain->ComputeCellUV(1, 0, 0, 1);
    const float first[4][2] = {{0.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(f.uv[k][c], first[k][c]) << k << "," << c;
    // Second triangle: layout B = (U, W), (U, W-E), (U+E, W-E), (U+E, W).
    t.terrain->ComputeCellUV(1, 1, 0, 1);
    const float second[4][2] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {1.5f, 1.5f}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(f.uv[k][c], second[k][c]) << k << "," << c;
}

TEST(TerrainTexturing, LayerTilesTakeTheAtlasEntryInTheirFirstSet) {
    auto d = MakeData(8, 8, 1.0f, 3);
    CellMaterial(*d, 5, 5) = 2;  // +x+z: code 1
    Drawn t = MakeTerrain(std::move(d));
    ASSERT_EQ(t.terrain->AddCell(0, 0, nullptr, 0), 1);
    const float* uv = t.terrain->GetTile(2)->Arrays().TexCoords(0);
    // Triangle 0x01: P00, P01, P11 of code 1's entry.
    const float expected[6] = {0.3875f, 0.1f, 0.3875f, 0.9f, 0.4875f, 0.9f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(uv[i], expected[i]) << i;
}

// ---- drawn = queried -------------------------------------------------------------------------------

std::unique_ptr<CTerrainData> RandomHills(int w, int h, float cell, uint32_t seed) {
    auto d = MakeData(w, h, cell, 1, 0.5f);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> height(-40, 40);
    for (auto& v : d->m_heights) v = static_cast<int16_t>(height(rng));
    d->UpdateHeightRange(-w / 2, -h / 2, w, h);
    d->BuildLighting();
    return d;
}

Vector3 TriangleCentre(const float* p) {
    return Vector3((p[0] + p[3] + p[6]) / 3, (p[1] + p[4] + p[7]) / 3, (p[2] + p[5] + p[8]) / 3);
}

// Every triangle of the tiles, as world points.
std::vector<std::array<Vector3, 3>> TileTriangles(CTerrain& t) {
    voktest::TerrainTriangles out;
    for (int i = 0; i < Terrain::kMaxTiles; ++i) {
        CTerrainTile* tile = t.GetTile(i);
        if (tile) voktest::AppendTriangles(tile->Arrays().Positions(), tile->Arrays().VertexCount(), out);
    }
    return out;
}

TEST(TerrainDrawnIsQueried, HeightsOfTheEmittedTrianglesAreTheQueriedHeights) {
    Drawn t = MakeTerrain(RandomHills(16, 12, 2.0f, 7), 400);
    for (int z = -6; z < 6; ++z)
        for (int x = -8; x < 8; ++x) ASSERT_EQ(t.terrain->AddCell(x, z, nullptr, 0), 1);
    const auto triangles = TileTriangles(*t.terrain);
    ASSERT_EQ(triangles.size(), 16u * 12u * 2u);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> ux(-15.9f, 15.9f), uz(-11.9f, 11.9f);
    for (int n = 0; n < 500; ++n) {
        const float x = ux(rng), z = uz(rng);
        float queried = 0;
        ASSERT_TRUE(t.data->GetTerrainY(x, z, queried));
        int found = 0;
        for (const auto& tri : triangles) {
            const Vector3 &a = tri[0], &b = tri[1], &c = tri[2];
            const float den = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
            const float l1 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / den;
            const float l2 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / den;
            const float l3 = 1 - l1 - l2;
            if (l1 < -1e-4f || l2 < -1e-4f || l3 < -1e-4f) continue;
            ++found;
            EXPECT_NEAR(l1 * a.y + l2 * b.y + l3 * c.y, queried, 1e-3f) << x << "," << z;
        }
        EXPECT_GE(found, 1) << x << "," << z;
    }
}

TEST(TerrainDrawnIsQueried, PickSegmentFindsTheNearestHitOfAllTriangles) {
    Drawn t = MakeTerrain(RandomHills(16, 16, 2.0f, 11), 400);
    for (int z = -8; z < 8; ++z)
        for (int x = -8; x < 8; ++x) ASSERT_EQ(t.terrain->AddCell(x, z, nullptr, 0), 1);
    const auto triangles = TileTriangles(*t.terrain);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-15.5f, 15.5f), y(-25.0f, 25.0f);
    int hits = 0;
    for (int n = 0; n < 400; ++n) {
        const Vector3 a(u(rng), y(rng), u(rng)), b(u(rng), y(rng), u(rng));
        const Vector3 d = a - b;
        const float len = d.Length();
        const Vector3 dir = d / len;
        Vector3 nearest;
        const bool expected = voktest::NearestTriangleHit(triangles, b, dir, len, nearest);
        Vector3 hit;
        const bool got = t.terrain->PickSegment(a, b, hit);
        ASSERT_EQ(got, expected) << n;
        if (got) {
            ++hits;
            EXPECT_NEAR((hit - nearest).Length(), 0.0f, 1e-3f) << n;
        }
    }
    EXPECT_GT(hits, 50);
}

TEST(TerrainPick, SegmentEdgeCases) {
    Drawn t = MakeTerrain(MakeData(8, 8, 1.0f), 100);
    Vector3 hit;
    EXPECT_FALSE(t.terrain->PickSegment(Vector3(1, 5, 1), Vector3(1, 5, 1), hit));              // a == b
    EXPECT_TRUE(t.terrain->PickSegment(Vector3(1.5f, -5, 1.5f), Vector3(1.5f, 5, 1.5f), hit));  // vertical
    EXPECT_NEAR(hit.y, 0.0f, 1e-5f);
    EXPECT_FALSE(t.terrain->PickSegment(Vector3(1.5f, -5, 1.5f), Vector3(9, 5, 1.5f), hit));    // b outside
    EXPECT_FALSE(t.terrain->PickSegment(Vector3(1.5f, 2, 1.5f), Vector3(2.5f, 5, 1.5f), hit));  // ends above
    // From above to below, ending exactly in a's cell.
    EXPECT_TRUE(t.terrain->PickSegment(Vector3(3.5f, -1, 0.2f), Vector3(-3.5f, 1, 0.1f), hit));
    EXPECT_NEAR(hit.x, 0.0f, 1e-4f);
}

// ---- the frame hands in the cells ------------------------------------------------------------------

TEST(TerrainFrame, CellsComeNearestFirstUntilTheTilesAreFull) {
    voktest::RecordingDriver driver;
    SceneManager scene(nullptr);
    scene.SetDriver(&driver);
    scene.ToggleRendering(true);
    auto d = MakeData(64, 64, 2.0f);
    auto* terrain = new CTerrain(&scene, d.get(), "t");
    terrain->SetTileLimit(50);
    scene.SetTerrain(terrain);
    ASSERT_TRUE(terrain->Create());
    scene.CreateViewport(0, 0, 0, 800, 600, 0);
    Camera* camera = scene.CreateCamera(0, "camera");
    camera->SetSpaceId(0);
    camera->SetPosition(Vector3(10, 30, 10));
    camera->LookAt(Vector3(30, 0, 40));
    scene.RenderPerspectiveScene(camera, scene.GetViewport(0), false, 0.0f);
    EXPECT_EQ(scene.GetDrawnCellCount(), 50u);
    EXPECT_EQ(driver.CountOf("RenderPrimitive"), 1);
    scene.SetTerrain(nullptr);
}

// Far blocks of 2 x 2 cells drawn as one (the scene's LOD setting is the
// detail factor: the share of the far plane beyond which blocks are coarse):
// which cells stay at full detail, and the drawn surface has one height
// wherever two triangles meet.
TEST(TerrainLod, FarBlocksAreCoarseNearCellsFullAndNoCrackOpens) {
    struct Case {
        const char* what;
        float lod;
        bool layerInFarBlock, hiddenInFarBlock;
    } cases[] = {
        {"LOD off", 0.0f, false, false},
        {"factor 1: full detail", 1.0f, false, false},
        {"factor 0.2 of the far plane, 12 units", 0.2f, false, false},
        {"factor 0.2, a far cell of another material", 0.2f, true, false},
        {"factor 0.2, a far hidden vertex", 0.2f, false, true},
    };
    // The far cell the second and third cases change, from the grid's corner.
    constexpr int kFarX = 28, kFarZ = 29;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        voktest::RecordingDriver driver;
        SceneManager scene(nullptr);
        scene.SetDriver(&driver);
        scene.SceneSettings().lodDistance = c.lod;
        auto d = MakeData(32, 32, 2.0f, 2, 0.5f);
        // A texture spanning four cells runs on across a block.
        d->m_fTextureScales[0] = d->m_fTextureScales[1] = 4.0f;
        std::mt19937 rng(9);
        std::uniform_int_distribution<int> height(-40, 40);
        for (auto& v : d->m_heights) v = static_cast<int16_t>(height(rng));
        d->UpdateHeightRange(-16, -16, 32, 32);
        d->BuildLighting();
        if (c.layerInFarBlock) CellMaterial(*d, kFarX, kFarZ) = 1;
        if (c.hiddenInFarBlock) d->m_vertexFlags[d->Vertex(kFarX, kFarZ)] = 1;
        CTerrain terrain(&scene, d.get(), "t");
        terrain.SetTileLimit(2000);
        ASSERT_TRUE(terrain.Create());
        Camera* camera = scene.CreateCamera(0, "camera");
        camera->SetSpaceId(0);
        // The eye above cell (4, 4) from the corner: world (-24, -24).
        camera->SetPosition(Vector3(-23, 20, -23));
        camera->SetZFar(60.0f);
        const float coarseFrom = c.lod * 60.0f;
        terrain.BeginCells();
        int taken = 0;
        for (int z = -16; z < 16; ++z)
            for (int x = -16; x < 16; ++x) taken += terrain.AddCell(x, z, nullptr, 0) == 1;
        const auto triangles = TileTriangles(terrain);
        // Each triangle by its cell span; a near cell (block centre within
        // the LOD distance) only ever in unit triangles.
        int coarse = 0;
        for (const auto& tri : triangles) {
            const float lowX = std::min({tri[0].x, tri[1].x, tri[2].x}), highX = std::max({tri[0].x, tri[1].x, tri[2].x});
            const float lowZ = std::min({tri[0].z, tri[1].z, tri[2].z});
            const int span = static_cast<int>(std::lround((highX - lowX) / 2.0f));
            ASSERT_TRUE(span == 1 || span == 2) << highX - lowX;
            if (span == 1) continue;
            ++coarse;
            const float bx = lowX + 2.0f, bz = lowZ + 2.0f;  // the block's centre
            EXPECT_GT(std::hypot(bx + 23.0f, bz + 23.0f), coarseFrom) << bx << "," << bz;
            // The other material's cell keeps its block and the blocks
            // beside it at full detail; the hidden vertex the blocks that
            // hold it.
            const float fx = (kFarX - 16) * 2.0f, fz = (kFarZ - 16) * 2.0f;
            if (c.layerInFarBlock)
                EXPECT_FALSE(std::abs(bx - fx - 1.0f) < 4.0f && std::abs(bz - fz - 1.0f) < 4.0f) << bx << "," << bz;
            if (c.hiddenInFarBlock)
                EXPECT_FALSE(std::abs(bx - fx) <= 2.0f && std::abs(bz - fz) <= 2.0f) << bx << "," << bz;
        }
        if (c.lod == 0.0f || c.lod == 1.0f) {
            EXPECT_EQ(coarse, 0);
            EXPECT_EQ(taken, 32 * 32);
        } else {
            EXPECT_GT(coarse, 300);
            EXPECT_LT(taken, 32 * 32 / 2);
        }
        // Points on the cell edges, where cracks would open: every triangle
        // that covers one gives it the same height.
        std::uniform_real_distribution<float> along(-31.9f, 31.9f);
        std::uniform_int_distribution<int> line(-15, 15);
        for (int n = 0; n < 400; ++n) {
            float x = along(rng), z = line(rng) * 2.0f;
            if (n & 1) std::swap(x, z);
            int found = 0;
            float first = 0;
            for (const auto& tri : triangles) {
                const Vector3 &a = tri[0], &b = tri[1], &e = tri[2];
                const float den = (b.z - e.z) * (a.x - e.x) + (e.x - b.x) * (a.z - e.z);
                const float l1 = ((b.z - e.z) * (x - e.x) + (e.x - b.x) * (z - e.z)) / den;
                const float l2 = ((e.z - a.z) * (x - e.x) + (a.x - e.x) * (z - e.z)) / den;
                const float l3 = 1 - l1 - l2;
                if (l1 < -1e-4f || l2 < -1e-4f || l3 < -1e-4f) continue;
                const float y = l1 * a.y + l2 * b.y + l3 * e.y;
                if (found++ == 0) first = y;
                else EXPECT_NEAR(y, first, 1e-3f) << x << "," << z;
            }
            if (!c.hiddenInFarBlock) EXPECT_GE(found, 1) << x << "," << z;
        }
    }
}

// ---- the factory and the pool ----------------------------------------------------------------------

TEST(TerrainFactory, ATerFromThePoolDrawsWhatItIsQueriedAndGivesBackOnlyItsOwnData) {
    voktest::TempDir dir;
    const std::string recipe = R"({"width": 8, "height": 8, "vertical_unit": 10, "height_scale": 0.3, "cell_size": 2,
        "heights": {"kind": "random", "seed": 5, "low": -60, "high": 60},
        "materials": [{"name": "a.dds"}, {"name": "b.dds"}]})";
    ASSERT_TRUE(voktest::MakeTerrains({{dir.file("a.ter"), recipe}, {dir.file("b.ter"), recipe}}, dir.file("r")));
    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.path().c_str());
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    InstallTerrains(scene);
    auto* first = dynamic_cast<CTerrain*>(scene.CreateTerrain("t", "a.ter", 0));
    ASSERT_NE(first, nullptr);
    first->BeginCells();
    for (int z = -4; z < 4; ++z)
        for (int x = -4; x < 4; ++x) ASSERT_EQ(first->AddCell(x, z, nullptr, 0), 1);
    // Each triangle's centre stands at the queried height.
    const TerrainTileArrays& tile = first->GetTile(0)->Arrays();
    ASSERT_GT(tile.VertexCount(), 0);
    for (int v = 0; v + 2 < tile.VertexCount(); v += 3) {
        const Vector3 c = TriangleCentre(tile.Positions() + 3 * v);
        float y = 0;
        ASSERT_TRUE(scene.GetTerrainY(c.x, c.z, y)) << c.x << "," << c.z;
        EXPECT_NEAR(c.y, y, 1e-4f * std::max(1.0f, std::fabs(y))) << v;
    }
    // Another user of b.ter keeps it while terrains come and go.
    CTerrainData* other = LoadTerrain(resources, "b.ter");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(scene.CreateTerrain("t2", "b.ter", 0), nullptr);  // the first goes
    ASSERT_NE(scene.CreateTerrain("t3", "a.ter", 0), nullptr);  // and b.ter's terrain
    EXPECT_TRUE(other->IsLoaded());
    EXPECT_FALSE(other->m_heights.empty());
    EXPECT_FALSE(other->m_cellMaterials.empty());
    scene.SetTerrain(nullptr);
    EXPECT_TRUE(other->IsLoaded());
    resources.UnloadResource(RESPOOL_TERRAIN, other, true);
}

TEST(TerrainFactory, NewTerrainsAreTheirOwnData) {
    voktest::StockResourceManager resources;
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    InstallTerrains(scene);
    STerrainNewValues v;
    v.width = v.height = 16;
    v.textureName = "grass.jpg";
    ITerrain* t = scene.CreateNewTerrain("Terrain0", v);
    ASSERT_NE(t, nullptr);
    float y = 1;
    EXPECT_TRUE(scene.GetTerrainY(1, 1, y));
    EXPECT_EQ(y, 0);
    v.width = 0;
    EXPECT_EQ(scene.CreateNewTerrain("Terrain1", v), nullptr);
}

// ---- the demo's package -----------------------------------------------------------------------------

std::unique_ptr<CPack> DemoPackage() {
    auto pack = std::make_unique<CPack>();
    const std::string folder = voktest::SourcePath("demo/data") + "/";
    EXPECT_EQ(pack->Open(folder.c_str(), "resource.zip", 1 << 20, 1 << 20, ""), 1);
    return pack;
}

// The transition image holds alpha 255 at the atlas corners that count for a
// cell's code and 0 at the others, so a layer shows exactly over the corner
// groups where its material lies.
TEST(TerrainDemoPackage, TheTransitionImageMatchesTheAtlasOfEveryCode) {
    auto pack = DemoPackage();
    ASSERT_GT(pack->Extract("res\\alpha.tga"), 18);
    const unsigned char* tga = pack->GetData();
    const int width = tga[12] | tga[13] << 8, height = tga[14] | tga[15] << 8;
    ASSERT_EQ(tga[2], 2);  // uncompressed true colour
    ASSERT_EQ(tga[16], 32);
    ASSERT_TRUE(tga[17] & 0x20);  // rows from the top
    ASSERT_GE(pack->GetDataSize(), 18 + width * height * 4);
    auto alpha = [&](float u, float v) {
        const int x = std::min(width - 1, int(u * width)), y = std::min(height - 1, int(v * height));
        return tga[18 + (size_t(y) * width + x) * 4 + 3];
    };
    // Counting groups of each code (bit 0 P00, 1 P10, 2 P01, 3 P11).
    const int groups[15] = {15, 8, 2, 1, 4, 10, 3, 5, 12, 7, 13, 14, 11, 6, 9};
    const int groupOfCorner[4] = {0, 1, 3, 2};  // corners P00, P10, P11, P01
    Drawn t = MakeTerrain(MakeData(2, 2));
    for (int code = 0; code < 15; ++code) {
        t.terrain->Fields().code = code;
        t.terrain->ComputeCellUV(1, 0, 0, 2);
        for (int corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE(testing::Message() << "code " << code << " corner " << corner);
            const float* uv = t.terrain->Fields().uv[corner];
            const bool counts = groups[code] & (1 << groupOfCorner[corner]);
            if (counts) EXPECT_GE(alpha(uv[0], uv[1]), 240);
            else EXPECT_LE(alpha(uv[0], uv[1]), 15);
        }
    }
}

TEST(TerrainDemoPackage, ItsTerrainDrawsWhatItIsQueried) {
    voktest::StockResourceManager resources;
    auto pack = DemoPackage();
    resources.GetPool(RESPOOL_TERRAIN).SetPack(pack.release());  // the pool owns it
    CTerrainData* data = LoadTerrain(resources, "terrain\\demo.ter");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_nMaterialCount, 3);
    {
        CTerrain terrain(nullptr, data, "ground");
        terrain.SetTileLimit(64 * 64);
        ASSERT_TRUE(terrain.Create());
        terrain.BeginCells();
        int low[2], high[2];
        terrain.GetBounds(low[0], low[1], high[0], high[1]);
        for (int z = low[1]; z < high[1]; ++z)
            for (int x = low[0]; x < high[0]; ++x) ASSERT_EQ(terrain.AddCell(x, z, nullptr, 0), 1);
        int layers = 0;
        for (int i = 0; i < 3; ++i) {
            const TerrainTileArrays& a = terrain.GetTile(i)->Arrays();
            if (i > 0) layers += a.VertexCount();
            for (int v = 0; v + 2 < a.VertexCount(); v += 3) {
                const Vector3 c = TriangleCentre(a.Positions() + 3 * v);
                float y = 0;
                ASSERT_TRUE(data->GetTerrainY(c.x, c.z, y));
                EXPECT_NEAR(c.y, y, 1e-3f * std::max(1.0f, std::fabs(y))) << i << ":" << v;
            }
        }
        EXPECT_GT(layers, 0);
    }
}

}  // namespace
