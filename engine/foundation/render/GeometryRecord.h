// The vertex data of one sub-mesh or of an entity that builds its own
// geometry. The record owns every array it points to; all of them are
// allocated with new[] (influence entries with new) or lie in its storage
// block, and Clear frees them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace VokD3D {

struct SBoneWeight {
    int32_t boneId = 0;
    float weight = 0.0f;
};

// One per vertex.
struct SVertexInfluence {
    int32_t count = 0;
    SBoneWeight* pairs = nullptr;  // count entries; null when count < 1
    int32_t valueA = 0;
    int32_t valueB = 0;
    float springWeight = 0.0f;
};

// 16 bytes, as stored in mesh files.
struct SSpring {
    int32_t first = 0;
    int32_t second = 0;
    float coefficient = 0.0f;
    float restLength = 0.0f;
};
static_assert(sizeof(SSpring) == 16);

struct GeometryRecord {
    uint16_t vertexCount = 0;
    float* positions = nullptr;               // x, y, z per vertex
    uint8_t skinned = 0;                      // some vertex has influence pairs
    SVertexInfluence** influences = nullptr;  // vertexCount entries
    uint16_t positionStep = 0;
    uint16_t reserved = 0;
    void* reservedData = nullptr;  // owned (new uint8_t[]); null for the engine's meshes
    uint8_t hasNormals = 0;
    float* normals = nullptr;
    uint16_t normalStep = 0;
    uint8_t hasColours = 0;
    uint32_t* colours = nullptr;  // 0xAARRGGBB per vertex
    uint16_t colourStep = 0;
    uint16_t texCoordSetCount = 0;  // 0..4
    uint16_t texCoordSizes[4] = {0, 0, 0, 0};
    float* texCoords[4] = {nullptr, nullptr, nullptr, nullptr};
    uint16_t texCoordSteps[4] = {0, 0, 0, 0};
    uint16_t springCount = 0;
    SSpring* springs = nullptr;
    // A reader that makes many entries at once may allocate them as two
    // blocks (a mesh has one entry per vertex; one allocation each made
    // loading mostly heap traffic): entries and pairs that lie in these
    // blocks are freed with them, any others one by one.
    SVertexInfluence* influenceBlock = nullptr;  // owned (new[]), vertexCount entries
    SBoneWeight* pairBlock = nullptr;            // owned (new[]), pairBlockCount entries
    size_t pairBlockCount = 0;
    // A reader that makes a whole geometry at once may carve its arrays out
    // of one block (a mesh file holds thousands of small ones): any array,
    // entry or pairs lying in it, the two blocks above included, are freed
    // with it, any others as above.
    unsigned char* storage = nullptr;  // owned (new[]), storageBytes bytes
    size_t storageBytes = 0;

    GeometryRecord() = default;
    ~GeometryRecord() { Clear(); }
    // Owning raw arrays: a copy would free them twice.
    GeometryRecord(const GeometryRecord&) = delete;
    GeometryRecord& operator=(const GeometryRecord&) = delete;
    // Moving hands the arrays over and leaves the source cleared.
    GeometryRecord(GeometryRecord&& other) noexcept;
    GeometryRecord& operator=(GeometryRecord&& other) noexcept;

    // Frees every array and returns every field to 0 or null; harmless twice.
    void Clear();
    void Release() { Clear(); }

private:
    void Zero();
    void TakeFrom(GeometryRecord& other);
};

}  // namespace VokD3D
