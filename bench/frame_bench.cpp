// One frame of a scene of 5,000 entities of four parts each (20,000 parts),
// about a tenth of them in view, over the flat test terrain's ground:
//   Ours / IrrlichtDrawAll          the scene manager's own cost (culling
//       through the searcher, detail, the frame list, queueing, the bucket
//       walk) on a driver that draws nothing, beside Irrlicht's scene manager
//       (drawAll: its frustum culling, registration and solid pass) over the
//       same four buffers at the same places with the same camera on its null
//       video driver;
//   OursOpenGL / IrrlichtDrawAllOpenGL   the full frame on OpenGL (Mesa under
//       Xvfb in practice): our scene through our Irrlicht driver into a game
//       window, beside Irrlicht's drawAll of the same meshes, the same ground
//       and the same camera on the same device, each frame begun, drawn and
//       presented alike. Without a display these two report an error.
// Every pair runs in the same process and run.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DisplayBench.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "platform/GameWindow.h"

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
        // The same upward normal the peer's vertices carry.
        g.normals = new float[24];
        g.hasNormals = 1;
        for (int v = 0; v < 8; ++v) {
            g.normals[v * 3] = g.normals[v * 3 + 2] = 0.0f;
            g.normals[v * 3 + 1] = 1.0f;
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

constexpr int kWidth = 800, kHeight = 600;
constexpr int kGroundCells = 256;
constexpr int kGroundTriangles = 64 * 64 * 2;
constexpr float kCellSize = 8.0f;

// The camera, the ground and the 5,041 entities of our side.
Camera* BuildOurScene(SceneManager& scene, IMultiMediaDriver* driver, Mesh* mesh, Viewport*& viewport) {
    scene.SetDriver(driver);
    scene.ToggleRendering(true);
    viewport = scene.CreateViewport(0, 0, 0, kWidth, kHeight, 0);
    Camera* camera = scene.CreateCamera(0, "eye");
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetFovy(55.0f);
    camera->SetAspect(float(kWidth) / kHeight);
    camera->SetZFar(kFar);
    camera->SetPosition(kEye);
    camera->LookAt(kTarget);
    scene.CreateTerrain("ground", "flat", 0)->SetSpaceId(0);
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column) {
            auto* e = new Entity(&scene, "cubes", mesh, 0, 0, 7, 7, true);
            e->SetObjectSet(7);
            e->Translate(Coordinate(column), 0, Coordinate(row));
            e->UpdateBoundingBox();
            const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(e);
            scene.RegisterAddtion(e);
        }
    return camera;
}

void BM_FrameOurs(benchmark::State& state) {
    auto mesh = FourCubes();
    FlatTerrainFactory flat(kGroundCells, kCellSize);
    CMultiMediaDriverBase driver;
    {
        SceneManager scene(nullptr);
        scene.Seams().SetTerrainFactory(&flat);
        Viewport* viewport = nullptr;
        Camera* camera = BuildOurScene(scene, &driver, mesh.get(), viewport);
        scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);  // indexes the entities
        for (auto _ : state) {
            scene.ResetStatistics();
            scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);
        }
        state.counters["visited"] = scene.GetVisitedCount();
        state.counters["drawn"] = scene.GetDrawnObjects();
        scene.Reset();
    }
}
BENCHMARK(BM_FrameOurs)->Unit(benchmark::kMicrosecond);

// The same four buffers at the same places, the same ground (the flat
// terrain's checkered quads, one buffer) and the same camera in Irrlicht's
// scene manager. The materials follow ours: the entities' parts lit and
// fogged with front faces culled, the ground lit without culling.
irr::scene::ICameraSceneNode* BuildIrrlichtScene(irr::scene::ISceneManager* smgr) {
    using namespace irr;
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
        buffer->Material.BackfaceCulling = false;
        buffer->Material.FrontfaceCulling = true;
        buffer->Material.FogEnable = true;
        // Our parts' material as the mesh gives it (the mesh record's
        // defaults): ambient, diffuse and specular 0.9, power 0.7.
        buffer->Material.AmbientColor = buffer->Material.DiffuseColor = buffer->Material.SpecularColor =
            video::SColor(255, 229, 229, 229);
        buffer->Material.Shininess = 0.7f;
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column)
            // Culled against the frustum's planes, as a user who draws
            // thousands of nodes sets it (the default tests the frustum's
            // bounding box only, and draws about twice as many here).
            smgr->addMeshSceneNode(mesh, nullptr, -1, core::vector3df(Coordinate(column), 0, Coordinate(row)))
                ->setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
    mesh->drop();

    // The ground as the flat terrain draws it: 64 x 64 quads of 4 cells.
    auto* ground = new scene::SMesh;
    auto* buffer = new scene::SMeshBuffer;
    int step = 1;
    while (kGroundCells / step > 64) step *= 2;
    const float size = kCellSize * float(step), origin = -0.5f * kGroundCells * kCellSize;
    for (int row = 0; row * step < kGroundCells; ++row)
        for (int column = 0; column * step < kGroundCells; ++column) {
            const float x0 = origin + float(column) * size, z0 = origin + float(row) * size;
            const video::SColor colour(((row + column) & 1) ? 0xFF3C7A3Cu : 0xFF5FA85Fu);
            const u16 base = static_cast<u16>(buffer->Vertices.size());
            for (const auto& c : {std::pair{0.0f, 0.0f}, {0.0f, size}, {size, size}, {size, 0.0f}})
                buffer->Vertices.push_back(video::S3DVertex(x0 + c.first, 0, z0 + c.second, 0, 1, 0, colour, 0, 0));
            for (u16 i : {0, 1, 2, 0, 2, 3}) buffer->Indices.push_back(static_cast<u16>(base + i));
        }
    buffer->Material.BackfaceCulling = false;
    buffer->Material.AmbientColor = video::SColor(255, 153, 153, 153);
    buffer->recalculateBoundingBox();
    ground->addMeshBuffer(buffer);
    buffer->drop();
    ground->recalculateBoundingBox();
    smgr->addMeshSceneNode(ground);
    ground->drop();

    scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, core::vector3df(kEye.x, kEye.y, kEye.z),
                                                               core::vector3df(kTarget.x, kTarget.y, kTarget.z));
    camera->setFOV(55.0f * core::DEGTORAD);
    camera->setAspectRatio(float(kWidth) / kHeight);
    camera->setNearValue(0.2f);
    camera->setFarValue(kFar);
    return camera;
}

void BM_FrameIrrlichtDrawAll(benchmark::State& state) {
    using namespace irr;
    IrrlichtDevice* device = createDevice(video::EDT_NULL, core::dimension2d<u32>(kWidth, kHeight));
    scene::ISceneManager* smgr = device->getSceneManager();
    video::IVideoDriver* video = device->getVideoDriver();
    BuildIrrlichtScene(smgr);
    video->beginScene(true, true);
    smgr->drawAll();
    video->endScene();
    for (auto _ : state) {
        video->beginScene(true, true);
        smgr->drawAll();
        video->endScene();
    }
    state.counters["drawn"] = (video->getPrimitiveCountDrawn() - kGroundTriangles) / 12.0;
    device->drop();
}
BENCHMARK(BM_FrameIrrlichtDrawAll)->Unit(benchmark::kMicrosecond);

// One game window and our Irrlicht driver in it, shared by both OpenGL
// benchmarks (the same device, context and window for both); null without
// a display.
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
            window = vokplat::CreateGameWindow("frame bench", options);
            driver = std::make_unique<CMultiMediaDriverIrr>(kWidth, kHeight);
            if (!window || !driver->Initialize(window)) driver.reset();
        }
        if (driver) {
            driver->SetViewPort(0, 0, kWidth, kHeight);
            driver->ClearColor(0.45f, 0.62f, 0.85f, 1.0f);
        }
    }
    return driver.get();
}

void BM_FrameOursOpenGL(benchmark::State& state) {
    CMultiMediaDriverIrr* driver = OpenGlDriver();
    if (!driver) {
        state.SkipWithError("no display: the OpenGL frame needs one (run under Xvfb)");
        return;
    }
    state.SetLabel(vokbench::DisplayLabel(driver->GetDevice()->getVideoDriver()->getName(), true));
    auto mesh = FourCubes();
    FlatTerrainFactory flat(kGroundCells, kCellSize);
    {
        SceneManager scene(nullptr);
        scene.Seams().SetTerrainFactory(&flat);
        Viewport* viewport = nullptr;
        Camera* camera = BuildOurScene(scene, driver, mesh.get(), viewport);
        for (int warm = 0; warm < 3; ++warm) {
            driver->BeginScene();
            scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);
            driver->EndScene();
        }
        for (auto _ : state) {
            scene.ResetStatistics();
            driver->BeginScene();
            scene.RenderPerspectiveScene(camera, viewport, false, 0.016f);
            driver->EndScene();
        }
        state.counters["visited"] = scene.GetVisitedCount();
        state.counters["drawn"] = scene.GetDrawnObjects();
        scene.Reset();
    }
}
BENCHMARK(BM_FrameOursOpenGL)->Unit(benchmark::kMicrosecond);

void BM_FrameIrrlichtDrawAllOpenGL(benchmark::State& state) {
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
    scene::ICameraSceneNode* camera = BuildIrrlichtScene(smgr);
    smgr->setActiveCamera(camera);
    const video::SColor clear(255, 115, 158, 217);
    // Begun, drawn and presented as our driver does it: the device's event
    // pump, the clear of colour and depth, the present.
    auto frame = [&] {
        device->run();
        video->beginScene(true, true, clear);
        smgr->drawAll();
        video->endScene();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    for (auto _ : state) frame();
    state.counters["drawn"] = (video->getPrimitiveCountDrawn() - kGroundTriangles) / 12.0;
    smgr->clear();
}
BENCHMARK(BM_FrameIrrlichtDrawAllOpenGL)->Unit(benchmark::kMicrosecond);

}  // namespace
