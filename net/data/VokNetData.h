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
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/GameTime.h"
#include "net/transport/MsgLink.h"
#include "net/transport/MsgType.h"
#include "net/transport/NetUtil.h"
#include "net/transport/VokNetMsg.h"
#include "net/zone/LineUsers.h"
#include "net/zone/links/ChargeClient.h"

namespace VokD3D {
class CWebResources;
class IDownloadSink;
}  // namespace VokD3D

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

// The database link as the zone server's entry and leaving use it: the
// requests of the database layer go out through it, and its answers come
// back through the step (IDBStep) into DBAnswer. Until the database link of
// the servers is built a test or a host installs one.
class IDBLink {
public:
    virtual ~IDBLink() = default;
    virtual bool Working() = 0;
    // False (nothing sent) when the link is not working.
    virtual bool Send(VokD3D::EDBPeer peer, const VokD3D::CDBItemList& msg) = 0;
    // Hands everything queued to the database (the release's last step).
    virtual void Flush() {}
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

// ---- the client's road ----
// One entry of the account's actor list.
struct SActorInfo {
    char szName[64] = {};
    VokD3D::SInstance* psInstance = nullptr;
    uint16_t nwUnitID = 0, nwMapID = 0;
    int32_t ndState = 0;  // a negative value other than -9 forbids entering
};
constexpr int kActorListMax = 8;
constexpr int kGateRows = 16;
constexpr int kGateCols = 128;
constexpr int kNameField = 64;

// What the road needs of the chat client: the cache and chat logins after
// the own actor, and the chat messages it takes. Until a chat client is
// installed the layer's own sender puts the two logins on the primary link
// and takes no chat message.
class IChatRoad {
public:
    virtual ~IChatRoad() = default;
    virtual void PrepareCacheLogin(const char* account, const char* name, int32_t unit, int32_t map,
                                   uint32_t actorIdAttr, int32_t spaceMaster) = 0;
    virtual void PrepareChatLogin(const char* account, const char* name, int32_t value) = 0;
    // 1 when the current message was the chat client's and taken.
    virtual int ProcessChatMsg(CVokNetMsg& msg) = 0;
};

// ---- attribute distribution and visibility (zone server) ----
// Which attributes a server-side send marks (MakeSvrAttrSendState).
enum EAttribSendType : int {
    EAST_PUBLIC_CHANGED = 0,  // changed and public, net kind 146/147
    EAST_NET_CHANGED = 1,     // changed, net kind 146/147 (the owner's own actor)
    EAST_REMOTE_CHANGED = 2,  // changed by a client and public; the client mark is taken
    EAST_OWN_ALL = 3,         // everything the owner gets on entry
    EAST_PUBLIC_ALL = 4,      // everything public (a newly seen instance)
    EAST_NONE = 5,
    EAST_CACHE_ALL = 6,
    EAST_CACHE_CHANGED = 7,
    EAST_CACHE_REMOTE = 8,
};
// Where an instance stands in a user's visible list.
enum EListType : int { ELT_IN_LIST = 0, ELT_NOT_IN_LIST = 1, ELT_NO_USER = 2 };
constexpr uint8_t kVisNew = 0x10;
constexpr uint8_t kVisRemove = 0x01;
// More players than this in sight: the farthest are let go.
constexpr int kVisiblePlayerCap = 30;

// A group of the rules ("join_group"): members newest first, each with the
// online user whose actor it is (or none) as it joined.
struct SGroupMember {
    VokD3D::SInstance* psInstance = nullptr;
    VokD3D::SLineUserInfo* psUser = nullptr;
    uint64_t ndUserSeq = 0;
};
struct SNetGroup {
    uint32_t key = 0;
    int32_t cls = 0;
    std::list<SGroupMember> members;
};

// The zone server's cache link as the distribution sees it; the layer's
// own answers over its cache client until another is installed.
class ICacheLink {
public:
    virtual ~ICacheLink() = default;
    virtual bool Working() = 0;
    // The message is addressed already.
    virtual void Send(CVokNetMsg& msg) = 0;
};

class CSightGrid;

// Whether the cache server keeps the slot (its store, chat or development
// kind says so).
bool CacheStored(const VokD3D::SSubstance& cls, uint32_t slot);
class CChatClientProc;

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
    // The server's 14 from an online user's connection: only for its own
    // actor or instances it owns or sees, and only attributes a client may
    // send (net kind 146 or 148); the change is passed on to the other
    // users who see it. An instance out of sight is dropped quietly (true);
    // any other breach is refused (false, logged; close the connection).
    bool NetModifyAttrib(VokD3D::SLineUserInfo* sender);
    // Whether the last read refused its message (the connection should go).
    bool Refused() const { return m_bRefused; }
    int GetEmptyCacheID(VokD3D::SInstance* instance);
    // Reads attribute `attr` of the instance, every element of it, from a
    // packed buffer at `cursor` (up to `end`), and moves the cursor past
    // it: an absent slot takes nothing, a bool one byte, a text up to its
    // NUL (an empty text is null), any other slot 4 bytes. 1; 0 when the
    // attribute is not the class's or the buffer ends inside it (the
    // elements before that end are read).
    int NetReadIntanceFromBuffer(const char*& cursor, const char* end, uint32_t attr, VokD3D::SInstance* instance);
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
    // "address:port" of a listener that could not be made at start-up,
    // empty when it was made (or the role has none): such a server serves
    // nobody and its host should leave.
    const std::string& ListenFailure() const { return m_listenFailure; }
    // Why a link this server cannot serve without failed: the database
    // server refused its link login, or the database or cache link was lost.
    // Empty while they hold. The server leaves, and its host says why and
    // ends with a failure status, so that a keeper starts it again.
    const std::string& LinkFailure() const { return m_linkFailure; }
    CMsgClient& CacheLink() { return m_cCacheClient; }
    CMsgClient& ChatLink() { return m_cChatClient; }
    CMsgClient& LoginLink() { return m_cLoginClient; }
    CChargeProcClient& ChargeClient() { return m_cChargeClient; }
    // The server step's other ends, in the order the step calls them: users
    // the billing adaptor answered, then (zone server) the cache, chat and
    // login links, then the billing client's own loop.
    bool ChargeUserCheckOK();
    bool TranslateCacheMsg();
    bool TranslateChatMsg();
    bool TranslateLoginMsg();
    void ChargeLoop();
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

    // ---- the client's road: login, gate, actors, zone entry, reconnect
    // and jumps (NetClientRoad.cpp) ----
    // Opens the login link (check false: registration): 1 started, 0
    // already connecting, -1 failure (logged).
    int OpenLoginLink(bool check);
    // The script functions' form: true unless the link could not be started.
    bool LinkLoginSvr(bool check) override { return OpenLoginLink(check) >= 0; }
    bool CheckAccountToLoginSvr(const char* account, const char* password);
    bool RegisterAccountToLoginSvr(const char* account, const char* password);
    bool RequestActor(int32_t reenter, uint32_t actorClass) override;
    void RequestMsgToActorSvr();
    bool GetGameGateInfo();
    bool CreateActorInfo();
    bool ChangeSelActor(VokD3D::SInstance* instance) override;
    // Sends 16 for the instance the running event works on; false when
    // refused (the client goes on).
    bool NewMsgToActorSvr(const char* name) override;
    bool DelActorMsgToActorSvr(const char* name) override;
    void DelActorInfo();
    bool EnterMsgToMainSvr(int32_t unitId, int32_t mapId) override;
    bool ActorGVLink();
    void RestoreMsgToActorSvr(const char* actorName);
    VokD3D::SInstance* NetNewInstance(bool own);
    int SendGetTimeMsgToServer();
    bool ClientLogout(int32_t quitFlag) override;
    void AnswerLogout();
    bool JumpMsgToGVSvr(VokD3D::SInstance* actor, int32_t unitId, int32_t mapId, int32_t spaceMasterId) override;
    bool AnswerJumpGVInfo();
    bool AnswerStartingSvr();
    void ResetJumpState() { m_nJumpState = 0; }
    bool ResetJumpPending() override {
        ResetJumpState();
        return true;
    }
    // Column 1-128 of the gate table; false (logged) outside.
    bool UpdateLineUserInfo(int32_t column) override;
    bool AnswerLineUserInfo();
    bool AnswerSelectActor();
    // "reload" with argument 1: the zone link again, retrying without end.
    bool ReconnectZoneLink() override;
    void SendReconnect();
    void AnswerReconnect(bool accepted);
    // Sends the shared message on the primary link when it is working.
    bool ClientSendMsg(bool unused = false);
    void SetChatRoad(IChatRoad* chat) { m_pChat = chat; }
    // The level the last zone answer asked the runtime to load (also told
    // to the runtime).
    const std::string& ReloadFile() const { return m_reloadFile; }

    // Account and gate data.
    char m_szAccount[kNameField] = {}, m_szPassword[kNameField] = {}, m_szLoginExt[kNameField] = {};
    char m_szCheckAccount[kNameField] = {}, m_szCheckPassword[kNameField] = {};
    int32_t m_ndLoginID = 0;
    uint32_t m_ndLoginSvrIp = 0;
    bool m_bRegister = false;
    // 3: the host handed over account and ticket (no account check).
    int32_t m_nLoginKind = 0;
    // Actor list.
    SActorInfo m_sActorInfo[kActorListMax];
    uint8_t m_nActorCount = 0, m_nSelActor = 0;
    SActorInfo m_sSelActor;
    int32_t m_ndActorListSubID = 0;
    bool m_bEnterWithActor = true;
    VokD3D::SInstance* m_psActorInstance = nullptr;
    uint32_t m_ndActorNetID = 1;
    // Zone and jump data.
    uint32_t m_ndGVSvrIp = 0, m_ndGVSvrPort = 0;
    int32_t m_nJumpUnitID = 0, m_nJumpMapID = 0, m_ndSpaceMasterID = 0;
    bool m_bJumping = false;
    // Gate table.
    int32_t m_ndGateTable[kGateRows][kGateCols] = {};
    int32_t m_ndGateRows = 0, m_ndGateCols = 0, m_ndLineColumn = 0;
    int32_t m_ndGateA = 0, m_ndGateB = 0;

    // ---- client message handling (NetClientMsg.cpp) ----
    // Takes every queued message of the primary link: 1 when the queue is
    // empty, 0 when a message was left in the shared message for the shell.
    int ProcClientLoop();
    // Handles the message the shared message holds: 0 when it is left for
    // the shell. A message refused on reading sets Refused().
    int DispatchClientMsg();
    // What the shell does with a message this layer leaves (86, 88-91 and
    // ids nobody knows); without one the id is logged.
    void SetShellMsgHook(std::function<void(CVokNetData&)> hook) { m_shellHook = std::move(hook); }
    void AnswerGetActLineInfo();
    void AnswerRequestAllActLineInfo();
    void AnswerBroadcastPlayer();
    void AnswerUpdateCache();
    void AnswerSynActIntData();
    void AnswerOpenUrl();
    // The cache server's answers to a zone server's questions about a
    // player on another server (50) and its logout (51); NetChatAnswers.cpp.
    void AnswerChatActLineInfo();
    void AnswerChatActLogout();
    int32_t ReceiptState() const { return m_nReceiptState; }

    // ---- the client's attribute sending (NetAttribSend.cpp) ----
    // Network-out step of a client in game: message 14 for each instance
    // with client-sendable changes (the own actor first). It walks only the
    // instances listed as changed (NetChangedSend.cpp); the messages and
    // their order are those of the walk of every class.
    int ActorInstanceSend();
    // The same step walking every instance of every sendable class.
    int ActorInstanceSendScan();
    // 1 when a message 14 was filled for the instance.
    int ClientSendAttrib(VokD3D::SInstance* instance);
    // Adds the positions whose mask byte is set to the instance's send-unite
    // set (`count` bytes of mask; positions past the largest class are not
    // taken).
    void ClientSendUnite(VokD3D::SInstance* instance, const uint8_t* mask, size_t count);
    // "send_unite": the event's attribute set has kAttribSetSize flags.
    bool ClientSendUnite(VokD3D::SInstance* instance, const uint8_t* mask) override {
        ClientSendUnite(instance, mask, kAttribSetSize);
        return true;
    }
    // Messages handed to the link by the sending (for tests and benchmarks).
    uint64_t SentAttribMessages() const { return m_nSentAttrib; }
    // Each message 14 as it was handed to the link, when a recorder is set.
    void SetSendRecorder(std::function<void(const CVokNetMsg&)> recorder) { m_sendRecorder = std::move(recorder); }

    // ---- rooms and battles (NetRooms.cpp) ----
    bool RequestRoomPlayer(int32_t roomIDAttr, int32_t actorIDAttr, int32_t actorNameAttr, int32_t campAttr,
                           int32_t senceIDAttr, int32_t stateAttr, int32_t updateAttr, int32_t masterAttr,
                           int32_t jumpUnitAttr, int32_t jumpMapAttr, int32_t jumpActIDAttr, int32_t equipGridAttr);
    bool RequestRoom(VokD3D::SInstance* player, int32_t trigAttr, int32_t roomSubID, int32_t reqType,
                     int32_t roomCount);
    bool AddRoom(int32_t roomID, int32_t sceneID, int32_t camp) override;
    bool QuitRoom(int32_t roomID, int32_t sceneID, int32_t camp, int32_t inFight) override;
    bool OnPrep(int32_t prepAttr, int32_t roomStateAttr, int32_t roomID, int32_t roomState, int32_t actState);
    bool OffPrep(int32_t roomID, int32_t actState, int32_t inFight) override;
    bool ChangeCamp(int32_t camp) override;
    bool Notify(VokD3D::SInstance* sender, int32_t notifyAttr, int32_t senderNameAttr, int32_t senderActIDAttr,
                int32_t paramAttr, int32_t notifyVal, int32_t targetActID, int32_t notifyType);
    bool GetActLineInfo(VokD3D::SInstance* player, int32_t targetActorIDAttr, int32_t targetStateAttr);
    bool RequestAllActLineInfo(int32_t start, int32_t end) override;
    bool ReqFightUnitID(int32_t mapID, int32_t playerCount, VokD3D::SInstance* player) override;
    // The script functions' shapes of the same operations (slots of the
    // reference arguments as the seam hands them; NetScriptSeam.cpp).
    bool RequestRoomPlayer(const uint32_t (&slots)[12]) override;
    bool RequestRoom(VokD3D::SInstance* player, uint32_t trigAttr, uint32_t roomSubID, int32_t reqType,
                     int32_t roomCount) override;
    bool OnPrep(uint32_t prepAttr, uint32_t roomStateAttr, int32_t roomID, int32_t roomState,
                int32_t actState) override;
    bool Notify(VokD3D::SInstance* sender, const uint32_t (&slots)[4], int32_t notifyVal, int32_t targetActID,
                int32_t notifyType) override;
    bool GetActLineInfo(VokD3D::SInstance* player, uint32_t targetActorIDAttr, uint32_t targetStateAttr) override;
    // "restore_actor" names the chosen actor; the zone entry sends the name.
    bool SetSelActorName(const char* name) override;
    // The account a login screen typed (`typed`: kept for the account check
    // until the login server accepts it) or the one the road uses; false,
    // nothing kept, for a missing text or one that does not fit.
    bool SetLoginAccount(const char* account, const char* password, bool typed) override;
    bool SetHandOver(uint32_t gateIp, uint32_t gatePort, const char* loginId, const char* ticket) override;
    bool SetLoginBack(const char* account, const char* password, const char* loginText, uint32_t loginSvrIp,
                      uint32_t gateIp, uint32_t gatePort) override;
    bool SetLoginText(const char* text) override;
    std::string LoginText() override;
    int32_t LoginKind() override { return m_nLoginKind; }
    // The gate table and the selected actor as the road left them.
    int32_t GetUnitNum() override { return m_ndGateRows; }
    int32_t GetUnitID() override { return m_ndUnitID; }
    int32_t GetMapID() override { return m_ndMapID; }
    // 0 outside the table.
    int32_t LineUserCount(int32_t row, int32_t column) override;
    int32_t SelActorState() override { return m_sSelActor.ndState; }
    uint32_t GetActorNetID() override { return m_ndActorNetID; }
    // The game's actor-id slot from now on (the chat index); false for a
    // slot no class could have.
    bool SetActorIDAttrID(uint32_t slot) override;
    // Kept for the game; nothing here reads them.
    bool SaveRobotAttr(const uint32_t (&slots)[4]) override;
    const uint32_t (&RobotAttrs() const)[4] { return m_ndRobotAttr; }
    // Zone server: message 50 on the cache link, the requester's client as
    // its source.
    bool CacheActLineInfo(VokD3D::SInstance* requester, const uint32_t (&slots)[3], int32_t targetActorID,
                          const char* targetName) override;
    // Zone server: message 180 to the cache server (type, amount), logged.
    void SendBonusPoolUpdate(int32_t type, int32_t amount) override;
    // Room answers by id; false when the message is not a room answer.
    bool RoomAnswer(uint32_t id);
    int32_t RoomListSeq() const { return m_ndRoomListSeq; }

    // Player attribute indexes, set by the room-player request; 0 until then.
    static inline int32_t m_nPlayerRoomIDAttr = 0, m_nPlayerActorIDAttr = 0, m_nPlayerActorNameAttr = 0,
                          m_nPlayerCampAttr = 0, m_nPlayerSenceIDAttr = 0, m_nPlayerStateAttr = 0,
                          m_nPlayerUpdateAttr = 0, m_nPlayerMasterAttr = 0, m_nPlayerEquipGridAttr = 0;

    // ---- the runtime's seam ----
    bool InitNetData() override;
    void ProcessUGDMsg() override;
    void ActorInstanceSend(VokD3D::SInstance* ownActor) override;
    void ModifyInstanceCast(VokD3D::SInstance*) override { ModifyInstanceCast(); }
    // Backup mode: while it is set the tick copies every synchronised
    // instance's values aside instead of distributing (set by nothing in
    // the system yet; the fills do not read the copies yet).
    void BackupNetData() override;
    bool BackupPending() override { return m_bBackup; }
    void SetBackup(bool on) { m_bBackup = on; }
    bool BackupTaken() const { return m_bBackupTaken; }
    void Lock() override {}
    void UnLock() override {}
    void CheckHeartBeat() override { CheckHeartBeatNow(); }
    void ProcClientMsg() override;
    int ClientMsg() override;
    int32_t CurrentMsgId() override;
    uint32_t CurrentMsgInstanceId() override;
    uint32_t CurrentMsgClass() override;
    bool ReadMsgInt(int32_t& value) override;
    bool ReadMsgFloat(float& value) override;
    bool ReadMsgText(std::string& text) override;
    void ReleaseGameLink() override;
    int32_t JumpUnitId() override { return m_nJumpUnitID; }
    int32_t JumpMapId() override { return m_nJumpMapID; }
    uint32_t ZoneIp() override { return m_ndLoginSvrIp ? m_ndLoginSvrIp : m_ndGVSvrIp; }
    int32_t ZonePort() override { return int32_t(m_ndGVSvrPort); }
    void PrepareLevelJump() override;
    VokD3D::SInstance* GetInstanceFromNetID(uint32_t netId) override;
    // The instance of that class an attribute change names: the first in
    // the class's list with that net id, or null.
    VokD3D::SInstance* FindByNetId(VokD3D::SSubstance* cls, uint32_t netId);
    void ResolveWaitingRefs() override;
    uint32_t GetGlobalTime() override;
    uint32_t GetCrossTime() override;
    int32_t GetGlobalTimeField(int32_t game, int32_t part) override;
    void DelGroupAreaList(VokD3D::SInstance* instance) override;
    void ProcessDBMsg() override { DBStep(); }
    void ProcSvrMsg() override;
    int32_t GetDBState() override { return DBState(); }
    int32_t GetNetState() override { return m_eNetState; }
    void SetNetState(int32_t state) override { m_eNetState = state; }
    int32_t GetJumpState() override { return m_nJumpState; }
    void SetJumpState(int32_t state) override { m_nJumpState = state; }
    bool OpenZoneLink() override;
    void ReleaseZoneLink() override { m_cMsgClient.Release(); }
    void NetRelease() override;
    int SaveAllClientData(bool playing = false) override;

    // ---- the web client's resource link (NetResLink.cpp) ----
    // The web state whose download objects the link's answers fill, and
    // where those objects report; until it is set the link refuses to start.
    void SetWebResources(VokD3D::CWebResources* web, VokD3D::IDownloadSink* sink) {
        m_pWeb = web;
        m_pDownloadSink = sink;
    }
    // Starts the resource link: true when it is started, or when this is
    // no web client.
    bool ConnectToResSvr();
    // The versions the link logs in with; true when the resource address is
    // known (or no web client), false after starting the address query or
    // when it cannot be started.
    bool GetResSvrAddr(std::string& programVersion, std::string& dataVersion);
    // With two lines, both links race and the faster line's link is started
    // again and answered; null while the race runs.
    CMsgClient* GetCurConnection(const char* programVersion, const char* dataVersion);
    // Handles what the resource link brought: false when there is no link
    // or it is not working.
    bool ProcClientResMsg();
    // The resource link in use (null until one is chosen), the two line
    // links and each line's connect time (ms; 0 not measured).
    CMsgClient* ResClient() const { return m_pResClient; }
    CMsgClient& ResLine(int line) { return m_cResClient[line == 2 ? 1 : 0]; }
    int32_t ResLineTime(int line) const { return m_ndResLineTime[line == 2 ? 1 : 0]; }
    // 0 none, 1 connecting, 2 connected (kept in the web state).
    int32_t ResLinkState() const;
    // The resource link's own message and the handling of the one it holds
    // (what ProcClientResMsg does with each message it takes); false when
    // nothing more is to be read from the link this tick (it was closed or
    // moved).
    CVokNetMsg* ResMsg() { return m_pResMsg.get(); }
    bool DispatchResMsg();
    // What the web-mode steps ask of the resource server: the package's
    // version (148), the update list (151), a download address for the
    // download object `index` (-1 the main one) (153). `length` and `crc`
    // describe the partial download. False unless the link is connected.
    bool AskPackageVersion(const char* version, const char* game, const char* package, uint32_t length,
                           const char* crc);
    bool AskUpdateList(const char* game, uint32_t length, const char* crc);
    bool AskResourceUrl(const char* name, int32_t index, const char* game, uint32_t length, const char* crc);
    // A version file's [desc] "version" into `out`: `fileName` ("version"
    // when null) under `folder`, or under the program folder without one.
    // False, logged, when the name leaves its folder or the file gives no
    // version.
    bool GetVersionInfo(std::string& out, const char* fileName, const char* folder);
    // The program folder joined with `name`; false without a program folder.
    bool GetProPath(std::string& out, const char* name);
    // The version file of a package: its extension replaced by ".ver"
    // ("version" when it has none); false when the name leaves the folder.
    static bool VersionFileOf(const std::string& package, std::string& out);

    // ---- web mode ----
    // The runtime's web-mode steps reach the resource link through these.
    void AttachWebResources(VokD3D::CWebResources* web, VokD3D::IDownloadSink* sink) override {
        SetWebResources(web, sink);
    }
    bool WebConnectResSvr() override { return ConnectToResSvr(); }
    bool WebProcResMsg() override { return ProcClientResMsg(); }
    void WebReleaseResLink() override;
    bool WebAskPackageVersion(const char* version, const char* game, const char* package, uint32_t length,
                              const char* crc) override {
        return AskPackageVersion(version, game, package, length, crc);
    }
    bool WebAskUpdateList(const char* game, uint32_t length, const char* crc) override {
        return AskUpdateList(game, length, crc);
    }
    bool WebAskResourceUrl(const char* name, int32_t index, const char* game, uint32_t length,
                           const char* crc) override {
        return AskResourceUrl(name, index, game, length, crc);
    }
    bool WebGetVersionInfo(std::string& out, const char* file, const char* folder) override {
        return GetVersionInfo(out, file, folder);
    }

    // ---- the bug report (NetBugReport.cpp) ----
    // Starts one HTTP request to the whole URL; its answer becomes a chat
    // line of this player (LocalChat) once it has arrived. Always true.
    bool HttpSend(const std::string& url) override;
    // Collects a finished report and starts the next waiting one (each
    // network step does this).
    void BugReportStep();
    bool BugReportRunning() const;
    // An answer with every markup sign made plain, so it shows as it came.
    static std::string PlainChatText(const std::string& text);
    // ---- attribute distribution and visibility (zone server:
    // NetSendMasks.cpp, NetVisible.cpp, NetGroups.cpp, NetCacheLists.cpp,
    // NetModifyServer.cpp) ----
    // Per-class send masks, made when the server links are (or on first use).
    void InitSubAttrSendType();
    void ReleaseSubAttrSendType();
    bool HasSendMasks(uint32_t cls);
    // Fills the shared send mask for the instance; whether anything is set
    // (always true for the whole-set types 3, 4 and 6).
    bool MakeSvrAttrSendState(VokD3D::SInstance* instance, EAttribSendType type);
    // The tick's distribution: visibility, then 14 for what changed. The
    // number of 14 messages sent.
    int ModifyInstanceCast();
    void UpdateVisableList();
    // The shared message to the user's client through the listener.
    bool SendSpecMsg(VokD3D::SLineUserInfo* user);
    // The shared message to the cache server on the user's behalf.
    bool SendSpecMsgToCache(VokD3D::SLineUserInfo* user);
    // The shared message back to the client its head names (never id 1).
    bool AnswerClient();
    EListType BeInList(VokD3D::SLineUserInfo* user, const VokD3D::SInstance* instance);
    bool IsInstanceVisable(VokD3D::SLineUserInfo* user, const VokD3D::SInstance* instance);
    int GetLineUserPlayerCount(VokD3D::SLineUserInfo* user);
    // 13 to the user for the node's instance, which leaves the list; the
    // actor stops targeting it.
    void SendDelVisInsToUser(VokD3D::SLineUserInfo* user, VokD3D::SVisList::iterator node);
    // Empties the user's visible list without messages.
    void ClearVisibleList(VokD3D::SLineUserInfo* user);
    // Groups (commands 281-284).
    bool JoinGroup(int32_t key, VokD3D::SInstance* instance) override;
    bool QuitGroup(int32_t key, VokD3D::SInstance* instance) override;
    bool GroupAttribCast(VokD3D::SInstance* instance, int32_t key, const uint8_t* marks) override;
    bool InstanceAttribSend(VokD3D::SInstance* owner, VokD3D::SInstance* source, const uint8_t* marks) override;
    const SNetGroup* GetNetGroup(uint32_t key) const;
    const std::list<SNetGroup>& Groups() const { return m_groups; }
    bool SameGroup(VokD3D::SLineUserInfo* user, const VokD3D::SInstance* instance);
    // Cache synchronisation lists: -1 not the user's to mirror, 1 covered
    // already, 0 to be listed.
    int IsCacheSynList(VokD3D::SLineUserInfo* user, VokD3D::SInstance* instance);
    bool AddToCacheSynList(VokD3D::SLineUserInfo* user, VokD3D::SInstance* instance);
    void UpdateCacheSynList();
    void ModifyCacheData(VokD3D::SInstance* instance);
    bool SendModifyToCache(VokD3D::SLineUserInfo* user, VokD3D::SInstance* instance);
    bool SendRemoteModifyToCache(VokD3D::SLineUserInfo* user, VokD3D::SInstance* instance);
    void DelCacheSynList(VokD3D::SLineUserInfo* user, VokD3D::SInstance* instance);
    // The whole mirror again once the link is back. What was mirrored
    // before the loss keeps its cache id (the cache server knows it by
    // that); only what never had one takes a new one, so resends do not
    // use up a class's ids.
    void SendAllCacheSynList();
    void DelAllCacheSynList();
    // The cache ids handed out so far, over all classes: a long run shows by
    // it whether ids are taken again or used up.
    uint32_t CacheIdsIssued() const {
        uint32_t n = 0;
        for (uint32_t c : m_cacheCounters) n += c;
        return n;
    }
    // A cache id for `instance` in a resend: the one it had when the link
    // went, else a new one (GetEmptyCacheID).
    int ResendCacheID(VokD3D::SInstance* instance);
    // A cache id for an actor entering through the cache: the one this
    // actor (class, actor id) had before, while no one online holds it,
    // else a new one.
    int ActorCacheID(VokD3D::SInstance* actor);
    void SetCacheLink(ICacheLink* link) { m_pCacheLink = link; }
    bool CacheWorking();
    int32_t CacheLinkState() override { return CacheWorking() ? NL_WORKING : m_cCacheClient.GetConnectState(); }
    // Visibility by the plain scans of every instance per user and every
    // user per instance instead of the grid and viewer sets (the reference
    // the tests and the benchmark compare with).
    void SetSightByScan(bool scan) { m_bSightScan = scan; }
    // Every message sent to a user's client, as it is handed to the listener.
    void SetUserSendRecorder(std::function<void(const VokD3D::SLineUserInfo*, const CVokNetMsg&)> recorder) {
        m_userSendRecorder = std::move(recorder);
    }
    // ---- the chat client (VokNetChat.cpp): bound to the shared message and
    // the primary link; the event commands and script functions reach it
    // through these ----
    CChatClientProc& ChatProc() { return *m_chatProc; }
    bool Chat(const char* text, int32_t mode, int32_t channel) override;
    void LocalChat(const char* text) override;
    bool ChatSwitch(int32_t channel, bool enabled) override;
    bool ChatDoPage(bool down, int32_t channel) override;
    bool ChatSetPage(int32_t width, int32_t linesPerPage, int32_t step, int32_t channel) override;
    bool SetChatStyle(int32_t channel, const char* format) override;
    bool AddChatFilter(int32_t remove, const char* name) override;
    bool ClearChatFilter(int32_t channel, int32_t all) override;
    bool GetChatStr(std::string& out, bool fromOldest, int32_t n) override;
    bool GetChatPage(std::string& out, int32_t channel) override;
    bool GetChatUser(std::string& out, int32_t n, int32_t channel) override;
    int32_t GetNowPage(int32_t channel) override;
    int32_t ChatToEnd(int32_t channel) override;
    int32_t GetChatCount(int32_t channel) override;
    bool GetChatMsg(std::string& out, int32_t n, int32_t channel) override;
    bool Char(std::string& out, int32_t code) override;
    bool SetChatSubID(uint32_t cls) override {
        m_ndChatSubID = cls;
        return true;
    }
    uint32_t ChatSubID() const { return m_ndChatSubID; }
    // Takes the client ini's chat settings (buffer cap, administrator name).
    void ApplyChatSettings();

    // ---- online users (zone server) ----
    CLineUserList& LineUsers() { return m_lineUsers; }
    // Through the runtime's net-id index; the same answer as the list's walk.
    bool IsLineUserActor(uint32_t netId) override;
    // The deleted actor's user leaves the list and is freed.
    void DelLineUser(VokD3D::SInstance* actor) override;

    // ---- the zone server's users: entry, leaving, heartbeat
    // (NetZoneServer.cpp, NetZoneUsers.cpp, NetZoneDB.cpp) ----
    // One listener message: 1 when none was left.
    int ProcSvrMsgOnce();
    // Handles the listener message the shared message holds (its client
    // address set); 0.
    int DispatchSvrMsg();
    bool ServerActorIn();
    bool NewActor();
    bool TavikActEnterGV();
    // The database's actor answer (37 new, 38 existing) in the shared message.
    bool ActorInSucc(bool newActor);
    bool NetEnter(const char* account, const char* name, const char* password, int32_t loginValue,
                  VokD3D::SInstance* actor, uint32_t ip, uint32_t port);
    void NetOut(int abnormal, uint32_t ip, uint32_t port);
    // Saves (database link working), logs and frees the user.
    void DelLineUser(VokD3D::SLineUserInfo* user);
    bool UserReplace(const char* account);
    // kind 0 entry, 1 entry replacing the same account, 2 leaving.
    void UserLog(const VokD3D::SLineUserInfo* user, int kind);
    VokD3D::SLineUserInfo* GetUserInstance(const char* account) { return m_lineUsers.ByAccount(account); }
    VokD3D::SLineUserInfo* GetUserInfoByActorName(const char* name) { return m_lineUsers.ByActorName(name); }
    VokD3D::SLineUserInfo* GetUserInfoByCacheId(uint32_t id) { return m_lineUsers.ByCacheId(id); }
    VokD3D::SLineUserInfo* GetUserInfoByAddress(uint32_t ip, uint32_t port) {
        return m_lineUsers.ByAddress(ip, port);
    }
    bool GetActorAccount(std::string& account, const char* actorName) override;
    // Probes quiet clients and lets go of those that do not answer; true.
    bool CheckHeartBeatNow();
    // Frees the users who left and whom nothing else will free: a removed
    // user whose actor the rules left alone for kLeftUserGraceMs, a session
    // lost under "DisOverTime" once that time is over, and an entry whose
    // client went while the cache server had not answered, once that
    // answer is kCacheAnswerWaitMs late. Every server tick, before the
    // messages.
    void FreeLeftUsers();
    static constexpr uint32_t kLeftUserGraceMs = 10000;
    // A client connection's user must be in within this ([Gorvane]
    // "EnterDeadline", seconds): a zone's client comes with its actor
    // chosen, an entry server's player may still choose or make one. The
    // listener's other limits follow its slots (VokNet::ClientLimitsFor);
    // [Gorvane] "PendingPerAddress", "PendingTotal",
    // "ConnectionsPerAddress", "ClientMessagesPerTick",
    // "AddressMessagesPerTick" and "ReadQueueTicks" set others.
    static constexpr int kEnterDeadlineSeconds = 120;
    static constexpr int kEntryServerDeadlineSeconds = 180;
    // Actor-list requests (42) waiting at once, from one client address
    // (one per connection): with the 16 credential checks they take 48 of
    // the 64 places the database keeps for one link, so one address's
    // guesses never take the places of everyone's logins. An address is
    // given more than a reconnect's 2: players behind one address log in
    // together, and an answer frees the place within a hash (or the
    // database's wait for that address's failures).
    static constexpr size_t kListRequestsMax = 32;
    static constexpr int kListRequestsPerAddress = 8;
    void ReadClientLimits();
    // Connections the client listener holds now.
    int ListenerConnections() const { return m_cMsgServer.ConnectionCount(); }
    void UserEntered(const VokD3D::SLineUserInfo* user);
    // The server ini's [Other] "LeftUserGraceMs" in place of
    // kLeftUserGraceMs (a bad value is logged and the default kept).
    void ReadLeftUserGrace();
    // A login of an account whose earlier session is not removed yet: that
    // session is saved before the database is asked (SaveLeftForLogin), and
    // the entered actor takes its state on (TakeOverEarlierSessions).
    void SaveLeftForLogin(const char* account);
    void TakeOverEarlierSessions(const char* account, const char* name, VokD3D::SInstance* actor);
    // Ends a removed user now: its actor deleted (which frees the record),
    // or the record freed with an actor that never went live.
    void EndUser(VokD3D::SLineUserInfo* user);
    uint32_t m_leftUserGraceMs = kLeftUserGraceMs;
    static constexpr uint32_t kCacheAnswerWaitMs = 30000;
    // The database link and its answers.
    void SetDBLink(IDBLink* link) { m_pDBLink = link; }
    bool DBLinkWorking() const { return m_pDBLink && m_pDBLink->Working(); }
    bool SendDBItems(VokD3D::EDBPeer peer, const VokD3D::CDBItemList& msg) override;
    bool LineUserAddress(VokD3D::SInstance* actor, uint32_t& ip, int32_t& port) override;
    // Handles the database answer the shared message holds.
    void DBAnswer();
    // The request value of the last actor-list request on that connection.
    int32_t RequestValue(uint32_t ip, uint32_t port) const;
    // Entries kept for client connections (request values and classes,
    // listed names, credential checks, actor-list requests): none once
    // they closed.
    size_t ClientEntries() const {
        return m_requestValues.size() + m_requestClasses.size() + m_listedNames.size() + m_credentialChecks.size() +
               m_listRequests.size();
    }
    // Sends the shared message to that client through the listener.
    void SendToClient(uint32_t ip, uint32_t port);
    // The zone's actor id counters (one per class), as the entry by 171
    // hands them out.
    uint32_t ActorIdCounter(uint32_t cls) const { return cls < m_actorIdCounters.size() ? m_actorIdCounters[cls] : 0; }

    // The classes the cache server returns with an actor ("cache_list").
    SCacheClassList* CacheClasses() override { return &m_cacheClasses; }

    // ---- billing, chat and login links ----
    // 147 from the chat server: the online-player list (true when handled).
    bool ProcChatBroadcastPlayer();
    // The online-player class 147 fills (0 = the game names none).
    void SetOnlinePlayerClass(uint32_t cls) { m_ndOnlinePlayerClass = cls; }
    uint32_t OnlinePlayerClass() const { return m_ndOnlinePlayerClass; }
    // "dec_points": a purchase for an account the billing adaptor accepted.
    bool sendBuyItem(const char* account, int32_t count, int32_t value) override;
    // Whether a client's chat message (67-71, 73, 168) names its sender's
    // own actor; false (logged) when it names anybody else.
    bool ChatSenderIsOwn(const VokD3D::SLineUserInfo* sender);
    // The name a user's chat goes out under: its actor's name text, else
    // the name it entered with.
    const char* UserChatName(const VokD3D::SLineUserInfo* user);
    // Names equal with ASCII letters folded; the two bytes of a GBK
    // character are compared as they are.
    static bool SameNameFolded(const char* a, const char* b);
    // 174 from the login server in the shared message: false (logged) when
    // it cannot be read or names a slot the login server may not set.
    bool LoginSetAttrib();

private:
    // A chat or login server message that cannot be read: logged, and the
    // link closed (it connects again by itself).
    void RefuseLink(CMsgClient& link, const char* which, const char* what);
    // The billing client to the [ChargeServer] address, with its answer
    // timeout ([ChargeServer] "AnswerTimeout", seconds).
    void InitChargeClient(const char* dataVersion);
    uint32_t m_ndOnlinePlayerClass = 0;

public:

    // ---- cache link and its requests ----
    // Handles the cache message the shared message holds; false when the
    // link was closed (lost, or a malformed message refused).
    bool DispatchCacheMsg();
    // The first instance of the class with that cache id (slot 2).
    VokD3D::SInstance* GetInstanceByCacheID(uint32_t cls, uint32_t cacheId);
    // The bonus pool's class and its type and amount slots, when the host
    // does not give them (the host's own setting wins when it has one).
    void SetBonusPool(uint16_t cls, uint16_t typeSlot, uint16_t amountSlot);
    bool BonusPool(uint16_t& cls, uint16_t& typeSlot, uint16_t& amountSlot);
    // Stored instances of an entering player held until its actor arrives;
    // past the cap further ones are dropped (logged).
    static constexpr size_t kCachePendingMax = 256;
    size_t CachePendingCount(const VokD3D::SLineUserInfo* user) const;
    bool AwaitingAccountCheck(const VokD3D::SLineUserInfo* user) const { return m_accountWait.count(user) != 0; }
    // An accepted login asks the cache whether the account is free (188)
    // and, once it is, for the player's stored instances (138).
    bool SendAccountCheck(VokD3D::SLineUserInfo* user);
    bool SendCacheActorIn(VokD3D::SLineUserInfo* user);
    // Requests to the cache, main and login servers.
    bool NewRoom(const uint32_t (&slots)[9], int32_t roomType, int32_t camp, int32_t sceneID, int32_t maxNumber,
                 int32_t minNumber, VokD3D::SInstance* requester, VokD3D::SInstance* room) override;
    bool UpdateRoom(int32_t roomID, int32_t sceneID) override;
    bool UpdateActor(uint32_t stateAttr, int32_t stateValue, int32_t actorID, VokD3D::SInstance* actor) override;
    bool ReelectRoomMaster(VokD3D::SInstance* actor, const uint32_t (&slots)[4], int32_t roomID) override;
    bool SynActIntData(VokD3D::SInstance* target, uint32_t synAttr, int32_t synType) override;
    bool ReadUserGold(VokD3D::SInstance* actor, uint16_t nameSlot, uint16_t goldSlot);
    bool WriteUserGold(VokD3D::SInstance* actor, uint16_t nameSlot, int32_t amount, int32_t goldType);
    bool GetUserReferee(VokD3D::SInstance* actor, uint16_t nameSlot, uint16_t inviterSlot);
    bool GetUserBuyDiamonds(VokD3D::SInstance* actor, uint16_t nameSlot, uint16_t diamondSlot);
    bool KibWriteScore(const char* text, int32_t a, int32_t b, int32_t c);
    bool KibAdjust(VokD3D::SInstance* actor, uint16_t gameScoreAttr, uint16_t betScoreAttr, uint16_t masterOrderAttr);
    // The main server's answer 170 in the shared message.
    bool KibProcAdjustRes();
    bool CheckInviter(VokD3D::SInstance* actor, uint16_t inviterSlot, const char* inviter);
    bool SetNickname(VokD3D::SInstance* actor, uint16_t nameSlot, const char* name);

private:
    void CacheLinkUp();
    void ToCache();
    void CacheLost();
    bool RefuseCache(const char* what, int value);
    bool CacheShape(int ints);
    bool SlotFits(const VokD3D::SInstance* instance, int32_t slot, uint32_t type);
    bool SlotsOfType(const VokD3D::SInstance* instance, const std::vector<int32_t>& slots, const char* who);
    bool ClassIndex(int32_t sub, uint32_t& cls);
    void BeginAnswer(unsigned id, uint32_t ip, uint32_t port, int32_t sub);
    void DropCachePending(const VokD3D::SLineUserInfo* user);
    void MakeCacheGuard();
    void CacheActorArrived(VokD3D::SLineUserInfo* user);
    bool CacheJumpSpaceUnitID();
    bool CacheReturnSearchID();
    bool CacheEndSearchID();
    bool CacheRoomLost(bool deleted);
    bool CacheNRModify();
    bool CacheRoomPlayer(uint32_t id);
    bool CacheRoomAnswer(int ints);
    bool CacheReelectRoomMaster();
    bool CacheActorData();
    bool ProCacheActorData();
    bool AnswerNotify();
    bool CacheNotifyBonusPool();
    bool CacheNotifyCurrency(uint32_t id);
    bool CacheNotifyReceiptVerify(bool verified);
    bool CacheAccountCheck();
    bool CacheAccountFree();
    // The request's actor must be a listed user's with an actor; its user.
    VokD3D::SLineUserInfo* CurrencyUser(VokD3D::SInstance* actor, uint16_t nameSlot, const char* what);
    void LogRequest(const char* name);
    std::unordered_map<const VokD3D::SLineUserInfo*, std::vector<VokD3D::SInstance*>> m_cachePending;
    std::unordered_set<const VokD3D::SLineUserInfo*> m_accountWait;
    uint16_t m_bonusClass = 0, m_bonusTypeSlot = 0, m_bonusAmountSlot = 0;
    // Frees what is still pending when the layer goes (made with the first
    // pending instance; destroyed before the list it empties).
    // Actors of accepted logins not yet in their class (the cache has not
    // answered): freed with the layer if it goes first.
    std::unordered_set<VokD3D::SInstance*> m_cacheWaitActors;
    std::shared_ptr<void> m_cachePendingGuard;
    // Frees the instances still waiting on the cache server; they read
    // their class's tables, so this runs before the game data goes.
    void FreeCachePending();

public:
private:
    // ---- the road's helpers ----
    // Initialises the primary link anew.
    bool OpenPrimary(const char* title, uint32_t ip, uint32_t port, int interval, int reconnect, uint32_t writeQueue,
                     uint32_t readQueue);
    // Starts a message on the shared message with the client's own address
    // as destination.
    void BeginOwnAddressed(unsigned id);
    void EmptyActorList();
    void AfterOwnActor(int32_t chatValue);
    bool ReloadLevel();
    bool ReadActor(VokD3D::SInstance* instance, const uint8_t* data, uint32_t end, uint32_t& at);
    void ExitRequest();
    // A malformed message: logged, refused, and the link it came on closed
    // (the readers shared by a client and a server's links run for either;
    // the loop that read the message names its link in m_pMsgLink).
    bool RefuseClient(const char* what, int value);
    // The link whose message is being handled; null outside such a loop,
    // where a client means its primary link and a server closes nothing.
    CMsgClient* m_pMsgLink = nullptr;
    class CMsgLinkScope {
    public:
        CMsgLinkScope(CVokNetData& net, CMsgClient* link) : m_net(net), m_was(net.m_pMsgLink) { net.m_pMsgLink = link; }
        ~CMsgLinkScope() { m_net.m_pMsgLink = m_was; }
        CMsgLinkScope(const CMsgLinkScope&) = delete;
        CMsgLinkScope& operator=(const CMsgLinkScope&) = delete;

    private:
        CVokNetData& m_net;
        CMsgClient* m_was;
    };
    VokD3D::SInstance* FindByAttr(uint32_t cls, uint32_t attr, int32_t value);
    bool AttrOk(const VokD3D::SInstance* instance, uint32_t attr, uint32_t type);

    // Rooms' helpers.
    VokD3D::SInstance* PlayerById(int32_t actorId);
    VokD3D::SInstance* RoomById(uint32_t cls, uint32_t attr, int32_t roomId);
    bool PutInt(VokD3D::SInstance* instance, int32_t attr, int32_t value, bool mark, const char* who);
    bool AddInt(VokD3D::SInstance* instance, int32_t attr, int32_t delta, const char* who);
    void DeleteRoom(VokD3D::SInstance* room, const char* line, int32_t roomId);
    void PlayerTakes(VokD3D::SInstance* player, int32_t room, int32_t camp, int32_t scene, int32_t state,
                     bool markState, const char* who);
    bool ReadRoomInts(int32_t* out, int n, const char* what);
    void ReceivedPlayer(uint32_t stateAttr, int32_t stateValue, bool withState, VokD3D::SInstance*& kept);
    int32_t m_ndRoomSubID = 0, m_ndRoomTrigAttr = 0, m_ndRoomListSeq = 0;
    uint32_t m_ndRobotAttr[4] = {};
    uint64_t m_nSentAttrib = 0;
    std::function<void(const CVokNetMsg&)> m_sendRecorder;
    std::vector<VokD3D::SInstance*> m_changedWalk;
    bool m_bForceSend = false;
    // Set while a logout sends what the client changed: changes waiting in
    // a send-unite window go too, or the zone would keep the actor a few
    // steps short of where the player left it.
    bool m_bFlushing = false;
    IChatRoad* m_pChat = nullptr;
    std::unique_ptr<IChatRoad> m_ownChat;
    std::function<void(CVokNetData&)> m_shellHook;
    std::string m_reloadFile;
    int32_t m_nReceiptState = 0;

    int DBStep() { return m_pDBStep ? m_pDBStep->ProcessDBMsg() : 1; }
    void ServerStep();
    void ClientStep();
    void PipeStep();
    void MainLinkMsg();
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
    // The cache ids of what was mirrored when the cache link went, until
    // the resend; by instance, with the serial that tells a record made
    // again at the same address.
    struct SKeptCacheId {
        uint64_t serial = 0;
        uint64_t id = 0;
    };
    std::unordered_map<const VokD3D::SInstance*, SKeptCacheId> m_keptCacheIds;
    // The cache id each actor (class, actor id) was given when it first
    // entered through the cache: an actor that comes back takes it again,
    // as the cache server knows the player by it, instead of a new one per
    // entry. As many as the game has actors.
    std::unordered_map<uint64_t, uint64_t> m_actorCacheIds;
    // Cache ids kept for an actor (above), by class << 32 | id: never given
    // to another instance while the actor is known by it. One an actor gave
    // up because a twin online held it is kept until that holder has gone
    // and the cache server been told so; then it serves again.
    std::unordered_set<uint64_t> m_reservedCacheIds;
    // Cache ids of deleted instances, per class, given out again before
    // the counter's next one: a class whose instances come and go (an
    // actor entering without an actor id, each entry a new one; instances
    // mirrored and deleted) would otherwise use up its ids. `m_pooledCacheIds`
    // keeps an id from being pooled twice.
    std::vector<std::vector<uint32_t>> m_freeCacheIds;
    std::unordered_set<uint64_t> m_pooledCacheIds;
    void PoolCacheID(const VokD3D::SInstance* instance);
    int32_t m_ndUnitID = 1, m_ndMapID = 1;
    int32_t m_eNetState = 0;
    int32_t m_nJumpState = 0;
    bool m_bRefused = false;
    CMsgClient m_cMsgClient, m_cCacheClient, m_cChatClient, m_cLoginClient, m_cPipeClient;
    CMsgServer m_cMsgServer;
    // The billing adaptor's client (zone and entry servers).
    CChargeProcClient m_cChargeClient;
    bool m_bChatLinkMade = false;
    bool m_bServerLinks = false;
    std::string m_listenFailure;
    std::string m_linkFailure;
    void ListenFailed(const char* role);
    IDBStep* m_pDBStep = nullptr;
    VokD3D::SInstance* m_psWatchInstance = nullptr;
    uint32_t m_nwWatchAttr = 0;
    CGameClock m_clock;

    // ---- the resource link ----
    bool IsWebClient() const;
    bool ResPackages();
    bool ResUpdateList();
    bool ResDownloadUrl();
    bool ResNoUrl();
    bool ResMoved();
    void CloseResLink(const char* why, int value);
    bool StartResLine(int slot, uint32_t ip);
    bool SendRes();
    VokD3D::CWebResources* m_pWeb = nullptr;
    VokD3D::IDownloadSink* m_pDownloadSink = nullptr;
    CMsgClient m_cResClient[2];
    CMsgClient* m_pResClient = nullptr;
    std::unique_ptr<CVokNetMsg> m_pResMsg;
    int32_t m_ndResLineTime[2] = {};
    bool m_bResRace = false;
    std::string m_szResVersion, m_szResData;

    // ---- the bug report ----
    struct SBugReport;
    // Freed where the record is known (NetBugReport.cpp).
    struct SBugReportFree {
        void operator()(SBugReport* report) const;
    };
    std::unique_ptr<SBugReport, SBugReportFree> m_pBugReport;
    // ---- distribution and visibility ----
    struct SClassMasks {
        std::vector<uint8_t> m[5];
    };
    struct SViewer {
        VokD3D::SLineUserInfo* user;
        uint64_t seq;
    };
    bool Skipped(const VokD3D::SLineUserInfo* user) const;
    bool LiveUser(VokD3D::SLineUserInfo* user, uint64_t seq) const;
    bool LiveNode(const VokD3D::SVisNode& node);
    void AddVisible(VokD3D::SLineUserInfo* user, VokD3D::SInstance* instance, uint8_t flags);
    void EraseVisible(VokD3D::SLineUserInfo* user, VokD3D::SVisList::iterator node);
    // The users not skipped whose visible list holds the instance, in the
    // online list's order.
    void Viewers(const VokD3D::SInstance* instance, std::vector<VokD3D::SLineUserInfo*>& out);
    void UserSight(VokD3D::SLineUserInfo* user);
    void BuildGrid();
    void RangeCandidates(VokD3D::SLineUserInfo* user, float x, float z, std::vector<VokD3D::SInstance*>& out);
    void BufferPush(VokD3D::SInstance* instance);
    void BufferChain(VokD3D::SInstance* from);
    bool InBuffer(const VokD3D::SInstance* instance) const;
    void BufferClear();
    VokD3D::SInstance* TargetOf(VokD3D::SInstance* instance);
    // sightPassed: every listed user's sight pass ran just before, so only
    // the lists it left something to announce in are walked.
    void PassOnVisibility(bool sightPassed);
    bool InRange(const VokD3D::SInstance* instance, float x, float z) const;
    bool Fill14(VokD3D::SInstance* instance);
    // Marks of `marks` (one byte per slot) that a group or one-user send may
    // carry for the instance's class.
    void GroupMarks(const VokD3D::SInstance* instance, const uint8_t* marks);
    void PassOnModify(VokD3D::SLineUserInfo* sender, VokD3D::SInstance* instance);
    bool ApplyModify(VokD3D::SInstance* instance);
    void EraseCacheNode(VokD3D::SLineUserInfo* user, VokD3D::SVisList::iterator node);
    void AddCacheNode(VokD3D::SLineUserInfo* user, VokD3D::SInstance* instance);
    // The users whose cache list holds the instance, in the online list's
    // order (removed ones too).
    void CacheHolders(const VokD3D::SInstance* instance, std::vector<VokD3D::SLineUserInfo*>& out);
    bool FromSlotOfActor(VokD3D::SLineUserInfo* user, uint32_t& netId) const;
    // A client naming what it cannot change (an instance out of its sight,
    // a net id no instance has) is dropped without an answer; the operator
    // reads of it in the log, one line per user every kProbeLogMs at most.
    void NoteProbe(VokD3D::SLineUserInfo* user, const char* what, uint32_t netId);
    static constexpr uint32_t kProbeLogMs = 10000;

    std::vector<std::unique_ptr<SClassMasks>> m_masks;
    bool m_bMasksMade = false;
    using ViewerMap = std::unordered_map<const VokD3D::SInstance*, std::vector<SViewer>>;
    // The user leaves the instance's entry (the entry goes when empty).
    static void DropViewer(ViewerMap& map, const VokD3D::SInstance* instance, const VokD3D::SLineUserInfo* user);
    ViewerMap m_viewers;
    ViewerMap m_cacheHolders;
    std::vector<VokD3D::SInstance*> m_updateBuffer;
    // Pass numbers stamped on instances (SInstance::ndSightTaken,
    // ndSightListed).
    uint64_t m_nBufferGen = 1;
    uint64_t m_nListedGen = 0;
    std::unique_ptr<CSightGrid> m_grid;
    bool m_bSightScan = false;
    bool m_bBackup = false, m_bBackupTaken = false;
    std::list<SNetGroup> m_groups;
    std::unordered_map<uint32_t, std::list<SNetGroup>::iterator> m_groupByKey;
    std::unordered_map<const VokD3D::SInstance*, std::vector<uint32_t>> m_groupsOf;
    std::function<void(const VokD3D::SLineUserInfo*, const CVokNetMsg&)> m_userSendRecorder;
    ICacheLink* m_pCacheLink = nullptr;
    std::vector<VokD3D::SLineUserInfo*> m_scratchUsers;
    std::vector<VokD3D::SInstance*> m_scratchCandidates;
    // One sight pass's instances to take in, and its players ranked for
    // the cap: kept between passes so a pass allocates nothing.
    struct SRankedPlayer {
        float distance2;
        uint32_t order;         // place in the list the pass walks
        VokD3D::SVisNode* node;  // null: one of the instances to take in
        uint32_t taken;         // its index there
    };
    std::vector<VokD3D::SInstance*> m_scratchTaken;
    std::vector<uint8_t> m_scratchCut;
    std::vector<SRankedPlayer> m_scratchPlayers;
    // ---- the chat client ----
    CChatClientProc* m_chatProc = nullptr;  // owned as m_ownChat
    uint32_t m_ndChatSubID = 0;

    // ---- online users ----
    bool ActorNetId(const VokD3D::SInstance* actor, uint32_t& netId) const;
    CLineUserList m_lineUsers{[this](const VokD3D::SInstance* a, uint32_t& id) { return ActorNetId(a, id); }};

    // ---- the zone server's users ----
    static uint64_t AddrKey(uint32_t ip, uint32_t port) { return uint64_t(ip) << 32 | port; }
    // A malformed or forbidden client message: logged, the connection it
    // came on closed; the server goes on.
    void DropClient(const char* what, int value);
    void Relay(CMsgClient& link);
    bool LinkWorking(const CMsgClient& link) const;
    void SendToMain(unsigned id, int32_t a, int32_t b);
    // Message 12 to the user: the actor with what its own client is sent.
    bool SendOwnActor(VokD3D::SLineUserInfo* user);
    void SetActorNetState(VokD3D::SInstance* actor, int32_t state);
    void SaveActor(VokD3D::SLineUserInfo* user, int32_t method);
    void ZoneLogout();
    void ZoneReconnect();
    void ZoneOpenUrl();
    void ZoneOrderReceipt();
    void ZoneDelActor();
    void ZoneActorRequest();
    void ZoneHeartBeatEcho();
    void ZoneMainRequest(unsigned id);
    void ZoneJumpSpace();
    // The actor list the database answered: its names are remembered for
    // that connection (only those may be deleted), then it goes on.
    void PassActorList();
    IDBLink* m_pDBLink = nullptr;
    SCacheClassList m_cacheClasses;
    std::unordered_map<uint64_t, int32_t> m_requestValues;
    std::unordered_map<uint64_t, uint32_t> m_requestClasses;
    std::unordered_map<uint64_t, std::unordered_set<std::string>> m_listedNames;
    std::vector<uint32_t> m_actorIdCounters;
    // The client connection whose message is being handled: database
    // requests made meanwhile are answered to it.
    uint32_t m_ndCurClientIp = 0, m_ndCurClientPort = 0;
    // Reconnects (175) and direct entries on a linked server (171) waiting
    // on the database's check of their credential, by the token that stands
    // for the source port of the check (above every real port, so the
    // answer cannot be mistaken for one to a client's own request); the
    // source address stays the client's, so the database counts the attempt
    // against it.
    struct SCredentialCheck {
        std::string account;
        uint32_t ip = 0, port = 0;
        uint32_t since = 0;
        bool direct = false;  // a 171, else a 175
    };
    std::unordered_map<uint32_t, SCredentialCheck> m_credentialChecks;
    uint32_t m_nextCheckToken = 0;
    // Queues the check of `credential` for the message's connection; false
    // (logged as `refuse` is told) when the caps leave no room for it.
    bool AskCredentialCheck(const char* account, const char* credential, const VokD3D::SLineUserInfo* user, bool direct,
                            const char*& refused);
    // Takes a database answer that belongs to a credential check.
    bool CredentialChecked(uint32_t id, uint32_t srcPort);
    void FinishReconnect(const std::string& account, uint32_t ip, uint32_t port, bool held);
    // The direct entry itself, once a linked server's database held the
    // credential (or at once on a server that stands alone).
    bool EnterDirect(const char* account, uint32_t ip, uint32_t port);
    // Why a direct entry may not take the account's session (nullptr: it may).
    const char* DirectEntryBarred(const VokD3D::SLineUserInfo* user) const;
    // Refuses a direct entry: the client is told 32 and the line budgeted.
    void RefuseDirect(const char* account, uint32_t ip, uint32_t port, const char* why);
    // The session moves to the connection at ip:port; a different one that
    // held it is told 32 and closed, so it neither plays on nor is answered.
    void TakeSession(VokD3D::SLineUserInfo* user, uint32_t ip, uint32_t port);
    // Actor-list requests (42) waiting on the database or billing, by
    // connection, and when each was sent.
    std::unordered_map<uint64_t, uint32_t> m_listRequests;
    // Room for one more 42 of that connection; false when refused (the
    // client is told busy).
    bool ListRequestRoom(uint32_t ip, uint32_t port);
    void ListAnswered(uint32_t ip, uint32_t port) { m_listRequests.erase(AddrKey(ip, port)); }
    // Everything kept for one client connection goes with it.
    void ForgetClient(uint32_t ip, uint32_t port);
    // Lines a client can cause: each address's are limited over time,
    // with the listener's own lines about it.
    bool ClientLogAllowed(uint32_t ip, uint32_t port);
    // While alive, every line written is spent from that client address's
    // budget (a line past it is counted, not written).
    class ClientLogScope {
    public:
        ClientLogScope(CVokNetData& net, uint32_t ip);
        ~ClientLogScope();

    private:
        CVokNetData& m_net;
        VokD3D::CLogGateScope m_gate;
    };
    int m_logScopes = 0;

    // ---- database link ----
    // The servers' link to the database server (NetDBLink.cpp): a client to
    // [DBServer] made by InitNetData for run modes 2, 3 and 6 when the ini
    // names the server, installed as the IDBLink and IDBStep unless a test
    // installed its own before.
public:
    CMsgClient& DBClient() { return m_cDBClient; }
    // kDBLinkReady once the installed database link works (always without
    // one).
    int32_t DBState();
    // The real link's step: 2 when it is not working, 1 when its queue was
    // emptied, 0 after a message nothing handles.
    int ProcessDBLink();
    // Whether a database answer id has a handler.
    static bool DBMsgHandled(uint32_t id);
    // The handlers of the database's notices on the shared message (57,
    // 62, 63); false, nothing changed, when the message was refused.
    bool DBAttribValues(const VokD3D::CDBItemList& msg);
    bool InsertNotifyGV(const VokD3D::CDBItemList& msg);
    bool UpdateNotifyGV(const VokD3D::CDBItemList& msg);
    // The rows of a change notice (items from `at`: count, offsets, data)
    // against the instances of the class; `changed` holds what changed
    // (pcDBFlag), none lists the matching instances for deletion.
    bool DoWithNotifyGV(const VokD3D::CDBItemList& msg, size_t at, VokD3D::SLineUserInfo* user,
                        VokD3D::SInstance* changed);
    // The last database message was refused (logged, the link closed).
    bool DBRefused() const { return m_bDBRefused; }

private:
    void InitDBLink(bool made);
    bool RefuseDB(const char* what, int value);
    // The online users, in list order up to the first one without actor,
    // whose actor's actor-id slot holds `actorId`.
    void UsersOfActorId(int32_t actorId, bool stopAtNoActor, std::vector<VokD3D::SLineUserInfo*>& out);
    class CNetDBLink;
    struct SNetDBLinkFree {
        void operator()(CNetDBLink* link) const;
    };
    std::unique_ptr<CNetDBLink, SNetDBLinkFree> m_pOwnDBLink;
    CMsgClient m_cDBClient;
    bool m_bDBRefused = false, m_bDBSelfClosed = false;
};

// Installs a network layer into the runtime and answers it (owned by the
// runtime).
CVokNetData& InstallNetData(VokD3D::CVokNetData& runtime);

}  // namespace VokNet
