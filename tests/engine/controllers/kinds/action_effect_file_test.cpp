// Effect files of skeletal actions: their names, and what is read from files
// written from the byte layouts (ranges, records skipped, files refused).
#include <gtest/gtest.h>

#include <string>

#include "engine/controllers/kinds/AnimationEffectFile.h"
#include "tests/engine/controllers/kinds/ActionScene.h"
#include "tests/support/ResourceFixtures.h"

using namespace VokD3D;
using voktest::ActionScene;

namespace {

// Checks how the name of an action's effect file is formed and how such a file is turned into
// ranges and records. The file tests write an effect file from JSON under the scene's temporary
// root, load it as a parser through the scene's resource manager, and pass that parser to
// ReadEffectFile, which fills an EffectFile. The scene has to outlive the parser it hands out.
// Good files are checked value by value, oversized counts for where they are capped, and faulty
// files for being refused with nothing left in the result.
TEST(EffectFileName, FromPathAndId) {
    // The length sits at the edge of the buffer. With ".ECE" the name has 256 characters and must
    // fit; with "_ID12.ECE" it has 261 and must be refused.
    const std::string longPath(252, 'p');
    // For ids 11, 12 and 20 the marker folder becomes "common" and the one character after it is
    // dropped, so "am\bwalk" turns into "common\walk". Ids 0, 7 and 10 keep the path as it is, and
    // id 0 adds no "_ID" part.
    struct Case {
        const char* path;
        int id;
        bool ok;
        // Null stands for the path with ".ECE" added, which the loop builds itself.
        const char* name;
    } cases[] = {
        {"x\\am\\bwalk", 12, true, "x\\common\\walk_ID12.ECE"},
        {"x\\am\\bwalk", 7, true, "x\\am\\bwalk_ID7.ECE"},
        {"x\\am\\bwalk", 0, true, "x\\am\\bwalk.ECE"},
        {"x\\am\\bwalk", 10, true, "x\\am\\bwalk_ID10.ECE"},
        {"x\\yf\\cstand", 11, true, "x\\common\\stand_ID11.ECE"},
        // The markers are tested in their order, not by place.
        {"x\\af\\b\\am\\cz", 20, true, "x\\af\\b\\common\\z_ID20.ECE"},
        // Capitals are no marker.
        {"x\\AM\\bwalk", 12, true, "x\\AM\\bwalk_ID12.ECE"},
        {"walk", 0, true, "walk.ECE"},
        {"", 12, true, "_ID12.ECE"},
        // A marker at the very end leaves nothing to skip.
        {"x\\am\\", 12, true, "x\\am\\_ID12.ECE"},
        {"x\\am\\b", 12, true, "x\\common\\_ID12.ECE"},
        {longPath.c_str(), 12, false, ""},
        {longPath.c_str(), 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << " " << c.id);
        char out[kEffectFileNameSize];
        // The buffer starts full of a letter, so a missing terminator or a refusal that leaves the
        // buffer untouched shows up in the comparison. A refused name must come back as an empty
        // string.
        memset(out, 'z', sizeof out);
        EXPECT_EQ(MakeEffectFileName(out, c.path, c.id), c.ok);
        EXPECT_STREQ(out, c.name ? c.name : (std::string(c.path) + ".ECE").c_str());
    }
}

// The file counts in frames and the reader answers in seconds, dividing by the rate of 24. Each
// range in the file gives only its first frame and its link.
TEST(EffectFile, RangeTableGivesTimesAndGaps) {
    ActionScene s;
    s.Ece("r.ECE", R"({"kind": 3, "rate": 24, "ranges": [[0, 2], [24, 0], [48, 1]], "reference": 12,
                       "cycle": 72, "last": 70})");
    EffectFile f;
    ASSERT_TRUE(ReadEffectFile(*s.Parser("r.ECE"), f));
    ASSERT_EQ(f.ranges.size(), 3u);
    // A range ends one frame before the next begins: 23 / 24 = 0.9583 and 47 / 24 = 1.9583. The
    // last has no successor and ends at the file's last frame, 70 / 24. The link -1 is kept as
    // read.
    const float want[3][3] = {{0, 0.9583333f, 2}, {1, 1.9583333f, 0}, {2, 70.0f / 24, -1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(f.ranges[i].start, want[i][0]);
        EXPECT_NEAR(f.ranges[i].end, want[i][1], 1e-6f);
        EXPECT_EQ(f.ranges[i].link, static_cast<int>(want[i][2]));
    }
    // Frame 12 becomes 12 / 24 = 0.5, and the cycle of 72 frames becomes 3 seconds.
    EXPECT_FLOAT_EQ(f.referenceTime, 0.5f);
    EXPECT_FLOAT_EQ(f.rangeDuration, 3.0f);
    // The range part also leaves a record of its own, besides filling the range table.
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].kind, 3);
}

// The parts follow one another and differ in length, so reading one too short or too long would
// shift those after it. The checks on later records thus also prove the lengths of the earlier
// parts.
TEST(EffectFile, EveryKindReadInStep) {
    ActionScene s;
    s.Ece("all.ECE",
          R"({"kind": 0, "name": "After", "start": 3, "end": 9, "after": [1.5, 4, 1, 0, 0.1, 1, 0.2, 0.9, 0.8, 0.7]},
        {"kind": 5},
        {"kind": 0, "name": "weapon", "start": 1, "end": 2, "rump": [1, 6]},
        {"kind": 0, "name": "p", "start": 4, "end": 0, "light": [0, 1, 0, 0.1, 0.1, 0.1, 1, 1, 0.5, 0.2, 1, 1, 1, 1, 1, 12, 1, 0.1, 0.01, 0.5, 7]},
        {"kind": 0, "name": "zzz", "start": 2, "end": 3},
        {"kind": 1, "resource": "NULL", "attach": "weapon_helper", "follow": 1, "offset": [1, 2, 3], "start": 5, "end": 8,
         "emitter": {"textures": ["spark.tga", "glow.tga"]}},
        {"kind": 2, "sound": "swing.wav", "start": 6, "end": 0},
        {"kind": 306, "start": 2, "end": 4, "lightmap": {"textures": ["a.tga"], "keys": 2}},
        {"kind": 2, "sound": "NULL", "start": 1, "end": 1})");
    EffectFile f;
    ASSERT_TRUE(ReadEffectFile(*s.Parser("all.ECE"), f));
    ASSERT_EQ(f.records.size(), 9u);
    const EffectFileRecord& a = f.records[0];
    // The controller is kept as one capital letter, whatever the case in the file: "After" gives
    // A, "weapon" W and "p" P.
    EXPECT_EQ(a.controller, 'A');
    EXPECT_EQ(a.startFrame, 3);
    EXPECT_EQ(a.endFrame, 9);
    EXPECT_FLOAT_EQ(a.afterWidth, 1.5f);
    EXPECT_EQ(a.afterFrames, 4);
    // The first two numbers of the part are the width and the frame count; the other eight fill
    // afterValues, so index 7 is the last number written.
    EXPECT_FLOAT_EQ(a.afterValues[7], 0.7f);
    // The kind-5 record is its kind alone: the next int starts the next part.
    EXPECT_EQ(f.records[1].kind, 5);
    // No frames are read for this kind, so the start stays at -1.
    EXPECT_EQ(f.records[1].startFrame, -1);
    EXPECT_EQ(f.records[2].controller, 'W');
    EXPECT_EQ(f.records[2].rumpFrames, 6);
    EXPECT_EQ(f.records[3].controller, 'P');
    EXPECT_FLOAT_EQ(f.records[3].lightOffset.y, 1.0f);
    // The six light values are the last six of the 21 numbers, from 12 to 7; the offset is the
    // first three.
    EXPECT_FLOAT_EQ(f.records[3].lightValues[0], 12.0f);
    EXPECT_FLOAT_EQ(f.records[3].lightValues[5], 7.0f);
    // An unknown name gives 0, but the record stays in the list and its part is still read to the
    // end.
    EXPECT_EQ(f.records[4].controller, 0);
    const EffectFileRecord& p = f.records[5];
    // The text "NULL" in a file means no resource and is stored as an empty name; the sound of the
    // last record is treated alike.
    EXPECT_EQ(p.particleResource, "");
    EXPECT_EQ(p.attachName, "weapon_helper");
    EXPECT_TRUE(p.follow);
    EXPECT_FLOAT_EQ(p.offset.z, 3.0f);
    EXPECT_EQ(p.startFrame, 5);
    EXPECT_EQ(p.particle.textures.size(), 2u);
    EXPECT_NE(f.records[6].soundFile.find("swing.wav"), std::string::npos);
    EXPECT_EQ(f.records[7].lightMap.names.size(), 1u);
    EXPECT_EQ(f.records[7].lightMap.lights.size(), 2u);
    EXPECT_EQ(f.records[7].endFrame, 4);
    EXPECT_EQ(f.records[8].soundFile, "");
    EXPECT_EQ(f.records[8].endFrame, 1);
}

TEST(EffectFile, PartCountsAreBounded) {
    ActionScene s;
    std::string many;
    for (int i = 0; i < 30; ++i) many += std::string(i ? ", " : "") + R"({"kind": 7})";
    s.Ece("many.ECE", many);
    EffectFile f;
    ASSERT_TRUE(ReadEffectFile(*s.Parser("many.ECE"), f));
    // Thirty parts are written and the first 25 kept; too many parts shorten the list but do not
    // refuse the file.
    EXPECT_EQ(f.records.size(), 25u);
    s.Ece("none.ECE", R"({"kind": 7})", R"(, "count": -4)");
    ASSERT_TRUE(ReadEffectFile(*s.Parser("none.ECE"), f));
    // A negative count reads as no parts, and the call still succeeds. The same EffectFile held 25
    // records from the read before, so this also shows that each read replaces the old content.
    EXPECT_TRUE(f.records.empty());
    // More light-map textures than a light map keeps: read past, dropped.
    s.Ece(
        "lm.ECE", R"({"kind": 306, "start": 1, "end": 2, "lightmap": {"textures": [)" + [] {
            std::string t;
            for (int i = 0; i < 300; ++i) t += std::string(i ? ", " : "") + "\"t" + std::to_string(i) + ".tga\"";
            return t;
        }() + R"(]}}, {"kind": 2, "sound": "after.wav", "start": 1})");
    ASSERT_TRUE(ReadEffectFile(*s.Parser("lm.ECE"), f));
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.records[0].lightMap.names.size(), 256u);
    // Finding the next part's sound proves that the 44 surplus names were read and not merely left
    // in place.
    EXPECT_NE(f.records[1].soundFile.find("after.wav"), std::string::npos);
}

TEST(EffectFile, FaultyFilesAreRefusedWhole) {
    const std::string longName(40, 'A');
    const std::string longAttach(60, 'w');
    struct Case {
        const char* what;
        std::string parts;
        std::string extra;
        // Part of the reason expected in the log. A negative rate is reported with the same words
        // as a rate of 0.
        const char* logged;
    } cases[] = {
        {"frame rate 0", R"({"kind": 3, "rate": 0, "ranges": [[0, -1]]})", "", "frame rate of 0"},
        {"negative frame rate", R"({"kind": 3, "rate": -24, "ranges": [[0, -1]]})", "", "frame rate of 0"},
        {"no ranges", R"({"kind": 3, "rate": 24, "ranges": []})", "", "range count"},
        {"21 ranges",
         R"({"kind": 3, "rate": 24, "count": 21, "ranges": [)" +
             [] {
                 std::string r;
                 for (int i = 0; i < 21; ++i) r += std::string(i ? ", " : "") + "[" + std::to_string(i) + ", 0]";
                 return r;
             }() +
             "]}",
         "", "range count"},
        {"controller name past its field", R"({"kind": 0, "name": ")" + longName + R"(", "start": 1, "end": 2})", "",
         "name too long"},
        {"attach name past its field", R"({"kind": 1, "attach": ")" + longAttach + R"(", "start": 1})", "",
         "name too long"},
        {"cut short", R"({"kind": 2, "sound": "s.wav", "start": 1}, {"kind": 2, "sound": "t.wav"})", R"(, "count": 4)",
         "cut short"},
        {"light map with too many keys", R"({"kind": 306, "start": 1, "end": 2, "lightmap": {"key_count": 100000}})",
         "", "light-map part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes the same file name, so each gets a fresh scene with its own root and
        // resource manager.
        ActionScene s;
        voktest::TempDir logDir;
        voktest::LogCapture log(logDir);
        // A sound part that is in order goes first, so the fault is met after something has
        // already been read. In the cut-short case this makes three parts where the count promises
        // four.
        s.Ece("bad.ECE", R"({"kind": 2, "sound": "first.wav", "start": 1}, )" + c.parts, c.extra);
        EffectFile f;
        // Old records are put in beforehand: a refusal must clear what the caller passed in as
        // well as what was read before the fault.
        f.records.resize(3);
        EXPECT_FALSE(ReadEffectFile(*s.Parser("bad.ECE"), f));
        EXPECT_TRUE(f.records.empty());
        EXPECT_TRUE(f.ranges.empty());
        // The parser keeps names lower-cased.
        EXPECT_TRUE(log.contains("bad.ece refused")) << log.text();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

}  // namespace
