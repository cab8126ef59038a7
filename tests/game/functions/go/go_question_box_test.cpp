// The view's questions in the box of the window system that the game
// installs: a key pressed in the real box (Return for OK, Escape for Cancel)
// decides whether the record is saved or its moves deleted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "game/functions/go/GoEditor.h"
#include "platform/AppSession.h"
#include "tests/support/BoxKeys.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

using namespace VokGo;

namespace {

// The game's question box for as long as the object lives.
struct SystemQuestions {
    SystemQuestions() { vokplat::SetQuestionBoxSink(vokplat::AskSystemMessageBox); }
    ~SystemQuestions() { vokplat::SetQuestionBoxSink(nullptr); }
};

std::unique_ptr<CChessView> QuestionView(int moves) {
    auto v = std::make_unique<CChessView>();
    v->clock = [] { return vokplat::LocalTime{2026, 12, 12, 18, 26, 36}; };
    EXPECT_TRUE(v->NewRecord());
    for (int k = 0; k < moves; ++k) v->InsertEntry(uint8_t(1 + k), uint8_t(k % 2 ? 15 : 3));
    return v;
}

// Asks through the view while the presser answers the box with its key.
template <typename Ask>
void AnswerWithKey(bool escape, Ask&& ask) {
    voktest::BoxKeyPresser presser;
    std::string error;
    ASSERT_TRUE(presser.Start("ChessView", escape, &error)) << error;
    ask();
    EXPECT_TRUE(presser.Finish()) << "the question was not shown in a box of the display";
}

}  // namespace

TEST(GoQuestionBox, CancelKeepsTheMovesAndOkDeletesThem) {
    VOK_NEED_DISPLAY();
    SystemQuestions questions;
    struct Case {
        bool escape;
        int count, cursor;
    };
    for (const Case& c : {Case{true, 6, 3}, Case{false, 2, 2}}) {
        SCOPED_TRACE(c.escape ? "Cancel" : "OK");
        auto v = QuestionView(6);
        v->SetCursor(3);
        v->modified = 0;
        AnswerWithKey(c.escape, [&] { v->BtnGoEdit(3207, 0); });
        EXPECT_EQ(v->Count(), c.count);
        EXPECT_EQ(v->Cursor(), c.cursor);
        EXPECT_EQ(v->modified, 1) << "asked or not, the record counts as changed";
    }
}

TEST(GoQuestionBox, CancelLeavesTheChangedRecordUnsavedAndOkSavesIt) {
    VOK_NEED_DISPLAY();
    SystemQuestions questions;
    voktest::TempDir dir;
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Cancel" : "OK");
        const std::string path = dir.file(escape ? "cancelled.go" : "saved.go");
        auto v = QuestionView(4);
        std::snprintf(v->path, sizeof v->path, "%s", path.c_str());
        v->BtnGoEdit(6119, 0);  // the record counts as changed
        AnswerWithKey(escape, [&] { EXPECT_TRUE(v->NewRecord()); });
        EXPECT_EQ(v->Count(), 0) << "the new record started either way";
        EXPECT_EQ(std::filesystem::exists(path), !escape);
        if (escape) continue;
        auto back = std::make_unique<CChessView>();
        ASSERT_TRUE(back->OpenRecord(path.c_str()));
        EXPECT_EQ(back->Count(), 4);
    }
}
