#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>

#include "engine/foundation/core/FlatTable.h"

using namespace VokD3D;

namespace {

// Every 32-bit value is a key, the ends of the range among them.
struct WideKeys {
    using Stored = uint64_t;
    static constexpr Stored kEmpty = UINT64_MAX;
    static Stored Store(uint32_t key) { return key; }
    static uint64_t Hash(Stored key) { return key; }
    static constexpr size_t kMaxLoadPercent = 75;
};
// A move-only value, so that a slot moved back on removal, or on growth,
// must carry its value with it rather than copy it.
using Table = TFlatTable<uint32_t, std::unique_ptr<int>, WideKeys>;

}  // namespace

// Random makes, inserts, erases and clears over a small pool of keys, so that probe
// runs form, wrap round the table's end and are closed up again by erases;
// every key is checked against std::unordered_map after every step.
TEST(FlatTable, FindsWhatAMapFinds) {
    std::mt19937 rng(11);
    std::vector<uint32_t> keys{0, 1, UINT32_MAX, UINT32_MAX - 1};
    for (uint32_t k = 2; k < 90; ++k) keys.push_back(k * 977u);
    Table ours;
    std::unordered_map<uint32_t, int> theirs;
    for (int step = 0; step < 8000; ++step) {
        const uint32_t key = keys[rng() % keys.size()];
        const unsigned op = rng() % 40;
        if (op < 11) {
            // A key made here gets a fresh value, whatever its slot held
            // before an erase, a move back or a clear.
            std::unique_ptr<int>& value = ours[key];
            ASSERT_EQ(value != nullptr, theirs.count(key) == 1) << "step " << step;
            value = std::make_unique<int>(step);
            theirs[key] = step;
        } else if (op < 22) {
            // An insert leaves a key already there as it was.
            auto [at, made] = ours.insert(key, std::make_unique<int>(step));
            ASSERT_EQ(made, theirs.emplace(key, step).second) << "step " << step;
            ASSERT_EQ(*at->second, theirs[key]) << "step " << step;
        } else if (op < 39) {
            ASSERT_EQ(ours.erase(key), theirs.erase(key) == 1) << "step " << step;
        } else if (rng() % 4 == 0) {
            ours.clear();
            theirs.clear();
        }
        ASSERT_EQ(ours.size(), theirs.size()) << "step " << step;
        ASSERT_EQ(ours.empty(), theirs.empty()) << "step " << step;
        for (uint32_t k : keys) {
            auto at = theirs.find(k);
            ASSERT_EQ(ours.count(k), at == theirs.end() ? 0u : 1u) << "step " << step << " key " << k;
            auto mine = ours.find(k);
            ASSERT_EQ(mine == ours.end(), at == theirs.end()) << "step " << step << " key " << k;
            if (mine == ours.end()) continue;
            ASSERT_EQ(mine->first, k);
            ASSERT_TRUE(mine->second);
            ASSERT_EQ(*mine->second, at->second) << "step " << step << " key " << k;
        }
    }
}

// A value asked for by key is made fresh, also in a slot an erased key
// left; growth keeps what was made.
TEST(FlatTable, AKeyAskedForIsMadeFreshAndKeptThroughGrowth) {
    Table t;
    EXPECT_EQ(t.find(5), t.end());
    EXPECT_FALSE(t[5]);
    t[5] = std::make_unique<int>(50);
    t.erase(5);
    EXPECT_FALSE(t[5]) << "a slot emptied by erase hands out a fresh value";
    for (uint32_t k = 0; k < 1000; ++k) t[k * 7919u] = std::make_unique<int>(int(k));
    for (uint32_t k = 0; k < 1000; ++k) {
        auto at = t.find(k * 7919u);
        ASSERT_NE(at, t.end());
        EXPECT_EQ(*at->second, int(k));
    }
    EXPECT_EQ(t.size(), 1001u) << "key 5 and the thousand";
}

// Asking for a key that is there adds nothing, so it never grows the table:
// what was handed out before stays where it was, even at the fill where the
// next new key makes the table grow.
TEST(FlatTable, AKeyThatIsThereKeepsItsPlaceAtTheGrowthFill) {
    Table t;
    std::unique_ptr<int>* first = &t[0];
    size_t n = 1;
    // 16 slots hold 12 at 75 %.
    for (; n < 12; ++n) t[uint32_t(n)] = std::make_unique<int>(int(n));
    *first = std::make_unique<int>(-1);
    for (uint32_t k = 0; k < 12; ++k) ASSERT_TRUE(t[k]) << "key " << k;
    EXPECT_EQ(&t[0], first);
    EXPECT_EQ(*t[0], -1);
    EXPECT_EQ(t.size(), 12u);
    EXPECT_FALSE(t[12]) << "a new key at the fill grows the table and is fresh";
    EXPECT_EQ(*t[0], -1);
    EXPECT_EQ(t.size(), 13u);
}
