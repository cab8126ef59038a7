// The quadtree searcher: groups, index kinds, refusals, the depth limit, the
// reset with surviving entities, and a differential test of random adds,
// moves, removals and searches against a brute-force scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/scene/Entity.h"
#include "engine/scene/Searcher.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/engine/scene/SearcherModel.h"

using namespace VokD3D;

namespace {

std::unique_ptr<Entity> Boxed(int group, float x, float z, float size = 2, const char* name = "e") {
    auto e = std::make_unique<Entity>(nullptr, name, nullptr, 0, 0, group, group, true);
    e->SetOrigBox(AxisAlignedBox(0, 0, 0, size, size, size));
    e->Translate(x, 0, z);
    return e;
}

std::vector<RenderObject*> All(CSearcher& s, RenderObject* first) {
    std::vector<RenderObject*> out;
    for (RenderObject* o = first; o; o = s.FindNext()) out.push_back(o);
    return out;
}

}  // namespace

TEST(SearcherGroups, AcceptedRefusedAndNeverFound) {
    CSearcher s;
    auto e = Boxed(7, 0, 0);
    EXPECT_FALSE(s.AddObject(e.get()));  // not initialised: nothing is indexed
    s.Initialize(-100, -100, 200, 200);
    auto g15 = Boxed(15, 0, 0), g21 = Boxed(21, 0, 0), g22 = Boxed(22, 0, 0), neg = Boxed(-3, 0, 0);
    EXPECT_TRUE(s.AddObject(g15.get()));
    EXPECT_TRUE(s.AddObject(g21.get()));
    EXPECT_FALSE(s.AddObject(g22.get()));
    EXPECT_FALSE(s.AddObject(neg.get()));
    EXPECT_EQ(g15->GetSearchNode(), nullptr);
    EXPECT_EQ(s.FindFirst(6, 1.0f, 1.0f), nullptr);  // method 6 walks group 15: nothing there

    EXPECT_TRUE(s.AddObject(e.get()));
    EXPECT_FALSE(s.AddObject(e.get()));  // once only
    EXPECT_EQ(s.GetSetSize(7), 1);
    EXPECT_EQ(All(s, s.FindFirst(0, 1.0f, 1.0f)), (std::vector<RenderObject*>{e.get()}));
    EXPECT_EQ(s.FindFirst(0, 0.0f, 1.0f), nullptr);  // on the edge: not inside

    // Method 4 finds group 1 and group 0 only.
    EXPECT_EQ(s.FindFirst(4, 1.0f, 1.0f), nullptr);
    auto g0 = Boxed(0, 0, 0);
    s.AddObject(g0.get());
    EXPECT_EQ(All(s, s.FindFirst(4, 1.0f, 1.0f)).size(), 3u);  // group 0 is walked three times

    // Changes are refused while a search walks; FinishFind ends it.
    auto late = Boxed(7, 5, 5);
    ASSERT_NE(s.FindFirst(0, 1.0f, 1.0f), nullptr);
    EXPECT_FALSE(s.AddObject(late.get()));
    s.FinishFind();
    EXPECT_TRUE(s.AddObject(late.get()));

    // Selection search: (7, 20) is exactly group 9.
    auto bg = Boxed(9, 30, 30);
    s.AddObject(bg.get());
    EXPECT_EQ(All(s, s.SFindFirst(7, 20)), (std::vector<RenderObject*>{bg.get()}));
    s.Reset();
    EXPECT_EQ(e->GetSearchNode(), nullptr);
}

TEST(SearcherIndex, PartsFlatObjectsOutsidersAndTinyObjectsOnWideAreas) {
    CSearcher s;
    s.Initialize(-20000, -20000, 40000, 40000);
    // A tiny object on a wide area would need more than 16 levels: kept at
    // the deepest one and found.
    auto tiny = Boxed(7, 1234.5f, -777.25f, 0.05f);
    EXPECT_TRUE(s.AddObject(tiny.get()));
    EXPECT_EQ(All(s, s.FindFirst(0, 1234.55f, -777.2f)), (std::vector<RenderObject*>{tiny.get()}));
    // A flat object gets 0.2 of width.
    auto flat = std::make_unique<Entity>(nullptr, "flat", nullptr, 0, 0, 7, 7, true);
    flat->SetOrigBox(AxisAlignedBox(0, 0, 0, 0, 1, 0));
    flat->Translate(100, 0, 100);
    ASSERT_TRUE(s.AddObject(flat.get()));
    EXPECT_FLOAT_EQ(flat->GetSearchNode()->width, 0.2f);
    // Partly outside the area: in the root's list, still found.
    auto outside = Boxed(7, 19990, 0, 50);
    ASSERT_TRUE(s.AddObject(outside.get()));
    EXPECT_EQ(All(s, s.FindFirst(0, 20010.0f, 10.0f)), (std::vector<RenderObject*>{outside.get()}));

    // By parts: group 1 indexes each part in its own group's tree.
    SceneManager* none = nullptr;
    auto mesh = voktest::BuildMesh({"m"}, {voktest::Triangle("a", {0, 0, 0}, {2, 0, 0}, {0, 0, 2}),
                                           voktest::Triangle("b.uc", {5, 0, 5}, {7, 0, 5}, {5, 0, 7})});
    Entity body(none, "body", mesh.get(), 0, 0, 1, 0, true);
    body.SetObjectSet(1);
    ASSERT_TRUE(s.AddObject(&body));
    EXPECT_EQ(body.GetSearchNode(), nullptr);
    EXPECT_NE(body.GetSubEntity(0)->GetSearchNode(), nullptr);
    EXPECT_EQ(body.GetSubEntity(1)->GetObjectSet(), 7);  // ".uc" parts go to group 7
    EXPECT_EQ(All(s, s.FindFirst(4, 1.0f, 0.5f)), (std::vector<RenderObject*>{body.GetSubEntity(0)}));
    EXPECT_TRUE(s.DeleteObject(&body));
    EXPECT_EQ(body.GetSubEntity(0)->GetSearchNode(), nullptr);
    EXPECT_EQ(s.FindFirst(4, 1.0f, 0.5f), nullptr);
    body.ReleaseResources();
    s.Reset();  // these entities have no scene to take them out on their way
}

TEST(SearcherReset, SurvivingEntitiesForgetTheirRecords) {
    CSearcher s;
    s.Initialize(-100, -100, 200, 200);
    auto survivor = Boxed(7, 0, 0);
    ASSERT_TRUE(s.AddObject(survivor.get()));
    s.Reset();
    EXPECT_EQ(survivor->GetSearchNode(), nullptr);
    EXPECT_TRUE(s.DeleteObject(survivor.get()));  // nothing freed twice
    s.Initialize(-100, -100, 200, 200);
    EXPECT_EQ(s.FindFirst(0, 1.0f, 1.0f), nullptr);
    EXPECT_TRUE(s.AddObject(survivor.get()));  // accepted again
    EXPECT_EQ(All(s, s.FindFirst(0, 1.0f, 1.0f)), (std::vector<RenderObject*>{survivor.get()}));
    s.Reset();
}

TEST(SearcherTests, RectangleTestsOfSegmentsAndPolygons) {
    EXPECT_EQ(CSearcher::SegmentTest(0, 0, 10, 10, 5, 5, 50, 50), 0);    // end inside
    EXPECT_EQ(CSearcher::SegmentTest(0, 0, 10, 10, -5, 5, 15, 5), 0);    // crosses through
    EXPECT_EQ(CSearcher::SegmentTest(0, 0, 10, 10, -5, -5, -1, 20), 2);  // passes by
    // Touching counts: corners, edges and diagonals of the closed rectangle.
    struct Case {
        float x1, z1, x2, z2;
        int want;
        const char* what;
    } segments[] = {
        {0, 0, 10, 10, 0, "the square's own diagonal"},
        {-5, -5, 15, 15, 0, "along the diagonal, beyond both corners"},
        {10, 0, 0, 10, 0, "the other diagonal"},
        {-1, 1, 1, -1, 0, "through a corner only"},
        {0, -5, 0, 15, 0, "along an edge"},
        {10, 3, 20, 3, 0, "from a point on an edge outwards"},
        {3, 3, 3, 3, 0, "a point inside"},
        {10, 10, 10, 10, 0, "a point on a corner"},
        {-1, 0, 0, -1, 2, "beside a corner"},
        {-5, 11, 15, 11, 2, "above the far edge"},
        {11, -5, 30, 5, 2, "to the right"},
    };
    for (const auto& k : segments) {
        EXPECT_EQ(CSearcher::SegmentTest(0, 0, 10, 10, k.x1, k.z1, k.x2, k.z2), k.want) << k.what;
        EXPECT_EQ(CSearcher::SegmentTest(0, 0, 10, 10, k.x2, k.z2, k.x1, k.z1), k.want) << k.what << ", reversed";
    }
    const float xs[4] = {-5, 20, 20, -5}, zs[4] = {-5, -5, 20, 20};
    EXPECT_EQ(CSearcher::PolygonTest(0, 0, 10, 10, 4, xs, zs), 0);
    EXPECT_EQ(CSearcher::PolygonTest(15, 15, 10, 10, 4, xs, zs), 1);
    EXPECT_EQ(CSearcher::PolygonTest(30, 30, 10, 10, 4, xs, zs), 2);
}

TEST(SearcherOracle, SegmentAlongCellDiagonalsFindsTheRecordsItMeets) {
    // The segment runs along the diagonals of the quadtree's cells: a cell it
    // only touches at its corners still holds records it passes through.
    auto crossed = Boxed(7, 40, 38, 4, "crossed"), diagonal = Boxed(7, -30, -30, 6, "diagonal"),
         beside = Boxed(7, 60, 10, 4, "beside");
    CSearcher s;
    s.Initialize(-100, -100, 200, 200);
    for (Entity* e : {crossed.get(), diagonal.get(), beside.get()}) ASSERT_TRUE(s.AddObject(e));
    std::vector<RenderObject*> got = All(s, s.FindFirst(0, -100.0f, -100.0f, 100.0f, 100.0f));
    std::sort(got.begin(), got.end());
    std::vector<RenderObject*> want{crossed.get(), diagonal.get()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST(SearcherOrder, PointSearchDeepestCellFirstNewestRecordFirst) {
    // Nested records along one path of the tree, two in the same cell, one
    // elsewhere: a point search answers the deeper cells first and, within
    // a cell, the record added last first, and follows moves and removals.
    CSearcher s;
    s.Initialize(-100, -100, 200, 200);
    auto wide = Boxed(7, -5, -5, 30, "wide");              // straddles the centre: the root
    auto mid = Boxed(7, 2, 2, 20, "mid");                  // a cell 25 wide
    auto deep = Boxed(7, 10, 10, 1, "deep");               // a cell about 3 wide
    auto deeper = Boxed(7, 10.2f, 10.2f, 0.6f, "deeper");  // a cell under 1 wide
    auto twin = Boxed(7, 10.1f, 10.1f, 0.85f, "twin");     // deep's cell, added after it
    auto away = Boxed(7, 50, 50, 2, "away");
    for (Entity* e : {wide.get(), mid.get(), deep.get(), deeper.get(), twin.get(), away.get()})
        ASSERT_TRUE(s.AddObject(e));
    EXPECT_EQ(All(s, s.FindFirst(0, 10.5f, 10.5f)),
              (std::vector<RenderObject*>{deeper.get(), twin.get(), deep.get(), mid.get(), wide.get()}));
    EXPECT_EQ(All(s, s.FindFirst(0, 51.0f, 51.0f)), (std::vector<RenderObject*>{away.get()}));

    deeper->Translate(40.2f, 0, 10.2f);
    ASSERT_TRUE(s.UpdateObject(deeper.get()));
    ASSERT_TRUE(s.DeleteObject(twin.get()));
    EXPECT_EQ(All(s, s.FindFirst(0, 10.5f, 10.5f)), (std::vector<RenderObject*>{deep.get(), mid.get(), wide.get()}));
    EXPECT_EQ(All(s, s.FindFirst(0, 40.5f, 10.5f)), (std::vector<RenderObject*>{deeper.get()}));
    // A point on a record's edge is outside it.
    EXPECT_EQ(All(s, s.FindFirst(0, 11.0f, 10.5f)), (std::vector<RenderObject*>{mid.get(), wide.get()}));
    s.Reset();
}

TEST(SearcherOracle, RandomOperationsAgainstABruteForceScan) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(4000);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        std::string failure;
        ASSERT_TRUE(voktest::RunSearcherModel(bytes.data(), bytes.size(), &failure))
            << "seed " << seed << ": " << failure;
    }
}
