// Library numbers 35-49 over a runtime with a recording display: the sound
// channels (and a sound whose instance went), animations, titles, the stop
// holds on a client and a zone server, placing and carrying actors, and the
// actor display against a transcription of its tables in tools/.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"
#include "game/runtime/movement/VokMoveFSM.h"
#include "tests/game/runtime/movement/MoveFixture.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/ScriptedGround.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

// A runtime whose live instances are the ones a test says.
class SaRuntime : public CVokEvent {
public:
    std::set<SInstance*> live;
    bool InstanceValid(SInstance* instance) override { return instance && live.count(instance); }
};

std::string SaNum(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

class SceneActor : public ::testing::Test {
protected:
    void Start(ENetType mode) {
        world = std::make_unique<voktest::MoveWorld>(mode);
        rt = std::make_unique<SaRuntime>();
        rt->SetNetType(mode);
        rt->Move().Init(mode, world->classes.data(), uint32_t(world->classes.size()), 1, &world->ownActorId,
                        &world->frameMs, &world->moveBan);
        rt->SetDisplay(&display);
        lib.SetGameEngine(rt->LibraryEngine());
    }
    void TearDown() override {
        if (rt) rt->SetDisplay(nullptr);
    }
    SInstance* Add(float x = 0, float y = 0, float z = 0) {
        SInstance* p = world->Add(x, y, z);
        rt->live.insert(p);
        voktest::MoveWorld::ClearFlags(p);
        return p;
    }
    // Calls library number n with the values given.
    SFuncCallParam& Call(int n, std::vector<UVokData> values, std::vector<SInstance*> valueInstances = {}) {
        block = SFuncCallParam{};
        block.funcId = n;
        for (size_t i = 0; i < values.size(); ++i) block.values[i] = values[i];
        for (size_t i = 0; i < valueInstances.size(); ++i) block.valueInstances[i] = valueInstances[i];
        EXPECT_TRUE(lib.Call(&block)) << n;
        return block;
    }
    static UVokData I(int32_t v) {
        UVokData d{};
        d.nData = v;
        return d;
    }
    static UVokData Fl(float v) {
        UVokData d{};
        d.fData = v;
        return d;
    }
    static UVokData P(SInstance* p) {
        UVokData d{};
        d.psData = p;
        return d;
    }
    // The display journal since the last look, instances as "A", "B", ...
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (const voktest::DisplayCall& c : display.calls) {
            std::string line = c.op;
            for (const void* h : c.handles) {
                std::string name = h ? "?" : "0";
                for (size_t k = 0; k < named.size(); ++k)
                    if (named[k] == h) name = std::string(1, char('A' + k));
                line += " " + name;
            }
            for (double a : c.args) line += " " + SaNum(a);
            out.push_back(line);
        }
        display.calls.clear();
        return out;
    }

    std::unique_ptr<voktest::MoveWorld> world;
    std::unique_ptr<SaRuntime> rt;
    voktest::FakeDisplay display;
    CVokExFunc lib;
    SFuncCallParam block;
    std::vector<const void*> named;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(SceneActor, SoundChannelsStopWhatTheyPlayedAndForgetWhatWent) {
    Start(NET_CLIENT);
    SInstance* a = Add();
    SInstance* b = Add();
    SInstance* c = Add();
    named = {a, b, c};
    // ChangeBgSound twice on channel 1: the first stops before the second
    // starts; channel 0 is not touched.
    Call(37, {I(1), I(20)}, {nullptr, a});
    EXPECT_EQ(Take(), (Lines{"SetSoundEntityTrackID 20 1", "ActScale A 20 1 -1 0 0"}));
    Call(37, {I(1), I(21)}, {nullptr, b});
    EXPECT_EQ(Take(), (Lines{"SetSoundEntityTrackID 21 1", "ActScale A 20 0 0 0 0", "ActScale B 21 1 -1 0 0"}));
    EXPECT_FALSE(lib.SoundChannel(0).used);
    // A channel outside 0-2: refused, nothing played.
    block = SFuncCallParam{};
    block.funcId = 37;
    block.values[0] = I(3);
    block.values[1] = I(20);
    block.valueInstances[1] = a;
    EXPECT_FALSE(lib.Call(&block));
    EXPECT_EQ(Take(), Lines{});
    // The talk channel.
    Call(38, {I(22)}, {c});
    Call(38, {I(23)}, {a});
    EXPECT_EQ(Take(), (Lines{"ActScale C 22 1 1 0 0", "ActScale C 22 0 0 0 0", "ActScale A 23 1 1 0 0"}));
    // Effect sounds change no channel.
    Call(39, {I(0), I(24)}, {nullptr, b});
    Call(39, {I(-1), I(24)}, {nullptr, b});
    Call(39, {I(7), I(24)}, {nullptr, b});
    EXPECT_EQ(Take(), (Lines{"ActScale B 24 0 0 0 0", "ActScale B 24 1 -2 0 0", "ActScale B 24 1 1 0 0"}));
    EXPECT_EQ(lib.SoundChannel(1).instance, b);

    // b goes; a new record takes its place and serial: channel 1's sound
    // is not stopped when the channel is used again.
    rt->live.erase(b);
    Call(37, {I(1), I(25)}, {nullptr, c});
    EXPECT_EQ(Take(), (Lines{"SetSoundEntityTrackID 25 1", "ActScale C 25 1 -1 0 0"}));
    // A record made again at a remembered address is another record.
    const uint64_t serial = c->ndSerial;
    c->ndSerial = serial + 1000;
    Call(37, {I(1), I(26)}, {nullptr, a});
    EXPECT_EQ(Take(), (Lines{"SetSoundEntityTrackID 26 1", "ActScale A 26 1 -1 0 0"}));
    c->ndSerial = serial;
    // A sound of the display's own list (no instance) is remembered too.
    Call(38, {I(10005)}, {nullptr});
    Call(38, {I(23)}, {a});
    EXPECT_EQ(Take(), (Lines{"ActScale A 23 0 0 0 0", "ActScale 0 10005 1 1 0 0", "ActScale 0 10005 0 0 0 0",
                             "ActScale A 23 1 1 0 0"}));
}

TEST_F(SceneActor, SerialsDifferForEveryRecordMade) {
    std::set<uint64_t> seen;
    SInstancePool pool;
    pool.Preallocate(1, true, 3);
    for (int k = 0; k < 5; ++k) {
        SInstance* p = pool.Create(true, 3);
        EXPECT_TRUE(seen.insert(p->ndSerial).second);
        pool.Release(p);
    }
}

TEST_F(SceneActor, RefreshStateAnimationAndDefaultAnimation) {
    Start(NET_CLIENT);
    SInstance* a = Add();
    named = {a};
    EXPECT_EQ(Call(35, {}).result.raw & 0xFF, 0u);
    rt->MutableResData().m_renderer.width = 10;
    rt->ResizeView(false, true, 800, 600, 0);
    EXPECT_EQ(Call(35, {}).result.raw & 0xFF, 1u);
    EXPECT_EQ(Call(35, {}).result.raw & 0xFF, 1u);
    EXPECT_EQ(Call(36, {}).result.raw & 0xFF, 1u);
    EXPECT_EQ(Call(35, {}).result.raw & 0xFF, 0u);
    Take();

    display.boolAnswers["ActAnimation"] = true;
    SFuncCallParam& r = Call(40, {P(a), I(30), I(7), I(1), Fl(0.5f), Fl(0.25f), I(9), I(2), Fl(1.5f), I(-1), I(3)});
    EXPECT_EQ(r.result.nData, 1);
    EXPECT_EQ(Take(), (Lines{"ActAnimation A 30 7 1 0.5 0.25 9 2 1.5 -1 3"}));
    // A slot past the instance's names no display object: no call.
    block = SFuncCallParam{};
    block.funcId = 40;
    block.values[0] = P(a);
    block.values[1] = I(5000);
    EXPECT_FALSE(lib.Call(&block));
    EXPECT_EQ(Take(), Lines{});

    a->nDefAnimationID = 3;
    struct Case {
        SInstance* instance;
        int32_t id;
        bool ok;
        int32_t after;
    } cases[] = {{a, -1, false, 3}, {a, 0, false, 3}, {nullptr, 5, false, 3}, {a, 8, true, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Call(42, {P(c.instance), I(c.id)}).result.raw & 0xFF, c.ok ? 1u : 0u);
        EXPECT_EQ(a->nDefAnimationID, c.after);
    }
}

// Titles: the last match list whose head has the three slots (the name a
// text) is read; the first entry whose range holds the value wins.
TEST_F(SceneActor, TitlesComeFromTheLastFittingMatchList) {
    Start(NET_CLIENT);
    constexpr uint32_t kLow = 30, kHigh = 31, kName = 11;  // int, int, the reference slot
    SSubstance& cls = world->classes[0];
    cls.pndType[kName] = EDT_STRING;
    SInstance* rows[3];
    const int32_t ranges[3][2] = {{0, 9}, {10, 19}, {20, 29}};
    const char* names[3] = {"novice", "adept", nullptr};
    std::vector<SInstanceIndex> entries(3);
    for (int k = 0; k < 3; ++k) {
        rows[k] = Add();
        rows[k]->uData[kLow].nData = ranges[k][0];
        rows[k]->uData[kHigh].nData = ranges[k][1];
        rows[k]->uData[kName].pcData = names[k] ? DupText(names[k], std::strlen(names[k])) : nullptr;
        entries[size_t(k)].instance = rows[k];
        if (k) {
            entries[size_t(k - 1)].next = &entries[size_t(k)];
            entries[size_t(k)].prev = &entries[size_t(k - 1)];
        }
    }
    // List 0 holds the title rows, list 1 a record of the other class that
    // lacks a text name slot.
    world->classes[1].pndType[kName] = EDT_INSTANCE;
    SInstance* other = world->Add(0, 0, 0, 1);
    rt->live.insert(other);
    SInstanceIndex otherEntry;
    otherEntry.instance = other;
    SPick pick;
    pick.slotCount = 2;
    pick.tuples[0].head = &entries[0];
    pick.tuples[1].head = &otherEntry;
    struct Case {
        int32_t value;
        bool ok;
        const char* text;
    } cases[] = {{5, true, "novice"}, {10, true, "adept"}, {19, true, "adept"}, {25, false, ""}, {40, true, ""}};
    char out[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(lib.GetTitle(out, sizeof out, &pick, kLow, kHigh, kName, c.value), c.ok);
        EXPECT_STREQ(out, c.text);
    }
    // No condition, no lists, a name slot that is no text in every list.
    EXPECT_FALSE(lib.GetTitle(out, sizeof out, nullptr, kLow, kHigh, kName, 5));
    SPick empty;
    EXPECT_FALSE(lib.GetTitle(out, sizeof out, &empty, kLow, kHigh, kName, 5));
    EXPECT_FALSE(lib.GetTitle(out, sizeof out, &pick, kLow, kHigh, kLow, 5));
    EXPECT_FALSE(lib.GetTitle(out, sizeof out, &pick, kLow, kHigh, 5000, 5));
    for (SInstance* p : rows) FreeText(p->uData[kName].pcData);
}

// The stop holds: three running kinds by three new kinds, on a client (the
// local counters) and on a zone server (the network counters with their
// change flags); the counters after each step.
TEST_F(SceneActor, StopTurnsARunningStopIntoTheNewOne) {
    for (ENetType mode : {NET_CLIENT, NET_ZONE_SERVER}) {
        for (int32_t running = 0; running < 3; ++running) {
            for (int32_t flag = 0; flag < 3; ++flag) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " running " << running << " new " << flag);
                Start(mode);
                SInstance* p = Add();
                const auto counters = [&]() {
                    if (mode == NET_CLIENT) return std::pair{p->motion.nMoveLimitNum, p->motion.nRotateLimitNum};
                    return std::pair{motion::I(p, EUA_MOVE_LIMIT_NUM), motion::I(p, EUA_ROTATE_LIMIT_NUM)};
                };
                EXPECT_EQ(Call(45, {P(p), I(3000), I(running)}).result.raw & 0xFF, 1u);
                const std::pair<int, int> first{running != 2, running != 1};
                EXPECT_EQ(counters(), first);
                EXPECT_EQ(p->motion.nAutoLimitType, running);
                EXPECT_EQ(p->motion.nStopTime, 3000);
                EXPECT_EQ(motion::I(p, EUA_STOP), 1);
                voktest::MoveWorld::ClearFlags(p);
                p->motion.nStopElapsed = 700;
                EXPECT_EQ(Call(45, {P(p), I(2000), I(flag)}).result.raw & 0xFF, 1u);
                const std::pair<int, int> second{flag != 2, flag != 1};
                EXPECT_EQ(counters(), second);
                EXPECT_EQ(p->motion.nAutoLimitType, flag);
                EXPECT_EQ(p->motion.nStopTime, 2000);
                EXPECT_EQ(p->motion.nStopElapsed, 0);
                std::vector<uint32_t> flagged = voktest::MoveWorld::Flagged(p);
                const bool moveChanged = first.first != second.first, rotateChanged = first.second != second.second;
                std::vector<uint32_t> want;
                if (mode != NET_CLIENT && moveChanged) want.push_back(EUA_MOVE_LIMIT_NUM);
                if (mode != NET_CLIENT && rotateChanged) want.push_back(EUA_ROTATE_LIMIT_NUM);
                want.insert(want.begin(), EUA_STOP);
                std::sort(want.begin(), want.end());
                EXPECT_EQ(flagged, want);
            }
        }
    }
}

TEST_F(SceneActor, StopRestoreResetAndControlEdgeCases) {
    Start(NET_CLIENT);
    SInstance* p = Add();
    // A timed move stop raises the move counter once and sets the stop.
    Call(45, {P(p), I(3000), I(1)});
    EXPECT_EQ(p->motion.nMoveLimitNum, 1);
    EXPECT_EQ(p->motion.nRotateLimitNum, 0);
    EXPECT_EQ(motion::I(p, EUA_STOP), 1);
    // A kept hold at 0 is logged and set to 1.
    p->motion.nMoveLimitNum = 0;
    Call(45, {P(p), I(1000), I(1)});
    EXPECT_EQ(p->motion.nMoveLimitNum, 1);
    // A kind of 3 is refused: nothing recorded, no counter touched.
    const SMotionBlock before = p->motion;
    EXPECT_EQ(Call(45, {P(p), I(1000), I(3)}).result.raw & 0xFF, 0u);
    EXPECT_EQ(p->motion.nAutoLimitType, before.nAutoLimitType);
    EXPECT_EQ(p->motion.nStopTime, before.nStopTime);
    EXPECT_EQ(p->motion.nMoveLimitNum, before.nMoveLimitNum);
    EXPECT_EQ(Call(45, {P(nullptr), I(1000), I(1)}).result.raw & 0xFF, 0u);
    // An endless stop does not record a timer.
    SInstance* q = Add();
    Call(45, {P(q), I(-1), I(0)});
    EXPECT_EQ(q->motion.nStopTime, -1);
    EXPECT_EQ(q->motion.nMoveLimitNum, 1);
    EXPECT_EQ(q->motion.nRotateLimitNum, 1);
    // Restore by flag; out of range refused.
    Call(46, {P(q), I(2)});
    EXPECT_EQ(q->motion.nRotateLimitNum, 0);
    EXPECT_EQ(q->motion.nMoveLimitNum, 1);
    EXPECT_EQ(Call(46, {P(q), I(3)}).result.raw & 0xFF, 0u);
    EXPECT_EQ(q->motion.nMoveLimitNum, 1);
    // Reset and control change are the zone server's.
    EXPECT_EQ(Call(47, {P(q)}).result.raw & 0xFF, 0u);
    EXPECT_EQ(Call(44, {P(q), P(p)}).result.raw & 0xFF, 0u);

    Start(NET_ZONE_SERVER);
    SInstance* s = Add();
    SInstance* owner = Add();
    motion::SetI(owner, EUA_ID, 4242, false);
    Call(45, {P(s), I(3000), I(0)});
    EXPECT_EQ(Call(47, {P(s)}).result.raw & 0xFF, 1u);
    EXPECT_EQ(motion::I(s, EUA_MOVE_LIMIT_NUM), 0);
    EXPECT_EQ(motion::I(s, EUA_ROTATE_LIMIT_NUM), 0);
    EXPECT_EQ(s->motion.nStopTime, -1);
    EXPECT_EQ(s->motion.nStopElapsed, -1);
    EXPECT_EQ(motion::I(s, EUA_STOP), 0);
    voktest::MoveWorld::ClearFlags(s);
    EXPECT_EQ(Call(44, {P(s), P(owner)}).result.raw & 0xFF, 1u);
    EXPECT_EQ(motion::I(s, EUA_CONTROL_ID), 4242);
    EXPECT_EQ(voktest::MoveWorld::Flagged(s), (std::vector<uint32_t>{EUA_CONTROL_ID}));
    EXPECT_EQ(Call(44, {P(nullptr), P(owner)}).result.raw & 0xFF, 0u);
}

TEST_F(SceneActor, BirthPlacesAndFrameChanges) {
    Start(NET_ZONE_SERVER);
    SInstance* p = Add(3, 0, 5);
    motion::SetF(p, EUA_DIR, 90, false);
    // Team of 4, member 1, radius 2, facing 90: 2 toward -z.
    EXPECT_EQ(Call(48, {P(p), I(4), I(1), Fl(2)}).result.raw & 0xFF, 1u);
    EXPECT_NEAR(motion::F(p, EUA_POS_X), 3, 1e-5);
    EXPECT_NEAR(motion::F(p, EUA_POS_Z), 3, 1e-5);
    EXPECT_NEAR(motion::F(p, EUA_TARGET_Z), 3, 1e-5);
    EXPECT_EQ(voktest::MoveWorld::Flagged(p),
              (std::vector<uint32_t>{EUA_POS_X, EUA_POS_Z, EUA_TARGET_X, EUA_TARGET_Z}));
    voktest::MoveWorld::ClearFlags(p);
    EXPECT_EQ(Call(48, {P(p), I(1), I(0), Fl(2)}).result.raw & 0xFF, 1u);
    EXPECT_TRUE(voktest::MoveWorld::Flagged(p).empty());
    EXPECT_EQ(Call(48, {P(p), I(0), I(0), Fl(2)}).result.raw & 0xFF, 0u);

    // Origins (0, 0) and (10, 0), 90 degrees: (1, 0) goes to (10, -1).
    SInstance* q = Add(1, 0, 0);
    motion::SetF(q, EUA_DIR, 300, false);
    EXPECT_EQ(Call(49, {P(q), Fl(0), Fl(0), Fl(10), Fl(0), Fl(90)}).result.raw & 0xFF, 1u);
    EXPECT_NEAR(motion::F(q, EUA_POS_X), 10, 1e-5);
    EXPECT_NEAR(motion::F(q, EUA_POS_Z), -1, 1e-5);
    EXPECT_FLOAT_EQ(motion::F(q, EUA_DIR), 30);
    EXPECT_EQ(voktest::MoveWorld::Flagged(q), (std::vector<uint32_t>{EUA_POS_X, EUA_POS_Z}));
    // Values that are not numbers leave the instance where it is.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Call(49, {P(q), Fl(0), Fl(bad), Fl(10), Fl(0), Fl(90)}).result.raw & 0xFF, 0u);
        EXPECT_EQ(Call(49, {P(q), Fl(0), Fl(0), Fl(10), Fl(0), Fl(bad)}).result.raw & 0xFF, 0u);
        EXPECT_NEAR(motion::F(q, EUA_POS_X), 10, 1e-5);
    }

    Start(NET_CLIENT);
    SInstance* c = Add();
    EXPECT_EQ(Call(48, {P(c), I(4), I(1), Fl(2)}).result.raw & 0xFF, 0u);
}

// The examples of the actor display, then its yaw for what is no number.
TEST_F(SceneActor, ActorDisplayExamplesAndYaw) {
    Start(NET_CLIENT);
    SInstance* p = Add();
    named = {p};
    motion::SetI(p, EUA_ACTION, 80, false);
    motion::SetF(p, EUA_MOVE_DIR, 90, false);
    motion::SetF(p, EUA_DIR, 10, false);
    p->motion.bRelativeDir = 0;
    Call(41, {P(p), I(40), I(100), I(0), Fl(1)});
    EXPECT_EQ(Take(), (Lines{"ActAnimation A 40 0 0 1 0 92 0 1 -1 0", "ActRotate A 40 0 10 0"}));
    p->motion.bRelativeDir = 1;
    Call(41, {P(p), I(40), I(100), I(0), Fl(1)});
    EXPECT_EQ(Take(), (Lines{"ActAnimation A 40 0 0 1 0 94 0 1 -1 0"}));
    p->motion.bRelativeDir = 0;
    Call(43, {P(p), I(40), I(100), I(0), Fl(1)});
    EXPECT_EQ(Take(), (Lines{"ActRotate A 40 0 10 0"}));
    motion::SetI(p, EUA_ACTION, 65, false);
    Call(43, {P(p), I(40), I(100), I(0), Fl(1)});
    EXPECT_EQ(Take(), (Lines{"ActAnimation A 40 0 0 1 0 92 0 1 -1 0", "ActRotate A 40 0 10 0"}));
    EXPECT_EQ(motion::I(p, EUA_ACTION), 80);
    EXPECT_EQ(p->motion.nShownAction, 65);
    // A key past the instance's slots names no object: nothing is called.
    Call(43, {P(p), I(5000), I(100), I(0), Fl(1)});
    EXPECT_EQ(Take(), Lines{});

    struct Case {
        float dir, yaw;
        int32_t out;
    } cases[] = {{10, 0, 10},      {359.5f, 45, 44}, {0, -45, 315},  {-400, 0, 320},         {NAN, 0, 0},
                 {INFINITY, 0, 0}, {1e30f, 0, 0},    {-1e30f, 0, 0}, {2147483520.f, 200, 0}, {0, NAN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir << " " << c.yaw);
        EXPECT_EQ(CVokExFunc::ShownYaw(c.dir, c.yaw), c.out);
    }
}

// Every combination the transcription in tools/ lists: the animations
// played, the turn, the action moved on, the shown action and the yaw.
TEST_F(SceneActor, ActorDisplayAgreesWithTheTranscriptionOfItsTables) {
    const std::string cmd = "python3 " + voktest::SourcePath("tools/actor_display_model.py");
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string model;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) model.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0);
    Start(NET_CLIENT);
    SInstance* p = Add();
    named = {p};
    std::istringstream lines(model);
    std::string line;
    size_t count = 0, wrong = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        int32_t mode = 0, action = 0, rel = 0, apply = 0;
        float moveDir = 0, facing = 0;
        in >> mode >> action >> moveDir >> rel >> apply >> facing;
        ASSERT_FALSE(in.fail()) << line;
        motion::SetI(p, EUA_ACTION, action, false);
        motion::SetF(p, EUA_MOVE_DIR, moveDir, false);
        motion::SetF(p, EUA_DIR, facing, false);
        p->motion.bRelativeDir = rel;
        p->motion.nShownAction = 55;
        p->motion.fShowYaw = 12.5f;
        display.calls.clear();
        lib.ActorDisplay(p, 40, 200, mode, 1.5f, apply != 0);
        std::string got;
        for (const voktest::DisplayCall& c : display.calls) {
            // The ground normal is asked before the up axis is turned.
            if (c.op == "GetSceneNormal") continue;
            if (!got.empty()) got += " ; ";
            if (c.op == "ActAnimation")
                got += "anim " + SaNum(c.args[1]) + " " + SaNum(c.args[3]) + " " + SaNum(c.args[5]) + " " +
                       SaNum(c.args[7]) + " " + SaNum(c.args[8]);
            else if (c.op == "ActRotate") got += "rot " + SaNum(c.args[2]);
            else if (c.op == "RotateUp2Vec") got += "up";
            else got += c.op;
        }
        got += " | act " + std::to_string(motion::I(p, EUA_ACTION)) + " shown " +
               std::to_string(p->motion.nShownAction) + " yaw " + SaNum(p->motion.fShowYaw);
        const std::string want = line.substr(line.find(" | ") + 3);
        ++count;
        if (got != want && ++wrong <= 10) ADD_FAILURE() << line << "\n ours: " << got;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(count, 100000u);
}

// A timed stop lets go by itself: the movement's stop check counts the
// frames until the stop's time is over and lowers the hold it added.
TEST_F(SceneActor, ATimedStopIsReleasedWhenItsTimeIsOver) {
    Start(NET_CLIENT);
    SInstance* p = Add();
    Call(45, {P(p), I(3000), I(1)});
    ASSERT_EQ(p->motion.nMoveLimitNum, 1);
    int frames = 0;
    while (p->motion.nMoveLimitNum > 0 && frames < 200) {
        rt->Move().MoveTarget(p);
        ++frames;
    }
    EXPECT_EQ(frames, 3000 / int(world->frameMs));
    EXPECT_EQ(p->motion.nStopTime, -1);
    EXPECT_EQ(p->motion.nRotateLimitNum, 0);
}

// Water and heights of the display object, the members no script number
// reaches, over a scripted ground: ground 0 and a water surface at 1 (kind
// 12), or land at 2 (kind 21); the swimming depth is 1.2.
TEST_F(SceneActor, WaterStatesAndShownHeights) {
    Start(NET_CLIENT);
    SInstance* p = Add();
    voktest::ScriptedGround ground;
    float groundY = 0, surfaceY = 1;
    int kind = 12;
    bool answers = true;
    ground.specialInfo = [&](float, float, float, float& g, float& s, int& k) {
        g = groundY;
        s = surfaceY;
        k = kind;
        return answers;
    };
    struct Case {
        const char* what;
        float y, groundY, surfaceY;
        int kind;
        int32_t action;
        int water;  // GetWaterInfo
        bool inFlight;
        float shownY;     // GetInstanceSceneY
        float waterDeep;  // kept by it
    } cases[] = {
        {"shallow water, standing below the surface", 0.5f, 0, 1, 12, 64, 1, false, 0, 1},
        {"deep water, standing", 0.5f, -3, 1, 12, 64, 2, false, 1, 4},
        {"shallow water, wading", 0.5f, 0, 1, 12, 72, 1, false, 0, 1},
        {"shallow water, walking stands on the surface", 0.5f, 0, 1, 12, 80, 1, false, 1, 1},
        {"above the water, standing", 2.0f, 0, 1, 12, 83, 0, false, 1, 0},
        {"above the water, jumping still counts as in it", 2.0f, 0, 1, 12, 84, 1, false, 2, 0},
        {"land, walking stands on the ground", 5.0f, 0, 2, 21, 80, 0, false, 2, 0},
        {"land, jumping keeps its height", 5.0f, 0, 2, 21, 69, 0, false, 5, 0},
        {"land, in flight from the start height", 5.0f, 0, 2, 21, 85, 0, true, 7, 0},
    };
    p->motion.fFlyStartY = 7;
    p->motion.fSwimDeep = 1.2f;
    lib.SetSwimDeep(p, 1.2f);
    rt->SetDisplay(&ground);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        motion::SetF(p, EUA_POS_Y, c.y, false);
        motion::SetI(p, EUA_ACTION, c.action, false);
        groundY = c.groundY;
        surfaceY = c.surfaceY;
        kind = c.kind;
        EXPECT_EQ(lib.GetWaterInfo(p), c.water);
        EXPECT_FLOAT_EQ(lib.GetInstanceSceneY(p, c.inFlight), c.shownY);
        EXPECT_FLOAT_EQ(lib.WaterDeep(), c.waterDeep);
    }
    // A ground mode of 1 keeps the instance's own height; a display that
    // cannot answer leaves it too; no display answers 0.
    motion::SetI(p, EUA_ACTION, 80, false);
    p->motion.nGroundMode = 1;
    EXPECT_FLOAT_EQ(lib.GetInstanceSceneY(p, false), 5.0f);
    p->motion.nGroundMode = 0;
    answers = false;
    EXPECT_FLOAT_EQ(lib.GetInstanceSceneY(p, false), 5.0f);
    rt->SetDisplay(nullptr);
    EXPECT_FLOAT_EQ(lib.GetInstanceSceneY(p, false), 0.0f);
    rt->SetDisplay(&display);
}

// A class may give a motion number to a slot of another kind: a text there
// is never overwritten with a number.
TEST_F(SceneActor, MotionNumbersNeverOverwriteATextSlot) {
    Start(NET_ZONE_SERVER);
    world->classes[0].pndType[EUA_TARGET_X] = EDT_STRING;
    world->classes[0].pndType[EUA_CONTROL_ID] = EDT_STRING;
    SInstance* p = Add(3, 0, 5);
    char* text = DupText("pen", 3);
    p->uData[EUA_TARGET_X].pcData = text;
    p->uData[EUA_CONTROL_ID].pcData = text;
    SInstance* owner = Add();
    EXPECT_EQ(Call(48, {P(p), I(4), I(1), Fl(2)}).result.raw & 0xFF, 1u);
    Call(44, {P(p), P(owner)});
    EXPECT_EQ(p->uData[EUA_TARGET_X].pcData, text);
    EXPECT_EQ(p->uData[EUA_CONTROL_ID].pcData, text);
    EXPECT_NEAR(motion::F(p, EUA_POS_X), 5, 1e-5);  // facing 0, member 1 of 4: angle 0
    FreeText(text);
}
