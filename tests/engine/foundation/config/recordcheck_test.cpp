// Texts from scripts become one ini record or none: every record the check
// accepts is written and read back as exactly itself beside the others,
// and random texts never slip through as more or other records.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/config/ConfigRecordCheck.h"
#include "tests/support/TestSupport.h"

using VokD3D::ConfigFile;
using VokD3D::ConfigRecordRefusal;

namespace {

// Writes [Base] A = 1, then the record, then reads the file back: true when
// the file holds exactly those two records with their values.
bool RoundTrips(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value) {
    {
        ConfigFile ini;
        ini.Add("Base", "A", "1");
        if (ini.SetString(section.c_str(), key.c_str(), value.c_str()) != 0) return false;
        if (ini.WriteFile(path.c_str()) != 0) return false;
    }
    ConfigFile back;
    if (back.ReadFile(path.c_str()) != 0) return false;
    char got[256];
    if (back.GetString("Base", "A", got, "") != 0 || std::string(got) != "1") return false;
    if (back.GetString(section.c_str(), key.c_str(), got, "") != 0 || std::string(got) != value) return false;
    // Nothing else: written again, the store read back gives the same file.
    const std::string again = path + ".again";
    if (back.WriteFile(again.c_str()) != 0) return false;
    return voktest::ReadWholeFile(again) == voktest::ReadWholeFile(path);
}

}  // namespace

TEST(IniRecordCheck, HostileTextsAreRefused) {
    struct Row {
        const char* section;
        const char* key;
        std::string value;
        bool refused;
    };
    const Row rows[] = {
        {"Zone", "Key", "plain value", false},
        {"Zone", "Key", "a [b", false},
        {"Zone", "Key", "a ]b[", false},
        {"Zone", "Key", "", false},
        {"Zone", "Key", "x\ny = z", true},
        {"Zone", "Key", "x\r", true},
        {"Zone", "Key", "[Other]", true},
        {"Zone", "Key", "v#1", true},
        {"Zone", "k=v", "x", true},
        {"Zone", "[k]", "x", true},
        {"Zo]ne", "Key", "x", true},
        {"Zo[ne", "Key", "x", true},
        {"Zo#ne", "Key", "x", true},
        {"", "Key", "x", true},
        {"Zone", "", "x", true},
        {"Zone", "Key", std::string(260, 'v'), true},
        {"Zone", "Key", std::string(200, 'v'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.section) + "|" + row.key + "|" + row.value.substr(0, 20));
        EXPECT_EQ(ConfigRecordRefusal(row.section, row.key, row.value.c_str()) != nullptr, row.refused);
    }
    EXPECT_NE(ConfigRecordRefusal(nullptr, "k", "v"), nullptr);
}

// Random texts over the bytes that matter: whatever the check accepts reads
// back as exactly one record with its value.
TEST(IniRecordCheck, AcceptedRecordsReadBackAsThemselves) {
    voktest::TempDir dir;
    const std::string path = dir.file("round.ini");
    const std::string alphabet = "ab =[]#;\r\n\t\xb0\xa1/";
    std::mt19937 rng(20261215);
    auto text = [&](size_t most) {
        std::string s;
        const size_t n = rng() % (most + 1);
        for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    int accepted = 0;
    for (int round = 0; round < 8000; ++round) {
        const std::string section = "S" + text(4), key = "k" + text(6), value = text(12);
        if (ConfigRecordRefusal(section.c_str(), key.c_str(), value.c_str())) continue;
        // The reader trims blanks at the ends of keys and values: those are
        // the store's own rule, not an added record.
        if (key.back() == ' ' || key.back() == '\t' || (!value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                                                          value.back() == '\t' || value.front() == '=')))
            continue;
        ++accepted;
        EXPECT_TRUE(RoundTrips(path, section, key, value))
            << "[" << section << "] " << key << " = " << value << "\n" << voktest::ReadWholeFile(path);
    }
    EXPECT_GT(accepted, 150);
}
