// The display's frame (Render) beside the same frame called on the scene
// manager directly:
//   DisplayFrame / SceneFrame   (argument 0: the flat ground alone; 1: the
//       demo's grid of 1,024 four-part crates over it) on the recording driver: what
//       the display adds to the scene manager's passes (deletions, the camera
//       list, device check, timing, statistics);
//   DisplayFrameOpenGL / IrrlichtDeviceLoop   the full frame of an empty scene
//       (no ground either)
//       on OpenGL (Mesa under Xvfb in practice): the display started as the
//       runtime starts it, beside Irrlicht's own loop (run, beginScene,
//       drawAll, endScene) on the same device. Without a display these two
//       report an error.
// Every pair runs in the same process and run, warmed up alike.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <string>
#include <vector>

#include "DisplayBench.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "game/display/D3DScense.h"
#include "platform/GameWindow.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kGrid = 32;
constexpr int kParts = 4;

std::unique_ptr<Mesh> FourCubes() {
    auto mesh = std::make_unique<Mesh>(nullptr, "", "cubes.tms");
    mesh->CreateMaterials(1)[0].m_name = "plain";
    SubMesh* sms = mesh->CreateOwnSubMeshes(kParts);
    static const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (int p = 0; p < kParts; ++p) {
        SubMesh& sm = sms[p];
        sm.m_name = "cube" + std::to_string(p);
        GeometryRecord& g = sm.m_geometry;
        g.vertexCount = 8;
        g.positions = new float[24];
        g.normals = new float[24];
        g.hasNormals = 1;
        for (int v = 0; v < 8; ++v) {
            g.normals[v * 3] = g.normals[v * 3 + 2] = 0.0f;
            g.normals[v * 3 + 1] = 1.0f;
            g.positions[v * 3] = float(p) * 0.3f + ((v & 1) ? 0.15f : -0.15f);
            g.positions[v * 3 + 1] = (v & 2) ? 0.5f : -0.5f;
            g.positions[v * 3 + 2] = (v & 4) ? 0.5f : -0.5f;
            sm.m_box.Merge(Vector3(g.positions + v * 3));
        }
        sm.m_nFaceCount = 12;
        sm.m_pFaces = new uint16_t[36];
        std::copy(faces, faces + 36, sm.m_pFaces);
    }
    mesh->SetBoundsDirty();
    return mesh;
}

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

// The game of the demo: one view over the window, a perspective camera of
// space 0 over the ground.
struct Game {
    SRenderer renderer;
    std::vector<SDIView> views{1};
    std::vector<SSpace> spaces{2};
    std::vector<SCamera> cameras{1};
    Game() {
        renderer.width = kWidth;
        renderer.height = kHeight;
        renderer.value5 = 32;
        views[0].kind = 2;
        views[0].value = 1;
        SCamera& c = cameras[0];
        c.kind = 184;
        c.farPlane = 90.0f;
        c.nearPlane = 0.3f;
        c.fov = 55.0f;
        c.position[1] = 4.0f;
        c.position[2] = 7.0f;
        c.target[1] = 0.5f;
    }
};

// A display started as the runtime starts it, on the driver the creator
// makes, its camera bound, the flat ground in space 0 and, with crates, the
// demo's grid.
struct StartedDisplay {
    voktest::TempDir dir;
    Game game;
    FlatTerrainFactory flat{48, 8.0f};
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<CD3DScense> display = std::make_unique<CD3DScense>();
    bool ok = false;

    StartedDisplay(MultiMediaDriverCreator creator, HWND window, bool crates, bool ground = true) {
        CEngine::ResetFirstDisplayFlag();
        dir.write("client.ini", "[Video]\nbloom = 0\n");
        if (creator) display->SetMultiMediaDriverCreator(creator);
        display->SetIniFile(dir.file("client.ini").c_str());
        display->SetMem(static_cast<ENetType>(0), &game.renderer);
        char path[260] = "";
        display->Init(window, path, 1, game.views.data(), 2, game.spaces.data(), 0, nullptr, 1, game.cameras.data(), 0,
                      nullptr, 0, nullptr, 10000, 0, nullptr, 0, nullptr, false, false);
        if (!display->CreateView()) return;
        SceneManager* scene = display->GetSceneManager();
        scene->Seams().SetTerrainFactory(&flat);
        if (ground) display->CreateTerrain("ground", "flat", 0)->SetSpaceId(0);
        display->ModifyCamera(0, 0);
        display->ToggleRendering(true);
        if (crates) {
            mesh = FourCubes();
            for (int row = 0; row < kGrid; ++row)
                for (int column = 0; column < kGrid; ++column) {
                    auto* e = new Entity(scene, "crate", mesh.get(), 0, 0, 7, 7, true);
                    e->SetObjectSet(7);
                    e->Translate(float(column - kGrid / 2) * 6.0f, 0.9f, float(row - kGrid / 2) * 6.0f);
                    e->UpdateBoundingBox();
                    const_cast<std::list<Entity*>&>(scene->GetSpaceList(0)).push_back(e);
                    scene->RegisterAddtion(e);
                }
        }
        ok = true;
    }
    ~StartedDisplay() {
        if (display->GetSceneManager()) display->GetSceneManager()->Reset();
    }
};

// The frame the display draws, called on the scene manager directly.
void SceneFrame(CD3DScense& d) {
    SceneManager* scene = d.GetSceneManager();
    IMultiMediaDriver* driver = d.GetMultiMediaDriver();
    Camera* camera = scene->GetCamera(0);
    scene->FinalProcess();
    scene->ResetStatistics();
    driver->Check();
    driver->BeginScene();
    driver->Clear(256);
    scene->RenderPerspectiveScene(camera, scene->GetViewport(0), false, 0.016f);
    scene->ResetText();
    driver->EndScene();
    driver->PresentScene(true);
    driver->Tick();
}

void Forget(CD3DScense& d) {
    auto* r = static_cast<voktest::RecordingDriver*>(d.GetMultiMediaDriver());
    r->calls.clear();
    r->draws.clear();
}

void BM_DisplayFrame(benchmark::State& state) {
    StartedDisplay s(MakeRecording, reinterpret_cast<HWND>(1), state.range(0) != 0);
    if (!s.ok) {
        state.SkipWithError("the display did not start");
        return;
    }
    for (int warm = 0; warm < 3; ++warm) s.display->Render();
    for (auto _ : state) {
        Forget(*s.display);
        s.display->Render();
    }
    state.counters["drawn"] = s.display->GetSceneManager()->GetDrawnObjects();
}
BENCHMARK(BM_DisplayFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SceneFrame(benchmark::State& state) {
    StartedDisplay s(MakeRecording, reinterpret_cast<HWND>(1), state.range(0) != 0);
    if (!s.ok) {
        state.SkipWithError("the display did not start");
        return;
    }
    for (int warm = 0; warm < 3; ++warm) SceneFrame(*s.display);
    for (auto _ : state) {
        Forget(*s.display);
        SceneFrame(*s.display);
    }
    state.counters["drawn"] = s.display->GetSceneManager()->GetDrawnObjects();
}
BENCHMARK(BM_SceneFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One game window for both OpenGL benchmarks; the display opens its device
// in it and the peer runs Irrlicht's loop on that device.
vokplat::GameWindow* BenchWindow() {
    static vokplat::GameWindow* window = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (vokplat::DisplayAvailable()) {
            vokplat::GameWindowOptions options;
            options.width = kWidth;
            options.height = kHeight;
            window = vokplat::CreateGameWindow("display bench", options);
        }
    }
    return window;
}

StartedDisplay* OpenGlDisplay() {
    static std::unique_ptr<StartedDisplay> started;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (vokplat::GameWindow* window = BenchWindow()) {
            started = std::make_unique<StartedDisplay>(nullptr, window, false, false);
            if (!started->ok) started.reset();
        }
    }
    return started.get();
}

void BM_DisplayFrameOpenGL(benchmark::State& state) {
    StartedDisplay* s = OpenGlDisplay();
    if (!s) {
        state.SkipWithError("no display: the OpenGL frame needs one (run under Xvfb)");
        return;
    }
    auto* driver = dynamic_cast<CMultiMediaDriverIrr*>(s->display->GetMultiMediaDriver());
    if (driver) state.SetLabel(vokbench::DisplayLabel(driver->GetDevice()->getVideoDriver()->getName(), true));
    for (int warm = 0; warm < 3; ++warm) s->display->Render();
    for (auto _ : state) s->display->Render();
}
BENCHMARK(BM_DisplayFrameOpenGL)->Unit(benchmark::kMicrosecond);

void BM_IrrlichtDeviceLoop(benchmark::State& state) {
    using namespace irr;
    StartedDisplay* s = OpenGlDisplay();
    auto* driver = s ? dynamic_cast<CMultiMediaDriverIrr*>(s->display->GetMultiMediaDriver()) : nullptr;
    if (!driver) {
        state.SkipWithError("no display: the OpenGL frame needs one (run under Xvfb)");
        return;
    }
    IrrlichtDevice* device = driver->GetDevice();
    video::IVideoDriver* video = device->getVideoDriver();
    scene::ISceneManager* smgr = device->getSceneManager();
    state.SetLabel(vokbench::DisplayLabel(video->getName(), true));
    const video::SColor clear(255, 0, 0, 0);
    auto frame = [&] {
        device->run();
        video->beginScene(true, true, clear);
        smgr->drawAll();
        video->endScene();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    for (auto _ : state) frame();
}
BENCHMARK(BM_IrrlichtDeviceLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
