// The read-only terrain: CMP files of every version, the 9-bit and sparse
// layers, texture lists and names, hostile files, normals, environment
// states and conversion into a TER file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/foundation/io/Pack.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/CoreTerrain.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/engine/terrain/TerrainFixtures.h"

using namespace VokD3D;
using voktest::MakeTerrain;
using voktest::TempDir;

namespace {

// The argument is the inside of a JSON object without its braces, so several members are passed
// joined by commas. It has to hold at least one member, because a comma already follows the kind.
std::string Cmp(const std::string& keys) { return R"({"kind": "CMP", )" + keys + "}"; }

// The terrain is handed back even when loading failed, so a test can also look at what a refused
// file left behind.
struct Loaded {
    std::unique_ptr<CoreTerrain> data;
    bool ok = false;
};

// Both answers are needed: Load() also returns true for a name that is not a CMP file and then
// leaves the terrain unloaded, so its result alone does not prove that a grid was read.
Loaded LoadCmp(const TempDir& dir, const std::string& name) {
    Loaded l;
    l.data = std::make_unique<CoreTerrain>(nullptr, dir.path().c_str(), name.c_str());
    l.ok = l.data->Load(nullptr, 0) && l.data->IsLoaded();
    return l;
}

// The parent folders are made first because a name such as maps/a.cmp lies in a folder a fresh
// TempDir does not have. A failed build is reported together with its recipe and loading still
// goes on, so callers assert ok themselves.
Loaded MakeAndLoad(const TempDir& dir, const std::string& name, const std::string& keys) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    EXPECT_TRUE(MakeTerrain(dir.file(name), Cmp(keys))) << keys;
    return LoadCmp(dir, name);
}

// The values are chosen to show their source. The material's alpha is 0.6 here but 0.4 in the
// separate 18 floats of the version test, and shininess and last are 4 and 2 against 6 and 3
// there.
const char* kState = R"({"ambient": [0.1, 0.2, 0.3, 0.4], "fog_mode": 2, "fog_start": 3, "fog_end": 30,
    "fog_density": 0.5, "lights": [{"position": [0, -1, 0, 0], "diffuse": [1, 1, 1, 1]}],
    "material_ambient": [0.9, 0.8, 0.7, 0.6], "shininess": 4, "last": 2})";

}  // namespace

TEST(CmpFile, Version8LoadsListsLayersAndStates) {
    TempDir dir;
    Loaded t = MakeAndLoad(dir, "maps/a.cmp",
                           std::string(R"("version": 8, "width": 6, "height": 4,
        "header": [5, 6, 7], "cell_size": 3, "vertical_unit": 4, "height_scale": 0.5, "carried_scale": 9,
        "origin": [-9, -6], "border": 2, "texture_normal": 0.5,
        "lists": [{"names": ["grass.dds", "", "rock\\x.dds"], "pairs": [[1, 2, 3, 4], [65537, -1, 7, 8], [0, 0, 0, 0]],
                   "floats": [0.25, 0.75]},
                  {"names": ["d.dds"]}],
        "heights": {"kind": "plane", "base": 1, "dc": 1, "dr": 7},
        "texture": {"kind": "list", "values": [0, 1, 2, 3, 255]},
        "weights": [[[0, 9], [34, 200]], [[1, 3]]],
        "flag_lists": [[[8, 64], [9, 65]], [[0, 1]], [[34, 5]]],
        "state_count": 2, "states": [)") +
                               kState + ", {}]");
    ASSERT_TRUE(t.ok);
    const CoreTerrain& d = *t.data;
    EXPECT_EQ(8, d.m_nVersion);
    EXPECT_EQ(5, d.m_nHeader[0]);
    EXPECT_EQ(7, d.m_nHeader[2]);
    ASSERT_EQ(3, d.m_lists[0].Count());
    EXPECT_EQ("maps\\grass.dds", d.m_lists[0].names[0]);
    EXPECT_EQ("", d.m_lists[0].names[1]) << "a zero length leaves the entry without a name";
    EXPECT_EQ("maps\\rock\\x.dds", d.m_lists[0].names[2]);
    // 65537 is 0x10001, whose low 16 bits are 1. In the same way -1 keeps 0xFFFF, which also shows
    // that the halves are read as unsigned.
    EXPECT_EQ(1, d.m_lists[0].first[1].first) << "truncated to 16 bits";
    EXPECT_EQ(0xFFFF, d.m_lists[0].first[1].second);
    // Each row of four numbers is split into two pairs: [1, 2, 3, 4] gives first = (1, 2) and
    // second = (3, 4).
    EXPECT_EQ(4, d.m_lists[0].second[0].second);
    EXPECT_FLOAT_EQ(0.75f, d.m_lists[0].values[1]);
    EXPECT_EQ(1, d.m_lists[1].Count());
    EXPECT_FLOAT_EQ(3.0f, d.m_fCellSizeZ);
    // The scale is the product of vertical_unit and height_scale, 4 * 0.5 = 2. The carried_scale
    // of 9 must not show in it.
    EXPECT_FLOAT_EQ(2.0f, d.m_fHeightScale);
    EXPECT_EQ(2, d.m_nBorder);
    EXPECT_FLOAT_EQ(0.5f, d.m_fTextureNormal);
    EXPECT_EQ(6, d.GetWidth());
    // The plane recipe gives base + dc * column + dr * row, so the vertex at column 2, row 3 holds
    // 1 + 2 + 21 = 24, still unscaled.
    EXPECT_EQ(1 + 2 + 7 * 3, d.m_heights[d.Vertex(2, 3)]);
    // 6 x 4 cells have 7 x 5 vertices, so the highest one is at column 6, row 4: 35 stored steps
    // times the scale 2 make 70. The maximum is kept in scaled units, unlike the stored heights.
    EXPECT_FLOAT_EQ((1 + 6 + 28) * 2.0f, d.m_fMaxHeight);
    // The layer's values are laid out from vertex 0 along the first row. The list has the entries
    // 0 to 2, so 2 is the last index that answers, and 3 and 255 both come back as -1.
    EXPECT_EQ(2, d.GetVertexTexture(2, 0));
    EXPECT_EQ(-1, d.GetVertexTexture(3, 0)) << "index 3 names no entry of a 3-entry list";
    EXPECT_EQ(-1, d.GetVertexTexture(4, 0));
    // A weight is stored as a pair of vertex index and value. Vertex 34 is the last of the 35, so
    // this pins the upper end of the accepted range.
    EXPECT_EQ(200, d.m_weights[0][34]);
    EXPECT_EQ(3, d.m_weights[1][1]);
    // The three flag lists fill three separate layers, and a pair in one must not reach another.
    // Vertex 8 is column 1, row 1, since a row has 7 vertices.
    EXPECT_EQ(64, d.m_flags[0][8]);
    EXPECT_EQ(1, d.m_flags[1][0]);
    EXPECT_EQ(5, d.m_flags[2][34]);
    ASSERT_EQ(2, d.GetEnvironmentStateCount());
    EXPECT_EQ(1, d.m_bEnvironmentStates);
    SEnvironmentState s;
    ASSERT_TRUE(d.GetEnvironmentStateInfo(0, &s));
    EXPECT_FLOAT_EQ(30.0f, s.fogEnd);
    EXPECT_FLOAT_EQ(0.6f, s.materialAmbient.a);
    EXPECT_EQ(1, s.LightCount());
    // Indices run from 0 to count - 1, so with two states the index 2 is the first one refused.
    EXPECT_FALSE(d.GetEnvironmentStateInfo(2, &s));
}

TEST(CmpFile, EachVersionReadsItsOwnFields) {
    TempDir dir;
    const std::string m18 = R"("material18": [0.1, 0.2, 0.3, 0.4, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 6, 3])";
    const std::string state = std::string(R"("states": [)") + kState + "]";
    std::vector<std::pair<std::string, std::string>> files;
    // Each version gets the same keys, with values that differ from the defaults, so a difference
    // between the loaded terrains can come from the version alone.
    for (int v : {1, 2, 4, 5, 6, 7, 9})
        files.emplace_back(dir.file("v" + std::to_string(v) + ".cmp"),
                           Cmp(R"("version": )" + std::to_string(v) + R"(, "header": [1, 2, 3], "border": 4,
                               "texture_normal": 0.5, "sparse": 1, "weights": [[[3, 7]], [[4, 8]]], )" +
                               m18 + ", " + state));
    files.emplace_back(dir.file("layers2.cmp"), Cmp(R"("layer_count": 2)"));
    ASSERT_TRUE(voktest::MakeTerrains(files, dir.file("v")));

    Loaded v1 = LoadCmp(dir, "v1.cmp");
    ASSERT_TRUE(v1.ok);
    EXPECT_EQ(0, v1.data->m_nHeader[1]) << "version 1 has no header values 2 and 3";
    // The recipe asked for 3 here, so 64 is the reader's own default for a field this version does
    // not store, just as 0 is for the value before it.
    EXPECT_EQ(64, v1.data->m_nHeader[2]);
    EXPECT_EQ(0, v1.data->m_nBorder);
    EXPECT_EQ(0, v1.data->GetEnvironmentStateCount());
    EXPECT_EQ(0, v1.data->m_bEnvironmentStates);
    EXPECT_EQ(7, v1.data->m_weights[0][3]);

    Loaded v2 = LoadCmp(dir, "v2.cmp");
    ASSERT_TRUE(v2.ok);
    EXPECT_EQ(2, v2.data->m_nHeader[1]);
    EXPECT_EQ(3, v2.data->m_nHeader[2]);
    EXPECT_EQ(0, v2.data->m_nBorder);
    EXPECT_EQ(0, v2.data->GetEnvironmentStateCount());

    Loaded v4 = LoadCmp(dir, "v4.cmp");
    ASSERT_TRUE(v4.ok);
    ASSERT_EQ(1, v4.data->GetEnvironmentStateCount());
    SEnvironmentState s;
    v4.data->GetEnvironmentStateInfo(0, &s);
    EXPECT_FLOAT_EQ(30.0f, s.fogEnd);
    EXPECT_FLOAT_EQ(0.4f, s.materialAmbient.a) << "the material comes from the 18 header floats";
    // The 18 floats are four colours of four, then shininess and the last value. Here those are 6
    // and 3, where the state itself carries 4 and 2, so a mix-up of the two sources would show.
    EXPECT_FLOAT_EQ(6.0f, s.materialShininess);
    EXPECT_FLOAT_EQ(3.0f, s.lastValue);
    EXPECT_EQ(0, v4.data->m_nBorder);

    Loaded v5 = LoadCmp(dir, "v5.cmp");
    ASSERT_TRUE(v5.ok);
    // The recipe's border of 4 comes through from here on, while texture_normal stays 0 until
    // version 7 although each recipe sets 0.5.
    EXPECT_EQ(4, v5.data->m_nBorder);
    EXPECT_FLOAT_EQ(0.0f, v5.data->m_fTextureNormal);
    EXPECT_EQ(1, v5.data->GetEnvironmentStateCount());

    Loaded v6 = LoadCmp(dir, "v6.cmp");
    ASSERT_TRUE(v6.ok);
    // s still holds the version 4 state, whose alpha was 0.4. If this call wrote nothing, the
    // check for 0.6 below would fail.
    v6.data->GetEnvironmentStateInfo(0, &s);
    EXPECT_FLOAT_EQ(0.6f, s.materialAmbient.a) << "from version 6 the states carry their material";
    EXPECT_FLOAT_EQ(0.0f, v6.data->m_fTextureNormal);

    Loaded v7 = LoadCmp(dir, "v7.cmp");
    ASSERT_TRUE(v7.ok);
    EXPECT_FLOAT_EQ(0.5f, v7.data->m_fTextureNormal);
    // The recipe puts the value 8 at vertex 4 of the second list. It must stay 0 here and appear
    // when version 9 is read below.
    EXPECT_EQ(0, v7.data->m_weights[1][4]) << "before version 8 one sparse weight list";

    Loaded v9 = LoadCmp(dir, "v9.cmp");
    ASSERT_TRUE(v9.ok) << "a newer version reads like version 8";
    EXPECT_EQ(8, v9.data->m_weights[1][4]);

    EXPECT_FALSE(LoadCmp(dir, "layers2.cmp").ok) << "version 8 needs three layers";
}

TEST(CmpFile, NineBitTextureLayersTakeTheirSizeAndDecode) {
    // Nine bits a vertex: 16 vertices take 144 bits, exactly 18 bytes, and 15 take 135 bits, 16
    // whole bytes and a part. Both sizes are the whole bytes plus one, so a layer that ends on a
    // byte boundary still has an extra byte.
    EXPECT_EQ(19u, NineBitLayerBytes(16));  // 3 x 3 cells
    EXPECT_EQ(17u, NineBitLayerBytes(15));  // 4 x 2 cells
    // Bits are taken from the high end of each byte. The eight ones of 0xFF and the top bit of
    // 0x80 make 511, and the nine bits after them make 0. Read from the low end, the first value
    // would be 255.
    const uint8_t bytes[] = {0xFF, 0x80, 0x00, 0x00};
    uint16_t out[2];
    DecodeNineBit(bytes, 2, out);
    EXPECT_EQ(511, out[0]);
    EXPECT_EQ(0, out[1]);

    TempDir dir;
    // The sizes have 16, 15 and 48 vertices, so the packed layer ends on a byte boundary for the
    // first and last and inside a byte for the second.
    for (auto [w, h] : {std::pair{3, 3}, std::pair{4, 2}, std::pair{7, 5}}) {
        // 300 entries are more than a byte can name, which is what brings in the 9-bit layer. The
        // values include 255 and 256, where the ninth bit starts to count, and 299 and 300, the
        // two sides of the list's end.
        Loaded t = MakeAndLoad(dir, "n.cmp",
                               R"("lists": [{"generate": 300}, {"names": []}], "width": )" + std::to_string(w) +
                                   R"(, "height": )" + std::to_string(h) +
                                   R"(, "texture": {"kind": "list", "values": [511, 0, 299, 300, 1, 256, 255, 7, 500]},
                                                 "state_count": 1, "states": [{"fog_end": 77}])");
        ASSERT_TRUE(t.ok) << w << "x" << h;
        const int want[] = {511, 0, 299, 300, 1, 256, 255, 7, 500};
        for (int i = 0; i < 9 && i < (w + 1) * (h + 1); ++i) EXPECT_EQ(want[i], t.data->m_vertexTextures[i]) << i;
        EXPECT_EQ(-1, t.data->GetVertexTexture(0, 0)) << "511 names no entry of a 300-entry list";
        EXPECT_EQ(299, t.data->GetVertexTexture(2, 0));
        SEnvironmentState s;
        // The states come after the texture layer in the file. If the layer's size were off by a
        // byte, they would be read from the wrong place and 77 would not come back.
        ASSERT_TRUE(t.data->GetEnvironmentStateInfo(0, &s)) << "the layer took exactly its bytes";
        EXPECT_FLOAT_EQ(77.0f, s.fogEnd);
    }
}

// A name that climbs out with ".." or starts at the root is emptied, but its entry keeps its
// place, so the texture indices of the vertices still name the right entries. The file itself
// loads.
TEST(CmpFile, TextureNamesStayBesideTheFile) {
    TempDir dir;
    Loaded top =
        MakeAndLoad(dir, "top.cmp", R"("lists": [{"names": ["a.dds", "..\\..\\x.dds", "/etc/y"]}, {"names": []}])");
    ASSERT_TRUE(top.ok);
    EXPECT_EQ("\\a.dds", top.data->m_lists[0].names[0]) << "a path without a folder starts with the backslash";
    EXPECT_EQ("", top.data->m_lists[0].names[1]);
    EXPECT_EQ("", top.data->m_lists[0].names[2]);
}

TEST(CmpFile, HostileFilesAreRefusedWithNothingKept) {
    TempDir dir;
    // Each case changes one part of an otherwise default recipe. Keys such as stored_width and
    // flag_counts state a size that the data behind it does not match.
    struct Case {
        const char* what;
        std::string keys;
    } cases[] = {
        {"wrong tag", R"("tag_hex": "434d5020")"},
        {"version 0", R"("version": 0)"},
        {"cut in the reserved block", R"("truncate": 100)"},
        {"513 texture entries", R"("lists": [{"generate": 513}, {"names": []}])"},
        {"a list count beyond its entries", R"("lists": [{"names": ["a"], "count": 400}, {"names": []}])"},
        {"zero width", R"("stored_width": 0)"},
        {"sides larger than the data", R"("stored_width": 4000, "stored_height": 4000)"},
        {"sides past the bound", R"("stored_width": 65535, "stored_height": 2)"},
        {"a negative sparse count", R"("flag_counts": [-1, null, null])"},
        {"a sparse count beyond its pairs", R"("flag_counts": [1000000, null, null])"},
        {"a weight count beyond its pairs", R"("sparse": 1, "weight_counts": [70000, null])"},
        {"a 9-bit layer cut short", R"("lists": [{"generate": 300}, {"names": []}], "texture_hex": "00")"},
        {"cut in the states", R"("states": [{"lights": [{"position": [1, 1, 1, 1]}]}], "truncate": -10)"},
        {"more lights than bytes", R"("states": [{"light_count": 9, "lights": []}])"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i)
        files.emplace_back(dir.file("bad" + std::to_string(i) + ".cmp"), Cmp(cases[i].keys));
    ASSERT_TRUE(voktest::MakeTerrains(files, dir.file("bad")));
    for (size_t i = 0; i < std::size(cases); ++i) {
        Loaded t = LoadCmp(dir, "bad" + std::to_string(i) + ".cmp");
        EXPECT_FALSE(t.ok) << cases[i].what;
        // Some cases fail late, such as the cut in the states, when lists and heights may already
        // have been read. The reader has to drop those too, so grid, lists and states are all
        // checked.
        EXPECT_FALSE(t.data->HasGrid()) << cases[i].what;
        EXPECT_EQ(0, t.data->m_lists[0].Count()) << cases[i].what;
        EXPECT_EQ(0, t.data->GetEnvironmentStateCount()) << cases[i].what;
    }
}

// 2 x 2 cells have the vertices 0 to 8. The pairs for -1, 9 and 2147483647 are passed over one at
// a time, and the valid pairs after them still take effect. A wrong count refuses the whole file,
// a wrong index only its own pair.
TEST(CmpFile, SparseEntriesNamingNoVertexAreSkipped) {
    TempDir dir;
    Loaded t = MakeAndLoad(dir, "s.cmp", R"("width": 2, "height": 2, "sparse": 1,
        "weights": [[[-1, 5], [9, 6], [8, 7]], []], "flag_lists": [[[2147483647, 1], [0, 64]], [], []])");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(7, t.data->m_weights[0][8]);
    EXPECT_EQ(64, t.data->m_flags[0][0]);
}

TEST(CmpFile, ThePoolReadsOnlyCmpNamesAndFromAPackageOnlyWhatItHolds) {
    TempDir dir;
    CoreTerrain other(nullptr, dir.path().c_str(), "map.ter");
    EXPECT_TRUE(other.Load(nullptr, 0)) << "other names answer true and stay unloaded";
    EXPECT_FALSE(other.IsLoaded());
    CoreTerrain missing(nullptr, dir.path().c_str(), "missing.cmp");
    EXPECT_FALSE(missing.Load(nullptr, 0));
    // A name that leads out of the resource folder answers false, like a missing file, and not
    // true like a name of another kind.
    CoreTerrain escape(nullptr, dir.path().c_str(), "..\\up.cmp");
    EXPECT_FALSE(escape.Load(nullptr, 0));
    // With a package the terrain is read from it alone.
    CPack empty;
    CoreTerrain packed(nullptr, dir.path().c_str(), "a.cmp");
    EXPECT_FALSE(packed.Load(&empty, 0));
    EXPECT_FALSE(packed.IsLoaded());
    // The name is judged before the package is searched: this package holds nothing, yet the
    // answer is true.
    CoreTerrain packedOther(nullptr, dir.path().c_str(), "map.ter");
    EXPECT_TRUE(packedOther.Load(&empty, 0)) << "other names answer true and stay unloaded";
    EXPECT_FALSE(packedOther.IsLoaded());
}

// A packaged game's read-only ground comes from its package alone: one the
// package lacks is not read from disk, and a damaged entry loads nothing.
TEST(CmpFile, APackagedGameReadsItsCmpFromItsPackageOnly) {
    TempDir dir;
    const std::string recipe = Cmp(R"("version": 8, "width": 6, "height": 4, "lists": [{"names": ["g.dds"]}, {"names": []}],
        "heights": {"kind": "plane", "base": 1, "dc": 1, "dr": 7})");
    ASSERT_TRUE(MakeTerrain(dir.file("made.cmp"), recipe));
    // This copy has the same bytes as the packaged entry that loads below, so when loose.cmp is
    // refused the cause is its place on disk, not its content.
    std::filesystem::copy_file(dir.file("made.cmp"), dir.file("loose.cmp"));
    const std::string bytes = voktest::ReadWholeFile(dir.file("made.cmp"));
    std::filesystem::create_directories(dir.file("pk"));
    ASSERT_TRUE(voktest::MakeZip(dir.file("pk/resource.zip"),
                                 {{"maps/packed.cmp", bytes, true}, {"maps/broken.cmp", bytes.substr(0, 9), false}}));
    CPack pack;
    ASSERT_EQ(pack.Open((dir.path() + "/pk/").c_str(), "resource.zip", 1 << 16, 1 << 16, ""), 1);

    CoreTerrain packed(nullptr, dir.path().c_str(), "maps\\packed.cmp");
    // The entry was stored with a forward slash and is asked for with a backslash, so the lookup
    // has to treat both separators alike.
    ASSERT_TRUE(packed.Load(&pack, 0)) << "no such file on disk: only the package holds it";
    EXPECT_TRUE(packed.IsLoaded());
    EXPECT_EQ(6, packed.GetWidth());
    EXPECT_EQ(4, packed.m_nHeight);
    ASSERT_EQ(1, packed.m_lists[0].Count());
    EXPECT_EQ("maps\\g.dds", packed.m_lists[0].names[0]) << "names beside the terrain in the package";
    float y = 0;
    EXPECT_TRUE(packed.GetTerrainY(1.0f, 1.0f, y));

    CoreTerrain loose(nullptr, dir.path().c_str(), "loose.cmp");
    EXPECT_FALSE(loose.Load(&pack, 0)) << "the package lacks it; the disk copy is not read";
    EXPECT_FALSE(loose.IsLoaded());

    CoreTerrain broken(nullptr, dir.path().c_str(), "maps\\broken.cmp");
    EXPECT_FALSE(broken.Load(&pack, 0));
    EXPECT_FALSE(broken.IsLoaded());
    CoreTerrain nowhere(nullptr, dir.path().c_str(), "maps\\nowhere.cmp");
    EXPECT_FALSE(nowhere.Load(&pack, 0));
}

TEST(CmpNormals, PlanesGiveThePlaneNormalAtEveryInnerVertex) {
    TempDir dir;
    Loaded flat = MakeAndLoad(dir, "f.cmp", R"("width": 9, "height": 5, "heights": {"kind": "flat", "value": 12})");
    ASSERT_TRUE(flat.ok);
    Loaded tilt = MakeAndLoad(dir, "t.cmp", R"("width": 9, "height": 5, "cell_size": 2, "vertical_unit": 1,
        "height_scale": 1, "heights": {"kind": "plane", "dc": 3, "dr": -2})");
    ASSERT_TRUE(tilt.ok);
    // The heights change by 3 a column and -2 a row over cells of size 2, so the slopes are 1.5
    // along x and -1 along z. The normal is (-slope x, 1, -slope z), which is (-1.5, 1, 1) before
    // scaling to length 1.
    Vector3 plane(-1.5f, 1.0f, 1.0f);
    plane.Normalize();
    // Vertices run from 0 to 5 in r and 0 to 9 in c. The loops leave out the outermost ones, which
    // do not have cells on all sides.
    for (int r = 1; r < 5; ++r)
        for (int c = 1; c < 9; ++c) {
            Vector3 n = flat.data->GetNormal(c, r);
            EXPECT_NEAR(1.0f, n.y, 1e-6f);
            Vector3 p = tilt.data->GetNormal(c, r);
            EXPECT_NEAR(plane.x, p.x, 1e-5f) << c << "," << r;
            EXPECT_NEAR(plane.y, p.y, 1e-5f) << c << "," << r;
            EXPECT_NEAR(plane.z, p.z, 1e-5f) << c << "," << r;
        }
}

TEST(CmpNormals, TheLastInnerColumnAveragesItsRealCells) {
    // A ridge in the last column of cells: the normal of the last inner
    // vertex leans away from it only when those cells take part.
    TempDir dir;
    Loaded t = MakeAndLoad(dir, "r.cmp", R"("width": 4, "height": 4, "vertical_unit": 1, "height_scale": 1,
        "heights": {"kind": "list", "values": [0, 0, 0, 0, 9, 0, 0, 0, 0, 9, 0, 0, 0, 0, 9, 0, 0, 0, 0, 9, 0, 0, 0, 0, 9]})");
    ASSERT_TRUE(t.ok);
    // Vertex 3 is flat towards column 2 and rises by 9 towards column 4. Averaging only the cells
    // on its left would give an x of 0, so a clearly negative x proves that the right-hand cells
    // were used.
    EXPECT_LT(t.data->GetNormal(3, 2).x, -0.1f);
}

TEST(CmpConversion, TranTerDataWritesAPowerOfTwoTerWithOneMaterial) {
    TempDir dir;
    Loaded core = MakeAndLoad(dir, "c.cmp",
                              std::string(R"("width": 100, "height": 60, "cell_size": 2,
        "border": 3, "header": [4, 5, 6], "heights": {"kind": "random", "seed": 3}, "states": [)") +
                                  kState + "]");
    ASSERT_TRUE(core.ok);
    ASSERT_TRUE(core.data->TranTerData("c.ter", "ground.dds"));
    CTerrainData ter(nullptr, dir.path().c_str(), "c.ter");
    ASSERT_TRUE(ter.Load(nullptr, 0));
    // The sides grow to the next power of two, 100 to 128 and 60 to 64. With cells of size 2 and
    // the grid centred, the origin is at -(128 / 2) * 2 = -128.
    ASSERT_EQ(128, ter.GetWidth());
    ASSERT_EQ(64, ter.GetHeight());
    EXPECT_FLOAT_EQ(-128.0f, ter.m_fOriginX);
    EXPECT_EQ(3, ter.m_nBorder);
    EXPECT_EQ(6, ter.m_nHeader[2]);
    EXPECT_EQ(1, ter.m_nMaterialCount);
    EXPECT_STREQ("ground.dds", ter.GetTextureName(0));
    EXPECT_FLOAT_EQ(1.0f, ter.m_materials[0].specular.r);
    EXPECT_FLOAT_EQ(0.5f, ter.m_fMaterialFactor);
    EXPECT_NEAR(core.data->m_fHeightScale, ter.m_fHeightScale, 1e-6f);
    for (int r = 0; r <= 64; ++r)
        for (int c = 0; c <= 128; ++c) {
            // The old ground sits in the middle: (128 - 100) / 2 = 14 columns and (64 - 60) / 2 =
            // 2 rows are added on each side. Its 101 x 61 vertices therefore land on columns 14 to
            // 114 and rows 2 to 62, and the margin takes the height of source vertex 0.
            bool old = c >= 14 && c <= 114 && r >= 2 && r <= 62;
            ASSERT_EQ(old ? core.data->m_heights[core.data->Vertex(c - 14, r - 2)] : core.data->m_heights[0],
                      ter.GetGridHeight(c, r));
        }
    for (uint8_t f : ter.m_vertexFlags) ASSERT_EQ(0, f);
    ASSERT_EQ(1, ter.GetEnvironmentStateCount());
    SEnvironmentState a, b;
    core.data->GetEnvironmentStateInfo(0, &a);
    ter.GetEnvironmentStateInfo(0, &b);
    EXPECT_EQ(a, b);
    // The output name follows the same rule as the names read: it may not climb out of the
    // resource folder. A folder that does not exist makes the conversion fail too.
    EXPECT_FALSE(core.data->TranTerData("../out.ter", "g.dds"));
    EXPECT_FALSE(core.data->TranTerData("missing/dir/x.ter", "g.dds"));
}
