// Instance messages and net-id look-ups. An instance of a 200-slot class
// is written into the shared message and read back into another instance,
// beside a plain field-by-field serializer of the same values into a byte
// buffer and back into a plain record. Finding instances by net id among
// 50,000 goes through the instance layer's index, beside the walk of every
// class's list that the index replaces.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

constexpr int kSlots = 200;
constexpr int kLookups = 1000;
constexpr int kManyInstances = 50000;

// The order of the tests matters: slot 60 divides by both 10 and 3 and is a string, 63 is a float
// and 64 an integer. Both serializers rely on this one rule, so a change here changes both
// workloads.
uint32_t TypeOfSlot(int slot) {
    if (slot < 41) return EDT_INT;
    if (slot % 10 == 0) return EDT_STRING;
    if (slot % 3 == 0) return EDT_FLOAT;
    return EDT_INT;
}

// Builds the JSON that the game data script reads. All 200 attributes are declared, while the
// class lists only slots 0 to 3 and 41 to 199, the latter with their types.
std::string Description() {
    std::string attrs, cls = "{\"index\": 0}, {\"index\": 1}, {\"index\": 2}, {\"index\": 3}";
    for (int i = 0; i < kSlots; ++i)
        attrs += std::string(i ? "," : "") + "{\"type\": " + std::to_string(TypeOfSlot(i)) + "}";
    for (int i = 41; i < kSlots; ++i)
        cls += ", {\"index\": " + std::to_string(i) + ", \"type\": " + std::to_string(TypeOfSlot(i)) + "}";
    return R"({"files": [
        {"type": "ugd", "name": "main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "main.ugr", "attributes": [)" +
           attrs + R"(], "classes": [{"attributes": [)" + cls + R"(]}], "rules": {}},
        {"type": "ugs", "name": "main.ugs"},
        {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]}]})";
}

struct Game {
    Game() {
        PLog(0)->SetPrjName("", false);
        // The random suffix keeps runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path().string() + "/vok_netdata_bench_" +
                 std::to_string(std::random_device{}());
        std::filesystem::create_directories(folder);
        std::string json = folder + "/description.json";
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the script is started.
        std::ofstream(json) << Description();
        std::string cmd =
            "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json + "'";
        // A failed script leaves ok false; Runtime then returns null and the benchmarks that need
        // the game report an error instead of running.
        ok = std::system(cmd.c_str()) == 0;
    }
    ~Game() {
        std::error_code ec;
        // The error_code form does not throw on a failed removal, which matters in a destructor
        // run at exit.
        std::filesystem::remove_all(folder, ec);
    }
    bool ok = false;
    std::string folder;
};

// The script runs once, on first use, and its folder serves every runtime made afterwards.
Game& Fixture() {
    static Game g;
    return g;
}

// Each call loads a fresh runtime, with the net type set before the load. Null means the data was
// not made or did not load, and callers must check for it.
std::unique_ptr<CVokEvent> Runtime() {
    auto rt = std::make_unique<CVokEvent>();
    rt->SetNetType(NET_ZONE_SERVER);
    if (!Fixture().ok || !rt->LoadUGD((Fixture().folder + "/main.ugd").c_str(), false)) return nullptr;
    return rt;
}

// The values of the source instance, the same for both peers.
struct Values {
    std::vector<uint32_t> bits;
    std::vector<std::string> texts;
    // The fixed seed repeats the values from run to run. Each slot gets both a number and a text
    // of 1 to 12 equal letters, whatever its type, so both peers can index by slot directly.
    Values() {
        std::mt19937 rnd(5);
        for (int s = 0; s < kSlots; ++s) {
            bits.push_back(uint32_t(rnd()));
            texts.push_back(std::string(rnd() % 12 + 1, char('a' + rnd() % 26)));
        }
    }
};

const Values& TheValues() {
    static Values v;
    return v;
}

void Fill(SInstance* i) {
    // Starts at 1, so slot 0 keeps what the runtime put there.
    for (int s = 1; s < kSlots; ++s) {
        if (i->pndType[s] == EDT_STRING) {
            // The instance holds its own copy of the text, so the old one is released before the
            // pointer is replaced; otherwise it would leak.
            FreeText(i->uData[s].pcData);
            i->uData[s].pcData = DupText(TheValues().texts[s].c_str(), TheValues().texts[s].size());
        } else if (i->pndType[s] != EDT_ABSENT) {
            // Bits are stored raw, so a float slot may hold any pattern, even a NaN; values are
            // only carried, not computed with.
            i->uData[s].raw = TheValues().bits[s];
        }
    }
}

void BM_InstanceMessage_Ours(benchmark::State& state) {
    auto rt = Runtime();
    if (!rt) return state.SkipWithError("the game does not load");
    VokNet::CVokNetData& net = VokNet::InstallNetData(*rt);
    SInstance* source = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    // Both instances are of the same class, so their slot types agree when the message is read
    // back.
    SInstance* dest = rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    rt->FiniAddInstance(source);
    rt->FiniAddInstance(dest);
    Fill(source);
    uint8_t* mask = net.SendMask();
    // One byte a slot: 1 where the source has the attribute, 0 where it is absent. It is written
    // once, before the timed loop.
    for (int s = 0; s < kSlots; ++s) mask[s] = source->pndType[s] != EDT_ABSENT;
    for (auto _ : state) {
        net.Msg().m_head.id = VokNet::EMT_MODIFY_ATTRIB;
        if (!net.FillMsgFromInstance(source)) return state.SkipWithError("fill failed");
        if (net.GetNetInstance(dest) < 0) return state.SkipWithError("read failed");
        // Slot 199 is an integer by TypeOfSlot, so raw holds a number here and not a text pointer.
        benchmark::DoNotOptimize(dest->uData[kSlots - 1].raw);
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The plain peer: the same slots, types and values; every value written as
// its slot and 32 bits (texts with their length), then read back into a
// plain record with a changed mark per slot.
struct PlainRecord {
    // Written with parentheses because braces would make a vector of one element with the value
    // 200, not 200 elements.
    std::vector<uint64_t> values = std::vector<uint64_t>(kSlots);
    std::vector<std::string> texts = std::vector<std::string>(kSlots);
    std::vector<uint8_t> modify = std::vector<uint8_t>(kSlots);
};

void BM_InstanceMessage_Plain(benchmark::State& state) {
    PlainRecord source, dest;
    for (int s = 1; s < kSlots; ++s) {
        if (TypeOfSlot(s) == EDT_STRING) source.texts[s] = TheValues().texts[s];
        else source.values[s] = TheValues().bits[s];
    }
    std::vector<uint8_t> buffer;
    // More than enough: 199 slots take 8 bytes each, 1592, and 15 texts add at most 12 bytes each.
    // The buffer therefore never reallocates while timed, and clear() keeps its capacity.
    buffer.reserve(32000);
    auto put = [&](uint32_t v) {
        const size_t at = buffer.size();
        buffer.resize(at + 4);
        // Copied with memcpy because a text of odd length leaves the values after it unaligned.
        std::memcpy(&buffer[at], &v, 4);
    };
    for (auto _ : state) {
        buffer.clear();
        for (uint32_t s = 1; s < uint32_t(kSlots); ++s) {
            put(s);
            // No type is written, since the reader gets it from the slot number. An integer slot
            // takes 8 bytes; a text of 5 letters takes 4 + 4 + 5 = 13.
            if (TypeOfSlot(int(s)) == EDT_STRING) {
                put(uint32_t(source.texts[s].size()));
                buffer.insert(buffer.end(), source.texts[s].begin(), source.texts[s].end());
            } else {
                put(uint32_t(source.values[s]));
            }
        }
        size_t at = 0;
        auto get = [&] {
            uint32_t v;
            std::memcpy(&v, &buffer[at], 4);
            at += 4;
            return v;
        };
        // The writer appends whole records only, so the reader lands exactly on the end and needs
        // no bounds checks inside a record.
        while (at < buffer.size()) {
            const uint32_t s = get();
            if (TypeOfSlot(int(s)) == EDT_STRING) {
                const uint32_t n = get();
                dest.texts[s].assign(reinterpret_cast<const char*>(&buffer[at]), n);
                at += n;
            } else {
                dest.values[s] = get();
            }
            dest.modify[s] = 1;
        }
        benchmark::DoNotOptimize(dest.values[kSlots - 1]);
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

std::vector<uint32_t> LookupIds() {
    std::mt19937 rnd(11);
    std::vector<uint32_t> ids;
    // Net ids run from 1; some asked for are not there.
    for (int i = 0; i < kLookups; ++i) ids.push_back(uint32_t(rnd() % (kManyInstances + kManyInstances / 10)) + 1);
    return ids;
}

std::unique_ptr<CVokEvent> ManyInstances() {
    auto rt = Runtime();
    if (!rt) return rt;
    for (int n = 0; n < kManyInstances; ++n) rt->FiniAddInstance(rt->CreateInstance(0, 0, nullptr, nullptr, -1, 0));
    return rt;
}

void BM_NetIdLookup_Index(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the 50,000 instances are then built only once. A failed load is remembered
    // as null too.
    static auto rt = ManyInstances();
    if (!rt) return state.SkipWithError("the game does not load");
    const std::vector<uint32_t> ids = LookupIds();
    for (auto _ : state)
        for (uint32_t id : ids) benchmark::DoNotOptimize(rt->FindInstanceByNetId(id));
    state.counters["lookups/s"] =
        benchmark::Counter(double(state.iterations()) * kLookups, benchmark::Counter::kIsRate);
}

void BM_NetIdLookup_Scan(benchmark::State& state) {
    // A population of its own, built by the same steps as the one for the index.
    static auto rt = ManyInstances();
    if (!rt) return state.SkipWithError("the game does not load");
    const std::vector<uint32_t> ids = LookupIds();
    for (auto _ : state)
        for (uint32_t id : ids) benchmark::DoNotOptimize(rt->ScanInstanceByNetId(id));
    state.counters["lookups/s"] =
        benchmark::Counter(double(state.iterations()) * kLookups, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_InstanceMessage_Ours);
BENCHMARK(BM_InstanceMessage_Plain);
// One iteration makes 1,000 look-ups, so the microseconds shown read as nanoseconds a look-up.
BENCHMARK(BM_NetIdLookup_Index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NetIdLookup_Scan)->Unit(benchmark::kMicrosecond);
