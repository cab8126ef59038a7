/*
 * Carries attribute values between game instances and network messages, hands out cache ids and
 * gives the game time. A sender marks slots in the shared send mask, and a fill method turns them
 * into text items and one closing list of slot/value pairs. On the receiving side the items are
 * checked in full before a reader writes them into the instance; the fill and read methods work on
 * the one current message, so its contents last only until the next message begins. References
 * travel as net ids, and a client remembers those it can't resolve yet until ResolveWaitingRefs is
 * called. Cache ids are built from unit, map, machine and a counter per class, with returned ids
 * used first.
 */
#include "net/data/VokNetData.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "game/runtime/base/RuntimeBase.h"
#include "net/zone/visibility/NetGrid.h"
#include "net/client/chat/ChatClient.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::EDT_ABSENT;
using VokD3D::EDT_DISPLAY;
using VokD3D::EDT_INSTANCE;
using VokD3D::EDT_INT;
using VokD3D::EDT_STRING;
using VokD3D::LOG_ERROR;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SSubstance;
using VokD3D::UVokData;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// Slot numbers this layer reads by itself. A class can be too short to have them, hence the count
// or Slot() tests before they are used.
constexpr uint32_t kSlotNetId = 0;
constexpr uint32_t kSlotNetState = 1;
constexpr uint32_t kSlotCacheId = 2;
constexpr uint32_t kSlotAction = 10;
constexpr int32_t kNetStateDeleted = 63;  // "[实例网络删除]"

// Movement orders that a running movement already carries out: the order
// is not taken again (it would restart the movement).
struct SMoveRepeat {
    // `order` is the action value that arrives, `running` the one the instance held before it;
    // both are values of slot 10.
    int32_t order, running;
};
constexpr SMoveRepeat kMoveRepeats[] = {{67, 82}, {65, 80}, {64, 83}, {73, 89}, {72, 88}};

// Lowest byte first, whatever the host's own order: 0x01020304 goes out as 04 03 02 01. ByteCursor
// reads the pairs back on the other side.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
}

// The slots of an instance that its class and its arrays both have.
uint32_t SlotCount(const SSubstance& cls, const SInstance* instance) {
    // The smaller count is the bound for both: a class of 40 attributes on an instance with 32
    // slots gives 32, and slot 32 is never touched.
    return std::min<uint32_t>(cls.nwAttribNum, instance->nwSlotCount);
}

}  // namespace

// Tells whether the highest cache id these numbers can lead to still fits 32 bits. Past that the
// id would wrap and could equal one of another unit or map.
bool CacheIdRangeValid(int32_t unitId, int32_t mapId, int32_t machineId, bool machineSet) {
    if (unitId < 0 || unitId > 42 || mapId < 0 || mapId > 99 || machineId < 0 || machineId > 99) return false;
    // With a machine id set, the counter has its own, separate end, as the machine number takes up
    // the ten-thousands of the id.
    const uint64_t counterMax = machineSet ? kCacheCounterEndMachine - 1 : kCacheCounterEnd - 1;
    // Summed in 64 bits, so that an overflow shows instead of wrapping. Unit 42 with map 95
    // already gives 4,295,000,000, above the limit of 4,294,967,295, and is refused whatever the
    // counter; the single range tests alone would let it pass.
    const uint64_t highest =
        counterMax + uint64_t(mapId) * 1000000 + uint64_t(unitId) * 100000000 + uint64_t(machineId) * 10000;
    return highest <= UINT32_MAX;
}

// The clock starts from two tick sources: its base from the system tick, which the server side
// uses, and its start tick from the runtime's clock, which clients use. The plain chat pointer is
// taken before ownership moves to m_ownChat; the object itself stays where it is, so the pointer
// holds as long as m_ownChat keeps it.
CVokNetData::CVokNetData(VokD3D::CVokNetData& runtime)
    : m_rt(runtime), m_pNetMsg(std::make_unique<CVokNetMsg>()), m_clock(vokplat::Tick()) {
    m_clock.SetStartTick(VokD3D::CBase::GetTick());
    auto chat = std::make_unique<CChatClientProc>();
    m_chatProc = chat.get();
    m_chatProc->Init(&m_cMsgClient, m_pNetMsg.get());
    m_ownChat = std::move(chat);
    ApplyChatSettings();
}

CVokNetData::~CVokNetData() = default;

// The runtime becomes the owner of the layer. The reference is taken before the move, since
// `layer` is empty afterwards, and is good only while the runtime keeps this link.
CVokNetData& InstallNetData(VokD3D::CVokNetData& runtime) {
    auto layer = std::make_unique<CVokNetData>(runtime);
    CVokNetData& ref = *layer;
    runtime.SetNetLink(std::move(layer));
    return ref;
}

// Zone and entry servers count as servers; any other net type takes the client's path in the
// methods below.
bool CVokNetData::IsServer() const {
    return m_rt.NetType() == VokD3D::NET_ZONE_SERVER || m_rt.NetType() == VokD3D::NET_ENTRY_SERVER;
}

// Returns false so that a check can end with `return Refuse(...)`. The flag lets a caller tell a
// malformed message from a plain false, such as an instance that wasn't found; it stays set until
// an entry point that clears it runs.
bool CVokNetData::Refuse(const char* what, int value) {
    m_bRefused = true;
    PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: message %u refused: %s (%d)", unsigned(m_pNetMsg->m_head.id), what,
                    value);
    return false;
}

// One mark per slot, long enough for the largest class, shared by all fills. It only grows and
// keeps the marks already set; clearing them is up to the caller. Growing can move the buffer, so
// a pointer from an earlier call must not be kept once classes have been added.
uint8_t* CVokNetData::SendMask() {
    size_t largest = 0;
    for (const SSubstance& cls : m_rt.Substances()) largest = std::max<size_t>(largest, cls.nwAttribNum);
    if (m_sendMask.size() < largest) m_sendMask.resize(largest, 0);
    return m_sendMask.data();
}

// ---- writing ----

int32_t CVokNetData::PairValue(const SInstance* instance, uint32_t slot, uint32_t type) const {
    const UVokData& v = instance->uData[slot];
    if (type == EDT_STRING) return 0;
    // A pointer means nothing to the other side, so the target's net id goes instead. The runtime
    // is asked whether the target is still valid before anything is read from it; a null or stale
    // target, or one without an integer net id, gives 0, which the reader takes as no reference.
    if (type == EDT_INSTANCE) {
        SInstance* target = v.psData;
        if (!target || !m_rt.InstanceValid(target)) return 0;
        const std::vector<SSubstance>& classes = m_rt.Substances();
        if (target->ndSubID >= classes.size() || classes[target->ndSubID].TypeOf(kSlotNetId) != EDT_INT ||
            !target->Slot(kSlotNetId))
            return 0;
        return target->uData[kSlotNetId].nData;
    }
    // Only the low 32 bits travel; the bit pattern is kept, so a float arrives as the same float.
    return int32_t(uint32_t(v.raw));
}

// Rebuilds the current message under its own id from the marked slots. False when the instance is
// unusable, when no slot from 1 up is marked or when an item doesn't fit, and then the message may
// be half built and is not to be sent.
bool CVokNetData::FillMsgFromInstance(SInstance* instance) {
    if (!instance || instance->ndSubID >= m_rt.Substances().size() || !instance->uData || !instance->pndType)
        return false;
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    CVokNetMsg& m = *m_pNetMsg;
    m.BNetAddMsgBegin(m.m_head.id);
    m.m_head.subId = int32_t(instance->ndSubID);
    const uint32_t count = SlotCount(cls, instance);
    // The net id goes first because the receiver finds its instance by the first item, before it
    // reads anything else.
    if (count >= 1) m.BNetAddMsgIntData(kItemNetId, instance->uData[kSlotNetId].nData, kInstanceMsgMax);
    if (count < 2) return false;
    const uint8_t* mask = SendMask();
    std::vector<uint8_t> pairs;
    bool any = false, fitted = false;
    // Slot 0 is left out, having gone as the net id item. The second bound matters when the
    // instance has more slots than the mask.
    for (uint32_t j = 1; j < count && j < m_sendMask.size(); ++j) {
        if (!mask[j]) continue;
        any = true;
        const uint32_t type = instance->pndType[j];
        const char* text = instance->uData[j].pcData;
        // A text has no fixed size and so becomes an item of its own with the slot number as its
        // key, terminator included. That is why the slot must lie below kItemPairs, the key of the
        // pair list.
        if (type == EDT_STRING && text && j < uint32_t(kItemPairs)) {
            fitted = m.BNetAddMsgData(int(j), int(strlen(text) + 1), text, kInstanceMsgMax);
        } else {
            fitted = true;
            PutU32(pairs, j);
            PutU32(pairs, uint32_t(PairValue(instance, j, type)));
        }
    }
    if (!any || !fitted) return false;
    // The pair list comes last since the readers stop after it. It is added even when only texts
    // were marked; a length of 0 passes the reader's multiple-of-8 test.
    return m.BNetAddMsgData(kItemPairs, int(pairs.size()), pairs.data(), kInstanceMsgMax);
}

// The cache's form of FillMsgFromInstance: an optional text first, then the cache id in place of
// the net id, then the marked slots.
bool CVokNetData::FillMsgForCache(SInstance* instance, const char* text) {
    if (!instance || instance->ndSubID >= m_rt.Substances().size() || !instance->uData || !instance->pndType)
        return false;
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    CVokNetMsg& m = *m_pNetMsg;
    const uint32_t count = SlotCount(cls, instance);
    m.BNetAddMsgBegin(m.m_head.id);
    // Packs class and attribute count into one number: class 12 with 80 attributes gives 800012.
    // The two can be told apart only while class indexes stay below 10000.
    m.m_head.subId = int32_t(instance->ndSubID + 10000u * cls.nwAttribNum);
    if (text && !m.BNetAddMsgData(kItemCacheText, int(strlen(text) + 1), text, kInstanceMsgMax)) return false;
    if (count <= kSlotCacheId) return false;
    if (!m.BNetAddMsgIntData(kItemCacheId, instance->uData[kSlotCacheId].nData, kInstanceMsgMax)) return false;
    const uint8_t* mask = SendMask();
    const std::vector<SSubstance>& classes = m_rt.Substances();
    std::vector<uint8_t> pairs;
    bool any = false, fitted = false;
    // Slots 0 to 2 never go as marked slots here: net id and net state are not sent, and the cache
    // id has its own item.
    for (uint32_t j = 3; j < count && j < m_sendMask.size(); ++j) {
        if (!mask[j]) continue;
        any = true;
        const uint32_t type = instance->pndType[j];
        const UVokData& v = instance->uData[j];
        if (type == EDT_STRING && v.pcData && j < uint32_t(kItemPairs)) {
            fitted = m.BNetAddMsgData(int(j), int(strlen(v.pcData) + 1), v.pcData, kInstanceMsgMax);
            continue;
        }
        fitted = true;
        // The references skipped here are those PairValue could turn into a net id. What is left
        // is null, stale or without an integer net id, so an instance slot in this pair list
        // carries 0.
        if (type == EDT_INSTANCE) {
            SInstance* target = v.psData;
            // The cache keeps its own references to instances it knows.
            if (target && m_rt.InstanceValid(target) && target->ndSubID < classes.size() &&
                classes[target->ndSubID].TypeOf(kSlotNetId) == EDT_INT)
                continue;
        }
        PutU32(pairs, j);
        PutU32(pairs, uint32_t(PairValue(instance, j, type)));
    }
    if (!any || !fitted) return false;
    return m.BNetAddMsgData(kItemPairs, int(pairs.size()), pairs.data(), kInstanceMsgMax);
}

// ---- reading ----

bool CVokNetData::CheckInstanceItems(const SInstance* instance, bool cacheKeys) {
    m_bRefused = false;
    if (!instance || !instance->uData || !instance->pndType || instance->ndSubID >= m_rt.Substances().size())
        return Refuse("no instance of a class to read into", -1);
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    const uint32_t count = SlotCount(cls, instance);
    const CVokNetMsg& m = *m_pNetMsg;
    const uint8_t* items = m.Items();
    const uint32_t end = m.m_head.dataLength;
    uint32_t at = 0;
    for (unsigned n = 0; n < m.m_head.itemCount; ++n) {
        // What is left is compared with what is needed, rather than adding to `at`, so a large
        // length can't wrap past the test. `at` never passes `end`, because the test on the item's
        // length comes before it is moved.
        if (end - at < uint32_t(kNetItemHeadSize) || at > end) return Refuse("item header past the data", int(n));
        const int key = ByteCursor::U16At(items + at);
        const uint32_t length = ByteCursor::U16At(items + at + 2);
        const uint32_t value = at + kNetItemHeadSize;
        if (end - value < length) return Refuse("item past the data", key);
        at = value + length;
        if (key == kItemNetId || (cacheKeys && key == kItemCacheId)) {
            if (length != 4) return Refuse("net id or cache id item not of 4 bytes", int(length));
            if (uint32_t(key) >= count) return Refuse("slot outside the class", key);
        } else if (key < kItemPairs) {
            // Only the slot's existence is tested, not that it holds text; the readers write
            // nothing for such an item when the slot is of another type.
            if (uint32_t(key) >= count) return Refuse("text item for a slot outside the class", key);
        } else if (key == kItemPairs) {
            // A pair is a 4-byte slot and a 4-byte value, so 24 bytes are three pairs, while 20
            // would have the reader run past the item.
            if (length % 8 != 0) return Refuse("pair item not a multiple of 8 bytes", int(length));
            for (uint32_t p = 0; p < length; p += 8) {
                const int32_t index = ByteCursor::I32At(items + value + p);
                if (index < 0 || uint32_t(index) >= count) return Refuse("pair for a slot outside the class", index);
                const uint32_t type = instance->pndType[index];
                // A text slot holds a pointer, so a number sent for it can't be taken as a value.
                // Zero is allowed and means that the text is gone.
                if (type == EDT_STRING && ByteCursor::U32At(items + value + p + 4) != 0)
                    return Refuse("pair value for a text slot", index);
            }
            return true;  // what follows belongs to the caller
        }
    }
    return true;
}

// Leaves the message so that the caller can go on reading its own items after the instance. The
// read state is the number of the next item counted from 1, or 0 when none is left: of 4 items, 3
// consumed give 4, and 4 consumed give 0.
int CVokNetData::ReadPositionAfter(uint32_t offset, uint32_t consumed) {
    CVokNetMsg& m = *m_pNetMsg;
    m.m_cursor = offset;
    m.m_readState = consumed >= m.m_head.itemCount ? 0 : int32_t(consumed + 1);
    return int(offset);
}

// Writes the current message into the instance and returns the offset after the last item read, or
// -1 with nothing written when the check refuses it. An offset of 0 is a valid result, for a
// message without items, so callers must test for a negative value.
int CVokNetData::GetNetInstance(SInstance* instance, bool) {
    if (!CheckInstanceItems(instance, false)) return -1;
    const bool client = !IsServer();
    const CVokNetMsg& m = *m_pNetMsg;
    const uint8_t* items = m.Items();
    // What arrives is marked changed (for distribution) and net-modified,
    // never modified: a modified mark would send it straight back.
    auto mark = [instance](uint32_t slot) {
        if (instance->pcCastFlag) instance->pcCastFlag[slot] = 1;
        if (instance->pcNetFlag) instance->pcNetFlag.Set(slot, 1);
    };
    uint32_t at = 0, consumed = 0;
    for (; consumed < m.m_head.itemCount;) {
        const int key = ByteCursor::U16At(items + at);
        const uint32_t length = ByteCursor::U16At(items + at + 2);
        const uint8_t* value = items + at + kNetItemHeadSize;
        at += kNetItemHeadSize + length;
        ++consumed;
        if (key == kItemNetId) {
            // The value is stored before the runtime is told, as NoteNetId gets only the instance
            // and has to find the new id in it.
            instance->uData[kSlotNetId].raw = ByteCursor::U32At(value);
            m_rt.NoteNetId(instance);
            mark(kSlotNetId);
        } else if (key < kItemPairs) {
            if (instance->pndType[key] == EDT_STRING) {
                const char* text = reinterpret_cast<const char*>(value);
                // The text is bounded by the item's length, since the sender's terminator may be
                // missing. The old text is freed only once the copy exists.
                char* copy = VokD3D::DupText(text, strnlen(text, length));
                VokD3D::FreeText(instance->uData[key].pcData);
                instance->uData[key].pcData = copy;
            }
            mark(uint32_t(key));
        } else if (key == kItemPairs) {
            for (uint32_t p = 0; p < length; p += 8) {
                const uint32_t slot = ByteCursor::U32At(value + p);
                const uint32_t v = ByteCursor::U32At(value + p + 4);
                const uint32_t type = instance->pndType[slot];
                mark(slot);
                UVokData& dest = instance->uData[slot];
                if (type == EDT_INSTANCE) {
                    // Done while the slot still holds the old reference; after the next line that
                    // one is gone.
                    if (m_rt.NetType() == VokD3D::NET_ZONE_SERVER) m_rt.Move().ClearAttackAttr(instance);
                    dest.psData = v ? GetInstanceFromNetID(v) : nullptr;
                    // A message can name an instance the client doesn't have yet. The slot then
                    // stays null and is noted under the net id for ResolveWaitingRefs. When the
                    // target is found at once, an earlier wait is dropped, or its late arrival
                    // would overwrite this newer reference.
                    if (client) {
                        if (dest.psData) m_rt.DropPendingRef(instance, slot);
                        else if (v) m_rt.AddPendingRef(v, instance, slot);
                    }
                } else if (type == EDT_STRING) {
                    // A text slot travels as a pair only when it has no text.
                    VokD3D::FreeText(dest.pcData);
                    dest.raw = 0;
                } else if (type != EDT_ABSENT) {
                    // The display is called before the new value is written, while the slot still
                    // tells which entity it held.
                    if (client && type == EDT_DISPLAY && m_rt.Display())
                        m_rt.Display()->AutoDestroyEntityInstance(instance, slot);
                    dest.raw = v;
                    VokD3D::NoteValueWritten(instance, slot);
                    // Slot 0 can also come as a pair, and the net id index has to follow it just
                    // as for the net id item.
                    if (slot == kSlotNetId) m_rt.NoteNetId(instance);
                }
            }
            break;
        }
    }
    return ReadPositionAfter(at, consumed);
}

// The reader for cache messages. Unlike GetNetInstance it sets no cast or net flags, notes no
// waiting references and leaves equal texts and numbers alone. The cache text goes to `out`; with
// no `out` or no room it is skipped.
int CVokNetData::GetDataFromMsg(SInstance* instance, char* out, size_t room) {
    if (!CheckInstanceItems(instance, true)) return -1;
    const CVokNetMsg& m = *m_pNetMsg;
    const uint8_t* items = m.Items();
    uint32_t at = 0, consumed = 0;
    for (; consumed < m.m_head.itemCount;) {
        const int key = ByteCursor::U16At(items + at);
        const uint32_t length = ByteCursor::U16At(items + at + 2);
        const uint8_t* value = items + at + kNetItemHeadSize;
        at += kNetItemHeadSize + length;
        ++consumed;
        if (key == kItemCacheText) {
            if (out && room > 0) {
                // Cut to leave place for the terminator: with room for 16, a text of 40 characters
                // gives 15 and the zero.
                const size_t n = std::min(strnlen(reinterpret_cast<const char*>(value), length), room - 1);
                std::memcpy(out, value, n);
                out[n] = 0;
            }
        } else if (key == kItemCacheId || key == kItemNetId) {
            instance->uData[key].raw = ByteCursor::U32At(value);
            if (key == kItemNetId) m_rt.NoteNetId(instance);
        } else if (key < kItemPairs) {
            if (instance->pndType[key] != EDT_STRING) continue;
            const char* text = reinterpret_cast<const char*>(value);
            const size_t n = strnlen(text, length);
            char*& held = instance->uData[key].pcData;
            // An equal text keeps its buffer, so pointers to it stay good and nothing is
            // allocated.
            if (held && strlen(held) == n && std::memcmp(held, text, n) == 0) continue;
            char* copy = VokD3D::DupText(text, n);
            VokD3D::FreeText(held);
            held = copy;
        } else if (key == kItemPairs) {
            for (uint32_t p = 0; p < length; p += 8) {
                const uint32_t slot = ByteCursor::U32At(value + p);
                const uint32_t v = ByteCursor::U32At(value + p + 4);
                const uint32_t type = instance->pndType[slot];
                UVokData& dest = instance->uData[slot];
                if (type == EDT_INSTANCE) {
                    // An id that isn't known here becomes null for good; this reader keeps no wait
                    // for it.
                    dest.psData = v ? GetInstanceFromNetID(v) : nullptr;
                } else if (type == EDT_STRING) {
                    VokD3D::FreeText(dest.pcData);
                    dest.raw = 0;
                } else if (type != EDT_ABSENT && uint32_t(dest.raw) != v) {
                    // Reached only when the low 32 bits differ, so NoteValueWritten runs for real
                    // changes alone.
                    dest.raw = v;
                    VokD3D::NoteValueWritten(instance, slot);
                    if (slot == kSlotNetId) m_rt.NoteNetId(instance);
                }
            }
            break;
        }
    }
    return ReadPositionAfter(at, consumed);
}

// Looks at the first item by position and leaves the read position alone, so the instance reader
// can start from the beginning again. The header's length is tested before its fields are read,
// and `netId` is 0 after a refusal.
bool CVokNetData::GetNetInstanceID(uint32_t& netId) {
    const CVokNetMsg& m = *m_pNetMsg;
    netId = 0;
    if (m.m_head.itemCount < 1 || m.m_head.dataLength < kNetItemHeadSize ||
        ByteCursor::U16At(m.Items() + 2) != 4 || m.m_head.dataLength < kNetItemHeadSize + 4)
        return Refuse("first item is not a 4-byte net id", int(m.m_head.dataLength));
    netId = ByteCursor::U32At(m.Items() + kNetItemHeadSize);
    return true;
}

// The sub id is tested for below zero first; as an unsigned size a negative one would turn into a
// huge index.
SSubstance* CVokNetData::MsgClass() {
    const int32_t sub = m_pNetMsg->m_head.subId;
    if (sub < 0 || size_t(sub) >= m_rt.Substances().size()) {
        Refuse("sub id names no class", sub);
        return nullptr;
    }
    return m_rt.MutableSubstance(uint32_t(sub));
}

// A client's attribute change. A net id that no instance of the class has is no error: nothing is
// written and the result is true, so false here means a refused message.
bool CVokNetData::NetModifyAttrib() {
    m_bRefused = false;
    // A server takes 14 only with the record of the user who sent it.
    if (IsServer()) return Refuse("attribute change without its sender's record", 0);
    SSubstance* cls = MsgClass();
    uint32_t netId = 0;
    if (!cls || !GetNetInstanceID(netId)) return false;
    SInstance* instance = FindByNetId(cls, netId);
    if (!instance) return true;
    return ApplyModify(instance);
}

// `cls` must be an element of the runtime's own class list, because its index is worked out from
// its address. Null when no instance has the id.
SInstance* CVokNetData::FindByNetId(SSubstance* cls, uint32_t netId) {
    // Every attribute change names its instance by net id: the runtime's
    // index holds the few with that id, and only two of this class at once
    // need the walk to say which comes first in its list. A class whose
    // slot 0 is no integer is not indexed: it is walked.
    if (cls->TypeOf(kSlotNetId) == EDT_INT) {
        struct SFound {
            uint32_t index;
            SInstance* one = nullptr;
            bool many = false;
        } found{uint32_t(cls - m_rt.Substances().data())};
        // Returns true, asking for no more, only once a second instance of the class turns up.
        // Instances of other classes with the same id are passed over.
        m_rt.AnyInstanceWithNetId(netId, [f = &found](SInstance* i) {
            if (i->ndSubID != f->index) return false;
            if (f->one) f->many = true;
            f->one = i;
            return f->many;
        });
        // One match or none is final. With two, the walk below decides, so that the first in the
        // class list wins whatever order the index has.
        if (!found.many) return found.one;
    }
    for (SInstance* i = cls->psHead; i; i = i->psNext)
        if (i->Slot(kSlotNetId) && i->uData[kSlotNetId].ndData == netId) return i;
    return nullptr;
}

// The action is noted before the message overwrites it, as the test for a repeated movement order
// needs both values.
bool CVokNetData::ApplyModify(SInstance* instance) {
    const bool hasAction = instance->Slot(kSlotAction) != nullptr;
    const int32_t before = hasAction ? instance->uData[kSlotAction].nData : 0;
    if (GetNetInstance(instance) < 0) return false;
    if (hasAction) {
        const int32_t after = instance->uData[kSlotAction].nData;
        for (const SMoveRepeat& r : kMoveRepeats)
            if (after == r.order && before == r.running) {
                // Puts the running action back: with 80 running, an arriving 65 leaves 80 in the
                // slot. The cast flag is set so that the value kept is the one distributed.
                instance->uData[kSlotAction].raw = uint32_t(before);
                if (instance->pcCastFlag) instance->pcCastFlag[kSlotAction] = 1;
                break;
            }
    }
    return true;
}

// Removes the instance named by the first item. An unknown net id gives false without the refused
// flag, unlike in NetModifyAttrib, where it gives true.
bool CVokNetData::NetDelInstance() {
    m_bRefused = false;
    SSubstance* cls = MsgClass();
    uint32_t netId = 0;
    if (!cls || !GetNetInstanceID(netId)) return false;
    for (SInstance* i = cls->psHead; i; i = i->psNext) {
        if (!i->Slot(kSlotNetId) || i->uData[kSlotNetId].ndData != netId) continue;
        // The state is written before the deletion, while the instance can still be touched, so
        // that code run by the deletion can see the cause. The loop is left right after it, since
        // `i` and its link may no longer be read.
        if (UVokData* state = i->Slot(kSlotNetState)) state->raw = uint32_t(kNetStateDeleted);
        m_rt.DelInstanceBuf(i, 0);
        return true;
    }
    return false;
}

VokD3D::SInstance* CVokNetData::GetInstanceFromNetID(uint32_t netId) { return m_rt.FindInstanceByNetId(netId); }

// Fills the slots GetNetInstance left waiting on a client. It is of use once new instances have
// their net ids; an id still unknown resolves to null again.
void CVokNetData::ResolveWaitingRefs() {
    m_rt.ResolvePendingRefs([this](uint32_t netId) { return GetInstanceFromNetID(netId); });
}

// Checked against the machine id as it stands now, so that one has to be set first. On refusal
// both old numbers stay; they are never changed one without the other.
bool CVokNetData::SetUnitAndMap(int32_t unitId, int32_t mapId) {
    if (!CacheIdRangeValid(unitId, mapId, m_rt.m_nMachineID, m_rt.m_bMachineIDSet)) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]: unit %d, map %d and LBSMachineID %d would give cache ids that collide; kept unit "
                        "%d, map %d",
                        unitId, mapId, m_rt.m_nMachineID, m_ndUnitID, m_ndMapID);
        return false;
    }
    m_ndUnitID = unitId;
    m_ndMapID = mapId;
    return true;
}

// Reads one attribute, or its whole array, from a plain byte buffer and moves `cursor` past it. It
// returns 0 when the bytes run out, and elements read before that stay written: three 4-byte
// numbers with 10 bytes left write two, move the cursor by 8 and return 0.
int CVokNetData::NetReadIntanceFromBuffer(const char*& cursor, const char* end, uint32_t attr, SInstance* instance) {
    if (!cursor || !end || cursor > end || !instance || !instance->pndType || !instance->uData ||
        instance->ndSubID >= m_rt.Substances().size())
        return 0;
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    const uint32_t count = std::min<uint32_t>(cls.nwAttribNum, instance->nwSlotCount);
    if (attr >= count) return 0;
    // An attribute without a noted array length, or with 0, counts as a single value. The loop
    // also stops at the instance's last slot.
    const uint32_t length = std::max<uint32_t>(1, attr < cls.arrayLength.size() ? cls.arrayLength[attr] : 1);
    for (uint32_t e = 0; e < length && attr + e < count; ++e) {
        const uint32_t slot = attr + e;
        const size_t left = size_t(end - cursor);
        switch (instance->pndType[slot]) {
            case EDT_ABSENT: break;
            case VokD3D::EDT_BOOL:
                if (left < 1) return 0;
                instance->uData[slot].raw = uint8_t(*cursor);
                cursor += 1;
                break;
            case EDT_STRING: {
                // The search ends with the buffer, so a text without its terminator fails instead
                // of being read past the end.
                const void* nul = std::memchr(cursor, 0, left);
                if (!nul) return 0;
                const size_t n = size_t(static_cast<const char*>(nul) - cursor);
                // An empty text is no text.
                char* copy = n ? VokD3D::DupText(cursor, n) : nullptr;
                VokD3D::FreeText(instance->uData[slot].pcData);
                instance->uData[slot].pcData = copy;
                cursor += n + 1;
                break;
            }
            default:
                if (left < 4) return 0;
                instance->uData[slot].raw = ByteCursor::U32At(reinterpret_cast<const uint8_t*>(cursor));
                VokD3D::NoteValueWritten(instance, slot);
                cursor += 4;
                break;
        }
    }
    return 1;
}

// Gives the instance a cache id and returns 1, or 0 when it can't have one. Ids returned through
// PoolCacheID go first, the latest one before the others; only then does the class's counter move.
int CVokNetData::GetEmptyCacheID(SInstance* instance) {
    if (!instance || instance->ndSubID >= m_rt.Substances().size() || !instance->Slot(kSlotCacheId)) return 0;
    if (m_cacheCounters.size() < m_rt.Substances().size()) m_cacheCounters.resize(m_rt.Substances().size(), 0);
    if (m_freeCacheIds.size() > instance->ndSubID && !m_freeCacheIds[instance->ndSubID].empty()) {
        std::vector<uint32_t>& free = m_freeCacheIds[instance->ndSubID];
        const uint32_t id = free.back();
        free.pop_back();
        // Taken out of the pooled set as well, or PoolCacheID would later regard the id as still
        // free and drop it. The key joins class and id, as two classes may use the same number.
        m_pooledCacheIds.erase(uint64_t(instance->ndSubID) << 32 | id);
        instance->uData[kSlotCacheId].raw = id;
        if (instance->psLineUser) m_lineUsers.NoteCacheId(instance->psLineUser);
        return 1;
    }
    uint32_t& counter = m_cacheCounters[instance->ndSubID];
    const bool machine = m_rt.m_bMachineIDSet;
    const uint32_t end = machine ? kCacheCounterEndMachine : kCacheCounterEnd;
    // Going on would run into the digits of the map or machine and repeat their ids. The slot is
    // set to 0 and the online list is told, so that it doesn't keep the old id.
    if (counter >= end) {
        instance->uData[kSlotCacheId].raw = 0;
        if (instance->psLineUser) m_lineUsers.NoteCacheId(instance->psLineUser);
        PLog(0)->Output(kSinks, LOG_ERROR, "GVSvr::GetEmptyCacheID() 类别[%d]的ChatID基值已经达到最大[%d]!!",
                        int(instance->ndSubID), int(end - (machine ? 1 : 0)));
        return 0;
    }
    // Each number has its own decimal places: unit 3, map 12, machine 5 and counter 41 give
    // 312050041. The sum stays within 32 bits for a unit and map that SetUnitAndMap accepted with
    // this machine id.
    const uint32_t id = counter + uint32_t(m_ndMapID) * 1000000u + uint32_t(m_ndUnitID) * 100000000u +
                        uint32_t(m_rt.m_nMachineID) * 10000u;
    ++counter;
    instance->uData[kSlotCacheId].raw = id;
    // A user's actor is found by its cache id through the online list's index.
    if (instance->psLineUser) m_lineUsers.NoteCacheId(instance->psLineUser);
    return 1;
}

// Takes back the id of an instance that is going away, for GetEmptyCacheID to give out again. It
// reads the id from the slot, so it has to run before the slot is cleared; 0 counts as no id.
void CVokNetData::PoolCacheID(const SInstance* instance) {
    if (!instance || instance->ndSubID >= m_rt.Substances().size()) return;
    const VokD3D::UVokData* slot = instance->Slot(kSlotCacheId);
    if (!slot || slot->raw == 0) return;
    const uint32_t id = uint32_t(slot->raw);
    const uint64_t key = uint64_t(instance->ndSubID) << 32 | id;
    // A reserved id is released only if its actor is now known by another: with the actor known by
    // 500, a leaving instance that holds 700 frees 700, while one that holds 500 keeps it
    // reserved. Without an actor id or a known entry it stays reserved too.
    if (m_reservedCacheIds.count(key)) {
        // Kept while its actor is known by it. One the actor gave up for
        // another (a twin online held it) is nobody's once its holder has
        // gone: kept for ever, every such overlap would use up one more id.
        const VokD3D::UVokData* actorId = instance->Slot(m_rt.ActorIdAttrib());
        if (!actorId || actorId->nData == 0) return;
        auto known = m_actorCacheIds.find(uint64_t(instance->ndSubID) << 32 | actorId->ndData);
        if (known == m_actorCacheIds.end() || uint32_t(known->second) == id) return;
        m_reservedCacheIds.erase(key);
    }
    // An id already in the pool isn't added twice; otherwise two instances could be given the same
    // one.
    if (!m_pooledCacheIds.insert(key).second) return;
    if (m_freeCacheIds.size() <= instance->ndSubID) m_freeCacheIds.resize(m_rt.Substances().size());
    m_freeCacheIds[instance->ndSubID].push_back(id);
}

// ---- the game clock ----

bool CVokNetData::SetDummyTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                               int32_t second, float speed) {
    // The script may set the clock on an entry server only; elsewhere the call changes nothing and
    // gives false.
    if (m_rt.NetType() != VokD3D::NET_ENTRY_SERVER) return false;
    const EServerTime base{year, month, day, hour, minute, second};
    if (!m_clock.SetBase(base, 0, speed, vokplat::Tick())) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: set_dummy_time refused: %d-%d-%d %d:%d:%d at speed %g", year,
                        month, day, hour, minute, second, double(speed));
        return false;
    }
    // Set only once the base was accepted, so a refused call leaves both the old base and the last
    // game time.
    m_clock.SetLastGameTime(base);
    return true;
}

// Builds the time answer that DealServerTime reads: real time, game time, speed and cross time.
// Their keys are all 0, so the order alone tells them apart and must be the same in both methods.
bool CVokNetData::CheckCurrentTime() {
    CVokNetMsg& m = *m_pNetMsg;
    uint8_t real[kServerTimeBytes], game[kServerTimeBytes];
    WriteServerTime(FromLocalTime(vokplat::Now()), real);
    WriteServerTime(m_clock.ServerGameTime(vokplat::Tick()), game);
    const float speed = m_clock.Speed();
    m.BNetAddMsgBegin(EMT_SERVER_TIME);
    return m.BNetAddMsgData(0, kServerTimeBytes, real, 0) && m.BNetAddMsgData(0, kServerTimeBytes, game, 0) &&
           m.BNetAddMsgData(0, 4, &speed, 0) &&
           m.BNetAddMsgIntData(0, m_clock.ServerCrossTime(vokplat::Tick()), 0);
}

bool CVokNetData::DealServerTime() {
    CVokNetMsg& m = *m_pNetMsg;
    uint8_t real[kServerTimeBytes], game[kServerTimeBytes];
    float speed = 0;
    int32_t cross = 0;
    m.BNetGetMsgBegin();
    // The length is compared after each read because an item of another size would leave a buffer
    // partly filled or cut. The chain stops at the first failure, before the clock is touched.
    const bool read = m.m_head.itemCount == 4 && m.BNetGetMsgData(real, kServerTimeBytes) &&
                      m.m_lastItemLength == kServerTimeBytes && m.BNetGetMsgData(game, kServerTimeBytes) &&
                      m.m_lastItemLength == kServerTimeBytes && m.BNetGetMsgData(&speed, 4) &&
                      m.m_lastItemLength == 4 && m.BNetGetMsgIntData(cross);
    if (!read) return Refuse("game time answer without its four items", int(m.m_head.itemCount));
    // The receipt is timed with the runtime's clock, the same one GetCrossTime and
    // GetGlobalTimeField pass on a client; a mix with the system tick would give a false elapsed
    // time.
    if (!m_clock.TakeServerTime(ReadServerTime(real), ReadServerTime(game), speed, cross, VokD3D::CBase::GetTick(),
                                vokplat::Now()))
        return Refuse("game time answer out of range", 0);
    return true;
}

uint32_t CVokNetData::GetGlobalTime() { return GetCrossTime(); }

// Each side must use the tick its clock was based on. On a server the result is now + cross base -
// base tick: at tick 15000, with base tick 10000 and cross base 2000, it is 7000.
uint32_t CVokNetData::GetCrossTime() {
    if (IsServer()) return uint32_t(m_clock.ServerCrossTime(vokplat::Tick()));
    return uint32_t(m_clock.ClientCrossTime(VokD3D::CBase::GetTick()));
}

// With `game` 0 the field comes from the real time, which on a client is the local clock moved by
// the server's offset; any other value asks for the game time. A `part` outside 0 to 5 gives 0.
int32_t CVokNetData::GetGlobalTimeField(int32_t game, int32_t part) {
    if (game == 0) return PickServerTime(m_clock.RealTime(vokplat::Now()), part);
    if (IsServer()) return PickServerTime(m_clock.ServerGameTime(vokplat::Tick()), part);
    return PickServerTime(m_clock.ClientGameTime(VokD3D::CBase::GetTick()), part);
}

// ---- life ----


}  // namespace VokNet
