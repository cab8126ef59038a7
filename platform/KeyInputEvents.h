// The one place where the window system's keyboard events become the game's
// keyboard messages; used by the game window's pump.
#pragma once
#include <SDL2/SDL.h>

#include <vector>

#include "platform/KeyInput.h"

namespace vokplat {

void TranslateKeyEvent(const SDL_Event& event, std::vector<KeyMessage>& out);

}  // namespace vokplat
