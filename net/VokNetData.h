// The network layer of the runtime object: it sits behind the runtime's
// network seam (IVokNetLink) and owns the one shared message every link is
// read and written through, the instance messages (new, own actor, delete,
// change) in both directions, the client's waiting references, the cache
// ids a zone server hands out and the game clock.
//
// Everything that comes from the wire is checked before it touches an
// instance: a message that names a slot the class does not have, or an item
// of the wrong size, is refused whole with a log line and leaves the
// instance as it was; the caller closes the connection it came from.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/VokLayers.h"
#include "net/GameTime.h"
#include "net/MsgLink.h"
#include "net/MsgType.h"
#include "net/VokNetMsg.h"

namespace VokNet {

// Item keys of instance messages.
constexpr int kItemNetId = 0;
constexpr int kItemCacheId = 2;
constexpr int kItemFirstString = 1;
constexpr int kItemPairs = 8000;
constexpr int kItemCacheText = 8001;
// The largest message an instance is written into.
constexpr int kInstanceMsgMax = kNetMsgBlock;
// Cache-id counters: without "LBSMachineID" a class's counter runs to
// 999,998; with it (the machine's number fills the ten-thousands) to 9,999.
constexpr uint32_t kCacheCounterEnd = 999999;
constexpr uint32_t kCacheCounterEndMachine = 10000;

// Whether cache ids made from these numbers stay apart across units, maps
// and machines and inside 32 bits: unit at most 42, map and machine at most
// 99, and the highest id not wrapping.
bool CacheIdRangeValid(int32_t unitId, int32_t mapId, int32_t machineId, bool machineSet);

// The database link's step, as the server's network step sees it: 0 more
// to handle, 1 nothing left this tick, 2 the link is not working (the
// step ends for this tick). Installed by the database layer; until then
// nothing is waiting.
class IDBStep {
public:
    virtual ~IDBStep() = default;
    virtual int ProcessDBMsg() = 0;
};

// What a link was initialised with, read back from it.
struct SLinkInfo {
    std::string title;
    int streamType = 0;
    uint32_t ip = 0, port = 0;
    int sendInterval = 0, packetSize = 0, reconnect = 0, timeout = 0, maxConnections = 0;
    uint32_t writeQueue = 0, readQueue = 0;
    std::string dataVersion;
};
SLinkInfo LinkInfo(const CMsgClient& link);
SLinkInfo LinkInfo(const CMsgServer& link);

class CVokNetData : public VokD3D::IVokNetLink {
public:
    explicit CVokNetData(VokD3D::CVokNetData& runtime);
    ~CVokNetData() override;
    CVokNetData(const CVokNetData&) = delete;
    CVokNetData& operator=(const CVokNetData&) = delete;

    CVokNetMsg& Msg() { return *m_pNetMsg; }

    // ---- instance messages ----
    // Per attribute position: 1 = put it into the next instance message.
    // As long as the largest class; made by the zone start-up (here on
    // first use).
    uint8_t* SendMask();
    size_t SendMaskSize() const { return m_sendMask.size(); }
    // Writes the instance under the message id the shared message holds.
    // False when no position was masked or the message is full.
    bool FillMsgFromInstance(VokD3D::SInstance* instance);
    bool FillMsgForCache(VokD3D::SInstance* instance, const char* text);
    // Reads the current message into the instance with its changed and
    // net-modified flags (and waiting references on clients). The read
    // position after item 8000, or -1 when the message was refused.
    int GetNetInstance(VokD3D::SInstance* instance, bool unused = false);
    // The same without flags or waiting references; item 8001 goes to `out`
    // (`room` bytes with its NUL) when given.
    int GetDataFromMsg(VokD3D::SInstance* instance, char* out = nullptr, size_t room = 0);
    // Messages 14 and 13 on the current message; false also when refused
    // (see Refused()).
    bool NetModifyAttrib();
    bool NetDelInstance();
    // The first item as a net id; false (logged) unless it is 4 bytes.
    bool GetNetInstanceID(uint32_t& netId);
    // Whether the last read refused its message (the connection should go).
    bool Refused() const { return m_bRefused; }
    int GetEmptyCacheID(VokD3D::SInstance* instance);
    // Unit, map and machine of the cache ids; false, the old ones kept,
    // when they would make ids that collide.
    bool SetUnitAndMap(int32_t unitId, int32_t mapId);
    int32_t UnitID() const { return m_ndUnitID; }
    int32_t MapID() const { return m_ndMapID; }

    // ---- the game clock ----
    CGameClock& Clock() { return m_clock; }
    bool SetDummyTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      float speed) override;
    // Server: fills the shared message with the answer to 34 (four items).
    bool CheckCurrentTime();
    // Client: takes the answer to 34 from the shared message; false,
    // logged and nothing taken, for a malformed or out-of-range answer.
    bool DealServerTime();

    // ---- links ----
    CMsgClient& MainLink() { return m_cMsgClient; }
    CMsgServer& Listener() { return m_cMsgServer; }
    CMsgClient& CacheLink() { return m_cCacheClient; }
    CMsgClient& ChatLink() { return m_cChatClient; }
    CMsgClient& LoginLink() { return m_cLoginClient; }
    CMsgClient& PipeLink() { return m_cPipeClient; }
    bool ChatLinkMade() const { return m_bChatLinkMade; }
    bool ServerLinksMade() const { return m_bServerLinks; }
    void SetDBStep(IDBStep* step) { m_pDBStep = step; }
    // The pipe target and, for an "IP:port" text, the pipe link to it; a
    // text without ":" stops the pipe.
    bool SetPipe(VokD3D::SInstance* watch, uint32_t attr, const char* address) override;
    VokD3D::SInstance* WatchInstance() const { return m_psWatchInstance; }
    // "IP:port" of the listener (servers) or the gate (clients) into `out`
    // of `room` bytes (at least 32).
    void GetNetInfo(char* out, size_t room);
    uint32_t m_ndGateIp = 0, m_ndGatePort = 0;

    // ---- the runtime's seam ----
    bool InitNetData() override;
    void ProcessUGDMsg() override;
    void ActorInstanceSend(VokD3D::SInstance*) override { NotYet(0, "ActorInstanceSend"); }
    void ModifyInstanceCast(VokD3D::SInstance*) override { NotYet(1, "ModifyInstanceCast"); }
    void BackupNetData() override { NotYet(2, "BackupNetData"); }
    void Lock() override {}
    void UnLock() override {}
    void CheckHeartBeat() override { NotYet(3, "CheckHeartBeat"); }
    void ProcClientMsg() override { NotYet(4, "ProcClientMsg"); }
    VokD3D::SInstance* GetInstanceFromNetID(uint32_t netId) override;
    void ResolveWaitingRefs() override;
    uint32_t GetGlobalTime() override;
    uint32_t GetCrossTime() override;
    int32_t GetGlobalTimeField(int32_t game, int32_t part) override;
    void DelGroupAreaList(VokD3D::SInstance*) override {}
    void DelLineUser(VokD3D::SInstance*) override {}
    void ProcessDBMsg() override { DBStep(); }
    void ProcSvrMsg() override;
    int32_t GetDBState() override { return VokD3D::kDBLinkReady; }
    int32_t GetNetState() override { return m_eNetState; }
    void SetNetState(int32_t state) override { m_eNetState = state; }
    int32_t GetJumpState() override { return m_nJumpState; }
    void SetJumpState(int32_t state) override { m_nJumpState = state; }
    bool OpenZoneLink() override { return false; }
    void ReleaseZoneLink() override {}
    void NetRelease() override;

private:
    int DBStep() { return m_pDBStep ? m_pDBStep->ProcessDBMsg() : 1; }
    void ServerStep();
    void ClientStep();
    void PipeStep();
    void MainLinkMsg();
    // One listener message: 1 when none was left.
    int ProcSvrMsgOnce();
    // A handler of a later step: logged once, does nothing.
    void NotYet(int which, const char* name);
    bool Refuse(const char* what, int value);
    bool IsServer() const;
    // Checks every item of the current message against the instance's
    // class before anything is applied.
    bool CheckInstanceItems(const VokD3D::SInstance* instance, bool cacheKeys);
    int32_t PairValue(const VokD3D::SInstance* instance, uint32_t slot, uint32_t type) const;
    // The class the current message's sub id names, or null (refused).
    VokD3D::SSubstance* MsgClass();
    // Moves the message's read position after item `consumed` - 1.
    int ReadPositionAfter(uint32_t offset, uint32_t consumed);

    VokD3D::CVokNetData& m_rt;
    std::unique_ptr<CVokNetMsg> m_pNetMsg;
    std::vector<uint8_t> m_sendMask;
    std::vector<uint32_t> m_cacheCounters;
    int32_t m_ndUnitID = 1, m_ndMapID = 1;
    int32_t m_eNetState = 0;
    int32_t m_nJumpState = 0;
    bool m_bRefused = false;
    bool m_notYetLogged[16] = {};
    CMsgClient m_cMsgClient, m_cCacheClient, m_cChatClient, m_cLoginClient, m_cPipeClient;
    CMsgServer m_cMsgServer;
    bool m_bChatLinkMade = false;
    bool m_bServerLinks = false;
    IDBStep* m_pDBStep = nullptr;
    VokD3D::SInstance* m_psWatchInstance = nullptr;
    uint32_t m_nwWatchAttr = 0;
    CGameClock m_clock;
};

// Installs a network layer into the runtime and answers it (owned by the
// runtime).
CVokNetData& InstallNetData(VokD3D::CVokNetData& runtime);

}  // namespace VokNet
