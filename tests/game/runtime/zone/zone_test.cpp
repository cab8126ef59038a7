// The runtime object as its host sees it before any game is loaded: its
// answers, the host's callbacks, the window and cursor, the text fields' cuts,
// the seams it starts with and the order in which it goes down.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/data/ResRecords.h"
#include "game/runtime/base/KeyStr.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/RecordingRuntimeSeams.h"

namespace {

using VokD3D::CVokZone;
using VokD3D::IVokEngine;

// Every value here is read before any host call except StartWorkThread, which sits inside the
// table and must already answer true on an untouched object.
TEST(VokZone, AFreshObjectAnswersItsDefaults) {
    CVokZone zone;
    struct Case {
        const char* what;
        // Flags, counters, stamps and sensor readings share one table by widening to double. That
        // is exact for 32-bit integers, so the EXPECT_EQ below can compare without a tolerance.
        // Pointers enter as the result of a null test.
        double got;
        double want;
    } cases[] = {
        {"IsExit", zone.IsExit(), 0},
        {"GetReadState", zone.GetReadState(), 0},
        {"GetStatus", static_cast<double>(zone.GetStatus()), 1},
        {"StartWorkThread", zone.StartWorkThread(), 1},
        {"GetExclusivebyIni", zone.GetExclusivebyIni(), 0},
        {"GetInitIAPState", static_cast<double>(zone.GetInitIAPState()), 0},
        {"GetOrderState", static_cast<double>(zone.GetOrderState()), 0},
        {"GetQueryState", static_cast<double>(zone.GetQueryState()), 0},
        {"GetAddDMBState", static_cast<double>(zone.GetAddDMBState()), 0},
        {"tick enabled", zone.TickEnabled(), 1},
        {"tick done", zone.TickDone(), 1},
        {"tick idle", zone.m_bTickIdle, 1},
        {"initialised", zone.m_bInitialised, 0},
        {"frame start", static_cast<double>(zone.FrameStart()), 0},
        {"phase stamp", static_cast<double>(zone.PhaseStamp()), 0},
        {"current level", zone.CurrentLevel(), 0},
        {"keep flag", zone.KeepFlag(), 0},
        {"sensor x", zone.SensorX(), 0},
        {"sensor y", zone.SensorY(), 0},
        {"sensor z", zone.SensorZ(), 0},
        {"host net state", static_cast<double>(zone.HostNetState()), 0},
        {"share finished", static_cast<double>(zone.ShareFinished()), 0},
        {"app info texts", static_cast<double>(zone.AppInfo().size()), 0},
        {"display", zone.GetSenceDisplay() == nullptr, 1},
        {"main window", zone.MainWindow() == nullptr, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(zone.HttpResponse(), "NULL");
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(zone.GetUGDFileName(), "");
    // The host holds the runtime as IVokEngine at the runtime's own address.
    IVokEngine* engine = &zone;
    // Both sides are cast to void* on purpose. Compared as typed pointers, &zone would first
    // convert to IVokEngine* and the test would pass even if the base sat at an offset.
    EXPECT_EQ(static_cast<void*>(engine), static_cast<void*>(&zone));
}

// The result callbacks turn a yes into state 2 and a no into state 3. The add callback judges by
// sign instead: 5 gives 2, while 0 and -4 both give 3. Share and net state keep the host's number
// as it came, negative ones included.
TEST(VokZone, HostAnswersSetTheirStates) {
    struct Case {
        const char* what;
        std::function<void(CVokZone&)> call;
        // A pointer to a const member function fits here because std::function passes the zone as
        // the object to call it on.
        std::function<int32_t(const CVokZone&)> state;
        int32_t want;
    } cases[] = {
        {"init IAP true", [](CVokZone& z) { z.NotiyInitIAPResult(true); }, &CVokZone::GetInitIAPState, 2},
        {"init IAP false", [](CVokZone& z) { z.NotiyInitIAPResult(false); }, &CVokZone::GetInitIAPState, 3},
        {"order true", [](CVokZone& z) { z.NotiyOrderResult(true); }, &CVokZone::GetOrderState, 2},
        {"order false", [](CVokZone& z) { z.NotiyOrderResult(false); }, &CVokZone::GetOrderState, 3},
        {"query true", [](CVokZone& z) { z.NotifyQueryResult(true); }, &CVokZone::GetQueryState, 2},
        {"query false", [](CVokZone& z) { z.NotifyQueryResult(false); }, &CVokZone::GetQueryState, 3},
        {"add 0", [](CVokZone& z) { z.NotifyAddDMBResult(0); }, &CVokZone::GetAddDMBState, 3},
        {"add -4", [](CVokZone& z) { z.NotifyAddDMBResult(-4); }, &CVokZone::GetAddDMBState, 3},
        {"add 5", [](CVokZone& z) { z.NotifyAddDMBResult(5); }, &CVokZone::GetAddDMBState, 2},
        {"share", [](CVokZone& z) { z.SendToWXFinish(7); }, &CVokZone::ShareFinished, 7},
        {"net state", [](CVokZone& z) { z.NotifyNetState(-2); }, &CVokZone::HostNetState, -2},
    };
    for (const Case& c : cases) {
        // A new zone for each row keeps a state set by one callback from satisfying the next row.
        CVokZone zone;
        c.call(zone);
        EXPECT_EQ(c.state(zone), c.want) << c.what;
    }
}

// The second call matters: the flag follows the latest answer and does not latch once it has been
// true.
TEST(VokZone, QuitResultSetsTheExitFlagBothWays) {
    CVokZone zone;
    zone.NotifyQuitResult(true);
    EXPECT_TRUE(zone.IsExit());
    zone.NotifyQuitResult(false);
    EXPECT_FALSE(zone.IsExit());
}

TEST(VokZone, ANullMainWindowIsRefusedAndChangesNothing) {
    CVokZone zone;
    // Any non-null address will do as a window handle here. Setting it first lets the refused
    // nulls be told apart from a window that was never set.
    int window = 0;
    EXPECT_TRUE(zone.SetMainWindow(&window));
    EXPECT_FALSE(zone.SetMainWindow(nullptr));
    EXPECT_EQ(zone.MainWindow(), &window);
    EXPECT_FALSE(zone.SetBrowserMainWindow(nullptr));
    EXPECT_EQ(zone.MainWindow(), &window);
}

TEST(VokZone, ACursorOutsideTheTableKeepsTheCurrentOneAndReappliesIt) {
    // With a table of 3 the valid indexes are 0 to 2, so -1 and 3 test the first index outside on
    // either side. Every row starts from cursor 1, which is what a refused index must leave
    // behind.
    struct Case {
        int n;
        int want;
    } cases[] = {{2, 2}, {0, 0}, {-1, 1}, {3, 1}, {1000, 1}};
    for (const Case& c : cases) {
        CVokZone zone;
        std::vector<int> applied;
        // The hook goes in before the first SetRHCursor so that it records both calls.
        zone.SetCursorHook([&](int cursor) { applied.push_back(cursor); });
        zone.SetCursorCount(3);
        zone.SetRHCursor(1);
        zone.SetRHCursor(c.n);
        EXPECT_EQ(zone.CurrentCursor(), c.want) << c.n;
        // A refused index still reaches the hook: asking for 3 records {1, 1}, not just {1}.
        // Asking for 2 records {1, 2}.
        EXPECT_EQ(applied, (std::vector<int>{1, c.want})) << c.n;
    }
    // Without a cursor table every index is outside it.
    CVokZone bare;
    bare.SetRHCursor(0);
    EXPECT_EQ(bare.CurrentCursor(), 0);
}

TEST(VokZone, LongHostTextsAreCutToTheirFields) {
    const std::string longText(5000, 'a');
    // A double-byte character straddling the cut goes whole.
    const std::string straddling = std::string(258, 'b') + "\xb0\xa1" + "tail";
    // The app info text keeps at most 259 bytes. In the straddling row the two-byte character
    // occupies bytes 258 and 259, so a plain cut would keep only its first half; both halves are
    // dropped and 258 bytes remain. The same 264 bytes fit the response field, which keeps them
    // whole.
    struct Case {
        const char* what;
        std::string in;
        std::string appInfo;
        std::string http;
    } cases[] = {
        {"short", "hello", "hello", "hello"},
        {"empty", "", "", ""},
        {"long", longText, longText.substr(0, 259), longText.substr(0, VokD3D::kHttpResponseBytes - 1)},
        {"straddling", straddling, std::string(258, 'b'), straddling},
    };
    for (const Case& c : cases) {
        CVokZone zone;
        zone.AddAppInfo(c.in.c_str());
        zone.SetHttpResponse(c.in.c_str());
        // This one is an ASSERT because front() on an empty container is undefined.
        ASSERT_EQ(zone.AppInfo().size(), 1u) << c.what;
        EXPECT_EQ(zone.AppInfo().front(), c.appInfo) << c.what;
        EXPECT_EQ(zone.HttpResponse(), c.http) << c.what;
    }
    // A null text counts as an empty one: it still adds an app info entry, and it replaces the
    // response's initial "NULL".
    CVokZone zone;
    zone.AddAppInfo(nullptr);
    zone.SetHttpResponse(nullptr);
    EXPECT_EQ(zone.AppInfo().front(), "");
    EXPECT_EQ(zone.HttpResponse(), "");
}

// Unlike the host texts above, a name that is too long is refused rather than cut, since a
// shortened file name would point to another file. After both refusals the earlier name is still
// in place.
TEST(VokZone, TheManifestNameIsCopiedWholeOrNotAtAll) {
    CVokZone zone;
    EXPECT_TRUE(zone.SetUGDFileName("next.ugd"));
    EXPECT_FALSE(zone.SetUGDFileName(std::string(260, 'x').c_str()));
    EXPECT_FALSE(zone.SetUGDFileName(nullptr));
    EXPECT_STREQ(zone.GetUGDFileName(), "next.ugd");
}

TEST(VokZone, OperationsStillToComeAnswerTheirFailureValues) {
    CVokZone zone;
    EXPECT_FALSE(zone.ResetViewSize(800, 600, false));
    EXPECT_FALSE(zone.ExtractFile("a.zip", "out"));
    EXPECT_EQ(zone.GetLoadingProgress(10, 90), 10);
    EXPECT_FALSE(zone.ProcInputMsg(nullptr, 0, 0, 0)) << "no game read: the input is dropped";
    EXPECT_EQ(zone.GetStatus(), 1u);
}

TEST(VokZone, WithoutLinksGameTimeIsTheClock) {
    uint32_t now = 41;
    // The lambda holds now by reference, so changing the variable moves the clock without
    // installing a new source.
    vokplat::SetTickSource([&] { return now; });
    CVokZone zone;
    EXPECT_EQ(zone.GetGlobalTime(), 41u);
    now = 90;
    EXPECT_EQ(zone.GetCrossTime(), 90u);
    // NetLink() can be used before any link is installed; it then answers null and false.
    EXPECT_EQ(zone.NetLink().GetInstanceFromNetID(5), nullptr);
    EXPECT_FALSE(zone.NetLink().OpenZoneLink());
    // The source is set outside the zone and refers to a local variable, so it must be removed
    // before the test returns or later clock reads would use a dead reference.
    vokplat::SetTickSource(nullptr);
}

TEST(VokZone, TheChainAsksTheInstalledLink) {
    // The journal is shared because it is read after the link that writes to it has been
    // destroyed.
    auto journal = std::make_shared<std::vector<std::string>>();
    CVokZone zone;
    auto link = std::make_unique<voktest::RecordingNetLink>(journal);
    // The answer is set before the move; afterwards link is null and the zone owns the object.
    link->globalTime = 1234;
    zone.SetNetLink(std::move(link));
    EXPECT_EQ(zone.GetGlobalTime(), 1234u);
    zone.ProcClientMsg();
    zone.ProcSvrMsg();
    zone.ProcessDBMsg();
    zone.DelLineUser(nullptr);
    zone.DelGroupAreaList(nullptr);
    // Comparing the whole list shows that each call reaches the link exactly once, in order, with
    // no extra calls between.
    EXPECT_EQ(*journal, (std::vector<std::string>{"net.GetGlobalTime", "net.ProcClientMsg", "net.ProcSvrMsg",
                                                  "net.ProcessDBMsg", "net.DelLineUser", "net.DelGroupAreaList"}));
    // Putting the null link back destroys the recording one.
    zone.SetNetLink(nullptr);
    EXPECT_EQ(journal->back(), "net.destroyed");
}

TEST(VokZone, GoesDownUIFirstThenTheLinksThenTheLayers) {
    auto journal = std::make_shared<std::vector<std::string>>();
    // Journal and display are declared outside the inner block so that both outlive the zone and
    // can be examined after its destructor has run.
    voktest::FakeDisplay display;
    {
        // Going down, the UI first deletes its objects, then the link is released and destroyed,
        // and only then does the UI object itself go.
        CVokZone zone;
        zone.SetUI(std::make_unique<voktest::RecordingUI>(journal));
        zone.SetNetLink(std::make_unique<voktest::RecordingNetLink>(journal));
        zone.SetDisplay(&display);
        EXPECT_EQ(zone.GetSenceDisplay(), &display);
    }
    // The network layer lies above the sensing layer, so its link goes first
    // among the layers.
    EXPECT_EQ(*journal, (std::vector<std::string>{"ui.DeleteAllObj", "net.NetRelease", "net.destroyed",
                                                  "ui.destroyed"}));
    // The runtime borrows the display; it neither releases nor calls it when
    // going down.
    EXPECT_TRUE(display.calls.empty());
}

}  // namespace

namespace {

TEST(VokZone, AttributePathsComeFromTheCurrentRuleSpace) {
    VokD3D::CVokZone zone;
    zone.RuleSpace(3).m_attribObjs.resize(2);
    zone.SetCurRuleSpace(3);
    // Comparing addresses shows that the result points at the space's own element, not at a copy.
    // Space 3 has two elements, so 1 is the last valid index and 2 gives null; space 0 has none,
    // so even index 0 gives null.
    EXPECT_EQ(zone.GetAttribObj(1), &zone.RuleSpace(3).m_attribObjs[1]);
    EXPECT_EQ(zone.GetAttribObj(2), nullptr);
    zone.SetCurRuleSpace(0);
    EXPECT_EQ(zone.GetAttribObj(0), nullptr);
}

}  // namespace

namespace {

TEST(VokZone, HostThreadsHandValuesInWhileTheRuntimeReads) {
    VokD3D::CVokZone zone;
    constexpr int kEach = 2000;
    std::thread host([&] {
        // The host thread writes while the loop below adds to the same list and reads the
        // response.
        for (int i = 0; i < kEach; ++i) {
            zone.AddAppInfo("from the host");
            zone.SetHttpResponse(i % 2 ? "odd" : "even");
            zone.UpdateSensorXYZ(1, 2, 3);
            zone.NotifyAddDMBResult(i % 2);
        }
        zone.NotifyQuitResult(true);
    });
    size_t seen = 0;
    for (int i = 0; i < kEach; ++i) {
        zone.AddAppInfo("from the runtime");
        seen = zone.AppInfo().size();
        // The response is taken once into a local string, so the three comparisons judge the same
        // value. "NULL" is allowed because the host may not have written yet; a mixture of two
        // texts would fail.
        std::string http = zone.HttpResponse();
        EXPECT_TRUE(http == "NULL" || http == "odd" || http == "even") << http;
    }
    // The exact checks need the host finished, and destroying a thread that was not joined would
    // end the program.
    host.join();
    // The last size was read after this thread's own 2000th add, so it is at least 2000 however
    // far the host had got. After the join the total must be exactly 4000, which shows that no add
    // was lost.
    EXPECT_GE(seen, static_cast<size_t>(kEach));
    EXPECT_EQ(zone.AppInfo().size(), static_cast<size_t>(2 * kEach));
    EXPECT_TRUE(zone.IsExit());
    EXPECT_EQ(zone.SensorZ(), 3.0f);
}

}  // namespace

namespace {

TEST(VokZone, DestroyingTheZoneReleasesThePressedKeysAndTheCursors) {
    VokD3D::CVokZone zone;
    VokD3D::SKeySet sets[1];
    zone.Input().Init(nullptr, false, 800, 600, 1, sets);
    zone.Input().KeyDown(VokD3D::EKS_KB_LCONTROL, 0, 0, 0, false);
    zone.Input().KeyDown(VokD3D::EKS_KB_A, 0, 0, 0, false);
    // This confirms that both presses were recorded; without it the empty list after DestroyZone
    // would prove nothing.
    ASSERT_EQ(zone.Input().Entries().size(), 2u);
    zone.SetCursorCount(4);
    // Index 3 is the last of the four and not zero, so the later 0 can only come from a reset.
    zone.SetRHCursor(3);
    // DestroyZone is called directly, not through the destructor, so the object is still alive to
    // be questioned.
    EXPECT_TRUE(zone.DestroyZone());
    EXPECT_TRUE(zone.Input().Entries().empty());
    EXPECT_EQ(zone.CursorCount(), 0);
    EXPECT_EQ(zone.CurrentCursor(), 0);
    // A key set number past the game's table never holds.
    EXPECT_FALSE(zone.Input().KeyCondition(65));
}

}  // namespace
