// What the runtime core asks of the network and database layer. net/ sits
// above the runtime, so the runtime defines this interface and the network
// layer installs its object into the runtime; until one is installed (and
// always on a headless client without links) NullNetLink answers.
// Replaced by net/'s network-data object, which implements this interface.
#pragma once
#include <cstdint>
#include <string>

#include "game/runtime/netlink/VokDBItems.h"

namespace VokD3D {

struct SInstance;
class CWebResources;
class IDownloadSink;

constexpr int32_t kDBLinkReady = 4;

class IVokNetLink {
public:
    virtual ~IVokNetLink() = default;

    virtual bool InitNetData() = 0;
    virtual void ProcessUGDMsg() = 0;
    virtual void ActorInstanceSend(SInstance* instance) = 0;
    virtual void ModifyInstanceCast(SInstance* instance) = 0;
    // The backup takes the link's lock; Lock/UnLock let the tick hold it
    // across a pass of its own.
    virtual void BackupNetData() = 0;
    virtual void Lock() = 0;
    virtual void UnLock() = 0;
    virtual void CheckHeartBeat() = 0;
    virtual void ProcClientMsg() = 0;
    // Null when no instance has that network id.
    virtual SInstance* GetInstanceFromNetID(uint32_t netId) = 0;
    // Game time in milliseconds, shared by every server of a game.
    virtual uint32_t GetGlobalTime() = 0;
    virtual uint32_t GetCrossTime() = 0;
    // Field `part` (0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second; 0
    // for any other) of the real date and time (`game` 0) or of the game's.
    // Without a link that knows better: the local clock, and no game time.
    virtual int32_t GetGlobalTimeField(int32_t game, int32_t part);
    // An instance being deleted leaves the group and area lists; its
    // connected user (a server's actor) is let go.
    virtual void DelGroupAreaList(SInstance* instance) = 0;
    virtual void DelLineUser(SInstance* instance) = 0;
    // On a zone server: whether the network id is the actor of an online
    // user (movement leaves those to their clients).
    virtual bool IsLineUserActor(uint32_t) { return false; }
    virtual void ProcessDBMsg() = 0;
    virtual void ProcSvrMsg() = 0;
    // The database link's state; kDBLinkReady once a server may start.
    virtual int32_t GetDBState() = 0;
    virtual int32_t GetNetState() = 0;
    virtual void SetNetState(int32_t state) = 0;
    virtual int32_t GetJumpState() = 0;
    virtual void SetJumpState(int32_t state) = 0;
    virtual bool OpenZoneLink() = 0;
    virtual void ReleaseZoneLink() = 0;
    // Closes every link; called once as the runtime goes down.
    virtual void NetRelease() = 0;
    // A host's request on a server: saves the actor of every online user
    // through the database layer, as at its leaving; 0. Without users (a
    // client, no network) nothing is saved. While they play (`playing`, a
    // host's saves every few seconds) the users still in the game are saved
    // as online, so that the database does not take them for gone.
    virtual int SaveAllClientData(bool playing = false) {
        (void)playing;
        return 0;
    }

    // ---- what the zone tick and the host's message handling ask; a link
    // without clients of its own keeps these answers ----
    // Handles the current client message if it is the link's own; non-zero
    // when it was (the host then stops there).
    virtual int ClientMsg() {
        ProcClientMsg();
        return 0;
    }
    // The current message: its id (-1 when there is none), the net id of
    // the instance and the class it names, and its items read in order
    // (false once the items run out or one of another type is next).
    virtual int32_t CurrentMsgId() { return -1; }
    virtual uint32_t CurrentMsgInstanceId() { return 0; }
    virtual uint32_t CurrentMsgClass() { return 0; }
    virtual bool ReadMsgInt(int32_t&) { return false; }
    virtual bool ReadMsgFloat(float&) { return false; }
    virtual bool ReadMsgText(std::string&) { return false; }
    // Lets the client's game link go (an administrator's kick).
    virtual void ReleaseGameLink() {}
    // A chat line shown to this player only.
    virtual void LocalChat(const char*) {}
    // Writes every instance that has arrived into the reference slots that
    // waited for its network id; references still unknown keep waiting. The
    // rule pass calls this first; without a network nothing waits.
    virtual void ResolveWaitingRefs() {}
    // Where the last level change leads (for the reload's log line): the
    // unit, the map and the zone server's address (host order) and port.
    virtual int32_t JumpUnitId() { return 0; }
    virtual int32_t JumpMapId() { return 0; }
    virtual uint32_t ZoneIp() { return 0; }
    virtual int32_t ZonePort() { return 0; }
    // A level change drops the zone link after sending what it holds, and
    // starts the next level without an actor chosen.
    virtual void PrepareLevelJump() {}
    // A zone server whose state is to be backed up sends nothing else in
    // that tick.
    virtual bool BackupPending() { return false; }
    // A zone server's cache link state (4 working) and its bonus-pool
    // request (message 180, logged by the link).
    virtual int32_t CacheLinkState() { return 0; }
    virtual void SendBonusPoolUpdate(int32_t, int32_t) {}

    // ---- what event commands and script functions hand over: the chat
    // and billing clients, the login and actor roads, rooms and groups ----
    // Attribute sets hold one flag per slot of the instance's class.
    static constexpr uint32_t kAttribSetSize = 8000;
    // Without a network each call answers false, 0 or an empty text, and the
    // first of them logs that there is none (NoNetwork, VokNetLinkCalls.cpp).
    virtual bool Chat(const char*, int32_t, int32_t) { return NoNetwork("Chat"); }
    virtual bool ChatSwitch(int32_t, bool) { return NoNetwork("ChatSwitch"); }
    virtual bool ChatDoPage(bool, int32_t) { return NoNetwork("ChatDoPage"); }
    virtual bool ChatSetPage(int32_t, int32_t, int32_t, int32_t) { return NoNetwork("ChatSetPage"); }
    virtual bool SetChatStyle(int32_t, const char*) { return NoNetwork("SetChatStyle"); }
    virtual bool AddChatFilter(int32_t, const char*) { return NoNetwork("AddChatFilter"); }
    virtual bool ClearChatFilter(int32_t, int32_t) { return NoNetwork("ClearChatFilter"); }
    virtual bool GetChatStr(std::string&, bool, int32_t) { return NoNetwork("GetChatStr"); }
    virtual bool GetChatPage(std::string&, int32_t) { return NoNetwork("GetChatPage"); }
    virtual bool GetChatUser(std::string&, int32_t, int32_t) { return NoNetwork("GetChatUser"); }
    virtual int32_t GetNowPage(int32_t) { return NoNetwork("GetNowPage"); }
    virtual int32_t ChatToEnd(int32_t) { return NoNetwork("ChatToEnd"); }
    virtual int32_t GetChatCount(int32_t) { return NoNetwork("GetChatCount"); }
    virtual bool GetChatMsg(std::string&, int32_t, int32_t) { return NoNetwork("GetChatMsg"); }
    virtual bool Char(std::string&, int32_t) { return NoNetwork("Char"); }
    // Buys `count` of the billing list's entry whose name is `item`, byte
    // for byte; false when the list has no such entry.
    virtual bool sendBuyItem(const char*, int32_t, int32_t) { return NoNetwork("sendBuyItem"); }
    // One HTTP request to a whole URL (the bug report).
    virtual bool HttpSend(const std::string&) { return NoNetwork("HttpSend"); }
    virtual bool RequestActor(int32_t, uint32_t) { return NoNetwork("RequestActor"); }
    virtual bool ChangeSelActor(SInstance*) { return NoNetwork("ChangeSelActor"); }
    virtual bool SetSelActorName(const char*) { return NoNetwork("SetSelActorName"); }
    virtual bool EnterMsgToMainSvr(int32_t, int32_t) { return NoNetwork("EnterMsgToMainSvr"); }
    virtual bool NewMsgToActorSvr(const char*) { return NoNetwork("NewMsgToActorSvr"); }
    virtual bool DelActorMsgToActorSvr(const char*) { return NoNetwork("DelActorMsgToActorSvr"); }
    virtual bool SetDummyTime(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, float) {
        return NoNetwork("SetDummyTime");
    }
    virtual bool UpdateLineUserInfo(int32_t) { return NoNetwork("UpdateLineUserInfo"); }
    // False when a jump is already pending.
    virtual bool JumpMsgToGVSvr(SInstance*, int32_t, int32_t, int32_t) { return NoNetwork("JumpMsgToGVSvr"); }
    virtual bool ResetJumpPending() { return NoNetwork("ResetJumpPending"); }
    // The zone link sends what it holds, goes and is made again.
    virtual bool ReconnectZoneLink() { return NoNetwork("ReconnectZoneLink"); }
    virtual bool ClientLogout(int32_t) { return NoNetwork("ClientLogout"); }
    virtual bool ClientSendUnite(SInstance*, const uint8_t*) { return NoNetwork("ClientSendUnite"); }
    // The pipe target (kept when `watch` is null) and, for "IP:port", the
    // pipe link; a text without ":" stops the pipe.
    virtual bool SetPipe(SInstance*, uint32_t, const char*) { return NoNetwork("SetPipe"); }
    virtual bool JoinGroup(int32_t, SInstance*) { return NoNetwork("JoinGroup"); }
    virtual bool QuitGroup(int32_t, SInstance*) { return NoNetwork("QuitGroup"); }
    virtual bool GroupAttribCast(SInstance*, int32_t, const uint8_t*) { return NoNetwork("GroupAttribCast"); }
    virtual bool InstanceAttribSend(SInstance*, SInstance*, const uint8_t*) { return NoNetwork("InstanceAttribSend"); }
    virtual bool SetActorIDAttrID(uint32_t) { return NoNetwork("SetActorIDAttrID"); }
    virtual bool SetChatSubID(uint32_t) { return NoNetwork("SetChatSubID"); }
    virtual bool RequestRoomPlayer(const uint32_t (&)[12]) { return NoNetwork("RequestRoomPlayer"); }
    virtual bool SaveRobotAttr(const uint32_t (&)[4]) { return NoNetwork("SaveRobotAttr"); }
    virtual bool Notify(SInstance*, const uint32_t (&)[4], int32_t, int32_t, int32_t) { return NoNetwork("Notify"); }
    virtual bool SynActIntData(SInstance*, uint32_t, int32_t) { return NoNetwork("SynActIntData"); }
    virtual bool NewRoom(const uint32_t (&)[9], int32_t, int32_t, int32_t, int32_t, int32_t, SInstance*, SInstance*) {
        return NoNetwork("NewRoom");
    }
    virtual bool AddRoom(int32_t, int32_t, int32_t) { return NoNetwork("AddRoom"); }
    virtual bool QuitRoom(int32_t, int32_t, int32_t, int32_t) { return NoNetwork("QuitRoom"); }
    virtual bool OnPrep(uint32_t, uint32_t, int32_t, int32_t, int32_t) { return NoNetwork("OnPrep"); }
    virtual bool OffPrep(int32_t, int32_t, int32_t) { return NoNetwork("OffPrep"); }
    virtual bool ChangeCamp(int32_t) { return NoNetwork("ChangeCamp"); }
    virtual bool ReelectRoomMaster(SInstance*, const uint32_t (&)[4], int32_t) {
        return NoNetwork("ReelectRoomMaster");
    }
    virtual bool UpdateRoom(int32_t, int32_t) { return NoNetwork("UpdateRoom"); }
    virtual bool UpdateActor(uint32_t, int32_t, int32_t, SInstance*) { return NoNetwork("UpdateActor"); }
    virtual bool RequestRoom(SInstance*, uint32_t, uint32_t, int32_t, int32_t) { return NoNetwork("RequestRoom"); }
    virtual bool ReqFightUnitID(int32_t, int32_t, SInstance*) { return NoNetwork("ReqFightUnitID"); }
    virtual bool GetActLineInfo(SInstance*, uint32_t, uint32_t) { return NoNetwork("GetActLineInfo"); }
    virtual bool RequestAllActLineInfo(int32_t, int32_t) { return NoNetwork("RequestAllActLineInfo"); }
    virtual bool CacheActLineInfo(SInstance*, const uint32_t (&)[3], int32_t, const char*) {
        return NoNetwork("CacheActLineInfo");
    }
    // The state word of the selected actor's record.
    virtual int32_t SelActorState() { return NoNetwork("SelActorState"); }
    virtual uint32_t GetActorNetID() { return NoNetwork("GetActorNetID"); }
    virtual bool GetActorAccount(std::string&, const char*) { return NoNetwork("GetActorAccount"); }
    // The gate table (kGateRows x kGateColumns cells): rows in use, the
    // current unit and map, and one cell.
    static constexpr int32_t kGateRows = 16, kGateColumns = 128;
    virtual int32_t GetUnitNum() { return NoNetwork("GetUnitNum"); }
    virtual int32_t GetUnitID() { return NoNetwork("GetUnitID"); }
    virtual int32_t GetMapID() { return NoNetwork("GetMapID"); }
    virtual int32_t LineUserCount(int32_t, int32_t) { return NoNetwork("LineUserCount"); }
    // 3 when a hosting browser handed the login over.
    virtual int32_t LoginKind() { return NoNetwork("LoginKind"); }
    // The stored (or, `typed`, the typed) account and password, each shorter
    // than kAccountBytes.
    static constexpr size_t kAccountBytes = 64;
    virtual bool SetLoginAccount(const char*, const char*, bool) { return NoNetwork("SetLoginAccount"); }
    // What a launcher handed over replaces the gate address (0 none), the
    // login id and the ticket; the login counts as handed over (LoginKind 3)
    // with both of these, and not otherwise. A text too long for its field is refused
    // whole and left empty (false, logged).
    virtual bool SetHandOver(uint32_t, uint32_t, const char*, const char*) { return NoNetwork("SetHandOver"); }
    virtual bool LinkLoginSvr(bool) { return NoNetwork("LinkLoginSvr"); }
    // A host's login answer: the account, password and login text the road
    // uses (each cut to kAccountBytes - 1 bytes; null is empty), the login
    // server's address and the gate's (host order) with the gate's port.
    virtual bool SetLoginBack(const char*, const char*, const char*, uint32_t, uint32_t, uint32_t) {
        return NoNetwork("SetLoginBack");
    }
    // The login text alone (a host's purchase answers), and its reading.
    virtual bool SetLoginText(const char*) { return NoNetwork("SetLoginText"); }
    virtual std::string LoginText() { return {}; }
    // The classes a cache server returns with an actor: up to kCacheClassMax
    // ids and their count; null without a network.
    static constexpr int32_t kCacheClassMax = 500;
    struct SCacheClassList {
        int32_t ids[kCacheClassMax];
        int32_t count = 0;
        SCacheClassList() {
            for (int32_t& id : ids) id = kCacheClassMax;
        }
    };
    virtual SCacheClassList* CacheClasses() {
        NoNetwork("CacheClasses");
        return nullptr;
    }

protected:
    // Logs "no network" the first time; answers false (0).
    bool NoNetwork(const char* operation);

private:
    bool m_bNoNetworkLogged = false;

public:
    // ---- the database layer's requests ----
    // Sends one request to the database server or the cache server; false
    // (nothing sent) when that link is not working. The link addresses a
    // cache message to the player the list's source IP and port name.
    virtual bool SendDBItems(EDBPeer, const CDBItemList&) { return false; }
    // The address of the user whose actor this is (host order); false and
    // both 0 when the instance has no connected user.
    virtual bool LineUserAddress(SInstance*, uint32_t& ip, int32_t& port) {
        ip = 0;
        port = 0;
        return false;
    }

    // ---- web mode: the resource link ----
    // The web state whose download objects the link's answers fill and
    // where their records go; null detaches.
    virtual void AttachWebResources(CWebResources*, IDownloadSink*) {}
    // Starts the resource link (the address query first when the address is
    // not known); true once it is started.
    virtual bool WebConnectResSvr() { return false; }
    // Steps the resource link and handles its messages; false without one.
    virtual bool WebProcResMsg() { return false; }
    // Lets the resource link go (the state becomes 0).
    virtual void WebReleaseResLink() {}
    // The requests: a package's version (148), the update list (151), a
    // download address for download object `index` (-1 the core object)
    // (153). False when not sent.
    virtual bool WebAskPackageVersion(const char*, const char*, const char*, uint32_t, const char*) { return false; }
    virtual bool WebAskUpdateList(const char*, uint32_t, const char*) { return false; }
    virtual bool WebAskResourceUrl(const char*, int32_t, const char*, uint32_t, const char*) { return false; }
    // A version file's version text (`file` under `folder`); false when
    // there is none.
    virtual bool WebGetVersionInfo(std::string&, const char*, const char*) { return false; }
};

// No links: nothing is sent or received, no instance has a network id, and
// game time is the runtime's clock.
class NullNetLink : public IVokNetLink {
public:
    bool InitNetData() override { return true; }
    void ProcessUGDMsg() override {}
    void ActorInstanceSend(SInstance*) override {}
    void ModifyInstanceCast(SInstance*) override {}
    void BackupNetData() override {}
    void Lock() override {}
    void UnLock() override {}
    void CheckHeartBeat() override {}
    void ProcClientMsg() override {}
    SInstance* GetInstanceFromNetID(uint32_t) override { return nullptr; }
    uint32_t GetGlobalTime() override;
    uint32_t GetCrossTime() override;
    void DelGroupAreaList(SInstance*) override {}
    void DelLineUser(SInstance*) override {}
    void ProcessDBMsg() override {}
    void ProcSvrMsg() override {}
    // Without a database there is nothing to wait for.
    int32_t GetDBState() override { return kDBLinkReady; }
    int32_t GetNetState() override { return m_nNetState; }
    void SetNetState(int32_t state) override { m_nNetState = state; }
    int32_t GetJumpState() override { return m_nJumpState; }
    void SetJumpState(int32_t state) override { m_nJumpState = state; }
    bool OpenZoneLink() override { return false; }
    void ReleaseZoneLink() override {}
    void NetRelease() override {}

private:
    int32_t m_nNetState = 0;
    int32_t m_nJumpState = 0;
};

}  // namespace VokD3D
