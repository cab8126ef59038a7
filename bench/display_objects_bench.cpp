// Display objects made and removed through the display (instances of ten
// display slots each, GetEntityInstance, then AutoDestroyEntityInstance and
// the frame's ProcessDeletion) beside the scene manager's own CreateEntity,
// RemoveEntity and FinalProcess, and Irrlicht's addAnimatedMeshSceneNode and
// deletion queue (null video driver), on the same box mesh in the same run:
// 1,000 made per iteration, 5,000 removed per iteration. Each side builds or
// clears what the other half needs outside the timed part.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "game/data/Instance.h"
#include "game/display/D3DScense.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Must not exceed kRemoved, since the instances are sized for that: 5,000 slots in 500 instances,
// of which 1,000 objects use the first 100.
constexpr int kMade = 1000;
constexpr int kRemoved = 5000;
// Written into the entity record and also given to CreateMesh, so the display finds the mesh built
// in memory under the name it asks for. The two uses must stay the same.
constexpr char kMeshName[] = "bench.tms";

// The box: 8 corners, 12 triangles.
const float kCorners[8][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}};
// Each triple indexes kCorners, two triangles to a side. The engine's mesh and the Irrlicht mesh
// are both built from these tables.
const uint16_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                                {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

// A display over the recording driver whose entity 1 is the box, already in
// the resource manager, and an instance whose slots all name entity 1.
struct Bench {
    voktest::TempDir dir;
    SRenderer renderer;
    std::vector<SDIView> views{1};
    std::vector<SSpace> spaces{1};
    std::vector<SCamera> cameras{1};
    std::vector<SEntity> entities{2};
    std::unique_ptr<CD3DScense> display = std::make_unique<CD3DScense>();
    // An instance has a few display attributes: ten each here.
    static constexpr uint32_t kSlots = 10;
    std::vector<std::unique_ptr<SInstance>> instances;
    // Every instance points at this one array, so it must keep its size and outlive their use.
    std::vector<uint32_t> types = std::vector<uint32_t>(kSlots, EDT_DISPLAY);
    bool ok = false;
    uint32_t counter = 0;

    Bench() {
        CEngine::ResetFirstDisplayFlag();
        renderer.width = 800;
        renderer.height = 600;
        views[0].kind = 2;
        views[0].value = 1;
        spaces[0] = {0, 0};
        cameras[0].kind = 184;
        cameras[0].farPlane = 100.0f;
        cameras[0].nearPlane = 0.5f;
        cameras[0].fov = 45.0f;
        entities[1].objGroup = 7;
        snprintf(entities[1].file2, sizeof entities[1].file2, "%s", kMeshName);
        for (int i = 0; i < kRemoved / int(kSlots); ++i) {
            instances.push_back(MakeInstanceRecord(true, kSlots));
            // All slots name the same entity, so making an object never includes reading or
            // building a model.
            for (uint32_t k = 0; k < kSlots; ++k) instances.back()->Slot(k)->ndData = 1;
            instances.back()->pndType = types.data();
        }
        dir.write("client.ini", "[Video]\nbloom = 0\n");
        display->SetMultiMediaDriverCreator(MakeRecording);
        display->SetIniFile(dir.file("client.ini").c_str());
        display->SetMem(static_cast<ENetType>(0), &renderer);
        char path[260] = "";
        display->Init(reinterpret_cast<HWND>(1), path, 1, views.data(), 1, spaces.data(), 0, nullptr, 1,
                      cameras.data(), 2, entities.data(), 0, nullptr, 10000, 0, nullptr, 0, nullptr, false, false);
        if (!display->CreateView()) return;
        display->ModifyCamera(0, 0);
        // Creates the mesh in the resource manager under its name and then fills it by hand, as no
        // file of that name is written to the folder.
        auto* mesh = static_cast<Mesh*>(display->GetResourceManager()->CreateMesh(kMeshName));
        if (!mesh) return;
        mesh->CreateMaterials(1)[0].m_name = "plain";
        SubMesh& part = mesh->CreateOwnSubMeshes(1)[0];
        part.m_name = "box";
        part.m_geometry.vertexCount = 8;
        part.m_geometry.positions = new float[8 * 3];
        for (int v = 0; v < 8; ++v)
            for (int c = 0; c < 3; ++c) part.m_geometry.positions[v * 3 + c] = kCorners[v][c];
        // The positions alone don't set the part's box, so it is grown corner by corner to span
        // (0, 0, 0) to (2, 2, 2). The mesh's own bounds are marked stale once the part is
        // complete.
        for (int v = 0; v < 8; ++v) part.m_box.Merge(Vector3(kCorners[v][0], kCorners[v][1], kCorners[v][2]));
        part.m_nFaceCount = 12;
        part.m_pFaces = new uint16_t[12 * 3];
        for (int f = 0; f < 12; ++f)
            for (int k = 0; k < 3; ++k) part.m_pFaces[f * 3 + k] = kFaces[f][k];
        mesh->SetBoundsDirty();
        ok = true;
    }
    ~Bench() {
        if (display->GetSceneManager()) display->GetSceneManager()->Reset();
    }
    SceneManager* scene() const { return display->GetSceneManager(); }
    // Object i takes slot i % 10 of instance i / 10, so 1,234 is slot 4 of instance 123. n may be
    // at most kRemoved, and the slots should be free, so each Make is paired with a Remove of the
    // same n.
    void Make(int n) {
        for (int i = 0; i < n; ++i) {
            SEntityInstance* r = nullptr;
            display->GetEntityInstance(r, instances[i / kSlots].get(), i % kSlots);
        }
    }
    // Asks for all the removals first, then processes the deletions once for the whole batch, as
    // one frame would.
    void Remove(int n) {
        for (int i = 0; i < n; ++i) display->AutoDestroyEntityInstance(instances[i / kSlots].get(), i % kSlots);
        display->ProcessDeletion();
    }
    // What the display does for a new model, through the scene directly: the
    // same name (the model's with a count, from which the scene looks for
    // the model's scripts) and the same placement.
    Entity* SceneMake() {
        char id[64];
        // The counter is never reset, so names stay distinct over all iterations: bench.tms0,
        // bench.tms1 and so on.
        snprintf(id, sizeof id, "%s%u", kMeshName, counter++);
        Entity* e = scene()->CreateEntity(id, kMeshName, 0, 7, 0, true);
        e->Scale(1.0f, 1.0f, 1.0f);
        e->RotateOwn(0.0f, 0.0f, 0.0f);
        e->Translate(0.0f, 0.0f, 0.0f);
        return e;
    }
};

// The caller gets one reference and must drop it. Each container takes its own reference to what
// it is given, so the drops here only end the creator's hold on the buffer and the mesh.
irr::scene::IAnimatedMesh* IrrlichtBox() {
    auto* mesh = new irr::scene::SMesh;
    auto* buffer = new irr::scene::SMeshBuffer;
    for (const auto& c : kCorners)
        buffer->Vertices.push_back(
            irr::video::S3DVertex(c[0], c[1], c[2], 0, 1, 0, irr::video::SColor(255, 255, 255, 255), 0, 0));
    for (const auto& f : kFaces)
        for (uint16_t i : f) buffer->Indices.push_back(i);
    // The buffer's box comes first, because the mesh works out its own from the boxes of its
    // buffers.
    buffer->recalculateBoundingBox();
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    auto* animated = new irr::scene::SAnimatedMesh(mesh);
    mesh->drop();
    return animated;
}

void BM_MakeThroughDisplay(benchmark::State& state) {
    Bench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    for (auto _ : state) {
        b.Make(kMade);
        state.PauseTiming();
        // Frees the same slots for the next iteration, with the timer paused so only the making
        // counts.
        b.Remove(kMade);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMade);
}
BENCHMARK(BM_MakeThroughDisplay)->Unit(benchmark::kMillisecond);

void BM_MakeThroughScene(benchmark::State& state) {
    Bench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    std::vector<Entity*> made;
    for (auto _ : state) {
        for (int i = 0; i < kMade; ++i) made.push_back(b.SceneMake());
        state.PauseTiming();
        // RemoveEntity is followed by FinalProcess to finish the deletions. The pointers in made
        // must not be used after that, so the list is cleared.
        for (Entity* e : made) b.scene()->RemoveEntity(e);
        b.scene()->FinalProcess();
        made.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMade);
}
BENCHMARK(BM_MakeThroughScene)->Unit(benchmark::kMillisecond);

void BM_MakeIrrlicht(benchmark::State& state) {
    // The null driver draws nothing, so no window or graphics hardware is needed and the times are
    // those of the scene graph alone.
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::IAnimatedMesh* box = IrrlichtBox();
    std::vector<irr::scene::IAnimatedMeshSceneNode*> nodes;
    for (auto _ : state) {
        for (int i = 0; i < kMade; ++i) {
            nodes.push_back(smgr->addAnimatedMeshSceneNode(box));
            // Scale, rotation and position are set even though they change nothing, to match the
            // three placement calls in SceneMake.
            nodes.back()->setScale(irr::core::vector3df(1, 1, 1));
            nodes.back()->setRotation(irr::core::vector3df(0, 0, 0));
            nodes.back()->setPosition(irr::core::vector3df(0, 0, 0));
        }
        state.PauseTiming();
        // Detaching a node from its parent drops the scene's reference, normally the last, so the
        // node is gone at once and its pointer is dead.
        for (auto* n : nodes) n->remove();
        nodes.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMade);
    // The box is dropped only after the loop, since every iteration makes new nodes from it.
    box->drop();
    device->drop();
}
BENCHMARK(BM_MakeIrrlicht)->Unit(benchmark::kMillisecond);

void BM_RemoveThroughDisplay(benchmark::State& state) {
    Bench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    for (auto _ : state) {
        // The timer is paused once per batch, so the cost of pausing is spread over 5,000
        // removals.
        state.PauseTiming();
        b.Make(kRemoved);
        state.ResumeTiming();
        // Remove includes ProcessDeletion, so the time covers the actual deletion and not just the
        // requests.
        b.Remove(kRemoved);
    }
    state.SetItemsProcessed(state.iterations() * kRemoved);
}
BENCHMARK(BM_RemoveThroughDisplay)->Unit(benchmark::kMillisecond);

void BM_RemoveThroughScene(benchmark::State& state) {
    Bench b;
    if (!b.ok) return state.SkipWithError("the display did not start");
    std::vector<Entity*> made;
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the pointers left from the previous iteration, whose entities are already deleted,
        // before new ones are collected.
        made.clear();
        for (int i = 0; i < kRemoved; ++i) made.push_back(b.SceneMake());
        state.ResumeTiming();
        for (Entity* e : made) b.scene()->RemoveEntity(e);
        // Kept inside the timed part to match the ProcessDeletion at the end of Bench::Remove.
        b.scene()->FinalProcess();
    }
    state.SetItemsProcessed(state.iterations() * kRemoved);
}
BENCHMARK(BM_RemoveThroughScene)->Unit(benchmark::kMillisecond);

void BM_RemoveIrrlicht(benchmark::State& state) {
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::IAnimatedMesh* box = IrrlichtBox();
    std::vector<irr::scene::IAnimatedMeshSceneNode*> nodes;
    for (auto _ : state) {
        state.PauseTiming();
        nodes.clear();
        // No placement calls here, unlike in BM_MakeIrrlicht: the making is not timed in this
        // benchmark.
        for (int i = 0; i < kRemoved; ++i) nodes.push_back(smgr->addAnimatedMeshSceneNode(box));
        state.ResumeTiming();
        for (auto* n : nodes) smgr->addToDeletionQueue(n);
        // The queue only collects nodes; drawAll empties it at its end. Without this call nothing
        // would be removed. It also goes over the scene first, so that pass is part of the
        // measured time.
        smgr->drawAll();
    }
    state.SetItemsProcessed(state.iterations() * kRemoved);
    box->drop();
    device->drop();
}
BENCHMARK(BM_RemoveIrrlicht)->Unit(benchmark::kMillisecond);

}  // namespace
