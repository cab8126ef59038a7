// A segment against the flat test terrain's relief: the hit nearest the
// segment's second point, as every triangle of the grid gives it.
#include <gtest/gtest.h>

#include <random>

#include "engine/foundation/math/Polygon.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;
using voktest::PickScene;

namespace {

// The hit of the segment from b towards a nearest to b, over every triangle
// (seen from above, as the terrain's surface is).
bool BruteSegment(FlatTerrain& terrain, const Vector3& a, const Vector3& b, Vector3& out) {
    // The ray starts at b and runs towards a, so the smallest distance is the hit nearest b.
    // Dividing by the length needs a and b to differ; the random segments keep to this because
    // their horizontal reach is at least 0.2.
    const Vector3 d = a - b;
    const float length = d.Length();
    const Vector3 dir = d / length;
    FlatTerrainData& data = terrain.Data();
    int lc, lr, hc, hr;
    terrain.GetBounds(lc, lr, hc, hr);
    bool found = false;
    float best = 0.0f;
    // The upper bounds are exclusive for cells but still valid for grid points: the last cell, hc
    // - 1, reads its far corners at hc.
    for (int r = lr; r < hr; ++r)
        for (int c = lc; c < hc; ++c) {
            Vector3 A, B, C, D;
            data.GetVertexPosition(c, r, A);
            data.GetVertexPosition(c + 1, r, B);
            data.GetVertexPosition(c + 1, r + 1, C);
            data.GetVertexPosition(c, r + 1, D);
            // The corners go round the cell: A at (c, r), B one column on, C diagonally opposite,
            // D one row on. When this is true the cell splits along B-D into A, D, B and C, B, D;
            // otherwise along A-C into B, A, C and D, C, A. All four orders wind the same way,
            // which matters because a surface met from below is no hit.
            const bool other = data.IsPickDiagonal(c, r);
            const Vector3 tris[2][3] = {{other ? A : B, other ? D : A, other ? B : C},
                                        {other ? C : D, other ? B : C, other ? D : A}};
            for (const auto& t : tris) {
                Vector3 p;
                float distance = 0;
                // The first hit is taken whatever its distance, since best starts at 0. Later ones
                // must be strictly nearer, so a hit on an edge shared by two triangles keeps the
                // first.
                if (PickTriangle(b, dir, t[0], t[1], t[2], p, length, distance) && (!found || distance < best)) {
                    found = true;
                    best = distance;
                    out = p;
                }
            }
        }
    return found;
}

}  // namespace

TEST(TerrainSegmentPick, AgreesWithEveryTriangleOverRandomSegments) {
    PickScene s;
    const int cells = 16;
    s.MakeTerrain(cells, 2.0f);
    // The fixed seed makes each run of a build draw the same relief, flags and segments, so the
    // index in the trace is enough to find a failing one again.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> h(-40, 60), flag(0, 1);
    s.SetRelief(cells, 0.1f, [&](int, int) { return h(rng); });
    // One flag per grid point, 17 x 17 = 289 of them, not one per cell. The brute force asks
    // IsPickDiagonal for the split instead of reading these values.
    std::vector<uint8_t> flags((cells + 1) * (cells + 1));
    for (auto& f : flags) f = flag(rng) ? 0x40 : 0;
    s.terrain->Data().SetSplitFlags(flags, true);

    // The range for b is 36 wide while 16 cells of 2 cover only 32, so some segments begin beyond
    // the grid.
    std::uniform_real_distribution<float> across(-18, 18), height(-5, 9), reach(0.2f, 12.0f), turn(0, 6.2831855f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        const Vector3 b(across(rng), height(rng), across(rng));
        // Short and long, steep and level segments.
        const float angle = turn(rng), length = reach(rng);
        // Every fourth segment is level. For the rest, subtracting b.y makes a.y itself the drawn
        // height, so both ends stay within -5 to 9.
        const float rise = i % 4 == 0 ? 0.0f : height(rng) - b.y;
        const Vector3 a = b + Vector3(std::sin(angle) * length, rise, std::cos(angle) * length);
        // The far-off start value makes a pick that returns true without writing its hit fail the
        // comparisons below.
        Vector3 hit(1e9f, 1e9f, 1e9f), expected;
        const bool found = s.terrain->PickSegment(a, b, hit);
        ASSERT_EQ(found, BruteSegment(*s.terrain, a, b, expected));
        if (!found) {
            ++misses;
            continue;
        }
        ++hits;
        EXPECT_NEAR(hit.x, expected.x, 1e-3f);
        EXPECT_NEAR(hit.y, expected.y, 1e-3f);
        EXPECT_NEAR(hit.z, expected.z, 1e-3f);
    }
    // Agreement means little if nearly all segments hit or nearly all miss, so both outcomes must
    // be well represented among the 3,000.
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
}

TEST(TerrainSegmentPick, EndsAndStartsOfTheSegment) {
    PickScene s;
    s.MakeTerrain(8, 1.0f);
    struct Case {
        const char* what;
        Vector3 a, b;
        bool found;
        Vector3 hit;
    };
    // Each segment is walked from b to a. In the slanting case y falls from 1 to -1, so it is 0
    // halfway, at x = (-0.5 + 3.5) / 2 = 1.5. The z of 0.25 keeps the expected hits off the cell
    // edges and off both diagonals.
    const Case cases[] = {
        {"from above to below meets the ground between", Vector3(0.5f, -2, 0.25f), Vector3(0.5f, 3, 0.25f), true,
         Vector3(0.5f, 0, 0.25f)},
        {"ending above the ground misses", Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 3, 0.5f), false, Vector3()},
        {"seen from below misses", Vector3(0.5f, 3, 0.5f), Vector3(0.5f, -2, 0.5f), false, Vector3()},
        {"a slanting one meets it where it crosses", Vector3(3.5f, -1, 0.25f), Vector3(-0.5f, 1, 0.25f), true,
         Vector3(1.5f, 0, 0.25f)},
        {"a point is no segment", Vector3(0.5f, 0, 0.5f), Vector3(0.5f, 0, 0.5f), false, Vector3()},
        {"outside the grid misses", Vector3(20, -1, 0), Vector3(20, 1, 0), false, Vector3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vector3 hit;
        ASSERT_EQ(s.terrain->PickSegment(c.a, c.b, hit), c.found);
        if (!c.found) continue;
        EXPECT_NEAR(hit.x, c.hit.x, 1e-4f);
        EXPECT_NEAR(hit.y, c.hit.y, 1e-4f);
        EXPECT_NEAR(hit.z, c.hit.z, 1e-4f);
    }
    // A terrain that cannot answer a segment says false.
    struct Silent : ITerrain {
        // PickSegment is left out of these overrides, so the call below reaches the one inherited
        // from ITerrain.
        bool Create() override { return true; }
        void Render(RenderOperation*) override {}
        void UpdateFog(float) override {}
        bool GetFrustumCorners(Vector3 (&)[6], bool&) override { return false; }
        void GetBounds(int&, int&, int&, int&) override {}
        void WorldToGrid(float, float, int&, int&) override {}
        ITerrainData* GetData() override { return nullptr; }
    } silent;
    Vector3 hit;
    EXPECT_FALSE(silent.PickSegment(Vector3(0, -1, 0), Vector3(0, 1, 0), hit));
}
