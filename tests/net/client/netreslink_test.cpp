// The web client's resource link against the Python resource peer (which
// decodes every client message from the message tables and answers with
// scripted messages), its downloads against real HTTP servers, and the bug
// report of command 255 against the fault server, all through the real
// network data object.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "game/data/web/FileCheck.h"
#include "game/data/web/WebResources.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"
#include "platform/Process.h"
#include "tests/support/HttpServers.h"
#include "tests/support/TestPaths.h"
// Renames the header's LogCapture for the length of the include. The tests below use it as
// voktest::InstanceLogCapture.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::CAsyncGetHttpFile;

// A file that cannot be opened reads as an empty string, so the output of a peer may be asked for
// before the peer has created it.
std::string ResFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Calls step in the caller's thread about every 2 ms until it returns true. The last call after
// the deadline catches an event that came during the final sleep, and makes sure that step runs at
// least once even with a limit of 0.
bool Within(int ms, const std::function<bool()>& step) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (step()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return step();
}

// How long a test waits for a peer's answer, in ms: only a bound, since
// every wait ends at the event; a loaded machine (two cores running the
// whole suite under the sanitizers) may take many seconds to start Python.
constexpr int kPeerWaitMs = 60000;

// The resource peer of tools/vokpeers, stopped by its pid.
class ResourcePeer {
public:
    // Starts the peer and returns once it has written its port, has ended, or the time is up. A
    // failed start throws nothing: Port() stays 0, so a test must check it before connecting.
    ResourcePeer(const voktest::TempDir& dir, const std::string& config) {
        // Counts the peers of the whole process, so that two peers in one folder get files of
        // their own, such as resource1.port and resource2.port. A port file left by an earlier
        // peer is never taken for the new one's.
        static int serial = 0;
        const std::string stem = dir.file("resource" + std::to_string(++serial));
        m_portFile = stem + ".port";
        m_out = stem + ".out";
        m_pid = vokplat::SpawnProcess(
            {"python3", voktest::SourcePath("tools/vokpeers"), "resource", "--port-file", m_portFile, "--config", config},
            m_out, stem + ".err");
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
        while (m_pid > 0 && m_port == 0 && std::chrono::steady_clock::now() < end) {
            std::ifstream f(m_portFile);
            // While the file is absent or still empty the read fails and m_port stays 0, so the
            // loop goes on.
            if (f >> m_port) break;
            // A wait of 0 ms only asks whether the peer has ended. If so, the pid is given up,
            // because the system may hand it to another process, which the destructor would then
            // signal.
            if (vokplat::WaitProcess(m_pid, 0) >= 0) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_err = stem + ".err";
    }
    // Signals the peer and then waits up to 10 seconds for its end, so that it neither keeps its
    // ports nor stays behind as a zombie.
    ~ResourcePeer() {
        if (m_pid <= 0) return;
        vokplat::SignalProcess(m_pid, true);
        vokplat::WaitProcess(m_pid, 10000);
    }
    int Port() const { return m_port; }
    // Reads both files anew at each call and so gives what the peer has written up to now.
    std::string Said() const { return ResFileText(m_out) + ResFileText(m_err); }
    // Counts places where the text occurs, not whole lines, and goes on one character after each
    // find. A search for "got 165" therefore needs no knowledge of what else the line holds.
    size_t Count(const std::string& line) const {
        const std::string said = Said();
        size_t n = 0;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
        return n;
    }

private:
    std::string m_portFile, m_out, m_err;
    // Zero or less means that there is no process to stop.
    int m_pid = -1;
    int m_port = 0;
};

// The network object with the player's own chat lines kept (the chat
// client shows them).
class ChatLineNet : public VokNet::CVokNetData {
public:
    using CVokNetData::CVokNetData;
    // Keeps the line as a string of its own, so the tests can compare it after the caller's buffer
    // is gone.
    void LocalChat(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// The address as a number with the first part in the highest byte: Loopback(2) is 0x7F000002,
// which is 127.0.0.2.
constexpr uint32_t Loopback(uint32_t last) { return 0x7F000000u | last; }

// Scripted messages of the peer's config.
std::string B(int v) { return R"({"byte": )" + std::to_string(v) + "}"; }
std::string I(int64_t v) { return R"({"int": )" + std::to_string(v) + "}"; }
// Goes through JsonText, so quotes and backslashes, as in the name ..\win.dat, reach the peer
// unchanged.
std::string T(const std::string& s) { return R"({"text": )" + voktest::JsonText(s) + "}"; }
// Gives the raw bytes of an item, for items that the other helpers cannot make, such as a flag of
// two bytes or a text without its closing zero.
std::string H(const std::string& hex) { return R"({"hex": ")" + hex + "\"}"; }
// Writes one message as JSON. Msg(154, {I(4)}) gives {"id": 154, "items": [{"int": 4}]}, and
// without items the list is empty.
std::string Msg(int id, const std::vector<std::string>& items = {}, bool once = false) {
    std::string list;
    for (const std::string& i : items) list += (list.empty() ? "" : ", ") + i;
    return R"({"id": )" + std::to_string(id) + R"(, "items": [)" + list + "]" + (once ? R"(, "once": true})" : "}");
}

class ResLinkTest : public ::testing::Test {
public:  // the cases' checks reach in
    void SetUp() override {
        std::filesystem::create_directories(dir.file("data"));
        web.SetDataPath(dir.file("data"));
    }
    // Builds a new runtime with its network layer, while web and sink live on in the fixture. A
    // test may call it again after rt.reset(); zone holds further lines for the [Zone] section of
    // the settings.
    void Boot(const std::string& zone = "") {
        // The unnamed stream closes the file at the end of this statement, so the settings are on
        // disk when InitClientWord reads them below.
        std::ofstream(dir.file("client.ini")) << "[Zone]\n" << zone;
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(VokD3D::NET_CLIENT);
        rt->SetWebMode(true);
        rt->SetProgramFolder((dir.path() + "/").c_str());
        rt->InitClientWord(dir.file("client.ini").c_str());
        auto layer = std::make_unique<ChatLineNet>(*rt);
        // Taken before the move, because the runtime owns the layer afterwards. The pointer
        // dangles from rt.reset() until the next Boot.
        net = layer.get();
        rt->SetNetLink(std::move(layer));
        net->SetWebResources(&web, &sink);
    }
    // What the address query would have set: the lines and the port.
    void Lines(uint32_t ip1, uint32_t ip2, int port) {
        // A second address of 0 means that there is just one line. With the address and port
        // known, ConnectToResSvr has no need of the address query.
        web.m_nResLineIP1 = ip1;
        web.m_nResLineIP2 = ip2;
        web.m_nResSvrPort = port;
        web.m_nResSvrIP = ip1;
    }
    // As the web-mode steps do: ConnectToResSvr until it starts the link.
    bool Connect(int ms = kPeerWaitMs) {
        // True means that a link was started, not that the server has accepted it: the link state
        // is then still 1, and Connected() waits for 2.
        return Within(ms, [&] { return net->ConnectToResSvr(); });
    }
    // Steps the link until `done`.
    bool StepUntil(const std::function<bool()>& done, int ms = kPeerWaitMs) {
        // The link moves on only when ProcClientResMsg is called, so waiting without stepping
        // would never end. The condition is asked after the step and thus sees what the step did.
        return Within(ms, [&] {
            net->ProcClientResMsg();
            return done();
        });
    }
    // The web state as a new start-up leaves it (downloads stopped).
    void FreshWeb() {
        // The sink is cleared last, so that nothing recorded while the old downloads were being
        // stopped counts for the next case.
        web.ReleaseDataForWeb();
        web.InitDataForWeb();
        sink.clear();
    }
    bool Connected() { return StepUntil([&] { return net->ResLinkState() == 2; }); }
    CAsyncGetHttpFile& Main() { return *web.GetMainDownload(); }
    CAsyncGetHttpFile& Res(int i) { return *web.GetResDownload(i); }

    // The order of these members matters, since they are destroyed from the last to the first. The
    // runtime goes before web and sink, to which its network layer holds pointers, and the folder
    // goes when nothing uses its files any more.
    voktest::TempDir dir;
    voktest::RecordingSink sink;
    VokD3D::CWebResources web;
    std::unique_ptr<VokD3D::CVokEvent> rt;
    ChatLineNet* net = nullptr;
};

// ---- the edge cases, one peer each ----

struct ResCase {
    // One scripted answer and its outcome. The check runs after the answer has been read or the
    // link has closed, and gets the log captured during that time.
    const char* name;
    std::vector<std::string> answer;  // what the peer sends after welcoming the client
    bool closes;                      // the answer is malformed: the link is closed
    std::function<void(ResLinkTest&, const voktest::FaultServer&, const std::string& log)> check;
};

TEST_F(ResLinkTest, AnswersOfTheResourceServer) {
    voktest::FaultServer files;
    ASSERT_TRUE(files.ok()) << files.error();
    // The file is offered through the /trickle/ path, which sends it slowly, so the main object is
    // still busy when the second group of the first case comes up.
    std::ofstream(files.docroot() + "/a.dat") << std::string(40, 'a');
    std::ofstream(files.docroot() + "/list.txt") << "[D]\n";
    const std::string slowA = files.url("/trickle/50/a.dat"), urlB = files.url("/file/b.dat");
    const std::string urlR = files.url("/file/r.dat"), urlList = files.url("/file/list.txt");
    // Looks for a request that starts with the path and a space. The space keeps a longer path
    // with the same beginning from matching.
    auto requested = [&files](const std::string& path) {
        for (const std::string& r : files.requests())
            if (r.rfind(path + " ", 0) == 0) return true;
        return false;
    };
    // A download reaches the server in its own time, so a request that must come is waited for. A
    // request that must not come is asked for with the plain form above.
    auto requestedWithin = [&](const std::string& path) { return Within(kPeerWaitMs, [&] { return requested(path); }); };
    auto has = [](const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; };
    const ResCase cases[] = {
        {"two groups are offered in order",
         {Msg(148, {B(0), I(6), T(slowA), T("a.dat"), T("C1"), T(urlB), T("b.dat"), T("C2")})},
         false,
         [&](ResLinkTest& t, auto&, auto&) {
             EXPECT_TRUE(requestedWithin("/trickle/50/a.dat"));
             // Both groups come in one message, and the current package is the last one offered,
             // even though its download could not start.
             EXPECT_EQ(t.web.GetCurDat(), "b.dat");
             // The second group found the object busy with the first.
             EXPECT_EQ(t.Main().m_szFileName, "b.dat");
             EXPECT_FALSE(requested("/file/b.dat"));
         }},
        {"a group with an empty text names the package and is passed over",
         {Msg(148, {B(0), I(3), T(""), T("skip.dat"), T("C1")})},
         false,
         [&](ResLinkTest& t, auto&, auto&) {
             EXPECT_EQ(t.web.GetCurDat(), "skip.dat");
             EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_IDLE);
         }},
        {"a count beyond its groups is dropped",
         {Msg(148, {B(0), I(6), T(urlB), T("b.dat"), T("C2")})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             // The item count includes the flag and the count itself: flag, count and three texts
             // make 5, where a count of 6 would need 8.
             EXPECT_TRUE(has(log, "package answer dropped: count 6 with 5 items"));
             EXPECT_EQ(t.web.GetCurDat(), "");
         }},
        {"a count that is no multiple of three is dropped",
         {Msg(148, {B(0), I(2), T(urlB), T("b.dat")})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             EXPECT_TRUE(has(log, "package answer dropped: count 2 with 4 items"));
             EXPECT_EQ(t.web.GetCurDat(), "");
         }},
        {"a negative count is dropped",
         {Msg(148, {B(0), I(-3)})},
         false,
         [&](ResLinkTest&, auto&, const std::string& log) { EXPECT_TRUE(has(log, "package answer dropped")); }},
        {"package names stay under the download folder",
         {Msg(148, {B(0), I(9), T(urlB), T("../up.dat"), T("C"), T(urlB), T("/abs.dat"), T("C"), T(urlB),
                    T("..\\win.dat"), T("C")})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             EXPECT_TRUE(has(log, "[../up.dat] leaves the download folder"));
             EXPECT_TRUE(has(log, "[/abs.dat] leaves the download folder"));
             EXPECT_TRUE(has(log, "leaves the download folder; passed over"));
             EXPECT_EQ(t.web.GetCurDat(), "");
             EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_IDLE);
         }},
        {"153 readies the object it names without starting it",
         {Msg(153, {T(urlR), I(2), T("res/r.dat"), T("C3"), B(1)})},
         false,
         [&](ResLinkTest& t, auto&, auto&) {
             // The object is ready with all it was told, but its file is not requested: the
             // missing request below proves that the message alone starts nothing.
             EXPECT_EQ(t.Res(2).m_nState.load(), VokD3D::DLS_ASK_FILE);
             EXPECT_EQ(t.Res(2).m_szFileName, "res/r.dat");
             EXPECT_EQ(t.Res(2).m_szCrc, "C3");
             EXPECT_EQ(t.Res(2).m_szUrl, urlR);
             EXPECT_TRUE(t.Res(2).m_bResume);
             EXPECT_FALSE(requested("/file/r.dat"));
         }},
        {"153 for the main object",
         {Msg(153, {T(urlR), I(-1), T("r.dat"), T("C3"), B(0)})},
         false,
         [&](ResLinkTest& t, auto&, auto&) { EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_ASK_FILE); }},
        {"153 with index 5 is dropped",
         {Msg(153, {T(urlR), I(5), T("r.dat"), T("C3"), B(0)}), Msg(153, {T(urlR), I(-2), T("r.dat"), T("C3"), B(0)})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             // These are the values just past both ends: -1 names the main object, and 4 is the
             // highest index used here.
             EXPECT_TRUE(has(log, "download address for object 5 dropped"));
             EXPECT_TRUE(has(log, "download address for object -2 dropped"));
             EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_IDLE);
         }},
        {"153 with a name leaving the folder fails that download, spending a retry",
         {Msg(153, {T(urlR), I(2), T("../r.dat"), T("C3"), B(0)})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             EXPECT_TRUE(has(log, "[../r.dat] leaves the download folder"));
             EXPECT_EQ(t.Res(2).m_nState.load(), VokD3D::DLS_FAILED);
             // The refusal costs one try and leaves 4, so the download may be asked for again.
             // Message 154 in the next case sets the tries to 0 and so ends them.
             EXPECT_EQ(t.Res(2).m_nRetry.load(), 4);
             EXPECT_TRUE(t.Res(2).m_szFileName.empty()) << "nothing of the refused answer is taken";
         }},
        {"154 gives up the main object",
         {Msg(154, {I(-1)})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_FAILED);
             EXPECT_EQ(t.Main().m_nRetry.load(), 0);
             EXPECT_TRUE(has(log, "[Web]::"));
         }},
        {"154 gives up an extra object; an index outside is dropped",
         {Msg(154, {I(1)}), Msg(154, {I(9)})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             EXPECT_EQ(t.Res(1).m_nState.load(), VokD3D::DLS_FAILED);
             EXPECT_TRUE(has(log, "missing address for object 9 dropped"));
         }},
        {"149 refuses the version",
         {Msg(149, {T("1.0"), T("2.0")})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_REFUSED);
             EXPECT_TRUE(has(log, "[1.0]")) << log;
             EXPECT_TRUE(has(log, "[2.0]"));
         }},
        {"150 accepts the version",
         {Msg(150)},
         false,
         [&](ResLinkTest& t, auto&, auto&) { EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_VERSION_GOOD); }},
        {"152 says there is nothing to fetch",
         {Msg(152)},
         false,
         [&](ResLinkTest& t, auto&, auto&) {
             // The package name becomes this literal text, not an empty string, and can thus be
             // told from a client that has had no answer yet.
             EXPECT_EQ(t.web.GetCurDat(), "[null]");
             EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_UPDATE_DONE);
         }},
        {"151 starts the update list",
         {Msg(151, {T(urlList), T("UpdateList.txt"), T("C4"), B(0)})},
         false,
         [&](ResLinkTest& t, auto&, auto&) {
             EXPECT_TRUE(requestedWithin("/file/list.txt"));
             EXPECT_EQ(t.Main().m_szFileName, "UpdateList.txt");
         }},
        {"151 with a name leaving the folder is refused",
         {Msg(151, {T(urlList), T("/tmp/UpdateList.txt"), T("C4"), B(0)})},
         false,
         [&](ResLinkTest& t, auto&, const std::string& log) {
             EXPECT_TRUE(has(log, "leaves the download folder; refused"));
             EXPECT_EQ(t.Main().m_nState.load(), VokD3D::DLS_IDLE);
         }},
        {"an unknown id is dropped", {Msg(199, {I(1)})}, false, [](ResLinkTest&, auto&, auto&) {}},
        {"a flag of two bytes closes the link",
         {Msg(148, {H("0001"), I(3), T(urlB), T("b.dat"), T("C")})},
         true,
         [](ResLinkTest&, auto&, const std::string& log) {
             EXPECT_NE(log.find("resource message 148 refused"), std::string::npos);
         }},
        {"a text without its end closes the link",
         {Msg(148, {B(0), I(3), H("6162"), T("b.dat"), T("C")})},
         true,
         [](ResLinkTest& t, auto&, auto&) { EXPECT_EQ(t.web.GetCurDat(), ""); }},
        {"a URL longer than a download object takes closes the link",
         {Msg(153, {T(std::string(300, 'u')), I(1), T("r.dat"), T("C"), B(0)})},
         true,
         [](ResLinkTest& t, auto&, auto&) { EXPECT_EQ(t.Res(1).m_nState.load(), VokD3D::DLS_IDLE); }},
        {"an index of two bytes closes the link",
         {Msg(154, {H("0100")})},
         true,
         [](ResLinkTest&, auto&, auto&) {}},
        {"a version refusal without versions closes the link", {Msg(149, {T("1.0")})}, true,
         [](ResLinkTest&, auto&, auto&) {}},
        {"a server change without its port closes the link", {Msg(161, {I(1)})}, true,
         [](ResLinkTest&, auto&, auto&) {}},
    };
    // One peer serves every case, a connection each.
    std::string sessions;
    // Builds one session for each case: the welcome 163, the messages of the case, then 154 for
    // object 4. The peer uses up one session with each connection, so this loop and the one below
    // must go through the cases in the same order.
    for (const ResCase& c : cases) {
        std::string then = Msg(163);
        for (const std::string& m : c.answer) then += ", " + m;
        // The last message marks the end of the answer: object 4 gives up.
        then += ", " + Msg(154, {I(4)});
        sessions += (sessions.empty() ? "[" : ", [") + then + "]";
    }
    ResourcePeer peer(dir, R"({"sessions": [)" + sessions + "]}");
    ASSERT_GT(peer.Port(), 0) << peer.Said();
    size_t served = 0;
    for (const ResCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before each connection. Object 4 is still marked as failed from the case
        // before, and the wait below would take that for the end of the new answer.
        FreshWeb();
        Boot();
        Lines(Loopback(1), 0, peer.Port());
        // The capture starts before the link does, so the log holds what the client said while
        // connecting and while reading the answer.
        voktest::InstanceLogCapture capture;
        ASSERT_TRUE(Connect());
        // A closed link never brings the end mark, so for those cases the close itself ends the
        // wait. If the link closes in another case, the wait runs out and ended is false.
        const bool ended = StepUntil([&] {
            return Res(4).m_nState == VokD3D::DLS_FAILED || (c.closes && net->ResClient()->GetConnectState() == 0);
        });
        const std::string log = capture.Take();
        EXPECT_TRUE(ended) << log << peer.Said();
        if (c.closes) {
            EXPECT_EQ(net->ResLinkState(), 0);
            EXPECT_EQ(net->ResClient()->GetConnectState(), 0) << "a malformed message closes the link";
            EXPECT_NE(log.find("the link is closed"), std::string::npos) << log;
            EXPECT_NE(Res(4).m_nState.load(), VokD3D::DLS_FAILED) << "nothing after it is read";
        } else {
            EXPECT_EQ(net->ResLinkState(), 2);
            EXPECT_EQ(net->ResClient()->GetConnectState(), VokNet::NL_WORKING);
        }
        c.check(*this, files, log);
        // The total must grow by exactly one with each case, which shows that the client logged in
        // once and did not connect again on its own.
        EXPECT_EQ(peer.Count("got 165"), ++served) << peer.Said();
        // Destroys the layer with its link before the next round releases the web state that the
        // layer points to.
        rt.reset();
    }
}

TEST_F(ResLinkTest, ServerChangesAndRefusals) {
    // 161 with an address moves the client there (here: the same peer,
    // whose scripted welcome is used once; the second is its own 163).
    {
        ResourcePeer peer(dir, R"({"port": )" + std::to_string(vokplat::FindFreeLoopbackPort()) + "}");
        ASSERT_GT(peer.Port(), 0);
        // The peer has to run first, because its port goes into the 161 with which the mover
        // answers the login message 165.
        ResourcePeer mover(dir, R"({"then": {"165": [)" + Msg(161, {I(int64_t(Loopback(1))), I(peer.Port())}) + "]}}");
        ASSERT_GT(mover.Port(), 0);
        Boot();
        // The client knows only the mover, so it can reach the other peer in no way but through
        // message 161.
        Lines(Loopback(1), 0, mover.Port());
        ASSERT_TRUE(Connect());
        EXPECT_TRUE(StepUntil([&] { return net->ResLinkState() == 2; })) << mover.Said() << peer.Said();
        EXPECT_EQ(mover.Count("got 165"), 1u);
        EXPECT_EQ(peer.Count("got 165"), 1u);
        EXPECT_EQ(net->ResClient()->m_serverPort, uint32_t(peer.Port()));
        rt.reset();
    }
    // 161 with address 0 and port 0: the server is busy; no link is left.
    {
        ResourcePeer busy(dir, R"({"then": {"165": [)" + Msg(161, {I(0), I(0)}) + "]}}");
        ASSERT_GT(busy.Port(), 0);
        Boot();
        Lines(Loopback(1), 0, busy.Port());
        voktest::InstanceLogCapture capture;
        ASSERT_TRUE(Connect());
        // Here the client object itself goes away, unlike in the next block, where it stays and
        // only its connection state falls to 0.
        EXPECT_TRUE(StepUntil([&] { return net->ResClient() == nullptr; }));
        EXPECT_NE(capture.Take().find("[Warning]:EMT_STARTING_SVR"), std::string::npos);
        EXPECT_EQ(net->ResLinkState(), 0);
        EXPECT_FALSE(net->ProcClientResMsg()) << "no link: nothing to handle";
        rt.reset();
    }
    // A transport login refused for its data version releases the link.
    {
        // The client gives "Empty" as its data version, so the transport turns it down before any
        // resource message. That is why the peer must not have seen a 165.
        ResourcePeer strict(dir, R"({"data_version": "Other"})");
        ASSERT_GT(strict.Port(), 0);
        Boot();
        Lines(Loopback(1), 0, strict.Port());
        voktest::InstanceLogCapture capture;
        ASSERT_TRUE(Connect());
        EXPECT_EQ(net->ResLinkState(), 1);
        EXPECT_TRUE(StepUntil([&] { return net->ResClient()->GetConnectState() == 0; }));
        EXPECT_NE(capture.Take().find("[Error]:"), std::string::npos);
        EXPECT_EQ(net->ResLinkState(), 0);
        EXPECT_EQ(strict.Count("got 165"), 0u);
        rt.reset();
    }
}

// Both lines' links start together; the one that connects first is kept.
TEST_F(ResLinkTest, TheFasterLineWins) {
    struct Race {
        const char* name;
        int slowLine;      // 0: none is slow
        // Loopback(9) is never given to the peer as a line, so nothing answers there.
        uint32_t line2;    // the second line's address
        int winner;
    };
    const Race races[] = {
        {"line 2 slow", 2, Loopback(3), 1},
        {"line 1 slow", 1, Loopback(3), 2},
        {"line 2 unreachable", 0, Loopback(9), 1},
    };
    for (const Race& r : races) {
        SCOPED_TRACE(r.name);
        // Both lines share one port on two addresses, and the client is given a single port. It is
        // therefore chosen before the peer starts.
        const int port = vokplat::FindFreeLoopbackPort();
        // Describes one line to the peer: the slow one gets a delay of 1500 ms, long enough for
        // the other to connect first.
        auto line = [&](int n, const char* ip) {
            return std::string(R"({"ip": ")") + ip + "\"" + (r.slowLine == n ? R"(, "slow_ms": 1500})" : "}");
        };
        std::string lines = line(1, "127.0.0.2");
        if (r.line2 == Loopback(3)) lines += ", " + line(2, "127.0.0.3");
        ResourcePeer peer(dir, R"({"port": )" + std::to_string(port) + R"(, "lines": [)" + lines + "]}");
        ASSERT_GT(peer.Port(), 0) << peer.Said();
        // Connecting before both lines listen could let a failed connection decide the race, where
        // the delay should.
        ASSERT_TRUE(Within(kPeerWaitMs, [&] { return peer.Count("lines ready") == 1; })) << peer.Said();
        Boot();
        Lines(Loopback(2), r.line2, port);
        voktest::InstanceLogCapture capture;
        ASSERT_TRUE(Connect()) << peer.Said();
        const std::string log = capture.Take();
        // Compares addresses of objects: the client in use has to be the very line that won, not a
        // new link to the same server.
        EXPECT_EQ(net->ResClient(), &net->ResLine(r.winner));
        const uint32_t ip = r.winner == 1 ? Loopback(2) : r.line2;
        EXPECT_NE(log.find(std::string("IP=") + VokNet::BNetIntIPToPointSplitIp(ip)), std::string::npos) << log;
        if (r.slowLine) {
            // The times are compared with each other and not with 1500, as the real times depend
            // on the load of the machine.
            EXPECT_GT(net->ResLineTime(r.slowLine), net->ResLineTime(r.winner));
            EXPECT_GT(net->ResLineTime(r.winner), 0);
        }
        EXPECT_TRUE(Connected()) << peer.Said();
        EXPECT_EQ(net->ResClient()->m_serverIp, ip);
        rt.reset();
    }
}

// The address query: the configured address with the query's account, the
// password from the settings; the query is never logged.
TEST_F(ResLinkTest, AddressQueryCarriesTheConfiguredPassword) {
    voktest::FaultServer files;
    ASSERT_TRUE(files.ok()) << files.error();
    // The content hardly matters, since the test looks at the request and not at what the client
    // makes of the answer.
    std::ofstream(files.docroot() + "/addr.txt") << "OK";
    struct Row {
        const char* zone;
        const char* expected;
    };
    const Row rows[] = {
        {"EnterPassWord = s3cr3t\n", "/file/addr.txt?UserName=1&PassWord=s3cr3t&version=0 -"},
        {"", "/file/addr.txt?UserName=1&PassWord=000&version=0 -"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        FreshWeb();
        Boot(std::string("EnterHost = ") + files.url("/file/addr.txt") + "\n" + row.zone);
        const size_t before = files.requests().size();
        voktest::InstanceLogCapture capture;
        // The first call starts the query and returns false. The sink then reports the end of that
        // download, after which the request must be in the server's list.
        EXPECT_FALSE(net->ConnectToResSvr()) << "the address is not known yet";
        ASSERT_TRUE(sink.WaitForEnd(kPeerWaitMs));
        const std::vector<std::string> got = files.requests();
        // Exactly one request more: asking twice would fail here as well as not asking at all.
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_EQ(got.back(), row.expected);
        EXPECT_EQ(capture.Take().find("s3cr3t"), std::string::npos);
        sink.clear();
        rt.reset();
    }
    // Busy with something else: no query; known address: none needed.
    FreshWeb();
    Boot(std::string("EnterHost = ") + files.url("/file/addr.txt") + "\n");
    const size_t before = files.requests().size();
    // Any other work of the main object holds the query back, since the query would use the same
    // object.
    Main().m_nState = VokD3D::DLS_PATCH;
    EXPECT_FALSE(net->ConnectToResSvr());
    Main().m_nState = VokD3D::DLS_IDLE;
    std::string program, data;
    // Port 1 is never contacted, because GetResSvrAddr only reports what is known.
    Lines(Loopback(1), 0, 1);
    EXPECT_TRUE(net->GetResSvrAddr(program, data));
    EXPECT_EQ(program, "VOK.1.011");
    EXPECT_EQ(data, "Empty");
    // Gives a query started by mistake the time to reach the server, as the count below would
    // otherwise pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(files.requests().size(), before);
    // Outside web mode there is nothing to connect to.
    rt->SetWebMode(false);
    // Returns true without making a client, so the steps that wait for this call can go on outside
    // web mode.
    EXPECT_TRUE(net->ConnectToResSvr());
    EXPECT_EQ(net->ResClient(), nullptr);
}

TEST_F(ResLinkTest, VersionFilesStayInTheirFolder) {
    Boot();
    std::filesystem::create_directories(dir.file("data/pkg"));
    std::ofstream(dir.file("data/pkg/core.ver")) << "[desc]\nversion = 3.2\n";
    std::ofstream(dir.file("data/empty.ver")) << "[desc]\nversion =\n";
    std::ofstream(dir.file("data/none.ver")) << "[other]\nx = 1\n";
    // Lies in the program folder, not in data. The package "noext" maps to the name "version" and
    // must not find this file, while the call with null arguments below must.
    std::ofstream(dir.file("version")) << "[desc]\nversion = 9.9\n";
    // Exists on purpose: the refusal of ../outside.ver must come from the name, not from a file
    // that cannot be found.
    std::ofstream(dir.file("outside.ver")) << "[desc]\nversion = 6.6\n";
    const std::string data = dir.file("data/");
    struct Row {
        const char* package;
        const char* file;  // what VersionFileOf gives (null: refused)
        bool read;
        const char* version;
    };
    const Row rows[] = {
        {"pkg/core.dat", "pkg/core.ver", true, "3.2"},
        {"PKG/CORE.dat", "PKG/CORE.ver", true, "3.2"},
        {"empty.zip", "empty.ver", false, ""},
        {"none.dat", "none.ver", true, "1.0"},
        {"missing.dat", "missing.ver", false, ""},
        {"noext", "version", false, ""},
        {"../outside.dat", nullptr, false, ""},
        {"/abs/x.dat", nullptr, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.package);
        std::string file;
        EXPECT_EQ(VokNet::CVokNetData::VersionFileOf(row.package, file), row.file != nullptr);
        if (!row.file) continue;
        EXPECT_EQ(file, row.file);
        // Shows that a failed read empties the result too, and does not leave the old text in it.
        std::string out = "stale";
        EXPECT_EQ(net->GetVersionInfo(out, file.c_str(), data.c_str()), row.read);
        EXPECT_EQ(out, row.version);
    }
    std::string out;
    EXPECT_FALSE(net->GetVersionInfo(out, "../outside.ver", data.c_str()));
    EXPECT_TRUE(net->GetVersionInfo(out, nullptr, nullptr)) << "the program folder's own version file";
    EXPECT_EQ(out, "9.9");
    std::string path;
    EXPECT_TRUE(net->GetProPath(path, "x.txt"));
    EXPECT_EQ(path, dir.path() + "/x.txt");
}

// A web client reaches the resource server, asks for its package's
// version and downloads the package from where the server points it.
TEST_F(ResLinkTest, WebClientDownloadsItsPackageFromTheServersAddress) {
    voktest::NginxServer nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::string package;
    // Steps through the alphabet by 7, giving a, h, o, v, c and so on. As 7 and 26 share no
    // factor, all 26 letters come up before the row repeats.
    for (int i = 0; i < 5000; ++i) package += char('a' + i * 7 % 26);
    std::filesystem::create_directories(nginx.docroot() + "/pkg");
    std::ofstream(nginx.docroot() + "/pkg/core.dat", std::ios::binary) << package;
    std::string crc;
    // Computed with the client's own function, so the checksum the peer passes on is the one the
    // client will find in the finished file.
    ASSERT_TRUE(VokD3D::SampledFileCrc(nginx.docroot() + "/pkg/core.dat", crc));
    ResourcePeer peer(dir, R"({"packages": {"core.dat": {"url": ")" + nginx.url("/pkg/core.dat") +
                               R"(", "crc": ")" + crc + R"("}}})");
    ASSERT_GT(peer.Port(), 0);
    Boot();
    Lines(Loopback(1), 0, peer.Port());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Connected()) << peer.Said();
    // The web-mode steps ask for the package's version with what is there
    // of it (nothing yet).
    std::string version;
    std::string file;
    ASSERT_TRUE(VokNet::CVokNetData::VersionFileOf("core.dat", file));
    // No version file has been fetched yet, so the client asks with "0", which the peer's output
    // must show further down.
    if (!net->GetVersionInfo(version, file.c_str(), web.GetDataPath().c_str())) version = "0";
    ASSERT_TRUE(net->AskPackageVersion(version.c_str(), "game", "core.dat", 0, ""));
    VokD3D::SDownloadRecord end;
    // The link is stepped until the first download record appears, since the answer 148 arrives
    // only through these steps. After that, waiting for the end needs no more of them.
    ASSERT_TRUE(StepUntil([&] { return !sink.records().empty(); })) << peer.Said();
    ASSERT_TRUE(sink.WaitForEnd(kPeerWaitMs, &end));
    EXPECT_EQ(end.object, &Main());
    EXPECT_EQ(end.value, int32_t(package.size()));
    EXPECT_NE(peer.Said().find("got 148 version 0 game game package core.dat length 0 crc "), std::string::npos)
        << peer.Said();
    EXPECT_EQ(web.GetCurDat(), "core.dat");
    EXPECT_EQ(ResFileText(dir.file("data/core.dat")), package);
}

// ---- the bug report ----

TEST(BugReportText, MarkupInAnAnswerIsMadePlain) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"ok", "ok"},
        {"\\cff0000red;", "/cff0000red;"},
        {"\\i12;\\s000000;\\a5;", "/i12;/s000000;/a5;"},
        {"a\\\\b", "a//b"},
        // A backslash that is the second byte of a double-byte character
        // belongs to it.
        {"\x95\\x\\", "\x95\\x/"},
        {"\x81", "\x81"},
    };
    // A backslash becomes a slash, unless a lead byte stands before it and takes it as its second
    // half. In the fifth row 0x95 keeps the first backslash and only the last one changes. A lead
    // byte at the very end has no partner and stays as it is.
    for (const Row& r : rows) EXPECT_EQ(VokNet::CVokNetData::PlainChatText(r.in), r.out) << r.in;
}

class BugReportTest : public voktest::InstanceTest {
protected:
    // Starts a new runtime for each host, while the game files are written the first time only, as
    // they are the same for all hosts.
    void Boot(const std::string& host) {
        if (!m_written) {
            voktest::InstGame g;
            // The command takes user name, subject and content. The first and the last are read
            // from the variable that Say fills, and the fixed subject holds characters that a
            // query must escape.
            g.events = {R"J({"command": 255, "items": [{"value": "path(4)"}, {"value": "\"a&b=c d\""},
                            {"value": "path(4)"}]})J"};
            ASSERT_TRUE(Write(g));
            m_written = true;
        }
        std::ofstream(dir.file("bug.ini")) << "[Zone]\nBugSubmitHost = " << host << "\n";
        rt = Start(VokD3D::NET_CLIENT);
        rt->InitClientWord(dir.file("bug.ini").c_str());
        auto layer = std::make_unique<ChatLineNet>(*rt);
        net = layer.get();
        rt->SetNetLink(std::move(layer));
    }
    // Puts the text where path(4) of the event reads it. The slot owns its text, so the old one is
    // freed before a copy takes its place.
    void Say(const std::string& text) {
        VokD3D::UVokData& v = rt->RuleSpace(0).m_variableInstance->uData[3];
        VokD3D::FreeText(v.pcData);
        v.pcData = VokD3D::DupText(text.data(), text.size());
    }
    // Steps the network until the report's chat line is there.
    bool Answered() {
        // The report must have been started first: with none running, the condition holds after
        // the first step.
        return Within(kPeerWaitMs, [&] {
            rt->NetLink().ProcessUGDMsg();
            return !net->BugReportRunning();
        });
    }
    ChatLineNet* net = nullptr;
    bool m_written = false;
};

// Each row sends the same report to another address and expects exactly one chat line, whether the
// server accepts, refuses or cannot be reached.
TEST_F(BugReportTest, TheAnswerBecomesOneChatLine) {
    voktest::FaultServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    std::ofstream(server.docroot() + "/ok") << "ok";
    // Only the bare text "ok" means success. One line break after it already turns the answer into
    // an error text, which is shown with the break.
    std::ofstream(server.docroot() + "/okline") << "ok\n";
    std::ofstream(server.docroot() + "/markup") << "\\cff0000;\\i3;full";
    // Longer than what is shown of an answer: 1023 of the 3000 characters must be left.
    std::ofstream(server.docroot() + "/long") << std::string(3000, 'x');
    // The client's own colour mark keeps its backslash, as only the server's part is made plain.
    const std::string refused = "\\cffffffBUG信息提交失败!错误原因：";
    const std::string unreachable = "信息提交失败!错误原因：连不上指定网址";
    struct Row {
        std::string host;
        std::string line;
        bool reachesServer;
    };
    // A port that was free a moment ago, so that nobody listens there.
    const int dead = vokplat::FindFreeLoopbackPort();
    const Row rows[] = {
        {server.url("/file/ok"), "BUG信息提交成功!", true},
        {server.url("/file/okline"), refused + "ok\n", true},
        {server.url("/file/markup"), refused + "/cff0000;/i3;full", true},
        {server.url("/status/500"), refused + "status page", true},
        {server.url("/file/missing"), refused + "not found", true},
        {server.url("/file/long"), refused + std::string(1023, 'x'), true},
        {"http://127.0.0.1:" + std::to_string(dead) + "/bug", unreachable, false},
        {"file:///etc/passwd", unreachable, false},
    };
    // Mixes double-byte characters with signs that have a meaning in a query, and ends in a
    // backslash. If one were sent bare, the decoded text below would differ.
    const std::string text = "\xd6\xd0\xce\xc4 & ?=%+\\";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        Boot(row.host);
        Say(text);
        const size_t before = server.requests().size();
        EXPECT_TRUE(rt->DoEvent(uint32_t(0)));
        ASSERT_TRUE(Answered());
        ASSERT_EQ(net->lines.size(), 1u);
        EXPECT_EQ(net->lines[0], row.line);
        const std::vector<std::string> got = server.requests();
        ASSERT_EQ(got.size(), before + (row.reachesServer ? 1 : 0));
        if (!row.reachesServer) continue;
        // The query the server received decodes to the three texts.
        const std::string path = got.back().substr(0, got.back().rfind(' '));
        // Python decodes the query, so the client's escaping is not checked by code of its own.
        // Latin-1 in both directions maps each byte to one character and back, and hex output
        // keeps the bytes readable.
        FILE* p = popen(("python3 -c 'import sys, urllib.parse as u\n"
                         "for k, v in u.parse_qsl(sys.argv[1].split(\"?\", 1)[1], keep_blank_values=True, "
                         "encoding=\"latin-1\"):\n"
                         "    print(k, v.encode(\"latin-1\").hex())' '" +
                         path + "'")
                            .c_str(),
                        "r");
        ASSERT_NE(p, nullptr);
        std::string decoded;
        char buf[512];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) decoded.append(buf, n);
        pclose(p);
        auto hex = [](const std::string& s) {
            std::string h;
            char b[3];
            // The unsigned type matters: a signed byte such as 0xd6 would be widened to a negative
            // int and print as more than two digits.
            for (unsigned char c : s) snprintf(b, sizeof b, "%02x", c), h += b;
            return h;
        };
        EXPECT_EQ(decoded, "username " + hex(text) + "\nsubject " + hex("a&b=c d") + "\ncontent " + hex(text) + "\n");
    }
}

// Reports asked for while one is on its way follow it, each with its line.
TEST_F(BugReportTest, ReportsWaitTheirTurn) {
    voktest::FaultServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    std::ofstream(server.docroot() + "/ok") << "ok";
    // The slow answer keeps the first report running while the other five are asked for.
    Boot(server.url("/trickle/20/ok"));
    Say("x");
    // The event succeeds all six times, even when the queue is full, so the loss of the last
    // report shows only in the counts below.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(rt->DoEvent(uint32_t(0)));
    ASSERT_TRUE(Within(kPeerWaitMs, [&] {
        rt->NetLink().ProcessUGDMsg();
        // Five lines alone would not do, since a sixth report could still be on its way. With none
        // running, the counts below are final.
        return net->lines.size() >= 5 && !net->BugReportRunning();
    }));
    EXPECT_EQ(net->lines.size(), 5u) << "one running and four waiting; the sixth is not sent";
    EXPECT_EQ(server.requests().size(), 5u);
}

}  // namespace
