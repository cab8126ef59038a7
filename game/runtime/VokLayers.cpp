#include "game/runtime/VokLayers.h"

#include "engine/foundation/core/Log.h"
#include "game/runtime/RuntimeBase.h"

namespace VokD3D {

CVokSense::CVokSense() : m_ui(std::make_unique<NullVokUI>()) {}
CVokSense::~CVokSense() = default;

bool CVokSense::SetMainWindow(HWND window) {
    if (!window) return false;
    m_hWnd = window;
    return true;
}

void CVokSense::SetUI(std::unique_ptr<IVokUI> ui) {
    m_ui = ui ? std::move(ui) : std::make_unique<NullVokUI>();
}

void CVokSense::SetRHCursor(int n) {
    if (n >= 0 && n < m_nCursorCount) m_nCurCursor = n;
    if (m_cursorHook) m_cursorHook(m_nCurCursor);
}

void CVokSense::SetShellHooks(SVokShellHooks hooks) {
    m_shell = std::move(hooks);
    SetQuitHook(m_shell.quit);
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

void CVokInstance::UpdateACondition(SPick*) {}
void CVokInstance::StaticPickInc(SPick*, SInstance*) {}
void CVokInstance::StaticPickDec(SPick*, SInstance*) {}
uint32_t CVokInstance::GetGlobalTime() { return CBase::GetTick(); }
uint32_t CVokInstance::GetCrossTime() { return CBase::GetTick(); }
bool CVokInstance::InstanceValid(SInstance* instance) { return instance != nullptr; }

bool CVokEvent::DoEvent(uint32_t) {
    if (!m_bDoEventLogged) {
        m_bDoEventLogged = true;
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_WARNING,
                        "events are not run by this build of the runtime");
    }
    return false;
}

CVokNetData::CVokNetData() : m_netLink(std::make_unique<NullNetLink>()) {}
CVokNetData::~CVokNetData() = default;

void CVokNetData::SetNetLink(std::unique_ptr<IVokNetLink> link) {
    m_netLink = link ? std::move(link) : std::make_unique<NullNetLink>();
}

}  // namespace VokD3D
