// Web mode's start-up and download plan on the runtime object, with a
// scripted resource link and a recording display: the host's parameters,
// the address answers, the loading progress, and the plan driven by real
// download workers against a loopback port nobody listens on (every try
// fails at once), so retries, the loading text and the level resources'
// reports show without any server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/data/web/WebResources.h"
#include "game/display/VokDisplay.h"
#include "game/runtime/netlink/VokNetLink.h"
#include "game/runtime/web/VokWeb.h"
#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace {

using VokD3D::CAsyncGetHttpFile;
using VokD3D::CVokZone;
using VokD3D::CWebResources;

// The resource link as the web-mode steps see it: it connects at once and
// answers each download address request with what the test scripted (a
// URL, a file name), or with "no address" (154).
class ScriptedResLink : public VokD3D::NullNetLink {
public:
    // Both pointers are borrowed and merely kept here. The request methods below write through web
    // without a null check, so this call has to come before them.
    void AttachWebResources(CWebResources* web, VokD3D::IDownloadSink* sink) override {
        this->web = web;
        this->sink = sink;
    }
    bool WebConnectResSvr() override {
        ++connects;
        if (web) web->m_nResSvrState = 2;
        return true;
    }
    // Answers arrive with the next step of the link, as over a network.
    bool WebProcResMsg() override {
        std::vector<std::function<void()>> now;
        // The queue is swapped out before the answers run, so an answer that leads to another
        // request adds to the fresh queue, not to the vector being walked. That request is then
        // answered on the next step.
        now.swap(pending);
        for (auto& answer : now) answer();
        return web != nullptr;
    }
    void WebReleaseResLink() override {
        ++releases;
        if (web) web->m_nResSvrState = 0;
    }
    bool WebAskPackageVersion(const char*, const char*, const char* package, uint32_t, const char*) override {
        // The recorded name is the package the plan wants checked. The answer reads web when it
        // runs, not when it is queued, so the resources must still be attached by then.
        versions.push_back(package);
        // Nothing to fetch (152).
        pending.push_back([this] {
            web->SetCurDat("[null]");
            web->GetMainDownload()->m_nState = VokD3D::DLS_UPDATE_DONE;
        });
        return true;
    }
    bool WebAskResourceUrl(const char* name, int32_t index, const char*, uint32_t, const char*) override {
        // Each request is noted as name and index, for example "farm.dat#-1", and the tests count
        // tries from these entries.
        asked.push_back(std::string(name) + "#" + std::to_string(index));
        // A negative index means the main download, which carries the core packages. An index from
        // 0 up picks one of the level resource downloads.
        CAsyncGetHttpFile* d = index < 0 ? web->GetMainDownload() : web->GetResDownload(index);
        // The file name is settled at request time and copied into the answer, while noAddress and
        // url are looked up only when the answer runs.
        const std::string file = fileFor ? fileFor(name) : std::string(name);
        pending.push_back([this, d, file] {
            if (noAddress) {
                // With the retry count at 0 next to the failed state the plan gives up after this
                // one request. A download that fails with its count left alone is asked for five
                // times.
                d->m_nRetry = 0;
                d->m_nState = VokD3D::DLS_FAILED;
                return;
            }
            // Name, checksum and URL go in before the state, so that whatever acts on DLS_ASK_FILE
            // finds the download completely described.
            d->m_szFileName = file;
            d->m_szCrc = "1234";
            d->SetUrl(url.c_str());
            d->m_nState = VokD3D::DLS_ASK_FILE;
        });
        return true;
    }

    CWebResources* web = nullptr;
    VokD3D::IDownloadSink* sink = nullptr;
    std::string url;
    // Optional: turns the name asked for into the file name answered. Without it the answer
    // repeats the name.
    std::function<std::string(const std::string&)> fileFor;
    bool noAddress = false;
    int connects = 0, releases = 0;
    std::vector<std::string> asked, versions;
    std::vector<std::function<void()>> pending;
};

// The display names the level's resource files one by one and records
// what it is told about them.
class ResourceListDisplay : public voktest::FakeDisplay {
public:
    // The result points into the one buffer of this object, so the next call overwrites it. A null
    // result means the list is used up. The name is copied before pop_front, which destroys the
    // string it came from.
    char* GetResFileFromListForWeb() override {
        if (wanted.empty()) return nullptr;
        std::snprintf(current, sizeof current, "%s", wanted.front().c_str());
        wanted.pop_front();
        return current;
    }
    // The outcome is folded into the text, as in "tex/a.png failed", so a test can compare names
    // and results in one list.
    void EraseResFiletByNameForWeb(const char* name, bool arrived) override {
        reports.push_back(std::string(name) + (arrived ? " arrived" : " failed"));
    }
    std::deque<std::string> wanted;
    std::vector<std::string> reports;
    char current[260] = {};
};

class WebPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto link = std::make_unique<ScriptedResLink>();
        // The raw pointer is taken before the move. The zone then owns the link, and net may be
        // used only while the zone holds it.
        net = link.get();
        zone.SetNetLink(std::move(link));
        // The port was free a moment ago and nothing is started on it, so a worker's connection is
        // refused at once instead of waiting for a timeout.
        closedUrl = "http://127.0.0.1:" + std::to_string(vokplat::FindFreeLoopbackPort()) + "/f.dat";
        net->url = closedUrl;
    }
    bool Start(const char* games = "farm", const char* core = "", const char* home = "http://127.0.0.1:9/h/") {
        // The program folder is passed with its closing slash, and the runtime puts the game's
        // folder below it, so "farm" works in dir/farm/.
        return zone.InitWebBrowserData(games, (dir.path() + "/").c_str(), core, home, false);
    }
    // Ticks (waiting for the workers' records between them) until `done`.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 3000) {
        // Each pass steps the plan first, then asks the condition, and waits for a worker's record
        // only if it does not hold yet. The pass limit turns a plan that hangs into a failed
        // assertion.
        for (int t = 0; t < maxTicks; ++t) {
            zone.UpdateData(false);
            if (done()) return true;
            zone.WaitForWebRecord(20);
        }
        // The condition is asked once more after the last wait. A condition with side effects,
        // like the one in the level resources' test, therefore runs one extra time when the limit
        // is reached.
        return done();
    }
    // This follows Web() without a check, and Web() is null until a start has succeeded, so call
    // it only after Start.
    CAsyncGetHttpFile& Core() { return *zone.Web()->GetMainDownload(); }

    // Declared ahead of the zone so that it is destroyed after it: the folder is still there while
    // the zone shuts down.
    voktest::TempDir dir;
    CVokZone zone;
    ScriptedResLink* net = nullptr;
    std::string closedUrl;
};

// ---- the host's parameters ----

TEST_F(WebPlanTest, GamesWithoutCorePackagesBecomeTheCoreList) {
    // The "^" separates games. With no core packages given, each game name gets ".dat" added and
    // joins the core list, while the first game alone names the folder, the ini and the page
    // address.
    ASSERT_TRUE(Start("a^b"));
    std::vector<std::string> names;
    for (const VokD3D::SCoreDat& d : zone.Web()->GetCoreDatList()) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "b.dat"}));
    EXPECT_EQ(zone.WebGameName(), "a");
    EXPECT_EQ(zone.WebIniPath(), dir.path() + "/a/!a.ini");
    EXPECT_EQ(zone.Web()->GetDataPath(), dir.path() + "/a/");
    EXPECT_STREQ(zone.EnterHost(), "http://127.0.0.1:9/h/a.aspx");
    EXPECT_TRUE(zone.WebMode());
    EXPECT_EQ(zone.NetType(), VokD3D::NET_CLIENT);
    EXPECT_EQ(zone.GetStatus(), 1u) << "the missing ini is the plan's to fetch, not an error";
}

TEST_F(WebPlanTest, CorePackagesNameTheIniAndTheCheckedPackage) {
    // Once core packages are given they replace the game names in the list. The first one names
    // the ini, "!base.ini", the second is the package whose version is checked, and the folder
    // still comes from the game.
    ASSERT_TRUE(Start("game", "base^extra"));
    std::vector<std::string> names;
    for (const VokD3D::SCoreDat& d : zone.Web()->GetCoreDatList()) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"base.dat", "extra.dat"}));
    EXPECT_EQ(zone.WebPackageName(), "extra.dat");
    EXPECT_EQ(zone.WebIniPath(), dir.path() + "/game/!base.ini");
}

TEST_F(WebPlanTest, BadHostParametersRefuseTheStart) {
    struct Case {
        const char* what;
        const char* games;
        const char* core;
        std::string home;
    } cases[] = {
        {"no home address", "farm", "", ""},
        {"a home address of 260 bytes", "farm", "", "http://h/" + std::string(251, 'x')},
        {"a home address that the game name makes too long", "farm", "", "http://h/" + std::string(246, 'x')},
        {"a game climbing out", "..", "", "http://h/"},
        {"a game with a folder", "x/farm", "", "http://h/"},
        {"a game with a backslash", "x\\farm", "", "http://h/"},
        {"a core package with a folder", "farm", "ok^../../etc", "http://h/"},
        {"a hidden name", ".farm", "", "http://h/"},
        {"no game", "", "base", "http://h/"},
    };
    for (const Case& c : cases) {
        // Every case gets its own zone, so a refusal cannot be the leftover of an earlier one.
        CVokZone z;
        EXPECT_FALSE(z.InitWebBrowserData(c.games, (dir.path() + "/").c_str(), c.core, c.home.c_str(), false))
            << c.what;
        EXPECT_EQ(z.Web(), nullptr) << c.what;
    }
    // This has to be checked before the accepted start below, which uses the same folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a refused start makes no folder";
    // A home address of 259 bytes still fits with a one-letter game.
    CVokZone z;
    EXPECT_TRUE(z.InitWebBrowserData("f", (dir.path() + "/").c_str(), "",
                                     ("http://h/" + std::string(259 - 9 - 6, 'x')).c_str(), false));
}

TEST_F(WebPlanTest, TheGameNameIsPercentEncodedInTheAddress) {
    ASSERT_TRUE(Start("my game&x=1#%"));
    EXPECT_STREQ(zone.EnterHost(), "http://127.0.0.1:9/h/my%20game%26x%3D1%23%25.aspx");
    // Letters, digits and the four marks "-", "_", "." and "~" stay as they are. Other bytes are
    // encoded singly, so a two-byte character becomes two escapes.
    EXPECT_EQ(VokD3D::PercentEncode("A-z_0.9~\xB0\xA1"), "A-z_0.9~%B0%A1");
}

TEST_F(WebPlanTest, AGateAddressAfterTheGameNameIsNoPartOfIt) {
    ASSERT_TRUE(Start("my game m-10.0.0.5:7000^extra"));
    EXPECT_EQ(zone.WebGameName(), "my game");
    EXPECT_EQ(zone.Web()->GetDataPath(), dir.path() + "/my game/");
    // Not the last word: part of the name, which may not hold a colon.
    CVokZone other;
    EXPECT_FALSE(
        other.InitWebBrowserData("farm m-10.0.0.5:7000 x", (dir.path() + "/").c_str(), "", "http://h/", false));
}

// The program log is the process's: each case puts it back.
struct LogRestore {
    ~LogRestore() {
        // The log object is shared by the whole process, so a name or an open file left behind
        // would carry over into the tests that follow.
        VokD3D::PLog(0)->SetPrjName("", false);
        VokD3D::PLog(0)->CloseFile();
    }
};

TEST(WebLog, TheLogMovesUnderTheProgramFolderWithItsRights) {
    // The log folder takes over the mode of the program folder, except that write permission for
    // others is dropped: 0777 becomes 0775, while 0755 stays.
    struct Case {
        unsigned programMode, logMode;
    } cases[] = {{0770, 0770}, {0700, 0700}, {0755, 0755}, {0777, 0775}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.programMode));
        // Declared before the folder and the zone, so it runs last, after the zone can no longer
        // touch the log.
        LogRestore restore;
        voktest::TempDir dir;
        const std::string program = dir.file("program");
        ASSERT_TRUE(vokplat::MakeDirectories(program));
        // The mode is set explicitly because the umask may have cut the one the folder was made
        // with.
        ASSERT_EQ(chmod(program.c_str(), c.programMode), 0);
        CVokZone zone;
        ASSERT_TRUE(zone.InitWebBrowserData("farm", (program + "/").c_str(), "", "http://127.0.0.1:9/h/", false));
        EXPECT_STREQ(zone.LogPath(), (program + "/log/farm").c_str());
        struct stat st {};
        // lstat does not follow links, so a link to a folder would not pass for a folder here.
        ASSERT_EQ(lstat((program + "/log").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, c.logMode);
        VokD3D::PLog(0)->Output(VokD3D::LOGSINK_FILE, VokD3D::LOG_INFO, "a line of the web game");
        // Closing the file gets the line onto the disk before it is read back below.
        VokD3D::PLog(0)->CloseFile();
        std::string log;
        for (const auto& f : std::filesystem::directory_iterator(program + "/log")) {
            EXPECT_EQ(f.path().filename().string().rfind("farm_", 0), 0u) << f.path();
            log += voktest::ReadWholeFile(f.path().string());
        }
        EXPECT_NE(log.find("a line of the web game"), std::string::npos) << log;
        // The game's own ini, read once its package is there, leaves the log
        // where it is.
        dir.write("program/farm/!farm.ini", "[Zone]\nUGDFile=farm.ugd\nDebugFile=elsewhere/log\n");
        // DebugFile in this ini names another place, and reading it after the start must neither
        // change the path nor create that folder.
        ASSERT_TRUE(zone.InitClientWord((program + "/farm/!farm.ini").c_str()));
        EXPECT_STREQ(zone.LogPath(), (program + "/log/farm").c_str());
        EXPECT_FALSE(std::filesystem::exists(program + "/farm/elsewhere"));
    }
}

TEST(WebLog, ALogPlaceThatIsNoFolderLeavesTheLogAlone) {
    LogRestore restore;
    voktest::TempDir dir;
    const std::string program = dir.file("program"), outside = dir.file("outside");
    ASSERT_TRUE(vokplat::MakeDirectories(program));
    ASSERT_TRUE(vokplat::MakeDirectories(outside));
    for (const char* kind : {"link", "file"}) {
        SCOPED_TRACE(kind);
        // Removing a link takes away the link and not the folder it points to, so outside survives
        // into the second pass. On the first pass there is nothing to remove, which is no error.
        std::filesystem::remove(program + "/log");
        if (std::string(kind) == "link") std::filesystem::create_directory_symlink(outside, program + "/log");
        else dir.write("program/log", "not a folder");
        CVokZone zone;
        // The start itself still succeeds: an unusable log place costs the game its log folder,
        // not the run.
        ASSERT_TRUE(zone.InitWebBrowserData("farm", (program + "/").c_str(), "", "http://127.0.0.1:9/h/", false));
        EXPECT_STRNE(zone.LogPath(), (program + "/log/farm").c_str());
        EXPECT_FALSE(zone.LogHeld());
        VokD3D::PLog(0)->Output(VokD3D::LOGSINK_FILE, VokD3D::LOG_INFO, "a line");
        VokD3D::PLog(0)->CloseFile();
        // In the link case a line written through program/log would show up as a file in here.
        EXPECT_TRUE(std::filesystem::is_empty(outside));
    }
}

// ---- display 0 of a host's run ----

// The display a host's run makes, as the maker made it.
voktest::FakeDisplay* g_madeDisplay = nullptr;
// The caller of the maker takes over the new display. The global only remembers the address, and
// once the run has ended it must not be followed.
VokD3D::IVokDisplay* MakeRecordedDisplay() { return g_madeDisplay = new voktest::FakeDisplay; }

struct DisplayMakerScope {
    DisplayMakerScope() { VokD3D::SetDisplayMaker(MakeRecordedDisplay); }
    ~DisplayMakerScope() {
        VokD3D::SetDisplayMaker(nullptr);
        g_madeDisplay = nullptr;
    }
};

std::string IniHandedTo(const voktest::FakeDisplay& d) {
    const voktest::DisplayCall* call = d.Last("SetIniFile");
    return call && !call->texts.empty() ? call->texts[0] : "<none>";
}

TEST(WebDisplay, AHostsRunMakesDisplayZeroAndHandsItTheIniPath) {
    DisplayMakerScope maker;
    voktest::TempDir dir;
    voktest::MessageBoxCapture boxes;
    {
        // The web plug-in's start: display 0 before the game's data, with the
        // ini the core packages will bring.
        CVokZone zone;
        ASSERT_TRUE(zone.InitWebBrowserData("farm", (dir.path() + "/").c_str(), "", "http://127.0.0.1:9/h/", false));
        ASSERT_NE(g_madeDisplay, nullptr);
        EXPECT_EQ(VokD3D::GetVokDisplay(0), g_madeDisplay);
        EXPECT_EQ(IniHandedTo(*g_madeDisplay), dir.path() + "/farm/!farm.ini");
        // Nothing to show yet: the display starts when the data is in.
        zone.StartStory();
        EXPECT_EQ(g_madeDisplay->CountOf("Init"), 0);
    }
    // Checked outside the block because it is the zone's destructor that empties slot 0.
    EXPECT_EQ(VokD3D::GetVokDisplay(0), nullptr) << "the run gives its display back";
    EXPECT_TRUE(boxes.boxes.empty());
    {
        // The command-line host: display 0 with the ini named after "d-"; a
        // game that cannot start says so in a box.
        CVokZone zone;
        // The ini path is picked out of the middle of the command line, between "x" and "y". The
        // file does not exist, so the start fails, but the display has been made and given the
        // path by then.
        EXPECT_FALSE(zone.InitBrowserData(("x d-" + dir.file("none.ini") + " y").c_str(), (dir.path() + "/").c_str()));
        ASSERT_NE(g_madeDisplay, nullptr);
        EXPECT_EQ(IniHandedTo(*g_madeDisplay), dir.file("none.ini"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "VokGame");
        EXPECT_NE(boxes.boxes[0].text.find("找不到配置文件"), std::string::npos) << boxes.boxes[0].text;
    }
    {
        // A host that installed its own display keeps it; slot 0 stays empty.
        g_madeDisplay = nullptr;
        CVokZone zone;
        voktest::FakeDisplay own;
        zone.SetDisplay(&own);
        ASSERT_TRUE(zone.InitWebBrowserData("farm", (dir.path() + "/").c_str(), "", "http://127.0.0.1:9/h/", false));
        // The pointer was cleared at the top of this block, so null here means that the maker was
        // not called at all.
        EXPECT_EQ(g_madeDisplay, nullptr);
        EXPECT_EQ(VokD3D::GetVokDisplay(0), nullptr);
        EXPECT_EQ(IniHandedTo(own), dir.path() + "/farm/!farm.ini");
        // own is destroyed before the zone, being declared after it, so it has to be detached
        // first.
        zone.SetDisplay(nullptr);
    }
}

// ---- outside web mode ----

TEST(WebPlanOff, OutsideWebModeTheStepsDoNothing) {
    CVokZone zone;
    voktest::FakeDisplay display;
    zone.SetDisplay(&display);
    // Without a web start both steps report true, the same as finished work, so a caller that
    // waits for them goes straight on.
    EXPECT_TRUE(zone.DownloadGameCore());
    EXPECT_TRUE(zone.DownloadGameResource());
    EXPECT_TRUE(display.calls.empty());
    EXPECT_EQ(zone.ProcDownloadPlan(0x402 + 102, 0), 0);
    zone.SetDisplay(nullptr);
}

// ---- the address service's answer ----

TEST(WebAddress, AnswersAreReadStrictly) {
    // Two forms are accepted, "ip:port" and "ip:ip:port", with the first number of an address in
    // the highest byte. White space around the whole answer is ignored, but inside it is an error,
    // and so are a sign, a port outside 1 to 65535 and a port padded to six digits.
    struct Case {
        const char* answer;
        bool ok;
        uint32_t ip1, ip2;
        int32_t port;
    } cases[] = {
        {"1.2.3.4:80", true, 0x01020304, 0, 80},
        {"1.2.3.4:5.6.7.8:8000", true, 0x01020304, 0x05060708, 8000},
        {" 127.0.0.1:65535\r\n", true, 0x7F000001, 0, 65535},
        {"1.2.3.4:99999", false, 0, 0, 0},
        {"a:b:c:d", false, 0, 0, 0},
        {"1.2.3.4:0", false, 0, 0, 0},
        {"1.2.3.4:65536", false, 0, 0, 0},
        {"256.1.1.1:80", false, 0, 0, 0},
        {"1.2.3:80", false, 0, 0, 0},
        {"1.2.3.4.5:80", false, 0, 0, 0},
        {"1.2.3.4:+80", false, 0, 0, 0},
        {"1.2.3.4:80:", false, 0, 0, 0},
        {"1.2.3.4 :80", false, 0, 0, 0},
        {"1.2.3.4:8 0", false, 0, 0, 0},
        {"0.0.0.0:80", false, 0, 0, 0},
        {"1.2.3.4", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"1.2.3.4:80\n5.6.7.8:80", false, 0, 0, 0},
        {"1111.2.3.4:80", false, 0, 0, 0},
        {"1.2.3.4:000080", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting from 9 shows that a refused answer sets all three outputs to 0 instead of
        // leaving them untouched.
        uint32_t ip1 = 9, ip2 = 9;
        int32_t port = 9;
        EXPECT_EQ(VokD3D::ParseResAddress(c.answer, ip1, ip2, port), c.ok) << c.answer;
        EXPECT_EQ(ip1, c.ip1) << c.answer;
        EXPECT_EQ(ip2, c.ip2) << c.answer;
        EXPECT_EQ(port, c.port) << c.answer;
    }
}

// ---- progress ----

TEST_F(WebPlanTest, LoadingProgressCountsAndNeverGoesBack) {
    ASSERT_TRUE(Start());
    // As long as nothing is being downloaded each call moves the counter on by one, so 40 yields
    // 41 and then 42.
    zone.SetLoadingCounter(40);
    EXPECT_EQ(zone.GetLoadingProgress(0, 100), 41);
    EXPECT_EQ(zone.GetLoadingProgress(0, 100), 42);
    zone.SetLoadingCounter(0);
    CWebResources& web = *zone.Web();
    CAsyncGetHttpFile& core = Core();
    // Length and progress records count only while the download is in its file state, so the state
    // is set by hand here.
    core.m_nState = VokD3D::DLS_FILE;
    // Progress before any length: 0, not a division by zero.
    zone.HandleDownloadRecord({VokD3D::DOWNLOAD_PROGRESS, 5000, &core});
    EXPECT_EQ(zone.GetLoadingProgress(0, 100), 0);
    // A length past 2 GB and progress past 42 MB: computed in 64 bits.
    zone.HandleDownloadRecord({VokD3D::DOWNLOAD_LENGTH, int32_t(0x7FFFFFF0), &core});
    zone.HandleDownloadRecord({VokD3D::DOWNLOAD_PROGRESS, int32_t(0x7FFFFFF0) / 2, &core});
    // 1073741816 of 2147483632 bytes is exactly half. Multiplying by 100 first would overflow 32
    // bits.
    EXPECT_EQ(zone.GetLoadingProgress(0, 100), 50);
    // Halfway between 10 and 90 is 50 too, so the narrower range gives the same number.
    EXPECT_EQ(zone.GetLoadingProgress(10, 90), 50);
    // The next download starts at 0: the bar stays where it was.
    web.m_nDownloadPercent = 3;
    EXPECT_EQ(zone.GetLoadingProgress(0, 100), 50);
    // The address query's answer is no part of the bar.
    core.m_nState = VokD3D::DLS_ANSWER;
    zone.HandleDownloadRecord({VokD3D::DOWNLOAD_LENGTH, 10, &core});
    zone.HandleDownloadRecord({VokD3D::DOWNLOAD_PROGRESS, 10, &core});
    // Ten bytes of ten would have made this 100. It keeps the 3 from above because the state was
    // DLS_ANSWER.
    EXPECT_EQ(web.m_nDownloadPercent.load(), 3);
    // Until the game is loaded the bar stops short of the end.
    web.m_nDownloadPercent = 100;
    EXPECT_EQ(zone.GetLoadingProgress(0, 100), 99);
}

// ---- the plan against failing downloads (real workers) ----

TEST_F(WebPlanTest, AFailingPackageEndsAfterFiveTriesWithTheLoadingText) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(TickUntil([&] { return Core().m_nState == VokD3D::DLS_GAVE_UP; }));
    // The address is asked for anew on every try, and -1 marks the core package.
    EXPECT_EQ(net->asked, std::vector<std::string>(5, "farm.dat#-1"));
    EXPECT_EQ(zone.LoadingText(), "当前网络不稳定，请稍后重试...");
    EXPECT_EQ(zone.GetReadState(), VokD3D::READSTATE_NONE);
    // It stays given up.
    for (int i = 0; i < 5; ++i) zone.UpdateData(false);
    EXPECT_EQ(net->asked.size(), 5u);
}

TEST_F(WebPlanTest, ANoAddressAnswerGivesUpAtOnce) {
    // Set before the start so that the very first answer already sees it.
    net->noAddress = true;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(TickUntil([&] { return Core().m_nState == VokD3D::DLS_GAVE_UP; }));
    EXPECT_EQ(net->asked.size(), 1u);
}

TEST_F(WebPlanTest, NamesLeavingTheDataFolderFailTheirDownload) {
    const std::string outside = dir.file("outside");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(dir.file("farm"));
    // The link lies inside the data folder, so a check of the name's text alone would let
    // "link/x.dat" through to the outside folder.
    std::filesystem::create_directory_symlink(outside, dir.file("farm/link"));
    for (const std::string& name : {std::string("../outside/x.dat"), outside + "/x.dat", std::string("link/x.dat"),
                                    std::string("a/../../x.dat")}) {
        CVokZone z;
        auto link = std::make_unique<ScriptedResLink>();
        ScriptedResLink* n = link.get();
        z.SetNetLink(std::move(link));
        n->url = closedUrl;
        // The lambda holds name by reference, which is fine because the zone owning the link is
        // gone before the loop moves to the next name.
        n->fileFor = [&](const std::string&) { return name; };
        ASSERT_TRUE(z.InitWebBrowserData("farm", (dir.path() + "/").c_str(), "", "http://h/", false));
        bool gaveUp = false;
        // There is no wait for worker records between these ticks, so the refusals must add up to
        // giving up within 200 steps.
        for (int t = 0; t < 200 && !gaveUp; ++t) {
            z.UpdateData(false);
            gaveUp = z.Web()->GetMainDownload()->m_nState == VokD3D::DLS_GAVE_UP;
        }
        EXPECT_TRUE(gaveUp) << name;
        EXPECT_EQ(n->asked.size(), 5u) << name;
        EXPECT_TRUE(std::filesystem::is_empty(outside)) << name;
        // "a/../../x.dat" goes down one folder and up two, from dir/farm/ to dir/x.dat, so this
        // path is checked besides the outside folder.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.dat"))) << name;
    }
}

TEST_F(WebPlanTest, LevelResourcesAreAskedForAndReported) {
    // A game whose core is in place: its packages are already unpacked.
    ASSERT_TRUE(Start());
    ResourceListDisplay display;
    zone.SetDisplay(&display);
    display.wanted = {"tex/a.png", "mesh/b.x", "fx/c.CCE"};
    // Run the resource steps by themselves: the core has its own test.
    ASSERT_TRUE(TickUntil(
        [&] {
            // The condition drives the resource step itself, while TickUntil's UpdateData runs the
            // core's plan. Both leave their requests in net->asked.
            zone.DownloadGameResource();
            return display.reports.size() == 3;
        },
        3000));
    // The downloads may finish in any order, so the reports are sorted before they are compared.
    std::sort(display.reports.begin(), display.reports.end());
    EXPECT_EQ(display.reports,
              (std::vector<std::string>{"fx/c.CCE failed", "mesh/b.x failed", "tex/a.png failed"}));
    // Five tries each, on the objects they were given.
    int tries = 0;
    // Requests for the core end in "#-1" and are left out. Three files with five tries each make
    // 15.
    for (const std::string& a : net->asked) tries += a.rfind("#-1") == std::string::npos;
    EXPECT_EQ(tries, 15);
    EXPECT_GE(display.CountOf("CreateEntInstanceForWeb"), 1);
    // The display is a local and dies before the fixture's zone, so it is taken out first.
    zone.SetDisplay(nullptr);
}

// ---- unpacking ----

TEST_F(WebPlanTest, ExtractFileFailsOnAPackageThatClimbsOut) {
    const std::string recipe = dir.file("slip.json");
    // The good entry comes first, so the package as a whole must fail although part of it is
    // harmless. The stream is a temporary that closes at the end of the statement, which gets the
    // recipe onto the disk before the script reads it.
    std::ofstream(recipe) << R"({"entries": [{"name": "ok.txt", "text": "fine"},)"
                          << R"( {"name": "../../slipped.txt", "text": "bad"}]})";
    const std::string zip = dir.file("slip.zip");
    const int pid = vokplat::SpawnProcess({"python3", voktest::SourcePath("tools/make_zip.py"), zip, recipe});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(vokplat::WaitProcess(pid, 30000), 0);
    std::filesystem::create_directories(dir.file("x/y"));
    EXPECT_FALSE(zone.ExtractFile(zip.c_str(), dir.file("x/y").c_str()));
    // From x/y the name climbs two folders and would land in dir. The next check covers a climb
    // that was stopped one folder too late.
    EXPECT_FALSE(std::filesystem::exists(dir.file("slipped.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x/slipped.txt")));
    EXPECT_FALSE(zone.ExtractFile(dir.file("none.zip").c_str(), dir.file("x/y").c_str()));
    const std::string good = dir.file("good.zip"), goodRecipe = dir.file("good.json");
    std::ofstream(goodRecipe) << R"({"entries": [{"name": "d/ok.txt", "text": "fine"}]})";
    const int pid2 = vokplat::SpawnProcess({"python3", voktest::SourcePath("tools/make_zip.py"), good, goodRecipe});
    ASSERT_EQ(vokplat::WaitProcess(pid2, 30000), 0);
    EXPECT_TRUE(zone.ExtractFile(good.c_str(), dir.file("x/y").c_str()));
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("x/y/d/ok.txt")), "fine");
}

// ---- the record queue under threads ----

TEST(WebRecordQueue, RecordsFromManyWorkersArriveWhole) {
    VokD3D::CWebRecordQueue queue;
    constexpr int kWorkers = 4, kEach = 500;
    std::vector<std::thread> workers;
    CAsyncGetHttpFile objects[kWorkers];
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            // The value is the worker's own running number, and the object's address tells which
            // worker sent it.
            for (int i = 0; i < kEach; ++i) queue.OnDownloadRecord({VokD3D::DOWNLOAD_PROGRESS, i, &objects[w]});
        });
    int next[kWorkers] = {};
    int taken = 0;
    while (taken < kWorkers * kEach) {
        queue.WaitForRecord(50);
        for (const VokD3D::SDownloadRecord& r : queue.TakeAll()) {
            // Subtracting the start of the array turns the address back into the worker's index,
            // and the two checks guard the use of next[w] below.
            const int w = int(r.object - objects);
            ASSERT_GE(w, 0);
            ASSERT_LT(w, kWorkers);
            EXPECT_EQ(r.value, next[w]++) << "each worker's records stay in order";
            ++taken;
        }
    }
    for (std::thread& t : workers) t.join();
    // All 2000 records were taken before the join, so anything still pending would be a record
    // delivered twice.
    EXPECT_EQ(queue.Pending(), 0u);
}

}  // namespace
