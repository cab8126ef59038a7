#include "game/runtime/data/VokData.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "platform/Platform.h"
#include "platform/Socket.h"

namespace VokD3D {

namespace {

// Loading and configuration lines go to the debugger, the file and the view.
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE | LOGSINK_VIEW;

// Windows-style defaults of the ini texts: a lone backslash means "not set".
constexpr const char* kUnset = "\\";
// The home page is the resource server's base address until the ini names
// one: this machine's, so nothing leaves it unasked. Crash mail has no built-in
// server or mailbox: crash files go nowhere until the ini names them.
constexpr const char* kHomePage = "http://127.0.0.1/";
constexpr const char* kCrashMailServer = "";
constexpr const char* kCrashMailAddress = "";

void CopyText(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

// Program folder + a name from the ini, with either slash separating.
// A joined path that does not fit is logged and left empty.
// An absolute name stays as written: the folder is only for relative ones.
void JoinPath(char* out, size_t size, const char* folder, const char* name) {
    std::string joined = name[0] == '/' ? std::string(name) : std::string(folder) + name;
    if (joined.size() >= size) {
        PLog(0)->Output(kSinks, LOG_ERROR, "path %s is longer than %zu bytes", joined.c_str(), size - 1);
        out[0] = 0;
        return;
    }
    memcpy(out, joined.c_str(), joined.size() + 1);
    for (char* p = out; *p; ++p)
        if (*p == '\\') *p = '/';
}

// The folders above a file path; the last component is the file.
void CreateFoldersOf(const char* path) {
    if (!path[0]) return;
    std::string dir(path);
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return;
    dir.resize(slash);
    if (!vokplat::MakeDirectories(dir)) PLog(0)->Output(kSinks, LOG_ERROR, "cannot create the folders of %s", path);
}

// Seconds from the ini to milliseconds; a value too large for the word
// keeps the largest one rather than wrapping.
int SecondsToMs(int seconds, const char* key) {
    long long ms = static_cast<long long>(seconds) * 1000;
    if (ms > INT_MAX || ms < INT_MIN) {
        PLog(0)->Output(kSinks, LOG_ERROR, "%s=%d is out of range", key, seconds);
        return seconds < 0 ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(ms);
}

}  // namespace

// Kind and type codes are the expression engine's data type codes.
const SSysObjAttr CVokData::s_sysObjAttr[kSysObjCount] = {
    {41, 9, {62, 63, 64, 65, 66, 67, 68, 69, 70},
     {"render_fullscreen", "render_colorbits", "render_size", "render_volume", "render_shadow", "render_camera",
      "render_driver", "render_bgcolor", "render_lodlevel"},
     {28, 31, 29, 29, 29, 29, 13, 31, 29}},
    {49, 4, {71, 72, 73, 74}, {"font_string", "font_width", "font_height", "font_style"}, {31, 29, 29, 18}},
    {42, 6, {75, 76, 77, 78, 79, 80},
     {"view_state", "view_layer", "view_left", "view_top", "view_right", "view_bottom"},
     {14, 29, 29, 29, 29, 29}},
    {43, 6, {81, 82, 83, 84, 85, 86},
     {"space_bgcolor", "space_ambientcolor", "space_lighting", "space_fog", "space_fogcolor", "space_displaylevel"},
     {31, 31, 28, 28, 31, 29}},
    {45, 21, {87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107},
     {"vision_mode", "vision_transparent", "vision_highlight", "vision_displaylevel", "vision_pickable",
      "vision_checkcollision", "vision_cx", "vision_cy", "vision_cz", "vision_animation", "vision_now", "vision_add",
      "vision_x", "vision_y", "vision_z", "vision_rx", "vision_ry", "vision_rz", "vision_sx", "vision_sy",
      "vision_sz"},
     {20, 29, 31, 29, 21, 29, 30, 30, 30, 46, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}},
    {39, 11, {108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118},
     {"ui_state", "ui_layer", "ui_left", "ui_top", "ui_right", "ui_bottom", "ui_gackground", "ui_font", "ui_string",
      "ui_row", "ui_col"},
     {19, 29, 29, 29, 29, 29, 31, 49, 31, 29, 29}},
};

CVokData::CVokData() : m_scratch(static_cast<unsigned char*>(std::calloc(kScratchSize, 1))) {
    if (!m_scratch) throw std::bad_alloc();
}

CVokData::~CVokData() { ClearUGDData(); }

const SSysObjAttr* CVokData::FindSysObj(int32_t kind) {
    for (const SSysObjAttr& r : s_sysObjAttr)
        if (r.kind == kind) return &r;
    return nullptr;
}

void CVokData::SetProgramFolder(const char* folder) { CopyText(m_szProgramFolder, sizeof m_szProgramFolder, folder); }

void CVokData::SetEnterHost(const char* host) { CopyText(m_szEnterHost, sizeof m_szEnterHost, host); }

void CVokData::SetLogPathFrom(const char* value) {
    JoinPath(m_szLogPath, sizeof m_szLogPath, m_szProgramFolder, value);
    CreateFoldersOf(m_szLogPath);
}

void CVokData::HoldLogAt(const char* path) {
    CopyText(m_szLogPath, sizeof m_szLogPath, path);
    PLog(0)->SetPrjName(m_szLogPath, true);
    // The file open until now stays the host's; the next line opens ours.
    PLog(0)->CloseFile();
    m_bLogHeld = true;
}

bool CVokData::InitClientWord(const char* iniPath) {
    m_szBugSubmitHost[0] = 0;
    m_szCrashMailSvr[0] = 0;
    m_szCrashMailAddr[0] = 0;
    m_szCrashMailSubject[0] = 0;
    CopyText(m_szClientIniPath, sizeof m_szClientIniPath, iniPath);
    ConfigFile ini;
    if (!iniPath || ini.ReadFile(iniPath) < 0) {
        m_nStatus |= VOKSTATUS_INI_UNREADABLE;
        PLog(0)->Output(kSinks, LOG_ERROR, "cannot read the client ini %s", iniPath ? iniPath : "(null)");
        return false;
    }
    char value[260];
    if (ini.GetString("Zone", "UGDFile", value, "") < 0)
        PLog(0)->Output(kSinks, LOG_INFO, "配置文件中未指定ugd信息！");
    else
        CopyText(m_szUGDPath, sizeof m_szUGDPath, value);
    // A host that set the address before start-up keeps it.
    if (!m_szEnterHost[0]) {
        ini.GetString("Zone", "EnterHost", value, kHomePage);
        CopyText(m_szEnterHost, sizeof m_szEnterHost, value);
    }
    ini.GetString("Zone", "BugSubmitHost", value, kHomePage);
    CopyText(m_szBugSubmitHost, sizeof m_szBugSubmitHost, value);
    ini.GetString("Zone", "CrashMailSvr", value, kCrashMailServer);
    CopyText(m_szCrashMailSvr, sizeof m_szCrashMailSvr, value);
    ini.GetString("Zone", "CrashMailAddr", value, kCrashMailAddress);
    CopyText(m_szCrashMailAddr, sizeof m_szCrashMailAddr, value);
    ini.GetString("Zone", "CrashMailSubject", value, "CrashReport");
    CopyText(m_szCrashMailSubject, sizeof m_szCrashMailSubject, value);
    ini.GetString("Zone", "DebugFile", value, "Log/log");
    CopyText(m_szDebugFile, sizeof m_szDebugFile, value);
    ini.GetInt("Debug", "UpdateTimer", &m_nUpdateTimer, 0);
    ini.GetInt("Video", "WindowType", &m_nWindowType, 0);
    ini.GetInt("Other", "UniteAttrMsInTime", &m_nUniteAttrMsInTime, 500);
    ini.GetInt("Other", "ChatMaxLines", &m_nChatMaxLines, 2000);
    ini.GetString("Other", "ChatAdminName", value, "vesh");
    CopyText(m_szChatAdminName, sizeof m_szChatAdminName, value);
    int charCode = 0;
    ini.GetInt("Display", "CharCode", &charCode, 0);
    m_byCharCode = static_cast<uint8_t>(charCode & 0xFF);

    if (!m_bLogHeld) {
        SetLogPathFrom(m_szDebugFile);
        PLog(0)->SetPrjName(m_szLogPath, true);
    }

    ini.GetInt("Other", "Debug", &m_nDebug, 0);
    ReadDebugLinkSettings(ini);
    return true;
}

void CVokData::ReadServerAddr(ConfigFile& ini, const char* section, const char* ipKey, const char* portKey,
                              SServerAddr& out, const char* ipLabel, const char* resolveLabel,
                              const char* portLabel, const char* ipMissing, const char* portMissing,
                              uint32_t ipMissingBit, uint32_t portMissingBit) {
    char name[260];
    out.ip = 0;
    if (ini.GetString(section, ipKey, name, kUnset) < 0) {
        if (ipMissing) PLog(0)->Output(kSinks, LOG_INFO, "%s", ipMissing);
        m_nStatus |= ipMissingBit;
    } else {
        uint32_t ip = 0;
        if (vokplat::ResolveIPv4(name, &ip)) {
            out.ip = ip;
            char dotted[32];
            snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
            PLog(0)->Output(kSinks, LOG_INFO, ipLabel, dotted);
        } else {
            if (resolveLabel) PLog(0)->Output(kSinks, LOG_ERROR, resolveLabel, name);
            // The chat server's failures are logged and counted nowhere.
            if (ipMissingBit) m_nStatus |= VOKSTATUS_NO_SERVER_IP;
        }
    }
    const int port = ini.GetPort(section, portKey, &out.port, 0);
    if (port == -2) {
        // Read as a number it would be 0: a listener on any free port, or a
        // link to nowhere. The host refuses to start and says which.
        out.port = 0;
        std::string bad = std::string("[") + section + "] " + portKey + " is not a port number (0 to 65535)";
        PLog(0)->Output(kSinks, LOG_ERROR, "%s", bad.c_str());
        if (m_badSetting.empty()) m_badSetting = std::move(bad);
    } else if (port < 0) {
        if (portMissing) PLog(0)->Output(kSinks, LOG_INFO, "%s", portMissing);
        m_nStatus |= portMissingBit;
    } else if (portLabel) {
        PLog(0)->Output(kSinks, LOG_INFO, portLabel, out.port);
    }
}

std::string CVokData::ListenAddress() const {
    if (m_bListenAll) return "0.0.0.0";
    // An own address of 0 (missing, or "0.0.0.0" written without asking for
    // every interface) keeps the server to this machine.
    const uint32_t ip = m_gvServer.ip ? m_gvServer.ip : 0x7F000001u;
    char dotted[32];
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
    return dotted;
}

bool CVokData::InitSvrWord(const char* iniPath) {
    CopyText(m_szSvrIniPath, sizeof m_szSvrIniPath, iniPath);
    m_badSetting.clear();
    ConfigFile ini;
    if (!iniPath || ini.ReadFile(iniPath) < 0) {
        m_nStatus |= VOKSTATUS_INI_UNREADABLE;
        PLog(0)->Output(kSinks, LOG_ERROR, "cannot read the server ini %s", iniPath ? iniPath : "(null)");
    }
    char value[260];
    if (ini.GetString("Gorvane", "LogPath", value, kUnset) < 0) {
        m_szLogPath[0] = 0;
        PLog(0)->Output(kSinks, LOG_INFO, "输出文件名未定义！");
    } else {
        SetLogPathFrom(value);
        PLog(0)->Output(kSinks, LOG_INFO, "日志输出到%s", m_szLogPath);
    }
    PLog(0)->SetPrjName(m_szLogPath, true);
    ini.GetBool("Gorvane", "BeLogOut", &m_bLogOut, false);
    PLog(0)->Output(kSinks, LOG_INFO, m_bLogOut ? "文件输出打开" : "文件输出关闭");
    PLog(0)->SetLogOutOK(m_bLogOut);
    ini.GetBool("Gorvane", "ActorSvr", &m_bActorSvr, false);
    if (!m_bActorSvr)
        ReadServerAddr(ini, "MainServer", "MainServerIp", "MainServerPort", m_mainServer, "Main服务器的IP=%s",
                       "Main服务器域名解析错误：域名=%s", nullptr, nullptr, nullptr, VOKSTATUS_NO_SERVER_IP,
                       VOKSTATUS_NO_SERVER_PORT);
    bool zone = m_eNetType == NET_ZONE_SERVER;
    ReadServerAddr(ini, "Gorvane", "GVServerIp", "GVServerPort", m_gvServer,
                   zone ? "地图服务器的IP=%s" : "主服务器的IP=%s", "服务器域名解析错误：域名=%s",
                   zone ? "地图服务器的Port=%d" : "主服务器的Port=%d", nullptr, nullptr, VOKSTATUS_NO_SERVER_IP,
                   VOKSTATUS_NO_SERVER_PORT);
    if (ini.GetString("Gorvane", "UGDFile", value, kUnset) < 0) {
        m_nStatus |= VOKSTATUS_NO_UGD_FILE;
    } else {
        JoinPath(m_szUGDPath, sizeof m_szUGDPath, m_szProgramFolder, value);
        PLog(0)->Output(kSinks, LOG_INFO, "UGD路径=%s", m_szUGDPath);
    }
    ini.GetBool("Gorvane", "AreaSyn", &m_bAreaSyn, true);
    ini.GetBool("Gorvane", "ListenAll", &m_bListenAll, false);
    if (zone) PLog(0)->Output(kSinks, LOG_INFO, "监听地址=%s", ListenAddress().c_str());
    ini.GetInt("Gorvane", "GVTimeClip", &m_nGVTimeClip, 800);
    ini.GetBool("Gorvane", "OnlyStart", &m_bOnlyStart, false);
    if (ini.GetInt("Project", "ProjectID", &m_nProjectID, 0) < 0)
        PLog(0)->Output(kSinks, LOG_INFO, "Project的ProjectID未定义！");
    else
        PLog(0)->Output(kSinks, LOG_INFO, "ProjectID=%d", m_nProjectID);

    int found = 0;
    found += ini.GetString("Crash", "MailSvr", m_szCrashMailSvr, kUnset) >= 0;
    found += ini.GetString("Crash", "MailAddress", m_szCrashMailAddr, kUnset) >= 0;
    found += ini.GetString("Crash", "MailSubject", m_szCrashMailSubject, kUnset) >= 0;
    if (found == 3) {
        PLog(0)->Output(kSinks, LOG_INFO, "Crash文件Mail到%s服务器的%s邮箱，标题为%s", m_szCrashMailSvr,
                        m_szCrashMailAddr, m_szCrashMailSubject);
    } else {
        if (ini.GetString("Crash", "MailSvr", nullptr, nullptr) < 0) m_szCrashMailSvr[0] = 0;
        if (ini.GetString("Crash", "MailAddress", nullptr, nullptr) < 0) m_szCrashMailAddr[0] = 0;
        if (ini.GetString("Crash", "MailSubject", nullptr, nullptr) < 0) m_szCrashMailSubject[0] = 0;
        PLog(0)->Output(kSinks, LOG_INFO, "没有定义接收Crash文件的邮箱信息,使用系统默认信息！");
    }

    {
        char secret[256] = {};
        ini.GetString("DBServer", "LinkSecret", secret, "");
        m_dbLinkSecret = secret;
        std::memset(secret, 0, sizeof secret);
        if (ini.DroppedForHash("DBServer", "LinkSecret")) {
            std::string bad = HashLineRefusal("DBServer", "LinkSecret");
            PLog(0)->Output(kSinks, LOG_ERROR, "%s", bad.c_str());
            if (m_badSetting.empty()) m_badSetting = std::move(bad);
        }
    }
    ReadServerAddr(ini, "DBServer", "DBServerIp", "DBServerPort", m_dbServer, "DB服务器的IP=%s",
                   "DB服务器域名解析错误：域名=%s", "数据库服务器的Port=%d", "数据库服务器的IP未定义！",
                   "数据库服务器的Port未定义！", VOKSTATUS_IP_UNDEFINED, VOKSTATUS_PORT_UNDEFINED);
    ReadServerAddr(ini, "GMServer", "GmServerIp", "GmServerPort", m_gmServer, "GM服务器的IP=%s",
                   "GM服务器域名解析错误：域名=%s", "GM服务器的Port=%d", "GM服务器的IP未定义！",
                   "GM服务器的Port未定义！", VOKSTATUS_IP_UNDEFINED, VOKSTATUS_PORT_UNDEFINED);
    ReadServerAddr(ini, "CacheServer", "CacheServerIp", "CacheServerPort", m_cacheServer, "Cache服务器的IP=%s",
                   "Cache服务器域名解析错误：域名=%s", "缓存服务器的Port=%d", "缓存服务器的IP未定义！",
                   "缓存服务器的Port未定义！", VOKSTATUS_IP_UNDEFINED, VOKSTATUS_PORT_UNDEFINED);
    ReadServerAddr(ini, "ChatServer", "ChatServerIp", "ChatServerPort", m_chatServer, "Chat服务器的IP=%s",
                   "Chat服务器域名解析错误：域名=%s", "聊天服务器的Port=%d", "聊天服务器的IP未定义！",
                   "聊天服务器的Port未定义！", 0, 0);
    ReadServerAddr(ini, "LoginServer", "LoginServerIp", "LoginServerPort", m_loginServer, "Login服务器的IP=%s",
                   "Login服务器域名解析错误：域名=%s", "登入服务器的Port=%d", "登入服务器的IP未定义！",
                   "登入服务器的Port未定义！", VOKSTATUS_IP_UNDEFINED, VOKSTATUS_PORT_UNDEFINED);
    ReadServerAddr(ini, "ChargeServer", "ChargeSvrIp", "ChargeSvrPort", m_chargeServer, "Charge服务器的IP=%s",
                   "Charge服务器域名解析错误：域名=%s", "Charge服务器的Port=%d", "Charge服务器的IP未定义！",
                   "Charge服务器的Port未定义！", VOKSTATUS_IP_UNDEFINED, VOKSTATUS_PORT_UNDEFINED);

    ini.GetInt("Other", "Debug", &m_nDebug, 0);
    ini.GetInt("Debug", "UpdateTimer", &m_nUpdateTimer, 0);
    int seconds = 0;
    ini.GetInt("Other", "DisOverTime", &seconds, 0);
    m_nDisOverTime = SecondsToMs(seconds, "DisOverTime");
    ini.GetInt("Other", "LBSMachineID", &m_nMachineID, 0);
    m_bMachineIDSet = ini.GetString("Other", "LBSMachineID", nullptr, nullptr) >= 0;
    ini.GetInt("HeartBeat", "HeartBeatTime", &seconds, 0);
    m_nHeartBeatTime = SecondsToMs(seconds, "HeartBeatTime");
    ini.GetInt("HeartBeat", "MaxResponseTime", &seconds, 120);
    m_nMaxResponseTime = SecondsToMs(seconds, "MaxResponseTime");
    ini.GetInt("Other", "OpenUrl", &m_nOpenUrl, 1);

    ReadGameDataId();
    return true;
}

// The manifest starts with 10 bytes the server does not compare, then the
// game data id; a shorter file leaves the id as it was.
void CVokData::ReadGameDataId() {
    m_bGameDataIdRead = false;
    FILE* f = m_szUGDPath[0] ? fopen(m_szUGDPath, "rb") : nullptr;
    if (!f) {
        PLog(0)->Output(kSinks, LOG_ERROR, "读取版本信息失败：文件[%s]", m_szUGDPath);
        return;
    }
    uint8_t head[26];
    size_t got = fread(head, 1, sizeof head, f);
    fclose(f);
    if (got != sizeof head) {
        PLog(0)->Output(kSinks, LOG_ERROR, "读取版本信息失败：文件[%s] holds %zu of the 26 bytes of its head",
                        m_szUGDPath, got);
        return;
    }
    memcpy(m_gameDataId, head + 10, sizeof m_gameDataId);
    m_bGameDataIdRead = true;
}

bool CVokData::SetCharCodeTable(const uint8_t* entries, size_t bytes) {
    if (!entries || bytes != kCharCodeEntries * 2) {
        PLog(0)->Output(kSinks, LOG_ERROR, "a character-code table holds %zu bytes, not %zu", bytes,
                        kCharCodeEntries * 2);
        m_charCodeTable.reset();
        return false;
    }
    m_charCodeTable.reset(new uint8_t[bytes]);
    memcpy(m_charCodeTable.get(), entries, bytes);
    return true;
}

// A lead byte (high bit set) and its trail are replaced by a table entry.
// The table has a row of 128 entries per lead byte for trail bytes with the
// high bit set; a pair whose trail is below 0x80 lies outside its row and
// stays, and a lead byte at the end of the text is never paired with the
// terminating NUL.
void CVokData::ConvertCharCode(char* text) const {
    if (!text || !m_charCodeTable) return;
    auto* p = reinterpret_cast<unsigned char*>(text);
    while (*p) {
        if (!(*p & 0x80)) {
            ++p;
            continue;
        }
        if (!p[1]) break;
        if (p[1] & 0x80) {
            size_t index = static_cast<size_t>(p[0] - 0x80) * 128 + (p[1] ^ 0x80);
            p[0] = m_charCodeTable[index * 2];
            p[1] = m_charCodeTable[index * 2 + 1];
            // An entry may hold a NUL; the text then ends there.
            if (!p[0] || !p[1]) break;
        }
        p += 2;
    }
}

// The copy is handed back as it is: no operation switches its conversion on.
std::string CVokData::ConvertText(const char* text) const { return text ? std::string(text) : std::string(); }

int CVokData::SetCurRuleSpace(int index) {
    int previous = m_nCurRuleSpace;
    if (index < 0 || index >= kRuleSpaceCount) {
        PLog(0)->Output(kSinks, LOG_ERROR, "rule space %d does not exist", index);
        return previous;
    }
    m_nCurRuleSpace = index;
    return previous;
}

bool CVokData::GetVariableAttr(SInstance*& instance, unsigned& id) {
    const size_t globals = m_ruleSpaces[0].m_variables.size();
    if (id < globals) {
        instance = m_ruleSpaces[0].m_variableInstance;
    } else {
        instance = m_ruleSpaces[m_nCurRuleSpace].m_variableInstance;
        id -= static_cast<unsigned>(globals);
    }
    return instance != nullptr;
}

}  // namespace VokD3D
