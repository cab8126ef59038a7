/*
 * Lays out a string with inline backslash markups as textured quads in an entity's mesh, one
 * sub-mesh to a glyph. Layout goes over the text twice: MeasureLines finds the line heights, then
 * the drawing walk moves the pen, switches colours and adds quads. Both passes and Conversion read
 * markups through ReadTextMarkup, which keeps no state and learns from its rules which switches
 * are on. BuildTextQuads has to make the sub-meshes beforehand, since AddQuad fills existing ones
 * and drops what does not fit. Conversion draws nothing and writes a same-length string that marks
 * the kind of each byte.
 */
#include "engine/scene/TextLayout.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

// The result of GetColorFromStr that ReadTextMarkup takes as no colour, leaving the markup unread.
constexpr unsigned long kRefusedColour = 0xFFFFFFFFUL;
// What the driver may read of an icon reference behind the backslash.
constexpr int kIconReferenceBytes = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Call it after IsHexDigit has passed: another character falls through to the last return and
// gives a meaningless number.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// One character of the text as the driver sees it: its one or two bytes,
// terminated, so that no driver reads past the text.
struct SCharacter {
    char bytes[4] = {};
    int length = 1;
};

// A byte from 0x80 up takes the next byte with it, so a second byte that happens to equal a
// backslash or a newline is not read as one. At the very end of the text such a byte stands alone
// with length 1.
SCharacter CharacterAt(const char* text, int n, int i) {
    SCharacter c;
    c.bytes[0] = text[i];
    if (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < n) {
        c.bytes[1] = text[i + 1];
        c.length = 2;
    }
    return c;
}

int WidthOf(IMultiMediaDriver* driver, const char* bytes, int length) {
    SIZE size;
    driver->GetTextSize(bytes, length, &size);
    return static_cast<int>(size.cx);
}

}  // namespace

// Tries the forms in a fixed order and returns the first that fits; kind None means the backslash
// is ordinary text. The order decides clashes: with a shadow on, \ac; is opacity 12, four bytes
// long, while without one \ac is centre alignment, three bytes long, and the semicolon stays in
// the text.
STextMarkup ReadTextMarkup(IMultiMediaDriver* driver, const char* text, int n, int i, const STextMarkupRules& rules) {
    STextMarkup m;
    if (!text || i < 0 || i + 1 >= n || text[i] != '\\') return m;
    const char letter = text[i + 1];

    // \i with one to three digits and a semicolon.
    if (letter == 'i' && i + 3 < n && rules.iconSize >= 0) {
        // For \i12; at i = 0 the loop stops at j = 4, giving length 5 and value 12. A fourth digit
        // stands where the semicolon is due, so the form fails, as it does for number 0.
        int j = i + 2;
        unsigned long number = 0;
        while (j < n && j < i + 5 && IsDigit(text[j]))
            number = number * 10 + static_cast<unsigned long>(text[j++] - '0');
        if (j > i + 2 && j < n && text[j] == ';' && number > 0) {
            m.kind = ETextMarkup::Icon;
            m.length = j - i + 1;
            m.value = number;
            return m;
        }
    }
    // \c, \s, \b with six characters the driver reads as a colour.
    if ((letter == 'c' || letter == 's' || letter == 'b') && i + 8 < n && text[i + 8] == ';' && driver) {
        // Eight zeroed bytes leave the six copied characters terminated for the driver.
        char digits[8] = {};
        std::memcpy(digits, text + i + 2, 6);
        const unsigned long colour = driver->GetColorFromStr(digits);
        if (colour != kRefusedColour) {
            m.kind = letter == 'c' ? ETextMarkup::Colour : letter == 's' ? ETextMarkup::Shadow : ETextMarkup::Border;
            m.length = 9;
            // The top byte is dropped here; the caller sets the alpha it wants.
            m.value = colour & 0x00FFFFFFUL;
            return m;
        }
    }
    // \a, hexadecimal digit, ; while a shadow is on.
    if (letter == 'a' && rules.shadowOn && i + 3 < n && IsHexDigit(text[i + 2]) && text[i + 3] == ';') {
        m.kind = ETextMarkup::Opacity;
        m.length = 4;
        m.value = static_cast<unsigned long>(HexValue(text[i + 2]));
        return m;
    }
    if (rules.iconReferences && driver) {
        // The spare byte keeps the copy terminated even when all 64 bytes are filled.
        char reference[kIconReferenceBytes + 1] = {};
        const int available = std::min(n - i - 1, kIconReferenceBytes);
        std::memcpy(reference, text + i + 1, static_cast<size_t>(available));
        int icon = 0, consumed = 0;
        if (driver->GetIconIDFromFile(reference, icon, consumed)) {
            // The driver says how many bytes it took; it cannot take more
            // than the text holds.
            m.kind = ETextMarkup::IconReference;
            // The lower bound makes the markup at least two bytes long, so the caller's walk moves
            // on even if the driver reports 0; the upper bound ends it at n.
            m.length = 1 + std::clamp(consumed, 1, n - i - 1);
            m.value = static_cast<unsigned long>(icon);
            return m;
        }
    }
    // An end markup counts only while its own switch is on; otherwise its characters stay text.
    if (rules.endMarkups && i + 2 < n && text[i + 2] == ';') {
        if (letter == 'o' && rules.colourOn) m.kind = ETextMarkup::EndColour;
        if (letter == 'f' && rules.shadowOn) m.kind = ETextMarkup::EndShadow;
        if (letter == 'e' && rules.borderOn) m.kind = ETextMarkup::EndBorder;
        if (m.kind != ETextMarkup::None) {
            m.length = 3;
            return m;
        }
    }
    if (letter == 'a' && i + 2 < n) {
        switch (text[i + 2]) {
        case 'l':
        case 'L': m.kind = ETextMarkup::AlignLeft; break;
        case 'r':
        case 'R': m.kind = ETextMarkup::AlignRight; break;
        case 'c':
        case 'C': m.kind = ETextMarkup::AlignCentre; break;
        case 'b':
        case 'B': m.kind = ETextMarkup::AlignBottom; break;
        default: break;
        }
        if (m.kind != ETextMarkup::None) m.length = 3;
    }
    return m;
}

// Gives each new sub-mesh zeroed arrays for one quad: four corners with 3 position, 3 normal and 2
// texture floats and one colour. The mesh's records hold the arrays, so when an allocation fails,
// the parts already filled stay in the mesh and the caller gets false.
bool BuildTextQuads(Mesh* mesh, int count) {
    SubMesh* parts = mesh ? mesh->CreateOwnSubMeshes(count) : nullptr;
    if (!parts) return false;
    auto allocate = [](auto*& out, size_t n) {
        out = new (std::nothrow) std::remove_reference_t<decltype(*out)>[n]();
        return out != nullptr;
    };
    for (int i = 0; i < count; ++i) {
        SubMesh& sm = parts[i];
        sm.m_name = "st";
        sm.m_nMaterial = 0;
        GeometryRecord& g = sm.m_geometry;
        if (!allocate(g.positions, 12) || !allocate(g.normals, 12) || !allocate(g.colours, 4) ||
            !allocate(g.texCoords[0], 8))
            return false;
        g.hasNormals = 1;
        g.hasColours = 1;
        g.texCoordSetCount = 1;
        g.texCoordSizes[0] = 2;
        // Without vertices the part stays empty until AddQuad sets four.
        g.vertexCount = 0;
    }
    return true;
}

TextLayout::TextLayout(IMultiMediaDriver* driver, float windowWidth, float windowHeight)
    : m_driver(driver), m_windowWidth(windowWidth), m_windowHeight(windowHeight) {}

// Asked again at each markup of the drawing walk, so an opacity digit is accepted only after a
// shadow markup has been met.
STextMarkupRules TextLayout::LayoutRules() const {
    STextMarkupRules rules;
    rules.iconSize = m_iconSize;
    rules.shadowOn = m_shadow;
    rules.iconReferences = true;
    return rules;
}

// True when the rectangle is lower than one line. With glyphs 16 high at scale 1 the line counts
// as 15, so a height of 12 qualifies and one of 15 does not.
bool TextLayout::BottomAlignmentApplies(const STextInfo& r) const {
    const int oneLine = static_cast<int>(static_cast<float>(m_glyphHeight) * m_scale - 1.0f);
    return r.rect.bottom - r.rect.top < oneLine;
}

// Walks the text as the drawing pass will, but records only line heights, counted from index 1.
// False tells Layout to draw nothing: no driver, an empty text, or a width below two letters A,
// for instance 15 when an A is 8 wide.
bool TextLayout::MeasureLines(const STextInfo& r, int n) {
    if (!m_driver || n == 0) return false;
    m_iconSize = m_driver->GetIconSize();
    const float h = static_cast<float>(m_glyphHeight) * m_scale;
    std::fill(std::begin(m_lineHeights), std::end(m_lineHeights), 0.0f);
    m_line = 1;
    m_lineHeights[1] = h;
    float lineWidth = 0.0f;
    bool lineUsed = false;  // a fresh line takes what comes, however wide
    const int letterA = WidthOf(m_driver, "A", 1);
    const float available = static_cast<float>(r.rect.right - r.rect.left) - r.offsetX;
    if (2.0f * static_cast<float>(letterA) > available) return false;

    auto newLine = [&] {
        NextLine();
        m_lineHeights[m_line] = h;
        lineWidth = 0.0f;
        lineUsed = false;
    };
    // The pass keeps a shadow switch of its own, so that the drawing walk
    // starts with every switch off and turns each on where its markup is.
    bool shadowOn = false;
    const char* text = r.text;
    for (int i = 0; i < n;) {
        if (text[i] == '\\' && i + 1 < n) {
            STextMarkupRules rules;
            rules.iconSize = m_iconSize;
            rules.shadowOn = shadowOn;
            rules.iconReferences = true;
            const STextMarkup m = ReadTextMarkup(m_driver, text, n, i, rules);
            switch (m.kind) {
            case ETextMarkup::Shadow: shadowOn = true; [[fallthrough]];
            case ETextMarkup::Colour:
            case ETextMarkup::Border:
            case ETextMarkup::Opacity:
            case ETextMarkup::AlignLeft:
            case ETextMarkup::AlignRight:
            case ETextMarkup::AlignCentre: i += m.length; continue;
            case ETextMarkup::AlignBottom:
                // Leaves the switch, not the loop: the backslash is then measured as an ordinary
                // character, just as Layout draws it.
                if (!BottomAlignmentApplies(r)) break;
                i += m.length;
                continue;
            case ETextMarkup::Icon:
            case ETextMarkup::IconReference:
                // Wrapping does not advance i, so the same icon is read again on the new line.
                // There lineUsed is false and the icon is taken however wide it is; without that
                // test the loop would never end.
                if (lineUsed && available < lineWidth + static_cast<float>(m_iconSize)) {
                    newLine();
                    continue;
                }
                // An icon higher than the text sets the line height: at size 32 over text 16 high
                // the line becomes 30 high, and the icon takes 28 of its width.
                if (h < static_cast<float>(m_iconSize)) m_lineHeights[m_line] = static_cast<float>(m_iconSize - 2);
                lineWidth += static_cast<float>(m_iconSize - 4);
                lineUsed = true;
                i += m.length;
                continue;
            default: break;
            }
        }
        if (text[i] == '\n') {
            newLine();
            ++i;
            continue;
        }
        const SCharacter c = CharacterAt(text, n, i);
        const float w = static_cast<float>(WidthOf(m_driver, c.bytes, c.length));
        // As with icons, the character is left for the next turn, where the fresh line must accept
        // it.
        if (lineUsed && available < lineWidth + w) {
            newLine();
            continue;
        }
        lineWidth += w;
        lineUsed = true;
        i += c.length;
    }
    return true;
}

// Aligns the quads added since m_alignmentStart by moving them over the free space right of the
// pen. With right at 200 and the pen at 150, right alignment shifts by 50 and centring by 25.
// Unless alignmentOnly is set, it then moves the pen to the start of the next line.
void TextLayout::FinishLine(const STextInfo& r, bool alignmentOnly) {
    const float right = static_cast<float>(r.rect.right);
    float shift = 0.0f;
    if (m_alignment == kAlignRight) shift = right - m_penX;
    else if (m_alignment == kAlignCentre) shift = (right - m_penX) * 0.5f;
    // A line that reaches past the right edge has a negative shift and stays where it is.
    if (shift > 0.0f && m_mesh) {
        AxisAlignedBox* box = m_mesh->GetBoundingBox();
        for (int q = m_alignmentStart; q < m_quadCount; ++q) {
            SubMesh* sm = m_mesh->GetSubMesh(q);
            if (!sm || !sm->m_geometry.positions) continue;
            for (int v = 0; v < 4; ++v) sm->m_geometry.positions[3 * v] += shift;
            if (!sm->m_box.IsNull()) {
                Vector3 lo = sm->m_box.GetMin(), hi = sm->m_box.GetMax();
                lo.x += shift;
                hi.x += shift;
                sm->m_box.SetExtents(lo, hi);
                // Merging only grows the mesh box, so it goes on covering the place the quads had
                // before the shift.
                box->Merge(sm->m_box);
            }
        }
    }
    if (alignmentOnly) return;
    m_penX = static_cast<float>(r.rect.left) + r.offsetX;
    // The height must be that of the line just ended, so callers call FinishLine before NextLine.
    m_penY += CurrentLineHeight();
    // Later quads belong to the next line. The alignment itself is kept and holds until another
    // markup or the next Layout.
    m_alignmentStart = m_quadCount;
}

// Writes one glyph quad into the next unused sub-mesh; when none is left or its arrays are
// missing, it returns without counting a quad.
void TextLayout::AddQuad(float x, float d, float penY, int cellX, int cellY, uint32_t colour) {
    // Only the sub-meshes made for the record hold quads.
    if (!m_mesh || m_quadCount >= m_mesh->GetCurrentSubMeshCount()) return;
    SubMesh* sm = m_mesh->GetSubMesh(m_quadCount);
    if (!sm) return;
    GeometryRecord& g = sm->m_geometry;
    if (!g.positions || !g.normals || !g.colours || !g.texCoords[0]) return;
    const float w = static_cast<float>(m_glyphWidth), h = static_cast<float>(m_glyphHeight);
    const float left = x, right = x + m_scale * w - 1.0f;
    // The pen counts down from the top while the quad's y counts up, hence the subtraction from
    // the window height. With height 600, pen 100, d 0 and glyphs 16 high at scale 1, top is 500
    // and bottom 485.
    const float top = m_windowHeight + d - penY, bottom = top - (m_scale * h - 1.0f);
    // A page size of 0 would divide by zero, so 1 stands in for it.
    const float pw = m_pageWidth ? static_cast<float>(m_pageWidth) : 1.0f;
    const float ph = m_pageHeight ? static_cast<float>(m_pageHeight) : 1.0f;
    // Cell positions are in page pixels: cell 32 with glyphs 16 wide on a page of 256 runs from 32
    // / 256 to 47 / 256.
    const float u0 = static_cast<float>(cellX) / pw, u1 = (static_cast<float>(cellX) + w - 1.0f) / pw;
    const float v0 = static_cast<float>(cellY) / ph, v1 = (static_cast<float>(cellY) + h - 1.0f) / ph;
    // Right-top, left-top, right-bottom, left-bottom.
    const float xs[4] = {right, left, right, left};
    const float ys[4] = {top, top, bottom, bottom};
    const float us[4] = {u1, u0, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    g.vertexCount = 4;
    // The part may still hold the box of an earlier layout.
    sm->m_box.Reset();
    for (int v = 0; v < 4; ++v) {
        g.positions[3 * v] = xs[v];
        g.positions[3 * v + 1] = ys[v];
        g.positions[3 * v + 2] = 0.0f;
        g.normals[3 * v] = 0.0f;
        g.normals[3 * v + 1] = 0.0f;
        g.normals[3 * v + 2] = 1.0f;
        g.colours[v] = colour;
        g.texCoords[0][2 * v] = us[v];
        g.texCoords[0][2 * v + 1] = vs[v];
        sm->m_box.Merge(xs[v], ys[v], 0.0f);
    }
    AxisAlignedBox* box = m_mesh->GetBoundingBox();
    box->Merge(sm->m_box);
    // The part receives the box of the whole mesh as grown so far, not that of its own quad.
    if (SubEntity* part = m_entity ? m_entity->GetSubEntity(m_quadCount) : nullptr) {
        part->SetOrigBox(*box);
        part->SetBox(*box);
    }
    ++m_quadCount;
    m_mesh->SetSubMeshCount(m_quadCount);
}

// Looks up the character's cell and passes the pen position to the driver. Callers go on with x
// and y as they stand after the call, not with the pen. The pen itself is not moved; advancing it
// by the width is the caller's job.
void TextLayout::QueueCharacter(const STextInfo& r, const char* ch, int width, float& x, float& y, int& cellX,
                                int& cellY) {
    cellX = cellY = 0;
    m_driver->Char2Texture(const_cast<char*>(ch), 15, cellX, cellY);
    x = m_penX;
    y = m_penY;
    m_driver->SetTextVertices(x, y, 0.0f, cellX, cellY, width, CurrentLineHeight(), r.rect, m_textColour,
                              m_borderColour, m_shadowColour, m_border, m_shadow, m_newBatch);
}

// The caret is the glyph of a vertical bar, put one unit left of the caret position in a batch of
// its own. It goes through AddQuad and so uses up a sub-mesh like a letter.
void TextLayout::DrawCaret() {
    const char bar[4] = {'|', 0, 0, 0};
    const int w = WidthOf(m_driver, bar, 1);
    int cellX = 0, cellY = 0;
    m_driver->Char2Texture(const_cast<char*>(bar), 15, cellX, cellY);
    float x = m_caretX - 1.0f, y = m_caretY;
    const float penY = y;
    RECT none;
    m_driver->SetTextVertices(x, y, 0.0f, cellX, cellY, w, 0.0f, none, m_caretColour, kShadowColour, 0, m_border,
                              m_shadow, true);
    AddQuad(x, y - penY, penY, cellX, cellY, m_caretColour);
}

// False means a missing driver, record, entity or mesh. A text that MeasureLines refuses still
// returns true, with the quads of the earlier layout emptied.
bool TextLayout::Layout(STextInfo* r) {
    if (!m_driver || !r || !r->entity) return false;
    Mesh* mesh = r->entity->GetMesh();
    if (!mesh) return false;
    m_entity = r->entity;
    m_mesh = mesh;
    mesh->GetBoundingBox()->Reset();
    m_quadCount = 0;
    mesh->SetSubMeshCount(0);

    // Markups change these while the text is walked, so they start afresh or the last text's
    // colours and switches would carry over.
    m_alignment = kAlignNone;
    m_alignmentStart = 0;
    m_shadow = m_border = false;
    m_textColour = m_caretColour = kTextColour;
    m_shadowColour = kShadowColour;
    m_borderColour = kBorderColour;
    m_pageWidth = m_pageHeight = m_glyphWidth = m_glyphHeight = 0;
    m_scale = 1.0f;
    m_driver->GetTextureWH(m_pageWidth, m_pageHeight);
    m_driver->GetFrontWH(m_glyphWidth, m_glyphHeight);
    m_driver->GetTextScale(m_scale);

    const int n = static_cast<int>(r->Length());
    if (MeasureLines(*r, n)) {
        const float left = static_cast<float>(r->rect.left), right = static_cast<float>(r->rect.right);
        m_penX = left + r->offsetX;
        m_penY = static_cast<float>(r->rect.top) + r->offsetY;
        m_caretX = m_penX;
        m_caretY = m_penY;
        m_iconSize = m_driver->GetIconSize();
        // MeasureLines leaves m_line on its last line; the drawing walk reads the heights from the
        // first again.
        m_line = 1;
        m_newBatch = false;
        const char* text = r->text;
        // The caret is a byte index and a negative one means none. Either byte of a two-byte
        // character matches: at i = 4 with length 2, both 4 and 5 do.
        auto caretOn = [&](int i, int length) { return r->caret >= 0 && r->caret >= i && r->caret < i + length; };

        for (int i = 0; i < n;) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            // Carriage returns and tabs are dropped without moving the pen.
            if (b == 0x0D || b == 0x09) {
                ++i;
                continue;
            }
            if (b == '\\' && i + 1 < n) {
                const STextMarkup m = ReadTextMarkup(m_driver, text, n, i, LayoutRules());
                // A markup not taken falls through, and its backslash is drawn as an ordinary
                // character.
                bool taken = true;
                switch (m.kind) {
                case ETextMarkup::Icon:
                case ETextMarkup::IconReference:
                    if (m_penX + static_cast<float>(m_iconSize) > right) {
                        FinishLine(*r, false);
                        NextLine();
                    }
                    // The driver places the icon itself; it takes no quad of the mesh.
                    m_driver->CalcIconVertices(static_cast<int>(m.value), m_penX, m_penY, 0.0f, 0, 0,
                                               CurrentLineHeight(), r->rect);
                    // The advance has to equal the one in MeasureLines, or lines would break at
                    // other places than measured.
                    m_penX += static_cast<float>(m_iconSize - 4);
                    break;
                case ETextMarkup::Colour:
                    m_textColour = m_caretColour = static_cast<uint32_t>(m.value) | 0xFF000000u;
                    // Stays set until the next glyph has been queued and drawn, as spaces and
                    // icons do not clear it.
                    m_newBatch = true;
                    break;
                case ETextMarkup::Shadow:
                    m_shadow = true;
                    // The stored value has a zero top byte, so an opacity digit must follow the
                    // shadow colour to last.
                    m_shadowColour = static_cast<uint32_t>(m.value);
                    break;
                case ETextMarkup::Border:
                    m_border = true;
                    m_borderColour = static_cast<uint32_t>(m.value);
                    break;
                // Multiplying by 17 spreads the digit over the full byte: 8 gives 136 (0x88) and f
                // gives 255.
                case ETextMarkup::Opacity:
                    // The digit gives the shadow's alpha in sixteen steps.
                    m_shadowColour = (m_shadowColour & 0x00FFFFFFu) | static_cast<uint32_t>(m.value * 17) << 24;
                    break;
                case ETextMarkup::AlignLeft:
                case ETextMarkup::AlignRight:
                case ETextMarkup::AlignCentre:
                    m_alignment = m.kind == ETextMarkup::AlignLeft    ? kAlignLeft
                                  : m.kind == ETextMarkup::AlignRight ? kAlignRight
                                                                      : kAlignCentre;
                    // Quads already on the line stay in place; the alignment moves those added
                    // from here on.
                    m_alignmentStart = m_quadCount;
                    break;
                case ETextMarkup::AlignBottom:
                    if (BottomAlignmentApplies(*r)) {
                        const int oneLine = static_cast<int>(static_cast<float>(m_glyphHeight) * m_scale - 1.0f);
                        // Raises the pen by what the line lacks in room: a line of 15 in a
                        // rectangle 12 high goes up by 3, which puts its lower edge on the
                        // rectangle's.
                        m_penY -= static_cast<float>(oneLine - (r->rect.bottom - r->rect.top));
                    } else {
                        taken = false;
                    }
                    break;
                default: taken = false; break;
                }
                if (taken) {
                    i += m.length;
                    continue;
                }
            }
            if (b == '\n') {
                FinishLine(*r, false);
                NextLine();
                ++i;
                continue;
            }
            const SCharacter c = CharacterAt(text, n, i);
            const int w = WidthOf(m_driver, c.bytes, c.length);
            // Spaces and control characters advance the pen without a quad and without a wrap
            // test, so a line may end in spaces beyond the right edge.
            if (c.length == 1 && b >= 0x01 && b <= 0x20) {
                // A caret on a space stands where the space begins, placed
                // by the driver as a glyph would be.
                if (caretOn(i, 1)) {
                    float x, y;
                    int cellX, cellY;
                    QueueCharacter(*r, c.bytes, w, x, y, cellX, cellY);
                    m_caretColour = m_textColour;
                    m_caretX = x;
                    m_caretY = y + 1.0f;
                }
                m_penX += static_cast<float>(w);
                ++i;
                continue;
            }
            if (r->wrap && m_penX + static_cast<float>(w) > right) {
                FinishLine(*r, false);
                NextLine();
            }
            float x, y;
            int cellX, cellY;
            const float penY = m_penY;
            QueueCharacter(*r, c.bytes, w, x, y, cellX, cellY);
            // A glyph that starts outside the rectangle gets no quad, yet the pen still advances.
            // A negative offsetX thus scrolls the text left and hides its leading glyphs.
            if (left <= x && x < right) {
                AddQuad(x, y - penY, penY, cellX, cellY, m_textColour);
                r->layout = 1;
            }
            if (caretOn(i, c.length)) {
                m_caretColour = m_textColour;
                m_caretX = x;
                m_caretY = y + 1.0f;
            }
            m_newBatch = false;
            m_penX += static_cast<float>(w);
            i += c.length;
        }

        if (r->caret >= 0 && r->blink) {
            // The loop stops before n, so caretOn cannot match a caret behind the last character;
            // queuing a space at the pen finds its place.
            if (r->caret == n) {
                const char space[4] = {' ', 0, 0, 0};
                float x, y;
                int cellX, cellY;
                QueueCharacter(*r, space, WidthOf(m_driver, space, 1), x, y, cellX, cellY);
                m_caretX = x;
                m_caretY = y + 1.0f;
                m_caretColour = m_textColour;
            }
            DrawCaret();
            r->layout = 1;
        } else {
            // A quad of colour 0 takes the place of the caret's, so the quad count stays the same
            // as the caret blinks.
            AddQuad(0.0f, 0.0f, m_penY, 0, 0, 0);
        }
        // The last line has no newline to finish it. Running this after the caret lets the caret's
        // quad shift with its line.
        FinishLine(*r, true);
    }
    // Quads of an earlier, longer layout must not show again.
    for (int q = m_quadCount; q < mesh->GetCurrentSubMeshCount(); ++q)
        if (SubMesh* sm = mesh->GetSubMesh(q)) sm->m_geometry.vertexCount = 0;
    if (m_quadCount == 0) return true;

    // Read after the last FinishLine, so the entity's box includes the quads moved by alignment.
    AxisAlignedBox* box = mesh->GetBoundingBox();
    r->entity->SetOrigBox(*box);
    r->entity->SetBox(*box);
    m_driver->DrawTextImage(r->rect, -1.0f);
    r->entity->Translate(0.0f, 0.0f, r->z);
    return true;
}

// Marks a newline r, both bytes of a two-byte character T, other text t, an icon number i between
// brackets and other markups c. So \i12; becomes [iii], and a\cFF0000;b becomes t, nine times c,
// t. Offsets in the result match those in the text.
bool TextLayout::Conversion(char* out, size_t outSize, const char* text) {
    if (!m_driver || !text || !*text || !out) return false;
    const int n = static_cast<int>(strnlen(text, STextInfo::kTextBytes));
    // The result is as long as the text and needs one more byte for the terminator.
    if (outSize < static_cast<size_t>(n) + 1) return false;
    STextMarkupRules rules;
    rules.iconSize = m_driver->GetIconSize();
    rules.endMarkups = true;
    // The rules outlive each turn: a start markup sets its switch and thereby makes the matching
    // end markup readable further on.
    for (int i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\\' && i + 1 < n) {
            const STextMarkup m = ReadTextMarkup(m_driver, text, n, i, rules);
            if (m.kind != ETextMarkup::None && m.kind != ETextMarkup::AlignBottom) {
                // ReadTextMarkup returns no length that runs past n, which keeps this fill within
                // out.
                std::memset(out + i, 'c', static_cast<size_t>(m.length));
                switch (m.kind) {
                case ETextMarkup::Icon:
                    std::memset(out + i, 'i', static_cast<size_t>(m.length));
                    out[i] = '[';
                    out[i + m.length - 1] = ']';
                    break;
                case ETextMarkup::Colour: rules.colourOn = true; break;
                case ETextMarkup::Shadow: rules.shadowOn = true; break;
                case ETextMarkup::Border: rules.borderOn = true; break;
                case ETextMarkup::EndColour: rules.colourOn = false; break;
                case ETextMarkup::EndShadow: rules.shadowOn = false; break;
                case ETextMarkup::EndBorder: rules.borderOn = false; break;
                default: break;
                }
                i += m.length;
                continue;
            }
        }
        if (b == '\n') {
            out[i++] = 'r';
        } else if (b >= 0x80) {
            out[i++] = 'T';
            // A lead byte at the very end has no partner and gives a single T.
            if (i < n) out[i++] = 'T';
        } else {
            out[i++] = 't';
        }
    }
    out[n] = 0;
    return true;
}

}  // namespace VokD3D
