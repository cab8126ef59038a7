#include "shell/VokBrowser.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/foundation/core/Log.h"
#include "game/runtime/sensing/VokGameUI.h"
#include "net/data/VokNetData.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"
#include "platform/ProgramFolder.h"

namespace vokshell {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;

namespace {

// Debugger and file; kind 3 is the plain log line.
constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr const char* kBoxCaption = "VokGame";
constexpr const char* kDefaultIni = "VokGame.ini";
constexpr unsigned kMsgSysKeyDown = 0x0104;
constexpr unsigned kVkReturn = 0x0D;
constexpr int32_t kNetStateKicked = 41;

enum : int32_t {
    kMsgClientMove = 86,
    kMsgClientStopMove = 88,
    kMsgClientStopSay = 89,
    kMsgClientKick = 90,
    kMsgStopServer = 91,
};

// The status is a set of bits beside the "all is well" bit: the ini's
// absence explains everything after it, then the version, then the data.
const char* StartFailureText(uint32_t status) {
    if (status & 4) return "找不到配置文件！";
    if (status & 512) return "程序与游戏数据版本不同！\r\n请重新更新游戏资源！";
    if (status & 2) return "游戏数据读取失败！\r\n请重新更新游戏资源！";
    return "游戏网络部分初始化失败！\r\n请检查您的操作系统！";
}

void LogRefusals(const std::vector<std::string>& refused) {
    for (const std::string& r : refused) PLog(0)->Output(kSinks, LOG_ERROR, "start-up: %s", r.c_str());
}

}  // namespace

SWindowPlan PlanMainWindow(bool fullScreen, int width, int height, int windowType,
                           const vokplat::ScreenMetrics& screen) {
    SWindowPlan plan;
    plan.width = width;
    plan.height = height;
    plan.fullScreen = fullScreen || height >= screen.height;
    if (plan.fullScreen) {
        plan.width = screen.width;
        plan.height = screen.height;
    }
    plan.bordered = windowType != 1;
    // A window as tall as the screen keeps clear of the panels: the width
    // of the usable area when the panels take width, its height (and the
    // caption's) when they take height.
    if (plan.height >= screen.height) {
        if (screen.fullClientWidth == screen.width) {
            plan.width = screen.width;
            plan.height = screen.fullClientHeight + screen.captionHeight;
        } else {
            plan.width = screen.fullClientWidth;
            plan.height = screen.height;
        }
    }
    return plan;
}

CVokBrowser::CVokBrowser() : m_nStartTick(VokD3D::CBase::GetTick()) {
    m_net = &VokNet::InstallNetData(*this);
    m_net->SetShellMsgHook([this](VokNet::CVokNetData&) { ProcShellMsg(); });
    SetUI(std::make_unique<VokD3D::CVokGameUI>());
}

CVokBrowser::~CVokBrowser() = default;

void CVokBrowser::SetPacing(std::function<void(uint32_t)> sleeper) {
    m_pacing = sleeper;
    SetSleeper(std::move(sleeper));
}

bool CVokBrowser::StartUp(const std::vector<std::string>& args) {
    VokNet::CVokNetData& net = *m_net;
    net.m_szAccount[0] = 0;
    net.m_szPassword[0] = 0;
    net.m_ndGateIp = 0;
    net.m_ndGatePort = 0;

    m_commandLine = ParseCommandLine(args);
    LogRefusals(m_commandLine.refused);
    // The game's settings are taken from its ini's folder: paths in the ini
    // are relative to it.
    std::string folder;
    if (!m_commandLine.iniPath.empty()) {
        m_iniPath = m_commandLine.iniPath;
        const size_t slash = m_iniPath.rfind('/');
        folder = slash == std::string::npos ? vokplat::CurrentDirectory() + "/" : m_iniPath.substr(0, slash + 1);
    } else {
        folder = vokplat::ProgramFolder();
        if (folder.empty()) {
            vokplat::ShowMessageBox("", "Can't get module filename!\n");
            return false;
        }
        m_iniPath = folder + kDefaultIni;
    }
    vokplat::DebugOutput(m_iniPath.c_str());
    // Relative paths in the ini and the game are the game folder's.
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    if (ec) PLog(0)->Output(kSinks, LOG_ERROR, "cannot enter %s: %s", folder.c_str(), ec.message().c_str());

    VokD3D::IVokEngine& engine = *this;
    engine.RunInit(VokD3D::NET_CLIENT, m_iniPath.c_str(), folder.c_str(), 2);

    // The settings file is named after the game's folder (or, for a game in
    // the program's folder itself, its manifest's name).
    std::string manifest = UgdPath();
    if (manifest.compare(0, folder.size(), folder) == 0) manifest.erase(0, folder.size());
    while (manifest.compare(0, 2, "./") == 0) manifest.erase(0, 2);
    const size_t cut = manifest.find_first_of("/\\");
    if (cut != std::string::npos) manifest.erase(cut);
    else if (const size_t dot = manifest.rfind('.'); dot != std::string::npos && dot > 0) manifest.erase(dot);
    m_appName = manifest;

    if (Status() != VokD3D::VOKSTATUS_OK) {
        vokplat::ShowMessageBox(kBoxCaption, StartFailureText(Status()));
        return false;
    }
    TakeHandOver();
    return true;
}

bool CVokBrowser::StartWeb(const std::string& games, const std::string& corePackages, const std::string& homeUrl,
                           const std::string& programFolder) {
    VokD3D::IVokEngine& engine = *this;
    if (!engine.InitWebBrowserData(games.c_str(), programFolder.c_str(), corePackages.c_str(), homeUrl.c_str(),
                                   false)) {
        vokplat::ShowMessageBox(kBoxCaption, "网页模式不能启动：游戏名称、主页地址或程序目录无效。");
        return false;
    }
    return true;
}

void CVokBrowser::TakeHandOver() {
    if (!m_commandLine.gateText.empty()) PLog(0)->Output(kSinks, LOG_INFO, "%s", m_commandLine.gateText.c_str());
    const VokD3D::SLauncherHandOver got = ReadLauncherHandOver(m_names, m_appName, m_commandLine.gate);
    NetLink().SetHandOver(got.gateIp, got.gatePort, got.loginId.c_str(), got.ticket.c_str());
}

vokplat::GameWindow* CVokBrowser::CreateMainWindow(bool hidden) {
    VokD3D::SRenderer& renderer = MutableResData().m_renderer;
    vokplat::GameWindowOptions options;
    options.width = renderer.width > 0 ? renderer.width : 800;
    options.height = renderer.height > 0 ? renderer.height : 600;
    options.hidden = true;
    // A web run has no title before its data: the program's name stands in.
    const std::string title = ResData().m_title.empty() && WebMode() ? kBoxCaption : ResData().m_title;
    vokplat::GameWindow* window = vokplat::CreateGameWindow(vokplat::GbkToUtf8(title), options);
    if (!window) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the game window cannot be made: %s", vokplat::LastWindowError().c_str());
        return nullptr;
    }
    vokplat::ScreenMetrics screen;
    if (vokplat::GameWindowScreenMetrics(window, &screen)) {
        const SWindowPlan plan =
            PlanMainWindow(renderer.fullScreen != 0, options.width, options.height, m_nWindowType, screen);
        if (plan.fullScreen) {
            renderer.fullScreen = 1;
            renderer.width = static_cast<uint16_t>(plan.width);
            renderer.height = static_cast<uint16_t>(plan.height);
        }
        const int x = plan.fullScreen ? 0 : (screen.width - plan.width) / 2;
        const int y = plan.fullScreen ? 0 : (screen.height - plan.height) / 2;
        if (hidden) vokplat::ResizeGameWindow(window, plan.width, plan.height);
        else vokplat::PlaceGameWindow(window, x > 0 ? x : 0, y > 0 ? y : 0, plan.width, plan.height, plan.bordered);
    }
    m_window = window;
    SetMainWindow(window);
    VokD3D::IVokEngine& engine = *this;
    engine.StartStory();
    // A web run's initial stories run on the first tick after its data is
    // in (the tick runs them while the game is not initialised).
    if (!WebMode()) engine.InitStory();
    m_bWindowCreated = true;
    return window;
}

bool CVokBrowser::Tick() {
    if (!UpdateBrowserData()) return false;
    if (!m_bActive) {
        if (m_pacing) m_pacing(kInactiveSleepMs);
        else vokplat::SleepMs(kInactiveSleepMs);
    }
    return true;
}

void CVokBrowser::CheckDevice() {
    if (ResizePending() && m_bTickIdle) {
        ScreenResize();
        return;
    }
    if (m_pDisplay && m_pDisplay->CheckD3D() == 2) m_pDisplay->ResetD3D();
}

void CVokBrowser::ClearUI() { UI().DeleteAllObj(); }

bool CVokBrowser::ProcInputMsg(VokD3D::HWND window, unsigned msg, unsigned wParam, long lParam) {
    if (m_bExit || m_bReloadPending || !m_bWindowCreated) return false;
    // Alt+Enter is the window's own switch, never the game's.
    if (msg == kMsgSysKeyDown && wParam == kVkReturn) return true;
    if (UI().ProcInputMessage(window, msg, wParam, lParam) != 0) m_input.ProcKeyMessage(window, msg, wParam, lParam);
    return true;
}

void CVokBrowser::ProcShellMsg() {
    VokD3D::IVokNetLink& net = NetLink();
    const int32_t id = net.CurrentMsgId();
    switch (id) {
    case kMsgClientMove: DealClientMove(); break;
    case kMsgClientStopMove: DealClientStopMove(); break;
    case kMsgClientStopSay: DealClientStopSay(); break;
    case kMsgClientKick:
        net.ReleaseGameLink();
        net.SetNetState(kNetStateKicked);
        break;
    case kMsgStopServer: GetStopServerTime(); break;
    default: PLog(0)->Output(kSinks, LOG_ERROR, "客户端不识别的消息ID[%d]", id); break;
    }
}

}  // namespace vokshell
