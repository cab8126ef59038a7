// Web mode's download plan, stepped by the tick: the core packages (asked
// for, downloaded, unpacked and checked against the resource server's
// versions), then the game's load, then the current level's resource files
// while the game runs.
//
// Every way a download can fail spends one of its retries, so a server that
// always fails ends the plan (state 31) after five tries instead of asking
// for ever; the loading text tells the player.
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/data/web/WebPaths.h"
#include "game/data/web/WebResources.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/FileTree.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Value of m_nResSvrState at which ResLinkUp lets requests go out. 0 means no link and starts a
// connect; any other value means waiting.
constexpr int32_t kResLinkConnected = 2;
// SpendRetry lowers the count and tells whether any tries are left: 5 becomes 4 and true, 1
// becomes 0 and false. A fresh file therefore ends with its fifth failure.
constexpr int32_t kFreshRetries = 5;
constexpr const char* kTextConnecting = "尝试连接服务器...";
constexpr const char* kTextUnstable = "当前网络不稳定，请稍后重试...";

// Resource files whose failure is expected (optional effect files).
bool QuietOnFailure(const std::string& name) {
    for (const char* ext : {".CCE", ".OCE", ".VCE"}) {
        const size_t n = std::strlen(ext);
        // The size check comes first because size() - n is unsigned and would wrap for a name
        // shorter than the extension. For "a.cce" the last four characters, ".cce", match ".CCE"
        // whatever their case.
        if (name.size() >= n && EqualsNoCase(name.substr(name.size() - n), ext)) return true;
    }
    return false;
}

// The partial download of `name` under `base`, as the resource server is
// told of it: 0 and "" when there is none.
void PartialOf(const std::string& base, const std::string& name, uint32_t& length, std::string& crc) {
    length = 0;
    crc.clear();
    // Both outputs are cleared again on failure, so nothing a failed call left in them reaches the
    // server.
    if (!GetFileCRC(base, name, length, crc)) {
        length = 0;
        crc.clear();
    }
}

}  // namespace

// True only while the resource link is usable. Without a link it starts connecting and returns
// false, so callers leave their state as it is and ask again on a later tick.
bool CVokZone::ResLinkUp() {
    CWebResources& web = *m_pWeb;
    CAsyncGetHttpFile& core = *web.GetMainDownload();
    if (web.m_nResSvrState == 0) {
        const int32_t state = core.m_nState;
        // The address query runs on the core download and resets its retry count, so the file's
        // own count is parked here; HandleDownloadRecord puts it back when the query ends. It is
        // read only in these two states, since in DLS_ANSWER the count already belongs to the
        // query.
        if (state == DLS_IDLE || state == DLS_ASK_URL) m_nQueryRetry = core.m_nRetry;
        NetLink().WebConnectResSvr();
    }
    return web.m_nResSvrState == kResLinkConnected;
}

// Sends one URL request for the file named in m_szResName; index is the resource slot, or -1 for
// the core download. The state moves to DLS_URL_ASKED only once the request has gone out, so a
// false return costs no try and the next tick simply asks again.
bool CVokZone::AskDownloadUrl(CAsyncGetHttpFile& d, int32_t index) {
    if (!ResLinkUp()) return false;
    uint32_t length = 0;
    std::string crc;
    PartialOf(m_pWeb->GetDataPath(), d.m_szResName, length, crc);
    if (!NetLink().WebAskResourceUrl(d.m_szResName.c_str(), index, m_szWebGame.c_str(), length, crc.c_str()))
        return false;
    d.m_nState = DLS_URL_ASKED;
    PLog(0)->Output(kSinks, LOG_BRIDGE, "[DlRes]::请求下载资源URL：资源[%s]", d.m_szResName.c_str());
    return true;
}

// Starts the transfer of a file whose name the server has given. On failure the download ends in
// DLS_FAILED with one try spent, and the caller's plan decides on its next tick whether to ask
// again. withUrl changes only the log line.
bool CVokZone::StartWebDownload(CAsyncGetHttpFile& d, bool withUrl) {
    CWebResources& web = *m_pWeb;
    d.m_szBaseDir = web.GetDataPath();
    std::string target;
    // The name came from the resource server: it must stay under the data
    // folder, or this download fails.
    const bool placed = !d.m_szFileName.empty() && vokplat::IsConfinedRelative(d.m_szFileName) &&
                        ResolveWebPath(web.GetDataPath(), d.m_szFileName, target) &&
                        CreateNecessaryDir(web.GetDataPath(), web.GetDataPath() + d.m_szFileName);
    // The order matters: a name that fails the placement checks never reaches PrepareDownload or
    // opens a file.
    if (placed && d.PrepareDownload(&m_webRecords, DLS_ASK_FILE) && d.StartDownload()) {
        if (withUrl)
            PLog(0)->Output(kSinks, LOG_BRIDGE, "[DlRes]::开始下载资源：资源[%s] URL[%s]", d.m_szResName.c_str(),
                            RedactUrl(d.m_szUrl).c_str());
        else
            PLog(0)->Output(kSinks, LOG_BRIDGE, "[DlRes]::开始下载资源：资源[%s]", d.m_szResName.c_str());
        return true;
    }
    if (!placed)
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::资源文件名无效：资源[%s] 文件[%s]", d.m_szResName.c_str(),
                        d.m_szFileName.c_str());
    // The try is spent here because the DLS_FAILED branches of both plans only read m_nRetry and
    // do not lower it.
    SpendRetry(d);
    d.m_nState = DLS_FAILED;
    return false;
}

// One tick of the core plan. True means it has nothing left to hold the game back for; false means
// the caller must come again, and it is also the lasting answer once the plan has given up.
bool CVokZone::DownloadGameCore() {
    if (!WebMode() || GetReadState() == READSTATE_LOCAL_LOADED) return true;
    if (GetReadState() == READSTATE_WEB_LOADED && m_nWebState == 2 && m_szStartUGD[0]) {
        // A level change loaded the next manifest from the game's folder:
        // everything is local, and the core plan must not load the start
        // manifest over it.
        CVokData::SetReadState(READSTATE_LOCAL_LOADED);
        return true;
    }
    if (!m_pWeb || !m_pWeb->GetMainDownload()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::DownloadGameCore() 线程对象指针为NULL");
        return false;
    }
    CWebResources& web = *m_pWeb;
    CAsyncGetHttpFile& core = *web.GetMainDownload();
    AttachWeb();
    // Worker records are handled before the state is read below, since they are what moves a
    // finished or failed transfer on. Handling them also acknowledges them, which releases a
    // worker waiting for that.
    ProcWebRecords();
    if (web.m_nResSvrState != 0) NetLink().WebProcResMsg();
    if (!web.m_bCoreDatDone && !web.ExtractFirstZip()) return false;
    if (web.m_bCoreDatDone && !CheckGameVerInfo()) return false;

    switch (core.m_nState.load()) {
    case DLS_DONE: core.m_nState = DLS_IDLE; break;
    // While a package is still under check (m_nWebState 1) the state is left alone, because
    // CheckGameVerInfo needs to see it on the next tick to mark the package ready.
    case DLS_UPDATE_DONE:
        if (m_nWebState == 0) core.m_nState = DLS_IDLE;
        break;
    case DLS_FAILED:
        PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]::下载资源文件失败：资源[%s] 剩余下载次数[%d]",
                        core.m_szResName.c_str(), int(core.m_nRetry));
        if (core.m_nRetry > 0) {
            core.m_nState = DLS_ASK_URL;
            PLog(0)->Output(kSinks, LOG_BRIDGE, "[DlRes]::重新请求下载资源文件：资源[%s] 剩余下载次数[%d]",
                            core.m_szResName.c_str(), int(core.m_nRetry));
        } else {
            core.m_nState = DLS_GAVE_UP;
        }
        break;
    case DLS_PACKAGE_NEEDED:
        core.m_szBaseDir = web.GetDataPath();
        core.m_szResName = web.GetReqDatName();
        // A new file has its own tries.
        core.m_nRetry = kFreshRetries;
        core.m_nState = DLS_ASK_URL;
        break;
    case DLS_ASK_URL:
    // A good address answer leaves the state at DLS_ANSWER, so this case carries on from there: it
    // asks on each tick until the link is up and the request goes out.
    case DLS_ANSWER:
        AskDownloadUrl(core, -1);
        break;
    case DLS_URL_ASKED:
        // The link went down before the address came: ask again.
        if (web.m_nResSvrState == 0) core.m_nState = SpendRetry(core) ? DLS_ASK_URL : DLS_GAVE_UP;
        break;
    case DLS_ASK_FILE: StartWebDownload(core, false); return false;
    // A refusal is final whatever m_nRetry holds: the link is dropped, a delete-all is asked for
    // on the game's data folder, and the plan gives up.
    case DLS_REFUSED:
        NetLink().WebReleaseResLink();
        web.DoPatchZip(nullptr, PATCH_DELETE_ALL);
        PLog(0)->Output(kSinks, LOG_BRIDGE, "[Web]::程序错误：删除文件目录[%s]", web.GetDataPath().c_str());
        core.m_nState = DLS_GAVE_UP;
        break;
    case DLS_ADDRESS_FAILED:
        web.SetWebStatus(kTextConnecting);
        // The try was already spent when the bad or missing answer was handled, so the count is
        // only tested here.
        if (core.m_nRetry > 0) {
            // Idle for the address query, which asks again.
            core.m_nState = DLS_ASK_URL;
            PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]::获取资源下载服务器地址失败：重新尝试连接！");
        } else {
            core.m_nState = DLS_GAVE_UP;
        }
        break;
    case DLS_GAVE_UP: web.SetWebStatus(kTextUnstable); return false;
    default: break;
    }
    // Catches the cases above that gave up during this tick, so the player sees the text at once.
    if (core.m_nState == DLS_GAVE_UP) {
        web.SetWebStatus(kTextUnstable);
        return false;
    }
    if (core.m_nState != DLS_IDLE) return false;
    if (m_bReloadPending) return true;
    // Loading waits until CheckGameVerInfo has finished with every package, which it shows by
    // setting m_nWebState to 2.
    if (web.m_eReadState != 0 || m_nWebState != 2) return false;

    // The core is complete: the game's ini and manifest are in place.
    if (m_szWebManifest.empty()) {
        // Done only until a manifest path is known. A missing ini or an ini without a manifest
        // leaves the state idle, so it is read again on the next tick; a manifest outside the data
        // folder ends the plan.
        if (!InitClientWord(m_szWebIni.c_str())) {
            PLog(0)->Output(kSinks, LOG_ERROR, "读取客户端配置失败：配置文件[%s]", m_szWebIni.c_str());
            return false;
        }
        const std::string ugd = UgdPath();
        if (ugd.empty()) {
            PLog(0)->Output(kSinks, LOG_ERROR, "配置中未指定UGD文件信息：配置文件[%s]", m_szWebIni.c_str());
            return false;
        }
        // The manifest named by the game's own ini lies in its data folder.
        std::string path;
        if (!vokplat::IsConfinedRelative(ugd) || !ResolveWebPath(web.GetDataPath(), ugd, path)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::UGD文件不在游戏目录中：文件[%s]", ugd.c_str());
            web.SetWebStatus(kTextUnstable);
            core.m_nState = DLS_GAVE_UP;
            return false;
        }
        m_szWebManifest = path;
        InitCrashReport(LogPath());
    }
    // Cleared before the load so that the check after InitZone sees only what this load reports.
    m_nStatus = VOKSTATUS_OK;
    SetDataReady(true);
    char manifest[260];
    std::snprintf(manifest, sizeof manifest, "%s", m_szWebManifest.c_str());
    if (!InitZone(manifest, false) || m_nStatus != VOKSTATUS_OK) {
        // The half-loaded data is dropped and the status reset, so the next tick can load again
        // from the manifest path kept in m_szWebManifest.
        ClearUGDData();
        CVokData::SetReadState(READSTATE_NONE);
        m_nStatus = VOKSTATUS_OK;
        return false;
    }
    // Only the first load fills this. A non-empty value is also how the test near the top of this
    // function knows a later manifest from the start one.
    if (!m_szStartUGD[0]) std::snprintf(m_szStartUGD, sizeof m_szStartUGD, "%s", manifest);
    // Everything the game needs to start is local now.
    CVokData::SetReadState(READSTATE_LOCAL_LOADED);
    if (m_pDisplay) m_pDisplay->SetBaseSizeForView(ResData().m_baseWidth, ResData().m_baseHeight);
    StartStory();
    web.SetWebStatus("");
    PLog(0)->Output(kSinks, LOG_BRIDGE, "[Web]::游戏数据载入完成：[%s]", manifest);
    // The next tick starts the game.
    return false;
}

// Takes the unpacked packages one at a time through the version check. m_nWebState is 0 while a
// package is to be chosen, 1 while one is under check and 2 when all are done. True lets
// DownloadGameCore go on to its own switch; false ends the tick, either because the link is not up
// or because a version request was just made.
bool CVokZone::CheckGameVerInfo() {
    CWebResources& web = *m_pWeb;
    CAsyncGetHttpFile& core = *web.GetMainDownload();
    if (!web.m_bCoreDatDone || m_nWebState == 2) return true;
    // Holds the last name of the host's core list: "a^b" gives "b.dat". It is empty when the host
    // named no core packages, and then each package goes through the check below.
    if (!m_szWebPackage.empty()) {
        for (const SCoreDat& d : web.GetCoreDatList()) {
            if (!EqualsNoCase(d.name, m_szWebPackage)) continue;
            if (d.state == COREDAT_READY) return true;
            // Core packages named by the host need no version check.
            web.SetStateInCoreDatList(COREDAT_READY, nullptr);
            m_nWebState = 2;
            web.m_eReadState = 0;
            core.m_nState = DLS_IDLE;
            return true;
        }
    }
    if (m_nWebState > 0) {
        switch (core.m_nState.load()) {
        case DLS_PATCH_FAILED:
            if (core.m_nRetry > 0) {
                // With m_nWebState back at 0 the code below runs in this same tick. m_szCurPackage
                // is kept, so the same package has its version asked again.
                m_nWebState = 0;
                core.m_nState = DLS_IDLE;
            } else {
                core.m_nState = DLS_GAVE_UP;
            }
            break;
        case DLS_PATCH_RECEIVED: web.DoPatchZip(core.m_szFileName.c_str(), PATCH_EXTRACT); break;
        case DLS_LIST_NEEDED: {
            core.m_szResName = web.m_szUpdateListName;
            core.m_szBaseDir = web.GetDataPath();
            // Without a link the state stays at DLS_LIST_NEEDED and this step repeats on the next
            // tick.
            if (!ResLinkUp()) break;
            uint32_t length = 0;
            std::string crc;
            PartialOf(web.GetDataPath(), web.m_szUpdateListName, length, crc);
            if (NetLink().WebAskUpdateList(m_szWebGame.c_str(), length, crc.c_str()))
                core.m_nState = DLS_LIST_REQUESTED;
            break;
        }
        case DLS_LIST_PRESENT:
        case DLS_LIST_FAILED:
            // Without a list there is nothing to update: the step ends.
            if (!web.DoPatchZip(web.GetPatchName().c_str(), PATCH_UPDATE)) core.m_nState = DLS_UPDATE_DONE;
            break;
        case DLS_VERSION_GOOD:
        case DLS_UPDATE_DONE:
            // Accepted, patched, or nothing to fetch: the package is done.
            web.SetStateInCoreDatList(COREDAT_READY, m_szCurPackage.c_str());
            // Clearing the name makes the search below look for the next unpacked package, or
            // finish if there is none.
            m_szCurPackage.clear();
            m_nWebState = 0;
            core.m_nState = DLS_IDLE;
            break;
        default: break;
        }
        // The package is still under check, and its patch or list may need the download states
        // that DownloadGameCore's switch handles.
        if (m_nWebState > 0) return true;
    }
    std::string package;
    for (const SCoreDat& d : web.GetCoreDatList()) {
        // With a current package the search is for the one already asked about, otherwise for the
        // first one unpacked.
        if (!m_szCurPackage.empty() ? d.state == COREDAT_VERSION_ASKED : d.state == COREDAT_UNPACKED) {
            package = d.name;
            break;
        }
    }
    // Reached when a package was chosen but its request never went out, for example because the
    // link was down: m_szCurPackage is set while the package is still COREDAT_UNPACKED.
    if (package.empty() && !m_szCurPackage.empty()) {
        for (const SCoreDat& d : web.GetCoreDatList())
            if (d.state == COREDAT_UNPACKED) {
                package = d.name;
                break;
            }
    }
    if (!package.empty()) {
        m_szCurPackage = package;
        const size_t dot = package.rfind('.');
        // "game.dat" gives "game.ver"; a name without a dot gives plain "version". If no version
        // can be read, "0" is sent.
        const std::string verFile = dot == std::string::npos ? "version" : package.substr(0, dot) + ".ver";
        std::string version;
        if (!NetLink().WebGetVersionInfo(version, verFile.c_str(), web.GetDataPath().c_str())) version = "0";
        if (!ResLinkUp()) return false;
        uint32_t length = 0;
        std::string crc;
        PartialOf(web.GetDataPath(), package, length, crc);
        if (!NetLink().WebAskPackageVersion(version.c_str(), m_szWebGame.c_str(), package.c_str(), length,
                                            crc.c_str()))
            return false;
        // Set only after the request has gone out, so a failed one leaves the package to be chosen
        // again.
        m_nWebState = 1;
        web.SetStateInCoreDatList(COREDAT_VERSION_ASKED, package.c_str());
        core.m_nState = DLS_VERSION_SENT;
        return false;
    }
    NetLink().WebReleaseResLink();
    m_nWebState = 2;
    web.m_eReadState = 0;
    core.m_nState = DLS_IDLE;
    const std::string patch = web.GetPatchName();
    // A name that is empty or contains "[null]" stands for no patch, so there is no file to
    // remove.
    if (!patch.empty() && patch.find("[null]") == std::string::npos) vokplat::RemoveFileUnder(web.GetDataPath(), patch);
    return true;
}

// One tick of the level's resource files: each slot moves on by at most one state, independently
// of the others. In web mode it returns false on every tick; true means there is no web plan to
// step.
bool CVokZone::DownloadGameResource() {
    if (!WebMode() || !m_pWeb) return true;
    CWebResources& web = *m_pWeb;
    AttachWeb();
    ProcWebRecords();
    IVokDisplay* display = m_pDisplay;
    // The link is released only when the display has no entity waiting for a download and each
    // slot is idle or stopped; ResLinkUp connects again when a later file needs it.
    if (web.m_nResSvrState != 0 && NetLink().WebProcResMsg() && (!display || !display->GetDownloadEntityForWeb(0))) {
        bool busy = false;
        for (int i = 0; i < CWebResources::kResDownloads; ++i) {
            const int32_t s = web.GetResDownload(i)->m_nState;
            busy = busy || (s != DLS_IDLE && s != DLS_STOPPED);
        }
        if (!busy) NetLink().WebReleaseResLink();
    }
    for (int i = 0; i < CWebResources::kResDownloads; ++i) {
        CAsyncGetHttpFile& d = *web.GetResDownload(i);
        switch (d.m_nState.load()) {
        case DLS_DONE:
            PLog(0)->Output(kSinks, LOG_BRIDGE, "[DlRes]::下载资源文件成功：资源[%s]", d.m_szResName.c_str());
            if (display) display->EraseResFiletByNameForWeb(d.m_szResName.c_str(), true);
            d.m_nState = DLS_IDLE;
            break;
        case DLS_FAILED:
            if (!QuietOnFailure(d.m_szResName))
                PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]::下载资源文件失败：资源[%s] 剩余下载次数[%d]",
                                d.m_szResName.c_str(), int(d.m_nRetry));
            // No slot gives up for good. A file out of tries is reported to the display as failed
            // and the slot goes idle, ready for another file, so one missing file does not hold up
            // the rest.
            if (d.m_nRetry <= 0) {
                if (display) display->EraseResFiletByNameForWeb(d.m_szResName.c_str(), false);
                d.m_nState = DLS_IDLE;
            } else {
                d.m_nState = DLS_ASK_URL;
                PLog(0)->Output(kSinks, LOG_BRIDGE, "[DlRes]::重新请求下载资源文件：资源[%s] 剩余下载次数[%d]",
                                d.m_szResName.c_str(), int(d.m_nRetry));
            }
            break;
        case DLS_IDLE:
        case DLS_PACKAGE_NEEDED:
        case DLS_STOPPED: {
            const char* next = display ? display->GetResFileFromListForWeb() : nullptr;
            // An empty list, or no display at all, leaves the slot as it is to look again on the
            // next tick.
            if (!next || !*next) break;
            d.m_szBaseDir = web.GetDataPath();
            d.m_szResName = next;
            d.m_nRetry = kFreshRetries;
            d.m_nState = DLS_ASK_URL;
            break;
        }
        case DLS_ASK_URL: AskDownloadUrl(d, i); break;
        case DLS_URL_ASKED:
            // The last try leads to DLS_FAILED rather than DLS_GAVE_UP, so that the branch above
            // reports the file to the display and frees the slot.
            if (web.m_nResSvrState == 0) d.m_nState = SpendRetry(d) ? DLS_ASK_URL : DLS_FAILED;
            break;
        case DLS_ASK_FILE: StartWebDownload(d, true); break;
        default: break;
        }
    }
    // Called after the loop, so files that finished in this tick have already been reported to the
    // display.
    if (display) display->CreateEntInstanceForWeb();
    return false;
}

}  // namespace VokD3D
