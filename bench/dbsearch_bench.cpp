// Database searches. A changed-rows notice of 100 rows applied to 10,000
// live instances of the searched class (every masked stored value compared)
// beside a plain hash of the masked values of the instances looked up by
// the rows; and 1,000 held rows read as instances beside a plain parse of
// the same bytes into records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "platform/DebugSink.h"
#include "tests/game/runtime/database/DBGame.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using namespace voktest;

namespace {

// Measures two database paths against plain C++ peers: applying a changed-rows notice to live
// instances, and turning held rows into instances. Row packs one item into bytes, and Notice and
// ReadAnswer string such rows together behind a table of offsets. AddLive fills a runtime with
// instances holding the same values, which is why the notice's rows find matches. The game data is
// generated once in a temporary folder and shared, while each benchmark that needs a runtime loads
// its own and skips if that fails.
constexpr int kLive = 10000;
constexpr int kBlockRows = 100;
constexpr int kReadRows = 1000;

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Packs item k as name, NUL, n, the bits of f, one byte for ok, three array values, note, NUL. The
// part between the texts is 4 + 4 + 1 + 12 = 21 bytes, a number the parsers below rely on. Row(7)
// is 6 + 21 + 5 = 32 bytes long. Any change here must also be made in KeyOfRow, BM_ReadRows_Plain
// and AddLive.
std::string Row(int k) {
    std::string name = "item" + std::to_string(k);
    float f = 0.5f;
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    // The NUL is added as a string of length one, because appending the literal "\0" would add
    // nothing.
    std::string r = name + std::string(1, '\0') + U32(uint32_t(k)) + U32(bits) + std::string(1, '\1');
    for (int e = 0; e < 3; ++e) r += U32(uint32_t(k * 10 + e));
    return r + "note" + std::string(1, '\0');
}

struct Game {
    Game() {
        PLog(0)->SetPrjName("", false);
        vokplat::SetDebugOutputSilenced(true);
        folder = std::filesystem::temp_directory_path().string() + "/vok_dbsearch_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string json = folder + "/description.json";
        // The temporary stream closes at the end of this statement, so the description is fully
        // written before the script reads it.
        std::ofstream(json) << DBGameDescription();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~Game() {
        // With an error code the removal reports failure instead of throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    bool ok = false;
    std::string folder;
};

Game& Fixture() {
    static Game g;
    return g;
}

std::unique_ptr<CVokEvent> Runtime() {
    auto rt = std::make_unique<CVokEvent>();
    rt->SetNetType(NET_ZONE_SERVER);
    // A failed generation gives null here without trying to load, and the callers turn null into a
    // skipped benchmark.
    if (!Fixture().ok || !rt->LoadUGD((Fixture().folder + "/g/main.ugd").c_str(), false)) return nullptr;
    rt->CreateVariableInstance();
    return rt;
}

void SetText(SInstance* i, uint32_t slot, const std::string& t) {
    // The slot's old text is released before its pointer is overwritten, or it would leak.
    FreeText(i->uData[slot].pcData);
    i->uData[slot].pcData = DupText(t.data(), t.size());
}

// Live items equal to Row(k) for k below kLive.
void AddLive(CVokEvent& rt) {
    for (int k = 0; k < kLive; ++k) {
        SInstance* i = rt.CreateInstance(kDbItem, 0, nullptr, nullptr, -1, 0);
        SetText(i, kDbName, "item" + std::to_string(k));
        i->uData[kDbN].nData = k;
        i->uData[kDbF].fData = 0.5f;
        i->uData[kDbOk].raw = 1;
        for (int e = 0; e < 3; ++e) i->uData[kDbArr + e].nData = k * 10 + e;
        SetText(i, kDbNote, "note");
        rt.FiniAddInstance(i);
    }
}

// The notice: 100 rows spread over the live instances; the change writes
// the value each already holds, so every pass does the same work.
CDBItemList Notice() {
    std::string offsets, data;
    for (int r = 0; r < kBlockRows; ++r) {
        // The offset is taken before the row is appended, so it marks where that row starts. Names
        // differ in length, so the steps vary: items 7, 107 and 207 start at 0, 32 and 66.
        offsets += U32(uint32_t(data.size()));
        data += Row(r * (kLive / kBlockRows) + 7);
    }
    CDBItemList m(60);
    m.AddInt(0, 1);
    m.AddText(1, "ok=1");
    m.AddInt(2, kBlockRows);
    m.AddBytes(3, offsets.data(), offsets.size());
    m.AddBytes(4, data.data(), data.size());
    return m;
}

void BM_ChangedRows_Ours(benchmark::State& state) {
    auto rt = Runtime();
    if (!rt) return state.SkipWithError("the game does not load");
    AddLive(*rt);
    // The search has the number the notice carries in its item 0.
    SSearchInfo* s = rt->AddDBSearchInfo(1);
    s->ndClass = kDbItem;
    const CDBItemList notice = Notice();
    for (auto _ : state) {
        rt->UpdateBackSearch(notice);
        benchmark::ClobberMemory();
    }
}

// The peer: the masked values of every live instance hashed into a table,
// each row looked up in it and its equal instances given the change.
struct Key {
    std::string name, note;
    uint32_t n, f, ok, a0, a1, a2;
    // Floats are compared by their bits, as a row stores them, so 0.5 matches only the identical
    // pattern.
    bool operator==(const Key& o) const {
        return name == o.name && note == o.note && n == o.n && f == o.f && ok == o.ok && a0 == o.a0 && a1 == o.a1 &&
               a2 == o.a2;
    }
};
struct KeyHash {
    size_t operator()(const Key& k) const {
        // Shifting one hash keeps equal name and note from cancelling to zero. The multiply in the
        // loop makes the order of the numbers count, so swapped array values generally hash apart.
        size_t h = std::hash<std::string>()(k.name) ^ (std::hash<std::string>()(k.note) << 1);
        for (uint32_t v : {k.n, k.f, k.ok, k.a0, k.a1, k.a2}) h = h * 1000003u ^ v;
        return h;
    }
};
Key KeyOf(const SInstance* i) {
    return {i->uData[kDbName].pcData, i->uData[kDbNote].pcData, uint32_t(i->uData[kDbN].raw),
            uint32_t(i->uData[kDbF].raw), uint32_t(i->uData[kDbOk].raw), uint32_t(i->uData[kDbArr].raw),
            uint32_t(i->uData[kDbArr + 1].raw), uint32_t(i->uData[kDbArr + 2].raw)};
}
// Reads the key of the row starting at byte `at`, which must be the start of a whole row with both
// NULs present. For Row(7) at 0 the NUL is at 5, n at 6, f at 10, ok at 14, the array at 15, 19
// and 23, and the note at 27.
Key KeyOfRow(const std::string& data, size_t at) {
    Key k;
    size_t nul = data.find('\0', at);
    k.name = data.substr(at, nul - at);
    at = nul + 1;
    auto u = [&](size_t p) {
        uint32_t v;
        // Rows have no padding, so a number may sit at any address; memcpy reads it without
        // needing alignment.
        std::memcpy(&v, data.data() + p, 4);
        return v;
    };
    k.n = u(at), k.f = u(at + 4), k.ok = uint8_t(data[at + 8]), k.a0 = u(at + 9), k.a1 = u(at + 13),
    k.a2 = u(at + 17);
    at += 21;
    k.note = data.substr(at, data.find('\0', at) - at);
    return k;
}

void BM_ChangedRows_Hash(benchmark::State& state) {
    auto rt = Runtime();
    if (!rt) return state.SkipWithError("the game does not load");
    AddLive(*rt);
    const CDBItemList notice = Notice();
    const std::string& offsets = notice.items[3].bytes;
    const std::string& data = notice.items[4].bytes;
    for (auto _ : state) {
        // The table is rebuilt on every pass, so hashing all 10,000 instances is part of the
        // measured time. It is a multimap because several instances may hold equal values. Since
        // ok is part of the key, the change must keep it at 1, or later passes would find no
        // matches.
        std::unordered_multimap<Key, SInstance*, KeyHash> index;
        index.reserve(kLive);
        for (SInstance* i = rt->Substances()[kDbItem].psHead; i; i = i->psNext) index.emplace(KeyOf(i), i);
        for (int r = 0; r < kBlockRows; ++r) {
            uint32_t at;
            std::memcpy(&at, offsets.data() + r * 4, 4);
            auto range = index.equal_range(KeyOfRow(data, at));
            for (auto it = range.first; it != range.second; ++it) {
                it->second->uData[kDbOk].raw = 1;
                it->second->pcModify[kDbOk] = 1;
            }
        }
        benchmark::ClobberMemory();
    }
}

// 1,000 rows held by a search.
CDBItemList ReadAnswer() {
    std::string offsets, data;
    for (int r = 0; r < kReadRows; ++r) {
        offsets += U32(uint32_t(data.size()));
        data += Row(r);
    }
    CDBItemList a(53);
    a.AddInt(0, 2);
    a.AddInt(1, 0);
    a.AddInt(2, 0);
    a.AddInt(3, kReadRows);
    a.AddBytes(4, offsets.data(), offsets.size());
    a.AddBytes(5, data.data(), data.size());
    a.AddInt(6, int32_t(data.size()));
    return a;
}

// Both loops start on a cache line: the plain one's time moved by a seventh
// with where the libraries linked before it left it.
[[gnu::aligned(64)]] void BM_ReadRows_Ours(benchmark::State& state) {
    auto rt = Runtime();
    if (!rt) return state.SkipWithError("the game does not load");
    SSearchInfo* s = rt->AddDBSearchInfo(2);
    s->ndClass = kDbItem;
    s->nMaximum = kReadRows;
    rt->FinishSearch(ReadAnswer());
    // Checks that all 1,000 rows are held, since a shorter result would make the timing
    // meaningless.
    if (rt->DBSearchFinish(2) != kReadRows) return state.SkipWithError("the rows were not taken");
    for (auto _ : state) {
        rt->DBReadInstance(kDbItem, 2, 1);
        // Deleting the instances is left out of the time but must happen, or each pass would add
        // 1,000 more to the class. The loop takes the head anew each time because the previous one
        // has just been deleted.
        state.PauseTiming();
        while (SInstance* i = rt->Substances()[kDbItem].psHead) rt->DelInstance(i);
        state.ResumeTiming();
    }
}

struct PlainRow {
    std::string name, note;
    int32_t n = 0, arr[3] = {};
    float f = 0;
    bool ok = false;
};

[[gnu::aligned(64)]] void BM_ReadRows_Plain(benchmark::State& state) {
    const CDBItemList a = ReadAnswer();
    const std::string& offsets = a.items[4].bytes;
    const std::string& data = a.items[5].bytes;
    std::vector<PlainRow> rows;
    for (auto _ : state) {
        rows.clear();
        for (int r = 0; r < kReadRows; ++r) {
            uint32_t at;
            std::memcpy(&at, offsets.data() + r * 4, 4);
            PlainRow row;
            size_t nul = data.find('\0', at);
            row.name.assign(data, at, nul - at);
            at = uint32_t(nul + 1);
            std::memcpy(&row.n, data.data() + at, 4);
            std::memcpy(&row.f, data.data() + at + 4, 4);
            // The byte is tested rather than copied into the bool, which may only hold 0 or 1.
            row.ok = data[at + 8] != 0;
            std::memcpy(row.arr, data.data() + at + 9, 12);
            at += 21;
            row.note.assign(data, at, data.find('\0', at) - at);
            rows.push_back(std::move(row));
        }
        // Nothing happens between these calls; they give this loop the same timer calls per pass
        // as the instance loop.
        state.PauseTiming();
        state.ResumeTiming();
        benchmark::DoNotOptimize(rows.data());
    }
}

}  // namespace

// The library may call a benchmark function several times while it settles the iteration count, so
// the setup before each loop must be repeatable.
BENCHMARK(BM_ChangedRows_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedRows_Hash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRows_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRows_Plain)->Unit(benchmark::kMillisecond);
