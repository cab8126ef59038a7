// The settings export in the REGEDIT4 form: value lines by type, key paths
// refused, the settings ini read as subkeys with its ticket left out (also
// as the application's settings store writes it), and the size texts of the report's file lists.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "shell/Regist.h"
#include "shell/RegistryExport.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
namespace fs = std::filesystem;

TEST(RegistryExport, StringAndDwordValuesOfAKey) {
    voktest::TempDir dir;
    SRegKey key;
    key.String("a", "b").Dword("n", 10);
    ASSERT_TRUE(ExportRegistryKey("HKCU\\Software\\Test", dir.file("out.reg").c_str(), key));
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("out.reg")),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n\"a\"=\"b\"\r\n\"n\"=dword:0000000a\r\n");
    EXPECT_EQ(fs::status(dir.file("out.reg")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

struct ValueCase {
    const char* name;
    SRegValue value;
    const char* line;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class RegistryValueLines : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RegistryValueLines, Formats) {
    SRegKey key;
    key.values.push_back(GetParam().value);
    EXPECT_EQ(FormatRegistryKey("K", key), std::string("\r\n[K]\r\n") + GetParam().line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Types, RegistryValueLines,
    ::testing::Values(
        ValueCase{"BackslashDoubled", {"p", kRegString, std::string("C:\\g\0", 5)}, "\"p\"=\"C:\\\\g\""},
        ValueCase{"QuoteEscaped", {"q", kRegString, std::string("say \"hi\"\0", 9)}, "\"q\"=\"say \\\"hi\\\"\""},
        ValueCase{"UnprintableAsHex", {"u", kRegString, std::string("a\tb\x80\0", 5)}, "\"u\"=\"a\\09b\\80\""},
        ValueCase{"EmptyString", {"e", kRegString, std::string("\0", 1)}, "\"e\"=\"\""},
        ValueCase{"NoDataString", {"z", kRegString, ""}, "\"z\"=\"\""},
        ValueCase{"Binary", {"h", kRegBinary, "\x01\x02\xff"}, "\"h\"=hex:01,02,ff"},
        ValueCase{"DwordHighByteFirst", {"d", kRegDword, std::string("\x78\x56\x34\x12", 4)}, "\"d\"=dword:12345678"},
        ValueCase{"OtherTypeNumbered", {"m", 7, std::string("a\0\0", 3)}, "\"m\"=hex(7):61,00,00"},
        ValueCase{"ExpandableAsHex", {"x", kRegExpandString, std::string("%P%\0", 4)}, "\"x\"=hex(2):25,50,25,00"},
        ValueCase{"NameEscaped", {"a\"b", kRegString, std::string("v\0", 2)}, "\"a\\\"b\"=\"v\""},
        ValueCase{"LongListBrokenAfterIndex16",
                  {"l", kRegBinary, std::string(20, '\x0f')},
                  "\"l\"=hex:0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,0f,\\\r\n  0f,0f,0f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryExport, SubkeysFollowTheValuesAndTheTicketStaysOut) {
    SRegKey key;
    key.String("UserHandle", "player").String("OneTimePwd", "secret-ticket").String("onetimepwd", "again");
    key.Subkey("Sub").Dword("x", 1);
    key.Subkey("Sub").Subkey("Deeper").String("y", "z");
    EXPECT_EQ(FormatRegistryKey("R", key),
              "\r\n[R]\r\n\"UserHandle\"=\"player\"\r\n\r\n[R\\Sub]\r\n\"x\"=dword:00000001\r\n"
              "\r\n[R\\Sub\\Deeper]\r\n\"y\"=\"z\"\r\n");
}

TEST(RegistryExport, RefusedPathsWriteNoFile) {
    voktest::TempDir dir;
    SRegKey key;
    key.String("a", "b");
    const std::string out = dir.file("out.reg");
    for (const char* path : {"HKCU", "HKXX\\Software", "", "\\Software", "HKEY_C\\Software", "HKCU2\\Software"}) {
        EXPECT_FALSE(ExportRegistryKey(path, out.c_str(), key)) << path;
        EXPECT_FALSE(fs::exists(out)) << path;
    }
    EXPECT_FALSE(ExportRegistryKey(nullptr, out.c_str(), key));
    EXPECT_FALSE(ExportRegistryKey("HKCU\\S", "", key));
    // Every listed root, long and short.
    const std::pair<const char*, const char*> roots[] = {
        {"HKCR", "HKEY_CLASSES_ROOT"},   {"HKCU", "HKEY_CURRENT_USER"}, {"HKLM", "HKEY_LOCAL_MACHINE"},
        {"HKCC", "HKEY_CURRENT_CONFIG"}, {"HKU", "HKEY_USERS"},         {"HKPD", "HKEY_PERFORMANCE_DATA"},
        {"HKDD", "HKEY_DYN_DATA"},       {"HKEY_USERS", "HKEY_USERS"},
    };
    for (const auto& [shortName, full] : roots) {
        std::string root, sub;
        ASSERT_TRUE(SplitRegistryKeyPath((std::string(shortName) + "\\A\\B").c_str(), root, sub)) << shortName;
        EXPECT_EQ(root, full);
        EXPECT_EQ(sub, "A\\B");
    }
    // A folder that cannot take the file: false, nothing left behind.
    EXPECT_FALSE(ExportRegistryKey("HKCU\\S", dir.file("missing/out.reg").c_str(), key));
}

TEST(RegistryExport, SettingsIniIsExportedWithoutTheTicket) {
    voktest::TempDir dir;
    dir.write("game.ini",
              "[Launcher]\nUnitIP=10.0.0.5\nUnitPort=7000\nUserHandle=play\"er\nOneTimePwd=abcdef\n"
              "[Launcher\\Window]\nWidth=1024\n# a comment=line\n");
    const std::string out = dir.file("game.reg");
    ASSERT_TRUE(ExportRegistryKey("HKEY_CURRENT_USER\\Software\\VOK Game Studio\\game", out.c_str(),
                                  dir.file("game.ini").c_str()));
    const std::string text = voktest::ReadWholeFile(out);
    EXPECT_EQ(text,
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VOK Game Studio\\game]\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\VOK Game Studio\\game\\Launcher]\r\n"
              "\"UnitIP\"=\"10.0.0.5\"\r\n\"UnitPort\"=\"7000\"\r\n\"UserHandle\"=\"play\\\"er\"\r\n"
              "\r\n[HKEY_CURRENT_USER\\Software\\VOK Game Studio\\game\\Launcher\\Window]\r\n\"Width\"=\"1024\"\r\n");
    EXPECT_EQ(text.find("abcdef"), std::string::npos);
    // A section name with a control byte would break its key line: its
    // values are left out, the next section's are not.
    dir.write("odd.ini", "[bad\rname]\nb=2\n[ok]\na=1\n");
    ASSERT_TRUE(ExportRegistryKey("HKCU\\S", out.c_str(), dir.file("odd.ini").c_str()));
    EXPECT_EQ(voktest::ReadWholeFile(out),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\S]\r\n\r\n[HKEY_CURRENT_USER\\S\\ok]\r\n\"a\"=\"1\"\r\n");
    // No settings file: no export.
    EXPECT_FALSE(ExportRegistryKey("HKCU\\S", dir.file("none.reg").c_str(), dir.file("missing.ini").c_str()));
    EXPECT_FALSE(fs::exists(dir.file("none.reg")));
}

// The file the application's settings store writes: its values are the
// key's own, whatever bytes a value holds, and the ticket stays out.
TEST(RegistryExport, SettingsAsTheStoreWritesThem) {
    voktest::TempDir dir;
    vokshell::CRegist store;
    store.SetRoot(dir.path());
    store.SetKey("VOK Game Studio", "game");
    const std::string longValue(vokshell::CRegist::kValueBytes - 1, 'v');
    ASSERT_TRUE(store.SetKeyValue("UnitIP", "10.0.0.5"));
    ASSERT_TRUE(store.SetKeyValue("UserHandle", "a#b [c]=d"));
    ASSERT_TRUE(store.SetKeyValue("OneTimePwd", "abcdef"));
    ASSERT_TRUE(store.SetKeyValue("LongName", longValue));
    const std::string settings = dir.file("VOK Game Studio/game.ini");
    ASSERT_EQ(store.FilePath(), settings);
    struct stat st {};
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string out = dir.file("game.reg");
    ASSERT_TRUE(ExportRegistryKey("HKCU\\Software\\VOK Game Studio\\game", out.c_str(), settings.c_str()));
    EXPECT_EQ(voktest::ReadWholeFile(out),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VOK Game Studio\\game]\r\n"
              "\"UnitIP\"=\"10.0.0.5\"\r\n\"UserHandle\"=\"a#b [c]=d\"\r\n"
              "\"LongName\"=\"" +
                  longValue + "\"\r\n");
}

TEST(FileSizeText, KilobytesRoundedAndGrouped) {
    voktest::TempDir dir;
    const struct {
        size_t bytes;
        const char* text;
    } cases[] = {{1536, "2 KB "}, {100, "1 KB "}, {511 + 1024, "1 KB "}, {1024, "1 KB "}};
    for (const auto& c : cases) {
        dir.write("f", std::string(c.bytes, 'x'));
        std::string out = "old";
        ASSERT_TRUE(FormatFileSize(dir.file("f").c_str(), out)) << c.bytes;
        // The tests run in the C locale's numbers: no grouping below 1,000.
        EXPECT_EQ(out, c.text) << c.bytes;
    }
    dir.write("empty", "");
    std::string out = "old";
    EXPECT_FALSE(FormatFileSize(dir.file("empty").c_str(), out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(FormatFileSize(dir.file("missing").c_str(), out));
    EXPECT_FALSE(FormatFileSize(dir.path().c_str(), out));
    EXPECT_FALSE(FormatFileSize(nullptr, out));

    // A large sparse file: its size, not its blocks.
    const std::string big = dir.file("big");
    dir.write("big", "");
    ASSERT_EQ(truncate(big.c_str(), 2'000'000'000), 0);
    ASSERT_TRUE(FormatFileSize(big.c_str(), out));
    EXPECT_NE(out.find("953"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), " KB ");

    EXPECT_EQ(FormatKilobytes(2'000'000'000, ""), "1,953,125");
    EXPECT_EQ(FormatKilobytes(2'000'000'000, "."), "1.953.125");
    EXPECT_EQ(FormatKilobytes(1023 * 1024, " "), "1 023");
    EXPECT_EQ(FormatKilobytes(999 * 1024, ","), "999");
    EXPECT_EQ(FormatKilobytes(0, ","), "1");
}
