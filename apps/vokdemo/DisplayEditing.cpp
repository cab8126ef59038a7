#include "apps/vokdemo/DisplayEditing.h"

#include <cstdio>

#include "game/display/D3DScense.h"

namespace vokdemo {

namespace {
constexpr int kBrushCells = 4;      // the brush's side after widening
constexpr long kStrokeFrames = 10;  // frames between strokes
constexpr int kStrokesPerHill = 8;  // up for half, down for the rest, then restored
constexpr float kStep = 0.5f;       // world units a stroke raises or lowers
}  // namespace

bool DisplayTerrainEditor::Start(VokD3D::CD3DScense& display, int camera, int screenX, int screenY) {
    if (!display.IsTerrainData()) return false;
    // Where the screen point meets the scene, as the per-frame pick finds it.
    const VokD3D::POINT at{screenX, screenY};
    display.ProcessPick(at);
    float x = 0, y = 0, z = 0;
    if (!display.MouseSceneXYZ(x, y, z, at) || !display.GetTerrainY(x, z, m_startY)) return false;
    m_x = x, m_z = z;
    display.MoveTerrainCursor(camera, screenX, screenY);
    // A selected patch of the brush's starting size, shown; then the brush
    // widened by its buttons, as an editor clicks them.
    display.VertexSel(1);
    display.SetIsRSL(true);
    while (display.GetBnClickeDFillW() < kBrushCells) {
        const int before = display.GetBnClickeDFillW();
        display.BnClickedFillWInc();
        if (display.GetBnClickeDFillW() == before) break;
    }
    while (display.GetBnClickeDFillH() < kBrushCells) {
        const int before = display.GetBnClickeDFillH();
        display.BnClickedFillHInc();
        if (display.GetBnClickeDFillH() == before) break;
    }
    // The ground as it starts, restored after each hill.
    display.AddUndo();
    m_started = true;
    return true;
}

void DisplayTerrainEditor::Frame(VokD3D::CD3DScense& display, long frame) {
    if (!m_started || frame == 0 || frame % kStrokeFrames != 0) return;
    const int inHill = m_strokes % kStrokesPerHill;
    if (inHill == kStrokesPerHill - 1) {
        display.RestoreUndo(0);
    } else {
        display.UpDown(inHill < kStrokesPerHill / 2 ? kStep : -kStep);
    }
    ++m_strokes;
}

void DisplayTerrainEditor::Report(VokD3D::CD3DScense& display) const {
    if (!m_started) return;
    float now = 0;
    display.GetTerrainY(m_x, m_z, now);
    std::printf("terrain strokes:   %d, ground at %.2f %.2f from %.3f to %.3f\n", m_strokes, double(m_x), double(m_z),
                double(m_startY), double(now));
}

}  // namespace vokdemo
