// Scene nodes and the render queue beside their peers on the same work:
// moving a node of 2,049 parts and rebuilding their world matrices beside
// Irrlicht's scene nodes (setPosition, updateAbsolutePosition) on an equal
// tree; rebuilding 10,000 node transforms after a turn beside the same in
// Irrlicht; queueing 2,000 transparent objects beside std::stable_sort of
// the same keys.
#include <benchmark/benchmark.h>

#include <ISceneNode.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Node.h"
#include "engine/scene/RenderObject.h"
#include "engine/scene/RenderQueue.h"

using namespace VokD3D;

namespace {

constexpr int kParts = 2048;  // plus the root: 2,049 nodes
constexpr int kNodes = 10000;
constexpr int kQueued = 2000;

// The smallest concrete Irrlicht node: no scene manager, nothing drawn.
class IrrNode : public irr::scene::ISceneNode {
public:
    // Passing the parent to the base constructor links the node into the tree; a null parent makes
    // a root.
    explicit IrrNode(irr::scene::ISceneNode* parent) : ISceneNode(parent, nullptr, -1) {}
    void render() override {}
    const irr::core::aabbox3d<irr::f32>& getBoundingBox() const override { return m_box; }

private:
    // Has to be a member because getBoundingBox returns a reference to it.
    irr::core::aabbox3d<irr::f32> m_box{-1, -1, -1, 1, 1, 1};
};

void BM_TranslatePartsOurs(benchmark::State& state) {
    TNode root;
    std::vector<TNode*> parts;
    for (int i = 0; i < kParts; ++i) {
        auto* p = new TNode;
        p->AxisTranslate(float(i % 7), 0, float(i % 5));
        root.AttachChild(p);
        parts.push_back(p);
    }
    float x = 0;
    for (auto _ : state) {
        x += 1.0f;
        // x grows with each iteration, so the root really moves and no transform can be reused
        // from the iteration before.
        root.Translate(x, 0, 0);
        root.GetTransform();
        // Every part is asked for its matrix, so work that a node might put off until it is read
        // falls inside the timed loop.
        for (TNode* p : parts) benchmark::DoNotOptimize(p->GetTransform());
    }
    state.SetItemsProcessed(state.iterations() * (kParts + 1));
}

void BM_TranslatePartsIrrlicht(benchmark::State& state) {
    auto* root = new IrrNode(nullptr);
    std::vector<IrrNode*> parts;
    for (int i = 0; i < kParts; ++i) {
        auto* p = new IrrNode(root);
        p->setPosition(irr::core::vector3df(float(i % 7), 0, float(i % 5)));
        p->drop();  // the parent holds it
        parts.push_back(p);
    }
    float x = 0;
    for (auto _ : state) {
        x += 1.0f;
        root->setPosition(irr::core::vector3df(x, 0, 0));
        // The root goes first: each part multiplies with the stored matrix of its parent, and in
        // the other order it would use the one of the previous iteration.
        root->updateAbsolutePosition();
        for (IrrNode* p : parts) {
            p->updateAbsolutePosition();
            benchmark::DoNotOptimize(p->getAbsoluteTransformation());
        }
    }
    state.SetItemsProcessed(state.iterations() * (kParts + 1));
    // Deletes the root, whose destructor lets go of its children; the parts were dropped after
    // creation, so they go with it.
    root->drop();
}

// The nodes have no parent, so each rebuild stands alone. Position, scale and a changing turn all
// enter the matrix.
void BM_RebuildNodesOurs(benchmark::State& state) {
    std::vector<std::unique_ptr<TNode>> nodes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back(std::make_unique<TNode>());
        nodes.back()->Translate(float(i), 0, 0);
        nodes.back()->Scale(1.5f);
    }
    float a = 0;
    for (auto _ : state) {
        a += 1.0f;
        for (auto& n : nodes) {
            n->RotateOwn(0.0f, a, 0.0f);
            benchmark::DoNotOptimize(n->GetTransform());
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

// Raw pointers, because Irrlicht nodes are reference counted. With no parent the creation
// reference is the only one, and the drop at the end deletes the node.
void BM_RebuildNodesIrrlicht(benchmark::State& state) {
    std::vector<IrrNode*> nodes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back(new IrrNode(nullptr));
        nodes.back()->setPosition(irr::core::vector3df(float(i), 0, 0));
        nodes.back()->setScale(irr::core::vector3df(1.5f, 1.5f, 1.5f));
    }
    float a = 0;
    for (auto _ : state) {
        a += 1.0f;
        for (IrrNode* n : nodes) {
            n->setRotation(irr::core::vector3df(0, a, 0));
            // Setting the rotation does not touch the absolute matrix; without this call the next
            // line would read an old one.
            n->updateAbsolutePosition();
            benchmark::DoNotOptimize(n->getAbsoluteTransformation());
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    for (IrrNode* n : nodes) n->drop();
}

// Answers with a fixed distance whatever the camera, so the sort key costs next to nothing and the
// benchmarks measure the ordering rather than the geometry.
class Glass : public RenderObject {
public:
    explicit Glass(float d) : distance(d) {
        SetObjectSet(2);
        m_material.type = 10;
    }
    Material* GetMaterial() override { return &m_material; }
    float GetCameraDistanceSq(Camera*) override { return distance; }
    float distance;

private:
    Material m_material;
};

// The fixed seed gives both benchmarks the same 2,000 keys in the same order. Each object has its
// own allocation, so the plain pointers handed out stay valid when the vector is moved.
std::vector<std::unique_ptr<Glass>> MakeGlass() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0, 10000);
    std::vector<std::unique_ptr<Glass>> out;
    for (int i = 0; i < kQueued; ++i) out.push_back(std::make_unique<Glass>(d(rng)));
    return out;
}

void BM_QueueTransparentOurs(benchmark::State& state) {
    auto objects = MakeGlass();
    Camera camera(nullptr, "bench");
    RenderQueue queue;
    for (auto _ : state) {
        queue.Clear();
        for (auto& o : objects) queue.Add(o.get(), &camera);
        // Reading the list belongs to the timed part, so the sorting is counted whether it happens
        // in Add or here.
        benchmark::DoNotOptimize(queue.GetTransparent(6));
    }
    state.SetItemsProcessed(state.iterations() * kQueued);
}

void BM_QueueTransparentStableSort(benchmark::State& state) {
    auto objects = MakeGlass();
    Camera camera(nullptr, "bench");
    // Keeps the distance beside the object, so it is asked for once per object and not again in
    // each comparison.
    struct Keyed {
        float key;
        RenderObject* object;
    };
    std::vector<Keyed> list;
    // Room for all objects up front, and clear keeps it, so growing the list is never timed.
    list.reserve(kQueued);
    for (auto _ : state) {
        list.clear();
        // The same per-object work as the queue: the material test and one
        // distance per object.
        for (auto& o : objects)
            if (RenderQueue::IsTransparent(o.get())) list.push_back({o->GetCameraDistanceSq(&camera), o.get()});
        // Larger distances come first, the back-to-front order that blending needs, and equal ones
        // keep their order of insertion: 4, 9, 9 becomes 9, 9, 4 with the two nines unswapped.
        std::stable_sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kQueued);
}

}  // namespace

// Each benchmark and its peer report the same number of items per iteration, so their items per
// second can be compared directly.
BENCHMARK(BM_TranslatePartsOurs);
BENCHMARK(BM_TranslatePartsIrrlicht);
BENCHMARK(BM_RebuildNodesOurs);
BENCHMARK(BM_RebuildNodesIrrlicht);
BENCHMARK(BM_QueueTransparentOurs);
BENCHMARK(BM_QueueTransparentStableSort);
