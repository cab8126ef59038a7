// The widgets of the in-game UI: the common base, the edit box, the list,
// its rows and their cells. Their texts are GBK with the display's markup;
// every text lives in a fixed buffer of the widget and nothing written into
// one runs past it. They draw and classify text through the display of slot
// 0 and reach the clipboard through the seam CVokUI hands them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/render/TextInfo.h"

namespace VokD3D {

class IVokDisplay;

// Control kinds of the game's records.
enum EGuiKind : int32_t {
    kGuiEditNormal = 307,
    kGuiEditPassword = 308,
    kGuiEditNumber = 309,
    kGuiEditText = 310,
    kGuiEditFree = 311,
    kGuiList = 312,
};

// The clipboard as the edit boxes see it: GBK text. The platform's is the
// default (GuiPlatform.h); tests install one of their own.
class IGuiClipboard {
public:
    virtual ~IGuiClipboard() = default;
    // False when the clipboard cannot be written.
    virtual bool PutText(const std::string& gbk) = 0;
    // False when it cannot be read or holds no text.
    virtual bool TakeText(std::string& gbk) = 0;
};

// Copies at most size - 1 bytes of text and a terminator, never leaving half
// of a double-byte character at the end (a lead byte that ends the text is
// dropped too); answers the bytes copied.
size_t CopyWholeCharacters(char* out, size_t size, const char* text);

class CGUIObject {
public:
    static constexpr int kTextBytes = 2048;
    static constexpr int kPrefixBytes = 64;

    CGUIObject() = default;
    CGUIObject(const CGUIObject&) = delete;
    CGUIObject& operator=(const CGUIObject&) = delete;
    virtual ~CGUIObject() = default;

    // A non-null text replaces the contents, cut to the buffer.
    virtual void SetText(const char* text);
    virtual const char* GetText() { return m_szText; }

    // Centres the widget's scaled size on (x, y); z is its depth.
    void SetPosition(float x, float y, float z, float adapt);
    void SetPrefix(const char* text);
    void SetFont(int font, int height);
    void SetColumns(int n);
    void SetRows(int n);
    bool HitTest(float x, float y) const;
    void ComposeText(const char* text);
    int WrapText();
    // Line n of the wrapped text without its break; an empty line gives one
    // line break, a line past the last an empty text.
    void GetWrappedLine(int n, char* out, size_t size) const;
    void GetDisplayLines(int first, char* out, size_t size);
    void ClearWrap() { m_szWrapped[0] = '\0'; }

    int32_t m_nCharWidth = 0;
    int32_t m_nIconSurplus = 0;
    char m_szPrefix[kPrefixBytes] = {};
    float m_fWidth = 0.0f, m_fHeight = 0.0f;
    int32_t m_nColumns = 1;
    int32_t m_nRows = 1;
    char m_szText[kTextBytes] = {};
    int32_t m_nFont = 0;
    int32_t m_nRowHeight = 1, m_nLineHeight = 1;
    float m_fX = 0.0f, m_fY = 0.0f, m_fZ = 0.0f;
    std::unique_ptr<STextInfo> m_pTextInfo;
    bool m_bShown = false;
    char m_szWrapped[kTextBytes] = {};
    char m_szComposed[kTextBytes] = {};
};

// An edit box.
class CGUIText : public CGUIObject {
public:
    // The highlight that marks a selection inside the contents.
    static constexpr char kSelStart[] = "\\bFFFFFF;";
    static constexpr char kSelEnd[] = "\\e;";
    static constexpr int kSelMarkBytes = 12;

    CGUIText();

    void SetText(const char* text) override;
    const char* GetText() override;
    void GetDisplayText(char* out, size_t size) const;
    double GetNumber() const;
    bool IsFull(int n) const;
    void Clear();

    void ProcChar(unsigned char byte);
    // Whether the game should see the key as well.
    int ProcKey(uint32_t key, int ctrl);
    void CopyToClipboard(IGuiClipboard& clipboard);
    void PasteFromClipboard(IGuiClipboard& clipboard);
    void BeginSelection();
    void ExtendSelection(int n);
    void EndSelection();
    void CloseEmptySelection();
    // Remembers the keyboard layout active as the focus leaves the box.
    void SaveKeyboardLayout(int32_t activeLayout) { m_hKL = activeLayout; }
    void Render(bool caretShown, float adapt);

    bool Selecting() const { return m_bSelecting; }
    // The selected bytes (empty when nothing is selected).
    std::string SelectedText() const;

    int32_t m_nKind = kGuiEditNormal;
    int32_t m_nMaskChar = '*';
    int32_t m_nMaxDigits = 9;
    int32_t m_nCaret = 0;
    int32_t m_nCaretCol = 0, m_nCaretRow = 0;
    bool m_bFocused = false;
    bool m_bTrailOk = true;
    // The keyboard layout the box gets back with the focus; -1 until the
    // focus first leaves it.
    int32_t m_hKL = -1;
    // While selecting: where the start code sits and how many bytes the
    // highlight holds.
    int32_t m_nAnchor = 0;
    int32_t m_nStep = 0;
    bool m_bSelecting = false;
    bool m_bSelectLeft = false, m_bSelectRight = false;

private:
    int Length() const;
    int Capacity() const;
    bool Classes(const char* text, char* classes) const;
    int StepRight(const char* text, int at) const;
    int StepLeft(const char* text, int at) const;
    bool InsertChar(unsigned char byte, bool trail);
    void InsertBytes(int at, const char* bytes, int n);
    void RemoveBytes(int at, int n);
    void DeleteChar(bool backwards);
    void DeleteSelection(bool backwards);
    void ReplaceSelection(unsigned char byte);
    void CloseMarkup();
    void MoveLine(bool up);
    // Takes the highlight codes out; answers the selected range's start.
    int RemoveMarks();
    void PutMarks();
};

class CGUIItem : public CGUIObject {
public:
    bool m_bLinked = false;
    CGUIItem* m_pNext = nullptr;
};

class CGUIColumn : public CGUIObject {
public:
    ~CGUIColumn() override;
    void AddItem(CGUIItem* cell);
    CGUIItem* GetItem(int i) const;

    bool m_bLinked = false;
    CGUIColumn* m_pNext = nullptr;
    CGUIItem* m_pFirstItem = nullptr;  // newest
    int32_t m_nSelItem = -1;
    int32_t m_nFirstItem = 0;
    int32_t m_nItemNum = 0;
};

class CGUIList : public CGUIObject {
public:
    CGUIList() { m_nColumns = 0; }
    ~CGUIList() override;
    void AddColumn(CGUIColumn* row);
    CGUIColumn* GetRow(int i) const;
    bool SetFocus(int row, int cell);
    bool Scroll(int n);
    void GetCellPos(int i, int r, float& x, float& y, float& z) const;
    bool HitCell(float x, float y, int& column, int& row) const;
    void ClearAll();

    CGUIColumn* m_pFirstColumn = nullptr;  // newest
    int32_t m_nColumnNum = 0;
    int32_t m_nSelColumn = -1, m_nSelItem = -1;
    int32_t m_nFirstColumn = 0;

private:
    float CellWidth() const;
    float RowPitch() const;
};

}  // namespace VokD3D
