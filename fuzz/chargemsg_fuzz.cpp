// What the billing adaptor, the chat server and the login server send a
// zone server, and what its clients relay to the chat server, through the
// readers that take them: whatever the items say, nothing is read past a
// message, a refused message changes nothing, a decided billing record
// holds a decision, the online-player list keeps one instance per name, and
// the login server never writes a slot it may not set.
//
// Input: u8 mode (mod 4: 0 a billing answer, 1 the chat server's online
// notice 147, 2 the login server's setting 174, 3 a client's chat line or
// chat login checked for its sender), u8 id selector (the billing ids, or
// the chat ids for mode 3), then items until the input ends: u8 length,
// that many bytes (the last one takes what is left).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "net/zone/links/ChargeClient.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok, const char* what) { vokfuzz::Check(ok, what); }

constexpr unsigned kChargeIds[] = {5, 96, 97, 98, 99, 100, 101, 102, 103, 105, 250};
constexpr unsigned kChatIds[] = {67, 68, 69, 70, 71, 73, 168};

// Class 0 (the actor): net id, state, cache id, an action code, an int, a
// text, a reference and a float; class 1 (online players): net id, state,
// a name, an int.
std::string Game() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += R"({"type": 29},)";
    attrs += R"({"type": 29}, {"type": 31}, {"type": 32}, {"type": 30}, {"type": 31}, {"type": 29})";
    auto a = [](int slot, int type) {
        return "{\"index\": " + std::to_string(slot) + ", \"type\": " + std::to_string(type) + "}";
    };
    const std::string unit = a(0, 29) + "," + a(1, 29) + "," + a(2, 29) + "," + a(10, 29) + "," + a(41, 29) + "," +
                             a(42, 31) + "," + a(43, 32) + "," + a(44, 30);
    const std::string player = a(0, 29) + "," + a(1, 29) + "," + a(45, 31) + "," + a(46, 29);
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(], "actor": [0, 42, 41],
         "classes": [{"attributes": [)" +
           unit + R"(]}, {"attributes": [)" + player + R"(]}], "rules": {}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["1"]}]})";
}

std::string MakeGame(const std::string& folder) {
    const std::string json = folder + "/game.json";
    std::ofstream(json) << Game();
    const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                            json + "' > /dev/null";
    Check(std::system(cmd.c_str()) == 0, "the game cannot be written");
    return folder;
}

// A zone server's runtime with one online user ("ann", actor named "Ann")
// and the online-player class 1.
struct World {
    CVokZone zone;
    VokNet::CVokNetData* net = nullptr;
    SInstance* actor = nullptr;
    SLineUserInfo* user = nullptr;
    explicit World(const std::string& folder) {
        zone.SetNetType(NET_ZONE_SERVER);
        Check(zone.LoadUGD((folder + "/g/main.ugd").c_str(), false), "the game does not load");
        zone.CreateVariableInstance();
        net = &VokNet::InstallNetData(zone);
        net->InitNetData();
        net->SetOnlinePlayerClass(1);
        actor = zone.CreateInstance(0, 0, nullptr, nullptr, -1, 0);
        Check(actor != nullptr, "the actor cannot be made");
        zone.FiniAddInstance(actor);
        actor->uData[42].pcData = DupText("Ann", 3);
        user = net->LineUsers().Add("ann", "Ann", "pw", 0, actor, 0, 0x7F000001u, 5000);
        Check(user != nullptr, "the user cannot be listed");
    }
};

struct Records {
    std::vector<std::pair<bool, int32_t>> v;
    explicit Records(VokNet::CChargeProcClient& c) {
        for (const VokNet::SChargeRecord& r : c.Records()) v.push_back({r.answered, r.state});
    }
};

void Fill(VokNet::CVokNetMsg& m, unsigned id, const uint8_t* data, size_t size, size_t at) {
    m.BNetAddMsgBegin(id);
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        if (!m.BNetAddMsgData(0, int(length), data + at, 0)) break;
        at += length;
    }
}

void Billing(const uint8_t* data, size_t size) {
    static VokNet::CChargeProcClient* client = nullptr;
    if (!client || client->Records().size() > 64) {
        delete client;
        client = new VokNet::CChargeProcClient;
    }
    // Waiting records of both kinds for a few accounts, one cut from another.
    for (const char* account : {"ann", "annabel", "a"}) {
        client->sendLogIn(account, "n", "pw", 1, 2);
        client->sendStartBilling(account, "n", "pw", 3, 4);
    }
    VokNet::CVokNetMsg m;
    Fill(m, kChargeIds[data[1] % (sizeof kChargeIds / sizeof kChargeIds[0])], data, size, 2);
    const Records before(*client);
    const int r = client->HandleMsg(m);
    const Records after(*client);
    Check(r >= -1 && r <= 1, "an answer's result out of range");
    Check(before.v.size() == after.v.size(), "an answer added or dropped records");
    int changed = 0;
    for (size_t i = 0; i < after.v.size(); ++i) {
        if (after.v[i] != before.v[i]) ++changed;
        if (after.v[i].first) Check(after.v[i].second != 0, "a decided record without a decision");
    }
    Check(changed <= 1, "one answer decided several records");
    if (r != 1) Check(changed == 0, "a refused answer decided a record");
    // Decided records leave, as the server takes them.
    client->Records().remove_if([](const VokNet::SChargeRecord& rec) { return rec.answered; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("chargemsg");
    static const std::string game = MakeGame(folder.path);
    static World* world = nullptr;
    static unsigned runs = 0;
    if (size < 2) return 0;
    const unsigned mode = data[0] % 4;
    if (mode == 0) {
        Billing(data, size);
        return 0;
    }
    // A fresh world now and then keeps the online list small.
    if (!world || ++runs % 256 == 0) {
        delete world;
        world = new World(game);
    }
    VokNet::CVokNetData& net = *world->net;
    VokNet::CVokNetMsg& m = net.Msg();
    SInstance* actor = world->actor;
    if (mode == 1) {
        Fill(m, VokNet::EMT_BROADCAST_PLAYER, data, size, 1);
        net.ProcChatBroadcastPlayer();
        std::vector<const char*> names;
        uint32_t n = 0;
        const SSubstance& cls = world->zone.Substances()[1];
        for (SInstance* i = cls.psHead; i; i = i->psNext, ++n) {
            const char* name = i->uData[45].pcData;
            Check(name == nullptr || std::strlen(name) < VokNet::kNetMsgBlock, "a name without its end");
            if (i->uData[1].nData == 63) continue;
            for (const char* other : names)
                Check(!VokNet::CVokNetData::SameNameFolded(other, name), "two online players of one name");
            names.push_back(name);
        }
        Check(n == cls.ndCount, "the online list and its count disagree");
    } else if (mode == 2) {
        Fill(m, VokNet::EMT_LOGIN_SET_ATTRIB, data, size, 1);
        const uint64_t kept[] = {actor->uData[0].raw, actor->uData[1].raw, actor->uData[2].raw,
                                 actor->uData[43].raw, actor->uData[44].raw};
        const char* name = actor->uData[42].pcData;
        net.LoginSetAttrib();
        const uint64_t now[] = {actor->uData[0].raw, actor->uData[1].raw, actor->uData[2].raw,
                                actor->uData[43].raw, actor->uData[44].raw};
        Check(std::memcmp(kept, now, sizeof kept) == 0, "the login server wrote a slot it may not set");
        Check(actor->uData[42].pcData == name, "the login server replaced the actor's name");
    } else {
        Fill(m, kChatIds[data[1] % (sizeof kChatIds / sizeof kChatIds[0])], data, size, 2);
        const uint16_t length = m.m_head.dataLength;
        net.ChatSenderIsOwn(world->user);
        Check(m.m_head.dataLength == length, "the sender check changed the message");
    }
    return 0;
}
