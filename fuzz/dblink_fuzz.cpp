// The database server's answers and notices as a zone server's database
// link hands them over: whatever the items say, nothing reads or writes
// outside a message or an instance, and afterwards every live text is
// ended, every class list agrees with its count, and the online user still
// holds a live actor.
//
// Input: u8 which message (of the ids the link handles), u8 flags (bit 0:
// the item count is off by one, so the items do not add up), i8 sub id,
// then items back to back, each a u16 length and that many bytes (a length
// past the input takes what is left).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"
#include "tests/game/runtime/database/DBGame.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok, const char* what) { vokfuzz::Check(ok, what); }

constexpr uint32_t kIds[] = {17, 32, 37, 38, 39, 41, 44, 45, 47, 53, 57, 59, 60, 61, 62, 63};
constexpr int32_t kActorId = 1007;

struct World {
    CVokEvent rt;
    VokNet::CVokNetData* net = nullptr;
    explicit World(const std::string& folder) {
        const std::string json = folder + "/game.json";
        std::ofstream(json) << voktest::DBGameDescription();
        const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" +
                                json + "' > /dev/null";
        Check(std::system(cmd.c_str()) == 0, "the game cannot be written");
        rt.SetNetType(NET_ZONE_SERVER);
        Check(rt.LoadUGD((folder + "/g/main.ugd").c_str(), false), "the game does not load");
        rt.CreateVariableInstance();
        rt.SetDBClock([] { return 0u; });
        net = &VokNet::InstallNetData(rt);
    }
    // An online user whose hero holds the actor id, two items named "a"
    // and a search waiting.
    SInstance* Reset() {
        net->LineUsers().Clear();
        rt.ClearAllRunData();
        rt.CreateVariableInstance();
        SInstance* hero = rt.CreateInstance(voktest::kDbHero, 0, nullptr, nullptr, -1, 0);
        rt.FiniAddInstance(hero);
        hero->uData[voktest::kDbAid].nData = kActorId;
        net->LineUsers().Add("acc", "ann", "", 0, hero, int32_t(voktest::kDbHero), 1, 1);
        for (int k = 0; k < 2; ++k) {
            SInstance* i = rt.CreateInstance(voktest::kDbItem, 0, nullptr, nullptr, -1, 0);
            FreeText(i->uData[voktest::kDbName].pcData);
            i->uData[voktest::kDbName].pcData = DupText("a", 1);
            rt.FiniAddInstance(i);
        }
        rt.DelSearchByID(1);
        std::vector<uint8_t> mask(SSearchInfo::kMaskBytes, 1);
        rt.DBSearchBegin(nullptr, 2, voktest::kDbItem, mask.data(), voktest::kDbExprNameIsONeil, 0, 1, 0, 8);
        return hero;
    }
};

void CheckWorld(CVokEvent& rt, SInstance* hero) {
    Check(rt.InstanceValid(hero), "the online user's actor went");
    for (const SSubstance& cls : rt.Substances()) {
        uint32_t n = 0;
        for (SInstance* i = cls.psHead; i; i = i->psNext, ++n)
            for (uint32_t s = 0; s < i->nwSlotCount; ++s)
                if (cls.TypeOf(s) == EDT_STRING && i->uData[s].pcData)
                    Check(std::strlen(i->uData[s].pcData) <= VokNet::kInstanceMsgMax, "a text past any message");
        Check(n == cls.ndCount, "a class list and its count disagree");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("dblink");
    static World* world = new World(folder.path);
    if (size < 3) return 0;
    SInstance* hero = world->Reset();
    VokNet::CVokNetMsg& m = world->net->Msg();
    m.BNetAddMsgBegin(kIds[data[0] % (sizeof kIds / sizeof kIds[0])]);
    m.m_head.subId = int8_t(data[2]);
    m.m_head.srcIp = 1;
    m.m_head.srcPort = 1;
    size_t at = 3;
    while (at + 2 <= size) {
        size_t n = data[at] | size_t(data[at + 1]) << 8;
        at += 2;
        n = std::min(n, size - at);
        // Each item from an allocation of its own.
        std::vector<uint8_t> value(data + at, data + at + n);
        at += n;
        if (!m.BNetAddMsgData(int(m.m_head.itemCount), int(n), value.data(), 0)) break;
    }
    if (data[1] & 1) ++m.m_head.itemCount;
    world->net->DBAnswer();
    world->rt.FinishDelInstances();
    CheckWorld(world->rt, hero);
    return 0;
}
