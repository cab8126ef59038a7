// The debug link seen from a debugger: the block's fields are read and
// written here at the offsets of docs/DEBUG_LINK.md, written out as numbers,
// so a wrong constant in the runtime shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include "engine/foundation/core/Log.h"
#include "game/runtime/base/SharedMemory.h"
#include "game/runtime/debuglink/VokDebugLink.h"
#include "tests/game/runtime/instances/InstanceFixture.h"

using namespace VokD3D;
using voktest::SlotOf;

namespace {

namespace fs = std::filesystem;

// The debugger's side: the block opened as a debugger opens it.
struct LinkDebugger {
    // Owns the mapping that b points into, so b is only good while this object keeps the block
    // open.
    CSharedMemory memory;
    uint8_t* b = nullptr;

    // Finds the block through the runtime's own BlockName, so both sides derive the same name from
    // one setting. It returns false when the open fails and also when the size is not 19284; in
    // the second case b is already set.
    bool Attach(const std::string& setting) {
        if (memory.Open(CVokDebugLink::BlockName(setting.c_str()).c_str()) != 0) return false;
        b = static_cast<uint8_t*>(memory.GetMem());
        return memory.GetSize() == 19284;
    }
    // The runtime may run on another thread, so the shared fields go through atomic_ref. That
    // needs natural alignment: a 32-bit offset must divide by 4, as 18744 and 18756 do.
    uint32_t U32(size_t at) const { return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(b + at)).load(); }
    void Put32(size_t at, uint32_t v) { std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(b + at)).store(v); }
    void Put16(size_t at, uint16_t v) { std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(b + at)).store(v); }
    void Put8(size_t at, uint8_t v) { std::atomic_ref<uint8_t>(b[at]).store(v); }
    uint16_t OpenCount() const { return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(b)).load(); }
    void SetOpenCount(uint16_t v) { Put16(0, v); }
    uint32_t Mode() const { return U32(18744); }
    void SetMode(uint32_t m) { Put32(18744, m); }
    // Both keys go in before the mode, so a runtime that sees mode 1 finds them complete.
    void Arm(int32_t first, int32_t second) {
        Put32(18748, uint32_t(first));
        Put32(18752, uint32_t(second));
        SetMode(1);
    }
    // As the tests use it: 0 is no request yet, 1 asked, 2 answered, 3 refused.
    uint32_t RequestState() const { return U32(18756); }
    // A plain read, not an atomic one. The threaded test calls it only after seeing mode 4, so the
    // runtime has to have written the count by then.
    uint8_t BoundCount() const { return b[18760]; }
    // Puts the class number together low byte first: slot 1 is read from bytes 18764 and 18765. A
    // slot with nothing bound reads 0xFFFF.
    uint16_t ClassOf(int slot) const { return uint16_t(b[18762 + 2 * slot] | b[18763 + 2 * slot] << 8); }
    // Slot, attribute and state 1, the state written last.
    void Ask(uint8_t slot, uint16_t attrib) {
        Put8(18768, slot);
        Put16(18770, attrib);
        // This store hands the request over. Written earlier, it would let the runtime pick up the
        // new state with an old slot or attribute.
        Put32(18756, 1);
    }
    // The scan stops after 512 bytes, which is where the block ends (18772 + 512 = 19284), so an
    // answer without a NUL cannot lead the read past the mapping.
    std::string AnswerText() const { return std::string(reinterpret_cast<const char*>(b + 18772), strnlen(reinterpret_cast<const char*>(b + 18772), 512)); }
    // Numbers and texts share the same bytes; the caller has to know which kind the attribute is.
    uint32_t AnswerBits() const { return U32(18772); }
};

// The random number is drawn once per process, so test runs going on side by side get blocks of
// their own, while calls within one run agree on it.
std::string LinkSetting(const char* what) {
    static const unsigned run = std::random_device{}();
    return std::string("vt/") + what + "_" + std::to_string(run);
}

// Copies the bits rather than converting the value: 2.5f gives 0x40200000, not 2.
uint32_t LinkFloatBits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Plays runtime and debugger on one thread. The runtime's wait calls the fake sleep, the sleep
// calls onSleep, and there the test reads and writes the block as a debugger would before the
// runtime looks again. Time passes only through these sleeps, so limits and sleep counts come out
// exact.
class DebugLinkTest : public voktest::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load(voktest::InstGame{}));
        // The block is named after the running test, so tests do not meet each other's state.
        setting = LinkSetting(::testing::UnitTest::GetInstance()->current_test_info()->name());
        rt->EngineInit(setting.c_str());
        ASSERT_TRUE(rt->DebugLinkOn());
        // Has to follow EngineInit, which sets up the block that Attach opens.
        ASSERT_TRUE(dbg.Attach(setting));
        // A stepped clock: each 1 ms sleep moves it by 1 and lets the test
        // play the debugger.
        SDebugWait& w = rt->DebugLink().Wait();
        w.clock = [this] { return clock; };
        w.sleep = [this](uint32_t ms) {
            // Time and count move before the callback, so onSleep sees sleeps == 1 on its first
            // turn.
            clock += ms;
            ++sleeps;
            if (onSleep) onSleep();
        };
    }

    // Holds the runtime at a stop over `bound` until the debugger (onSleep)
    // lets go.
    void Stop(SInstance* const* bound, size_t count) {
        // Mode 3 is the held state. The loop returns when onSleep sets mode 2, or when a limit, a
        // stop request or a changed open count ends it; with none of these it never returns.
        dbg.SetMode(3);
        rt->EngineStoryIntLoop(bound, count);
    }

    std::string setting;
    LinkDebugger dbg;
    uint32_t clock = 1000;
    int sleeps = 0;
    // The debugger's turn; empty means a debugger that never reacts. Tests store lambdas here that
    // refer to their locals, so a new one must be set before the runtime waits again once those
    // locals are gone.
    std::function<void()> onSleep;
};

}  // namespace

// Slash and backslash both become an underscore, so a setting that looks like a path still gives
// one flat name. An empty setting leaves just the prefix.
TEST(DebugLinkName, TheBlockNameHasNoSeparators) {
    const struct {
        const char* setting;
        const char* name;
    } cases[] = {
        {"Log/log", "vokdebug-Log_log"},
        {"a\\b/c", "vokdebug-a_b_c"},
        {"plain", "vokdebug-plain"},
        {"", "vokdebug-"},
    };
    for (const auto& c : cases) EXPECT_EQ(CVokDebugLink::BlockName(c.setting), c.name) << c.setting;
}

TEST_F(DebugLinkTest, WithoutADebuggerNothingIsCopiedAndTheCounterStillRises) {
    dbg.SetOpenCount(0);
    SGVDebugInfo frame;
    frame.SetText("farm.ugd");
    for (int i = 0; i < 3; ++i) {
        frame.AddFirstCount();
        rt->EngineDataOK(&frame);
    }
    EXPECT_EQ(frame.Frame(), 3u);
    // EngineDataOK clears the per-frame counts even when nobody is attached; otherwise three
    // frames would have piled up to 3.
    EXPECT_EQ(frame.FirstCount(), 0u);
    EXPECT_EQ(dbg.b[2], 0) << "the ready flag";
    EXPECT_EQ(dbg.b[4], 0) << "no text copied";

    dbg.SetOpenCount(1);
    frame.AddFirstCount();
    frame.AddSecondCount();
    frame.AddSecondCount();
    rt->EngineDataOK(&frame);
    EXPECT_EQ(dbg.b[2], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(dbg.b + 4), "farm.ugd");
    // The snapshot is taken before the frame number goes up, so the block says 3 while
    // frame.Frame() is already 4.
    EXPECT_EQ(dbg.U32(260), 3u) << "the frame published before the counter rises";
    // Four AddFirstCount calls have been made by now, but the block shows only the one since the
    // last EngineDataOK.
    EXPECT_EQ(dbg.U32(304), 1u);
    EXPECT_EQ(dbg.U32(10548), 2u);
    EXPECT_EQ(frame.Frame(), 4u);
    EXPECT_EQ(frame.SecondCount(), 0u);

    // Armed, the copy stops and the debugger's own fields are never
    // overwritten by a snapshot; the flag is still raised.
    dbg.Arm(5, 7);
    frame.SetText("meadow.ugd");
    rt->EngineDataOK(&frame);
    EXPECT_STREQ(reinterpret_cast<const char*>(dbg.b + 4), "farm.ugd");
    EXPECT_EQ(dbg.Mode(), 1u);
    EXPECT_EQ(dbg.U32(18748), 5u);
    // Back in mode 0 the next EngineDataOK copies again, which is when the text changed during the
    // armed time reaches the block.
    dbg.SetMode(0);
    rt->EngineDataOK(&frame);
    EXPECT_STREQ(reinterpret_cast<const char*>(dbg.b + 4), "meadow.ugd");
    EXPECT_EQ(dbg.U32(18748), 5u) << "the free-running copy leaves the keys alone";
}

// A stop needs all of it at once: mode 1, an open count of exactly 1, and both keys equal. Each
// row that must not stop breaks at least one of these.
TEST_F(DebugLinkTest, AStopMatchesItsKeysOnlyWhenArmedAndAlone) {
    const struct {
        uint32_t mode;
        uint16_t opens;
        int first, second;
        bool stops;
    } cases[] = {
        {1, 1, 5, 7, true},  {1, 1, 5, 8, false}, {1, 1, 4, 7, false}, {3, 1, 5, 7, false},
        {3, 1, 5, 8, false}, {0, 1, 5, 7, false}, {1, 0, 5, 7, false}, {1, 2, 5, 7, false},
    };
    for (const auto& c : cases) {
        dbg.Arm(5, 7);
        // Arm has just set mode 1 along with the keys, so the row's mode must be written after it.
        dbg.SetMode(c.mode);
        dbg.SetOpenCount(c.opens);
        EXPECT_EQ(rt->EngineIsStoryInt(c.first, c.second), c.stops)
            << "mode " << c.mode << " opens " << c.opens << " keys " << c.first << "," << c.second;
    }
}

TEST_F(DebugLinkTest, RequestsAreAnsweredOrRefused) {
    SInstance* unit = Make(*rt, 0);
    SInstance* marker = Make(*rt, 1);
    ASSERT_TRUE(unit && marker);
    const std::string longText(600, 'x');
    // The instance owns its text, so the one from Make is freed before the pointer is replaced.
    FreeText(unit->uData[SlotOf("label")].pcData);
    unit->uData[SlotOf("label")].pcData = DupText(longText.c_str(), longText.size());
    unit->uData[SlotOf("hp")].nData = -42;
    unit->uData[SlotOf("speed")].fData = 2.5f;
    marker->uData[SlotOf("hp")].nData = 17;
    SInstance* vars = rt->RuleSpace(0).m_variableInstance;
    ASSERT_NE(vars, nullptr);
    vars->uData[2].nData = 99;
    vars->uData[3].pcData = DupText("var text", 8);
    const uint16_t speedSlot = uint16_t(SlotOf("speed"));
    const uint16_t arrSlot = uint16_t(SlotOf("arr"));
    // Array elements take consecutive slots, so arrSlot + 2 is the third element and can be asked
    // for like a plain attribute.
    unit->uData[arrSlot + 2].nData = 7;

    // count, cls0 and cls1 are what the debugger writes into the block, not what is really bound.
    // The runtime must check them against the two instances passed to the loop: count 3 is within
    // the allowed range but still refused, because only two are bound.
    const struct {
        const char* name;
        uint8_t count, slot;
        uint16_t cls0, cls1, attrib;
        uint32_t state;
        std::string text;      // for a text answer
        uint32_t bits;         // otherwise
    } cases[] = {
        {"an int", 2, 0, 0, 1, uint16_t(SlotOf("hp")), 2, "", uint32_t(-42)},
        {"a float's raw bits", 2, 0, 0, 1, speedSlot, 2, "", LinkFloatBits(2.5f)},
        {"600 characters: 511 and a NUL", 2, 0, 0, 1, uint16_t(SlotOf("label")), 2, std::string(511, 'x'), 0},
        {"the second slot", 2, 1, 0, 1, uint16_t(SlotOf("hp")), 2, "", 17},
        {"slot n asks for a variable", 2, 2, 0, 1, 2, 2, "", 99},
        {"a text variable", 2, 2, 0, 1, 3, 2, "var text", 0},
        {"slot n + 1", 2, 3, 0, 1, 2, 3, "", 0},
        {"a variable past the table", 2, 2, 0, 1, 4, 3, "", 0},
        {"slot past the count", 1, 2, 0, 1, uint16_t(SlotOf("hp")), 3, "", 0},
        {"count above 3", 4, 0, 0, 1, uint16_t(SlotOf("hp")), 3, "", 0},
        {"count above what is bound", 3, 2, 0, 1, uint16_t(SlotOf("hp")), 3, "", 0},
        {"a class past the table", 2, 0, 7, 1, uint16_t(SlotOf("hp")), 3, "", 0},
        {"another class than the instance's", 2, 0, 1, 1, uint16_t(SlotOf("hp")), 3, "", 0},
        {"an attribute absent from the class", 2, 1, 0, 1, speedSlot, 3, "", 0},
        {"an attribute past the slots", 2, 0, 0, 1, 60000, 3, "", 0},
        {"an array's later element", 2, 0, 0, 1, uint16_t(arrSlot + 2), 2, "", 7},
    };
    // The order gives the slot numbers: 0 is unit, 1 is marker. With a count of 2, slot 2 then
    // means the rule variables and slot 3 is refused.
    SInstance* bound[2] = {unit, marker};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fills the answer area with a non-zero byte, so whatever the checks find there was
        // written by the runtime for this request.
        memset(dbg.b + 18772, 0x55, 512);
        dbg.Put8(18760, c.count);
        dbg.Put16(18762, c.cls0);
        dbg.Put16(18764, c.cls1);
        dbg.Ask(c.slot, c.attrib);
        uint32_t state = 0;
        std::string text;
        uint32_t bits = 0;
        bool nulInside = false;
        // The request is already in the block when the loop starts, so the runtime has dealt with
        // it by the first sleep. The results are copied out here, then mode 2 lets the loop
        // return.
        onSleep = [&] {
            state = dbg.RequestState();
            text = dbg.AnswerText();
            bits = dbg.AnswerBits();
            nulInside = memchr(dbg.b + 18772, 0, 512) != nullptr;
            dbg.SetMode(2);
        };
        Stop(bound, 2);
        EXPECT_EQ(state, c.state);
        // Holds for numbers too. The value -42 is the bytes D6 FF FF FF, none of them zero, so
        // over the 0x55 fill this passes only if the runtime also writes a zero after the value.
        EXPECT_TRUE(nulInside);
        // A refusal must leave an empty text, which is why the rows with state 3 have an empty
        // text and are compared here rather than by bits.
        if (c.state == 3 || !c.text.empty()) EXPECT_EQ(text, c.text);
        else EXPECT_EQ(bits, c.bits);
    }
    // The test allocated this text, so it frees it and clears the pointer; nothing can then follow
    // it to freed memory.
    FreeText(vars->uData[3].pcData);
    vars->uData[3].pcData = nullptr;
}

// Goes through one whole stop in the order the runtime needs: match the keys, describe the bound
// instances, wait for the debugger's choice, serve requests, reset.
TEST_F(DebugLinkTest, TheStepSequenceHoldsAndRearms) {
    SInstance* unit = Make(*rt, 0);
    SInstance* bound[1] = {unit};
    dbg.Arm(1, 3);
    ASSERT_TRUE(rt->EngineIsStoryInt(1, 3));
    rt->DebugLink().DescribeStep(bound, 1);
    EXPECT_EQ(dbg.BoundCount(), 1);
    EXPECT_EQ(dbg.ClassOf(0), 0);
    EXPECT_EQ(dbg.ClassOf(1), 0xFFFF);
    // The debugger sees the hold (mode 4), picks mode 3, asks, releases.
    std::vector<uint32_t> seen;
    onSleep = [&] {
        seen.push_back(dbg.Mode());
        // Changing mode 4 to 3 is the debugger's choice to look around; it ends the first wait and
        // lets the loop after it take requests.
        if (dbg.Mode() == 4) dbg.SetMode(3);
    };
    rt->EngineWaitSetNextStoryInt();
    onSleep = [&] {
        // Takes two sleeps: on the first no request exists, so one is made; the runtime answers it
        // before the second, which records the state and releases.
        if (dbg.RequestState() == 0) {
            dbg.Put8(18760, 1);
            dbg.Ask(0, uint16_t(SlotOf("hp")));
        } else {
            seen.push_back(dbg.RequestState());
            dbg.SetMode(2);
        }
    };
    rt->EngineStoryIntLoop(bound, 1);
    rt->EngineStoryIntReset();
    // Two different fields in one list: 4 is the mode seen in the first wait, 2 is the request
    // state seen in the second.
    EXPECT_EQ(seen, (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(dbg.AnswerBits(), 10u);
    EXPECT_EQ(dbg.Mode(), 1u) << "released: armed again";
    // The reset restores the mode and leaves the keys, so the same step matches again without
    // another Arm.
    EXPECT_TRUE(rt->EngineIsStoryInt(1, 3));
}

// Covers both waits, the choice after a step and the stop itself. With a limit of 50 and sleeps of
// 1 ms, at most 51 sleeps may pass; in the rows without a limit the changed open count must be
// noticed after a single sleep.
TEST_F(DebugLinkTest, AHoldEndsWhenTheDebuggerGoesOrTheLimitPasses) {
    SInstance* unit = Make(*rt, 0);
    SInstance* bound[1] = {unit};
    enum Wait { kChoice, kLoop };
    const struct {
        const char* name;
        Wait wait;
        uint32_t limitMs;
        std::function<void(LinkDebugger&)> onSleep;
        int maxSleeps;
        const char* logged;
    } cases[] = {
        {"a dead debugger, limit set (choice)", kChoice, 50, nullptr, 51, "DebugWaitMs"},
        {"a dead debugger, limit set (stop)", kLoop, 50, nullptr, 51, "DebugWaitMs"},
        {"a second debugger (choice)", kChoice, 0, [](LinkDebugger& d) { d.SetOpenCount(2); }, 1, "not alone"},
        {"a second debugger (stop)", kLoop, 0, [](LinkDebugger& d) { d.SetOpenCount(2); }, 1, "not alone"},
        {"the debugger closed (stop)", kLoop, 0, [](LinkDebugger& d) { d.SetOpenCount(0); }, 1, "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dbg.SetOpenCount(1);
        sleeps = 0;
        rt->DebugLink().Wait().limitMs = c.limitMs;
        // Wraps the row's action to pass it dbg. It refers to c, so it is only good within this
        // round of the loop; a row without an action leaves onSleep empty.
        onSleep = c.onSleep ? std::function<void()>([&] { c.onSleep(dbg); }) : nullptr;
        voktest::InstanceLogCapture log;
        if (c.wait == kChoice) {
            dbg.Arm(1, 3);
            rt->EngineWaitSetNextStoryInt();
        } else {
            Stop(bound, 1);
        }
        const std::string text = log.Take();
        EXPECT_LE(sleeps, c.maxSleeps);
        EXPECT_EQ(dbg.Mode(), 0u) << "an early end runs free";
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    }
}

TEST_F(DebugLinkTest, WithoutALimitOnlyTheDebuggerOrAStopEndsTheHold) {
    SInstance* bound[1] = {Make(*rt, 0)};
    // No limit: a silent debugger holds the runtime for as long as it likes.
    onSleep = [&] {
        // The limit is 0 here, and 100000 sleeps are 100 seconds on the stepped clock, so a hidden
        // default limit below that would end the hold early and show in the count.
        if (sleeps == 100000) dbg.SetMode(2);
    };
    Stop(bound, 1);
    EXPECT_EQ(sleeps, 100000);
    // A normal release leaves the debugger's 2 in place, unlike an early end, which sets the mode
    // to 0.
    EXPECT_EQ(dbg.Mode(), 2u);
    // The runtime asked to end.
    bool stop = false;
    rt->DebugLink().Wait().stopRequested = [&] { return stop; };
    sleeps = 0;
    // Raised during the fifth sleep and expected to end the loop before a sixth, so the runtime
    // has to ask stopRequested after each sleep.
    onSleep = [&] { stop = sleeps == 5; };
    voktest::InstanceLogCapture log;
    Stop(bound, 1);
    EXPECT_EQ(sleeps, 5);
    EXPECT_NE(log.Take().find("asked to end"), std::string::npos);
}

// Sends 3000 requests made of random bytes. Each must end in state 2 or 3, with the answer kept
// inside its area, whatever count, classes, slot and attribute the block holds.
TEST_F(DebugLinkTest, AHostileDebuggerGetsOnlyAnswersOrRefusals) {
    SInstance* unit = Make(*rt, 0);
    SInstance* marker = Make(*rt, 1);
    const std::string longText(700, 'y');
    FreeText(unit->uData[SlotOf("label")].pcData);
    unit->uData[SlotOf("label")].pcData = DupText(longText.c_str(), longText.size());
    SInstance* bound[2] = {unit, marker};
    // The fixed seed makes every run send the same requests, so a failure can be repeated.
    std::mt19937 random(1234);
    int answered = 0, refused = 0, turns = 0;
    auto scribble = [&] {
        // Random bytes over the whole request area, with the odd value of
        // the right size so that some requests are real.
        for (size_t at = 18760; at < 19284; ++at) dbg.b[at] = uint8_t(random());
        // In about half the turns the fields get small values: count and slot 0 to 3, classes 0 to
        // 2, attribute 0 to 69. Fully random 16-bit classes would hardly ever match, and the
        // answering path would go almost untested.
        if (random() % 2) {
            dbg.Put8(18760, uint8_t(random() % 4));
            dbg.Put8(18768, uint8_t(random() % 4));
            dbg.Put16(18762, uint16_t(random() % 3));
            dbg.Put16(18764, uint16_t(random() % 3));
            dbg.Put16(18770, uint16_t(random() % 70));
        }
        // The state lies just below the scribbled range and is written last, so the random fill
        // cannot raise a request half way.
        dbg.Put32(18756, 1);
    };
    // The first request must be there before the hold starts, because onSleep expects a finished
    // one on its very first call.
    scribble();
    onSleep = [&] {
        const uint32_t state = dbg.RequestState();
        EXPECT_TRUE(state == 2 || state == 3) << state;
        // This is the last byte of the block. The fill put a random value there, so a zero shows
        // that even the 700-character label was cut to 511 and a NUL.
        EXPECT_EQ(dbg.b[19283], 0) << "the answer ends inside its 512 bytes";
        (state == 2 ? answered : refused)++;
        if (++turns == 3000) dbg.SetMode(2);
        else scribble();
    };
    Stop(bound, 2);
    EXPECT_EQ(turns, 3000);
    // Lower bounds only, to show that both outcomes really occurred and the test did not pass on
    // refusals alone.
    EXPECT_GT(answered, 50);
    EXPECT_GT(refused, 50);
}

// The same sequence as the single-threaded step test, but with a real second thread, so it depends
// on the order in which each side writes the shared fields.
TEST_F(DebugLinkTest, ADebuggerThreadHoldsAndReleasesTheRuntime) {
    SInstance* unit = Make(*rt, 0);
    unit->uData[SlotOf("hp")].nData = 31;
    SInstance* bound[1] = {unit};
    // Real time and sleeps: the debugger is another thread.
    rt->DebugLink().Wait() = SDebugWait{};
    // Bounds each hold to 20 seconds, so a debugger thread that gets stuck does not keep the
    // runtime waiting without end.
    rt->DebugLink().Wait().limitMs = 20000;
    std::atomic<uint32_t> answer{0}, state{0};
    dbg.Arm(2, 9);
    std::thread debugger([&] {
        while (dbg.Mode() != 4) std::this_thread::yield();
        EXPECT_EQ(dbg.BoundCount(), 1);
        // Ends the choice wait in the main thread; the request that follows is then answered from
        // EngineStoryIntLoop.
        dbg.SetMode(3);
        dbg.Ask(0, uint16_t(SlotOf("hp")));
        while (dbg.RequestState() == 1) std::this_thread::yield();
        state = dbg.RequestState();
        answer = dbg.AnswerBits();
        dbg.SetMode(2);
    });
    ASSERT_TRUE(rt->EngineIsStoryInt(2, 9));
    rt->DebugLink().DescribeStep(bound, 1);
    rt->EngineWaitSetNextStoryInt();
    rt->EngineStoryIntLoop(bound, 1);
    rt->EngineStoryIntReset();
    // The results are compared after the join, when the thread has finished storing them.
    debugger.join();
    EXPECT_EQ(state.load(), 2u);
    EXPECT_EQ(answer.load(), 31u);
    EXPECT_EQ(dbg.Mode(), 1u);
}

// Starting needs two things together: the start byte at offset 3 and an open count of exactly 1.
// Without both, the wait runs to its limit, 500 ms or 500 sleeps, and returns false. A limit of 0
// means no wait at all.
TEST_F(DebugLinkTest, AWaitingRuntimeStartsWhenItsDebuggerSaysSo) {
    enum { kNoStop = -1 };
    const struct {
        const char* name;
        uint32_t limitMs;
        uint16_t opens;         // the open count the debugger sets at sleep 10
        int startAt;            // sleep at which it sets the start byte, -1 never
        int stopAt;             // sleep at which the runtime is asked to end
        bool started;
        int sleeps;
        const char* logged;
    } cases[] = {
        {"no limit: no wait", 0, 1, -1, kNoStop, true, 0, nullptr},
        {"attached and started", 500, 1, 30, kNoStop, true, 30, "started the game"},
        {"attached, never started", 500, 1, -1, kNoStop, false, 500, "DebugStartWaitMs has passed"},
        {"started but not alone", 500, 2, 30, kNoStop, false, 500, "DebugStartWaitMs has passed"},
        {"started, never attached", 500, 0, 30, kNoStop, false, 500, "DebugStartWaitMs has passed"},
        {"the runtime asked to end", 500, 1, -1, 40, false, 40, "asked to end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh block: the wait happens once per block.
        rt->EngineInit(setting.c_str());
        // Attaches again, since b still points into the mapping opened before this EngineInit.
        ASSERT_TRUE(dbg.Attach(setting));
        SDebugWait& w = rt->DebugLink().Wait();
        w.startLimitMs = c.limitMs;
        bool stop = false;
        w.stopRequested = [&] { return stop; };
        sleeps = 0;
        onSleep = [&] {
            // The open count changes at sleep 10 and the start byte is set at sleep 30, so the
            // runtime has to read both anew while it waits.
            if (sleeps == 10) dbg.SetOpenCount(c.opens);
            if (sleeps == c.startAt) dbg.Put8(3, 1);
            // With kNoStop the comparison is against -1, which the sleep count never reaches.
            stop = sleeps == c.stopAt;
        };
        voktest::InstanceLogCapture log;
        EXPECT_EQ(rt->EngineWaitForStart(), c.started);
        EXPECT_EQ(sleeps, c.sleeps);
        const std::string text = log.Take();
        if (c.logged) EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        // Later ticks never wait again.
        sleeps = 0;
        // True even in the rows whose first wait returned false: a wait that failed is not tried
        // again for the same block.
        EXPECT_TRUE(rt->EngineWaitForStart());
        EXPECT_EQ(sleeps, 0);
    }
}

// ---- the settings ----

namespace {

// Tests the path from the ini file to the link: Read writes a client.ini with the given Debug
// section and lets CVokData load it, as the program's settings would be.
class DebugLinkSettings : public ::testing::Test {
protected:
    CVokData data;
    voktest::TempDir folder;
    bool Read(const std::string& setting, const char* debug) {
        folder.write("client.ini", "[Zone]\nDebugFile=" + setting + "\n[Debug]\n" + debug);
        data.SetProgramFolder((folder.path() + "/").c_str());
        const bool ok = data.InitClientWord(folder.file("client.ini").c_str());
        // Closes the log after each load, since a test may call Read several times with the same
        // folder.
        PLog(0)->CloseFile();
        return ok;
    }
};

}  // namespace

TEST_F(DebugLinkSettings, TheBlockExistsOnlyWhenAskedFor) {
    // Only the value 1 turns the link on; 2 counts as off. Negative limits become 0, which means
    // no limit. The off rows come first, so their check that no block exists runs before any row
    // has created one.
    const struct {
        const char* debug;
        bool on;
        uint32_t limit;
        uint32_t startLimit = 0;
    } cases[] = {
        {"", false, 0},
        {"DebugLink=0\n", false, 0},
        {"DebugLink=2\n", false, 0},
        {"DebugLink=1\n", true, 0},
        {"DebugLink=1\nDebugWaitMs=250\n", true, 250},
        {"DebugLink=1\nDebugWaitMs=-5\n", true, 0},
        {"DebugLink=1\nDebugStartWaitMs=9000\n", true, 0, 9000},
        {"DebugLink=1\nDebugStartWaitMs=-1\n", true, 0, 0},
    };
    const std::string setting = LinkSetting("settings");
    // On Linux, shared memory objects show up as files under /dev/shm, so their presence, rights
    // and size can be checked with the filesystem library.
    const std::string path = "/dev/shm/" + CVokDebugLink::BlockName(setting.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        ASSERT_TRUE(Read(setting, c.debug));
        EXPECT_EQ(data.DebugLinkOn(), c.on);
        EXPECT_EQ(fs::exists(path), c.on);
        // All rows share one data object, so the load must also reset old values: the 250 of one
        // row must not survive into the next, where -5 has to give 0.
        EXPECT_EQ(data.DebugLink().Wait().limitMs, c.limit);
        EXPECT_EQ(data.DebugLink().Wait().startLimitMs, c.startLimit);
        if (c.on) {
            EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(fs::file_size(path), 19284u);
        }
    }
}

TEST_F(DebugLinkSettings, AStaleWideBlockOfOursIsTakenOverPrivateAndZeroed) {
    const std::string setting = LinkSetting("stale");
    const std::string path = "/dev/shm/" + CVokDebugLink::BlockName(setting.c_str());
    {
        std::ofstream out(path, std::ios::binary);
        // No byte is zero, so a byte that was not cleared shows up in the count below; the open
        // count alone would read 0x7f7f.
        std::string junk(19284, '\x7f');
        out.write(junk.data(), std::streamsize(junk.size()));
    }
    // Opens the file to the group and to other readers, so that the owner-only rights found later
    // must have been set by the takeover.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read);
    ASSERT_TRUE(Read(setting, "DebugLink=1\n"));
    ASSERT_TRUE(data.DebugLinkOn());
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const uint8_t* b = data.DebugLink().Block();
    EXPECT_EQ(b[0] | b[1] << 8, 0) << "open count";
    size_t nonZero = 0;
    for (size_t i = 0; i < 19284; ++i) nonZero += b[i] != 0;
    EXPECT_EQ(nonZero, 0u);
}

TEST_F(DebugLinkSettings, ABlockOfAnotherUserKeepsTheLinkOff) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can leave a block owned by another user";
    const std::string setting = LinkSetting("foreign");
    const std::string path = "/dev/shm/" + CVokDebugLink::BlockName(setting.c_str());
    {
        std::ofstream out(path, std::ios::binary);
        out << "someone else's";
    }
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    voktest::InstanceLogCapture log;
    // Loading still succeeds: a block that cannot be used switches the link off but does not fail
    // the settings.
    ASSERT_TRUE(Read(setting, "DebugLink=1\n"));
    EXPECT_FALSE(data.DebugLinkOn());
    EXPECT_NE(log.Take().find("belongs to another user"), std::string::npos);
    // The text written above is 14 bytes long, so the block was neither resized nor replaced.
    EXPECT_EQ(fs::file_size(path), 14u) << "left as it was";
    // The test made this block and the runtime did not take it over, so the test has to remove it.
    fs::remove(path);
}
