// The in-game UI: the edit boxes and lists a game declares in its resource
// file, built one widget per record, fed the keyboard before the game sees
// it, and drawn each frame through the display's text drawing. The runtime
// owns one and calls it on the game thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "game/display/GUIObject.h"

namespace VokD3D {

struct SUICtrl;
struct SFont;

// What the UI asks of the window system beside drawing: the clipboard, and
// text input, which is on while an edit box has the focus (the window then
// sends typed characters) and off otherwise.
// Keyboard layouts are numbered from 0, the plain layout (no input
// method); -1 is none.
class IGuiPlatform : public IGuiClipboard {
public:
    virtual void SetTextInput(bool on) = 0;
    virtual int ActiveKeyboardLayout() { return -1; }
    virtual void ActivateKeyboardLayout(int) {}
    // The running input method's name; empty when none runs.
    virtual std::string InputMethodName() { return {}; }
};

// The platform layer's clipboard and text input.
IGuiPlatform& PlatformGuiServices();

class CVokUI {
public:
    CVokUI();
    ~CVokUI();
    CVokUI(const CVokUI&) = delete;
    CVokUI& operator=(const CVokUI&) = delete;

    // Tests hand in a platform of their own; null puts the platform's back.
    void SetPlatform(IGuiPlatform* platform);
    // The Ctrl and Shift-selection flags are shared by every UI object of
    // the process; a new game session starts them clear.
    static void ResetKeyboardFlags();

    void Init(HWND window, uint16_t ctrlCount, const SUICtrl* ctrls, uint16_t fontCount, const SFont* fonts);
    void SetAdapt(float adapt) { m_fAdapt = adapt; }
    bool CreateUI();
    void DeleteAllObj();

    // 0 when the UI consumed the message; otherwise the game handles it.
    int ProcInputMessage(HWND window, uint32_t message, uint32_t wParam, int32_t lParam);
    bool IsInputObjActive() const;
    // The previous focus (-1 for none); 1 without a display.
    int32_t SetFocus(uint32_t index, int32_t row, int32_t cell);
    void MouseClick(int32_t x, int32_t y);
    bool Display(uint32_t index, bool show);
    bool GetNumber(uint32_t index, uint32_t& high, uint32_t& low);
    // Writes at most size - 1 bytes and a terminator.
    bool GetString(uint32_t index, char* out, size_t size, int32_t row, int32_t cell, bool display);
    bool SetString(uint32_t index, const char* text, int32_t row, int32_t cell);
    bool ClearString(uint32_t index);
    bool AddListString(uint32_t index, const char* text);
    bool SetListColumnAndRow(uint32_t index, int32_t a, int32_t b);
    bool ScrollList(uint32_t index, int32_t n, bool unused);
    bool UITransalte(uint32_t index, uint16_t x, uint16_t y, uint16_t z);
    bool RenderUI();
    bool RenderObj(uint32_t index);
    void OnCopy();
    void OnPaste();
    bool GetInputCursorX(int32_t& x);
    bool GetInputCursorY(int32_t& y);
    // The running input method's name; "Unknow" when none is named but a
    // layout other than the plain one is active. False, out empty, without a
    // window or with neither.
    bool GetIMEName(char* out, size_t size);
    // The plain layout (no input method), worked out on first need and
    // made active; -1 while there is no display. Text input follows the
    // focus: on while a shown edit box has it.
    int32_t GetNoneImmKL();
    bool GetOKStr(char* out);
    bool GetTransStr(char* out);
    bool GetWordTable(char* out);
    bool RenderInput() { return false; }
    // Breaks text into lines of `width` units of the first edit box's
    // character width (font 0's without one); at most size - 1 bytes.
    bool VokStrBreak(char* out, size_t size, const char* text, int32_t width);

    // ---- what the tests read -------------------------------------------------------
    int32_t Focus() const { return m_nFocus; }
    int32_t ObjectCount() const { return m_nObjNum; }
    // The edit box or list of control `index`, null for another kind.
    CGUIText* TextOf(uint32_t index) const;
    CGUIList* ListOf(uint32_t index) const;
    int32_t ListRow() const { return m_nListRow; }
    int32_t ListColumn() const { return m_nListCol; }

private:
    bool AddUIObj(const SUICtrl& record, int i);
    // The focused edit box when it is shown, else null.
    CGUIText* FocusedBox() const;
    void UpdateTextInput();

    HWND m_hWnd = nullptr;
    float m_fAdapt = 1.0f;
    uint16_t m_nCtrlNum = 0;
    const SUICtrl* m_psUICtrl = nullptr;
    uint16_t m_nFontNum = 0;
    const SFont* m_psFont = nullptr;
    int32_t m_nFocus = 0;
    int32_t m_nListRow = 0, m_nListCol = 0;
    int32_t m_nObjNum = 0;
    std::unique_ptr<CGUIText[]> m_pTexts;
    std::unique_ptr<CGUIList[]> m_pLists;
    std::unique_ptr<int32_t[]> m_pObjKind;
    std::unique_ptr<int32_t[]> m_pObjIndex;
    int32_t m_nTextMax = 0, m_nTextNum = 0;
    int32_t m_nListMax = 0, m_nListNum = 0;
    bool m_bCreated = false;
    // The keyboard layout active when the object was made, given back when
    // the controls go, and the plain layout (no input method) that stands
    // while no edit box has the focus.
    int32_t m_hOrgKL = -1;
    int32_t m_hNoneImmKL = -1;
    bool m_bLayoutTaken = false;
    IGuiPlatform* m_pPlatform = nullptr;
    char m_szText[CGUIObject::kTextBytes] = {};
};

}  // namespace VokD3D
