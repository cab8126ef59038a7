// A small game for the client's sending step, shared by its test and its
// benchmark: class 0 holds the actors (the own one and other players'),
// class 1 is scoped "self", classes 2 and 3 are plain. Slots 41-46 carry
// each net kind the step tells apart. A client of it is in game with the
// link taken as working (no peer: what is handed over is recorded).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"
#include "net/transport/MsgLink.h"
#include "tests/support/TestPaths.h"

namespace voktest {

// Game slots of the sending game.
struct SendSlots {
    static constexpr uint32_t kSvrOrCli = 41, kCliToSvr = 42, kSvrToCli = 43, kText = 44, kFloat = 45, kPlain = 46;
    static constexpr uint32_t kFirst = 41, kEnd = 47;
};

inline std::string ChangedSendDescription() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += "{\"type\": 29, \"flags\": 1},";
    attrs += R"({"name": "a", "type": 29, "flags": 1}, {"name": "b", "type": 29, "flags": 1},
                {"name": "c", "type": 29, "flags": 1}, {"name": "d", "type": 31, "flags": 1},
                {"name": "e", "type": 30, "flags": 1}, {"name": "f", "type": 29, "flags": 1})";
    const std::string base = R"({"index": 0}, {"index": 1}, {"index": 3}, {"index": 4})";
    const std::string all = base + R"(, {"index": "a", "type": 29, "length": 1, "place": "svrorcli"},
        {"index": "b", "type": 29, "length": 1, "place": "clitosvr"},
        {"index": "c", "type": 29, "length": 1, "place": "svrtocli"},
        {"index": "d", "type": 31, "length": 1, "place": "clitosvr"},
        {"index": "e", "type": 30, "length": 1, "place": "svrorcli"},
        {"index": "f", "type": 29, "length": 1})";
    const std::string some = base + R"(, {"index": "b", "type": 29, "length": 1, "place": "clitosvr"},
        {"index": "c", "type": 29, "length": 1, "place": "svrtocli"},
        {"index": "d", "type": 31, "length": 1, "place": "clitosvr"})";
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(], "classes": [{"attributes": [)" + all + R"(]}, {"attributes": [)" + all +
           R"(], "scope": 160}, {"attributes": [)" + some + R"(]}, {"attributes": [)" + all +
           R"(]}], "rules": {}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": []}]})";
}

// Writes the game under `folder` (g/main.ugd); false when the assembler fails.
inline bool WriteChangedSendGame(const std::string& folder) {
    const std::string json = folder + "/.send.json";
    std::ofstream(json, std::ios::binary) << ChangedSendDescription();
    const std::string cmd =
        "python3 '" + SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json + "' >/dev/null";
    const int rc = std::system(cmd.c_str());
    std::remove(json.c_str());
    return rc == 0;
}

// A client of the sending game in net state 8 with its own actor (net id 1,
// class 0). Each message 14 handed over is kept as its bytes.
class ChangedSendClient {
public:
    static constexpr uint32_t kOwnNetId = 1;

    bool Start(const std::string& folder) {
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(VokD3D::NET_CLIENT);
        if (!rt->LoadUGD((folder + "/g/main.ugd").c_str(), false)) return false;
        net = &VokNet::InstallNetData(*rt);
        net->InitNetData();
        own = Add(0, kOwnNetId);
        if (!own) return false;
        own->uData[4].ndData = kOwnNetId;
        net->m_psActorInstance = own;
        net->m_ndActorNetID = kOwnNetId;
        net->SetNetState(8);
        SetLink(true);
        net->SetSendRecorder([this](const VokNet::CVokNetMsg& m) {
            uint8_t head[20];
            m.m_head.Write(head);
            std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
            bytes.append(reinterpret_cast<const char*>(m.Items()), m.m_head.dataLength);
            sent.push_back(std::move(bytes));
        });
        return true;
    }
    VokD3D::SInstance* Add(uint32_t cls, uint32_t netId) {
        VokD3D::SInstance* i = rt->CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        if (!i) return nullptr;
        rt->FiniAddInstance(i);
        i->uData[0].ndData = netId;
        return i;
    }
    // The link as the sending step sees it; nothing is connected either way.
    void SetLink(bool working) { net->MainLink().m_state = working ? VokNet::NL_WORKING : VokNet::NL_IDLE; }

    std::unique_ptr<VokD3D::CVokEvent> rt;
    VokNet::CVokNetData* net = nullptr;
    VokD3D::SInstance* own = nullptr;
    std::vector<std::string> sent;
};

}  // namespace voktest
