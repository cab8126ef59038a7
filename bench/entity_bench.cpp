// Building 1,000 entities of a 50-part model beside Irrlicht building 1,000
// animated-mesh scene nodes over the same 50 buffers (null video driver, no
// window), in the same run.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

constexpr int kParts = 50;
constexpr int kEntities = 1000;
constexpr int kVertices = 24;

// Returns the mesh to the caller, which must keep it alive while entities built from its raw
// pointer exist.
std::unique_ptr<Mesh> FiftyPartMesh() {
    auto mesh = std::make_unique<Mesh>(nullptr, "", "bench.tms");
    MeshMaterial* materials = mesh->CreateMaterials(4);
    // Parts take material p % 4, so the "MIX" one falls to parts 1, 5, 9 and so on up to 49, 13 of
    // the 50.
    for (int i = 0; i < 4; ++i) materials[i].m_name = i == 1 ? "MIX" : "plain";
    SubMesh* sms = mesh->CreateOwnSubMeshes(kParts);
    for (int p = 0; p < kParts; ++p) {
        SubMesh& sm = sms[p];
        sm.m_name = "part" + std::to_string(p);
        sm.m_nMaterial = p % 4;
        GeometryRecord& g = sm.m_geometry;
        g.vertexCount = kVertices;
        g.positions = new float[kVertices * 3];
        // Coordinates cycle through 0 to 10; the first vertex of part 0 is (0, 7, 3). The Irrlicht
        // benchmark writes the same formula per vertex, so change both together.
        for (int v = 0; v < kVertices * 3; ++v) g.positions[v] = float((v * 7 + p) % 11);
        for (int v = 0; v < kVertices; ++v) sm.m_box.Merge(Vector3(g.positions + v * 3));
        // Faces overlap like a strip: 24 vertices give 22 triangles, the last being 21, 22, 23, so
        // no index runs past the vertex array.
        sm.m_nFaceCount = kVertices - 2;
        sm.m_pFaces = new uint16_t[sm.m_nFaceCount * 3];
        for (int f = 0; f < sm.m_nFaceCount; ++f)
            for (int k = 0; k < 3; ++k) sm.m_pFaces[f * 3 + k] = static_cast<uint16_t>(f + k);
    }
    mesh->SetBoundsDirty();
    return mesh;
}

void BM_BuildEntitiesOurs(benchmark::State& state) {
    auto mesh = FiftyPartMesh();
    SceneManager scene(nullptr);
    std::vector<std::unique_ptr<Entity>> entities;
    // Reserved before timing; clear() keeps the capacity, so the vector's growth is never
    // measured.
    entities.reserve(kEntities);
    for (auto _ : state) {
        for (int i = 0; i < kEntities; ++i) {
            entities.push_back(std::make_unique<Entity>(&scene, "bench.tms", mesh.get(), 0, 0, 1, 0, true));
            entities.back()->Translate(float(i), 0, 0);
            // The result is dropped; the call stands opposite updateAbsolutePosition() in the
            // other benchmark.
            entities.back()->GetTransform();
        }
        // Teardown stays outside the clock, and emptying the vector lets the next iteration start
        // from no entities.
        state.PauseTiming();
        for (auto& e : entities) e->ReleaseResources();
        entities.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_BuildNodesIrrlicht(benchmark::State& state) {
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    auto* mesh = new irr::scene::SMesh;
    for (int p = 0; p < kParts; ++p) {
        auto* buffer = new irr::scene::SMeshBuffer;
        for (int v = 0; v < kVertices; ++v)
            buffer->Vertices.push_back(irr::video::S3DVertex(float((v * 21 + p) % 11), float((v * 21 + 7 + p) % 11),
                                                             float((v * 21 + 14 + p) % 11), 0, 1, 0,
                                                             irr::video::SColor(255, 255, 255, 255), 0, 0));
        for (int f = 0; f < kVertices - 2; ++f)
            for (int k = 0; k < 3; ++k) buffer->Indices.push_back(static_cast<irr::u16>(f + k));
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        // addMeshBuffer() took its own reference, so this gives up the creator's and leaves the
        // mesh as owner.
        buffer->drop();
    }
    // Must follow the loop, since the mesh's box is joined from the boxes of its buffers.
    mesh->recalculateBoundingBox();
    auto* animated = new irr::scene::SAnimatedMesh(mesh);
    mesh->drop();
    std::vector<irr::scene::IAnimatedMeshSceneNode*> nodes;
    nodes.reserve(kEntities);
    for (auto _ : state) {
        for (int i = 0; i < kEntities; ++i) {
            nodes.push_back(smgr->addAnimatedMeshSceneNode(animated));
            nodes.back()->setPosition(irr::core::vector3df(float(i), 0, 0));
            // Irrlicht otherwise brings absolute positions up to date while animating the scene,
            // which never happens here.
            nodes.back()->updateAbsolutePosition();
        }
        state.PauseTiming();
        // remove() detaches the node from its parent, which held the last reference, so the
        // pointers are dead until clear() discards them.
        for (auto* n : nodes) n->remove();
        nodes.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
    animated->drop();
    device->drop();
}

}  // namespace

BENCHMARK(BM_BuildEntitiesOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNodesIrrlicht)->Unit(benchmark::kMillisecond);
