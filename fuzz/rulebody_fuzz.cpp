// Rule bodies and their string pools as the OBJ files carry them: a refused
// body keeps nothing and gives its pool items back; an accepted one holds
// only indices inside its own tables, and every string operand points into
// its pool.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/io/ByteCursor.h"
#include "fuzz/FuzzSupport.h"
#include "game/runtime/rules/VokRuleSpace.h"

using namespace VokD3D;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// An index is either -1 for none or a position below n. The sign is tested before the cast, since
// a value such as -2 would turn into a huge size_t. With an empty table n is 0, and -1 alone
// passes.
bool ExprOk(int32_t v, size_t n) { return v == -1 || (v >= 0 && size_t(v) < n); }

// Tests indices against the tables they point into, so it needs a body that LoadRuleObj has
// accepted. Function and substance numbers have no table in the rule space and are measured
// against the bounds given to the loader: with three parameter counts, funcId may be 0 to 2.
void CheckTables(const CVokRuleSpace& r, const SRuleBounds& b) {
    const size_t ne = r.m_expresses.size();
    for (const SVariableDef& v : r.m_variables) Check(ExprOk(v.initExpress, ne));
    for (const SAttribObj& a : r.m_attribObjs) Check(a.stepCount >= 1 && a.stepCount <= 8);
    for (const SFuncCall& c : r.m_funcCalls) Check(c.funcId >= 0 && size_t(c.funcId) < b.funcParamCounts.size());
    for (const SClassMember& m : r.m_classMembers)
        Check(m.substance >= 0 && uint32_t(m.substance) < b.substanceCount && ExprOk(m.filterExpress, ne));
    Check(r.m_classes.size() <= 100);
    for (const SRuleClass& c : r.m_classes)
        for (uint32_t m : c.members) Check(m < r.m_classMembers.size());
    for (const SPick& p : r.m_conditions) {
        Check(p.slotCount <= 3 && p.inheritedSlots <= p.slotCount);
        Check(ExprOk(p.parent, r.m_conditions.size()) && ExprOk(p.tupleExpress, ne));
        for (int s = 0; s < p.slotCount; ++s)
            Check(p.slotClass[s] >= 0 && size_t(p.slotClass[s]) < r.m_classes.size());
        Check(p.lastTime == 1);
    }
    for (const SEvent& e : r.m_events)
        for (const SAttrExpress& a : e.items) Check(a.valueExpress < ne);
    for (const SDeal& d : r.m_stories) {
        Check(ExprOk(d.condition, r.m_conditions.size()));
        for (uint16_t i = 0; i < d.eventCount; ++i) Check(d.events[i] < r.m_events.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("rulebody");
    static TDMemPool<SRunOperate>* ops = [] {
        auto* p = new TDMemPool<SRunOperate>;
        p->Create(4096);
        return p;
    }();
    static TDMemPool<uint32_t>* idx = [] {
        auto* p = new TDMemPool<uint32_t>;
        p->Create(1024);
        return p;
    }();
    static CVokRuleSpace* space = new CVokRuleSpace;
    SRuleBounds bounds;
    bounds.funcParamCounts = {0, 2, 16};
    bounds.substanceCount = 3;

    // The pools outlive each input, so both start again from zero. The refusal check below relies
    // on that, as it expects Used() to be back at 0.
    ops->Rewind(0);
    idx->Rewind(0);
    ByteCursor in(data, size);
    if (!space->LoadRuleObj(in, *ops, *idx, bounds, 1)) {
        Check(ops->Used() == 0 && idx->Used() == 0);
        Check(space->m_expresses.empty() && space->m_stories.empty() && space->m_conditions.empty());
        return 0;
    }
    CheckTables(*space, bounds);
    // The rest of the input is the string pool.
    if (space->LoadRuleUST(in, nullptr, nullptr, 1)) {
        const char* pool = space->m_stringPool.get();
        for (const SRunExpress& e : space->m_expresses)
            for (uint16_t i = 0; i < e.itemCount; ++i)
                if (e.items[i].type == kOperandString) {
                    const char* t = e.items[i].value.pcData;
                    // The pointer must lie inside the pool before strlen may follow it. The text's
                    // end may equal the pool's end: in a pool of 4 bytes, a text at offset 1 may
                    // have at most 3 characters before its terminator.
                    Check(t >= pool && t < pool + space->m_nStringPoolSize);
                    Check(t + strlen(t) <= pool + space->m_nStringPoolSize);
                }
    } else {
        Check(!space->m_stringPool && space->m_nStringPoolSize == 0);
    }
    // The rule space is static as well, so an accepted body is cleared before the next input
    // loads.
    space->ClearUGDData();
    return 0;
}
