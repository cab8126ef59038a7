// Library numbers 97-101 over the runtime's database layer.
#include "game/functions/ex/VokExFunc.h"
#include "tests/game/runtime/database/DBFixture.h"

using namespace VokD3D;
using namespace voktest;

namespace {

class ExDBFunc : public DBTest {
protected:
    // The result starts as 0xDEAD, a value no case expects, so a function that leaves it unwritten
    // cannot pass.
    SFuncCallParam Block(int n) {
        SFuncCallParam b;
        b.funcId = n;
        b.result.raw = 0xDEAD;
        return b;
    }
};

// The cases share one runtime and run in order, so the search begun before the table is still open
// for each of them.
TEST_F(ExDBFunc, NumbersReachTheDatabaseLayer) {
    ASSERT_TRUE(Load());
    CVokExFunc lib;
    lib.SetGameEngine(rt->LibraryEngine());
    SInstance* item = Filled(kDbItem, "a", 1);
    // Only kDbN is flagged, which is why 97 answers 1 for it and 0 for kDbF on the same instance.
    item->pcDBFlag[kDbN] = 1;
    std::vector<uint8_t> mask(SSearchInfo::kMaskBytes, 1);
    // Leaves a search waiting for its answer: 98 then gives -1 for 9 and 10 alike, while 100 tells
    // them apart with 1 and 0.
    rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprNameIsONeil, 0, 9, 0, 5);

    struct Case {
        int n;
        std::function<void(SFuncCallParam&)> args;
        int32_t result;
    };
    const Case cases[] = {
        {97, [&](SFuncCallParam& b) { b.refInstances[0] = item, b.refAttribs[0] = kDbN; }, 1},
        {97, [&](SFuncCallParam& b) { b.refInstances[0] = item, b.refAttribs[0] = kDbF; }, 0},
        {97, [&](SFuncCallParam& b) { b.refInstances[0] = nullptr, b.refAttribs[0] = kDbF; }, 0},
        {98, [](SFuncCallParam& b) { b.values[0].nData = 9; }, -1},  // an answer is pending
        {98, [](SFuncCallParam& b) { b.values[0].nData = 10; }, -1},
        {99,
         [&](SFuncCallParam& b) {
             b.values[0].psData = item;
             b.values[1].nData = kDbN;
             b.values[2].nData = kDbItem;
             b.values[3].nData = kDbN;
             b.values[4].nData = 9;
         },
         -3},
        {99, [](SFuncCallParam& b) { b.values[0].psData = nullptr; }, -1},
        {100, [](SFuncCallParam& b) { b.values[0].nData = 9; }, 1},
        {100, [](SFuncCallParam& b) { b.values[0].nData = 10; }, 0},
        {101, [](SFuncCallParam&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // A fresh block per case, so no argument or result carries over from the one before.
        SFuncCallParam b = Block(c.n);
        c.args(b);
        // Call returns true even where the function's own answer is negative; that answer is read
        // from the block's result.
        EXPECT_TRUE(lib.Call(&b));
        EXPECT_EQ(b.result.nData, c.result);
    }
    // 101 answered 0 as the table's last case; after this deletion reply is handed to the runtime,
    // the same call answers 1.
    CDBItemList del(41);
    del.AddText(0, "gone");
    rt->DBDelActorOK(del);
    SFuncCallParam b = Block(101);
    EXPECT_TRUE(lib.Call(&b));
    EXPECT_EQ(b.result.nData, 1);
}

}  // namespace
