// The HTML overlay the game's rules open over a rectangle of the game window
// (WM_USER+2 shows a request, WM_USER+1 hides it). It is a state machine
// over a host that owns the real window, so the same rules run whether the
// page is drawn in a window of our own or, by default, handed to the user's
// browser.
//
// How the application drives it (one object, made on the first show
// request and kept, hidden, until the end of the run):
//   - WM_USER+2 with a request        -> ShowRequest(&request)
//   - WM_USER+1                       -> HideRequest()
//   - the game window moved           -> FollowParent(client x, client y)
//   - the game window (de)activated   -> OnParentActivate(active)
//   - the overlay's own activation    -> OnActivate(kInactive/kActive/kClickActive)
//   - every loop turn                 -> Pump(now in ms): the 50 ms timer
//   - a click on an element of the page -> OnPageEvent(element id)
//   - the page failed to load         -> OnNavigateError()
// The runtime's show hook hands a copy of its request; the application
// copies it into an SOverlayRequest (same fields, the URL cut nowhere: the
// runtime refuses a URL that does not fit).
//
// Only http and https pages are navigated to; any other URL is refused and
// logged, and the request is not taken.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VokD3D {

struct SInstance;

struct SOverlayRequest {
    static constexpr size_t kUrlBytes = 260;
    char url[kUrlBytes] = {};
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // game window client coordinates
    SInstance* anchor = nullptr;                       // instance whose display object marks the overlay
    uint32_t attribute = 0;                            // its display attribute; 0: no marker
};

// Sets a request's URL; false (request unchanged) when it does not fit.
bool SetOverlayUrl(SOverlayRequest& request, const char* url);

// Whether the overlay may show a URL: http or https only.
bool IsWebUrl(const char* url);

// What the overlay needs of the window system and of the runtime.
class IOverlayHost {
public:
    virtual ~IOverlayHost() = default;
    // The game window's client point (x, y) in screen coordinates.
    virtual void ClientToScreen(int& x, int& y) = 0;
    // Places the overlay window at a screen rectangle and repaints it.
    virtual void MoveOverlay(int x, int y, int width, int height) = 0;
    virtual void Navigate(const char* url) = 0;
    // The page shown when a navigation failed; it offers "refresh".
    virtual void ShowErrorPage() = 0;
    virtual void ShowOverlay(bool show) = 0;
    virtual void ActivateGameWindow() = 0;
    virtual bool GameWindowActive() = 0;
    // Moves the display object of (anchor, attribute) to x, y, z.
    virtual void MoveMarker(SInstance* anchor, uint32_t attribute, float x, float y, float z) = 0;
    // Gives the in-game UI focus to a control (-1: none); the previous one.
    virtual int SetUIFocus(int control) = 0;
};

class CDlgHTML {
public:
    static constexpr uint32_t kTimerMs = 50;
    enum EActivation { kInactive = 0, kActive = 1, kClickActive = 2 };
    // Hide states: idle, hide on the next timer because the game window
    // was deactivated, or because the overlay itself lost activation; a
    // positive value counts timer ticks after a re-show.
    static constexpr int kHideIdle = 0, kHideParentLost = -1, kHideSelfLost = -2;

    explicit CDlgHTML(IOverlayHost& host);

    // Takes the request (null: shows the current one again) and shows it.
    // False when the request's URL is refused or there is nothing to show.
    bool ShowRequest(const SOverlayRequest* request);
    void HideRequest();
    // x and y: the game window's new client position, as WM_MOVE gives it
    // (signed 16-bit each).
    void FollowParent(int x, int y);
    void OnParentActivate(bool active);
    void OnActivate(int state);
    void OnTimer();
    // Runs the timer when a period has passed since its last run.
    void Pump(uint32_t nowMs);
    // A click on an element of the page: "ButtonOK", "ButtonCancel",
    // "hidewnd", "refresh"; others are ignored.
    void OnPageEvent(const char* elementId);
    void OnNavigateError();

    bool Shown() const { return m_shown; }
    int HideState() const { return m_hideState; }
    int LastActivation() const { return m_lastActivation; }
    int SavedFocus() const { return m_savedFocus; }
    const SOverlayRequest& Request() const { return m_request; }

private:
    void MoveMarkerTo(float z);

    IOverlayHost& m_host;
    int m_lastActivation = kInactive;
    bool m_shown = false;
    int m_hideState = kHideIdle;
    SOverlayRequest m_request;
    int m_savedFocus = -1;
    bool m_timerStarted = false;
    uint32_t m_lastTimer = 0;
};

// Opens an http or https URL in the user's browser: the opener program
// (xdg-open by default, searched on PATH) is started with the URL as its one
// argument, never through a shell. The child's id (the caller reaps it
// with vokplat::WaitProcess); -1, and logged, for any other URL or when the
// program cannot be started.
int OpenInSystemBrowser(const char* url, const std::string& opener = "xdg-open");

// The default host: no window of our own; a navigation opens the page in
// the user's browser. The marker and the UI focus go to the hooks the
// application sets (unset: nothing moves, no focus changes).
class CSystemBrowserHost : public IOverlayHost {
public:
    explicit CSystemBrowserHost(std::string opener = "xdg-open");
    ~CSystemBrowserHost() override;

    std::function<void(SInstance*, uint32_t, float, float, float)> moveMarker;
    std::function<int(int)> setUIFocus;

    void ClientToScreen(int&, int&) override {}
    void MoveOverlay(int, int, int, int) override {}
    void Navigate(const char* url) override;
    void ShowErrorPage() override {}
    void ShowOverlay(bool) override {}
    void ActivateGameWindow() override {}
    bool GameWindowActive() override { return true; }
    void MoveMarker(SInstance* anchor, uint32_t attribute, float x, float y, float z) override;
    int SetUIFocus(int control) override;

    // Opens a page in the browser (also for the runtime's requests to show
    // one there rather than over the game); false when refused.
    bool Open(const char* url);
    // Openers started and not yet seen ending (those that ended are reaped).
    size_t Running();

private:
    std::string m_opener;
    std::vector<int> m_children;
};

}  // namespace VokD3D
