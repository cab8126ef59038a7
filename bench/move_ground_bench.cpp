// Movement over a terrain file: 10,000 walkers crossing a read-only 1024 x
// 1024 terrain, each tick a step of every walker with its ground asked of
// the display (GetSceneY over the loaded terrain and the scene's index, on
// the tests' recording driver); beside it a plain integrator making the same
// steps with one TerrainHeightAt each over the same loaded grid, and a
// second one that also does the step's checks, ground query and turn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainQuery.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "game/display/D3DScense.h"
#include "game/runtime/movement/VokMove.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kCells = 1024;
constexpr int kWalkers = 10000;
constexpr int kTicks = 10;
constexpr uint16_t kSlots = 41;

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

// The display over the terrain file, written once.
struct GroundDisplay {
    voktest::TempDir dir;
    SRenderer renderer;
    std::vector<SDIView> views{1};
    std::vector<SSpace> spaces{1};
    std::vector<SCamera> cameras{1};
    std::unique_ptr<CD3DScense> display = std::make_unique<CD3DScense>();
    TerrainGridView grid;
    bool ok = false;
    GroundDisplay() {
        if (!voktest::MakeTerrain(dir.file("big.cmp"), R"({"kind": "CMP", "width": 1024, "height": 1024,
                "cell_size": 1.0, "vertical_unit": 1.0, "height_scale": 0.01,
                "heights": {"kind": "random", "seed": 3, "low": -150, "high": 150}})"))
            return;
        CEngine::ResetFirstDisplayFlag();
        dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
        renderer.width = 320;
        renderer.height = 240;
        renderer.value5 = 32;
        views[0].kind = 2;
        views[0].value = 1;
        cameras[0].kind = 184;
        cameras[0].farPlane = 100.0f;
        cameras[0].nearPlane = 0.5f;
        cameras[0].fov = 45.0f;
        cameras[0].position[1] = 20.0f;
        cameras[0].position[2] = -40.0f;
        display->SetMultiMediaDriverCreator(MakeRecording);
        display->SetIniFile(dir.file("client.ini").c_str());
        display->SetMem(static_cast<ENetType>(0), &renderer);
        char path[260] = "";
        display->Init(reinterpret_cast<HWND>(1), path, 1, views.data(), 1, spaces.data(), 0, nullptr, 1,
                      cameras.data(), 0, nullptr, 0, nullptr, 10000, 0, nullptr, 0, nullptr, false, false);
        if (!display->CreateView()) return;
        InstallTerrains(*display->GetSceneManager());
        if (!display->CreateClayTerrain("big", "big.cmp", 0)) return;
        grid = display->GetSceneManager()->GetClayTerrain()->GetData()->GetHeightGrid();
        ok = grid.Usable() && grid.width == kCells;
    }
    ~GroundDisplay() {
        if (display->GetSceneManager()) display->GetSceneManager()->Reset();
    }
};

GroundDisplay& Ground() {
    static GroundDisplay g;
    return g;
}

float StartX(int i) { return -400.0f + float(i % 100) * 8; }
float StartZ(int i) { return -400.0f + float(i / 100) * 8; }

struct GroundWalkers {
    SSubstance cls;
    std::vector<std::unique_ptr<SInstance>> all;
    uint32_t own = 0, frame = 40;
    int32_t ban = 0;
    IVokDisplay* displayPtr = nullptr;
    CVokMove move;
    // Joined to their class's list in order of making, as live instances
    // are.
    void Link(SInstance* p) {
        p->psPrev = cls.psTail;
        if (cls.psTail) cls.psTail->psNext = p;
        else cls.psHead = p;
        cls.psTail = p;
        ++cls.ndCount;
    }
    explicit GroundWalkers(GroundDisplay& g) : displayPtr(g.display.get()) {
        cls.nwAttribNum = kSlots;
        for (uint32_t s = 0; s < kSlots; ++s) {
            cls.pndType.push_back(s == 11 ? EDT_INSTANCE : s == 10 || s == 30 ? EDT_INT : EDT_FLOAT);
            cls.placeKind.push_back(145);
        }
        move.Init(NET_CLIENT, &cls, 1, 0, &own, &frame, &ban);
        move.SetDisplaySource(&displayPtr);
        for (int i = 0; i < kWalkers; ++i) {
            all.push_back(MakeInstanceRecord(false, kSlots));
            SInstance* p = all.back().get();
            p->pndType = cls.pndType.data();
            const float x = StartX(i), z = StartZ(i);
            for (auto [s, v] : {std::pair{EUA_POS_X, x}, {EUA_POS_Z, z}, {EUA_TARGET_X, x + 60}, {EUA_TARGET_Z, z + 30},
                                {EUA_SPEED, 5.0f}, {EUA_MOVE_MODE, 100.0f}, {EUA_MOVE_DIR, -2.0f}})
                motion::SetF(p, s, v, false);
            float y = 0;
            TerrainHeightAt(g.grid, x, z, y);
            motion::SetF(p, EUA_POS_Y, y, false);
            motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
            motion::SetI(p, EUA_ATTACK_SLOT, -1, false);
            p->motion.fMaxSlope = 1.0471976f;
            Link(p);
        }
    }
};

void BM_GroundWalk_Movement(benchmark::State& state) {
    GroundDisplay& g = Ground();
    if (!g.ok) {
        state.SkipWithError("the terrain did not load");
        return;
    }
    GroundWalkers w(g);
    for (auto _ : state) {
        for (int t = 0; t < kTicks; ++t)
            for (auto& p : w.all) w.move.MoveTarget(p.get());
        state.PauseTiming();
        for (auto& p : w.all) {
            motion::SetF(p.get(), EUA_POS_X, motion::F(p.get(), EUA_POS_X) - 2.0f, false);
            motion::SetF(p.get(), EUA_POS_Z, motion::F(p.get(), EUA_POS_Z) - 1.0f, false);
        }
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(motion::F(w.all[0].get(), EUA_POS_Y));
    state.counters["steps/s"] =
        benchmark::Counter(double(kWalkers) * kTicks, benchmark::Counter::kIsIterationInvariantRate);
}

// The same steps: min(speed x ms / 1000, rest) toward the target, the
// height from the loaded grid.
void BM_GroundWalk_Plain(benchmark::State& state) {
    GroundDisplay& g = Ground();
    if (!g.ok) {
        state.SkipWithError("the terrain did not load");
        return;
    }
    struct W {
        float x, y, z, tx, tz, speed;
    };
    std::vector<W> ws;
    for (int i = 0; i < kWalkers; ++i) ws.push_back({StartX(i), 0, StartZ(i), StartX(i) + 60, StartZ(i) + 30, 5.0f});
    for (auto _ : state) {
        for (int t = 0; t < kTicks; ++t)
            for (W& w : ws) {
                const float dx = w.tx - w.x, dz = w.tz - w.z, d = std::sqrt(dx * dx + dz * dz);
                if (d <= 0.01f) continue;
                const float s = std::fmin(w.speed * 40 * 0.001f, d);
                const float nx = w.x + dx / d * s, nz = w.z + dz / d * s;
                float ny = 0;
                TerrainHeightAt(g.grid, nx, nz, ny);
                w.x = nx, w.y = ny, w.z = nz;
            }
        state.PauseTiming();
        for (W& w : ws) w.x -= 2.0f, w.z -= 1.0f;
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(ws[0].y);
    state.counters["steps/s"] =
        benchmark::Counter(double(kWalkers) * kTicks, benchmark::Counter::kIsIterationInvariantRate);
}

// The plain steps plus the work the movement does that the plain
// integrator leaves out: fourteen motion values checked finite, the
// ground asked of the display (GetSceneY, as the movement asks it, from the
// highest point the slope limit allows), and the facing turned toward the
// target. What the movement costs beyond this peer is the record and the
// state machine, not the step's own work.
void BM_GroundWalk_PlainFull(benchmark::State& state) {
    GroundDisplay& g = Ground();
    if (!g.ok) {
        state.SkipWithError("the terrain did not load");
        return;
    }
    struct W {
        float x, y, z, tx, tz, speed, dir, maxSlope;
        float rest[8];
    };
    std::vector<W> ws;
    for (int i = 0; i < kWalkers; ++i)
        ws.push_back({StartX(i), 0, StartZ(i), StartX(i) + 60, StartZ(i) + 30, 5.0f, 0, 1.0471976f, {}});
    IVokDisplay* d = g.display.get();
    for (auto _ : state) {
        for (int t = 0; t < kTicks; ++t)
            for (W& w : ws) {
                bool finite = std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) &&
                              std::isfinite(w.tx) && std::isfinite(w.tz) && std::isfinite(w.speed);
                for (float v : w.rest) finite = finite && std::isfinite(v);
                if (!finite) continue;
                const float dx = w.tx - w.x, dz = w.tz - w.z, dist = std::sqrt(dx * dx + dz * dz);
                if (dist <= 0.01f) continue;
                w.dir = std::atan2(dz, dx) * 57.29578f;
                const float s = std::fmin(w.speed * 40 * 0.001f, dist);
                const float nx = w.x + dx / dist * s, nz = w.z + dz / dist * s;
                Entity* hit = nullptr;
                float ny = 0;
                if (!d->GetSceneY(nx, nz, ny, hit, w.y + std::tan(w.maxSlope) * s)) continue;
                w.x = nx, w.y = ny, w.z = nz;
            }
        state.PauseTiming();
        for (W& w : ws) w.x -= 2.0f, w.z -= 1.0f;
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(ws[0].y);
    state.counters["steps/s"] =
        benchmark::Counter(double(kWalkers) * kTicks, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_GroundWalk_Movement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundWalk_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundWalk_PlainFull)->Unit(benchmark::kMillisecond);
