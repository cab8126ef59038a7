// The edit box: typing byte by byte with double-byte characters and markup
// codes kept whole, the caret, a selection marked by highlight codes inside
// the contents, the clipboard and drawing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/display/GUIMarkup.h"
#include "game/display/GUIObject.h"
#include "game/display/VokDisplay.h"
#include "platform/KeyInput.h"

namespace VokD3D {

namespace {

// The last place of the buffer is kept for the terminator.
constexpr int kMaxLength = CGUIObject::kTextBytes - 1;
constexpr int kStartBytes = sizeof CGUIText::kSelStart - 1;  // 9
constexpr int kEndBytes = sizeof CGUIText::kSelEnd - 1;      // 3
// Capacity and ExtendSelection count both codes together by kSelMarkBytes, so it must follow any
// change to the codes.
static_assert(kStartBytes + kEndBytes == CGUIText::kSelMarkBytes);

// Typing sends a double-byte character as two bytes, one message each; these
// say that the byte just taken was a lead byte, so the next one is its trail
// byte whatever its value (a trail byte may look like ASCII). One for
// typing, one for typing over a selection.
bool g_afterLead = false;
// Both flags are shared by all edit boxes, so the two bytes of a character must reach the same box
// one right after the other.
bool g_afterLeadOverSelection = false;

// Takes `byte` into the flag and answers whether it is a trail byte.
bool TakeByte(bool& afterLead, unsigned char byte) {
    const bool trail = afterLead;
    // A trail byte may itself lie in the lead range, so it must not open another character: of
    // 0xB0 0xA1 the first sets the flag, the second clears it and is answered as trail.
    afterLead = !trail && IsGuiLeadByte(byte);
    return trail;
}

}  // namespace

// Creates the one request that MoveLine and Render fill again on each call; a caret of -1 means
// none is drawn.
CGUIText::CGUIText() {
    m_pTextInfo = std::make_unique<STextInfo>();
    m_pTextInfo->caret = -1;
    ComposeText(m_szText);
}

int CGUIText::Length() const { return static_cast<int>(std::strlen(m_szText)); }

// The room in bytes, highlight codes included while selecting so that they take none of the
// player's: 2 rows of 20 columns hold 40 bytes, or 52 with a selection open.
int CGUIText::Capacity() const {
    long long room = static_cast<long long>(m_nRows) * m_nColumns;
    if (room < 0) room = 0;
    if (m_bSelecting) room += kSelMarkBytes;
    return static_cast<int>(std::min<long long>(room, kMaxLength));
}

bool CGUIText::IsFull(int n) const { return static_cast<long long>(Length()) + n > Capacity(); }

// The old highlight codes go with the old contents, so the selection state is just reset; taking
// them out by m_nAnchor would cut into the new text.
void CGUIText::SetText(const char* text) {
    if (!text) return;
    CGUIObject::SetText(text);
    if (std::strcmp(m_szText, "\r\n") == 0) m_szText[0] = '\0';
    m_bSelecting = m_bSelectLeft = m_bSelectRight = false;
    m_nCaret = Length();
}

// Reading changes the box: the selection ends, so the caller gets the text without highlight
// codes. The blanks are replaced two bytes for two, which keeps m_nAnchor and m_nStep right for
// EndSelection.
const char* CGUIText::GetText() {
    if (m_nKind == kGuiEditText) {
        // Full-width blanks and a few symbol pairs read as two spaces.
        auto blank = [](unsigned char lead, unsigned char trail) {
            return (lead == 0xA1 && trail == 0xA1) || (lead == 0xA4 && trail >= 0xF4 && trail <= 0xFE) ||
                   (lead == 0xA5 && trail >= 0xF7 && trail <= 0xFE) || (lead == 0xA9 && trail >= 0xA1 && trail <= 0xFE);
        };
        for (int i = 0; m_szText[i];) {
            const auto lead = static_cast<unsigned char>(m_szText[i]);
            if (IsGuiLeadByte(lead) && m_szText[i + 1]) {
                if (blank(lead, static_cast<unsigned char>(m_szText[i + 1]))) m_szText[i] = m_szText[i + 1] = ' ';
                i += 2;
            } else {
                ++i;
            }
        }
    }
    EndSelection();
    return m_szText;
}

// A password shows one mask character per byte, so a double-byte character shows two.
void CGUIText::GetDisplayText(char* out, size_t size) const {
    if (!out || size == 0) return;
    const size_t n = CopyWholeCharacters(out, size, m_szText);
    if (m_nKind == kGuiEditPassword) std::memset(out, static_cast<unsigned char>(m_nMaskChar), n);
}

// Bytes that are not digits are passed over, so "1a2" gives 12 and an empty box 0. Highlight codes
// count towards the length, so the selection should be ended first.
double CGUIText::GetNumber() const {
    if (m_nKind != kGuiEditNumber || Length() > m_nMaxDigits) return -1.0;
    int64_t value = 0;
    for (const char* p = m_szText; *p; ++p)
        if (*p >= '0' && *p <= '9') value = value * 10 + (*p - '0');
    return static_cast<double>(value);
}

void CGUIText::Clear() {
    m_szText[0] = '\0';
    m_nCaret = 0;
    m_bSelecting = m_bSelectLeft = m_bSelectRight = false;
}

// ---- bytes and units -------------------------------------------------------------

void CGUIText::InsertBytes(int at, const char* bytes, int n) {
    const int len = Length();
    // A piece too long for the buffer is cut without notice, so a caller that needs it whole
    // checks the room first, as BeginSelection does.
    n = std::min(n, kMaxLength - len);
    if (n <= 0 || at < 0 || at > len) return;
    // The extra byte carries the terminator along.
    std::memmove(m_szText + at + n, m_szText + at, static_cast<size_t>(len - at) + 1);
    std::memcpy(m_szText + at, bytes, static_cast<size_t>(n));
}

void CGUIText::RemoveBytes(int at, int n) {
    const int len = Length();
    if (at < 0 || at >= len || n <= 0) return;
    n = std::min(n, len - at);
    std::memmove(m_szText + at, m_szText + at + n, static_cast<size_t>(len - at - n) + 1);
}

// Fills `classes` with the display's class for the text's bytes, zeroed first so that bytes left
// unset read as 0. Without a display or for an empty text it fails, and the Step methods then
// answer the position unmoved.
bool CGUIText::Classes(const char* text, char* classes) const {
    IVokDisplay* display = GetVokDisplay(0);
    if (!display || !text[0]) return false;
    std::memset(classes, 0, kTextBytes);
    if (!display->TranslateText(0, classes, text)) return false;
    classes[kTextBytes - 1] = '\0';
    return true;
}

// Gives the position one unit further: one byte for class 't', two for 'T', a bracket group up to
// its ']', and for other classes everything up to the next 't'.
int CGUIText::StepRight(const char* text, int at) const {
    const int len = static_cast<int>(std::strlen(text));
    char cls[kTextBytes];
    if (at >= len || at < 0 || !Classes(text, cls)) return at;
    auto classAt = [&](int i) { return i < len && cls[i] ? cls[i] : 't'; };
    // The byte right before a group's '[' is stepped alone; the next step then crosses the whole
    // group.
    if (at + 1 < len && classAt(at + 1) == '[') return at + 1;
    switch (classAt(at)) {
    case '[': {
        int j = at + 1;
        while (j < len && classAt(j) != ']') ++j;
        // A group without its ']' leaves j at len, so the step ends with the text.
        return std::min(j + 1, len);
    }
    case 'T': return std::min(at + 2, len);
    case 't': return at + 1;
    default: {
        int j = at + 1;
        while (j < len && classAt(j) != 't') ++j;
        return j;
    }
    }
}

// Judges by the byte before `at`, so `at` must stand between units and not inside one.
int CGUIText::StepLeft(const char* text, int at) const {
    const int len = static_cast<int>(std::strlen(text));
    char cls[kTextBytes];
    if (at <= 0 || at > len || !Classes(text, cls)) return at;
    // The indexes stay between 0 and at - 1, so this needs no length test as StepRight's does.
    auto classAt = [&](int i) { return cls[i] ? cls[i] : 't'; };
    switch (classAt(at - 1)) {
    case ']': {
        int j = at - 1;
        while (j > 0 && classAt(j) != '[') --j;
        return j;
    }
    case 'T': return std::max(at - 2, 0);
    case 't': return at - 1;
    default: {
        int j = at - 1;
        while (j > 0 && classAt(j) != 't') --j;
        return j;
    }
    }
}

// ---- typing ----------------------------------------------------------------------

bool CGUIText::InsertChar(unsigned char byte, bool trail) {
    if (byte == '\r') return true;
    // The character filters skip trail bytes, because a trail byte may equal a backslash (0x5C)
    // and still belong to its character.
    if (!trail) {
        if (m_nKind == kGuiEditNumber && (byte < '0' || byte > '9' || Length() >= m_nMaxDigits)) return false;
        if ((m_nKind == kGuiEditText || m_nKind == kGuiEditPassword) && (byte == '"' || byte == '\'' || byte == '\\'))
            return false;
    } else if (!m_bTrailOk) {
        return false;  // its lead byte was refused
    }
    const bool lead = !trail && IsGuiLeadByte(byte);
    // A lead byte asks for two places at once. With one byte left it is refused, and m_bTrailOk
    // then makes its trail byte be refused too, so no half character is stored.
    if (IsFull(lead ? 2 : 1)) return false;
    m_nCaret = std::clamp(m_nCaret, 0, Length());
    char stored = static_cast<char>(byte);
    if (byte == ';' && !trail) {
        // A number code: backslash, 't', digits, then ';' kept as 0x02.
        int j = m_nCaret - 1;
        while (j >= 0 && m_szText[j] >= '0' && m_szText[j] <= '9') --j;
        // j stands on the byte before the digits; it must be at least 1 for the backslash to lie
        // inside the buffer.
        if (j >= 1 && m_szText[j] == 't' && m_szText[j - 1] == '\\') stored = '\x02';
    }
    InsertBytes(m_nCaret, &stored, 1);
    ++m_nCaret;
    return true;
}

// A byte typed while selecting replaces the selection. Control bytes are not stored; outside a
// selection they also drop a pending lead byte.
void CGUIText::ProcChar(unsigned char byte) {
    if (m_bSelecting && byte != '\n' && byte >= 28) {
        ReplaceSelection(byte);
        return;
    }
    if (byte == '\n' || byte < 28) {
        g_afterLead = false;
        return;
    }
    // The flag takes the byte before InsertChar may refuse it, so the trail byte of a refused
    // character is still known as one.
    const bool trail = TakeByte(g_afterLead, byte);
    m_bTrailOk = InsertChar(byte, trail);
}

// Leaves an empty selection open behind the byte, so the next byte comes here too. For a
// double-byte character that call takes the codes out again and puts the trail byte right behind
// its lead.
void CGUIText::ReplaceSelection(unsigned char byte) {
    const bool trail = TakeByte(g_afterLeadOverSelection, byte);
    const int start = RemoveMarks();
    if (m_nStep > 0) RemoveBytes(start, m_nStep);
    // Must come before InsertChar, whose room would otherwise count 12 bytes for codes already
    // gone, and before BeginSelection, which does nothing while a selection is open.
    m_bSelecting = m_bSelectLeft = m_bSelectRight = false;
    m_nCaret = start;
    m_bTrailOk = InsertChar(byte, trail);
    BeginSelection();
}

// Left, Right, Home, End and Return end the selection first, so they work on text without
// highlight codes. The answer is 1 for the five keys listed below and otherwise `ctrl`, whether or
// not the key changed the text.
int CGUIText::ProcKey(uint32_t key, int ctrl) {
    using namespace vokplat;
    switch (key) {
    case kVkBack: DeleteChar(true); break;
    case kVkReturn:
        EndSelection();
        // Comes after EndSelection, since the highlight's own start code would otherwise be taken
        // for an open code.
        CloseMarkup();
        break;
    case kVkEnd:
        EndSelection();
        m_nCaret = Length();
        break;
    case kVkHome:
        EndSelection();
        m_nCaret = 0;
        break;
    case kVkLeft:
        EndSelection();
        m_nCaret = StepLeft(m_szText, std::clamp(m_nCaret, 0, Length()));
        break;
    case kVkRight:
        EndSelection();
        m_nCaret = StepRight(m_szText, std::clamp(m_nCaret, 0, Length()));
        break;
    case kVkUp: MoveLine(true); break;
    case kVkDown: MoveLine(false); break;
    case kVkDelete: DeleteChar(false); break;
    default: break;
    }
    switch (key) {
    case kVkTab:
    case kVkReturn:
    case kVkShift:
    case kVkControl:
    case kVkEscape: return 1;
    default: return ctrl;
    }
}

void CGUIText::DeleteChar(bool backwards) {
    if (m_bSelecting) {
        // DeleteSelection calls back here for an empty selection, but closes it first, so the
        // calls do not go round.
        DeleteSelection(backwards);
        return;
    }
    const int len = Length();
    m_nCaret = std::clamp(m_nCaret, 0, len);
    if (backwards) {
        if (m_nCaret == 0) return;
        const int from = StepLeft(m_szText, m_nCaret);
        RemoveBytes(from, m_nCaret - from);
        m_nCaret = from;
    } else {
        if (m_nCaret >= len) return;
        // Without a display StepRight does not move, the count is 0 and nothing is removed.
        RemoveBytes(m_nCaret, StepRight(m_szText, m_nCaret) - m_nCaret);
    }
}

void CGUIText::CloseMarkup() {
    // Blanks broken codes with spaces, byte for byte, so positions and the caret hold, and appends
    // "\e" when a colour or highlight code was kept.
    int len = Length();
    bool coloured = false;
    for (int i = 0; i < len;) {
        const auto c = static_cast<unsigned char>(m_szText[i]);
        if (c == '\\' && i + 1 < len) {
            const char next = m_szText[i + 1];
            // A doubled backslash is passed whole, so its second half does not open a code with
            // the letter behind it.
            if (next == '\\') {
                i += 2;
                continue;
            }
            if (next == 'c' || next == 'b') {
                const int j = i + 2;
                // A code at the very end, or with another backslash right behind it, has no value
                // and is blanked.
                if (j >= len || m_szText[j] == '\\') m_szText[i] = m_szText[i + 1] = ' ';
                else coloured = true;
                i += 2;
                continue;
            }
            if (next == '[') {
                int k = i + 2;
                while (k < len && m_szText[k] != '\\' && m_szText[k] != ']')
                    k += IsGuiLeadByte(static_cast<unsigned char>(m_szText[k])) && k + 1 < len ? 2 : 1;
                // A group that meets a backslash or the end before its ']' loses its opening; an
                // empty group is blanked with its ']'.
                if (k >= len || m_szText[k] != ']') {
                    m_szText[i] = m_szText[i + 1] = ' ';
                } else if (k == i + 2) {
                    m_szText[i] = m_szText[i + 1] = m_szText[k] = ' ';
                }
                i += 2;
                continue;
            }
        }
        // Whole characters are skipped so that a trail byte equal to a backslash is not read as a
        // code.
        i += IsGuiLeadByte(c) && i + 1 < len ? 2 : 1;
    }
    if (!coloured) return;
    if (len > kMaxLength - 2) {
        // The end code takes the last two places; no character is cut in half.
        char kept[kTextBytes];
        // Just the length is used: at most 2045 bytes stay, the end code takes places 2045 and
        // 2046, and the terminator 2047.
        len = static_cast<int>(CopyWholeCharacters(kept, static_cast<size_t>(kMaxLength - 2) + 1, m_szText));
    }
    m_szText[len] = '\\';
    m_szText[len + 1] = 'e';
    m_szText[len + 2] = '\0';
    m_nCaret = std::clamp(m_nCaret, 0, len + 2);
}

// Does nothing in a one-row box. The display works on prefix and contents together and gets the
// byte before the caret: a 3-byte prefix and caret 5 ask about byte 7, and an answer of 12 sets
// the caret to 10.
void CGUIText::MoveLine(bool up) {
    if (m_nRows < 2) return;
    IVokDisplay* display = GetVokDisplay(0);
    if (!display) return;
    ComposeText(m_szText);
    STextInfo& request = *m_pTextInfo;
    request.SetText(m_szComposed);
    request.wrap = 0;
    request.rect.left = static_cast<long>(std::trunc(m_fX));
    request.rect.top = static_cast<long>(std::trunc(m_fY));
    request.rect.right = static_cast<long>(std::trunc(m_fX + m_fWidth));
    request.rect.bottom = static_cast<long>(std::trunc(m_fY + m_fHeight));
    request.offsetX = request.offsetY = 0.0f;
    request.z = m_fZ;
    request.fontId = static_cast<uint16_t>(m_nFont);
    const int prefix = static_cast<int>(std::strlen(m_szPrefix));
    int moved = 0;
    if (display->MoveCaret(static_cast<uint32_t>(m_nFont), &request, prefix + m_nCaret - 1, moved, up))
        m_nCaret = std::clamp(moved - prefix + 1, 0, Length());
}

// ---- selection -------------------------------------------------------------------

int CGUIText::RemoveMarks() {
    if (!m_bSelecting) return m_nCaret;
    // The end code goes first, while the start code still fills its 9 bytes: with m_nAnchor 4 and
    // m_nStep 6 it sits at 19. m_bSelecting stays set, so the caller either clears it or calls
    // PutMarks again.
    RemoveBytes(m_nAnchor + kStartBytes + m_nStep, kEndBytes);
    RemoveBytes(m_nAnchor, kStartBytes);
    return m_nAnchor;
}

void CGUIText::PutMarks() {
    // The end code goes in first because m_nAnchor and m_nStep are places in the text without
    // codes, and the start code would shift them.
    InsertBytes(m_nAnchor + m_nStep, kSelEnd, kEndBytes);
    InsertBytes(m_nAnchor, kSelStart, kStartBytes);
}

// Checks the buffer's limit and not Capacity, so a box the player has filled can still open a
// selection.
void CGUIText::BeginSelection() {
    if (m_bSelecting) return;
    // The codes must fit whole, or no selection begins.
    if (Length() + kSelMarkBytes > kMaxLength) return;
    m_nCaret = std::clamp(m_nCaret, 0, Length());
    m_nAnchor = m_nCaret;
    m_nStep = 0;
    PutMarks();
    m_bSelecting = true;
    m_bSelectLeft = m_bSelectRight = false;
}

// Moves one end by one unit, whatever the size of n. In "abcd" with the caret at 1, right selects
// "b", left then empties the selection, and left again selects "a": the direction turns through
// the empty selection.
void CGUIText::ExtendSelection(int n) {
    if (!m_bSelecting || n == 0) return;
    // The codes come out for the step, so the units and m_nStep are measured on the plain
    // contents.
    const int start = RemoveMarks();
    const int end = start + m_nStep;
    if (n > 0) {
        if (m_bSelectLeft) {
            // The start stops at the end even if the unit is longer, which keeps m_nStep from
            // going negative.
            const int moved = std::min(StepRight(m_szText, start), end);
            m_nAnchor = moved;
            m_nStep = end - moved;
            m_bSelectLeft = m_nStep > 0;
        } else {
            m_nStep = StepRight(m_szText, end) - start;
            m_bSelectRight = m_nStep > 0;
        }
    } else {
        if (m_bSelectRight) {
            m_nStep = std::max(StepLeft(m_szText, end), start) - start;
            m_bSelectRight = m_nStep > 0;
        } else {
            const int moved = StepLeft(m_szText, start);
            m_nAnchor = moved;
            m_nStep = end - moved;
            m_bSelectLeft = m_nStep > 0;
        }
    }
    PutMarks();
    // After a selection to the right the caret stands behind the end code, otherwise before the
    // start code.
    m_nCaret = m_bSelectRight ? m_nAnchor + kSelMarkBytes + m_nStep : m_nAnchor;
}

void CGUIText::CloseEmptySelection() {
    if (!m_bSelecting || m_nStep > 0) return;
    m_nCaret = RemoveMarks();
    m_bSelecting = m_bSelectLeft = m_bSelectRight = false;
}

void CGUIText::EndSelection() {
    if (!m_bSelecting) return;
    const int start = RemoveMarks();
    // The caret goes to the end that was moving, so this must read m_bSelectRight before the flags
    // are cleared.
    m_nCaret = m_bSelectRight ? start + m_nStep : start;
    m_bSelecting = m_bSelectLeft = m_bSelectRight = false;
}

void CGUIText::DeleteSelection(bool backwards) {
    if (!m_bSelecting) return;
    // With nothing selected one character goes, as without a selection; either way an empty
    // selection is open again afterwards.
    if (m_nStep == 0) {
        CloseEmptySelection();
        DeleteChar(backwards);
    } else {
        const int start = RemoveMarks();
        RemoveBytes(start, m_nStep);
        m_nCaret = start;
        m_bSelecting = m_bSelectLeft = m_bSelectRight = false;
    }
    BeginSelection();
}

std::string CGUIText::SelectedText() const {
    if (!m_bSelecting || m_nStep <= 0) return {};
    return std::string(m_szText + m_nAnchor + kStartBytes, static_cast<size_t>(m_nStep));
}

void CGUIText::CopyToClipboard(IGuiClipboard& clipboard) {
    // One of the two flags is set while at least one byte is selected, so an empty selection
    // leaves the clipboard as it was.
    if (m_nKind == kGuiEditPassword || !m_szText[0] || !m_bSelecting || (!m_bSelectLeft && !m_bSelectRight)) return;
    clipboard.PutText(SelectedText());
}

void CGUIText::PasteFromClipboard(IGuiClipboard& clipboard) {
    if (m_nKind == kGuiEditPassword) return;
    std::string pasted;
    // The clipboard is read before anything changes, so a failed read leaves the selection and the
    // text alone.
    if (!clipboard.TakeText(pasted)) return;
    // A highlighted text is replaced; an empty highlight only closes.
    if (m_bSelecting) {
        const int start = RemoveMarks();
        if (m_nStep > 0) RemoveBytes(start, m_nStep);
        m_nCaret = start;
        m_bSelecting = m_bSelectLeft = m_bSelectRight = false;
    }
    // Measured once the selection is closed, so the 12 bytes for its codes are not offered to the
    // pasted text.
    const int room = std::max(0, Capacity() - Length());
    char cut[kTextBytes];
    const int n = static_cast<int>(CopyWholeCharacters(cut, static_cast<size_t>(room) + 1, pasted.c_str()));
    m_nCaret = std::clamp(m_nCaret, 0, Length());
    InsertBytes(m_nCaret, cut, n);
}

// ---- drawing ---------------------------------------------------------------------

void CGUIText::Render(bool caretShown, float adapt) {
    IVokDisplay* display = GetVokDisplay(0);
    if (!display || !m_bShown) return;
    const bool password = m_nKind == kGuiEditPassword;
    if (password) {
        char mask[kTextBytes];
        const int len = Length();
        // The mask is as long in bytes as the contents, so m_nCaret points to the same place in
        // both.
        std::memset(mask, static_cast<unsigned char>(m_nMaskChar), static_cast<size_t>(len));
        mask[len] = '\0';
        ComposeText(mask);
    } else {
        ComposeText(m_szText);
    }
    STextInfo& request = *m_pTextInfo;
    request.SetText(m_szComposed);
    request.wrap = m_nRows >= 2 && !password ? 1 : 0;
    request.rect.left = static_cast<long>(std::trunc(m_fX));
    request.rect.top = static_cast<long>(std::trunc(m_fY));
    request.rect.right = static_cast<long>(std::trunc(m_fWidth * adapt + m_fX));
    request.rect.bottom = static_cast<long>(std::trunc(m_fHeight * adapt + m_fY));
    request.offsetX = request.offsetY = 0.0f;
    request.z = m_fZ;
    const int composed = static_cast<int>(request.Length());
    // The caret is counted from the start of the prefix and held to the composed length, because
    // ComposeText may have cut a long text behind the prefix.
    request.caret =
        caretShown ? std::min(static_cast<int>(std::strlen(m_szPrefix)) + std::max(m_nCaret, 0), composed) : -1;
    request.fontId = static_cast<uint16_t>(m_nFont);
    display->RenderText(&request);
}

}  // namespace VokD3D
