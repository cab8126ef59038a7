// Postfix expressions of the rules as the evaluator runs them. After a game
// loads, every item array of a rule space is checked once and turned into a
// checked program: the items themselves, plus for each item that is the
// left operand of an "and" or "or" the place of that operator, so that a
// deciding left value skips the right operand without evaluating it. An
// array that cannot be evaluated (an operator without two operands before
// it, operands left over, an index out of its table, too many items) is
// marked malformed and evaluates as a failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/Instance.h"
#include "game/runtime/rules/FuncPlugin.h"
#include "game/runtime/rules/VokRuleSpace.h"

namespace VokD3D {

// Type codes of items and values beyond those the instance records name.
enum : uint32_t {
    VT_OPERATOR = 1,
    VT_CONSTANT = 3,
    VT_EQUALITY_FIRST = 20,
    VT_EQUALITY_LAST = 27,
    VT_CLASS = 33,
    VT_ATTRIB_NUMBER = 34,
    VT_PLAIN = 35,
    VT_CONDITION = 36,
    VT_KEYSET = 38,
    VT_ANIMATION = 46,
    VT_ATTRIB_OBJ = 52,
    VT_FUNC_CALL = 54,
    VT_REFERENCE = 56,
    VT_NOT_STRING = 58,
    VT_ATTRIB_NUMBER2 = 59,
    VT_SCRATCH_STRING = 60,
};

// Operator codes (the value of an operator item).
enum EOperator : uint32_t {
    OP_DIFFER = 3,  // "!=" of bools, subtraction of numbers
    OP_MUL = 4,
    OP_DIV = 5,
    OP_MOD = 6,
    OP_ADD = 7,
    OP_SUB = 8,
    OP_LT = 9,
    OP_LE = 10,
    OP_GT = 11,
    OP_GE = 12,
    OP_EQ = 13,
    OP_NE = 14,
    OP_AND = 15,
    OP_OR = 16,
    OP_DIFFER2 = 17,
};

// The "loop" system constant.
constexpr uint32_t kConstLoop = 2;

// Error codes of an evaluation; 1 is no error.
enum EExprError : int {
    EXPR_OK = 1,
    EXPR_NO_ATTRIBUTE = 2,
    EXPR_BAD_INSTANCE = 3,
    EXPR_INDEX_RANGE = 4,
    EXPR_TYPE_MISMATCH = 5,
    EXPR_TOO_DEEP = 6,
    EXPR_INSTANCE_FREE = 7,
    EXPR_NO_SCRATCH = 8,
    EXPR_MALFORMED = 9,
};

constexpr int kMaxExprItems = 512;
constexpr int kMaxExprDepth = 16;
constexpr int kScratchTexts = 8;
constexpr size_t kScratchTextBytes = 2048;

// The block a script function reads its arguments from and writes its
// result into.
struct SFuncCallParam {
    int32_t funcId = 0;
    uint32_t returnType = 0;
    UVokData result{};  // a string result: a 2,048-byte buffer the caller supplies
    SInstance* refInstances[kMaxFuncParams] = {};
    uint32_t refAttribs[kMaxFuncParams] = {};
    UVokData values[kMaxFuncParams] = {};
    SInstance* valueInstances[kMaxFuncParams] = {};
};

// One item of a checked program.
struct SExprStep {
    uint32_t type = 0;
    uint64_t value = 0;
    // When this item completes the left operand of an "and" or "or": the
    // index of that operator, else -1.
    int32_t skipTo = -1;
};

// Where a rule space's program lies in its step table.
struct SExprProgram {
    uint32_t first = 0;
    uint16_t count = 0;
    bool ok = false;
    // The result type when the items alone fix it, else 0.
    uint32_t staticType = 0;
    // The items are an attribute path, a number and a comparison, the
    // commonest condition of all: the evaluator may read the attribute and
    // compare it without its value stack.
    bool attribCompare = false;
    // The items are one function call: its number in the rule space's
    // call table, else -1.
    int32_t call = -1;
};

// What the items of one rule space may refer to.
struct SExprLimits {
    size_t attribObjs = 0;
    size_t funcCalls = 0;
    // No condition count: a condition number past the tables names none
    // when it is asked for (0), as the evaluation answers.
    size_t keySets = 0;
};

// Checks one item array and appends its steps; false (and `why` says why,
// nothing appended) for a malformed one.
bool CheckExpression(const SRunOperate* items, uint32_t count, const SExprLimits& limits,
                     std::vector<SExprStep>& steps, SExprProgram& program, std::string& why);

// Value arithmetic shared by the evaluator and its peers.
// A float converted to int: truncated toward zero, NaN 0, out of range
// saturated.
int32_t FloatToInt(float f);
// The remainder of two ints: 0 for a divisor 0 and for INT_MIN % -1.
int32_t IntRemainder(int32_t a, int32_t b);

}  // namespace VokD3D
