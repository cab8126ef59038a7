// Terrain editing and the read-only terrain's frame:
//   UpDownStroke / PlainStrokeLoop   a stroke of 100 UpDown calls with a
//       32 x 32 brush on a 1024 x 1024 terrain (each from the latest
//       snapshot, with the height range and normals refreshed over the
//       brush), beside a plain loop of the same arithmetic over the same
//       vertices and the same refresh; a pass over the whole grid would show
//       as a ratio far above 1;
//   ClayFrameOpenGL / IrrlichtTerrainNodeOpenGL   one frame of a 512 x 512
//       read-only terrain on OpenGL (Mesa under Xvfb in practice) through our
//       scene and driver, beside Irrlicht's terrain scene node over the same
//       heights (a 513 x 513 height image), the same camera and device, with
//       the node's detail levels and with full detail (one level); as
//       IrrlichtTerrainNodeSamePixelsOpenGL, the node at full detail with
//       the pixel work our layer materials still ask of the driver (fog and
//       trilinear filtering, on by the material's defaults; lighting is off
//       on both sides), which the plain node leaves out.
//       Without a display these report an error.
// Every pair runs in the same process and run.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "DisplayBench.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/ClayTerrain.h"
#include "engine/terrain/render/Terrain.h"
#include "platform/GameWindow.h"

using namespace VokD3D;

namespace {

constexpr int kEditSide = 1024;
constexpr int kBrush = 32;
constexpr int kStroke = 100;

std::unique_ptr<CTerrainData> EditTerrain() {
    PLog(0)->SetPrjName("", false);
    auto d = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    d->NewData("grass.dds", kEditSide, kEditSide, 0, 0, 0, 256, 1.0f, 64.0f);
    std::mt19937 rng(1);
    for (auto& h : d->m_heights) h = static_cast<int16_t>(rng() % 200);
    return d;
}

void BM_UpDownStroke(benchmark::State& state) {
    auto d = EditTerrain();
    CTerrain t(nullptr, d.get(), "t");
    t.Brush() = {-16, -16, kBrush, kBrush};
    d->AddUndo();
    for (auto _ : state) {
        for (int i = 1; i <= kStroke; ++i) t.UpDown(0.25f * static_cast<float>(i));
        benchmark::DoNotOptimize(d->m_heights.data());
    }
}
BENCHMARK(BM_UpDownStroke)->Unit(benchmark::kMicrosecond);

void BM_PlainStrokeLoop(benchmark::State& state) {
    auto d = EditTerrain();
    d->AddUndo();
    const std::vector<int16_t> base = d->m_heights;
    const int c0 = kEditSide / 2 - 16, r0 = kEditSide / 2 - 16;
    for (auto _ : state) {
        for (int i = 1; i <= kStroke; ++i) {
            const long long step = static_cast<long long>(std::trunc(0.25 * i / d->m_fHeightScale));
            for (int r = r0; r <= r0 + kBrush; ++r)
                for (int c = c0; c <= c0 + kBrush; ++c) {
                    const size_t v = d->Vertex(c, r);
                    d->m_heights[v] = static_cast<int16_t>(std::clamp<long long>(base[v] + step, -32768, 32767));
                }
            d->UpdateHeightRange(-16, -16, kBrush + 1, kBrush + 1);
        }
        benchmark::DoNotOptimize(d->m_heights.data());
    }
}
BENCHMARK(BM_PlainStrokeLoop)->Unit(benchmark::kMicrosecond);

// ---- the read-only terrain's frame ------------------------------------------------

constexpr int kClaySide = 512;
constexpr float kCell = 2.0f, kHeightScale = 0.25f;
constexpr int kWidth = 800, kHeight = 600;
const Vector3 kEye(0, 80, -300), kTarget(0, 0, 0);
constexpr float kFar = 1200.0f;

// Heights 0..255 (what a height image holds), rolling hills.
int16_t HeightAt(int c, int r) {
    const double v = 127.5 + 90.0 * std::sin(c / 23.0) * std::cos(r / 31.0) + 30.0 * std::sin((c + r) / 11.0);
    return static_cast<int16_t>(std::clamp(v, 0.0, 255.0));
}

std::unique_ptr<CoreTerrain> ClayData() {
    auto d = std::make_unique<CoreTerrain>(nullptr, "", "bench.cmp");
    d->m_nWidth = d->m_nHeight = kClaySide;
    d->m_fCellSizeX = d->m_fCellSizeZ = kCell;
    d->m_fHeightScale = kHeightScale;
    d->m_heights.resize(d->VertexCount());
    for (int r = 0; r <= kClaySide; ++r)
        for (int c = 0; c <= kClaySide; ++c) d->m_heights[d->Vertex(c, r)] = HeightAt(c, r);
    d->m_flags[0].assign(d->VertexCount(), 0);
    d->BuildNormals();
    return d;
}

CMultiMediaDriverIrr* OpenGlDriver() {
    static vokplat::GameWindow* window = nullptr;
    static std::unique_ptr<CMultiMediaDriverIrr> driver;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (vokplat::DisplayAvailable()) {
            vokplat::GameWindowOptions options;
            options.width = kWidth;
            options.height = kHeight;
            window = vokplat::CreateGameWindow("terrain bench", options);
            driver = std::make_unique<CMultiMediaDriverIrr>(kWidth, kHeight);
            if (!window || !driver->Initialize(window)) driver.reset();
        }
        if (driver) {
            driver->SetViewPort(0, 0, kWidth, kHeight);
            driver->ClearColor(0.45f, 0.62f, 0.85f, 1.0f);
            // The fog a scene leaves on the device when it lets it go, so
            // the fogged runs draw the same whichever comes first.
            const float white[4] = {1.0f, 1.0f, 1.0f, 0.0f};
            driver->Fog(0, white, 0.0f, 1.0f, 0.001f);
        }
    }
    return driver.get();
}

void BM_ClayFrameOpenGL(benchmark::State& state) {
    CMultiMediaDriverIrr* driver = OpenGlDriver();
    if (!driver) {
        state.SkipWithError("no display: the OpenGL frame needs one (run under Xvfb)");
        return;
    }
    state.SetLabel(vokbench::DisplayLabel(driver->GetDevice()->getVideoDriver()->getName(), true));
    auto data = ClayData();
    {
        SceneManager scene(nullptr);
        scene.SetDriver(driver);
        scene.ToggleRendering(true);
        Viewport* viewport = scene.CreateViewport(0, 0, 0, kWidth, kHeight, 0);
        Camera* camera = scene.CreateCamera(0, "eye");
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetAspect(float(kWidth) / float(kHeight));
        camera->SetZFar(kFar);
        camera->SetPosition(kEye);
        camera->LookAt(kTarget);
        auto* terrain = new CClayTerrain(&scene, data.get(), "clay");
        // Every cell in view is drawn, as the peer draws the whole terrain.
        terrain->SetTileLimit(kClaySide * kClaySide);
        scene.SetClayTerrain(terrain);
        if (!terrain->Create()) {
            state.SkipWithError("the terrain did not build");
            return;
        }
        for (int i = 0; i < 2; ++i) terrain->LayerMaterial(i).lighting = 1;
        for (int warm = 0; warm < 3; ++warm) {
            driver->BeginScene();
            scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);
            driver->EndScene();
        }
        for (auto _ : state) {
            scene.ResetDrawnCellCount();
            driver->BeginScene();
            scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);
            driver->EndScene();
        }
        state.counters["cells"] = scene.GetDrawnCellCount();
        scene.SetClayTerrain(nullptr);
        scene.SetDriver(nullptr);
    }
}
BENCHMARK(BM_ClayFrameOpenGL)->Unit(benchmark::kMillisecond);

void IrrlichtTerrainNodeOpenGL(benchmark::State& state, bool samePixels) {
    using namespace irr;
    CMultiMediaDriverIrr* driver = OpenGlDriver();
    if (!driver) {
        state.SkipWithError("no display: the OpenGL frame needs one (run under Xvfb)");
        return;
    }
    IrrlichtDevice* device = driver->GetDevice();
    video::IVideoDriver* video = device->getVideoDriver();
    scene::ISceneManager* smgr = device->getSceneManager();
    state.SetLabel(vokbench::DisplayLabel(video->getName(), true));
    // The same heights as a 513 x 513 height image, handed over as a BMP in
    // memory.
    video::IImage* image = video->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(kClaySide + 1, kClaySide + 1));
    for (int r = 0; r <= kClaySide; ++r)
        for (int c = 0; c <= kClaySide; ++c) {
            const u32 h = static_cast<u32>(HeightAt(c, r));
            image->setPixel(c, r, video::SColor(255, h, h, h));
        }
    std::vector<char> bytes(size_t(kClaySide + 1) * (kClaySide + 1) * 3 + 4096);
    io::IWriteFile* out =
        device->getFileSystem()->createMemoryWriteFile(bytes.data(), s32(bytes.size()), "height.bmp", false);
    const bool written = video->writeImageToFile(image, out);
    const long length = out->getPos();
    out->drop();
    image->drop();
    io::IReadFile* in = device->getFileSystem()->createMemoryReadFile(bytes.data(), s32(length), "height.bmp", false);
    scene::ITerrainSceneNode* node =
        written ? smgr->addTerrainSceneNode(in, nullptr, -1,
                                            core::vector3df(-kClaySide * kCell / 2, 0, -kClaySide * kCell / 2),
                                            core::vector3df(0, 0, 0), core::vector3df(kCell, kHeightScale, kCell),
                                            video::SColor(255, 255, 255, 255), static_cast<s32>(state.range(0)))
                : nullptr;
    in->drop();
    if (!node) {
        state.SkipWithError("Irrlicht made no terrain node");
        return;
    }
    node->setMaterialFlag(video::EMF_LIGHTING, false);
    if (samePixels) {
        node->setMaterialFlag(video::EMF_FOG_ENABLE, true);
        node->setMaterialFlag(video::EMF_TRILINEAR_FILTER, true);
    }
    scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, core::vector3df(kEye.x, kEye.y, kEye.z),
                                                               core::vector3df(kTarget.x, kTarget.y, kTarget.z));
    camera->setFarValue(kFar);
    camera->setAspectRatio(float(kWidth) / float(kHeight));
    smgr->setActiveCamera(camera);
    const video::SColor clear(255, 115, 158, 217);
    auto frame = [&] {
        device->run();
        video->beginScene(true, true, clear);
        smgr->drawAll();
        video->endScene();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    for (auto _ : state) frame();
    state.counters["triangles"] = video->getPrimitiveCountDrawn();
    smgr->clear();
}
void BM_IrrlichtTerrainNodeOpenGL(benchmark::State& state) { IrrlichtTerrainNodeOpenGL(state, false); }
void BM_IrrlichtTerrainNodeSamePixelsOpenGL(benchmark::State& state) { IrrlichtTerrainNodeOpenGL(state, true); }
// The node's own detail levels (5), and one level: every cell at full detail,
// as ours draws them.
BENCHMARK(BM_IrrlichtTerrainNodeOpenGL)->Arg(5)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IrrlichtTerrainNodeSamePixelsOpenGL)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
