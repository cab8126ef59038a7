// The whole game runtime as one object: the top of the layer chain, reached
// by its host through IVokEngine, which comes first among the bases so that
// the runtime has one address as either type. A server host owns one
// directly; the client shell embeds a subclass.
//
// The host may call its callbacks from threads of its own: the 32-bit
// states it hands in are atomic, and the texts, lists and sensor values are
// taken under one lock that the runtime's readers take too.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/runtime/events/VokEvent.h"
#include "game/runtime/rules/PickPool.h"
#include "game/runtime/web/VokWeb.h"
#include "game/runtime/zone/VokEngine.h"

namespace VokD3D {

class CWebResources;

// The run status word: bits, 1 when all is well.
constexpr uint32_t VOKSTATUS_OK = 1;
constexpr uint32_t VOKSTATUS_UGD_UNREADABLE = 2;

// Answers of the host's purchase and query callbacks.
constexpr int32_t kHostAnswerNone = 0;
constexpr int32_t kHostAnswerOk = 2;
constexpr int32_t kHostAnswerFailed = 3;

constexpr size_t kAppInfoBytes = 260;
constexpr size_t kHttpResponseBytes = 4096;
constexpr int kPickPoolChunk = 10000;
constexpr int kPickPoolChunks = 256;

// Answers a host hands back through the callbacks.
struct SHostState {
    static constexpr size_t kAccountBytes = 64;
    int32_t purchaseState = 0;
    float purchaseAmount = 0;
    char purchaseOrder[260] = {};
    int32_t receiptState = 0;
    int32_t receiptValue = 0;
    float stopCountdown = 0;
    int32_t bluetoothState = 0;
    std::string bluetoothText;
    uint16_t bonusClass = 0, bonusSlot1 = 0, bonusSlot2 = 0;
    int32_t pendingEntrance = 0, currentEntrance = 0;
};

// The connected motion device's readings.
struct SDeviceState {
    float w = 0, x = 0, y = 0, z = 0;
    float s[3] = {};
    int32_t link = 0;
    int32_t button = 0;  // -1 started, 0 stopped, 1 pressed, 2 captured, 3 and 4 the host's
    float angleX = 0, angleY = 0, angleZ = 0;
    float scale = 8.5f;
};

struct SZorvikSector {
    uint32_t number = 0;
    float a = 0, b = 0;
    float from = 0, to = 0;
};

// A queued board block: its bytes and the offset of each row.
struct STavikChessBoard {
    std::vector<char> data;
    std::vector<uint32_t> offsets;
};
struct STavikChessInfo {
    std::vector<char> data;
};

// Which classes the board lists fill (0: the list is not consumed) and the
// slots they key on; the building's key, text and value slots.
struct SBoardClasses {
    uint32_t boardClass = 0;
    uint32_t pieceClass = 0;
    uint32_t buildClass = 0;
    uint32_t buildKeySlot = 0, buildTextSlot = 0, buildValueSlot = 0;
};

class CVokZone : public IVokEngine, public CVokEvent {
public:
    CVokZone();
    ~CVokZone() override;
    CVokZone(const CVokZone&) = delete;
    CVokZone& operator=(const CVokZone&) = delete;

    // ---- IVokEngine ----
    bool RunInit(ENetType mode, const char* iniPath, const char* programFolder, int displayMode) override;
    void UpdateRuleData() override;
    void UpdateData(bool render) override;
    void StartStory() override;
    void InitStory() override;
    IVokDisplay* GetSenceDisplay() override { return m_pDisplay; }
    bool SetGameCursor() override;
    bool ProcInputMsg(HWND window, unsigned msg, unsigned wParam, long lParam) override;
    int ProcDownloadPlan(unsigned msg, long param) override;
    int GetLoadingProgress(int low, int high) override;
    bool ResetViewSize(int width, int height, bool keep) override;
    bool InitBrowserData(const char* commandLine, const char* programFolder) override;
    bool InitWebBrowserData(const char* a, const char* b, const char* c, const char* d, bool e) override;
    bool SetBrowserMainWindow(HWND window) override;
    bool UpdateBrowserData() override;
    int ProcBrowserMsg() override;
    bool IsExit() override { return m_bExit; }
    void SetReadState(EGameReadState state) override { CVokData::SetReadState(state); }
    EGameReadState GetReadState() override { return static_cast<EGameReadState>(CVokData::GetReadState()); }
    bool StartWorkThread() override { return m_bWorkThreadAllowed; }
    bool ExtractFile(const char* archive, const char* folder) override;
    void AddAppInfo(const char* text) override;
    void SetExclusivebyIni(bool exclusive) override { m_bExclusiveByIni = exclusive; }
    bool GetExclusivebyIni() override { return m_bExclusiveByIni; }
    void NotiyInitIAPResult(bool ok) override { m_nInitIAPState = ok ? kHostAnswerOk : kHostAnswerFailed; }
    void NotiyOrderResult(bool ok) override { m_nOrderState = ok ? kHostAnswerOk : kHostAnswerFailed; }
    void NotifyQueryResult(bool ok) override { m_nQueryState = ok ? kHostAnswerOk : kHostAnswerFailed; }
    void NotifyQuitResult(bool quit) override { m_bExit = quit; }
    void NotifyAddDMBResult(int result) override { m_nAddDMBState = result <= 0 ? kHostAnswerFailed : kHostAnswerOk; }
    void SendToWXFinish(int value) override { m_nShareFinished = value; }
    bool CreateChessBuildIns(int kind, char* data, int size) override;
    bool UpdateZorvikWXYZ(double w, double x, double y, double z) override;
    bool UpdateZorvikSXYZ(double x, double y, double z) override;
    bool UpdateZorvikBLEState(int state) override;
    bool UpdateZorvikBtnState(int state) override;
    void NotifyNetState(int state) override { m_nHostNetState = state; }
    bool UpdateStarBluetooth(const char* text) override;
    bool UpdateStarBluetoothState(int state) override;
    void NotifyStarBuyBack(int result, const char* a, const char* b, const char* c, const char* d,
                           float amount) override;
    void SetHttpResponse(const char* text) override;
    void NotifyLoginBack(int result, const char* a, const char* b, const char* c, const char* d, const char* e, int f,
                         const char* g) override;
    void NotifyBuyBack(int result, const char* a, const char* b, const char* c, const char* d, float amount) override;
    void NotifyExchangeBack(int result, const char* a, const char* b, const char* c) override;
    bool NotifyUploadPhotoBack(int result, const char* path, unsigned size) override;
    bool NotifyDownloadPhotoBack(int result, int a, int b, int c, const char* path, unsigned d, unsigned e,
                                 unsigned f) override;
    void NotifyIAPOrderResult(int result, int a, char* order, float amount, int b) override;
    void UpdateSensorXYZ(float x, float y, float z) override;

    // ---- the chain's operations the zone gives bodies ----
    void UpdateACondition(SPick* pick) override;
    void StaticPickInc(SPick* pick, SInstance* instance) override;
    void StaticPickDec(SPick* pick, SInstance* instance) override;

    // ---- the rule pass ----
    // Enumerates the tuples of a condition of the current rule space from
    // the cursors (one per inherited slot) and puts the matches at the heads
    // of its lists; the number of tuples that passed the join.
    int ConditionInstance(SPick* pick, SInstanceIndex** cursors);
    // The same enumeration for a condition of two slots, neither inherited.
    int ConditionPairs(SPick* pick, CVokRuleSpace& space, const CClassInstances& outer, const CClassInstances& inner);
    // The enumeration for a condition of one slot: over the live members
    // of its class, or (`inherited`) over its parent's list from `from`.
    // An attribute compared with a number is worked out once and answered
    // in place for each member; the general evaluation takes the rest.
    int OneSlotTuples(SPick* pick, CVokRuleSpace& space, const CClassInstances* members, SInstanceIndex* from);
    // Runs a story once per tuple of its condition, when that condition is
    // of the current level.
    void ProcessConditionStory(const SStoryNode* node);
    // Runs the stories of one level node of the current rule space, at that
    // node's level, the current rule space made current again after each.
    void UpdateGroupStory(const SConditionIndex* entry);
    // Resolves instance references waiting for network ids (the network
    // layer holds them); called first by every pass and after a reload.
    virtual bool UpdateInstance();
    // Per tick, in milliseconds; the pass writes the key step and zeroes
    // the two it owns.
    struct SFrameStats {
        uint32_t frame = 0;
        uint32_t netIn = 0;
        uint32_t keyStep = 0;
        uint32_t passCleared = 0;
        uint32_t netOut = 0;
        uint32_t timeClip = 0;
        uint32_t render = 0;
        uint32_t work = 0;
        uint32_t passClearedToo = 0;
    };
    SFrameStats& FrameStats() { return m_stats; }
    CPickPool& PickPool() { return m_pickPool; }
    // The debug link's snapshot of this frame (made with the link): the
    // manifest's name, the conditions evaluated, the story runs.
    const SGVDebugInfo* DebugSnapshot() const { return m_debugSnapshot.get(); }
    // Whether the pool ran out in this pass (the game is then asked to end).
    bool PickOverflow() const { return m_bPickOverflow; }

    // Tears the loaded game down, for a reload and for the destructor.
    bool DestroyZone();

    // ---- the tick ----
    // Loads the manifest a level change named in place of the running
    // game; false, logged, and the old data gone, when it cannot be loaded
    // (the tick then tries again).
    bool Reload();
    bool ReloadPending() const { return m_bReloadPending; }
    // What "reload" sets: the next tick loads this manifest.
    void RequestReload(const char* manifestPath) override;
    const char* NextManifest() const { return m_szNextUGD; }
    // What the chat, network and other event commands read and set.
    int32_t ChatMuteCountdown() const override { return m_nMuteCountdown; }
    void SetNextManifest(const char* path) override {
        std::snprintf(m_szNextUGD, sizeof m_szNextUGD, "%s", path ? path : "");
    }
    // Instances whose position changed in this pass reserve their attack
    // places.
    void FiniModifyState();
    // Milliseconds since the phase stamp, which becomes now.
    uint32_t GetTimeClip();
    // The queued application texts go into the ini as [AppInfo]
    // "AppName_<n>". The file is replaced whole; when it cannot be read or
    // written it stays as it was, the texts stay queued, and false.
    bool WriteAppInfoToFile();
    // The host-only client messages: a placement, a mute and a move ban.
    int DealClientMove();
    int DealClientStopSay();
    int DealClientStopMove();
    // How the browser host's pacing sleeps; tests count instead.
    void SetSleeper(std::function<void(uint32_t)> sleeper) { m_sleeper = std::move(sleeper); }
    int32_t MuteCountdown() const { return m_nMuteCountdown; }
    int32_t MoveBanCountdown() const { return m_nMoveBan; }
    void SetCountdowns(int32_t mute, int32_t moveBan) {
        m_nMuteCountdown = mute;
        m_nMoveBan = moveBan;
    }

    // ---- start-up ----
    // Loads the manifest and orders every rule space; false, with the run
    // status telling why, when the game cannot be loaded. A game whose rule
    // spaces hold more initial or reload stories than their slots asks the
    // shell to quit.
    bool InitZone(const char* manifestPath, bool keep);
    // Runs the initial stories of rule spaces 1 and up; rule space 0's
    // never run.
    void UpdateInitStory();
    void InitInstanceMark();
    // Installs the crash reporter through the shell with the runtime's log;
    // the mail settings of the client ini when all three are set.
    void InitCrashReport(const char* logPath);
    void DestroyCrashReport();
    bool CrashReportInstalled() const { return m_bCrashReport; }
    // The run status as text, one line per error bit; true.
    bool GetPromptStr(std::string& out) const;
    const char* StartManifest() const { return m_szStartUGD; }
    const char* LastManifest() const { return m_szLastUGD; }
    const std::vector<uint8_t>& AttribMarks() const { return m_attribMarks; }

    // ---- accessors of the function libraries ----
    uint32_t GetStatus() const { return m_nStatus; }
    void SetStatus(uint32_t status) { m_nStatus = status; }
    const char* GetUGDFileName() const { return m_szUGDFileName; }
    // Copies the name whole; false and nothing changed when it does not fit.
    bool SetUGDFileName(const char* name);
    int32_t GetInitIAPState() const { return m_nInitIAPState; }
    void SetInitIAPState(int32_t s) { m_nInitIAPState = s; }
    int32_t GetOrderState() const { return m_nOrderState; }
    void SetOrderState(int32_t s) { m_nOrderState = s; }
    int32_t GetQueryState() const { return m_nQueryState; }
    void SetQueryState(int32_t s) { m_nQueryState = s; }
    int32_t GetAddDMBState() const { return m_nAddDMBState; }
    void SetAddDMBState(int32_t s) { m_nAddDMBState = s; }

    // ---- read by the host loop and by tests ----
    uint32_t FrameStart() const { return m_nFrameStart; }
    uint32_t PhaseStamp() const { return m_nPhaseStamp; }
    uint8_t CurrentLevel() const { return m_byCurLevel; }
    bool KeepFlag() const { return m_bKeep; }
    bool TickEnabled() const { return m_bTickEnabled; }
    void SetTickEnabled(bool enabled) { m_bTickEnabled = enabled; }
    bool TickDone() const { return m_bTickDone; }
    std::list<std::string> AppInfo() const;
    int32_t AppInfoWritten() const { return m_nAppInfoWritten; }
    int32_t ShareFinished() const { return m_nShareFinished; }
    int32_t HostNetState() const { return m_nHostNetState; }
    std::string HttpResponse() const;
    float SensorX() const;
    float SensorY() const;
    float SensorZ() const;
    const std::string& DeviceText() const { return m_deviceText; }

    // ---- host callbacks and bridge operations ----
    // The account and purchase answers a host hands back, read by the game.
    SHostState HostState() const;
    // The pre-order id text becomes empty (script function 115).
    void ResetPreOrderID() {
        std::lock_guard<std::mutex> hold(m_hostLock);
        m_host.purchaseOrder[0] = 0;
    }
    SDeviceState DeviceState() const;
    // The connected device's 24 target sectors and its cleared readings.
    void InitZorvik();
    const std::vector<SZorvikSector>& Sectors() const { return m_sectors; }
    bool JavaStartZorvik();
    bool JavaStopZorvik();
    // The server's stop notice: the seconds from the current message.
    float GetStopServerTime();
    // The name of the machine's first network adapter on a PCI bus or
    // without wires; `out` unchanged when there is none.
    void ReadMac(char (&out)[260]);
    bool UploadPhoto(unsigned slot);
    bool BonusPoolInit(unsigned short cls, unsigned short slot1, unsigned short slot2);
    bool BonusPoolUpdate(int type, int amount);
    int ProcEntranceServer();
    void SetPendingEntranceServer(int32_t value);
    int32_t CurrentEntranceServer() const;
    // Bridges a host build implements; here they report success.
    bool JavaOpenUrl(const char*) { return true; }
    bool JavaOpenUrlEx(const char*, int) { return true; }
    bool JavaOrderPay(const char*, int) { return true; }
    bool JavaOrderPayCMCC(const char*, int) { return true; }
    bool JavaQueryPay(const char*) { return true; }
    bool JavaInitIAP() { return true; }
    bool JavaAchievement(const char*, int) { return true; }
    bool JavaSetAppInfo(const char*) { return true; }
    bool JavaOpenApp(const char*) { return true; }
    bool JavaInitDMB() { return true; }
    bool JavaRegisterToWX(const char*) { return true; }
    bool JavaShareToWX(int, const char*) { return true; }
    bool InitOSS() { return true; }
    bool IAPOrderPay(const char*) { return true; }
    bool StarIAPOrderPay(const char*) { return true; }
    bool DownloadPhoto(const char*) { return true; }
    int JavaHttpPost(const char*, const char*) { return 1; }
    int JavaMTAFun(int) { return 1; }
    int JavaSetMTAEvent(int, int, const char*) { return 1; }

    // ---- board lists ----
    // The host hands in blocks of rows from any thread; copies are queued
    // (a bad block is dropped whole, logged, false).
    bool AddChessBoardToList(const char* data, int length, const unsigned* offsets, int rowCount);
    bool AddChessInfoToList(const char* data, int length);
    // The tick's side: every queued block becomes instances.
    bool GetTavikDataFromList();
    void SetBoardClasses(const SBoardClasses& classes) { m_boardClasses = classes; }
    const SBoardClasses& BoardClasses() const { return m_boardClasses; }
    size_t QueuedBoards();
    size_t QueuedPieces();
    void FreeBoardLists();

    // ---- web mode (VokWebStart.cpp, VokWebPlan.cpp) ----
    // Called first in every tick in web mode: advances the core packages'
    // download plan; true when the tick may do its game work.
    bool DownloadGameCore();
    // The current level's resource files, step by step; false in web mode.
    bool DownloadGameResource();
    // The version check of the core packages; false while it waits for the
    // resource link.
    bool CheckGameVerInfo();
    // Handles one download record as the plan's report handler (the record
    // is acknowledged by the caller).
    void HandleDownloadRecord(const SDownloadRecord& record);
    // Handles and acknowledges every queued download record; their count.
    int ProcWebRecords();
    // Waits up to `ms` for a download record (hosts pace their ticks by it).
    bool WaitForWebRecord(uint32_t ms) { return m_webRecords.WaitForRecord(ms); }
    // Null before web mode started.
    CWebResources* Web() { return m_pWeb.get(); }
    std::string LoadingText() const;
    int32_t WebState() const override { return m_nWebState; }
    int32_t LoadingCounter() const { return m_nLoadingCounter; }
    void SetLoadingCounter(int32_t counter) { m_nLoadingCounter = counter; }
    const std::string& WebGameName() const { return m_szWebGame; }
    const std::string& WebPackageName() const { return m_szWebPackage; }
    const std::string& WebIniPath() const { return m_szWebIni; }
    // Stops the downloads and lets the network layer go of the web state.
    void ReleaseWeb();

protected:
    // A match list never names a freed instance: a deletion empties them all
    // (deletions wait for the end of a pass, and the next pass starts from
    // empty lists anyway).
    void OnInstanceDeleted(SInstance* instance) override;

private:
    // The rule space whose conditions hold `pick`: the current one when it
    // does, else the first that does; null for a stray record.
    CVokRuleSpace* OwnerSpace(const SPick* pick);
    // Empties every match list of every rule space.
    void ClearMatchLists();
    // Appends one tuple's entries (all or none); false, with the overflow
    // told and the game asked to end, when the pool has run out.
    bool AppendTuple(SPick* pick, SInstance* const* instances);
    // The same for a condition of one slot.
    bool AppendOne(SPick* pick, SInstance* instance);
    void TellPickOverflow();
    void SortMatches(SPick* pick, CVokRuleSpace& space);

    // The display's game tables and view, and the in-game UI, as start-up
    // and a reload make them.
    void StartDisplay();
    void MakeUI();
    // Rule space 0 first, then every other on it as its base.
    void OrderRuleSpaces();
    // The initial (or, after a reload, the reload) stories of rule spaces 1
    // and up, then the deferred deletions and activations.
    void RunStartStories(bool reloaded);
    // Reads the "ex_dev" slots of a class from one row into an instance;
    // false when the row ends early or a text is not ended inside it.
    bool ReadExDevRow(SInstance* instance, const char* row, size_t size);
    bool CreateChessBoardIns(const STavikChessBoard& block);
    bool CreateChessInfoIns(const STavikChessInfo& block);
    // Copies one "ex_dev" slot's elements and flags them sent and changed.
    void CopyExDevSlot(SInstance* to, const SInstance* from, uint32_t slot);
    // The account file's [Attr] "Account" takes the host's text.
    void WriteAccountFile(const char* account);
    // The login text of a host's answer, into the network layer.
    void SetLoginText(const char* text);
    // One tick's game work: network in, keys, rules, network out, drawing.
    void TickWork(bool render);
    // On a client the movement tells the player's own actor (walked here,
    // its orders sent) from the others (walked toward what their owners
    // sent) by this net id: it follows the own actor the network made.
    void KeepOwnActorId();

    // ---- the debug link's calls (VokDebugHooks.cpp) ----
    void DebugCountCondition() {
        if (DebugLinkOn()) DebugFrame().AddFirstCount();
    }
    // Before each run of a story over its tuple: counts it and, at an armed
    // stop, holds the runtime for the debugger.
    void DebugStoryStep(int space, int story, SInstanceIndex* const* at, int slots);
    void DebugPublishFrame();
    // At the first tick: the wait for a debugger that [Debug]
    // "DebugStartWaitMs" asks for.
    void DebugAwaitStart();
    SGVDebugInfo& DebugFrame();

    // The display this object made through the factory, released with it.
    IVokDisplay* m_pOwnDisplay = nullptr;
    bool m_bCrashReport = false;
    std::string m_crashLogPath;
    char m_szStartUGD[260] = {};
    char m_szLastUGD[260] = {};
    std::vector<uint8_t> m_attribMarks;
    uint32_t m_nOwnActorId = 0;
    uint32_t m_nFrameTime = 0;
    int32_t m_nMoveBan = 0;
    int32_t m_nMuteCountdown = 0;
    char m_szNextUGD[260] = {};
    // The web host's loading screen takes the view's size before the game
    // has one.
    int m_nWebViewWidth = 0, m_nWebViewHeight = 0;
    std::function<void(uint32_t)> m_sleeper;

    CPickPool m_pickPool;
    SFrameStats m_stats;
    std::unique_ptr<SGVDebugInfo> m_debugSnapshot;
    bool m_bPickOverflow = false;
    bool m_bConditionStopped = false;
    int m_nParentDepth = 0;
    uint32_t m_nPassNow = 0;
    bool m_bMatchListsEmpty = true;
    // The sort's tuples; kept between passes so that sorting allocates
    // nothing once it has seen its largest condition.
    struct SSortTuple {
        UVokData key;
        uint32_t order;
        SInstance* instances[kMaxSlots];
        // A text key's first eight bytes, big-endian and zero after its
        // end: two that differ order as their texts do.
        uint64_t head;
    };
    std::vector<SSortTuple> m_sortTuples;
    // The text keys of a sort, each ended by a zero; kept like the tuples.
    std::string m_sortKeys;
    uint32_t m_nFrameStart = 0;
    uint32_t m_nPhaseStamp = 0;
    uint8_t m_byCurLevel = 0;
    bool m_bKeep = false;
    bool m_bTickEnabled = true;
    bool m_bTickDone = true;
    std::list<std::string> m_appInfo;
    int32_t m_nAppInfoWritten = 0;
    std::atomic<bool> m_bExclusiveByIni{false};
    std::atomic<int32_t> m_nShareFinished{0};
    std::atomic<int32_t> m_nInitIAPState{kHostAnswerNone};
    std::atomic<int32_t> m_nOrderState{kHostAnswerNone};
    std::atomic<int32_t> m_nQueryState{kHostAnswerNone};
    std::atomic<int32_t> m_nAddDMBState{kHostAnswerNone};
    std::atomic<int32_t> m_nHostNetState{0};
    mutable std::mutex m_hostLock;
    char m_szHttpResponse[kHttpResponseBytes] = {};
    float m_fSensorX = 0, m_fSensorY = 0, m_fSensorZ = 0;
    std::string m_deviceText;
    SHostState m_host;
    SDeviceState m_device;
    std::vector<SZorvikSector> m_sectors;
    // Taken by every callback that reaches the game's instances and by the
    // tick while it runs, so a host thread never sees or makes half a
    // change.
    mutable std::recursive_mutex m_tickLock;
    // The queued board and piece blocks; the host adds under the lock, the
    // tick takes the whole queue under it and works outside.
    std::mutex m_boardLock;
    std::list<STavikChessBoard> m_boards;
    std::list<STavikChessInfo> m_pieces;
    SBoardClasses m_boardClasses;
    char m_szUGDFileName[260] = {};
    uint32_t m_nBoardKeySlot = 0;
    uint32_t m_nPieceKeySlot[3] = {};

    // ---- web mode ----
    // Records outlive the web state whose workers post them.
    CWebRecordQueue m_webRecords;
    std::unique_ptr<CWebResources> m_pWeb;
    IVokNetLink* m_pWebLink = nullptr;  // the link the web state is attached to
    int32_t m_nWebState = 0;            // 0 none, 1 version asked, 2 core complete
    std::string m_szWebGame, m_szWebPackage, m_szGamePackage, m_szWebIni, m_szCurPackage, m_szWebManifest;
    // The web host's own program folder (the log's), and the gate text the
    // host gave beside the game's name ("m-" word; empty none).
    std::string m_szWebHostFolder, m_szWebGateText;
    int32_t m_nLoadingCounter = 0;
    int32_t m_nLoadingShown = 0;  // the highest percent shown in this start-up
    // The core download's retries when its address query started: the
    // query's worker resets the count, which belongs to the file.
    int32_t m_nQueryRetry = -1;
    void AttachWeb();
    // The web client's log under the host's folder: "log/" and the game's
    // name; the log stays where it was when that folder cannot be made.
    void MoveWebLog();
    void MakeHostDisplay(const std::string& iniPath);
    void ShowStartFailure();
    // What a launcher left for the web game, through the shell's hook.
    void TakeWebHandOver();
    // The download's retry count less one (never below 0); true when
    // retries are left.
    static bool SpendRetry(CAsyncGetHttpFile& download);
    // Sends the download address request (153) for `download` (index -1
    // the core object) once the resource link is up; true when sent.
    bool AskDownloadUrl(CAsyncGetHttpFile& download, int32_t index);
    // Prepares and starts a download whose address arrived; false (and a
    // retry spent, state 28) when it cannot start.
    bool StartWebDownload(CAsyncGetHttpFile& download, bool withUrl);
    // The resource link: started when it is down; true once connected.
    bool ResLinkUp();
};

}  // namespace VokD3D
