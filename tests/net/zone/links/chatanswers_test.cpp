// The cache server's answers about players on other servers, as a zone
// server takes them: 50 ties a cached copy to the asking player, 51 unties
// it; hostile indexes and short messages are refused.
#include <gtest/gtest.h>

#include <functional>

#include "net/data/VokNetData.h"
// The macro renames the token LogCapture while the fixture header is read, so the class used below
// is InstanceLogCapture. The undef right after it keeps the renaming out of later code.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;
using voktest::SlotOf;

// Gives the value's four bytes as they lie in memory, so the order is little-endian just on a
// little-endian host.
std::string ChatLe(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Each test composes an answer in the shared message, calls the handler directly, and reads the
// result from the asker's slots.
class ChatAnswersTest : public voktest::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load(voktest::InstGame(), VokD3D::NET_ZONE_SERVER));
        net = &VokNet::InstallNetData(*rt);
        asker = Make(*rt, 0);
        ASSERT_NE(asker, nullptr);
        // 31 is the requester id the rows must name to find this player; 98 and 99 name nobody.
        asker->uData[SlotOf("aid")].nData = 31;
    }
    // Message `id` of class `sub`: an instance part (net id, then the
    // copy's actor id as a pair) when `copyId` is not 0, then the items.
    void Compose(uint32_t id, int32_t sub, int32_t copyId, const std::vector<int32_t>& items, bool lostByte,
                 uint8_t lost) {
        VokNet::CVokNetMsg& m = net->Msg();
        m.BNetAddMsgBegin(id);
        m.m_head.subId = sub;
        // An answer 51 carries no copy, so its rows pass 0 and the message starts with the plain
        // items.
        if (copyId) {
            m.BNetAddMsgIntData(0, 900 + copyId, 0);
            const std::string pair = ChatLe(int32_t(SlotOf("aid"))) + ChatLe(copyId);
            m.BNetAddMsgData(8000, int(pair.size()), pair.data(), 0);
        }
        for (int32_t v : items) m.BNetAddMsgIntData(1, v, 0);
        // 50 ends in a single byte after its four integers; leaving it out makes the message
        // short.
        if (lostByte) m.BNetAddMsgData(1, 1, &lost, 0);
        m.BNetGetMsgBegin();
    }
    // The asker is itself of class 0, so the count is 1 before the first row.
    int Count() const { return int(rt->Substances()[0].ndCount); }

    VokNet::CVokNetData* net = nullptr;
    SInstance* asker = nullptr;
};

// The rows share one asker and run in order, each starting from the state the last one left. A
// refused row therefore repeats the flag, link and count of the row before it.
TEST_F(ChatAnswersTest, CachedCopiesAreTiedAndUntied) {
    const int32_t aid = int32_t(SlotOf("aid")), hp = int32_t(SlotOf("hp")), ref = int32_t(SlotOf("ref")),
                  label = int32_t(SlotOf("label"));
    struct Row {
        const char* name;
        uint32_t id;
        int32_t sub, copyId;
        std::vector<int32_t> items;
        bool lostByte;
        uint8_t lost;
        // Kept in the hp slot, which the items name: 1 after a 50 with last byte 0, 2 with last
        // byte 1, 0 after a 51.
        int32_t flag;      // the asker's flag afterwards
        int32_t linkedId;  // actor id of the linked copy, 0 none
        // Untying does not delete the copy: the count stays 2 after the first 51. A refused 50
        // must discard its copy, so the count stays 3.
        int count;         // instances of class 0 afterwards
        const char8_t* log;  // a line the answer must log, or null
    };
    const std::vector<Row> rows = {
        {"50 ties a connected player's copy", 50, 0, 77, {aid, 31, hp, ref}, true, 0, 1, 77, 2, nullptr},
        {"51 unties it", 51, 0, 0, {aid, 31, hp, ref}, false, 0, 0, 0, 2, nullptr},
        {"50 of a disconnected player gives 2", 50, 0, 78, {aid, 31, hp, ref}, true, 1, 2, 78, 3, nullptr},
        {"50 without its requester discards the copy", 50, 0, 79, {aid, 99, hp, ref}, true, 0, 2, 78, 3,
         u8"请求方的玩家实例不存在：角色ID[99]"},
        {"50 with a zero index discards the copy", 50, 0, 80, {aid, 31, 0, ref}, true, 0, 2, 78, 3,
         u8"传入的消息属性值数据错误"},
        {"50 whose link slot is no reference is refused", 50, 0, 81, {aid, 31, hp, label}, true, 0, 2, 78, 3,
         u8"不是实例引用"},
        {"50 whose flag slot is past the class is refused", 50, 0, 82, {aid, 31, 5000, ref}, true, 0, 2, 78, 3,
         u8"不是实例引用"},
        {"50 without its last byte is dropped", 50, 0, 83, {aid, 31, hp, ref}, false, 0, 2, 78, 3, u8"消息项不全"},
        {"50 naming no class", 50, 9, 84, {aid, 31, hp, ref}, true, 0, 2, 78, 3, u8"创建好友实例失败：类别ID[9]"},
        {"51 without its requester changes nothing", 51, 0, 0, {aid, 98, hp, ref}, false, 0, 2, 78, 3,
         u8"请求方的玩家实例不存在：角色ID[98]"},
        {"51 short of items changes nothing", 51, 0, 0, {aid, 31, hp}, false, 0, 2, 78, 3, u8"消息项不全"},
        {"51 unties the second copy", 51, 0, 0, {aid, 31, hp, ref}, false, 0, 0, 0, 3, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so a line logged by an earlier row cannot satisfy this one.
        voktest::InstanceLogCapture capture;
        Compose(r.id, r.sub, r.copyId, r.items, r.lostByte, r.lost);
        if (r.id == 50) net->AnswerChatActLineInfo();
        else net->AnswerChatActLogout();
        EXPECT_EQ(asker->uData[hp].nData, r.flag);
        SInstance* linked = asker->uData[ref].psData;
        EXPECT_EQ(linked ? linked->uData[aid].nData : 0, r.linkedId);
        // The link must still point at a live instance after a later copy was discarded.
        if (linked) {
            EXPECT_TRUE(rt->InstanceValid(linked));
        }
        EXPECT_EQ(Count(), r.count);
        if (r.log) {
            const std::string text = capture.Take();
            EXPECT_NE(text.find(voktest::U8(r.log)), std::string::npos) << text;
        }
    }
}

}  // namespace
