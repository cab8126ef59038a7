// Shared by the fuzz targets of the database layer's answer readers: a
// server runtime with the stored game of the tests, three searches waiting
// (ids 1 plain, 2 periodic, 3 cache) and live instances, and an input read
// as one answer's items.
//
// Input: items back to back, each a u16 length and that many bytes; a
// length past the input takes what is left.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/game/runtime/database/DBGame.h"
#include "tests/support/TestPaths.h"

namespace vokfuzz {

inline void DBCheck(bool ok) {
    if (!ok) std::abort();
}

class DBFuzzLink : public VokD3D::NullNetLink {
public:
    bool SendDBItems(VokD3D::EDBPeer, const VokD3D::CDBItemList& msg) override {
        DBCheck(msg.Fits());
        return true;
    }
    int32_t CacheLinkState() override { return 4; }
};

struct DBWorld {
    VokD3D::CVokEvent rt;
    explicit DBWorld(const std::string& folder) {
        std::string json = folder + "/game.json";
        std::ofstream(json) << voktest::DBGameDescription();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        DBCheck(std::system(cmd.c_str()) == 0);
        rt.SetNetType(VokD3D::NET_ZONE_SERVER);
        DBCheck(rt.LoadUGD((folder + "/g/main.ugd").c_str(), false));
        rt.CreateVariableInstance();
        rt.SetNetLink(std::make_unique<DBFuzzLink>());
        rt.SetDBClock([] { return 0u; });
    }

    // Fresh searches and two live items named "a".
    void Reset() {
        rt.ClearAllRunData();
        rt.CreateVariableInstance();
        for (uint32_t id = 1; id <= 3; ++id) rt.DelSearchByID(id);
        std::vector<uint8_t> mask(VokD3D::SSearchInfo::kMaskBytes, 1);
        for (uint32_t id = 1; id <= 3; ++id)
            rt.DBSearchBegin(nullptr, 2, voktest::kDbItem, mask.data(), voktest::kDbExprNameIsONeil, id - 1, id,
                             id == 2 ? 1 : 0, 8);
        for (int k = 0; k < 2; ++k) {
            VokD3D::SInstance* i = rt.CreateInstance(voktest::kDbItem, 0, nullptr, nullptr, -1, 0);
            VokD3D::FreeText(i->uData[voktest::kDbName].pcData);
            i->uData[voktest::kDbName].pcData = VokD3D::DupText("a", 1);
            rt.FiniAddInstance(i);
            if (k == 0) rt.RequestActorLineInfo("a", i, voktest::kDbN);
        }
    }

    static VokD3D::CDBItemList Items(uint32_t id, const uint8_t* data, size_t size) {
        VokD3D::CDBItemList m(id);
        size_t at = 0;
        while (at + 2 <= size && m.items.size() < 16) {
            size_t n = data[at] | size_t(data[at + 1]) << 8;
            at += 2;
            n = std::min(n, size - at);
            // Each item in an allocation of its own: a read past it is caught.
            m.items.push_back({uint16_t(m.items.size()), std::string(reinterpret_cast<const char*>(data + at), n)});
            at += n;
        }
        return m;
    }

    // Everything the answer left is read back: held rows as values and as
    // instances, and every live text is ended.
    void ReadBack() {
        for (uint32_t id = 1; id <= 3; ++id) {
            VokD3D::SSearchInfo* s = rt.GetDBSearchInfo(id);
            if (!s) continue;
            DBCheck(s->nRowCount <= s->nMaximum);
            DBCheck(s->data.size() <= VokD3D::SSearchInfo::kDataBytes);
            for (uint32_t o : s->offsets) DBCheck(o < s->data.size());
            VokD3D::SInstance* target = rt.CreateInstance(voktest::kDbItem, 0, nullptr, nullptr, -1, 0);
            for (int r = 0; r < 3; ++r) {
                rt.DBReadInsAttrVal(target, voktest::kDbName, voktest::kDbItem, voktest::kDbName, id);
                rt.DBReadInsAttrVal(target, voktest::kDbN, voktest::kDbItem, voktest::kDbArr, id);
                rt.DBUpdateSearch(id);
            }
            rt.DelInstanceData(target);
            rt.DBReadInstance(voktest::kDbItem, id, 1);
        }
        const VokD3D::SSubstance& c = rt.Substances()[voktest::kDbItem];
        uint32_t n = 0;
        for (VokD3D::SInstance* i = c.psHead; i; i = i->psNext, ++n)
            for (uint32_t s = 0; s < i->nwSlotCount; ++s)
                if (c.TypeOf(s) == VokD3D::EDT_STRING && i->uData[s].pcData)
                    DBCheck(std::strlen(i->uData[s].pcData) < VokD3D::kDBTextLimit);
        DBCheck(n == c.ndCount);
        rt.FinishDelInstances();
    }
};

inline DBWorld& TheDBWorld(const char* target) {
    static RunFolder folder(target);
    static DBWorld* world = new DBWorld(folder.path);
    return *world;
}

}  // namespace vokfuzz
