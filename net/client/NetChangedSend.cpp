// The client's network-out step over the changed instances only. Every
// mark of a modified slot lists its instance (MarkModified); the step takes
// the listed ones in the order the walk of every class would meet them and
// lets go of those it has nothing left to send for. An instance whose
// changes wait (send-unite interval, link down) or that belongs to another
// player stays listed, as its flags stay set for the walk.
#include <algorithm>
#include <cstring>

#include "game/data/ChangedInstances.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::SInstance;
using VokD3D::SSubstance;

namespace {

constexpr int32_t kNetInGame = 8;
constexpr int32_t kScopeSelf = 160;
constexpr uint32_t kSlotOwner = 4;

}  // namespace

int CVokNetData::ActorInstanceSend() {
    if (m_eNetState != kNetInGame || !m_psActorInstance || !m_rt.InstanceValid(m_psActorInstance)) return 1;
    SInstance* own = m_psActorInstance;
    ClientSendAttrib(own);
    const uint32_t ownClass = own->ndSubID;
    const std::vector<SSubstance>& classes = m_rt.Substances();
    VokD3D::CChangedInstances& changed = m_rt.ChangedInstances();
    changed.Ordered(m_changedWalk);
    for (SInstance* i : m_changedWalk) {
        if (i->ndSubID >= classes.size()) {
            changed.Remove(i);
            continue;
        }
        const SSubstance& cls = classes[i->ndSubID];
        if (cls.scope == kScopeSelf || cls.ucLocalOnly) {
            changed.Remove(i);
            continue;
        }
        // Other players' actors are theirs to send; their flags stay, and
        // so does their place here (the owner slot may become ours).
        if (i->ndSubID == ownClass && (!i->Slot(kSlotOwner) || i->uData[kSlotOwner].ndData != m_ndActorNetID)) continue;
        ClientSendAttrib(i);
        // The mask holds the positions the send looked at: one still flagged
        // is a change held back.
        const uint8_t* mask = m_sendMask.data();
        const size_t n = std::min<size_t>(m_sendMask.size(), i->nwSlotCount);
        bool waiting = false;
        for (size_t p = 0; p < n && !waiting; ++p) waiting = mask[p] && i->pcModify[p];
        if (!waiting) changed.Remove(i);
    }
    return 1;
}

}  // namespace VokNet
