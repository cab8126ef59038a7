// The database layer against the Python database peer (tools/vokdb.py over
// sqlite3): requests leave through the network seam as item lists, travel
// in the message layout of tools/voknet.py, and the peer's answers come
// back into the layer's readers. Texts that would change a statement if
// they were pasted into it must come back as the same values, and every
// table must stay.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/game/runtime/database/DBFixture.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
using namespace voktest;

namespace {

std::string PeerRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void PeerPut32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void PeerPut16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }

// Carries what the layer sent to the peer and the peer's answers back.
class PeerExchange {
public:
    PeerExchange(const std::string& folder, const std::string& setup) : m_folder(folder) {
        std::ofstream(m_folder + "/setup.json") << setup;
    }
    // Runs the peer over every request sent since the last call; false when
    // it refused one. The answers go to the layer's readers.
    bool Run(RecordingDBLink& link, CVokDBData& db, std::string* printed = nullptr) {
        std::string in;
        for (const auto& s : link.sent) {
            const CDBItemList& m = s.msg;
            std::string body;
            for (const SDBItem& i : m.items) {
                PeerPut16(body, i.key);
                PeerPut16(body, uint16_t(i.bytes.size()));
                body += i.bytes;
            }
            PeerPut32(in, m.id);
            PeerPut32(in, m.srcIp);
            PeerPut32(in, m.srcPort);
            PeerPut32(in, 0);
            PeerPut16(in, uint16_t(m.items.size()));
            PeerPut16(in, uint16_t(body.size()));
            in += body;
        }
        link.sent.clear();
        std::ofstream(m_folder + "/in.bin", std::ios::binary) << in;
        std::string cmd = "python3 '" + voktest::SourcePath("tools/vokdb.py") + "' run '" + m_folder + "/db.sqlite' '" +
                          m_folder + "/setup.json' '" + m_folder + "/in.bin' '" + m_folder + "/out.bin' > '" +
                          m_folder + "/printed.txt'";
        int status = std::system(cmd.c_str());
        if (printed) *printed = PeerRead(m_folder + "/printed.txt");
        std::string out = PeerRead(m_folder + "/out.bin");
        size_t at = 0;
        while (at + 20 <= out.size()) {
            CDBItemList a;
            uint16_t count = 0, length = 0;
            std::memcpy(&a.id, out.data() + at, 4);
            std::memcpy(&count, out.data() + at + 16, 2);
            std::memcpy(&length, out.data() + at + 18, 2);
            size_t pos = at + 20, end = pos + length;
            for (uint16_t k = 0; k < count && pos + 4 <= end; ++k) {
                uint16_t key = 0, n = 0;
                std::memcpy(&key, out.data() + pos, 2);
                std::memcpy(&n, out.data() + pos + 2, 2);
                a.items.push_back({key, out.substr(pos + 4, n)});
                pos += 4 + n;
            }
            at = end;
            switch (a.id) {
            case 53: db.FinishSearch(a); break;
            case 59: db.InsertBackSearch(a); break;
            case 60: db.UpdateBackSearch(a); break;
            case 61: db.DeleteBackSearch(a); break;
            case 41: db.DBDelActorOK(a); break;
            case 47: db.GetActorLineInfo(a); break;
            default: ADD_FAILURE() << "the peer answered message " << a.id;
            }
        }
        return status == 0;
    }
    std::string Tables() {
        std::string cmd = "python3 '" + voktest::SourcePath("tools/vokdb.py") + "' tables '" + m_folder +
                          "/db.sqlite' > '" + m_folder + "/tables.txt'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return PeerRead(m_folder + "/tables.txt");
    }

private:
    std::string m_folder;
};

const char* kPeerSetup = R"J({
  "tables": {"items": "name BLOB, n INTEGER, f REAL, ok INTEGER, a0 INTEGER, a1 INTEGER, a2 INTEGER, note BLOB",
             "heroes": "line_state, unit_id, map_id, id, name, n, f, ok, a0, a1, a2, aid, tag0, tag1",
             "hero_rows": "name, n, f, ok, a0, a1, a2, aid, note, tag0, tag1",
             "t": "x"},
  "ops": {
    "1": {"sql": "INSERT INTO items VALUES (?,?,?,?,?,?,?,?)",
          "notify_insert": {"search": 500, "select": "SELECT name,n,f,ok,a0,a1,a2,note FROM items WHERE rowid=?"}},
    "2": {"sql": "SELECT name,n,f,ok,a0,a1,a2,note FROM items WHERE name = ? ORDER BY rowid",
          "columns": ["text", "int", "float", "bool", "int", "int", "int", "text"]},
    "3": {"sql": "UPDATE items SET n=?, note=? WHERE name=?",
          "rows": "SELECT name,n,f,ok,a0,a1,a2,note FROM items WHERE name=?", "rows_args": 1, "search": 500,
          "columns": ["text", "int", "float", "bool", "int", "int", "int", "text"], "changes": ["n", "note"]},
    "4": {"sql": "DELETE FROM items WHERE name=?",
          "rows": "SELECT name,n,f,ok,a0,a1,a2,note FROM items WHERE name=?", "search": 500,
          "columns": ["text", "int", "float", "bool", "int", "int", "int", "text"]},
    "5": {"sql": "INSERT INTO hero_rows VALUES (?,?,?,?,?,?,?,?,?,?,?)"},
    "save": {"sql": "INSERT INTO heroes VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"}
  }
})J";

class DBPeer : public DBTest {
protected:
    void SetUp() override { ASSERT_TRUE(Load()); }
    SInstance* FindItem(const std::string& name, SInstance* besides = nullptr) {
        for (SInstance* i = rt->Substances()[kDbItem].psHead; i; i = i->psNext)
            if (i != besides && i->uData[kDbName].pcData && name == i->uData[kDbName].pcData) return i;
        return nullptr;
    }
};

TEST_F(DBPeer, HostileTextsStayValuesAndTablesStay) {
    PeerExchange peer(dir.path(), kPeerSetup);
    std::vector<uint8_t> all(SSearchInfo::kMaskBytes, 1);
    // The back searches' search: rows of Item, none yet.
    SetVar(0, "nobody");
    ASSERT_EQ(rt->DBSearchBegin(nullptr, 2, kDbItem, all.data(), kDbExprNameIsVar, 0, 500, 0, 50), 0);
    ASSERT_TRUE(peer.Run(*link, *rt));
    EXPECT_EQ(rt->DBSearchFinish(500), 0);

    const std::vector<std::string> names = {"O'Neil", "x','y", "1 OR 1=1", "'; DROP TABLE t; --",
                                            "\xD3\xA2'\xD0\xDB,NULL"};
    std::vector<SInstance*> made;
    for (size_t k = 0; k < names.size(); ++k) {
        SInstance* i = Filled(kDbItem, names[k].c_str(), int32_t(k) + 1, 0.1f * float(k + 1));
        SetText(i, kDbNote, (names[k] + "|note").c_str());
        made.push_back(i);
        rt->DBInsertInstance(1, i);
    }
    ASSERT_TRUE(peer.Run(*link, *rt));
    // Every inserted row came back as a live instance with the same values.
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        SInstance* copy = FindItem(names[k], made[k]);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->uData[kDbN].nData, int32_t(k) + 1);
        EXPECT_EQ(copy->uData[kDbF].fData, 0.1f * float(k + 1));
        EXPECT_EQ(TextOf(copy, kDbNote), names[k] + "|note");
    }
    // Each name finds its own row and only it (one exchange for all).
    for (size_t k = 0; k < names.size(); ++k) {
        SetVar(0, names[k].c_str());
        ASSERT_EQ(rt->DBSearchBegin(nullptr, 2, kDbItem, all.data(), kDbExprNameIsVar, 0, 600 + uint32_t(k), 0, 10),
                  0);
    }
    ASSERT_TRUE(peer.Run(*link, *rt));
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        uint32_t id = 600 + uint32_t(k);
        EXPECT_EQ(rt->DBSearchFinish(id), 1);
        SInstance* target = Filled(kDbHero, "target", 0);
        EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbName, kDbItem, kDbName, id), 1);
        EXPECT_EQ(TextOf(target, kDbName), names[k]);
        EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbF, kDbItem, kDbF, id), 1);
        EXPECT_EQ(target->uData[kDbF].fData, 0.1f * float(k + 1));
        rt->DelInstance(target);
        rt->DBSearchEnd(0, id);
    }
    // Updates change n and the note of the named rows; the notice applies the
    // change to both live instances of each.
    std::vector<uint8_t> mask(SSearchInfo::kMaskBytes, 0);
    mask[kDbN] = mask[kDbNote] = 1;
    for (size_t k = 0; k < names.size(); ++k) {
        SetVar(0, names[k].c_str());
        made[k]->uData[kDbN].nData = 90 + int32_t(k);
        SetText(made[k], kDbNote, (names[k] + "'!").c_str());
        rt->DBUpdateInstance(3, made[k], mask.data(), kDbExprNameIsVar);
    }
    // The notices compare the old rows with the live instances: the
    // instances that asked already hold the new values.
    ASSERT_TRUE(peer.Run(*link, *rt));
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        SInstance* copy = FindItem(names[k], made[k]);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->uData[kDbN].nData, 90 + int32_t(k));
        EXPECT_EQ(TextOf(copy, kDbNote), names[k] + "'!");
    }
    // A hero saved and inserted: the actor-map query has its one shape.
    SInstance* hero = Filled(kDbHero, "'; DROP TABLE heroes; --", 7);
    rt->DBSaveActor(hero, "3", "4", CVokDBData::SAVE_ONLINE, "acc");
    rt->DBInsertInstance(5, hero);
    std::string printed;
    ASSERT_TRUE(peer.Run(*link, *rt, &printed));
    EXPECT_EQ(printed, "actor-map VOK^1^011_A^1Hero1 aid 1007\n");
    // Deleting by name removes exactly that row and lists its live instances.
    SetVar(0, names[3].c_str());
    rt->DBDelete(4, kDbItem, kDbExprNameIsVar);
    ASSERT_TRUE(peer.Run(*link, *rt));
    EXPECT_TRUE(rt->IsListedForDeletion(made[3]));
    EXPECT_FALSE(rt->IsListedForDeletion(made[2]));
    EXPECT_EQ(peer.Tables(), "hero_rows 1\nheroes 1\nitems 4\nt 0\n");
}

TEST_F(DBPeer, ThePeerRefusesWhatItWasNotGiven) {
    PeerExchange peer(dir.path(), kPeerSetup);
    // An operation id nobody registered.
    rt->DBInsertInstance(99, Filled(kDbItem, "a", 1));
    EXPECT_FALSE(peer.Run(*link, *rt));
    // A value list that is no list of literals.
    CDBItemList m(55);
    m.AddInt(0, 1);
    m.AddText(1, "1);DROP TABLE t;--");
    m.AddText(2, "X_X");
    m.AddText(3, "");
    m.AddText(4, "");
    link->sent.push_back({EDBPeer::Database, m});
    EXPECT_FALSE(peer.Run(*link, *rt));
    // An actor-map query of another shape is never run.
    m.items[1].bytes = std::string("'a',1,0.5,1,1,2,3,'n'") + '\0';
    m.items[3].bytes = std::string("SELECT * FROM t; DROP TABLE t") + '\0';
    link->sent.push_back({EDBPeer::Database, m});
    EXPECT_FALSE(peer.Run(*link, *rt));
    EXPECT_EQ(peer.Tables(), "hero_rows 0\nheroes 0\nitems 0\nt 0\n");
}

}  // namespace
