// The client program: one application object that starts the runtime, makes
// the game window and runs the loop. Each turn drains the window's events
// (each one seen by the window procedure first, input then handed to the
// runtime), checks the display device, ticks the game and runs the
// overlay's timer, until the game ends. Closing the window only asks the
// game (system request 54); the game ends through its own quit. A second
// close after the grace time, or SIGTERM, ends the loop anyway, so a game
// that never answers can still be closed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppSession.h"
#include "platform/KeyInput.h"
#include "shell/OverlaySeam.h"
#include "shell/VokBrowser.h"

namespace vokshell {

// Messages the runtime sends the game window: hide the overlay, show it
// (with the request the runtime handed over), and a download step.
constexpr uint32_t kMsgHideOverlay = vokplat::kMsgUser + 1;
constexpr uint32_t kMsgShowOverlay = vokplat::kMsgUser + 2;
constexpr uint32_t kMsgDownloadPlan = vokplat::kMsgUser + 102;
// The system request a close sets.
constexpr int32_t kRequestClose = 54;
constexpr int kDefaultCloseGraceMs = 10000;

class CVokGameApp {
public:
    CVokGameApp();
    ~CVokGameApp();
    CVokGameApp(const CVokGameApp&) = delete;
    CVokGameApp& operator=(const CVokGameApp&) = delete;

    // Before InitInstance: tests make the window hidden, name their own
    // lock and hand-over blocks, and replace the overlay (none set: the
    // HTML overlay over the user's browser).
    bool hiddenWindow = false;
    std::string lockName = "VokGame.lock";
    // The program that opens a page in the user's browser.
    std::string browserOpener = "xdg-open";
    void SetOverlayMaker(OverlayMaker maker) { m_overlayMaker = std::move(maker); }
    // Runs after each turn's tick (a host's own driving of the game).
    std::function<void()> afterTick;
    // Sees every message the window procedure gets, before it acts.
    std::function<void(uint32_t message, uint32_t wParam, int32_t lParam)> messageWatch;

    CVokBrowser& Browser() { return *m_browser; }
    // After Run: whether the game itself ended (its exit flag), rather than
    // the window or a signal.
    bool GameEnded() const { return m_bGameEnded; }
    vokplat::GameWindow* Window() const { return m_window; }
    IGameOverlay* Overlay() const { return m_overlay.get(); }

    // Starts the runtime with the program's arguments, holds the one-copy
    // lock (unless [Debug] "UpdateTimer" is set) and makes the game window.
    // False, after a message box or a log line, when the program cannot run.
    bool InitInstance(const std::vector<std::string>& args);
    // The same for a web run (CVokBrowser::StartWeb): the window is made and
    // shown at once, and each turn draws the loading screen until the game's
    // data is in; the window's caption carries the loading text.
    bool InitWebInstance(const std::string& games, const std::string& corePackages, const std::string& homeUrl,
                         const std::string& programFolder);
    // Turns until the game ends, then shuts down; 0.
    int Run();
    // One turn; false when the loop is to end.
    bool RunTurn();
    // Overlay, UI and window go.
    void Shutdown();

    // The shell's file chooser (the runtime's chooseFile hook): drawn with
    // the in-game UI over the game window until the player chooses or
    // cancels; `chosen` is relative to the choice's root.
    bool ChooseFile(const VokD3D::SFileChoice& choice, std::string& chosen);

    // The game window's procedure.
    void WindowProc(uint32_t message, uint32_t wParam, int32_t lParam);
    int CloseGraceMs() const { return m_nCloseGraceMs; }

private:
    static bool OnWindowMessage(void* context, const vokplat::KeyMessage& message);
    void InstallHooks();
    void DrawLoadingScreen();
    void OnClose();
    // The HTML overlay over the user's browser, acting on this game.
    std::unique_ptr<IGameOverlay> MakeDefaultOverlay();

    std::unique_ptr<CVokBrowser> m_browser;
    vokplat::GameWindow* m_window = nullptr;
    vokplat::InstanceLock m_lock;
    OverlayMaker m_overlayMaker;
    std::unique_ptr<IGameOverlay> m_overlay;
    VokD3D::SHtmlRequest m_request;
    bool m_bQuitPosted = false;
    bool m_bGameEnded = false;
    bool m_bEndLoop = false;
    bool m_bCloseAsked = false;
    bool m_bWeb = false;
    bool m_bLoadingFailed = false;
    std::string m_loadingCaption;
    uint32_t m_nFirstClose = 0;
    int m_nCloseGraceMs = kDefaultCloseGraceMs;
};

}  // namespace vokshell
