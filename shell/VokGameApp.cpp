#include "shell/VokGameApp.h"

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/display/FileChooser.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"
#include "shell/HandOverReaders.h"
#include "game/display/D3DScense.h"
#include "shell/HtmlOverlay.h"
#include "shell/RuntimeCrashReport.h"
#include "shell/WebPageOverlay.h"
#include "shell/WordFilter.h"

namespace vokshell {

using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr const char* kSecondCopyText = "检测到有一个相同的程序正在运行，\r\n无法启动新程序！";

bool IsInputMessage(uint32_t m) {
    using namespace vokplat;
    switch (m) {
    case kMsgKeyDown:
    case kMsgKeyUp:
    case kMsgChar:
    case kMsgSysKeyDown:
    case kMsgSysKeyUp:
    case kMsgLButtonDown:
    case kMsgLButtonUp:
    case kMsgLButtonDblClk:
    case kMsgRButtonDown:
    case kMsgRButtonUp:
    case kMsgMButtonDown:
    case kMsgMButtonUp:
    case kMsgMouseWheel: return true;
    default: return false;
    }
}

}  // namespace

CVokGameApp::CVokGameApp() : m_browser(std::make_unique<CVokBrowser>()) {}

std::unique_ptr<IGameOverlay> CVokGameApp::MakeDefaultOverlay() {
    // The overlay goes before the runtime (Shutdown), so its hooks never
    // outlive what they reach.
    SOverlayGameHooks hooks;
    hooks.moveMarker = [this](VokD3D::SInstance* anchor, uint32_t attribute, float x, float y, float z) {
        if (VokD3D::IVokDisplay* display = m_browser ? m_browser->Display() : nullptr)
            display->ActTranslate(anchor, attribute, x, y, z, "", 0);
    };
    hooks.setUIFocus = [this](int control) { return m_browser ? m_browser->UI().SetFocus(control, 0, 0) : -1; };
    // Drawn over the game where this build has the page engine and the game
    // draws through its own display; otherwise the pages open in the
    // user's browser.
    auto* display = dynamic_cast<VokD3D::CD3DScense*>(m_browser ? m_browser->Display() : nullptr);
    if (display && WebPageOverlayBuilt()) {
        auto browserHost = std::make_shared<VokD3D::CSystemBrowserHost>(browserOpener);
        SWebOverlaySetup setup;
        setup.display = display;
        setup.window = m_window;
        setup.policy = ReadOverlayPagePolicy(m_browser->ClientIniPath());
        setup.hooks = hooks;
        setup.openInBrowser = [browserHost](const char* url) { return browserHost->Open(url); };
        if (auto overlay = MakeWebPageOverlay(std::move(setup))) return overlay;
    }
    return MakeSystemBrowserOverlay(std::move(hooks), browserOpener);
}

CVokGameApp::~CVokGameApp() { Shutdown(); }

void CVokGameApp::InstallHooks() {
    VokD3D::SVokShellHooks hooks;
    hooks.installCrashReport = [](const VokD3D::SCrashReportSetup& s) {
        return VokD3D::InstallRuntimeCrashReport(s.logPath.c_str(), s.mailServer.c_str(), s.mailAddress.c_str(),
                                                 s.subject.c_str());
    };
    hooks.removeCrashReport = [] { VokD3D::RemoveRuntimeCrashReport(); };
    // The rules show the window once their first pass has run (the
    // renderer's show flag), so a game never shows a window it has not
    // drawn yet.
    hooks.showWindow = [](VokD3D::HWND window, bool show) {
        if (vokplat::IsGameWindow(window)) vokplat::ShowGameWindow(static_cast<vokplat::GameWindow*>(window), show);
    };
    hooks.setCursor = [this](VokD3D::HWND, int n) {
        if (vokplat::SystemCursor* c = m_browser->CursorHandle(n)) vokplat::ShowSystemCursor(c);
    };
    hooks.showHtml = [this](VokD3D::HWND, VokD3D::SHtmlRequest request) {
        m_request = request;
        WindowProc(kMsgShowOverlay, 0, 0);
    };
    hooks.hideHtml = [this](VokD3D::HWND) { WindowProc(kMsgHideOverlay, 0, 0); };
    // As a posted quit message: only the draining of this turn ends.
    hooks.quit = [this] { m_bQuitPosted = true; };
    hooks.prepareWordFilter = [](const char* words, size_t size) { VokD3D::PrepareStrFilter(words, size); };
    hooks.chooseFile = [this](VokD3D::HWND, const VokD3D::SFileChoice& choice, std::string& chosen) {
        return ChooseFile(choice, chosen);
    };
    // The client reads the hand-over at its own start-up; a game the
    // runtime starts in web mode reads it through this hook.
    InstallHandOverReader(hooks, m_browser->HandOverNames());
    m_browser->SetShellHooks(std::move(hooks));
}

bool CVokGameApp::ChooseFile(const VokD3D::SFileChoice& choice, std::string& chosen) {
    chosen.clear();
    if (!m_window) return false;
    VokD3D::SFileChooserSetup setup;
    setup.root = choice.root;
    setup.kind = choice.kind;
    setup.start = choice.start;
    vokplat::GameWindowClientSize(m_window, &setup.width, &setup.height);
    const auto& fonts = m_browser->ResData().m_fonts;
    if (!fonts.empty() && fonts[0].height > 0) setup.fontHeight = fonts[0].height;
    // The chooser takes the window's messages while it is up, as a modal
    // dialog would; the game's own come back afterwards.
    uint32_t endedBy = 0;
    const bool picked = VokD3D::RunFileChooser(m_window, m_browser->Display(), setup, chosen, &endedBy);
    vokplat::SetGameWindowMessageHandler(m_window, &CVokGameApp::OnWindowMessage, this);
    // A close that ended the chooser is the game's to answer, as if it had
    // come while no chooser was up (a quit only ends a turn's draining).
    if (endedBy == vokplat::kMsgClose) WindowProc(endedBy, 0, 0);
    return picked;
}

bool CVokGameApp::InitInstance(const std::vector<std::string>& args) {
    InstallHooks();
    if (!m_browser->StartUp(args)) return false;

    VokD3D::ConfigFile ini;
    if (ini.ReadFile(m_browser->ClientIniPath()) == 0) {
        int grace = kDefaultCloseGraceMs;
        ini.GetInt("Other", "CloseGraceMs", &grace, kDefaultCloseGraceMs);
        m_nCloseGraceMs = grace >= 0 ? grace : kDefaultCloseGraceMs;
    }

    // A copy already running would share the settings and the launcher's
    // hand-over; with a frame timer set (a tester's setting) copies may run
    // side by side.
    if (m_browser->m_nUpdateTimer <= 0) {
        std::string why;
        if (!m_lock.Acquire(lockName, &why)) {
            PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "one copy only: %s", why.c_str());
            vokplat::ShowMessageBox(m_browser->ResData().m_title, kSecondCopyText);
            return false;
        }
    }
    m_window = m_browser->CreateMainWindow(hiddenWindow);
    if (!m_window) return false;
    vokplat::SetGameWindowMessageHandler(m_window, &CVokGameApp::OnWindowMessage, this);
    return true;
}

bool CVokGameApp::InitWebInstance(const std::string& games, const std::string& corePackages,
                                  const std::string& homeUrl, const std::string& programFolder) {
    InstallHooks();
    if (!m_browser->StartWeb(games, corePackages, homeUrl, programFolder)) return false;
    m_bWeb = true;
    m_window = m_browser->CreateMainWindow(hiddenWindow);
    if (!m_window) return false;
    vokplat::SetGameWindowMessageHandler(m_window, &CVokGameApp::OnWindowMessage, this);
    // The loading screen is the first thing the player sees.
    if (!hiddenWindow) vokplat::ShowGameWindow(m_window, true);
    return true;
}

void CVokGameApp::DrawLoadingScreen() {
    auto* display = dynamic_cast<VokD3D::CD3DScense*>(m_browser->Display());
    if (!display) return;
    VokD3D::IVokEngine& engine = *m_browser;
    const int progress = engine.GetLoadingProgress(0, 100);
    int width = 0, height = 0;
    vokplat::GameWindowClientSize(m_window, &width, &height);
    if (!display->RenderLoadingScreen(m_window, width, height, progress)) {
        if (!m_bLoadingFailed)
            PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "the loading screen cannot be drawn in the game window");
        m_bLoadingFailed = true;
    }
    const std::string text = m_browser->LoadingText();
    const std::string caption =
        "VokGame - " + vokplat::GbkToUtf8(text) + (text.empty() ? "" : " ") + std::to_string(progress) + "%";
    if (caption != m_loadingCaption) {
        m_loadingCaption = caption;
        vokplat::SetGameWindowTitle(m_window, caption);
    }
}

bool CVokGameApp::OnWindowMessage(void* context, const vokplat::KeyMessage& m) {
    auto* app = static_cast<CVokGameApp*>(context);
    if (m.message == vokplat::kMsgQuit) return false;
    app->WindowProc(m.message, m.wParam, m.lParam);
    // While the overlay shows, what it takes is the page's, not the game's.
    const bool pageInput = IsInputMessage(m.message) || m.message == vokplat::kMsgMouseMove;
    if (pageInput && app->m_overlay && app->m_overlay->TakeInput(m.message, m.wParam, m.lParam)) return true;
    if (IsInputMessage(m.message)) app->m_browser->ProcInputMsg(app->m_window, m.message, m.wParam, m.lParam);
    if (app->m_bQuitPosted) {
        app->m_bQuitPosted = false;
        return false;
    }
    return true;
}

bool CVokGameApp::RunTurn() {
    if (!m_window) return false;
    vokplat::PumpGameWindow(m_window);
    if (m_bEndLoop) return false;
    if (vokplat::StopSignalled()) {
        PLog(0)->Output(kSinks, VokD3D::LOG_WARNING, "asked to stop by a signal; the game ends");
        return false;
    }
    m_browser->CheckDevice();
    if (!m_browser->Tick()) return false;
    if (m_bWeb && m_browser->GetReadState() != VokD3D::READSTATE_LOCAL_LOADED) DrawLoadingScreen();
    else if (m_bWeb && !m_loadingCaption.empty()) {
        // The game's own title from now on.
        m_loadingCaption.clear();
        vokplat::SetGameWindowTitle(m_window, vokplat::GbkToUtf8(m_browser->ResData().m_title));
    }
    if (m_overlay) m_overlay->Pump(vokplat::Tick());
    if (afterTick) afterTick();
    return !m_browser->IsExit();
}

int CVokGameApp::Run() {
    while (RunTurn()) {
    }
    Shutdown();
    return 0;
}

void CVokGameApp::Shutdown() {
    m_overlay.reset();
    if (m_browser) m_bGameEnded = m_browser->IsExit();
    if (m_browser) m_browser->ClearUI();
    // The runtime's display draws into the window: it goes first.
    m_browser.reset();
    if (m_window) {
        vokplat::DestroyGameWindow(m_window);
        m_window = nullptr;
    }
    m_lock.Release();
}

void CVokGameApp::OnClose() {
    m_browser->SetSysRequest(kRequestClose);
    const uint32_t now = vokplat::Tick();
    if (!m_bCloseAsked) {
        m_bCloseAsked = true;
        m_nFirstClose = now;
        return;
    }
    if (now - m_nFirstClose >= uint32_t(m_nCloseGraceMs)) {
        PLog(0)->Output(kSinks, VokD3D::LOG_WARNING,
                        "closed again %u ms after the first close without the game ending: the game ends",
                        unsigned(now - m_nFirstClose));
        m_bEndLoop = true;
    }
}

void CVokGameApp::WindowProc(uint32_t message, uint32_t wParam, int32_t lParam) {
    if (messageWatch) messageWatch(message, wParam, lParam);
    if (!m_browser) return;
    switch (message) {
    case vokplat::kMsgMove:
        if (m_overlay) m_overlay->FollowParent(int16_t(uint32_t(lParam) & 0xFFFF), int16_t(uint32_t(lParam) >> 16));
        break;
    case vokplat::kMsgActivate:
        if (wParam) {
            if (m_overlay) m_overlay->OnParentActivate(true);
            m_browser->SetActive(true);
        } else {
            m_browser->SetActive(false);
            if (m_overlay) m_overlay->OnParentActivate(false);
        }
        break;
    case vokplat::kMsgClose: OnClose(); break;
    case vokplat::kMsgMouseMove:
        if (m_browser->CursorCount() > 0) m_browser->SetGameCursor();
        break;
    case kMsgHideOverlay:
        if (m_overlay) m_overlay->HideRequest();
        break;
    case kMsgShowOverlay:
        if (!m_overlay) m_overlay = m_overlayMaker ? m_overlayMaker(m_window) : MakeDefaultOverlay();
        if (m_overlay) m_overlay->ShowRequest(&m_request);
        break;
    case kMsgDownloadPlan: {
        VokD3D::IVokEngine& engine = *m_browser;
        engine.ProcDownloadPlan(wParam, lParam);
        break;
    }
    default: break;
    }
}

}  // namespace vokshell
