// The layers of the runtime object between the game data and the zone, one
// concern each: sensing and display, built-in functions, expressions,
// instances, database operations, network data and events. Each is filled by
// its own work; until then a layer holds the fields the core reads and the
// virtual operations the zone overrides.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/data/ChangedInstances.h"
#include "game/data/SaveFile.h"
#include "game/display/VokDisplay.h"
#include "game/runtime/Thread.h"
#include "game/runtime/VokExprProgram.h"
#include "game/runtime/VokData.h"
#include "game/runtime/VokDBCodec.h"
#include "game/runtime/VokInput.h"
#include "game/runtime/VokMove.h"
#include "game/runtime/VokNetLink.h"
#include "game/runtime/VokShellHooks.h"
#include "game/runtime/VokUISeam.h"
#include "platform/CursorFile.h"
#include "platform/Random.h"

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

private:
    void InstallBuiltins();
    // Built-ins 5-11's shared work (iteration with a filter, the log of a
    // slot the condition's instances lack, instance comparison).
    SInstance* NextMatch(SPick* pick, int64_t slot, int32_t value);
    void LogMissingAttribute();
    bool SameValues(const SInstance* a, const SInstance* b) const;

    std::array<BuiltinFunc, kBuiltinCount> m_builtins;
    vokplat::Random15 m_random;
    int32_t m_nSysRequest = 50;
    float m_fAdapt = 1.0f;
    SInstance* m_pLastAdded = nullptr;
};

// The expression evaluator: checked programs over a value stack, attribute
// paths, script function calls and assignment to attributes.
class CVokExpress : public CVokFunc {
public:
    CVokExpress();
    ~CVokExpress() override;

    // The attribute access path of that index in the current rule space;
    // null past its table.
    const SAttribObj* GetAttribObj(unsigned index);

    // Evaluates expression `id` of the current rule space as `type` into
    // `out`. False, `out` 0 and a log line on failure. A string requested
    // as 31 arrives as a copy the caller owns (the old one in `out` freed).
    bool ExecExpID(uint32_t type, UVokData& out, int32_t id);
    // Copies an expression's items (at most `capacity`) and count.
    bool GetExpOprt(int32_t id, SRunOperate* items, uint32_t capacity, uint32_t& count);
    // Assigns expression `valueExpress` to attribute `number` (element by
    // `indexExpress`, 0xFFFF none) of the instance. With `flags`, once-only:
    // a slot already flagged there is left alone.
    bool ModifyData(SInstance* instance, uint16_t number, uint16_t indexExpress, uint16_t valueExpress,
                    uint8_t* flags = nullptr);
    // Copies a value of a type; strings are duplicated, null stays null.
    static void CopyVokData(uint32_t type, UVokData& dest, const UVokData& src);
    // The owning instance of a path's last attribute.
    bool GetAttribInstance(SInstance*& instance, const SAttribObj& path);
    // The element offset of an index expression for attribute `number` of
    // the instance, or -1 with the error set.
    int32_t GetArrayID(SInstance* instance, uint32_t number, uint16_t indexExpress);

    // One operand item of a condition as the database layer reads it: its
    // type and value after evaluation (a text as a copy the caller frees).
    bool EvalDBOperand(const SRunOperate& item, uint32_t& type, UVokData& value);

    // Checks every loaded rule space's expressions into programs; a
    // malformed one is logged once with its rule space and id.
    void CheckExpressions();
    // The program of expression `id` of a rule space, null outside.
    const SExprProgram* Program(int space, int32_t id) const;

    void SetTargetInstance(SInstance* target) { m_pTarget = target; }
    SInstance* TargetInstance() const { return m_pTarget; }
    void SetLoopValue(int32_t value) { m_nLoopValue = value; }
    void SetInstanceFree(bool on) { m_bInstanceFree = on; }
    void SetCurStoryId(int32_t id) { m_nCurStoryId = id; }
    int32_t CurStoryId() const { return m_nCurStoryId; }
    int ErrorCode() const { return m_nErrorCode; }
    const std::string& ErrorText() const { return m_errorText; }
    int32_t LastExpressionId() const { return m_nLastExpId; }
    // The type of the last outermost result before conversion.
    uint32_t LastResultType() const { return m_nLastResultType; }
    int ScratchInUse() const;
    int FrameDepth() const { return m_nDepth; }

    // Whether an instance is still alive; the instance layer answers.
    virtual bool InstanceValid(SInstance* instance) { return instance != nullptr; }

protected:
    void OnGameLoaded() override;

private:
    struct Value {
        uint32_t type;
        int8_t scratch;  // the scratch text this value lives in, -1 none
        uint64_t raw;
    };

    bool ExecExp(uint32_t type, UVokData& out, int32_t id);
    bool Run(const SExprProgram& program, const SExprStep* steps, Value& result);
    bool GetOpndVal(const SExprStep& step, Value& v);
    bool Operate(Value& left, Value& right, uint32_t op);
    void BoolOperate(Value& left, const Value& right, uint32_t op);
    void MathOperate(Value& left, const Value& right, uint32_t op);
    void CharOperate(Value& left, Value& right, uint32_t op);
    bool MakeFuncVal(uint32_t callIndex, Value& v);
    bool GetAttribObjData(Value& v, uint32_t pathIndex);
    // Walks a path's steps [from, to) from `instance`: the instance and
    // number reached by the last of them. False with the error set.
    bool WalkPath(const SAttribObj& path, SInstance*& instance, uint32_t& number, bool& ended);
    SInstance* PathStart(const SAttribObj& path, int& firstStep);
    bool IsVariableInstance(const SInstance* instance) const;
    uint32_t GlobalVariableCount();
    // The element count of attribute `number` of the instance, or -1 when
    // it has no such attribute.
    int32_t ElementCount(SInstance* instance, uint32_t number);
    bool EvalIndex(uint16_t expr, int32_t& v);
    int TakeScratch();
    void FreeScratch(Value& v);
    // Copies a text into a new scratch text, cut at a character boundary.
    bool ScratchCopy(const char* text, Value& v);
    void SetError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void LogMalformed(int space, size_t id, const std::string& why);

    std::array<std::vector<SExprStep>, kRuleSpaceCount> m_steps;
    std::array<std::vector<SExprProgram>, kRuleSpaceCount> m_programs;
    std::unique_ptr<Value[]> m_frames;  // kMaxExprDepth frames of kMaxExprItems values
    std::unique_ptr<char[]> m_scratchTexts;
    uint32_t m_scratchUsed = 0;  // bit per scratch text
    int m_nDepth = 0;
    int m_nErrorCode = EXPR_OK;
    std::string m_errorText;
    int32_t m_nLastExpId = -1;
    uint32_t m_nLastResultType = 0;
    SInstance* m_pTarget = nullptr;
    int32_t m_nLoopValue = 0;
    bool m_bInstanceFree = false;
    int32_t m_nCurStoryId = -1;
};

// One instance-reference slot whose target has not arrived yet: the holder's
// slot takes the instance of that net id once it is known.
struct SPendingRef {
    uint32_t netId = 0;
    SInstance* holder = nullptr;
    uint32_t slot = 0;
};

// The instances of the running game: creation from a class with its
// defaults, the class lists of every rule space, activation groups,
// deletion deferred to the end of the rule pass, the rule spaces' variable
// instances, ini-instance lines, save files and the merge of instances
// received from servers.
class CVokInstance : public CVokExpress {
public:
    CVokInstance();
    ~CVokInstance() override;

    // Game time; the network layer answers it.
    virtual uint32_t GetGlobalTime();
    virtual uint32_t GetCrossTime();
    // Null is valid; otherwise valid exactly while the record is live (added
    // and not yet deleted). Decided on the live set alone: a deleted record's
    // memory is never read.
    bool InstanceValid(SInstance* instance) override;

    // Builds an unlinked instance of class `cls`: values from the ini line
    // (`iniLine` >= 0), then the items, then the source instance, then the
    // class's initial values, then 0. Null, logged, for a class outside the
    // table or an item slot past the class's slots.
    SInstance* CreateInstance(unsigned cls, unsigned short itemCount, const SAttrExpress* items, SInstance* source,
                              int iniLine, unsigned ownActor);
    // Makes a created instance live: class list, server net id, the rule
    // spaces' class lists, the movement layer.
    void FiniAddInstance(SInstance* instance);
    // Copies one slot (texts duplicated; a display slot that changes loses
    // its display object first). Always true.
    bool AjustAttrib(SInstance* dest, SInstance* source, unsigned slot);
    // The local instance with the received one's actor id and equal
    // compare-kind slots; null when none.
    SInstance* CompareInstance(SInstance* received);
    // Copies the received game attributes (41 and up) that differ.
    bool CompareModifyInstance(SInstance* local, SInstance* received);

    void ActiveInstance(unsigned short key, bool activate);
    void FinishActInstances();
    void AddActInstance(SInstance* instance);
    void FinishActInstance();

    // Lists a live instance for deletion at the end of the pass (once).
    void DelInstanceBuf(SInstance* instance, unsigned cacheNotice);
    void FinishDelInstances();
    // Removes every reference to a live instance, unlinks and frees it.
    // False, logged, for a pointer that is not live.
    bool DelInstance(SInstance* instance);
    // Frees the values and gives the record back to its class's pool.
    void DelInstanceData(SInstance* instance);
    bool NewClassInstance(SInstance* instance);
    bool AdustClassInstance(SInstance* instance);
    void CreateVariableInstance();
    void DelVariableInstanceData();
    bool CreateIniInstance(const SEvent* event);
    bool FinishFileBuf();
    void ClearInstance();
    void ClearAllRunData();

    // Whether an attribute of that place or net kind is computed here.
    bool IsDataPlaceEffect(int32_t kind) const;
    bool IsStoryPlaceEffect(int32_t place) const;
    bool IsClientMode() const;

    // Pending references (resolved by the rule pass). One entry per
    // (holder, slot): a second wait for the same slot updates the entry's
    // net id; a new entry goes to the list's head.
    void AddPendingRef(uint32_t netId, SInstance* holder, uint32_t slot);
    // The slot got its target another way: its wait ends.
    void DropPendingRef(SInstance* holder, uint32_t slot);
    // Every waiting slot takes the instance `find` gives for its net id
    // (null while there is none) and is marked changed; entries that found
    // theirs leave the list. Answers how many were resolved.
    size_t ResolvePendingRefs(const std::function<SInstance*(uint32_t)>& find);
    const std::list<SPendingRef>& PendingRefs() const { return m_pendingRefs; }

    // Net ids (slot 0 of classes whose slot 0 is an integer) are indexed, so
    // that finding an instance by net id does not walk every class. Whoever
    // writes slot 0 of a live instance calls NoteNetId afterwards; rules do
    // it through OnNetIdWritten. The answer is the one a walk of the classes
    // in index order, each in list order, would give.
    void NoteNetId(SInstance* instance);
    void OnNetIdWritten(SInstance* instance) override { NoteNetId(instance); }
    SInstance* FindInstanceByNetId(uint32_t netId);
    // The same answer by the walk itself (kept for comparison).
    SInstance* ScanInstanceByNetId(uint32_t netId);
    // Whether any live instance whose net id is `netId` passes `test`; each
    // is offered once, in no particular order.
    bool AnyInstanceWithNetId(uint32_t netId, const std::function<bool(SInstance*)>& test);
    // Live instances marked modified since the client's sending step last
    // had nothing left to send for them (see MarkModified).
    CChangedInstances& ChangedInstances() { return m_changed; }
    // The account's actor list on a client (filled by the network layer).
    std::vector<SInstance*>& ActorList() { return m_actorList; }

    CFileBufList& FileBufs() { return m_fileBufs; }
    SInstance* LastAddedInstance() const { return LastAdded(); }
    SInstance* OwnActor() const { return m_pOwnActor; }
    uint32_t InstanceCounter() const { return m_nInstanceCounter; }
    void SetInstanceCounter(uint32_t next) { m_nInstanceCounter = next; }
    size_t LiveInstanceCount() const { return m_live.Size(); }
    size_t ListedForDeletion() const { return m_delList.size(); }
    bool IsListedForDeletion(const SInstance* instance) const { return m_delSet.Contains(instance); }

    // The network layer's part of a deletion on servers: the instance leaves
    // the group and area lists, and its connected user is let go.
    virtual void DelGroupAreaList(SInstance*) {}
    virtual void DelLineUser(SInstance*) {}

    // Every instance and run-time list goes before the game's tables.
    void ClearUGDData() override;

protected:
    void OnGameLoaded() override;

private:
    bool PassesFilter(int32_t filter, SInstance* instance);
    // Joins the instance to every class list of its class whose filter it
    // passes; with `refilter`, only filtered lists are looked at, and one
    // it no longer passes lets it go.
    void PlaceInClassLists(SInstance* instance, bool refilter);
    const std::vector<uint32_t>& RefSlots(uint32_t cls);
    // Clears every variable and reference slot that holds one of `dying`
    // and marks the slots modified.
    void ClearSlotReferences(const CPtrIndex& dying);
    // Drops an instance from every list that holds it (act slots, class
    // lists, pending references, the deletion and network-new lists).
    void ForgetInstance(SInstance* instance);
    // The rest of a deletion once the reference slots are clear.
    bool RemoveInstance(SInstance* instance);
    void FreeVariableInstance(SInstance* instance);
    bool ApplyIniLine(SInstance* instance, const SSubstance& cls, const std::string& line, unsigned short itemCount,
                      const SAttrExpress* items, std::vector<uint8_t>& assigned);

    CFileBufList m_fileBufs;
    std::deque<SInstance*> m_delList;  // newest first
    CPtrIndex m_delSet;
    std::vector<SInstance*> m_netNewList;
    CPtrIndex m_netNewSet;
    std::list<SPendingRef> m_pendingRefs;
    std::vector<SInstance*> m_actorList;
    // Net id -> the live instances last noted with it; the live set's number
    // of an instance is the id it is filed under.
    std::unordered_map<uint32_t, std::vector<SInstance*>> m_netIdIndex;
    void UnindexNetId(SInstance* instance);
    bool IndexesNetId(const SInstance* instance) const;
    CPtrIndex m_live;
    // The variable instances this layer made, per rule space.
    std::array<SInstance*, kRuleSpaceCount> m_ownVariables{};
    // Per class: its instance-reference slots (made on first use).
    std::vector<std::vector<uint32_t>> m_refSlots;
    std::vector<bool> m_refSlotsMade;
    SInstance* m_pOwnActor = nullptr;
    SInstance* SensedOwnActor() const override { return m_pOwnActor; }
    CChangedInstances m_changed;
    uint32_t m_nInstanceCounter = 1;
};

// One database search: the rows of one class the server answered, walked
// row by row or turned into instances.
struct SSearchInfo {
    static constexpr size_t kMaskBytes = 8000;
    static constexpr size_t kDataBytes = 640000;

    uint32_t ndID = 0xFFFFFFFFu;
    uint32_t ndKind = 0;          // 1 cache search, 2 periodic, other plain
    uint32_t ndLastTick = 0;      // milliseconds of the last request
    int32_t nRequestID = 0;
    bool bHasCondition = false;   // periodic searches keep their condition
    std::string condition;
    uint32_t ndClass = 0xFFFFFFFFu;
    std::vector<uint8_t> mask = std::vector<uint8_t>(kMaskBytes, 0);
    int32_t nStart = 0;
    int32_t nMaximum = 0;
    int32_t nRowCount = -1;       // -1 while the first answer is awaited
    std::vector<uint32_t> offsets;  // one per held row
    std::vector<uint8_t> data;      // the rows' bytes; room made with the first answer
    uint32_t ndCursor = 0;
    int32_t nPending = 0;
    uint8_t ucCache = 0;
    std::vector<SInstance*> pendingInstances;
};

// One actor line-information request waiting for its answer.
struct SLineInfoRequest {
    std::string name;
    uint32_t holder = 0;  // the holder's handle, compared only
    uint32_t slot = 0;
};

// The database layer: requests of the server roles built from instances and
// conditions, and the rows and notices the database server answers. Values
// cross as literals of the codec (VokDBCodec.h); the answers arrive as item
// lists and are checked whole before anything is taken from them.
class CVokDBData : public CVokInstance {
public:
    CVokDBData();
    ~CVokDBData() override;

    enum ESaveActorMethod : int32_t { SAVE_ENTER = 0, SAVE_ONLINE = 1, SAVE_LEAVE = 2 };

    // ---- set-up ----
    // Reads "DBSearchMaxTime" ([Other], seconds) from the server ini.
    void InitDBSvr(const char* iniPath);
    uint32_t DBSearchMaxTime() const { return m_ndSearchMaxTime; }
    void SetUnitMapText(const char* unit, const char* map);
    // The clock searches are timed by; the runtime's tick unless a test
    // sets one.
    void SetDBClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
    // The generator a periodic search picks its row with.
    void SeedDBRandom(uint32_t seed) { m_dbRandom.Seed(seed); }

    // ---- value lists and names ----
    // The literal values of one slot element: by the attribute table's type.
    bool CatInstanceData(const SInstance* instance, uint32_t slot, std::vector<SDBValue>& out) const;
    bool CatInsertInstanceStr(std::string& text, std::string& identityColumn, const SInstance* instance);
    bool CatUpdateInstanceStr(std::string& text, const SInstance* instance, const uint8_t* mask, bool flag);
    bool CatSaveActorStr(std::string& text, const SInstance* instance, int32_t method);
    // The names of the masked stored columns of a class; answers the count.
    int GetColNames(uint32_t cls, const uint8_t* mask, std::string* text);
    // False (logged) when a name of the game data may not stand in a
    // statement.
    bool GetDBTableName(uint32_t cls, std::string& name);
    bool MakeDBActMapSQL(std::string& text, const SInstance* instance);
    bool CatSqlSearchExp(SInstance* instance, std::string& text, uint16_t expressionId);
    // One literal text back into one slot element; a text that is no
    // literal of the slot's type leaves the default (logged).
    bool DBStrInstanceData(SInstance* instance, uint32_t slot, std::string_view field);
    // One element from the binary row form inside [cursor, end).
    bool DBReadInstanceDataByAttrID(SInstance* instance, uint32_t slot, const uint8_t* data, size_t end,
                                    size_t& cursor);
    void FillInstanceDefAtrrVal(SInstance* instance, uint32_t slot);

    // ---- requests ----
    int DBInsertInstance(int32_t operation, SInstance* instance);
    int DBUpdateInstance(int32_t operation, SInstance* instance, const uint8_t* mask, uint16_t condition);
    int DBDelete(int32_t operation, uint32_t cls, uint16_t condition);
    int DBSaveActor(SInstance* actor, const char* unit, const char* map, int32_t method, const char* account);
    int DBInsertNewActor(const char* t1, const char* t2, const char* t3, SInstance* actor);
    void CanActorIn(int32_t value, const char* t1, const char* t2, const char* t3);
    void ActorRequest(const char* t1, const char* t2, const char* t3);
    void DBDelActor(const CDBItemList& received);
    void RequestActorLineInfo(const char* name, SInstance* holder, uint32_t slot);

    // ---- answers ----
    void DBDelActorOK(const CDBItemList& answer);
    bool DBDelActorHappen() const { return !m_delActors.empty(); }
    int DBReadDelActor(uint32_t cls);
    void GetActorLineInfo(const CDBItemList& answer);

    // ---- searches ----
    int DBSearchBegin(SInstance* actor, int32_t request, uint32_t cls, const uint8_t* mask, uint16_t condition,
                      uint32_t kind, uint32_t id, int32_t start, int32_t maximum);
    void FinishSearch(const CDBItemList& answer);
    int DBReadInstance(uint32_t cls, uint32_t id, uint32_t mode);
    int DBReadInsAttrVal(SInstance* target, uint32_t targetSlot, uint32_t cls, uint32_t rowSlot, uint32_t id);
    bool DBUpdateSearch(uint32_t id);
    int DBSearchFinish(uint32_t id);
    int DBSearchEnd(uint32_t kind, uint32_t id);
    bool DelSearchByID(uint32_t id);
    SSearchInfo* AddDBSearchInfo(uint32_t id);
    SSearchInfo* GetDBSearchInfo(uint32_t id);
    void InsertBackSearch(const CDBItemList& answer);
    void UpdateBackSearch(const CDBItemList& answer);
    void DeleteBackSearch(const CDBItemList& answer);

    size_t SearchCount() const { return m_searches.size(); }
    size_t LineInfoRequests() const { return m_lineInfo.size(); }
    // The handle a holder goes by in line-information requests.
    uint32_t HolderHandle(SInstance* instance);

protected:
    // The link requests go through; the network layer answers it.
    virtual IVokNetLink* DBNetLink() { return nullptr; }
    bool SendDB(EDBPeer peer, const CDBItemList& msg);
    void OnInstanceDeleted(SInstance* instance) override;
    // Searches, deleted actors and line-information requests go with the
    // game.
    void ClearUGDData() override;

private:
    struct SRowBlock {
        int32_t count = 0;
        std::vector<uint32_t> offsets;
        std::string data;
    };
    uint32_t Now() const;
    const SSubstance* ClassOf(uint32_t cls) const;
    bool Stored(const SSubstance& cls, uint32_t slot) const;
    const char* AttribName(uint32_t slot) const;
    std::string VersionIdText() const;
    // The head slot and element index of a slot inside an array.
    void ElementOf(const SSubstance& cls, uint32_t slot, uint32_t& head, uint32_t& element) const;
    bool AppendList(std::string& text, const std::vector<SDBValue>& values, bool comma);
    bool CatSqlCol(SInstance* instance, std::vector<SDBValue>& piece, const SRunOperate& operand, bool left,
                   uint32_t nextOperator);
    // Rows of a class from an answer: every row's masked stored elements end
    // inside it.
    bool RowsFit(uint32_t cls, const uint8_t* mask, const std::vector<uint32_t>& offsets, const std::string& data);
    bool ReadRow(SInstance* into, const uint8_t* mask, const uint8_t* data, size_t begin, size_t end);
    bool ReadRowBlock(const CDBItemList& answer, size_t at, SSearchInfo& search, SRowBlock& block);
    SInstance* RowInstance(SSearchInfo& search, const uint8_t* data, size_t begin, size_t end, unsigned ownActor);
    // Every live instance of the search's class equal to a row in the
    // masked stored slots is listed for deletion (no changes) or takes the
    // changed slots.
    void DoWithBackSearch(const SRowBlock& block, SSearchInfo& search, SInstance* changes,
                          const std::vector<uint32_t>& changed);
    bool SameStoredValues(const SInstance* a, const SInstance* b, const SSearchInfo& search) const;
    uint64_t MaskedKeyHash(const SInstance* instance, const SSearchInfo& search) const;
    void FreeSearch(SSearchInfo& search);
    void SendSearchRequest(SSearchInfo& search, const std::string& condition, uint32_t ip, int32_t port);
    size_t RowEnd(const SSearchInfo& search, size_t row) const;

    std::list<SSearchInfo> m_searches;  // newest first
    std::deque<std::string> m_delActors;  // newest first
    std::list<SLineInfoRequest> m_lineInfo;  // newest first
    std::unordered_map<SInstance*, uint32_t> m_holderHandles;
    std::unordered_map<uint32_t, SInstance*> m_handleHolders;
    uint32_t m_ndNextHandle = 1;
    std::string m_unitText = "1", m_mapText = "1";
    uint32_t m_ndSearchMaxTime = 3600;
    std::function<uint32_t()> m_clock;
    vokplat::Random15 m_dbRandom;
};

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
    int32_t GlobalTimeField(int32_t game, int32_t part) override { return m_netLink->GetGlobalTimeField(game, part); }
    uint32_t CrossTime() override { return m_netLink->GetCrossTime(); }
    void DelGroupAreaList(SInstance* instance) override { m_netLink->DelGroupAreaList(instance); }
    void DelLineUser(SInstance* instance) override { m_netLink->DelLineUser(instance); }
    virtual void ProcessDBMsg() { m_netLink->ProcessDBMsg(); }
    virtual void ProcSvrMsg() { m_netLink->ProcSvrMsg(); }
    virtual void ProcClientMsg() { m_netLink->ProcClientMsg(); }
    void NetRelease() { m_netLink->NetRelease(); }

protected:
    IVokNetLink* DBNetLink() override { return m_netLink.get(); }

private:
    std::unique_ptr<IVokNetLink> m_netLink;
};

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
        Handler handler;  // null: not built in this runtime yet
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
    bool NotBuilt(int32_t code);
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
    void ClearItemFlags(const SEvent& event, uint8_t* (*flags)(SInstance*));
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

    std::array<bool, kCommandCount> m_notBuiltLogged{};
    std::function<void(const char*)> m_scriptLog;
};

}  // namespace VokD3D
