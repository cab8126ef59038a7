// The database layer against a recording link: value lists, names and
// conditions of the requests, the searches and their answers, and hostile
// answers refused whole.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "tests/game/runtime/database/DBFixture.h"
#include "tests/game/runtime/instances/InstanceFixture.h"

using namespace VokD3D;
using namespace voktest;

namespace {

// Drives the database layer through its requests, its answers and the event commands, with a link
// that records what is sent. The helpers at the top build what a database peer would send: packed
// rows, blocks of rows with their offsets, and a complete search answer. A DBData test has the
// game loaded by SetUp, begins a search so that its id is known, feeds in an answer or a notice
// under that id, and then looks at the search, the instances and the sent messages. DBEvents
// reaches the same layer through events of the loaded game.
std::string DbU32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// One row of class Item in the row form: name, n, f, ok, arr[3], note.
std::string ItemRow(const std::string& name, int32_t n, float f = 0.5f, const std::string& note = "note") {
    // Texts end in a zero byte, numbers take four bytes and the truth value one, with no padding
    // between them. For name a and the default note that is 2 + 4 + 4 + 1 + 12 + 5 = 28 bytes.
    std::string r = name + std::string(1, '\0') + DbU32(uint32_t(n));
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    r += DbU32(bits) + std::string(1, '\1');
    for (int e = 0; e < 3; ++e) r += DbU32(uint32_t(n * 10 + e));
    return r + note + std::string(1, '\0');
}

// offsets holds the four-byte start of each row within data, and n is the number of rows.
struct DbRows {
    std::string offsets, data;
    int32_t n = 0;
};
DbRows DbBlock(const std::vector<std::string>& rows) {
    DbRows b;
    for (const std::string& r : rows) {
        // The offset is taken before the row is appended, so it is the row's start: two rows of 28
        // bytes get 0 and 28.
        b.offsets += DbU32(uint32_t(b.data.size()));
        b.data += r;
    }
    b.n = int32_t(rows.size());
    return b;
}

CDBItemList SearchAnswer(int32_t id, const DbRows& b, int32_t ip = 0, int32_t port = 0) {
    // The items are the search id, an address, a port and the row count, then the offsets, the
    // data and the data's size. Without rows the last three are left out.
    CDBItemList a(53);
    a.AddInt(0, id);
    a.AddInt(1, ip);
    a.AddInt(2, port);
    a.AddInt(3, b.n);
    if (b.n > 0) {
        a.AddBytes(4, b.offsets.data(), b.offsets.size());
        a.AddBytes(5, b.data.data(), b.data.size());
        a.AddInt(6, int32_t(b.data.size()));
    }
    return a;
}

// The mask has one byte for each slot, and 1 selects the slot.
std::vector<uint8_t> AllSlots() { return std::vector<uint8_t>(SSearchInfo::kMaskBytes, 1); }

class DBData : public DBTest {
protected:
    // A fatal failure here keeps the test body from running on a runtime that did not load.
    void SetUp() override { ASSERT_TRUE(Load()); }
    // A plain search of Item rows answered with `rows`.
    SSearchInfo* Search(uint32_t id, const std::vector<std::string>& rows, int32_t maximum = 10) {
        std::vector<uint8_t> mask = AllSlots();
        // An answer is matched by its id, so the search must have been begun before the answer is
        // handed in. The returned pointer is the runtime's own record and ends with the search.
        EXPECT_EQ(rt->DBSearchBegin(nullptr, 77, kDbItem, mask.data(), kDbExprNameIsONeil, 0, id, 0, maximum), 0);
        rt->FinishSearch(SearchAnswer(int32_t(id), DbBlock(rows)));
        return rt->GetDBSearchInfo(id);
    }
    const CDBItemList* Last(uint32_t id) {
        // The walk starts at the newest message, so repeated requests of one kind give the latest.
        // The pointer goes into the sent vector and must not be used after another send or a
        // clear.
        for (auto it = link->sent.rbegin(); it != link->sent.rend(); ++it)
            if (it->msg.id == id) return &it->msg;
        return nullptr;
    }
};

TEST_F(DBData, RequestEdgeCases) {
    {
        SCOPED_TRACE("a class without a stored slot sends no insert and no new actor");
        // Class 6 does have a name attribute, but with store value 169, the one that temp and ref
        // carry and that keeps a value out of the database.
        SInstance* i = Make(6);
        rt->DBInsertInstance(1, i);
        rt->DBInsertNewActor("a", "b", "c", i);
        EXPECT_TRUE(link->sent.empty());
    }
    {
        SCOPED_TRACE("O'Neil is one literal with its quote doubled");
        SInstance* i = Filled(kDbItem, "O'Neil", 3);
        rt->DBInsertInstance(5, i);
        const CDBItemList* m = Last(55);
        ASSERT_TRUE(m);
        EXPECT_EQ(DbInt(*m, 0), 5);
        EXPECT_EQ(DbText(*m, 1), "'O''Neil',3,0.5,1,30,31,32,'note'");
        // Item has no identity attribute, so this item is X_X where a Hero sends ident. It has no
        // actor id either, and the two items for the actor map stay empty.
        EXPECT_EQ(DbText(*m, 2), "X_X");
        EXPECT_EQ(DbText(*m, 3), "");
        EXPECT_EQ(DbText(*m, 4), "");
    }
    {
        SCOPED_TRACE("NULL reads back as a null text, a quoted x as x");
        SInstance* i = Filled(kDbItem, "y", 1);
        EXPECT_TRUE(rt->DBStrInstanceData(i, kDbName, "NULL"));
        EXPECT_EQ(i->uData[kDbName].pcData, nullptr);
        EXPECT_TRUE(rt->DBStrInstanceData(i, kDbName, "'x'"));
        EXPECT_EQ(TextOf(i, kDbName), "x");
    }
    {
        SCOPED_TRACE("an update with only the second element masked sends that element");
        SInstance* i = Filled(kDbItem, "u", 4);
        std::vector<uint8_t> mask(SSearchInfo::kMaskBytes, 0);
        mask[kDbArr + 1] = 1;
        rt->DBUpdateInstance(9, i, mask.data(), kDbExprNameIsONeil);
        const CDBItemList* m = Last(56);
        ASSERT_TRUE(m);
        // n is 4, so the second element is 4 * 10 + 1 = 41. The literal of the condition follows
        // the values in the same list.
        EXPECT_EQ(DbText(*m, 1), "41,'O''Neil'");
    }
    // sent is the list of literals and variable values that the condition contributes to the
    // request.
    struct Cond {
        int32_t expr;
        const char* sent;
    };
    const Cond conds[] = {
        {kDbExprNGreater5, ""},                // column > int literal: neither
        {kDbExprNameIsONeil, "'O''Neil'"},     // column == text literal: the literal
        {kDbExprVarAndLit, "'v''1','x'',''y'"},  // variable and literal, joined by "and"
        {kDbExprNLess, ""},                    // an int literal is never written
    };
    // The quote in the variable has to come out doubled: v'1 is sent as 'v''1'.
    SetVar(0, "v'1");
    for (const Cond& c : conds) {
        SCOPED_TRACE(c.expr);
        std::string text;
        EXPECT_TRUE(rt->CatSqlSearchExp(nullptr, text, uint16_t(c.expr)));
        EXPECT_EQ(text, c.sent);
    }
    {
        SCOPED_TRACE("the table name of class 7");
        std::string name;
        EXPECT_TRUE(rt->GetDBTableName(7, name));
        // The dot of Hero.Main becomes a caret, and the class index 7 is appended to the name.
        EXPECT_EQ(name, "VOK^1^011_A^1Hero^Main7");
    }
    {
        SCOPED_TRACE("an actor that leaves is saved with its target height");
        // With n at 2 the actor id is 1002. The save sends it twice, once among the leading fields
        // and once at its own place among the stored values.
        SInstance* hero = Filled(kDbHero, "h", 2);
        // The two heights start out different so that the copy from slot 13 to slot 8 can be seen.
        hero->uData[8].fData = 1.0f;
        hero->uData[13].fData = 7.5f;
        rt->DBSaveActor(hero, "3", "4", CVokDBData::SAVE_LEAVE, "acc");
        const CDBItemList* m = Last(46);
        ASSERT_TRUE(m);
        EXPECT_EQ(hero->uData[8].fData, 7.5f);
        EXPECT_EQ(DbInt(*m, 0), 1);
        // online flag, unit, map, actor id, then every stored value but the
        // identity and the one not written on leaving
        EXPECT_EQ(DbText(*m, 3), "0,3,4,1002,'h',2,0.5,1,20,21,22,1002,'t0','t1'");
        EXPECT_EQ(m->items.size(), 4u);
    }
}

TEST_F(DBData, ActorMapQueryOnlyFromCheckedNamesAndAnInteger) {
    SInstance* hero = Filled(kDbHero, "h", 2);
    // Replaces the 1002 that Filled set, to show that the sign survives in the query.
    hero->uData[kDbAid].nData = -77;
    rt->DBInsertInstance(3, hero);
    const CDBItemList* m = Last(55);
    ASSERT_TRUE(m);
    EXPECT_EQ(DbText(*m, 2), "ident");
    // The table name is the class name with the class index 1 appended. It stands in brackets, and
    // the actor id goes in as a bare integer without quotes.
    EXPECT_EQ(DbText(*m, 3), "SELECT line_state,unit_id,map_id,aid FROM [VOK^1^011_A^1Hero1] WHERE aid=-77");
    EXPECT_EQ(DbText(*m, 4), "^1^1^");
    // A closing bracket would end the bracketed table name in the query above. Quote marks,
    // control bytes and the empty name are refused as well, while carets and bytes above 0x7F
    // pass.
    const char* bad[] = {"a]b", "a'b", "a\"b", "a`b", "a\x01", "", "a\x7f"};
    for (const char* b : bad) EXPECT_FALSE(DBCheckedName(b)) << b;
    EXPECT_TRUE(DBCheckedName("VOK^1^011_A^1Hero^Main7"));
    EXPECT_TRUE(DBCheckedName("\xD3\xA2\xD0\xDB"));
}

TEST_F(DBData, ValuesThatMakeNoLiteralSendNothing) {
    struct Case {
        const char* what;
        // Changes one thing in an instance that could otherwise be sent, so a request that is held
        // back is due to that value.
        std::function<void(SInstance*)> spoil;
    };
    const Case cases[] = {
        {"a NaN float", [](SInstance* i) { i->uData[kDbF].fData = std::numeric_limits<float>::quiet_NaN(); }},
        {"an infinite float", [](SInstance* i) { i->uData[kDbF].fData = std::numeric_limits<float>::infinity(); }},
        {"a text past the work buffer",
         [](SInstance* i) { SetText(i, kDbNote, std::string(32000, 'a').c_str()); }},
        {"texts that pass it together",
         [](SInstance* i) {
             // 16000 quotes would fit as they are, but doubling makes them 32000 bytes, as long as
             // the plain text in the case before.
             SetText(i, kDbNote, std::string(16000, '\'').c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a message from an earlier case would count against the current one.
        link->sent.clear();
        SInstance* i = Filled(kDbItem, "z", 1);
        c.spoil(i);
        rt->DBInsertInstance(1, i);
        rt->DBUpdateInstance(1, i, nullptr, kDbExprNameIsONeil);
        EXPECT_TRUE(link->sent.empty());
    }
    // A null text is NULL in an update, not an empty field.
    SInstance* i = Filled(kDbItem, "z", 1);
    SetText(i, kDbNote, nullptr);
    // A null mask sends every stored slot. The condition n > 5 adds no literal, so the list ends
    // with the note.
    rt->DBUpdateInstance(1, i, nullptr, kDbExprNGreater5);
    ASSERT_TRUE(Last(56));
    EXPECT_EQ(DbText(*Last(56), 1), "'z',1,0.5,1,10,11,12,NULL");
}

TEST_F(DBData, SearchEdgeCases) {
    std::vector<uint8_t> mask = AllSlots();
    // The clock counts milliseconds.
    uint32_t now = 1000;
    // The clock refers to the local variable, so the test moves time on by adding to now.
    rt->SetDBClock([&now] { return now; });
    {
        SCOPED_TRACE("a periodic search started again within the maximum time sends nothing");
        EXPECT_EQ(rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprNameIsONeil, 2, 40, 0, 5), 0);
        size_t sent = link->sent.size();
        // 3599 seconds after the first request the search still holds. Two more seconds make it
        // 3601, past one hour, and a single new request goes out. The time runs from the first
        // call: had the second one restarted it, nothing would be sent here.
        now += 3599 * 1000;
        EXPECT_EQ(rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprNameIsONeil, 2, 40, 0, 5), 0);
        EXPECT_EQ(link->sent.size(), sent);
        now += 2000;
        EXPECT_EQ(rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprNameIsONeil, 2, 40, 0, 5), 0);
        EXPECT_EQ(link->sent.size(), sent + 1);
    }
    {
        SCOPED_TRACE("a mask without a stored slot keeps every slot");
        std::vector<uint8_t> none(SSearchInfo::kMaskBytes, 0);
        // temp is not a stored attribute, so this mask selects nothing that a search could fetch.
        none[kDbTemp] = 1;
        rt->DBSearchBegin(nullptr, 1, kDbItem, none.data(), kDbExprNameIsONeil, 0, 41, 0, 5);
        SSearchInfo* s = rt->GetDBSearchInfo(41);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->mask[kDbName], 1);
        EXPECT_EQ(s->mask[kDbNote], 1);
    }
    {
        SCOPED_TRACE("0 rows to the only pending request finish the search with 0");
        rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprNameIsONeil, 0, 42, 0, 5);
        // While the request is pending the result is -1, which keeps an open search apart from one
        // that found nothing.
        EXPECT_EQ(rt->DBSearchFinish(42), -1);
        rt->FinishSearch(SearchAnswer(42, DbBlock({})));
        EXPECT_EQ(rt->DBSearchFinish(42), 0);
    }
    {
        SCOPED_TRACE("reading at the row count gives 0, the default and row count 0");
        SSearchInfo* s = Search(43, {ItemRow("a", 1)});
        ASSERT_TRUE(s);
        SInstance* target = Filled(kDbItem, "t", 5);
        EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbN, kDbItem, kDbN, 43), 1);
        EXPECT_EQ(target->uData[kDbN].nData, 1);
        // Steps past the only row. The next read must then overwrite the 1 it gave before, so that
        // an old value cannot pass for a new one.
        EXPECT_TRUE(rt->DBUpdateSearch(43));
        EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbN, kDbItem, kDbN, 43), 0);
        EXPECT_EQ(target->uData[kDbN].nData, 0);
        EXPECT_EQ(s->nRowCount, 0);
    }
    {
        SCOPED_TRACE("a deleted row matching two live instances lists both");
        // A notice names a search, so one has to exist under this id, even without rows.
        Search(44, {});
        SInstance* a = Filled(kDbItem, "twin", 8);
        SInstance* b = Filled(kDbItem, "twin", 8);
        SInstance* c = Filled(kDbItem, "other", 8);
        // The defaults of ItemRow equal what Filled sets: f is 0.5, ok is 1, the array is 80 to 82
        // and the note is the same. The name alone tells c apart from a and b.
        DbRows block = DbBlock({ItemRow("twin", 8)});
        // This notice carries the search id, the row count, the offsets and the data; unlike a
        // search answer it has no size item.
        CDBItemList del(61);
        del.AddInt(0, 44);
        del.AddInt(1, 1);
        del.AddBytes(2, block.offsets.data(), block.offsets.size());
        del.AddBytes(3, block.data.data(), block.data.size());
        rt->DeleteBackSearch(del);
        EXPECT_TRUE(rt->IsListedForDeletion(a));
        EXPECT_TRUE(rt->IsListedForDeletion(b));
        EXPECT_FALSE(rt->IsListedForDeletion(c));
    }
}

TEST_F(DBData, HostileSearchAnswersAreRefusedWhole) {
    struct Case {
        const char* what;
        std::function<CDBItemList()> answer;
    };
    // Both rows are 28 bytes long, so the offsets are 0 and 28 and the data is 56 bytes.
    const DbRows good = DbBlock({ItemRow("a", 1), ItemRow("b", 2)});
    // Turns a change into a builder that copies the good answer and spoils the copy, so each case
    // starts from a valid message. The captures are by value because the builder is called after
    // this function has returned.
    auto with = [good](std::function<void(CDBItemList&)> spoil) {
        return [good, spoil] {
            CDBItemList a = SearchAnswer(50, good);
            spoil(a);
            return a;
        };
    };
    // Item 4 holds the offsets, item 5 the data and item 6 its size. Bytes 4 to 7 of the offsets
    // are the start of the second row.
    const Case cases[] = {
        {"an offset past the data", with([](CDBItemList& a) { a.items[4].bytes.replace(4, 4, DbU32(99999)); })},
        {"offsets going back", with([](CDBItemList& a) { a.items[4].bytes.replace(4, 4, DbU32(0)); })},
        {"fewer offsets than rows", with([](CDBItemList& a) { a.items[4].bytes.resize(4); })},
        {"a size other than the data's", with([](CDBItemList& a) { a.items[6].bytes = DbU32(5); })},
        {"a row whose text does not end in it",
         with([](CDBItemList& a) {
             // The last byte is the zero that ends the second row's note; without it the text runs
             // to the end of the block.
             std::string& d = a.items[5].bytes;
             d.back() = 'x';
         })},
        {"a row cut short",
         with([](CDBItemList& a) {
             // The size item is adjusted to the shortened data, so the size agrees and the fault
             // lies in the row itself.
             a.items[5].bytes.resize(a.items[5].bytes.size() - 3);
             a.items[6].bytes = DbU32(uint32_t(a.items[5].bytes.size()));
         })},
        {"640,001 bytes of rows",
         [] {
             // The name alone takes 640001 bytes with its ending zero, and the other fields add 22
             // more.
             std::string big = std::string(640000, 'n') + '\0';
             std::string row = big;
             DbRows b;
             b.offsets = DbU32(0);
             b.data = row + std::string(4, '\0') + std::string(4, '\0') + '\1' + std::string(12, '\0') + '\0';
             b.n = 1;
             return SearchAnswer(50, b);
         }},
        {"more rows than the maximum",
         [] { return SearchAnswer(50, DbBlock({ItemRow("a", 1), ItemRow("b", 2), ItemRow("c", 3), ItemRow("d", 4)})); }},
        {"a missing size item", with([](CDBItemList& a) { a.items.pop_back(); })},
        {"a row count of 3 bytes", with([](CDBItemList& a) { a.items[3].bytes.resize(3); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends the search left by the case before, so that each case begins a new one under the
        // same id. On the first pass there is none to end, and the result is not looked at.
        rt->DBSearchEnd(0, 50);
        std::vector<uint8_t> mask = AllSlots();
        // With a maximum of 3 the two good rows are within the limit, while the case with four
        // rows is not.
        rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprNameIsONeil, 0, 50, 0, 3);
        rt->FinishSearch(c.answer());
        SSearchInfo* s = rt->GetDBSearchInfo(50);
        ASSERT_TRUE(s);
        // -1 says that no answer was taken, unlike 0, which is a valid answer without rows.
        EXPECT_EQ(s->nRowCount, -1);
        EXPECT_TRUE(s->data.empty());
        // The search itself is still known, so reading from it reports 1 although it has no rows
        // to give.
        EXPECT_EQ(rt->DBReadInstance(kDbItem, 50, 1), 1);
    }
    // An unknown id changes nothing.
    rt->FinishSearch(SearchAnswer(12345, good));
    EXPECT_EQ(rt->GetDBSearchInfo(12345), nullptr);
}

TEST_F(DBData, HostileNoticesAreRefused) {
    Search(60, {});
    SInstance* live = Filled(kDbItem, "keep", 3);
    // The row equals the live instance in every stored value, so a notice that was wrongly
    // accepted would change it or list it for deletion, and the checks in the loop would notice.
    const DbRows block = DbBlock({ItemRow("keep", 3)});
    struct Case {
        const char* what;
        uint32_t id;
        std::function<void(CDBItemList&)> fill;
    };
    const Case cases[] = {
        {"changes of an element past its array", 60,
         [&](CDBItemList& m) {
             // An update notice holds the search id, the changes as name=value pairs, the row
             // count, the offsets and the data. arr has three elements, so arr_2 is the last one
             // and arr_3 lies outside.
             m.AddInt(0, 60);
             m.AddText(1, "arr_3=5");
             m.AddInt(2, 1);
             m.AddBytes(3, block.offsets.data(), block.offsets.size());
             m.AddBytes(4, block.data.data(), block.data.size());
         }},
        {"changes of an attribute the class lacks", 60,
         [&](CDBItemList& m) {
             m.AddInt(0, 60);
             // aid belongs to Hero, while the search is over Item.
             m.AddText(1, "aid=5");
             m.AddInt(2, 1);
             m.AddBytes(3, block.offsets.data(), block.offsets.size());
             m.AddBytes(4, block.data.data(), block.data.size());
         }},
        {"a row block with an offset past its data", 61,
         [&](CDBItemList& m) {
             m.AddInt(0, 60);
             m.AddInt(1, 1);
             // The block is 31 bytes long, so a row starting at 400 lies outside it.
             m.AddBytes(2, DbU32(400).data(), 4);
             m.AddBytes(3, block.data.data(), block.data.size());
         }},
        {"an inserted row whose list does not split", 59,
         [](CDBItemList& m) {
             m.AddInt(0, 60);
             m.AddInt(1, 0);
             // The quote is opened and not closed, so the comma cannot be taken as a separator.
             m.AddText(1, "'a,1");
         }},
        {"an inserted row with too few values", 59,
         [](CDBItemList& m) {
             m.AddInt(0, 60);
             m.AddInt(1, 0);
             // The list splits well, but it gives two values where a row of Item has eight.
             m.AddText(1, "'a',1");
         }},
        {"an id of 2 bytes", 61, [](CDBItemList& m) { m.AddBytes(0, "ab", 2); }},
    };
    const size_t before = rt->LiveInstanceCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDBItemList m(c.id);
        c.fill(m);
        if (c.id == 59) rt->InsertBackSearch(m);
        if (c.id == 60) rt->UpdateBackSearch(m);
        if (c.id == 61) rt->DeleteBackSearch(m);
        EXPECT_EQ(rt->LiveInstanceCount(), before);
        EXPECT_FALSE(rt->IsListedForDeletion(live));
        // n is 3, so the untouched last element is 3 * 10 + 2 = 32.
        EXPECT_EQ(live->uData[kDbArr + 2].nData, 32);
    }
    // A change of arr_2 is applied to the matching instance.
    CDBItemList m(60);
    m.AddInt(0, 60);
    // The comma inside the quotes does not end the pair, and the doubled quote becomes a single
    // one in the stored name. The rows are matched against the values the instance had before the
    // change.
    m.AddText(1, "arr_2=5,name='it''s, fine'");
    m.AddInt(2, 1);
    m.AddBytes(3, block.offsets.data(), block.offsets.size());
    m.AddBytes(4, block.data.data(), block.data.size());
    rt->UpdateBackSearch(m);
    EXPECT_EQ(live->uData[kDbArr + 2].nData, 5);
    EXPECT_EQ(TextOf(live, kDbName), "it's, fine");
}

TEST_F(DBData, PendingCountFallsWhenNothingIsSent) {
    std::vector<uint8_t> mask = AllSlots();
    // A condition that cannot be built.
    EXPECT_EQ(rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprTwoItems, 0, 70, 0, 5), 0);
    ASSERT_TRUE(rt->GetDBSearchInfo(70));
    // The search is created and the call returns 0, but the count has to fall back to 0, or the
    // search would wait for an answer to a request that was not sent.
    EXPECT_EQ(rt->GetDBSearchInfo(70)->nPending, 0);
    // A link that is down.
    link->working = false;
    EXPECT_EQ(rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), kDbExprNameIsONeil, 0, 71, 0, 5), 0);
    EXPECT_EQ(rt->GetDBSearchInfo(71)->nPending, 0);
    // Here the arguments themselves are bad: 0xFFFF is no expression of the game and gives -1, and
    // 0xFFFFFFFF is no class and gives -2.
    EXPECT_EQ(rt->DBSearchBegin(nullptr, 1, kDbItem, mask.data(), 0xFFFF, 0, 72, 0, 5), -1);
    EXPECT_EQ(rt->DBSearchBegin(nullptr, 1, 0xFFFFFFFFu, mask.data(), kDbExprNameIsONeil, 0, 72, 0, 5), -2);
}

TEST_F(DBData, RowsBecomeInstancesAndValues) {
    SSearchInfo* s = Search(80, {ItemRow("O'Neil", 4, 2.25f, "n,1"), ItemRow("x','y", 5)});
    ASSERT_TRUE(s);
    EXPECT_EQ(rt->DBSearchFinish(80), 2);
    // Only the elements both attributes have: three of arr into one n.
    SInstance* target = Filled(kDbItem, "t", 9);
    EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbN, kDbItem, kDbArr, 80), 1);
    EXPECT_EQ(target->uData[kDbN].nData, 40);
    // f sits in the slot right after n, so copying all three array elements would have run over
    // it.
    EXPECT_EQ(target->uData[kDbF].fData, 0.5f);
    // The failures have distinct results: -4 for a text read into an integer, -1 for no target
    // instance and -2 for a search id that is not known.
    EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbN, kDbItem, kDbName, 80), -4);
    EXPECT_EQ(rt->DBReadInsAttrVal(nullptr, kDbN, kDbItem, kDbN, 80), -1);
    EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbN, kDbItem, kDbN, 81), -2);
    size_t before = rt->LiveInstanceCount();
    EXPECT_EQ(rt->DBReadInstance(kDbItem, 80, 1), 1);
    ASSERT_EQ(rt->LiveInstanceCount(), before + 2);
    // Rows wait at the head of the pending list, so the last row is added
    // first.
    SInstance* first = rt->Substances()[kDbItem].psTail;
    SInstance* last = first->psPrev;
    EXPECT_EQ(TextOf(first, kDbName), "O'Neil");
    EXPECT_EQ(first->uData[kDbF].fData, 2.25f);
    EXPECT_EQ(TextOf(first, kDbNote), "n,1");
    EXPECT_EQ(TextOf(last, kDbName), "x','y");
    // Every value of the two runs of plain numbers (n and f; arr), whole
    // 64-bit slots, and the truth value between them.
    const std::pair<SInstance*, int32_t> rows[] = {{first, 4}, {last, 5}};
    for (const auto& [row, n] : rows) {
        // Comparing the raw slot also shows that the upper 32 bits are zero, which nData alone
        // would not.
        EXPECT_EQ(row->uData[kDbN].raw, uint64_t(uint32_t(n)));
        EXPECT_EQ(row->uData[kDbOk].raw, 1u);
        for (uint32_t e = 0; e < 3; ++e) EXPECT_EQ(row->uData[kDbArr + e].raw, uint64_t(n * 10 + e)) << e;
    }
    EXPECT_EQ(last->uData[kDbF].fData, 0.5f);
    // The first call removes the search, so the second one finds nothing to end.
    EXPECT_EQ(rt->DBSearchEnd(0, 80), 0);
    EXPECT_EQ(rt->DBSearchEnd(0, 80), -1);
}

// Read instances go live with their modified and cast flags clear: rows,
// whether or not their class has initial values, and an instance waiting
// on the search whose flags were set before. A row's record takes the
// class's initial values before the row's own.
TEST_F(DBData, ReadInstancesGoLiveWithClearFlags) {
    constexpr uint32_t kHeight = 8;  // a float of the class's that rows do not hold
    for (const bool initial : {false, true}) {
        SCOPED_TRACE(initial ? "n and the height have initial values" : "no initial values");
        // SetUp has loaded the game already; loading it again gives each pass a runtime of its
        // own, without the instances and searches of the pass before.
        ASSERT_TRUE(Load());
        if (initial) {
            SSubstance* item = rt->MutableSubstance(kDbItem);
            ASSERT_NE(item, nullptr);
            // New entries get kNoIndex, which stands for no initial value. Two slots then get the
            // expression that gives 10: n, which a row holds, and the height, which it does not.
            item->initExpression.resize(item->nwAttribNum, kNoIndex);
            item->initExpression[kDbN] = kDbExprTen;
            item->initExpression[kHeight] = kDbExprTen;
        }
        const uint32_t id = initial ? 91 : 90;
        SSearchInfo* search = Search(id, {ItemRow("a", 4), ItemRow("b", 5)});
        ASSERT_NE(search, nullptr);
        // Without FiniAddInstance this instance is not live yet. It is hung on the search by hand
        // and must go live when the search is read.
        SInstance* waiting = rt->CreateInstance(kDbItem, 0, nullptr, nullptr, -1, 0);
        ASSERT_NE(waiting, nullptr);
        ASSERT_TRUE(waiting->pcModify && waiting->pcCastFlag);
        // Both flags are set on purpose, so that the loop below would find them if reading did not
        // clear them.
        waiting->pcModify[kDbN] = 1;
        waiting->pcCastFlag[kDbName] = 1;
        search->pendingInstances.push_back(waiting);
        const size_t before = rt->LiveInstanceCount();
        EXPECT_EQ(rt->DBReadInstance(kDbItem, id, 1), 1);
        // Two rows and the waiting instance; before was taken while the latter was not yet
        // counted.
        ASSERT_EQ(rt->LiveInstanceCount(), before + 3);
        int checked = 0;
        for (SInstance* row = rt->Substances()[kDbItem].psHead; row; row = row->psNext, ++checked) {
            SCOPED_TRACE(row == waiting ? "the waiting instance" : "a row");
            for (uint32_t s = 0; s < row->nwSlotCount; ++s) {
                EXPECT_EQ(row->pcModify[s], 0) << "modified " << s;
                EXPECT_EQ(row->pcCastFlag[s], 0) << "cast " << s;
            }
            // A slot the row does not hold keeps its initial value; one it
            // holds takes the row's. The newest row is added first.
            EXPECT_EQ(row->uData[kHeight].fData, initial ? 10.0f : 0.0f);
            // checked is the position in the list. The head is row b with n 5 and the next is row
            // a with 5 - 1 = 4, which also shows that the initial 10 was replaced. The waiting
            // instance comes last and so does not shift the count.
            if (row != waiting) EXPECT_EQ(row->uData[kDbN].nData, 5 - checked);
        }
        EXPECT_EQ(checked, 3);
        EXPECT_EQ(rt->Substances()[kDbItem].psTail, waiting);
    }
}

TEST_F(DBData, DeletedActorsAndLineInformation) {
    CDBItemList del(41);
    del.AddText(0, "gone'one");
    rt->DBDelActorOK(del);
    // The deleted name stays noted until a class that can hold it reads it.
    EXPECT_TRUE(rt->DBDelActorHappen());
    // A class without an actor-name text takes nothing.
    rt->DBReadDelActor(5);
    EXPECT_TRUE(rt->DBDelActorHappen());
    size_t before = rt->LiveInstanceCount();
    EXPECT_EQ(rt->DBReadDelActor(kDbItem), 1);
    EXPECT_FALSE(rt->DBDelActorHappen());
    ASSERT_EQ(rt->LiveInstanceCount(), before + 1);
    SInstance* made = rt->Substances()[kDbItem].psTail;
    EXPECT_EQ(TextOf(made, kDbName), "gone'one");
    EXPECT_EQ(made->uData[1].nData, 59);

    SInstance* holder = Filled(kDbHero, "holder", 1);
    rt->RequestActorLineInfo("hero1", holder, kDbN);
    const CDBItemList* m = Last(47);
    ASSERT_TRUE(m);
    // The handle identifies the open request, and an answer has to bring back both it and the
    // actor name.
    int32_t handle = DbInt(*m, 3);
    auto answer = [&](int32_t h, const char* name, int32_t slot, int32_t value) {
        CDBItemList a(47);
        a.AddText(0, name);
        a.AddInt(1, h);
        a.AddInt(2, slot);
        a.AddInt(3, value);
        return a;
    };
    // First a wrong handle with the right name, then the right handle with a wrong name. Neither
    // may write, so n keeps the 1 from Filled.
    rt->GetActorLineInfo(answer(handle + 1, "hero1", kDbN, 5));
    rt->GetActorLineInfo(answer(handle, "hero2", kDbN, 5));
    EXPECT_EQ(holder->uData[kDbN].nData, 1);
    rt->GetActorLineInfo(answer(handle, "hero1", kDbN, 6));
    EXPECT_EQ(holder->uData[kDbN].nData, 6);
    // An accepted answer uses up its request.
    EXPECT_EQ(rt->LineInfoRequests(), 0u);
    // A deleted holder's requests go with it; a late answer finds none.
    rt->RequestActorLineInfo("hero1", holder, kDbN);
    ASSERT_TRUE(rt->DelInstance(holder));
    EXPECT_EQ(rt->LineInfoRequests(), 0u);
    // Nothing is checked after this call: it has to return without writing to the holder, which
    // has been deleted.
    rt->GetActorLineInfo(answer(handle, "hero1", kDbN, 7));
}

}  // namespace

namespace {

// The eleven database rows of the event table, each run once.
class DBEvents : public DBTest {};

TEST_F(DBEvents, RowsHandTheirOperandsOn) {
    // The position in this list is the event number used below. Events 0, 2 and 3 share search id
    // 31 and rely on running in this order; events 1 and 11 use ids 32 and 33.
    const std::vector<std::string> events = {
        R"J({"command": 257, "class": 0, "items": [{"attrib": "name", "value": 0}], "operands": ["31", "0", "10"]})J",
        R"J({"command": 258, "class": 0, "items": [{"attrib": "aid", "value": 0}], "operands": ["32", "0", "10"]})J",
        R"J({"command": 260, "class": 0, "argument": 1, "operands": ["31"]})J",
        R"J({"command": 261, "argument": 1, "operands": ["31"]})J",
        R"J({"command": 262, "target": "path(3)"})J",
        R"J({"command": 263, "target": "path(3)", "items": [{"attrib": "n", "value": 0}]})J",
        R"J({"command": 264, "class": 0, "items": [{"attrib": "name", "value": 0}]})J",
        R"J({"command": 265, "target": "path(3)", "items": [{"attrib": "n"}]})J",
        R"J({"command": 266, "class": 0})J",
        R"J({"command": 268, "text": "\"hero1\"", "target": "path(3)", "items": [{"attrib": "n"}]})J",
        R"J({"command": 262})J",
        R"J({"command": 259, "class": 0, "argument": 1, "items": [{"attrib": "n", "value": 0}],
            "operands": ["33", "0", "10"]})J",
    };
    ASSERT_TRUE(Load(events));
    SInstance* item = Filled(kDbItem, "it", 2);
    // path(3) leads to variable 2, so the events with that target act on this item.
    rt->RuleSpace(0).m_variableInstance->uData[2].psData = item;
    // Set beforehand, so that the 0 expected at the end shows that one of the events cleared it.
    item->pcDBFlag[kDbN] = 1;
    CDBItemList del(41);
    del.AddText(0, "gone");
    // Leaves one deleted actor's name waiting for an event to take; the check at the end expects
    // it to be gone.
    rt->DBDelActorOK(del);
    struct Row {
        uint32_t event;
        std::vector<uint32_t> sent;  // message ids, in order
    };
    // Event 1 names aid, which Item does not have, and event 10 has no target; neither sends a
    // message.
    const Row rows[] = {
        {0, {53}}, {1, {}}, {2, {}}, {3, {54, 54}}, {4, {55}}, {5, {56}}, {6, {58}}, {7, {}}, {8, {}}, {9, {47}},
        {10, {}}, {11, {53}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.event);
        link->sent.clear();
        rt->DoEvent(r.event);
        std::vector<uint32_t> ids;
        for (const auto& s : link->sent) ids.push_back(s.msg.id);
        EXPECT_EQ(ids, r.sent);
        if (!link->sent.empty()) {
            const CDBItemList& m = link->sent[0].msg;
            // The number of the event that caused a request travels with it: as item 0 in messages
            // 55, 56 and 58, and as item 4 in the search request.
            if (m.id == 55 || m.id == 56 || m.id == 58) {
                EXPECT_EQ(DbInt(m, 0), int32_t(r.event));
            }
            if (m.id == 53) {
                EXPECT_EQ(DbInt(m, 4), int32_t(r.event));
            }
        }
    }
    // The search's mask holds only the item's slot; the read made nothing
    // (no answer yet), "search_end" with mode 1 ended it.
    EXPECT_EQ(rt->GetDBSearchInfo(31), nullptr);
    ASSERT_TRUE(rt->GetDBSearchInfo(33));
    EXPECT_EQ(rt->GetDBSearchInfo(33)->mask[kDbN], 1);
    EXPECT_EQ(rt->GetDBSearchInfo(33)->mask[kDbName], 0);
    EXPECT_EQ(rt->GetDBSearchInfo(33)->ucCache, 1);
    EXPECT_EQ(item->pcDBFlag[kDbN], 0);
    EXPECT_FALSE(rt->DBDelActorHappen());
    // The line request of event 9 got no answer, so it is still open.
    EXPECT_EQ(rt->LineInfoRequests(), 1u);
}

}  // namespace

namespace {

// Notices of random rows against many live instances with repeated values:
// exactly the instances equal to some row are concerned.
TEST_F(DBData, NoticesConcernExactlyTheEqualInstances) {
    std::mt19937 rng(99);
    Search(90, {});
    struct V {
        std::string name;
        int32_t n;
    };
    // There are 4 letters, 2 second characters and 3 numbers, so 24 different values. With 300
    // instances many are bound to repeat, and the quote and the comma put the row form to the test
    // as well.
    auto pick = [&rng] { return V{std::string(1, char('a' + rng() % 4)) + (rng() % 2 ? "'" : ","), int32_t(rng() % 3)}; };
    std::vector<std::pair<SInstance*, V>> live;
    for (int k = 0; k < 300; ++k) {
        V v = pick();
        SInstance* i = Filled(kDbItem, v.name.c_str(), v.n);
        // Every seventh instance gets a null note. The rows carry a note, so these must not match
        // any of them, even with the same name and n.
        if (k % 7 == 0) SetText(i, kDbNote, nullptr);
        live.push_back({i, v});
    }
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> rows;
        std::vector<V> rowValues;
        for (int r = 0; r < 5; ++r) {
            rowValues.push_back(pick());
            rows.push_back(ItemRow(rowValues.back().name, rowValues.back().n));
        }
        DbRows block = DbBlock(rows);
        CDBItemList m(60);
        m.AddInt(0, 90);
        // The change is to ok, which makes the modified flag of that slot the sign that an
        // instance was concerned.
        m.AddText(1, "ok=0");
        m.AddInt(2, block.n);
        m.AddBytes(3, block.offsets.data(), block.offsets.size());
        m.AddBytes(4, block.data.data(), block.data.size());
        // Flags from Filled or from the round before would look like a match, so they are cleared
        // before the notice.
        for (auto& [i, v] : live) i->pcModify[kDbOk] = 0;
        rt->UpdateBackSearch(m);
        for (auto& [i, v] : live) {
            // The expected result comes from a plain comparison with every row. Name, n and note
            // are enough, since the array follows from n and the other values are the same
            // throughout.
            bool equal = false;
            for (const V& r : rowValues)
                equal = equal || (r.name == v.name && r.n == v.n && i->uData[kDbNote].pcData &&
                                  std::strcmp(i->uData[kDbNote].pcData, "note") == 0);
            bool changed = i->pcModify[kDbOk] != 0;
            EXPECT_EQ(changed, equal) << v.name << " " << v.n;
            // The notice has set ok to 0 while the rows hold 1. Without putting it back the
            // instance could not match in a later round.
            if (changed) i->uData[kDbOk].raw = 1;
        }
    }
}

}  // namespace
