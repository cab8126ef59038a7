// The event commands that reach beyond the runtime's own data: the chat and
// billing clients, the login, gate and zone roads of the network layer, the
// synchronisation groups of a server, the pipe link, the ini file and the
// movement facade. Most evaluate their operands and hand them on; what the
// other layer does with them is its own affair.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/config/ConfigRecordCheck.h"
#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "game/runtime/movement/VokMoveFSM.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Items numbered from here up name variables instead of attributes of the target: 8003 is variable
// 3.
constexpr uint16_t kFirstVariableItem = 8000;
constexpr uint32_t kVariableClass = 0xFFFFFFFFu;
// Attribute sets passed to the network layer hold one byte per slot, so a slot number must be
// below this before it may index a set.
constexpr uint32_t kSetSize = IVokNetLink::kAttribSetSize;
constexpr int32_t kNetStateBadActorName = 44;
constexpr int32_t kNetStateReconnect = 37;

struct TextDeleter {
    void operator()(char* text) const { FreeText(text); }
};
using OwnedText = std::unique_ptr<char, TextDeleter>;

// A report address's query value: every byte outside the unreserved set
// goes as "%XX", so a script's text never adds or changes a parameter.
std::string QueryValue(const char* text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned, since a negative char would give a wrong index into hex for
    // values from 0x80 up. The text "a b&" becomes "a%20b%26".
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A dotted IPv4 address, a colon and a decimal port 1-65535, nothing else.
bool StrictAddress(const char* text) {
    // The digit loops stop after 4 and 6 digits, so value and port cannot overflow however long
    // the text is. A part of 256 fails on its value, one of 0255 on its digit count.
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        int digits = 0, value = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) value = value * 10 + (*p++ - '0'), ++digits;
        if (digits == 0 || digits > 3 || value > 255) return false;
        // The fourth part skips this step and leaves p on the colon. p may step past the
        // terminator here, but the function then returns without reading on.
        if (part < 3 && *p++ != '.') return false;
    }
    if (*p++ != ':') return false;
    int digits = 0;
    long port = 0;
    while (*p >= '0' && *p <= '9' && digits < 6) port = port * 10 + (*p++ - '0'), ++digits;
    return digits > 0 && *p == 0 && port >= 1 && port <= 65535;
}

}  // namespace

// ---- shared pieces ----

bool CVokEvent::NextManifestPath(const char* text, std::string& path) {
    // Turns a script's name into a path under the program folder. Clearing first means that a
    // refusal leaves path empty, so an old value cannot be taken for a result.
    path.clear();
    const std::string name = vokplat::NormalizeSlashes(text ? text : "");
    std::string resolved;
    const std::string root = ProgramFolder()[0] ? ProgramFolder() : ".";
    // resolved serves the check alone. The path is joined from ProgramFolder() and name without a
    // separator, so a folder that is not empty has to end in one.
    if (name.empty() || !vokplat::IsConfinedRelative(name) || !vokplat::ResolveUnderRoot(root, name, resolved)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "下一关数据名无效（不在程序目录下）:%s UGD:%s 系统%d 故事ID%d ！",
                        text ? text : "", UgdPath(), CurRuleSpace(), CurStoryId());
        return false;
    }
    path = std::string(ProgramFolder()) + name;
    // A path cut to the runtime's 260 bytes would name another file.
    if (path.size() >= 260) {
        PLog(0)->Output(kSinks, LOG_ERROR, "下一关数据名过长:%s UGD:%s 系统%d 故事ID%d ！", text, UgdPath(),
                        CurRuleSpace(), CurStoryId());
        path.clear();
        return false;
    }
    return true;
}

// Resolves one item to the one slot it names, array index included. slot is written only on
// success, and a true result promises that it is below the set size, the instance's slot count and
// the class's attribute count.
bool CVokEvent::ItemSlot(SInstance* instance, const SAttrExpress& item, uint32_t& slot) {
    if (!instance || !instance->pndType || instance->ndSubID >= Substances().size()) return false;
    const SSubstance& cls = Substances()[instance->ndSubID];
    if (item.attrib >= cls.nwAttribNum || cls.TypeOf(item.attrib) == EDT_ABSENT) return false;
    int32_t element = 0;
    // No index expression means the first element. A negative answer from GetArrayID counts as a
    // bad index.
    if (item.indexExpress != kNoExpression16) {
        element = GetArrayID(instance, item.attrib, item.indexExpress);
        if (element < 0) return false;
    }
    // Added in 64 bits so the sum cannot wrap before it is compared. Attribute 40 with index 3 is
    // slot 43.
    const uint64_t at = uint64_t(item.attrib) + uint64_t(element);
    if (at >= kSetSize || at >= instance->nwSlotCount || at >= cls.nwAttribNum) return false;
    slot = uint32_t(at);
    return true;
}

// Gives the whole run of slots of an attribute, where ItemSlot gives one. The run is cut to the
// attribute set, so callers can write set[first + e] for each e below count without another check.
bool CVokEvent::AttribSlots(SInstance* instance, uint32_t attrib, uint32_t& first, uint32_t& count) {
    if (!instance || instance->ndSubID == kVariableClass) return false;
    uint32_t type = 0;
    if (!ArrayOf(instance, attrib, first, count, type)) return false;
    // Has to precede the subtraction, which would wrap for a larger first. With first two below
    // the limit, a count of 5 becomes 2.
    if (first >= kSetSize) return false;
    count = std::min<uint32_t>(count, kSetSize - first);
    return true;
}

// ItemText, ItemInt and ItemFloat are shared with the display commands
// (VokEventDisplay.cpp).

const char* CVokEvent::ActorName(SInstance* target) {
    // The returned pointer is the one held in the instance's slot, so callers must not free it.
    // Null covers a missing target, a missing slot and a name attribute that is no string.
    if (!target || !target->pndType) return nullptr;
    const uint32_t slot = NameAttrib();
    const UVokData* value = target->Slot(slot);
    if (!value || target->pndType[slot] != EDT_STRING) return nullptr;
    return value->pcData;
}

// Does not test the target for null, so NeedTarget has to come first, as in CmdAttribNetReset.
// Each item clears the one slot it names, not the whole array.
void CVokEvent::ClearItemNetFlags(const SEvent& event) {
    SInstance* target = TargetInstance();
    if (!target->pcNetFlag) return;
    for (const SAttrExpress& item : event.items) {
        uint32_t slot = 0;
        if (ItemSlot(target, item, slot)) target->pcNetFlag.Set(slot, 0);
    }
}

// ---- chat (clients) ----

bool CVokEvent::CmdChat(SEvent& event) {
    // An absent operand means channel 0, the one channel the mute countdown does not hold back.
    const int32_t channel = event.operandExpress[0] == kNoIndex ? 0 : OperandInt(event, 1);
    OwnedText text(EventText(event));
    if (channel != 0 && ChatMuteCountdown() > 0) return true;
    if (!text || !*text.get()) return true;
    NetLink().Chat(text.get(), event.argument, channel);
    return true;
}

bool CVokEvent::CmdChatSwitch(SEvent& event) {
    const int32_t channel = OperandInt(event, 1);
    NetLink().ChatSwitch(channel, OperandInt(event, 2) != 0);
    return true;
}

bool CVokEvent::CmdChatDoPage(SEvent& event) {
    UVokData down{};
    ExecExpID(EDT_BOOL, down, event.operandExpress[0]);
    NetLink().ChatDoPage((down.raw & 0xFF) != 0, 0);
    return true;
}

bool CVokEvent::CmdChatSetPage(SEvent& event) {
    const int32_t a = OperandInt(event, 1), b = OperandInt(event, 2), c = OperandInt(event, 3);
    NetLink().ChatSetPage(a, b, c, 0);
    return true;
}

bool CVokEvent::CmdChatStyle(SEvent& event) {
    OwnedText text(EventText(event));
    if (text) NetLink().SetChatStyle(OperandInt(event, 1), text.get());
    return true;
}

bool CVokEvent::CmdAddChatFilter(SEvent& event) {
    OwnedText text(EventText(event));
    if (text) NetLink().AddChatFilter(event.argument, text.get());
    return true;
}

bool CVokEvent::CmdClearChatFilter(SEvent& event) {
    UVokData kind{};
    // The operand is optional: if it evaluates, its kind is passed with 0; if not, -1 goes with a
    // second argument of 1.
    if (ExecExpID(EDT_INT, kind, event.operandExpress[0])) NetLink().ClearChatFilter(kind.nData, 0);
    else NetLink().ClearChatFilter(-1, 1);
    return true;
}

// ---- every run mode ----

bool CVokEvent::CmdBugSubmit(SEvent& event) {
    OwnedText user(ItemText(event, 0)), subject(ItemText(event, 1)), content(ItemText(event, 2));
    if (!BugSubmitHost()[0] || !user || !subject || !content) return true;
    // Each value is encoded by itself, so a subject of "a&b" goes as "a%26b" and stays one
    // parameter.
    const std::string url = std::string(BugSubmitHost()) + "?username=" + QueryValue(user.get()) +
                            "&subject=" + QueryValue(subject.get()) + "&content=" + QueryValue(content.get());
    NetLink().HttpSend(url);
    return true;
}

bool CVokEvent::CmdDecPoints(SEvent& event) {
    OwnedText text(EventText(event));
    const int32_t count = OperandInt(event, 1);
    const int32_t value = OperandInt(event, 2);
    // A count below 1 sends nothing, though the operands have been evaluated by then.
    if (count >= 1 && text) NetLink().sendBuyItem(text.get(), count, value);
    return true;
}

bool CVokEvent::CmdRequestActor(SEvent& event) {
    NetLink().RequestActor(event.argument, uint32_t(event.substance));
    return true;
}

bool CVokEvent::CmdRestoreActor(SEvent& event) {
    SInstance* target = TargetInstance();
    if (!target) return true;
    OwnedText text(EventText(event));
    std::string path;
    // The next manifest is optional: an empty text or a refused path skips this step, and the
    // actor is restored regardless.
    if (text && *text.get() && NextManifestPath(text.get(), path)) SetNextManifest(path.c_str());
    // Selection and name are set ahead of the enter message. An actor without a name sets an empty
    // one, so the previous actor's name does not linger.
    NetLink().ChangeSelActor(target);
    const char* name = ActorName(target);
    NetLink().SetSelActorName(name ? name : "");
    const int32_t unit = OperandInt(event, 1);
    const int32_t map = event.operandExpress[1] == -1 ? -1 : OperandInt(event, 2);
    NetLink().EnterMsgToMainSvr(unit, map);
    return true;
}

bool CVokEvent::CmdNewActor(SEvent&) {
    const char* name = ActorName(TargetInstance());
    // ActorName accepts a null target, so a missing target, a missing name and an empty name all
    // end in the bad name state.
    if (name && *name) NetLink().NewMsgToActorSvr(name);
    else NetLink().SetNetState(kNetStateBadActorName);
    return true;
}

bool CVokEvent::CmdDelActor(SEvent&) {
    if (!NeedTarget("无效角色选择实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    SInstance* target = TargetInstance();
    NetLink().ChangeSelActor(target);
    const char* name = ActorName(target);
    NetLink().DelActorMsgToActorSvr(name ? name : "");
    return true;
}

bool CVokEvent::CmdSetDummyTime(SEvent& event) {
    int32_t v[6];
    // The loop makes the items run in order 0 to 5; written as call arguments, their order would
    // be open in C++.
    for (size_t k = 0; k < 6; ++k) v[k] = ItemInt(event, k);
    NetLink().SetDummyTime(v[0], v[1], v[2], v[3], v[4], v[5], ItemFloat(event, 6));
    return true;
}

bool CVokEvent::CmdAttribNetReset(SEvent& event) {
    if (!NeedTarget("无效网络属性修改状态重置实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    ClearItemNetFlags(event);
    return true;
}

// Collects the slots the items name into a set and hands it to the network link. An item's value
// is not data here but picks which part of an array is marked.
bool CVokEvent::CmdSendUnite(SEvent& event) {
    SInstance* target = TargetInstance();
    if (!target) {
        const std::string dashes(59, '-');
        PLog(0)->Output(LOGSINK_FILE, LOG_WARNING, "%s", dashes.c_str());
        PLog(0)->Output(kSinks, LOG_WARNING, "send_unite: 无效同步实例:UGD:%s 系统%d 故事ID%d ！", UgdPath(),
                        CurRuleSpace(), CurStoryId());
        PLog(0)->Output(LOGSINK_FILE, LOG_WARNING, "%s", dashes.c_str());
        return true;
    }
    std::vector<uint8_t> set(kSetSize, 0);
    for (const SAttrExpress& item : event.items) {
        uint32_t first = 0, count = 0;
        if (!AttribSlots(target, item.attrib, first, count)) continue;
        const SSubstance& cls = Substances()[target->ndSubID];
        const bool array = item.attrib < cls.arrayLength.size() && cls.arrayLength[item.attrib] > 1;
        if (!array) {
            set[first] = 1;
            continue;
        }
        // The distance from the start of the list is the item's position, which works only while
        // the loop binds items by reference. With a count of 5, the value 5 marks the whole array,
        // 2 marks element 2, and -1 or 7 marks nothing. An absent value reads as 0 and marks the
        // first element.
        const int32_t v = ItemInt(event, size_t(&item - event.items.data()));
        if (v >= 0 && uint32_t(v) == count) {
            for (uint32_t e = 0; e < count; ++e) set[first + e] = 1;
        } else if (v >= 0 && uint32_t(v) < count) {
            set[first + uint32_t(v)] = 1;
        }
    }
    // With any other argument the item expressions have run but nothing is sent.
    if (event.argument == 0) NetLink().ClientSendUnite(target, set.data());
    return true;
}

bool CVokEvent::CmdMsgPipe(SEvent& event) {
    // Stays null when the item names nothing usable; the command still goes on to SetPipe then,
    // with no instance.
    SInstance* watch = nullptr;
    uint32_t attr = 0;
    if (!event.items.empty()) {
        const SAttrExpress& item = event.items[0];
        if (item.attrib >= kFirstVariableItem) {
            unsigned number = item.attrib - kFirstVariableItem;
            SInstance* vars = nullptr;
            if (GetVariableAttr(vars, number)) watch = vars, attr = number;
        } else {
            SInstance* target = TargetInstance();
            // The class number is checked before it indexes Substances(). Type 0 and EDT_ABSENT
            // both count as no attribute, and the slot must exist in the instance itself.
            const bool known = target && target->ndSubID < Substances().size() &&
                               Substances()[target->ndSubID].TypeOf(item.attrib) != 0 &&
                               Substances()[target->ndSubID].TypeOf(item.attrib) != EDT_ABSENT &&
                               item.attrib < target->nwSlotCount;
            if (known) watch = target, attr = item.attrib;
            else
                PLog(0)->Output(kSinks, LOG_WARNING, "无效赋值目标实例:UGD:%s 系统%d 故事ID%d ！", UgdPath(),
                                CurRuleSpace(), CurStoryId());
        }
    }
    OwnedText text(EventText(event));
    // A colon marks the text as a network address, which then has to be complete. Text without a
    // colon is passed on as it is, and so is a null.
    if (text && std::strchr(text.get(), ':') && !StrictAddress(text.get())) {
        PLog(0)->Output(kSinks, LOG_ERROR, "msg_pipe: \"%s\" is not an IPv4 address and port:UGD:%s 系统%d 故事ID%d ！",
                        text.get(), UgdPath(), CurRuleSpace(), CurStoryId());
        // The target is chosen; no link is made.
        NetLink().SetPipe(watch, attr, nullptr);
        return true;
    }
    NetLink().SetPipe(watch, attr, text.get());
    return true;
}

bool CVokEvent::CmdWriteIni(SEvent& event) {
    OwnedText section(ItemText(event, 0)), key(ItemText(event, 1)), value(ItemText(event, 2));
    if (!section || !key || !value) return true;
    if (const char* why = ConfigRecordRefusal(section.get(), key.get(), value.get())) {
        PLog(0)->Output(kSinks, LOG_ERROR, "write_ini: [%s] %s refused (%s):UGD:%s 系统%d 故事ID%d ！", section.get(),
                        key.get(), why, UgdPath(), CurRuleSpace(), CurStoryId());
        return true;
    }
    const char* path = ClientIniPath();
    ConfigFile ini;
    // The whole file is read, changed in memory and written back, so going on after a failed read
    // could replace it with little more than this one record. These calls return 0 on success.
    if (!path[0] || ini.ReadFile(path) != 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "write_ini: the ini file \"%s\" cannot be read", path);
        return true;
    }
    // The || skips WriteFile when SetString fails, so the file stays as it was.
    if (ini.SetString(section.get(), key.get(), value.get()) != 0 || ini.WriteFile(path) != 0)
        PLog(0)->Output(kSinks, LOG_ERROR, "write_ini: [%s] %s was not written to \"%s\"", section.get(), key.get(),
                        path);
    return true;
}

// ---- movement ----

bool CVokEvent::CmdRandomTarget(SEvent& event) {
    if (!NeedTarget("无效随机移动实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    float v[4];
    for (size_t k = 0; k < 4; ++k) v[k] = ItemFloat(event, k);
    m_move.RandomTarget(TargetInstance(), v[0], v[1], v[2], v[3]);
    return true;
}

bool CVokEvent::CmdSceneTarget(SEvent& event) {
    if (!NeedTarget("无效场景移动实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    const float x = ItemFloat(event, 0), y = ItemFloat(event, 1), z = ItemFloat(event, 2);
    const int32_t type = ItemInt(event, 3);
    m_move.SetSceneTarget(TargetInstance(), x, y, z, type, ItemFloat(event, 4), ItemFloat(event, 5));
    return true;
}

bool CVokEvent::CmdObjectTarget(SEvent& event) {
    if (!NeedTarget("无效目标移动实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    SInstance* target = TargetInstance();
    // Starts as null, so an empty item list takes the same warning path as an expression that
    // yields no instance.
    UVokData aim{};
    if (!event.items.empty()) ExecExpID(EDT_INSTANCE, aim, event.items[0].valueExpress);
    if (!aim.psData) {
        PLog(0)->Output(kSinks, LOG_WARNING, "无效目标实例:UGD:%s 系统%d 故事ID%d ！", UgdPath(), CurRuleSpace(),
                        CurStoryId());
        return true;
    }
    const int32_t type = ItemInt(event, 1);
    m_move.SetObjectTarget(target, aim.psData, type, ItemFloat(event, 2), ItemFloat(event, 3), ItemFloat(event, 4));
    return true;
}

bool CVokEvent::CmdMoveTarget(SEvent&) {
    if (!NeedTarget("无效移动实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    m_move.MoveTarget(TargetInstance());
    return true;
}

// Turns the target towards its aim instance by lending AdjustDir the aim's position: the target's
// stored X and Z are overwritten, the direction is adjusted, and both are put back.
bool CVokEvent::CmdTurnTarget(SEvent&) {
    if (!NeedTarget("无效设定目标方向实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    SInstance* target = TargetInstance();
    UVokData* aimSlot = target->Slot(EUA_TARGET_INS);
    UVokData* tx = target->Slot(EUA_TARGET_X);
    UVokData* tz = target->Slot(EUA_TARGET_Z);
    const bool present = aimSlot && target->pndType && target->pndType[EUA_TARGET_INS] != EDT_ABSENT;
    SInstance* aim = present ? aimSlot->psData : nullptr;
    // InstanceValid comes before the slots are read because the stored pointer may refer to an
    // instance that is gone.
    const UVokData* ax = aim && InstanceValid(aim) ? aim->Slot(EUA_POS_X) : nullptr;
    const UVokData* az = aim && InstanceValid(aim) ? aim->Slot(EUA_POS_Z) : nullptr;
    // Without a usable aim, AdjustDir runs on the coordinates already stored in the target.
    if (!ax || !az || !tx || !tz) {
        m_move.AdjustDir(target);
        return true;
    }
    // Copied by value, as tx and tz point into the live slots. With 10 and 20 stored and an aim at
    // 3 and 4, AdjustDir runs while the slots hold 3 and 4, and 10 and 20 are back before the
    // return.
    const UVokData savedX = *tx, savedZ = *tz;
    *tx = *ax;
    *tz = *az;
    m_move.AdjustDir(target);
    *tx = savedX;
    *tz = savedZ;
    return true;
}

// ---- clients only ----

bool CVokEvent::CmdUpdateLineInfo(SEvent& event) {
    NetLink().UpdateLineUserInfo(OperandInt(event, 1));
    return true;
}

bool CVokEvent::CmdJumpGate(SEvent& event) {
    const int32_t unit = OperandInt(event, 1), map = OperandInt(event, 2), actor = OperandInt(event, 3);
    // A false answer is logged as a repeated request and not retried here; CmdResetJumpState
    // resets the pending jump.
    if (NetLink().JumpMsgToGVSvr(TargetInstance(), unit, map, actor))
        PLog(0)->Output(kSinks, LOG_BRIDGE, "【跳关】跳关申请: 单元ID[%d] 地图ID[%d] 角色ID[%d]", unit, map, actor);
    else
        PLog(0)->Output(kSinks, LOG_WARNING, "【跳关】连续跳关申请:UGD:%s 系统%d 故事ID%d ！", UgdPath(),
                        CurRuleSpace(), CurStoryId());
    return true;
}

bool CVokEvent::CmdResetJumpState(SEvent&) {
    NetLink().ResetJumpPending();
    return true;
}

void CVokEvent::ReloadReconnect() {
    NetLink().SetNetState(kNetStateReconnect);
    NetLink().ReconnectZoneLink();
}

bool CVokEvent::CmdQuit(SEvent& event) {
    NetLink().ClientLogout(event.argument);
    return true;
}

// ---- servers only ----

bool CVokEvent::CmdJoinGroup(SEvent& event) {
    if (!NeedTarget("无效同步组添加实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    NetLink().JoinGroup(OperandInt(event, 1), TargetInstance());
    return true;
}

bool CVokEvent::CmdQuitGroup(SEvent& event) {
    if (!NeedTarget("无效同步组退出实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    NetLink().QuitGroup(OperandInt(event, 1), TargetInstance());
    return true;
}

// Each item marks a run of slots: its index gives the start and its value the number of elements.
// Items that do not resolve are skipped, and the cast goes out even if the set is empty.
bool CVokEvent::CmdGroupAttribCast(SEvent& event) {
    if (!NeedTarget("无效广播属性实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    SInstance* target = TargetInstance();
    const int32_t group = OperandInt(event, 1);
    std::vector<uint8_t> set(kSetSize, 0);
    for (size_t k = 0; k < event.items.size(); ++k) {
        const SAttrExpress& item = event.items[k];
        uint32_t start = 0, first = 0, length = 0;
        if (!ItemSlot(target, item, start) || !AttribSlots(target, item.attrib, first, length)) continue;
        // An absent value means one element; a written 0 or less drops the item.
        const int32_t count = item.valueExpress == kNoExpression16 ? 1 : ItemInt(event, k);
        if (count <= 0) continue;
        // Cut to the end of the array, with the sum in 64 bits so a large count cannot wrap. For a
        // run of 5 slots from 40, start 43 and count 4 give an end of 45, so 43 and 44 are marked.
        const uint32_t end = std::min<uint64_t>(uint64_t(start) + uint32_t(count), uint64_t(first) + length);
        for (uint32_t s = start; s < end; ++s) set[s] = 1;
    }
    NetLink().GroupAttribCast(target, group, set.data());
    return true;
}

// Items mark whole attributes here, whatever their index, and only the first item's value is
// evaluated, as it names the receiver.
bool CVokEvent::CmdInsAttribSend(SEvent& event) {
    if (!NeedTarget("无效同步指定属性实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    SInstance* target = TargetInstance();
    std::vector<uint8_t> set(kSetSize, 0);
    for (const SAttrExpress& item : event.items) {
        uint32_t first = 0, count = 0;
        if (!AttribSlots(target, item.attrib, first, count)) continue;
        for (uint32_t e = 0; e < count; ++e) set[first + e] = 1;
    }
    // Zeroed, so without items the send goes out with a null receiver and an empty set.
    UVokData receiver{};
    if (!event.items.empty()) ExecExpID(EDT_INSTANCE, receiver, event.items[0].valueExpress);
    NetLink().InstanceAttribSend(receiver.psData, target, set.data());
    return true;
}

}  // namespace VokD3D
