// What each online user sees, and what it is told: every tick a user's
// visible list keeps the instances whose sight square holds the user's
// actor (or that share a group with it, or that a kept instance targets),
// takes in the instances newly in range, and lets the farthest players go
// past thirty; then 13 goes out for what left, 11 for what came, and 14
// for what changed.
//
// The instances in range come from a grid rebuilt each tick, and the users
// seeing an instance from a set kept with the lists; both answer in the
// order the plain walks of every instance and every user would, so what is
// sent does not depend on which is used (SetSightByScan keeps the walks).
#include <algorithm>
#include <cmath>

#include "engine/foundation/core/Log.h"
#include "net/data/VokNetData.h"
#include "net/zone/visibility/NetGrid.h"

namespace VokNet {

using VokD3D::EDT_ABSENT;
using VokD3D::EDT_INSTANCE;
using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using VokD3D::SSubstance;
using VokD3D::SVisList;
using VokD3D::SVisNode;

namespace {

constexpr int32_t kScopeSelf = 160, kScopeGroup = 162;
constexpr uint32_t kSlotNetId = 0, kSlotRange = 5, kSlotX = 7, kSlotZ = 9, kSlotAction = 10, kSlotTarget = 11,
                   kSlotTargetX = 12, kSlotTargetZ = 14;
constexpr int32_t kActionWalking = 80;

bool SightClass(const SSubstance& cls) {
    return cls.scope != kScopeSelf && cls.scope != kScopeGroup && cls.TypeOf(kSlotRange) != EDT_ABSENT;
}

bool HasPosition(const SInstance* i) { return i->uData && i->nwSlotCount > kSlotZ; }

// Squared distance on x and z; anything not finite ranks last.
float Distance2(const SInstance* i, float x, float z) {
    if (!HasPosition(i)) return HUGE_VALF;
    const float dx = i->uData[kSlotX].fData - x, dz = i->uData[kSlotZ].fData - z;
    const float d = dx * dx + dz * dz;
    return std::isfinite(d) ? d : HUGE_VALF;
}

}  // namespace

// ---- users, nodes and viewers ----

bool CVokNetData::Skipped(const SLineUserInfo* user) const {
    return !user || user->nRemoved != 0 || !user->psActor;
}

bool CVokNetData::LiveUser(SLineUserInfo* user, uint64_t seq) const {
    return user && m_lineUsers.Contains(user) && user->ndSeq == seq;
}

bool CVokNetData::LiveNode(const SVisNode& node) {
    return node.psInstance && m_rt.InstanceValid(node.psInstance) && node.psInstance->ndSerial == node.ndSerial;
}

void CVokNetData::AddVisible(SLineUserInfo* user, SInstance* instance, uint8_t flags) {
    user->visible.push_front(SVisNode{instance, instance->ndSerial, flags});
    if (flags & (kVisNew | kVisRemove)) user->bSightPending = true;
    user->visibleAt[instance] = user->visible.begin();
    m_viewers[instance].push_back(SViewer{user, user->ndSeq});
}

void CVokNetData::DropViewer(ViewerMap& map, const SInstance* instance, const SLineUserInfo* user) {
    auto v = map.find(instance);
    if (v == map.end()) return;
    std::vector<SViewer>& list = v->second;
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].user == user && list[k].seq == user->ndSeq) {
            list[k] = list.back();
            list.pop_back();
            break;
        }
    if (list.empty()) map.erase(v);
}

void CVokNetData::EraseVisible(SLineUserInfo* user, SVisList::iterator node) {
    const SInstance* instance = node->psInstance;
    DropViewer(m_viewers, instance, user);
    user->visibleAt.erase(instance);
    user->visible.erase(node);
}

void CVokNetData::ClearVisibleList(SLineUserInfo* user) {
    if (!user) return;
    while (!user->visible.empty()) EraseVisible(user, user->visible.begin());
}

void CVokNetData::Viewers(const SInstance* instance, std::vector<SLineUserInfo*>& out) {
    out.clear();
    if (m_bSightScan) {
        for (SLineUserInfo* u = m_lineUsers.Head(); u; u = u->psNext)
            if (!Skipped(u) && u->visibleAt.count(instance)) out.push_back(u);
        return;
    }
    auto v = m_viewers.find(instance);
    if (v == m_viewers.end()) return;
    std::vector<SViewer>& list = v->second;
    for (size_t k = 0; k < list.size();) {
        // A record freed with its lists leaves its entries behind.
        if (!LiveUser(list[k].user, list[k].seq)) {
            list[k] = list.back();
            list.pop_back();
            continue;
        }
        if (!Skipped(list[k].user)) out.push_back(list[k].user);
        ++k;
    }
    std::sort(out.begin(), out.end(), [](const SLineUserInfo* a, const SLineUserInfo* b) { return a->ndSeq > b->ndSeq; });
}

EListType CVokNetData::BeInList(SLineUserInfo* user, const SInstance* instance) {
    if (!user || !m_lineUsers.Contains(user) || user->nRemoved != 0 || !user->psActor) return ELT_NO_USER;
    return user->visibleAt.count(instance) ? ELT_IN_LIST : ELT_NOT_IN_LIST;
}

bool CVokNetData::IsInstanceVisable(SLineUserInfo* user, const SInstance* instance) {
    if (!user || !instance || !m_lineUsers.Contains(user)) return false;
    return user->psActor == instance || user->visibleAt.count(instance) != 0;
}

int CVokNetData::GetLineUserPlayerCount(SLineUserInfo* user) {
    if (!user || !m_lineUsers.Contains(user)) return 0;
    int n = 0;
    for (const SVisNode& node : user->visible)
        if (!(node.ucFlags & kVisRemove) && LiveNode(node) && node.psInstance->ndSubID == m_rt.ActorClass()) ++n;
    return n;
}

// ---- the update buffer ----

void CVokNetData::BufferClear() {
    m_updateBuffer.clear();
    ++m_nBufferGen;
}

bool CVokNetData::InBuffer(const SInstance* instance) const { return instance->ndSightTaken == m_nBufferGen; }

void CVokNetData::BufferPush(SInstance* instance) {
    m_updateBuffer.push_back(instance);
    instance->ndSightTaken = m_nBufferGen;
}

SInstance* CVokNetData::TargetOf(SInstance* instance) {
    if (instance->ndSubID >= m_rt.Substances().size() ||
        m_rt.Substances()[instance->ndSubID].TypeOf(kSlotTarget) != EDT_INSTANCE || !instance->Slot(kSlotTarget))
        return nullptr;
    SInstance* target = instance->uData[kSlotTarget].psData;
    return target && m_rt.InstanceValid(target) ? target : nullptr;
}

void CVokNetData::BufferChain(SInstance* from) {
    for (SInstance* t = TargetOf(from); t && !InBuffer(t); t = TargetOf(t)) BufferPush(t);
}

// ---- one user's pass ----

bool CVokNetData::InRange(const SInstance* instance, float x, float z) const {
    if (instance->ndSubID >= m_rt.Substances().size() ||
        m_rt.Substances()[instance->ndSubID].TypeOf(kSlotRange) == EDT_ABSENT || !HasPosition(instance))
        return false;
    const float r = instance->uData[kSlotRange].fData;
    const float ix = instance->uData[kSlotX].fData, iz = instance->uData[kSlotZ].fData;
    return r != 0 && x - r < ix && ix < x + r && z - r < iz && iz < z + r;
}

void CVokNetData::BuildGrid() {
    if (!m_grid) m_grid = std::make_unique<CSightGrid>();
    std::vector<CSightGrid::SEntry> entries;
    const std::vector<SSubstance>& classes = m_rt.Substances();
    for (const SSubstance& cls : classes) {
        if (!SightClass(cls)) continue;
        for (SInstance* i = cls.psHead; i; i = i->psNext)
            if (HasPosition(i))
                entries.push_back(
                    {i->uData[kSlotX].fData, i->uData[kSlotZ].fData, i->uData[kSlotRange].fData, i});
    }
    m_grid->Build(entries);
}

void CVokNetData::RangeCandidates(SLineUserInfo* user, float x, float z, std::vector<SInstance*>& out) {
    out.clear();
    SInstance* actor = user->psActor;
    auto take = [&](SInstance* i) {
        if (i == actor || !HasPosition(i) || !(i->uData[kSlotRange].fData > 0) || !InRange(i, x, z)) return;
        if (i->ndSightListed != m_nListedGen) out.push_back(i);
    };
    if (m_bSightScan) {
        for (const SSubstance& cls : m_rt.Substances()) {
            if (!SightClass(cls)) continue;
            for (SInstance* i = cls.psHead; i; i = i->psNext) take(i);
        }
        return;
    }
    static thread_local std::vector<uint32_t> hits;
    m_grid->Query(x, z, hits);
    const std::vector<CSightGrid::SEntry>& entries = m_grid->Entries();
    for (uint32_t k : hits) {
        // A cell holds many more than the exact squares do. The entry keeps
        // the position and range this tick's grid was built from (nothing
        // moves in between), so most are dropped by the same test InRange
        // makes without reaching the instance.
        // An entry was made only for an instance of a sight class with a
        // position, from the values InRange reads, so passing this test is
        // passing take's: only the instance's own marks are left to read.
        const CSightGrid::SEntry& e = entries[k];
        if (!(e.r > 0) || !(x - e.r < e.x && e.x < x + e.r && z - e.r < e.z && e.z < z + e.r)) continue;
        SInstance* i = static_cast<SInstance*>(e.item);
        if (i != actor && i->ndSightListed != m_nListedGen) out.push_back(i);
    }
}

void CVokNetData::UserSight(SLineUserInfo* user) {
    SInstance* actor = user->psActor;
    const float x = HasPosition(actor) ? actor->uData[kSlotX].fData : NAN;
    const float z = HasPosition(actor) ? actor->uData[kSlotZ].fData : NAN;
    // Keep what is still in range, in a shared group, or targeted by what
    // is kept. What is listed is marked on the way, for the tests below.
    // Neither walk depends on the list's order (the buffer is only asked
    // whether it holds an instance), so both read the nodes' block in turn.
    BufferClear();
    const uint64_t listed = ++m_nListedGen;
    user->visible.ForEachInBlock([&](SVisList::iterator it) {
        if (!LiveNode(*it)) {
            EraseVisible(user, it);
            return;
        }
        SInstance* i = it->psInstance;
        i->ndSightListed = listed;
        if (InRange(i, x, z) || SameGroup(user, i)) {
            if (!(it->ucFlags & kVisNew)) it->ucFlags = 0;
            BufferChain(i);
        } else {
            it->ucFlags |= kVisRemove;
        }
    });
    user->visible.ForEachInBlock([&](SVisList::iterator it) {
        if ((it->ucFlags & kVisRemove) && InBuffer(it->psInstance)) it->ucFlags &= uint8_t(~kVisRemove);
    });
    // Take in what came into range, with what it targets.
    BufferClear();
    RangeCandidates(user, x, z, m_scratchCandidates);
    for (SInstance* i : m_scratchCandidates) {
        // One a candidate before it targets is in already: each is taken
        // in once, where it first came.
        if (!InBuffer(i)) BufferPush(i);
        BufferChain(i);
    }
    // What this pass takes in is ranked against the cap before it is
    // listed: in a crowd most of those in range are past the cap every
    // tick, and listing them only to drop them again is most of the pass.
    // They rank as if listed at the front, the last taken first.
    std::vector<SInstance*>& taken = m_scratchTaken;
    taken.clear();
    for (SInstance* i : m_updateBuffer)
        if (i != actor && i->ndSightListed != listed) taken.push_back(i);
    // No more than thirty players: the nearest stay; of equal distances the
    // one met later in the list ranks nearer.
    const uint32_t actorClass = m_rt.ActorClass();
    std::vector<SRankedPlayer>& players = m_scratchPlayers;
    players.clear();
    for (size_t k = taken.size(); k-- > 0;)
        if (taken[k]->ndSubID == actorClass)
            players.push_back({Distance2(taken[k], x, z), uint32_t(players.size()), nullptr, uint32_t(k)});
    for (SVisNode& node : user->visible)
        if (!(node.ucFlags & kVisRemove) && node.psInstance->ndSubID == actorClass)
            players.push_back({Distance2(node.psInstance, x, z), uint32_t(players.size()), &node, 0});
    std::vector<uint8_t>& cut = m_scratchCut;
    cut.assign(taken.size(), 0);
    if (players.size() > size_t(kVisiblePlayerCap)) {
        // Distances are never NaN, so this is a total order: the first
        // thirty are the same whichever way they are found.
        std::nth_element(players.begin(), players.begin() + kVisiblePlayerCap, players.end(),
                         [](const SRankedPlayer& a, const SRankedPlayer& b) {
                             return a.distance2 < b.distance2 || (a.distance2 == b.distance2 && a.order > b.order);
                         });
        for (size_t k = kVisiblePlayerCap; k < players.size(); ++k) {
            if (players[k].node) players[k].node->ucFlags |= kVisRemove;
            else cut[players[k].taken] = 1;
        }
    }
    for (size_t k = 0; k < taken.size(); ++k)
        if (!cut[k]) AddVisible(user, taken[k], kVisNew);
    // Those past the cap came and went in this pass: never announced, and
    // out of the cache list, in the order the list would have met them.
    for (size_t k = taken.size(); k-- > 0;)
        if (cut[k]) DelCacheSynList(user, taken[k]);
    // What came and goes in the same pass was never announced. A list left
    // with nothing to announce is not walked again to pass it on.
    bool pending = false;
    for (auto it = user->visible.begin(); it != user->visible.end();) {
        auto next = std::next(it);
        if ((it->ucFlags & kVisNew) && (it->ucFlags & kVisRemove)) {
            DelCacheSynList(user, it->psInstance);
            EraseVisible(user, it);
        } else if (it->ucFlags & (kVisNew | kVisRemove)) {
            pending = true;
        }
        it = next;
    }
    user->bSightPending = pending;
}

void CVokNetData::SendDelVisInsToUser(SLineUserInfo* user, SVisList::iterator node) {
    SInstance* instance = node->psInstance;
    if (LiveNode(*node) && instance->Slot(kSlotNetId)) {
        CVokNetMsg& m = *m_pNetMsg;
        m.BNetAddMsgBegin(EMT_DEL_INSTANCE);
        m.m_head.subId = int32_t(instance->ndSubID);
        m.BNetAddMsgIntData(kItemNetId, instance->uData[kSlotNetId].nData, kInstanceMsgMax);
        SendSpecMsg(user);
    }
    // The actor stops chasing what it can no longer see.
    SInstance* actor = user->psActor;
    if (actor && TargetOf(actor) == instance && actor->nwSlotCount > kSlotTargetZ) {
        actor->uData[kSlotTargetX].raw = actor->uData[kSlotX].raw;
        actor->uData[kSlotTargetZ].raw = actor->uData[kSlotZ].raw;
        actor->uData[kSlotTarget].psData = nullptr;
        actor->uData[kSlotAction].raw = uint32_t(kActionWalking);
        if (actor->pcModify)
            for (uint32_t s : {kSlotAction, kSlotTarget, kSlotTargetX, kSlotTargetZ}) actor->pcModify[s] = 1;
    }
    EraseVisible(user, node);
}

void CVokNetData::PassOnVisibility(bool sightPassed) {
    CVokNetMsg& m = *m_pNetMsg;
    for (SLineUserInfo* user = m_lineUsers.Head(); user; user = user->psNext) {
        if (Skipped(user)) continue;
        // A sight pass just now left no dead node behind and said whether
        // anything is to be announced.
        if (sightPassed && !user->bSightPending) continue;
        user->bSightPending = false;
        for (auto it = user->visible.begin(); it != user->visible.end();) {
            auto next = std::next(it);
            if (!LiveNode(*it)) {
                EraseVisible(user, it);
            } else if (it->ucFlags & kVisRemove) {
                it->ucFlags &= uint8_t(~kVisRemove);
                SendDelVisInsToUser(user, it);
            } else if (it->ucFlags & kVisNew) {
                it->ucFlags &= uint8_t(~kVisNew);
                SInstance* i = it->psInstance;
                AddToCacheSynList(user, i);
                m.m_head.id = EMT_NEW_INSTANCE;
                if (MakeSvrAttrSendState(i, EAST_PUBLIC_ALL) && FillMsgFromInstance(i)) {
                    SendSpecMsg(user);
                    // Built once: every later user that newly sees it takes
                    // the same message.
                    Viewers(i, m_scratchUsers);
                    for (SLineUserInfo* other : m_scratchUsers) {
                        if (other->ndSeq >= user->ndSeq) continue;
                        auto at = other->visibleAt.find(i);
                        if (at == other->visibleAt.end() || !(at->second->ucFlags & kVisNew)) continue;
                        at->second->ucFlags &= uint8_t(~kVisNew);
                        AddToCacheSynList(other, i);
                        SendSpecMsg(other);
                    }
                }
            }
            it = next;
        }
    }
}

void CVokNetData::UpdateVisableList() {
    if (m_rt.m_bAreaSyn) {
        if (!m_bSightScan) BuildGrid();
        for (SLineUserInfo* user = m_lineUsers.Head(); user; user = user->psNext)
            if (!Skipped(user)) UserSight(user);
    }
    PassOnVisibility(m_rt.m_bAreaSyn);
}

bool CVokNetData::Fill14(SInstance* instance) {
    m_pNetMsg->m_head.id = EMT_MODIFY_ATTRIB;
    return FillMsgFromInstance(instance);
}

int CVokNetData::ModifyInstanceCast() {
    if (m_rt.NetType() != VokD3D::NET_ZONE_SERVER) return 0;
    UpdateVisableList();
    UpdateCacheSynList();
    int sent = 0;
    for (SLineUserInfo* user = m_lineUsers.Head(); user; user = user->psNext) {
        if (Skipped(user)) continue;
        if (MakeSvrAttrSendState(user->psActor, EAST_NET_CHANGED) && Fill14(user->psActor)) {
            SendSpecMsg(user);
            ++sent;
        }
    }
    const std::vector<SSubstance>& classes = m_rt.Substances();
    for (size_t c = 0; c < classes.size(); ++c) {
        const SSubstance& cls = classes[c];
        if (cls.scope == kScopeSelf || cls.ucLocalOnly) continue;
        for (SInstance* i = cls.psHead; i; i = i->psNext) {
            if (MakeSvrAttrSendState(i, EAST_PUBLIC_CHANGED) && Fill14(i)) {
                Viewers(i, m_scratchUsers);
                for (SLineUserInfo* user : m_scratchUsers) {
                    SendSpecMsg(user);
                    ++sent;
                }
            }
            ModifyCacheData(i);
            const uint32_t n = std::min<uint32_t>(cls.nwAttribNum, i->nwSlotCount);
            if (i->pcModify) std::fill(i->pcModify.get(), i->pcModify.get() + n, 0);
            if (i->pcCastFlag) std::fill(i->pcCastFlag.get(), i->pcCastFlag.get() + n, 0);
        }
    }
    m_bBackupTaken = false;
    return sent;
}

void CVokNetData::BackupNetData() {
    Lock();
    for (const SSubstance& cls : m_rt.Substances()) {
        if (cls.scope == kScopeSelf || cls.ucLocalOnly) continue;
        for (SInstance* i = cls.psHead; i; i = i->psNext) {
            if (!i->pBackupData || !i->uData) continue;
            const uint32_t n = std::min<uint32_t>(cls.nwAttribNum, i->nwSlotCount);
            VokD3D::UVokData* backup = i->pBackupData.Write();
            for (uint32_t j = 0; j < n; ++j) {
                // A text is owned by its slot; the copy holds none.
                if (i->pndType[j] == VokD3D::EDT_STRING) {
                    backup[j].raw = 0;
                    if (i->pcModify) i->pcModify[j] = 0;
                } else {
                    backup[j] = i->uData[j];
                }
            }
        }
    }
    m_bBackupTaken = true;
    UnLock();
}

void CVokNetData::DelGroupAreaList(SInstance* instance) {
    if (!instance) return;
    if (auto g = m_groupsOf.find(instance); g != m_groupsOf.end()) {
        const std::vector<uint32_t> keys = g->second;
        for (uint32_t key : keys) QuitGroup(int32_t(key), instance);
    }
    // A deleted actor's own list goes with it.
    if (SLineUserInfo* own = instance->psLineUser; own && m_lineUsers.Contains(own) && own->psActor == instance)
        ClearVisibleList(own);
    Viewers(instance, m_scratchUsers);
    for (SLineUserInfo* user : m_scratchUsers) {
        auto at = user->visibleAt.find(instance);
        if (at != user->visibleAt.end()) SendDelVisInsToUser(user, at->second);
    }
    // Users skipped above must not keep the record either.
    if (auto v = m_viewers.find(instance); v != m_viewers.end()) {
        const std::vector<SViewer> left = v->second;
        for (const SViewer& w : left) {
            if (!LiveUser(w.user, w.seq)) continue;
            auto at = w.user->visibleAt.find(instance);
            if (at != w.user->visibleAt.end()) EraseVisible(w.user, at->second);
        }
        m_viewers.erase(instance);
    }
    CacheHolders(instance, m_scratchUsers);
    const std::vector<SLineUserInfo*> holders = m_scratchUsers;
    for (SLineUserInfo* user : holders) DelCacheSynList(user, instance);
    m_cacheHolders.erase(instance);
    // The cache server was told it went (above): its id may serve another.
    PoolCacheID(instance);
}

}  // namespace VokNet
