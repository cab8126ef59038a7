// The zone server host against the Python main peer: it links up, takes
// the peer's unit, map and game clock, and answers a client's game-time
// request from that clock; it leaves on SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "net/data/GameTime.h"
#include "net/transport/MsgLink.h"
#include "net/transport/MsgType.h"
#include "platform/Process.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/apps/ServerIni.h"
// The game description of the instance tests.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

// The file is opened anew for each call, so a poll sees what a running process has written up to
// then. A file that does not exist yet reads as an empty string, and so callers may search the
// output before the process has made it.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls about every 20 ms. The call after the loop counts a condition that came true during the
// last sleep, and with ms at 0 the condition is still tried once. done may run many times, so it
// has to bear repetition; a slow call can overrun the limit, as the clock is read only between
// calls.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Both peers are started before the server, because the ini has to name the ports they were given.
// From there the clock goes from the peer's config over the main link into the zone server, and
// out again in the answer to the client.
TEST(VokServer, ZoneTakesTheMainServersClockAndAnswersTheGameTime) {
    voktest::TempDir dir;
    voktest::InstGame game;
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), game.Description()));

    const std::string portFile = dir.file("main.port");
    // The date is what the test recognises later: the year 2030 tells the peer's clock from
    // another time, and the month, day, hour and speed are compared with the client's answer.
    const std::string config =
        R"({"unit": 7, "map": 9, "time": [2030, 6, 15, 12, 0, 0], "cross": 0, "speed": 1.0})";
    const int peer = vokplat::SpawnProcess(
        {"python3", voktest::SourcePath("tools/vokpeers"), "main", "--port-file", portFile, "--config", config},
        dir.file("main.out"), dir.file("main.err"));
    ASSERT_GT(peer, 0);
    int mainPort = 0;
    // The peer writes its port once it has one. A number that ends at the end of the file sets
    // eofbit, so good() is false although the port was read; the second test accepts that. While
    // the file is missing or empty, mainPort stays 0 and the wait goes on.
    ASSERT_TRUE(WaitFor([&] { return (std::ifstream(portFile) >> mainPort).good() || mainPort > 0; }, 20000));

    // A zone server handles clients only while its database link works.
    const std::string dbPortFile = dir.file("db.port");
    const int dbPeer = vokplat::SpawnProcess(
        {"python3", voktest::SourcePath("tools/vokpeers"), "db", "--port-file", dbPortFile, "--config", "{}"},
        dir.file("db.out"), dir.file("db.err"));
    ASSERT_GT(dbPeer, 0);
    int dbPort = 0;
    ASSERT_TRUE(WaitFor([&] { return (std::ifstream(dbPortFile) >> dbPort).good() || dbPort > 0; }, 20000));

    // The port is picked here and not by the server, since the ini, the peer's expected log line
    // and the client all need the same number.
    const int zonePort = vokplat::FindFreeLoopbackPort();
    ASSERT_GT(zonePort, 0);
    // The main and database sections point to the two live peers. UGDFile is relative, and it
    // leads to the same g/main.ugd that the command line names, because the ini lies in the folder
    // above g.
    std::string ini = "[MainServer]\nMainServerIp=127.0.0.1\nMainServerPort=" + std::to_string(mainPort) +
                      "\n[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" + std::to_string(zonePort) +
                      "\nUGDFile=g/main.ugd\n[Debug]\nUpdateTimer=20\n[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=" +
                      std::to_string(dbPort) + "\n";
    ini += voktest::UnansweredLinks({"GMServer=GmServer", "CacheServer=CacheServer", "LoginServer=LoginServer",
                                     "ChargeServer=ChargeSvr"});
    std::ofstream(dir.file("server.ini")) << ini;

    const int server = vokplat::SpawnProcess({voktest::BinaryPath("apps/vokserver"), "--mode", "zone",
                                              dir.file("server.ini"), dir.file("g/main.ugd")},
                                             dir.file("server.out"), dir.file("server.err"));
    ASSERT_GT(server, 0);
    // The peer's own log is the evidence that the link works, as the server is a separate process.
    // A failure here does not end the test; it prints the output of both sides, so that one run
    // shows which of them stopped.
    const bool linked = WaitFor([&] { return ReadAll(dir.file("main.out")).find("sent 27") != std::string::npos; },
                                30000);
    EXPECT_TRUE(linked) << ReadAll(dir.file("main.out")) << ReadAll(dir.file("main.err"))
                        << ReadAll(dir.file("server.out")) << ReadAll(dir.file("server.err"));
    // The peer must have received the address and port from the ini's [Gorvane] section, which
    // shows that the zone server announced its own listener and not the port of the link.
    EXPECT_NE(ReadAll(dir.file("main.out")).find("got 27 127.0.0.1 " + std::to_string(zonePort)),
              std::string::npos);

    // A client asks for the game time until the main server's clock shows.
    char data[17];
    // The client hands Init the version data of the very game file the server was started with, so
    // both ends speak for the same game.
    VokNet::ReadDataVersionFile(dir.file("g/main.ugd").c_str(), data);
    VokNet::CMsgClient client;
    ASSERT_TRUE(client.Init(0, "127.0.0.1", uint32_t(zonePort), 20, 8000, -1, 9000, 100000, 100000, "time client",
                            VokNet::kProgramVersion, data));
    VokNet::CVokNetMsg msg;
    VokNet::EServerTime real{}, gameTime{};
    float speed = 0;
    int32_t cross = 0;
    // One poll is one round: run the link, drain what has arrived, then ask again. An answer is
    // therefore read in a later round than its request, and an early answer without the peer's
    // clock costs just another round.
    const bool answered = WaitFor(
        [&] {
            // Until the link reports NL_WORKING the round ends here, with nothing read and nothing
            // asked. Timer runs first in the round, so a new state is seen at once.
            if (client.Timer() != VokNet::NL_WORKING) return false;
            while (client.GetMsg(msg)) {
                if (msg.m_head.id != VokNet::EMT_SERVER_TIME) continue;
                uint8_t a[24], b[24];
                msg.BNetGetMsgBegin();
                // The order of the reads is the layout of the message: two times of 24 bytes, a
                // 4-byte float, then an integer. The chain stops at the first field that cannot be
                // read, and such a message leaves both times as they were.
                if (msg.BNetGetMsgData(a, 24) && msg.BNetGetMsgData(b, 24) && msg.BNetGetMsgData(&speed, 4) &&
                    msg.BNetGetMsgIntData(cross)) {
                    real = VokNet::ReadServerTime(a);
                    gameTime = VokNet::ReadServerTime(b);
                    // The first time is the real one and the second the game's. An answer with
                    // another year does not carry the peer's clock, so the loop goes on with the
                    // next message.
                    if (gameTime.year == 2030) return true;
                }
            }
            msg.BNetAddMsgBegin(VokNet::EMT_SERVER_TIME);
            client.MsgIn(msg);
            return false;
        },
        30000);
    ASSERT_TRUE(answered) << ReadAll(dir.file("server.out")) << ReadAll(dir.file("server.err"));
    EXPECT_EQ(gameTime.month, 6);
    EXPECT_EQ(gameTime.day, 15);
    EXPECT_EQ(gameTime.hour, 12);
    // The clock may have run on since the peer's 12:00:00 while the server and client were linking
    // up, so a few minutes are allowed instead of exactly 0.
    EXPECT_LT(gameTime.minute, 5);
    EXPECT_EQ(speed, 1.0f);
    EXPECT_TRUE(VokNet::ServerTimeValid(real));
    client.Release();

    // The orderly end is part of the test: the server has to exit with 0 and write its leaving
    // line. The peers are ended after it, so that it does not lose its links first.
    ASSERT_TRUE(vokplat::SignalProcess(server, false));
    EXPECT_EQ(vokplat::WaitProcess(server, 20000), 0) << ReadAll(dir.file("server.err"));
    EXPECT_NE(ReadAll(dir.file("server.out")).find("leaving"), std::string::npos);
    vokplat::SignalProcess(peer, true);
    vokplat::WaitProcess(peer, 10000);
    vokplat::SignalProcess(dbPeer, true);
    vokplat::WaitProcess(dbPeer, 10000);
}

// A game that names the function library starts in every server role, and
// on a zone server its rules run the library's zone-only functions.
TEST(VokServer, AGameNamingTheFunctionLibraryStartsInEveryRole) {
    voktest::TempDir dir;
    const std::string game = dir.path() + "/lib";
    // system() gives 0 when the shell ran and the script succeeded, so a tool that is missing or
    // fails ends the test here. The tool's normal output is dropped, while its errors still reach
    // the test log.
    ASSERT_EQ(std::system(("python3 " + voktest::SourcePath("tools/make_library_game.py") + " " + game +
                           " > /dev/null")
                              .c_str()),
              0);
    const std::string dbPortFile = dir.file("db.port");
    const int dbPeer = vokplat::SpawnProcess(
        {"python3", voktest::SourcePath("tools/vokpeers"), "db", "--port-file", dbPortFile, "--config", "{}"},
        dir.file("db.out"), dir.file("db.err"));
    ASSERT_GT(dbPeer, 0);
    int dbPort = 0;
    ASSERT_TRUE(WaitFor([&] { return (std::ifstream(dbPortFile) >> dbPort).good() || dbPort > 0; }, 60000));

    struct Role {
        const char* mode;
        // What its rules log of the library call; null: its rules do not
        // run at start-up.
        const char* called;
    };
    // The roles run one after the other against the same database peer. The server of one role has
    // ended before the next starts, which lets them share the game folder and its server.ini,
    // rewritten with a new port in each pass.
    for (const Role& role : {Role{"zone", "library call: 1"}, Role{"entry", nullptr}, Role{"db", nullptr}}) {
        SCOPED_TRACE(role.mode);
        std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" +
                          std::to_string(vokplat::FindFreeLoopbackPort()) +
                          "\nUGDFile=lib.ugd\n[Debug]\nUpdateTimer=20\n[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=" +
                          std::to_string(dbPort) + "\n";
        // MainServer is among the unanswered links here, as this test starts no main peer.
        // DBServer is left out because its section above names a live one.
        ini += voktest::UnansweredLinks({"MainServer=MainServer", "GMServer=GmServer", "CacheServer=CacheServer",
                                         "LoginServer=LoginServer", "ChargeServer=ChargeSvr"});
        std::ofstream(game + "/server.ini") << ini;
        // Output files named after the role keep the wait below from finding the "server running"
        // line of the role before.
        const std::string out = dir.file(std::string(role.mode) + ".out"), err = dir.file(std::string(role.mode) + ".err");
        const int server = vokplat::SpawnProcess(
            {voktest::BinaryPath("apps/vokserver"), "--mode", role.mode, game + "/server.ini", game + "/lib.ugd"}, out,
            err);
        ASSERT_GT(server, 0);
        const bool running = WaitFor(
            [&] {
                // The running line is looked for in the normal output and the library call in the
                // error output. A role whose called is null is ready with the first alone; the
                // zone has to show both, since its rules may log after it reports running.
                if (ReadAll(out).find("server running") == std::string::npos) return false;
                return !role.called || ReadAll(err).find(role.called) != std::string::npos;
            },
            60000);
        EXPECT_TRUE(running) << ReadAll(out) << ReadAll(err);
        if (role.called)
            EXPECT_NE(ReadAll(err).find("[CacheRequareList]"), std::string::npos) << "the zone-only function ran";
        ASSERT_TRUE(vokplat::SignalProcess(server, false));
        EXPECT_EQ(vokplat::WaitProcess(server, 20000), 0) << ReadAll(err);
        // Read after the server has ended, so the whole output counts. For the entry and db roles,
        // which log no library call at start-up, this is the check that the library was there.
        EXPECT_EQ(ReadAll(err).find("no library is installed"), std::string::npos);
    }
    vokplat::SignalProcess(dbPeer, true);
    vokplat::WaitProcess(dbPeer, 10000);
}

TEST(VokServer, ZoneThatCannotListenLeavesWithTheAddress) {
    voktest::TempDir dir;
    voktest::InstGame game;
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), game.Description()));
    // Another listener holds the port first.
    const int port = vokplat::FindFreeLoopbackPort();
    ASSERT_GT(port, 0);
    VokNet::CMsgServer holder;
    // Init answers with a negative number on failure, so this makes certain that the port is taken
    // before the server tries it. The holder is released at the very end and thus keeps the port
    // for the server's whole life.
    ASSERT_GE(holder.Init(1, "127.0.0.1", uint32_t(port), 10, 200, 8000, 100000, 100000, "holder", "x"), 0);
    std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" + std::to_string(port) +
                      "\nUGDFile=g/main.ugd\n[Debug]\nUpdateTimer=20\n";
    ini += voktest::UnansweredLinks({"MainServer=MainServer", "DBServer=DBServer", "GMServer=GmServer",
                                     "CacheServer=CacheServer", "LoginServer=LoginServer", "ChargeServer=ChargeSvr"});
    std::ofstream(dir.file("server.ini")) << ini;
    const int server = vokplat::SpawnProcess({voktest::BinaryPath("apps/vokserver"), "--mode", "zone",
                                              dir.file("server.ini"), dir.file("g/main.ugd")},
                                             dir.file("server.out"), dir.file("server.err"));
    ASSERT_GT(server, 0);
    // WaitProcess gives -1 when the server has not ended in time; it is then ended by force so
    // that it does not outlive the test. The two checks that follow rule out both a normal exit
    // with 0 and a server that hung.
    const int code = vokplat::WaitProcess(server, 20000);
    if (code == -1) vokplat::SignalProcess(server, true);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    const std::string err = ReadAll(dir.file("server.err"));
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
    EXPECT_EQ(ReadAll(dir.file("server.out")).find("running"), std::string::npos);
    holder.Release();
}

// A port setting that is not a number stops the start, naming the key: read
// as a number it would be 0, a listener on any free port or a link to none.
// So does a link secret holding "#", whose line is a comment.
TEST(VokServer, ZoneWithAPortThatIsNoNumberDoesNotStart) {
    voktest::TempDir dir;
    voktest::InstGame game;
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), game.Description()));
    struct Case {
        const char* own;
        const char* db;
        const char* says;
        // Cases without a secret leave this empty, and then no line is added to the ini.
        const char* secret = "";
    };
    // Each row has one bad setting. Port 0 for the server's own listener passes as a number, so
    // the message has to come from the database section; 70000 is a number too, but lies above
    // 65535, the highest port.
    const Case cases[] = {
        {"notanumber", "7010", "[Gorvane] GVServerPort is not a port number"},
        {"0", "notanumber", "[DBServer] DBServerPort is not a port number"},
        {"0", "70000", "[DBServer] DBServerPort is not a port number"},
        {"0", "7010", "[DBServer] LinkSecret holds a \"#\"", "LinkSecret=ab#cd\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // The secret's text comes directly after DBServerPort, so it belongs to [DBServer]. The
        // sections of the unanswered links have to follow it, or it would land in one of theirs.
        std::string ini = std::string("[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=") + c.own +
                          "\nUGDFile=g/main.ugd\n[Debug]\nUpdateTimer=20\n[DBServer]\nDBServerIp=127.0.0.1\n"
                          "DBServerPort=" + c.db + "\n" + c.secret;
        ini += voktest::UnansweredLinks({"MainServer=MainServer", "GMServer=GmServer", "CacheServer=CacheServer",
                                         "LoginServer=LoginServer", "ChargeServer=ChargeSvr"});
        std::ofstream(dir.file("server.ini")) << ini;
        const int server = vokplat::SpawnProcess({voktest::BinaryPath("apps/vokserver"), "--mode", "zone",
                                                  dir.file("server.ini"), dir.file("g/main.ugd")},
                                                 dir.file("server.out"), dir.file("server.err"));
        ASSERT_GT(server, 0);
        const int code = vokplat::WaitProcess(server, 20000);
        if (code == -1) vokplat::SignalProcess(server, true);
        // The exit code has to be exactly 1. A server that started in spite of the setting would
        // not end by itself, and the wait would give -1.
        EXPECT_EQ(code, 1);
        EXPECT_NE(ReadAll(dir.file("server.err")).find(c.says), std::string::npos) << ReadAll(dir.file("server.err"));
        EXPECT_EQ(ReadAll(dir.file("server.out")).find("running"), std::string::npos);
    }
}

// A bare game file name is the file in the folder the server runs in, as
// "./main.ugd" is.
TEST(VokServer, ZoneTakesABareGameNameFromItsFolder) {
    voktest::TempDir dir;
    voktest::InstGame game;
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), game.Description()));
    std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" +
                      std::to_string(vokplat::FindFreeLoopbackPort()) + "\nUGDFile=main.ugd\n[Debug]\nUpdateTimer=20\n";
    ini += voktest::UnansweredLinks({"MainServer=MainServer", "DBServer=DBServer", "GMServer=GmServer",
                                     "CacheServer=CacheServer", "LoginServer=LoginServer", "ChargeServer=ChargeSvr"});
    // The ini lies beside the game in g, so both bare names on the command line are found from
    // that one folder.
    std::ofstream(dir.file("g/server.ini")) << ini;
    // The shell gives the server its folder and then becomes it.
    const int server = vokplat::SpawnProcess(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" --mode zone server.ini main.ugd", dir.file("g"),
         voktest::BinaryPath("apps/vokserver")},
        dir.file("server.out"), dir.file("server.err"));
    // After -c and the script, the next two arguments become $0, the folder, and $1, the program.
    // exec keeps the process number, so the signal and the exit code below belong to the server
    // and not to a shell around it.
    ASSERT_GT(server, 0);
    EXPECT_TRUE(WaitFor([&] { return ReadAll(dir.file("server.out")).find("running") != std::string::npos; }, 20000))
        << ReadAll(dir.file("server.err"));
    vokplat::SignalProcess(server, false);
    EXPECT_EQ(vokplat::WaitProcess(server, 20000), 0);
}

// Where [Gorvane] UGDFile leads: a relative name is taken from the ini's
// folder, an absolute one as written; a game that cannot be read keeps the
// server from starting, with the reason in its error output.
TEST(VokServer, ZoneStartsOnlyWithTheGameItsIniNames) {
    voktest::TempDir dir;
    voktest::InstGame game;
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), game.Description()));
    struct Case {
        const char* what;
        std::string ugdLine;
        bool runs;
    };
    const std::string absolute = dir.file("g/main.ugd");
    // Without a leading slash the rows called absolute would in truth try a relative name.
    ASSERT_EQ(absolute[0], '/');
    const Case cases[] = {
        {"relative to the ini's folder", "UGDFile=../g/main.ugd\n", true},
        {"absolute", "UGDFile=" + absolute + "\n", true},
        {"absolute, missing", "UGDFile=" + dir.file("g/gone.ugd") + "\n", false},
        {"not named", "", false},
    };
    // ofstream does not create folders, so ini has to exist before the loop writes into it. From
    // there ../g/main.ugd climbs to the temporary folder and goes down into g, where the game
    // lies.
    std::filesystem::create_directories(dir.file("ini"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" +
                          std::to_string(vokplat::FindFreeLoopbackPort()) + "\n" + c.ugdLine +
                          "[Debug]\nUpdateTimer=20\n";
        ini += voktest::UnansweredLinks({"MainServer=MainServer", "DBServer=DBServer", "GMServer=GmServer",
                                         "CacheServer=CacheServer", "LoginServer=LoginServer",
                                         "ChargeServer=ChargeSvr"});
        // The ini lies in a folder of its own, so that a name joined to the
        // wrong folder finds nothing.
        std::ofstream(dir.file("ini/server.ini")) << ini;
        // The command line names the existing game in all rows, also in those that must fail. The
        // outcome thus depends on the ini's UGDFile line and not on the argument.
        const int server = vokplat::SpawnProcess({voktest::BinaryPath("apps/vokserver"), "--mode", "zone",
                                                  dir.file("ini/server.ini"), dir.file("g/main.ugd")},
                                                 dir.file("server.out"), dir.file("server.err"));
        ASSERT_GT(server, 0);
        if (c.runs) {
            EXPECT_TRUE(WaitFor([&] { return ReadAll(dir.file("server.out")).find("running") != std::string::npos; },
                                20000))
                << ReadAll(dir.file("server.err"));
            vokplat::SignalProcess(server, false);
            EXPECT_EQ(vokplat::WaitProcess(server, 20000), 0);
        } else {
            // A missing file and a missing UGDFile line have to end alike: exit code 1, a message
            // that names the ini by its full path, and no running line.
            const int code = vokplat::WaitProcess(server, 20000);
            if (code == -1) vokplat::SignalProcess(server, true);
            EXPECT_EQ(code, 1);
            EXPECT_NE(ReadAll(dir.file("server.err")).find("UGDFile in " + dir.file("ini/server.ini") +
                                                           " cannot be read; not starting"),
                      std::string::npos)
                << ReadAll(dir.file("server.err"));
            EXPECT_EQ(ReadAll(dir.file("server.out")).find("running"), std::string::npos);
        }
    }
}

}  // namespace
