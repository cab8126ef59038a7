// Deferred removal of 5,000 entities of one space (RemoveEntity for each,
// then the frame's FinalProcess) beside Irrlicht's deletion queue
// (addToDeletionQueue for 5,000 empty scene nodes, then the drawAll that
// empties it, null video driver), in the same run. Both sides build their
// objects outside the timed part.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

constexpr int kEntities = 5000;

void BM_FinalProcessOurs(benchmark::State& state) {
    FlatTerrainFactory flat(256, 8.0f);
    SceneManager scene(nullptr);
    scene.Seams().SetTerrainFactory(&flat);
    scene.CreateCamera(0, "eye")->SetSpaceId(0);
    scene.CreateTerrain("ground", "flat", 0);
    std::vector<Entity*> entities;
    for (auto _ : state) {
        state.PauseTiming();
        entities.clear();
        for (int i = 0; i < kEntities; ++i) {
            Entity* e = scene.CreateEntity("e", 0, 1, 0);
            e->Translate(float(i % 100) * 10 - 500, 0, float(i / 100) * 10 - 250);
            entities.push_back(e);
        }
        scene.AddEntitiesForSearching();
        state.ResumeTiming();
        for (Entity* e : entities) scene.RemoveEntity(e);
        scene.FinalProcess();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
    scene.Reset();
}
BENCHMARK(BM_FinalProcessOurs)->Unit(benchmark::kMillisecond);

void BM_DeletionQueueIrrlicht(benchmark::State& state) {
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    std::vector<irr::scene::ISceneNode*> nodes;
    for (auto _ : state) {
        state.PauseTiming();
        nodes.clear();
        for (int i = 0; i < kEntities; ++i) {
            nodes.push_back(smgr->addEmptySceneNode());
            nodes.back()->setPosition(irr::core::vector3df(float(i % 100) * 10 - 500, 0, float(i / 100) * 10 - 250));
        }
        state.ResumeTiming();
        for (auto* n : nodes) smgr->addToDeletionQueue(n);
        smgr->drawAll();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
    device->drop();
}
BENCHMARK(BM_DeletionQueueIrrlicht)->Unit(benchmark::kMillisecond);

}  // namespace
