// The in-game UI as the runtime calls it: the edit boxes and lists a game
// declares, their input and their drawing. The UI lives in the display
// layer's work still to come; until it is installed NullVokUI answers (no
// controls: nothing consumed, no texts). Replaced by the in-game UI object,
// which implements this interface.
#pragma once
#include <cstdint>

#include "game/display/VokDisplay.h"

namespace VokD3D {

struct SUICtrl;
struct SFont;

// What CreateUI builds the controls from; the tables are the game data's.
struct SUISetup {
    HWND window = nullptr;
    float scale = 1.0f;
    uint16_t controlCount = 0;
    const SUICtrl* controls = nullptr;
    uint16_t fontCount = 0;
    const SFont* fonts = nullptr;
};

class IVokUI {
public:
    virtual ~IVokUI() = default;

    virtual void CreateUI(const SUISetup& setup) = 0;
    virtual void DeleteAllObj() = 0;
    virtual bool RenderUI() = 0;
    // 0 when the UI consumed the message; else the input layer gets it.
    virtual int ProcInputMessage(HWND window, unsigned msg, unsigned wParam, long lParam) = 0;
    // The plain keyboard layout made active; -1 without one.
    virtual int GetNoneImmKL() = 0;
    virtual void Display(int control, bool show) = 0;
    // The previous focus, -1 for none.
    virtual int SetFocus(int control, int a, int b) = 0;
    virtual void SetString(int control, const char* text, int a, int b) = 0;
    // Copies at most size-1 bytes and a NUL; false when there is no text.
    virtual bool GetString(int control, char* out, int size, int a, int b, bool c) = 0;
    virtual void ClearString(int control) = 0;
    virtual void AddListString(int control, const char* text) = 0;
    virtual void OnCopy() = 0;
    virtual void OnPaste() = 0;
    virtual void UITransalte(int control, uint16_t x, uint16_t y, uint16_t z) = 0;
    virtual bool GetNumber(int control, unsigned& first, unsigned& second) = 0;
    virtual void GetIMEName(char* out, int size) = 0;
    virtual void VokStrBreak(char* out, int size, const char* text, int width) = 0;
};

class NullVokUI : public IVokUI {
public:
    void CreateUI(const SUISetup&) override {}
    void DeleteAllObj() override {}
    bool RenderUI() override { return false; }
    int ProcInputMessage(HWND, unsigned, unsigned, long) override { return 1; }
    int GetNoneImmKL() override { return -1; }
    void Display(int, bool) override {}
    int SetFocus(int, int, int) override { return -1; }
    void SetString(int, const char*, int, int) override {}
    bool GetString(int, char* out, int size, int, int, bool) override {
        if (out && size > 0) out[0] = '\0';
        return false;
    }
    void ClearString(int) override {}
    void AddListString(int, const char*) override {}
    void OnCopy() override {}
    void OnPaste() override {}
    void UITransalte(int, uint16_t, uint16_t, uint16_t) override {}
    bool GetNumber(int, unsigned& first, unsigned& second) override {
        first = second = 0;
        return false;
    }
    void GetIMEName(char* out, int size) override {
        if (out && size > 0) out[0] = '\0';
    }
    void VokStrBreak(char* out, int size, const char*, int) override {
        if (out && size > 0) out[0] = '\0';
    }
};

}  // namespace VokD3D
