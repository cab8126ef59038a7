// Terrain: a 512 x 512 TER file loaded from disk (reading, checks and the
// four normal layers) beside reading the same file's bytes alone; undo
// snapshots of a 512 x 512 grid beside copying the same four layers into
// buffers already made; height and normal queries at 1,000,000 random points
// of a 1024 x 1024 grid beside the direct answer of the same cell's
// triangle; the 9-bit texture layer decoded beside widening a byte layer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/terrain/TerrainData.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/terrain/CoreTerrain.h"

using namespace VokD3D;

namespace {

// Each engine operation is timed next to a counterpart that does little more than the unavoidable
// work, so the pairs are meant to be read together. The two file benchmarks share one generated
// map in a temporary folder, and the four query benchmarks share one random grid and one list of
// points; both fixtures are built on first use, outside the timed loops. The snapshot and
// layer-decoding pairs build their own data. Grid contents come from fixed seeds, so they repeat
// from run to run.
constexpr int kSide = 512;

struct Fixture {
    std::string folder;
    std::string path;
    Fixture() {
        PLog(0)->SetPrjName("", false);
        // The random suffix keeps runs going on at the same time out of each other's folder, which
        // the destructor deletes whole.
        folder = std::filesystem::temp_directory_path().string() + "/vok_terrain_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        CTerrainData t(nullptr, folder.c_str(), "map.ter");
        t.NewData("grass.dds", kSide, kSide, 0, 0, 0, 8, 2.0f, 16.0f);
        std::mt19937 rng(1);
        for (auto& h : t.m_heights) h = static_cast<int16_t>(rng() % 400);
        for (auto& m : t.m_cellMaterials) m = static_cast<uint8_t>(rng() % 4);
        std::vector<uint8_t> bytes = t.SaveData(false);
        // The name must match the one given to CTerrainData in the load benchmark, which finds the
        // file by folder and name.
        path = folder + "/map.ter";
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    ~Fixture() {
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& Files() {
    static Fixture f;
    return f;
}

void BM_TerLoadFromDisk(benchmark::State& state) {
    Fixture& f = Files();
    for (auto _ : state) {
        // A new object for each iteration means no layer is left over from the previous load; its
        // construction and destruction are part of the time.
        CTerrainData t(nullptr, f.folder.c_str(), "map.ter");
        if (!t.Load(nullptr, 0)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(t.m_normals[3].data());
    }
}
BENCHMARK(BM_TerLoadFromDisk)->Unit(benchmark::kMillisecond);

void BM_PlainFileRead(benchmark::State& state) {
    Fixture& f = Files();
    for (auto _ : state) {
        FILE* file = fopen(f.path.c_str(), "rb");
        // The size lookup and the vector's zero fill are timed along with the read. As the same
        // file is read over and over, the system normally serves it from its cache, here as in the
        // load benchmark.
        std::vector<uint8_t> bytes(std::filesystem::file_size(f.path));
        if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) state.SkipWithError("short read");
        fclose(file);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond);

// The store is emptied (untimed) every 32 snapshots so the run stays within
// memory; every timed snapshot after the first round reuses nothing, as a
// fresh store's would.
void BM_UndoSnapshot(benchmark::State& state) {
    CTerrainData t(nullptr, "", ".ter");
    t.NewData("grass.dds", kSide, kSide, 0, 0, 0, 8, 2.0f, 16.0f);
    for (auto _ : state) {
        // Tested before the snapshot is taken, so the store is emptied once it holds 32 and the
        // next snapshot starts a new round.
        if (t.GetUndoCount() == 32) {
            state.PauseTiming();
            t.FreeUndo();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(t.AddUndo());
    }
    // Read after the loop, from whatever the last round left in the store; an absent slot is
    // reported as 0 bytes.
    const STerrainUndo* slot = t.GetUndoSlot(0);
    state.counters["bytes_per_snapshot"] = slot ? static_cast<double>(slot->Bytes()) : 0;
}
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMicrosecond);

void BM_PlainLayerCopy(benchmark::State& state) {
    CTerrainData t(nullptr, "", ".ter");
    t.NewData("grass.dds", kSide, kSide, 0, 0, 0, 8, 2.0f, 16.0f);
    const size_t cells = t.CellCount();
    std::vector<std::vector<int16_t>> heights(32);
    std::vector<std::vector<uint8_t>> materials(32), scales(32);
    std::vector<std::vector<uint16_t>> tiles(32);
    int i = 0;
    for (auto _ : state) {
        // There are 32 slots, so i has to return to 0 before the next copy or it would index past
        // the end.
        if (i == 32) {
            state.PauseTiming();
            // This empties the slots but, in the common standard libraries, assigning an empty
            // vector keeps the old capacity. The first 32 copies therefore allocate, and later
            // rounds write into memory already held.
            for (auto* v : {&materials, &scales}) v->assign(32, {});
            heights.assign(32, {});
            tiles.assign(32, {});
            i = 0;
            state.ResumeTiming();
        }
        heights[i].assign(t.m_heights.begin(), t.m_heights.end());
        // Heights are copied whole, while the other three layers are cut to CellCount() entries.
        materials[i].assign(t.m_cellMaterials.begin(), t.m_cellMaterials.begin() + static_cast<long>(cells));
        tiles[i].assign(t.m_tileTextures.begin(), t.m_tileTextures.begin() + static_cast<long>(cells));
        scales[i].assign(t.m_tileScales.begin(), t.m_tileScales.begin() + static_cast<long>(cells));
        benchmark::DoNotOptimize(heights[i].data());
        ++i;
    }
}
BENCHMARK(BM_PlainLayerCopy)->Unit(benchmark::kMicrosecond);

// ---- queries -----------------------------------------------------------------

constexpr int kQuerySide = 1024;
constexpr int kQueries = 1000000;

struct QueryFixture {
    std::unique_ptr<CTerrainData> terrain = std::make_unique<CTerrainData>(nullptr, "", ".ter");
    std::vector<float> xs, zs;
    QueryFixture() {
        terrain->NewData("g", kQuerySide, kQuerySide, 0, 0, 0, 8, 2.0f, 16.0f);
        std::mt19937 rng(3);
        for (auto& h : terrain->m_heights) h = static_cast<int16_t>(rng() % 1000);
        // The bounds come to -1022 and 1023.99 on both axes. A point off the grid makes a query
        // return false and adds nothing to the sum.
        std::uniform_real_distribution<float> d(-kQuerySide + 2.0f, kQuerySide - 0.01f);
        for (int i = 0; i < kQueries; ++i) {
            xs.push_back(d(rng));
            zs.push_back(d(rng));
        }
    }
};

QueryFixture& Queries() {
    static QueryFixture f;
    return f;
}

// The peer: the cell from floor(), its triangle by the same diagonal rule,
// the height from the plane through its three corners.
struct DirectCell {
    // Held by reference, so the terrain must outlive this object; the benchmarks pass the one in
    // the static fixture.
    const CTerrainData& t;
    // Works in cell units counted from the grid's centre: u, v and the corners' x and z are in
    // cells, while the corners' y is already scaled. For u = 3.7 and v = -1.2 the cell is (3, -2)
    // with fractions 0.7 and 0.8, so the second triangle is taken. floor is needed because a cast
    // alone would round -1.2 to -1. Half the width bounds the rows too, so the grid must be
    // square. Returns false outside it, leaving p unset.
    bool Corners(float x, float z, Vector3 p[3], float& u, float& v) const {
        u = x / t.m_fCellSizeX;
        v = z / t.m_fCellSizeZ;
        const int half = t.GetWidth() >> 1;
        int c = static_cast<int>(std::floor(u)), r = static_cast<int>(std::floor(v));
        if (c < -half || c >= half || r < -half || r >= half) return false;
        float fx = u - c, fz = v - r;
        // Adding half turns centred cell numbers into grid indices from 0. The last cell's far
        // corner lands on index GetWidth(), so the grid needs one more vertex than cells along
        // each side.
        auto P = [&](int dc, int dr) {
            return Vector3(static_cast<float>(c + dc), t.GetGridHeight(c + dc + half, r + dr + half) * t.m_fHeightScale,
                           static_cast<float>(r + dr));
        };
        // Points exactly on the diagonal go to the first triangle. Either triangle gives the same
        // height there, but the normals can differ.
        if (fz <= fx) {
            p[0] = P(0, 0), p[1] = P(1, 0), p[2] = P(1, 1);
        } else {
            p[0] = P(0, 0), p[1] = P(1, 1), p[2] = P(0, 1);
        }
        return true;
    }
    // Solves the plane through the corners for y. With heights 0, 1, 1 in the first triangle the
    // normal is (1, -1, 0), and half a cell along u gives 0 - 0.5 / -1 = 0.5. The corners are one
    // cell apart, so n.y has size 1 and the division is sound; its sign cancels out. On failure y
    // is left alone.
    bool Height(float x, float z, float& y) const {
        Vector3 p[3];
        float u, v;
        if (!Corners(x, z, p, u, v)) return false;
        Vector3 n = (p[1] - p[0]).CrossProduct(p[2] - p[0]);
        y = p[0].y - (n.x * (u - p[0].x) + n.z * (v - p[0].z)) / n.y;
        return true;
    }
    // The corners are stretched to world units before the cross product, since a normal taken in
    // cell units would tilt wrongly. The edges are crossed in the opposite order to Height,
    // because here the sign shows in the result and must point up.
    bool Normal(float x, float z, Vector3& n) const {
        Vector3 p[3];
        float u, v;
        if (!Corners(x, z, p, u, v)) return false;
        for (auto& q : p) q.x *= t.m_fCellSizeX, q.z *= t.m_fCellSizeZ;
        n = (p[2] - p[0]).CrossProduct(p[1] - p[0]);
        n.Normalize();
        return true;
    }
};

// One iteration answers all 1,000,000 points, so a reading of 1 ms means 1 ns a query. Adding up
// the results keeps the calls from being optimised away.
void BM_HeightQuery(benchmark::State& state) {
    QueryFixture& q = Queries();
    for (auto _ : state) {
        float sum = 0, y = 0;
        for (int i = 0; i < kQueries; ++i)
            if (q.terrain->GetTerrainY(q.xs[i], q.zs[i], y)) sum += y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_HeightQuery)->Unit(benchmark::kMillisecond);

void BM_HeightDirectCell(benchmark::State& state) {
    QueryFixture& q = Queries();
    DirectCell direct{*q.terrain};
    for (auto _ : state) {
        float sum = 0, y = 0;
        for (int i = 0; i < kQueries; ++i)
            if (direct.Height(q.xs[i], q.zs[i], y)) sum += y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_HeightDirectCell)->Unit(benchmark::kMillisecond);

void BM_NormalQuery(benchmark::State& state) {
    QueryFixture& q = Queries();
    for (auto _ : state) {
        float sum = 0;
        Vector3 n;
        for (int i = 0; i < kQueries; ++i)
            if (q.terrain->GetTerrainNormal(q.xs[i], q.zs[i], n)) sum += n.y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NormalQuery)->Unit(benchmark::kMillisecond);

// Takes the same points in the same order as the engine's normal query, so both meet the same
// pattern of memory access.
void BM_NormalDirectCell(benchmark::State& state) {
    QueryFixture& q = Queries();
    DirectCell direct{*q.terrain};
    for (auto _ : state) {
        float sum = 0;
        Vector3 n;
        for (int i = 0; i < kQueries; ++i)
            if (direct.Normal(q.xs[i], q.zs[i], n)) sum += n.y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NormalDirectCell)->Unit(benchmark::kMillisecond);

// ---- the 9-bit texture layer --------------------------------------------------

void BM_NineBitDecode(benchmark::State& state) {
    // One entry per vertex: 1025 * 1025 = 1,050,625.
    const size_t n = static_cast<size_t>(kQuerySide + 1) * (kQuerySide + 1);
    std::vector<uint8_t> packed(NineBitLayerBytes(n));
    std::mt19937 rng(5);
    for (auto& b : packed) b = static_cast<uint8_t>(rng());
    std::vector<uint16_t> out(n);
    for (auto _ : state) {
        DecodeNineBit(packed.data(), n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_NineBitDecode)->Unit(benchmark::kMicrosecond);

// The same entry count and output type as the decoder, but each entry is a whole byte, so what
// remains is a plain load, widen and store.
void BM_ByteLayerWiden(benchmark::State& state) {
    const size_t n = static_cast<size_t>(kQuerySide + 1) * (kQuerySide + 1);
    std::vector<uint8_t> bytes(n);
    std::mt19937 rng(5);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<uint16_t> out(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) out[i] = bytes[i];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ByteLayerWiden)->Unit(benchmark::kMicrosecond);

}  // namespace
