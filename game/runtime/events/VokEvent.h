// The event layer of the runtime object, the last below the zone.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "game/runtime/netlayer/VokNetLayer.h"

namespace VokD3D {

// The event interpreter: one event at a time, its target, its condition and
// its command, dispatched through one table of every command code.
class CVokEvent : public CVokNetData {
public:
    static constexpr int32_t kFirstCommand = 198;
    static constexpr int32_t kLastCommand = 302;
    static constexpr int kCommandCount = kLastCommand - kFirstCommand + 1;

    // Where a command runs: in every run mode, on clients only, on servers
    // only, or nowhere (it does nothing in any mode).
    enum class ESide : uint8_t { Every, Client, Server, None };
    using Handler = bool (CVokEvent::*)(SEvent& event);
    struct SCommandRow {
        int32_t code;
        const char* keyword;
        ESide side;
        Handler handler;  // null exactly for the commands of no side
    };
    // The row of a command code; null outside 198-302.
    static const SCommandRow* CommandRow(int32_t code);

    CVokEvent();
    ~CVokEvent() override;

    // Runs event `eventIndex` of the current rule space; false past its
    // table.
    virtual bool DoEvent(uint32_t eventIndex);
    // Runs one event: false when its target expression yields no instance
    // or its condition fails to evaluate, true otherwise (a false condition
    // skips the command).
    bool DoEvent(SEvent* event);
    // Project id x 1,000,000 + current rule space x 10,000.
    int GetProjectType() const;
    // System-object properties of "set_object" and "get_object"; always true.
    bool SetObjectAttr(SEvent* event);
    bool GetObjectAttr(SEvent* event);
    // The display object an expression names: (no instance, key) for a
    // display constant, else the owning instance and attribute number.
    bool GetVisionObjAttrID(int32_t express, SInstance*& instance, uint32_t& attribute);

    // Script save files live under this folder: the game's data folder.
    std::string SaveFolder() const;

    // What "reload" asks for: the next tick loads this manifest in place of
    // the running game. The zone carries it out.
    virtual void RequestReload(const char*) {}
    // Receives every "log" line (GBK) besides the log itself; a headless
    // host prints them.
    void SetScriptLogHook(std::function<void(const char*)> hook) { m_scriptLog = std::move(hook); }

private:
    friend struct SCommandTable;
    static const SCommandRow s_commands[kCommandCount];

    bool NeedTarget(const char* format);
    // A command that does nothing in any mode: logged once per code.
    bool NoEffect(int32_t code);
    // The event's text as an owned copy; null when there is none.
    char* EventText(const SEvent& event);
    int32_t OperandInt(const SEvent& event, int n);
    float OperandFloat(const SEvent& event, int n);
    // The script's save-file name under the save folder, "\" as "/"; false,
    // logged, for a name that would leave it.
    bool SavePath(const char* text, std::string& relative);
    void SaveMask(const SEvent& event, uint8_t* mask);
    // The slots of the array attribute `number` of an instance (a variable
    // instance by the variable numbering): first slot, length and type.
    bool ArrayOf(SInstance* instance, uint32_t number, uint32_t& first, uint32_t& length, uint32_t& type);
    bool PassesDataPlace(const SInstance* instance, uint32_t number) const;
    void Flag(SInstance* instance, uint32_t slot);

    bool CmdFung(SEvent& event);
    bool CmdAddIns(SEvent& event);
    bool CmdAddSceneIns(SEvent& event);
    bool CmdSetAct(SEvent& event);
    bool CmdActIns(SEvent& event);
    bool CmdDelIns(SEvent& event);
    bool CmdSetObject(SEvent& event);
    bool CmdGetObject(SEvent& event);
    bool CmdModifyData(SEvent& event);
    bool CmdArraySubscript(SEvent& event);
    bool CmdArrayInit(SEvent& event);
    bool CmdArrayCopy(SEvent& event);
    bool CmdHdSave(SEvent& event);
    bool CmdHdLoad(SEvent& event);
    bool CmdHdDel(SEvent& event);
    bool CmdLog(SEvent& event);
    bool CmdReload(SEvent& event);

    // ---- display, camera and UI commands (VokEventDisplay.cpp) ----
public:
    // The UI control an expression names: a control constant's value, else
    // the value held in the display attribute the expression names; -1
    // (all bits) when it names none.
    unsigned GetEditCtrlObjAttrID(int32_t express);
    // "translate" ... "release" and "sound_bond" on a display object, a
    // camera or a UI control, whatever the run mode.
    bool Transform(SEvent& event);
    // A UI coordinate from a script's float: truncated toward zero and cut to
    // 16 bits; what is not a finite number gives 0.
    static uint16_t UICoordinate(float value);

private:
    int32_t ItemExpress(const SEvent& event, size_t k);
    int32_t ItemInt(const SEvent& event, size_t k);
    float ItemFloat(const SEvent& event, size_t k);
    char* ItemText(const SEvent& event, size_t k);
    int32_t FirstItemValue(int32_t express);
    // A script's file name with "/" separators; false, logged, for one that
    // is absolute or climbs out of its folder.
    bool ScriptFileName(const char* command, const char* text, std::string& name);
    bool CmdTransform(SEvent& event);
    bool CmdDisplayBond(SEvent& event);
    bool CmdSetCursor(SEvent& event);
    bool CmdDrawText(SEvent& event);
    bool CmdEnvironment(SEvent& event);
    bool CmdVisionGroup(SEvent& event);
    bool CmdModifyTexture(SEvent& event);
    bool CmdVisionArea(SEvent& event);
    bool CmdVisible(SEvent& event);
    bool CmdAttach(SEvent& event);
    bool CmdDetach(SEvent& event);
    bool CmdChangeAction(SEvent& event);
    bool CmdLightBond(SEvent& event);
    bool CmdSetVolume(SEvent& event);
    bool CmdResetRender(SEvent& event);
    bool CmdShadowType(SEvent& event);
    bool CmdCameraAdjust(SEvent& event);
    bool CmdUI(SEvent& event);
    bool CmdScreenShot(SEvent& event);
    bool CmdPlayMedia(SEvent& event);
    bool CmdShowWeb(SEvent& event);

    // ---- chat, network, movement and the other commands (VokEventNet.cpp) ----
public:
    // The player's chat-mute countdown (the zone keeps it) and the web
    // download state; 0 here.
    virtual int32_t ChatMuteCountdown() const { return 0; }
    virtual int32_t WebState() const { return 0; }
    // The game data the next reload loads, without asking for the reload.
    virtual void SetNextManifest(const char*) {}
    // The program folder followed by a manifest name from a script: false,
    // logged, for a name that is empty, absolute, climbs or leads out
    // through a link.
    bool NextManifestPath(const char* text, std::string& path);
    // The slot an item names on an instance (attribute plus element): false
    // for no instance, an attribute its class lacks, an element outside the
    // array or a slot at or past the attribute-set size.
    bool ItemSlot(SInstance* instance, const SAttrExpress& item, uint32_t& slot);
    // Every element of an attribute of an instance's class: first slot and
    // count; false as above.
    bool AttribSlots(SInstance* instance, uint32_t attrib, uint32_t& first, uint32_t& count);

private:
    // The target's actor-name text, or null.
    const char* ActorName(SInstance* target);
    // Clears the net flag of every slot the event's items name.
    void ClearItemNetFlags(const SEvent& event);
    bool CmdChat(SEvent& event);
    bool CmdChatSwitch(SEvent& event);
    bool CmdChatDoPage(SEvent& event);
    bool CmdChatSetPage(SEvent& event);
    bool CmdChatStyle(SEvent& event);
    bool CmdAddChatFilter(SEvent& event);
    bool CmdClearChatFilter(SEvent& event);
    bool CmdBugSubmit(SEvent& event);
    bool CmdDecPoints(SEvent& event);
    bool CmdUpdateLineInfo(SEvent& event);
    bool CmdJumpGate(SEvent& event);
    bool CmdResetJumpState(SEvent& event);
    bool CmdRequestActor(SEvent& event);
    bool CmdRestoreActor(SEvent& event);
    bool CmdNewActor(SEvent& event);
    bool CmdDelActor(SEvent& event);
    bool CmdQuit(SEvent& event);
    bool CmdSetDummyTime(SEvent& event);
    bool CmdJoinGroup(SEvent& event);
    bool CmdQuitGroup(SEvent& event);
    bool CmdGroupAttribCast(SEvent& event);
    bool CmdInsAttribSend(SEvent& event);
    bool CmdAttribNetReset(SEvent& event);
    bool CmdSendUnite(SEvent& event);
    bool CmdMsgPipe(SEvent& event);
    bool CmdWriteIni(SEvent& event);
    bool CmdRandomTarget(SEvent& event);
    bool CmdSceneTarget(SEvent& event);
    bool CmdObjectTarget(SEvent& event);
    bool CmdMoveTarget(SEvent& event);
    bool CmdTurnTarget(SEvent& event);
    void ReloadReconnect();

    // ---- database commands (VokDBEvents.cpp) ----
    int32_t DBRequestId(const SEvent& event);
    bool DBItemMask(SEvent& event, SInstance* instance, uint32_t cls, uint8_t* mask);
    bool CmdSearchBegin(SEvent& event);
    bool CmdSearchRead(SEvent& event);
    bool CmdSearchEnd(SEvent& event);
    bool CmdDBInsert(SEvent& event);
    bool CmdDBUpdate(SEvent& event);
    bool CmdDBDelete(SEvent& event);
    bool CmdResetNotify(SEvent& event);
    bool CmdGetDelActor(SEvent& event);
    bool CmdGetLineInfo(SEvent& event);

    std::array<bool, kCommandCount> m_noEffectLogged{};
    std::function<void(const char*)> m_scriptLog;
};

}  // namespace VokD3D
