// Effect-parameter files and the effect sections embedded in "TMS_0002"
// mesh files, read through the effect-parameter pool, and the parser's
// shared read cursor.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::FromFixture;
using voktest::LogCapture;
using voktest::MakeEffect;
using voktest::MakeMesh;
using voktest::MakeZip;
using voktest::StockResourceManager;
using voktest::TempDir;

namespace {

// Fixture that gives a test its own temporary resource root, log capture and resource manager, so
// files written by one test cannot be seen by another. The helpers write below that root, and
// loads name files relative to it with "\" as the separator.
class EffectTest : public ::testing::Test {
protected:
    EffectTest() { manager.SetResourceRoot(dir.path().c_str()); }

    // Turns a name relative to the root into a full path and creates the folders above it, because
    // the fixture writers are handed a path whose folder must already exist. For a bare name such
    // as "top.cce" the parent is the root itself and nothing is created.
    std::string Place(const std::string& relative) {
        std::filesystem::path p = std::filesystem::path(dir.path()) / relative;
        std::filesystem::create_directories(p.parent_path());
        return p.string();
    }
    // ASSERT_TRUE needs a void function and returns from this helper, not from the calling test. A
    // failed write therefore lets the test run on, until its own check of the loaded pointer stops
    // it.
    void WriteEffect(const std::string& relative, const std::string& recipe) {
        ASSERT_TRUE(MakeEffect(Place(relative), recipe)) << recipe;
    }
    void WriteMesh(const std::string& relative, const std::string& recipe) {
        ASSERT_TRUE(MakeMesh(Place(relative), recipe)) << recipe;
    }
    // The downcast is unchecked, but it keeps null as null, so a failed load can still be
    // recognised by the caller.
    CEffectParamterParser* Load(const char* name) {
        return static_cast<CEffectParamterParser*>(manager.LoadEffectParamterParser(name, 0));
    }

    // The declaration order matters: log is built from dir, and destruction runs backwards, so the
    // manager goes first while the folder still exists.
    TempDir dir;
    LogCapture log{dir};
    StockResourceManager manager;
};

// A record stream as the model effect loader reads it.
const char* kScript = R"({"count": 3, "rate": 25, "records": [
    {"id": 301, "fields": [["real", 1.5], ["real", 2], ["real", 3], ["real", 4], ["real", 5], ["real", 6],
                           ["real", -1.9]]},
    {"id": 309, "fields": [["real", 90], ["path", "Wing"], ["real", 0], ["real", 1], ["real", 0]]},
    {"id": 310, "fields": [["int", -7], ["path", "glow.tga"], ["path", "NULL"], ["real", 1], ["real", 2],
                           ["real", 3]], "trailer": 99},
    {"id": 314}
  ], "values": [["byte", 200], ["path", ""]]})";

}  // namespace

// Walks the whole stream by hand. Every read moves the one cursor, so the order of the checks is
// itself part of the test, and one read too many or too few shifts all that follow. The count says
// 3 while four records follow; nothing here steers by it.
TEST_F(EffectTest, ReadsARecordStreamInOrder) {
    WriteEffect("m/e/fx.cce", kScript);
    CEffectParamterParser* p = Load("m\\e\\fx.cce");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetFilePath(), "m\\e\\fx.cce");
    EXPECT_STREQ(p->GetPathFolder(), "m\\e\\");

    int32_t i = -1;
    double d = 0;
    char text[260];
    // The three lambdas use EXPECT, not ASSERT, because ASSERT cannot be used in a function that
    // returns a value. They share i, d and text, so a later call overwrites what an earlier one
    // left there.
    auto Int = [&] {
        EXPECT_TRUE(p->ReadInt(&i));
        return i;
    };
    auto Real = [&] {
        EXPECT_TRUE(p->ReadReal(&d));
        return d;
    };
    auto Path = [&] {
        EXPECT_TRUE(p->ReadPath(text));
        return std::string(text);
    };
    EXPECT_EQ(Int(), 3);
    EXPECT_EQ(Int(), 25);

    EXPECT_EQ(Int(), 301);
    for (double want : {1.5, 2.0, 3.0, 4.0, 5.0, 6.0}) EXPECT_DOUBLE_EQ(Real(), want);
    EXPECT_EQ(static_cast<int>(Real()), -1);  // integer fields truncate towards zero
    // The value is not checked, but the read is needed: without it the next Int() would return
    // this trailer instead of the id 309.
    Int();                                    // trailer

    EXPECT_EQ(Int(), 309);
    EXPECT_DOUBLE_EQ(Real(), 90.0);
    EXPECT_EQ(Path(), "Wing");  // no ".": stays as read
    for (double want : {0.0, 1.0, 0.0}) EXPECT_DOUBLE_EQ(Real(), want);
    Int();

    EXPECT_EQ(Int(), 310);
    EXPECT_EQ(Int(), -7);
    // "glow.tga" contains a ".", so it counts as a file name and gets the effect file's folder
    // "m\e\" in front. "NULL" below has none and stays bare.
    EXPECT_EQ(Path(), "m\\e\\glow.tga");
    EXPECT_EQ(Path(), "NULL");
    for (double want : {1.0, 2.0, 3.0}) EXPECT_DOUBLE_EQ(Real(), want);
    EXPECT_EQ(Int(), 99);

    // An unknown id carries only its trailer.
    EXPECT_EQ(Int(), 314);
    // The script gives this record no trailer, and it reads as 0.
    EXPECT_EQ(Int(), 0);
    uint8_t b = 0;
    ASSERT_TRUE(p->ReadByte(&b));
    EXPECT_EQ(b, 200);
    EXPECT_EQ(Path(), "");
    // Past the file's bytes the cleared buffer reads as zeros.
    int end = p->GetCursor();
    // Cursor and data size agree, so the reads above used up exactly the bytes of the file. The
    // reads that follow still succeed, because the buffer is larger than this file.
    EXPECT_EQ(end, p->GetDataSize());
    EXPECT_EQ(Int(), 0);
    EXPECT_DOUBLE_EQ(Real(), 0.0);

    p->Rewind();
    EXPECT_EQ(p->GetCursor(), 0);
    EXPECT_EQ(Int(), 3);
}

TEST_F(EffectTest, PathsTakeTheirFolders) {
    WriteEffect("top.cce", R"({"values": [["path", "tex.tga"], ["path", "\\common\\a.tga"]]})");
    CEffectParamterParser* p = Load("top.cce");
    ASSERT_NE(p, nullptr);
    // A name without a folder gives the folder "\" alone.
    EXPECT_STREQ(p->GetPathFolder(), "\\");
    char text[260];
    ASSERT_TRUE(p->ReadPath(text));
    // The file's folder "\" is joined to "tex.tga".
    EXPECT_STREQ(text, "\\tex.tga");
    // The pool's folder is empty: the text stays as it is.
    ASSERT_TRUE(p->ReadPath(text));
    EXPECT_STREQ(text, "\\common\\a.tga");

    // Under a pool folder ending in a separator, the two meet in one.
    snprintf(manager.GetPool(RESPOOL_EFFECT_PARAM).m_szFolder, 260, "res\\");
    // The file lies in "res" but is loaded as "in.cce": the pool's folder is put in front of the
    // name when the file is opened, and also in front of a path that begins with a separator.
    WriteEffect("res/in.cce", R"({"values": [["path", "\\common\\a.tga"]]})");
    CEffectParamterParser* q = Load("in.cce");
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->ReadPath(text));
    EXPECT_STREQ(text, "res\\common\\a.tga");
}

// A stored path is a four-byte length followed by its characters. That puts the length -4 at
// offset 0, the length 30000 at 4, "abc" at 8 and the good path at 11.
TEST_F(EffectTest, HostileTextsAreRefusedAndLeaveTheCursor) {
    WriteEffect("bad.cce", R"({"values": [["path_len", -4, ""], ["path_len", 30000, "abc"],
                                          ["path", "0123456789.tga"]]})");
    CEffectParamterParser* p = Load("bad.cce");
    ASSERT_NE(p, nullptr);
    char text[16];
    // The old content shows that a refused read empties the output instead of leaving it alone.
    strcpy(text, "old");
    EXPECT_FALSE(p->ReadPath(text));  // negative length
    EXPECT_STREQ(text, "");
    EXPECT_EQ(p->GetCursor(), 0);
    int32_t skip;
    // The refused read left the cursor at 0, so the bad length is stepped over as a plain integer
    // to reach offset 4.
    ASSERT_TRUE(p->ReadInt(&skip));
    EXPECT_FALSE(p->ReadPath(text));  // past the buffer
    EXPECT_EQ(p->GetCursor(), 4);
    ASSERT_TRUE(p->ReadInt(&skip));
    // Steps over "abc", from offset 8 to 11, where the good path starts.
    for (int k = 0; k < 3; ++k) {
        uint8_t b;
        ASSERT_TRUE(p->ReadByte(&b));
    }
    // "\" + 14 characters and the terminator need 16 bytes.
    char small[15];
    // ReadPath is given no size, yet 15 and 16 bytes end differently: the limit comes from the
    // array's type, so a real array has to be passed here.
    EXPECT_FALSE(p->ReadPath(small));
    EXPECT_STREQ(small, "");
    EXPECT_EQ(p->GetCursor(), 11);
    ASSERT_TRUE(p->ReadPath(text));
    EXPECT_STREQ(text, "\\0123456789.tga");
    EXPECT_TRUE(log.contains("effect file bad.cce"));
}

// The file is 4 bytes of integer plus 29996 of padding. The test then walks the cursor to the last
// four bytes, offset 20476, to try reads of different widths against the end.
TEST_F(EffectTest, ReadsStopAtTheEndOfTheBuffer) {
    // 30,000 bytes through the file functions: the first 20,480 are kept.
    WriteEffect("big.cce", R"({"values": [["int", 1234]], "pad": 29996})");
    ASSERT_EQ(std::filesystem::file_size(dir.file("big.cce")), 30000u);
    CEffectParamterParser* p = Load("big.cce");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetDataSize(), CEffectParamterParser::kDataSize);
    EXPECT_EQ(p->GetSize(), CEffectParamterParser::kDataSize);
    int32_t i;
    ASSERT_TRUE(p->ReadInt(&i));
    EXPECT_EQ(i, 1234);
    uint8_t b;
    while (p->GetCursor() < CEffectParamterParser::kDataSize - 4) ASSERT_TRUE(p->ReadByte(&b));
    // Starts from a nonzero value, so the 0.0 below proves that a failed read clears its output.
    double d = 5;
    EXPECT_FALSE(p->ReadReal(&d));  // needs 8, 4 are left
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(p->GetCursor(), CEffectParamterParser::kDataSize - 4);
    // Exactly four bytes are left, so this read succeeds and puts the cursor on the end; from here
    // even a single byte is refused.
    ASSERT_TRUE(p->ReadInt(&i));
    i = 7;
    EXPECT_FALSE(p->ReadInt(&i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(p->ReadByte(&b));
    char text[8];
    EXPECT_FALSE(p->ReadPath(text));
    EXPECT_EQ(p->GetCursor(), CEffectParamterParser::kDataSize);
}

TEST_F(EffectTest, EmbeddedSectionsOfMeshFiles) {
    const std::string body = R"({"effect": {"values": [["int", 4242]]}})";
    // Drops the opening brace of body and puts a new one with the tag in front, which gives
    // {"tag": "CCE_", "effect": {...}}.
    auto section = [&](const char* tag) { return std::string(R"({"tag": ")") + tag + R"(", )" + body.substr(1); };
    // The cases fix the order of the search: CCE_ must come first, and an empty section passes the
    // search on to the next tag, from CCE_ to VCE_ to OCE_. A VCE_ that comes first is not found.
    struct Case {
        const char* what;
        std::string keys;
        bool loads;
    } cases[] = {
        {"CCE_ section", R"("form": "TMS_0002", "sections": [)" + section("CCE_") + "]", true},
        {"VCE_ right after the offset is not found", R"("form": "TMS_0002", "sections": [)" + section("VCE_") + "]",
         false},
        {"CCE_ of length 0, then VCE_",
         R"("form": "TMS_0002", "sections": [{"tag": "CCE_", "length": 0}, )" + section("VCE_") + "]", true},
        {"empty CCE_ and VCE_, then OCE_",
         R"("form": "TMS_0002", "sections": [{"tag": "CCE_", "length": 0}, {"tag": "VCE_", "length": 0}, )" +
             section("OCE_") + "]",
         true},
        {"no section", R"("form": "TMS_0002")", false},
        {"unknown tags", R"("form": "TMS_0002", "sections": [)" + section("XCE_") + "]", false},
        {"TMS_0001", R"("form": "TMS_0001", "sections": [)" + section("CCE_") + "]", false},
        {"CMH", R"("form": "CMH", "sections": [)" + section("CCE_") + "]", false},
        {"offset past the file", R"("form": "TMS_0002", "effect_offset": 99999)", false},
        {"negative offset", R"("form": "TMS_0002", "effect_offset": -100)", false},
        {"length past the file takes what is there",
         R"("form": "TMS_0002", "sections": [{"tag": "CCE_", "length": 500, "body_hex": "92100000"}])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is rewritten for every case, so a parser left in the pool would answer the
        // next load with old data.
        WriteMesh("fx/m.tms", FromFixture("hero.json", c.keys));
        CEffectParamterParser* p = Load("fx\\m.tms");
        EXPECT_EQ(p != nullptr, c.loads);
        if (p) {
            int32_t i;
            ASSERT_TRUE(p->ReadInt(&i));
            EXPECT_EQ(i, 4242);
            // Also holds for the case whose length claims 500: the size is that of the four bytes
            // really present.
            EXPECT_EQ(p->GetDataSize(), 4);
            // Passing true takes the parser out of the pool, which the count of 0 below confirms;
            // failed loads must leave none behind either.
            EXPECT_TRUE(manager.UnloadEffectParamterParser("fx\\m.tms", true));
        }
        EXPECT_EQ(manager.GetPool(RESPOOL_EFFECT_PARAM).Count(), 0u);
    }
}

TEST_F(EffectTest, LongSectionsAreCutToTheBuffer) {
    WriteMesh("long.tms", FromFixture("hero.json", R"("form": "TMS_0002", "sections": [{"tag": "CCE_",
        "effect": {"values": [["int", 1]], "pad": 30000}}])"));
    CEffectParamterParser* p = Load("long.tms");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetDataSize(), CEffectParamterParser::kDataSize);
}

// The file is asked for as "Shared.OCE" and "shared.oce", and both reach one pooled parser. Its
// cursor is shared as well, so a user who needs the start of the stream has to call Rewind.
TEST_F(EffectTest, OneParserAndOneCursorForEveryLoad) {
    WriteEffect("shared.oce", kScript);
    CEffectParamterParser* first = Load("Shared.OCE");
    ASSERT_NE(first, nullptr);
    int32_t i;
    ASSERT_TRUE(first->ReadInt(&i));
    ASSERT_TRUE(first->ReadInt(&i));
    // A second user gets the same parser where the first one stopped.
    CEffectParamterParser* second = Load("shared.oce");
    EXPECT_EQ(second, first);
    // Two loads give a count of 1, not 2: the first load is not counted, and two unloads are
    // needed before the parser is unloaded.
    EXPECT_EQ(second->GetRefCount(), 1);
    ASSERT_TRUE(second->ReadInt(&i));
    EXPECT_EQ(i, 301);
    EXPECT_TRUE(manager.UnloadEffectParamterParser("shared.oce", false));
    EXPECT_TRUE(manager.UnloadEffectParamterParser("shared.oce", false));
    // The parser is still read after its last unload; that works because false was passed, which
    // leaves the object in place.
    EXPECT_FALSE(first->IsLoaded());
    EXPECT_FALSE(manager.UnloadEffectParamterParser("other.oce", false));
}

TEST_F(EffectTest, MissingFilesLeaveNothingInThePool) {
    EXPECT_EQ(Load("absent.cce"), nullptr);
    EXPECT_EQ(Load(""), nullptr);
    WriteEffect("plain.tms", R"({"values": [["int", 1]]})");
    EXPECT_EQ(Load("plain.tms"), nullptr);  // a .tms name is searched for its section
    EXPECT_EQ(manager.GetPool(RESPOOL_EFFECT_PARAM).Count(), 0u);
}

// The entries differ from the requested names in letter case and in the kind of separator, so the
// lookup has to ignore both.
TEST_F(EffectTest, ReadsFromAPackage) {
    WriteEffect("src/fx.cce", kScript);
    WriteMesh("src/m.tms", FromFixture("hero.json", R"("form": "TMS_0002", "sections": [{"tag": "CCE_",
        "effect": {"values": [["int", 77]]}}])"));
    std::filesystem::create_directories(dir.file("pk"));
    ASSERT_TRUE(
        MakeZip(dir.file("pk/resource.zip"), {{"Effects\\FX.cce", voktest::ReadWholeFile(dir.file("src/fx.cce")), true},
                                              {"models/m.tms", voktest::ReadWholeFile(dir.file("src/m.tms")), false},
                                              {"empty.cce", "", false}}));
    CPack* pack = new CPack();
    ASSERT_EQ(pack->Open((dir.path() + "/pk/").c_str(), "resource.zip", 1 << 16, 1 << 16, ""), 1);
    manager.GetPool(RESPOOL_EFFECT_PARAM).SetPack(pack);

    CEffectParamterParser* fx = Load("effects\\fx.cce");
    ASSERT_NE(fx, nullptr);
    int32_t i;
    ASSERT_TRUE(fx->ReadInt(&i));
    EXPECT_EQ(i, 3);
    // A mesh file in the package gives its effect section, as on disk.
    CEffectParamterParser* embedded = Load("models\\m.tms");
    ASSERT_NE(embedded, nullptr);
    ASSERT_TRUE(embedded->ReadInt(&i));
    EXPECT_EQ(i, 77);
    EXPECT_EQ(Load("effects\\none.cce"), nullptr);
    EXPECT_EQ(Load("empty.cce"), nullptr);
    // Only the two successful loads count; the absent entry and the one without bytes leave
    // nothing in the pool.
    EXPECT_EQ(manager.GetPool(RESPOOL_EFFECT_PARAM).Count(), 2u);
}
