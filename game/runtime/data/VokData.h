// The bottom layer of the runtime object: the loaded game's rule spaces, the
// filled keyword table, the system objects' attribute table and the settings
// read from the client or the server ini file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "game/data/GameFileReader.h"
#include "game/data/Instance.h"
#include "game/data/ObjName.h"
#include "game/data/ResData.h"
#include "game/runtime/base/KeyStr.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/debuglink/VokDebugLink.h"
#include "game/runtime/rules/FuncPlugin.h"
#include "game/runtime/rules/VokRuleSpace.h"

namespace VokD3D {

class ByteCursor;
class ConfigFile;
class CVokDataFile;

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
// Limits of what a game may hold: the gate list and the library table have
// 128 entries of 260-byte names; attribute sets and save masks hold 8,000
// global attributes; rule space 0 comes from the rule file, 99 more from the
// OBJ files.
constexpr int kMaxGates = 128;
constexpr int kMaxFuncDlls = 128;
constexpr size_t kMaxNameBytes = 259;
constexpr int kMaxGlobalAttribs = 8000;
constexpr int kMaxObjFiles = kRuleSpaceCount - 1;
// Class slot arrays always reach past the 41 slots every class counts.
constexpr int kMinClassSlots = 41;

// The data read state the host sees.
enum EGameReadState : int32_t {
    READSTATE_NONE = 0,
    READSTATE_WEB_LOADING = 4,
    READSTATE_WEB_LOADED = 5,
    READSTATE_LOCAL_LOADED = 6,
};

// One global attribute: its type code and flags.
struct SGlobalAttrib {
    uint32_t type = 0;
    uint16_t flags = 0;
};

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

    // Loads the game the manifest names: the rule file with rule space 0,
    // its string pool, the resource, scene and (on servers) server files,
    // every OBJ file with its pool, the object-name files and ".subattr".
    // Any failure is logged with the file; everything read is cleared and
    // the read state is 0 again.
    bool LoadUGD(const char* path, bool headerOnly);
    // The rule file's sections up to its rule body, from the cursor.
    bool LoadUGR(ByteCursor& in);
    // Fill the gate list and the library table from "^"-separated names
    // (empty pieces skipped); false, and the list empty, past 128 names or
    // for a name over 259 bytes.
    bool GetGateInfo(const char* text);
    bool GetFuncDllInfo(const char* text);
    bool LoadFuncDll();
    bool ReleaseFuncDll();
    // Re-lays every class's arrays by global attribute number.
    void SubPrivateAttrToGlobal();
    // Virtual: whoever holds records of the game (the instance layer) lets
    // go of them before the tables go.
    virtual void ClearUGDData();
    void ClearUGDString();
    // The global attribute count, at least 21.
    int GetMaxAttribNum() const;

    // The library factory a game's function library is made by; not owned.
    void SetFuncPluginFactory(IFuncPluginFactory* factory) { m_funcFactory = factory; }
    // Called when a client must end (a library of another version).
    void SetQuitHook(std::function<void()> hook) { m_quitHook = std::move(hook); }
    void RequestQuit() const { if (m_quitHook) m_quitHook(); }
    void SetWebMode(bool web) { m_bWebMode = web; }
    bool WebMode() const { return m_bWebMode; }
    void SetDataReady(bool ready) { m_bDataReady = ready; }
    void SetReadState(int32_t state) { m_nReadState = state; }
    int32_t GetReadState() const { return m_nReadState; }
    // In web mode, the file whose loading failed last.
    const char* FailedFile() const { return m_szFailFile; }
    CGameFileReader& FileReader() { return m_fileReader; }
    // A file of the loaded game by its name under the game's folder: from
    // the game's package when one is set, else from the data folder. A name
    // that is absolute or climbs out is refused (logged). False when not
    // read.
    bool ReadGameFile(CVokDataFile& file, const char* name, bool coded = false);

    // ---- the loaded game ----
    const char* DataDir() const { return m_szDataDir; }
    int RuleSpaceCount() const { return m_nRuleSpaceCount; }
    const std::vector<std::string>& Gates() const { return m_gates; }
    const std::vector<SFuncDllInfo>& FuncDlls() const { return m_funcDlls; }
    const std::vector<SGlobalAttrib>& GlobalAttribs() const { return m_globalAttribs; }
    uint16_t ActorClass() const { return m_nActorClass; }
    uint16_t NameAttrib() const { return m_nNameAttrib; }
    uint16_t ActorIdAttrib() const { return m_nActorIdAttrib; }
    // The network layer may name another slot for the actor id (the chat
    // index function); 0 none.
    void SetActorIdAttrib(uint16_t slot) { m_nActorIdAttrib = slot; }
    const std::vector<SFuncInterface>& FuncDefs() const { return m_funcDefs; }
    const std::vector<SSubstance>& Substances() const { return m_substances; }
    size_t InstancePoolCount() const { return m_instancePools.size(); }
    // The instance layer links instances into their class and takes their
    // records from its pool; null outside the table.
    SSubstance* MutableSubstance(uint32_t index) {
        return index < m_substances.size() ? &m_substances[index] : nullptr;
    }
    SInstancePool* InstancePoolOf(uint32_t index) {
        return index < m_instancePools.size() ? &m_instancePools[index] : nullptr;
    }
    // Per class: element 0 the length n, then the n values; empty when the
    // game has no ".subattr" file.
    const std::vector<std::vector<uint16_t>>& SubAttribs() const { return m_subAttribs; }
    const CResData& ResData() const { return m_resData; }
    CResData& MutableResData() { return m_resData; }
    const CObjName* AttribNames() const { return m_attribNames.get(); }
    const CObjName* SubstanceNames() const { return m_substanceNames.get(); }
    const TDMemPool<SRunOperate>& OperandPool() const { return m_operandPool; }
    const TDMemPool<uint32_t>& IndexPool() const { return m_indexPool; }

    // ---- read by the upper layers and by tests ----
    const CKeyStrTable& KeyStr() const { return m_keyStr; }
    const SKeyStr* KeyStrRows() const { return m_keyStr.Rows(); }
    static const SSysObjAttr* SysObjAttrTable() { return s_sysObjAttr; }
    // The record of a system object kind, or null.
    static const SSysObjAttr* FindSysObj(int32_t kind);
    CVokRuleSpace& RuleSpace(int index) { return m_ruleSpaces[index]; }
    // Makes a rule space current and answers the previous one. An index
    // outside the 100 rule spaces is refused with a log line; the current
    // one stays and is answered.
    int SetCurRuleSpace(int index);
    int CurRuleSpace() const { return m_nCurRuleSpace; }
    CVokRuleSpace& CurSpace() { return m_ruleSpaces[m_nCurRuleSpace]; }
    // Resolves a variable number: below rule space 0's variable count it is
    // a global variable of rule space 0's variable instance, else one of the
    // current rule space's, with the number reduced by that count. True when
    // the instance exists.
    bool GetVariableAttr(SInstance*& instance, unsigned& id);
    uint32_t Status() const { return m_nStatus; }
    const uint8_t* GameDataId() const { return m_gameDataId; }
    // False until a server ini's game has given its id: a server without it
    // would link to peers under a version nobody checks.
    bool GameDataIdRead() const { return m_bGameDataIdRead; }
    // The first setting of the server ini that cannot be taken as written
    // (a port that is not a number, a link secret holding "#"), empty when
    // none: its host does not start.
    const std::string& BadSetting() const { return m_badSetting; }
    const char* UgdPath() const { return m_szUGDPath; }
    // The client ini the runtime was started with; empty before.
    const char* ClientIniPath() const { return m_szClientIniPath; }
    // The server ini the runtime was started with; empty before.
    const char* SvrIniPath() const { return m_szSvrIniPath; }
    const char* LogPath() const { return m_szLogPath; }
    // Points the log at `path` (time-stamped files) for the rest of the run:
    // a client ini read later no longer moves it.
    void HoldLogAt(const char* path);
    bool LogHeld() const { return m_bLogHeld; }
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

    // ---- the debug link (VokDebugHooks.cpp; off unless [Debug] "DebugLink"
    // is 1) ----
    // Makes the block for a "DebugFile" setting; the link stays off, logged,
    // when it cannot be made.
    void EngineInit(const char* name);
    // Publishes a frame to an attached debugger; the snapshot's frame
    // counter rises and its counts restart in any case.
    void EngineDataOK(SGVDebugInfo* snapshot);
    // Before the first tick: waits, up to [Debug] "DebugStartWaitMs", for
    // a debugger to attach and start the game (CVokDebugLink::WaitForStart).
    bool EngineWaitForStart();
    // Whether the debugger armed a stop at these keys.
    bool EngineIsStoryInt(int first, int second);
    // Answers value requests about `bound` (count instances) and the
    // variables while the debugger holds the runtime.
    void EngineStoryIntLoop(SInstance* const* bound, size_t count);
    void EngineStoryIntReset();
    void EngineWaitSetNextStoryInt();
    CVokDebugLink& DebugLink() { return m_debugLink; }
    bool DebugLinkOn() const { return m_debugLink.Exists(); }

    // Client settings.
    int m_nDebugLink = 0;    // [Debug] "DebugLink"
    int m_nDebugWaitMs = 0;  // [Debug] "DebugWaitMs", 0: no limit
    int m_nDebugStartWaitMs = 0;  // [Debug] "DebugStartWaitMs", 0: no wait
    int m_nUpdateTimer = 0;
    int m_nWindowType = 0;
    int m_nUniteAttrMsInTime = 500;
    // [Other] "ChatMaxLines": the chat buffer's cap; [Other] "ChatAdminName":
    // the sender whose lines take the administrator's format.
    int m_nChatMaxLines = 2000;
    char m_szChatAdminName[260] = "vesh";
    uint8_t m_byCharCode = 0;
    int m_nDebug = 0;

    // Server settings.
    bool m_bLogOut = false;
    bool m_bLogHeld = false;
    bool m_bActorSvr = false;
    SServerAddr m_mainServer, m_gvServer, m_dbServer, m_gmServer, m_cacheServer, m_chatServer, m_loginServer,
        m_chargeServer;
    // [DBServer] "LinkSecret": what the database link logs in with (empty:
    // none). Never logged.
    std::string m_dbLinkSecret;
    std::string m_badSetting;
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
    bool m_bMachineIDSet = false;  // "LBSMachineID" is in the ini (0 counts)
    int m_nHeartBeatTime = 0;      // milliseconds
    int m_nMaxResponseTime = 0;    // milliseconds
    // [Other] "OpenUrl": 1 lets the zone server hand a client's URL back to it.
    int32_t m_nOpenUrl = 1;

protected:
    // Called once a whole game has loaded, for the layers above to take it
    // up (the function library, the checked expressions).
    virtual void OnGameLoaded() {}
    // Called before the library table or a library object changes, for
    // those who keep a library's entries to let go of them.
    virtual void OnLibrariesChanging() {}

    // The current rule space and the run mode.
    int m_nCurRuleSpace = 0;
    ENetType m_eNetType = NET_CLIENT;
    uint32_t m_nStatus = 0;

private:
    void ReadServerAddr(ConfigFile& ini, const char* section, const char* ipKey, const char* portKey,
                        SServerAddr& out, const char* ipLabel, const char* resolveLabel, const char* portLabel,
                        const char* ipMissing, const char* portMissing, uint32_t ipMissingBit, uint32_t portMissingBit);
    void SetLogPathFrom(const char* value);
    void ReadDebugLinkSettings(ConfigFile& ini);
    void ReadGameDataId();
    bool LoadAll(const char* path, bool headerOnly);
    bool ReadGateList(ByteCursor& in);
    bool ReadFuncDlls(ByteCursor& in);
    bool ReadFuncDefs(ByteCursor& in);
    bool ReadClasses(ByteCursor& in);
    void LoadSubAttr(CVokDataFile& file, const std::string& name);
    bool ReadData(CVokDataFile& file, const std::string& name, bool coded);
    bool Fail(const char* format, const std::string& name);
    SRuleBounds Bounds() const;
    static void ConvertPoolText(void* self, char* text);

    static const SSysObjAttr s_sysObjAttr[kSysObjCount];

    std::array<CVokRuleSpace, kRuleSpaceCount> m_ruleSpaces;
    CKeyStrTable m_keyStr;
    std::unique_ptr<unsigned char[], SZeroedFree> m_scratch;  // zeroed pages, paid for when touched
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
    char m_szClientIniPath[260] = {};
    uint8_t m_gameDataId[16] = {};
    bool m_bGameDataIdRead = false;

    // The loaded game.
    CGameFileReader m_fileReader;
    CResData m_resData;
    std::unique_ptr<CObjName> m_attribNames, m_substanceNames;
    // Set while a load clears the last game: its pools are kept and zeroed
    // where used, not given back.
    bool m_keepPools = false;
    TDMemPool<SRunOperate> m_operandPool;
    TDMemPool<uint32_t> m_indexPool;
    int m_nRuleSpaceCount = 0;
    std::vector<std::string> m_gates;
    std::vector<SFuncDllInfo> m_funcDlls;
    std::vector<SGlobalAttrib> m_globalAttribs;
    uint16_t m_nActorClass = 0, m_nNameAttrib = 0, m_nActorIdAttrib = 0;
    std::vector<SFuncInterface> m_funcDefs;
    std::vector<SSubstance> m_substances;
    std::vector<SInstancePool> m_instancePools;
    std::vector<std::vector<uint16_t>> m_subAttribs;
    IFuncPluginFactory* m_funcFactory = nullptr;
    std::function<void()> m_quitHook;
    CVokDebugLink m_debugLink;
    bool m_bWebMode = false;
    bool m_bDataReady = false;
    int32_t m_nReadState = READSTATE_NONE;
    char m_szFailFile[260] = {};
};

}  // namespace VokD3D
