// The zone server's requests to the cache server as the Python cache peer
// (tools/vokpeers cache) decodes them: the library's line-information
// request (77) and the bonus-pool update reach it through the real network
// object and its cache link.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "game/functions/ex/ExFuncTable.h"
#include "game/functions/ex/VokExFunc.h"
#include "tests/net/zone/ZoneServerFixture.h"

namespace {

using voktest::SlotOf;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The cache peer, stopped by its pid.
class CachePeer {
public:
    CachePeer(const voktest::TempDir& dir, const std::string& config) {
        m_portFile = dir.file("cache.port");
        m_out = dir.file("cache.out");
        m_pid = vokplat::SpawnProcess(
            {"python3", voktest::SourcePath("tools/vokpeers"), "cache", "--port-file", m_portFile, "--config", config},
            m_out, dir.file("cache.err"));
        // A bound only: the wait ends when the port file is there.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_pid > 0 && m_port == 0 && std::chrono::steady_clock::now() < end) {
            std::ifstream f(m_portFile);
            if (f >> m_port) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~CachePeer() {
        if (m_pid <= 0) return;
        vokplat::SignalProcess(m_pid, true);
        vokplat::WaitProcess(m_pid, 10000);
    }
    int Port() const { return m_port; }
    std::string Said() const { return ReadAll(m_out); }

private:
    std::string m_portFile, m_out;
    int m_pid = -1;
    int m_port = 0;
};

class CachePeerTest : public voktest::ZoneServerTest {
protected:
    bool Heard(const CachePeer& peer, const std::string& line) {
        const bool heard = Until([&] { return peer.Said().find(line) != std::string::npos; });
        EXPECT_TRUE(heard) << "wanted \"" << line << "\"; the cache peer said:\n" << peer.Said();
        return heard;
    }
};

TEST_F(CachePeerTest, LineInformationAndBonusPoolReachTheCachePeer) {
    CachePeer peer(dir, "{}");
    ASSERT_GT(peer.Port(), 0) << "the cache peer did not listen";
    cachePort = peer.Port();
    Boot();
    ASSERT_TRUE(Until([&] { return net->CacheLinkState() == VokNet::NL_WORKING; }));
    ASSERT_TRUE(Heard(peer, "got 178"));

    VokD3D::CVokExFunc lib;
    lib.SetGameEngine(rt.get());
    const uint32_t aid = rt->ActorIdAttrib(), A = SlotOf("A");
    VokD3D::SInstance* requester = Make(*rt, 0);
    ASSERT_NE(requester, nullptr);
    requester->uData[aid].nData = 4711;
    VokD3D::SFuncCallParam b;
    b.funcId = 77;
    b.returnType = uint32_t(VokD3D::ExFuncTable()[77].returnType);
    b.refInstances[0] = requester;
    b.refAttribs[0] = aid;
    b.refAttribs[1] = A;
    b.refAttribs[2] = A + 1;
    b.values[0].nData = 99;
    char name[] = "bob";
    b.values[1].pcData = name;
    ASSERT_TRUE(lib.Call(&b));
    EXPECT_EQ(b.result.raw & 0xFF, 1u);
    // No player's client asked: the source is empty.
    Heard(peer, "got 50 " + std::to_string(aid) + " 4711 99 bob " + std::to_string(A) + " " + std::to_string(A + 1) +
                    " src 0");

    // A slot that is not an integer of the requester's class sends nothing.
    b.refAttribs[0] = SlotOf("label");
    b.result.raw = 0xA5;
    ASSERT_TRUE(lib.Call(&b));
    EXPECT_EQ(b.result.raw & 0xFF, 0u);

    net->SendBonusPoolUpdate(3, 500);
    Heard(peer, "got 180 3 500");
    EXPECT_EQ(peer.Said().find("got 50 " + std::to_string(SlotOf("label"))), std::string::npos);
    EXPECT_EQ(peer.Said().find("dropped"), std::string::npos);
}

// The chat index (58) names the actor-id slot the network object uses from
// then on.
TEST_F(CachePeerTest, TheChatIndexNamesTheActorIdSlot) {
    Boot();
    VokD3D::CVokExFunc lib;
    lib.SetGameEngine(rt.get());
    const uint32_t before = rt->ActorIdAttrib(), A = SlotOf("A");
    VokD3D::SInstance* player = Make(*rt, 0);
    ASSERT_NE(player, nullptr);
    VokD3D::SFuncCallParam b;
    b.funcId = 58;
    b.returnType = uint32_t(VokD3D::ExFuncTable()[58].returnType);
    b.refInstances[0] = player;
    b.refAttribs[0] = A;
    ASSERT_TRUE(lib.Call(&b));
    EXPECT_EQ(rt->ActorIdAttrib(), A);
    EXPECT_FALSE(net->SetActorIDAttrID(0x10000));
    EXPECT_EQ(rt->ActorIdAttrib(), A);
    EXPECT_TRUE(net->SetActorIDAttrID(before));
    EXPECT_EQ(rt->ActorIdAttrib(), before);
}

}  // namespace
