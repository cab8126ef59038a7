// The one place where the window system's keyboard and mouse events become
// the game's input messages; used by the game window's pump.
#pragma once
#include <SDL2/SDL.h>

#include <vector>

#include "platform/KeyInput.h"

namespace vokplat {

void TranslateKeyEvent(const SDL_Event& event, std::vector<KeyMessage>& out);
// Whether TranslateKeyEvent takes this kind of event, and the window it
// came from.
bool IsInputEvent(const SDL_Event& event, uint32_t* windowId);

}  // namespace vokplat
