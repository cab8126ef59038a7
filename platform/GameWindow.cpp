/*
 * Runs SDL windows on X11, each with an optional child window for an OpenGL device to draw into.
 * CreateGameWindow enters a record in g_windows, and the public functions look a handle up there
 * before they read its record, so an unknown one is refused or gets a neutral value.
 * RenderChildWindow makes the child on request, and later size changes are passed on to it.
 * PumpGameWindow takes events from SDL's queue and feeds the message handler or, without one, the
 * key handler. The Post functions put events into that same queue, to be met by a later pump.
 */
#include "platform/GameWindow.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <mutex>
#include <set>

#include "platform/KeyInputEvents.h"
#include "platform/LoadedModules.h"
#include "platform/Platform.h"
#include "platform/Sound.h"

namespace vokplat {

// One window's record, alive from CreateGameWindow to DestroyGameWindow. g_lock guards the set of
// records, not their fields, so calls on the same window must not overlap.
struct GameWindow {
    SDL_Window* sdl = nullptr;
    Display* display = nullptr;  // SDL's connection; not ours to close
    // The X window behind sdl. It belongs to SDL, while child and colormap are ours to release.
    Window parent = 0;
    Window child = 0;
    Colormap colormap = 0;
    // Last known client size: from SDL, from a size event, or as asked for in a resize the server
    // has not answered yet.
    int width = 0, height = 0;
    // Where the captioned window stood before it became a pop-up.
    bool popup = false;
    // Saved only on the change from captioned to pop-up, for SetGameWindowPopup to restore.
    int windowedX = 0, windowedY = 0;
    // Nothing sets this back, so once a close is requested each later pump returns false.
    bool closeRequested = false;
    KeyMessageHandler keyHandler = nullptr;
    void* keyContext = nullptr;
    WindowMessageHandler messageHandler = nullptr;
    void* messageContext = nullptr;
};

namespace {
// Guards g_windows and g_lastError. It is not recursive: SetError and IsGameWindow take it
// themselves and must not be called with it held.
std::mutex g_lock;
std::set<const GameWindow*> g_windows;
std::string g_lastError;

void SetError(std::string text) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lastError = std::move(text);
}

// X errors must not end the process (Xlib's default handler exits): the
// calls below are checked by their results instead.
int g_xErrors = 0;
int CountXError(Display*, XErrorEvent*) {
    ++g_xErrors;
    return 0;
}

// X answers a window side of 0 with an error, hence at least 1.
void ResizeChild(GameWindow* w) {
    if (!w->child || !w->display) return;
    XResizeWindow(w->display, w->child, static_cast<unsigned>(w->width > 0 ? w->width : 1),
                  static_cast<unsigned>(w->height > 0 ? w->height : 1));
    XSync(w->display, False);
}
}  // namespace

// Opens a connection and closes it again. Without DISPLAY the answer comes at once; otherwise five
// tries with four pauses take at least 800 ms before it is false.
bool DisplayAvailable() {
    const char* name = getenv("DISPLAY");
    if (!name || !*name) return false;
    // As in CreateGameWindow: a server with a full accept queue refuses a
    // connection for a moment, which is not the same as having no display.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt) SDL_Delay(200);
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            return true;
        }
    }
    return false;
}

// SDL_Quit ends the subsystems whatever their use counts, and SDL's windows and display connection
// with them, so game windows are to be destroyed before this.
void ShutdownMedia() {
    StopWave();
    SDL_Quit();
}

GameWindow* CreateGameWindow(const std::string& utf8Title, const GameWindowOptions& options) {
    // The device below is an X11 child window, so SDL must speak X11 too.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // A busy X server can refuse a connection for a moment (its accept
    // queue is full): try a few times before giving up.
    int attempt = 0;
    // SDL counts these initialisations. A success here is matched by one SDL_QuitSubSystem, in the
    // failure paths below or in DestroyGameWindow.
    while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (++attempt == 5) {
            SetError(std::string("SDL video: ") + SDL_GetError());
            return nullptr;
        }
        SDL_Delay(200);
    }
    Uint32 flags = options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    int width = options.width > 0 ? options.width : 1;
    int height = options.height > 0 ? options.height : 1;
    SDL_Window* sdl =
        SDL_CreateWindow(utf8Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!sdl) {
        SetError(std::string("SDL window: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SysWMinfo info;
    // SDL reads the version before it fills info, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
        SetError("the window is not an X11 window");
        SDL_DestroyWindow(sdl);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    auto* w = new GameWindow;
    w->sdl = sdl;
    w->display = info.info.x11.display;
    w->parent = info.info.x11.window;
    SDL_GetWindowSize(sdl, &w->width, &w->height);
    std::lock_guard<std::mutex> lock(g_lock);
    g_windows.insert(w);
    return w;
}

void DestroyGameWindow(GameWindow* w) {
    if (!w) return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Erasing decides who destroys: an unknown pointer is only compared, not followed, and of
        // two calls with the same window just one goes on.
        if (!g_windows.erase(w)) return;
    }
    if (w->child) {
        // Our X objects go while the connection is still up; the SDL calls below can close it.
        XDestroyWindow(w->display, w->child);
        if (w->colormap) XFreeColormap(w->display, w->colormap);
        XSync(w->display, False);
    }
    SDL_DestroyWindow(w->sdl);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete w;
}

std::string LastWindowError() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lastError;
}

// Compares the address only, so the pointer is not followed. The lock ends with the call: another
// thread must not destroy the window while the caller goes on using it.
bool IsGameWindow(const void* handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_windows.count(static_cast<const GameWindow*>(handle)) != 0;
}

// The module list is taken before the driver loads and handed to KeepModulesLoadedSince when the
// scope ends, by whichever return.
GlDriverLoadScope::GlDriverLoadScope() : m_before(LoadedModules()) {}
GlDriverLoadScope::~GlDriverLoadScope() { KeepModulesLoadedSince(m_before); }

// Returns the X id of the child, or 0 on failure. The depth and stencil bits count only in the
// call that creates the child; later calls return the same window.
unsigned long RenderChildWindow(GameWindow* w, int depthBits, int stencilBits) {
    if (!IsGameWindow(w)) return 0;
    if (w->child) return w->child;
    // The GLX queries below load the driver for this display.
    GlDriverLoadScope driverLoad;
    Display* d = w->display;
    int screen = DefaultScreen(d);
    int major = 0, minor = 0;
    // glXChooseFBConfig needs GLX 1.3: 1.2 is refused, 1.4 passes. What glXQueryExtension writes
    // are the error and event bases, which glXQueryVersion then overwrites with the version.
    if (!glXQueryExtension(d, &major, &minor) || !glXQueryVersion(d, &major, &minor) || (major == 1 && minor < 3)) {
        SetError("GLX 1.3 is not available");
        return 0;
    }
    // The same request the OpenGL device makes for its frame-buffer
    // configuration, so that the configuration it picks matches our
    // window's visual and it can attach to the window.
    const int attributes[] = {GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_RED_SIZE,
                              4,
                              GLX_GREEN_SIZE,
                              4,
                              GLX_BLUE_SIZE,
                              4,
                              GLX_ALPHA_SIZE,
                              0,
                              GLX_DEPTH_SIZE,
                              depthBits,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_STENCIL_SIZE,
                              stencilBits,
                              GLX_SAMPLE_BUFFERS,
                              0,
                              GLX_SAMPLES,
                              0,
                              GLX_STEREO,
                              False,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, screen, attributes, &count);
    if (!configs || count == 0) {
        if (configs) XFree(configs);
        SetError("no GLX frame-buffer configuration fits the device");
        return 0;
    }
    // GLX sorts its matches by preference, so the first is taken. The visual is an allocation of
    // its own and outlives the array freed next.
    XVisualInfo* visual = glXGetVisualFromFBConfig(d, configs[0]);
    XFree(configs);
    if (!visual) {
        SetError("the GLX configuration has no X visual");
        return 0;
    }
    auto* oldHandler = XSetErrorHandler(CountXError);
    g_xErrors = 0;
    XSetWindowAttributes wa{};
    w->colormap = XCreateColormap(d, RootWindow(d, visual->screen), visual->visual, AllocNone);
    wa.colormap = w->colormap;
    // Without a border pixel the border is copied from the parent, which X refuses when the
    // child's depth differs from the parent's.
    wa.border_pixel = 0;
    wa.background_pixmap = None;
    // Input belongs to the SDL window; the child only shows pixels.
    wa.event_mask = 0;
    // Xlib picks the id on the client side and so returns one even if the server then refuses the
    // request; g_xErrors tells the two apart.
    Window child = XCreateWindow(d, w->parent, 0, 0, static_cast<unsigned>(w->width > 0 ? w->width : 1),
                                 static_cast<unsigned>(w->height > 0 ? w->height : 1), 0, visual->depth, InputOutput,
                                 visual->visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &wa);
    XFree(visual);
    if (child) {
        XMapWindow(d, child);
        // Errors arrive later than the calls that cause them. Waiting here brings them in while
        // CountXError is still installed.
        XSync(d, False);
    }
    XSetErrorHandler(oldHandler);
    if (!child || g_xErrors) {
        if (child) XDestroyWindow(d, child);
        XFreeColormap(d, w->colormap);
        w->colormap = 0;
        SetError("the device's child window could not be created");
        return 0;
    }
    w->child = child;
    return child;
}

namespace {

void FollowWindowEvent(GameWindow* w, const SDL_Event& e, Uint32 id) {
    if (e.type != SDL_WINDOWEVENT || e.window.windowID != id) return;
    if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        w->closeRequested = true;
    } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        w->width = e.window.data1;
        w->height = e.window.data2;
        ResizeChild(w);
    }
}

// The handler may destroy nothing of the window: it is called between
// events, and the window's record is read again after each call.
bool PumpMessages(GameWindow* w, Uint32 id) {
    SDL_Event e;
    std::vector<KeyMessage> messages;
    while (SDL_PollEvent(&e)) {
        // Done before the handler is called, so that the record already holds the new size or the
        // close request.
        FollowWindowEvent(w, e, id);
        messages.clear();
        TranslateWindowEvent(e, id, messages);
        // A false from the handler ends the pump, but the remaining messages of this event are
        // still delivered. Later events wait in SDL's queue for the next pump.
        bool more = true;
        for (const KeyMessage& m : messages)
            if (!w->messageHandler(w->messageContext, m)) more = false;
        if (!more || !w->messageHandler) break;
    }
    return !w->closeRequested;
}

}  // namespace

// While a message handler is set, the pump does not call the key handler; setting null brings the
// key handler back.
void SetGameWindowMessageHandler(GameWindow* w, WindowMessageHandler handler, void* context) {
    if (!IsGameWindow(w)) return;
    w->messageHandler = handler;
    w->messageContext = context;
}

// Carries three numbers in one SDL event: message in code, wParam widened with zeros, lParam with
// its sign, so that -1 is still -1 when cut back to 32 bits.
bool PostGameWindowMessage(GameWindow* w, uint32_t message, uint32_t wParam, int32_t lParam) {
    if (!IsGameWindow(w)) return false;
    SDL_Event e{};
    e.type = ProgramEventType();
    e.user.windowID = SDL_GetWindowID(w->sdl);
    e.user.code = static_cast<Sint32>(message);
    e.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(wParam));
    e.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(lParam));
    return SDL_PushEvent(&e) == 1;
}

// Only queues an event; the real window does not close, move or change focus through it.
bool PostGameWindowSystemEvent(GameWindow* w, uint32_t message, int32_t x, int32_t y) {
    if (!IsGameWindow(w)) return false;
    SDL_Event e{};
    const Uint32 id = SDL_GetWindowID(w->sdl);
    switch (message) {
        case kMsgClose:
        case kMsgActivate:
        case kMsgMove:
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = id;
            // For kMsgActivate a non-zero x means focus gained and 0 means focus lost.
            e.window.event = static_cast<Uint8>(message == kMsgClose  ? SDL_WINDOWEVENT_CLOSE
                                                : message == kMsgMove ? SDL_WINDOWEVENT_MOVED
                                                : x                   ? SDL_WINDOWEVENT_FOCUS_GAINED
                                                                      : SDL_WINDOWEVENT_FOCUS_LOST);
            if (message == kMsgMove) {
                e.window.data1 = x;
                e.window.data2 = y;
            }
            break;
        case kMsgMouseMove:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
            break;
        case kMsgQuit: e.type = SDL_QUIT; break;
        default: return false;
    }
    return SDL_PushEvent(&e) == 1;
}

bool PumpGameWindow(GameWindow* w) {
    if (!IsGameWindow(w)) return false;
    SDL_Event e;
    Uint32 id = SDL_GetWindowID(w->sdl);
    if (w->messageHandler) return PumpMessages(w, id);
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            w->closeRequested = true;
        } else if (uint32_t from = 0; IsInputEvent(e, &from)) {
            // Input with window id 0 names no window and is taken as well; input of other windows
            // is passed over.
            if (w->keyHandler && (from == id || from == 0)) {
                std::vector<KeyMessage> messages;
                TranslateKeyEvent(e, messages);
                for (const KeyMessage& m : messages) w->keyHandler(w->keyContext, m);
            }
        } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                w->closeRequested = true;
            } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                w->width = e.window.data1;
                w->height = e.window.data2;
                ResizeChild(w);
            }
        }
    }
    return !w->closeRequested;
}

void SetGameWindowKeyHandler(GameWindow* w, KeyMessageHandler handler, void* context) {
    if (!IsGameWindow(w)) return;
    w->keyHandler = handler;
    w->keyContext = context;
}

bool PostGameWindowKey(GameWindow* w, uint32_t vk, bool down) {
    const int32_t keycode = KeycodeOfVirtualKey(vk);
    if (!IsGameWindow(w) || keycode == 0) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(w->sdl);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = keycode;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    return SDL_PushEvent(&e) == 1;
}

bool PostGameWindowText(GameWindow* w, const std::string& gbk) {
    if (!IsGameWindow(w)) return false;
    const std::string utf8 = GbkToUtf8(gbk);
    // One event holds a few characters; a character is never cut.
    SDL_Event e{};
    constexpr size_t kRoom = sizeof e.text.text - 1;
    for (size_t i = 0; i < utf8.size();) {
        // If the byte after the cut continues a character, the cut moves back to that character's
        // start. With room for 31 bytes and twelve characters of 3 bytes, n goes from 31 to 30:
        // ten characters now, two in the next event.
        size_t n = std::min(kRoom, utf8.size() - i);
        while (n > 0 && i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) --n;
        if (n == 0) return false;
        e = SDL_Event{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(w->sdl);
        std::memcpy(e.text.text, utf8.data() + i, n);
        if (SDL_PushEvent(&e) != 1) return false;
        i += n;
    }
    return true;
}

bool PostGameWindowButton(GameWindow* w, int button, bool down, int clicks, int x, int y) {
    if (!IsGameWindow(w) || button < 1 || button > 3) return false;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(w->sdl);
    // The caller's 2 is right and 3 is middle; SDL numbers these two the other way round.
    e.button.button = static_cast<Uint8>(button == 1 ? SDL_BUTTON_LEFT : button == 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // The field is one byte: 300 becomes 255, and 0 becomes 1.
    e.button.clicks = static_cast<Uint8>(std::clamp(clicks, 1, 255));
    e.button.x = x;
    e.button.y = y;
    return SDL_PushEvent(&e) == 1;
}

bool PostGameWindowWheel(GameWindow* w, int notches) {
    if (!IsGameWindow(w)) return false;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(w->sdl);
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return SDL_PushEvent(&e) == 1;
}

bool ReadGameWindowCursor(const GameWindow* w, bool screen, int* x, int* y) {
    if (!IsGameWindow(w) || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    int gx = 0, gy = 0;
    // The global position is also known while the pointer is outside the window. With the pointer
    // at 500,400 and the window at 100,150 the result is 400,250; left of or above the window it
    // turns negative.
    SDL_GetGlobalMouseState(&gx, &gy);
    if (!screen) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(w->sdl, &wx, &wy);
        gx -= wx;
        gy -= wy;
    }
    if (x) *x = gx;
    if (y) *y = gy;
    return true;
}

void WarpGameWindowCursor(GameWindow* w, bool screen, int x, int y) {
    if (!IsGameWindow(w) || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (screen) SDL_WarpMouseGlobal(x, y);
    else SDL_WarpMouseInWindow(w->sdl, x, y);
}

bool GameWindowCloseRequested(const GameWindow* w) { return IsGameWindow(w) && w->closeRequested; }

void GameWindowClientSize(const GameWindow* w, int* width, int* height) {
    bool live = IsGameWindow(w);
    if (width) *width = live ? w->width : 0;
    if (height) *height = live ? w->height : 0;
}

void ResizeGameWindow(GameWindow* w, int width, int height) {
    if (!IsGameWindow(w) || width <= 0 || height <= 0) return;
    SDL_SetWindowSize(w->sdl, width, height);
    // Set at once, so the child follows without waiting for a pump; a size event corrects it if
    // the window manager decides otherwise.
    w->width = width;
    w->height = height;
    ResizeChild(w);
}

void SetGameWindowTitle(GameWindow* w, const std::string& utf8Title) {
    if (IsGameWindow(w)) SDL_SetWindowTitle(w->sdl, utf8Title.c_str());
}

bool GameWindowScreenMetrics(const GameWindow* w, ScreenMetrics* m) {
    if (!IsGameWindow(w) || !m) return false;
    const int display = SDL_GetWindowDisplayIndex(w->sdl);
    SDL_Rect whole, usable;
    if (display < 0 || SDL_GetDisplayBounds(display, &whole) != 0) return false;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = whole;
    m->width = whole.w;
    m->height = whole.h;
    m->fullClientX = usable.x;
    m->fullClientY = usable.y;
    m->fullClientWidth = usable.w;
    m->fullClientHeight = usable.h;
    m->captionHeight = GameWindowCaptionOffset(w);
    return true;
}

void PlaceGameWindow(GameWindow* w, int x, int y, int width, int height, bool bordered) {
    if (!IsGameWindow(w) || width <= 0 || height <= 0) return;
    SDL_SetWindowBordered(w->sdl, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(w->sdl, width, height);
    // Border and size come before the position, and a hidden window is shown only after all three
    // were requested.
    SDL_SetWindowPosition(w->sdl, x, y);
    SDL_ShowWindow(w->sdl);
    w->width = width;
    w->height = height;
    ResizeChild(w);
}

void GameWindowPosition(const GameWindow* w, int* x, int* y) {
    int px = 0, py = 0;
    if (IsGameWindow(w)) SDL_GetWindowPosition(w->sdl, &px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

void ShowGameWindow(GameWindow* w, bool show) {
    if (!IsGameWindow(w)) return;
    if (show) SDL_ShowWindow(w->sdl);
    else SDL_HideWindow(w->sdl);
}

bool GameWindowShown(const GameWindow* w) {
    return IsGameWindow(w) && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN) != 0;
}

void SetGameWindowPopup(GameWindow* w, bool popup) {
    if (!IsGameWindow(w)) return;
    // Only on the change itself: a repeated call with popup set would save the pop-up's own place.
    if (popup && !w->popup) SDL_GetWindowPosition(w->sdl, &w->windowedX, &w->windowedY);
    SDL_SetWindowBordered(w->sdl, popup ? SDL_FALSE : SDL_TRUE);
    // SDL writes the window manager's hint only when some client has named
    // it already; a window manager that starts later must find it too.
    if (w->display) {
        const Atom hints = XInternAtom(w->display, "_MOTIF_WM_HINTS", False);
        // flags (decorations given), functions, decorations, input mode, status
        const long value[5] = {1L << 1, 0, popup ? 0 : 1, 0, 0};
        // Xlib takes format 32 data as longs, even where a long has 64 bits. A pop-up writes 2, 0,
        // 0, 0, 0 and a captioned window 2, 0, 1, 0, 0.
        XChangeProperty(w->display, w->parent, hints, hints, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 5);
        XFlush(w->display);
    }
    if (popup) {
        SDL_ShowWindow(w->sdl);
    } else if (w->popup) {
        SDL_SetWindowPosition(w->sdl, w->windowedX, w->windowedY);
    }
    w->popup = popup;
}

void UpdateGameWindow(GameWindow* w) {
    if (!IsGameWindow(w) || !w->display) return;
    XSync(w->display, False);
}

bool GameWindowServerState(const GameWindow* w, WindowServerState* state) {
    if (!IsGameWindow(w) || !state || !w->display) return false;
    // Lets the server handle our earlier requests first, so that the answer reflects them.
    XSync(w->display, False);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(w->display, w->parent, &a)) return false;
    state->mapped = a.map_state != IsUnmapped;
    state->width = a.width;
    state->height = a.height;
    // Motif hints: flags, functions, decorations, input mode, status. No
    // hints, or hints that do not name decorations, leave the window
    // decorated.
    state->decorated = true;
    const Atom hints = XInternAtom(w->display, "_MOTIF_WM_HINTS", True);
    if (hints != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(w->display, w->parent, hints, 0, 5, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            const long* v = reinterpret_cast<const long*>(data);
            // The flag with value 2 says that the decorations field counts. At least three values
            // must have come back, since v[2] is read.
            if (format == 32 && count >= 3 && (v[0] & 2)) state->decorated = v[2] != 0;
            XFree(data);
        }
    }
    return true;
}

float GameWindowViewportScale(const GameWindow*) { return 1.0f; }

// SDL's window positions and sizes leave out the caption, so there is nothing to add.
int GameWindowCaptionOffset(const GameWindow*) { return 0; }

}  // namespace vokplat
