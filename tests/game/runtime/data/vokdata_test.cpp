// The game-data object: what construction fills in, the client and server
// ini readers with their status bits, and the character-code conversion.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/data/VokData.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Runs the game-data object against ini files and table data written on the spot, then checks the
// fields, status bits and text that come out. The ini tests follow one path: fill a temporary
// folder, set the program folder, call a reader, then compare its return value, its status and
// single settings. Many of them are tables of cases in which the server cases edit one complete
// ini by dropping and adding lines. The readers also point the shared log at the folder, so the
// log has to be closed before that folder goes away. The other tests need no ini and cover the
// built-in tables and the two conversion calls.
constexpr uint32_t kLocalhost = 0x7F000001;

// Every reader hands the log a project name under the test's folder; the
// next test must not write there.
class VokDataTest : public ::testing::Test {
protected:
    // Runs before the member dir is destroyed, so the log file is closed while its folder still
    // exists. The output switch is put back on as well, because the sample server ini carries
    // BeLogOut=false.
    void TearDown() override {
        PLog(0)->CloseFile();
        PLog(0)->SetPrjName("", false);
        PLog(0)->SetLogOutOK(true);
    }
    voktest::TempDir dir;
};

}  // namespace

TEST_F(VokDataTest, ConstructionFillsTablesAndDefaults) {
    auto data = std::make_unique<CVokData>();
    EXPECT_EQ(data->Status(), 0u);
    EXPECT_EQ(data->NetType(), NET_CLIENT);
    EXPECT_EQ(data->m_nUniteAttrMsInTime, 500);
    EXPECT_TRUE(data->m_bAreaSyn);
    // An ini that cannot be read must leave this value and the area flag as they are here;
    // ServerIniUnreadableCountsEverySetting checks the same pair.
    EXPECT_EQ(data->m_nGVTimeClip, 800);
    for (int i = 0; i < kRuleSpaceCount; ++i) EXPECT_EQ(data->RuleSpace(i).m_eNetType, 0);
    for (int i = 0; i < EKS_COUNT; ++i) {
        const SKeyStr& row = data->KeyStrRows()[i];
        // The stored length leaves out the terminating NUL. The assert stops at the first bad row,
        // and the message gives its index.
        ASSERT_EQ(row.length, static_cast<int32_t>(strlen(row.text))) << "code " << i;
    }
    const unsigned char* scratch = data->Scratch();
    size_t nonZero = 0;
    // Adds one for each byte that is not zero, so a failure reports a single count instead of one
    // message per byte.
    for (size_t i = 0; i < kScratchSize; ++i) nonZero += scratch[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(data->GameDataId()[i], 0);
}

TEST_F(VokDataTest, SystemObjectTableRows) {
    // One probe into a row: the row is looked up by kind, then slot picks the name, id and type
    // that belong together.
    struct Case {
        int32_t kind, count;
        int slot;
        const char* name;
        int32_t id, type;
    };
    const Case cases[] = {
        {41, 9, 0, "render_fullscreen", 62, 28},   {41, 9, 8, "render_lodlevel", 70, 29},
        {49, 4, 3, "font_style", 74, 18},          {42, 6, 0, "view_state", 75, 14},
        {43, 6, 5, "space_displaylevel", 86, 29},  {45, 21, 9, "vision_animation", 96, 46},
        {45, 21, 20, "vision_sz", 107, 30},        {39, 11, 6, "ui_gackground", 114, 31},
        {39, 11, 7, "ui_font", 115, 49},           {39, 11, 10, "ui_col", 118, 29},
    };
    for (const Case& c : cases) {
        const SSysObjAttr* r = CVokData::FindSysObj(c.kind);
        // Has to be an assert, since the lines below read through the pointer.
        ASSERT_NE(r, nullptr) << c.kind;
        EXPECT_EQ(r->count, c.count) << c.kind;
        EXPECT_STREQ(r->names[c.slot], c.name);
        EXPECT_EQ(r->ids[c.slot], c.id) << c.name;
        EXPECT_EQ(r->types[c.slot], c.type) << c.name;
    }
    // A kind without a row gives null, even though 39 and 41 on either side of it both exist.
    EXPECT_EQ(CVokData::FindSysObj(40), nullptr);
    // Ids run without gaps from 62 to 118 over the six rows, and every
    // count matches the names its row holds.
    int32_t next = 62;
    // Walks the rows in table order, which is not the order of their kinds: the row of kind 41
    // starts at id 62 and the row of kind 39 comes last, ending at 118.
    for (int k = 0; k < kSysObjCount; ++k) {
        const SSysObjAttr& r = CVokData::SysObjAttrTable()[k];
        for (int i = 0; i < kSysObjAttrMax; ++i) {
            // Checks the unused slots too: a name must be filled below count and empty from count
            // on, so a wrong count fails in either direction.
            EXPECT_EQ(r.names[i][0] != 0, i < r.count) << r.kind << " slot " << i;
            // The expected id moves on only for used slots, so it carries over from one row to the
            // next without a gap.
            if (i < r.count) EXPECT_EQ(r.ids[i], next++);
        }
    }
    // One past the last id. The counts 9, 4, 6, 6, 21 and 11 add up to 57, and 62 + 57 = 119.
    EXPECT_EQ(next, 119);
}

namespace {

// A server ini with every key set; cases drop or change lines of it.
const std::vector<std::string> kServerIni = {
    "[Gorvane]",
    "LogPath=logs/server",
    "BeLogOut=false",
    "ActorSvr=false",
    "GVServerIp=127.0.0.1",
    "GVServerPort=7000",
    "UGDFile=game.ugd",
    "AreaSyn=true",
    "GVTimeClip=500",
    "OnlyStart=false",
    "[MainServer]",
    "MainServerIp=127.0.0.1",
    "MainServerPort=7001",
    "[Project]",
    "ProjectID=9",
    "[Crash]",
    "MailSvr=mail.example",
    "MailAddress=crash@example",
    "MailSubject=Boom",
    "[DBServer]",
    "DBServerIp=127.0.0.1",
    "DBServerPort=7002",
    "[GMServer]",
    "GmServerIp=127.0.0.1",
    "GmServerPort=7003",
    "[CacheServer]",
    "CacheServerIp=127.0.0.1",
    "CacheServerPort=7004",
    "[ChatServer]",
    "ChatServerIp=127.0.0.1",
    "ChatServerPort=7005",
    "[LoginServer]",
    "LoginServerIp=127.0.0.1",
    "LoginServerPort=7006",
    "[ChargeServer]",
    "ChargeSvrIp=127.0.0.1",
    "ChargeSvrPort=7007",
    "[Other]",
    "Debug=1",
    "DisOverTime=15",
    "LBSMachineID=3",
    "[HeartBeat]",
    "HeartBeatTime=5",
    "MaxResponseTime=30",
};

// The ini without the lines that start with any of `drop`, then `add`.
std::string ServerIni(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
    std::string out;
    for (const std::string& line : kServerIni) {
        bool dropped = false;
        // Looks for the prefix at position 0 only. "MainServer" therefore removes MainServerIp and
        // MainServerPort but not the line "[MainServer]", which a case must list by itself;
        // otherwise the header would stay behind as an empty section.
        for (const std::string& d : drop) dropped = dropped || line.rfind(d, 0) == 0;
        if (!dropped) out += line + "\n";
    }
    // Added lines land after the [HeartBeat] section, so a case has to put a section header in
    // front of its key. That can repeat a section such as [Gorvane], and these cases rely on the
    // reader finding keys in the later one too.
    for (const std::string& line : add) out += line + "\n";
    return out;
}

// The head is 26 bytes long: the 10 characters of the mark followed by the 16 of the id.
std::string Head(const std::string& id) { return std::string("VOKUGD1.00") + id; }

}  // namespace

TEST_F(VokDataTest, ServerIniStatusAndSettings) {
    struct Case {
        const char* name;
        std::vector<std::string> drop, add;
        const char* ugd;  // contents of game.ugd; null: no file
        // The complete expected value, not a mask. A missing main or zone address sets a different
        // bit from a missing address of the DB or GM server, while a DB address that is present
        // but empty counts with the first kind.
        uint32_t status;
        // May be null when the status alone decides the case.
        std::function<void(const CVokData&)> check;
    };
    const std::string id = "0123456789abcdef";
    const Case cases[] = {
        {"complete", {}, {}, nullptr, 0,
         [](const CVokData& d) {
             EXPECT_EQ(d.m_mainServer.ip, kLocalhost);
             EXPECT_EQ(d.m_mainServer.port, 7001);
             EXPECT_EQ(d.m_gvServer.port, 7000);
             EXPECT_EQ(d.m_dbServer.ip, kLocalhost);
             EXPECT_EQ(d.m_chargeServer.port, 7007);
             // The ini gives seconds and the field holds milliseconds, so 30 becomes 30000. The
             // case with 3000000 seconds would need 3,000,000,000, which is above INT_MAX
             // (2,147,483,647), and must stop at INT_MAX rather than wrap.
             EXPECT_EQ(d.m_nMaxResponseTime, 30000);
             EXPECT_EQ(d.m_nHeartBeatTime, 5000);
             EXPECT_EQ(d.m_nDisOverTime, 15000);
             EXPECT_EQ(d.m_nMachineID, 3);
             EXPECT_EQ(d.m_nProjectID, 9);
             EXPECT_EQ(d.m_nGVTimeClip, 500);
             EXPECT_FALSE(d.m_bLogOut);
             EXPECT_STREQ(d.CrashMailSubject(), "Boom");
         }},
        {"missing DBServerPort", {"DBServerPort"}, {}, nullptr, VOKSTATUS_PORT_UNDEFINED,
         [](const CVokData& d) { EXPECT_EQ(d.m_dbServer.port, 0); }},
        {"missing MaxResponseTime takes 120 s", {"MaxResponseTime"}, {}, nullptr, 0,
         [](const CVokData& d) { EXPECT_EQ(d.m_nMaxResponseTime, 120000); }},
        // Two missing addresses: each sets the same bit, never a carry into
        // the port bit.
        {"main and zone addresses missing", {"MainServerIp", "GVServerIp"}, {}, nullptr, VOKSTATUS_NO_SERVER_IP,
         [](const CVokData& d) { EXPECT_EQ(d.m_mainServer.ip, 0u); }},
        {"two servers' IPs undefined", {"DBServerIp", "GmServerIp"}, {}, nullptr, VOKSTATUS_IP_UNDEFINED, nullptr},
        {"two servers' ports undefined", {"CacheServerPort", "LoginServerPort"}, {}, nullptr,
         VOKSTATUS_PORT_UNDEFINED, nullptr},
        {"actor server skips the main server", {"ActorSvr", "[MainServer]", "MainServer"}, {"[Gorvane]", "ActorSvr=TRUE"},
         nullptr, 0, [](const CVokData& d) { EXPECT_TRUE(d.m_bActorSvr); }},
        {"no main server section", {"[MainServer]", "MainServer"}, {}, nullptr,
         VOKSTATUS_NO_SERVER_IP | VOKSTATUS_NO_SERVER_PORT, nullptr},
        {"unresolvable DB address", {"DBServerIp"}, {"[DBServer]", "DBServerIp="}, nullptr, VOKSTATUS_NO_SERVER_IP,
         [](const CVokData& d) { EXPECT_EQ(d.m_dbServer.ip, 0u); }},
        {"chat server counts nowhere", {"[ChatServer]", "ChatServer"}, {}, nullptr, 0, nullptr},
        // The zone server listens where its own address says, on loopback
        // when there is none, and on every interface only when asked.
        {"listens on its own address", {"GVServerIp"}, {"[Gorvane]", "GVServerIp=10.1.2.3"}, nullptr, 0,
         [](const CVokData& d) { EXPECT_EQ(d.ListenAddress(), "10.1.2.3"); }},
        {"no own address listens on loopback", {"GVServerIp"}, {}, nullptr, VOKSTATUS_NO_SERVER_IP,
         [](const CVokData& d) { EXPECT_EQ(d.ListenAddress(), "127.0.0.1"); }},
        {"0.0.0.0 alone is not every interface", {"GVServerIp"}, {"[Gorvane]", "GVServerIp=0.0.0.0"}, nullptr, 0,
         [](const CVokData& d) { EXPECT_EQ(d.ListenAddress(), "127.0.0.1"); }},
        {"every interface when asked", {}, {"[Gorvane]", "ListenAll=TRUE"}, nullptr, 0,
         [](const CVokData& d) {
             EXPECT_TRUE(d.m_bListenAll);
             EXPECT_EQ(d.ListenAddress(), "0.0.0.0");
         }},
        {"no UGD file", {"UGDFile"}, {}, nullptr, VOKSTATUS_NO_UGD_FILE, nullptr},
        {"crash mail partly set", {"MailSubject"}, {}, nullptr, 0,
         [](const CVokData& d) {
             EXPECT_STREQ(d.CrashMailSvr(), "mail.example");
             // The server reader leaves a missing subject empty, whereas the client reader fills
             // in "CrashReport".
             EXPECT_STREQ(d.CrashMailSubject(), "");
         }},
        {"time-out too large for milliseconds", {"MaxResponseTime"}, {"[HeartBeat]", "MaxResponseTime=3000000"},
         nullptr, 0, [](const CVokData& d) { EXPECT_EQ(d.m_nMaxResponseTime, INT_MAX); }},
        {"game data id from the manifest head", {}, {}, "head", 0,
         [id](const CVokData& d) { EXPECT_EQ(memcmp(d.GameDataId(), id.data(), 16), 0); }},
        {"manifest shorter than its head", {}, {}, "short", 0,
         [](const CVokData& d) {
             // The 25 bytes still hold 15 characters of the id, but none may be taken over: the id
             // is either read whole or left zero.
             for (int i = 0; i < 16; ++i) EXPECT_EQ(d.GameDataId()[i], 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a game.ugd written for one cannot be picked up by
        // the next.
        voktest::TempDir folder;
        folder.write("server.ini", ServerIni(c.drop, c.add));
        // The field ugd acts as a tag here: "head" and "short" choose which bytes are written.
        // Without a tag there is no file, and the status still stays 0, because the missing-UGD
        // bit depends on the ini key and not on the file.
        if (c.ugd && std::string(c.ugd) == "head") folder.write("game.ugd", Head(id) + "rest of the manifest");
        // Cuts the 26-byte head one byte short, the closest length that must be refused.
        if (c.ugd && std::string(c.ugd) == "short") folder.write("game.ugd", Head(id).substr(0, 25));
        CVokData data;
        // Must come before the reader runs, since the relative names in the ini are resolved
        // against this folder. The path is passed with its closing slash.
        data.SetProgramFolder((folder.path() + "/").c_str());
        // Returns true even for incomplete settings; what is missing shows only in Status().
        EXPECT_TRUE(data.InitSvrWord(folder.file("server.ini").c_str()));
        EXPECT_EQ(data.Status(), c.status);
        if (c.check) c.check(data);
        // TearDown runs once per test, not once per case, so the log is closed here before the
        // case's folder is destroyed.
        PLog(0)->CloseFile();
    }
}

TEST_F(VokDataTest, ServerIniUnreadableCountsEverySetting) {
    CVokData data;
    EXPECT_TRUE(data.InitSvrWord(dir.file("absent.ini").c_str()));
    // The bits add up to 252. Unlike the client reader, the server reader still returns true when
    // the file is absent.
    EXPECT_EQ(data.Status(), uint32_t{4 | 8 | 16 | 32 | 64 | 128});
    EXPECT_EQ(data.m_nMaxResponseTime, 120000);
    EXPECT_TRUE(data.m_bAreaSyn);
    EXPECT_EQ(data.m_nGVTimeClip, 800);
}

TEST_F(VokDataTest, ServerLogPathUnderProgramFolder) {
    // The ini text holds single backslashes; the path read back must have forward slashes.
    dir.write("server.ini", "[Gorvane]\nLogPath=logs\\svr\\run\n");
    CVokData data;
    data.SetProgramFolder((dir.path() + "/").c_str());
    data.InitSvrWord(dir.file("server.ini").c_str());
    EXPECT_EQ(std::string(data.LogPath()), dir.path() + "/logs/svr/run");
    // Only the folders above the last part are expected to exist, as "run" belongs to the log
    // file's name.
    EXPECT_TRUE(vokplat::DirectoryExists(dir.file("logs/svr").c_str()));
}

TEST_F(VokDataTest, ClientIniCases) {
    struct Case {
        const char* name;
        const char* ini;  // null: no file
        // Set before the ini is read. An empty string leaves the choice to the ini or the default,
        // while any other value wins over the ini.
        const char* enterHostBefore;
        bool ok;
        // Must be set for every case, because the loop calls it without a null check.
        std::function<void(const CVokData&)> check;
    };
    const Case cases[] = {
        {"missing file", nullptr, "", false,
         [](const CVokData& d) { EXPECT_EQ(d.Status(), uint32_t{VOKSTATUS_INI_UNREADABLE}); }},
        {"defaults", "[Zone]\nUGDFile=data/game.ugd\n", "", true,
         [](const CVokData& d) {
             EXPECT_EQ(d.Status(), 0u);
             EXPECT_EQ(d.m_nUniteAttrMsInTime, 500);
             EXPECT_EQ(d.m_byCharCode, 0);
             EXPECT_EQ(d.m_nUpdateTimer, 0);
             // Kept as written in the ini, without the program folder in front, unlike the log
             // path.
             EXPECT_STREQ(d.UgdPath(), "data/game.ugd");
             EXPECT_STREQ(d.DebugFile(), "Log/log");
             EXPECT_STREQ(d.CrashMailSubject(), "CrashReport");
             EXPECT_NE(d.EnterHost()[0], 0);
             EXPECT_STREQ(d.CrashMailSvr(), "") << "no built-in mail server";
             EXPECT_STREQ(d.CrashMailAddr(), "") << "no built-in mailbox";
         }},
        {"settings", "[Zone]\nDebugFile=trace/dbg\nEnterHost=http://a/\n[Debug]\nUpdateTimer=20\n[Video]\n"
                     "WindowType=1\n[Other]\nUniteAttrMsInTime=250\nDebug=2\n[Display]\nCharCode=257\n",
         "", true,
         [](const CVokData& d) {
             EXPECT_EQ(d.m_nUpdateTimer, 20);
             EXPECT_EQ(d.m_nWindowType, 1);
             EXPECT_EQ(d.m_nUniteAttrMsInTime, 250);
             EXPECT_EQ(d.m_nDebug, 2);
             // The ini says 257 and the field ends up as 1, which is 257 modulo 256.
             EXPECT_EQ(d.m_byCharCode, 1);
             EXPECT_STREQ(d.EnterHost(), "http://a/");
             EXPECT_STREQ(d.DebugFile(), "trace/dbg");
         }},
        {"host's enter address kept", "[Zone]\nEnterHost=http://ini/\n", "http://host/", true,
         [](const CVokData& d) { EXPECT_STREQ(d.EnterHost(), "http://host/"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voktest::TempDir folder;
        if (c.ini) folder.write("client.ini", c.ini);
        CVokData data;
        data.SetProgramFolder((folder.path() + "/").c_str());
        data.SetEnterHost(c.enterHostBefore);
        EXPECT_EQ(data.InitClientWord(folder.file("client.ini").c_str()), c.ok);
        if (c.ok) {
            // With no DebugFile key the default "Log/log" is joined to the program folder in the
            // same way as a name from the ini.
            EXPECT_EQ(std::string(data.LogPath()), folder.path() + "/" + data.DebugFile());
            std::string logDir = data.LogPath();
            // Cuts off the part after the last slash, leaving the folder that the reader must have
            // created.
            EXPECT_TRUE(vokplat::DirectoryExists(logDir.substr(0, logDir.rfind('/')).c_str()));
        }
        c.check(data);
        PLog(0)->CloseFile();
    }
}

TEST_F(VokDataTest, MissingUgdKeyKeepsThePath) {
    dir.write("a.ini", "[Zone]\nUGDFile=first.ugd\n");
    dir.write("b.ini", "[Zone]\n");
    CVokData data;
    data.SetProgramFolder((dir.path() + "/").c_str());
    ASSERT_TRUE(data.InitClientWord(dir.file("a.ini").c_str()));
    // The second read goes into the same object, so the path from a.ini must outlive an ini that
    // lacks the key.
    ASSERT_TRUE(data.InitClientWord(dir.file("b.ini").c_str()));
    EXPECT_STREQ(data.UgdPath(), "first.ugd");
}

namespace {

// A table whose entry i holds i's two bytes, high byte first, so every
// converted pair names the entry it came from.
std::vector<uint8_t> IndexTable() {
    // Two bytes per entry, which is exactly the size that SetCharCodeTable accepts.
    std::vector<uint8_t> t(kCharCodeEntries * 2);
    for (size_t i = 0; i < kCharCodeEntries; ++i) {
        // The top bit is set in both bytes, so no converted byte can be zero and end the string
        // early.
        t[2 * i] = static_cast<uint8_t>(0x80 | (i >> 8));
        t[2 * i + 1] = static_cast<uint8_t>(0x80 | (i & 0x7F));
    }
    return t;
}

}  // namespace

TEST_F(VokDataTest, CharCodeConversion) {
    CVokData plain;
    std::string text = "a\xB0\xA1z";
    // Works in place on the caller's buffer; a pair is replaced by a pair, so the length never
    // changes.
    plain.ConvertCharCode(text.data());
    EXPECT_EQ(text, "a\xB0\xA1z") << "no table: the text stays";

    CVokData data;
    std::vector<uint8_t> table = IndexTable();
    // One entry too few must be refused, and the refusal must not prevent the full table from
    // being accepted afterwards.
    EXPECT_FALSE(data.SetCharCodeTable(table.data(), table.size() - 2));
    ASSERT_TRUE(data.SetCharCodeTable(table.data(), table.size()));
    struct Case {
        const char* name;
        // For \xFF\xFF the index is 0x7F x 128 + 0x7F = 16383 = 0x3FFF, the last entry, whose
        // bytes are 0x80 | 0x3F = 0xBF and 0xFF. The 6177 of the other pair gives 0x98 and 0xA1 in
        // the same way.
        std::string in, out;
    };
    // Index of (0xB0, 0xA1): (0x30 x 128 + 0x21) = 6177 = 0x1821.
    const Case cases[] = {
        {"plain text", "abc", "abc"},
        {"pair converted", "a\xB0\xA1z", std::string("a\x98\xA1z")},
        {"last entry", "\xFF\xFF", std::string("\xBF\xFF")},
        {"trail below 0x80 stays", "\xB0\x41x", "\xB0\x41x"},
        {"lead byte at the end stays", "ab\xB0", "ab\xB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the text and its NUL on the heap, so a read past shows.
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back(0);
        std::unique_ptr<char[]> exact(new char[buf.size()]);
        memcpy(exact.get(), buf.data(), buf.size());
        data.ConvertCharCode(exact.get());
        // Built with an explicit length, so a NUL written into the middle of the text would show
        // up as a difference.
        EXPECT_EQ(std::string(exact.get(), buf.size() - 1), c.out);
    }
}

TEST_F(VokDataTest, ConvertTextCopiesAreTheirOwn) {
    CVokData data;
    // No table is set on this object, so the text comes back unchanged.
    std::string first = data.ConvertText("first");
    std::string second = data.ConvertText("second");
    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "second");
    // Null is valid input and gives an empty text.
    EXPECT_EQ(data.ConvertText(nullptr), "");
}
