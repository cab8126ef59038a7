// One rule space read from bytes: the shared pools, the string pool's
// edges, and what a refused body leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "game/runtime/rules/VokRuleSpace.h"

using namespace VokD3D;

namespace {

using Items = std::vector<std::pair<uint32_t, uint32_t>>;

// A rule body with the given expressions and one story of `storyEvents`
// event indices (all 0, naming its one event); every other section empty.
std::vector<uint8_t> Body(const std::vector<Items>& expressions, uint16_t storyEvents = 0) {
    ByteWriter w;
    w.Bytes("VOK.1.011", 10);
    w.Zeros(16);
    w.U16(0);  // variables
    w.U16(0);  // attribute paths
    w.U16(uint16_t(expressions.size()));
    for (const Items& e : expressions) {
        w.U32(0), w.U16(uint16_t(e.size())), w.Zeros(6);
        for (auto [type, value] : e) w.U32(type), w.U32(value);
    }
    w.U16(0);  // calls
    w.U16(0);  // members
    w.U16(0);  // classes
    w.U16(0);  // conditions
    w.U16(storyEvents ? 1 : 0);
    if (storyEvents) {
        w.U32(198), w.U32(0), w.U32(0), w.I32(-1), w.U16(0), w.U16(0xFFFF), w.I32(-1);
        for (int i = 0; i < 6; ++i) w.I32(-1);  // operands, text, target, class
        w.U16(0), w.U16(0), w.U32(0);
    }
    w.U16(storyEvents ? 1 : 0);
    if (storyEvents) {
        w.U32(303), w.U32(144), w.U32(uint32_t(-1)), w.U32(0), w.U16(storyEvents), w.Zeros(6);
        for (uint16_t i = 0; i < storyEvents; ++i) w.U32(0);
    }
    return w.Data();
}

std::vector<uint8_t> Pool(const std::string& bytes) {
    ByteWriter w;
    w.U32(uint32_t(bytes.size()));
    w.Bytes(bytes.data(), bytes.size());
    return w.Data();
}

struct Pools {
    Pools(uint32_t operands, uint32_t indices) { ops.Create(operands), idx.Create(indices); }
    TDMemPool<SRunOperate> ops;
    TDMemPool<uint32_t> idx;
};

bool Load(CVokRuleSpace& r, const std::vector<uint8_t>& bytes, Pools& p) {
    ByteCursor in(bytes.data(), bytes.size());
    return r.LoadRuleObj(in, p.ops, p.idx, SRuleBounds(), 1);
}

}  // namespace

TEST(RuleSpace, ExhaustedPoolsRefuseTheBodyAndGiveBackItsItems) {
    struct Case {
        const char* what;
        uint32_t operandCapacity, indexCapacity;
        std::vector<Items> expressions;
        uint16_t storyEvents;
        bool loads;
    } cases[] = {
        {"operands fit exactly", 3, 1, {{{29, 1}, {29, 2}}, {{28, 1}}}, 0, true},
        {"one operand too many", 2, 1, {{{29, 1}, {29, 2}}, {{28, 1}}}, 0, false},
        {"indices fit exactly", 8, 2, {}, 2, true},
        {"one index too many", 8, 2, {}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pools p(c.operandCapacity, c.indexCapacity);
        CVokRuleSpace r;
        EXPECT_EQ(Load(r, Body(c.expressions, c.storyEvents), p), c.loads);
        if (!c.loads) {
            EXPECT_EQ(p.ops.Used(), 0u);
            EXPECT_EQ(p.idx.Used(), 0u);
            EXPECT_TRUE(r.m_expresses.empty());
            EXPECT_TRUE(r.m_stories.empty());
        }
    }
}

// A pool made again, at its capacity or another, hands out only zero items,
// those written before a rewind among them, whether the earlier items were
// handed out cleared or not, and over more than one making.
TEST(RuleSpace, APoolMadeAgainHandsOutZeroItems) {
    struct Case {
        uint32_t first, second;
        bool uncleared;  // the first hand-out skips the clearing
        int makings;     // times the pool is made again before the check
    };
    for (const Case& c : {Case{64, 64, false, 1}, Case{64, 32, false, 1}, Case{32, 64, false, 1},
                          Case{64, 64, true, 1}, Case{64, 64, true, 3}, Case{64, 32, true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second << (c.uncleared ? " uncleared " : " ")
                                        << c.makings);
        TDMemPool<uint32_t> pool;
        pool.Create(c.first);
        uint32_t* a = c.uncleared ? pool.TakeUncleared(20) : pool.Take(20);
        ASSERT_NE(a, nullptr);
        for (int i = 0; i < 20; ++i) a[i] = 7;
        pool.Rewind(5);
        uint32_t* b = pool.Take(10);
        for (int i = 0; i < 10; ++i) b[i] = 9;
        pool.Create(c.second);
        // Made again with nothing taken in between: the old items stay owed
        // their clearing.
        for (int k = 1; k < c.makings; ++k) pool.Create(c.second);
        EXPECT_EQ(pool.Used(), 0u);
        EXPECT_EQ(pool.Capacity(), c.second);
        uint32_t* all = pool.Take(c.second);
        ASSERT_NE(all, nullptr);
        for (uint32_t i = 0; i < c.second; ++i) EXPECT_EQ(all[i], 0u) << i;
        EXPECT_EQ(pool.Take(1), nullptr);
    }
}

// Items read into a pool that held an earlier load's bytes carry only their
// own: the type, the value widened with zeros, and zero padding, so a read
// of the whole value or a copy of the item sees nothing of the earlier game.
TEST(RuleSpace, ItemsReadIntoAUsedPoolHoldOnlyTheirOwnBytes) {
    Pools p(16, 4);
    SRunOperate* earlier = p.ops.Take(16);
    ASSERT_NE(earlier, nullptr);
    std::memset(static_cast<void*>(earlier), 0xA5, 16 * sizeof(SRunOperate));
    p.ops.Create(16);
    CVokRuleSpace r;
    const std::vector<Items> expressions = {{{29, 0xFFFFFFFFu}, {28, 7}}, {}, {{31, 0}, {3, 0x80000000u}, {29, 1}}};
    ASSERT_TRUE(Load(r, Body(expressions), p));
    ASSERT_EQ(r.m_expresses.size(), expressions.size());
    for (size_t e = 0; e < expressions.size(); ++e) {
        ASSERT_EQ(r.m_expresses[e].itemCount, expressions[e].size());
        for (size_t k = 0; k < expressions[e].size(); ++k) {
            SCOPED_TRACE(testing::Message() << "expression " << e << " item " << k);
            uint8_t want[16] = {};
            uint32_t type = expressions[e][k].first, value = expressions[e][k].second;
            std::memcpy(want, &type, 4);
            std::memcpy(want + 8, &value, 4);
            EXPECT_EQ(std::memcmp(&r.m_expresses[e].items[k], want, 16), 0);
            EXPECT_EQ(r.m_expresses[e].items[k].value.raw, uint64_t(value));
        }
    }
}

TEST(RuleSpace, VersionTagSetsTheLoadStatus) {
    Pools p(8, 8);
    std::vector<uint8_t> body = Body({{{29, 5}}});
    body[9] = 'x';  // the tag's NUL counts too
    CVokRuleSpace r;
    EXPECT_FALSE(Load(r, body, p));
    EXPECT_EQ(r.LoadStatus(), 512u);
}

TEST(RuleSpace, StringPoolCases) {
    const std::vector<Items> threeStrings = {{{31, 0}}, {{29, 4}, {31, 0}, {1, 7}}, {{31, 0}}};
    struct Case {
        const char* what;
        std::string pool;
        bool loads;
        std::vector<std::string> texts;
    } cases[] = {
        {"a, empty, bc", std::string("a\0\0bc\0", 6), true, {"a", "", "bc"}},
        {"a surplus string is left over", std::string("a\0b\0c\0d\0", 8), true, {"a", "b", "c"}},
        {"the last text unterminated ends at the pool", std::string("a\0b\0cd", 6), true, {"a", "b", "cd"}},
        {"one string short", std::string("a\0b\0", 4), false, {}},
        {"an empty pool", std::string(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pools p(16, 4);
        CVokRuleSpace r;
        ASSERT_TRUE(Load(r, Body(threeStrings), p));
        std::vector<uint8_t> pool = Pool(c.pool);
        ByteCursor in(pool.data(), pool.size());
        ASSERT_EQ(r.LoadRuleUST(in, nullptr, nullptr, 1), c.loads);
        std::vector<std::string> texts;
        for (const SRunExpress& e : r.m_expresses)
            for (uint16_t i = 0; i < e.itemCount; ++i)
                if (e.items[i].type == kOperandString) {
                    if (e.items[i].value.pcData) texts.push_back(e.items[i].value.pcData);
                }
        EXPECT_EQ(texts, c.texts);
        // The integer operand beside the string keeps its value.
        EXPECT_EQ(r.m_expresses[1].items[0].value.nData, 4);
    }
}

TEST(RuleSpace, PoolSizePastTheFileIsRefused) {
    Pools p(4, 4);
    CVokRuleSpace r;
    ASSERT_TRUE(Load(r, Body({{{31, 0}}}), p));
    std::vector<uint8_t> pool = Pool(std::string("abc\0", 4));
    pool[0] = 40;
    ByteCursor in(pool.data(), pool.size());
    EXPECT_FALSE(r.LoadRuleUST(in, nullptr, nullptr, 1));
    EXPECT_EQ(r.m_expresses[0].items[0].value.pcData, nullptr);
}

TEST(RuleSpace, PoolTextsPassThroughTheConverter) {
    Pools p(4, 4);
    CVokRuleSpace r;
    ASSERT_TRUE(Load(r, Body({{{31, 0}, {31, 0}}}), p));
    std::vector<uint8_t> pool = Pool(std::string("ab\0cd\0", 6));
    ByteCursor in(pool.data(), pool.size());
    int calls = 0;
    auto upper = [](void* count, char* text) {
        ++*static_cast<int*>(count);
        for (; *text; ++text) *text = char(*text - 32);
    };
    ASSERT_TRUE(r.LoadRuleUST(in, upper, &calls, 1));
    EXPECT_EQ(calls, 2);
    EXPECT_STREQ(r.m_expresses[0].items[1].value.pcData, "CD");
}

TEST(RuleSpace, ClearFreesEveryTable) {
    Pools p(4, 4);
    CVokRuleSpace r;
    ASSERT_TRUE(Load(r, Body({{{31, 0}}}, 1), p));
    EXPECT_EQ(r.m_events.size(), 1u);
    r.ClearUGDData();
    EXPECT_TRUE(r.m_events.empty());
    EXPECT_TRUE(r.m_stories.empty());
    EXPECT_TRUE(r.m_expresses.empty());
    EXPECT_EQ(r.m_nStringPoolSize, 0u);
}
