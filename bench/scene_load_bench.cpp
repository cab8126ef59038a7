// The level's scene loaded through the display (StartLoadScene over 5,000
// scene records of one box model, each placed, turned and scaled) beside
// the same entities made and placed through the scene manager directly, on
// the same box in the same run; both end with the one frame the loader
// draws. What the previous iteration made is removed outside the timed part.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "game/display/D3DScense.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kRecords = 5000;
constexpr char kMeshName[] = "bench.tms";

// A cube with an edge of 2: corners 0-3 lie at z = 0 and corners 4-7 at z = 2. kFaces indexes this
// table, two triangles for each side.
const float kCorners[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}};
const uint16_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                                {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }
// A clock that stands still: the time between two readings is always 0, so nothing the loader
// derives from it varies with the speed of the machine.
uint32_t StillClock(void*) { return 0; }

// Init receives raw pointers into these vectors, so they must not be resized afterwards. display
// is declared after them and is therefore destroyed before them.
struct Bench {
    voktest::TempDir dir;
    SRenderer renderer;
    std::vector<SDIView> views{1};
    std::vector<SSpace> spaces{1};
    std::vector<SCamera> cameras{1};
    std::vector<SEntity> sceneEntities{1};
    std::vector<SSceneData> records{kRecords};
    std::unique_ptr<CD3DScense> display = std::make_unique<CD3DScense>();
    bool ok = false;
    uint32_t counter = 0;

    Bench() {
        CEngine::ResetFirstDisplayFlag();
        renderer.width = 800;
        renderer.height = 600;
        views[0].kind = 2;
        views[0].value = 1;
        cameras[0].kind = 184;
        cameras[0].farPlane = 100.0f;
        cameras[0].nearPlane = 0.5f;
        cameras[0].fov = 45.0f;
        sceneEntities[0].objGroup = 7;
        snprintf(sceneEntities[0].file2, sizeof sceneEntities[0].file2, "%s", kMeshName);
        // Records stand in rows of 100, 3 units apart. Record 4321 gets x = 21 * 3 = 63, z = 43 *
        // 3 = 129, a turn of 4321 % 360 = 1 and a scale of 1 + 1 * 0.1 = 1.1.
        for (int i = 0; i < kRecords; ++i) {
            SSceneData& d = records[i];
            d.entity = 10000;
            d.placement = 1;
            d.objGroup = 7;
            d.position[0] = static_cast<float>(i % 100) * 3.0f;
            d.position[2] = static_cast<float>(i / 100) * 3.0f;
            d.rotation[1] = static_cast<float>(i % 360);
            d.scale[0] = d.scale[1] = d.scale[2] = 1.0f + static_cast<float>(i % 5) * 0.1f;
        }
        dir.write("client.ini", "[Video]\nbloom = 0\n");
        // The driver creator, the ini file and the renderer are set before Init, and CreateView
        // follows it; keep this order.
        display->SetMultiMediaDriverCreator(MakeRecording);
        display->SetIniFile(dir.file("client.ini").c_str());
        display->SetMem(static_cast<ENetType>(0), &renderer);
        char path[260] = "";
        // Each count stands before its array and must match the size of that vector: 1 for the
        // small ones, kRecords for the records.
        display->Init(reinterpret_cast<HWND>(1), path, 1, views.data(), 1, spaces.data(), 0, nullptr, 1,
                      cameras.data(), 0, nullptr, 0, nullptr, 10000, 1, sceneEntities.data(), kRecords,
                      records.data(), false, false);
        // An early return leaves ok false, which both benchmarks test before they use the display.
        if (!display->CreateView()) return;
        display->ModifyCamera(0, 0);
        display->SetLoadClock(StillClock, nullptr);
        // The mesh is built in memory, as no model file is written to the folder. Its name must be
        // the one put in file2 above, since that is how the records' entity refers to it.
        auto* mesh = static_cast<Mesh*>(display->GetResourceManager()->CreateMesh(kMeshName));
        if (!mesh) return;
        mesh->CreateMaterials(1)[0].m_name = "plain";
        SubMesh& part = mesh->CreateOwnSubMeshes(1)[0];
        part.m_name = "box";
        part.m_geometry.vertexCount = 8;
        part.m_geometry.positions = new float[8 * 3];
        for (int v = 0; v < 8; ++v)
            for (int c = 0; c < 3; ++c) part.m_geometry.positions[v * 3 + c] = kCorners[v][c];
        for (int v = 0; v < 8; ++v) part.m_box.Merge(Vector3(kCorners[v][0], kCorners[v][1], kCorners[v][2]));
        part.m_nFaceCount = 12;
        part.m_pFaces = new uint16_t[12 * 3];
        for (int f = 0; f < 12; ++f)
            for (int k = 0; k < 3; ++k) part.m_pFaces[f * 3 + k] = kFaces[f][k];
        // Called last, once the part's box holds all eight corners, so that bounds worked out
        // afterwards take them in.
        mesh->SetBoundsDirty();
        ok = true;
    }
    ~Bench() {
        display->AutoDestroyEntityNoneInstance(false);
        // The scene manager can be missing here when the constructor gave up early.
        if (display->GetSceneManager()) display->GetSceneManager()->Reset();
    }
    SceneManager* scene() const { return display->GetSceneManager(); }
    // Called while the timer is paused, so both the removal and the processing of deletions stay
    // out of the load time.
    void ClearDisplay() {
        display->AutoDestroyEntityNoneInstance(false);
        display->ProcessDeletion();
    }
    // What the loader does for one record, through the scene directly: the
    // display's name, the new entity's first placement, then the record's.
    Entity* SceneLoad(const SSceneData& d) {
        // Gives bench.tms0, bench.tms1 and so on. The counter is not reset between iterations, so
        // no name comes up twice in one Bench.
        char id[64];
        snprintf(id, sizeof id, "%s%u", kMeshName, counter++);
        Entity* e = scene()->CreateEntity(id, kMeshName, 0, 7, 0, true);
        // The first placement is overwritten just below, but it must stay: without it this side
        // would do less work per record than the loader.
        e->Scale(1.0f, 1.0f, 1.0f);
        e->RotateOwn(0.0f, 0.0f, 0.0f);
        e->Translate(0.0f, 0.0f, 0.0f);
        e->Translate(d.position[0], d.position[1], d.position[2]);
        e->RotateOwn(d.rotation[0], d.rotation[1], d.rotation[2]);
        e->Scale(d.scale[0], d.scale[1], d.scale[2]);
        // The result is dropped; the call is here for its cost, which belongs to the load being
        // compared.
        e->GetBox();
        return e;
    }
};

void BM_LoadSceneThroughDisplay(benchmark::State& state) {
    Bench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    for (auto _ : state) {
        state.PauseTiming();
        b.ClearDisplay();
        state.ResumeTiming();
        b.display->StartLoadScene(0, 0, 0, 0, false);
    }
    // Only the last load is still in place here, since each iteration clears the one before.
    // Records that failed to load, or leftovers of an earlier iteration, would both change the
    // size.
    if (b.scene()->GetSpaceList(0).size() != static_cast<size_t>(kRecords))
        state.SkipWithError("the scene does not hold every record");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadSceneThroughDisplay)->Unit(benchmark::kMillisecond);

void BM_LoadSceneThroughSceneManager(benchmark::State& state) {
    Bench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    // Plain pointers to entities of the scene. They are removed at the start of the next
    // iteration, and the last batch is left to the destructor of Bench.
    std::vector<Entity*> made;
    for (auto _ : state) {
        state.PauseTiming();
        for (Entity* e : made) b.scene()->RemoveEntity(e);
        b.scene()->FinalProcess();
        made.clear();
        state.ResumeTiming();
        for (const SSceneData& d : b.records) made.push_back(b.SceneLoad(d));
        // The loader draws one frame at its end, so this side draws one inside the timed part too.
        b.display->Render();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadSceneThroughSceneManager)->Unit(benchmark::kMillisecond);

}  // namespace
