// The display's picks and ground queries beside Irrlicht's collision manager
// in the same run, over the same triangles: a relief of 128 x 128 cells and
// 2,000 boxes standing on it, the display on the tests' recording driver.
//   ProcessPick / PickIrrlicht   the per-frame pick with four views of a
//       quarter of the window each, the cursor at 64 places in turn; beside
//       it, for the same cursor, the collision manager's nearest node along
//       the same view ray (getSceneNodeAndCollisionPointFromRay over the
//       boxes' nodes) and the ground along it (getCollisionPoint with the
//       relief's selector).
//   SceneY / SceneYIrrlicht   10,000 ground heights under random points
//       (GetSceneY: the highest box top or the relief), beside
//       getCollisionPoint of a vertical line against one selector of the
//       same relief and boxes. Irrlicht's selectors are octree selectors
//       built once, as the display's searcher and grid are.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainQuery.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "game/display/D3DScense.h"
#include "platform/Random.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kCells = 128;
constexpr float kCell = 2.0f;
constexpr int kBoxes = 2000;
constexpr int kQueries = 10000;
constexpr int kCursors = 64;

// Corners 0 to 3 go round the bottom at y = 0, and corner i + 4 lies straight above corner i;
// kFaces relies on this order.
const float kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
// Two triangles a side. The cross product (b - a) x (c - a) points into the box for each of them:
// {4, 5, 6} on the top gives (0, -1, 0). A new face must keep that winding, since IrrBoxes
// reverses them all alike.
const uint16_t kFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};

// A unit box part, corner at the origin.
std::unique_ptr<Mesh> OneBox() {
    auto mesh = std::make_unique<Mesh>(nullptr, "", "box.tms");
    mesh->CreateMaterials(1)[0].m_name = "plain";
    SubMesh& sm = mesh->CreateOwnSubMeshes(1)[0];
    sm.m_name = "box";
    sm.m_nMaterial = 0;
    GeometryRecord& g = sm.m_geometry;
    g.vertexCount = 8;
    g.positions = new float[24];
    for (int v = 0; v < 8; ++v) {
        for (int k = 0; k < 3; ++k) g.positions[v * 3 + k] = kCorners[v][k];
        sm.m_box.Merge(Vector3(g.positions + v * 3));
    }
    sm.m_nFaceCount = 12;
    sm.m_pFaces = new uint16_t[36];
    for (int f = 0; f < 12; ++f)
        for (int k = 0; k < 3; ++k) sm.m_pFaces[f * 3 + k] = kFaces[f][k];
    mesh->SetBoundsDirty();
    return mesh;
}

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

// Four views, a quarter of the window each, each with its own perspective
// camera looking at the relief from another side.
struct PickGame {
    SRenderer renderer;
    // Init gets raw pointers to these arrays together with the counts 4, 2 and 4, so sizes and
    // counts must change together, and the vectors should not be resized afterwards.
    std::vector<SDIView> views{4};
    std::vector<SSpace> spaces{2};
    std::vector<SCamera> cameras{4};
    PickGame() {
        renderer.width = kWidth;
        renderer.height = kHeight;
        renderer.value5 = 32;
        for (int i = 0; i < 4; ++i) {
            SDIView& v = views[size_t(i)];
            v.kind = 2;
            v.value = 1;
            v.order = uint16_t(i);
            // View i sits in column i % 2 and row i / 2: view 3 gets left 400 and top 300, then
            // right 800 and bottom 600. BM_PickIrrlicht works out the same numbering from the
            // cursor.
            v.left = uint16_t((i % 2) * kWidth / 2);
            v.top = uint16_t((i / 2) * kHeight / 2);
            // The record's third and fourth values are the right and bottom
            // edges.
            v.width = uint16_t(v.left + kWidth / 2);
            v.height = uint16_t(v.top + kHeight / 2);
            SCamera& c = cameras[size_t(i)];
            c.kind = 184;
            c.farPlane = 400.0f;
            c.nearPlane = 0.5f;
            c.fov = 50.0f;
            // Quarter turns in radians, so the cameras stand 90 units out and 60 up, at (0, 60,
            // -90), (90, 60, 0), (0, 60, 90) and (-90, 60, 0), up to rounding.
            const float a = float(i) * 1.5707963f;
            c.position[0] = 90.0f * std::sin(a);
            c.position[1] = 60.0f;
            c.position[2] = -90.0f * std::cos(a);
        }
    }
};

struct Box {
    float x, y, z, size;
};

// The display with its relief and boxes; the same relief's triangles and
// boxes for Irrlicht.
struct PickWorld {
    // Members are destroyed from the bottom up, so the display goes before the mesh its entities
    // use, the game arrays it was given and the directory with its ini file. Keep this order when
    // adding a member.
    voktest::TempDir dir;
    PickGame game;
    std::unique_ptr<Mesh> box = OneBox();
    std::unique_ptr<CD3DScense> display = std::make_unique<CD3DScense>();
    TerrainGridView grid;
    std::vector<Box> boxes;
    bool ok = false;

    PickWorld() {
        CEngine::ResetFirstDisplayFlag();
        dir.write("client.ini", "[Video]\nbloom = 0\n");
        display->SetMultiMediaDriverCreator(MakeRecording);
        display->SetIniFile(dir.file("client.ini").c_str());
        // The display is given addresses inside this object, here and in Init below. They stay
        // valid because a PickWorld can be neither copied nor moved: the unique_ptr members rule
        // out copies and the declared destructor suppresses moves.
        display->SetMem(static_cast<ENetType>(0), &game.renderer);
        char path[260] = "";
        display->Init(reinterpret_cast<HWND>(1), path, 4, game.views.data(), 2, game.spaces.data(), 0, nullptr, 4,
                      game.cameras.data(), 0, nullptr, 0, nullptr, 10000, 0, nullptr, 0, nullptr, false, false);
        if (!display->CreateView()) return;
        SceneManager* scene = display->GetSceneManager();
        InstallTerrains(*scene);
        vokplat::GlobalRandom().Seed(31);
        char texture[] = "ground.bmp";
        if (!display->CreateTerrain(texture, kCells, kCells, 1, 40, 12, 256, kCell, 24.0f, 0)) return;
        for (uint32_t v = 0; v < 4; ++v) display->ModifyCamera(v, v);
        display->ToggleRendering(true);
        display->Render();
        grid = scene->GetTerrainData()->GetHeightGrid();
        if (!grid.Usable() || !scene->GetSearcher().IsInitialized()) return;
        // The fixed seed gives the same boxes in each run with the same standard library. Corners
        // lie within 100 of the centre and edges measure up to 4, so a box reaches 104 at most,
        // inside the relief's half width of 128.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> at(-100.0f, 100.0f), size(1.0f, 4.0f);
        for (int i = 0; i < kBoxes; ++i) {
            // Braces evaluate from left to right, so x, z and size are drawn in that order. The 0
            // is a placeholder that TerrainHeightAt fills; a box without ground is skipped, so
            // there may be fewer than kBoxes.
            Box b{at(rng), 0, at(rng), size(rng)};
            if (!TerrainHeightAt(grid, b.x, b.z, b.y)) continue;
            b.y -= 0.5f;
            Entity* e = scene->CreateEntity("box" + std::to_string(i), 0u, 1, 0);
            e->AddMeshParts(box.get(), "box", 1);
            e->Translate(b.x, b.y, b.z);
            e->Scale(b.size);
            e->UpdateBoundingBox();
            scene->GetSearcher().AddObject(e);
            boxes.push_back(b);
        }
        ok = true;
    }
    // Runs before the members are destroyed, so the scene is reset while the box mesh still
    // exists. The scene manager is tested because the constructor may have stopped early.
    ~PickWorld() {
        if (display->GetSceneManager()) display->GetSceneManager()->Reset();
    }

    // The relief as one Irrlicht mesh: the same two triangles a cell (its
    // vertices fit 16-bit indices, which Irrlicht's selectors read).
    irr::scene::SMesh* IrrRelief() const {
        auto* buffer = new irr::scene::SMeshBuffer;
        // Half the cell count centres the relief on the origin: with 128 cells of 2 units, column
        // 0 lies at -128 and column 128 at +128. The loops run to <= because there is one more
        // vertex than cells each way, 129 x 129 = 16,641 in all.
        const int hw = grid.width >> 1, hh = grid.height >> 1;
        for (int r = 0; r <= grid.height; ++r)
            for (int c = 0; c <= grid.width; ++c)
                buffer->Vertices.push_back(irr::video::S3DVertex(
                    float(c - hw) * grid.cellSizeX, grid.heights[c + r * (grid.width + 1)] * grid.heightScale,
                    float(r - hh) * grid.cellSizeZ, 0, 1, 0, irr::video::SColor(255, 255, 255, 255), 0, 0));
        for (int r = 0; r < grid.height; ++r)
            for (int c = 0; c < grid.width; ++c) {
                const uint16_t i00 = uint16_t(c + r * (grid.width + 1)), i10 = uint16_t(i00 + 1),
                               i01 = uint16_t(i00 + grid.width + 1), i11 = uint16_t(i01 + 1);
                // Bit 0x40 turns the cell's diagonal: when set it runs from i10 to i01, otherwise
                // from i00 to i11. The flags are indexed by the corner vertex, not by a running
                // cell number, and a null array turns no cell.
                const bool other = grid.splitFlags && (grid.splitFlags[i00] & 0x40);
                const uint16_t tris[6] = {i00, other ? i10 : i11, i01, other ? i01 : i00, i10, i11};
                for (uint16_t t : tris) buffer->Indices.push_back(t);
            }
        return Wrap(buffer);
    }

    // Every box as triangles of one mesh.
    irr::scene::SMesh* IrrBoxes() const {
        auto* buffer = new irr::scene::SMeshBuffer;
        for (const Box& b : boxes) {
            // Taken before the eight corners are added, so box n starts at 8n. With 2,000 boxes
            // the highest index is 15,999; beyond 8,192 boxes it would wrap in 16 bits.
            const uint16_t base = uint16_t(buffer->Vertices.size());
            for (const auto& c : kCorners)
                buffer->Vertices.push_back(irr::video::S3DVertex(b.x + c[0] * b.size, b.y + c[1] * b.size,
                                                                 b.z + c[2] * b.size, 0, 1, 0,
                                                                 irr::video::SColor(255, 255, 255, 255), 0, 0));
            // Taking the corners as 0, 2, 1 reverses the winding, so the cross product points out
            // of the box: {4, 5, 6} becomes 4, 6, 5 and gives (0, 1, 0).
            for (const auto& f : kFaces)
                for (int k : {0, 2, 1}) buffer->Indices.push_back(uint16_t(base + f[k]));
        }
        return Wrap(buffer);
    }

    static irr::scene::SMesh* Wrap(irr::scene::SMeshBuffer* buffer) {
        // The buffer's box has to be computed first, because the mesh builds its own from the
        // boxes of its buffers.
        buffer->recalculateBoundingBox();
        auto* mesh = new irr::scene::SMesh;
        mesh->addMeshBuffer(buffer);
        // The mesh took its own reference in addMeshBuffer, so this leaves it as the only holder.
        // The mesh itself goes back with the reference from new, which the caller must drop.
        buffer->drop();
        mesh->recalculateBoundingBox();
        return mesh;
    }

    // The cursor's places: spread over the window, each inside one view.
    static std::vector<POINT> Cursors() {
        std::vector<POINT> out;
        // The steps 97 and 53 share no factor with 800 and 600, so no two of the 64 places
        // coincide. For i = 9 the point is (873 % 800, 488), that is (73, 488).
        for (int i = 0; i < kCursors; ++i) out.push_back(POINT{(i * 97) % kWidth, (i * 53 + 11) % kHeight});
        return out;
    }
};

PickWorld& World() {
    // Built on the first call and shared by the benchmarks below. They fetch it before their
    // timing loops, so the setup is not measured, and calling a benchmark again does not repeat
    // it.
    static PickWorld w;
    return w;
}

void BM_ProcessPick(benchmark::State& state) {
    PickWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("the display did not start");
        return;
    }
    const std::vector<POINT> cursors = PickWorld::Cursors();
    int hits = 0;
    size_t i = 0;
    for (auto _ : state) {
        w.display->ProcessPick(cursors[i++ % cursors.size()]);
        hits += w.display->m_sPick.vScenePoint.x != kNoPoint;
    }
    state.counters["scene points"] = double(hits) / double(state.iterations());
}

// The same cursor's view ray, then the nearest box and the ground along it.
void BM_PickIrrlicht(benchmark::State& state) {
    PickWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("the display did not start");
        return;
    }
    // The rays the display casts for each cursor, from its own cameras.
    SceneManager* scene = w.display->GetSceneManager();
    std::vector<irr::core::line3df> rays;
    for (const POINT& p : PickWorld::Cursors()) {
        const int view = (p.x >= kWidth / 2 ? 1 : 0) + (p.y >= kHeight / 2 ? 2 : 0);
        const SViewRect& r = w.display->m_psViewRect[view];
        Camera* camera = scene->GetCamera(r.camera);
        // The cursor is made relative to its view, and must be set before UpdatePickRay, which is
        // passed only the camera. In a view starting at (400, 300), the point (500, 400) becomes
        // (100, 100).
        scene->SetCursorPoint(POINT{p.x - r.x1, p.y - r.y1});
        if (!camera || !scene->UpdatePickRay(camera)) {
            state.SkipWithError("no pick ray");
            return;
        }
        const Vector3 a = scene->GetPickOrigin(), b = scene->GetPickEnd();
        rays.emplace_back(a.x, a.y, a.z, b.x, b.y, b.z);
    }
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::SMesh* relief = w.IrrRelief();
    irr::scene::SMesh* boxes = w.IrrBoxes();
    irr::scene::IMeshSceneNode* ground = smgr->addMeshSceneNode(relief);
    irr::scene::IMeshSceneNode* solid = smgr->addMeshSceneNode(boxes, nullptr, 1);
    // Nodes normally refresh their absolute transformation as the scene is drawn. No frame is
    // drawn here, so it is done by hand before the selectors are built on them.
    ground->updateAbsolutePosition();
    solid->updateAbsolutePosition();
    irr::scene::ITriangleSelector* groundSel = smgr->createOctreeTriangleSelector(relief, ground, 64);
    irr::scene::ITriangleSelector* solidSel = smgr->createOctreeTriangleSelector(boxes, solid, 64);
    // The node query tests only nodes that carry a selector, so the ground, which is given none,
    // stays out of it and is queried separately in the loop.
    solid->setTriangleSelector(solidSel);
    irr::scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    int hits = 0;
    size_t i = 0;
    for (auto _ : state) {
        const irr::core::line3df& ray = rays[i++ % rays.size()];
        irr::core::vector3df point, ground3;
        irr::core::triangle3df triangle;
        irr::scene::ISceneNode* node = collision->getSceneNodeAndCollisionPointFromRay(ray, point, triangle, 1);
        irr::scene::ISceneNode* groundNode = nullptr;
        const bool g = collision->getCollisionPoint(ray, groundSel, ground3, triangle, groundNode);
        hits += node != nullptr || g;
        benchmark::DoNotOptimize(point);
        benchmark::DoNotOptimize(ground3);
    }
    state.counters["scene points"] = double(hits) / double(state.iterations());
    // Objects made by a create function or by new leave a reference to drop here. The device goes
    // last because its scene manager still holds the nodes.
    groundSel->drop();
    solidSel->drop();
    relief->drop();
    boxes->drop();
    device->drop();
}

std::vector<std::pair<float, float>> QueryPoints() {
    std::vector<std::pair<float, float>> out;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-100.0f, 100.0f);
    // The evaluation order of the two arguments is unspecified, so which draw becomes x depends on
    // the compiler. Both height benchmarks call this function, though, and get the same list
    // within one build.
    for (int i = 0; i < kQueries; ++i) out.emplace_back(at(rng), at(rng));
    return out;
}

void BM_SceneY(benchmark::State& state) {
    PickWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("the display did not start");
        return;
    }
    const auto points = QueryPoints();
    double sum = 0;
    for (auto _ : state) {
        for (const auto& [x, z] : points) {
            float y = 0;
            Entity* e = nullptr;
            w.display->GetSceneY(x, z, y, e, 500.0f);
            sum += y;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["mean y"] = sum / double(state.iterations()) / kQueries;
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_SceneYIrrlicht(benchmark::State& state) {
    PickWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("the display did not start");
        return;
    }
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::SMesh* relief = w.IrrRelief();
    irr::scene::SMesh* boxes = w.IrrBoxes();
    irr::scene::IMeshSceneNode* ground = smgr->addMeshSceneNode(relief);
    irr::scene::IMeshSceneNode* solid = smgr->addMeshSceneNode(boxes);
    ground->updateAbsolutePosition();
    solid->updateAbsolutePosition();
    // Joins both selectors so that one query covers relief and boxes. getCollisionPoint returns
    // the hit nearest the line's start, and as the line falls from y = 500 that is the highest
    // surface: ground at 10 under a box top at 12.5 gives 12.5.
    irr::scene::IMetaTriangleSelector* all = smgr->createMetaTriangleSelector();
    irr::scene::ITriangleSelector* groundSel = smgr->createOctreeTriangleSelector(relief, ground, 64);
    irr::scene::ITriangleSelector* solidSel = smgr->createOctreeTriangleSelector(boxes, solid, 64);
    all->addTriangleSelector(groundSel);
    all->addTriangleSelector(solidSel);
    irr::scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    const auto points = QueryPoints();
    double sum = 0;
    for (auto _ : state) {
        for (const auto& [x, z] : points) {
            irr::core::vector3df hit;
            irr::core::triangle3df triangle;
            irr::scene::ISceneNode* node = nullptr;
            if (collision->getCollisionPoint(irr::core::line3df(x, 500.0f, z, x, -500.0f, z), all, hit, triangle,
                                             node))
                sum += hit.Y;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["mean y"] = sum / double(state.iterations()) / kQueries;
    state.SetItemsProcessed(state.iterations() * kQueries);
    groundSel->drop();
    solidSel->drop();
    all->drop();
    relief->drop();
    boxes->drop();
    device->drop();
}

}  // namespace

BENCHMARK(BM_ProcessPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickIrrlicht)->Unit(benchmark::kMicrosecond);
// One iteration runs all 10,000 queries, hence milliseconds here and microseconds for the single
// picks.
BENCHMARK(BM_SceneY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneYIrrlicht)->Unit(benchmark::kMillisecond);
