// The runtime's start-up of the display, for hosts that run a game's view
// without the runtime (the demo, tests): display 0 from the factory, the ini
// path, the run mode and the renderer record, the game's tables as the game
// data read them, the view, then a camera bound to each view as the game's
// "display_bond" event would, and one Render per frame.
#pragma once
#include <cstdint>

#include "game/data/ResData.h"
#include "game/display/VokDisplay.h"

namespace VokD3D {

class DisplayHost {
public:
    DisplayHost() = default;
    ~DisplayHost() { Stop(); }
    DisplayHost(const DisplayHost&) = delete;
    DisplayHost& operator=(const DisplayHost&) = delete;

    // False, and the display released, when it cannot be made or its view
    // cannot be created. The tables stay the caller's and must outlive the
    // display.
    bool Start(HWND window, const char* iniPath, ENetType mode, CResData& game, const char* gamePath);
    // Binds the game's camera to a view.
    void BondView(uint32_t view, uint32_t camera);
    int Frame();
    // Releases display 0.
    void Stop();
    IVokDisplay* Display() const { return m_display; }

private:
    IVokDisplay* m_display = nullptr;
};

}  // namespace VokD3D
