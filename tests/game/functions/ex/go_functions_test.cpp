// The Go library's functions as a game's rules call them: a game assembled
// by tools/make_gamedata.py lays out the board as instances, loads a problem
// and answers it by clicks on cells; the board the display is told about is
// compared, move by move, with GNU Go's. Then the functions' own rules, each
// called by number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/display/FileChooser.h"
#include "game/functions/ex/ExFuncTable.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/functions/go/GoEditor.h"
#include "game/runtime/events/VokEvent.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/game/functions/go/GoProblems.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Game slots of the board's class, after the 41 system slots.
constexpr uint32_t kGoState = 41, kGoSpare = 42, kGoLabel = 43, kGoStone = 44, kGoIndex = 45, kGoClick = 46,
                   kGoTitle = 47, kGoHours = 48, kGoMinutes = 49, kGoNote = 50, kGoScale = 51;
constexpr int32_t kGoBase = 7;

// The game's function table: the built-ins, then every library record as
// the library declares it.
std::string GoGameFunctions() {
    auto types = [](const int32_t* t, int n) {
        std::string out = "[";
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(t[i]);
        return out + "]";
    };
    std::string out = "[";
    for (int i = 0; i < kFirstLibraryFunction; ++i) out += "{\"id\": " + std::to_string(i) + ", \"return\": 29},";
    const SFuncInterface* table = ExFuncTable();
    for (int i = 0; i < kExFuncReported; ++i) {
        const SFuncInterface& f = table[i];
        out += std::string(i ? "," : "") + "{\"id\": " + std::to_string(kFirstLibraryFunction + i) +
               ", \"return\": " + std::to_string(f.returnType) + ", \"refs\": " + types(f.refTypes, f.refCount) +
               ", \"params\": " + types(f.paramTypes + f.refCount, f.paramCount - f.refCount) + "}";
    }
    return out + "]";
}

std::string GoCall(int n, const std::string& args) {
    return "{\"function\": " + std::to_string(kFirstLibraryFunction + n) + ", \"args\": [" + args + "]}";
}

// The rules' expressions, in order: 0 lay out the board, 1 refresh it,
// 2 click the cell in the board's click slot, 3 load problem 1 of level 0
// in play mode 1.
enum GoRule { kInitList, kReflash, kClick, kPlayMode };

// The class's header items 1-18 (items without a slot of their own name
// slot 200, which the class lacks); the file lists them last first.
std::string GoHeaderList() {
    std::vector<uint32_t> items(19, 200);
    items[1] = kGoTitle;
    items[12] = kGoHours;
    items[13] = kGoMinutes;
    items[16] = kGoScale;
    std::string out = "[";
    for (int k = 18; k >= 1; --k) out += std::to_string(items[size_t(k)]) + (k > 1 ? "," : "]");
    return out;
}

std::string GoGameDescription() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += "{\"type\": 29, \"flags\": 1},";
    const std::vector<std::pair<const char*, int>> named = {
        {"state", 45}, {"spare", 29}, {"label", 29}, {"stone", 29},   {"index", 29}, {"click", 29},
        {"title", 31}, {"hours", 29}, {"minutes", 29}, {"note", 31}, {"scale", 30}};
    std::string cls = "{\"index\": 0}, {\"index\": 1}, {\"index\": 3}";
    for (size_t i = 0; i < named.size(); ++i) {
        attrs += std::string(i ? "," : "") + "{\"name\": \"" + named[i].first +
                 "\", \"type\": " + std::to_string(named[i].second) + ", \"flags\": 1}";
        cls += ", {\"index\": \"" + std::string(named[i].first) + "\", \"type\": " + std::to_string(named[i].second) +
               ", \"length\": 1}";
    }
    const std::string calls = GoCall(128, "\"path(0)\", \"path(2)\", \"path(3)\", \"path(4)\", \"path(5)\", \"path(6)\"") +
                              "," + GoCall(129, "") + "," + GoCall(130, "\"path(1)\"") + "," +
                              GoCall(131, "\"1\", \"0\", \"0\", \"1\"");
    return R"J({"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "libraries": [{"version": 0, "name": "VokExFunc"}],
         "functions": )J" + GoGameFunctions() + R"J(,
         "attributes": [)J" + attrs + R"J(],
         "classes": [{"attributes": [)J" + cls + R"J(]}],
         "rules": {"variables": [{"type": 32}],
           "paths": [{"kind": "5", "ids": [0]}, {"kind": "5", "ids": [0, "click"]}, {"kind": 0, "ids": ["state"]},
                     {"kind": 0, "ids": ["spare"]}, {"kind": 0, "ids": ["label"]}, {"kind": 0, "ids": ["stone"]},
                     {"kind": 0, "ids": ["index"]}],
           "expressions": ["call(0)", "call(1)", "call(2)", "call(3)"],
           "calls": [)J" + calls + R"J(]}},
        {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
         "key_sets": [{"keys": []}, {"keys": []}]},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]},
        {"type": "subattr", "name": "g/main.subattr", "id": "0f0e0d0c0b0a09080706050403020100",
         "lists": [)J" + GoHeaderList() + R"J(]}]})J";
}

// GNU Go answering a script of GTP commands: one answer per command.
std::vector<std::string> GnuGoAnswers(const std::string& dir, const std::vector<std::string>& commands) {
    const std::string script = dir + "/gtp.txt";
    std::ofstream(script) << [&] {
        std::string s;
        for (const std::string& c : commands) s += c + "\n";
        return s + "quit\n";
    }();
    std::vector<std::string> answers;
    // Debian installs it outside the usual PATH.
    const std::string program = std::system("test -x /usr/games/gnugo") == 0 ? "/usr/games/gnugo" : "gnugo";
    FILE* p = popen((program + " --mode gtp < '" + script + "' 2>&1").c_str(), "r");
    if (!p) return answers;
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
    pclose(p);
    std::istringstream in(all);
    std::string line, answer;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!answer.empty()) answers.push_back(answer);
            answer.clear();
        } else {
            answer += (answer.empty() ? "" : " ") + line;
        }
    }
    if (!answer.empty()) answers.push_back(answer);
    return answers;
}

const char kGtpLetters[] = "ABCDEFGHJKLMNOPQRST";

// The cells of a GTP stone list ("= A1 C3") as row * 19 + column - 20.
std::set<int> GtpCells(const std::string& answer) {
    std::set<int> cells;
    std::istringstream in(answer.size() > 1 ? answer.substr(1) : "");
    std::string v;
    while (in >> v) {
        const char* at = std::strchr(kGtpLetters, v[0]);
        if (!at) continue;
        const int column = int(at - kGtpLetters) + 1, row = std::atoi(v.c_str() + 1);
        cells.insert((row - 1) * 19 + (column - 1));
    }
    return cells;
}

// A seeded game on the 13-line board, crowded into one corner so that
// groups are captured, with every move legal by our own rules.
std::vector<gotest::Point> GoCrowdedGame(int moves, unsigned seed) {
    VokGo::CGoBoard board;
    board.Header().SetU8(VokGo::SGoHeader::SIZE_FLAG, 1);
    board.InitBoard();
    std::mt19937 random(seed);
    std::vector<gotest::Point> out;
    for (int tries = 0; int(out.size()) < moves && tries < 10000; ++tries) {
        // The corner grows as it fills.
        const unsigned side = 6 + unsigned(out.size()) / 10;
        const int column = int(random() % side) + 1, row = int(random() % side) + 1;
        VokGo::CGoBoard copy = board;
        if (copy.PlaceStone(row, column) != VokGo::CGoBoard::PLACE_PLAYED) continue;
        board.PlaceStone(row, column);
        out.push_back({column, row});
    }
    return out;
}

class GoGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), GoGameDescription()));
        rt->SetFuncPluginFactory(&ExFuncFactory());
        ASSERT_TRUE(rt->LoadUGD(dir.file("g/main.ugd").c_str(), false));
        rt->CreateVariableInstance();
        rt->SetDisplay(&display);
        std::ofstream(dir.file("client.ini")) << "[Go]\nPubpath=" << dir.path() << "/\n";
        rt->InitClientWord(dir.file("client.ini").c_str());
        SAttrExpress none{};
        board = rt->CreateInstance(0, 0, &none, nullptr, -1, 0);
        ASSERT_NE(board, nullptr);
        rt->FiniAddInstance(board);
        board->uData[kGoState].nData = kGoBase;
        rt->RuleSpace(0).m_variableInstance->uData[0].psData = board;
        ASSERT_EQ(rt->FuncDlls().size(), 1u);
        lib = static_cast<CVokExFunc*>(rt->FuncDlls()[0].plugin);
    }
    void TearDown() override {
        rt->SetDisplay(nullptr);
    }
    int32_t Rule(GoRule rule) {
        UVokData out{};
        EXPECT_TRUE(rt->ExecExpID(EDT_INT, out, rule)) << rule;
        return out.nData;
    }
    void SetTextSlot(uint32_t slot, const char* text) {
        FreeText(board->uData[slot].pcData);
        board->uData[slot].pcData = DupText(text, std::strlen(text));
    }
    // The click the test posts: the board's click slot, then the rule.
    int32_t Click(int column, int row) {
        board->uData[kGoClick].nData = (row - 1) * 19 + column;
        return Rule(kClick);
    }

    voktest::TempDir dir;
    std::unique_ptr<CVokEvent> rt = std::make_unique<CVokEvent>();
    voktest::FakeDisplay display;
    SInstance* board = nullptr;
    CVokExFunc* lib = nullptr;
};

}  // namespace

TEST_F(GoGame, ClicksPlaceStonesTheDisplayShowsAsGnuGoDoes) {
    ASSERT_EQ(std::system("command -v gnugo >/dev/null || test -x /usr/games/gnugo"), 0)
        << "gnugo is needed (scripts/install-deps.sh installs it)";
    const std::vector<gotest::Point> moves = GoCrowdedGame(50, 20261215);
    ASSERT_EQ(moves.size(), 50u);
    gotest::WriteCollection(dir.file("Pendrix_Go_TIME.obj"), {gotest::PlainProblem(moves)});

    Rule(kInitList);
    ASSERT_NE(lib->GoCell(360), nullptr);
    EXPECT_EQ(lib->GoCell(0), board);
    for (int k = 1; k <= 360; ++k) ASSERT_EQ(lib->GoCell(k)->uData[kGoIndex].nData, k + 1) << k;
    EXPECT_EQ(Rule(kPlayMode), 1);
    EXPECT_EQ(lib->GoView().problemState, VokGo::CChessOperate::PROBLEM_AWAITING);
    EXPECT_EQ(Rule(kReflash), 1);
    EXPECT_EQ(lib->GoLines(), 13);

    // GNU Go plays the same moves; after each, its stones of both colours.
    std::vector<std::string> gtp = {"boardsize 13", "clear_board"};
    for (size_t i = 0; i < moves.size(); ++i) {
        gtp.push_back(std::string("play ") + (i % 2 ? "W " : "B ") + kGtpLetters[moves[i].first - 1] +
                      std::to_string(moves[i].second));
        gtp.push_back("list_stones black");
        gtp.push_back("list_stones white");
    }
    const std::vector<std::string> answers = GnuGoAnswers(dir.path(), gtp);
    ASSERT_EQ(answers.size(), gtp.size() + 1) << "GNU Go answered " << answers.size() << " of " << gtp.size();

    int captures = 0;
    size_t shownBefore = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE("move " + std::to_string(i + 1));
        ASSERT_EQ(answers[2 + 3 * i].substr(0, 1), "=") << answers[2 + 3 * i];
        const int destroyedBefore = display.CountOf("AutoDestroyEntityInstance");
        EXPECT_EQ(Click(moves[i].first, moves[i].second), 0);
        EXPECT_EQ(Rule(kReflash), 1);
        const std::set<int> black = GtpCells(answers[3 + 3 * i]), white = GtpCells(answers[4 + 3 * i]);
        size_t shown = 0;
        int changed = 0;
        for (int row = 0; row < 13; ++row)
            for (int column = 0; column < 13; ++column) {
                const int k = row * 19 + column;
                const SInstance* cell = lib->GoCell(k);
                const int expected = black.count(k) ? 1 : white.count(k) ? 2 : 0;
                ASSERT_EQ(cell->uData[kGoStone].nData, expected) << "row " << row + 1 << " column " << column + 1;
                const int32_t state = expected == 0 ? kGoBase - 2 : expected == 2 ? kGoBase - 1 : kGoBase;
                ASSERT_EQ(cell->uData[kGoState].nData, state);
                shown += expected != 0;
            }
        // Every cell whose model changed lost its display object, no other.
        for (const auto& c : display.calls)
            if (c.op == "AutoDestroyEntityInstance") ++changed;
        changed -= destroyedBefore;
        if (shown < shownBefore + 1) ++captures;
        EXPECT_GE(changed, 1);
        shownBefore = shown;
    }
    EXPECT_GT(captures, 0) << "the game captured nothing; the comparison proves less than it should";
    EXPECT_EQ(lib->GoView().problemState, VokGo::CChessOperate::PROBLEM_SOLVED);
}

TEST_F(GoGame, FunctionsByNumber) {
    SFuncCallParam b;
    auto call = [&](int n) {
        b.funcId = n;
        EXPECT_TRUE(lib->Call(&b)) << n;
    };
    char text[2048] = {};

    // GoTimeToStr.
    for (auto [ms, shown] : {std::pair{3723000, "01:02:03"}, {0, "00:00:00"}, {59999, "00:00:59"}}) {
        b = {};
        b.returnType = EDT_STRING;
        b.result.pcData = text;
        b.values[0].nData = ms;
        call(143);
        EXPECT_STREQ(text, shown);
    }

    // Clicks before the board exists do nothing; GoLBtnDown(20) is column
    // 1, row 2; on 13 lines column 14 is off the board.
    b = {};
    b.values[0].nData = 20;
    call(130);
    EXPECT_EQ(b.result.nData, 0);
    Rule(kInitList);
    // Laid out again, the same board keeps its cells.
    SInstance* first = lib->GoCell(1);
    Rule(kInitList);
    EXPECT_EQ(lib->GoCell(1), first);
    gotest::WriteCollection(dir.file("Pendrix_Go_TIME.obj"), {gotest::PlainProblem({{1, 2}, {5, 5}})});
    EXPECT_EQ(Rule(kPlayMode), 1);
    Rule(kReflash);
    b = {};
    b.values[0].nData = 14;
    call(130);
    EXPECT_EQ(b.result.nData, 0);
    EXPECT_EQ(lib->GoView().Cursor(), 0);
    b = {};
    b.values[0].nData = 20;
    call(130);
    EXPECT_EQ(b.result.nData, 0);
    EXPECT_EQ(lib->GoView().Cursor(), 1) << "the answer at column 1, row 2 was taken";

    // GetScale reports a change once; the reference keeps the value.
    lib->GoView().scale = 2.5f;
    b = {};
    b.refInstances[0] = board;
    b.refAttribs[0] = kGoScale;
    call(133);
    EXPECT_EQ(b.result.nData, 1);
    EXPECT_EQ(board->uData[kGoScale].fData, 2.5f);
    board->uData[kGoScale].fData = 0;
    call(133);
    EXPECT_EQ(b.result.nData, 0);
    EXPECT_EQ(board->uData[kGoScale].fData, 0.0f);
    // A reference of another type is left alone and reports nothing stored.
    lib->GoView().scale = 3.0f;
    b.refAttribs[0] = kGoHours;
    board->uData[kGoHours].nData = 77;
    call(133);
    EXPECT_EQ(board->uData[kGoHours].nData, 77);

    // GetRoad: the problem's 13 lines were reported by the refresh already.
    b = {};
    b.refInstances[0] = board;
    b.refAttribs[0] = kGoHours;
    call(132);
    EXPECT_EQ(b.result.nData, 0);

    // GoNote with direction false stores the current move's comment.
    SetTextSlot(kGoNote, "a comment");
    b = {};
    b.refInstances[0] = board;
    b.refAttribs[0] = kGoNote;
    b.values[0].nData = 0;
    call(139);
    EXPECT_STREQ(lib->GoView().GetCommentText(0), "a comment");

    // GoCartoon: direction false stores the seven values, true reads them
    // back into references whose first value is below 0.
    b = {};
    for (int i = 0; i < 7; ++i) {
        b.refInstances[i] = board;
        b.refAttribs[i] = i == 1 ? kGoScale : kGoHours;
    }
    board->uData[kGoHours].nData = 4;
    board->uData[kGoScale].fData = 0.5f;
    b.values[0].nData = 0;
    call(140);
    int32_t mode = 0, value3 = 0, values[4] = {};
    float speed = 0;
    lib->GoView().GetCartoon(&mode, &speed, &value3, values);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(speed, 0.5f);
    EXPECT_EQ(values[3], 4);
    board->uData[kGoHours].nData = 3;  // not below 0: nothing read
    b.values[0].nData = 1;
    call(140);
    EXPECT_EQ(board->uData[kGoHours].nData, 3);

    // GoCurrentStep counts the stones since the mark.
    b = {};
    call(142);
    EXPECT_EQ(b.result.nData, lib->GoView().Board().CountNewStones());
}

// GetTestDiff gives the record the package the game's files come from, and
// the practice's collections are read from it from then on.
TEST_F(GoGame, TheGamesPackageHoldsTheProblemCollections) {
    const std::vector<uint8_t> one = gotest::PlainProblem({{1, 2}, {5, 5}});
    const std::string pack = dir.file("game.zip");
    ASSERT_TRUE(voktest::MakeZip(pack, {{"assets\\res\\" + dir.path().substr(1) + "/Pendrix_Go_TIME.obj",
                                          std::string(one.begin(), one.end())}}));
    rt->FileReader().SetPackageName(pack.c_str());
    EXPECT_STREQ(lib->GoView().PackagePath(), "");
    SFuncCallParam b{};
    b.funcId = 135;
    EXPECT_TRUE(lib->Call(&b));
    EXPECT_EQ(std::string(lib->GoView().PackagePath()), pack);
    int count = 0;
    EXPECT_TRUE(lib->GoView().LoadProblem(2, 0, 0, &count));
    EXPECT_EQ(count, 1);
}

TEST_F(GoGame, HeaderItemsTravelThroughTheClassList) {
    ASSERT_EQ(rt->SubAttribs().size(), 1u);
    SFuncCallParam b;
    auto exchange = [&](bool toAttributes) {
        b = {};
        b.funcId = 138;
        b.values[0].psData = board;
        b.values[1].nData = toAttributes;
        EXPECT_TRUE(lib->Call(&b));
    };
    using H = VokGo::SGoHeader;
    // From the attributes: 2 hours 30 minutes are 9,000 seconds; an empty
    // title leaves the header's.
    lib->GoView().Header().SetText(H::TITLE, H::kTitleSize, "kept");
    board->uData[kGoHours].nData = 2;
    board->uData[kGoMinutes].nData = 30;
    board->uData[kGoScale].fData = 6.5f;
    exchange(false);
    EXPECT_EQ(lib->GoView().Header().U16(H::TIME), 9000);
    EXPECT_EQ(lib->GoView().Header().F32(H::F32_800), 6.5f);
    char title[H::kTitleSize];
    lib->GoView().Header().Text(H::TITLE, H::kTitleSize, title, sizeof title);
    EXPECT_STREQ(title, "kept");
    // To the attributes: a title longer than the 32-byte item buffer comes
    // whole; 3,723 seconds are 1 hour 2 minutes.
    const std::string longTitle(63, 'x');
    lib->GoView().Header().SetText(H::TITLE, H::kTitleSize, longTitle.c_str());
    lib->GoView().Header().SetU16(H::TIME, 3723);
    exchange(true);
    ASSERT_NE(board->uData[kGoTitle].pcData, nullptr);
    EXPECT_EQ(std::string(board->uData[kGoTitle].pcData), longTitle);
    EXPECT_EQ(board->uData[kGoHours].nData, 1);
    EXPECT_EQ(board->uData[kGoMinutes].nData, 2);
}

TEST_F(GoGame, ButtonsAnswerForThePickedInstance) {
    SFuncCallParam b;
    auto call = [&](int n, int32_t a0, int32_t a1, int32_t a2 = 0) {
        b = {};
        b.funcId = n;
        b.values[0].nData = a0;
        b.values[1].nData = a1;
        b.values[2].nData = a2;
        EXPECT_TRUE(lib->Call(&b));
        return b.result.nData;
    };
    lib->GoView().NewRecord();
    for (int i = 0; i < 3; ++i) {
        lib->GoView().InsertEntry(uint8_t(3 + i), 4);
    }
    lib->GoView().SetCursor(1);
    // Before GoBtnInit nothing is a button.
    EXPECT_EQ(call(127, 2, 3202), 0);
    call(126, 0, int32_t(kGoHours));
    board->uData[kGoHours].nData = 3202;
    EXPECT_EQ(call(127, 2, 3202), 0) << "nothing under the pointer";
    rt->SenseFrame().picked = board;
    EXPECT_EQ(call(127, 2, 3202), 1);
    EXPECT_EQ(lib->GoView().Cursor(), 1) << "mode 2 only tests";
    EXPECT_EQ(call(127, 1, 3202), 1);
    EXPECT_EQ(lib->GoView().Cursor(), 2);
    EXPECT_EQ(call(127, 1, 3201), 0) << "another button's command";
    EXPECT_EQ(call(127, 0, 3201), 0);
    EXPECT_EQ(lib->GoView().Cursor(), 1) << "mode 0 runs the command";
    rt->SenseFrame().picked = nullptr;
}

// The file dialogs (121 FileDlg, 124 SaveGoFile) go through the shell's
// chooser, and whatever it answers is taken only as a name inside the
// game's data folder reached through no link.
TEST_F(GoGame, FileDialogsTakeOnlyNamesInTheDataFolder) {
    voktest::TempDir outside;
    outside.write("x.sh", "x");
    ASSERT_EQ(std::system(("mkdir -p " + dir.file("g/rec")).c_str()), 0);
    dir.write("g/rec/a.sh", "1");
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("g/out").c_str()), 0);
    const std::string root = rt->DataDir();
    char text[2048] = {};
    SFuncCallParam b;
    auto fileDlg = [&](int kind) {
        SetTextSlot(kGoNote, "before");
        b = {};
        b.funcId = 121;
        b.values[0].nData = kind;
        b.refInstances[0] = board;
        b.refAttribs[0] = kGoNote;
        EXPECT_TRUE(lib->Call(&b));
        return b.result.nData != 0;
    };
    auto note = [&] { return std::string(board->uData[kGoNote].pcData ? board->uData[kGoNote].pcData : ""); };

    // No chooser installed: nothing is chosen.
    EXPECT_FALSE(fileDlg(3));
    EXPECT_EQ(note(), "before");

    SFileChoice asked;
    std::string answer;
    SVokShellHooks hooks;
    hooks.chooseFile = [&](HWND, const SFileChoice& c, std::string& chosen) {
        asked = c;
        chosen = answer;
        return true;
    };
    rt->SetShellHooks(hooks);
    struct Case {
        int kind;
        const char* answer;
        bool taken;
    } cases[] = {
        {3, "rec/a.sh", true},  {3, "REC\\A.SH", true},      {3, "../x.sh", false}, {3, "/etc/passwd", false},
        {3, "out/x.sh", false}, {3, "rec/../../x.sh", false}, {3, "", false},        {0, "", true},
        {0, "rec", true},       {0, "out", false},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        EXPECT_EQ(fileDlg(c.kind), c.taken) << c.answer;
        EXPECT_EQ(asked.kind, c.kind);
        EXPECT_EQ(asked.root, root);
        if (!c.taken) {
            EXPECT_EQ(note(), "before") << c.answer;
            continue;
        }
        const std::string expected = c.kind == 3 ? root + "rec/a.sh" : c.answer[0] ? root + "rec" : root;
        EXPECT_EQ(note(), expected) << c.answer;
    }

    // A save starts from the record's file name and keeps the path chosen.
    b = {};
    b.funcId = 122;
    EXPECT_TRUE(lib->Call(&b));
    const std::string defaultPath = lib->GoView().path;
    answer = "rec/saved.go";
    b = {};
    b.funcId = 124;
    b.returnType = EDT_STRING;
    b.result.pcData = text;
    EXPECT_TRUE(lib->Call(&b));
    EXPECT_EQ(asked.kind, 4);
    EXPECT_EQ(asked.start, defaultPath.substr(defaultPath.find_last_of("\\/") + 1));
    EXPECT_EQ(std::string(text), root + "rec/saved.go");
    EXPECT_EQ(std::string(lib->GoView().path), root + "rec/saved.go");
    EXPECT_FALSE(voktest::ReadWholeFile(root + "rec/saved.go").empty());
    // The next save starts where this one went; a name that leaves the
    // folder saves nothing and keeps the path.
    answer = "../../elsewhere.go";
    text[0] = '\0';
    EXPECT_TRUE(lib->Call(&b));
    EXPECT_EQ(asked.start, "rec/saved.go");
    EXPECT_STREQ(text, "");
    EXPECT_EQ(std::string(lib->GoView().path), root + "rec/saved.go");
    rt->SetShellHooks(SVokShellHooks{});
}

// FileDlg from a game's call to a choice made over a real window (Xvfb in
// CI): the shell's hook shows the chooser, keys posted to the window pick a
// file in a sub-folder, and the game's reference gets its path.
TEST_F(GoGame, FileDlgChoosesThroughTheChooserOverAWindow) {
    VOK_NEED_DISPLAY();
    ASSERT_EQ(std::system(("mkdir -p " + dir.file("g/rec")).c_str()), 0);
    dir.write("g/rec/a.sh", "1");
    vokplat::GameWindowOptions options;
    options.hidden = true;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("go", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    SVokShellHooks hooks;
    hooks.chooseFile = [&](HWND, const SFileChoice& c, std::string& chosen) {
        SFileChooserSetup setup;
        setup.root = c.root;
        setup.kind = c.kind;
        setup.start = c.start;
        return RunFileChooser(window, nullptr, setup, chosen);
    };
    rt->SetShellHooks(hooks);
    size_t row = 0;
    {
        CFileChooser probe;  // the folder's row (folders come first)
        SFileChooserSetup setup;
        setup.root = rt->DataDir();
        ASSERT_TRUE(probe.Open(setup));
        const std::vector<std::string> rows = probe.Rows();
        while (row < rows.size() && rows[row] != "rec/") ++row;
        ASSERT_LT(row, rows.size());
    }
    auto press = [&](uint32_t vk) { ASSERT_TRUE(vokplat::PostGameWindowKey(window, vk, true)); };
    for (size_t i = 0; i < row; ++i) press(vokplat::kVkDown);
    press(vokplat::kVkReturn);  // into "rec/"
    press(vokplat::kVkDown);    // past "../"
    press(vokplat::kVkReturn);
    press(vokplat::kVkEscape);  // ends a chooser that missed its keys

    SetTextSlot(kGoNote, "before");
    SFuncCallParam b;
    b.funcId = 121;
    b.values[0].nData = 3;
    b.refInstances[0] = board;
    b.refAttribs[0] = kGoNote;
    EXPECT_TRUE(lib->Call(&b));
    EXPECT_EQ(b.result.nData, 1);
    EXPECT_EQ(std::string(board->uData[kGoNote].pcData), std::string(rt->DataDir()) + "rec/a.sh");
    rt->SetShellHooks(SVokShellHooks{});
    vokplat::DestroyGameWindow(window);
}
