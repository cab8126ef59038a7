// The extended function library: the one function library a game loads,
// numbers 0-120 of its own (maths and texts built so far) and room for the
// Go library's 121-143, which derives from it.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <set>

#include "game/functions/ex/ExFuncTable.h"
#include "game/runtime/FuncPlugin.h"
#include "game/runtime/VokExprProgram.h"

namespace VokD3D {

class CVokFunc;
struct SInstance;

class CVokExFunc : public IFuncPlugin {
public:
    CVokExFunc() = default;
    virtual ~CVokExFunc() = default;

    const char* GetDescription() override { return nullptr; }
    unsigned GetType() override { return 0; }
    float GetVersion() const override { return 1.0f; }
    int GetFuncNum() override { return kExFuncReported; }
    SFuncInterface* GetFuncInterface() override { return ExFuncTable(); }
    // Runs library function block->funcId. False for a number not built
    // yet (logged once per number), for numbers past the table and when the
    // game declares the function's texts or instances other than the
    // library does (logged once per number): a text read as a number, or a
    // number as a text, would read or write through a wild pointer.
    bool Call(SFuncCallParam* block) override;
    void FiniClearFuncState() override {}
    // The runtime the functions work on, as the function layer hands it
    // over (`CVokFunc::LibraryEngine`).
    void SetGameEngine(void* engine) override;

protected:
    // Library numbers 0-34.
    bool MathStrFunc();

    // ---- database functions 97-101 (DBFunc.cpp) ----
    bool DBFunc();

    // A text result into the caller's buffer, cut on a character boundary;
    // nothing when the call has no text result.
    void PutText(const char* text, size_t length);
    void PutText(const char* text);
    // Value argument i as a text (null when absent).
    const char* TextArg(int i) const { return m_block->values[i].pcData; }

    CVokFunc* m_runtime = nullptr;
    SFuncCallParam* m_block = nullptr;
    // Background channels 0-2 (three instances, three attributes) and the
    // talk sound, for the sound functions.
    uint32_t m_soundChannels[8] = {};

private:
    bool DeclaredAlike(int n);

    std::bitset<kExFuncReported> m_loggedUnbuilt;
    // Per number: 0 not checked yet, 1 the game declares it as we do, -1 not.
    std::array<int8_t, kExFuncReported> m_declaredAlike{};
};

// Makes the library objects of the games that name a library and destroys
// them again; an object it did not make (or already destroyed) is refused.
// Several runtimes may share one factory.
class CExFuncFactory final : public IFuncPluginFactory {
public:
    IFuncPlugin* CreateFuncPlugin() override;
    bool ReleaseFuncPlugin(IFuncPlugin* plugin) override;
    size_t Live() const;

private:
    mutable std::mutex m_lock;
    std::set<CVokExFunc*> m_made;
};

// The factory a program installs into its runtimes (`SetFuncPluginFactory`).
CExFuncFactory& ExFuncFactory();

}  // namespace VokD3D
