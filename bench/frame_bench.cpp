// One frame of a scene of 5,000 entities of four parts each (20,000 parts),
// about a tenth of them in view: the scene manager's own cost (culling
// through the searcher, detail, the frame list, queueing, the bucket walk)
// on a driver that draws nothing, beside Irrlicht's scene manager (drawAll:
// its frustum culling, registration and solid pass) over the same four
// buffers at the same places with the same camera on its null video driver,
// in the same run.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

constexpr int kSide = 71;  // 71 x 71 = 5,041 entities
constexpr float kSpacing = 28.0f;
constexpr int kParts = 4;
const Vector3 kEye(0, 30, 0), kTarget(0, 20, -100);
constexpr float kFar = 900.0f;

float Coordinate(int i) { return (float(i) - kSide / 2) * kSpacing; }

// Four unit cubes side by side, one per part.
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
        for (int v = 0; v < 8; ++v) {
            g.positions[v * 3] = float(p) * 1.2f + ((v & 1) ? 0.5f : -0.5f);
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

void BM_FrameOurs(benchmark::State& state) {
    auto mesh = FourCubes();
    FlatTerrainFactory flat(256, 8.0f);
    ITerrainFactory* previous = SetTerrainFactory(&flat);
    CMultiMediaDriverBase driver;
    {
        SceneManager scene(nullptr);
        scene.SetDriver(&driver);
        scene.ToggleRendering(true);
        Viewport* viewport = scene.CreateViewport(0, 0, 0, 800, 600, 0);
        Camera* camera = scene.CreateCamera(0, "eye");
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetFovy(55.0f);
        camera->SetZFar(kFar);
        camera->SetPosition(kEye);
        camera->LookAt(kTarget);
        scene.CreateTerrain("ground", "flat", 0)->SetSpaceId(0);
        for (int row = 0; row < kSide; ++row)
            for (int column = 0; column < kSide; ++column) {
                auto* e = new Entity(&scene, "cubes", mesh.get(), 0, 0, 7, 7, true);
                e->SetObjectSet(7);
                e->Translate(Coordinate(column), 0, Coordinate(row));
                e->UpdateBoundingBox();
                const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(e);
                scene.RegisterAddtion(e);
            }
        scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);  // indexes the entities
        for (auto _ : state) {
            scene.ResetStatistics();
            scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);
        }
        state.counters["visited"] = scene.GetVisitedCount();
        state.counters["drawn"] = scene.GetDrawnObjects();
        scene.Reset();
    }
    SetTerrainFactory(previous);
}
BENCHMARK(BM_FrameOurs)->Unit(benchmark::kMicrosecond);

void BM_FrameIrrlichtDrawAll(benchmark::State& state) {
    using namespace irr;
    IrrlichtDevice* device = createDevice(video::EDT_NULL, core::dimension2d<u32>(800, 600));
    scene::ISceneManager* smgr = device->getSceneManager();
    video::IVideoDriver* video = device->getVideoDriver();
    auto* mesh = new scene::SMesh;
    for (int p = 0; p < kParts; ++p) {
        auto* buffer = new scene::SMeshBuffer;
        for (int v = 0; v < 8; ++v)
            buffer->Vertices.push_back(video::S3DVertex(float(p) * 1.2f + ((v & 1) ? 0.5f : -0.5f),
                                                        (v & 2) ? 0.5f : -0.5f, (v & 4) ? 0.5f : -0.5f, 0, 1, 0,
                                                        video::SColor(255, 255, 255, 255), 0, 0));
        static const u16 faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        for (u16 i : faces) buffer->Indices.push_back(i);
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column)
            smgr->addMeshSceneNode(mesh, nullptr, -1, core::vector3df(Coordinate(column), 0, Coordinate(row)));
    mesh->drop();
    scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, core::vector3df(kEye.x, kEye.y, kEye.z),
                                                               core::vector3df(kTarget.x, kTarget.y, kTarget.z));
    camera->setFOV(55.0f * core::DEGTORAD);
    camera->setAspectRatio(800.0f / 600.0f);
    camera->setNearValue(0.2f);
    camera->setFarValue(kFar);
    video->beginScene(true, true);
    smgr->drawAll();
    video->endScene();
    for (auto _ : state) {
        video->beginScene(true, true);
        smgr->drawAll();
        video->endScene();
    }
    state.counters["drawn"] = video->getPrimitiveCountDrawn() / 12.0;
    device->drop();
}
BENCHMARK(BM_FrameIrrlichtDrawAll)->Unit(benchmark::kMicrosecond);

}  // namespace
