// The editable terrain through the Irrlicht driver into a real window (Xvfb
// in CI): each material shows on its cells from above, the transition layer
// blends over the base, and a ridge seen from the side stands where the
// height queries put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::Put16;
using voktest::Put32;
using voktest::WriteBmp;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// A white 64 x 8 image whose alpha is 255 in the transition image's first
// column (u below 0.125: the full entry) and 0 elsewhere.
void WriteAlphaTga(const std::string& path) {
    std::string s;
    s += char(0), s += char(0), s += char(2);
    Put16(s, 0), Put16(s, 0), s += char(0);
    Put16(s, 0), Put16(s, 0), Put16(s, 64), Put16(s, 8);
    s += char(32), s += char(0x28);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) s += char(255), s += char(255), s += char(255), s += char(x < 8 ? 255 : 0);
    std::ofstream(path, std::ios::binary) << s;
}

// Far away (the fine grid's cells are below a pixel) the transition image's
// smaller mip levels blend the full entry with its neighbours, so a layer
// shows there at part of its alpha: the material's own channel must lead.
struct Pixels {
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * kWidth + size_t(x)) * 4]; }
    bool Red(int x, int y) const { return At(x, y)[0] > 100 && At(x, y)[1] < 70 && At(x, y)[2] < 70; }
    bool Green(int x, int y) const { return At(x, y)[1] > 100 && At(x, y)[0] < 70 && At(x, y)[2] < 70; }
};

}  // namespace

TEST(TerrainDisplay, EachMaterialShowsOnItsCellsFromAbove) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("terrain test", kWidth, kHeight, error)) << error;
    voktest::TempDir dir;
    WriteBmp(dir.file("base.bmp"), 255, 0, 0);
    WriteBmp(dir.file("layer.bmp"), 0, 255, 0);
    std::filesystem::create_directories(dir.file("res"));
    WriteAlphaTga(dir.file("res/alpha.tga"));

    // Both grids span 32 x 32 units; the fine one's tiles hold more vertices
    // than 16-bit indices reach.
    struct Grid {
        int cells;
        float unit;
    } grids[] = {{16, 2.0f}, {200, 0.16f}};
    for (const Grid& grid : grids) {
        SCOPED_TRACE(grid.cells);
        auto data = std::make_unique<CTerrainData>(nullptr, "", ".ter");
        ASSERT_TRUE(data->NewData("base.bmp", grid.cells, grid.cells, 0, 0, 0, 256, grid.unit, 64.0f));
        data->m_nMaterialCount = 2;
        std::snprintf(data->m_szTextureNames[1], CTerrainData::kNameSize, "layer.bmp");
        for (int i = 0; i < 2; ++i) {
            data->m_fTextureScales[i] = 4.0f;
            data->m_materials[i].lighting = 1;
            data->m_materials[i].fog = 1;
        }
        // Material 1 on the cells of x >= 0.
        for (int cz = 0; cz < grid.cells; ++cz)
            for (int cx = grid.cells / 2; cx < grid.cells; ++cx) data->m_cellMaterials[data->Cell(cx + 1, cz + 1)] = 1;

        voktest::StockResourceManager resources;
        resources.SetResourceRoot(dir.path().c_str());
        resources.SetMultiMediaDriver(w.driver);
        Pixels px;
        struct Probe {
            float x, z;
            bool green;
        };
        const Probe probes[] = {{-11, 0, false}, {-7, 5, false}, {-3, -4, false},
                                {3, 0, true},    {7, -5, true},  {11, 4, true}};
        int sx[6] = {}, sy[6] = {};
        {
            SceneManager scene(nullptr);
            scene.SetDriver(w.driver);
            scene.SetResourceManager(&resources);
            scene.ToggleRendering(true);
            Viewport* viewport = scene.CreateViewport(0, 0, 0, kWidth, kHeight, 0);
            Camera* camera = scene.CreateCamera(0, "eye");
            ASSERT_TRUE(viewport && camera);
            camera->SetSpaceId(0);
            camera->SetViewportIndex(0);
            camera->SetAspect(float(kWidth) / float(kHeight));
            camera->SetPosition(Vector3(0, 40, -1));
            camera->LookAt(Vector3(0, 0, 0));
            auto* terrain = new CTerrain(&scene, data.get(), "t");
            terrain->SetTileLimit(grid.cells * grid.cells);
            scene.SetTerrain(terrain);
            ASSERT_TRUE(terrain->Create());
            w.driver->ClearColor(0, 0, 0, 1);
            ASSERT_TRUE(w.driver->BeginScene());
            scene.RenderPerspectiveScene(camera, viewport, false, 0.0f);
            EXPECT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, px.rgba));
            EXPECT_TRUE(w.driver->EndScene());
            EXPECT_EQ(scene.GetDrawnCellCount(), unsigned(grid.cells * grid.cells));
            if (grid.cells == 200) EXPECT_GT(terrain->GetTile(1)->Arrays().VertexCount(), 65535);
            for (int i = 0; i < 6; ++i) ASSERT_TRUE(scene.WorldToScreen(probes[i].x, 0, probes[i].z, sx[i], sy[i]));
            scene.SetTerrain(nullptr);
        }
        resources.UnloadAllResources(RESPOOL_TEXTURE, true);
        ASSERT_EQ(px.rgba.size(), size_t(kWidth) * kHeight * 4);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message()
                         << "probe " << probes[i].x << "," << probes[i].z << " at " << sx[i] << "," << sy[i]);
            ASSERT_TRUE(sx[i] >= 0 && sx[i] < kWidth && sy[i] >= 0 && sy[i] < kHeight);
            const uint8_t* p = px.At(sx[i], sy[i]);
            SCOPED_TRACE(testing::Message() << int(p[0]) << " " << int(p[1]) << " " << int(p[2]));
            if (probes[i].green) EXPECT_TRUE(px.Green(sx[i], sy[i]));
            else EXPECT_TRUE(px.Red(sx[i], sy[i]));
        }
    }
}

// A ridge of a TER grid seen level from the side: in every column of the
// window the first ground pixel from the top lies within a pixel of the
// profile the height queries give, projected through the same camera.
TEST(TerrainDisplay, ARidgeFromTheSideStandsWhereItsHeightsAre) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("ridge test", kWidth, kHeight, error)) << error;
    voktest::TempDir dir;
    WriteBmp(dir.file("base.bmp"), 255, 0, 0);
    std::filesystem::create_directories(dir.file("res"));
    WriteAlphaTga(dir.file("res/alpha.tga"));

    // 96 x 32 cells of one unit around the origin, a quarter unit a step,
    // wider than the view, so that its sides never make the outline; the
    // ridge runs along x at z = 0, its crest rising and falling.
    constexpr int kCellsX = 96, kCellsZ = 32;
    auto data = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    ASSERT_TRUE(data->NewData("base.bmp", kCellsX, kCellsZ, 0, 0, 0, 256, 1.0f, 64.0f));
    data->m_nMaterialCount = 1;
    data->m_fTextureScales[0] = 4.0f;
    data->m_materials[0].lighting = 1;
    data->m_materials[0].fog = 1;
    for (int row = 0; row <= kCellsZ; ++row)
        for (int col = 0; col <= kCellsX; ++col) {
            const float x = float(col - kCellsX / 2), z = float(row - kCellsZ / 2);
            const float crest = 6.0f * (0.6f + 0.4f * std::sin(x / 2.5f));
            const float h = std::max(0.0f, crest - 2.0f * std::fabs(z));
            data->m_heights[size_t(row) * (kCellsX + 1) + size_t(col)] = int16_t(std::lround(h / 0.25f));
        }
    data->UpdateHeightRange(-kCellsX / 2, -kCellsZ / 2, kCellsX, kCellsZ);
    data->BuildLighting();

    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.path().c_str());
    resources.SetMultiMediaDriver(w.driver);
    Pixels px;
    // Where each window column's silhouette lies (rows from the top), from
    // the queried surface sampled finely enough for a few samples a pixel.
    std::vector<float> silhouette(kWidth, float(kHeight) + 1.0f);
    float highest = 0.0f;
    {
        SceneManager scene(nullptr);
        scene.SetDriver(w.driver);
        scene.SetResourceManager(&resources);
        scene.ToggleRendering(true);
        Viewport* viewport = scene.CreateViewport(0, 0, 0, kWidth, kHeight, 0);
        Camera* camera = scene.CreateCamera(0, "side");
        ASSERT_TRUE(viewport && camera);
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetAspect(float(kWidth) / float(kHeight));
        camera->SetZNear(0.5f);
        camera->SetZFar(200.0f);
        camera->SetPosition(Vector3(0, 2.5f, -40));
        camera->LookAt(Vector3(0, 2.5f, 0));
        auto* terrain = new CTerrain(&scene, data.get(), "t");
        terrain->SetTileLimit(kCellsX * kCellsZ);
        scene.SetTerrain(terrain);
        ASSERT_TRUE(terrain->Create());
        w.driver->ClearColor(0, 0, 0, 1);
        ASSERT_TRUE(w.driver->BeginScene());
        scene.RenderPerspectiveScene(camera, viewport, false, 0.0f);
        EXPECT_TRUE(vokplat::ReadBackBuffer(kWidth, kHeight, px.rgba));
        EXPECT_TRUE(w.driver->EndScene());
        EXPECT_GT(scene.GetDrawnCellCount(), 0u);

        const Matrix4 m = camera->GetProjectionMatrix().concatenate(camera->GetViewMatrix());
        constexpr float kStep = 0.05f;
        // The view is 31 units wide each side at the far edge.
        for (float z = -16.0f; z <= 16.0f; z += kStep)
            for (float x = -34.0f; x <= 34.0f; x += kStep) {
                float y = 0.0f;
                if (!data->GetTerrainY(x, z, y)) continue;
                highest = std::max(highest, y);
                const float v[4] = {x, y, z, 1.0f};
                float out[4];
                for (int r = 0; r < 4; ++r)
                    out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3] * v[3];
                // As the scene's own screen projection: the division by a
                // negative w mirrors both axes back.
                const float sx = float(kWidth) - float(kWidth) * (out[0] / out[3] + 1.0f) / 2.0f;
                const float sy = float(kHeight) - float(kHeight) * (1.0f - out[1] / out[3]) / 2.0f;
                const int column = int(std::floor(sx));
                // Samples about the column's centre, where the pixels are tested.
                if (column < 0 || column >= kWidth || std::fabs(sx - (float(column) + 0.5f)) > 0.25f) continue;
                silhouette[size_t(column)] = std::min(silhouette[size_t(column)], sy);
            }
        scene.SetTerrain(nullptr);
    }
    resources.UnloadAllResources(RESPOOL_TEXTURE, true);
    ASSERT_EQ(px.rgba.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_GT(highest, 5.0f) << "the ridge stands above the eye";
    int aboveHorizon = 0;
    for (int c = 0; c < kWidth; ++c) {
        ASSERT_LT(silhouette[size_t(c)], float(kHeight)) << "the terrain fills column " << c;
        int first = kHeight;
        for (int r = 0; r < kHeight; ++r) {
            const uint8_t* p = px.At(c, r);
            if (p[0] > 40 || p[1] > 40 || p[2] > 40) {
                first = r;
                break;
            }
        }
        // The first row whose pixel centre lies under the profile.
        const int expected = int(std::ceil(silhouette[size_t(c)] - 0.5f));
        EXPECT_LE(std::abs(first - expected), 1)
            << "column " << c << ": profile at " << silhouette[size_t(c)] << ", ground from row " << first;
        if (expected < kHeight / 2) ++aboveHorizon;
    }
    EXPECT_GT(aboveHorizon, kWidth / 3) << "the crest shows above the horizon in many columns";
}
