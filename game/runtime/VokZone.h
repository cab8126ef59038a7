// The whole game runtime as one object: the top of the layer chain, reached
// by its host through IVokEngine, which comes first among the bases so that
// the runtime has one address as either type. A server host owns one
// directly; the client shell embeds a subclass.
//
// The host may call its callbacks from threads of its own: the 32-bit
// states it hands in are atomic, and the texts, lists and sensor values are
// taken under one lock that the runtime's readers take too.
//
// Operations whose work belongs to later parts of the runtime answer their
// failure value and log once per object that they are not available yet.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "game/runtime/PickPool.h"
#include "game/runtime/VokEngine.h"
#include "game/runtime/VokLayers.h"

namespace VokD3D {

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
    void NotifyLoginBack(int result, const char* a, const char* b, const char* c, const char* d, const char* e,
                         int f, const char* g) override;
    void NotifyBuyBack(int result, const char* a, const char* b, const char* c, const char* d,
                       float amount) override;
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
    // Runs a story once per tuple of its condition, when that condition is
    // of the current level.
    void ProcessConditionStory(const SStoryNode* node);
    // Resolves instance references waiting for network ids; the tick's
    // work, called first by every pass.
    virtual bool UpdateInstance() { return true; }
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
    // Whether the pool ran out in this pass (the game is then asked to end).
    bool PickOverflow() const { return m_bPickOverflow; }

    // Tears the loaded game down, for a reload and for the destructor.
    bool DestroyZone();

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
    void TellPickOverflow();
    void SortMatches(SPick* pick, CVokRuleSpace& space);

    // Logs once per operation and object that the operation has no body yet.
    void NotYet(const char* op);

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

    CPickPool m_pickPool;
    SFrameStats m_stats;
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
    };
    std::vector<SSortTuple> m_sortTuples;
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
    std::vector<std::string> m_boardList, m_boardInfoList;
    std::vector<int32_t> m_deviceStates;
    std::string m_deviceText;
    char m_szUGDFileName[260] = {};
    std::vector<std::string> m_notYetLogged;
};

}  // namespace VokD3D
