// A zone server with a small game made for visibility: players (the actor
// class) and beasts with sight range and position slots, a class scoped to
// its owner, one seen only through groups, and an area class without a
// height (no send masks). Users are real online records; every message to a
// client is recorded with the account it went to.
#pragma once
// Free of the test framework, so the fuzz targets take it too.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"
#include "tests/support/TestPaths.h"

namespace voktest {

// Slots of the sight game beyond the fixed motion slots.
constexpr uint32_t kSightHp = 41, kSightSecret = 42, kSightName = 43, kSightAid = 44, kSightCli = 45,
                   kSightSrv = 46;
enum ESightClass : unsigned { kPlayer = 0, kBeast = 1, kMine = 2, kParty = 3, kPatch = 4 };

inline std::string SightGameDescription() {
    // Global slots: 0-4 ints, 5 float range, 6 int, 7-9 floats, 10 int,
    // 11 reference, 12-14 floats, 15-40 ints, then the game's.
    std::string attrs;
    for (int s = 0; s < 41; ++s) {
        int type = 29;
        if (s == 5 || (s >= 7 && s <= 9) || (s >= 12 && s <= 14) || s == 21) type = 30;
        if (s == 11) type = 32;
        attrs += "{\"type\": " + std::to_string(type) + ", \"flags\": 1},";
    }
    attrs += R"({"type": 29, "flags": 1}, {"type": 29, "flags": 1}, {"type": 31, "flags": 1}, )"
             R"({"type": 29, "flags": 1}, {"type": 29, "flags": 1}, {"type": 29, "flags": 1})";
    auto slot = [](int index, int type, const char* place, int pub = 1, const char* extra = "") {
        return "{\"index\": " + std::to_string(index) + ", \"type\": " + std::to_string(type) + ", \"place\": " +
               place + ", \"flags\": [0, 1, " + std::to_string(pub) + "]" + extra + "}";
    };
    auto members = [&](bool height) {
        std::string m = slot(0, 29, "147") + "," + slot(1, 29, "142") + "," + slot(2, 29, "142") + "," +
                        slot(4, 29, "147") + "," + slot(5, 30, "147");
        for (int s : {7, 8, 9}) {
            if (s == 8 && !height) continue;
            m += "," + slot(s, 30, "146");
        }
        m += "," + slot(10, 29, "146") + "," + slot(11, 32, "146");
        for (int s : {12, 13, 14}) m += "," + slot(s, 30, "146");
        m += "," + slot(21, 30, "147");
        m += "," + slot(41, 29, "146") + "," + slot(42, 29, "147", 0) + "," + slot(43, 31, "146") + "," +
             slot(44, 29, "147", 1, ", \"store\": 170") + "," + slot(45, 29, "148") + "," + slot(46, 29, "142");
        return m;
    };
    const std::string full = members(true);
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
         "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
         "attributes": [)" +
           attrs + R"(], "actor": [0, 43, 44],
         "classes": [{"attributes": [)" +
           full + R"(]}, {"attributes": [)" + full + R"(]}, {"scope": 160, "attributes": [)" + full +
           R"(]}, {"scope": 162, "attributes": [)" + full + R"(]}, {"scope": 161, "attributes": [)" +
           members(false) + R"(]}],
         "rules": {"variables": [{"type": 32}], "paths": [], "expressions": ["0"], "members": [],
                   "classes": [], "events": []}},
        {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff", "key_sets": [{"keys": []}]},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})";
}

// One message as it left for a client.
struct SSentMsg {
    std::string account;
    uint32_t id = 0;
    int32_t sub = 0;
    std::vector<uint8_t> items;
    bool operator==(const SSentMsg&) const = default;
};

class SightWorld {
public:
    // Loads the game into a fresh zone server; `scan` keeps the plain walks.
    explicit SightWorld(const std::string& folder, bool scan = false) {
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(VokD3D::NET_ZONE_SERVER);
        loaded = rt->LoadUGD((folder + "/g/main.ugd").c_str(), false);
        if (!loaded) return;
        rt->CreateVariableInstance();
        // Movement learns the run mode at start-up, which these worlds skip.
        rt->Move().Init(VokD3D::NET_ZONE_SERVER, rt->Substances().data(), uint32_t(rt->Substances().size()),
                        rt->ActorClass(), &m_ownActorId, &m_frameTime, &m_moveBan);
        net = &VokNet::InstallNetData(*rt);
        net->SetSightByScan(scan);
        net->SetUserSendRecorder([this](const VokD3D::SLineUserInfo* u, const VokNet::CVokNetMsg& m) {
            sent.push_back(SSentMsg{u->szAccount, m.m_head.id, m.m_head.subId,
                                    std::vector<uint8_t>(m.Items(), m.Items() + m.m_head.dataLength)});
        });
    }
    // Writes the game under the folder with the assembler the tests use.
    static bool Write(const std::string& folder) {
        const std::string json = folder + "/.sight.json";
        std::ofstream(json, std::ios::binary) << SightGameDescription();
        const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                                json + "' > /dev/null";
        const int rc = std::system(cmd.c_str());
        std::remove(json.c_str());
        return rc == 0;
    }

    VokD3D::SInstance* Make(unsigned cls, float x, float z, float range) {
        VokD3D::SInstance* i = rt->CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        if (!i) return nullptr;
        i->uData[5].fData = range;
        i->uData[7].fData = x;
        i->uData[9].fData = z;
        rt->FiniAddInstance(i);
        return i;
    }
    // A player actor with an online user; the account is "u" + number.
    VokD3D::SLineUserInfo* AddUser(float x, float z, float range = 10) {
        VokD3D::SInstance* a = Make(kPlayer, x, z, range);
        const int n = ++users;
        const std::string account = "u" + std::to_string(n);
        a->uData[kSightAid].nData = 1000 + n;
        return net->LineUsers().Add(account.c_str(), account.c_str(), "", 0, a, kPlayer, 0x7F000001u,
                                    uint32_t(20000 + n));
    }
    static void Move(VokD3D::SInstance* i, float x, float z) {
        i->uData[7].fData = x;
        i->uData[9].fData = z;
    }
    static uint32_t NetId(const VokD3D::SInstance* i) { return i->uData[0].ndData; }
    // The user's visible list as net ids with flags, head first.
    static std::vector<std::pair<uint32_t, int>> List(const VokD3D::SLineUserInfo* u) {
        std::vector<std::pair<uint32_t, int>> out;
        for (const VokD3D::SVisNode& n : u->visible) out.emplace_back(NetId(n.psInstance), n.ucFlags);
        return out;
    }
    // Messages of one id to one account since the last Take.
    std::vector<SSentMsg> Of(const std::string& account, uint32_t id) const {
        std::vector<SSentMsg> out;
        for (const SSentMsg& m : sent)
            if (m.account == account && m.id == id) out.push_back(m);
        return out;
    }
    static uint32_t MsgNetId(const SSentMsg& m) {
        uint32_t v = 0;
        if (m.items.size() >= 8) std::memcpy(&v, m.items.data() + 4, 4);
        return v;
    }
    // Net ids of the messages of one id to one account, in order.
    std::vector<uint32_t> Ids(const std::string& account, uint32_t id) const {
        std::vector<uint32_t> out;
        for (const SSentMsg& m : Of(account, id)) out.push_back(MsgNetId(m));
        return out;
    }
    // The pairs of a message's item 8000 as (slot, value).
    static std::vector<std::pair<int32_t, int32_t>> Pairs(const SSentMsg& m) {
        std::vector<std::pair<int32_t, int32_t>> out;
        size_t at = 0;
        while (at + 4 <= m.items.size()) {
            const int key = m.items[at] | m.items[at + 1] << 8, length = m.items[at + 2] | m.items[at + 3] << 8;
            if (key == VokNet::kItemPairs)
                for (int p = 0; p + 8 <= length; p += 8) {
                    int32_t s, v;
                    std::memcpy(&s, m.items.data() + at + 4 + p, 4);
                    std::memcpy(&v, m.items.data() + at + 8 + p, 4);
                    out.emplace_back(s, v);
                }
            at += 4 + size_t(length);
        }
        return out;
    }
    static bool HasSlot(const SSentMsg& m, int32_t slot) {
        for (auto [s, v] : Pairs(m))
            if (s == slot) return true;
        return false;
    }

    std::unique_ptr<VokD3D::CVokEvent> rt;
    VokNet::CVokNetData* net = nullptr;
    bool loaded = false;
    int users = 0;
    std::vector<SSentMsg> sent;

private:
    uint32_t m_ownActorId = 0, m_frameTime = 50;
    int32_t m_moveBan = 0;
};

}  // namespace voktest
