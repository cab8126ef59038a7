// Editing the editable terrain: material operations, the brush outline and
// the selection overlay, and the brush operations, against a model of the
// brush rules written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"
#include "platform/Random.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

std::unique_ptr<CTerrainData> Flat(int w, int h, float heightScale = 10.0f, int materials = 1) {
    auto d = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    EXPECT_TRUE(d->NewData("base.jpg", w, h, 0, 0, 0, 256, 1.0f, 256.0f));
    d->m_fHeightScale = heightScale;
    d->m_nMaterialCount = static_cast<uint16_t>(materials);
    for (int i = 0; i < materials; ++i) d->m_fTextureScales[i] = 1.0f;
    return d;
}

void SetBrush(CTerrain& t, int x, int z, int w, int h) {
    t.Brush().x = x, t.Brush().z = z, t.Brush().width = w, t.Brush().height = h;
}

int16_t H(const CTerrainData& d, int c, int r) { return d.m_heights[d.Vertex(c, r)]; }

struct TerrainBrushCase {
    int x, z, w, h;
};

}  // namespace

// ---- brush examples --------------------------------------------------------------------------

TEST(TerrainBrush, Examples) {
    // UpDown strokes start from the latest snapshot and truncate toward zero.
    {
        auto d = Flat(8, 8);
        CTerrain t(nullptr, d.get(), "t");
        SetBrush(t, 0, 0, 1, 1);
        struct Step {
            float amount;
            int expected;
        } steps[] = {{30, 3}, {60, 6}, {-15, -1}, {-9, 0}, {1e9f, 32767}, {-1e9f, -32768}};
        d->AddUndo();
        for (const Step& s : steps) {
            t.UpDown(s.amount);
            EXPECT_EQ(H(*d, 4, 4), s.expected) << s.amount;
            EXPECT_EQ(H(*d, 5, 5), s.expected) << s.amount;
            EXPECT_EQ(H(*d, 6, 5), 0) << "outside the 1 x 1 brush";
        }
        // Saturation, not a wrap into a pit, from a high snapshot.
        std::fill(d->m_heights.begin(), d->m_heights.end(), int16_t(10000));
        d->AddUndo();
        t.UpDown(300000.0f);
        EXPECT_EQ(H(*d, 4, 4), 32767);
    }
    // The latest snapshot is the one stored last, not the one restored last.
    {
        auto d = Flat(8, 8);
        CTerrain t(nullptr, d.get(), "t");
        d->AddUndo();  // all 0
        std::fill(d->m_heights.begin(), d->m_heights.end(), int16_t(7));
        d->AddUndo();  // all 7
        d->RestoreUndo(0);
        t.UpDown(10.0f);
        EXPECT_EQ(H(*d, 4, 4), 8);
    }
    // Without a snapshot the current heights are the base; a height scale of
    // 0 or not finite edits nothing.
    for (float scale : {10.0f, 0.0f, NAN, INFINITY}) {
        auto d = Flat(8, 8, scale);
        d->m_heights[d->Vertex(4, 4)] = 2;
        CTerrain t(nullptr, d.get(), "t");
        t.UpDown(20.0f);
        t.UpDownVertexSel(20.0f);
        EXPECT_EQ(H(*d, 4, 4), scale == 10.0f ? 4 : 2) << scale;
    }
    // Smooth: the mean of the four snapshot neighbours less the lowering.
    for (int sign : {1, -1}) {
        auto d = Flat(8, 8);
        d->m_heights[d->Vertex(4, 5)] = int16_t(1 * sign);
        d->m_heights[d->Vertex(4, 3)] = int16_t(2 * sign);
        d->m_heights[d->Vertex(3, 4)] = int16_t(2 * sign);
        d->m_heights[d->Vertex(5, 4)] = int16_t(2 * sign);
        d->AddUndo();
        CTerrain t(nullptr, d.get(), "t");
        SetBrush(t, 0, 0, 0, 0);
        t.Smooth(0);
        EXPECT_EQ(H(*d, 4, 4), sign);
    }
    // A 1 x 1 brush: four vertices, one cell.
    {
        auto d = Flat(8, 8);
        CTerrain t(nullptr, d.get(), "t");
        SetBrush(t, -1, 2, 1, 1);
        t.UpDown(10.0f);
        t.BltBround(0x23);
        int raised = 0, filled = 0;
        for (int16_t v : d->m_heights) raised += v != 0;
        for (uint8_t c : d->m_cellMaterials) filled += c != 0;
        EXPECT_EQ(raised, 4);
        EXPECT_EQ(filled, 1);
        EXPECT_EQ(d->m_cellMaterials[d->Cell(4 - 1 + 1, 4 + 2 + 1)], 0x23);
    }
    // Brushes past the far and the near edges edit only what is inside.
    {
        auto d = Flat(8, 8);
        CTerrain t(nullptr, d.get(), "t");
        SetBrush(t, 3, 3, 4, 4);
        t.UpDown(10.0f);
        SetBrush(t, -7, -7, 4, 4);
        t.UpDown(10.0f);
        t.BltBround(1);
        int raised = 0, filled = 0;
        for (int16_t v : d->m_heights) raised += v != 0;
        for (uint8_t c : d->m_cellMaterials) filled += c != 0;
        EXPECT_EQ(raised, 2 * 2 + 2 * 2);  // columns 7..8 x rows 7..8, and 0..1 x 0..1
        EXPECT_EQ(filled, 1);              // only cell (0, 0); the border is never written
        EXPECT_EQ(d->m_cellMaterials[d->Cell(1, 1)], 1);
    }
    // InvVertexSel before any selection selects all; HideVertexSel hides all.
    {
        auto d = Flat(4, 4);
        CTerrain t(nullptr, d.get(), "t");
        t.ReachUpDown(5, false);
        t.HideVertexSel();
        EXPECT_TRUE(t.Selection().empty());
        t.InvVertexSel();
        ASSERT_EQ(t.Selection().size(), d->VertexCount());
        for (uint8_t s : t.Selection()) EXPECT_EQ(s, 1);
        t.HideVertexSel();
        for (uint8_t s : t.Selection()) EXPECT_EQ(s, 0);
        for (uint8_t f : d->m_vertexFlags) EXPECT_EQ(f, 1);
        t.ShowAllVertex();
        for (uint8_t f : d->m_vertexFlags) EXPECT_EQ(f, 0);
    }
    // ReachUpDown (5, false) sets the vertices of byte 1, not those of 2.
    {
        auto d = Flat(4, 4);
        CTerrain t(nullptr, d.get(), "t");
        SetBrush(t, -2, -2, 1, 1);
        t.VertexSel(1);
        SetBrush(t, 1, 1, 1, 1);
        t.VertexSel(2);
        t.ReachUpDown(5, false);
        EXPECT_EQ(H(*d, 0, 0), 5);
        EXPECT_EQ(H(*d, 1, 1), 5);
        EXPECT_EQ(H(*d, 3, 3), 0);
        EXPECT_EQ(H(*d, 4, 4), 0);
        EXPECT_EQ(H(*d, 2, 2), 0);
    }
    // GetTileInfo over a 2 x 2 brush reports the cell at offset (1, 1).
    {
        auto d = Flat(8, 8);
        CTerrain t(nullptr, d.get(), "t");
        SetBrush(t, 0, 0, 2, 2);
        t.TileTexScale(0x0101, 2);
        SetBrush(t, 1, 1, 1, 1);
        t.TileTexScale(0x0303, 7);
        t.BltBround(0x31);
        unsigned short tex = 0;
        unsigned char scale = 0, cell = 0;
        SetBrush(t, 0, 0, 2, 2);
        t.GetTileInfo(tex, scale, cell);
        EXPECT_EQ(tex, 0x0303);
        EXPECT_EQ(scale, 7);
        EXPECT_EQ(cell, 0x31);
        SetBrush(t, 40, 40, 2, 2);  // no cell inside: untouched
        tex = 9;
        t.GetTileInfo(tex, scale, cell);
        EXPECT_EQ(tex, 9);
    }
}

// ---- brushes against the model -----------------------------------------------------------------

namespace {

// The brush rules, written from their description: vertices (W>>1)+x+i,
// (H>>1)+z+j for i in 0..w, j in 0..h inside 0..W x 0..H; cells at +1 inside
// 1..W x 1..H of the bordered layers; strokes from the latest snapshot,
// saturated; the selection made on first use.
struct BrushModel {
    int W, H;
    float scale;
    std::vector<int16_t> heights, snapshot;
    std::vector<uint8_t> selection, flags, cells, tileScales;
    std::vector<uint16_t> tileTextures;
    int bx = 0, bz = 0, bw = 1, bh = 1;

    size_t V(int c, int r) const { return size_t(c) + size_t(r) * size_t(W + 1); }
    size_t C(int c, int r) const { return size_t(c) + size_t(r) * size_t(W + 2); }
    static int16_t Sat(long long v) { return int16_t(std::clamp<long long>(v, -32768, 32767)); }
    template <class F>
    void Vertices(F f) const {
        for (int j = 0; j <= bh; ++j)
            for (int i = 0; i <= bw; ++i) {
                const int c = (W >> 1) + bx + i, r = (H >> 1) + bz + j;
                if (c >= 0 && c <= W && r >= 0 && r <= H) f(c, r);
            }
    }
    template <class F>
    void Cells(F f) const {
        for (int i = 0; i < bw; ++i)
            for (int j = 0; j < bh; ++j) {
                const int c = (W >> 1) + bx + i + 1, r = (H >> 1) + bz + j + 1;
                if (c >= 1 && c <= W && r >= 1 && r <= H) f(C(c, r));
            }
    }
    const std::vector<int16_t>& Base() const { return snapshot.empty() ? heights : snapshot; }
    void UpDown(float a) {
        const long long d = static_cast<long long>(std::trunc(double(a) / scale));
        const auto base = Base();
        Vertices([&](int c, int r) { heights[V(c, r)] = Sat(base[V(c, r)] + d); });
    }
    void Smooth(int k) {
        const auto s = Base();
        Vertices([&](int c, int r) {
            if (c < 1 || c > W - 1 || r < 1 || r > H - 1) return;
            const int sum = s[V(c, r + 1)] + s[V(c, r - 1)] + s[V(c - 1, r)] + s[V(c + 1, r)];
            heights[V(c, r)] = Sat(sum / 4 - k);
        });
    }
    void Zero() {
        Vertices([&](int c, int r) { heights[V(c, r)] = 0; });
    }
    void Reach(float a, bool add) {
        if (selection.empty()) return;
        for (size_t v = 0; v < selection.size(); ++v)
            if (selection[v] == 1) heights[v] = Sat(static_cast<long long>(std::trunc(add ? heights[v] + a : a)));
    }
    void Sel(uint8_t value) {
        if (selection.empty()) selection.assign(heights.size(), 0);
        for (int i = 0; i < bw; ++i)
            for (int j = 0; j < bh; ++j)
                for (int dc = 0; dc < 2; ++dc)
                    for (int dr = 0; dr < 2; ++dr) {
                        const int c = (W >> 1) + bx + i + dc, r = (H >> 1) + bz + j + dr;
                        if (c >= 0 && c <= W && r >= 0 && r <= H) selection[V(c, r)] = value;
                    }
    }
    void SelClear(uint8_t value) { std::fill(selection.begin(), selection.end(), value); }
    void Inv() {
        if (selection.empty()) selection.assign(heights.size(), 1);
        else
            for (auto& b : selection) b = uint8_t(1 - b);
    }
    void Hide() {
        for (size_t v = 0; v < selection.size(); ++v)
            if (selection[v]) selection[v] = 0, flags[v] = 1;
    }
    void ShowAll() { std::fill(flags.begin(), flags.end(), 0); }
    void UpDownSel(float a) {
        if (selection.empty()) return;
        const long long d = static_cast<long long>(std::trunc(double(a) / scale));
        for (size_t v = 0; v < selection.size(); ++v)
            if (selection[v]) heights[v] = Sat(heights[v] + d);
    }
    void Blt(uint8_t b) {
        Cells([&](size_t c) { cells[c] = b; });
    }
    void TileTex(uint16_t t, uint8_t s) {
        Cells([&](size_t c) { tileTextures[c] = t, tileScales[c] = s; });
    }
};

}  // namespace

TEST(TerrainBrush, RandomStrokesFollowTheModel) {
    const int W = 33, Hh = 17;
    auto d = Flat(W, Hh, 2.5f);
    CTerrain t(nullptr, d.get(), "t");
    BrushModel m{
        W, Hh, 2.5f, d->m_heights, {}, {}, d->m_vertexFlags, d->m_cellMaterials, d->m_tileScales, d->m_tileTextures};
    std::mt19937 rng(17);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 3000; ++step) {
        // Brushes reach past every edge.
        m.bx = pick(-(W >> 1) - 10, (W >> 1) + 4);
        m.bz = pick(-(Hh >> 1) - 10, (Hh >> 1) + 4);
        m.bw = pick(0, 12);
        m.bh = pick(0, 12);
        SetBrush(t, m.bx, m.bz, m.bw, m.bh);
        const int op = pick(0, 14);
        const float amount = std::uniform_real_distribution<float>(-3000.0f, 3000.0f)(rng);
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op << " brush " << m.bx << "," << m.bz << " "
                                        << m.bw << "x" << m.bh);
        switch (op) {
        case 0: t.UpDown(amount), m.UpDown(amount); break;
        case 1: {
            const int k = pick(-2, 2);
            t.Smooth(k), m.Smooth(k);
            break;
        }
        case 2: t.Zero(), m.Zero(); break;
        case 3: {
            const bool add = pick(0, 1);
            t.ReachUpDown(amount / 10, add), m.Reach(amount / 10, add);
            break;
        }
        case 4:
        case 5: {
            const uint8_t v = uint8_t(pick(0, 2));
            t.VertexSel(v), m.Sel(v);
            break;
        }
        case 6: {
            const uint8_t v = uint8_t(pick(0, 1));
            t.VertexSelClear(v), m.SelClear(v);
            break;
        }
        case 7: t.InvVertexSel(), m.Inv(); break;
        case 8: t.HideVertexSel(), m.Hide(); break;
        case 9:
            if (pick(0, 5) == 0) t.ShowAllVertex(), m.ShowAll();
            break;
        case 10: t.UpDownVertexSel(amount), m.UpDownSel(amount); break;
        case 11: {
            const uint8_t b = uint8_t(pick(0, 255));
            t.BltBround(b), m.Blt(b);
            break;
        }
        case 12: {
            const uint16_t tt = uint16_t(pick(0, 65535));
            const uint8_t s = uint8_t(pick(0, 255));
            t.TileTexScale(tt, s), m.TileTex(tt, s);
            break;
        }
        case 13: {
            unsigned short tex = 1234, mTex = 1234;
            unsigned char scale = 77, cell = 88, mScale = 77, mCell = 88;
            t.GetTileInfo(tex, scale, cell);
            m.Cells([&](size_t c) { mTex = m.tileTextures[c], mScale = m.tileScales[c], mCell = m.cells[c]; });
            EXPECT_EQ(tex, mTex);
            EXPECT_EQ(scale, mScale);
            EXPECT_EQ(cell, mCell);
            break;
        }
        case 14:
            d->AddUndo();
            m.snapshot = m.heights;
            break;
        }
        ASSERT_EQ(d->m_heights, m.heights);
        ASSERT_EQ(t.Selection(), m.selection);
        ASSERT_EQ(d->m_vertexFlags, m.flags);
        ASSERT_EQ(std::vector<uint8_t>(d->m_cellMaterials.begin(), d->m_cellMaterials.begin() + m.cells.size()),
                  m.cells);
        ASSERT_EQ(d->m_tileScales, m.tileScales);
        ASSERT_EQ(d->m_tileTextures, m.tileTextures);
    }
}

// ---- materials ----------------------------------------------------------------------------------

namespace {

struct EditScene {
    voktest::TempDir dir;
    voktest::RecordingDriver driver;
    voktest::StockResourceManager resources;
    SceneManager scene{nullptr};
    EditScene() {
        std::filesystem::create_directories(dir.file("res"));
        for (const char* f : {"res/alpha.tga", "res/Terrain_select.tga", "a.bmp", "b.bmp", "c.bmp", "d.bmp"})
            dir.write(f, "image");
        resources.SetResourceRoot(dir.path().c_str());
        resources.SetMultiMediaDriver(&driver);
        scene.SetDriver(&driver);
        scene.SetResourceManager(&resources);
    }
    ~EditScene() {
        scene.SetTerrain(nullptr);
        resources.UnloadAllResources(RESPOOL_TEXTURE, true);
        scene.SetDriver(nullptr);
    }
    int Users(const char* name) {
        Resource* r = resources.GetResource(RESPOOL_TEXTURE, name);
        return r ? r->GetRefCount() + 1 : 0;
    }
};

}  // namespace

TEST(TerrainMaterials, AddDeleteSwapAndWireframe) {
    EditScene s;
    auto d = Flat(8, 8, 1.0f, 1);
    std::snprintf(d->m_szTextureNames[0], CTerrainData::kNameSize, "a.bmp");
    auto* t = new CTerrain(&s.scene, d.get(), "t");
    s.scene.SetTerrain(t);
    ASSERT_TRUE(t->Create());
    const int transitionUsers = s.Users("res\\alpha.tga");
    for (const char* name : {"b.bmp", "c.bmp", "d.bmp"}) t->AddMaterials(name);
    ASSERT_EQ(d->m_nMaterialCount, 4);
    EXPECT_EQ(s.Users("res\\alpha.tga"), transitionUsers + 3);
    const Material& added = d->m_materials[3];
    EXPECT_EQ(added.ambient, (Color4{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(added.type, 14);
    EXPECT_FLOAT_EQ(d->m_fTextureScales[3], 4.0f);
    ASSERT_NE(t->GetTile(3), nullptr);
    EXPECT_EQ(t->GetTile(3)->Arrays().CoordinateSets(), 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t->GetTile(i)->GetMaterial(), &d->m_materials[i]);

    // Cells: A of material 2 with an inset, B of 3 (orientation 5) with one,
    // C of 1.
    const size_t A = d->Cell(1, 1), B = d->Cell(2, 1), C = d->Cell(3, 1);
    d->m_cellMaterials[A] = 2, d->m_tileTextures[A] = 0x0053, d->m_tileScales[A] = 0x12;
    d->m_cellMaterials[B] = 0x53, d->m_tileTextures[B] = 0x0042, d->m_tileScales[B] = 0x13;
    d->m_cellMaterials[C] = 1;

    // Out of range: nothing.
    for (int bad : {0, -1, 4, 9}) t->DelMaterials(bad);
    EXPECT_EQ(d->m_nMaterialCount, 4);
    t->SetTexGradation("x", "y", 0, 1);
    t->SetTexGradation("x", "y", 1, 4);
    EXPECT_STREQ(d->m_szTextureNames[1], "b.bmp");

    t->DelMaterials(2);
    EXPECT_EQ(d->m_nMaterialCount, 3);
    EXPECT_STREQ(d->m_szTextureNames[2], "d.bmp");
    EXPECT_EQ(t->GetTile(3), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t->GetTile(i)->GetMaterial(), &d->m_materials[i]);
    EXPECT_EQ(d->m_cellMaterials[A], 1) << "the former cells of 2 show 1";
    EXPECT_EQ(d->m_tileTextures[A], 0);
    EXPECT_EQ(d->m_tileScales[A], 0);
    EXPECT_EQ(d->m_cellMaterials[B], 0x52) << "cells above move down one and keep their insets";
    EXPECT_EQ(d->m_tileTextures[B], 0x0042);
    EXPECT_EQ(d->m_tileScales[B], 0x13);
    EXPECT_EQ(s.Users("res\\alpha.tga"), transitionUsers + 2) << "the material gave back its transition image";
    EXPECT_EQ(s.Users("c.bmp"), 0);

    // Swapping the drawing order of 1 and 2 keeps each texture on its cells.
    const std::string one = d->m_szTextureNames[1], two = d->m_szTextureNames[2];
    t->SetTexGradation(d->m_szTextureNames[1], d->m_szTextureNames[2], 1, 2);
    EXPECT_EQ(d->m_szTextureNames[1], two);
    EXPECT_EQ(d->m_szTextureNames[2], one);
    EXPECT_EQ(d->m_cellMaterials[A], 2);
    EXPECT_EQ(d->m_cellMaterials[C], 2);
    EXPECT_EQ(d->m_cellMaterials[B], 0x51);

    // The base material takes a new texture; none is current: nothing.
    t->SetMaterialsId(0);
    t->ChangeBaseMaterials("b.bmp");
    EXPECT_STREQ(d->m_szTextureNames[0], "b.bmp");
    EXPECT_EQ(s.Users("a.bmp"), 0);
    t->SetMaterialsId(-1);
    t->ChangeBaseMaterials("c.bmp");
    EXPECT_STREQ(d->m_szTextureNames[0], "b.bmp");

    s.scene.SceneSettings().wireframe = 1;
    t->ChangeWireframe();
    for (const Material& m : d->m_materials) EXPECT_EQ(m.fillMode, 1);

    // Eight at most: the ninth is refused.
    for (int i = 0; i < 7; ++i) t->AddMaterials("d.bmp");
    EXPECT_EQ(d->m_nMaterialCount, 8);
    for (int i = 0; i < 8; ++i) EXPECT_NE(t->GetTile(i), nullptr);
    // Everything given back when the terrain goes.
    s.scene.SetTerrain(nullptr);
    for (const char* name : {"res\\alpha.tga", "b.bmp", "c.bmp", "d.bmp", "res\\Terrain_select.tga"})
        EXPECT_EQ(s.Users(name), 0) << name;
}

TEST(TerrainMaterials, LodSwitchAndSplitOnlyVertices) {
    EditScene s;
    s.scene.SceneSettings().lodDistance = 100.0f;
    auto d = Flat(4, 4);
    CTerrain t(&s.scene, d.get(), "t");
    EXPECT_TRUE(t.GetLodTerrain());
    t.SetLodTerrain(false);
    EXPECT_FALSE(t.GetLodTerrain());
    t.SetTileLimit(16);
    ASSERT_TRUE(t.Create());
    // A vertex carrying only the split flag still draws; any other bit hides.
    d->m_vertexFlags[d->Vertex(1, 1)] = 0x40;
    d->m_vertexFlags[d->Vertex(3, 3)] = 0x41;
    t.BeginCells();
    ASSERT_EQ(t.AddCell(-1, -1, nullptr, 0), 1);
    EXPECT_EQ(t.GetTile(0)->Arrays().VertexCount(), 6);
    ASSERT_EQ(t.AddCell(0, 0, nullptr, 0), 1);  // corner (1, 1) of this cell is hidden
    EXPECT_EQ(t.GetTile(0)->Arrays().VertexCount(), 6);
}

// ---- overlays -----------------------------------------------------------------------------------

TEST(TerrainOverlay, OutlineAtTheBrushCornersAndSelectionOnSelectedCells) {
    EditScene s;
    auto d = Flat(8, 8, 0.5f);
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 8; ++c) d->m_heights[d->Vertex(c, r)] = int16_t(c + 10 * r);
    auto* t = new CTerrain(&s.scene, d.get(), "t");
    s.scene.SetTerrain(t);
    t->SetTileLimit(64);
    ASSERT_TRUE(t->Create());
    t->BeginCells();
    for (int z = -4; z < 4; ++z)
        for (int x = -4; x < 4; ++x) ASSERT_EQ(t->AddCell(x, z, nullptr, 0), 1);
    RenderOperation op;
    s.driver.ClearLog();
    t->Render(&op);
    EXPECT_EQ(s.driver.CountOf("RenderPrimitive"), 1) << "no overlays while switched off";

    t->SetIsRSL(true);
    struct Case {
        int x, z, w, h;
    } cases[] = {{-1, 0, 2, 3}, {3, 3, 4, 4}, {-9, -9, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z << " " << c.w << "x" << c.h);
        SetBrush(*t, c.x, c.z, c.w, c.h);
        s.driver.ClearLog();
        t->Render(&op);
        ASSERT_GE(s.driver.draws.size(), 2u);
        const voktest::DrawnRecord& lines = s.driver.draws[1];
        EXPECT_EQ(lines.primitiveType, RENDER_LINE_LIST);
        EXPECT_EQ(lines.vertexFormat, 1u);
        ASSERT_EQ(lines.vertexCount, 8u);
        EXPECT_EQ(lines.material.type, 9);
        auto height = [&](int col, int row) {
            return d->WorldHeight(std::clamp(col, 0, 8), std::clamp(row, 0, 8)) + 0.01f;
        };
        const float x0 = float(c.x), z0 = float(c.z), x1 = x0 + c.w, z1 = z0 + c.h;
        const int cc = 4 + c.x, cr = 4 + c.z;
        const float expected[8][3] = {{x0, height(cc, cr), z0},
                                      {x0, height(cc, cr + c.h), z1},
                                      {x0, height(cc, cr + c.h), z1},
                                      {x1, height(cc + c.w, cr + c.h), z1},
                                      {x1, height(cc + c.w, cr + c.h), z1},
                                      {x1, height(cc + c.w, cr), z0},
                                      {x1, height(cc + c.w, cr), z0},
                                      {x0, height(cc, cr), z0}};
        for (int v = 0; v < 8; ++v)
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(lines.positions[size_t(v) * 3 + k], expected[v][k]) << v;
    }
    // Selection: a 2 x 1 brush's vertices selected give its two cells; one
    // more vertex gives one triangle of the cell beside them.
    SetBrush(*t, 0, 0, 2, 1);
    t->VertexSel(1);
    SetBrush(*t, 0, 0, 0, 0);  // no outline
    s.driver.ClearLog();
    t->Render(&op);
    ASSERT_EQ(s.driver.draws.size(), 2u);
    EXPECT_EQ(s.driver.draws[1].material.type, 10);
    EXPECT_EQ(s.driver.draws[1].vertexCount, 12u);
    for (size_t v = 0; v < 12; ++v) {
        const float* p = &s.driver.draws[1].positions[v * 3];
        EXPECT_TRUE(p[0] >= 0 && p[0] <= 2 && p[2] >= 0 && p[2] <= 1) << v;
        float y = 0;
        ASSERT_TRUE(d->GetTerrainY(p[0], p[2], y));
        EXPECT_NEAR(p[1], y, 1e-4f);
    }
    // Only cells handed in this frame are overlaid.
    t->BeginCells();
    ASSERT_EQ(t->AddCell(0, 0, nullptr, 0), 1);
    s.driver.ClearLog();
    t->Render(&op);
    ASSERT_EQ(s.driver.draws.size(), 2u);
    EXPECT_EQ(s.driver.draws[1].vertexCount, 6u);
    s.scene.SetTerrain(nullptr);
}

TEST(TerrainBrush, RandomRaisesHillsOverTheBrushCellsAndTheCursorMovesTheBrush) {
    // Random is the data's random hills over the brush's cells, size and
    // spacing 4.
    for (const TerrainBrushCase& c : {TerrainBrushCase{-6, -4, 12, 8}, TerrainBrushCase{10, 10, 12, 12}}) {
        auto d = Flat(32, 32, 0.5f), reference = Flat(32, 32, 0.5f);
        vokplat::Random15 a(7), b(7);
        d->SetRandom(&a);
        reference->SetRandom(&b);
        CTerrain t(nullptr, d.get(), "t");
        SetBrush(t, c.x, c.z, c.w, c.h);
        t.Random(40.0f);
        reference->RandomHills(16 + c.x, 16 + c.z, c.w, c.h, 40, 4, 4);
        EXPECT_EQ(d->m_heights, reference->m_heights);
        EXPECT_NE(d->m_heights, Flat(32, 32, 0.5f)->m_heights);
    }
    // The scene's terrain cursor sets the brush's origin to the picked cell.
    voktest::RecordingDriver driver;
    SceneManager scene(nullptr);
    scene.SetDriver(&driver);
    auto d = Flat(16, 16, 0.5f);
    auto* t = new CTerrain(&scene, d.get(), "t");
    scene.SetTerrain(t);
    ASSERT_TRUE(t->Create());
    scene.CreateViewport(0, 0, 0, 800, 600, 0);
    Camera* camera = scene.CreateCamera(0, "camera");
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetAspect(800.0f / 600.0f);
    camera->SetPosition(Vector3(3.5f, 20, -2.5f));
    camera->LookAt(Vector3(3.5f, 0, -2.5f + 1e-3f));
    camera->UpdateView();
    scene.MoveTerrainCursor(0, 400, 300);
    EXPECT_EQ(t->Brush().x, 3);
    EXPECT_EQ(t->Brush().z, -3);
    scene.SetTerrain(nullptr);
    scene.SetDriver(nullptr);
}
