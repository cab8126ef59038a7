// The render queue: bucket tables, far-to-near and by-z order against
// std::stable_sort, the ring's capacity and its reset at Clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Camera.h"
#include "engine/scene/RenderObject.h"
#include "engine/scene/RenderQueue.h"

using namespace VokD3D;

namespace {

// An object with a fixed material type, camera distance and face count.
class QueuedObject : public RenderObject {
public:
    // The group picks the bucket and the material type decides between the transparent and the
    // opaque table, so a test steers an object with these two numbers.
    QueuedObject(int group, int materialType, float distanceSq, int faces = 1)
        : m_distance(distanceSq), m_faces(faces) {
        SetObjectSet(group);
        m_material.type = materialType;
    }
    Material* GetMaterial() override { return &m_material; }
    // Ignores the camera, so the sort key is exactly the number given and nothing has to be placed
    // in space.
    float GetCameraDistanceSq(Camera*) override { return m_distance; }
    int GetFaceCount() override { return m_faces; }
    float m_distance;

private:
    Material m_material;
    int m_faces;
};

// Lists the objects in the order they would be visited; a null head, which is an empty bucket,
// gives an empty vector.
std::vector<RenderObject*> Chain(SortNode* n) {
    std::vector<RenderObject*> out;
    for (; n; n = n->next) out.push_back(n->object);
    return out;
}

}  // namespace

TEST(RenderQueueBuckets, TablesOfTransparentAndOpaqueBuckets) {
    const int transparent[21] = {0, 6, 6, 10, 3, 6, 6, 10, 6, 0, 1, 2, 5, 5, 3, 0, 5, 5, 5, 5, 7};
    for (int g = 0; g < 21; ++g) EXPECT_EQ(RenderQueue::TransparentBucket(g), transparent[g]) << g;
    // Groups outside 0 to 20 fall back to bucket 0 when transparent and 8 when opaque, and do not
    // index past the table.
    for (int g : {-1, -100, 21, 1000}) {
        EXPECT_EQ(RenderQueue::TransparentBucket(g), 0) << g;
        EXPECT_EQ(RenderQueue::OpaqueBucket(g), 8) << g;
    }
    struct {
        int group, bucket;
    } opaque[] = {{0, 0}, {9, 0}, {1, 9}, {10, 1}, {15, 8}, {3, 8}};
    for (auto c : opaque) EXPECT_EQ(RenderQueue::OpaqueBucket(c.group), c.bucket);

    for (int type = 0; type < 16; ++type) {
        QueuedObject o(2, type, 0);
        // Types 7 to 11 and 13 count as transparent; 12 sits between them but does not.
        const bool blends = type >= 7 && type <= 13 && type != 12;
        EXPECT_EQ(RenderQueue::IsTransparent(&o), blends) << type;
    }
}

TEST(RenderQueueBuckets, ExamplesFromUse) {
    Camera camera(nullptr, "c");
    RenderQueue q;
    // The four objects of group 2 share transparent bucket 6 and sort by distance as 9, 4, 4, 1;
    // equal1 is added after a and stays behind it.
    QueuedObject a(2, 10, 4), b(2, 10, 9), c(2, 10, 1), equal1(2, 10, 4), op1(1, 0, 0), op15(15, 0, 0), tr15(15, 10, 0);
    for (RenderObject* o : {(RenderObject*)&a, (RenderObject*)&b, (RenderObject*)&c, (RenderObject*)&equal1,
                            (RenderObject*)&op1, (RenderObject*)&op15, (RenderObject*)&tr15})
        q.Add(o, &camera);
    EXPECT_EQ(Chain(q.GetTransparent(6)), (std::vector<RenderObject*>{&b, &a, &equal1, &c}));
    EXPECT_EQ(Chain(q.GetOpaque(9)), (std::vector<RenderObject*>{&op1}));
    EXPECT_EQ(Chain(q.GetOpaque(8)), (std::vector<RenderObject*>{&op15}));
    EXPECT_EQ(Chain(q.GetTransparent(0)), (std::vector<RenderObject*>{&tr15}));
    EXPECT_EQ(q.GetObjectCount(), 7);
    EXPECT_EQ(q.GetTriangleCount(), 7);

    // A missing camera or object: counted (or not) but not queued.
    q.Add(&a, nullptr);
    q.Add(nullptr, &camera);
    EXPECT_EQ(q.GetObjectCount(), 8);
    EXPECT_EQ(Chain(q.GetTransparent(6)).size(), 4u);

    q.Clear();
    EXPECT_EQ(q.GetObjectCount(), 0);
    EXPECT_EQ(q.GetTriangleCount(), 0);
    for (int k = 0; k < RenderQueue::kBuckets; ++k) {
        EXPECT_EQ(q.GetTransparent(k), nullptr);
        EXPECT_EQ(q.GetOpaque(k), nullptr);
    }
}

TEST(RenderQueueBuckets, TwoDimensionalCameraSortsByZIntoTheOpaqueHeads) {
    Camera camera(nullptr, "2d");
    camera.SetMode(Camera::MODE_2D);
    RenderQueue q;
    // The distances are all 0, so the order below can come from z alone. The material type of far
    // would make it transparent under a 3-D camera, yet here it joins the others in opaque bucket
    // 10.
    QueuedObject near(3, 0, 0), far(3, 10, 0), mid(3, 0, 0), midToo(3, 0, 0);
    near.Translate(0, 0, 1);
    far.Translate(0, 0, 5);
    mid.Translate(0, 0, 3);
    midToo.Translate(0, 0, 3);
    for (RenderObject* o : {(RenderObject*)&far, (RenderObject*)&mid, (RenderObject*)&near, (RenderObject*)&midToo})
        q.Add(o, &camera);
    // Ascending z, 1, 3, 3, 5, the reverse of the far-to-near order of the transparent buckets;
    // mid was added before midToo and stays ahead.
    EXPECT_EQ(Chain(q.GetOpaque(10)), (std::vector<RenderObject*>{&near, &mid, &midToo, &far}));
    EXPECT_EQ(q.GetTransparent(10), nullptr);
}

TEST(RenderQueueOracle, BucketsMatchStableSortOverRandomKeys) {
    Camera camera(nullptr, "c");
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        // Declared before the queue, which holds plain pointers, so the objects outlive it.
        std::vector<std::unique_ptr<QueuedObject>> objects;
        RenderQueue q;
        const int n = 1 + rng() % 300;
        for (int i = 0; i < n; ++i) {
            // Few distinct distances, so ties are common.
            objects.push_back(std::make_unique<QueuedObject>(2, 8, float(rng() % 10)));
            q.Add(objects.back().get(), &camera);
            // A read in the middle must not disturb the final order, whether sorting happens while
            // adding or while reading.
            if (rng() % 50 == 0) Chain(q.GetTransparent(6));  // reads between adds
        }
        std::vector<QueuedObject*> expected;
        for (auto& o : objects) expected.push_back(o.get());
        // Comparing with greater-than puts the farthest first, and a stable sort leaves equal
        // distances in the order they were added, the tie rule the queue has to match.
        std::stable_sort(expected.begin(), expected.end(),
                         [](QueuedObject* a, QueuedObject* b) { return a->m_distance > b->m_distance; });
        const auto got = Chain(q.GetTransparent(6));
        // Stops here on a size mismatch, since the loop below indexes both vectors by the same
        // number.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << round << ":" << i;
    }
}

TEST(RenderQueueCapacity, PastTheRingObjectsAreCountedNotQueuedAndClearStartsAgain) {
    Camera camera(nullptr, "c");
    RenderQueue q;
    // The same object goes in again and again; the queue does not look for duplicates, so each Add
    // takes a place of its own.
    QueuedObject o(5, 0, 0);
    for (int pass = 0; pass < 2; ++pass) {
        q.Clear();
        for (int i = 0; i < RenderQueue::kCapacity + 10; ++i) q.Add(&o, &camera);
        EXPECT_EQ(q.GetObjectCount(), RenderQueue::kCapacity + 10);
        // Ten on the second pass too, not twenty, because Clear resets the dropped count along
        // with the ring.
        EXPECT_EQ(q.GetDroppedCount(), 10);
        // The chain is finite and holds exactly the capacity.
        int length = 0;
        // The length test ends the walk at one past the capacity, so a chain linked into a circle
        // fails the check below and does not loop forever.
        for (SortNode* n = q.GetOpaque(8); n && length <= RenderQueue::kCapacity; n = n->next) ++length;
        EXPECT_EQ(length, RenderQueue::kCapacity);
    }
}
