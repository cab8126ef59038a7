// Bringing the runtime from a constructed object to a running game: the run
// mode and its configuration, the manifest, the order of every rule space,
// the display and the UI, then the initial stories.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"
#include "platform/ProgramFolder.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

template <class T>
uint16_t Count(const std::vector<T>& table) {
    return static_cast<uint16_t>(table.size() > 0xFFFF ? 0xFFFF : table.size());
}
template <class T>
T* Table(std::vector<T>& table) {
    return table.empty() ? nullptr : table.data();
}

void CopyWhole(char (&out)[260], const char* text) { std::snprintf(out, sizeof out, "%s", text ? text : ""); }

// Net states a reload leaves: back at the start, or on the way into the
// next level's zone.
constexpr int32_t kNetStateReady = 6;
constexpr int32_t kNetStateEnterWorld = 36;

bool SameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// A manifest name as the program folder sees it: a relative name is taken
// under the folder (the client runs inside it), backslashes become slashes
// and "./" steps are dropped, so that "./world.ugd" from the ini and the
// folder's "world.ugd" from a reload name one file.
std::string FolderName(const char* folder, const char* name) {
    std::string path = vokplat::NormalizeSlashes(name ? name : "");
    if (!path.empty() && path[0] != '/') path = vokplat::NormalizeSlashes(folder ? folder : "") + "/" + path;
    std::string out;
    for (size_t i = 0; i <= path.size();) {
        size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        const std::string step = path.substr(i, next - i);
        if (!step.empty() && step != ".") out += "/" + step;
        i = next + 1;
    }
    return out;
}

bool IsServer(ENetType mode) { return mode == NET_ZONE_SERVER || mode == NET_ENTRY_SERVER || mode == NET_DB_LINK; }

}  // namespace

bool CVokZone::RunInit(ENetType mode, const char* iniPath, const char* programFolder, int displayMode) {
    m_pickPool.Init(kPickPoolChunk, kPickPoolChunks, "Pick缓冲区");
    if (displayMode == 1) return true;
    // Servers have no window: they run without a display, and every use of
    // it is skipped.
    if (displayMode == 2 && !IsServer(mode) && !m_pDisplay) {
        m_pOwnDisplay = InitVokDisplay(0);
        m_pDisplay = m_pOwnDisplay;
        if (!m_pDisplay) PLog(0)->Output(kSinks, LOG_ERROR, "the display could not be made; running without one");
    }

    if (programFolder) {
        SetProgramFolder(programFolder);
    } else {
        std::string folder = vokplat::ProgramFolder();
        if (folder.empty()) vokplat::ShowMessageBox("", "Can't get module filename!\n");
        SetProgramFolder(folder.c_str());
    }

    if (mode == NET_WEB_CLIENT) {
        mode = NET_CLIENT;
        SetWebMode(true);
        MoveWebLog();
    }
    SetNetType(mode);
    if (m_pDisplay) {
        m_pDisplay->SetIniFile(iniPath);
        m_pDisplay->SetMem(mode, &MutableResData().m_renderer);
    }

    switch (mode) {
        case NET_CLIENT: {
            if (!InitClientWord(iniPath)) return false;
            InitCrashReport(LogPath());
            // A copy: the loader clears the game's tables, the path among them,
            // when it refuses a manifest.
            char manifest[260];
            CopyWhole(manifest, UgdPath());
            InitZone(manifest, false);
            CopyWhole(m_szStartUGD, manifest);
            if (m_pDisplay) m_pDisplay->SetBaseSizeForView(ResData().m_baseWidth, ResData().m_baseHeight);
            break;
        }
        case NET_ZONE_SERVER:
        case NET_ENTRY_SERVER:
        case NET_DB_LINK:
            // What the server ini lacks shows in the run status; the host
            // reads it.
            InitSvrWord(iniPath);
            InitCrashReport(LogPath());
            break;
        default:
            break;
    }
    return true;
}

// The keep flag reaches the loader where it takes its header-only flag, as
// start-up has always passed it; the one caller hands in the configured
// manifest path.
bool CVokZone::InitZone(const char* manifestPath, bool keep) {
    NetLink().InitNetData();
    if (m_nStatus != VOKSTATUS_OK) return false;
    if (!LoadUGD(manifestPath, keep)) {
        if (m_nStatus == VOKSTATUS_OK) m_nStatus = VOKSTATUS_UGD_UNREADABLE;
        return false;
    }
    // The libraries take the runtime as the function layer they call back
    // into, never as the host interface.
    for (const SFuncDllInfo& library : FuncDlls())
        if (library.plugin) library.plugin->SetGameEngine(LibraryEngine());
    CopyWhole(m_szLastUGD, manifestPath);
    m_nStatus = VOKSTATUS_OK;
    CreateVariableInstance();
    LoadAllCursor();
    PrepareWordFilter();

    OrderRuleSpaces();

    m_bKeep = keep;
    if (keep) MutableResData().ModifySceneDataSize(0);
    return true;
}

void CVokZone::StartStory() {
    if (m_nStatus != VOKSTATUS_OK) return;
    for (int i = 0; i < RuleSpaceCount(); ++i) RuleSpace(i).InitClassInstance();
    // In web mode the game's tables and its ini arrive with the core
    // packages; the display and the UI start when they are in (the web
    // plan starts the story again then).
    const bool dataHere = !WebMode() || GetReadState() == READSTATE_LOCAL_LOADED;
    if (dataHere) StartDisplay();
    if (dataHere && m_eNetType != NET_ZONE_SERVER && m_eNetType != NET_ENTRY_SERVER) MakeUI();
    InitInstanceMark();
    m_nFrameStart = CBase::GetTick();
}

void CVokZone::StartDisplay() {
    if (!m_pDisplay) return;
    CResData& res = MutableResData();
    char gamePath[260];
    CopyWhole(gamePath, DataDir());
    m_pDisplay->Init(m_hWnd, gamePath, Count(res.m_views), Table(res.m_views), Count(res.m_spaces), Table(res.m_spaces),
                     Count(res.m_animations), Table(res.m_animations), Count(res.m_cameras), Table(res.m_cameras),
                     Count(res.m_entities), Table(res.m_entities), Count(res.m_fonts), Table(res.m_fonts),
                     static_cast<uint16_t>(SSceneData::kSceneEntityBase), Count(res.m_gateEntities),
                     Table(res.m_gateEntities), Count(res.m_sceneData), Table(res.m_sceneData), WebMode(), false);
    m_pDisplay->CreateView();
}

void CVokZone::MakeUI() {
    CResData& res = MutableResData();
    SUISetup setup;
    setup.window = m_hWnd;
    setup.scale = 1.0f;
    setup.controlCount = Count(res.m_uiCtrls);
    setup.controls = Table(res.m_uiCtrls);
    setup.fontCount = Count(res.m_fonts);
    setup.fonts = Table(res.m_fonts);
    UI().CreateUI(setup);
}

void CVokZone::OrderRuleSpaces() {
    bool fits = RuleSpace(0).AdjustCondtionOrder(nullptr, 0);
    for (int i = 1; i < RuleSpaceCount(); ++i)
        fits = RuleSpace(i).AdjustCondtionOrder(&RuleSpace(0), static_cast<uint16_t>(i)) && fits;
    // The order step has logged which rule space overflowed; a game whose
    // stories were refused must not run.
    if (!fits) RequestQuit();
}

void CVokZone::InitInstanceMark() {
    m_attribMarks.assign(static_cast<size_t>(GetMaxAttribNum()), 0);
    const CResData& res = ResData();
    m_input.Init(m_hWnd, res.m_renderer.fullScreen != 0, res.m_renderer.width, res.m_renderer.height,
                 Count(res.m_keySets), res.m_keySets.empty() ? nullptr : res.m_keySets.data());
    m_move.Init(m_eNetType, Substances().empty() ? nullptr : Substances().data(), uint32_t(Substances().size()),
                ActorClass(), &m_nOwnActorId, &m_nFrameTime, &m_nMoveBan);
}

void CVokZone::InitStory() {
    if (m_nStatus != VOKSTATUS_OK) return;
    if (IsServer(m_eNetType) && !m_bOnlyStart) {
        ProcessDBMsg();
        // The next tick tries again.
        if (NetLink().GetDBState() != kDBLinkReady) return;
    }
    UpdateInitStory();
    m_bInitialised = true;
    if (m_eNetType == NET_ZONE_SERVER || m_eNetType == NET_ENTRY_SERVER)
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE | LOGSINK_VIEW, LOG_INFO, "GV working...");
}

void CVokZone::UpdateInitStory() { RunStartStories(false); }

void CVokZone::RunStartStories(bool reloaded) {
    const int previous = CurRuleSpace();
    for (int i = 1; i < RuleSpaceCount(); ++i) {
        SetCurRuleSpace(i);
        CVokRuleSpace& space = RuleSpace(i);
        const int count = reloaded ? space.ReloadStoryCount() : space.InitStoryCount();
        for (int s = 0; s < count; ++s) {
            const SDeal* story = reloaded ? space.ReloadStory(s) : space.InitStory(s);
            if (!story) continue;
            space.ClassInstance(nullptr);
            for (uint16_t e = story->eventCount; e-- > 0;) DoEvent(story->events[e]);
        }
    }
    SetCurRuleSpace(previous);
    FinishDelInstances();
    FinishActInstances();
    FinishActInstance();
}

void CVokZone::RequestReload(const char* manifestPath) {
    CopyWhole(m_szNextUGD, manifestPath);
    m_bReloadPending = true;
}

bool CVokZone::Reload() {
    CResData& before = MutableResData();
    const uint32_t width = before.m_renderer.width, height = before.m_renderer.height;
    if (GetReadState() == READSTATE_LOCAL_LOADED) {
        DestroyZone();
        SetReadState(READSTATE_NONE);
    }
    char manifest[260];
    CopyWhole(manifest, m_szNextUGD);
    if (!LoadUGD(manifest, false)) {
        if (!WebMode()) PLog(0)->Output(kSinks, LOG_ERROR, "引擎客户端切换UGD失败：UGD文件[%s]", manifest);
        return false;
    }
    // The libraries take the runtime as the function layer they call back
    // into, never as the host interface.
    for (const SFuncDllInfo& library : FuncDlls())
        if (library.plugin) library.plugin->SetGameEngine(LibraryEngine());
    CopyWhole(m_szLastUGD, manifest);
    CreateVariableInstance();
    CResData& res = MutableResData();
    if (m_bKeep) res.ModifySceneDataSize(0);
    res.m_renderer.width = width;
    res.m_renderer.height = height;
    LoadAllCursor();
    PrepareWordFilter();

    StartDisplay();
    if (m_pDisplay) m_pDisplay->Reset();
    MakeUI();
    InitInstanceMark();
    for (int i = 0; i < RuleSpaceCount(); ++i) RuleSpace(i).InitClassInstance();
    OrderRuleSpaces();

    UpdateInitStory();
    UI().GetNoneImmKL();
    if (m_pDisplay) m_pDisplay->AdjustPickView();
    m_byCurLevel = 128;
    UpdateInstance();

    IVokNetLink& net = NetLink();
    const uint32_t ip = net.ZoneIp();
    char dotted[32];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                  ip & 0xFF);
    PLog(0)->Output(kSinks, LOG_BRIDGE, "[Reload]跳关新关信息:状态%d 单元%d 地图%d 地址[%s/%d]！", net.GetJumpState(),
                    net.JumpUnitId(), net.JumpMapId(), dotted, net.ZonePort());
    // Back to the start game (a logout to its login screen) stays out of the
    // zone, however the two names spell the file.
    if (!SameNoCase(manifest, m_szStartUGD) &&
        !SameNoCase(FolderName(ProgramFolder(), manifest).c_str(), FolderName(ProgramFolder(), m_szStartUGD).c_str())) {
        net.SetNetState(kNetStateEnterWorld);
        net.OpenZoneLink();
    } else {
        net.SetNetState(kNetStateReady);
    }
    RunStartStories(true);
    return true;
}

void CVokZone::InitCrashReport(const char* logPath) {
    m_crashLogPath = logPath ? logPath : "";
    SCrashReportSetup setup;
    setup.logPath = m_crashLogPath;
    if (CrashMailSvr()[0] && CrashMailAddr()[0] && CrashMailSubject()[0]) {
        setup.mailServer = CrashMailSvr();
        setup.mailAddress = CrashMailAddr();
        setup.subject = CrashMailSubject();
    } else {
        // No mail server is built in: without the ini's three settings the
        // report stays on this machine.
        setup.subject = "CrashReport";
    }
    if (m_shell.installCrashReport) m_bCrashReport = m_shell.installCrashReport(setup);
}

void CVokZone::DestroyCrashReport() {
    if (!m_bCrashReport) return;
    m_bCrashReport = false;
    if (m_shell.removeCrashReport) m_shell.removeCrashReport();
}

bool CVokZone::GetPromptStr(std::string& out) const {
    out.clear();
    if (m_nStatus == VOKSTATUS_OK) return true;
    static const struct {
        uint32_t bit;
        const char* text;
    } kLines[] = {
        {VOKSTATUS_UGD_UNREADABLE, "无法初始化UGD文件！\n"}, {VOKSTATUS_INI_UNREADABLE, "找不到配置文件！\n"},
        {VOKSTATUS_NO_SERVER_IP, "没有定义服务器IP！\n"},    {VOKSTATUS_NO_SERVER_PORT, "没有定义服务器Port！\n"},
        {VOKSTATUS_NO_UGD_FILE, "没有指定义UGD文件！\n"},
    };
    for (const auto& line : kLines)
        if (m_nStatus & line.bit) out += line.text;
    return true;
}

}  // namespace VokD3D
