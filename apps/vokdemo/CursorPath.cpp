#include "apps/vokdemo/CursorPath.h"

#include "game/display/D3DScense.h"

namespace vokdemo {

namespace {
constexpr uint32_t kTint = 0x3030FF;  // red, in the game's channel order
constexpr uint32_t kPlain = 0xFFFFFF;
}  // namespace

void CursorPath::Frame(VokD3D::CD3DScense& display, long frame, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Left to right along the middle band, one pass every 240 frames.
    const long step = frame % 240;
    const VokD3D::POINT cursor{static_cast<int>(step * width / 240), height / 2 + static_cast<int>(step % 40) - 20};
    display.ProcessPick(cursor);
    float x = 0, y = 0, z = 0;
    if (display.MouseSceneXYZ(x, y, z, cursor)) ++m_scenePoints;
    uint32_t view = 0;
    display.MouseView(view, cursor);
    VokD3D::SEntityInstance* picked = display.m_sPick.psEntityIns;
    if (picked == m_tinted) return;
    // The object left behind may be gone already: only a record the display
    // still names in its pick is tinted, and the old tint is taken off only
    // while its entity lives.
    if (m_tinted && m_tinted->pcEntity.Get()) display.SetColor(m_tinted, kPlain, nullptr, true);
    m_tinted = picked;
    if (picked) {
        display.SetColor(picked, kTint, nullptr, true);
        ++m_picks;
    }
}

}  // namespace vokdemo
