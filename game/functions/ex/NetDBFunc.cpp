// Library numbers 50-96: the chat client, the network data object's rooms,
// actors, gate table and login, through the runtime's network seam. Most
// check the run mode and hand the call block's arguments on; every index a
// script chooses is checked here before it reaches an array.
#include <cstring>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The net state's "unknown error", answered on servers.
constexpr int32_t kNetStateUnknown = 49;
constexpr int32_t kNetStateDeleted = 35;
constexpr int32_t kNetStateActorsKnown = 33;
// Answered by function 79 in place of the actor state while the mute countdown runs.
constexpr int32_t kMuted = -3;

void SetBool(UVokData& r, bool v) {
    r.raw = 0;
    r.nData = v ? 1 : 0;
}

void SetInt(UVokData& r, int32_t v) {
    r.raw = 0;
    r.nData = v;
}

struct SNetText {
    int32_t state;
    const char* text;
};

// States missing here, 24 or 37 for example, get the unknown-error text in FillNetString.
const SNetText kNetTexts[] = {
    {6, "准备网络连接"},       {8, "成功进入游戏世界"},   {9, "新建角色成功"},       {10, "帐户认证信息不对"},
    {23, "连接角色服务器失败"}, {25, "连接游戏服务器失败"}, {26, "游戏服务器繁忙"},     {27, "与服务器断开连接"},
    {28, "连接意外中断"},       {29, "连接不上Web服务器"},  {30, "游戏数据版本错误"},   {31, "程序版本错误"},
    {32, "请求角色信息"},       {33, "成功得到角色信息"},   {34, "请求角色信息失败"},   {35, "成功删除角色"},
    {36, "请求进入游戏世界"},   {38, "请求新建角色"},       {39, "请求删除角色"},       {40, "您的账号已经登录"},
    {41, "网管踢出用户"},       {42, "系统踢出用户"},       {43, "账号或密码错误"},     {44, "角色名不合法"},
    {45, "角色名已被使用"},     {46, "同一账号过多角色"},   {47, "账号没有角色"},
};

}  // namespace

// Null both without a runtime and when the runtime is not a CVokEvent, so callers test the result
// before they use it.
CVokEvent* CVokExFunc::Events() const { return dynamic_cast<CVokEvent*>(m_runtime); }

// A caller stops when this returns true, as the false result is already written. The message names
// the side that was refused: the client when the zone server is required, otherwise the server.
bool CVokExFunc::RefuseOutside(int32_t mode, const char* name) {
    if (m_runtime && m_runtime->NetType() == mode) return false;
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() %s无权限调用该函数！", name,
                    mode == NET_ZONE_SERVER ? "客户端" : "服务端");
    SetBool(m_block->result, false);
    return true;
}

// The index i is not checked, so it must lie within the block's reference arrays. The slot is
// unsigned, so one comparison bounds it before pndType is read.
bool CVokExFunc::RefSlotValid(int i) const {
    const SInstance* instance = m_block->refInstances[i];
    const uint32_t slot = m_block->refAttribs[i];
    return instance && instance->pndType && slot < instance->nwSlotCount && instance->pndType[slot] != EDT_ABSENT;
}

// Both kinds of server answer with the word for server and leave the link alone. Otherwise the
// text starts as the unknown error and a matching table row replaces it; the state is changed only
// after its text is chosen, so the first reading after a deletion still reports the deletion.
void CVokExFunc::FillNetString(std::string& out) {
    CVokEvent* rt = Events();
    const int32_t mode = m_runtime ? int32_t(m_runtime->NetType()) : 0;
    if (mode == NET_ZONE_SERVER || mode == NET_ENTRY_SERVER) {
        out = "服务器";
        return;
    }
    const int32_t state = rt ? rt->NetLink().GetNetState() : 0;
    out = "未知错误";
    for (const SNetText& t : kNetTexts)
        if (t.state == state) out = t.text;
    // Read once, a deletion's news gives way to the actor list.
    if (state == kNetStateDeleted && rt) rt->NetLink().SetNetState(kNetStateActorsKnown);
}

bool CVokExFunc::AccountFits(const char* account, const char* password, const char* name) {
    if (account && password && strlen(account) < IVokNetLink::kAccountBytes &&
        strlen(password) < IVokNetLink::kAccountBytes)
        return true;
    // Neither text reaches the log: a cut password would be another one.
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s(): the account or password is missing or longer than %u bytes", name,
                    unsigned(IVokNetLink::kAccountBytes - 1));
    return false;
}

bool CVokExFunc::HttpCheckAccount() {
    CVokEvent* rt = Events();
    const char* account = TextArg(0);
    const char* password = TextArg(1);
    // The result is true on every path, also when AccountFits refuses, so it says nothing about
    // whether the login succeeds.
    SetBool(m_block->result, true);
    if (!rt || !AccountFits(account, password, "CheckAccount")) return true;
    IVokNetLink& link = rt->NetLink();
    // For this kind the account is only stored, with the flag false; other kinds store it with
    // true and then call LinkLoginSvr.
    if (link.LoginKind() == 3) {
        link.SetLoginAccount(account, password, false);
        return true;
    }
    link.SetLoginAccount(account, password, true);
    link.LinkLoginSvr(true);
    return true;
}

bool CVokExFunc::RegisterAccount() {
    CVokEvent* rt = Events();
    const char* account = TextArg(0);
    const char* password = TextArg(1);
    SetBool(m_block->result, true);
    if (!rt || !AccountFits(account, password, "RegisterAccount")) return true;
    // The same pair of calls as in HttpCheckAccount, but with false for both flags and without
    // asking for the login kind.
    rt->NetLink().SetLoginAccount(account, password, false);
    rt->NetLink().LinkLoginSvr(false);
    return true;
}

bool CVokExFunc::CacheRequareList() {
    UVokData& r = m_block->result;
    // Starts as false so that each early return is a refusal; only the last step sets true. The
    // method itself returns true either way, since the call was handled.
    SetBool(r, false);
    CVokEvent* rt = Events();
    if (!rt || rt->NetType() != NET_ZONE_SERVER) return true;
    IVokNetLink::SCacheClassList* list = rt->NetLink().CacheClasses();
    if (!list) return true;
    const int32_t id = m_block->values[0].nData;
    const int32_t count = list->count;
    // A full list is refused here too, which keeps the index in ids[count] below kCacheClassMax.
    if (count < 0 || count >= IVokNetLink::kCacheClassMax) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[CacheRequareList]：存储类别超过最大值 [ 已有类别ID个数=%d ]", count);
        return true;
    }
    // A last stored ID equal to kCacheClassMax is taken as a sign that the count and the entries
    // disagree. Testing count > 0 first keeps the index from being -1.
    if (count > 0 && list->ids[count - 1] == IVokNetLink::kCacheClassMax) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[CacheRequareList]：已存储的类别和类别个数不符 [ 已有类别ID个数=%d ]",
                        count);
        return true;
    }
    // Only a class of the game: any other number would name nothing.
    if (id < 0 || size_t(id) >= rt->Substances().size()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[CacheRequareList]：类别ID无效 [ 类别ID=%d ]", id);
        return true;
    }
    // An ID already in the list is refused with a warning and a false result, so this method adds
    // no duplicates.
    for (int32_t k = 0; k < count; ++k)
        if (list->ids[k] == id) {
            PLog(0)->Output(kSinks, LOG_WARNING, "[CacheRequareList]：传入类别ID已经存在 [ 类别ID=%d ]", id);
            return true;
        }
    list->ids[count] = id;
    list->count = count + 1;
    PLog(0)->Output(LOGSINK_DEBUGGER, LOG_DEBUG,
                    "[CacheRequareList]：指定角色请求CacheSvr时需要返回的相关实例类别：[ 类别ID=%d ]", id);
    SetBool(r, true);
    return true;
}

// Sends the library number in m_block to the network link, the runtime or a helper method. Without
// a runtime it returns true and leaves the result untouched. Calls bound to one side start with
// RefuseOutside and go on only if it returns false; the chat calls 50-57 check for a client
// without logging.
bool CVokExFunc::NetDBFunc() {
    SFuncCallParam& b = *m_block;
    UVokData& r = b.result;
    CVokEvent* rt = Events();
    // Outside a runtime there is nothing to reach.
    if (!rt) return true;
    IVokNetLink& link = rt->NetLink();
    const ENetType mode = rt->NetType();
    const bool client = mode == NET_CLIENT;
    auto a = [&](int i) { return b.values[i].nData; };
    auto ai = [&](int i) { return b.values[i].psData; };
    // The size of the array decides how many reference slots are copied, so each case states its
    // count by its declaration: s[12] takes refAttribs 0 to 11.
    auto slots = [&](auto& out) {
        for (size_t i = 0; i < std::size(out); ++i) out[i] = b.refAttribs[i];
    };
    std::string text;
    switch (b.funcId) {
    // ---- the chat client: clients only, silently ----
    case 50:
        // Off a client the text stays empty and is still written, so the caller's buffer does not
        // keep an old text.
        if (client) link.GetChatStr(text, b.values[0].bData, a(1));
        PutText(text.c_str(), text.size());
        break;
    case 51:
        if (client) link.GetChatPage(text, a(0));
        PutText(text.c_str(), text.size());
        break;
    case 52:
        if (client) link.GetChatUser(text, a(0), 0);
        PutText(text.c_str(), text.size());
        break;
    case 53:
        // Unlike the chat texts, the chat numbers leave the result as it was when this is not a
        // client.
        if (client) SetInt(r, link.GetNowPage(0));
        break;
    case 54:
        if (client) SetInt(r, link.ChatToEnd(0));
        break;
    case 55:
        if (client) SetInt(r, link.GetChatCount(0));
        break;
    case 56:
        if (client) link.GetChatMsg(text, a(0), 0);
        PutText(text.c_str(), text.size());
        break;
    case 57:
        if (client) link.Char(text, a(0));
        PutText(text.c_str(), text.size());
        break;
    case 58:  // ChatIndex
        if (RefSlotValid(0)) link.SetActorIDAttrID(b.refAttribs[0]);
        break;
    case 59: {
        if (RefuseOutside(NET_CLIENT, "RequestRoomPlayer")) break;
        uint32_t s[12];
        slots(s);
        SetBool(r, link.RequestRoomPlayer(s));
        break;
    }
    case 60: {
        if (RefuseOutside(NET_CLIENT, "SaveRobotAttr")) break;
        uint32_t s[4];
        slots(s);
        SetBool(r, link.SaveRobotAttr(s));
        break;
    }
    case 61:  // ChatSubID: a class of the game
        if (a(0) >= 0 && size_t(a(0)) < rt->Substances().size()) link.SetChatSubID(uint32_t(a(0)));
        break;
    case 62: {
        uint32_t s[4];
        slots(s);
        SetBool(r, link.Notify(b.refInstances[0], s, a(0), a(1), a(2)));
        break;
    }
    case 63:
        if (RefuseOutside(NET_ZONE_SERVER, "SynActIntData")) break;
        SetBool(r, link.SynActIntData(b.refInstances[0], b.refAttribs[0], 0));
        break;
    case 64: {
        if (RefuseOutside(NET_ZONE_SERVER, "NewRoom")) break;
        uint32_t s[9];
        slots(s);
        SetBool(r, link.NewRoom(s, a(0), a(1), a(2), a(3), a(4), ai(5), ai(6)));
        break;
    }
    case 65:
        if (RefuseOutside(NET_CLIENT, "AddRoom")) break;
        SetBool(r, link.AddRoom(a(0), a(1), a(2)));
        break;
    case 66:
        if (RefuseOutside(NET_CLIENT, "QuitRoom")) break;
        SetBool(r, link.QuitRoom(a(0), a(1), a(2), a(3)));
        break;
    case 67:
        if (RefuseOutside(NET_CLIENT, "OnPrep")) break;
        SetBool(r, link.OnPrep(b.refAttribs[0], b.refAttribs[1], a(0), a(1), a(2)));
        break;
    case 68:
        if (RefuseOutside(NET_CLIENT, "OffPrep")) break;
        SetBool(r, link.OffPrep(a(0), a(1), a(2)));
        break;
    case 69:
        if (RefuseOutside(NET_CLIENT, "ChangeCamp")) break;
        SetBool(r, link.ChangeCamp(a(0)));
        break;
    case 70: {
        if (RefuseOutside(NET_ZONE_SERVER, "ReelectRoomMaster")) break;
        uint32_t s[4];
        slots(s);
        SetBool(r, link.ReelectRoomMaster(b.refInstances[0], s, a(0)));
        break;
    }
    case 71:
        if (RefuseOutside(NET_ZONE_SERVER, "UpdateRoom")) break;
        SetBool(r, link.UpdateRoom(a(0), a(1)));
        break;
    case 72:
        if (RefuseOutside(NET_ZONE_SERVER, "UpdateActor")) break;
        SetBool(r, link.UpdateActor(b.refAttribs[0], a(0), a(1), ai(2)));
        break;
    case 73:
        if (RefuseOutside(NET_CLIENT, "RequestRoom")) break;
        SetBool(r, link.RequestRoom(b.refInstances[0], b.refAttribs[0], uint32_t(a(0)), a(1), a(2)));
        break;
    case 74:
        if (RefuseOutside(NET_CLIENT, "ReqFightUnitID")) break;
        SetBool(r, link.ReqFightUnitID(a(0), a(1), ai(2)));
        break;
    case 75:
        if (RefuseOutside(NET_CLIENT, "GetActLineInfo")) break;
        SetBool(r, link.GetActLineInfo(b.refInstances[0], b.refAttribs[0], b.refAttribs[1]));
        break;
    case 76:
        if (RefuseOutside(NET_CLIENT, "RequestAllActLineInfo")) break;
        SetBool(r, link.RequestAllActLineInfo(a(0), a(1)));
        break;
    case 77: {
        if (RefuseOutside(NET_ZONE_SERVER, "CacheActLineInfo")) break;
        uint32_t s[3];
        slots(s);
        SetBool(r, link.CacheActLineInfo(b.refInstances[0], s, a(0), TextArg(1)));
        break;
    }
    case 78:  // GetNetInfo
    case 94:  // WebShown
        break;
    case 79:
        // The mute comes first: while its countdown is above 0 the link is not asked.
        SetInt(r, rt->ChatMuteCountdown() > 0 ? kMuted : link.SelActorState());
        break;
    case 80: {  // GetNetID: slot 0 of a live instance
        SInstance* instance = ai(0);
        // The instance is checked against the runtime before Slot reads it, because a script may
        // still hold one that has been deleted. An instance that fails, or has no slot 0, gives 0.
        const UVokData* id = instance && rt->InstanceValid(instance) ? instance->Slot(0) : nullptr;
        SetInt(r, id ? id->nData : 0);
        break;
    }
    case 81:
        // A server gets 49 without the link being asked; function 82 does the same for the web
        // state, which comes from the runtime.
        SetInt(r, mode == NET_ZONE_SERVER || mode == NET_ENTRY_SERVER ? kNetStateUnknown : link.GetNetState());
        break;
    case 82:
        SetInt(r, mode == NET_ZONE_SERVER || mode == NET_ENTRY_SERVER ? kNetStateUnknown : rt->WebState());
        break;
    case 83:
        SetInt(r, int32_t(link.GetActorNetID()));
        break;
    case 84:
        FillNetString(text);
        PutText(text.c_str(), text.size());
        break;
    case 85:
        if (mode == NET_ZONE_SERVER) link.GetActorAccount(text, TextArg(0));
        PutText(text.c_str(), text.size());
        break;
    case 86: {
        // Read before it is overwritten, so the script gets the state it replaced.
        const int32_t previous = link.GetNetState();
        link.SetNetState(a(0));
        SetInt(r, previous);
        break;
    }
    case 87:
        return CacheRequareList();
    case 88:
        SetInt(r, link.GetUnitNum());
        break;
    case 89:
        SetInt(r, link.GetUnitID());
        break;
    case 90:
        SetInt(r, link.GetMapID());
        break;
    case 91: {  // LineUserCount: a cell inside the gate table
        // Row and column come from the script and index a table, so both are bounded on both
        // sides; a cell outside counts 0 users.
        const int32_t row = a(0), column = a(1);
        const bool inside =
            row >= 0 && row < IVokNetLink::kGateRows && column >= 0 && column < IVokNetLink::kGateColumns;
        SetInt(r, inside ? link.LineUserCount(row, column) : 0);
        break;
    }
    case 92:
        SetInt(r, link.GetJumpState());
        break;
    case 93: {  // AttribNetFresh
        SInstance* instance = b.refInstances[0];
        if (!instance) break;
        const uint32_t slot = b.refAttribs[0];
        // RefSlotValid comes first so that Get is reached only with a slot the instance has and a
        // flag table that is present; otherwise the result is false.
        SetBool(r, RefSlotValid(0) && instance->pcNetFlag && instance->pcNetFlag.Get(slot) != 0);
        break;
    }
    case 95:
        return HttpCheckAccount();
    case 96:
        return RegisterAccount();
    default:
        break;
    }
    return true;
}

}  // namespace VokD3D
