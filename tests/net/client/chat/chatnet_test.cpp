// The chat through the network data object: the event commands and the
// script functions that reach it, run against the real object, and a round
// trip to the Python chat peer (tools/vokpeers/chat.py) and back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "game/functions/ex/ExFuncTable.h"
#include "game/functions/ex/VokExFunc.h"
#include "net/client/chat/ChatClient.h"
#include "net/data/VokNetData.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "tests/support/TestPaths.h"
// While the macro is in force, the included header declares its LogCapture as InstanceLogCapture,
// so the name LogCapture stays free in this translation unit. The #undef must follow directly, or
// later uses of the name would be renamed as well.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokNet::CChatClientProc;

// Runs one client runtime with its network data and a script function library on top of it. Tests
// call Boot first, since net and lib are null until then.
class ChatNetTest : public voktest::InstanceTest {
protected:
    // The order matters: Load provides rt, the network data is installed on it and initialised,
    // and then the library is pointed at the same rt. Each entry of events is the JSON of one
    // event, later run by its index.
    void Boot(const std::vector<std::string>& events = {}) {
        voktest::InstGame g;
        g.events = events;
        ASSERT_TRUE(Load(g, VokD3D::NET_CLIENT));
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        lib = std::make_unique<VokD3D::CVokExFunc>();
        lib->SetGameEngine(static_cast<VokD3D::CVokFunc*>(rt.get()));
    }
    // The library was given a raw pointer to rt, so it is dropped here, ahead of the runtime.
    void TearDown() override { lib.reset(); }
    CChatClientProc& Chat() { return net->ChatProc(); }
    // Script function n with integer (or bool) arguments; its text result
    // or its integer as text.
    std::string Call(int32_t n, std::vector<int32_t> args = {}) {
        // The function table is indexed by n itself, and its entry decides how the result is read:
        // 57 with {66} gives the text "B", while 55 gives a number that is turned into "8". Bool
        // arguments travel as 0 or 1 in nData.
        VokD3D::SFuncCallParam b;
        b.funcId = n;
        for (size_t i = 0; i < args.size(); ++i) b.values[i].nData = args[i];
        b.returnType = uint32_t(VokD3D::ExFuncTable()[n].returnType);
        // Cleared before each call, so a function that writes nothing reads as "" and not as the
        // previous answer.
        std::memset(text, 0, sizeof text);
        const bool isText = VokD3D::ExFuncTable()[n].returnType == VokD3D::EDT_STRING;
        if (isText) b.result.pcData = text;
        EXPECT_TRUE(lib->Call(&b));
        return isText ? std::string(text) : std::to_string(b.result.nData);
    }

    // Not owned: it points at the object that InstallNetData returned for rt.
    VokNet::CVokNetData* net = nullptr;
    std::unique_ptr<VokD3D::CVokExFunc> lib;
    // Receives text results in Call; its size is the bound that the wide page is cut to.
    char text[VokD3D::kScratchTextBytes] = {};
};

// Both ends are included: ChatLinesOf(1, 2) gives "l1\r\nl2\r\n", and a from above to gives "".
std::string ChatLinesOf(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += "l" + std::to_string(i) + "\r\n";
    return out;
}

}  // namespace

// Commands 248-254 in order, each with what it leaves in the chat.
TEST_F(ChatNetTest, ChatCommandsReachTheChatClient) {
    // The position in this list is the event number, and the step at the same position checks it,
    // so both lists must keep the same order and length. The last text carries byte 2 between the
    // sender "bob" and "hi".
    Boot({
        R"J({"command": 252, "text": "\"<%s> %s\"", "operands": ["0"]})J",
        R"J({"command": 249, "operands": ["9", "1"]})J",
        R"J({"command": 248, "text": "\"hello\"", "operands": ["9"], "argument": 1})J",
        R"J({"command": 248, "text": "\"x\"", "argument": 0})J",
        R"J({"command": 251, "operands": ["50", "2", "1"]})J",
        R"J({"command": 250, "operands": ["false"]})J",
        R"J({"command": 253, "text": "\"spam\"", "argument": 0})J",
        R"J({"command": 253, "text": "\"spam\"", "argument": 1})J",
        R"J({"command": 254, "operands": ["9"]})J",
        R"J({"command": 254})J",
        R"J({"command": 251, "operands": ["50", "0", "1"]})J",
        R"J({"command": 248, "text": "\"bob\u0002hi\"", "argument": 1})J",
    });
    // before prepares state ahead of the event and may be null; check runs after it.
    struct Step {
        const char* what;
        std::function<void()> before;
        std::function<void()> check;
    };
    // Steps share one chat and build on each other: the format set first is still used by the
    // fourth and the last, and the line counts include what earlier steps added.
    const std::vector<Step> steps = {
        {"chat_style sets channel 0's format", nullptr,
         [&] { EXPECT_STREQ(Chat().Channel(0)->format, "<%s> %s"); }},
        {"chat_switch makes channel 9", nullptr, [&] { ASSERT_NE(Chat().Channel(9), nullptr); }},
        {"chat with argument 1 adds a local line", nullptr,
         [&] {
             // ASSERT leaves the lambda on an empty list, before Lines()[0] is read.
             ASSERT_EQ(Chat().GetChatLines(), 1);
             EXPECT_EQ(Chat().Lines()[0].text, "hello\r\n");
             EXPECT_EQ(Chat().Lines()[0].channel, 9);
         }},
        {"chat with argument 0 shows the own line formatted and remembers it",
         [&] {
             // Three more lines of group 0 to page over.
             for (int i = 1; i <= 3; ++i) net->LocalChat(("l" + std::to_string(i)).c_str());
         },
         [&] {
             // No login has given a name in this test, so the first %s of "<%s> %s" is filled with
             // nothing.
             EXPECT_EQ(Chat().Lines().back().text, "<> x\r\n");
             EXPECT_EQ(Chat().History().back(), "x");
             EXPECT_TRUE(Chat().Sent());
         }},
        {"chat_setpage takes 2 lines per page, step 1, and goes to the end", nullptr,
         [&] {
             // Five lines exist by now: hello, l1, l2, l3 and x. Counting from 1, the last page of
             // two spans 4 to 5.
             EXPECT_EQ(Chat().PerPage(0), 2);
             EXPECT_EQ(Chat().Step(0), 1);
             EXPECT_EQ(Chat().First(0), 4);
             EXPECT_EQ(Chat().Last(0), 5);
         }},
        {"chat_dopage false pages up", nullptr, [&] { EXPECT_LT(Chat().First(0), 4); }},
        {"AddChatFilter adds", nullptr, [&] { EXPECT_EQ(Chat().Filter().size(), 1u); }},
        {"AddChatFilter with argument 1 removes", nullptr, [&] { EXPECT_TRUE(Chat().Filter().empty()); }},
        {"ClearChatFilter 9 drops channel 9's lines", nullptr,
         [&] {
             // Of the five lines, just hello was on channel 9, which leaves four.
             EXPECT_EQ(Chat().GetChatLines(), 4);
             EXPECT_EQ(Chat().GetChatCount(9), 0);
         }},
        {"ClearChatFilter without an operand empties everything",
         [&] { Chat().AddChatFilter(false, "eve"); },
         [&] {
             // The filter was already empty after the removal step, so "eve" is added beforehand
             // to give this event something to clear.
             EXPECT_EQ(Chat().GetChatLines(), 0);
             EXPECT_TRUE(Chat().Filter().empty());
         }},
        {"chat_setpage with 0 lines is refused", nullptr, [&] { EXPECT_EQ(Chat().PerPage(0), 2); }},
        {"a local line with a sender is formatted with it", nullptr,
         [&] { EXPECT_EQ(Chat().Lines().back().text, "<bob> hi\r\n"); }},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        if (steps[i].before) steps[i].before();
        EXPECT_TRUE(rt->DoEvent(uint32_t(i)));
        steps[i].check();
    }
}

// Functions 50-57 answer from the chat client's state.
TEST_F(ChatNetTest, ChatFunctionsReadTheChatClient) {
    Boot();
    for (int i = 1; i <= 8; ++i) net->LocalChat(("l" + std::to_string(i)).c_str());
    struct Row {
        const char* what;
        int32_t n;
        std::vector<int32_t> args;
        std::string want;
    };
    const std::vector<Row> rows = {
        {"GetChatLines: the two oldest", 50, {1, 2}, ChatLinesOf(1, 2)},
        {"GetChatLines: the three newest", 50, {0, 3}, ChatLinesOf(6, 8)},
        {"GetChatPage of channel 0", 51, {0}, ChatLinesOf(3, 8)},
        {"GetChatUser of the first window line: no sender", 52, {1}, ""},
        {"GetChatNowPage", 53, {}, "3"},
        {"GetChatMsg of the second window line", 56, {2}, "l4\r\n"},
        {"GetChatMsg past the window", 56, {7}, ""},
        {"Char of 66", 57, {66}, "B"},
        {"Char of 300", 57, {300}, ""},
        {"GetChatCount", 55, {}, "8"},
        {"ChatToEnd answers 0", 54, {}, "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Call(r.n, r.args), r.want);
    }
    // A page wider than a script text is cut to it, on a character
    // boundary.
    Chat().ChatSetPage(50, 100, 5, 0);
    // The lines add up to 12940 bytes with their line ends, and their growing lengths shift where
    // the two-byte character falls.
    for (int i = 0; i < 40; ++i) net->LocalChat((std::string(300 + i, 'a') + "\xd6\xd0").c_str());
    const std::string page = Call(51, {0});
    EXPECT_LT(page.size(), size_t(VokD3D::kScratchTextBytes));
    // Together with the check above this allows two sizes: the buffer less its terminator, or one
    // byte fewer when the cut would have split a character.
    EXPECT_GT(page.size(), size_t(VokD3D::kScratchTextBytes) - 3);
    // 0xd6 is the first byte of the pair. Without the cast a signed char would compare as -42 and
    // the check could not fail.
    EXPECT_NE(uint8_t(page.back()), 0xd6) << "a character is never halved";
}

namespace {

// The chat peer in the background, stopped by its pid.
class ChatPeerProcess {
public:
    ChatPeerProcess(const voktest::TempDir& dir, const std::string& config) {
        m_portFile = dir.file("chat.port");
        m_out = dir.file("chat.out");
        m_pid = vokplat::SpawnProcess(
            {"python3", voktest::SourcePath("tools/vokpeers"), "chat", "--port-file", m_portFile, "--config", config},
            m_out, dir.file("chat.err"));
    }
    // Waiting after the signal keeps the peer from outliving the test's directory, where its
    // output files are.
    ~ChatPeerProcess() {
        if (m_pid <= 0) return;
        vokplat::SignalProcess(m_pid, true);
        vokplat::WaitProcess(m_pid, 10000);
    }
    // Polls until the peer has written its port. A missing or still empty file fails the read and
    // is opened anew 10 ms later; after 20 seconds, or with no process, the answer is 0.
    int Port() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int port = 0;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            std::ifstream f(m_portFile);
            if (f >> port) return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // Rereads the whole output each time, so a line once printed is still found later.
    std::string Said() const {
        std::ifstream f(m_out);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    std::string m_portFile, m_out;
    int m_pid = -1;
};

}  // namespace

// Client to the chat peer and back: the logins, a channel text answered by
// a filtered and an unfiltered sender, a private text to an offline user
// (72) and one to an online user that comes back.
TEST_F(ChatNetTest, RoundTripThroughTheChatPeer) {
    Boot();
    // Each 67 is answered by two messages, spam first. Once bob's line has arrived, the filtered
    // one has therefore already been through the client.
    ChatPeerProcess peer(dir, R"({"online": ["bob"], "then": {"67": [
        {"id": 67, "items": [{"int": 0}, {"text": "spam\u0002buy now"}]},
        {"id": 67, "items": [{"int": 0}, {"text": "bob\u0002hi ann"}]}]}})");
    const int port = peer.Port();
    ASSERT_GT(port, 0);
    net->m_ndGVSvrIp = 0x7f000001;
    net->m_ndGVSvrPort = uint32_t(port);
    ASSERT_TRUE(net->OpenZoneLink());
    // Incoming messages are handled inside ProcessUGDMsg, so waiting has to keep calling it; a
    // plain sleep would never see done become true. The condition is tested once more after the 15
    // seconds.
    auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            net->ProcessUGDMsg();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // On a timeout the comma expression records the peer's output as a failure and still yields
    // false.
    auto said = [&](const std::string& line) {
        return until([&] { return peer.Said().find(line) != std::string::npos; }) ||
               (ADD_FAILURE() << "peer said:\n" << peer.Said(), false);
    };
    ASSERT_TRUE(until([&] { return net->MainLink().GetConnectState() == VokNet::NL_WORKING; }));
    // The name "ann" given here is what later fills the sender's place in "%s: %s".
    Chat().PrepareCacheLogin("acc", "ann", 2, 1, 7, 0);
    Chat().PrepareChatLogin("acc", "ann", 0);
    EXPECT_TRUE(said("got 64 acc ann"));
    EXPECT_TRUE(said("got 168 acc ann 0"));

    Chat().SetChatStyle(0, "%s: %s");
    Chat().AddChatFilter(false, "spam");
    net->Chat("hello", 0, 0);
    EXPECT_TRUE(said("got 67 ch 0 ann|hello"));
    // The two are the own line and bob's; an unfiltered spam line would have taken the second
    // place.
    ASSERT_TRUE(until([&] { return Chat().GetChatLines() == 2; }));
    EXPECT_EQ(Chat().Lines()[0].text, "ann: hello\r\n");
    EXPECT_EQ(Chat().Lines()[1].text, "bob: hi ann\r\n");

    // The literal is split because a hex escape swallows every hex digit after it: "\x02are" would
    // begin with the single character 0x2a. The argument 2 sends the text privately, which the
    // peer reports as 71 instead of 67.
    net->Chat("zed\x02" "are you there", 2, 0);
    EXPECT_TRUE(said("got 71 ch 0 ann|zed|are you there"));
    ASSERT_TRUE(until([&] { return Chat().GetChatLines() == 3; }));
    EXPECT_EQ(Chat().Lines()[2].sender, "zed");
    // rfind from position 0 tests the beginning alone, so the wording after the prefix is left
    // open.
    EXPECT_EQ(Chat().Lines()[2].text.rfind("zed\\cff0000;", 0), 0u) << Chat().Lines()[2].text;

    net->Chat("bob\x02" "psst", 2, 0);
    ASSERT_TRUE(until([&] { return Chat().GetChatLines() == 4; }));
    EXPECT_EQ(Chat().Lines()[3].text, "ann: psst\r\n");
    // The history keeps the typed text without the recipient and the separator byte.
    EXPECT_EQ(Chat().History().back(), "psst");
    // Nothing more arrives: the filtered sender stayed out.
    for (int i = 0; i < 20; ++i) net->ProcessUGDMsg();
    EXPECT_EQ(Chat().GetChatLines(), 4);
}
