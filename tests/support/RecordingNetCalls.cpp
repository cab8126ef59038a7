// The recording network double's calls of event commands and script
// functions: each journals its arguments in order.
#include <string>

#include "game/data/Instance.h"
#include "tests/support/RecordingRuntimeSeams.h"

namespace voktest {

namespace {

using VokD3D::SInstance;

// These overloads turn one argument into journal text, and the static type picks the format. The
// bool overload keeps a flag from being promoted to int and printed as 1 or 0.
std::string Arg(int32_t v) { return std::to_string(v); }
std::string Arg(uint32_t v) { return std::to_string(v); }
std::string Arg(bool v) { return v ? "true" : "false"; }
std::string Arg(float v) {
    std::string s = std::to_string(v);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    // A whole number has lost all its decimals by now, so 2 stands as "2." and the point must go
    // too.
    if (s.back() == '.') s.pop_back();
    return s;
}
// Quotes tell a null pointer (null) from an empty text ("") and from the word "null". Without this
// overload a char pointer would convert to bool and print as true. Quotes inside the text are not
// escaped.
std::string Arg(const char* v) { return v ? std::string("\"") + v + "\"" : "null"; }
// Goes through c_str, so a string holding a zero character is journalled only up to it.
std::string Arg(const std::string& v) { return Arg(v.c_str()); }
// An instance is named by the number in its slot 0, never by its address, so expected lines stay
// the same from run to run: a value of 7 gives "@7". Without a slot 0 it gives "@-1", which a
// stored -1 would give as well.
std::string Arg(SInstance* v) {
    if (!v) return "null";
    return "@" + std::to_string(v->Slot(0) ? v->Slot(0)->nData : -1);
}
// Taking the array by reference keeps its length, so every element is printed. Elements are parted
// by spaces because commas part the arguments: {3, 0, 5} reads "[3 0 5]" and still counts as one
// argument.
template <size_t N>
std::string Arg(const uint32_t (&v)[N]) {
    std::string s = "[";
    for (size_t k = 0; k < N; ++k) s += (k ? " " : "") + std::to_string(v[k]);
    return s + "]";
}
// Lists the indices whose byte is non-zero, so a set with bytes 2 and 5 filled reads "{2 5}". A
// null set gives "{}", the same as an empty one. A non-null pointer must reach kAttribSetSize
// bytes, as all of them are read.
std::string Set(const uint8_t* set) {
    std::string s = "{";
    bool first = true;
    for (uint32_t k = 0; set && k < VokD3D::IVokNetLink::kAttribSetSize; ++k)
        if (set[k]) {
            s += (first ? "" : " ") + std::to_string(k);
            first = false;
        }
    return s + "}";
}

// Builds "Name(a,b,c)". The fold over the comma operator runs left to right, so the text keeps
// argument order and only the first argument goes without a comma. An Arg overload for a built-in
// type must be declared above this template; a later one is not found, and the argument may
// silently convert to another overload.
template <typename... A>
std::string Line(const char* name, const A&... args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    ((s += (first ? "" : ",") + Arg(args), first = false), ...);
    return s + ")";
}

}  // namespace

// Chat("hi", 1, 2) is journalled as Chat("hi",1,2). The answer is fixed at true, so a test cannot
// make this call fail.
bool RecordingNetLink::Chat(const char* text, int32_t kind, int32_t channel) {
    Call(Line("Chat", text, kind, channel));
    return true;
}
bool RecordingNetLink::ChatSwitch(int32_t channel, bool on) {
    Call(Line("ChatSwitch", channel, on));
    return true;
}
// The argument named unused is journalled too, so a change in what callers pass for it shows up in
// the expected line.
bool RecordingNetLink::ChatDoPage(bool down, int32_t unused) {
    Call(Line("ChatDoPage", down, unused));
    return true;
}
bool RecordingNetLink::ChatSetPage(int32_t a, int32_t b, int32_t c, int32_t unused) {
    Call(Line("ChatSetPage", a, b, c, unused));
    return true;
}
bool RecordingNetLink::SetChatStyle(int32_t style, const char* text) {
    Call(Line("SetChatStyle", style, text));
    return true;
}
bool RecordingNetLink::AddChatFilter(int32_t kind, const char* text) {
    Call(Line("AddChatFilter", kind, text));
    return true;
}
bool RecordingNetLink::ClearChatFilter(int32_t kind, int32_t all) {
    Call(Line("ClearChatFilter", kind, all));
    return true;
}
// The text answers of the chat queries all come from chatText, whatever page, user or message is
// asked for. The output parameter is overwritten and left out of the journal line.
bool RecordingNetLink::GetChatStr(std::string& out, bool a0, int32_t a1) {
    Call(Line("GetChatStr", a0, a1));
    out = chatText;
    return true;
}
bool RecordingNetLink::GetChatPage(std::string& out, int32_t a0) {
    Call(Line("GetChatPage", a0));
    out = chatText;
    return true;
}
bool RecordingNetLink::GetChatUser(std::string& out, int32_t a0, int32_t a1) {
    Call(Line("GetChatUser", a0, a1));
    out = chatText;
    return true;
}
// GetNowPage, ChatToEnd and GetChatCount share chatNumber, so a test needing different answers
// must change it between the calls.
int32_t RecordingNetLink::GetNowPage(int32_t a0) {
    Call(Line("GetNowPage", a0));
    return chatNumber;
}
int32_t RecordingNetLink::ChatToEnd(int32_t a0) {
    Call(Line("ChatToEnd", a0));
    return chatNumber;
}
int32_t RecordingNetLink::GetChatCount(int32_t a0) {
    Call(Line("GetChatCount", a0));
    return chatNumber;
}
bool RecordingNetLink::GetChatMsg(std::string& out, int32_t a0, int32_t a1) {
    Call(Line("GetChatMsg", a0, a1));
    out = chatText;
    return true;
}
bool RecordingNetLink::Char(std::string& out, int32_t a0) {
    Call(Line("Char", a0));
    out = chatText;
    return true;
}
// Unlike its neighbours, this journals only a purchase that is accepted. An item absent from
// billingItems, or a null one, returns false and leaves no line.
bool RecordingNetLink::sendBuyItem(const char* item, int32_t count, int32_t value) {
    // The null test comes before the comparison because comparing a std::string with a null
    // pointer is undefined. Returning at the first match keeps a duplicate entry from journalling
    // the purchase twice.
    for (const std::string& entry : billingItems)
        if (item && entry == item) {
            Call(Line("sendBuyItem", item, count, value));
            return true;
        }
    return false;
}
bool RecordingNetLink::HttpSend(const std::string& url) {
    Call(Line("HttpSend", url));
    return true;
}
bool RecordingNetLink::RequestActor(int32_t reenter, uint32_t cls) {
    Call(Line("RequestActor", reenter, cls));
    return true;
}
bool RecordingNetLink::ChangeSelActor(SInstance* actor) {
    Call(Line("ChangeSelActor", actor));
    return true;
}
bool RecordingNetLink::SetSelActorName(const char* name) {
    Call(Line("SetSelActorName", name));
    return true;
}
bool RecordingNetLink::EnterMsgToMainSvr(int32_t unit, int32_t map) {
    Call(Line("EnterMsgToMainSvr", unit, map));
    return true;
}
bool RecordingNetLink::NewMsgToActorSvr(const char* name) {
    Call(Line("NewMsgToActorSvr", name));
    return true;
}
bool RecordingNetLink::DelActorMsgToActorSvr(const char* name) {
    Call(Line("DelActorMsgToActorSvr", name));
    return true;
}
bool RecordingNetLink::SetDummyTime(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, float speed) {
    Call(Line("SetDummyTime", y, mo, d, h, mi, s, speed));
    return true;
}
bool RecordingNetLink::UpdateLineUserInfo(int32_t column) {
    Call(Line("UpdateLineUserInfo", column));
    return true;
}
// The line is journalled before the pending check, so a refused jump is visible as well. The first
// call returns true and sets jumpPending; a second returns false until the flag is cleared, as
// ResetJumpPending does.
bool RecordingNetLink::JumpMsgToGVSvr(SInstance* actor, int32_t unit, int32_t map, int32_t id) {
    Call(Line("JumpMsgToGVSvr", actor, unit, map, id));
    if (jumpPending) return false;
    jumpPending = true;
    return true;
}
bool RecordingNetLink::ResetJumpPending() {
    Call("ResetJumpPending()");
    jumpPending = false;
    return true;
}
bool RecordingNetLink::ReconnectZoneLink() {
    Call("ReconnectZoneLink()");
    return true;
}
bool RecordingNetLink::ClientLogout(int32_t argument) {
    Call(Line("ClientLogout", argument));
    return true;
}
// The set is appended after the closing parenthesis, because Line has no format for a byte pointer
// and would print it as a bool. An instance with 7 in slot 0 and bytes 2 and 5 set gives
// "ClientSendUnite(@7){2 5}".
bool RecordingNetLink::ClientSendUnite(SInstance* instance, const uint8_t* set) {
    Call(Line("ClientSendUnite", instance) + Set(set));
    return true;
}
// Success depends on the address alone: null is journalled as null and returns false, while an
// empty text still counts as an address.
bool RecordingNetLink::SetPipe(SInstance* watch, uint32_t attr, const char* address) {
    Call(Line("SetPipe", watch, attr, address));
    return address != nullptr;
}
// Returns the shared answer flag, as do the other group and room requests below. The call is
// journalled whatever the flag says, so a test can check the request and the caller's handling of
// a refusal together.
bool RecordingNetLink::JoinGroup(int32_t group, SInstance* instance) {
    Call(Line("JoinGroup", group, instance));
    return answer;
}
bool RecordingNetLink::QuitGroup(int32_t group, SInstance* instance) {
    Call(Line("QuitGroup", group, instance));
    return answer;
}
bool RecordingNetLink::GroupAttribCast(SInstance* instance, int32_t group, const uint8_t* set) {
    Call(Line("GroupAttribCast", instance, group) + Set(set));
    return answer;
}
// The receiver comes first and the instance whose attributes are sent second. Both print as "@n",
// so only their position tells them apart.
bool RecordingNetLink::InstanceAttribSend(SInstance* receiver, SInstance* instance, const uint8_t* set) {
    Call(Line("InstanceAttribSend", receiver, instance) + Set(set));
    return answer;
}
bool RecordingNetLink::SetActorIDAttrID(uint32_t slot) {
    Call(Line("SetActorIDAttrID", slot));
    return true;
}
bool RecordingNetLink::SetChatSubID(uint32_t cls) {
    Call(Line("SetChatSubID", cls));
    return true;
}
// The length is part of the parameter type, so an array of another size does not compile, and the
// journal shows all twelve slots in one bracket.
bool RecordingNetLink::RequestRoomPlayer(const uint32_t (&slots)[12]) {
    Call(Line("RequestRoomPlayer", slots));
    return answer;
}
bool RecordingNetLink::SaveRobotAttr(const uint32_t (&slots)[4]) {
    Call(Line("SaveRobotAttr", slots));
    return answer;
}
bool RecordingNetLink::Notify(SInstance* i, const uint32_t (&slots)[4], int32_t a0, int32_t a1, int32_t a2) {
    Call(Line("Notify", i, slots, a0, a1, a2));
    return answer;
}
bool RecordingNetLink::SynActIntData(SInstance* i, uint32_t slot, int32_t a) {
    Call(Line("SynActIntData", i, slot, a));
    return answer;
}
// The nine slots form a single bracketed argument, followed by five numbers and then two
// instances, each of which may be null.
bool RecordingNetLink::NewRoom(const uint32_t (&slots)[9], int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                               SInstance* a5, SInstance* a6) {
    Call(Line("NewRoom", slots, a0, a1, a2, a3, a4, a5, a6));
    return answer;
}
bool RecordingNetLink::AddRoom(int32_t a0, int32_t a1, int32_t a2) {
    Call(Line("AddRoom", a0, a1, a2));
    return answer;
}
bool RecordingNetLink::QuitRoom(int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
    Call(Line("QuitRoom", a0, a1, a2, a3));
    return answer;
}
bool RecordingNetLink::OnPrep(uint32_t s0, uint32_t s1, int32_t a0, int32_t a1, int32_t a2) {
    Call(Line("OnPrep", s0, s1, a0, a1, a2));
    return answer;
}
bool RecordingNetLink::OffPrep(int32_t a0, int32_t a1, int32_t a2) {
    Call(Line("OffPrep", a0, a1, a2));
    return answer;
}
bool RecordingNetLink::ChangeCamp(int32_t a0) {
    Call(Line("ChangeCamp", a0));
    return answer;
}
bool RecordingNetLink::ReelectRoomMaster(SInstance* i, const uint32_t (&slots)[4], int32_t a0) {
    Call(Line("ReelectRoomMaster", i, slots, a0));
    return answer;
}
bool RecordingNetLink::UpdateRoom(int32_t a0, int32_t a1) {
    Call(Line("UpdateRoom", a0, a1));
    return answer;
}
bool RecordingNetLink::UpdateActor(uint32_t slot, int32_t a0, int32_t a1, SInstance* a2) {
    Call(Line("UpdateActor", slot, a0, a1, a2));
    return answer;
}
bool RecordingNetLink::RequestRoom(SInstance* i, uint32_t slot, uint32_t cls, int32_t a1, int32_t a2) {
    Call(Line("RequestRoom", i, slot, cls, a1, a2));
    return answer;
}
bool RecordingNetLink::ReqFightUnitID(int32_t a0, int32_t a1, SInstance* a2) {
    Call(Line("ReqFightUnitID", a0, a1, a2));
    return answer;
}
bool RecordingNetLink::GetActLineInfo(SInstance* i, uint32_t s0, uint32_t s1) {
    Call(Line("GetActLineInfo", i, s0, s1));
    return answer;
}
bool RecordingNetLink::RequestAllActLineInfo(int32_t a0, int32_t a1) {
    Call(Line("RequestAllActLineInfo", a0, a1));
    return answer;
}
bool RecordingNetLink::CacheActLineInfo(SInstance* i, const uint32_t (&slots)[3], int32_t a0, const char* a1) {
    Call(Line("CacheActLineInfo", i, slots, a0, a1));
    return answer;
}
// This and the other plain getters (net id, unit, map, login kind) leave no journal line, so
// reading them any number of times does not disturb an expected list of calls.
int32_t RecordingNetLink::SelActorState() { return selActorState; }
uint32_t RecordingNetLink::GetActorNetID() { return actorNetId; }
// Hands back storedAccount whatever a0 is; a0 only reaches the journal. SetLoginAccount with typed
// false changes that value.
bool RecordingNetLink::GetActorAccount(std::string& out, const char* a0) {
    Call(Line("GetActorAccount", a0));
    out = storedAccount;
    return true;
}
int32_t RecordingNetLink::GetUnitNum() { return unitNum; }
int32_t RecordingNetLink::GetUnitID() { return unitId; }
int32_t RecordingNetLink::GetMapID() { return mapId; }
// The answer encodes both coordinates, so a test can see which cell was asked for: row 2, column 3
// gives 2003. It is unambiguous while columns stay within 0 to 999.
int32_t RecordingNetLink::LineUserCount(int32_t row, int32_t column) {
    Call(Line("LineUserCount", row, column));
    return row * 1000 + column;
}
int32_t RecordingNetLink::LoginKind() { return loginKind; }
// The typed flag picks which pair is replaced and leaves the other pair alone. A null account or
// password is stored as an empty string, since assigning a null pointer to a std::string is
// undefined.
bool RecordingNetLink::SetLoginAccount(const char* account, const char* password, bool typed) {
    // The journal never holds an account or a password.
    Call(Line("SetLoginAccount", typed));
    (typed ? typedAccount : storedAccount) = account ? account : "";
    (typed ? typedPassword : storedPassword) = password ? password : "";
    return true;
}
bool RecordingNetLink::LinkLoginSvr(bool check) {
    Call(Line("LinkLoginSvr", check));
    return answer;
}
// Gives out the address of the double's own list, not a copy, so changes on either side are seen
// by both and the pointer must not be kept past the double's life. With withCacheClasses off the
// caller gets null.
VokD3D::IVokNetLink::SCacheClassList* RecordingNetLink::CacheClasses() {
    return withCacheClasses ? &cacheClasses : nullptr;
}

}  // namespace voktest
