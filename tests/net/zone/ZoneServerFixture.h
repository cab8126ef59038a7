// A zone server on loopback for tests: the runtime in run mode 2 with the
// instance fixture's game (the actor class 0 named by "label", its hit
// points, label and tag kept by the database, hit points and label sent
// both ways, "secret" only to the client), the listener on a free port,
// the JSON database double, and clients that are bare links of the
// project's own transport, so that a test can send any message at all.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "net/data/VokNetData.h"
#include "net/transport/MsgLink.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "tests/net/zone/ZoneDBDouble.h"
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace voktest {

// One message a client received: id, sub id and items in order.
struct ZoneGot {
    uint32_t id = 0;
    int32_t sub = 0;
    std::vector<std::string> items;
    int32_t Int(size_t i) const {
        int32_t v = 0;
        if (i < items.size() && items[i].size() == 4) std::memcpy(&v, items[i].data(), 4);
        return v;
    }
};

class ZoneClient {
public:
    ZoneClient(uint32_t port, const std::string& dataVersion) {
        m_ok = m_link.Init(VokNet::NET_STREAM_CLIENT, "127.0.0.1", port, 1, 8000, 0, 5000, 1000000, 1000000,
                           "test-client", VokNet::kProgramVersion, dataVersion.c_str());
    }
    bool Made() const { return m_ok; }
    // Steps the link and keeps what arrived.
    void Step() {
        m_state = m_link.Timer();
        while (m_link.GetMsg(*m_msg)) {
            ZoneGot g;
            g.id = m_msg->m_head.id;
            g.sub = m_msg->m_head.subId;
            uint32_t at = 0;
            for (unsigned n = 0; n < m_msg->m_head.itemCount; ++n) {
                uint16_t len = 0;
                std::memcpy(&len, m_msg->Items() + at + 2, 2);
                g.items.emplace_back(reinterpret_cast<const char*>(m_msg->Items() + at + 4), len);
                at += 4 + len;
            }
            if (g.id == VokNet::kNetMsgConnectionLost) m_lost = true;
            got.push_back(std::move(g));
        }
    }
    bool Working() const { return m_state == VokNet::NL_WORKING; }
    // Closed by the server (or failed).
    bool Lost() const { return m_lost || m_state == VokNet::NL_FAILED || m_state == VokNet::NL_IDLE; }
    // Builds a message: id, sub id and items of {key, bytes}.
    void Send(uint32_t id, int32_t sub, const std::vector<std::pair<int, std::string>>& items) {
        m_msg->BNetAddMsgBegin(id);
        m_msg->m_head.subId = sub;
        for (const auto& [key, bytes] : items) m_msg->BNetAddMsgData(key, int(bytes.size()), bytes.data(), 0);
        m_link.MsgIn(*m_msg);
    }
    void SendRaw(const VokNet::CVokNetMsg& msg) {
        m_msg->CopyFrom(msg);
        m_link.MsgIn(*m_msg);
    }
    const ZoneGot* Last(uint32_t id) const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->id == id) return &*it;
        return nullptr;
    }
    size_t Count(uint32_t id) const {
        size_t n = 0;
        for (const ZoneGot& g : got) n += g.id == id;
        return n;
    }
    void Close() { m_link.Release(); }

    std::vector<ZoneGot> got;

private:
    VokNet::CMsgClient m_link;
    std::unique_ptr<VokNet::CVokNetMsg> m_msg = std::make_unique<VokNet::CVokNetMsg>();
    bool m_ok = false, m_lost = false;
    int m_state = 0;
};

inline std::string ZoneInt(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string ZoneText(const std::string& s) { return s + std::string(1, '\0'); }
inline std::string ZoneInfo(const std::string& a, const std::string& b, const std::string& c) {
    return ZoneText(a) + ZoneText(b) + ZoneText(c);
}

class ZoneServerTest : public InstanceTest {
protected:
    void TearDown() override {
        clients.clear();
        db.reset();
        rt.reset();
        VokD3D::PLog(0)->CloseFile();
        VokD3D::PLog(0)->SetPrjName("", false);
        VokD3D::PLog(0)->SetLogOutOK(true);
    }
    // The game, the server ini (`extra` appended) and the server with the
    // database double over `table`.
    void Boot(const std::string& extra = "", const std::string& table = R"({"acc": {"name": "ann", "password": "pw",
        "slots": {"hp": 31, "tag": "kept"}, "login": 7}, "bea": {"name": "bea", "password": "pw2", "slots": {"hp": 5}}})") {
        InstGame g;
        g.actorNameSlot = SlotOf("label");
        std::string d = g.Description();
        auto addTo = [&d](const std::string& head, const std::string& more) {
            for (size_t at = d.find(head); at != std::string::npos; at = d.find(head, at + head.size()))
                d.insert(at + head.size(), more);
        };
        addTo(R"({"index": "hp", "type": 29, "length": 1)", R"(, "store": 170, "place": "svrorcli")");
        addTo(R"({"index": "label", "type": 31, "length": 1)", R"(, "store": 170, "place": "svrorcli")");
        addTo(R"({"index": "tag", "type": 31, "length": 1)", R"(, "store": 170)");
        addTo(R"({"index": "arr", "type": 29, "length": 3)", R"(, "place": "clitosvr")");
        if (actorScope) {
            const std::string classes = "\"classes\": [{\"attributes\": [";
            const size_t end = d.find("]}, {\"attributes\": [", d.find(classes));
            ASSERT_NE(end, std::string::npos);
            d.insert(end + 1, ", \"scope\": " + std::to_string(actorScope));
        }
        game = g;
        ASSERT_TRUE(MakeGameData(dir.path(), d));
        listenPort = vokplat::FindFreeLoopbackPort();
        std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=" + std::to_string(listenPort) +
                          "\nUGDFile=g/main.ugd\n";
        const std::pair<const char*, const char*> servers[] = {
            {"MainServer", "MainServer"}, {"DBServer", "DBServer"},       {"GMServer", "GmServer"},
            {"CacheServer", "CacheServer"}, {"LoginServer", "LoginServer"}, {"ChargeServer", "ChargeSvr"}};
        for (const auto& [section, key] : servers) {
            const int port = std::string(section) == "CacheServer" && cachePort ? cachePort
                                                                                  : vokplat::FindFreeLoopbackPort();
            ini += std::string("[") + section + "]\n" + key + "Ip=127.0.0.1\n" + key + "Port=" + std::to_string(port) +
                   "\n";
        }
        ini += extra;
        std::ofstream(dir.file("server.ini")) << ini;
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(runMode);
        rt->SetProgramFolder((dir.path() + "/").c_str());
        rt->InitSvrWord(dir.file("server.ini").c_str());
        ASSERT_TRUE(rt->LoadUGD(dir.file("g/main.ugd").c_str(), false));
        rt->CreateVariableInstance();
        net = &VokNet::InstallNetData(*rt);
        ASSERT_TRUE(net->InitNetData());
        db = std::make_unique<ZoneDBDouble>(*rt, *net, table, [](const std::string& n) { return SlotOf(n); });
        char id[17];
        VokNet::ReadDataVersionFile(dir.file("g/main.ugd").c_str(), id);
        dataVersion = id;
    }
    ZoneClient& Connect() {
        clients.push_back(std::make_unique<ZoneClient>(uint32_t(listenPort), dataVersion));
        ZoneClient& c = *clients.back();
        EXPECT_TRUE(c.Made());
        EXPECT_TRUE(Until([&] { return c.Working(); })) << "the client never logged in";
        return c;
    }
    // One server step and one step of every client.
    void Tick() {
        if (onTick) onTick();
        net->ProcessUGDMsg();
        for (auto& c : clients) c->Step();
    }
    // Every wait ends at its event; the bound is only a failure net, as
    // generous as two loaded cores running the suite under the sanitizers
    // need.
    static constexpr int kEventWaitMs = 120000;
    bool Until(const std::function<bool()>& done, int ms = kEventWaitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    void Idle(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Entry by 171 for `account` (with `credential` as its third item when
    // given: a linked zone has the database check it); the client's own
    // actor message, nullptr when refused (32).
    const ZoneGot* EnterDirect(ZoneClient& c, const std::string& account, const std::string& credential = "") {
        std::vector<std::pair<int, std::string>> items{{0, ZoneInt(int32_t(rt->ActorIdAttrib()))},
                                                       {1, ZoneText(account)}};
        if (!credential.empty()) items.push_back({2, ZoneText(credential)});
        const size_t refused = c.Count(32);
        c.Send(171, int32_t(rt->ActorClass()), items);
        if (!Until([&] { return c.Last(12) != nullptr || c.Count(32) > refused || c.Lost(); })) return nullptr;
        return c.Last(12);
    }
    // Entry by 15 through the database double.
    const ZoneGot* EnterByDB(ZoneClient& c, const std::string& account, const std::string& name,
                             const std::string& password) {
        c.Send(15, int32_t(rt->ActorClass()), {{0, ZoneInfo(account, name, password)}});
        if (!Until([&] { return c.Last(12) != nullptr || c.Lost(); })) return nullptr;
        return c.Last(12);
    }
    VokD3D::SLineUserInfo* User(const char* account) { return net->GetUserInstance(account); }

    int listenPort = 0;
    std::string dataVersion;
    // The run mode Boot starts (an entry server takes the same clients).
    VokD3D::ENetType runMode = VokD3D::NET_ZONE_SERVER;
    // The actor class's scope (EKeyStr 158-163), when not the default.
    int actorScope = 0;
    // The cache server's port (a peer the test started); 0: nobody listens.
    int cachePort = 0;
    // Run before each step (a stepped clock moves here).
    std::function<void()> onTick;
    VokNet::CVokNetData* net = nullptr;
    std::unique_ptr<ZoneDBDouble> db;
    std::vector<std::unique_ptr<ZoneClient>> clients;
};

}  // namespace voktest
