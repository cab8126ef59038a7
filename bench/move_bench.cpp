// Movement: 10,000 walkers crossing a 1024 x 1024 height grid, each tick a
// step of every walker with its ground height asked of the display; beside
// it a plain integrator making the same steps with one terrain height query
// each. And the move class of 10,000 instances on a zone server with 1,000
// online users, asked of a user list walked per call beside an index.
#include <benchmark/benchmark.h>

#include <cmath>
#include <list>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/terrain/TerrainQuery.h"
#include "game/display/VokDisplay.h"
#include "game/runtime/movement/VokMove.h"

using namespace VokD3D;

namespace {

// Counts cells along a side, not height points; a side has one point more than it has cells, 1025
// here.
constexpr int kCells = 1024;
constexpr int kWalkers = 10000;
constexpr int kTicks = 10;

// Heights lie row by row, 1025 to a row, so row 2, column 3 is element 2 * 1025 + 3 = 2053. The
// view is built last, from a raw pointer into the filled vector, so the vector must not grow or
// move afterwards.
struct Grid {
    std::vector<int16_t> heights;
    TerrainGridView view;
    Grid() : heights(size_t(kCells + 1) * (kCells + 1)) {
        for (int r = 0; r <= kCells; ++r)
            for (int c = 0; c <= kCells; ++c)
                heights[size_t(r) * (kCells + 1) + c] = int16_t(200 * std::sin(c * 0.05) + 150 * std::cos(r * 0.03));
        view = TerrainGridView::Of(kCells, kCells, 1.0f, 1.0f, 0.01f, heights.data(), nullptr);
    }
};

// Built on the first call and kept until exit, so the view's pointer stays good for both the
// display and the direct height queries.
const Grid& TheGrid() {
    static Grid g;
    return g;
}

// The ground queries a display answers from its terrain.
class GridDisplay : public IVokDisplay {
public:
    // The height limit is ignored and the entity reference is left as the caller set it; the
    // result is simply whether the terrain had a height at the point.
    bool GetSceneY(float x, float z, float& y, Entity*&, float) override {
        return TerrainHeightAt(TheGrid().view, x, z, y);
    }
    bool GetSpecialInfo(float x, float, float z, float& g, float& s, int& kind) override {
        // The kind is set before the query, so the caller gets it even when the query fails. Both
        // heights come from the one query and are equal.
        kind = 21;
        const bool ok = TerrainHeightAt(TheGrid().view, x, z, g);
        s = g;
        return ok;
    }
    // The grid holds no object, so no water: the game's display looks for a
    // water object over the point before it asks the terrain, and answers
    // so without a ground query.
    bool WaterAt(float, float, float, float&, float&) override { return false; }
};

constexpr uint16_t kSlots = 41;

// The movement is handed the addresses of the class, the counters and displayPtr, all members
// here, so a Walkers object has to stay where it was made and must not be copied or moved.
struct Walkers {
    SSubstance cls;
    std::vector<std::unique_ptr<SInstance>> all;
    uint32_t own = 0, frame = 40;
    int32_t ban = 0;
    GridDisplay display;
    IVokDisplay* displayPtr = &display;
    CVokMove move;
    Walkers() {
        cls.nwAttribNum = kSlots;
        // The type table is filled completely before an instance takes its data() pointer below; a
        // later push_back could move the table and leave those pointers dangling.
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
            // Walkers stand in a 100 by 100 square, 8 apart, from -400 to 392 on both axes. Walker
            // 250 is in column 50 of row 2, so it starts at x = 0, z = -384.
            const float x = -400.0f + float(i % 100) * 8, z = -400.0f + float(i / 100) * 8;
            for (auto [s, v] : {std::pair{EUA_POS_X, x}, {EUA_POS_Z, z}, {EUA_TARGET_X, x + 60}, {EUA_TARGET_Z, z + 30},
                                {EUA_SPEED, 5.0f}, {EUA_MOVE_MODE, 100.0f}, {EUA_MOVE_DIR, -2.0f}})
                motion::SetF(p, s, v, false);
            float y = 0;
            // Each walker starts on the ground, so its first climb is measured from the terrain
            // and not from height 0.
            TerrainHeightAt(TheGrid().view, x, z, y);
            motion::SetF(p, EUA_POS_Y, y, false);
            motion::SetI(p, EUA_ACTION, ACT_WALKING, false);
            motion::SetI(p, EUA_ATTACK_SLOT, -1, false);
            // An angle in radians, pi / 3 or 60 degrees. Its tangent is about 1.73, so a step of
            // 0.2 may climb about 0.35.
            p->motion.fMaxSlope = 1.0471976f;
        }
    }
};

void BM_Walk_Movement(benchmark::State& state) {
    Walkers w;
    for (auto _ : state) {
        for (int t = 0; t < kTicks; ++t)
            for (auto& p : w.all) w.move.MoveTarget(p.get());
        state.PauseTiming();
        // Ten steps of 0.2 toward a target at (+60, +30) cover about 1.79 in x and 0.89 in z.
        // Taking back 2 and 1 keeps each walker on its line with the target still ahead, so later
        // iterations also measure walking, not arrival. The timer is paused meanwhile.
        for (auto& p : w.all) {
            motion::SetF(p.get(), EUA_POS_X, motion::F(p.get(), EUA_POS_X) - 2.0f, false);
            motion::SetF(p.get(), EUA_POS_Z, motion::F(p.get(), EUA_POS_Z) - 1.0f, false);
        }
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(motion::F(w.all[0].get(), EUA_POS_X));
    // The library multiplies this figure by the iteration count and divides by the time: 100,000
    // steps an iteration.
    state.counters["steps/s"] = benchmark::Counter(double(kWalkers) * kTicks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Walk_Movement)->Unit(benchmark::kMillisecond);

// The same steps: min(speed x ms / 1000, rest) toward the target, height
// from the terrain.
void BM_Walk_Plain(benchmark::State& state) {
    struct W {
        float x, y, z, tx, tz, speed;
    };
    std::vector<W> ws;
    for (int i = 0; i < kWalkers; ++i) {
        const float x = -400.0f + float(i % 100) * 8, z = -400.0f + float(i / 100) * 8;
        ws.push_back({x, 0, z, x + 60, z + 30, 5.0f});
    }
    for (auto _ : state) {
        for (int t = 0; t < kTicks; ++t)
            for (W& w : ws) {
                const float dx = w.tx - w.x, dz = w.tz - w.z, d = std::sqrt(dx * dx + dz * dz);
                // A walker at its target is skipped, which also keeps the divisions by d below
                // away from zero.
                if (d <= 0.01f) continue;
                // The 40 matches the frame value given to the movement: 5 * 40 * 0.001 = 0.2 a
                // step, cut to the remaining distance so the target is not overshot.
                const float s = std::fmin(w.speed * 40 * 0.001f, d);
                const float nx = w.x + dx / d * s, nz = w.z + dz / d * s;
                float ny = 0;
                TerrainHeightAt(TheGrid().view, nx, nz, ny);
                w.x = nx, w.y = ny, w.z = nz;
            }
        state.PauseTiming();
        // The same rewind as for the movement, so both rows keep walking the same lines.
        for (W& w : ws) w.x -= 2.0f, w.z -= 1.0f;
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(ws[0].y);
    state.counters["steps/s"] = benchmark::Counter(double(kWalkers) * kTicks, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Walk_Plain)->Unit(benchmark::kMillisecond);

// ---- move class on a zone server -----------------------------------------------

constexpr int kInstancesOnServer = 10000;
constexpr int kUsers = 1000;

struct Server {
    SSubstance cls;
    std::vector<std::unique_ptr<SInstance>> all;
    uint32_t own = 0, frame = 40;
    int32_t ban = 0;
    CVokMove move;
    Server() {
        cls.nwAttribNum = kSlots;
        for (uint32_t s = 0; s < kSlots; ++s) cls.pndType.push_back(s == 0 || s == 4 ? EDT_INT : EDT_FLOAT);
        move.Init(NET_ZONE_SERVER, &cls, 1, 0, &own, &frame, &ban);
        for (int i = 0; i < kInstancesOnServer; ++i) {
            all.push_back(MakeInstanceRecord(false, kSlots));
            SInstance* p = all.back().get();
            p->pndType = cls.pndType.data();
            motion::SetI(p, EUA_ID, 1 + i, false);
            // Every seventh instance gets a controller, the rest get 0. Instance 7 gets 1 + 91 =
            // 92, which is no user's actor; instance 770 gets 1 + 10010 % 10000 = 11, which is
            // one.
            motion::SetI(p, EUA_CONTROL_ID, i % 7 == 0 ? 1 + (i * 13) % kInstancesOnServer : 0, false);
        }
    }
};

// Users' actors are every tenth id.
std::list<uint32_t> UserList() {
    std::list<uint32_t> users;
    for (int i = 0; i < kUsers; ++i) users.push_back(uint32_t(1 + i * 10));
    return users;
}

void BM_MoveClass_ListWalk(benchmark::State& state) {
    Server s;
    const std::list<uint32_t> users = UserList();
    // The test captures the list by reference, so the list must live as long as the calls below.
    // An id that is not in it costs a walk over all 1,000 nodes.
    s.move.SetUserActorTest([&users](uint32_t id) {
        for (uint32_t u : users)
            if (u == id) return true;
        return false;
    });
    for (auto _ : state) {
        int remote = 0;
        // The comparison binds tighter than +=, so this adds 1 for each remote instance; using the
        // count keeps the calls from being optimized away.
        for (auto& p : s.all) remote += s.move.InstanceMoveClass(p.get()) == MOVECLASS_REMOTE;
        benchmark::DoNotOptimize(remote);
    }
}
BENCHMARK(BM_MoveClass_ListWalk)->Unit(benchmark::kMillisecond);

void BM_MoveClass_Index(benchmark::State& state) {
    Server s;
    const std::list<uint32_t> users = UserList();
    // Built from the same list before the timed loop, so only look-ups are measured and both rows
    // get the same answers.
    const std::unordered_set<uint32_t> index(users.begin(), users.end());
    s.move.SetUserActorTest([&index](uint32_t id) { return index.count(id) != 0; });
    for (auto _ : state) {
        int remote = 0;
        for (auto& p : s.all) remote += s.move.InstanceMoveClass(p.get()) == MOVECLASS_REMOTE;
        benchmark::DoNotOptimize(remote);
    }
}
// One iteration classifies 10,000 instances, so 1 ms shown is 100 ns a call.
BENCHMARK(BM_MoveClass_Index)->Unit(benchmark::kMillisecond);

}  // namespace
