// Picking and route tests beside Irrlicht's collision manager in the same
// run, on the same boxes:
// - the shot query through 1,000 boxes on its line (every box a candidate,
//   the nearest hit wanted) beside getSceneNodeAndCollisionPointFromRay over
//   1,000 mesh nodes with their triangle selectors;
// - one frame of route tests for 200 walkers among 400 obstacle boxes on
//   flat ground beside getCollisionResultPosition for 200 ellipsoids against
//   the same boxes and ground.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

// Times two questions about a scene, each put to this engine and to Irrlicht: which box a shot
// meets first, and whether walkers can take a short step. ShotLine, Obstacles and Walkers compute
// fixed layouts from the loop index, so both sides get the same numbers in every run. Boxes turns
// a layout into one mesh whose parts hang on a single entity, while IrrBox makes one box that many
// scene nodes share. Each benchmark builds its scene before the timed loop starts.
constexpr int kShotBoxes = 1000;
constexpr int kWalkers = 200;
constexpr int kObstacles = 400;

// The twelve triangles of a unit box, corner (0, 0, 0), outward faces.
const float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
// Two triangles for each side, in the order bottom, top, z = 0, z = 1, x = 0, x = 1. For a
// triangle a, b, c the cross product (b - a) x (c - a) points into the box: {4, 5, 6} on the top
// gives (0, -1, 0). A changed triangle has to keep that turn, since IrrBox reverses the whole
// table at once.
const uint16_t kFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};

// One mesh with one box part per placement (lower corner, size).
std::unique_ptr<Mesh> Boxes(const std::vector<Vector3>& at, float size) {
    auto mesh = std::make_unique<Mesh>(nullptr, "", "boxes.tms");
    mesh->CreateMaterials(1)[0].m_name = "plain";
    SubMesh* sms = mesh->CreateOwnSubMeshes(int(at.size()));
    for (size_t p = 0; p < at.size(); ++p) {
        SubMesh& sm = sms[p];
        sm.m_name = "box" + std::to_string(p);
        sm.m_nMaterial = 0;
        GeometryRecord& g = sm.m_geometry;
        g.vertexCount = 8;
        g.positions = new float[24];
        for (int v = 0; v < 8; ++v) {
            // With size 0.5 at (1, -0.25, -0.25), corner 6 lands on (1.5, 0.25, 0.25). Positions
            // are stored already placed, so the entity needs no move of its own.
            for (int k = 0; k < 3; ++k) g.positions[v * 3 + k] = at[p][k] + kCorners[v][k] * size;
            sm.m_box.Merge(Vector3(g.positions + v * 3));
        }
        sm.m_nFaceCount = 12;
        sm.m_pFaces = new uint16_t[36];
        for (int f = 0; f < 12; ++f)
            for (int k = 0; k < 3; ++k) sm.m_pFaces[f * 3 + k] = kFaces[f][k];
    }
    mesh->SetBoundsDirty();
    return mesh;
}

// One box with its lower corner at the origin; the nodes supply the position. The mesh comes back
// with one reference that the caller has to drop.
irr::scene::SMesh* IrrBox(float size) {
    auto* buffer = new irr::scene::SMeshBuffer;
    for (const auto& c : kCorners)
        buffer->Vertices.push_back(irr::video::S3DVertex(c[0] * size, c[1] * size, c[2] * size, 0, 1, 0,
                                                         irr::video::SColor(255, 255, 255, 255), 0, 0));
    // Irrlicht's front faces turn the other way.
    for (const auto& f : kFaces)
        for (int k : {0, 2, 1}) buffer->Indices.push_back(f[k]);
    buffer->recalculateBoundingBox();
    auto* mesh = new irr::scene::SMesh;
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    return mesh;
}

// Box i spans x from i + 1 to i + 1.5, so the first is 1 to 1.5 and the last 1000 to 1000.5. The
// offset of -0.25 centres the 0.5 boxes on the x axis, along which the shots run.
std::vector<Vector3> ShotLine() {
    std::vector<Vector3> at;
    for (int i = 0; i < kShotBoxes; ++i) at.emplace_back(float(i + 1), -0.25f, -0.25f);
    return at;
}

// Lower corners on whole numbers from -50 to 49. Box 1 stands at (-13, 0, 3); both remainders
// repeat after 100 steps, so box 101 stands there too.
std::vector<Vector3> Obstacles() {
    std::vector<Vector3> at;
    for (int i = 0; i < kObstacles; ++i) at.emplace_back(float((i * 37) % 100) - 50, 0, float((i * 53) % 100) - 50);
    return at;
}

struct Walker {
    float x, z, tx, tz;
};

// Each target lies 3 further in x and 1.5 in z than its start: walker 1 goes from (-19.5, 16.5) to
// (-16.5, 18). The farthest target in x, 50.5, is still on the 128-unit ground.
std::vector<Walker> Walkers() {
    std::vector<Walker> w;
    for (int i = 0; i < kWalkers; ++i) {
        const float x = float((i * 29) % 97) - 48.5f, z = float((i * 61) % 89) - 44.5f;
        w.push_back({x, z, x + 3, z + 1.5f});
    }
    return w;
}

void BM_ShotOurs(benchmark::State& state) {
    auto mesh = Boxes(ShotLine(), 0.5f);
    SceneManager scene(nullptr);
    scene.GetSearcher().Initialize(-10, -600, 1200, 1200);
    Entity* e = scene.CreateEntity("line", 0u, 1, 0);
    std::string names;
    for (int i = 0; i < kShotBoxes; ++i) names += (i ? "^box" : "box") + std::to_string(i);
    e->AddMeshParts(mesh.get(), names.c_str(), 1);
    e->UpdateBoundingBox();
    scene.GetSearcher().AddObject(e);
    for (auto _ : state) {
        Vector3 target(float(kShotBoxes + 1), 0, 0);
        Entity* hit = nullptr;
        String part;
        benchmark::DoNotOptimize(scene.GetShootlikeActionInfor(0, Vector3(0, 0, 0), target, &hit, &part));
        if (!hit) state.SkipWithError("no hit");
    }
    state.SetItemsProcessed(state.iterations() * kShotBoxes);
}

void BM_ShotIrrlicht(benchmark::State& state) {
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::SMesh* mesh = IrrBox(0.5f);
    for (const Vector3& p : ShotLine()) {
        // The id 1 matches the bit mask given to the ray query, which passes over nodes whose id
        // shares no bit with it.
        irr::scene::IMeshSceneNode* node =
            smgr->addMeshSceneNode(mesh, nullptr, 1, irr::core::vector3df(p.x, p.y, p.z));
        irr::scene::ITriangleSelector* selector = smgr->createTriangleSelector(mesh, node);
        node->setTriangleSelector(selector);
        selector->drop();
        // Irrlicht refreshes absolute transforms while drawing. Nothing is drawn here, so it is
        // done by hand before the ray test, which relies on them.
        node->updateAbsolutePosition();
    }
    irr::scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    const irr::core::line3df ray(0, 0, 0, float(kShotBoxes + 1) * 1.1f, 0, 0);
    for (auto _ : state) {
        irr::core::vector3df point;
        irr::core::triangle3df triangle;
        irr::scene::ISceneNode* node = collision->getSceneNodeAndCollisionPointFromRay(ray, point, triangle, 1);
        if (!node) state.SkipWithError("no hit");
        benchmark::DoNotOptimize(point);
    }
    state.SetItemsProcessed(state.iterations() * kShotBoxes);
    mesh->drop();
    device->drop();
}

void BM_RouteFrameOurs(benchmark::State& state) {
    auto mesh = Boxes(Obstacles(), 1.0f);
    SceneManager scene(nullptr);
    auto* terrain = new FlatTerrain(&scene, "ground", 128, 1.0f);
    scene.SetTerrain(terrain);
    scene.GetSearcher().Initialize(-64, -64, 128, 128);
    Entity* e = scene.CreateEntity("obstacles", 0u, 1, 0);
    std::string names;
    for (int i = 0; i < kObstacles; ++i) names += (i ? "^box" : "box") + std::to_string(i);
    e->AddMeshParts(mesh.get(), names.c_str(), 1);
    e->UpdateBoundingBox();
    scene.GetSearcher().AddObject(e);
    const std::vector<Walker> walkers = Walkers();
    int blocked = 0;
    for (auto _ : state) {
        for (const Walker& w : walkers) {
            // Local copies keep the walkers' targets intact whatever the call does with its
            // arguments, so every frame asks the same 200 routes.
            float tx = w.tx, tz = w.tz;
            blocked += scene.DoesRouteBlockedX1(w.x, 0, w.z, tx, 0, tz, 0.5f, 0, 0.5f, 0.8f, true) != 0;
        }
    }
    // The sum runs over all frames; dividing gives blocked walkers per frame, from 0 to 200.
    state.counters["blocked"] = double(blocked) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kWalkers);
}

void BM_RouteFrameIrrlicht(benchmark::State& state) {
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::IMetaTriangleSelector* world = smgr->createMetaTriangleSelector();
    irr::scene::SMesh* box = IrrBox(1.0f);
    for (const Vector3& p : Obstacles()) {
        irr::scene::IMeshSceneNode* node = smgr->addMeshSceneNode(box, nullptr, 1, irr::core::vector3df(p.x, p.y, p.z));
        node->updateAbsolutePosition();
        irr::scene::ITriangleSelector* s = smgr->createTriangleSelector(box, node);
        world->addTriangleSelector(s);
        s->drop();
    }
    // The ground: one quad as two triangles over the same square.
    irr::scene::IMesh* plane = smgr->getGeometryCreator()->createPlaneMesh(irr::core::dimension2df(128, 128));
    irr::scene::IMeshSceneNode* ground = smgr->addMeshSceneNode(plane);
    ground->updateAbsolutePosition();
    irr::scene::ITriangleSelector* g = smgr->createTriangleSelector(plane, ground);
    world->addTriangleSelector(g);
    g->drop();
    irr::scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    const std::vector<Walker> walkers = Walkers();
    int moved = 0;
    for (auto _ : state) {
        for (const Walker& w : walkers) {
            irr::core::triangle3df triangle;
            irr::core::vector3df hit;
            bool falling = false;
            irr::scene::ISceneNode* node = nullptr;
            // The ellipsoid's centre at 0.9 with a vertical radius of 0.8 leaves its lowest point
            // 0.1 above the ground. Gravity is zero, so nobody falls and only the sideways step
            // (3, 0, 1.5) is resolved.
            const irr::core::vector3df end = collision->getCollisionResultPosition(
                world, irr::core::vector3df(w.x, 0.9f, w.z), irr::core::vector3df(0.5f, 0.8f, 0.5f),
                irr::core::vector3df(w.tx - w.x, 0, w.tz - w.z), triangle, hit, falling, node, 0.0005f,
                irr::core::vector3df(0, 0, 0));
            // A use for each result, so that the compiler cannot drop the calls; the count itself
            // is not reported.
            moved += end.X != w.x;
        }
    }
    benchmark::DoNotOptimize(moved);
    state.SetItemsProcessed(state.iterations() * kWalkers);
    plane->drop();
    box->drop();
    world->drop();
    device->drop();
}

}  // namespace

BENCHMARK(BM_ShotOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShotIrrlicht)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteFrameOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteFrameIrrlicht)->Unit(benchmark::kMicrosecond);
