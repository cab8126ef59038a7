// One frame of the game and what the hosts call around it: the tick's steps
// with their timings, the browser host's pacing, input routing, the view's
// size, the cursor, the host-only client messages, the references that wait
// for instances from the network, the attack places after the rules, and the
// application texts the ini keeps.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/runtime/movement/VokMoveFSM.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Alt+Enter arrives as a system key-down of the return key: the host's own
// full-screen switch, never the game's.
constexpr unsigned kMsgSysKeyDown = 0x0104;
constexpr unsigned kVkReturn = 0x0D;
// The pacing's sleep when the frame already took the configured time.
constexpr uint32_t kShortSleepMs = 30;
constexpr int32_t kScopeSelf = 160;
constexpr int32_t kNetStateKicked = 41;
constexpr float kHeightProbe = 999.0f;

enum EClientMsg : int32_t {
    kMsgClientMove = 86,
    kMsgClientStopMove = 88,
    kMsgClientStopSay = 89,
    kMsgClientKick = 90,
    kMsgStopServer = 91,
};

}  // namespace

void CVokZone::UpdateData(bool render) {
    if (!m_bTickEnabled) return;
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    m_bTickIdle = false;
    m_bTickDone = false;
    CThread::Guard section(*this);
    // A debugger that asked for it arms its stop before anything runs.
    if (DebugLinkOn()) DebugAwaitStart();
    WriteAppInfoToFile();
    // Until the game has started, and while a level change waits, a tick
    // does only that; in web mode nothing runs before the core data is in.
    if (WebMode() && !DownloadGameCore()) {
    } else if (!m_bInitialised) {
        InitStory();
    } else if (m_bReloadPending) {
        m_input.ClearCursorLock();
        if (Reload()) m_bReloadPending = false;
    } else {
        m_input.ClearCursorLock();
        if (WebMode()) DownloadGameResource();
        TickWork(render);
        m_bTickDone = true;
    }
    if (DebugLinkOn()) DebugPublishFrame();
    m_bTickIdle = true;
}

void CVokZone::TickWork(bool render) {
    const uint32_t t0 = CBase::GetTick();
    m_nPhaseStamp = t0;
    NetLink().ProcessUGDMsg();
    if (m_eNetType == NET_CLIENT) KeepOwnActorId();
    uint32_t now = CBase::GetTick();
    m_stats.netIn = now - m_nPhaseStamp;
    m_nPhaseStamp = now;
    m_input.SetKeyEndState();
    UpdateRuleData();
    FiniModifyState();
    FiniClearExFuncState();

    m_nPhaseStamp = CBase::GetTick();
    if (m_eNetType == NET_CLIENT) {
        NetLink().ActorInstanceSend(OwnActor());
    } else if (m_eNetType == NET_ZONE_SERVER) {
        // The backup takes the link's own lock inside.
        if (NetLink().BackupPending()) NetLink().BackupNetData();
        else NetLink().ModifyInstanceCast(nullptr);
    }
    // Only a client's sending step takes instances off the changed list; a
    // server walks its classes instead, so its list would hold every
    // instance ever marked for as long as it lives.
    if (m_eNetType != NET_CLIENT) ChangedInstances().Clear();
    now = CBase::GetTick();
    m_stats.netOut = now - m_nPhaseStamp;
    m_nPhaseStamp = now;

    if (m_eNetType == NET_CLIENT && render) {
        m_input.TimerAdjust(m_stats.frame);
        m_stats.timeClip = GetTimeClip();
        m_stats.work = CBase::GetTick() - t0;
        UI().RenderUI();
        if (m_pDisplay) m_pDisplay->Render();
        UpdateFuncInfo();
    } else {
        m_stats.work = CBase::GetTick() - t0;
    }
    now = CBase::GetTick();
    m_stats.render = now - m_nPhaseStamp;
    m_nPhaseStamp = now;
    m_stats.frame = now - m_nFrameStart;
    m_nFrameStart = now;
    m_nFrameTime = m_stats.frame;
    if (m_eNetType == NET_ZONE_SERVER) NetLink().CheckHeartBeat();
}

void CVokZone::KeepOwnActorId() {
    const SInstance* own = OwnActor();
    m_nOwnActorId = own && own->nwSlotCount > EUA_ID ? own->uData[EUA_ID].ndData : 0;
}

uint32_t CVokZone::GetTimeClip() {
    const uint32_t now = CBase::GetTick();
    const uint32_t clip = now - m_nPhaseStamp;
    m_nPhaseStamp = now;
    return clip;
}

bool CVokZone::UpdateBrowserData() {
    if (m_bExit) {
        DestroyCrashReport();
        return false;
    }
    UpdateData(true);
    const int32_t frame = static_cast<int32_t>(m_stats.frame);
    if (m_nMuteCountdown > 0) m_nMuteCountdown -= frame;
    if (m_nMoveBan > 0) m_nMoveBan -= frame;
    if (m_nUpdateTimer > 0) {
        const uint32_t timer = static_cast<uint32_t>(m_nUpdateTimer);
        const uint32_t ms = timer > m_stats.frame ? timer : kShortSleepMs;
        if (m_sleeper) m_sleeper(ms);
        else vokplat::SleepMs(ms);
    }
    return true;
}

bool CVokZone::ProcInputMsg(HWND window, unsigned msg, unsigned wParam, long lParam) {
    // Dropped input says so: the host may hand it on or ignore it knowingly.
    if (m_bExit || m_bReloadPending || GetReadState() != READSTATE_LOCAL_LOADED) return false;
    // Alt+Enter is the window's own switch, never the game's.
    if (msg == kMsgSysKeyDown && wParam == kVkReturn) return true;
    if (UI().ProcInputMessage(window, msg, wParam, lParam) != 0) m_input.ProcKeyMessage(window, msg, wParam, lParam);
    return true;
}

bool CVokZone::ResetViewSize(int width, int height, bool keep) {
    if (WebMode()) {
        m_nWebViewWidth = width;
        m_nWebViewHeight = height;
    }
    if (GetReadState() != READSTATE_LOCAL_LOADED) return false;
    m_bWorkThreadAllowed = false;
    if (!m_bTickIdle) {
        m_bWorkThreadAllowed = true;
        return false;
    }
    SRenderer& renderer = MutableResData().m_renderer;
    if (width > 0 && height > 0) ResizeView(false, false, unsigned(width), unsigned(height), renderer.value5);
    if (!keep) {
        renderer.fullScreen = 0;
        renderer.width = static_cast<uint16_t>(width);
        renderer.height = static_cast<uint16_t>(height);
    }
    m_bWorkThreadAllowed = true;
    return true;
}

bool CVokZone::SetGameCursor() {
    if (m_nCursorCount <= 0) return false;
    SetRHCursor(m_nCurCursor);
    return true;
}

int CVokZone::ProcBrowserMsg() {
    IVokNetLink& net = NetLink();
    if (const int handled = net.ClientMsg()) return handled;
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
    return 0;
}

int CVokZone::DealClientMove() {
    IVokNetLink& net = NetLink();
    const uint32_t netId = net.CurrentMsgInstanceId();
    const uint32_t cls = net.CurrentMsgClass();
    std::string text;
    float unused = 0, z = 0, x = 0;
    if (!net.ReadMsgText(text) || !net.ReadMsgFloat(unused) || !net.ReadMsgFloat(z) || !net.ReadMsgFloat(x)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "placement message for class %u is short; nothing moved", cls);
        return 0;
    }
    SSubstance* substance = MutableSubstance(cls);
    if (!substance) {
        PLog(0)->Output(kSinks, LOG_ERROR, "placement message names class %u, which the game lacks", cls);
        return 0;
    }
    for (SInstance* i = substance->psHead; i; i = i->psNext) {
        if (i->nwSlotCount <= 14 || i->uData[0].ndData != netId) continue;
        i->uData[7].fData = x;
        i->uData[9].fData = z;
        i->uData[12].fData = x;
        i->uData[14].fData = z;
        float y = kHeightProbe;
        Entity* hit = nullptr;
        if (!m_pDisplay || !m_pDisplay->GetSceneY(x, z, y, hit, kHeightProbe)) i->uData[8].fData = 0;
        else i->uData[8].fData = y;
        i->uData[13].fData = i->uData[8].fData;
        // The message's numbers are anyone's: the next step judges them.
        NoteMotionWritten(i);
    }
    return 0;
}

int CVokZone::DealClientStopSay() {
    int32_t ms = 0;
    if (!NetLink().ReadMsgInt(ms)) return 0;
    m_nMuteCountdown = ms;
    char line[128];
    std::snprintf(line, sizeof line, "\\cff0000你将被禁言%d秒！", ms / 1000);
    NetLink().LocalChat(line);
    return 0;
}

int CVokZone::DealClientStopMove() {
    int32_t ms = 0;
    if (!NetLink().ReadMsgInt(ms)) return 0;
    m_nMoveBan = ms;
    char line[128];
    std::snprintf(line, sizeof line, "\\cff0000;你将被禁行%d秒！", ms / 1000);
    NetLink().LocalChat(line);
    return 0;
}

bool CVokZone::UpdateInstance() {
    NetLink().ResolveWaitingRefs();
    return true;
}

void CVokZone::FiniModifyState() {
    const size_t classes = Substances().size();
    for (size_t c = 0; c < classes; ++c) {
        SSubstance* substance = MutableSubstance(uint32_t(c));
        if (!substance || substance->scope == kScopeSelf || substance->ucLocalOnly) continue;
        for (SInstance* i = substance->psHead; i; i = i->psNext)
            if (i->pcModify && i->nwSlotCount > 11 && i->pcModify[11]) m_move.AddAttackAttr(i);
    }
}

bool CVokZone::WriteAppInfoToFile() {
    if (m_bExclusiveByIni.exchange(true)) return false;
    std::list<std::string> queued;
    {
        std::lock_guard<std::mutex> hold(m_hostLock);
        queued.swap(m_appInfo);
    }
    bool ok = true;
    if (!queued.empty()) {
        const char* path = ClientIniPath();
        ConfigFile ini;
        if (ini.ReadFile(path) != 0) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:WriteAppInfoToFile() 读取配置文件失败：文件名=%s", path);
            ok = false;
        } else {
            int32_t counter = m_nAppInfoWritten;
            for (const std::string& text : queued) {
                char key[32];
                std::snprintf(key, sizeof key, "AppName_%d", counter + 1);
                if (ini.SetString("AppInfo", key, text.c_str()) != 0) {
                    PLog(0)->Output(kSinks, LOG_ERROR,
                                    "[Error]:WriteAppInfoToFile() 写入信息到配置文件中失败：文件名=%s，信息=%s", path,
                                    text.c_str());
                    ok = false;
                    break;
                }
                ++counter;
            }
            // Replaced whole or not at all; the counter moves only with the
            // file, so a text is never lost and no key is used twice.
            if (ok && ini.WriteFile(path) != 0) {
                PLog(0)->Output(kSinks, LOG_ERROR,
                                "[Error]:WriteAppInfoToFile() 写入信息到配置文件中失败：文件名=%s，信息=%s", path,
                                queued.front().c_str());
                ok = false;
            }
            if (ok) {
                m_nAppInfoWritten = counter;
                queued.clear();
            }
        }
    }
    if (!queued.empty()) {
        std::lock_guard<std::mutex> hold(m_hostLock);
        m_appInfo.splice(m_appInfo.begin(), queued);
    }
    m_bExclusiveByIni = false;
    return ok;
}

}  // namespace VokD3D
