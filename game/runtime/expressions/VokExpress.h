#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/runtime/dispatch/VokFunc.h"
#include "game/runtime/rules/VokExprProgram.h"

namespace VokD3D {

// The expression evaluator: checked programs over a value stack, attribute
// paths, script function calls and assignment to attributes.
class CVokExpress : public CVokFunc {
public:
    CVokExpress();
    ~CVokExpress() override;

    // The attribute access path of that index in the current rule space;
    // null past its table.
    const SAttribObj* GetAttribObj(unsigned index);

    // Evaluates expression `id` of the current rule space as `type` into
    // `out`. False, `out` 0 and a log line on failure. A string requested
    // as 31 arrives as a copy the caller owns (the old one in `out` freed).
    bool ExecExpID(uint32_t type, UVokData& out, int32_t id);
    // Evaluates expression `id` as a text and appends it to `into` (nothing
    // on failure, with the same log line): no copy is handed out, so a
    // caller that keeps `into` allocates nothing once it is large enough.
    bool ExecExpText(int32_t id, std::string& into);
    // Copies an expression's items (at most `capacity`) and count.
    bool GetExpOprt(int32_t id, SRunOperate* items, uint32_t capacity, uint32_t& count);
    // Assigns expression `valueExpress` to attribute `number` (element by
    // `indexExpress`, 0xFFFF none) of the instance. With `flags`, once-only:
    // a slot already flagged there is left alone.
    bool ModifyData(SInstance* instance, uint16_t number, uint16_t indexExpress, uint16_t valueExpress,
                    uint8_t* flags = nullptr);
    // Copies a value of a type; strings are duplicated, null stays null.
    static void CopyVokData(uint32_t type, UVokData& dest, const UVokData& src);
    // The owning instance of a path's last attribute.
    bool GetAttribInstance(SInstance*& instance, const SAttribObj& path);
    // The element offset of an index expression for attribute `number` of
    // the instance, or -1 with the error set.
    int32_t GetArrayID(SInstance* instance, uint32_t number, uint16_t indexExpress);

    // One operand item of a condition as the database layer reads it: its
    // type and value after evaluation (a text as a copy the caller frees).
    bool EvalDBOperand(const SRunOperate& item, uint32_t& type, UVokData& value);

    // Checks every loaded rule space's expressions into programs; a
    // malformed one is logged once with its rule space and id.
    void CheckExpressions();
    // The program of expression `id` of a rule space, null outside.
    const SExprProgram* Program(int space, int32_t id) const;

    void SetTargetInstance(SInstance* target) { m_pTarget = target; }
    SInstance* TargetInstance() const { return m_pTarget; }
    void SetLoopValue(int32_t value) { m_nLoopValue = value; }
    void SetInstanceFree(bool on) { m_bInstanceFree = on; }
    void SetCurStoryId(int32_t id) { m_nCurStoryId = id; }
    int32_t CurStoryId() const { return m_nCurStoryId; }
    int ErrorCode() const { return m_nErrorCode; }
    const std::string& ErrorText() const { return m_errorText; }
    int32_t LastExpressionId() const { return m_nLastExpId; }
    // The type of the last outermost result before conversion.
    uint32_t LastResultType() const { return m_nLastResultType; }
    int ScratchInUse() const;
    // Whether an attribute compared with a number is read and compared
    // straight away (the default) rather than on the value stack, and a
    // walk's compares and text keys are worked out once for it (below);
    // both ways answer alike, and the tests hold one against the other.
    void SetDirectCompare(bool on) { m_bDirectCompare = on; }
    // The slot that expression `id` of the current rule space reads when it
    // is answered straight away through an instance standing for a class,
    // or UINT32_MAX: a walk over the class fetches that slot of the
    // instances ahead of it.
    uint32_t DirectCompareSlot(int32_t id);
    // An attribute compared with a number, worked out once for a walk over
    // a class: which slot of which instance, against which constant, by
    // which operator. Each member of the walk is then answered in place.
    struct SSlotCompare {
        int32_t id = -1;
        uint32_t number = 0;
        uint32_t constantType = 0;
        uint32_t op = 0;
        uint64_t constant = 0;
    };
    // Whether outermost evaluations of expression `id` of the current rule
    // space as a bool would read slot `plan.number` of the active instance
    // in slot `actSlot` and compare it straight away; `plan` then holds the
    // compare. False for every other program or state.
    bool PlanSlotCompare(int32_t id, int actSlot, SSlotCompare& plan);
    // The planned compare on one instance: 1 or 0 as ExecExpID would answer,
    // or -1 where its slot is no plain number and the general way decides.
    // After answers from here, FinishSlotCompares leaves the evaluator as
    // the last of them through ExecExpID would.
    static int SlotCompare(const SSlotCompare& plan, const SInstance* instance) {
        return CompareSlot(instance, plan.number, plan.constantType, plan.constant, plan.op);
    }
    void FinishSlotCompares(const SSlotCompare& plan) { FinishPlanned(plan.id, EDT_BOOL); }
    // The same for a program that is one text slot of the active instance
    // in slot `actSlot`, asked for by ExecExpText: SlotText appends the
    // text as it would and answers true, or false (nothing appended) where
    // the general way decides.
    bool PlanSlotText(int32_t id, int actSlot, SSlotCompare& plan);
    bool SlotText(const SSlotCompare& plan, const SInstance* instance, std::string& into) const {
        if (!instance || instance->ndSubID == kVariableClassId || !instance->uData || !instance->pndType ||
            plan.number >= instance->nwSlotCount || instance->pndType[plan.number] != EDT_STRING)
            return false;
        const char* text = instance->uData[plan.number].pcData;
        const size_t n = text ? strlen(text) : 0;
        // A longer one is cut where its scratch copy would be.
        if (n >= kScratchTextBytes) return false;
        into.append(text ? text : "", n);
        return true;
    }
    void FinishSlotTexts(const SSlotCompare& plan) { FinishPlanned(plan.id, EDT_STRING); }
    // Whether a call takes its arguments as its call site was prepared when
    // the expressions were checked, into its nesting level's argument block,
    // and goes straight to its function (the default), rather than working
    // all of it out afresh into a new block; both ways answer alike, and the
    // tests hold one against the other.
    void SetPreparedCalls(bool on) { m_bPreparedCalls = on; }
    int FrameDepth() const { return m_nDepth; }

    // Whether an instance is still alive; the instance layer answers.
    virtual bool InstanceValid(SInstance* instance) { return instance != nullptr; }

    // The game's tables go: no rule space's programs stand for them.
    void ClearUGDData() override;

protected:
    void OnGameLoaded() override;
    void OnBuiltinReplaced() override;
    void OnLibrariesChanging() override;

private:
    struct Value {
        uint32_t type;
        int8_t scratch;  // the scratch text this value lives in, -1 none
        uint64_t raw;
    };

    bool ExecExp(uint32_t type, UVokData& out, int32_t id);
    // ExecExpID past its shortcuts.
    [[gnu::noinline]] bool ExecExpGeneral(uint32_t type, UVokData& out, int32_t id);
    // ExecExpID for an outermost program marked `attribCompare`: its direct
    // comparison, or the general way.
    [[gnu::noinline]] bool ExecExpCompare(uint32_t type, UVokData& out, int32_t id, const SExprProgram& program);
    // What an outermost evaluation that went well leaves behind.
    void FinishPlanned(int32_t id, uint32_t resultType) {
        m_nLastExpId = id;
        m_nErrorCode = EXPR_OK;
        m_errorText.clear();
        m_scratchUsed = 0;
        m_nLastResultType = resultType;
    }
    // The path of a program's first step when it reads a slot of the
    // instance standing for a class, without an index, and that class stands
    // for active slot `actSlot`; null otherwise or outside an outermost
    // evaluation with instances.
    const SAttribObj* PlannedPath(int32_t id, int actSlot, const SExprProgram*& program, const SExprStep*& steps);
    // The outermost evaluation of a program that is one call, as ExecExpID
    // would run it: the call straight from its prepared site.
    bool CallOnly(uint32_t type, UVokData& out, int32_t id, uint32_t callIndex);
    // CallOnly for a plan that is not quick, or not ready.
    [[gnu::noinline]] bool CallOnlyGeneral(uint32_t type, UVokData& out, int32_t id, uint32_t callIndex);
    // CallOnly's end once the call answered `result`: its conversion, and
    // Finish where the call failed or answered an instance.
    [[gnu::noinline]] bool CallOnlyEnd(uint32_t type, UVokData& out, int32_t id, Value& result);
    // CallOnly's end for an answer its own case does not take, read from the
    // first level's block.
    [[gnu::noinline]] bool CallOnlyTaken(uint32_t type, UVokData& out, int32_t id);
    // What ExecExpID does once the program ran (`ran`): the checks, the log
    // line and the failure's answer.
    bool Finish(uint32_t type, UVokData& out, int32_t id, bool ran, bool outer);
    // A program's result as the type asked for.
    void Convert(uint32_t type, Value& result, UVokData& out);
    // The comparison of a program marked `attribCompare` when its path is
    // one plain read of a number: true with the bool in `out`; false, with
    // nothing changed, for everything the general way must decide.
    bool DirectCompare(const SExprStep* steps, UVokData& out);
    // Slot `number` of a plain instance compared with a number as the
    // general way's operator would: 1 or 0, or -1 when that is not a plain
    // read of a number (no such slot, a text, the variables...).
    static int CompareSlot(const SInstance* instance, uint32_t number, uint32_t constantType, uint64_t constant,
                           uint32_t op) {
        if (!instance || instance->ndSubID == kVariableClassId || !instance->uData || !instance->pndType ||
            number >= instance->nwSlotCount)
            return -1;
        // As the general way's operator takes them: a bool as the int 0 or
        // 1, two ints compared as ints, anything else as floats.
        uint32_t type = instance->pndType[number];
        uint64_t value = instance->uData[number].raw;
        if (type == EDT_BOOL) {
            type = EDT_INT;
            value = (value & 0xFF) != 0;
        } else if (type != EDT_INT && type != EDT_FLOAT) {
            return -1;
        }
        if (type == EDT_INT && constantType == EDT_INT)
            return CompareAs(int32_t(uint32_t(value)), int32_t(uint32_t(constant)), op);
        const float a = type == EDT_INT ? float(int32_t(uint32_t(value))) : std::bit_cast<float>(uint32_t(value));
        const float b = constantType == EDT_INT ? float(int32_t(uint32_t(constant)))
                                                : std::bit_cast<float>(uint32_t(constant));
        return CompareAs(a, b, op);
    }
    // A comparison operator over two numbers of one type, as the general
    // way's operator and the shortcuts all take it.
    template <class T>
    static int CompareAs(T a, T b, uint32_t op) {
        switch (op) {
            case OP_LT: return a < b;
            case OP_LE: return a <= b;
            case OP_GT: return a > b;
            case OP_GE: return a >= b;
            case OP_EQ: return a == b;
            default: return a != b;
        }
    }
    // The class number of the rule spaces' variables.
    static constexpr uint32_t kVariableClassId = 0xFFFFFFFFu;
    bool Run(const SExprProgram& program, const SExprStep* steps, Value& result);
    bool GetOpndVal(const SExprStep& step, Value& v);
    bool Operate(Value& left, Value& right, uint32_t op);
    void BoolOperate(Value& left, const Value& right, uint32_t op);
    void MathOperate(Value& left, const Value& right, uint32_t op);
    void CharOperate(Value& left, Value& right, uint32_t op);
    // What a call site's argument is, known from its expression alone.
    enum ECallArg : uint8_t {
        ARG_GENERAL,       // evaluated as the parameter's type
        ARG_LITERAL,       // a number or bool literal of the parameter's type
        ARG_TEXT,          // a text parameter, evaluated
        ARG_LITERAL_TEXT,  // a text parameter given a literal
        ARG_DISPLAY,       // a by-reference display given as a number
        ARG_REFERENCE,     // a by-reference display given as a path
    };
    struct SCallArg {
        ECallArg kind = ARG_GENERAL;
        uint32_t type = 0;
        uint32_t express = 0;
        uint32_t length = 0;  // a literal text's, as cut to a scratch text
        uint64_t value = 0;
    };
    // The most number literals a call site keeps side by side for a call.
    static constexpr int kPackedValues = 4;
    // A call site as prepared with the expressions: its function, whom the
    // call goes to (a library by its place in the library list, or the
    // built-ins) and where its arguments' entries begin.
    struct SCallPlan {
        int32_t funcId = -1;  // -1 when the number names no function
        uint32_t returnType = 0;
        uint8_t refs = 0, params = 0;
        int32_t library = -1;
        int32_t localId = 0;
        uint32_t firstArg = 0;
        const SCallArg* args = nullptr;  // the first of them
        // No references, and every argument a number literal.
        bool literalsOnly = false;
        // Literal numbers only, and no more than kPackedValues of them: their
        // values in slot order, zeros past the last, and the last one's
        // expression. A call writes the four slots whole.
        bool packed = false;
        // The last argument's expression, the last one a call evaluates.
        uint32_t lastExpress = 0;
        uint64_t packedValues[kPackedValues] = {};
        // No references, every argument a literal (a number or a text) and
        // an answer that is no text: asked for from outside, nothing but
        // the function itself can fail or take a scratch text.
        bool quick = false;
        // The function itself, looked up on the site's first call (and
        // again after a built-in is replaced): a built-in's plain function,
        // or a library's entry and the library it was asked of. Both null:
        // the general dispatch decides on every call.
        bool resolved = false;
        // Quick, and its function found: a built-in's, or a library's entry
        // in the library now loaded. Cleared with `resolved`, and whenever
        // the libraries change.
        bool ready = false;
        // Ready, packed, and answering a number (int, float or bool): its
        // type, which an outermost evaluation asking for that type takes
        // as it stands. 0 otherwise, and whenever `ready` is cleared.
        uint32_t answers = 0;
        NativeFn native = nullptr;
        IFuncPlugin::Entry entry = nullptr;
        IFuncPlugin* plugin = nullptr;
    };
    // One argument block per nesting level, and how far the last call at
    // that level wrote into it: a call clears only what an earlier one left.
    struct SLevelBlock {
        SFuncCallParam block;
        uint8_t refsUsed = 0, valuesUsed = 0;
    };
    void PrepareCalls(int space);
    bool MakeFuncVal(uint32_t callIndex, Value& v);
    // `depth` is the nesting level the call runs at (m_nDepth, 1 or more).
    bool CallPrepared(SCallPlan& plan, uint32_t callIndex, Value& v, int depth);
    // Whether a quick plan's function was found and still stands, and a
    // scratch text is free: CallPrepared need not run.
    bool QuickReady(const SCallPlan& plan) const;
    // CallPrepared's work for a ready quick plan at the first level up to
    // the call: its arguments in that level's block, which it answers.
    SFuncCallParam& QuickArgs(const SCallPlan& plan);
    // CallOnly for a plan whose answer is a number of the type asked for
    // (its `answers`), reached straight from the program's id: packed
    // arguments, nothing converted.
    bool CallAnswering(uint32_t type, UVokData& out, int32_t id, const SCallPlan& plan);
    // An outermost evaluation's start: no error yet.
    void ClearError();
    // A ready plan's function called on its block at the first level.
    void EnterReady(const SCallPlan& plan, SFuncCallParam& block);
    // The first level's answer of a call that went well and answered a
    // number of `type`, asked for as `type`, into `out`; false (nothing
    // changed) otherwise.
    bool TakeAnswer(uint32_t type, UVokData& out, const SFuncCallParam& block);
    // What a call before this one at the first level wrote past `values`
    // arguments reads as a new block would.
    [[gnu::noinline]] void CleanFirstLevel(int values);
    // QuickArgs for a plan with a literal text among its arguments, kept out
    // of line so that a call of number literals alone needs no large frame.
    [[gnu::noinline]] void QuickTextArgs(const SCallArg* args, int values, SFuncCallParam& block);
    void ResolvePlan(SCallPlan& plan);
    // Every plan's function looked up again on its next call.
    void ForgetResolvedPlans();
    // Whether slot `number` of the instance holds a display, as a display
    // passed by reference through a path must.
    bool HoldsDisplay(const SInstance* instance, uint32_t number) const;
    // A by-reference argument: the owning instance of the path expression
    // `express` names, and its attribute's number.
    bool ReferenceArg(uint32_t express, SInstance*& instance, uint32_t& number);
    // The answer of a call in `block`, with its text (if it returns one) in
    // scratch text `scratch`, made into the value `v`.
    // A call's answer read back in two 32-bit halves, as most functions
    // write it (or contain it, written whole): one 64-bit read of a 32-bit
    // store just made cannot be served from the store buffer and waits for
    // the cache.
    static uint64_t ResultRaw(const UVokData& result) {
        uint32_t low, high;
        memcpy(&low, &result, 4);
        memcpy(&high, reinterpret_cast<const char*>(&result) + 4, 4);
        asm("" : "+r"(low), "+r"(high));  // kept apart: merged, they are the one wide read again
        return uint64_t(high) << 32 | low;
    }
    void TakeCallResult(const SFuncCallParam& block, int scratch, Value& v) {
        if (scratch >= 0) return TakeCallText(block, scratch, v);
        v.type = block.returnType;
        v.raw = ResultRaw(block.result);
        v.scratch = -1;
    }
    void TakeCallText(const SFuncCallParam& block, int scratch, Value& v);
    bool GetAttribObjData(Value& v, uint32_t pathIndex);
    // Walks a path's steps [from, to) from `instance`: the instance and
    // number reached by the last of them. False with the error set.
    bool WalkPath(const SAttribObj& path, SInstance*& instance, uint32_t& number, bool& ended);
    SInstance* PathStart(const SAttribObj& path, int& firstStep);
    bool IsVariableInstance(const SInstance* instance) const;
    uint32_t GlobalVariableCount();
    // The element count of attribute `number` of the instance, or -1 when
    // it has no such attribute.
    int32_t ElementCount(SInstance* instance, uint32_t number);
    bool EvalIndex(uint16_t expr, int32_t& v);
    int TakeScratch();
    void FreeScratch(Value& v);
    // Copies a text into a new scratch text, cut at a character boundary.
    bool ScratchCopy(const char* text, Value& v);
    void SetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogMalformed(int space, size_t id, const std::string& why);

    std::array<std::vector<SExprStep>, kRuleSpaceCount> m_steps;
    std::array<std::vector<SExprProgram>, kRuleSpaceCount> m_programs;
    // Whether a rule space's programs and call plans were made from its
    // tables as they are (set when they are checked, cleared when the game
    // goes), so that an outermost call need not compare the tables' sizes.
    // Whoever changes a rule space's tables checks the expressions again.
    std::array<bool, kRuleSpaceCount> m_tablesChecked{};
    // The program count of a checked rule space, 0 for one not checked: an
    // outermost evaluation's one bounds check.
    std::array<size_t, kRuleSpaceCount> m_checkedPrograms{};
    std::unique_ptr<Value[]> m_frames;  // kMaxExprDepth frames of kMaxExprItems values
    std::unique_ptr<char[]> m_scratchTexts;
    uint32_t m_scratchUsed = 0;  // bit per scratch text
    int m_nDepth = 0;
    int m_nErrorCode = EXPR_OK;
    std::string m_errorText;
    int32_t m_nLastExpId = -1;
    uint32_t m_nLastResultType = 0;
    SInstance* m_pTarget = nullptr;
    int32_t m_nLoopValue = 0;
    bool m_bInstanceFree = false;
    bool m_bDirectCompare = true;
    bool m_bPreparedCalls = true;
    std::array<std::vector<SCallPlan>, kRuleSpaceCount> m_callPlans;
    std::array<std::vector<SCallArg>, kRuleSpaceCount> m_callArgs;
    // Per rule space and program id, the plan of a program that is one
    // call, else null: an outermost evaluation reaches it in one step.
    // Made again with the plans.
    std::array<std::vector<const SCallPlan*>, kRuleSpaceCount> m_programCalls;
    std::array<SLevelBlock, kMaxExprDepth> m_levelBlocks;
    int32_t m_nCurStoryId = -1;
    // Where the outermost text result of ExecExpText goes, at the depth it
    // was asked at; null for every other evaluation.
    std::string* m_textSink = nullptr;
    int m_nTextSinkDepth = 0;
    // The text arguments of the function calls in progress, one per
    // parameter at each depth: kept, so that a call copies its texts into
    // room it already has.
    std::array<std::string, size_t(kMaxExprDepth) * kMaxFuncParams> m_argTexts;
};

}  // namespace VokD3D
