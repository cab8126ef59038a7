// The Go library's functions 121-143 over the record view the library
// object holds: file dialogs and record files, the board as game instances,
// editor buttons, problem practice, the header, comments and animation
// values, lecture recording and the time text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/functions/go/GoEditor.h"
#include "game/runtime/events/VokEvent.h"
#include "game/runtime/sensing/VokShellHooks.h"
#include "platform/FileTree.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Items are numbered 1 to 18 and index a class's attribute list directly, so GoHeader needs a list
// of at least 19 entries.
constexpr int kHeaderItems = 18;
// A text header item gets a buffer of at least this many bytes.
constexpr size_t kHeaderTextBytes = 32;

// A null instance, missing type or data arrays and a slot past the end all answer EDT_ABSENT.
// Callers can therefore compare the result with the type they want and touch uData only on a
// match, with no checks of their own.
uint32_t TypeOf(const SInstance* instance, uint32_t slot) {
    if (!instance || !instance->pndType || !instance->uData || slot >= instance->nwSlotCount) return EDT_ABSENT;
    return instance->pndType[slot];
}

// Replaces a slot's text with a copy of `text` (empty text: no buffer).
void SetSlotText(SInstance* instance, uint32_t slot, const char* text) {
    // A reference, so that both branches below update the slot itself. The slot is indexed
    // unchecked: callers must have confirmed its type through TypeOf first.
    char*& value = instance->uData[slot].pcData;
    if (!text || !text[0]) {
        FreeText(value);
        value = nullptr;
        return;
    }
    // Sized to the text (a header title holds up to 63 characters), and
    // never below the buffer a game expects of a header item.
    std::string padded(text);
    // A 5-character text becomes those 5 characters and 26 zero bytes, 31 in all; a text of 31 or
    // more characters keeps its own length.
    if (padded.size() < kHeaderTextBytes - 1) padded.resize(kHeaderTextBytes - 1, '\0');
    char* copy = DupText(padded.data(), padded.size());
    FreeText(value);
    value = copy;
}

// Clears raw before writing nData, so that no bits of an earlier result stay behind in the union.
void GoBool(UVokData& r, bool v) {
    r.raw = 0;
    r.nData = v ? 1 : 0;
}

}  // namespace

// The view is made on first use and kept, so the record, cursor and settings last from one library
// call to the next. Its chooser captures this, so it may be called only while this object lives.
VokGo::CChessView& CVokExFunc::GoView() {
    if (!m_goView) {
        m_goView = std::make_shared<VokGo::CChessView>();
        m_goView->chooser = [this](int kind, const std::string& start, std::string& chosen) {
            return GoChoose(kind, start, chosen);
        };
    }
    return *m_goView;
}

// Asks the shell for a file and returns true with its resolved path in chosen. On every failure
// chosen stays empty, because it is cleared first and assigned only after all checks have passed.
bool CVokExFunc::GoChoose(int kind, const std::string& start, std::string& chosen) {
    chosen.clear();
    if (!m_runtime) return false;
    const SVokShellHooks& hooks = m_runtime->ShellHooks();
    if (!hooks.chooseFile) {
        PLog(0)->Output(kSinks, LOG_WARNING, "Go library: this program has no file chooser; nothing is chosen");
        return false;
    }
    SFileChoice choice;
    choice.kind = kind;
    choice.root = m_runtime->DataDir()[0] ? m_runtime->DataDir() : ".";
    // The path shown first, as a name under the data folder: a path into
    // it loses the folder's part, any other keeps its file name only.
    std::string root = vokplat::NormalizeSlashes(choice.root);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string from = vokplat::NormalizeSlashes(start);
    // With the root "data", "data/go/a.sgf" starts at "go/a.sgf" and "other/b.sgf" at "b.sgf". The
    // test for the slash after the root keeps "data2/a.sgf" from passing as a path inside "data".
    if (!root.empty() && from.size() > root.size() + 1 && from.compare(0, root.size(), root) == 0 &&
        from[root.size()] == '/')
        choice.start = from.substr(root.size() + 1);
    else
        choice.start = from.substr(from.rfind('/') == std::string::npos ? 0 : from.rfind('/') + 1);
    if (!vokplat::IsConfinedRelative(choice.start)) choice.start.clear();

    std::string relative;
    if (!hooks.chooseFile(m_runtime->MainWindow(), choice, relative)) return false;
    // The chooser is the shell's: what it answers is taken only as a name
    // that stays in the data folder, reached through no link.
    std::string full;
    bool confined = vokplat::IsConfinedRelative(relative);
    // Only kind 0 may answer with an empty name, which then means the root. Every other answer
    // must pass ResolveNoLinks, which runs only when the name was confined to begin with.
    if (confined && kind == 0 && vokplat::NormalizeSlashes(relative).empty()) full = choice.root;  // the folder itself
    else confined = confined && vokplat::ResolveNoLinks(choice.root, relative, full);
    if (!confined) {
        PLog(0)->Output(kSinks, LOG_ERROR, "Go library: the chosen name \"%s\" leaves the game's data folder; refused",
                        relative.c_str());
        return false;
    }
    chosen = full;
    return true;
}

// Finds the slot that the call's i-th reference parameter points at, or null when its type is not
// exactly the one asked for. The index is not checked, so callers must pass one that the parameter
// block has. The pointer leads into the instance's own data, and writing through it changes the
// game's attribute at once.
UVokData* CVokExFunc::GoRef(int i, uint32_t type) const {
    SInstance* instance = m_block->refInstances[i];
    const uint32_t slot = m_block->refAttribs[i];
    if (TypeOf(instance, slot) != type) return nullptr;
    return &instance->uData[slot];
}

// The type check comes first because SetSlotText treats the slot as an owned text pointer and
// frees it; on an integer slot that would free a number. A reference of another type is ignored
// without a message.
void CVokExFunc::GoSetRefText(int i, const char* text) {
    if (!GoRef(i, EDT_STRING)) return;
    SetSlotText(m_block->refInstances[i], m_block->refAttribs[i], text);
    MarkModified(m_block->refInstances[i], m_block->refAttribs[i]);
}

// Guards stored cell pointers, which can outlive the instances they name. Only a CVokExpress
// runtime can be asked; with any other, a pointer that is not null counts as live.
bool CVokExFunc::GoCellLive(SInstance* cell) const {
    if (!cell) return false;
    auto* express = dynamic_cast<CVokExpress*>(m_runtime);
    return !express || express->InstanceValid(cell);
}

int32_t CVokExFunc::GoNow() const { return m_runtime ? int32_t(m_runtime->CrossTime() / 1000) : 0; }

// Runs one library call: arguments come from the block's values, answers go to its result, to
// PutText or through the reference parameters. The view's paths and time are renewed before the
// switch, so each case works with current ones. An unknown id changes no result and still returns
// true.
bool CVokExFunc::GoFunc() {
    VokGo::CChessView& view = GoView();
    // The record reads its settings from the runtime's ini file, and a
    // publication copies the runtime's program folder, never the process's
    // current directory.
    view.SetIniPath(m_runtime ? m_runtime->ClientIniPath() : "");
    view.SetProgramFolder(m_runtime ? m_runtime->ProgramFolder() : "");
    view.now = GoNow();
    SFuncCallParam& b = *m_block;
    UVokData* a = b.values;
    switch (b.funcId) {
    case 121: {  // FileDlg
        // Set to false up front, so a cancelled dialog or a reference that is not a string reports
        // failure.
        GoBool(b.result, false);
        char path[VokGo::CChessData::kPathSize] = {};
        char title[VokGo::CChessData::kPathSize] = {};
        if (view.OpenDlg(nullptr, path, title, a[0].nData) && GoRef(0, EDT_STRING)) {
            GoSetRefText(0, path);
            GoBool(b.result, true);
        }
        break;
    }
    case 122: view.NewRecord(); break;  // NewGoFile
    case 123: {                         // OpenGoFile
        UVokData* r = GoRef(0, EDT_STRING);
        if (!r) break;
        const char* named = r->pcData ? r->pcData : "";
        // An empty name is refused only while the view has no path of its own; otherwise
        // OpenRecord is called with the empty name. A result of 1 means that an open was tried.
        if (!named[0] && !view.path[0]) {
            b.result.nData = 0;
            GoSetRefText(0, "");
            break;
        }
        view.OpenRecord(named);
        b.result.nData = 1;
        break;
    }
    case 124: {  // SaveGoFile
        char path[VokGo::CChessData::kPathSize] = {};
        char title[VokGo::CChessData::kPathSize] = {};
        // The dialog works on a copy of the view's path, so cancelling leaves the record's path as
        // it was. SaveRecord takes no argument, which is why the accepted path must be stored in
        // the view before it is called.
        std::snprintf(path, sizeof path, "%s", view.path);
        if (view.OpenDlg(nullptr, path, title, 4)) {
            std::snprintf(view.path, sizeof view.path, "%s", path);
            if (view.SaveRecord()) PutText(view.path);
        }
        break;
    }
    case 125: b.result.nData = view.PublishGo(a[0].nData, TextArg(1)); break;
    case 126:  // GoBtnInit
        // Both values are kept for GoBtnFunc, which needs them to recognise a picked editor
        // button; a negative one makes its picking modes answer false.
        m_goButtonClass = a[0].nData;
        m_goButtonAttr = a[1].nData;
        break;
    case 127: GoBool(b.result, GoBtnFunc(a[0].nData, a[1].nData, a[2].nData)); break;
    case 128: GoBoardInitList(); break;
    case 129: b.result.nData = GoBoardReflash(); break;
    case 130: {  // GoLBtnDown
        // Undoes the numbering of GoBoardInitList, where cell k holds k + 1. Cells lie 19 to a row
        // whatever the board size: the value 42 gives k = 41, so column 41 % 19 + 1 = 4 and row 41
        // / 19 + 1 = 3.
        const int32_t k = a[0].nData - 1;
        const int column = int(((k % 19) + 19) % 19) + 1;
        const int row = k < 0 ? 0 : k / 19 + 1;
        // On a 13-line board the cells of columns and rows 14 to 19 still exist, so a click on one
        // of them must be turned away here. An argument of 0 or less is refused too.
        if (k < 0 || column > m_goLines || row > m_goLines) {
            b.result.nData = 0;
            break;
        }
        b.result.nData = view.ClickAt(column, row);
        break;
    }
    case 131: {  // GoPlayMode
        bool sets = false;
        int result = view.PlayMode(a[0].nData, a[1].nData, a[2].nData, a[3].nData, &sets);
        // The result is written only when PlayMode says it has one; otherwise the block keeps the
        // result it came with.
        if (sets) b.result.nData = result;
        break;
    }
    case 132:
    case 133:
    case 134:
    case 135:
    case 136:
    case 137: GoBool(b.result, GoReport(b.funcId)); break;
    case 138: GoHeader(a[0].psData, a[1].nData != 0); break;
    case 139: {  // GoNote
        UVokData* r = GoRef(0, EDT_STRING);
        if (!r) break;
        // A nonzero argument copies the header's note out to the reference. Zero goes the other
        // way and stores the referenced text as the comment of the entry just before the cursor.
        if (a[0].nData) {
            char note[VokGo::SGoHeader::kNoteSize];
            view.Header().Text(VokGo::SGoHeader::NOTE, VokGo::SGoHeader::kNoteSize, note, sizeof note);
            GoSetRefText(0, note);
        } else {
            view.SetCommentText(view.Cursor() - 1, r->pcData ? r->pcData : "");
        }
        break;
    }
    case 140: {  // GoCartoon
        // These defaults stand in for any reference that is missing or of the wrong type when the
        // values are stored in the view.
        int32_t mode = -1, value3 = 3, values[4] = {10, 10, 10, 10};
        float speed = 1.0f;
        if (a[0].nData) {
            UVokData* first = GoRef(0, EDT_INT);
            // Reading happens only while the first slot holds a negative number. Once a mode of 0
            // or more has been written there, further calls leave the game's values alone until it
            // sets the slot negative again.
            if (!first || first->nData >= 0) break;
            view.GetCartoon(&mode, &speed, &value3, values);
            first->nData = mode;
            if (UVokData* r = GoRef(1, EDT_FLOAT)) r->fData = speed;
            if (UVokData* r = GoRef(2, EDT_INT)) r->nData = value3;
            for (int i = 0; i < 4; ++i)
                if (UVokData* r = GoRef(3 + i, EDT_INT)) r->nData = values[i];
        } else {
            if (UVokData* r = GoRef(0, EDT_INT)) mode = r->nData;
            if (UVokData* r = GoRef(1, EDT_FLOAT)) speed = r->fData;
            if (UVokData* r = GoRef(2, EDT_INT)) value3 = r->nData;
            for (int i = 0; i < 4; ++i)
                if (UVokData* r = GoRef(3 + i, EDT_INT)) values[i] = r->nData;
            view.SetCartoon(mode, speed, value3, values);
        }
        break;
    }
    case 141:  // GoRecord
        // Arguments other than 0 and 1 neither start nor stop a recording.
        if (a[0].nData == 1) view.StartRecording(view.now);
        if (a[0].nData == 0) view.StopRecording(view.now);
        break;
    case 142: b.result.nData = view.Board().CountNewStones(); break;
    case 143: {  // GoTimeToStr
        const int32_t ms = a[0].nData;
        char text[64];
        // 3725000 gives 1 hour, 62 % 60 = 2 minutes and 3725 - 62 * 60 = 5 seconds, "01:02:05".
        // Hours are not wrapped at 24, and from 100 on they take more than two digits.
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 - (ms / 60000) * 60);
        PutText(text);
        break;
    }
    default: break;
    }
    return true;
}

// Mode 0 runs the command straight away and answers false. The other modes answer whether the
// picked instance is the button for this command, and mode 1 also runs it on a match.
bool CVokExFunc::GoBtnFunc(int32_t mode, int32_t command, int32_t argument) {
    VokGo::CChessView& view = GoView();
    if (mode == 0) {
        view.BtnGoEdit(command, argument);
        return false;
    }
    if (m_goButtonClass < 0 || m_goButtonAttr < 0 || !m_runtime) return false;
    SInstance* picked = m_runtime->PickedInstance();
    // The picked instance must be of the class given to GoBtnInit, and the attribute given there
    // must be an integer equal to the command; this is how one button class serves many commands.
    if (!picked || picked->ndSubID != uint32_t(m_goButtonClass)) return false;
    const uint32_t slot = uint32_t(m_goButtonAttr);
    if (TypeOf(picked, slot) != EDT_INT || picked->uData[slot].nData != command) return false;
    if (mode == 1) view.BtnGoEdit(command, argument);
    return true;
}

// Lays out the board as 361 cells: the given instance is cell 0 and 360 more of its class are made
// for the rest. Without a board or a runtime that can create instances it logs and returns before
// changing any member. The attribute slots are stored even when the cells are kept, so a repeated
// call can change them.
void CVokExFunc::GoBoardInitList() {
    SFuncCallParam& b = *m_block;
    SInstance* board = b.values[0].psData;
    auto* instances = dynamic_cast<CVokInstance*>(m_runtime);
    if (!board || !instances || !board->uData) {
        PLog(0)->Output(kSinks, LOG_ERROR, "BoardInitList: no board instance or no runtime to make the cells in");
        return;
    }
    m_goStateAttr = uint16_t(b.values[1].nData);
    m_goSpareAttr = uint16_t(b.values[2].nData);
    m_goLabelAttr = uint16_t(b.values[3].nData);
    m_goStoneAttr = uint16_t(b.values[4].nData);
    m_goIndexAttr = uint16_t(b.values[5].nData);
    // A starting value only; GoBoardReflash and GoReport replace it with the size in the record's
    // header.
    m_goLines = 13;
    // The same board laid out again keeps the cells it has: a game that
    // calls this every tick must not fill the world with boards.
    bool kept = m_goCells[0] == board;
    for (int k = 1; kept && k <= 360; ++k) kept = GoCellLive(m_goCells[k]);
    m_goCells[0] = board;
    m_goBaseValue = TypeOf(board, m_goStateAttr) != EDT_ABSENT ? board->uData[m_goStateAttr].nData : 0;
    if (kept) {
        GoView().Refresh();
        return;
    }
    for (int k = 1; k <= 360; ++k) {
        SInstance* cell = instances->CreateInstance(board->ndSubID, 0, nullptr, board, -1, 0);
        if (!cell) {
            PLog(0)->Output(kSinks, LOG_ERROR, "BoardInitList: cell %d could not be made", k);
            // The gap is stored as null, which GoCellLive rejects, so drawing passes over this
            // cell while the others still work.
            m_goCells[k] = nullptr;
            continue;
        }
        instances->FiniAddInstance(cell);
        m_goCells[k] = cell;
        const uint32_t type = TypeOf(cell, m_goIndexAttr);
        // Numbers start at 1 for cell 0, so cell k carries k + 1, the value GoLBtnDown expects
        // back. An attribute that is not an integer is left as it is.
        if (type == EDT_INT) cell->uData[m_goIndexAttr].nData = k + 1;
    }
    GoView().Refresh();
}

// Brings the cells in line with the record. It answers 0 when there is no board or nothing is
// flagged for redrawing, and 1 once a flagged refresh has been taken, even if the board instance
// is gone by then.
int32_t CVokExFunc::GoBoardReflash() {
    VokGo::CChessView& view = GoView();
    if (!m_goCells[0]) return 0;
    // Runs on every call, before the flag is tested, so that anything it flags is drawn in this
    // same call.
    view.TimedStep(view.now);
    if (!view.refreshFlag) return 0;
    view.Recompute();
    // Cleared after Recompute, so a flag raised during the recomputation does not cause a second
    // refresh.
    view.refreshFlag = 0;
    m_goLines = view.Header().U8(VokGo::SGoHeader::SIZE_FLAG) == 1 ? 13 : 19;
    if (!GoCellLive(m_goCells[0])) return 1;
    IVokDisplay* display = m_runtime ? m_runtime->Display() : nullptr;
    auto intSlot = [](SInstance* cell, uint32_t slot) { return TypeOf(cell, slot) == EDT_INT; };
    // The board's own state attribute decides for all cells: unless it is a display attribute, no
    // stones are written and no labels are reset here.
    if (TypeOf(m_goCells[0], m_goStateAttr) == EDT_DISPLAY) {
        for (int i = 0; i < m_goLines; ++i)
            for (int j = 0; j < m_goLines; ++j) {
                SInstance* cell = m_goCells[i * 19 + j];
                if (!GoCellLive(cell)) continue;
                const int value = view.Board().GetPoint(i + 1, j + 1);
                if (intSlot(cell, m_goStoneAttr)) cell->uData[m_goStoneAttr].nData = value;
                // With a base value of 100, an empty point shows 98, a point of value 2 shows 99
                // and any other shows 100. The game's displays must therefore lie in that order,
                // ending at the base.
                const int32_t state = value == 0 ? m_goBaseValue - 2 : value == 2 ? m_goBaseValue - 1 : m_goBaseValue;
                if (TypeOf(cell, m_goStateAttr) == EDT_DISPLAY && cell->uData[m_goStateAttr].nData != state) {
                    // Must come before the assignment, while the slot still holds the old
                    // display's value. Points whose state has not changed are skipped altogether.
                    if (display) display->AutoDestroyEntityInstance(cell, m_goStateAttr);
                    cell->uData[m_goStateAttr].nData = state;
                }
                // -1 stands for no number. Every live cell in play is reset first, so numbers from
                // the last refresh vanish before the current ones are written below.
                if (intSlot(cell, m_goLabelAttr)) cell->uData[m_goLabelAttr].nData = -1;
            }
    }
    if (view.numbering && !view.Board().Scoring()) {
        int count = 0;
        int numbers[VokGo::CGoBoard::kMaxMoves], rows[VokGo::CGoBoard::kMaxMoves],
            columns[VokGo::CGoBoard::kMaxMoves];
        view.Board().GetMoveLabels(view.latestOnly ? 10 : 0, &count, numbers, rows, columns);
        for (int n = 0; n < count && n < VokGo::CGoBoard::kMaxMoves; ++n) {
            // Rows and columns count from 0 here, unlike those of the marks further down, which
            // count from 1. Row 2, column 3 is cell 2 * 19 + 3 = 41.
            const int k = rows[n] * 19 + columns[n];
            if (rows[n] < 0 || columns[n] < 0 || k >= kGoCells) continue;
            SInstance* cell = m_goCells[k];
            if (GoCellLive(cell) && intSlot(cell, m_goLabelAttr)) cell->uData[m_goLabelAttr].nData = numbers[n];
        }
        // Marks of kind 0 on the current move hide the number under them.
        const int cursor = view.Cursor();
        // Marks follow the entry they belong to, so step back over them to find it. With a move at
        // 5, marks at 6 and 7 and the cursor at 8, owner ends at 5 and the loop below visits 6 and
        // 7. With no such entry owner is -1 and the marks are taken from 0.
        int owner = cursor - 1;
        while (owner >= 0 && VokGo::IsMark(view.A(owner))) --owner;
        for (int p = owner + 1; p < view.Count() && VokGo::IsMark(view.A(p)); ++p) {
            // B packs the kind and column as kind * 20 + column: 43 is kind 2 in column 3 and is
            // skipped, 4 is kind 0 in column 4. With row 3 that last one gives cell 2 * 19 + 3 =
            // 41.
            if (view.B(p) / 20 != 0) continue;
            const int row = view.A(p) % 20, column = view.B(p) % 20;
            const int k = (row - 1) * 19 + (column - 1);
            if (row < 1 || column < 1 || k >= kGoCells) continue;
            SInstance* cell = m_goCells[k];
            if (GoCellLive(cell) && intSlot(cell, m_goLabelAttr)) cell->uData[m_goLabelAttr].nData = -1;
        }
    }
    return 1;
}

// Lets a script poll for changes: each case compares a value of the view with the one remembered
// and answers true only when they differ. Most cases remember the new value even when no fitting
// reference takes it.
bool CVokExFunc::GoReport(int n) {
    VokGo::CChessView& view = GoView();
    switch (n) {
    case 132: {  // GetRoad
        const int32_t lines = view.Header().U8(VokGo::SGoHeader::SIZE_FLAG) == 1 ? 13 : 19;
        // Compared with m_goLines, which GoBoardInitList and GoBoardReflash also set, and not with
        // a value kept for this report alone.
        if (lines == m_goLines) return false;
        m_goLines = uint8_t(lines);
        if (UVokData* r = GoRef(0, EDT_INT)) r->nData = lines;
        return true;
    }
    case 133: {  // GetScale
        if (view.scale == m_goLastScale) return false;
        UVokData* r = GoRef(0, EDT_FLOAT);
        // Unlike the other reports, the scale is remembered only once a float reference has
        // received it; until then each call answers true again.
        if (r) {
            m_goLastScale = view.scale;
            r->fData = view.scale;
        }
        return true;
    }
    case 134: {  // GetTestForm
        // The header's byte counts from 1 and the script's form from 0, so a level of 0 is
        // reported as -1.
        const int32_t form = int32_t(view.Header().U8(VokGo::SGoHeader::LEVEL)) - 1;
        if (form == m_goLastForm) return false;
        m_goLastForm = form;
        if (UVokData* r = GoRef(0, EDT_INT)) r->nData = form;
        return true;
    }
    case 135: {  // GetTestDiff
        // The problem collections come from the package the game's files
        // are read from, when there is one.
        if (!view.PackagePath()[0] && m_runtime) view.SetPackagePath(m_runtime->FileReader().GetPackageName());
        const int32_t diff = view.practice[VokGo::CChessOperate::PRACTICE_DIFFICULTY];
        if (diff == m_goLastDiff) return false;
        m_goLastDiff = diff;
        if (UVokData* r = GoRef(0, EDT_INT)) r->nData = diff;
        return true;
    }
    case 136: {  // GetTestNum
        const int32_t number = view.practice[VokGo::CChessOperate::PRACTICE_NUMBER];
        const int32_t level = view.practice[VokGo::CChessOperate::PRACTICE_LEVEL];
        // A change of level alone also counts, since the same number in another level is another
        // problem; the script still receives just the number.
        if (number == m_goLastNumber && level == m_goLastLevel) return false;
        m_goLastNumber = number;
        m_goLastLevel = level;
        if (UVokData* r = GoRef(0, EDT_INT)) r->nData = number;
        return true;
    }
    case 137: {  // GetTestResult
        const int32_t state = view.problemState;
        if (state == m_goLastResult) return false;
        m_goLastResult = state;
        // States 4, 5 and 7 become 1, 2 and 3. A change to any other state answers true as well
        // but leaves the script's variable untouched.
        const int32_t shown = state == 4 ? 1 : state == 5 ? 2 : state == 7 ? 3 : 0;
        if (shown)
            if (UVokData* r = GoRef(0, EDT_INT)) r->nData = shown;
        return true;
    }
    default: return false;
    }
}

// Copies the record's header to an instance's attributes, or back. The runtime's list for the
// instance's class maps each item number to an attribute slot, and an item whose slot is missing
// or of another type is skipped, so a class may carry just some of them.
void CVokExFunc::GoHeader(SInstance* instance, bool toAttributes) {
    if (!instance || !instance->uData || !m_runtime) return;
    const auto& lists = m_runtime->SubAttribs();
    if (instance->ndSubID >= lists.size() || lists[instance->ndSubID].size() <= size_t(kHeaderItems)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "GoHeader: the game lists no header attributes for class %u",
                        unsigned(instance->ndSubID));
        return;
    }
    const std::vector<uint16_t>& list = lists[instance->ndSubID];
    VokGo::SGoHeader& h = GoView().Header();
    using H = VokGo::SGoHeader;
    struct Text {
        int item, offset, size;
    };
    static const Text kTexts[] = {{1, H::TITLE, H::kTitleSize},
                                  {4, H::TEXT_388, H::kText388Size},
                                  {5, H::TEXT_457, H::kText388Size},
                                  {11, H::TEXT_228, H::kText228Size}};
    auto slotOf = [&](int item) { return uint32_t(list[size_t(item)]); };
    auto isText = [&](int item) { return TypeOf(instance, slotOf(item)) == EDT_STRING; };
    // Boolean attributes are accepted along with integers, as both are read and written through
    // nData.
    auto intSlot = [&](int item) -> UVokData* {
        const uint32_t t = TypeOf(instance, slotOf(item));
        return t == EDT_INT || t == EDT_BOOL ? &instance->uData[slotOf(item)] : nullptr;
    };
    auto floatSlot = [&](int item) -> UVokData* {
        return TypeOf(instance, slotOf(item)) == EDT_FLOAT ? &instance->uData[slotOf(item)] : nullptr;
    };
    // The integer items: (item, read, write).
    struct Number {
        int item, offset, kind;  // kind 8: byte, 16: u16
    };
    // One table serves both directions, so an item added here is read and written alike. The kind
    // must match the width of the field in the header.
    static const Number kNumbers[] = {{2, H::KIND, 8},     {3, H::SIZE_FLAG, 8}, {6, H::YEAR, 16},
                                      {7, H::MONTH, 8},    {8, H::DAY, 8},       {9, H::ITEM9, 8},
                                      {10, H::ITEM10, 8},  {14, H::U16_784, 16}, {15, H::U16_786, 16},
                                      {17, H::HANDICAP, 8}, {18, H::LEVEL, 8}};
    if (toAttributes) {
        for (const Text& t : kTexts) {
            if (!isText(t.item)) continue;
            char text[H::kText228Size + 1];
            h.Text(t.offset, t.size, text, sizeof text);
            SetSlotText(instance, slotOf(t.item), text);
        }
        for (const Number& n : kNumbers)
            if (UVokData* v = intSlot(n.item)) v->nData = n.kind == 8 ? h.U8(n.offset) : h.U16(n.offset);
        // The header holds one time in seconds, split here over two items: 5400 gives 1 hour and
        // 90 % 60 = 30 minutes. Odd seconds are dropped.
        if (UVokData* v = intSlot(12)) v->nData = h.U16(H::TIME) / 3600;
        if (UVokData* v = intSlot(13)) v->nData = h.U16(H::TIME) / 60 % 60;
        if (UVokData* v = floatSlot(16)) v->fData = h.F32(H::F32_800);
        return;
    }
    for (const Text& t : kTexts)
        if (isText(t.item)) {
            const char* text = instance->uData[slotOf(t.item)].pcData;
            // An empty attribute keeps the header's text, so a game cannot blank a title by this
            // way.
            if (text && text[0]) h.SetText(t.offset, t.size, text);
        }
    for (const Number& n : kNumbers)
        if (UVokData* v = intSlot(n.item)) {
            // The cast keeps just the low byte: 300 would be stored as 44.
            if (n.kind == 8) h.SetU8(n.offset, uint8_t(v->nData));
            else h.SetU16(n.offset, uint16_t(v->nData));
        }
    UVokData* hours = intSlot(12);
    UVokData* minutes = intSlot(13);
    // When only one of the two attributes exists, the other counts as 0; when neither does, the
    // header keeps its time. The sum must fit in 16 bits, which reaches 18 hours and 12 minutes.
    if (hours || minutes)
        h.SetU16(H::TIME, uint16_t((hours ? hours->nData : 0) * 3600 + (minutes ? minutes->nData : 0) * 60));
    if (UVokData* v = floatSlot(16)) h.SetF32(H::F32_800, v->fData);
}

}  // namespace VokD3D
