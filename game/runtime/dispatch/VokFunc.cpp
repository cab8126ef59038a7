#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/dispatch/VokFunc.h"

namespace VokD3D {

CVokFunc::~CVokFunc() { ReleaseFuncDll(); }

void CVokFunc::SetBuiltin(int id, BuiltinFunc func) {
    if (id < 0 || id >= kBuiltinCount) return;
    m_natives[size_t(id)] = SNative();
    m_builtins[size_t(id)] = std::move(func);
    OnBuiltinReplaced();
}

bool CVokFunc::Call(SFuncCallParam* block) {
    if (!block) return false;
    // Rule data only names functions of the table (checked at load); a
    // block made elsewhere may not.
    uint32_t n = uint32_t(block->funcId);
    if (n >= FuncDefs().size()) return false;
    block->returnType = uint32_t(FuncDefs()[n].returnType);
    for (const SFuncDllInfo& d : FuncDlls()) {
        if (!d.plugin || uint32_t(d.firstId) > n || n > uint32_t(d.lastId)) continue;
        block->funcId = int32_t(n - uint32_t(d.firstId));
        d.plugin->Call(block);
        block->funcId = int32_t(n);
        return true;
    }
    return CallBuiltin(n, *block);
}

bool CVokFunc::CallBuiltin(uint32_t n, SFuncCallParam& block) {
    if (n >= uint32_t(kBuiltinCount) || n >= FuncDefs().size() || n == 67 || n == 70) return false;
    if (n == 36) return true;
    // A built-in that could do nothing with what it was given says so.
    if (m_natives[n].fn) return RunNative(n, block);
    if (m_builtins[n]) return m_builtins[n](*this, block);
    return true;
}

void CVokFunc::FiniClearExFuncState() {
    for (const SFuncDllInfo& d : FuncDlls())
        if (d.plugin) d.plugin->FiniClearFuncState();
}

void CVokFunc::OnGameLoaded() {
    for (const SFuncDllInfo& d : FuncDlls())
        if (d.plugin) d.plugin->SetGameEngine(LibraryEngine());
}

}  // namespace VokD3D
