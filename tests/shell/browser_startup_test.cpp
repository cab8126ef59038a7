// The client's start-up: which ini, which gate, which login the runtime's
// network layer gets from the command line, the launcher's two blocks and
// the settings file, and the boxes a failed start shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "net/data/VokNetData.h"
#include "platform/SharedMemory.h"
#include "shell/HandOver.h"
#include "shell/Regist.h"
#include "shell/VokBrowser.h"
#include "tests/shell/ShellGameFixture.h"
#include "tests/support/ResourceFixtures.h"

namespace {

constexpr uint32_t Ip4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Lays out the block as the launcher leaves it: the texts are copied without a terminator, and the
// zero fill behind them ends each one. Lengths are not checked, so a text must be short enough not
// to run into another field or past the 128 bytes kept for the ticket.
std::vector<uint8_t> LauncherBlock(const std::string& ip, const std::string& port, const std::string& id,
                                   const std::string& ticket) {
    std::vector<uint8_t> b(vokshell::kPlinthorTicketAt + 128, 0);
    std::memcpy(b.data() + vokshell::kPlinthorIpAt, ip.data(), ip.size());
    std::memcpy(b.data() + vokshell::kPlinthorPortAt, port.data(), port.size());
    std::memcpy(b.data() + vokshell::kPlinthorIdAt, id.data(), id.size());
    std::memcpy(b.data() + vokshell::kPlinthorTicketAt, ticket.data(), ticket.size());
    return b;
}

// One row of the table: first what is handed over and from where, then, from the second `ip` on,
// what the network data, the launcher block and the settings file must hold after start-up.
struct StartCase {
    const char* name;
    std::vector<std::string> options;  // beside d-INI
    const char* text;                  // the text block; null: none
    const char* launcher[4];           // ip, port, id, ticket; null ip: none
    const char* settings;              // the settings file's lines; null: none
    uint32_t ip, port;
    const char* id;
    const char* ticket;
    // In the table 3 goes with a ticket and 0 with an empty one.
    int kind;
    // True when start-up must have zeroed the launcher block.
    bool launcherConsumed;
    // True when the OneTimePwd line must still be in the settings file.
    bool settingsTicketLeft;
};

TEST(BrowserStartUpTest, HandOverCombinations) {
    const char* kSettings = "[Settings]\nUnitIP=10.0.0.7\nUnitPort=7002\nUserHandle=cat\nOneTimePwd=T3\n";
    const StartCase cases[] = {
        {"command line and text block",
         {"m-10.0.0.5:7000"},
         "gid:ann glt:T1",
         {"10.0.0.6", "7001", "bob", "T2"},
         kSettings,
         Ip4(10, 0, 0, 5),
         7000,
         "ann",
         "T1",
         3,
         false,
         true},
        {"launcher block alone",
         {},
         nullptr,
         {"10.0.0.6", "7001", "bob", "T2"},
         nullptr,
         Ip4(10, 0, 0, 6),
         7001,
         "bob",
         "T2",
         3,
         true,
         false},
        {"text block without a ticket",
         {},
         "gid:ann",
         {"10.0.0.6", "7001", "bob", "T2"},
         nullptr,
         Ip4(10, 0, 0, 6),
         7001,
         "bob",
         "T2",
         3,
         true,
         false},
        {"settings alone", {}, nullptr, {nullptr}, kSettings, Ip4(10, 0, 0, 7), 7002, "cat", "T3", 3, false, false},
        {"gate without a colon",
         {"m-10.0.0.5"},
         "gid:ann glt:T1",
         {nullptr},
         kSettings,
         Ip4(10, 0, 0, 7),
         7002,
         "ann",
         "T1",
         3,
         false,
         true},
        {"gate out of range",
         {"m-10.0.0.5:70000"},
         "gid:ann glt:T1",
         {nullptr},
         nullptr,
         0,
         0,
         "ann",
         "T1",
         3,
         false,
         false},
        {"a launcher ticket that does not fit",
         {"m-10.0.0.5:7000"},
         nullptr,
         {"10.0.0.6", "7001", "bob", "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT"},
         nullptr,
         Ip4(10, 0, 0, 6),
         7001,
         "bob",
         "",
         0,
         true,
         false},
        {"settings with a bad address",
         {},
         nullptr,
         {nullptr},
         "[Settings]\nUnitIP=10.0.0.999\nUnitPort=7002\nUserHandle=cat\n",
         0,
         0,
         "cat",
         "",
         0,
         false,
         false},
        {"nothing handed over", {}, nullptr, {nullptr}, nullptr, 0, 0, "", "", 0, false, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and new block names for each row, so nothing handed over in one row reaches
        // the next.
        voktest::ShellGame game;
        ASSERT_TRUE(game.made);
        // The extra byte copies the terminating zero into the block.
        if (c.text) ASSERT_TRUE(game.MakeBlock(game.names.textBlock, c.text, std::strlen(c.text) + 1));
        if (c.launcher[0]) {
            const std::vector<uint8_t> b = LauncherBlock(c.launcher[0], c.launcher[1], c.launcher[2], c.launcher[3]);
            ASSERT_TRUE(game.MakeBlock(game.names.launcherBlock, b.data(), b.size()));
        }
        const std::string settingsPath = game.dir.file("config/VOK Game Studio/road.ini");
        if (c.settings) {
            game.dir.write("config/VOK Game Studio/road.ini", c.settings);
            // The settings are ignored unless the file is private to the user, so without this a
            // row would test the mode and not the values.
            chmod(settingsPath.c_str(), 0600);
        }
        {
            // Must exist before StartUp runs, to catch a box shown during it.
            voktest::MessageBoxCapture boxes;
            vokshell::CVokBrowser browser;
            browser.SetHandOverNames(game.names);
            // The ini option last: options stand anywhere.
            std::vector<std::string> args = c.options;
            args.push_back("d-" + game.Ini());
            ASSERT_TRUE(browser.StartUp(args));
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(browser.AppName(), "road");
            const VokNet::CVokNetData& net = browser.Net();
            EXPECT_EQ(net.m_ndGateIp, c.ip);
            EXPECT_EQ(net.m_ndGatePort, c.port);
            EXPECT_STREQ(net.m_szAccount, c.id);
            EXPECT_STREQ(net.m_szPassword, c.ticket);
            EXPECT_EQ(net.m_nLoginKind, c.kind);
        }
        // Looked at after the browser is gone. A zero first byte of the address marks the block as
        // consumed, and then the ticket must be wiped as well.
        if (c.launcher[0]) {
            vokplat::SharedBlock b;
            ASSERT_EQ(vokplat::OpenSharedBlock(game.names.launcherBlock.c_str(), 2, b), 0);
            const auto* bytes = static_cast<const uint8_t*>(b.view);
            EXPECT_EQ(bytes[vokshell::kPlinthorIpAt] == 0, c.launcherConsumed);
            if (c.launcherConsumed) EXPECT_EQ(bytes[vokshell::kPlinthorTicketAt], 0);
            vokplat::CloseSharedBlock(b);
        }
        if (c.settings) {
            const std::string after = voktest::ReadWholeFile(settingsPath);
            // The ticket is removed from the file only when the login was taken from it; when T1
            // came from the text block, T3 stays.
            EXPECT_EQ(after.find("OneTimePwd=T3") != std::string::npos, c.settingsTicketLeft) << after;
            struct stat st {};
            ASSERT_EQ(stat(settingsPath.c_str(), &st), 0);
            // Taking the ticket out rewrites the file, which must not widen its mode.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

// The block is made once, outside the loop, and both runs get the same names. The second run must
// find it emptied and start with no gate and no ticket, not log in again with a spent one.
TEST(BrowserStartUpTest, LauncherBlockIsUsedOnce) {
    voktest::ShellGame game;
    ASSERT_TRUE(game.made);
    const std::vector<uint8_t> b = LauncherBlock("10.0.0.6", "7001", "bob", "T2");
    ASSERT_TRUE(game.MakeBlock(game.names.launcherBlock, b.data(), b.size()));
    for (int run = 0; run < 2; ++run) {
        vokshell::CVokBrowser browser;
        browser.SetHandOverNames(game.names);
        ASSERT_TRUE(browser.StartUp({"d-" + game.Ini()}));
        EXPECT_EQ(browser.Net().m_ndGateIp, run == 0 ? Ip4(10, 0, 0, 6) : 0u) << run;
        EXPECT_STREQ(browser.Net().m_szPassword, run == 0 ? "T2" : "") << run;
    }
}

TEST(BrowserStartUpTest, TicketNeverLogged) {
    voktest::ShellGame game;
    ASSERT_TRUE(game.made);
    // Both tickets start with SECRET, so the single search at the end covers the one that is used
    // and the one that is not.
    const char* text = "gid:ann glt:SECRET-T1";
    ASSERT_TRUE(game.MakeBlock(game.names.textBlock, text, std::strlen(text) + 1));
    game.dir.write("config/VOK Game Studio/road.ini", "[Settings]\nOneTimePwd=SECRET-T3\n");
    chmod(game.dir.file("config/VOK Game Studio/road.ini").c_str(), 0600);
    // The program log keeps the file it has open; earlier tests of this
    // process opened theirs, so this start-up's log would not reach the
    // game's folder.
    VokD3D::PLog(0)->CloseFile();
    vokshell::CVokBrowser browser;
    browser.SetHandOverNames(game.names);
    ASSERT_TRUE(browser.StartUp({"m-10.0.0.5:7000", "d-" + game.Ini()}));
    EXPECT_STREQ(browser.Net().m_szPassword, "SECRET-T1");
    // Closed before the folder is read, so that the lines of this run are in the files.
    VokD3D::PLog(0)->CloseFile();
    // The game's ini names its log ("DebugFile"): every file the run wrote.
    std::string log;
    for (const auto& f : std::filesystem::recursive_directory_iterator(game.dir.file("game/log")))
        if (f.is_regular_file()) log += voktest::ReadWholeFile(f.path().string());
    // These two finds show that the right log was read and that the hand-over was logged; on an
    // empty log the search for SECRET would pass without proving anything.
    EXPECT_NE(log.find("gid:ann glt:<ticket>"), std::string::npos) << log;
    EXPECT_NE(log.find("10.0.0.5:7000"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

// Any permission for group or others makes the file unreadable to CRegist: 0644, 0640 and even the
// write-only bit of 0602 give an empty id. 0600 and 0400 belong to the owner alone and give "cat".
TEST(BrowserStartUpTest, SettingsFileMustBePrivate) {
    voktest::ShellGame game;
    ASSERT_TRUE(game.made);
    const std::string path = game.dir.file("config/VOK Game Studio/road.ini");
    game.dir.write("config/VOK Game Studio/road.ini", "[Settings]\nUserHandle=cat\nOneTimePwd=T3\n");
    struct Case {
        unsigned mode;
        const char* id;
    } cases[] = {{0600, "cat"}, {0644, ""}, {0640, ""}, {0602, ""}, {0400, "cat"}};
    for (const Case& c : cases) {
        chmod(path.c_str(), c.mode);
        // A new object for each mode, so no value read under an earlier mode can answer.
        vokshell::CRegist settings;
        settings.SetRoot(game.dir.file("config"));
        settings.SetKey("VOK Game Studio", "road");
        std::string id;
        settings.GetKeyValue("UserHandle", id);
        EXPECT_EQ(id, c.id) << std::oct << c.mode;
    }
    // Names that would leave the settings folder name no file.
    vokshell::CRegist settings;
    settings.SetRoot(game.dir.file("config"));
    for (const char* app : {"..", "a/b", "", "."}) {
        settings.SetKey("VOK Game Studio", app);
        // An empty path is how a refused name shows, and reading through it must fail as well.
        EXPECT_EQ(settings.FilePath(), "") << app;
        std::string v;
        EXPECT_FALSE(settings.GetKeyValue("UserHandle", v));
    }
}

// Key names ignore case: "unitport" is read back as "UnitPort". Writing a key again replaces its
// value, so the second UnitIP is the one found.
TEST(BrowserStartUpTest, SettingsValues) {
    voktest::TempDir dir;
    vokshell::CRegist settings;
    settings.SetRoot(dir.path());
    settings.SetKey("VOK Game Studio", "g");
    // Made on the first write, private.
    ASSERT_TRUE(settings.SetKeyValue("UnitIP", "10.0.0.1"));
    ASSERT_TRUE(settings.SetKeyValue("unitport", "7000"));
    ASSERT_TRUE(settings.SetKeyValue("UnitIP", "10.0.0.2"));
    struct stat st {};
    ASSERT_EQ(stat(settings.FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string v;
    EXPECT_TRUE(settings.GetKeyValue("unitip", v));
    EXPECT_EQ(v, "10.0.0.2");
    EXPECT_TRUE(settings.GetKeyValue("UnitPort", v));
    EXPECT_EQ(v, "7000");
    char small[4];
    EXPECT_FALSE(settings.GetKeyValue("UnitIP", small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(settings.GetKeyValue("Missing", v));
    // Stored as it is, the line break would add a UserHandle line of its own to the file.
    EXPECT_FALSE(settings.SetKeyValue("Bad", "a\nUserHandle=x"));
    // A value of 256 characters is refused, not shortened.
    EXPECT_FALSE(settings.SetKeyValue("Long", std::string(256, 'x')));
    // A value in another section is not the key's.
    dir.write("VOK Game Studio/h.ini", "[Other]\nUserHandle=x\n[Settings]\n; UserHandle=y\n");
    // Made private so that the miss below comes from the section and the comment sign, not from
    // the mode.
    chmod(dir.file("VOK Game Studio/h.ini").c_str(), 0600);
    settings.SetKey("VOK Game Studio", "h");
    EXPECT_FALSE(settings.GetKeyValue("UserHandle", v));
}

TEST(BrowserStartUpTest, FailureBoxes) {
    voktest::ShellGame game;
    ASSERT_TRUE(game.made);
    // This ini can be read but names a game file that does not exist, so start-up gets past the
    // first box's case and fails on the data.
    game.dir.write("game/nogame.ini", "[Zone]\r\nUGDFile=./missing.ugd\r\n");
    struct Case {
        std::string ini;
        const char* text;
    } cases[] = {
        {game.dir.file("game/absent.ini"), "找不到配置文件！"},
        {game.dir.file("game/nogame.ini"), "游戏数据读取失败！\r\n请重新更新游戏资源！"},
    };
    for (const Case& c : cases) {
        voktest::MessageBoxCapture boxes;
        vokshell::CVokBrowser browser;
        browser.SetHandOverNames(game.names);
        EXPECT_FALSE(browser.StartUp({"d-" + c.ini}));
        // Exactly one box: a failed start must not go on and report follow-up errors.
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.ini;
        EXPECT_EQ(boxes.boxes[0].caption, "VokGame");
        EXPECT_EQ(boxes.boxes[0].text, c.text);
    }
}

TEST(BrowserStartUpTest, InputBeforeTheGameIsHarmless) {
    voktest::ShellGame game;
    ASSERT_TRUE(game.made);
    vokshell::CVokBrowser browser;
    browser.SetHandOverNames(game.names);
    // Before start-up, and after it while no window (and so no started
    // game) exists: every kind of input is dropped.
    for (int stage = 0; stage < 2; ++stage) {
        for (unsigned msg : {0x100u, 0x101u, 0x102u, 0x104u, 0x201u, 0x203u, 0x20Au})
            EXPECT_FALSE(browser.ProcInputMsg(nullptr, msg, 0x41, 0)) << stage << " " << msg;
        // Runs at the end of the first pass, so the second pass sends the same messages to a
        // browser that has started up.
        if (stage == 0) ASSERT_TRUE(browser.StartUp({"d-" + game.Ini()}));
    }
}

TEST(BrowserStartUpTest, ShellMessages) {
    voktest::ShellGame game;
    ASSERT_TRUE(game.made);
    vokshell::CVokBrowser browser;
    browser.SetHandOverNames(game.names);
    ASSERT_TRUE(browser.StartUp({"d-" + game.Ini()}));
    voktest::LogCapture log(game.dir);
    VokNet::CVokNetMsg& m = browser.Net().Msg();
    // The message as the network layer leaves it: read from its first item.
    auto deliver = [&](uint32_t id, const int32_t* value) {
        // Builds the message in the browser's own network object, rewinds it for reading and has
        // the shell handle it at once. With a null value the message has an id and no item, which
        // is the short form.
        m.BNetAddMsgBegin(id);
        if (value) m.BNetAddMsgIntData(0, *value, 0);
        m.BNetGetMsgBegin();
        browser.ProcShellMsg();
    };
    // Two different values, so one that lands in the wrong countdown is noticed.
    const int32_t mute = 5000, ban = 3000;
    deliver(89, &mute);
    EXPECT_EQ(browser.MuteCountdown(), 5000);
    deliver(88, &ban);
    EXPECT_EQ(browser.MoveBanCountdown(), 3000);
    // A short message changes nothing.
    deliver(89, nullptr);
    // The missing item must not be read as 0, which would end the mute early.
    EXPECT_EQ(browser.MuteCountdown(), 5000);
    deliver(90, nullptr);
    // Message 90 needs no item; its effect shows as the network state 41.
    EXPECT_EQ(browser.Net().GetNetState(), 41);
    deliver(4321, nullptr);
    // An unknown id is not dropped silently: the log line carries its number.
    EXPECT_TRUE(log.contains("客户端不识别的消息ID[4321]")) << log.text();
}

}  // namespace
