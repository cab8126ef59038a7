// The demo's terrain options: "--clay" stands the scene on the read-only
// copy of the ground (terrain\demo.cmp of the package), "--edit" raises
// a hill under the orbit's target once a second, as an editor's strokes do,
// with the brush outline and a selection shown.
#pragma once
#include <cstdint>

namespace VokD3D {
class ITerrain;
class SceneManager;
struct Vector3;
}  // namespace VokD3D

namespace vokdemo {

// The read-only ground, through the scene's clay pool as a game's would
// load; null when it does not load.
VokD3D::ITerrain* MakeClayGround(VokD3D::SceneManager* scene);

class TerrainEditor {
public:
    // Shows the outline and a selection round the target; false when the
    // scene's terrain is not editable.
    bool Start(VokD3D::SceneManager* scene, float targetX, float targetZ);
    // Once a second of the scene clock: a snapshot, then the next stroke.
    void Frame(uint32_t sceneClockMs);
    int Strokes() const { return m_strokes; }

private:
    VokD3D::SceneManager* m_scene = nullptr;
    uint32_t m_lastStroke = 0;
    bool m_started = false;
    int m_strokes = 0;
};

}  // namespace vokdemo
