/*
 * Runs script events and holds the handlers for instances, data, arrays, save files, logging and
 * reloading. DoEvent fixes the target, tests the condition, finds the command's row and calls its
 * handler if the row's side fits the run mode. Handlers take their target from TargetInstance,
 * which DoEvent sets anew for each event, and evaluate their operands themselves. Those that write
 * attributes check them with PassesDataPlace, and the array handlers get slot ranges from ArrayOf.
 * The save commands send their names through SavePath before they touch the disk.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "platform/FileTree.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

// Missing targets and refused names go to the debugger and the file.
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Item numbers from here up name variables instead of attributes: 8005 is variable 5.
constexpr uint16_t kFirstVariableItem = 8000;
// Class number that marks an instance holding variables; ArrayOf then looks in the variable tables
// instead of the class table.
constexpr uint32_t kVariableClass = 0xFFFFFFFFu;
constexpr uint32_t kSlotTargetIns = 11;

// Lets OwnedText release an evaluated text on every return path of a handler.
struct TextDeleter {
    void operator()(char* text) const { FreeText(text); }
};
using OwnedText = std::unique_ptr<char, TextDeleter>;

}  // namespace

CVokEvent::CVokEvent() = default;
CVokEvent::~CVokEvent() = default;

// ---- the frame ----

bool CVokEvent::DoEvent(uint32_t eventIndex) {
    std::vector<SEvent>& events = CurSpace().m_events;
    if (eventIndex >= events.size()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "无效事件:UGD:%s 系统%d 事件%u ！", UgdPath(), CurRuleSpace(), eventIndex);
        return false;
    }
    return DoEvent(&events[eventIndex]);
}

// Target, condition and command are handled in this order, so the condition and the operands are
// evaluated with the event's own target in place. False means that the target or the condition
// couldn't be worked out, not that the command failed.
bool CVokEvent::DoEvent(SEvent* event) {
    if (!event) return false;
    // Cleared first, so that an event without a target expression doesn't act on the target of the
    // event before it.
    SetTargetInstance(nullptr);
    if (event->targetExpress != kNoIndex) {
        UVokData target{};
        ExecExpID(EDT_INSTANCE, target, event->targetExpress);
        if (!target.psData) return false;
        SetTargetInstance(target.psData);
    }
    if (event->conditionExpress != kNoExpression16) {
        UVokData holds{};
        if (!ExecExpID(EDT_BOOL, holds, event->conditionExpress)) return false;
        // Only the low byte carries the truth value; a raw value of 0x100 counts as false.
        if ((holds.raw & 0xFF) == 0) return true;
    }
    const SCommandRow* row = CommandRow(event->command);
    if (!row) {
        PLog(0)->Output(kSinks, LOG_ERROR, "无效事件命令%d:UGD:%s 系统%d 故事ID%d ！", event->command, UgdPath(),
                        CurRuleSpace(), CurStoryId());
        return true;
    }
    bool runs = false;
    switch (row->side) {
    case ESide::Every: runs = true; break;
    case ESide::Client: runs = m_eNetType == NET_CLIENT; break;
    // Every mode other than client counts as a server here.
    case ESide::Server: runs = m_eNetType != NET_CLIENT; break;
    case ESide::None: return NoEffect(row->code);
    }
    if (!runs) return true;
    (this->*(row->handler))(*event);
    // The handler's own result is dropped: an event whose CmdAddIns returns false still counts as
    // run.
    return true;
}

// The code must come from a command row, since it indexes the flags unchecked: code 302 gives 302
// - 198 = 104, the last of 105 entries.
bool CVokEvent::NoEffect(int32_t code) {
    // Said once per command, so that a script author learns why the line
    // changes nothing without a log line each tick.
    bool& logged = m_noEffectLogged[size_t(code - kFirstCommand)];
    if (!logged) {
        logged = true;
        PLog(0)->Output(kSinks, LOG_WARNING, "event command %d \"%s\" has no effect in any run mode; the event does nothing",
                        code, CommandRow(code)->keyword);
    }
    return true;
}

// The format must take a string and two integers, in the order path, rule space, story id; nothing
// checks this at the call.
bool CVokEvent::NeedTarget(const char* format) {
    if (TargetInstance()) return true;
    PLog(0)->Output(kSinks, LOG_WARNING, format, UgdPath(), CurRuleSpace(), CurStoryId());
    return false;
}

// Project 3 in rule space 2 gives 3,020,000; DBRequestId adds the event's index to it.
int CVokEvent::GetProjectType() const { return m_nProjectID * 1000000 + m_nCurRuleSpace * 10000; }

std::string CVokEvent::SaveFolder() const { return DataDir()[0] ? std::string(DataDir()) : std::string("."); }

// The caller has to free the result; the handlers here do so by wrapping it in OwnedText.
char* CVokEvent::EventText(const SEvent& event) {
    if (event.textExpress == kNoIndex) return nullptr;
    UVokData text{};
    ExecExpID(EDT_STRING, text, event.textExpress);
    return text.pcData;
}

// Operands count from 1, so n = 1 reads operandExpress[0]; 0 would read before the array.
int32_t CVokEvent::OperandInt(const SEvent& event, int n) {
    UVokData v{};
    ExecExpID(EDT_INT, v, event.operandExpress[n - 1]);
    return v.nData;
}

float CVokEvent::OperandFloat(const SEvent& event, int n) {
    UVokData v{};
    ExecExpID(EDT_FLOAT, v, event.operandExpress[n - 1]);
    return v.fData;
}

// Decides by the attribute's place kind whether a script may write it in this run mode's data. A
// null instance, an unknown class and an absent attribute are all refused, and so is a variable
// instance, which has no class entry; callers therefore skip this test for variables.
bool CVokEvent::PassesDataPlace(const SInstance* instance, uint32_t number) const {
    if (!instance || instance->ndSubID >= Substances().size()) return false;
    const SSubstance& cls = Substances()[instance->ndSubID];
    if (cls.TypeOf(number) == EDT_ABSENT || number >= cls.placeKind.size()) return false;
    return IsDataPlaceEffect(cls.placeKind[number]);
}

void CVokEvent::Flag(SInstance* instance, uint32_t slot) {
    MarkModified(instance, slot);
}

// On success the range lies wholly inside the instance, so callers may index uData from first to
// first + length - 1 without a further check. The outputs may be partly set on false.
bool CVokEvent::ArrayOf(SInstance* instance, uint32_t number, uint32_t& first, uint32_t& length, uint32_t& type) {
    if (!instance || !instance->pndType) return false;
    if (instance->ndSubID == kVariableClass) {
        const size_t globals = RuleSpace(0).m_variables.size();
        const std::vector<SVariableDef>* defs = &RuleSpace(0).m_variables;
        first = number;
        if (instance != RuleSpace(0).m_variableInstance) {
            // Variable numbers run through rule space 0 first and then through the current space.
            // With 40 variables in space 0, number 43 is entry 3 of the current space, and a
            // number below 40 doesn't belong to this instance.
            if (number < globals) return false;
            first = number - uint32_t(globals);
            defs = &CurSpace().m_variables;
        }
        if (first >= defs->size()) return false;
        // A size of 0 marks a plain variable, which is treated as an array of one.
        length = std::max<uint32_t>((*defs)[first].arraySize, 1);
        type = (*defs)[first].type;
    } else {
        if (instance->ndSubID >= Substances().size()) return false;
        const SSubstance& cls = Substances()[instance->ndSubID];
        type = cls.TypeOf(number);
        if (type == EDT_ABSENT) return false;
        first = number;
        length = number < cls.arrayLength.size() ? std::max<uint32_t>(cls.arrayLength[number], 1) : 1;
        // An array can't run past the class's attributes: a declared length of 10 at attribute 95
        // of 100 becomes 5.
        length = std::min<uint32_t>(length, cls.nwAttribNum - number);
    }
    if (first >= instance->nwSlotCount) return false;
    length = std::min<uint32_t>(length, instance->nwSlotCount - first);
    return true;
}

// ---- instance commands ----

bool CVokEvent::CmdFung(SEvent& event) {
    // The expressions are evaluated for what they do on the way; their values are dropped.
    for (const SAttrExpress& item : event.items) {
        UVokData v{};
        ExecExpID(EDT_INT, v, item.valueExpress);
    }
    return true;
}

bool CVokEvent::CmdAddIns(SEvent& event) {
    // Without ini lines, argument 2 falls through and creates an instance by class like the other
    // arguments.
    if (event.argument == 2 && !ResData().m_ugiLines.empty()) return CreateIniInstance(&event);
    if (event.substance < 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "无效实例类别:UGD:%s 系统%d 故事ID%d ！", UgdPath(), CurRuleSpace(),
                        CurStoryId());
        return false;
    }
    SInstance* instance =
        CreateInstance(unsigned(event.substance), uint16_t(std::min<size_t>(event.items.size(), 0xFFFF)),
                       event.items.data(), TargetInstance(), -1, unsigned(event.argument));
    if (!instance) return false;
    int32_t key = OperandInt(event, 1);
    if (key > 0) {
        instance->nwActKey = int16_t(key);
        instance->ucActState = 0;
    }
    // Slot 3 repeats the active state as an attribute, so it has to follow each change of
    // ucActState.
    if (UVokData* mirror = instance->Slot(3)) mirror->raw = instance->ucActState;
    // Comes last, so that the instance already has its key and state when it is finished.
    FiniAddInstance(instance);
    return true;
}

bool CVokEvent::CmdAddSceneIns(SEvent& event) {
    float x = OperandFloat(event, 1), y = OperandFloat(event, 2), z = OperandFloat(event, 3);
    if (m_pDisplay) m_pDisplay->StartLoadScene(event.argument, x, y, z, false);
    // Runs without a display as well; only the scene loading above depends on one.
    AdjustSceneY();
    return true;
}

bool CVokEvent::CmdSetAct(SEvent& event) {
    // Evaluated before the target check, so the expression runs even when the event has no target.
    int32_t key = OperandInt(event, 1);
    if (!NeedTarget("无效激活实例:UGD:%s 系统%d 故事ID%d ！")) return false;
    SInstance* target = TargetInstance();
    target->nwActKey = int16_t(key);
    // A new key also puts the state back to 0, and the copy in slot 3 with it.
    target->ucActState = 0;
    if (UVokData* mirror = target->Slot(3)) mirror->raw = 0;
    return true;
}

bool CVokEvent::CmdActIns(SEvent& event) {
    int32_t key = OperandInt(event, 1);
    int32_t on = OperandInt(event, 2);
    ActiveInstance(uint16_t(key), on != 0);
    return true;
}

bool CVokEvent::CmdDelIns(SEvent& event) {
    if (!NeedTarget("无效删除实例:UGD:%s 系统%d 故事ID%d ！")) return false;
    DelInstanceBuf(TargetInstance(), unsigned(event.argument));
    return true;
}

bool CVokEvent::CmdSetObject(SEvent& event) { return SetObjectAttr(&event); }
bool CVokEvent::CmdGetObject(SEvent& event) { return GetObjectAttr(&event); }

// Each item chooses its own destination, variable or target attribute. An item that can't be
// carried out is skipped and the rest go on.
bool CVokEvent::CmdModifyData(SEvent& event) {
    for (const SAttrExpress& item : event.items) {
        if (item.attrib >= kFirstVariableItem) {
            uint32_t number = item.attrib - kFirstVariableItem;
            const size_t globals = RuleSpace(0).m_variables.size();
            // In rule space 0 only its own variables are known; elsewhere the numbers continue
            // into the current space. ModifyData still gets the full number, not the one reduced
            // by the globals.
            bool known = number < globals || (CurRuleSpace() != 0 && number - globals < CurSpace().m_variables.size());
            SInstance* vars = number < globals ? RuleSpace(0).m_variableInstance : CurSpace().m_variableInstance;
            if (!known || !vars) {
                PLog(0)->Output(kSinks, LOG_ERROR, "无效变量%u:UGD:%s 系统%d 故事ID%d ！", number, UgdPath(),
                                CurRuleSpace(), CurStoryId());
                continue;
            }
            ModifyData(vars, uint16_t(number), item.indexExpress, item.valueExpress);
            continue;
        }
        SInstance* target = TargetInstance();
        if (!target) {
            NeedTarget("无效赋值目标实例:UGD:%s 系统%d 故事ID%d ！");
            continue;
        }
        if (!PassesDataPlace(target, item.attrib)) continue;
        // Has to happen before the write below, while the slot still holds the old target.
        if (m_eNetType == NET_ZONE_SERVER && item.attrib == kSlotTargetIns) m_move.ClearAttackAttr(target);
        ModifyData(target, item.attrib, item.indexExpress, item.valueExpress);
    }
    return true;
}

// Searches array b for a value and lists the matching indices in array a, with their count in
// element 0. For b = {5, 7, 5} and the value 5, a starts with {2, 0, 2}. Elements of a behind the
// last match keep what they held.
bool CVokEvent::CmdArraySubscript(SEvent& event) {
    SInstance* target = TargetInstance();
    if (!target || event.items.size() < 2) return true;
    const SAttrExpress& a = event.items[0];
    const SAttrExpress& b = event.items[1];
    uint32_t firstA = 0, sizeA = 0, typeA = 0, firstB = 0, sizeB = 0, typeB = 0;
    if (!PassesDataPlace(target, a.attrib) || !ArrayOf(target, a.attrib, firstA, sizeA, typeA) || typeA != EDT_INT)
        return true;
    if (!ArrayOf(target, b.attrib, firstB, sizeB, typeB)) return true;
    // Array a needs one slot more than b, for the count: if all 3 elements of b match, a[0] to
    // a[3] are written.
    if (sizeB < 2 || sizeB >= sizeA) return true;
    UVokData v{};
    ExecExpID(typeB, v, b.valueExpress);
    uint32_t matches = 0;
    for (uint32_t k = 0; k < sizeB; ++k) {
        // Compares the low 32 bits. Texts never match, so a search in a text array just writes a
        // count of 0.
        bool equal = typeB == EDT_STRING ? false : uint32_t(target->uData[firstB + k].raw) == uint32_t(v.raw);
        if (!equal) continue;
        ++matches;
        target->uData[firstA + matches].raw = k;
        Flag(target, firstA + matches);
    }
    if (typeB == EDT_STRING) FreeText(v.pcData);
    target->uData[firstA].raw = matches;
    Flag(target, firstA);
    return true;
}

// Fills part of an array with one value. The first item gives the array, the start element and the
// value; the second gives only the count.
bool CVokEvent::CmdArrayInit(SEvent& event) {
    if (event.items.size() < 2) return true;
    const SAttrExpress& item = event.items[0];
    int32_t n = 0;
    {
        UVokData count{};
        ExecExpID(EDT_INT, count, event.items[1].valueExpress);
        n = count.nData;
    }
    SInstance* instance = nullptr;
    uint32_t number = item.attrib;
    if (item.attrib >= kFirstVariableItem) {
        number = item.attrib - kFirstVariableItem;
        instance =
            number < RuleSpace(0).m_variables.size() ? RuleSpace(0).m_variableInstance : CurSpace().m_variableInstance;
    } else {
        instance = TargetInstance();
        // This also ends the command when there is no target, as a null instance never passes.
        if (!PassesDataPlace(instance, number)) return true;
    }
    uint32_t first = 0, length = 0, type = 0;
    if (!instance || !ArrayOf(instance, number, first, length, type)) return true;
    int32_t start = GetArrayID(instance, number, item.indexExpress);
    // A count of 0 or less must stop here, because the cast below would turn a negative one into a
    // huge number.
    if (start < 0 || uint32_t(start) >= length || n <= 0) return true;
    // The count stops at the array's end.
    uint32_t count = std::min<uint32_t>(uint32_t(n), length - uint32_t(start));
    // Evaluated once, before the loop, so all elements get the same value.
    UVokData v{};
    ExecExpID(type, v, item.valueExpress);
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t slot = first + uint32_t(start) + e;
        UVokData& to = instance->uData[slot];
        if (type == EDT_STRING) {
            // Each slot owns a text of its own.
            FreeText(to.pcData);
            to.pcData = v.pcData ? DupText(v.pcData, std::strlen(v.pcData)) : nullptr;
        } else if (type == EDT_DISPLAY) {
            // An unchanged display value must keep its entity, so the slot is left alone and isn't
            // flagged.
            if (uint32_t(to.raw) == uint32_t(v.raw)) continue;
            // Called while the slot still holds the old value, which the assignment below
            // replaces.
            if (m_pDisplay) m_pDisplay->AutoDestroyEntityInstance(instance, slot);
            to.raw = v.raw;
        } else {
            to.raw = v.raw;
        }
        Flag(instance, slot);
    }
    // The slots took copies, so the evaluated text itself is released here.
    if (type == EDT_STRING) FreeText(v.pcData);
    return true;
}

// Copies a run of elements from another instance to the target. Items 0 and 1 name the destination
// and source arrays, with the start element in their value expression rather than the index
// expression; item 2 holds the count and item 3 the source instance.
bool CVokEvent::CmdArrayCopy(SEvent& event) {
    if (event.items.size() < 4) return true;
    UVokData from{};
    ExecExpID(EDT_INSTANCE, from, event.items[3].valueExpress);
    SInstance* target = TargetInstance();
    SInstance* source = from.psData;
    if (!target || !source) {
        PLog(0)->Output(kSinks, LOG_WARNING, "无效数组拷贝实例:UGD:%s 系统%d 故事ID%d ！", UgdPath(), CurRuleSpace(),
                        CurStoryId());
        return true;
    }
    const SAttrExpress& d = event.items[0];
    const SAttrExpress& s = event.items[1];
    UVokData di{}, si{}, count{};
    ExecExpID(EDT_INT, di, d.valueExpress);
    ExecExpID(EDT_INT, si, s.valueExpress);
    ExecExpID(EDT_INT, count, event.items[2].valueExpress);
    uint32_t firstD = 0, lengthD = 0, typeD = 0, firstS = 0, lengthS = 0, typeS = 0;
    if (!ArrayOf(target, d.attrib, firstD, lengthD, typeD) || !ArrayOf(source, s.attrib, firstS, lengthS, typeS))
        return true;
    if (di.nData < 0 || uint32_t(di.nData) >= lengthD || si.nData < 0 || uint32_t(si.nData) >= lengthS) return true;
    if (!PassesDataPlace(target, d.attrib) || count.nData <= 0) return true;
    // The count is cut to what both arrays have left: 9 elements from 6 of 10 to 5 of 8 leaves
    // min(9, 4, 3) = 3.
    uint32_t n =
        std::min<uint32_t>({uint32_t(count.nData), lengthS - uint32_t(si.nData), lengthD - uint32_t(di.nData)});
    for (uint32_t e = 0; e < n; ++e) {
        uint32_t to = firstD + uint32_t(di.nData) + e;
        const UVokData& value = source->uData[firstS + uint32_t(si.nData) + e];
        UVokData& slot = target->uData[to];
        if (typeD == EDT_STRING || typeS == EDT_STRING) {
            // A text is copied as a new text; a slot of another kind never
            // takes one.
            if (typeD != typeS) continue;
            // When a slot is copied onto itself, freeing it first would destroy the text about to
            // be duplicated.
            if (&slot == &value) continue;
            FreeText(slot.pcData);
            slot.pcData = value.pcData ? DupText(value.pcData, std::strlen(value.pcData)) : nullptr;
        } else if (typeD == EDT_DISPLAY) {
            if (uint32_t(slot.raw) == uint32_t(value.raw)) continue;
            if (m_pDisplay) m_pDisplay->AutoDestroyEntityInstance(target, to);
            slot.raw = value.raw;
        } else {
            slot.raw = value.raw;
        }
        Flag(target, to);
    }
    return true;
}

// ---- save files ----

bool CVokEvent::SavePath(const char* text, std::string& relative) {
    // Cleared first, so that a refused name leaves nothing usable in the output.
    relative.clear();
    // A backslash inside a double-byte character is part of its name: the
    // check and the resolver read the text as GBK.
    std::string name = vokplat::NormalizeSlashes(text ? text : "");
    if (name.empty() || !vokplat::IsConfinedRelative(name)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "存盘文件名无效（不在存盘目录下）:%s UGD:%s 系统%d 故事ID%d ！",
                        text ? text : "", UgdPath(), CurRuleSpace(), CurStoryId());
        return false;
    }
    std::string resolved;
    // The first check looks at the name alone, this one at where it leads under the save folder.
    // The resolved path is dropped: callers pass on the relative name and set the folder
    // themselves.
    if (!vokplat::ResolveUnderRoot(SaveFolder(), name, resolved)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "存盘文件名无效（不在存盘目录下）:%s UGD:%s 系统%d 故事ID%d ！",
                        text ? text : "", UgdPath(), CurRuleSpace(), CurStoryId());
        return false;
    }
    relative = name;
    return true;
}

// Fills the mask with 1 and puts 0 at each slot an item names: attribute 12 with index 3 clears
// mask[15]. Items that name variables are passed over.
void CVokEvent::SaveMask(const SEvent& event, uint8_t* mask) {
    std::memset(mask, 1, SFileBuf::kMaskBytes);
    for (const SAttrExpress& item : event.items) {
        if (item.attrib >= kFirstVariableItem) continue;
        int32_t index = 0;
        if (item.indexExpress != kNoExpression16) {
            UVokData v{};
            ExecExpID(EDT_INT, v, item.indexExpress);
            index = v.nData;
        }
        // Summed in 64 bits, so that a very large or negative index fails the range check instead
        // of wrapping into it.
        int64_t slot = int64_t(item.attrib) + index;
        if (slot >= 0 && slot < int64_t(SFileBuf::kMaskBytes)) mask[slot] = 0;
    }
}

bool CVokEvent::CmdHdSave(SEvent& event) {
    // Owned before the target check, so the text is freed when that check ends the command.
    OwnedText text(EventText(event));
    if (!NeedTarget("无效存盘实例:UGD:%s 系统%d 故事ID%d ！")) return true;
    if (!text) return true;
    std::string name;
    if (!SavePath(text.get(), name)) return true;
    size_t slash = name.rfind('/');
    // Only the part before the last slash is created: "a/b/c" needs the folder "a/b", while a bare
    // name needs none.
    if (slash != std::string::npos && !vokplat::CreateFoldersUnder(SaveFolder(), name.substr(0, slash))) {
        PLog(0)->Output(kSinks, LOG_ERROR, "存盘目录无法建立:%s UGD:%s 系统%d 故事ID%d ！", name.c_str(), UgdPath(),
                        CurRuleSpace(), CurStoryId());
        return true;
    }
    auto mask = std::make_unique<uint8_t[]>(SFileBuf::kMaskBytes);
    SaveMask(event, mask.get());
    FileBufs().SetSaveFolder(SaveFolder());
    FileBufs().SaveInstance(name.c_str(), TargetInstance(), mask.get());
    return true;
}

bool CVokEvent::CmdHdLoad(SEvent& event) {
    OwnedText text(EventText(event));
    if (!text) return true;
    std::string name;
    if (!SavePath(text.get(), name)) return true;
    auto mask = std::make_unique<uint8_t[]>(SFileBuf::kMaskBytes);
    SaveMask(event, mask.get());
    // Set before each load and save, because the name passed next is relative to this folder.
    FileBufs().SetSaveFolder(SaveFolder());
    FileBufs().LoadFile(name.c_str(), mask.get());
    return true;
}

bool CVokEvent::CmdHdDel(SEvent& event) {
    OwnedText text(EventText(event));
    if (!text) return true;
    std::string name;
    if (!SavePath(text.get(), name)) return true;
    // Neither a link nor anything outside the folder is ever removed.
    std::string root = SaveFolder();
    std::string relative = name;
    if (!vokplat::RemoveFileUnder(root, relative))
        PLog(0)->Output(kSinks, LOG_WARNING, "存盘文件无法删除:%s UGD:%s 系统%d 故事ID%d ！", name.c_str(), UgdPath(),
                        CurRuleSpace(), CurStoryId());
    return true;
}

// ---- other commands ----

bool CVokEvent::CmdLog(SEvent& event) {
    OwnedText text(EventText(event));
    // The script's text goes in as an argument, never as the format, so a percent sign in it is
    // printed as it stands.
    PLog(0)->Output(kSinks, LOG_LOG, "脚本：%s", text ? text.get() : "");
    if (m_scriptLog) m_scriptLog(text ? text.get() : "");
    if (m_eNetType == NET_CLIENT && event.argument == 1) VokMsgBox(text ? text.get() : "");
    return true;
}

// Argument 1 reconnects and 0 asks for another manifest; other values do nothing.
bool CVokEvent::CmdReload(SEvent& event) {
    if (event.argument == 1) {
        ReloadReconnect();
        return true;
    }
    if (event.argument != 0) return true;
    OwnedText text(EventText(event));
    if (!text || !*text.get()) return true;
    // The manifest lies under the program folder: a name that would leave
    // it is refused.
    std::string path;
    if (!NextManifestPath(text.get(), path)) return true;
    NetLink().PrepareLevelJump();
    // The path ends with this method, so an override that loads on a later tick has to keep its
    // own copy.
    RequestReload(path.c_str());
    return true;
}

}  // namespace VokD3D
