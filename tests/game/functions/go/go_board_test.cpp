// The Go board: placement, captures, ko, suicide, handicap, passes, move
// labels and area counting, on 19- and 13-line boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "game/functions/go/GoBoard.h"

using namespace VokGo;

namespace {

using Point = std::pair<int, int>;  // (row, column)

void NewBoard(CGoBoard& b, int lines = 19, int handicap = 0) {
    b.Header().Clear();
    b.Header().SetU8(SGoHeader::SIZE_FLAG, lines == 13 ? 1 : 0);
    b.Header().SetU8(SGoHeader::HANDICAP, uint8_t(handicap));
    b.InitBoard();
}

// Plays the points in turn; every move must be accepted.
void PlayAll(CGoBoard& b, const std::vector<Point>& moves) {
    for (const Point& m : moves) ASSERT_EQ(b.PlaceStone(m.first, m.second), 0) << m.first << "," << m.second;
}

// A ko shape: black to move can take the white stone on (5,5) from (5,6).
//   row 4:  . B W .        (columns 4-7)
//   row 5:  B W . W
//   row 6:  . B W .
void MakeKo(CGoBoard& b) {
    NewBoard(b);
    PlayAll(b, {{4, 5}, {4, 6}, {6, 5}, {6, 6}, {5, 4}, {5, 7}, {1, 1}, {5, 5}});
}

std::string Row(const CGoBoard& b, int row) {
    std::string s;
    for (int c = 0; c <= b.Lines() + 1; ++c) s += char('0' + b.GetPoint(row, c) % 10);
    return s;
}

}  // namespace

TEST(GoBoard, BorderAndStonesAreOccupied) {
    CGoBoard b;
    NewBoard(b);
    ASSERT_EQ(b.PlaceStone(10, 10), 0);
    for (Point p : std::vector<Point>{{0, 5}, {5, 0}, {0, 0}, {3, 20}, {10, 10}}) {
        EXPECT_EQ(b.PlaceStone(p.first, p.second), CGoBoard::PLACE_OCCUPIED) << p.first << "," << p.second;
    }
    EXPECT_EQ(b.Side(), 2);
    EXPECT_EQ(b.MoveCount(), 1);
    // Bytes past the grid are refused without touching memory.
    EXPECT_EQ(b.PlaceStone(5, 200), CGoBoard::PLACE_OUTSIDE);
    EXPECT_EQ(b.PlaceStone(-1, 3), CGoBoard::PLACE_OUTSIDE);
}

TEST(GoBoard, KoRetakeRefusedAtOnceAllowedLater) {
    CGoBoard b;
    MakeKo(b);
    // Black captures the white stone on (5,5) from (5,6): a single capture.
    ASSERT_EQ(b.GetPoint(5, 5), 2);
    ASSERT_EQ(b.PlaceStone(5, 6), 0);
    EXPECT_EQ(b.GetPoint(5, 5), 0);
    EXPECT_EQ(b.KoRow(), 5);
    EXPECT_EQ(b.KoColumn(), 6);
    // White retakes at once: refused, both stones as they were.
    EXPECT_EQ(b.PlaceStone(5, 5), CGoBoard::PLACE_KO);
    EXPECT_EQ(b.GetPoint(5, 6), 1);
    EXPECT_EQ(b.GetPoint(5, 5), 0);
    EXPECT_EQ(b.Side(), 2);
    // White elsewhere, black answers elsewhere: the retake is allowed.
    PlayAll(b, {{15, 15}, {15, 3}});
    EXPECT_EQ(b.PlaceStone(5, 5), 0);
    EXPECT_EQ(b.GetPoint(5, 6), 0);
}

TEST(GoBoard, PassesKeepTheKoPoint) {
    CGoBoard b;
    MakeKo(b);
    ASSERT_EQ(b.PlaceStone(5, 6), 0);
    ASSERT_EQ(b.PlaceStone(CGoBoard::kPass, CGoBoard::kPass), 0);
    ASSERT_EQ(b.PlaceStone(CGoBoard::kPass, CGoBoard::kPass), 0);
    EXPECT_EQ(b.Side(), 2);
    EXPECT_EQ(b.MoveColumn(b.MoveCount() - 1), 20);
    EXPECT_EQ(b.MoveRow(b.MoveCount() - 1), 20);
    EXPECT_EQ(b.PlaceStone(5, 5), CGoBoard::PLACE_KO);
}

TEST(GoBoard, KoStoneTakenWithOthersIsPlayed) {
    CGoBoard b;
    NewBoard(b);
    // White (1,1) hangs on (1,2); black (2,1) will hang on (1,1) too.
    b.SetPoint(1, 1, 2);
    b.SetPoint(2, 1, 1);
    b.SetPoint(1, 3, 2);
    b.SetPoint(2, 2, 2);
    b.SetPoint(3, 1, 2);
    ASSERT_EQ(b.PlaceStone(1, 2), 0);  // black takes one stone: the ko point
    ASSERT_EQ(b.GetPoint(1, 1), 0);
    ASSERT_EQ(b.KoRow(), 1);
    ASSERT_EQ(b.KoColumn(), 2);
    // White (1,1) takes the ko stone and black (2,1) together: played.
    EXPECT_EQ(b.PlaceStone(1, 1), 0);
    EXPECT_EQ(b.GetPoint(1, 2), 0);
    EXPECT_EQ(b.GetPoint(2, 1), 0);
    EXPECT_EQ(b.KoRow(), 0);
}

TEST(GoBoard, SuicideIsUndoneAndKeepsTheKoPoint) {
    CGoBoard b;
    MakeKo(b);
    ASSERT_EQ(b.PlaceStone(5, 6), 0);  // black takes the ko
    // White's corner point (19,19) with black on (19,18) and (18,19).
    b.SetPoint(19, 18, 1);
    b.SetPoint(18, 19, 1);
    EXPECT_EQ(b.PlaceStone(19, 19), CGoBoard::PLACE_SUICIDE);
    EXPECT_EQ(b.GetPoint(19, 19), 0);
    EXPECT_EQ(b.Side(), 2);
    // The refused move did not clear black's ko.
    EXPECT_EQ(b.KoRow(), 5);
    EXPECT_EQ(b.PlaceStone(5, 5), CGoBoard::PLACE_KO);
    // A move without liberties that captures stays.
    b.SetPoint(19, 17, 2);
    b.SetPoint(18, 18, 2);
    b.SetPoint(17, 19, 2);
    EXPECT_EQ(b.PlaceStone(19, 19), 0);
    EXPECT_EQ(b.GetPoint(19, 19), 2);
    EXPECT_EQ(b.GetPoint(19, 18), 0);
    EXPECT_EQ(b.GetPoint(18, 19), 0);
}

TEST(GoBoard, HandicapTables) {
    struct Case {
        int lines, handicap;
        std::vector<Point> stones;
        int side;
    };
    const std::vector<Case> cases = {
        {19, 0, {}, 1},
        {19, 1, {}, 1},
        {19, 2, {{4, 4}, {16, 16}}, 2},
        {19, 5, {{4, 4}, {16, 16}, {4, 16}, {16, 4}, {10, 10}}, 2},
        {19, 9, {{4, 4}, {16, 16}, {4, 16}, {16, 4}, {10, 4}, {10, 16}, {4, 10}, {16, 10}, {10, 10}}, 2},
        // Above 9 is held to 9.
        {19, 200, {{4, 4}, {16, 16}, {4, 16}, {16, 4}, {10, 4}, {10, 16}, {4, 10}, {16, 10}, {10, 10}}, 2},
        // The 13-line board has points of its own, all inside its lines.
        {13, 4, {{4, 4}, {10, 10}, {4, 10}, {10, 4}}, 2},
        {13, 9, {{4, 4}, {10, 10}, {4, 10}, {10, 4}, {7, 4}, {7, 10}, {4, 7}, {10, 7}, {7, 7}}, 2},
    };
    for (const Case& c : cases) {
        CGoBoard b;
        NewBoard(b, c.lines, c.handicap);
        std::vector<Point> found;
        for (int r = 1; r <= 19; ++r)
            for (int col = 1; col <= 19; ++col)
                if (b.GetPoint(r, col) == 1) found.push_back({r, col});
        std::vector<Point> want = c.stones;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(found, want) << c.lines << " lines, handicap " << c.handicap;
        EXPECT_EQ(b.Side(), c.side);
    }
}

TEST(GoBoard, ThirteenLineBoardKeepsItsBorder) {
    CGoBoard b;
    NewBoard(b, 13);
    EXPECT_EQ(b.Lines(), 13);
    EXPECT_EQ(Row(b, 0), "444444444444444");
    EXPECT_EQ(b.GetPoint(14, 7), 4);
    // Past the border: refused before any stone is set.
    EXPECT_EQ(b.PlaceStone(16, 16), CGoBoard::PLACE_OUTSIDE);
    EXPECT_EQ(b.GetPoint(16, 16), 0);
    EXPECT_EQ(b.MoveCount(), 0);
    EXPECT_EQ(b.Side(), 1);
    EXPECT_EQ(b.PlaceStone(14, 3), CGoBoard::PLACE_OCCUPIED);
    // Counting covers the 169 points only: one black stone owns them all.
    ASSERT_EQ(b.PlaceStone(7, 7), 0);
    uint16_t black = 0, white = 0, winner = 9, margin = 0;
    b.CountScore(0, &black, &white, &winner, &margin);
    EXPECT_EQ(black, 169);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(b.GetPoint(14, 7), 4);
    EXPECT_EQ(b.GetPoint(15, 15), 0);
    EXPECT_EQ(winner, 0);
    EXPECT_EQ(margin, (16900 - 550) / 2);
}

TEST(GoBoard, NewGameForgetsTheKoPoint) {
    CGoBoard b;
    MakeKo(b);
    ASSERT_EQ(b.PlaceStone(5, 6), 0);
    ASSERT_EQ(b.KoRow(), 5);
    b.InitBoard();
    EXPECT_EQ(b.KoRow(), 0);
    EXPECT_EQ(b.KoColumn(), 0);
}

TEST(GoBoard, SetupMarksSurviveCaptures) {
    CGoBoard b;
    MakeKo(b);
    // Marks written by setup entries: a dead-stone mark and an area mark
    // beside the stone being taken.
    b.SetPoint(10, 10, 5);
    b.SetPoint(5, 3, 3);
    b.SetPoint(3, 5, 8);
    ASSERT_EQ(b.PlaceStone(5, 6), 0);
    EXPECT_EQ(b.GetPoint(10, 10), 5);
    EXPECT_EQ(b.GetPoint(5, 3), 3);
    EXPECT_EQ(b.GetPoint(3, 5), 8);
    // A mark 5 written over the ko stone does not turn white's next single
    // capture elsewhere into a refused retake.
    b.SetPoint(5, 6, 5);
    b.SetPoint(18, 1, 1);
    b.SetPoint(17, 1, 2);
    b.SetPoint(18, 2, 2);
    EXPECT_EQ(b.PlaceStone(19, 1), 0);
    EXPECT_EQ(b.GetPoint(18, 1), 0);
    EXPECT_EQ(b.GetPoint(5, 6), 5);
}

TEST(GoBoard, EmptyBoardCountMargins) {
    struct Case {
        int rule;
        uint16_t margin;
    };
    for (Case c : {Case{0, 275}, Case{1, 375}}) {
        CGoBoard b;
        NewBoard(b);
        uint16_t black = 9, white = 9, winner = 9, margin = 9;
        b.CountScore(c.rule, &black, &white, &winner, &margin);
        EXPECT_EQ(black, 0);
        EXPECT_EQ(white, 0);
        EXPECT_EQ(winner, 1);
        EXPECT_EQ(margin, c.margin);
        for (int r = 1; r <= 19; ++r)
            for (int col = 1; col <= 19; ++col) ASSERT_EQ(b.GetPoint(r, col), CGoBoard::CELL_NO_OWNER);
    }
    // Any other rule sets neither output.
    CGoBoard b;
    NewBoard(b);
    uint16_t black, white, winner = 7, margin = 7;
    b.CountScore(2, &black, &white, &winner, &margin);
    EXPECT_EQ(winner, 7);
    EXPECT_EQ(margin, 7);
}

TEST(GoBoard, CountWithDeadStonesSharedRegionsAndHandicap) {
    CGoBoard b;
    NewBoard(b, 19, 2);  // black on (4,4) and (16,16)
    // A black wall on column 10, a white wall on column 11: left side black,
    // right side white; a dead white stone inside black's side.
    for (int r = 1; r <= 19; ++r) {
        b.SetPoint(r, 10, 1);
        b.SetPoint(r, 11, 2);
    }
    b.SetPoint(16, 16, 0);  // the handicap stone on white's side is gone
    b.SetPoint(2, 2, 6);    // dead white stone
    uint16_t black = 0, white = 0, winner = 9, margin = 9;
    b.CountScore(0, &black, &white, &winner, &margin);
    EXPECT_EQ(black, 10 * 19);
    EXPECT_EQ(white, 9 * 19);
    EXPECT_EQ(b.GetPoint(2, 2), 6);
    EXPECT_EQ(b.GetPoint(1, 1), 3);
    EXPECT_EQ(b.GetPoint(1, 19), 4);
    // With handicap 2: black wins when black > white + 2; margin in
    // hundredths, halved.
    EXPECT_EQ(winner, 1);
    EXPECT_EQ(margin, (190 - 2 - 171) * 100 / 2);
    // A region touching both colours belongs to nobody.
    NewBoard(b);
    b.SetPoint(10, 9, 1);
    b.SetPoint(10, 11, 2);
    b.CountScore(1, &black, &white, &winner, &margin);
    EXPECT_EQ(black, 1);
    EXPECT_EQ(white, 1);
    EXPECT_EQ(b.GetPoint(1, 1), 0);
}

TEST(GoBoard, MoveLabels) {
    CGoBoard b;
    NewBoard(b);
    // 50 moves on distinct points without captures: rows 1-5 / 11-15.
    std::vector<Point> moves;
    for (int i = 0; i < 50; ++i) moves.push_back({i % 2 == 0 ? 1 + i / 19 : 11 + i / 19, 1 + i % 19});
    PlayAll(b, moves);
    int count = 0, numbers[512], rows[512], columns[512];
    b.GetMoveLabels(10, &count, numbers, rows, columns);
    ASSERT_EQ(count, 9);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(numbers[k], k + 1);
        EXPECT_EQ(rows[k], moves[size_t(41 + k)].first - 1);
        EXPECT_EQ(columns[k], moves[size_t(41 + k)].second - 1);
    }
    b.GetMoveLabels(0, &count, numbers, rows, columns);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(numbers[49], 50);
    EXPECT_STREQ(b.LabelText(), "");

    // A point played again after a capture: the first move gets no label and
    // is listed as "first=later ".
    MakeKo(b);
    ASSERT_EQ(b.PlaceStone(5, 6), 0);         // move 9 takes white's move 8 on (5,5)
    PlayAll(b, {{15, 15}, {15, 3}, {5, 5}});  // move 12 retakes on (5,5)
    b.GetMoveLabels(0, &count, numbers, rows, columns);
    EXPECT_STREQ(b.LabelText(), "8=12 ");
    // Move 9 on (5,6) was taken by the retake: no label.
    for (int k = 0; k < count; ++k) EXPECT_FALSE(rows[k] == 4 && columns[k] == 5);
}

TEST(GoBoard, MovesSinceMarkAndNewStones) {
    CGoBoard b;
    NewBoard(b, 19, 3);
    PlayAll(b, {{1, 1}, {2, 2}, {3, 3}});
    b.SetMark(1);
    uint8_t cols[512], rows[512];
    int n = 0, colour = 0;
    b.GetMovesSinceMark(cols, rows, &n, &colour);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(cols[0], 2);
    EXPECT_EQ(rows[1], 3);
    EXPECT_EQ(colour, 2);  // handicap above 1 gives 1, swapped for an odd mark
    EXPECT_EQ(b.CountNewStones(), 2);
    b.SetPoint(3, 3, 0);
    EXPECT_EQ(b.CountNewStones(), 1);
}
