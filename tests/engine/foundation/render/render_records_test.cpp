// Material, RenderOperation and S_LIGHT: defaults, layout and copy rules.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/foundation/render/RenderRecords.h"

using namespace VokD3D;

namespace {

// Works on raw bytes because a floating-point value with all bits set is a NaN, which compares
// unequal even to itself. Comparing matrices with == could not confirm this default.
bool AllBytesFF(const Matrix4& m) {
    unsigned char bytes[sizeof(Matrix4)];
    std::memcpy(bytes, &m, sizeof(bytes));
    for (unsigned char b : bytes)
        if (b != 0xFF) return false;
    return true;
}

}  // namespace

// Most switch words are only checked for not being 1, so a change of default from, say, 0 to 2
// would still pass. The depth test, the three numbered state words and the texture matrix switch
// are pinned to exact values.
TEST(MaterialTest, DefaultIsAnOpaqueLitWhiteSurface) {
    Material m;
    EXPECT_EQ(m.type, 0);
    EXPECT_EQ(m.id, -1);
    EXPECT_EQ(m.ambient, Color4(1, 1, 1, 1));
    EXPECT_EQ(m.diffuse, Color4(1, 1, 1, 1));
    EXPECT_EQ(m.emissive, Color4(0, 0, 0, 0));
    EXPECT_EQ(m.specular, Color4(0, 0, 0, 0));
    EXPECT_EQ(m.power, 1.0f);
    EXPECT_EQ(m.mixColour, 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.textures[i], nullptr);
        EXPECT_EQ(m.textureHandles[i], nullptr);
        EXPECT_TRUE(AllBytesFF(m.textureMatrix[i]));
    }
    // 1 means off for every word; the fill mode's 1 means wireframe.
    EXPECT_NE(m.fillMode, 1);
    EXPECT_NE(m.shadeMode, 1);
    EXPECT_NE(m.lighting, 1);
    EXPECT_NE(m.fog, 1);
    EXPECT_EQ(m.depthTest, 0);
    EXPECT_NE(m.depthWrite, 1);
    EXPECT_NE(m.cullMode, 1);
    EXPECT_NE(m.bilinearFilter, 1);
    EXPECT_NE(m.trilinearFilter, 1);
    EXPECT_EQ(m.state10, 2);
    EXPECT_EQ(m.state11, 2);
    EXPECT_EQ(m.state12, 2);
    EXPECT_EQ(m.textureMatrixOn, 0);
}

// The values put into src differ from a fresh Material's, so a field that operator= forgets shows
// up in dst as its default and fails its check.
TEST(MaterialTest, AssignmentKeepsIdAndTwelfthWord) {
    Material src;
    src.type = 7;
    src.id = 3;
    src.ambient = Color4(0.1f, 0.2f, 0.3f, 0.4f);
    src.diffuse = Color4(0.5f, 0.5f, 0.5f, 0.5f);
    src.emissive = Color4(0.9f, 0, 0, 1);
    src.specular = Color4(0, 0.9f, 0, 1);
    src.power = 8.0f;
    src.mixColour = 0x12345678u;
    // Both pointers are made-up addresses. They are only compared, so nothing may dereference
    // them, and a copy that tried to take a reference on the texture would crash here.
    src.textures[1] = reinterpret_cast<Texture*>(0x1000);
    src.textureHandles[2] = reinterpret_cast<void*>(0x2000);
    src.fillMode = 1;
    src.shadeMode = 1;
    src.lighting = 1;
    src.fog = 1;
    src.depthTest = 1;
    src.depthWrite = 1;
    src.cullMode = 1;
    src.bilinearFilter = 1;
    src.trilinearFilter = 1;
    src.state10 = 10;
    src.state11 = 11;
    src.state12 = 12;
    src.textureMatrix[0] = Matrix4::IDENTITY;
    src.textureMatrix[2] = Matrix4::getScale(2, 2, 2);
    src.textureMatrixOn = 1;

    Material dst;
    // 5 and 99 match neither src (3 and 12) nor the defaults (-1 and 2), so the checks below can
    // tell a kept value from one that was copied or reset.
    dst.id = 5;
    dst.state12 = 99;
    dst = src;
    EXPECT_EQ(dst.id, 5);
    EXPECT_EQ(dst.state12, 99);
    EXPECT_EQ(dst.type, 7);
    EXPECT_EQ(dst.ambient, src.ambient);
    EXPECT_EQ(dst.diffuse, src.diffuse);
    EXPECT_EQ(dst.emissive, src.emissive);
    EXPECT_EQ(dst.specular, src.specular);
    EXPECT_EQ(dst.power, 8.0f);
    EXPECT_EQ(dst.mixColour, 0x12345678u);
    EXPECT_EQ(dst.textures[1], src.textures[1]);  // shared, no reference taken
    EXPECT_EQ(dst.textureHandles[2], src.textureHandles[2]);
    EXPECT_EQ(dst.fillMode, 1);
    EXPECT_EQ(dst.shadeMode, 1);
    EXPECT_EQ(dst.lighting, 1);
    EXPECT_EQ(dst.fog, 1);
    EXPECT_EQ(dst.depthTest, 1);
    EXPECT_EQ(dst.depthWrite, 1);
    EXPECT_EQ(dst.cullMode, 1);
    EXPECT_EQ(dst.bilinearFilter, 1);
    EXPECT_EQ(dst.trilinearFilter, 1);
    EXPECT_EQ(dst.state10, 10);
    EXPECT_EQ(dst.state11, 11);
    EXPECT_EQ(dst.textureMatrix[0], Matrix4::IDENTITY);
    // Slot 1 was left alone in src, so the default byte pattern has to come through between two
    // slots that were set.
    EXPECT_TRUE(AllBytesFF(dst.textureMatrix[1]));
    EXPECT_EQ(dst.textureMatrix[2], Matrix4::getScale(2, 2, 2));
    EXPECT_EQ(dst.textureMatrixOn, 1);

    // A declaration with an initialiser runs the copy constructor, not operator=, so here the id 3
    // does come across, while dst above kept its 5.
    Material self = src;  // the copy constructor copies everything
    EXPECT_EQ(self.id, 3);
    self = self;
    EXPECT_EQ(self.id, 3);
}

TEST(RenderOperationTest, FreshRecordIsEmptyAndNotDrawable) {
    RenderOperation op;
    EXPECT_EQ(op.primitiveType, 0u);
    EXPECT_EQ(op.vertexFormat, 0u);
    EXPECT_EQ(op.vertexCount, 0u);
    EXPECT_EQ(op.positions, nullptr);
    EXPECT_EQ(op.normals, nullptr);
    EXPECT_EQ(op.colours, nullptr);
    EXPECT_EQ(op.indices, nullptr);
    EXPECT_EQ(op.texCoordSetCount, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(op.texCoords[i], nullptr);
        EXPECT_EQ(op.texCoordSizes[i], 0u);
        EXPECT_EQ(op.texCoordSteps[i], 0u);
    }
    EXPECT_EQ(op.indexed, 0);
    EXPECT_EQ(op.indexCount, 0u);
    EXPECT_FALSE(op.IsDrawable());
}

// Adds one requirement at a time and asks again after each, so a failing line names the rule that
// broke. The arrays hold three vertices: 3 x 3 position floats and 3 x 2 texture coordinates.
TEST(RenderOperationTest, DriverInvariants) {
    float pos[9] = {};
    float uv[6] = {};
    RenderOperation op;
    op.vertexCount = 3;
    op.positions = pos;
    EXPECT_FALSE(op.IsDrawable());  // no format
    op.vertexFormat = VERTEX_POSITION;
    EXPECT_TRUE(op.IsDrawable());
    op.texCoordSetCount = 1;
    EXPECT_FALSE(op.IsDrawable());  // a set without its array
    op.texCoords[0] = uv;
    EXPECT_FALSE(op.IsDrawable());  // an array without its size
    op.texCoordSizes[0] = 2;
    EXPECT_TRUE(op.IsDrawable());
}

// The offsets add up without padding: a 4-byte type, three 16-byte colours at 4, 20 and 36, two
// 12-byte vectors at 52 and 64, then seven floats from 76 to 104. Reordering or resizing a field
// breaks the match with the Direct3D structure.
TEST(SLightTest, Direct3DLayout) {
    static_assert(sizeof(S_LIGHT) == 104);
    EXPECT_EQ(offsetof(S_LIGHT, diffuse), 4u);
    EXPECT_EQ(offsetof(S_LIGHT, specular), 20u);
    EXPECT_EQ(offsetof(S_LIGHT, ambient), 36u);
    EXPECT_EQ(offsetof(S_LIGHT, position), 52u);
    EXPECT_EQ(offsetof(S_LIGHT, direction), 64u);
    EXPECT_EQ(offsetof(S_LIGHT, range), 76u);
    EXPECT_EQ(offsetof(S_LIGHT, falloff), 80u);
    EXPECT_EQ(offsetof(S_LIGHT, attenuation0), 84u);
    EXPECT_EQ(offsetof(S_LIGHT, theta), 96u);
    EXPECT_EQ(offsetof(S_LIGHT, phi), 100u);
    S_LIGHT a;
    a.type = LIGHT_SPOT;
    a.diffuse = Color4(1, 0, 0, 1);
    S_LIGHT b = a;  // plain copy
    EXPECT_EQ(b.type, 2u);
    EXPECT_EQ(b.diffuse, Color4(1, 0, 0, 1));
}
