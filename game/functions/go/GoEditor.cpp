/*
 * Turns button commands, board clicks and dialog answers into edits of one recorded game, held as
 * a stream of entries with a cursor. Mode fields such as setupMode, markMode and problemState
 * decide what a click means, and the stepping commands clear markMode before they move the cursor.
 * Clicks and Recompute do nothing until active is set, which NewRecord and OpenRecord do.
 * CChessOperate holds the editing logic with dialogs that answer false; CChessView supplies
 * message boxes and brings the shown position up to date by counting or replaying.
 */
#include "game/functions/go/GoEditor.h"

#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"

namespace VokGo {

namespace {

constexpr const char* kEditCaption = "棋谱编辑";
constexpr const char* kViewCaption = "ChessView";

}  // namespace

CChessOperate::CChessOperate() {
    practice[PRACTICE_DIFFICULTY] = 8;
    practice[PRACTICE_NUMBER] = -1;
}

// With a false result InsertDiagramCommand keeps its generated name.
bool CChessOperate::InputText(const char*, const char*, char*, int) { return false; }

// False reads as "no" to a question: AskSave then goes on without saving, and DeleteCommand
// removes nothing from the cursor on.
bool CChessOperate::ShowMessage(const char*, bool) { return false; }

void CChessOperate::EditMessage(const char* text) { vokplat::ShowMessageBox(kEditCaption, text); }

// Year and month are written in the header's own ranges, years since 1900 and months 0-11, so year
// 2024 and month 3 appear as 124_2. The numbers are not zero-padded.
void CChessOperate::DefaultPath(char* out) const {
    vokplat::LocalTime t = clock ? clock() : vokplat::Now();
    std::snprintf(out, kPathSize, "data\\mkow%d_%d_%d_%d_%d_%d.go", t.year - 1900, t.month - 1, t.day, t.hour, t.minute,
                  t.second);
}

// False means that the user wanted to save and the save failed; the caller must then leave the
// record alone. On true the record is already inactive, so a caller that goes on must set active
// again, as NewRecord does.
bool CChessOperate::AskSave() {
    if (modified && ShowMessage("资料已修改，是否保存?", true)) {
        if (!SaveRecord()) return false;
    }
    active = 0;
    modified = 0;
    return true;
}

bool CChessOperate::NewRecord() {
    // Asked before DefaultPath replaces path, because SaveRecord writes the old record to that
    // same path.
    if (!AskSave()) return false;
    DefaultPath(path);
    // In an all-zero header the size flag selects 19 lines and the handicap is 0.
    SGoHeader zero;
    ResetRecord(&zero);
    markMode = 0;
    ClearDiagramList();
    active = 1;
    modified = 0;
    setupMode = 0;
    Refresh();
    return true;
}

bool CChessOperate::OpenRecord(const char* newPath) {
    // A null or empty argument keeps the current path, so the same record is opened again.
    if (newPath && newPath[0]) std::snprintf(path, sizeof path, "%s", newPath);
    if (!path[0]) return false;
    int setup = 0;
    OpenGo(path, &setup);
    setupMode = setup;
    active = 1;
    ClearDiagramList();
    markMode = 0;
    problemState = Header().U8(SGoHeader::KIND) == 2 ? PROBLEM_AWAITING : PROBLEM_NONE;
    Refresh();
    return true;
}

bool CChessOperate::SaveRecord() {
    // An open diagram blocks saving. modified stays set, so an AskSave that led here fails too and
    // NewRecord keeps the record.
    if (Depth() > 0) {
        ShowMessage("存盘前请先完成当前参考图的输入!", false);
        return false;
    }
    if (!path[0]) return false;
    if (!SaveGo(path)) return false;
    modified = 0;
    return true;
}

// A comment covers the cursor when position <= cursor < lastStepPosition: with 5 and 9, cursors 5
// to 8 are covered and 9 is free. Position 0 never counts. Deleting and inserting a diagram are
// refused inside such a range.
bool CChessOperate::InsideRecordedRange() const {
    const int cur = Cursor();
    for (int i = 0; i < CommentCount(); ++i) {
        const SGoComment* c = Comment(i);
        if (c->position > 0 && c->position <= cur && c->lastStepPosition > cur) return true;
    }
    return false;
}

// The modes are tried in a fixed order: answer entry, setup stones, marks, then the answer to a
// problem. The result is 1 when none of the first three applies and the cursor is at the stream's
// end or in an open diagram; a plain click amid the main line edits nothing and gives 0.
int CChessOperate::ClickAt(int column, int row) {
    if (!active || (problemState >= 3 && problemState <= 6)) return 0;
    KeepCursor(false);
    if (practice[PRACTICE_SUBMODE] == kAnswerEntrySubMode) {
        // The entry under the cursor becomes the clicked point; the stream
        // keeps its length. Markers and back-references are not overwritten.
        int cur = Cursor();
        // 1 to 20 admits board lines and the pass value 20; 0 is a marker and larger values are
        // back-references. The cursor advances only if SetEntry succeeds.
        if (cur < Count() && A(cur) >= 1 && A(cur) <= 20 && SetEntry(cur, uint8_t(column), uint8_t(row)))
            SetCursor(cur + 1);
        Refresh();
        return 0;
    }
    if (setupMode) {
        SetSetupStone(row, column, SetupColour());
        modified = 1;
        Refresh();
        return 0;
    }
    if (markMode > 0) {
        // markMode is the mark kind plus one, since 0 means off: modes 1 and 2 pass kinds 0 and 1.
        ToggleMark(column, row, Cursor(), markMode - 1);
        modified = 1;
        Refresh();
        KeepCursor(true);
        return 0;
    }
    if (Cursor() >= Count() || Depth() > 0) return 1;
    if (problemState == PROBLEM_AWAITING) return CheckAnswer(column, row);
    return 0;
}

void CChessOperate::CursorToLevelStart() {
    if (Depth() == 0) {
        SetCursor(0);
        return;
    }
    // Just inside the open diagram: past its begin and back-reference.
    int depth = 0;
    // Walking backwards, an end marker enters a closed nested diagram and its begin leaves it; a
    // begin met at depth 0 opens the current one. For begin, back-reference, move, begin, move,
    // end with the cursor at 6, entry 5 raises depth to 1, entry 3 lowers it to 0, and entry 0
    // matches, so the cursor lands on 2.
    for (int i = Cursor() - 1; i >= 0; --i) {
        if (A(i) != 0) continue;
        if (B(i) == MARKER_END) {
            ++depth;
        } else if (B(i) == MARKER_BEGIN) {
            if (depth == 0) {
                int p = i + 1;
                if (p < Count() && IsBackReference(A(p))) ++p;
                SetCursor(p);
                return;
            }
            --depth;
        }
    }
    SetCursor(0);
}

bool CChessOperate::StepForwardCommand() {
    // Past variation markers and entries that are no move, so the step goes
    // on into the answer line; a diagram begin is passed by the step itself.
    int p = Cursor();
    while (p < Count() && ((A(p) == 0 && B(p) == MARKER_VARIATION) || A(p) > 20)) ++p;
    // The cursor stays beyond the skipped entries even when the step then fails; a failed step
    // also ends autoplay.
    SetCursor(p);
    if (StepForward()) return true;
    autoplay = 0;
    return false;
}

void CChessOperate::DeleteCommand() {
    const int cur = Cursor();
    const bool atDiagramEnd = cur < Count() && A(cur) == 0 && B(cur) == MARKER_END;
    // In an open diagram, at the stream's end or just before an end marker only the last move
    // goes, without a question. Elsewhere everything from the cursor on is lost, so the user is
    // asked first.
    if (Depth() > 0 || cur >= Count() || atDiagramEnd) {
        DeleteLastMove();
    } else if (ShowMessage("删除这手棋及之後的所有棋,\r\n包括参考图和解说,是否继续?", true)) {
        DeleteFromCursor();
    }
    modified = 1;
    markMode = 0;
    Refresh();
}

void CChessOperate::InsertDiagramCommand() {
    markMode = 0;
    int p = Cursor();
    while (p < Count() && A(p) > 20) ++p;
    int n = BuildDiagramList(p, Depth() == 0);
    int c = DiagramListCount();
    char name[64];
    // The letter counts up from A by the difference of the two counts: n = 2 and c = 3 give the
    // suffix 2B.
    std::snprintf(name, sizeof name, "参考图%d%c", n, char('A' + (c - n)));
    char chosen[SGoComment::kTextSize] = {};
    if (!InputText("请输入参考图名称", name, chosen, sizeof chosen)) std::snprintf(chosen, sizeof chosen, "%s", name);
    modified = 1;
    InsertDiagram(chosen);
}

int CChessOperate::BtnGoEdit(int command, int argument) {
    switch (command) {
    case 2105:
    case 6105:
    case 6112:
    case 6113: PracticeCommand(command, argument); return 1;
    case 3101:
    case 6101:
        autoplay = 1;
        CursorToLevelStart();
        markMode = 0;
        Refresh();
        return 1;
    case 3102: autoplay = 0; return 1;
    case 3103:
        autoplay = 0;
        latestOnly = 0;
        numbering = 1;
        // Runs as 3203, so that is also the command recorded.
        return BtnGoEdit(3203, argument);
    case 3201:
        markMode = 0;
        StepBack();
        // Recorded after the step, so the stored value is the cursor reached, not the one left.
        RecordCommand(command, Cursor());
        Refresh();
        return 1;
    case 3202:
        markMode = 0;
        StepForwardCommand();
        RecordCommand(command, Cursor());
        Refresh();
        return 1;
    case 3203:
    case 6102:
        markMode = 0;
        SetCursor(0);
        StepForward();
        // 6102 is recorded as 3203 too, so both buttons leave the same entry.
        RecordCommand(3203, Cursor());
        Refresh();
        return 1;
    case 3204:
        markMode = 0;
        ToEnd();
        RecordCommand(command, Cursor());
        Refresh();
        return 1;
    case 3205:
        markMode = 0;
        GoToMove(argument);
        // Followed by the move number, which the playback goes to again.
        RecordCommand(command, argument);
        Refresh();
        return 1;
    case 3206:
        // Cycles through no numbers, all numbers and latest only; the recorded sum is 0, 1 or 2 in
        // that order.
        if (!numbering) {
            numbering = 1;
            latestOnly = 0;
        } else if (!latestOnly) {
            latestOnly = 1;
        } else {
            numbering = 0;
            latestOnly = 0;
        }
        RecordCommand(command, numbering + latestOnly);
        return 1;
    case 3207:
        if (InsideRecordedRange()) {
            EditMessage("这手棋被之前的录制内容覆盖，不能删除！");
            return 1;
        }
        DeleteCommand();
        return 1;
    case 3208:
        if (Depth() > 0) {
            EditMessage("参考图编辑没有结束，不能试播！");
            return 0;
        }
        return 1;
    case 3209:
        InsertEntry(CGoBoard::kPass, CGoBoard::kPass);
        modified = 1;
        Refresh();
        return 1;
    case 3210:
    case 4108: markMode = 0; return 1;
    case 4103: markMode = markMode != 1 ? 1 : 0; return 1;
    // From off or from mode 1 this switches to mode 2; a second press turns marking off.
    case 4104: markMode = markMode < 2 ? 2 : 0; return 1;
    case 4106:
        if (InsideRecordedRange()) {
            EditMessage("这手棋被之前的录制内容覆盖，不能插入参考图！");
            return 1;
        }
        InsertDiagramCommand();
        RecordCommand(command, Cursor());
        Refresh();
        return 1;
    case 4107:
        if (Depth() > 0) {
            EndDiagram();
            modified = 1;
            markMode = 0;
            RecordCommand(command, Cursor());
            Refresh();
        }
        return 1;
    case 4109: return 1;
    case 4303: ResetCartoon(); return 1;
    case 6103:
        PracticeCommand(command, argument);
        SetCursor(0);
        Refresh();
        return 1;
    case 6114:
        practice[PRACTICE_PENALTY] = 0;
        practice[PRACTICE_FLAG] = 0;
        practice[PRACTICE_SUBMODE] = 0;
        return 1;
    case 6115: setupMode = 0; return 1;
    case 6116:
    case 6117:
    // The values match the board's cells: 1 black, 2 white, 0 empty.
    case 6118: SetSetupColour(command == 6116 ? 1 : command == 6117 ? 2 : 0); return 1;
    case 6119: modified = 1; return 1;
    default: return 1;
    }
}

bool CChessOperate::OpenDlg(void*, char* path, char* title, int kind) {
    if (!chooser) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_WARNING, "Go editor: no file dialog of kind %d is installed", kind);
        return false;
    }
    std::string chosen;
    if (!chooser(kind, path ? path : "", chosen)) return false;
    // A path that leaves no room for the terminator is refused rather than cut, as a cut path
    // would name another file. Neither output has been written at this point.
    if (chosen.empty() || chosen.size() >= size_t(kPathSize)) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go editor: a chosen path of %zu bytes does not fit", chosen.size());
        return false;
    }
    if (path) std::snprintf(path, size_t(kPathSize), "%s", chosen.c_str());
    if (title) {
        const size_t slash = chosen.find_last_of('/');
        std::snprintf(title, size_t(kPathSize), "%s", chosen.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    return true;
}

bool CChessOperate::InputDlg(void*, const char*) { return false; }

// ---- the view ---------------------------------------------------------------

CChessView::CChessView() { setupColour = 1; }

// Shows no dialog: the default text is accepted as the answer, so a new diagram gets its suggested
// name.
bool CChessView::InputText(const char*, const char* defaultText, char* out, int outSize) {
    if (outSize > 0) std::snprintf(out, size_t(outSize), "%s", defaultText ? defaultText : "");
    return true;
}

// A notice always returns true; a question returns true only for the OK button.
bool CChessView::ShowMessage(const char* text, bool ask) {
    if (!ask) {
        vokplat::ShowMessageBox(kViewCaption, text ? text : "");
        return true;
    }
    return vokplat::AskMessageBox(kViewCaption, text ? text : "") == vokplat::kBoxOk;
}

void CChessView::Recompute() {
    if (!active) return;
    if (Board().Scoring()) {
        // Rule 0 counts with a komi of 550 hundredths, or 5.5 points, when there is no handicap.
        // The return skips the replay, so the counted grid stays as it is.
        Board().CountScore(0, &countBlack, &countWhite, &countWinner, &countMargin);
        return;
    }
    // On the main line a cursor right after an entry above 20 moves on past the next entry of 20
    // or less. With 25, 25, 4 and the cursor at 1 it ends at 3; without such an entry it ends at
    // Count(). cursorKept suppresses this.
    if (Depth() == 0 && !cursorKept && Cursor() > 0 && A(Cursor() - 1) > 20) {
        int p = Cursor();
        while (p < Count()) {
            ++p;
            if (A(p - 1) <= 20) break;
        }
        SetCursor(p);
    }
    ReplayKeepingAnswerStart();
}

}  // namespace VokGo
