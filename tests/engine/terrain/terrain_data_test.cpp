// The editable terrain: TER reading and writing, the power-of-two save and
// pieces, new terrain, undo, materials, environment states, normals, the
// height range and random hills.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/terrain/TerrainData.h"
#include "engine/foundation/math/Math.h"
#include "engine/terrain/EnvironmentState.h"
#include "engine/foundation/io/ByteWriter.h"
#include "platform/Random.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FileSizeLimit.h"

using namespace VokD3D;
using voktest::MakeTerrain;
using voktest::TempDir;

namespace {

// This is a recipe fragment without outer braces or a trailing comma, so it has to be the last
// member wherever it is appended. The first state carries one light with a fourth position value
// of 0 and one with 1, which exercises both the directional and the point form of a light. The
// second gives only an ambient colour.
const char* kStates = R"("states": [
  {"ambient": [0.1, 0.2, 0.3, 1], "fog_mode": 3, "fog_start": 5, "fog_end": 50, "fog_density": 0.25,
   "lights": [{"position": [1, -1, 0.5, 0], "ambient": [0.2, 0.2, 0.2, 1], "diffuse": [0.7, 0.6, 0.5, 1],
               "further": [0.2, 0, 0, 0, 0]},
              {"position": [10, 20, 30, 1], "diffuse": [1, 0, 0, 1], "spot": [0, -1, 0], "range": 40,
               "further_point": 2, "attenuation": [1, 0.1, 0.01]}],
   "material_ambient": [0.2, 0.2, 0.3, 1], "shininess": 3, "last": 0.5},
  {"ambient": [0.9, 0.8, 0.7, 1]}])";

// Adds just the outer braces. The caller supplies comma-separated members, and a trailing comma in
// them would end up right before the closing brace.
std::string Recipe(const std::string& keys) { return "{" + keys + "}"; }

// The terrain is kept beside the result even when loading fails, because the refusal tests look
// inside the object afterwards to see that it holds nothing.
struct LoadedData {
    std::unique_ptr<CTerrainData> data;
    bool ok = false;
};

// Load's answer is stored rather than asserted, so the same helper serves files that must load and
// files that must be refused. The caller has to check ok before using the grid.
LoadedData LoadDataFile(const TempDir& dir, const std::string& name) {
    LoadedData l;
    l.data = std::make_unique<CTerrainData>(nullptr, dir.path().c_str(), name.c_str());
    l.ok = l.data->Load(nullptr, 0);
    return l;
}

// Uses EXPECT_TRUE because the function returns a value, and gtest's ASSERT macros only work in
// functions returning void. If writing fails, the load is still tried and the recipe text appears
// in the failure message.
LoadedData MakeAndLoadData(const TempDir& dir, const std::string& name, const std::string& keys) {
    EXPECT_TRUE(MakeTerrain(dir.file(name), Recipe(keys))) << keys;
    return LoadDataFile(dir, name);
}

void ExpectNear(const Vector3& a, const Vector3& b, float eps, const char* what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

}  // namespace

// ---- reading ------------------------------------------------------------------

TEST(TerFile, Version11LoadsEveryFieldOfTheLayout) {
    TempDir dir;
    // Neighbouring fields get different values, so reading two of them in the wrong order shows up
    // as a wrong number. The states fragment closes the recipe.
    LoadedData t = MakeAndLoadData(dir, "a.ter", std::string(R"("width": 6, "height": 4, "header": [7, 8, 9],
        "materials": [{"name": "rock.dds", "ambient": [0.1, 0.2, 0.3, 0.4], "diffuse": [0.5, 0.6, 0.7, 0.8],
                       "specular": [1, 0, 0, 1], "emissive": [0, 1, 0, 1], "shininess": 5, "scale": 3},
                      {"name": "sand\\dry.dds", "scale": 6}],
        "cell_size": 2.5, "vertical_unit": 8, "carried_scale": 32, "height_scale": 0.5, "origin": [-7.5, -5],
        "border": 1, "texture_normal": 0.25, "material_factor": 0.4,
        "heights": {"kind": "plane", "base": -3, "dc": 2, "dr": 10}, "flags_seed": 1, "cells_seed": 2,
        "tiles_seed": 3, )") + kStates);
    ASSERT_TRUE(t.ok);
    CTerrainData& d = *t.data;
    EXPECT_EQ(0, d.m_bNotLoaded);
    EXPECT_EQ(1, d.m_bEnvironmentReady);
    EXPECT_EQ(7, d.m_nHeader[0]);
    EXPECT_EQ(9, d.m_nHeader[2]);
    EXPECT_EQ(2, d.m_nMaterialCount);
    EXPECT_STREQ("rock.dds", d.GetTextureName(0));
    EXPECT_STREQ("sand\\dry.dds", d.GetTextureName(1));
    EXPECT_FLOAT_EQ(0.4f, d.m_materials[0].ambient.a);
    EXPECT_FLOAT_EQ(1.0f, d.m_materials[0].specular.r) << "specular is read before emissive";
    EXPECT_FLOAT_EQ(1.0f, d.m_materials[0].emissive.g);
    EXPECT_FLOAT_EQ(5.0f, d.m_materials[0].power);
    EXPECT_FLOAT_EQ(6.0f, d.m_fTextureScales[1]);
    // The recipe gives one cell size, and both axes must receive it.
    EXPECT_FLOAT_EQ(2.5f, d.m_fCellSizeX);
    EXPECT_FLOAT_EQ(2.5f, d.m_fCellSizeZ);
    // The file holds 0.5 and a vertical unit of 8, and the loaded scale is their product, 0.5 * 8
    // = 4 world units per height step. The height range below is checked with this 4.
    EXPECT_FLOAT_EQ(4.0f, d.m_fHeightScale) << "the stored scale is in vertical units";
    EXPECT_EQ(6, d.GetWidth());
    EXPECT_EQ(4, d.GetHeight());
    EXPECT_FLOAT_EQ(-7.5f, d.m_fOriginX);
    EXPECT_EQ(1, d.m_nBorder);
    EXPECT_FLOAT_EQ(0.4f, d.m_fMaterialFactor);
    // The plane is base + dc * column + dr * row, so vertex (5, 3) holds -3 + 10 + 30 = 37 steps.
    // Swapping column and row would give -3 + 6 + 50 = 53 instead.
    EXPECT_EQ(-3 + 2 * 5 + 10 * 3, d.GetGridHeight(5, 3));
    // A grid of 6 x 4 cells has 7 x 5 vertices, so the highest point is vertex (6, 4) with -3 + 12
    // + 40 = 49 steps, or 196 units. The lowest is vertex (0, 0) with -3 steps, or -12 units.
    EXPECT_FLOAT_EQ((-3 + 12 + 40) * 4.0f, d.m_fMaxHeight);
    EXPECT_FLOAT_EQ(-3 * 4.0f, d.m_fMinHeight);
    ASSERT_EQ(2, d.GetEnvironmentStateCount());
    SEnvironmentState s;
    ASSERT_TRUE(d.GetEnvironmentStateInfo(0, &s));
    EXPECT_EQ(3, s.fogMode);
    EXPECT_FLOAT_EQ(5.0f, s.fogStart) << "start, end, density is the file's order";
    EXPECT_FLOAT_EQ(50.0f, s.fogEnd);
    EXPECT_FLOAT_EQ(0.25f, s.fogDensity);
    ASSERT_EQ(2, s.LightCount());
    // Light 0 has a fourth position value of 0, which makes it directional. Light 1 follows it in
    // the file with the point fields filled in, so a wrong size for the first light would shift
    // the range and attenuation read for the second.
    EXPECT_TRUE(s.lights[0].IsDirectional());
    EXPECT_FLOAT_EQ(0.0f, s.lights[0].spotDirection[1]);
    EXPECT_FLOAT_EQ(40.0f, s.lights[1].range);
    EXPECT_FLOAT_EQ(0.01f, s.lights[1].attenuation[2]);
    EXPECT_FLOAT_EQ(0.5f, s.lastValue);
}

TEST(TerFile, Version11LoadThenSaveGivesTheSameBytes) {
    TempDir dir;
    // One grid has power-of-two sides and the other has not, so a plain save must leave both sizes
    // alone. The scale is 0.3 in the file and 0.3 * 10 in memory, so saving has to turn it back
    // into exactly the float that was read.
    for (const char* grid : {R"("width": 16, "height": 16)", R"("width": 13, "height": 7)"}) {
        LoadedData t = MakeAndLoadData(dir, "in.ter",
                               std::string(grid) + R"(, "vertical_unit": 10, "height_scale": 0.3,
            "heights": {"kind": "random", "seed": 5}, "flags_seed": 1, "cells_seed": 2, "tiles_seed": 3,
            "materials": [{"name": "a.dds"}, {"name": "b.dds", "shininess": 2}], )" +
                                   kStates);
        ASSERT_TRUE(t.ok) << grid;
        // Passing false asks for a plain save, without enlarging the grid to power-of-two sides.
        ASSERT_TRUE(t.data->Save("out.ter", false));
        EXPECT_EQ(voktest::ReadWholeFile(dir.file("in.ter")), voktest::ReadWholeFile(dir.file("out.ter"))) << grid;
        EXPECT_STREQ("in.ter", t.data->GetName()) << "the pool key never changes";
        // A successful save makes its name the new save name, while the name the terrain was
        // created with stays.
        EXPECT_EQ("out.ter", t.data->GetSaveName());
    }
}

TEST(TerFile, Version10LoadsWithEmptyTileLayersAndSavesAsVersion11) {
    TempDir dir;
    // These members are shared by the version 10 input and the version 11 file it is compared
    // with. They name no tile seed, so the expected file has empty tile layers too.
    std::string keys = R"("width": 5, "height": 3, "cells_seed": 4, "heights": {"kind": "random", "seed": 2})";
    LoadedData t = MakeAndLoadData(dir, "old.ter", R"("version": 10, )" + keys);
    ASSERT_TRUE(t.ok);
    // The cell layers are two wider and two higher than the grid, so this 5 x 3 terrain has 7 * 5
    // = 35 entries in each tile layer. All of them must be zero, since version 10 brings no tile
    // data.
    for (size_t i = 0; i < t.data->CellCount(); ++i) {
        ASSERT_EQ(0, t.data->m_tileTextures[i]);
        ASSERT_EQ(0, t.data->m_tileScales[i]);
    }
    ASSERT_TRUE(t.data->Save("new.ter", false));
    // The same terrain written by the fixture writer as version 11.
    ASSERT_TRUE(MakeTerrain(dir.file("expected.ter"), Recipe(R"("version": 11, )" + keys)));
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("expected.ter")), voktest::ReadWholeFile(dir.file("new.ter")));
}

// Every refused file leaves nothing behind: no grid, no states, not loaded.
TEST(TerFile, HostileFilesAreRefusedWithNothingKept) {
    TempDir dir;
    const std::string base =
        R"("width": 6, "height": 5, "heights": {"kind": "random", "seed": 1}, )" + std::string(kStates);
    // Bytes of a whole file of that recipe, for truncation points.
    ASSERT_TRUE(MakeTerrain(dir.file("whole.ter"), Recipe(base)));
    // The length is measured from a file that was really written, so the cuts near the end keep
    // following the layout when the recipe changes size.
    const long whole = static_cast<long>(voktest::ReadWholeFile(dir.file("whole.ter")).size());
    // Where the grid layers begin: 40 bytes after the stored width, in a file with one material.
    // Subtracting 8 therefore cuts inside the settings and adding 20 cuts inside the heights.
    const long layers = static_cast<long>(voktest::TerWidthOffset(1) + 40);
    // Each case puts one damaging member in front of the common recipe. The stored_ members change
    // only the sides written in the file, not the layers that follow. With 65535 x 65537 cells the
    // vertex count is 65536 * 65538, which wraps to 131072 in 32 bits, so a check on a 32-bit
    // product alone would see a modest number.
    struct Case {
        const char* what;
        std::string keys;
    } cases[] = {
        {"wrong tag", R"("tag_hex": "54455201", )" + base},
        {"empty file", R"("truncate": 0, )" + base},
        {"no material", R"("material_count": 0, )" + base},
        {"nine materials", R"("material_count": 9, )" + base},
        {"zero width", R"("stored_width": 0, )" + base},
        {"negative height", R"("stored_height": -1, )" + base},
        {"sides past the bound", R"("stored_width": 100000, "stored_height": 3, )" + base},
        {"sides whose product wraps", R"("stored_width": 65535, "stored_height": 65537, )" + base},
        {"sides larger than the layers", R"("stored_width": 60, "stored_height": 60, )" + base},
        {"cut in the header", R"("truncate": 10, )" + base},
        {"cut in a material", R"("truncate": 200, )" + base},
        {"cut in the settings", R"("truncate": )" + std::to_string(layers - 8) + ", " + base},
        {"cut in the heights", R"("truncate": )" + std::to_string(layers + 20) + ", " + base},
        {"cut before the state count", R"("truncate": )" + std::to_string(whole - 240) + ", " + base},
        {"cut in a state", R"("truncate": )" + std::to_string(whole - 3) + ", " + base},
        {"more lights than bytes", R"("states": [{"light_count": 200, "lights": [{"position": [0, 1, 0, 0]}]}])"},
    };
    // All bad files are written in one call and then loaded one by one. The index in the file name
    // ties each file to its case, so both loops must build the name the same way.
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i)
        files.emplace_back(dir.file("bad" + std::to_string(i) + ".ter"), Recipe(cases[i].keys));
    ASSERT_TRUE(voktest::MakeTerrains(files, dir.file("bad")));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        LoadedData t = LoadDataFile(dir, "bad" + std::to_string(i) + ".ter");
        // EXPECT is used instead of ASSERT here so that one accepted file does not hide the
        // results of the remaining cases.
        EXPECT_FALSE(t.ok) << c.what;
        EXPECT_FALSE(t.data->IsLoaded()) << c.what;
        EXPECT_FALSE(t.data->HasGrid()) << c.what;
        EXPECT_EQ(0, t.data->GetEnvironmentStateCount()) << c.what;
    }
    // A good terrain that then reads a bad stream keeps nothing of either.
    LoadedData t = MakeAndLoadData(dir, "good.ter", base);
    ASSERT_TRUE(t.ok);
    std::string bytes = voktest::ReadWholeFile(dir.file("good.ter"));
    // The missing byte belongs to the last state, so the failure comes after the header, materials
    // and layers could be read in full. The reader must then drop the grid it already held as well
    // as the one just read.
    EXPECT_FALSE(t.data->ReadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 1));
    EXPECT_FALSE(t.data->HasGrid());
}

TEST(TerFile, StateCountsOutsideOneToNineteenLeaveNoStates) {
    TempDir dir;
    // 0 and -1 lie below the range and 20 is one past its end. The last value, over a thousand
    // million, would ask for a huge amount of memory if it were used before being checked.
    const int counts[] = {0, -1, 20, 1 << 30};
    std::vector<std::pair<std::string, std::string>> files;
    for (int count : counts)
        files.emplace_back(dir.file("s" + std::to_string(count) + ".ter"),
                           Recipe(R"("state_count": )" + std::to_string(count)));
    ASSERT_TRUE(voktest::MakeTerrains(files, dir.file("s")));
    for (int count : counts) {
        LoadedData t = LoadDataFile(dir, "s" + std::to_string(count) + ".ter");
        // Unlike a damaged layout, a state count out of range does not refuse the file. The
        // terrain loads and simply has no environment states.
        ASSERT_TRUE(t.ok) << count;
        EXPECT_EQ(0, t.data->GetEnvironmentStateCount()) << count;
        SEnvironmentState s;
        EXPECT_FALSE(t.data->GetEnvironmentStateInfo(0, &s));
    }
}

TEST(TerFile, TextureNamesThatLeaveTheFolderAreDropped) {
    TempDir dir;
    LoadedData t = MakeAndLoadData(dir, "t.ter", R"("materials": [{"name": "..\\..\\etc\\passwd"}, {"name": "/abs.dds"},
                                               {"name": "ok\\fine.dds"}])");
    ASSERT_TRUE(t.ok);
    // A dropped name leaves an empty string in its slot instead of removing the material. Cells
    // refer to materials by index, so the third material must still be number 2.
    EXPECT_STREQ("", t.data->GetTextureName(0));
    EXPECT_STREQ("", t.data->GetTextureName(1));
    EXPECT_STREQ("ok\\fine.dds", t.data->GetTextureName(2));
}

TEST(TerFile, LoadRefusesOtherExtensionsAndTheEmptyNameNeedsNoFile) {
    TempDir dir;
    CTerrainData other(nullptr, dir.path().c_str(), "map.cmp");
    EXPECT_FALSE(other.Load(nullptr, 0));
    CTerrainData missing(nullptr, dir.path().c_str(), "missing.ter");
    EXPECT_FALSE(missing.Load(nullptr, 0));
    // The bare extension names the empty terrain, which loads without touching the disk and has no
    // grid. Many tests below start from it and call NewData.
    CTerrainData empty(nullptr, dir.path().c_str(), ".ter");
    EXPECT_TRUE(empty.Load(nullptr, 0));
    EXPECT_TRUE(empty.IsLoaded());
    EXPECT_FALSE(empty.HasGrid());
    EXPECT_TRUE(empty.Save("never.ter", false)) << "no grid: nothing to write";
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.ter")));
}

// ---- writing --------------------------------------------------------------------

TEST(TerSave, PowerOfTwoCentresTheOldGridAndBordersWithVertexZero) {
    TempDir dir;
    // Sides of 100 and 60 grow to 128 and 64. The difference is split evenly, so the old grid
    // starts at column (128 - 100) / 2 = 14 and row (64 - 60) / 2 = 2. All later offsets in this
    // test come from these two numbers.
    LoadedData t = MakeAndLoadData(dir, "big.ter", R"("width": 100, "height": 60, "cell_size": 2,
        "heights": {"kind": "random", "seed": 9}, "flags_seed": 3, "cells_seed": 4, "tiles_seed": 5)");
    ASSERT_TRUE(t.ok) << "a 100 x 60 grid runs every normal step without leaving the grid";
    ASSERT_TRUE(t.data->Save("pow.ter", true));
    LoadedData p = LoadDataFile(dir, "pow.ter");
    ASSERT_TRUE(p.ok);
    const CTerrainData& a = *t.data;
    const CTerrainData& b = *p.data;
    ASSERT_EQ(128, b.GetWidth());
    ASSERT_EQ(64, b.GetHeight());
    // The origin is recomputed for the enlarged grid as minus half of each side times the cell
    // size: -64 * 2 = -128 in x and -32 * 2 = -64 in z.
    EXPECT_FLOAT_EQ(-128.0f, b.m_fOriginX) << "-64 cell sizes";
    EXPECT_FLOAT_EQ(-64.0f, b.m_fOriginZ);
    // There is one more vertex than cells along each side, hence the inclusive bounds. The old 101
    // x 61 vertices land on columns 14 to 114 and rows 2 to 62, and everything around them copies
    // the height and flag of vertex (0, 0).
    for (int r = 0; r <= 64; ++r)
        for (int c = 0; c <= 128; ++c) {
            bool old = c >= 14 && c <= 114 && r >= 2 && r <= 62;
            int16_t want = old ? a.GetGridHeight(c - 14, r - 2) : a.GetGridHeight(0, 0);
            uint8_t flag = old ? a.m_vertexFlags[a.Vertex(c - 14, r - 2)] : a.m_vertexFlags[0];
            ASSERT_EQ(want, b.GetGridHeight(c, r)) << c << "," << r;
            ASSERT_EQ(flag, b.m_vertexFlags[b.Vertex(c, r)]) << c << "," << r;
        }
    // Cell layers have two extra columns and rows, so the new ones are 130 x 66 and the old ones
    // 102 x 62. Outside the copied block the cells are zero, unlike the vertices, which repeat
    // vertex zero.
    for (int r = 0; r < 66; ++r)
        for (int c = 0; c < 130; ++c) {
            bool old = c >= 14 && c < 14 + 102 && r >= 2 && r < 2 + 62;
            size_t from = old ? a.Cell(c - 14, r - 2) : 0;
            ASSERT_EQ(old ? a.m_cellMaterials[from] : 0, b.m_cellMaterials[b.Cell(c, r)]) << c << "," << r;
            ASSERT_EQ(old ? a.m_tileTextures[from] : 0, b.m_tileTextures[b.Cell(c, r)]) << c << "," << r;
            ASSERT_EQ(old ? a.m_tileScales[from] : 0, b.m_tileScales[b.Cell(c, r)]) << c << "," << r;
        }
    EXPECT_EQ(100, a.GetWidth()) << "saving never changes the terrain in memory";
}

TEST(TerSave, PowerOfTwoKeepsAPowerOfTwoWidthAndEnlargesSidesAbove512) {
    TempDir dir;
    // The width is already a power of two and the height is not. That is enough for the save to
    // leave both sides unchanged, so the flag does not promise a power-of-two height.
    LoadedData t = MakeAndLoadData(dir, "w.ter", R"("width": 64, "height": 60)");
    ASSERT_TRUE(t.ok);
    ASSERT_TRUE(t.data->Save("w2.ter", true));
    std::string bytes = voktest::ReadWholeFile(dir.file("w2.ter"));
    // The sides are read straight from the file bytes, the height being the 32-bit integer right
    // after the width.
    EXPECT_EQ(64, voktest::I32At(bytes, voktest::TerWidthOffset(1)));
    EXPECT_EQ(60, voktest::I32At(bytes, voktest::TerWidthOffset(1) + 4)) << "only the width is asked";

    // A width of 600 has to reach 1024, so the search for the next power must not stop at 512.
    // Once the width needs enlarging, the height grows as well, here from 3 to 4.
    LoadedData wide = MakeAndLoadData(dir, "x.ter", R"("width": 600, "height": 3)");
    ASSERT_TRUE(wide.ok);
    ASSERT_TRUE(wide.data->Save("x2.ter", true));
    bytes = voktest::ReadWholeFile(dir.file("x2.ter"));
    EXPECT_EQ(1024, voktest::I32At(bytes, voktest::TerWidthOffset(1)));
    EXPECT_EQ(4, voktest::I32At(bytes, voktest::TerWidthOffset(1) + 4));
}

TEST(TerSave, AFailedSaveReportsFalseAndKeepsTheOldFile) {
    TempDir dir;
    LoadedData t = MakeAndLoadData(dir, "keep.ter", R"("width": 4, "height": 4)");
    ASSERT_TRUE(t.ok);
    const std::string before = voktest::ReadWholeFile(dir.file("keep.ter"));
    // Changes one height in memory so that a successful save would produce different bytes.
    // Without it, a save that wrongly replaced the file could not be told from one that left it
    // alone, and the last comparison with the old bytes would fail.
    t.data->m_heights[3] = 77;
    // The file is written beside the old one first; when that cannot be
    // made, the old file stays as it was.
    std::filesystem::create_directory(dir.file("keep.ter.tmp"));
    EXPECT_FALSE(t.data->Save("keep.ter", false));
    EXPECT_EQ(before, voktest::ReadWholeFile(dir.file("keep.ter")));
    // The blocking directory has to go, or the next save would fail for the same reason as the
    // first and the size limit would not be tested.
    std::filesystem::remove(dir.file("keep.ter.tmp"));
    {
        // The limit lasts only as long as this block. It must be lifted before the final save,
        // which is expected to succeed.
        voktest::FileSizeLimit full(16);  // a full disk
        EXPECT_FALSE(t.data->Save("keep.ter", false));
    }
    EXPECT_EQ(before, voktest::ReadWholeFile(dir.file("keep.ter")));
    // A save that fails halfway also has to remove its temporary file. A leftover would stay
    // beside the terrain.
    EXPECT_FALSE(std::filesystem::exists(dir.file("keep.ter.tmp")));
    // Saving does not create missing folders.
    EXPECT_FALSE(t.data->Save("no-such-folder/x.ter", false));
    EXPECT_FALSE(t.data->Save("..\\outside.ter", false)) << "save names stay under the terrain's folder";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "outside.ter"));
    // After all the failures the same object can still save, and this time the changed height
    // reaches the file.
    EXPECT_TRUE(t.data->Save("keep.ter", false));
    EXPECT_NE(before, voktest::ReadWholeFile(dir.file("keep.ter")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("keep.ter.tmp")));
}

TEST(TerSave, APieceCopiesItsCellsAndRefusesToLeaveTheGrid) {
    TempDir dir;
    LoadedData t = MakeAndLoadData(dir, "p.ter", R"("width": 20, "height": 18, "cell_size": 3,
        "heights": {"kind": "random", "seed": 4}, "flags_seed": 6, "cells_seed": 7, "tiles_seed": 8)");
    ASSERT_TRUE(t.ok);
    // The numbers are the first column, the first row and the side of the square piece, so this
    // one covers vertices 5 to 15 in both directions.
    ASSERT_TRUE(t.data->SetInterceptData("piece.ter", 5, 5, 10));
    EXPECT_EQ("p.ter", t.data->GetSaveName()) << "a piece does not become the terrain's save name";
    LoadedData p = LoadDataFile(dir, "piece.ter");
    ASSERT_TRUE(p.ok);
    const CTerrainData& a = *t.data;
    const CTerrainData& b = *p.data;
    ASSERT_EQ(10, b.GetWidth());
    ASSERT_EQ(10, b.GetHeight());
    // The piece is centred on its own origin and not placed where it was cut from: half of 10
    // cells times a cell size of 3 gives -15.
    EXPECT_FLOAT_EQ(-15.0f, b.m_fOriginX) << "-5 cell sizes";
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) ASSERT_EQ(a.GetGridHeight(5 + j, 5 + i), b.GetGridHeight(j, i));
    // A piece with side 10 carries 12 x 12 cells, because the cell layers are two larger than the
    // grid in each direction. The source is read up to index 16 here.
    for (int i = 0; i <= 11; ++i)
        for (int j = 0; j <= 11; ++j) {
            ASSERT_EQ(a.m_cellMaterials[a.Cell(5 + j, 5 + i)], b.m_cellMaterials[b.Cell(j, i)]);
            ASSERT_EQ(a.m_tileTextures[a.Cell(5 + j, 5 + i)], b.m_tileTextures[b.Cell(j, i)]);
        }
    EXPECT_TRUE(t.data->SetInterceptData("edge.ter", 10, 8, 10)) << "reaching the last vertex is inside";
    // The grid is 20 x 18, so 11 + 10 = 21 and 9 + 10 = 19 each pass a side by one. The last entry
    // adds up to 0x80000010, which does not fit a signed 32-bit integer, so the bounds check must
    // not depend on that sum.
    const int outside[][3] = {{11, 0, 10}, {0, 9, 10},         {-1, 0, 4},           {0, -1, 4},
                              {0, 0, 0},   {0, 0, 0x7FFFFFFF}, {0x7FFFFFF0, 0, 0x20}};
    for (const auto& o : outside) EXPECT_FALSE(t.data->SetInterceptData("bad.ter", o[0], o[1], o[2]));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.ter")));
    EXPECT_FALSE(t.data->SetInterceptData("../up.ter", 0, 0, 4));
}

// ---- new terrain ----------------------------------------------------------------

TEST(TerNew, NewDataMakesAFlatTerrainWithOneMaterialAndOneState) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.Load(nullptr, 0));
    // The last three arguments are the height steps, the cell size and the vertical scale. The
    // height scale becomes 16 / 8 = 2 units per step, and the origin is -32 cells * 2 = -64.
    ASSERT_TRUE(t.NewData("grass.dds", 64, 64, 0, 0, 0, 8, 2.0f, 16.0f));
    EXPECT_EQ(1, t.m_nMaterialCount);
    EXPECT_STREQ("grass.dds", t.GetTextureName(0));
    EXPECT_FLOAT_EQ(16.0f, t.m_fCarriedScale);
    EXPECT_FLOAT_EQ(2.0f, t.m_fHeightScale);
    EXPECT_FLOAT_EQ(-64.0f, t.m_fOriginX);
    EXPECT_FLOAT_EQ(-64.0f, t.m_fOriginZ);
    EXPECT_FLOAT_EQ(4.0f, t.m_fTextureScales[0]);
    EXPECT_FLOAT_EQ(0.5f, t.m_materials[0].ambient.r);
    for (int16_t h : t.m_heights) ASSERT_EQ(0, h);
    ASSERT_EQ(1, t.GetEnvironmentStateCount());
    SEnvironmentState s;
    ASSERT_TRUE(t.GetEnvironmentStateInfo(0, &s));
    EXPECT_EQ(NewTerrainEnvironmentState(), s);
    // The comparison above uses the same function that supplies the default state, so it would
    // still pass if the defaults changed. These two literals pin actual values.
    EXPECT_FLOAT_EQ(0.7f, s.ambient.b);
    EXPECT_FLOAT_EQ(100.0f, s.fogEnd);
    // Layer n holds normals taken with a step of 1 << n vertices. The strides 7 and 5 also pick
    // vertices that are off the coarser steps, such as row 7 for step 8, so the lookup has to
    // answer for them too.
    for (int layer = 0; layer < 4; ++layer)
        for (int r = 0; r <= 64; r += 7)
            for (int c = 0; c <= 64; c += 5) ExpectNear(Vector3(0, 1, 0), t.GetLayerNormal(layer, c, r), 1e-6f, "flat");

    // Zero steps would leave the vertical scale divided by zero, so the call has to refuse before
    // computing the height scale.
    EXPECT_FALSE(t.NewData("x", 64, 64, 0, 0, 0, 0, 2.0f, 16.0f)) << "no height steps";
    EXPECT_FALSE(t.NewData("x", 0, 64, 0, 0, 0, 8, 2.0f, 16.0f));
    EXPECT_FALSE(t.NewData("x", 64, CTerrainData::kMaxSide + 1, 0, 0, 0, 8, 2.0f, 16.0f));
}

// ---- undo -------------------------------------------------------------------------

namespace {
// Writes the value at a different index in each layer, so a layer that is skipped or copied into
// another shows up. The byte layers keep only the low 8 bits: 5000 becomes 136. Tests with large
// marks should therefore compare the heights only.
void Mark(CTerrainData& t, int16_t v) {
    t.m_heights[0] = v;
    t.m_cellMaterials[1] = static_cast<uint8_t>(v);
    t.m_tileTextures[2] = static_cast<uint16_t>(v);
    t.m_tileScales[3] = static_cast<uint8_t>(v);
}
}  // namespace

TEST(TerUndo, SnapshotsAppendAndRestoreAllFourLayers) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.Load(nullptr, 0));
    EXPECT_EQ(-1, t.AddUndo()) << "no grid yet";
    ASSERT_TRUE(t.NewData("g", 8, 8, 0, 0, 0, 8, 1.0f, 8.0f));
    Mark(t, 10);
    // AddUndo answers the index of the snapshot it stored, counting from 0, or -1 when there is no
    // grid to copy.
    EXPECT_EQ(0, t.AddUndo());
    Mark(t, 11);
    EXPECT_EQ(1, t.AddUndo());
    // This state is not stored in a snapshot, so finding 10 afterwards can only come from the
    // restore.
    Mark(t, 99);
    t.RestoreUndo(0);
    EXPECT_EQ(10, t.m_heights[0]);
    EXPECT_EQ(10, t.m_cellMaterials[1]);
    EXPECT_EQ(10, t.m_tileTextures[2]);
    EXPECT_EQ(10, t.m_tileScales[3]);
    EXPECT_EQ(0, t.GetUndoCurrent());
    EXPECT_EQ(2, t.AddUndo()) << "restoring discards nothing";
    // Three snapshots exist now, so index 3 is just past the last one. A bad index must leave the
    // layers as they are.
    for (int bad : {-1, 3, 1024}) {
        t.RestoreUndo(bad);
        EXPECT_EQ(10, t.m_heights[0]);
    }
    // The grid changes size: the snapshots of the old grid are gone.
    ASSERT_TRUE(t.NewData("g", 16, 4, 0, 0, 0, 8, 1.0f, 8.0f));
    EXPECT_EQ(0, t.GetUndoCount());
    EXPECT_EQ(0, t.AddUndo());
    t.Unload();
    EXPECT_EQ(0, t.GetUndoCount()) << "unloading frees the undo store";
}

TEST(TerUndo, AFullRingDropsTheOldestSnapshot) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.Load(nullptr, 0));
    ASSERT_TRUE(t.NewData("g", 2, 2, 0, 0, 0, 8, 1.0f, 8.0f));
    // Fills all 1023 slots. Snapshot i holds height i, so the height restored later tells which
    // snapshot sits in a slot.
    for (int i = 0; i < 1023; ++i) {
        Mark(t, static_cast<int16_t>(i));
        ASSERT_EQ(i, t.AddUndo());
    }
    Mark(t, 5000);
    // The 1024th snapshot pushes out the first and every other one moves down a slot. The new one
    // takes index 1022, the count stays at 1023, and slot 1021 holds what was snapshot 1022.
    EXPECT_EQ(1022, t.AddUndo());
    EXPECT_EQ(1023, t.GetUndoCount());
    t.RestoreUndo(0);
    EXPECT_EQ(1, t.m_heights[0]) << "slot 0 now holds old snapshot 1";
    t.RestoreUndo(1022);
    EXPECT_EQ(5000, t.m_heights[0]);
    t.RestoreUndo(1021);
    EXPECT_EQ(1022, t.m_heights[0]);
}

TEST(TerUndo, RestoreWidensTheHeightRangeAndRefreshesNormals) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.Load(nullptr, 0));
    ASSERT_TRUE(t.NewData("g", 8, 8, 0, 0, 0, 8, 1.0f, 8.0f));
    // Writing the height directly updates neither the height range nor the normals. The 40 units
    // and the steep normal beside the peak checked below must therefore come from RestoreUndo. One
    // step is 8 / 8 = 1 unit here.
    t.m_heights[t.Vertex(4, 4)] = 40;
    t.AddUndo();
    t.m_heights[t.Vertex(4, 4)] = 0;
    t.RestoreUndo(0);
    EXPECT_FLOAT_EQ(40.0f, t.m_fMaxHeight);
    EXPECT_LT(t.GetLayerNormal(0, 3, 4).y, 0.99f) << "the step-1 normals follow the restored heights";
}

// ---- materials -------------------------------------------------------------------

TEST(TerMaterials, PackedColoursCrossInBothDirections) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.NewData("g", 4, 4, 0, 0, 0, 8, 1.0f, 8.0f));
    // Red sits in the lowest byte, which is the reverse of the usual Direct3D colour order. A
    // conversion that swapped the two would put 1.0 in red instead of blue. The alpha byte 0x80
    // becomes 128 / 255 = 0.50196.
    const uint32_t packed = 0x80FF0000u;  // alpha 128, blue 255
    t.SetMaterialAmbient(0, packed);
    EXPECT_FLOAT_EQ(0.0f, t.m_materials[0].ambient.r);
    EXPECT_FLOAT_EQ(1.0f, t.m_materials[0].ambient.b);
    EXPECT_NEAR(0.50196f, t.m_materials[0].ambient.a, 1e-5f);
    // Only material 0 is in use, yet slot 1 can be set and read back. The setters are bounded by
    // the eight slots and not by the material count. Four different bytes show that each channel
    // returns to its own place.
    t.SetMaterialDiffuse(1, 0x01020304u);
    t.SetMaterialSpecular(1, 0xFF000000u);
    t.SetMaterialEmissive(1, 0x000000FFu);
    t.SetMaterialShininess(1, 7.0f);
    t.SetMaterialTextureScale(1, 9.0f);
    t.SetMaterialFactor(0.3f);
    uint32_t a, d, s, e;
    float sh, sc, tn, mf;
    t.GetMaterial(0, a, d, s, e, sh, sc, tn, mf);
    EXPECT_EQ(packed, a);
    t.GetMaterial(1, a, d, s, e, sh, sc, tn, mf);
    EXPECT_EQ(0x01020304u, d);
    EXPECT_EQ(0xFF000000u, s);
    EXPECT_EQ(0x000000FFu, e);
    EXPECT_FLOAT_EQ(7.0f, sh);
    EXPECT_FLOAT_EQ(9.0f, sc);
    EXPECT_FLOAT_EQ(0.3f, mf);
    // Indices past the eight slots are ignored rather than written.
    for (int bad : {-1, 8, 1000}) {
        t.SetMaterialAmbient(bad, 0xFFFFFFFFu);
        t.SetMaterialShininess(bad, 1.0f);
        t.GetMaterial(bad, a, d, s, e, sh, sc, tn, mf);
        // For an index outside the slots the getter still writes its outputs, with zero for the
        // ambient colour, so the caller does not see the value of an earlier call.
        EXPECT_EQ(0u, a);
    }
}

TEST(TerMaterials, CellMaterialsNamingNoMaterialAnswerMinusOne) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.NewData("g", 4, 4, 0, 0, 0, 8, 1.0f, 8.0f));
    t.m_cellMaterials[t.Cell(1, 1)] = 0x30;  // flags above, material 0
    t.m_cellMaterials[t.Cell(2, 1)] = 0x05;  // only material 0 is in use
    EXPECT_EQ(0, t.GetCellMaterial(1, 1));
    EXPECT_EQ(-1, t.GetCellMaterial(2, 1));
    // A 4-wide grid has cell columns 0 to 5, so column 6 is the first one outside.
    EXPECT_EQ(-1, t.GetCellMaterial(6, 0));
    EXPECT_EQ(-1, t.GetCellMaterial(-1, 0));
}

TEST(TerMaterials, TheTextureNormalFactorRebuildsTheNormals) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.NewData("g", 8, 8, 0, 0, 0, 8, 1.0f, 8.0f));
    // The slope rises one unit per one-unit cell, which tilts the normals by 45 degrees. Doubling
    // gives exactly 90, the most that bending allows, so a steeper slope here would be cut off and
    // the factor of two would no longer hold.
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 8; ++c) t.m_heights[t.Vertex(c, r)] = static_cast<int16_t>(c);
    t.BuildLighting();
    float before = t.GetLayerNormal(0, 4, 4).CalcAngle(Vector3::UNIT_Y);
    // The setter has to rebuild the stored normals itself, as BuildLighting is not called again
    // before the check.
    t.SetMaterialTextureNormal(1.0f);
    EXPECT_NEAR(2 * before, t.GetLayerNormal(0, 4, 4).CalcAngle(Vector3::UNIT_Y), 1e-4f);
}

// ---- environment states ---------------------------------------------------------

TEST(EnvironmentStates, CopiesOwnTheirLightsAndKeepTheSourceCount) {
    SEnvironmentState three;
    // The target starts with more lights than the source, so an assignment that only overwrote the
    // first two would leave a third behind.
    three.lights.resize(3);
    SEnvironmentState two = NewTerrainEnvironmentState();
    two.lights.push_back(two.lights[0]);
    two.lights[1].position[3] = 1.0f;
    two.lights[1].range = 12.0f;
    three = two;
    ASSERT_EQ(2, three.LightCount());
    EXPECT_EQ(two, three);
    three.lights[0].range = 1.0f;
    EXPECT_EQ(0.0f, two.lights[0].range) << "the copy has lights of its own";
}

TEST(EnvironmentStates, FileFormTakes84BytesPerDirectionalLightAnd116PerPointLight) {
    SEnvironmentState s;
    EnvironmentLight directional;
    directional.position[1] = 1.0f;
    directional.range = 9.0f;  // not stored for a directional light
    directional.attenuation[0] = 2.0f;
    EnvironmentLight point;
    point.position[3] = 1.0f;
    point.range = 9.0f;
    point.attenuation[2] = 0.5f;
    s.lights = {directional, point};
    ByteWriter out;
    WriteEnvironmentState(out, s);
    // The light count takes one byte, and a point light takes 32 bytes more than a directional
    // one. The parts add up to 321 bytes for these two lights.
    EXPECT_EQ(16u + 1 + 84 + 116 + 4 + 16 + 12 + 64 + 8, out.Data().size());
    EXPECT_EQ(84u, EnvironmentLightFileSize(directional));
    ByteCursor in(out.Data().data(), out.Data().size());
    SEnvironmentState back;
    ASSERT_TRUE(ReadEnvironmentState(in, back, true));
    EXPECT_EQ(0u, in.Remaining());
    // The range of 9 and the attenuation of 2 set above do not survive the round trip, so the
    // directional light cannot be compared as a whole. Only the point light comes back equal to
    // its source.
    EXPECT_EQ(0.0f, back.lights[0].range) << "a directional light keeps zeros in its point fields";
    EXPECT_EQ(0.0f, back.lights[0].attenuation[0]);
    EXPECT_EQ(point, back.lights[1]);
    // Every shorter read fails and leaves the state as it was.
    for (size_t cut = 0; cut < out.Data().size(); ++cut) {
        // Tries each length from 0 to one byte short of the whole. The reader must not touch the
        // caller's state until everything has been read, even when only the last byte is missing.
        ByteCursor part(out.Data().data(), cut);
        SEnvironmentState untouched;
        ASSERT_FALSE(ReadEnvironmentState(part, untouched, true)) << cut;
        ASSERT_EQ(SEnvironmentState(), untouched) << cut;
    }
}

TEST(EnvironmentStates, BlendMixesEveryFloatButTheFogMode) {
    SEnvironmentState a = NewTerrainEnvironmentState(), b;
    b.fogMode = 7;
    b.fogEnd = 300.0f;
    b.ambient = Color4(1, 1, 1, 1);
    // The lights are mixed in pairs, so both states need the same number of them for the diffuse
    // check below to mean anything.
    b.lights = a.lights;
    b.lights[0].diffuse[0] = 0.0f;
    b.lastValue = 3.0f;
    SEnvironmentState half = BlendEnvironmentStates(a, b, 0.5f);
    EXPECT_EQ(a.fogMode, half.fogMode);
    // Halfway between 100 and 300. The other values follow the same way: red goes from 0.05 and 1
    // to 0.525, the light's diffuse from 0.6 and 0 to 0.3, and the last value from 1 and 3 to 2.
    EXPECT_FLOAT_EQ(200.0f, half.fogEnd);
    EXPECT_FLOAT_EQ(0.525f, half.ambient.r);
    EXPECT_FLOAT_EQ(0.3f, half.lights[0].diffuse[0]);
    EXPECT_FLOAT_EQ(2.0f, half.lastValue);
    EXPECT_EQ(a, BlendEnvironmentStates(a, b, 0.0f));
    SEnvironmentState whole = BlendEnvironmentStates(a, b, 1.0f);
    // The blend keeps the first state's fog mode even at weight 1, so it is replaced here before
    // everything else is compared with b.
    whole.fogMode = b.fogMode;
    EXPECT_EQ(b, whole);
    b.lights.push_back(b.lights[0]);
    EXPECT_EQ(a.lights, BlendEnvironmentStates(a, b, 0.5f).lights) << "different light counts: a's lights";
}

TEST(EnvironmentStates, IndicesAreCheckedAndTheCountStaysWithinOneToNineteen) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.NewData("g", 4, 4, 0, 0, 0, 8, 1.0f, 8.0f));
    SEnvironmentState s;
    // Marks state 0 so that its removal can be recognised at the end.
    s.fogMode = 9;
    EXPECT_TRUE(t.SetEnvironmentStateInfo(0, &s));
    EXPECT_FALSE(t.SetEnvironmentStateInfo(1, &s));
    EXPECT_FALSE(t.SetEnvironmentStateInfo(-1, &s));
    EXPECT_FALSE(t.GetEnvironmentStateInfo(0, nullptr));
    EXPECT_FALSE(t.DeleteEnvironmentState(0)) << "one state always stays";
    // Eighteen additions to the one existing state reach the limit of 19, and the next one is
    // refused.
    for (int i = 1; i < 19; ++i) EXPECT_TRUE(t.AddEnvironmentState());
    EXPECT_FALSE(t.AddEnvironmentState());
    EXPECT_TRUE(t.DeleteEnvironmentState(0));
    ASSERT_EQ(18, t.GetEnvironmentStateCount());
    SEnvironmentState first;
    ASSERT_TRUE(t.GetEnvironmentStateInfo(0, &first));
    EXPECT_EQ(1, first.fogMode) << "the others move down in order";
}

// ---- normals, range, hills ---------------------------------------------------------

TEST(TerNormals, EveryInnerNormalOfATiltedPlaneIsThePlanesNormal) {
    // Covers power-of-two sides, small odd sides and a larger grid whose sides are not powers of
    // two. On the 13-wide grid the step-8 layer checks column 8, whose neighbour at 16 lies past
    // the last vertex, and the plane's normal is still expected.
    for (auto [w, h] : {std::pair{16, 16}, std::pair{13, 11}, std::pair{100, 60}}) {
        CTerrainData t(nullptr, "", ".ter");
        ASSERT_TRUE(t.NewData("g", w, h, 0, 0, 0, 8, 2.0f, 8.0f));
        // height = 3 col - 2 row steps, one step = 1 unit, cells 2 units.
        for (int r = 0; r <= h; ++r)
            for (int c = 0; c <= w; ++c) t.m_heights[t.Vertex(c, r)] = static_cast<int16_t>(3 * c - 2 * r);
        t.BuildLighting();
        // One column adds 3 units over a 2-unit cell, a slope of 1.5, and one row takes away 2
        // units, a slope of -1. The normal is the negated slopes around an upward 1, so (-1.5, 1,
        // 1) before normalising.
        Vector3 plane(-1.5f, 1.0f, 1.0f);
        plane.Normalize();
        for (int layer = 0; layer < 4; ++layer) {
            int step = 1 << layer;
            // Starts one step in and stops before the far side, so only inner vertices are held to
            // the exact plane normal.
            for (int r = step; r < h; r += step)
                for (int c = step; c < w; c += step) ExpectNear(plane, t.GetLayerNormal(layer, c, r), 1e-5f, "plane");
        }
    }
}

TEST(TerNormals, BendingDoublesATiltAtFactorOneAndNeverPassesNinetyDegrees) {
    CTerrainData t(nullptr, "", ".ter");
    const float ten = 10.0f * Math::PI_VOK / 180.0f;
    const Vector3 tilted(std::sin(ten), std::cos(ten), 0.0f);
    EXPECT_EQ(tilted, t.BendNormal(tilted)) << "factor 0 leaves normals alone";
    t.m_fTextureNormal = 1.0f;
    Vector3 bent = t.BendNormal(tilted);
    // At factor 1 the tilt away from +Y doubles, from 10 to 20 degrees. Bending needs no grid,
    // only the factor and the normal passed in.
    EXPECT_NEAR(2 * ten, bent.CalcAngle(Vector3::UNIT_Y), 1e-5f);
    EXPECT_GT(bent.x, 0.0f) << "bent away from +Y towards the normal";
    EXPECT_EQ(Vector3::UNIT_Y, t.BendNormal(Vector3::UNIT_Y));
    // This factor is large enough to carry even the 10-degree tilt past the limit, so all three
    // angles must end at exactly 90 degrees. The small negative bound on y only allows for
    // rounding.
    t.m_fTextureNormal = 20.0f;
    for (float deg : {10.0f, 45.0f, 80.0f}) {
        float a = deg * Math::PI_VOK / 180.0f;
        Vector3 n = t.BendNormal(Vector3(0.0f, std::cos(a), std::sin(a)));
        EXPECT_NEAR(Math::HALF_PI, n.CalcAngle(Vector3::UNIT_Y), 1e-5f) << deg;
        EXPECT_GE(n.y, -1e-6f) << deg;
    }
    EXPECT_EQ(Vector3(0, -1, 0), t.BendNormal(Vector3(0, -1, 0))) << "straight down has no axis";
}

TEST(TerRange, TheHeightRangeOnlyGrows) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.NewData("g", 8, 8, 0, 0, 0, 8, 1.0f, 16.0f));  // 2 units per step
    t.m_heights[t.Vertex(1, 1)] = -10;
    t.m_heights[t.Vertex(6, 6)] = 30;
    t.UpdateHeightRange(-4, -4, 9, 9);
    // At 16 / 8 = 2 units per step, 30 steps give 60 units and -10 steps give -20.
    EXPECT_FLOAT_EQ(60.0f, t.m_fMaxHeight);
    EXPECT_FLOAT_EQ(-20.0f, t.m_fMinHeight);
    t.m_heights[t.Vertex(1, 1)] = 0;  // the lowest vertex is raised
    t.UpdateHeightRange(-4, -4, 9, 9);
    EXPECT_FLOAT_EQ(-20.0f, t.m_fMinHeight);
    // Rectangles past the grid are clipped, not read.
    t.UpdateHeightRange(-100, -100, 1000, 1000);
    t.UpdateHeightRange(50, 50, 5, 5);
    EXPECT_FLOAT_EQ(60.0f, t.m_fMaxHeight);
}

TEST(TerHills, RandomHillsSitOnTheSpacingGridAndStayUnderTheCap) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.NewData("g", 64, 64, 0, 0, 0, 8, 1.0f, 8.0f));  // one unit per step
    // Both generators start from the same seed. The terrain uses one, and the test draws from the
    // other in the same order to predict which hills are raised.
    vokplat::Random15 rng(1234), replay(1234);
    t.SetRandom(&rng);
    t.RandomHills(0, 0, 64, 64, 1000, 3, 8);
    int raised = 0;
    // Hills stand at columns and rows 7, 15 and so on up to 63, which makes 64 places. Rows must
    // stay the outer loop, since the order of the draws decides which hill gets which number.
    for (int r = 7; r < 64; r += 8)
        for (int c = 7; c < 64; c += 8) {
            int a = replay.Next() % 100;
            // The second draw of each hill is not needed for the prediction, but it has to be
            // taken before the skip below. Otherwise the next hill would start from the wrong
            // number.
            replay.Next();
            if (a == 0) continue;
            EXPECT_GT(t.GetGridHeight(c, r), 0) << c << "," << r;
            ++raised;
        }
    // Makes sure that most of the 64 places were really checked, as each zero draw skips its
    // place.
    EXPECT_GT(raised, 40);
    for (int16_t h : t.m_heights) {
        ASSERT_LE(h, 128);
        ASSERT_GE(h, 0);
    }
    for (int r = 0; r <= 64; ++r) {
        EXPECT_EQ(0, t.GetGridHeight(0, r)) << "seven columns from the first hill";
        EXPECT_EQ(0, t.GetGridHeight(1, r));
    }
    EXPECT_EQ(rng.State(), replay.State()) << "two draws per hill, no more";
}

TEST(TerHills, NewTerrainWithHillsKnowsItsHeightRange) {
    CTerrainData t(nullptr, "", ".ter");
    vokplat::Random15 rng(7);
    t.SetRandom(&rng);
    ASSERT_TRUE(t.NewData("g", 32, 32, 1, 50, 4, 8, 1.0f, 8.0f));
    EXPECT_GT(t.m_fMaxHeight, 0.0f);
    // Recomputes the peak from the stored heights, so the range must have been updated after the
    // hills were raised and not only for the flat grid.
    float highest = 0;
    for (int16_t h : t.m_heights) highest = std::max(highest, h * t.m_fHeightScale);
    EXPECT_FLOAT_EQ(highest, t.m_fMaxHeight);
}

TEST(TerHills, RaiseHillOutsideTheGridOrWithoutAScaleChangesNothing) {
    CTerrainData t(nullptr, "", ".ter");
    ASSERT_TRUE(t.NewData("g", 16, 16, 0, 0, 0, 8, 1.0f, 8.0f));
    // Hill positions count from the middle of the grid, so a 16-wide grid reaches from -8 to 8.
    // The centres 9 and -9 are each one vertex outside.
    t.RaiseHill(9, 0, 5, 5, 10.0f, 2, 2);
    t.RaiseHill(0, -9, 5, 5, 10.0f, 2, 2);
    t.RaiseHill(8, 8, 40, 40, 10.0f, 0, 0);  // a corner hill reaching far past the grid
    int changed = 0;
    for (int16_t h : t.m_heights) changed += h != 0;
    EXPECT_GT(changed, 0);
    // With zero units per step, a height given in units has no equivalent in steps, so the call
    // must leave every vertex as it was.
    t.m_fHeightScale = 0.0f;
    std::vector<int16_t> before = t.m_heights;
    t.RaiseHill(0, 0, 5, 5, 10.0f, 2, 2);
    EXPECT_EQ(before, t.m_heights);
    // Sinking below the floor stops at -128 steps.
    t.m_fHeightScale = 1.0f;
    t.RaiseHill(0, 0, 5, 5, -1000.0f, 0, 0);
    // Position (0, 0) is the middle of the grid, vertex (8, 8). At one unit per step the hill asks
    // for -1000 steps there and is held at the floor.
    EXPECT_EQ(-128, t.GetGridHeight(8, 8));
}
