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
// Every event the game window's message handler takes: the input above,
// mouse motion, the window's activation, move and close, a quit request and
// the program's own posted messages. Events of other windows (windowId is
// the game window's) give nothing.
void TranslateWindowEvent(const SDL_Event& event, uint32_t windowId, std::vector<KeyMessage>& out);
// The event type of the program's own messages (registered once).
uint32_t ProgramEventType();

}  // namespace vokplat
