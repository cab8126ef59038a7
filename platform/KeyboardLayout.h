// Keyboard layouts and the input method of the X display. A layout is an
// XKB group of the keyboard's keymap (0 to 3; group 0, the first layout the
// keymap names, is the plain one); switching it locks the group, as a
// layout switch key does. One connection of our own to the display serves
// these calls; they belong to the game's thread.
#pragma once
#include <string>

namespace vokplat {

// The active layout; -1 without a display.
int ActiveKeyboardLayout();
// Locks the given group; false without a display or for a group the keymap
// does not have.
bool ActivateKeyboardLayout(int layout);
// How many layouts the keymap holds (0 without a display).
int KeyboardLayoutCount();

// Closes our connection; the next call opens the display DISPLAY names
// then (tests that move to a display of their own).
void CloseKeyboardDisplay();

// The running input method's name: Fcitx or IBus when its service is on
// the session bus, else the X input method XMODIFIERS names ("@im=NAME")
// when a server of that name runs on the display. Empty when none runs.
std::string InputMethodName();

}  // namespace vokplat
