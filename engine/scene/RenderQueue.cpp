/*
 * Gathers the objects of a pass into singly linked chains, one per bucket, and hands the chains
 * out for drawing. Add chooses the bucket, takes a node from the ring and links it at the tail in
 * constant time. Ordering is put off until GetTransparent or GetOpaque finds the bucket's unsorted
 * flag raised. The nodes belong to the ring, so a chain is good only until the next Clear.
 */
#include "engine/scene/RenderQueue.h"

#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Camera.h"
#include "engine/scene/RenderObject.h"

namespace VokD3D {

RenderQueue::RenderQueue() = default;

RenderQueue::~RenderQueue() { Clear(); }

// The chunks stay allocated; only m_next returns to 0, so later adds overwrite the nodes of
// earlier chains.
void RenderQueue::Clear() {
    m_objectCount = 0;
    m_triangleCount = 0;
    for (int i = 0; i < kBuckets; ++i) {
        m_transparent[i] = m_opaque[i] = m_transparentTail[i] = m_opaqueTail[i] = nullptr;
        m_transparentUnsorted[i] = m_opaqueUnsorted[i] = false;
    }
    m_next = 0;
    m_dropped = 0;
}

// Results lie between 0 and 10, which lets Add index the bucket arrays without a range check. A
// new case must stay below kBuckets.
int RenderQueue::TransparentBucket(int group) {
    switch (group) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 8: return 6;
    case 3:
    case 7: return 10;
    case 4:
    case 14: return 3;
    case 10: return 1;
    case 11: return 2;
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 19: return 5;
    case 20: return 7;
    default: return 0;
    }
}

// The same group can land elsewhere than in TransparentBucket: group 7 gives 8 here and 10 there.
int RenderQueue::OpaqueBucket(int group) {
    switch (group) {
    case 0:
    case 9: return 0;
    case 1: return 9;
    case 10: return 1;
    default: return 8;
    }
}

bool RenderQueue::IsTransparent(RenderObject* object) {
    Material* m = object->GetMaterial();
    // An object without a material counts as opaque.
    if (!m) return false;
    switch (m->type) {
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 13: return true;
    default: return false;
    }
}

SortNode* RenderQueue::TakeNode(RenderObject* object) {
    if (m_next >= kCapacity) {
        // The post-increment logs the first drop only, while m_dropped goes on counting.
        if (m_dropped++ == 0)
            PLog(0)->Output(5, LOG_SCENE, "render queue full: more than %d objects in one pass, the rest not drawn",
                            kCapacity);
        return nullptr;
    }
    std::unique_ptr<SortNode[]>& chunk = m_ring[m_next / kChunk];
    if (!chunk) chunk.reset(new SortNode[kChunk]);
    // With m_next at 1203 this is slot 203 of chunk 2. The node's key still holds its old value,
    // so Add must set it for any bucket that will be sorted.
    SortNode* node = &chunk[m_next++ % kChunk];
    node->object = object;
    node->next = nullptr;
    return node;
}

void RenderQueue::Append(SortNode** head, SortNode** tail, SortNode* node) {
    // A null tail means an empty chain, so head and tail must be reset together.
    if (*tail) (*tail)->next = node;
    else *head = node;
    *tail = node;
}

// Keys 5, 9, 7 in descending order: width 1 merges 5 with 9 and leaves 7 alone, giving 9, 5, 7;
// width 2 merges 9, 5 with 7, giving 9, 7, 5.
SortNode* RenderQueue::SortChain(SortNode* head, bool descending) {
    // Bottom-up merge sort of a singly linked chain; a node of the right run
    // goes first only when it strictly precedes, so equal keys keep order.
    if (!head || !head->next) return head;
    int length = 0;
    for (SortNode* n = head; n; n = n->next) ++length;
    auto before = [descending](const SortNode* a, const SortNode* b) {
        return descending ? a->key > b->key : a->key < b->key;
    };
    for (int width = 1; width < length; width *= 2) {
        SortNode* rest = head;
        SortNode* out = nullptr;
        // Points at the link to fill next, so the first node needs no special case.
        SortNode** outTail = &out;
        while (rest) {
            SortNode* left = rest;
            SortNode* leftEnd = left;
            for (int i = 1; i < width && leftEnd->next; ++i) leftEnd = leftEnd->next;
            SortNode* right = leftEnd->next;
            // Both runs are cut off from the chain, or the merge below would run on into nodes of
            // later runs.
            leftEnd->next = nullptr;
            SortNode* rightEnd = right;
            for (int i = 1; i < width && rightEnd && rightEnd->next; ++i) rightEnd = rightEnd->next;
            rest = rightEnd ? rightEnd->next : nullptr;
            if (rightEnd) rightEnd->next = nullptr;
            while (left && right) {
                if (before(right, left)) {
                    *outTail = right;
                    right = right->next;
                } else {
                    *outTail = left;
                    left = left->next;
                }
                outTail = &(*outTail)->next;
            }
            *outTail = left ? left : right;
            while (*outTail) outTail = &(*outTail)->next;
        }
        head = out;
    }
    return head;
}

SortNode* RenderQueue::GetTransparent(int bucket) {
    if (!InRange(bucket)) return nullptr;
    if (m_transparentUnsorted[bucket]) {
        m_transparent[bucket] = SortChain(m_transparent[bucket], true);
        // Sorting may have moved the old tail into the middle. Without a new search, the next
        // Append would overwrite that node's link and lose everything behind it.
        SortNode* t = m_transparent[bucket];
        while (t && t->next) t = t->next;
        m_transparentTail[bucket] = t;
        m_transparentUnsorted[bucket] = false;
    }
    return m_transparent[bucket];
}

SortNode* RenderQueue::GetOpaque(int bucket) {
    if (!InRange(bucket)) return nullptr;
    // Raised by two-dimensional adds only; other opaque chains are returned in the order of
    // adding.
    if (m_opaqueUnsorted[bucket]) {
        m_opaque[bucket] = SortChain(m_opaque[bucket], false);
        SortNode* t = m_opaque[bucket];
        while (t && t->next) t = t->next;
        m_opaqueTail[bucket] = t;
        m_opaqueUnsorted[bucket] = false;
    }
    return m_opaque[bucket];
}

void RenderQueue::Add(RenderObject* object, Camera* camera) {
    if (!object) return;
    ++m_objectCount;
    m_triangleCount += object->GetFaceCount();
    if (!camera) return;

    SortNode* node = TakeNode(object);
    if (!node) return;
    if (camera->IsTwoDimensional()) {
        // Two-dimensional objects use the transparent bucket numbers but the opaque chains, so
        // they are read back through GetOpaque.
        const int b = TransparentBucket(object->GetObjectSet());
        node->key = object->GetTranslate().z;
        Append(&m_opaque[b], &m_opaqueTail[b], node);
        m_opaqueUnsorted[b] = true;
    } else if (IsTransparent(object)) {
        const int b = TransparentBucket(object->GetObjectSet());
        // Squared distances sort the same way as distances.
        node->key = object->GetCameraDistanceSq(camera);
        Append(&m_transparent[b], &m_transparentTail[b], node);
        m_transparentUnsorted[b] = true;
    } else {
        const int b = OpaqueBucket(object->GetObjectSet());
        Append(&m_opaque[b], &m_opaqueTail[b], node);
    }
}

}  // namespace VokD3D
