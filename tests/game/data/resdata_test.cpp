// Resource (UGS), scene (GSC) and server (UGI) files, written by the
// independent assembler and read into their tables.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "game/data/DataFile.h"
#include "game/data/ResData.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/game/data/GameDataFixtures.h"

using namespace VokD3D;

namespace {

const char* kFullUgs = R"({"type": "ugs", "name": "game.ugs",
  "id": "00112233445566778899aabbccddeeff", "title": "My Game", "second": "held",
  "renderer": {"value0": 7, "fullscreen": 1, "value5": 3, "width": 1024, "height": 768, "value10": 9,
               "extra": "0a0b0c"},
  "key_sets": [{"trigger": 320, "time_step": 0, "nokey": 1,
                "keys": [{"key": 65, "low": 1, "high": 2, "value": 3}, {"key": 318, "low": 4, "high": 5}]},
               {"trigger": 322, "time_step": 500, "keys": []}],
  "views": [{"kind": 2, "value": 1, "order": 3, "left": 9999, "top": 10, "width": 0, "height": 600}],
  "spaces": 2,
  "cameras": [{"kind": 184, "far": 1000.5, "near": 0.25, "fov": 0.75, "unused": 1.5,
               "position": [1, 2, 3], "target": [4, 5, 6], "value": 11}],
  "animations": [{"skeleton": "model\\hero.csk", "animation": "model\\walk.cak", "speed": 1.5,
                  "value0": 1, "value1": 2}],
  "entities": [{"value0": 1, "space": 1, "group_copy": 2, "group": 5, "value6": 6, "offset": [0.5, 1.5, 2.5],
                "animation": 1, "value24": 24, "value28": 28, "file1": "sound\\hit.wav", "value292": 292,
                "file2": "model\\hero.cmh", "position": [10, 20, 30], "panel_width": 64, "panel_height": 32,
                "values576": [1, 2, 3, 4], "value592": 592, "cut": 3},
               {"file2": "\u6a21\u578b\\tree.cmh"}],
  "lights": [{"values": [1, 2, 3, 4, 5, 6], "ambient": 255, "diffuse": 65280, "specular": 16711680,
              "attenuation": [1, 0.5, 0.25], "range": 100, "value52": 52}],
  "fonts": [{"name": "song", "width": 12, "height": 14, "style": 315}],
  "ui": [{"kind": 312, "left": 1, "top": 2, "right": 3, "bottom": 4, "prefix": "\\c00ff00;", "value76": 76,
          "font": 0, "depth": 5, "lines": 6, "line_length": 7}],
  "cursors": ["cursor\\arrow.cur", "cursor\\hand.cur"]})";

// GoogleTest builds a new fixture for each test, so no table carries over between tests. Within
// one test the same res is loaded again and again on purpose: that is how a refused load is shown
// to drop what the load before it had kept. The order is Make, Open, then a Load call on file.
class ResDataTest : public ::testing::Test {
protected:
    // Takes one or more JSON objects joined by commas and puts them in the "files" array, so a
    // single assembler run can write many files. A later call may reuse a name, as the test with
    // the fifth byte does with s.gsc.
    bool Make(const std::string& files) { return voktest::MakeGameData(dir.path(), "{\"files\": [" + files + "]}"); }
    // Only the return code 1 counts as opened. The tests pass coded as true for .ugs and .gsc
    // files and false for .ugi files.
    bool Open(const char* name, bool coded) { return file.ReadOpenUnconfined(dir.file(name).c_str(), coded) == 1; }

    // Declared first so that it is destroyed last: members go in reverse order, and the reader is
    // gone before its folder is.
    voktest::TempDir dir;
    CVokDataFile file;
    CResData res;
};

TEST_F(ResDataTest, TheWholeResourceFileReadsBack) {
    ASSERT_TRUE(Make(kFullUgs));
    ASSERT_TRUE(Open("game.ugs", true));
    // Set to the opposite of the file's "fullscreen": 1. A loader that copied the stored flag
    // would turn this into 1 and fail the check below.
    res.m_renderer.fullScreen = 0;  // from the configuration
    ASSERT_TRUE(res.LoadRes(file, false));
    EXPECT_EQ(file.GetPt(), file.GetSize()) << "every byte taken, none twice";

    // The id is 32 hex digits for 16 bytes, so checking indices 0 and 15 pins both the first and
    // the last byte of the field.
    EXPECT_EQ(res.m_gameId[0], 0x00);
    EXPECT_EQ(res.m_gameId[15], 0xff);
    EXPECT_EQ(res.m_title, "My Game");
    EXPECT_EQ(res.m_secondText, "held");
    EXPECT_EQ(res.m_renderer.value0, 7u);
    EXPECT_EQ(res.m_renderer.fullScreen, 0) << "the file's flag is not used";
    EXPECT_EQ(res.m_renderer.value5, 3);
    EXPECT_EQ(res.m_renderer.width, 1024);
    EXPECT_EQ(res.m_renderer.height, 768);
    EXPECT_EQ(res.m_renderer.value10, 9);
    // Each pair of hex digits in "0a0b0c" is one byte: 10, 11, 12. The block has a variable
    // length, so a wrong length would shift the key sets and all that is read after them.
    EXPECT_EQ(res.m_renderer.extra, std::vector<uint8_t>({10, 11, 12}));
    // The test does not set the base size itself. The loader has to fill it, with the same width
    // and height that it puts into m_renderer.
    EXPECT_EQ(res.m_baseWidth, 1024);
    EXPECT_EQ(res.m_baseHeight, 768);

    ASSERT_EQ(res.m_keySets.size(), 2u);
    EXPECT_EQ(res.m_keySets[0].trigger, 320u);
    EXPECT_EQ(res.m_keySets[0].keyCount, 2u);
    EXPECT_EQ(res.m_keySets[0].keys[0].key, 65);
    EXPECT_EQ(res.m_keySets[0].keys[0].timeHigh, 2u);
    EXPECT_EQ(res.m_keySets[0].keys[0].value, 3u);
    EXPECT_EQ(res.m_keySets[0].keys[1].key, 318);
    EXPECT_EQ(res.m_keySets[0].noKeySwitch, 1);
    EXPECT_EQ(res.m_keySets[1].timeStep, 500u);

    ASSERT_EQ(res.m_views.size(), 1u);
    EXPECT_EQ(res.m_views[0].order, 3);
    EXPECT_EQ(res.m_views[0].left, 9999);
    EXPECT_EQ(res.m_views[0].height, 600);
    ASSERT_EQ(res.m_spaces.size(), 2u);
    // The description gives only the number of spaces, 2, and no values for them. Both numbers of
    // a space are expected to be -1, not 0, which would be a usable index.
    EXPECT_EQ(res.m_spaces[1].value0, -1);
    EXPECT_EQ(res.m_spaces[1].value1, -1);
    ASSERT_EQ(res.m_cameras.size(), 1u);
    EXPECT_EQ(res.m_cameras[0].kind, 184u);
    EXPECT_FLOAT_EQ(res.m_cameras[0].farPlane, 1000.5f);
    EXPECT_FLOAT_EQ(res.m_cameras[0].nearPlane, 0.25f);
    EXPECT_FLOAT_EQ(res.m_cameras[0].target[2], 6.0f);
    EXPECT_EQ(res.m_cameras[0].value, 11u);
    ASSERT_EQ(res.m_animations.size(), 1u);
    EXPECT_STREQ(res.m_animations[0].skeletonFile, "model\\hero.csk");
    EXPECT_STREQ(res.m_animations[0].animationFile, "model\\walk.cak");
    EXPECT_FLOAT_EQ(res.m_animations[0].speed, 1.5f);
    EXPECT_EQ(res.m_animations[0].value1, 2u);

    ASSERT_EQ(res.m_entities.size(), 2u);
    // A reference into the vector's storage. It is used down to the index checks at the end, so no
    // load or resize of m_entities may come between.
    const SEntity& e = res.m_entities[0];
    EXPECT_EQ(e.value0, 1);
    EXPECT_EQ(e.spaceIndex, 1);
    EXPECT_EQ(e.objGroupCopy, 2);
    EXPECT_EQ(e.objGroup, 5);
    EXPECT_EQ(e.value6, 6);
    EXPECT_FLOAT_EQ(e.offset[2], 2.5f);
    EXPECT_EQ(e.defaultAnimation, 1u);
    EXPECT_EQ(e.value28, 28u);
    EXPECT_STREQ(e.file1, "sound\\hit.wav");
    EXPECT_EQ(e.value292, 292u);
    EXPECT_STREQ(e.file2, "model\\hero.cmh");
    EXPECT_FLOAT_EQ(e.position[1], 20.0f);
    EXPECT_FLOAT_EQ(e.panelWidth, 64.0f);
    EXPECT_FLOAT_EQ(e.panelHeight, 32.0f);
    EXPECT_EQ(e.values576[3], 4u);
    EXPECT_EQ(e.value592, 592);
    EXPECT_EQ(e.cutType, 3);
    // The two characters reach the loader through JSON escapes and are compared with a literal
    // typed here, so the loaded bytes must equal the compiler's narrow encoding of them.
    EXPECT_STREQ(res.m_entities[1].file2, "模型\\tree.cmh");

    ASSERT_EQ(res.m_lights.size(), 1u);
    EXPECT_EQ(res.m_lights[0].values[5], 6u);
    EXPECT_EQ(res.m_lights[0].diffuse, 65280u);
    EXPECT_FLOAT_EQ(res.m_lights[0].attenuation[2], 0.25f);
    EXPECT_FLOAT_EQ(res.m_lights[0].range, 100.0f);
    EXPECT_EQ(res.m_lights[0].value52, 52u);
    ASSERT_EQ(res.m_fonts.size(), 1u);
    EXPECT_STREQ(res.m_fonts[0].name, "song");
    EXPECT_EQ(res.m_fonts[0].height, 14);
    EXPECT_EQ(res.m_fonts[0].style, 315u);
    ASSERT_EQ(res.m_uiCtrls.size(), 1u);
    EXPECT_EQ(res.m_uiCtrls[0].kind, 312u);
    EXPECT_EQ(res.m_uiCtrls[0].bottom, 4);
    EXPECT_STREQ(res.m_uiCtrls[0].prefix, "\\c00ff00;");
    EXPECT_EQ(res.m_uiCtrls[0].value76, 76u);
    EXPECT_EQ(res.m_uiCtrls[0].lineLength, 7);
    EXPECT_EQ(res.m_cursors, std::vector<std::string>({"cursor\\arrow.cur", "cursor\\hand.cur"}));

    // Stored indices are checked where they are used.
    EXPECT_EQ(res.AnimationAt(e.defaultAnimation), nullptr) << "one animation: index 1 is past it";
    // An index is good from 0 to size - 1. With two spaces, 1 gives a pointer and 2 gives null.
    // The entity's animation index 1 was past its table and the file still loaded, so callers must
    // expect null from these getters.
    EXPECT_NE(res.SpaceAt(e.spaceIndex), nullptr);
    EXPECT_EQ(res.SpaceAt(2), nullptr);
    EXPECT_NE(res.FontAt(res.m_uiCtrls[0].fontIndex), nullptr);
    EXPECT_EQ(res.FontAt(1), nullptr);
}

// The damage is a count of 40 entities that the file does not hold. Title, renderer and key sets
// are read before the entity table, so a header-only load succeeds where a full load runs out of
// data.
TEST_F(ResDataTest, HeaderOnlySurvivesADamagedTail) {
    ASSERT_TRUE(Make(R"({"type": "ugs", "name": "game.ugs", "title": "Title", "renderer": {"width": 800,
        "height": 600}, "key_sets": [{"trigger": 319}], "hostile": {"counts": {"entities": 40}}})"));
    ASSERT_TRUE(Open("game.ugs", true));
    // The full read-back starts with 0 here and this test with 1, so a loader that wrote either
    // constant would fail one of the two.
    res.m_renderer.fullScreen = 1;
    ASSERT_TRUE(res.LoadRes(file, true));
    EXPECT_EQ(res.m_title, "Title");
    EXPECT_EQ(res.m_baseWidth, 800);
    EXPECT_EQ(res.m_keySets.size(), 1u);
    EXPECT_TRUE(res.m_renderer.extra.empty());
    EXPECT_EQ(res.m_renderer.fullScreen, 1);

    // Opened again so that the second load starts at the beginning and not where the header-only
    // load stopped reading.
    ASSERT_TRUE(Open("game.ugs", true));
    EXPECT_FALSE(res.LoadRes(file, false));
    // The failed load must also drop what the good one before it left: the title goes from "Title"
    // to empty and the key sets from one to none. The full-screen flag is the exception and keeps
    // its 1.
    EXPECT_EQ(res.m_title, "");
    EXPECT_TRUE(res.m_keySets.empty());
    EXPECT_EQ(res.m_renderer.fullScreen, 1);
}

// Each row runs a full load, which must fail, and then a header-only load, which must fail only
// where the damage lies in the part up to the key sets. The truncate number counts bytes taken off
// the end: losing 100 leaves the header whole, losing 1000 does not.
TEST_F(ResDataTest, HostileResourceFilesAreRefusedWithNothingKept) {
    // The ugs member is a piece of JSON, not a whole file, and is pasted into a common description
    // below. A new row must set headerOnlyFails by where its damage sits: a count of 65535 gives
    // true for key sets and false for views, which are read later.
    struct Case {
        const char* what;
        const char* ugs;
        bool headerOnlyFails;
    } cases[] = {
        {"wrong tag", R"("hostile": {"bad_tag": true})", true},
        {"cut short", R"("hostile": {"truncate": 100})", false},
        {"cut inside the header", R"("key_sets": [], "hostile": {"truncate": 1000})", true},
        {"renderer data past the end", R"("hostile": {"extra_length": 60000})", true},
        {"key sets past the end", R"("hostile": {"counts": {"key_sets": 65535}})", true},
        {"eleven keys", R"("key_sets": [{"key_count": 11}])", true},
        {"views past the end", R"("hostile": {"counts": {"views": 65535}})", false},
        {"animations past the end", R"("hostile": {"counts": {"animations": 65535}})", false},
        {"lights past the end", R"("hostile": {"counts": {"lights": 65535}})", false},
        {"cursors past the end", R"("hostile": {"counts": {"cursors": 3}})", false},
        {"entity file up and out", R"("entities": [{"file2": "..\\..\\..\\etc\\passwd"}])", false},
        {"entity file absolute", R"("entities": [{"file1": "/etc/passwd"}])", false},
        {"animation on a drive", R"("animations": [{"skeleton": "C:\\x.csk"}])", false},
        {"cursor up and out", R"("cursors": ["..\\x.cur"])", false},
    };
    // One assembler run writes every variant.
    std::string files;
    // The row's piece goes last because it may repeat a key of the common part, and the later one
    // has to win. For "entity file absolute" the plain "entities": [{}] is thus replaced by the
    // entity with the bad name. The comma goes before every object but the first.
    for (size_t i = 0; i < std::size(cases); ++i)
        files += std::string(i ? "," : "") + R"({"type": "ugs", "name": "bad)" + std::to_string(i) +
                 R"(.ugs", "title": "T", "key_sets": [{}], "entities": [{}], "lights": [{}], "cursors": ["c.cur"], )" +
                 cases[i].ugs + "}";
    ASSERT_TRUE(Make(files));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The address of c minus the start of the array is the row's index, so c has to stay a
        // reference. "eleven keys" is row 5 and opens bad5.ugs.
        const std::string name = "bad" + std::to_string(&c - cases) + ".ugs";
        ASSERT_TRUE(Open(name.c_str(), true));
        EXPECT_FALSE(res.LoadRes(file, false));
        EXPECT_EQ(res.m_title, "");
        EXPECT_TRUE(res.m_keySets.empty());
        EXPECT_TRUE(res.m_entities.empty());
        EXPECT_TRUE(res.m_lights.empty());
        EXPECT_TRUE(res.m_cursors.empty());
        // Where this header-only load succeeds it leaves the title "T" and maybe key sets in res.
        // The next row's checks for empty tables then prove that a refused load clears them, and
        // not merely that nothing was there.
        ASSERT_TRUE(Open(name.c_str(), true));
        EXPECT_EQ(res.LoadRes(file, true), !c.headerOnlyFails);
    }
    // Kept out of the table because the refusal comes earlier: the file does not even open, so
    // LoadRes has nothing to read.
    ASSERT_TRUE(Make(R"({"type": "ugs", "name": "sum.ugs", "hostile": {"bad_checksum": true}})"));
    EXPECT_FALSE(Open("sum.ugs", true)) << "the codec refuses a wrong checksum";
}

// Each text fills its field to the last byte with no terminator. The reader has to give up the
// last character for one: 259 letters remain of a 260-byte field and 63 of a 64-byte field.
TEST_F(ResDataTest, UnterminatedTextsEndInsideTheirFields) {
    ASSERT_TRUE(Make(R"({"type": "ugs", "name": "game.ugs", "title": {"fill": "t"}, "fonts": [{"name": {"fill": "f"},
        "width": 9}], "ui": [{"prefix": {"fill": "p"}, "value76": 5}]})"));
    ASSERT_TRUE(Open("game.ugs", true));
    ASSERT_TRUE(res.LoadRes(file, false));
    EXPECT_EQ(res.m_title, std::string(259, 't'));
    EXPECT_EQ(std::string(res.m_fonts[0].name), std::string(259, 'f'));
    EXPECT_EQ(res.m_fonts[0].width, 9) << "the next field is its own";
    EXPECT_EQ(std::string(res.m_uiCtrls[0].prefix), std::string(63, 'p'));
    EXPECT_EQ(res.m_uiCtrls[0].value76, 5u);
}

// The adjuster is called with the name's own buffer and its capacity, and may rewrite the name in
// place or return false to refuse the whole file.
TEST_F(ResDataTest, AnAdjusterRewritesOrRefusesFileNames) {
    ASSERT_TRUE(Make(kFullUgs));
    std::vector<std::string> seen;
    res.SetFileNameAdjuster([&](char* name, size_t capacity) {
        // The name is copied before it is overwritten. The new text is then built from the copy,
        // because snprintf with the same buffer as source and target is undefined.
        seen.push_back(name);
        if (*name) snprintf(name, capacity, "%s", ("/game/" + std::string(seen.back())).c_str());
        return true;
    });
    ASSERT_TRUE(Open("game.ugs", true));
    ASSERT_TRUE(res.LoadRes(file, false));
    // The rewritten name is absolute and is accepted, although an absolute name stored in the file
    // is refused. What the adjuster returns is not held to the rule for stored names.
    EXPECT_STREQ(res.m_entities[0].file2, "/game/model\\hero.cmh");
    EXPECT_STREQ(res.m_animations[0].skeletonFile, "/game/model\\hero.csk");
    // One animation and two entities with two names each make 2 + 4 = 6. The second entity has no
    // file1, so an empty name is passed too, which is why the adjuster tests *name. The two cursor
    // names are not passed, or there would be eight.
    EXPECT_EQ(seen.size(), 6u) << "two names per animation and entity";
    // A refusal must fail the load and also empty the tables filled by the good load just before.
    res.SetFileNameAdjuster([](char*, size_t) { return false; });
    ASSERT_TRUE(Open("game.ugs", true));
    EXPECT_FALSE(res.LoadRes(file, false));
    EXPECT_TRUE(res.m_entities.empty());
}

// The first scene record's entity number 10000 points at the one scene entity above it. The second
// record gives just two fields, so the write-back test also covers a record left mostly at the
// assembler's defaults.
const char* kNewGsc = R"({"type": "gsc", "name": "scene.gsc",
  "entities": [{"value0": 3, "space": 0, "group": 4, "file1": "fx\\fire.eff", "file2": "model\\house.cmh",
                "position": [1, 2, 3], "value592": 50, "cut": 2}],
  "scene": [{"entity": 10000, "value4": 4, "placement": 9, "group": 6, "value7": 7, "position": [1.5, 2.5, 3.5],
             "rotation": [0, 90, 0], "scale": [1, 1, 2], "percent": 80, "value46": 46, "value47": 47,
             "skeleton": "anim\\tree.csk", "animation": "anim\\sway.cak", "speed": 0.5, "effect": 3},
            {"entity": 1, "placement": 11}]})";

TEST_F(ResDataTest, NewSceneFilesReadBackAndWriteTheSameBytes) {
    ASSERT_TRUE(Make(kNewGsc));
    ASSERT_TRUE(Open("scene.gsc", true));
    ASSERT_TRUE(res.LoadGsc(file));
    // Form 2 is the new layout and form 1 the old one, which the loader converts while reading.
    EXPECT_EQ(res.GetGscForm(), 2);
    ASSERT_EQ(res.m_gateEntities.size(), 1u);
    EXPECT_EQ(res.m_gateEntities[0].value0, 3);
    EXPECT_EQ(res.m_gateEntities[0].objGroup, 4);
    EXPECT_STREQ(res.m_gateEntities[0].file1, "fx\\fire.eff");
    EXPECT_STREQ(res.m_gateEntities[0].file2, "model\\house.cmh");
    EXPECT_EQ(res.m_gateEntities[0].cutType, 2);
    ASSERT_EQ(res.m_sceneData.size(), 2u);
    const SSceneData& s = res.m_sceneData[0];
    // The table keeps the number as stored in the file. Turning it into an entity is left to
    // EntityForNumber.
    EXPECT_EQ(s.entity, 10000u);
    EXPECT_EQ(s.value4, 4);
    EXPECT_EQ(s.placement, 9);
    EXPECT_EQ(s.objGroup, 6);
    EXPECT_EQ(s.value7, 7);
    EXPECT_FLOAT_EQ(s.position[2], 3.5f);
    EXPECT_FLOAT_EQ(s.rotation[1], 90.0f);
    EXPECT_FLOAT_EQ(s.scale[2], 2.0f);
    EXPECT_EQ(s.percent, 80);
    EXPECT_EQ(s.value46, 46);
    EXPECT_EQ(s.value47, 47);
    EXPECT_STREQ(s.skeletonFile, "anim\\tree.csk");
    EXPECT_STREQ(s.animationFile, "anim\\sway.cak");
    EXPECT_FLOAT_EQ(s.animationSpeed, 0.5f);
    EXPECT_EQ(s.animationEffect, 3u);

    // Entity numbers: 10,000 and above are scene entities, 0 is nothing.
    EXPECT_EQ(res.EntityForNumber(10000), &res.m_gateEntities[0]);
    // 10000 is subtracted to get the index: 10000 gives index 0, and 10001 gives index 1, which is
    // past the single entity here. The pointer leads into m_gateEntities itself, so it goes stale
    // when that table is resized or loaded again.
    EXPECT_EQ(res.EntityForNumber(10001), nullptr);
    EXPECT_EQ(res.EntityForNumber(0), nullptr);
    EXPECT_EQ(res.EntityForNumber(1), nullptr) << "no resource entities loaded";

    // Written back, the scene file is the assembler's byte for byte.
    std::string plain(reinterpret_cast<const char*>(file.GetPlainData()), file.GetSize());
    // The rewritten file is compared twice, in its coded form on disk and in its plain bytes. The
    // disk comparison has to wait for WriteClose to succeed.
    CVokDataFile out;
    ASSERT_EQ(out.WriteOpenUnconfined(dir.file("again.gsc").c_str(), true), 1);
    ASSERT_TRUE(res.WriteGsc(out));
    ASSERT_EQ(out.WriteClose(), 1);
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("again.gsc")), voktest::ReadWholeFile(dir.file("scene.gsc")));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetPlainData()), plain.size()), plain);

    // Growing from two records to five must keep the records already there, and a size of 0 must
    // empty the table.
    res.ModifySceneDataSize(5);
    EXPECT_EQ(res.m_sceneData.size(), 5u);
    EXPECT_EQ(res.m_sceneData[0].entity, 10000u);
    res.ModifyGateEntitySize(0);
    EXPECT_TRUE(res.m_gateEntities.empty());
    res.ClearGscData();
    EXPECT_TRUE(res.m_sceneData.empty());
}

// The same description is written once with 56-byte and once with 52-byte scene records. Both must
// load as form 1, and every converted entity field must come out the same.
TEST_F(ResDataTest, OldSceneFilesAreConverted) {
    for (int recordBytes : {56, 52}) {
        SCOPED_TRACE(recordBytes);
        ASSERT_TRUE(Make(R"({"type": "gsc", "name": "old.gsc", "form": "old", "scene_record_bytes": )" +
                         std::to_string(recordBytes) + R"(,
          "entities": [{"head": [0, 0, 255, 42], "offset": [1, 2, 3], "anim": 16, "v20": 20, "v24": 24,
                        "file1": "a.wav", "v288": 288, "file2": "b.cmh", "position": [5, 6, 7], "w564": 64,
                        "v568": 568, "h572": 72, "v576": 576, "v580": 580, "v584": 584, "percent": 1.25,
                        "u592": 258, "u594": 772, "u596": 596}],
          "scene": [{"entity": 300, "bytes4": [4, 5, 6, 7], "position": [1, 2, 3], "rotation": [4, 5, 6],
                     "dropped": 99, "scale": [7, 8, 9], "percent": 0.5, "u54": 513},
                    {"entity": 10000, "scale": [1, 1, 1], "percent": 2}]})"));
        ASSERT_TRUE(Open("old.gsc", true));
        ASSERT_TRUE(res.LoadGsc(file));
        EXPECT_EQ(res.GetGscForm(), 1);
        ASSERT_EQ(res.m_gateEntities.size(), 1u);
        const SEntity& e = res.m_gateEntities[0];
        // The last of the four head bytes, 42, becomes value0. In the scene record, likewise, the
        // last of the four bytes [4, 5, 6, 7] becomes value4.
        EXPECT_EQ(e.value0, 42);
        EXPECT_EQ(e.spaceIndex, 0);
        EXPECT_EQ(e.objGroupCopy, 1);
        EXPECT_EQ(e.objGroup, 1);
        EXPECT_EQ(e.value6, 4) << "low byte of 772";
        EXPECT_FLOAT_EQ(e.offset[0], 1.0f);
        EXPECT_FLOAT_EQ(e.offset[2], 3.0f);
        EXPECT_EQ(e.defaultAnimation, 16u);
        // From here the old fields move up: v20 goes to value24, v24 to value28 and v288 to
        // value292. The old and new numbers in the names therefore do not match.
        EXPECT_EQ(e.value24, 20u);
        EXPECT_EQ(e.value28, 24u);
        EXPECT_STREQ(e.file1, "a.wav");
        EXPECT_EQ(e.value292, 288u);
        EXPECT_STREQ(e.file2, "b.cmh");
        EXPECT_FLOAT_EQ(e.position[2], 7.0f);
        EXPECT_FLOAT_EQ(e.panelWidth, 64.0f);
        EXPECT_FLOAT_EQ(e.panelHeight, 72.0f);
        EXPECT_EQ(e.values576[1], 576u);
        EXPECT_EQ(e.values576[3], 584u);
        // Old files hold a fraction and the tables a whole percentage, so 0.5 becomes 50 and 2
        // becomes 200 in the scene records below. All three inputs are exact in binary, so
        // rounding plays no part here.
        EXPECT_EQ(e.value592, 125) << "1.25 x 100";
        EXPECT_EQ(e.cutType, 2) << "low byte of 258";

        // The reader takes 56 bytes for each record whatever the file holds. With 52-byte records,
        // bytes 52 to 55 of record 0 are the start of record 1, its entity number 10000. The upper
        // half of that number is 0, so value7 reads 0 and not the 1 from 513. Everything up to
        // percent lies within the first 52 bytes and is the same in both runs.
        const bool full = recordBytes == 56;
        ASSERT_EQ(res.m_sceneData.size(), 2u);
        const SSceneData& s = res.m_sceneData[0];
        EXPECT_EQ(s.entity, 300u);
        EXPECT_EQ(s.value4, 7);
        // Placement and group are 1 in both runs although the old record describes neither, so the
        // conversion supplies them.
        EXPECT_EQ(s.placement, 1);
        EXPECT_EQ(s.objGroup, 1);
        // A 52-byte section lends record 0 its last bytes from record 1.
        EXPECT_EQ(s.value7, full ? 1 : 0) << "low byte of 513";
        EXPECT_FLOAT_EQ(s.position[0], 1.0f);
        EXPECT_FLOAT_EQ(s.rotation[2], 6.0f);
        EXPECT_FLOAT_EQ(s.scale[0], 7.0f);
        EXPECT_FLOAT_EQ(s.scale[2], 9.0f);
        EXPECT_EQ(s.percent, 50);
        EXPECT_EQ(s.value46, 0);
        // The entity number is used twice: whole as 300 in s.entity, and here cut to one byte, 300
        // - 256 = 44.
        EXPECT_EQ(s.value47, 44) << "low byte of 300";
        EXPECT_STREQ(s.skeletonFile, "");
        EXPECT_FLOAT_EQ(s.animationSpeed, 1.0f);
        EXPECT_EQ(s.animationEffect, 1u);
        // 52-byte sections: the second record starts 4 bytes early in the
        // file and its tail reads as zeros, as the old reader did.
        if (full) {
            EXPECT_EQ(res.m_sceneData[1].entity, 10000u);
            EXPECT_EQ(res.m_sceneData[1].percent, 200);
        } else {
            EXPECT_NE(res.m_sceneData[1].entity, 10000u);
        }
    }
}

TEST_F(ResDataTest, ANewSceneWhoseFifthByteIs255StaysNew) {
    // No scene entities: the fifth byte is the low byte of the first scene
    // record's entity number.
    ASSERT_TRUE(Make(R"({"type": "gsc", "name": "s.gsc", "entities": [],
                         "scene": [{"entity": 255, "placement": 12}]})"));
    ASSERT_TRUE(Open("s.gsc", true));
    // Guards the premise. If the layout put any other byte at index 4, the test would pass without
    // having tried the confusing case.
    ASSERT_EQ(file.GetBufData(4), char(255));
    ASSERT_TRUE(res.LoadGsc(file));
    EXPECT_EQ(res.GetGscForm(), 2);
    ASSERT_EQ(res.m_sceneData.size(), 1u);
    EXPECT_EQ(res.m_sceneData[0].entity, 255u);
    EXPECT_EQ(res.m_sceneData[0].placement, 12);

    // A space index of 255 in the first scene entity likewise.
    ASSERT_TRUE(Make(R"({"type": "gsc", "name": "s.gsc", "entities": [{"space": 255}], "scene": [{"entity": 1}]})"));
    ASSERT_TRUE(Open("s.gsc", true));
    ASSERT_TRUE(res.LoadGsc(file));
    EXPECT_EQ(res.GetGscForm(), 2);
    // 255 must come back as 255 and not be taken for the old form's mark or turned into -1.
    EXPECT_EQ(res.m_gateEntities[0].spaceIndex, 255);
}

// A scene file needs at least one scene record in either form, while an empty entity list is fine,
// as the test before this one shows. Names that climb out or are absolute are refused in both
// tables.
TEST_F(ResDataTest, HostileSceneFilesAreRefusedWithNothingKept) {
    struct Case {
        const char* what;
        const char* gsc;
    } cases[] = {
        {"no scene data", R"("scene": [])"},
        {"cut short", R"("hostile": {"truncate": 10})"},
        {"scene data past the end", R"("hostile": {"counts": {"scene": 65535}})"},
        {"entities past the end", R"("hostile": {"counts": {"entities": 65535}})"},
        {"scene file up and out", R"("scene": [{"skeleton": "..\\..\\x.csk"}])"},
        {"entity file absolute", R"("entities": [{"file2": "/etc/passwd"}])"},
        {"old form cut short", R"("form": "old", "hostile": {"truncate": 30})"},
        {"old form without scene data", R"("form": "old", "scene": [])"},
        {"old form entities past the end", R"("form": "old", "hostile": {"counts": {"entities": 900}})"},
        {"old form file up and out", R"("form": "old", "entities": [{"file1": "..\\..\\x"}])"},
    };
    std::string files;
    // Every file starts from two good entities and two good scene records, and the row's piece
    // comes last to replace or damage them. A loader that stored records as it read them would
    // leave some behind, and the checks for empty tables would catch it.
    for (size_t i = 0; i < std::size(cases); ++i)
        files += std::string(i ? "," : "") + R"({"type": "gsc", "name": "bad)" + std::to_string(i) +
                 R"(.gsc", "entities": [{}, {}], "scene": [{"entity": 1}, {"entity": 2}], )" + cases[i].gsc + "}";
    ASSERT_TRUE(Make(files));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Open(("bad" + std::to_string(&c - cases) + ".gsc").c_str(), true));
        EXPECT_FALSE(res.LoadGsc(file));
        EXPECT_TRUE(res.m_gateEntities.empty());
        EXPECT_TRUE(res.m_sceneData.empty());
    }
}

// Opened uncoded. An empty line in the middle is kept as an empty string, so line positions stay
// true. Text after the last line end is not a line and is dropped, which is what "tail" checks.
TEST_F(ResDataTest, ServerFileLines) {
    ASSERT_TRUE(Make(R"({"type": "ugi", "name": "a.ugi", "lines": ["1,1001,hero,100", "", "0,1002,x"],
                         "tail": "1,9,not taken"},
                        {"type": "ugi", "name": "big.ugi", "lines": [], "pad_to": 200002},
                        {"type": "ugi", "name": "edge.ugi", "lines": [], "pad_to": 200000})"));
    ASSERT_TRUE(Open("a.ugi", false));
    ASSERT_TRUE(res.LoadUgi(file));
    EXPECT_EQ(res.m_ugiLines, std::vector<std::string>({"1,1001,hero,100", "", "0,1002,x"}));
    ASSERT_TRUE(Open("edge.ugi", false));
    ASSERT_TRUE(res.LoadUgi(file));
    ASSERT_EQ(res.m_ugiLines.size(), 1u);
    // The file has 200000 bytes and gives one line of 199998 characters, so the line end takes 2
    // bytes. This size is still accepted, and 200002 bytes are refused.
    EXPECT_EQ(res.m_ugiLines[0].size(), 199998u);
    ASSERT_TRUE(Open("big.ugi", false));
    EXPECT_FALSE(res.LoadUgi(file));
    // The line kept from edge.ugi has to go when big.ugi is refused.
    EXPECT_TRUE(res.m_ugiLines.empty());
}

}  // namespace
