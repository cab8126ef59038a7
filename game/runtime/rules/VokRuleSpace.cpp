/*
 * Loads one rule space and arranges it for the rule pass. LoadRuleObj reads the sections in file
 * order into the member tables, checks the references between them, and empties the space again
 * when a check fails; LoadRuleUST then supplies the texts that the string operands point to.
 * AdjustCondtionOrder sorts the conditions whose place fits the net type into levels and hangs
 * their stories on them, and ClassInstance ties classes to the current instances. Operand items
 * and event lists lie in pools the caller passes in, not in the space itself.
 */
#include "game/runtime/rules/VokRuleSpace.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/data/DataFile.h"

namespace VokD3D {

namespace {

constexpr unsigned char kVersionSinks = LOGSINK_DEBUGGER | LOGSINK_VIEW;
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE | LOGSINK_VIEW;

// Where a rule body went wrong: the rule space, the section and the record.
struct Where {
    int space;
    const char* section = "";
    uint32_t record = 0;

    // Returns false, so that a reader can log and give up in one return statement. The loops count
    // in record directly, which lets the message name the record they stopped at.
    bool Fail(const char* what) const {
        PLog(0)->Output(kSinks, LOG_ERROR, "rule space %d, %s %u: %s", space, section, record, what);
        return false;
    }
    bool Short() const { return Fail("the file ends inside the record"); }
};

// An expression reference is either the none value or a loaded expression.
bool ExpressOk(int32_t v, size_t count) { return v == kNoIndex || (v >= 0 && size_t(v) < count); }
// Only the low 16 bits count, even when the field is 32 bits wide: 0x00010005 is taken as 5 and
// passes when there are 6 expressions.
bool Express16Ok(uint32_t v, size_t count) { return (v & 0xFFFF) == kNoExpression16 || (v & 0xFFFF) < count; }
bool IndexOk(int32_t v, size_t count) { return v >= 0 && size_t(v) < count; }

// A view of the loaded file from its read position on; reading the rule
// body through it leaves the file itself where it was.
ByteCursor FileCursor(CVokDataFile& file) {
    const uint8_t* data = file.GetPlainData();
    uint32_t size = file.GetSize();
    uint32_t pt = file.GetPt();
    // With a position past the end, size - pt would wrap to a huge length, so the cursor is left
    // empty instead.
    if (!data || pt > size) return ByteCursor();
    return ByteCursor(data + pt, size - pt);
}

}  // namespace

bool CVokRuleSpace::LoadRuleObj(CVokDataFile& file, TDMemPool<SRunOperate>& operands,
                                TDMemPool<uint32_t>& indices, const SRuleBounds& bounds, int index) {
    ByteCursor in = FileCursor(file);
    return LoadRuleObj(in, operands, indices, bounds, index);
}

bool CVokRuleSpace::LoadRuleObj(ByteCursor& in, TDMemPool<SRunOperate>& operands, TDMemPool<uint32_t>& indices,
                                const SRuleBounds& bounds, int index) {
    ClearUGDData();
    const uint32_t operandsUsed = operands.Used(), indicesUsed = indices.Used();
    // CheckConditions follows parent numbers without testing them, so it may run only after
    // ReadBody has accepted them all.
    if (ReadBody(in, operands, indices, bounds, index) && CheckConditions(index)) {
        ClearCondition();
        return true;
    }
    // ClearUGDData zeroes the status, so it is carried across; a version mismatch would otherwise
    // lose its 512. The clear must precede the rewinds, because it still writes to operands that
    // are being given back.
    uint32_t status = m_nLoadStatus;
    ClearUGDData();
    m_nLoadStatus = status;
    operands.Rewind(operandsUsed);
    indices.Rewind(indicesUsed);
    return false;
}

// Where records have a fixed size, one Holds call covers the whole section and the reads after it
// go unchecked. Where a record carries a list of its own, the room is checked again for each
// record. Returns false at the first mismatch and leaves the tables partly filled for LoadRuleObj
// to clear.
bool CVokRuleSpace::ReadBody(ByteCursor& in, TDMemPool<SRunOperate>& operands, TDMemPool<uint32_t>& indices,
                             const SRuleBounds& bounds, int index) {
    Where at{index, "tag"};
    char tag[kTagBytes];
    if (!in.ReadBytes(tag, kTagBytes)) return at.Short();
    if (memcmp(tag, kTag, kTagBytes) != 0) {
        m_nLoadStatus = 512;
        PLog(0)->Output(kVersionSinks, LOG_ERROR, "程序与游戏数据版本不同！");
        return at.Fail("the version tag differs");
    }
    m_nLoadStatus = 0;
    at.section = "file id";
    if (!in.ReadBytes(m_fileId, kIdBytes)) return at.Short();

    // Records are read whole first so that every index can be checked
    // against the counts of the sections that follow.
    uint16_t count = 0;
    at.section = "variable";
    if (!in.ReadU16(count) || !in.Holds(count, 12)) return at.Short();
    m_variables.resize(count);
    for (SVariableDef& v : m_variables) {
        uint16_t skip;
        in.ReadU32(v.type), in.ReadU16(v.arraySize), in.ReadU16(skip), in.ReadI32(v.initExpress);
    }

    at.section = "attribute path";
    if (!in.ReadU16(count) || !in.Holds(count, 132)) return at.Short();
    m_attribObjs.resize(count);
    for (at.record = 0; at.record < count; ++at.record) {
        SAttribObj& a = m_attribObjs[at.record];
        in.ReadU8(a.stepCount);
        in.Skip(3);
        for (int32_t& k : a.kind) in.ReadI32(k);
        for (uint32_t& id : a.attribIds) in.ReadU32(id);
        for (uint32_t& e : a.indexExpress) in.ReadU32(e);
        in.Skip(32);
        if (a.stepCount < 1 || a.stepCount > kMaxSteps) return at.Fail("step count outside 1 to 8");
    }

    at.section = "expression";
    at.record = 0;
    if (!in.ReadU16(count)) return at.Short();
    m_expresses.resize(count);
    m_textOperands.clear();
    for (at.record = 0; at.record < count; ++at.record) {
        SRunExpress& e = m_expresses[at.record];
        const uint8_t* head = nullptr;
        // The head is 12 bytes, of which 6 to 11 are passed over, and each item takes 8: an
        // expression of 3 items fills 12 + 24 = 36 bytes.
        if (!in.Take(12, head)) return at.Short();
        e.field0 = ByteCursor::U32At(head);
        e.itemCount = ByteCursor::U16At(head + 4);
        const uint8_t* item = nullptr;
        if (!in.Take(size_t(e.itemCount) * 8, item)) return at.Short();
        if (e.itemCount) {
            // Every byte of each item is written below, its padding too, so
            // the pool need not clear them first.
            e.items = operands.TakeUncleared(e.itemCount);
            if (!e.items) return at.Fail("the operand pool is exhausted");
            // The room was checked above: the items are taken straight
            // from the bytes, without a check per field.
            for (uint16_t i = 0; i < e.itemCount; ++i, item += 8) {
                const uint32_t type = ByteCursor::U32At(item);
                StoreOperand(e.items[i], type, ByteCursor::U32At(item + 4));
                if (type == kOperandString) m_textOperands.push_back(&e.items[i]);
            }
        }
    }
    // Records which array the operand list was gathered from. LoadRuleUST and ClearUGDData use the
    // list only while TextOperandsHold agrees, and otherwise search the expressions themselves.
    m_textOperandsOf = m_expresses.data();
    m_nTextOperandsCount = m_expresses.size();
    const size_t expressions = m_expresses.size();
    // The two sections before the expressions refer to them.
    at.section = "variable";
    for (at.record = 0; at.record < m_variables.size(); ++at.record)
        if (!ExpressOk(m_variables[at.record].initExpress, expressions))
            return at.Fail("initial-value expression out of range");
    at.section = "attribute path";
    // Every index field is checked, those beyond stepCount too, so an unused step must hold the
    // none value or a valid number.
    for (at.record = 0; at.record < m_attribObjs.size(); ++at.record)
        for (uint32_t e : m_attribObjs[at.record].indexExpress)
            if (!Express16Ok(e, expressions)) return at.Fail("index expression out of range");

    at.section = "function call";
    at.record = 0;
    if (!in.ReadU16(count) || !in.Holds(count, 132)) return at.Short();
    m_funcCalls.resize(count);
    for (at.record = 0; at.record < count; ++at.record) {
        SFuncCall& c = m_funcCalls[at.record];
        in.ReadI32(c.funcId);
        in.Skip(64);
        for (uint32_t& a : c.argExpress) in.ReadU32(a);
        // Has to precede the loop, which looks up the parameter count by funcId. Only that many
        // arguments are checked: for a function of 2 parameters, argExpress[0] and argExpress[1],
        // while the rest stay as read.
        if (!IndexOk(c.funcId, bounds.funcParamCounts.size())) return at.Fail("function index out of range");
        for (uint8_t i = 0; i < bounds.funcParamCounts[size_t(c.funcId)]; ++i)
            if (!ExpressOk(int32_t(c.argExpress[i]), expressions)) return at.Fail("argument expression out of range");
    }

    at.section = "class member";
    at.record = 0;
    if (!in.ReadU16(count) || !in.Holds(count, 12)) return at.Short();
    m_classMembers.resize(count);
    for (at.record = 0; at.record < count; ++at.record) {
        SClassMember& m = m_classMembers[at.record];
        in.ReadI32(m.substance), in.ReadI32(m.filterExpress), in.Skip(4);
        if (!IndexOk(m.substance, bounds.substanceCount)) return at.Fail("substance index out of range");
        if (!ExpressOk(m.filterExpress, expressions)) return at.Fail("filter expression out of range");
    }

    at.section = "class";
    at.record = 0;
    if (!in.ReadU16(count)) return at.Short();
    // ClassInstance passes over class numbers from kMaxRuleClasses on, so a class beyond the limit
    // could never be tied to an instance.
    if (count > kMaxRuleClasses) return at.Fail("more than 100 classes");
    m_classes.resize(count);
    for (at.record = 0; at.record < count; ++at.record) {
        SRuleClass& c = m_classes[at.record];
        uint16_t members = 0;
        if (!in.ReadI32(c.side) || !in.ReadU16(members) || !in.Skip(18) || !in.Holds(members, 4)) return at.Short();
        c.members.resize(members);
        for (uint32_t& m : c.members) {
            in.ReadU32(m);
            if (m >= m_classMembers.size()) return at.Fail("class member index out of range");
        }
    }
    // One flag per substance, set when a class lists a member of it: with 5 substances and listed
    // members of 1 and 3, the flags read 0 1 0 1 0. A member that no class lists sets nothing.
    m_listedSubstances.assign(size_t(bounds.substanceCount), 0);
    for (const SRuleClass& c : m_classes)
        for (uint32_t m : c.members) {
            const int32_t substance = m_classMembers[m].substance;
            if (substance >= 0 && size_t(substance) < m_listedSubstances.size()) m_listedSubstances[size_t(substance)] = 1;
        }

    at.section = "condition";
    at.record = 0;
    if (!in.ReadU16(count) || !in.Holds(count, 108)) return at.Short();
    // Each record made where it is read, so its memory is touched once.
    m_conditions.clear();
    m_conditions.reserve(count);
    for (at.record = 0; at.record < count; ++at.record) {
        SPick& p = m_conditions.emplace_back();
        // The room was checked above: the fields are read at their offsets.
        const uint8_t* r = nullptr;
        in.Take(108, r);
        p.passStamp = r[0], p.level = r[1], p.once = r[2];
        p.place = ByteCursor::I32At(r + 4), p.loopValue = ByteCursor::I32At(r + 8);
        p.tupleExpress = ByteCursor::I32At(r + 12), p.globalExpress = ByteCursor::I32At(r + 16);
        p.lastTime = ByteCursor::U32At(r + 20), p.interval = ByteCursor::I32At(r + 24);
        p.sortType = ByteCursor::U32At(r + 28), p.sortExpress = ByteCursor::I32At(r + 32);
        p.resultOrDirection = r[36], p.manual = r[37], p.slotCount = r[38], p.inheritedSlots = r[39];
        for (int s = 0; s < kMaxSlots; ++s) {
            // Slot s has its class at 40 + 4s and its join attribute at 52 + 4s, so slot 2 starts
            // at bytes 48 and 60, just ahead of the parent at 64.
            p.slotClass[s] = ByteCursor::I32At(r + 40 + 4 * s);
            p.joinAttrib[s] = ByteCursor::I32At(r + 52 + 4 * s);
        }
        p.parent = ByteCursor::I32At(r + 64);
        p.runField = 0;
        if (p.slotCount > kMaxSlots) return at.Fail("more than 3 tuple slots");
        if (p.inheritedSlots > p.slotCount) return at.Fail("more inherited slots than slots");
        // CheckConditions looks up the parent of any condition with inherited slots, so that
        // parent must exist.
        if (p.inheritedSlots && p.parent == kNoIndex) return at.Fail("inherited slots without a parent condition");
        for (int s = 0; s < p.slotCount; ++s)
            if (!IndexOk(p.slotClass[s], m_classes.size())) return at.Fail("slot class out of range");
        // Tested against the count from the file, not the table's size so far, since a parent may
        // stand after its child.
        if (!ExpressOk(p.parent, count)) return at.Fail("parent condition out of range");
        if (!ExpressOk(p.tupleExpress, expressions) || !ExpressOk(p.globalExpress, expressions) ||
            !ExpressOk(p.sortExpress, expressions))
            return at.Fail("expression out of range");
    }

    at.section = "event";
    at.record = 0;
    if (!in.ReadU16(count)) return at.Short();
    m_events.resize(count);
    for (at.record = 0; at.record < count; ++at.record) {
        SEvent& e = m_events[at.record];
        uint16_t skip, items = 0;
        uint32_t objectType = 0;
        // The fixed part of an event is 56 bytes and its items follow at 6 bytes each, so an event
        // with 2 items takes 68.
        if (!in.Holds(1, 56)) return at.Short();
        in.ReadI32(e.command), in.ReadI32(e.argument), in.ReadU32(objectType), in.ReadI32(e.objectExpress);
        e.objectType = objectType;
        in.ReadU16(skip), in.ReadU16(e.conditionExpress), in.ReadI32(e.viewExpress);
        for (int32_t& o : e.operandExpress) in.ReadI32(o);
        in.ReadI32(e.textExpress), in.ReadI32(e.targetExpress), in.ReadI32(e.substance);
        in.ReadU16(skip), in.ReadU16(items), in.Skip(4);
        if (!in.Holds(items, 6)) return at.Short();
        e.items.resize(items);
        for (SAttrExpress& a : e.items) {
            in.ReadU16(a.attrib), in.ReadU16(a.indexExpress), in.ReadU16(a.valueExpress);
            // An item without a value names a slot only (ini-instance lines,
            // save sets); the items of "get_object" (205) carry a slot number
            // in the value field, which is checked where it is used.
            bool slotValue = e.command == 205;
            if (!Express16Ok(a.indexExpress, expressions) ||
                (!slotValue && !Express16Ok(a.valueExpress, expressions)))
                return at.Fail("item expression out of range");
        }
        if (!Express16Ok(e.conditionExpress, expressions)) return at.Fail("condition expression out of range");
        for (int32_t x : {e.objectExpress, e.viewExpress, e.operandExpress[0], e.operandExpress[1],
                          e.operandExpress[2], e.textExpress, e.targetExpress})
            if (!ExpressOk(x, expressions)) return at.Fail("expression out of range");
        if (e.substance != kNoIndex && !IndexOk(e.substance, bounds.substanceCount))
            return at.Fail("substance index out of range");
    }

    at.section = "story";
    at.record = 0;
    if (!in.ReadU16(count)) return at.Short();
    m_stories.resize(count);
    for (at.record = 0; at.record < count; ++at.record) {
        SDeal& d = m_stories[at.record];
        int32_t skip;
        if (!in.ReadI32(d.trigger) || !in.ReadI32(d.place) || !in.ReadI32(d.condition) || !in.ReadI32(skip) ||
            !in.ReadU16(d.eventCount) || !in.Skip(6) || !in.Holds(d.eventCount, 4))
            return at.Short();
        if (!ExpressOk(d.condition, m_conditions.size())) return at.Fail("condition out of range");
        if (d.eventCount) {
            d.events = indices.Take(d.eventCount);
            if (!d.events) return at.Fail("the index pool is exhausted");
            for (uint16_t i = 0; i < d.eventCount; ++i) {
                in.ReadU32(d.events[i]);
                if (d.events[i] >= m_events.size()) return at.Fail("event index out of range");
            }
        }
    }
    return true;
}

// A parent chain must end: a condition reached twice on one walk up is a
// cycle, which would make the rule pass loop for ever.
bool CVokRuleSpace::CheckConditions(int index) const {
    const size_t n = m_conditions.size();
    for (size_t start = 0; start < n; ++start) {
        // The rule pass walks the parent's first lists in step, one per
        // inherited slot: the parent must have them all.
        const SPick& pick = m_conditions[start];
        if (pick.inheritedSlots && m_conditions[size_t(pick.parent)].slotCount < pick.inheritedSlots) {
            Where{index, "condition", uint32_t(start)}.Fail("more inherited slots than its parent has");
            return false;
        }
        // No condition is marked as visited; the walk only counts its steps. Among n conditions a
        // chain that ends takes at most n - 1 steps, so more than n proves a cycle. With two
        // conditions that are each other's parent, the third step exceeds 2 and fails.
        size_t steps = 0;
        for (int32_t at = m_conditions[start].parent; at != kNoIndex; at = m_conditions[size_t(at)].parent) {
            if (++steps > n) {
                Where{index, "condition", uint32_t(start)}.Fail("its parent conditions form a cycle");
                return false;
            }
        }
    }
    return true;
}

bool CVokRuleSpace::LoadRuleUST(CVokDataFile& file, TextConverter convert, void* context, int index) {
    ByteCursor in = FileCursor(file);
    return LoadRuleUST(in, convert, context, index);
}

// Run it after LoadRuleObj, whose string operands it fills. Texts and operands are matched by
// position alone: the first operand gets the first string of the pool, the second the next.
// Strings left over at the end are ignored.
bool CVokRuleSpace::LoadRuleUST(ByteCursor& in, TextConverter convert, void* context, int index) {
    Where at{index, "string pool"};
    m_stringPool.reset();
    m_nStringPoolSize = 0;
    uint32_t size = 0;
    // Comparing with the bytes left also keeps the allocation below within what the file really
    // holds.
    if (!in.ReadU32(size) || size > in.Remaining()) return at.Short();
    // One byte more than the file holds, always NUL, so the last text ends
    // inside the pool whatever the file says.
    std::unique_ptr<char[]> pool(new char[size_t(size) + 1]);
    in.ReadBytes(pool.get(), size);
    pool[size] = 0;

    // Each text operand with its text; nothing is written until all are
    // found, and then only those operands are visited again.
    if (!TextOperandsHold()) {
        // Gathers in the same order as ReadBody, by expression and then by item, because the order
        // decides which text an operand gets.
        m_textOperands.clear();
        for (SRunExpress& e : m_expresses)
            for (uint16_t i = 0; i < e.itemCount; ++i)
                if (e.items[i].type == kOperandString) m_textOperands.push_back(&e.items[i]);
        m_textOperandsOf = m_expresses.data();
        m_nTextOperandsCount = m_expresses.size();
    }
    // Each text's start first; the operands get them only once all are found.
    std::vector<uint32_t> starts(m_textOperands.size());
    uint32_t pos = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        if (pos >= size) {
            at.record = uint32_t(k);
            return at.Fail("the pool holds fewer strings than the expressions use");
        }
        starts[k] = pos;
        // A pool of "ab" and "c" with their NULs has size 5: the starts are 0 and 3, pos ends at
        // 5, and a third operand would fail the test above.
        pos += uint32_t(strlen(pool.get() + pos)) + 1;
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        char* text = pool.get() + starts[k];
        // The conversion happens in place, as the operand keeps the same address. A result longer
        // than the original would run into the next text, whose start is already fixed; a shorter
        // one moves nothing.
        if (convert) convert(context, text);
        m_textOperands[k]->value.pcData = text;
    }
    // Moving the owner leaves the buffer where it is, so the pointers just stored in the operands
    // stay valid.
    m_stringPool = std::move(pool);
    m_nStringPoolSize = size;
    return true;
}

// LoadRuleObj calls this after reading the body, so the lastTime stored in the file is replaced by
// 1 and does not survive a load.
void CVokRuleSpace::ClearCondition() {
    for (SPick& p : m_conditions) {
        p.lastTime = 1;
        for (STupleList& t : p.tuples) t = STupleList();
    }
}

// Also has to cope with the partly filled tables of a failed load. Items and event lists are not
// given back to their pools here, and the operand pool must still exist, because the string
// operands in it are written to.
void CVokRuleSpace::ClearUGDData() {
    // The level list points into the conditions and stories about to go.
    DelCondtionOrder();
    // String operands point into the pool about to go.
    if (TextOperandsHold()) {
        for (SRunOperate* item : m_textOperands) item->value.raw = 0;
    } else {
        // A load that fails can leave an expression with an item count but no items, when the file
        // ended or the pool ran out; hence the test of e.items.
        for (SRunExpress& e : m_expresses)
            for (uint16_t i = 0; e.items && i < e.itemCount; ++i)
                if (e.items[i].type == kOperandString) e.items[i].value.raw = 0;
    }
    m_textOperands.clear();
    m_textOperandsOf = nullptr;
    m_nTextOperandsCount = 0;
    m_variables.clear();
    m_attribObjs.clear();
    m_expresses.clear();
    m_funcCalls.clear();
    m_classMembers.clear();
    m_classes.clear();
    m_listedSubstances.clear();
    m_conditions.clear();
    m_events.clear();
    m_stories.clear();
    m_stringPool.reset();
    m_nStringPoolSize = 0;
    memset(m_fileId, 0, sizeof m_fileId);
    m_nLoadStatus = 0;
}

}  // namespace VokD3D

namespace VokD3D {

// Decides for conditions as well as stories. A net type not listed here takes part in nothing, so
// its space gets no levels and no init or reload stories.
bool CVokRuleSpace::IsStoryPlaceEffect(int32_t place) const {
    switch (m_eNetType) {
    case 0:  // client
    case 4:  // client with a stored data path
        return place == PLACE_CLIENT || place == PLACE_SVRCLI;
    case 2:  // zone server
        return place == PLACE_SERVER || place == PLACE_SVRCLI;
    case 3:  // entry server
        return place == PLACE_ENTER_SERVER;
    default:
        return false;
    }
}

bool CVokRuleSpace::AddSlotStory(SDeal* (&slots)[kStorySlots], int& count, SDeal* story, const char* message) {
    if (count >= kMaxSlotStories) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_VIEW, LOG_ERROR, "%s", message);
        return false;
    }
    slots[count++] = story;
    return true;
}

// Levels ascend, and push_front puts the later condition first: conditions 0, 1, 2 with levels 2,
// 1, 2 give level 1 holding 1, then level 2 holding 2 and 0. The global space's levels must be
// built before this runs, because stories may be added to them, and rebuilding them afterwards
// drops those stories. Returns false when an init or reload story found no room; a story without
// its condition is only logged.
bool CVokRuleSpace::AdjustCondtionOrder(CVokRuleSpace* global, uint16_t index) {
    DelCondtionOrder();
    // Condition numbers below the global space's count are left to that space: with 10 there and
    // 14 here, only 10 to 13 are ordered here.
    size_t first = global ? global->m_conditions.size() : 0;
    for (size_t i = first; i < m_conditions.size(); ++i) {
        SPick* pick = &m_conditions[i];
        if (!IsStoryPlaceEffect(pick->place)) continue;
        auto at = m_levels.begin();
        while (at != m_levels.end() && at->level < pick->level) ++at;
        if (at == m_levels.end() || at->level != pick->level) {
            at = m_levels.insert(at, SConditionIndex{});
            at->level = pick->level;
        }
        at->picks.push_front(pick);
    }
    bool fits = true;
    for (size_t i = 0; i < m_stories.size(); ++i) {
        SDeal* story = &m_stories[i];
        if (!IsStoryPlaceEffect(story->place)) continue;
        switch (story->trigger) {
        case TRIGGER_RELOADED:
            // The &= still makes the call after an earlier failure, so the remaining stories are
            // placed all the same.
            fits &= AddSlotStory(m_reloadStories, m_nReloadStoryCount, story, "重载事件过多！");
            break;
        case TRIGGER_INIT:
            fits &= AddSlotStory(m_initStories, m_nInitStoryCount, story, "初始化事件过多！");
            break;
        case TRIGGER_CONDITION:
            // With 10 global conditions, a story on condition 4 is not found here and goes into
            // the global space's list under the same number. The error is also logged when a
            // story's place fits but its condition's does not, since that condition was never
            // ordered.
            if (!AddStoryToConditionIndex(story, index) && !(global && global->AddStoryToConditionIndex(story, index)))
                PLog(0)->Output(kSinks, LOG_ERROR, "Story找不到Condition:系统%d 故事ID%d ！", index,
                                static_cast<int>(i));
            break;
        default:
            break;
        }
    }
    return fits;
}

void CVokRuleSpace::DelCondtionOrder() {
    m_levels.clear();
    m_nInitStoryCount = m_nReloadStoryCount = 0;
    std::fill(std::begin(m_initStories), std::end(m_initStories), nullptr);
    std::fill(std::begin(m_reloadStories), std::end(m_reloadStories), nullptr);
}

// Looks the condition up by address among the ordered ones, so one left out by AdjustCondtionOrder
// counts as not found. The space number is stored beside the story because the list may belong to
// the global space while the story does not.
bool CVokRuleSpace::AddStoryToConditionIndex(SDeal* story, uint16_t space) {
    if (!story || story->condition < 0 || static_cast<size_t>(story->condition) >= m_conditions.size()) return false;
    const SPick* wanted = &m_conditions[story->condition];
    for (SConditionIndex& level : m_levels)
        for (SPick* pick : level.picks)
            if (pick == wanted) {
                level.stories.push_front(SStoryNode{space, story});
                return true;
            }
    return false;
}

// Ties each class the condition names to the instance of its slot: with slotClass 7 and 3, class 7
// gets &m_actInstances[0] and class 3 &m_actInstances[1]. The element's address is stored, so a
// later change of m_actInstances shows through. Classes the condition does not name keep their
// earlier tie; a null pick points every class at element 0. If two slots name the same class, the
// later one wins.
void CVokRuleSpace::ClassInstance(const SPick* pick) {
    if (!pick) {
        for (SInstance**& slot : m_classSlot) slot = &m_actInstances[0];
        return;
    }
    for (int i = 0; i < kMaxSlots && i < pick->slotCount; ++i) {
        int32_t cls = pick->slotClass[i];
        if (cls == kNoIndex) continue;
        // The assert is gone in builds with NDEBUG, where the test after it still turns such a
        // number away.
        assert(cls >= 0 && cls < kMaxRuleClasses);
        if (cls < 0 || cls >= kMaxRuleClasses) continue;
        m_classSlot[cls] = &m_actInstances[i];
    }
}

// Empties only the instances gathered per class; the class definitions and the ties made by
// ClassInstance stay.
void CVokRuleSpace::ClearClass() {
    for (SRuleClass& c : m_classes) {
        c.instances.Clear();
    }
}

}  // namespace VokD3D
