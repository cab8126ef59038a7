// A client's attribute change (14) on the zone server: taken only from an
// online user, for what it controls or sees and for attributes a client may
// send, then passed on to the cache server and to the users who see it.
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"
#include "platform/Platform.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::EDT_INT;
using VokD3D::EDT_STRING;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using VokD3D::SSubstance;

namespace {

// Where a class has slot 4 as an integer, it holds the net id of the actor controlling the
// instance.
constexpr uint32_t kSlotNetId = 0, kSlotControl = 4;
constexpr int32_t kNetBoth = 146, kNetFromClient = 148;

}  // namespace

// netId may be used only after true, and it can still be 0, which NetModifyAttrib rules out
// itself.
bool CVokNetData::FromSlotOfActor(SLineUserInfo* user, uint32_t& netId) const {
    return user && user->psActor && ActorNetId(user->psActor, netId);
}

// The first probe of a user is logged at once, later ones at most once per kProbeLogMs, with the
// count gathered since. Four probes within the time stay silent; the next one after it logs 5. The
// unsigned difference holds when the tick wraps: 5 - 4294967290 gives 11.
void CVokNetData::NoteProbe(SLineUserInfo* user, const char* what, uint32_t netId) {
    ++user->ndProbes;
    const uint32_t now = vokplat::Tick();
    if (user->bProbeLogged && now - user->ndProbeLoggedAt < kProbeLogMs) return;
    PLog(0)->Output(VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE, VokD3D::LOG_WARNING,
                    "[Warning]: client %s:%u (account [%s]) sent attribute changes for %s (class %d, net id %u); %u "
                    "such since the last line, dropped",
                    BNetIntIPToPointSplitIp(user->ndClientIp), unsigned(user->ndClientPort), BNetShownText(user->szAccount).c_str(),
                    what, int(m_pNetMsg->m_head.subId), unsigned(netId), unsigned(user->ndProbes));
    user->ndProbes = 0;
    user->ndProbeLoggedAt = now;
    user->bProbeLogged = true;
}

// Returns true when the change was applied or merely dropped, false once the connection has been
// told to close. The checks run from sender to instance to right to items, and ApplyModify comes
// only after all of them, so a change refused by one of them has altered no slot.
bool CVokNetData::NetModifyAttrib(SLineUserInfo* sender) {
    m_bRefused = false;
    CVokNetMsg& m = *m_pNetMsg;
    auto refuse = [&](const char* what, int value) {
        Refuse(what, value);
        // The message still names the connection it came on.
        m_cMsgServer.DelSockConn(m);
        return false;
    };
    if (!sender || !m_lineUsers.Contains(sender) || Skipped(sender))
        return refuse("attribute change from a connection without an online user", 0);
    SSubstance* cls = MsgClass();
    uint32_t netId = 0;
    if (!cls || !GetNetInstanceID(netId)) return refuse("attribute change without a class or net id", 0);
    SInstance* instance = FindByNetId(cls, netId);
    if (!instance) {
        NoteProbe(sender, "a net id no instance of the class has", netId);
        return true;
    }
    uint32_t actorId = 0;
    // An id of 0 is no identity: without this test, an actor without an id would control every
    // instance whose control slot is 0.
    const bool actorHasId = FromSlotOfActor(sender, actorId) && actorId != 0;
    // Type and slot are checked before the value is read, as a class may lack slot 4 or use it for
    // something else.
    const bool controls = actorHasId && cls->TypeOf(kSlotControl) == EDT_INT && instance->Slot(kSlotControl) &&
                          instance->uData[kSlotControl].ndData == actorId;
    const bool own = instance == sender->psActor || instance->psLineUser == sender || controls;
    if (!own && !IsInstanceVisable(sender, instance)) {
        // It may have gone out of sight on the way; a client that keeps at
        // it is probing.
        NoteProbe(sender, m_lineUsers.IsActorOfListedUser(instance) ? "another user's actor out of its sight"
                                                                    : "an instance out of its sight",
                  netId);
        return true;
    }
    // This must stay ahead of the walk below, which reads keys and lengths with no bound of its
    // own.
    if (!CheckInstanceItems(instance, false)) {
        m_cMsgServer.DelSockConn(m);
        return false;
    }
    // Only what a client may send; the net id is the instance's own.
    const uint8_t* items = m.Items();
    uint32_t at = 0;
    auto sendable = [&](uint32_t slot) {
        const int32_t net = slot < cls->placeKind.size() ? cls->placeKind[slot] : 0;
        return net == kNetBoth || net == kNetFromClient;
    };
    for (unsigned n = 0; n < m.m_head.itemCount; ++n) {
        // An item is a 16-bit key, a 16-bit length, then its value. The next item starts at value
        // + length, so a length of 6 moves on by the head and six bytes.
        const int key = ByteCursor::U16At(items + at);
        const uint32_t length = ByteCursor::U16At(items + at + 2);
        const uint32_t value = at + kNetItemHeadSize;
        at = value + length;
        if (key == kItemNetId) continue;
        // A key below kItemPairs is itself the slot number.
        if (key < kItemPairs) {
            if (!sendable(uint32_t(key))) return refuse("attribute a client may not change", key);
            // Only a text travels as an item of its own; an item for any
            // other slot would be taken as nothing.
            if (cls->TypeOf(uint32_t(key)) != EDT_STRING) return refuse("text item for a slot that holds no text", key);
        } else if (key == kItemPairs) {
            // Each pair takes 8 bytes, a 32-bit slot and its 32-bit value: a length of 24 holds
            // three. The length has to be a multiple of 8, or the last read would run past the
            // item.
            for (uint32_t p = 0; p < length; p += 8) {
                const uint32_t slot = ByteCursor::U32At(items + value + p);
                // Slot 0 may be repeated in the pairs only with the id the message was addressed
                // to; any other value would rename the instance.
                if (slot == kSlotNetId) {
                    if (ByteCursor::U32At(items + value + p + 4) != netId)
                        return refuse("attribute change that renames the instance", int(slot));
                    continue;
                }
                if (!sendable(slot)) return refuse("attribute a client may not change", int(slot));
            }
            break;
        }
    }
    if (!ApplyModify(instance)) {
        m_cMsgServer.DelSockConn(m);
        return false;
    }
    PassOnModify(sender, instance);
    return true;
}

// The cache comes before the viewers: EAST_REMOTE_CHANGED clears the remote marks it takes, so
// whatever still needs them must run first.
void CVokNetData::PassOnModify(SLineUserInfo*, SInstance* instance) {
    SLineUserInfo* owner = m_lineUsers.IsActorOfListedUser(instance) ? instance->psLineUser : nullptr;
    if (CacheWorking()) {
        if (owner) {
            SendRemoteModifyToCache(owner, instance);
        } else {
            CacheHolders(instance, m_scratchUsers);
            // Copied because m_scratchUsers is shared: a call in the loop that refilled it would
            // pull the list from under the iteration.
            const std::vector<SLineUserInfo*> holders = m_scratchUsers;
            for (SLineUserInfo* user : holders)
                if (!Skipped(user)) SendRemoteModifyToCache(user, instance);
        }
    }
    // With no public slot changed by a client there is no message to send, and the viewers are not
    // gathered.
    if (!MakeSvrAttrSendState(instance, EAST_REMOTE_CHANGED) || !Fill14(instance)) return;
    if (owner) {
        // The users its owner sees are the users who see it.
        if (Skipped(owner)) return;
        for (const VokD3D::SVisNode& node : owner->visible) {
            if (!LiveNode(node) || !m_lineUsers.IsActorOfListedUser(node.psInstance)) continue;
            SLineUserInfo* user = node.psInstance->psLineUser;
            if (!Skipped(user)) SendSpecMsg(user);
        }
        return;
    }
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    const bool controlled = cls.TypeOf(kSlotControl) == EDT_INT && instance->Slot(kSlotControl);
    Viewers(instance, m_scratchUsers);
    for (SLineUserInfo* user : m_scratchUsers) {
        uint32_t actorId = 0;
        // The user whose actor controls the instance is passed over; the other viewers get the
        // same filled message, as SendSpecMsg rewrites only its addresses.
        if (controlled && FromSlotOfActor(user, actorId) && actorId == instance->uData[kSlotControl].ndData) continue;
        SendSpecMsg(user);
    }
}

}  // namespace VokNet
