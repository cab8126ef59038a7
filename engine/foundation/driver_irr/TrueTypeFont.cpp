/*
 * Draws text from TrueType files by caching FreeType glyphs in the cells of one square page
 * texture per font. A character is first placed with Char2Texture or PlaceCodePoint, which returns
 * its cell corner; SetTextVertices then queues a quad for that corner, and DrawTextImage uploads
 * the page if it changed and draws the queued batches. When the page fills up it is wiped, and
 * quads still waiting keep a snapshot of the old one. The order matters because SetTextVertices
 * uses the metrics left by the last placement. The manager owns the fonts, the FreeType library
 * and the reference-counted faces that fonts of one file share.
 */
#include "engine/foundation/driver_irr/TrueTypeFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <irrlicht.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"
#include "platform/TextCodec.h"

using namespace irr;

namespace VokD3D {

namespace {

// Has the same colour as the glyph pixels and differs only in alpha, so filtering at a glyph's
// edge blends coverage without pulling in a dark fringe.
constexpr uint32_t kTransparentWhite = 0x00FFFFFFu;

// A function-local static is built on first use, so the setting also works when it is asked for
// during the start-up of other static objects.
std::string& FontFileSetting() {
    static std::string path = kDefaultTrueTypeFontFile;
    return path;
}

// The 3-D library's texture flags are global to its video driver: the page
// is made 32-bit and without mip-maps, and the caller's flags come back.
class TextureFlagScope {
public:
    explicit TextureFlagScope(video::IVideoDriver* video) : m_video(video) {
        m_mip = video->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS);
        m_32 = video->getTextureCreationFlag(video::ETCF_ALWAYS_32_BIT);
        m_16 = video->getTextureCreationFlag(video::ETCF_ALWAYS_16_BIT);
        video->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
        video->setTextureCreationFlag(video::ETCF_ALWAYS_16_BIT, false);
        video->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, true);
    }
    ~TextureFlagScope() {
        m_video->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, m_32);
        m_video->setTextureCreationFlag(video::ETCF_ALWAYS_16_BIT, m_16);
        m_video->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, m_mip);
    }

private:
    video::IVideoDriver* m_video;
    bool m_mip, m_32, m_16;
};

// Makes a texture of ARGB pixels under a name; null when the library
// refuses.
video::ITexture* MakeTexture(video::IVideoDriver* video, const std::string& name, uint32_t* pixels, int width,
                             int height) {
    // The image borrows the caller's pixels: no copy is made and the memory is not freed with it.
    // The pixels must therefore stay alive until the image is dropped below.
    video::IImage* image = video->createImageFromData(
        video::ECF_A8R8G8B8, core::dimension2du(static_cast<u32>(width), static_cast<u32>(height)), pixels,
        /*ownForeignMemory=*/true, /*deleteMemory=*/false);
    if (!image) return nullptr;
    video::ITexture* texture = nullptr;
    {
        // The inner block puts the driver's flags back as soon as the texture exists, even when
        // addTexture returns null.
        TextureFlagScope flags(video);
        texture = video->addTexture(io::path(name.c_str()), image);
    }
    image->drop();
    return texture;
}

// Copies everything except the coverage pixels. PlaceCodePoint runs this for each character, and
// m_current needs only the numbers.
void CopyMetrics(const VOKFONTGlyph& from, VOKFONTGlyph& to) {
    std::memcpy(to.reserved, from.reserved, sizeof to.reserved);
    to.left = from.left;
    to.top = from.top;
    to.width = from.width;
    to.rows = from.rows;
    to.advanceX = from.advanceX;
    to.advanceY = from.advanceY;
    to.rasterised = from.rasterised;
    to.hasImage = from.hasImage;
}

// Shared by the fonts here, so texture names stay distinct even between two fonts of the same file
// and size.
int g_pageSerial = 0;

}  // namespace

// The pointer leads into the stored string, so it is good only until the next SetTrueTypeFontFile.
const char* GetTrueTypeFontFile() { return FontFileSetting().c_str(); }

// A null or empty path brings the default file back.
void SetTrueTypeFontFile(const char* path) { FontFileSetting() = path && *path ? path : kDefaultTrueTypeFontFile; }

// Joins a surrogate pair into one code point: D83D DE00 gives (0x3D << 10 | 0x200) + 0x10000 =
// 0x1F600. Returns 0 for empty input or a surrogate with nothing after it, and PlaceCodePoint
// treats 0 as having no glyph.
uint32_t DecodeFirstCodePoint(const uint16_t* units, size_t count) {
    if (!units || count == 0) return 0;
    uint32_t first = units[0];
    if ((first & 0xF800u) == 0xD800u) {
        if (count < 2) return 0;
        return (((first & 0x3FFu) << 10) | (units[1] & 0x3FFu)) + 0x10000u;
    }
    return first;
}

struct SGUITTFace {
    FT_Face face = nullptr;
    // The count starts at 1 for whoever creates the face, so the first font must not call Grab.
    int references = 1;
    void Grab() { ++references; }
    // True when this was the last reference and the face is gone.
    bool Drop() {
        // Deletes the object itself on the last reference. After a true result the pointer is
        // dead, and its entry in the manager's map must go too.
        if (--references > 0) return false;
        if (face) FT_Done_Face(face);
        delete this;
        return true;
    }
};

// ---- CIrrTTFont ---------------------------------------------------------------

CIrrTTFont::CIrrTTFont(video::IVideoDriver* video, gui::IGUIEnvironment* gui) : m_video(video), m_gui(gui) {}

// Removes the font's textures but leaves the face alone, as that reference is held by the manager.
// The video driver must still exist at this point.
CIrrTTFont::~CIrrTTFont() {
    if (m_video) {
        for (video::ITexture* page : m_retiredPages) m_video->removeTexture(page);
        if (m_pageTexture) m_video->removeTexture(m_pageTexture);
        if (m_whiteTexture) m_video->removeTexture(m_whiteTexture);
    }
}

// Prepares the font for one size: page, cell tables and textures. When it returns false the object
// is only fit for deletion; the destructor removes textures made so far, and the caller keeps
// responsibility for the face reference.
bool CIrrTTFont::Attach(SGUITTFace* face, const std::string& path, unsigned size, unsigned exponent, unsigned style) {
    m_path = path;
    m_width = m_height = static_cast<int>(std::min(size, 0x7FFFu));
    m_exponent = static_cast<int>(std::clamp(exponent, 3u, 5u));
    m_style = static_cast<int>(style);
    if (!m_video || !face || !face->face) return false;
    // The clamped exponent of 3, 4 or 5 gives a page side of 256, 512 or 1024 pixels.
    m_pageSide = 32 << m_exponent;
    // A cell must fit on the page, else there is no cell to place a glyph in.
    if (m_width < 1 || m_width + 1 > m_pageSide) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "font size %u does not fit a %d-pixel glyph page",
                        size, m_pageSide);
        return false;
    }
    // FreeType returns 0 for success, so a nonzero result, such as a bitmap font without this
    // size, refuses the font.
    if (FT_Set_Pixel_Sizes(face->face, static_cast<FT_UInt>(m_width), static_cast<FT_UInt>(m_height))) return false;
    m_face = face;
    m_glyphCount = static_cast<int>(face->face->num_glyphs);
    m_glyphs.clear();
    // One pixel per cell is added when counting, so the row and column counts stay inside the
    // page. Size 16 on a 256 page gives 256 / 17 = 15 per row and 15 * 15 = 225 cells.
    m_cellsPerRow = m_pageSide / (m_width + 1);
    m_cellsPerPage = m_cellsPerRow * (m_pageSide / (m_height + 1));
    m_cells.assign(static_cast<size_t>(m_cellsPerPage), 0);
    m_cellInk.assign(static_cast<size_t>(m_cellsPerPage), CellInk{});
    m_cellOf.clear();
    m_cellOf.reserve(static_cast<size_t>(m_cellsPerPage) * 2);
    ForgetAsciiCells();
    m_usedCells = 0;

    ++g_pageSerial;
    uint32_t white[16];
    std::fill(std::begin(white), std::end(white), 0xFFFFFFFFu);
    m_whiteTexture = MakeTexture(m_video, "textui#" + std::to_string(g_pageSerial), white, 4, 4);
    // Also gives m_page its size, so it has to run before the page texture is made from that
    // memory.
    ClearPage();
    // The page texture carries the font file's name; the serial keeps two
    // fonts of one file apart in the library's texture cache.
    m_pageTexture =
        MakeTexture(m_video, m_path + "#" + std::to_string(g_pageSerial), m_page.data(), m_pageSide, m_pageSide);
    if (!m_pageTexture || !m_whiteTexture) return false;
    m_attached = true;
    return true;
}

// Code points below 128 have a direct table beside m_cellOf. Both must be emptied together with
// the page, or a character would be answered with a cell that now holds something else.
void CIrrTTFont::ForgetAsciiCells() {
    for (CellEntry& e : m_asciiCell) e = CellEntry{-1, nullptr};
    // Forgets the last answer as well, so SetTextVertices cannot match it to a cell of the wiped
    // page.
    m_answeredX = m_answeredY = m_answeredCell = -1;
}

void CIrrTTFont::ClearPage() {
    m_page.assign(static_cast<size_t>(m_pageSide) * static_cast<size_t>(m_pageSide), kTransparentWhite);
}

uint32_t CIrrTTFont::CellCodePoint(int cell) const {
    return cell >= 0 && cell < m_cellsPerPage ? m_cells[static_cast<size_t>(cell)] : 0;
}

const VOKFONTGlyph* CIrrTTFont::GlyphRecord(unsigned glyphIndex) const {
    auto it = m_glyphs.find(glyphIndex);
    return it == m_glyphs.end() ? nullptr : &it->second;
}

// Creates an empty record on first use. Index 0 is FreeType's answer for a character the font
// lacks, so it is refused here together with indices past the last glyph.
VOKFONTGlyph* CIrrTTFont::Record(unsigned glyphIndex) {
    if (glyphIndex < 1 || static_cast<int>(glyphIndex) > m_glyphCount - 1) return nullptr;
    return &m_glyphs[glyphIndex];
}

unsigned CIrrTTFont::GlyphIndexOf(uint32_t codePoint) const {
    if (!m_face || !m_face->face || codePoint == 0) return 0;
    return FT_Get_Char_Index(m_face->face, codePoint);
}

// Reads the copy in memory, which may be ahead of the texture until DrawTextImage uploads it.
// Outside the page the answer is 0.
uint32_t CIrrTTFont::PagePixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_pageSide || y >= m_pageSide) return 0;
    return m_page[static_cast<size_t>(y) * static_cast<size_t>(m_pageSide) + static_cast<size_t>(x)];
}

// A rectangle takes four numbers, hence the division. Both the pending quads and those already in
// batches count.
size_t CIrrTTFont::QueuedQuads() const {
    size_t n = m_pendingRects.size() / 4;
    for (const Batch& b : m_batches) n += b.rects.size() / 4;
    return n;
}

// Places the first character of a GBK string and answers the corner of its cell. True does not
// prove that a glyph was found: for a character without one, x and y stay as they were.
bool CIrrTTFont::Char2Texture(const char* text, int& x, int& y) {
    if (!m_attached) return false;
    // An ASCII byte is its own code point in GBK: no decoder needed.
    if (text && static_cast<unsigned char>(text[0]) < 0x80)
        return PlaceCodePoint(static_cast<unsigned char>(text[0]), x, y);
    uint16_t units[2] = {0, 0};
    int count = vokplat::GbkFirstCharToUtf16(text, 4, units, nullptr);
    return PlaceCodePoint(DecodeFirstCodePoint(units, static_cast<size_t>(count)), x, y);
}

// Answers the cell of a code point, filling a new one if needed, and leaves the glyph's metrics in
// m_current for SetTextVertices. Cells are handed out in order and are not reused one by one; a
// full page is wiped as a whole.
bool CIrrTTFont::PlaceCodePoint(uint32_t codePoint, int& x, int& y) {
    if (!m_attached) return false;
    // A code point already on the page answers its cell.
    const CellEntry* known = nullptr;
    if (codePoint != 0 && codePoint < 128) {
        if (m_asciiCell[codePoint].cell >= 0) known = &m_asciiCell[codePoint];
    } else if (codePoint != 0) {
        auto it = m_cellOf.find(codePoint);
        if (it != m_cellOf.end()) known = &it->second;
    }
    if (known) {
        x = known->x;
        y = known->y;
        // Remembering the corner lets SetTextVertices find the cell without computing it again.
        m_answeredX = x;
        m_answeredY = y;
        m_answeredCell = known->cell;
        if (known->glyph) CopyMetrics(*known->glyph, m_current);
        return true;
    }
    unsigned glyphIndex = GlyphIndexOf(codePoint);
    VOKFONTGlyph* record = Record(glyphIndex);
    if (!record) return true;  // no glyph: the caller's x and y stay
    if (!record->rasterised) {
        m_glyphsRasterised = true;
        Rasterise(glyphIndex, *record);
    }
    CopyMetrics(*record, m_current);
    if (m_usedCells >= m_cellsPerPage) {
        // The snapshot must come before the flush, which erases the pixels that the queued quads
        // still refer to.
        RetirePageForQueuedQuads();
        FlushPage();
    }
    int cell = m_usedCells++;
    // With size 16 and 15 cells per row, cell 17 lies in column 2 of row 1, so its corner is x =
    // 32, y = 16.
    x = (cell % m_cellsPerRow) * m_width;
    y = (cell / m_cellsPerRow) * m_height;
    m_cells[static_cast<size_t>(cell)] = codePoint;
    // The entry keeps a pointer to the glyph record, so records must stay at their address for as
    // long as the cell tables mention them.
    const CellEntry entry{cell, record, x, y};
    m_cellOf[codePoint] = entry;
    if (codePoint < 128) m_asciiCell[codePoint] = entry;
    m_answeredX = x;
    m_answeredY = y;
    m_answeredCell = cell;
    if (record->hasImage) {
        CopyToPage(*record, x, y);
        // Records how much of the cell is really inked, with the same limits CopyToPage uses, so
        // that the quad covers just the pixels that were written.
        m_cellInk[static_cast<size_t>(cell)] =
            CellInk{static_cast<uint16_t>(std::clamp(std::min({record->width, m_width, m_pageSide - x}), 0, 0xFFFF)),
                    static_cast<uint16_t>(std::clamp(std::min({record->rows, m_height, m_pageSide - y}), 0, 0xFFFF))};
    }
    // Only marks the page. The upload waits for DrawTextImage, so placing many new characters
    // costs one texture write.
    m_pageChanged = true;
    return true;
}

// Fills a record with metrics and 8-bit coverage. If FreeType cannot load the glyph the record
// stays unrasterised, and the character takes an empty cell until the page is flushed and it is
// placed again.
void CIrrTTFont::Rasterise(unsigned glyphIndex, VOKFONTGlyph& record) {
    FT_Face face = m_face->face;
    // Fonts of different sizes can share one face, and the pixel size is stored in the face. It
    // has to be set again here, or the glyph might come out in another font's size.
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(m_width), static_cast<FT_UInt>(m_width));
    FT_Int32 flags = FT_LOAD_RENDER;
    if (!m_hinting) flags |= FT_LOAD_NO_HINTING;
    if (!m_autoHinting) flags |= FT_LOAD_NO_AUTOHINT;
    // Monochrome rendering switches hinting off, whatever m_hinting says.
    if (m_monochrome) flags |= FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING;
    if (FT_Load_Glyph(face, glyphIndex, flags)) return;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // FreeType gives the advance in 1/64 pixel, so 640 stands for 10 pixels, while left, top,
    // width and rows are whole pixels.
    record.advanceX = static_cast<int>(slot->advance.x);
    record.advanceY = static_cast<int>(slot->advance.y);
    record.left = slot->bitmap_left;
    record.top = slot->bitmap_top;
    record.width = static_cast<int>(bitmap.width);
    record.rows = static_cast<int>(bitmap.rows);

    // Coverage straight from FreeType's rows (the pitch may be negative for
    // bitmaps stored bottom-up). Full coverage is the top grey level, so it
    // maps to opaque.
    const size_t w = bitmap.width, h = bitmap.rows;
    record.coverage.assign(w * h, 0);
    // With 256 grey levels the top value is 255 and coverage passes through unchanged. The
    // fallback of 1 keeps the division below away from zero.
    const int greyTop = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 1;
    for (size_t r = 0; r < h && bitmap.buffer; ++r) {
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        uint8_t* out = &record.coverage[r * w];
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Eight pixels share a byte, leftmost in the highest bit: column 10 is byte 1 with
            // mask 0x80 >> 2 = 0x20.
            for (size_t c = 0; c < w; ++c) out[c] = (row[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (size_t c = 0; c < w; ++c) out[c] = static_cast<uint8_t>(std::min(255, row[c] * 255 / greyTop));
        }
    }
    record.hasImage = true;
    record.rasterised = true;
}

// Only the glyph's own pixels are written, and only inside its cell: the
// neighbouring cells keep what they hold.
void CIrrTTFont::CopyToPage(const VOKFONTGlyph& glyph, int x, int y) {
    const int cols = std::min({glyph.width, m_width, m_pageSide - x});
    const int rows = std::min({glyph.rows, m_height, m_pageSide - y});
    for (int r = 0; r < rows; ++r) {
        // The source row is as wide as the glyph even if fewer columns are copied: for a glyph 20
        // wide in a 16-pixel cell, 16 pixels are taken and the next row still starts 20 further
        // on.
        const uint8_t* src = &glyph.coverage[static_cast<size_t>(r) * static_cast<size_t>(glyph.width)];
        uint32_t* dst = &m_page[static_cast<size_t>(y + r) * static_cast<size_t>(m_pageSide) + static_cast<size_t>(x)];
        for (int c = 0; c < cols; ++c) dst[c] = static_cast<uint32_t>(src[c]) << 24 | 0x00FFFFFFu;
    }
}

// Empties the page and each table that describes its cells, but keeps the glyph records and their
// metrics. Clearing only some of them would let lookups return cells whose pixels are gone.
void CIrrTTFont::FlushPage() {
    ClearPage();
    std::fill(m_cells.begin(), m_cells.end(), 0u);
    std::fill(m_cellInk.begin(), m_cellInk.end(), CellInk{});
    m_cellOf.clear();
    ForgetAsciiCells();
    m_usedCells = 0;
    for (auto& [index, record] : m_glyphs)
        if (record.rasterised && !record.hasImage) record.rasterised = false;
    ++m_flushes;
}

// Quads queued since the last draw point into the page about to be
// flushed: they keep a copy of it, so that one text with more distinct
// characters than the page has cells still draws every character.
void CIrrTTFont::RetirePageForQueuedQuads() {
    bool queued = !m_pendingRects.empty();
    // Batches that already own a snapshot belong to an earlier page and do not call for another
    // copy.
    for (const Batch& b : m_batches) queued = queued || (!b.page && !b.rects.empty());
    if (!queued) return;
    video::ITexture* snapshot =
        MakeTexture(m_video, m_path + "#" + std::to_string(++g_pageSerial), m_page.data(), m_pageSide, m_pageSide);
    if (!snapshot) return;
    m_retiredPages.push_back(snapshot);
    // The pending quads must become a batch before the loop below, so that they receive the
    // snapshot too.
    if (!m_pendingRects.empty()) PushPendingBatch();
    for (Batch& b : m_batches)
        if (!b.page) b.page = snapshot;
}

// Closes the pending quads under the current text colour and leaves the pending lists empty. The
// new batch has no page of its own, which means the live page texture.
void CIrrTTFont::PushPendingBatch() {
    Batch batch;
    batch.colour = m_textColour;
    batch.points.swap(m_pendingPoints);
    batch.rects.swap(m_pendingRects);
    m_batches.push_back(std::move(batch));
    m_pendingPoints.clear();
    m_pendingRects.clear();
}

// One quad per character. The pen restarts on every new line (a new y) and
// every new batch; half-width characters move it by their own width.
bool CIrrTTFont::SetTextVertices(float& x, float& y, int cellX, int cellY, int glyphWidth, unsigned long textColour,
                                 unsigned long borderColour, unsigned long shadowColour, bool newBatch) {
    if (!m_attached) return false;
    if (y != m_lastY) m_pen = 0.0f;
    m_lastY = y;
    if (newBatch) {
        // Must run before m_textColour changes below, because the batch takes its colour from
        // there. Otherwise the finished text would be drawn in the colour of the next one.
        if (!m_pendingPoints.empty() && !m_pendingRects.empty()) PushPendingBatch();
        m_pen = 0.0f;
        m_pendingPoints.clear();
        m_pendingRects.clear();
    }
    // Alpha is forced to opaque, so callers may pass plain 0xRRGGBB values.
    m_textColour = static_cast<uint32_t>(textColour) | 0xFF000000u;
    m_borderColour = static_cast<uint32_t>(borderColour) | 0xFF000000u;
    m_shadowColour = static_cast<uint32_t>(shadowColour) | 0xFF000000u;
    // A cell of this page: only its inked part (at least a pixel, so the
    // quad stays); any other corner: the whole cell from there.
    int cols = m_width, rows = m_height;
    // Finds the cell behind the corner, first by the last placement and then by arithmetic. At
    // size 16 with 15 per row, (32, 16) gives 1 * 15 + 2 = 17; a corner off the grid stays -1 and
    // keeps the whole-cell size.
    long cell = -1;
    if (cellX == m_answeredX && cellY == m_answeredY) {
        cell = m_answeredCell;
    } else if (m_width > 0 && m_height > 0 && cellX >= 0 && cellY >= 0 && cellX % m_width == 0 &&
               cellY % m_height == 0 && cellX / m_width < m_cellsPerRow) {
        cell = static_cast<long>(cellY / m_height) * m_cellsPerRow + cellX / m_width;
    }
    if (cell >= 0 && cell < m_usedCells) {
        const CellInk ink = m_cellInk[static_cast<size_t>(cell)];
        cols = std::max<int>(ink.cols, 1);
        rows = std::max<int>(ink.rows, 1);
    }
    // Stored as left, top, right, bottom, and matched by position with the x, y pairs in
    // m_pendingPoints. Each call must add to both lists.
    m_pendingRects.insert(m_pendingRects.end(), {cellX, cellY, cellX + cols, cellY + rows});
    // Moves the quad down so glyphs share a baseline: with height 16 and a top of 12 the offset is
    // 5. It comes from m_current, so the character must be the one placed last.
    const float o = static_cast<float>(m_height - m_current.top + 1);
    m_pendingPoints.push_back(static_cast<int>(m_pen + x));
    m_pendingPoints.push_back(static_cast<int>(y + o));
    x += m_pen;
    y -= o;
    // For size 16, a glyph width of 8 and ink 7 wide, the pen moves by 7 - 8 + 2 = 1. This quad is
    // already stored, so the shift affects the following characters.
    if (glyphWidth == m_width / 2) m_pen += static_cast<float>(m_current.width - glyphWidth + 2);
    return true;
}

// The page texture is updated in place, so a handle taken with
// GetFontTexture stays valid; a texture that cannot be written is replaced.
bool CIrrTTFont::UploadPage() {
    if (m_pageTexture && m_pageTexture->getColorFormat() == video::ECF_A8R8G8B8 &&
        m_pageTexture->getSize() == core::dimension2du(static_cast<u32>(m_pageSide), static_cast<u32>(m_pageSide))) {
        // Copies row by row because the texture's pitch may be larger than the page's row of
        // m_pageSide * 4 bytes.
        if (void* bits = m_pageTexture->lock(video::ETLM_WRITE_ONLY)) {
            const u32 pitch = m_pageTexture->getPitch();
            const size_t rowBytes = static_cast<size_t>(m_pageSide) * 4;
            for (int r = 0; r < m_pageSide; ++r)
                std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(r) * pitch,
                            &m_page[static_cast<size_t>(r) * static_cast<size_t>(m_pageSide)], rowBytes);
            m_pageTexture->unlock();
            return true;
        }
    }
    // Setting a plain material first makes the driver let go of textures it still has bound,
    // before the old page is removed.
    m_video->setMaterial(video::SMaterial());
    if (m_pageTexture) m_video->removeTexture(m_pageTexture);
    m_pageTexture =
        MakeTexture(m_video, m_path + "#" + std::to_string(++g_pageSerial), m_page.data(), m_pageSide, m_pageSide);
    return m_pageTexture != nullptr;
}

// Draws what was queued since the last call and empties the queue, whether or not there was a page
// to draw from. Coordinates are screen pixels, cut to the clip rectangle.
bool CIrrTTFont::DrawTextImage(const RECT& clip, float z) {
    if (!m_attached) return false;
    core::matrix4 world;
    world.setTranslation(core::vector3df(0.0f, 0.0f, z));
    m_video->setTransform(video::ETS_WORLD, world);
    // Pushed even when nothing is pending; the empty batch is skipped in the loop below.
    PushPendingBatch();
    // The upload must precede the drawing, or quads of newly placed characters would show the old
    // contents of their cells.
    if (m_pageChanged) {
        UploadPage();
        m_pageChanged = false;
    }
    bool drawn = m_pageTexture != nullptr;
    m_clip[0] = static_cast<int>(clip.left);
    m_clip[1] = static_cast<int>(clip.top);
    m_clip[2] = static_cast<int>(clip.right);
    m_clip[3] = static_cast<int>(clip.bottom + 2);
    if (drawn) {
        const core::recti clipRect(m_clip[0], m_clip[1], m_clip[2], m_clip[3]);
        core::array<core::position2di> positions;
        core::array<core::recti> sources;
        // Batches are drawn last to first, so where texts overlap the one queued first ends up on
        // top.
        for (auto b = m_batches.rbegin(); b != m_batches.rend(); ++b) {
            const size_t quads = std::min(b->points.size() / 2, b->rects.size() / 4);
            if (!quads) continue;
            positions.set_used(0);
            sources.set_used(0);
            positions.reallocate(static_cast<u32>(quads));
            sources.reallocate(static_cast<u32>(quads));
            for (size_t i = 0; i < quads; ++i) {
                positions.push_back(core::position2di(b->points[2 * i], b->points[2 * i + 1]));
                sources.push_back(
                    core::recti(b->rects[4 * i], b->rects[4 * i + 1], b->rects[4 * i + 2], b->rects[4 * i + 3]));
            }
            // A batch with a snapshot draws from that page; the others use the live one. Both have
            // the same layout, so the rectangles need no change.
            m_video->draw2DImageBatch(b->page ? b->page : m_pageTexture, positions, sources, &clipRect,
                                      video::SColor(b->colour), true);
        }
    }
    // OpenGL frees a deleted texture only once the draws queued with it are
    // done, and the video driver holds the textures it has bound.
    for (video::ITexture* page : m_retiredPages) m_video->removeTexture(page);
    m_retiredPages.clear();
    // Dropped along with the retired pages, since batches may still point to the textures just
    // removed.
    m_batches.clear();
    m_pendingPoints.clear();
    m_pendingRects.clear();
    m_pen = 0.0f;
    return drawn;
}

// Besides reporting the cell size it issues a small draw of the white texture. Colour 0 has no
// alpha, so the draw leaves nothing visible.
bool CIrrTTFont::GetFrontWH(unsigned long& width, unsigned long& height) {
    if (!m_attached) return false;
    width = static_cast<unsigned long>(m_width);
    height = static_cast<unsigned long>(m_height);
    if (m_whiteTexture)
        m_video->draw2DImage(m_whiteTexture, core::position2di(0, 0), core::recti(0, 0, 4, 4), nullptr,
                             video::SColor(0), true);
    return true;
}

// Two bytes count as a full-width character and other values as half width, so size 16 gives 16 or
// 8. The height is the same for both.
void CIrrTTFont::GetTextSize(int bytes, SIZE* size) const {
    if (!size) return;
    size->cx = bytes == 2 ? m_width : m_width / 2;
    size->cy = m_height;
}

// Releases the coverage pixels once a round of text is done. The page and its cells stay, so known
// characters are still answered at once; a glyph is rasterised again only when it needs a new
// cell.
void CIrrTTFont::EndDrawText() {
    if (!m_glyphsRasterised) return;
    for (auto& [index, record] : m_glyphs) {
        if (!record.rasterised && !record.hasImage) continue;
        record.coverage.clear();
        record.coverage.shrink_to_fit();
        record.hasImage = false;
        record.rasterised = false;
    }
    m_glyphsRasterised = false;
}

// ---- CIrrTTFontManager ----------------------------------------------------------

CIrrTTFontManager::CIrrTTFontManager(video::IVideoDriver* video, gui::IGUIEnvironment* gui)
    : m_video(video), m_gui(gui) {}

CIrrTTFontManager::~CIrrTTFontManager() { Release(); }

// Returns a font that the manager owns and makes current, or null with everything made for this
// call undone. FreeType is started on first use, and a file already open is shared through its
// path, compared as plain text.
CIrrTTFont* CIrrTTFontManager::CreateFont(const char* path, unsigned size, unsigned exponent, unsigned style) {
    if (!path || !*path) return nullptr;
    CIrrTTFont* font = new (std::nothrow) CIrrTTFont(m_video, m_gui);
    if (!font) return nullptr;
    if (!m_freeTypeReady) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library)) {
            delete font;
            return nullptr;
        }
        m_library = library;
        m_freeTypeReady = true;
    }
    const std::string key = path;
    SGUITTFace* face = nullptr;
    auto it = m_faces.find(key);
    if (it != m_faces.end()) {
        face = it->second;
        if (!face || !face->face) {
            delete font;
            return nullptr;
        }
        // The additional reference belongs to the new font. A newly opened face below starts with
        // a count of 1 instead.
        face->Grab();
    } else {
        face = new (std::nothrow) SGUITTFace();
        FT_Face ftFace = nullptr;
        if (!face || FT_New_Face(m_library, path, 0, &ftFace)) {
            delete face;
            delete font;
            return nullptr;
        }
        face->face = ftFace;
        m_faces.emplace(key, face);
    }
    if (!font->Attach(face, key, size, exponent, style)) {
        // The font goes first, as it may already point to the face. Drop then returns this call's
        // reference, and the map entry is erased only if no other font shares the face.
        delete font;
        if (face->Drop()) m_faces.erase(key);
        return nullptr;
    }
    // One name is stored per font, repeated for shared files, so that Release can drop exactly one
    // reference for each.
    m_faceNames.push_back(key);
    m_fonts.push_back(font);
    m_current = font;
    return font;
}

// Compares addresses only and never reads through the pointer, so it can be asked about a font
// that no longer exists.
bool CIrrTTFontManager::Owns(const CIrrTTFont* font) const {
    return font && std::find(m_fonts.begin(), m_fonts.end(), font) != m_fonts.end();
}

// A font the manager does not own clears the current one instead of being stored.
void CIrrTTFontManager::SetCurrent(CIrrTTFont* font) { m_current = Owns(font) ? font : nullptr; }

// Deletes the font but keeps its name and face reference until Release, so a later CreateFont with
// the same path finds the file still open. Unknown pointers are ignored.
void CIrrTTFontManager::DeleteFont(CIrrTTFont* font) {
    auto it = std::find(m_fonts.begin(), m_fonts.end(), font);
    if (it == m_fonts.end()) return;
    m_fonts.erase(it);
    if (m_current == font) m_current = nullptr;
    delete font;
}

// Tears down in order of dependence: fonts, then faces, then the FreeType library, which must
// outlive its faces. Everything is reset, so it can run twice, and CreateFont starts FreeType
// again afterwards.
void CIrrTTFontManager::Release() {
    for (CIrrTTFont* font : m_fonts) delete font;
    m_fonts.clear();
    m_current = nullptr;
    for (const std::string& name : m_faceNames) {
        auto it = m_faces.find(name);
        if (it != m_faces.end() && it->second->Drop()) m_faces.erase(it);
    }
    m_faceNames.clear();
    // Faces whose fonts failed to attach hold no name; nothing refers to them.
    for (auto& [name, face] : m_faces) {
        if (face->face) FT_Done_Face(face->face);
        delete face;
    }
    m_faces.clear();
    if (m_freeTypeReady) {
        FT_Done_FreeType(m_library);
        m_library = nullptr;
        m_freeTypeReady = false;
    }
}

}  // namespace VokD3D
