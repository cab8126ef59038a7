// The database server's writes and reads over SQLite. Saves (46) of 1,000
// online actors, each a value list parsed and bound, beside a plain program
// writing the same rows with the sqlite3 C API and the same prepared
// statement; and a search of a 10,000-row table (the first 500 rows whose n
// is over 5, as row blocks) beside the same statement stepped by hand and
// its rows laid out in the same form. Each runs on its own file, warmed up
// alike; compare items_per_second over the repetitions.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/data/VokData.h"
#include "net/dbserver/DBAccounts.h"
#include "net/dbserver/DBServer.h"
#include "platform/DebugSink.h"
#include "tests/net/dbserver/DBServerGame.h"
#include "tests/support/TestPaths.h"

using namespace VokDBServer;
using VokD3D::CDBItemList;

namespace {

// MakeActors, BM_ServerSaves and BM_PlainSaves all count aids from 1 to this number, and both save
// benchmarks multiply their iterations by it, so the two rates describe the same amount of work.
constexpr int kActors = 1000;
constexpr int kRows = 10000;
constexpr int kSearchMost = 500;

// The server is started on references to data and store, so it is declared after them: members are
// destroyed in reverse order, and the server goes first.
struct World {
    std::string folder;
    std::unique_ptr<VokD3D::CVokData> data;
    std::unique_ptr<IDBStore> store;
    CDBServer server;

    explicit World(const char* tag) {
        VokD3D::PLog(0)->SetPrjName("", false);
        vokplat::SetDebugOutputSilenced(true);
        // The random suffix keeps two runs with the same tag from sharing a folder and a database
        // file.
        folder = std::filesystem::temp_directory_path().string() + "/vok_dbserver_bench_" + tag +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        // The stream is a temporary, closed at the end of this statement, so the description is
        // fully on disk before the script below reads it.
        std::ofstream(folder + "/game.json") << voktest::DBServerGameDescription();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                          folder + "/game.json' > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        data = std::make_unique<VokD3D::CVokData>();
        data->SetNetType(VokD3D::NET_ZONE_SERVER);
        if (!data->LoadUGD((folder + "/g/main.ugd").c_str(), false)) std::abort();
        std::string error;
        store = OpenSQLiteStore(folder + "/db.sqlite", error);
        // Order matters from here up: the data is loaded and the store opened before the server
        // starts on both. A failure at any step aborts, as a half-built world would give
        // meaningless times.
        if (!store || !server.Start(*data, 0, *store, error)) std::abort();
    }
    ~World() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// The aid stands twice, fourth and again after 7,8,9. BM_PlainSaves binds the same 14 values but
// puts the second use of the aid last, for its WHERE clause.
std::string SaveRow(int aid, int round) {
    return "1,3,4," + std::to_string(aid) + ",'hero" + std::to_string(aid) + "'," + std::to_string(round) +
           ",2.5,1,7,8,9," + std::to_string(aid) + ",'t0','t1'";
}

void MakeActors(World& w) {
    if (!w.server.AddAccount("acc", "pw", kHashRoundsMin)) std::abort();
    for (int a = 1; a <= kActors; ++a) {
        CDBItemList m(36);
        // The explicit length of 9 keeps the embedded zero bytes: three texts, each with its
        // terminator (4 + 2 + 3). Without it the string would end after "acc".
        m.items.push_back({0, std::string("acc\0h\0pw\0", 9)});
        m.AddInt(0, 2);
        m.AddText(0, "'hero" + std::to_string(a) + "',1,0.5,1,1,2,3," + std::to_string(a) + ",'n','t0','t1'");
        std::vector<SDBAnswer> out;
        // The password is checked on the server's worker: the actor is made
        // when its answer comes.
        if (w.server.Handle(1, m, out) == EDBHandled::Pending)
            while (out.empty() && w.server.Waiting()) w.server.Poll(out, std::chrono::seconds(10));
        // Covers both ways the answer can come, at once or after polling. If the wait ends with
        // nothing, out is empty and the run stops here.
        if (out.size() != 1 || out[0].msg.id != 17) std::abort();
    }
}

void BM_ServerSaves(benchmark::State& state) {
    World w("saves");
    MakeActors(w);
    // The messages are built before the loop, so the timed part is the server's handling alone.
    // Round equals the aid, so every iteration writes the same values again.
    std::vector<CDBItemList> saves;
    for (int a = 1; a <= kActors; ++a) {
        CDBItemList m(46);
        m.AddInt(0, 1);
        m.AddText(1, "3");
        m.AddText(2, "4");
        m.AddText(3, SaveRow(a, a));
        saves.push_back(std::move(m));
    }
    std::vector<SDBAnswer> out;
    for (auto _ : state) {
        for (const CDBItemList& m : saves)
            if (w.server.Handle(1, m, out) != EDBHandled::Done) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kActors);
}

void BM_PlainSaves(benchmark::State& state) {
    World w("plain_saves");
    MakeActors(w);
    const SDBTable* hero = w.server.Schema().ActorTable();
    // Lets go of the server's store before a second connection opens the same file. The server
    // object lives on for its schema, which hero points into, but must not be asked to save any
    // more.
    w.store.reset();
    sqlite3* db = nullptr;
    if (sqlite3_open((w.folder + "/db.sqlite").c_str(), &db) != SQLITE_OK) std::abort();
    // The synchronous setting belongs to a connection, not to the file, so it has to be given
    // again on this one.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // The server's save statement, written out.
    std::string sql = "UPDATE \"" + hero->name +
                      "\" SET \"line_state\"=?,\"unit_id\"=?,\"map_id\"=?,\"name\"=?,\"n\"=?,\"f\"=?,\"ok\"=?,"
                      "\"arr_0\"=?,\"arr_1\"=?,\"arr_2\"=?,\"aid\"=?,\"tag_0\"=?,\"tag_1\"=? WHERE \"aid\"=?";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) std::abort();
    std::vector<std::string> names;
    for (int a = 1; a <= kActors; ++a) names.push_back("hero" + std::to_string(a));
    for (auto _ : state) {
        for (int a = 1; a <= kActors; ++a) {
            // A statement that has been stepped refuses new bindings until it is reset.
            sqlite3_reset(s);
            // Parameters count from 1 and follow the SET list: name is 4, the three array values 8
            // to 10, the aid 11, the tags 12 and 13, and the WHERE aid 14. A new column shifts all
            // those after it.
            int k = 1;
            sqlite3_bind_int(s, k++, 1);
            sqlite3_bind_int(s, k++, 3);
            sqlite3_bind_int(s, k++, 4);
            sqlite3_bind_blob(s, k++, names[size_t(a - 1)].data(), int(names[size_t(a - 1)].size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(s, k++, a);
            sqlite3_bind_double(s, k++, 2.5);
            sqlite3_bind_int(s, k++, 1);
            for (int e = 7; e <= 9; ++e) sqlite3_bind_int(s, k++, e);
            sqlite3_bind_int(s, k++, a);
            sqlite3_bind_blob(s, k++, "t0", 2, SQLITE_TRANSIENT);
            sqlite3_bind_blob(s, k++, "t1", 2, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, k++, a);
            // No transaction is opened around the loop, so each step commits on its own. An UPDATE
            // that matches no row also ends in SQLITE_DONE, so the aids must exist beforehand.
            if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        }
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(s);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kActors);
}

void MakeRows(World& w) {
    std::vector<SDBAnswer> out;
    for (int r = 0; r < kRows; ++r) {
        CDBItemList m(55);
        m.AddInt(0, voktest::kOpInsertItem);
        // The second value is r % 100, so each number from 0 to 99 occurs in 100 of the 10,000
        // rows.
        m.AddText(1, "'item" + std::to_string(r) + "'," + std::to_string(r % 100) + ",0.5,1,1,2,3,'note'");
        m.AddText(2, "X_X");
        m.AddText(3, "");
        m.AddText(4, "");
        out.clear();
        if (w.server.Handle(1, m, out) != EDBHandled::Done) std::abort();
    }
}

void BM_ServerSearch(benchmark::State& state) {
    World w("search");
    MakeRows(w);
    CDBItemList m(53);
    m.AddByte(0, 0);
    m.AddInt(1, 1);
    m.AddInt(2, 0);
    m.AddInt(3, kSearchMost);
    m.AddInt(4, voktest::kOpSearchNOver5);
    m.AddText(5, "");
    m.AddInt(6, 0);
    m.AddInt(7, 0);
    std::vector<SDBAnswer> out;
    int64_t rows = 0;
    for (auto _ : state) {
        out.clear();
        if (w.server.Handle(1, m, out) != EDBHandled::Done || out.size() != 1) std::abort();
        int32_t n = 0;
        // The answer's field 3 gives the row count. n starts at 0, so a field that can't be read
        // adds nothing.
        out[0].msg.Int(3, n);
        rows += n;
    }
    // Items are rows found, not searches, which makes the rate comparable with the row count of
    // BM_PlainSearch.
    state.SetItemsProcessed(rows);
}

void BM_PlainSearch(benchmark::State& state) {
    World w("plain_search");
    MakeRows(w);
    const SDBTable* item = w.server.Schema().Table(voktest::kDbItem);
    w.store.reset();
    sqlite3* db = nullptr;
    if (sqlite3_open((w.folder + "/db.sqlite").c_str(), &db) != SQLITE_OK) std::abort();
    // With 100 rows for each n, the 500 rows returned are those with n from 6 to 10. The second
    // sort key gives rows of equal n a fixed order.
    std::string sql = "SELECT \"n\" FROM \"" + item->name + "\" WHERE (\"n\" > ?) ORDER BY \"n\" ASC, \"vok_row\" LIMIT ? OFFSET ?";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) std::abort();
    int64_t rows = 0;
    std::string offsets, data;
    for (auto _ : state) {
        sqlite3_reset(s);
        sqlite3_bind_int(s, 1, 5);
        sqlite3_bind_int(s, 2, kSearchMost);
        sqlite3_bind_int(s, 3, 0);
        offsets.clear();
        data.clear();
        while (sqlite3_step(s) == SQLITE_ROW) {
            // The offset is the data size before the row is added: 0, 4, 8 and so on, up to 1996
            // for the 500th row.
            uint32_t at = uint32_t(data.size()), v = uint32_t(sqlite3_column_int(s, 0));
            offsets.append(reinterpret_cast<const char*>(&at), 4);
            data.append(reinterpret_cast<const char*>(&v), 4);
            ++rows;
        }
        // Marks the result as used, so the compiler can't drop the work of building it.
        benchmark::DoNotOptimize(data.data());
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    state.SetItemsProcessed(rows);
}

}  // namespace

// The library calls the function again for each repetition, and each call builds its own World
// outside the timed loop.
BENCHMARK(BM_ServerSaves)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PlainSaves)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ServerSearch)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMillisecond)->Repetitions(5);
