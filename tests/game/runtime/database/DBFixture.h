// A server runtime with the stored game of DBGame.h for the database
// layer's tests. The database link is a double that keeps every request it
// is given.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/runtime/events/VokEvent.h"
#include "tests/game/runtime/database/DBGame.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestSupport.h"

namespace voktest {

// Gives the database tests a running server runtime whose outgoing requests end up in a vector.
// Load writes the game description to a temporary directory, loads it and hands the runtime its
// link; from then on the runtime owns the link and the fixture keeps a raw pointer for reading
// what was sent. Tests build instances with Make or Filled, call the runtime, and read messages
// back through DbText and DbInt, which record a failure on a wrong item type and still return a
// value. Load has to succeed first, since Make, Filled and SetVar go through rt.
class RecordingDBLink : public VokD3D::NullNetLink {
public:
    struct Sent {
        VokD3D::EDBPeer peer;
        VokD3D::CDBItemList msg;
    };
    std::vector<Sent> sent;
    bool working = true;
    uint32_t userIp = 0;
    int32_t userPort = 0;
    int32_t cacheState = 4;

    bool SendDBItems(VokD3D::EDBPeer peer, const VokD3D::CDBItemList& msg) override {
        // With working off the send fails and nothing is kept, so a test can play a link that is
        // down.
        if (!working) return false;
        sent.push_back({peer, msg});
        return true;
    }
    bool LineUserAddress(VokD3D::SInstance*, uint32_t& ip, int32_t& port) override {
        ip = userIp;
        port = userPort;
        return userIp != 0;
    }
    int32_t CacheLinkState() override { return cacheState; }
};

inline std::string DbText(const VokD3D::CDBItemList& m, size_t at) {
    std::string t;
    EXPECT_TRUE(m.Text(at, t)) << "item " << at << " of message " << m.id << " is no text";
    return t;
}
inline int32_t DbInt(const VokD3D::CDBItemList& m, size_t at) {
    int32_t v = 0;
    EXPECT_TRUE(m.Int(at, v)) << "item " << at << " of message " << m.id << " is no integer";
    return v;
}

class DBTest : public ::testing::Test {
protected:
    bool Load(const std::vector<std::string>& events = {}) {
        if (!MakeGameData(dir.path(), DBGameDescription(events))) return false;
        rt = std::make_unique<VokD3D::CVokEvent>();
        rt->SetNetType(VokD3D::NET_ZONE_SERVER);
        if (!rt->LoadUGD(dir.file("g/main.ugd").c_str(), false)) return false;
        rt->CreateVariableInstance();
        auto l = std::make_unique<RecordingDBLink>();
        link = l.get();
        rt->SetNetLink(std::move(l));
        rt->SeedDBRandom(7);
        // The description defines Item, Hero and six more classes from its loop over 2 to 7, eight
        // together.
        return rt->Substances().size() == 8;
    }
    VokD3D::SInstance* Make(uint32_t cls) {
        VokD3D::SInstance* i = rt->CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        // CreateInstance alone leaves the instance waiting; this call makes it live.
        if (i) rt->FiniAddInstance(i);
        return i;
    }
    static void SetText(VokD3D::SInstance* i, uint32_t slot, const char* text) {
        // The slot owns its text, so the old one is released before the pointer is replaced.
        VokD3D::FreeText(i->uData[slot].pcData);
        i->uData[slot].pcData = text ? VokD3D::DupText(text, std::strlen(text)) : nullptr;
    }
    static std::string TextOf(const VokD3D::SInstance* i, uint32_t slot) {
        const char* t = i->uData[slot].pcData;
        return t ? t : "<null>";
    }
    // A hero or item with every stored value set.
    VokD3D::SInstance* Filled(uint32_t cls, const char* name, int32_t n, float f = 0.5f) {
        VokD3D::SInstance* i = Make(cls);
        SetText(i, kDbName, name);
        i->uData[kDbN].nData = n;
        i->uData[kDbF].fData = f;
        i->uData[kDbOk].raw = 1;
        // With n at 3 the array holds 30, 31 and 32.
        for (int e = 0; e < 3; ++e) i->uData[kDbArr + e].nData = n * 10 + e;
        SetText(i, kDbNote, "note");
        if (cls == kDbHero) {
            i->uData[kDbAid].nData = n + 1000;
            SetText(i, kDbTag, "t0");
            SetText(i, kDbTag + 1, "t1");
        }
        return i;
    }
    void SetVar(int n, const char* text) { SetText(rt->RuleSpace(0).m_variableInstance, uint32_t(n), text); }

    TempDir dir;
    std::unique_ptr<VokD3D::CVokEvent> rt;
    RecordingDBLink* link = nullptr;
};

}  // namespace voktest
