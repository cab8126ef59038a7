// Per user, the instances of its actor that the cache server mirrors: each
// gets a cache id and goes to the cache once whole (142), then with its
// changes (143), and leaves with 144.
#include <algorithm>

#include "engine/foundation/core/Log.h"
#include "net/data/VokNetData.h"
#include "net/transport/NetUtil.h"

namespace VokNet {

using VokD3D::EDT_ABSENT;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using VokD3D::SSubstance;
using VokD3D::SVisList;
using VokD3D::SVisNode;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// The slot in which an instance carries its cache id; a zero there is treated as no id by
// DelAllCacheSynList.
constexpr uint32_t kSlotCacheId = 2;

}  // namespace

// Three records are kept in step: the list node, the map from instance to its iterator, and the
// reverse index from instance to users. Nothing here looks for a duplicate, so callers first make
// sure IsCacheSynList gave 0. kVisNew leaves the sending of the whole instance to
// UpdateCacheSynList.
void CVokNetData::AddCacheNode(SLineUserInfo* user, SInstance* instance) {
    user->cacheSyn.push_front(SVisNode{instance, instance->ndSerial, kVisNew});
    user->cacheSynAt[instance] = user->cacheSyn.begin();
    m_cacheHolders[instance].push_back(SViewer{user, user->ndSeq});
}

// The iterator is taken by value because DelCacheSynList passes the one stored in cacheSynAt, and
// that map entry is erased before the list node it leads to.
void CVokNetData::EraseCacheNode(SLineUserInfo* user, SVisList::iterator node) {
    const SInstance* instance = node->psInstance;
    DropViewer(m_cacheHolders, instance, user);
    user->cacheSynAt.erase(instance);
    user->cacheSyn.erase(node);
}

void CVokNetData::CacheHolders(const SInstance* instance, std::vector<SLineUserInfo*>& out) {
    out.clear();
    // With m_bSightScan set, holders are found by asking each online user's own map, without the
    // reverse index.
    if (m_bSightScan) {
        for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext)
            if (u->cacheSynAt.count(instance)) out.push_back(u);
        return;
    }
    auto h = m_cacheHolders.find(instance);
    if (h == m_cacheHolders.end()) return;
    std::vector<SViewer>& list = h->second;
    for (size_t k = 0; k < list.size();) {
        if (!LiveUser(list[k].user, list[k].seq)) {
            // A stale entry is overwritten by the last one, and k stays put so that the moved
            // entry is checked too.
            list[k] = list.back();
            list.pop_back();
            continue;
        }
        out.push_back(list[k++].user);
    }
    // Removal by swapping loses the order, so the result is sorted by ndSeq, highest first: 3, 9,
    // 5 becomes 9, 5, 3.
    std::sort(out.begin(), out.end(), [](const SLineUserInfo* a, const SLineUserInfo* b) { return a->ndSeq > b->ndSeq; });
}

// Gives -1 when the instance cannot be mirrored for this user, 0 when it could be added, and 1
// when its changes may be sent. Belonging is decided by the actor id slot: for an actor with 7001,
// an instance holding 7002 gives -1.
int CVokNetData::IsCacheSynList(SLineUserInfo* user, SInstance* instance) {
    const std::vector<SSubstance>& classes = m_rt.Substances();
    const uint32_t idSlot = m_rt.ActorIdAttrib();
    SInstance* actor = user ? user->psActor : nullptr;
    if (!actor || !instance || instance->ndSubID >= classes.size() || actor->ndSubID >= classes.size()) return -1;
    const SSubstance& cls = classes[instance->ndSubID];
    if (cls.TypeOf(idSlot) == EDT_ABSENT || !CacheStored(cls, idSlot) || !instance->Slot(idSlot) ||
        !actor->Slot(idSlot) || instance->uData[idSlot].nData != actor->uData[idSlot].nData)
        return -1;
    // An instance of the actor's own class counts as covered without a node, so AddToCacheSynList
    // refuses it while SendModifyToCache accepts it.
    if (instance->ndSubID == actor->ndSubID || user->cacheSynAt.count(instance)) return 1;
    return 0;
}

// The cache id is drawn after the other tests, so a refused instance uses none up. Bit 0 of
// ucSyncKind must be set, as UpdateCacheSynList sends the whole on that bit.
bool CVokNetData::AddToCacheSynList(SLineUserInfo* user, SInstance* instance) {
    if (!CacheWorking() || IsCacheSynList(user, instance) != 0 || instance->ucCacheLeave ||
        !(instance->ucSyncKind & 1))
        return false;
    if (!GetEmptyCacheID(instance)) {
        PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "[Error]AddToCacheSynList() 分配CacheID失败：无可用的CacheID");
        return false;
    }
    AddCacheNode(user, instance);
    return true;
}

void CVokNetData::UpdateCacheSynList() {
    CVokNetMsg& m = *m_pNetMsg;
    for (SLineUserInfo* user = m_lineUsers.Head(); user; user = user->psNext) {
        if (Skipped(user)) continue;
        for (auto it = user->cacheSyn.begin(); it != user->cacheSyn.end();) {
            // The successor is taken first because EraseCacheNode invalidates the current
            // iterator.
            auto next = std::next(it);
            if (!LiveNode(*it)) {
                EraseCacheNode(user, it);
            } else if (it->ucFlags & kVisNew) {
                it->ucFlags &= uint8_t(~kVisNew);
                SInstance* i = it->psInstance;
                if (i->ucSyncKind & 1) {
                    // Zero opens the way for changes: ModifyCacheData returns early as long as
                    // ucSyncKind is not 0.
                    i->ucSyncKind = 0;
                    m.m_head.id = EMT_CACHE_SYN_NEW;
                    if (MakeSvrAttrSendState(i, EAST_CACHE_ALL) && FillMsgForCache(i, nullptr)) SendSpecMsgToCache(user);
                }
            }
            it = next;
        }
    }
}

void CVokNetData::ModifyCacheData(SInstance* instance) {
    if (instance->ucSyncKind != 0 || instance->ucCacheLeave || !CacheWorking()) return;
    // The instance's own user, and the users whose cache list holds it, in
    // the online list's order.
    CacheHolders(instance, m_scratchUsers);
    if (m_lineUsers.IsActorOfListedUser(instance)) {
        SLineUserInfo* own = instance->psLineUser;
        auto at = std::find(m_scratchUsers.begin(), m_scratchUsers.end(), own);
        // The owner may have no list node for its actor, so it is put in by ndSeq: with holders 9,
        // 5, 2 and an owner of 7, it goes before 5.
        if (at == m_scratchUsers.end())
            m_scratchUsers.insert(std::find_if(m_scratchUsers.begin(), m_scratchUsers.end(),
                                               [own](const SLineUserInfo* u) { return u->ndSeq < own->ndSeq; }),
                                  own);
    }
    if (m_scratchUsers.empty()) return;
    // The loop runs over a local copy, so a refill of the shared m_scratchUsers during a send
    // cannot disturb it.
    const std::vector<SLineUserInfo*> users = m_scratchUsers;
    for (SLineUserInfo* user : users) SendModifyToCache(user, instance);
}

bool CVokNetData::SendModifyToCache(SLineUserInfo* user, SInstance* instance) {
    if (IsCacheSynList(user, instance) != 1 || !MakeSvrAttrSendState(instance, EAST_CACHE_CHANGED)) return false;
    m_pNetMsg->m_head.id = EMT_CACHE_SYN_MODIFY;
    if (!FillMsgForCache(instance, nullptr)) return false;
    return SendSpecMsgToCache(user);
}

// Same gate and message id as SendModifyToCache; EAST_CACHE_REMOTE makes MakeSvrAttrSendState
// choose by another rule.
bool CVokNetData::SendRemoteModifyToCache(SLineUserInfo* user, SInstance* instance) {
    if (IsCacheSynList(user, instance) != 1 || !MakeSvrAttrSendState(instance, EAST_CACHE_REMOTE)) return false;
    m_pNetMsg->m_head.id = EMT_CACHE_SYN_MODIFY;
    if (!FillMsgForCache(instance, nullptr)) return false;
    return SendSpecMsgToCache(user);
}

void CVokNetData::DelCacheSynList(SLineUserInfo* user, SInstance* instance) {
    if (!user) return;
    auto at = user->cacheSynAt.find(instance);
    if (at == user->cacheSynAt.end()) return;
    // The cache is told of a departure only if the instance is leaving and its whole is no longer
    // pending. LiveNode stands before the reads through the instance pointer. In the other cases
    // the node is dropped without a message.
    if (CacheWorking() && LiveNode(*at->second) && instance->ucCacheLeave && instance->ucSyncKind == 0 &&
        instance->Slot(kSlotCacheId)) {
        CVokNetMsg& m = *m_pNetMsg;
        m.BNetAddMsgBegin(EMT_CACHE_SYN_DEL);
        m.m_head.subId = int32_t(instance->ndSubID);
        m.BNetAddMsgIntData(kItemCacheId, instance->uData[kSlotCacheId].nData, kInstanceMsgMax);
        SendSpecMsgToCache(user);
    }
    EraseCacheNode(user, at->second);
}

// Sends each user's actor whole at once, but only lists the visible instances that belong to it;
// UpdateCacheSynList sends those later. It relies on DelAllCacheSynList having set ucSyncKind back
// to 1, since instances without bit 0 are passed over. Kept ids are discarded on every way out.
void CVokNetData::SendAllCacheSynList() {
    CVokNetMsg& m = *m_pNetMsg;
    for (SLineUserInfo* user = m_lineUsers.Head(); user; user = user->psNext) {
        if (Skipped(user)) continue;
        SInstance* actor = user->psActor;
        if (!ResendCacheID(actor)) {
            PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "[Error]::SendCacheSynList(): 无可用的CacheID...");
            m_keptCacheIds.clear();
            return;
        }
        m.m_head.id = EMT_CACHE_SYN_ALL;
        MakeSvrAttrSendState(actor, EAST_CACHE_ALL);
        if (FillMsgForCache(actor, user->szActorName)) SendSpecMsgToCache(user);
        for (const SVisNode& node : user->visible) {
            if (node.ucFlags) continue;
            if (!LiveNode(node)) {
                PLog(0)->Output(kSinks, VokD3D::LOG_WARNING, "[添加Cache同步表]: 玩家[%s]可见表实例为空",
                                BNetShownText(user->szActorName).c_str());
                continue;
            }
            SInstance* i = node.psInstance;
            if (IsCacheSynList(user, i) != 0 || i->ucCacheLeave || !(i->ucSyncKind & 1)) continue;
            if (!ResendCacheID(i)) {
                PLog(0)->Output(kSinks, VokD3D::LOG_ERROR,
                                "[Error]::SendCacheSynList() 分配CacheID失败：无可用的CacheID");
                m_keptCacheIds.clear();
                return;
            }
            AddCacheNode(user, i);
        }
    }
    m_keptCacheIds.clear();
}

// A kept id is reused if both the serial and the id now in the slot still match; the serial tells
// apart two instances that had the same address. Otherwise a new id is drawn.
int CVokNetData::ResendCacheID(SInstance* instance) {
    auto kept = m_keptCacheIds.find(instance);
    if (kept != m_keptCacheIds.end() && kept->second.serial == instance->ndSerial && m_rt.InstanceValid(instance) &&
        instance->Slot(kSlotCacheId) && instance->uData[kSlotCacheId].raw == kept->second.id) {
        m_keptCacheIds.erase(kept);
        return 1;
    }
    return GetEmptyCacheID(instance);
}

// Empties the lists without sending anything, and remembers the ids of actors and live nodes for
// ResendCacheID.
void CVokNetData::DelAllCacheSynList() {
    auto keep = [this](const SInstance* i) {
        if (i && i->Slot(kSlotCacheId) && i->uData[kSlotCacheId].raw)
            m_keptCacheIds[i] = SKeptCacheId{i->ndSerial, i->uData[kSlotCacheId].raw};
    };
    for (SLineUserInfo* user = m_lineUsers.Head(); user; user = user->psNext) {
        if (user->psActor && m_rt.InstanceValid(user->psActor)) keep(user->psActor);
        for (const SVisNode& node : user->cacheSyn)
            if (LiveNode(node)) {
                node.psInstance->ucSyncKind = 1;
                keep(node.psInstance);
            }
        user->cacheSyn.clear();
        user->cacheSynAt.clear();
    }
    m_cacheHolders.clear();
}

}  // namespace VokNet
