// The demo over a game folder: the display object started as the runtime
// starts it (the display factory, the folder's client.ini, the renderer, views,
// spaces and cameras of its game.ugs, the view created on the game window),
// the terrain the game's entity table names from the folder's resource.zip,
// and one Render a frame through the game's camera.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace vokdemo {

struct GameRun {
    std::string folder;
    long frames = -1;  // until the window is closed
    std::string screenshot;
    bool edit = false;  // an editor's strokes through the display (DisplayEditing.h)
    // Frames saved along the way (after that many frames, into that file),
    // each with where the level's things stand on the screen then.
    std::vector<std::pair<long, std::string>> shots;
    bool fullScreen = false;  // the display's Fullscreen once the view is made
};

// The program's exit status: 0, or 1 with the reason on stderr.
int RunGameFolder(const GameRun& run);

}  // namespace vokdemo
