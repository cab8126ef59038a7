// Keyboard input as the runtime's tables and the in-game UI take it: window
// message numbers (key down, key up, character) with virtual-key codes, and
// typed text as GBK bytes, one character message per byte. The game
// window's events are turned into these at one place (GameWindow.cpp).
#pragma once
#include <cstdint>
#include <string>

namespace vokplat {

// Message numbers.
constexpr uint32_t kMsgKeyDown = 0x0100;
constexpr uint32_t kMsgKeyUp = 0x0101;
constexpr uint32_t kMsgChar = 0x0102;
// Alt and the keys pressed with it come as "system" keys.
constexpr uint32_t kMsgSysKeyDown = 0x0104;
constexpr uint32_t kMsgSysKeyUp = 0x0105;
// Mouse buttons and wheel: the long parameter holds the client position
// (x in the low word, y in the high word), the wheel's word parameter the
// step (120 a notch, up positive) in its high word.
constexpr uint32_t kMsgLButtonDown = 0x0201;
constexpr uint32_t kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgLButtonDblClk = 0x0203;
constexpr uint32_t kMsgRButtonDown = 0x0204;
constexpr uint32_t kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgMButtonDown = 0x0207;
constexpr uint32_t kMsgMButtonUp = 0x0208;
constexpr uint32_t kMsgMouseWheel = 0x020A;
constexpr int32_t kWheelNotch = 120;
// The game window's own messages (SetGameWindowMessageHandler): moved (the
// client area's new position packed as for the mouse), activated (word
// parameter 1) or deactivated (0), asked to close, the mouse moved (the
// buttons held in the word parameter: 1 left, 2 right, 0x10 middle), the
// program asked to quit, and the program's own messages from kMsgUser up.
constexpr uint32_t kMsgMove = 0x0003;
constexpr uint32_t kMsgActivate = 0x0006;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgUser = 0x0400;

// Virtual-key codes.
constexpr uint32_t kVkLButton = 0x01;
constexpr uint32_t kVkRButton = 0x02;
constexpr uint32_t kVkMButton = 0x04;
constexpr uint32_t kVkBack = 0x08;
constexpr uint32_t kVkTab = 0x09;
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;
constexpr uint32_t kVkPause = 0x13;
constexpr uint32_t kVkCapital = 0x14;
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkSpace = 0x20;
constexpr uint32_t kVkPrior = 0x21;
constexpr uint32_t kVkNext = 0x22;
constexpr uint32_t kVkEnd = 0x23;
constexpr uint32_t kVkHome = 0x24;
constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkDown = 0x28;
constexpr uint32_t kVkSnapshot = 0x2C;  // PrintScreen
constexpr uint32_t kVkInsert = 0x2D;
constexpr uint32_t kVkDelete = 0x2E;
constexpr uint32_t kVkLWin = 0x5B;
constexpr uint32_t kVkRWin = 0x5C;
constexpr uint32_t kVkApps = 0x5D;
constexpr uint32_t kVkSleep = 0x5F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A, as their characters.
constexpr uint32_t kVkNumpad0 = 0x60;  // .. 0x69
constexpr uint32_t kVkMultiply = 0x6A;
constexpr uint32_t kVkAdd = 0x6B;
constexpr uint32_t kVkSubtract = 0x6D;
constexpr uint32_t kVkDecimal = 0x6E;
constexpr uint32_t kVkDivide = 0x6F;
constexpr uint32_t kVkF1 = 0x70;  // .. F12 0x7B
constexpr uint32_t kVkNumLock = 0x90;
constexpr uint32_t kVkScroll = 0x91;
// One side of a modifier: asked of VirtualKeyDown and posted, never sent in
// a message (messages carry Shift, Control or Alt and the side's scan code).
constexpr uint32_t kVkLShift = 0xA0;
constexpr uint32_t kVkRShift = 0xA1;
constexpr uint32_t kVkLControl = 0xA2;
constexpr uint32_t kVkRControl = 0xA3;
constexpr uint32_t kVkLMenu = 0xA4;
constexpr uint32_t kVkRMenu = 0xA5;
constexpr uint32_t kVkOem1 = 0xBA;       // ;:
constexpr uint32_t kVkOemPlus = 0xBB;    // =+
constexpr uint32_t kVkOemComma = 0xBC;   // ,<
constexpr uint32_t kVkOemMinus = 0xBD;   // -_
constexpr uint32_t kVkOemPeriod = 0xBE;  // .>
constexpr uint32_t kVkOem2 = 0xBF;       // /?
constexpr uint32_t kVkOem3 = 0xC0;       // `~
constexpr uint32_t kVkOem4 = 0xDB;       // [{
constexpr uint32_t kVkOem5 = 0xDC;       // \|
constexpr uint32_t kVkOem6 = 0xDD;       // ]}
constexpr uint32_t kVkOem7 = 0xDE;       // '"

// Scan codes (bits 16-27 of a key message's flags) of the modifier sides;
// the right Control and Alt keys carry the extended bit (24) as well.
constexpr uint32_t kScanLShift = 42;
constexpr uint32_t kScanRShift = 54;
constexpr uint32_t kScanControl = 29;
constexpr uint32_t kScanAlt = 56;
constexpr uint32_t kScanExtended = 0x100;

// One input message for the game: the message number, the key or the
// byte, and the key's flags (repeat count 1 in the low word, the scan code
// from bit 16 for the modifiers, bit 30 set on an auto-repeat, bit 31 on a
// release); for mouse messages see above.
struct KeyMessage {
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

// The virtual-key code of a window-system key code (SDL's keycode), 0 for a
// key the game has no code for; and back (0 for none).
uint32_t VirtualKeyOfKeycode(int32_t keycode);
// A sided modifier code gives that side's key.
int32_t KeycodeOfVirtualKey(uint32_t vk);

// Whether the key or mouse button with this virtual-key code is down now,
// as the window system last reported it (Shift, Control and Alt: either
// side). False without a window system.
bool VirtualKeyDown(uint32_t vk);

// UTF-8 from the window system as GBK bytes: characters without a GBK form
// are dropped, the text ends at a NUL, and at most maxBytes bytes come back,
// never half a character.
std::string Utf8ToGbkDropping(const std::string& utf8, size_t maxBytes);

}  // namespace vokplat

namespace vokplat {

struct GameWindow;

// ---- text input and the clipboard (need the game window's video system) --------
// Whether the window sends typed text (character messages); off by default.
void SetTextInputActive(bool on);
bool TextInputActive();
// The clipboard holds UTF-8; these speak GBK. False when the clipboard
// cannot be reached (no window system) or, on reading, holds no text.
bool SetClipboardGbk(const std::string& gbk);
bool GetClipboardGbk(std::string& gbk, size_t maxBytes);

// ---- the game window's keyboard ----------------------------------------------------
// Receives the window's keyboard messages while PumpGameWindow drains its
// events, in the order they came. An empty handler drops them.
using KeyMessageHandler = void (*)(void* context, const KeyMessage& message);
void SetGameWindowKeyHandler(GameWindow* window, KeyMessageHandler handler, void* context);
// Queue a key press or release, or typed text (GBK), as the window system
// would deliver them; the next PumpGameWindow hands them on. False when the
// window is not live or the key has no window-system code.
bool PostGameWindowKey(GameWindow* window, uint32_t vk, bool down);
bool PostGameWindowText(GameWindow* window, const std::string& gbk);
// A mouse button (1 left, 2 right, 3 middle) at client position (x, y);
// clicks 2 makes a press a double click. A wheel step of `notches` (up
// positive).
bool PostGameWindowButton(GameWindow* window, int button, bool down, int clicks, int x, int y);
bool PostGameWindowWheel(GameWindow* window, int notches);

// ---- the game window's messages -------------------------------------------------
// Receives every message of the game window (keys, characters, buttons,
// wheel, motion, activation, move, close, quit and the program's own) while
// PumpGameWindow drains its events, in the order they came. Answering false
// ends that draining: what is still queued waits for the next pump. With a
// message handler set the key handler above gets nothing.
using WindowMessageHandler = bool (*)(void* context, const KeyMessage& message);
void SetGameWindowMessageHandler(GameWindow* window, WindowMessageHandler handler, void* context);
// Queues a message of the program's own for the window (message, word and
// long parameter as given); false when the window is not live.
bool PostGameWindowMessage(GameWindow* window, uint32_t message, uint32_t wParam, int32_t lParam);
// Queues what the window system would send: kMsgClose, kMsgActivate (x 1
// gained, 0 lost), kMsgMove and kMsgMouseMove at (x, y), kMsgQuit. False
// for another message or a window that is not live.
bool PostGameWindowSystemEvent(GameWindow* window, uint32_t message, int32_t x, int32_t y);

// ---- the game window's cursor ------------------------------------------------------
// The cursor's position in client coordinates of the window, or on the
// screen; false when it cannot be read (no window system).
bool ReadGameWindowCursor(const GameWindow* window, bool screen, int* x, int* y);
void WarpGameWindowCursor(GameWindow* window, bool screen, int x, int y);

}  // namespace vokplat
