// The widgets' common part and the list with its rows and cells; the edit
// box is in GUIText.cpp.
#include "game/display/GUIObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/display/GUIMarkup.h"

namespace VokD3D {

// A null text leaves an empty string in `out`. With size 4 and two double-byte characters the room
// is 3 bytes, so the second character would end at 4 and the answer is 2.
size_t CopyWholeCharacters(char* out, size_t size, const char* text) {
    if (!out || size == 0) return 0;
    size_t n = 0;
    if (text) {
        const size_t room = size - 1;
        while (text[n] && n < room) {
            const auto c = static_cast<unsigned char>(text[n]);
            size_t len = 1;
            if (IsGuiLeadByte(c)) {
                if (!text[n + 1]) break;  // a lead byte without its trail
                len = 2;
            }
            if (n + len > room) break;
            n += len;
        }
        // memmove keeps the copy right even when `text` lies inside `out`, as when a widget is
        // handed its own buffer.
        std::memmove(out, text, n);
    }
    out[n] = '\0';
    return n;
}

// ---- common ------------------------------------------------------------------

void CGUIObject::SetText(const char* text) {
    if (text) CopyWholeCharacters(m_szText, sizeof m_szText, text);
}

// Stores the top left corner, worked out from the size the widget has now, so the size must be set
// first: width 200 at adapt 1.5 centred on x 400 gives m_fX 250.
void CGUIObject::SetPosition(float x, float y, float z, float adapt) {
    m_fX = x - m_fWidth * adapt / 2.0f;
    m_fY = y - m_fHeight * adapt / 2.0f;
    m_fZ = z;
}

void CGUIObject::SetPrefix(const char* text) { CopyWholeCharacters(m_szPrefix, sizeof m_szPrefix, text); }

// A font height of 16 gives rows of 18, a character width of 9 and an icon surplus of 7.
// SetColumns, SetRows and WrapText measure with these, so the font comes before them.
void CGUIObject::SetFont(int font, int height) {
    m_nFont = font;
    m_nRowHeight = m_nLineHeight = height + 2;
    m_nCharWidth = m_nRowHeight / 2;
    m_nIconSurplus = 16 - m_nCharWidth;
}

// A one-row widget takes n as it is and gets the height of one row. With more rows the width
// decides: at width 180 and character width 9, 20 columns fit, so 30 becomes 20, while 10 narrows
// the widget to 90.
void CGUIObject::SetColumns(int n) {
    if (m_nRows == 1) {
        m_nColumns = n;
        m_fHeight = static_cast<float>(m_nRowHeight);
        return;
    }
    // The inner max keeps the division valid while m_nCharWidth is still 0, before SetFont has
    // run.
    const int fit = std::max(1, static_cast<int>(std::trunc(m_fWidth / static_cast<float>(std::max(1, m_nCharWidth)))));
    if (n > fit) {
        m_nColumns = fit;
    } else {
        m_nColumns = n;
        m_fWidth = static_cast<float>(n) * static_cast<float>(m_nCharWidth);
    }
}

void CGUIObject::SetRows(int n) {
    const int fit =
        std::max(1, static_cast<int>(std::trunc(m_fHeight / static_cast<float>(std::max(1, m_nRowHeight)))));
    m_nRows = std::min(fit, n);
}

bool CGUIObject::HitTest(float x, float y) const {
    return m_fX < x && x < m_fX + m_fWidth && m_fY < y && y < m_fY + m_fHeight;
}

// The second copy starts on the prefix's terminator, and the text gives way when both do not fit.
void CGUIObject::ComposeText(const char* text) {
    const size_t n = CopyWholeCharacters(m_szComposed, sizeof m_szComposed, m_szPrefix);
    CopyWholeCharacters(m_szComposed + n, sizeof m_szComposed - n, text);
}

// Half a row height counts as one byte's width: width 90 with rows of 18 gives 10 bytes a line, or
// five double-byte characters.
int CGUIObject::WrapText() {
    const int unit = std::max(1, m_nRowHeight / 2);
    const int w = static_cast<int>(std::trunc(m_fWidth / static_cast<float>(unit)));
    return WrapBytes(m_szWrapped, sizeof m_szWrapped, m_szText, w);
}

void CGUIObject::GetWrappedLine(int n, char* out, size_t size) const {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (n < 0) return;
    const char* p = m_szWrapped;
    for (int i = 0; i < n; ++i) {
        p = std::strchr(p, '\n');
        if (!p) return;
        ++p;
    }
    const char* end = std::strchr(p, '\n');
    if (!*p) return;  // past the last line
    if (end == p) {
        if (size > 1) std::strcpy(out, "\n");
        return;
    }
    const size_t len = std::min(end ? static_cast<size_t>(end - p) : std::strlen(p), size - 1);
    std::memcpy(out, p, len);
    out[len] = '\0';
}

void CGUIObject::GetDisplayLines(int first, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!m_szText[0]) return;
    WrapText();
    size_t used = 0;
    char line[kTextBytes];
    for (int i = 0; i < m_nColumns; ++i) {
        GetWrappedLine(first + i, line, sizeof line);
        // An empty answer means the text has run out, since a blank line inside it comes back as a
        // line break.
        if (!line[0]) break;
        used += CopyWholeCharacters(out + used, size - used, line);
    }
}

// ---- rows and cells ------------------------------------------------------------

CGUIColumn::~CGUIColumn() {
    for (CGUIItem* cell = m_pFirstItem; cell;) {
        CGUIItem* next = cell->m_pNext;
        delete cell;
        cell = next;
    }
}

// The row owns the cell from here on and deletes it; m_bLinked keeps a cell from entering a second
// chain and being deleted twice. The cell copies the row's font and size as they stand now.
void CGUIColumn::AddItem(CGUIItem* cell) {
    if (!cell || cell->m_bLinked) return;
    cell->SetFont(m_nFont, m_nRowHeight);
    cell->m_fWidth = m_nRows != 0 ? m_fWidth / static_cast<float>(m_nRows) : m_fWidth;
    cell->m_fHeight = m_fHeight;
    cell->m_bLinked = true;
    cell->m_pNext = m_pFirstItem;
    m_pFirstItem = cell;
    ++m_nItemNum;
}

// The chain starts with the newest cell while i counts from the oldest, so with three cells item 0
// lies two steps in.
CGUIItem* CGUIColumn::GetItem(int i) const {
    if (i < 0 || i >= m_nItemNum) return nullptr;
    CGUIItem* cell = m_pFirstItem;
    for (int k = m_nItemNum - 1; cell && k > i; --k) cell = cell->m_pNext;
    return cell;
}

CGUIList::~CGUIList() {
    for (CGUIColumn* row = m_pFirstColumn; row;) {
        CGUIColumn* next = row->m_pNext;
        delete row;
        row = next;
    }
}

// In a list m_nRows divides the width and m_nColumns the height, so m_nColumns is the number of
// lines shown.
float CGUIList::CellWidth() const { return m_nRows != 0 ? m_fWidth / static_cast<float>(m_nRows) : m_fWidth; }

float CGUIList::RowPitch() const { return m_nColumns != 0 ? m_fHeight / static_cast<float>(m_nColumns) : m_fHeight; }

void CGUIList::AddColumn(CGUIColumn* row) {
    if (!row || row->m_bLinked) return;
    row->SetFont(m_nFont, m_nRowHeight);
    row->m_fWidth = m_fWidth;
    row->m_fHeight = RowPitch();
    row->SetRows(m_nRows);
    row->m_bLinked = true;
    row->m_pNext = m_pFirstColumn;
    m_pFirstColumn = row;
    ++m_nColumnNum;
}

CGUIColumn* CGUIList::GetRow(int i) const {
    if (i < 0 || i >= m_nColumnNum) return nullptr;
    CGUIColumn* row = m_pFirstColumn;
    for (int k = m_nColumnNum - 1; row && k > i; --k) row = row->m_pNext;
    return row;
}

// The row is stored before the cell is checked, so a false answer may still have changed
// m_nSelColumn.
bool CGUIList::SetFocus(int row, int cell) {
    if (m_nColumnNum == 0 || row < 0 || row >= m_nColumns) return false;
    m_nSelColumn = row;
    CGUIColumn* r = GetRow(row);
    if (!r || cell < 0 || cell >= r->m_nItemNum) return false;
    r->m_nSelItem = cell;
    m_nSelItem = cell;
    return true;
}

// A step past either end is refused whole, not shortened: from row 2 of 5, a step of 3 changes
// nothing.
bool CGUIList::Scroll(int n) {
    const long m = static_cast<long>(m_nFirstColumn) + n;
    if (m < 0 || m >= m_nColumnNum) return false;
    m_nFirstColumn = static_cast<int32_t>(m);
    return true;
}

void CGUIList::GetCellPos(int i, int r, float& x, float& y, float& z) const {
    x = m_fX + static_cast<float>(r) * CellWidth();
    y = m_fY + static_cast<float>(i) * RowPitch();
    z = m_fZ;
}

// The reverse of GetCellPos: `column` counts across and `row` down from the top line shown,
// without m_nFirstColumn added.
bool CGUIList::HitCell(float x, float y, int& column, int& row) const {
    if (!HitTest(x, y)) {
        column = row = -1;
        return false;
    }
    const float w = CellWidth(), h = RowPitch();
    column = w > 0.0f ? static_cast<int>(std::trunc((x - m_fX) / w)) : 0;
    row = h > 0.0f ? static_cast<int>(std::trunc((y - m_fY) / h)) : 0;
    return true;
}

// Empties the wrapped copies of the list, its first m_nColumns rows and their cells; the texts
// themselves stay.
void CGUIList::ClearAll() {
    for (int i = 0; i < m_nColumns; ++i) {
        CGUIColumn* row = GetRow(i);
        if (!row) break;
        for (int k = 0; k < row->m_nItemNum; ++k)
            if (CGUIItem* cell = row->GetItem(k)) cell->ClearWrap();
        row->ClearWrap();
    }
    ClearWrap();
}

}  // namespace VokD3D
