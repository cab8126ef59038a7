// Instance messages as they come off the wire, through the network layer's
// readers into a small world of instances, on a client and on a zone
// server: whatever the items say, nothing reads or writes outside a
// message or an instance, a refused message leaves the instances as they
// were, and afterwards every text slot holds an ended text, every reference
// a live instance, the class lists their counts and the net-id index the
// walk's answers.
//
// Input: u8 mode (bits 0-1: 0 GetDataFromMsg, 1 GetNetInstance, 2 the
// change message NetModifyAttrib, 3 the deletion message NetDelInstance;
// bit 2: zone server, else client; a zone server takes the change from the
// online user whose actor is the first unit), u8 target (which of the world's
// instances the first two read into), i32 sub id, then items until the
// input ends: u16 key, u8 length, that many bytes (the last one takes what
// is left).
//
// With bit 3 of the mode set the message goes instead through the client's
// whole dispatch (every answer the client reads off its link): the second
// byte is the message id and bits 4-6 pick the net state it arrives in.
// With bit 7 as well it goes through the zone server's listener dispatch
// instead, from the online user's address (bit 4 clear) or a stranger's.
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

// Class 0: net id, state, cache id, an action code and game slots of every
// kind (int, text, reference, float); class 1: net id and a text.
std::string Game() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += R"({"type": 29},)";
    attrs += R"({"type": 29}, {"type": 31}, {"type": 32}, {"type": 30}, {"type": 31})";
    // The unit's game slots and action are the kind a client may send, so
    // a zone server's user can change its actor.
    auto a = [](int slot, int type) {
        const bool sendable = slot == 10 || slot >= 41;
        return "{\"index\": " + std::to_string(slot) + ", \"type\": " + std::to_string(type) +
               (sendable ? ", \"place\": 146" : "") + "}";
    };
    const std::string unit = a(0, 29) + "," + a(1, 29) + "," + a(2, 29) + "," + a(10, 29) + "," + a(41, 29) + "," +
                             a(42, 31) + "," + a(43, 32) + "," + a(44, 30);
    const std::string marker = a(0, 29) + "," + a(45, 31);
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(],
         "classes": [{"attributes": [)" +
           unit + R"(]}, {"attributes": [)" + marker + R"(]}], "rules": {}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["1"]}]})";
}

struct World {
    CVokZone zone;
    VokNet::CVokNetData* net = nullptr;
    World(const std::string& folder, ENetType mode) {
        zone.SetNetType(mode);
        Check(zone.LoadUGD((folder + "/g/main.ugd").c_str(), false), "the game does not load");
        zone.CreateVariableInstance();
        net = &VokNet::InstallNetData(zone);
    }
};

std::string MakeGame(const std::string& folder) {
    const std::string json = folder + "/game.json";
    std::ofstream(json) << Game();
    const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                            json + "' > /dev/null";
    Check(std::system(cmd.c_str()) == 0, "the game cannot be written");
    return folder;
}

// Four instances: net ids 1 and 2 in class 0, 3 and 1 in class 1 (a net id
// shared across classes), with texts and a reference.
std::vector<SInstance*> Populate(CVokZone& zone) {
    std::vector<SInstance*> made;
    const uint32_t classes[] = {0, 0, 1, 1}, ids[] = {1, 2, 3, 1};
    for (int n = 0; n < 4; ++n) {
        SInstance* i = zone.CreateInstance(classes[n], 0, nullptr, nullptr, -1, 0);
        Check(i != nullptr, "an instance cannot be made");
        zone.FiniAddInstance(i);
        i->uData[0].raw = ids[n];
        zone.NoteNetId(i);
        made.push_back(i);
    }
    made[0]->uData[42].pcData = DupText("first", 5);
    made[0]->uData[43].psData = made[1];
    made[2]->uData[45].pcData = DupText("marker", 6);
    return made;
}

// Every value of every live instance, to see that a refusal changed none.
std::vector<std::string> Snapshot(CVokZone& zone) {
    std::vector<std::string> out;
    for (const SSubstance& cls : zone.Substances())
        for (SInstance* i = cls.psHead; i; i = i->psNext)
            for (uint32_t s = 0; s < i->nwSlotCount; ++s)
                out.push_back(cls.TypeOf(s) == EDT_STRING ? (i->uData[s].pcData ? i->uData[s].pcData : "-")
                                                          : std::to_string(i->uData[s].raw));
    return out;
}

void CheckWorld(CVokZone& zone) {
    std::vector<uint32_t> ids;
    for (uint32_t c = 0; c < zone.Substances().size(); ++c) {
        const SSubstance& cls = zone.Substances()[c];
        uint32_t n = 0;
        for (SInstance* i = cls.psHead; i; i = i->psNext, ++n) {
            Check(i->ndSubID == c, "an instance in another class's list");
            for (uint32_t s = 0; s < i->nwSlotCount; ++s) {
                const uint32_t type = cls.TypeOf(s);
                if (type == EDT_STRING && i->uData[s].pcData)
                    Check(std::strlen(i->uData[s].pcData) < VokNet::kInstanceMsgMax, "a text longer than a message");
                if (type == EDT_INSTANCE) Check(zone.InstanceValid(i->uData[s].psData), "a reference to no instance");
            }
            ids.push_back(i->uData[0].ndData);
        }
        Check(n == cls.ndCount, "a class list and its count disagree");
    }
    for (uint32_t id : ids) Check(zone.FindInstanceByNetId(id) == zone.ScanInstanceByNetId(id), "index and walk differ");
    for (const SPendingRef& ref : zone.PendingRefs()) Check(zone.InstanceValid(ref.holder), "a waiting holder is gone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("instmsg");
    static const std::string game = MakeGame(folder.path);
    static World* worlds[2] = {new World(game, NET_CLIENT), new World(game, NET_ZONE_SERVER)};
    if (size < 6) return 0;
    const uint8_t mode = data[0];
    const bool dispatch = (mode & 8) != 0;
    // Bits 3 and 7 together: the zone server's listener dispatch instead.
    const bool serverDispatch = dispatch && (mode & 0x80) != 0;
    World& w = *worlds[serverDispatch ? 1 : dispatch ? 0 : (mode >> 2) & 1];
    CVokZone& zone = w.zone;
    // The users go before their actors.
    w.net->LineUsers().Clear();
    zone.ClearAllRunData();
    zone.CreateVariableInstance();
    const std::vector<SInstance*> made = Populate(zone);
    VokD3D::SLineUserInfo* user = nullptr;
    if (zone.NetType() == NET_ZONE_SERVER) user = w.net->LineUsers().Add("f", "f", "", 0, made[0], 0, 1, 1);
    SInstance* target = made[data[1] % made.size()];

    VokNet::CVokNetMsg& m = w.net->Msg();
    const unsigned reader = mode & 3;
    if (dispatch) m.BNetAddMsgBegin(data[1]);
    else m.BNetAddMsgBegin(reader == 3 ? VokNet::EMT_DEL_INSTANCE : VokNet::EMT_MODIFY_ATTRIB);
    int32_t sub = 0;
    std::memcpy(&sub, data + 2, 4);
    m.m_head.subId = sub;
    // Items are copied out of the input one by one, each from its own
    // allocation, so a read past an item's bytes in the message is caught
    // by the message's own bounds, not hidden by the input's.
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

    if (serverDispatch) {
        // From the online user's address or from a stranger's.
        m.m_clientIp = (mode & 0x10) ? 2 : 1;
        m.m_clientPort = 1;
        w.net->DispatchSvrMsg();
        zone.FinishDelInstances();
        CheckWorld(zone);
        return 0;
    }
    if (dispatch) {
        // The states in which the client reads its link: logging in, at the
        // gate, choosing an actor, entering, in the game, reconnecting.
        static const int32_t kStates[] = {0, 6, 8, 11, 24, 33, 36, 37};
        w.net->SetNetState(kStates[(mode >> 4) & 7]);
        w.net->DispatchClientMsg();
        zone.FinishDelInstances();
        CheckWorld(zone);
        return 0;
    }

    const std::vector<std::string> before = Snapshot(zone);
    bool refused = false;
    char cacheText[16];
    std::memset(cacheText, 'x', sizeof cacheText);
    cacheText[0] = 0;
    switch (reader) {
    case 0:
        refused = w.net->GetDataFromMsg(target, cacheText, sizeof cacheText) < 0;
        Check(std::memchr(cacheText, 0, sizeof cacheText) != nullptr, "the cache text is not ended in its buffer");
        break;
    case 1:
        refused = w.net->GetNetInstance(target) < 0;
        break;
    case 2:
        refused = !(user ? w.net->NetModifyAttrib(user) : w.net->NetModifyAttrib()) && w.net->Refused();
        break;
    default:
        refused = !w.net->NetDelInstance() && w.net->Refused();
        break;
    }
    if (refused) Check(Snapshot(zone) == before, "a refused message changed an instance");
    zone.FinishDelInstances();
    CheckWorld(zone);
    return 0;
}
