// The web client's link to its resource server: the address query, the
// race of the two network lines, and the answers that tell the download
// objects what to fetch.
//
// Everything the resource server sends is outside input: texts must be
// whole, names must stay under the download folder, counts must match the
// items that follow and indexes must name a download object. A message
// that does not read as its id promises closes the link.
#include <cstring>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/data/web/WebResources.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"

namespace VokNet {

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
constexpr const char* kResLinkName = "Broswer-Res客户端";
// ConnectToResSvr passes this to the raced links by way of GetResSvrAddr and ResMoved passes it
// directly, so the server sees the same data version on a first link and after a server change.
constexpr const char* kResDataVersion = "Empty";
// Texts of the resource messages: URLs and file names as the download
// objects keep them, checksums as hexadecimal words.
constexpr size_t kResUrlMax = 259;
constexpr size_t kResNameMax = 259;
constexpr size_t kResCrcMax = 63;
// The state is connecting once a line is chosen or the server moves the client, connected once
// EMT_RES_163 arrives, and none when the link is closed, refused or released. The Ask requests
// below go out only in the connected state.
constexpr int32_t kResStateNone = 0, kResStateConnecting = 1, kResStateConnected = 2;
// The download state shown when the link gave up.
constexpr int32_t kDownloadUnstable = 46;

// The next item as one text (its NUL included, none inside) of at most
// `max` bytes.
bool TakeText(CVokNetMsg& m, std::string& out, size_t max) {
    // Must hold the largest `max` plus its NUL: a URL of 259 bytes arrives as 260. A longer limit
    // would need a longer buffer too.
    char buf[1024];
    if (!m.BNetGetMsgData(buf, int(sizeof buf))) return false;
    const size_t n = size_t(m.m_lastItemLength);
    // The zero length is tested first, since buf[n - 1] would otherwise read before the buffer.
    // "abc" arrives with n = 4: its last byte is NUL, the first three hold none, and its length 3
    // is held against `max`. An item of a single NUL passes as the empty text, so callers that
    // need a value test for empty themselves.
    if (n == 0 || buf[n - 1] != 0 || std::memchr(buf, 0, n - 1) || n - 1 > max) return false;
    out.assign(buf, n - 1);
    return true;
}

bool TakeByte(CVokNetMsg& m, uint8_t& out) { return m.BNetGetMsgData(&out, 1) && m.m_lastItemLength == 1; }

// Takes a null web state, so the result must be tested for null but m_pWeb need not be tested
// before the call.
VokD3D::CAsyncGetHttpFile* MainDownloadOf(VokD3D::CWebResources* web) {
    return web ? web->GetMainDownload() : nullptr;
}

// Sends the text with its NUL, the form TakeText expects of incoming texts: "abc" goes out as 4
// bytes. A null text goes out as the empty text, one byte, so the items after it keep their keys.
bool AddText(CVokNetMsg& m, int key, const char* text) {
    const char* t = text ? text : "";
    return m.BNetAddMsgData(key, int(std::strlen(t) + 1), t, 0);
}

}  // namespace

bool CVokNetData::IsWebClient() const { return m_rt.WebMode() && m_rt.NetType() == VokD3D::NET_CLIENT; }

// Without web state this gives 0, the same as kResStateNone, so the Ask requests decline instead
// of reaching through a null m_pWeb.
int32_t CVokNetData::ResLinkState() const { return m_pWeb ? m_pWeb->m_nResSvrState.load() : 0; }

// One step of a poll: it returns false while the address is still being asked for or the lines are
// still being timed, and true once m_pResClient points to a started link. Outside web client mode
// there is nothing to connect and it returns true at once.
bool CVokNetData::ConnectToResSvr() {
    if (!IsWebClient()) return true;
    if (!m_pWeb) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:ConnectToResSvr() no web state to download into");
        return false;
    }
    std::string program, data;
    if (!GetResSvrAddr(program, data)) return false;
    if (!m_pResMsg) m_pResMsg = std::make_unique<CVokNetMsg>();
    // Both lines race: their links start together, so neither line's time
    // includes the other's.
    m_szResVersion = program;
    // Both versions are stored before any line starts, because StartResLine takes them from these
    // members and not from arguments.
    m_szResData = data;
    // With a single address there is no race, and GetCurConnection starts slot 0 itself. The flag
    // keeps later polls from restarting links that are still connecting.
    if (m_pWeb->m_nResLineIP2 != 0 && !m_bResRace) {
        m_bResRace = true;
        for (int slot = 0; slot < 2; ++slot) {
            if (m_ndResLineTime[slot] == 0)
                StartResLine(slot, slot == 0 ? m_pWeb->m_nResLineIP1.load() : m_pWeb->m_nResLineIP2.load());
        }
    }
    // Null is the usual answer while a line is still unmeasured. The race flag then stays set, and
    // the next call drives the same two links on.
    m_pResClient = GetCurConnection(program.c_str(), data.c_str());
    if (!m_pResClient) return false;
    // Only the flag is cleared. The measured times stay, so a later connect goes straight to the
    // faster line until WebReleaseResLink sets the times back to 0.
    m_bResRace = false;
    m_pWeb->m_nResSvrState = kResStateConnecting;
    return true;
}

// Returns true when address and port are known. Otherwise it may start the address query on the
// main download object and returns false, so the caller has to ask again later. Outside web client
// mode the two strings are left untouched.
bool CVokNetData::GetResSvrAddr(std::string& programVersion, std::string& dataVersion) {
    if (!IsWebClient()) return true;
    programVersion = kProgramVersion;
    dataVersion = kResDataVersion;
    if (!m_pWeb) return false;
    if (m_pWeb->m_nResSvrIP != 0 && m_pWeb->m_nResSvrPort != 0) return true;
    VokD3D::CAsyncGetHttpFile* main = MainDownloadOf(m_pWeb);
    if (!main) return false;
    const int32_t state = main->m_nState;
    // In any other state the main object is left alone, so repeated polls do not replace the URL
    // it is working with.
    if (state != VokD3D::DLS_IDLE && state != VokD3D::DLS_ASK_URL) return false;
    // The query carries the address service's password: the URL is never
    // logged.
    VokD3D::ConfigFile ini;
    char password[256] = {};
    ini.ReadFile(m_rt.ClientIniPath());
    ini.GetString("Zone", "EnterPassWord", password, VokD3D::CWebResources::kDefaultEnterPassWord);
    main->SetUrl(VokD3D::CWebResources::MakeAddressQueryUrl(m_rt.EnterHost(), password).c_str());
    // A started query still ends in false: its answer comes later through the download object, and
    // a following call finds the address in m_pWeb.
    if (main->PrepareDownload(m_pDownloadSink, VokD3D::DLS_ASK_ANSWER)) main->StartDownload();
    return false;
}

// Starts or restarts the link of one slot. It reads m_pWeb without a test, so callers check that
// first; address and slot vary, while both lines share one port.
bool CVokNetData::StartResLine(int slot, uint32_t ip) {
    CMsgClient& link = m_cResClient[slot];
    // The slot may still hold a failed attempt or a link used for timing, so it is released before
    // Init uses it again.
    link.Release();
    const bool ok = link.Init(0, BNetIntIPToPointSplitIp(ip), uint32_t(m_pWeb->m_nResSvrPort.load()), 200, 8000, 5,
                              9000, 1000000, 1200000, kResLinkName, m_szResVersion.c_str(), m_szResData.c_str());
    if (!ok)
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: resource link to %s:%d could not be made",
                        BNetIntIPToPointSplitIp(ip), int(m_pWeb->m_nResSvrPort.load()));
    return ok;
}

// One step of the race. Each call drives the links not yet timed and returns null until both slots
// have a time, then connects anew on the faster one. With 40 ms on slot 0 and 25 ms on slot 1,
// slot 1 wins. The pointer returned is to a member of this object, so the caller must not delete
// it.
CMsgClient* CVokNetData::GetCurConnection(const char* programVersion, const char* dataVersion) {
    if (!m_pWeb) return nullptr;
    m_szResVersion = programVersion ? programVersion : "";
    m_szResData = dataVersion ? dataVersion : "";
    // Each address is loaded once, so the tests, the retries and the final start in this call work
    // with the same values.
    const uint32_t ip[2] = {m_pWeb->m_nResLineIP1.load(), m_pWeb->m_nResLineIP2.load()};
    if (ip[0] == 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:GetCurConnection() 当前无可用的服务器连接！");
        return nullptr;
    }
    // A lone address has nothing to be compared with: the link is handed out as soon as it is
    // started, and ProcClientResMsg drives it until it works.
    if (ip[1] == 0) {
        if (!StartResLine(0, ip[0])) return nullptr;
        return &m_cResClient[0];
    }
    bool failed[2] = {false, false};
    for (int slot = 0; slot < 2; ++slot) {
        // A time other than 0 settles the slot, whether it was measured or given up, and its link
        // is not driven any more.
        if (m_ndResLineTime[slot] != 0) continue;
        CMsgClient& link = m_cResClient[slot];
        const int state = link.Timer();
        if (state == NL_CONNECTED) {
            // The unsigned difference survives a wrap of the tick count: a start at 0xFFFFFFF0 and
            // an end at 0x10 give 32. The cap below keeps the value positive in the signed field,
            // where 0 has a meaning of its own.
            const uint32_t took = vokplat::Tick() - link.m_connectStart;
            // 0 means "not measured": a connection within the same
            // millisecond still counts as measured.
            m_ndResLineTime[slot] = took == 0 ? 1 : int32_t(took > 0x7FFFFFFF ? 0x7FFFFFFF : took);
        } else if (state == NL_FAILED || (state == NL_IDLE && link.GetConnectNum() == 0)) {
            // Failures are only noted here and judged after both links have been polled. Otherwise
            // slot 0 could fail and be retried although slot 1 connects in this same pass.
            failed[slot] = true;
        }
    }
    for (int slot = 0; slot < 2; ++slot) {
        if (!failed[slot]) continue;
        // A line that cannot be reached loses to one that was; only when
        // neither has been reached yet is it tried again.
        if (m_ndResLineTime[1 - slot] > 0) {
            // The largest time loses to any shorter one. Both slots cannot be given up this way:
            // it takes a time on the other slot, and a slot with a time is no longer polled and so
            // cannot fail.
            m_ndResLineTime[slot] = 0x7FFFFFFF;
        } else {
            m_ndResLineTime[slot] = 0;
            StartResLine(slot, ip[slot]);
        }
    }
    if (m_ndResLineTime[0] == 0 || m_ndResLineTime[1] == 0) return nullptr;
    // Slot 1 must be strictly faster; equal times choose slot 0.
    const int faster = m_ndResLineTime[1] < m_ndResLineTime[0] ? 1 : 0;
    PLog(0)->Output(kSinks, LOG_INFO, "----------当前连接线路：IP=%s, PORT=%d", BNetIntIPToPointSplitIp(ip[faster]),
                    int(m_pWeb->m_nResSvrPort.load()));
    // The raced links served only to measure. Both are dropped, and the winner is started afresh
    // as the link that carries the messages.
    m_cResClient[0].Release();
    m_cResClient[1].Release();
    if (!StartResLine(faster, ip[faster])) return nullptr;
    return &m_cResClient[faster];
}

// Used when a message cannot be read as its id demands. It reads the id from m_pResMsg, so that
// must exist. m_pResClient keeps pointing to the released slot; the state goes back to none, and
// the handlers return false after it so that reading stops.
void CVokNetData::CloseResLink(const char* why, int value) {
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: resource message %d refused (%s, %d); the link is closed",
                    int(m_pResMsg->m_head.id), why, value);
    if (m_pResClient) m_pResClient->Release();
    if (m_pWeb) m_pWeb->m_nResSvrState = kResStateNone;
}

// Drives the chosen link and then handles the messages waiting on it. True means the link was
// working when polled, even if one of the messages closed it.
bool CVokNetData::ProcClientResMsg() {
    if (!m_pResClient) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::未选择当前的接入网络！");
        return false;
    }
    const int state = m_pResClient->Timer();
    if (state != NL_WORKING) {
        // Idle with GetConnectNum() at 0 is the same test for giving up that GetCurConnection
        // uses. Before that point the call just returns false and the caller polls on.
        if (state == NL_IDLE && m_pResClient->GetConnectNum() == 0 && m_pWeb) {
            m_pWeb->SetWebStatus("当前网络不稳定，请稍后重试...");
            if (VokD3D::CAsyncGetHttpFile* main = MainDownloadOf(m_pWeb)) main->m_nState = kDownloadUnstable;
        }
        return false;
    }
    if (!m_pResMsg) m_pResMsg = std::make_unique<CVokNetMsg>();
    // The pointer is tested on each round because ResMoved can set it to null while a message is
    // handled.
    while (m_pResClient && m_pResClient->GetMsg(*m_pResMsg)) {
        if (!DispatchResMsg()) break;
    }
    return true;
}

// Sends whatever m_pResMsg holds, so callers make sure that it exists and build the message first.
// If the link is not working nothing is sent and the result is false.
bool CVokNetData::SendRes() {
    if (!m_pResClient || m_pResClient->GetConnectState() != NL_WORKING) return false;
    m_pResClient->MsgIn(*m_pResMsg);
    return true;
}

// Handles one received message. False tells ProcClientResMsg to stop reading, because the link was
// closed, refused or replaced; true lets it go on, also for ids that are not handled here.
bool CVokNetData::DispatchResMsg() {
    if (!m_pResMsg) return false;
    CVokNetMsg& m = *m_pResMsg;
    m.BNetGetMsgBegin();
    switch (m.m_head.id) {
    case kNetMsgLogin:
        // The reply is built in the very object that held the received message, so nothing of that
        // message can be read after this.
        m.BNetAddMsgBegin(EMT_RES_LOGIN);
        SendRes();
        return true;
    case kNetMsgProgramVersionWrong:
    case kNetMsgDataVersionWrong:
        if (m_pResClient) m_pResClient->Release();
        if (m_pWeb) m_pWeb->m_nResSvrState = kResStateNone;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:连接资源服务器失败：版本信息和服务器的不一致");
        return false;
    // Only logged: neither the state nor the pointer changes here, and the next Timer call in
    // ProcClientResMsg decides what becomes of the link.
    case kNetMsgConnectionLost:
        PLog(0)->Output(kSinks, LOG_WARNING, "客户端与下载服务器的连接断线");
        return true;
    case EMT_RES_GAME_VER: return ResPackages();
    case EMT_RES_149: {
        std::string client, server;
        // Both versions must read as whole texts before the download is marked refused; a broken
        // refusal closes the link and leaves the download state as it was.
        if (!TakeText(m, client, kVersionMax) || !TakeText(m, server, kVersionMax)) {
            CloseResLink("version refusal without its two versions", int(m.m_head.itemCount));
            return false;
        }
        if (VokD3D::CAsyncGetHttpFile* main = MainDownloadOf(m_pWeb)) main->m_nState = VokD3D::DLS_REFUSED;
        PLog(0)->Output(kSinks, LOG_ERROR, "[Web]::版本验证失败：客户端版本错误：客户端版本[%s] 服务器版本[%s]",
                        client.c_str(), server.c_str());
        return true;
    }
    case EMT_RES_150:
        if (VokD3D::CAsyncGetHttpFile* main = MainDownloadOf(m_pWeb)) main->m_nState = VokD3D::DLS_VERSION_GOOD;
        PLog(0)->Output(kSinks, LOG_INFO, "[Web]::版本验证成功！");
        return true;
    case EMT_RES_151: return ResUpdateList();
    case EMT_RES_152:
        if (m_pWeb) m_pWeb->SetCurDat("[null]");
        if (VokD3D::CAsyncGetHttpFile* main = MainDownloadOf(m_pWeb)) main->m_nState = VokD3D::DLS_UPDATE_DONE;
        return true;
    case EMT_RES_DOWNLOAD: return ResDownloadUrl();
    case EMT_RES_154: return ResNoUrl();
    case EMT_STARTING_SVR: return ResMoved();
    // The one place that enters the connected state. A working link is not enough for the Ask
    // requests; they wait for this message.
    case EMT_RES_163:
        if (m_pWeb) m_pWeb->m_nResSvrState = kResStateConnected;
        PLog(0)->Output(kSinks, LOG_INFO, "[Web]::连接资源服务器成功！");
        return true;
    default: return true;
    }
}

// The answer holds a flag, a count of texts, and the texts in groups of URL, name and checksum.
// One flag serves all groups.
bool CVokNetData::ResPackages() {
    CVokNetMsg& m = *m_pResMsg;
    uint8_t flag = 0;
    int32_t n = 0;
    if (!TakeByte(m, flag) || !m.BNetGetMsgIntData(n)) {
        CloseResLink("package answer without its flag and count", int(m.m_head.itemCount));
        return false;
    }
    // The count is of texts, not of groups: 6 means two groups, and with flag and count the
    // message must hold 8 items. The sum is made in 64 bits so that a count near the int32 limit
    // cannot overflow. A wrong count drops the message but keeps the link.
    if (n < 0 || n % 3 != 0 || int64_t(m.m_head.itemCount) != int64_t(n) + 2) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: package answer dropped: count %d with %d items", int(n),
                        int(m.m_head.itemCount));
        return true;
    }
    for (; n > 0; n -= 3) {
        std::string url, name, crc;
        if (!TakeText(m, url, kResUrlMax) || !TakeText(m, name, kResNameMax) || !TakeText(m, crc, kResCrcMax)) {
            CloseResLink("package answer with a malformed group", int(n));
            return false;
        }
        // The name is tested before it becomes the current package or a file name. The group's
        // three texts are already read, so passing over it leaves the next group at its right
        // place.
        if (!vokplat::IsConfinedRelative(name)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: package name [%s] leaves the download folder; passed over",
                            name.c_str());
            continue;
        }
        if (!m_pWeb) continue;
        // Set before the test for empty texts: a package that comes without a URL still becomes
        // the current one, though no download starts for it.
        m_pWeb->SetCurDat(name);
        VokD3D::CAsyncGetHttpFile* main = MainDownloadOf(m_pWeb);
        if (url.empty() || name.empty() || crc.empty() || !main) continue;
        main->m_szResName = name;
        main->m_szFileName = name;
        main->m_szBaseDir = m_pWeb->GetDataPath();
        main->m_szCrc = crc;
        main->m_bResume = flag != 0;
        main->SetUrl(url.c_str());
        if (main->PrepareDownload(m_pDownloadSink, VokD3D::DLS_ASK_PATCH)) main->StartDownload();
    }
    return true;
}

// Carries the same three texts as a package group, but here the flag comes last. An answer with an
// empty text is accepted and starts nothing.
bool CVokNetData::ResUpdateList() {
    CVokNetMsg& m = *m_pResMsg;
    std::string url, name, crc;
    uint8_t flag = 0;
    if (!TakeText(m, url, kResUrlMax) || !TakeText(m, name, kResNameMax) || !TakeText(m, crc, kResCrcMax) ||
        !TakeByte(m, flag)) {
        CloseResLink("update list answer without URL, name, checksum and flag", int(m.m_head.itemCount));
        return false;
    }
    VokD3D::CAsyncGetHttpFile* main = MainDownloadOf(m_pWeb);
    // A null main also covers a null m_pWeb, which is why m_pWeb is used without a test further
    // down.
    if (url.empty() || name.empty() || crc.empty() || !main) return true;
    if (!vokplat::IsConfinedRelative(name)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: update list [%s] leaves the download folder; refused",
                        name.c_str());
        return true;
    }
    std::string program;
    // If the path cannot be found, program stays empty and the download goes on with an empty
    // m_szResName.
    GetProPath(program, "");
    main->m_szResName = program;
    main->m_szFileName = name;
    main->m_szBaseDir = m_pWeb->GetDataPath();
    main->m_szCrc = crc;
    main->m_bResume = flag != 0;
    main->SetUrl(url.c_str());
    if (main->PrepareDownload(m_pDownloadSink, VokD3D::DLS_ASK_LIST)) main->StartDownload();
    return true;
}

// Gives one download object its address. Index -1 means the main object and 0 up to kResDownloads
// - 1 the resource objects, as AskResourceUrl sent it.
bool CVokNetData::ResDownloadUrl() {
    CVokNetMsg& m = *m_pResMsg;
    std::string url, name, crc;
    int32_t index = 0;
    uint8_t flag = 0;
    if (!TakeText(m, url, kResUrlMax) || !m.BNetGetMsgIntData(index) || !TakeText(m, name, kResNameMax) ||
        !TakeText(m, crc, kResCrcMax) || !TakeByte(m, flag)) {
        CloseResLink("download address without URL, index, name, checksum and flag", int(m.m_head.itemCount));
        return false;
    }
    if (index < -1 || index >= VokD3D::CWebResources::kResDownloads) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: download address for object %d dropped", int(index));
        return true;
    }
    if (!m_pWeb) return true;
    VokD3D::CAsyncGetHttpFile* d = index < 0 ? MainDownloadOf(m_pWeb) : m_pWeb->GetResDownload(index);
    if (!d) return true;
    if (url.empty() || name.empty() || crc.empty() || !vokplat::IsConfinedRelative(name)) {
        // An answer that cannot be followed fails that download (the
        // web-mode steps ask again while its retries last); it never leaves
        // it waiting for an answer that already came.
        if (!name.empty() && !vokplat::IsConfinedRelative(name))
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: resource [%s] leaves the download folder; refused",
                            name.c_str());
        else
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: download address for [%s] is incomplete; refused",
                            name.c_str());
        // Takes one retry and stops at 0, unlike ResNoUrl, which takes them all.
        if (d->m_nRetry > 0) --d->m_nRetry;
        d->m_nState = VokD3D::DLS_FAILED;
        return true;
    }
    d->m_szFileName = name;
    d->m_szBaseDir = m_pWeb->GetDataPath();
    d->m_szCrc = crc;
    d->m_bResume = flag != 0;
    // Only the fields and the state are set. This method does not start the transfer, in contrast
    // to ResPackages and ResUpdateList.
    d->m_nState = VokD3D::DLS_ASK_FILE;
    d->SetUrl(url.c_str());
    return true;
}

bool CVokNetData::ResNoUrl() {
    CVokNetMsg& m = *m_pResMsg;
    int32_t index = 0;
    if (!m.BNetGetMsgIntData(index)) {
        CloseResLink("missing address answer without its index", int(m.m_head.itemCount));
        return false;
    }
    if (index < -1 || index >= VokD3D::CWebResources::kResDownloads) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: missing address for object %d dropped", int(index));
        return true;
    }
    if (!m_pWeb) return true;
    VokD3D::CAsyncGetHttpFile* d = index < 0 ? MainDownloadOf(m_pWeb) : m_pWeb->GetResDownload(index);
    if (!d) return true;
    // With no address to be had, asking again is pointless: the retries go to 0 along with the
    // failed state.
    d->m_nRetry = 0;
    d->m_nState = VokD3D::DLS_FAILED;
    if (index < 0)
        PLog(0)->Output(kSinks, LOG_ERROR, "[Web]::获取下载dat包URL失败：文件[%s]", d->m_szFileName.c_str());
    return true;
}

// Moves the client to another server, or ends the link if the server is busy. It returns false on
// every path, because the link being read is released, closed or missing and the loop in
// ProcClientResMsg must stop.
bool CVokNetData::ResMoved() {
    CVokNetMsg& m = *m_pResMsg;
    int32_t ip = 0, port = 0;
    if (!m.BNetGetMsgIntData(ip) || !m.BNetGetMsgIntData(port)) {
        CloseResLink("server change without address and port", int(m.m_head.itemCount));
        return false;
    }
    if (port < 0 || port > 65535) {
        CloseResLink("server change to a port out of range", int(port));
        return false;
    }
    // The new connection is made in the same slot, so after a successful Init m_pResClient is
    // still right.
    CMsgClient* link = m_pResClient;
    if (!link) return false;
    link->Release();
    // Address 0 with port 0 is the notice that the server is busy. The pointer is cleared, so a
    // new ConnectToResSvr has to choose a link.
    if (ip == 0 && port == 0) {
        PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]:EMT_STARTING_SVR 下载服务器当前繁忙！");
        m_pResClient = nullptr;
        if (m_pWeb) m_pWeb->m_nResSvrState = kResStateNone;
        return false;
    }
    if (!link->Init(0, BNetIntIPToPointSplitIp(uint32_t(ip)), uint32_t(port), 200, 8000, 5, 9000, 1000000, 1200000,
                    kResLinkName, kProgramVersion, kResDataVersion)) {
        m_pResClient = nullptr;
        if (m_pWeb) m_pWeb->m_nResSvrState = kResStateNone;
        return false;
    }
    // Back to connecting: requests are held until the new server sends its own EMT_RES_163.
    if (m_pWeb) m_pWeb->m_nResSvrState = kResStateConnecting;
    return false;
}

// Brings the link back to its starting point. Clearing the times as well as the race flag makes
// the next ConnectToResSvr time both lines again.
void CVokNetData::WebReleaseResLink() {
    if (m_pResClient) m_pResClient->Release();
    m_cResClient[0].Release();
    m_cResClient[1].Release();
    m_pResClient = nullptr;
    m_ndResLineTime[0] = m_ndResLineTime[1] = 0;
    m_bResRace = false;
    if (m_pWeb) m_pWeb->m_nResSvrState = kResStateNone;
}

// ---- requests of the web-mode steps ----

bool CVokNetData::AskPackageVersion(const char* version, const char* game, const char* package, uint32_t length,
                                    const char* crc) {
    // The message object is tested as well as the state, since the request is written into it
    // before SendRes looks at the link.
    if (ResLinkState() != kResStateConnected || !m_pResMsg) return false;
    CVokNetMsg& m = *m_pResMsg;
    m.BNetAddMsgBegin(EMT_RES_GAME_VER);
    AddText(m, 0, version);
    AddText(m, 1, game);
    AddText(m, 2, package);
    // The length travels in a signed item with its bits unchanged, so one above 0x7FFFFFFF goes
    // out as a negative number.
    m.BNetAddMsgIntData(3, int32_t(length), 0);
    AddText(m, 4, crc);
    return SendRes();
}

bool CVokNetData::AskUpdateList(const char* game, uint32_t length, const char* crc) {
    if (ResLinkState() != kResStateConnected || !m_pResMsg) return false;
    CVokNetMsg& m = *m_pResMsg;
    m.BNetAddMsgBegin(EMT_RES_151);
    AddText(m, 0, "UpdateList.txt");
    AddText(m, 1, game);
    m.BNetAddMsgIntData(2, int32_t(length), 0);
    AddText(m, 3, crc);
    return SendRes();
}

bool CVokNetData::AskResourceUrl(const char* name, int32_t index, const char* game, uint32_t length,
                                 const char* crc) {
    if (ResLinkState() != kResStateConnected || !m_pResMsg) return false;
    CVokNetMsg& m = *m_pResMsg;
    m.BNetAddMsgBegin(EMT_RES_DOWNLOAD);
    AddText(m, 0, name);
    // The server's answer names its download object by index, and ResDownloadUrl and ResNoUrl
    // accept -1 for the main one.
    m.BNetAddMsgIntData(1, index, 0);
    AddText(m, 2, game);
    m.BNetAddMsgIntData(3, int32_t(length), 0);
    AddText(m, 4, crc);
    return SendRes();
}

// ---- version files ----

bool CVokNetData::GetProPath(std::string& out, const char* name) {
    const std::string folder = m_rt.ProgramFolder();
    if (folder.empty()) {
        vokplat::ShowMessageBox("", "Can't get module filename!\n");
        return false;
    }
    // Everything after the last separator is replaced by the name: "C:\Game\Bin" with "a.ini"
    // gives "C:\Game\a.ini", while "C:\Game\Bin\" keeps Bin. A forward slash counts only if there
    // is no backslash at all. Without either, out is left as it was.
    size_t cut = folder.rfind('\\');
    if (cut == std::string::npos) cut = folder.rfind('/');
    if (cut == std::string::npos) return false;
    out = folder.substr(0, cut + 1) + (name ? name : "");
    return true;
}

// Names the version file beside a package: "data/map.dat" gives "data/map.ver". In "v1.2/pack" the
// last dot belongs to the folder, so the result is "version", as for a package without a dot.
bool CVokNetData::VersionFileOf(const std::string& package, std::string& out) {
    const size_t slash = package.find_last_of("/\\");
    const size_t dot = package.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) out = "version";
    else out = package.substr(0, dot) + ".ver";
    // An empty package fails although out then holds "version", so callers must go by the result
    // and not by the text.
    return !package.empty() && vokplat::IsConfinedRelative(out);
}

// Reads the version text of one file, either under the given folder or, if that is null or empty,
// under the folder GetProPath finds. out is cleared first and stays empty on each failure.
bool CVokNetData::GetVersionInfo(std::string& out, const char* fileName, const char* folder) {
    out.clear();
    const std::string name = fileName ? fileName : "version";
    std::string path;
    bool placed;
    if (folder && *folder) {
        placed = vokplat::IsConfinedRelative(name) && vokplat::ResolveUnderRoot(folder, name, path);
    } else {
        std::string root;
        // The order matters: the program folder is looked up only for a name that stays inside,
        // and path is filled last, so it may be used only when placed is true.
        placed = vokplat::IsConfinedRelative(name) && GetProPath(root, "") &&
                 vokplat::ResolveUnderRoot(root, name, path);
    }
    if (!placed) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: version file [%s] leaves its folder; refused", name.c_str());
        return false;
    }
    VokD3D::ConfigFile ini;
    if (ini.ReadFile(path.c_str()) < 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "载入version文件错误，退出：文件路径=%s", path.c_str());
        return false;
    }
    char value[256] = {};
    // A file without the entry counts as version "1.0" and succeeds. The failure below is for an
    // entry that is there but empty.
    ini.GetString("desc", "version", value, "1.0");
    if (!value[0]) {
        PLog(0)->Output(kSinks, LOG_ERROR, "获取version文件信息错误，退出：文件路径=%s", path.c_str());
        return false;
    }
    out = value;
    return true;
}

}  // namespace VokNet
