// Web mode's start-up by a host, the handling of the download workers'
// records, the loading progress and the plain unpacking of a package.
//
// Everything a host hands in (game and package names, the home address) and
// everything the address service answers is outside input: names become
// file, folder and ini names, so only plain names pass; addresses are read
// strictly; URLs are logged without query or password.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/data/web/WebPaths.h"
#include "game/data/web/WebResources.h"
#include "game/data/web/ZipExtract.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The home address and the address query built on it fit the 260-byte
// fields they have always had.
constexpr size_t kHomeUrlMax = 259;
// The log's base name leaves room in its 260 bytes for the time stamp the
// log adds.
constexpr size_t kLogBaseMax = 259 - 32;

std::vector<std::string> SplitCaret(const char* text) {
    std::vector<std::string> out;
    const std::string s = text ? text : "";
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('^', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool ParseDottedIp(const std::string& text, uint32_t& ip) {
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t digits = 0;
        uint32_t part = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            part = part * 10 + uint32_t(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || part > 255) return false;
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') return false;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    ip = value;
    return true;
}

bool ParsePort(const std::string& text, int32_t& port) {
    if (text.empty() || text.size() > 5) return false;
    int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    port = v;
    return true;
}

std::string Dotted(uint32_t ip) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return buf;
}

// An outside text as a log line may show it: printable, at most 80 bytes.
std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text.substr(0, 80)) out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    return out;
}

}  // namespace

// ---- the record queue ----

void CWebRecordQueue::OnDownloadRecord(const SDownloadRecord& record) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_records.push_back(record);
    }
    m_arrived.notify_all();
}

std::deque<SDownloadRecord> CWebRecordQueue::TakeAll() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::deque<SDownloadRecord> out;
    out.swap(m_records);
    return out;
}

bool CWebRecordQueue::WaitForRecord(uint32_t ms) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_arrived.wait_for(hold, std::chrono::milliseconds(ms), [&] { return !m_records.empty(); });
}

size_t CWebRecordQueue::Pending() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records.size();
}

// ---- outside texts ----

bool ParseResAddress(const std::string& answer, uint32_t& ip1, uint32_t& ip2, int32_t& port) {
    ip1 = ip2 = 0;
    port = 0;
    const char* blanks = " \t\r\n";
    const size_t first = answer.find_first_not_of(blanks);
    if (first == std::string::npos) return false;
    const std::string text = answer.substr(first, answer.find_last_not_of(blanks) - first + 1);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    uint32_t a = 0, b = 0;
    int32_t p = 0;
    if (parts.size() == 2) {
        if (!ParseDottedIp(parts[0], a) || !ParsePort(parts[1], p)) return false;
    } else if (parts.size() == 3) {
        if (!ParseDottedIp(parts[0], a) || !ParseDottedIp(parts[1], b) || !ParsePort(parts[2], p)) return false;
    } else {
        return false;
    }
    if (a == 0) return false;
    ip1 = a;
    ip2 = b;
    port = p;
    return true;
}

std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// ---- start-up by a host ----

bool CVokZone::InitBrowserData(const char* commandLine, const char* programFolder) {
    const std::string line = commandLine ? commandLine : "";
    std::string ini;
    const size_t at = line.find("d-");
    if (at != std::string::npos) {
        const size_t end = line.find(' ', at + 2);
        ini = line.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    } else {
        ini = line + ".ini";
    }
    if (ini.empty() || ini.size() > kMaxNameBytes) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::InitBrowserData() 配置文件名无效");
        return false;
    }
    PLog(0)->Output(kSinks, LOG_INFO, "[Web]::配置文件[%s]", ini.c_str());
    MakeHostDisplay(ini);
    // No account, ticket or gate is built in: a host that has them hands
    // them over through its own callbacks; a game without them runs offline.
    if (!RunInit(NET_CLIENT, ini.c_str(), programFolder, 0) || m_nStatus != VOKSTATUS_OK) {
        ShowStartFailure();
        return false;
    }
    m_nFrameStart = CBase::GetTick();
    return true;
}

bool CVokZone::InitWebBrowserData(const char* games, const char* programFolder, const char* corePackages,
                                  const char* homeUrl, bool clientMode) {
    const std::string home = homeUrl ? homeUrl : "";
    if (home.empty()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::网页模式未设置主页地址，不能启动");
        return false;
    }
    if (home.size() > kHomeUrlMax) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::主页地址过长（%zu字节），不能启动：地址[%s]", home.size(),
                        RedactUrl(home).c_str());
        return false;
    }
    const std::vector<std::string> core = SplitCaret(corePackages);
    std::vector<std::string> game = SplitCaret(games);
    // The first game may end in the launcher's gate address, as a last word
    // "m-a.b.c.d:port"; the name before it names files and folders.
    std::string gateText;
    if (!game.empty()) {
        std::string& first = game[0];
        const size_t at = first.rfind(" m-");
        if (at != std::string::npos && first.find(' ', at + 1) == std::string::npos) {
            const std::string word = first.substr(at + 3);
            if (Shown(word) == word) gateText = word;
            else PLog(0)->Output(kSinks, LOG_WARNING, "[Web]::网关地址无效，不用：[%s]", Shown(word).c_str());
            first.erase(at);
            while (!first.empty() && first.back() == ' ') first.pop_back();
        }
        if (first.empty()) game.clear();
    }
    if (game.empty()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::网页模式未指定游戏，不能启动");
        return false;
    }
    const std::vector<std::string>* lists[] = {&core, &game};
    for (const std::vector<std::string>* list : lists)
        for (const std::string& name : *list)
            if (!CWebResources::IsPlainName(name)) {
                PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::资源包名称无效，不能启动：名称[%s]", Shown(name).c_str());
                return false;
            }
    const std::string folder = programFolder && *programFolder ? programFolder : "";
    if (folder.empty()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::网页模式未指定程序目录，不能启动");
        return false;
    }
    const std::string encoded = PercentEncode(game[0]);
    const std::string enterHost = home + encoded + ".aspx";
    if (enterHost.size() > kHomeUrlMax) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::资源地址过长，不能启动：地址[%s]", RedactUrl(enterHost).c_str());
        return false;
    }

    ReleaseWeb();
    m_pWeb = std::make_unique<CWebResources>();
    CWebResources& web = *m_pWeb;
    m_nWebState = 0;
    m_nLoadingShown = 0;
    m_nQueryRetry = -1;
    m_szCurPackage.clear();
    m_szWebManifest.clear();
    m_szWebPackage.clear();
    m_szWebGame = game[0];
    m_szGamePackage = game[0] + ".dat";
    std::string base = folder;
    if (base.back() != '/' && base.back() != '\\') base += '/';
    m_szWebHostFolder = base;
    m_szWebGateText = gateText;
    // Each web game keeps its files in a folder of its own, the one a
    // program error may delete.
    web.SetDataPath(base + m_szWebGame + "/");
    vokplat::MakeDirectories(web.GetDataPath());
    for (const std::string& name : core.empty() ? game : core) web.AddtoCoreDatList(name);
    if (!core.empty()) m_szWebPackage = core.back() + ".dat";
    web.m_szWebGameName = m_szWebGame;
    web.m_szWebIniName = "!" + (core.empty() ? game[0] : core[0]) + ".ini";
    web.m_bWebMode = true;
    m_szWebIni = web.GetDataPath() + web.m_szWebIniName;
    PLog(0)->Output(kSinks, LOG_INFO, "[Web]::配置文件[%s]", m_szWebIni.c_str());
    SetEnterHost(enterHost.c_str());
    AttachWeb();

    // The game's own folder is its program folder: the names its scripts
    // give (the next level's manifest, version files) are taken from it.
    const std::string gameFolder = web.GetDataPath();
    MakeHostDisplay(m_szWebIni);
    if (clientMode) {
        // A client whose data is already in place: the ini is read now.
        if (!RunInit(NET_CLIENT, m_szWebIni.c_str(), gameFolder.c_str(), 0) || m_nStatus != VOKSTATUS_OK) {
            ShowStartFailure();
            return false;
        }
        TakeWebHandOver();
        return true;
    }
    RunInit(NET_WEB_CLIENT, m_szWebIni.c_str(), gameFolder.c_str(), 0);
    // The ini and the game arrive with the core packages; until then the
    // status is the web plan's, not the missing ini's.
    m_nStatus = VOKSTATUS_OK;
    m_nFrameStart = CBase::GetTick();
    TakeWebHandOver();
    return true;
}

// A host's run draws in display 0 as the client's does; a host that draws
// elsewhere (a journal, a test's recorder) installed its display first.
void CVokZone::MakeHostDisplay(const std::string& iniPath) {
    if (!m_pDisplay) {
        m_pOwnDisplay = InitVokDisplay(0);
        m_pDisplay = m_pOwnDisplay;
        if (!m_pDisplay) PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::显示对象创建失败，游戏不显示");
    }
    if (m_pDisplay) m_pDisplay->SetIniFile(iniPath.c_str());
}

// What keeps the game from starting, in a box to the player and in the log.
void CVokZone::ShowStartFailure() {
    std::string why;
    GetPromptStr(why);
    if (why.empty()) why = "找不到配置文件！\n";
    PLog(0)->Output(kSinks, LOG_ERROR, "VokGame: %s", why.c_str());
    vokplat::ShowMessageBox("VokGame", why);
}

void CVokZone::MoveWebLog() {
    if (m_szWebHostFolder.empty() || m_szWebGame.empty()) return;
    const std::string folder = m_szWebHostFolder + "log";
    const std::string path = folder + "/" + m_szWebGame;
    // Room for the time stamp the log adds to the name.
    if (path.size() > kLogBaseMax || !vokplat::MakeFolderLike(folder, m_szWebHostFolder)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::不能建立日志目录，日志不变：目录[%s]", folder.c_str());
        return;
    }
    HoldLogAt(path.c_str());
    PLog(0)->Output(kSinks, LOG_INFO, "[Web]::打开输出文件...");
}

void CVokZone::TakeWebHandOver() {
    if (!m_szWebGateText.empty()) PLog(0)->Output(kSinks, LOG_INFO, "命令行参数：%s", Shown(m_szWebGateText).c_str());
    SLauncherHandOver got;
    // The game's settings are named after its folder, which is its name.
    if (ShellHooks().readHandOver) got = ShellHooks().readHandOver(m_szWebGame, m_szWebGateText);
    NetLink().SetHandOver(got.gateIp, got.gatePort, got.loginId.c_str(), got.ticket.c_str());
}

void CVokZone::AttachWeb() {
    IVokNetLink* link = &NetLink();
    if (link == m_pWebLink || !m_pWeb) return;
    link->AttachWebResources(m_pWeb.get(), &m_webRecords);
    m_pWebLink = link;
}

void CVokZone::ReleaseWeb() {
    if (!m_pWeb) return;
    if (m_pWebLink == &NetLink()) {
        NetLink().WebReleaseResLink();
        NetLink().AttachWebResources(nullptr, nullptr);
    }
    m_pWebLink = nullptr;
    // Stopping the workers releases any of them waiting for an
    // acknowledgement; their queued records go with them.
    m_pWeb.reset();
    m_webRecords.TakeAll();
}

std::string CVokZone::LoadingText() const { return m_pWeb ? m_pWeb->GetWebStatus() : std::string(); }

// ---- the workers' records ----

int CVokZone::ProcDownloadPlan(unsigned, long) {
    ProcWebRecords();
    return 0;
}

int CVokZone::ProcWebRecords() {
    int n = 0;
    for (const SDownloadRecord& record : m_webRecords.TakeAll()) {
        HandleDownloadRecord(record);
        if (record.object) record.object->Acknowledge();
        ++n;
    }
    return n;
}

bool CVokZone::SpendRetry(CAsyncGetHttpFile& download) {
    int32_t left = download.m_nRetry.load();
    if (left > 0) download.m_nRetry = --left;
    return left > 0;
}

void CVokZone::HandleDownloadRecord(const SDownloadRecord& record) {
    if (!record.object || !m_pWeb) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]::DownloadPlan() 传入线程对象指针为NULL");
        return;
    }
    CWebResources& web = *m_pWeb;
    CAsyncGetHttpFile& d = *record.object;
    const bool core = &d == web.GetMainDownload();
    const int32_t state = d.m_nState;
    if (record.kind == DOWNLOAD_LENGTH) {
        if (core && state != DLS_ANSWER && state != DLS_URL_ANSWER)
            web.m_nDownloadTotal = record.value > 0 ? uint32_t(record.value) : 0;
        return;
    }
    if (record.kind == DOWNLOAD_PROGRESS) {
        // Short answers (the address query) are no part of the loading bar.
        if (!core || state == DLS_ANSWER || state == DLS_URL_ANSWER) return;
        const uint64_t total = web.m_nDownloadTotal;
        const uint64_t got = record.value > 0 ? uint64_t(record.value) : 0;
        // No length yet (or an empty file): nothing to divide by.
        const uint64_t percent = total ? std::min<uint64_t>(100, got * 100 / total) : 0;
        web.m_nDownloadPercent = int32_t(percent);
        if (state != DLS_ANSWER) web.m_fDownloadRate = total ? float(std::min<uint64_t>(got, total)) / float(total) : 0.f;
        return;
    }
    if (record.kind != DOWNLOAD_END) return;
    if (core && state == DLS_ANSWER && m_nQueryRetry >= 0) {
        // The query's worker reset the count; it is the file's.
        d.m_nRetry = m_nQueryRetry;
        m_nQueryRetry = -1;
    }
    if (record.value == -1) {
        switch (state) {
        case DLS_ANSWER:
            SpendRetry(d);
            d.m_nState = DLS_ADDRESS_FAILED;
            PLog(0)->Output(kSinks, LOG_BRIDGE, "==获取资源下载服务器地址失败");
            break;
        case DLS_PATCH:
            d.m_nState = DLS_PATCH_FAILED;
            PLog(0)->Output(kSinks, LOG_BRIDGE, "==下载更新包失败");
            break;
        case DLS_LIST:
            d.m_nState = DLS_LIST_FAILED;
            PLog(0)->Output(kSinks, LOG_BRIDGE, "==下载文件更新列表失败");
            break;
        case DLS_URL_ANSWER:
            SpendRetry(d);
            d.m_nState = DLS_FAILED;
            PLog(0)->Output(kSinks, LOG_BRIDGE, "==获取文件下载URL失败：%s", d.m_szResName.c_str());
            break;
        default:
            // A file transfer spent its retry itself.
            d.m_nState = DLS_FAILED;
            PLog(0)->Output(kSinks, LOG_BRIDGE, "==下载文件失败：%s", d.m_szFileName.c_str());
            break;
        }
        return;
    }
    switch (state) {
    case DLS_ANSWER: {
        uint32_t ip1 = 0, ip2 = 0;
        int32_t port = 0;
        if (ParseResAddress(d.m_szAnswer, ip1, ip2, port)) {
            PLog(0)->Output(kSinks, LOG_BRIDGE, "==获取资源下载服务器地址成功：返回[%s]", Shown(d.m_szAnswer).c_str());
            web.m_nResLineIP1 = ip1;
            web.m_nResLineIP2 = ip2;
            web.m_nResSvrPort = port;
            if (ip2 != 0) {
                web.m_nResSvrIP = 0;
                web.DoChooseNetLines();
            } else {
                web.m_nResSvrIP = ip1;
            }
        } else {
            SpendRetry(d);
            d.m_nState = DLS_ADDRESS_FAILED;
            PLog(0)->Output(kSinks, LOG_BRIDGE, "==获取资源下载服务器地址错误：返回[%s] 地址[IP=%s, Port=%d]",
                            Shown(d.m_szAnswer).c_str(), Dotted(web.m_nResSvrIP).c_str(), int(web.m_nResSvrPort));
        }
        break;
    }
    case DLS_PATCH:
        d.m_nState = DLS_PATCH_RECEIVED;
        PLog(0)->Output(kSinks, LOG_BRIDGE, "==下载更新包成功：%s", d.m_szFileName.c_str());
        break;
    case DLS_LIST:
        d.m_nState = DLS_LIST_PRESENT;
        PLog(0)->Output(kSinks, LOG_BRIDGE, "==下载文件更新列表成功：%s", d.m_szFileName.c_str());
        break;
    case DLS_URL_ANSWER: d.m_nState = DLS_ASK_FILE; break;
    default:
        d.m_nState = DLS_DONE;
        if (core) {
            web.m_nDownloadPercent = 100;
            web.m_eReadState = 0;
        }
        break;
    }
}

// ---- what the host shows ----

int CVokZone::GetLoadingProgress(int low, int high) {
    const int64_t range = int64_t(high) - int64_t(low);
    if (m_nLoadingCounter >= 1 && m_nLoadingCounter <= 99) {
        ++m_nLoadingCounter;
        return int(low + range * m_nLoadingCounter / 100);
    }
    int32_t percent = 0;
    if (m_pWeb) {
        if (GetReadState() == READSTATE_LOCAL_LOADED) {
            percent = 100;
        } else {
            switch (m_pWeb->GetMainDownload() ? m_pWeb->GetMainDownload()->m_nState.load() : 0) {
            case DLS_VERSION_GOOD:
            case 8:
            case DLS_PATCH_RECEIVED:
            case DLS_PATCH_FAILED:
            case 15:
            case DLS_LIST_PRESENT:
            case DLS_LIST_FAILED: percent = 100; break;
            default: percent = std::clamp<int32_t>(m_pWeb->m_nDownloadPercent.load(), 0, 100); break;
            }
        }
        // One loading bar for the whole start-up: it never moves back when
        // the next package or step begins at 0.
        if (GetReadState() != READSTATE_LOCAL_LOADED) percent = std::min(percent, 99);
        m_nLoadingShown = std::max(m_nLoadingShown, percent);
        percent = m_nLoadingShown;
    }
    return int(low + range * percent / 100);
}

bool CVokZone::ExtractFile(const char* archive, const char* folder) {
    const std::string zip = archive ? archive : "", dest = folder ? folder : "";
    const int rc = zip.empty() || dest.empty() ? EXTRACT_MISSING : ExtractZipArchive(zip, dest, nullptr);
    if (rc > 0) return true;
    // A package with a refused or unwritable entry is not unpacked: the
    // caller must not take it for whole.
    PLog(0)->Output(kSinks, LOG_ERROR, "解压文件失败：压缩包[%s]", zip.c_str());
    return false;
}

}  // namespace VokD3D
