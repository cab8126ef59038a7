/*
 * Turns postfix rule items into steps ready for an evaluator. CheckExpression makes one pass with
 * a stack that mimics evaluation but holds operand types and positions instead of values; LeafType
 * and OperatorType supply the types, and the positions supply the skip targets of "and" and "or".
 * Many expressions share one step table, so a program is a start and a count in it, and a failed
 * check cuts the table back to its former length. The two arithmetic helpers give defined results
 * where plain C++ has none.
 */
#include "game/runtime/rules/VokExprProgram.h"

#include <climits>
#include <cmath>

namespace VokD3D {

namespace {

// The type an operand has once resolved, when its item alone tells; 0 when
// only the run tells (attribute paths, unknown functions).
uint32_t LeafType(const SRunOperate& item) {
    switch (item.type) {
        case VT_CONSTANT:
            return item.value.ndData == kConstLoop ? uint32_t(EDT_INT) : uint32_t(VT_CONSTANT);
        case VT_KEYSET:
            return EDT_BOOL;
        case VT_ATTRIB_OBJ:
            return 0;
        case VT_FUNC_CALL:
            return 0;
        default:
            return item.type;
    }
}

bool IsNumber(uint32_t t) { return t == EDT_INT || t == EDT_FLOAT; }
bool IsText(uint32_t t) { return t == EDT_STRING || t == VT_SCRATCH_STRING; }

// The result type of an operator over operands of known types; 0 when the
// run decides (an unknown side, "and"/"or" that may keep the left as it is).
uint32_t OperatorType(uint32_t l, uint32_t r, uint32_t op) {
    if (!l || !r) return 0;
    if (op == OP_AND || op == OP_OR) return l == EDT_BOOL && r == EDT_BOOL ? uint32_t(EDT_BOOL) : 0;
    if (l == r && l >= VT_EQUALITY_FIRST && l <= VT_EQUALITY_LAST) return EDT_BOOL;
    // Two bools give a bool under every operator that gets this far. This has to precede the
    // numeric branch, which counts a bool as an int beside a number.
    if (l == EDT_BOOL && r == EDT_BOOL) return EDT_BOOL;
    bool numeric = (IsNumber(l) || l == EDT_BOOL) && (IsNumber(r) || r == EDT_BOOL);
    if (numeric) {
        if (op >= OP_LT && op <= OP_NE) return EDT_BOOL;
        // The remainder is an int even for floats, and division a float even for two ints.
        if (op == OP_MOD) return EDT_INT;
        if (op == OP_DIV) return EDT_FLOAT;
        if (op == OP_MUL || op == OP_ADD || op == OP_SUB || op == OP_DIFFER)
            return l == EDT_FLOAT || r == EDT_FLOAT ? uint32_t(EDT_FLOAT) : uint32_t(EDT_INT);
        return l == EDT_BOOL ? uint32_t(EDT_INT) : l;
    }
    if (IsText(l) && IsText(r)) {
        if (op >= OP_LT && op <= OP_NE) return EDT_BOOL;
        return op == OP_ADD || op == OP_SUB ? uint32_t(EDT_STRING) : l;
    }
    return 0;
}

}  // namespace

bool CheckExpression(const SRunOperate* items, uint32_t count, const SExprLimits& limits,
                     std::vector<SExprStep>& steps, SExprProgram& program, std::string& why) {
    program = SExprProgram();
    if (count == 0 || !items) {
        why = "no items";
        return false;
    }
    if (count > uint32_t(kMaxExprItems)) {
        why = std::to_string(count) + " items, more than " + std::to_string(kMaxExprItems);
        return false;
    }
    // Per pending operand: the index of its first and last item and its type.
    struct Pending {
        // The item that completes the operand: a leaf itself, or the operator that ends a
        // subexpression.
        uint32_t last;
        uint32_t type;
    };
    std::vector<Pending> stack;
    stack.reserve(count);
    size_t base = steps.size();
    // All room is made up front, so the references into steps taken in the loop stay valid.
    steps.resize(base + count);
    auto fail = [&](std::string text) {
        steps.resize(base);
        why = std::move(text);
        return false;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const SRunOperate& item = items[i];
        SExprStep& step = steps[base + i];
        step.type = item.type;
        step.value = item.value.raw;
        step.skipTo = -1;
        if (item.type <= VT_OPERATOR) {
            if (stack.size() < 2) return fail("operator at item " + std::to_string(i) + " lacks an operand");
            Pending right = stack.back();
            stack.pop_back();
            Pending left = stack.back();
            stack.pop_back();
            uint32_t op = item.value.ndData;
            // For "a b > c and", items 0 to 4, the left operand ends with the ">" at item 2, so
            // step 2 gets skipTo 4.
            if (op == OP_AND || op == OP_OR) steps[base + left.last].skipTo = int32_t(i);
            stack.push_back({i, OperatorType(left.type, right.type, op)});
            continue;
        }
        // Scratch texts and instance references exist only while running;
        // rule data naming one would hand out an arbitrary address.
        if (item.type == VT_SCRATCH_STRING || (item.type == EDT_INSTANCE && item.value.raw != 0))
            return fail("run-time value of type " + std::to_string(item.type) + " at item " + std::to_string(i));
        const char* range = nullptr;
        uint64_t v = item.value.ndData;
        if (item.type == VT_ATTRIB_OBJ && v >= limits.attribObjs) range = "attribute path";
        if (item.type == VT_FUNC_CALL && v >= limits.funcCalls) range = "function call";
        if (item.type == VT_KEYSET && v >= limits.keySets) range = "key set";
        if (range) return fail(std::string(range) + " " + std::to_string(v) + " at item " + std::to_string(i) +
                               " is out of range");
        uint32_t type = LeafType(item);
        stack.push_back({i, type});
    }
    // A leaf adds one operand and an operator turns two into one, so a complete expression ends
    // with exactly one.
    if (stack.size() != 1) return fail(std::to_string(stack.size()) + " operands without an operator");
    program.count = uint16_t(count);
    program.first = uint32_t(base);
    program.ok = true;
    program.staticType = stack.back().type == VT_SCRATCH_STRING ? uint32_t(EDT_STRING) : stack.back().type;
    if (count == 1 && steps[base].type == VT_FUNC_CALL) program.call = int32_t(steps[base].value);
    if (count == 3) {
        const SExprStep* s = &steps[base];
        const uint32_t op = uint32_t(s[2].value);
        // Three items that leave one operand can only be leaf, leaf, operator. The loop constant
        // does not count as a number here, because its step type is VT_CONSTANT.
        program.attribCompare = s[0].type == VT_ATTRIB_OBJ && IsNumber(s[1].type) && s[2].type <= VT_OPERATOR &&
                                op >= OP_LT && op <= OP_NE;
    }
    return true;
}

int32_t FloatToInt(float f) {
    if (std::isnan(f)) return 0;
    // 2147483648.0f is exactly 2 to the 31st, while INT32_MAX has no exact float. The tests come
    // first because converting an out-of-range float is undefined in C++.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

int32_t IntRemainder(int32_t a, int32_t b) {
    // -1 divides every int, so 0 is the true remainder and the overflowing INT_MIN % -1 is never
    // computed. Otherwise the sign follows a: -7 and 3 give -1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

}  // namespace VokD3D
