// The sensing layer of the runtime object: the game window, cursors, view
// changes, what lies under the mouse, and the display, UI and input objects
// the layers above reach through it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/display/VokDisplay.h"
#include "game/runtime/base/Thread.h"
#include "game/runtime/data/VokData.h"
#include "game/runtime/movement/VokMove.h"
#include "game/runtime/sensing/VokInput.h"
#include "game/runtime/sensing/VokShellHooks.h"
#include "game/runtime/sensing/VokUISeam.h"
#include "platform/CursorFile.h"

namespace VokD3D {

struct SPick;
struct SInstance;

// What sensing found under the mouse in the last frame, and the frame's
// scene figures. Neutral until the sensing work fills it.
struct SSenseFrame {
    SInstance* picked = nullptr;      // the instance picked under the mouse
    float x = 0, y = 0, z = 0;        // the scene point under the mouse
    float dx = 0, dy = 0, dz = 0;     // its change since the frame before
    int32_t view = -1;                // the view under the mouse
    int32_t viewLeft = 0, viewTop = 0;  // that view's top-left corner
    int32_t entities = 0, renderEntities = 0, renderPolygons = 0, terrainCells = 0;
};

class CVokSense : public CVokData, public CThread {
public:
    CVokSense();
    ~CVokSense() override;

    // The work thread's body, which the shell never starts: frame after
    // frame under the runtime's section until the thread is asked to stop.
    uint32_t Working() override;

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
    // The exit flag: set, the host leaves its loop (the network layer sets
    // it when the player has logged out).
    void SetExitFlag(bool on) { m_bExit = on; }
    bool ExitFlag() const { return m_bExit; }

    // ---- sensing (VokSense.cpp) ----
    // The game's cursors: each name confined under the game's folder and
    // read (from the game's package when it has one) as a cursor file; one
    // that fails leaves a null cursor (logged). A reload frees the cursors
    // it replaces. Cursor 0 is current.
    void LoadAllCursor();
    // Hands the game's word list (kWordListFile in its folder or package;
    // nothing when it has none, so a previous game's words go) to the
    // shell's hook, which prepares the chat word filter with it.
    static constexpr const char* kWordListFile = "wordfilter.txt";
    void PrepareWordFilter();
    // The window-system cursor of entry n; null past the table or for one
    // that did not load.
    vokplat::SystemCursor* CursorHandle(int n) const;
    // Changes the view when the full-screen flag, the size or the mode byte
    // differ from the renderer record's: the display resizes (and updates
    // the record), the input object takes the new size, and the view counts
    // as resized (the record's changed byte and the layer's flag).
    void ResizeView(bool fullScreen, bool centred, unsigned width, unsigned height, unsigned mode);
    // A view change for the shell to apply between ticks; a later request
    // replaces an earlier one.
    void ResizeInfo(bool fullScreen, bool centred, unsigned width, unsigned height, unsigned mode);
    void ScreenResize();
    bool ResizePending() const { return m_pendingResize.pending; }
    bool ViewResized() const { return m_nViewResized != 0; }
    void ClearViewResized() { m_nViewResized = 0; }
    // Binds a camera to a view: the camera's binding record takes both
    // numbers and the display rebuilds the view. A camera past the game's
    // table is refused (logged).
    void BondView(unsigned view, unsigned camera);
    // After each rendered frame: the scene point and view under the mouse,
    // the picked instance, the display's frame statistics, and the input
    // object's entries marked for the next frame.
    void UpdateFuncInfo();
    // Shows a text (cut to 259 bytes on a character boundary) in a message
    // box and writes it to the log file.
    void VokMsgBox(const char* text);
    // Places instances on the scene after a scene load (clients only).
    void AdjustSceneY();
    // Draws a text through the display. The caller's text is not changed;
    // a copy is cut at 2047 bytes on a character boundary. A font past the
    // game's table is refused (logged).
    void ActDrawText(unsigned first, unsigned font, const char* text, int left, int top, int width, int height, int x,
                     int y, int z, int hidden);
    // The overlay requests go to the shell's hook as a copy. A URL that does
    // not fit the request's field is refused (logged): cut, it would name
    // another address.
    bool ShowHtml(const char* url, int left, int top, int right, int bottom, SInstance* anchor, unsigned slot);
    void HideHtml();
    // Opens the address in the system's browser through the same hook.
    bool ShowInBrowser(const char* url);
    // Queries for hosts; nothing in the runtime calls them.
    bool FuncIsMouseView(bool& inside, unsigned view, RECT rect);
    bool FuncLinePick(SInstance*& instance, char name[260], float& x, float& y, float& z, unsigned short view,
                      float a, float b, float c, float d, float e, float f);
    bool FuncMouseRectSel(std::vector<SInstance*>& out, RECT rect);
    // The picked and the watched instance; cleared when the instance goes.
    SInstance* PickedInstance() const { return m_senseFrame.picked; }
    SInstance* WatchInstance() const { return m_psWatchInstance; }
    void SetWatchInstance(SInstance* instance) { m_psWatchInstance = instance; }
    // Called by the instance layer's deletion path.
    void ForgetSensedInstance(SInstance* instance);

    // Null on servers and in headless hosts: every use is skipped, so height
    // queries answer 0 and route tests do not run.
    IVokDisplay* Display() const { return m_pDisplay; }
    void SetDisplay(IVokDisplay* display) { m_pDisplay = display; }
    // Takes the UI over; null puts the null UI back.
    void SetUI(std::unique_ptr<IVokUI> ui);
    IVokUI& UI() { return *m_ui; }
    CVokInput& Input() { return m_input; }
    CVokMove& Move() { return m_move; }
    SSenseFrame& SenseFrame() { return m_senseFrame; }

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
    SSenseFrame m_senseFrame;

private:
    // The own actor, whose new height is sent after a scene placement; the
    // instance layer answers it.
    virtual SInstance* SensedOwnActor() const { return nullptr; }
    void FreeCursors();

    struct PendingResize {
        bool pending = false, fullScreen = false, centred = false;
        unsigned width = 0, height = 0, mode = 0;
    } m_pendingResize;
    std::vector<vokplat::SystemCursor*> m_cursors;
    SInstance* m_psWatchInstance = nullptr;
    bool m_bLoggedFont = false, m_bLoggedCamera = false;
};

}  // namespace VokD3D
