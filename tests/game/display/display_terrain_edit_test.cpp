// The display's terrain-editing operations: each one leaves the terrain as
// the same call on the terrain object does, the brush's size stays within
// 1..32, refused values leave the terrain whole, and the hand-held brush is
// placed from sensor readings as an independent computation places it.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "engine/foundation/math/Quaternion.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "platform/Random.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/game/display/ObjectFixture.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::GameTables;

namespace {

constexpr float kEditNaN = std::numeric_limits<float>::quiet_NaN();

class TerrainEditDisplay : public voktest::ObjectFixture {
protected:
    // The display with its view and the engine's own terrains.
    CD3DScense& Editor() {
        // The terrains are installed into the display's scene, so Start() has to come first.
        CD3DScense& d = Start();
        InstallTerrains(*scene());
        return d;
    }
    // Gives null when there is no terrain, and also when the terrain is of another class, so tests
    // use it after a successful CreateTerrain.
    CTerrain* Edited() const { return dynamic_cast<CTerrain*>(scene()->GetTerrain()); }
};

// A terrain of the same values outside any display, edited directly.
struct EditReference {
    voktest::StockResourceManager resources;
    voktest::RecordingDriver driver{800, 600};
    SceneManager scene{nullptr};
    CTerrain* terrain = nullptr;
    EditReference(int w, int h) {
        scene.SetDriver(&driver);
        scene.SetResourceManager(&resources);
        InstallTerrains(scene);
        // The values have to match the CreateTerrain call of the test that compares against this
        // terrain: the same texture, a cell size of 2 and a height range of 64. Width and height
        // come from the caller.
        STerrainNewValues v;
        v.textureName = "ground.bmp";
        v.width = w;
        v.height = h;
        v.cellSize = 2.0f;
        v.heightRange = 64.0f;
        terrain = dynamic_cast<CTerrain*>(scene.CreateNewTerrain("Terrain0", v));
    }
};

// Compares the data and the selection, but not the brush. A brush that differs shows up only
// through what a later stroke does to the heights, flags or cells.
void ExpectSameTerrain(const CTerrain& a, const CTerrain& b) {
    const CTerrainData& x = *a.TerrainData();
    const CTerrainData& y = *b.TerrainData();
    EXPECT_EQ(x.m_heights, y.m_heights);
    EXPECT_EQ(x.m_vertexFlags, y.m_vertexFlags);
    EXPECT_EQ(x.m_cellMaterials, y.m_cellMaterials);
    EXPECT_EQ(x.m_tileTextures, y.m_tileTextures);
    EXPECT_EQ(x.m_tileScales, y.m_tileScales);
    EXPECT_EQ(x.m_nMaterialCount, y.m_nMaterialCount);
    // The whole table of names is compared, including the slots past the material count, so a name
    // left behind by a deletion counts as a difference.
    for (int i = 0; i < CTerrainData::kMaxMaterials; ++i) EXPECT_STREQ(x.m_szTextureNames[i], y.m_szTextureNames[i]);
    EXPECT_EQ(x.GetUndoCount(), y.GetUndoCount());
    EXPECT_EQ(a.Selection(), b.Selection());
    EXPECT_FLOAT_EQ(x.m_fMaterialFactor, y.m_fMaterialFactor);
}

}  // namespace

TEST_F(TerrainEditDisplay, EveryEditThroughTheDisplayEqualsTheSameCallOnTheTerrain) {
    using Via = std::function<void(CD3DScense&)>;
    using Direct = std::function<void(CTerrain&)>;
    // These are writable arrays because the editing calls are given char pointers. The lambdas
    // capture them by reference, so they must stay alive until the loop is done.
    char grass[] = "grass.bmp", sand[] = "sand.bmp";
    // The steps build on each other and their order matters: the snapshot comes first so that
    // RestoreUndo(0) has something to return to, a selection exists before it is raised, and grass
    // is added before it is painted or deleted. Each step makes the same change on both terrains.
    struct Case {
        const char* what;
        Via display;
        Direct terrain;
    } cases[] = {
        {"undo snapshot", [](CD3DScense& d) { d.AddUndo(); }, [](CTerrain& t) { t.TerrainData()->AddUndo(); }},
        {"raise", [](CD3DScense& d) { d.UpDown(3.0f); }, [](CTerrain& t) { t.UpDown(3.0f); }},
        {"wider brush", [](CD3DScense& d) { d.BnClickedFillInc(); },
         [](CTerrain& t) { ++t.Brush().width, ++t.Brush().height; }},
        {"random hills", [](CD3DScense& d) { d.Random(5.0f); }, [](CTerrain& t) { t.Random(5.0f); }},
        {"smooth", [](CD3DScense& d) { d.Smooth(1); }, [](CTerrain& t) { t.Smooth(1); }},
        {"select", [](CD3DScense& d) { d.VertexSel(1); }, [](CTerrain& t) { t.VertexSel(1); }},
        {"raise the selection", [](CD3DScense& d) { d.UpDownVertexSel(2.0f); },
         [](CTerrain& t) { t.UpDownVertexSel(2.0f); }},
        {"reach", [](CD3DScense& d) { d.ReachUpDown(4.0f, true); }, [](CTerrain& t) { t.ReachUpDown(4.0f, true); }},
        {"invert the selection", [](CD3DScense& d) { d.InvVertexSel(); }, [](CTerrain& t) { t.InvVertexSel(); }},
        {"hide the selection", [](CD3DScense& d) { d.HideVertexSel(); }, [](CTerrain& t) { t.HideVertexSel(); }},
        {"show all", [](CD3DScense& d) { d.ShowAllVertex(); }, [](CTerrain& t) { t.ShowAllVertex(); }},
        {"clear the selection", [](CD3DScense& d) { d.VertexSelClear(0); }, [](CTerrain& t) { t.VertexSelClear(0); }},
        {"add a material", [&](CD3DScense& d) { d.AddMaterials(grass); }, [&](CTerrain& t) { t.AddMaterials(grass); }},
        {"current material", [](CD3DScense& d) { d.SetMaterialsId(1); }, [](CTerrain& t) { t.SetMaterialsId(1); }},
        {"paint cells", [](CD3DScense& d) { d.BltBround(0x21); }, [](CTerrain& t) { t.BltBround(0x21); }},
        {"tile texture", [](CD3DScense& d) { d.TileTexScale(3, 2); }, [](CTerrain& t) { t.TileTexScale(3, 2); }},
        {"second material", [&](CD3DScense& d) { d.AddMaterials(sand); }, [&](CTerrain& t) { t.AddMaterials(sand); }},
        {"gradation", [&](CD3DScense& d) { d.SetTexGradation(grass, sand, 1, 2); },
         [&](CTerrain& t) { t.SetTexGradation(grass, sand, 1, 2); }},
        {"base texture", [&](CD3DScense& d) { d.ChangeBaseMaterials(sand); },
         [&](CTerrain& t) { t.ChangeBaseMaterials(sand); }},
        {"delete a material", [](CD3DScense& d) { d.DelMaterials(1); }, [](CTerrain& t) { t.DelMaterials(1); }},
        {"shadow alpha without an object", [](CD3DScense& d) { d.SetMaterialShadowAlpha(nullptr, 0.7f); },
         [](CTerrain&) {}},
        {"zero", [](CD3DScense& d) { d.Zero(); }, [](CTerrain& t) { t.Zero(); }},
        {"undo back to the first", [](CD3DScense& d) { d.RestoreUndo(0); },
         [](CTerrain& t) { t.TerrainData()->RestoreUndo(0); }},
    };
    CD3DScense& d = Editor();
    char ground[] = "ground.bmp";
    ASSERT_NE(d.CreateTerrain(ground, 16, 12, 0, 0, 0, 256, 2.0f, 64.0f, 0), nullptr);
    EditReference reference(16, 12);
    ASSERT_NE(reference.terrain, nullptr);
    ASSERT_NE(Edited(), nullptr);
    // Two generators with the same seed give the same sequence to each side. With a single shared
    // one, the second terrain would draw later numbers and get other hills.
    vokplat::Random15 viaRandom(7), directRandom(7);
    Edited()->TerrainData()->SetRandom(&viaRandom);
    reference.terrain->TerrainData()->SetRandom(&directRandom);
    // Comparing before the first step keeps a difference in creation from being blamed on an edit.
    ExpectSameTerrain(*Edited(), *reference.terrain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.display(d);
        c.terrain(*reference.terrain);
        // The comparison runs after each step, so the trace names the first operation that goes
        // apart.
        ExpectSameTerrain(*Edited(), *reference.terrain);
    }
    uint16_t tile = 0;
    uint8_t scale = 0, cell = 0, refCell = 0;
    uint16_t refTile = 0;
    uint8_t refScale = 0;
    d.GetTileInfo(tile, scale, cell);
    reference.terrain->GetTileInfo(refTile, refScale, refCell);
    EXPECT_EQ(tile, refTile);
    EXPECT_EQ(scale, refScale);
    EXPECT_EQ(cell, refCell);
    // The generators are locals and are destroyed before the reference terrain and the fixture's
    // display. Both terrains are therefore made to let go of them here.
    Edited()->TerrainData()->SetRandom(nullptr);
    reference.terrain->TerrainData()->SetRandom(nullptr);
}

TEST_F(TerrainEditDisplay, TheBrushStaysWithinOneToThirtyTwo) {
    using Op = void (CD3DScense::*)();
    // The operations on both sides move both or neither: growing from 32 x 5 leaves the height at
    // 5 although it has room, because the width has none. The operations on one side look at that
    // side alone.
    struct Case {
        const char* what;
        int width, height;
        Op op;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {"both grow: width at 32", 32, 5, &CD3DScense::BnClickedFillInc, 32, 5},
        {"both grow: height at 31", 5, 31, &CD3DScense::BnClickedFillInc, 6, 32},
        {"both shrink: width at 1", 1, 5, &CD3DScense::BnClickedFillDec, 1, 5},
        {"both shrink", 4, 2, &CD3DScense::BnClickedFillDec, 3, 1},
        {"width grows", 31, 1, &CD3DScense::BnClickedFillWInc, 32, 1},
        {"width at 32", 32, 1, &CD3DScense::BnClickedFillWInc, 32, 1},
        {"width at 1", 1, 7, &CD3DScense::BnClickedFillWDec, 1, 7},
        {"height grows", 3, 31, &CD3DScense::BnClickedFillHInc, 3, 32},
        {"height at 32", 3, 32, &CD3DScense::BnClickedFillHInc, 3, 32},
        {"height at 1", 3, 1, &CD3DScense::BnClickedFillHDec, 3, 1},
        {"height shrinks", 3, 2, &CD3DScense::BnClickedFillHDec, 3, 1},
    };
    CD3DScense& d = Editor();
    char ground[] = "ground.bmp";
    // The grid is 8 x 8 while the brush goes up to 32, so the limit of the brush does not depend
    // on the size of the terrain.
    ASSERT_NE(d.CreateTerrain(ground, 8, 8, 0, 0, 0, 256, 1.0f, 32.0f, 0), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size is set directly on the terrain, so no case depends on what the one before it
        // left.
        Edited()->Brush().width = c.width;
        Edited()->Brush().height = c.height;
        (d.*c.op)();
        EXPECT_EQ(d.GetBnClickeDFillW(), c.expectedWidth);
        EXPECT_EQ(d.GetBnClickeDFillH(), c.expectedHeight);
    }
}

TEST_F(TerrainEditDisplay, WithoutATerrainNothingAnswers) {
    CD3DScense& d = Editor();
    // The starting values are ones that no successful query here would give, so an output written
    // in spite of a failure can be noticed.
    int w = -1, h = -1;
    float cx = -1, unit = -1, cz = -1, grad = -1, x = -1, z = -1;
    bool flag = true;
    uint16_t layers = 9;
    char name[260] = "kept";
    EXPECT_EQ(d.GetBnClickeDFillW(), 0);
    EXPECT_EQ(d.GetBnClickeDFillH(), 0);
    EXPECT_FALSE(d.SetIsRSL(true));
    EXPECT_FALSE(d.GetTerrainParam(w, h, cx, unit, cz));
    EXPECT_FALSE(d.SetTerrainParam(8, 8, 1, 1, 1));
    EXPECT_FALSE(d.SetTerrainEdge(1));
    EXPECT_EQ(d.GetTerrainEdge(), 0);
    EXPECT_FALSE(d.GetClay(flag));
    EXPECT_FALSE(d.GetTerrainName(name));
    EXPECT_STREQ(name, "kept");
    EXPECT_FALSE(d.GetMaterialsLayers(layers));
    EXPECT_FALSE(d.GetTextureFile(name, 0));
    EXPECT_FALSE(d.GetLodTerrain(flag));
    EXPECT_FALSE(d.SetLodTerrain(true));
    EXPECT_FALSE(d.GetOriginXZ(x, z));
    EXPECT_FALSE(d.SetOriginXZ(1, 1));
    EXPECT_FALSE(d.GetGrad(grad));
    EXPECT_FALSE(d.SetGrad(1));
    EXPECT_FALSE(d.IsTerrain());
    EXPECT_FALSE(d.IsTerrainData());
    EXPECT_FALSE(d.SaveTerrain(name, false));
    EXPECT_EQ(d.AddUndo(), 0);
    // The strokes do nothing and do not fall over.
    d.UpDown(1);
    d.Smooth(1);
    d.BnClickedFillInc();
    EXPECT_EQ(w, -1);
    EXPECT_EQ(grad, -1);
    // Wireframe and cameras need only the scene.
    int wire = 0;
    EXPECT_TRUE(d.SetWireframe(1));
    EXPECT_TRUE(d.GetWireframe(wire));
    EXPECT_EQ(wire, 1);
    // A camera that cannot be found answers with kNoPoint in all three coordinates and not with
    // the origin, which is a real place in the world.
    const Vector3 none(kNoPoint, kNoPoint, kNoPoint);
    EXPECT_EQ(d.GetPosition(-1), none);
    EXPECT_EQ(d.GetTarget(20), none);
    EXPECT_EQ(d.GetPosition(7), none);
    EXPECT_FALSE(d.UnloadFont(-1));
    EXPECT_FALSE(d.UnloadFont(32));
    EXPECT_FALSE(d.UnloadFont(5)) << "no font in that slot";
}

TEST_F(TerrainEditDisplay, OnlyAClayTerrainAnswersItsGrid) {
    // The file describes a grid of 8 x 4 cells whose heights rise by 1 per column. It has to be
    // written before CreateClayTerrain, which is given the bare file name.
    ASSERT_TRUE(voktest::MakeTerrain(dir.file("c.cmp"), R"({"kind": "CMP", "width": 8, "height": 4,
        "cell_size": 2.0, "heights": {"kind": "plane", "base": 0, "dc": 1, "dr": 0}})"));
    CD3DScense& d = Editor();
    ASSERT_NE(d.CreateClayTerrain("clay", "c.cmp", 0), nullptr);
    int w = 0, h = 0;
    float cx = 0, unit = 0, cz = 0;
    EXPECT_TRUE(d.GetTerrainParam(w, h, cx, unit, cz));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    // The file has one cell size, and it is returned for both directions.
    EXPECT_FLOAT_EQ(cx, 2.0f);
    EXPECT_FLOAT_EQ(cz, 2.0f);
    // A clay terrain counts as a terrain but has no editable data, which is why the brush width
    // reads 0 here just as it does with no terrain at all.
    EXPECT_TRUE(d.IsTerrain());
    EXPECT_FALSE(d.IsTerrainData());
    EXPECT_EQ(d.GetBnClickeDFillW(), 0);
}

TEST_F(TerrainEditDisplay, RefusedValuesLeaveTheTerrainWhole) {
    CD3DScense& d = Editor();
    char ground[] = "ground.bmp";
    ASSERT_NE(d.CreateTerrain(ground, 8, 6, 0, 0, 0, 256, 1.0f, 32.0f, 0), nullptr);
    CTerrainData* data = Edited()->TerrainData();
    // The accepted cases change the terrain for those after them, and the checks below the loop
    // read the values they leave. The size must be repeated unchanged, since SetTerrainParam does
    // not resize. The border may reach half the shorter side: 6 / 2 = 3 is taken and 4 is refused.
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool accepted;
    } cases[] = {
        {"another width", [&] { return d.SetTerrainParam(16, 6, 1, 1, 1); }, false},
        {"another height", [&] { return d.SetTerrainParam(8, 7, 1, 1, 1); }, false},
        {"cell size 0", [&] { return d.SetTerrainParam(8, 6, 0, 1, 1); }, false},
        {"negative unit", [&] { return d.SetTerrainParam(8, 6, 1, -1, 1); }, false},
        {"cell depth not a number", [&] { return d.SetTerrainParam(8, 6, 1, 1, kEditNaN); }, false},
        {"new cell sizes", [&] { return d.SetTerrainParam(8, 6, 3, 0.5f, 4); }, true},
        {"height scale 0", [&] { return d.SetGrad(0); }, false},
        {"negative height scale", [&] { return d.SetGrad(-2); }, false},
        {"height scale not a number", [&] { return d.SetGrad(kEditNaN); }, false},
        {"infinite height scale", [&] { return d.SetGrad(std::numeric_limits<float>::infinity()); }, false},
        {"new height scale", [&] { return d.SetGrad(0.25f); }, true},
        {"border past half the grid", [&] { return d.SetTerrainEdge(4); }, false},
        {"negative border", [&] { return d.SetTerrainEdge(-1); }, false},
        {"border of half the grid", [&] { return d.SetTerrainEdge(3); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The values are read again for each case, because an accepted call before it may have
        // changed them.
        const int w = data->m_nWidth, h = data->m_nHeight;
        const float sx = data->m_fCellSizeX, sz = data->m_fCellSizeZ, grad = data->m_fHeightScale;
        EXPECT_EQ(c.call(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(data->m_nWidth, w);
            EXPECT_EQ(data->m_nHeight, h);
            // Exact comparison is right here: a refused call must not write the value at all, not
            // even one close to it.
            EXPECT_EQ(data->m_fCellSizeX, sx);
            EXPECT_EQ(data->m_fCellSizeZ, sz);
            EXPECT_EQ(data->m_fHeightScale, grad);
        }
    }
    // The render object draws and strokes with the values the queries use.
    EXPECT_FLOAT_EQ(Edited()->GetUnitSize(), 3.0f);
    EXPECT_FLOAT_EQ(Edited()->GetHeightScale(), 0.25f);
    int w = 0, h = 0;
    float cx = 0, unit = 0, cz = 0, grad = 0;
    EXPECT_TRUE(d.GetTerrainParam(w, h, cx, unit, cz));
    EXPECT_FLOAT_EQ(cx, 3.0f);
    // The unit given to SetTerrainParam is kept apart from the height scale: it is still 0.5 after
    // SetGrad(0.25).
    EXPECT_FLOAT_EQ(unit, 0.5f);
    EXPECT_FLOAT_EQ(cz, 4.0f);
    EXPECT_TRUE(d.GetGrad(grad));
    EXPECT_FLOAT_EQ(grad, 0.25f);
    EXPECT_EQ(d.GetTerrainEdge(), 3);
    // A stroke of one world unit at a quarter-unit scale is four steps.
    d.AddUndo();
    // A brush of one vertex at offset 0, 0 works on the middle of the grid. For 8 x 6 cells that
    // is column 4, row 3, the vertex read below.
    Edited()->Brush() = CTerrain::SBrush{0, 0, 1, 1};
    d.UpDown(1.0f);
    EXPECT_EQ(data->GetGridHeight(4, 3), 4);
    // Names are cut to the callers' fields; indices outside the table are
    // refused.
    char name[260];
    EXPECT_TRUE(d.GetTextureFile(name, 0));
    EXPECT_STREQ(name, "ground.bmp");
    EXPECT_FALSE(d.GetTextureFile(name, 8));
    EXPECT_FALSE(d.GetTextureFile(name, -1));
    uint16_t layers = 0;
    EXPECT_TRUE(d.GetMaterialsLayers(layers));
    EXPECT_EQ(layers, 1);
    // Sizes outside the data's bounds make no terrain.
    EXPECT_EQ(d.CreateTerrain(ground, 0, 8, 0, 0, 0, 256, 1.0f, 32.0f, 0), nullptr);
    EXPECT_EQ(d.CreateTerrain(ground, 8, 5000, 0, 0, 0, 256, 1.0f, 32.0f, 0), nullptr);
    EXPECT_EQ(d.CreateTerrain(ground, 8, 8, 0, 0, 0, 256, kEditNaN, 32.0f, 0), nullptr);
}

TEST_F(TerrainEditDisplay, TheBrushFollowsTheSensorsExamples) {
    CD3DScense& d = Editor();
    VokD3D::SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    Entity* e = o->pcEntity.Get();
    ASSERT_NE(e, nullptr);
    struct Case {
        const char* what;
        // c, dq, eq and fq are the sensor quaternion with its real part first. g, h and l are
        // turns in degrees about z, y and x, and m divides 8.5 to give the factor K.
        float c, dq, eq, fq, g, h, l, m;
        float x, zpos;
    } cases[] = {
        {"upright, identity", 1, 0, 0, 0, 0, 0, 0, 8.5f, 0.0f, -3.0f},
        // Turned nearly flat: up = (0, cos 80, -sin 80); the jump from 0
        // mirrors x.
        {"flat, mirrored", 1, 0, 0, 0, 0, 0, 80, 8.5f, 8.3708659f, -10.0239905f},
        {"flat again: from 8.37 to -8.37 is a jump too", 1, 0, 0, 0, 0, 0, 80, 8.5f, 8.3708659f, -10.0239905f},
        {"upright again", 1, 0, 0, 0, 0, 0, 0, 8.5f, 0.0f, -3.0f},
        // K = 4: x = -sin 40 x 8.5 x 4, mirrored, then clamped to 9.
        {"a quarter of the scale: clamped", 1, 0, 0, 0, 0, 0, 40, 2.125f, 9.0f, -4.9886223f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 5 and 6 become the entity's y and z. Its x comes from the brush, and the z from
        // GetBrushPos is a separate value that does not place the entity.
        ASSERT_TRUE(d.TranslateBrush(nullptr, voktest::kModel, 5, 6, c.c, c.dq, c.eq, c.fq, c.g, c.h, c.l, c.m));
        float x = 0, z = 0;
        d.GetBrushPos(x, z);
        EXPECT_NEAR(x, c.x, 1e-3f);
        EXPECT_NEAR(z, c.zpos, 1e-3f);
        const Vector3 at = e->GetTranslate();
        EXPECT_NEAR(at.x, c.x, 1e-3f);
        EXPECT_FLOAT_EQ(at.y, 5.0f);
        EXPECT_FLOAT_EQ(at.z, 6.0f);
    }
    // No scale, or readings that are not numbers: the brush stays.
    float x0 = 0, z0 = 0, x = 0, z = 0;
    d.GetBrushPos(x0, z0);
    // A scale of 0 cannot be divided by. The call still answers true and leaves the brush alone,
    // whereas a reading that is not a number answers false.
    EXPECT_TRUE(d.TranslateBrush(nullptr, voktest::kModel, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(d.TranslateBrush(nullptr, voktest::kModel, 1, 2, kEditNaN, 0, 0, 0, 0, 0, 0, 8.5f));
    d.GetBrushPos(x, z);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(z, z0);
}

// The brush against an independent computation: the sensor quaternion's
// XYZ angles taken from its matrix, the turns composed as quaternions and
// the up vector turned, all in Eigen.
TEST_F(TerrainEditDisplay, TheBrushAgreesWithAnIndependentComputation) {
    CD3DScense& d = Editor();
    ASSERT_NE(Own(voktest::kModel), nullptr);
    // The fixed seed gives the same readings in each run, so the case number in a failure message
    // can be looked up again.
    std::mt19937 rng(61);
    // Scales from 2 to 20 make the factor 8.5 / m run from 4.25 down to 0.425. Below 0.8 the
    // mirroring cannot happen, so both behaviours are covered.
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f), scale(2.0f, 20.0f);
    // Four normally distributed components, normalized, give turns spread evenly over all
    // orientations; uniform components would favour some of them.
    std::normal_distribution<float> component(0.0f, 1.0f);
    float lastX = 0.0f;
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        Eigen::Quaternionf q(component(rng), component(rng), component(rng), component(rng));
        q.normalize();
        const float g = angle(rng), h = angle(rng), l = angle(rng), m = scale(rng);
        ASSERT_TRUE(d.TranslateBrush(nullptr, voktest::kModel, 0, 0, q.w(), q.x(), q.y(), q.z(), g, h, l, m));

        const Eigen::Matrix3d r = q.cast<double>().toRotationMatrix();
        // R = Rx(a) Ry(b) Rz(c): r(0, 2) = sin b.
        const double b = std::asin(std::clamp(r(0, 2), -1.0, 1.0));
        if (std::fabs(std::cos(b)) < 1e-3) continue;  // near the poles the split is not unique
        // Both arguments of each atan2 carry the factor cos b, which is not negative for b from
        // asin and so cancels. It vanishes at the poles, hence the test above.
        const double a = std::atan2(-r(1, 2), r(2, 2)), c = std::atan2(-r(0, 1), r(0, 0));
        const double deg = M_PI / 180.0;
        auto about = [&](Eigen::Vector3d axis, double degrees) { return Eigen::AngleAxisd(degrees * deg, axis); };
        // The angles about x and y change sign and the one about z does not; this is the
        // convention the display is expected to follow.
        const double ax = -a / deg, ay = -b / deg, az = c / deg;
        Eigen::Quaterniond turn = Eigen::Quaterniond(about(Eigen::Vector3d::UnitX(), ax)) *
                                  about(Eigen::Vector3d::UnitY(), ay) * about(Eigen::Vector3d::UnitZ(), az);
        // Multiplying from the left applies each new turn after those before it and about the
        // fixed axes: first x by -l, then y by -h, then z by -g.
        turn = Eigen::Quaterniond(about(Eigen::Vector3d::UnitX(), -l)) * turn;
        turn = Eigen::Quaterniond(about(Eigen::Vector3d::UnitY(), -h)) * turn;
        turn = Eigen::Quaterniond(about(Eigen::Vector3d::UnitZ(), -g)) * turn;
        const Eigen::Vector3d up = turn * Eigen::Vector3d::UnitY();
        // Only the part of up in the y-z plane counts. Dividing by its length puts the brush on a
        // circle of radius 8.5 whatever the x part is; a length near 0 has no direction and is
        // skipped.
        const double p = std::hypot(up.y(), up.z());
        if (p < 1e-3) continue;
        const double k = 8.5 / m;
        double zpos = 0, x = 0;
        // Both branches give a position between -11.5 and -3. The lower one uses the opposite
        // direction, so up.y = -1 gives -3 just as up.y = 1 does.
        if (up.y() > 0) {
            zpos = up.y() * 8.5 / p - 11.5;
            x = up.z() * 8.5 / p * k;
        } else {
            zpos = -11.5 - up.y() * 8.5 / p;
            x = -8.5 * up.z() / p * k;
        }
        const double flat = std::fabs(k * up.z() / p), jump = std::fabs(lastX - x);
        // Too near either threshold, single precision may fall on the other
        // side.
        const bool nearEdge = std::fabs(flat - 0.8) < 1e-3 || std::fabs(jump - 4.25 * k) < 1e-2;
        if (flat > 0.8 && jump >= 4.25 * k) x = -x;
        // The value is remembered after the mirroring but before the clamp to 9, so the next jump
        // is measured from the true position and not from the limit.
        lastX = static_cast<float>(x);
        if (nearEdge) {
            // Takes over the display's own last value, so an uncertain decision in this case does
            // not spoil the ones that follow.
            lastX = d.BrushLastX();
            continue;
        }
        x = std::clamp(x, -9.0, 9.0);
        float gotX = 0, gotZ = 0;
        d.GetBrushPos(gotX, gotZ);
        EXPECT_NEAR(gotX, x, 2e-3) << "case " << i;
        EXPECT_NEAR(gotZ, zpos, 2e-3) << "case " << i;
        ++compared;
    }
    // Guards against the skips above quietly emptying the test: more than 300 of the 400 readings
    // must really have been compared.
    EXPECT_GT(compared, 300);
}
