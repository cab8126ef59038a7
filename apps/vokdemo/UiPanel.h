// The demo game's UI panel: the edit box and the list of its game.ugs built
// by the in-game UI, fed key events posted to the game window as a player
// would type them, and the list filled row by row; drawn each frame through
// the display's texts over the game's 2-D view.
#pragma once
#include <memory>

namespace VokD3D {
class CResData;
class CVokUI;
}  // namespace VokD3D

namespace vokplat {
struct GameWindow;
}

namespace vokdemo {

// Display 0 made with text drawing (until the display object draws texts of
// its own). Called before the display starts; Restore puts the factory back.
void InstallTextDrawingDisplay();
void RestoreDisplayFactory();

class UiPanel {
public:
    UiPanel();
    ~UiPanel();
    // False when the game declares no controls.
    bool Start(vokplat::GameWindow* window, const VokD3D::CResData& game);
    // Before each frame: the typing of this frame posted, the controls drawn.
    void Frame(long frame);

private:
    vokplat::GameWindow* m_window = nullptr;
    std::unique_ptr<VokD3D::CVokUI> m_ui;
    int m_box = -1, m_list = -1;
};

}  // namespace vokdemo
