/*
 * Takes a call by library number, checks that the game declares the function compatibly and passes
 * it to the group method for its range; it also writes text results and makes and destroys the
 * library objects. A call comes through Call, which checks and dispatches each time, or through an
 * entry from Resolve, which is checked once and then called directly. Both routes store the block
 * in m_block, from which the group methods take their arguments. SetGameEngine has to come first
 * for the check to have anything to compare with.
 */
#include "game/functions/ex/VokExFunc.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/functions/ex/ExText.h"
#include "game/runtime/events/VokEvent.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr int kMathStrLast = 34;

// Types whose values are addresses in the call block.
bool Pointer(int32_t type) { return type == EDT_STRING || type == EDT_INSTANCE; }

}  // namespace

void CVokExFunc::SetGameEngine(void* engine) {
    m_runtime = static_cast<CVokFunc*>(engine);
    // Another runtime may declare the functions differently, so the remembered verdicts go back to
    // unchecked.
    m_declaredAlike.fill(0);
}

bool CVokExFunc::Call(SFuncCallParam* block) {
    if (!block) return false;
    m_block = block;
    int32_t n = block->funcId;
    if (n < 0 || n >= kExFuncReported) return false;
    if (!DeclaredAlike(n)) return false;
    if (n <= kMathStrLast) return MathStrFunc();
    switch (n) {
    case 35 ... 43: return SceneFunc();
    case 44 ... 49: return ActorFunc();
    case 50 ... 96: return NetDBFunc();
    case 97 ... 101: return DBFunc();
    case 102 ... 120: return AttrHostFunc();
    case 121 ... 143: return GoFunc();
    default: break;
    }
    return false;
}

template <bool (CVokExFunc::*Group)()>
bool CVokExFunc::Enter(IFuncPlugin& plugin, SFuncCallParam& block) {
    CVokExFunc& self = static_cast<CVokExFunc&>(plugin);
    self.m_block = &block;
    return (self.*Group)();
}

IFuncPlugin::Entry CVokExFunc::Resolve(int n) {
    if (!m_runtime || n < 0 || n >= kExFuncReported) return nullptr;
    // DeclaredAlike also returns true when it could not compare; the stored 0 tells that case from
    // a real match.
    const bool alike = DeclaredAlike(n);
    // Not found in the runtime's list: Call keeps asking.
    if (m_declaredAlike[size_t(n)] == 0) return nullptr;
    if (!alike) return &Refused;
    if (Entry single = ArithmeticEntry(n)) return single;
    if (n <= kMathStrLast) return &Enter<&CVokExFunc::MathStrFunc>;
    switch (n) {
    case 35 ... 43: return &Enter<&CVokExFunc::SceneFunc>;
    case 44 ... 49: return &Enter<&CVokExFunc::ActorFunc>;
    case 50 ... 96: return &Enter<&CVokExFunc::NetDBFunc>;
    case 97 ... 101: return &Enter<&CVokExFunc::DBFunc>;
    case 102 ... 120: return &Enter<&CVokExFunc::AttrHostFunc>;
    case 121 ... 143: return &Enter<&CVokExFunc::GoFunc>;
    default: break;
    }
    return &Refused;
}

bool CVokExFunc::DeclaredAlike(int n) {
    if (!m_runtime) return true;
    if (m_declaredAlike[size_t(n)] != 0) return m_declaredAlike[size_t(n)] > 0;
    const SFuncDllInfo* entry = nullptr;
    for (const SFuncDllInfo& d : m_runtime->FuncDlls())
        if (d.plugin == this) entry = &d;
    // Called outside the runtime's dispatch: nothing to compare with.
    if (!entry) return true;
    // The game numbers the library's functions from firstId: with firstId 200, function 5 is game
    // function 205.
    size_t gameId = size_t(entry->firstId) + size_t(n);
    if (gameId >= m_runtime->FuncDefs().size()) return true;
    const SFuncInterface& game = m_runtime->FuncDefs()[gameId];
    const SFuncInterface& own = ExFuncTable()[n];
    bool alike = (game.returnType == EDT_STRING) == (own.returnType == EDT_STRING);
    // Covers the longer of the two lists, with type 0 for a missing parameter, so a text or
    // instance that only one side declares is a mismatch.
    int count = std::max<int>(std::min<int>(game.paramCount, kMaxFuncParams), own.paramCount);
    for (int i = 0; alike && i < count; ++i) {
        int32_t g = i < game.paramCount ? game.paramTypes[i] : 0;
        int32_t o = i < own.paramCount ? own.paramTypes[i] : 0;
        if ((Pointer(g) || Pointer(o)) && g != o) alike = false;
    }
    m_declaredAlike[size_t(n)] = alike ? 1 : -1;
    if (!alike)
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "the game declares library function %d (%s) with other text or instance types than the "
                        "library; it answers false",
                        n, own.name);
    return alike;
}

void CVokExFunc::PutText(const char* text, size_t length) {
    if (m_block->returnType != EDT_STRING || !m_block->result.pcData) return;
    // One byte is held back for the terminator; a null text counts as length 0 and gives an empty
    // result.
    size_t n = FitGbk(text, text ? length : 0, kScratchTextBytes - 1);
    // memmove, because the text may lie in the result buffer itself.
    if (n) memmove(m_block->result.pcData, text, n);
    m_block->result.pcData[n] = 0;
}

void CVokExFunc::PutText(const char* text) { PutText(text, text ? strlen(text) : 0); }

IFuncPlugin* CExFuncFactory::CreateFuncPlugin() {
    auto* made = new (std::nothrow) CVokExFunc();
    if (!made) return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    m_made.insert(made);
    return made;
}

bool CExFuncFactory::ReleaseFuncPlugin(IFuncPlugin* plugin) {
    CVokExFunc* object = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Only addresses are compared, so a pointer to an object already destroyed is refused
        // without being read.
        for (CVokExFunc* made : m_made)
            if (static_cast<IFuncPlugin*>(made) == plugin) object = made;
        if (!object) return false;
        m_made.erase(object);
    }
    delete object;
    return true;
}

size_t CExFuncFactory::Live() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_made.size();
}

CExFuncFactory& ExFuncFactory() {
    // Built at the first call; C++ makes that initialisation safe between threads.
    static CExFuncFactory factory;
    return factory;
}

}  // namespace VokD3D
