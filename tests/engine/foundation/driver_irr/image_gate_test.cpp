// The check texture files pass before the 3-D library's loaders see them:
// well-formed fixtures pass, damaged headers are refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/foundation/driver_irr/internal/ImageGate.h"
#include "tests/support/MediaFixtures.h"

using namespace VokD3D;

namespace {

class ImageGateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new voktest::TempDir;
        ASSERT_TRUE(voktest::MakeImages(dir->path()));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::vector<uint8_t> File(const std::string& name) {
        return voktest::Bytes(voktest::ReadWholeFile(dir->file(name)));
    }
    static void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        Put16(b, at, v & 0xFFFF);
        Put16(b, at + 2, v >> 16);
    }
    // PNG fields are big-endian.
    static void PutBig32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    static voktest::TempDir* dir;
};
voktest::TempDir* ImageGateTest::dir = nullptr;

TEST_F(ImageGateTest, TheFixturesPass) {
    for (const char* name : {"quad.png", "quad.bmp", "quad_pal8.bmp", "quad_pal4.bmp", "keyed.ck.bmp", "quad.tga",
                             "quad_rle.tga", "quad_mapped.tga", "quad_dxt1.dds", "quad_argb.dds"}) {
        auto bytes = File(name);
        std::string why;
        EXPECT_TRUE(CheckImageFile(name, bytes.data(), bytes.size(), &why)) << name << ": " << why;
    }
}

struct Damage {
    const char* file;
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
};

TEST_F(ImageGateTest, DamagedHeadersAreRefused) {
    const Damage cases[] = {
        {"quad.bmp", "rows larger than the file", [](auto& b) { Put32(b, 22, 9); }},
        {"quad.bmp", "top-down rows", [](auto& b) { Put32(b, 22, static_cast<uint32_t>(-8)); }},
        {"quad.bmp", "declared data size past the end", [](auto& b) { Put32(b, 34, 100000); }},
        {"quad.bmp", "declared data size too small", [](auto& b) { Put32(b, 34, 16); }},
        {"quad.bmp", "run-length compression", [](auto& b) { Put32(b, 30, 1); }},
        {"quad.bmp", "odd bit count", [](auto& b) { Put16(b, 28, 12); }},
        {"quad.bmp", "data offset inside the header", [](auto& b) { Put32(b, 10, 20); }},
        {"quad.bmp", "OS/2 info header", [](auto& b) { Put32(b, 14, 12); }},
        {"quad_pal8.bmp", "palette cut to two entries", [](auto& b) { Put32(b, 10, 54 + 8); }},
        {"quad.tga", "pixels cut short", [](auto& b) { b.pop_back(); }},
        {"quad.tga", "8-bit true colour without a map", [](auto& b) { b[16] = 8; }},
        {"quad.tga", "unknown colour-map type", [](auto& b) { b[1] = 2; }},
        {"quad.tga", "image type 9", [](auto& b) { b[2] = 9; }},
        {"quad_rle.tga", "a run past the image", [](auto& b) { b[18] = 0xFF; }},
        {"quad_rle.tga", "runs cut short", [](auto& b) { b.resize(b.size() - 2); }},
        {"quad_mapped.tga", "index outside the map", [](auto& b) { b.back() = 9; }},
        {"quad_mapped.tga", "15-bit map entries", [](auto& b) { b[7] = 15; }},
        {"quad.png", "no signature", [](auto& b) { b[1] = 'X'; }},
        // The library sizes its image in 32 bits: a million by 1,074 pixels
        // wraps to a 1 MB buffer that the first 4 MB row overruns.
        {"quad.png", "a million pixels wide", [](auto& b) { PutBig32(b, 16, 1000000); }},
        {"quad.png", "a million pixels high", [](auto& b) { PutBig32(b, 20, 1000000); }},
        {"quad.png", "no width", [](auto& b) { PutBig32(b, 16, 0); }},
        {"quad.png", "no header chunk first", [](auto& b) { b[12] = 'X'; }},
        {"quad.png", "header chunk cut short", [](auto& b) { b.resize(20); }},
        {"quad_dxt1.dds", "no signature", [](auto& b) { b[0] = 'X'; }},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << ": " << c.what);
        auto bytes = File(c.file);
        c.apply(bytes);
        std::string why;
        EXPECT_FALSE(CheckImageFile(c.file, bytes.data(), bytes.size(), &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST_F(ImageGateTest, PaletteIndicesMustLieInsideThePalette) {
    // The 8-bit fixture with its palette cut to the four colours it uses.
    auto bytes = File("quad_pal8.bmp");
    bytes.erase(bytes.begin() + 54 + 16, bytes.begin() + 54 + 1024);
    Put32(bytes, 10, 54 + 16);
    std::string why;
    EXPECT_TRUE(CheckImageFile("p.bmp", bytes.data(), bytes.size(), &why)) << why;
    bytes[54 + 16 + 3] = 4;
    EXPECT_FALSE(CheckImageFile("p.bmp", bytes.data(), bytes.size(), &why));
}

TEST_F(ImageGateTest, JpegMarkersMustLieInsideAndRowsFitSixteenBits) {
    // A frame header with the given size, then a scan.
    auto jpeg = [](uint32_t width, uint32_t height, uint8_t components, uint32_t appLength = 16) {
        std::vector<uint8_t> b = {
            0xFF, 0xD8, 0xFF, 0xE0, static_cast<uint8_t>(appLength >> 8), static_cast<uint8_t>(appLength)};
        b.resize(b.size() + 14, 0);
        const uint8_t sof[] = {0xFF,
                               0xC0,
                               0,
                               11,
                               8,
                               static_cast<uint8_t>(height >> 8),
                               static_cast<uint8_t>(height),
                               static_cast<uint8_t>(width >> 8),
                               static_cast<uint8_t>(width),
                               components,
                               1,
                               0x11,
                               0};
        b.insert(b.end(), sof, sof + sizeof sof);
        const uint8_t sos[] = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
        b.insert(b.end(), sos, sos + sizeof sos);
        return b;
    };
    std::string why;
    auto ok = jpeg(640, 480, 3);
    EXPECT_TRUE(CheckImageFile("a.jpg", ok.data(), ok.size(), &why)) << why;
    auto wide = jpeg(16384, 8, 4);  // 65,536 bytes a row
    EXPECT_FALSE(CheckImageFile("a.JPEG", wide.data(), wide.size(), &why));
    auto empty = jpeg(0, 8, 3);
    EXPECT_FALSE(CheckImageFile("a.jpg", empty.data(), empty.size(), &why));
    auto longSegment = jpeg(64, 64, 3, 0xFFF0);
    EXPECT_FALSE(CheckImageFile("a.jpg", longSegment.data(), longSegment.size(), &why));
    std::vector<uint8_t> noScan = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_FALSE(CheckImageFile("a.jpg", noScan.data(), noScan.size(), &why));
}

TEST_F(ImageGateTest, OtherFormatsAndDisguisedFilesAreRefused) {
    auto png = File("quad.png");
    std::string why;
    EXPECT_FALSE(CheckImageFile("quad.pcx", png.data(), png.size(), &why));
    EXPECT_FALSE(CheckImageFile("quad", png.data(), png.size(), &why));
    // A file the library would take for a TGA by its footer.
    static const char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
    png.insert(png.end(), footer, footer + sizeof footer);
    EXPECT_FALSE(CheckImageFile("quad.png", png.data(), png.size(), &why));
    EXPECT_FALSE(CheckImageFile("quad.png", nullptr, 0, &why));
}

}  // namespace

// ---- the texture decode budget ------------------------------------------------------

namespace {

// A tiny progressive JPEG that claims 16,384 x 16,384 pixels: a frame header
// and a scan, nothing to decode.
std::vector<uint8_t> JpegBomb() {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, 0x40, 0x00, 0x40, 0x00, 1, 1, 0x11, 0};
    const uint8_t sos[] = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
    b.insert(b.end(), sos, sos + sizeof sos);
    return b;
}

}  // namespace

TEST_F(ImageGateTest, ImagesBeyondThePixelBudgetAreRefusedFromTheirHeaders) {
    // Each format's header made to claim 16,384 x 16,384 (268 M pixels, about
    // a gigabyte decoded): within the side limit, far past the default budget.
    struct Bomb {
        const char* file;
        std::function<void(std::vector<uint8_t>&)> claim;
    };
    const Bomb bombs[] = {
        {"quad.png",
         [](auto& b) {
             PutBig32(b, 16, 16384);
             PutBig32(b, 20, 16384);
         }},
        {"quad.bmp",
         [](auto& b) {
             Put32(b, 18, 16384);
             Put32(b, 22, 16384);
         }},
        {"quad_rle.tga",
         [](auto& b) {
             Put16(b, 12, 16384);
             Put16(b, 14, 16384);
         }},
        {"quad_dxt1.dds",
         [](auto& b) {
             Put32(b, 12, 16384);
             Put32(b, 16, 16384);
         }},
    };
    std::string why;
    for (const auto& bomb : bombs) {
        auto bytes = File(bomb.file);
        bomb.claim(bytes);
        EXPECT_FALSE(CheckImageFile(bomb.file, bytes.data(), bytes.size(), &why)) << bomb.file;
        EXPECT_EQ(why, "image larger than the texture budget") << bomb.file;
    }
    auto jpeg = JpegBomb();
    uint64_t pixels = 0;
    ASSERT_TRUE(ImageFilePixels("bomb.jpg", jpeg.data(), jpeg.size(), pixels));
    EXPECT_EQ(pixels, 16384ull * 16384);
    EXPECT_FALSE(CheckImageFile("bomb.jpg", jpeg.data(), jpeg.size(), &why));
    EXPECT_EQ(why, "image larger than the texture budget");
}

TEST_F(ImageGateTest, TheBudgetIsASettingAndItsEdgePasses) {
    const STextureBudget before = GetTextureBudget();
    EXPECT_EQ(before.maxPixels, 4096ull * 4096);
    EXPECT_EQ(before.maxBytesInFlight, 160ull * 1024 * 1024);
    std::string why;
    for (const char* name : {"quad.png", "quad.bmp", "quad.tga", "quad_dxt1.dds"}) {
        auto bytes = File(name);
        SetTextureBudget(8 * 8, 0);  // the fixtures are 8 x 8
        EXPECT_TRUE(CheckImageFile(name, bytes.data(), bytes.size(), &why)) << name << ": " << why;
        SetTextureBudget(8 * 8 - 1, 0);
        EXPECT_FALSE(CheckImageFile(name, bytes.data(), bytes.size(), &why)) << name;
    }
    SetTextureBudget(before.maxPixels, before.maxBytesInFlight);
    EXPECT_EQ(GetTextureBudget().maxPixels, before.maxPixels);
}

TEST_F(ImageGateTest, DecodeMemoryIsReservedWithinTheBudget) {
    const STextureBudget before = GetTextureBudget();
    SetTextureBudget(0, 1000);
    ResetDecodePeak();
    EXPECT_TRUE(ReserveDecodeBytes(600));
    EXPECT_FALSE(ReserveDecodeBytes(401)) << "600 + 401 in flight would pass 1,000";
    EXPECT_TRUE(ReserveDecodeBytes(400));
    EXPECT_FALSE(ReserveDecodeBytes(~0ull)) << "no wrap-around";
    ReleaseDecodeBytes(600);
    ReleaseDecodeBytes(400);
    EXPECT_EQ(DecodeBytesInFlight(), 0u);
    EXPECT_EQ(DecodePeakBytes(), 1000u);
    SetTextureBudget(before.maxPixels, before.maxBytesInFlight);
}

namespace {

// A JPEG of the given frame: SOFn with `components` of the given sampling
// (high nibble across, low down), then a scan of `scanComponents`.
std::vector<uint8_t> JpegFrame(uint8_t sof, uint32_t width, uint32_t height, std::vector<uint8_t> sampling,
                               uint8_t scanComponents) {
    const auto n = static_cast<uint8_t>(sampling.size());
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, sof, 0, static_cast<uint8_t>(8 + 3 * n), 8,
                              static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                              static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), n};
    for (uint8_t c = 0; c < n; ++c) b.insert(b.end(), {static_cast<uint8_t>(c + 1), sampling[c], 0});
    b.insert(b.end(), {0xFF, 0xDA, 0, static_cast<uint8_t>(6 + 2 * scanComponents), scanComponents});
    for (uint8_t c = 0; c < scanComponents; ++c) b.insert(b.end(), {static_cast<uint8_t>(c + 1), 0});
    b.insert(b.end(), {0, 63, 0, 0x12, 0x34, 0xFF, 0xD9});
    return b;
}

}  // namespace

TEST_F(ImageGateTest, DecodeBytesCountWhatTheDecodersHold) {
    constexpr uint64_t kJpegPadding = 65536 + 4;  // our end markers behind each copy of the file
    constexpr uint64_t kPixels = 4096ull * 4096;
    struct Case {
        const char* what;
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t expected;  // beyond the two copies of the file
    };
    const auto rows = [](uint64_t widthRounded, uint64_t components, uint64_t vMax) {
        return widthRounded * components * 8 * vMax * 2;
    };
    const Case cases[] = {
        // Baseline colour, one interleaved scan: RGB rows, no whole-image
        // coefficients.
        {"baseline 4:4:4", "a.jpg", JpegFrame(0xC0, 4096, 4096, {0x11, 0x11, 0x11}, 3),
         kPixels * 3 + rows(4096, 3, 1)},
        // Progressive CMYK: four bytes a pixel out, an RGB copy, and 128
        // bytes of coefficients per block of each of the four components.
        {"progressive CMYK", "a.jpg", JpegFrame(0xC2, 4096, 4096, {0x11, 0x11, 0x11, 0x11}, 1),
         kPixels * 7 + rows(4096, 4, 1) + 4 * 512 * 512 * 128},
        // Progressive 4:2:0: the chroma components have a quarter of the
        // blocks.
        {"progressive 4:2:0", "a.jpg", JpegFrame(0xC2, 4096, 4096, {0x22, 0x11, 0x11}, 1),
         kPixels * 3 + rows(4096, 3, 2) + (512 * 512 + 2 * 256 * 256) * 128},
        // A baseline frame whose first scan leaves components out is
        // buffered whole as well.
        {"baseline, one component a scan", "a.jpg", JpegFrame(0xC0, 4096, 4096, {0x11, 0x11, 0x11}, 1),
         kPixels * 3 + rows(4096, 3, 1) + 3 * 512 * 512 * 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t file = c.bytes.size();
        EXPECT_EQ(DecodeBytes(c.name, c.bytes.data(), c.bytes.size(), file), 2 * (file + kJpegPadding) + c.expected);
    }
    // The CMYK bomb passes the pixel budget but not the bytes: refused
    // before any decoder runs.
    const auto cmyk = JpegFrame(0xC2, 4096, 4096, {0x11, 0x11, 0x11, 0x11}, 1);
    EXPECT_GT(DecodeBytes("a.jpg", cmyk.data(), cmyk.size(), cmyk.size()), GetTextureBudget().maxBytesInFlight);

    // A compressed DDS counts its top level (as read) and one 32-bit image.
    auto dds = File("quad_dxt1.dds");
    Put32(dds, 12, 4096);
    Put32(dds, 16, 4096);
    const uint64_t topLevel = 128 + 1024 * 1024 * 8;
    EXPECT_EQ(DecodeBytes("big.dds", dds.data(), dds.size(), topLevel), 2 * topLevel + kPixels * 4);
    EXPECT_LE(2 * topLevel + kPixels * 4, GetTextureBudget().maxBytesInFlight) << "a real 4096 x 4096 DXT1 fits";
    auto png = File("quad.png");
    EXPECT_EQ(DecodeBytes("quad.png", png.data(), png.size(), png.size()), png.size() + 8 * 8 * 4 + 8 * 8 + 8 * 16);
    // Nothing to say from a header cut short or an unknown format.
    EXPECT_EQ(DecodeBytes("quad.png", png.data(), 10, png.size()), 0u);
    EXPECT_EQ(DecodeBytes("quad.pcx", png.data(), png.size(), png.size()), 0u);
    const auto noScan = std::vector<uint8_t>(cmyk.begin(), cmyk.begin() + 26);
    EXPECT_EQ(DecodeBytes("a.jpg", noScan.data(), noScan.size(), 1000), 0u);
}
