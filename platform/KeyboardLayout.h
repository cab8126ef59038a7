// Keyboard layouts and the input method of the X display. A layout is an
// XKB group of the keyboard's keymap (0 to 3; group 0, the first layout the
// keymap names, is the plain one); switching it locks the group, as a
// layout switch key does. One connection of our own to the display serves
// these calls; they belong to the game's thread.
//
// A locked group holds for every program on the display, so the game's
// layout stands only while the game's window holds the input focus: until
// the window says it has the focus nothing is switched (a program without a
// focused window, such as a test, never changes the layout of its display),
// and the player's own layout comes back when the focus leaves, at exit and
// after a crash.
#pragma once
#include <string>

namespace vokplat {

// The active layout in the game's window: the display's while the window
// holds the focus, else the one the game keeps for it (the display's when
// the game chose none); -1 without a display.
int ActiveKeyboardLayout();
// Makes the given group the game's layout, locked at once while the game's
// window holds the focus; false without a display or for a group the
// keymap does not have.
bool ActivateKeyboardLayout(int layout);

// The game's window gained or lost the input focus. Gaining it, the
// player's layout is remembered and the game's put in force; losing it, the
// layout the player left in the window becomes the game's and the player's
// own comes back.
void SetGameKeyboardFocus(bool focused);
// The player's layout back, as when the focus leaves (at exit).
void RestorePlayerKeyboardLayout();
// The same from a fault handler: safe inside a signal handler (one write
// on our connection, skipped while a call on it is under way).
void RestorePlayerKeyboardLayoutAfterFault();
// How many layouts the keymap holds (0 without a display).
int KeyboardLayoutCount();

// Closes our connection and forgets the focus and both layouts; the next
// call opens the display DISPLAY names then (tests that move to a display
// of their own).
void CloseKeyboardDisplay();

// The running input method's name: Fcitx or IBus when its service is on
// the session bus, else the X input method XMODIFIERS names ("@im=NAME")
// when a server of that name runs on the display. Empty when none runs.
std::string InputMethodName();

}  // namespace vokplat
