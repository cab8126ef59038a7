// Turns one scene text record into glyphs queued with the driver's glyph
// cache and into quads in the mesh of the record's text entity: it reads the
// texts' markup (colour, shadow, border, icon, alignment), measures and
// breaks lines, aligns them and draws the caret. It also classifies every
// byte of a marked-up text for the display layer's caret and editing logic.
// The scene manager owns one, made by its first AddFont.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/render/TextInfo.h"

namespace VokD3D {

class Entity;
class Mesh;

enum class ETextMarkup {
    None,
    Icon,           // \i, 1-3 digits, ;     value: icon number
    Colour,         // \cRRGGBB;             value: 0x00RRGGBB
    Shadow,         // \sRRGGBB;
    Border,         // \bRRGGBB;
    Opacity,        // \a, hex digit, ;      value: the digit (only while a shadow is on)
    IconReference,  // what the driver's GetIconIDFromFile recognises; value: icon
    AlignLeft,      // \al \aL
    AlignRight,     // \ar \aR
    AlignCentre,    // \ac \aC
    AlignBottom,    // \ab \aB
    EndColour,      // \o;  (only while a colour run is on)
    EndShadow,      // \f;  (only while a shadow run is on)
    EndBorder,      // \e;  (only while a border run is on)
};

struct STextMarkup {
    ETextMarkup kind = ETextMarkup::None;
    int length = 0;  // bytes, the backslash included
    unsigned long value = 0;
};

// Which markups a reader accepts at a backslash, and the state they depend on.
struct STextMarkupRules {
    int iconSize = 0;  // numbered icons need 0 or more
    bool shadowOn = false;
    bool colourOn = false;
    bool borderOn = false;
    bool iconReferences = false;  // ask the driver (layout only)
    bool endMarkups = false;      // \o; \f; \e; (conversion only)
};

// The markup that begins at text[i] (a backslash with i + 1 < n), tried in
// a fixed order; kind None when the backslash begins none. Reads no byte at
// or beyond n and hands the driver only copies it can read safely.
STextMarkup ReadTextMarkup(IMultiMediaDriver* driver, const char* text, int n, int i, const STextMarkupRules& rules);

// Gives a text entity's mesh `count` one-quad sub-meshes named "st" (four
// vertices with positions, normals, colours and one texture-coordinate
// set, vertex count 0 until laid out); false when they cannot be allocated.
bool BuildTextQuads(Mesh* mesh, int count);

class TextLayout {
public:
    static constexpr int kMaxLines = 1000;  // lines past the last share its height
    static constexpr uint32_t kTextColour = 0xFF000000u;
    static constexpr uint32_t kShadowColour = 0x7F000000u;
    static constexpr uint32_t kBorderColour = 0xFFFFFFFFu;

    TextLayout(IMultiMediaDriver* driver, float windowWidth, float windowHeight);

    // Lays the record out with the font the caller selected; false without
    // a driver, a text entity or an entity mesh.
    bool Layout(STextInfo* record);
    // One mask byte per text byte: t a one-byte character, T each byte of a
    // two-byte character, r a newline, c a markup byte, [ i ] a numbered
    // icon; then a terminator. False, with nothing written, without a
    // driver, for an empty text or when out cannot hold the mask and its
    // terminator.
    bool Conversion(char* out, size_t outSize, const char* text);

    void SetWindows(float width, float height) {
        m_windowWidth = width;
        m_windowHeight = height;
    }
    float GetWindowWidth() const { return m_windowWidth; }
    float GetWindowHeight() const { return m_windowHeight; }

    // ---- the state the last layout left -----------------------------------
    // Height of line 1..kMaxLines (0 outside).
    float GetLineHeight(int line) const { return line >= 1 && line <= kMaxLines ? m_lineHeights[line] : 0.0f; }
    int GetAlignment() const { return m_alignment; }
    uint32_t GetTextColour() const { return m_textColour; }
    uint32_t GetShadowColour() const { return m_shadowColour; }
    uint32_t GetBorderColour() const { return m_borderColour; }
    uint32_t GetCaretColour() const { return m_caretColour; }
    bool IsShadowOn() const { return m_shadow; }
    bool IsBorderOn() const { return m_border; }
    float GetCaretX() const { return m_caretX; }
    float GetCaretY() const { return m_caretY; }
    int GetQuadCount() const { return m_quadCount; }

    enum { kAlignNone = 0, kAlignCentre = 0x10, kAlignLeft = 0x20, kAlignRight = 0x40 };

private:
    // Fills the line heights; false when nothing is to be drawn.
    bool MeasureLines(const STextInfo& record, int n);
    void FinishLine(const STextInfo& record, bool alignmentOnly);
    void NextLine() {
        if (m_line < kMaxLines) ++m_line;
    }
    float CurrentLineHeight() const { return m_lineHeights[m_line]; }
    // Adds a quad at the position the driver handed back (x, and the change
    // d it made to y) for a glyph queued with pen y `penY`.
    void AddQuad(float x, float d, float penY, int cellX, int cellY, uint32_t colour);
    // Queues one character at the pen and answers the position the driver
    // handed back and the character's cell on the glyph page.
    void QueueCharacter(const STextInfo& record, const char* ch, int width, float& x, float& y, int& cellX, int& cellY);
    void DrawCaret();
    bool BottomAlignmentApplies(const STextInfo& record) const;
    STextMarkupRules LayoutRules() const;

    IMultiMediaDriver* m_driver;
    Entity* m_entity = nullptr;
    Mesh* m_mesh = nullptr;
    float m_windowWidth, m_windowHeight;
    unsigned long m_glyphWidth = 0, m_glyphHeight = 0;
    float m_scale = 1.0f;
    unsigned long m_pageWidth = 0, m_pageHeight = 0;
    float m_penX = 0.0f, m_penY = 0.0f;
    float m_lineHeights[kMaxLines + 1] = {};
    int m_line = 1;
    int m_alignment = kAlignNone;
    int m_alignmentStart = 0;
    uint32_t m_textColour = kTextColour, m_borderColour = kBorderColour, m_shadowColour = kShadowColour;
    bool m_shadow = false, m_border = false;
    bool m_newBatch = false;
    uint32_t m_caretColour = kTextColour;
    float m_caretX = 0.0f, m_caretY = 0.0f;
    int m_iconSize = 0;
    int m_quadCount = 0;
};

}  // namespace VokD3D
