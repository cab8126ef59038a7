// The TrueType glyph cache through the driver on the 3-D library's null
// device (no display): page layout, placing, eviction, coverage against
// FreeType's own rendering, quad queues and the font life cycle.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/root/Engine.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/TrueTypeFont.h"
#include "platform/TextCodec.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// FreeType's rendering of one character at the cache's pixel size: the
// reference the page is checked against.
struct Reference {
    // Stays at zero with no alpha when the character cannot be loaded, which makes ExpectCellHolds
    // expect a fully transparent cell. The top field is the distance in pixels from the baseline
    // up to the first bitmap row.
    int width = 0, rows = 0, top = 0;
    std::vector<uint8_t> alpha;  // width x rows
};

// Opens its own library and face, so changing the pixel size in Render cannot disturb the face
// used by the cache under test. The font file setting is read once, at construction.
class FreeTypeReference {
public:
    FreeTypeReference() {
        FT_Init_FreeType(&m_library);
        FT_New_Face(m_library, GetTrueTypeFontFile(), 0, &m_face);
    }
    ~FreeTypeReference() {
        // The face goes before the library: FT_Done_FreeType also destroys the faces still open,
        // so the reverse order would release this one twice.
        if (m_face) FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    bool Ok() const { return m_face != nullptr; }
    Reference Render(uint32_t codePoint, int size) {
        Reference r;
        FT_Set_Pixel_Sizes(m_face, static_cast<FT_UInt>(size), static_cast<FT_UInt>(size));
        if (FT_Load_Char(m_face, codePoint, FT_LOAD_RENDER)) return r;
        const FT_Bitmap& b = m_face->glyph->bitmap;
        r.width = static_cast<int>(b.width);
        r.rows = static_cast<int>(b.rows);
        r.top = m_face->glyph->bitmap_top;
        // Rows are read by pitch, because FreeType may pad them, and stored packed by width. With
        // width 5 and pitch 8, row 1 starts at byte 8 of the buffer but at index 5 of alpha. The
        // scaling maps the highest grey to 255; with 256 greys it leaves the values as they are.
        for (int y = 0; y < r.rows; ++y)
            for (int x = 0; x < r.width; ++x)
                r.alpha.push_back(static_cast<uint8_t>(b.buffer[y * b.pitch + x] * 255 / (b.num_grays - 1)));
        return r;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

class GlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before the driver is made, so that a missing font is reported by its path and
        // not as a null font in each test. A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(std::ifstream(GetTrueTypeFontFile()).good()) << "font file missing: " << GetTrueTypeFontFile();
        driver = std::make_unique<CMultiMediaDriverIrr>(64, 64);
        ASSERT_TRUE(driver->InitializeNullDevice());
    }

    // Makes the new font the driver's current one when it succeeds and returns null when it is
    // refused. The driver's font manager keeps the font, so tests do not delete the result.
    CIrrTTFont* MakeFont(unsigned size, unsigned exponent = 0) {
        return static_cast<CIrrTTFont*>(driver->CreateFontA("SimHei", "fonts\\simhei.ttf", size, exponent, 0));
    }

    // Every pixel of the cell at (x, y) holds the reference glyph's alpha
    // (white colour), transparent outside the glyph.
    static void ExpectCellHolds(const CIrrTTFont* font, int x, int y, const Reference& ref, const char* what) {
        // Mismatches are counted and reported once, since a single bad 16-pixel cell could
        // otherwise print 256 failures.
        int wrong = 0;
        for (int r = 0; r < font->GetHeight(); ++r) {
            for (int c = 0; c < font->GetWidth(); ++c) {
                const uint32_t px = font->PagePixel(x + c, y + r);
                // The bitmap is expected flush with the cell's top left corner; the distance to
                // the baseline is not applied on the page but later, to the quad. A bitmap larger
                // than the cell is compared up to the cell's edge.
                const uint32_t alpha =
                    (r < ref.rows && c < ref.width) ? ref.alpha[static_cast<size_t>(r * ref.width + c)] : 0;
                // Coverage sits in the top byte and the colour must be white even where alpha is
                // 0. An alpha of 128 is expected as 0x80FFFFFF.
                if ((px >> 24) != alpha || (px & 0xFFFFFFu) != 0xFFFFFFu) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << what << ": pixels in the cell at " << x << "," << y << " differ from FreeType";
    }

    std::unique_ptr<CMultiMediaDriverIrr> driver;
};

TEST_F(GlyphCacheTest, PageSideAndCellsFollowSizeAndExponent) {
    struct Case {
        unsigned size, exponent;
        int side, perRow, perPage;
    };
    // The figures follow side = 32 << exponent, with the exponent held within 3 to 5, and perRow =
    // side / (size + 1) rounded down. Size 16 on a 256 page gives 256 / 17 = 15 per row and 15 *
    // 15 = 225 per page; size 255 needs all 256 pixels, so a single cell fits.
    const Case cases[] = {
        {16, 0, 256, 15, 225},                           // exponent clamped up to 3
        {16, 4, 512, 30, 900}, {12, 9, 1024, 78, 6084},  // clamped down to 5
        {32, 3, 256, 7, 49},   {255, 3, 256, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " exponent " << c.exponent);
        CIrrTTFont* font = MakeFont(c.size, c.exponent);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetPageSide(), c.side);
        EXPECT_EQ(font->GetCellsPerRow(), c.perRow);
        EXPECT_EQ(font->GetCellsPerPage(), c.perPage);
        // These driver queries take no font argument: they answer for the current font, which is
        // the one created just above.
        unsigned long w = 0, h = 0;
        EXPECT_TRUE(driver->GetTextureWH(w, h));
        EXPECT_EQ(w, static_cast<unsigned long>(c.side));
        EXPECT_TRUE(driver->GetFrontWH(w, h));
        EXPECT_EQ(w, c.size);
        EXPECT_EQ(h, c.size);
        EXPECT_NE(driver->GetFontTexture(), nullptr);
    }
}

TEST_F(GlyphCacheTest, FontsThatCannotHaveACellAreRefused) {
    CIrrTTFont* good = MakeFont(16);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(MakeFont(0), nullptr);
    EXPECT_EQ(MakeFont(256, 3), nullptr);  // a 257-pixel cell on a 256-pixel page
    EXPECT_EQ(driver->GetFont(), good) << "a failed creation keeps the current font";
    // The setting is process-wide and decides which file is opened: the path handed over by
    // MakeFont is the same as before, yet creation now fails.
    SetTrueTypeFontFile("/nonexistent/font.ttf");
    EXPECT_EQ(MakeFont(16), nullptr);
    // Null puts the default back. Without this, SetUp of the tests that run later in the same
    // process would look for the nonexistent file.
    SetTrueTypeFontFile(nullptr);
    EXPECT_STREQ(GetTrueTypeFontFile(), kDefaultTrueTypeFontFile);
    EXPECT_EQ(driver->GetFontManager()->FaceCount(), 1u) << "the faces of failed fonts are not kept";
}

TEST_F(GlyphCacheTest, CellsFillInRowOrderAndAPlacedCharacterKeepsItsCell) {
    CIrrTTFont* font = MakeFont(16);
    ASSERT_NE(font, nullptr);
    char text[2] = {0, 0};
    // Sixteen letters are one more than a row holds. 'P' at i = 15 wraps to x = 0, y = 16. Cells
    // advance by 16 pixels, although the count per row is worked out with 17.
    for (int i = 0; i < 16; ++i) {
        text[0] = static_cast<char>('A' + i);
        int x = -1, y = -1;
        ASSERT_TRUE(driver->Char2Texture(text, 0, x, y));
        EXPECT_EQ(x, (i % 15) * 16) << text;
        EXPECT_EQ(y, (i / 15) * 16) << text;
    }
    int x = -1, y = -1;
    ASSERT_TRUE(driver->Char2Texture(const_cast<char*>("B"), 0, x, y));
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 0);
    // Placing 'B' a second time was a lookup and took no new cell.
    EXPECT_EQ(font->UsedCells(), 16);
    EXPECT_EQ(font->CellCodePoint(1), static_cast<uint32_t>('B'));
}

TEST_F(GlyphCacheTest, TheFirstCharacterBeyondAFullPageFlushesItAndLandsInCellZero) {
    CIrrTTFont* font = MakeFont(16);
    ASSERT_NE(font, nullptr);
    const int cells = font->GetCellsPerPage();
    int x = 0, y = 0;
    // The page has 225 cells, so the last index is 224 and lands in column 224 % 15 = 14 of row
    // 224 / 15 = 14. Filling the last cell must not flush yet.
    for (int i = 0; i < cells; ++i) ASSERT_TRUE(font->PlaceCodePoint(0x4E00u + static_cast<uint32_t>(i), x, y));
    EXPECT_EQ(font->UsedCells(), cells);
    EXPECT_EQ(x, 14 * 16);
    EXPECT_EQ(y, 14 * 16);
    EXPECT_EQ(font->FlushCount(), 0);

    ASSERT_TRUE(font->PlaceCodePoint(0x4E00u + static_cast<uint32_t>(cells), x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(font->FlushCount(), 1);
    EXPECT_EQ(font->UsedCells(), 1);
    EXPECT_EQ(font->CellCodePoint(0), 0x4E00u + static_cast<uint32_t>(cells));
    // Code point 0 marks a free cell, so a flush has to reset the whole table and not just the
    // cell being reused.
    for (int cell = 1; cell < cells; ++cell) ASSERT_EQ(font->CellCodePoint(cell), 0u);
    // The page was cleared: cell 1 is transparent until something lands.
    EXPECT_EQ(font->PagePixel(16 + 8, 8) >> 24, 0u);

    // A character of the old page comes back in the next free cell, drawn
    // from the glyph image it kept.
    FreeTypeReference ref;
    ASSERT_TRUE(ref.Ok());
    // This character was in cell 1 before the flush and gets cell 1 again because cell 0 is now
    // taken, not because its old place was remembered.
    ASSERT_TRUE(font->PlaceCodePoint(0x4E01u, x, y));
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 0);
    ExpectCellHolds(font, x, y, ref.Render(0x4E01u, 16), "re-placed glyph");
}

TEST_F(GlyphCacheTest, HelloNiHaoMatchesFreeTypesCoverage) {
    CIrrTTFont* font = MakeFont(16);
    ASSERT_NE(font, nullptr);
    FreeTypeReference ref;
    ASSERT_TRUE(ref.Ok());
    // GBK text, one character at a time as the scene hands it in.
    const std::string text = "Hello 你好";
    struct Placed {
        uint32_t codePoint;
        int x, y;
    };
    std::vector<Placed> placed;
    // Advances by the bytes the decoder consumed, so one-byte letters and two-byte Chinese
    // characters can be mixed. The assertion that used is positive also keeps the loop from
    // standing still.
    for (size_t i = 0; i < text.size();) {
        uint16_t units[2];
        int used = 0;
        int n = vokplat::GbkFirstCharToUtf16(text.c_str() + i, text.size() - i, units, &used);
        ASSERT_GT(n, 0);
        ASSERT_GT(used, 0);
        // Char2Texture takes a terminated, writable string, hence a separate copy of just this
        // character's bytes.
        std::string one = text.substr(i, static_cast<size_t>(used));
        int x = -1, y = -1;
        ASSERT_TRUE(driver->Char2Texture(one.data(), 0, x, y));
        const uint32_t cp = DecodeFirstCodePoint(units, static_cast<size_t>(n));
        // Repeated letters keep their first cell.
        if (cp != ' ') {
            // The current glyph describes the character placed last, so it is compared before the
            // next placement. For the second 'l' this also checks that finding an existing cell
            // selects its glyph again.
            const Reference r = ref.Render(cp, 16);
            EXPECT_EQ(font->CurrentGlyph().top, r.top);
            EXPECT_EQ(font->CurrentGlyph().width, r.width);
        }
        placed.push_back({cp, x, y});
        i += static_cast<size_t>(used);
    }
    EXPECT_EQ(placed[7].codePoint, 0x597Du);
    EXPECT_EQ(placed[6].codePoint, 0x4F60u);
    EXPECT_EQ(placed[2].x, placed[3].x) << "the two l share a cell";
    // Eight characters take seven cells: the repeated 'l' shares one, and the space occupies a
    // cell although it draws nothing.
    EXPECT_EQ(font->UsedCells(), 7);  // H e l o space 你 好
    // After everything was placed, every cell still holds its own glyph.
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.codePoint);
        // Checking in a second pass catches a later placement that overwrites an earlier cell,
        // which a check right after each placement would miss.
        ExpectCellHolds(font, p.x, p.y, ref.Render(p.codePoint, 16), "glyph");
    }
}

// Glyph bitmaps wider or taller than a cell must not spill into the cells
// beside and below them.
TEST_F(GlyphCacheTest, WideGlyphsLeaveTheirNeighboursIntact) {
    FreeTypeReference ref;
    ASSERT_TRUE(ref.Ok());
    // Each size starts with a new font and an empty page. At 24 pixels a row holds 256 / 25 = 10
    // cells, so the last two of the twelve characters go into a second row, below 'W' and 'M'; the
    // smaller sizes stay within one row.
    for (unsigned size : {11u, 16u, 24u}) {
        SCOPED_TRACE(size);
        CIrrTTFont* font = MakeFont(size);
        ASSERT_NE(font, nullptr);
        const uint32_t wide[] = {'W', 'M', '@', 0x9F8D /* 龍 */, 0x4F60, 0x5B57, 0x7E41, 0x9EBC, '%', 'Q', 'g', 'j'};
        std::vector<std::pair<int, int>> cells;
        for (uint32_t cp : wide) {
            int x = 0, y = 0;
            ASSERT_TRUE(font->PlaceCodePoint(cp, x, y));
            cells.emplace_back(x, y);
        }
        for (size_t i = 0; i < std::size(wide); ++i) {
            Reference r = ref.Render(wide[i], static_cast<int>(size));
            ExpectCellHolds(font, cells[i].first, cells[i].second, r, "after all placements");
        }
    }
}

TEST_F(GlyphCacheTest, EndDrawTextDropsGlyphImagesAndAFlushRasterisesThemAgain) {
    CIrrTTFont* font = MakeFont(16);
    ASSERT_NE(font, nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(font->PlaceCodePoint('A', x, y));
    const unsigned index = font->GlyphIndexOf('A');
    ASSERT_NE(font->GlyphRecord(index), nullptr);
    EXPECT_TRUE(font->GlyphRecord(index)->rasterised);
    EXPECT_TRUE(font->GlyphsRasterised());

    // Ending the text frees the glyph images but leaves the page and its cell table alone, which
    // the next placement of 'A' relies on.
    driver->EndDrawText();
    EXPECT_FALSE(font->GlyphRecord(index)->rasterised);
    EXPECT_FALSE(font->GlyphRecord(index)->hasImage);
    EXPECT_FALSE(font->GlyphsRasterised());
    // Still on the page: found without rasterising.
    ASSERT_TRUE(font->PlaceCodePoint('A', x, y));
    EXPECT_FALSE(font->GlyphsRasterised());

    // Fill the page so that 'A' is flushed, then place it again.
    for (int i = 0; font->FlushCount() == 0; ++i)
        ASSERT_TRUE(font->PlaceCodePoint(0x4E00u + static_cast<uint32_t>(i), x, y));
    // 'A' held cell 0, so 224 further characters filled the page and the next one flushed it. 'A'
    // now has neither a cell nor a kept image and must be rendered from the font again.
    ASSERT_TRUE(font->PlaceCodePoint('A', x, y));
    EXPECT_TRUE(font->GlyphRecord(index)->rasterised);
    FreeTypeReference ref;
    ExpectCellHolds(font, x, y, ref.Render('A', 16), "rasterised again");
}

TEST_F(GlyphCacheTest, CharactersWithoutAGlyphLeaveThePositionAlone) {
    CIrrTTFont* font = MakeFont(16);
    ASSERT_NE(font, nullptr);
    // Negative values that no cell can have, so any write to the output arguments would show.
    int x = -7, y = -9;
    // A character without a glyph counts as success, not as an error; callers cannot tell from the
    // result that nothing was placed.
    EXPECT_TRUE(font->PlaceCodePoint(0x10FFFD, x, y));
    EXPECT_TRUE(driver->Char2Texture(const_cast<char*>(""), 0, x, y));
    // A lead byte with nothing after it decodes to nothing.
    EXPECT_TRUE(driver->Char2Texture(const_cast<char*>("\xC4"), 0, x, y));
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -9);
    EXPECT_EQ(font->UsedCells(), 0);
}

TEST(TextDecoding, FirstCodePointOfUtf16Units) {
    struct Case {
        std::vector<uint16_t> units;
        uint32_t expected;
    };
    // A pair combines as ((first & 0x3FF) << 10 | (second & 0x3FF)) + 0x10000: 0xD83D and 0xDE00
    // give 0xF400 | 0x200 = 0xF600, plus 0x10000 = 0x1F600. The empty case may pass a null
    // pointer, so the count has to be tested before the first unit is read.
    const Case cases[] = {
        {{0x41, 0x42}, 0x41},
        {{0x4F60}, 0x4F60},
        {{0xD83D, 0xDE00}, 0x1F600},
        {{0xD83D}, 0},                                                 // a lone surrogate as the last unit
        {{0xDE00, 0x41}, ((0xDE00u & 0x3FF) << 10 | 0x41) + 0x10000},  // any surrogate unit combines
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFirstCodePoint(c.units.data(), c.units.size()), c.expected) << std::hex << c.expected;
}

TEST(TextDecoding, GbkBytesToUtf16) {
    uint16_t u[2];
    int used = 0;
    // The result counts UTF-16 units while used counts bytes. Four bytes are offered, but just the
    // first character is decoded.
    EXPECT_EQ(vokplat::GbkFirstCharToUtf16("\xC4\xE3\xBA\xC3", 4, u, &used), 1);  // 你好
    EXPECT_EQ(u[0], 0x4F60);
    EXPECT_EQ(used, 2);
    // The limit may exceed the string; the terminator ends the reading first.
    EXPECT_EQ(vokplat::GbkFirstCharToUtf16("a", 4, u, &used), 1);
    EXPECT_EQ(u[0], 'a');
    // GB18030's four-byte form reaches past the basic plane.
    EXPECT_EQ(vokplat::GbkFirstCharToUtf16("\x94\x39\xFC\x36", 4, u, &used), 2);
    EXPECT_EQ(DecodeFirstCodePoint(u, 2), 0x1F600u);
    EXPECT_EQ(used, 4);
    // Cut short by the byte limit or the terminator, or not a character.
    EXPECT_EQ(vokplat::GbkFirstCharToUtf16("\xC4\xE3", 1, u, &used), 0);
    EXPECT_EQ(vokplat::GbkFirstCharToUtf16("\x94\x39\x00", 4, u, &used), 0);
    EXPECT_EQ(vokplat::GbkFirstCharToUtf16("\xFF\xFF", 2, u, &used), 0);
    // An invalid byte yields no units but still reports one byte consumed, so a caller can step
    // over it.
    EXPECT_EQ(used, 1);
    EXPECT_EQ(vokplat::GbkFirstCharToUtf16(nullptr, 4, u, &used), 0);
}

TEST_F(GlyphCacheTest, QueuedQuadsFollowThePenAndBatchRules) {
    CIrrTTFont* font = MakeFont(16);
    ASSERT_NE(font, nullptr);
    int cx = 0, cy = 0;
    ASSERT_TRUE(driver->Char2Texture(const_cast<char*>("i"), 0, cx, cy));
    // Copied, because the expected values below are computed from it after further driver calls.
    const VOKFONTGlyph g = font->CurrentGlyph();
    RECT rect;
    float x = 10.0f, y = 100.0f;
    ASSERT_TRUE(driver->SetTextVertices(x, y, 0, cx, cy, 8, 1.0f, rect, 0x00123456, 0x00ABCDEF, 0x00000001, false,
                                        false, false));
    // The glyph's offset below the cell top: with a top of 12 it is 16 - 12 + 1 = 5, and y goes
    // from 100 to 95.
    const float o = static_cast<float>(16 - g.top + 1);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 100.0f - o) << "the caller's y moves by the glyph offset";
    // The colours are passed with a zero top byte and stored fully opaque.
    EXPECT_EQ(font->TextColour(), 0xFF123456u);
    EXPECT_EQ(font->BorderColour(), 0xFFABCDEFu);
    EXPECT_EQ(font->ShadowColour(), 0xFF000001u);
    // A half-width character moves the pen by its own bitmap width + 2.
    EXPECT_FLOAT_EQ(font->GetPen(), static_cast<float>(g.width - 8 + 2));
    // The same line continues at the pen; a full-width cell does not move it.
    x = 10.0f;
    // Both coordinates are set again because the first call changed them. Passing the same y as
    // before is what makes this quad part of the same line.
    y = 100.0f;
    ASSERT_TRUE(driver->SetTextVertices(x, y, 0, cx, cy, 16, 1.0f, rect, 0, 0, 0, false, false, false));
    EXPECT_FLOAT_EQ(x, 10.0f + static_cast<float>(g.width - 6));
    EXPECT_FLOAT_EQ(font->GetPen(), static_cast<float>(g.width - 6));
    EXPECT_EQ(font->QueuedQuads(), 2u);
    // A new line restarts the pen.
    float x2 = 0.0f, y2 = 200.0f;
    ASSERT_TRUE(driver->SetTextVertices(x2, y2, 0, cx, cy, 16, 1.0f, rect, 0, 0, 0, false, false, false));
    EXPECT_FLOAT_EQ(x2, 0.0f);
    // A new batch closes the pending quads into a batch.
    ASSERT_TRUE(driver->SetTextVertices(x2, y2, 0, cx, cy, 16, 1.0f, rect, 0xFF0000, 0, 0, false, false, true));
    // The three earlier quads form the closed batch; the fourth, in the new colour, is still
    // pending. The queue length counts both kinds.
    EXPECT_EQ(font->BatchCount(), 1u);
    EXPECT_EQ(font->QueuedQuads(), 4u);
    RECT clip;
    clip.right = 64;
    clip.bottom = 64;
    // Drawing must also take the quads not yet closed into a batch, then leave queue, batches and
    // pen empty for the next text.
    EXPECT_TRUE(driver->DrawTextImage(clip, 0.5f));
    EXPECT_EQ(font->QueuedQuads(), 0u);
    EXPECT_EQ(font->BatchCount(), 0u);
    EXPECT_FLOAT_EQ(font->GetPen(), 0.0f);
}

TEST_F(GlyphCacheTest, TextSizeIsTheCellOrHalfOfIt) {
    ASSERT_NE(MakeFont(16), nullptr);
    SIZE size;
    // The size follows from the count alone: 1 gives half a cell, 2 a whole one. The eight letters
    // passed here do not matter, and the null text below is accepted for the same reason.
    EXPECT_TRUE(driver->GetTextSize("anything", 1, &size));
    EXPECT_EQ(size.cx, 8);
    EXPECT_EQ(size.cy, 16);
    EXPECT_TRUE(driver->GetTextSize(nullptr, 2, &size));
    EXPECT_EQ(size.cx, 16);
    float scale = 0;
    EXPECT_TRUE(driver->GetTextScale(scale));
    EXPECT_FLOAT_EQ(scale, 1.0f);
}

TEST_F(GlyphCacheTest, OnlyOwnedFontsCanBeSelectedAndDeletingTheCurrentOneClearsIt) {
    CIrrTTFont* a = MakeFont(16);
    CIrrTTFont* b = MakeFont(20);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(driver->GetFont(), b);
    EXPECT_EQ(driver->GetFontManager()->FaceCount(), 1u) << "one face for one file";
    int stranger = 0;
    // The handle is the address of an int, so ownership has to be decided from the pointer value
    // without reading through it. An unknown handle is no error: the call succeeds and leaves no
    // font selected.
    EXPECT_TRUE(driver->SetFont(&stranger));
    EXPECT_EQ(driver->GetFont(), nullptr);
    int x = 0, y = 0;
    SIZE size;
    EXPECT_FALSE(driver->Char2Texture(const_cast<char*>("A"), 0, x, y));
    EXPECT_FALSE(driver->GetTextSize("A", 1, &size));
    EXPECT_EQ(driver->GetFontTexture(), nullptr);

    driver->SetIrrFont(a);
    EXPECT_EQ(driver->GetFont(), a);
    // DeleteD9Font takes the address of the handle and sets it to null when it deletes the font,
    // so a separate variable is passed and a keeps its value for the ownership check.
    void* handle = a;
    driver->DeleteD9Font(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(driver->GetFont(), nullptr) << "the deleted font must not stay current";
    EXPECT_FALSE(driver->GetFontManager()->Owns(a));

    // A font of the file overload is the manager's only: not deleted here.
    void* own = driver->CreateFontA(const_cast<char*>(GetTrueTypeFontFile()), 12, 0, 0);
    ASSERT_NE(own, nullptr);
    void* copy = own;
    driver->DeleteD9Font(&copy);
    // An unchanged handle is the sign that the font was left alone.
    EXPECT_EQ(copy, own);
    EXPECT_TRUE(driver->GetFontManager()->Owns(static_cast<CIrrTTFont*>(own)));
}

TEST_F(GlyphCacheTest, NothingWorksWithoutADevice) {
    // Constructed but never given a device, unlike the fixture's driver.
    CMultiMediaDriverIrr bare(64, 64);
    EXPECT_EQ(bare.CreateFontA("a", "b", 16, 0, 0), nullptr);
    int x = 0, y = 0;
    EXPECT_FALSE(bare.Char2Texture(const_cast<char*>("A"), 0, x, y));
    // With a device even an unknown handle gives true, so false here means the device is missing.
    EXPECT_FALSE(bare.SetFont(nullptr));
    RECT r;
    EXPECT_FALSE(bare.DrawTextImage(r, 0));
    // Returns nothing to check; the call must simply get by without a font manager.
    bare.EndDrawText();
    // Releasing the driver releases its fonts before the device.
    ASSERT_NE(MakeFont(16), nullptr);
    // Release empties the driver but does not destroy it: the object is queried below, and the
    // fixture's unique_ptr still runs its destructor on the released state.
    driver->Release();
    EXPECT_EQ(driver->GetFontManager(), nullptr);
    EXPECT_EQ(driver->GetFont(), nullptr);
}

TEST(FontFileSetting, TheEngineIniNamesTheFontFile) {
    voktest::TempDir dir;
    dir.write("engine.ini", "[Video]\nFontFile = /fonts/other.ttf\n");
    CEngine engine;
    ASSERT_TRUE(engine.SetIniFile(dir.file("engine.ini").c_str()));
    engine.LoadConfig();
    EXPECT_STREQ(GetTrueTypeFontFile(), "/fonts/other.ttf");
    // The same path is read again by the second LoadConfig. A missing FontFile key must restore
    // the default instead of keeping the earlier value, which also leaves the process-wide setting
    // clean for other tests.
    dir.write("engine.ini", "[Video]\nbpp = 16\n");
    engine.LoadConfig();
    EXPECT_STREQ(GetTrueTypeFontFile(), kDefaultTrueTypeFontFile);
}

}  // namespace
