// Where a view resize puts the game window: a full-screen view fills the
// screen from its corner, a window given its size is centred with a border,
// any other keeps its corner at the origin.
#pragma once
#include <cstdint>

#include "platform/GameWindow.h"

namespace VokD3D {

struct SWindowPlacement {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    bool bordered = false;
};

SWindowPlacement PlaceForResize(bool fullScreen, bool applyToWindow, uint32_t width, uint32_t height,
                                const vokplat::ScreenMetrics& screen);

}  // namespace VokD3D
