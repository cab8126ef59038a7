/*
 * Turns the game's control records into text boxes and lists, and routes keys, clicks, text and
 * drawing to them by control number. Two parallel tables map a number to its kind and to its place
 * in the box array or the list array; TextOf and ListOf read them and answer null for whatever
 * does not fit, which the other methods rely on. Init has to come first, since it hands in the
 * records and fonts and builds the controls. The focus number decides which box gets the keyboard,
 * and with it the keyboard layout and the platform's text input.
 */
#include "game/display/VokUI.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "game/data/ResRecords.h"
#include "game/display/GUIMarkup.h"
#include "game/display/VokDisplay.h"
#include "platform/KeyInput.h"

namespace VokD3D {

namespace {

// Values of m_pObjKind, by which TextOf and ListOf choose their array; -1 there marks a control
// that is not built.
constexpr int32_t kKindText = 0;
constexpr int32_t kKindList = 1;
// Every keymap's first layout is one without an input method.
constexpr int32_t kPlainLayout = 0;

// Keyboard state of every UI object in the process.
bool g_ctrlDown = false;
// While set, the left and right arrows extend the selection instead of going to ProcKey.
bool g_shiftSelecting = false;

// The two controls on which Shift starts a selection.
bool SelectsWithShift(int32_t index) { return index == 12 || index == 25; }

// Copies text without its leading and trailing bytes 1 to 32; the trailing
// trim stops at a byte of 128 or more.
void CopyTrimmed(char* out, size_t size, const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p >= 1 && *p <= 32) ++p;
    // Text of blanks alone leaves p on the terminator, so n is 0 and an empty string is copied.
    size_t n = std::strlen(reinterpret_cast<const char*>(p));
    while (n > 0 && p[n - 1] >= 1 && p[n - 1] <= 32) --n;
    // The trimmed end needs a terminator of its own and the source is const, hence the copy; more
    // than kTextBytes - 1 bytes are cut.
    char trimmed[CGUIObject::kTextBytes];
    n = std::min(n, sizeof trimmed - 1);
    std::memcpy(trimmed, p, n);
    trimmed[n] = '\0';
    CopyWholeCharacters(out, size, trimmed);
}

}  // namespace

// Nothing reaches the platform before the UI gets its controls: a test
// installs its double first.
CVokUI::CVokUI() : m_pPlatform(&PlatformGuiServices()) {}

CVokUI::~CVokUI() = default;

// Null puts the real platform back, so the other methods use m_pPlatform without testing it. The
// object is borrowed and must outlive its use here.
void CVokUI::SetPlatform(IGuiPlatform* platform) { m_pPlatform = platform ? platform : &PlatformGuiServices(); }

// ProcInputMessage sees a key-up only while a box has the focus; a flag whose key-up went
// elsewhere stays set until a later one or until this call.
void CVokUI::ResetKeyboardFlags() { g_ctrlDown = g_shiftSelecting = false; }

// The control and font tables are borrowed, not copied: CreateUI and VokStrBreak read them later,
// so they must stay alive. A null table counts as an empty one, whatever its count says.
void CVokUI::Init(HWND window, uint16_t ctrlCount, const SUICtrl* ctrls, uint16_t fontCount, const SFont* fonts) {
    m_hWnd = window;
    m_nCtrlNum = ctrls ? ctrlCount : 0;
    m_psUICtrl = ctrls;
    m_nFontNum = fonts ? fontCount : 0;
    m_psFont = fonts;
    m_fAdapt = 1.0f;
    CreateUI();
}

// Allocates the arrays and then fills them record by record. Until all four arrays exist
// m_bCreated stays false, so a failed allocation leaves a UI whose lookups answer null.
bool CVokUI::CreateUI() {
    DeleteAllObj();
    // The first controls take the layout over: the player's goes back when
    // the controls go, and the plain one stands until a box has the focus.
    if (!m_bLayoutTaken) {
        // Done once: a later rebuild keeps the layout recorded here, whatever is active by then.
        m_bLayoutTaken = true;
        m_pPlatform->SetTextInput(false);
        // Read before GetNoneImmKL, which may switch to the plain layout; the other way round the
        // plain one would be recorded as the player's.
        m_hOrgKL = m_pPlatform->ActiveKeyboardLayout();
        GetNoneImmKL();
    }
    m_nObjNum = m_nCtrlNum;
    if (m_nObjNum == 0 || !m_psUICtrl) return false;
    int lists = 0;
    // Whatever is not a list counts as a text box, the same split AddUIObj makes, so the arrays
    // fit exactly: 30 records with 4 lists give 4 lists and 26 boxes.
    for (int i = 0; i < m_nObjNum; ++i) lists += m_psUICtrl[i].kind == kGuiList;
    const int texts = m_nObjNum - lists;
    // An array of 0 elements still has a non-null address, so null means that memory ran out, not
    // that there are no boxes.
    m_pTexts.reset(new (std::nothrow) CGUIText[static_cast<size_t>(texts)]);
    m_nTextMax = m_pTexts ? texts : 0;
    if (!m_pTexts) return false;
    m_pLists.reset(new (std::nothrow) CGUIList[static_cast<size_t>(lists)]);
    m_nListMax = m_pLists ? lists : 0;
    if (!m_pLists) return false;
    m_pObjKind.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_nObjNum)]);
    m_pObjIndex.reset(new (std::nothrow) int32_t[static_cast<size_t>(m_nObjNum)]);
    if (!m_pObjKind || !m_pObjIndex) return false;
    // With -1 neither TextOf nor ListOf matches, so controls not reached when AddUIObj stops
    // halfway are answered with null.
    std::fill_n(m_pObjKind.get(), m_nObjNum, -1);
    std::fill_n(m_pObjIndex.get(), m_nObjNum, 0);
    // Set before the records are added, so that DeleteAllObj also takes down a UI whose building
    // stopped halfway.
    m_bCreated = true;
    for (int i = 0; i < m_nObjNum; ++i)
        if (!AddUIObj(m_psUICtrl[i], i)) return false;
    return true;
}

// Takes the next free entry of the matching array and notes it under control number i. Records of
// kinds text, list, text get positions 0, 0 and 1: each array counts for itself, so a control
// number is not an array position.
bool CVokUI::AddUIObj(const SUICtrl& record, int i) {
    const bool list = record.kind == kGuiList;
    CGUIObject* w = nullptr;
    int position = 0;
    if (list) {
        if (m_nListNum >= m_nListMax) return false;
        position = m_nListNum++;
        w = &m_pLists[static_cast<size_t>(position)];
    } else {
        if (m_nTextNum >= m_nTextMax) return false;
        position = m_nTextNum++;
        CGUIText& box = m_pTexts[static_cast<size_t>(position)];
        box.m_nKind = static_cast<int32_t>(record.kind);
        w = &box;
    }
    // The record's prefix need not be terminated within its field.
    char prefix[sizeof record.prefix + 1] = {};
    std::memcpy(prefix, record.prefix, sizeof record.prefix);
    w->SetPrefix(prefix);
    w->SetPosition(record.left, record.top, record.depth, m_fAdapt);
    // Subtracted as signed numbers: a left edge of 100 and a right edge of 90 give -10, not a huge
    // width.
    w->m_fWidth = static_cast<float>(static_cast<int>(record.right) - static_cast<int>(record.left));
    w->m_fHeight = static_cast<float>(static_cast<int>(record.bottom) - static_cast<int>(record.top));
    // A font index past the table takes font 0.
    const uint32_t font = record.fontIndex < m_nFontNum ? record.fontIndex : 0;
    // Without a font table m_psFont may be null, so it is not read and the height is 0.
    const int height = m_nFontNum > 0 ? m_psFont[font].height : 0;
    w->SetFont(static_cast<int>(font), height);
    if (list) {
        w->SetColumns(record.lineLength);
        w->SetRows(record.lineCount);
    } else {
        w->SetRows(record.lineCount);
        w->SetColumns(record.lineLength);
    }
    m_pObjKind[static_cast<size_t>(i)] = list ? kKindList : kKindText;
    m_pObjIndex[static_cast<size_t>(i)] = position;
    return true;
}

// Gives the player's layout back before the controls go; a second call does nothing. Pointers got
// from TextOf or ListOf are dead afterwards, while m_nFocus keeps its number for the rebuilt
// controls.
void CVokUI::DeleteAllObj() {
    if (!m_bCreated) return;
    // A negative layout means the platform could name none, so there is nothing to give back.
    if (m_hOrgKL >= 0) m_pPlatform->ActivateKeyboardLayout(m_hOrgKL);
    m_pPlatform->SetTextInput(false);
    m_pTexts.reset();
    m_pLists.reset();
    m_pObjKind.reset();
    m_pObjIndex.reset();
    m_nTextMax = m_nTextNum = m_nListMax = m_nListNum = 0;
    m_nObjNum = 0;
    m_bCreated = false;
}

// Answers null before the controls exist, for a number out of range, for a list, and for an entry
// not filled yet. A focus of -1 arrives as 4294967295 and fails the range test. The pointer holds
// until the next rebuild.
CGUIText* CVokUI::TextOf(uint32_t index) const {
    if (!m_bCreated || index >= static_cast<uint32_t>(m_nObjNum) || m_pObjKind[index] != kKindText) return nullptr;
    const int32_t at = m_pObjIndex[index];
    return at >= 0 && at < m_nTextNum ? &m_pTexts[static_cast<size_t>(at)] : nullptr;
}

CGUIList* CVokUI::ListOf(uint32_t index) const {
    if (!m_bCreated || index >= static_cast<uint32_t>(m_nObjNum) || m_pObjKind[index] != kKindList) return nullptr;
    const int32_t at = m_pObjIndex[index];
    return at >= 0 && at < m_nListNum ? &m_pLists[static_cast<size_t>(at)] : nullptr;
}

// The box that may take typing: null when a list has the focus or the focused box is hidden.
// Hiding a box leaves m_nFocus alone, so showing it again makes it the focused one again.
CGUIText* CVokUI::FocusedBox() const {
    if (m_nFocus < 0) return nullptr;
    CGUIText* box = TextOf(static_cast<uint32_t>(m_nFocus));
    return box && box->m_bShown ? box : nullptr;
}

bool CVokUI::IsInputObjActive() const { return FocusedBox() != nullptr; }

// Answers 0 for a message the UI took and 1 for one it left alone, which is every message while no
// shown box has the focus. For keys without a case of their own the box's ProcKey decides the
// answer.
int CVokUI::ProcInputMessage(HWND window, uint32_t message, uint32_t key, int32_t) {
    using namespace vokplat;
    if (!m_bCreated) return 1;
    // GetIMEName answers only when a window is known, so the latest one is kept.
    if (window != m_hWnd) m_hWnd = window;
    CGUIText* box = FocusedBox();
    if (!box) return 1;
    switch (message) {
    case kMsgChar: box->ProcChar(static_cast<unsigned char>(key)); return 0;
    case kMsgKeyDown:
        if (key == kVkControl) {
            g_ctrlDown = true;
            return box->ProcKey(key, g_ctrlDown);
        }
        if (key == kVkShift) {
            // On other controls Shift starts nothing, and the arrows keep going to ProcKey.
            if (SelectsWithShift(m_nFocus)) {
                box->BeginSelection();
                g_shiftSelecting = true;
            }
            return 0;
        }
        // Key-down carries a key code, not a character, and a letter's code is its capital. These
        // tests stand before ProcKey so that the shortcuts do not reach it.
        if (g_ctrlDown && key == 'C') {
            box->CopyToClipboard(*m_pPlatform);
            return 0;
        }
        if (g_ctrlDown && key == 'V') {
            box->PasteFromClipboard(*m_pPlatform);
            return 0;
        }
        if (g_shiftSelecting && (key == kVkLeft || key == kVkRight)) {
            box->ExtendSelection(key == kVkLeft ? -1 : 1);
            return 0;
        }
        return box->ProcKey(key, g_ctrlDown);
    case kMsgKeyUp:
        if (key == kVkControl) {
            g_ctrlDown = false;
            return 0;
        }
        if (key == kVkShift) {
            if (SelectsWithShift(m_nFocus)) {
                g_shiftSelecting = false;
                // Shift pressed and released with no arrow between has opened a selection that
                // never grew.
                box->CloseEmptySelection();
            }
            return 0;
        }
        // The release of Print Screen is the one key-up reported as not taken.
        return key == kVkSnapshot ? 1 : 0;
    default: return 1;
    }
}

// One test sets both the platform and the display's flag, so the two agree. It has to run after
// m_nFocus changes, not before.
void CVokUI::UpdateTextInput() {
    const bool active = FocusedBox() != nullptr;
    m_pPlatform->SetTextInput(active);
    if (IVokDisplay* display = GetVokDisplay(0)) display->m_bTextInput = active;
}

// Answers the control that had the focus before, or 1 with nothing changed when slot 0 has no
// display. The order matters: the old box's layout is saved while m_nFocus still names it, and
// only then does the new box's layout go in. A number out of range clears the focus.
int32_t CVokUI::SetFocus(uint32_t index, int32_t row, int32_t cell) {
    if (!GetVokDisplay(0)) return 1;
    const int32_t previous = m_nFocus;
    // The box the focus leaves keeps the layout its user chose in it.
    if (CGUIText* left = FocusedBox()) left->SaveKeyboardLayout(m_pPlatform->ActiveKeyboardLayout());
    if (!m_bCreated || index >= static_cast<uint32_t>(m_nObjNum)) {
        m_nFocus = -1;
    } else {
        m_nFocus = static_cast<int32_t>(index);
        // A list takes the focus with a row and a cell but no typing, so the plain layout follows
        // below.
        if (CGUIList* list = ListOf(index)) {
            list->SetFocus(row, cell);
            m_nListRow = row;
            m_nListCol = cell;
        } else if (CGUIText* box = FocusedBox()) {
            // A negative layout means none was saved in this box, and the active one stays.
            if (box->m_hKL >= 0) m_pPlatform->ActivateKeyboardLayout(box->m_hKL);
            box->m_bFocused = true;
        }
    }
    if (!FocusedBox()) GetNoneImmKL();
    // GetNoneImmKL has done this already when no box has the focus; this call serves the case
    // where one has.
    UpdateTextInput();
    return previous;
}

// Gives the focus to the control under the point with the greatest depth value: of two at 5 and 8,
// the one at 8 wins. On a tie the lower number keeps it, since only a greater value replaces the
// best.
void CVokUI::MouseClick(int32_t x, int32_t y) {
    if (!m_bCreated) return;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    int32_t winner = -1, winnerRow = -1, winnerCol = -1;
    float best = -9999.9f;
    for (int i = 0; i < m_nObjNum; ++i) {
        const auto index = static_cast<uint32_t>(i);
        CGUIObject* w = nullptr;
        int col = -1, row = -1;
        if (CGUIList* list = ListOf(index)) {
            // HitCell answers column before row, while SetFocus takes row before cell.
            if (!list->HitCell(fx, fy, col, row)) continue;
            w = list;
        } else if (CGUIText* box = TextOf(index)) {
            if (!box->HitTest(fx, fy)) continue;
            w = box;
        } else {
            continue;
        }
        if (w->m_fZ > best) {
            best = w->m_fZ;
            winner = i;
            winnerRow = row;
            winnerCol = col;
        }
    }
    // A click on nothing passes -1, which becomes a number out of range and clears the focus.
    SetFocus(static_cast<uint32_t>(winner), winnerRow, winnerCol);
}

bool CVokUI::Display(uint32_t index, bool show) {
    CGUIObject* w = TextOf(index);
    if (!w) w = ListOf(index);
    if (!w) return false;
    w->m_bShown = show;
    return true;
}

// The low part is the whole number capped at 2000000000, not the remainder of the high part:
// 1234567890 gives 12 and 1234567890, and 5000000000 gives 50 and 2000000000. Boxes of other kinds
// answer false with both at 0.
bool CVokUI::GetNumber(uint32_t index, uint32_t& high, uint32_t& low) {
    high = low = 0;
    CGUIText* box = TextOf(index);
    if (!box || box->m_nKind != kGuiEditNumber) return false;
    const double v = box->GetNumber();
    high = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v / 100000000.0)));
    low = v > 2000000000.0 ? 2000000000u : static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v)));
    return true;
}

// Row and cell matter only for lists, whose cell text is copied untrimmed; a box's text loses its
// outer blanks. On false, out holds an empty string if it has room for one.
bool CVokUI::GetString(uint32_t index, char* out, size_t size, int32_t row, int32_t cell, bool display) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (CGUIList* list = ListOf(index)) {
        CGUIColumn* r = list->GetRow(row);
        CGUIItem* item = r ? r->GetItem(cell) : nullptr;
        if (!item) return false;
        if (display) item->GetDisplayLines(0, out, size);
        else CopyWholeCharacters(out, size, item->GetText());
        return true;
    }
    CGUIText* box = TextOf(index);
    if (!box) return false;
    if (display) {
        char shown[CGUIObject::kTextBytes];
        box->GetDisplayText(shown, sizeof shown);
        CopyTrimmed(out, size, shown);
    } else {
        CopyTrimmed(out, size, box->GetText());
    }
    return true;
}

bool CVokUI::SetString(uint32_t index, const char* text, int32_t row, int32_t cell) {
    if (!text) return false;
    if (CGUIList* list = ListOf(index)) {
        CGUIColumn* r = list->GetRow(row);
        CGUIItem* item = r ? r->GetItem(cell) : nullptr;
        if (!item) return false;
        item->SetText(text);
        return true;
    }
    CGUIText* box = TextOf(index);
    if (!box) return false;
    // A selection in progress ends first, so the text kept for a refusal
    // holds no highlight codes.
    box->EndSelection();
    char old[CGUIObject::kTextBytes];
    std::memcpy(old, box->m_szText, sizeof old);
    box->SetText(text);
    // IsFull judges the box with the new text in it, so the text goes in first and the old one
    // comes back on a refusal. List cells get no such test.
    if (box->IsFull(0)) {
        box->SetText(old);
        return false;
    }
    return true;
}

bool CVokUI::ClearString(uint32_t index) {
    if (CGUIText* box = TextOf(index)) {
        box->Clear();
        return true;
    }
    if (CGUIList* list = ListOf(index)) {
        list->ClearAll();
        return true;
    }
    return false;
}

// Adds one row, each cell closed by a byte 0x01: "Sword", 0x01, "3", 0x01 makes two cells, and
// without the last 0x01 only "Sword" is added. Two such bytes in a row make an empty cell.
bool CVokUI::AddListString(uint32_t index, const char* text) {
    CGUIList* list = ListOf(index);
    if (!list || !text) return false;
    auto* row = new (std::nothrow) CGUIColumn;
    if (!row) return false;
    // The list has the row before its cells are made, so if memory runs out the answer is false
    // but the row stays, with the cells added so far.
    list->AddColumn(row);
    char piece[CGUIObject::kTextBytes];
    for (const char* p = text;;) {
        const char* end = std::strchr(p, '\x01');
        if (!end) break;  // what follows the last 0x01 is no cell
        const size_t n = std::min(static_cast<size_t>(end - p), sizeof piece - 1);
        std::memcpy(piece, p, n);
        piece[n] = '\0';
        auto* cell = new (std::nothrow) CGUIItem;
        if (!cell) return false;
        cell->SetText(piece);
        row->AddItem(cell);
        // Goes on from the separator, not from the copied length, so the rest of an overlong cell
        // does not become the next one.
        p = end + 1;
    }
    return true;
}

bool CVokUI::SetListColumnAndRow(uint32_t index, int32_t a, int32_t b) {
    CGUIList* list = ListOf(index);
    if (!list) return m_bCreated && index < static_cast<uint32_t>(m_nObjNum) && m_pObjKind[index] == kKindList;
    list->SetColumns(a);
    list->SetRows(b);
    return true;
}

// The last argument has no effect; the sign and size of n alone direct the scroll.
bool CVokUI::ScrollList(uint32_t index, int32_t n, bool) {
    CGUIList* list = ListOf(index);
    if (!list) return m_bCreated && index < static_cast<uint32_t>(m_nObjNum) && m_pObjKind[index] == kKindList;
    list->Scroll(n);
    return true;
}

bool CVokUI::UITransalte(uint32_t index, uint16_t x, uint16_t y, uint16_t z) {
    if (CGUIList* list = ListOf(index)) {
        list->SetPosition(x, y, z, m_fAdapt);
        return true;
    }
    if (CGUIText* box = TextOf(index)) {
        // A box's coordinates are read as signed 16-bit numbers, so 65526 is passed on as -10.
        box->SetPosition(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), m_fAdapt);
        return true;
    }
    return false;
}

bool CVokUI::RenderUI() {
    for (int i = 0; i < m_nObjNum; ++i) RenderObj(static_cast<uint32_t>(i));
    return true;
}

// A box draws itself; a list is drawn here, with one RenderText call per visible cell. A hidden
// list still answers true, and false means the number names no control.
bool CVokUI::RenderObj(uint32_t index) {
    if (CGUIText* box = TextOf(index)) {
        // SetFocus marks the new box but does not unmark the one it leaves, so the focus number
        // has to match too.
        box->Render(box->m_bFocused && m_nFocus == static_cast<int32_t>(index), m_fAdapt);
        return true;
    }
    CGUIList* list = ListOf(index);
    if (!list) return false;
    IVokDisplay* display = GetVokDisplay(0);
    if (!display || !list->m_bShown) return true;
    // Made at the first drawing and kept by the list; its fields are filled anew for each cell.
    if (!list->m_pTextInfo) list->m_pTextInfo = std::make_unique<STextInfo>();
    STextInfo& request = *list->m_pTextInfo;
    const long width = display->m_psRenderer ? display->m_psRenderer->width : 0;
    const long height = display->m_psRenderer ? display->m_psRenderer->height : 0;
    const size_t prefix = std::strlen(list->m_szPrefix);
    // What the list calls columns are its rows here, and the window over them stops at the last
    // one: first 3, 5 visible and 6 in all draws rows 3, 4 and 5.
    for (int i = 0; i < list->m_nColumns && list->m_nFirstColumn + i < list->m_nColumnNum; ++i) {
        CGUIColumn* row = list->GetRow(list->m_nFirstColumn + i);
        if (!row) break;
        for (int r = 0; r < row->m_nRows && row->m_nFirstItem + r < row->m_nItemNum; ++r) {
            CGUIItem* cell = row->GetItem(row->m_nFirstItem + r);
            if (!cell) break;
            // The prefix goes in without its terminator and the cell's text is written right
            // behind it, so one string carries both.
            std::memcpy(m_szText, list->m_szPrefix, prefix);
            cell->GetDisplayLines(0, m_szText + prefix, sizeof m_szText - prefix);
            float x = 0, y = 0, z = 0;
            // Positions count from the first visible row and cell, not from the start of the list,
            // so scrolled content is drawn from the top.
            list->GetCellPos(i, r, x, y, z);
            request.SetText(m_szText);
            request.rect.left = request.rect.top = 0;
            request.rect.right = width;
            request.rect.bottom = height;
            request.wrap = 0;
            request.offsetX = static_cast<float>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(x))));
            request.offsetY = static_cast<float>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(y))));
            request.z = static_cast<float>(static_cast<uint32_t>(static_cast<int64_t>(std::trunc(z))));
            request.caret = -1;
            request.fontId = static_cast<uint16_t>(list->m_nFont);
            display->RenderText(&request);
        }
    }
    return true;
}

void CVokUI::OnCopy() {
    if (CGUIText* box = FocusedBox()) box->CopyToClipboard(*m_pPlatform);
}

void CVokUI::OnPaste() {
    if (CGUIText* box = FocusedBox()) box->PasteFromClipboard(*m_pPlatform);
}

// Column 1 lies at the box's left edge and each column is half a row height wide: a box at 100
// with the caret in column 5 and rows of 16 gives 100 + 4 * 16 / 2 = 132.
bool CVokUI::GetInputCursorX(int32_t& x) {
    x = 0;
    if (!m_bCreated || m_nFocus < 0 || m_nFocus >= m_nObjNum || m_pObjKind[m_nFocus] != kKindText) return false;
    CGUIText* box = TextOf(static_cast<uint32_t>(m_nFocus));
    if (!box) return true;
    if (!box->m_bShown) return false;
    x = static_cast<int32_t>(
        std::trunc(box->m_fX + static_cast<float>((box->m_nCaretCol - 1) * box->m_nRowHeight / 2)));
    return true;
}

bool CVokUI::GetInputCursorY(int32_t& y) {
    y = 0;
    if (!m_bCreated || m_nFocus < 0 || m_nFocus >= m_nObjNum || m_pObjKind[m_nFocus] != kKindText) return false;
    CGUIText* box = TextOf(static_cast<uint32_t>(m_nFocus));
    if (!box) return true;
    if (!box->m_bShown) return false;
    // Unlike the column, the row is not lowered by 1: a box at 200 with the caret in row 1 and
    // rows of 16 gives 216.
    y = static_cast<int32_t>(std::trunc(box->m_fY + static_cast<float>(box->m_nCaretRow * box->m_nRowHeight)));
    return true;
}

bool CVokUI::GetIMEName(char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (!m_hWnd) return false;
    const std::string name = m_pPlatform->InputMethodName();
    if (!name.empty()) {
        CopyWholeCharacters(out, size, name.c_str());
        return true;
    }
    // No input method names itself: a layout other than the plain one
    // still counts as one, without a name.
    const int32_t active = m_pPlatform->ActiveKeyboardLayout();
    // Until GetNoneImmKL has settled the plain layout, kPlainLayout stands in for it. With plain
    // layout 0, an active 0 answers false and an active 2 gets the fallback name.
    if (active < 0 || active == (m_hNoneImmKL >= 0 ? m_hNoneImmKL : kPlainLayout)) return false;
    CopyWholeCharacters(out, size, "Unknow");
    return true;
}

// The plain layout's text input is the focused box's: a reload rebuilds the
// boxes, its start stories focus one, and this call comes after them; text
// input switched off here would leave that box deaf to the keyboard.
int32_t CVokUI::GetNoneImmKL() {
    UpdateTextInput();
    const int32_t active = m_pPlatform->ActiveKeyboardLayout();
    // When the platform can name no layout nothing is switched, and the answer may still be
    // negative.
    if (active < 0) return m_hNoneImmKL;
    if (m_hNoneImmKL < 0) m_hNoneImmKL = kPlainLayout;
    if (active != m_hNoneImmKL) m_pPlatform->ActivateKeyboardLayout(m_hNoneImmKL);
    return m_hNoneImmKL;
}

bool CVokUI::GetOKStr(char* out) {
    if (out) out[0] = '\0';
    return false;
}

bool CVokUI::GetTransStr(char* out) {
    if (out) out[0] = '\0';
    return false;
}

bool CVokUI::GetWordTable(char* out) {
    if (out) out[0] = '\0';
    return false;
}

// The width of one character comes from the first text box, or without boxes from font 0, where a
// height of 16 gives (16 + 2) / 2 = 9; with neither it is 1.
bool CVokUI::VokStrBreak(char* out, size_t size, const char* text, int32_t width) {
    int unit = 1;
    if (m_nTextNum > 0) unit = m_pTexts[0].m_nCharWidth;
    else if (m_nFontNum > 0) unit = (m_psFont[0].height + 2) / 2;
    return BreakMarkedText(out, size, text, width, unit);
}

}  // namespace VokD3D
