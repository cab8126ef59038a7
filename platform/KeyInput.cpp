/*
 * Turns SDL events into numbered messages and answers questions about keys, typed text and the
 * clipboard. TranslateWindowEvent takes an event for one window, passes keys, text, buttons and
 * the wheel on to TranslateKeyEvent, and handles the rest itself. Both append to the caller's
 * vector, so an event may yield no message, one or several. The key tables serve the keycode
 * mapping in both directions. Typed text passes through the GBK conversion and counts only while
 * g_textInput is set. The key-state, text-input and clipboard calls touch SDL only once its video
 * subsystem is up.
 */
#include "platform/KeyInput.h"

#include <SDL2/SDL.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "platform/KeyInputEvents.h"
#include "platform/KeyboardLayout.h"
#include "platform/Platform.h"

namespace vokplat {

namespace {

// Row order matters where two keycodes share a code: the lookup from code to key takes the first
// row, so kVkReturn gives the main Return key rather than the keypad's Enter, and kVkShift gives
// the left Shift.
struct KeyPair {
    int32_t keycode;
    uint32_t vk;
};

// Keys whose code is not their character.
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, kVkBack},
    {SDLK_TAB, kVkTab},
    {SDLK_RETURN, kVkReturn},
    {SDLK_KP_ENTER, kVkReturn},
    {SDLK_LSHIFT, kVkShift},
    {SDLK_RSHIFT, kVkShift},
    {SDLK_LCTRL, kVkControl},
    {SDLK_RCTRL, kVkControl},
    {SDLK_LALT, kVkMenu},
    {SDLK_RALT, kVkMenu},
    {SDLK_PAUSE, kVkPause},
    {SDLK_CAPSLOCK, kVkCapital},
    {SDLK_ESCAPE, kVkEscape},
    {SDLK_SPACE, kVkSpace},
    {SDLK_PAGEUP, kVkPrior},
    {SDLK_PAGEDOWN, kVkNext},
    {SDLK_END, kVkEnd},
    {SDLK_HOME, kVkHome},
    {SDLK_LEFT, kVkLeft},
    {SDLK_UP, kVkUp},
    {SDLK_RIGHT, kVkRight},
    {SDLK_DOWN, kVkDown},
    {SDLK_PRINTSCREEN, kVkSnapshot},
    {SDLK_INSERT, kVkInsert},
    {SDLK_DELETE, kVkDelete},
    {SDLK_KP_MULTIPLY, kVkMultiply},
    {SDLK_KP_PLUS, kVkAdd},
    {SDLK_KP_MINUS, kVkSubtract},
    {SDLK_KP_PERIOD, kVkDecimal},
    {SDLK_KP_DIVIDE, kVkDivide},
    {SDLK_NUMLOCKCLEAR, kVkNumLock},
    {SDLK_SCROLLLOCK, kVkScroll},
    {SDLK_SEMICOLON, kVkOem1},
    {SDLK_EQUALS, kVkOemPlus},
    {SDLK_COMMA, kVkOemComma},
    {SDLK_MINUS, kVkOemMinus},
    {SDLK_PERIOD, kVkOemPeriod},
    {SDLK_SLASH, kVkOem2},
    {SDLK_BACKQUOTE, kVkOem3},
    {SDLK_LEFTBRACKET, kVkOem4},
    {SDLK_BACKSLASH, kVkOem5},
    {SDLK_RIGHTBRACKET, kVkOem6},
    {SDLK_QUOTE, kVkOem7},
    {SDLK_LGUI, kVkLWin},
    {SDLK_RGUI, kVkRWin},
    {SDLK_APPLICATION, kVkApps},
    {SDLK_SLEEP, kVkSleep},
};

// The sides of the modifiers, with the scan code their messages carry.
struct SidedKey {
    int32_t keycode;
    SDL_Scancode scancode;
    uint32_t sidedVk;
    // Stored unshifted; TranslateKeyEvent moves it up 16 bits. Right Control is 29 | 0x100 = 0x11D
    // and ends up as 0x011D0000.
    uint32_t scan;
};
constexpr SidedKey kSided[] = {
    {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, kVkLShift, kScanLShift},
    {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, kVkRShift, kScanRShift},
    {SDLK_LCTRL, SDL_SCANCODE_LCTRL, kVkLControl, kScanControl},
    {SDLK_RCTRL, SDL_SCANCODE_RCTRL, kVkRControl, kScanControl | kScanExtended},
    {SDLK_LALT, SDL_SCANCODE_LALT, kVkLMenu, kScanAlt},
    {SDLK_RALT, SDL_SCANCODE_RALT, kVkRMenu, kScanAlt | kScanExtended},
};

// Keypad digits and function keys run in order on both sides.
constexpr int32_t kKeypad[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                 SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};

// Kept apart from SDL's own text-input state: it is set even while video is down, and
// TranslateKeyEvent tests it, so text still queued when input is switched off is dropped.
bool g_textInput = false;

// Bytes of the UTF-8 sequence a lead byte opens; 0 for a byte that opens
// none.
size_t Utf8Length(unsigned char c) {
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only start overlong forms, lead bytes above 0xF4 would pass U+10FFFF,
    // and 0x80 to 0xBF are continuation bytes; these all fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 0;
}

}  // namespace

uint32_t VirtualKeyOfKeycode(int32_t keycode) {
    // SDL's letter keycodes are the lowercase characters, so SDLK_c becomes 'A' + 2, which is 'C'.
    if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<uint32_t>('A' + (keycode - SDLK_a));
    if (keycode >= SDLK_0 && keycode <= SDLK_9) return static_cast<uint32_t>(keycode);
    // Only F1 to F12 are mapped by distance, F5 giving 0x74. Higher function keys appear in no
    // table and end as 0.
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return kVkF1 + static_cast<uint32_t>(keycode - SDLK_F1);
    for (int i = 0; i < 10; ++i)
        if (kKeypad[i] == keycode) return kVkNumpad0 + static_cast<uint32_t>(i);
    for (const KeyPair& k : kKeys)
        if (k.keycode == keycode) return k.vk;
    return 0;
}

int32_t KeycodeOfVirtualKey(uint32_t vk) {
    // The sided codes stand in this table alone; without this loop they would find no key.
    for (const SidedKey& k : kSided)
        if (k.sidedVk == vk) return k.keycode;
    if (vk >= 'A' && vk <= 'Z') return SDLK_a + static_cast<int32_t>(vk - 'A');
    if (vk >= '0' && vk <= '9') return static_cast<int32_t>(vk);
    if (vk >= kVkF1 && vk < kVkF1 + 12) return SDLK_F1 + static_cast<int32_t>(vk - kVkF1);
    if (vk >= kVkNumpad0 && vk < kVkNumpad0 + 10) return kKeypad[vk - kVkNumpad0];
    for (const KeyPair& k : kKeys)
        if (k.vk == vk) return k.keycode;
    return 0;
}

bool VirtualKeyDown(uint32_t vk) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    if (vk == kVkLButton || vk == kVkRButton || vk == kVkMButton) {
        const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        const Uint32 mask = vk == kVkLButton ? SDL_BUTTON_LMASK : vk == kVkRButton ? SDL_BUTTON_RMASK : SDL_BUTTON_MMASK;
        return (buttons & mask) != 0;
    }
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    // The array belongs to SDL and is not freed here. The bound check keeps a scancode outside its
    // length from being read.
    auto down = [&](SDL_Scancode code) { return state && int(code) < count && state[code] != 0; };
    for (const SidedKey& k : kSided)
        if (k.sidedVk == vk) return down(k.scancode);
    // Either side of a modifier.
    if (vk == kVkShift || vk == kVkControl || vk == kVkMenu) {
        // Compares each side's general code with the one asked for, so kVkControl tests both the
        // left and the right key.
        for (const SidedKey& k : kSided)
            if (VirtualKeyOfKeycode(k.keycode) == vk && down(k.scancode)) return true;
        return false;
    }
    // SDL's state array is indexed by scancode, the key's physical place, so the code goes to a
    // keycode first and then through the current layout to a scancode.
    const int32_t keycode = KeycodeOfVirtualKey(vk);
    if (keycode == 0) return false;
    return down(SDL_GetScancodeFromKey(keycode));
}

// Converts one character per iconv call, so that a character without a GBK form costs only itself
// and not the text after it. If the converter cannot be opened, the result is empty.
std::string Utf8ToGbkDropping(const std::string& utf8, size_t maxBytes) {
    std::string out;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    const size_t end = strnlen(utf8.c_str(), utf8.size());
    for (size_t i = 0; i < end;) {
        size_t len = Utf8Length(static_cast<unsigned char>(utf8[i]));
        // A wrong continuation byte sets len to 0, which also ends this loop. Only the lead byte
        // is then skipped: for E4 41, the E4 is dropped and the 41 is read afresh as 'A'. A
        // sequence cut off by the end of the text is dropped in the same way.
        for (size_t k = 1; k < len && i + k < end; ++k)
            if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) len = 0;
        if (len == 0 || i + len > end) {
            ++i;  // not a character: dropped
            continue;
        }
        char one[4];
        std::memcpy(one, utf8.data() + i, len);
        char* src = one;
        size_t left = len;
        char converted[8];
        char* dst = converted;
        size_t room = sizeof converted;
        // Puts the converter back to its initial state, so a failed character cannot affect the
        // next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
        i += len;
        if (!ok) continue;  // no GBK form: dropped
        const size_t n = static_cast<size_t>(dst - converted);
        // Stops instead of skipping, so the result has no gap at the limit: with maxBytes 3, two
        // two-byte characters and a letter give only the first character, although the letter
        // would still fit.
        if (out.size() + n > maxBytes) break;
        out.append(converted, n);
    }
    iconv_close(cd);
    return out;
}

void SetTextInputActive(bool on) {
    g_textInput = on;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
}

bool TextInputActive() { return g_textInput; }

bool SetClipboardGbk(const std::string& gbk) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // Going through c_str ends the text at its first NUL.
    const std::string utf8 = GbkToUtf8(std::string(gbk.c_str()));
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

bool GetClipboardGbk(std::string& gbk, size_t maxBytes) {
    gbk.clear();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    // Only as much of the clipboard as could ever be kept is converted.
    const std::string utf8(text, strnlen(text, maxBytes * 4 + 4));
    SDL_free(text);
    // The length limit above may have split the last character; the conversion drops such a tail.
    gbk = Utf8ToGbkDropping(utf8, maxBytes);
    return true;
}

// Says whether the event is keyboard, text, button or wheel input. The window ID is written only
// on true, and windowId may be null. Motion is left out because TranslateWindowEvent handles it.
bool IsInputEvent(const SDL_Event& e, uint32_t* windowId) {
    uint32_t id = 0;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: id = e.key.windowID; break;
        case SDL_TEXTINPUT: id = e.text.windowID; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
        case SDL_MOUSEWHEEL: id = e.wheel.windowID; break;
        default: return false;
    }
    if (windowId) *windowId = id;
    return true;
}

namespace {

// Each coordinate keeps its low 16 bits, and the mask stops a negative x from spilling into y:
// (-1, 2) packs to 0x0002FFFF.
int32_t PackPosition(int32_t x, int32_t y) {
    return static_cast<int32_t>((static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu));
}

void TranslateMouseEvent(const SDL_Event& e, std::vector<KeyMessage>& out) {
    if (e.type == SDL_MOUSEWHEEL) {
        int32_t notches = e.wheel.y;
        // SDL marks reversed scrolling with this flag; negating restores up as positive.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches == 0) return;
        // The step must fit a signed 16-bit word, or the cast below could turn its sign: 274
        // notches make 32880 and are held at 32767. One notch down is -120, or 0xFF88, giving
        // 0xFF880000.
        const int32_t step = std::clamp(notches * kWheelNotch, -32768, 32767);
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        out.push_back(KeyMessage{kMsgMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(step)) << 16,
                                 PackPosition(mx, my)});
        return;
    }
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    uint32_t message = 0;
    switch (e.button.button) {
        case SDL_BUTTON_LEFT:
            // The double-click message replaces the second press rather than following it. A third
            // quick press has a count of 3 and is a plain press again.
            message = down ? (e.button.clicks == 2 ? kMsgLButtonDblClk : kMsgLButtonDown) : kMsgLButtonUp;
            break;
        case SDL_BUTTON_RIGHT: message = down ? kMsgRButtonDown : kMsgRButtonUp; break;
        case SDL_BUTTON_MIDDLE: message = down ? kMsgMButtonDown : kMsgMButtonUp; break;
        default: return;
    }
    out.push_back(KeyMessage{message, 0, PackPosition(e.button.x, e.button.y)});
}

}  // namespace

// Does not look at the event's window; TranslateWindowEvent filters that beforehand.
void TranslateKeyEvent(const SDL_Event& e, std::vector<KeyMessage>& out) {
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEWHEEL) {
        TranslateMouseEvent(e, out);
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        const uint32_t vk = VirtualKeyOfKeycode(e.key.keysym.sym);
        if (vk == 0) return;
        // The side of a modifier is told by its scan code alone.
        uint32_t scan = 0;
        for (const SidedKey& k : kSided)
            if (k.keycode == e.key.keysym.sym) scan = k.scan;
        const uint32_t scanBits = scan << 16;
        const bool system = vk == kVkMenu;
        KeyMessage m;
        m.wParam = vk;
        if (e.type == SDL_KEYDOWN) {
            m.message = system ? kMsgSysKeyDown : kMsgKeyDown;
            // An auto-repeat of left Shift, scan code 42, gives 1 | 0x002A0000 | 0x40000000 =
            // 0x402A0001.
            m.lParam = static_cast<int32_t>(1u | scanBits | (e.key.repeat ? (1u << 30) : 0u));
            out.push_back(m);
            // These keys type a control character of their own.
            if (vk == kVkReturn || vk == kVkBack || vk == kVkTab || vk == kVkEscape)
                out.push_back(KeyMessage{kMsgChar, vk, m.lParam});
        } else {
            m.message = system ? kMsgSysKeyUp : kMsgKeyUp;
            // Bit 31 marks the release, bit 30 that the key was down before, and the low word is
            // the count of 1. Releasing left Alt gives 0xC0380001.
            m.lParam = static_cast<int32_t>(0xC0000001u | scanBits);
            out.push_back(m);
        }
    } else if (e.type == SDL_TEXTINPUT && g_textInput) {
        // Text that arrives while no edit box wants it is not typed.
        const std::string gbk = Utf8ToGbkDropping(e.text.text, sizeof e.text.text);
        // A two-byte character becomes two messages, lead byte first. The unsigned loop variable
        // keeps a byte such as 0xC4 from being sign-extended.
        for (unsigned char b : gbk) out.push_back(KeyMessage{kMsgChar, b, 1});
    }
}

uint32_t ProgramEventType() {
    // Registered once, on the first call. Calling SDL_RegisterEvents again would hand out a
    // different number, and events posted under the first would no longer match.
    static const uint32_t type = SDL_RegisterEvents(1);
    return type;
}

// Focus events also have a side effect here: they switch the game's keyboard layout before their
// message is appended.
void TranslateWindowEvent(const SDL_Event& e, uint32_t windowId, std::vector<KeyMessage>& out) {
    if (uint32_t from = 0; IsInputEvent(e, &from)) {
        // ID 0 means SDL tied the input to no window, so it is accepted. Input for another window
        // is dropped, yet still ends here.
        if (from == windowId || from == 0) TranslateKeyEvent(e, out);
        return;
    }
    switch (e.type) {
        case SDL_MOUSEMOTION: {
            if (e.motion.windowID != windowId) return;
            uint32_t held = 0;
            if (e.motion.state & SDL_BUTTON_LMASK) held |= 0x01;
            if (e.motion.state & SDL_BUTTON_RMASK) held |= 0x02;
            if (e.motion.state & SDL_BUTTON_MMASK) held |= 0x10;
            out.push_back(KeyMessage{kMsgMouseMove, held, PackPosition(e.motion.x, e.motion.y)});
            return;
        }
        case SDL_WINDOWEVENT:
            if (e.window.windowID != windowId) return;
            switch (e.window.event) {
                // The game's keyboard layout holds only inside its window.
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    SetGameKeyboardFocus(true);
                    out.push_back(KeyMessage{kMsgActivate, 1, 0});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    SetGameKeyboardFocus(false);
                    out.push_back(KeyMessage{kMsgActivate, 0, 0});
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    out.push_back(KeyMessage{kMsgMove, 0, PackPosition(e.window.data1, e.window.data2)});
                    break;
                case SDL_WINDOWEVENT_CLOSE: out.push_back(KeyMessage{kMsgClose, 0, 0}); break;
                default: break;
            }
            return;
        // SDL's own quit follows the close of the last window (the close
        // itself came as its window event) or a signal: only the draining
        // of the queue ends with it.
        case SDL_QUIT: out.push_back(KeyMessage{kMsgQuit, 0, 0}); return;
        // The program's event type is known only at run time, so it cannot be a case label. The
        // message number travels in code, and the two data pointers hold the parameters
        // themselves, not addresses, so they must not be dereferenced or freed.
        default:
            if (e.type == ProgramEventType() && (e.user.windowID == windowId || e.user.windowID == 0))
                out.push_back(KeyMessage{static_cast<uint32_t>(e.user.code), static_cast<uint32_t>(
                    reinterpret_cast<uintptr_t>(e.user.data1)), static_cast<int32_t>(
                    reinterpret_cast<intptr_t>(e.user.data2))});
            return;
    }
}

}  // namespace vokplat
