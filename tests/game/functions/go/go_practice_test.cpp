// Problem practice over collections written byte by byte: answers checked
// against the answer line and its variations, the reply, the scoring of free
// practice and of the progress kept in the ini file, test sets, and hostile
// problems refused.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/config/ConfigFile.h"
#include "game/functions/go/GoEditor.h"
#include "tests/game/functions/go/GoProblems.h"
#include "tests/support/TestSupport.h"

using namespace VokGo;
using gotest::CodedProblem;
using gotest::Point;
using gotest::WriteCollection;

namespace {

// A view whose client ini puts the collections into a folder of its own.
struct Practice {
    voktest::TempDir dir;
    std::unique_ptr<CChessView> view = std::make_unique<CChessView>();
    Practice() {
        std::ofstream(dir.file("client.ini")) << "[Go]\nPubpath=" << dir.path() << "/\n";
        view->SetIniPath(dir.file("client.ini").c_str());
    }
    // Collection (type 1, index) with these problems.
    void Collection(int index, const std::vector<std::vector<uint8_t>>& problems) {
        char path[CChessData::kPathSize];
        view->GetLibraryPath(path, 1, index);
        WriteCollection(path, problems);
    }
    int Stored(const char* key) {
        VokD3D::ConfigFile ini;
        ini.ReadFile(dir.file("client.ini").c_str());
        int v = -1;
        ini.GetInt("Go", key, &v, -1);
        return v;
    }
    // The timed step until the reply came (every tenth step plays).
    void Reply() {
        for (int i = 0; i < 10; ++i) view->TimedStep(0);
    }
};

// A line with an alternative: (3,3) (4,4) (5,5), or (6,6) (7,7) (8,8).
std::vector<Point> LineWithVariation() { return {{3, 3}, {4, 4}, {5, 5}, {20, 0}, {6, 6}, {7, 7}, {8, 8}}; }

}  // namespace

TEST(GoPractice, AnswersAgainstTheLineAndItsVariations) {
    struct Case {
        const char* name;
        std::vector<Point> clicks;  // the player's moves; replies come between them
        int state;                  // after the last click (and its reply)
        std::vector<std::pair<Point, int>> stones;
    } cases[] = {
        {"main line", {{3, 3}, {5, 5}}, CChessOperate::PROBLEM_SOLVED, {{{3, 3}, 1}, {{4, 4}, 2}, {{5, 5}, 1}}},
        {"variation", {{6, 6}, {8, 8}}, CChessOperate::PROBLEM_SOLVED, {{{6, 6}, 1}, {{7, 7}, 2}, {{8, 8}, 1}}},
        {"wrong first", {{10, 10}}, CChessOperate::PROBLEM_FAILED, {{{10, 10}, 1}}},
        {"wrong second", {{3, 3}, {9, 9}}, CChessOperate::PROBLEM_FAILED, {{{4, 4}, 2}, {{9, 9}, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Practice p;
        p.Collection(0, {CodedProblem(LineWithVariation(), 0, {{{1, 1}, 2}}), CodedProblem({{2, 2}})});
        bool sets = false;
        ASSERT_EQ(p.view->PlayMode(0, 0, 1, 1, &sets), 1);
        EXPECT_TRUE(sets);
        ASSERT_EQ(p.view->problemState, CChessOperate::PROBLEM_AWAITING);
        // An occupied point (the setup stone) is refused and changes nothing.
        EXPECT_EQ(p.view->ClickAt(2, 2), 1);
        EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_AWAITING);
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            EXPECT_EQ(p.view->ClickAt(c.clicks[i].first, c.clicks[i].second), 0);
            if (p.view->problemState == CChessOperate::PROBLEM_REPLY_TO_COME) {
                // Clicks wait for the reply.
                EXPECT_EQ(p.view->ClickAt(12, 12), 0);
                p.Reply();
                EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_AWAITING);
            }
        }
        EXPECT_EQ(p.view->problemState, c.state);
        p.view->Recompute();
        for (const auto& [point, colour] : c.stones)
            EXPECT_EQ(p.view->Board().GetPoint(point.second, point.first), colour)
                << point.first << "," << point.second;
        // Free practice: a solved problem moves the number on, a failed one not.
        EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_NUMBER], c.state == CChessOperate::PROBLEM_SOLVED ? 1 : 0);
    }
}

TEST(GoPractice, PlayModeOneAnswersEveryMoveAndTheReplyCanEndInFailure) {
    Practice p;
    char path[CChessData::kPathSize];
    p.view->GetLibraryPath(path, 2, 3);
    WriteCollection(path, {CodedProblem({{3, 3}, {4, 4}})});
    bool sets = false;
    ASSERT_EQ(p.view->PlayMode(1, 0, 3, 1, &sets), 1);
    EXPECT_EQ(p.view->ClickAt(3, 3), 0);
    EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_AWAITING) << "play mode 1: no reply to wait for";
    EXPECT_EQ(p.view->ClickAt(4, 4), 0);
    EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_SOLVED);

    // Play mode 0: the line ends with the reply, which counts as failed.
    Practice q;
    q.Collection(0, {CodedProblem({{3, 3}, {4, 4}})});
    ASSERT_EQ(q.view->PlayMode(0, 0, 1, 1, &sets), 1);
    EXPECT_EQ(q.view->ClickAt(3, 3), 0);
    EXPECT_EQ(q.view->problemState, CChessOperate::PROBLEM_REPLY_TO_COME);
    q.Reply();
    EXPECT_EQ(q.view->problemState, CChessOperate::PROBLEM_FAILED);
}

TEST(GoPractice, ProgressIsScoredAndKeptInTheIni) {
    Practice p;
    // Nothing stored: level 8, number 0 (collection index 7).
    p.Collection(7, {CodedProblem({{1, 1}}), CodedProblem({{2, 2}}), CodedProblem({{3, 3}})});
    p.view->BtnGoEdit(6103, 0);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_SAVED_LEVEL], 8);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_NUMBER], 0);
    ASSERT_EQ(p.view->problemState, CChessOperate::PROBLEM_AWAITING);
    // Two wrong answers need two solved problems before the number moves.
    p.view->BtnGoEdit(6112, 0);
    p.view->BtnGoEdit(6112, 0);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_PENALTY], 2);
    p.view->BtnGoEdit(6113, 0);
    p.view->BtnGoEdit(6113, 0);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_SAVED_NUMBER], 0);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_PENALTY], 0);
    // A solved problem moves the saved number on and writes it.
    EXPECT_EQ(p.view->ClickAt(1, 1), 0);
    EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_SOLVED);
    EXPECT_EQ(p.Stored("Lib"), 8);
    EXPECT_EQ(p.Stored("Num"), 1);
    // A fresh view reads it back and goes on there.
    CChessView again;
    again.SetIniPath(p.dir.file("client.ini").c_str());
    again.BtnGoEdit(6103, 0);
    EXPECT_EQ(again.practice[CChessOperate::PRACTICE_NUMBER], 1);
    again.SetCursor(0);
    EXPECT_EQ(again.ClickAt(2, 2), 0);
    EXPECT_EQ(again.problemState, CChessOperate::PROBLEM_SOLVED);

    // The last problem of level 11 in progress mode finishes the practice.
    Practice top;
    top.Collection(10, {CodedProblem({{4, 4}})});
    bool sets = false;
    ASSERT_EQ(top.view->PlayMode(0, 1, 11, 1, &sets), 1);
    EXPECT_EQ(top.Stored("Lib"), 11);
    EXPECT_EQ(top.view->ClickAt(4, 4), 0);
    EXPECT_EQ(top.view->problemState, CChessOperate::PROBLEM_ALL_DONE);
}

TEST(GoPractice, TestSetsDrawFromTheirLevels) {
    Practice p;
    std::vector<std::vector<uint8_t>> sixteen, four, five;
    for (int i = 0; i < 16; ++i) sixteen.push_back(CodedProblem({{1 + i % 13, 1}}));
    for (int i = 0; i < 4; ++i) four.push_back(CodedProblem({{1 + i, 2}}));
    for (int i = 0; i < 5; ++i) five.push_back(CodedProblem({{1 + i, 3}}));
    p.Collection(8, sixteen);
    p.Collection(9, four);
    p.Collection(2, five);
    // Level 10: eight problems of index 8, two of index 9.
    ASSERT_TRUE(p.view->PrepareTest(10, 10));
    EXPECT_EQ(p.view->testLevel, 9);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(p.view->testSet[i], i * 2);
        EXPECT_LT(p.view->testSet[i], i * 2 + 2);
    }
    for (int i = 8; i < 10; ++i) {
        EXPECT_GE(p.view->testSet[i], (i - 8) * 2);
        EXPECT_LT(p.view->testSet[i], (i - 8) * 2 + 2);
    }
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_SUBMODE], 1);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_DIFFICULTY], 9);
    for (int k = 1; k < 10; ++k) p.view->BtnGoEdit(6103, 0);
    EXPECT_EQ(p.view->testPosition, 9);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_DIFFICULTY], 10) << "the ninth and tenth are of level 10";
    EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_AWAITING);
    p.view->BtnGoEdit(6103, 0);
    EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_ALL_DONE) << "past the tenth the test is over";
    // A collection smaller than the set is refused, the test left as it was.
    EXPECT_FALSE(p.view->PrepareTest(3, 10));
    EXPECT_EQ(p.view->testLevel, 9);
    // 6105 outside the set is ignored.
    p.view->BtnGoEdit(6105, 42);
    EXPECT_EQ(p.view->practice[CChessOperate::PRACTICE_NUMBER], p.view->testSet[9]);
}

TEST(GoPractice, HostileProblemsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<Point> moves;
        const char* reason;
    } cases[] = {
        {"a move off the board", {{3, 3}, {4, 25}}, "off the board"},
        {"a move past 13 lines", {{3, 3}, {15, 4}}, "off the board"},
        {"an empty tree", {}, "no answer move"},
        {"a variation loop", {{3, 3}, {20, 0}, {20, 0}, {4, 4}}, "empty answer variation"},
        {"a variation at the end", {{3, 3}, {20, 0}}, "empty answer variation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Practice p;
        p.Collection(0, {CodedProblem(c.moves)});
        bool sets = false;
        EXPECT_EQ(p.view->PlayMode(0, 0, 1, 1, &sets), 0);
        EXPECT_NE(p.view->ProblemError().find(c.reason), std::string::npos) << p.view->ProblemError();
        EXPECT_EQ(p.view->Count(), 0) << "nothing of it is kept";
        EXPECT_EQ(p.view->problemState, CChessOperate::PROBLEM_SOLVED) << "counts as solved, the practice moves on";
        EXPECT_EQ(p.view->ClickAt(3, 3), 0);
    }
}
