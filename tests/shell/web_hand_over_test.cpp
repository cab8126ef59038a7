// A game started in web mode takes what a launcher left for it through the
// shell's hand-over hook: the gate address written after the game's name,
// the launcher's two blocks and the game's settings file, into the real
// network layer, each one-time value cleared where it was read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "platform/SharedMemory.h"
#include "shell/HandOverReaders.h"
#include "tests/support/TestSupport.h"

namespace web_hand_over {

constexpr uint32_t Ip4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

bool MakeBlock(const std::string& name, const void* bytes, size_t size) {
    vokplat::SharedBlock b;
    if (vokplat::CreateSharedBlock(name.c_str(), size, b) != 0) return false;
    std::memcpy(b.view, bytes, size);
    vokplat::CloseSharedBlock(b);
    return true;
}

std::vector<uint8_t> LauncherBlock(const std::string& ip, const std::string& port, const std::string& id,
                                   const std::string& ticket) {
    std::vector<uint8_t> b(vokshell::kPlinthorTicketAt + 128, 0);
    std::memcpy(b.data() + vokshell::kPlinthorIpAt, ip.data(), ip.size());
    std::memcpy(b.data() + vokshell::kPlinthorPortAt, port.data(), port.size());
    std::memcpy(b.data() + vokshell::kPlinthorIdAt, id.data(), id.size());
    std::memcpy(b.data() + vokshell::kPlinthorTicketAt, ticket.data(), ticket.size());
    return b;
}

// Blocks under names of the test's own, the settings under its folder.
struct HandOverDoubles {
    HandOverDoubles() {
        static int serial = 0;
        const std::string tag = std::to_string(getpid()) + "_" + std::to_string(++serial);
        names.textBlock = "vok_webtest_text_" + tag;
        names.launcherBlock = "vok_webtest_launcher_" + tag;
        names.settingsRoot = dir.file("config");
    }
    ~HandOverDoubles() {
        vokplat::RemoveSharedBlockName(names.textBlock.c_str());
        vokplat::RemoveSharedBlockName(names.launcherBlock.c_str());
    }
    std::string SettingsPath() const { return dir.file("config/VOK Game Studio/farm.ini"); }
    voktest::TempDir dir;
    vokshell::SHandOverNames names;
};

struct WebCase {
    const char* name;
    const char* games;
    bool hook;
    const char* text;         // the text block; null: none
    const char* launcher[4];  // ip, port, id, ticket; null ip: none
    const char* settings;     // the settings file; null: none
    uint32_t ip, port;
    const char* id;
    const char* ticket;
    int kind;
    bool launcherConsumed;
    bool settingsTicketLeft;
};

TEST(WebHandOverTest, WebStartTakesTheLaunchersHandOver) {
    const char* kSettings = "[Settings]\nUnitIP=10.0.0.7\nUnitPort=7002\nUserHandle=cat\nOneTimePwd=T3\n";
    const WebCase cases[] = {
        {"gate after the game's name, text block",
         "farm m-10.0.0.5:7000",
         true,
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
         "farm",
         true,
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
        {"settings alone, a second game beside",
         "farm^extra",
         true,
         nullptr,
         {nullptr},
         kSettings,
         Ip4(10, 0, 0, 7),
         7002,
         "cat",
         "T3",
         3,
         false,
         false},
        {"gate without a port",
         "farm m-10.0.0.5",
         true,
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
        {"gate alone",
         "farm  m-10.0.0.5:7000",
         true,
         nullptr,
         {nullptr},
         nullptr,
         Ip4(10, 0, 0, 5),
         7000,
         "",
         "",
         0,
         false,
         false},
        {"no reader installed",
         "farm m-10.0.0.5:7000",
         false,
         "gid:ann glt:T1",
         {"10.0.0.6", "7001", "bob", "T2"},
         kSettings,
         0,
         0,
         "",
         "",
         0,
         false,
         true},
    };
    for (const WebCase& c : cases) {
        SCOPED_TRACE(c.name);
        HandOverDoubles doubles;
        if (c.text) ASSERT_TRUE(MakeBlock(doubles.names.textBlock, c.text, std::strlen(c.text) + 1));
        if (c.launcher[0]) {
            const std::vector<uint8_t> b = LauncherBlock(c.launcher[0], c.launcher[1], c.launcher[2], c.launcher[3]);
            ASSERT_TRUE(MakeBlock(doubles.names.launcherBlock, b.data(), b.size()));
        }
        if (c.settings) {
            doubles.dir.write("config/VOK Game Studio/farm.ini", c.settings);
            chmod(doubles.SettingsPath().c_str(), 0600);
        }
        const std::string program = doubles.dir.file("program");
        ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
        {
            VokD3D::CVokZone zone;
            VokNet::CVokNetData& net = VokNet::InstallNetData(zone);
            if (c.hook) {
                VokD3D::SVokShellHooks hooks;
                vokshell::InstallHandOverReader(hooks, doubles.names);
                zone.SetShellHooks(std::move(hooks));
            }
            // What an earlier start left is replaced, not kept.
            net.SetHandOver(Ip4(1, 2, 3, 4), 99, "old", "OLD");
            ASSERT_TRUE(zone.InitWebBrowserData(c.games, (program + "/").c_str(), "", "http://127.0.0.1:9/h/", false));
            EXPECT_EQ(zone.WebGameName(), "farm");
            EXPECT_STREQ(zone.EnterHost(), "http://127.0.0.1:9/h/farm.aspx");
            EXPECT_EQ(net.m_ndGateIp, c.ip);
            EXPECT_EQ(net.m_ndGatePort, c.port);
            EXPECT_STREQ(net.m_szAccount, c.id);
            EXPECT_STREQ(net.m_szPassword, c.ticket);
            EXPECT_EQ(net.m_nLoginKind, c.kind);
        }
        if (c.launcher[0]) {
            vokplat::SharedBlock b;
            ASSERT_EQ(vokplat::OpenSharedBlock(doubles.names.launcherBlock.c_str(), 2, b), 0);
            const auto* bytes = static_cast<const uint8_t*>(b.view);
            EXPECT_EQ(bytes[vokshell::kPlinthorIpAt] == 0, c.launcherConsumed);
            if (c.launcherConsumed) EXPECT_EQ(bytes[vokshell::kPlinthorTicketAt], 0);
            vokplat::CloseSharedBlock(b);
        }
        if (c.settings) {
            const std::string after = voktest::ReadWholeFile(doubles.SettingsPath());
            EXPECT_EQ(after.find("OneTimePwd=T3") != std::string::npos, c.settingsTicketLeft) << after;
            struct stat st {};
            ASSERT_EQ(stat(doubles.SettingsPath().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

TEST(WebHandOverTest, TheLauncherBlockServesOneStart) {
    HandOverDoubles doubles;
    const std::vector<uint8_t> b = LauncherBlock("10.0.0.6", "7001", "bob", "T2");
    ASSERT_TRUE(MakeBlock(doubles.names.launcherBlock, b.data(), b.size()));
    const std::string program = doubles.dir.file("program");
    ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
    for (int run = 0; run < 2; ++run) {
        VokD3D::CVokZone zone;
        VokNet::CVokNetData& net = VokNet::InstallNetData(zone);
        VokD3D::SVokShellHooks hooks;
        vokshell::InstallHandOverReader(hooks, doubles.names);
        zone.SetShellHooks(std::move(hooks));
        ASSERT_TRUE(zone.InitWebBrowserData("farm", (program + "/").c_str(), "", "http://127.0.0.1:9/h/", false));
        EXPECT_EQ(net.m_ndGateIp, run == 0 ? Ip4(10, 0, 0, 6) : 0u) << run;
        EXPECT_STREQ(net.m_szPassword, run == 0 ? "T2" : "") << run;
    }
}

}  // namespace web_hand_over
