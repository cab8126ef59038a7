// What a cache server sends a zone server, through the cache link's
// dispatch into a small world with one online user: whatever the items
// say, nothing reads or writes outside a message or an instance, and
// afterwards every text slot holds an ended text, every reference a live
// instance and the class lists their counts.
//
// Input: u8 id selector (one of the ids the link handles, or the byte
// itself), u8 flags (bit 0: the head names the user's address, else a
// stranger's; bit 1: a bonus pool is configured), i32 sub id, then items
// until the input ends: u16 key, u8 length, that many bytes (the last one
// takes what is left).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok, const char* what) { vokfuzz::Check(ok, what); }

// Class 0 (the actor): net id, state, cache id, slot 6, an action code and
// game slots of every kind; class 1: net id, cache id and a text.
std::string CacheGame() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += R"({"type": 29},)";
    attrs += R"({"type": 29}, {"type": 31}, {"type": 32}, {"type": 30}, {"type": 31}, {"type": 29}, {"type": 29})";
    auto a = [](int slot, int type) {
        return "{\"index\": " + std::to_string(slot) + ", \"type\": " + std::to_string(type) + "}";
    };
    const std::string unit = a(0, 29) + "," + a(1, 29) + "," + a(2, 29) + "," + a(6, 29) + "," + a(10, 29) + "," +
                             a(41, 29) + "," + a(42, 31) + "," + a(43, 32) + "," + a(44, 30) + "," + a(46, 29) + "," +
                             a(47, 29);
    const std::string marker = a(0, 29) + "," + a(2, 29) + "," + a(45, 31);
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(], "actor": [0, 42, 46],
         "classes": [{"attributes": [)" +
           unit + R"(]}, {"attributes": [)" + marker + R"(]}], "rules": {}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["1"]}]})";
}

std::string MakeCacheGame(const std::string& folder) {
    const std::string json = folder + "/game.json";
    std::ofstream(json) << CacheGame();
    const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                            json + "' > /dev/null";
    Check(std::system(cmd.c_str()) == 0, "the game cannot be written");
    return folder;
}

void CheckCacheWorld(CVokZone& zone) {
    for (uint32_t c = 0; c < zone.Substances().size(); ++c) {
        const SSubstance& cls = zone.Substances()[c];
        uint32_t n = 0;
        for (SInstance* i = cls.psHead; i; i = i->psNext, ++n) {
            Check(i->ndSubID == c, "an instance in another class's list");
            for (uint32_t s = 0; s < i->nwSlotCount; ++s) {
                const uint32_t type = cls.TypeOf(s);
                if (type == EDT_STRING && i->uData[s].pcData)
                    Check(std::strlen(i->uData[s].pcData) < VokNet::kInstanceMsgMax, "a text longer than a message");
                if (type == EDT_INSTANCE && i->uData[s].psData)
                    Check(zone.InstanceValid(i->uData[s].psData), "a reference to no instance");
            }
        }
        Check(n == cls.ndCount, "a class list and its count disagree");
    }
}

constexpr uint32_t kCacheIds[] = {21,  48,  50,  51,  53,  54,  108, 109, 112, 114, 118, 120, 126, 129, 132, 134,
                                  139, 140, 145, 180, 181, 183, 185, 186, 187, 188, 189, 5,   116, 147};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("cachemsg");
    static const std::string game = MakeCacheGame(folder.path);
    static CVokZone* zone = [] {
        auto* z = new CVokZone();
        z->SetNetType(NET_ZONE_SERVER);
        Check(z->LoadUGD((game + "/g/main.ugd").c_str(), false), "the game does not load");
        z->CreateVariableInstance();
        return z;
    }();
    static VokNet::CVokNetData* net = &VokNet::InstallNetData(*zone);
    if (size < 6) return 0;
    zone->SetExitFlag(false);
    net->LineUsers().Clear();
    zone->ClearAllRunData();
    zone->CreateVariableInstance();
    SInstance* actor = zone->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    SInstance* room = zone->CreateInstance(0, 0, nullptr, nullptr, -1, 0);
    SInstance* marker = zone->CreateInstance(1, 0, nullptr, nullptr, -1, 0);
    Check(actor && room && marker, "an instance cannot be made");
    for (SInstance* i : {actor, room, marker}) zone->FiniAddInstance(i);
    actor->uData[46].nData = 7;
    room->uData[41].nData = 500;
    VokD3D::SLineUserInfo* user = net->LineUsers().Add("f", "f", "", 0, actor, 0, 1, 1);
    Check(user != nullptr, "the user cannot be listed");
    net->GetEmptyCacheID(actor);
    const bool bonus = (data[1] & 2) != 0;
    net->SetBonusPool(0, bonus ? 41 : 0, bonus ? 47 : 0);

    VokNet::CVokNetMsg& m = net->Msg();
    constexpr size_t kIds = sizeof kCacheIds / sizeof kCacheIds[0];
    const uint32_t id = data[0] < 240 ? kCacheIds[data[0] % kIds] : data[0];
    m.BNetAddMsgBegin(id);
    int32_t sub = 0;
    std::memcpy(&sub, data + 2, 4);
    m.m_head.subId = sub;
    m.m_head.srcIp = (data[1] & 1) ? 1 : 2;
    m.m_head.srcPort = 1;
    // Items one by one, each from its own allocation, so that a read past
    // an item is caught at the message's own bounds.
    size_t at = 6;
    while (at + 3 <= size) {
        const int key = data[at] | data[at + 1] << 8;
        size_t length = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        std::vector<uint8_t> value(data + at, data + at + length);
        at += length;
        if (!m.BNetAddMsgData(key, int(length), value.data(), 0)) break;
    }
    net->DispatchCacheMsg();
    zone->FinishDelInstances();
    CheckCacheWorld(*zone);
    // The user goes the way a deleted actor's user goes (what it held
    // pending with it).
    if (net->LineUsers().Contains(user)) net->DelLineUser(user);
    return 0;
}
