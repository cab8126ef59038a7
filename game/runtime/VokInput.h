// The input layer of the runtime: the game window's keys and mouse turned
// into key states the rules test. This is the part the runtime core needs:
// the window and view sizes, the key-set table and the pressed keys. The key
// handling itself comes with the input work; until then no key condition
// holds and messages pass through unhandled.
#pragma once
#include <cstdint>
#include <vector>

#include "game/display/VokDisplay.h"

namespace VokD3D {

struct SKeySet;

// The pointer as the input layer keeps it for the rules: the mouse in the
// game window, its motion and wheel in the last frame, a remembered point
// and ten auxiliary values (9999 while unset). Neutral until the input work
// fills them.
struct SPointerState {
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    int32_t wheel = 0;
    int32_t rememberedX = 0, rememberedY = 0;
    float aux[10] = {9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f};
};

class CVokInput {
public:
    SPointerState& Pointer() { return m_pointer; }

    void Init(HWND window, bool flag, int width, int height, unsigned short keySetCount, const SKeySet* keySets) {
        m_hWnd = window;
        m_bFlag = flag;
        m_nWidth = width;
        m_nHeight = height;
        m_nKeySetCount = keySets ? keySetCount : 0;
        m_psKeySets = keySets;
    }
    void SetWndWH(bool flag, int width, int height) {
        m_bFlag = flag;
        m_nWidth = width;
        m_nHeight = height;
    }
    void SetPickViewWH(int width, int height) {
        m_nPickViewWidth = width;
        m_nPickViewHeight = height;
    }
    void ReleaseKey() { m_pressed.clear(); }
    // An event asks the input layer for something with two values; each
    // tick starts without a request.
    void SetRequest(int32_t a, int32_t b) {
        m_bRequest = true;
        m_nRequestA = a;
        m_nRequestB = b;
    }
    void ClearRequest() { m_bRequest = false; }
    bool HasRequest() const { return m_bRequest; }
    void SetKeyEndState() {}
    void TimerAdjust(uint32_t) {}
    // True when the message was handled; nothing is handled yet.
    bool ProcKeyMessage(HWND, unsigned, unsigned, long) { return false; }
    bool KeyCondition(int) const { return false; }

    HWND Window() const { return m_hWnd; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int PickViewWidth() const { return m_nPickViewWidth; }
    int PickViewHeight() const { return m_nPickViewHeight; }
    unsigned short KeySetCount() const { return m_nKeySetCount; }
    const SKeySet* KeySets() const { return m_psKeySets; }
    std::vector<uint32_t>& Pressed() { return m_pressed; }

private:
    HWND m_hWnd = nullptr;
    bool m_bFlag = false;
    int m_nWidth = 0, m_nHeight = 0;
    int m_nPickViewWidth = 0, m_nPickViewHeight = 0;
    unsigned short m_nKeySetCount = 0;
    const SKeySet* m_psKeySets = nullptr;
    std::vector<uint32_t> m_pressed;
    SPointerState m_pointer;
    bool m_bRequest = false;
    int32_t m_nRequestA = 0, m_nRequestB = 0;
};

}  // namespace VokD3D
