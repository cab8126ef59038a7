// The rule pass: every condition of every rule space level by level, the
// tuples of live instances that satisfy it, and its stories once per tuple.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/zone/VokZone.h"

namespace VokD3D {

namespace {

constexpr unsigned char kOverflowSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr uint32_t kSortNone = 2;
constexpr int kMaxParentDepth = 1000;

bool IsLive(const SInstance* instance) { return instance && instance->ucActState != 0; }

// A pass over a large class waits on memory once per instance, for its
// fields and again for the slot the condition compares: the records lie a
// kilobyte or more apart. Asking for both a few members ahead lets those
// waits overlap the work on the members before. The slot's place is where a
// record made by the pool keeps its values; for any other record it is a
// harmless guess.
constexpr size_t kFetchAhead = 6;
// A walk that answers each member in place spends far less on it than the
// memory takes to deliver a record, so it asks further ahead.
constexpr size_t kFetchAheadInPlace = 16;

void FetchRecord(const SInstance* instance, uint32_t slot) {
    if (!instance) return;
    __builtin_prefetch(&instance->ndSubID);
    // The fields may straddle two lines.
    __builtin_prefetch(&instance->psNext);
    // Computed as a number: the guess may lie past the record's block.
    if (slot != UINT32_MAX)
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(instance) + sizeof(SInstance) +
                                                         size_t(slot) * sizeof(UVokData)));
}

// The text a record's slot holds, when the record is a plain one that has
// the slot as a text.
void FetchText(const SInstance* instance, uint32_t slot) {
    if (!instance || !instance->uData || !instance->pndType || slot >= instance->nwSlotCount ||
        instance->pndType[slot] != EDT_STRING)
        return;
    if (const char* text = instance->uData[slot].pcData) __builtin_prefetch(text);
}

// The next live member of a class list from `at` on.
CClassInstances::Iterator NextLive(CClassInstances::Iterator at, const CClassInstances::Iterator& end) {
    while (at != end && !IsLive(*at)) ++at;
    return at;
}

// The integer a join compares; false when the instance has no such slot or
// the slot holds an address, whose bits mean nothing to compare.
bool JoinValue(const SInstance* instance, int32_t attrib, int32_t& value) {
    if (attrib < 0) return false;
    const UVokData* slot = instance->Slot(uint32_t(attrib));
    if (!slot) return false;
    const uint32_t type = instance->pndType ? instance->pndType[attrib] : uint32_t(EDT_ABSENT);
    if (type == EDT_STRING || type == EDT_INSTANCE) return false;
    value = slot->nData;
    return true;
}

int CompareText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

// A text's first eight bytes as one number that orders as the bytes do,
// unsigned (as strcmp compares them), zero from its end on.
uint64_t TextHead(const char* text) {
    uint64_t head = 0;
    int i = 0;
    for (; i < 8 && text[i]; ++i) head = head << 8 | uint8_t(text[i]);
    return i == 0 ? 0 : head << (8 * (8 - i));
}

void ClearLists(SPick& pick) {
    for (STupleList& list : pick.tuples) list = STupleList();
}

}  // namespace

void CVokZone::UpdateRuleData() {
    UpdateInstance();
    const uint32_t now = CBase::GetTick();
    m_stats.keyStep = now - m_nPhaseStamp;
    m_nPhaseStamp = now;
    m_nPassNow = now;

    // Lists of conditions this pass has not reached yet would name entries
    // the pass is about to hand out again: they start empty instead.
    m_pickPool.Reset();
    ClearMatchLists();
    m_bPickOverflow = false;
    m_stats.passCleared = 0;
    m_stats.passClearedToo = 0;

    const int spaces = RuleSpaceCount();
    for (int s = 0; s < spaces; ++s)
        for (SPick& pick : RuleSpace(s).m_conditions) pick.passStamp = 0;

    for (int level = 0; level <= 255; ++level) {
        for (int s = 0; s < spaces; ++s) {
            SetCurRuleSpace(s);
            for (const SConditionIndex& node : RuleSpace(s).Levels()) {
                m_byCurLevel = node.level;
                if (node.level > level) break;
                if (node.level != level) continue;
                for (SPick* pick : node.picks)
                    if (!pick->manual) UpdateACondition(pick);
            }
        }
        for (int s = 0; s < spaces; ++s) {
            SetCurRuleSpace(s);
            for (const SConditionIndex& node : RuleSpace(s).Levels()) {
                m_byCurLevel = node.level;
                if (node.level > level) break;
                if (node.level != level) continue;
                UpdateGroupStory(&node);
            }
        }
    }

    for (int s = 0; s < spaces; ++s)
        for (SPick& pick : RuleSpace(s).m_conditions)
            if (pick.lastTime == 0) pick.lastTime = now;

    FinishDelInstances();
    FinishActInstances();
    FinishActInstance();

    SRenderer& renderer = MutableResData().m_renderer;
    if (renderer.value10 == 1) {
        renderer.value10 = 0;
        ShowMainWindow(true);
    }
}

CVokRuleSpace* CVokZone::OwnerSpace(const SPick* pick) {
    auto holds = [pick](CVokRuleSpace& space) {
        const std::vector<SPick>& c = space.m_conditions;
        return !c.empty() && pick >= c.data() && pick < c.data() + c.size();
    };
    if (holds(CurSpace())) return &CurSpace();
    for (int s = 0; s < RuleSpaceCount(); ++s)
        if (holds(RuleSpace(s))) return &RuleSpace(s);
    return nullptr;
}

void CVokZone::UpdateACondition(SPick* pick) {
    if (!pick) return;
    CVokRuleSpace* space = OwnerSpace(pick);
    if (!space) return;
    const uint8_t level = m_byCurLevel;
    if (pick->once && pick->passStamp != 0) return;
    if (pick->passStamp == level) return;

    if (pick->slotCount == 0) pick->resultOrDirection = 0;
    else ClearLists(*pick);

    const uint32_t now = m_nPassNow;
    if (now - pick->lastTime < uint32_t(pick->interval)) return;
    pick->passStamp = level;
    DebugCountCondition();

    SPick* parent = nullptr;
    if (pick->parent != kNoIndex) {
        // Chains were checked for cycles at load, so this ends within the
        // condition count.
        parent = &space->m_conditions[size_t(pick->parent)];
        if (parent->passStamp < level) {
            // A chain as long as the file allows would take the stack with
            // it; no game nests parents anywhere near this deep.
            if (m_nParentDepth >= kMaxParentDepth) {
                PLog(0)->Output(kOverflowSinks, LOG_ERROR, "condition parents nest deeper than %d", kMaxParentDepth);
                return;
            }
            ++m_nParentDepth;
            UpdateACondition(parent);
            --m_nParentDepth;
        }
        const bool satisfied = parent->slotCount ? parent->tuples[0].head != nullptr
                                                 : parent->globalExpress != kNoIndex && parent->resultOrDirection;
        if (!satisfied) return;
    }

    SetLoopValue(pick->loopValue);
    bool global = true;
    if (pick->globalExpress != kNoIndex) {
        UVokData out{};
        SetInstanceFree(true);
        global = ExecExpID(EDT_BOOL, out, pick->globalExpress) && out.bData;
        SetInstanceFree(false);
    }

    int tried = 0;
    if (pick->slotCount == 0) {
        pick->resultOrDirection = global ? 1 : 0;
        tried = global ? 1 : 0;
    } else if (global) {
        space->ClassInstance(pick);
        const int inherited = std::min<int>(pick->inheritedSlots, pick->slotCount);
        SInstanceIndex* cursors[kMaxSlots] = {};
        if (inherited > 0 && parent && pick->slotCount == 1) {
            m_bConditionStopped = false;
            tried = OneSlotTuples(pick, *space, nullptr, parent->tuples[0].head);
        } else if (inherited > 0 && parent) {
            for (int i = 0; i < inherited; ++i) cursors[i] = parent->tuples[i].head;
            m_bConditionStopped = false;
            while (cursors[0]) {
                bool aligned = true;
                for (int i = 1; i < inherited; ++i) aligned = aligned && cursors[i];
                if (!aligned) break;
                tried += ConditionInstance(pick, cursors);
                if (m_bConditionStopped) break;
                for (int i = 0; i < inherited; ++i) cursors[i] = cursors[i]->next;
            }
        } else {
            tried = ConditionInstance(pick, cursors);
        }
    }

    if (pick->slotCount && pick->tuples[0].head && pick->sortType != kSortNone) SortMatches(pick, *space);

    if (tried > 0) pick->lastTime = pick->interval ? 0 : now;
}

int CVokZone::ConditionInstance(SPick* pick, SInstanceIndex** cursors) {
    if (!pick || !cursors) return 0;
    CVokRuleSpace* space = OwnerSpace(pick);
    if (!space) return 0;
    const int slots = std::min<int>(pick->slotCount, kMaxSlots);
    const int fixed = std::min<int>(pick->inheritedSlots, slots);
    for (int i = 0; i < fixed; ++i)
        if (!cursors[i]) return 0;

    using Iterator = CClassInstances::Iterator;
    static const CClassInstances kNone;
    const CClassInstances* lists[kMaxSlots] = {&kNone, &kNone, &kNone};
    Iterator at[kMaxSlots] = {kNone.end(), kNone.end(), kNone.end()};
    Iterator ends[kMaxSlots] = {kNone.end(), kNone.end(), kNone.end()};
    for (int i = fixed; i < slots; ++i) {
        const int32_t cls = pick->slotClass[i];
        if (cls < 0 || size_t(cls) >= space->m_classes.size()) return 0;
        lists[i] = &space->m_classes[size_t(cls)].instances;
        ends[i] = lists[i]->end();
        at[i] = NextLive(lists[i]->begin(), ends[i]);
        if (at[i] == ends[i]) return 0;
    }
    if (slots == 2 && fixed == 0) return ConditionPairs(pick, *space, *lists[0], *lists[1]);
    if (slots == 1 && fixed == 0) return OneSlotTuples(pick, *space, lists[0], nullptr);

    SetTargetInstance(nullptr);
    int count = 0;
    SInstance* tuple[kMaxSlots] = {};
    // Only the innermost list is walked member after member.
    const uint32_t fetchSlot = slots > fixed ? DirectCompareSlot(pick->tupleExpress) : UINT32_MAX;
    for (;;) {
        if (slots > fixed) FetchRecord(at[slots - 1].Ahead(kFetchAhead), fetchSlot);
        bool joined = true;
        bool haveReference = false;
        int32_t reference = 0;
        for (int i = 0; i < slots; ++i) {
            tuple[i] = i < fixed ? cursors[i]->instance : *at[i];
            space->SetActInstance(uint8_t(i), tuple[i]);
            if (pick->joinAttrib[i] == 0) continue;
            int32_t value = 0;
            const bool has = tuple[i] && JoinValue(tuple[i], pick->joinAttrib[i], value);
            if (has && !haveReference) {
                haveReference = true;
                reference = value;
                continue;
            }
            if (!has || value != reference) {
                if (i < fixed) return 0;
                joined = false;
                break;
            }
        }
        if (joined) {
            ++count;
            bool holds = true;
            if (pick->tupleExpress != kNoIndex) {
                UVokData out{};
                holds = ExecExpID(EDT_BOOL, out, pick->tupleExpress) && out.bData;
            }
            if (holds && !AppendTuple(pick, tuple)) {
                // A tuple is taken whole or not at all; the lists stay
                // aligned and the enumeration of this condition ends.
                m_bConditionStopped = true;
                return count;
            }
        }

        int i = slots - 1;
        for (; i >= fixed; --i) {
            ++at[i];
            at[i] = NextLive(at[i], ends[i]);
            if (at[i] != ends[i]) break;
            at[i] = NextLive(lists[i]->begin(), ends[i]);
        }
        if (i < fixed) return count;
    }
}

int CVokZone::OneSlotTuples(SPick* pick, CVokRuleSpace& space, const CClassInstances* members,
                            SInstanceIndex* from) {
    // The general walk above for one slot, member by member: the active
    // instance, the join, the count, the tuple expression and the entry,
    // with the evaluator and the active slot left as its last member
    // leaves them.
    const bool inherited = members == nullptr;
    const int32_t join = pick->joinAttrib[0];
    const int32_t express = pick->tupleExpress;
    CVokExpress::SSlotCompare plan;
    bool planned = express != kNoIndex && PlanSlotCompare(express, 0, plan);
    const uint32_t fetchSlot = planned ? plan.number : DirectCompareSlot(express);
    bool lastPlanned = false;
    SInstance* last = nullptr;
    bool visited = false;
    int count = 0;
    SetTargetInstance(nullptr);

    const std::vector<SInstance*>* entries = inherited ? nullptr : &members->Entries();
    const size_t end = inherited ? 0 : entries->size();
    size_t k = 0;
    SInstanceIndex* cursor = from;
    const size_t fetchAhead = planned ? kFetchAheadInPlace : kFetchAhead;
    // The parent's list is followed as far ahead as the class's vector is.
    SInstanceIndex* ahead = from;
    for (size_t i = 0; inherited && ahead && i < fetchAhead; ++i) ahead = ahead->next;
    auto finish = [&] {
        if (visited) space.SetActInstance(0, last);
        if (lastPlanned) FinishSlotCompares(plan);
    };
    for (;;) {
        SInstance* instance;
        if (inherited) {
            if (!cursor) break;
            if (ahead) {
                FetchRecord(ahead->instance, fetchSlot);
                ahead = ahead->next;
            }
            instance = cursor->instance;
            cursor = cursor->next;
            // Each of the parent's tuples starts an enumeration of its own.
            SetTargetInstance(nullptr);
        } else {
            // The vector may grow (never shrink below `end`, unless a
            // removal compacts it) while an evaluation runs.
            if (k >= end || k >= entries->size()) break;
            if (k + fetchAhead < entries->size()) FetchRecord((*entries)[k + fetchAhead], fetchSlot);
            instance = (*entries)[k++];
            if (!IsLive(instance)) continue;
        }
        last = instance;
        visited = true;
        if (join != 0) {
            int32_t value = 0;
            if (!instance || !JoinValue(instance, join, value)) continue;
        }
        ++count;
        bool holds = true;
        if (express != kNoIndex) {
            const int answer = planned ? SlotCompare(plan, instance) : -1;
            if (answer >= 0) {
                holds = answer != 0;
                lastPlanned = true;
            } else {
                space.SetActInstance(0, instance);
                UVokData out{};
                holds = ExecExpID(EDT_BOOL, out, express) && out.bData;
                lastPlanned = false;
                // What the evaluation ran (a function evaluating another
                // condition...) may have pointed the class elsewhere.
                if (planned) planned = PlanSlotCompare(express, 0, plan);
            }
        }
        if (holds && !AppendOne(pick, instance)) {
            m_bConditionStopped = true;
            finish();
            return count;
        }
    }
    finish();
    return count;
}

int CVokZone::ConditionPairs(SPick* pick, CVokRuleSpace& space, const CClassInstances& outer,
                             const CClassInstances& inner) {
    // The walk above, row by row: a pair that does not join evaluates
    // nothing, so only the pairs that do are handed to the expression,
    // and the active instances end as the walk would leave them.
    using Iterator = CClassInstances::Iterator;
    const Iterator outerEnd = outer.end(), innerEnd = inner.end();
    const Iterator innerBegin = NextLive(inner.begin(), innerEnd);
    const int32_t join0 = pick->joinAttrib[0], join1 = pick->joinAttrib[1];
    SetTargetInstance(nullptr);
    int count = 0;
    SInstance* lastOuter = nullptr;
    SInstance* lastInner = nullptr;
    if (pick->tupleExpress == kNoIndex) {
        // Nothing is evaluated between pairs, so nothing changes the inner
        // members or their join values while the walk runs: each is read
        // once, not once per row. The row's room is kept from pass to pass.
        struct SMember {
            SInstance* instance;
            bool joins;
            int32_t value;
        };
        static thread_local std::vector<SMember> row;
        row.clear();
        // A pair found: counted, made the active instances and kept; false
        // once the pick can keep no more.
        auto take = [&](SInstance* first, SInstance* second) {
            ++count;
            space.SetActInstance(0, first);
            space.SetActInstance(1, second);
            SInstance* const tuple[kMaxSlots] = {first, second, nullptr};
            if (AppendTuple(pick, tuple)) return true;
            m_bConditionStopped = true;
            return false;
        };
        for (Iterator b = innerBegin; b != innerEnd; b = NextLive(++b, innerEnd)) {
            SMember m{*b, true, 0};
            if (join1 != 0) m.joins = JoinValue(m.instance, join1, m.value);
            row.push_back(m);
        }
        if (join0 != 0 && join1 != 0) {
            // Both sides joined: each outer member pairs with the members
            // of its value only, found among the row's joining members in
            // order of value and then of place, so in the row's order.
            static thread_local std::vector<uint32_t> byValue;
            byValue.clear();
            for (uint32_t i = 0; i < row.size(); ++i)
                if (row[i].joins) byValue.push_back(i);
            std::sort(byValue.begin(), byValue.end(), [](uint32_t x, uint32_t y) {
                return row[x].value != row[y].value ? row[x].value < row[y].value : x < y;
            });
            for (Iterator a = NextLive(outer.begin(), outerEnd); a != outerEnd; a = NextLive(++a, outerEnd)) {
                SInstance* first = *a;
                lastOuter = first;
                int32_t reference = 0;
                if (!JoinValue(first, join0, reference)) continue;
                // The row walk would have passed every member.
                if (!row.empty()) lastInner = row.back().instance;
                auto at = std::lower_bound(byValue.begin(), byValue.end(), reference,
                                           [](uint32_t x, int32_t v) { return row[x].value < v; });
                for (; at != byValue.end() && row[*at].value == reference; ++at)
                    if (!take(first, row[*at].instance)) return count;
            }
            space.SetActInstance(0, lastOuter);
            if (lastInner) space.SetActInstance(1, lastInner);
            return count;
        }
        for (Iterator a = NextLive(outer.begin(), outerEnd); a != outerEnd; a = NextLive(++a, outerEnd)) {
            SInstance* first = *a;
            lastOuter = first;
            int32_t reference = 0;
            const bool haveReference = join0 != 0;
            if (haveReference && !JoinValue(first, join0, reference)) continue;
            for (const SMember& m : row) {
                lastInner = m.instance;
                if (!m.joins || (haveReference && join1 != 0 && m.value != reference)) continue;
                if (!take(first, m.instance)) return count;
            }
        }
        space.SetActInstance(0, lastOuter);
        if (lastInner) space.SetActInstance(1, lastInner);
        return count;
    }
    for (Iterator a = NextLive(outer.begin(), outerEnd); a != outerEnd; a = NextLive(++a, outerEnd)) {
        SInstance* first = *a;
        lastOuter = first;
        int32_t reference = 0;
        const bool haveReference = join0 != 0;
        if (haveReference && !JoinValue(first, join0, reference)) continue;
        for (Iterator b = innerBegin; b != innerEnd; b = NextLive(++b, innerEnd)) {
            SInstance* second = *b;
            lastInner = second;
            if (join1 != 0) {
                int32_t value = 0;
                if (!JoinValue(second, join1, value) || (haveReference && value != reference)) continue;
            }
            ++count;
            space.SetActInstance(0, first);
            space.SetActInstance(1, second);
            bool holds = true;
            if (pick->tupleExpress != kNoIndex) {
                UVokData out{};
                holds = ExecExpID(EDT_BOOL, out, pick->tupleExpress) && out.bData;
            }
            SInstance* const tuple[kMaxSlots] = {first, second, nullptr};
            if (holds && !AppendTuple(pick, tuple)) {
                m_bConditionStopped = true;
                return count;
            }
        }
    }
    space.SetActInstance(0, lastOuter);
    if (lastInner) space.SetActInstance(1, lastInner);
    return count;
}

namespace {
// A match list is newest first.
void PushFront(STupleList& list, SInstanceIndex* entry, SInstance* instance) {
    entry->instance = instance;
    entry->next = list.head;
    if (list.head) list.head->prev = entry;
    else list.tail = entry;
    list.head = entry;
    ++list.count;
}
}  // namespace

bool CVokZone::AppendTuple(SPick* pick, SInstance* const* instances) {
    const int slots = std::min<int>(pick->slotCount, kMaxSlots);
    SInstanceIndex* entries[kMaxSlots] = {};
    if (!m_pickPool.AllocTogether(slots, entries)) {
        TellPickOverflow();
        return false;
    }
    for (int i = 0; i < slots; ++i) PushFront(pick->tuples[i], entries[i], instances[i]);
    m_bMatchListsEmpty = false;
    return true;
}

bool CVokZone::AppendOne(SPick* pick, SInstance* instance) {
    SInstanceIndex* entry = m_pickPool.Alloc();
    if (!entry) {
        TellPickOverflow();
        return false;
    }
    PushFront(pick->tuples[0], entry, instance);
    m_bMatchListsEmpty = false;
    return true;
}

void CVokZone::TellPickOverflow() {
    if (!m_bPickOverflow) PLog(0)->Output(kOverflowSinks, LOG_ERROR, "！！！条件索引缓冲区溢出");
    m_bPickOverflow = true;
    m_bExit = true;
}

void CVokZone::SortMatches(SPick* pick, CVokRuleSpace& space) {
    const int slots = std::min<int>(pick->slotCount, kMaxSlots);
    const uint32_t type = pick->sortType;
    const bool text = type == EDT_STRING;

    // A sort expression may call a function that evaluates another
    // condition: the nested sort then works on a vector of its own.
    std::vector<SSortTuple> tuples;
    tuples.swap(m_sortTuples);
    tuples.clear();
    // Text keys are laid end to end in one buffer: no key is a copy of its own.
    std::string keys;
    keys.swap(m_sortKeys);
    keys.clear();
    SInstanceIndex* at[kMaxSlots] = {};
    for (int i = 0; i < slots; ++i) at[i] = pick->tuples[i].head;
    // A key that is a text slot of the first instance is read in place.
    CVokExpress::SSlotCompare plan;
    bool planned = text && pick->sortExpress != kNoIndex && PlanSlotText(pick->sortExpress, 0, plan);
    bool lastPlanned = false;
    // Read in place, a key costs little beside the waits for its record and
    // its text: the record is asked for well ahead, the text once the
    // record is likely there.
    SInstanceIndex* farAhead = planned ? at[0] : nullptr;
    SInstanceIndex* nearAhead = farAhead;
    for (size_t i = 0; farAhead && i < kFetchAheadInPlace; ++i) {
        farAhead = farAhead->next;
        if (i == kFetchAheadInPlace / 2) nearAhead = farAhead;
    }
    for (uint32_t order = 0; at[0]; ++order) {
        if (farAhead) {
            FetchRecord(farAhead->instance, plan.number);
            farAhead = farAhead->next;
        }
        if (nearAhead) {
            FetchText(nearAhead->instance, plan.number);
            nearAhead = nearAhead->next;
        }
        SSortTuple t{};
        t.order = order;
        for (int i = 0; i < slots; ++i) {
            t.instances[i] = at[i] ? at[i]->instance : nullptr;
            space.SetActInstance(uint8_t(i), t.instances[i]);
        }
        t.key.raw = 0;
        // A failed evaluation leaves the key 0, or the empty text.
        if (text) {
            t.key.raw = keys.size();
            if (planned && SlotText(plan, t.instances[0], keys)) {
                lastPlanned = true;
            } else if (pick->sortExpress != kNoIndex) {
                ExecExpText(pick->sortExpress, keys);
                lastPlanned = false;
                if (planned) planned = PlanSlotText(pick->sortExpress, 0, plan);
            }
            keys.push_back('\0');
        } else if (pick->sortExpress != kNoIndex) {
            ExecExpID(type, t.key, pick->sortExpress);
        }
        tuples.push_back(t);
        for (int i = 0; i < slots; ++i) at[i] = at[i] ? at[i]->next : nullptr;
    }
    if (lastPlanned) FinishSlotTexts(plan);

    // Equal keys keep the order they were matched in.
    const bool ascending = pick->resultOrDirection != 0;
    if (type == EDT_INT) {
        std::sort(tuples.begin(), tuples.end(), [ascending](const SSortTuple& a, const SSortTuple& b) {
            if (a.key.nData != b.key.nData) return ascending ? a.key.nData < b.key.nData : a.key.nData > b.key.nData;
            return a.order < b.order;
        });
    } else if (text) {
        for (SSortTuple& t : tuples) {
            t.key.pcData = keys.data() + t.key.raw;
            t.head = TextHead(t.key.pcData);
        }
        std::sort(tuples.begin(), tuples.end(), [ascending](const SSortTuple& a, const SSortTuple& b) {
            if (a.head != b.head) return ascending ? a.head < b.head : a.head > b.head;
            const int c = CompareText(a.key.pcData, b.key.pcData);
            if (c != 0) return ascending ? c < 0 : c > 0;
            return a.order < b.order;
        });
    }

    for (int i = 0; i < slots; ++i) at[i] = pick->tuples[i].head;
    for (SSortTuple& t : tuples) {
        for (int i = 0; i < slots && at[i]; ++i) at[i]->instance = t.instances[i];
        if (at[0]) at[0]->pcKey = nullptr;
        if (at[0] && !text) at[0]->nKey = t.key.nData;
        for (int i = 0; i < slots; ++i) at[i] = at[i] ? at[i]->next : nullptr;
    }
    tuples.clear();
    if (tuples.capacity() > m_sortTuples.capacity()) tuples.swap(m_sortTuples);
    if (keys.capacity() > m_sortKeys.capacity()) keys.swap(m_sortKeys);
}

void CVokZone::UpdateGroupStory(const SConditionIndex* entry) {
    if (!entry) return;
    const uint8_t level = m_byCurLevel;
    m_byCurLevel = entry->level;
    for (const SStoryNode& story : entry->stories) {
        const int remembered = CurRuleSpace();
        ProcessConditionStory(&story);
        SetCurRuleSpace(remembered);
    }
    m_byCurLevel = level;
}

void CVokZone::ProcessConditionStory(const SStoryNode* node) {
    if (!node || !node->story) return;
    const SDeal* story = node->story;
    if (story->condition < 0) return;
    CVokRuleSpace& current = CurSpace();
    if (size_t(story->condition) >= current.m_conditions.size()) return;
    SPick* pick = &current.m_conditions[size_t(story->condition)];
    if (pick->level != m_byCurLevel) return;
    SetLoopValue(pick->loopValue);
    const int slots = std::min<int>(pick->slotCount, kMaxSlots);
    for (int i = 0; i < slots; ++i)
        if (!pick->tuples[i].head) return;
    if (node->space >= RuleSpaceCount()) return;

    const int remembered = CurRuleSpace();
    SetCurRuleSpace(node->space);
    CVokRuleSpace& own = CurSpace();
    const std::vector<SDeal>& table = own.m_stories;
    SetCurStoryId(!table.empty() && story >= table.data() && story < table.data() + table.size()
                      ? int32_t(story - table.data())
                      : -1);
    own.ClassInstance(pick);

    auto run = [&](SInstanceIndex* const* at) {
        if (DebugLinkOn()) DebugStoryStep(node->space, CurStoryId(), at, slots);
        for (int e = story->eventCount; e >= 1; --e) {
            for (int i = 0; i < slots; ++i) own.SetActInstance(uint8_t(i), at[i]->instance);
            DoEvent(story->events[e - 1]);
        }
    };
    if (slots == 0) {
        if (pick->resultOrDirection) run(nullptr);
    } else {
        SInstanceIndex* at[kMaxSlots] = {};
        for (int i = 0; i < slots; ++i) at[i] = pick->tuples[i].head;
        while (at[0]) {
            bool aligned = true;
            for (int i = 1; i < slots; ++i) aligned = aligned && at[i];
            if (!aligned) break;
            run(at);
            for (int i = 0; i < slots; ++i) at[i] = at[i]->next;
        }
    }

    SetCurRuleSpace(remembered);
    FinishFileBuf();
}

void CVokZone::StaticPickInc(SPick* pick, SInstance* instance) {
    if (!pick || !instance || pick->slotCount > 1) return;
    SInstanceIndex* entry = m_pickPool.Alloc();
    if (!entry) {
        TellPickOverflow();
        return;
    }
    entry->instance = instance;
    STupleList& list = pick->tuples[0];
    entry->next = list.head;
    if (list.head) list.head->prev = entry;
    else list.tail = entry;
    list.head = entry;
    ++list.count;
    m_bMatchListsEmpty = false;
}

void CVokZone::StaticPickDec(SPick* pick, SInstance* instance) {
    if (!pick || !instance || pick->slotCount > 1) return;
    STupleList& list = pick->tuples[0];
    for (SInstanceIndex* entry = list.head; entry; entry = entry->next) {
        if (entry->instance != instance) continue;
        if (entry->prev) entry->prev->next = entry->next;
        else list.head = entry->next;
        if (entry->next) entry->next->prev = entry->prev;
        else list.tail = entry->prev;
        entry->prev = entry->next = nullptr;
        --list.count;
        return;
    }
}

void CVokZone::ClearMatchLists() {
    if (m_bMatchListsEmpty) return;
    for (int s = 0; s < RuleSpaceCount(); ++s)
        for (SPick& pick : RuleSpace(s).m_conditions) ClearLists(pick);
    m_bMatchListsEmpty = true;
}

void CVokZone::OnInstanceDeleted(SInstance* instance) {
    CVokEvent::OnInstanceDeleted(instance);
    ClearMatchLists();
}

}  // namespace VokD3D
