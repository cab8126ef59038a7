// TrueType text drawn through the driver into a real game window (Xvfb in
// CI): the frame's pixels carry FreeType's coverage of each glyph.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <irrlicht.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/TrueTypeFont.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "platform/TextCodec.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Text is queued through the multimedia driver, drawn into a small window and read back, then
// compared pixel by pixel with glyphs that FreeType renders separately from the same font file.
// Queue places characters in the font's page texture and predicts where each quad lands, DrawFrame
// draws and reads one frame, and ExpectGlyphAt compares the two. The tests share the fixture's
// window, driver and font, and add cases for batch colours, a page that fills up, clipping and
// quads trimmed to their ink.
constexpr int kTextWidth = 240;
constexpr int kTextHeight = 80;
constexpr int kSize = 16;

// The reference bitmap: width times rows coverage bytes, row by row without padding. It stays
// empty for a character with no ink, such as a space, and also when the font or glyph fails to
// load.
struct Glyph {
    int width = 0, rows = 0, top = 0;
    std::vector<uint8_t> alpha;
};

Glyph FreeTypeGlyph(uint32_t codePoint) {
    Glyph g;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    // FreeType returns 0 for success, so the negated calls here and below guard the success path.
    if (!FT_New_Face(library, GetTrueTypeFontFile(), 0, &face)) {
        FT_Set_Pixel_Sizes(face, kSize, kSize);
        if (!FT_Load_Char(face, codePoint, FT_LOAD_RENDER)) {
            const FT_Bitmap& b = face->glyph->bitmap;
            g.width = static_cast<int>(b.width);
            g.rows = static_cast<int>(b.rows);
            g.top = face->glyph->bitmap_top;
            // Rows are stepped by pitch, which can be larger than the width. Scaling by num_grays
            // brings the levels to 0..255; with the usual 256 levels a value of 200 stays 200.
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x)
                    g.alpha.push_back(static_cast<uint8_t>(b.buffer[y * b.pitch + x] * 255 / (b.num_grays - 1)));
        }
        // The face is released before the library it was opened from.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return g;
}

class TextDisplayTest : public ::testing::Test {
protected:
    // A failed assertion in here keeps the test body from running, so the tests use window, driver
    // and font without checking them again.
    void SetUp() override {
        VOK_NEED_DISPLAY();
        vokplat::GameWindowOptions options;
        options.width = kTextWidth;
        options.height = kTextHeight;
        window = vokplat::CreateGameWindow("text test", options);
        ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
        driver = std::make_unique<CMultiMediaDriverIrr>(kTextWidth, kTextHeight);
        ASSERT_TRUE(driver->Initialize(window));
        driver->SetViewPort(0, 0, kTextWidth, kTextHeight);
        // Black matters to ExpectGlyphAt: white text over it leaves the bare coverage in each
        // colour channel.
        driver->ClearColor(0, 0, 0, 1);
        font = driver->CreateFontA("SimHei", "", kSize, 0, 0);
        ASSERT_NE(font, nullptr);
        ASSERT_TRUE(driver->SetFont(font));
    }
    // The driver goes first because it was initialised on this window. The window is still null
    // when SetUp stopped early, and TearDown runs in that case too.
    void TearDown() override {
        driver.reset();
        if (window) vokplat::DestroyGameWindow(window);
    }

    struct Drawn {
        uint32_t codePoint;
        int x, y;  // where the quad's top-left corner landed
    };

    // Queues every character of the GBK text as the scene does, one cell
    // apart, white, and returns where each quad goes.
    std::vector<Drawn> Queue(const std::string& text, int left, int top) {
        std::vector<Drawn> out;
        auto* f = static_cast<CIrrTTFont*>(font);
        // i counts bytes and n counts characters: a two-byte GBK character moves i by 2 but the
        // pen by one cell.
        for (size_t i = 0, n = 0; i < text.size(); ++n) {
            // Room for a surrogate pair, the longest form one code point takes in UTF-16.
            uint16_t units[2];
            int used = 0;
            int count = vokplat::GbkFirstCharToUtf16(text.c_str() + i, text.size() - i, units, &used);
            std::string one = text.substr(i, static_cast<size_t>(used));
            i += static_cast<size_t>(used);
            int cx = 0, cy = 0;
            // This has to come before CurrentGlyph is read below, which describes the character
            // placed last. cx and cy receive the position of its cell in the page.
            EXPECT_TRUE(driver->Char2Texture(one.data(), 0, cx, cy));
            // Cells are 20 pixels apart, so with left at 4 the third character starts at 4 + 2 *
            // 20 = 44.
            float x = static_cast<float>(left) + static_cast<float>(n) * (kSize + 4);
            float y = static_cast<float>(top);
            // The distance from the line's top to the first row of ink. A glyph whose top is 13
            // sits 16 - 13 + 1 = 4 pixels down. The driver is given the plain y, so the test works
            // out this shift on its own and checks the driver's placement with it.
            const int o = kSize - f->CurrentGlyph().top + 1;
            Drawn d{DecodeFirstCodePoint(units, static_cast<size_t>(count)), static_cast<int>(x), top + o};
            RECT unused;
            EXPECT_TRUE(
                driver->SetTextVertices(x, y, 0, cx, cy, kSize, 1.0f, unused, 0xFFFFFF, 0, 0, false, false, false));
            out.push_back(d);
        }
        return out;
    }

    // Draws what has been queued and returns the frame as four bytes per pixel. The pixels are
    // read before EndScene, while the finished frame is still in the back buffer.
    std::vector<uint8_t> DrawFrame() {
        std::vector<uint8_t> px;
        EXPECT_TRUE(driver->BeginScene());
        RECT clip;
        clip.right = kTextWidth;
        clip.bottom = kTextHeight;
        EXPECT_TRUE(driver->DrawTextImage(clip, 0.0f));
        EXPECT_TRUE(vokplat::ReadBackBuffer(kTextWidth, kTextHeight, px));
        driver->EndScene();
        driver->EndDrawText();
        return px;
    }

    // White text on black: every pixel's grey level is the glyph's coverage.
    static void ExpectGlyphAt(const std::vector<uint8_t>& px, const Drawn& d) {
        const Glyph g = FreeTypeGlyph(d.codePoint);
        int wrong = 0, inked = 0;
        // The whole cell is compared, not just the bitmap: beyond the glyph's width and rows the
        // expected value is 0, so stray ink from a neighbouring cell fails as well.
        for (int r = 0; r < kSize; ++r) {
            for (int c = 0; c < kSize; ++c) {
                const int x = d.x + c, y = d.y + r;
                if (x < 0 || y < 0 || x >= kTextWidth || y >= kTextHeight) continue;
                const int want = (r < g.rows && c < g.width) ? g.alpha[static_cast<size_t>(r * g.width + c)] : 0;
                // The green byte stands for the grey level, since white on black gives the same
                // value in red, green and blue.
                const int got = px[(static_cast<size_t>(y) * kTextWidth + x) * 4 + 1];
                // Three levels of slack cover rounding in the blend.
                if (std::abs(got - want) > 3) {
                    ++wrong;
                    if (getenv("VOK_DUMP")) printf("(%d,%d) got %d want %d\n", c, r, got, want);
                }
                if (got > 128) ++inked;
            }
        }
        EXPECT_EQ(wrong, 0) << "code point " << std::hex << d.codePoint;
        // A space has no bitmap and may stay blank. Any other glyph must show at least one pixel
        // above half coverage, so an empty frame cannot pass.
        if (!g.alpha.empty()) {
            EXPECT_GT(inked, 0) << "code point " << std::hex << d.codePoint;
        }
    }

    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    // Held as void* because that is how the driver hands it out; the tests cast it back to
    // CIrrTTFont to look at the page.
    void* font = nullptr;
};

TEST_F(TextDisplayTest, HelloNiHaoShowsFreeTypesCoverage) {
    auto drawn = Queue("Hello 你好", 4, 20);
    auto px = DrawFrame();
    for (const Drawn& d : drawn) ExpectGlyphAt(px, d);
}

TEST_F(TextDisplayTest, BatchesKeepTheirOwnColour) {
    auto* f = static_cast<CIrrTTFont*>(font);
    int cx = 0, cy = 0;
    ASSERT_TRUE(driver->Char2Texture(const_cast<char*>("\xA1\xF6"), 0, cx, cy));  // ■, a full cell of ink
    const int o = kSize - f->CurrentGlyph().top + 1;
    RECT unused;
    float x = 10, y = 10;
    driver->SetTextVertices(x, y, 0, cx, cy, kSize, 1, unused, 0xFF0000, 0, 0, false, false, false);
    x = 40;
    y = 10;
    // A new batch in green: the red quad is closed into a batch of its own.
    driver->SetTextVertices(x, y, 0, cx, cy, kSize, 1, unused, 0x00FF00, 0, 0, false, false, true);
    auto px = DrawFrame();
    // U+25A0 is the code point of the GBK bytes A1 F6 used above.
    const Glyph g = FreeTypeGlyph(0x25A0);
    // The middle of the ink is sampled, away from edges whose partial coverage would mix in the
    // background.
    const int cxIn = g.width / 2, cyIn = g.rows / 2;
    const uint8_t* red = &px[(static_cast<size_t>(10 + o + cyIn) * kTextWidth + 10 + cxIn) * 4];
    const uint8_t* green = &px[(static_cast<size_t>(10 + o + cyIn) * kTextWidth + 40 + cxIn) * 4];
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 40);
    EXPECT_LT(green[0], 40);
    EXPECT_GT(green[1], 200);
}

TEST_F(TextDisplayTest, ThePageTextureIsUpdatedInPlaceAndSurvivesEviction) {
    auto* f = static_cast<CIrrTTFont*>(font);
    // Taken before any text is queued, so the later comparisons cover both an update of the page
    // and a full flush.
    void* page = driver->GetFontTexture();
    ASSERT_NE(page, nullptr);
    auto first = Queue("AB", 4, 4);
    DrawFrame();
    EXPECT_EQ(driver->GetFontTexture(), page) << "a handle the scene holds stays valid";
    // Fill the page past its end: the next frame's text sits on a fresh page.
    int x = 0, y = 0;
    // Distinct ideographs are placed one after another until the page runs out of cells and is
    // flushed once. Nothing is queued for them, so they never appear in a frame.
    for (int i = 0; f->FlushCount() == 0; ++i) ASSERT_TRUE(f->PlaceCodePoint(0x4E00u + static_cast<uint32_t>(i), x, y));
    auto drawn = Queue("Hi 字", 4, 30);
    auto px = DrawFrame();
    EXPECT_EQ(driver->GetFontTexture(), page);
    for (const Drawn& d : drawn) ExpectGlyphAt(px, d);
}

// One text with more distinct characters than the page has cells: the page
// is flushed halfway, and the quads queued before still draw their glyphs.
TEST_F(TextDisplayTest, ATextLargerThanThePageDrawsEveryCharacter) {
    auto* f = static_cast<CIrrTTFont*>(font);
    // The rest of the test leans on this number: 260 characters overflow 225 cells but not twice
    // as many, which gives exactly one flush.
    ASSERT_EQ(f->GetCellsPerPage(), 225);
    std::vector<Drawn> visible;
    RECT unused;
    for (int i = 0; i < 260; ++i) {
        // Steps of three keep the code points distinct, so none can reuse a cell. The last one is
        // 0x4E00 + 259 * 3 = 0x5109.
        const uint32_t cp = 0x4E00u + static_cast<uint32_t>(i) * 3;
        int cx = 0, cy = 0;
        ASSERT_TRUE(f->PlaceCodePoint(cp, cx, cy));
        // The first and the last 12 land on screen, a line apart; the rest
        // above it.
        const bool shown = i < 12 || i >= 248;
        // Folds the two visible groups into slots 0..23, twelve to a row. Character 248 gets slot
        // 12 and lands at (0, 40); character 259 gets slot 23 and lands at (220, 40).
        const int slot = i < 12 ? i : i - 248 + 12;
        float x = shown ? static_cast<float>((slot % 12) * 20) : 0.0f;
        float y = shown ? static_cast<float>((slot / 12) * 40) : -100.0f;
        const int o = kSize - f->CurrentGlyph().top + 1;
        if (shown) visible.push_back({cp, static_cast<int>(x), static_cast<int>(y) + o});
        ASSERT_TRUE(driver->SetTextVertices(x, y, 0, cx, cy, kSize, 1.0f, unused, 0xFFFFFF, 0, 0, false, false, false));
    }
    EXPECT_EQ(f->FlushCount(), 1);
    // The flushed page is kept because quads queued earlier still refer to it. It may go only
    // after the frame that draws them, which is what the zero below checks.
    EXPECT_EQ(f->RetiredPages(), 1u);
    auto px = DrawFrame();
    EXPECT_EQ(f->RetiredPages(), 0u);
    // The first twelve glyphs come from the retired page and the last twelve from the fresh one,
    // so both are checked in one frame.
    for (const Drawn& d : visible) ExpectGlyphAt(px, d);
}

TEST_F(TextDisplayTest, TheClipRectangleCutsTheText) {
    // The quads start at x = 4, 24, 44 and 64, so a clip at 30 cuts through the second W and hides
    // the last two.
    auto drawn = Queue("WWWW", 4, 20);
    std::vector<uint8_t> px;
    ASSERT_TRUE(driver->BeginScene());
    RECT clip;
    clip.left = 0;
    clip.top = 0;
    clip.right = 30;  // through the second W
    clip.bottom = kTextHeight;
    ASSERT_TRUE(driver->DrawTextImage(clip, 0.0f));
    ASSERT_TRUE(vokplat::ReadBackBuffer(kTextWidth, kTextHeight, px));
    driver->EndScene();
    int inkRight = 0;
    // On the black background any green above 0 at or right of the clip edge is leaked text.
    for (int y = 0; y < kTextHeight; ++y)
        for (int x = 30; x < kTextWidth; ++x) inkRight += px[(static_cast<size_t>(y) * kTextWidth + x) * 4 + 1] > 0;
    EXPECT_EQ(inkRight, 0);
    // The first W covers x = 4..19, wholly inside the clip, and must come out unharmed.
    ExpectGlyphAt(px, drawn[0]);
}

// Quads draw only the inked part of their cells; the rest of a cell is
// transparent, so the frame must be the one whole cells give, bit for bit,
// over a background that is not black, with overlapping characters.
TEST_F(TextDisplayTest, InkedPartsDrawTheSamePixelsAsWholeCells) {
    auto* f = static_cast<CIrrTTFont*>(font);
    irr::video::IVideoDriver* video = driver->GetVideoDriver();
    const std::string text = "Wij gM.|_ \xC4\xE3\xBA\xC3 Qy";  // GBK: 你好
    struct Quad {
        int x, y, cellX, cellY;
    };
    std::vector<Quad> quads;
    // Four different corner colours make a gradient, so a pixel wrongly blended or wrongly left
    // out changes the frame nearly anywhere.
    auto background = [&] {
        video->draw2DRectangle(irr::core::recti(0, 0, kTextWidth, kTextHeight), irr::video::SColor(255, 200, 30, 90),
                               irr::video::SColor(255, 10, 220, 40), irr::video::SColor(255, 60, 60, 250),
                               irr::video::SColor(255, 250, 250, 10));
    };
    auto queue = [&](bool record) {
        RECT unused;
        int n = 0;
        for (size_t i = 0; i < text.size(); ++n) {
            int used = 0;
            uint16_t units[2];
            vokplat::GbkFirstCharToUtf16(text.c_str() + i, text.size() - i, units, &used);
            std::string one = text.substr(i, static_cast<size_t>(used));
            i += static_cast<size_t>(used);
            int cx = 0, cy = 0;
            EXPECT_TRUE(driver->Char2Texture(one.data(), 0, cx, cy));
            // Seven pixels apart: neighbours overlap.
            float x = 3.0f + 7.0f * static_cast<float>(n), y = 20.0f + static_cast<float>(n % 3);
            const int o = kSize - f->CurrentGlyph().top + 1;
            if (record) quads.push_back({static_cast<int>(x), static_cast<int>(y) + o, cx, cy});
            EXPECT_TRUE(
                driver->SetTextVertices(x, y, 0, cx, cy, kSize, 1.0f, unused, 0xE0C0A0, 0, 0, false, false, false));
        }
    };
    RECT clip;
    clip.right = kTextWidth;
    clip.bottom = kTextHeight;

    queue(true);
    std::vector<uint8_t> ours, whole;
    ASSERT_TRUE(driver->BeginScene());
    background();
    ASSERT_TRUE(driver->DrawTextImage(clip, 0.0f));
    ASSERT_TRUE(vokplat::ReadBackBuffer(kTextWidth, kTextHeight, ours));
    driver->EndScene();

    // The same characters as whole cells, straight from the page.
    ASSERT_TRUE(driver->BeginScene());
    background();
    irr::core::array<irr::core::position2di> positions;
    irr::core::array<irr::core::recti> sources;
    // Each source is the full 16 x 16 cell recorded while queuing, drawn at the corner where the
    // driver's quad is expected.
    for (const Quad& q : quads) {
        positions.push_back(irr::core::position2di(q.x, q.y));
        sources.push_back(irr::core::recti(q.cellX, q.cellY, q.cellX + kSize, q.cellY + kSize));
    }
    const irr::core::recti clipRect(0, 0, kTextWidth, kTextHeight + 2);
    // The same colour as the queued text with full alpha, in the same order, so overlapping
    // characters blend alike. The last argument turns on the texture's alpha channel.
    video->draw2DImageBatch(f->GetPageTexture(), positions, sources, &clipRect, irr::video::SColor(0xFFE0C0A0u), true);
    ASSERT_TRUE(vokplat::ReadBackBuffer(kTextWidth, kTextHeight, whole));
    driver->EndScene();
    // Left until both frames are drawn, since the second one still reads the cells that the queued
    // text was placed in.
    driver->EndDrawText();

    ASSERT_EQ(ours.size(), whole.size());
    size_t differing = 0;
    for (size_t i = 0; i < ours.size(); ++i) differing += ours[i] != whole[i];
    EXPECT_EQ(differing, 0u);
    // The text is there at all: the frames differ from the bare background.
    ASSERT_TRUE(driver->BeginScene());
    background();
    std::vector<uint8_t> bare;
    ASSERT_TRUE(vokplat::ReadBackBuffer(kTextWidth, kTextHeight, bare));
    driver->EndScene();
    // Without this, two frames that both lack the text would count as equal and pass.
    EXPECT_NE(bare, ours);
}

}  // namespace
