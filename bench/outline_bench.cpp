// The outline pass of 50 models of 20 parts each on the OpenGL driver (a
// display is needed: Xvfb when headless) beside Irrlicht drawing the same
// parts a second time itself: the same vertices interleaved once in advance,
// a flat unlit material, the same pushed and enlarged world matrices
// computed each frame. Both draw the same warm-up frames first and frame
// their draws alike (begin, the draws, end).
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <vector>

#include "engine/controllers/kinds/ModelOutLine.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "platform/GameWindow.h"
#include "DisplayBench.h"

using namespace VokD3D;
namespace video = irr::video;
namespace core = irr::core;

namespace {

// Two benchmarks draw the same grid of box models through one shared window and driver, which are
// created on first use. Part geometry, model positions, eye point and view come from common
// helpers, so a change to one of these reaches both sides. Each benchmark does its setup once,
// wraps a whole frame in a lambda, runs it for the warm-up, then times it. If the device has no
// driver, both skip with an error before touching the driver.
constexpr int kModels = 50;
constexpr int kParts = 20;
constexpr int kWarmFrames = 10;
// Must stay equal to the byte colour in BM_OutlineIrrlicht: 0.5 * 255 is 127.5, cut to 127 there.
const Color4 kColour(1.0f, 0.5f, 0.0f, 1.0f);

// One box per part, side 0.2, the parts in a row along x.
const float kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
// Two triangles per side, indexing kCorner, wound counter-clockwise as seen from outside the box:
// 0, 2, 1 and 1, 2, 3 cover the side at z = 0.
const uint16_t kFaces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                             2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

// Parts start 0.25 apart and are 0.2 wide, which leaves a gap of 0.05. Part 3, corner 7 gives
// (0.75 + 0.2, 0.2, 0.2) = (0.95, 0.2, 0.2).
Vector3 PartCorner(int part, int k) {
    return Vector3(float(part) * 0.25f + kCorner[k][0] * 0.2f, kCorner[k][1] * 0.2f, kCorner[k][2] * 0.2f);
}

// Builds the one mesh that all the entities in BM_OutlineOurs point to, so the caller has to keep
// it alive for as long as they are.
std::unique_ptr<Mesh> ModelMesh() {
    auto mesh = std::make_unique<Mesh>(nullptr, "", "parts.tms");
    mesh->CreateMaterials(1)[0].m_name = "plain";
    SubMesh* parts = mesh->CreateOwnSubMeshes(kParts);
    for (int p = 0; p < kParts; ++p) {
        SubMesh& sm = parts[p];
        sm.m_name = "part";
        GeometryRecord& g = sm.m_geometry;
        g.vertexCount = 8;
        // Three floats for each of the 8 vertices; the loop below fills all 24.
        g.positions = new float[24];
        for (int k = 0; k < 8; ++k) {
            const Vector3 v = PartCorner(p, k);
            g.positions[k * 3] = v.x, g.positions[k * 3 + 1] = v.y, g.positions[k * 3 + 2] = v.z;
            sm.m_box.Merge(v);
        }
        sm.m_nFaceCount = 12;
        sm.m_pFaces = new uint16_t[36];
        std::copy(kFaces, kFaces + 36, sm.m_pFaces);
    }
    // Comes after the loop because the parts' boxes were grown directly, vertex by vertex, and the
    // mesh's own bounds have to take them in.
    mesh->SetBoundsDirty();
    return mesh;
}

// Ten columns by five rows, centred on x = 0, y = 0. The integer division picks the row: model 23
// is in column 3, row 2, at (-9, 0, -20). A row of parts is 4.95 long, so columns 6 apart don't
// overlap.
Vector3 ModelAt(int i) { return Vector3(float(i % 10) * 6.0f - 27.0f, float(i / 10) * 3.0f - 6.0f, -20.0f); }
const Vector3 kEye(0, 0, 10);

// Owns the window and the driver. A null driver is the sign that no display, window or OpenGL
// setup was available, and callers test it before use.
struct Device {
    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    Device() : driver(new CMultiMediaDriverIrr(320, 240)) {
        if (!vokplat::DisplayAvailable()) {
            driver.reset();
            return;
        }
        vokplat::GameWindowOptions options;
        options.width = 320;
        options.height = 240;
        window = vokplat::CreateGameWindow("outline bench", options);
        if (!window || !driver->Initialize(window)) driver.reset();
    }
    ~Device() {
        // The driver was initialised on the window, so it has to go while the window still exists.
        driver.reset();
        vokplat::DestroyGameWindow(window);
    }
};

// The static is built on the first call and lives until the program exits, so whichever benchmark
// runs first pays for the setup, outside its timed loop. The caller doesn't own the pointer.
Device* GetDevice() {
    static Device device;
    return &device;
}

// The same view and projection for both sides.
void SetView(video::IVideoDriver* v) {
    core::matrix4 view, projection;
    // Looks from kEye at the centre of the grid, 30 units away and well inside the 0.5 to 200
    // depth range below. The aspect ratio repeats the window's 320 by 240.
    view.buildCameraLookAtMatrixRH(core::vector3df(kEye.x, kEye.y, kEye.z), core::vector3df(0, 0, -20),
                                   core::vector3df(0, 1, 0));
    projection.buildProjectionMatrixPerspectiveFovRH(1.0f, 320.0f / 240.0f, 0.5f, 200.0f);
    v->setTransform(video::ETS_VIEW, view);
    v->setTransform(video::ETS_PROJECTION, projection);
}

void BM_OutlineOurs(benchmark::State& state) {
    Device* device = GetDevice();
    if (!device->driver) {
        state.SkipWithError("no OpenGL device (is DISPLAY set?)");
        return;
    }
    video::IVideoDriver* v = device->driver->GetVideoDriver();
    // Declared before the scene and the models, so it is destroyed after them.
    std::unique_ptr<Mesh> mesh = ModelMesh();
    SceneManager scene{nullptr};
    scene.SetDriver(device->driver.get());
    scene.SetModelOutLienColor(kColour, Vector3::ZERO);
    Camera* camera = scene.CreateCamera(0, "eye");
    camera->SetPosition(kEye);
    std::vector<std::unique_ptr<Entity>> models;
    std::vector<ModelOutLine*> outlines;
    for (int i = 0; i < kModels; ++i) {
        models.push_back(std::make_unique<Entity>(&scene, "parts.tms", mesh.get(), 0, 0, 1, 0, false));
        models.back()->Translate(ModelAt(i));
        auto* outline = new ModelOutLine;
        outline->SetControlObject(models.back().get(), nullptr);
        outline->SetColor(kColour);
        outlines.push_back(outline);
    }
    auto frame = [&] {
        v->beginScene(true, true, video::SColor(255, 0, 0, 0));
        SetView(v);
        for (ModelOutLine* o : outlines) {
            // Collecting is part of the timed frame, matching the world matrices the other side
            // computes per model; Render then draws what was collected.
            o->CollectNodes(0.0f, camera);
            o->Render();
        }
        v->endScene();
    };
    state.SetLabel(vokbench::DisplayLabel(v->getName(), true));
    for (int i = 0; i < kWarmFrames; ++i) frame();
    for (auto _ : state) frame();
    // An item is one part drawn, so a frame counts 50 * 20 = 1,000 items on both sides.
    state.SetItemsProcessed(state.iterations() * kModels * kParts);
    // The entities were built with pointers to the scene and the mesh, so they are destroyed
    // before the scene is reset.
    models.clear();
    scene.Reset();
}

void BM_OutlineIrrlicht(benchmark::State& state) {
    Device* device = GetDevice();
    if (!device->driver) {
        state.SkipWithError("no OpenGL device (is DISPLAY set?)");
        return;
    }
    video::IVideoDriver* v = device->driver->GetVideoDriver();
    const video::SColor colour(255, 255, 127, 0);
    std::vector<std::vector<video::S3DVertex>> parts(kParts);
    for (int p = 0; p < kParts; ++p)
        for (int k = 0; k < 8; ++k) {
            const Vector3 c = PartCorner(p, k);
            // The normal and texture coordinates are only fillers, since the material is unlit and
            // has no texture.
            parts[size_t(p)].emplace_back(c.x, c.y, c.z, 0, 0, 1, colour, 0, 0);
        }
    video::SMaterial flat;
    flat.Lighting = false;
    flat.BackfaceCulling = false;
    auto frame = [&] {
        v->beginScene(true, true, video::SColor(255, 0, 0, 0));
        SetView(v);
        v->setMaterial(flat);
        for (int i = 0; i < kModels; ++i) {
            const Vector3 at = ModelAt(i);
            // Points from the eye to the model, so the copy moves away from the viewer along the
            // line of sight. Model 0 at (-27, -6, -20) gives (-27, -6, -30), about (-0.66, -0.15,
            // -0.74) once normalised.
            Vector3 push = at - kEye;
            push.Normalize();
            const Vector3 moved = at + push * ModelOutLine::kPushDistance;
            core::matrix4 world;
            world.setTranslation(core::vector3df(moved.x, moved.y, moved.z));
            // Sets only the matrix diagonal, so the translation above isn't scaled. Enlargement is
            // about the model's origin, a corner of part 0: the row's far end moves from 4.95 to
            // about 5.35.
            world.setScale(core::vector3df(1.08f, 1.08f, 1.05f));
            for (int p = 0; p < kParts; ++p) {
                // The matrix is the same for the model's 20 parts but is set again for each one,
                // so every draw carries its own transform call.
                v->setTransform(video::ETS_WORLD, world);
                // The 12 counts triangles, not indices: kFaces holds 36.
                v->drawVertexPrimitiveList(parts[size_t(p)].data(), 8, kFaces, 12, video::EVT_STANDARD,
                                           irr::scene::EPT_TRIANGLES, video::EIT_16BIT);
            }
        }
        v->endScene();
    };
    state.SetLabel(vokbench::DisplayLabel(v->getName(), true));
    for (int i = 0; i < kWarmFrames; ++i) frame();
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * kModels * kParts);
}

}  // namespace

BENCHMARK(BM_OutlineOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineIrrlicht)->Unit(benchmark::kMillisecond);
