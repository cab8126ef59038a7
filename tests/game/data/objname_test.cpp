// Object-name tables and their files.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "game/data/ObjName.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

const uint8_t kId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Gives each test its own directory with the Temp folder in place, since writing a table does not
// create missing folders. The rule file itself is not created here; only its path matters, as the
// source of the table's folder and file name.
class ObjNameTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir.file("Temp")); }
    std::string rule() const { return dir.file("main.ugr"); }
    voktest::TempDir dir;
};

TEST(StrCode, LengthAndSignedByteSum) {
    struct Case {
        const char* text;
        // Bytes are summed as signed values and kept in 16 bits: 97 + 98 = 195, while 0xB0 and
        // 0xA1 count as -80 and -95, and -175 wraps to 65361. Null counts as empty text.
        uint16_t length, sum;
    } cases[] = {{"ab", 2, 195}, {"\xB0\xA1", 2, 65361}, {"", 0, 0}, {nullptr, 0, 0}, {"\xFF", 1, 0xFFFF}};
    for (const Case& c : cases) {
        SNameCode code = StrCode(c.text);
        EXPECT_EQ(code.length, c.length);
        EXPECT_EQ(code.sum, c.sum);
    }
}

TEST_F(ObjNameTest, FilePathFromTheRuleFile) {
    CObjName attrs("x", kId, EID_ATTRIB, "D:\\g\\main.ugr", "Temp", true, false);
    EXPECT_STREQ(attrs.GetFilePath(), "D:\\g\\Temp\\main.attrib");
    // Only the last extension of the rule file is dropped, so "Rules.v2" survives. The folder name
    // is joined to the file name by a backslash even when the rule path uses forward slashes.
    CObjName cls("x", kId, EID_CAMERA, "/data/game/Rules.v2.ugr", "Temp", true, false);
    EXPECT_STREQ(cls.GetFilePath(), "/data/game/Temp\\Rules.v2.camara");
    // A table of an unknown kind can still be constructed, but adding, reading and writing must
    // all report failure.
    CObjName unknown("x", kId, EElementID(2), "D:\\g\\main.ugr", "Temp", true, false);
    EXPECT_FALSE(unknown.IsValidKind());
    EXPECT_FALSE(unknown.AddObjName("a"));
    uint32_t n = 9;
    EXPECT_FALSE(unknown.ReadLastObjInfo(n, 0));
    EXPECT_FALSE(unknown.WriteObjInfo());
}

TEST_F(ObjNameTest, AddFindModifyDelete) {
    // Both storage forms must behave alike, so the whole sequence runs once for each.
    for (bool pooled : {true, false}) {
        SCOPED_TRACE(pooled ? "pooled" : "text");
        CObjName t("x", kId, EID_CLASS, rule().c_str(), "Temp", pooled, false);
        std::string caller = "a";
        ASSERT_TRUE(t.AddObjName(caller.c_str()));
        caller = "changed";  // the table keeps its own copy
        ASSERT_TRUE(t.AddObjName("b"));
        ASSERT_TRUE(t.AddObjName("c"));
        EXPECT_STREQ(t.GetObjName(0), "a");
        EXPECT_EQ(t.GetObjName(3), nullptr);
        uint32_t i = 0;
        EXPECT_TRUE(t.CmpObjName("c", i));
        EXPECT_EQ(i, 2u);
        EXPECT_FALSE(t.CmpObjName("C", i)) << "case-sensitive";
        // A failed look-up sets the index to the count, here 3, and not to some leftover value.
        EXPECT_EQ(i, 3u);

        EXPECT_FALSE(t.ModifyObjName(0, "c")) << "held by another index";
        EXPECT_FALSE(t.ModifyObjName(3, "d"));
        // The new name is longer than the old one, so names stored behind it may have to move. The
        // checks on "b" and "c" make sure that they remain readable and can be found.
        ASSERT_TRUE(t.ModifyObjName(0, "a-much-longer-name"));
        EXPECT_STREQ(t.GetObjName(0), "a-much-longer-name");
        EXPECT_STREQ(t.GetObjName(1), "b");
        EXPECT_STREQ(t.GetObjName(2), "c");
        EXPECT_TRUE(t.CmpObjName("b", i));
        EXPECT_EQ(i, 1u);

        // Deleting index 1 of a, b, c leaves c at index 1.
        ASSERT_TRUE(t.DeleteObjName(1));
        EXPECT_EQ(t.GetCount(), 2u);
        EXPECT_STREQ(t.GetObjName(1), "c");
        EXPECT_TRUE(t.CmpObjName("c", i));
        EXPECT_EQ(i, 1u);
        EXPECT_FALSE(t.CmpObjName("b", i));
        // Two names are left, so index 2 is now out of range.
        EXPECT_FALSE(t.DeleteObjName(2));

        // A name added twice is found at its first index, then at the second
        // once the first is gone.
        ASSERT_TRUE(t.AddObjName("dup"));
        // Adding accepts a name the table already holds, unlike renaming, which refused "c" above.
        ASSERT_TRUE(t.AddObjName("dup"));
        EXPECT_TRUE(t.CmpObjName("dup", i));
        EXPECT_EQ(i, 2u);
        // The table was long name, c, dup, dup. The second dup moves down into index 2, and
        // deleting index 0 afterwards shifts c to 0 and dup to 1, so look-ups must follow each
        // shift.
        ASSERT_TRUE(t.DeleteObjName(2));
        EXPECT_TRUE(t.CmpObjName("dup", i));
        EXPECT_EQ(i, 2u);
        ASSERT_TRUE(t.DeleteObjName(0));
        EXPECT_TRUE(t.CmpObjName("dup", i));
        EXPECT_EQ(i, 1u);
        EXPECT_TRUE(t.CmpObjName("c", i));
        EXPECT_EQ(i, 0u);
        ASSERT_TRUE(t.ResetObjName());
        EXPECT_EQ(t.GetCount(), 0u);
        EXPECT_EQ(t.GetPoolUsed(), 0u);
    }
}

TEST_F(ObjNameTest, ThePoolLayoutAndItsFile) {
    CObjName t("x", kId, EID_ATTRIB, rule().c_str(), "Temp", true, false);
    ASSERT_TRUE(t.AddObjName("hp"));
    ASSERT_TRUE(t.AddObjName("名字"));
    ASSERT_TRUE(t.WriteObjInfo());
    std::string file = voktest::ReadWholeFile(dir.file("Temp/main.attrib"));
    // Each entry is CR LF, the index in brackets, the name and a NUL. Offsets point at the name,
    // not its prefix: the first is 5, the entry "hp" takes 5 + 2 + 1 = 8 bytes, and so the second
    // name starts at 8 + 5 = 13.
    std::string pool = std::string("\r\n[0]hp") + '\0' + "\r\n[1]名字" + '\0';
    std::string want = std::string("VOK.1.011") + '\0' + std::string(reinterpret_cast<const char*>(kId), 16) +
                       voktest::Le32(2) + voktest::Le32(5) + voktest::Le32(13) + voktest::Le32(uint32_t(pool.size())) +
                       pool;
    EXPECT_EQ(file, want);
    // Writing goes through a .tmp file beside the target, which must be gone after success.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Temp/main.attrib.tmp")));

    CObjName text("x", kId, EID_ATTRIB, rule().c_str(), "Temp2", false, false);
    std::filesystem::create_directories(dir.file("Temp2"));
    ASSERT_TRUE(text.AddObjName("hp"));
    ASSERT_TRUE(text.AddObjName("mp"));
    ASSERT_TRUE(text.WriteObjInfo());
    // Skips 30 bytes, the size of tag (10), id (16) and count (4) in the layout above. What
    // follows is plain text, with no offsets, pool size or NULs.
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("Temp2/main.attrib")).substr(30), "\r\n[0]hp\r\n[1]mp");
    uint32_t n = 0;
    EXPECT_FALSE(text.ReadLastObjInfo(n, 0)) << "the text form is never read";
}

TEST_F(ObjNameTest, ReadsWhatTheAssemblerWrites) {
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), R"({"files": [
        {"type": "objname", "name": "Temp/main.substance", "names": ["hero", "monster", "\u6751\u6c11"]}]})"));
    CObjName t("x", kId, EID_SUBSTANCE, rule().c_str(), "Temp", true, false);
    // Starts at 99 so that the 3 can only come from the read.
    uint32_t n = 99;
    ASSERT_TRUE(t.ReadLastObjInfo(n, 0));
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(t.GetObjName(2), "村民");
    uint32_t i = 0;
    EXPECT_TRUE(t.CmpObjName("monster", i));
    EXPECT_EQ(i, 1u);
    // The table goes on from the file and writes the same layout back.
    ASSERT_TRUE(t.AddObjName("boss"));
    ASSERT_TRUE(t.WriteObjInfo());
    CObjName again("x", kId, EID_SUBSTANCE, rule().c_str(), "Temp", true, false);
    ASSERT_TRUE(again.ReadLastObjInfo(n, 0));
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(again.GetObjName(3), "boss");

    // Start index: everything is read, look-ups begin there.
    CObjName later("x", kId, EID_SUBSTANCE, rule().c_str(), "Temp", true, false);
    ASSERT_TRUE(later.ReadLastObjInfo(n, 2));
    EXPECT_EQ(n, 4u);
    EXPECT_FALSE(later.CmpObjName("hero", i));
    EXPECT_TRUE(later.CmpObjName("村民", i));
    // The index returned counts from the start of the table, not from the start index 2.
    EXPECT_EQ(i, 2u);

    CObjName missing("x", kId, EID_SUBSTANCE, dir.file("none.ugr").c_str(), "Temp", true, false);
    // A table file that does not exist counts as an empty table, not as a failure.
    ASSERT_TRUE(missing.ReadLastObjInfo(n, 0));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(missing.GetCount(), 0u);
}

TEST_F(ObjNameTest, HostileFilesAreRefusedWithNothingKept) {
    // Each file entry is a JSON fragment that spoils one field of an otherwise good table. In
    // "offset not behind its prefix" the name "a" and its NUL take bytes 5 and 6, so the second
    // name belongs at 12 and not at 6. In "name without its NUL" the 8 bytes hold the prefix and
    // "abc" and nothing more.
    struct Case {
        const char* what;
        const char* file;
    } cases[] = {
        {"count past the capacity", R"("names": ["a"], "hostile": {"counts": {"count": 501}})"},
        {"count past the offsets", R"("names": ["a"], "hostile": {"counts": {"count": 3}})"},
        {"offset outside the pool", R"("names": ["a", "b"], "hostile": {"offsets": [5, 4000]})"},
        {"offset not behind its prefix", R"("names": ["a", "b"], "hostile": {"offsets": [5, 6]})"},
        {"pool larger than the file", R"("names": ["a"], "hostile": {"pool_size": 60})"},
        {"pool larger than the kind's", R"("names": ["a"], "hostile": {"pool_size": 64001})"},
        {"name without its NUL", R"("names": ["abc"], "hostile": {"pool_size": 8})"},
        {"cut short", R"("names": ["a", "b"], "hostile": {"truncate": 3})"},
        {"header cut short", R"("names": [], "hostile": {"truncate": 5})"},
    };
    voktest::LogCapture log(dir);
    std::string files;
    // All the files are made in one call as r0.substance, r1.substance and so on, numbered by
    // position in the table of cases.
    for (size_t i = 0; i < std::size(cases); ++i)
        files += std::string(i ? "," : "") + R"({"type": "objname", "name": "Temp/r)" + std::to_string(i) +
                 R"(.substance", )" + cases[i].file + "}";
    ASSERT_TRUE(voktest::MakeGameData(dir.path(), "{\"files\": [" + files + "]}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Recovers the case number from the element's address, which works only because c is a
        // reference into the array.
        std::string ruleFile = dir.file("r" + std::to_string(&c - cases) + ".ugr");
        CObjName t("x", kId, EID_SUBSTANCE, ruleFile.c_str(), "Temp", true, false);
        uint32_t n = 0;
        EXPECT_FALSE(t.ReadLastObjInfo(n, 0));
        // A refused file must leave the table empty, with no names from the part that was read
        // before the bad field.
        EXPECT_EQ(t.GetCount(), 0u);
        EXPECT_EQ(t.GetPoolUsed(), 0u);
        EXPECT_EQ(t.GetObjName(0), nullptr);
    }
    EXPECT_TRUE(log.contains("is refused"));
}

TEST_F(ObjNameTest, FullTablesAndFailedWrites) {
    // Catches message boxes, so the test can count them and compare their text.
    voktest::MessageBoxCapture boxes;
    CObjName t("x", kId, EID_CLASS, rule().c_str(), "Temp", true, false);
    // Fills the table to its 500 names; the next one must fail and raise exactly one message.
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(t.AddObjName(("class" + std::to_string(i)).c_str()));
    EXPECT_FALSE(t.AddObjName("one too many"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "对象名字管理");
    EXPECT_EQ(boxes.boxes[0].text, "ClASS对象的数目太大！");

    // A full pool refuses quietly; a rename that does not fit keeps the table.
    CObjName gates("x", kId, EID_GATE, rule().c_str(), "Temp", true, false);
    std::string long1(1000, 'g');
    ASSERT_TRUE(gates.AddObjName("a"));
    ASSERT_TRUE(gates.AddObjName("b"));
    // By the layout above the pool now holds 7 + 7 + 996 = 1010 bytes. The refused name would add
    // 1006 more, and the rename after it 39, so even that small growth no longer fits.
    ASSERT_TRUE(gates.AddObjName(long1.substr(0, 990).c_str()));
    EXPECT_FALSE(gates.AddObjName(long1.c_str()));
    uint32_t used = gates.GetPoolUsed();
    EXPECT_FALSE(gates.ModifyObjName(0, std::string(40, 'z').c_str()));
    // A refused rename must change nothing: bytes used, all three names and look-up are checked in
    // turn.
    EXPECT_EQ(gates.GetPoolUsed(), used);
    EXPECT_STREQ(gates.GetObjName(0), "a");
    EXPECT_STREQ(gates.GetObjName(1), "b");
    EXPECT_EQ(std::string(gates.GetObjName(2)), long1.substr(0, 990));
    uint32_t i = 0;
    EXPECT_TRUE(gates.CmpObjName("b", i));
    EXPECT_EQ(boxes.boxes.size(), 1u) << "gates have no message";

    // A file that cannot be created is a failure, and the old file stays.
    ASSERT_TRUE(t.WriteObjInfo());
    std::string before = voktest::ReadWholeFile(dir.file("Temp/main.class"));
    std::filesystem::create_directories(dir.file("Temp/main.class.tmp"));  // blocks the temporary file
    // Changes the table first, so that a write which did reach the file would make it differ from
    // before.
    ASSERT_TRUE(t.DeleteObjName(0));
    EXPECT_FALSE(t.WriteObjInfo());
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("Temp/main.class")), before);
    // Here the target folder itself is missing, and the write must fail without creating it.
    CObjName nowhere("x", kId, EID_CLASS, dir.file("no/such/main.ugr").c_str(), "Temp", true, false);
    EXPECT_FALSE(nowhere.WriteObjInfo());
}

TEST_F(ObjNameTest, DisabledTablesFindNothing) {
    // The last argument disables look-up. Adding still works and the count goes up, but a search
    // reports failure with the index set to the count, 1.
    CObjName t("x", kId, EID_FONT, rule().c_str(), "Temp", true, true);
    ASSERT_TRUE(t.AddObjName("song"));
    uint32_t i = 7;
    EXPECT_FALSE(t.CmpObjName("song", i));
    EXPECT_EQ(i, 1u);
    uint32_t n = 0;
    // A count of 0 empties the table, so the name added above is no longer counted.
    t.SetObjInfo(n, 0);
    EXPECT_EQ(t.GetCount(), 0u);
}

}  // namespace
