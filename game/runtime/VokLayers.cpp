#include "game/runtime/VokLayers.h"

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

void CVokInstance::UpdateACondition(SPick*) {}
void CVokInstance::StaticPickInc(SPick*, SInstance*) {}
void CVokInstance::StaticPickDec(SPick*, SInstance*) {}
uint32_t CVokInstance::GetGlobalTime() { return CBase::GetTick(); }
uint32_t CVokInstance::GetCrossTime() { return CBase::GetTick(); }
bool CVokInstance::InstanceValid(SInstance* instance) { return instance != nullptr; }

CVokNetData::CVokNetData() : m_netLink(std::make_unique<NullNetLink>()) {}
CVokNetData::~CVokNetData() = default;

void CVokNetData::SetNetLink(std::unique_ptr<IVokNetLink> link) {
    m_netLink = link ? std::move(link) : std::make_unique<NullNetLink>();
}

}  // namespace VokD3D
