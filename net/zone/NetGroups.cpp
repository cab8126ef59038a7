// Groups of the rules: members see each other whatever the distance, and a
// group or a single user can be sent chosen private attributes.
#include "engine/foundation/core/Log.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using VokD3D::SSubstance;

namespace {

// A class of either scope has no place in a group: JoinGroup turns its instances away.
constexpr int32_t kScopeSelf = 160, kScopeArea = 161;

}  // namespace

// The map holds iterators into m_groups, so a group must enter and leave both containers together.
// The pointer returned is good only until QuitGroup removes the group's last member.
const SNetGroup* CVokNetData::GetNetGroup(uint32_t key) const {
    auto at = m_groupByKey.find(key);
    return at == m_groupByKey.end() ? nullptr : &*at->second;
}

// Goes through the instance's groups for an entry of this user. The pointer alone is not enough:
// the sequence number noted on joining must still equal the user's, or the entry does not count.
bool CVokNetData::SameGroup(SLineUserInfo* user, const SInstance* instance) {
    if (m_groups.empty() || !user) return false;
    auto of = m_groupsOf.find(instance);
    if (of == m_groupsOf.end()) return false;
    for (uint32_t key : of->second) {
        const SNetGroup* g = GetNetGroup(key);
        if (!g) continue;
        for (const SGroupMember& member : g->members)
            if (member.psUser == user && member.ndUserSeq == user->ndSeq) return true;
    }
    return false;
}

// The key is kept unsigned, so -1 becomes 4294967295 here and in QuitGroup alike. Class and scope
// are checked before a group is made, so a refused instance leaves no empty group behind.
bool CVokNetData::JoinGroup(int32_t key32, SInstance* instance) {
    if (!instance || instance->ndSubID >= m_rt.Substances().size()) return false;
    const int32_t scope = m_rt.Substances()[instance->ndSubID].scope;
    if (scope == kScopeSelf || scope == kScopeArea) return false;
    const uint32_t key = uint32_t(key32);
    auto found = m_groupByKey.find(key);
    if (found == m_groupByKey.end()) {
        m_groups.push_front(SNetGroup{key, int32_t(instance->ndSubID), {}});
        found = m_groupByKey.emplace(key, m_groups.begin()).first;
    }
    SNetGroup& group = *found->second;
    // Joining twice succeeds without a second entry. m_groupsOf thus holds each key once per
    // instance, and the single erase in QuitGroup is enough.
    for (const SGroupMember& member : group.members)
        if (member.psInstance == instance) return true;
    // An instance that is no listed user's actor joins too, with a null user: others come to see
    // it, but nothing is sent on its behalf.
    SLineUserInfo* owner = m_lineUsers.IsActorOfListedUser(instance) ? instance->psLineUser : nullptr;
    group.members.push_front(SGroupMember{instance, owner, owner ? owner->ndSeq : 0});
    m_groupsOf[instance].push_back(key);
    if (owner && !Skipped(owner)) {
        for (const SGroupMember& member : group.members)
            if (member.psInstance != owner->psActor && !owner->visibleAt.count(member.psInstance))
                AddVisible(owner, member.psInstance, kVisNew);
    }
    // The new member was pushed to the front, so the older ones start at the second entry. The
    // loop above showed them to the newcomer's user; this one shows the newcomer to theirs.
    for (auto it = std::next(group.members.begin()); it != group.members.end(); ++it) {
        SLineUserInfo* user = it->psUser;
        if (!LiveUser(user, it->ndUserSeq) || Skipped(user)) continue;
        if (instance != user->psActor && !user->visibleAt.count(instance)) AddVisible(user, instance, kVisNew);
    }
    return true;
}

// False means only that the group does not exist; an instance that was no member still gives true.
// Sight gained by joining is not taken back here.
bool CVokNetData::QuitGroup(int32_t key32, SInstance* instance) {
    auto found = m_groupByKey.find(uint32_t(key32));
    if (found == m_groupByKey.end()) return false;
    std::list<SGroupMember>& members = found->second->members;
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->psInstance != instance) continue;
        members.erase(it);
        if (auto of = m_groupsOf.find(instance); of != m_groupsOf.end()) {
            std::vector<uint32_t>& keys = of->second;
            // The key has to be in the list, since erasing end() is undefined. JoinGroup keeps to
            // this by adding the member and the key together.
            keys.erase(std::find(keys.begin(), keys.end(), uint32_t(key32)));
            if (keys.empty()) m_groupsOf.erase(of);
        }
        break;
    }
    if (members.empty()) {
        // The list entry goes first, because its iterator is read from the map entry erased next.
        m_groups.erase(found->second);
        m_groupByKey.erase(found);
    }
    return true;
}

void CVokNetData::GroupMarks(const SInstance* instance, const uint8_t* marks) {
    uint8_t* mark = SendMask();
    std::fill(mark, mark + m_sendMask.size(), 0);
    if (!marks || instance->ndSubID >= m_rt.Substances().size()) return;
    // The filled instance's own class says what its slots are.
    const SSubstance& cls = m_rt.Substances()[instance->ndSubID];
    const uint32_t count =
        std::min<uint32_t>({cls.nwAttribNum, instance->nwSlotCount, uint32_t(m_sendMask.size()), kAttribSetSize});
    for (uint32_t j = 0; j < count; ++j) {
        const int32_t net = j < cls.placeKind.size() ? cls.placeKind[j] : 0;
        const bool pub = j < cls.flag3.size() && cls.flag3[j] != 0;
        // Only a mark of exactly 1 counts, and public slots are left out: kind 147 with flag3 0 is
        // marked, with flag3 1 it is not.
        if (marks[j] == 1 && net >= 146 && net <= 148 && !pub) mark[j] = 1;
    }
}

// The message is filled once and sent to each live member's user but the instance's own. True can
// also mean there was nothing to send.
bool CVokNetData::GroupAttribCast(SInstance* instance, int32_t key, const uint8_t* marks) {
    auto found = m_groupByKey.find(uint32_t(key));
    if (found == m_groupByKey.end() || !instance) return false;
    GroupMarks(instance, marks);
    if (!Fill14(instance)) return true;
    for (const SGroupMember& member : found->second->members) {
        SLineUserInfo* user = member.psUser;
        if (!LiveUser(user, member.ndUserSeq) || Skipped(user) || user->psActor == instance) continue;
        SendSpecMsg(user);
    }
    return true;
}

bool CVokNetData::InstanceAttribSend(SInstance* owner, SInstance* source, const uint8_t* marks) {
    if (!owner || !m_lineUsers.IsActorOfListedUser(owner)) return false;
    SLineUserInfo* user = owner->psLineUser;
    if (!source || Skipped(user)) return true;
    GroupMarks(source, marks);
    if (Fill14(source)) SendSpecMsg(user);
    return true;
}

}  // namespace VokNet
