// The DDS reader against files written from the format's layout by
// tools/make_images.py, and against damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/foundation/driver_irr/internal/DdsImage.h"
#include "tests/support/MediaFixtures.h"

using namespace VokD3D;

namespace {

// The image files are made once for the suite and shared through a static folder. Tests read them
// into their own byte vectors and damage only those, so the files stay whole for the next test.
class DdsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new voktest::TempDir;
        ASSERT_TRUE(voktest::MakeImages(dir->path()));
    }
    // The folder hangs on a static pointer, which no fixture destroys, so it is deleted here.
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::vector<uint8_t> File(const std::string& name) {
        return voktest::Bytes(voktest::ReadWholeFile(dir->file(name)));
    }
    static voktest::TempDir* dir;
};
voktest::TempDir* DdsTest::dir = nullptr;

// A file's DXT1 black in three-colour mode decodes to transparent black.
uint32_t ExpectedFor(const std::string& file, int x, int y) {
    // A 565 pixel has no bits for alpha, so its expected values are made without it.
    const bool alpha = file != "quad_565.dds";
    uint32_t e = voktest::ExpectedQuadPixel(x, y, alpha);
    // The lower right quadrant, from 4,4 on, is the black one meant above: its alpha is 0 too, not
    // only its colour.
    if (file == "quad_dxt1.dds" && x >= 4 && y >= 4) return 0x00000000u;
    return e;
}

TEST_F(DdsTest, EveryFixtureDecodesToTheQuadrants) {
    for (const char* name : {"quad_dxt1.dds", "quad_dxt3.dds", "quad_dxt5.dds", "quad_argb.dds", "quad_565.dds"}) {
        SCOPED_TRACE(name);
        auto bytes = File(name);
        ASSERT_TRUE(LooksLikeDds(bytes.data(), bytes.size()));
        SDdsImage image;
        std::string why;
        ASSERT_TRUE(DecodeDds(bytes.data(), bytes.size(), image, &why)) << why;
        ASSERT_EQ(image.width, 8u);
        ASSERT_EQ(image.height, 8u);
        // The decoded pixels lie row by row without gaps: pixel 3,2 is at index 2 * 8 + 3 = 19.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(image.argb[static_cast<size_t>(y * 8 + x)], ExpectedFor(name, x, y))
                    << "at " << x << "," << y;
    }
}

TEST_F(DdsTest, DamagedFilesAreRefusedWithAReason) {
    const auto good = File("quad_dxt5.dds");
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Writes the lowest byte first, as the format stores its numbers: 1 << 20 becomes 00 00 10 00.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Offsets count from the start of the file, with the four magic bytes included. In the last
    // case a width of 16 doubles the DXT5 data needed from 4 blocks of 16 bytes to 8, while the
    // file still holds those of an 8 by 8 image.
    const Case cases[] = {
        {"magic", [](auto& b) { b[0] = 'X'; }},
        {"header size", [&](auto& b) { put32(b, 4, 100); }},
        {"zero width", [&](auto& b) { put32(b, 16, 0); }},
        {"huge height", [&](auto& b) { put32(b, 12, 1u << 20); }},
        {"pixel format size", [&](auto& b) { put32(b, 76, 31); }},
        {"unknown compression", [&](auto& b) { std::memcpy(&b[84], "ATI2", 4); }},
        {"one byte of data missing", [](auto& b) { b.pop_back(); }},
        {"header cut short", [](auto& b) { b.resize(100); }},
        {"bigger than its data", [&](auto& b) { put32(b, 16, 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a new copy, so a refusal is due to that one change alone.
        auto bytes = good;
        c.damage(bytes);
        SDdsImage image;
        std::string why;
        EXPECT_FALSE(DecodeDds(bytes.data(), bytes.size(), image, &why));
        EXPECT_FALSE(why.empty());
        // A refused file leaves no pixels behind, not even some decoded before the fault was
        // found.
        EXPECT_TRUE(image.argb.empty());
    }
}

TEST_F(DdsTest, UncompressedMasksMustFitTheirBitCount) {
    auto bytes = File("quad_565.dds");
    // A red mask reaching past 16 bits, then one with a gap in it.
    for (uint32_t mask : {0x1F800u, 0xF00Fu}) {
        auto copy = bytes;
        // Offset 92 holds the red mask. 0x1F800 covers bits 11 to 16, and bit 16 does not exist in
        // a 16-bit pixel; 0xF00F leaves bits 4 to 11 out between its two parts.
        for (int i = 0; i < 4; ++i) copy[92 + static_cast<size_t>(i)] = static_cast<uint8_t>(mask >> (8 * i));
        SDdsImage image;
        // The reason may be left out; the call then only answers false.
        EXPECT_FALSE(DecodeDds(copy.data(), copy.size(), image));
    }
}

TEST(DdsNoFile, NullAndTinyInputs) {
    SDdsImage image;
    EXPECT_FALSE(DecodeDds(nullptr, 0, image));
    // The magic number is four bytes long, the last one a space, so three right bytes are still
    // too few to compare.
    const uint8_t three[3] = {'D', 'D', 'S'};
    EXPECT_FALSE(DecodeDds(three, sizeof three, image));
    EXPECT_FALSE(LooksLikeDds(three, sizeof three));
}

}  // namespace
