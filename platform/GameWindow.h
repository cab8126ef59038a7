// The game window: an SDL2 top-level window and, inside it, the child window
// a 3-D device draws into. No windowing type crosses this header; callers
// hold the window as an opaque pointer (the engine's window handle).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vokplat {

struct GameWindow;

struct GameWindowOptions {
    int width = 800;
    int height = 600;
    bool hidden = false;  // create unmapped (tests, off-screen runs)
    bool resizable = false;
};

// Creates the window with a UTF-8 title. Null on failure; LastWindowError
// tells why (no display, no X11 video driver, ...).
GameWindow* CreateGameWindow(const std::string& utf8Title, const GameWindowOptions& options);
void DestroyGameWindow(GameWindow* window);
std::string LastWindowError();

// True when the pointer is a live window made by CreateGameWindow; handles
// that arrive from elsewhere are checked before use.
bool IsGameWindow(const void* handle);

// The child window with a GLX visual that an OpenGL device draws into,
// filling the client area. Created on the first call with the buffer layout
// the device will ask for (RGBA, the given depth and stencil bits,
// double-buffered, no alpha); later calls return the same one. 0 on failure.
unsigned long RenderChildWindow(GameWindow* window, int depthBits, int stencilBits = 0);

// The GL driver (and what it brings: its code generator, the libraries under
// them) is loaded once for the process. While one of these lives, whatever
// gets mapped is noted, and it stays mapped for the process's life when this
// ends: a context made anew (the switch to full screen) finds the driver in
// place instead of loading and compiling it again, and the leak check at exit
// still sees the driver's data and names its frames, which it cannot for a
// module unmapped when its last display closed. The window's child and the
// OpenGL device each open the driver inside one.
class GlDriverLoadScope {
public:
    GlDriverLoadScope();
    ~GlDriverLoadScope();
    GlDriverLoadScope(const GlDriverLoadScope&) = delete;
    GlDriverLoadScope& operator=(const GlDriverLoadScope&) = delete;

private:
    std::vector<std::string> m_before;
};

// Drains pending window events; keeps the child the size of the client
// area. False once the user asked to close the window.
bool PumpGameWindow(GameWindow* window);
bool GameWindowCloseRequested(const GameWindow* window);

void GameWindowClientSize(const GameWindow* window, int* width, int* height);
// Set the client-area size (and the child's).
void ResizeGameWindow(GameWindow* window, int width, int height);
void SetGameWindowTitle(GameWindow* window, const std::string& utf8Title);

// The screen the window shows on: its whole size, the client area a window
// filling it may use (the screen less panels and docks) and the height of a
// caption (0 on X11, where decorations sit outside the client window).
struct ScreenMetrics {
    int width = 0, height = 0;
    int fullClientX = 0, fullClientY = 0;
    int fullClientWidth = 0, fullClientHeight = 0;
    int captionHeight = 0;
};
bool GameWindowScreenMetrics(const GameWindow* window, ScreenMetrics* metrics);
// Places the client area at (x, y) with the given size, with or without a
// border, and shows the window.
void PlaceGameWindow(GameWindow* window, int x, int y, int width, int height, bool bordered);
void GameWindowPosition(const GameWindow* window, int* x, int* y);
// Maps or unmaps the window where it stands; whether it is mapped now.
void ShowGameWindow(GameWindow* window, bool show);
bool GameWindowShown(const GameWindow* window);

// The two styles a game window switches between: a pop-up without caption
// or border that is shown at once (full screen), or a captioned window. The
// pop-up remembers where the captioned window stood, and the captioned style
// puts it back there.
void SetGameWindowPopup(GameWindow* window, bool popup);
// Hands what was asked of the window to the X server and waits until it has
// done it, so that what it reports next is the window as shown.
void UpdateGameWindow(GameWindow* window);
// The window as the X server has it: mapped, decorated (its window-manager
// hints ask for a caption and border), and its client area's size.
struct WindowServerState {
    bool mapped = false;
    bool decorated = false;
    int width = 0, height = 0;
};
bool GameWindowServerState(const GameWindow* window, WindowServerState* state);

// Device pixels per window unit: 1 on X11, where the client area is measured
// in pixels.
float GameWindowViewportScale(const GameWindow* window);
// Pixels between the top of the window's coordinate space and its client
// area. X11 decorations sit outside the client window, so 0.
int GameWindowCaptionOffset(const GameWindow* window);

// Whether an X display can be opened at all (DISPLAY set and reachable). A
// busy server that refuses a connection for a moment is asked again.
bool DisplayAvailable();

// Closes what the window and sound layers keep for the whole process once
// every game window is destroyed and every device released: the sound device
// (joining SDL's audio thread) and every SDL subsystem with SDL's own session.
// A program that opened a window or played a sound calls it before main
// returns, so that no thread of SDL's still runs while the process exits.
void ShutdownMedia();

}  // namespace vokplat
