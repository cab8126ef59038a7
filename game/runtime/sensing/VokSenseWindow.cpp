// The sensing layer's window, UI and shell hooks.
#include "game/runtime/sensing/VokSense.h"

#include <cstddef>
#include <cstdint>

#include "engine/foundation/core/Log.h"
#include "game/runtime/base/RuntimeBase.h"

namespace VokD3D {

// Keeps the window handle, UI object and shell hooks that the rest of the layer works through,
// skipping hooks left empty.
bool CVokSense::SetMainWindow(HWND window) {
    if (!window) return false;
    m_hWnd = window;
    return true;
}

void CVokSense::SetUI(std::unique_ptr<IVokUI> ui) {
    m_ui = ui ? std::move(ui) : std::make_unique<NullVokUI>();
}

void CVokSense::SetRHCursor(int n) {
    // A number outside the table, such as -1, keeps the selection, which is then applied again.
    if (n >= 0 && n < m_nCursorCount) m_nCurCursor = n;
    if (m_cursorHook) m_cursorHook(m_nCurCursor);
}

void CVokSense::SetShellHooks(SVokShellHooks hooks) {
    m_shell = std::move(hooks);
    SetQuitHook(m_shell.quit);
    // The lambda reads m_hWnd when called, so hooks may be installed before the window.
    if (m_shell.setCursor)
        SetCursorHook([this](int n) { m_shell.setCursor(m_hWnd, n); });
    else
        SetCursorHook(nullptr);
}

void CVokSense::ShowMainWindow(bool show) {
    if (m_hWnd && m_shell.showWindow) m_shell.showWindow(m_hWnd, show);
}

}  // namespace VokD3D
