// The zone server's network-out step of a tick, after the messages are in:
// who sees what, and what changed, goes to the clients (or, while a backup
// is asked for, the backup instead). The runtime's own tick does the same
// once the host runs it.
#pragma once
#include "game/runtime/VokZone.h"

inline void ZoneOutStep(VokD3D::CVokZone& zone, VokD3D::ENetType mode) {
    if (mode != VokD3D::NET_ZONE_SERVER) return;
    if (zone.NetLink().BackupPending()) zone.NetLink().BackupNetData();
    else zone.NetLink().ModifyInstanceCast(nullptr);
}
