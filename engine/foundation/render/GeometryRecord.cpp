/*
 * Handles the lifetime of a geometry's arrays, which may be separate allocations or lie inside
 * larger blocks. Clear decides by address: a pointer inside a block is skipped and goes with the
 * block, any other is deleted alone. Moves copy every field and then zero the source, so one
 * record owns the arrays at a time. A new field has to be added to Zero and TakeFrom, and an
 * owning one to Clear as well.
 */
#include "engine/foundation/render/GeometryRecord.h"

#include <functional>

namespace VokD3D {

namespace {

// Whether p points into the n records from block (pointers of unrelated
// arrays compared through std::less, which orders any two).
template <class T>
bool Within(const T* p, const T* block, size_t n) {
    std::less<const T*> before;
    // The range is half open: in a block of 100 bytes offset 99 is inside, 100 is not. A null
    // block contains nothing, so its arrays are deleted singly.
    return block && p && !before(p, block) && before(p, block + n);
}

}  // namespace

// Frees nothing, so the arrays must already be deleted or handed over.
void GeometryRecord::Zero() {
    vertexCount = 0;
    positions = nullptr;
    skinned = 0;
    influences = nullptr;
    positionStep = 0;
    reserved = 0;
    reservedData = nullptr;
    hasNormals = 0;
    normals = nullptr;
    normalStep = 0;
    hasColours = 0;
    colours = nullptr;
    colourStep = 0;
    texCoordSetCount = 0;
    for (int i = 0; i < 4; ++i) {
        texCoordSizes[i] = 0;
        texCoords[i] = nullptr;
        texCoordSteps[i] = 0;
    }
    springCount = 0;
    springs = nullptr;
    influenceBlock = nullptr;
    pairBlock = nullptr;
    pairBlockCount = 0;
    storage = nullptr;
    storageBytes = 0;
}

void GeometryRecord::TakeFrom(GeometryRecord& o) {
    vertexCount = o.vertexCount;
    positions = o.positions;
    skinned = o.skinned;
    influences = o.influences;
    positionStep = o.positionStep;
    reserved = o.reserved;
    reservedData = o.reservedData;
    hasNormals = o.hasNormals;
    normals = o.normals;
    normalStep = o.normalStep;
    hasColours = o.hasColours;
    colours = o.colours;
    colourStep = o.colourStep;
    texCoordSetCount = o.texCoordSetCount;
    for (int i = 0; i < 4; ++i) {
        texCoordSizes[i] = o.texCoordSizes[i];
        texCoords[i] = o.texCoords[i];
        texCoordSteps[i] = o.texCoordSteps[i];
    }
    springCount = o.springCount;
    springs = o.springs;
    influenceBlock = o.influenceBlock;
    pairBlock = o.pairBlock;
    pairBlockCount = o.pairBlockCount;
    storage = o.storage;
    storageBytes = o.storageBytes;
    // Without this both destructors would free the same arrays.
    o.Zero();
}

GeometryRecord::GeometryRecord(GeometryRecord&& other) noexcept { TakeFrom(other); }

GeometryRecord& GeometryRecord::operator=(GeometryRecord&& other) noexcept {
    // Moving onto itself would otherwise free the arrays and lose them.
    if (this != &other) {
        Clear();
        TakeFrom(other);
    }
    return *this;
}

// Order matters: entries are read to find their pairs, so they go before the blocks that may hold
// them. vertexCount must still match the influence arrays, as it bounds both the loop and the
// block test.
void GeometryRecord::Clear() {
    const unsigned char* const block = storage;
    const size_t blockBytes = storageBytes;
    auto freeArray = [block, blockBytes](auto* p) {
        if (!Within(reinterpret_cast<const unsigned char*>(p), block, blockBytes)) delete[] p;
    };
    freeArray(positions);
    // The cast restores the type used with new[]; delete[] cannot work through void*.
    freeArray(static_cast<uint8_t*>(reservedData));
    freeArray(colours);
    freeArray(normals);
    if (influences != nullptr) {
        for (uint32_t i = 0; i < vertexCount; ++i) {
            SVertexInfluence* entry = influences[i];
            if (entry == nullptr) continue;
            // Freed whatever the skinned flag says: an entry's pairs are owned
            // whether or not the flag was set.
            if (!Within(entry->pairs, pairBlock, pairBlockCount) &&
                !Within(reinterpret_cast<const unsigned char*>(entry->pairs), block, blockBytes))
                delete[] entry->pairs;
            if (!Within(entry, influenceBlock, vertexCount) &&
                !Within(reinterpret_cast<const unsigned char*>(entry), block, blockBytes))
                delete entry;
        }
        freeArray(influences);
    }
    freeArray(influenceBlock);
    freeArray(pairBlock);
    // All four sets, not just the first set-count: a set array left behind by
    // a lowered count is still owned.
    for (int i = 0; i < 4; ++i) freeArray(texCoords[i]);
    freeArray(springs);
    // Last, because influences, entries and pairs read above may lie in it.
    delete[] storage;
    Zero();
}

}  // namespace VokD3D
