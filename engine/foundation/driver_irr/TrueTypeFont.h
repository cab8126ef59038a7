// TrueType text for the multimedia driver: FreeType rasterises glyphs into
// one page image per font, cell by cell; the page becomes a texture of the
// 3-D library and queued quads are blitted from it in batches. When a page
// is full it is flushed whole and refilled. The 3-D library's types are only
// named here, never included.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/render/MultiMediaDriver.h"

namespace irr {
namespace video {
class IVideoDriver;
class ITexture;
class IImage;
}  // namespace video
namespace gui {
class IGUIEnvironment;
}
}  // namespace irr

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace VokD3D {

// ---- the font file ----------------------------------------------------------
// The TrueType file every font of the scene is made from, an engine setting
// ([Video] "FontFile" of the engine ini). The default is the CJK face of
// WenQuanYi Micro Hei.
constexpr const char* kDefaultTrueTypeFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* GetTrueTypeFontFile();
// Null or empty text restores the default.
void SetTrueTypeFontFile(const char* path);

// The first character of UTF-16 text as a code point: a unit in
// 0xD800-0xDFFF followed by another unit combines with it into a
// supplementary code point; such a unit as the last unit gives 0.
uint32_t DecodeFirstCodePoint(const uint16_t* units, size_t count);

// A FreeType face shared by the fonts made from one file.
struct SGUITTFace;

// One glyph of a font: FreeType's metrics, and its coverage while it is
// held (from rasterising to the end of the frame).
struct VOKFONTGlyph {
    int reserved[5] = {};
    int left = 0, top = 0;    // bitmap left and top
    int width = 0, rows = 0;  // bitmap width and rows
    int advanceX = 0, advanceY = 0;
    bool rasterised = false;
    bool hasImage = false;
    // Alpha of each bitmap pixel, width x rows, rows top to bottom.
    std::vector<uint8_t> coverage;
};

class CIrrTTFont {
public:
    CIrrTTFont(irr::video::IVideoDriver* video, irr::gui::IGUIEnvironment* gui);
    ~CIrrTTFont();
    CIrrTTFont(const CIrrTTFont&) = delete;
    CIrrTTFont& operator=(const CIrrTTFont&) = delete;

    // Sizes the font on the face and makes its page; false leaves the font
    // unusable.
    bool Attach(SGUITTFace* face, const std::string& path, unsigned size, unsigned exponent, unsigned style);

    // Puts the first character of the GBK text on the page and writes its
    // cell's top-left corner. A character without a glyph leaves x and y.
    bool Char2Texture(const char* text, int& x, int& y);
    // The same for a code point.
    bool PlaceCodePoint(uint32_t codePoint, int& x, int& y);
    // Queues one quad from the cell at the pen (see the .cpp for the rule).
    bool SetTextVertices(float& x, float& y, int cellX, int cellY, int glyphWidth, unsigned long textColour,
                         unsigned long borderColour, unsigned long shadowColour, bool newBatch);
    // Draws every queued quad clipped to the rectangle; false without a page
    // texture.
    bool DrawTextImage(const RECT& clip, float z);
    bool GetFrontWH(unsigned long& width, unsigned long& height);
    void GetTextSize(int bytes, SIZE* size) const;
    // Drops the glyph coverage rasterised since the last call.
    void EndDrawText();

    // ---- state, for the driver and the tests ---------------------------
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetPageSide() const { return m_pageSide; }
    int GetCellsPerRow() const { return m_cellsPerRow; }
    int GetCellsPerPage() const { return m_cellsPerPage; }
    int GetGlyphCount() const { return m_glyphCount; }
    int GetExponent() const { return m_exponent; }
    int GetStyle() const { return m_style; }
    float GetPen() const { return m_pen; }
    bool GlyphsRasterised() const { return m_glyphsRasterised; }
    bool PageChanged() const { return m_pageChanged; }
    // Code point held by a cell, 0 for a free one.
    uint32_t CellCodePoint(int cell) const;
    int UsedCells() const { return m_usedCells; }
    // Times the page was flushed since the font was made.
    int FlushCount() const { return m_flushes; }
    const VOKFONTGlyph& CurrentGlyph() const { return m_current; }
    // Record of a FreeType glyph index (1 .. glyph count - 1), else null.
    const VOKFONTGlyph* GlyphRecord(unsigned glyphIndex) const;
    unsigned GlyphIndexOf(uint32_t codePoint) const;
    // ARGB pixel of the page image.
    uint32_t PagePixel(int x, int y) const;
    irr::video::ITexture* GetPageTexture() const { return m_pageTexture; }
    // Quads queued and not yet drawn, pending and in batches.
    size_t QueuedQuads() const;
    size_t BatchCount() const { return m_batches.size(); }
    size_t RetiredPages() const { return m_retiredPages.size(); }
    uint32_t TextColour() const { return m_textColour; }
    uint32_t BorderColour() const { return m_borderColour; }
    uint32_t ShadowColour() const { return m_shadowColour; }

private:
    struct Batch {
        uint32_t colour;
        std::vector<int> points;  // x, y pairs
        std::vector<int> rects;   // left, top, right, bottom
        // The page the quads were placed on when it has been flushed since
        // (a snapshot texture); null for the current page.
        irr::video::ITexture* page = nullptr;
    };
    struct CellEntry {
        int cell;
        VOKFONTGlyph* glyph;  // records never move once made
        int x = 0, y = 0;     // the cell's corner on the page
    };

    // The record of a glyph index from 1 to glyph count - 1, made on first
    // use; null for any other index.
    VOKFONTGlyph* Record(unsigned glyphIndex);
    void Rasterise(unsigned glyphIndex, VOKFONTGlyph& record);
    void CopyToPage(const VOKFONTGlyph& glyph, int x, int y);
    void FlushPage();
    void ClearPage();
    bool UploadPage();
    void PushPendingBatch();
    // Keeps the page the queued quads point into before it is flushed.
    void RetirePageForQueuedQuads();

    float m_pen = 0.0f;
    VOKFONTGlyph m_current;
    std::string m_path;
    int m_width = 0, m_height = 0;
    int m_exponent = 0;
    int m_style = 0;
    float m_textScale = 1.0f;
    int m_pageSide = 0;
    int m_cellsPerRow = 0, m_cellsPerPage = 0;
    std::vector<Batch> m_batches;  // oldest first; drawn newest first
    uint32_t m_textColour = 255, m_borderColour = 255, m_shadowColour = 255;
    bool m_hinting = true, m_autoHinting = true, m_monochrome = false;
    irr::video::IVideoDriver* m_video;
    irr::gui::IGUIEnvironment* m_gui;
    SGUITTFace* m_face = nullptr;
    int m_glyphCount = 0;
    // Records of the glyphs used so far, by glyph index: a CJK face has tens
    // of thousands of glyphs and a scene uses a few hundred.
    std::unordered_map<unsigned, VOKFONTGlyph> m_glyphs;
    std::vector<uint32_t> m_cells;  // code point per cell, 0 = free
    // The part of each cell its glyph inked (columns and rows from the
    // cell's corner; the rest of a cell is transparent). A quad draws only
    // that part: transparent texels leave the screen as it was, and a
    // half-width character in a full cell had the rasteriser blend twice
    // the pixels it needed.
    struct CellInk {
        uint16_t cols = 0;
        uint16_t rows = 0;
    };
    std::vector<CellInk> m_cellInk;
    // Code point -> cell, so that neither lookup nor placing scans the page.
    std::unordered_map<uint32_t, CellEntry> m_cellOf;
    // The same for ASCII, which most text is: a direct table (cell -1: not
    // on the page), kept in step with the map.
    CellEntry m_asciiCell[128];
    // The corner last answered and its cell: the quad that follows a lookup
    // finds its inked part without dividing the corner back into a cell.
    int m_answeredX = -1, m_answeredY = -1, m_answeredCell = -1;
    void ForgetAsciiCells();
    int m_usedCells = 0;  // cells fill in order until the next flush
    int m_flushes = 0;
    std::vector<uint32_t> m_page;  // page pixels, ARGB, rows top to bottom
    irr::video::ITexture* m_pageTexture = nullptr;
    std::vector<irr::video::ITexture*> m_retiredPages;  // freed after the next draw
    irr::video::ITexture* m_whiteTexture = nullptr;
    bool m_pageChanged = false;
    bool m_glyphsRasterised = false;
    int m_clip[4] = {};
    std::vector<int> m_pendingPoints, m_pendingRects;
    float m_lastY = 0.0f;
    bool m_attached = false;
};

class CIrrTTFontManager {
public:
    CIrrTTFontManager(irr::video::IVideoDriver* video, irr::gui::IGUIEnvironment* gui);
    ~CIrrTTFontManager();
    CIrrTTFontManager(const CIrrTTFontManager&) = delete;
    CIrrTTFontManager& operator=(const CIrrTTFontManager&) = delete;

    // A font of `size` pixels from the file; it becomes the current font.
    // Null (and the current font unchanged) when FreeType, the face or the
    // page cannot be had.
    CIrrTTFont* CreateFont(const char* path, unsigned size, unsigned exponent, unsigned style);
    // Frees the font; its face stays until the manager is released. The
    // current font is cleared when it was this one.
    void DeleteFont(CIrrTTFont* font);
    bool Owns(const CIrrTTFont* font) const;
    CIrrTTFont* GetCurrent() const { return m_current; }
    // The font when the manager owns it, else null.
    void SetCurrent(CIrrTTFont* font);
    const std::vector<CIrrTTFont*>& Fonts() const { return m_fonts; }
    size_t FaceCount() const { return m_faces.size(); }
    // Deletes every font and closes the faces and FreeType.
    void Release();

private:
    CIrrTTFont* m_current = nullptr;
    irr::video::IVideoDriver* m_video;
    irr::gui::IGUIEnvironment* m_gui;
    std::unordered_map<std::string, SGUITTFace*> m_faces;
    std::vector<CIrrTTFont*> m_fonts;
    std::vector<std::string> m_faceNames;
    bool m_freeTypeReady = false;
    FT_LibraryRec_* m_library = nullptr;
};

}  // namespace VokD3D
