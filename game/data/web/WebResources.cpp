#include "game/data/web/WebResources.h"

#include <cstdarg>
#include <cstdio>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/data/web/FileCheck.h"
#include "game/data/web/IniReader.h"
#include "game/data/web/WebPaths.h"
#include "game/data/web/ZipExtract.h"
#include "platform/FileTree.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

void Log(ELogType kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(ELogType kind, const char* format, ...) {
    char buf[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    PLog(0)->Output(kSinks, kind, "%s", buf);
}

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

bool Exists(const std::string& base, const std::string& relative) {
    std::string path;
    vokplat::FileFacts facts;
    return ResolveWebPath(base, relative, path) && vokplat::StatPath(path, facts) && !facts.isDirectory;
}

// Starts a worker in its slot (a finished one is joined first); the worker
// clears `busy` when it ends. False when the slot is busy or no thread starts.
template <class Body>
bool StartWorker(std::thread& slot, std::atomic<bool>& busy, Body body) {
    if (busy) return false;
    if (slot.joinable()) slot.join();
    busy = true;
    try {
        slot = std::thread(body);
    } catch (...) {
        busy = false;
        return false;
    }
    return true;
}

}  // namespace

CWebResources::CWebResources() { InitDataForWeb(); }

CWebResources::~CWebResources() { ReleaseDataForWeb(); }

void CWebResources::InitDataForWeb() {
    m_eReadState = 0;
    m_bWebMode = false;
    m_nResSvrState = 0;
    m_nResSvrIP = 0;
    m_nResSvrPort = 0;
    m_nResLineIP1 = 0;
    m_nResLineIP2 = 0;
    m_szWebGameName.clear();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_szCurDat.clear();
        m_szReqDatName.clear();
        m_szPatchName.clear();
        m_vCoreDat.clear();
        m_vReseDat.clear();
        m_szWebStatus = "载入资源中...";
    }
    m_szUpdateListName = "UpdateList.txt";
    m_bCoreDatDone = false;
    m_bWebQuit = false;
    m_nUpdateStep = 0;
    m_nDownloadTotal = 0;
    m_nDownloadPercent = 0;
    m_fDownloadRate = 0.0f;
    m_nLineProgress = 0;
    m_pDownload = std::make_unique<CAsyncGetHttpFile>();
    for (auto& d : m_pResDownload) d = std::make_unique<CAsyncGetHttpFile>();
    if (!m_pProbe) m_pProbe = SystemEchoProbe();
}

void CWebResources::ReleaseDataForWeb() {
    JoinLineThread();
    m_nUpdateStep = 2;
    JoinWorker();
    m_bWebQuit = true;
    JoinExtraction();
    StopAsyncThread(m_pDownload.get());
    if (m_pDownload) m_pDownload->CloseHandles();
    m_pDownload.reset();
    for (auto& d : m_pResDownload) {
        StopAsyncThread(d.get());
        if (d) d->CloseHandles();
        d.reset();
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_vCoreDat.clear();
    m_vReseDat.clear();
}

void CWebResources::JoinLineThread() {
    if (m_lineThread.joinable()) m_lineThread.join();
}
void CWebResources::JoinWorker() {
    if (m_workThread.joinable()) m_workThread.join();
}
void CWebResources::JoinExtraction() {
    if (m_extractThread.joinable()) m_extractThread.join();
}

void CWebResources::SetDataPath(const std::string& path) {
    m_szDataPath = path;
    if (!m_szDataPath.empty() && m_szDataPath.back() != '/' && m_szDataPath.back() != '\\') m_szDataPath += '/';
}

std::string CWebResources::MakeAddressQueryUrl(const std::string& enterHost, const std::string& password) {
    return enterHost + "?UserName=1&PassWord=" + password + "&version=0";
}

std::string CWebResources::AddressQueryUrl(ConfigFile& ini) {
    char host[256] = {}, password[256] = {};
    ini.GetString("Zone", "EnterHost", host, "");
    ini.GetString("Zone", "EnterPassWord", password, kDefaultEnterPassWord);
    return MakeAddressQueryUrl(host, password);
}

bool CWebResources::IsPlainName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            return false;
    return true;
}

bool CWebResources::SetCorePackagesFromParameter(const std::string& list) {
    bool allGood = true;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find('^', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        if (!IsPlainName(name)) {
            Log(LOG_ERROR, "[Error]::必备资源包名称无效：资源包[%s]", name.c_str());
            allGood = false;
            continue;
        }
        if (m_szWebGameName.empty()) {
            m_szWebGameName = name;
            m_szWebIniName = "!" + name + ".ini";
        }
        AddtoCoreDatList(name);
    }
    return allGood;
}

bool CWebResources::AddToList(std::vector<SCoreDat>& list, const std::string& name, const char* message) {
    std::string file = name + ".dat";
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& d : list)
        if (EqualsNoCase(d.name, file)) {
            Log(LOG_WARNING, message, name.c_str());
            return false;
        }
    list.push_back(SCoreDat{COREDAT_NEW, file});
    return true;
}

bool CWebResources::AddtoCoreDatList(const std::string& name) {
    return AddToList(m_vCoreDat, name, "[Warning]::AddtoCoreDatList() 必备资源包已经存在：资源包[%s]");
}

bool CWebResources::AddtoReseDatList(const std::string& name) {
    return AddToList(m_vReseDat, name, "[Warning]::AddtoCoreDatList() 资源包已经存在：资源包[%s]");
}

void CWebResources::SetStateInCoreDatList(int state, const char* name) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& d : m_vCoreDat) {
        if (!name) {
            d.state = state;
        } else if (EqualsNoCase(d.name, name)) {
            d.state = state;
            return;
        }
    }
}

bool CWebResources::IsAllOKForCoreDatList() const {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& d : m_vCoreDat)
        if (d.state < COREDAT_READY) return false;
    return true;
}

std::vector<SCoreDat> CWebResources::GetCoreDatList() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vCoreDat;
}

std::vector<SCoreDat> CWebResources::GetReseDatList() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vReseDat;
}

std::string CWebResources::GetCurDat() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_szCurDat;
}
std::string CWebResources::GetReqDatName() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_szReqDatName;
}
std::string CWebResources::GetWebStatus() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_szWebStatus;
}
std::string CWebResources::GetPatchName() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_szPatchName;
}
void CWebResources::SetPatchName(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    m_szPatchName = name;
}
void CWebResources::SetCurDat(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    m_szCurDat = name;
}
void CWebResources::SetReqDatName(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    m_szReqDatName = name;
}
void CWebResources::SetWebStatus(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_szWebStatus = text;
}

std::string CWebResources::MarkerOf(const std::string& packageName) const {
    size_t dot = packageName.rfind('.');
    return (dot == std::string::npos ? packageName : packageName.substr(0, dot + 1)) + "~";
}

bool CWebResources::ExtractFirstZip() {
    if (m_bCoreDatDone || m_eReadState != 0) return true;
    std::vector<SCoreDat> list = GetCoreDatList();
    for (const auto& d : list) {
        if (d.state != COREDAT_NEW) continue;
        m_eReadState = 2;
        SetCurDat(d.name);
        if (IsDatFileExist(d.name)) {
            SetStateInCoreDatList(COREDAT_UNPACKED, d.name.c_str());
            if (!DoExtractZip()) {  // no thread: try again next time
                SetStateInCoreDatList(COREDAT_NEW, d.name.c_str());
                m_eReadState = 0;
                return true;
            }
            return false;
        }
        if (!Exists(m_szDataPath, MarkerOf(d.name))) {
            SetReqDatName(d.name);
            m_pDownload->m_nState = DLS_PACKAGE_NEEDED;
            return true;
        }
        SetStateInCoreDatList(COREDAT_UNPACKED, d.name.c_str());
        m_eReadState = 0;
    }
    m_bCoreDatDone = true;
    return true;
}

bool CWebResources::IsDatFileExist(const std::string& relative) {
    if (Exists(m_szDataPath, relative)) return true;
    // The folder shared by all web games may hold it (or its marker).
    size_t at = m_szWebGameName.empty() ? std::string::npos : m_szDataPath.rfind(m_szWebGameName);
    if (at == std::string::npos) return false;
    std::string shared = m_szDataPath.substr(0, at);
    std::string candidate = relative;
    if (!Exists(shared, candidate)) {
        size_t dat = candidate.rfind(".dat");
        if (dat == std::string::npos) return false;
        candidate = candidate.substr(0, dat) + ".~";
        if (!Exists(shared, candidate)) return false;
    }
    std::string from, to;
    if (!ResolveWebPath(shared, candidate, from) || !ResolveWebPath(m_szDataPath, relative, to) ||
        std::rename(from.c_str(), to.c_str()) != 0) {
        Log(LOG_ERROR, "[Web]::移动dat文件失败：目录[%s]-[%s]", (shared + candidate).c_str(),
            (m_szDataPath + relative).c_str());
        return false;
    }
    return true;
}

CAsyncGetHttpFile* CWebResources::GetFreeResThread() {
    for (auto& d : m_pResDownload)
        if (d && (d->m_nState == DLS_IDLE || d->m_nState == DLS_STOPPED)) return d.get();
    return nullptr;
}

void CWebResources::StopAsyncThread(CAsyncGetHttpFile* download) {
    if (!download) return;
    download->m_bStop = true;
    download->Stop();
}

bool CWebResources::Interrupted() const { return m_bWebQuit || (m_pInterrupted && m_pInterrupted->load()); }

int CWebResources::ExtractZipFile(const std::string& zipPath, const std::string& destDir, bool withProgress,
                                  bool corePackage) {
    SExtractLimits limits;
    limits.trustRatio = corePackage;
    return ExtractZipArchive(
        zipPath, destDir, [this] { return Interrupted(); }, withProgress ? &m_nDownloadPercent : nullptr,
        withProgress ? &m_fDownloadRate : nullptr, limits);
}

bool CWebResources::DoExtractZip() {
    return StartWorker(m_extractThread, m_bExtractBusy, [this] { DoExtractThread(); });
}

void CWebResources::DoExtractThread() {
    m_nDownloadPercent = 0;
    std::string cur = GetCurDat();
    std::string path;
    // Core packages are large by design; only those the update list names
    // skip the inflate-ratio limit.
    bool core = false;
    for (const SCoreDat& d : GetCoreDatList()) core = core || EqualsNoCase(d.name, cur);
    int rc =
        ResolveWebPath(m_szDataPath, cur, path) ? ExtractZipFile(path, m_szDataPath, true, core) : EXTRACT_MISSING;
    std::string shown = m_szDataPath + cur;
    if (rc > 0) {
        std::string marker;
        if (ResolveWebPath(m_szDataPath, MarkerOf(cur), marker)) std::rename(path.c_str(), marker.c_str());
        SetCurDat("");
        // Free before the read state says so: the main thread starts the
        // next extraction as soon as it reads 0.
        m_bExtractBusy = false;
        m_eReadState = 0;
        return;
    } else {
        if (rc == EXTRACT_MISSING) {
            Log(LOG_ERROR, "[Error]::压缩包不存在，重新请求：压缩包[%s]", shown.c_str());
        } else if (rc == EXTRACT_INTERRUPTED) {
            Log(LOG_ERROR, "[Error]::用户中断解压：压缩包[%s]", shown.c_str());
        } else {
            // No entries, unreadable, or an entry refused: the package is
            // bad, and keeping it would mean files missing for good.
            vokplat::RemoveFileUnder(m_szDataPath, cur);
            Log(LOG_ERROR,
                rc == EXTRACT_BAD_ENTRY ? "[Error]::压缩包内容有误，删除并重新请求：压缩包[%s]"
                                        : "[Error]::压缩包中无文件，删除并重新请求：压缩包[%s]",
                shown.c_str());
        }
        if (rc != EXTRACT_INTERRUPTED) {
            SetReqDatName(cur);
            m_pDownload->m_nState = DLS_PACKAGE_NEEDED;
        }
        SetStateInCoreDatList(COREDAT_NEW, cur.c_str());
    }
    m_bExtractBusy = false;
}

bool CWebResources::DoPatchZip(const char* name, int mode) {
    if (m_bWorkBusy) return true;
    void (CWebResources::*body)() = &CWebResources::DoDeleteResFile;
    if (mode == PATCH_EXTRACT || mode == PATCH_UPDATE) {
        if (!name || !Exists(m_szDataPath, name)) return false;
        if (mode == PATCH_EXTRACT) {
            SetWebStatus("版本升级中...");
            SetPatchName(name);
            body = &CWebResources::DoExtractPatch;
        } else {
            body = &CWebResources::DoUpdateResFile;
        }
    }
    return StartWorker(m_workThread, m_bWorkBusy, [this, body] { (this->*body)(); });
}

void CWebResources::DoExtractPatch() {
    std::string patch = GetPatchName();
    std::string path;
    int32_t step = 0, state = DLS_UPDATE_DONE;
    // Nothing to unpack still ends the step, or no later patch would start.
    if (!patch.empty() && ResolveWebPath(m_szDataPath, patch, path)) {
        int rc = ExtractZipFile(path, m_szDataPath, true);
        vokplat::RemoveFileUnder(m_szDataPath, patch);
        // An unreadable or empty patch is no applied patch: its update list
        // would delete the old files with nothing new in their place.
        if (rc <= 0) {
            Log(LOG_ERROR, "[Error]::DoExtractPatch() 解压文件失败：文件[%s]", (m_szDataPath + patch).c_str());
        } else {
            std::string cur = GetCurDat();
            SetStateInCoreDatList(COREDAT_UNPACKED, cur.c_str());
            SetCurDat("");
            if (Lower(m_szUpdateListName).find("[null]") == std::string::npos) {
                step = 1;
                bool present = !m_szUpdateListName.empty() && Exists(m_szDataPath, m_szUpdateListName);
                state = present ? DLS_LIST_PRESENT : DLS_LIST_NEEDED;
            }
        }
    }
    FinishWorker(step, state);
}

bool SplitUpdateListValue(const std::string& value, std::string& relative, std::string& crc) {
    relative.clear();
    crc.clear();
    const size_t first = value.find('|'), last = value.rfind('|');
    if (first == std::string::npos) return false;
    relative = value.substr(0, first);
    crc = value.substr(last + 1);
    return true;
}

void CWebResources::DoUpdateResFile() {
    std::string patch = GetPatchName();
    std::string list;
    size_t brace = patch.rfind('{');
    if (!patch.empty() && !m_szUpdateListName.empty() && brace != std::string::npos &&
        Exists(m_szDataPath, m_szUpdateListName) && ResolveWebPath(m_szDataPath, m_szUpdateListName, list)) {
        std::string tag = Lower(patch.substr(brace));
        for (const auto& section : CIniReader::GetSections(list)) {
            if (Lower(section).find(tag) == std::string::npos) continue;
            for (const auto& e : CIniReader::GetSectionKeys(list, section)) {
                if (e.key != "D" && e.key != "U") continue;
                std::string relative, listed;
                if (!SplitUpdateListValue(e.value, relative, listed)) {
                    Log(LOG_ERROR, "[Error]:DoUpdateResFile() UpdatList中文件信息不完整：信息[%s]",
                        (m_szDataPath + e.value).c_str());
                    continue;
                }
                std::string file;
                if (!ResolveWebPath(m_szDataPath, relative, file)) {
                    // The list is outside input: a path leaving the data
                    // folder is never deleted.
                    Log(LOG_ERROR, "[Error]:DoUpdateResFile() 文件路径无效：信息[%s]", e.value.c_str());
                    continue;
                }
                std::string actual;
                if (!SampledFileCrc(file, actual) || actual != listed) continue;
                vokplat::MakeWritable(file);
                if (!vokplat::RemoveFileUnder(m_szDataPath, relative))
                    Log(LOG_ERROR, "[Error]:删除文件失败：[%s]", file.c_str());
            }
        }
    }
    FinishWorker(0, DLS_UPDATE_DONE);
}

// The slot is free before the state says the step ended: the flow starts
// the next worker as soon as it reads the state.
void CWebResources::FinishWorker(int32_t step, int32_t state) {
    m_nUpdateStep = step;
    m_bWorkBusy = false;
    m_pDownload->m_nState = state;
}

void CWebResources::DoDeleteResFile() {
    DeleteAllRes();
    m_bWorkBusy = false;
}

bool CWebResources::DeleteAllRes() {
    const std::string& game = m_szWebGameName;
    struct Item {
        std::string relative;
        bool warnMissing;
    } items[] = {
        {game + ".ver", false},
        {m_szWebIniName, true},
        {game + ".~", false},
        {game + ".dat", false},
    };
    for (const auto& item : items) {
        if (item.relative.empty() || game.empty()) continue;
        std::string path;
        if (!ResolveWebPath(m_szDataPath, item.relative, path)) continue;
        vokplat::FileFacts facts;
        if (!vokplat::StatPath(path, facts)) {
            if (item.warnMissing) Log(LOG_WARNING, "[Warning]:删除文件失败：[%s] [文件未找到]", path.c_str());
            continue;
        }
        vokplat::MakeWritable(path);
        if (!vokplat::RemoveFileUnder(m_szDataPath, item.relative) && vokplat::StatPath(path, facts))
            Log(LOG_ERROR, "[Error]:删除文件失败：[%s]", path.c_str());
    }
    // The data folder goes only when it is the game's own folder under the
    // folder of all web games: never an empty, root or unrelated folder.
    size_t at = (!game.empty() && IsPlainName(game)) ? m_szDataPath.rfind(game) : std::string::npos;
    std::string relative = at == std::string::npos ? std::string() : m_szDataPath.substr(at);
    while (!relative.empty() && (relative.back() == '/' || relative.back() == '\\')) relative.pop_back();
    if (at == std::string::npos || at == 0 || !EqualsNoCase(relative, game) ||
        !DeleteDirectory(m_szDataPath.substr(0, at), relative))
        Log(LOG_ERROR, "[Error]:删除文件失败：[%s]", m_szDataPath.c_str());
    return true;
}

void CWebResources::SetEchoProbe(std::shared_ptr<IEchoProbe> probe) {
    m_pProbe = probe ? std::move(probe) : SystemEchoProbe();
}

bool CWebResources::DoChooseNetLines() {
    if (m_nResLineIP1 == 0 || m_nResLineIP2 == 0) return false;
    return StartWorker(m_lineThread, m_bLineBusy, [this] { FunChooseNetLines(); });
}

void CWebResources::FunChooseNetLines() {
    m_nLineProgress = 1;
    std::shared_ptr<IEchoProbe> probe = m_pProbe;
    SPingTarget target;
    int t1 = PingHost(*probe, CheckIpText(target, IntIpToText(m_nResLineIP1)), 4);
    int t2 = PingHost(*probe, CheckIpText(target, IntIpToText(m_nResLineIP2)), 4);
    if (ChooseLine(t1, t2) == 2) m_nResLineIP1 = m_nResLineIP2.load();
    else m_nResLineIP2 = 0;
    m_nResSvrIP = m_nResLineIP1.load();
    Log(LOG_INFO, "==资源下载服务器地址：[%s:%d]", IntIpToText(m_nResSvrIP).c_str(), int(m_nResSvrPort));
    m_nLineProgress = 100;
    m_bLineBusy = false;
}

}  // namespace VokD3D
