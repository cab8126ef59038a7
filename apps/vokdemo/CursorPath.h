// The demo's stand-in for the sensing layer: a cursor that sweeps across
// the window picks through the display every frame, and the display object
// under it is tinted until the cursor leaves it.
#pragma once
#include <cstdint>

namespace VokD3D {
class CD3DScense;
struct SEntityInstance;
}  // namespace VokD3D

namespace vokdemo {

class CursorPath {
public:
    // One frame: the cursor's next point, the pick, the scene point and the
    // view under it, and the tint moved to the object picked.
    void Frame(VokD3D::CD3DScense& display, long frame, int width, int height);
    int Picks() const { return m_picks; }
    int ScenePoints() const { return m_scenePoints; }

private:
    VokD3D::SEntityInstance* m_tinted = nullptr;
    int m_picks = 0;
    int m_scenePoints = 0;
};

}  // namespace vokdemo
