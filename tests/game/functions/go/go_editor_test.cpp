// The record editor's core: clicks by mode, the editor commands, new, open
// and save with their questions, refusals inside recorded ranges, diagram
// names and the view's recompute.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/functions/go/GoEditor.h"
#include "tests/game/functions/go/GoTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace VokGo;
using gotest::Entries;
using gotest::Entry;

namespace {

// A view with a new record of n moves on distinct points, cursor at the end.
std::unique_ptr<CChessView> ViewWithMoves(int n) {
    auto v = std::make_unique<CChessView>();
    v->clock = [] { return vokplat::LocalTime{2026, 12, 12, 18, 26, 36}; };
    EXPECT_TRUE(v->NewRecord());
    for (int k = 0; k < n; ++k) v->InsertEntry(uint8_t(1 + k % 19), uint8_t(k % 2 ? 15 : 3));
    v->refreshFlag = 0;
    return v;
}

// Answers every message box with the given button (1 OK, 2 Cancel).
class Answer {
public:
    explicit Answer(int button) {
        vokplat::SetMessageBoxSink([this, button](const std::string& c, const std::string& t) {
            boxes.push_back({c, t});
            return button;
        });
    }
    ~Answer() { vokplat::SetMessageBoxSink(nullptr); }
    std::vector<std::pair<std::string, std::string>> boxes;
};

}  // namespace

TEST(GoEditor, NewRecordPathAndState) {
    auto v = ViewWithMoves(0);
    EXPECT_STREQ(v->path, "data\\mkow126_11_12_18_26_36.go");
    EXPECT_EQ(v->active, 1);
    EXPECT_EQ(v->modified, 0);
    EXPECT_EQ(v->Count(), 0);
    // An all-zero header: no date is filled in.
    EXPECT_EQ(v->Header().U16(SGoHeader::YEAR), 0);
    EXPECT_EQ(v->Header().U8(SGoHeader::ITEM9), 0);
}

TEST(GoEditor, ClicksByMode) {
    // Before any record, and while a problem answer is being shown: nothing.
    auto idle = std::make_unique<CChessView>();
    EXPECT_EQ(idle->ClickAt(3, 3), 0);
    auto v = ViewWithMoves(5);
    for (int state : {3, 4, 5, 6}) {
        v->problemState = state;
        EXPECT_EQ(v->ClickAt(3, 3), 0);
        EXPECT_EQ(v->Count(), 5);
    }
    v->problemState = 0;
    // At the end of the stream, and inside a diagram: 1, nothing changes.
    EXPECT_EQ(v->ClickAt(3, 3), 1);
    v->SetCursor(2);
    EXPECT_EQ(v->ClickAt(3, 3), 0);  // main line before the end
    v->BtnGoEdit(4106, 0);
    const int inDiagram = v->Count();
    EXPECT_EQ(v->ClickAt(3, 3), 1);
    EXPECT_EQ(v->Count(), inDiagram);
    v->BtnGoEdit(4107, 0);
    // Mark mode 2 toggles a mark of kind 1 on the point and marks the record
    // modified.
    v->modified = 0;
    v->SetCursor(2);
    v->BtnGoEdit(4104, 0);
    ASSERT_EQ(v->markMode, 2);
    EXPECT_EQ(v->ClickAt(7, 9), 0);
    EXPECT_EQ(v->A(2), 29);
    EXPECT_EQ(v->B(2), 27);
    EXPECT_EQ(v->modified, 1);
    EXPECT_EQ(v->cursorKept, 1);
    // Setup mode writes setup stones in the setup colour.
    v->BtnGoEdit(3210, 0);
    v->setupMode = 1;
    v->BtnGoEdit(6117, 0);
    EXPECT_EQ(v->ClickAt(4, 6), 0);
    EXPECT_EQ(Entry(v->A(v->Count() - 1), v->B(v->Count() - 1)), Entry(46, 44));
    v->BtnGoEdit(6115, 0);
    // The answer-entry sub-mode overwrites the move under the cursor.
    v->practice[CChessOperate::PRACTICE_SUBMODE] = CChessOperate::kAnswerEntrySubMode;
    const int count = v->Count();
    v->SetCursor(0);
    EXPECT_EQ(v->ClickAt(9, 8), 0);
    EXPECT_EQ(Entry(v->A(0), v->B(0)), Entry(9, 8));
    EXPECT_EQ(v->Cursor(), 1);
    EXPECT_EQ(v->Count(), count);
}

TEST(GoEditor, SaveInsideADiagramIsRefused) {
    Answer ok(1);
    voktest::TempDir dir;
    auto v = ViewWithMoves(4);
    std::snprintf(v->path, sizeof v->path, "%s", dir.file("r.go").c_str());
    v->BtnGoEdit(4106, 0);
    ASSERT_EQ(v->Depth(), 1);
    EXPECT_EQ(v->modified, 1);
    EXPECT_FALSE(v->SaveRecord());
    ASSERT_EQ(ok.boxes.size(), 1u);
    EXPECT_EQ(ok.boxes[0].first, "ChessView");
    EXPECT_EQ(ok.boxes[0].second, "存盘前请先完成当前参考图的输入!");
    EXPECT_EQ(v->modified, 1);
    v->BtnGoEdit(4107, 0);
    EXPECT_TRUE(v->SaveRecord());
    EXPECT_EQ(v->modified, 0);
    // A modified record asks before a new one starts; OK saves it.
    v->BtnGoEdit(3209, 0);
    ASSERT_EQ(v->modified, 1);
    EXPECT_TRUE(v->NewRecord());
    EXPECT_EQ(ok.boxes.back().second, "资料已修改，是否保存?");
    auto back = std::make_unique<CChessView>();
    ASSERT_TRUE(back->OpenRecord(dir.file("r.go").c_str()));
    EXPECT_EQ(back->Count(), 4 + 3 + 1);
    EXPECT_EQ(back->problemState, 0);
}

TEST(GoEditor, DeletionAsksInsideTheMainLine) {
    {
        Answer cancel(2);
        auto v = ViewWithMoves(6);
        v->BtnGoEdit(3207, 0);  // the last move of the main line: no question
        EXPECT_TRUE(cancel.boxes.empty());
        EXPECT_EQ(v->Count(), 5);
        v->SetCursor(3);
        v->modified = 0;
        v->BtnGoEdit(3207, 0);
        ASSERT_EQ(cancel.boxes.size(), 1u);
        EXPECT_EQ(cancel.boxes[0].second, "删除这手棋及之後的所有棋,\r\n包括参考图和解说,是否继续?");
        EXPECT_EQ(v->Count(), 5);
        EXPECT_EQ(v->modified, 1);
    }
    Answer ok(1);
    auto v = ViewWithMoves(6);
    v->SetCursor(3);
    v->BtnGoEdit(3207, 0);
    EXPECT_EQ(v->Count(), 2);
    EXPECT_EQ(v->Cursor(), 2);
}

TEST(GoEditor, RecordedRangesRefuseDeletionAndDiagrams) {
    Answer ok(1);
    auto v = ViewWithMoves(8);
    v->SetCommentText(2, "lecture");
    v->Comment(0)->lastStepPosition = 6;
    v->SetCursor(4);
    const auto before = Entries(*v);
    v->BtnGoEdit(3207, 0);
    v->BtnGoEdit(4106, 0);
    ASSERT_EQ(ok.boxes.size(), 2u);
    EXPECT_EQ(ok.boxes[0].first, "棋谱编辑");
    EXPECT_EQ(ok.boxes[0].second, "这手棋被之前的录制内容覆盖，不能删除！");
    EXPECT_EQ(ok.boxes[1].second, "这手棋被之前的录制内容覆盖，不能插入参考图！");
    EXPECT_EQ(Entries(*v), before);
    // Past the recorded range both work again.
    v->SetCursor(7);
    v->BtnGoEdit(4106, 0);
    EXPECT_EQ(v->Depth(), 1);
    // "Trying" inside a diagram is refused with its own message.
    EXPECT_EQ(v->BtnGoEdit(3208, 0), 0);
    EXPECT_EQ(ok.boxes.back().second, "参考图编辑没有结束，不能试播！");
}

TEST(GoEditor, DiagramNames) {
    auto v = ViewWithMoves(6);
    v->SetCursor(3);
    v->BtnGoEdit(4106, 0);
    EXPECT_STREQ(v->Comment(v->CommentCount() - 1)->text, "参考图1A");
    v->InsertEntry(10, 10);
    v->BtnGoEdit(4106, 0);  // inside 1A
    EXPECT_STREQ(v->Comment(v->CommentCount() - 1)->text, "参考图2A");
    v->BtnGoEdit(4107, 0);
    v->BtnGoEdit(4107, 0);
    ASSERT_EQ(v->Depth(), 0);
    v->SetCursor(3);
    v->BtnGoEdit(4106, 0);  // a second diagram at the same move
    EXPECT_STREQ(v->Comment(v->CommentCount() - 1)->text, "参考图1B");
}

TEST(GoEditor, CommandsOverModesAndStepping) {
    auto v = ViewWithMoves(5);
    // Numbering cycle from off: all moves, latest only, off.
    v->numbering = 0;
    v->latestOnly = 0;
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 3; ++i) {
        v->BtnGoEdit(3206, 0);
        seen.push_back({v->numbering, v->latestOnly});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {0, 0}}));
    // Mark modes.
    v->BtnGoEdit(4103, 0);
    EXPECT_EQ(v->markMode, 1);
    v->BtnGoEdit(4103, 0);
    EXPECT_EQ(v->markMode, 0);
    v->BtnGoEdit(4104, 0);
    EXPECT_EQ(v->markMode, 2);
    v->BtnGoEdit(4104, 0);
    EXPECT_EQ(v->markMode, 0);
    // Stepping: first move, forward, back, to the end, to a move.
    v->BtnGoEdit(3203, 0);
    EXPECT_EQ(v->Cursor(), 1);
    v->BtnGoEdit(3202, 0);
    EXPECT_EQ(v->Cursor(), 2);
    v->BtnGoEdit(3201, 0);
    EXPECT_EQ(v->Cursor(), 1);
    v->BtnGoEdit(3204, 0);
    EXPECT_EQ(v->Cursor(), 5);
    v->BtnGoEdit(3205, 3);
    EXPECT_EQ(v->Cursor(), 3);
    // Autoplay goes back to the start and stops when a step reaches the end.
    v->BtnGoEdit(3101, 0);
    EXPECT_EQ(v->autoplay, 1);
    EXPECT_EQ(v->Cursor(), 0);
    for (int i = 0; i < 5; ++i) v->BtnGoEdit(3202, 0);
    EXPECT_EQ(v->autoplay, 0);
    // A pass goes in at the cursor; setup colours; the modified command.
    v->SetCursor(2);
    v->BtnGoEdit(3209, 0);
    EXPECT_EQ(Entry(v->A(2), v->B(2)), Entry(20, 20));
    v->BtnGoEdit(6118, 0);
    EXPECT_EQ(v->setupColour, 0);
    v->modified = 0;
    v->BtnGoEdit(6119, 0);
    EXPECT_EQ(v->modified, 1);
    // Practice commands wait for problem practice: they change nothing.
    const auto before = Entries(*v);
    EXPECT_EQ(v->BtnGoEdit(6112, 0), 1);
    EXPECT_EQ(Entries(*v), before);
}

TEST(GoEditor, RecomputeReplaysOrCounts) {
    auto v = ViewWithMoves(4);
    v->SetCursor(2);
    v->ToggleMark(5, 5, v->Cursor(), 0);  // the cursor now stands after a mark
    v->cursorKept = 0;
    v->Recompute();
    // The cursor moved on past the next move before the replay.
    EXPECT_EQ(v->Cursor(), 4);
    EXPECT_EQ(v->Board().MoveCount(), 3);
    // With the scoring flag the position is counted instead: one region
    // touching both colours, so only the stones count.
    v->Board().SetScoring(true);
    v->Recompute();
    EXPECT_EQ(v->countBlack, 2);
    EXPECT_EQ(v->countWhite, 1);
    EXPECT_EQ(v->Cursor(), 4);
}
