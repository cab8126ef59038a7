// Ground queries on both terrain kinds: the cell of a position, heights and
// normals against a brute-force search over every triangle, the first row
// and column, slopes and the playable extent.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "engine/terrain/TerrainData.h"
#include "engine/foundation/math/Math.h"
#include "engine/terrain/CoreTerrain.h"

using namespace VokD3D;

namespace {

// Editable terrain of W x H cells; one height step is one unit.
std::unique_ptr<CTerrainData> Editable(int w, int h, float cellSize) {
    auto t = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    t->NewData("g", w, h, 0, 0, 0, 8, cellSize, 8.0f);
    return t;
}

// Builds the grid by setting the fields directly instead of reading a file. Width and height have
// to be set before VertexCount() is used to size the arrays.
std::unique_ptr<CoreTerrain> ReadOnly(int w, int h, float cellSize) {
    auto t = std::make_unique<CoreTerrain>(nullptr, "", "a.cmp");
    t->m_nWidth = w;
    t->m_nHeight = h;
    t->m_fCellSizeX = t->m_fCellSizeZ = cellSize;
    t->m_fHeightScale = 1.0f;
    t->m_heights.assign(t->VertexCount(), 0);
    // With zero flags, bit 0x40 is clear everywhere, so cells start out divided along the p0-p2
    // diagonal until a test sets the bit.
    for (auto& f : t->m_flags) f.assign(t->VertexCount(), 0);
    return t;
}

// The brute-force answer: every triangle of every cell, laid out as the
// queries lay the grid (vertex c + W/2 at c cells, integer halves), tested
// for containing (x, z) in the ground plane.
struct Brute {
    const TerrainGridView g;
    struct Answer {
        float y;
        Vector3 normal;
        int col, row;
        bool inside;  // strictly inside its triangle
    };
    std::optional<Answer> At(float x, float z) const {
        // The halves round down, so an odd grid is lopsided: at width 15, hw is 7 and the vertices
        // run from -7 to 8 cells.
        const int hw = g.width >> 1, hh = g.height >> 1;
        std::optional<Answer> found;
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < g.width; ++c) {
                auto P = [&](int dc, int dr) {
                    // A row holds width + 1 vertices, one more than its cells, so that is the
                    // stride for heights and flags alike.
                    int16_t s = g.heights[(c + dc) + (r + dr) * (g.width + 1)];
                    return Vector3((c + dc - hw) * g.cellSizeX, s * g.heightScale, (r + dr - hh) * g.cellSizeZ);
                };
                Vector3 p0 = P(0, 0), p1 = P(1, 0), p2 = P(1, 1), p3 = P(0, 1);
                // The flag sits at the cell's lowest-index vertex. A view without flags falls back
                // to the p0-p2 diagonal.
                bool split = g.splitFlags && (g.splitFlags[c + r * (g.width + 1)] & 0x40);
                Vector3 tris[2][3] = {{p0, p1, p2}, {p0, p2, p3}};
                if (split) {
                    Vector3 a[2][3] = {{p0, p1, p3}, {p1, p2, p3}};
                    for (int i = 0; i < 2; ++i)
                        for (int k = 0; k < 3; ++k) tris[i][k] = a[i][k];
                }
                for (auto& t : tris) {
                    // Barycentric coordinates in the xz plane.
                    float d = (t[1].z - t[2].z) * (t[0].x - t[2].x) + (t[2].x - t[1].x) * (t[0].z - t[2].z);
                    // Dividing by d, the signed doubled area, cancels the winding, so points
                    // inside get positive weights whichever way the triangle turns.
                    float a = ((t[1].z - t[2].z) * (x - t[2].x) + (t[2].x - t[1].x) * (z - t[2].z)) / d;
                    float b = ((t[2].z - t[0].z) * (x - t[2].x) + (t[0].x - t[2].x) * (z - t[2].z)) / d;
                    float e = 1 - a - b;
                    const float eps = 1e-5f;
                    // The small tolerance keeps a point on a shared edge from being rejected by
                    // both neighbours through rounding.
                    if (a < -eps || b < -eps || e < -eps) continue;
                    Vector3 n = (t[1] - t[0]).CrossProduct(t[2] - t[0]);
                    // The cross product's sign depends on the corner order, so the normal is
                    // flipped to point up before it is compared.
                    if (n.y < 0) n = -n;
                    n.Normalize();
                    Answer ans{a * t[0].y + b * t[1].y + e * t[2].y, n, c, r, a > 1e-3f && b > 1e-3f && e > 1e-3f};
                    // A strictly inside hit replaces an earlier edge hit. Between edge hits the
                    // first one stays, which is harmless for the height because neighbouring
                    // triangles agree along their common edge.
                    if (!found || ans.inside) found = ans;
                }
            }
        return found;
    }
};

// Works for both terrain kinds through the query names they share. Heights are compared at all
// sampled points, normals and slopes only where the brute-force answer is unambiguous.
template <class T>
void CompareWithBruteForce(const T& t, unsigned seed) {
    const TerrainGridView g = t.View();
    Brute brute{g};
    std::mt19937 rng(seed);
    const int hw = g.width >> 1, hh = g.height >> 1;
    std::uniform_real_distribution<float> ux(-hw * g.cellSizeX, hw * g.cellSizeX),
        uz(-hh * g.cellSizeZ, hh * g.cellSizeZ);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        float x = ux(rng), z = uz(rng);
        auto want = brute.At(x, z);
        ASSERT_TRUE(want) << x << "," << z;
        float y = 0;
        ASSERT_TRUE(t.GetTerrainY(x, z, y)) << x << "," << z;
        EXPECT_NEAR(want->y, y, 2e-3f) << x << "," << z;
        // Close to an edge, rounding may pick the neighbouring triangle. The height barely changes
        // there but the normal can jump, so the normal is not compared.
        if (!want->inside) continue;
        Vector3 n;
        bool edge = want->col == 0 || want->row == 0;
        EXPECT_EQ(!edge, t.GetTerrainNormal(x, z, n)) << x << "," << z;
        if (edge) continue;
        EXPECT_NEAR(want->normal.x, n.x, 1e-4f);
        EXPECT_NEAR(want->normal.y, n.y, 1e-4f);
        EXPECT_NEAR(want->normal.z, n.z, 1e-4f);
        float k;
        ASSERT_TRUE(t.GetTerrainK(x, z, k));
        // The slope is the angle between the normal and straight up, in radians. Normalizing can
        // leave y slightly above 1, where acos would return NaN, hence the min.
        EXPECT_NEAR(std::acos(std::min(1.0f, want->normal.y)), k, 2e-3f);
        ++checked;
    }
    // Guards against a run that skips nearly everything. On the 15 x 9 grid, about 13/14 * 7/8 of
    // the 400 points, roughly 325, miss the first row and column.
    EXPECT_GT(checked, 200);
}

}  // namespace

TEST(TerrainQuery, HeightsAndNormalsMatchEveryTriangleOnBothKinds) {
    // An even square, a grid odd both ways and a long one: together they expose wrong rounding of
    // the halves and swapped width and height.
    for (auto [w, h] : {std::pair{16, 16}, std::pair{15, 9}, std::pair{32, 8}}) {
        std::mt19937 rng(w * 100 + h);
        auto e = Editable(w, h, 2.5f);
        // The cast comes before the subtraction because rng() is unsigned; heights then range from
        // -100 to 99.
        for (auto& v : e->m_heights) v = static_cast<int16_t>(rng() % 200) - 100;
        SCOPED_TRACE("editable " + std::to_string(w) + "x" + std::to_string(h));
        CompareWithBruteForce(*e, 1);

        auto c = ReadOnly(w, h, 1.5f);
        for (auto& v : c->m_heights) v = static_cast<int16_t>(rng() % 200) - 100;
        // 0x01 is non-zero but lacks bit 0x40, so a query that tested the whole flag rather than
        // the bit would choose the wrong diagonal.
        for (auto& f : c->m_flags[0]) f = (rng() % 2) ? 0x40 : 0x01;
        SCOPED_TRACE("read-only " + std::to_string(w) + "x" + std::to_string(h));
        CompareWithBruteForce(*c, 2);
    }
}

// Just inside a cell on the negative side, where u - 1 in float rounds to
// the next integer down: the point still has its cell and its height, on
// both kinds, and on an integer the left cell stays the answer.
TEST(TerrainQuery, PointsJustInsideANegativeCellHaveTheirHeight) {
    // Subtracting 1 gives a value midway between two floats, and the tie rounds to exactly -2.
    const float justInside = std::nextafter(-1.0f, 0.0f);  // -0.99999994
    auto e = Editable(16, 16, 1.0f);
    auto c = ReadOnly(16, 16, 1.0f);
    for (auto& v : e->m_heights) v = 3;
    for (auto& v : c->m_heights) v = 3;
    struct Row {
        float x, z;
        int col;
    };
    // The cell size is 1, so x is also the position in cells. The third row lies exactly on an
    // integer and expects the cell to its left; the last one puts the critical value on z.
    const Row rows[] = {{justInside, 0.5f, -1}, {-4.0f + 6e-7f, 0.5f, -4}, {-1.0f, 0.5f, -2}, {0.5f, justInside, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.z));
        float y = 0;
        EXPECT_TRUE(e->GetTerrainY(r.x, r.z, y));
        EXPECT_NEAR(y, 3.0f * e->View().heightScale, 1e-4f);
        EXPECT_TRUE(c->GetTerrainY(r.x, r.z, y));
        EXPECT_NEAR(y, 3.0f, 1e-4f);
        int col = 0, row = 0;
        e->WorldToCell(r.x, r.z, col, row);
        EXPECT_EQ(col, r.col);
    }
}

TEST(TerrainQuery, TheFarSideIsInsideAndABorderOnTheLeftBelongsToTheLeftCell) {
    auto t = Editable(64, 64, 2.0f);
    float y;
    EXPECT_TRUE(t->GetTerrainY(64.0f, 0.0f, y)) << "u = 32 = halfW is inside";
    EXPECT_FALSE(t->GetTerrainY(64.01f, 0.0f, y));
    EXPECT_FALSE(t->GetTerrainY(0.0f, -64.01f, y));
    EXPECT_FALSE(t->GetTerrainY(NAN, 0.0f, y));
    EXPECT_FALSE(t->GetTerrainY(1e30f, -1e30f, y));
    int col, row;
    // WorldToCell takes positions in cells, not world units: 32 is the far side of this grid
    // although the cells are 2 units wide. Results are clamped to -32..31.
    t->WorldToCell(32.0f, -32.0f, col, row);
    EXPECT_EQ(31, col);
    EXPECT_EQ(-32, row);
    t->WorldToCell(-2.0f, 2.0f, col, row);
    EXPECT_EQ(-3, col) << "on a border with negative u the cell on the left";
    EXPECT_EQ(2, row);
    t->WorldToCell(-2.5f, 0.0f, col, row);
    EXPECT_EQ(-3, col);
    t->WorldToCell(1e30f, -INFINITY, col, row);
    EXPECT_EQ(31, col);
    EXPECT_EQ(-32, row);
    t->WorldToCell(NAN, 0.5f, col, row);
    EXPECT_EQ(0, col) << "no position: the centre cell, without undefined conversions";
}

TEST(TerrainQuery, HeightsFollowTheCellsTriangleNotABlend) {
    // Cell (0, 0) of an 8 x 8 grid: corner (1, 1) at 10 steps, the others 0.
    auto e = Editable(8, 8, 1.0f);
    e->m_heights[e->Vertex(5, 5)] = 10;
    auto c = ReadOnly(8, 8, 1.0f);
    c->m_heights[c->Vertex(5, 5)] = 10;
    float y;
    // The point lies on the diagonal from height 0 to height 10, hence 5. A bilinear blend would
    // give 2.5.
    ASSERT_TRUE(e->GetTerrainY(0.5f, 0.5f, y));
    EXPECT_NEAR(5.0f, y, 1e-3f);
    // In triangle p0, p2, p3 the height is 10 * x, hence 2.5, where a blend would give 1.875.
    ASSERT_TRUE(e->GetTerrainY(0.25f, 0.75f, y));
    EXPECT_NEAR(2.5f, y, 1e-3f);
    ASSERT_TRUE(e->GetTerrainY(1.0f, 1.0f, y));
    EXPECT_NEAR(10.0f, y, 1e-3f) << "at a vertex, the vertex's height";
    // The read-only terrain splits that cell along the other diagonal.
    c->m_flags[0][c->Vertex(4, 4)] = 0x40;
    // The diagonal now joins two corners of height 0, so the middle is 0. Beyond it the height is
    // 10 * (x + z - 1), which makes 5 at (0.75, 0.75).
    ASSERT_TRUE(c->GetTerrainY(0.5f, 0.5f, y));
    EXPECT_NEAR(0.0f, y, 1e-3f);
    ASSERT_TRUE(c->GetTerrainY(0.75f, 0.75f, y));
    EXPECT_NEAR(5.0f, y, 1e-3f);
}

TEST(TerrainQuery, TheFirstRowAndColumnHaveHeightsButNoNormal) {
    auto e = Editable(16, 16, 2.0f);
    auto c = ReadOnly(16, 16, 2.0f);
    // The grid spans -16 to 16 units, so these lie in the first column, in the first row and on
    // the outermost corner.
    const float points[][2] = {{-15.0f, 3.0f}, {3.0f, -15.0f}, {-16.0f, -16.0f}};
    for (auto& p : points) {
        // k starts at 0, so finding HALF_PI afterwards proves that the failing call still writes a
        // vertical slope.
        float y, k = 0;
        Vector3 n;
        EXPECT_TRUE(e->GetTerrainY(p[0], p[1], y));
        EXPECT_FALSE(e->GetTerrainNormal(p[0], p[1], n));
        EXPECT_FALSE(e->GetTerrainK(p[0], p[1], k));
        EXPECT_FLOAT_EQ(Math::HALF_PI, k);
        EXPECT_FALSE(c->GetTerrainNormal(p[0], p[1], n));
    }
    Vector3 n;
    float k = 1;
    ASSERT_TRUE(e->GetTerrainNormal(3.0f, 3.0f, n));
    EXPECT_EQ(Vector3(0, 1, 0), n) << "flat ground faces up";
    ASSERT_TRUE(c->GetTerrainK(3.0f, 3.0f, k));
    EXPECT_FLOAT_EQ(0.0f, k);
}

TEST(TerrainQuery, SlopesOfSteepGroundStayWithinAQuarterTurn) {
    auto e = Editable(8, 8, 1.0f);
    // The ground climbs 1000 units per cell along x, an angle of atan(1000), about 1.5698, just
    // under HALF_PI. The largest height, 8000, still fits int16_t.
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 8; ++c) e->m_heights[e->Vertex(c, r)] = static_cast<int16_t>(c * 1000);
    float k;
    ASSERT_TRUE(e->GetTerrainK(1.5f, 1.2f, k));
    EXPECT_GT(k, 1.5f);
    EXPECT_LE(k, Math::HALF_PI);
    Vector3 n;
    ASSERT_TRUE(e->GetTerrainNormal(1.5f, 1.2f, n));
    EXPECT_GT(n.y, 0.0f) << "the normal points up even on a wall";
    EXPECT_LT(n.x, 0.0f);
}

TEST(TerrainQuery, TheExtentLeavesOutTheBorderWhenAsked) {
    auto e = Editable(64, 64, 2.0f);
    // The border counts in cells: 4 cells of 2 units take 8 off the half extent of 64, leaving 56,
    // and that limit itself still counts as inside.
    e->m_nBorder = 4;
    EXPECT_TRUE(e->IsInTerrain(57.0f, 0.0f, false));
    EXPECT_FALSE(e->IsInTerrain(57.0f, 0.0f, true));
    EXPECT_TRUE(e->IsInTerrain(56.0f, -56.0f, true));
    EXPECT_FALSE(e->IsInTerrain(0.0f, 64.5f, false));
    auto c = ReadOnly(64, 64, 2.0f);
    c->m_nBorder = 4;
    EXPECT_FALSE(c->IsInTerrain(57.0f, 0.0f)) << "the read-only terrain always leaves its border out";
    EXPECT_TRUE(c->IsInTerrain(-56.0f, 56.0f));
}

// Both objects are only constructed, with no grid set up, so the queries must refuse rather than
// index into heights.
TEST(TerrainQuery, TerrainWithoutAGridAnswersFalse) {
    CTerrainData e(nullptr, "", ".ter");
    CoreTerrain c(nullptr, "", "a.cmp");
    float y;
    Vector3 n;
    EXPECT_FALSE(e.GetTerrainY(0, 0, y));
    EXPECT_FALSE(c.GetTerrainY(0, 0, y));
    EXPECT_FALSE(c.GetTerrainNormal(0, 0, n));
}
