// 1,000 models, each its own file on disk, made through the loader thread
// (queued, their files read on the loader, made at the start of the frames
// that follow) beside the same 1,000 made at once on the main thread, in
// the same run over the recording driver. Each iteration starts with empty
// mesh pools, so every file is read. Counters: the time until all are made
// (the benchmark's time) and the longest frame while loading
// ("longest_ms": the queueing or creating tick with its Render).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "game/data/Instance.h"
#include "game/display/D3DScense.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Has to be a multiple of kSlots. Model i sits in slot i % 10 of instance i / 10, so model 237 is
// slot 7 of instance 23, and 1,000 models fill exactly 100 instances.
constexpr int kModels = 1000;
constexpr uint32_t kSlots = 10;
using Clock = std::chrono::steady_clock;

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

// A grid of 40 x 40 vertices: a model of some size to read.
std::string GridRecipe() {
    // Both lists are built as JSON text, with a comma before every element but the first: 1,600
    // vertices and 39 x 39 = 1,521 faces.
    std::string v, f;
    const int n = 40;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            v += (v.empty() ? "" : ", ") + std::string("{\"pos\": [") + std::to_string(x) + ", " + std::to_string(y) +
                 ", 0]}";
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            // Vertex numbers run row by row, so a + 1 is the right neighbour and a + n the one in
            // the next row. At x = 1, y = 1 the triangle is 41, 42, 81. The loops stop one short
            // of the edge so both neighbours exist.
            const int a = y * n + x;
            f += (f.empty() ? "" : ", ") + std::string("[") + std::to_string(a) + ", " + std::to_string(a + 1) + ", " +
                 std::to_string(a + n) + "]";
        }
    return R"({"form": "TMS_0001", "materials": [{"name": "m", "textures": []}],
      "submeshes": [{"name": "grid", "material": 0, "parent": -1, "flags": 1, "vertices": [)" +
           v + "], \"faces\": [" + f + "]}]}";
}

struct LoaderBench {
    voktest::TempDir dir;
    SRenderer renderer;
    std::vector<SDIView> views{1};
    std::vector<SSpace> spaces{1};
    std::vector<SCamera> cameras{1};
    // One more than the models, because the slots name entities from 1 and index 0 stays unfilled.
    std::vector<SEntity> entities{kModels + 1};
    std::unique_ptr<CD3DScense> display = std::make_unique<CD3DScense>();
    std::vector<std::unique_ptr<SInstance>> instances;
    // Shared by all instances, which keep a raw pointer to its storage, so it must not be resized
    // after the constructor.
    std::vector<uint32_t> types = std::vector<uint32_t>(kSlots, EDT_DISPLAY);
    bool ok = false;

    // Each early return leaves ok false, and the benchmarks check that before they use the
    // display.
    LoaderBench() {
        CEngine::ResetFirstDisplayFlag();
        std::filesystem::create_directories(dir.path() + "/models");
        if (!voktest::MakeMesh(dir.file("models/m0.tms"), GridRecipe())) return;
        renderer.width = 800;
        renderer.height = 600;
        views[0].kind = 2;
        views[0].value = 1;
        spaces[0] = {0, 0};
        cameras[0].kind = 184;
        cameras[0].farPlane = 100.0f;
        cameras[0].nearPlane = 0.5f;
        cameras[0].fov = 45.0f;
        // Entity 1 uses m0.tms itself and the others get copies m2 to m1000, so there are 1,000
        // distinct names and no m1. Distinct names matter: models sharing one file could share one
        // loaded mesh.
        for (int i = 1; i <= kModels; ++i) {
            if (i > 1)
                std::filesystem::copy_file(dir.file("models/m0.tms"), dir.file("models/m" + std::to_string(i) + ".tms"),
                                           std::filesystem::copy_options::overwrite_existing);
            entities[i].objGroup = 7;
            snprintf(entities[i].file2, sizeof entities[i].file2, "models\\m%d.tms", i == 1 ? 0 : i);
        }
        for (int i = 0; i < kModels / int(kSlots); ++i) {
            instances.push_back(MakeInstanceRecord(true, kSlots));
            // Gives every slot its own entity: slot 7 of instance 23 names 23 * 10 + 7 + 1 = 238.
            for (uint32_t k = 0; k < kSlots; ++k) instances.back()->Slot(k)->ndData = i * kSlots + k + 1;
            instances.back()->pndType = types.data();
        }
        dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
        display->SetMultiMediaDriverCreator(MakeRecording);
        display->SetIniFile(dir.file("client.ini").c_str());
        display->SetMem(static_cast<ENetType>(0), &renderer);
        char path[260];
        snprintf(path, sizeof path, "%s/", dir.path().c_str());
        display->Init(reinterpret_cast<HWND>(1), path, 1, views.data(), 1, spaces.data(), 0, nullptr, 1,
                      cameras.data(), static_cast<uint16_t>(entities.size()), entities.data(), 0, nullptr, 10000, 0,
                      nullptr, 0, nullptr, false, false);
        if (!display->CreateView()) return;
        display->ModifyCamera(0, 0);
        ok = true;
    }
    ~LoaderBench() {
        // Loading through the thread is switched off before the instances are taken down, and
        // Clear runs here because the members holding them are destroyed ahead of the display.
        display->EnableTreadLoading(false);
        Clear();
        if (display->GetSceneManager()) display->GetSceneManager()->Reset();
    }
    // The returned pointer is dropped on purpose. The records stay linked in each instance's
    // displayObjects list, where Made finds them.
    void Queue() {
        for (int i = 0; i < kModels; ++i) {
            SEntityInstance* r = nullptr;
            display->GetEntityInstance(r, instances[i / kSlots].get(), i % kSlots);
        }
    }
    // Walks every instance's list and adds 1 for each record in the made state, so records still
    // waiting are left out.
    int Made() const {
        int n = 0;
        for (const auto& i : instances)
            for (SEntityInstance* r = ListHead(i->displayObjects); r; r = r->psNext) n += r->nLoadState == kLoadMade;
        return n;
    }
    // The entities are destroyed and the deletions processed before the meshes they use are
    // unloaded. Unloading then empties the pools, so the next iteration reads the files again.
    void Clear() {
        for (int i = 0; i < kModels; ++i) display->AutoDestroyEntityInstance(instances[i / kSlots].get(), i % kSlots);
        display->ProcessDeletion();
        display->GetResourceManager()->UnloadAllMeshs(true);
    }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_MadeAtOnce(benchmark::State& state) {
    LoaderBench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    double longest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        b.Queue();
        b.display->Render();
        // Here the whole batch falls into a single frame, so this is the pause a player would see
        // without the loader.
        longest = std::max(longest, Ms(Clock::now() - start));
        state.PauseTiming();
        // Checked with the timer paused, so that a run which made only some of the models is
        // reported as an error and not as a good time.
        if (b.Made() != kModels) state.SkipWithError("not every model was made");
        b.Clear();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_MadeAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MadeThroughTheLoader(benchmark::State& state) {
    LoaderBench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    b.display->EnableTreadLoading(true);
    double longest = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        b.Queue();
        b.display->Render();
        longest = std::max(longest, Ms(Clock::now() - start));
        // Frames follow each other without a wait until the queue is empty. The clock restarts for
        // each one, so longest is the worst single frame, while the benchmark's time covers them
        // all.
        while (b.display->CreateQueueCount()) {
            start = Clock::now();
            b.display->Render();
            longest = std::max(longest, Ms(Clock::now() - start));
        }
        state.PauseTiming();
        if (b.Made() != kModels) state.SkipWithError("not every model was made");
        b.Clear();
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * kModels);
}
// Wall-clock time is needed because the files are read on another thread, whose work the main
// thread's CPU time would miss.
BENCHMARK(BM_MadeThroughTheLoader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
