// The HTML overlay's state machine over a recording host: every host call is
// journalled, and each row of the table runs a sequence of window events and
// compares the journal and the state it leaves. Then the default host: the
// user's browser started with an argument vector, web addresses only.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "platform/Process.h"
#include "shell/DlgHTML.h"
#include "tests/shell/RecordingOverlayHost.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::RecordingOverlayHost;

namespace {

// An invented address that serves as an identity to pass through to the marker calls; it must not
// be dereferenced.
SInstance* const kAnchor = reinterpret_cast<SInstance*>(uintptr_t(0x1000));

// The rectangle is 100x50 with its centre at 60,45, the numbers the journals repeat. Its corner
// 10,20 is relative to the game window, so "move 110,220" means a window at 100,200.
SOverlayRequest Request(const char* url, uint32_t attribute = 0) {
    SOverlayRequest r;
    // Tests the length alone: empty text and refused schemes get through here, and it is
    // ShowRequest that turns them away.
    EXPECT_TRUE(SetOverlayUrl(r, url));
    r.left = 10;
    r.top = 20;
    r.right = 110;
    r.bottom = 70;
    r.anchor = kAnchor;
    r.attribute = attribute;
    return r;
}

using Step = std::function<void(CDlgHTML&, RecordingOverlayHost&)>;

// One row of the state table. The setup steps bring the dialog to a starting state, and the
// journal covers what the later steps cause.
struct OverlayCase {
    const char* name;
    std::vector<Step> setup;  // run first; their journal is dropped
    std::vector<Step> steps;
    // Host calls in order, joined by " | "; an empty text means the steps must cause none.
    std::string journal;
    // Whether a request is open, not whether the window is visible: a hide caused by switching to
    // another application leaves it true.
    bool shown;
    // The value left after the last step: 3 after a return to the game and two timer steps, -1
    // when the game loses and regains activation with no request.
    int hideState;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in OverlayCase's namespace;
// otherwise a failure prints the struct's raw bytes.
void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }

// The calls a successful show begins with. It is a std::string so that rows can append the marker
// and focus calls with +.
const std::string kShowA = "move 110,220 100x50 | navigate http://a.test/ | show | activate game";

// Captures the pointer, not the text, so url must outlive the step, as the literals here do. The
// request is a local that dies with the step, so later moves and refreshes depend on the dialog's
// own copy.
Step Show(const char* url, uint32_t attribute = 0) {
    return [=](CDlgHTML& d, RecordingOverlayHost&) {
        SOverlayRequest r = Request(url, attribute);
        d.ShowRequest(&r);
    };
}
Step Hide() {
    return [](CDlgHTML& d, RecordingOverlayHost&) { d.HideRequest(); };
}
// Takes the window's new position as raw message values. Their low 16 bits are read as signed:
// 0xFFF0 is -16 and 0x10005 is 5, which with the corner 10,20 gives "move -6,25".
Step Follow(int x, int y) {
    return [=](CDlgHTML& d, RecordingOverlayHost&) { d.FollowParent(x, y); };
}
// The host's flag is set first, so that the host already agrees with the event while the dialog
// handles it.
Step Parent(bool active) {
    return [=](CDlgHTML& d, RecordingOverlayHost& h) {
        h.gameActive = active;
        d.OnParentActivate(active);
    };
}
// Activation of the overlay's own window. It leaves the host's gameActive alone, so rows that need
// the game inactive add Parent(false).
Step Own(int state) {
    return [=](CDlgHTML& d, RecordingOverlayHost&) { d.OnActivate(state); };
}
// Runs one tick directly, without the clock. A hide after lost activation is carried out by a
// tick, so such rows need this step to see it.
Step Timer() {
    return [](CDlgHTML& d, RecordingOverlayHost&) { d.OnTimer(); };
}
Step Page(const char* id) {
    return [=](CDlgHTML& d, RecordingOverlayHost&) { d.OnPageEvent(id); };
}

class OverlayStates : public ::testing::TestWithParam<OverlayCase> {};

}  // namespace

// The host is declared before the dialog that refers to it, so it is destroyed after it.
TEST_P(OverlayStates, JournalAndState) {
    const OverlayCase& c = GetParam();
    RecordingOverlayHost host;
    CDlgHTML dlg(host);
    for (const auto& s : c.setup) s(dlg, host);
    // Take returns the journal and empties it, which is how the setup's calls are dropped.
    host.Take();
    for (const auto& s : c.steps) s(dlg, host);
    EXPECT_EQ(host.Take(), c.journal);
    EXPECT_EQ(dlg.Shown(), c.shown);
    EXPECT_EQ(dlg.HideState(), c.hideState);
}

// Focus goes to -1 on show and back to the saved 7 on hide; the second of two shows has no "focus
// -1", because saving again would replace 7. The marker moves from depth 2000 to -1 on hide. The
// lambda at the end turns the row's name into the test's name, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Overlay, OverlayStates,
    ::testing::Values(
        OverlayCase{"EmptyUrlShowsNothing", {}, {Show("")}, "", false, 0},
        OverlayCase{"NoMarkerForAttributeZero", {}, {Show("http://a.test/")}, kShowA + " | focus -1", true, 0},
        OverlayCase{"MarkerInFrontAtTheCentre",
                    {},
                    {Show("http://a.test/", 3)},
                    kShowA + " | marker anchor/3 60,45,2000 | focus -1",
                    true,
                    0},
        OverlayCase{"HideMovesTheMarkerBackAndGivesTheFocusBack",
                    {Show("http://a.test/", 3)},
                    {Hide()},
                    "hide | activate game | marker anchor/3 60,45,-1 | focus 7",
                    false,
                    0},
        OverlayCase{"HidewndIsTheHideMessage",
                    {Show("http://a.test/")},
                    {Page("hidewnd")},
                    "hide | activate game | focus 7",
                    false,
                    0},
        OverlayCase{"PageButtonsCloseToo",
                    {Show("http://a.test/")},
                    {Page("ButtonCancel")},
                    "hide | activate game | focus 7",
                    false,
                    0},
        OverlayCase{"RefreshNavigatesAgain",
                    {Show("http://a.test/")},
                    {Page("refresh"), Page("other")},
                    "navigate http://a.test/",
                    true,
                    0},
        // A second request while one is open keeps the focus the first saved.
        OverlayCase{"SecondRequestKeepsTheSavedFocus",
                    {Show("http://a.test/")},
                    {Show("https://b.test/"), Hide()},
                    "move 110,220 100x50 | navigate https://b.test/ | show | activate game | hide | activate game | "
                    "focus 7",
                    false,
                    0},
        // A hide with nothing open leaves the UI's focus alone.
        OverlayCase{"HideWithoutOverlayKeepsFocus", {}, {Hide()}, "hide | activate game", false, 0},
        OverlayCase{
            "FollowMovesAnOpenOverlay", {Show("http://a.test/")}, {Follow(300, 400)}, "move 310,420 100x50", true, 0},
        OverlayCase{"FollowTakesSigned16Bit",
                    {Show("http://a.test/")},
                    {Follow(0xFFF0, 0x10005)},
                    "move -6,25 100x50",
                    true,
                    0},
        OverlayCase{"NoRequestNotMoved", {}, {Follow(300, 400)}, "", false, 0},
        OverlayCase{
            "OtherApplicationHidesWithinOneTimer", {Show("http://a.test/")}, {Parent(false), Timer()}, "hide", true, 0},
        OverlayCase{"BackToTheGameShowsAgainAndCounts",
                    {Show("http://a.test/"), Parent(false), Timer()},
                    {Parent(true), Timer(), Timer()},
                    "show | activate game",
                    true,
                    3},
        OverlayCase{"ActivationWithoutRequestShowsNothing", {}, {Parent(false), Parent(true)}, "", false, -1},
        OverlayCase{"OverlayLosingActivationWhileGameActiveHides",
                    {Show("http://a.test/"), Own(CDlgHTML::kActive)},
                    {Own(CDlgHTML::kInactive), Timer()},
                    "hide",
                    true,
                    0},
        OverlayCase{"ClickActiveOverlayLosingActivationHides",
                    {Show("http://a.test/"), Own(CDlgHTML::kClickActive), Parent(false)},
                    {Own(CDlgHTML::kInactive), Timer()},
                    "hide",
                    true,
                    0},
        OverlayCase{"DeactivationAfterParentLostCancelsTheHide",
                    {Show("http://a.test/"), Own(CDlgHTML::kActive), Parent(false)},
                    {Own(CDlgHTML::kInactive), Timer()},
                    "",
                    true,
                    0},
        OverlayCase{"RefusedSchemeKeepsTheOpenRequest",
                    {Show("http://a.test/")},
                    {Show("file:///etc/passwd"), Show("javascript:alert(1)"), Follow(0, 0)},
                    "move 10,20 100x50",
                    true,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused request returns false, reaches no host call and leaves its address in the log. An
// accepted one is navigated as written, with its capitals kept.
TEST(OverlayRequest, RefusedUrlsAreLoggedAndCaseOfSchemeIgnored) {
    voktest::TempDir dir;
    // The capture uses the directory, so the directory is declared first and removed last.
    voktest::LogCapture log(dir);
    RecordingOverlayHost host;
    CDlgHTML dlg(host);
    SOverlayRequest bad = Request("vokgame://10.0.0.1:7000");
    EXPECT_FALSE(dlg.ShowRequest(&bad));
    EXPECT_EQ(host.Take(), "");
    EXPECT_TRUE(log.contains("vokgame://10.0.0.1:7000")) << log.text();
    SOverlayRequest upper = Request("HTTPS://A.TEST/");
    EXPECT_TRUE(dlg.ShowRequest(&upper));
    // The same request shown again from the copy it keeps.
    dlg.HideRequest();
    // Drops the calls of the first show and the hide, so that the comparison below holds the
    // repeated show alone.
    host.Take();
    // A null request reopens the kept copy as a full show. "focus -1" appears again because the
    // hide had given the focus back.
    EXPECT_TRUE(dlg.ShowRequest(nullptr));
    EXPECT_EQ(host.Take(), "move 110,220 100x50 | navigate HTTPS://A.TEST/ | show | activate game | focus -1");
}

// The size counts the terminating NUL, so a text of kUrlBytes characters is refused and one
// character fewer fits.
TEST(OverlayRequest, UrlMustFitAndTimerRunsEveryPeriod) {
    SOverlayRequest r;
    EXPECT_FALSE(SetOverlayUrl(r, std::string(SOverlayRequest::kUrlBytes, 'a').c_str()));
    EXPECT_TRUE(SetOverlayUrl(r, std::string(SOverlayRequest::kUrlBytes - 1, 'a').c_str()));

    RecordingOverlayHost host;
    CDlgHTML dlg(host);
    SOverlayRequest ok = Request("http://a.test/");
    dlg.ShowRequest(&ok);
    // The first call just sets the starting time. The period is 50: nothing happens at 1049, and
    // the tick at 1050 carries out the hide.
    dlg.Pump(1000);  // starts the timer
    dlg.OnParentActivate(false);
    host.Take();
    dlg.Pump(1049);
    EXPECT_EQ(host.Take(), "");
    dlg.Pump(1050);
    EXPECT_EQ(host.Take(), "hide");
    dlg.OnNavigateError();
    EXPECT_EQ(host.Take(), "error page");
}

// ---- the user's browser ------------------------------------------------------

namespace {

// A stand-in for xdg-open: writes its argument count and arguments.
std::string WriteOpener(const voktest::TempDir& dir) {
    const std::string path = dir.file("opener");
    // Writes beside the script itself, found through $0, so a test needs no other path. The quoted
    // "$@" keeps an argument with spaces whole, and the count on the first line shows whether it
    // was split.
    dir.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n");
    // Without the execute bit the script could not be started as a program.
    chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(SystemBrowser, OpensWebAddressesAsOneArgumentWithoutAShell) {
    voktest::TempDir dir;
    const std::string opener = WriteOpener(dir);
    // Holds a space, a semicolon, an ampersand, backquotes and $( ). Were a shell to parse it, the
    // address would be split and the touch command would create the file looked for below.
    const std::string url = "http://a.test/x y;touch " + dir.file("pwned") + "&`id`$(id)";
    const int pid = OpenInSystemBrowser(url.c_str(), opener);
    // Stops the test here on failure, since waiting for a process that was not started makes no
    // sense.
    ASSERT_GT(pid, 0);
    // The opener writes its file in its own process, so the test has to wait for its end before
    // reading.
    EXPECT_EQ(vokplat::WaitProcess(pid, 10000), 0);
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("args")), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

TEST(SystemBrowser, OtherSchemesAreRefusedAndLogged) {
    voktest::TempDir dir;
    voktest::LogCapture log(dir);
    const std::string opener = WriteOpener(dir);
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-h", "", "httpx://a", "ftp://a.test/"}) {
        EXPECT_EQ(OpenInSystemBrowser(url, opener), -1) << url;
        // The empty address leaves no text to look for in the log.
        if (*url) EXPECT_TRUE(log.contains(url)) << url;
    }
    EXPECT_EQ(OpenInSystemBrowser(nullptr, opener), -1);
    // The opener would have written this file, so its absence shows that none of the refused
    // addresses started it.
    EXPECT_FALSE(std::filesystem::exists(dir.file("args")));
    // A missing opener is a logged failure.
    EXPECT_EQ(OpenInSystemBrowser("http://a.test/", dir.file("no-such-opener")), -1);
    EXPECT_TRUE(log.contains("no-such-opener"));
}

TEST(SystemBrowser, DefaultHostOpensOnShowAndReapsItsOpeners) {
    voktest::TempDir dir;
    const std::string opener = WriteOpener(dir);
    CSystemBrowserHost host(opener);
    std::vector<std::string> markers;
    // Records attribute and position as whole numbers, to compare them as text. The captured
    // vector is declared before the dialog and so outlives it.
    host.moveMarker = [&](SInstance*, uint32_t attribute, float x, float y, float z) {
        markers.push_back(std::to_string(attribute) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                          "," + std::to_string(int(z)));
    };
    int focus = 4;
    // Returns the control that had the focus before, which the dialog has to keep for the hide: 4
    // becomes -1 on show and 4 again afterwards.
    host.setUIFocus = [&](int control) { return std::exchange(focus, control); };
    CDlgHTML dlg(host);
    SOverlayRequest r = Request("https://a.test/page", 9);
    EXPECT_TRUE(dlg.ShowRequest(&r));
    EXPECT_EQ(focus, -1);
    dlg.OnParentActivate(false);
    // Carries out the hide that the lost activation asked for, so that the next activation is a
    // real second show.
    dlg.OnTimer();
    dlg.OnParentActivate(true);  // shown again: no second browser window
    dlg.HideRequest();
    EXPECT_EQ(focus, 4);
    // Two moves in all: leaving the game and coming back do not touch the marker, just the
    // request's opening and closing do.
    EXPECT_EQ(markers, (std::vector<std::string>{"9 60,45,2000", "9 60,45,-1"}));
    // Polls for up to 400 x 25 ms, 10 seconds, until the host has no opener running. By then the
    // argument file is complete and can be read.
    for (int i = 0; i < 400 && host.Running() > 0; ++i) vokplat::SleepMs(25);
    EXPECT_EQ(host.Running(), 0u);
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("args")), "1\nhttps://a.test/page\n");
    // The host refuses a scheme by itself too, without the dialog's check before it.
    EXPECT_FALSE(host.Open("file:///etc/passwd"));
}
