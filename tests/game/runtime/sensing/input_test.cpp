// The input layer: messages to key entries, key conditions by trigger, the
// timing of held and released keys, and the cursor.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/data/ResRecords.h"
#include "game/runtime/base/KeyStr.h"
#include "game/runtime/sensing/VokInput.h"
#include "tests/support/FakeInputSource.h"

namespace {

using namespace VokD3D;

// Times are in milliseconds: low and high bound how long the key has been held, and linger is how
// long a released entry is kept.
struct InKey {
    int32_t key;
    uint32_t low = 0, high = 0, linger = 0;
};

// The key count serves as the write index, so it has to start at 0, and the list must not be
// longer than the keys array of SKeySet.
SKeySet MakeSet(uint32_t trigger, std::initializer_list<InKey> keys, bool others = false, uint32_t period = 0) {
    SKeySet s;
    s.trigger = trigger;
    s.timeStep = period;
    for (const InKey& k : keys) {
        SKeySetEntry& e = s.keys[s.keyCount++];
        e.key = k.key;
        e.timeLow = k.low;
        e.timeHigh = k.high;
        e.value = k.linger;
    }
    s.noKeySwitch = others ? 1 : 0;
    return s;
}

// One input object over a fake window system and a key-set table.
struct InputRig {
    // The input object is handed a pointer into this vector. As a member declared before input it
    // is destroyed after it, and it must not be resized once the rig is built.
    std::vector<SKeySet> sets;
    CVokInput input;
    voktest::FakeInputSource* source = nullptr;

    explicit InputRig(std::vector<SKeySet> table) : sets(std::move(table)) {
        // The fake goes in before Init, so that even the setup runs against it and not the real
        // window system.
        source = voktest::FakeInputSource::InstallIn(input);
        input.Init(nullptr, false, 800, 600, static_cast<unsigned short>(sets.size()), sets.data());
    }
    int Key(uint32_t vk, bool down, uint32_t scan = 0) {
        // The fake's key state is changed along with the message, because TimerAdjust asks the
        // source whether a key is still down. With the message alone, a pressed key would be found
        // up at the next adjustment.
        if (down) source->down.insert(int32_t(vk));
        else source->down.erase(int32_t(vk));
        // The last argument follows the Windows layout: repeat count in the low word, scan code
        // from bit 16, and bits 30 and 31 set on a release. A press leaves bit 30 clear, so it
        // counts as new and not as auto-repeat.
        return input.ProcKeyMessage(nullptr, down ? VOKMSG_KEYDOWN : VOKMSG_KEYUP, vk,
                                    int64_t(scan) << 16 | (down ? 1 : 0xC0000001u));
    }
    // One tick as the zone runs it: end state, the rules' test, timing.
    bool Tick(int set, uint32_t ms) {
        // The condition is asked before the time is added, so an answer reflects the time up to
        // the previous tick: with 100 ms ticks the first answer sees 0 ms held and the second 100
        // ms.
        input.SetKeyEndState();
        const bool answer = input.KeyCondition(set);
        input.TimerAdjust(ms);
        return answer;
    }
    // Entries are counted by key whatever set they belong to, so a key listed by two sets counts
    // twice after one press.
    size_t CountOf(int32_t key) const {
        size_t n = 0;
        for (const SKeyInfo& e : input.Entries()) n += e.key == key;
        return n;
    }
};

TEST(VokInputEdges, TheListedCasesHold) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so each case has to
        // build its own rig and shares no state with the others.
        void (*run)();
    };
    const Case cases[] = {
        {"250 ms in (200, 1000) holds, 1000 ms does not",
         [] {
             InputRig rig({MakeSet(EKS_DOWN, {{EKS_KB_A, 200, 1000}})});
             ASSERT_EQ(rig.Key('A', true), 1);
             EXPECT_FALSE(rig.input.KeyCondition(0));  // held 0, below the minimum
             rig.input.TimerAdjust(250);
             EXPECT_TRUE(rig.input.KeyCondition(0));
             // 250 + 749 makes 999 ms, the last value inside the range; one more millisecond
             // reaches 1000, which the upper bound excludes.
             rig.input.TimerAdjust(749);
             EXPECT_TRUE(rig.input.KeyCondition(0));
             rig.input.TimerAdjust(1);
             EXPECT_FALSE(rig.input.KeyCondition(0));
         }},
        {"auto-repeat adds nothing",
         [] {
             InputRig rig({MakeSet(EKS_DOWN, {{EKS_KB_A, 0, 1000}})});
             // Bit 30 says the key was already down before this message, which marks a repeat.
             // Such a message returns 0 and makes no entry, even though A is listed in the set.
             EXPECT_EQ(rig.input.ProcKeyMessage(nullptr, VOKMSG_KEYDOWN, 'A', 1 | (1 << 30)), 0);
             EXPECT_TRUE(rig.input.Entries().empty());
         }},
        {"Print Screen on key up, released at the next adjustment",
         [] {
             InputRig rig({MakeSet(EKS_UP, {{EKS_KB_SYSRQ, 0, 0, 100}})});
             // The press is passed over because Windows commonly delivers only the key-up for
             // Print Screen; an entry made on both would count the key twice.
             EXPECT_EQ(rig.Key(44, true), 0);
             EXPECT_TRUE(rig.input.Entries().empty());
             EXPECT_EQ(rig.Key(44, false), 1);
             ASSERT_EQ(rig.CountOf(EKS_KB_SYSRQ), 1u);
             EXPECT_FALSE(rig.input.KeyCondition(0));  // not released yet
             rig.input.TimerAdjust(10);
             // A release starts counting at 1, not 0, so that a released entry can be told from a
             // held one: 1 + 10 = 11 here, and the next 100 ms give 111.
             EXPECT_EQ(rig.input.Entries().front().released, 11u);
             EXPECT_TRUE(rig.input.KeyCondition(0));
             rig.input.TimerAdjust(100);  // lingered 111 > 100
             EXPECT_TRUE(rig.input.Entries().empty());
         }},
        {"a left click outside the view is taken but not recorded",
         [] {
             InputRig rig({MakeSet(EKS_DOWN, {{EKS_MOUSE_LEFT, 0, 1000}})});
             // An 800 wide view has columns 0 to 799. The stored pointer and the source are given
             // the same place so that they agree about where the click falls.
             rig.input.Pointer().x = 800;  // one past the right edge
             rig.input.Pointer().y = 10;
             rig.source->x = 800;
             rig.source->y = 10;
             EXPECT_EQ(rig.input.ProcKeyMessage(nullptr, VOKMSG_LBUTTONDOWN, 0, 0), 1);
             EXPECT_TRUE(rig.input.Entries().empty());
             EXPECT_FALSE(rig.input.LeftButtonFlag());
             rig.input.SetPickViewWH(900, 600);  // the pick view decides when set
             EXPECT_EQ(rig.input.ProcKeyMessage(nullptr, VOKMSG_LBUTTONDOWN, 0, 0), 1);
             EXPECT_EQ(rig.CountOf(EKS_MOUSE_LEFT), 1u);
             EXPECT_TRUE(rig.input.LeftButtonFlag());
         }},
        {"an extra key breaks a set without others allowed",
         [] {
             // Both sets ask for the same key and differ only in whether other keys are allowed,
             // so B's effect on each can be compared directly.
             InputRig rig({MakeSet(EKS_DOWN, {{EKS_KB_A, 0, 1000}}),
                           MakeSet(EKS_DOWN, {{EKS_KB_A, 0, 1000}}, true)});
             rig.Key('A', true);
             EXPECT_TRUE(rig.input.KeyCondition(0));
             rig.Key('B', true);
             EXPECT_FALSE(rig.input.KeyCondition(0));
             EXPECT_TRUE(rig.input.KeyCondition(1));
             // Once B is found up it no longer counts against the set.
             rig.source->down.erase('B');
             // The adjustment asks the source about each key: A is still down there and stays, now
             // held for 1 ms, while B is found up and stops breaking set 0.
             rig.input.TimerAdjust(1);
             EXPECT_TRUE(rig.input.KeyCondition(0));
         }},
        {"Alt sides by scan code, released at the next adjustment",
         [] {
             InputRig rig({MakeSet(EKS_DOWN, {{EKS_KB_LATL, 0, 1000}}, true)});
             rig.Key(18, true, 56);
             // Both Alt keys share virtual key 18 and scan code 56. The right one differs by the
             // extended-key flag, 0x100 here, which lands on bit 24 once the scan code is shifted.
             rig.Key(18, true, 56 | 0x100);
             ASSERT_EQ(rig.CountOf(EKS_KB_LATL), 1u);
             ASSERT_EQ(rig.CountOf(EKS_KB_RATL), 1u);
             EXPECT_TRUE(rig.input.KeyCondition(0));
             rig.input.SetKeyEndState();
             rig.input.TimerAdjust(5);  // no virtual key to ask: up at once
             EXPECT_FALSE(rig.input.KeyCondition(0));
         }},
        {"a virtual key without a name is 328",
         [] {
             InputRig rig({MakeSet(EKS_DOWN, {{EKS_KB_A, 0, 1000}})});
             // No set lists this key either, so its entry stands alone with a key set of -1.
             rig.Key(0xE5, true);
             ASSERT_EQ(rig.input.Entries().size(), 1u);
             EXPECT_EQ(rig.input.Entries().front().key, EKS_SEPARATOR);
             EXPECT_EQ(rig.input.Entries().front().keySet, -1);
         }},
        {"a set listing one key twice never holds",
         [] {
             InputRig rig({MakeSet(EKS_DOWN, {{EKS_KB_A, 0, 1000}, {EKS_KB_A, 0, 1000}})});
             rig.Key('A', true);
             // The five ticks see held times of 0 to 400 ms, all inside the range, so the time
             // window cannot be the reason for a false answer.
             for (int t = 0; t < 5; ++t) EXPECT_FALSE(rig.Tick(0, 100));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT returns only from the case's lambda, so the remaining cases still run.
        c.run();
    }
}

TEST(VokInputTriggers, EachTriggerCountsItsOwnWay) {
    struct Case {
        const char* name;
        SKeySet set;
        bool doubleClick;
        // The answer on each of six ticks of 100 ms with the key pressed
        // before the first and let go before the fourth (the release is
        // found by that tick's timing, after the rules ran).
        bool answers[6];
    };
    const Case cases[] = {
        {"up", MakeSet(EKS_UP, {{EKS_MOUSE_RIGHT, 0, 0, 150}}), false, {false, false, false, false, true, true}},
        {"down", MakeSet(EKS_DOWN, {{EKS_MOUSE_RIGHT, 100, 300}}), false, {false, true, true, false, false, false}},
        {"dbclick, double", MakeSet(EKS_DBCLICK, {{EKS_MOUSE_LEFT, 0, 1000}}), true,
         {true, true, true, true, false, false}},
        {"dbclick, single", MakeSet(EKS_DBCLICK, {{EKS_MOUSE_LEFT, 0, 1000}}), false,
         {false, false, false, false, false, false}},
        {"time every 200 in (0, 500)", MakeSet(EKS_TIME, {{EKS_MOUSE_RIGHT, 0, 500}}, false, 200),
         {}, {false, false, true, false, false, false}},
        // A period of 0 would divide by zero: it counts on every tick inside.
        {"time, period 0", MakeSet(EKS_TIME, {{EKS_MOUSE_RIGHT, 50, 500}}, false, 0), false,
         {false, true, true, true, false, false}},
        {"anykey counts nothing", MakeSet(EKS_ANYKEY, {{EKS_MOUSE_RIGHT, 0, 1000}}), false,
         {false, false, false, false, false, false}},
        {"empty set holds", MakeSet(EKS_DOWN, {}, true), false, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig({c.set});
        // The pointer and the source both sit inside the 800 by 600 view, since a left click
        // outside it is taken without making an entry.
        rig.input.Pointer().x = rig.source->x = 10;
        rig.input.Pointer().y = rig.source->y = 10;
        // The key count is tested first because the empty set has no first key; it then goes
        // through the right button branch.
        const bool left = c.set.keyCount && c.set.keys[0].key == EKS_MOUSE_LEFT;
        const int32_t vk = left ? 1 : 2;
        // The button is down at the source before the message goes in; otherwise the first tick's
        // timing would already find it released.
        rig.source->down.insert(vk);
        if (left) rig.input.ProcKeyMessage(nullptr, c.doubleClick ? VOKMSG_LBUTTONDBLCLK : VOKMSG_LBUTTONDOWN, 0, 0);
        else rig.input.ProcKeyMessage(nullptr, VOKMSG_RBUTTONDOWN, 0, 0);
        for (int t = 0; t < 6; ++t) {
            // Letting go before the tick at index 3 does not change that tick's answer, as the
            // source is asked only in the timing that follows the rules' test.
            if (t == 3) rig.source->down.erase(vk);
            EXPECT_EQ(rig.Tick(0, 100), c.answers[t]) << "tick " << t;
        }
    }
}

TEST(VokInputKeyMap, NamesAndVirtualKeysRoundTrip) {
    struct Row {
        int32_t key;
        int32_t vk;
    };
    const Row rows[] = {{EKS_MOUSE_LEFT, 1},    {EKS_MOUSE_CENTER, 4}, {EKS_KB_ESCAPE, 27},   {EKS_KB_0, 48},
                        {EKS_KB_MINUS, 189},    {EKS_KB_Q, 81},        {EKS_KB_LCONTROL, 162}, {EKS_KB_LSHIFT, 160},
                        {EKS_KB_RSHIFT, 161},   {EKS_KB_LMENU, 164},   {EKS_KB_RMENU, 165},   {EKS_KB_F10, 121},
                        {EKS_KB_NUMPAD0, 96},   {EKS_KB_F12, 123},     {EKS_KB_SYSRQ, 44},    {EKS_KB_SLEEP, 95},
                        {EKS_KB_DIVIDE_UP, 220}, {EKS_KB_APPS, 93},
                        // Names without a virtual key.
                        {EKS_MOUSE_SCROLL_UP, -1}, {EKS_KB_EQUALS, -1}, {EKS_KB_LATL, -1}, {EKS_KB_F13, -1},
                        {EKS_KB_NUMPADENTER, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(CVokInput::GetVKCodeFromEks(r.key), r.vk);
        // The way back is skipped for names without a code, for mouse buttons, which arrive as
        // messages of their own, and for codes 160 to 165: Shift, Ctrl and Alt are recognised by
        // the general codes 16 to 18 with a scan code.
        if (r.vk <= 4 || (r.vk >= 160 && r.vk <= 165)) continue;
        EXPECT_EQ(CVokInput::GetEksFromVKCode(uint32_t(r.vk), 0), r.key);
    }
    // Every keyboard name with a code maps back to itself.
    for (int32_t key = EKS_KB_ESCAPE; key <= EKS_KB_RATL; ++key) {
        const int32_t vk = CVokInput::GetVKCodeFromEks(key);
        if (vk < 0 || (vk >= 160 && vk <= 165)) continue;
        // This also rules out two of these names sharing a virtual key, since the way back could
        // return only one of them.
        EXPECT_EQ(CVokInput::GetEksFromVKCode(uint32_t(vk), 0), key) << key;
    }
    struct Side {
        uint32_t vk;
        uint32_t scan;
        int32_t key;
    };
    // The two Shift keys differ by scan code alone, 42 and 54, while the right Ctrl is 29 with the
    // extended flag, 0x11D, and the right Alt 56 with it, 0x138. Codes that cannot be named, 300
    // among them, give EKS_SEPARATOR.
    const Side sides[] = {{16, 42, EKS_KB_LSHIFT},    {16, 54, EKS_KB_RSHIFT},  {17, 29, EKS_KB_LCONTROL},
                          {17, 0x11D, EKS_KB_RCONTROL}, {18, 56, EKS_KB_LATL}, {18, 0x138, EKS_KB_RATL},
                          {160, 42, EKS_SEPARATOR},     {1, 0, EKS_SEPARATOR},  {300, 0, EKS_SEPARATOR}};
    for (const Side& s : sides)
        EXPECT_EQ(CVokInput::GetEksFromVKCode(s.vk, int64_t(s.scan) << 16 | 1), s.key) << s.vk << "/" << s.scan;
}

TEST(VokInputRecording, KeysGoToEverySetThatListsThem) {
    InputRig rig({MakeSet(EKS_DOWN, {{EKS_KB_A, 0, 1000}}), MakeSet(EKS_DOWN, {{EKS_KB_B, 0, 1000}}),
                  MakeSet(EKS_DOWN, {{EKS_NOKEY, 0, 1000}}, true), MakeSet(EKS_DOWN, {{EKS_KB_A, 0, 1000}}),
                  MakeSet(EKS_DOWN, {{EKS_NOKEY, 0, 1000}}, true)});
    rig.Key('A', true);
    // Sets 0 and 3 take A; set 2 a "nokey" entry (only the first such set).
    ASSERT_EQ(rig.input.Entries().size(), 3u);
    std::vector<int32_t> owners;
    for (const SKeyInfo& e : rig.input.Entries()) owners.push_back(e.keySet);
    // New entries go to the front, so sets served in the order 0, 2, 3 are read back as 3, 2, 0.
    EXPECT_EQ(owners, (std::vector<int32_t>{3, 2, 0}));
    const SKeyInfo& none = *std::next(rig.input.Entries().begin());
    EXPECT_EQ(none.key, EKS_NOKEY);
    // A "nokey" entry still remembers which key caused it, apart from the key that the set matches
    // on.
    EXPECT_EQ(none.actualKey, EKS_KB_A);
    // A second key: set 2 already has an entry, so set 4 gets the "nokey".
    rig.Key('C', true);
    EXPECT_EQ(rig.input.Entries().front().keySet, 4);
    EXPECT_EQ(rig.input.Entries().front().key, EKS_NOKEY);
    // A wheel step never makes "nokey" entries; with no set it stands alone.
    rig.input.ProcKeyMessage(nullptr, VOKMSG_MOUSEWHEEL, uint32_t(uint16_t(int16_t(-240))) << 16, 0);
    // The step of -240 travels as 0xFF10 in the high word. Its sign selects scroll down and the
    // entry stores the size, 240, while the pointer keeps the signed step.
    EXPECT_EQ(rig.input.Entries().front().key, EKS_MOUSE_SCROLL_DN);
    EXPECT_EQ(rig.input.Entries().front().value, 240);
    EXPECT_EQ(rig.input.Entries().front().keySet, -1);
    EXPECT_EQ(rig.input.Pointer().wheel, -240);
    // Without a table nothing is recorded.
    CVokInput bare;
    voktest::FakeInputSource::InstallIn(bare);
    bare.KeyDown(EKS_KB_A, 0, 0, 0, false);
    EXPECT_TRUE(bare.Entries().empty());
    // A key condition past the table is false.
    EXPECT_FALSE(rig.input.KeyCondition(5));
    EXPECT_FALSE(rig.input.KeyCondition(-1));
}

TEST(VokInputRecording, TheListIsCappedDroppingTheOldestReleasedFirst) {
    // The very long linger time keeps the released A from expiring, so only the cap can remove it.
    InputRig rig({MakeSet(EKS_UP, {{EKS_KB_A, 0, 0, 1000000}})});
    // One released entry, old, then many keys held down.
    rig.Key('A', true);
    // The condition has to be asked before the adjustment, because an entry that has not been
    // looked at is not timed and A would not be marked released.
    rig.input.KeyCondition(0);
    rig.source->down.erase('A');
    rig.input.TimerAdjust(1);
    ASSERT_EQ(rig.input.Entries().front().released, 1u);
    rig.source->down.insert('B');
    // Each message has bit 30 clear, so every one counts as a new press of B and adds an entry.
    // Together with A they fill the list exactly.
    for (size_t i = 0; i < CVokInput::kMaxEntries - 1; ++i) rig.input.ProcKeyMessage(nullptr, VOKMSG_KEYDOWN, 'B', 1);
    ASSERT_EQ(rig.input.Entries().size(), CVokInput::kMaxEntries);
    EXPECT_EQ(rig.input.Entries().back().key, EKS_KB_A);
    rig.input.ProcKeyMessage(nullptr, VOKMSG_KEYDOWN, 'B', 1);
    EXPECT_EQ(rig.input.Entries().size(), CVokInput::kMaxEntries);
    EXPECT_EQ(rig.CountOf(EKS_KB_A), 0u);  // the released one went
    // No released entry is left by now, yet a new key is still recorded at the front, so a held
    // entry has to give way.
    rig.input.ProcKeyMessage(nullptr, VOKMSG_KEYDOWN, 'C', 1);
    EXPECT_EQ(rig.input.Entries().size(), CVokInput::kMaxEntries);
    EXPECT_EQ(rig.input.Entries().front().key, EKS_KB_C);
}

TEST(VokInputCursor, ReadingsMoveThePointerAndALockPutsItBack) {
    InputRig rig({MakeSet(EKS_DOWN, {{EKS_MOUSE_RIGHT, 0, 1000}})});
    rig.source->x = 100;
    rig.source->y = 50;
    rig.input.PointAdjust();
    EXPECT_EQ(rig.input.Pointer().x, 100);
    // The pointer starts at 0, so the first reading counts as a move of the whole distance, 100.
    EXPECT_EQ(rig.input.Pointer().dx, 100);
    rig.source->down.insert(2);
    rig.input.ProcKeyMessage(nullptr, VOKMSG_RBUTTONDOWN, 0, 0);
    // This reference points at the live entry and is read again after the next move, so the entry
    // must not be dropped in between.
    const SKeyInfo& e = rig.input.Entries().front();
    EXPECT_EQ(e.pressX, 100);
    rig.source->x = 130;
    rig.source->y = 40;
    rig.input.PointAdjust();
    EXPECT_EQ(rig.input.Pointer().dx, 30);
    EXPECT_EQ(rig.input.Pointer().dy, -10);
    // The entry follows the cursor with its current place, while the place of the press stays
    // fixed, so the drag distance can be had from the two: 130 - 100 = 30.
    EXPECT_EQ(e.curX, 130);
    EXPECT_EQ(e.pressX, 100);
    // The lock point starts at (512, 384); a lock measures from it.
    EXPECT_EQ(rig.input.LockX(), 512);
    rig.input.LockCursor(400, 300);
    rig.source->x = 410;
    rig.source->y = 290;
    rig.input.PointAdjust();
    ASSERT_EQ(rig.source->warps.size(), 1u);
    EXPECT_EQ(rig.source->warps[0], std::make_pair(400, 300));
    // Under a lock the move is measured from the lock point and not from the last reading: 410 -
    // 400 = 10 and 290 - 300 = -10. Measured from (130, 40) it would be 280 and 250.
    EXPECT_EQ(rig.input.Pointer().dx, 10);
    EXPECT_EQ(rig.input.Pointer().dy, -10);
    rig.input.ClearCursorLock();
    rig.input.PointAdjust();
    EXPECT_EQ(rig.source->warps.size(), 1u);
    // A cursor that cannot be read does not move.
    rig.source->readable = false;
    rig.input.PointAdjust();
    // The failed reading sets the move to 0 and does not repeat the last one, which would let the
    // pointer drift.
    EXPECT_EQ(rig.input.Pointer().dx, 0);
    // The remembered point and the auxiliary values start as the rules expect.
    EXPECT_EQ(rig.input.Pointer().rememberedX, 0);
    for (float a : rig.input.Pointer().aux) EXPECT_EQ(a, 9999.0f);
}

TEST(VokInputTiming, EntriesLingerAsTheirSetSaysAndClicksWaitForTheUi) {
    InputRig rig({MakeSet(EKS_UP, {{EKS_MOUSE_LEFT, 0, 0, 50}})});
    rig.input.Pointer().x = rig.source->x = 5;
    rig.input.Pointer().y = rig.source->y = 5;
    rig.source->down.insert(1);
    rig.input.ProcKeyMessage(nullptr, VOKMSG_LBUTTONDOWN, 0, 0);
    rig.Tick(0, 10);
    rig.source->down.erase(1);
    rig.Tick(0, 10);  // found up
    // This tick answers with a release count of 1 and its timing raises it to 31, still within the
    // 50 ms allowed.
    EXPECT_TRUE(rig.Tick(0, 30));
    EXPECT_FALSE(rig.input.Entries().empty());
    // The answer is given at 31, before the timing reaches 61 and drops the entry, so the rules
    // see the click once more on the tick that removes it.
    EXPECT_TRUE(rig.Tick(0, 30));  // released 61 > 50
    EXPECT_TRUE(rig.input.Entries().empty());
    // An entry nobody looked at is not timed.
    rig.source->down.insert('Q');
    rig.Key('Q', true);
    rig.input.TimerAdjust(100);
    // Neither SetKeyEndState nor KeyCondition has run since the press, so the 100 ms are not
    // added.
    EXPECT_EQ(rig.input.Entries().front().held, 0u);
    // ReleaseKey empties the list at once, even though the source still reports Q as down.
    rig.input.ReleaseKey();
    EXPECT_TRUE(rig.input.Entries().empty());
}

}  // namespace
