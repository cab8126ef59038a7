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
#include "game/runtime/rules/FuncPlugin.h"
#include "game/runtime/rules/VokExprProgram.h"

namespace VokGo {
class CChessView;
}

namespace VokD3D {

class CHttpRequest;
class CVokEvent;
class CVokFunc;
class IVokDisplay;
struct SInstance;
struct SPick;

class CVokExFunc : public IFuncPlugin {
public:
    CVokExFunc();
    virtual ~CVokExFunc();

    const char* GetDescription() override { return nullptr; }
    unsigned GetType() override { return 0; }
    float GetVersion() const override { return 1.0f; }
    int GetFuncNum() override { return kExFuncReported; }
    SFuncInterface* GetFuncInterface() override { return ExFuncTable(); }
    // Runs library function block->funcId. False for numbers past the
    // table and when the game declares the function's texts or instances other than the
    // library does (logged once per number): a text read as a number, or a
    // number as a text, would read or write through a wild pointer.
    bool Call(SFuncCallParam* block) override;
    // The function's group as a plain entry, its declaration checked (and
    // a refusal logged) now as Call would on its first call; a refused one
    // gets an entry that answers false. Null before the runtime is set.
    Entry Resolve(int n) override;
    // Once a tick: a form request that has its result is collected.
    void FiniClearFuncState() override;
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
    // Background channels 0-2 and the talk sound: what each played last, as
    // a handle (see SSoundHandle).
    static constexpr int kTalkChannel = 3;
    struct SSoundHandle {
        SInstance* instance = nullptr;  // null: an object of the display's own list
        uint64_t serial = 0;            // the record's serial when it was remembered
        uint32_t slot = 0;
        bool used = false;
    };
    SSoundHandle m_soundChannels[4] = {};

    // ---- sound, animation and actor functions (ExSceneActor.cpp) ----
public:
    // The title whose [low, high] range holds `value`, from the last match
    // list of the condition whose head has the three slots (the name slot a
    // text); false when there is none, or the winner has no name.
    bool GetTitle(char* out, size_t size, SPick* condition, uint32_t low, uint32_t high, uint32_t name, int32_t value);
    bool ShiftMoveControl(SInstance* instance, SInstance* other);
    bool SetStop(SInstance* instance, int32_t duration, int32_t flag);
    bool SetRestore(SInstance* instance, int32_t flag);
    bool SetReset(SInstance* instance);
    bool SetBirthPos(SInstance* instance, int32_t count, int32_t index, float radius);
    // False, nothing moved, when a frame value is not a finite number.
    bool AdjustIns(SInstance* instance, float ax, float az, float bx, float bz, float degrees, int32_t unused);
    // Plays the animation of the instance's action on its display object
    // `key` and turns the object to its facing; `apply` starts a requested
    // action and moves the code on.
    void ActorDisplay(SInstance* instance, uint32_t key, uint32_t base, int32_t mode, float speed, bool apply);
    int32_t GetWaterInfo(SInstance* instance);
    void SetSwimDeep(SInstance* instance, float depth);
    float GetInstanceSceneY(SInstance* instance, bool inFlight);
    void ActorTarget(SInstance* instance, uint8_t a, float b, float c, uint8_t d);
    // The water depth the last GetInstanceSceneY found under its instance.
    float WaterDeep() const { return m_fWaterDeep; }
    // ActorDisplay's yaw: direction + shown yaw + 360 truncated, mod 360;
    // 0 for what is not a number or lies past the integers.
    static int32_t ShownYaw(float direction, float yaw);
    const SSoundHandle& SoundChannel(int n) const { return m_soundChannels[n]; }

protected:
    bool SceneFunc();  // 35-43
    bool ActorFunc();  // 44-49

private:
    IVokDisplay* SceneDisplay() const;
    bool OnServer() const;
    bool OnClient() const;
    bool LiveInstance(SInstance* instance) const;
    // Whether (instance, slot) can name a display object at all.
    bool PairExists(SInstance* instance, uint32_t slot) const;
    SSoundHandle SoundArg(int i) const;
    bool SoundStillThere(const SSoundHandle& handle) const;
    void ScaleSound(const SSoundHandle& handle, float x, float y, float z);
    void KeepHold(SInstance* instance, bool moveSide, int32_t running, int32_t flag);
    float m_fWaterDeep = 0.0f;

    // ---- the Go library's functions 121-143 (GoExFunc.cpp) ----
public:
    // The record view and editor the Go functions drive, made at first use.
    VokGo::CChessView& GoView();
    // The board as game instances: cell 0 the board instance the game
    // gave, cells 1-360 made from it; cell k shows the point (k div 19 + 1,
    // k mod 19 + 1).
    static constexpr int kGoCells = 362;
    SInstance* GoCell(int k) const { return k >= 0 && k < kGoCells ? m_goCells[k] : nullptr; }
    int GoLines() const { return m_goLines; }

protected:
    bool GoFunc();
    std::shared_ptr<VokGo::CChessView> m_goView;

private:
    void GoBoardInitList();
    int32_t GoBoardReflash();
    bool GoBtnFunc(int32_t mode, int32_t command, int32_t argument);
    void GoHeader(SInstance* instance, bool toAttributes);
    // The six change reporters 132-137.
    bool GoReport(int n);
    // Reference i as a slot of the listed type, or null.
    UVokData* GoRef(int i, uint32_t type) const;
    void GoSetRefText(int i, const char* text);
    // A cell still live in the runtime (the game may have deleted it).
    bool GoCellLive(SInstance* cell) const;
    // The file dialog: the shell's chooser over the game's data folder; the
    // name it answers is checked again and resolved there (full path out).
    bool GoChoose(int kind, const std::string& start, std::string& chosen);
    // Seconds of the runtime's cross time, the view's clock.
    int32_t GoNow() const;

    int32_t m_goButtonClass = -1;
    int32_t m_goButtonAttr = -1;
    int32_t m_goBaseValue = 0;
    SInstance* m_goCells[kGoCells] = {};
    uint16_t m_goStateAttr = 0, m_goSpareAttr = 0, m_goLabelAttr = 0, m_goStoneAttr = 0, m_goIndexAttr = 0;
    uint8_t m_goLines = 19;
    // What each change reporter reported last (GetRoad's is the lines).
    float m_goLastScale = 1.0f;
    int32_t m_goLastForm = -1, m_goLastDiff = 0, m_goLastNumber = 0, m_goLastLevel = 0, m_goLastResult = 2;

private:
    bool DeclaredAlike(int n);
    template <bool (CVokExFunc::*Group)()>
    static bool Enter(IFuncPlugin& plugin, SFuncCallParam& block);
    static bool Refused(IFuncPlugin&, SFuncCallParam&) { return false; }
    // Numbers 0-9 each as an entry of its own, so that a call site that
    // resolved one skips the group's switch; null for the others.
    template <void (*Work)(const UVokData*, UVokData&)>
    static bool Arithmetic(IFuncPlugin& plugin, SFuncCallParam& block);
    static Entry ArithmeticEntry(int n);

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
