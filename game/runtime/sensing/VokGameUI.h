// The in-game UI the client runs: the display layer's controls (CVokUI)
// behind the runtime's UI seam. The client shell installs it; servers and
// headless hosts keep NullVokUI, as they draw nothing and take no typing.
#pragma once
#include <memory>

#include "game/runtime/sensing/VokUISeam.h"

namespace VokD3D {

class CVokUI;

class CVokGameUI : public IVokUI {
public:
    CVokGameUI();
    ~CVokGameUI() override;
    CVokGameUI(const CVokGameUI&) = delete;
    CVokGameUI& operator=(const CVokGameUI&) = delete;

    CVokUI& Controls() { return *m_ui; }

    void CreateUI(const SUISetup& setup) override;
    void DeleteAllObj() override;
    bool RenderUI() override;
    int ProcInputMessage(HWND window, unsigned msg, unsigned wParam, long lParam) override;
    int GetNoneImmKL() override;
    void Display(int control, bool show) override;
    int SetFocus(int control, int a, int b) override;
    void SetString(int control, const char* text, int a, int b) override;
    bool GetString(int control, char* out, int size, int a, int b, bool c) override;
    void ClearString(int control) override;
    void AddListString(int control, const char* text) override;
    void OnCopy() override;
    void OnPaste() override;
    void UITransalte(int control, uint16_t x, uint16_t y, uint16_t z) override;
    bool GetNumber(int control, unsigned& first, unsigned& second) override;
    void GetIMEName(char* out, int size) override;
    void VokStrBreak(char* out, int size, const char* text, int width) override;

private:
    std::unique_ptr<CVokUI> m_ui;
};

}  // namespace VokD3D
