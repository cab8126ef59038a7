// The extended function library: the one function library a game loads,
// numbers 0-120 of its own (maths and texts built so far) and room for the
// Go library's 121-143, which derives from it.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <memory>
#include <set>
#include <string>

#include "game/functions/ex/ExFuncTable.h"
#include "game/runtime/FuncPlugin.h"
#include "game/runtime/VokExprProgram.h"

namespace VokD3D {

class CHttpRequest;
class CVokEvent;
class CVokFunc;
struct SInstance;

class CVokExFunc : public IFuncPlugin {
public:
    CVokExFunc();
    virtual ~CVokExFunc();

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
    // Once a tick: a form request that has its result is collected.
    void FiniClearFuncState() override;
    // The runtime the functions work on, as the function layer hands it
    // over (`CVokFunc::LibraryEngine`).
    void SetGameEngine(void* engine) override;

protected:
    // Library numbers 0-34.
    bool MathStrFunc();

    // A text result into the caller's buffer, cut on a character boundary;
    // nothing when the call has no text result.
    void PutText(const char* text, size_t length);
    void PutText(const char* text);
    // Value argument i as a text (null when absent).
    const char* TextArg(int i) const { return m_block->values[i].pcData; }

    // ---- network functions 50-96 (NetDBFunc.cpp); attribute files, form
    // requests and host functions 102-120 (AttrHostFunc.cpp) ----
    bool NetDBFunc();
    bool AttrHostFunc();
    // The net-state text of function 84; state 35 becomes 33 once read.
    void FillNetString(std::string& out);
    bool HttpCheckAccount();
    bool RegisterAccount();
    bool CacheRequareList();
    // The runtime's event layer, which holds the network seam; null outside
    // a runtime.
    CVokEvent* Events() const;
    // True (logged, result false) outside run mode `mode`.
    bool RefuseOutside(int32_t mode, const char* name);
    // Reference i names a slot its instance's class has.
    bool RefSlotValid(int i) const;
    // Both texts present and shorter than the network's 64-byte fields.
    bool AccountFits(const char* account, const char* password, const char* name);
    // An attribute file's path below the program folder, its folders made;
    // false (logged) for a name that would leave it.
    bool AttrFilePath(const char* file, std::string& path);
    bool WriteAttr(const char* file, const char* key, const char* value);
    bool ReadAttr(const char* file, const char* key, std::string& out);
    bool RandKeyBoard();
    int32_t HttpPost();
    bool HttpResponse(const char* key, std::string& out);
    bool OpenShellExe(const char* name);
    // The form request of "HttpPost": one at a time; its result code and
    // answer land in the place and the zone's response text given at its
    // start, collected by FiniClearFuncState.
    std::unique_ptr<CHttpRequest> m_http;
    int32_t m_httpResult = 0;
    SInstance* m_httpResultInstance = nullptr;
    uint32_t m_httpResultSlot = 0;
    std::string m_answer;
    // The purchase order's state: 0 none, 1 ordering, 2 done, 3 failed.
    int32_t m_orderState = 0;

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
