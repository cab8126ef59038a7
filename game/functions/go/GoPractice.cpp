// Problem practice: problems chosen by level (progress kept in the client's
// ini file), tests of random problems, the answer check of a click against
// the problem's answer lines, and the practice's editor commands.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/functions/go/GoEditor.h"
#include "platform/PathResolver.h"
#include "platform/Random.h"

namespace VokGo {

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// The highest level that still leads on to another, so a level counter can reach 11 but goes no
// further.
constexpr int kTopLevel = 10;
// Serves three purposes: where fresh progress starts in play mode 0, the floor for stepping back,
// and the last level whose test draws from a single collection.
constexpr int kProgressStartLevel = 8;
constexpr int kMaxDifficulty = 11;

}  // namespace

// ---- progress in the ini file -----------------------------------------------

void CChessOperate::ReadProgress() {
    if (!IniPath()[0]) return;
    VokD3D::ConfigFile ini;
    ini.ReadFile(vokplat::ResolveCaseInsensitive(IniPath()).c_str());
    ini.GetInt("Go", "Lib", &practice[PRACTICE_SAVED_LEVEL], 0);
    ini.GetInt("Go", "Num", &practice[PRACTICE_SAVED_NUMBER], 0);
}

// The file is read again before the two values are set, so the write starts from its present
// contents. A failed write is only logged, and the progress in memory stays as it is.
void CChessOperate::WriteProgress() {
    if (!IniPath()[0]) return;
    const std::string file = vokplat::ResolveCaseInsensitive(IniPath());
    VokD3D::ConfigFile ini;
    ini.ReadFile(file.c_str());
    ini.SetInt("Go", "Lib", practice[PRACTICE_SAVED_LEVEL]);
    ini.SetInt("Go", "Num", practice[PRACTICE_SAVED_NUMBER]);
    if (ini.WriteFile(file.c_str()) != 0)
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "Go practice: the progress was not written to %s",
                                file.c_str());
}

// ---- loading and showing problems -------------------------------------------

bool CChessOperate::ProblemSound() {
    const int lines = Header().IsThirteen() ? 13 : 19;
    int moves = 0;
    const char* fault = nullptr;
    for (int i = 0; i < Count() && !fault; ++i) {
        const int a = A(i), b = B(i);
        if (IsMove(a)) {
            // The column limit depends on the board: column 15 passes on 19 lines but is refused
            // on 13.
            if (a > lines || b < 1 || b > lines) fault = "a move off the board";
            ++moves;
        } else if (a == CGoBoard::kPass) {
            ++moves;
        } else if (IsMarker(a)) {
            // Only answer variations: a diagram in a problem has no answer
            // line to check against.
            if (b != MARKER_VARIATION) fault = "a reference diagram in a problem";
            // A variation must hold a move before the next one or the end,
            // or the search for an answer line would never find it.
            else if (i + 1 >= Count() || !(IsMove(A(i + 1)) || A(i + 1) == CGoBoard::kPass))
                fault = "an empty answer variation";
        } else if (IsBackReference(a)) {
            fault = "a back-reference (a line that leads back into itself)";
        }
    }
    if (!fault && moves == 0) fault = "no answer move";
    if (!fault) {
        m_problemError.clear();
        return true;
    }
    m_problemError = fault;
    VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "Go practice: the problem is refused: it holds %s", fault);
    // Nothing of the refused problem stays to be shown or answered.
    SGoHeader empty;
    ResetRecord(&empty);
    return false;
}

bool CChessOperate::LoadProblemOf(int type, int index, int number) {
    int count = 0;
    bool loaded = LoadProblem(type, index, number, &count);
    // Stored before the soundness check, because ShowProblem(false) may call AdvanceProgress,
    // which compares the problem number with this count.
    practice[PRACTICE_COUNT] = count;
    if (loaded) loaded = ProblemSound();
    return ShowProblem(loaded);
}

bool CChessOperate::ShowProblem(bool loaded) {
    if (loaded) {
        active = 1;
        ClearDiagramList();
        markMode = 0;
        problemState = Header().U8(SGoHeader::KIND) > 0 ? PROBLEM_AWAITING : PROBLEM_NONE;
        // An extent of 19 gives a scale of 1, and a smaller extent gives a larger one.
        scale = 19.0f / GetExtent();
    } else {
        // A problem that cannot be shown counts as solved, so the practice moves past it instead
        // of meeting it again. The state is set first because AdvanceProgress may replace it with
        // PROBLEM_ALL_DONE.
        problemState = PROBLEM_SOLVED;
        if (practice[PRACTICE_SUBMODE] == 0) AdvanceProgress();
        WriteProgress();
    }
    SetDepth(0);
    // The cursor starts behind the leading entries above 20, so the refreshed position already
    // includes them and the next entry is the first one to play.
    int p = 0;
    while (p < Count() && A(p) > 20) ++p;
    SetCursor(p);
    Refresh();
    return loaded;
}

// Fills the practice slots, then loads the problem. Kind 0 leaves the saved progress alone, while
// the other kinds make this problem the saved one and write it out. Kinds 4 and 5 select the
// answer entry submode, in which progress does not advance, and kind 5 keeps the current record
// instead of loading one. A mode other than 0 or 1 is returned unchanged without loading.
int CChessOperate::StartProblem(int mode, int kind, int level, int number) {
    playMode = mode;
    practice[PRACTICE_FLAG] = 1;
    practice[PRACTICE_LEVEL] = level;
    // Problem 3 is stored as 2; zero and negative numbers are kept as given.
    practice[PRACTICE_NUMBER] = number > 0 ? number - 1 : number;
    practice[PRACTICE_PENALTY] = 0;
    practice[PRACTICE_DIFFICULTY] = level;
    practice[PRACTICE_SUBMODE] = 0;
    if (kind != 0) {
        practice[PRACTICE_SAVED_NUMBER] = practice[PRACTICE_NUMBER];
        practice[PRACTICE_SAVED_LEVEL] = level;
        practice[PRACTICE_FLAG] = 0;
        WriteProgress();
    }
    if (kind == 5) {
        // The record at hand becomes the one whose answers are entered.
        practice[PRACTICE_SUBMODE] = kAnswerEntrySubMode;
        Header().SetU8(SGoHeader::SIZE_FLAG, uint8_t(mode));
        active = 1;
        SetDepth(0);
        int p = 0;
        while (p < Count() && A(p) > 20) ++p;
        SetCursor(p);
        Refresh();
        return 1;
    }
    if (kind == 4) practice[PRACTICE_SUBMODE] = kAnswerEntrySubMode;
    if (mode != 0 && mode != 1) return mode;
    // In play mode 0, level 8 means type 1, index 7; in play mode 1 it means type 2, index 8.
    return LoadProblemOf(LevelType(), LevelIndex(level), practice[PRACTICE_NUMBER]) ? 1 : 0;
}

int CChessOperate::PlayMode(int mode, int kind, int level, int number, bool* setsResult) {
    *setsResult = false;
    playMode = mode;
    // For a test, the number argument is the size of the set, and the caller is told that no
    // loading result is set.
    if (mode == 0 && kind == 3) {
        PrepareTest(level, number);
        practice[PRACTICE_FLAG] = 0;
        return 0;
    }
    switch (kind) {
    case 0:
    case 1:
    case 4:
    case 5: *setsResult = true; return StartProblem(mode, kind, level, number);
    case 2: {
        *setsResult = true;
        // StartProblem takes one off a positive number, so a drawn 4 is passed as 5 and stored as
        // 4 again, and a drawn 0 is passed as 1.
        const int drawn = GetJHGate(mode + 1, level);
        if (drawn < 0) {
            // Nothing left to draw: as a problem that does not load.
            practice[PRACTICE_LEVEL] = practice[PRACTICE_DIFFICULTY] = level;
            return ShowProblem(false) ? 1 : 0;
        }
        // A drawn number is 0-based already: it goes in as it is.
        const int result = StartProblem(mode, 0, level, drawn + 1);
        return result;
    }
    default: return 0;
    }
}

// ---- progress ------------------------------------------------------------------

void CChessOperate::AdvanceProgress() {
    const int count = practice[PRACTICE_COUNT];
    if (practice[PRACTICE_FLAG]) {
        if (practice[PRACTICE_NUMBER] < count - 1) {
            ++practice[PRACTICE_NUMBER];
        } else if (practice[PRACTICE_LEVEL] <= kTopLevel) {
            // The next level begins at its first problem.
            ++practice[PRACTICE_LEVEL];
            practice[PRACTICE_NUMBER] = 0;
        }
        return;
    }
    // Each step back has to be made good by one advance before the saved progress moves again.
    // After two steps back, the third advance is the first to move it.
    if (practice[PRACTICE_PENALTY] > 0) {
        --practice[PRACTICE_PENALTY];
        return;
    }
    // With 50 problems, number 49 at level 10 leads to level 11, number 0; number 49 at level 11
    // ends the practice.
    if (practice[PRACTICE_SAVED_NUMBER] < count - 1) {
        ++practice[PRACTICE_SAVED_NUMBER];
    } else if (practice[PRACTICE_SAVED_LEVEL] > kTopLevel) {
        problemState = PROBLEM_ALL_DONE;
    } else {
        ++practice[PRACTICE_SAVED_LEVEL];
        practice[PRACTICE_SAVED_NUMBER] = 0;
    }
}

void CChessOperate::ProblemStepBack() {
    if (practice[PRACTICE_FLAG]) {
        if (practice[PRACTICE_NUMBER] > 0) --practice[PRACTICE_NUMBER];
        else if (practice[PRACTICE_LEVEL] > kProgressStartLevel) --practice[PRACTICE_LEVEL];
        return;
    }
    // The saved progress is not lowered. NextProblem subtracts this count when it picks the
    // problem.
    ++practice[PRACTICE_PENALTY];
}

// Picks by state: the next problem of a running test, the chosen problem when the flag is set, or
// else the saved progress less the steps taken back.
void CChessOperate::NextProblem() {
    if (practice[PRACTICE_SUBMODE] == 1) {
        LoadTestProblem(testPosition + 1, true);
        return;
    }
    if (practice[PRACTICE_FLAG]) {
        LoadProblemOf(LevelType(), LevelIndex(practice[PRACTICE_LEVEL]), practice[PRACTICE_NUMBER]);
        return;
    }
    int& savedLevel = practice[PRACTICE_SAVED_LEVEL];
    int& savedNumber = practice[PRACTICE_SAVED_NUMBER];
    // Both slots at zero mean that nothing has been read yet. If the ini file gives zeros too,
    // play mode 0 starts at level 8, since level 0 would give index -1 there; in play mode 1,
    // level 0 is a valid index.
    if (savedLevel == 0 && savedNumber == 0) {
        ReadProgress();
        if (savedLevel == 0 && savedNumber == 0 && playMode == 0) savedLevel = kProgressStartLevel;
    }
    int level = savedLevel, number = savedNumber;
    const int penalty = practice[PRACTICE_PENALTY];
    if (penalty > 0) {
        // Saved number 5 with two steps back gives 3. At level 9, number 1 with three steps back
        // gives -2, which goes to LoadProblem with level 8.
        number = savedNumber - penalty;
        if (number < 0) {
            // Back into the level below, counted from its end; the lowest
            // level starts again at its first problem.
            const int lowest = playMode == 1 ? 0 : kProgressStartLevel;
            if (savedLevel == lowest) number = 0;
            else level = savedLevel - 1;
        }
    }
    practice[PRACTICE_LEVEL] = level;
    practice[PRACTICE_NUMBER] = number;
    practice[PRACTICE_DIFFICULTY] = savedLevel;
    LoadProblemOf(LevelType(), LevelIndex(level), number);
}

// ---- tests ---------------------------------------------------------------------

bool CChessOperate::PrepareTest(int level, int size) {
    size = std::min(size, kTestSize);
    auto refuse = [&](int index, int count, int divisor) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR,
                                "Go practice: no test of level %d: collection %d holds %d problems, fewer than %d",
                                level, index, count, divisor);
        return false;
    };
    if (size <= 0) return refuse(level - 1, 0, 1);
    int32_t set[kTestSize] = {};
    int32_t newLevel = level;
    if (level >= 1 && level <= kProgressStartLevel) {
        const int c = GetProblemCount(1, level - 1);
        const int s = c / size;
        if (s <= 0) return refuse(level - 1, c, size);
        // With 53 problems and size 10, a slice is 5 long and i = 3 starts at 15. The remainder,
        // 50 to 52, is not drawn from.
        for (int i = 0; i < size; ++i) set[i] = i * s + vokplat::Rand() % s;
    } else {
        // Here the size is not used: eight problems come from the collection below and two from
        // the level's own. Level 9 gives test level 8, with indices 7 and 8.
        newLevel = level - 1;
        const int c = GetProblemCount(1, level - 2);
        const int s = c / 8;
        if (s <= 0) return refuse(level - 2, c, 8);
        const int d = GetProblemCount(1, level - 1);
        const int t = d / 2;
        if (t <= 0) return refuse(level - 1, d, 2);
        for (int i = 0; i < 8; ++i) set[i] = i * s + vokplat::Rand() % s;
        for (int i = 8; i < kTestSize; ++i) set[i] = (i - 8) * t + vokplat::Rand() % t;
    }
    testLevel = newLevel;
    std::copy(set, set + kTestSize, testSet);
    testPosition = -1;
    return LoadTestProblem(0, true);
}

bool CChessOperate::LoadTestProblem(int k, bool next) {
    if (k < 0 || k >= kTestSize) {
        // Past the set's last problem the test is over.
        if (next) problemState = PROBLEM_ALL_DONE;
        return false;
    }
    if (next) {
        testPosition = k;
        // Set before loading, so that a problem that fails to load does not advance the saved
        // progress through ShowProblem.
        practice[PRACTICE_SUBMODE] = 1;
        practice[PRACTICE_PENALTY] = 0;
    }
    // The last two problems of a higher test belong to the next level. At test level 8, k = 7
    // loads index 7 and k = 8 loads index 8, matching the collections drawn from for level 9.
    int difficulty = testLevel > 7 && k > 7 ? testLevel + 1 : testLevel;
    difficulty = std::min(difficulty, kMaxDifficulty);
    practice[PRACTICE_DIFFICULTY] = difficulty;
    practice[PRACTICE_LEVEL] = difficulty;
    practice[PRACTICE_NUMBER] = testSet[k];
    return LoadProblemOf(1, difficulty - 1, testSet[k]);
}

// Stepping back (6112) and advancing (6113) change only the slots; 6103 then shows the problem.
// The result is 1 even for an unknown command or a failed load.
int CChessOperate::PracticeCommand(int command, int argument) {
    switch (command) {
    case 2105:
        PrepareTest(argument, kTestSize);
        practice[PRACTICE_FLAG] = 0;
        break;
    case 6103: NextProblem(); break;
    case 6105:
        // The argument counts from 1, so 3 shows testSet[2], and the test's own position stays
        // where it is.
        if (practice[PRACTICE_SUBMODE] == 1) LoadTestProblem(argument - 1, false);
        break;
    case 6112: ProblemStepBack(); break;
    case 6113: AdvanceProgress(); break;
    default: break;
    }
    return 1;
}

// ---- the answer check ------------------------------------------------------------

void CChessOperate::ReplayKeepingAnswerStart() {
    const int start = StartOverride();
    ReplayToCursor();
    SetStartOverride(start);
}

void CChessOperate::Solved() {
    // Set before AdvanceProgress, which may turn it into PROBLEM_ALL_DONE. The write comes
    // afterwards so that the file holds the advanced progress.
    problemState = PROBLEM_SOLVED;
    if (practice[PRACTICE_SUBMODE] == 0) AdvanceProgress();
    WriteProgress();
    Refresh();
}

int CChessOperate::CheckAnswer(int column, int row) {
    // Setup entries and marks are no answer: the expected move follows them.
    int p = Cursor();
    while (p < Count() && A(p) > 20) ++p;
    SetCursor(p);
    if (Cursor() < Count() && A(Cursor()) == 0 && B(Cursor()) == MARKER_BEGIN) StepForward();
    if (Cursor() >= Count()) return 1;
    // The board must stand at the cursor before the trial stone below, which is what decides
    // whether the click is a legal move.
    ReplayKeepingAnswerStart();
    if (Board().PlaceStone(row, column) != CGoBoard::PLACE_PLAYED) return 1;
    // Remembered before the step, because the click is compared with this entry and a wrong click
    // is written into it.
    const int expected = Cursor();
    const bool last = !StepForward();
    // A negative value means that no answer has been made yet, so the answer line starts at the
    // move just stepped over.
    if (StartOverride() < 0) SetStartOverride(Cursor() - 1);
    auto afterMatch = [&](bool ended) {
        if (ended) {
            Solved();
            return;
        }
        // In play mode 0 the timed step plays the reply; in play mode 1 the next click answers
        // again.
        if (playMode == 0) problemState = PROBLEM_REPLY_TO_COME;
        else if (playMode == 1) problemState = PROBLEM_AWAITING;
        Refresh();
    };
    if (A(expected) == column && B(expected) == row) {
        afterMatch(last);
        return 0;
    }
    // Another answer line: a variation that repeats the moves made since
    // the answer start and then holds the click.
    std::vector<std::pair<int, int>> made;
    // With the answer start at 12 and the expected entry at 14, two moves at 12 and 13 plus the
    // click make three pairs to look for.
    for (int i = std::max(0, StartOverride()); i < expected; ++i)
        if (A(i) >= 1 && A(i) <= 20) made.push_back({A(i), B(i)});
    made.push_back({column, row});
    for (int m = expected; m < Count(); ++m) {
        if (!(A(m) == 0 && B(m) == MARKER_VARIATION)) continue;
        const int first = m + 1;
        // Later markers leave even less room before the end, so the search can stop here.
        if (first + int(made.size()) > Count()) break;
        bool same = true;
        for (size_t j = 0; j < made.size() && same; ++j)
            same = A(first + int(j)) == made[j].first && B(first + int(j)) == made[j].second;
        if (!same) continue;
        // The answer line now runs in this variation, so the next click collects its earlier moves
        // from here. With first = 21 and three pairs, the cursor goes to 24.
        SetStartOverride(first);
        const int next = first + int(made.size());
        SetCursor(next);
        // The variation is complete at the end of the entries or at the next variation marker.
        afterMatch(next >= Count() || (A(next) == 0 && B(next) == MARKER_VARIATION));
        return 0;
    }
    // No line holds the click, so it overwrites the expected move in the loaded record, and the
    // refresh shows what was played.
    SetEntry(expected, uint8_t(column), uint8_t(row));
    problemState = PROBLEM_FAILED;
    Refresh();
    return 0;
}

// Both outcomes leave PROBLEM_REPLY_TO_COME, so the timed step does not play a second reply before
// the next click.
void CChessOperate::PlayReply() {
    const bool more = StepForwardCommand();
    problemState = more ? PROBLEM_AWAITING : PROBLEM_FAILED;
    Refresh();
}

}  // namespace VokGo
