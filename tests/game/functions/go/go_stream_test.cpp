// Record navigation and stream editing: replay with back-references,
// stepping, marks, setup stones, diagrams, deletion, comments, and a model
// check that random edits keep every back-reference on its branch point.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "game/functions/go/GoRecord.h"
#include "tests/game/functions/go/GoTestSupport.h"

using namespace VokGo;
using gotest::Entries;
using gotest::Entry;

namespace {

// The k-th of a run of distinct points far apart enough that nothing is
// ever captured: black on rows 1-9, white on rows 11-19.
Entry Quiet(int k) {
    int row = (k % 2 == 0 ? 1 : 11) + (k / 2) / 19 % 9;
    int column = 1 + (k / 2) % 19;
    return {column, row};  // stream order: column, row
}

// Appends entries at the end (the cursor follows).
void Append(CChessData& r, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        r.SetCursor(r.Count());
        ASSERT_TRUE(r.InsertEntry(uint8_t(e.first), uint8_t(e.second)));
    }
}

void AppendQuiet(CChessData& r, int from, int n) {
    for (int k = from; k < from + n; ++k) Append(r, {Quiet(k)});
}

int StonesOnBoard(const CChessData& r) {
    int n = 0;
    for (int row = 1; row <= 19; ++row)
        for (int c = 1; c <= 19; ++c) n += r.Board().GetPoint(row, c) == 1 || r.Board().GetPoint(row, c) == 2;
    return n;
}

bool HasStone(const CChessData& r, Entry move) { return r.Board().GetPoint(move.second, move.first) != 0; }

}  // namespace

TEST(GoStream, MarkCycle) {
    auto r = std::make_unique<CChessData>();
    Append(*r, {{4, 4}, {16, 16}});
    // Kind 1 goes 1, 2, 3, 4, then the fifth toggle removes the mark.
    const int wantB[] = {23, 43, 63, 83};
    for (int b : wantB) {
        r->ToggleMark(3, 5, r->Cursor(), 1);
        EXPECT_EQ(Entries(*r), (std::vector<Entry>{{4, 4}, {16, 16}, {25, b}}));
        EXPECT_EQ(r->Cursor(), 3);
    }
    r->ToggleMark(3, 5, r->Cursor(), 1);
    EXPECT_EQ(Entries(*r), (std::vector<Entry>{{4, 4}, {16, 16}}));
    EXPECT_EQ(r->Cursor(), 2);
    // Kind 0: the second toggle removes it.
    r->ToggleMark(3, 5, r->Cursor(), 0);
    EXPECT_EQ(Entries(*r), (std::vector<Entry>{{4, 4}, {16, 16}, {25, 3}}));
    r->ToggleMark(3, 5, r->Cursor(), 0);
    EXPECT_EQ(Entries(*r), (std::vector<Entry>{{4, 4}, {16, 16}}));
    // A setup entry on the same point after the move is not a mark.
    r->SetSetupStone(5, 3, 1);
    ASSERT_EQ(Entries(*r), (std::vector<Entry>{{4, 4}, {16, 16}, {45, 23}}));
    r->ToggleMark(3, 5, r->Cursor(), 1);
    EXPECT_EQ(Entries(*r), (std::vector<Entry>{{4, 4}, {16, 16}, {45, 23}, {25, 23}}));
    // Nothing to mark before the first move, at a marker or a back-reference.
    auto e = std::make_unique<CChessData>();
    e->ToggleMark(3, 5, 0, 1);
    EXPECT_EQ(e->Count(), 0);
}

TEST(GoStream, SetupStonesAndBackReferencesAbove60) {
    auto r = std::make_unique<CChessData>();
    // 300 moves, then a diagram branching at 300: its back-reference is
    // (61, 44), which has the shape of a setup entry for row 1, column 4.
    AppendQuiet(*r, 0, 300);
    ASSERT_TRUE(r->InsertDiagram("d"));
    ASSERT_EQ(r->A(301), 61);
    ASSERT_EQ(r->B(301), 44);
    ASSERT_TRUE(r->EndDiagram());
    r->SetSetupStone(1, 4, 2);
    EXPECT_EQ(r->A(301), 61);
    EXPECT_EQ(r->B(301), 44);
    EXPECT_EQ(r->A(r->Count() - 1), 41);
    EXPECT_EQ(r->B(r->Count() - 1), 44);
    // Changing and removing the setup stone.
    r->SetSetupStone(1, 4, 1);
    EXPECT_EQ(r->B(r->Count() - 1), 24);
    const int before = r->Count();
    r->SetSetupStone(1, 4, 0);
    EXPECT_EQ(r->Count(), before - 1);
    EXPECT_EQ(r->A(301), 61);
    // Inserting before the diagram moves its back-reference by its full
    // position.
    r->SetCursor(10);
    r->InsertEntry(20, 20);
    EXPECT_EQ(r->A(302), 61);
    EXPECT_EQ(r->B(302), 45);
}

TEST(GoStream, DiagramInsertedAt37) {
    auto r = std::make_unique<CChessData>();
    AppendQuiet(*r, 0, 40);
    r->SetCursor(37);
    ASSERT_TRUE(r->InsertDiagram("参考图1A"));
    EXPECT_EQ(r->Depth(), 1);
    EXPECT_EQ(r->Cursor(), 39);
    EXPECT_EQ(r->A(37), 0);
    EXPECT_EQ(r->B(37), 0);
    EXPECT_EQ(r->A(38), 60);
    EXPECT_EQ(r->B(38), 37);
    ASSERT_EQ(r->CommentCount(), 1);
    EXPECT_EQ(r->Comment(0)->position, 37);
    EXPECT_STREQ(r->Comment(0)->text, "参考图1A");
    r->InsertEntry(10, 10);
    r->InsertEntry(10, 12);
    ASSERT_TRUE(r->EndDiagram());
    EXPECT_EQ(r->Depth(), 0);
    EXPECT_EQ(r->Cursor(), 42);
    EXPECT_EQ(r->A(41), 0);
    EXPECT_EQ(r->B(41), 1);
    // The main line goes on after the diagram.
    EXPECT_EQ(Entry(r->A(42), r->B(42)), Quiet(37));
    EXPECT_EQ(r->Count(), 45);
    // Ending at depth 0 does nothing.
    EXPECT_FALSE(r->EndDiagram());
    EXPECT_EQ(r->Count(), 45);
}

TEST(GoStream, ReplayAcrossABackReference) {
    for (bool markAt19 : {false, true}) {
        SCOPED_TRACE(markAt19 ? "mark as entry 19" : "move as entry 19");
        auto r = std::make_unique<CChessData>();
        AppendQuiet(*r, 0, 19);
        if (markAt19) Append(*r, {{21 + 2, 20 * 1 + 2}});  // a mark of move 18
        else AppendQuiet(*r, 19, 1);
        const Entry x = Quiet(40), y = Quiet(41), d1 = Quiet(60), d2 = Quiet(61);
        Append(*r, {x, y, {0, 0}, {60, 20}, d1, d2, {0, 1}});
        ASSERT_EQ(r->Count(), 27);
        r->SetDepth(1);
        r->SetCursor(26);  // inside the diagram, after its two moves
        r->ReplayToCursor();
        for (int k = 0; k < 19; ++k) EXPECT_TRUE(HasStone(*r, Quiet(k))) << k;
        EXPECT_TRUE(HasStone(*r, d1));
        EXPECT_TRUE(HasStone(*r, d2));
        EXPECT_FALSE(HasStone(*r, y));
        // With a mark before the branch point the next main-line move is
        // played too.
        EXPECT_EQ(HasStone(*r, x), markAt19);
        EXPECT_EQ(StonesOnBoard(*r), 22);
        // The diagram's moves are the new ones.
        EXPECT_EQ(r->Board().Mark(), 20);
    }
}

TEST(GoStream, ReplayLeavesClosedDiagramsAndAppliesSetup) {
    auto r = std::make_unique<CChessData>();
    Append(*r, {{43, 25}, {42, 46}});  // setup: black (3,5), white (2,6)
    const Entry a = Quiet(0), b = Quiet(1), d = Quiet(50);
    Append(*r, {a, {0, 0}, {60, 3}, d, {0, 1}, b});
    r->SetCursor(0);
    r->ReplayToCursor();
    EXPECT_EQ(r->Board().GetPoint(3, 5), 1);
    EXPECT_EQ(r->Board().GetPoint(2, 6), 2);
    EXPECT_EQ(StonesOnBoard(*r), 2);
    r->SetCursor(r->Count());
    r->ReplayToCursor();
    EXPECT_TRUE(HasStone(*r, a));
    EXPECT_TRUE(HasStone(*r, b));
    EXPECT_FALSE(HasStone(*r, d));
    // A setup entry on the border is skipped (column 0, and row 14 of a
    // 13-line board).
    Append(*r, {{45, 40}});
    r->Header().SetU8(SGoHeader::SIZE_FLAG, 1);
    Append(*r, {{54, 23}});
    r->ReplayToCursor();
    EXPECT_EQ(r->Board().GetPoint(5, 0), 4);
    EXPECT_EQ(r->Board().GetPoint(14, 3), 4);
}

TEST(GoStream, StartOverrideJumpsOnce) {
    auto r = std::make_unique<CChessData>();
    AppendQuiet(*r, 0, 10);
    r->SetStartOverride(4);
    r->ReplayToCursor();
    EXPECT_FALSE(HasStone(*r, Quiet(0)));
    EXPECT_FALSE(HasStone(*r, Quiet(3)));
    EXPECT_TRUE(HasStone(*r, Quiet(4)));
    EXPECT_EQ(r->StartOverride(), -1);
    r->ReplayToCursor();
    EXPECT_TRUE(HasStone(*r, Quiet(0)));
}

TEST(GoStream, SteppingOverVariationsAndDiagrams) {
    auto r = std::make_unique<CChessData>();
    const Entry m0 = Quiet(0), m1 = Quiet(1), m2 = Quiet(2), m3 = Quiet(3);
    // 0 m0, 1 m1, 2 variation, 3 m2, 4 begin, 5 back-ref, 6 m3, 7 end, 8 m0'
    Append(*r, {m0, m1, {0, 2}, m2, {0, 0}, {60, 4}, m3, {0, 1}, Quiet(4)});
    int p = 2;
    EXPECT_TRUE(r->StepForward(p));  // onto a variation marker: stays
    EXPECT_EQ(p, 2);
    p = 1;
    EXPECT_FALSE(r->StepForward(p));  // the next entry is a variation marker
    EXPECT_EQ(p, 2);
    p = 4;  // a diagram begin: the diagram is passed, then one move
    EXPECT_FALSE(r->StepForward(p));
    EXPECT_EQ(p, 9);
    p = 7;  // a diagram end: back to where the diagram branched off
    EXPECT_TRUE(r->StepForward(p));
    EXPECT_EQ(p, 4);
    p = 9;
    EXPECT_FALSE(r->StepForward(p));
    EXPECT_EQ(p, 9);
    // Back over marks and setup entries to the move before them.
    auto s = std::make_unique<CChessData>();
    Append(*s, {m0, m1, {22, 23}, {41, 22}, {0, 0}, {60, 4}, m2, {0, 1}, m3});
    p = 7;
    EXPECT_TRUE(s->StepForward(p));
    EXPECT_EQ(p, 2);
    // Sibling diagrams: from the second one's end back before the first.
    auto t = std::make_unique<CChessData>();
    Append(*t, {m0, {0, 0}, {60, 1}, m1, {0, 1}, {0, 0}, {60, 1}, m2, {0, 1}, m3});
    p = 8;
    EXPECT_TRUE(t->StepForward(p));
    EXPECT_EQ(p, 1);

    // GoToMove, ToEnd and StepBack over the same record.
    r->GoToMove(1);
    EXPECT_EQ(r->Cursor(), 1);
    r->GoToMove(3);
    EXPECT_EQ(r->Cursor(), 2);  // held at the variation marker
    r->ToEnd();
    EXPECT_EQ(r->Cursor(), 9);
    r->StepBack();
    EXPECT_EQ(r->Cursor(), 4);  // the move before is a diagram end's branch
    r->SetCursor(4);
    r->StepBack();
    EXPECT_EQ(r->Cursor(), 2);  // held at the variation marker again
    r->SetCursor(1);
    r->StepBack();
    EXPECT_EQ(r->Cursor(), 1);  // nothing below position 2
}

TEST(GoStream, DeletionAndComments) {
    auto r = std::make_unique<CChessData>();
    AppendQuiet(*r, 0, 6);
    r->SetCommentText(1, "one");
    r->SetCommentText(4, "four");
    // Inserting before a comment's entry moves the comment.
    r->SetCursor(1);
    r->InsertEntry(20, 20);
    EXPECT_EQ(r->Comment(0)->position, 2);
    EXPECT_STREQ(r->GetCommentText(2), "one");
    EXPECT_STREQ(r->GetCommentText(5), "four");
    // A diagram after move 3 with a comment inside.
    r->SetCursor(4);
    r->InsertDiagram("x");
    r->InsertEntry(10, 10);
    r->SetCommentText(r->Cursor() - 1, "inside");
    r->EndDiagram();
    ASSERT_EQ(r->CommentCount(), 4);
    // Deleting from move 2 on removes the rest of the main line with the
    // diagram and the comments.
    r->SetCursor(3);
    r->DeleteFromCursor();
    EXPECT_EQ(r->Count(), 2);
    EXPECT_EQ(r->Cursor(), 2);
    ASSERT_EQ(r->CommentCount(), 0);
    // DeleteLastMove takes only a move.
    r->DeleteLastMove();
    EXPECT_EQ(r->Count(), 2);  // the entry before is the pass
    r->SetCursor(1);
    r->DeleteLastMove();
    EXPECT_EQ(Entries(*r), (std::vector<Entry>{{20, 20}}));
    EXPECT_EQ(r->Cursor(), 0);

    // Inside a diagram: deletion stops at the diagram's end.
    auto d = std::make_unique<CChessData>();
    AppendQuiet(*d, 0, 3);
    d->SetCursor(2);
    d->InsertDiagram("y");
    d->InsertEntry(10, 10);
    d->InsertEntry(10, 12);
    d->EndDiagram();
    d->SetDepth(1);
    d->SetCursor(5);
    d->DeleteFromCursor();
    EXPECT_EQ(Entries(*d), (std::vector<Entry>{Quiet(0), Quiet(1), {0, 0}, {60, 2}, {0, 1}, Quiet(2)}));

    // Comments: an empty text with no voice path removes the comment, the
    // last one taking its slot; the animation values default without one.
    auto c = std::make_unique<CChessData>();
    AppendQuiet(*c, 0, 3);
    c->SetCommentText(0, "a");
    c->SetCommentText(1, "b");
    c->SetCommentText(2, "c");
    c->SetCommentText(0, "");
    ASSERT_EQ(c->CommentCount(), 2);
    EXPECT_EQ(c->Comment(0)->position, 2);
    c->SetCommentText(1, nullptr);
    EXPECT_EQ(c->CommentCount(), 1);
    EXPECT_EQ(c->NewComment(-1), -1);
    int32_t mode, v3, vals[4];
    float speed;
    c->SetCursor(2);
    c->GetCartoon(&mode, &speed, &v3, vals);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(v3, 3);
    EXPECT_EQ(vals[3], 10);
    const int32_t set[4] = {1, 2, 3, 4};
    c->SetCursor(1);
    c->SetCartoon(5, 2.0f, 6, set);
    c->GetCartoon(&mode, &speed, &v3, vals);
    EXPECT_EQ(mode, 5);
    EXPECT_FLOAT_EQ(speed, 2.0f);
    EXPECT_EQ(vals[2], 3);
    c->ResetCartoon();
    c->GetCartoon(&mode, &speed, &v3, vals);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(v3, 0);
}

TEST(GoStream, DiagramList) {
    auto r = std::make_unique<CChessData>();
    AppendQuiet(*r, 0, 6);
    r->SetCursor(3);
    r->InsertDiagram("1A");
    r->InsertEntry(10, 10);
    r->InsertDiagram("2A");  // nested
    r->InsertEntry(10, 12);
    EXPECT_EQ(r->BuildDiagramList(r->Cursor(), false), 3);
    r->EndDiagram();
    r->EndDiagram();
    // A second diagram at the same main-line move.
    r->SetCursor(3);
    r->InsertDiagram("1B");
    r->InsertEntry(12, 12);
    r->EndDiagram();
    EXPECT_EQ(r->BuildDiagramList(3, true), 1);
    EXPECT_EQ(r->DiagramListCount(), 3);
    r->ToEnd();
    EXPECT_EQ(r->DiagramListCount(), 0);
}

// Random edits against a model: every back-reference keeps the entry just
// before its branch point, whatever its position (also past 255).
TEST(GoStream, RandomEditsKeepBackReferencesOnTheirEntries) {
    std::mt19937 rng(32);
    auto r = std::make_unique<CChessData>();
    int nextId = 1;
    auto appendMove = [&](int k) {
        Entry m = Quiet(k);
        r->InsertEntry(uint8_t(m.first), uint8_t(m.second), uint8_t(nextId & 0xff), uint8_t(nextId >> 8));
        ++nextId;
    };
    for (int k = 0; k < 320; ++k) {
        r->SetCursor(r->Count());
        appendMove(k);
    }
    auto id = [&](int i) { return r->C(i) | r->D(i) << 8; };
    for (int step = 0; step < 400; ++step) {
        // Each back-reference (known by the id of the entry before it, its
        // diagram begin's predecessor) and the id before its target.
        struct Ref {
            int owner, before;
        };
        std::vector<Ref> refs;
        for (int i = 1; i < r->Count(); ++i) {
            if (!IsBackReference(r->A(i))) continue;
            int t = (r->A(i) - 60) * 256 + r->B(i);
            if (t < 1 || i < 2 || id(t - 1) == 0 || id(i - 2) == 0) continue;
            refs.push_back({id(i - 2), id(t - 1)});
        }
        r->SetDepth(0);
        r->SetCursor(int(rng() % uint32_t(r->Count() + 1)));
        // Keep the cursor off the inside of diagrams: move it to a move.
        switch (rng() % 6) {
        case 0:
        case 1: appendMove(int(rng() % 300)); break;
        case 2:
            if (r->InsertDiagram("r")) {
                appendMove(int(rng() % 300));
                r->EndDiagram();
            }
            break;
        case 3: r->ToggleMark(1 + int(rng() % 19), 1 + int(rng() % 19), r->Cursor(), int(rng() % 2)); break;
        case 4: r->DeleteLastMove(); break;
        case 5: r->SetSetupStone(1 + int(rng() % 19), 1 + int(rng() % 19), int(rng() % 3)); break;
        }
        ASSERT_LE(r->Count(), CChessData::kMaxEntries);
        for (const Ref& ref : refs) {
            for (int i = 2; i < r->Count(); ++i) {
                if (!IsBackReference(r->A(i)) || id(i - 2) != ref.owner) continue;
                int t = (r->A(i) - 60) * 256 + r->B(i);
                ASSERT_GE(t, 1);
                ASSERT_LT(t, r->Count());
                ASSERT_EQ(id(t - 1), ref.before) << "step " << step;
            }
        }
        // The record stays sound enough to be written and read back.
        std::vector<uint8_t> bytes = r->WriteRecord();
        auto back = std::make_unique<CChessData>();
        ASSERT_TRUE(back->ReadRecord(bytes.data(), bytes.size())) << "step " << step;
    }
    bool pastFirstBlock = false;
    for (int i = 0; i < r->Count(); ++i) pastFirstBlock |= r->A(i) > 60;
    EXPECT_TRUE(pastFirstBlock);
}
