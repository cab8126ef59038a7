// The Go library's functions over the record view the library object holds.
// Only publishing is dispatched here so far; the other Go numbers still
// answer false, logged once each, until their functions come.
#include "game/functions/ex/VokExFunc.h"
#include "game/functions/go/GoEditor.h"
#include "game/runtime/events/VokEvent.h"

namespace VokD3D {

VokGo::CChessView& CVokExFunc::GoView() {
    if (!m_goView) m_goView = std::make_shared<VokGo::CChessView>();
    return *m_goView;
}

bool CVokExFunc::GoFunc() {
    VokGo::CChessView& view = GoView();
    // The record reads its settings from the runtime's ini file, and a
    // publication copies the runtime's program folder, never the process's
    // current directory.
    view.SetIniPath(m_runtime ? m_runtime->ClientIniPath() : "");
    view.SetProgramFolder(m_runtime ? m_runtime->ProgramFolder() : "");
    switch (m_block->funcId) {
    case 125: m_block->result.nData = view.PublishGo(m_block->values[0].nData, TextArg(1)); return true;
    default: break;
    }
    return false;
}

}  // namespace VokD3D
