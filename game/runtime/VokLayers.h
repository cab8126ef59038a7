// The layers of the runtime object between the game data and the zone, one
// concern each: sensing and display, built-in functions, expressions,
// instances, database operations, network data and events. Each is filled by
// its own work; until then a layer holds the fields the core reads and the
// virtual operations the zone overrides.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "game/display/VokDisplay.h"
#include "game/runtime/Thread.h"
#include "game/runtime/VokData.h"
#include "game/runtime/VokInput.h"
#include "game/runtime/VokMove.h"
#include "game/runtime/VokNetLink.h"
#include "game/runtime/VokShellHooks.h"
#include "game/runtime/VokUISeam.h"

namespace VokD3D {

struct SPick;
struct SInstance;

class CVokSense : public CVokData, public CThread {
public:
    CVokSense();
    ~CVokSense() override;

    // The sensing layer never runs a work thread of its own.
    uint32_t Working() override { return 0; }

    // Stores the game window, which also parents the log's message boxes;
    // false and nothing changed for a null handle.
    bool SetMainWindow(HWND window);
    HWND MainWindow() const { return m_hWnd; }
    // Selects cursor n when it is in the table, then applies the selected
    // cursor to the window through the shell's hook.
    void SetRHCursor(int n);
    int CurrentCursor() const { return m_nCurCursor; }
    int CursorCount() const { return m_nCursorCount; }
    // The cursor table's size, set once the cursors are loaded.
    void SetCursorCount(int count) { m_nCursorCount = count < 0 ? 0 : count; }
    // How the shell makes cursor n the window's cursor.
    void SetCursorHook(std::function<void(int)> hook) { m_cursorHook = std::move(hook); }

    // The hooks the hosting shell installs; the cursor and quit hooks of
    // the layers below follow them.
    void SetShellHooks(SVokShellHooks hooks);
    const SVokShellHooks& ShellHooks() const { return m_shell; }
    // Shows or hides the game window through the shell; nothing without a
    // window.
    void ShowMainWindow(bool show);

    // ---- sensing: what the core calls; the full bodies come with the
    // sensing work ----
    // A cursor table of the game's cursor count, cursor 0 current.
    void LoadAllCursor();
    // Changes the view when the full-screen flag or the size differ from the
    // renderer record's: the display resizes (and updates the record), the
    // input object takes the new size, and the view counts as resized.
    void ResizeView(bool fullScreen, bool centred, unsigned width, unsigned height, unsigned mode);
    bool ViewResized() const { return m_nViewResized != 0; }
    // After each rendered frame: the display's frame statistics.
    void UpdateFuncInfo();
    // Places instances on the scene after a scene load; instances come with
    // the instance work, so there is nothing to place yet.
    void AdjustSceneY();

    // Null on servers and in headless hosts: every use is skipped, so height
    // queries answer 0 and route tests do not run.
    IVokDisplay* Display() const { return m_pDisplay; }
    void SetDisplay(IVokDisplay* display) { m_pDisplay = display; }
    // Takes the UI over; null puts the null UI back.
    void SetUI(std::unique_ptr<IVokUI> ui);
    IVokUI& UI() { return *m_ui; }
    CVokInput& Input() { return m_input; }
    CVokMove& Move() { return m_move; }

protected:
    IVokDisplay* m_pDisplay = nullptr;
    HWND m_hWnd = nullptr;
    // The host may ask to quit from a thread of its own.
    std::atomic<bool> m_bExit{false};
    bool m_bReloadPending = false;
    int m_nCursorCount = 0;
    int m_nCurCursor = 0;
    std::function<void(int)> m_cursorHook;
    std::unique_ptr<IVokUI> m_ui;
    CVokInput m_input;
    CVokMove m_move;
    SVokShellHooks m_shell;
    int32_t m_nViewResized = 0;
};

class CVokFunc : public CVokSense {};

class CVokExpress : public CVokFunc {
public:
    // The attribute access path of that index in the current rule space;
    // null past its table.
    const SAttribObj* GetAttribObj(unsigned index);
};

class CVokInstance : public CVokExpress {
public:
    // The rule pass's hooks; the zone gives them their bodies.
    virtual void UpdateACondition(SPick* pick);
    virtual void StaticPickInc(SPick* pick, SInstance* instance);
    virtual void StaticPickDec(SPick* pick, SInstance* instance);
    // Game time; the network layer answers it.
    virtual uint32_t GetGlobalTime();
    virtual uint32_t GetCrossTime();
    virtual bool InstanceValid(SInstance* instance);
};

class CVokDBData : public CVokInstance {};

// Everything the core asks of the network and the database goes through the
// installed link; NullNetLink until the network layer installs its own.
class CVokNetData : public CVokDBData {
public:
    CVokNetData();
    ~CVokNetData() override;

    // Takes the link over; null puts the null link back.
    void SetNetLink(std::unique_ptr<IVokNetLink> link);
    IVokNetLink& NetLink() { return *m_netLink; }

    uint32_t GetGlobalTime() override { return m_netLink->GetGlobalTime(); }
    uint32_t GetCrossTime() override { return m_netLink->GetCrossTime(); }
    virtual void DelGroupAreaList() { m_netLink->DelGroupAreaList(); }
    virtual void DelLineUser() { m_netLink->DelLineUser(); }
    virtual void ProcessDBMsg() { m_netLink->ProcessDBMsg(); }
    virtual void ProcSvrMsg() { m_netLink->ProcSvrMsg(); }
    virtual void ProcClientMsg() { m_netLink->ProcClientMsg(); }
    void NetRelease() { m_netLink->NetRelease(); }

private:
    std::unique_ptr<IVokNetLink> m_netLink;
};

class CVokEvent : public CVokNetData {
public:
    // Runs one event of the current rule space. The interpreter comes with
    // the event work; until then an event does nothing and answers false,
    // logged once.
    virtual bool DoEvent(uint32_t eventIndex);

private:
    bool m_bDoEventLogged = false;
};

}  // namespace VokD3D
