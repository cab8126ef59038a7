// The library's room and online-player functions (59, 62, 67, 73, 75) run
// against the real network data object: each call must reach the
// operation and leave as the request's message, read back by a listener
// in the test process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/foundation/io/ByteCursor.h"
#include "game/functions/ex/ExFuncTable.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/rules/VokExprProgram.h"
#include "net/data/VokNetData.h"
#include "net/transport/MsgLink.h"
// Calls library functions through VokD3D::CVokExFunc and compares the messages that a real client
// link delivers to a CMsgServer owned by the fixture. SetUp must finish first: it loads a game,
// installs the net data, connects both ends and drops the login message. A test fills an
// SFuncCallParam, hands it to Call, then lets Until or Idle tick both ends. Taken drains the
// listener into the shared `taken` list, which is cleared for each row. The macro renames the
// instance fixture's LogCapture while its header is read.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SFuncCallParam;
using VokD3D::SInstance;
using voktest::SlotOf;

constexpr uint32_t kScriptQueue = 3200000;
// Both ends are given this text, the zone through its version file. Its 16 characters fill bytes
// 10 to 25 of that 26-byte file exactly.
constexpr const char* kScriptData = "SCRIPT-SEAM-0001";

// What a request carried: id, sub id and its items as 32-bit integers.
struct SeamMsg {
    uint32_t id = 0;
    int32_t sub = 0;
    std::vector<int32_t> items;
    bool operator==(const SeamMsg&) const = default;
};

std::ostream& operator<<(std::ostream& o, const SeamMsg& m) {
    o << m.id << " sub " << m.sub << " [";
    for (int32_t v : m.items) o << " " << v;
    return o << " ]";
}

class NetScriptTest : public voktest::InstanceTest {
protected:
    void SetUp() override {
        voktest::InstGame g;
        g.markerAttribs = {"hp", "ref", "label", "B", "tag"};
        ASSERT_TRUE(Load(g));
        net = &VokNet::InstallNetData(*rt);
        lib.SetGameEngine(rt.get());
        me = Make(*rt, 0);
        ASSERT_NE(me, nullptr);
        me->uData[SlotOf("aid")].nData = 4711;
        me->uData[SlotOf("A")].nData = 33;
        me->uData[SlotOf("hp")].nData = 5;
        // The test is the zone the client's primary link talks to.
        const std::string version = dir.file("version.ugr");
        // The version file holds the program version from byte 0, zero-padded, and the data text
        // from byte 10. The version must therefore fit in 10 bytes, as the second copy overwrites
        // what lies beyond.
        std::string bytes(26, '\0');
        std::memcpy(&bytes[0], VokNet::kProgramVersion, std::strlen(VokNet::kProgramVersion));
        std::memcpy(&bytes[10], kScriptData, std::strlen(kScriptData));
        dir.write("version.ugr", bytes);
        zone.SetDeadlines(0, 0);
        ASSERT_EQ(zone.Init(VokNet::NET_STREAM_LISTEN, "127.0.0.1", 0, 4, 300, 8192, kScriptQueue, kScriptQueue, "zone",
                            version.c_str()),
                  0);
        VokNet::CMsgClient& link = net->MainLink();
        link.SetDeadlines(0, 0);
        ASSERT_TRUE(link.Init(VokNet::NET_STREAM_CLIENT, "127.0.0.1", zone.ListenPort(), 300, 8192, 0, 5000,
                              kScriptQueue, kScriptQueue, "client", VokNet::kProgramVersion, kScriptData));
        ASSERT_TRUE(Until([&] { return link.GetConnectState() == VokNet::NL_WORKING && !Taken().empty(); }));
        taken.clear();  // the transport login
    }
    // Ends as soon as `done` holds, or after 120 seconds. The condition is asked once more past
    // the deadline, so its final state decides.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end) {
            net->MainLink().Timer();
            zone.Timer();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Ticks both ends for a while, for what must not come.
    void Idle(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            net->MainLink().Timer();
            zone.Timer();
            // Called for its effect alone: stray messages must land in `taken` for the comparison
            // to see them.
            Taken();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Appends what has arrived to `taken` and returns the whole list, so repeated calls add up
    // until someone clears it.
    const std::vector<SeamMsg>& Taken() {
        VokNet::CVokNetMsg m;
        while (zone.GetMsg(m)) {
            SeamMsg s{m.m_head.id, m.m_head.subId, {}};
            const uint8_t* items = m.Items();
            // Each item has a 4-byte head whose second half is the payload length. Two integers
            // thus start at 0 and 8 and end at 16. The walk stops at the item count or when no
            // full head is left, whichever comes first.
            for (uint32_t at = 0, n = 0; n < m.m_head.itemCount && at + 4 <= m.m_head.dataLength; ++n) {
                const uint32_t len = VokD3D::ByteCursor::U16At(items + at + 2);
                // Only 4-byte payloads are read as integers; one of another length is recorded as
                // -1, which keeps the later items in their places.
                s.items.push_back(len == 4 ? int32_t(VokD3D::ByteCursor::U32At(items + at + 4)) : -1);
                at += 4 + len;
            }
            taken.push_back(s);
        }
        return taken;
    }
    bool Call(int32_t n, SFuncCallParam& b) {
        b.funcId = n;
        b.returnType = uint32_t(VokD3D::ExFuncTable()[n].returnType);
        return lib.Call(&b);
    }

    VokNet::CVokNetData* net = nullptr;
    VokD3D::CVokExFunc lib;
    VokNet::CMsgServer zone;
    SInstance* me = nullptr;
    std::vector<SeamMsg> taken;
};

TEST_F(NetScriptTest, RoomAndLineFunctionsReachTheOperations) {
    const int32_t A = int32_t(SlotOf("A")), aid = int32_t(SlotOf("aid")), hp = int32_t(SlotOf("hp")),
                  label = int32_t(SlotOf("label")), B = int32_t(SlotOf("B"));
    struct Row {
        const char* name;
        int32_t function;
        std::function<void(SFuncCallParam&)> args;
        bool result;
        std::vector<SeamMsg> sent;
    };
    const std::vector<Row> rows = {
        {"RequestRoomPlayer's twelve slots", 59,
         [&](SFuncCallParam& b) {
             // Ten of the twelve are sent, reordered: the first A goes fifth, after A + 2. hp and
             // the closing 0 do not travel; hp is looked for after the loop in
             // m_nPlayerUpdateAttr.
             const int32_t s[12] = {A, aid, label, A + 1, A + 2, A + 3, hp, B, B + 1, B + 2, A, 0};
             for (int i = 0; i < 12; ++i) b.refAttribs[i] = uint32_t(s[i]);
         },
         true,
         {{125, 0, {aid, label, A + 1, A + 2, A, A + 3, B, B + 1, B + 2, A}}}},
        {"RequestRoom: the player, its trigger slot, class, kind and count", 73,
         [&](SFuncCallParam& b) {
             b.refInstances[0] = me;
             b.refAttribs[0] = uint32_t(A);
             b.values[0].nData = 1;
             b.values[1].nData = 2;
             b.values[2].nData = 10;
         },
         true,
         {{122, 0, {10, 2}}}},
        {"RequestRoom without a player", 73, [&](SFuncCallParam& b) { b.refAttribs[0] = uint32_t(A); }, false, {}},
        {"OnPrep: two slots, room, state and place", 67,
         [&](SFuncCallParam& b) {
             b.refAttribs[0] = uint32_t(A);
             b.refAttribs[1] = uint32_t(A + 1);
             b.values[0].nData = 5;
             b.values[1].nData = 2;
             b.values[2].nData = 3;
         },
         true,
         {{126, 0, {5, A + 1, 2, A, 3}}}},
        {"Notify of type 3 carries the sender's parameter", 62,
         [&](SFuncCallParam& b) {
             b.refInstances[0] = me;
             // The sender's values are read from `me`: aid gives 4711 and slot A, the last of
             // these four, gives 33. With label as the last slot, as in the next row, the call
             // returns false and sends nothing.
             const int32_t s[4] = {hp, label, aid, A};
             for (int i = 0; i < 4; ++i) b.refAttribs[i] = uint32_t(s[i]);
             b.values[0].nData = 1;
             b.values[1].nData = 6;
             b.values[2].nData = 3;
         },
         true,
         {{145, 0, {aid, 4711, 6, hp, 1, label, aid, A, 3, 33}}}},
        {"Notify whose parameter slot is not an integer", 62,
         [&](SFuncCallParam& b) {
             b.refInstances[0] = me;
             const int32_t s[4] = {hp, label, aid, label};
             for (int i = 0; i < 4; ++i) b.refAttribs[i] = uint32_t(s[i]);
             b.values[2].nData = 3;
         },
         false,
         {}},
        {"GetActLineInfo: the player's class and its target", 75,
         [&](SFuncCallParam& b) {
             b.refInstances[0] = me;
             b.refAttribs[0] = uint32_t(A);
             b.refAttribs[1] = uint32_t(A + 1);
         },
         true,
         {{48, 0, {A, A + 1, aid, 33, int32_t(VokD3D::NET_CLIENT)}}}},
        {"a slot no signed index names", 67, [&](SFuncCallParam& b) { b.refAttribs[0] = 0x80000000u; }, false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SFuncCallParam b;
        if (r.args) r.args(b);
        // Neither 0 nor 1 in the low byte, so a call that leaves the result unwritten fails the
        // check below.
        b.result.raw = 0xA5;
        ASSERT_TRUE(Call(r.function, b));
        EXPECT_EQ(b.result.raw & 0xFF, r.result ? 1u : 0u);
        // Call does not drain the zone, so this drops only what earlier rows left, not the message
        // just sent.
        taken.clear();
        if (r.sent.empty()) {
            Idle(150);
        } else {
            EXPECT_TRUE(Until([&] { return Taken().size() >= r.sent.size(); }));
        }
        EXPECT_EQ(taken, r.sent);
    }
    // The room-player request kept its indexes for the answers.
    EXPECT_EQ(VokNet::CVokNetData::m_nPlayerUpdateAttr, hp);
    // Both indexes are read after every row has run, so the later requests must have left them
    // alone too.
    EXPECT_EQ(VokNet::CVokNetData::m_nPlayerRoomIDAttr, A);
}

}  // namespace
