// The database server's handlers over a real SQLite file: every request and
// its answer, texts that would change a pasted statement, refusals that run
// nothing, accounts, notices to the servers holding a search or a player,
// and the statement compiler.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "game/runtime/database/VokDBCodec.h"
#include "net/dbserver/DBAccounts.h"
#include "tests/net/dbserver/DBServerFixture.h"

using namespace VokDBServer;
using namespace voktest;
using VokD3D::CDBItemList;
using VokD3D::SDBValue;

namespace {

// Builds requests as numbered item lists, hands them to an in-process server and decodes the
// answers item by item. Send is the usual path: it calls Handle, polls when a password hash is
// still running, and returns what came back, including notices meant for other connections. The
// server keeps searches, online players and entry holds by connection number, so the order of
// requests within a test and the connection each one names decide the outcome. The tests of the
// login limiter, the store's file check and the schema builder do without the shared fixture.
struct SItemRow {
    std::string name;
    int32_t n = 0;
};

// Encodes with the runtime's own codec, so a test sends what a game would: Text("a"), Int(5)
// becomes 'a',5. A failed encoding is recorded as a test failure, but the string is still returned
// and the test goes on.
std::string ListOf(const std::vector<SDBValue>& values) {
    std::string s;
    EXPECT_TRUE(VokD3D::DBEncodeList(values, s));
    return s;
}

// The one-value form of ListOf, used for conditions. A quote inside the text has to be escaped, as
// in the 'O''Neil' that the save test writes by hand, which is why names with quotes go through
// here.
std::string Literal(const std::string& text) {
    std::string s;
    EXPECT_TRUE(VokD3D::DBEncodeValue(SDBValue::Text(text), s));
    return s;
}

// Packs the login into a single item of three texts, each ended by its own NUL: "acc", "x",
// "right" gives 4 + 2 + 6 = 12 bytes. Callers add it before anything else, so it is item 0 and the
// operation's own values start at item 1.
void AddUser(CDBItemList& m, const std::string& account, const std::string& name, const std::string& password) {
    m.items.push_back({0, account + '\0' + name + '\0' + password + '\0'});
}

// The odd starting value makes an unread item stand out: if Int fails without setting v, the
// caller compares against -99999, which no test expects, and the message names the item and the
// answer.
int32_t IntAt(const CDBItemList& m, size_t at) {
    int32_t v = -99999;
    EXPECT_TRUE(m.Int(at, v)) << "item " << at << " of answer " << m.id;
    return v;
}

class DBServerTest : public ::testing::Test {
protected:
    // Each test gets its own directory and database file, so rows, accounts and failure counts
    // never carry over from one test to the next. The order is fixed: the server needs both the
    // loaded game and the open store before Start.
    void SetUp() override {
        data = LoadDBServerGame(dir);
        ASSERT_TRUE(data);
        std::string error;
        store = OpenSQLiteStore(dir.file("db.sqlite"), error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(server.Start(*data, 0, *store, error)) << error;
        // The tests of other things try wrong passwords freely.
        SLoginLimits free;
        // Two separate limits have to be raised: freeFailures keeps answers from being delayed,
        // lockAfter keeps the address from being refused. Tests of the limiter itself put their
        // own limits over these.
        free.freeFailures = 1000;
        free.lockAfter = 1000;
        server.SetLoginLimits(free);
        // The table's name comes from the schema the server holds once it has started, so the
        // count can't be prepared any earlier. It is quoted because such names contain characters
        // like ^ that plain SQL would not take.
        const SDBTable* item = server.Schema().Table(kDbItem);
        ASSERT_TRUE(item);
        countItems = store->Prepare("SELECT COUNT(*) FROM " + IDBStore::Quote(item->name));
    }
    // A request whose password is checked is answered when the check ends.
    std::vector<SDBAnswer> Send(const CDBItemList& m, EDBHandled expect = EDBHandled::Done, uint64_t conn = 1) {
        // Pending is turned into Done before the comparison. A wrong password, answered with 39
        // after its hash, therefore counts as Done here, while Refused means that Handle turned
        // the request down itself. A test that wants to see Pending has to call Handle directly.
        std::vector<SDBAnswer> out;
        EDBHandled handled = server.Handle(conn, m, out);
        if (handled == EDBHandled::Pending) {
            handled = EDBHandled::Done;
            Answered(out);
        }
        EXPECT_EQ(int(handled), int(expect)) << "request " << m.id;
        return out;
    }
    // Stops at the first poll that yields anything, when nothing is waiting any more, or after two
    // minutes. With several checks under way it may return with only some of their answers; the
    // tests call it with one outstanding.
    void Answered(std::vector<SDBAnswer>& out) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (out.empty() && server.Waiting() && std::chrono::steady_clock::now() < until)
            server.Poll(out, std::chrono::milliseconds(500));
        EXPECT_FALSE(out.empty()) << "no answer after the password check";
    }
    // Counts through the store rather than through a request, so the result doesn't depend on the
    // handlers under test. It gives -1 when no row comes back, which can't be mistaken for an
    // empty table.
    int32_t Items() {
        std::vector<SDBRow> rows;
        EXPECT_TRUE(store->Run(countItems, {}, &rows));
        return rows.empty() ? -1 : rows[0][0].number;
    }
    // An Item's insert list: name, n, f, ok, arr[3], note.
    static CDBItemList InsertItem(const std::string& name, int32_t n, int32_t op = kOpInsertItem) {
        // The array slots are derived from n so that a shifted or swapped value shows: n = 5 gives
        // 50, 51, 52 and the list 'a',5,0.5,1,50,51,52,'note'. The last two items stay empty,
        // meaning the row is written for no player. Passing another op sends the same list under
        // an id that may not exist.
        CDBItemList m(55);
        m.AddInt(0, op);
        m.AddText(1, ListOf({SDBValue::Text(name), SDBValue::Int(n), SDBValue::Float(0.5f), SDBValue::Bool(true),
                             SDBValue::Int(n * 10), SDBValue::Int(n * 10 + 1), SDBValue::Int(n * 10 + 2),
                             SDBValue::Text("note")}));
        m.AddText(2, "X_X");
        m.AddText(3, "");
        m.AddText(4, "");
        return m;
    }
    // Item 1 is the search's id, item 3 the most rows wanted, item 4 the operation and item 5 its
    // condition values. The address and port in items 6 and 7 are echoed, so even a refused search
    // can be matched: id 9 comes back as 9, 0x0100007F, 4321, 0.
    static CDBItemList SearchMsg(int32_t sid, int32_t op, const std::string& values, int32_t most = 50) {
        CDBItemList m(53);
        m.AddByte(0, 0);
        m.AddInt(1, sid);
        m.AddInt(2, 0);
        m.AddInt(3, most);
        m.AddInt(4, op);
        m.AddText(5, values);
        m.AddInt(6, 0x0100007F);
        m.AddInt(7, 4321);
        return m;
    }
    // The rows of search 3 (name, n) for a name.
    std::vector<SItemRow> ByName(const std::string& name) {
        std::vector<SItemRow> rows;
        auto out = Send(SearchMsg(7, kOpSearchByName, Literal(name)));
        EXPECT_EQ(out.size(), 1u);
        if (out.size() != 1) return rows;
        const CDBItemList& a = out[0].msg;
        EXPECT_EQ(a.id, 53u);
        // The row count is read before items 4 to 6 are touched, because a refused search is
        // answered with four items only, the last of them a count of 0. Indexing further into such
        // an answer would run past its end.
        int32_t n = IntAt(a, 3);
        if (n <= 0) return rows;
        const std::string& offsets = a.items[4].bytes;
        const std::string& block = a.items[5].bytes;
        EXPECT_EQ(IntAt(a, 6), int32_t(block.size()));
        for (int32_t r = 0; r < n; ++r) {
            uint32_t at = 0;
            // Item 4 holds one 4-byte offset per row into the block. A row is the name, its NUL
            // and then n, so for the name "a" n starts at offset + 2. memcpy is used because n can
            // fall on any byte boundary.
            std::memcpy(&at, offsets.data() + 4 * r, 4);
            SItemRow row;
            row.name = std::string(block.c_str() + at);
            std::memcpy(&row.n, block.data() + at + row.name.size() + 1, 4);
            rows.push_back(row);
        }
        return rows;
    }

    // Members are destroyed in reverse order: the server goes before the store and the game data
    // that Start was given, and the directory goes last, after the database in it. Reordering
    // these declarations would change that.
    TempDir dir;
    std::unique_ptr<VokD3D::CVokData> data;
    std::unique_ptr<IDBStore> store;
    CDBServer server;
    int countItems = -1;
};

// Texts that would end a pasted literal, split a list or read as NULL.
const std::vector<std::string> kHostileTexts = {
    "O'Neil", "x' OR '1'='1", "a,b", "a^b^", "NULL", "'NULL'", "'; DROP TABLE t; --", "x','y",
    "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7",  // GBK
    "", "''", "\\'", "a\"b",
};

// Each text's index is stored as its n, so a search that matched the wrong row is seen by its
// number and not just by the count. The same 13 texts then go through update and delete, where a
// condition that matched too widely would change or remove a neighbour.
TEST_F(DBServerTest, HostileTextsComeBackExactlyAndTouchNoOtherRow) {
    for (size_t i = 0; i < kHostileTexts.size(); ++i) Send(InsertItem(kHostileTexts[i], int32_t(i)));
    ASSERT_EQ(Items(), int32_t(kHostileTexts.size()));
    for (size_t i = 0; i < kHostileTexts.size(); ++i) {
        SCOPED_TRACE(kHostileTexts[i]);
        auto rows = ByName(kHostileTexts[i]);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, kHostileTexts[i]);
        EXPECT_EQ(rows[0].n, int32_t(i));
    }
    // Update and delete by each hostile text change that row alone.
    for (size_t k = 0; k < kHostileTexts.size(); ++k) {
        SCOPED_TRACE(kHostileTexts[k]);
        CDBItemList up(56);
        up.AddInt(0, kOpUpdateNByName);
        // New values come before condition values in one flat list, here n first and then the name
        // to look for. Reversed, a number would stand where the text condition belongs.
        up.AddText(1, ListOf({SDBValue::Int(1000 + int32_t(k)), SDBValue::Text(kHostileTexts[k])}));
        up.AddText(2, "");
        up.AddText(2, "");
        Send(up);
        // All the rows are read again after every update. With k = 2, rows 0 to 2 must hold 1000,
        // 1001 and 1002 while row 3 still holds 3 and so on, so a stray write shows up at the step
        // that made it.
        for (size_t i = 0; i < kHostileTexts.size(); ++i) {
            auto rows = ByName(kHostileTexts[i]);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].n, i <= k ? 1000 + int32_t(i) : int32_t(i));
        }
    }
    for (size_t k = 0; k < kHostileTexts.size(); ++k) {
        CDBItemList del(58);
        del.AddInt(0, kOpDeleteByName);
        del.AddText(1, Literal(kHostileTexts[k]));
        del.AddText(2, "");
        del.AddText(3, "");
        Send(del);
        // One row fewer each time: 12 after the first delete, 0 after the last. The next text is
        // then looked up to show it was left alone, with a guard because the last text has no next
        // one.
        EXPECT_EQ(Items(), int32_t(kHostileTexts.size() - k - 1)) << kHostileTexts[k];
        if (k + 1 < kHostileTexts.size()) EXPECT_EQ(ByName(kHostileTexts[k + 1]).size(), 1u);
    }
}

// wire is how many condition values the request must bring, which can be fewer than the ? marks in
// the SQL. For n > 5 the statement has one mark but wire is 0, since the 5 comes from the game's
// own script. kOpSearchVarAndLit takes both of its values from the request.
TEST_F(DBServerTest, ConditionsBecomeParametersWhereTheRuntimeWritesValues) {
    struct Case {
        int32_t op;
        size_t wire;
        const char* sql;
    };
    const Case cases[] = {
        {kOpSearchByName, 1, "(\"name\" = ?)"},
        {kOpSearchNOver5, 0, "(\"n\" > ?)"},
        {kOpDeleteNOver3, 0, "(? < \"n\")"},
        {kOpSearchVarAndLit, 2, "((\"name\" = ?) AND (\"name\" = ?))"},
        {kOpUpdateNByName, 1, "(\"name\" = ?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        const SDBOperation* op = server.Compiler().Find(c.op);
        ASSERT_TRUE(op);
        // Has to be an ASSERT: the lines below index variants[0], which would be out of bounds if
        // the operation had compiled to nothing.
        ASSERT_GE(op->variants.size(), 1u);
        EXPECT_TRUE(op->variants[0].named) << "the event's own class first";
        EXPECT_EQ(op->variants[0].table->cls, kDbItem);
        EXPECT_EQ(op->variants[0].cond.wireCount, c.wire);
        EXPECT_EQ(op->variants[0].cond.sql, c.sql);
    }
    // The game's own literals are bound as constants, in their places.
    const SDBCondition& less = server.Compiler().Find(kOpDeleteNOver3)->variants[0].cond;
    std::vector<SDBValue> bound;
    ASSERT_TRUE(BindCondition(less, {}, 0, bound));
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].number, 3);
    // A request's values go in order after the values they follow; a count
    // that differs binds nothing.
    const SDBCondition& two = server.Compiler().Find(kOpSearchVarAndLit)->variants[0].cond;
    bound.clear();
    // The 1 is where the condition's values begin, as in an update whose list is the new value 9
    // followed by the two names. Binding from there yields a and b; the 9 is left for the
    // assignment.
    ASSERT_TRUE(BindCondition(two, {SDBValue::Int(9), SDBValue::Text("a"), SDBValue::Text("b")}, 1, bound));
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0].text, "a");
    EXPECT_EQ(bound[1].text, "b");
    bound.clear();
    // The count has to match exactly: one value or three for a condition that takes two are both
    // turned down, rather than padded or cut.
    EXPECT_FALSE(BindCondition(two, {SDBValue::Text("a")}, 0, bound));
    EXPECT_FALSE(BindCondition(two, {SDBValue::Text("a"), SDBValue::Text("b"), SDBValue::Text("c")}, 0, bound));
    // Each search returns what its condition selects.
    for (int32_t n : {1, 6, 9, 7}) Send(InsertItem("n" + std::to_string(n), n));
    auto out = Send(SearchMsg(1, kOpSearchNOver5, ""));
    ASSERT_EQ(out.size(), 1u);
    // Of 1, 6, 9 and 7 three are over 5. They were inserted as 6, 9, 7, so the sorted result
    // expected below can't come from insertion order.
    ASSERT_EQ(IntAt(out[0].msg, 3), 3);
    const std::string& block = out[0].msg.items[5].bytes;
    std::vector<int32_t> ns;
    // This search returns n alone, so the block is plain 4-byte numbers, 12 bytes for three rows,
    // and can be walked without the offsets that rows with texts need.
    for (size_t at = 0; at < block.size(); at += 4) {
        int32_t v = 0;
        std::memcpy(&v, block.data() + at, 4);
        ns.push_back(v);
    }
    EXPECT_EQ(ns, (std::vector<int32_t>{6, 7, 9})) << "ascending by its first item";
    CDBItemList del(58);
    del.AddInt(0, kOpDeleteNOver3);
    del.AddText(1, "");
    del.AddText(2, "");
    del.AddText(3, "");
    Send(del);
    // The delete's condition is 3 < n, with the 3 supplied by the server, so 6, 7 and 9 go and the
    // row with n = 1 is left.
    EXPECT_EQ(Items(), 1);
}

// Two rows are stored first so that a statement that ran by mistake would show: a widened delete
// lowers the count, a widened update changes n of "kept", and a stray insert raises the count.
TEST_F(DBServerTest, RefusedRequestsRunNothing) {
    Send(InsertItem("kept", 1));
    Send(InsertItem("also", 2));
    const SDBTable* hero = server.Schema().ActorTable();
    ASSERT_TRUE(hero);
    const std::string actMap = "SELECT line_state,unit_id,map_id,aid FROM [" + hero->name + "] WHERE aid=";
    // When a query is given, the slot text "^1^1^" goes with it. The query is then the one thing
    // wrong with the request, and a refusal can't be put down to an empty item 4.
    auto insertWith = [](std::string list, std::string query = "", int32_t op = kOpInsertItem) {
        CDBItemList m(55);
        m.AddInt(0, op);
        m.AddText(1, list);
        m.AddText(2, "X_X");
        m.AddText(3, query);
        m.AddText(4, query.empty() ? "" : "^1^1^");
        return m;
    };
    // Eight values that fit Item: name, n, f, ok, three array slots and note. The cases below
    // spoil one thing at a time, such as dropping the note or adding a ninth value.
    const std::string good = "'z',1,0.5,1,1,2,3,'n'";
    auto update = [](int32_t op, std::string list) {
        CDBItemList m(56);
        m.AddInt(0, op);
        m.AddText(1, list);
        m.AddText(2, "");
        m.AddText(2, "");
        return m;
    };
    auto del = [](std::string list) {
        CDBItemList m(58);
        m.AddInt(0, kOpDeleteByName);
        m.AddText(1, list);
        m.AddText(2, "");
        m.AddText(3, "");
        return m;
    };
    // The cache flag is normally added as a single byte. Four bytes in its place make the item the
    // wrong size, which is a fault of the message's form and not of its values.
    CDBItemList shortFlag = SearchMsg(1, kOpSearchByName, "'kept'");
    shortFlag.items[0].bytes = "1234";
    CDBItemList fourItems = insertWith(good);
    fourItems.items.pop_back();
    // A text item carries its ending NUL among its bytes, so removing the last byte leaves a text
    // with no end.
    CDBItemList textNoNul = insertWith(good);
    textNoNul.items[1].bytes.pop_back();
    // The two results differ in how far the request got. Refused means that the items had the
    // right shape but the operation, values or query did not fit; Malformed means that the items
    // themselves, or the request id, could not be read as a request.
    struct Case {
        const char* what;
        CDBItemList msg;
        EDBHandled result;
    };
    const Case cases[] = {
        {"an unterminated quote", insertWith("'z,1,0.5,1,1,2,3,'n'"), EDBHandled::Refused},
        {"a value too few", insertWith("'z',1,0.5,1,1,2,3"), EDBHandled::Refused},
        {"a value too many", insertWith(good + ",4"), EDBHandled::Refused},
        {"a number where a text goes", insertWith("7,1,0.5,1,1,2,3,'n'"), EDBHandled::Refused},
        {"an operation id of no insert", insertWith(good, "", kOpSearchByName), EDBHandled::Refused},
        {"an unknown operation id", insertWith(good, "", 424242), EDBHandled::Refused},
        {"an actor-map query widened", insertWith(good, actMap + "1 OR 1=1"), EDBHandled::Refused},
        {"an actor-map query of another table", insertWith(good, "SELECT line_state,unit_id,map_id,aid FROM [x] WHERE aid=1"),
         EDBHandled::Refused},
        {"an actor-map query with a text id", insertWith(good, actMap + "'1'"), EDBHandled::Refused},
        {"an update with a condition value too many", update(kOpUpdateNByName, "5,'kept','also'"), EDBHandled::Refused},
        {"an update without its condition value", update(kOpUpdateNByName, "5"), EDBHandled::Refused},
        {"a bare quote in a condition", del("x' OR '1'='1"), EDBHandled::Refused},
        {"two conditions for one", del("'kept','also'"), EDBHandled::Refused},
        {"text after a closing quote", del("'kept' OR 1"), EDBHandled::Refused},
        {"a cache flag of four bytes", shortFlag, EDBHandled::Malformed},
        {"an insert of four items", fourItems, EDBHandled::Malformed},
        {"a text without its NUL", textNoNul, EDBHandled::Malformed},
        {"an unknown request", CDBItemList(999), EDBHandled::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is checked after each case and not once at the end, so the trace names the
        // request that changed it. None of these requests gets an answer, the malformed search
        // included.
        EXPECT_TRUE(Send(c.msg, c.result).empty());
        EXPECT_EQ(Items(), 2);
        ASSERT_EQ(ByName("kept").size(), 1u);
        EXPECT_EQ(ByName("kept")[0].n, 1);
    }
}

TEST_F(DBServerTest, RefusedRequestsAreAnsweredInTheFormTheirAskerWaitsFor) {
    ASSERT_TRUE(server.AddAccount("acc", "right", kHashRoundsMin));
    Send(InsertItem("kept", 1));
    // Gives the request a client address and port. The answer must carry the same pair back, which
    // the loop below checks for both answer kinds, 39 and 53.
    auto from = [](CDBItemList m) {
        m.srcIp = 0x0200000A;
        m.srcPort = 5555;
        return m;
    };
    // The login is correct, and the fault is in the next items: the actor's name is sent as the
    // bare number 7 where a quoted text is due. The other requests follow the same pattern, each
    // with one fault past the login.
    CDBItemList enter(35);
    AddUser(enter, "acc", "x", "right");
    enter.AddInt(0, 6);
    enter.AddText(0, "7");
    enter.AddInt(1, 1);
    CDBItemList make(36);
    AddUser(make, "acc", "x", "right");
    make.AddInt(0, 2);
    make.AddText(0, "'x,1");
    CDBItemList del(40);
    del.AddInt(0, 3);
    del.AddText(0, Literal("nobody"));
    CDBItemList other(42);
    AddUser(other, "acc", "", "right");
    other.AddInt(1, 5);
    other.AddText(2, Literal("bob"));
    CDBItemList noSearch = SearchMsg(9, 424242, "");
    CDBItemList badValues = SearchMsg(9, kOpSearchByName, "'open");
    struct Case {
        const char* what;
        CDBItemList msg;
        uint32_t answer;
        std::vector<int32_t> ints;  // the answer's int items, in order
    };
    const Case cases[] = {
        {"an entry naming no text", enter, 39, {kRefusedUnknown}},
        {"a new actor whose list does not parse", make, 39, {kRefusedUnknown}},
        {"a delete of no actor", del, 39, {kRefusedNoActor}},
        {"an actor list of another account", other, 39, {kRefusedUnknown}},
        {"a search of no search", noSearch, 53, {9, 0x0100007F, 4321, 0}},
        {"a search whose values do not parse", badValues, 53, {9, 0x0100007F, 4321, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Expecting Refused also shows that no password was hashed. Had the request waited for a
        // check, Send would have turned Pending into Done and the comparison would fail.
        auto out = Send(from(c.msg), EDBHandled::Refused);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].conn, 1u);
        EXPECT_EQ(out[0].msg.id, c.answer);
        EXPECT_EQ(out[0].msg.srcIp, 0x0200000Au);
        EXPECT_EQ(out[0].msg.srcPort, 5555u);
        // An ASSERT, so that the loop below never reads an item the answer doesn't have. It also
        // catches extra items, which the loop alone would pass over.
        ASSERT_EQ(out[0].msg.items.size(), c.ints.size());
        for (size_t i = 0; i < c.ints.size(); ++i) EXPECT_EQ(IntAt(out[0].msg, i), c.ints[i]);
    }
    EXPECT_EQ(Items(), 1);
    // Writes have no answer: the runtime never waits on them.
    EXPECT_TRUE(Send(InsertItem("kept", 1, 424242), EDBHandled::Refused).empty());
}

// The smallest request that needs a password, so the login tests use it as their probe: 45 means
// let in with no actors to list, 39 means turned away. The account is named twice, in the login
// and as the condition, because a list for another account is refused whatever the password. The
// address is what failures are counted against.
CDBItemList ActorListRequest(const std::string& account, const std::string& password, uint32_t address) {
    CDBItemList m(42);
    m.srcIp = address;
    m.srcPort = 5555;
    AddUser(m, account, "", password);
    m.AddInt(1, 5);
    m.AddText(2, Literal(account));
    return m;
}

TEST_F(DBServerTest, PasswordsAreHashedOffTheServingThreadAndUnknownAccountsCostTheSame) {
    ASSERT_TRUE(server.AddAccount("acc", "right", kHashRoundsMin));
    std::vector<SDBAnswer> out;
    // Calls Handle directly, since Send would wait for the hash and hide the Pending result. The
    // answer is delivered by a later Poll, so out is still empty here however fast the hash is.
    ASSERT_EQ(server.Handle(1, ActorListRequest("acc", "right", 0x0200000A), out), EDBHandled::Pending);
    EXPECT_TRUE(out.empty()) << "the answer waits for the hash";
    EXPECT_TRUE(server.Waiting());
    // Another server's request is answered at once meanwhile.
    std::vector<SDBAnswer> other;
    // A search needs no password and is answered within the call, with only its own answer in the
    // list. Connection 1's check stays queued and is collected below with its connection number
    // and address intact.
    ASSERT_EQ(server.Handle(2, SearchMsg(4, kOpSearchByName, Literal("x")), other), EDBHandled::Done);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].msg.id, 53u);
    Answered(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 45u);
    EXPECT_EQ(out[0].conn, 1u);
    EXPECT_EQ(out[0].msg.srcIp, 0x0200000Au);
    struct Case {
        const char* what;
        const char* account;
        const char* password;
        uint32_t answer;
    };
    const Case cases[] = {
        {"a known account, a wrong password", "acc", "wrong", 39},
        {"an unknown account", "nobody", "right", 39},
        {"no account", "", "right", 39},
        {"a known account, its password", "acc", "right", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken for each case because the counter runs on over the server's life. An unknown or
        // empty account must add one hash just as a known one does; skipping it would make the
        // reply quicker and show which accounts exist.
        const uint64_t before = server.Hashed();
        auto a = Send(ActorListRequest(c.account, c.password, 0x0200000A));
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].msg.id, c.answer);
        // State 10 is the same for a wrong password and for an account that doesn't exist, so the
        // answer itself doesn't tell them apart either.
        if (c.answer == 39) EXPECT_EQ(IntAt(a[0].msg, 0), 10);
        EXPECT_EQ(server.Hashed(), before + 1) << "every answer follows one hash";
    }
    // A connection that goes takes its waiting checks with it.
    out.clear();
    ASSERT_EQ(server.Handle(3, ActorListRequest("acc", "right", 0x0300000A), out), EDBHandled::Pending);
    server.ConnectionClosed(3);
    EXPECT_FALSE(server.Waiting());
}

TEST_F(DBServerTest, WrongPasswordsSlowAndStopTheGuesserNotTheOwner) {
    ASSERT_TRUE(server.AddAccount("acc", "right", kHashRoundsMin));
    ASSERT_TRUE(server.AddAccount("bob", "pw", kHashRoundsMin));
    SLoginLimits limits;
    // One free failure, then 100 ms that doubles, and refusal at the third. The account's own wait
    // is capped at 150 ms, below the 200 ms the address reaches, so the two caps can be told apart
    // by time.
    limits.freeFailures = 1;
    limits.delay = std::chrono::milliseconds(100);
    limits.accountDelayMax = std::chrono::milliseconds(150);
    limits.lockAfter = 3;
    limits.lockFor = std::chrono::seconds(60);
    server.SetLoginLimits(limits);
    const uint32_t attacker = 0x0900000A, elsewhere = 0x0800000A;
    using Clock = std::chrono::steady_clock;
    // Failures 1-3: the second answer waits 100 ms, the third 200 ms.
    const int waitsAtLeast[] = {0, 100, 200};
    for (int wait : waitsAtLeast) {
        const auto start = Clock::now();
        auto a = Send(ActorListRequest("acc", "wrong", attacker));
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(IntAt(a[0].msg, 0), 10);
        // Only a lower bound is checked, because a loaded machine may take longer. The time
        // includes the hash, which is why the first pass can ask for no more than 0.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(wait));
    }
    // The guesser's address is refused now, even with the right password,
    // and without a hash; the owner from elsewhere waits the account's
    // wait (150 ms here) and gets in.
    const uint64_t hashed = server.Hashed();
    struct Case {
        const char* what;
        const char* account;
        const char* password;
        uint32_t address;
        uint32_t answer;
        int waitsAtLeastMs;
    };
    // The order of the cases matters. The owner's login in the third succeeds and clears the
    // account's failures, and the fifth then shows that the guesser's address is still refused
    // after that. bob from elsewhere waits 0 ms, as neither that account nor, after the owner's
    // success, that address has failures left.
    const Case cases[] = {
        {"the account, its password, from the guesser", "acc", "right", attacker, 39, 0},
        {"another account from the guesser", "bob", "pw", attacker, 39, 0},
        {"the account's owner from elsewhere", "acc", "right", elsewhere, 45, 150},
        {"another account from elsewhere", "bob", "pw", elsewhere, 45, 0},
        {"the account, its password, from the guesser after the owner's login", "acc", "right", attacker, 39, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = Clock::now();
        auto a = Send(ActorListRequest(c.account, c.password, c.address));
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].msg.id, c.answer);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(c.waitsAtLeastMs));
        // An attempt turned away by the limiter gets the busy state and not 10, since the password
        // was never looked at.
        if (c.answer == 39) EXPECT_EQ(IntAt(a[0].msg, 0), kRefusedBusy);
    }
    // Five attempts, of which the two from elsewhere reach a hash; the three from the guesser's
    // address add nothing.
    EXPECT_EQ(server.Hashed(), hashed + 2) << "refused attempts are not hashed";
}

// A check dropped before its hash (its link closed) proved nothing: it is
// not a failure, and no refusal stays behind it.
TEST_F(DBServerTest, ChecksDroppedUnhashedAreTakenBackFromTheLimiter) {
    // A costly hash, so the link closes while most checks still wait.
    ASSERT_TRUE(server.AddAccount("acc", "right", 200000));
    SLoginLimits limits;
    limits.freeFailures = 1000;
    limits.lockAfter = 10;
    limits.lockFor = std::chrono::seconds(60);
    server.SetLoginLimits(limits);
    const uint32_t client = 0x0700000A;
    std::vector<SDBAnswer> out;
    // Nine checks with a limit of ten, so queueing them doesn't itself start a refusal. Handle is
    // called directly and nothing is polled, which leaves them waiting until the link closes.
    for (int i = 0; i < limits.lockAfter - 1; ++i)
        ASSERT_EQ(server.Handle(7, ActorListRequest("acc", "wrong", client), out), EDBHandled::Pending);
    server.ConnectionClosed(7);
    EXPECT_FALSE(server.Waiting());
    // Those hashed before the link went stay counted. One more failure:
    // had every dropped one counted, it would begin the refusal.
    ASSERT_LT(server.Hashed(), uint64_t(limits.lockAfter - 1)) << "the hashing outran the closing";
    // If all nine had stayed counted, this would be the tenth failure and start the refusal. Say
    // two were hashed before the close: seven are taken back and this one is the third.
    auto a = Send(ActorListRequest("acc", "wrong", client));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(IntAt(a[0].msg, 0), 10);
    // The right password is the real test. The wrong one above is answered with 10 in either case,
    // but an address under refusal would get 39 here instead of 45.
    a = Send(ActorListRequest("acc", "right", client));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].msg.id, 45u);
}

// Checks past a link's share are answered busy and told as a count: a
// flood writes one line, not one each, and a later link's flood is told too.
TEST_F(DBServerTest, ChecksAnsweredBusyAreToldAsACount) {
    // The high round count makes each check slow, so the 64 queued below are not worked off while
    // the test runs. Limits are raised as well, so the refusals come from the queue and not from
    // counted failures.
    ASSERT_TRUE(server.AddAccount("acc", "right", 200000));
    SLoginLimits free;
    free.freeFailures = 1000;
    free.lockAfter = 1000;
    server.SetLoginLimits(free);
    std::vector<SDBAnswer> out;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(server.Handle(1, ActorListRequest("acc", "wrong", 0x0600000A), out), EDBHandled::Pending);
    // Capture starts after the 64 accepted checks, so what is read back belongs to the 50 turned
    // away. Both streams are taken because the test doesn't depend on which one the line goes to.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(server.Handle(1, ActorListRequest("acc", "wrong", 0x0600000A), out), EDBHandled::Refused);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Counts how often the phrase occurs, moving on by one character after each find. Fifty
    // refusals must give 1; a line for each would give 50.
    for (size_t at = said.find("answered busy"); at != std::string::npos; at = said.find("answered busy", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_NE(said.find("too many password checks waiting from one connection"), std::string::npos) << said;
    server.ConnectionClosed(1);
    EXPECT_FALSE(server.Waiting());
}

// Times are handed to the limiter, so a minute is passed by adding 61 seconds to t0 and nothing
// sleeps. Small limits keep the sums easy to follow by hand: two free failures, a wait that starts
// at 100 ms, refusal at five.
TEST(DBServerLogins, TheLimiterCountsForgetsAndStaysBounded) {
    SLoginLimits limits;
    limits.freeFailures = 2;
    limits.delay = std::chrono::milliseconds(100);
    limits.delayMax = std::chrono::milliseconds(350);
    limits.lockAfter = 5;
    limits.lockFor = std::chrono::seconds(60);
    limits.forget = std::chrono::seconds(60);
    limits.accountDelayMax = std::chrono::milliseconds(200);
    limits.keysMax = 100;
    CLoginLimiter limiter(limits);
    using std::chrono::milliseconds;
    const auto t0 = CLoginLimiter::Clock::time_point() + std::chrono::hours(1);
    // The wait before each attempt, from the failures before it.
    const int waits[] = {0, 0, 100, 200, 350};
    // The wait doubles after the free failures: 100, 200, then 400 cut to the maximum of 350.
    // Since 350 appears once, in the last pass, it also marks the fifth attempt, the one for which
    // Attempt must return true.
    for (int w : waits) {
        EXPECT_TRUE(limiter.Allowed("a", 1, t0));
        EXPECT_EQ(limiter.Delay("a", 1, t0), milliseconds(w));
        EXPECT_EQ(limiter.Attempt("a", 1, t0), w == 350) << "the fifth failure starts the refusal";
    }
    EXPECT_FALSE(limiter.Allowed("b", 1, t0)) << "the address";
    // The account from elsewhere is slowed, never refused: its owner still
    // gets in, within the account's wait.
    EXPECT_TRUE(limiter.Allowed("a", 2, t0));
    // The account has the same five failures as the address, but its wait is capped by
    // accountDelayMax: 200 ms in place of 350.
    EXPECT_EQ(limiter.Delay("a", 2, t0), milliseconds(200));
    EXPECT_TRUE(limiter.Allowed("b", 2, t0));
    EXPECT_TRUE(limiter.Allowed("a", 1, t0 + std::chrono::seconds(61))) << "a refusal ends";
    EXPECT_EQ(limiter.Delay("a", 1, t0 + std::chrono::seconds(61)), milliseconds(0)) << "and its failures are forgotten";
    // A success clears the account and takes back its own failure from the
    // address only.
    limiter.Attempt("c", 3, t0);
    limiter.Attempt("c", 3, t0);
    // Attempt counts a failure in advance, before the password is known, and fills this record so
    // the count can be reversed later, by Succeeded or by Withdrawn.
    CLoginLimiter::SUndo undo;
    limiter.Attempt("d", 3, t0 + std::chrono::seconds(50), &undo);
    limiter.Succeeded("d", 3, undo);
    EXPECT_EQ(limiter.Delay("d", 4, t0), milliseconds(0));
    // Address 3 has two failures left from "c", so the next wait is 100 ms. Had the attempt by "d"
    // stayed counted there would be three, and 200 ms. That attempt was made at 50 seconds, so if
    // it had also renewed the address's time, the failures would not yet be forgotten at 61
    // seconds.
    EXPECT_EQ(limiter.Delay("e", 3, t0), milliseconds(100));
    // Its users logging in do not keep the address's failures fresh.
    EXPECT_EQ(limiter.Delay("e", 3, t0 + std::chrono::seconds(61)), milliseconds(0));
    // An attempt taken back (never checked) undoes the refusal it began.
    CLoginLimiter::SUndo last;
    // Each pass overwrites the same record, so after the loop it describes the fifth attempt
    // alone, the one that began the refusal.
    for (int i = 0; i < limits.lockAfter; ++i) limiter.Attempt("w", 9, t0, &last);
    EXPECT_FALSE(limiter.Allowed("w", 9, t0));
    limiter.Withdrawn("w", 9, last);
    EXPECT_TRUE(limiter.Allowed("w", 9, t0));
    EXPECT_EQ(limiter.Delay("w", 9, t0), milliseconds(350)) << "the four before it still count";
    // A flood of names keeps the tables bounded.
    for (int i = 0; i < 1000; ++i) limiter.Attempt("n" + std::to_string(i), uint32_t(100 + i), t0 + milliseconds(i));
    // The flood brings 1000 new names and 1000 new addresses one millisecond apart, all well
    // within the forget time. Age can't clear them, so staying at 300 or fewer takes a limit on
    // the number kept.
    EXPECT_LE(limiter.Keys(), 3 * limits.keysMax);
}

// Follows one account through its whole life: wrong password, empty list, creation, entry, saves,
// deletion and an empty list again. Each step relies on what the ones before it stored, so a step
// can't be moved or removed alone.
TEST_F(DBServerTest, AccountsActorsAndTheirAnswers) {
    ASSERT_TRUE(server.AddAccount("acc", "right", kHashRoundsMin));
    auto request = [](uint32_t id, const char* password) {
        CDBItemList m(id);
        m.srcIp = 0x0200000A;
        m.srcPort = 5555;
        AddUser(m, "acc", "O'Neil", password);
        return m;
    };
    auto list = [&](const char* password) {
        CDBItemList m = request(42, password);
        m.AddInt(1, 5);
        m.AddText(2, Literal("acc"));
        return Send(m);
    };
    // Reads item 0 of a 39 answer as its state. The ASSERT leaves just this lambda, so after a
    // wrong answer count the test carries on with the next step.
    auto expectState = [](const std::vector<SDBAnswer>& out, int32_t state) {
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].msg.id, 39u);
        EXPECT_EQ(IntAt(out[0].msg, 0), state);
        EXPECT_EQ(out[0].msg.srcIp, 0x0200000Au) << "answers go to the client of the request";
        EXPECT_EQ(out[0].msg.srcPort, 5555u);
    };
    expectState(list("wrong"), 10);
    expectState(list(""), 10);
    auto out = list("right");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 45u);
    // Hero's insert list: name, n, f, ok, arr[3], aid, note, tag[2].
    auto newActor = [&](const char* password, const std::string& name) {
        CDBItemList m = request(36, password);
        m.AddInt(0, 2);
        m.AddText(0, ListOf({SDBValue::Text(name), SDBValue::Int(4), SDBValue::Float(1.5f), SDBValue::Bool(true),
                             SDBValue::Int(1), SDBValue::Int(2), SDBValue::Int(3), SDBValue::Int(0),
                             SDBValue::Text("n,o^te"), SDBValue::Text("t0"), SDBValue::Null()}));
        return Send(m);
    };
    expectState(newActor("wrong", "O'Neil"), 10);
    out = newActor("right", "O'Neil");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 17u);
    // 45 and 44 are states inside a 39 answer here, for a name already taken and for an empty
    // name. They have nothing to do with the answer ids 45 and 44, which mean an empty actor list
    // and one with rows.
    expectState(newActor("right", "O'Neil"), 45);
    expectState(newActor("right", ""), 44);
    auto enter = [&](const char* password, const std::string& name) {
        CDBItemList m = request(35, password);
        m.AddInt(0, 6);
        m.AddText(0, Literal(name));
        m.AddInt(1, 77);
        return Send(m);
    };
    expectState(enter("wrong", "O'Neil"), 10);
    expectState(enter("right", "nobody"), 47);
    out = enter("right", "O'Neil");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 37u) << "a new actor's first entry";
    // The actor data: the stored slots in slot order, three texts, 17 bytes
    // and the login value.
    const std::string& d = out[0].msg.items[1].bytes;
    // The length is given because the text holds a NUL: six letters and the NUL make 7. Without it
    // the string would end before the NUL and the comparison would fail.
    EXPECT_EQ(d.substr(0, 7), std::string("O'Neil\0", 7));
    int32_t login = 0;
    std::memcpy(&login, d.data() + d.size() - 4, 4);
    EXPECT_EQ(login, 77);
    int32_t aid = 0;
    // name, n, f, ok(1 byte), arr[3], then aid.
    std::memcpy(&aid, d.data() + 7 + 4 + 4 + 1 + 12, 4);
    EXPECT_EQ(aid, 1) << "an actor id of 0 is given the next free one";
    // The same connection may ask again for an actor it already holds. The second answer is 38,
    // where a first entry gives 37.
    out = enter("right", "O'Neil");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 38u);
    out = list("right");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 44u);
    EXPECT_EQ(IntAt(out[0].msg, 0), 1);
    // Saves: the head, then the save list (no identity, no no_exit slot).
    auto save = [&](int32_t method, const std::string& row, EDBHandled expect = EDBHandled::Done) {
        CDBItemList m(46);
        // Methods 1 and 2 send the same number. What sets a save as gone apart is the head of the
        // row, whose first value is 0 instead of 1; the head runs line_state, unit_id, map_id,
        // aid. Method 0 announces an actor as online and also carries the account.
        m.AddInt(0, method == 0 ? 0 : 1);
        m.AddText(1, "3");
        m.AddText(2, "4");
        m.AddText(3, row);
        if (method == 0) m.AddText(4, "acc");
        return Send(m, expect, 2);
    };
    save(0, "1,3,4," + std::to_string(aid));
    auto lineState = [&]() {
        CDBItemList m(47);
        m.AddText(0, "O'Neil");
        m.AddInt(1, 4);
        m.AddText(2, "O'Neil");
        // These four bytes and the 42 mean nothing to the server; they are the asker's own and
        // must come back unchanged in items 1 and 2. The line state is in item 3, and -1 stands
        // for no answer, which matches neither 0 nor 1.
        m.AddBytes(3, "\x11\x22\x33\x44", 4);
        m.AddInt(4, 42);
        auto a = Send(m);
        EXPECT_EQ(a.size(), 1u);
        if (a.empty()) return -1;
        EXPECT_EQ(a[0].msg.items[1].bytes, "\x11\x22\x33\x44");
        EXPECT_EQ(IntAt(a[0].msg, 2), 42);
        return IntAt(a[0].msg, 3);
    };
    EXPECT_EQ(lineState(), 1);
    CDBItemList delOnline(40);
    delOnline.srcIp = 0x0200000A;
    delOnline.srcPort = 5555;
    delOnline.AddInt(0, 3);
    delOnline.AddText(0, Literal("O'Neil"));
    expectState(Send(delOnline, EDBHandled::Refused), kRefusedUnknown);  // an actor in the world stays
    // Ten values where creation carried eleven, because a save leaves out a slot that is not kept.
    // The texts contain a comma and a caret on purpose: both serve as separators in these
    // messages, and a careless split would break them.
    const std::string values = "'O''Neil',9,2.5,0,7,8,9," + std::to_string(aid) + ",'t,0','t^1'";
    save(1, "1,3,4," + std::to_string(aid) + "," + values);
    // The head is right but two values stand where ten are due, so the save is refused.
    save(1, "1,3,4," + std::to_string(aid) + ",1,2", EDBHandled::Refused);
    // The leading 0 marks the actor as out of the world. Without this save the deletion further
    // down would be refused, as it was while the actor was online.
    save(2, "0,3,4," + std::to_string(aid) + "," + values);
    EXPECT_EQ(lineState(), 0);
    out = enter("right", "O'Neil");
    ASSERT_EQ(out.size(), 1u);
    const std::string& saved = out[0].msg.items[1].bytes;
    EXPECT_NE(saved.find(std::string("t,0\0t^1\0", 8)), std::string::npos) << "texts with , and ^ kept whole";
    int32_t n = 0;
    std::memcpy(&n, saved.data() + 7, 4);
    EXPECT_EQ(n, 9);
    CDBItemList del(40);
    del.AddInt(0, 3);
    del.AddText(0, Literal("O'Neil"));
    out = Send(del);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 41u);
    std::string name;
    EXPECT_TRUE(out[0].msg.Text(0, name));
    EXPECT_EQ(name, "O'Neil");
    // The list is back to the empty answer 45, so the deletion removed the row and did not just
    // report success.
    EXPECT_EQ(list("right")[0].msg.id, 45u);
}

// Two servers asking to enter one actor at once: the first is answered,
// the second refused (39, "busy") until the first has let the actor go, by
// its save as gone, by its connection closing, or by its hold lapsing.
TEST_F(DBServerTest, OneActorEntersOnOneServerAtATime) {
    ASSERT_TRUE(server.AddAccount("acc", "right", kHashRoundsMin));
    CDBItemList create(36);
    AddUser(create, "acc", "Ann", "right");
    create.AddInt(0, 2);
    create.AddText(0, ListOf({SDBValue::Text("Ann"), SDBValue::Int(4), SDBValue::Float(1.5f), SDBValue::Bool(true),
                              SDBValue::Int(1), SDBValue::Int(2), SDBValue::Int(3), SDBValue::Int(0),
                              SDBValue::Text("n"), SDBValue::Text("t0"), SDBValue::Null()}));
    // The creation comes from connection 1 and must give one answer before anyone can enter.
    ASSERT_EQ(Send(create).size(), 1u);
    auto enter = [&](uint64_t conn) {
        CDBItemList m(35);
        AddUser(m, "acc", "Ann", "right");
        m.AddInt(0, 6);
        m.AddText(0, Literal("Ann"));
        m.AddInt(1, 0);
        return Send(m, EDBHandled::Done, conn);
    };
    // The answer to `conn`: its id, and the state of a 39.
    auto answered = [](const std::vector<SDBAnswer>& out, uint64_t conn) -> std::pair<uint32_t, int32_t> {
        // One request can produce answers for two connections, such as a refusal to the asker and
        // a call to let go for the holder. Picking by connection keeps them apart; {0, 0} means
        // that nothing was sent to it.
        for (const SDBAnswer& a : out)
            if (a.conn == conn) return {a.msg.id, a.msg.id == 39 ? IntAt(a.msg, 0) : 0};
        return {0, 0};
    };
    auto firstEntry = enter(1);
    ASSERT_EQ(answered(firstEntry, 1).first, 37u);
    int32_t aid = 0;
    const std::string& d = firstEntry[0].msg.items[1].bytes;
    // The name "Ann" takes 4 bytes with its NUL, then n, f, the one-byte ok and the three array
    // slots: 4 + 4 + 4 + 1 + 12 = 25. A longer name would shift the offset.
    std::memcpy(&aid, d.data() + 4 + 4 + 4 + 1 + 12, 4);
    auto save = [&](int32_t line, uint64_t conn) {
        CDBItemList m(46);
        m.AddInt(0, 1);
        m.AddText(1, "3");
        m.AddText(2, "4");
        m.AddText(3, std::to_string(line) + ",3,4," + std::to_string(aid));
        return Send(m, EDBHandled::Done, conn);
    };
    using A = std::pair<uint32_t, int32_t>;
    EXPECT_EQ(answered(enter(2), 2), A(39u, 26)) << "the first server has not put it in the world yet";
    EXPECT_EQ(answered(enter(1), 1), A(38u, 0)) << "the server that holds it may ask again";
    save(1, 1);
    // In the world on server 1: server 1 is told to let it go, server 2 waits.
    auto busy = enter(2);
    EXPECT_EQ(answered(busy, 2), A(39u, 26));
    EXPECT_EQ(answered(busy, 1).first, 32u);
    // The 0 says the actor has left the world, which ends connection 1's claim. Connection 2's
    // next request therefore succeeds, and from then on connection 2 is the holder.
    save(0, 1);
    EXPECT_EQ(answered(enter(2), 2), A(38u, 0));
    // Server 2's connection goes before it saved: the actor is free.
    server.ConnectionClosed(2);
    EXPECT_EQ(answered(enter(1), 1), A(38u, 0));
    // A hold that lapses frees the actor too.
    server.SetEntryHold(std::chrono::milliseconds(0));
    // With a hold of 0 ms the claim made by this entry has lapsed by the time connection 3 asks,
    // so 3 gets the actor with no save and no closing in between.
    EXPECT_EQ(answered(enter(1), 1), A(38u, 0));
    EXPECT_EQ(answered(enter(3), 3), A(38u, 0));
}

TEST_F(DBServerTest, ASaveCannotGiveTwoActorsOneName) {
    ASSERT_TRUE(server.AddAccount("acc", "right", kHashRoundsMin));
    auto make = [&](const std::string& name) {
        CDBItemList m(36);
        AddUser(m, "acc", name, "right");
        m.AddInt(0, 2);
        m.AddText(0, ListOf({SDBValue::Text(name), SDBValue::Int(4), SDBValue::Float(1.5f), SDBValue::Bool(true),
                             SDBValue::Int(1), SDBValue::Int(2), SDBValue::Int(3), SDBValue::Int(0),
                             SDBValue::Text("n"), SDBValue::Text("t0"), SDBValue::Null()}));
        auto out = Send(m);
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(out.empty() ? 0u : out[0].msg.id, 17u);
    };
    auto enter = [&](const std::string& name) {
        CDBItemList m(35);
        AddUser(m, "acc", name, "right");
        m.AddInt(0, 6);
        m.AddText(0, Literal(name));
        m.AddInt(1, 77);
        auto out = Send(m);
        int32_t aid = -1;
        // Both entry answers count, 37 for the first time and 38 later. Anything else leaves -1,
        // which no actor has, so a refused entry can't pass for a real id.
        if (out.size() == 1 && (out[0].msg.id == 37u || out[0].msg.id == 38u)) {
            const std::string& d = out[0].msg.items[1].bytes;
            // The offset depends on the name: for "ann" it is 3 + 1 + 4 + 4 + 1 + 12 = 25.
            std::memcpy(&aid, d.data() + name.size() + 1 + 4 + 4 + 1 + 12, 4);
        }
        return aid;
    };
    make("ann");
    make("bea");
    const int32_t ann = enter("ann"), bea = enter("bea");
    ASSERT_GT(ann, 0);
    ASSERT_GT(bea, 0);
    ASSERT_NE(ann, bea);
    // The id picks the row and the name is what it is to be called, so the two can be set against
    // each other. The row starts with 0, which leaves the actor out of the world, and the list
    // after the head repeats the id.
    auto save = [&](const std::string& name, int32_t aid, EDBHandled expect) {
        CDBItemList m(46);
        m.AddInt(0, 1);
        m.AddText(1, "3");
        m.AddText(2, "4");
        m.AddText(3, "0,3,4," + std::to_string(aid) + "," + Literal(name) + ",9,2.5,0,7,8,9," +
                         std::to_string(aid) + ",'t0','t1'");
        Send(m, expect, 2);
    };
    // Writes the name "ann" into bea's row. Names are what entry looks actors up by, so two rows
    // with one name would make one of them unreachable.
    save("ann", bea, EDBHandled::Refused);
    EXPECT_EQ(enter("bea"), bea) << "the refused save changed nothing";
    EXPECT_EQ(enter("ann"), ann);
    // Its own name, or a free one, is saved as before.
    save("bea", bea, EDBHandled::Done);
    save("cid", bea, EDBHandled::Done);
    // Entering under the new name gives bea's old id: the row was renamed, not copied.
    EXPECT_EQ(enter("cid"), bea);
}

TEST_F(DBServerTest, NoticesGoToTheServersHoldingASearchOrAPlayer) {
    // Server 2 holds a search over every slot of Item and a player.
    auto out = Send(SearchMsg(31, kOpSearchAll, Literal("a")), EDBHandled::Done, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(Send(InsertItem("b", 1), EDBHandled::Done, 1).empty()) << "a row outside the search";
    auto inserted = Send(InsertItem("a", 5), EDBHandled::Done, 1);
    ASSERT_EQ(inserted.size(), 1u) << "a notice for the row the search would find";
    const SDBAnswer& n59 = inserted[0];
    EXPECT_EQ(n59.conn, 2u);
    EXPECT_EQ(n59.msg.id, 59u);
    EXPECT_EQ(IntAt(n59.msg, 0), 31);
    std::string list;
    ASSERT_TRUE(n59.msg.Text(2, list));
    // The notice carries the whole row in the same form as the insert list, so the receiver can
    // build the instance without asking for it.
    EXPECT_EQ(list, "'a',5,0.5,1,50,51,52,'note'");
    CDBItemList up(56);
    up.AddInt(0, kOpUpdateNByName);
    // A list written by hand: the new n, 8, then the name the condition looks for. The notice must
    // name the changed slot alone, as n=8, and not the full row.
    up.AddText(1, "8,'a'");
    up.AddText(2, "");
    up.AddText(2, "");
    out = Send(up, EDBHandled::Done, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 60u);
    EXPECT_EQ(out[0].conn, 2u);
    ASSERT_TRUE(out[0].msg.Text(1, list));
    EXPECT_EQ(list, "n=8");
    EXPECT_EQ(IntAt(out[0].msg, 2), 1) << "the row as it was, to find the live instance";
    CDBItemList del(58);
    del.AddInt(0, kOpDeleteByName);
    del.AddText(1, "'a'");
    del.AddText(2, "");
    del.AddText(3, "");
    out = Send(del, EDBHandled::Done, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 61u);
    EXPECT_EQ(IntAt(out[0].msg, 1), 1);
    CDBItemList end(54);
    end.AddInt(0, 31);
    Send(end, EDBHandled::Done, 2);
    EXPECT_TRUE(Send(InsertItem("a", 6), EDBHandled::Done, 1).empty()) << "an ended search hears nothing";

    // A player online on server 2 whose row server 1 changes.
    ASSERT_TRUE(server.AddAccount("acc", "pw", kHashRoundsMin));
    // Created with an actor id of 0, so the server numbers it 1, the first in this database. The
    // 1s in the rows and queries below refer to it.
    CDBItemList na(36);
    AddUser(na, "acc", "h", "pw");
    na.AddInt(0, 2);
    na.AddText(0, "'h',1,0.5,1,1,2,3,0,'n','t0','t1'");
    ASSERT_EQ(Send(na).size(), 1u);
    // Sent on connection 2, which makes server 2 the one that holds the player. The last number of
    // the row is the actor id.
    CDBItemList online(46);
    online.AddInt(0, 0);
    online.AddText(1, "1");
    online.AddText(2, "1");
    online.AddText(3, "1,1,1,1");
    online.AddText(4, "acc");
    Send(online, EDBHandled::Done, 2);
    CDBItemList heroUp(56);
    heroUp.AddInt(0, kOpUpdateHero);
    heroUp.AddText(1, "12,'h'");
    heroUp.AddText(2, "");
    heroUp.AddText(2, "");
    out = Send(heroUp, EDBHandled::Done, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 57u);
    EXPECT_EQ(out[0].conn, 2u);
    EXPECT_EQ(IntAt(out[0].msg, 0), 1);
    std::string slots, values;
    ASSERT_TRUE(out[0].msg.Text(1, slots));
    ASSERT_TRUE(out[0].msg.Text(2, values));
    // Slot and value travel in two lists of the same order, each entry between carets. One changed
    // slot gives one entry in each, the 12 being the new value.
    EXPECT_EQ(slots, "^42^");
    EXPECT_EQ(values, "^12^");
    // Rows written for that player by server 1 are told to server 2.
    const std::string actMap = "SELECT line_state,unit_id,map_id,aid FROM [" + server.Schema().ActorTable()->name +
                               "] WHERE aid=1";
    CDBItemList forPlayer = InsertItem("p", 2);
    // The bytes are replaced directly, so the NUL has to be appended by hand; a text item without
    // it is turned down as malformed.
    forPlayer.items[3].bytes = actMap + '\0';
    forPlayer.items[4].bytes = std::string("^1^1^") + '\0';
    out = Send(forPlayer, EDBHandled::Done, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 62u);
    EXPECT_EQ(out[0].conn, 2u);
    EXPECT_EQ(out[0].subId, int32_t(kDbItem)) << "the class of the new row";
    EXPECT_EQ(IntAt(out[0].msg, 0), 1);
    ASSERT_TRUE(out[0].msg.Text(2, list));
    EXPECT_EQ(list, "'p',2,0.5,1,20,21,22,'note'");
    CDBItemList upForPlayer(56);
    upForPlayer.AddInt(0, kOpUpdateNByName);
    upForPlayer.AddText(1, "3,'p'");
    upForPlayer.AddText(2, actMap);
    upForPlayer.AddText(2, "^1^1^");
    out = Send(upForPlayer, EDBHandled::Done, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg.id, 63u);
    EXPECT_EQ(out[0].conn, 2u);
    ASSERT_TRUE(out[0].msg.Text(1, list));
    EXPECT_EQ(list, "n=3");
    EXPECT_EQ(IntAt(out[0].msg, 2), 1);
    // The same request sent by the holder itself gives no notice, since it made the change and
    // would otherwise apply it twice.
    EXPECT_TRUE(Send(forPlayer, EDBHandled::Done, 2).empty()) << "the player's own server is not told";
    server.ConnectionClosed(2);
    EXPECT_TRUE(Send(heroUp, EDBHandled::Done, 1).empty()) << "a gone server holds no player";
}

TEST(DBServerStore, KeepsSaysWhenTheFileWentFromUnderIt) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing. Each one
        // changes the file while the store still has it open.
        void (*change)(const std::string& path);
        const char* says;  // null: the store keeps writes
    };
    const Case cases[] = {
        {"untouched", [](const std::string&) {}, nullptr},
        {"deleted", [](const std::string& p) { ::unlink(p.c_str()); }, "is gone"},
        {"made read-only", [](const std::string& p) { ::chmod(p.c_str(), 0400); }, "is read-only"},
        {"replaced by another file",
         [](const std::string& p) {
             // The stream is a temporary, closed at the end of this statement, so the new file is
             // complete before the rename puts it in place. The open store goes on using the old
             // file, which no longer has a name; a check that the path merely exists would miss
             // that.
             std::ofstream(p + ".new") << "x";
             ::rename((p + ".new").c_str(), p.c_str());
         },
         "no longer the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string error, why;
        auto store = OpenSQLiteStore(dir.file("s.sqlite"), error);
        ASSERT_TRUE(store) << error;
        // Confirms that the store is content before the change, so the failure expected below is
        // due to the change and not to how the file was opened.
        ASSERT_TRUE(store->Keeps(why)) << why;
        c.change(dir.file("s.sqlite"));
        EXPECT_EQ(store->Keeps(why), c.says == nullptr);
        if (c.says) EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

TEST(DBServerSchema, CollidingOrOverlongTableNamesRefuseStartUp) {
    TempDir dir;
    // Class 8 "Q1" and class 18 "Q" both give the table ...Q18.
    std::vector<std::string> extra = {"Q1"};
    // Nine fillers, classes 9 to 17, push "Q" to number 18. The collision needs exactly that: a
    // table name ends in the class name and its number, and Q1 with 8 reads the same as Q with 18.
    // With the game's own 8 classes that makes 8 + 1 + 9 + 1 = 19.
    for (int c = 9; c < 18; ++c) extra.push_back("F" + std::to_string(c));
    extra.push_back("Q");
    auto data = LoadDBServerGame(dir, extra);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->Substances().size(), 19u);
    CDBSchema schema;
    std::string error;
    // The limit of 1000 bytes is far above these names, so the refusal is about the collision and
    // not the length. The error must name both classes, since either one could be renamed.
    EXPECT_FALSE(schema.Build(*data, 1000, error));
    EXPECT_NE(error.find("Q1 (class 8)"), std::string::npos) << error;
    EXPECT_NE(error.find("Q (class 18)"), std::string::npos) << error;
    auto store = OpenSQLiteStore(dir.file("db.sqlite"), error);
    ASSERT_TRUE(store);
    CDBServer server;
    EXPECT_FALSE(server.Start(*data, 0, *store, error));

    TempDir plain;
    auto game = LoadDBServerGame(plain);
    ASSERT_TRUE(game);
    EXPECT_TRUE(schema.Build(*game, 1000, error)) << error;
    // The name is 23 bytes long, so it fits a limit of 1000 and is too long for the limit of 20
    // tried next.
    EXPECT_EQ(schema.Table(7)->name, "VOK^1^011_A^1Hero^Main7");
    // A store that keeps fewer bytes refuses the name; it is never cut.
    EXPECT_FALSE(schema.Build(*game, 20, error));
    EXPECT_NE(error.find("bytes"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST_F(DBServerTest, InsertsAndUpdatesWriteTheClassTheirValuesFit) {
    // The runtime writes the event's target, whatever its class: a Hero's
    // insert list through Item's insert event lands in Hero's table.
    CDBItemList m(55);
    m.AddInt(0, kOpInsertItem);
    // Eleven values where Item takes eight; that they fit Hero's slots is what sends the row to
    // Hero's table. A list that fits neither class, such as Item's eight with a ninth added, is
    // refused in the earlier test.
    m.AddText(1, "'h',1,0.5,1,1,2,3,0,'n','t0','t1'");
    m.AddText(2, "ident");
    m.AddText(3, "");
    m.AddText(4, "");
    Send(m);
    EXPECT_EQ(Items(), 0);
    const SDBTable* hero = server.Schema().ActorTable();
    // Asks for the row by its identity as well as counting it. The request sent the text "ident"
    // for that slot, and the stored value must be the number the server gave, 1 for the first row.
    int count = store->Prepare("SELECT COUNT(*) FROM " + IDBStore::Quote(hero->name) + " WHERE \"ident\"=1");
    std::vector<SDBRow> rows;
    ASSERT_TRUE(store->Run(count, {}, &rows));
    EXPECT_EQ(rows[0][0].number, 1) << "the identity slot numbered by the server";
    // An Item's list still goes to Item.
    Send(InsertItem("i", 1));
    EXPECT_EQ(Items(), 1);
}

}  // namespace
