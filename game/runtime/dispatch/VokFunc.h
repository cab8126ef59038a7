#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "game/runtime/rules/VokExprProgram.h"
#include "game/runtime/sensing/VokSense.h"
#include "platform/Random.h"

namespace VokD3D {

struct SPick;
struct SInstance;

// Script functions by number: the runtime's own below 74 (a table their
// work fills), the loaded function library above.
class CVokFunc : public CVokSense {
public:
    // A built-in function; its answer is not the dispatch's.
    using BuiltinFunc = std::function<bool(CVokFunc& runtime, SFuncCallParam& block)>;
    static constexpr int kBuiltinCount = 74;

    CVokFunc();
    ~CVokFunc() override;

    // Runs function block->funcId. False for an id past the game's function
    // table, for 67, 70 and ids above 73 that no library takes; a library's
    // own answer does not count.
    bool Call(SFuncCallParam* block);
    // As Call, for a function number no library takes (an evaluator that
    // looked the libraries up once per call site); the block's return type
    // is already set.
    bool CallBuiltin(uint32_t n, SFuncCallParam& block);
    // Built-in `n` as a plain function, for a caller that calls it many
    // times and sets the block's return type as CallBuiltin expects: the
    // runtime's own built-in when the game declares it as it is made, so
    // that nothing is left to decide per call. Null otherwise (CallBuiltin
    // decides, and tells, on each call). SetBuiltin calls
    // OnBuiltinReplaced, so that no caller keeps an entry past it.
    using NativeFn = bool (*)(CVokFunc& runtime, SFuncCallParam& block);
    NativeFn ResolveBuiltin(uint32_t n) const;
    // Once a tick after the rule pass: every library's clean-up.
    void FiniClearExFuncState();
    // Installs built-in function `id` (0-73); an empty one answers true and
    // leaves the result. Other ids are ignored.
    void SetBuiltin(int id, BuiltinFunc func);
    // What the libraries receive as the runtime they work on; they take it
    // as this layer (`CVokFunc*`).
    virtual void* LibraryEngine() { return this; }
    // The 15-bit generator built-in and library functions draw from.
    vokplat::Random15& Random() { return m_random; }
    int Rand() { return m_random.Next(); }

    // The instance layer calls this before an instance is freed: an
    // iteration cursor on it is cleared, so that a new instance at the same
    // address is never taken for it. Whoever holds instances of its own (the
    // rule pass's match lists) overrides it, lets go of the instance and
    // calls this one.
    virtual void OnInstanceDeleted(SInstance* instance);
    // Called after a rule writes slot 0 (the net id) of an instance, so that
    // whoever indexes instances by net id can follow.
    virtual void OnNetIdWritten(SInstance*) {}
    // The rule pass's hooks, which built-ins 2-4 call; the zone gives them
    // their bodies.
    virtual void UpdateACondition(SPick*) {}
    virtual void StaticPickInc(SPick*, SInstance*) {}
    virtual void StaticPickDec(SPick*, SInstance*) {}
    // Game time as the network layer answers it (field `part` of the real
    // or the game date and time; elapsed milliseconds).
    virtual int32_t GlobalTimeField(int32_t game, int32_t part);
    virtual uint32_t CrossTime();
    // The system-request code (an EKeyStr code 50-55) the shell sets and
    // the rules exchange.
    void SetSysRequest(int32_t code) { m_nSysRequest = code; }
    int32_t SysRequest() const { return m_nSysRequest; }
    float Adapt() const { return m_fAdapt; }
    // The instance most recently added to its class; the instance layer
    // sets it, and clears it when that instance goes.
    void SetLastAdded(SInstance* instance) { m_pLastAdded = instance; }
    SInstance* LastAdded() const { return m_pLastAdded; }

protected:
    void OnGameLoaded() override;
    // A built-in was installed or removed: entries from ResolveBuiltin
    // are stale.
    virtual void OnBuiltinReplaced() {}

private:
    void InstallBuiltins();
    // Built-ins 5-11's shared work (iteration with a filter, the log of a
    // slot the condition's instances lack, instance comparison).
    SInstance* NextMatch(SPick* pick, int64_t slot, int32_t value);
    void LogMissingAttribute();
    bool SameValues(const SInstance* a, const SInstance* b) const;

    // The runtime's own built-ins, called through a plain pointer: `args`
    // and `text` say which arguments and results are addresses, checked
    // against the game's declaration before the call.
    struct SNative {
        bool (*fn)(CVokFunc&, SFuncCallParam&) = nullptr;
        const char* args = "";
        bool text = false;
    };
    bool RunNative(uint32_t n, SFuncCallParam& block);

    std::array<SNative, kBuiltinCount> m_natives{};
    // Built-ins installed from outside (tests, tools): they replace the
    // runtime's own.
    std::array<BuiltinFunc, kBuiltinCount> m_builtins;
    vokplat::Random15 m_random;
    int32_t m_nSysRequest = 50;
    float m_fAdapt = 1.0f;
    SInstance* m_pLastAdded = nullptr;
    // Built-ins already told to be declared without the condition argument
    // they take: told once each, not on every call.
    std::array<bool, kBuiltinCount> m_undeclaredConditionTold{};
};

}  // namespace VokD3D
