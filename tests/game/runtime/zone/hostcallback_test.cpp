// What other hosts hand the runtime: login, purchase and photo answers, the
// motion device's readings and the board rows, including rows and slots a
// hostile or careless host sends, and host threads that do so while the
// tick runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/config/ConfigFile.h"
#include "game/runtime/zone/VokZone.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Global slots of the board game.
constexpr uint32_t kBk = 41, kK1 = 42, kK2 = 43, kK3 = 44, kName = 45, kFlag = 46, kVal = 47, kUrl = 48;
// Class 0 is the actor's: a board list whose class is 0 is not consumed.
constexpr uint32_t kActor = 0, kBoard = 1, kPiece = 2, kBuild = 3;

// Builds the recipe that MakeGameData turns into game files: one global attribute table and four
// classes, each listing the global slots it has. The tests rely on what is left out, such as the
// building class having no kUrl.
std::string BoardGame() {
    std::string attrs;
    // The 41 fillers take slots 0 to 40, so the eight entries that follow land on 41 to 48 in the
    // order of the constants. Type 29 holds an int, 31 a text and 28 a bool; a changed constant
    // needs the same change here.
    for (int i = 0; i < 41; ++i) attrs += R"({"type": 29},)";
    attrs += R"({"type": 29}, {"type": 29}, {"type": 29}, {"type": 29}, {"type": 31}, {"type": 28}, {"type": 29},
                {"type": 31})";
    // Writes one slot of a class. The slots that arriving rows fill carry the "dev" entry and the
    // others do not.
    auto a = [](uint32_t slot, int type, bool dev) {
        return "{\"index\": " + std::to_string(slot) + ", \"type\": " + std::to_string(type) +
               (dev ? ", \"dev\": 165}" : "}");
    };
    // A board row has its fields in the order of the marked slots: key, name, flag, value. kUrl is
    // unmarked, so no row field belongs to it.
    const std::string board = a(kBk, 29, true) + "," + a(kName, 31, true) + "," + a(kFlag, 28, true) + "," +
                              a(kVal, 29, true) + "," + a(kUrl, 31, false);
    const std::string piece = a(kBk, 29, true) + "," + a(kK1, 29, true) + "," + a(kK2, 29, true) + "," +
                              a(kK3, 29, true) + "," + a(kVal, 29, true);
    // No slot is marked here because buildings do not come from rows: CreateChessBuildIns makes
    // them from its arguments.
    const std::string build = a(kBk, 29, false) + "," + a(kName, 31, false) + "," + a(kVal, 29, false);
    const std::string actor = a(kVal, 29, false) + "," + a(kUrl, 31, false);
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "attributes": [)" +
           attrs + R"(], "actor": [0, 48, 47],
         "classes": [{"attributes": [)" +
           actor + R"(]}, {"attributes": [)" + board + R"(]},
                     {"attributes": [)" +
           piece + R"(]}, {"attributes": [)" + build + R"(]}],
         "rules": {}},
        {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})";
}

// Rows in the binary row form, built field by field.
struct Row {
    std::string bytes;
    // The lowest byte goes first, so 7 becomes 07 00 00 00. The cast to unsigned keeps the shifts
    // well defined for negative values. Returning the row lets the fields be chained.
    Row& I(int32_t v) {
        for (int k = 0; k < 4; ++k) bytes += char((uint32_t(v) >> (8 * k)) & 0xFF);
        return *this;
    }
    // The closing zero byte marks the end of the text, so "x" takes two bytes.
    Row& T(const std::string& t) {
        bytes += t;
        bytes += '\0';
        return *this;
    }
    Row& B(bool b) {
        bytes += char(b ? 1 : 0);
        return *this;
    }
};

class HostCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), BoardGame()));
        // The zone starts as a client, which the test of the server-only operations relies on.
        // Network type and folder are set before the game is loaded.
        zone.SetNetType(NET_CLIENT);
        zone.SetProgramFolder((dir.path() + "/").c_str());
        ASSERT_TRUE(zone.LoadUGD(dir.file("g/main.ugd").c_str(), false));
        zone.CreateVariableInstance();
        SBoardClasses classes;
        classes.boardClass = kBoard;
        classes.pieceClass = kPiece;
        classes.buildClass = kBuild;
        // These slots tell CreateChessBuildIns where a building's key, text and value go, in that
        // order.
        classes.buildKeySlot = kBk;
        classes.buildTextSlot = kName;
        classes.buildValueSlot = kVal;
        zone.SetBoardClasses(classes);
    }
    // Takes a snapshot of the class's list from its head. New instances come last, so the tests
    // can pick the older one with [0] and the newer one with [1].
    std::vector<SInstance*> Live(uint32_t cls) {
        std::vector<SInstance*> out;
        for (SInstance* i = zone.MutableSubstance(cls)->psHead; i; i = i->psNext) out.push_back(i);
        return out;
    }
    // The values are written straight into the slots, between creating the instance and adding it
    // to the game. No network flag is set on the way, so a flag seen later comes from the call
    // under test. It suits int slots only.
    SInstance* Add(uint32_t cls, std::vector<std::pair<uint32_t, int32_t>> values) {
        SInstance* i = zone.CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        for (auto [slot, v] : values) i->uData[slot].nData = v;
        zone.FiniAddInstance(i);
        return i;
    }
    bool Board(const std::vector<Row>& rows) {
        std::string data;
        std::vector<unsigned> offsets;
        for (const Row& r : rows) {
            // The offset is taken before the bytes are appended, so it is where the row starts. A
            // first row of 7, "seven", true, 70 has 4 + 6 + 1 + 4 = 15 bytes, and the second row
            // begins at 15.
            offsets.push_back(unsigned(data.size()));
            data += r.bytes;
        }
        return zone.AddChessBoardToList(data.data(), int(data.size()), offsets.data(), int(offsets.size()));
    }
    // A piece block is always one row here, so no offsets go with it.
    bool Piece(const Row& r) { return zone.AddChessInfoToList(r.bytes.data(), int(r.bytes.size())); }

    voktest::TempDir dir;
    CVokZone zone;
};

}  // namespace

TEST_F(HostCallbacks, LoginAndPurchaseAnswersSetTheirStates) {
    // The file exists beforehand with a second setting, to show that storing an account rewrites
    // one entry and not the whole file.
    dir.write("account.attr", "[Attr]\r\nAccount=old\r\nOther=1\r\n");
    struct Case {
        const char* what;
        std::function<void(CVokZone&)> call;
        std::function<void(const SHostState&)> check;
    } cases[] = {
        // What a login answer stores goes to the network layer (the
        // client road's tests read it back there); without one, only the
        // account file is written.
        {"login without a network", [&](CVokZone& z) { z.NotifyLoginBack(1, "fileacc", "pw", "ext", "acc", "10.0.0.2", 8000, ""); },
         [](const SHostState& h) { EXPECT_EQ(h.purchaseState, 0); }},
        {"buy succeeds", [](CVokZone& z) { z.NotifyBuyBack(1, "a", "b", "ext2", "order-7", 6.5f); },
         [](const SHostState& h) {
             EXPECT_EQ(h.purchaseState, 19);
             EXPECT_FLOAT_EQ(h.purchaseAmount, 6.5f);
             EXPECT_STREQ(h.purchaseOrder, "order-7");
         }},
        {"buy fails", [](CVokZone& z) { z.NotifyBuyBack(0, "a", "b", "c", "order", 1); },
         [](const SHostState& h) {
             // A failed purchase still changes the state, but the order text handed over with it
             // is not kept.
             EXPECT_EQ(h.purchaseState, 20);
             EXPECT_STREQ(h.purchaseOrder, "");
         }},
        {"exchange", [](CVokZone& z) { z.NotifyExchangeBack(1, "a", "b", "c"); },
         [](const SHostState& h) { EXPECT_EQ(h.purchaseState, 21); }},
        {"exchange fails", [](CVokZone& z) { z.NotifyExchangeBack(2, "a", "b", "c"); },
         [](const SHostState& h) { EXPECT_EQ(h.purchaseState, 22); }},
        {"store buy succeeds: receipt 2 with the result",
         [](CVokZone& z) { z.NotifyStarBuyBack(5, "a", "b", "c", "o", 3); },
         [](const SHostState& h) {
             EXPECT_EQ(h.receiptState, 2);
             // A store result of 5 counts as success and is kept as the receipt's value. The
             // exchange above is different: there 2 is a failure.
             EXPECT_EQ(h.receiptValue, 5);
         }},
        {"store buy fails: receipt 3", [](CVokZone& z) { z.NotifyStarBuyBack(0, "a", "b", "c", "o", 3); },
         [](const SHostState& h) { EXPECT_EQ(h.receiptState, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own zone, so no state carries over, but all of them share the folder
        // and its account file.
        CVokZone z;
        z.SetProgramFolder((dir.path() + "/").c_str());
        c.call(z);
        c.check(z.HostState());
    }
    // The login answer's first account text went into the account file,
    // the file's other settings kept.
    ConfigFile file;
    ASSERT_EQ(file.ReadFile(dir.file("account.attr").c_str()), 0);
    char out[256];
    file.GetString("Attr", "Account", out, "");
    // The login case ran first with "fileacc". The later answers passed "a" as their first text,
    // and the last one written is what remains.
    EXPECT_STREQ(out, "a");
    file.GetString("Attr", "Other", out, "");
    EXPECT_STREQ(out, "1");
}

TEST_F(HostCallbacks, TheMotionDeviceCapturesOnlyWhenPressedAndLinked) {
    const std::vector<SZorvikSector>& sectors = zone.Sectors();
    // The table is two runs of twelve: the first starts at 260 and ends at 100, the second starts
    // at 80 and ends at 280.
    ASSERT_EQ(sectors.size(), 24u);
    EXPECT_EQ(sectors[0].number, 1u);
    EXPECT_FLOAT_EQ(sectors[0].from, 260);
    EXPECT_FLOAT_EQ(sectors[11].to, 100);
    EXPECT_FLOAT_EQ(sectors[12].from, 80);
    EXPECT_FLOAT_EQ(sectors[23].to, 280);
    EXPECT_FLOAT_EQ(zone.DeviceState().scale, 8.5f);

    // A turn of 60 degrees about y.
    const double c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
    // The arguments are a quaternion in the order w, x, y, z, which holds half the angle: cos 30
    // and sin 30 degrees for a turn of 60. The reading is stored at once, but the angles stay 0 as
    // long as no capture was asked for.
    EXPECT_FALSE(zone.UpdateZorvikWXYZ(c, 0, sn, 0));
    EXPECT_EQ(zone.DeviceState().button, 0);
    EXPECT_FLOAT_EQ(zone.DeviceState().y, float(sn));
    EXPECT_FLOAT_EQ(zone.DeviceState().angleY, 0);

    EXPECT_TRUE(zone.UpdateZorvikBtnState(1));  // released: nothing
    EXPECT_EQ(zone.DeviceState().button, 0);
    // The state that comes in is 0 for pressed, and it moves the button from 0 to 1, which means a
    // capture is wanted. The request stays at 1 until a reading arrives with the link up.
    EXPECT_TRUE(zone.UpdateZorvikBtnState(0));
    EXPECT_EQ(zone.DeviceState().button, 1);
    EXPECT_FALSE(zone.UpdateZorvikWXYZ(c, 0, sn, 0));  // no link yet
    EXPECT_EQ(zone.DeviceState().button, 1);
    EXPECT_TRUE(zone.UpdateZorvikBLEState(2));
    // With the link state at 2 this reading fulfils the request: the button goes to 2 and the
    // angles are worked out. The call returns false all the same, so the return value does not
    // tell whether a capture took place.
    EXPECT_FALSE(zone.UpdateZorvikWXYZ(c, 0, sn, 0));
    EXPECT_EQ(zone.DeviceState().button, 2);
    // The size of the angle is checked without its sign, and the other two axes must stay near 0.
    EXPECT_NEAR(std::fabs(zone.DeviceState().angleY), 60.0f, 0.01f);
    EXPECT_NEAR(zone.DeviceState().angleX, 0.0f, 0.01f);
    EXPECT_NEAR(zone.DeviceState().angleZ, 0.0f, 0.01f);

    EXPECT_TRUE(zone.JavaStartZorvik());
    // While the button is -1 a press is accepted but has no effect. Only the stop call brings it
    // back to 0, from where a press counts again.
    EXPECT_EQ(zone.DeviceState().button, -1);
    EXPECT_TRUE(zone.UpdateZorvikBtnState(0));  // -1 stays
    EXPECT_EQ(zone.DeviceState().button, -1);
    EXPECT_TRUE(zone.JavaStopZorvik());
    EXPECT_EQ(zone.DeviceState().button, 0);
    EXPECT_TRUE(zone.UpdateZorvikSXYZ(1, 2, 3));
    EXPECT_FLOAT_EQ(zone.DeviceState().s[2], 3);
    EXPECT_TRUE(zone.UpdateStarBluetoothState(4));
    EXPECT_TRUE(zone.UpdateStarBluetooth("dev"));
    EXPECT_EQ(zone.HostState().bluetoothState, 4);
    EXPECT_EQ(zone.HostState().bluetoothText, "dev");
}

TEST_F(HostCallbacks, PhotoAnswersWriteOnlySlotsTheClassHas) {
    EXPECT_FALSE(zone.NotifyUploadPhotoBack(1, "http://x/p.png", kUrl));  // no own actor
    // The last argument is 1 where Add passes 0, and the check below confirms that this instance
    // becomes the own actor.
    SInstance* actor = zone.CreateInstance(kActor, 0, nullptr, nullptr, -1, 1);
    zone.FiniAddInstance(actor);
    ASSERT_EQ(zone.OwnActor(), actor);
    // The one case that writes a URL comes last: a text written earlier would stay in the slot and
    // spoil the cases that expect it empty.
    struct Case {
        const char* what;
        int result;
        unsigned slot;
        bool answer;
        const char* url;
    } cases[] = {
        {"slot 0", 1, 0, false, ""},
        {"result 0 changes nothing", 0, kUrl, true, ""},
        {"an int slot is no place for a URL", 1, kVal, false, ""},
        {"a slot the class lacks", 1, kName, false, ""},
        {"far past the slots", 1, 60000, false, ""},
        {"the URL slot", 1, kUrl, true, "http://x/p.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag is cleared each time, so a set flag can only come from the current case.
        actor->pcNetFlag.Set(kUrl, 0);
        EXPECT_EQ(zone.NotifyUploadPhotoBack(c.result, "http://x/p.png", c.slot), c.answer);
        const char* got = actor->uData[kUrl].pcData;
        // The slot's text may still be null before the first write, and that counts as empty.
        EXPECT_STREQ(got ? got : "", c.url);
        EXPECT_EQ(actor->pcNetFlag.Get(kUrl), c.url[0] ? 1 : 0);
    }
    EXPECT_TRUE(zone.UploadPhoto(0));

    // These two carry the same keys as the buildings added later but belong to another class, to
    // show that a match stays within the class named.
    SInstance* a = Add(kBoard, {{kBk, 3}, {kVal, 4}});
    SInstance* b = Add(kBoard, {{kBk, 3}, {kVal, 5}});
    // key1 is compared in slot s1 and key2 in slot s2, and flag is the slot to be marked on the
    // instance that matches both.
    struct Down {
        const char* what;
        int result, cls, key1, key2;
        unsigned s1, s2, flag;
        bool answer;
        bool aFlagged, bFlagged;
    } downs[] = {
        {"class 0 is refused", 1, 0, 3, 4, kBk, kVal, kName, false, false, false},
        {"a key 0 is refused", 1, 2, 0, 4, kBk, kVal, kName, false, false, false},
        {"a class outside the game", 1, 99, 3, 4, kBk, kVal, kName, false, false, false},
        {"a flag slot the class lacks", 1, int(kBuild), 3, 4, kBk, kVal, kUrl, false, false, false},
        {"result 0: true, nothing flagged", 0, int(kBuild), 3, 4, kBk, kVal, kName, true, false, false},
    };
    for (const Down& d : downs) {
        SCOPED_TRACE(d.what);
        EXPECT_EQ(zone.NotifyDownloadPhotoBack(d.result, d.cls, d.key1, d.key2, "", d.s1, d.s2, d.flag), d.answer);
    }
    // Class 0 cannot be named; a building class with the keys can.
    SInstance* c = Add(kBuild, {{kBk, 3}, {kVal, 4}});
    // The second building shares the first key and differs in the second, so a match on one key
    // alone would mark it as well.
    Add(kBuild, {{kBk, 3}, {kVal, 5}});
    EXPECT_TRUE(zone.NotifyDownloadPhotoBack(1, int(kBuild), 3, 4, "", kBk, kVal, kName));
    EXPECT_EQ(c->pcNetFlag.Get(kName), 1);
    EXPECT_EQ(Live(kBuild)[1]->pcNetFlag.Get(kName), 0);
    EXPECT_EQ(a->pcNetFlag.Get(kName), 0);
    EXPECT_EQ(b->pcNetFlag.Get(kName), 0);
}

TEST_F(HostCallbacks, BoardRowsCreateOrUpdateByKey) {
    SInstance* live = Add(kBoard, {{kBk, 7}, {kVal, 1}});
    // Slot 1 of an instance made from a row holds 57. The value is saved here to show that an
    // update leaves the slot of an existing instance alone.
    const int32_t liveState = live->uData[1].nData;
    ASSERT_TRUE(Board({Row().I(7).T("seven").B(true).I(70), Row().I(8).T("eight").B(false).I(80)}));
    // Two rows in one call count as one entry, because whole blocks are queued.
    EXPECT_EQ(zone.QueuedBoards(), 1u);
    EXPECT_TRUE(zone.GetTavikDataFromList());
    EXPECT_EQ(zone.QueuedBoards(), 0u);
    std::vector<SInstance*> boards = Live(kBoard);
    ASSERT_EQ(boards.size(), 2u);
    // The same pointer shows that the row with key 7 updated the instance in place instead of
    // replacing it.
    EXPECT_EQ(boards[0], live);
    EXPECT_EQ(live->uData[kVal].nData, 70);
    EXPECT_STREQ(live->uData[kName].pcData, "seven");
    EXPECT_TRUE(live->uData[kFlag].bData);
    EXPECT_EQ(live->pcNetFlag.Get(kVal), 1);
    // Besides the value, an update sets the slot's network flag and its modified mark, which a
    // direct write as in Add would not do.
    EXPECT_EQ(live->pcModify[kName], 1);
    EXPECT_EQ(live->uData[1].nData, liveState);
    EXPECT_EQ(boards[1]->uData[kBk].nData, 8);
    EXPECT_STREQ(boards[1]->uData[kName].pcData, "eight");
    EXPECT_EQ(boards[1]->uData[1].nData, 57);

    // With the board class 0 nothing is consumed: the block waits.
    SBoardClasses none = zone.BoardClasses();
    none.boardClass = 0;
    zone.SetBoardClasses(none);
    ASSERT_TRUE(Board({Row().I(9).T("nine").B(true).I(90)}));
    zone.GetTavikDataFromList();
    EXPECT_EQ(zone.QueuedBoards(), 1u);
}

TEST_F(HostCallbacks, HostileBlocksAreDroppedWhole) {
    // Held by pointer so that the capture can be ended by hand before the checks, which leaves
    // their failure messages out of the captured log.
    auto log = std::make_unique<voktest::InstanceLogCapture>();
    Add(kBoard, {{kBk, 7}, {kVal, 1}});
    // 4 + 2 + 1 + 4 = 11 bytes. Its key matches the board that exists, so if the row ever got
    // through, the value would change from 1 to 70.
    const std::string good = Row().I(7).T("x").B(true).I(70).bytes;
    // Blocks are checked in two places. A bad offset or length is refused when the block is handed
    // over. A row that does not fit its fields is accepted into the queue and found out only when
    // the runtime consumes it, so accepted can be true for a bad block.
    struct Case {
        const char* what;
        std::string data;
        std::vector<unsigned> offsets;
        int length;  // -1: the data's
        bool accepted;
    } cases[] = {
        {"an offset past the block", good, {0, unsigned(good.size())}, -1, false},
        {"a negative length", good, {0}, -5, false},
        {"a text not ended inside the block", Row().I(8).bytes + "abc", {0}, -1, true},
        {"a row cut short", good.substr(0, good.size() - 2), {0}, -1, true},
        {"a good row and a bad one", good + Row().I(9).T("y").bytes, {0, unsigned(good.size())}, -1, true},
    };
    // What each case left, checked once the log is no longer captured.
    struct Seen {
        bool accepted;
        size_t boards;
        int32_t value;
    };
    std::vector<Seen> seen;
    for (const Case& c : cases) {
        const int length = c.length == -1 ? int(c.data.size()) : c.length;
        const bool accepted = zone.AddChessBoardToList(c.data.data(), length, c.offsets.data(), int(c.offsets.size()));
        // Consuming after each case ties the result to that one block.
        zone.GetTavikDataFromList();
        seen.push_back({accepted, Live(kBoard).size(), Live(kBoard)[0]->uData[kVal].nData});
    }
    EXPECT_FALSE(zone.AddChessInfoToList(nullptr, 4));
    EXPECT_FALSE(zone.AddChessInfoToList("abcd", 0));
    // Two ints are 8 of the 20 bytes a piece row needs. The queue takes it, and the row is dropped
    // on consumption.
    ASSERT_TRUE(Piece(Row().I(1).I(2)));  // cut short
    zone.GetTavikDataFromList();
    // The text must be taken before the reset destroys the capture.
    const std::string said = log->Take();
    log.reset();
    EXPECT_TRUE(Live(kPiece).empty());
    EXPECT_NE(said.find("dropped"), std::string::npos);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(seen[i].accepted, cases[i].accepted);
        // Nothing of a bad block reaches the game, not even its good rows.
        EXPECT_EQ(seen[i].boards, 1u);
        EXPECT_EQ(seen[i].value, 1);
    }
}

TEST_F(HostCallbacks, PieceRowsMatchByIdOrByPlace) {
    // The board rows fix the board key slot pieces compare on.
    ASSERT_TRUE(Board({Row().I(1).T("b").B(false).I(0)}));
    zone.GetTavikDataFromList();
    // Piece rows: bk, k1, k2 (id), k3, val.
    auto piece = [&](int bk, int k1, int id, int k3, int val) {
        // Each row is queued and consumed at once, so the calls below act one after another. An id
        // of 0 means that the row matches by place, that is by bk and k1.
        ASSERT_TRUE(Piece(Row().I(bk).I(k1).I(id).I(k3).I(val)));
        zone.GetTavikDataFromList();
    };
    piece(1, 5, 0, 0, 10);  // no piece yet: added even by place
    ASSERT_EQ(Live(kPiece).size(), 1u);
    SInstance* first = Live(kPiece)[0];
    EXPECT_EQ(first->uData[1].nData, 57);
    piece(1, 6, 0, 0, 11);  // by place, none matches, pieces exist: dropped
    EXPECT_EQ(Live(kPiece).size(), 1u);
    // After this update the piece holds -1 in both place keys, so a later row for place 1, 5 would
    // no longer find it.
    piece(1, 5, 0, 9, 12);  // by place, matches: updated, its keys made -1
    EXPECT_EQ(first->uData[kVal].nData, 12);
    EXPECT_EQ(first->uData[kBk].nData, -1);
    EXPECT_EQ(first->uData[kK1].nData, -1);
    EXPECT_EQ(first->uData[kK3].nData, 0);  // key 3 is never copied
    piece(2, 2, 44, 3, 13);                 // by id, new
    ASSERT_EQ(Live(kPiece).size(), 2u);
    SInstance* second = Live(kPiece)[1];
    // The id 44 decides although the place is another one. The board key is overwritten with 4,
    // while key 3 keeps its 3 and ignores the 8 of the row.
    piece(4, 4, 44, 8, 14);  // by id, updated; key 2 and 3 stay
    EXPECT_EQ(Live(kPiece).size(), 2u);
    EXPECT_EQ(second->uData[kVal].nData, 14);
    EXPECT_EQ(second->uData[kBk].nData, 4);
    EXPECT_EQ(second->uData[kK3].nData, 3);
}

TEST_F(HostCallbacks, BuildingsAreMadeOnceAndUpdatedByGameId) {
    // An array and not a literal, because the call takes the text as a writable char pointer.
    char text[] = "tower";
    EXPECT_TRUE(zone.CreateChessBuildIns(12, text, 3));
    ASSERT_EQ(Live(kBuild).size(), 1u);
    SInstance* b = Live(kBuild)[0];
    EXPECT_EQ(b->uData[1].nData, 57);
    EXPECT_STREQ(b->uData[kName].pcData, "tower");
    char other[] = "keep";
    // The same key 12 finds the building made above, so text and value are replaced and the count
    // stays at one.
    EXPECT_TRUE(zone.CreateChessBuildIns(12, other, 4));
    ASSERT_EQ(Live(kBuild).size(), 1u);
    EXPECT_STREQ(b->uData[kName].pcData, "keep");
    EXPECT_EQ(b->uData[kVal].nData, 4);
    EXPECT_EQ(b->pcNetFlag.Get(kBk), 1);
    // A building class without a text slot where one is named: refused.
    SBoardClasses bad = zone.BoardClasses();
    // kVal does exist in the building class but holds an int, so it is the slot's type that makes
    // the call fail.
    bad.buildTextSlot = kVal;
    zone.SetBoardClasses(bad);
    EXPECT_FALSE(zone.CreateChessBuildIns(13, text, 1));
    EXPECT_EQ(Live(kBuild).size(), 1u);
}

TEST_F(HostCallbacks, ServerOnlyOperationsAndTheEntranceServer) {
    EXPECT_FALSE(zone.BonusPoolInit(1, 2, 3));
    EXPECT_FALSE(zone.BonusPoolUpdate(1, 2));
    // The same calls succeed once the zone is a server; until here it was the client that SetUp
    // made it.
    zone.SetNetType(NET_ZONE_SERVER);
    EXPECT_TRUE(zone.BonusPoolInit(1, 2, 3));
    EXPECT_EQ(zone.HostState().bonusSlot2, 3);
    // The cache link is down: true, nothing sent.
    EXPECT_TRUE(zone.BonusPoolUpdate(1, 2));
    EXPECT_EQ(zone.ProcEntranceServer(), 0);
    zone.SetPendingEntranceServer(5);
    // The pending number is handed out once. The next call returns 0 again, while the current
    // entrance server keeps the 5.
    EXPECT_EQ(zone.ProcEntranceServer(), 5);
    EXPECT_EQ(zone.CurrentEntranceServer(), 5);
    EXPECT_EQ(zone.ProcEntranceServer(), 0);
    EXPECT_EQ(zone.CurrentEntranceServer(), 5);
    char mac[260] = "unchanged";
    zone.ReadMac(mac);
    EXPECT_NE(mac[0], '\0');
    EXPECT_TRUE(zone.JavaOpenUrl("u"));
    EXPECT_EQ(zone.JavaHttpPost("u", "d"), 1);
    EXPECT_TRUE(zone.AdjustEnterPoint());
}

// Host threads deliver boards and callbacks while the runtime turns them
// into instances; every row arrives whole.
TEST_F(HostCallbacks, HostThreadsHandOverWhileTheRuntimeConsumes) {
    constexpr int kRows = 200;
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < kRows; ++i) {
            // Key, text and value all come from i, so a row mixed from two blocks would show up in
            // the comparison at the end.
            Row r = Row().I(1000 + i).T("b" + std::to_string(i)).B(true).I(i);
            unsigned offset = 0;
            // The row and its offset are gone at the end of this pass, while the block may be
            // consumed later on the other thread, so the queue must not rely on the caller's
            // memory.
            zone.AddChessBoardToList(r.bytes.data(), int(r.bytes.size()), &offset, 1);
            char t[] = "t";
            // The keys run from 0 to 6, so 200 calls make seven buildings and update them from
            // then on, even while the other thread is consuming.
            zone.CreateChessBuildIns(i % 7, t, i);
            zone.UpdateZorvikSXYZ(i, i, i);
        }
        done = true;
    });
    while (!done) zone.GetTavikDataFromList();
    host.join();
    // The last blocks may have been queued after the loop's final call, so one more is needed once
    // the host thread has ended.
    zone.GetTavikDataFromList();
    std::vector<SInstance*> boards = Live(kBoard);
    ASSERT_EQ(boards.size(), size_t(kRows));
    for (SInstance* b : boards) {
        // Taking 1000 off the key gives back the number the row was made from, and value and text
        // must both agree with it.
        const int32_t k = b->uData[kBk].nData - 1000;
        EXPECT_EQ(b->uData[kVal].nData, k);
        EXPECT_EQ(std::string(b->uData[kName].pcData), "b" + std::to_string(k));
    }
    EXPECT_EQ(Live(kBuild).size(), 7u);
}
