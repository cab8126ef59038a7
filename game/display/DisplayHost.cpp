/*
 * Brings up display slot 0 for a host that already has its game data loaded, then forwards camera
 * binding and frames to it until the hold is given back. Start passes the ini path, run mode,
 * renderer record and base size before Init gets the tables as counts and raw pointers, and
 * creates the view last.
 */
#include "game/display/DisplayHost.h"

#include <cstdio>

namespace VokD3D {

namespace {
template <class T>
uint16_t Count(const std::vector<T>& table) {
    // A longer table is cut to its first 65535 rows; a bare cast would turn 65536 rows into a
    // count of 0.
    return static_cast<uint16_t>(table.size() > 0xFFFF ? 0xFFFF : table.size());
}
template <class T>
T* Table(std::vector<T>& table) {
    return table.empty() ? nullptr : table.data();
}
}  // namespace

bool DisplayHost::Start(HWND window, const char* iniPath, ENetType mode, CResData& game, const char* gamePath) {
    // A repeated Start drops its earlier hold first, since InitVokDisplay counts one more holder
    // on each successful call.
    Stop();
    m_display = InitVokDisplay(0);
    if (!m_display) return false;
    m_display->SetIniFile(iniPath);
    m_display->SetMem(mode, &game.m_renderer);
    m_display->SetBaseSizeForView(game.m_baseWidth, game.m_baseHeight);
    char path[260];
    snprintf(path, sizeof path, "%s", gamePath ? gamePath : "");
    m_display->Init(window, path, Count(game.m_views), Table(game.m_views), Count(game.m_spaces), Table(game.m_spaces),
                    Count(game.m_animations), Table(game.m_animations), Count(game.m_cameras), Table(game.m_cameras),
                    Count(game.m_entities), Table(game.m_entities), Count(game.m_fonts), Table(game.m_fonts),
                    static_cast<uint16_t>(SSceneData::kSceneEntityBase), Count(game.m_gateEntities),
                    Table(game.m_gateEntities), Count(game.m_sceneData), Table(game.m_sceneData), false, false);
    if (!m_display->CreateView()) {
        Stop();
        return false;
    }
    return true;
}

void DisplayHost::BondView(uint32_t view, uint32_t camera) {
    if (m_display) m_display->ModifyCamera(view, camera);
}

int DisplayHost::Frame() { return m_display ? m_display->Render() : 0; }

void DisplayHost::Stop() {
    if (m_display) ReleaseVokDisplay(&m_display);
    m_display = nullptr;
}

}  // namespace VokD3D
