// The links of each run mode and the per-tick network step: the server's
// main link (unit, map and clock; jumps and battle servers), its listener,
// and the client's pipe link.
#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/zone/VokZone.h"
#include "net/client/NetState.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
using VokD3D::SInstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr const char* kEmptyVersion = "Empty";
constexpr int kPipeTextMax = 1023;

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

// The data version every link logs in with: the game data's id as the
// listener reads it from the manifest.
std::string DataVersion(const char* manifest) {
    char id[17];
    ReadDataVersionFile(manifest, id);
    return id;
}

bool ReadInts(CVokNetMsg& m, int32_t* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!m.BNetGetMsgIntData(out[i])) return false;
    return true;
}

}  // namespace

SLinkInfo LinkInfo(const CMsgClient& link) {
    SLinkInfo i;
    i.title = link.m_name;
    i.streamType = link.m_streamType;
    i.ip = link.m_serverIp;
    i.port = link.m_serverPort;
    i.sendInterval = link.m_sendInterval;
    i.packetSize = link.m_packetSize;
    i.reconnect = link.m_reconnectCount;
    i.timeout = link.m_connectTimeout;
    i.maxConnections = link.m_maxConnections;
    i.writeQueue = link.m_writeQueueSize;
    i.readQueue = link.m_readQueueSize;
    i.dataVersion = link.m_dataVersion;
    return i;
}

SLinkInfo LinkInfo(const CMsgServer& link) {
    SLinkInfo i;
    i.title = link.m_name;
    i.streamType = link.m_streamType;
    i.ip = link.m_serverIp;
    i.port = link.ListenPort();
    i.sendInterval = link.m_sendInterval;
    i.packetSize = link.m_packetSize;
    i.maxConnections = link.m_maxConnections;
    i.writeQueue = link.m_writeQueueSize;
    i.readQueue = link.m_readQueueSize;
    i.dataVersion = link.m_dataVersion;
    return i;
}

void CVokNetData::ListenFailed(const char* role) {
    m_listenFailure = m_rt.ListenAddress() + ":" + std::to_string(m_rt.m_gvServer.port);
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: the %s listener could not be made on %s", role,
                    m_listenFailure.c_str());
}

bool CVokNetData::InitNetData() {
    if (!m_pNetMsg) m_pNetMsg = std::make_unique<CVokNetMsg>();
    // The client ini may have been read after this object was made.
    ApplyChatSettings();
    const VokD3D::ENetType mode = m_rt.NetType();
    // Only the bits of what went wrong count: a runtime not started by its
    // host has no status yet.
    const bool iniRead = (m_rt.Status() & ~VokD3D::VOKSTATUS_OK) == 0;
    const std::string data = DataVersion(m_rt.UgdPath());
    auto client = [&](CMsgClient& link, const VokD3D::SServerAddr& at, int interval, int reconnect,
                      uint32_t queue, const char* title, const char* version) {
        if (!link.Init(2, Dotted(at.ip).c_str(), uint32_t(at.port), interval, 8000, reconnect, 9000, queue, queue,
                       title, kProgramVersion, version))
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: link %s to %s:%d could not be made", title,
                            Dotted(at.ip).c_str(), at.port);
    };
    switch (mode) {
    case VokD3D::NET_ZONE_SERVER:
        if (!iniRead) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: the server ini did not read cleanly; running without links");
            return false;
        }
        client(m_cMsgClient, m_rt.m_mainServer, 50, -1, 100000, "GV-MV客户端", data.c_str());
        // Until the main server gives the game's clock (27), and for ever on
        // a server that starts alone, clients are told the local time.
        m_clock.SetBase(FromLocalTime(vokplat::Now()), 0, 1.0f, vokplat::Tick());
        if (m_cMsgServer.Init(1, m_rt.ListenAddress().c_str(), uint32_t(m_rt.m_gvServer.port), 1000, 200, 8000,
                              3200000, 3200000, "RH-GV服务器端", m_rt.UgdPath()) < 0)
            ListenFailed("zone");
        ReadClientLimits();
        m_cDBClient.SetLinkSecret(m_rt.m_dbLinkSecret);
        client(m_cDBClient, m_rt.m_dbServer, 50, -1, 3200000, "GV-DB客户端", data.c_str());
        InitDBLink(true);
        InitChargeClient(data.c_str());
        ReadLeftUserGrace();
        client(m_cCacheClient, m_rt.m_cacheServer, 200, -1, 1000000, "GV-Cache客户端", data.c_str());
        m_bChatLinkMade = m_rt.m_chatServer.ip != 0 && m_rt.m_chatServer.port != 0;
        if (m_bChatLinkMade) client(m_cChatClient, m_rt.m_chatServer, 200, -1, 1000000, "GV-Chat客户端", kEmptyVersion);
        client(m_cLoginClient, m_rt.m_loginServer, 200, -1, 1000000, "GV-Login客户端", data.c_str());
        m_bServerLinks = true;
        InitSubAttrSendType();
        return true;
    case VokD3D::NET_ENTRY_SERVER:
        if (!iniRead) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: the server ini did not read cleanly; running without links");
            return false;
        }
        if (m_cMsgServer.Init(1, m_rt.ListenAddress().c_str(), uint32_t(m_rt.m_gvServer.port), 1000, 200, 8000,
                              100000, 100000, "RH|GV-MV服务器端", m_rt.UgdPath()) < 0)
            ListenFailed("entry");
        ReadClientLimits();
        m_cDBClient.SetLinkSecret(m_rt.m_dbLinkSecret);
        client(m_cDBClient, m_rt.m_dbServer, 50, -1, 3200000, "GV-DB客户端", data.c_str());
        InitDBLink(true);
        InitChargeClient(data.c_str());
        m_bServerLinks = true;
        InitSubAttrSendType();
        return true;
    case VokD3D::NET_DB_LINK: {
        const bool named = m_rt.m_dbServer.ip != 0 && m_rt.m_dbServer.port != 0;
        m_cDBClient.SetLinkSecret(m_rt.m_dbLinkSecret);
        if (named) client(m_cDBClient, m_rt.m_dbServer, 50, -1, 3200000, "GV-DB客户端", data.c_str());
        InitDBLink(named);
        return true;
    }
    default:
        m_eNetState = kNetStateReady;
        if (mode == VokD3D::NET_CLIENT_DATA_PATH) m_rt.SetNetType(VokD3D::NET_CLIENT);
        return true;
    }
}

void CVokNetData::ProcessUGDMsg() {
    // A database-only process reads its link every tick, not only while
    // it starts: search answers and notices arrive at any time, and an
    // unread queue would fill and close the link.
    if (m_rt.NetType() == VokD3D::NET_DB_LINK && !m_rt.m_bOnlyStart)
        for (int r = DBStep(); r == 0; r = DBStep()) {
        }
    if (IsServer()) ServerStep();
    else ClientStep();
    BugReportStep();
}

void CVokNetData::ServerStep() {
    const bool zone = m_rt.NetType() == VokD3D::NET_ZONE_SERVER;
    FreeLeftUsers();
    ChargeUserCheckOK();
    if (!m_rt.m_bOnlyStart) {
        int r = DBStep();
        while (r == 0) r = DBStep();
        if (r == 2) return;
        if (zone && m_bServerLinks) {
            if (m_cMsgClient.Timer() == NL_CONNECTED) {
                CVokNetMsg& m = *m_pNetMsg;
                m.BNetAddMsgBegin(EMT_GV_INFO);
                m.m_head.subId = 0;
                m.BNetAddMsgIntData(0, int32_t(m_cMsgServer.m_serverIp), 0);
                m.BNetAddMsgIntData(0, int32_t(m_cMsgServer.ListenPort()), 0);
                m_cMsgClient.MsgIn(m);
            }
            while (m_cMsgClient.GetMsg(*m_pNetMsg)) MainLinkMsg();
            TranslateCacheMsg();
            TranslateChatMsg();
            TranslateLoginMsg();
        }
        if (m_bServerLinks) ChargeLoop();
    }
    if (!m_bServerLinks) return;
    m_cMsgServer.Timer();
    while (ProcSvrMsgOnce() != 1) {
    }
}

void CVokNetData::MainLinkMsg() {
    CMsgLinkScope reading(*this, &m_cMsgClient);
    CVokNetMsg& m = *m_pNetMsg;
    m_bRefused = false;
    m.BNetGetMsgBegin();
    switch (m.m_head.id) {
    case EMT_GV_INFO: {
        int32_t v[10];
        float speed = 0;
        if (!ReadInts(m, v, 9) || !m.BNetGetMsgData(&speed, 4) || m.m_lastItemLength != 4) {
            Refuse("zone info without its items", int(m.m_head.itemCount));
            break;
        }
        SetUnitAndMap(v[0], v[1]);
        const EServerTime base{v[2], v[3], v[4], v[5], v[6], v[7]};
        if (!m_clock.SetBase(base, v[8], speed, vokplat::Tick())) {
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]: game time %d-%d-%d %d:%d:%d at speed %g refused; the clock keeps its base",
                            base.year, base.month, base.day, base.hour, base.minute, base.second, double(speed));
            m_bRefused = true;
        }
        break;
    }
    case EMT_JUMP_GV: {
        int32_t v[7];
        uint8_t report = 0;
        if (!ReadInts(m, v, 7) || !m.BNetGetMsgData(&report, 1) || m.m_lastItemLength != 1) {
            Refuse("jump answer without its items", int(m.m_head.itemCount));
            break;
        }
        const uint32_t clientIp = uint32_t(v[0]), clientPort = uint32_t(v[1]);
        const int32_t getServer = v[2], targetIp = v[3], targetPort = v[4], unit = v[5], map = v[6];
        m.BNetAddMsgBegin(EMT_JUMP_GV);
        for (int32_t item : {targetIp, targetPort, unit, map, getServer}) m.BNetAddMsgIntData(0, item, 0);
        m.m_clientIp = clientIp;
        m.m_clientPort = clientPort;
        m.m_serverIp = m_cMsgServer.m_serverIp;
        m.m_serverPort = m_cMsgServer.ListenPort();
        m_cMsgServer.MsgIn(m);
        // The user goes on to the other server: it leaves this one as by
        // its own logout.
        if (targetIp != 0) NetOut(0, clientIp, clientPort);
        if (targetIp == 0 || report) {
            m.BNetAddMsgBegin(targetIp != 0 ? EMT_JUMP_GV_OK : EMT_JUMP_GV_FAIL);
            m.m_head.srcIp = clientIp;
            m.m_head.srcPort = clientPort;
            m.BNetAddMsgIntData(0, unit, 0);
            m.BNetAddMsgIntData(0, map, 0);
            if (m_cCacheClient.GetConnectState() == NL_WORKING) m_cCacheClient.MsgIn(m);
        }
        break;
    }
    case EMT_FIGHT_UNIT_ID: {
        int32_t v[6];
        if (!ReadInts(m, v, 6)) {
            Refuse("battle server answer without its items", int(m.m_head.itemCount));
            break;
        }
        m.BNetAddMsgBegin(EMT_FIGHT_UNIT_ID);
        m.m_head.srcIp = uint32_t(v[0]);
        m.m_head.srcPort = uint32_t(v[1]);
        for (int i = 2; i < 6; ++i) m.BNetAddMsgIntData(0, v[i], 0);
        if (m_cCacheClient.GetConnectState() == NL_WORKING) m_cCacheClient.MsgIn(m);
        break;
    }
    // The player waiting for that server is told to ask again.
    case EMT_STARTING_SVR: AnswerStartingSvr(); break;
    case EMT_KIB_ADJUST: KibProcAdjustRes(); break;
    default: break;
    }
    // A main server that sends what cannot be read is dropped; its link
    // connects again by itself.
    if (m_bRefused && m.m_head.id != EMT_GV_INFO && m_cMsgClient.Head()) m_cMsgClient.CloseConnection(m_cMsgClient.Head());
}

void CVokNetData::ProcSvrMsg() {
    while (ProcSvrMsgOnce() != 1) {
    }
}

void CVokNetData::ClientStep() {
    // Until a login, gate or zone link is opened the primary link is idle
    // and there is nothing to step.
    if (m_cMsgClient.m_name[0]) {
        const int state = m_cMsgClient.Timer();
        if (state == NL_FAILED) {
            if (m_eNetState == 11) m_bRegister = false;
            m_eNetState = NextNetState(m_eNetState, ENetEvent::LinkFailed, m_rt.m_nDisOverTime != 0);
        } else if (state == NL_IDLE) {
            m_eNetState = NextNetState(m_eNetState, ENetEvent::LinkIdle, false);
        }
        ProcClientMsg();
    }
    PipeStep();
}

bool CVokNetData::SetPipe(SInstance* watch, uint32_t attr, const char* address) {
    if (watch) {
        m_psWatchInstance = watch;
        m_nwWatchAttr = attr;
    }
    if (!m_psWatchInstance || !address) return false;
    const char* colon = strchr(address, ':');
    if (!colon) {
        m_psWatchInstance = nullptr;
        return false;
    }
    char ip[32] = {};
    const size_t n = std::min<size_t>(size_t(colon - address), sizeof ip - 1);
    memcpy(ip, address, n);
    char* end = nullptr;
    const long port = strtol(colon + 1, &end, 10);
    if (BNetPointSplitIpToIntIP(ip) == 0 || port <= 0 || port > 65535 || end == colon + 1) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: pipe address \"%s\" is not IP:port", address);
        return false;
    }
    const std::string data = DataVersion(m_rt.UgdPath());
    auto init = [&] {
        return m_cPipeClient.Init(0, ip, uint32_t(port), 200, 8000, -1, 9000, 65536, 65536, "PIPE客户端",
                                  kProgramVersion, data.c_str());
    };
    if (init()) return true;
    m_cPipeClient.Release();
    return init();
}

void CVokNetData::PipeStep() {
    if (!m_psWatchInstance) return;
    // The watched instance may have gone since it was chosen.
    if (!m_rt.InstanceValid(m_psWatchInstance)) {
        m_psWatchInstance = nullptr;
        return;
    }
    if (m_cPipeClient.Timer() != NL_WORKING) return;
    CVokNetMsg& m = *m_pNetMsg;
    while (m_cPipeClient.GetMsg(m)) {
        if (m.m_head.id != EMT_WATCH_ATTRIB || m.m_head.itemCount < 1 || m.m_head.dataLength < kNetItemHeadSize)
            continue;
        const uint32_t length = VokD3D::ByteCursor::U16At(m.Items() + 2);
        if (length > uint32_t(m.m_head.dataLength) - kNetItemHeadSize) continue;
        char text[kPipeTextMax + 1];
        const size_t n = std::min<size_t>(length, kPipeTextMax);
        memcpy(text, m.Items() + kNetItemHeadSize, n);
        text[n] = 0;
        SInstance* watch = m_psWatchInstance;
        VokD3D::UVokData* slot = watch->Slot(m_nwWatchAttr);
        if (!slot || !watch->pndType) continue;
        const uint32_t type = watch->pndType[m_nwWatchAttr];
        if (type == VokD3D::EDT_INT) {
            if (length < 4) {
                PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: pipe value of %u bytes for an integer refused",
                                unsigned(length));
                if (m_cPipeClient.Head()) m_cPipeClient.CloseConnection(m_cPipeClient.Head());
                break;
            }
            slot->raw = VokD3D::ByteCursor::U32At(m.Items() + kNetItemHeadSize);
        } else if (type == VokD3D::EDT_STRING && text[0]) {
            char* copy = VokD3D::DupText(text, strlen(text));
            VokD3D::FreeText(slot->pcData);
            slot->pcData = copy;
        }
    }
}

void CVokNetData::GetNetInfo(char* out, size_t room) {
    if (!out || room == 0) return;
    const bool server = IsServer();
    const uint32_t ip = server ? m_cMsgServer.m_serverIp : m_ndGateIp;
    const uint32_t port = server ? m_cMsgServer.ListenPort() : m_ndGatePort;
    snprintf(out, room, "%s:%u", Dotted(ip).c_str(), unsigned(port));
}

int CVokNetData::SaveAllClientData(bool playing) {
    // Method 2, as at a user's leaving: the position saved is where the
    // actor was going. A save while the server plays on keeps a user still
    // in the game (or lost and awaited back) online in the database; one
    // who left is saved as gone, as its leaving will save it.
    using VokD3D::CVokDBData;
    for (VokD3D::SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext) {
        const bool online = u->nRemoved == 0 || (u->nRemoved == 1 && u->ndLossTime != 0);
        SaveActor(u, playing && online ? CVokDBData::SAVE_ONLINE : CVokDBData::SAVE_LEAVE);
    }
    return 0;
}

void CVokNetData::NetRelease() {
    // The shared message stays until the layer goes: a call after the
    // release still finds it.
    if (IsServer()) {
        // What the online users did since their last save would go with
        // the server: each actor is saved while the database link works,
        // and the link hands everything over before it goes.
        if (DBLinkWorking()) {
            SaveAllClientData();
            m_pDBLink->Flush();
        }
        m_cMsgServer.Release();
        // Entries still waiting on the cache server never complete now;
        // their instances go while their classes are still there (the zone
        // clears the game data next).
        for (VokD3D::SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext)
            if (u->psActor && m_cacheWaitActors.count(u->psActor) && !m_rt.InstanceValid(u->psActor)) u->psActor = nullptr;
        FreeCachePending();
    } else {
        m_cMsgClient.Release();
        // What is queued for the resource server still leaves.
        for (CMsgClient& line : m_cResClient) line.Release();
    }
    m_cPipeClient.Release();
    ReleaseSubAttrSendType();
}

}  // namespace VokNet
