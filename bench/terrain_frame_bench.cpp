// The editable terrain's full frame on OpenGL (Mesa under Xvfb in practice)
// beside Irrlicht's terrain scene node in the same run, on the same device:
// a 512 x 512 grid of two-unit cells with the same heights (the node reads
// them from a 513 x 513 grey height map), the same texture and a camera
// flying the same path 60 units up with a 300-unit view. Ours hands the
// cells in view to the terrain and draws its tiles (RenderPerspectiveScene
// between the driver's BeginScene and EndScene), with its detail factor at
// 0.25 (blocks of 2 x 2 cells beyond 75 units drawn as one) and, as
// OursFullDetail, with the factor off (every cell at full detail); the peer
// runs beginScene, drawAll of a scene manager holding only its node and the
// camera, endScene. The node's LOD off (one level) is OursFullDetail's peer,
// its default (five levels) Ours's. IrrlichtNodeSamePixels is the node
// with the pixel work of our terrain's material (lighting, fog, trilinear
// filtering), which the plain node leaves out, at one level and at five.
// Without a display all report an error.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DisplayBench.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"
#include "platform/GameWindow.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCells = 512;
constexpr float kCell = 2.0f;
constexpr float kStep = 0.25f;  // height of one step of the grid
constexpr float kFar = 300.0f;
// Our terrain's detail factor: blocks of 2 x 2 cells beyond this share of
// the far plane (75 units) are drawn as one cell.
constexpr float kLod = 0.25f;
constexpr int kPath = 120;

uint8_t Height(int col, int row) {
    return uint8_t(std::lround(120.0 + 90.0 * std::sin(col / 23.0) * std::cos(row / 31.0)));
}

void Put16(std::vector<char>& s, uint16_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8)); }
void Put32(std::vector<char>& s, uint32_t v) { Put16(s, uint16_t(v & 0xFFFF)), Put16(s, uint16_t(v >> 16)); }

// A 24-bit bitmap of the given size, pixels by a function of (x, y from the
// top).
template <class Pixel>
void WriteBmp(const std::string& path, int w, int h, Pixel pixel) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<char> s = {'B', 'M'};
    s.reserve(size_t(54 + row * h));
    Put32(s, uint32_t(54 + row * h)), Put32(s, 0), Put32(s, 54);
    Put32(s, 40), Put32(s, uint32_t(w)), Put32(s, uint32_t(h)), Put16(s, 1), Put16(s, 24), Put32(s, 0);
    Put32(s, uint32_t(row * h)), Put32(s, 2835), Put32(s, 2835), Put32(s, 0), Put32(s, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b;
            pixel(x, y, r, g, b);
            s.push_back(char(b)), s.push_back(char(g)), s.push_back(char(r));
        }
        s.insert(s.end(), size_t(row - w * 3), '\0');
    }
    std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
}

struct Aim {
    Vector3 eye, target;
};

std::vector<Aim> Path() {
    std::vector<Aim> out;
    for (int i = 0; i < kPath; ++i) {
        const float a = 6.2831853f * float(i) / float(kPath);
        const Vector3 eye(200.0f * std::cos(a), 60.0f + 0.0f, 200.0f * std::sin(a));
        const Vector3 ahead(-std::sin(a), 0, std::cos(a));
        out.push_back({eye, eye + ahead * 60.0f + Vector3(0, -40.0f, 0)});
    }
    return out;
}

struct Bench {
    std::string folder;
    vokplat::GameWindow* window = nullptr;
    IMultiMediaDriver* driver = nullptr;
    irr::IrrlichtDevice* device = nullptr;
    std::unique_ptr<voktest::StockResourceManager> resources;
    std::unique_ptr<CTerrainData> data;
    std::unique_ptr<SceneManager> scene;
    Camera* camera = nullptr;
    Viewport* viewport = nullptr;
    CTerrain* terrain = nullptr;
    std::vector<Aim> path = Path();
    bool ok = false;

    Bench() {
        PLog(0)->SetPrjName("", false);
        if (!vokplat::DisplayAvailable()) return;
        folder = std::filesystem::temp_directory_path().string() + "/vok_terrain_frame_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        WriteBmp(folder + "/ground.bmp", 64, 64, [](int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) {
            const int n = int(((unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u)) % 41u) - 20;
            r = uint8_t(70 + n), g = uint8_t(140 + n), b = uint8_t(60 + n);
        });
        WriteBmp(folder + "/height.bmp", kCells + 1, kCells + 1,
                 [](int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) { r = g = b = Height(x, y); });
        vokplat::GameWindowOptions options;
        options.width = kWidth;
        options.height = kHeight;
        window = vokplat::CreateGameWindow("terrain bench", options);
        if (!window) return;
        RegisterIrrlichtDriver();
        driver = CreateMultiMediaDriver(kWidth, kHeight);
        if (!driver || !driver->Initialize(window)) return;
        device = dynamic_cast<CMultiMediaDriverIrr*>(driver)->GetDevice();

        data = std::make_unique<CTerrainData>(nullptr, "", ".ter");
        if (!data->NewData("ground.bmp", kCells, kCells, 0, 0, 0, 256, kCell, 256 * kStep)) return;
        data->m_fTextureScales[0] = 4.0f;
        // Row r of the height map is the grid's row r from its low z.
        for (int row = 0; row <= kCells; ++row)
            for (int col = 0; col <= kCells; ++col)
                data->m_heights[size_t(row) * (kCells + 1) + size_t(col)] = int16_t(Height(col, row));
        data->UpdateHeightRange(-kCells / 2, -kCells / 2, kCells, kCells);
        data->BuildLighting();
        resources = std::make_unique<voktest::StockResourceManager>();
        resources->SetResourceRoot(folder.c_str());
        resources->SetMultiMediaDriver(driver);
        scene = std::make_unique<SceneManager>(nullptr);
        scene->SetDriver(driver);
        scene->SetResourceManager(resources.get());
        scene->ToggleRendering(true);
        scene->SceneSettings().lodDistance = kLod;
        viewport = scene->CreateViewport(0, 0, 0, kWidth, kHeight, 0);
        camera = scene->CreateCamera(0, "eye");
        if (!viewport || !camera) return;
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetAspect(float(kWidth) / float(kHeight));
        camera->SetFovy(45.0f);
        camera->SetZNear(0.5f);
        camera->SetZFar(kFar);
        terrain = new CTerrain(scene.get(), data.get(), "t");
        scene->SetTerrain(terrain);
        ok = terrain->Create();
    }
    ~Bench() {
        if (scene) scene->SetTerrain(nullptr);
        scene.reset();
        if (resources) resources->UnloadAllResources(RESPOOL_TEXTURE, true);
        if (driver) {
            driver->Release();
            ReleaseMultiMediaDriver(driver);
        }
        if (window) vokplat::DestroyGameWindow(window);
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

Bench& Shared() {
    static Bench b;
    return b;
}

void TerrainFrameOurs(benchmark::State& state, bool lod) {
    Bench& b = Shared();
    if (!b.ok) {
        state.SkipWithError("no display: the terrain frame needs one (run under Xvfb)");
        return;
    }
    // Without LOD every cell is drawn at full detail, as the node at one
    // level draws them.
    b.terrain->SetLodTerrain(lod);
    state.SetLabel(vokbench::DisplayLabel(b.device->getVideoDriver()->getName(), true));
    size_t i = 0;
    unsigned cells = 0;
    auto frame = [&] {
        const Aim& aim = b.path[i++ % b.path.size()];
        b.camera->SetPosition(aim.eye);
        b.camera->LookAt(aim.target);
        b.scene->ResetStatistics();
        b.scene->ResetDrawnCellCount();
        b.driver->BeginScene();
        b.scene->RenderPerspectiveScene(b.camera, b.viewport, false, 1.0f / 60.0f);
        b.driver->EndScene();
        cells += b.scene->GetDrawnCellCount();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    cells = 0;
    for (auto _ : state) frame();
    state.counters["cells"] = double(cells) / double(state.iterations());
    b.terrain->SetLodTerrain(true);
}

void BM_TerrainFrameOurs(benchmark::State& state) { TerrainFrameOurs(state, true); }
void BM_TerrainFrameOursFullDetail(benchmark::State& state) { TerrainFrameOurs(state, false); }

// samePixels: the node's material takes the pixel work our terrain's
// material asks of the driver (lighting, fog and trilinear filtering, all on
// by the material's defaults), where the plain node draws unlit, unfogged
// and bilinear.
void TerrainFrameIrrlichtNode(benchmark::State& state, bool samePixels) {
    using namespace irr;
    Bench& b = Shared();
    if (!b.ok) {
        state.SkipWithError("no display: the terrain frame needs one (run under Xvfb)");
        return;
    }
    video::IVideoDriver* video = b.device->getVideoDriver();
    state.SetLabel(vokbench::DisplayLabel(video->getName(), true));
    // A scene manager of its own on the same device: the node and a camera.
    scene::ISceneManager* smgr = b.device->getSceneManager()->createNewSceneManager(false);
    const std::string height = b.folder + "/height.bmp";
    scene::ITerrainSceneNode* node = smgr->addTerrainSceneNode(
        height.c_str(), nullptr, -1, core::vector3df(-kCells * kCell / 2, 0, -kCells * kCell / 2),
        core::vector3df(0, 0, 0), core::vector3df(kCell, kStep, kCell), video::SColor(255, 255, 255, 255),
        int(state.range(0)), scene::ETPS_17, 0);
    scene::ICameraSceneNode* camera = smgr->addCameraSceneNode();
    if (!node || !camera) {
        state.SkipWithError("Irrlicht's terrain node was not made");
        smgr->drop();
        return;
    }
    const std::string ground = b.folder + "/ground.bmp";
    node->setMaterialFlag(video::EMF_LIGHTING, samePixels);
    if (samePixels) {
        node->setMaterialFlag(video::EMF_FOG_ENABLE, true);
        node->setMaterialFlag(video::EMF_TRILINEAR_FILTER, true);
    }
    node->setMaterialTexture(0, video->getTexture(ground.c_str()));
    node->scaleTexture(float(kCells) / 4.0f);
    camera->setAspectRatio(float(kWidth) / float(kHeight));
    camera->setFOV(45.0f * core::DEGTORAD);
    camera->setNearValue(0.5f);
    camera->setFarValue(kFar);
    if (samePixels) {
        // The device's fog is what our frame sets: one frame of ours first,
        // whichever order the runs come in.
        b.camera->SetPosition(b.path[0].eye);
        b.camera->LookAt(b.path[0].target);
        b.driver->BeginScene();
        b.scene->RenderPerspectiveScene(b.camera, b.viewport, false, 1.0f / 60.0f);
        b.driver->EndScene();
    }
    const video::SColor clear(255, 0, 0, 0);
    size_t i = 0;
    auto frame = [&] {
        const Aim& aim = b.path[i++ % b.path.size()];
        camera->setPosition(core::vector3df(aim.eye.x, aim.eye.y, aim.eye.z));
        camera->setTarget(core::vector3df(aim.target.x, aim.target.y, aim.target.z));
        b.device->run();
        video->beginScene(true, true, clear);
        smgr->drawAll();
        video->endScene();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    for (auto _ : state) frame();
    smgr->drop();
}

void BM_TerrainFrameIrrlichtNode(benchmark::State& state) { TerrainFrameIrrlichtNode(state, false); }
void BM_TerrainFrameIrrlichtNodeSamePixels(benchmark::State& state) { TerrainFrameIrrlichtNode(state, true); }

}  // namespace

BENCHMARK(BM_TerrainFrameOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainFrameOursFullDetail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainFrameIrrlichtNode)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainFrameIrrlichtNodeSamePixels)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
