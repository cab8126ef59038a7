/*
 * Checks the expressions of the rule spaces into programs of steps and evaluates them by id,
 * converting the value to the type asked for. ExecExpID chooses between prepared calls, a direct
 * slot comparison and the general walk, where Run keeps a value stack and GetOpndVal fetches
 * operands. Arguments and array indexes are expressions too, so evaluation re-enters itself at a
 * deeper level. The levels share one error, kept from its first setter, and one pool of scratch
 * texts, emptied when the outermost evaluation ends. Programs must be checked before call plans
 * are made from them.
 */
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/runtime/expressions/VokExpress.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The ndSubID of an instance that holds variables instead of a class's attributes. It is no index
// into Substances(), so class lookups must be preceded by a range test or by IsVariableInstance.
constexpr uint32_t kVariableClass = 0xFFFFFFFFu;
// One bit for each scratch text: 8 texts would give 255. kScratchTexts has to stay below 32, since
// shifting a 32-bit one by 32 is undefined.
constexpr uint32_t kAllScratch = (1u << kScratchTexts) - 1;

// A bool is read from the low byte alone, so whatever the upper bytes of raw hold has no say in
// it.
uint8_t Low(uint64_t raw) { return uint8_t(raw & 0xFF); }
int32_t AsInt(uint64_t raw) { return int32_t(uint32_t(raw)); }
// Reinterprets the low 32 bits instead of converting them: 0x3F800000 reads as 1.0f, not as
// 1065353216.
float AsFloat(uint64_t raw) { return std::bit_cast<float>(uint32_t(raw)); }
// Goes through uint32_t so that the upper half stays zero: -1 becomes 0x00000000FFFFFFFF, without
// sign extension to 64 bits.
uint64_t IntRaw(int32_t n) { return uint32_t(n); }
uint64_t FloatRaw(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t BoolRaw(bool b) { return b ? 1u : 0u; }
const char* Text(uint64_t raw) { return reinterpret_cast<const char*>(uintptr_t(raw)); }
uint64_t TextRaw(const char* p) { return uintptr_t(p); }

// Operators leave their text results as VT_SCRATCH_STRING while operands start as EDT_STRING; code
// that handles stack values has to accept both.
bool IsText(uint32_t t) { return t == EDT_STRING || t == VT_SCRATCH_STRING; }
bool IsNumber(uint32_t t) { return t == EDT_INT || t == EDT_FLOAT; }
// A call's answer that an outermost evaluation asking for its type takes
// as it stands.
bool IsAnswer(uint32_t t) { return t == EDT_INT || t == EDT_FLOAT || t == EDT_BOOL; }

// Whether `text` is the `n` bytes at `from`, still ended where its size
// says (a function may have written into it, its end included).
bool Holds(const std::string& text, const char* from, size_t n) {
    // p[n] may be read because the sizes are compared first, and a std::string keeps a zero at
    // index size(). A function that overwrote that zero makes the test fail, so the text is
    // assigned again.
    const char* p = text.data();
    if (text.size() != n || p[n] != 0) return false;
    // Most literals are short: compared in place rather than by a call.
    if (n > 16) return memcmp(p, from, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != from[i]) return false;
    return true;
}

// How many bytes of a text fit in `room` bytes without splitting a
// double-byte character.
size_t FitLength(const char* text, size_t room) {
    // room does not count the closing zero. Two double-byte characters take 4 bytes: with room 3
    // the answer is 2, so the second is dropped whole. A lead byte standing right before the
    // closing zero counts as one byte, otherwise the walk would step over the end.
    size_t i = 0;
    while (text[i]) {
        size_t n = (uint8_t(text[i]) >= 0x81 && uint8_t(text[i]) <= 0xFE && text[i + 1]) ? 2 : 1;
        if (i + n > room) break;
        i += n;
    }
    return i;
}

}  // namespace

// m_frames is one block cut into kMaxExprDepth rows of kMaxExprItems values; nesting level d works
// in row d - 1. Scratch text i begins at byte i * kScratchTextBytes, and all of them start out
// zeroed.
CVokExpress::CVokExpress()
    : m_frames(new Value[size_t(kMaxExprDepth) * kMaxExprItems]),
      m_scratchTexts(new char[size_t(kScratchTexts) * kScratchTextBytes]()) {}

CVokExpress::~CVokExpress() = default;

// The pointer goes into the current rule space's table, so it holds only until that table changes.
// A negative number converted to unsigned lands past the end and answers null.
const SAttribObj* CVokExpress::GetAttribObj(unsigned index) {
    const std::vector<SAttribObj>& table = CurSpace().m_attribObjs;
    return index < table.size() ? &table[index] : nullptr;
}

int CVokExpress::ScratchInUse() const { return std::popcount(m_scratchUsed); }

void CVokExpress::OnGameLoaded() {
    CVokFunc::OnGameLoaded();
    CheckExpressions();
}

// With the counts at zero no id is below them, so ExecExpID's shortcuts stay shut and PlannedPath
// declines. This is done before the base class clears its data, so that neither can use programs
// of tables that are going away.
void CVokExpress::ClearUGDData() {
    m_tablesChecked.fill(false);
    m_checkedPrograms.fill(0);
    CVokFunc::ClearUGDData();
}

// ---- checking ----

void CVokExpress::LogMalformed(int space, size_t id, const std::string& why) {
    PLog(0)->Output(kSinks, LOG_ERROR, "表达式不合法:UGD:%s 系统%d 表达式ID%zu: %s", UgdPath(), space, id,
                    why.c_str());
}

// Rebuilds steps, programs and call plans of every rule space. A space's steps lie in one vector
// and a program keeps the offset of its first step. A malformed expression keeps its place in the
// list, so an expression id indexes m_expresses and m_programs alike.
void CVokExpress::CheckExpressions() {
    for (int s = 0; s < kRuleSpaceCount; ++s) {
        CVokRuleSpace& space = RuleSpace(s);
        // The limits are the sizes of this space's own tables, the key sets being shared.
        // MakeFuncVal later uses a step's call number as an index without a range test of its own,
        // so it leans on the check made with these sizes.
        SExprLimits limits;
        limits.attribObjs = space.m_attribObjs.size();
        limits.funcCalls = space.m_funcCalls.size();
        limits.keySets = ResData().m_keySets.size();
        m_steps[size_t(s)].clear();
        m_programs[size_t(s)].assign(space.m_expresses.size(), SExprProgram());
        for (size_t id = 0; id < space.m_expresses.size(); ++id) {
            const SRunExpress& e = space.m_expresses[id];
            std::string why;
            if (!CheckExpression(e.items, e.itemCount, limits, m_steps[size_t(s)], m_programs[size_t(s)][id], why))
                LogMalformed(s, id, why);
        }
        // Comes after the loop, because the plans read literal arguments out of the finished steps
        // and programs. The count below is set after it: ExecExpID takes an id under that count as
        // leave to index m_programCalls.
        PrepareCalls(s);
        m_tablesChecked[size_t(s)] = true;
        m_checkedPrograms[size_t(s)] = m_programs[size_t(s)].size();
    }
}

// The sign is tested before the cast, so a negative id answers null. A malformed program is
// returned like another one; callers have to look at its ok before using its steps.
const SExprProgram* CVokExpress::Program(int space, int32_t id) const {
    if (space < 0 || space >= kRuleSpaceCount || id < 0) return nullptr;
    const std::vector<SExprProgram>& p = m_programs[size_t(space)];
    return size_t(id) < p.size() ? &p[size_t(id)] : nullptr;
}

// ---- errors and scratch texts ----

void CVokExpress::SetError(int code, const char* format, ...) {
    if (m_nErrorCode != EXPR_OK) return;  // the first error tells what went wrong
    m_nErrorCode = code;
    // A longer message is cut to 511 bytes by vsnprintf, which still closes it with a zero.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_errorText = text;
}

// Hands out the lowest free text: with bits 0 and 2 in use (mask 5) it takes number 1 and the mask
// becomes 7. The text is emptied, so a function that writes nothing into it answers an empty text.
// When all are taken the answer is -1 and the error is set.
int CVokExpress::TakeScratch() {
    for (int i = 0; i < kScratchTexts; ++i)
        if (!(m_scratchUsed & (1u << i))) {
            m_scratchUsed |= 1u << i;
            m_scratchTexts[size_t(i) * kScratchTextBytes] = 0;
            return i;
        }
    SetError(EXPR_NO_SCRATCH, "同时使用的临时字符串超过%d个;", kScratchTexts);
    return -1;
}

// Clears just the bit. The bytes stay readable until the next TakeScratch, but a text that is
// needed longer must be copied before this call. Setting scratch to -1 makes a second call for the
// same value do nothing.
void CVokExpress::FreeScratch(Value& v) {
    if (v.scratch >= 0) m_scratchUsed &= ~(1u << v.scratch);
    v.scratch = -1;
}

// Gives a stack value a buffer of its own and points raw at it. A null text becomes an empty one,
// a long text is cut at a whole character. If the pool is exhausted the value stays as it was and
// the error is set.
bool CVokExpress::ScratchCopy(const char* text, Value& v) {
    int i = TakeScratch();
    if (i < 0) return false;
    char* buffer = &m_scratchTexts[size_t(i) * kScratchTextBytes];
    size_t n = text ? FitLength(text, kScratchTextBytes - 1) : 0;
    if (n) memcpy(buffer, text, n);
    buffer[n] = 0;
    v.scratch = int8_t(i);
    v.raw = TextRaw(buffer);
    return true;
}

// ---- evaluation ----

bool CVokExpress::ExecExpID(uint32_t type, UVokData& out, int32_t id) {
    // Two common programs asked from outside any evaluation are answered
    // as the general way would, without its steps: a single function call,
    // and an attribute compared with a number (the rule pass's commonest
    // question). A space not checked counts no programs, and a negative id
    // is past any count.
    if (m_nDepth == 0 && id != int32_t(kNoExpression16)) {
        const size_t s = size_t(CurRuleSpace());
        if (size_t(id) < m_checkedPrograms[s]) {
            if (const SCallPlan* plan = m_programCalls[s][size_t(id)]) {
                // The commonest call of all, a number asked as the type the
                // function answers: ready plans alone answer a type.
                if (plan->answers == type && m_bPreparedCalls && (m_scratchUsed & kAllScratch) != kAllScratch)
                    return CallAnswering(type, out, id, *plan);
                m_nLastExpId = id;
                // The two attribute-number types ask for the number in a path, not for a value. A
                // program that is a call has no path, so it goes to ExecExp, which reports that
                // without making the call.
                if (m_bPreparedCalls && type != VT_ATTRIB_NUMBER && type != VT_ATTRIB_NUMBER2)
                    return CallOnly(type, out, id, uint32_t(m_programs[s][size_t(id)].call));
                return ExecExpGeneral(type, out, id);
            }
            m_nLastExpId = id;
            const SExprProgram& program = m_programs[s][size_t(id)];
            if (program.attribCompare) return ExecExpCompare(type, out, id, program);
            return ExecExpGeneral(type, out, id);
        }
    }
    m_nLastExpId = id;
    return ExecExpGeneral(type, out, id);
}

// Tries the slot comparison first. DirectCompare writes to out only when it succeeds, so the
// general evaluation can start afresh after a refusal. On success the error, the scratch texts and
// the last result type are set as an outermost evaluation would leave them.
bool CVokExpress::ExecExpCompare(uint32_t type, UVokData& out, int32_t id, const SExprProgram& program) {
    if ((type == EDT_BOOL || type == EDT_INT) && m_bDirectCompare && program.ok &&
        DirectCompare(m_steps[size_t(CurRuleSpace())].data() + program.first, out)) {
        m_nErrorCode = EXPR_OK;
        m_errorText.clear();
        m_scratchUsed = 0;
        m_nLastResultType = EDT_BOOL;
        return true;
    }
    return ExecExpGeneral(type, out, id);
}

// Kept out of ExecExpID, so that the shortcuts above need no frame of its size.
bool CVokExpress::ExecExpGeneral(uint32_t type, UVokData& out, int32_t id) {
    // No expression is no error: the answer is false and zero, with nothing logged and the earlier
    // error left alone. A text that out still owned is released, or it would leak when raw is
    // cleared.
    if (id < 0 || id == int32_t(kNoExpression16)) {
        if (type == EDT_STRING) FreeText(out.pcData);
        out.raw = 0;
        return false;
    }
    bool outer = m_nDepth == 0;
    // Nested evaluations share the outer one's error: a failed argument
    // fails the whole expression.
    if (outer) {
        m_nErrorCode = EXPR_OK;
        m_errorText.clear();
    }
    bool ran = ExecExp(type, out, id);
    // Done only back at the outermost level, where no stack value is left that could point into a
    // scratch text. A text result has already been copied out by Convert.
    if (m_nDepth == 0) m_scratchUsed = 0;
    return Finish(type, out, id, ran, outer);
}

// With the pool full, the evaluation of a literal argument would not be sure to succeed, so the
// quick way is refused and CallPrepared decides argument by argument.
inline bool CVokExpress::QuickReady(const SCallPlan& plan) const {
    return plan.ready && (m_scratchUsed & kAllScratch) != kAllScratch;
}

// Zeroes what an earlier call left in the first block beyond the coming call's arguments. No
// reference is kept, as quick calls have none. valuesUsed is still the old number afterwards: the
// caller must store the new one.
void CVokExpress::CleanFirstLevel(int values) {
    SLevelBlock& level = m_levelBlocks[0];
    SFuncCallParam& block = level.block;
    for (int i = 0; i < level.refsUsed; ++i) {
        block.refInstances[i] = nullptr;
        block.refAttribs[i] = 0;
    }
    for (int i = values; i < level.valuesUsed; ++i) {
        block.values[i].raw = 0;
        block.valueInstances[i] = nullptr;
    }
    level.refsUsed = 0;
}

// Fills the first level's block for a plan whose arguments are all literals. The block is reused
// between calls: if the last call had 3 values and this one has 1, slots 1 and 2 are zeroed first,
// so that the function finds there what a new block would hold.
inline SFuncCallParam& CVokExpress::QuickArgs(const SCallPlan& plan) {
    SLevelBlock& level = m_levelBlocks[0];
    SFuncCallParam& block = level.block;
    const int values = plan.params;  // no references
    if (level.refsUsed || level.valuesUsed > values) CleanFirstLevel(values);
    level.valuesUsed = uint8_t(values);
    if (plan.packed) {
        // Past the arguments the slots read as a new block's: zeros.
        static_assert(sizeof plan.packedValues == kPackedValues * sizeof block.values[0]);
        memcpy(&block.values[0], plan.packedValues, sizeof plan.packedValues);
        memset(&block.valueInstances[0], 0, kPackedValues * sizeof block.valueInstances[0]);
        // Evaluating the arguments one after another would leave the id of the last one here, so
        // the shortcut sets the same.
        if (values) m_nLastExpId = int32_t(plan.lastExpress);
        block.result.raw = 0;
        block.returnType = plan.returnType;
        return block;
    }
    const SCallArg* args = plan.args;
    // Number literals get here when there are more of them than packedValues can hold.
    if (plan.literalsOnly) {
        for (int slot = 0; slot < values; ++slot) {
            block.values[slot].raw = args[slot].value;
            block.valueInstances[slot] = nullptr;
        }
    } else {
        QuickTextArgs(args, values, block);
    }
    if (values) m_nLastExpId = int32_t(args[values - 1].express);
    block.result.raw = 0;
    block.returnType = plan.returnType;
    return block;
}

// Fills slots from a mixture of number and text literals. Texts are lent from m_argTexts, whose
// first kMaxFuncParams entries belong to level 1, so the slot alone is the index. The function may
// write into them, and an empty text is passed as null.
void CVokExpress::QuickTextArgs(const SCallArg* args, int values, SFuncCallParam& block) {
    for (int slot = 0; slot < values; ++slot) {
        const SCallArg& a = args[slot];
        block.valueInstances[slot] = nullptr;
        if (a.kind == ARG_LITERAL) {
            block.values[slot].raw = a.value;
            continue;
        }
        // As CallPrepared takes a literal text: the copy the last call
        // left is kept while it still holds the literal.
        std::string& text = m_argTexts[size_t(slot)];
        if (!a.value) text.clear();
        else if (!Holds(text, Text(a.value), a.length)) text.assign(Text(a.value), a.length);
        block.values[slot].pcData = text.empty() ? nullptr : text.data();
    }
}

inline void CVokExpress::ClearError() {
    m_nErrorCode = EXPR_OK;
    // Most often empty already: left unwritten then.
    if (!m_errorText.empty()) [[unlikely]]
        m_errorText.clear();
}

// The depth is 1 while the function runs, so an expression it evaluates itself counts as nested.
// At depth 0 such an evaluation would clear the error and the scratch texts of the one in
// progress.
inline void CVokExpress::EnterReady(const SCallPlan& plan, SFuncCallParam& block) {
    m_nDepth = 1;
    if (plan.native) {
        block.funcId = plan.funcId;
        plan.native(*this, block);
    } else {
        // A library numbers its functions from its own first id: function 205 of a library that
        // starts at 200 is called as 5. The block gets the full number back afterwards.
        block.funcId = plan.localId;
        plan.entry(*plan.plugin, block);
        block.funcId = plan.funcId;
    }
    m_nDepth = 0;
}

// The short ending for a number asked for as the type it is. If it answers false, out is untouched
// and the block still holds the result, so CallOnlyTaken can finish the same call without
// repeating it.
inline bool CVokExpress::TakeAnswer(uint32_t type, UVokData& out, const SFuncCallParam& block) {
    // The function may have failed, or changed what it answers.
    if (m_nErrorCode != EXPR_OK || block.returnType != type) return false;
    m_nLastResultType = type;
    out.raw = ResultRaw(block.result);
    m_scratchUsed = 0;
    return true;
}

// Evaluates a program that is a single call. It works in the first level's block and sets the
// depth to 1 and back to 0, so it must be entered from outside any evaluation, as ExecExpID
// ensures.
bool CVokExpress::CallOnly(uint32_t type, UVokData& out, int32_t id, uint32_t callIndex) {
    // The plans were made with the programs (the caller saw them checked).
    const SCallPlan& plan = m_callPlans[size_t(CurRuleSpace())][callIndex];
    // Only a quick plan is ever ready.
    if (!QuickReady(plan)) return CallOnlyGeneral(type, out, id, callIndex);
    ClearError();
    SFuncCallParam& block = QuickArgs(plan);
    EnterReady(plan, block);
    // CallOnlyEnd's answer for a number asked as the type it is, the call
    // gone well.
    if (IsAnswer(type) && TakeAnswer(type, out, block)) return true;
    return CallOnlyTaken(type, out, id);
}

// Relies on plan.answers being equal to type, which implies a ready plan, packed number literals
// and a number or bool as the answer. That is why type can stand in for the plan's return type and
// packedValues can be copied at its full size.
bool CVokExpress::CallAnswering(uint32_t type, UVokData& out, int32_t id, const SCallPlan& plan) {
    ClearError();
    // QuickArgs for packed number literals.
    SLevelBlock& level = m_levelBlocks[0];
    SFuncCallParam& block = level.block;
    const int values = plan.params;
    if (level.refsUsed || level.valuesUsed > values) [[unlikely]]
        CleanFirstLevel(values);
    level.valuesUsed = uint8_t(values);
    memcpy(&block.values[0], plan.packedValues, sizeof plan.packedValues);
    memset(&block.valueInstances[0], 0, kPackedValues * sizeof block.valueInstances[0]);
    // A call without arguments evaluates no other expression, so its own id remains the last one.
    m_nLastExpId = values ? int32_t(plan.lastExpress) : id;
    block.result.raw = 0;
    block.returnType = type;
    EnterReady(plan, block);
    if (TakeAnswer(type, out, block)) return true;
    return CallOnlyTaken(type, out, id);
}

// The -1 says that no scratch text was lent: a quick plan never has a text as its return type.
bool CVokExpress::CallOnlyTaken(uint32_t type, UVokData& out, int32_t id) {
    Value result;
    TakeCallResult(m_levelBlocks[0].block, -1, result);
    return CallOnlyEnd(type, out, id, result);
}

bool CVokExpress::CallOnlyGeneral(uint32_t type, UVokData& out, int32_t id, uint32_t callIndex) {
    m_nErrorCode = EXPR_OK;
    m_errorText.clear();
    SCallPlan& plan = m_callPlans[size_t(CurRuleSpace())][callIndex];
    // As the operand starts before its call answers.
    Value result{VT_FUNC_CALL, -1, callIndex};
    m_nDepth = 1;
    if (plan.funcId >= 0) CallPrepared(plan, callIndex, result, 1);
    m_nDepth = 0;
    return CallOnlyEnd(type, out, id, result);
}

bool CVokExpress::CallOnlyEnd(uint32_t type, UVokData& out, int32_t id, Value& result) {
    // The same two errors stop an evaluation in GetOpndVal. After another error the value is still
    // converted, but Finish then finds the error set and turns the answer into false and zero.
    const bool ran = m_nErrorCode != EXPR_NO_SCRATCH && m_nErrorCode != EXPR_TOO_DEEP;
    if (ran) {
        m_nLastResultType = result.type == VT_SCRATCH_STRING ? uint32_t(EDT_STRING) : result.type;
        // A number asked as the type it is needs none of Convert's cases.
        if (result.type == type && (type == EDT_INT || type == EDT_FLOAT || type == EDT_BOOL)) out.raw = result.raw;
        else Convert(type, result, out);
    }
    // Must follow Convert, which copies a text answer out of its scratch buffer.
    m_scratchUsed = 0;
    // Finish's answer for a call that went well and needs no instance check.
    if (ran && m_nErrorCode == EXPR_OK && type != EDT_INSTANCE) return true;
    return Finish(type, out, id, ran, true);
}

// The common end of an evaluation: it turns ran and the error code into the answer, and logs
// failures. It answers true only if the evaluation ran through with no error at any level.
bool CVokExpress::Finish(uint32_t type, UVokData& out, int32_t id, bool ran, bool outer) {
    if (ran && m_nErrorCode == EXPR_OK) {
        // A reference to an instance that no longer passes InstanceValid is replaced by null. The
        // evaluation still counts as successful and leaves just a warning.
        if (type == EDT_INSTANCE && out.psData && !InstanceValid(out.psData)) {
            PLog(0)->Output(kSinks, LOG_WARNING, "无效实例:UGD:%s 系统%d 类别%d 表达式ID%d ！", UgdPath(),
                            CurRuleSpace(), int(out.psData->ndSubID), id);
            out.raw = 0;
        }
        return true;
    }
    // An evaluation can stop without naming a reason; it is given one here so that the log line
    // below has a text and outer levels see a failure.
    if (m_nErrorCode == EXPR_OK) SetError(EXPR_TYPE_MISMATCH, "类型不匹配;");
    // A malformed expression was logged when the game loaded, and a nesting
    // too deep is told once by the outermost evaluation.
    if (m_nErrorCode != EXPR_MALFORMED && (outer || m_nErrorCode != EXPR_TOO_DEEP))
        PLog(0)->Output(kSinks, LOG_ERROR, "非法运算操作！%s UGD:%s 系统%d 表达式ID%d ！", m_errorText.c_str(),
                        UgdPath(), CurRuleSpace(), id);
    // out may already own a text converted before the error was noticed, so it is released before
    // the pointer is cleared.
    if (type == EDT_STRING) FreeText(out.pcData);
    out.raw = 0;
    return false;
}

// Appends the text to into, avoiding an allocation. Convert writes to the sink when the depth
// equals m_nTextSinkDepth, which keeps texts of nested arguments out of it. If into holds "ab" and
// the result is "cd" it ends as "abcd"; after a failure it is cut back to 2 bytes.
bool CVokExpress::ExecExpText(int32_t id, std::string& into) {
    // A function inside may sort texts of its own: the sink is restored.
    std::string* const outerSink = m_textSink;
    const int outerDepth = m_nTextSinkDepth;
    m_textSink = &into;
    m_nTextSinkDepth = m_nDepth;
    const size_t had = into.size();
    UVokData out{};
    const bool ok = ExecExpID(EDT_STRING, out, id);
    m_textSink = outerSink;
    m_nTextSinkDepth = outerDepth;
    FreeText(out.pcData);  // never set while the sink takes the text
    // A failure answers no text, even when the result was already taken.
    if (!ok) into.resize(had);
    return ok;
}

bool CVokExpress::ExecExp(uint32_t type, UVokData& out, int32_t id) {
    CVokRuleSpace& space = CurSpace();
    int s = CurRuleSpace();
    if (size_t(id) >= space.m_expresses.size()) {
        SetError(EXPR_NO_ATTRIBUTE, "表达式ID%d超出范围;", id);
        return false;
    }
    // Catches tables that were not checked yet or have changed in size. All spaces are checked
    // again, which also remakes the call plans, so pointers to programs or steps must be taken
    // after this line.
    if (m_programs[size_t(s)].size() != space.m_expresses.size()) CheckExpressions();
    const SExprProgram& program = m_programs[size_t(s)][size_t(id)];
    if (!program.ok) {
        SetError(EXPR_MALFORMED, "表达式不合法;");
        return false;
    }
    const SExprStep* steps = m_steps[size_t(s)].data() + program.first;
    // Asks for the first number of an attribute path. Nothing is evaluated and no instance is
    // needed, which is why it is answered before the depth test.
    if (type == VT_ATTRIB_NUMBER || type == VT_ATTRIB_NUMBER2) {
        const SAttribObj* path = steps[0].type == VT_ATTRIB_OBJ ? GetAttribObj(uint32_t(steps[0].value)) : nullptr;
        if (!path) {
            SetError(EXPR_NO_ATTRIBUTE, "表达式不是属性;");
            return false;
        }
        out.raw = path->attribIds[0];
        return true;
    }
    // m_frames has kMaxExprDepth rows, so at this depth no row is left for another level. The test
    // also ends expressions that lead back to themselves through their arguments or indexes.
    if (m_nDepth >= kMaxExprDepth) {
        SetError(EXPR_TOO_DEEP, "表达式嵌套超过%d层;", kMaxExprDepth);
        return false;
    }
    // A bool and an int hold a comparison's answer alike.
    if (program.attribCompare && (type == EDT_BOOL || type == EDT_INT) && m_bDirectCompare &&
        DirectCompare(steps, out)) {
        if (m_nDepth == 0) m_nLastResultType = EDT_BOOL;
        return true;
    }
    Value result;
    ++m_nDepth;
    // One operand (a literal, a path, a call) is its own value: the value
    // stack is not needed for it.
    bool ok = program.count == 1 ? GetOpndVal(steps[0], result) : Run(program, steps, result);
    // Lowered before Convert runs: the text sink is recognised by the depth at which the
    // evaluation was entered.
    --m_nDepth;
    if (!ok) return false;
    if (m_nDepth == 0) m_nLastResultType = result.type == VT_SCRATCH_STRING ? uint32_t(EDT_STRING) : result.type;
    Convert(type, result, out);
    return true;
}

// Turns the result into the type asked for; the first matching case wins. It cannot fail: a pair
// that makes no sense, such as a number asked for as a text, gives zero or null. For a text, out
// must be zeroed or own its old text, because that is freed.
void CVokExpress::Convert(uint32_t type, Value& result, UVokData& out) {
    const uint32_t r = result.type == VT_SCRATCH_STRING ? uint32_t(EDT_STRING) : result.type;
    const uint64_t v = result.raw;
    if (type == EDT_INT && r == EDT_FLOAT) {
        out.raw = IntRaw(FloatToInt(AsFloat(v)));
    } else if (type == EDT_INT && r == EDT_BOOL) {
        out.raw = IntRaw(Low(v) != 0);
    } else if (type == EDT_FLOAT && r == EDT_INT) {
        // The number is converted and then stored as bits: int 3 becomes 3.0f, held as 0x40400000.
        out.raw = FloatRaw(float(AsInt(v)));
    } else if (type == EDT_STRING && r == EDT_STRING) {
        // out may be the very slot the expression read from, as ModifyData passes it. Freeing here
        // is possible because operand texts were copied to scratch buffers, so text does not point
        // at the memory released.
        FreeText(out.pcData);
        out.raw = 0;
        const char* text = Text(v);
        if (m_textSink && m_nDepth == m_nTextSinkDepth) {
            if (text) m_textSink->append(text);
        } else if (text && *text) {
            out.pcData = DupText(text, strlen(text));
        }
        FreeScratch(result);
    } else if (type == VT_CONDITION && r == VT_CONDITION) {
        // A condition is answered as an address inside the table, good until that table changes.
        // Numbers below the size of space 0's list belong to it; others index the current space's
        // list unshifted. With 10 shared conditions, 4 is global[4] and 12 is own[12].
        uint32_t n = uint32_t(v);
        std::vector<SPick>& global = RuleSpace(0).m_conditions;
        std::vector<SPick>& own = CurSpace().m_conditions;
        out.raw = 0;
        if (n < global.size())
            out.raw = uintptr_t(&global[n]);
        else if (n < own.size())
            out.raw = uintptr_t(&own[n]);
    } else if (type == r) {
        out.raw = v;
    } else if (type == VT_NOT_STRING && r == EDT_STRING) {
        out.raw = 0;
        FreeScratch(result);
    } else if (type == EDT_STRING) {
        FreeText(out.pcData);
        out.raw = 0;
    } else if (type == EDT_INSTANCE) {
        // Any other type asked for as an instance becomes null, so that a number is not followed
        // as a pointer.
        out.raw = 0;
    } else if ((type == EDT_BOOL || type == EDT_INT || type == EDT_FLOAT) && r == EDT_STRING) {
        // The address of a scratch text is no number.
        out.raw = 0;
        FreeScratch(result);
    } else {
        out.raw = v;
    }
}

// Names the attribute slot a class-path comparison looks at, without evaluating it. UINT32_MAX
// means that the expression is no such comparison. In a two-step '#' path, attribIds[0] is the
// class and attribIds[1] the attribute.
uint32_t CVokExpress::DirectCompareSlot(int32_t id) {
    const int space = CurRuleSpace();
    if (!m_bDirectCompare || id < 0 || id == int32_t(kNoExpression16) || space < 0 || space >= kRuleSpaceCount)
        return UINT32_MAX;
    const std::vector<SExprProgram>& programs = m_programs[size_t(space)];
    if (size_t(id) >= programs.size()) return UINT32_MAX;
    const SExprProgram& program = programs[size_t(id)];
    if (!program.ok || !program.attribCompare || program.first >= m_steps[size_t(space)].size()) return UINT32_MAX;
    const SAttribObj* path = GetAttribObj(uint32_t(m_steps[size_t(space)][program.first].value));
    if (!path || path->kind[0] != '#' || path->stepCount != 2) return UINT32_MAX;
    return path->attribIds[1];
}

// Answers a program laid out as path, constant, operator (steps 0, 1 and 2). False means "not
// answered here", not "the comparison is false": the caller then evaluates in full. No error is
// set, so that the full evaluation is the one to report it.
bool CVokExpress::DirectCompare(const SExprStep* steps, UVokData& out) {
    // Left to the general way, where GetAttribObjData raises the error for a path that needs an
    // instance.
    if (m_bInstanceFree) return false;
    CVokRuleSpace& space = CurSpace();
    const SAttribObj* path = GetAttribObj(uint32_t(steps[0].value));
    if (!path) return false;
    // The two paths that reach their attribute in one step without an
    // index: a class's active instance, and the target (or the first
    // active instance).
    SInstance* instance = nullptr;
    uint32_t number = 0, index = 0;
    if (path->kind[0] == '#' && path->stepCount == 2) {
        instance = space.ClassActInstance(int32_t(path->attribIds[0]));
        number = path->attribIds[1];
        index = path->indexExpress[1];
    } else if (path->kind[0] != '#' && path->kind[0] != '5' && path->stepCount == 1) {
        instance = m_pTarget ? m_pTarget : space.ActInstance(0);
        number = path->attribIds[0];
        index = path->indexExpress[0];
    } else {
        return false;
    }
    // An index has to be evaluated and checked against the array's size, which this shortcut does
    // not do.
    if (uint16_t(index) != kNoExpression16) return false;
    const int answer = CompareSlot(instance, number, steps[1].type, steps[1].value, uint32_t(steps[2].value));
    if (answer < 0) return false;
    out.raw = BoolRaw(answer != 0);
    return true;
}

// Finds the path of a program that can be run over many members by slot number alone. Null sends
// the caller back to ordinary evaluation. program and steps may already be set when null is
// returned, so they count only together with a path.
const SAttribObj* CVokExpress::PlannedPath(int32_t id, int actSlot, const SExprProgram*& program,
                                           const SExprStep*& steps) {
    // Only where ExecExpID would run the program the same way for every
    // member: an outermost evaluation, with instances, of a checked program.
    const int s = CurRuleSpace();
    if (m_nDepth != 0 || m_bInstanceFree || m_scratchUsed != 0 || id < 0 || id == int32_t(kNoExpression16) ||
        s < 0 || s >= kRuleSpaceCount || !m_tablesChecked[size_t(s)])
        return nullptr;
    const std::vector<SExprProgram>& programs = m_programs[size_t(s)];
    if (size_t(id) >= programs.size()) return nullptr;
    program = &programs[size_t(id)];
    if (program->call >= 0 || !program->ok || program->count == 0 ||
        size_t(program->first) + program->count > m_steps[size_t(s)].size())
        return nullptr;
    steps = m_steps[size_t(s)].data() + program->first;
    if (steps[0].type != VT_ATTRIB_OBJ) return nullptr;
    const SAttribObj* path = GetAttribObj(uint32_t(steps[0].value));
    if (!path || path->kind[0] != '#' || path->stepCount != 2 || uint16_t(path->indexExpress[1]) != kNoExpression16)
        return nullptr;
    // The class must stand for the slot walked, not for another one.
    CVokRuleSpace& space = CurSpace();
    if (space.ClassActSlot(int32_t(path->attribIds[0])) != actSlot) return nullptr;
    // The rule space's variables number their slots apart.
    if (space.m_variableInstance && space.m_variableInstance->ndSubID != kVariableClass) return nullptr;
    return path;
}

// Copies what the comparison needs out of its three steps: slot number, constant with its type,
// and operator. plan is left untouched on false, so the caller must look at the answer before
// using it.
bool CVokExpress::PlanSlotCompare(int32_t id, int actSlot, SSlotCompare& plan) {
    const SExprProgram* program = nullptr;
    const SExprStep* steps = nullptr;
    if (!m_bDirectCompare) return false;
    const SAttribObj* path = PlannedPath(id, actSlot, program, steps);
    if (!path || !program->attribCompare || program->count != 3) return false;
    plan.id = id;
    plan.number = path->attribIds[1];
    plan.constantType = steps[1].type;
    plan.constant = steps[1].value;
    plan.op = uint32_t(steps[2].value);
    return true;
}

// The counterpart for a program that is just the path, with a count of 1. Only id and number are
// written; the constant and the operator in plan keep what they held. The type of the slot is not
// looked at here.
bool CVokExpress::PlanSlotText(int32_t id, int actSlot, SSlotCompare& plan) {
    const SExprProgram* program = nullptr;
    const SExprStep* steps = nullptr;
    if (!m_bDirectCompare) return false;
    const SAttribObj* path = PlannedPath(id, actSlot, program, steps);
    if (!path || program->count != 1) return false;
    plan.id = id;
    plan.number = path->attribIds[1];
    return true;
}

// Works through the steps with operands before their operator. For 2 + 3 * 4 the steps are 2, 3,
// 4, *, +: sp goes 1, 2, 3, 2, 1 and stack[0] ends as 14. The balance of the stack is not tested
// here, so the program must have passed the check.
bool CVokExpress::Run(const SExprProgram& program, const SExprStep* steps, Value& result) {
    // Each level has a row of its own, so an argument evaluated halfway through cannot overwrite
    // the values waiting here. The depth must already have been raised to at least 1.
    Value* stack = m_frames.get() + size_t(m_nDepth - 1) * kMaxExprItems;
    int sp = 0;
    for (uint32_t x = 0; x < program.count; ++x) {
        const SExprStep& step = steps[x];
        if (step.type <= VT_OPERATOR) {
            --sp;
            if (!Operate(stack[sp - 1], stack[sp], uint32_t(step.value))) return false;
        } else {
            if (!GetOpndVal(step, stack[sp])) return false;
            ++sp;
        }
        // A bool that decides its "and" or "or" stands for it; the right
        // operand is never evaluated, and a chain of such operators goes
        // in one step.
        const Value& top = stack[sp - 1];
        // For a and b and c the steps are a, b, and, c, and. If a is false, its skipTo leads to
        // step 2; the false value still decides there, and that step's skipTo leads on to step 4.
        // The value of a remains on the stack as the result.
        while (top.type == EDT_BOOL && steps[x].skipTo >= 0) {
            uint32_t op = uint32_t(steps[steps[x].skipTo].value);
            if ((op == OP_AND && Low(top.raw) == 0) || (op == OP_OR && Low(top.raw) != 0))
                x = uint32_t(steps[x].skipTo);
            else
                break;
        }
    }
    // Field by field: the narrow stores that made the value are read back
    // as they were written.
    result.type = stack[0].type;
    result.scratch = stack[0].scratch;
    result.raw = stack[0].raw;
    return true;
}

// The value starts as the step itself, so types without a case below are literals and need no more
// work. scratch is -1 until a buffer is taken for the value.
bool CVokExpress::GetOpndVal(const SExprStep& step, Value& v) {
    v.type = step.type;
    v.raw = step.value;
    v.scratch = -1;
    switch (step.type) {
        case VT_CONSTANT:
            if (uint32_t(step.value) == kConstLoop) {
                v.type = EDT_INT;
                v.raw = IntRaw(m_nLoopValue);
            }
            return true;
        case VT_KEYSET:
            v.type = EDT_BOOL;
            v.raw = BoolRaw(Input().KeyCondition(int(step.value)));
            return true;
        case VT_ATTRIB_OBJ:
            if (!GetAttribObjData(v, uint32_t(step.value))) return false;
            // The stack needs its own copy: CharOperate appends to and cuts the left text in
            // place, which must not change the attribute itself.
            return v.type == EDT_STRING ? ScratchCopy(Text(v.raw), v) : true;
        case VT_FUNC_CALL:
            // What MakeFuncVal returns is not used. Only the lack of a scratch text or of a level
            // stops the evaluation at once; other errors stay in m_nErrorCode, the remaining steps
            // run, and Finish fails the expression at the end.
            MakeFuncVal(uint32_t(step.value), v);
            return m_nErrorCode != EXPR_NO_SCRATCH && m_nErrorCode != EXPR_TOO_DEEP;
        case EDT_STRING:
            return ScratchCopy(Text(step.value), v);
        default:
            return true;
    }
}

// Applies one operator and leaves the result in left. The order of the cases matters, since "and"
// and "or" are settled before types are compared. The right operand's scratch text is given back
// on every way out, the mismatch included.
bool CVokExpress::Operate(Value& left, Value& right, uint32_t op) {
    uint32_t l = left.type, r = right.type;
    bool done = true;
    // The low byte of an address says nothing: a text or an instance on
    // the left of "and" or "or" is kept whatever its address.
    bool address = IsText(l) || l == EDT_INSTANCE;
    if ((op == OP_AND || op == OP_OR) && address) {
        // kept
    } else if ((op == OP_AND && Low(left.raw) == 0) || (op == OP_OR && Low(left.raw) != 0)) {
        // the left decides
    } else if ((l == r && l >= VT_EQUALITY_FIRST && l <= VT_EQUALITY_LAST) ||
               (l == EDT_INSTANCE && r == EDT_INSTANCE)) {
        // Instances are compared by the whole address, since two of them could share the low 32
        // bits. The other equality types hold their value in those 32 bits. Operators besides
        // equal and not equal answer false.
        bool same = l == EDT_INSTANCE ? left.raw == right.raw : uint32_t(left.raw) == uint32_t(right.raw);
        left.type = EDT_BOOL;
        left.raw = BoolRaw(op == OP_EQ ? same : op == OP_NE ? !same : false);
    } else if (l == EDT_BOOL && r == EDT_BOOL) {
        BoolOperate(left, right, op);
    } else if ((IsNumber(l) || l == EDT_BOOL) && (IsNumber(r) || r == EDT_BOOL)) {
        Value rv = right;
        // Mixed with a number, a bool counts as int 0 or 1, so true + 2 gives 3. The right one is
        // changed in a copy, because right still has to give back its scratch text below.
        if (l == EDT_BOOL) left = {EDT_INT, -1, IntRaw(Low(left.raw) != 0)};
        if (r == EDT_BOOL) rv = {EDT_INT, -1, IntRaw(Low(right.raw) != 0)};
        MathOperate(left, rv, op);
    } else if (IsText(l) && IsText(r)) {
        CharOperate(left, right, op);
    } else if (op == OP_ADD && (l == EDT_DISPLAY || l == VT_ANIMATION)) {
        int32_t by = 0;
        if (r == EDT_INT)
            by = AsInt(right.raw);
        else if (r == EDT_BOOL)
            by = Low(right.raw) != 0;
        else if (r == EDT_FLOAT)
            by = FloatToInt(AsFloat(right.raw));
        // Adding counts downwards for these numbers: 100 plus 3 gives 97. A right operand that is
        // no number or bool counts as 0 and leaves the value as it is.
        left.raw = uint32_t(left.raw) - uint32_t(by);
    } else {
        SetError(EXPR_TYPE_MISMATCH, "类型不匹配;");
        done = false;
    }
    FreeScratch(right);
    return done;
}

// Orders false below true and stores the answer as 0 or 1. An operator not listed, such as an
// addition, leaves the left operand as the result.
void CVokExpress::BoolOperate(Value& left, const Value& right, uint32_t op) {
    uint8_t a = Low(left.raw), b = Low(right.raw);
    bool out;
    switch (op) {
        case OP_LT: out = a < b; break;
        case OP_LE: out = a <= b; break;
        case OP_GT: out = a > b; break;
        case OP_GE: out = a >= b; break;
        case OP_EQ: out = a == b; break;
        case OP_DIFFER:
        case OP_NE:
        case OP_DIFFER2: out = a != b; break;
        case OP_AND: out = a && b; break;
        case OP_OR: out = a || b; break;
        default: return;
    }
    left.raw = BoolRaw(out);
}

// Depends on the operator codes from OP_DIFFER to OP_NE being one unbroken range of arithmetic and
// comparisons. Anything outside, "and" and "or" among them, leaves left unchanged. Comparisons
// turn left into a bool.
void CVokExpress::MathOperate(Value& left, const Value& right, uint32_t op) {
    if (op < OP_DIFFER || op > OP_NE) return;
    auto compare = [&](auto a, auto b) {
        left.type = EDT_BOOL;
        left.raw = BoolRaw(CompareAs(a, b, op) != 0);
    };
    if (left.type == EDT_INT && right.type == EDT_INT) {
        int32_t a = AsInt(left.raw), b = AsInt(right.raw);
        // Calculated as unsigned, so an overflow wraps: 2147483647 + 1 gives -2147483648. In
        // signed arithmetic that would be undefined behaviour.
        uint32_t ua = uint32_t(a), ub = uint32_t(b);
        switch (op) {
            case OP_DIFFER:
            case OP_SUB: left.raw = uint32_t(ua - ub); return;
            case OP_MUL: left.raw = uint32_t(ua * ub); return;
            case OP_ADD: left.raw = uint32_t(ua + ub); return;
            case OP_DIV:
                // Two ints divide into a float: 7 / 2 gives 3.5. A zero divisor answers 0.0
                // instead of an infinity.
                left.type = EDT_FLOAT;
                left.raw = FloatRaw(b == 0 ? 0.0f : float(a) / float(b));
                return;
            case OP_MOD: left.raw = IntRaw(IntRemainder(a, b)); return;
            default: compare(a, b); return;
        }
    }
    // One float operand makes the calculation a float one. Ints beyond 16777216 can then lose
    // their last digits: 16777217 becomes 16777216.
    float a = left.type == EDT_INT ? float(AsInt(left.raw)) : AsFloat(left.raw);
    float b = right.type == EDT_INT ? float(AsInt(right.raw)) : AsFloat(right.raw);
    switch (op) {
        case OP_DIFFER:
        case OP_SUB: left = {EDT_FLOAT, -1, FloatRaw(a - b)}; return;
        case OP_MUL: left = {EDT_FLOAT, -1, FloatRaw(a * b)}; return;
        case OP_ADD: left = {EDT_FLOAT, -1, FloatRaw(a + b)}; return;
        case OP_DIV: left = {EDT_FLOAT, -1, FloatRaw(b == 0.0f ? 0.0f : a / b)}; return;
        case OP_MOD: {
            int32_t ia = FloatToInt(a), ib = FloatToInt(b);
            left = {EDT_INT, -1, IntRaw(IntRemainder(ia, ib))};
            return;
        }
        default: compare(a, b); return;
    }
}

// Adds, subtracts or compares texts. Sums and differences are made in left's own scratch buffer
// and marked VT_SCRATCH_STRING; a comparison gives that buffer back and leaves a bool. The right
// text is only read, and Operate releases its buffer.
void CVokExpress::CharOperate(Value& left, Value& right, uint32_t op) {
    const char* b = Text(right.raw);
    if (op == OP_ADD || op == OP_SUB) {
        // Every text on the stack lives in a scratch text of its own; one
        // that does not (never expected) is given one before it changes.
        if (left.scratch < 0 && !ScratchCopy(Text(left.raw), left)) return;
        char* buffer = &m_scratchTexts[size_t(left.scratch) * kScratchTextBytes];
        const char* a = Text(left.raw);
        if (a != buffer) {
            size_t n = a ? FitLength(a, kScratchTextBytes - 1) : 0;
            memmove(buffer, a ? a : "", n);
            buffer[n] = 0;
            left.raw = TextRaw(buffer);
        }
        if (op == OP_ADD && b) {
            size_t have = strlen(buffer);
            // have is at most kScratchTextBytes - 1, so the room cannot wrap below zero. A sum
            // that is too long is cut at a whole character without an error.
            size_t n = FitLength(b, kScratchTextBytes - 1 - have);
            memmove(buffer + have, b, n);
            buffer[have + n] = 0;
        } else if (op == OP_SUB && b && a) {
            size_t cut = strlen(b);
            // Removes the first occurrence only: "abcabc" minus "bc" gives "aabc". The + 1 moves
            // the closing zero along, and memmove is needed because the two ranges overlap.
            if (char* at = strstr(buffer, b)) memmove(at, at + cut, strlen(at + cut) + 1);
        }
        left.type = VT_SCRATCH_STRING;
    } else if (op >= OP_LT && op <= OP_NE) {
        const char* a = Text(left.raw);
        bool out = false;
        // A null text, which a function can answer, makes every comparison false, "not equal"
        // included.
        if (a && b) {
            int c = strcmp(a, b);  // compares as unsigned bytes
            out = op == OP_LT ? c < 0 : op == OP_LE ? c <= 0 : op == OP_GT ? c > 0 : op == OP_GE ? c >= 0
                  : op == OP_EQ ? c == 0 : c != 0;
        }
        FreeScratch(left);
        left.type = EDT_BOOL;
        left.raw = BoolRaw(out);
    }
    right.raw = 0;
}

// ---- function calls ----

void CVokExpress::PrepareCalls(int s) {
    const CVokRuleSpace& space = RuleSpace(s);
    std::vector<SCallPlan>& plans = m_callPlans[size_t(s)];
    std::vector<SCallArg>& args = m_callArgs[size_t(s)];
    plans.assign(space.m_funcCalls.size(), SCallPlan());
    args.clear();
    const std::vector<SExprProgram>& programs = m_programs[size_t(s)];
    const std::vector<SExprStep>& steps = m_steps[size_t(s)];
    // If the programs do not match the expression table no argument can be recognised as a
    // literal, and values are evaluated at each call.
    const bool checked = programs.size() == space.m_expresses.size();
    for (size_t k = 0; k < plans.size(); ++k) {
        const SFuncCall& c = space.m_funcCalls[k];
        if (c.funcId < 0 || size_t(c.funcId) >= FuncDefs().size()) continue;
        const SFuncInterface& f = FuncDefs()[size_t(c.funcId)];
        SCallPlan& plan = plans[k];
        plan.funcId = c.funcId;
        plan.returnType = uint32_t(f.returnType);
        plan.refs = uint8_t(std::min<int>(f.refCount, kMaxFuncParams));
        plan.params = uint8_t(std::min<int>(f.paramCount, kMaxFuncParams));
        plan.firstArg = uint32_t(args.size());
        const uint32_t n = uint32_t(c.funcId);
        for (size_t d = 0; d < FuncDlls().size(); ++d) {
            const SFuncDllInfo& dll = FuncDlls()[d];
            // The range includes both ends. With firstId 200 and lastId 260, function 205 gets
            // localId 5. A function in no loaded library's range keeps the empty plan's library
            // and local number.
            if (!dll.plugin || uint32_t(dll.firstId) > n || n > uint32_t(dll.lastId)) continue;
            plan.library = int32_t(d);
            plan.localId = int32_t(n - uint32_t(dll.firstId));
            break;
        }
        // paramCount includes the references: with 1 reference and 3 parameters the loop makes
        // arguments for parameters 1 and 2, which become value slots 0 and 1.
        for (int i = plan.refs; i < plan.params; ++i) {
            SCallArg a;
            a.type = uint32_t(f.paramTypes[i]);
            a.express = c.argExpress[i];
            const SExprProgram* p = checked && a.express < programs.size() ? &programs[a.express] : nullptr;
            const SExprStep* first = p && p->ok ? &steps[p->first] : nullptr;
            // Only a literal that cannot fail is taken as it stands.
            const SExprStep* leaf = first && p->count == 1 && a.express != kNoExpression16 ? first : nullptr;
            if (a.type == VT_REFERENCE) {
                a.kind = first && first->type == EDT_DISPLAY ? ARG_DISPLAY : ARG_REFERENCE;
                if (a.kind == ARG_DISPLAY) a.value = uint32_t(first->value);
            } else if (a.type == EDT_STRING) {
                a.kind = leaf && leaf->type == EDT_STRING ? ARG_LITERAL_TEXT : ARG_TEXT;
                if (a.kind == ARG_LITERAL_TEXT) {
                    const char* t = Text(leaf->value);
                    a.value = leaf->value;
                    // The length is cut here just as ScratchCopy would cut the text, so a literal
                    // taken directly equals the one an evaluation would have passed.
                    a.length = t ? uint32_t(FitLength(t, kScratchTextBytes - 1)) : 0;
                }
            } else if (leaf && leaf->type == a.type && (a.type == EDT_INT || a.type == EDT_FLOAT || a.type == EDT_BOOL)) {
                a.kind = ARG_LITERAL;
                a.value = leaf->value;
            }
            args.push_back(a);
        }
        // This plan's arguments are the last ones added, so the range from firstArg to the end
        // holds them alone.
        plan.literalsOnly = plan.refs == 0 && std::all_of(args.begin() + plan.firstArg, args.end(),
                                                          [](const SCallArg& a) { return a.kind == ARG_LITERAL; });
        plan.packed = plan.literalsOnly && plan.params <= kPackedValues;
        if (plan.packed) {
            for (int i = 0; i < plan.params; ++i) plan.packedValues[i] = args[plan.firstArg + size_t(i)].value;
            if (plan.params) plan.lastExpress = args[plan.firstArg + size_t(plan.params) - 1].express;
        }
        // A function that answers a text needs a scratch buffer to write into, which the quick way
        // does not supply. Quick is just the plan's own half of being ready; the other half is an
        // address found by ResolvePlan.
        plan.quick = plan.refs == 0 && plan.returnType != EDT_STRING &&
                     std::all_of(args.begin() + plan.firstArg, args.end(), [](const SCallArg& a) {
                         return a.kind == ARG_LITERAL || a.kind == ARG_LITERAL_TEXT;
                     });
    }
    // Every plan's arguments are in place: they stay where they are until
    // the plans are made again.
    for (SCallPlan& plan : plans) plan.args = args.data() + plan.firstArg;
    // Lets ExecExpID go from an expression id straight to its plan; programs that are not a single
    // call get null. The pointers lead into plans, so this list has to be made again whenever the
    // plans are.
    std::vector<const SCallPlan*>& calls = m_programCalls[size_t(s)];
    calls.assign(programs.size(), nullptr);
    for (size_t id = 0; id < programs.size(); ++id)
        if (programs[id].call >= 0 && size_t(programs[id].call) < plans.size())
            calls[id] = &plans[size_t(programs[id].call)];
}

// Resolves an argument to a place, the owning instance and slot, without reading its value. Each
// failure sets an error and answers false, whereupon the caller gives up the call.
bool CVokExpress::ReferenceArg(uint32_t express, SInstance*& instance, uint32_t& number) {
    const SExprProgram* p = Program(CurRuleSpace(), int32_t(express));
    const SExprStep* first = p && p->ok ? &m_steps[size_t(CurRuleSpace())][p->first] : nullptr;
    const SAttribObj* path = first && first->type == VT_ATTRIB_OBJ ? GetAttribObj(uint32_t(first->value)) : nullptr;
    if (!path || path->stepCount == 0) {
        SetError(EXPR_BAD_INSTANCE, "指定实例无效;");
        return false;
    }
    if (!GetAttribInstance(instance, *path)) return false;
    int last = std::min<int>(path->stepCount, kMaxSteps) - 1;
    int32_t offset = GetArrayID(instance, path->attribIds[last], uint16_t(path->indexExpress[last]));
    if (offset < 0) {
        SetError(EXPR_BAD_INSTANCE, "指定实例没有该属性或数组越界;");
        return false;
    }
    number = path->attribIds[last] + uint32_t(offset);
    const uint32_t globals = GlobalVariableCount();
    // Variables of the current space are numbered after the shared ones: with 20 shared variables,
    // number 23 is slot 3 of the space's own variable instance.
    if (instance == CurSpace().m_variableInstance && number >= globals) number -= globals;
    return true;
}

// Variable instances are refused outright. instance must not be null; ReferenceArg guarantees that
// whenever it answers true.
bool CVokExpress::HoldsDisplay(const SInstance* instance, uint32_t number) const {
    return !IsVariableInstance(instance) && instance->pndType != nullptr && number < instance->nwSlotCount &&
           instance->pndType[number] == EDT_DISPLAY;
}

// Takes over the answer of a call that was lent a scratch buffer. The end of the buffer is forced
// to zero in case the function filled it to the last byte. If the function changed its answer to
// another type, the buffer goes back to the pool.
void CVokExpress::TakeCallText(const SFuncCallParam& block, int scratch, Value& v) {
    v.type = block.returnType;
    v.raw = block.result.raw;
    v.scratch = int8_t(scratch);
    char* buffer = &m_scratchTexts[size_t(scratch) * kScratchTextBytes];
    buffer[kScratchTextBytes - 1] = 0;
    const char* text = Text(v.raw);
    if (v.type != EDT_STRING) {
        FreeScratch(v);
    } else if (text && text != buffer) {
        // A function that answers a text of its own: the stack keeps a copy.
        size_t n = FitLength(text, kScratchTextBytes - 1);
        // The text may lie inside this very buffer, for instance a few bytes past its start, so
        // the copy has to allow for overlap.
        memmove(buffer, text, n);
        buffer[n] = 0;
        v.raw = TextRaw(buffer);
    }
}

// Evaluates a call operand into v. The prepared way is open while the depth has a level block;
// otherwise the arguments go into a block on the stack. If it answers false before the call is
// made, v is still the call step it started as.
bool CVokExpress::MakeFuncVal(uint32_t callIndex, Value& v) {
    CVokRuleSpace& space = CurSpace();
    const int s = CurRuleSpace();
    if (m_bPreparedCalls && m_nDepth >= 1 && m_nDepth <= kMaxExprDepth) {
        if (m_callPlans[size_t(s)].size() != space.m_funcCalls.size()) PrepareCalls(s);
        SCallPlan& plan = m_callPlans[size_t(s)][callIndex];
        return plan.funcId >= 0 && CallPrepared(plan, callIndex, v, m_nDepth);
    }
    // The general way: every argument worked out afresh into a new block.
    const SFuncCall& c = space.m_funcCalls[callIndex];
    if (c.funcId < 0 || size_t(c.funcId) >= FuncDefs().size()) return false;
    const SFuncInterface& f = FuncDefs()[size_t(c.funcId)];
    int refs = std::min<int>(f.refCount, kMaxFuncParams);
    int params = std::min<int>(f.paramCount, kMaxFuncParams);
    SFuncCallParam block;
    block.funcId = c.funcId;
    // A by-reference argument is one attribute path: the owning instance
    // and the attribute's number.
    for (int i = 0; i < refs; ++i)
        if (!ReferenceArg(c.argExpress[i], block.refInstances[i], block.refAttribs[i])) return false;
    // A literal argument is its own value: it is taken as its evaluation
    // would answer it, while that evaluation could not fail (no error yet,
    // room for one more level and for a scratch text).
    const std::vector<SExprProgram>& programs = m_programs[size_t(s)];
    auto literal = [&](uint32_t express) -> const SExprStep* {
        if (m_nErrorCode != EXPR_OK || m_nDepth >= kMaxExprDepth || (m_scratchUsed & kAllScratch) == kAllScratch ||
            programs.size() != space.m_expresses.size() || express == kNoExpression16 || express >= programs.size())
            return nullptr;
        const SExprProgram& p = programs[express];
        return p.ok && p.count == 1 ? &m_steps[size_t(s)][p.first] : nullptr;
    };
    for (int i = refs; i < params; ++i) {
        // Value slots count from zero after the references: with 1 reference, parameter 2 goes to
        // slot 1.
        int slot = i - refs;
        const uint32_t type = uint32_t(f.paramTypes[i]);
        const uint32_t express = c.argExpress[i];
        if (type == VT_REFERENCE) {
            const SExprProgram* p = Program(CurRuleSpace(), int32_t(c.argExpress[i]));
            const SExprStep* first = p && p->ok ? &m_steps[size_t(CurRuleSpace())][p->first] : nullptr;
            if (first && first->type == EDT_DISPLAY) {
                block.values[slot].raw = uint32_t(first->value);
                continue;
            }
            SInstance* instance = nullptr;
            uint32_t number = 0;
            if (!ReferenceArg(c.argExpress[i], instance, number)) return false;
            if (!HoldsDisplay(instance, number)) {
                SetError(EXPR_BAD_INSTANCE, "指定实例没有该属性;");
                return false;
            }
            block.values[slot].raw = number;
            block.valueInstances[slot] = instance;
        } else if (type == EDT_STRING && m_nDepth >= 1 && m_nDepth <= kMaxExprDepth) {
            // As a copy of its own would be: the text, or null for an empty
            // one and for a failure.
            std::string& text = m_argTexts[size_t(m_nDepth - 1) * kMaxFuncParams + size_t(slot)];
            text.clear();
            const SExprStep* leaf = literal(express);
            if (leaf && leaf->type == EDT_STRING) {
                m_nLastExpId = int32_t(express);
                if (const char* t = Text(leaf->value)) text.assign(t, FitLength(t, kScratchTextBytes - 1));
            } else {
                ExecExpText(int32_t(express), text);
            }
            block.values[slot].pcData = text.empty() ? nullptr : text.data();
        } else if (const SExprStep* leaf = literal(express);
                   leaf && leaf->type == type && (type == EDT_INT || type == EDT_FLOAT || type == EDT_BOOL)) {
            m_nLastExpId = int32_t(express);
            block.values[slot].raw = leaf->value;
        } else {
            // A failed argument arrives as zero and the call is still made. Its error stays set,
            // so the whole expression fails in the end.
            ExecExpID(type, block.values[slot], int32_t(express));
        }
    }
    int scratch = -1;
    if (uint32_t(f.returnType) == EDT_STRING) {
        scratch = TakeScratch();
        if (scratch < 0) return false;
        block.result.pcData = &m_scratchTexts[size_t(scratch) * kScratchTextBytes];
    }
    bool called = Call(&block);
    TakeCallResult(block, scratch, v);
    // Outside these depths text arguments came from ExecExpID as allocations of their own and are
    // freed here. Within them they point into m_argTexts and must not be.
    if (m_nDepth < 1 || m_nDepth > kMaxExprDepth)
        for (int i = refs; i < params; ++i)
            if (uint32_t(f.paramTypes[i]) == EDT_STRING) FreeText(block.values[i - refs].pcData);
    return called;
}

// Finds the address a plan calls. resolved is set first and stays set even if nothing is found, so
// the search is not repeated before ForgetResolvedPlans. A library below 0 stands for a built-in
// function.
void CVokExpress::ResolvePlan(SCallPlan& plan) {
    plan.resolved = true;
    plan.ready = false;
    plan.answers = 0;
    plan.native = nullptr;
    plan.entry = nullptr;
    plan.plugin = nullptr;
    if (plan.library < 0) {
        plan.native = ResolveBuiltin(uint32_t(plan.funcId));
        plan.ready = plan.quick && plan.native;
        // Set only if all that CallAnswering takes for granted holds: an address, packed number
        // literals and a number or bool as the answer.
        if (plan.ready && plan.packed && IsAnswer(plan.returnType)) plan.answers = plan.returnType;
        return;
    }
    const std::vector<SFuncDllInfo>& dlls = FuncDlls();
    if (size_t(plan.library) >= dlls.size() || !dlls[size_t(plan.library)].plugin) return;
    plan.plugin = dlls[size_t(plan.library)].plugin;
    plan.entry = plan.plugin->Resolve(plan.localId);
    plan.ready = plan.quick && plan.entry;
    if (plan.ready && plan.packed && IsAnswer(plan.returnType)) plan.answers = plan.returnType;
}

// Clearing the flags is enough, though the old addresses remain in the plans: the quick ways look
// at ready or answers first, and CallPrepared resolves again before it reads an address.
void CVokExpress::ForgetResolvedPlans() {
    for (std::vector<SCallPlan>& plans : m_callPlans)
        for (SCallPlan& plan : plans) {
            plan.resolved = plan.ready = false;
            plan.answers = 0;
        }
}

void CVokExpress::OnBuiltinReplaced() { ForgetResolvedPlans(); }

// A quick plan trusts the library object it found until it is let go of.
void CVokExpress::OnLibrariesChanging() { ForgetResolvedPlans(); }

// Fills the block of level depth, counted from 1, makes the call and takes its answer into v.
// Arguments are evaluated one level deeper and use that level's block, so this one is not
// disturbed while it is being filled.
bool CVokExpress::CallPrepared(SCallPlan& plan, uint32_t callIndex, Value& v, int depth) {
    SLevelBlock& level = m_levelBlocks[size_t(depth - 1)];
    SFuncCallParam& block = level.block;
    const int refs = plan.refs, values = std::max(0, int(plan.params) - refs);
    // What a call before this one at this level wrote past this one's
    // arguments reads as a new block would.
    for (int i = refs; i < level.refsUsed; ++i) {
        block.refInstances[i] = nullptr;
        block.refAttribs[i] = 0;
    }
    for (int i = values; i < level.valuesUsed; ++i) {
        block.values[i].raw = 0;
        block.valueInstances[i] = nullptr;
    }
    // Stored before any argument is worked out. If one of them ends the call early, the next call
    // at this level still knows how many slots may hold leftovers.
    level.refsUsed = uint8_t(refs);
    level.valuesUsed = uint8_t(values);
    const SFuncCall& c = CurSpace().m_funcCalls[callIndex];
    for (int i = 0; i < refs; ++i)
        if (!ReferenceArg(c.argExpress[i], block.refInstances[i], block.refAttribs[i])) return false;
    const SCallArg* args = m_callArgs[size_t(CurRuleSpace())].data() + plan.firstArg;
    int slot = 0;
    if (plan.literalsOnly && m_nErrorCode == EXPR_OK && depth < kMaxExprDepth &&
        (m_scratchUsed & kAllScratch) != kAllScratch) {
        // Number literals alone: nothing in between can fail or take a
        // scratch text, so the check holds for all of them.
        for (; slot < values; ++slot) {
            block.values[slot].raw = args[slot].value;
            block.valueInstances[slot] = nullptr;
        }
        if (values) m_nLastExpId = int32_t(args[values - 1].express);
    }
    for (; slot < values; ++slot) {
        const SCallArg& a = args[slot];
        UVokData& value = block.values[slot];
        block.valueInstances[slot] = nullptr;
        // A literal is taken as its evaluation would answer it, while that
        // evaluation could not fail (no error yet, room for one more level
        // and for a scratch text).
        const bool literalHolds =
            m_nErrorCode == EXPR_OK && depth < kMaxExprDepth && (m_scratchUsed & kAllScratch) != kAllScratch;
        switch (a.kind) {
            case ARG_LITERAL:
                if (literalHolds) {
                    m_nLastExpId = int32_t(a.express);
                    value.raw = a.value;
                    break;
                }
                // A literal that may not be taken directly is evaluated after all, so that a
                // missing level or scratch text is reported as usual.
                [[fallthrough]];
            case ARG_GENERAL:
                value.raw = 0;
                ExecExpID(a.type, value, int32_t(a.express));
                break;
            case ARG_LITERAL_TEXT:
            case ARG_TEXT: {
                // As a copy of its own would be: the text, or null for an
                // empty one and for a failure.
                std::string& text = m_argTexts[size_t(depth - 1) * kMaxFuncParams + size_t(slot)];
                if (a.kind == ARG_LITERAL_TEXT && literalHolds) {
                    m_nLastExpId = int32_t(a.express);
                    // The last call here most often left the same literal,
                    // and a function that wrote into its copy changed it.
                    if (!a.value) text.clear();
                    else if (!Holds(text, Text(a.value), a.length)) text.assign(Text(a.value), a.length);
                } else {
                    text.clear();
                    ExecExpText(int32_t(a.express), text);
                }
                value.pcData = text.empty() ? nullptr : text.data();
                break;
            }
            case ARG_DISPLAY:
                value.raw = a.value;
                break;
            case ARG_REFERENCE: {
                SInstance* instance = nullptr;
                uint32_t number = 0;
                if (!ReferenceArg(a.express, instance, number)) return false;
                // Only a slot that holds a display value will do; an attribute of another type
                // ends the call here, before the function sees it.
                if (!HoldsDisplay(instance, number)) {
                    SetError(EXPR_BAD_INSTANCE, "指定实例没有该属性;");
                    return false;
                }
                value.raw = number;
                block.valueInstances[slot] = instance;
                break;
            }
        }
    }
    int scratch = -1;
    block.result.raw = 0;
    if (plan.returnType == EDT_STRING) {
        // Taken after the arguments, which may need scratch texts themselves and give them back.
        // Without a free one the function is not called.
        scratch = TakeScratch();
        if (scratch < 0) return false;
        block.result.pcData = &m_scratchTexts[size_t(scratch) * kScratchTextBytes];
    }
    // Set anew for each call, since the block is reused and the function may have changed the type
    // it answers last time.
    block.returnType = plan.returnType;
    bool called = true;
    const std::vector<SFuncDllInfo>& dlls = FuncDlls();
    // Needed before plan.native and plan.entry are read. The branches below try the addresses
    // found, then dispatch by number to the built-ins or to the loaded library, and leave the rest
    // to Call.
    if (!plan.resolved) ResolvePlan(plan);
    if (plan.native) {
        block.funcId = plan.funcId;
        called = plan.native(*this, block);
    } else if (plan.entry && size_t(plan.library) < dlls.size() && dlls[size_t(plan.library)].plugin == plan.plugin) {
        // The library it was resolved with is still the one loaded.
        block.funcId = plan.localId;
        plan.entry(*plan.plugin, block);
        block.funcId = plan.funcId;
    } else if (plan.library < 0) {
        block.funcId = plan.funcId;
        called = CallBuiltin(uint32_t(plan.funcId), block);
    } else if (size_t(plan.library) < dlls.size() && dlls[size_t(plan.library)].plugin) {
        block.funcId = plan.localId;
        dlls[size_t(plan.library)].plugin->Call(&block);
        block.funcId = plan.funcId;
    } else {
        block.funcId = plan.funcId;
        called = Call(&block);
    }
    TakeCallResult(block, scratch, v);
    return called;
}

// ---- attribute paths ----

uint32_t CVokExpress::GlobalVariableCount() { return uint32_t(RuleSpace(0).m_variables.size()); }

bool CVokExpress::IsVariableInstance(const SInstance* instance) const {
    return instance && instance->ndSubID == kVariableClass;
}

// Tells how many elements an array attribute has; number counts within the instance, with the
// shared variables already taken off. The answer for anything unknown is -1, which makes every
// index fail the callers' range test. instance must not be null.
int32_t CVokExpress::ElementCount(SInstance* instance, uint32_t number) {
    if (IsVariableInstance(instance)) {
        const std::vector<SVariableDef>* defs = nullptr;
        // Space 0 is left to the second branch, where its variables are the shared ones. The
        // variable instance of a third space matches neither and answers -1.
        if (instance == CurSpace().m_variableInstance && CurRuleSpace() != 0)
            defs = &CurSpace().m_variables;
        else if (instance == RuleSpace(0).m_variableInstance)
            defs = &RuleSpace(0).m_variables;
        if (!defs || number >= defs->size()) return -1;
        return (*defs)[number].arraySize;
    }
    if (instance->ndSubID >= Substances().size()) return -1;
    const SSubstance& cls = Substances()[instance->ndSubID];
    if (number >= cls.nwAttribNum || number >= cls.arrayLength.size()) return -1;
    return cls.arrayLength[number];
}

// v is written only on success. Callers test for kNoExpression16 beforehand: here it would come
// back as a failure, while a missing index means the attribute itself.
bool CVokExpress::EvalIndex(uint16_t expr, int32_t& v) {
    UVokData out{};
    if (!ExecExpID(EDT_INT, out, expr)) return false;
    v = out.nData;
    return true;
}

// Finds where a path begins. Kind '5' is a variable, shared if its number is below the shared
// count. Kind '#' starts at the active instance of the class named in step 0, so walking begins at
// step 1. Other kinds start at the target, or at the first active instance. The answer can be
// null.
SInstance* CVokExpress::PathStart(const SAttribObj& path, int& firstStep) {
    firstStep = 0;
    if (path.kind[0] == '5')
        return path.attribIds[0] < GlobalVariableCount() ? RuleSpace(0).m_variableInstance
                                                         : CurSpace().m_variableInstance;
    if (path.kind[0] == '#') {
        firstStep = 1;
        return CurSpace().ClassActInstance(int32_t(path.attribIds[0]));
    }
    return m_pTarget ? m_pTarget : CurSpace().ActInstance(0);
}

// Has three outcomes. False means an error was set. True with ended false gives the instance and
// slot of the last step. True with ended true means that the path gave out before a slot was
// reached, which is no error by itself.
bool CVokExpress::WalkPath(const SAttribObj& path, SInstance*& instance, uint32_t& number, bool& ended) {
    int steps = std::min<int>(path.stepCount, kMaxSteps);
    int s = 0;
    instance = PathStart(path, s);
    ended = false;
    uint32_t globals = GlobalVariableCount();
    for (; s < steps; ++s) {
        if (!instance) break;
        uint32_t id = path.attribIds[s];
        uint32_t num = id;
        if (instance == CurSpace().m_variableInstance && num >= globals) num -= globals;
        uint16_t index = uint16_t(path.indexExpress[s]);
        if (index != kNoExpression16) {
            int32_t v = 0;
            if (!EvalIndex(index, v)) return false;
            int32_t count = ElementCount(instance, num);
            // A count of -1, for an unknown attribute, fails here too, since every index is at or
            // above it.
            if (v < 0 || v >= count) {
                if (IsVariableInstance(instance))
                    SetError(EXPR_INDEX_RANGE, "变量数组下标越界 ！系统%d 属性ID%u; 数组大小%d; 下标值%d;",
                             CurRuleSpace(), num, count, v);
                else
                    SetError(EXPR_INDEX_RANGE,
                             "属性下数组下标越界 ！系统%d 类别%u 属性ID%u; 数组大小%d; 数组下标表达式%u; 下标值%d;",
                             CurRuleSpace(), instance->ndSubID, num, count, unsigned(index), v);
                return false;
            }
            // The elements of an array lie in neighbouring slots: attribute 12 with index 3 is
            // slot 15. The slot count is tested after this addition.
            num += uint32_t(v);
        }
        if (!instance->uData || num >= instance->nwSlotCount) {
            SetError(EXPR_NO_ATTRIBUTE, "系统%d 类别%d中没有属性%u;", CurRuleSpace(), int(instance->ndSubID), num);
            return false;
        }
        if (s == steps - 1) {
            number = num;
            return true;
        }
        // The slot's type is looked at before its value is used as a pointer. A slot of another
        // type gives null, and the loop then ends without an error.
        bool holds = instance->pndType && instance->pndType[num] == EDT_INSTANCE;
        instance = holds ? instance->uData[num].psData : nullptr;
    }
    ended = true;
    return true;
}

// Reads a path's value into v, which arrives holding the operand step. A text is returned as the
// slot's own pointer; GetOpndVal copies it before it is changed.
bool CVokExpress::GetAttribObjData(Value& v, uint32_t pathIndex) {
    const SAttribObj* path = GetAttribObj(pathIndex);
    if (!path) return false;
    if (m_bInstanceFree && path->kind[0] != '5') {
        SetError(EXPR_INSTANCE_FREE, "实例无关表达式使用实例;");
        return false;
    }
    // A class named without an attribute stands for its own number; the type in v remains that of
    // a path.
    if (path->kind[0] == '#' && path->stepCount == 1) {
        v.raw = path->attribIds[0];
        return true;
    }
    SInstance* instance = nullptr;
    uint32_t number = 0;
    bool ended = false;
    if (!WalkPath(*path, instance, number, ended)) return false;
    // A missing instance along the way is no error: v simply stays the path operand it came in as.
    if (ended) return true;
    v.type = instance->pndType ? instance->pndType[number] : uint32_t(EDT_ABSENT);
    v.raw = instance->uData[number].raw;
    return true;
}

// Finds the instance that owns the path's last attribute. Unlike reading a value, a missing owner
// is an error here.
bool CVokExpress::GetAttribInstance(SInstance*& instance, const SAttribObj& path) {
    int steps = std::min<int>(path.stepCount, kMaxSteps);
    if (steps <= 1) {
        int s = 0;
        instance = PathStart(path, s);
    } else {
        // Walks a copy that is one step shorter, so that the walk stops at the slot referring to
        // the owner: for 3 steps it reads the slot of step 2.
        SAttribObj owner = path;
        owner.stepCount = uint8_t(steps - 1);
        uint32_t number = 0;
        bool ended = false;
        if (!WalkPath(owner, instance, number, ended)) return false;
        // With '#' and 2 steps the shortened path is the class alone. WalkPath then takes no step
        // and reports ended, but the instance it leaves is the class's active one and is the owner
        // wanted.
        if (ended && !(path.kind[0] == '#' && steps == 2)) {
            instance = nullptr;
        } else if (!ended) {
            bool holds = instance->pndType && instance->pndType[number] == EDT_INSTANCE;
            instance = holds ? instance->uData[number].psData : nullptr;
        }
    }
    if (!instance) {
        SetError(EXPR_BAD_INSTANCE, "指定实例无效;");
        return false;
    }
    return true;
}

// Checks that the attribute exists and answers the offset of the array element, not the slot:
// callers add it to the attribute's number. Without an index the offset is 0; on failure it is -1
// with the error set.
int32_t CVokExpress::GetArrayID(SInstance* instance, uint32_t number, uint16_t indexExpress) {
    if (!instance) {
        SetError(EXPR_BAD_INSTANCE, "指定实例无效;");
        return -1;
    }
    uint32_t num = number;
    if (IsVariableInstance(instance)) {
        if (instance == CurSpace().m_variableInstance && num >= GlobalVariableCount()) num -= GlobalVariableCount();
        if (num >= instance->nwSlotCount) {
            SetError(EXPR_NO_ATTRIBUTE, "系统%d 类别%d中没有属性%u;", CurRuleSpace(), -1, number);
            return -1;
        }
    } else {
        const SSubstance* cls = instance->ndSubID < Substances().size() ? &Substances()[instance->ndSubID] : nullptr;
        if (!cls || num >= cls->nwAttribNum || cls->TypeOf(num) == EDT_ABSENT || num >= instance->nwSlotCount) {
            SetError(EXPR_NO_ATTRIBUTE, "系统%d 类别%d中没有属性%u;", CurRuleSpace(), int(instance->ndSubID), number);
            return -1;
        }
    }
    if (indexExpress == kNoExpression16) return 0;
    int32_t v = 0;
    if (!EvalIndex(indexExpress, v)) return -1;
    int32_t count = ElementCount(instance, num);
    if (v >= 0 && v < count) return v;
    if (IsVariableInstance(instance))
        SetError(EXPR_INDEX_RANGE, "变量数组下标越界 ！系统%d 属性ID%u; 数组大小%d; 下标值%d;", CurRuleSpace(), num,
                 count, v);
    else
        SetError(EXPR_INDEX_RANGE, "属性下数组下标越界 ！系统%d 类别%u 属性ID%u; 数组大小%d; 数组下标表达式%u; 下标值%d;",
                 CurRuleSpace(), instance->ndSubID, num, count, unsigned(indexExpress), v);
    return -1;
}

// ---- assignment ----

void CVokExpress::CopyVokData(uint32_t type, UVokData& dest, const UVokData& src) {
    if (type == EDT_STRING)
        dest.pcData = src.pcData ? DupText(src.pcData, strlen(src.pcData)) : nullptr;
    else
        dest.raw = src.raw;
}

// Copies the raw items of an expression without evaluating or checking them. True says only that
// the id exists: an empty expression answers true with a count of 0, and a longer one is cut to
// capacity.
bool CVokExpress::GetExpOprt(int32_t id, SRunOperate* items, uint32_t capacity, uint32_t& count) {
    const std::vector<SRunExpress>& table = CurSpace().m_expresses;
    count = 0;
    if (id < 0 || size_t(id) >= table.size() || !items) return false;
    const SRunExpress& e = table[size_t(id)];
    count = std::min<uint32_t>(e.itemCount, capacity);
    for (uint32_t i = 0; i < count; ++i) items[i] = e.items[i];
    return true;
}

// Evaluates an expression and stores it in an attribute or variable. If the caller passes flags, a
// slot already marked there is left alone and counts as done. Inside the loop, break leads to the
// shared error report and return true ends without one.
bool CVokExpress::ModifyData(SInstance* instance, uint16_t number, uint16_t indexExpress, uint16_t valueExpress,
                             uint8_t* flags) {
    bool onceOnly = flags != nullptr;
    if (instance && !flags) flags = instance->pcModify.get();
    // The instance's own flags list it for sending; other flag arrays are
    // the caller's.
    auto flag = [&](uint32_t at) {
        if (flags == instance->pcModify.get()) MarkModified(instance, at);
        else if (flags) flags[at] = 1;
    };
    // GetArrayID can set an error outside any evaluation, and SetError keeps the first one. An old
    // error left here would hide the new one.
    m_nErrorCode = EXPR_OK;
    m_errorText.clear();
    bool ok = false;
    do {
        int32_t offset = GetArrayID(instance, number, indexExpress);
        if (offset < 0) break;
        uint32_t slot = number + uint32_t(offset);
        if (IsVariableInstance(instance) && instance == CurSpace().m_variableInstance &&
            slot >= GlobalVariableCount())
            slot -= GlobalVariableCount();
        if (slot >= instance->nwSlotCount || !instance->pndType) {
            SetError(EXPR_NO_ATTRIBUTE, "系统%d 类别%d中没有属性%u;", CurRuleSpace(), int(instance->ndSubID), slot);
            break;
        }
        if (onceOnly && flags[slot]) return true;
        uint32_t type = instance->pndType[slot];
        UVokData& value = instance->uData[slot];
        // Writing to an attribute that the instance does not have is passed over and counts as
        // done.
        if (type == EDT_ABSENT) return true;
        if (type == EDT_DISPLAY) {
            UVokData next{};
            if (!ExecExpID(EDT_DISPLAY, next, valueExpress)) break;
            // An unchanged display value is neither marked nor does it cost the display object its
            // existence.
            if (uint32_t(next.raw) != uint32_t(value.raw)) {
                value.raw = next.raw;
                flag(slot);
                // The display object is made again for the new value.
                if (m_pDisplay) m_pDisplay->AutoDestroyEntityInstance(instance, slot);
            }
            return true;
        }
        if (type == EDT_STRING) {
            // Evaluated straight into the slot: Convert frees the old text once the new one is
            // ready in a scratch buffer, so an expression may append to the very attribute it is
            // assigned to. On failure the slot is left null.
            if (!ExecExpID(EDT_STRING, value, valueExpress)) break;
            flag(slot);
            return true;
        }
        // Has to happen before the slot is overwritten further down, because it keeps the old
        // value.
        if (!IsVariableInstance(instance) && slot == 10 && value.nData <= 79)
            instance->motion.nShownAction = value.nData;
        UVokData next{};
        bool evaluated = ExecExpID(type, next, valueExpress);
        if (evaluated && type == EDT_INSTANCE && next.psData) {
            // Goes back to the first element of the array: slot 15 with offset 3 gives 12. The
            // class held there is compared with the new instance's; a difference is logged as a
            // warning and the assignment still takes place.
            uint32_t first = slot - uint32_t(offset);
            SInstance* held = instance->uData[first].psData;
            if (instance->pndType[first] == EDT_INSTANCE && held && held->ndSubID != next.psData->ndSubID)
                PLog(0)->Output(kSinks, LOG_WARNING, "不兼容的实例赋值:UGD:%s 系统%d 故事ID%d 值表达式ID%d : 类别[%d->%d]",
                                UgdPath(), CurRuleSpace(), m_nCurStoryId, int(valueExpress), int(held->ndSubID),
                                int(next.psData->ndSubID));
        }
        // A failed evaluation stores zero. The write is still announced to the two calls below,
        // but the slot is not flagged and the method answers false.
        value.raw = evaluated ? next.raw : 0;
        NoteValueWritten(instance, slot);
        if (slot == 0 && !IsVariableInstance(instance)) OnNetIdWritten(instance);
        if (!evaluated) break;
        flag(slot);
        ok = true;
    } while (false);
    if (ok) return true;
    char where[400];
    snprintf(where, sizeof where, "UGD:%s 系统%d 值表达式ID%d ！", UgdPath(), CurRuleSpace(), int(valueExpress));
    // m_errorText still holds the reason, as it is cleared when an evaluation starts and not when
    // it ends; the place is added to it for the log.
    m_errorText += where;
    PLog(0)->Output(kSinks, LOG_ERROR, "属性修改失败！%s", m_errorText.c_str());
    return false;
}

}  // namespace VokD3D
