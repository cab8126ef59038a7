// The servers' database link: the handlers of the database's answers and
// notices on a zone server (hostile ones refused whole), the link itself
// against the Python database peer (tools/vokpeers db over vokdb.py's
// sqlite3), the entry server end to end, and the database-only process,
// which must read its link every tick.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "net/transport/MsgType.h"
#include "tests/game/runtime/database/DBGame.h"
#include "tests/net/zone/ZoneServerFixture.h"

using namespace VokD3D;
using namespace voktest;

namespace {

// Reads the whole file without newline translation. A file that cannot be opened gives an empty
// string, so callers may poll before it exists.
std::string DbLinkSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The database peer (tools/vokpeers db), stopped by its pid.
class DbLinkPeer {
public:
    // Starts the peer and waits until it has written its port. If the spawn fails or the wait runs
    // out, the port stays 0, which is why tests assert Port() > 0 before they use it.
    DbLinkPeer(const TempDir& dir, const std::string& config, const std::string& name = "db") {
        m_portFile = dir.file(name + ".port");
        m_out = dir.file(name + ".out");
        // A peer started earlier in the same folder under the same name leaves its port file
        // behind. Without the removal the loop below would at once read that old port.
        std::remove(m_portFile.c_str());
        m_pid = vokplat::SpawnProcess(
            {"python3", voktest::SourcePath("tools/vokpeers"), "db", "--port-file", m_portFile, "--config", config},
            m_out, dir.file(name + ".err"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // A failed spawn skips the wait. Otherwise the file is tried every 10 ms for up to 120
        // seconds; a missing or still empty file leaves m_port at 0 and the loop goes on.
        while (m_pid > 0 && m_port == 0 && std::chrono::steady_clock::now() < end) {
            std::ifstream f(m_portFile);
            if (f >> m_port) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~DbLinkPeer() { Stop(); }
    // May be called more than once: the pid becomes -1 after the first stop, so the destructor
    // does nothing when a test has already taken the database down.
    void Stop() {
        if (m_pid <= 0) return;
        vokplat::SignalProcess(m_pid, true);
        vokplat::WaitProcess(m_pid, 10000);
        m_pid = -1;
    }
    int Port() const { return m_port; }
    // The peer's output so far. Tests search it for words such as "connected" and "refused", so it
    // is read anew at each call.
    std::string Said() const { return DbLinkSlurp(m_out); }

private:
    std::string m_portFile, m_out;
    int m_pid = -1;
    int m_port = 0;
};

// A server ini: the listener on `listenPort`, the database on `dbPort`,
// every other server on a free port nobody listens on.
std::string DbLinkIni(int listenPort, int dbPort, const char* ugd) {
    std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" + std::to_string(listenPort) +
                      "\nUGDFile=" + ugd + "\n";
    // The section name and the prefix of its keys are given apart because they differ for two
    // servers: [GMServer] holds GmServerIp and [ChargeServer] holds ChargeSvrIp.
    const std::pair<const char*, const char*> servers[] = {
        {"MainServer", "MainServer"}, {"GMServer", "GmServer"},         {"CacheServer", "CacheServer"},
        {"LoginServer", "LoginServer"}, {"ChargeServer", "ChargeSvr"}};
    for (const auto& [section, key] : servers)
        ini += std::string("[") + section + "]\n" + key + "Ip=127.0.0.1\n" + key +
               "Port=" + std::to_string(vokplat::FindFreeLoopbackPort()) + "\n";
    ini += "[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=" + std::to_string(dbPort) + "\n";
    return ini;
}

// What reached the cache link.
class DbLinkCache : public VokNet::ICacheLink {
public:
    // Just the header fields are copied, because the message handed to Send is the shared one and
    // is composed anew for the next use.
    struct SSent {
        uint32_t id;
        int32_t sub;
        uint32_t srcIp, srcPort;
    };
    std::vector<SSent> sent;
    // Reporting a working link lets the code under test go on to Send, where the attempt is
    // recorded.
    bool Working() override { return true; }
    void Send(VokNet::CVokNetMsg& m) override {
        sent.push_back({m.m_head.id, m.m_head.subId, m.m_head.srcIp, m.m_head.srcPort});
    }
    size_t Count(uint32_t id) const {
        size_t n = 0;
        for (const SSent& s : sent) n += s.id == id;
        return n;
    }
};

// Raw bytes in host order; used for the row offsets of a change notice.
std::string DbLinkU32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A zone server of the instance game (class 0 the actor, with system slots
// 3 and 7; hp, label and tag stored; class 1 "marker" stores hp and label)
// in `mode`, its database link to `dbPort`; with `double` the JSON double
// replaces the link.
class DBLinkZone : public ZoneServerTest {
protected:
    // Builds the game files and the ini, loads them and brings the network up. The order matters:
    // mode, folder and ini are set before the game loads, and the network data is installed on a
    // loaded runtime. An ASSERT in here leaves this function alone, not the test that called it.
    void BootAs(VokD3D::ENetType mode, int dbPort, bool withDouble, const std::string& extra = "") {
        InstGame g;
        g.actorNameSlot = SlotOf("label");
        std::string d = g.Description();
        // Inserts text after each occurrence of the head, so hp becomes stored in each class that
        // declares it. The search resumes behind the head just handled, which keeps it from
        // finding the same place twice. A head that is not found word for word changes nothing and
        // raises no error, so these strings must follow the wording of InstGame's description.
        auto addTo = [&d](const std::string& head, const std::string& more) {
            for (size_t at = d.find(head); at != std::string::npos; at = d.find(head, at + head.size()))
                d.insert(at + head.size(), more);
        };
        addTo(R"({"index": "hp", "type": 29, "length": 1)", R"(, "store": 170, "place": "svrorcli")");
        addTo(R"({"index": "label", "type": 31, "length": 1)", R"(, "store": 170, "place": "svrorcli")");
        addTo(R"({"index": "tag", "type": 31, "length": 1)", R"(, "store": 170)");
        // This head is a whole JSON object, so slot 7 is added as a sibling of slot 3. The heads
        // above stop before the closing brace and so gain fields inside the object.
        addTo(R"({"index": 3})", R"(, {"index": 7})");
        // The attribute names a change notice goes by.
        std::string names;
        // One name for each position: sys0 to sys40 first, then the game's attributes. An array
        // takes a name for each element, so arr with length 3 adds arr, arr_el1 and arr_el2, and
        // the names after it keep their places.
        for (int i = 0; i < 41; ++i) names += "\"sys" + std::to_string(i) + "\",";
        for (const NamedAttrib& a : GameAttribs()) {
            names += "\"" + std::string(a.name) + "\",";
            for (int e = 1; e < a.length; ++e) names += "\"" + std::string(a.name) + "_el" + std::to_string(e) + "\",";
        }
        // Drops the comma behind the last name, which JSON does not allow.
        names.pop_back();
        // The last "]}" closes the outermost list, so the name table becomes its final entry.
        d.insert(d.rfind("]}"), R"(, {"type": "objname", "name": "g/Temp/main.attrib", "names": [)" + names + "]}");
        game = g;
        ASSERT_TRUE(MakeGameData(dir.path(), d));
        listenPort = vokplat::FindFreeLoopbackPort();
        // The temporary stream is closed at the end of this statement, so the ini is complete on
        // disk before InitSvrWord reads it.
        std::ofstream(dir.file("server.ini")) << DbLinkIni(listenPort, dbPort, "g/main.ugd") << extra;
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(mode);
        rt->SetProgramFolder((dir.path() + "/").c_str());
        rt->InitSvrWord(dir.file("server.ini").c_str());
        ASSERT_TRUE(rt->LoadUGD(dir.file("g/main.ugd").c_str(), false));
        rt->CreateVariableInstance();
        net = &VokNet::InstallNetData(*rt);
        ASSERT_TRUE(net->InitNetData());
        // The double needs the runtime and the network data in place, so it comes after
        // InitNetData. Without it the real link to dbPort is used.
        if (withDouble)
            db = std::make_unique<ZoneDBDouble>(*rt, *net, "{}", [](const std::string& n) { return SlotOf(n); });
        char id[17];
        VokNet::ReadDataVersionFile(dir.file("g/main.ugd").c_str(), id);
        dataVersion = id;
        net->SetCacheLink(&cache);
    }
    // The runtime must let go of the cache double before it is torn down. Clearing net at the end
    // makes a second call skip that step, which matters because one test calls TearDown by hand
    // before each boot, the first time with nothing booted.
    void TearDown() override {
        if (net) net->SetCacheLink(nullptr);
        ZoneServerTest::TearDown();
        net = nullptr;
    }
    // Puts a database message into the shared message and handles it, as
    // the link's step does.
    void Deliver(const CDBItemList& list, int32_t sub = 0) {
        VokNet::CVokNetMsg& m = net->Msg();
        m.BNetAddMsgBegin(list.id);
        m.m_head.subId = sub;
        m.m_head.srcIp = list.srcIp;
        m.m_head.srcPort = list.srcPort;
        for (const SDBItem& i : list.items) ASSERT_TRUE(m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), 0));
        net->DBAnswer();
    }
    // An online user by 171; its actor.
    SInstance* Online(const std::string& account) {
        ZoneClient& c = Connect();
        if (!EnterDirect(c, account)) return nullptr;
        SLineUserInfo* u = User(account.c_str());
        return u ? u->psActor : nullptr;
    }
    int32_t ActorId(SInstance* actor) { return actor->uData[rt->ActorIdAttrib()].nData; }
    // The slot owns its text, so the old one is freed before a fresh duplicate takes its place.
    SInstance* Marker(int32_t hp, const char* label) {
        SInstance* i = Make(*rt, 1);
        i->uData[SlotOf("hp")].nData = hp;
        VokD3D::FreeText(i->uData[SlotOf("label")].pcData);
        i->uData[SlotOf("label")].pcData = VokD3D::DupText(label, std::strlen(label));
        return i;
    }
    // Counts by walking the list of live instances of class 1, which shows whether a notice made
    // one.
    size_t Markers() const {
        size_t n = 0;
        for (SInstance* i = rt->Substances()[1].psHead; i; i = i->psNext) ++n;
        return n;
    }

    DbLinkCache cache;
};

// ---- 57: attribute values ----

TEST_F(DBLinkZone, AttributeValuesAreCheckedWholeBeforeTheActorChanges) {
    BootAs(VokD3D::NET_ZONE_SERVER, vokplat::FindFreeLoopbackPort(), true);
    SInstance* actor = Online("acc");
    ASSERT_TRUE(actor);
    const uint32_t hp = SlotOf("hp"), label = SlotOf("label"), ref = SlotOf("ref");
    const std::string h = std::to_string(hp), l = std::to_string(label);
    // Both lists start with one character that belongs to no entry; cases use x and #. With slots
    // x3^7^ and values x5^8^, slot 3 gets 5 and slot 7 gets 8. Each entry ends with ^, the last
    // one too. Inside quotes a ^ is plain text and a doubled quote stands for one, so 'a^b''c'
    // becomes a^b'c.
    struct Case {
        const char* what;
        std::string slots, values;
        bool refused;
        std::vector<std::pair<uint32_t, std::string>> expect;  // slot, value as text
    };
    // Several refused cases start with a good pair, such as slot 3 before slot 9999. A handler
    // that wrote while it was still checking would leave 5 in slot 3 and be caught below.
    const Case cases[] = {
        {"slots 3 and 7", "x3^7^", "x5^8^", false, {{3, "5"}, {7, "8"}}},
        {"a text holding ^ and a quote", "#" + h + "^" + l + "^", "#12^'a^b''c'^", false, {{hp, "12"}, {label, "a^b'c"}}},
        {"a bare text", "#" + l + "^", "#plain^", false, {{label, "plain"}}},
        {"slot past the class", "x3^9999^", "x5^8^", true, {}},
        {"slot the class lacks", "x2^", "x5^", true, {}},
        {"slot that is no number", "x3a^", "x5^", true, {}},
        {"fewer values than slots", "x3^7^", "x5^", true, {}},
        {"more values than slots", "x3^", "x5^8^", true, {}},
        {"integer slot given text", "x3^", "xabc^", true, {}},
        {"number into an instance reference", "x" + std::to_string(ref) + "^", "x12345^", true, {}},
        {"slot without its ^", "x3", "x5^", true, {}},
        {"unterminated quoted value", "x" + l + "^", "x'ab^", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case carries -1, so a slot that still holds it was not written.
        for (uint32_t s : {3u, 7u, hp}) actor->uData[s].nData = -1;
        VokD3D::FreeText(actor->uData[label].pcData);
        actor->uData[label].pcData = VokD3D::DupText("old", 3);
        // Both flag arrays are cleared for each case, or flags set by an earlier one would pass
        // for this one's.
        std::memset(actor->pcDBFlag.get(), 0, actor->nwSlotCount);
        std::memset(actor->pcModify.get(), 0, actor->nwSlotCount);
        CDBItemList m(VokNet::EMT_DB_ATTR_VALUES);
        m.AddInt(0, ActorId(actor));
        m.AddText(1, c.slots);
        m.AddText(2, c.values);
        Deliver(m);
        EXPECT_EQ(net->DBRefused(), c.refused);
        for (const auto& [slot, value] : c.expect) {
            const char* text = actor->uData[slot].pcData;
            const std::string got = slot == label ? (text ? text : "<null>") : std::to_string(actor->uData[slot].nData);
            EXPECT_EQ(got, value) << "slot " << slot;
            // An accepted value must set both flags of its slot, not just the value.
            EXPECT_TRUE(actor->pcDBFlag[slot]) << "slot " << slot;
            EXPECT_TRUE(actor->pcModify[slot]) << "slot " << slot;
        }
        // Refusal covers the whole message: the values keep their sentinels and no slot of the
        // instance has its database flag set.
        if (c.refused) {
            EXPECT_EQ(actor->uData[3].nData, -1);
            EXPECT_STREQ(actor->uData[label].pcData, "old");
            for (uint32_t s = 0; s < actor->nwSlotCount; ++s) EXPECT_FALSE(actor->pcDBFlag[s]) << "slot " << s;
        }
    }
    // An actor id nobody online holds changes nothing and is no fault.
    CDBItemList m(VokNet::EMT_DB_ATTR_VALUES);
    m.AddInt(0, ActorId(actor) + 77);
    m.AddText(1, "x3^");
    m.AddText(2, "x1^");
    // Puts the sentinel back, since the cases above may have left another value in slot 3.
    actor->uData[3].nData = -1;
    Deliver(m);
    EXPECT_FALSE(net->DBRefused());
    EXPECT_EQ(actor->uData[3].nData, -1);
}

// ---- 62: an inserted stored instance ----

TEST_F(DBLinkZone, InsertedInstancesReachOnlyOnlinePlayersAndSplitAtCommasOutsideQuotes) {
    // The values come in the order of the class's stored slots, here hp and then label. In 5,'x,y'
    // the second comma lies inside quotes, so there are two values and not three.
    BootAs(VokD3D::NET_ZONE_SERVER, vokplat::FindFreeLoopbackPort(), true);
    SInstance* actor = Online("acc");
    ASSERT_TRUE(actor);
    const size_t before = Markers();
    // Builds the three items the handler expects: actor id, an integer that is 0 here, and the
    // value list. The class travels in the header's sub id, which Deliver sets.
    auto notice = [&](int32_t actorId, const std::string& values) {
        CDBItemList m(VokNet::EMT_INSERT_NOTIFY_GV);
        m.AddInt(0, actorId);
        m.AddInt(1, 0);
        m.AddText(2, values);
        return m;
    };
    // Nobody online holds the actor id: nothing is made.
    Deliver(notice(ActorId(actor) + 5, "5,'x,y'"), 1);
    // An unknown actor id is an ordinary case and not a malformed message, so it is ignored
    // without a refusal.
    EXPECT_FALSE(net->DBRefused());
    EXPECT_EQ(Markers(), before);
    EXPECT_EQ(cache.Count(VokNet::EMT_CACHE_SYN_NEW), 0u);
    // The player's: one marker with both values, a cache id, and 142 for
    // the player's address.
    Deliver(notice(ActorId(actor), "5,'x,y'"), 1);
    EXPECT_FALSE(net->DBRefused());
    ASSERT_EQ(Markers(), before + 1);
    // A new instance is linked in at the tail of its class's list, so the one just made is found
    // there.
    SInstance* made = rt->Substances()[1].psTail;
    ASSERT_TRUE(made);
    EXPECT_EQ(made->uData[SlotOf("hp")].nData, 5);
    EXPECT_STREQ(made->uData[SlotOf("label")].pcData, "x,y");
    // Slot 2 holds the cache id, which must be given to the new instance before it is announced to
    // the cache.
    EXPECT_NE(made->uData[2].nData, 0) << "no cache id";
    ASSERT_EQ(cache.Count(VokNet::EMT_CACHE_SYN_NEW), 1u);
    // The announcement carries the player's client address as its source, which ties the new
    // instance to that connection.
    EXPECT_EQ(cache.sent.back().srcIp, actor->psLineUser->ndClientIp);
    EXPECT_EQ(cache.sent.back().srcPort, actor->psLineUser->ndClientPort);
    // Hostile notices make nothing.
    struct Case {
        const char* what;
        std::string values;
        int32_t sub;
    };
    // The first four are wrong in their values, the last two in their class. Each must fail before
    // an instance exists, so the count stays one above the start.
    const Case hostile[] = {
        {"one value for two stored slots", "5", 1},
        {"three values for two", "5,'a',6", 1},
        {"unterminated quote", "5,'x", 1},
        {"text for an integer", "'five','x'", 1},
        {"class past the game", "5,'x'", 9},
        {"negative class", "5,'x'", -1},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.what);
        Deliver(notice(ActorId(actor), c.values), c.sub);
        EXPECT_TRUE(net->DBRefused());
        EXPECT_EQ(Markers(), before + 1);
    }
    // A notice with its first item alone: the value list is missing, not just empty.
    CDBItemList shortOne(VokNet::EMT_INSERT_NOTIFY_GV);
    shortOne.AddInt(0, ActorId(actor));
    Deliver(shortOne, 1);
    EXPECT_TRUE(net->DBRefused());
    EXPECT_EQ(Markers(), before + 1);
}

// ---- 63: a changed stored instance ----

class DBLinkChange : public DBLinkZone {
protected:
    // Rows of class 1 (hp, label) as the database lays them out.
    static std::string Row(int32_t hp, const std::string& label) {
        // The integer as four raw bytes, then the text with its closing zero byte. Row(3, "a,b")
        // is thus 4 + 3 + 1 = 8 bytes long.
        return std::string(reinterpret_cast<const char*>(&hp), 4) + label + std::string(1, '\0');
    }
    // Item 1 lists the new values as name=value pairs, item 2 gives the number of rows, item 3
    // holds one 4-byte offset for each row, and item 4 holds the rows those offsets point into.
    // The rows carry the old values, by which the instances are found.
    static CDBItemList Notice(int32_t actorId, const std::string& changes, int32_t count, const std::string& offsets,
                              const std::string& data) {
        CDBItemList m(VokNet::EMT_UPDATE_NOTIFY_GV);
        m.AddInt(0, actorId);
        m.AddText(1, changes);
        m.AddInt(2, count);
        m.AddBytes(3, offsets.data(), offsets.size());
        m.AddBytes(4, data.data(), data.size());
        return m;
    }
};

TEST_F(DBLinkChange, ChangesReachTheInstancesWhoseStoredValuesMatchARow) {
    BootAs(VokD3D::NET_ZONE_SERVER, vokplat::FindFreeLoopbackPort(), true);
    SInstance* actor = Online("acc");
    ASSERT_TRUE(actor);
    SInstance* a = Marker(3, "a,b");
    SInstance* b = Marker(4, "c");
    // Has the same stored values as a. A row names values and not one instance, so both must
    // change.
    SInstance* twin = Marker(3, "a,b");
    const std::string rows = Row(3, "a,b") + Row(7, "none");
    // The second row starts where the first ends, so the offsets are 0 and 8.
    const std::string offsets = DbLinkU32(0) + DbLinkU32(uint32_t(Row(3, "a,b").size()));
    // Cleared so that the flag seen on this instance below comes from the notice.
    std::memset(a->pcModify.get(), 0, a->nwSlotCount);
    Deliver(Notice(ActorId(actor), "hp=9,label='q''r,s'", 2, offsets, rows), 1);
    EXPECT_FALSE(net->DBRefused());
    for (SInstance* i : {a, twin}) {
        EXPECT_EQ(i->uData[SlotOf("hp")].nData, 9);
        EXPECT_STREQ(i->uData[SlotOf("label")].pcData, "q'r,s");
        EXPECT_TRUE(i->pcModify[SlotOf("hp")]);
    }
    // No row holds 4 and "c", so this instance keeps its values.
    EXPECT_EQ(b->uData[SlotOf("hp")].nData, 4);
    EXPECT_STREQ(b->uData[SlotOf("label")].pcData, "c");
    // One cache message for each changed instance: a and its twin.
    EXPECT_EQ(cache.Count(VokNet::EMT_CACHE_SYN_MODIFY), 2u);
    // Nobody online holds the actor id: nothing changes.
    Deliver(Notice(ActorId(actor) + 1, "hp=1", 1, DbLinkU32(0), Row(4, "c")), 1);
    // The row here does match b, so the actor id is the sole reason nothing changes.
    EXPECT_EQ(b->uData[SlotOf("hp")].nData, 4);
}

TEST_F(DBLinkChange, HostileChangeNoticesChangeNothing) {
    BootAs(VokD3D::NET_ZONE_SERVER, vokplat::FindFreeLoopbackPort(), true);
    SInstance* actor = Online("acc");
    ASSERT_TRUE(actor);
    // Its values equal the row below, so in the class 1 cases a notice let through with hp=9 would
    // find this instance and change it.
    SInstance* a = Marker(3, "a");
    const std::string row = Row(3, "a");
    struct Case {
        const char* what;
        std::string changes;
        int32_t count;
        std::string offsets, data;
        int32_t sub;
    };
    // The first six break the row data, the next eight the change list, and the last the class.
    // Row(3, "a") is 6 bytes long, so offset 6 already lies outside; cutting its last byte leaves
    // the text without an end. The array cases use class 0, which has arr.
    const Case cases[] = {
        {"offset past the block", "hp=9", 1, DbLinkU32(4000), row, 1},
        {"offset at the block's end", "hp=9", 1, DbLinkU32(uint32_t(row.size())), row, 1},
        {"fewer offsets than rows", "hp=9", 2, DbLinkU32(0), row, 1},
        {"more offsets than rows", "hp=9", 1, DbLinkU32(0) + DbLinkU32(0), row, 1},
        {"row cut inside its text", "hp=9", 1, DbLinkU32(0), row.substr(0, row.size() - 1), 1},
        {"row cut inside its integer", "hp=9", 1, DbLinkU32(0), row.substr(0, 2), 1},
        {"attribute nobody has", "nosuch=9", 1, DbLinkU32(0), row, 1},
        {"attribute the class lacks", "tag='x'", 1, DbLinkU32(0), row, 1},
        {"element past the array", "arr_3=1", 1, DbLinkU32(0), row, 0},
        {"element index that is no number", "arr_x=1", 1, DbLinkU32(0), row, 0},
        {"value that is no literal", "hp=9;DROP", 1, DbLinkU32(0), row, 1},
        {"text for an integer", "hp='nine'", 1, DbLinkU32(0), row, 1},
        {"unterminated quote", "label='a,hp=1", 1, DbLinkU32(0), row, 1},
        {"pair without =", "hp", 1, DbLinkU32(0), row, 1},
        {"class past the game", "hp=9", 1, DbLinkU32(0), row, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deliver(Notice(ActorId(actor), c.changes, c.count, c.offsets, c.data), c.sub);
        EXPECT_TRUE(net->DBRefused());
        EXPECT_EQ(a->uData[SlotOf("hp")].nData, 3);
        EXPECT_STREQ(a->uData[SlotOf("label")].pcData, "a");
    }
    // Checked once after all cases: none of them may have told the cache of a change.
    EXPECT_EQ(cache.Count(VokNet::EMT_CACHE_SYN_MODIFY), 0u);
    // An element inside the array is taken (class 0's arr has three).
    Deliver(Notice(ActorId(actor), "arr_2=5", 0, "", ""), 0);
    // The change list is checked against the class even with no rows to match, so a count of 0
    // with empty blocks is a valid notice. arr_2 is the last element and arr_3 above is the first
    // one refused.
    EXPECT_FALSE(net->DBRefused());
}

// ---- the other answers, malformed ----

TEST_F(DBLinkZone, MalformedAnswersAreRefusedAndNothingIsPassedOn) {
    // Each case runs against a user who is online, so an answer that slipped through could reach a
    // real connection.
    BootAs(VokD3D::NET_ZONE_SERVER, vokplat::FindFreeLoopbackPort(), true);
    ZoneClient& c = Connect();
    ASSERT_TRUE(EnterDirect(c, "acc"));
    // Taken after the entry has finished; any later growth means a malformed answer was passed on.
    const size_t got = c.got.size();
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<std::string> items;
    };
    const std::string info = ZoneInfo("acc", "ann", "pw");
    // The items are raw bytes, so a case can be wrong in size as well as in number. An account or
    // name without its closing zero byte is refused, as is a 4-byte value where one byte is due,
    // or two bytes where four are due.
    const Case cases[] = {
        {"entry check without its value", VokNet::EMT_CAN_ACTOR_IN, {info}},
        {"entry check with two texts", VokNet::EMT_CAN_ACTOR_IN, {ZoneText("a") + ZoneText("b"), ZoneInt(0)}},
        {"entry check with a fourth text", VokNet::EMT_CAN_ACTOR_IN, {info + ZoneText("d"), ZoneInt(0)}},
        {"replacement with a 4-byte flag", VokNet::EMT_USER_REPLACE, {ZoneInt(1), ZoneText("acc")}},
        {"replacement without account", VokNet::EMT_USER_REPLACE, {std::string(1, '\1')}},
        {"replacement with an unended account", VokNet::EMT_USER_REPLACE, {std::string(1, '\1'), "acc"}},
        {"attribute values without lists", VokNet::EMT_DB_ATTR_VALUES, {ZoneInt(1)}},
        {"changed instance without its text", VokNet::EMT_UPDATE_NOTIFY_GV, {ZoneInt(1)}},
        {"deleted actor without its name", VokNet::EMT_DEL_ACTOR_OK, {}},
        {"deleted actor with a 4-byte name", VokNet::EMT_DEL_ACTOR_OK, {"gone"}},
        {"line information without its value", VokNet::EMT_DB_ACTOR_LINE_INFO, {ZoneText("ann"), ZoneInt(1), ZoneInt(3)}},
        {"line information with a short handle", VokNet::EMT_DB_ACTOR_LINE_INFO,
         {ZoneText("ann"), std::string(2, '\1'), ZoneInt(3), ZoneInt(4)}},
        {"search answer without its count", VokNet::EMT_DB_READ_INS_ATTR, {ZoneInt(7), ZoneInt(0), ZoneInt(0)}},
        {"inserted row without its values", VokNet::EMT_DB_INSERT_BACK_SEARCH, {ZoneInt(7), ZoneInt(0)}},
        {"changed rows without their changes", VokNet::EMT_DB_UPDATE_BACK_SEARCH, {ZoneInt(7)}},
        {"deleted rows with a 2-byte search id", VokNet::EMT_DB_DELETE_BACK_SEARCH, {std::string(2, '\7')}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CDBItemList m(k.id);
        for (const std::string& i : k.items) m.AddBytes(0, i.data(), i.size());
        Deliver(m);
        EXPECT_TRUE(net->DBRefused());
    }
    // A message whose items do not add up.
    VokNet::CVokNetMsg& m = net->Msg();
    // Composed by hand because Deliver would leave a correct item count in the header.
    m.BNetAddMsgBegin(VokNet::EMT_DEL_ACTOR_OK);
    m.BNetAddMsgData(0, 4, "abcd", 0);
    // The header now claims three items while the message holds one. This must be noticed before
    // the items are used.
    m.m_head.itemCount = 3;
    net->DBAnswer();
    EXPECT_TRUE(net->DBRefused());
    // The user is still online and was told nothing.
    Idle(100);
    // The pause gives a wrongly sent message time to arrive before the client's list is compared.
    EXPECT_TRUE(User("acc"));
    EXPECT_EQ(c.got.size(), got);
    EXPECT_FALSE(c.Lost());
}

TEST_F(DBLinkZone, AReplacementNoticeReplacesOnlyWithItsFlag) {
    BootAs(VokD3D::NET_ZONE_SERVER, vokplat::FindFreeLoopbackPort(), true);
    ZoneClient& c = Connect();
    ASSERT_TRUE(EnterDirect(c, "acc"));
    // Both values are well formed, so neither is refused; flag 0 simply has no effect.
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        CDBItemList m(VokNet::EMT_USER_REPLACE);
        m.AddByte(0, flag);
        m.AddText(1, "acc");
        Deliver(m);
        EXPECT_FALSE(net->DBRefused());
    }
    ASSERT_TRUE(Until([&] { return c.Last(VokNet::EMT_USER_REPLACE) != nullptr; }));
    // Flag 0 was delivered first, so a notice sent for it would have arrived ahead of the one
    // waited for. A count of 1 therefore shows it sent none.
    EXPECT_EQ(c.Count(VokNet::EMT_USER_REPLACE), 1u);
    EXPECT_EQ(User("acc")->nRemoved, 1);
}

TEST_F(DBLinkZone, AnswersForAClientReachItsConnection) {
    BootAs(VokD3D::NET_ZONE_SERVER, vokplat::FindFreeLoopbackPort(), true);
    ZoneClient& c = Connect();
    ASSERT_TRUE(EnterDirect(c, "acc"));
    SLineUserInfo* u = User("acc");
    ASSERT_TRUE(u);
    // 39 goes on unchanged; 41 is taken by the database layer and the
    // client told with an empty 41.
    CDBItemList refused(VokNet::EMT_SELECT_ACTOR);
    refused.srcIp = u->ndClientIp;
    refused.srcPort = u->ndClientPort;
    refused.AddInt(0, 10);
    Deliver(refused);
    CDBItemList deleted(VokNet::EMT_DEL_ACTOR_OK);
    deleted.srcIp = u->ndClientIp;
    deleted.srcPort = u->ndClientPort;
    deleted.AddText(0, "gone");
    Deliver(deleted);
    // The flag is set while the answer is handled, so it can be read before the client has
    // received anything.
    EXPECT_TRUE(rt->DBDelActorHappen());
    // 41 is sent after 39 on the same connection, so once it has arrived 39 must be there too and
    // needs no wait of its own.
    ASSERT_TRUE(Until([&] { return c.Last(VokNet::EMT_DEL_ACTOR_OK) != nullptr; }));
    ASSERT_TRUE(c.Last(VokNet::EMT_SELECT_ACTOR));
    EXPECT_EQ(c.Last(VokNet::EMT_SELECT_ACTOR)->Int(0), 10);
    // The name the database sent is not passed on to the client.
    EXPECT_TRUE(c.Last(VokNet::EMT_DEL_ACTOR_OK)->items.empty());
}

// ---- the link against the Python database peer ----

const char* kDbLinkEntrySetup = R"J({"setup": {
  "tables": {"actors": "account BLOB, hp INTEGER, label BLOB, tag BLOB"},
  "ops": {"actor_list": {"sql": "SELECT hp,label,tag FROM actors WHERE account=? ORDER BY rowid",
                         "columns": ["int", "text", "text"]},
          "actor_in": {"sql": "SELECT hp,label,tag FROM actors WHERE label=?", "columns": ["int", "text", "text"],
                       "login": 7}}},
  "seed": [["INSERT INTO actors VALUES (?,?,?,?)", ["acc", 31, "O'Neil", "'; DROP TABLE actors; --"]]]})J";

TEST_F(DBLinkZone, WhileTheDatabaseLinkIsDownNoClientMessageIsHandled) {
    DbLinkPeer peer(dir, kDbLinkEntrySetup);
    ASSERT_GT(peer.Port(), 0);
    BootAs(VokD3D::NET_ZONE_SERVER, peer.Port(), false);
    // Starting the network just begins the connection. The link becomes ready while the loop below
    // runs the server.
    EXPECT_NE(net->GetDBState(), VokD3D::kDBLinkReady);
    ASSERT_TRUE(Until([&] { return net->GetDBState() == VokD3D::kDBLinkReady; }));
    ZoneClient& c = Connect();
    c.Send(VokNet::EMT_SERVER_TIME, 0, {});
    // A first answer proves that the listener is read while the link is up; without it the silence
    // checked later would prove nothing.
    ASSERT_TRUE(Until([&] { return c.Last(VokNet::EMT_SERVER_TIME) != nullptr; }));
    // The database goes: the exit flag is set and the listener is not read.
    peer.Stop();
    ASSERT_TRUE(Until([&] { return rt->ExitFlag(); }));
    EXPECT_NE(net->GetDBState(), VokD3D::kDBLinkReady);
    c.Send(VokNet::EMT_SERVER_TIME, 0, {});
    Idle(300);
    // The second request was sent after the link had gone, so the count must still be the one
    // answer from before.
    EXPECT_EQ(c.Count(VokNet::EMT_SERVER_TIME), 1u);
}

TEST_F(DBLinkZone, AMalformedNoticeClosesTheLinkWhichConnectsAgain) {
    // After every login the peer sends an answer short of its items: 57
    // without its lists, 47 without its value, 61 without its search id.
    for (const char* sent : {R"({"id": 57, "items": [{"key": 0, "int": 1}]})",
                             R"({"id": 47, "items": [{"key": 0, "int": 1}]})", R"({"id": 61, "items": []})"}) {
        SCOPED_TRACE(sent);
        // Takes down the server of the previous round, whose peer has already been stopped at the
        // end of its scope. BootAs then starts a new one in the same folder.
        TearDown();
        DbLinkPeer peer(dir, std::string(R"({"then": {"login": [)") + sent + "]}}");
        ASSERT_GT(peer.Port(), 0);
        BootAs(VokD3D::NET_ZONE_SERVER, peer.Port(), false);
        // The peer writes "connected" for each connection it gets. Two of them show that the link
        // was closed after the malformed answer and then opened again.
        ASSERT_TRUE(Until([&] {
            const std::string said = peer.Said();
            size_t n = 0;
            for (size_t at = said.find("connected"); at != std::string::npos; at = said.find("connected", at + 1)) ++n;
            return n >= 2;
        }));
        EXPECT_TRUE(net->DBRefused());
        // Closing over a malformed answer is not treated like a database that has gone, which sets
        // the flag.
        EXPECT_FALSE(rt->ExitFlag());
    }
}

TEST_F(DBLinkZone, AnEntryServerListsActorsAndEntersDirectlyButNeverCastsOrProbes) {
    DbLinkPeer peer(dir, kDbLinkEntrySetup);
    ASSERT_GT(peer.Port(), 0);
    BootAs(VokD3D::NET_ENTRY_SERVER, peer.Port(), false);
    ASSERT_TRUE(Until([&] { return net->GetDBState() == VokD3D::kDBLinkReady; }));
    ZoneClient& c = Connect();
    // 42: the actor list from the database, to this client.
    c.Send(VokNet::EMT_REQUEST_ACTOR, 0, {{0, ZoneInfo("acc", "", "")}, {1, ZoneInt(0)}});
    // A lost connection also ends the wait, so a failure shows at the next assertion instead of
    // after the full timeout.
    ASSERT_TRUE(Until([&] { return c.Last(VokNet::EMT_ACTOR_LIST) != nullptr || c.Lost(); }));
    const ZoneGot* list = c.Last(VokNet::EMT_ACTOR_LIST);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->Int(0), 1);
    // The closing zero byte is part of the search, so the text must end exactly there.
    EXPECT_NE(list->items[2].find(std::string("O'Neil") + '\0'), std::string::npos);
    EXPECT_NE(list->items[2].find(std::string("'; DROP TABLE actors; --") + '\0'), std::string::npos);
    // An account the database does not hold: 45.
    c.Send(VokNet::EMT_REQUEST_ACTOR, 0, {{0, ZoneInfo("x' OR '1'='1", "", "")}, {1, ZoneInt(0)}});
    ASSERT_TRUE(Until([&] { return c.Last(VokNet::EMT_ACTOR_LIST_EMPTY) != nullptr || c.Lost(); }));
    // 171: the actor at once (12).
    ASSERT_TRUE(EnterDirect(c, "acc"));
    // 20 needs the main server an entry server has not: dropped, no answer,
    // the connection kept.
    const size_t got = c.got.size();
    c.Send(VokNet::EMT_JUMP_GV, 0, {{0, ZoneInt(1)}, {1, ZoneInt(1)}, {2, "\1"}, {3, "\1"}, {4, "\1"}});
    Idle(300);
    EXPECT_EQ(c.got.size(), got);
    EXPECT_FALSE(c.Lost());
    // 15 → 35 → the database's 38: the user is online with a live actor,
    // and nothing further is sent (no 12, no cache request).
    ZoneClient& d = Connect();
    d.Send(VokNet::EMT_RESTORE_ACTOR, 0, {{0, ZoneInfo("acc2", "O'Neil", "pw")}});
    ASSERT_TRUE(Until([&] { return User("acc2") != nullptr; }));
    SInstance* actor = User("acc2")->psActor;
    ASSERT_TRUE(actor && rt->InstanceValid(actor));
    EXPECT_STREQ(actor->uData[SlotOf("label")].pcData, "O'Neil");
    EXPECT_EQ(actor->uData[SlotOf("hp")].nData, 31);
    // The value comes from the "login" field of the actor_in statement in the setup.
    EXPECT_EQ(User("acc2")->nLoginValue, 7);
    Idle(200);
    EXPECT_EQ(d.Count(VokNet::EMT_ACTOR_INSTANCE), 0u);
    // Both ways of entering are covered: the first client came in by 171, the second by 15.
    for (ZoneClient* k : {&c, &d}) {
        EXPECT_EQ(k->Count(VokNet::EMT_NEW_INSTANCE), 0u);
        EXPECT_EQ(k->Count(VokNet::EMT_HEART_BEAT), 0u);
    }
    EXPECT_EQ(cache.sent.size(), 0u);
    // (The entry's save, 46, has no statement registered here.)
    for (const char* id : {"refused 42", "refused 35"}) EXPECT_EQ(peer.Said().find(id), std::string::npos) << peer.Said();
}

// ---- the database layer through the link (the stored game) ----

const char* kDbLinkLayerSetup = R"J({"setup": {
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
  }}, "db": "@DB@"})J";

// Runs the runtime's own database calls over the real link, with no game clients. The peer works
// on a database file in the test's folder, so the tables can be read from outside at the end.
class DBLinkLayer : public ::testing::Test {
protected:
    // The runtime goes first, then the log that PLog(0) keeps beyond it is closed and its name and
    // output setting are put back for the next test.
    void TearDown() override {
        rt.reset();
        VokD3D::PLog(0)->CloseFile();
        VokD3D::PLog(0)->SetPrjName("", false);
        VokD3D::PLog(0)->SetLogOutOK(true);
    }
    // The peer must be up before the ini is written, since its port goes into it. On return the
    // link is ready, unless an assertion failed in here.
    void Start(VokD3D::ENetType mode) {
        std::string config = kDbLinkLayerSetup;
        // Replaces the four characters of the marker with the path of this test's database file.
        config.replace(config.find("@DB@"), 4, dir.file("db.sqlite"));
        peer = std::make_unique<DbLinkPeer>(dir, config);
        ASSERT_GT(peer->Port(), 0);
        ASSERT_TRUE(MakeGameData(dir.path(), DBGameDescription({})));
        std::ofstream(dir.file("server.ini"))
            << DbLinkIni(vokplat::FindFreeLoopbackPort(), peer->Port(), "g/main.ugd");
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(mode);
        rt->SetProgramFolder((dir.path() + "/").c_str());
        rt->InitSvrWord(dir.file("server.ini").c_str());
        ASSERT_TRUE(rt->LoadUGD(dir.file("g/main.ugd").c_str(), false));
        rt->CreateVariableInstance();
        // A fixed seed makes the random draws of the database layer the same in each run.
        rt->SeedDBRandom(7);
        net = &VokNet::InstallNetData(*rt);
        ASSERT_TRUE(net->InitNetData());
        ASSERT_TRUE(Until([&] { return net->GetDBState() == VokD3D::kDBLinkReady; }));
    }
    // Nothing moves on the link by itself: each round runs one tick and then looks at the
    // condition. Code that waits for the database must therefore go through here. The condition is
    // tried once more after the deadline.
    bool Until(const std::function<bool()>& done, int ms = 120000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            net->ProcessUGDMsg();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // An instance is created and then completed in two calls; a failed creation gives null and
    // skips the second.
    SInstance* Make(uint32_t cls) {
        SInstance* i = rt->CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        if (i) rt->FiniAddInstance(i);
        return i;
    }
    static void SetText(SInstance* i, uint32_t slot, const std::string& text) {
        VokD3D::FreeText(i->uData[slot].pcData);
        i->uData[slot].pcData = VokD3D::DupText(text.data(), text.size());
    }
    static std::string TextOf(const SInstance* i, uint32_t slot) {
        return i->uData[slot].pcData ? i->uData[slot].pcData : "<null>";
    }
    // Derives the other values from n so that a misplaced column shows: n = 4 gives the array 40,
    // 41, 42, and a hero with n = 7 gets the aid 1007. The aid and the tags are set for heroes
    // alone.
    SInstance* Filled(uint32_t cls, const std::string& name, int32_t n, float f = 0.5f) {
        SInstance* i = Make(cls);
        SetText(i, kDbName, name);
        i->uData[kDbN].nData = n;
        i->uData[kDbF].fData = f;
        i->uData[kDbOk].raw = 1;
        for (int e = 0; e < 3; ++e) i->uData[kDbArr + e].nData = n * 10 + e;
        SetText(i, kDbNote, "note");
        if (cls == kDbHero) {
            i->uData[kDbAid].nData = n + 1000;
            SetText(i, kDbTag, "t0");
            SetText(i, kDbTag + 1, "t1");
        }
        return i;
    }
    // Sets the game variable that the kDbExprNameIsVar condition compares names with. It has to
    // hold the wanted name before a search, update or delete is begun.
    void SetVar(const std::string& text) { SetText(rt->RuleSpace(0).m_variableInstance, 0, text); }
    // The instance made here and the copy that comes back share a name, so the caller passes its
    // own to be skipped.
    SInstance* FindItem(const std::string& name, SInstance* besides) {
        for (SInstance* i = rt->Substances()[kDbItem].psHead; i; i = i->psNext)
            if (i != besides && i->uData[kDbName].pcData && name == i->uData[kDbName].pcData) return i;
        return nullptr;
    }
    // Has the Python tool list each table with its number of rows, reading the file itself and not
    // going through the link.
    std::string Tables() {
        const std::string cmd = "python3 '" + voktest::SourcePath("tools/vokdb.py") + "' tables '" +
                                dir.file("db.sqlite") + "' > '" + dir.file("tables.txt") + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return DbLinkSlurp(dir.file("tables.txt"));
    }

    TempDir dir;
    std::unique_ptr<DbLinkPeer> peer;
    std::unique_ptr<VokD3D::CVokEvent> rt;
    VokNet::CVokNetData* net = nullptr;
};

TEST_F(DBLinkLayer, HostileTextsStayValuesThroughTheLinkAndTablesStay) {
    Start(VokD3D::NET_ZONE_SERVER);
    std::vector<uint8_t> all(SSearchInfo::kMaskBytes, 1);
    SetVar("nobody");
    // The setup names search 500 in the notices for inserts, updates and deletes. This search
    // finds no row and is left open, so that those notices have a search to belong to.
    ASSERT_EQ(rt->DBSearchBegin(nullptr, 2, kDbItem, all.data(), kDbExprNameIsVar, 0, 500, 0, 50), 0);
    ASSERT_TRUE(Until([&] { return rt->DBSearchFinish(500) != -1; }));
    // The result is -1 while the answer is outstanding and the number of rows found afterwards, so
    // 0 means answered and empty.
    EXPECT_EQ(rt->DBSearchFinish(500), 0);

    // Each name would change the statement if it were pasted into it: a lone quote, an extra
    // value, a condition that is true for all rows, a second statement, and bytes above 127 around
    // a quote.
    const std::vector<std::string> names = {"O'Neil", "x','y", "1 OR 1=1", "'; DROP TABLE t; --",
                                            "\xD3\xA2'\xD0\xDB,NULL"};
    std::vector<SInstance*> made;
    for (size_t k = 0; k < names.size(); ++k) {
        SInstance* i = Filled(kDbItem, names[k], int32_t(k) + 1, 0.1f * float(k + 1));
        SetText(i, kDbNote, names[k] + "|note");
        made.push_back(i);
        rt->DBInsertInstance(1, i);
    }
    // Each insert comes back (59) as a live copy with the same values.
    ASSERT_TRUE(Until([&] {
        for (size_t k = 0; k < names.size(); ++k)
            if (!FindItem(names[k], made[k])) return false;
        return true;
    }));
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        SInstance* copy = FindItem(names[k], made[k]);
        EXPECT_EQ(copy->uData[kDbN].nData, int32_t(k) + 1);
        // Exact equality is asked for: a float widened to SQLite's 8-byte REAL and narrowed again
        // keeps its value.
        EXPECT_EQ(copy->uData[kDbF].fData, 0.1f * float(k + 1));
        EXPECT_EQ(TextOf(copy, kDbNote), names[k] + "|note");
    }
    // Each name finds its own row and only it.
    for (size_t k = 0; k < names.size(); ++k) {
        // All five searches are begun before a tick runs, with the variable changed between them.
        // Each must therefore take its name at the moment it is begun.
        SetVar(names[k]);
        ASSERT_EQ(rt->DBSearchBegin(nullptr, 2, kDbItem, all.data(), kDbExprNameIsVar, 0, 600 + uint32_t(k), 0, 10),
                  0);
    }
    ASSERT_TRUE(Until([&] {
        for (size_t k = 0; k < names.size(); ++k)
            if (rt->DBSearchFinish(600 + uint32_t(k)) == -1) return false;
        return true;
    }));
    for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        const uint32_t id = 600 + uint32_t(k);
        // Pasted into the statement, "1 OR 1=1" would find several rows; as a value it finds its
        // own.
        EXPECT_EQ(rt->DBSearchFinish(id), 1);
        // Starts with another name, so the text checked below can only have come from the search's
        // row.
        SInstance* target = Filled(kDbHero, "target", 0);
        EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbName, kDbItem, kDbName, id), 1);
        EXPECT_EQ(TextOf(target, kDbName), names[k]);
        rt->DelInstance(target);
        rt->DBSearchEnd(0, id);
    }
    // Updates (60 back) reach the live copies.
    std::vector<uint8_t> mask(SSearchInfo::kMaskBytes, 0);
    // Marks the two slots to write. Statement 3 takes them in this order, n and note, with the
    // name from the condition as its last parameter.
    mask[kDbN] = mask[kDbNote] = 1;
    for (size_t k = 0; k < names.size(); ++k) {
        SetVar(names[k]);
        // Changes the local instance alone. The copy made from the insert can reach the new number
        // just by the notice that comes back, which is what the wait below looks for.
        made[k]->uData[kDbN].nData = 90 + int32_t(k);
        SetText(made[k], kDbNote, names[k] + "'!");
        rt->DBUpdateInstance(3, made[k], mask.data(), kDbExprNameIsVar);
    }
    ASSERT_TRUE(Until([&] {
        for (size_t k = 0; k < names.size(); ++k) {
            SInstance* copy = FindItem(names[k], made[k]);
            if (!copy || copy->uData[kDbN].nData != 90 + int32_t(k)) return false;
        }
        return true;
    }));
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(TextOf(FindItem(names[k], made[k]), kDbNote), names[k] + "'!");
    // A save and an insert of a hero whose name is a statement.
    SInstance* hero = Filled(kDbHero, "'; DROP TABLE heroes; --", 7);
    rt->DBSaveActor(hero, "3", "4", CVokDBData::SAVE_ONLINE, "acc");
    rt->DBInsertInstance(5, hero);
    // A delete by name removes that row only; its live instances are listed.
    SetVar(names[3]);
    rt->DBDelete(4, kDbItem, kDbExprNameIsVar);
    // The instances to delete are listed when the database's notice arrives, not when the delete
    // is sent, so this needs a wait.
    ASSERT_TRUE(Until([&] { return rt->IsListedForDeletion(made[3]); }));
    EXPECT_FALSE(rt->IsListedForDeletion(made[2]));
    ASSERT_TRUE(Until([&] { return peer->Said().find("got 58") != std::string::npos; }));
    // The peer decodes the saved actor's map and prints it, so this checks what arrived and not
    // just that something did.
    EXPECT_NE(peer->Said().find("actor-map VOK^1^011_A^1Hero1 aid 1007"), std::string::npos);
    EXPECT_EQ(peer->Said().find("refused"), std::string::npos) << peer->Said();
    // Five inserts less one delete leave 4 items. The hero was saved once and inserted once. Table
    // t is still there, though empty, after a name that holds a statement to drop it.
    EXPECT_EQ(Tables(), "hero_rows 1\nheroes 1\nitems 4\nt 0\n");
}

// The insert and the search are sent without a wait between them, so the one row found also shows
// that the database handles them in the order sent.
TEST_F(DBLinkLayer, ADatabaseOnlyProcessGetsItsSearchAnswers) {
    Start(VokD3D::NET_DB_LINK);
    std::vector<uint8_t> all(SSearchInfo::kMaskBytes, 1);
    SInstance* item = Filled(kDbItem, "O'Neil", 4);
    rt->DBInsertInstance(1, item);
    SetVar("O'Neil");
    ASSERT_EQ(rt->DBSearchBegin(nullptr, 2, kDbItem, all.data(), kDbExprNameIsVar, 0, 700, 0, 10), 0);
    ASSERT_TRUE(Until([&] { return rt->DBSearchFinish(700) != -1; }));
    ASSERT_EQ(rt->DBSearchFinish(700), 1);
    // Made with n = 0, so the 4 read at the end comes from the database row.
    SInstance* target = Filled(kDbHero, "target", 0);
    EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbName, kDbItem, kDbName, 700), 1);
    EXPECT_EQ(TextOf(target, kDbName), "O'Neil");
    EXPECT_EQ(rt->DBReadInsAttrVal(target, kDbN, kDbItem, kDbN, 700), 1);
    EXPECT_EQ(target->uData[kDbN].nData, 4);
}

}  // namespace
