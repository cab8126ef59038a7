/*
 * Ties the runtime's sensing and network layers to replaceable collaborators: the display, the UI,
 * the shell's hooks and the net link. UI and link are owned and swapped for null objects when none
 * is given, so callers dereference them unchecked, while the display and the hooks used here are
 * tested before use. The movement object is wired up in the constructors to look these up late, so
 * replacing one needs no rewiring.
 */
#include "game/runtime/VokLayers.h"

#include <cstddef>
#include <cstdint>

#include "engine/foundation/core/Log.h"
#include "game/runtime/RuntimeBase.h"

namespace VokD3D {

CVokSense::CVokSense() : m_ui(std::make_unique<NullVokUI>()) { m_move.SetDisplaySource(&m_pDisplay); }
CVokSense::~CVokSense() = default;

bool CVokSense::SetMainWindow(HWND window) {
    if (!window) return false;
    m_hWnd = window;
    return true;
}

void CVokSense::SetUI(std::unique_ptr<IVokUI> ui) {
    m_ui = ui ? std::move(ui) : std::make_unique<NullVokUI>();
}

// An n outside the table keeps the current selection, but the hook still runs and reapplies that
// cursor.
void CVokSense::SetRHCursor(int n) {
    if (n >= 0 && n < m_nCursorCount) m_nCurCursor = n;
    if (m_cursorHook) m_cursorHook(m_nCurCursor);
}

void CVokSense::SetShellHooks(SVokShellHooks hooks) {
    m_shell = std::move(hooks);
    SetQuitHook(m_shell.quit);
    // The lambda reads m_hWnd when called, so a window set after the hooks is still the one used.
    if (m_shell.setCursor)
        SetCursorHook([this](int n) { m_shell.setCursor(m_hWnd, n); });
    else
        SetCursorHook(nullptr);
}

void CVokSense::ShowMainWindow(bool show) {
    if (m_hWnd && m_shell.showWindow) m_shell.showWindow(m_hWnd, show);
}

void CVokSense::LoadAllCursor() {
    const size_t count = ResData().m_cursors.size();
    SetCursorCount(count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count));
    m_nCurCursor = 0;
}

void CVokSense::ResizeView(bool fullScreen, bool centred, unsigned width, unsigned height, unsigned mode) {
    SRenderer& renderer = MutableResData().m_renderer;
    if (fullScreen == (renderer.fullScreen != 0) && width == renderer.width && height == renderer.height) return;
    if (m_pDisplay) m_pDisplay->ResizeView(fullScreen, centred, width, height, mode);
    // The renderer is a reference, so these are the values left after the display's resize, not
    // the requested ones.
    m_input.SetWndWH(renderer.fullScreen != 0, renderer.width, renderer.height);
    m_nViewResized = 1;
}

void CVokSense::UpdateFuncInfo() {
    if (!m_pDisplay) return;
    int fps = 0, visited = 0, objects = 0, triangles = 0, cells = 0;
    m_pDisplay->GetRenderInfo(fps, visited, objects, triangles, cells);
    m_pDisplay->m_nFPS = fps;
    m_senseFrame.entities = visited;
    m_senseFrame.renderEntities = objects;
    m_senseFrame.renderPolygons = triangles;
    m_senseFrame.terrainCells = cells;
}

void CVokSense::AdjustSceneY() {}

void CVokSense::VokMsgBox(const char* text) {
    // At most 259 bytes, never half of a double-byte character.
    char cut[260];
    size_t n = 0;
    for (const char* p = text ? text : ""; *p;) {
        // A lead byte directly before the terminator counts as one byte, so the copy cannot step
        // over the end.
        size_t step = (uint8_t(*p) >= 0x81 && p[1]) ? 2 : 1;
        // With 258 bytes copied, a two-byte character would make 260, over the limit of 259, so it
        // is dropped whole.
        if (n + step > sizeof cut - 1) break;
        for (size_t k = 0; k < step; ++k) cut[n++] = *p++;
    }
    cut[n] = 0;
    PLog(0)->Output(LOGSINK_MESSAGEBOX | LOGSINK_FILE, LOG_ERROR, "%s", cut);
}


CVokNetData::CVokNetData() : m_netLink(std::make_unique<NullNetLink>()) {
    // The online users are the network layer's; movement asks through the
    // link installed at the time.
    m_move.SetUserActorTest([this](uint32_t netId) { return m_netLink->IsLineUserActor(netId); });
}
CVokNetData::~CVokNetData() = default;

void CVokNetData::SetNetLink(std::unique_ptr<IVokNetLink> link) {
    m_netLink = link ? std::move(link) : std::make_unique<NullNetLink>();
}

}  // namespace VokD3D
