// The script function library as the runtime sees it, and the factory that
// makes it. The runtime defines both; the library registers a factory with
// each game-data object that may load it (the library sits beside the
// runtime, so neither includes the other). A game naming a library while no
// factory is installed fails to load.
#pragma once
#include <cstdint>

namespace VokD3D {

struct SFuncCallParam;

constexpr int kMaxFuncParams = 16;

// One script function as the game's rule file and every library table
// carry it (272 bytes in the file). In the rule file the parameter types
// list the reference types first, then the value types.
struct SFuncInterface {
    int32_t id = 0;
    char name[128] = {};
    int32_t returnType = 0;
    uint8_t refCount = 0;
    int32_t refTypes[kMaxFuncParams] = {};
    uint8_t paramCount = 0;
    int32_t paramTypes[kMaxFuncParams] = {};
};

class IFuncPlugin {
public:
    virtual const char* GetDescription() = 0;
    virtual unsigned GetType() = 0;
    virtual float GetVersion() const = 0;
    virtual int GetFuncNum() = 0;
    virtual SFuncInterface* GetFuncInterface() = 0;
    virtual bool Call(SFuncCallParam* param) = 0;
    // Function `n` (the library's own number) as a plain entry, for a
    // caller that calls it many times: entry(*this, block) with
    // block.funcId = n does what Call would, checks already made once.
    // Null when Call must decide on every call.
    using Entry = bool (*)(IFuncPlugin& plugin, SFuncCallParam& block);
    virtual Entry Resolve(int /*n*/) { return nullptr; }
    virtual void FiniClearFuncState() = 0;
    virtual void SetGameEngine(void* engine) = 0;

protected:
    ~IFuncPlugin() = default;
};

class IFuncPluginFactory {
public:
    // A new library object, or null.
    virtual IFuncPlugin* CreateFuncPlugin() = 0;
    // Destroys an object this factory made; false (nothing done) for any
    // other pointer, so a second release is harmless.
    virtual bool ReleaseFuncPlugin(IFuncPlugin* plugin) = 0;

protected:
    ~IFuncPluginFactory() = default;
};

// One library entry of the rule file (284 bytes there).
struct SFuncDllInfo {
    float version = 0;
    char name[260] = {};
    IFuncPlugin* plugin = nullptr;
    int32_t reserved[2] = {};
    int32_t firstId = 0;
    int32_t lastId = 0;
};

// Function numbers below this are the runtime's own.
constexpr int32_t kFirstLibraryFunction = 74;

}  // namespace VokD3D
