// The render queue of one pass of one camera: objects in buckets by object
// group and by whether their material is transparent. Transparent buckets
// are kept far to near, the lists of a two-dimensional camera by ascending
// z; equal keys keep the order of adding. Nodes come from a ring of fixed
// chunks taken as a pass first needs them and kept: once the largest pass
// has been seen, adding never allocates, and a scene with a handful of
// objects does not pay for thousands of nodes at its start.
#pragma once
#include <cstdint>
#include <memory>

namespace VokD3D {

class Camera;
class RenderObject;

struct SortNode {
    RenderObject* object = nullptr;
    SortNode* next = nullptr;
    float key = 0.0f;  // camera distance or z, taken when the object was added
};

class RenderQueue {
public:
    static constexpr int kBuckets = 11;
    static constexpr int kCapacity = 8000;
    static constexpr int kChunk = 500;
    static_assert(kCapacity % kChunk == 0);

    RenderQueue();
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Empties every bucket and the counts, and starts the ring again: a node
    // still linked from an earlier pass is never handed out twice in one.
    void Clear();
    // Queues the object for the camera's pass. Null does nothing. Past the
    // ring's capacity the object is counted but not queued (logged once per
    // pass). Without a camera the object is counted only.
    void Add(RenderObject* object, Camera* camera);

    // First node of a bucket, a null-terminated chain along next. A sorted
    // bucket is put in order on its first read after an add: one stable merge
    // sort of the chain instead of an insertion walk per object.
    SortNode* GetTransparent(int bucket);
    SortNode* GetOpaque(int bucket);
    int GetObjectCount() const { return m_objectCount; }
    int GetTriangleCount() const { return m_triangleCount; }
    // Objects counted but left out of this pass because the ring was full.
    int GetDroppedCount() const { return m_dropped; }

    // Bucket of a transparent object (and of anything a two-dimensional
    // camera sees) and of an opaque one, by object group; any group outside
    // the table, negative ones included, takes the table's default.
    static int TransparentBucket(int group);
    static int OpaqueBucket(int group);
    // Material types 7, 8, 9, 10, 11 and 13 blend.
    static bool IsTransparent(RenderObject* object);

private:
    static bool InRange(int bucket) { return bucket >= 0 && bucket < kBuckets; }
    SortNode* TakeNode(RenderObject* object);
    static void Append(SortNode** head, SortNode** tail, SortNode* node);
    // Far to near (descending key) for transparent buckets, ascending key for
    // the lists of a two-dimensional camera; equal keys keep their order.
    static SortNode* SortChain(SortNode* head, bool descending);

    int m_objectCount = 0;
    int m_triangleCount = 0;
    SortNode* m_transparent[kBuckets] = {};
    SortNode* m_opaque[kBuckets] = {};
    SortNode* m_transparentTail[kBuckets] = {};
    SortNode* m_opaqueTail[kBuckets] = {};
    bool m_transparentUnsorted[kBuckets] = {};
    bool m_opaqueUnsorted[kBuckets] = {};  // 2-D lists only
    std::unique_ptr<SortNode[]> m_ring[kCapacity / kChunk];
    int m_next = 0;
    int m_dropped = 0;
};

}  // namespace VokD3D
