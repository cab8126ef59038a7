// The frame's use of the quadtree searcher: 10,000 indexed objects of which
// 1,000 move every frame, then the frame's polygon search over the view's
// ground footprint; beside a brute-force scan that keeps the same ground
// rectangles in an array (updated where objects moved) and tests each with
// the same polygon predicate, in the same run on the same objects.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/scene/Entity.h"
#include "engine/scene/Searcher.h"

using namespace VokD3D;

namespace {

constexpr int kObjects = 10000;
constexpr int kMoving = 1000;
constexpr float kArea = 2000.0f;

struct World {
    std::vector<std::unique_ptr<Entity>> entities;
    std::vector<Vector3> positions;
    std::mt19937 random{7};
    // A view footprint: a six-corner fan ahead of an eye near the middle
    // (about a tenth of the area).
    float xs[6], zs[6];

    World() {
        std::uniform_real_distribution<float> where(-kArea / 2 + 5, kArea / 2 - 5);
        for (int i = 0; i < kObjects; ++i) {
            auto e = std::make_unique<Entity>(nullptr, "o", nullptr, 0, 0, 7, 7, true);
            e->SetOrigBox(AxisAlignedBox(-1, 0, -1, 1, 2, 1));
            positions.emplace_back(where(random), 0, where(random));
            e->Translate(positions.back());
            entities.push_back(std::move(e));
        }
        const float corners[6][2] = {{0, 0}, {-60, 40}, {-300, 450}, {0, 520}, {300, 450}, {60, 40}};
        for (int i = 0; i < 6; ++i) {
            xs[i] = corners[i][0];
            zs[i] = corners[i][1] - 260;
        }
    }
    // The objects that move this frame and where to.
    void Moves(int frame, std::vector<std::pair<int, Vector3>>& out) {
        out.clear();
        for (int k = 0; k < kMoving; ++k) {
            const int i = (frame * kMoving + k) % kObjects;
            Vector3 p = positions[i];
            p.x = std::fmod(p.x + 3.0f + kArea / 2, kArea - 10) - kArea / 2 + 5;
            positions[i] = p;
            out.emplace_back(i, p);
        }
    }
};

void BM_FrameSearchQuadtree(benchmark::State& state) {
    World w;
    CSearcher searcher;
    searcher.Initialize(-kArea / 2, -kArea / 2, kArea, kArea);
    for (auto& e : w.entities) searcher.AddObject(e.get());
    std::vector<std::pair<int, Vector3>> moves;
    int frame = 0;
    size_t found = 0;
    for (auto _ : state) {
        w.Moves(frame++, moves);
        for (auto& [i, p] : moves) {
            w.entities[i]->Translate(p);
            searcher.UpdateObject(w.entities[i].get());
        }
        found = 0;
        for (RenderObject* o = searcher.FindFirst(0, 6, w.xs, w.zs); o; o = searcher.FindNext()) ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
    searcher.Reset();
}
BENCHMARK(BM_FrameSearchQuadtree)->Unit(benchmark::kMicrosecond);

void BM_FrameSearchBruteForce(benchmark::State& state) {
    World w;
    struct Rect {
        float x, z, width, depth;
        RenderObject* object;
    };
    std::vector<Rect> rects;
    auto rectOf = [](Entity* e) {
        const AxisAlignedBox& b = e->GetBox();
        return Rect{b.GetMin().x, b.GetMin().z, std::max(b.GetMax().x - b.GetMin().x, 0.2f),
                    std::max(b.GetMax().z - b.GetMin().z, 0.2f), e};
    };
    for (auto& e : w.entities) rects.push_back(rectOf(e.get()));
    std::vector<std::pair<int, Vector3>> moves;
    std::vector<RenderObject*> out;
    out.reserve(kObjects);
    int frame = 0;
    for (auto _ : state) {
        w.Moves(frame++, moves);
        for (auto& [i, p] : moves) {
            w.entities[i]->Translate(p);
            rects[i] = rectOf(w.entities[i].get());
        }
        out.clear();
        for (const Rect& r : rects)
            if (CSearcher::PolygonTest(r.x, r.z, r.width, r.depth, 6, w.xs, w.zs) != 2) out.push_back(r.object);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = double(out.size());
}
BENCHMARK(BM_FrameSearchBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
