// The geometry record owns its arrays; Clear frees them all and is harmless
// when repeated (the sanitizer build checks for leaks and double frees).
#include <gtest/gtest.h>

#include <new>
#include <utility>

#include "engine/foundation/render/GeometryRecord.h"

using namespace VokD3D;

namespace {

void ExpectCleared(const GeometryRecord& g) {
    EXPECT_EQ(g.vertexCount, 0);
    EXPECT_EQ(g.positions, nullptr);
    EXPECT_EQ(g.skinned, 0);
    EXPECT_EQ(g.influences, nullptr);
    EXPECT_EQ(g.positionStep, 0);
    EXPECT_EQ(g.reserved, 0);
    EXPECT_EQ(g.reservedData, nullptr);
    EXPECT_EQ(g.hasNormals, 0);
    EXPECT_EQ(g.normals, nullptr);
    EXPECT_EQ(g.normalStep, 0);
    EXPECT_EQ(g.hasColours, 0);
    EXPECT_EQ(g.colours, nullptr);
    EXPECT_EQ(g.colourStep, 0);
    EXPECT_EQ(g.texCoordSetCount, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.texCoordSizes[i], 0);
        EXPECT_EQ(g.texCoords[i], nullptr);
        EXPECT_EQ(g.texCoordSteps[i], 0);
    }
    EXPECT_EQ(g.springCount, 0);
    EXPECT_EQ(g.springs, nullptr);
    EXPECT_EQ(g.influenceBlock, nullptr);
    EXPECT_EQ(g.pairBlock, nullptr);
    EXPECT_EQ(g.pairBlockCount, 0u);
    EXPECT_EQ(g.storage, nullptr);
    EXPECT_EQ(g.storageBytes, 0u);
}

// A fully populated record: three skinned vertices, one without pairs.
void Fill(GeometryRecord& g) {
    g.vertexCount = 3;
    g.positions = new float[9]();
    g.hasNormals = 1;
    g.normals = new float[9]();
    g.hasColours = 1;
    g.colours = new uint32_t[3]();
    g.texCoordSetCount = 2;
    for (int i = 0; i < 2; ++i) {
        g.texCoordSizes[i] = 2;
        g.texCoords[i] = new float[6]();
    }
    g.skinned = 1;
    g.influences = new SVertexInfluence*[3];
    for (int i = 0; i < 3; ++i) {
        g.influences[i] = new SVertexInfluence;
        if (i < 2) {
            g.influences[i]->count = 2;
            g.influences[i]->pairs = new SBoneWeight[2];
        }
    }
    g.springCount = 1;
    g.springs = new SSpring[1];
    g.reserved = 4;
    g.reservedData = new uint8_t[4];
}

}  // namespace

TEST(GeometryRecordTest, FreshRecordClearsToItself) {
    GeometryRecord g;
    ExpectCleared(g);
    g.Clear();
    ExpectCleared(g);
}

TEST(GeometryRecordTest, ClearFreesEverythingAndTwiceIsHarmless) {
    GeometryRecord g;
    Fill(g);
    g.Clear();
    ExpectCleared(g);
    g.Clear();
    ExpectCleared(g);
    Fill(g);
    g.Release();
    ExpectCleared(g);
}

TEST(GeometryRecordTest, ArraysBeyondTheCountsAreStillFreed) {
    GeometryRecord g;
    Fill(g);
    g.skinned = 0;           // pairs present although the flag says otherwise
    g.texCoordSetCount = 1;  // set 1 still allocated
    g.texCoords[3] = new float[2]();
    g.Clear();
    ExpectCleared(g);
}

TEST(GeometryRecordTest, DestructorAndMoveKeepOwnershipSingle) {
    GeometryRecord a;
    Fill(a);
    GeometryRecord b(std::move(a));
    ExpectCleared(a);
    EXPECT_EQ(b.vertexCount, 3);
    GeometryRecord c;
    Fill(c);
    c = std::move(b);  // c's own arrays are freed first
    ExpectCleared(b);
    EXPECT_NE(c.positions, nullptr);
    {
        GeometryRecord scoped;
        Fill(scoped);
    }  // freed by the destructor
}

// Influence entries and pairs made as blocks are freed with their blocks;
// entries and pairs put in place one by one beside them still are freed one
// by one (the sanitizer build sees a leak or a double free otherwise).
TEST(GeometryRecordTest, BlocksAndSingleEntriesMixed) {
    GeometryRecord a;
    a.vertexCount = 4;
    a.influences = new SVertexInfluence*[4]();
    a.influenceBlock = new SVertexInfluence[4];
    a.pairBlock = new SBoneWeight[3];
    a.pairBlockCount = 3;
    for (int i = 0; i < 4; ++i) a.influences[i] = &a.influenceBlock[i];
    a.influenceBlock[0].count = 1;
    a.influenceBlock[0].pairs = a.pairBlock;
    a.influenceBlock[1].count = 2;
    a.influenceBlock[1].pairs = a.pairBlock + 1;
    a.influenceBlock[2].count = 2;
    a.influenceBlock[2].pairs = new SBoneWeight[2];  // pairs of its own
    a.influences[3] = new SVertexInfluence;          // an entry of its own
    a.influences[3]->count = 1;
    a.influences[3]->pairs = new SBoneWeight[1];
    GeometryRecord b(std::move(a));
    ExpectCleared(a);
    EXPECT_EQ(b.pairBlockCount, 3u);
    b.Clear();
    ExpectCleared(b);
}

// Arrays, entries and pairs carved out of the storage block go with it; an
// array, entry or pairs put in place beside them are still freed one by one,
// including one that ends just where the block ends (the sanitizer build sees
// a leak, a double free or a free of a pointer inside the block otherwise).
TEST(GeometryRecordTest, ArraysInStorageGoWithIt) {
    GeometryRecord a;
    a.vertexCount = 3;
    a.storageBytes =
        3 * sizeof(SVertexInfluence*) + 3 * sizeof(SVertexInfluence) + 2 * sizeof(SBoneWeight) + 9 * sizeof(float);
    a.storage = new unsigned char[a.storageBytes];
    unsigned char* at = a.storage;
    a.influences = reinterpret_cast<SVertexInfluence**>(at);
    at += 3 * sizeof(SVertexInfluence*);
    a.influenceBlock = reinterpret_cast<SVertexInfluence*>(at);
    at += 3 * sizeof(SVertexInfluence);
    a.pairBlock = reinterpret_cast<SBoneWeight*>(at);
    a.pairBlockCount = 2;
    at += 2 * sizeof(SBoneWeight);
    a.positions = reinterpret_cast<float*>(at);  // the last bytes of the block
    for (int i = 0; i < 3; ++i) a.influences[i] = new (&a.influenceBlock[i]) SVertexInfluence;
    for (int i = 0; i < 2; ++i) new (&a.pairBlock[i]) SBoneWeight;
    a.influenceBlock[0].count = 2;
    a.influenceBlock[0].pairs = a.pairBlock;
    a.influenceBlock[1].count = 1;
    a.influenceBlock[1].pairs = new SBoneWeight[1];  // pairs of its own
    a.influences[2] = new SVertexInfluence;          // an entry of its own
    a.influences[2]->count = 1;
    a.influences[2]->pairs = new SBoneWeight[1];
    a.normals = new float[9]();  // an array of its own
    a.hasNormals = 1;
    GeometryRecord b(std::move(a));
    ExpectCleared(a);
    EXPECT_NE(b.storage, nullptr);
    b.Clear();
    ExpectCleared(b);
}
