// One light-map update (the ground walk under the square and the objects the
// searcher finds around it) over a 128 x 128 relief with 100 crates, beside
// Irrlicht's triangle selectors gathering the triangles of the same box from
// the same terrain mesh and crates through a meta selector, in the same run.
// The ratio of the two means over repetitions is the figure to watch.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/controllers/kinds/LightMapController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

// Builds one scene twice from shared tables: a relief of 128 by 128 cells centred on the origin,
// with 100 crates of twelve triangles each. The first benchmark puts it into the engine's scene
// and searcher and times the light-map controller's update. The second turns it into Irrlicht
// meshes, joins their selectors under one meta selector and times a box query. Setup stays outside
// the timed loops, and both report the triangles of their last pass as a counter, so the amount of
// work can be compared beside the time.
constexpr int kCells = 128;
constexpr float kCell = 1.0f;
// Heights run from -10 to 10, so the ground stays within 0.2 units of zero.
constexpr float kHeightScale = 0.02f;
constexpr int kCrates = 100;
constexpr float kRadius = 6.0f;
const Vector3 kCentre(0.5f, 0.0f, 0.5f);

// Corners of a unit cube, 0 to 3 at the bottom and 4 to 7 above them; the faces below take two
// triangles a side. Both crate meshes scale the corners by 0.8, so a crate reaches from its place
// to 0.8 beyond it on each axis.
const float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
const uint16_t kFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};

std::vector<int16_t> Relief() {
    // The seed is fixed and each call starts a new generator, so both benchmarks get the same
    // relief.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> h(-10, 10);
    // 129 x 129 heights, since a row of 128 cells has 129 corners. They lie row by row: corner (r,
    // c) is at r * 129 + c.
    std::vector<int16_t> heights(size_t(kCells + 1) * (kCells + 1));
    for (auto& v : heights) v = int16_t(h(rng));
    return heights;
}

// Crates of 0.8 on a 10 x 10 grid, 2 apart, around the centre.
std::vector<Vector3> CratePlaces() {
    std::vector<Vector3> at;
    // Crate 57 has column 7 and row 5, which puts it at x = 4.5, z = 0.5. Places run from -9.5 to
    // 8.5 on both axes. The height is left at 0 for the caller to settle.
    for (int i = 0; i < kCrates; ++i) at.emplace_back(float(i % 10) * 2.0f - 9.5f, 0.0f, float(i / 10) * 2.0f - 9.5f);
    return at;
}

std::unique_ptr<Mesh> CrateMesh() {
    auto mesh = std::make_unique<Mesh>(nullptr, "", "crate.tms");
    mesh->CreateMaterials(1)[0].m_name = "plain";
    SubMesh& sm = mesh->CreateOwnSubMeshes(1)[0];
    sm.m_name = "box";
    GeometryRecord& g = sm.m_geometry;
    g.vertexCount = 8;
    // Three floats for each of the 8 corners; the face array further down holds 3 indices for each
    // of the 12 triangles.
    g.positions = new float[24];
    for (int v = 0; v < 8; ++v) {
        for (int k = 0; k < 3; ++k) g.positions[v * 3 + k] = kCorners[v][k] * 0.8f;
        // Merged after the inner loop, when all three coordinates of the corner have been written.
        sm.m_box.Merge(Vector3(g.positions + v * 3));
    }
    sm.m_nFaceCount = 12;
    sm.m_pFaces = new uint16_t[36];
    for (int f = 0; f < 12; ++f)
        for (int k = 0; k < 3; ++k) sm.m_pFaces[f * 3 + k] = kFaces[f][k];
    // The part's box was filled by hand above, so the bounds of the mesh as a whole have to be
    // worked out anew.
    mesh->SetBoundsDirty();
    return mesh;
}

void BM_LightMapUpdateOurs(benchmark::State& state) {
    // Declared outside the inner block so that the scene, whose entities use these meshes, is
    // destroyed before them.
    std::vector<std::unique_ptr<Mesh>> meshes;
    {
        SceneManager scene(nullptr);
        auto* terrain = new FlatTerrain(&scene, "ground", kCells, kCell);
        terrain->Data().SetRelief(Relief(), kHeightScale);
        scene.SetTerrain(terrain);
        const float half = kCells * kCell / 2;
        // The searcher covers exactly the relief: from -64, 128 units along each axis.
        scene.GetSearcher().Initialize(-half, -half, 2 * half, 2 * half);
        for (const Vector3& p : CratePlaces()) {
            meshes.push_back(CrateMesh());
            Entity* e = scene.CreateEntity("crate", 0u, 1, 0);
            e->AddMeshParts(meshes.back().get(), "box", 1);
            float y = 0;
            // Our crates stand on the relief while Irrlicht's stay at height 0. The box there
            // spans all heights, so the difference doesn't change which crates it takes in.
            scene.GetTerrainY(p.x, p.z, y);
            e->Translate(Vector3(p.x, y, p.z));
            // Done after the move and before AddObject, so the searcher is given a box that
            // matches the crate's final place.
            e->UpdateBoundingBox();
            scene.GetSearcher().AddObject(e);
        }
        Entity* carrier = scene.CreateEntity("carrier", 0u, 7, 0);
        carrier->Translate(kCentre);
        auto* ctl = new LightMapController;
        ctl->SetControlObject(carrier, nullptr);
        ctl->SetSettings(1e9f, kRadius, 10);
        int triangles = 0;
        for (auto _ : state) {
            ctl->PreUpdate(0.001f);
            triangles = ctl->GetTriangleCount();
        }
        state.counters["triangles"] = double(triangles);
        // An empty patch would time nothing, and a count at the limit may not stand for the whole
        // patch, so either one is reported as an error instead of a figure.
        if (triangles == 0 || triangles >= LightMapController::kMaxTriangles) state.SkipWithError("patch not as set");
    }
}

void BM_LightMapUpdateIrrlicht(benchmark::State& state) {
    // The null driver opens no window and draws nothing, which is enough for selectors.
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    // The same relief as one mesh of two triangles a cell.
    const std::vector<int16_t> heights = Relief();
    auto* buffer = new irr::scene::SMeshBuffer;
    const int half = kCells / 2;
    // Row by row with 129 vertices each, the layout of Relief(), so the same index reads the
    // height and later names the vertex.
    for (int r = 0; r <= kCells; ++r)
        for (int c = 0; c <= kCells; ++c)
            buffer->Vertices.push_back(irr::video::S3DVertex(
                float(c - half) * kCell, float(heights[size_t(r) * (kCells + 1) + c]) * kHeightScale,
                float(r - half) * kCell, 0, 1, 0, irr::video::SColor(255, 255, 255, 255), 0, 0));
    for (int r = 0; r < kCells; ++r)
        for (int c = 0; c < kCells; ++c) {
            // The four corners of a cell: in cell (0, 0) they are 0, 1, 129 and 130. The highest
            // index is 16,640, which fits the buffer's 16-bit indices.
            const irr::u32 v00 = irr::u32(r * (kCells + 1) + c), v01 = v00 + 1, v10 = v00 + kCells + 1, v11 = v10 + 1;
            for (irr::u32 i : {v00, v11, v10, v00, v01, v11}) buffer->Indices.push_back(i);
        }
    buffer->setHardwareMappingHint(irr::scene::EHM_NEVER);
    buffer->recalculateBoundingBox();
    auto* ground = new irr::scene::SMesh;
    ground->addMeshBuffer(buffer);
    // addMeshBuffer takes its own reference, so the creator's is given up here. The selectors are
    // dropped in the same way once the meta selector holds them.
    buffer->drop();
    ground->recalculateBoundingBox();
    irr::scene::IMetaTriangleSelector* meta = smgr->createMetaTriangleSelector();
    irr::scene::IMeshSceneNode* groundNode = smgr->addMeshSceneNode(ground);
    irr::scene::ITriangleSelector* groundSelector = smgr->createOctreeTriangleSelector(ground, groundNode, 128);
    meta->addTriangleSelector(groundSelector);
    groundSelector->drop();
    auto* crateBuffer = new irr::scene::SMeshBuffer;
    for (const auto& c : kCorners)
        crateBuffer->Vertices.push_back(irr::video::S3DVertex(c[0] * 0.8f, c[1] * 0.8f, c[2] * 0.8f, 0, 1, 0,
                                                              irr::video::SColor(255, 255, 255, 255), 0, 0));
    for (const auto& f : kFaces)
        for (int k : {0, 2, 1}) crateBuffer->Indices.push_back(f[k]);
    crateBuffer->recalculateBoundingBox();
    auto* crate = new irr::scene::SMesh;
    crate->addMeshBuffer(crateBuffer);
    crateBuffer->drop();
    crate->recalculateBoundingBox();
    for (const Vector3& p : CratePlaces()) {
        irr::scene::IMeshSceneNode* node =
            smgr->addMeshSceneNode(crate, nullptr, -1, irr::core::vector3df(p.x, 0, p.z));
        // No frame is drawn here, so the absolute transform that the selector applies is brought
        // up to date by hand.
        node->updateAbsolutePosition();
        irr::scene::ITriangleSelector* s = smgr->createTriangleSelector(crate, node);
        meta->addTriangleSelector(s);
        s->drop();
    }
    // The square the ground walk covers and the wider one of the objects,
    // whole height: what the light map reads.
    const float reach = kRadius * (1.41421356f + 0.5f);
    const irr::core::aabbox3df box(kCentre.x - reach, -1000, kCentre.z - reach, kCentre.x + reach, 1000,
                                   kCentre.z + reach);
    // Room for every triangle of the scene, 32,768 of ground and 1,200 of crates, so the query
    // can't run out of space whatever the box.
    std::vector<irr::core::triangle3df> triangles(size_t(meta->getTriangleCount()));
    irr::s32 count = 0;
    for (auto _ : state) {
        meta->getTriangles(triangles.data(), irr::s32(triangles.size()), count, box, nullptr);
        benchmark::DoNotOptimize(triangles.data());
    }
    state.counters["triangles"] = double(count);
    // Drops the references still held here; the device goes last, because the scene manager and
    // its nodes belong to it.
    meta->drop();
    ground->drop();
    crate->drop();
    device->drop();
}

}  // namespace

BENCHMARK(BM_LightMapUpdateOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightMapUpdateIrrlicht)->Unit(benchmark::kMicrosecond);
