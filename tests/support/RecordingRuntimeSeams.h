// Recording doubles of the runtime's network and UI seams. Every call (and
// the double's own destruction) is appended to a journal the test owns, so a
// test reads the order in which the runtime used its seams, across seams,
// even after the runtime and its doubles are gone.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/netlink/VokNetLink.h"
#include "game/runtime/sensing/VokUISeam.h"

namespace voktest {

using Journal = std::shared_ptr<std::vector<std::string>>;

// Both helpers at the end of the class prefix an entry with "net.", which keeps it apart from the
// "ui." entries of RecordingUI when the two doubles share a journal. The public fields are plain
// data, so a test can change an answer between two calls.
class RecordingNetLink : public VokD3D::IVokNetLink {
public:
    // The journal must not be null, because Call and Note dereference it unchecked. Give the same
    // Journal to both doubles to get one sequence across seams; with separate journals the order
    // between them is lost.
    explicit RecordingNetLink(Journal journal) : m_journal(std::move(journal)) {}
    // Members are destroyed after the destructor's body has run, so m_journal can still take a
    // last entry there. The test's own copy of the pointer then keeps the entries alive.
    ~RecordingNetLink() override;

    // What the time queries answer.
    uint32_t globalTime = 0;
    uint32_t crossTime = 0;
    // What the database state query answers.
    int32_t dbState = VokD3D::kDBLinkReady;

    // Each method from here on is marked override, so a signature that drifts from IVokNetLink
    // breaks the build instead of leaving a method that the runtime would not reach through the
    // interface.
    bool InitNetData() override;
    void ProcessUGDMsg() override;
    void ActorInstanceSend(VokD3D::SInstance* instance) override;
    void ModifyInstanceCast(VokD3D::SInstance* instance) override;
    void BackupNetData() override;
    // This class has no mutex member of its own. What a test gets from Lock and UnLock is their
    // place in the journal: whether they pair up and which calls fell between them.
    void Lock() override;
    void UnLock() override;
    void CheckHeartBeat() override;
    void ProcClientMsg() override;
    VokD3D::SInstance* GetInstanceFromNetID(uint32_t netId) override;
    uint32_t GetGlobalTime() override;
    uint32_t GetCrossTime() override;
    void DelGroupAreaList(VokD3D::SInstance* instance) override;
    void DelLineUser(VokD3D::SInstance* instance) override;
    void ProcessDBMsg() override;
    void ProcSvrMsg() override;
    int32_t GetDBState() override;
    int32_t GetNetState() override;
    void SetNetState(int32_t state) override;
    int32_t GetJumpState() override;
    void SetJumpState(int32_t state) override;
    bool OpenZoneLink() override;
    void ReleaseZoneLink() override;
    void NetRelease() override;

    // ---- the calls of event commands and script functions: each journals
    // "net.Name(arguments)", an instance as "@" and its slot 0 (or "null"),
    // an attribute set as the list of its flagged slots (RecordingNetCalls.cpp) ----
    // What the text and number queries answer.
    std::string chatText = "chat-text";
    int32_t chatNumber = 7;
    // The billing client's item list.
    std::vector<std::string> billingItems = {"sword", "\xb1\xa6\xca\xaf"};
    bool jumpPending = false;
    int32_t loginKind = 0;
    std::string storedAccount, storedPassword, typedAccount, typedPassword;
    bool withCacheClasses = true;
    VokD3D::IVokNetLink::SCacheClassList cacheClasses;
    // These defaults differ from each other and from zero, so an answer taken from the wrong field
    // shows up in a comparison, such as 11 where 12 was expected.
    int32_t unitNum = 3, unitId = 11, mapId = 12, selActorState = 5;
    uint32_t actorNetId = 77;
    // What the room, group and login operations answer.
    bool answer = true;

    bool Chat(const char* text, int32_t kind, int32_t channel) override;
    bool ChatSwitch(int32_t channel, bool on) override;
    bool ChatDoPage(bool down, int32_t unused) override;
    bool ChatSetPage(int32_t a, int32_t b, int32_t c, int32_t unused) override;
    bool SetChatStyle(int32_t style, const char* text) override;
    bool AddChatFilter(int32_t kind, const char* text) override;
    bool ClearChatFilter(int32_t kind, int32_t all) override;
    // The text comes back through out and the bool is a separate result, so a test of a caller
    // should look at both. The other queries with an out string have the same shape.
    bool GetChatStr(std::string& out, bool a0, int32_t a1) override;
    bool GetChatPage(std::string& out, int32_t a0) override;
    bool GetChatUser(std::string& out, int32_t a0, int32_t a1) override;
    int32_t GetNowPage(int32_t a0) override;
    int32_t ChatToEnd(int32_t a0) override;
    int32_t GetChatCount(int32_t a0) override;
    bool GetChatMsg(std::string& out, int32_t a0, int32_t a1) override;
    bool Char(std::string& out, int32_t a0) override;
    bool sendBuyItem(const char* item, int32_t count, int32_t value) override;
    bool HttpSend(const std::string& url) override;
    bool RequestActor(int32_t reenter, uint32_t cls) override;
    bool ChangeSelActor(VokD3D::SInstance* actor) override;
    bool SetSelActorName(const char* name) override;
    bool EnterMsgToMainSvr(int32_t unit, int32_t map) override;
    bool NewMsgToActorSvr(const char* name) override;
    bool DelActorMsgToActorSvr(const char* name) override;
    bool SetDummyTime(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, float speed) override;
    bool UpdateLineUserInfo(int32_t column) override;
    bool JumpMsgToGVSvr(VokD3D::SInstance* actor, int32_t unit, int32_t map, int32_t id) override;
    bool ResetJumpPending() override;
    bool ReconnectZoneLink() override;
    bool ClientLogout(int32_t argument) override;
    // The set pointer carries no length, so caller and callee must agree on the size of the array.
    // The same holds for GroupAttribCast and InstanceAttribSend.
    bool ClientSendUnite(VokD3D::SInstance* instance, const uint8_t* set) override;
    bool SetPipe(VokD3D::SInstance* watch, uint32_t attr, const char* address) override;
    bool JoinGroup(int32_t group, VokD3D::SInstance* instance) override;
    bool QuitGroup(int32_t group, VokD3D::SInstance* instance) override;
    bool GroupAttribCast(VokD3D::SInstance* instance, int32_t group, const uint8_t* set) override;
    bool InstanceAttribSend(VokD3D::SInstance* receiver, VokD3D::SInstance* instance, const uint8_t* set) override;
    bool SetActorIDAttrID(uint32_t slot) override;
    bool SetChatSubID(uint32_t cls) override;
    // A reference to an array keeps the length in the type: passing 11 slots here does not
    // compile, while a plain pointer would accept them. The other slots parameters work the same
    // way with their own lengths.
    bool RequestRoomPlayer(const uint32_t (&slots)[12]) override;
    bool SaveRobotAttr(const uint32_t (&slots)[4]) override;
    bool Notify(VokD3D::SInstance* i, const uint32_t (&slots)[4], int32_t a0, int32_t a1, int32_t a2) override;
    bool SynActIntData(VokD3D::SInstance* i, uint32_t slot, int32_t a) override;
    // The five int32_t arguments in a row can be swapped without a compile error, so a test should
    // compare them in order. The numbering runs on into the two instances, a5 and a6.
    bool NewRoom(const uint32_t (&slots)[9], int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                 VokD3D::SInstance* a5, VokD3D::SInstance* a6) override;
    bool AddRoom(int32_t a0, int32_t a1, int32_t a2) override;
    bool QuitRoom(int32_t a0, int32_t a1, int32_t a2, int32_t a3) override;
    bool OnPrep(uint32_t s0, uint32_t s1, int32_t a0, int32_t a1, int32_t a2) override;
    bool OffPrep(int32_t a0, int32_t a1, int32_t a2) override;
    bool ChangeCamp(int32_t a0) override;
    bool ReelectRoomMaster(VokD3D::SInstance* i, const uint32_t (&slots)[4], int32_t a0) override;
    bool UpdateRoom(int32_t a0, int32_t a1) override;
    bool UpdateActor(uint32_t slot, int32_t a0, int32_t a1, VokD3D::SInstance* a2) override;
    bool RequestRoom(VokD3D::SInstance* i, uint32_t slot, uint32_t cls, int32_t a1, int32_t a2) override;
    bool ReqFightUnitID(int32_t a0, int32_t a1, VokD3D::SInstance* a2) override;
    bool GetActLineInfo(VokD3D::SInstance* i, uint32_t s0, uint32_t s1) override;
    bool RequestAllActLineInfo(int32_t a0, int32_t a1) override;
    bool CacheActLineInfo(VokD3D::SInstance* i, const uint32_t (&slots)[3], int32_t a0, const char* a1) override;
    int32_t SelActorState() override;
    uint32_t GetActorNetID() override;
    bool GetActorAccount(std::string& out, const char* a0) override;
    int32_t GetUnitNum() override;
    int32_t GetUnitID() override;
    int32_t GetMapID() override;
    int32_t LineUserCount(int32_t row, int32_t column) override;
    int32_t LoginKind() override;
    bool SetLoginAccount(const char* account, const char* password, bool typed) override;
    bool LinkLoginSvr(bool check) override;
    SCacheClassList* CacheClasses() override;

private:
    // Takes an entry whose arguments are already formatted: "SetChatSubID(4)" is stored as
    // "net.SetChatSubID(4)". The append takes no lock, so doubles that share a journal must be
    // called from one thread at a time.
    void Call(const std::string& call) { m_journal->push_back("net." + call); }
    // For a bare name: "Lock" becomes "net.Lock". The prefix is made a std::string first because
    // two character pointers cannot be added. The name must not be null.
    void Note(const char* op) { m_journal->push_back(std::string("net.") + op); }
    Journal m_journal;
    // Both start at 0 and are private, so a test cannot preset them directly as it can the public
    // answers.
    int32_t m_netState = 0, m_jumpState = 0;
};

// Deriving from NullVokUI means that an operation not overridden here falls to that class and does
// not pass through Note. To see a further UI call in the journal, override it here as well.
class RecordingUI : public VokD3D::NullVokUI {
public:
    explicit RecordingUI(Journal journal) : m_journal(std::move(journal)) {}
    // Runs before the destructor of NullVokUI, while m_journal is still valid.
    ~RecordingUI() override;

    void CreateUI(const VokD3D::SUISetup& setup) override;
    void DeleteAllObj() override;
    bool RenderUI() override;
    int ProcInputMessage(VokD3D::HWND window, unsigned msg, unsigned wParam, long lParam) override;
    int GetNoneImmKL() override;

private:
    // The "ui." prefix is what tests match on, so changing it breaks their expected sequences:
    // "RenderUI" is stored as "ui.RenderUI".
    void Note(const char* op) { m_journal->push_back(std::string("ui.") + op); }
    Journal m_journal;
};

}  // namespace voktest
