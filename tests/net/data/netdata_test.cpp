// Instance messages of the network layer: what is written, what is read
// back, what the wire may not do, waiting references, the net-id index and
// cache ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "net/data/VokNetData.h"
// The runtime's instance fixture brings a log capture of its own; the
// resource fixtures of the link tests have another by the same name.
#define LogCapture InstanceLogCapture
#include "tests/game/runtime/instances/InstanceFixture.h"
#undef LogCapture

namespace {

using VokD3D::SInstance;
using VokNet::CVokNetMsg;
using voktest::SlotOf;

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the machine: 0x1234 becomes 34 12 00 00. The cast to unsigned lets a
// negative value be shifted bit by bit, so -1 gives four bytes of FF.
Bytes I32(int32_t v) {
    Bytes b(4);
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(v) >> (8 * i));
    return b;
}
// Builds the value of a pair item: slot and value as two 4-byte integers, 8 bytes a pair, with no
// count in front.
Bytes Pairs(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    Bytes b;
    for (auto [slot, value] : pairs) {
        Bytes s = I32(slot), v = I32(value);
        b.insert(b.end(), s.begin(), s.end());
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}
// The end mark belongs to the item, so "xy" takes 3 bytes and an empty text takes 1.
Bytes TextItem(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

struct WireItem {
    int key;
    Bytes value;
};

// Holds the network layer on top of the instance fixture. A test first calls Boot, then either
// builds a message with Compose and lets a reader take it, or fills one from an instance and
// inspects it with Layout and PairItem.
class NetDataTest : public voktest::InstanceTest {
protected:
    // The fixture's game with the cache-id and action slots in both classes.
    void Boot(VokD3D::ENetType mode) {
        std::string d = game.Description();
        const std::string from = R"({"index": 3})";
        // The replacement is 41 characters long and contains the searched text again at offset 14.
        // Going on at offset 40 steps over that copy; a search from the start of the replacement
        // would never end.
        for (size_t at = d.find(from); at != std::string::npos; at = d.find(from, at + 40))
            d.replace(at, from.size(), R"({"index": 2}, {"index": 3}, {"index": 10})");
        ASSERT_TRUE(voktest::MakeGameData(dir.path(), d));
        rt = Start(mode);
        ASSERT_EQ(rt->Substances().size(), 2u);
        // The network layer is installed on the runtime just started, so the pointer has to be
        // fetched anew after each Boot.
        net = &VokNet::InstallNetData(*rt);
    }
    // One message buffer serves both directions: Compose writes into it and the readers under test
    // read from it, so composing again discards what was there.
    CVokNetMsg& Msg() { return net->Msg(); }
    uint32_t Count(unsigned cls) const { return rt->Substances()[cls].nwAttribNum; }
    // Puts a message into the buffer as if it had arrived. The values are raw bytes, which lets a
    // test give an item a length that no proper sender would use.
    void Compose(uint32_t id, int32_t sub, const std::vector<WireItem>& items) {
        CVokNetMsg& m = Msg();
        m.BNetAddMsgBegin(id);
        m.m_head.subId = sub;
        for (const WireItem& i : items)
            ASSERT_TRUE(m.BNetAddMsgData(i.key, int(i.value.size()), i.value.data(), 0)) << i.key;
    }
    // Keys and lengths of the message's items.
    std::vector<std::pair<int, int>> Layout() {
        std::vector<std::pair<int, int>> out;
        const uint8_t* p = Msg().Items();
        uint32_t at = 0;
        for (unsigned n = 0; n < Msg().m_head.itemCount; ++n) {
            // Each item starts with a 2-byte key and a 2-byte length, low byte first, followed by
            // the value. An item with one pair takes 4 + 8 = 12 bytes.
            const int key = p[at] | p[at + 1] << 8, length = p[at + 2] | p[at + 3] << 8;
            out.emplace_back(key, length);
            at += 4 + uint32_t(length);
        }
        return out;
    }
    // Gives the pair item flattened as slot, value, slot, value. A message without that item and
    // one whose item is empty both give an empty vector.
    std::vector<int32_t> PairItem() {
        const uint8_t* p = Msg().Items();
        uint32_t at = 0;
        for (unsigned n = 0; n < Msg().m_head.itemCount; ++n) {
            const int key = p[at] | p[at + 1] << 8, length = p[at + 2] | p[at + 3] << 8;
            if (key == VokNet::kItemPairs) {
                std::vector<int32_t> v(size_t(length) / 4);
                // Copied rather than read through an int pointer, because texts of odd length in
                // front can leave the item unaligned.
                memcpy(v.data(), p + at + 4, size_t(length));
                return v;
            }
            at += 4 + uint32_t(length);
        }
        return {};
    }
    void MaskOnly(std::initializer_list<uint32_t> slots) {
        // The mask outlives a single message, so it is cleared in full before the wanted slots are
        // set; leftovers would be sent too.
        uint8_t* mask = net->SendMask();
        std::fill(mask, mask + net->SendMaskSize(), 0);
        for (uint32_t s : slots) mask[s] = 1;
    }
    // The slot owns its text: the old one is freed and a copy is stored. Null and "" are different
    // here, and the tests depend on that.
    void SetText(SInstance* i, uint32_t slot, const char* text) {
        VokD3D::FreeText(i->uData[slot].pcData);
        i->uData[slot].pcData = text ? VokD3D::DupText(text, strlen(text)) : nullptr;
    }
    SInstance* WithNetId(unsigned cls, uint32_t id) {
        SInstance* i = Make(*rt, cls);
        // Writing slot 0 directly tells the index nothing. NoteNetId has to follow, or lookups by
        // net id would miss this instance.
        i->uData[0].raw = id;
        rt->NoteNetId(i);
        return i;
    }
    // Every slot of an instance as text, to see that a refusal changed
    // nothing.
    std::vector<std::string> Snapshot(SInstance* i) {
        std::vector<std::string> out;
        // A null text is written as (null), so it stays distinct from an empty one. Other slots
        // are shown by their raw bits: -7 appears as 4294967289.
        for (uint32_t s = 0; s < i->nwSlotCount; ++s)
            out.push_back(i->pndType[s] == VokD3D::EDT_STRING ? (i->uData[s].pcData ? i->uData[s].pcData : "(null)")
                                                              : std::to_string(i->uData[s].raw));
        return out;
    }

    VokNet::CVokNetData* net = nullptr;
};

TEST_F(NetDataTest, EdgeCasesOfInstanceMessages) {
    // Each case names the network mode it needs, since a client and a zone server treat the same
    // message differently, for example when a reference is unknown.
    struct Case {
        const char* name;
        VokD3D::ENetType mode;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"only texts sent: item 0, the texts and an empty pair item", VokD3D::NET_ZONE_SERVER,
         [&] {
             SInstance* i = Make(*rt, 0);
             SetText(i, SlotOf("label"), "xy");
             SetText(i, SlotOf("names"), "a");
             MaskOnly({SlotOf("label"), SlotOf("names")});
             // The caller chooses the message id beforehand; filling keeps it and sets the sub id
             // to the instance's class.
             Msg().m_head.id = VokNet::EMT_NEW_INSTANCE;
             ASSERT_TRUE(net->FillMsgFromInstance(i));
             EXPECT_EQ(Msg().m_head.id, VokNet::EMT_NEW_INSTANCE);
             EXPECT_EQ(Msg().m_head.subId, 0);
             // The net id comes first, then the texts in slot order, whatever order they were set
             // in. The lengths 2 and 3 include the end marks. The pair item is written even when
             // it is empty.
             const std::vector<std::pair<int, int>> want = {
                 {0, 4}, {int(SlotOf("names")), 2}, {int(SlotOf("label")), 3}, {8000, 0}};
             EXPECT_EQ(Layout(), want);
         }},
        {"a text slot without text travels as a pair of value 0", VokD3D::NET_ZONE_SERVER,
         [&] {
             SInstance* i = Make(*rt, 0);
             SetText(i, SlotOf("label"), nullptr);
             i->uData[SlotOf("hp")].raw = 9;
             MaskOnly({SlotOf("hp"), SlotOf("label")});
             ASSERT_TRUE(net->FillMsgFromInstance(i));
             // A null text can't be a text item, since that would arrive as an empty text. A pair
             // with value 0 says null instead.
             EXPECT_EQ(PairItem(), (std::vector<int32_t>{int32_t(SlotOf("hp")), 9, int32_t(SlotOf("label")), 0}));
         }},
        {"nothing masked writes nothing", VokD3D::NET_ZONE_SERVER,
         [&] {
             MaskOnly({});
             EXPECT_FALSE(net->FillMsgFromInstance(Make(*rt, 0)));
         }},
        {"a reference that has not arrived waits, once per slot, and is resolved", VokD3D::NET_CLIENT,
         [&] {
             SInstance* holder = WithNetId(0, 5);
             const uint32_t ref = SlotOf("ref");
             Compose(VokNet::EMT_NEW_INSTANCE, 0, {{0, I32(5)}, {8000, Pairs({{int32_t(ref), 77}})}});
             ASSERT_GE(net->GetNetInstance(holder), 0);
             EXPECT_EQ(holder->uData[ref].psData, nullptr);
             Compose(VokNet::EMT_MODIFY_ATTRIB, 0, {{0, I32(5)}, {8000, Pairs({{int32_t(ref), 78}})}});
             ASSERT_GE(net->GetNetInstance(holder), 0);
             // The second message points the same slot at 78, so the wait for 77 is replaced and
             // not joined by another. Otherwise a late 77 could overwrite the newer reference.
             ASSERT_EQ(rt->PendingRefs().size(), 1u);
             EXPECT_EQ(rt->PendingRefs().front().netId, 78u);
             // Nothing has net id 78 yet, so the attempt must leave the entry waiting.
             net->ResolveWaitingRefs();
             EXPECT_EQ(rt->PendingRefs().size(), 1u);
             SInstance* target = WithNetId(1, 78);
             // Both flags are cleared so the checks below see just what resolving sets: the cast
             // flag, but not the modify flag.
             holder->pcCastFlag[ref] = 0;
             holder->pcModify[ref] = 0;
             net->ResolveWaitingRefs();
             EXPECT_EQ(holder->uData[ref].psData, target);
             EXPECT_EQ(holder->pcCastFlag[ref], 1);
             EXPECT_EQ(holder->pcModify[ref], 0) << "what the server sent is not sent back";
             EXPECT_TRUE(rt->PendingRefs().empty());
         }},
        {"a reference that is there ends the slot's wait", VokD3D::NET_CLIENT,
         [&] {
             SInstance* holder = WithNetId(0, 5);
             SInstance* target = WithNetId(1, 6);
             const uint32_t ref = SlotOf("ref");
             Compose(VokNet::EMT_MODIFY_ATTRIB, 0, {{0, I32(5)}, {8000, Pairs({{int32_t(ref), 99}})}});
             ASSERT_GE(net->GetNetInstance(holder), 0);
             Compose(VokNet::EMT_MODIFY_ATTRIB, 0, {{0, I32(5)}, {8000, Pairs({{int32_t(ref), 6}})}});
             ASSERT_GE(net->GetNetInstance(holder), 0);
             EXPECT_EQ(holder->uData[ref].psData, target);
             // The wait for 99 has to go once 6 is in place, or an instance 99 arriving later
             // would take the slot over.
             EXPECT_TRUE(rt->PendingRefs().empty());
         }},
        {"a server makes no waiting references", VokD3D::NET_ZONE_SERVER,
         [&] {
             SInstance* holder = Make(*rt, 0);
             Compose(VokNet::EMT_MODIFY_ATTRIB, 0, {{0, I32(1)}, {8000, Pairs({{int32_t(SlotOf("ref")), 999}})}});
             ASSERT_GE(net->GetNetInstance(holder), 0);
             EXPECT_TRUE(rt->PendingRefs().empty());
         }},
        {"walk ordered while walking stays walking, marked changed", VokD3D::NET_CLIENT,
         [&] {
             SInstance* walker = WithNetId(0, 5);
             SInstance* stander = WithNetId(0, 6);
             walker->uData[10].raw = 80;
             stander->uData[10].raw = 83;
             // Cleared first, because the value alone can't show that the order was noticed: 80
             // stays 80 when 65 arrives, and the cast flag is the visible trace. The other
             // instance, at 83, simply takes 65.
             walker->pcModify[10] = 0;
             walker->pcCastFlag[10] = 0;
             for (uint32_t id : {5u, 6u}) {
                 Compose(VokNet::EMT_MODIFY_ATTRIB, 0, {{0, I32(int32_t(id))}, {8000, Pairs({{10, 65}})}});
                 ASSERT_TRUE(net->NetModifyAttrib());
             }
             EXPECT_EQ(walker->uData[10].nData, 80);
             EXPECT_EQ(walker->pcCastFlag[10], 1);
             EXPECT_EQ(walker->pcModify[10], 0);
             EXPECT_EQ(stander->uData[10].nData, 65);
         }},
        {"a change for an instance that is not there is ignored", VokD3D::NET_CLIENT,
         [&] {
             WithNetId(0, 5);
             Compose(VokNet::EMT_MODIFY_ATTRIB, 0, {{0, I32(404)}, {8000, Pairs({{10, 65}})}});
             // An unknown net id is an ordinary event and answers true; Refused is kept for
             // messages that are malformed.
             EXPECT_TRUE(net->NetModifyAttrib());
             EXPECT_FALSE(net->Refused());
         }},
        {"a deletion marks the instance and lists it", VokD3D::NET_CLIENT,
         [&] {
             SInstance* i = WithNetId(1, 8);
             Compose(VokNet::EMT_DEL_INSTANCE, 1, {{0, I32(8)}});
             ASSERT_TRUE(net->NetDelInstance());
             // Deletion is deferred: slot 1 becomes 63 and the instance is listed, but it still
             // exists, which is why it can be examined here.
             EXPECT_EQ(i->uData[1].nData, 63);
             EXPECT_TRUE(rt->IsListedForDeletion(i));
             // The same net id under class 0 finds nothing, as the instance belongs to class 1.
             // The lookup goes by class and id together.
             Compose(VokNet::EMT_DEL_INSTANCE, 0, {{0, I32(8)}});
             EXPECT_FALSE(net->NetDelInstance());
         }},
        {"reading without flags takes the cache text, cache id and leaves flags", VokD3D::NET_CLIENT,
         [&] {
             SInstance* i = Make(*rt, 0);
             // Cleared so that the count at the end of the case speaks for the read alone.
             std::fill(i->pcModify.get(), i->pcModify.get() + i->nwSlotCount, 0);
             Compose(VokNet::EMT_CACHE_ACTOR_DATA, 0,
                     {{8001, TextItem("note")}, {2, I32(1234)}, {int(SlotOf("tag")), TextItem("t")},
                      {8000, Pairs({{int32_t(SlotOf("hp")), 3}})}, {0, I32(42)}});
             // Room for two characters and the end mark: "note" is cut to "no", and the read still
             // succeeds.
             char note[3];
             const int at = net->GetDataFromMsg(i, note, sizeof note);
             ASSERT_GT(at, 0);
             EXPECT_STREQ(note, "no");
             EXPECT_EQ(i->uData[2].nData, 1234);
             EXPECT_STREQ(i->uData[SlotOf("tag")].pcData, "t");
             EXPECT_EQ(i->uData[SlotOf("hp")].nData, 3);
             EXPECT_EQ(std::count(i->pcModify.get(), i->pcModify.get() + i->nwSlotCount, 1), 0);
             // The caller reads on after item 8000.
             int32_t after = 0;
             ASSERT_TRUE(Msg().BNetGetMsgIntData(after));
             EXPECT_EQ(after, 42);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runtime for each case, so waiting references, flags and net ids don't carry
        // over.
        Boot(c.mode);
        c.run();
    }
}

// One attribute, every element, from a packed buffer: by type, with the
// cursor moved past exactly what it took; an empty text becomes null. Every
// buffer cut short of an attribute answers 0 and reads nothing past its end
// (each cut lies in an allocation of its own size).
TEST_F(NetDataTest, AnAttributeIsReadFromAPackedBuffer) {
    Boot(VokD3D::NET_CLIENT);
    // Joins byte strings, to build arrays and to add bytes behind an attribute.
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    struct Row {
        const char* name;
        const char* attr;
        Bytes bytes;
        std::vector<std::string> want;  // each element as Snapshot writes it
    } rows[] = {
        {"an integer", "hp", I32(-7), {std::to_string(uint32_t(-7))}},
        {"an array of three", "arr", cat({I32(1), I32(2), I32(3)}), {"1", "2", "3"}},
        {"texts: an empty one is null", "names", cat({TextItem(""), TextItem("abc")}), {"(null)", "abc"}},
        {"a bool is one byte", "flag", Bytes{1}, {"1"}},
        {"a float is its 4 bytes", "speed", I32(0x40200000), {std::to_string(0x40200000u)}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SInstance* i = Make(*rt, 0);
        // An old text is put in first, so the empty text read from the buffer has to replace it
        // with null and not merely leave the slot alone.
        SetText(i, SlotOf("names"), "old");
        const uint32_t slot = SlotOf(r.attr);
        Bytes buffer = cat({r.bytes, Bytes{0xEE, 0xEE}});  // what follows stays unread
        const char* cursor = reinterpret_cast<const char*>(buffer.data());
        EXPECT_EQ(net->NetReadIntanceFromBuffer(cursor, cursor + buffer.size(), slot, i), 1);
        // The three-element array takes 12 bytes; the two texts take 1 + 4 = 5. The two filler
        // bytes must not be consumed.
        EXPECT_EQ(size_t(cursor - reinterpret_cast<const char*>(buffer.data())), r.bytes.size());
        const std::vector<std::string> got = Snapshot(i);
        for (size_t e = 0; e < r.want.size(); ++e) EXPECT_EQ(got[slot + e], r.want[e]) << e;
        // Tries every shorter length. For the texts, a cut after 1 byte holds a complete first
        // element and must still answer 0, since the attribute is read whole or not at all.
        for (size_t cut = 0; cut < r.bytes.size(); ++cut) {
            std::unique_ptr<char[]> part(new char[cut ? cut : 1]);
            std::memcpy(part.get(), r.bytes.data(), cut);
            const char* at = part.get();
            EXPECT_EQ(net->NetReadIntanceFromBuffer(at, part.get() + cut, slot, i), 0) << cut;
        }
    }
    // An attribute the class does not have reads nothing.
    SInstance* i = Make(*rt, 0);
    Bytes some = I32(5);
    const char* cursor = reinterpret_cast<const char*>(some.data());
    // The slot count is the first index past the class. The buffer has enough bytes, so the 0
    // comes from the slot and the cursor must stay.
    EXPECT_EQ(net->NetReadIntanceFromBuffer(cursor, cursor + 4, Count(0), i), 0);
    EXPECT_EQ(cursor, reinterpret_cast<const char*>(some.data()));
}

// Each message has one flaw. The reader must report failure, set the refused state, write a log
// line and leave the instance exactly as it was.
TEST_F(NetDataTest, HostileMessagesAreRefusedWhole) {
    // Picks the entry point: the two plain readers, with flags and without, or the handlers for a
    // change and a deletion.
    enum Reader { kFlags, kNoFlags, kModify, kDelete };
    struct Case {
        const char* name;
        Reader reader;
        int32_t sub;
        // A function rather than a list, because several flaws are placed relative to the slot
        // count, which is known once the game has been started.
        std::function<std::vector<WireItem>(uint32_t count)> items;
    };
    auto hp = [] { return int32_t(SlotOf("hp")); };
    const std::vector<Case> cases = {
        {"pair index at the slot count", kFlags, 0,
         [&](uint32_t n) { return std::vector<WireItem>{{0, I32(5)}, {8000, Pairs({{hp(), 1}, {int32_t(n), 1}})}}; }},
        {"negative pair index", kFlags, 0,
         [&](uint32_t) { return std::vector<WireItem>{{0, I32(5)}, {8000, Pairs({{hp(), 1}, {-1, 1}})}}; }},
        {"pair index at the count, read without flags", kNoFlags, 0,
         [&](uint32_t n) { return std::vector<WireItem>{{0, I32(5)}, {8000, Pairs({{hp(), 1}, {int32_t(n), 1}})}}; }},
        {"text key 7999", kFlags, 0, [](uint32_t) { return std::vector<WireItem>{{0, I32(5)}, {7999, TextItem("x")}}; }},
        {"text key at the count", kNoFlags, 0,
         [](uint32_t n) { return std::vector<WireItem>{{0, I32(5)}, {int(n), TextItem("x")}}; }},
        {"pair item of 12 bytes", kFlags, 0,
         [&](uint32_t) {
             Bytes b = Pairs({{hp(), 1}});
             // One pair is 8 bytes, so 12 is a pair and a half and can't be split evenly.
             b.resize(12);
             return std::vector<WireItem>{{0, I32(5)}, {8000, b}};
         }},
        {"nonzero pair value for a text slot", kFlags, 0,
         [](uint32_t) {
             // In a pair, a text slot accepts just 0, meaning no text. Any other number would have
             // to be stored where a text pointer belongs.
             return std::vector<WireItem>{{0, I32(5)}, {8000, Pairs({{int32_t(SlotOf("label")), 0x1234}})}};
         }},
        {"net id of 3 bytes", kFlags, 0, [](uint32_t) { return std::vector<WireItem>{{0, Bytes{1, 2, 3}}}; }},
        {"cache id of 5 bytes", kNoFlags, 0, [](uint32_t) { return std::vector<WireItem>{{2, Bytes(5, 1)}}; }},
        {"change for class 9999", kModify, 9999,
         [&](uint32_t) { return std::vector<WireItem>{{0, I32(5)}, {8000, Pairs({{hp(), 1}})}}; }},
        {"change with a 3-byte net id", kModify, 0,
         [&](uint32_t) { return std::vector<WireItem>{{0, Bytes{5, 0, 0}}, {8000, Pairs({{hp(), 1}})}}; }},
        {"change with a pair past the class", kModify, 0,
         [&](uint32_t n) { return std::vector<WireItem>{{0, I32(5)}, {8000, Pairs({{int32_t(n + 5), 1}})}}; }},
        {"deletion for class -1", kDelete, -1, [](uint32_t) { return std::vector<WireItem>{{0, I32(5)}}; }},
        {"deletion with a 3-byte net id", kDelete, 0, [](uint32_t) { return std::vector<WireItem>{{0, Bytes{5, 0, 0}}}; }},
        {"deletion without items", kDelete, 0, [](uint32_t) { return std::vector<WireItem>{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(VokD3D::NET_CLIENT);
        SInstance* i = WithNetId(0, 5);
        const std::vector<std::string> before = Snapshot(i);
        // The message id is the same for each case, as the readers are called directly and not
        // chosen by id.
        Compose(VokNet::EMT_MODIFY_ATTRIB, c.sub, c.items(Count(0)));
        // Capture starts after the message is composed, so the line looked for below comes from
        // the reader.
        voktest::InstanceLogCapture log;
        bool ok = true;
        switch (c.reader) {
        // The two plain readers report failure as a negative number, the handlers as false; both
        // are brought to one bool.
        case kFlags: ok = net->GetNetInstance(i) >= 0; break;
        case kNoFlags: ok = net->GetDataFromMsg(i) >= 0; break;
        case kModify: ok = net->NetModifyAttrib(); break;
        case kDelete: ok = net->NetDelInstance(); break;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(net->Refused());
        EXPECT_NE(log.Take().find("refused"), std::string::npos);
        EXPECT_EQ(Snapshot(i), before);
        EXPECT_FALSE(rt->IsListedForDeletion(i));
    }
}

TEST_F(NetDataTest, FilledRandomInstancesReadBackWhole) {
    Boot(VokD3D::NET_ZONE_SERVER);
    // A fixed seed gives the same instances on each run, so a failing slot can be reproduced.
    std::mt19937 rng(6907);
    std::vector<SInstance*> targets;
    // Instances of both classes for references to point at. They live through all rounds, so a
    // source's reference stays resolvable when its message is read back.
    for (int n = 0; n < 8; ++n) targets.push_back(Make(*rt, n % 2));
    const uint32_t count = Count(0);
    uint8_t* mask = net->SendMask();
    for (int round = 0; round < 40; ++round) {
        SInstance* source = Make(*rt, 0);
        // Slot 0 is left out: it is the net id, which goes out as an item of its own and keeps the
        // value Make gave it.
        for (uint32_t s = 1; s < count; ++s) {
            mask[s] = source->pndType[s] != VokD3D::EDT_ABSENT;
            switch (source->pndType[s]) {
            case VokD3D::EDT_STRING: {
                // Lengths run from -1 to 4: -1 stands for null and 0 for an empty text, so both
                // appear among the ordinary ones.
                const int len = int(rng() % 6) - 1;
                SetText(source, s, len < 0 ? nullptr : std::string(size_t(len), char('a' + rng() % 26)).c_str());
                break;
            }
            // About one reference in three is null; the others point at one of the eight targets.
            case VokD3D::EDT_INSTANCE: source->uData[s].psData = rng() % 3 ? targets[rng() % targets.size()] : nullptr; break;
            case VokD3D::EDT_BOOL: source->uData[s].raw = rng() % 2; break;
            // Lies between about -1428.6 and 1428.4, so it is always an ordinary number, mostly
            // with a fraction that fills the mantissa.
            case VokD3D::EDT_FLOAT: source->uData[s].fData = float(int(rng() % 20000) - 10000) / 7.0f; break;
            default: source->uData[s].raw = uint32_t(rng()); break;
            }
        }
        Msg().m_head.id = VokNet::EMT_NEW_INSTANCE;
        ASSERT_TRUE(net->FillMsgFromInstance(source));
        // Through the wire form, as a link carries it.
        std::vector<uint8_t> wire(Msg().MsgSize());
        Msg().WriteWire(wire.data());
        // The message is emptied before it is read from the wire form. Otherwise the items just
        // written could hide a read that did nothing.
        Msg().BNetAddMsgBegin(0);
        ASSERT_TRUE(Msg().ReadWire(wire.data(), wire.size()));
        SInstance* copy = Make(*rt, 0);
        ASSERT_GE(net->GetNetInstance(copy), 0);
        // Starts at 0 here: the net id must have arrived too.
        for (uint32_t s = 0; s < count; ++s) {
            const uint32_t type = source->pndType[s];
            if (type == VokD3D::EDT_STRING) {
                const char* a = source->uData[s].pcData;
                const char* b = copy->uData[s].pcData;
                // An empty text arrives as one.
                EXPECT_STREQ(a ? a : "", b ? b : "") << "slot " << s;
                // The comparison above treats null and empty alike; this one keeps them apart.
                EXPECT_EQ(a == nullptr, b == nullptr) << "slot " << s;
            } else if (type != VokD3D::EDT_ABSENT) {
                EXPECT_EQ(source->uData[s].raw, copy->uData[s].raw) << "slot " << s << " type " << type;
            }
        }
        // The copy now carries the source's net id, so it is removed before the next round.
        ASSERT_TRUE(rt->DelInstance(copy));
    }
}

// The Python peer knows the instance-message layout from its description
// alone: it reads what we write, and we read what it writes.
TEST_F(NetDataTest, InstanceMessagesAgreeWithThePythonPeer) {
    Boot(VokD3D::NET_ZONE_SERVER);
    // Slots are listed singly: both elements of names, but elements 0 and 2 of arr, so a gap
    // inside an array must survive the trip.
    const std::vector<uint32_t> texts = {SlotOf("names"), SlotOf("names") + 1, SlotOf("label"), SlotOf("tag")};
    const std::vector<uint32_t> ints = {SlotOf("hp"), SlotOf("arr"), SlotOf("arr") + 2, SlotOf("secret"),
                                        SlotOf("aid")};
    std::mt19937 rng(314);
    std::vector<uint8_t> file;
    std::string want;
    for (int n = 0; n < 25; ++n) {
        SInstance* i = Make(*rt, 0);
        std::vector<std::pair<uint32_t, std::string>> items;  // slot -> "t:..." or "p:..."
        for (uint32_t t : texts) {
            const bool none = rng() % 4 == 0;
            // Letters a to h, 1 to 7 of them: without spaces each text stays one word in the
            // described line.
            const std::string text(size_t(rng() % 7 + 1), char('a' + rng() % 8));
            SetText(i, t, none ? nullptr : text.c_str());
            items.emplace_back(t, none ? "p:" + std::to_string(t) + ":0" : "t:" + std::to_string(t) + ":" + text);
        }
        for (uint32_t p : ints) {
            i->uData[p].raw = uint32_t(rng());
            items.emplace_back(p, "p:" + std::to_string(p) + ":" + std::to_string(i->uData[p].nData));
        }
        // Items are collected by kind but sent by slot, so the expected line has to be put into
        // slot order.
        std::sort(items.begin(), items.end());
        std::string line = "inst 0 " + std::to_string(i->uData[0].ndData), pairs;
        // Texts are written straight to the line and pairs collected to go after them, as in the
        // message, where the pair item follows the texts.
        for (const auto& [slot, text] : items) (text[0] == 't' ? line : pairs) += " " + text;
        want += line + pairs + "\n";
        MaskOnly({});
        for (uint32_t t : texts) net->SendMask()[t] = 1;
        for (uint32_t p : ints) net->SendMask()[p] = 1;
        Msg().m_head.id = VokNet::EMT_NEW_INSTANCE;
        ASSERT_TRUE(net->FillMsgFromInstance(i));
        const size_t at = file.size();
        // Messages are laid back to back with nothing between; a reader finds the next one from
        // the size in the header.
        file.resize(at + Msg().MsgSize());
        Msg().WriteWire(file.data() + at);
    }
    {
        // The inner block closes the file, so its content is written out before the script opens
        // it.
        std::ofstream out(dir.file("ours.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    std::string cmd = "python3 '" + voktest::SourcePath("tools/voknet.py") + "' inst-describe '" +
                      dir.file("ours.bin") + "' > '" + dir.file("ours.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream described(dir.file("ours.txt"));
    std::stringstream got;
    got << described.rdbuf();
    EXPECT_EQ(got.str(), want);

    // And back: the peer's messages read into instances.
    auto list = [](const std::vector<uint32_t>& slots) {
        std::string l;
        for (uint32_t s : slots) l += (l.empty() ? "" : ",") + std::to_string(s);
        return l;
    };
    // Now the script is told the same slots, writes 30 messages to one file and prints the line
    // expected for each.
    cmd = "python3 '" + voktest::SourcePath("tools/voknet.py") + "' inst-gen 17 30 0 " + list(texts) + " " +
          list(ints) + " '" + dir.file("theirs.bin") + "' > '" + dir.file("theirs.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir.file("theirs.bin"), std::ios::binary);
    std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream lines(dir.file("theirs.txt"));
    // Marks an integer slot the message did not mention. The messages may leave slots out, and an
    // old value would look like one that was read.
    constexpr uint32_t kUnset = 0x7ABCDEF1;
    size_t at = 0;
    int read = 0;
    for (std::string expected; std::getline(lines, expected); ++read) {
        ASSERT_LE(at + 20, theirs.size());
        // The header is 20 bytes, with the length of the items at 18 and 19, low byte first: 10 01
        // means 272, so the message is 292 bytes long.
        const size_t size = 20 + (theirs[at + 18] | theirs[at + 19] << 8);
        ASSERT_TRUE(Msg().ReadWire(theirs.data() + at, size));
        at += size;
        SInstance* i = Make(*rt, 0);
        // Cleared so that a text in the result can only have come from the message.
        for (uint32_t t : texts) SetText(i, t, nullptr);
        for (uint32_t p : ints) i->uData[p].raw = kUnset;
        ASSERT_GE(net->GetNetInstance(i), 0) << expected;
        std::string line = "inst " + std::to_string(Msg().m_head.subId) + " " + std::to_string(i->uData[0].ndData);
        for (uint32_t t : texts)
            if (i->uData[t].pcData) line += " t:" + std::to_string(t) + ":" + i->uData[t].pcData;
        for (uint32_t p : ints)
            if (i->uData[p].ndData != kUnset) line += " p:" + std::to_string(p) + ":" + std::to_string(i->uData[p].nData);
        EXPECT_EQ(line, expected);
    }
    EXPECT_EQ(read, 30);
    // The last message must end where the file ends; bytes left over would mean that lines and
    // messages don't match.
    EXPECT_EQ(at, theirs.size());
}

// Few ids: many instances share each. Many ids: the index's table grows
// several times, and removals leave holes inside runs of colliding ids.
TEST_F(NetDataTest, NetIdIndexAnswersAsTheWalk) {
    const struct {
        uint32_t ids;
        int steps;
    } kCases[] = {{12, 600}, {5000, 2000}};
    for (const auto& c : kCases) {
        SCOPED_TRACE("ids " + std::to_string(c.ids));
        Boot(VokD3D::NET_CLIENT);
        std::mt19937 rng(42);
        std::vector<SInstance*> live;
        for (int step = 0; step < c.steps; ++step) {
            // Of ten draws, four create, three give a new net id, two delete and one changes the
            // id through a message. With no live instance, the step creates one.
            const unsigned op = rng() % 10;
            if (op < 4 || live.empty()) {
                live.push_back(WithNetId(rng() % 2, rng() % c.ids));
            } else if (op < 7) {
                SInstance* i = live[rng() % live.size()];
                i->uData[0].raw = rng() % c.ids;
                // The instance has to be filed under its new id and no longer be found under the
                // old one; both show in the comparison.
                rt->NoteNetId(i);
            } else if (op < 9) {
                const size_t at = rng() % live.size();
                ASSERT_TRUE(rt->DelInstance(live[at]));
                // The pointer is dead after the deletion and must leave the list before the next
                // draw.
                live.erase(live.begin() + long(at));
            } else {
                // A net id read from a message goes through the index too.
                SInstance* i = live[rng() % live.size()];
                Compose(VokNet::EMT_MODIFY_ATTRIB, int32_t(i->ndSubID), {{0, I32(int32_t(rng() % c.ids))}});
                ASSERT_GE(net->GetNetInstance(i), 0);
            }
            // Every id when they are few; else a few live ones and a few at
            // random, most of them filed under nothing.
            std::vector<uint32_t> asked;
            // With 12 ids this asks 0 to 12: the ones in use and 12 itself, which is never given
            // out and must find nothing.
            for (uint32_t id = 0; id < std::min<uint32_t>(c.ids + 1, 13); ++id) asked.push_back(id);
            for (int k = 0; c.ids > 12 && !live.empty() && k < 8; ++k) {
                asked.push_back(live[rng() % live.size()]->uData[0].ndData);
                asked.push_back(rng() % (c.ids + 1));
            }
            for (uint32_t id : asked) {
                // Null counts as an answer too: where the walk finds nothing, so must the index.
                ASSERT_EQ(net->GetInstanceFromNetID(id), rt->ScanInstanceByNetId(id)) << "step " << step << " id " << id;
                // An attribute change names its class: the first of that class
                // in its list, never one of another class with the same id.
                for (uint32_t cls = 0; cls < 2; ++cls) {
                    SInstance* first = nullptr;
                    for (SInstance* i = rt->Substances()[cls].psHead; i && !first; i = i->psNext)
                        if (i->uData[0].ndData == id) first = i;
                    // Compared with a walk of that class alone. When both classes hold an instance
                    // with this id, the two calls give different answers.
                    ASSERT_EQ(net->FindByNetId(rt->MutableSubstance(cls), id), first)
                        << "step " << step << " class " << cls << " id " << id;
                }
            }
        }
    }
}

// An id is unit times 100000000 plus map times 1000000 plus a counter, and must fit 32 bits. Unit
// 42 with map 93 ends at 4293999999, below the limit of 4294967295; map 94 would reach 4294999999.
// Map 100 would run into the next unit, and machine 100, at 10000 ids each, into the next map.
TEST(CacheIds, RangesThatKeepIdsApart) {
    struct {
        int32_t unit, map, machine;
        bool machineSet, valid;
    } cases[] = {
        {1, 1, 0, false, true},     {42, 93, 0, false, true},  {42, 94, 0, false, false},
        {43, 1, 0, false, false},   {1, 100, 0, false, false}, {1, 1, 99, true, true},
        {1, 1, 100, true, false},   {-1, 1, 0, false, false},  {1, -1, 0, false, false},
        {42, 93, 99, true, true},   {42, 94, 99, true, false}, {0, 0, 0, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VokNet::CacheIdRangeValid(c.unit, c.map, c.machine, c.machineSet), c.valid)
            << c.unit << " " << c.map << " " << c.machine;
}

TEST_F(NetDataTest, CacheIdsRunOutWithALogLine) {
    struct {
        const char* name;
        bool machineSet;
        int32_t machine;
        // How many ids can be given out before they end: with a machine id each machine has a
        // block of 10000. An id of 0 that is configured differs from none, hence the separate
        // flag.
        uint32_t ids;
    } cases[] = {{"no machine id", false, 0, 999999}, {"machine id 0 configured", true, 0, 10000},
                 {"machine id 7", true, 7, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(VokD3D::NET_ZONE_SERVER);
        rt->m_bMachineIDSet = c.machineSet;
        rt->m_nMachineID = c.machine;
        ASSERT_TRUE(net->SetUnitAndMap(3, 4));
        SInstance* i = Make(*rt, 1);
        uint32_t last = 0;
        for (uint32_t n = 0; n < c.ids; ++n) {
            ASSERT_EQ(net->GetEmptyCacheID(i), 1);
            last = i->uData[2].ndData;
        }
        // The counter starts at 0, so the last id holds count - 1. Machine 7 ends at 300000000 +
        // 4000000 + 70000 + 9999 = 304079999; machine 8 would begin right after it.
        EXPECT_EQ(last, c.ids - 1 + 4000000u + 300000000u + uint32_t(c.machine) * 10000u);
        voktest::InstanceLogCapture log;
        EXPECT_EQ(net->GetEmptyCacheID(i), 0);
        // The slot is set to 0 and does not keep the last good id, which would otherwise be in use
        // twice.
        EXPECT_EQ(i->uData[2].ndData, 0u);
        EXPECT_NE(log.Take().find("GetEmptyCacheID"), std::string::npos);
        // Each class counts for itself.
        EXPECT_EQ(net->GetEmptyCacheID(Make(*rt, 0)), 1);
    }
    Boot(VokD3D::NET_ZONE_SERVER);
    // Unit 43 would pass 32 bits. The refusal leaves the unit at the 1 it has in a fresh runtime.
    EXPECT_FALSE(net->SetUnitAndMap(43, 1));
    EXPECT_EQ(net->UnitID(), 1);
}

}  // namespace
