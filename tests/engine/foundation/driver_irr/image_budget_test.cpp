// Every image the 3-D library decodes passes the image check within the
// decode budget, whether our texture loading names it or a mesh file does
// (the library's mesh loaders fetch the textures their materials name
// themselves). Peak memory is read from the budget's own accounting, on the
// library's null video driver.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <string>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/ImageGate.h"
#include "tests/support/MediaFixtures.h"

using namespace VokD3D;

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A JPEG frame header and a scan, nothing to decode: what a bomb needs.
std::vector<uint8_t> JpegHeaders(uint8_t sof, uint32_t side, uint8_t components) {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, sof, 0, static_cast<uint8_t>(8 + 3 * components), 8,
                              static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side),
                              static_cast<uint8_t>(side >> 8), static_cast<uint8_t>(side), components};
    for (uint8_t c = 0; c < components; ++c) b.insert(b.end(), {static_cast<uint8_t>(c + 1), 0x11, 0});
    b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9});
    return b;
}

class ImageBudgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new voktest::TempDir;
        ASSERT_TRUE(voktest::MakeImages(dir->path()));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(driver.InitializeNullDevice());
        budget = GetTextureBudget();
    }
    void TearDown() override { SetTextureBudget(budget.maxPixels, budget.maxBytesInFlight); }

    static std::vector<uint8_t> Fixture(const char* name) {
        return voktest::Bytes(voktest::ReadWholeFile(dir->file(name)));
    }
    static void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir->write(name, std::string(bytes.begin(), bytes.end()));
    }
    // A 4096 x 4096 DXT1 surface (black blocks) with `tail` bytes behind its
    // top level.
    static std::vector<uint8_t> Dxt1Of4096(size_t tail = 0) {
        auto b = Fixture("quad_dxt1.dds");
        b.resize(128);
        Put32(b, 12, 4096);
        Put32(b, 16, 4096);
        b.resize(128 + 1024 * 1024 * 8 + tail, 0);
        return b;
    }

    // The texture the material of a one-triangle OBJ mesh names, loaded by
    // the library's mesh loader; null when it was not loaded.
    irr::video::ITexture* TextureNamedByMesh(const std::string& texture) {
        static int serial = 0;
        const std::string mesh = "mesh" + std::to_string(serial++);
        dir->write(mesh + ".mtl", "newmtl skin\nmap_Kd " + dir->file(texture) + "\n");
        dir->write(mesh + ".obj", "mtllib " + mesh + ".mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                  "usemtl skin\nf 1/1 2/2 3/3\n");
        void* handle = driver.IrrCreateMesh(dir->file(mesh + ".obj").c_str());
        EXPECT_NE(handle, nullptr) << "a refused texture leaves the mesh loading";
        if (!handle) return nullptr;
        auto* animated = static_cast<irr::scene::IAnimatedMesh*>(handle);
        irr::scene::IMesh* first = animated->getMesh(0);
        if (!first || first->getMeshBufferCount() == 0) return nullptr;
        return first->getMeshBuffer(0)->getMaterial().getTexture(0);
    }
    bool LoadedByName(const std::string& texture) {
        unsigned long w = 0, h = 0;
        E_MATERIAL_TYPE kind = EMT_ENGINE_SOLID;
        void* handle = driver.CreateTextureFromFile(dir->file(texture).c_str(), w, h, kind, 0);
        if (handle == CMultiMediaDriverBase::kFailedTexture) return false;
        driver.IrrDropTexture(handle);
        return true;
    }

    static voktest::TempDir* dir;
    CMultiMediaDriverIrr driver{64, 64};
    STextureBudget budget;
};
voktest::TempDir* ImageBudgetTest::dir = nullptr;

struct HostileImage {
    const char* what;
    const char* file;
    std::vector<uint8_t> bytes;
    bool loads;
    // The bytes of the file the gate reads, which its reservation counts
    // (0: refused before anything is reserved).
    size_t read;
};

TEST_F(ImageBudgetTest, EveryImageIsGatedWhoeverNamesIt) {
    const auto png = Fixture("quad.png");
    const auto dxt1 = Dxt1Of4096();
    auto huge = Fixture("quad_dxt1.dds");
    Put32(huge, 12, 16384);
    Put32(huge, 16, 16384);
    huge.resize(4 * 1024 * 1024, 0);
    const HostileImage cases[] = {
        {"a 16k x 16k JPEG", "bomb16k.jpg", JpegHeaders(0xC0, 16384, 3), false, 0},
        // Within the pixel budget, but libjpeg would hold the coefficients
        // of the whole image and the loader two images: about 240 MB.
        {"a progressive CMYK JPEG of 4096 x 4096", "cmyk.jpg", JpegHeaders(0xC2, 4096, 4), false, 0},
        {"a DDS whose header claims 16k x 16k", "huge.dds", huge, false, 0},
        {"a PNG named as a format the gate does not take", "disguised.pcx", png, false, 0},
        {"a real PNG", "fine.png", png, true, png.size()},
        {"a real 4096 x 4096 DXT1", "big.dds", dxt1, true, dxt1.size()},
        // Only the header and the top level are read.
        {"a DXT1 with 16 MB behind its top level", "tail.dds", Dxt1Of4096(16 * 1024 * 1024), true, dxt1.size()},
    };
    for (const bool viaMesh : {true, false}) {
        for (const HostileImage& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (viaMesh ? ", named by a mesh" : ", by name"));
            const std::string name = std::string(viaMesh ? "m_" : "n_") + c.file;
            Write(name, c.bytes);
            ResetDecodePeak();
            const bool loaded = viaMesh ? TextureNamedByMesh(name) != nullptr : LoadedByName(name);
            EXPECT_EQ(loaded, c.loads);
            const uint64_t expected =
                c.read ? DecodeBytes(c.file, c.bytes.data(), c.read, c.read) : 0;
            EXPECT_EQ(DecodePeakBytes(), expected);
            EXPECT_LE(DecodePeakBytes(), budget.maxBytesInFlight);
            EXPECT_EQ(DecodeBytesInFlight(), 0u);
        }
    }
}

TEST_F(ImageBudgetTest, AMeshNamedTextureBeyondTheBytesInFlightIsRefused) {
    Write("tight.png", Fixture("quad.png"));
    const auto png = Fixture("quad.png");
    const uint64_t need = DecodeBytes("tight.png", png.data(), png.size(), png.size());
    SetTextureBudget(0, need - 1);
    EXPECT_EQ(TextureNamedByMesh("tight.png"), nullptr);
    SetTextureBudget(0, need);
    EXPECT_NE(TextureNamedByMesh("tight.png"), nullptr) << "a refusal is not cached";
}

}  // namespace
