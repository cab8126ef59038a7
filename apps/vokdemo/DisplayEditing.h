// The game's "--edit": an editor's strokes through the display's own
// terrain-editing operations. The terrain cursor is put on the ground under
// a screen point of the game's camera, the brush is widened by its buttons,
// a selection is made and shown, and a hill rises and sinks under the brush,
// a stroke every few frames; after each hill the ground is restored from the
// snapshot taken at the start.
#pragma once
#include <cstdint>

namespace VokD3D {
class CD3DScense;
}

namespace vokdemo {

class DisplayTerrainEditor {
public:
    // False when the display has no editable terrain or the screen point
    // meets no ground.
    bool Start(VokD3D::CD3DScense& display, int camera, int screenX, int screenY);
    void Frame(VokD3D::CD3DScense& display, long frame);
    // Prints the strokes made and the ground's height under the brush at
    // the start and now.
    void Report(VokD3D::CD3DScense& display) const;

private:
    bool m_started = false;
    int m_strokes = 0;
    float m_x = 0, m_z = 0, m_startY = 0;
};

}  // namespace vokdemo
