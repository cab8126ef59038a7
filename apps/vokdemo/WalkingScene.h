// The level of the demo game: the display loads the scene file's terrain,
// crates, swaying crate and backdrop through StartLoadScene, and a crate the
// host made an instance for walks to and fro in front of them, moved, turned
// and animated each frame through the display's instance-addressed
// operations, as the runtime's rules would do it.
#pragma once
#include <cstdint>
#include <memory>

namespace VokD3D {
class CD3DScense;
class CResData;
struct SInstance;
}  // namespace VokD3D

namespace vokdemo {

// True when the folder holds a scene file; false with `game` untouched when it
// holds none. A scene file that is there but unreadable is an error (`bad`).
bool ReadSceneFile(const char* folder, VokD3D::CResData& game, bool& bad);

class WalkingScene {
public:
    WalkingScene();
    ~WalkingScene();
    WalkingScene(const WalkingScene&) = delete;
    WalkingScene& operator=(const WalkingScene&) = delete;

    // Loads the scene and makes the walker from the scene's first animated
    // record and the game's animation of the same skeleton. False (with the
    // reason on stderr) when the scene made nothing or there is no walker.
    bool Start(VokD3D::CD3DScense& display, const VokD3D::CResData& game);
    // Walks the crate on for frame n.
    void Frame(VokD3D::CD3DScense& display, long n);
    // Prints where the scene's crates, two ground points and the walker are
    // on the screen of the last frame.
    void Report(VokD3D::CD3DScense& display, const VokD3D::CResData& game) const;
    // The walker's display object goes before the display does.
    void Stop(VokD3D::CD3DScense& display);

private:
    std::unique_ptr<VokD3D::SInstance> m_walker;
    uint32_t m_walkTypes[1] = {};
    uint32_t m_walk = 0;  // the game's animation index
    bool m_walking = false;
};

}  // namespace vokdemo
