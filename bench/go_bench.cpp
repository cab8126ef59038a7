// Go board and record speed.
//  - Random playouts: our board, whose group walks mark a plane of their own
//    and undo nothing, beside a board that marks walked stones in the grid
//    and undoes every walk by scanning all 361 points (the plain way to
//    write it). Same moves, same rules.
//  - Stepping through a record of 4,096 entries, one replay per step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "game/functions/go/GoBoard.h"
#include "game/functions/go/GoRecord.h"

using namespace VokGo;

namespace {

// The plain board: walked stones become 3 in the grid, and each walk is
// undone by a scan of the whole board.
class ScanBoard {
public:
    ScanBoard() { Reset(); }
    void Reset() {
        std::memset(g, 0, sizeof g);
        for (int i = 0; i <= 20; ++i) g[0][i] = g[20][i] = g[i][0] = g[i][20] = 4;
        side = 1;
        koR = koC = 0;
    }
    int Walk(int r, int c) {
        const uint8_t v = g[r][c];
        int st[400][3], top = 0, n = 0;
        int cr = r, cc = c;
        for (;;) {
            while (g[cr][cc] == v) {
                ++n;
                g[cr][cc] = 3;
                st[top][0] = cr;
                st[top][1] = cc;
                st[top][2] = 0;
                ++top;
                cr += kDir[0][0];
                cc += kDir[0][1];
            }
            if (g[cr][cc] == 0) return 0;
            for (;;) {
                if (top == 0) return n;
                if (++st[top - 1][2] < 4) break;
                --top;
            }
            cr = st[top - 1][0] + kDir[st[top - 1][2]][0];
            cc = st[top - 1][1] + kDir[st[top - 1][2]][1];
        }
    }
    void Replace(uint8_t from, uint8_t to) {
        for (int r = 1; r <= 19; ++r)
            for (int c = 1; c <= 19; ++c)
                if (g[r][c] == from) g[r][c] = to;
    }
    int Place(int r, int c) {
        const uint8_t S = side, O = uint8_t(3 - side);
        if (g[r][c]) return 1;
        g[r][c] = S;
        int captured = 0;
        for (const auto& d : kDir) {
            int rr = r + d[0], cc = c + d[1];
            if (g[rr][cc] != O) continue;
            int n = Walk(rr, cc);
            if (n > 1) {
                Replace(3, 0);
                captured += n;
            } else if (n == 1) {
                g[rr][cc] = (rr == koR && cc == koC) ? 5 : 0;
                captured += 1;
            } else {
                Replace(3, O);
            }
        }
        if (g[koR][koC] == 5) {
            if (captured == 1) {
                g[koR][koC] = O;
                g[r][c] = 0;
                return 3;
            }
            g[koR][koC] = 0;
        }
        if (captured == 1) {
            koR = r;
            koC = c;
        } else {
            koR = koC = 0;
            if (captured == 0) {
                int n = Walk(r, c);
                Replace(3, S);
                if (n) {
                    g[r][c] = 0;
                    return 2;
                }
            }
        }
        side = O;
        return 0;
    }

    static constexpr int kDir[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    uint8_t g[21][21];
    uint8_t side;
    int koR, koC;
};

// A fixed sequence of candidate points for the playouts.
std::vector<uint8_t> Candidates(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& x : v) {
        s = s * 214013u + 2531011u;
        x = uint8_t((s >> 16) % 361);
    }
    return v;
}

const std::vector<uint8_t>& Points() {
    static const std::vector<uint8_t> v = Candidates(1 << 16);
    return v;
}

// One playout: 600 candidate points in turn; returns the moves played.
template <class Place, class Reset>
int Playout(size_t& at, Place place, Reset reset) {
    reset();
    const auto& pts = Points();
    int played = 0;
    for (int i = 0; i < 600; ++i) {
        uint8_t p = pts[at++ & (pts.size() - 1)];
        if (place(p / 19 + 1, p % 19 + 1) == 0) ++played;
    }
    return played;
}

void BM_PlayoutOurBoard(benchmark::State& state) {
    CGoBoard b;
    size_t at = 0;
    int64_t moves = 0;
    for (auto _ : state) {
        moves += Playout(
            at, [&](int r, int c) { return b.PlaceStone(r, c); }, [&] { b.InitBoard(); });
    }
    state.counters["moves/s"] = benchmark::Counter(double(moves), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayoutOurBoard);

void BM_PlayoutScanBoard(benchmark::State& state) {
    ScanBoard b;
    size_t at = 0;
    int64_t moves = 0;
    for (auto _ : state) {
        moves += Playout(
            at, [&](int r, int c) { return b.Place(r, c); }, [&] { b.Reset(); });
    }
    state.counters["moves/s"] = benchmark::Counter(double(moves), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayoutScanBoard);

// A record of 4,096 entries: moves of a random game (captures and points
// played again included), with a short diagram every 400 entries.
std::unique_ptr<CChessData> LargestRecord(std::vector<std::pair<int, int>>* mainMoves) {
    auto rec = std::make_unique<CChessData>();
    CGoBoard b;
    size_t at = 7;
    int misses = 0;
    const auto& pts = Points();
    while (rec->Count() < CChessData::kMaxEntries) {
        if (rec->Count() % 400 == 399 && rec->Count() + 4 <= CChessData::kMaxEntries) {
            rec->InsertDiagram("d");
            rec->InsertEntry(20, 20);
            rec->EndDiagram();
            continue;
        }
        uint8_t p = pts[at++ & (pts.size() - 1)];
        int r = p / 19 + 1, c = p % 19 + 1;
        if (b.PlaceStone(r, c) != 0) {
            // No legal point found for a while: the side passes.
            if (++misses < 400) continue;
            r = c = CGoBoard::kPass;
            b.PlaceStone(r, c);
        }
        misses = 0;
        rec->InsertEntry(uint8_t(c), uint8_t(r));
        mainMoves->push_back({r, c});
    }
    return rec;
}

// One step forward and the position rebuilt, as the view does per step;
// the cursor starts over at the end.
void BM_StepThroughLargestRecord(benchmark::State& state) {
    std::vector<std::pair<int, int>> moves;
    auto rec = LargestRecord(&moves);
    rec->SetCursor(0);
    for (auto _ : state) {
        if (!rec->StepForward()) rec->SetCursor(0);
        rec->ReplayToCursor();
        benchmark::DoNotOptimize(rec->Board().MoveCount());
    }
    state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepThroughLargestRecord);

// The slowest step: the position at the end of the largest record.
void BM_ReplayAtEndOfLargestRecord(benchmark::State& state) {
    std::vector<std::pair<int, int>> moves;
    auto rec = LargestRecord(&moves);
    rec->ToEnd();
    for (auto _ : state) {
        rec->ReplayToCursor();
        benchmark::DoNotOptimize(rec->Board().MoveCount());
    }
}
BENCHMARK(BM_ReplayAtEndOfLargestRecord);

// The bare board replaying the same moves up to the same point: what a
// replay per step costs without the stream.
void BM_StepBareBoardReplay(benchmark::State& state) {
    std::vector<std::pair<int, int>> moves;
    LargestRecord(&moves);
    CGoBoard b;
    size_t upto = 0;
    for (auto _ : state) {
        upto = upto >= moves.size() ? 1 : upto + 1;
        b.InitBoard();
        for (size_t i = 0; i < upto; ++i) b.PlaceStone(moves[i].first, moves[i].second);
        benchmark::DoNotOptimize(b.MoveCount());
    }
    state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepBareBoardReplay);

}  // namespace
