// The client's runtime as the shell runs it: start-up from the command line
// and the launcher's hand-over, the game window at the game's size, and the
// steps of each turn of the application's loop (device check, tick with
// pacing). Everything runs on the main thread; the runtime's work thread is
// never started.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/runtime/zone/VokZone.h"
#include "shell/HandOver.h"
#include "shell/HandOverReaders.h"

namespace vokplat {
struct GameWindow;
struct ScreenMetrics;
}  // namespace vokplat

namespace VokNet {
class CVokNetData;
}

namespace vokshell {

// Where the window goes and how big its client area is.
struct SWindowPlan {
    bool fullScreen = false;
    bool bordered = true;
    int width = 0, height = 0;
};
// The game's renderer size and window type against the screen: a game as
// tall as the screen (or asking for full screen) fills it.
SWindowPlan PlanMainWindow(bool fullScreen, int width, int height, int windowType,
                           const vokplat::ScreenMetrics& screen);

class CVokBrowser : public VokD3D::CVokZone {
public:
    CVokBrowser();
    ~CVokBrowser() override;

    VokNet::CVokNetData& Net() { return *m_net; }
    void SetHandOverNames(SHandOverNames names) { m_names = std::move(names); }
    const SHandOverNames& HandOverNames() const { return m_names; }

    // Starts the runtime from the program's arguments (without the program's
    // name): the ini from "d-" (else VokGame.ini in the program's folder),
    // the game loaded, then the gate address, login id and ticket from the
    // command line, the launcher's blocks and the settings file, in that
    // order. False, after a message box, when the game cannot start.
    bool StartUp(const std::vector<std::string>& args);
    // Starts the runtime in web mode (InitWebBrowserData): the game's
    // packages come from the resource server named by the home address while
    // the window shows the loading screen. False, after a message box, when
    // the host's parameters are refused.
    bool StartWeb(const std::string& games, const std::string& corePackages, const std::string& homeUrl,
                  const std::string& programFolder);
    const SCommandLine& CommandLine() const { return m_commandLine; }
    // The game's folder name, which names its settings file.
    const std::string& AppName() const { return m_appName; }

    // Creates the game window at the game's size (hidden for tests: the
    // window is then sized but not shown), starts the display, the UI and
    // the initial stories. Null, logged, when the window cannot be made.
    // The display draws into the window until the runtime goes, so the
    // window is the caller's to destroy, after this object.
    vokplat::GameWindow* CreateMainWindow(bool hidden = false);
    vokplat::GameWindow* Window() const { return m_window; }
    bool WindowCreated() const { return m_bWindowCreated; }

    // One tick with the pacing sleeps; false once the game is to end.
    bool Tick();
    void CheckDevice();
    void ClearUI();
    // Input from the window: the UI first, then the key tables. Dropped
    // (false) once the game ends, while a level loads, and before the game
    // has started (no input goes to a game whose data is not read).
    bool ProcInputMsg(VokD3D::HWND window, unsigned msg, unsigned wParam, long lParam) override;
    // The messages the network layer leaves to the shell: a placement, a
    // move ban, a mute, a kick, a server stop; any other id is logged.
    void ProcShellMsg();

    // The window procedure's side.
    void SetActive(bool active) { m_bActive = active; }
    bool Active() const { return m_bActive; }
    // The extra sleep of a turn while the window is not active.
    static constexpr uint32_t kInactiveSleepMs = 60;
    void SetPacing(std::function<void(uint32_t)> sleeper);
    uint32_t StartTick() const { return m_nStartTick; }

private:
    void TakeHandOver();

    VokNet::CVokNetData* m_net = nullptr;
    SHandOverNames m_names;
    SCommandLine m_commandLine;
    std::string m_iniPath;
    std::string m_appName;
    vokplat::GameWindow* m_window = nullptr;
    bool m_bWindowCreated = false;
    bool m_bActive = true;
    uint32_t m_nStartTick = 0;
    std::function<void(uint32_t)> m_pacing;
};

}  // namespace vokshell
