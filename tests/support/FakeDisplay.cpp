/*
 * Expands the operation list in DisplayOps.inc into one recording override per operation. Each
 * override appends a DisplayCall to calls, sorts its arguments into args, texts and handles by
 * declared parameter type, then takes its result from the answer maps or the base class. CountOf,
 * Last and OpNames read that same vector back.
 */
#include "tests/support/FakeDisplay.h"

#include <algorithm>
#include <type_traits>

namespace voktest {

using namespace VokD3D;

namespace {
// Depends on the template parameter, so the static_assert fires only for a type that reaches the
// last branch.
template <class>
constexpr bool kUnknownParameter = false;

// P is passed explicitly because deduction from value would lose the reference that marks an
// output.
template <class P, class V>
void AddArgument(DisplayCall& c, const V& value) {
    if constexpr (std::is_lvalue_reference_v<P>) {
        // an output
    } else if constexpr (std::is_same_v<P, char*> || std::is_same_v<P, const char*>) {
        // A std::string cannot be built from null, and the placeholder keeps later texts at their
        // index.
        c.texts.push_back(value ? value : "(null)");
    } else if constexpr (std::is_pointer_v<P>) {
        c.handles.push_back(static_cast<const void*>(value));
    } else if constexpr (std::is_arithmetic_v<P> || std::is_enum_v<P>) {
        c.args.push_back(static_cast<double>(value));
    } else if constexpr (std::is_same_v<P, RECT>) {
        // Takes four slots: for (int, RECT, int) the last int is args[5].
        c.args.insert(c.args.end(), {static_cast<double>(value.left), static_cast<double>(value.top),
                                     static_cast<double>(value.right), static_cast<double>(value.bottom)});
    } else if constexpr (std::is_same_v<P, POINT>) {
        c.args.insert(c.args.end(), {static_cast<double>(value.x), static_cast<double>(value.y)});
    } else if constexpr (std::is_same_v<P, Vector3>) {
        c.args.insert(c.args.end(), {value.x, value.y, value.z});
    } else {
        static_assert(kUnknownParameter<P>, "a parameter type the recorder cannot record: override the operation");
    }
}

template <class Signature>
struct ArgumentRecorder;
// Unpacks a function type, letting the macro pass its parenthesised parameter list whole.
template <class... P>
struct ArgumentRecorder<void(P...)> {
    DisplayCall& call;
    void Add(const std::remove_reference_t<P>&... values) { (AddArgument<P>(call, values), ...); }
};
}  // namespace

DisplayCall& FakeDisplay::Record(const char* op) {
    calls.emplace_back();
    calls.back().op = op;
    return calls.back();
}

template <class Ret, class Base>
Ret FakeDisplay::Answer(const char* op, Base base) const {
    if constexpr (std::is_void_v<Ret>) {
        base();
    } else if constexpr (std::is_same_v<Ret, bool>) {
        auto it = boolAnswers.find(op);
        return it == boolAnswers.end() ? base() : it->second;
    } else if constexpr (std::is_same_v<Ret, int>) {
        auto it = intAnswers.find(op);
        return it == intAnswers.end() ? base() : it->second;
    } else {
        return base();
    }
}

// The qualified IVokDisplay call bypasses virtual dispatch; an unqualified one would recurse into
// this override.
#define VOK_DISPLAY_OP(Ret, Name, Params, Args, ...)                                  \
    Ret FakeDisplay::Name Params {                                                     \
        ArgumentRecorder<void Params>{Record(#Name)}.Add Args;                         \
        return Answer<Ret>(#Name, [&]() -> Ret { return IVokDisplay::Name Args; });   \
    }
#include "game/display/DisplayOps.inc"

int FakeDisplay::CountOf(const std::string& op) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const DisplayCall& c) { return c.op == op; }));
}

// The pointer goes into calls, so the next recorded operation may invalidate it.
const DisplayCall* FakeDisplay::Last(const std::string& op) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

std::vector<std::string> FakeDisplay::OpNames() const {
    std::vector<std::string> names;
    for (const DisplayCall& c : calls) names.push_back(c.op);
    return names;
}

}  // namespace voktest
