// The bottom layer of the runtime object: the loaded game's rule spaces, the
// filled keyword table, the system objects' attribute table and the settings
// read from the client or the server ini file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "game/runtime/KeyStr.h"
#include "game/runtime/RuntimeBase.h"
#include "game/runtime/VokRuleSpace.h"

namespace VokD3D {

class ConfigFile;

// Run modes: 0 is the client, every other value a server role.
enum ENetType : int32_t {
    NET_CLIENT = 0,
    NET_WEB_CLIENT = 1,
    NET_ZONE_SERVER = 2,
    NET_ENTRY_SERVER = 3,
    NET_CLIENT_DATA_PATH = 4,
    NET_DB_LINK = 6,
};

// Bits of the runtime status. They are ORed, never added: a sum of two
// equal bits would read as the next bit up.
enum : uint32_t {
    VOKSTATUS_INI_UNREADABLE = 4,
    VOKSTATUS_NO_SERVER_IP = 8,
    VOKSTATUS_NO_SERVER_PORT = 16,
    VOKSTATUS_NO_UGD_FILE = 32,
    VOKSTATUS_IP_UNDEFINED = 64,
    VOKSTATUS_PORT_UNDEFINED = 128,
    VOKSTATUS_VERSION_MISMATCH = 512,
};

constexpr int kRuleSpaceCount = 100;
constexpr int kSysObjAttrMax = 21;
constexpr int kSysObjCount = 6;
constexpr size_t kScratchSize = 2048000;
constexpr int kOperatorPoolCapacity = 250000;
constexpr int kIndexPoolCapacity = 50000;
// Entries of a character-code table: 128 lead bytes by 128 trail bytes.
constexpr size_t kCharCodeEntries = 16384;

// The attributes of one system object kind, looked up by name and type.
struct SSysObjAttr {
    int32_t kind;
    int32_t count;
    int32_t ids[kSysObjAttrMax];
    char names[kSysObjAttrMax][64];
    int32_t types[kSysObjAttrMax];
};

// One server's address (host order, 0 when unset) and port.
struct SServerAddr {
    uint32_t ip = 0;
    int32_t port = 0;
};

class CVokData : public CBase {
public:
    CVokData();
    virtual ~CVokData();
    CVokData(const CVokData&) = delete;
    CVokData& operator=(const CVokData&) = delete;

    // Reads the client ini; false (status 4) when it cannot be read.
    bool InitClientWord(const char* iniPath);
    // Reads the server ini. Never stops: what is missing shows in the
    // status bits. Always true.
    bool InitSvrWord(const char* iniPath);

    // Converts the double-byte characters of a text in place through the
    // game's conversion table; without a table the text stays as it is.
    void ConvertCharCode(char* text) const;
    // A converted copy of a text; the copy is the caller's own.
    std::string ConvertText(const char* text) const;
    // Installs a conversion table of kCharCodeEntries two-byte entries
    // (entry i at bytes 2i, 2i+1); false and no table for another size.
    bool SetCharCodeTable(const uint8_t* entries, size_t bytes);

    // ---- read by the upper layers and by tests ----
    const CKeyStrTable& KeyStr() const { return m_keyStr; }
    const SKeyStr* KeyStrRows() const { return m_keyStr.Rows(); }
    static const SSysObjAttr* SysObjAttrTable() { return s_sysObjAttr; }
    // The record of a system object kind, or null.
    static const SSysObjAttr* FindSysObj(int32_t kind);
    CVokRuleSpace& RuleSpace(int index) { return m_ruleSpaces[index]; }
    uint32_t Status() const { return m_nStatus; }
    const uint8_t* GameDataId() const { return m_gameDataId; }
    const char* UgdPath() const { return m_szUGDPath; }
    const char* LogPath() const { return m_szLogPath; }
    const char* DebugFile() const { return m_szDebugFile; }
    const char* EnterHost() const { return m_szEnterHost; }
    const char* BugSubmitHost() const { return m_szBugSubmitHost; }
    const char* CrashMailSvr() const { return m_szCrashMailSvr; }
    const char* CrashMailAddr() const { return m_szCrashMailAddr; }
    const char* CrashMailSubject() const { return m_szCrashMailSubject; }
    const unsigned char* Scratch() const { return m_scratch.get(); }

    void SetProgramFolder(const char* folder);
    const char* ProgramFolder() const { return m_szProgramFolder; }
    void SetEnterHost(const char* host);
    void SetNetType(ENetType type) { m_eNetType = type; }
    ENetType NetType() const { return m_eNetType; }

    // Client settings.
    int m_nUpdateTimer = 0;
    int m_nWindowType = 0;
    int m_nUniteAttrMsInTime = 500;
    uint8_t m_byCharCode = 0;
    int m_nDebug = 0;

    // Server settings.
    bool m_bLogOut = false;
    bool m_bActorSvr = false;
    SServerAddr m_mainServer, m_gvServer, m_dbServer, m_gmServer, m_cacheServer, m_chatServer, m_loginServer,
        m_chargeServer;
    bool m_bAreaSyn = true;
    // [Gorvane] "ListenAll": the zone server's listener takes connections on
    // every interface only when this is set.
    bool m_bListenAll = false;
    // Where the zone server's listener listens: "0.0.0.0" when every
    // interface is asked for, else the configured own address, else loopback.
    std::string ListenAddress() const;
    int m_nGVTimeClip = 800;
    bool m_bOnlyStart = false;
    int m_nProjectID = 0;
    int m_nDisOverTime = 0;  // milliseconds
    int m_nMachineID = 0;
    int m_nHeartBeatTime = 0;      // milliseconds
    int m_nMaxResponseTime = 0;    // milliseconds

protected:
    // The current rule space and the run mode.
    int m_nCurRuleSpace = 0;
    ENetType m_eNetType = NET_CLIENT;
    uint32_t m_nStatus = 0;

private:
    void ReadServerAddr(ConfigFile& ini, const char* section, const char* ipKey, const char* portKey,
                        SServerAddr& out, const char* ipLabel, const char* resolveLabel, const char* portLabel,
                        const char* ipMissing, const char* portMissing, uint32_t ipMissingBit, uint32_t portMissingBit);
    void SetLogPathFrom(const char* value);
    void ReadGameDataId();

    static const SSysObjAttr s_sysObjAttr[kSysObjCount];

    std::array<CVokRuleSpace, kRuleSpaceCount> m_ruleSpaces;
    CKeyStrTable m_keyStr;
    std::unique_ptr<unsigned char[]> m_scratch;
    std::unique_ptr<uint8_t[]> m_charCodeTable;  // null: no conversion

    char m_szPackageName[260] = {};
    char m_szDataDir[260] = {};
    char m_szProgramFolder[260] = {};
    char m_szUGDPath[260] = {};
    char m_szEnterHost[260] = {};
    char m_szBugSubmitHost[260] = {};
    char m_szCrashMailSvr[260] = {};
    char m_szCrashMailAddr[260] = {};
    char m_szCrashMailSubject[260] = {};
    char m_szDebugFile[260] = {};
    char m_szLogPath[260] = {};
    char m_szSvrIniPath[260] = {};
    uint8_t m_gameDataId[16] = {};
};

}  // namespace VokD3D
