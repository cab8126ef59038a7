// Rooms on the client's road: a client in game with the Python zone peer,
// whose room model (tools/vokpeers/rooms.py) decodes each request from the
// message tables and answers as the cache server would. Each step is a
// request, the line the peer must say, and what the client's instances
// must show once the answer is in.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "net/data/VokNetData.h"
#include "platform/Process.h"
#include "tests/support/TestPaths.h"
// The rename holds just while the fixture header is read: its LogCapture becomes
// InstanceLogCapture, so it can't collide with another class of that name, and the undef keeps the
// macro off later code.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;
using voktest::SlotOf;

// A file that can't be opened yields an empty string, so a poll may start before the peer has
// created its output.
std::string RoomsSlurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the real client code against a peer process. SetUp starts the peer and brings the client
// into the zone; the test then sends requests, pumps answers with Until and looks up rooms with
// Room.
class RoadRoomsTest : public voktest::InstanceTest {
protected:
    void SetUp() override {
        voktest::InstGame g;
        g.markerAttribs = {"hp", "ref", "label", "A", "B", "tag"};
        ASSERT_TRUE(Load(g));
        const int32_t aid = int32_t(SlotOf("aid")), A = int32_t(SlotOf("A")), B = int32_t(SlotOf("B"));
        // The peer is told slot numbers, not names: a room's id sits in A, its list in A + 1, the
        // camp count in A + 2, the head count in A + 3 and the other camp's count in B. A change
        // to the attribute layout moves both sides together, because both derive from SlotOf.
        const std::string config =
            R"({"actor": {"sub": 0, "net_id": 4242, "pairs": [[)" + std::to_string(aid) + R"(, 31]]},
                "rooms": {"sub": 1, "player_sub": 0, "actor": 31,
                          "attrs": {"id": )" + std::to_string(A) + R"(, "list": )" + std::to_string(A + 1) +
            R"(, "camp_count": )" + std::to_string(A + 2) + R"(, "count": )" + std::to_string(A + 3) +
            R"(, "other_count": )" + std::to_string(B) + R"(},
                          "list": [{"id": 401, "net_id": 9401}, {"id": 402, "net_id": 9402}]}})";
        portFile = dir.file("zone.port");
        said = dir.file("zone.out");
        pid = vokplat::SpawnProcess({"python3", voktest::SourcePath("tools/vokpeers"), "zone", "--port-file",
                                     portFile, "--config", config},
                                    said, dir.file("zone.err"));
        ASSERT_GT(pid, 0);
        int port = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (port == 0 && std::chrono::steady_clock::now() < end) {
            // The peer picks its port and writes it to this file. While the file is missing or
            // still empty the read fails, port stays 0 and the loop tries again, for up to 20
            // seconds.
            std::ifstream f(portFile);
            if (!(f >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // On failure the peer's error output is printed, since a Python error at startup would
        // otherwise look like a plain timeout.
        ASSERT_GT(port, 0) << RoomsSlurp(dir.file("zone.err"));
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        // Straight into the zone, as after the gate's answer and the reload.
        std::snprintf(net->m_szAccount, sizeof net->m_szAccount, "acc");
        // The loopback address as a number, first octet highest. Address and port must be set
        // before OpenZoneLink.
        net->m_ndGVSvrIp = 0x7F000001;
        net->m_ndGVSvrPort = uint32_t(port);
        net->SetNetState(36);
        ASSERT_TRUE(net->OpenZoneLink());
        // Opening the link is only the start: the state and the actor change as messages are
        // processed, so both are awaited before the actor pointer is taken below.
        ASSERT_TRUE(Until([&] { return net->GetNetState() == 8 && net->m_psActorInstance; }))
            << "net state " << net->GetNetState() << "\n" << RoomsSlurp(said);
        own = net->m_psActorInstance;
    }
    // The client is torn down before the peer is stopped. The pid check covers a SetUp that failed
    // before the process was started.
    void TearDown() override {
        net = nullptr;
        rt.reset();
        if (pid > 0) {
            vokplat::SignalProcess(pid, true);
            vokplat::WaitProcess(pid, 10000);
        }
    }
    // Drives the client: messages are handled here and nowhere else in the test, so an answer
    // can't show up without this loop. The condition is asked after each pump, and once more when
    // the 15 seconds are over.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < end) {
            net->ProcessUGDMsg();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Finds a room by the id in slot A among the instances of class 1. One listed for deletion
    // still hangs in the class list, so it is passed over and counts as gone.
    SInstance* Room(int32_t id) {
        for (SInstance* i = rt->Substances()[1].psHead; i; i = i->psNext)
            if (i->uData[SlotOf("A")].nData == id && !rt->IsListedForDeletion(i)) return i;
        return nullptr;
    }

    // The peer's standard output goes to the file named by said; the steps look for their lines
    // there.
    std::string portFile, said;
    int pid = -1;
    VokNet::CVokNetData* net = nullptr;
    SInstance* own = nullptr;
};

// One scenario in a fixed order: each step builds on the state the earlier ones left, such as the
// camp change that needs the join, so steps can't be reordered or run alone.
TEST_F(RoadRoomsTest, ListJoinReadyCampNotifyAndLeave) {
    const int32_t aid = int32_t(SlotOf("aid")), label = int32_t(SlotOf("label")), arr = int32_t(SlotOf("arr")),
                  A = int32_t(SlotOf("A")), B = int32_t(SlotOf("B")), hp = int32_t(SlotOf("hp"));
    // These slots are read on the player, where three neighbouring elements of arr hold camp,
    // scene and room. The same numbers A and A + 1 mean id and list on a room instance.
    const int32_t camp = arr, scene = arr + 1, room = arr + 2, state = A, master = A + 1;
    // A missing instance reads as -999, a value no step expects, so a room that has not arrived
    // yet makes the condition false instead of crashing the poll.
    auto v = [&](SInstance* i, int32_t slot) { return i ? i->uData[slot].nData : -999; };
    own->uData[B].nData = 3;   // the list request's trigger: odd, so it rises
    own->uData[A + 2].nData = 55;  // the notification's parameter
    struct Step {
        const char* name;
        std::function<bool()> act;
        std::string peerSays;
        std::function<bool()> done;
    };
    const std::vector<Step> steps = {
        {"register the player's indexes",
         [&] { return net->RequestRoomPlayer(room, aid, label, camp, scene, state, hp, master, 0, 0, 0, 0); },
         "got 125 " + std::to_string(aid) + " " + std::to_string(label) + " " + std::to_string(camp) + " " +
             std::to_string(scene) + " " + std::to_string(room) + " " + std::to_string(state) + " " +
             std::to_string(master) + " 0 0 0",
         [] { return true; }},
        {"the list: two rooms, the trigger rises and takes the count",
         [&] { return net->RequestRoom(own, B, 1, 0, 10); }, "got 122 count 10 kind 0",
         [&] { return Room(401) && Room(402) && v(own, B) == 4 && v(own, B + 1) == 2; }},
        {"join room 401 in camp 1",
         [&] { return net->AddRoom(401, 5, 1); }, "got 114 room 401 camp 1 scene 5",
         [&] {
             // The player's own slots and the room's counters must agree: one member in camp 1 and
             // one in total.
             return v(own, room) == 401 && v(own, camp) == 1 && v(own, scene) == 5 && v(own, state) == 1 &&
                    v(Room(401), A + 2) == 1 && v(Room(401), A + 3) == 1;
         }},
        {"ready: the room counts one prepared, the player takes its place",
         [&] { return net->OnPrep(B + 1, B + 2, 401, 0, 3); },
         "got 126 room 401 attr " + std::to_string(B + 2) + " state 0 prep " + std::to_string(B + 1) + " place 3",
         [&] { return v(Room(401), B + 1) == 1 && v(own, state) == 3; }},
        {"change to camp 2",
         [&] { return net->ChangeCamp(2); }, "got 132 camp 2",
         [&] { return v(own, camp) == 2 && v(Room(401), A + 2) == 1 && v(Room(401), B) == 0; }},
        {"ask after a player: its state becomes 1",
         [&] { return net->GetActLineInfo(own, aid, hp); },
         "got 48 class 0 attr " + std::to_string(aid) + " id 31 state " + std::to_string(hp),
         [&] { return v(own, hp) == 1; }},
        {"notify with one parameter",
         [&] { return net->Notify(own, hp, label, aid, A + 2, 1, 6, 3); },
         "got 145 " + std::to_string(aid) + " 31 6 " + std::to_string(hp) + " 1 " + std::to_string(label) + " " +
             std::to_string(aid) + " " + std::to_string(A + 2) + " 3 55",
         [] { return true; }},
        {"the online list", [&] { return net->RequestAllActLineInfo(0, 10); }, "got 49 0 10", [] { return true; }},
        {"leave: the room goes, the player is in none",
         [&] { return net->QuitRoom(401, 0, 0, 0); }, "got 118 room 401 camp 0 scene 0 fight 0",
         [&] { return !Room(401) && Room(402) && v(own, room) == 0 && v(own, camp) == 0; }},
    };
    // Where the search in the peer's output starts. It moves past each match, so a line from an
    // earlier step can't satisfy a later one.
    size_t from = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.act());
        size_t at = std::string::npos;
        const bool heard = Until([&] {
            at = RoomsSlurp(said).find(s.peerSays, from);
            // The peer's line must be there before the instances are looked at; both must hold in
            // the same poll.
            return at != std::string::npos && s.done();
        });
        ASSERT_TRUE(heard) << RoomsSlurp(said).substr(from);
        from = at + s.peerSays.size();
    }
    // Catches a complaint the peer printed at any point, even between steps whose own lines were
    // found.
    EXPECT_EQ(RoomsSlurp(said).find("Malformed"), std::string::npos);
}

}  // namespace
