// Built-in script functions 0-73: the rule pass's match lists, instances
// and classes, random numbers, game time and dates, the client ini, the
// system-request code, frame figures, the mouse and the scene under it, and
// the in-game UI. What the sensing, input and UI work has not filled yet
// reads as their neutral values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <list>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/runtime/base/VokDates.h"
#include "game/runtime/dispatch/VokFunc.h"
#include "game/runtime/netlink/VokNetLink.h"
#include "game/runtime/rules/VokExprProgram.h"
#include "game/runtime/rules/VokRuleSpace.h"

namespace VokD3D {

namespace {

// Every message this code logs goes to both the debugger output and the log file.
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Largest offset in days, in either direction and itself included, that AddDays applies; beyond it
// the date comes back unchanged.
constexpr int32_t kDaysBound = 3649269;

// Whether a text has more than `n` bytes, read no further than it must: a
// rule most often asks for a byte near the start of a long text.
bool LongerThan(const char* text, size_t n) {
    // From this index on strnlen does the work, bounded to n + 1 bytes; below it a plain loop is
    // enough.
    constexpr size_t kNear = 16;
    if (n >= kNear) return strnlen(text, n + 1) > n;
    // The loop includes byte n itself, since that byte must exist before the terminator. For n =
    // 2, "ab" fails on its terminator at index 2, while "abc" passes.
    for (size_t i = 0; i <= n; ++i)
        if (!text[i]) return false;
    return true;
}

// Gregorian rule: 2000 is a leap year through the 400 test, 2100 is not, and 2024 is one through
// the 4 test.
bool Leap(int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int MonthDays(int64_t year, int month) {
    // The table is indexed without a check, so the month must already be 1-12. Split tests that
    // before it calls.
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && Leap(year) ? 29 : days[month - 1];
}

// Days since 1 March of year 0 of the proleptic Gregorian calendar.
int64_t Ordinal(int64_t y, int m, int d) {
    // January and February count as the last months of the year before. The leap day then ends the
    // counted year and shifts no later month.
    y -= m <= 2;
    // Integer division truncates towards zero, so negative years are moved down first to get a
    // floor. Year -1 gives era -1 and year 399 within it, which keeps yoe in 0-399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Months run from March = 0, and (153 * month + 2) / 5 is the number of days before one: 31
    // for April, 61 for May. 29 February 2000 is day 365 of counted year 1999 and gets ordinal
    // 730484; 1 March 2000 is day 0 of the next and gets 730485.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// The inverse of Ordinal: it takes a day number apart into era, year of era, day of year and
// month. Both must keep the same March-based count, or AddDays would shift dates.
void Civil(int64_t z, int64_t& y, int& m, int& d) {
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. On the last day of an era, doe = 146096,
    // this gives (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400, a year
    // outside the era.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March, 0-11, the reverse of the formula in Ordinal. Day 365 gives 1827 /
    // 153 = 11, which is February.
    int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next calendar year, which undoes the shift at the start
    // of Ordinal.
    y = yoe + era * 400 + (m <= 2);
}

// Takes a YYMMDD number apart and checks it against the calendar, with years read as 2000-2099.
// 240229 is accepted as 2024-02-29 and 230229 is refused. After a false answer the outputs may be
// unset or out of range, so callers use them on true alone.
bool Split(int32_t date, int& y, int& m, int& d) {
    if (date < 0 || date > 991231) return false;
    y = 2000 + date / 10000;
    m = date / 100 % 100;
    d = date % 100;
    // The month test must come before MonthDays, which indexes its table with the month.
    return m >= 1 && m <= 12 && d >= 1 && d <= MonthDays(y, m);
}

// The bytes of a text that fit in `room` without cutting a two-byte
// character.
size_t Fit(const char* text, size_t room) {
    // A byte of 0x80 or more takes the following byte with it. For one plain byte and two two-byte
    // characters in a room of 4, the index goes 1, 3 and stops there, since 5 would not fit. A
    // lead byte right before the terminator counts as one, so the scan does not step over the end.
    size_t i = 0;
    while (text[i]) {
        size_t n = uint8_t(text[i]) >= 0x80 && text[i + 1] ? 2 : 1;
        if (i + n > room) break;
        i += n;
    }
    return i;
}

// Writes a text into the result buffer, which must hold kScratchTextBytes. A longer text is cut at
// a character boundary with room kept for the terminator, and null becomes an empty text. memmove
// allows the source to overlap the result.
void PutText(SFuncCallParam& b, const char* text) {
    size_t n = text ? Fit(text, kScratchTextBytes - 1) : 0;
    if (n) memmove(b.result.pcData, text, n);
    b.result.pcData[n] = 0;
}

// The common guard before a slot is read: a null instance, missing arrays, and a negative or too
// large slot all read as EDT_ABSENT. The slot is 64 bits and signed so that a negative number from
// a rule is refused and does not wrap into a large index.
uint32_t TypeOf(const SInstance* instance, int64_t slot) {
    if (!instance || !instance->pndType || !instance->uData || slot < 0 || slot >= instance->nwSlotCount)
        return EDT_ABSENT;
    return instance->pndType[slot];
}

// The value of a slot as a number a rule compares with; false when the
// instance lacks the slot (past its slot count, or absent) or the slot
// holds an address, whose bits mean nothing to compare.
bool SlotNumber(const SInstance* instance, int64_t slot, int32_t& value) {
    uint32_t type = TypeOf(instance, slot);
    if (type == EDT_ABSENT || type == EDT_STRING || type == EDT_INSTANCE) return false;
    // Whatever the remaining types are, the value is read through nData, so the comparison is one
    // of integers.
    value = instance->uData[slot].nData;
    return true;
}

// A missing slot equals nothing, not even 0, so callers can tell it from a slot that holds 0.
bool SlotEquals(const SInstance* instance, int64_t slot, int32_t value) {
    int32_t v = 0;
    return SlotNumber(instance, slot, v) && v == value;
}

// Number of match lists to walk, held to kMaxSlots so that a larger slotCount cannot lead past the
// tuples array.
int SlotLists(const SPick* pick) { return pick->slotCount < kMaxSlots ? pick->slotCount : kMaxSlots; }

// Finds the list entry of an instance by address, walking from the head; null when it is not
// listed. NextMatch uses it to turn a stored cursor back into a position, since the cursor keeps
// the instance and not the entry.
SInstanceIndex* FindEntry(const STupleList& list, const SInstance* instance) {
    for (SInstanceIndex* e = list.head; e; e = e->next)
        if (e->instance == instance) return e;
    return nullptr;
}

}  // namespace

bool IsYYMMDD(int32_t date) {
    int y, m, d;
    return Split(date, y, m, d);
}

// Within one year the result is b - a and may be negative: 240110 to 240101 gives -9. When b lies
// in an earlier year the order is turned round: 240101 to 231231 gives 1. With either date
// invalid, `days` is left as the caller set it.
bool DaysBetween(int32_t a, int32_t b, int32_t& days) {
    int ya, ma, da, yb, mb, db;
    if (!Split(a, ya, ma, da) || !Split(b, yb, mb, db)) return false;
    int64_t oa = Ordinal(ya, ma, da), ob = Ordinal(yb, mb, db);
    days = int32_t(yb < ya ? oa - ob : ob - oa);
    return true;
}

// Moves a date through its day number, so month ends and leap years come out right: 231231 plus 1
// is 240101. An invalid date or an offset beyond kDaysBound returns the input. `valid` may be
// null; it reports the date alone, and is true for n = 0 whatever the date holds.
int32_t AddDays(int32_t date, int32_t n, bool* valid) {
    int y, m, d;
    bool ok = Split(date, y, m, d);
    if (valid) *valid = ok || n == 0;
    if (n == 0 || !ok || n > kDaysBound || n < -kDaysBound) return date;
    int64_t year;
    int month, day;
    Civil(Ordinal(y, m, d) + n, year, month, day);
    // The year is folded into two digits, so 991231 plus 1 becomes 101, that is 000101. Large
    // negative offsets reach years below zero, whose remainder is negative; adding 100 brings it
    // back to 0-99.
    int64_t yy = ((year % 100) + 100) % 100;
    return int32_t(yy * 10000 + month * 100 + day);
}

// The generator starts from the clock, as a game expects different draws
// each run; tests seed it through Random().
CVokFunc::CVokFunc() : m_random(CBase::GetTick()) { InstallBuiltins(); }

// Instances are compared by address alone. A null instance is ignored, since it would match each
// cursor that is already clear.
void CVokFunc::OnInstanceDeleted(SInstance* instance) {
    if (!instance) return;
    // Built-in 14 hands this pointer to rules, so it must not outlive the instance.
    if (m_pLastAdded == instance) m_pLastAdded = nullptr;
    ForgetSensedInstance(instance);
    // Conditions of every rule space are searched, not just the current one's, because a cursor
    // keeps its place between calls.
    for (int s = 0; s < kRuleSpaceCount; ++s)
        for (SPick& pick : RuleSpace(s).m_conditions)
            if (pick.cursor == instance) pick.cursor = nullptr;
}

// The base answer comes from a NullNetLink made for the call. Built-ins 20 and 22-24 go through
// this virtual method, so an override changes the time for all of them.
int32_t CVokFunc::GlobalTimeField(int32_t game, int32_t part) {
    NullNetLink local;
    return local.GetGlobalTimeField(game, part);
}

uint32_t CVokFunc::CrossTime() { return CBase::GetTick(); }

// Logs the rule file and the current rule space, and does not stop the caller: built-ins 6, 9 and
// 10 still finish their search and set a result.
void CVokFunc::LogMissingAttribute() {
    PLog(0)->Output(kSinks, LOG_ERROR, "指定集合中不存在该属性！UGD:%s 系统%d ！", UgdPath(), CurRuleSpace());
}

// Next instance of the first match list after the condition's cursor, with
// entries whose slot `slot` holds `value` passed over (none when slot is
// 0); the cursor moves to the answer. A cursor no longer in the list
// restarts nothing: the answer is null and the cursor cleared.
SInstance* CVokFunc::NextMatch(SPick* pick, int64_t slot, int32_t value) {
    if (!pick) return nullptr;
    const STupleList& list = pick->tuples[0];
    SInstanceIndex* at = nullptr;
    if (list.head) {
        // The first entry stands for the whole list in this check, so a call logs at most once.
        // The iteration goes on, and entries without the slot are not passed over.
        if (slot != 0 && TypeOf(list.head->instance, slot) == EDT_ABSENT) LogMissingAttribute();
        // For entries A, B, C with slot values 1, 0, 1 and filter value 0, successive calls answer
        // A, C and null. The call after that starts again at A.
        if (!pick->cursor) {
            at = list.head;
        } else if (SInstanceIndex* from = FindEntry(list, pick->cursor)) {
            at = from->next;
        }
        while (at && slot != 0 && SlotEquals(at->instance, slot, value)) at = at->next;
    }
    // At the end of the list this stores null, which is what makes the next call start from the
    // head.
    pick->cursor = at ? at->instance : nullptr;
    return pick->cursor;
}

// Whether two instances hold equal values in the slots both have. An array
// compares as a set of its elements with as many zeros on each side.
bool CVokFunc::SameValues(const SInstance* a, const SInstance* b) const {
    // Two null instances, or instances without their arrays, are not equal.
    if (!a || !b || !a->uData || !b->uData || !a->pndType || !b->pndType) return false;
    const uint32_t count = std::min(a->nwSlotCount, b->nwSlotCount);
    // Array lengths come from the class of `b`. When its number is outside the class table, each
    // slot is compared on its own.
    const SSubstance* cls = b->ndSubID < Substances().size() ? &Substances()[b->ndSubID] : nullptr;
    for (uint32_t i = 0; i < count;) {
        uint32_t type = a->pndType[i];
        uint32_t length = cls && i < cls->arrayLength.size() ? cls->arrayLength[i] : 1;
        // A length of 0 would leave the loop standing still, so it becomes 1. The next check cuts
        // an array to the slots both instances have: with count 10, i = 8 and length 4, two
        // elements are compared.
        if (length < 1) length = 1;
        if (length > count - i) length = count - i;
        if (type != b->pndType[i] || type == EDT_ABSENT) {
            ++i;
            continue;
        }
        // Addresses need the whole raw value compared; other types are compared through ndData, so
        // bits outside it have no say.
        const bool address = type == EDT_STRING || type == EDT_INSTANCE;
        auto same = [address](const UVokData& x, const UVokData& y) {
            return address ? x.raw == y.raw : x.ndData == y.ndData;
        };
        if (length == 1) {
            if (!same(a->uData[i], b->uData[i])) return false;
            ++i;
            continue;
        }
        auto within = [&](const UVokData* set, const UVokData& v) {
            for (uint32_t k = 0; k < length; ++k)
                if (same(set[k], v)) return true;
            return false;
        };
        const UVokData* x = &a->uData[i];
        const UVokData* y = &b->uData[i];
        uint32_t zerosA = 0, zerosB = 0;
        // Each element must occur on the other side, in both directions, but how often it occurs
        // does not count: {1, 2, 2, 0} equals {2, 1, 1, 0}. Zeros are the exception: {1, 0, 0} and
        // {1, 1, 0} hold the same set but differ with two zeros against one.
        for (uint32_t k = 0; k < length; ++k) {
            if (!within(y, x[k]) || !within(x, y[k])) return false;
            zerosA += (address ? x[k].raw : x[k].ndData) == 0;
            zerosB += (address ? y[k].raw : y[k].ndData) == 0;
        }
        if (zerosA != zerosB) return false;
        i += length;
    }
    return true;
}

CVokFunc::NativeFn CVokFunc::ResolveBuiltin(uint32_t n) const {
    // The size tests come first because m_natives and FuncDefs() are indexed below.
    // InstallBuiltins gives 36, 67 and 70 no function.
    if (n >= uint32_t(kBuiltinCount) || n >= FuncDefs().size() || n == 67 || n == 70 || n == 36) return nullptr;
    const SNative& native = m_natives[n];
    const SFuncInterface& f = FuncDefs()[n];
    // The result kind must agree too. The caller of a resolved text function has to supply the
    // result buffer itself, since the test for a null one is in RunNative and is bypassed here.
    if (!native.fn || (f.returnType == EDT_STRING) != native.text) return nullptr;
    // RunNative's checks, made once: any mismatch leaves the call to it.
    for (int i = 0; native.args[i]; ++i) {
        const char arg = native.args[i];
        // A game's parameter list starts with its reference parameters, so value argument i is
        // declared at refCount + i. With two references, "co" is checked against types 2 and 3. A
        // parameter past the list counts as type 0.
        int at = f.refCount + i;
        int32_t declared = at < f.paramCount && at < kMaxFuncParams ? f.paramTypes[at] : 0;
        if ((arg == 't' && declared != EDT_STRING) || (arg == 'o' && declared != EDT_INSTANCE) ||
            (arg == 'c' && uint32_t(declared) != VT_CONDITION))
            return nullptr;
    }
    return native.fn;
}

// Checks a call against the game's declaration and then runs the function. It tests neither `n`
// nor the function pointer, so the caller must pass an installed built-in that FuncDefs() has too.
bool CVokFunc::RunNative(uint32_t n, SFuncCallParam& b) {
    const SNative& native = m_natives[n];
    // A mismatched result kind or a text call without a buffer answers true and leaves the result
    // as it was.
    if ((b.returnType == EDT_STRING) != native.text || (native.text && !b.result.pcData)) return true;
    const SFuncInterface& f = FuncDefs()[n];
    for (int i = 0; native.args[i]; ++i) {
        const char arg = native.args[i];
        int at = f.refCount + i;
        int32_t declared = at < f.paramCount && at < kMaxFuncParams ? f.paramTypes[at] : 0;
        // A wrongly declared text or instance is passed over silently with true; a wrongly
        // declared condition, below, answers false.
        if ((arg == 't' && declared != EDT_STRING) || (arg == 'o' && declared != EDT_INSTANCE)) return true;
        if (arg == 'c' && uint32_t(declared) != VT_CONDITION) {
            // Nothing is done, and the call says so: a rule that counts on
            // it would otherwise go on as if it had run.
            if (!m_undeclaredConditionTold[n]) {
                // The mark is per function, so one bad declaration does not hide that of another.
                m_undeclaredConditionTold[n] = true;
                PLog(0)->Output(kSinks, LOG_ERROR,
                                "built-in function %d: the game declares argument %d as type %d, not a "
                                "condition; the call does nothing. UGD:%s",
                                int(n), at, int(declared), UgdPath());
            }
            return false;
        }
    }
    return native.fn(*this, b);
}

// Fills the table with lambdas that capture nothing, as each must convert to the plain pointer
// SNative holds. They rely on the checks in RunNative or ResolveBuiltin having passed, so `args`
// must name each argument a body reads as an address.
void CVokFunc::InstallBuiltins() {
    // `args` names the value arguments read as addresses: 't' a text, 'o'
    // an instance, 'c' a condition, anything else a number. A game that declares one of them
    // otherwise, or a text function as a number or the reverse, gets nothing
    // done: the value would be read or written through as an address.
    auto install = [this](int id, bool text, const char* args, bool (*fn)(CVokFunc&, SFuncCallParam&)) {
        m_builtins[size_t(id)] = nullptr;
        m_natives[size_t(id)] = SNative{fn, args, text};
    };
    using B = SFuncCallParam;
    install(0, false, "c", [](CVokFunc&, B& b) {
        const SPick* pick = reinterpret_cast<SPick*>(b.values[0].raw);
        // A condition with slots answers the size of its first match list; one without slots has
        // no list to count and answers its stored number.
        b.result.nData = !pick ? 0 : pick->slotCount ? int32_t(pick->tuples[0].count) : pick->resultOrDirection;
        return true;
    });
    install(1, false, "co", [](CVokFunc&, B& b) {
        const SPick* pick = reinterpret_cast<SPick*>(b.values[0].raw);
        const SInstance* instance = b.values[1].psData;
        int32_t found = 0;
        // The result counts the entries in the first list that holds the instance; later lists are
        // not searched once one has it.
        for (int s = 0; pick && instance && s < SlotLists(pick) && !found; ++s)
            for (SInstanceIndex* e = pick->tuples[s].head; e; e = e->next) found += e->instance == instance;
        return b.result.nData = found, true;
    });
    install(2, false, "c", [](CVokFunc& rt, B& b) {
        SPick* pick = reinterpret_cast<SPick*>(b.values[0].raw);
        // Just conditions marked manual are evaluated on request; for others the call does nothing
        // and still answers true.
        if (pick && pick->manual) rt.UpdateACondition(pick);
        return b.result.nData = 0, true;
    });
    install(3, false, "co", [](CVokFunc& rt, B& b) {
        // Both pointers reach the hook as they are, null included, so an override of StaticPickInc
        // or StaticPickDec has to expect null.
        rt.StaticPickInc(reinterpret_cast<SPick*>(b.values[0].raw), b.values[1].psData);
        return b.result.nData = 0, true;
    });
    install(4, false, "co", [](CVokFunc& rt, B& b) {
        rt.StaticPickDec(reinterpret_cast<SPick*>(b.values[0].raw), b.values[1].psData);
        return b.result.nData = 0, true;
    });
    install(5, false, "c", [](CVokFunc& rt, B& b) {
        // Slot 0 switches the filter off, so this steps through the whole first list.
        return b.result.psData = rt.NextMatch(reinterpret_cast<SPick*>(b.values[0].raw), 0, 0), true;
    });
    // The value names what to leave out: entries whose slot holds it are passed over. Built-ins 9
    // and 10 take the same arguments but look for entries that do hold the value.
    install(6, false, "c", [](CVokFunc& rt, B& b) {
        return b.result.psData = rt.NextMatch(reinterpret_cast<SPick*>(b.values[0].raw), b.values[1].nData,
                                              b.values[2].nData),
               true;
    });
    install(7, false, "co", [](CVokFunc&, B& b) {
        SPick* pick = reinterpret_cast<SPick*>(b.values[0].raw);
        SInstance* instance = b.values[1].psData;
        if (!pick) return true;
        // Null rewinds the iteration. A listed instance becomes the place to go on from, so the
        // next step answers the one after it; an unlisted one leaves the cursor alone. The result
        // is not written.
        if (!instance) pick->cursor = nullptr;
        else if (FindEntry(pick->tuples[0], instance)) pick->cursor = instance;
        return true;
    });
    install(8, false, "c", [](CVokFunc& rt, B& b) {
        const SPick* pick = reinterpret_cast<SPick*>(b.values[0].raw);
        b.result.psData = nullptr;
        // An empty list has to leave here, as its count is the divisor below.
        if (!pick || pick->tuples[0].count == 0) return true;
        uint32_t n = uint32_t(rt.Rand()) % pick->tuples[0].count;
        SInstanceIndex* e = pick->tuples[0].head;
        while (e && n--) e = e->next;
        b.result.psData = e ? e->instance : nullptr;
        return true;
    });
    install(9, false, "c", [](CVokFunc& rt, B& b) {
        const SPick* pick = reinterpret_cast<SPick*>(b.values[0].raw);
        const int64_t slot = b.values[1].nData;
        const int32_t value = b.values[2].nData;
        b.result.psData = nullptr;
        if (!pick || !pick->tuples[0].head) return true;
        const STupleList& list = pick->tuples[0];
        if (slot != 0 && TypeOf(list.head->instance, slot) == EDT_ABSENT) rt.LogMissingAttribute();
        // Matches are counted first, then one number is drawn and a second walk finds that match.
        // With slot values 5, 7, 5, 5, value 5 and a draw of 32, 32 % 3 = 2 picks the third match,
        // the fourth entry. Slot 0 is compared like any other here; it just skips the log.
        uint32_t matches = 0;
        for (SInstanceIndex* e = list.head; e; e = e->next) matches += SlotEquals(e->instance, slot, value);
        // Leaving before the draw avoids a division by zero and leaves the generator where it was.
        if (matches == 0) return true;
        uint32_t n = uint32_t(rt.Rand()) % matches;
        for (SInstanceIndex* e = list.head; e; e = e->next)
            if (SlotEquals(e->instance, slot, value) && n-- == 0) {
                b.result.psData = e->instance;
                break;
            }
        return true;
    });
    install(10, false, "c", [](CVokFunc& rt, B& b) {
        const SPick* pick = reinterpret_cast<SPick*>(b.values[0].raw);
        const int64_t slot = b.values[1].nData;
        const int32_t value = b.values[2].nData;
        b.result.psData = nullptr;
        if (!pick) return true;
        bool anyHas = false;
        for (int s = 0; s < SlotLists(pick) && !b.result.psData; ++s) {
            const STupleList& list = pick->tuples[s];
            // A list whose first entry lacks the slot is skipped as a whole. The error is logged
            // when no list had it, which includes a condition whose lists are all empty.
            if (!list.head || TypeOf(list.head->instance, slot) == EDT_ABSENT) continue;
            anyHas = true;
            for (SInstanceIndex* e = list.head; e; e = e->next)
                if (SlotEquals(e->instance, slot, value)) {
                    b.result.psData = e->instance;
                    break;
                }
        }
        if (!anyHas) rt.LogMissingAttribute();
        return true;
    });
    install(11, false, "oo", [](CVokFunc& rt, B& b) {
        return b.result.bData = rt.SameValues(b.values[0].psData, b.values[1].psData), true;
    });
    // One index into the global rule space's level list, then into the
    // current one's.
    install(12, false, "", [](CVokFunc& rt, B& b) {
        int32_t at = b.values[0].nData;
        b.result.nData = 0;
        if (at < 0) return true;
        // The same index is tried in both spaces and not reduced by the size of the first. With
        // two global levels and five current ones, index 3 answers for the fourth current level;
        // an index past both gives 0.
        for (const CVokRuleSpace* space : {&rt.RuleSpace(0), &rt.CurSpace()}) {
            const std::list<SConditionIndex>& levels = space->Levels();
            if (size_t(at) >= levels.size()) continue;
            auto node = levels.begin();
            std::advance(node, at);
            b.result.nData = int32_t(node->picks.size());
            return true;
        }
        return true;
    });
    install(13, false, "", [](CVokFunc&, B& b) { return b.result.bData = b.values[0].nData != 0, true; });
    install(14, false, "", [](CVokFunc& rt, B& b) { return b.result.psData = rt.m_pLastAdded, true; });
    install(15, false, "", [](CVokFunc& rt, B& b) {
        return b.result.psData = rt.CurSpace().ClassActInstance(b.values[0].nData), true;
    });
    // The raw value is copied whole, so numbers and addresses alike pass through unchanged.
    install(16, false, "", [](CVokFunc&, B& b) { return b.result.raw = b.values[0].raw, true; });
    install(17, false, "o", [](CVokFunc&, B& b) {
        const SInstance* inst = b.values[0].psData;
        return b.result.nData = inst ? int32_t(inst->ndSubID) : -1, true;
    });
    install(18, false, "o", [](CVokFunc&, B& b) {
        const SInstance* inst = b.values[0].psData;
        int64_t slot = b.values[2].nData;
        // The type test must come before uData is read, since it also covers a slot out of range.
        // A slot of a type other than EDT_INT answers false even when its bits match.
        b.result.bData = inst && inst->ndSubID == b.values[1].ndData && TypeOf(inst, slot) == EDT_INT &&
                         inst->uData[slot].nData == b.values[3].nData;
        return true;
    });
    install(19, false, "", [](CVokFunc& rt, B& b) {
        int32_t n = b.values[0].nData;
        // Zero is answered without a draw, as it cannot be a divisor. The remainder takes the sign
        // of the draw, so -5 gives 0-4 just as 5 does.
        return b.result.nData = n == 0 ? 0 : rt.Rand() % n, true;
    });
    install(20, false, "", [](CVokFunc& rt, B& b) {
        return b.result.nData = rt.GlobalTimeField(b.values[0].nData, b.values[1].nData), true;
    });
    install(21, false, "", [](CVokFunc& rt, B& b) { return b.result.ndData = rt.CrossTime(), true; });
    // The real date and time as one number; computed unsigned, so a value
    // past the signed range wraps as defined.
    install(22, false, "", [](CVokFunc& rt, B& b) {
        uint32_t f[6];
        for (int i = 0; i < 6; ++i) f[i] = uint32_t(rt.GlobalTimeField(0, i));
        f[0] %= 100;
        // Every month counts as 31 days, so the numbers sort by time but their differences are not
        // always real seconds: 29 February to 1 March counts as three days. 2024-01-01 00:00:01
        // gives 771379201.
        b.result.ndData = ((((f[0] * 12 + f[1] - 1) * 31 + f[2] - 1) * 24 + f[3]) * 60 + f[4]) * 60 + f[5];
        return true;
    });
    install(23, false, "", [](CVokFunc& rt, B& b) {
        uint32_t y = uint32_t(rt.GlobalTimeField(0, 0)) % 100;
        // The YYMMDD form that built-ins 25 and 26 take: 2024-05-07 gives 240507.
        b.result.ndData = y * 10000 + uint32_t(rt.GlobalTimeField(0, 1)) * 100 + uint32_t(rt.GlobalTimeField(0, 2));
        return true;
    });
    install(24, false, "", [](CVokFunc& rt, B& b) {
        uint32_t f[5];
        for (int i = 0; i < 5; ++i) f[i] = uint32_t(rt.GlobalTimeField(0, i));
        // YYMMDDhhmm as one number: 2024-05-07 09:30 gives 2405070930. That is past the signed
        // range, hence the unsigned arithmetic and ndData.
        b.result.ndData = f[0] % 100 * 100000000u + f[1] * 1000000u + f[2] * 10000u + f[3] * 100u + f[4];
        return true;
    });
    install(25, false, "", [](CVokFunc&, B& b) {
        // DaysBetween does not touch this on failure, so invalid dates answer 0 after the log.
        int32_t days = 0;
        if (!DaysBetween(b.values[0].nData, b.values[1].nData, days))
            PLog(0)->Output(kSinks, LOG_ERROR, "days between %d and %d: not both dates of the form YYMMDD",
                            b.values[0].nData, b.values[1].nData);
        return b.result.nData = days, true;
    });
    install(26, false, "", [](CVokFunc&, B& b) {
        bool valid = true;
        b.result.nData = AddDays(b.values[0].nData, b.values[1].nData, &valid);
        if (!valid)
            PLog(0)->Output(kSinks, LOG_ERROR, "%d days after %d: not a date of the form YYMMDD", b.values[1].nData,
                            b.values[0].nData);
        return true;
    });
    install(27, true, "tt", [](CVokFunc& rt, B& b) {
        ConfigFile ini;
        // Emptied first, so that the early return for a missing path or an unreadable file leaves
        // an empty text. The file is read anew on each call, so a changed setting shows at once.
        b.result.pcData[0] = 0;
        if (!rt.ClientIniPath()[0] || ini.ReadFile(rt.ClientIniPath()) < 0) return true;
        char value[kScratchTextBytes] = {};
        const char* section = b.values[0].pcData ? b.values[0].pcData : "";
        const char* key = b.values[1].pcData ? b.values[1].pcData : "";
        ini.GetString(section, key, value, "");
        PutText(b, value);
        return true;
    });
    install(28, false, "", [](CVokFunc& rt, B& b) {
        // The old code is answered before the new one is stored. EKS_WIN_UNKNOWN asks without
        // changing anything.
        b.result.nData = rt.m_nSysRequest;
        if (b.values[0].nData != EKS_WIN_UNKNOWN) rt.m_nSysRequest = b.values[0].nData;
        return true;
    });
    install(29, true, "", [](CVokFunc& rt, B& b) {
        char* out = b.result.pcData;
        if (b.values[0].nData == 1) {
            // The precision stops the read of the id after 16 bytes, so it needs no terminator. An
            // argument other than 0 or 1 leaves the result untouched.
            snprintf(out, kScratchTextBytes, "[%s][%.16s]", CVokRuleSpace::kTag,
                     reinterpret_cast<const char*>(rt.GameDataId()));
        } else if (b.values[0].nData == 0) {
            const SSenseFrame& s = rt.SenseFrame();
            int fps = rt.Display() ? rt.Display()->m_nFPS : 0;
            // The tick's and the display's timings come with their work.
            snprintf(out, kScratchTextBytes,
                     "FPS : %d\nEntitys : %d\nRender Entitys : %d\nRender Polygons : %d\nTerrain : %d\n"
                     "z总时间片 : %d\n网络 : %d\n鼠标检取 : %d\n更新实例 : %d\n更新条件 : %d\n执行故事 : %d\n"
                     "GV引擎 : %d\n处理删除 : %d\n渲染 : %d\n--2D : %d\n--3D : %d\n相机Pick列表数目 : %d\n"
                     "鼠标Pick列表数目 : %d\n",
                     fps, s.entities, s.renderEntities, s.renderPolygons, s.terrainCells, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0);
        }
        return true;
    });
    install(30, false, "",
            [](CVokFunc& rt, B& b) { return b.result.nData = rt.Display() ? rt.Display()->m_nFPS : 0, true; });
    install(31, false, "", [](CVokFunc& rt, B& b) { return b.result.nData = rt.ResData().m_renderer.width, true; });
    install(32, false, "", [](CVokFunc& rt, B& b) { return b.result.nData = rt.ResData().m_renderer.height, true; });
    install(33, false, "",
            [](CVokFunc& rt, B& b) { return b.result.bData = rt.ResData().m_renderer.value10 != 0, true; });
    install(34, false, "", [](CVokFunc& rt, B& b) {
        // The factor is kept even without a display, so Adapt() still answers it. The result is
        // not written.
        rt.m_fAdapt = b.values[0].fData;
        if (rt.Display()) rt.Display()->SetAdapt(rt.m_fAdapt);
        return true;
    });
    install(35, false, "", [](CVokFunc& rt, B& b) { return b.result.psData = rt.SenseFrame().picked, true; });
    install(37, false, "", [](CVokFunc& rt, B& b) { return b.result.fData = rt.SenseFrame().x, true; });
    install(38, false, "", [](CVokFunc& rt, B& b) { return b.result.fData = rt.SenseFrame().y, true; });
    install(39, false, "", [](CVokFunc& rt, B& b) { return b.result.fData = rt.SenseFrame().z, true; });
    for (int axis = 0; axis < 3; ++axis) {
        // One function per axis, because a lambda that captured `axis` would not convert to a
        // plain function pointer.
        static bool (*const scene[3])(CVokFunc&, B&) = {
            [](CVokFunc& rt, B& b) {
                // Zeros stand as the answer when there is no display.
                float p[3] = {};
                if (rt.Display()) rt.Display()->GetSceneXYZ(p[0], p[1], p[2], b.values[0].nData, b.values[1].nData);
                return b.result.fData = p[0], true;
            },
            [](CVokFunc& rt, B& b) {
                float p[3] = {};
                if (rt.Display()) rt.Display()->GetSceneXYZ(p[0], p[1], p[2], b.values[0].nData, b.values[1].nData);
                return b.result.fData = p[1], true;
            },
            [](CVokFunc& rt, B& b) {
                float p[3] = {};
                if (rt.Display()) rt.Display()->GetSceneXYZ(p[0], p[1], p[2], b.values[0].nData, b.values[1].nData);
                return b.result.fData = p[2], true;
            }};
        install(40 + axis, false, "", scene[axis]);
    }
    install(43, false, "", [](CVokFunc& rt, B& b) { return b.result.fData = rt.SenseFrame().dx, true; });
    install(44, false, "", [](CVokFunc& rt, B& b) { return b.result.fData = rt.SenseFrame().dy, true; });
    install(45, false, "", [](CVokFunc& rt, B& b) { return b.result.fData = rt.SenseFrame().dz, true; });
    install(46, false, "", [](CVokFunc& rt, B& b) {
        const SSenseFrame& s = rt.SenseFrame();
        const SPointerState& p = rt.Input().Pointer();
        // Widened to 64 bits so that the subtraction cannot overflow, whatever the pointer and
        // view positions are.
        int64_t x = int64_t(p.x) - s.viewLeft, y = int64_t(p.y) - s.viewTop;
        const UVokData* a = b.values;
        // Left and top edges belong to the rectangle, right and bottom do not. With the view
        // starting at 20 and the pointer at 120, x is 100: inside 100-101, outside 90-100.
        b.result.bData = s.view == a[0].nData && a[1].nData <= x && x < a[3].nData && a[2].nData <= y && y < a[4].nData;
        return true;
    });
    install(47, false, "", [](CVokFunc& rt, B& b) { return b.result.nData = rt.Input().Pointer().x, true; });
    install(48, false, "", [](CVokFunc& rt, B& b) { return b.result.nData = rt.Input().Pointer().y, true; });
    install(49, false, "", [](CVokFunc& rt, B& b) { return b.result.nData = rt.Input().Pointer().dx, true; });
    install(50, false, "", [](CVokFunc& rt, B& b) { return b.result.nData = rt.Input().Pointer().dy, true; });
    static bool (*const aux[10])(CVokFunc&, B&) = {
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[0], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[1], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[2], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[3], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[4], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[5], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[6], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[7], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[9], true; },
        [](CVokFunc& rt, B& b) { return b.result.fData = rt.Input().Pointer().aux[10], true; }};
    // 51-58 answer the first eight values, 59 and 60 the tenth and eleventh;
    // the ninth is never asked.
    for (int i = 0; i < 10; ++i) install(51 + i, false, "", aux[i]);
    install(61, false, "", [](CVokFunc& rt, B& b) {
        const SPointerState& p = rt.Input().Pointer();
        // Unsigned subtraction wraps where a signed one could overflow. From 15 to 10 it leaves
        // the bits of -5, which read correctly through nData.
        return b.result.ndData = uint32_t(p.x) - uint32_t(p.rememberedX), true;
    });
    install(62, false, "", [](CVokFunc& rt, B& b) {
        const SPointerState& p = rt.Input().Pointer();
        return b.result.ndData = uint32_t(p.y) - uint32_t(p.rememberedY), true;
    });
    install(63, false, "", [](CVokFunc& rt, B& b) { return b.result.nData = rt.Input().Pointer().wheel, true; });
    install(64, true, "", [](CVokFunc& rt, B& b) {
        const char* text = rt.Display() ? rt.Display()->GetMouseStr(b.values[0].nData) : nullptr;
        char copy[260] = {};
        // At most 259 bytes are copied, ending on a whole character; the zeroed array supplies the
        // terminator. PutText may cut further to fit the result.
        if (text) memcpy(copy, text, Fit(text, sizeof copy - 1));
        PutText(b, copy);
        return true;
    });
    install(65, true, "t", [](CVokFunc& rt, B& b) {
        b.result.pcData[0] = 0;
        rt.UI().VokStrBreak(b.result.pcData, int(kScratchTextBytes), b.values[0].pcData ? b.values[0].pcData : "",
                            b.values[1].nData);
        // The last byte is closed by hand here and in 66 and 69, so the text ends inside the
        // buffer even if the UI call filled it.
        b.result.pcData[kScratchTextBytes - 1] = 0;
        return true;
    });
    install(66, true, "", [](CVokFunc& rt, B& b) {
        b.result.pcData[0] = 0;
        rt.UI().GetString(b.values[0].nData, b.result.pcData, int(kScratchTextBytes), 0, 0, false);
        b.result.pcData[kScratchTextBytes - 1] = 0;
        return true;
    });
    install(68, false, "", [](CVokFunc& rt, B& b) {
        unsigned first = 0, second = 0;
        // Two numbers come back and the second is the answer; the first is dropped.
        rt.UI().GetNumber(b.values[0].nData, first, second);
        return b.result.ndData = second, true;
    });
    install(69, true, "", [](CVokFunc& rt, B& b) {
        b.result.pcData[0] = 0;
        rt.UI().GetIMEName(b.result.pcData, int(kScratchTextBytes));
        b.result.pcData[kScratchTextBytes - 1] = 0;
        return true;
    });
    // Character codes are stored as code + 1, so that code 0 can stand
    // inside a text.
    install(71, true, "", [](CVokFunc&, B& b) {
        int32_t n = b.values[0].nData, code = b.values[1].nData;
        // Codes 0-126 are stored as bytes 1-127, so none ends the text or looks like the lead of a
        // two-byte character to Fit. Length 3 and code 65 give three bytes of 66; a refused length
        // or code gives an empty text.
        bool ok = n > 0 && n < 250 && code >= 0 && code < 127;
        memset(b.result.pcData, ok ? code + 1 : 0, ok ? size_t(n) : 0);
        b.result.pcData[ok ? n : 0] = 0;
        return true;
    });
    install(72, true, "t", [](CVokFunc&, B& b) {
        const char* text = b.values[0].pcData;
        int32_t at = b.values[1].nData, code = b.values[2].nData;
        size_t length = text ? Fit(text, kScratchTextBytes - 1) : 0;
        // The position must lie before the end of the text as cut to the buffer, so the terminator
        // is not replaced and the length stays the same.
        if (!text || at < 0 || size_t(at) >= length || code < 0 || code > 126) {
            b.result.pcData[0] = 0;
            return true;
        }
        memmove(b.result.pcData, text, length);
        b.result.pcData[length] = 0;
        b.result.pcData[at] = char(code + 1);
        return true;
    });
    install(73, false, "t", [](CVokFunc&, B& b) {
        const char* text = b.values[0].pcData;
        int32_t at = b.values[1].nData;
        // The inverse of the code + 1 storage: byte 66 answers 65. The cast makes bytes from 0x80
        // up negative on every platform, so 0x81 answers -128. A position outside the text answers
        // 0, the same as a stored code 0.
        b.result.nData = text && at >= 0 && LongerThan(text, size_t(at)) ? int32_t(int8_t(text[at])) - 1 : 0;
        return true;
    });
}

}  // namespace VokD3D
