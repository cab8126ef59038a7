// The cost of the array-draw adapter: 2,000 records of 500 vertices per frame
// through drawVertexStreamList (separate arrays, interleaved per draw) beside
// the library's stock drawVertexPrimitiveList on vertices interleaved once in
// advance. On the null video driver the figures are the adapter's own work;
// on OpenGL (when a display is available) they include the draw. Both sides
// draw the same warm-up frames before timing.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/VertexStream.h"
#include "platform/GameWindow.h"
#include "DisplayBench.h"

using namespace VokD3D;
namespace video = irr::video;
namespace scene = irr::scene;

namespace {

constexpr int kRecords = 2000;
constexpr int kVertices = 500;

struct Scene {
    std::vector<float> positions, normals, uv;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;
    std::vector<video::S3DVertex> interleaved;

    Scene() {
        for (int i = 0; i < kVertices; ++i) {
            // The vertices form 25 columns and 20 rows. Vertex 26 is column 1, row 1, at (-0.46,
            // -0.45) with texture coordinates (0.04, 0.05); the last one lies at (0.46, 0.45).
            const float x = static_cast<float>(i % 25) * 0.04f - 0.5f;
            const float y = static_cast<float>(i / 25) * 0.05f - 0.5f;
            positions.insert(positions.end(), {x, y, -3.0f});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            uv.insert(uv.end(), {x + 0.5f, y + 0.5f});
            // The product wraps modulo 2^32 and the shift leaves 24 bits, so the top byte stays
            // 0xFF and each colour is opaque. Vertex 1 gives 0x9E3779B1 >> 8 and so 0xFF9E3779.
            colours.push_back(0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8));
        }
        // A window of three sliding over 500 vertices gives 498 triangles, the last being 497,
        // 498, 499, and so 1,494 indices.
        for (int i = 0; i + 2 < kVertices; ++i)
            indices.insert(indices.end(),
                           {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
        interleaved.resize(kVertices);
        // Built with the adapter's own routine, so both benchmarks draw the same vertices and
        // differ in when the interleaving is done.
        CVertexStreamDrawer::Interleave(positions.data(), normals.data(), uv.data(), colours.data(), kVertices,
                                        interleaved.data());
    }
    uint32_t Triangles() const { return static_cast<uint32_t>(indices.size() / 3); }
};

constexpr int kWarmFrames = 10;

struct Device {
    vokplat::GameWindow* window = nullptr;
    // Null when the device could not be set up; the benchmarks test it and skip.
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    bool opengl = false;

    explicit Device(bool gl) : driver(new CMultiMediaDriverIrr(320, 240)), opengl(gl) {
        if (!opengl) {
            if (!driver->InitializeNullDevice()) driver.reset();
            return;
        }
        if (!vokplat::DisplayAvailable()) {
            driver.reset();
            return;
        }
        vokplat::GameWindowOptions options;
        options.width = 320;
        options.height = 240;
        window = vokplat::CreateGameWindow("driver bench", options);
        if (!window || !driver->Initialize(window)) driver.reset();
    }
    ~Device() {
        // The driver was initialised on the window, so it has to go before the window does.
        driver.reset();
        vokplat::DestroyGameWindow(window);
    }
};

Device* GetDevice(bool opengl) {
    static Device nullDevice(false);
    if (!opengl) return &nullDevice;
    // Created on the first request for OpenGL, so a run limited to the null driver opens no
    // window. Both benchmarks share the two devices.
    static Device glDevice(true);
    return &glDevice;
}

void Prepare(video::IVideoDriver* v) {
    // Called in each frame of both benchmarks so that they draw under the same state: unlit, with
    // both sides of a triangle visible and no world transformation.
    video::SMaterial m;
    m.Lighting = false;
    m.BackfaceCulling = false;
    v->setMaterial(m);
    v->setTransform(video::ETS_WORLD, irr::core::IdentityMatrix);
}

void BM_StreamAdapter(benchmark::State& state) {
    Device* device = GetDevice(state.range(0) != 0);
    if (!device->driver) {
        state.SkipWithError("device not available");
        return;
    }
    video::IVideoDriver* v = device->driver->GetVideoDriver();
    Scene s;
    // One drawer serves the warm-up and the timed frames, so whatever it sets up on first use is
    // paid for before timing starts.
    CVertexStreamDrawer drawer;
    auto frame = [&] {
        v->beginScene(true, true, video::SColor(255, 0, 0, 0));
        Prepare(v);
        for (int r = 0; r < kRecords; ++r)
            drawer.drawVertexStreamList(v, s.positions.data(), s.normals.data(), s.uv.data(), s.colours.data(),
                                        kVertices, s.indices.data(), s.Triangles(), VERTEX_KIND_STREAMS,
                                        scene::EPT_TRIANGLES, video::EIT_16BIT, 1);
        v->endScene();
    };
    state.SetLabel(vokbench::DisplayLabel(v->getName(), device->opengl));
    for (int i = 0; i < kWarmFrames; ++i) frame();
    for (auto _ : state) frame();
    // One iteration is a frame of 2,000 records, so the rate reported is records per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The baseline: frames, state and counts match BM_StreamAdapter, but the vertices arrive already
// interleaved, so the gap between the two times is what the adapter adds over 2,000 draws.
void BM_StockPrimitiveList(benchmark::State& state) {
    Device* device = GetDevice(state.range(0) != 0);
    if (!device->driver) {
        state.SkipWithError("device not available");
        return;
    }
    video::IVideoDriver* v = device->driver->GetVideoDriver();
    Scene s;
    auto frame = [&] {
        v->beginScene(true, true, video::SColor(255, 0, 0, 0));
        Prepare(v);
        for (int r = 0; r < kRecords; ++r)
            v->drawVertexPrimitiveList(s.interleaved.data(), kVertices, s.indices.data(), s.Triangles(),
                                       video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
        v->endScene();
    };
    state.SetLabel(vokbench::DisplayLabel(v->getName(), device->opengl));
    for (int i = 0; i < kWarmFrames; ++i) frame();
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

// Argument: 0 = null video driver, 1 = OpenGL.
BENCHMARK(BM_StreamAdapter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockPrimitiveList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
