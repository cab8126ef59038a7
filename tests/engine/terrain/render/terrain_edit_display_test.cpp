// The editing overlays and the read-only terrain through the Irrlicht driver
// into a real window (Xvfb in CI): the selection colour lies on the selected
// cells only, the brush outline passes its projected corners, and a CMP hill
// seen from the side stands where its height queries put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/ClayTerrain.h"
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

// Draws terrain into a real window, reads the pixels back and compares them with positions the
// scene projects for known world points. The first test looks down on a flat grid for the
// selection colour and the brush outline; the second looks at a hill from the side and checks its
// upper edge. Both use one window size and the same camera and pixel helpers. Projection and
// read-back happen while the scene is alive, and the pixel checks run after it is gone, on the
// saved copies.
constexpr int kEditWidth = 160;
constexpr int kEditHeight = 120;

// An 8 x 8 image of one colour, opaque.
void WriteTga(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::string s;
    // An uncompressed true-colour TGA header: no id field, no colour map, image type 2. The zeros
    // that follow fill the unused colour map fields and the image origin.
    s += char(0), s += char(0), s += char(2);
    Put16(s, 0), Put16(s, 0), s += char(0);
    Put16(s, 0), Put16(s, 0), Put16(s, 8), Put16(s, 8);
    // 32 bits a pixel; 0x28 means 8 alpha bits with the first row at the top. The pixels
    // themselves are stored blue, green, red, alpha.
    s += char(32), s += char(0x28);
    for (int i = 0; i < 64; ++i) s += char(b), s += char(g), s += char(r), s += char(255);
    std::ofstream(path, std::ios::binary) << s;
}

// The window's pixels, four bytes each, row 0 at the top. At does no range check, so callers keep
// x and y inside the window and check the buffer's size first. Pixel (3, 2) starts at byte (2 *
// 160 + 3) * 4 = 1292.
struct EditPixels {
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * kEditWidth + size_t(x)) * 4]; }
    bool Red(int x, int y) const { return At(x, y)[0] > 150 && At(x, y)[1] < 80 && At(x, y)[2] < 80; }
    bool Blue(int x, int y) const { return At(x, y)[2] > 150 && At(x, y)[0] < 80 && At(x, y)[1] < 80; }
    bool White(int x, int y) const { return At(x, y)[0] > 200 && At(x, y)[1] > 200 && At(x, y)[2] > 200; }
    // The sum separates lit ground of whatever colour from the black clear colour: (50, 50, 50)
    // gives 150 and counts as ground.
    bool Ground(int x, int y) const { return At(x, y)[0] + At(x, y)[1] + At(x, y)[2] > 120; }
};

// Makes viewport 0 over the whole window and ties the camera to it by index, so the tests can
// fetch the same viewport with GetViewport(0). Returns null when either cannot be created; callers
// must check before rendering.
Camera* MakeCamera(SceneManager& scene, const Vector3& eye, const Vector3& target) {
    Viewport* viewport = scene.CreateViewport(0, 0, 0, kEditWidth, kEditHeight, 0);
    Camera* camera = scene.CreateCamera(0, "eye");
    if (!viewport || !camera) return nullptr;
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetAspect(float(kEditWidth) / float(kEditHeight));
    camera->SetPosition(eye);
    camera->LookAt(target);
    return camera;
}

}  // namespace

TEST(TerrainEditDisplay, SelectionOnSelectedCellsOnlyAndOutlineAtItsCorners) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("terrain edit test", kEditWidth, kEditHeight, error)) << error;
    voktest::TempDir dir;
    std::filesystem::create_directories(dir.file("res"));
    // A ".tga" base would take no cells.
    WriteBmp(dir.file("base.bmp"), 255, 0, 0);
    // Blue against the red base: no pixel can pass both Red and Blue, so each probe tells selected
    // from unselected ground.
    WriteTga(dir.file("res/Terrain_select.tga"), 0, 0, 255);
    auto data = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    ASSERT_TRUE(data->NewData("base.bmp", 16, 16, 0, 0, 0, 256, 2.0f, 64.0f));
    data->m_fTextureScales[0] = 4.0f;
    data->m_materials[0].lighting = 1;
    data->m_materials[0].fog = 1;
    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.path().c_str());
    resources.SetMultiMediaDriver(w.driver);
    EditPixels px;
    struct Probe {
        float x, z;
        bool selected;
    };
    // Cells (0, 0) to (1, 1) are selected: world 0..4 on both axes.
    const Probe probes[] = {{1, 1, true},  {3, 3, true},   {1, 3, true},  {3, 1, true},  {-1, 1, false},
                            {5, 1, false}, {1, -1, false}, {1, 5, false}, {-5, 5, false}};
    // The outline brush starts at cell -6 and is 3 cells wide; at 2 units a cell its edges lie at
    // -6 * 2 = -12 and (-6 + 3) * 2 = -6.
    const float corners[4][2] = {{-12, -12}, {-12, -6}, {-6, -6}, {-6, -12}};
    int sx[9] = {}, sy[9] = {}, cx[4] = {}, cy[4] = {}, mx = 0, my = 0;
    {
        SceneManager scene(nullptr);
        scene.SetDriver(w.driver);
        scene.SetResourceManager(&resources);
        scene.ToggleRendering(true);
        Camera* camera = MakeCamera(scene, Vector3(0, 40, -1), Vector3(0, 0, 0));
        ASSERT_NE(camera, nullptr);
        auto* terrain = new CTerrain(&scene, data.get(), "t");
        scene.SetTerrain(terrain);
        ASSERT_TRUE(terrain->Create());
        terrain->Brush() = {0, 0, 2, 2};
        // Selects the cells under the brush as it stands now. The brush moves only afterwards, so
        // the outline is drawn well away from the selected cells and cannot cover their probes.
        terrain->VertexSel(1);
        // The outline's brush: cells -6..-4 and -6..-4, world -12..-6.
        terrain->Brush() = {-6, -6, 3, 3};
        terrain->SetIsRSL(true);
        w.driver->ClearColor(0, 0, 0, 1);
        ASSERT_TRUE(w.driver->BeginScene());
        scene.RenderPerspectiveScene(camera, scene.GetViewport(0), false, 0.0f);
        // Read before EndScene, while the frame is still in the back buffer. A failed read is only
        // recorded, so that EndScene still runs.
        EXPECT_TRUE(vokplat::ReadBackBuffer(kEditWidth, kEditHeight, px.rgba));
        EXPECT_TRUE(w.driver->EndScene());
        for (int i = 0; i < 9; ++i) ASSERT_TRUE(scene.WorldToScreen(probes[i].x, 0, probes[i].z, sx[i], sy[i]));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(scene.WorldToScreen(corners[i][0], 0, corners[i][1], cx[i], cy[i]));
        // The middle of the outline, 3 units from each of its edges.
        ASSERT_TRUE(scene.WorldToScreen(-9, 0, -9, mx, my));
        scene.SetTerrain(nullptr);
    }
    // Runs once the scene's block has closed, so the textures go after the scene that drew with
    // them, and while the window's driver still exists.
    resources.UnloadAllResources(RESPOOL_TEXTURE, true);
    ASSERT_EQ(px.rgba.size(), size_t(kEditWidth) * kEditHeight * 4);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(testing::Message() << "probe " << probes[i].x << "," << probes[i].z << " at " << sx[i] << ","
                                        << sy[i]);
        ASSERT_TRUE(sx[i] >= 0 && sx[i] < kEditWidth && sy[i] >= 0 && sy[i] < kEditHeight);
        const uint8_t* p = px.At(sx[i], sy[i]);
        SCOPED_TRACE(testing::Message() << int(p[0]) << " " << int(p[1]) << " " << int(p[2]));
        if (probes[i].selected) EXPECT_TRUE(px.Blue(sx[i], sy[i]));
        else EXPECT_TRUE(px.Red(sx[i], sy[i]));
    }
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "corner " << i << " at " << cx[i] << "," << cy[i]);
        // A line may be rasterised one pixel away from the rounded projection of its corner, so a
        // white pixel anywhere in the 3 x 3 block counts. Neighbours outside the window are
        // skipped because At would read past the row or the buffer.
        bool line = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = cx[i] + dx, y = cy[i] + dy;
                if (x >= 0 && x < kEditWidth && y >= 0 && y < kEditHeight && px.White(x, y)) line = true;
            }
        EXPECT_TRUE(line);
    }
    // Inside the outline, away from its edges, the ground shows.
    EXPECT_TRUE(px.Red(mx, my));
}

TEST(TerrainEditDisplay, ACmpHillFromTheSideStandsOnItsQueriedProfile) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("clay terrain test", kEditWidth, kEditHeight, error)) << error;
    voktest::TempDir dir;
    // A hill along x, the same on each row; sixteen cells by two.
    std::string heights;
    // Heights belong to cell corners, one more than the cells each way: 3 rows of 17 values for 2
    // by 16 cells.
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 16; ++c) {
            // Half a sine wave: column 0 gives 0, column 4 gives 17, column 8 peaks at 24 and
            // column 16 is back at 0.
            const int h = int(std::lround(24.0 * std::sin(3.14159265 * c / 16.0)));
            heights += (heights.empty() ? "" : ", ") + std::to_string(h);
        }
    ASSERT_TRUE(voktest::MakeTerrain(dir.file("hill.cmp"), R"({"kind": "CMP", "width": 16, "height": 2,
        "cell_size": 1, "vertical_unit": 1, "height_scale": 0.25, "heights": {"kind": "list", "values": [)" +
                                                               heights + "]}}"));
    CoreTerrain data(nullptr, dir.path().c_str(), "hill.cmp");
    ASSERT_TRUE(data.Load(nullptr, 0));
    ASSERT_TRUE(data.HasGrid());
    EditPixels px;
    // Starts one row below the window, so a column that no sample reaches keeps 120 and is skipped
    // in the comparison.
    std::vector<int> expected(kEditWidth, kEditHeight);
    int lowX = kEditWidth, highX = -1;
    {
        SceneManager scene(nullptr);
        scene.SetDriver(w.driver);
        scene.ToggleRendering(true);
        Camera* camera = MakeCamera(scene, Vector3(0, 12, -14), Vector3(0, 2, 0));
        ASSERT_NE(camera, nullptr);
        auto* terrain = new CClayTerrain(&scene, &data, "clay");
        scene.SetClayTerrain(terrain);
        ASSERT_TRUE(terrain->Create());
        for (int i = 0; i < 2; ++i) terrain->LayerMaterial(i).lighting = 1, terrain->LayerMaterial(i).fog = 1;
        w.driver->ClearColor(0, 0, 0, 1);
        ASSERT_TRUE(w.driver->BeginScene());
        scene.RenderPerspectiveScene(camera, scene.GetViewport(0), false, 0.0f);
        EXPECT_TRUE(vokplat::ReadBackBuffer(kEditWidth, kEditHeight, px.rgba));
        EXPECT_TRUE(w.driver->EndScene());
        // All 16 * 2 cells must be drawn, since the profile below is taken over the whole surface.
        EXPECT_EQ(scene.GetDrawnCellCount(), 32u);
        // The profile projected from the queries: the highest screen point
        // of each column over the whole surface.
        for (float x = -7.99f; x <= 7.99f; x += 0.01f)
            for (float z = -0.99f; z <= 0.99f; z += 0.02f) {
                float y = 0;
                // The samples stop 0.01 short of the grid's edges, so each query must find ground.
                ASSERT_TRUE(data.GetTerrainY(x, z, y));
                int u = 0, v = 0;
                if (!scene.WorldToScreen(x, y, z, u, v) || u < 0 || u >= kEditWidth) continue;
                // Rows count downwards, so the smallest row is the highest point: samples at 52,
                // 47 and 60 leave 47.
                expected[size_t(u)] = std::min(expected[size_t(u)], v);
                lowX = std::min(lowX, u), highX = std::max(highX, u);
            }
        scene.SetClayTerrain(nullptr);
    }
    ASSERT_EQ(px.rgba.size(), size_t(kEditWidth) * kEditHeight * 4);
    // Also fails when no sample landed in the window, as lowX is then still 160 and highX -1.
    ASSERT_LT(lowX + 20, highX) << "the hill spans the view";
    int compared = 0;
    // The margin leaves out the hill's outermost columns and keeps x - 1 and x + 1 inside the
    // sampled range for the neighbour lookups below.
    for (int x = lowX + 2; x <= highX - 2; ++x) {
        // Where the profile leaves the window at the top or bottom, there is no edge to find.
        if (expected[size_t(x)] <= 0 || expected[size_t(x)] >= kEditHeight) continue;
        int first = kEditHeight;
        for (int y = 0; y < kEditHeight; ++y)
            if (px.Ground(x, y)) {
                first = y;
                break;
            }
        // Within one pixel of the profile in either direction: on a steep
        // slope a column's profile spans several rows.
        const int low = std::min({expected[size_t(x - 1)], expected[size_t(x)], expected[size_t(x + 1)]});
        // With neighbouring profile rows 50, 53 and 57, the first ground row may lie from 49 to
        // 58.
        const int high = std::max({expected[size_t(x - 1)], expected[size_t(x)], expected[size_t(x + 1)]});
        EXPECT_TRUE(first >= low - 1 && first <= high + 1)
            << "column " << x << " first " << first << " profile " << low << ".." << high;
        ++compared;
    }
    // Columns can be skipped above, so this keeps the test from passing with hardly any of them
    // compared.
    EXPECT_GT(compared, 40);
}
