/*
 * Turns the caller's labels into SDL button records, shows one modal box and returns the index of
 * the chosen label.
 */
#include "platform/ButtonBox.h"

#include <SDL2/SDL.h>
#include <cstdio>

namespace vokplat {

int ShowButtonBox(const std::string& title, const std::string& utf8Text, const std::vector<std::string>& buttons,
                  int defaultButton, int escapeButton) {
    if (buttons.empty()) return -1;
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
        SDL_MessageBoxButtonData b{};
        // One button may take both keys when the indices are equal; an index outside the list,
        // such as -1, leaves its key without a button.
        if (int(i) == defaultButton) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (int(i) == escapeButton) b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        b.buttonid = int(i);
        // Only the pointer is kept, so the caller's strings must stay unchanged until the modal
        // call returns.
        b.text = buttons[i].c_str();
        data.push_back(b);
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.title = title.c_str();
    box.message = utf8Text.c_str();
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    // SDL leaves or writes -1 when no button was pressed, which cannot clash with an id, as ids
    // count from 0.
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        // No display, or one without the core fonts the box draws with.
        fprintf(stderr, "message box \"%s\" not shown: %s\n", title.c_str(), SDL_GetError());
        return -1;
    }
    // Closed by the window manager without a button.
    return pressed < 0 ? escapeButton : pressed;
}

}  // namespace vokplat
